// The drawer: sections stacked with their headers, the open one's body filling the space between the headers
// above and below it. A section is a container control, child of the drawer.
#pragma once

#include <vector>

#include "Items.h"

namespace quilloui {

class Drawer : public Control, public ns_quillo_ui::idrawer {
public:
    Drawer(Window* window, Control* parent, const KindInfo* kind, std::string name, int id);

    ns_quillo_ui::idrawer* get_drawer() override { return this; }

    // idrawer
    ns_quillo_ui::icontrol* get_control() override { return this; }
    ns_quillo_ui::icontrol* add_section(const wchar_t* text) override;
    int get_section_count() override { return static_cast<int>(sections_.size()); }
    ns_quillo_ui::icontrol* get_section(int index) override;
    int get_section_index(ns_quillo_ui::icontrol* section) override;
    bool set_section_text(int index, const wchar_t* text) override;
    std::wstring get_section_text(int index) override;
    bool set_section_images(int index, const wchar_t* normal, const wchar_t* hover, const wchar_t* pressed,
                            const wchar_t* disabled) override;
    bool set_section_painter(int index, ns_quillo_ui::idrawer_painter* painter) override;
    void set_header_height(int height) override;
    bool open_section(int index) override;
    int get_open_section() override { return open_; }
    void relayout() override;

    // A child control becomes the body of a new section (layouts give their sections' bodies so).
    void AdoptSection(Control* body, const wchar_t* text);

    // Control
    bool ItemMouse(UINT message, POINT client, WPARAM keys) override;
    void MouseLeft() override;
    void Resized() override { relayout(); }

protected:
    void PaintSelf(HDC dc, QPainter* painter, const RECT& r) override;

private:
    struct Section {
        Control* body = nullptr;
        std::wstring text;
        std::wstring images[4];
        ns_quillo_ui::idrawer_painter* painter = nullptr;
    };
    RECT HeaderRect(int index) const;  // client coordinates
    int HeaderAt(POINT client) const;

    std::vector<Section> sections_;
    int open_ = -1;
    int headerHeight_ = 24;
    int hot_ = -1, pressed_ = -1;
};

}  // namespace quilloui

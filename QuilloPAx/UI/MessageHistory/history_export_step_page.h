// The step pages of the history export wizard that choose the file format (XML with its stylesheet, or text),
// whether to export all history or a chosen part, and the folder the export is written under. Each is built from
// its layout inside the wizard's "container" and keeps its choice while the wizard is open. UI thread only.
#pragma once

#include <string>

#include <quilloui.h>

// What the three pages share: the window they live in and their own part of it.
class history_export_step_page : public ns_quillo_ui::ievent_callback {
public:
    history_export_step_page() = default;
    virtual ~history_export_step_page();
    history_export_step_page(const history_export_step_page&) = delete;
    history_export_step_page& operator=(const history_export_step_page&) = delete;

    // Builds the page inside the wizard's "container" at rect; -1 when the layout cannot be built.
    int create(ns_quillo_ui::iwindow* parent_frame, const std::wstring& theme_path, const std::wstring& layout_path,
               const RECT& rect);

    std::wstring theme_path;
    ns_quillo_ui::ifactory* factory = nullptr;
    ns_quillo_ui::iwindow* parent_frame = nullptr;
    ns_quillo_ui::icontrol* window = nullptr;

protected:
    virtual void init() = 0;
    ns_quillo_ui::icontrol* bind(int id);
    // Selects one radio and clears the other.
    static void choose(ns_quillo_ui::icontrol* selected, ns_quillo_ui::icontrol* other);
};

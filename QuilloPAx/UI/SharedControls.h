// Controls with the same extra behaviour and look wherever a page's layout has them: the search box, the combo box
// made of a drop-down edit and a tree, the tree with scroll buttons above and below (contact_tree), the strip of
// level icons, the standard button skin and the images their painters share. An object binds to controls of its
// page's QuilloUI window and does not own them; the page keeps it as long as the window. UI thread only.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include <quilloui.h>

namespace Gdiplus {
class Image;
}

class search_box : public ns_quillo_ui::ievent_callback {
public:
    search_box() = default;
    virtual ~search_box();
    search_box(const search_box&) = delete;
    search_box& operator=(const search_box&) = delete;

    // The search control holds an edit named "control" and a button named "button"; false for a null control.
    bool create(ns_quillo_ui::icontrol* search, ns_quillo_ui::ievent_callback* owner);
    // The control that hears Enter and clearing as WM_COMMAND; null: nobody.
    bool set_notify_control(ns_quillo_ui::icontrol* control);
    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;

    ns_quillo_ui::icontrol* get_edit() const { return m_edit; }
    ns_quillo_ui::icontrol* get_button() const { return m_button; }

private:
    class painter;
    void notify();

    ns_quillo_ui::icontrol* m_search = nullptr;
    ns_quillo_ui::icontrol* m_edit = nullptr;
    ns_quillo_ui::icontrol* m_button = nullptr;
    ns_quillo_ui::icontrol* m_notify = nullptr;
    ns_quillo_ui::ievent_callback* m_owner = nullptr;
    painter* m_painter = nullptr;
};

class combo_box : public ns_quillo_ui::ievent_callback, public ns_quillo_ui::itree_painter {
public:
    combo_box() = default;
    virtual ~combo_box();
    combo_box(const combo_box&) = delete;
    combo_box& operator=(const combo_box&) = delete;

    // Binds to a drop-down edit; the tree in its pop-up is made once. Rows are 12 pixels high when compact, else 14.
    bool create(ns_quillo_ui::icontrol* edit, ns_quillo_ui::ievent_callback* owner, bool compact, int visibleRows);
    bool add_item(const std::wstring& text);
    bool clear(bool clearText);
    // The first item whose text is the edit's, -1 when none.
    int get_cur_sel();
    // Selects the item and shows its text: 0, or -1 (nothing changes) when there is no such item.
    int set_cur_sel(int index);
    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;

    bool paint_row(HDC dc, const RECT& row, int indent, unsigned state, HTREEITEM node,
                   ns_quillo_ui::itree* tree) override;
    bool paint_selection(HDC, const RECT&, HTREEITEM, ns_quillo_ui::itree*) override { return false; }
    bool paint_item(HDC, const RECT&, int, unsigned, HTREEITEM, ns_quillo_ui::itree*) override { return false; }
    bool paint_text(HDC, const RECT&, HTREEITEM, ns_quillo_ui::itree*) override { return false; }

    ns_quillo_ui::icontrol* get_tree_control() const { return m_tree; }
    int get_row_height() const { return m_rowHeight; }

private:
    HTREEITEM item_at(int index);
    HTREEITEM first_matching();
    void hide_popup();

    ns_quillo_ui::icontrol* m_edit = nullptr;
    // Hears the end of the edit's window or of the pop-up: their controls are then no longer reached, whichever
    // of the box and the windows goes first.
    struct end_watch final : ns_quillo_ui::ievent_callback {
        void on_event(unsigned message, WPARAM, LPARAM, int&, ns_quillo_ui::icontrol* control) override;
        combo_box* box = nullptr;
        ns_quillo_ui::iwindow* window = nullptr;  // null once it ended
    };

    ns_quillo_ui::icontrol* m_tree = nullptr;
    ns_quillo_ui::ievent_callback* m_owner = nullptr;
    int m_rowHeight = 14;
    int m_visibleRows = 0;
    bool m_compact = false;
    end_watch m_editEnd;
    end_watch m_popupEnd;
};

class contact_tree : public ns_quillo_ui::ievent_callback, public ns_quillo_ui::itree_painter {
public:
    contact_tree() = default;
    virtual ~contact_tree();
    contact_tree(const contact_tree&) = delete;
    contact_tree& operator=(const contact_tree&) = delete;

    // The tree fills the rectangle less 15 pixels at the top and the bottom, where the two buttons sit.
    void create(ns_quillo_ui::icontrol* tree, ns_quillo_ui::icontrol* upper, ns_quillo_ui::icontrol* lower, int left,
                int top, int right, int bottom, unsigned anchor, ns_quillo_ui::ievent_callback* owner);
    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;

    // The row: white, the selection bar when selected, the node's image and its text with emoticons cut to fit.
    bool paint_row(HDC dc, const RECT& row, int indent, unsigned state, HTREEITEM node,
                   ns_quillo_ui::itree* tree) override;
    bool paint_selection(HDC, const RECT&, HTREEITEM, ns_quillo_ui::itree*) override { return false; }
    bool paint_item(HDC, const RECT&, int, unsigned, HTREEITEM, ns_quillo_ui::itree*) override { return false; }
    bool paint_text(HDC, const RECT&, HTREEITEM, ns_quillo_ui::itree*) override { return false; }

private:
    ns_quillo_ui::icontrol* m_tree = nullptr;
    ns_quillo_ui::icontrol* m_upper = nullptr;
    ns_quillo_ui::icontrol* m_lower = nullptr;
};

// A row of 16 x 16 icons (pointer-sized icon or bitmap handles) in a "control_set" strip, wrapping at its right
// edge.
class level_strip {
public:
    level_strip() = default;
    // parent: the container the icons are made in (the strip's parent).
    void attach(ns_quillo_ui::ifactory* factory, ns_quillo_ui::icontrol* parent, ns_quillo_ui::icontrol* strip);
    int set_icons(const std::vector<INT_PTR>& icons, int spacing);
    // A line of text in place of the icons (a contact without levels).
    int set_text(const std::wstring& text);
    // Where the icons stand (the parent's coordinates), for the pages and tests.
    const std::vector<ns_quillo_ui::icontrol*>& icon_controls() const { return m_iconControls; }

private:
    ns_quillo_ui::ifactory* m_factory = nullptr;
    ns_quillo_ui::icontrol* m_parent = nullptr;
    ns_quillo_ui::icontrol* m_strip = nullptr;
    std::vector<INT_PTR> m_icons;
    std::vector<ns_quillo_ui::icontrol*> m_iconControls;  // reused by later calls; extras hidden
};

// The standard button skin.
void SkinButton(ns_quillo_ui::icontrol* button);

// The images the painters share, from the install folder: each loaded once; freed when the main object goes.
void LoadSharedImages(const std::wstring& installFolder);
void FreeSharedImages();
Gdiplus::Image* GetSelectionBarImage();
Gdiplus::Image* GetGroupSlipImage();
Gdiplus::Image* GetComboArrowImage();

/*
 * Gives contact trees their common look and supplies small helpers for edits, embedded pages and
 * control positions. Styling first checks that the control really is a tree, then registers the
 * callback, images, check boxes and sizes, and attaches one painter shared by all the trees. That
 * painter draws the selected row only and answers false for the rest, which leaves it to the tree.
 */
#include "PickerTreeLook.h"

#include "SharedControls.h"
#include "UiUtil.h"

namespace {

using ns_quillo_ui::icontrol;
using ns_quillo_ui::itree;

// Paints the selected row's background with the shared selection bar; other rows keep the tree's own.
class selection_bar_painter final : public ns_quillo_ui::itree_painter {
public:
    ~selection_bar_painter() = default;
    bool paint_row(HDC, const RECT&, int, unsigned, HTREEITEM, itree*) override { return false; }
    bool paint_selection(HDC dc, const RECT& row, HTREEITEM node, itree* tree) override {
        // False hands the background back to the tree, both for unselected rows and when the bar
        // image is missing.
        if (!(tree->get_item_state(node) & ns_quillo_ui::kNodeSelected)) return false;
        Gdiplus::Image* bar = GetSelectionBarImage();
        if (bar == nullptr) return false;
        // White goes under the bar first, so nothing painted earlier shows through it. A stock
        // brush must not be deleted.
        FillRect(dc, &row, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        DrawImageBar(bar, dc, row);
        return true;
    }
    bool paint_item(HDC, const RECT&, int, unsigned, HTREEITEM, itree*) override { return false; }
    bool paint_text(HDC, const RECT&, HTREEITEM, itree*) override { return false; }
};

}  // namespace

bool StylePickerTree(icontrol* control, ns_quillo_ui::ievent_callback* callback, unsigned style, bool groupImages,
                     bool sizes, const wchar_t* selectColour) {
    itree* tree = control ? control->get_tree() : nullptr;
    if (tree == nullptr) return false;
    // Static because the trees keep using the painter after this function returns. It has no
    // state, so one object serves them all.
    static selection_bar_painter painter;
    if (callback) control->get_event_source()->add_callback(callback);
    if (groupImages) {
        const int expanded = tree->add_image(L"xresource\\groupopen.png", 16, 16);
        const int collapsed = tree->add_image(L"xresource\\groupclose.png", 16, 16);
        tree->set_expand_images(collapsed, expanded);
    }
    // Only the lowest bit counts: style 5 turns the check boxes on, style 4 does not.
    tree->set_check_boxes((style & 1) != 0);
    if (selectColour) tree->set_select_color(selectColour);
    tree->set_painter(&painter);
    if (sizes) {
        tree->set_indent(20);
        tree->set_item_height_default(22);
    }
    tree->set_scroll_images(18, 18, L"xresource\\scroll.bmp");
    return true;
}

void SetEditReadOnly(icontrol* edit, bool readOnly) {
    if (edit == nullptr) return;
    const unsigned style = edit->get_style();
    // Only the read-only bit changes; the edit's other style bits are kept.
    edit->set_style(readOnly ? style | ns_quillo_ui::kEditReadOnly : style & ~ns_quillo_ui::kEditReadOnly);
    if (readOnly) edit->set_state(ns_quillo_ui::kStateReadOnly, 0);
    else edit->set_state(0, ns_quillo_ui::kStateReadOnly);
}

icontrol* CreateEmbeddedPage(ns_quillo_ui::iwindow* frame, const std::wstring& layout) {
    if (frame == nullptr) return nullptr;
    return get_factory(nullptr)->get_builder()->create_panel(layout.c_str(), frame->get_root());
}

// Adds up the offsets of all parents: a control at (10, 5) in a parent at (100, 40), whose own
// parent is at (0, 0), ends up at (110, 45). The control must not be null.
RECT ClientRectOf(icontrol* control) {
    RECT r{};
    control->get_rect(r);
    for (icontrol* p = control->get_parent(); p; p = p->get_parent()) {
        RECT pr{};
        p->get_rect(pr);
        OffsetRect(&r, pr.left, pr.top);
    }
    return r;
}

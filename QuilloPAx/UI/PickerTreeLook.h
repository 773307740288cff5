// The look of the contact trees with check boxes in the windows that pick contacts (the contact selection dialog,
// the group invitation window, the scheduled and group SMS windows), and the sink through which a page hears its
// window's end without hearing its controls twice. UI thread only.
#pragma once

#include <quilloui.h>

#include <string>

// Group images (open and closed), check boxes when bit 1 of style is set, the selection bar under the selected
// row, the scroll bar; with sizes, an indent of 20 and rows 22 pixels high; selectColour names a theme colour or
// is null. The callback (when given) is added to the tree. False for a control that is no tree.
bool StylePickerTree(ns_quillo_ui::icontrol* tree, ns_quillo_ui::ievent_callback* callback, unsigned style,
                     bool groupImages, bool sizes, const wchar_t* selectColour);

// Builds a page's layout inside the window's root ("container"); null when there is no window or the layout cannot
// be built. The caller places it.
ns_quillo_ui::icontrol* CreateEmbeddedPage(ns_quillo_ui::iwindow* frame, const std::wstring& layout);
// A control's rectangle in its window's client coordinates.
RECT ClientRectOf(ns_quillo_ui::icontrol* control);

// Makes an edit read-only or editable: its state and its style, as the layout's flag 8 does.
void SetEditReadOnly(ns_quillo_ui::icontrol* edit, bool readOnly);

// A window's callbacks also see every event of its controls: a page that listens to its controls itself (so that
// it runs before its owner's callbacks) registers this sink with the window to hear only the window's own events.
class window_end_sink final : public ns_quillo_ui::ievent_callback {
public:
    explicit window_end_sink(ns_quillo_ui::ievent_callback* page) : page_(page) {}
    ~window_end_sink() = default;
    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override {
        if (control == nullptr && page_) page_->on_event(message, wparam, lparam, result, nullptr);
    }

private:
    ns_quillo_ui::ievent_callback* page_;
};

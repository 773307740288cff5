/*
 * Builds the wizard page with the receivers box and the SMS text box, and reports typing to the
 * frame. create embeds the layout, then binds the controls and only then styles them, because
 * ApplyStyles works on the pointers BindControls has found. From then on on_event passes each
 * change of the text on to the frame window.
 */
#include "schedual_sms_input_page.h"

#include "QuilloPAx/UI/PickerTreeLook.h"

using ns_quillo_ui::icontrol;

int schedual_sms_input_page::create(ns_quillo_ui::iwindow* frame, const std::wstring& theme,
                                    const std::wstring& layout_path, const RECT& rect) {
    parent_frame = frame;
    theme_path = theme;
    factory = get_factory(nullptr);
    window = CreateEmbeddedPage(frame, layout_path);
    if (window == nullptr) return -1;
    window->move(rect);
    BindControls();
    ApplyStyles();
    return 0;
}

void schedual_sms_input_page::BindControls() {
    if (window == nullptr) return;
    receivers_edit = window->find_child(4);
    receivers_label = window->find_child(6);
    text_edit = window->find_child(7);
    if (text_edit) text_edit->get_event_source()->add_callback(this);
}

void schedual_sms_input_page::ApplyStyles() {
    if (receivers_edit) {
        receivers_edit->set_bk_color(L"edit_bk_color2");
        // Or-ing keeps the style bits the box already has.
        receivers_edit->set_style(receivers_edit->get_style() | ns_quillo_ui::kEditMultiLine);
        SetEditReadOnly(receivers_edit, true);
    }
    if (text_edit) {
        text_edit->set_style(text_edit->get_style() | ns_quillo_ui::kEditMultiLine);
        text_edit->set_limit(kMaxCharacters);
    }
}

void schedual_sms_input_page::on_event(unsigned message, WPARAM, LPARAM, int&, icontrol* control) {
    if (control == nullptr || control != text_edit || message != ns_quillo_ui::kEventTextChanged) return;
    // Posted without the text: the frame reads text_edit itself when the message arrives, after
    // this notification has returned.
    if (parent_frame && parent_frame->get_hwnd()) PostMessageW(parent_frame->get_hwnd(), kTextChangedMessage, 0, 0);
}

/*
 * Offers three follow-ups to a send as radios and reports the pick as a number. create binds the
 * radios by id and preselects 6, a click comes back through on_event into select_option, and
 * choice reads the answer from the radios' state, so no second copy has to be kept in step.
 */
#include "schedual_sms_set_send_op_page.h"

#include "QuilloPAx/UI/PickerTreeLook.h"

using ns_quillo_ui::icontrol;

int schedual_sms_set_send_op_page::create(ns_quillo_ui::iwindow* frame, const std::wstring& theme,
                                          const std::wstring& layout_path, const RECT& rect) {
    parent_frame = frame;
    theme_path = theme;
    factory = get_factory(nullptr);
    window = CreateEmbeddedPage(frame, layout_path);
    if (window == nullptr) return -1;
    after_close_radio = window->find_child(8);
    time_label = window->find_child(4);
    after_list_radio = window->find_child(7);
    after_again_radio = window->find_child(6);
    // The three radios are siblings in the page, so that choosing one clears the others.
    for (icontrol* radio : {after_close_radio, after_list_radio, after_again_radio})
        if (radio) radio->get_event_source()->add_callback(this);
    select_option(6);
    window->move(rect);
    return 0;
}

int schedual_sms_set_send_op_page::choice() {
    auto selected = [](icontrol* radio) { return radio && (radio->get_state() & ns_quillo_ui::kStateSelected); };
    if (selected(after_again_radio)) return 0;
    if (selected(after_list_radio)) return 1;
    if (selected(after_close_radio)) return 2;
    return -1;
}

// set_state takes the bits to set, then the bits to clear. All three radios are cleared before the
// one with the id is set, so an id the page lacks leaves none selected and choice then gives -1.
void schedual_sms_set_send_op_page::select_option(int id) {
    for (icontrol* radio : {after_close_radio, after_list_radio, after_again_radio})
        if (radio) radio->set_state(0, ns_quillo_ui::kStateSelected);
    if (window)
        if (icontrol* radio = window->find_child(id)) radio->set_state(ns_quillo_ui::kStateSelected, 0);
    if (parent_frame) parent_frame->redraw();
}

void schedual_sms_set_send_op_page::on_event(unsigned message, WPARAM, LPARAM, int&, icontrol* control) {
    if (control == nullptr || message != ns_quillo_ui::kEventCommand) return;
    if (control == after_again_radio || control == after_list_radio || control == after_close_radio)
        select_option(control->get_id());
}

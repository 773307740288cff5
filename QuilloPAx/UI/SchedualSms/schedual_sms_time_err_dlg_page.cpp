/*
 * Asks a two-way question in a modal window and posts the answer to the owner. run builds the
 * window, adds this page to its controls and a separate end_sink to the window itself, then blocks
 * in run_modal. window doubles as the open flag: close and end_sink both null it, so a later close
 * returns at once. The sink is made on the first run and reused by later ones.
 */
#include "schedual_sms_time_err_dlg_page.h"

#include "QuilloPAx/UI/SharedControls.h"

using ns_quillo_ui::icontrol;

// Forgets the dialog's window when it ends, however it ends.
class schedual_sms_time_err_dlg_page::end_sink final : public ns_quillo_ui::ievent_callback {
public:
    explicit end_sink(schedual_sms_time_err_dlg_page* page) : page_(page) {}
    ~end_sink() = default;
    void on_event(unsigned message, WPARAM, LPARAM, int&, icontrol* control) override {
        // Clearing the pointers here keeps the close that follows run_modal from calling into
        // controls that went with the window.
        if (control == nullptr && message == ns_quillo_ui::kEventWindowGone && page_) {
            page_->window = nullptr;
            page_->reset_time_radio = page_->other_radio = page_->control_2 = page_->control_6 = page_->ok_button =
                nullptr;
        }
    }
    schedual_sms_time_err_dlg_page* page_;
};

schedual_sms_time_err_dlg_page::~schedual_sms_time_err_dlg_page() {
    // close takes the sink off an open window before the sink is deleted.
    close();
    delete sink_;
}

int schedual_sms_time_err_dlg_page::run(HWND owner_hwnd, const std::wstring& theme, const std::wstring& layout_path) {
    theme_path = theme;
    owner = owner_hwnd;
    factory = get_factory(nullptr);
    window = factory->get_builder()->create_window(layout_path.c_str(), nullptr, owner_hwnd);
    if (window == nullptr) return -1;
    if (sink_ == nullptr) sink_ = new end_sink(this);
    window->get_event_source()->add_callback(sink_);
    icontrol* container = window->get_root();
    auto bind = [&](int id) {
        icontrol* control = container->find_child(id);
        if (control) control->get_event_source()->add_callback(this);
        return control;
    };
    reset_time_radio = bind(3);
    other_radio = bind(4);
    control_2 = bind(2);
    control_6 = bind(6);
    ok_button = bind(5);
    if (reset_time_radio) reset_time_radio->set_state(ns_quillo_ui::kStateSelected, 0);
    if (other_radio) other_radio->set_state(0, ns_quillo_ui::kStateSelected);
    SkinButton(ok_button);
    window->center();
    window->show(SW_SHOW, ns_quillo_ui::kShowActivate);
    window->run_modal();
    // Needed when the modal loop ends with the window still set; after OK it finds window null and
    // returns.
    close();
    return 0;
}

void schedual_sms_time_err_dlg_page::close() {
    if (window == nullptr) return;
    // window is nulled before anything else, so a close re-entered from one of these calls returns
    // at once.
    ns_quillo_ui::iwindow* ending = window;
    window = nullptr;
    // Nothing of the page is called once it let the window go (the end may come later, after the running event).
    ending->get_event_source()->remove_callback(sink_);
    for (icontrol* c : {reset_time_radio, other_radio, control_2, control_6, ok_button})
        if (c) c->get_event_source()->remove_callback(this);
    reset_time_radio = other_radio = control_2 = control_6 = ok_button = nullptr;
    factory->destroy_window(ending, ns_quillo_ui::kDestroyNow);
}

void schedual_sms_time_err_dlg_page::on_event(unsigned message, WPARAM, LPARAM, int&, icontrol* control) {
    if (control == nullptr || control != ok_button || message != ns_quillo_ui::kEventCommand) return;
    // With no radio selected, or without the reset radio, the answer is the other choice.
    const bool reset = reset_time_radio && (reset_time_radio->get_state() & ns_quillo_ui::kStateSelected);
    // Posted rather than sent, so the owner takes it from its queue and not inside this handler.
    if (owner && IsWindow(owner)) PostMessageW(owner, reset ? kResetTimeMessage : kOtherChoiceMessage, 0, 0);
    close();
}

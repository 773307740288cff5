/*
 * Builds the contact picking window from a layout, hooks up its controls by id and offers small
 * setters for the text lines, the OK button and the search text. create looks up the controls
 * first, then adds receiver_box and the search box to the finished frame. The owner passed to
 * create hears the same controls as the page, while on_event here deals with the notice's close
 * button and the end of the window. That end comes through destroy_window or from the user, and
 * both paths clear window and the search box.
 */
#include "multicontact_invitation_page.h"

using ns_quillo_ui::icontrol;

multicontact_invitation_page::multicontact_invitation_page() = default;

multicontact_invitation_page::~multicontact_invitation_page() {
    destroy_window();
    if (receiver_box.IsWindow()) receiver_box.DestroyWindow();
}

int multicontact_invitation_page::create(const std::wstring& theme, const std::wstring& layout_path,
                                         ns_quillo_ui::ievent_callback* owner_callback) {
    theme_path = theme;
    factory = get_factory(nullptr);
    window = factory->get_builder()->create_window(layout_path.c_str(), nullptr, nullptr);
    if (window == nullptr) return -1;
    window->get_event_source()->add_callback(&end_sink_);
    icontrol* container = window->get_root();
    // An id absent from the layout gives a null pointer and hooks nothing. The page registers
    // ahead of the owner.
    auto bind = [&](int id) {
        icontrol* control = container->find_child(id);
        if (control) {
            control->get_event_source()->add_callback(this);
            if (owner_callback) control->get_event_source()->add_callback(owner_callback);
        }
        return control;
    };
    search_edit_control = bind(6);
    control_11 = bind(11);
    control_5 = bind(5);
    counter_label = bind(8);
    control_9 = bind(9);
    contact_tree = bind(7);
    ok_button = bind(10);
    group_label = bind(4);
    group_label_control = bind(3);
    notice_panel = bind(25);
    notice_close = bind(27);
    // Looked up without bind, so neither the page nor the owner is registered on it.
    control_29 = container->find_child(29);

    if (ok_button) ok_button->set_text_color(L"button_text_color1");
    if (control_11) control_11->set_text_color(L"button_text_color1");
    if (notice_panel) notice_panel->show(false);
    RECT receiverRect = kReceiverRect;
    receiver_box.Create(window->get_hwnd(), receiverRect, kEditReceiver);
    if (control_29) {
        control_29->set_bk_color(L"search_tree_bk");
        control_29->show(false);
    }
    search_box.emplace();
    search_box->create(search_edit_control, this);
    StylePickerTree(contact_tree, nullptr, 1, true, true, nullptr);
    window->center();
    window->show(SW_SHOW, ns_quillo_ui::kShowActivate);
    return 0;
}

void multicontact_invitation_page::set_group_text(const std::wstring& text) {
    if (group_label) group_label->set_text(text.c_str(), 1);
}

void multicontact_invitation_page::set_counter_text(const std::wstring& text) {
    if (counter_label) counter_label->set_text(text.c_str(), 1);
}

bool multicontact_invitation_page::enable_ok(bool enable) {
    if (ok_button == nullptr) return false;
    ok_button->enable(enable);
    return true;
}

// Before create and after the window's end there is no search box, and out becomes empty. The
// returned reference is out itself.
std::wstring& multicontact_invitation_page::get_search_text(std::wstring& out) {
    icontrol* edit = search_box ? search_box->get_edit() : nullptr;
    out = edit ? edit->get_text() : std::wstring();
    return out;
}

// window is cleared and the sink removed before the frame is destroyed, so this closing does not
// come back through on_event as one by the user. The search box is released while its controls
// still exist. A second call returns 0.
int multicontact_invitation_page::destroy_window() {
    if (window == nullptr) return 0;
    ns_quillo_ui::iwindow* ending = window;
    window = nullptr;
    search_box.reset();
    ending->get_event_source()->remove_callback(&end_sink_);
    factory->destroy_window(ending, ns_quillo_ui::kDestroyNow);
    return 1;
}

void multicontact_invitation_page::on_event(unsigned message, WPARAM, LPARAM, int&, icontrol* control) {
    if (control == nullptr) {
        // The window is gone (closed by the user): nothing of it may be used again.
        if (message == ns_quillo_ui::kEventWindowGone) {
            window = nullptr;
            search_box.reset();
        }
        return;
    }
    if (control == notice_close && message == ns_quillo_ui::kEventCommand) {
        if (notice_panel) notice_panel->show(false);
        notice_enabled = false;
        if (receiver_box.IsWindow()) receiver_box.SetWindowPos(nullptr, &kReceiverRect, SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

/*
 * Builds the contact picker's window, centres it and reports whether the user confirmed. create
 * looks up the controls once and keeps their pointers for the owner and for handle_event. run then
 * blocks in the modal loop until the window closes, and handle_event leaves the answer in
 * confirmed. OK starts disabled and is not enabled here; that is up to the owner.
 */
#include "select_contacts_page.h"

#include "PickerTreeLook.h"

using ns_quillo_ui::icontrol;

select_contacts_page::select_contacts_page() = default;

// The search box goes first, because it unhooks itself from controls that die with the window. The
// receiver box is created inside that window, so it is destroyed separately only if it still
// exists.
select_contacts_page::~select_contacts_page() {
    search_box.reset();
    destroy_window();
    if (receiver_box.IsWindow()) receiver_box.DestroyWindow();
}

int select_contacts_page::create(const std::wstring& theme, const std::wstring& layout_path, HWND owner_hwnd) {
    theme_path = theme;
    factory = get_factory(nullptr);
    window_ = factory->get_builder()->create_window(layout_path.c_str(), nullptr, owner_hwnd);
    if (window_ == nullptr) return -1;
    // The sink hears the window and, through it, every control event: the page first, then the owner's slots.
    attach_sink();
    icontrol* container = window_->get_root();
    search_edit_control = container->find_child(4);
    cancel_button = container->find_child(9);
    control_3 = container->find_child(3);
    control_7 = container->find_child(7);
    contact_tree = container->find_child(5);
    ok_button = container->find_child(8);
    control_6 = container->find_child(6);
    notice_panel = container->find_child(25);
    notice_close = container->find_child(27);
    no_result_area = container->find_child(1103);
    result_area = container->find_child(20);

    if (ok_button) ok_button->set_text_color(L"button_text_color1");
    if (cancel_button) cancel_button->set_text_color(L"button_text_color1");
    if (result_area) {
        result_area->set_bk_color(L"search_tree_bk");
        result_area->show(false);
    }
    if (notice_panel) notice_panel->show(false);
    RECT receiverRect = kReceiverRect;
    receiver_box.Create(window_->get_hwnd(), receiverRect, kEditReceiver);
    if (no_result_area) no_result_area->set_bk_color(L"search_tree_bk");
    search_box.emplace();
    search_box->create(search_edit_control, nullptr);
    StylePickerTree(contact_tree, nullptr, 1, true, true, nullptr);
    // No contact is picked yet, so OK is disabled and cancel takes the focus.
    if (ok_button) ok_button->enable(false);
    if (cancel_button) cancel_button->set_focus();

    // Centres the dialog in the primary monitor's work area, which leaves out the taskbar. With a
    // work area of 1920 by 1040 and a frame of 600 by 500, left is 960 - 300 = 660 and top is 520
    // - 250 = 270.
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    RECT frame{};
    GetWindowRect(window_->get_hwnd(), &frame);
    const int left = (work.left + work.right) / 2 - (frame.right - frame.left) / 2;
    const int top = (work.top + work.bottom) / 2 - (frame.bottom - frame.top) / 2;
    SetWindowPos(window_->get_hwnd(), nullptr, left, top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
}

int select_contacts_page::run() {
    if (window_ == nullptr) return 0;
    // Reset for each run, so an earlier OK does not count again and closing by other means answers
    // 0.
    confirmed = false;
    window_->show(SW_SHOW, ns_quillo_ui::kShowActivate);
    window_->run_modal();
    return confirmed ? 1 : 0;
}

// Fills the caller's string and returns that same string; it is empty once the search box is gone.
std::wstring& select_contacts_page::get_search_text(std::wstring& out) {
    icontrol* edit = search_box ? search_box->get_edit() : nullptr;
    out = edit ? edit->get_text() : std::wstring();
    return out;
}

void select_contacts_page::handle_event(unsigned message, WPARAM, LPARAM, int&, icontrol* control) {
    if (control == nullptr) {
        // The controls end with the window, so the search box must be released now and not wait
        // for the destructor.
        if (message == ns_quillo_ui::kEventWindowGone) search_box.reset();
        return;
    }
    if (message != ns_quillo_ui::kEventCommand) return;
    if (control == ok_button || control == cancel_button) {
        // Set before closing, since run reads it as soon as the modal loop ends.
        confirmed = control == ok_button;
        if (window_) window_->close();
    } else if (control == notice_close) {
        if (notice_panel) notice_panel->show(false);
        // Closing the notice also puts the receiver box back at the place create gave it.
        notice_enabled = false;
        if (receiver_box.IsWindow())
            receiver_box.SetWindowPos(nullptr, &kReceiverRect, SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

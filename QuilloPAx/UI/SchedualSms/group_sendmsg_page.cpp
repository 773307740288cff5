/*
 * Runs the group SMS page: create builds the window from a layout, binds its controls by id and
 * adds the receiver box, log box and date picker as native windows on top. Control events then
 * come to on_event, which keeps the send button, the character counter and the schedule fields in
 * step with the input. The window can end by itself or with the page; both ways lead through
 * window_gone, which clears the pointers so that it is not destroyed twice.
 */
#include "group_sendmsg_page.h"

#include "SendTimeRule.h"
#include "schedual_sms_input_tip_page.h"
#include "schedual_sms_set_send_time_page.h"

using ns_quillo_ui::icontrol;

group_sendmsg_page::group_sendmsg_page() = default;

// The two boxes go before the window that hosts them. The sink is removed before the window is
// destroyed, so window_gone is called by hand, and ending keeps the pointer which that call
// clears. The font goes last because the date picker was created with it.
group_sendmsg_page::~group_sendmsg_page() {
    if (receiver_box.IsWindow()) receiver_box.DestroyWindow();
    if (log_box.IsWindow()) log_box.DestroyWindow();
    if (window) {
        ns_quillo_ui::iwindow* ending = window;
        ending->get_event_source()->remove_callback(&end_sink_);
        window_gone();
        factory->destroy_window(ending, ns_quillo_ui::kDestroyNow);
    }
    if (font_) DeleteObject(font_);
}

// Clearing window tells the destructor that nothing is left to destroy. The date picker is only
// forgotten here, as a child window ends with its parent.
void group_sendmsg_page::window_gone() {
    search_box.reset();
    if (contact_tree && contact_tree->get_tree()) contact_tree->get_tree()->set_painter(nullptr);
    window = nullptr;
    date_picker = nullptr;
}

// Returns -1 when the layout gives no window, before any control is bound or box created. The
// order matters further down: controls are bound before they are styled, and the native boxes need
// the window's handle.
int group_sendmsg_page::create(const std::wstring& theme, const std::wstring& layout_path) {
    theme_path = theme;
    factory = get_factory(nullptr);
    window = factory->get_builder()->create_window(layout_path.c_str(), nullptr, nullptr);
    if (window == nullptr) return -1;
    window->get_event_source()->add_callback(&end_sink_);
    icontrol* container = window->get_root();
    // Gives null for an id the layout lacks, which is why the uses below test their pointers. With
    // listen set, the page also receives the control's events.
    auto bind = [&](int id, bool listen) {
        icontrol* control = container->find_child(id);
        if (control && listen) control->get_event_source()->add_callback(this);
        return control;
    };
    control_6 = bind(6, true);
    counter_label = bind(17, true);
    label_14 = bind(14, true);
    search_edit_control = bind(3, true);
    label_12 = bind(12, true);
    label_10 = bind(10, true);
    text_edit = bind(15, true);
    contact_tree = container->find_child(19);
    minute_box.bind(container, 13);
    minute_box.add_callback(this);
    send_button = bind(18, true);
    hour_box.bind(container, 11);
    hour_box.add_callback(this);
    schedule_check = bind(8, true);
    control_16 = bind(16, true);
    control_4 = bind(4, true);
    notice_panel = bind(20, true);
    notice_close = bind(22, true);
    label_25 = bind(25, false);
    label_26 = bind(26, false);
    date_host = bind(28, false);
    control_29 = bind(29, false);

    search_box.emplace();
    search_box->create(search_edit_control, this);
    init_contact_tree();
    SkinButton(send_button);
    SkinButton(control_16);
    if (counter_label) {
        counter_label->set_text_color(L"static_color104");
        counter_label->set_hover_color(L"static_color104");
    }
    if (label_25) label_25->set_text_color(L"static_color105");
    if (label_26) label_26->set_text_color(L"static_color105");
    if (text_edit) {
        text_edit->set_style(text_edit->get_style() | ns_quillo_ui::kEditMultiLine);
        // The same 180 is the starting point of the counter in on_event; the two must change
        // together.
        text_edit->set_limit(180);
    }
    if (control_29) {
        control_29->set_bk_color(L"button_text_color1");
        control_29->show(false);
    }
    SetWindowLongPtrW(window->get_hwnd(), GWL_STYLE,
                      GetWindowLongPtrW(window->get_hwnd(), GWL_STYLE) | WS_CAPTION | WS_SYSMENU);
    if (text_edit) text_edit->set_focus();

    RECT receiverRect = kReceiverRect;
    receiver_box.Create(window->get_hwnd(), receiverRect, kEditReceiver);
    RECT logRect{260, 39, 619, 387};
    log_box.Create(window->get_hwnd(), logRect, kEditOutput);
    // Created before the picker, which is handed the font and needs it for as long as it lives.
    font_ = CreateSmsPageFont();
    date_picker = CreateSmsDatePicker(window->get_hwnd(), date_host, RECT{330, 394, 414, 416}, font_);

    hour_box.set_range(0, 23, 1);
    // Steps of five suit the default below, whose minute is rounded to a multiple of five.
    minute_box.set_range(0, 55, 5);
    // The default's own date goes into the picker: past 23:30 it is tomorrow.
    const SchedualSmsTime::Fields fields = SchedualSmsTime::DefaultTime(Util::HostNow());
    hour_box.set_value(fields.hour);
    minute_box.set_value(fields.minute);
    SetPickerDate(date_picker, fields);

    // The page starts with an immediate send and no text, so the schedule fields are hidden and
    // sending is disabled before the window is shown.
    show_schedule(false);
    if (send_button) send_button->enable(false);
    if (notice_panel) notice_panel->show(false);
    window->center();
    window->show(SW_SHOW, ns_quillo_ui::kShowActivate);
    return 0;
}

// Adds a second listener beside the page itself, so it has to come after create has bound the
// controls. A null sm_event is ignored.
void group_sendmsg_page::bind_sm_event(ns_quillo_ui::ievent_callback* sm_event) {
    if (sm_event == nullptr) return;
    for (icontrol* c : {control_6, counter_label, label_14, search_edit_control, label_12, label_10, text_edit,
                        contact_tree, send_button, schedule_check, control_16, control_4, notice_panel, notice_close})
        if (c) c->get_event_source()->add_callback(sm_event);
    if (icontrol* edit = search_box ? search_box->get_edit() : nullptr)
        edit->get_event_source()->add_callback(sm_event);
    minute_box.add_callback(sm_event);
    hour_box.add_callback(sm_event);
}

bool group_sendmsg_page::init_contact_tree() {
    return StylePickerTree(contact_tree, this, 33, true, true, L"tree_select_color1");
}

void group_sendmsg_page::show_schedule(bool visible) {
    hour_box.show(visible);
    minute_box.show(visible);
    for (icontrol* c : {label_10, label_12, label_14})
        if (c) c->show(visible);
    // The picker is shown or hidden directly only when the layout has no date_host.
    if (date_host) date_host->show(visible);
    else if (date_picker) ShowWindow(date_picker, visible ? SW_SHOW : SW_HIDE);
}

void group_sendmsg_page::on_event(unsigned message, WPARAM, LPARAM, int&, icontrol* control) {
    // Must come first: a control missing from the layout is a null pointer too, so a null control
    // would match it in the comparisons below.
    if (control == nullptr) {
        if (message == ns_quillo_ui::kEventWindowGone) window_gone();
        return;
    }
    if (control == schedule_check && message == ns_quillo_ui::kEventCommand) {
        // The new state is read from the check box itself, so the fields follow it and are not
        // merely toggled.
        show_schedule((schedule_check->get_state() & ns_quillo_ui::kStateSelected) != 0);
        if (window) {
            RECT area{273, 390, 600, 490};
            InvalidateRect(window->get_hwnd(), &area, TRUE);
        }
    } else if (control == text_edit && message == ns_quillo_ui::kEventTextChanged) {
        const std::wstring text = text_edit->get_text();
        if (send_button) send_button->enable(true);
        // Counts what is left: an empty text shows 180, and 30 characters show 150.
        if (counter_label) counter_label->set_text(std::to_wstring(180 - static_cast<int>(text.size())).c_str(), 1);
        if (text.empty() && send_button) send_button->enable(false);
    } else if (control == notice_close && message == ns_quillo_ui::kEventCommand) {
        if (notice_panel) notice_panel->show(false);
        notice_enabled = false;
        // Puts the receiver box back in the place create gave it, leaving its stacking order and
        // the active window alone.
        if (receiver_box.IsWindow()) receiver_box.SetWindowPos(nullptr, &kReceiverRect, SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

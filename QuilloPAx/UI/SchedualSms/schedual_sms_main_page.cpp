/*
 * Runs the four-step wizard in one frame window whose inner pages are shown and hidden in turn.
 * create binds the frame's buttons, builds the inner pages and shows step 1; button events then
 * reach on_next and on_previous, which go through go_to_step to the show_step functions. Within
 * this class only those functions change step, so a refused move leaves it as it was. Text changes
 * and the error dialog's reset request arrive as window messages in on_msg. The frame can end
 * before this object does, so frame_gone clears the pointers to it and its controls.
 */
#include "schedual_sms_main_page.h"

#include "QuilloPAx/UI/SharedControls.h"
#include "QuilloPAx/UI/UiUtil.h"

using ns_quillo_ui::icontrol;

namespace {

// Rectangles of the inner pages in the frame. The two create rectangles are just a first
// placement: the tip page moves to kTipRect and the option pages to kOptionRect when their step is
// shown. The input page likewise starts in kPickerRect and moves to kTextPageRect in step 2.
constexpr RECT kPickerRect{12, 100, 520, 255};
constexpr RECT kTextPageRect{8, 99, 531, 354};
constexpr RECT kTipCreateRect{82, 327, 282, 341};
constexpr RECT kTipRect{81, 326, 281, 340};
constexpr RECT kOptionCreateRect{22, 265, 520, 400};
constexpr RECT kOptionRect{21, 264, 516, 330};
constexpr unsigned kStepImageFlags = ns_quillo_ui::kImageOwnSizeCentred;


// Places a control of a page given in frame client coordinates.
void PlaceInPage(icontrol* page, icontrol* control, const RECT& frameRect) {
    if (page == nullptr || control == nullptr) return;
    const RECT origin = ClientRectOf(page);
    RECT r = frameRect;
    // Turns frame coordinates into page coordinates, so the page must already stand at its final
    // place. With the page's corner at (8, 99), {85, 106, 514, 199} becomes {77, 7, 506, 100}.
    OffsetRect(&r, -origin.left, -origin.top);
    control->move(r);
}

void Show(icontrol* control, bool visible) {
    if (control) control->show(visible);
}

}  // namespace

schedual_sms_main_page::schedual_sms_main_page() = default;

// Callbacks are removed before the window is destroyed, so its end is not reported to an object
// under destruction. The inner pages are members and therefore still exist while the window goes.
schedual_sms_main_page::~schedual_sms_main_page() {
    detach();
    if (frame) {
        ns_quillo_ui::iwindow* ending = frame;
        frame = nullptr;
        factory->destroy_window(ending, ns_quillo_ui::kDestroyNow);
    }
}

void schedual_sms_main_page::detach() {
    if (select_page) select_page->release_controls();
    if (frame == nullptr) return;
    // The frame's end may come after the page is gone (inside a callback of the frame): nothing may call the page.
    frame->get_event_source()->remove_callback(&end_sink_);
    frame->get_root()->remove_msg_holder(this);
    for (icontrol* c : {control_3, close_button, next_button, previous_button, list_button, step_image})
        if (c) c->get_event_source()->remove_callback(this);
}

int schedual_sms_main_page::create(const std::wstring& theme, const std::wstring& layout_path) {
    theme_path = theme;
    factory = get_factory(nullptr);
    frame = factory->get_builder()->create_window(layout_path.c_str(), nullptr, nullptr);
    if (frame == nullptr) return -1;
    frame->get_event_source()->add_callback(&end_sink_);
    SetWindowLongPtrW(frame->get_hwnd(), GWL_STYLE,
                      GetWindowLongPtrW(frame->get_hwnd(), GWL_STYLE) | WS_CAPTION | WS_SYSMENU);

    // The frame's own controls, found before the inner pages bring controls of the same ids.
    icontrol* container = frame->get_root();
    container->set_msg_holder(this);
    auto bind = [&](int id) {
        icontrol* control = container->find_child(id);
        if (control) control->get_event_source()->add_callback(this);
        return control;
    };
    control_3 = bind(3);
    close_button = bind(8);
    next_button = bind(6);
    previous_button = bind(7);
    list_button = bind(5);
    step_image = bind(4);

    select_page = std::make_unique<schedual_sms_select_page>();
    input_page = std::make_unique<schedual_sms_input_page>();
    tip_page = std::make_unique<schedual_sms_input_tip_page>();
    time_page = std::make_unique<schedual_sms_set_send_time_page>();
    op_page = std::make_unique<schedual_sms_set_send_op_page>();
    // select_page reports success as true, the other pages as 0. The first failure ends the chain;
    // the frame then stays in the member and is destroyed by the destructor or close().
    if (!select_page->create(frame, theme_path + L"config\\schedual_sms\\schedual_sms_select_receiver.xml",
                             kPickerRect) ||
        input_page->create(frame, theme_path, theme_path + L"config\\schedual_sms\\schedual_sms_input.xml",
                           kPickerRect) != 0 ||
        tip_page->create(frame, theme_path, theme_path + L"config\\schedual_sms\\schedual_sms_input_tip.xml",
                         kTipCreateRect) != 0 ||
        time_page->create(frame, theme_path, theme_path + L"config\\schedual_sms\\schedual_sms_set_send_time.xml",
                          kOptionCreateRect) != 0 ||
        op_page->create(frame, theme_path, theme_path + L"config\\schedual_sms\\schedual_sms_set_send_op.xml",
                        kOptionCreateRect) != 0)
        return -1;
    Show(input_page->get_frame(), false);
    Show(tip_page->get_frame(), false);
    Show(time_page->window, false);
    Show(op_page->window, false);

    if (next_button) {
        next_button->set_focus();
        container->set_default_control(next_button);
    }
    Show(previous_button, false);
    for (icontrol* button : {previous_button, next_button, close_button, list_button}) SkinButton(button);
    show_step1();
    frame->center();
    frame->show(SW_SHOW, ns_quillo_ui::kShowActivate);
    // Next starts disabled. Coming back to step 1 from step 2 enables it, in on_previous.
    if (next_button) next_button->enable(false);
    return 0;
}

// Needs a successful create, since the button pointers are null before it. The page itself does
// nothing on a click of list_button, so that click matters only to the callback added here.
void schedual_sms_main_page::bind_wizard_event(ns_quillo_ui::ievent_callback* wizard_event) {
    if (wizard_event == nullptr) return;
    for (icontrol* c : {next_button, previous_button, list_button})
        if (c) c->get_event_source()->add_callback(wizard_event);
}

// Shows step 1 but hides no other page; as with the other show_step functions, the caller hides
// the page being left.
void schedual_sms_main_page::show_step1() {
    if (icontrol* picker = select_page ? select_page->window : nullptr) {
        picker->move(kPickerRect);
        picker->show(true);
    }
    if (next_button) next_button->set_text(L"下一步", 1);
    Show(previous_button, false);
    if (step_image) step_image->set_image(L"xresource\\TimeSMS_Step1.png", kStepImageFlags);
    step = 1;
}

// Besides showing the pages, this undoes what step 3 did to the shared input page: the text
// becomes editable again, and colour, positions and the receivers label return. The caption of
// Next needs no change, because go_to_step comes here from step 1 or 3, and both set it to 下一步.
void schedual_sms_main_page::show_step2() {
    icontrol* page = input_page->get_frame();
    if (page) {
        page->move(kTextPageRect);
        page->show(true);
    }
    if (icontrol* tip = tip_page->get_frame()) {
        tip->move(kTipRect);
        tip->show(true);
    }
    PlaceInPage(page, input_page->receivers_edit, RECT{85, 106, 514, 199});
    if (input_page->receivers_label) {
        PlaceInPage(page, input_page->receivers_label, RECT{83, 210, 213, 224});
        input_page->receivers_label->show(true);
    }
    if (icontrol* text = input_page->text_edit) {
        SetEditReadOnly(text, false);
        text->set_bk_color(L"edit_bk_color1");
        PlaceInPage(page, text, RECT{84, 225, 512, 323});
    }
    PlaceInPage(page, page ? page->find_child(5) : nullptr, RECT{23, 210, 83, 224});
    Show(previous_button, true);
    if (step_image) step_image->set_image(L"xresource\\TimeSMS_Step2.png", kStepImageFlags);
    step = 2;
}

// Turns the input page into a read-only summary above the options: the text box now ends at 249
// instead of 323, which clears the option page starting at 264. The input page is not shown here,
// so it must still be visible from step 2; step 4 leaves it in place too.
void schedual_sms_main_page::show_step3() {
    icontrol* page = input_page->get_frame();
    if (icontrol* receivers = input_page->receivers_edit) {
        SetEditReadOnly(receivers, true);
        receivers->set_bk_color(L"edit_bk_color2");
        PlaceInPage(page, receivers, RECT{87, 105, 516, 163});
    }
    Show(input_page->receivers_label, false);
    if (icontrol* text = input_page->text_edit) {
        SetEditReadOnly(text, true);
        text->set_bk_color(L"edit_bk_color2");
        PlaceInPage(page, text, RECT{86, 169, 516, 249});
    }
    PlaceInPage(page, page ? page->find_child(5) : nullptr, RECT{21, 169, 81, 183});
    if (icontrol* time = time_page->window) {
        time->move(kOptionRect);
        time->show(true);
    }
    if (time_page_pending) {
        // The defaults follow the moment the user first reaches this step, not the wizard's opening.
        time_page->init_time();
        // Not set again in this class, so going back and forth between steps does not run
        // init_time a second time.
        time_page_pending = false;
    }
    if (next_button) next_button->set_text(L"下一步", 1);
    Show(previous_button, true);
    if (step_image) step_image->set_image(L"xresource\\TimeSMS_Step3.png", kStepImageFlags);
    step = 3;
}

void schedual_sms_main_page::show_step4() {
    if (icontrol* option = op_page->window) {
        option->move(kOptionRect);
        option->show(true);
    }
    if (next_button) next_button->set_text(L"发送", 1);
    Show(previous_button, true);
    if (step_image) step_image->set_image(L"xresource\\TimeSMS_Step4.png", kStepImageFlags);
    step = 4;
}

// Returns true only when there is nothing to move; a completed move and a refused one both give
// false, so look at step to learn the outcome. A pair without a branch, such as 2 to 4, changes no
// page but still withdraws the request and redraws.
bool schedual_sms_main_page::go_to_step(int current, int target) {
    if (current == target) return true;
    // Only the send on step 4 asks the owner to send; every move between steps withdraws the request.
    send_requested = false;
    if (current == 1 && target == 2) {
        Show(select_page->window, false);
        show_step2();
    } else if (current == 2 && target == 1) {
        Show(input_page->get_frame(), false);
        Show(tip_page->get_frame(), false);
        show_step1();
    } else if (current == 2 && target == 3) {
        Show(tip_page->get_frame(), false);
        show_step3();
    } else if (current == 3 && target == 2) {
        Show(time_page->window, false);
        show_step2();
    } else if (current == 3 && target == 4) {
        // A time that fails the rule keeps the wizard on step 3, with a balloon at the hour box.
        if (check_send_time(true)) {
            Show(time_page->window, false);
            show_step4();
        }
    } else if (current == 4 && target == 3) {
        Show(op_page->window, false);
        show_step3();
    }
    if (frame) frame->redraw();
    return false;
}

// On steps 1 to 3 the result is true even when the time check has refused the move to step 4.
bool schedual_sms_main_page::on_next() {
    if (frame == nullptr) return false;
    if (step != 4) {
        Show(previous_button, true);
        // Leaving step 1 the text is empty: the owner enables Next again once it is not.
        if (next_button) next_button->enable(step != 1);
        go_to_step(step, step + 1);
        return true;
    }
    // Checked again because a time accepted on step 3 can fall too early while the user stays on
    // step 4. The hour box is hidden by now, so a dialog tells the user instead of a balloon.
    if (!check_send_time(false)) {
        auto* dialog = new schedual_sms_time_err_dlg_page;
        // The member is set just for the modal run, so that close() can reach the dialog. The
        // frame may be gone when run returns; nothing after it uses the frame.
        time_err_dlg = dialog;
        dialog->run(frame->get_hwnd(), theme_path, theme_path + L"config\\schedual_sms\\schedual_sms_time_err_dlg.xml");
        time_err_dlg = nullptr;
        delete dialog;
        return false;
    }
    // Choice 0 requests the send and returns to step 1; 1 and 2 only raise the request and leave
    // the pages alone; other values request nothing. The return calls show_step1 directly, because
    // go_to_step would clear send_requested and has no branch from 4 to 1.
    switch (op_page->choice()) {
    case 0:
        send_requested = true;
        Show(input_page->get_frame(), false);
        Show(tip_page->get_frame(), false);
        Show(op_page->window, false);
        show_step1();
        if (frame) frame->redraw();
        break;
    case 1:
    case 2: send_requested = true; break;
    default: break;
    }
    return true;
}

void schedual_sms_main_page::on_previous() {
    if (step == 2) {
        // Step 1 has already been passed once, so Next is enabled whatever the state of the text.
        if (next_button) next_button->enable(true);
        Show(previous_button, false);
    }
    go_to_step(step, step - 1);
}

bool schedual_sms_main_page::check_send_time(bool show_balloon) {
    const SchedualSmsTime::Verdict verdict =
        SchedualSmsTime::Check(time_page->chosen_time(), SchedualSmsTime::LocalFields(Util::HostNow()));
    if (verdict == SchedualSmsTime::Verdict::Valid) return true;
    icontrol* hour = time_page->hour_box.edit();
    if (show_balloon && frame && hour) {
        const RECT box = ClientRectOf(hour);
        last_balloon.title = L"请注意";
        last_balloon.text = verdict == SchedualSmsTime::Verdict::Earlier
                                ? L"您不能设置比当前更早的时间发送定时短信请重新设定。"
                                : L"您设置的定时短信不在规定的时间范围之内,请重新设定!";
        // A 20 by 15 pixel target, 5 pixels inside the left edge of the hour box: a box at (100,
        // 300) gives {105, 300, 125, 315}.
        last_balloon.target = RECT{box.left + 5, box.top, box.left + 25, box.top + 15};
        last_balloon.icon = 3;
        last_balloon.tip =
            ShowBalloonTip(last_balloon.title, last_balloon.text, frame->get_hwnd(), last_balloon.target, 3);
    }
    return false;
}

// The dialog is told to close before its owner window goes. The frame member is not cleared here:
// that happens in frame_gone, when the window's end is reported through on_event.
void schedual_sms_main_page::close() {
    if (time_err_dlg) time_err_dlg->close();
    if (frame == nullptr) return;
    ns_quillo_ui::iwindow* ending = frame;
    factory->destroy_window(ending, ns_quillo_ui::kDestroyNow);
}

void schedual_sms_main_page::frame_gone() {
    if (select_page) select_page->release_controls();
    frame = nullptr;
    control_3 = close_button = next_button = previous_button = list_button = step_image = nullptr;
}

void schedual_sms_main_page::on_event(unsigned message, WPARAM, LPARAM, int&, icontrol* control) {
    // A null control marks an event of the window itself. Returning here also keeps null from
    // matching the button pointers, which are null after frame_gone.
    if (control == nullptr) {
        if (message == ns_quillo_ui::kEventWindowGone) frame_gone();
        return;
    }
    if (message != ns_quillo_ui::kEventCommand) return;
    if (control == next_button) {
        on_next();
    } else if (control == previous_button) {
        on_previous();
    } else if (control == close_button) {
        close();
    }
}

int schedual_sms_main_page::counter_from_text() {
    icontrol* text = input_page ? input_page->text_edit : nullptr;
    return text ? static_cast<int>(text->get_text().size()) : 0;
}

LRESULT schedual_sms_main_page::on_msg(UINT message, WPARAM, LPARAM, bool& handled) {
    if (message == schedual_sms_time_err_dlg_page::kResetTimeMessage) {
        handled = true;
        // The dialog came up on step 4, so its page is hidden and step 3 shown directly, without
        // another time check.
        Show(op_page->window, false);
        show_step3();
        time_page->set_range_label();
        if (frame) frame->redraw();
    } else if (message == schedual_sms_input_page::kTextChangedMessage) {
        handled = true;
        const int length = counter_from_text();
        if (next_button) next_button->enable(length != 0);
        // 30 characters give 150 and 180 give 0; a longer text leaves the last number standing, so
        // it never turns negative.
        if (length <= schedual_sms_input_page::kMaxCharacters)
            tip_page->set_count_text(std::to_wstring(schedual_sms_input_page::kMaxCharacters - length));
    }
    return 0;
}

// The scheduled SMS wizard on a fixed clock in Shanghai: the text page's set-up and counter, the steps through
// Next, Previous and Enter with an owner that hears Next after the page, the send-time rule with its balloons, the
// error dialog of step 4, the time page's defaults and options, a wizard closed during its dialog, and what the
// four steps and the dialog show.
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "QuilloPAx/UI/SchedualSms/schedual_sms_main_page.h"
#include "SmsPageTest.h"
#include "tests/support/HostClockAt.h"
#include "tests/support/ScopedEnv.h"

namespace quillo::test {
namespace {

using SchedualSmsTime::Fields;

// Holds the wizard by pointer so that a test can destroy it and open another while the fixture
// lives on. The clock and the zone are fixed before any window opens, because the expected times
// are worked out from them.
class SchedualWizard : public SmsPages {
protected:
    void SetUp() override {
        SmsPages::SetUp();
        tz.emplace("TZ", "Asia/Shanghai");
        // The C runtime reads TZ again only when told to, so tzset follows the change here and
        // once more after the variable is released in TearDown.
        tzset();
        SetHostClockAt(2026, 5, 10, 10, 2, 0);
    }
    // The order matters: the hook goes first, as it may refer to a test's finished locals, then
    // the page while the fixture's base is still up, and the fixed clock only once no wizard is
    // left to read it.
    void TearDown() override {
        qquilloui::SetModalHook(nullptr);
        page.reset();
        Settle();
        Util::SetHostClock(nullptr);
        tz.reset();
        tzset();
        SmsPages::TearDown();
    }
    void Open() {
        page = std::make_unique<schedual_sms_main_page>();
        ASSERT_EQ(page->create(ThemePath(), LayoutPath(L"config\\schedual_sms\\schedual_sms.xml")), 0);
        SetWindowPos(page->frame->get_hwnd(), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        Settle();
    }
    // What the scheduled SMS logic does after the page's Next: with a text, Next stays usable on step 2.
    void OwnerEnablesNextWithText() {
        // Reads page and step at the time of the call. As the page has already moved on, step 2
        // here means the click arrived there from step 1, or that the wizard stayed there.
        owner.action = [this](unsigned message, WPARAM, LPARAM, int&, ns_quillo_ui::icontrol* control) {
            if (message == ns_quillo_ui::kEventCommand && control == page->next_button && page->step == 2)
                page->next_button->enable(!page->input_page->text_edit->get_text().empty());
        };
        // Goes through the page, so Open has to come first.
        page->bind_wizard_event(&owner);
    }
    // The click gives the edit the focus, which the committed text needs to arrive there. Text is
    // added to what is present, not put in its place.
    void Type(const std::wstring& text) {
        Click(page->input_page->text_edit);
        input.Commit(text);
        Settle();
    }
    void Next() {
        Click(page->next_button);
        Settle();
    }
    void Previous() {
        Click(page->previous_button);
        Settle();
    }
    // The hour and minute are written without leading zeros, so 1 becomes "1". No box takes the
    // second, so a chosen time means the start of its minute.
    void SetTime(const Fields& f) {
        SetPickerDate(page->time_page->date_picker, f);
        page->time_page->hour_box.edit()->set_text(std::to_wstring(f.hour).c_str());
        page->time_page->minute_box.edit()->set_text(std::to_wstring(f.minute).c_str());
    }
    // Step 1 to step 3 with a text.
    void ToStep3() {
        // Next starts disabled and no receiver is ticked here, so the test enables it. Typing has
        // to come between the two steps, since an empty text leaves Next disabled on step 2.
        page->next_button->enable(true);
        Next();
        Type(L"周末聚会改到周日");
        Next();
        ASSERT_EQ(page->step, 3);
    }
    // A missing control counts as hidden, so a false answer alone does not prove that the control
    // exists.
    bool Visible(ns_quillo_ui::icontrol* c) { return c && c->is_visible(); }

    // Optional so that the override starts in SetUp and ends in TearDown, not with the life of the
    // fixture object.
    std::optional<ScopedEnv> tz;
    std::unique_ptr<schedual_sms_main_page> page;
    RecordingCallback& owner = Rec("owner");
};

TEST_F(SchedualWizard, TheTextPageKeepsTheReceiversReadOnlyAndCountsUpTo180Characters) {
    Open();
    auto* in = page->input_page.get();
    ASSERT_TRUE(in->receivers_edit && in->receivers_label && in->text_edit);
    EXPECT_TRUE(in->receivers_edit->get_state() & ns_quillo_ui::kStateReadOnly);
    EXPECT_TRUE(in->receivers_edit->get_style() & ns_quillo_ui::kEditMultiLine);
    EXPECT_TRUE(in->text_edit->get_style() & ns_quillo_ui::kEditMultiLine);
    EXPECT_FALSE(in->text_edit->get_state() & ns_quillo_ui::kStateReadOnly);
    EXPECT_EQ(page->step, 1);
    EXPECT_TRUE(Disabled(page->next_button));
    EXPECT_FALSE(Visible(page->previous_button));
    EXPECT_TRUE(Visible(page->select_page->window));
    EXPECT_TRUE(Visible(page->select_page->contact_tree));
    EXPECT_FALSE(Visible(page->select_page->result_tree));
    EXPECT_FALSE(Visible(page->select_page->no_result_area));

    page->next_button->enable(true);
    Next();
    ASSERT_EQ(page->step, 2);
    struct Case {
        std::wstring typed;
        size_t length;
        std::wstring counter;
        bool next;
    };
    // The rows build on each other: one character leaves 180 - 1 = 179, and 179 more fill the text
    // to 180 and leave 0.
    const Case cases[] = {
        {L"a", 1, L"179", true},
        {std::wstring(179, L'b'), 180, L"0", true},
        {L"c", 180, L"0", true},  // the 181st is refused
    };
    for (const Case& c : cases) {
        Type(c.typed);
        EXPECT_EQ(in->text_edit->get_text().size(), c.length);
        EXPECT_EQ(page->tip_page->count_text, c.counter);
        EXPECT_EQ(!Disabled(page->next_button), c.next);
    }
    // Set by the program and not typed: the counter and Next must follow this change too. No owner
    // is bound in this test, so it is the page itself that disables Next.
    in->text_edit->set_text(L"");
    Settle();
    EXPECT_EQ(page->tip_page->count_text, L"180");
    EXPECT_TRUE(Disabled(page->next_button));
}

TEST_F(SchedualWizard, NextAndPreviousWalkTheStepsAndOnlyTheSendOfStepFourRequestsIt) {
    Open();
    OwnerEnablesNextWithText();
    std::vector<int> stepsOwnerSaw;
    // A copy, because the assignment below replaces the action. The new one records the step and
    // then calls the copy, so Next is still enabled and disabled by the text.
    auto previousAction = owner.action;
    owner.action = [&](unsigned m, WPARAM w, LPARAM l, int& r, ns_quillo_ui::icontrol* c) {
        if (m == ns_quillo_ui::kEventCommand && c == page->next_button) stepsOwnerSaw.push_back(page->step);
        previousAction(m, w, l, r, c);
    };
    page->next_button->enable(true);  // as a ticked receiver does
    // The state expected after the action. The five flags stand for the windows of the five
    // sub-pages; the text page stays visible on steps 2 to 4.
    struct Expect {
        const char* action;
        int step;
        bool picker, text, counter, time, option;
        const wchar_t* nextText;
        bool nextEnabled, previous, sendRequested;
    };
    // One continuous walk, so a row starts where the one above ended and rows cannot be reordered
    // alone. Next is disabled only in the first row, where the text is still empty; later visits
    // to step 2 find the typed text. The last row also shows that the next click clears
    // send_requested.
    const Expect table[] = {
        {"next", 2, false, true, true, false, false, L"下一步", false, true, false},
        {"type", 2, false, true, true, false, false, L"下一步", true, true, false},
        {"previous", 1, true, false, false, false, false, L"下一步", true, false, false},
        {"next", 2, false, true, true, false, false, L"下一步", true, true, false},
        {"next", 3, false, true, false, true, false, L"下一步", true, true, false},
        {"previous", 2, false, true, true, false, false, L"下一步", true, true, false},
        {"next", 3, false, true, false, true, false, L"下一步", true, true, false},
        {"next", 4, false, true, false, false, true, L"发送", true, true, false},
        {"previous", 3, false, true, false, true, false, L"下一步", true, true, false},
        {"next", 4, false, true, false, false, true, L"发送", true, true, false},
        {"next", 1, true, false, false, false, false, L"下一步", true, false, true},  // option 0: send, start over
        {"next", 2, false, true, true, false, false, L"下一步", true, true, false},
    };
    for (const Expect& e : table) {
        const std::string action = e.action;
        if (action == "next") Next();
        if (action == "previous") Previous();
        if (action == "type") Type(L"明天上午九点开会");
        SCOPED_TRACE(std::string(e.action) + " to " + std::to_string(e.step));
        EXPECT_EQ(page->step, e.step);
        EXPECT_EQ(Visible(page->select_page->window), e.picker);
        EXPECT_EQ(Visible(page->input_page->window), e.text);
        EXPECT_EQ(Visible(page->tip_page->window), e.counter);
        EXPECT_EQ(Visible(page->time_page->window), e.time);
        EXPECT_EQ(Visible(page->op_page->window), e.option);
        EXPECT_EQ(page->next_button->get_text(), e.nextText);
        EXPECT_EQ(!Disabled(page->next_button), e.nextEnabled);
        EXPECT_EQ(Visible(page->previous_button), e.previous);
        EXPECT_EQ(page->send_requested, e.sendRequested);
    }
    // The owner heard every Next after the page had moved on.
    EXPECT_EQ(stepsOwnerSaw, (std::vector<int>{2, 2, 3, 3, 4, 4, 1, 2}));
    // Options 1 and 2 request the send and stay on step 4.
    Next();
    Next();
    ASSERT_EQ(page->step, 4);
    // With this option selected the same click leaves the step at 4, where the option of the table
    // went back to 1.
    page->op_page->select_option(7);
    Next();
    EXPECT_EQ(page->step, 4);
    EXPECT_TRUE(page->send_requested);
}

TEST_F(SchedualWizard, EnterPressesNextOnlyWhileItIsEnabled) {
    Open();
    // The client's loop hands keys to the factory first; Enter in the search box is the wizard's Enter.
    auto enter = [&] {
        // The focus is in the search box while the key is posted to the frame, so the step can
        // change only if the wizard takes Enter for itself.
        page->select_page->search_box->get_edit()->set_focus();
        PostMessageW(page->frame->get_hwnd(), WM_KEYDOWN, VK_RETURN, 0);
        PumpTranslated();
        Settle();
    };
    enter();
    EXPECT_EQ(page->step, 1);
    page->next_button->enable(true);
    enter();
    EXPECT_EQ(page->step, 2);
}

TEST_F(SchedualWizard, TheTimeRuleKeepsStepThreeWithABalloonAtTheHourBox) {
    Open();
    ToStep3();
    // The box's rectangle is moved by the corner of its page, because the balloon's target is
    // compared in the coordinates in which the page itself is placed.
    const RECT hour = [&] {
        RECT r = Rect(page->time_page->hour_box.edit());
        RECT pageRect = Rect(page->time_page->window);
        OffsetRect(&r, pageRect.left, pageRect.top);
        return r;
    }();
    // second belongs to the clock, not to the chosen time. A null balloon marks a time that
    // passes.
    struct Case {
        int second;
        Fields chosen;
        int step;
        const wchar_t* balloon;
    };
    const wchar_t* range = L"您设置的定时短信不在规定的时间范围之内,请重新设定!";
    const wchar_t* earlier = L"您不能设置比当前更早的时间发送定时短信请重新设定。";
    // The clock stands at 10:02, so the window is 10:12 today to 10:02 a year later. 10:11 is too
    // soon and 10:03 next year too late, while both ends pass. Seconds count for "earlier": at
    // 10:02:30 the choice 10:02 is past. They do not count for the lower end: at 10:02:30 the
    // choice 10:12 passes, though it is only nine and a half minutes away.
    const Case cases[] = {
        {0, Fields{2026, 5, 10, 10, 11, 0}, 3, range},
        {0, Fields{2026, 5, 10, 10, 1, 0}, 3, earlier},
        {30, Fields{2026, 5, 10, 10, 2, 0}, 3, earlier},
        {0, Fields{2027, 5, 10, 10, 3, 0}, 3, range},
        {30, Fields{2026, 5, 10, 10, 12, 0}, 4, nullptr},
        {0, Fields{2027, 5, 10, 10, 2, 0}, 4, nullptr},
    };
    for (const Case& c : cases) {
        SetHostClockAt(2026, 5, 10, 10, 2, c.second);
        // Cleared so that a passing time cannot be judged by the balloon of the case before it.
        page->last_balloon = {};
        SetTime(c.chosen);
        Next();
        EXPECT_EQ(page->step, c.step) << c.chosen.hour << ":" << c.chosen.minute;
        if (c.balloon) {
            EXPECT_EQ(page->last_balloon.text, c.balloon);
            EXPECT_EQ(page->last_balloon.title, L"请注意");
            EXPECT_EQ(page->last_balloon.icon, 3);
            // A patch 20 wide and 15 high that begins 5 to the right of the box's left edge.
            EXPECT_EQ(page->last_balloon.target, (RECT{hour.left + 5, hour.top, hour.left + 25, hour.top + 15}));
            EXPECT_TRUE(page->last_balloon.tip);
        } else {
            EXPECT_EQ(page->last_balloon.tip, nullptr);
            // A passing time has moved on to step 4; going back lets the next case start on step 3
            // like the others.
            Previous();
        }
    }
    // The label shows the window the rule applies.
    SetHostClockAt(2026, 5, 10, 10, 2, 40);
    // The clock has moved since the label was last written, so it is refreshed by hand. The 40
    // seconds are dropped: 10:02:40 still gives 10:12.
    page->time_page->set_range_label();
    EXPECT_EQ(page->time_page->range_label->get_text(), L"2026-05-10 10:12 - 2027-05-10 10:02");
}

TEST_F(SchedualWizard, AnInvalidTimeOnStepFourRunsTheErrorDialogAndSendsNothing) {
    Open();
    ToStep3();
    Next();
    ASSERT_EQ(page->step, 4);
    // Listens at the frame's root for the two messages, so the log shows which of them gets past
    // the frame.
    auto& frameOwner = Hold("owner", {1035, 1036});
    page->frame->get_root()->set_msg_holder(&frameOwner);
    // The first pass ends on step 3 and has to lead back to step 4 for the second. The chosen time
    // is 10:35 in both, so a clock at 11:00 makes it invalid.
    for (bool other : {false, true}) {
        SetHostClockAt(2026, 5, 10, 11, 0, 0);  // the time has passed meanwhile
        int shown = 0;
        // Runs inside Next(), before the click returns. Button 5 ends the dialog in both passes; a
        // click on 4 before it changes the outcome from going back to step 3 to sending 1036.
        qquilloui::SetModalHook([&](const std::wstring& layout, ns_quillo_ui::iwindow* w) {
            ++shown;
            EXPECT_NE(layout.find(L"schedual_sms_time_err_dlg.xml"), std::wstring::npos);
            EXPECT_TRUE(page->in_modal());
            // Taken before any click, so the picture shows the dialog as it opens.
            if (!other) ExpectMatchesReference(Grab(w), "schedual_sms_time_err_dlg");
            if (other) Click(w->get_root()->find_child(4));
            Click(w->get_root()->find_child(5));
        });
        log.Take();
        Next();
        qquilloui::SetModalHook(nullptr);
        EXPECT_EQ(shown, 1);
        EXPECT_FALSE(page->in_modal());
        EXPECT_FALSE(page->send_requested);
        if (!other) {
            // Back on step 3 with the range of the new now.
            EXPECT_EQ(page->step, 3);
            // The new lower end is 11:00 plus ten minutes, the upper end 11:00 a year later.
            EXPECT_EQ(page->time_page->range_label->get_text(), L"2026-05-10 11:10 - 2027-05-10 11:00");
            EXPECT_TRUE(log.Take().empty());  // the frame handles 1035 itself
            // Turns the clock back so that 10:35 lies ahead again and Next can reach step 4.
            SetHostClockAt(2026, 5, 10, 10, 2, 0);
            SetTime(Fields{2026, 5, 10, 10, 35, 0});
            Next();
            ASSERT_EQ(page->step, 4);
        } else {
            EXPECT_EQ(page->step, 4);
            EXPECT_EQ(log.Take(), (std::vector<std::string>{"owner msg 1036 0"}));
        }
    }
    // Taken off while the frame still exists, since the root is reached through it.
    page->frame->get_root()->remove_msg_holder(&frameOwner);
}

TEST_F(SchedualWizard, AWizardClosedDuringItsErrorDialogIsNotUsedAfterwards) {
    Open();
    ToStep3();
    Next();
    SetHostClockAt(2026, 5, 10, 11, 0, 0);
    // Closes the wizard from inside its own click handler. The page object outlives its frame, so
    // the handler and the checks below can still read its fields, but it must not touch the window
    // again.
    qquilloui::SetModalHook([&](const std::wstring&, ns_quillo_ui::iwindow*) { page->close(); });
    // A plain Click and not Next(), so that the hook is gone before Settle runs.
    Click(page->next_button);
    qquilloui::SetModalHook(nullptr);
    Settle();
    EXPECT_EQ(page->frame, nullptr);
    EXPECT_FALSE(page->in_modal());
    EXPECT_FALSE(page->send_requested);
    page.reset();
    Settle();
    EXPECT_EQ(factory->get_window_count(), 0);
}

TEST_F(SchedualWizard, TheTimeDefaultsAreSetWhenStepThreeFirstShowsAndKept) {
    struct Case {
        int hour, minute;
        int defaultHour, defaultMinute, day;
    };
    // The three rows fit half an hour ahead, rounded up to five minutes: 10:02 gives 10:32 and so
    // 10:35, 10:05 gives 10:35 exactly, and 23:50 gives 0:20 on the 11th, so the date has to move
    // along.
    const Case cases[] = {{10, 2, 10, 35, 10}, {10, 5, 10, 35, 10}, {23, 50, 0, 20, 11}};
    for (const Case& c : cases) {
        // Defaults taken at opening would start from 8:00 and miss the expected values, which come
        // from the clock at the first view of step 3.
        SetHostClockAt(2026, 5, 10, 8, 0, 0);  // the wizard opens earlier
        Open();
        SetHostClockAt(2026, 5, 10, c.hour, c.minute, 0);
        ToStep3();
        auto* time = page->time_page.get();
        EXPECT_EQ(time->hour_box.edit()->get_text(), std::to_wstring(c.defaultHour));
        EXPECT_EQ(time->minute_box.edit()->get_text(), std::to_wstring(c.defaultMinute));
        Fields date;
        ASSERT_TRUE(GetPickerDate(time->date_picker, &date));
        EXPECT_EQ(date.day, c.day);
        // The default passes the rule.
        EXPECT_TRUE(page->check_send_time(false));
        // A value that differs from all three defaults, so setting them again on the second visit
        // would show.
        time->minute_box.edit()->set_text(L"50");
        Previous();
        Next();
        EXPECT_EQ(time->minute_box.edit()->get_text(), L"50");
        // The next pass needs a new wizard, because the defaults are set just once in the life of
        // one.
        page.reset();
        Settle();
    }
}

TEST_F(SchedualWizard, TheOptionsExcludeEachOtherAndTheBoxesStepInTheirRanges) {
    Open();
    auto* op = page->op_page.get();
    EXPECT_EQ(op->choice(), 0);
    ToStep3();
    Next();
    Click(op->after_close_radio);
    EXPECT_EQ(op->choice(), 2);
    Click(op->after_list_radio);
    EXPECT_EQ(op->choice(), 1);
    // The choice alone would not show a second radio left selected, so the states of the other two
    // are checked as well.
    EXPECT_FALSE(op->after_close_radio->get_state() & ns_quillo_ui::kStateSelected);
    EXPECT_FALSE(op->after_again_radio->get_state() & ns_quillo_ui::kStateSelected);
    Previous();
    auto& minute = page->time_page->minute_box;
    // One step of five below the top, so the first click reaches 55 and the second has to stop
    // there instead of wrapping round to 0.
    minute.edit()->set_text(L"50");
    const RECT r = qquilloui::ScreenRect(minute.buttons());
    // The upper edge of the button pair steps up and the lower edge steps down; the 2 keeps the
    // click just inside the rectangle.
    input.Click((r.left + r.right) / 2, r.top + 2);
    EXPECT_EQ(minute.edit()->get_text(), L"55");
    input.Click((r.left + r.right) / 2, r.top + 2);
    EXPECT_EQ(minute.edit()->get_text(), L"55");  // the top of the range
    input.Click((r.left + r.right) / 2, r.bottom - 2);
    EXPECT_EQ(minute.edit()->get_text(), L"50");
}

TEST_F(SchedualWizard, TheFourStepsShowTheirPages) {
    Open();
    auto* tree = page->select_page->contact_tree;
    AddGroup(tree, L"我的好友", {L"张三", L"李四"});
    AddGroup(tree, L"同事", {L"王五"});
    tree->get_tree()->set_check(tree->get_tree()->get_child(tree->get_tree()->get_root_item()), 1, 0);
    page->select_page->receiver_box.AddKeyedItem({1, L"张三", 0, 0, L""});
    page->select_page->counter_label->set_text(L"已选择[1]人，还能再邀请[31]人");
    // No owner is bound, so the test supplies what one would: Next here, and the receivers and the
    // time label on the later steps.
    page->next_button->enable(true);
    ExpectMatchesReference(GrabHwnd(page->frame->get_hwnd()), "schedual_sms_step1");
    Next();
    page->input_page->receivers_edit->set_text(L"张三");
    Type(L"周末聚会改到周日下午三点");
    ExpectMatchesReference(GrabHwnd(page->frame->get_hwnd()), "schedual_sms_step2");
    Next();
    ExpectMatchesReference(GrabHwnd(page->frame->get_hwnd()), "schedual_sms_step3");
    Next();
    // Matches the default for the fixed clock, 10:35, so that the picture does not depend on who
    // fills the label.
    page->op_page->time_label->set_text(L"2026-05-10 10:35:00");
    ExpectMatchesReference(GrabHwnd(page->frame->get_hwnd()), "schedual_sms_step4");
}

}  // namespace
}  // namespace quillo::test

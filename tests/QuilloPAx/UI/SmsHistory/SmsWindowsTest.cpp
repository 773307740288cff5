// The group SMS window and the scheduled SMS list: the group window's fresh state, its schedule box, counter and
// notice, its defaults; the list's single window, rows with their check boxes and summary; what both show.
#include <algorithm>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "QuilloPAx/UI/SchedualSms/group_sendmsg_page.h"
#include "QuilloPAx/UI/SchedualSms/schedual_sms_manager_page.h"
#include "QuilloPAx/UI/SchedualSms/schedual_sms_set_send_time_page.h"
#include "SmsPageTest.h"
#include "tests/support/HostClockAt.h"
#include "tests/support/ScopedEnv.h"

namespace quillo::test {
namespace {

// Pins the zone to Asia/Shanghai and the host clock to 10 May 2026, 10:02, so the send time and
// date the group window picks for itself are the same on each run. The tests build a page, let its
// messages settle, and then read controls, native children and the owner's log.
class SmsWindows : public SmsPages {
protected:
    void SetUp() override {
        SmsPages::SetUp();
        tz.emplace("TZ", "Asia/Shanghai");
        // The C library keeps the zone it read last, so a changed TZ counts only after tzset. It
        // runs before SetNow, which gives the time as local fields.
        tzset();
        SetNow(10, 2);
    }
    // Undoes SetUp in reverse. The second tzset must follow tz.reset(), or the library would go on
    // using the Shanghai rules in later tests.
    void TearDown() override {
        Util::SetHostClock(nullptr);
        tz.reset();
        tzset();
        SmsPages::TearDown();
    }
    static void SetNow(int hour, int minute) { SetHostClockAt(2026, 5, 10, hour, minute); }
    std::wstring GroupLayout() const { return LayoutPath(L"config\\group_sendmsg.xml"); }
    std::wstring ManagerLayout() const { return LayoutPath(L"config\\schedual_sms\\schedual_sms_manager.xml"); }
    // A null control counts as hidden, so an expectation of "not visible" would also pass for a
    // control that was not found. The tests therefore check the pointers with ASSERT_TRUE first.
    static bool Visible(ns_quillo_ui::icontrol* c) { return c && c->is_visible(); }

    std::optional<ScopedEnv> tz;
};

TEST_F(SmsWindows, AFreshGroupWindowHidesTheScheduleAndCannotSend) {
    group_sendmsg_page page;
    ASSERT_EQ(page.create(ThemePath(), GroupLayout()), 0);
    // Moves the window to the screen's origin. The zero width and height are ignored because of
    // SWP_NOSIZE, so the layout's own size stays.
    SetWindowPos(page.window->get_hwnd(), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    Settle();
    // An assertion, not an expectation: the lines below dereference these pointers, so the test
    // has to stop at a missing one.
    for (auto* c : {page.control_6, page.counter_label, page.label_14, page.search_edit_control, page.label_12,
                    page.label_10, page.text_edit, page.contact_tree, page.send_button, page.schedule_check,
                    page.control_16, page.control_4, page.notice_panel, page.notice_close, page.label_25,
                    page.label_26, page.date_host, page.control_29})
        ASSERT_TRUE(c);
    ASSERT_TRUE(page.hour_box.edit() && page.minute_box.edit() && page.date_picker);
    EXPECT_TRUE(Disabled(page.send_button));
    EXPECT_FALSE(Visible(page.notice_panel));
    EXPECT_TRUE(page.notice_enabled);
    EXPECT_FALSE(IsWindowVisible(page.date_picker));
    // Collects the six parts that the schedule box shows and hides together. The date picker is a
    // native window, so its state comes from IsWindowVisible, not from a control. Comparing the
    // whole vector also catches a part that stays behind when the others change.
    const auto scheduleShown = [&] {
        return std::vector<bool>{Visible(page.hour_box.edit()), Visible(page.minute_box.edit()),
                                 Visible(page.label_10), Visible(page.label_12), Visible(page.label_14),
                                 IsWindowVisible(page.date_picker) != FALSE};
    };
    EXPECT_EQ(scheduleShown(), std::vector<bool>(6, false));
    // The defaults at 10:02, today.
    EXPECT_EQ(page.hour_box.edit()->get_text(), L"10");
    // The minute rounds up to the next multiple of five and half an hour is added: 10:02 becomes
    // 10:05, then 10:35. The hour stays 10 and the date stays the 10th.
    EXPECT_EQ(page.minute_box.edit()->get_text(), L"35");
    SchedualSmsTime::Fields date;
    ASSERT_TRUE(GetPickerDate(page.date_picker, &date));
    EXPECT_EQ(date.day, 10);
    EXPECT_EQ(page.receiver_box.GetKind(), kEditReceiver);
    EXPECT_EQ(page.log_box.GetKind(), kEditOutput);
    EXPECT_EQ(ChildRect(page.receiver_box.m_hWnd), group_sendmsg_page::kReceiverRect);
    EXPECT_EQ(ChildRect(page.log_box.m_hWnd), (RECT{260, 39, 619, 387}));

    // The picture is taken between the two clicks, while the schedule is shown. The second click
    // proves that the box hides all six parts again.
    Click(page.schedule_check);
    EXPECT_EQ(scheduleShown(), std::vector<bool>(6, true));
    ExpectMatchesReference(Grab(page.window), "group_sendmsg_schedule");
    Click(page.schedule_check);
    EXPECT_EQ(scheduleShown(), std::vector<bool>(6, false));
}

TEST_F(SmsWindows, TheGroupWindowCountsItsTextAndClosesItsNoticeForGood) {
    group_sendmsg_page page;
    ASSERT_EQ(page.create(ThemePath(), GroupLayout()), 0);
    SetWindowPos(page.window->get_hwnd(), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    Settle();
    auto& owner = Rec("owner");
    page.bind_sm_event(&owner);
    page.text_edit->set_text(L"好");
    EXPECT_FALSE(Disabled(page.send_button));
    // The counter shows what is left of 180 and counts characters, not bytes: the single 好 leaves
    // 179. Emptying the text brings back 180 and disables the send button again.
    EXPECT_EQ(page.counter_label->get_text(), L"179");
    page.text_edit->set_text(L"");
    EXPECT_TRUE(Disabled(page.send_button));
    EXPECT_EQ(page.counter_label->get_text(), L"180");
    // The owner shows the notice and moves the receivers under it; its close puts them back for good.
    page.notice_panel->show(true);
    RECT below = group_sendmsg_page::kReceiverBelowNoticeRect;
    page.receiver_box.SetWindowPos(nullptr, &below, SWP_NOZORDER);
    Settle();
    // Drops what was logged so far, so that the lines taken after the click come from closing the
    // notice. The expected line is searched for rather than compared with the whole log, as other
    // events may stand beside it.
    log.Take();
    Click(page.notice_close);
    EXPECT_FALSE(Visible(page.notice_panel));
    EXPECT_FALSE(page.notice_enabled);
    EXPECT_EQ(ChildRect(page.receiver_box.m_hWnd), group_sendmsg_page::kReceiverRect);
    const auto heard = log.Take();
    EXPECT_NE(std::find(heard.begin(), heard.end(), "owner 273 22 0 22"), heard.end());
    auto* tree = page.contact_tree;
    AddGroup(tree, L"我的好友", {L"张三", L"李四", L"王五"});
    // The root's first child is 张三, because AddGroup inserts contacts in the order given. Ticking
    // it and adding the same name to the receivers makes both sides agree in the reference
    // picture.
    tree->get_tree()->set_check(tree->get_tree()->get_child(tree->get_tree()->get_root_item()), 1, 0);
    page.receiver_box.AddKeyedItem({1, L"张三", 0, 0, L""});
    // The click puts the focus into the text edit, so the committed text goes there.
    Click(page.text_edit);
    input.Commit(L"今晚七点在老地方见");
    ExpectMatchesReference(Grab(page.window), "group_sendmsg");
}

TEST_F(SmsWindows, TheListWindowIsBuiltOnceAndItsRowsCarryCheckBoxes) {
    schedual_sms_manager_page page;
    ASSERT_TRUE(page.show(ManagerLayout()));
    ns_quillo_ui::iwindow* first = page.window;
    ASSERT_TRUE(first && page.is_open);
    // The count is taken after the first show. A second show that built another window would raise
    // it, even if page.window still held the old pointer.
    const int windows = factory->get_window_count();
    ASSERT_TRUE(page.show(ManagerLayout()));
    EXPECT_EQ(page.window, first);
    EXPECT_EQ(factory->get_window_count(), windows);

    auto& owner = Rec("owner");
    page.bind_manager_event(&owner);
    auto* rows = page.list->get_list();
    ASSERT_EQ(rows->get_column_count(), 4);
    EXPECT_EQ(rows->get_column_width(3), 316);
    // add_row answers the new row's index, counting from 0. It takes three texts for four columns:
    // column 0 carries the check box, so the receivers land in column 1, where the lines below
    // read them.
    EXPECT_EQ(page.add_row(L"张三", L"2026-05-10 10:35", L"周末聚会改到周日"), 0);
    EXPECT_EQ(page.add_row(L"李四;王五", L"2026-05-11 08:00", L"明天上午九点开会"), 1);
    EXPECT_EQ(page.add_row(L"赵六", L"2026-06-01 12:00", L"生日快乐"), 2);
    EXPECT_EQ(rows->get_cell_check(1, 0), 0);
    EXPECT_EQ(rows->get_cell_text(1, 1), L"李四;王五");
    page.set_total(L"3");
    page.set_page_text(L"1/1");
    Settle();
    // A click on a row's check box ticks it and reaches the owner.
    RECT cell = qquilloui::ScreenRect(page.list);
    log.Take();
    // The point lies 10 pixels in and 17 + 21 + 10 = 48 pixels down from the list's top left
    // corner, which falls on the check box of row 1. The log is emptied just before, so the
    // owner's line belongs to this click.
    input.Click(cell.left + 10, cell.top + 17 + 21 + 10);
    EXPECT_EQ(rows->get_cell_check(1, 0), 1);
    const auto lines = log.Take();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "owner 3577 1 0 209"), lines.end());
    ExpectMatchesReference(Grab(page.window), "schedual_sms_manager");

    // A longer total moves what follows it by its width.
    auto summaryInk = [&] {
        const QImage image = Grab(page.window);
        const RECT s = Rect(page.summary);
        return PixelProbe(image.copy(s.left, s.top, s.right - s.left, s.bottom - s.top)).InkBox(qRgb(255, 255, 255));
    };
    const QRect shortInk = summaryInk();
    page.set_total(L"300");
    const QRect longInk = summaryInk();
    EXPECT_GT(longInk.width(), shortInk.width());

    // The close is posted, so nothing has happened until Settle runs the loop. Afterwards is_open
    // is false and the window pointer is null, and the same page object can be shown again.
    PostMessageW(page.window->get_hwnd(), WM_CLOSE, 0, 0);
    Settle();
    EXPECT_FALSE(page.is_open);
    EXPECT_EQ(page.window, nullptr);
    ASSERT_TRUE(page.show(ManagerLayout()));
    EXPECT_TRUE(page.is_open);
}

}  // namespace
}  // namespace quillo::test

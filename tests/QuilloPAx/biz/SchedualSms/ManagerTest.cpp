// The scheduled-SMS manager: the row rule, paging with its links, marks, select-all, deletion with its boxes, the
// failures it shows, and how the wizard's list button, the time dialog's other choice and its own new-SMS control
// reach it and the wizard without opening either twice.
#include "QuilloPAx/UI/SchedualSms/schedual_sms_time_err_dlg_page.h"
#include "tests/QuilloPAx/biz/SchedualSms/SmsLogicFixture.h"

namespace quillo::test {
namespace {

using namespace sms_contacts;

// Fixture for the manager window. Tests open it with Open and mostly hand it rows through SetRows
// instead of a core answer, then drive paging, marks and deletion and compare the rows with what
// the list control shows. The window works on one page at a time, so row numbers given to Mark
// start at the top of the page shown.
class SmsManager : public SmsLogic {
protected:
    schedual_sms_manager* Open() {
        // Instance creates the manager when there is none, while Find reports only an existing
        // one; the tests for closed windows depend on that difference.
        schedual_sms_manager* manager = schedual_sms_manager::Instance();
        manager->OpenWindow();
        Settle();
        return manager;
    }
    // n rows whose send times are minutes 0 to n - 1 of one day, given in reverse.
    static std::vector<ScheduleSmsListItem> Items(int n) {
        std::vector<ScheduleSmsListItem> items;
        for (int i = n - 1; i >= 0; --i) {
            ScheduleSmsListItem item;
            item.id = L"id" + std::to_wstring(i);
            FormatWString(item.sendTime, L"2026-06-01 %02d:%02d", i / 60, i % 60);
            item.receivers = L"李四";
            item.text = L"第" + std::to_wstring(i) + L"条";
            items.push_back(item);
        }
        return items;
    }
    static bool Disabled(ns_quillo_ui::icontrol* c) { return (c->get_state() & ns_quillo_ui::kStateDisabled) != 0; }
    // first, previous, next, last enabled.
    static std::vector<bool> Links(schedual_sms_manager* m) {
        auto* p = m->Page();
        return {!Disabled(p->control_211), !Disabled(p->control_212), !Disabled(p->control_213),
                !Disabled(p->control_214)};
    }
    static void Mark(schedual_sms_manager* m, int row) {
        m->Page()->list->get_event_source()->fire(ns_quillo_ui::kEventListOther, row, 0);
    }
    // Counts over the rows of every page, so a mark left on a page out of view would show up here.
    static int Marked(schedual_sms_manager* m) {
        int n = 0;
        for (const auto& row : m->Rows()) n += row.mark ? 1 : 0;
        return n;
    }
};

TEST_F(SmsManager, TheRowRuleNamesReceiversByContactThenNumberAndAddsTheUserLast) {
    // A receiver the contact list does not know is named by its number; one with no name at all is left out.
    FakeZqCore::ContactRecord unknown = SmsContact(400, L"", {}, 0);
    unknown.mobileNo = L"13911112222";
    core.contacts.push_back(unknown);
    // One receiver for each outcome: Li and Zhang have names, 400 has just a number, and 999 has
    // no record and drops out.
    const int32_t receivers[] = {kLi, 400, 999, kZhang};
    // Zeroed, so the second entry has a count of 0 and no receiver array; its row must come from
    // toSelf alone.
    _ZqScheduleSmsItem entries[2]{};
    entries[0].id = L"a";
    entries[0].count = 4;
    entries[0].receivers = receivers;
    entries[0].text = L"明天开会";
    // The day is the fourth field; the third stays 0 and does not reach the text, so this reads as
    // 2026-06-01 09:05.
    entries[0].sendTime = _ZqDateTime{2026, 6, 0, 1, 9, 5, 0, 0};
    entries[0].toSelf = 1;
    entries[1].id = L"b";
    entries[1].text = L"只给自己";
    entries[1].type = 1;
    entries[1].sendTime = _ZqDateTime{2027, 12, 0, 31, 23, 55, 0, 0};
    entries[1].toSelf = 1;
    const auto rows = BuildScheduleSmsRows(entries, 2);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].receivers, L"李四; 13911112222; 张三; 我");
    EXPECT_EQ(rows[0].sendTime, L"2026-06-01 09:05");
    EXPECT_EQ(rows[0].type, L"普通短信");
    EXPECT_EQ(rows[1].receivers, L"我");
    EXPECT_EQ(rows[1].sendTime, L"2027-12-31 23:55");
    // Type 0 has a name, while type 1 gives an empty text.
    EXPECT_EQ(rows[1].type, L"");
    // Looking up the names takes contact records from the core, and each of them must have been
    // given back.
    EXPECT_EQ(core.liveRecords, 0);
}

TEST_F(SmsManager, PagesOfTwentyRowsWithTheirLinksAndTexts) {
    schedual_sms_manager* manager = Open();
    struct Case {
        int rows;
        const wchar_t* total;
        const wchar_t* pageText;
        std::vector<bool> links;
    };
    // The edges of paging: no rows give 0/0 and not 1/1, 20 rows fill exactly one page, and the
    // 21st opens a second, which enables next and last.
    const Case cases[] = {
        {0, L"0", L"0/0", {false, false, false, false}},
        {20, L"20", L"1/1", {false, false, false, false}},
        {21, L"21", L"1/2", {false, false, true, true}},
    };
    for (const Case& c : cases) {
        manager->SetRows(Items(c.rows));
        EXPECT_EQ(manager->Page()->total_text, c.total) << c.rows;
        EXPECT_EQ(manager->Page()->page_text, c.pageText) << c.rows;
        EXPECT_EQ(Links(manager), c.links) << c.rows;
        EXPECT_EQ(manager->Page()->list->get_list()->get_row_count(), std::min(c.rows, 20));
    }
    // Ascending send time, whatever order the core gave.
    EXPECT_EQ(manager->Page()->list->get_list()->get_cell_text(0, 2), L"2026-06-01 00:00");
    EXPECT_EQ(manager->Page()->list->get_list()->get_cell_text(19, 2), L"2026-06-01 00:19");
    Click(manager->Page()->control_213);
    Settle();
    // The page index starts at 0 while the text starts at 1, so index 1 reads 2/2.
    EXPECT_EQ(manager->CurrentPage(), 1);
    EXPECT_EQ(manager->Page()->page_text, L"2/2");
    EXPECT_EQ(Links(manager), (std::vector<bool>{true, true, false, false}));
    // 21 rows less the 20 of the first page leave one.
    EXPECT_EQ(manager->Page()->list->get_list()->get_row_count(), 1);
    manager->Page()->control_211->get_event_source()->fire(ns_quillo_ui::kEventLinkClick, 0, 0);
    EXPECT_EQ(manager->Page()->page_text, L"1/2");
}

TEST_F(SmsManager, MarksBelongToThePageShownAndSelectAllCarriesItsFlagOver) {
    schedual_sms_manager* manager = Open();
    manager->SetRows(Items(25));
    Mark(manager, 0);
    Mark(manager, 3);
    EXPECT_EQ(Marked(manager), 2);
    manager->NextPage();
    // Turning the page drops the marks, so a deletion cannot reach rows the user no longer sees.
    EXPECT_EQ(Marked(manager), 0);
    manager->ToggleSelectAll();
    // 25 rows leave 5 on the second page, and select-all marks those alone.
    EXPECT_EQ(Marked(manager), 5);
    EXPECT_EQ(manager->Page()->list->get_list()->get_cell_check(4, 0), 1);
    manager->PreviousPage();
    // The flag carries over: the next select-all clears.
    manager->ToggleSelectAll();
    // The page was turned, but the select-all flag stayed set. Had paging reset it, this call
    // would have marked 20 rows.
    EXPECT_EQ(Marked(manager), 0);
    EXPECT_EQ(manager->Page()->list->get_list()->get_cell_check(0, 0), 0);
}

TEST_F(SmsManager, DeletionAsksFirstAndTheLastRowsOfTheLastPageLeaveTheViewOnTheNewLastPage) {
    schedual_sms_manager* manager = Open();
    manager->SetRows(Items(21));
    manager->DeleteChecked();
    EXPECT_EQ(boxTexts, std::vector<std::wstring>{L"请选择要删除的定时短信"});
    // The last page holds one row, minute 20, so row 0 there is id20.
    manager->LastPage();
    Mark(manager, 0);
    AnswerBoxes(3);  // Cancel
    manager->DeleteChecked();
    EXPECT_TRUE(Lines(L"ZqDeleteScheduleSms").empty());
    // 2 is the answer that lets the deletion go ahead. The row is not marked again, so the
    // cancelled attempt must have kept its mark.
    AnswerBoxes(2);
    manager->DeleteChecked();
    EXPECT_EQ(Lines(L"ZqDeleteScheduleSms"), std::vector<std::wstring>{L"ZqDeleteScheduleSms(1, [\"id20\"])"});
    // A failed deletion keeps the rows and says so.
    boxTexts.clear();
    ASSERT_TRUE(schedule.CompleteDelete(32072408));
    EXPECT_EQ(boxTexts, std::vector<std::wstring>{L"删除定时短信失败(32072408)"});
    EXPECT_EQ(manager->Rows().size(), 21u);
    // The mark survives the failed deletion too, so a second try needs no new choice.
    manager->DeleteChecked();
    ASSERT_TRUE(schedule.CompleteDelete());
    EXPECT_EQ(manager->Rows().size(), 20u);
    // The second page went with its only row, so the view moves back to the page that is now last.
    EXPECT_EQ(manager->CurrentPage(), 0);
    EXPECT_EQ(manager->Page()->page_text, L"1/1");
    EXPECT_EQ(Links(manager), (std::vector<bool>{false, false, false, false}));
}

TEST_F(SmsManager, AFailedListIsShownAndTheRowsStay) {
    schedual_sms_manager* manager = Open();
    manager->SetRows(Items(3));
    // This control asks the core for the list again.
    Click(manager->Page()->control_207);
    Settle();
    ASSERT_TRUE(schedule.CompleteGet(32072408));
    EXPECT_EQ(boxTexts, std::vector<std::wstring>{L"获取定时短信列表失败(32072408)"});
    EXPECT_EQ(manager->Rows().size(), 3u);
    // Now the call itself fails, so no answer follows, and the box must show the call's own
    // result.
    core.SetResult("ZqGetScheduleSms", -2);
    Click(manager->Page()->control_207);
    Settle();
    EXPECT_EQ(boxTexts.back(), L"获取定时短信列表失败(-2)");
}

TEST_F(SmsManager, TheListButtonTheTimeDialogAndTheNewControlNeverOpenAWindowTwice) {
    schedual_sms_controller::OpenOrRaise();
    Settle();
    schedual_sms_main_page* wizard = schedual_sms_controller::Find()->MainPage();
    Click(wizard->list_button);
    Settle();
    ASSERT_TRUE(schedule.CompleteGet());
    ASSERT_TRUE(schedual_sms_manager::Find());
    // The count with both the wizard and the manager open; the later steps must leave it
    // unchanged.
    const int windows = factory->get_window_count();
    // The time dialog's other choice asks again; the open manager is raised, not doubled.
    PostMessageW(wizard->frame->get_hwnd(), schedual_sms_time_err_dlg_page::kOtherChoiceMessage, 0, 0);
    Settle();
    ASSERT_TRUE(schedule.CompleteGet());
    EXPECT_EQ(factory->get_window_count(), windows);
    // The new-SMS control raises the open wizard.
    Click(schedual_sms_manager::Find()->Page()->new_button);
    Settle();
    EXPECT_EQ(factory->get_window_count(), windows);
    // The same page object, so the wizard was raised and not built anew.
    EXPECT_EQ(schedual_sms_controller::Find()->MainPage(), wizard);
}

TEST_F(SmsManager, AResultForAClosedManagerShowsNothingAndCreatesNoManager) {
    schedual_sms_manager* manager = Open();
    // Taken while the window is open, since the manager is gone after the next two steps.
    const intptr_t context = manager->ContextId();
    factory->destroy_window(manager->Page()->window, 1);
    Settle();
    EXPECT_EQ(schedual_sms_manager::Find(), nullptr);
    // 5 is a failure, which an open manager would report in a box. With the manager closed,
    // neither this nor the deletion's success may show a box or create a manager.
    schedual_sms_manager::OnManagerScheduleListResult(Args(context, 5), {nullptr, 0});
    schedual_sms_manager::OnDeleteScheduleSmsResult(Args(context, 0));
    EXPECT_TRUE(boxTexts.empty());
    EXPECT_EQ(schedual_sms_manager::Find(), nullptr);
}

}  // namespace
}  // namespace quillo::test

// The scheduled-SMS wizard on a fixed clock in Shanghai: opened for a selection, sent with each option, every
// refusal shown over it with the choice and text kept, the pending list handed to the manager, and the wizard's
// lifetime (late results, logout).
#include <ctime>
#include <optional>

#include "QuilloPAx/biz/SchedualSms/SmsModule.h"
#include "tests/QuilloPAx/biz/SchedualSms/SmsLogicFixture.h"

namespace quillo::test {
namespace {

using namespace sms_contacts;

// Drives the wizard through its four steps and checks what is sent, shown and kept. Calls to the
// service are read back as text lines from the fake core, and their answers come when a test
// completes them through the schedule fake or calls the static result handlers itself, so the
// state between request and answer can be checked too. Answers carry the context id of the wizard
// they belong to. Because an answer may close the wizard, Page() looks it up afresh on each call
// and gives null when there is none.
class SmsWizard : public SmsLogic {
protected:
    // The clock is fixed before a test opens a wizard. It reads 10 May 10:02, so the send time
    // used below, 11 May 10:30, lies 24 hours and 28 minutes ahead.
    void SetUp() override {
        SmsLogic::SetUp();
        FixClock(0);
    }
    schedual_sms_main_page* Page() {
        auto* controller = schedual_sms_controller::Find();
        return controller ? controller->MainPage() : nullptr;
    }
    // Needs an open wizard, since the result of Page() is used without a null check.
    ns_quillo_ui::itree* Tree() { return TreeOf(Page()->select_page->contact_tree); }
    void Next() {
        Click(Page()->next_button);
        Settle();
    }
    // From step 1 to a send with the option (0, 1 or 2): text, 11 May 10:30, the option.
    void WriteAndSend(int option) {
        // The step is asserted before each page is filled in, so a refused Next stops the helper
        // there instead of typing into the wrong page.
        ASSERT_EQ(Page()->step, 1);
        Next();
        ASSERT_EQ(Page()->step, 2);
        // Commit names no control, so the text edit is clicked before the text is entered.
        Click(Page()->input_page->text_edit);
        input.Commit(L"周末聚会改到周日");
        Settle();
        Next();
        ASSERT_EQ(Page()->step, 3);
        // The picker supplies only the day; the hour and minute come from their own boxes, so the
        // zeros here do not set the time.
        SetPickerDate(Page()->time_page->date_picker, SchedualSmsTime::Fields{2026, 5, 11, 0, 0, 0});
        Page()->time_page->hour_box.edit()->set_text(L"10");
        Page()->time_page->minute_box.edit()->set_text(L"30");
        Next();
        ASSERT_EQ(Page()->step, 4);
        // The options are numbered from 6 on the page, so 0, 1 and 2 select 6, 7 and 8.
        Page()->op_page->select_option(6 + option);
        // This last step sends the request and leaves it unanswered; the test decides the result
        // afterwards.
        Next();
    }
    static std::vector<int32_t> Ids() {
        std::vector<int32_t> ids;
        for (const auto& r : schedual_sms_controller::Find()->Picker().Receivers()) ids.push_back(r.id);
        return ids;
    }

};

TEST_F(SmsWizard, OptionOneStoresTheSmsShowsItInTheManagerAndClosesTheWizard) {
    // The stranger and the offline contact are passed in on purpose, to be filtered out of the
    // selection.
    SmsHistoryModule().ShowScheduleSms({kLi, kWang, kStranger, kOffline});
    Settle();
    ASSERT_TRUE(Page());
    // Only the contacts that can receive SMS are chosen.
    EXPECT_EQ(Ids(), (std::vector<int32_t>{kLi, kWang}));
    Tick(Tree(), Node(Tree(), L"我自己"));
    WriteAndSend(1);
    EXPECT_EQ(Lines(L"ZqSetScheduleSms"),
              std::vector<std::wstring>{
                  L"ZqSetScheduleSms(1, [202, 203], \"周末聚会改到周日\", 0, 2026-05-11 10:30:00 w0, 1)"});
    // Success makes the wizard ask for the pending list. The fake holds that second request too,
    // so it has to be completed before the manager can show the new row.
    ASSERT_TRUE(schedule.CompleteSet(0));
    EXPECT_EQ(Lines(L"ZqGetScheduleSms").size(), 1u);
    ASSERT_TRUE(schedule.CompleteGet());
    Settle();
    EXPECT_EQ(schedual_sms_controller::Find(), nullptr);
    schedual_sms_manager* manager = schedual_sms_manager::Find();
    ASSERT_TRUE(manager && manager->IsWindowOpen());
    ASSERT_EQ(manager->Rows().size(), 1u);
    // The user was ticked in the tree and comes last in the receivers text, although his id is not
    // in the list of ids sent.
    EXPECT_EQ(manager->Rows()[0].item.receivers, L"李四; 王五; 我");
    EXPECT_EQ(manager->Rows()[0].item.sendTime, L"2026-05-11 10:30");
    EXPECT_EQ(manager->Page()->total_text, L"1");
    EXPECT_EQ(manager->Page()->page_text, L"1/1");

    // Marked and deleted (OK): the store and the list are empty.
    manager->Page()->list->get_event_source()->fire(ns_quillo_ui::kEventListOther, 0, 0);
    Click(manager->Page()->control_208);
    Settle();
    EXPECT_EQ(boxTexts, std::vector<std::wstring>{L"是否确认删除定时短信"});
    ASSERT_TRUE(schedule.CompleteDelete());
    EXPECT_TRUE(schedule.store.empty());
    EXPECT_TRUE(manager->Rows().empty());
    EXPECT_EQ(manager->Page()->total_text, L"0");
    // An empty list reads 0/0, not 1/1.
    EXPECT_EQ(manager->Page()->page_text, L"0/0");
}

TEST_F(SmsWizard, OptionZeroStartsAnotherAtOnceAndClearsTheChoiceOnlyWhenTheServiceTookIt) {
    SmsHistoryModule().ShowScheduleSms({kLi});
    Settle();
    WriteAndSend(0);
    // The wizard is back at step 1 before any answer has come, with the receivers still chosen,
    // because the request may yet be refused.
    EXPECT_EQ(Page()->step, 1);
    EXPECT_EQ(Ids(), std::vector<int32_t>{kLi});
    // The daily limit: shown, and nothing is lost.
    ASSERT_TRUE(schedule.CompleteSet(SmsTexts::kScheduleRefused, 2));
    EXPECT_EQ(boxTexts, std::vector<std::wstring>{L"定时短信数量超过日限制"});
    EXPECT_EQ(Ids(), std::vector<int32_t>{kLi});
    EXPECT_EQ(Page()->input_page->text_edit->get_text(), L"周末聚会改到周日");

    // Four steps lead from page 1 to the send again. Nothing is typed or picked in between, so
    // this also shows that the refused entry can be sent as it stands.
    Next();
    Next();
    Next();
    Next();
    // The lines are not cleared in this test, so the count of 2 includes the refused send.
    ASSERT_EQ(Lines(L"ZqSetScheduleSms").size(), 2u);
    ASSERT_TRUE(schedule.CompleteSet(0));
    EXPECT_TRUE(Ids().empty());
    EXPECT_EQ(Page()->select_page->counter_label->get_text(), L"已选择[0]人，还能再邀请[32]人");
    EXPECT_EQ(Page()->input_page->text_edit->get_text(), L"");
    // The tick in the tree must go together with the receiver, or the tree would show a choice the
    // picker no longer holds.
    EXPECT_EQ(Tree()->get_check(Item(Tree(), L"同事", L"李四")), 0);
}

TEST_F(SmsWizard, OptionTwoClosesOnTheResultAndRefreshesAnOpenManagerWithoutRaisingIt) {
    schedual_sms_manager::Instance()->OpenWindow();
    SmsHistoryModule().ShowScheduleSms({kLi});
    Settle();
    WriteAndSend(2);
    ASSERT_TRUE(schedule.CompleteSet(0));
    // The lines cover the whole test, so one list query has been made by now, the opening of the
    // manager included.
    EXPECT_EQ(Lines(L"ZqGetScheduleSms").size(), 1u);
    ASSERT_TRUE(schedule.CompleteGet());
    Settle();
    EXPECT_EQ(schedual_sms_controller::Find(), nullptr);
    EXPECT_EQ(schedual_sms_manager::Find()->Rows().size(), 1u);
}

TEST_F(SmsWizard, EveryRefusalAndFailureIsShownOverTheWizard) {
    schedual_sms_controller::OpenOrRaise();
    Settle();
    const intptr_t context = schedual_sms_controller::Find()->ContextId();
    struct Case {
        int32_t result, kind;
        const wchar_t* text;
    };
    // The kind matters for kScheduleRefused, where 1 to 6 each have a text. Kind 9 has none and
    // falls back to the unknown error with the result code, as does a result code that is not
    // known.
    const Case cases[] = {
        {SmsTexts::kScheduleWords, 0, L"消息内容包含敏感词"},
        {SmsTexts::kScheduleNoService, 0, L"未开通直接短信服务"},
        {SmsTexts::kScheduleRefused, 1, L"指定时间上已经有定时短信"},
        {SmsTexts::kScheduleRefused, 2, L"定时短信数量超过日限制"},
        {SmsTexts::kScheduleRefused, 3, L"定时短信数量超过月限制"},
        {SmsTexts::kScheduleRefused, 4, L"您未发送的短信数量已经达到数量上限。"},
        {SmsTexts::kScheduleRefused, 5, L"超过接收人数的限制"},
        {SmsTexts::kScheduleRefused, 6, SmsTexts::kRangeText},
        {SmsTexts::kScheduleRefused, 9, L"发生未知错误(32062486)"},
        {32062502, 0, L"发生未知错误(32062502)"},
    };
    for (const Case& c : cases) {
        boxTexts.clear();
        schedual_sms_controller::OnSetScheduleSmsResult(Args(context, c.result), _ZqSetScheduleSmsOut{nullptr, c.kind});
        EXPECT_EQ(boxTexts, std::vector<std::wstring>{c.text}) << c.result << "/" << c.kind;
        ASSERT_TRUE(schedual_sms_controller::Find());
    }
    // Refused at once (a time outside the window): the range text; a failed list query: its text and code.
    boxTexts.clear();
    // Here the call itself returns the error, so there is no later answer and the box must come
    // from the send.
    core.SetResult("ZqSetScheduleSms", SmsTexts::kTimeRange);
    schedual_sms_controller::Find()->SendScheduleSms();
    core.SetResult("ZqGetScheduleSms", -2);
    Click(Page()->list_button);
    Settle();
    EXPECT_EQ(boxTexts, (std::vector<std::wstring>{SmsTexts::kRangeText, L"获取定时短信列表失败(-2)"}));
}

TEST_F(SmsWizard, ResultsAfterTheWizardClosedShowNothingAndCreateNothing) {
    schedual_sms_controller::OpenOrRaise();
    Settle();
    // Taken while the wizard exists, since the controller that holds it is gone after the close.
    const intptr_t context = schedual_sms_controller::Find()->ContextId();
    Page()->close();
    Settle();
    EXPECT_EQ(schedual_sms_controller::Find(), nullptr);
    // Both handlers are static and can be called with no wizard open; a context that matches none
    // must be dropped without a box or a new instance.
    schedual_sms_controller::OnSetScheduleSmsResult(Args(context, SmsTexts::kScheduleWords), {nullptr, 0});
    schedual_sms_controller::OnWizardScheduleListResult(Args(context, 0), {nullptr, 0});
    EXPECT_TRUE(boxTexts.empty());
    EXPECT_EQ(schedual_sms_controller::Find(), nullptr);
    EXPECT_EQ(schedual_sms_manager::Find(), nullptr);

    // A new wizard starts empty and does not take the old one's results.
    schedual_sms_controller::OpenOrRaise();
    Settle();
    EXPECT_NE(schedual_sms_controller::Find()->ContextId(), context);
    EXPECT_TRUE(schedual_sms_controller::Find()->Picker().Receivers().empty());
    // A list answer can open the manager, as option one shows, so a missing manager proves that
    // the new wizard ignored the old context.
    schedual_sms_controller::OnWizardScheduleListResult(Args(context, 0), {nullptr, 0});
    EXPECT_EQ(schedual_sms_manager::Find(), nullptr);
}

TEST_F(SmsWizard, LogoutClosesTheWizardThePageAndTheManager) {
    schedual_sms_controller::OpenOrRaise();
    schedual_sms_page::OpenOrRaise({}, false);
    schedual_sms_manager::Instance()->OpenWindow();
    Settle();
    // One logout message has to reach three separate instances; the window count at the end checks
    // that their windows went with them.
    MsgMgr::Notify(LOGOUT_MSG, boost::any(), false);
    Settle();
    EXPECT_EQ(schedual_sms_controller::Find(), nullptr);
    EXPECT_EQ(schedual_sms_page::Find(), nullptr);
    EXPECT_EQ(schedual_sms_manager::Find(), nullptr);
    EXPECT_EQ(factory->get_window_count(), 0);
}

}  // namespace
}  // namespace quillo::test

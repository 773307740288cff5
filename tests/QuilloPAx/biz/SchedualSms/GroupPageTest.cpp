// The group-SMS page on a fixed clock in Shanghai: one request for all receivers, the output box's lines and
// colours for every result, scheduled sends ahead, in the past and inside the ten minutes, the send keys, the
// manager from its links, and late results.
#include <algorithm>
#include <ctime>
#include <optional>

#include <qwin32.h>

#include "QuilloPAx/UI/ChatSettings.h"
#include "QuilloPAx/UI/SchedualSms/schedual_sms_set_send_time_page.h"
#include "QuilloPAx/biz/SchedualSms/SmsModule.h"
#include "tests/QuilloPAx/biz/SchedualSms/SmsLogicFixture.h"

namespace quillo::test {
namespace {

using namespace sms_contacts;

// Green marks a send that succeeded. Dark red marks two refusals of a scheduled send, the full
// quota of unsent messages and a time out of range. Black is the user's own text and the remaining
// failures of a scheduled send.
constexpr COLORREF kGreen = RGB(95, 161, 1);
constexpr COLORREF kDarkRed = RGB(122, 30, 41);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// Fixture for the group page, which exists at most once and is reached through Find. A test opens
// it with OpenWith, fills it with Type and Schedule, sends, then plays the core's answer and reads
// the outcome back from the output box with Output and ColourOf. Answers reach the page through
// static handlers that take its context id, which lets a test call them without sending first.
class GroupSmsPage : public SmsLogic {
protected:
    void SetUp() override {
        SmsLogic::SetUp();
        // Now is 10:02:30 on 10 May 2026 in these tests; the times passed to Schedule are chosen
        // against it.
        FixClock(30);
        // A send-key setting left by another test would change what Enter does here.
        CConfigManager::Instance().Clear();
    }
    // Opening finishes through queued messages, so Settle has to run before Find. The check is an
    // EXPECT because an ASSERT cannot leave a function that returns a value; after a failure the
    // caller may hold a null pointer.
    schedual_sms_page* OpenWith(std::vector<int32_t> receivers) {
        SmsHistoryModule().OpenGroupSms(receivers);
        Settle();
        schedual_sms_page* page = schedual_sms_page::Find();
        EXPECT_TRUE(page && page->IsOpen());
        return page;
    }
    static void Type(schedual_sms_page* page, const std::wstring& text) { page->Page()->text_edit->set_text(text.c_str(), 1); }
    static std::wstring Output(schedual_sms_page* page) {
        CZqRichEdit& box = page->Page()->log_box;
        // One character more than the length, for the terminating null that GetWindowTextW writes;
        // the resize below cuts the string at that null.
        std::wstring text(static_cast<size_t>(box.GetTextLengthEx()) + 1, L'\0');
        GetWindowTextW(box.m_hWnd, text.data(), static_cast<int>(text.size()));
        text.resize(wcslen(text.c_str()));
        // The window text ends its lines with a carriage return and a line feed.
        text.erase(std::remove(text.begin(), text.end(), L'\r'), text.end());
        return text;
    }
    // The colour of the output box's text at the first place where the text stands.
    static COLORREF ColourOf(schedual_sms_page* page, const std::wstring& text) {
        const std::wstring all = Output(page);
        // The search runs from the end, so if the text stands in the box more than once, the
        // latest one is measured.
        const size_t at = all.rfind(text);
        // CLR_INVALID equals none of the expected colours, so a missing text fails the colour
        // check as well.
        if (at == std::wstring::npos) return CLR_INVALID;
        CZqRichEdit& box = page->Page()->log_box;
        // One character is selected, so the answer cannot mix two colours. The index fits because
        // Output dropped the carriage returns and the control counts a line break as one position.
        box.SetSel(static_cast<LONG>(at), static_cast<LONG>(at + 1));
        CHARFORMAT2W format{};
        box.GetSelectionCharFormat(format);
        return format.crTextColor;
    }
    // Year and month are fixed at May 2026. The picker takes the date alone, while hour and minute
    // go into their own boxes as unpadded text, so 9:00 is typed as 9 and 0.
    void Schedule(schedual_sms_page* page, int day, int hour, int minute) {
        page->Page()->schedule_check->set_state(ns_quillo_ui::kStateSelected);
        SetPickerDate(page->Page()->date_picker, SchedualSmsTime::Fields{2026, 5, day, 0, 0, 0});
        page->Page()->hour_box.edit()->set_text(std::to_wstring(hour).c_str());
        page->Page()->minute_box.edit()->set_text(std::to_wstring(minute).c_str());
    }

};

TEST_F(GroupSmsPage, OneRequestForAllReceiversAndTheOutcomeInTheOutputBox) {
    schedual_sms_page* page = OpenWith({kLi, kWang, kChen, kOffline});
    // Four contacts were asked for and three stay: the picker leaves out kOffline.
    EXPECT_EQ(page->Picker().Receivers().size(), 3u);
    Type(page, L"今晚聚餐");
    Click(page->Page()->send_button);
    Settle();
    EXPECT_EQ(Lines(L"ZqSendSms"), std::vector<std::wstring>{L"ZqSendSms(1, [202, 203, 204], \"今晚聚餐\", 0)"});
    ASSERT_EQ(core.smsRequests.size(), 1u);
    // A copy, not a reference, because the list is cleared before the completion runs.
    auto request = core.smsRequests.front();
    core.smsRequests.clear();
    request.args.result = 0;
    request.completion(request.args, _ZqSendSmsOut{0, 0});
    // A success writes the user's text, a separator and the notice, in that order.
    EXPECT_EQ(Output(page), L"今晚聚餐\n--------------\n【系统提示】： 短信发送完毕!\n");
    EXPECT_EQ(ColourOf(page, L"今晚聚餐"), kBlack);
    EXPECT_EQ(ColourOf(page, L"短信发送完毕!"), kGreen);
    EXPECT_EQ(page->Page()->text_edit->get_text(), L"");
    // The receivers stay for the next SMS.
    EXPECT_EQ(page->Picker().Receivers().size(), 3u);
}

// A second opening, from a menu or the container, raises the open page and leaves its receivers as they are.
TEST_F(GroupSmsPage, AnOpenPageIsOnlyRaisedByAnotherOpening) {
    schedual_sms_page* page = OpenWith({kLi});
    const HWND window = page->GetWindowHandle();
    // Minimised first, so that raising the page has an effect the test can see.
    ShowWindow(window, SW_MINIMIZE);
    SmsHistoryModule().OpenGroupSms({kWang, kChen});
    Settle();
    EXPECT_EQ(schedual_sms_page::Find(), page);
    // Same object and same window: the second opening neither rebuilt the page nor replaced its
    // window.
    EXPECT_EQ(page->GetWindowHandle(), window);
    EXPECT_FALSE(IsIconic(window));
    EXPECT_EQ(page->Picker().Receivers().size(), 1u);
}

TEST_F(GroupSmsPage, EveryResultOfASendNowHasItsLine) {
    schedual_sms_page* page = OpenWith({kLi});
    // The handlers use this id to find the page a result belongs to.
    const intptr_t context = page->ContextId();
    // The kind matters for 32052486 alone: 1 is the daily limit, 2 the monthly one. Kind 3 has no
    // text of its own, so it falls through to the general line with the result number.
    struct Case {
        int32_t result, kind;
        const wchar_t* line;
    };
    const Case cases[] = {
        {32052401, 0, L"【系统提示】： 没有权限给\"李四\"发送短信\n"},
        {32052404, 0, L"【系统提示】： \"李四\"不存在\n"},
        {32052405, 0, L"【系统提示】： \"李四\"不接受\n"},
        {32052406, 0, L"【系统提示】： 消息内容包含敏感词\n"},
        {32052486, 1, L"【系统提示】： \"李四\"超过日限制\n"},
        {32052486, 2, L"【系统提示】： \"李四\"超过月限制\n"},
        {32052486, 3, L"【系统提示】： 发生未知错误(32052486)\n"},
        {32052500, 0, L"【系统提示】： 发生未知错误(32052500)\n"},
    };
    for (const Case& c : cases) {
        // Emptied before each case, so the exact comparison sees the line of this case alone.
        page->Page()->log_box.SetWindowText(L"");
        schedual_sms_page::OnGroupSmsResult(Args(context, c.result), _ZqSendSmsOut{kLi, c.kind});
        EXPECT_EQ(Output(page), c.line) << c.result << "/" << c.kind;
    }
    // Nobody chosen: a warning and no request.
    page->Picker().OnReceiverBoxEvent(WM_LBUTTONDBLCLK, kLi);
    Type(page, L"x");
    // SendMsg gives 1 here, where the page itself stops the send. A refusal by the core gives 0,
    // as the time range case of the next test shows.
    EXPECT_EQ(page->SendMsg(), 1);
    EXPECT_EQ(boxTexts, std::vector<std::wstring>{L"您至少要选择一个联系人！"});
    EXPECT_TRUE(Lines(L"ZqSendSms").empty());
}

TEST_F(GroupSmsPage, ScheduledSendsAheadInThePastAndInsideTheTenMinutes) {
    schedual_sms_page* page = OpenWith({kLi, kWang});
    Type(page, L"开会");
    // 15 minutes ahead: the request, then the notice with the receivers.
    Schedule(page, 10, 10, 17);
    Click(page->Page()->send_button);
    Settle();
    EXPECT_EQ(Lines(L"ZqSetScheduleSms"),
              std::vector<std::wstring>{L"ZqSetScheduleSms(1, [202, 203], \"开会\", 0, 2026-05-10 10:17:00 w0, 0)"});
    ASSERT_TRUE(schedule.CompleteSet(0));
    // The notice waits for the core's answer. It joins the receivers with a semicolon and writes
    // the date without leading zeros, so May is 5月.
    EXPECT_EQ(Output(page), L"开会\n--------------\n【系统提示】： 将于2026年5月10日10时17分发送给 李四;王五!\n");
    EXPECT_EQ(ColourOf(page, L"将于"), kGreen);

    // Earlier than now (10:02:30): nothing is sent.
    core.ClearLines();
    Type(page, L"开会");
    // 10:02:00 lies 30 seconds before the clock. It is the current minute, yet it counts as past
    // because a chosen time has no seconds.
    Schedule(page, 10, 10, 2);
    EXPECT_EQ(page->SendMsg(), 1);
    EXPECT_TRUE(Lines(L"ZqSetScheduleSms").empty());
    EXPECT_TRUE(page->ReceiversLine().empty());

    // Inside the ten minutes the core refuses at once.
    page->Page()->log_box.SetWindowText(L"");
    // The call itself now returns the error, so there is no answer to complete. 10:05 is two and a
    // half minutes ahead: the page lets it through, and the ten-minute rule is the core's.
    core.SetResult("ZqSetScheduleSms", SmsTexts::kTimeRange);
    Schedule(page, 10, 10, 5);
    EXPECT_EQ(page->SendMsg(), 0);
    EXPECT_EQ(Output(page), std::wstring(L"开会\n--------------\n【系统提示】：") + SmsTexts::kRangeText + L"\n");
    EXPECT_EQ(ColourOf(page, L"您设定的"), kDarkRed);
    // The text stays in the editor, so the user can pick another time and send again.
    EXPECT_EQ(page->Page()->text_edit->get_text(), L"开会");
}

TEST_F(GroupSmsPage, EveryResultOfAScheduledSendHasItsLineAndAFailureKeepsTheText) {
    schedual_sms_page* page = OpenWith({kLi});
    const intptr_t context = page->ContextId();
    Type(page, L"开会");
    page->Page()->log_box.SetWindowText(L"");
    // The kind chooses the text for kScheduleRefused. Kinds 4 and 6 are the dark red ones, and
    // kind 7 has no text, so it ends in the general line with the number.
    struct Case {
        int32_t result, kind;
        std::wstring tail;
        COLORREF colour;
    };
    const Case cases[] = {
        {SmsTexts::kScheduleWords, 0, L"消息内容包含敏感词", kBlack},
        {SmsTexts::kScheduleNoService, 0, L"未开通直接短信服务", kBlack},
        {SmsTexts::kScheduleRefused, 1, L"指定时间上已经有定时短信", kBlack},
        {SmsTexts::kScheduleRefused, 2, L"定时短信数量超过日限制", kBlack},
        {SmsTexts::kScheduleRefused, 3, L"定时短信数量超过月限制", kBlack},
        {SmsTexts::kScheduleRefused, 4, L"您未发送的短信数量已经达到数量上限。", kDarkRed},
        {SmsTexts::kScheduleRefused, 5, L"超过接收人数的限制", kBlack},
        {SmsTexts::kScheduleRefused, 6, SmsTexts::kRangeText, kDarkRed},
        {SmsTexts::kScheduleRefused, 7, L"发生未知错误(32062486)", kBlack},
        {32062999, 0, L"发生未知错误(32062999)", kBlack},
    };
    for (const Case& c : cases) {
        page->Page()->log_box.SetWindowText(L"");
        // The handler is called directly, with no request before it, so the text typed above is
        // still in the editor and must survive a failure.
        schedual_sms_page::OnGroupScheduleSmsResult(Args(context, c.result), _ZqSetScheduleSmsOut{nullptr, c.kind});
        // Looks for the tail alone, so whatever the line says before it is not pinned down here.
        EXPECT_NE(Output(page).find(c.tail), std::wstring::npos) << c.result << "/" << c.kind;
        EXPECT_EQ(ColourOf(page, c.tail), c.colour) << c.result << "/" << c.kind;
        EXPECT_EQ(page->Page()->text_edit->get_text(), L"开会");
    }
}

// A missing setting, 0 and 1 let Enter send; 2 asks for Ctrl+Enter, so a plain Enter sends
// nothing.
TEST_F(GroupSmsPage, EnterSendsUnlessTheSettingAsksForCtrlEnter) {
    struct Case {
        std::optional<int> setting;
        bool sends;
    };
    const Case cases[] = {{std::nullopt, true}, {0, true}, {1, true}, {2, false}};
    for (const Case& c : cases) {
        CConfigManager::GetCurUserConfig().Clear();
        // Written before the page opens, so it holds whether the page reads the setting on opening
        // or at the key press.
        if (c.setting) CConfigManager::GetCurUserConfig().SetInt(ChatSettings::kConversationSection, ChatSettings::kSendMsgHotKey, *c.setting, false);
        schedual_sms_page* page = OpenWith({kLi});
        Type(page, L"好");
        core.ClearLines();
        const int result = page->Page()->text_edit->get_event_source()->fire(ns_quillo_ui::kEventChar, VK_RETURN, 0);
        EXPECT_EQ(Lines(L"ZqSendSms").size(), c.sends ? 1u : 0u) << (c.setting ? *c.setting : -1);
        // 1 tells the editor that the page has used the key, 0 leaves the key to the editor.
        EXPECT_EQ(result, c.sends ? 1 : 0);
        core.smsRequests.clear();
        // Without this the next round's opening would merely raise the same page, and its
        // Settle-driven setup would not start afresh.
        schedual_sms_page::DestroyInstance();
        Settle();
    }
}

// Ctrl+Enter under the Enter setting sends once and hands the key to the window as the request message; an Enter
// that comes back while that request is under way sends nothing, and the next Enter sends again.
TEST_F(GroupSmsPage, CtrlEnterSendsOnceAndTheEnterItHandsOnSendsNothing) {
    schedual_sms_page* page = OpenWith({kLi});
    Type(page, L"好");
    core.ClearLines();
    // Plays the window that hosts the page. When the request message arrives it fires Enter back
    // at the editor, while the first key press is still being handled. The starting value -1 would
    // show that this did not happen.
    struct Echo : ns_quillo_ui::imsg_holder {
        ns_quillo_ui::icontrol* edit = nullptr;
        std::vector<WPARAM> requests;
        int result = -1;
        LRESULT on_msg(UINT message, WPARAM wparam, LPARAM, bool&) override {
            if (message != schedual_sms_page::kRequestMessage) return 0;
            requests.push_back(wparam);
            result = edit->get_event_source()->fire(ns_quillo_ui::kEventChar, VK_RETURN, 0);
            return 0;
        }
    } echo;
    echo.edit = page->Page()->text_edit;
    ns_quillo_ui::icontrol* root = page->Page()->window->get_root();
    root->set_msg_holder(&echo);
    // Key input goes to the control with the focus, so the editor needs it before the keys are
    // sent.
    page->Page()->text_edit->set_focus();
    // The editor's Enter while the keyboard holds Ctrl and Enter down.
    const auto key = [](UINT vk, bool down) {
        qwin32::InputEvent e;
        e.kind = qwin32::InputEvent::Kind::Key;
        e.virtualKey = vk;
        e.down = down;
        qwin32::SendInput(e);
        // The key has to be processed before the next step, or the page would not see Ctrl as held
        // down.
        InputScript::Pump();
    };
    key(VK_CONTROL, true);
    key(VK_RETURN, true);
    EXPECT_EQ(page->Page()->text_edit->get_event_source()->fire(ns_quillo_ui::kEventChar, VK_RETURN, 0), 1);
    key(VK_RETURN, false);
    key(VK_CONTROL, false);
    // The holder is a local object and the root keeps a pointer to it, so it has to be removed
    // before the test ends.
    root->remove_msg_holder(&echo);
    // One message and no more, carrying 13, the code of VK_RETURN.
    EXPECT_EQ(echo.requests, std::vector<WPARAM>{13});
    // The Enter that came back was not used for a send, which is why a single request stands in
    // the log.
    EXPECT_EQ(echo.result, 0);
    EXPECT_EQ(Lines(L"ZqSendSms").size(), 1u);
    // The block lasts just for the handling of the first key. The first send is unanswered, so the
    // text is still there and this Enter sends it a second time.
    EXPECT_EQ(page->Page()->text_edit->get_event_source()->fire(ns_quillo_ui::kEventChar, VK_RETURN, 0), 1);
    EXPECT_EQ(Lines(L"ZqSendSms").size(), 2u);
}

TEST_F(GroupSmsPage, ItsLinkAndButtonOpenTheManagerWithTheEntryAndItsResultsRefreshIt) {
    schedual_sms_page* page = OpenWith({kLi});
    Type(page, L"开会");
    Schedule(page, 11, 9, 0);
    Click(page->Page()->send_button);
    Settle();
    ASSERT_TRUE(schedule.CompleteSet(0));
    // The title's link and the button beside Send, clicked as a user does: each asks for the list once.
    for (ns_quillo_ui::icontrol* entry : {page->Page()->control_4, page->Page()->control_16}) {
        // The manager is closed first, so that both controls have to open it and ask for the list
        // themselves.
        schedual_sms_manager::DestroyInstance();
        Settle();
        Click(entry);
        Settle();
        EXPECT_EQ(schedule.gets.size(), 1u);
        ASSERT_TRUE(schedule.CompleteGet());
        schedual_sms_manager* manager = schedual_sms_manager::Find();
        ASSERT_TRUE(manager && manager->IsWindowOpen());
        ASSERT_EQ(manager->Rows().size(), 1u);
        EXPECT_EQ(manager->Rows()[0].item.receivers, L"李四");
        // The row pads the time to 09:00, unlike the notice in the output box.
        EXPECT_EQ(manager->Rows()[0].item.sendTime, L"2026-05-11 09:00");
    }
    schedual_sms_manager* manager = schedual_sms_manager::Find();
    // A later scheduled send refreshes the open manager.
    Type(page, L"再开会");
    Schedule(page, 12, 9, 0);
    Click(page->Page()->send_button);
    Settle();
    ASSERT_TRUE(schedule.CompleteSet(0));
    // This succeeds only if the accepted send made the open manager ask for its list again.
    ASSERT_TRUE(schedule.CompleteGet());
    EXPECT_EQ(manager->Rows().size(), 2u);
}

TEST_F(GroupSmsPage, ResultsAfterThePageClosedShowNothingAndCreateNothing) {
    schedual_sms_page* page = OpenWith({kLi});
    // Read while the page exists; after the close there is nothing left to ask.
    const intptr_t context = page->ContextId();
    PostMessageW(page->GetWindowHandle(), WM_CLOSE, 0, 0);
    Settle();
    EXPECT_EQ(schedual_sms_page::Find(), nullptr);
    // The id no longer leads to a page, so the three results must be dropped without building a
    // page or a manager to show them.
    schedual_sms_page::OnGroupSmsResult(Args(context, 0), _ZqSendSmsOut{0, 0});
    schedual_sms_page::OnGroupScheduleSmsResult(Args(context, 0), _ZqSetScheduleSmsOut{nullptr, 0});
    schedual_sms_page::OnPageScheduleListResult(Args(context, 0), _ZqGetScheduleSmsOut{nullptr, 0});
    EXPECT_EQ(schedual_sms_page::Find(), nullptr);
    EXPECT_EQ(schedual_sms_manager::Find(), nullptr);
    // Reopened, it starts empty.
    SmsHistoryModule().SendSmsToSelf();
    Settle();
    ASSERT_TRUE(schedual_sms_page::Find());
    EXPECT_TRUE(schedual_sms_page::Find()->Picker().Receivers().empty());
    EXPECT_TRUE(schedual_sms_page::Find()->Picker().Myself());
}

}  // namespace
}  // namespace quillo::test

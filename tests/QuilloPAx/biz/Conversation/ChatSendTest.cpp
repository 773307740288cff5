// Sending from a chat window: the core calls, the IM and SMS branches, refusals, failures and the keys.
#include "tests/QuilloPAx/biz/Conversation/ChatFixture.h"

namespace quillo::test {
namespace {

using Send = ChatTest;

// A chat window opens without contacting the core; its first send does that. With no conversation
// known, the order is find, open (id 8193), query its dialog (4097), send. The second half empties
// the core's table while the window keeps its old id, so the send has to recover by itself.
TEST_F(Send, AFirstSendOpensTheConversationAndALaterOneReopensItOnce) {
    auto conversation = Open(kZhang);
    core.ClearLines();
    Type(Page(conversation).input_editor(), L"你好");
    EXPECT_TRUE(conversation->GetChatDialog()->SendIMText(false, true));
    // The SMS export is in the filter although it is not expected: a count of four then also
    // proves that the IM was not sent a second time as an SMS.
    const auto calls = Calls({L"ZqFindConversationByContact", L"ZqOpenConversation", L"ZqQueryCurrentDialog",
                              L"ZqSendImMessage", L"ZqSendSmsMessage"});
    // This has to stop the test on a wrong count, because the lines below index into the list.
    ASSERT_EQ(calls.size(), 4u) << ::testing::PrintToString(calls);
    EXPECT_EQ(calls[0], L"ZqFindConversationByContact(1, 101)");
    EXPECT_EQ(calls[1], L"ZqOpenConversation(1, [101])");
    EXPECT_EQ(calls[2], L"ZqQueryCurrentDialog(1, 8193)");
    // rfind with position 0 is a starts-with check. It pins the conversation and dialog arguments,
    // while the typed text is only searched for further along, so the body may carry more than the
    // plain words.
    EXPECT_EQ(calls[3].rfind(L"ZqSendImMessage(1, 4097, \"", 0), 0u) << calls[3];
    EXPECT_NE(calls[3].find(L"你好"), std::wstring::npos);
    EXPECT_EQ(Text(Page(conversation).input_editor()), L"");
    EXPECT_NE(Text(Page(conversation).output_editor()).find(L"我 说("), std::wstring::npos);

    // The core forgot the conversation: one reopen, then the send in the new dialog.
    core.conversations.clear();
    core.ClearLines();
    Type(Page(conversation).input_editor(), L"还在吗");
    EXPECT_TRUE(conversation->GetChatDialog()->SendIMText(false, true));
    const auto again = Calls({L"ZqFindConversationByContact", L"ZqOpenConversation", L"ZqQueryCurrentDialog",
                              L"ZqSendImMessage"});
    // The fifth call is the price of the stale id: 8193 is queried first, and only when that fails
    // do find and open run and give 8194, whose dialog is 4098. A second reopen would add lines
    // and break the count.
    ASSERT_EQ(again.size(), 5u) << ::testing::PrintToString(again);
    EXPECT_EQ(again[0], L"ZqQueryCurrentDialog(1, 8193)");
    EXPECT_EQ(again[1], L"ZqFindConversationByContact(1, 101)");
    EXPECT_EQ(again[2], L"ZqOpenConversation(1, [101])");
    EXPECT_EQ(again[3], L"ZqQueryCurrentDialog(1, 8194)");
    EXPECT_EQ(again[4].rfind(L"ZqSendImMessage(1, 4098, ", 0), 0u) << again[4];
}

// The whole line is compared, unlike in the IM test, so anything wrapped around the typed text
// would fail. The flags passed to SendIMText are the reverse of those for an IM.
TEST_F(Send, SmsModeSendsThePlainText) {
    auto conversation = Open(kZhang, true);
    EXPECT_TRUE(conversation->GetChatDialog()->IsSmsMode());
    core.ClearLines();
    Type(Page(conversation).input_editor(), L"短信内容");
    EXPECT_TRUE(conversation->GetChatDialog()->SendIMText(true, false));
    const auto calls = Calls({L"ZqSendSmsMessage", L"ZqSendImMessage"});
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], L"ZqSendSmsMessage(1, 4097, \"短信内容\")");
}

// Only the send is made to fail with -1; finding and opening still work. The text must then be in
// two places: back in the input box for another try, and quoted inside the failure line of the
// output box.
TEST_F(Send, ARefusedSendShowsTheFailureAndGivesTheTextBack) {
    auto conversation = Open(kZhang);
    core.SetResult("ZqSendImMessage", -1);
    Type(Page(conversation).input_editor(), L"发不出去");
    EXPECT_FALSE(conversation->GetChatDialog()->SendIMText(false, true));
    EXPECT_EQ(Text(Page(conversation).input_editor()), L"发不出去");
    EXPECT_NE(Text(Page(conversation).output_editor()).find(L"由于网络原因，您的消息“发不出去”可能未成功送达。"),
              std::wstring::npos);
}

// Each row asks for one kind of send and expects one export or none. An SMS needs both a contact
// that can get it and a two-person chat: {true, false, true} fails on the first, {true, true,
// false} on the second. An IM needs neither, so {false, false, true} still goes out.
TEST_F(Send, BranchTable) {
    // IM cannot reach a mobile-only friend: MobileOnlyFriendsAlwaysGetSms.
    struct Case {
        bool asSms, canSms, twoPerson;
        const wchar_t* sent;  // the export called, or null
    };
    const Case cases[] = {
        {false, true, true, L"ZqSendImMessage"}, {true, true, true, L"ZqSendSmsMessage"},
        {true, false, true, nullptr},            {false, false, true, L"ZqSendImMessage"},
        {false, true, false, L"ZqSendImMessage"}, {true, true, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.asSms << c.canSms << c.twoPerson);
        // The contact record is shared by all rows, so the carrier is written both ways, and
        // before the window opens.
        core.FindContact(kZhang)->carrier = c.canSms ? 1 : 0;
        std::shared_ptr<Biz::CConversation> conversation;
        if (c.twoPerson) {
            conversation = Open(kZhang);
        } else {
            conversation = controller->OpenMultiChatDialog({kZhang, kLi}, false);
            ASSERT_TRUE(conversation);
            // The second person has to enter the dialog before the send, and the message needs the
            // dialog's id, hence the query.
            Participant(PARTICIPANT_ENTERED_MSG, ZqQueryCurrentDialog(1, conversation->GetConversationId()), kLi);
        }
        ASSERT_TRUE(conversation);
        core.ClearLines();
        Type(Page(conversation).input_editor(), L"内容");
        // The result is ignored here, since the recorded calls and the text left in the box decide
        // each row.
        conversation->GetChatDialog()->SendIMText(c.asSms, !c.asSms);
        const auto calls = Calls({L"ZqSendImMessage", L"ZqSendSmsMessage"});
        if (c.sent) {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].rfind(c.sent, 0), 0u) << calls[0];
        } else {
            // A refused row must reach neither export; an SMS that is not possible may not turn
            // into an IM.
            EXPECT_TRUE(calls.empty());
            EXPECT_EQ(Text(Page(conversation).input_editor()), L"内容");
        }
        controller->CloseAllDialog();
    }
}

// The window is opened without the SMS flag and the send asks for an IM, yet the contact's kind
// overrides both and exactly one SMS leaves.
TEST_F(Send, MobileOnlyFriendsAlwaysGetSms) {
    auto conversation = Open(kMobile);
    EXPECT_TRUE(Data(conversation).IsMobileOnly());
    EXPECT_TRUE(conversation->GetChatDialog()->IsSmsMode());
    core.ClearLines();
    Type(Page(conversation).input_editor(), L"短信");
    EXPECT_TRUE(conversation->GetChatDialog()->SendIMText(false, true));
    EXPECT_EQ(core.Count(L"ZqSendSmsMessage"), 1u);
    EXPECT_EQ(core.Count(L"ZqSendImMessage"), 0u);
}

// Three refusals, each of which must return false and leave the typed text alone: a blocked
// contact with no ban set, a stranger while strangers are banned, and an SMS that is too long.
TEST_F(Send, RefusalsKeepTheInput) {
    struct Case {
        int32_t contact;
        bool banStrangers;
    };
    for (const Case& c : {Case{kBlocked, false}, Case{kStranger, true}}) {
        // Zero here is the ban on strangers. It is set before the window opens, and the last case
        // leaves it at 0 for the SMS part below.
        core.globalPermission->contact = c.banStrangers ? 0 : 1;
        auto conversation = Open(c.contact);
        core.ClearLines();
        Type(Page(conversation).input_editor(), L"不该发");
        EXPECT_FALSE(conversation->GetChatDialog()->SendIMText(false, true));
        EXPECT_EQ(Text(Page(conversation).input_editor()), L"不该发");
        EXPECT_TRUE(Calls({L"ZqSendImMessage", L"ZqSendSmsMessage"}).empty());
    }
    // An SMS over 180 characters stays for the user to shorten.
    auto conversation = Open(kZhang, true);
    // 181 is the shortest length over the limit of 180, so an off-by-one in the check shows up.
    // The size compared at the end proves that the text was not trimmed to fit.
    const std::wstring longText(181, L'字');
    Type(Page(conversation).input_editor(), longText);
    EXPECT_FALSE(conversation->GetChatDialog()->SendIMText(true, false));
    EXPECT_EQ(Text(Page(conversation).input_editor()).size(), 181u);
}

// One window serves all rows while the stored value changes beneath it, so a handler that read the
// setting once at opening would fail. With "1" Enter sends, with "2" or "0" it does not, and with
// "3" the editor command sends for S in either case.
TEST_F(Send, HotKeysFollowTheProfileAtEveryKey) {
    auto conversation = Open(kZhang);
    Biz::CChatDialogEvent& handler = *conversation->GetChatDialog()->GetEvent();
    CConfigManager& profile = CConfigManager::GetCurUserConfig();
    struct Case {
        const wchar_t* hotKey;  // null: none stored
        UINT message;
        WPARAM key;
        bool sends;
    };
    const Case cases[] = {
        {L"1", WM_KEYDOWN, VK_RETURN, true},
        {nullptr, Biz::CChatDialogEvent::kEditorCommand, VK_RETURN, true},
        {L"2", WM_KEYDOWN, VK_RETURN, false},
        {L"0", WM_KEYDOWN, VK_RETURN, false},
        {L"3", Biz::CChatDialogEvent::kEditorCommand, 'S', true},
        {L"3", Biz::CChatDialogEvent::kEditorCommand, 's', true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.hotKey ? "stored" : "none") << " " << c.key);
        if (c.hotKey) profile.SetStringNoSave(L"Conversation", L"SendMsgHotKey", c.hotKey);
        else profile.SetStringNoSave(L"Conversation", L"SendMsgHotKey", L"1");
        // Sends of earlier rows are dropped, so the count below is 0 or 1 for this key alone.
        core.ClearLines();
        Type(Page(conversation).input_editor(), L"键");
        bool handled = false;
        handler.msg_holder(c.message, c.key, 0, handled);
        EXPECT_EQ(core.Count(L"ZqSendImMessage"), c.sends ? 1u : 0u);
    }
    // The profile is reached through a static accessor and the last row leaves "3" in it, so the
    // value is put back for whatever runs next.
    profile.SetStringNoSave(L"Conversation", L"SendMsgHotKey", L"1");
}

// The same key is sent twice and only the input differs: with a draft the conversation stays in
// the controller's list, with an empty box it leaves it. The local pointer still holds the
// conversation when the second key removes it from that list.
TEST_F(Send, EscClosesOnlyAnEmptyChat) {
    auto conversation = Open(kZhang);
    Biz::CChatDialogEvent& handler = *conversation->GetChatDialog()->GetEvent();
    Type(Page(conversation).input_editor(), L"草稿");
    bool handled = false;
    handler.msg_holder(WM_KEYDOWN, VK_ESCAPE, 0, handled);
    EXPECT_EQ(controller->Conversations().size(), 1u);
    Type(Page(conversation).input_editor(), L"");
    handler.msg_holder(WM_KEYDOWN, VK_ESCAPE, 0, handled);
    EXPECT_TRUE(controller->Conversations().empty());
}

// Sending and reporting are separate steps. The call goes out at once with an empty recipient
// list, but the output box must stay silent until the core completes it: 0 gives the success line,
// 5 the failure line.
TEST_F(Send, SmsToSelfReportsTheOutcomeWhenTheCoreCompletes) {
    auto conversation = Open(kZhang);
    conversation->SendSmsToSelf(L"记一下");
    EXPECT_EQ(core.Count(L"ZqSendSms(1, [], \"记一下\", 1)"), 1u);
    // The search uses only the words both outcomes share, so neither may appear early.
    EXPECT_EQ(Text(Page(conversation).output_editor()).find(L"短信发送"), std::wstring::npos);
    ASSERT_TRUE(core.CompleteSms(0));
    EXPECT_NE(Text(Page(conversation).output_editor()).find(L"【系统提示】：短信发送完毕!"), std::wstring::npos);
    conversation->SendSmsToSelf(L"再记");
    ASSERT_TRUE(core.CompleteSms(5));
    // The first success line is still in the box, so this looks for the full failure wording and
    // not for the shared words.
    EXPECT_NE(Text(Page(conversation).output_editor()).find(L"【系统提示】：短信发送失败!"), std::wstring::npos);
}

}  // namespace
}  // namespace quillo::test

// The controller's routing of the core's chat events and the container's message events.
#include "tests/QuilloPAx/biz/Conversation/ChatFixture.h"
#include "tests/support/PostsWindow.h"

namespace quillo::test {
namespace {

using Routing = ChatTest;

TEST_F(Routing, FirstMessageOpensAHiddenChatAndLaterOnesFindIt) {
    const int32_t dialog = core.OpenIncoming({kZhang});
    Receive(dialog, kZhang, L"<Font>你好</Font>");
    ASSERT_EQ(controller->Conversations().size(), 1u);
    auto conversation = controller->Conversations().front();
    EXPECT_TRUE(conversation->IsTwoPerson());
    EXPECT_EQ(conversation->GetContact(), kZhang);
    // Neither shown nor raised: it waits minimised until the container asks for it.
    EXPECT_TRUE(IsIconic(conversation->GetChatDialog()->GetWindowHandle()));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0],
              L"<ComMessage>\r\n<Item QuilloID=\"360000101\" UserID=\"u101\" Name=\"张三\" ChatFlag=\"1\" "
              L"Content=\"你好\" MultiChatIndentify=\"0\" HaveLadderWnd=\"1\" IsPlayMusic=\"1\" MsgType=\"0\"/>"
              L"\r\n</ComMessage>\r\n");

    // While the window waits minimised, later messages still make the container play its sound.
    Receive(dialog, kZhang, L"在吗", 0);
    ASSERT_EQ(controller->Conversations().size(), 1u);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1],
              L"<ComMessage>\r\n<Item QuilloID=\"360000101\" UserID=\"u101\" Name=\"张三\" ChatFlag=\"1\" "
              L"Content=\"在吗\" MultiChatIndentify=\"0\" HaveLadderWnd=\"0\" IsPlayMusic=\"1\" MsgType=\"1\"/>"
              L"\r\n</ComMessage>\r\n");

    // Once the user has the window open: neither.
    EXPECT_EQ(controller->OpenChatDialog(kZhang, false, false, false, L""), conversation);
    EXPECT_FALSE(IsIconic(conversation->GetChatDialog()->GetWindowHandle()));
    Receive(dialog, kZhang, L"<Font>人呢</Font>");
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2],
              L"<ComMessage>\r\n<Item QuilloID=\"360000101\" UserID=\"u101\" Name=\"张三\" ChatFlag=\"1\" "
              L"Content=\"人呢\" MultiChatIndentify=\"0\" HaveLadderWnd=\"0\" IsPlayMusic=\"0\" MsgType=\"0\"/>"
              L"\r\n</ComMessage>\r\n");
}

TEST_F(Routing, ANewCoreConversationWithTheSameContactFindsTheOldWindow) {
    auto conversation = Open(kZhang);
    const int32_t dialog = core.OpenIncoming({kZhang});
    Receive(dialog, kZhang, L"换了会话", 0);
    ASSERT_EQ(controller->Conversations().size(), 1u);
    EXPECT_EQ(controller->Conversations().front(), conversation);
    EXPECT_EQ(Attribute(events.at(0), L"HaveLadderWnd"), L"0");
}

TEST_F(Routing, ContentKeepsMarkupCharactersAndLineBreaks) {
    const int32_t dialog = core.OpenIncoming({kZhang});
    const std::wstring content = L"a\"b<c>d&e&amp;\nf";
    Receive(dialog, kZhang, content, 0);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(Attribute(events[0], L"Content"), content);
}

TEST_F(Routing, AMultiPartyFirstMessageOpensAChatWithoutNotices) {
    const int32_t dialog = core.OpenIncoming({kLi, kZhang, kWang});
    Receive(dialog, kLi, L"大家好", 0);
    ASSERT_EQ(controller->Conversations().size(), 1u);
    auto conversation = controller->Conversations().front();
    EXPECT_FALSE(conversation->IsTwoPerson());
    EXPECT_EQ(conversation->GetContactList(), (std::vector<int32_t>{kLi, kZhang, kWang}));
    std::wstring output = Text(Page(conversation).output_editor());
    EXPECT_EQ(output.find(L"加入了会话"), std::wstring::npos) << output;
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0],
              L"<ComMessage>\r\n<Item QuilloID=\"360000102\" UserID=\"u102\" Name=\"李四\" ChatFlag=\"3\" "
              L"Content=\"大家好\" MultiChatIndentify=\"" + std::to_wstring(conversation->Id()) +
                  L"\" HaveLadderWnd=\"1\" IsPlayMusic=\"1\" MsgType=\"1\"/>\r\n</ComMessage>\r\n");

    ShowWindow(conversation->GetChatDialog()->GetWindowHandle(), SW_HIDE);
    EXPECT_EQ(controller->ShowMultiChatDialog(conversation->Id()), conversation);
    EXPECT_TRUE(IsWindowVisible(conversation->GetChatDialog()->GetWindowHandle()));
    EXPECT_EQ(controller->ShowMultiChatDialog(conversation->Id() + 1000), nullptr);
}

// A dropped message leaves its reason in the log, and never its content.
TEST_F(Routing, UnresolvedDialogsAndOtherContentTypesAreDroppedWithTheirLogLines) {
    struct Case {
        const char* name;
        bool resolvable;
        int32_t type;
        const wchar_t* line;
        size_t lines;  // how often the line is written for the message
    };
    const Case cases[] = {
        {"no core conversation", false, 0, L"Have Not zq_im_conversation_t.", 2},
        {"content type 2", true, 2, L"Ignore Empty Msg.", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t dialog = c.resolvable ? core.OpenIncoming({kZhang}) : 0x7777;
        const size_t before = Occurrences(LogText(), c.line);
        Receive(dialog, kZhang, L"机密内容", c.type);
        const std::wstring log = LogText();
        EXPECT_EQ(Occurrences(log, c.line), before + c.lines);
        EXPECT_EQ(log.find(L"机密内容"), std::wstring::npos);
        EXPECT_TRUE(events.empty());
    }
    EXPECT_EQ(core.Count(L"ZqQueryOwnerConversation(1, 30583)"), 2u);
    // The content type 2 message found its hidden window but showed nothing there.
    ASSERT_EQ(controller->Conversations().size(), 1u);
    EXPECT_EQ(Text(Page(controller->Conversations().front()).output_editor()).find(L"机密内容"), std::wstring::npos);
}

TEST_F(Routing, ParticipantsJoinAndLeave) {
    auto conversation = Open(kZhang);
    conversation->InitConversationHandle();
    const int32_t dialog = ZqQueryCurrentDialog(1, conversation->GetConversationId());
    Participant(PARTICIPANT_ENTERED_MSG, dialog, kLi);
    EXPECT_FALSE(conversation->IsTwoPerson());
    Participant(PARTICIPANT_ENTERED_MSG, dialog, kWang);
    EXPECT_EQ(Page(conversation).title(), L"张三,李四,王五 - 3个参与者");
    EXPECT_NE(Text(Page(conversation).output_editor()).find(L"李四加入了会话"), std::wstring::npos);

    // The middle of three leaves: the first and the third stay, in order.
    Participant(PARTICIPANT_LEFT_MSG, dialog, kLi);
    EXPECT_FALSE(conversation->IsTwoPerson());
    EXPECT_EQ(Page(conversation).title(), L"张三,王五 - 2个参与者");
    EXPECT_NE(Text(Page(conversation).output_editor()).find(L"李四离开了会话"), std::wstring::npos);

    // One of two leaves: a two-person chat with the other.
    Participant(PARTICIPANT_LEFT_MSG, dialog, kZhang);
    EXPECT_TRUE(conversation->IsTwoPerson());
    EXPECT_EQ(conversation->GetContact(), kWang);
    EXPECT_EQ(Data(conversation).GetContactKey(), kWang);
    EXPECT_EQ(Page(conversation).title(), L"王五");
}

// Once a multi-party chat is down to one participant it is that participant's two-person chat: later leave
// reports, of that participant or of a stranger to the chat, keep its caption.
TEST_F(Routing, LeavesAfterTheLastButOneKeepTheTwoPersonChat) {
    auto conversation = controller->OpenMultiChatDialog({kLi, kWang}, false);
    ASSERT_TRUE(conversation);
    const int32_t dialog = ZqQueryCurrentDialog(1, conversation->GetConversationId());
    Participant(PARTICIPANT_ENTERED_MSG, dialog, kWang);
    ASSERT_FALSE(conversation->IsTwoPerson());
    Participant(PARTICIPANT_LEFT_MSG, dialog, kWang);
    Participant(PARTICIPANT_LEFT_MSG, dialog, kLi);
    Participant(PARTICIPANT_LEFT_MSG, dialog, kZhang);
    EXPECT_TRUE(Data(conversation).GetParticipants().empty());
    EXPECT_TRUE(conversation->IsTwoPerson());
    EXPECT_EQ(conversation->GetContact(), kLi);
    EXPECT_EQ(Page(conversation).title(), L"李四");
}

TEST_F(Routing, SendFailuresAutoRepliesAndDeletionsReachTheirChats) {
    auto conversation = Open(kZhang);
    conversation->InitConversationHandle();
    const int32_t dialog = ZqQueryCurrentDialog(1, conversation->GetConversationId());
    // The core's send failure comes posted, as the callback adapter raises it: shown once the control window's
    // queue delivers it.
    PostsWindow posts;
    MsgMgr::Notify(MESSAGE_SEND_FAILED_MSG,
                   MsgValue::MessageSendFailed(dialog, _ZqDateTime{}, L"超时", kZhang, L"<Font>没送到</Font>", 1),
                   true);
    const std::wstring failure = L"由于网络原因，您的消息“没送到”可能未成功送达。";
    EXPECT_EQ(Text(Page(conversation).output_editor()).find(failure), std::wstring::npos);
    EXPECT_TRUE(PumpUntil([&] { return Text(Page(conversation).output_editor()).find(failure) != std::wstring::npos; }));
    posts.Destroy();
    MsgMgr::Notify(DIALOG_MESSAGE_NOTICE_MSG, MsgValue::DialogMessageNotice(dialog, _ZqDateTime{}, L"我不在"), false);
    EXPECT_NE(Text(Page(conversation).output_editor()).find(L"我不在"), std::wstring::npos);
    // A value of another type is logged and changes nothing.
    MsgMgr::Notify(DELETE_NOTICE_DONE_MSG, std::wstring(L"101"), false);
    MsgMgr::Notify(FILE_TRANSFER_MSG, MsgValue::FileTransfer(L"t1", dialog, kZhang, 5, 0), false);
    EXPECT_EQ(controller->Conversations().size(), 1u);
}

// A contact deleted from the list becomes a stranger in every chat that holds it, also when another chat comes
// first in the list.
TEST_F(Routing, ADeletedContactShowsAsAStrangerInEveryChatWithIt) {
    auto li = Open(kLi);
    auto zhang = Open(kZhang);
    auto multi = controller->OpenMultiChatDialog({kWang, kZhang}, false);
    ASSERT_TRUE(multi);
    Participant(PARTICIPANT_ENTERED_MSG, ZqQueryCurrentDialog(1, multi->GetConversationId()), kZhang);
    ASSERT_FALSE(multi->IsTwoPerson());
    auto strangerNotice = [](const std::shared_ptr<Biz::CConversation>& c, const std::wstring& name) {
        for (const ParticipantNotice& notice : Data(c).LastNotices())
            if (notice.text == name || notice.hint.find(name) != std::wstring::npos) return notice.stranger;
        return false;
    };
    CContactController::Instance().RemoveContact(kZhang);
    EXPECT_FALSE(strangerNotice(zhang, L"张三"));
    EXPECT_FALSE(strangerNotice(multi, L"张三"));
    MsgMgr::Notify(DELETE_NOTICE_DONE_MSG, static_cast<int>(kZhang), false);
    EXPECT_TRUE(strangerNotice(zhang, L"张三"));
    EXPECT_TRUE(Data(zhang).LastNoticeShown());
    EXPECT_TRUE(strangerNotice(multi, L"张三"));
    EXPECT_FALSE(strangerNotice(multi, L"王五"));
    EXPECT_FALSE(strangerNotice(li, L"李四"));
}

TEST_F(Routing, LogoutClosesEveryChat) {
    Open(kZhang);
    auto multi = controller->OpenMultiChatDialog({kLi, kWang}, false);
    Participant(PARTICIPANT_ENTERED_MSG, ZqQueryCurrentDialog(1, multi->GetConversationId()), kWang);
    ASSERT_EQ(controller->Conversations().size(), 2u);
    core.ClearLines();
    MsgMgr::Notify(LOGOUT_MSG, boost::any(), false);
    EXPECT_TRUE(controller->Conversations().empty());
    EXPECT_FALSE(controller->IsLoggedIn());
    // The multi-party chat leaves the core's conversation; a plain two-person chat is left to the core.
    EXPECT_EQ(core.Count(L"ZqCloseConversation"), 1u);
}

TEST_F(Routing, OwnStateAndPermissionChangesReachEveryChat) {
    auto zhang = Open(kZhang);
    auto stranger = Open(kStranger);
    auto readOnly = [&](const std::shared_ptr<Biz::CConversation>& c) {
        return (Page(c).input_editor().GetStyle() & ES_READONLY) != 0;
    };
    // The user's own state shows in a friend's chat once the core says it changed (a stranger's chat keeps its
    // stranger notice).
    core.presence = std::make_pair(100, std::wstring(L"离开"));
    MsgMgr::Notify(USER_INFO_CHANGED_MSG, boost::any(), false);
    ASSERT_FALSE(Data(zhang).LastNotices().empty());
    EXPECT_EQ(Data(zhang).LastNotices()[0].text, L"您当前设置的状态为“离开”");
    // A ban on chats with strangers locks the stranger's input only, and lifting it unlocks it.
    for (const bool ban : {true, false}) {
        SCOPED_TRACE(ban);
        core.globalPermission->contact = ban ? 0 : 1;
        MsgMgr::Notify(PERSONAL_INFO_PERMISSION_CHANGED, boost::any(), false);
        EXPECT_EQ(readOnly(stranger), ban);
        EXPECT_FALSE(readOnly(zhang));
    }
    // The question before a logout closes every chat, as the logout does.
    MsgMgr::Notify(PRE_LOGOUT_MSG, boost::any(), false);
    EXPECT_TRUE(controller->Conversations().empty());
}

TEST_F(Routing, AWindowClosedByTheUserLeavesTheListAndItsCompletionsFindNothing) {
    auto conversation = Open(kZhang);
    const int id = conversation->Id();
    conversation->CloseWindow();
    EXPECT_TRUE(controller->Conversations().empty());
    EXPECT_FALSE(controller->HasConversation(id));
    conversation.reset();
    controller->ReleaseClosed();
    EXPECT_EQ(Biz::CConversation::FindById(id), nullptr);
}

}  // namespace
}  // namespace quillo::test

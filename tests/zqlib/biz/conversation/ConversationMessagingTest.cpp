// Sending instant messages and their answers, the queue of a dialog being set up, and closing conversations.
#include "tests/zqlib/biz/conversation/ConversationFixture.h"

#include "zqlib/biz/config/ConfigurationManager.h"
#include "zqlib/biz/user/UserManager.h"

namespace quillo::test {
namespace {

using namespace zqbiz;

class ConversationMessagingTest : public ConversationTest {
  protected:
    // An idle dialog with dave (offline): messages go at once on the main connection.
    CImDialogPtr IdleDialog() { return Conversations().FindOrCreateConversation(dave->m_contactId)->GetFirstDialog(); }
    // Sends text and waits for its MESSAGE and the answer.
    CImMessagePtr SendAndSettle(const CImDialogPtr& dialog, const std::wstring& text) {
        // The count is taken before sending, so the wait ends on this message and not on an
        // earlier one. Settle then lets the answer come back, after which status, events and
        // history can be checked.
        const size_t before = main.Count("M");
        CImMessagePtr message = Conversations().SendImMessage(dialog, text, 0, 0);
        EXPECT_TRUE(Pump([&] { return main.Count("M") > before; }));
        Settle();
        return message;
    }
};

TEST_F(ConversationMessagingTest, MessageOnTheMainConnectionHasItsExactBytes) {
    const CImDialogPtr dialog = IdleDialog();
    SendAndSettle(dialog, L"hi");
    const std::string own = "sip:916098834@qlp.example.cn;p=5166";
    // I: 1 is the agent's first call id, Q: 1 M the dialog's first CSeq, and L: 2 the byte count
    // of the body hi.
    EXPECT_EQ(main.Requests("M").at(0), "M " + own + " QLP/4.0\r\nF: " + own +
                                            "\r\nI: 1\r\nQ: 1 M\r\nT: sip:900004@qlp.example.cn;p=100004\r\n"
                                            "C: text/plain\r\nK: SaveHistory\r\nN: CatMsg\r\nL: 2\r\n\r\nhi");
    // The next one takes the dialog's next CSeq.
    SendAndSettle(dialog, L"again");
    EXPECT_EQ(ChatPeer::Header(main.Requests("M").at(1), "Q"), "2 M");
}

TEST_F(ConversationMessagingTest, SendAnswersBecomeFailureTexts) {
    struct Case {
        int code;
        std::string body;
        const char* text;  // null: no failure reported
    };
    // Each row pairs an answer with the failure text it must produce. For 486 the text comes from
    // the reason attribute in the body, and the row without one reports nothing. 603 ends up with
    // the general text for an unknown error.
    const std::vector<Case> cases = {
        {200, "", nullptr},
        {280, "", nullptr},
        {404, "", "接收方不存在,可能对方已经退订了Quillo服务！"},
        {434, "", "会话没有听众"},
        {486, "<results><error reason=\"对方忙\"/></results>", "对方忙"},
        {486, "", nullptr},
        {500, "", "服务器内部错误 请稍后重试!"},
        {520, "", "对方离线消息存储空间满!"},
        {603, "", "未知错误"},
    };
    const CImDialogPtr dialog = IdleDialog();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        events.clear();
        const size_t saved = history->saved.size();
        // Replaces the rule of the row before. events was cleared as well, so the one line
        // expected for a failure can only come from this row.
        main.Answer("M", "*", c.code, {}, c.body);
        const CImMessagePtr message = SendAndSettle(dialog, L"text" + std::to_wstring(c.code));
        if (c.text) {
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0], "failed text" + std::to_string(c.code) + " " + c.text);
            EXPECT_EQ(message->status, 2);
        } else {
            EXPECT_TRUE(events.empty());
            EXPECT_EQ(message->status, 0);
        }
        // Only 200 and 280 add to the history. A 486 without a reason leaves status 0 just as a
        // success does, so the history is what tells the two apart.
        EXPECT_EQ(history->saved.size(), saved + (c.code == 200 || c.code == 280 ? 1 : 0));
    }
    // No answer in time.
    events.clear();
    main.Silence("M", "*");
    Conversations().SendImMessage(dialog, L"late", 0, 0);
    // The time-out counts from the end of the write: after a round trip behind it the message is waiting.
    Settle();
    // The nine rows sent one message each and the silent one is the tenth; a row that caused a
    // resend would break this count.
    ASSERT_EQ(main.Count("M"), cases.size() + 1);
    clock.Set(clock.Now() + 91'000);
    ASSERT_TRUE(Pump([&] { return !events.empty(); }, 8000));
    EXPECT_EQ(events, std::vector<std::string>{"failed late 发送消息超时"});
    // A time-out has to take the message out of inFlight too, because an unforced close waits for
    // messages still in flight.
    EXPECT_EQ(dialog->inFlight, 0);
}

// The answer's XI header supplies the message id; without it the client computes one of 32
// lowercase hex digits. The text is the same all three times, and the two computed ids must still
// differ, or equal messages would be taken for one.
TEST_F(ConversationMessagingTest, AnswerIdsAndComputedIdsNeverMerge) {
    const CImDialogPtr dialog = IdleDialog();
    main.Answer("M", "*", 200, {"XI: abc"});
    SendAndSettle(dialog, L"same");
    main.Answer("M", "*", 200);
    SendAndSettle(dialog, L"same");
    SendAndSettle(dialog, L"same");
    ASSERT_EQ(history->saved.size(), 3u);
    EXPECT_EQ(history->saved[0]->messageId, L"abc");
    EXPECT_EQ(history->saved[1]->messageId.size(), 32u);
    EXPECT_EQ(history->saved[1]->messageId.find_first_not_of(L"0123456789abcdef"), std::wstring::npos);
    EXPECT_NE(history->saved[1]->messageId, history->saved[2]->messageId);
}

// Every M is answered with 202, so the resent message gets it too. The first answer causes a
// report and a resend, the second only a report: two requests and two failure lines. Settle gives
// a third request time to show up.
TEST_F(ConversationMessagingTest, Answer202ResendsOnceAndThenOnlyReports) {
    main.Answer("M", "*", 202);
    const CImDialogPtr dialog = IdleDialog();
    Conversations().SendImMessage(dialog, L"verify", 0, 0);
    ASSERT_TRUE(Pump([&] { return events.size() >= 3; }));
    Settle();
    EXPECT_EQ(main.Count("M"), 2u);
    size_t failures = 0;
    for (const std::string& e : events) failures += e == "failed verify 需要验证";
    EXPECT_EQ(failures, 2u);
    EXPECT_EQ(dialog->status, DialogSettingUp);
    EXPECT_EQ(dialog->inFlight, 0);
}

// Both requests are answered with 481. The first answer makes the client open a second
// conversation and send the text again, now under the dialog's new call id; the second answer must
// not open a third. The old call id is read before sending because the dialog changes it.
TEST_F(ConversationMessagingTest, Answer481OpensOneNewConversationPerMessage) {
    main.Answer("M", "*", 481);
    const CImDialogPtr dialog = IdleDialog();
    const int32_t oldCallId = dialog->GetCallId();
    Conversations().SendImMessage(dialog, L"lost", 0, 0);
    ASSERT_TRUE(Pump([&] { return main.Count("M") == 2; }));
    Settle();
    Settle();
    EXPECT_EQ(main.Count("M"), 2u);
    EXPECT_EQ(Conversations().GetConversations().size(), 2u);
    EXPECT_NE(dialog->GetCallId(), oldCallId);
    EXPECT_EQ(ChatPeer::Header(main.Requests("M").at(1), "I"), std::to_string(dialog->GetCallId()));
}

TEST_F(ConversationMessagingTest, CloseWaitsForTheAnswersInFlight) {
    main.Silence("M", "*");
    const CImDialogPtr dialog = IdleDialog();
    Conversations().SendImMessage(dialog, L"pending", 0, 0);
    ASSERT_TRUE(Pump([&] { return main.Count("M") == 1; }));
    // The message has no answer yet, so the unforced close only sets closeRequested and the
    // conversation stays listed. Moving the clock by 91,000 lets the message time out, which ends
    // the wait and completes the close.
    Conversations().CloseConversation(false, dialog->GetConversation());
    EXPECT_EQ(dialog->closeRequested, 1);
    EXPECT_EQ(Conversations().GetConversations().size(), 1u);
    clock.Set(clock.Now() + 91'000);
    ASSERT_TRUE(Pump([&] { return Conversations().GetConversations().empty(); }, 8000));
    EXPECT_EQ(dialog->status, DialogClosed);
    EXPECT_EQ(main.Count("B"), 0u);  // never established: no BYE
}

// Each row writes the dialog's fields directly and then asks for an unforced close. In this table
// only the established chat with a stranger stays open; the same chat closes when it is idle.
TEST_F(ConversationMessagingTest, CloseGuardDecidesUnforcedCloses) {
    struct Case {
        const char* name;
        int32_t kind;
        int participants;
        bool robot;
        bool stranger;
        int32_t status;
        bool closes;
    };
    const std::vector<Case> cases = {
        {"group", DialogKindGroup, 1, false, false, DialogEstablished, true},
        {"no participant", DialogKindIm, 0, false, false, DialogEstablished, true},
        {"two participants", DialogKindIm, 2, false, false, DialogEstablished, true},
        {"robot", DialogKindIm, 1, true, false, DialogEstablished, true},
        {"stranger established", DialogKindIm, 1, false, true, DialogEstablished, false},
        {"stranger idle", DialogKindIm, 1, false, true, DialogIdle, true},
        {"established without session", DialogKindIm, 1, false, false, DialogEstablished, true},
        {"setting up", DialogKindIm, 1, false, false, DialogSettingUp, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CImConversationPtr conversation = Impl().CreateConversation({carol}, Impl().NextCallId());
        const CImDialogPtr dialog = conversation->GetFirstDialog();
        dialog->kind = c.kind;
        dialog->participants.clear();
        for (int i = 0; i < c.participants; ++i) dialog->participants.push_back(i == 0 ? carol : bob);
        if (c.robot) {
            const CContactPtr robot = AddBuddy(L"sip:900009@qlp.example.cn;p=100009", 400);
            robot->GetPresence().m_rawValue = 499;  // an automatic responder
            dialog->participants[0] = robot;
        }
        dialog->stranger = c.stranger;
        dialog->source = L"sip:source";
        dialog->status = c.status;
        Conversations().CloseConversation(false, conversation);
        // A new conversation goes to the end of the list, so this one is still open exactly when
        // it is the last entry. An empty list is tested first because back() needs an element.
        const bool closed = Conversations().GetConversations().empty() ||
                            Conversations().GetConversations().back() != conversation;
        EXPECT_EQ(closed, c.closes);
        if (c.stranger && !c.closes) {
            EXPECT_TRUE(dialog->source.empty());
        }
        // Forces out a conversation the guard kept, so that no row leaves one behind for the next.
        Conversations().CloseConversation(true, conversation);
    }
}

// StartChat stays unanswered, so the dialog remains in set-up and both messages wait in its queue.
// Setting the status by hand sends them in order, over the main connection as there is no chat
// session. On the way the Font tags are removed and the escaped ampersand becomes a plain one.
TEST_F(ConversationMessagingTest, QueuedMessagesGoInOrderAsPlainTextToAPlainPeer) {
    main.Silence("S", "StartChat");
    const CImDialogPtr dialog = Conversations().FindOrCreateConversation(bob->m_contactId)->GetFirstDialog();
    Conversations().SendImMessage(dialog, L"<Font>first</Font>", 1, 0);
    Conversations().SendImMessage(dialog, L"second &amp; last", 1, 0);
    EXPECT_EQ(dialog->queue.size(), 2u);
    Impl().SetDialogStatus(dialog, DialogEstablished, 0);
    ASSERT_TRUE(Pump([&] { return main.Count("M") == 2; }));
    EXPECT_EQ(ChatPeer::Body(main.Requests("M")[0]), "first");
    EXPECT_EQ(ChatPeer::Body(main.Requests("M")[1]), "second & last");
    EXPECT_TRUE(dialog->queue.empty());
    // Closed: a message is returned but never sent.
    Conversations().CloseConversation(true, dialog->GetConversation());
    EXPECT_TRUE(Conversations().SendImMessage(dialog, L"after", 0, 0));
    Settle();
    EXPECT_EQ(main.Count("M"), 2u);
}

// The texts a and b wait in the first dialog's queue, c in the second's. Closing the first while
// offline must fail its own two messages, once each and in order, and leave c queued until
// CloseAllConversations.
TEST_F(ConversationMessagingTest, ClosingWhileSignedOutReportsOnlyTheClosingQueueOnce) {
    main.Silence("S", "StartChat");
    const CImDialogPtr first = Conversations().FindOrCreateConversation(bob->m_contactId)->GetFirstDialog();
    const CImDialogPtr second = Conversations().FindOrCreateConversation(carol->m_contactId)->GetFirstDialog();
    Conversations().SendImMessage(first, L"a", 0, 0);
    Conversations().SendImMessage(first, L"b", 0, 0);
    Conversations().SendImMessage(second, L"c", 0, 0);
    agent->Manager().GetLoginManager().SetLoginState(LoginStateOffline);
    // Drops what was logged up to the change of login state, so the failures counted below come
    // from the close.
    events.clear();
    Conversations().CloseConversation(true, first->GetConversation());
    std::vector<std::string> failures;
    for (const std::string& e : events) {
        if (e.rfind("failed", 0) == 0) failures.push_back(e);
    }
    EXPECT_EQ(failures, (std::vector<std::string>{"failed a ", "failed b "}));
    EXPECT_TRUE(first->queue.empty());
    EXPECT_EQ(second->queue.size(), 1u);
    Conversations().CloseAllConversations();
    EXPECT_TRUE(second->queue.empty());
}

// With the user's presence at 100 and replies switched on, bob's first message is answered with
// the chosen text under N: auto-reply, which the dialog also shows as a notice. His second message
// carries that header itself: it is received but not answered, otherwise two clients with replies
// switched on could answer each other without end.
TEST_F(ConversationMessagingTest, AutoReplyAnswersOnceAndNeverAReply) {
    agent->Manager().GetUserManager().GetUser()->m_presence.m_basicValue = 100;
    CUserConfiguration& settings = agent->Manager().GetConfigurationManager().GetSet().user;
    settings.AutoReplyEnabled = true;
    settings.AutoReplies = {L"away now"};
    settings.AutoReplyIndex = 0;
    const std::string message = ChatPeer::Request("M", "sip:916098834@qlp.example.cn",
                                                  {"F: sip:900002@qlp.example.cn;p=100002", "I: 41", "Q: 1 M",
                                                   "C: text/plain"},
                                                  "are you there");
    PushMain(message);
    ASSERT_TRUE(Pump([&] { return main.Count("M") == 1; }));
    EXPECT_EQ(ChatPeer::Header(main.Requests("M").at(0), "N"), "auto-reply");
    EXPECT_EQ(ChatPeer::Body(main.Requests("M").at(0)), "away now");
    EXPECT_TRUE(Has("notice away now"));
    std::string reply = ChatPeer::Request("M", "sip:916098834@qlp.example.cn",
                                          {"F: sip:900002@qlp.example.cn;p=100002", "I: 41", "Q: 2 M",
                                           "N: auto-reply", "C: text/plain"},
                                          "me too");
    PushMain(reply);
    ASSERT_TRUE(Pump([&] { return received.size() == 2; }));
    Settle();
    EXPECT_EQ(main.Count("M"), 1u);
}

}  // namespace
}  // namespace quillo::test

// Requests that reach the conversations on the main connection and on a dialog's chat-server connection.
#include "tests/zqlib/biz/conversation/ConversationFixture.h"

namespace quillo::test {
namespace {

using namespace zqbiz;

class ConversationDispatchTest : public ConversationTest {
  protected:
    static std::string Message(const std::string& from, int callId, const std::vector<std::string>& extra,
                               const std::string& body = "hello") {
        std::vector<std::string> headers = {"F: " + from, "I: " + std::to_string(callId), "Q: 1 M"};
        headers.insert(headers.end(), extra.begin(), extra.end());
        return ChatPeer::Request("M", "sip:916098834@qlp.example.cn", headers, body);
    }
    // Counts what the agent has sent back on the main connection since the test began, so repeated
    // checks have to compare with a value taken before the push.
    size_t Answers() const { return main.Count("QLP/4.0"); }
    void Block(const std::wstring& uri) {
        auto entry = std::make_shared<CBlockContact>();
        entry->uri = uri;
        Collection().AddBlocked(entry);
    }
};

// Being answered, being signalled and opening a conversation are separate results. A blocked buddy
// gets an answer and a conversation but no signal, a stranger gets just the answer, and messages
// from the own address or a group get nothing here.
TEST_F(ConversationDispatchTest, MainConnectionMessagesGoToTheirHandlers) {
    struct Case {
        const char* name;
        std::string message;
        bool answered;
        std::string signal;  // "" for none
        bool opens;          // a conversation was created
    };
    const std::string bobUri = "sip:900002@qlp.example.cn;p=100002";
    const std::string carolUri = "sip:900003@qlp.example.cn;p=100003";
    const std::vector<Case> cases = {
        {"buddy", Message(bobUri, 31, {"C: text/plain"}), true, "received hello from " + bobUri, true},
        {"SMS2Quillo", Message(bobUri, 32, {"N: SMS2Quillo"}), false, "", false},
        // The system-message manager answers it once; conversations leave it alone.
        {"system message", Message("sip:10000@qlp.example.cn", 33, {"N: system-message"}), true, "", false},
        {"own address", Message("sip:916098834@qlp.example.cn;p=5166", 34, {}), false, "", false},
        {"personal group", Message("sip:PG5000@qlp.example.cn", 35, {}), false, "", false},
        {"temporary group", Message("sip:TG6000@qlp.example.cn", 36, {}), false, "", false},
        {"unparsable sender", Message("nobody", 37, {}), false, "", false},
        {"stranger without DivoIM", Message("sip:900777@qlp.example.cn;p=100777", 38, {}), true, "", false},
        {"blocked buddy", Message(carolUri, 39, {}), true, "", true},
        // SO cannot stand in for the sender on a one-to-one message, nor slip past a block.
        {"SO of a one-to-one message", Message(carolUri, 40, {"SO: " + bobUri}), true, "", true},
        {"SO naming a blocked sender", Message(bobUri, 41, {"SO: " + carolUri}), true,
         "received hello from " + bobUri, true},
    };
    Block(kCarol);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Several rows come from the same sender, so a conversation left from an earlier row would
        // make the check on opening meaningless.
        Conversations().CloseAllConversations();
        events.clear();
        const size_t answers = Answers();
        PushMain(c.message);
        // Many rows expect nothing to happen, which leaves no condition to wait for; the agent is
        // given time to do something wrong instead.
        Settle();
        EXPECT_EQ(Answers(), answers + (c.answered ? 1 : 0));
        std::string signal;
        for (const std::string& e : events) {
            // Keeps entries that begin with "received" and passes over other events. A row without
            // one leaves the string empty, matching "" in the table.
            if (e.rfind("received", 0) == 0) signal = e;
        }
        EXPECT_EQ(signal, c.signal);
        EXPECT_EQ(!Conversations().GetConversations().empty(), c.opens);
    }
}

TEST_F(ConversationDispatchTest, ReceivedMessageIsAnsweredSignalledAndSaved) {
    PushMain(Message("sip:900002@qlp.example.cn;p=100002", 50,
                     {"C: text/html-fragment", "XI: m-1", "N: OfflineMsg", "D: Tue, 15 Dec 2026 03:00:00 GMT"},
                     "<Font>hey</Font>"));
    // Waits for both, so the test does not depend on whether the message is saved or answered
    // first.
    ASSERT_TRUE(Pump([&] { return history->saved.size() == 1 && Answers() == 1; }));
    const std::string answer = main.Requests("QLP/4.0").at(0);
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "QLP/4.0 200 OK");
    EXPECT_EQ(ChatPeer::Header(answer, "I"), "50");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]->text, L"<Font>hey</Font>");
    EXPECT_EQ(received[0]->format, 1);
    EXPECT_EQ(received[0]->messageId, L"m-1");
    EXPECT_EQ(received[0]->offline, 1);
    ASSERT_EQ(received[0]->participants.size(), 1u);  // the user; the sender is not a receiver
    // The signal carries the fragment as sent, while the history gets the text without its markup.
    EXPECT_EQ(history->saved[0]->text, L"hey");
    EXPECT_EQ(history->saved[0]->kind, MessageTypeIm);
    EXPECT_EQ(history->saved[0]->time, received[0]->time);
}

TEST_F(ConversationDispatchTest, MessagesWhileSignedOutAreNotAnswered) {
    // Just the login state changes; the connection stays open, so the peer can still deliver the
    // message and the silence below is the agent's decision.
    agent->Manager().GetLoginManager().SetLoginState(LoginStateSigningIn);
    PushMain(Message("sip:900002@qlp.example.cn;p=100002", 51, {}));
    Settle();
    EXPECT_EQ(Answers(), 0u);
    EXPECT_TRUE(received.empty());
}

TEST_F(ConversationDispatchTest, InvitationsOnTheMainConnection) {
    auto invite = [](int callId, const std::string& body) {
        return ChatPeer::Request("I", "sip:916098834@qlp.example.cn",
                                 {"F: sip:900002@qlp.example.cn;p=100002", "I: " + std::to_string(callId), "Q: 1 I",
                                  "K: text/html-fragment", "K: multiparty"},
                                 body);
    };
    // Without "m=message" nothing happens at all.
    PushMain(invite(60, " s=session "));
    Settle();
    EXPECT_EQ(Answers(), 0u);
    EXPECT_TRUE(Conversations().GetConversations().empty());

    PushMain(invite(61, " s=session m=message "));
    ASSERT_TRUE(Pump([&] { return Answers() == 1; }));
    const std::string answer = main.Requests("QLP/4.0").at(0);
    // Compared as a whole: F, I, Q, both K lines and the body come back as they were sent. The
    // length of 21 counts the blanks at both ends and the one between the two nine-character
    // fields.
    EXPECT_EQ(answer, "QLP/4.0 200 OK\r\nF: sip:900002@qlp.example.cn;p=100002\r\nI: 61\r\nQ: 1 I\r\n"
                      "K: text/html-fragment\r\nK: multiparty\r\nL: 21\r\n\r\n s=session m=message ");
    ASSERT_EQ(Conversations().GetConversations().size(), 1u);
    const CImConversationPtr first = Conversations().GetConversations()[0];
    EXPECT_EQ(first->callId, 61);
    // This invitation names no chat server, so the dialog is established as soon as it is
    // answered, with the inviter counted as present.
    EXPECT_EQ(first->GetFirstDialog()->status, DialogEstablished);
    EXPECT_EQ(first->GetFirstDialog()->peerPresent, 1);

    // The same call id again replaces the conversation, without BYE.
    PushMain(invite(61, " s=session m=message "));
    ASSERT_TRUE(Pump([&] { return Answers() == 2; }));
    ASSERT_EQ(Conversations().GetConversations().size(), 1u);
    // The variable still holds the replaced conversation, so a different pointer means a new
    // object.
    EXPECT_NE(Conversations().GetConversations()[0], first);
    EXPECT_EQ(main.Count("B"), 0u);
}

TEST_F(ConversationDispatchTest, ChatServerInvitationConnectsOnceAndEstablishesOnEntry) {
    // The port of the local chat peer goes into the invitation's A header, which tells the agent
    // where to connect.
    const std::string port = std::to_string(chat.peer.Port());
    const std::string invite = ChatPeer::Request(
        "I", "sip:916098834@qlp.example.cn",
        {"F: sip:900002@qlp.example.cn;p=100002", "I: 70", "Q: 1 I", "XI: inv-1",
         "A: CS address=\"127.0.0.1:" + port + "\",credential=\"cred-9\""},
        " s=session m=message \r\na=user:sip:900002@qlp.example.cn;p=100002\r\na=user:sip:900003@qlp.example.cn");
    PushMain(invite);
    // The R shows that the agent has reached the chat server, so the repeated invitation arrives
    // while the first is already being carried out. It is recognised by its XI value and must not
    // lead to a second conversation.
    ASSERT_TRUE(Pump([&] { return chat.Count("R") == 1; }));
    PushMain(invite);  // the same invitation id: ignored
    Settle();
    ASSERT_EQ(Conversations().GetConversations().size(), 1u);
    const CImDialogPtr dialog = Conversations().GetConversations()[0]->GetFirstDialog();
    // Taken from the a=user: lines of the body, in their order and with the p parameter kept where
    // there is one.
    EXPECT_EQ(dialog->memberUris,
              (std::vector<std::wstring>{L"sip:900002@qlp.example.cn;p=100002", L"sip:900003@qlp.example.cn"}));
    // The credential from the invitation is passed on as the auth value when the agent registers
    // at the chat server.
    EXPECT_EQ(ChatPeer::Header(chat.Requests("R").at(0), "A"), "TICKS auth=\"cred-9\"");
    EXPECT_EQ(Answers(), 0u);  // the invitation itself is not answered
    // The participant events below arrive as requests on the chat connection, so the dialog has to
    // be listening there before they are pushed.
    ASSERT_TRUE(Pump([&] { return dialog->requestLink.connected(); }));
    EXPECT_EQ(chat.Count("S", "InviteBuddy"), 0u);  // the peer is present already
    PushChat(ParticipantEvent("USERENTERED", kBob));
    ASSERT_TRUE(Pump([&] { return dialog->status == DialogEstablished; }));
    // A second entry of the same URI raises no signal.
    PushChat(ParticipantEvent("USERENTERED", kBob, 2));
    PushChat(ParticipantEvent("USERENTERED", kCarol, 3));
    // Carol's entry was pushed last on the same connection, so once she is counted, bob's repeated
    // entry has been handled too.
    ASSERT_TRUE(Pump([&] { return dialog->participants.size() == 2; }));
    size_t entered = 0;
    for (const std::string& e : events) entered += e.rfind("entered", 0) == 0;
    EXPECT_EQ(entered, 1u);  // bob is the dialog's participant from the start
    // A message on the chat connection is answered there and raised.
    PushChat(ChatPeer::Request("M", "sip:916098834@qlp.example.cn",
                               {"F: sip:TG6000@qlp.example.cn", "I: 9", "Q: 1 M", "SO: " + zqsys::WideToUtf8(kCarol)},
                               "from carol"));
    ASSERT_TRUE(Pump([&] { return received.size() == 1; }));
    // F names the group and SO the person. On the chat connection the signal carries the SO
    // sender, whereas SO is ignored for one-to-one messages on the main connection.
    EXPECT_EQ(events.back(), "received from carol from " + zqsys::WideToUtf8(kCarol));
    ASSERT_TRUE(Pump([&] { return chat.Count("QLP/4.0") == 1; }));
    // Left by carol: signalled; left by bob too: the last one closes the chat without a left signal.
    PushChat(ParticipantEvent("USERLEFT", kCarol, 4));
    // Carol has to be gone before bob leaves, otherwise his leaving would not be that of the last
    // participant.
    ASSERT_TRUE(Pump([&] { return Has("left " + zqsys::WideToUtf8(kCarol)); }));
    PushChat(ParticipantEvent("USERLEFT", kBob, 5));
    ASSERT_TRUE(Pump([&] { return Conversations().GetConversations().empty(); }));
    EXPECT_FALSE(Has("left " + zqsys::WideToUtf8(kBob)));
}

TEST_F(ConversationDispatchTest, ByeAndInfoInAnEstablishedChat) {
    const CImDialogPtr dialog = EstablishWithBob();
    ASSERT_TRUE(dialog);
    const std::string from = "F: " + zqsys::WideToUtf8(kBob);
    PushChat(ChatPeer::Request("IN", "sip:916098834@qlp.example.cn", {from, "I: 9", "Q: 2 IN"},
                               "<is-composing><state>nudge</state></is-composing>"));
    ASSERT_TRUE(Pump([&] { return Has("nudge " + zqsys::WideToUtf8(kBob)); }));
    ASSERT_TRUE(Pump([&] { return chat.Count("QLP/4.0") == 1; }));
    // An INFO without a body is not answered.
    PushChat(ChatPeer::Request("IN", "sip:916098834@qlp.example.cn", {from, "I: 9", "Q: 3 IN"}));
    PushChat(ChatPeer::Request("B", "sip:916098834@qlp.example.cn", {from, "I: 9", "Q: 4 B"}));
    ASSERT_TRUE(Pump([&] { return Conversations().GetConversations().empty(); }));
    // The answer to the B still goes out although the conversation is already removed.
    ASSERT_TRUE(Pump([&] { return chat.Count("QLP/4.0") == 2; }));
    // The second answer belonging to the B proves that the INFO without a body got none; had it
    // been answered, "Q: 3 IN" would stand at this place.
    EXPECT_NE(chat.Requests("QLP/4.0").at(1).find("Q: 4 B"), std::string::npos);
}

TEST_F(ConversationDispatchTest, NudgesWaitForTheEstablishedChat) {
    // Without an answer to InviteBuddy the dialog stays short of established, so the nudge has to
    // wait.
    chat.Silence("S", "InviteBuddy");
    const CImDialogPtr dialog = Conversations().FindOrCreateConversation(bob->m_contactId)->GetFirstDialog();
    Conversations().SendNudge(dialog);
    ASSERT_TRUE(Pump([&] { return chat.Count("S", "InviteBuddy") == 1; }));
    // Changed while the nudge is waiting, so the request is built with rich text on; its T header
    // is expected to be empty all the same.
    dialog->richText = 1;
    // Bob's entry establishes the chat and releases the nudge, although InviteBuddy was never
    // answered.
    PushChat(ParticipantEvent("USERENTERED", kBob));
    ASSERT_TRUE(Pump([&] { return chat.Count("IN") == 1; }));
    EXPECT_EQ(ChatPeer::Body(chat.Requests("IN").at(0)), "<is-composing><state>nudge</state></is-composing>");
    EXPECT_EQ(ChatPeer::Header(chat.Requests("IN").at(0), "T"), "");
}

TEST_F(ConversationDispatchTest, DirectSmsIsRaisedOutsideADialog) {
    PushMain(Message("sip:10000@qlp.example.cn", 80, {"N: DirectSMS", "SO: tel:13800138000"}, "sms text"));
    ASSERT_TRUE(Pump([&] { return history->saved.size() == 1 && Answers() == 1; }));
    // F is a system address and SO gives the phone number. The signal shows the number without its
    // scheme, the saved sender keeps the tel: form, and no conversation is opened.
    EXPECT_TRUE(Has("outside sms text 13800138000"));
    EXPECT_EQ(history->saved[0]->sender->Uri().GetText(), L"tel:13800138000");
    EXPECT_EQ(history->saved[0]->status, 1);
    EXPECT_TRUE(Conversations().GetConversations().empty());
}

TEST_F(ConversationDispatchTest, ParticipantEventsOfHostileSizeStayBounded) {
    const CImDialogPtr dialog = EstablishWithBob();
    ASSERT_TRUE(dialog);
    std::string body = "<events><event type=\"userentered\">";
    // The addresses run from 800000 to 801499 without a repeat, so dropping duplicates cannot be
    // what keeps the list short.
    for (int i = 0; i < 1500; ++i) body += "<member uri=\"sip:" + std::to_string(800000 + i) + "@qlp.example.cn\"/>";
    body += "</event></events>";
    PushChat(ChatPeer::Request("N", "sip:916098834@qlp.example.cn", {"F: sip:chat", "I: 9", "Q: 2 N", "N: Conversation"},
                               body));
    ASSERT_TRUE(Pump([&] { return dialog->participants.size() > 1; }));
    // The wait above ends at the first newcomer; the rest must have time to be added before an
    // upper bound means anything.
    Settle();
    // Bob is present since the chat was established, which leaves room for at most 1000 of the
    // 1500 members.
    EXPECT_LE(dialog->participants.size(), 1001u);
}

}  // namespace
}  // namespace quillo::test

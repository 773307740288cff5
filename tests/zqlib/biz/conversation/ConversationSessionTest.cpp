// Conversations and dialogs, chat-server sessions and the INVITE fall-back, on the scripted main connection and
// the scripted chat server.
#include "tests/zqlib/biz/conversation/ConversationFixture.h"

#include "tests/support/QlpTunnelPeer.h"
#include "zqlib/protocol/qlp/QlpHeaders.h"

namespace quillo::test {
namespace {

using namespace zqbiz;

// The three setup requests are compared byte for byte, so a change in header order, spacing or
// numbering fails here. Their Q values run 1 S, 2 R, 3 S: StartChat on the main connection and the
// two requests on the chat server share call id 1 and one sequence.
TEST_F(ConversationTest, ChatServerPathSendsItsExactRequestsAndEstablishes) {
    const CImConversationPtr conversation = Conversations().FindOrCreateConversation(bob->m_contactId);
    ASSERT_TRUE(conversation);
    EXPECT_EQ(conversation->conversationId, 8193);
    const CImDialogPtr dialog = conversation->GetFirstDialog();
    EXPECT_EQ(dialog->dialogId, 4097);
    // The conversation comes back before any answer has arrived, so this must be checked ahead of
    // the first Pump, which lets the setup go on.
    EXPECT_EQ(dialog->status, DialogSettingUp);

    // InviteBuddy is the last of the three requests. Once it is recorded, StartChat and R are
    // recorded too, and the at(0) calls below cannot run past the end of an empty list.
    ASSERT_TRUE(Pump([&] { return chat.Count("S", "InviteBuddy") == 1; }));
    const std::string own = "sip:916098834@qlp.example.cn;p=5166";
    EXPECT_EQ(main.Requests("S", "StartChat").at(0),
              "S " + own + " QLP/4.0\r\nF: " + own + "\r\nI: 1\r\nQ: 1 S\r\nN: StartChat\r\n\r\n");
    EXPECT_EQ(chat.Requests("R").at(0), "R " + own + " QLP/4.0\r\nF: " + own +
                                             "\r\nI: 1\r\nQ: 2 R\r\nA: TICKS auth=\"cred-1\"\r\nK: text/html-fragment\r\n"
                                             "K: nudge\r\nK: multiparty\r\n\r\n");
    const std::string body = "<args><contacts><contact uri=\"sip:900002@qlp.example.cn;p=100002\" /></contacts></args>";
    EXPECT_EQ(chat.Requests("S", "InviteBuddy").at(0), "S " + own + " QLP/4.0\r\nF: " + own +
                                                            "\r\nI: 1\r\nQ: 3 S\r\nN: InviteBuddy\r\nL: " +
                                                            std::to_string(body.size()) + "\r\n\r\n" + body);
    // Registered but not established until bob enters; a message waits in the queue meanwhile.
    EXPECT_EQ(dialog->status, DialogSettingUp);
    // A ready session and an established dialog are two different states: the chat server has
    // accepted the registration, yet messages still have to wait.
    EXPECT_TRUE(dialog->IsSessionReady());
    Conversations().SendImMessage(dialog, L"<b>hi</b> bob", 1, 0);
    // An expected count of zero proves something only after Settle. Without it the check would
    // pass before a message sent too early could reach the server.
    Settle();
    EXPECT_EQ(chat.Count("M"), 0u);

    // Bob's entry is what moves the dialog from status 1 to 2 and releases the queued message.
    PushChat(ParticipantEvent("USERENTERED", kBob));
    ASSERT_TRUE(Pump([&] { return chat.Count("M") == 1; }));
    EXPECT_FALSE(Has("entered sip:900002@qlp.example.cn;p=100002"));  // bob was the participant already
    EXPECT_TRUE(Has("status 4097 1->2"));
    // On the dialog's own connection: no T, a fresh call id with CSeq 1, plain text to a plain-text peer.
    EXPECT_EQ(chat.Requests("M").at(0), "M qlp.example.cn QLP/4.0\r\nF: " + own +
                                            "\r\nI: 1\r\nQ: 1 M\r\nC: text/plain\r\nK: SaveHistory\r\nL: 6\r\n\r\nhi bob");
    // The history holds the text as it was sent, with the markup gone: "<b>hi</b> bob" becomes the
    // six bytes of "hi bob", which is also the L value above. The save is awaited separately, as
    // it need not be done when the server sees the message.
    ASSERT_TRUE(Pump([&] { return history->saved.size() == 1; }));
    EXPECT_EQ(history->saved[0]->text, L"hi bob");
    EXPECT_EQ(history->saved[0]->messageId.size(), 32u);
}

// Each case breaks one step of the chat-server path and expects the same end: one more INVITE on
// the main connection and an established dialog without a user agent of its own.
TEST_F(ConversationTest, ChatServerPathFailuresFallBackToInviteOnTheMainConnection) {
    struct Case {
        const char* name;
        // Runs after the working script is in place and before the new agent exists, so it has to
        // override just the one answer that its case is about.
        std::function<void(ConversationTest&)> arrange;
        bool connects;  // the chat server saw a connection
    };
    // The "no credential" case uses the real port of the listening chat server. That no R arrives
    // there shows that the missing credential stops the attempt, not an unreachable address.
    const std::string port = std::to_string(chat.peer.Port());
    const std::vector<Case> cases = {
        {"StartChat refused", [](ConversationTest& t) { t.AnswerStartChat("address=\"127.0.0.1:1\"", 486); }, false},
        {"no credential", [port](ConversationTest& t) { t.AnswerStartChat("address=\"127.0.0.1:" + port + "\""); }, false},
        {"port 0", [](ConversationTest& t) { t.AnswerStartChat("address=\"127.0.0.1:0\",credential=\"c\""); }, false},
        {"port 70000", [](ConversationTest& t) { t.AnswerStartChat("address=\"127.0.0.1:70000\",credential=\"c\""); }, false},
        {"no port", [](ConversationTest& t) { t.AnswerStartChat("address=\"127.0.0.1\",credential=\"c\""); }, false},
        {"REGISTER 403", [](ConversationTest& t) { t.chat.Answer("R", "", 403); }, true},
        {"InviteBuddy 500", [](ConversationTest& t) { t.chat.Answer("S", "InviteBuddy", 500); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The subscriptions of the last case go before the agent they were made on. Listen()
        // subscribes again once the new agent and buddy exist.
        links.clear();
        events.clear();
        agent.reset();
        chat.ChatServerMode();
        AnswerStartChat("address=\"127.0.0.1:" + port + "\",credential=\"cred-1\"");
        // The peers outlive the cases and their counts keep growing, so each case compares with
        // the count taken before it. A received R serves as the sign that the chat server was
        // reached.
        const size_t connectionsBefore = chat.Count("R");
        c.arrange(*this);
        agent = std::make_unique<AgentHarness>(context, main.Script());
        agent->Manager().GetLoginManager().SetLoginState(LoginStateSignedIn);
        bob = AddBuddy(kBob, 400);
        Listen();
        const size_t invitesBefore = main.Count("I");
        const CImDialogPtr dialog = Conversations().FindOrCreateConversation(bob->m_contactId)->GetFirstDialog();
        ASSERT_TRUE(Pump([&] { return dialog->status == DialogEstablished; }));
        EXPECT_EQ(main.Count("I"), invitesBefore + 1);
        EXPECT_EQ(chat.Count("R") > connectionsBefore, c.connects);
        // Without its own user agent the dialog shares the main connection, which is why the
        // INVITE has to name bob in a T header.
        EXPECT_FALSE(dialog->GetUserAgent());
        const std::string invite = main.Requests("I").back();
        EXPECT_EQ(ChatPeer::Header(invite, "T"), "sip:900002@qlp.example.cn;p=100002");
        EXPECT_EQ(ChatPeer::Body(invite), " s=session m=message ");
        chat.ChatServerMode();
    }
}

// Both messages are queued while StartChat is still open. They must survive the change of path and
// leave in the order they were given, now addressed with T.
TEST_F(ConversationTest, StartChatWithoutAnswerFallsBackAndSendsTheQueue) {
    main.Silence("S", "StartChat");
    const CImDialogPtr dialog = Conversations().FindOrCreateConversation(bob->m_contactId)->GetFirstDialog();
    Conversations().SendImMessage(dialog, L"one", 0, 0);
    Conversations().SendImMessage(dialog, L"two", 0, 0);
    ASSERT_TRUE(Pump([&] { return main.Count("S", "StartChat") == 1; }));
    // The clock counts milliseconds, so this jump of 91 seconds expires the unanswered StartChat
    // without a real wait. It has to follow the Pump above: a request sent after the jump would
    // start its time-out at the later time.
    clock.Set(clock.Now() + 91'000);
    ASSERT_TRUE(Pump([&] { return main.Count("M") == 2; }, 8000));
    const auto messages = main.Requests("M");
    EXPECT_EQ(ChatPeer::Body(messages[0]), "one");
    EXPECT_EQ(ChatPeer::Body(messages[1]), "two");
    EXPECT_EQ(ChatPeer::Header(messages[0], "T"), "sip:900002@qlp.example.cn;p=100002");
    EXPECT_EQ(dialog->status, DialogEstablished);
}

// Calls the parser directly, with no connection involved. The type decides which of the entries,
// separated by semicolons, may be used.
TEST_F(ConversationTest, AddressEntriesAreChosenByTheMainConnectionType) {
    struct Case {
        std::wstring address;
        int32_t type;
        bool usable;
        std::wstring host;
        uint16_t port;
    };
    // Type 1 takes the first entry that is not empty. Type 2 passes over the first entry and takes
    // the next one on port 443: "a:443;b:80;c:443" gives c, while "a:443" alone gives nothing.
    // Type 3 finds no usable entry. 65536 is one more than a uint16_t holds and must be refused,
    // not wrapped to 0. In "[::1]:8080" the last colon separates the port and the brackets stay
    // with the host.
    const std::vector<Case> cases = {
        {L"a:1;b:443;c:443", 1, true, L"a", 1},
        {L"a:1;b:443;c:443", 2, true, L"b", 443},
        {L"a:443", 2, false, L"", 0},
        {L"a:443;b:80;c:443", 2, true, L"c", 443},
        {L"a:443", 3, false, L"", 0},
        {L"a", 1, false, L"", 0},
        {L"a:65536", 1, false, L"", 0},
        {L"a:x1", 1, false, L"", 0},
        {L";;h:5060", 1, true, L"h", 5060},
        {L"[::1]:8080", 1, true, L"[::1]", 8080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(zqsys::WideToUtf8(c.address) + " type " + std::to_string(c.type));
        zqprotocol::qlp::CQlpAuthorizationHeader header(L"CS address=\"" + c.address + L"\",credential=\"k\"");
        std::wstring host, credential;
        uint16_t port = 0;
        EXPECT_EQ(CConversationManagerImpl::ParseAddressCredential(&header, c.type, host, port, credential), c.usable);
        // The outputs are checked for usable addresses alone; what they hold after a refusal is
        // left open.
        if (c.usable) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
            EXPECT_EQ(credential, L"k");
        }
    }
}

// The stored expires can differ from the one the server sent: 400 is kept as 300, while 600 stays
// 600. The keep-alive period follows the stored value.
TEST_F(ConversationTest, OneChatKeepAliveTimerWithTheExpiresItWasGiven) {
    struct Case {
        int expires;
        int32_t stored;
    };
    // Counts the chat connections that must have closed before a round may start: none before the
    // first round, one before the second.
    size_t closed = 0;
    for (const Case& c : {Case{400, 300}, Case{600, 600}}) {
        SCOPED_TRACE(c.expires);
        links.clear();
        agent.reset();
        // The chat server serves the new agent only once the last one's connection is gone.
        ASSERT_TRUE(chat.peer.WaitForClosed(closed));
        ++closed;
        chat.ChatServerMode(c.expires);
        agent = std::make_unique<AgentHarness>(context, main.Script());
        agent->Manager().GetLoginManager().SetLoginState(LoginStateSignedIn);
        bob = AddBuddy(kBob, 400);
        carol = AddBuddy(kCarol, 400);
        // Taken after sign-in, so that timers already running are part of the baseline and the
        // dialog has to account for exactly one more.
        const size_t timers = agent->Manager().GetTimers().GetCount();
        const CImDialogPtr first = EstablishWithBob();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->expires, c.stored);
        EXPECT_EQ(agent->Manager().GetTimers().GetCount(), timers + 1);
        // The timer fires at 0.7 x the stored expires for a dialog of two participants on its own connection.
        PushChat(ParticipantEvent("USERENTERED", kCarol));
        ASSERT_TRUE(Pump([&] { return first->participants.size() == 2; }));
        // Seconds times 1000 times 0.7, in whole milliseconds: 300 gives 210,000 and 600 gives
        // 420,000.
        const int64_t period = static_cast<int64_t>(c.stored) * 700;
        // The chat server keeps what every round sent, so each round counts from what was there before it.
        const size_t before = chat.Count("IN");
        // The two jumps enclose the due time. For 300 the first stops at 209,000 ms, where nothing
        // may be sent, and the second reaches 211,000 ms, where exactly one IN must follow.
        clock.Set(clock.Now() + period - 1000);
        agent->Tick();
        Settle();
        EXPECT_EQ(chat.Count("IN"), before);
        clock.Set(clock.Now() + 2000);
        agent->Tick();
        ASSERT_TRUE(Pump([&] { return chat.Count("IN") == before + 1; }));
        // The count before the round is also the index of the first request sent in it.
        EXPECT_NE(ChatPeer::Body(chat.Requests("IN").at(before)).find("<state>keep-alive</state>"), std::string::npos);
        Conversations().CloseAllConversations();
    }
}

// The login handler is called directly with made-up state changes, so no sign-in traffic is
// needed. A timer left over from the first session would make the final count larger than the
// baseline.
TEST_F(ConversationTest, ASecondSignInReplacesTheKeepAliveTimersOfTheFirst) {
    CLoginManager& login = agent->Manager().GetLoginManager();
    TLogonStatusChangedArgs args;
    args.oldState = LoginStateSigningIn;
    args.newState = LoginStateSignedIn;
    login.OnLoginStateChanged(args);
    const size_t timers = agent->Manager().GetTimers().GetCount();
    // Signed out and in again: the main and group keep-alive timers are the second sign-in's only.
    args.oldState = LoginStateSignedIn;
    args.newState = LoginStateOffline;
    login.OnLoginStateChanged(args);
    args.oldState = LoginStateSigningIn;
    args.newState = LoginStateSignedIn;
    login.OnLoginStateChanged(args);
    EXPECT_EQ(agent->Manager().GetTimers().GetCount(), timers);
}

TEST_F(ConversationTest, ASecondRegisteredDialogAddsNoSecondTimer) {
    const size_t timers = agent->Manager().GetTimers().GetCount();
    ASSERT_TRUE(EstablishWithBob());
    const CImDialogPtr second = Conversations().FindOrCreateConversation(carol->m_contactId)->GetFirstDialog();
    // The second InviteBuddy shows that carol's dialog has got past its registration, the point by
    // which a second timer would have been added.
    ASSERT_TRUE(Pump([&] { return chat.Count("S", "InviteBuddy") == 2; }));
    EXPECT_EQ(agent->Manager().GetTimers().GetCount(), timers + 1);
}

// A 180 is neither success nor failure. The dialog must go on waiting: no InviteBuddy as after a
// success, and no INVITE on the main connection as after a failure.
TEST_F(ConversationTest, ProvisionalRegisterAnswerChangesNothing) {
    chat.Answer("R", "", 180);
    const CImDialogPtr dialog = Conversations().FindOrCreateConversation(bob->m_contactId)->GetFirstDialog();
    ASSERT_TRUE(Pump([&] { return chat.Count("R") == 1; }));
    Settle();
    EXPECT_EQ(dialog->status, DialogSettingUp);
    EXPECT_EQ(main.Count("I"), 0u);
    EXPECT_EQ(chat.Count("S"), 0u);
}

TEST_F(ConversationTest, OfflineContactGetsAnIdleDialogAndNoRequest) {
    const CImConversationPtr conversation = Conversations().FindOrCreateConversation(dave->m_contactId);
    ASSERT_TRUE(conversation);
    EXPECT_EQ(conversation->GetFirstDialog()->status, DialogIdle);
    Settle();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(main.Count("S", "StartChat"), 0u);
    // Unknown contacts give a null conversation and use up no id: carol's conversation below gets
    // 8194, right after dave's 8193, and her dialog gets 4098 after 4097.
    EXPECT_FALSE(Conversations().OpenConversation({99999, 99998}));
    // Ids grow and are never reused.
    const CImConversationPtr again = Conversations().FindOrCreateConversation(carol->m_contactId);
    EXPECT_EQ(again->conversationId, 8194);
    EXPECT_EQ(again->GetFirstDialog()->dialogId, 4098);
}

TEST_F(ConversationTest, SeveralContactsOpenAMultiPartyDialogOnlyWithTwoCapable) {
    const CImConversationPtr one = Conversations().OpenConversation({dave->m_contactId, bob->m_contactId});
    ASSERT_TRUE(one);
    // Only bob is capable: a one-to-one chat with the first contact given, dave, who is offline.
    EXPECT_EQ(one->GetFirstDialog()->targetUri, kDave);
    EXPECT_EQ(one->GetFirstDialog()->status, DialogIdle);
    const CImConversationPtr two = Conversations().OpenConversation({bob->m_contactId, carol->m_contactId});
    const CImDialogPtr dialog = two->GetFirstDialog();
    // Both contacts are held as invitees, while participants has a single entry at this point. A
    // check of participants alone would therefore miss one of them.
    EXPECT_EQ(dialog->participants.size(), 1u);
    EXPECT_EQ(dialog->invitees.size(), 2u);
    // One request has to carry both addresses. Two separate invitations would not match the
    // expected count of 1 and a shared body.
    ASSERT_TRUE(Pump([&] { return chat.Count("S", "InviteBuddy") == 1; }));
    const std::string body = ChatPeer::Body(chat.Requests("S", "InviteBuddy").at(0));
    EXPECT_NE(body.find("p=100002"), std::string::npos);
    EXPECT_NE(body.find("p=100003"), std::string::npos);
}

// The test holds its own pointer to the dialog, so the final status can still be read after the
// manager has dropped the conversation.
TEST_F(ConversationTest, ChatServerConnectionLossClosesTheConversation) {
    const CImDialogPtr dialog = EstablishWithBob();
    ASSERT_TRUE(dialog);
    chat.peer.CloseConnection();
    ASSERT_TRUE(Pump([&] { return Conversations().GetConversations().empty(); }));
    EXPECT_EQ(dialog->status, DialogClosed);
    EXPECT_FALSE(dialog->GetUserAgent());
}

TEST_F(ConversationTest, ForcedCloseSendsByeAndReleasesTheConnection) {
    const CImDialogPtr dialog = EstablishWithBob();
    ASSERT_TRUE(dialog);
    // Established with a session: a close without force keeps the chat.
    Conversations().CloseConversation(false, dialog->GetConversation());
    EXPECT_EQ(Conversations().GetConversations().size(), 1u);
    Conversations().CloseConversation(true, dialog->GetConversation());
    // The BYE leaves on the dialog's own connection and so has no T header, unlike the close over
    // the tunnel further down.
    ASSERT_TRUE(Pump([&] { return chat.Count("B") == 1; }));
    EXPECT_EQ(ChatPeer::Header(chat.Requests("B").at(0), "T"), "");
    EXPECT_TRUE(Conversations().GetConversations().empty());
    EXPECT_FALSE(dialog->GetUserAgent());
    // The connection goes once the BYE is answered.
    EXPECT_TRUE(Pump([&] { return chat.peer.WaitForClosed(1, 0); }));
    EXPECT_TRUE(Has("status 4097 2->3"));
}

TEST_F(ConversationTest, OverTheTunnelTheChatIsInvitedOnTheMainConnection) {
    // Hands every tunnelled message to the main connection's script and returns what it writes, so
    // main records the requests just as it does without a tunnel.
    QlpTunnelPeer tunnel([this](const std::string& message) { return main.Script()(message).writes; });
    links.clear();
    agent.reset();
    agent = std::make_unique<AgentHarness>(context, main.Script(), false);
    agent->Manager().GetLoginManager().SetLoginState(LoginStateSignedIn);
    bob = AddBuddy(kBob, 400);
    Listen();
    zqprotocol::qlp::TQlpConnectSetting setting;
    // Type 3 is the connection type for which the address test above finds no usable entry. Here
    // the chat is invited directly, and StartChat is never sent.
    setting.type = 3;
    setting.server = zqsys::Utf8ToWide(tunnel.Url());
    setting.credential = L"ssic-1";
    boost::shared_ptr<zqprotocol::qlp::CQlpUserAgent> userAgent;
    agent->Manager().GetQlpStack().Connect(setting, [&](const auto& result) { userAgent = result.userAgent; });
    // The tunnel polls on the QLP clock.
    auto pump = [&](const std::function<bool()>& done) {
        return Pump([&] {
            clock.Set(clock.Now() + 50);
            return done();
        }, 10000);
    };
    ASSERT_TRUE(pump([&] { return userAgent != nullptr; }));
    agent->Sap().SetUserAgent(userAgent);
    agent->Sap().SetRegistered(true);
    const CImDialogPtr dialog = Conversations().FindOrCreateConversation(bob->m_contactId)->GetFirstDialog();
    // Waits for the A as well as the status, because the exact text of the A is read below.
    ASSERT_TRUE(pump([&] { return dialog->status == DialogEstablished && main.Count("A") == 1; }));
    EXPECT_EQ(main.Count("S", "StartChat"), 0u);
    const std::string own = "sip:916098834@qlp.example.cn;p=5166";
    // The call keeps one sequence on the main connection: 1 I, 2 A, and then 3 M for the first
    // message. The body is 21 bytes long because its leading and trailing spaces count.
    EXPECT_EQ(main.Requests("I").at(0), "I " + own + " QLP/4.0\r\nF: " + own +
                                            "\r\nI: 1\r\nQ: 1 I\r\nT: sip:900002@qlp.example.cn;p=100002\r\n"
                                            "K: text/html-fragment\r\nK: multiparty\r\nL: 21\r\n\r\n s=session m=message ");
    EXPECT_EQ(main.Requests("A").at(0), "A " + own + " QLP/4.0\r\nF: " + own +
                                            "\r\nI: 1\r\nQ: 2 A\r\nT: sip:900002@qlp.example.cn;p=100002\r\n\r\n");
    Conversations().SendImMessage(dialog, L"through the tunnel", 0, 0);
    ASSERT_TRUE(pump([&] { return main.Count("M") == 1; }));
    const std::string message = main.Requests("M").at(0);
    EXPECT_EQ(ChatPeer::Header(message, "T"), "sip:900002@qlp.example.cn;p=100002");
    EXPECT_EQ(ChatPeer::Header(message, "Q"), "3 M");
    EXPECT_EQ(ChatPeer::Header(message, "N"), "");  // established: no CatMsg
    Conversations().CloseConversation(true, dialog->GetConversation());
    ASSERT_TRUE(pump([&] { return main.Count("B") == 1; }));
    EXPECT_EQ(ChatPeer::Header(main.Requests("B").at(0), "T"), "sip:900002@qlp.example.cn;p=100002");
    // The agent is a member of the fixture and would outlive the local tunnel, so it is destroyed
    // here while the tunnel still exists.
    agent.reset();
}

TEST_F(ConversationTest, ACapabilityQueryOnTheChatConnectionIsAnsweredThere) {
    const CImDialogPtr dialog = EstablishWithBob();
    ASSERT_TRUE(dialog);
    Settle();
    // A response starts with the protocol version, so counting by that word counts the answers the
    // client has sent. Both connections are counted beforehand, which makes the checks independent
    // of earlier answers.
    const size_t chatAnswers = chat.Count("QLP/4.0");
    const size_t mainAnswers = main.Count("QLP/4.0");
    PushChat(ChatPeer::Request("O", "sip:916098834@qlp.example.cn",
                               {"F: sip:900002@qlp.example.cn;p=100002", "I: 1", "Q: 7 O", "K: text/html-fragment",
                                "K: multiparty"}));
    ASSERT_TRUE(Pump([&] { return chat.Count("QLP/4.0") == chatAnswers + 1; }));
    const std::string answer = chat.Requests("QLP/4.0").back();
    EXPECT_EQ(answer.rfind("QLP/4.0 200 OK\r\n", 0), 0u);
    EXPECT_EQ(ChatPeer::Header(answer, "Q"), "7 O");
    EXPECT_NE(answer.find("K: text/html-fragment\r\nK: multiparty\r\n"), std::string::npos);
    EXPECT_EQ(dialog->richText, 1);
    // Gives a stray second answer time to show up on the main connection before its count is
    // compared.
    Settle();
    EXPECT_EQ(main.Count("QLP/4.0"), mainAnswers);
}

}  // namespace
}  // namespace quillo::test

// Two users of the real client chat through the local service's chat server: A opens the chat (StartChat, the
// chat server's REGISTER, InviteBuddy), B is invited and joins, both enter, messages go both ways in order, A
// nudges and A's BYE ends the chat on both sides.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/ClientDriver.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/ManualQlpClock.h"
#include "zqlib/biz/config/ConfigurationManager.h"
#include "zqlib/biz/config/GlobalConfiguration.h"
#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/biz/core/LoginManager.h"
#include "zqlib/biz/sap/SapManager.h"
#include "zqlib/biz/user/UserManager.h"
#include "zqlib/sys/util/StringUtil.h"

namespace quillo::e2e {
namespace {

using namespace zqbiz;

// What one user's conversations report.
struct TChatLog {
    std::vector<std::wstring> received;
    // The senders' service numbers: a stranger (C in B's eyes) has no user id, but every sender has a number.
    std::vector<std::wstring> senders;
    std::vector<std::wstring> failed;
    int nudges = 0;
    // Scoped connections: clearing the vector disconnects every handler. The handlers hold this
    // log's address, so the log must stay where it is while they are connected.
    std::vector<boost::signals2::scoped_connection> links;

    // Attaches to one manager and adds to what is already logged. After an agent is deleted and
    // created again, the log has to listen again to the new manager; the texts and counts so far
    // are kept.
    void Listen(CConversationManager& c) {
        links.emplace_back(c.OnMessageReceived.connect(
            [this](const CImDialogPtr&, const CImMessagePtr& m) {
                received.push_back(m->text);
                // A sender that is null or no CContact logs an empty number instead of being
                // skipped, so senders[i] always belongs to received[i].
                const auto* sender = dynamic_cast<const CContact*>(m->sender.get());
                senders.push_back(sender ? sender->Uri().GetNumber() : std::wstring());
            }));
        links.emplace_back(c.OnMessageSendFailed.connect(
            [this](const CImDialogPtr&, const CImMessagePtr& m, const std::wstring&) { failed.push_back(m->text); }));
        links.emplace_back(c.OnNudgeReceived.connect([this](const CImDialogPtr&, const CContactPtr&) { ++nudges; }));
    }
};

// Each test starts with A and B signed in and listened to. C and D exist in the service's seed,
// but their clients are null until a test creates them from A's driver. The tests mostly wait on
// A's Pump, also for conditions on the other clients.
class ChatTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::TSimSeed seed = DemoSeed();
        seed.users[1].verification.sso = "none";
        // C (A's contact 100003) signs in only where a test needs it.
        sim::TSimUser c;
        c.userId = "100003";
        c.sid = "900003";
        c.mobile = "13800000003";
        c.password = "demo-pass-3";
        c.profile["nickname"] = "Lee";
        // C's own list holds A, matching the entry A has for C.
        sim::TSimContact friendA;
        friendA.userId = "100001";
        friendA.uri = "sip:900001@example.com;p=100001";
        friendA.presence = 400;
        c.contacts.push_back(friendA);
        seed.users.push_back(c);
        // D (100004) is nobody's contact: a stranger to A.
        sim::TSimUser d;
        d.userId = "100004";
        d.sid = "900004";
        d.mobile = "13800000004";
        d.password = "demo-pass-4";
        d.profile["nickname"] = "Dee";
        seed.users.push_back(d);
        // The process id in the folder name keeps test processes that run at the same time apart.
        a = std::make_unique<CClientDriver>(
            std::filesystem::temp_directory_path() / ("quillo-e2e-chat-" + std::to_string(::getpid())), seed);
        ASSERT_EQ(a->StartError(), "");
        // Rich text and nudges are announced to the chat server.
        a->context.GetGlobalConfiguration().featureFlags |= 0x1 | 0x2;
        b = a->SignInDemoPair();
        ASSERT_TRUE(b);
        // The tests start only after B has seen A online, so the sign-in is settled on both sides.
        ASSERT_TRUE(b->Pump([&] { return b->lastPresence[L"100001"] == L"400"; }));
        // Possible only now: the conversation managers are reached through the agents that signing
        // in created.
        logA.Listen(A());
        logB.Listen(B());
    }
    // Handlers are disconnected while the managers they hang on still exist. The drivers then go
    // in reverse order, A's last, because the others were made from it and it holds the service.
    void TearDown() override {
        logA.links.clear();
        logB.links.clear();
        logC.links.clear();
        logD.links.clear();
        d.reset();
        c.reset();
        b.reset();
        a.reset();
    }

    // These four look the manager up on every call instead of keeping a reference, since
    // DeleteAgent and CreateAgent replace it during a test. C() and D() need their driver to have
    // been created.
    CConversationManager& A() { return a->Manager().GetConversationManager(); }
    CConversationManager& B() { return b->Manager().GetConversationManager(); }
    CConversationManager& C() { return c->Manager().GetConversationManager(); }
    CConversationManager& D() { return d->Manager().GetConversationManager(); }

    // A opens the chat with B and B enters: both dialogs established over the chat server.
    std::pair<CImDialogPtr, CImDialogPtr> OpenAB() {
        const CContactPtr bob = a->Manager().GetContactManager().GetCollection().FindContactByUserId(L"100002");
        EXPECT_TRUE(bob);
        // The function returns a value, so GoogleTest's ASSERT macros cannot be used in it.
        // Failures are recorded with EXPECT and an empty pair is returned, which callers must
        // check before using the dialogs.
        if (!bob) return {};
        const CImDialogPtr dialogA = A().FindOrCreateConversation(bob->m_contactId)->GetFirstDialog();
        // No message is sent here: getting the conversation is enough to start the chat. A's
        // dialog may be established before B's client has its conversation, so both are awaited.
        EXPECT_TRUE(a->Pump([&] { return dialogA->status == DialogEstablished && B().GetConversations().size() == 1; }));
        if (B().GetConversations().empty()) return {};
        const CImDialogPtr dialogB = B().GetConversations()[0]->GetFirstDialog();
        // B's conversation appears before its dialog is established, hence a second wait.
        EXPECT_TRUE(a->Pump([&] { return dialogB->status == DialogEstablished; }));
        return {dialogA, dialogB};
    }

    // A signs in again (as set up before by the caller) and chats with B on the main connections: the service
    // relays the INVITE and its answer, messages both ways in order, the nudge and the BYE.
    void ChatOnTheMainConnections() {
        // Callers must have cleared logA's links, deleted A's agent and changed the connection
        // settings first, because the new agent connects with what is set at this point.
        ASSERT_TRUE(a->CreateAgent("900001", "demo-pass-1"));
        ASSERT_EQ(a->Logon(), LoginStateSignedIn);
        ASSERT_TRUE(a->Pump([&] { return a->lastPresence[L"100002"] == L"400"; }));
        // The new agent has a new conversation manager, so the log is attached again. B's side has
        // kept its connection and its handlers.
        logA.Listen(A());
        const CContactPtr bob = a->Manager().GetContactManager().GetCollection().FindContactByUserId(L"100002");
        ASSERT_TRUE(bob);
        const CImConversationPtr conversation = A().FindOrCreateConversation(bob->m_contactId);
        const CImDialogPtr dialogA = conversation->GetFirstDialog();
        // Sent before the dialog is established. It is kept and must arrive ahead of everything
        // else, which is why B's log is expected to hold four texts below and A's only three.
        A().SendImMessage(dialogA, L"first", 0, 0);
        ASSERT_TRUE(a->Pump([&] { return dialogA->status == DialogEstablished && B().GetConversations().size() == 1; }));
        // No user agent means that the dialog has no chat-server connection of its own. This is
        // what tells these chats from the one in the chat-server proxy test, where the dialog has
        // one.
        EXPECT_FALSE(dialogA->GetUserAgent());
        const CImDialogPtr dialogB = B().GetConversations()[0]->GetFirstDialog();
        ASSERT_TRUE(a->Pump([&] { return dialogB->status == DialogEstablished && logB.received.size() == 1; }));
        EXPECT_FALSE(dialogB->GetUserAgent());
        for (int i = 1; i <= 3; ++i) B().SendImMessage(dialogB, L"b" + std::to_wstring(i), 0, 0);
        for (int i = 1; i <= 3; ++i) A().SendImMessage(dialogA, L"a" + std::to_wstring(i), 0, 0);
        // A gets b1 to b3; B gets "first" and a1 to a3, so 1 + 3 = 4.
        ASSERT_TRUE(a->Pump([&] { return logA.received.size() == 3 && logB.received.size() == 4; }));
        EXPECT_EQ(logA.received, (std::vector<std::wstring>{L"b1", L"b2", L"b3"}));
        EXPECT_EQ(logB.received, (std::vector<std::wstring>{L"first", L"a1", L"a2", L"a3"}));
        EXPECT_EQ(logA.senders, (std::vector<std::wstring>{L"900002", L"900002", L"900002"}));
        EXPECT_TRUE(logA.failed.empty());
        EXPECT_TRUE(logB.failed.empty());
        A().SendNudge(dialogA);
        ASSERT_TRUE(a->Pump([&] { return logB.nudges == 1; }));
        A().CloseConversation(true, conversation);
        ASSERT_TRUE(a->Pump([&] { return B().GetConversations().empty(); }));
        // The test's own pointer keeps the dialog readable after B's manager has dropped the
        // conversation.
        EXPECT_EQ(dialogB->status, DialogClosed);
    }

    // Declared ahead of the drivers, so it is constructed before them and outlives them. Only the
    // tunnel test moves it.
    test::ManualQlpClock clock;
    std::unique_ptr<CClientDriver> a, b, c, d;
    TChatLog logA, logB, logC, logD;
};

// The plain path: a message written during setup, then crossing messages, a nudge and the close,
// with the service asked at the end which transport A used.
TEST_F(ChatTest, AAndBChatOverTcp) {
    const CContactPtr bob = a->Manager().GetContactManager().GetCollection().FindContactByUserId(L"100002");
    ASSERT_TRUE(bob);
    const CImConversationPtr conversation = A().FindOrCreateConversation(bob->m_contactId);
    ASSERT_TRUE(conversation);
    const CImDialogPtr dialogA = conversation->GetFirstDialog();
    // Written while the chat is being set up: it waits and goes first once B has entered.
    A().SendImMessage(dialogA, L"<Font>你好</Font>", 1, 0);

    // When setup hangs, every message the service saw is added to the failure, since the last of
    // them shows how far the exchange got.
    if (!a->Pump([&] { return dialogA->status == DialogEstablished; })) {
        for (const auto& entry : a->service->Transcript()) ADD_FAILURE() << (entry.incoming ? "in " : "out ") << entry.text;
        FAIL() << "A's chat was not established";
    }
    ASSERT_TRUE(a->Pump([&] { return B().GetConversations().size() == 1; }));
    const CImDialogPtr dialogB = B().GetConversations()[0]->GetFirstDialog();
    ASSERT_TRUE(a->Pump([&] { return dialogB->status == DialogEstablished; }));
    EXPECT_TRUE(dialogA->IsSessionReady());
    EXPECT_TRUE(dialogB->IsSessionReady());
    EXPECT_EQ(dialogB->peerPresent, 1);
    ASSERT_TRUE(a->Pump([&] { return logB.received.size() == 1; }));
    EXPECT_EQ(logB.received[0], L"<Font>你好</Font>");

    // Both sides send without waiting for each other, so the two directions cross on the way.
    // Order is therefore checked for each receiver separately, not between them.
    for (int i = 1; i <= 3; ++i) B().SendImMessage(dialogB, L"b" + std::to_wstring(i), 0, 0);
    for (int i = 1; i <= 3; ++i) A().SendImMessage(dialogA, L"a" + std::to_wstring(i), 0, 0);
    ASSERT_TRUE(a->Pump([&] { return logA.received.size() == 3 && logB.received.size() == 4; }));
    EXPECT_EQ(logA.received, (std::vector<std::wstring>{L"b1", L"b2", L"b3"}));
    EXPECT_EQ(logB.received, (std::vector<std::wstring>{L"<Font>你好</Font>", L"a1", L"a2", L"a3"}));
    EXPECT_TRUE(logA.failed.empty());
    EXPECT_TRUE(logB.failed.empty());

    A().SendNudge(dialogA);
    ASSERT_TRUE(a->Pump([&] { return logB.nudges == 1; }));

    A().CloseConversation(true, conversation);
    // A's own list is empty at once, without pumping. B's empties only after the end of the chat
    // has reached its client, so that one is awaited.
    EXPECT_TRUE(A().GetConversations().empty());
    ASSERT_TRUE(a->Pump([&] { return B().GetConversations().empty(); }));
    EXPECT_EQ(dialogB->status, DialogClosed);
    EXPECT_EQ(a->TransportOf("100001"), "tcp");
}

TEST_F(ChatTest, CJoinsAMultiPartyChatAndLeaves) {
    c = std::make_unique<CClientDriver>(*a);
    ASSERT_TRUE(c->CreateAgent("900003", "demo-pass-3"));
    ASSERT_EQ(c->Logon(), LoginStateSignedIn);
    logC.Listen(C());
    std::vector<std::string> entered, left;
    // Records "who number" lines, such as "A 900003" when A's client reports C. Both managers'
    // connections are stored in logA's links and are dropped together with them.
    auto watch = [&](CConversationManager& m, const char* who) {
        logA.links.emplace_back(m.OnParticipantEntered.connect([&entered, who](const CImDialogPtr&, const CContactPtr& p) {
            entered.push_back(std::string(who) + " " + zqsys::WideToUtf8(p->Uri().GetNumber()));
        }));
        logA.links.emplace_back(m.OnParticipantLeft.connect([&left, who](const CImDialogPtr&, const CContactPtr& p) {
            left.push_back(std::string(who) + " " + zqsys::WideToUtf8(p->Uri().GetNumber()));
        }));
    };
    // Attached before the chat is opened, so that no early arrival is missed.
    watch(A(), "A");
    watch(B(), "B");
    const auto [dialogA, dialogB] = OpenAB();
    ASSERT_TRUE(dialogA && dialogB);
    const CContactPtr lee = a->Manager().GetContactManager().GetCollection().FindContactByUserId(L"100003");
    ASSERT_TRUE(lee);
    A().InviteParticipants(dialogA, {lee->m_contactId});
    ASSERT_TRUE(a->Pump([&] { return C().GetConversations().size() == 1; }));
    const CImDialogPtr dialogC = C().GetConversations()[0]->GetFirstDialog();
    // A dialog's participants leave out its own user: with three members each side counts 2, and
    // after C has left A and B count 1. Waiting for all three lists makes sure that everybody
    // knows everybody before the first message.
    ASSERT_TRUE(a->Pump([&] {
        return dialogC->status == DialogEstablished && dialogA->participants.size() == 2 &&
               dialogB->participants.size() == 2 && dialogC->participants.size() == 2;
    }));
    EXPECT_EQ(B().GetConversations().size(), 1u);  // B, already in the chat, is not invited again

    // Three members: each message reaches the other two, named by its sender behind the group address.
    A().SendImMessage(dialogA, L"from A", 0, 0);
    ASSERT_TRUE(a->Pump([&] { return logB.received.size() == 1 && logC.received.size() == 1; }));
    C().SendImMessage(dialogC, L"from C", 0, 0);
    ASSERT_TRUE(a->Pump([&] { return logA.received.size() == 1 && logB.received.size() == 2; }));
    EXPECT_EQ(logB.received, (std::vector<std::wstring>{L"from A", L"from C"}));
    // One text each for A and C after two messages: a sender does not get its own message back.
    EXPECT_EQ(logA.received, std::vector<std::wstring>{L"from C"});
    EXPECT_EQ(logC.received, std::vector<std::wstring>{L"from A"});
    EXPECT_EQ(logB.senders, (std::vector<std::wstring>{L"900001", L"900003"}));

    // C leaves: A and B see it go and keep chatting with each other.
    C().CloseConversation(true, dialogC->GetConversation());
    ASSERT_TRUE(a->Pump([&] { return dialogA->participants.size() == 1 && dialogB->participants.size() == 1; }));
    // The lists are searched, not compared whole, because they may also hold events of other
    // members and their order between A's and B's client is not fixed.
    EXPECT_NE(std::find(left.begin(), left.end(), "A 900003"), left.end());
    EXPECT_NE(std::find(left.begin(), left.end(), "B 900003"), left.end());
    EXPECT_NE(std::find(entered.begin(), entered.end(), "A 900003"), entered.end());
    B().SendImMessage(dialogB, L"just us", 0, 0);
    ASSERT_TRUE(a->Pump([&] { return logA.received.size() == 2; }));
    EXPECT_EQ(logA.received.back(), L"just us");
    EXPECT_EQ(logA.senders.back(), L"900002");
    // Checked after A has received "just us": C still has only the one text from the time it was a
    // member.
    EXPECT_EQ(logC.received.size(), 1u);
}

// Follows a stranger chat through its states: opened, held until the picture is answered, then
// established and used in both directions. A's message from the waiting time must come out first.
TEST_F(ChatTest, ATalksToStrangerDAfterAPictureAnswer) {
    d = std::make_unique<CClientDriver>(*a);
    ASSERT_TRUE(d->CreateAgent("900004", "demo-pass-4"));
    ASSERT_EQ(d->Logon(), LoginStateSignedIn);
    logD.Listen(D());
    std::vector<std::string> statuses;
    logA.links.emplace_back(A().OnDialogStatusChanged.connect(
        [&statuses](const CImDialogPtr&, const TDialogStatusChangedArgs& args) {
            // A line reads "old->new code": "0->1 30172202" is the move to setting up with the
            // service's demand for a picture, "1->2 0" the move to established.
            statuses.push_back(std::to_string(args.oldStatus) + "->" + std::to_string(args.newStatus) + " " +
                               std::to_string(args.code));
        }));
    int waiting = 0;
    logA.links.emplace_back(A().OnStrangerDialogWaiting.connect([&waiting](const CImDialogPtr&) { ++waiting; }));

    // The service asks for a picture before A may talk to somebody who is not A's contact.
    const std::wstring dUri = L"sip:900004@example.com;p=100004";
    const CImConversationPtr conversation = A().OpenStrangerConversation(dUri);
    ASSERT_TRUE(conversation);
    const CImDialogPtr dialogA = conversation->GetFirstDialog();
    EXPECT_EQ(dialogA->stranger, 1);
    ASSERT_TRUE(a->Pump([&] { return dialogA->status == DialogSettingUp; }));
    EXPECT_EQ(statuses, std::vector<std::string>{"0->1 30172202"});
    // Opening the same address again while the answer is pending gives the same conversation, not
    // a second one.
    EXPECT_EQ(A().OpenStrangerConversation(dUri), conversation);
    // Written while the service waits for the picture: it is kept and goes once the answer is accepted.
    A().SendImMessage(dialogA, L"<Font>你好, D</Font>", 1, 0);
    // Checked without pumping, so the signal has to be raised during the send itself.
    EXPECT_EQ(waiting, 1);

    const std::wstring picture = a->FetchPicture(L"picc");
    ASSERT_FALSE(picture.empty());
    // -1 stands for "no answer yet". The callback writes to this local, so the test waits for it
    // before going on.
    int32_t result = -1;
    // The service's last picture code is read after the fetch above, because it belongs to the
    // picture handed out last.
    A().ValidateStrangerConversation([&result](const CAsyncResult& r) { result = r.code; }, picture, dialogA,
                                     zqsys::Utf8ToWide(a->service->LastPictureCode()));
    ASSERT_TRUE(a->Pump([&] { return result != -1; }));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(dialogA->status, DialogEstablished);
    // By the time the result is reported the status change has been signalled too; the two are
    // checked together without another wait.
    EXPECT_EQ(statuses.back(), "1->2 0");

    // The service vouched for A: D's client holds a stranger chat with A, and A's message arrives in it.
    ASSERT_TRUE(a->Pump([&] { return logD.received.size() == 1; }));
    EXPECT_EQ(logD.received[0], L"你好, D");  // plain text: the stranger's client announced none
    EXPECT_EQ(logD.senders[0], L"900001");
    ASSERT_EQ(D().GetConversations().size(), 1u);
    const CImDialogPtr dialogD = D().GetConversations()[0]->GetFirstDialog();
    EXPECT_EQ(dialogD->stranger, 1);
    EXPECT_EQ(dialogD->status, DialogEstablished);
    EXPECT_EQ(dialogD->targetUri, L"sip:900001@example.com;p=100001");

    // D answers; A's client shows it from D.
    D().SendImMessage(dialogD, L"hello, A", 0, 0);
    A().SendImMessage(dialogA, L"second", 0, 0);
    // D is expected to have two texts, the one held during the picture check and then "second"; A
    // has D's single answer.
    ASSERT_TRUE(a->Pump([&] { return logA.received.size() == 1 && logD.received.size() == 2; }));
    EXPECT_EQ(logA.received[0], L"hello, A");
    EXPECT_EQ(logA.senders[0], L"900004");
    EXPECT_EQ(logD.received[1], L"second");
    EXPECT_TRUE(logA.failed.empty());
    EXPECT_TRUE(logD.failed.empty());
}

// The counterpart with a wrong code: the validation reports an error, the dialog closes, and
// neither the held message nor a later one may reach D.
TEST_F(ChatTest, AStrangerWithoutAnAcceptedPictureGetsNothingThrough) {
    d = std::make_unique<CClientDriver>(*a);
    ASSERT_TRUE(d->CreateAgent("900004", "demo-pass-4"));
    ASSERT_EQ(d->Logon(), LoginStateSignedIn);
    logD.Listen(D());
    const CImDialogPtr dialogA = A().OpenStrangerConversation(L"sip:900004@example.com;p=100004")->GetFirstDialog();
    ASSERT_TRUE(a->Pump([&] { return dialogA->status == DialogSettingUp; }));
    A().SendImMessage(dialogA, L"let me in", 0, 0);
    const std::wstring picture = a->FetchPicture(L"picc");
    ASSERT_FALSE(picture.empty());
    int32_t result = -1;
    A().ValidateStrangerConversation([&result](const CAsyncResult& r) { result = r.code; }, picture, dialogA,
                                     a->WrongPictureCode());
    ASSERT_TRUE(a->Pump([&] { return result != -1; }));
    EXPECT_EQ(result, 30162403);
    EXPECT_EQ(dialogA->status, DialogClosed);
    // A closed dialog sends nothing; D heard of nobody.
    A().SendImMessage(dialogA, L"still there?", 0, 0);
    // An absence cannot be awaited, so a condition that is never met lets the pump run its full
    // time. Anything sent by mistake would arrive meanwhile.
    a->Pump([] { return false; }, 300);
    EXPECT_TRUE(D().GetConversations().empty());
    EXPECT_TRUE(logD.received.empty());
}

// Checks one SMS from three sides: B's client shows it as a message, the service has recorded it,
// and A's message object takes on its final status and an id.
TEST_F(ChatTest, AnSmsToAParticipantReachesBsClient) {
    const auto [dialogA, dialogB] = OpenAB();
    ASSERT_TRUE(dialogA && dialogB);
    const std::shared_ptr<CSmsMessage> sms = A().SendSmsMessage(dialogA, L"下午三点开会", false);
    ASSERT_TRUE(sms);
    // The arrival at B and the status at A come separately and in no fixed order, so both are in
    // one condition.
    ASSERT_TRUE(a->Pump([&] { return logB.received.size() == 1 && sms->status == 1; }));
    EXPECT_EQ(logB.received[0], L"下午三点开会");
    EXPECT_EQ(logB.senders[0], L"900001");
    const auto sent = a->service->SentSms();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].from, "100001");
    EXPECT_EQ(sent[0].target, "sip:900002@example.com;p=100002");
    EXPECT_EQ(sent[0].event, "SendSMS");
    EXPECT_EQ(sent[0].text, "下午三点开会");
    EXPECT_TRUE(sent[0].delivered);
    EXPECT_EQ(sms->GetKind(), 4);
    EXPECT_FALSE(sms->messageId.empty());
}

// Sends one message while B is present and one while B is away, and expects a single SMS. B's
// client makes the copy, so the SMS goes from B's user id to B's own number.
TEST_F(ChatTest, WhileAwayBCopiesAChatMessageToItsOwnPhone) {
    const auto [dialogA, dialogB] = OpenAB();
    ASSERT_TRUE(dialogA && dialogB);
    // The switch is in B's settings, not A's: the receiver decides about copies to its phone.
    b->Config().GetSet().user.MessageToSMS = true;
    // Present: nothing is copied.
    A().SendImMessage(dialogA, L"here?", 0, 0);
    // Waited for before the presence changes, so the first message is handled while B still counts
    // as present.
    ASSERT_TRUE(a->Pump([&] { return logB.received.size() == 1; }));

    int32_t presence = -1;
    TBasicPresence away;
    away.value = 100;
    b->Manager().GetUserManager().SetPresence(&away, nullptr, nullptr,
                                              [&presence](const CAsyncResult& r) { presence = r.code; });
    ASSERT_TRUE(b->Pump([&] { return presence != -1; }));
    ASSERT_EQ(presence, 0);
    // Sent as markup with entities on purpose: the copy must be plain text, with the tags gone and
    // "&lt;" and "&amp;" decoded, giving "5 < 6 & 7".
    A().SendImMessage(dialogA, L"<Font>5 &lt; 6 &amp; 7</Font>", 1, 0);
    ASSERT_TRUE(a->Pump([&] { return logB.received.size() == 2 && !a->service->SentSms().empty(); }));
    a->Pump([] { return false; }, 200);  // a second copy would arrive meanwhile
    const auto sent = a->service->SentSms();
    // Exactly one entry proves two things: the message sent while B was present was not copied,
    // and the later one was copied once.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].from, "100002");
    EXPECT_EQ(sent[0].target, "tel:13800000002");
    EXPECT_EQ(sent[0].event, "CCToSms");
    EXPECT_EQ(sent[0].text, "5 < 6 & 7");
    // The copy names A by number and nickname.
    bool named = false;
    // The recorded SMS has no field here for the original sender, so the raw request in the
    // service's transcript is searched. Only incoming entries with the CCToSms header count, and
    // the last of them decides.
    for (const auto& entry : a->service->Transcript()) {
        if (entry.incoming && entry.text.find("N: CCToSms") != std::string::npos) {
            named = entry.text.find("<from sid=\"900001\"") != std::string::npos;
        }
    }
    EXPECT_TRUE(named);
}

TEST_F(ChatTest, AAndBChatOverTheTunnel) {
    // The handlers go before the agent whose manager they are connected to. The same order is kept
    // in both proxy tests.
    logA.links.clear();
    a->DeleteAgent();
    // Set between deleting and creating the agent, so that A's new connection uses it. B stays on
    // the connection it has.
    a->context.GetGlobalConfiguration().appSettings.Debug_ConnectionType = L"http";
    // The tunnel polls on the QLP clock: time runs faster than real time while the test waits.
    a->idle = [this] { clock.Set(clock.Now() + 20); };
    // Each idle call moves the clock on by 20, so the polls fall due without waiting in real time.
    // Without this the hand-set clock would stand still and the tunnel would not poll.
    ChatOnTheMainConnections();
    EXPECT_EQ(a->Sap().GetConnectionType(), 3);
}

TEST_F(ChatTest, AAndBChatThroughTheConnectProxy) {
    logA.links.clear();
    a->DeleteAgent();
    // A local of the test body, so it is gone before TearDown runs. That is why A's agent is
    // deleted at the end of this test and not left to the fixture.
    quillo::test::HttpProxyServer proxy;
    zqsys::TProxySetting& setting = a->context.GetGlobalConfiguration().userConfig.proxy;
    setting.mode = 2;
    setting.server = L"127.0.0.1";
    setting.port = proxy.Port();
    ChatOnTheMainConnections();
    const auto requests = proxy.Requests();
    // Proves that the chat really went through the proxy: it must have been asked for a tunnel to
    // the service's alternative port. A direct connection would pass all the chat checks as well.
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [&](const quillo::test::HttpRecordedRequest& r) {
        return r.method == "CONNECT" && r.target == "127.0.0.1:" + std::to_string(a->endpoints.qlpAltPort);
    }));
    // A's connection goes before the proxy does.
    logA.links.clear();
    a->DeleteAgent();
}

// Unlike the two tests before it, this one opens the chat through OpenAB and expects a separate
// chat-server connection for A next to the main one, both through the proxy.
TEST_F(ChatTest, AAndBChatOverTheChatServerThroughTheConnectProxy) {
    logA.links.clear();
    a->DeleteAgent();
    quillo::test::HttpProxyServer proxy;
    // The chat server's port-443 address, the one a connection through the proxy takes, leads to its listener.
    proxy.MapTarget("127.0.0.1:443", a->endpoints.chatPort);
    zqsys::TProxySetting& setting = a->context.GetGlobalConfiguration().userConfig.proxy;
    setting.mode = 2;
    setting.server = L"127.0.0.1";
    setting.port = proxy.Port();
    ASSERT_TRUE(a->CreateAgent("900001", "demo-pass-1"));
    ASSERT_EQ(a->Logon(), LoginStateSignedIn);
    ASSERT_TRUE(a->Pump([&] { return a->lastPresence[L"100002"] == L"400"; }));
    logA.Listen(A());
    const auto [dialogA, dialogB] = OpenAB();
    ASSERT_TRUE(dialogA && dialogB);
    // A's chat runs on a chat-server connection of its own, opened through the proxy.
    EXPECT_TRUE(dialogA->GetUserAgent());
    EXPECT_TRUE(dialogA->IsSessionReady());
    EXPECT_TRUE(dialogB->IsSessionReady());
    const auto requests = proxy.Requests();
    // Counts the CONNECT requests for one exact host and port in the list copied above, so later
    // requests do not change the numbers.
    const auto connects = [&](const std::string& target) {
        return std::count_if(requests.begin(), requests.end(), [&](const quillo::test::HttpRecordedRequest& r) {
            return r.method == "CONNECT" && r.target == target;
        });
    };
    // The main connection may be opened more than once, so one or more is accepted. The chat
    // server must be asked for exactly once, since there is one chat.
    EXPECT_GE(connects("127.0.0.1:" + std::to_string(a->endpoints.qlpAltPort)), 1);
    EXPECT_EQ(connects("127.0.0.1:443"), 1);

    for (int i = 1; i <= 3; ++i) B().SendImMessage(dialogB, L"b" + std::to_wstring(i), 0, 0);
    for (int i = 1; i <= 3; ++i) A().SendImMessage(dialogA, L"a" + std::to_wstring(i), 0, 0);
    // Three each this time: OpenAB sends nothing, so B's log has no extra message from the setup.
    ASSERT_TRUE(a->Pump([&] { return logA.received.size() == 3 && logB.received.size() == 3; }));
    EXPECT_EQ(logA.received, (std::vector<std::wstring>{L"b1", L"b2", L"b3"}));
    EXPECT_EQ(logB.received, (std::vector<std::wstring>{L"a1", L"a2", L"a3"}));
    EXPECT_TRUE(logA.failed.empty());
    EXPECT_TRUE(logB.failed.empty());
    A().SendNudge(dialogA);
    ASSERT_TRUE(a->Pump([&] { return logB.nudges == 1; }));
    A().CloseConversation(true, dialogA->GetConversation());
    ASSERT_TRUE(a->Pump([&] { return B().GetConversations().empty(); }));
    EXPECT_EQ(dialogB->status, DialogClosed);
    // A's connections go before the proxy does.
    logA.links.clear();
    a->DeleteAgent();
}

}  // namespace
}  // namespace quillo::e2e

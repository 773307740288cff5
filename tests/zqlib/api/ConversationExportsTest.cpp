// Conversation exports and their events on a signed-in harness agent whose main connection is a scripted peer
// and whose chats run on a second peer in chat-server mode: handles, the codes of every argument, handle and
// unknown-agent case with nothing sent and no completion, messages, participants and nudges through slots 8, 10,
// 11 and 16, invitations, SMS in a dialog, and the stranger queries with their completions.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/AgentHarness.h"
#include "tests/support/ChatPeer.h"
#include "tests/support/ManualQlpClock.h"
#include "tests/zqlib/api/AgentRoundTrip.h"
#include "zqlib/biz/config/ConfigurationManager.h"
#include "zqlib/biz/config/GlobalConfiguration.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/biz/core/LoginManager.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/zqlib.h"

namespace {

using quillo::test::AgentHarness;
using quillo::test::ChatPeer;

// These exact strings are used for the contacts, for the members in pushed events and for the
// sender header of messages. The exports' contact ids can be compared with bob and carol only
// while all those places agree.
constexpr const wchar_t* kBob = L"sip:900002@qlp.example.cn;p=100002";
constexpr const wchar_t* kCarol = L"sip:900003@qlp.example.cn;p=100003";

// What the event handlers saw, in order of arrival. The entries of messages and texts belong
// together by index, because OnMessage adds one to each.
struct Seen {
    std::vector<_ZqMessageReceivedArgs> messages;
    std::vector<std::wstring> texts;
    std::vector<_ZqParticipantChangedArgs> entered, left;
    std::vector<std::pair<int32_t, int32_t>> nudges;
};
Seen g_seen;
std::vector<_ZqAsyncArgs> g_done;
void Record(_ZqAsyncArgs args) { g_done.push_back(args); }

// The text is copied first and the pointer in the stored arguments is then cleared, so no test can
// read through it after the call has ended.
void OnMessage(int32_t, _ZqMessageReceivedArgs args) {
    g_seen.texts.emplace_back(args.text);
    args.text = nullptr;  // valid during the call only
    g_seen.messages.push_back(args);
}
void OnEntered(int32_t, _ZqParticipantChangedArgs args) { g_seen.entered.push_back(args); }
void OnLeft(int32_t, _ZqParticipantChangedArgs args) { g_seen.left.push_back(args); }
void OnNudge(int32_t, int32_t dialog, int32_t contact) { g_seen.nudges.emplace_back(dialog, contact); }

// Two peers play the service: main answers the agent's main connection and chat plays the chat
// server that main's StartChat answer points to. A test that expects traffic has to ask the right
// one, since chat messages arrive at chat while SMS and stranger queries arrive at main.
class ZqConversationExports : public ::testing::Test {
  protected:
    void SetUp() override {
        g_seen = Seen{};
        g_done.clear();
        chat.ChatServerMode();
        // The chat peer must be running before the next statement, because its port is written
        // into the answer that tells the agent where to connect.
        chat.peer.Start();
        main.Answer("S", "StartChat", 200,
                    {"A: CS address=\"127.0.0.1:" + std::to_string(chat.peer.Port()) + "\",credential=\"c1\""});
        main.Answer("I", "*", 200, {"K: text/plain"}, " s=session m=message ");
        main.Answer("M", "*", 200);
        main.Answer("S", "", 200);
        // The flags live in the process-wide context and not in the agent. They are set before the
        // agent is built, and TearDown puts them back to 0 so that they do not leak into other
        // tests.
        zqbiz::GetGlobalContext().GetGlobalConfiguration().featureFlags =
            zqbiz::FeatureRichText | zqbiz::FeatureNudge;
        agent = std::make_unique<AgentHarness>(zqbiz::GetGlobalContext(), main.Script());
        agent->Manager().GetLoginManager().SetLoginState(zqbiz::LoginStateSignedIn);
        bob = AddBuddy(kBob);
        carol = AddBuddy(kCarol);
        // The empty braces leave the other slots null, so only the four events recorded here have
        // a handler.
        _ZqSessionEventHandlers table{};
        table.OnMessageReceived = OnMessage;
        table.OnParticipantEntered = OnEntered;
        table.OnParticipantLeft = OnLeft;
        table.OnDialogContactNotice = OnNudge;
        ASSERT_EQ(ZqRegisterEventHandlers(agent->id, table), 0);
    }
    void TearDown() override {
        agent.reset();
        zqbiz::GetGlobalContext().GetGlobalConfiguration().featureFlags = 0;
    }

    // The contact is built by hand and put straight into the collection, with no contact list from
    // a peer. The returned pointer is the one the collection holds, and the tests take the
    // contact's id from it.
    zqbiz::CContactPtr AddBuddy(const wchar_t* uri) {
        auto contact = std::make_shared<zqbiz::CContact>();
        contact->SetUri(std::wstring(uri));
        contact->m_kind = zqbiz::CContact::KindBuddy;
        contact->m_relationStatus = 1;
        contact->SetBasicPresence(400);
        agent->Manager().GetContactManager().GetCollection().AddContact(contact);
        return contact;
    }
    bool Pump(const std::function<bool()>& done) { return agent->Pump(done, 5000); }
    static std::string Event(const std::string& type, const wchar_t* uri, int callId) {
        const std::string body = "<events><event type=\"" + type + "\"><member uri=\"" + zqsys::WideToUtf8(uri) +
                                 "\"/></event></events>";
        return ChatPeer::Request("N", "sip:916098834@qlp.example.cn",
                                 {"F: sip:chat", "I: " + std::to_string(callId), "Q: 1 N", "N: conversation"}, body);
    }
    // A chat with bob on the chat server, bob entered: its conversation handle.
    int32_t ChatWithBob() {
        const int32_t contacts[] = {bob->m_contactId};
        const int32_t conversation = ZqOpenConversation(agent->id, 1, contacts);
        EXPECT_NE(conversation, 0);
        EXPECT_TRUE(Pump([&] { return chat.Count("S", "InviteBuddy") >= 1; }));
        EXPECT_TRUE(chat.peer.Push(Event("USERENTERED", kBob, 1)));
        const int32_t dialog = ZqQueryCurrentDialog(agent->id, conversation);
        EXPECT_TRUE(Pump([&] {
            // The dialog is looked up afresh on each pass, and a lookup that finds nothing just
            // means waiting longer.
            const zqbiz::CImDialogPtr d = agent->Manager().GetConversationManager().FindDialogById(dialog);
            return d && d->status == zqbiz::DialogEstablished;
        }));
        return conversation;
    }
    // Counts the messages, notices and queries an export could cause, on both connections.
    // StartChat requests are not included, so the refusal test checks them on their own.
    size_t Sent() const {
        return main.Count("M") + chat.Count("M") + chat.Count("IN") + main.Count("IN") + main.Count("O") +
               chat.Count("S", "InviteBuddy");
    }
    _ZqAsyncArgs Args(intptr_t context) const { return _ZqAsyncArgs{agent->id, context, -1}; }

    quillo::test::ManualQlpClock clock;
    ChatPeer main;
    ChatPeer chat;
    std::unique_ptr<AgentHarness> agent;
    zqbiz::CContactPtr bob, carol;
};

TEST_F(ZqConversationExports, HandlesAndRefusals) {
    const int32_t a = agent->id, u = agent->id + 1000;
    const int32_t none[] = {0};
    const int32_t bobId[] = {bob->m_contactId};
    // The rows fix the order of the checks as well as the codes. For ZqSendImMessage an empty text
    // gives -5 even with an unknown agent, a good text with an unknown agent -2, and a missing
    // dialog -1. Not all exports agree: a nudge to a missing dialog is -5, and dialog 0 is -5 for
    // the ability query but -1 for the validation. Exports that return a handle answer 0 for any
    // refusal listed here. No conversation may be open yet, since 0x1001 and 0x2001 are the first
    // handles to be given out.
    const struct {
        const char* name;
        std::function<int32_t()> call;
        int32_t code;
    } cases[] = {
        {"open, count 0", [&] { return ZqOpenConversation(a, 0, bobId); }, 0},
        {"open, null array", [&] { return ZqOpenConversation(a, 1, nullptr); }, 0},
        {"open, unknown agent", [&] { return ZqOpenConversation(u, 1, bobId); }, 0},
        {"open, no contact", [&] { return ZqOpenConversation(a, 1, none); }, 0},
        {"current dialog, unknown agent", [&] { return ZqQueryCurrentDialog(u, 0x2001); }, 0},
        {"current dialog, none", [&] { return ZqQueryCurrentDialog(a, 0x2001); }, 0},
        {"send, empty text, unknown agent", [&] { return ZqSendImMessage(u, 0x1001, L"", 1); }, -5},
        {"send, null text", [&] { return ZqSendImMessage(a, 0x1001, nullptr, 1); }, -5},
        {"send, unknown agent", [&] { return ZqSendImMessage(u, 0x1001, L"x", 1); }, -2},
        {"send, no dialog", [&] { return ZqSendImMessage(a, 0x1001, L"x", 1); }, -1},
        {"close, unknown agent", [&] { return ZqCloseConversation(u, 0x2001); }, -2},
        {"close, none", [&] { return ZqCloseConversation(a, 0x2001); }, -1},
        {"owner, none", [&] { return ZqQueryOwnerConversation(a, 0x1001); }, 0},
        {"find, none", [&] { return ZqFindConversationByContact(a, bob->m_contactId); }, 0},
        {"find, no contact", [&] { return ZqFindConversationByContact(a, 0); }, 0},
        {"nudge, unknown agent", [&] { return ZqSendNudge(u, 0x1001); }, -2},
        {"nudge, no dialog", [&] { return ZqSendNudge(a, 0x1001); }, -5},
        {"invite, count 0, unknown agent", [&] { return ZqInviteParticipants(u, 0x1001, 0, bobId); }, -5},
        {"invite, null list", [&] { return ZqInviteParticipants(a, 0x1001, 1, nullptr); }, -5},
        {"invite, unknown agent", [&] { return ZqInviteParticipants(u, 0x1001, 1, bobId); }, -2},
        {"invite, no dialog", [&] { return ZqInviteParticipants(a, 0x1001, 1, bobId); }, -1},
        {"SMS, empty text, unknown agent", [&] { return ZqSendSmsMessage(u, 0x1001, L""); }, -5},
        {"SMS, null text", [&] { return ZqSendSmsMessage(a, 0x1001, nullptr); }, -5},
        {"SMS, unknown agent", [&] { return ZqSendSmsMessage(u, 0x1001, L"x"); }, -2},
        {"SMS, no dialog", [&] { return ZqSendSmsMessage(a, 0x1001, L"x"); }, -1},
        {"validate, unknown agent",
         [&] { return ZqValidateStrangerConversation(_ZqAsyncArgs{u, 1, 0}, 0x1001, L"c", L"r", Record); }, -2},
        {"validate, no dialog", [&] { return ZqValidateStrangerConversation(Args(1), 0x1001, L"c", L"r", Record); },
         -1},
        {"validate, dialog 0", [&] { return ZqValidateStrangerConversation(Args(1), 0, L"c", L"r", Record); }, -1},
        {"ability, unknown agent", [&] { return ZqGetStrangerCovnAbility(_ZqAsyncArgs{u, 1, 0}, 0x1001, Record); },
         -2},
        {"ability, dialog 0", [&] { return ZqGetStrangerCovnAbility(Args(1), 0, Record); }, -5},
        {"ability, no dialog", [&] { return ZqGetStrangerCovnAbility(Args(1), 0x1001, Record); }, -1},
        {"stranger, unknown agent", [&] { return ZqOpenStrangerConversation(u, bob->m_contactId); }, -2},
        {"stranger, contact 0", [&] { return ZqOpenStrangerConversation(a, 0); }, -5},
        {"stranger, no contact", [&] { return ZqOpenStrangerConversation(a, 9999); }, -5},
        {"report, unknown agent",
         [&] { return ZqInformContact(_ZqAsyncArgs{u, 1, 0}, bob->m_contactId, L"d", 5, Record); }, -2},
        {"report, contact 0", [&] { return ZqInformContact(Args(1), 0, L"d", 5, Record); }, -5},
        {"report, no contact", [&] { return ZqInformContact(Args(1), 9999, L"d", 5, Record); }, -5},
        {"link, unknown agent",
         [&] { return ZqInformUrl(_ZqAsyncArgs{u, 1, 0}, bob->m_contactId, L"http://x", L"d", Record); }, -2},
        {"link, contact 0", [&] { return ZqInformUrl(Args(1), 0, L"http://x", L"d", Record); }, -5},
        {"link, no contact", [&] { return ZqInformUrl(Args(1), 9999, L"http://x", L"d", Record); }, -5},
        {"link, null link", [&] { return ZqInformUrl(Args(1), bob->m_contactId, nullptr, L"d", Record); }, -5},
        {"link, empty link", [&] { return ZqInformUrl(Args(1), bob->m_contactId, L"", L"d", Record); }, -5},
    };
    for (const auto& c : cases) EXPECT_EQ(c.call(), c.code) << c.name;
    EXPECT_EQ(ZqQueryDialogInfo(a, 0x1001), nullptr);
    EXPECT_EQ(ZqQueryDialogInfo(u, 0x1001), nullptr);
    ZqFreeDialogInfo(nullptr);
    // A request that was wrongly queued would not show in the counts at once. The round trip lets
    // it reach the peer before they are read.
    quillo::test::RoundTrip(*agent);
    EXPECT_EQ(Sent(), 0u);
    EXPECT_EQ(main.Count("S", "StartChat"), 0u);
    EXPECT_TRUE(g_done.empty());

    // Handles: the same conversation for the same contact, dialog ids from 0x1001.
    const int32_t conversation = ZqOpenConversation(a, 1, bobId);
    // The first handle also shows that the refused calls in the table used none up.
    EXPECT_EQ(conversation, 0x2001);
    EXPECT_EQ(ZqOpenConversation(a, 1, bobId), conversation);
    EXPECT_EQ(ZqFindConversationByContact(a, bob->m_contactId), conversation);
    const int32_t dialog = ZqQueryCurrentDialog(a, conversation);
    EXPECT_EQ(dialog, 0x1001);
    EXPECT_EQ(ZqQueryOwnerConversation(a, dialog), conversation);
    zq_dialog_info_st* info = ZqQueryDialogInfo(a, dialog);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->dialog, dialog);
    // Only the other side is listed: a chat between the user and bob has one participant.
    ASSERT_EQ(info->count, 1);
    EXPECT_EQ(info->participants[0], bob->m_contactId);
    ZqFreeDialogInfo(info);
    // Two contacts: a new conversation with the next handles.
    const int32_t both[] = {bob->m_contactId, carol->m_contactId};
    const int32_t group = ZqOpenConversation(a, 2, both);
    EXPECT_EQ(group, 0x2002);
    EXPECT_EQ(ZqQueryCurrentDialog(a, group), 0x1002);
}

TEST_F(ZqConversationExports, MessagesParticipantsAndNudgesReachTheirSlots) {
    const int32_t conversation = ChatWithBob();
    const int32_t dialog = ZqQueryCurrentDialog(agent->id, conversation);
    ASSERT_NE(dialog, 0);
    // Three messages from bob arrive in order with the sender's id, the text and a local time.
    const std::string from = "F: " + zqsys::WideToUtf8(kBob);
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(chat.peer.Push(ChatPeer::Request("M", "sip:916098834@qlp.example.cn",
                                                     {from, "I: 1", "Q: " + std::to_string(i + 1) + " M"},
                                                     "text " + std::to_string(i))));
    }
    ASSERT_TRUE(Pump([] { return g_seen.messages.size() == 3; }));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g_seen.messages[i].dialog, dialog);
        EXPECT_EQ(g_seen.messages[i].senderContactId, bob->m_contactId);
        EXPECT_EQ(g_seen.texts[i], L"text " + std::to_wstring(i + 1));
        // The time of arrival is not known to the test, so it only checks that a plausible date
        // was filled in and not a zeroed record.
        EXPECT_GE(g_seen.messages[i].time.year, 2000);
    }
    // Sending goes on the chat connection.
    const size_t before = chat.Count("M");
    ASSERT_EQ(ZqSendImMessage(agent->id, dialog, L"hello", 1), 0);
    ASSERT_TRUE(Pump([&] { return chat.Count("M") > before; }));
    EXPECT_NE(chat.Requests("M").back().find("hello"), std::string::npos);
    // A nudge from bob, then carol enters and leaves.
    ASSERT_TRUE(chat.peer.Push(ChatPeer::Request("IN", "sip:916098834@qlp.example.cn", {from, "I: 1", "Q: 9 IN"},
                                                 "<is-composing><state>nudge</state></is-composing>")));
    ASSERT_TRUE(Pump([] { return !g_seen.nudges.empty(); }));
    EXPECT_EQ(g_seen.nudges[0], std::make_pair(dialog, bob->m_contactId));
    ASSERT_TRUE(chat.peer.Push(Event("USERENTERED", kCarol, 1)));
    ASSERT_TRUE(Pump([&] { return !g_seen.entered.empty(); }));
    EXPECT_EQ(g_seen.entered.back().dialog, dialog);
    EXPECT_EQ(g_seen.entered.back().contactId, carol->m_contactId);
    ASSERT_TRUE(chat.peer.Push(Event("USERLEFT", kCarol, 1)));
    ASSERT_TRUE(Pump([&] { return !g_seen.left.empty(); }));
    EXPECT_EQ(g_seen.left.back().contactId, carol->m_contactId);
    EXPECT_EQ(ZqSendNudge(agent->id, dialog), 0);
    // The conversation is closed last, because the steps above all need its dialog.
    EXPECT_EQ(ZqCloseConversation(agent->id, conversation), 0);
}

TEST_F(ZqConversationExports, InvitationsAndSmsGoToTheDialogsParticipants) {
    const int32_t conversation = ChatWithBob();
    const int32_t dialog = ZqQueryCurrentDialog(agent->id, conversation);
    ASSERT_NE(dialog, 0);
    // An id that names no contact refuses the invitation: nobody is invited.
    const int32_t withUnknown[] = {carol->m_contactId, 9999};
    EXPECT_EQ(ZqInviteParticipants(agent->id, dialog, 2, withUnknown), -5);
    const int32_t carolId[] = {carol->m_contactId};
    ASSERT_EQ(ZqInviteParticipants(agent->id, dialog, 1, carolId), 0);
    // The first of the two invitations is bob's, from ChatWithBob, and the second is carol's. The
    // count is read again after a round trip, so a request left over from the refused call would
    // be seen as a third.
    ASSERT_TRUE(Pump([&] { return chat.Count("S", "InviteBuddy") == 2; }));
    EXPECT_NE(chat.Requests("S", "InviteBuddy").back().find(zqsys::WideToUtf8(kCarol)), std::string::npos);
    quillo::test::RoundTrip(*agent);
    EXPECT_EQ(chat.Count("S", "InviteBuddy"), 2u);

    // The dialog's text as SMS, with the user's long-SMS setting: the concatenated command when it is on.
    zqbiz::CConfigurationManager& configuration = agent->Manager().GetConfigurationManager();
    for (const bool longSms : {true, false}) {
        // The setting is changed between two sends on the same dialog, so it has to be read at
        // each send. The two commands have different names, which lets each pass wait for its
        // first request without a count taken beforehand.
        configuration.GetSet().user.LongSMSSetting = longSms;
        const char* event = longSms ? "SendCatSMS" : "SendSMS";
        ASSERT_EQ(ZqSendSmsMessage(agent->id, dialog, L"by SMS"), 0) << event;
        ASSERT_TRUE(Pump([&] { return main.Count("M", event) >= 1; })) << event;
        // The SMS goes out on the main connection although the chat itself runs on the other peer,
        // and it names the dialog's participant as receiver.
        EXPECT_NE(main.Requests("M", event).back().find(zqsys::WideToUtf8(kBob)), std::string::npos);
        EXPECT_NE(main.Requests("M", event).back().find("by SMS"), std::string::npos);
    }
}

TEST_F(ZqConversationExports, StrangerQueriesCompleteOnceAndNotAfterTheAgentsDeletion) {
    auto stranger = std::make_shared<zqbiz::CContact>();
    stranger->SetUri(std::wstring(L"sip:900777@qlp.example.cn"));
    stranger->m_kind = zqbiz::CContact::KindStranger;
    agent->Manager().GetContactManager().GetCollection().AddContact(stranger);
    // Opening asks the service whether the user may chat with the stranger; the service wants a picture code.
    main.Answer("O", "DivoIM", 202);
    ASSERT_EQ(ZqOpenStrangerConversation(agent->id, stranger->m_contactId), 0);
    ASSERT_TRUE(Pump([&] { return main.Count("O", "DivoIM") == 1; }));
    // The conversation exists although the service has not granted the chat. The host needs its
    // dialog to pass on the picture code.
    const int32_t conversation = ZqFindConversationByContact(agent->id, stranger->m_contactId);
    ASSERT_NE(conversation, 0);
    const int32_t dialog = ZqQueryCurrentDialog(agent->id, conversation);
    // Twice for the same contact: the same chat, nothing sent.
    ASSERT_EQ(ZqOpenStrangerConversation(agent->id, stranger->m_contactId), 0);
    EXPECT_EQ(ZqFindConversationByContact(agent->id, stranger->m_contactId), conversation);

    // The ability asked again: refused (202 still), then granted; each completion once with its code.
    ASSERT_EQ(ZqGetStrangerCovnAbility(Args(1), dialog, Record), 0);
    EXPECT_TRUE(g_done.empty());  // never inside the export
    ASSERT_TRUE(Pump([] { return g_done.size() == 1; }));
    EXPECT_EQ(g_done[0].context, 1);
    // The code is 30172000 plus the service's status, here 202. An answer that asks for a picture
    // code is thus reported as a failure and not as 0.
    EXPECT_EQ(g_done[0].result, 30172202);
    // The typed picture code goes in the query's authorization; the service accepts it.
    main.Answer("O", "DivoIM", 200);
    ASSERT_EQ(ZqValidateStrangerConversation(Args(2), dialog, L"ch-1", L"k7p2", Record), 0);
    ASSERT_TRUE(Pump([] { return g_done.size() == 2; }));
    EXPECT_EQ(g_done[1].context, 2);
    EXPECT_EQ(g_done[1].result, 0);
    // The whole header is compared, so the order of its fields and the quotes around the two
    // values are fixed as well. The last O request is the one this validation sent.
    EXPECT_EQ(ChatPeer::Header(main.Requests("O").back(), "A"),
              "DivoIM algorithm=\"picc\",chid=\"ch-1\",response=\"k7p2\"");
    // A code the header cannot carry fails at once inside the manager: the host still hears of it after the
    // export has returned, once.
    ASSERT_EQ(ZqValidateStrangerConversation(Args(3), dialog, L"ch\"", L"k", Record), 0);
    EXPECT_EQ(g_done.size(), 2u);
    ASSERT_TRUE(Pump([] { return g_done.size() == 3; }));
    EXPECT_EQ(g_done[2].result, 30162001);
    // A null completion is allowed.
    ASSERT_EQ(ZqGetStrangerCovnAbility(Args(4), dialog, nullptr), 0);
    // With no completion to wait for, the round trip gives the query time to finish, and the count
    // then shows that the null was not replaced by an earlier completion.
    quillo::test::RoundTrip(*agent);
    EXPECT_EQ(g_done.size(), 3u);

    // No completion once the agent is deleted, also when the answer never comes.
    main.Silence("O", "DivoIM");
    const size_t asked = main.Count("O", "DivoIM");
    ASSERT_EQ(ZqGetStrangerCovnAbility(Args(5), dialog, Record), 0);
    // The query must have left before the agent is deleted, otherwise the test would cover only a
    // request that was never sent.
    ASSERT_TRUE(Pump([&] { return main.Count("O", "DivoIM") > asked; }));
    EXPECT_EQ(ZqDeleteAgent(agent->id), 0);
    clock.Set(clock.Now() + 200'000);
    // The static pump is used because the agent is gone. Its condition never holds, so it runs out
    // its time after the clock's jump, and a completion still tied to the old time limit would be
    // counted.
    AgentHarness::Pump([] { return false; }, 100);
    EXPECT_EQ(g_done.size(), 3u);
}

}  // namespace

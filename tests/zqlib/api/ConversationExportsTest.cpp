// Conversation exports and their events on a signed-in harness agent whose main connection is a scripted peer
// and whose chats run on a second peer in chat-server mode: handles, the codes of every argument, handle and
// unknown-agent case with nothing sent, and messages, participants and nudges through slots 8, 10, 11 and 16.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/AgentHarness.h"
#include "tests/support/ChatPeer.h"
#include "tests/support/ManualQlpClock.h"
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

constexpr const wchar_t* kBob = L"sip:900002@qlp.example.cn;p=100002";
constexpr const wchar_t* kCarol = L"sip:900003@qlp.example.cn;p=100003";

struct Seen {
    std::vector<_ZqMessageReceivedArgs> messages;
    std::vector<std::wstring> texts;
    std::vector<_ZqParticipantChangedArgs> entered, left;
    std::vector<std::pair<int32_t, int32_t>> nudges;
};
Seen g_seen;

void OnMessage(int32_t, _ZqMessageReceivedArgs args) {
    g_seen.texts.emplace_back(args.text);
    args.text = nullptr;  // valid during the call only
    g_seen.messages.push_back(args);
}
void OnEntered(int32_t, _ZqParticipantChangedArgs args) { g_seen.entered.push_back(args); }
void OnLeft(int32_t, _ZqParticipantChangedArgs args) { g_seen.left.push_back(args); }
void OnNudge(int32_t, int32_t dialog, int32_t contact) { g_seen.nudges.emplace_back(dialog, contact); }

class ZqConversationExports : public ::testing::Test {
  protected:
    void SetUp() override {
        g_seen = Seen{};
        chat.ChatServerMode();
        chat.peer.Start();
        main.Answer("S", "StartChat", 200,
                    {"A: CS address=\"127.0.0.1:" + std::to_string(chat.peer.Port()) + "\",credential=\"c1\""});
        main.Answer("I", "*", 200, {"K: text/plain"}, " s=session m=message ");
        main.Answer("M", "*", 200);
        main.Answer("S", "", 200);
        zqbiz::GetGlobalContext().GetGlobalConfiguration().featureFlags =
            zqbiz::FeatureRichText | zqbiz::FeatureNudge;
        agent = std::make_unique<AgentHarness>(zqbiz::GetGlobalContext(), main.Script());
        agent->Manager().GetLoginManager().SetLoginState(zqbiz::LoginStateSignedIn);
        bob = AddBuddy(kBob);
        carol = AddBuddy(kCarol);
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
            const zqbiz::CImDialogPtr d = agent->Manager().GetConversationManager().FindDialogById(dialog);
            return d && d->status == zqbiz::DialogEstablished;
        }));
        return conversation;
    }
    size_t Sent() const { return main.Count("M") + chat.Count("M") + chat.Count("IN") + main.Count("IN"); }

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
    };
    for (const auto& c : cases) EXPECT_EQ(c.call(), c.code) << c.name;
    EXPECT_EQ(ZqQueryDialogInfo(a, 0x1001), nullptr);
    EXPECT_EQ(ZqQueryDialogInfo(u, 0x1001), nullptr);
    ZqFreeDialogInfo(nullptr);
    EXPECT_EQ(Sent(), 0u);
    EXPECT_EQ(main.Count("S", "StartChat"), 0u);

    // Handles: the same conversation for the same contact, dialog ids from 0x1001.
    const int32_t conversation = ZqOpenConversation(a, 1, bobId);
    EXPECT_EQ(conversation, 0x2001);
    EXPECT_EQ(ZqOpenConversation(a, 1, bobId), conversation);
    EXPECT_EQ(ZqFindConversationByContact(a, bob->m_contactId), conversation);
    const int32_t dialog = ZqQueryCurrentDialog(a, conversation);
    EXPECT_EQ(dialog, 0x1001);
    EXPECT_EQ(ZqQueryOwnerConversation(a, dialog), conversation);
    zq_dialog_info_st* info = ZqQueryDialogInfo(a, dialog);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->dialog, dialog);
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
    EXPECT_EQ(ZqCloseConversation(agent->id, conversation), 0);
}

}  // namespace

// IVR exports and their events on a signed-in harness agent whose main connection is a scripted peer: a voice
// chat opened with two contacts (two dialogs, their states through slot 18), its record, the owner of a dialog,
// the codes of every argument and unknown-agent case, and an invitation from the service whose participants
// event (slot 19) names the voice chat it concerns.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/AgentHarness.h"
#include "tests/support/ChatPeer.h"
#include "tests/support/ManualQlpClock.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/ivr/IvrManager.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/zqlib.h"

namespace {

using quillo::test::AgentHarness;
using quillo::test::ChatPeer;

// Exercises the IVR exports through the host-facing API and checks both their return codes and the
// events they raise. The fixture scripts the peer, builds an agent with two buddies and registers
// two handlers; these append to the two global vectors, which the test reads after pumping the
// agent. SetUp empties the vectors, since they outlive a single test. The one test goes from
// refused calls, through a voice chat opened here, to one that an invitation creates.
std::vector<_ZqIvrDialogArgs> g_dialogs;
std::vector<std::pair<int32_t, std::vector<int32_t>>> g_participants;

void OnDialog(int32_t, _ZqIvrDialogArgs args) { g_dialogs.push_back(args); }
void OnParticipants(int32_t, _ZqIvrParticipantsArgs args) {
    // Copying the ids into a vector keeps the later checks independent of how long the event's
    // array stays valid.
    g_participants.emplace_back(args.conversation, std::vector<int32_t>(args.contactIds, args.contactIds + args.count));
}

class ZqIvrExports : public ::testing::Test {
  protected:
    // The peer's answers come before the agent, which is built on main.Script(), and the handlers
    // come last because their registration needs agent->id.
    void SetUp() override {
        g_dialogs.clear();
        g_participants.clear();
        main.Answer("I", "*", 200);
        main.Answer("S", "", 200);
        agent = std::make_unique<AgentHarness>(zqbiz::GetGlobalContext(), main.Script());
        // The IVR manager's start (its request handler on the main connection) is not part of the harness.
        agent->Manager().GetIvrManager().GetImpl()->Initialize();
        bob = AddBuddy(L"sip:900002@qlp.example.cn;p=100002");
        carol = AddBuddy(L"sip:900003@qlp.example.cn;p=100003");
        // Value-initialisation leaves the slots that are not set here null.
        _ZqSessionEventHandlers table{};
        table.OnIvrDialogChanged = OnDialog;
        table.OnIvrParticipants = OnParticipants;
        ASSERT_EQ(ZqRegisterEventHandlers(agent->id, table), 0);
    }

    zqbiz::CContactPtr AddBuddy(const wchar_t* uri) {
        auto contact = std::make_shared<zqbiz::CContact>();
        contact->SetUri(std::wstring(uri));
        contact->m_kind = zqbiz::CContact::KindBuddy;
        contact->m_relationStatus = 1;
        contact->m_permissionValues = L"ivr=1";
        contact->SetBasicPresence(400);
        agent->Manager().GetContactManager().GetCollection().AddContact(contact);
        return contact;
    }
    bool Pump(const std::function<bool()>& done) { return agent->Pump(done, 5000); }

    quillo::test::ManualQlpClock clock;
    ChatPeer main;
    // Declared after main, so it is destroyed first and the agent does not outlive the peer whose
    // script it was given.
    std::unique_ptr<AgentHarness> agent;
    zqbiz::CContactPtr bob, carol;
};

TEST_F(ZqIvrExports, AVoiceChatWithTwoContacts) {
    const int32_t a = agent->id, u = agent->id + 1000;
    // 9999 names no contact and sits in the middle, so the open below also shows that skipping it
    // leaves no gap. A call with count 1 reads only bob.
    const int32_t contacts[] = {bob->m_contactId, 9999, carol->m_contactId};
    // Unknown agents give -2 and bad arguments -5, but an id that names nothing depends on the
    // export: closing 77 succeeds with 0, cancelling 12345 gives -5, and the owner of 12345 is 0.
    const struct {
        const char* name;
        std::function<int32_t()> call;
        int32_t code;
    } cases[] = {
        {"open, unknown agent", [&] { return ZqOpenIvrConversation(u, 3, contacts); }, -2},
        {"open, count 0", [&] { return ZqOpenIvrConversation(a, 0, contacts); }, -5},
        {"open, null array", [&] { return ZqOpenIvrConversation(a, 2, nullptr); }, -5},
        {"close, unknown agent", [&] { return ZqCloseIvrConversation(u, 1); }, -2},
        {"close, id 0", [&] { return ZqCloseIvrConversation(a, 0); }, -5},
        {"close, names none", [&] { return ZqCloseIvrConversation(a, 77); }, 0},
        {"start, id 0", [&] { return ZqStartIvr(a, 0); }, -5},
        {"accept, id 0", [&] { return ZqAcceptIvrInvite(a, 0); }, -5},
        {"accept, unknown agent", [&] { return ZqAcceptIvrInvite(u, 1); }, -2},
        {"cancel, id 0", [&] { return ZqCancelIvr(a, 0); }, -5},
        {"cancel, names none", [&] { return ZqCancelIvr(a, 12345); }, -5},
        {"owner, names none", [&] { return ZqOwnerIvrConversation(a, 12345); }, 0},
        {"owner, unknown agent", [&] { return ZqOwnerIvrConversation(u, 1); }, -2},
    };
    for (const auto& c : cases) EXPECT_EQ(c.call(), c.code) << c.name;
    EXPECT_EQ(ZqQueryIvrConversationInfo(u, 1), nullptr);
    EXPECT_EQ(ZqQueryIvrConversationInfo(a, 0), nullptr);
    zq_ivr_conversation_info_st* empty = ZqQueryIvrConversationInfo(a, 77);
    ASSERT_NE(empty, nullptr);
    // An unknown chat yields an allocated record with no dialogs, unlike id 0 or an unknown agent,
    // which yield null; the empty record still has to be freed.
    EXPECT_EQ(empty->count, 0);
    ZqFreeIvrConversationInfo(empty);
    ZqFreeIvrConversationInfo(nullptr);
    EXPECT_EQ(main.Count("I"), 0u);

    // The unknown id is skipped: two dialogs, both accepted by the service (slot 18).
    const int32_t chat = ZqOpenIvrConversation(a, 3, contacts);
    ASSERT_GT(chat, 0);
    ASSERT_TRUE(Pump([&] { return g_dialogs.size() == 2; }));
    zq_ivr_conversation_info_st* info = ZqQueryIvrConversationInfo(a, chat);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->count, 2);
    EXPECT_EQ(info->dialogs[0].contact, bob->m_contactId);
    EXPECT_EQ(info->dialogs[1].contact, carol->m_contactId);
    EXPECT_EQ(info->dialogs[0].state, zqbiz::CIvrDialog::Accepted);
    for (const _ZqIvrDialogArgs& d : g_dialogs) EXPECT_EQ(d.state, zqbiz::CIvrDialog::Accepted);
    EXPECT_EQ(ZqOwnerIvrConversation(a, info->dialogs[1].dialog), chat);
    // Copied out because info is freed before the cancel uses the id.
    const int32_t dialog = info->dialogs[0].dialog;
    ZqFreeIvrConversationInfo(info);
    EXPECT_EQ(ZqCancelIvr(a, dialog), 0);
    EXPECT_EQ(ZqStartIvr(a, chat), 0);
    // A return of 0 does not mean that the request has reached the peer yet, so the test pumps
    // until it is counted there.
    ASSERT_TRUE(Pump([&] { return main.Count("S", "StartVoiceChat") == 1; }));
    EXPECT_NE(ChatPeer::Body(main.Requests("S", "StartVoiceChat")[0]).find("900002"), std::string::npos);
    EXPECT_EQ(ZqCloseIvrConversation(a, chat), 0);

    // An invitation from bob: the participants event names the new voice chat, not the last one opened here.
    const int32_t later = ZqOpenIvrConversation(a, 1, contacts);
    ASSERT_GT(later, chat);
    // The body lists carol, while the F header below names bob as the sender; the participants
    // event has to join both, the inviter first.
    const std::string body = "v=0\r\ns=VoiceChat\r\na=user:sip:900003@qlp.example.cn;p=100003\r\nm=ivr 7554 sip x";
    ASSERT_TRUE(agent->Push(ChatPeer::Request("I", "sip:916098834@qlp.example.cn",
                                              {"F: sip:900002@qlp.example.cn;p=100002", "I: 77", "Q: 1 I"}, body)));
    ASSERT_TRUE(Pump([] { return !g_participants.empty(); }));
    const int32_t invited = g_participants[0].first;
    EXPECT_NE(invited, later);
    EXPECT_EQ(g_participants[0].second, (std::vector<int32_t>{bob->m_contactId, carol->m_contactId}));
    info = ZqQueryIvrConversationInfo(a, invited);
    ASSERT_NE(info, nullptr);
    // Two participants but one dialog: the invited side holds a dialog only with the inviter.
    ASSERT_EQ(info->count, 1);
    EXPECT_EQ(info->dialogs[0].contact, bob->m_contactId);
    EXPECT_EQ(ZqOwnerIvrConversation(a, info->dialogs[0].dialog), invited);
    ZqFreeIvrConversationInfo(info);
}

}  // namespace

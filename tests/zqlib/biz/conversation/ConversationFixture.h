// The conversation tests' agent: a signed-in harness agent whose main connection is a ChatPeer (StartChat points
// at a second ChatPeer in chat-server mode), three buddies (two online, one offline), a recording history and a
// log of the nine conversation signals.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/AgentHarness.h"
#include "tests/support/ChatPeer.h"
#include "tests/support/ManualQlpClock.h"
#include "zqlib/biz/config/GlobalConfiguration.h"
#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/LoginManager.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/history/HistoryManager.h"
#include "zqlib/sys/util/StringUtil.h"

namespace quillo::test {

// A history that keeps a copy of every message handed to it.
class RecordingHistory : public zqbiz::CHistoryManager {
  public:
    RecordingHistory(int32_t id, zqbiz::CSession* owner) : CHistoryManager(id, owner) {}
    bool SaveMessage(const zqbiz::CMessagePtr& message) override {
        // The copy is taken at the moment of the call, so later changes to the message object,
        // such as a new status or id, do not show in saved.
        saved.push_back(std::make_shared<zqbiz::CMessage>(*message));
        return true;
    }
    std::vector<zqbiz::CMessagePtr> saved;
};

// Each test makes the agent act through Conversations() or by pushing bytes from a peer, waits
// with Pump, then reads the peers' requests, the events log and the history. Traffic is
// asynchronous, so a check that nothing more was sent needs a Settle before it.
class ConversationTest : public ::testing::Test {
  public:
    static constexpr const wchar_t* kBob = L"sip:900002@qlp.example.cn;p=100002";
    static constexpr const wchar_t* kCarol = L"sip:900003@qlp.example.cn;p=100003";
    static constexpr const wchar_t* kDave = L"sip:900004@qlp.example.cn;p=100004";

    void SetUp() override {
        chat.ChatServerMode();
        // The chat peer has to be started first: its port is part of the address that the
        // StartChat answer hands to the client.
        chat.peer.Start();
        AnswerStartChat("address=\"127.0.0.1:" + std::to_string(chat.peer.Port()) + "\",credential=\"cred-1\"");
        // Default answers that let INVITE and MESSAGE requests succeed. A test replaces one by
        // calling Answer or Silence with the same keys, also while the agent is running.
        main.Answer("I", "*", 200, {"K: text/plain"}, " s=session m=message ");
        main.Answer("M", "*", 200);
        main.Answer("S", "", 200);  // the round trip of Settle
        context.GetGlobalConfiguration().featureFlags = zqbiz::FeatureRichText | zqbiz::FeatureNudge;
        agent = std::make_unique<AgentHarness>(context, main.Script());
        auto recording = std::make_unique<RecordingHistory>(agent->id, agent->session.get());
        // The raw pointer is taken before the move, because the agent's manager owns the history
        // afterwards; it must not be used once the agent is gone.
        history = recording.get();
        agent->Manager().SetHistoryManager(std::move(recording));
        agent->Manager().GetLoginManager().SetLoginState(zqbiz::LoginStateSignedIn);
        // Presence decides the route: bob and carol with 400 get a chat through StartChat, while
        // dave with 0 gets an idle dialog whose messages go straight over the main connection.
        bob = AddBuddy(kBob, 400);
        carol = AddBuddy(kCarol, 400);
        dave = AddBuddy(kDave, 0);
        Listen();
    }

    void AnswerStartChat(const std::string& parameters, int code = 200) {
        main.Answer("S", "StartChat", code, {"A: CS " + parameters});
    }

    // Returns the same shared object that the collection holds. Tests rely on this when they later
    // change a contact's kind, nickname or presence and expect the client to act on the new value.
    zqbiz::CContactPtr AddBuddy(const wchar_t* uri, int presence) {
        auto contact = std::make_shared<zqbiz::CContact>();
        contact->SetUri(std::wstring(uri));
        contact->m_kind = zqbiz::CContact::KindBuddy;
        contact->m_relationStatus = 1;
        contact->SetBasicPresence(presence);
        Collection().AddContact(contact);
        return contact;
    }

    void Listen() {
        zqbiz::CConversationManager& c = Conversations();
        // Tests compare these lines as whole strings, so their format must not change. A status
        // line holds the dialog id, the old and the new state: "status 4097 0->1" is dialog 4097
        // going from idle to setting up.
        links.emplace_back(c.OnDialogStatusChanged.connect(
            [this](const zqbiz::CImDialogPtr& d, const zqbiz::TDialogStatusChangedArgs& a) {
                Log("status " + std::to_string(d->dialogId) + " " + std::to_string(a.oldStatus) + "->" +
                    std::to_string(a.newStatus));
            }));
        links.emplace_back(c.OnStrangerDialogWaiting.connect(
            [this](const zqbiz::CImDialogPtr& d) { Log("waiting " + std::to_string(d->dialogId)); }));
        links.emplace_back(c.OnMessageReceived.connect([this](const zqbiz::CImDialogPtr&, const zqbiz::CImMessagePtr& m) {
            received.push_back(m);
            Log("received " + zqsys::WideToUtf8(m->text) + " from " + zqsys::WideToUtf8(m->sender->Uri().GetText()));
        }));
        links.emplace_back(c.OnMessageReceivedOutside.connect(
            [this](const zqbiz::CImMessagePtr& m, const std::wstring& number) {
                Log("outside " + zqsys::WideToUtf8(m->text) + " " + zqsys::WideToUtf8(number));
            }));
        links.emplace_back(c.OnDialogMessageNotice.connect([this](const zqbiz::CImDialogPtr&, const zqbiz::CMessagePtr& m) {
            Log("notice " + zqsys::WideToUtf8(m->text));
        }));
        links.emplace_back(c.OnNudgeReceived.connect([this](const zqbiz::CImDialogPtr&, const zqbiz::CContactPtr& who) {
            Log("nudge " + zqsys::WideToUtf8(who->Uri().GetText()));
        }));
        // The reason follows the text after a space, so a failure without a reason gives a line
        // that ends in a space, such as "failed a ".
        links.emplace_back(c.OnMessageSendFailed.connect(
            [this](const zqbiz::CImDialogPtr&, const zqbiz::CImMessagePtr& m, const std::wstring& reason) {
                Log("failed " + zqsys::WideToUtf8(m->text) + " " + zqsys::WideToUtf8(reason));
            }));
        links.emplace_back(c.OnParticipantEntered.connect([this](const zqbiz::CImDialogPtr&, const zqbiz::CContactPtr& who) {
            Log("entered " + zqsys::WideToUtf8(who->Uri().GetText()));
        }));
        links.emplace_back(c.OnParticipantLeft.connect([this](const zqbiz::CImDialogPtr&, const zqbiz::CContactPtr& who) {
            Log("left " + zqsys::WideToUtf8(who->Uri().GetText()));
        }));
    }

    zqbiz::CConversationManager& Conversations() { return agent->Manager().GetConversationManager(); }
    zqbiz::CConversationManagerImpl& Impl() { return *Conversations().GetImpl(); }
    zqbiz::CContactCollection& Collection() { return agent->Manager().GetContactManager().GetCollection(); }
    void Log(const std::string& line) { events.push_back(line); }
    bool Has(const std::string& line) const {
        for (const std::string& e : events) {
            if (e == line) return true;
        }
        return false;
    }
    bool Pump(const std::function<bool()>& done, int ms = kEventWaitMs) { return agent->Pump(done, ms); }
    // Lets every answer in flight arrive: a round trip on the main connection and one on the chat connection.
    // Two round trips: what the first one's answer let the client send is with the peer after the second.
    void Settle() {
        // Both round trips go over agent->Sap() and match the main peer's S rule without an event
        // name. The second request is sent only after the first is answered. On a time-out
        // ASSERT_TRUE leaves only this function; the calling test runs on with the failure
        // recorded.
        for (int i = 0; i < 2; ++i) {
            bool done = false;
            agent->Sap().SendRequest(agent->Sap().CreateRequest(L"S"), [&](const auto&) { done = true; });
            ASSERT_TRUE(Pump([&] { return done; }));
        }
    }

    // Opens a chat with bob over the chat server and has bob enter: an established dialog with a session.
    zqbiz::CImDialogPtr EstablishWithBob() {
        // EXPECT and a null return are used because ASSERT works only in functions returning void;
        // callers check the dialog themselves.
        const zqbiz::CImConversationPtr conversation = Conversations().FindOrCreateConversation(bob->m_contactId);
        EXPECT_TRUE(conversation);
        if (!conversation) return {};
        zqbiz::CImDialogPtr dialog = conversation->GetFirstDialog();
        // bob's entry can be pushed only when the chat connection is up, so the client's
        // InviteBuddy must have arrived there first.
        EXPECT_TRUE(Pump([&] { return dialog->requestLink.connected() && chat.Count("S", "InviteBuddy") >= 1; }));
        PushChat(ParticipantEvent("USERENTERED", kBob));
        EXPECT_TRUE(Pump([&] { return dialog->status == zqbiz::DialogEstablished; }));
        return dialog;
    }

    // The default call id 1 is the one an agent gives to the first conversation it opens; an event
    // for a later conversation needs its own id.
    static std::string ParticipantEvent(const std::string& type, const wchar_t* uri, int callId = 1) {
        const std::string body = "<events><event type=\"" + type + "\"><member uri=\"" + zqsys::WideToUtf8(uri) +
                                 "\"/></event></events>";
        return ChatPeer::Request("N", "sip:916098834@qlp.example.cn", {"F: sip:chat", "I: " + std::to_string(callId),
                                                                        "Q: 1 N", "N: conversation"},
                                 body);
    }
    void PushChat(const std::string& bytes) { ASSERT_TRUE(chat.peer.Push(bytes)); }
    void PushMain(const std::string& bytes) { ASSERT_TRUE(agent->Push(bytes)); }

    // Members are destroyed in reverse order: links goes before agent, so the slots are
    // disconnected while the signals still exist, and the agent goes before the peers, the context
    // and the clock.
    ManualQlpClock clock;
    zqbiz::CProcessContext context;
    ChatPeer main;
    ChatPeer chat;
    std::unique_ptr<AgentHarness> agent;
    RecordingHistory* history = nullptr;
    zqbiz::CContactPtr bob, carol, dave;
    std::vector<boost::signals2::scoped_connection> links;
    std::vector<std::string> events;
    std::vector<zqbiz::CImMessagePtr> received;
};

}  // namespace quillo::test

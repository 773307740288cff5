// IVR voice chats on the scripted peer: outgoing INVITEs with their SDP, their answers, StartVoiceChat and the
// cancels; incoming invitations refused, accepted or ringing by the inviter's permission; CANCELs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/zqlib/biz/SmsFixture.h"
#include "tests/support/TextShape.h"
#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/biz/ivr/IvrManager.h"

namespace zqbiz {
namespace {

using quillo::test::QlpTestPeer;
using quillo::test::SmsPeer;

class IvrTest : public SmsAgentTest {
  protected:
    void SetUp() override {
        SmsAgentTest::SetUp();
        if (HasFatalFailure()) return;
        for (const wchar_t* uri : {kAnn, kBob, L"tel:13800000102", kFriend}) {
            const CContactPtr contact = Collection().FindContactByUri(uri);
            ASSERT_TRUE(contact);
            contact->m_relationStatus = 1;
            contact->m_basicServiceStatus = 1;  // the tel contact too has the service, so it qualifies
            contact->SetBasicPresence(400);
        }
        links.emplace_back(Ivr().dialogChangedSignal.connect([this](const CIvrDialogPtr& d) {
            events.push_back("dialog " + zqsys::WideToUtf8(d->participant->Uri().GetNumber()) + " " +
                             std::to_string(d->state));
        }));
        links.emplace_back(Ivr().participantsSignal.connect([this](int32_t id, const std::vector<CContactPtr>& p) {
            std::string line = "participants " + std::to_string(id);
            for (const CContactPtr& c : p) line += " " + zqsys::WideToUtf8(c->Uri().GetNumber());
            events.push_back(line);
        }));
    }
    CIvrManagerImpl& Ivr() { return *Manager().GetIvrManager().GetImpl(); }
    CContactPtr Contact(const wchar_t* uri) { return Collection().FindContactByUri(uri); }
    // Responses the agent sent (status lines with their Call-ID).
    std::vector<std::string> Responses() {
        std::vector<std::string> out;
        for (const std::string& m : agent->peer.Received()) {
            if (m.rfind("QLP/4.0", 0) != 0) continue;
            // The digits of the "I" line.
            const size_t line = m.find("\r\nI: ");
            const size_t from = line == std::string::npos ? m.size() : line + 5;
            const size_t to = m.find_first_not_of("0123456789", from);
            const bool whole = to != std::string::npos && to > from && m.compare(to, 2, "\r\n") == 0;
            out.push_back(m.substr(0, m.find("\r\n")) + " #" + (whole ? m.substr(from, to - from) : ""));
        }
        return out;
    }
    static std::string Invite(int callId, const std::string& from, const std::string& sdp) {
        return "I sip:916098834@qlp.example.cn;p=5166 QLP/4.0\r\nF: " + from + "\r\nI: " + std::to_string(callId) +
               "\r\nQ: 1 I\r\nL: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
    }
    static std::string Cancel(int callId, const std::string& from) {
        return "C sip:916098834@qlp.example.cn;p=5166 QLP/4.0\r\nF: " + from + "\r\nI: " + std::to_string(callId) +
               "\r\nQ: 2 C\r\n\r\n";
    }
    // Pushes a request, then two round trips: the first has the agent handle it, the second has the peer read
    // what the agent answered before it.
    void Push(const std::string& bytes) {
        ASSERT_TRUE(agent->Push(bytes));
        Settle();
        Settle();
    }
    void Ring(int seconds) {
        clock.Set(clock.Now() + seconds * 1000);
        agent->Tick();
        Settle();
    }

    static constexpr const wchar_t* kAnn = L"sip:100@qlp.example.cn;p=1";
    static constexpr const wchar_t* kBob = L"sip:101@qlp.example.cn;p=1";
    static constexpr const wchar_t* kFriend = L"sip:200@qlp.example.cn;p=1";
    static constexpr const char* kSdp =
        "v=0\r\no=-0 0 IN IP4 127.0.0.1:7554\r\ns=VoiceChat\r\nt=0 0\r\na=user:sip:101@qlp.example.cn;p=1\r\n"
        "m=ivr 7554 sip sip:100@qlp.example.cn;p=1";
    std::vector<boost::signals2::scoped_connection> links;
    std::vector<std::string> events;
};

TEST_F(IvrTest, OpeningInvitesEachQualifyingContactOnceWithTheSdp) {
    // Bob is blacklisted: listed in the SDP, not invited. Ann twice: one INVITE, listed twice.
    auto blocked = std::make_shared<CBlockContact>();
    blocked->uri = kBob;
    blocked->userId = L"101";
    Collection().AddBlocked(blocked);
    peer.Answer("I", {{200, {}, {}, false, {180}}});
    const std::vector<CContactPtr> contacts = {Contact(kAnn), Contact(kBob), Contact(kAnn), Contact(kFriend),
                                               Contact(L"tel:13800000102")};
    const int32_t id = Ivr().OpenIvrConversation(contacts);
    EXPECT_EQ(id, 1);
    ASSERT_TRUE(agent->Pump([&] { return peer.Count("A") == 2; }));
    Settle();
    const auto invites = peer.Requests("I");
    ASSERT_EQ(invites.size(), 2u);
    const std::string sdp =
        "v=0\r\no=-0 0 IN IP4 127.0.0.1:7554\r\ns=VoiceChat\r\nt=0 0\r\na=user:sip:100@qlp.example.cn;p=1\r\n"
        "a=user:sip:101@qlp.example.cn;p=1\r\na=user:sip:100@qlp.example.cn;p=1\r\na=user:tel:13800000102\r\n"
        "m=ivr 7554 sip sip:916098834@qlp.example.cn;p=5166";
    const std::vector<CIvrDialogPtr> dialogs = Ivr().GetConversation(id);
    ASSERT_EQ(dialogs.size(), 2u);
    const std::string n = std::to_string(dialogs[0]->id);
    EXPECT_EQ(invites[0].message, "I sip:916098834@qlp.example.cn;p=5166 QLP/4.0\r\nF: "
                                  "sip:916098834@qlp.example.cn;p=5166\r\nI: " + n + "\r\nQ: 1 I\r\n"
                                  "T: sip:100@qlp.example.cn;p=1\r\nI: " + n + "\r\nL: " +
                                  std::to_string(sdp.size()) + "\r\n\r\n" + sdp);
    EXPECT_EQ(invites[1].to, "tel:13800000102");
    // 180 then 200: one signal each, one ACK each.
    EXPECT_EQ(events, (std::vector<std::string>{"dialog 100 2", "dialog 13800000102 2"}));
    const auto acks = peer.Requests("A");
    EXPECT_EQ(SmsPeer::WithoutCallId(acks[0].message),
              "A sip:916098834@qlp.example.cn;p=5166 QLP/4.0\r\nF: sip:916098834@qlp.example.cn;p=5166\r\nI: #\r\n"
              "Q: 1 A\r\nT: sip:100@qlp.example.cn;p=1\r\n\r\n");
    EXPECT_EQ(Ivr().FindIvrDialog(dialogs[0]->id), dialogs[0]);
    EXPECT_EQ(Ivr().OwnerIvrConversation(dialogs[1]), id);

    // Both accepted: StartVoiceChat names them and ends the conversation.
    EXPECT_TRUE(Ivr().StartIvr(id));
    Settle();
    const auto start = peer.Requests("StartVoiceChat");
    ASSERT_EQ(start.size(), 1u);
    EXPECT_TRUE(quillo::test::MatchesShape(start[0].body,
                                           "<args><voice-chat begin-date=\"####-*-* *:*:*\" /><users><user sid=\"100\" />"
                                           "<user sid=\"13800000102\" /></users></args>"))
        << start[0].body;
    EXPECT_FALSE(Ivr().StartIvr(id));
    EXPECT_EQ(Ivr().OwnerIvrConversation(dialogs[1]), 0);

    // Nobody qualifies: a new id with an empty list.
    const int32_t empty = Ivr().OpenIvrConversation({Contact(kFriend)});
    EXPECT_EQ(empty, 2);
    EXPECT_TRUE(Ivr().GetConversation(empty).empty());
    EXPECT_EQ(Ivr().GetConversations().count(empty), 1u);
}

TEST_F(IvrTest, FailuresEndDialogsAndClosingCancelsThePendingOnes) {
    peer.Answer(zqsys::WideToUtf8(kAnn), 486);
    peer.Silence(zqsys::WideToUtf8(kBob));
    const int32_t id = Ivr().OpenIvrConversation({Contact(kAnn), Contact(kBob)});
    ASSERT_TRUE(agent->Pump([&] { return events.size() == 1; }));
    EXPECT_EQ(events[0], "dialog 100 3");
    const CIvrDialogPtr bob = Ivr().GetConversation(id)[1];
    // Cancelling keeps the state; closing cancels again and ends it, without a signal.
    Ivr().CancelIvr(bob);
    EXPECT_EQ(bob->state, CIvrDialog::Pending);
    Ivr().CloseIvrConversation(id);
    EXPECT_EQ(bob->state, CIvrDialog::Ended);
    Settle();
    EXPECT_EQ(peer.Count("C"), 2u);
    EXPECT_EQ(peer.Requests("C")[0].to, zqsys::WideToUtf8(kBob));
    EXPECT_FALSE(Ivr().StartIvr(id));
    // The open INVITE times out later: the dialog already ended, no new signal.
    ASSERT_TRUE(TimeOutUntil([&] { return true; }));
    Settle();
    EXPECT_EQ(events.size(), 1u);
    // Accepting an outgoing conversation answers nothing.
    peer.Answer(zqsys::WideToUtf8(kAnn), 200);
    const int32_t second = Ivr().OpenIvrConversation({Contact(kAnn)});
    ASSERT_TRUE(agent->Pump([&] { return peer.Count("A") == 1; }));
    Ivr().AcceptIvrInvite(second);
    Settle();
    EXPECT_TRUE(Responses().empty());
}

TEST_F(IvrTest, IncomingInvitationsFollowTheInvitersPermission) {
    struct Row {
        const char* name;
        const wchar_t* permission;  // the inviter's contact permission text
        int kind;
        const wchar_t* carrier;
        bool blocked;
        const char* outcome;  // "504", "200" or "ring"
    } rows[] = {
        {"blacklisted", L"ivr=1", 2, L"KRVN", true, "504"},
        {"not set, global 2, buddy", L"", 2, L"KRVN", false, "200"},
        {"zero", L"ivr=0", 2, L"KRVN", false, "504"},
        {"3, not a buddy", L"ivr=3", 5, L"KRVN", false, "504"},
        {"5, not a buddy", L"ivr=5", 5, L"KRVN", false, "504"},
        {"foreign carrier", L"ivr=1", 2, L"OTHER", false, "504"},
        {"1", L"ivr=1", 5, L"KRVN", false, "200"},
        {"3, buddy", L"ivr=3", 2, L"KRVN", false, "200"},
        {"2, not a buddy", L"ivr=2", 5, L"KRVN", false, "ring"},
        {"4", L"ivr=4", 2, L"KRVN", false, "ring"},
        {"5, buddy", L"ivr=5", 2, L"KRVN", false, "ring"},
    };
    int callId = 500;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        agent->peer.Received();
        const CContactPtr ann = Contact(kAnn);
        ann->m_permissionValues = row.permission;
        ann->m_kind = row.kind;
        ann->SetCarrier(row.carrier);
        Collection().ClearBlacklist();
        if (row.blocked) {
            auto blocked = std::make_shared<CBlockContact>();
            blocked->uri = kAnn;
            Collection().AddBlocked(blocked);
        }
        events.clear();
        const size_t before = Responses().size();
        Push(Invite(++callId, zqsys::WideToUtf8(kAnn), kSdp));
        const std::vector<std::string> responses = Responses();
        const std::string outcome = row.outcome;
        if (outcome == "ring") {
            EXPECT_EQ(responses.size(), before);
        } else {
            ASSERT_EQ(responses.size(), before + 1);
            EXPECT_EQ(responses.back(), (outcome == "200" ? "QLP/4.0 200 OK #" : "QLP/4.0 504 Server Time-out #") +
                                            std::to_string(callId));
        }
        if (outcome == "504") {
            EXPECT_TRUE(events.empty());
        } else {
            // The inviter first, then the SDP's users.
            ASSERT_EQ(events.size(), 1u);
            EXPECT_NE(events[0].find(" 100 101"), std::string::npos) << events[0];
        }
    }
}

TEST_F(IvrTest, VoiceChatInvitationsAndMessageSessionsGetOneAnswerEach) {
    Contact(kAnn)->m_permissionValues = L"ivr=1";
    // A voice chat: the IVR manager answers it alone, no chat is opened.
    Push(Invite(701, zqsys::WideToUtf8(kAnn), kSdp));
    EXPECT_EQ(Responses(), std::vector<std::string>{"QLP/4.0 200 OK #701"});
    EXPECT_TRUE(Manager().GetConversationManager().GetConversations().empty());
    ASSERT_EQ(Ivr().GetConversations().size(), 1u);
    // A body that also offers a message session belongs to the conversations: still one answer.
    Push(Invite(702, zqsys::WideToUtf8(kAnn), std::string(kSdp) + "\r\nm=message 7554 sip"));
    EXPECT_EQ(Responses(), (std::vector<std::string>{"QLP/4.0 200 OK #701", "QLP/4.0 200 OK #702"}));
    EXPECT_EQ(Ivr().GetConversations().size(), 1u);
    EXPECT_EQ(Manager().GetConversationManager().GetConversations().size(), 1u);
    // A CANCEL of no IVR dialog changes nothing.
    Push(Cancel(702, zqsys::WideToUtf8(kAnn)));
    EXPECT_EQ(Ivr().GetConversations().size(), 1u);
    EXPECT_EQ(Responses().size(), 2u);
}

TEST_F(IvrTest, RingingRepeatsEveryTenSecondsUntilNoneIsPending) {
    for (const wchar_t* uri : {kAnn, kBob}) Contact(uri)->m_permissionValues = L"ivr=4";
    Push(Invite(601, zqsys::WideToUtf8(kAnn), kSdp));
    Push(Invite(602, zqsys::WideToUtf8(kBob), kSdp));
    ASSERT_NE(Ivr().GetRingingTimer(), 0u);
    const size_t timers = Manager().GetTimers().GetCount();
    EXPECT_TRUE(Responses().empty());
    Ring(11);
    EXPECT_EQ(Responses(), (std::vector<std::string>{"QLP/4.0 180 Ringing #601", "QLP/4.0 180 Ringing #602"}));
    // A CANCEL with the wrong From, or with an outgoing dialog's number, changes nothing.
    peer.Answer("I", {{0, {}, {}, true}});
    const int32_t outgoing = Ivr().OpenIvrConversation({Contact(L"tel:13800000102")});
    const int32_t outgoingCallId = Ivr().GetConversation(outgoing)[0]->callId;
    Push(Cancel(601, "sip:101@qlp.example.cn;p=1"));
    Push(Cancel(outgoingCallId, "sip:13800000102@qlp.example.cn"));
    EXPECT_TRUE(events.size() == 2u);  // the two participant signals only
    // The right CANCEL ends Ann's invitation.
    Push(Cancel(601, zqsys::WideToUtf8(kAnn)));
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2], "dialog 100 3");
    Ring(11);
    EXPECT_EQ(Responses().back(), "QLP/4.0 180 Ringing #602");
    EXPECT_EQ(Responses().size(), 3u);
    // Accepting Bob's answers 200; the next tick finds none ringing and stops the timer.
    const CIvrDialogPtr bob = Ivr().GetConversations().rbegin()->second.empty()
                                  ? nullptr
                                  : Ivr().FindIvrDialog(Ivr().GetConversation(2)[0]->id);
    ASSERT_TRUE(bob);
    Ivr().AcceptIvrInvite(2);
    Settle();
    EXPECT_EQ(Responses().back(), "QLP/4.0 200 OK #602");
    EXPECT_EQ(bob->state, CIvrDialog::Accepted);
    Ring(11);
    EXPECT_EQ(Ivr().GetRingingTimer(), 0u);
    EXPECT_EQ(Manager().GetTimers().GetCount(), timers - 1);
    EXPECT_EQ(Responses().size(), 4u);

    // A new ringing invitation, then teardown: the timer goes with the conversations.
    Push(Invite(603, zqsys::WideToUtf8(kAnn), kSdp));
    ASSERT_NE(Ivr().GetRingingTimer(), 0u);
    Ivr().Teardown();
    EXPECT_EQ(Manager().GetTimers().GetCount(), timers - 1);
    EXPECT_TRUE(Ivr().GetConversations().empty());
}

TEST_F(IvrTest, AnInvitationNamesAtMostSixtyFourParticipantsThatParse) {
    std::string sdp = "v=0\r\ns=VoiceChat\r\na=user: sip:101@qlp.example.cn;p=1 \r\na=user:not an address\r\n"
                      "a=user:sip:916098834@qlp.example.cn;p=5166\r\n";
    for (int i = 0; i < 100; ++i) sdp += "a=user:sip:" + std::to_string(7000 + i) + "@qlp.example.cn\r\n";
    sdp += "a=user:sip:9999@qlp.example.cn";  // no line end: the scan ends with the body
    const std::vector<CContactPtr> users = Ivr().ParseSdpUsers(zqsys::Utf8ToWide(sdp));
    ASSERT_EQ(users.size(), 63u);  // 64 addresses that parse, the user's own left out
    EXPECT_EQ(users[0]->Uri().GetText(), kBob);
    EXPECT_EQ(CIvrManagerImpl::ScanSdpUsers(L"a=user:sip:9999@qlp.example.cn", 64),
              std::vector<std::wstring>{L"sip:9999@qlp.example.cn"});
    EXPECT_EQ(Collection().GetStrangers().size(), 62u);
}

}  // namespace
}  // namespace zqbiz

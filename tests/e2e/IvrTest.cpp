// Voice chats between users of the real client through the local service's relay: A opens a voice chat with B
// and C (B's client accepts by its IVR permission, C's refuses), gets one ACK out for B's answer and starts the
// chat with B only; B invites A, whose client lets the invitation ring (180 at every turn of its 10 s timer) until A accepts; an
// invitation B closes while A's client rings ends on A's side and the ringing stops.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/ClientDriver.h"
#include "tests/support/ManualQlpClock.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/ivr/IvrManager.h"
#include "zqlib/sys/util/StringUtil.h"

namespace quillo::e2e {
namespace {

using namespace zqbiz;

constexpr const char* kAlice = "sip:900001@example.com;p=100001";
constexpr const char* kBob = "sip:900002@example.com;p=100002";
constexpr const char* kLee = "sip:900003@example.com;p=100003";

// What one user's IVR manager reports.
struct TIvrLog {
    std::vector<std::pair<int32_t, int32_t>> changes;  // (dialog id, state)
    std::vector<std::pair<int32_t, std::vector<std::wstring>>> participants;  // (conversation id, URIs)
    std::vector<boost::signals2::scoped_connection> links;
    void Listen(CIvrManagerImpl& ivr) {
        links.emplace_back(ivr.dialogChangedSignal.connect(
            [this](const CIvrDialogPtr& dialog) { changes.emplace_back(dialog->id, dialog->state); }));
        links.emplace_back(ivr.participantsSignal.connect(
            [this](int32_t conversation, const std::vector<CContactPtr>& contacts) {
                std::vector<std::wstring> uris;
                for (const CContactPtr& contact : contacts) uris.push_back(contact->Uri().GetText());
                participants.emplace_back(conversation, uris);
            }));
    }
};

sim::TSimContact Contact(const std::string& userId, const std::string& uri, const std::string& permission) {
    sim::TSimContact contact;
    contact.userId = userId;
    contact.uri = uri;
    contact.presence = 400;
    contact.permission = permission;
    return contact;
}

class IvrTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::TSimSeed seed = DemoSeed();
        // A lets B's invitations ring; B takes A's at once; C (A's contact 100003) refuses A's.
        seed.users[0].contacts[0].permission = "ivr=4;";
        seed.users[1].verification.sso = "none";
        seed.users[1].contacts[0].permission = "ivr=1;";
        sim::TSimUser c;
        c.userId = "100003";
        c.sid = "900003";
        c.mobile = "13800000003";
        c.password = "demo-pass-3";
        c.contacts.push_back(Contact("100001", kAlice, "ivr=0;"));
        seed.users.push_back(c);
        a = std::make_unique<CClientDriver>(
            std::filesystem::temp_directory_path() / ("quillo-e2e-ivr-" + std::to_string(::getpid())), seed);
        ASSERT_EQ(a->StartError(), "");
        ASSERT_TRUE(a->CreateAgent("900001", "demo-pass-1"));
        ASSERT_EQ(a->Logon(), LoginStateSignedIn);
        b = std::make_unique<CClientDriver>(*a);
        ASSERT_TRUE(b->CreateAgent("900002", "demo-pass-2"));
        ASSERT_EQ(b->Logon(), LoginStateSignedIn);
        c_ = std::make_unique<CClientDriver>(*a);
        ASSERT_TRUE(c_->CreateAgent("900003", "demo-pass-3"));
        ASSERT_EQ(c_->Logon(), LoginStateSignedIn);
        ASSERT_TRUE(a->Pump([&] {
            return a->lastPresence[L"100002"] == L"400" && a->lastPresence[L"100003"] == L"400" &&
                   b->lastPresence[L"100001"] == L"400";
        }));
        logA.Listen(Ivr(*a));
        logB.Listen(Ivr(*b));
        logC.Listen(Ivr(*c_));
    }
    void TearDown() override {
        logA.links.clear();
        logB.links.clear();
        logC.links.clear();
        c_.reset();
        b.reset();
        a.reset();
    }

    static CIvrManagerImpl& Ivr(CClientDriver& driver) { return *driver.Manager().GetIvrManager().GetImpl(); }
    static CContactPtr ContactOf(CClientDriver& driver, const wchar_t* userId) {
        return driver.Contacts().GetCollection().FindContactByUserId(userId);
    }
    // The relayed steps of that kind, as "from>to".
    std::vector<std::string> Steps(const std::string& kind) const {
        std::vector<std::string> out;
        for (const sim::TSimIvrRecord& record : a->service->IvrRecords()) {
            if (record.kind == kind) out.push_back(record.from + ">" + record.to);
        }
        return out;
    }
    std::string StartBody() const {
        for (const sim::TSimIvrRecord& record : a->service->IvrRecords()) {
            if (record.kind == "StartVoiceChat") return record.body;
        }
        return {};
    }
    // Moves the fake clock on a second at a time, ticking the agents' timers.
    void Advance(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            clock.Set(clock.Now() + 1000);
            a->context.TickAgentTimers();
            a->Pump([] { return false; }, 20);
        }
    }

    test::ManualQlpClock clock;
    std::unique_ptr<CClientDriver> a, b, c_;
    TIvrLog logA, logB, logC;
};

TEST_F(IvrTest, AOpensAVoiceChatWithBAndCWhereBAcceptsAndCRefusesAndStartsItWithB) {
    const CContactPtr bob = ContactOf(*a, L"100002");
    const CContactPtr lee = ContactOf(*a, L"100003");
    ASSERT_TRUE(bob && lee);
    // B twice: one INVITE each, but the body lists B twice.
    const int32_t conversation = Ivr(*a).OpenIvrConversation({bob, lee, bob});
    const std::vector<CIvrDialogPtr> dialogs = Ivr(*a).GetConversation(conversation);
    ASSERT_EQ(dialogs.size(), 2u);
    ASSERT_TRUE(a->Pump([&] { return logA.changes.size() == 2; }));
    a->Pump([] { return false; }, 200);  // a second signal or ACK would arrive meanwhile
    EXPECT_EQ(dialogs[0]->state, CIvrDialog::Accepted);
    EXPECT_EQ(dialogs[1]->state, CIvrDialog::Ended);
    EXPECT_EQ(logA.changes.size(), 2u);

    const std::string sdp = std::string("v=0\r\no=-0 0 IN IP4 127.0.0.1:7554\r\ns=VoiceChat\r\nt=0 0\r\n") +
                            "a=user:" + kBob + "\r\na=user:" + kLee + "\r\na=user:" + kBob + "\r\nm=ivr 7554 sip " +
                            kAlice;
    std::vector<sim::TSimIvrRecord> invitations;
    for (const sim::TSimIvrRecord& record : a->service->IvrRecords()) {
        if (record.kind == "I") invitations.push_back(record);
    }
    EXPECT_EQ(invitations, (std::vector<sim::TSimIvrRecord>{{"I", "100001", "100002", sdp},
                                                            {"I", "100001", "100003", sdp}}));
    EXPECT_EQ(Steps("200"), std::vector<std::string>{"100002>100001"});
    EXPECT_EQ(Steps("504"), std::vector<std::string>{"100003>100001"});
    EXPECT_EQ(Steps("A"), std::vector<std::string>{"100001>100002"});

    // B's client took the invitation at once: its participants are A, then C (B itself left out).
    ASSERT_EQ(logB.participants.size(), 1u);
    EXPECT_EQ(logB.participants[0].second, (std::vector<std::wstring>{zqsys::Utf8ToWide(kAlice),
                                                                       zqsys::Utf8ToWide(kLee)}));
    EXPECT_TRUE(logB.changes.empty());
    // C's client refused it: nothing kept, nothing signalled.
    EXPECT_TRUE(Ivr(*c_).GetConversations().empty());
    EXPECT_TRUE(logC.participants.empty());

    EXPECT_TRUE(Ivr(*a).StartIvr(conversation));
    ASSERT_TRUE(a->Pump([&] { return !StartBody().empty(); }));
    const std::string body = StartBody();
    EXPECT_EQ(body.rfind("<args><voice-chat begin-date=\"", 0), 0u) << body;
    EXPECT_NE(body.find("\" /><users><user sid=\"900002\" /></users></args>"), std::string::npos) << body;
    EXPECT_TRUE(Ivr(*a).GetConversations().empty());
}

TEST_F(IvrTest, BInvitesAAndAsClientRingsEveryTenSecondsUntilAAccepts) {
    const CContactPtr alice = ContactOf(*b, L"100001");
    ASSERT_TRUE(alice);
    const int32_t conversation = Ivr(*b).OpenIvrConversation({alice});
    const CIvrDialogPtr outgoing = Ivr(*b).GetConversation(conversation).at(0);
    ASSERT_TRUE(a->Pump([&] { return logA.participants.size() == 1; }));
    const int32_t incoming = logA.participants[0].first;
    EXPECT_EQ(logA.participants[0].second, std::vector<std::wstring>{zqsys::Utf8ToWide(kBob)});
    EXPECT_NE(Ivr(*a).GetRingingTimer(), 0u);

    // The agent timer is due on the first one-second tick beyond its 10 s.
    Advance(10);
    EXPECT_TRUE(Steps("180").empty());
    Advance(1);
    ASSERT_TRUE(a->Pump([&] { return Steps("180").size() == 1; }));
    Advance(11);
    ASSERT_TRUE(a->Pump([&] { return Steps("180").size() == 2; }));
    EXPECT_EQ(Steps("180"), (std::vector<std::string>{"100001>100002", "100001>100002"}));
    EXPECT_EQ(outgoing->state, CIvrDialog::Pending);  // ringing changes nothing for the inviter

    Ivr(*a).AcceptIvrInvite(incoming);
    ASSERT_TRUE(a->Pump([&] { return outgoing->state == CIvrDialog::Accepted && Steps("A").size() == 1; }));
    EXPECT_EQ(Steps("200"), std::vector<std::string>{"100001>100002"});
    EXPECT_EQ(Steps("A"), std::vector<std::string>{"100002>100001"});
    EXPECT_EQ(logB.changes, (std::vector<std::pair<int32_t, int32_t>>{{outgoing->id, CIvrDialog::Accepted}}));
    // Nothing rings any more: the timer's next turn ends it and sends no 180.
    Advance(11);
    EXPECT_EQ(Ivr(*a).GetRingingTimer(), 0u);
    EXPECT_EQ(Steps("180").size(), 2u);

    EXPECT_TRUE(Ivr(*b).StartIvr(conversation));
    ASSERT_TRUE(a->Pump([&] { return !StartBody().empty(); }));
    EXPECT_NE(StartBody().find("<users><user sid=\"900001\" /></users>"), std::string::npos) << StartBody();
}

TEST_F(IvrTest, AnInvitationTheInviterClosesEndsOnTheRingingSideAndTheRingingStops) {
    const int32_t conversation = Ivr(*b).OpenIvrConversation({ContactOf(*b, L"100001")});
    const CIvrDialogPtr outgoing = Ivr(*b).GetConversation(conversation).at(0);
    ASSERT_TRUE(a->Pump([&] { return logA.participants.size() == 1; }));
    const CIvrDialogPtr ringing = Ivr(*a).GetConversation(logA.participants[0].first).at(0);

    Ivr(*b).CloseIvrConversation(conversation);
    EXPECT_EQ(outgoing->state, CIvrDialog::Ended);
    ASSERT_TRUE(a->Pump([&] { return ringing->state == CIvrDialog::Ended; }));
    EXPECT_EQ(Steps("C"), std::vector<std::string>{"100002>100001"});
    EXPECT_EQ(logA.changes, (std::vector<std::pair<int32_t, int32_t>>{{ringing->id, CIvrDialog::Ended}}));
    EXPECT_TRUE(Ivr(*a).GetConversations().empty());
    // The service ends B's INVITE as well (487); B's dialog was ended already, so no signal.
    a->Pump([] { return false; }, 200);
    EXPECT_TRUE(logB.changes.empty());

    Advance(11);
    EXPECT_EQ(Ivr(*a).GetRingingTimer(), 0u);
    EXPECT_TRUE(Steps("180").empty());
}

}  // namespace
}  // namespace quillo::e2e

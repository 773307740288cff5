// The contact list as users work it, from the real client against the local service: one user adds another,
// who accepts, and both lists and presences follow; groups made, filled, renamed and deleted; a user blocked
// and unblocked; a portrait uploaded and fetched once; and a large account signing in, out and in again from
// its caches without the list being resent.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/ClientDriver.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/config/GlobalConfiguration.h"
#include "zqlib/biz/core/LoginManager.h"
#include "zqlib/biz/history/HistoryManager.h"
#include "zqlib/biz/portrait/PortraitManager.h"
#include "zqlib/sys/util/StringUtil.h"

namespace quillo::e2e {
namespace {

using namespace zqbiz;

// The users as the seed has them: A knows neither B nor C; B and C know nobody.
constexpr const char* kSidA = "900001";
constexpr const char* kSidB = "900002";
constexpr const char* kSidC = "900005";
constexpr const wchar_t* kIdA = L"100001";
constexpr const wchar_t* kIdB = L"100002";
constexpr const wchar_t* kIdC = L"100005";
// The process feature bit that switches the message history on.
constexpr uint32_t kHistoryFeature = 0x2000000;

// What one client's contact manager reported, in order.
struct ContactEvents {
    explicit ContactEvents(CClientDriver& client) {
        CContactManager& c = client.Contacts();
        links.emplace_back(c.OnAddBuddyApplication.connect(
            [this](const TAddBuddyApplicationEventArgs& a) { applications.push_back(a); }));
        links.emplace_back(c.OnContactAdded.connect([this](int32_t id) { log.push_back("added " + Id(id)); }));
        links.emplace_back(c.OnContactRemoved.connect([this](int32_t id) { log.push_back("removed " + Id(id)); }));
        links.emplace_back(c.OnBlacklistChanged.connect([this](const TBlacklistEventArgs& a) {
            log.push_back("blacklist " + std::to_string(a.kind) + " " + zqsys::WideToUtf8(a.entry->userId));
        }));
        links.emplace_back(c.OnContactsInfoChanged.connect([this](const ContactInfoChanges& changes) {
            for (const auto& change : changes) this->changes.push_back(*change);
        }));
        links.emplace_back(c.OnGroupAdded.connect([this](const CContactGroupPtr& g) { log.push_back("group+ " + Name(g)); }));
        links.emplace_back(c.OnGroupRemoved.connect([this](const CContactGroupPtr& g) { log.push_back("group- " + Name(g)); }));
        links.emplace_back(
            c.OnGroupNameChanged.connect([this](const CContactGroupPtr& g) { log.push_back("group= " + Name(g)); }));
    }
    static std::string Id(int32_t id) { return std::to_string(id); }
    static std::string Name(const CContactGroupPtr& g) { return std::to_string(g->id) + " " + zqsys::WideToUtf8(g->name); }
    // Whether a change notice for the contact with user id came with every bit of mask (and notify online).
    bool Changed(const std::wstring& userId, int32_t mask, bool notifyOnline = false) const {
        return std::any_of(changes.begin(), changes.end(), [&](const CContactInfoChanged& c) {
            return c.contact->GetUserId() == userId && (c.mask & mask) == mask && (!notifyOnline || c.notifyOnline);
        });
    }

    std::vector<TAddBuddyApplicationEventArgs> applications;
    std::vector<std::string> log;
    std::vector<CContactInfoChanged> changes;
    std::vector<boost::signals2::scoped_connection> links;
};

class ContactFlowsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::TSimSeed seed = DemoSeed();
        seed.users[0].contacts.erase(seed.users[0].contacts.begin());  // A keeps 100003 only
        seed.users[1].contacts.clear();
        seed.users[1].verification.sso = "none";
        sim::TSimUser c;
        c.userId = "100005";
        c.sid = kSidC;
        c.mobile = "13800000005";
        c.password = "demo-pass-5";
        c.profile["nickname"] = "C";
        seed.users.push_back(c);
        a = std::make_unique<CClientDriver>(
            std::filesystem::temp_directory_path() / ("quillo-e2e-contacts-" + std::to_string(::getpid())), seed);
        ASSERT_EQ(a->StartError(), "");
        b = std::make_unique<CClientDriver>(*a);
        a->context.GetGlobalConfiguration().featureFlags |= kHistoryFeature;
        SignIn(*a, kSidA, "demo-pass-1");
        SignIn(*b, kSidB, "demo-pass-2");
        eventsA = std::make_unique<ContactEvents>(*a);
        eventsB = std::make_unique<ContactEvents>(*b);
    }
    void TearDown() override {
        eventsA.reset();
        eventsB.reset();
        for (CClientDriver* client : {c.get(), b.get(), a.get()}) {
            if (client != nullptr) client->DeleteAgent();
        }
    }

    static void SignIn(CClientDriver& client, const char* sid, const char* password) {
        ASSERT_TRUE(client.CreateAgent(sid, password));
        ASSERT_EQ(client.Logon(), LoginStateSignedIn);
    }
    // A completion that stores its code; Wait pumps until it came.
    AsyncCompletion Into(int32_t& code) {
        code = -1;
        return [&code](const CAsyncResult& r) { code = r.code; };
    }
    bool Wait(const std::function<bool()>& done) { return a->Pump(done, 10000); }
    int32_t Run(const std::function<void(const AsyncCompletion&)>& call) {
        int32_t code = -1;
        call(Into(code));
        EXPECT_TRUE(Wait([&] { return code != -1; }));
        return code;
    }
    static CContactPtr Contact(CClientDriver& client, const std::wstring& userId) {
        return client.Contacts().GetCollection().FindContactByUserId(userId);
    }
    // The records of a kind in the client's history.
    std::vector<CMessagePtr> History(CClientDriver& client, int32_t kind) {
        std::vector<CMessagePtr> records;
        bool done = false;
        client.Manager().GetHistoryManager().QueryMessagesByType(kind, 0, 50, [&](QueryMessageResult& result) {
            records = result.Messages;
            done = true;
        });
        EXPECT_TRUE(Wait([&] { return done; }));
        return records;
    }
    static int32_t Basic(CClientDriver& client, const std::wstring& userId) {
        const CContactPtr contact = Contact(client, userId);
        return contact ? contact->GetPresence().GetBasicValue() : -100;
    }
    // A adds B and B accepts.
    void Befriend() {
        int32_t code = -1;
        AddBuddyResults results;
        a->Contacts().AddBuddy(L"hello", {L"sip:900002@example.com"}, {L"Red"}, 1, 0,
                               [&](const AddBuddyResults& r, const CAsyncResult& result) {
                                   results = r;
                                   code = result.code;
                               });
        ASSERT_TRUE(Wait([&] { return code != -1 && !eventsB->applications.empty(); }));
        ASSERT_EQ(code, 0);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0], std::make_pair(0, 0));
        ASSERT_EQ(eventsB->applications.size(), 1u);
        EXPECT_EQ(eventsB->applications[0].desc, L"hello");
        EXPECT_EQ(eventsB->applications[0].sid, L"900001");
        EXPECT_EQ(Run([&](const AsyncCompletion& done) {
                      b->Contacts().HandleContactRequest(nullptr, done, kIdA, 1, L"Ming", 0, 0);
                  }),
                  0);
        ASSERT_TRUE(Wait([&] {
            const CContactPtr ofA = Contact(*a, kIdB);
            return ofA && ofA->m_relationStatus == 1 && Basic(*a, kIdB) == 400 && Basic(*b, kIdA) == 400;
        }));
    }

    std::unique_ptr<CClientDriver> a, b, c;
    std::unique_ptr<ContactEvents> eventsA, eventsB;
};

TEST_F(ContactFlowsTest, AnAcceptedApplicationPutsEachOnTheOthersListWithPresenceAndOnlineNotices) {
    ASSERT_NO_FATAL_FAILURE(Befriend());
    const CContactPtr bOfA = Contact(*a, kIdB);
    const CContactPtr aOfB = Contact(*b, kIdA);
    ASSERT_TRUE(aOfB);
    EXPECT_EQ(bOfA->GetLocalName(), L"Red");
    EXPECT_EQ(bOfA->GetKind(), 2);
    EXPECT_EQ(aOfB->GetLocalName(), L"Ming");
    EXPECT_EQ(aOfB->m_relationStatus, 1);
    EXPECT_EQ(eventsA->log, std::vector<std::string>{"added " + std::to_string(bOfA->m_contactId)});
    EXPECT_EQ(std::count(eventsB->log.begin(), eventsB->log.end(), "added " + std::to_string(aOfB->m_contactId)), 1);
    EXPECT_TRUE(eventsA->Changed(kIdB, ContactChangeRelation | ContactChangeDisplay));
    // Each side's history notes it: A added a buddy, B answered an application of someone it did not know.
    const std::vector<CMessagePtr> added = History(*a, 0x100);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0]->extension, L"900002");
    const std::vector<CMessagePtr> answered = History(*b, 0x200);
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(answered[0]->extension, L"1+900001");

    // B leaves and comes back: A sees B go offline, then come online with the notice a user is shown.
    b->Login().Logout();
    ASSERT_TRUE(Wait([&] { return b->Login().GetLoginState() == LoginStateOffline && Basic(*a, kIdB) <= 0; }));
    eventsA->changes.clear();
    ASSERT_EQ(b->Logon(), LoginStateSignedIn);
    ASSERT_TRUE(Wait([&] { return Basic(*a, kIdB) == 400; }));
    EXPECT_TRUE(eventsA->Changed(kIdB, ContactChangeDisplay, true));
    // The list B signs in with is the service's: A is there once, agreed.
    EXPECT_EQ(Contact(*b, kIdA)->m_relationStatus, 1);
}

TEST_F(ContactFlowsTest, AGroupIsMadeFilledRenamedRefusedWhileNotEmptyAndDeleted) {
    ASSERT_NO_FATAL_FAILURE(Befriend());
    const CContactPtr bOfA = Contact(*a, kIdB);
    CContactManager& contacts = a->Contacts();
    EXPECT_EQ(Run([&](const AsyncCompletion& done) { contacts.AddContactGroup(L"Team", done); }), 0);
    const CContactGroupPtr team = contacts.GetGroups().FindGroupByName(L"Team");
    ASSERT_TRUE(team);
    EXPECT_EQ(team->id, 3);  // after the seed's 1 and 2

    EXPECT_EQ(Run([&](const AsyncCompletion& done) { contacts.MoveContactToGroup(0, team->id, done, bOfA); }), 0);
    EXPECT_EQ(bOfA->GetBuddyListIdSet(), std::set<int32_t>{team->id});
    EXPECT_EQ(Run([&](const AsyncCompletion& done) { contacts.UpdateContactGroupName(team->id, L"Crew", done); }), 0);
    EXPECT_EQ(team->name, L"Crew");
    EXPECT_EQ(Run([&](const AsyncCompletion& done) { contacts.DelContactGroup(team->id, done); }),
              DeleteBuddyListNotEmpty);
    EXPECT_TRUE(contacts.GetGroups().FindGroup(team->id));

    EXPECT_EQ(Run([&](const AsyncCompletion& done) { contacts.DeleteContactFromGroup(team->id, done, bOfA); }), 0);
    EXPECT_EQ(bOfA->GetBuddyListIdSet().count(team->id), 0u);
    EXPECT_EQ(Run([&](const AsyncCompletion& done) { contacts.DelContactGroup(team->id, done); }), 0);
    EXPECT_FALSE(contacts.GetGroups().FindGroup(team->id));
    EXPECT_EQ(eventsA->log, (std::vector<std::string>{"added " + std::to_string(bOfA->m_contactId), "group+ 3 Team",
                                                      "group= 3 Crew", "group- 3 Crew"}));

    // The service kept every change: A signing in anew with the typed password (so the whole list comes with the
    // registration) finds B outside any group and no group 3.
    a->Login().Logout();
    ASSERT_TRUE(Wait([&] { return a->Login().GetLoginState() == LoginStateOffline; }));
    SignIn(*a, kSidA, "demo-pass-1");
    std::string answer;
    for (const auto& entry : a->service->Transcript()) {
        if (!entry.incoming && entry.text.find("<user-info>") != std::string::npos) answer = entry.text;
    }
    EXPECT_NE(answer.find("<contact-list"), std::string::npos);
    ASSERT_TRUE(Contact(*a, kIdB));
    EXPECT_EQ(Contact(*a, kIdB)->GetBuddyListIdSet().count(3), 0u);
    EXPECT_FALSE(a->Contacts().GetGroups().FindGroup(3));
    EXPECT_TRUE(a->Contacts().GetGroups().FindGroup(1));
}

TEST_F(ContactFlowsTest, ABlockedUsersApplicationNeverArrivesAndOneAfterTheUnblockDoes) {
    CContactManager& contacts = a->Contacts();
    EXPECT_EQ(Run([&](const AsyncCompletion& done) { contacts.BlockContact(L"sip:900005@example.com", L"Spam", done); }),
              0);
    ASSERT_EQ(contacts.GetCollection().GetBlacklist().size(), 1u);
    const CBlockContactPtr entry = contacts.GetCollection().GetBlacklist()[0];
    EXPECT_EQ(entry->userId, kIdC);
    EXPECT_EQ(entry->localName, L"Spam");
    EXPECT_EQ(entry->id, 8193);
    EXPECT_TRUE(contacts.GetCollection().IsBlockedUri(entry->uri));

    c = std::make_unique<CClientDriver>(*a);
    SignIn(*c, kSidC, "demo-pass-5");
    auto addA = [&] {
        int32_t code = -1;
        c->Contacts().AddBuddy(L"me again", {L"sip:900001@example.com"}, {}, 1, 0,
                               [&](const AddBuddyResults&, const CAsyncResult& r) { code = r.code; });
        EXPECT_TRUE(Wait([&] { return code != -1; }));
        return code;
    };
    EXPECT_EQ(addA(), 0);

    EXPECT_EQ(Run([&](const AsyncCompletion& done) { contacts.UnblockContact(kIdC, done); }), 0);
    EXPECT_TRUE(contacts.GetCollection().GetBlacklist().empty());
    EXPECT_EQ(eventsA->log, (std::vector<std::string>{"blacklist 1 100005", "blacklist 2 100005"}));
    EXPECT_EQ(addA(), 0);
    // The service answers in order: had the first application reached A, it would be here before the second.
    ASSERT_TRUE(Wait([&] { return !eventsA->applications.empty(); }));
    a->Pump([] { return false; }, 200);
    ASSERT_EQ(eventsA->applications.size(), 1u);
    EXPECT_EQ(eventsA->applications[0].desc, L"me again");
    EXPECT_EQ(eventsA->applications[0].sid, L"900005");
}

TEST_F(ContactFlowsTest, AnUploadedPortraitIsFetchedOnceAndThenServedFromTheCache) {
    ASSERT_NO_FATAL_FAILURE(Befriend());
    const std::string image = std::string("\xff\xd8\xff\xe0", 4) + std::string(2000, 'p') + "\xff\xd9";
    std::vector<PortraitEntryPtr> announced;
    boost::signals2::scoped_connection link = a->Portraits().ContactPortraitChanged.connect(
        [&](const ContactPortraitChangedEventArgs& args) {
            if (args.contact->GetUserId() == kIdB) announced.push_back(args.entry);
        });
    eventsA->changes.clear();

    EXPECT_EQ(Run([&](const AsyncCompletion& done) { b->Portraits().UpdateUserPortrait(image, done); }), 0);
    const int32_t crc = b->Manager().GetUserManager().GetUser()->GetPortraitCrc();
    EXPECT_GT(crc, 0);
    // A hears the new checksum and, as the host does on that notice, asks for the image, twice before it came.
    ASSERT_TRUE(Wait([&] { return eventsA->Changed(kIdB, ContactChangePortrait); }));
    const CContactPtr bOfA = Contact(*a, kIdB);
    EXPECT_EQ(bOfA->GetPortraitCrc(), crc);
    PortraitEntryPtr entry;
    EXPECT_FALSE(a->Portraits().GetPortrait(entry, bOfA));
    EXPECT_FALSE(a->Portraits().GetPortrait(entry, bOfA));
    ASSERT_TRUE(Wait([&] { return !announced.empty(); }));
    EXPECT_EQ(announced[0]->crc, crc);
    EXPECT_EQ(announced[0]->image, image);

    entry.reset();
    ASSERT_TRUE(a->Portraits().GetPortrait(entry, bOfA));
    EXPECT_EQ(entry->image, image);
    ASSERT_TRUE(a->Portraits().GetPortrait(entry, bOfA));
    a->Pump([] { return false; }, 100);
    EXPECT_EQ(a->service->Counters().portraitDownloads, 1);
    EXPECT_EQ(a->service->Counters().portraitUploads, 1);
    EXPECT_EQ(announced.size(), 1u);
}

// A portrait at the client's download limit is fetched, filed and announced; one byte more is dropped like a
// failed download: nothing filed or announced, and a later ask fetches it again.
TEST_F(ContactFlowsTest, APortraitAboveTheDownloadLimitIsDroppedAndOneAtTheLimitKept) {
    ASSERT_NO_FATAL_FAILURE(Befriend());
    std::vector<PortraitEntryPtr> announced;
    boost::signals2::scoped_connection link = a->Portraits().ContactPortraitChanged.connect(
        [&](const ContactPortraitChangedEventArgs& args) {
            if (args.contact->GetUserId() == kIdB) announced.push_back(args.entry);
        });
    const CContactPtr bOfA = Contact(*a, kIdB);
    ASSERT_TRUE(bOfA);
    auto upload = [&](std::size_t size, char fill) {
        const std::string image = std::string("\xff\xd8", 2) + std::string(size - 2, fill);
        EXPECT_EQ(Run([&](const AsyncCompletion& done) { b->Portraits().UpdateUserPortrait(image, done); }), 0);
        const int32_t crc = b->Manager().GetUserManager().GetUser()->GetPortraitCrc();
        EXPECT_TRUE(Wait([&] { return bOfA->GetPortraitCrc() == crc; }));
        return crc;
    };
    auto downloads = [&] { return a->service->Counters().portraitDownloads; };

    const int32_t atLimit = upload(kMaxPortraitBytes, 'a');
    PortraitEntryPtr entry;
    EXPECT_FALSE(a->Portraits().GetPortrait(entry, bOfA));
    ASSERT_TRUE(Wait([&] { return announced.size() == 1; }));
    EXPECT_EQ(announced[0]->crc, atLimit);
    EXPECT_EQ(announced[0]->image.size(), kMaxPortraitBytes);
    ASSERT_TRUE(a->Portraits().GetPortrait(entry, bOfA));
    EXPECT_EQ(entry->image.size(), kMaxPortraitBytes);

    upload(kMaxPortraitBytes + 1, 'b');
    const int before = downloads();
    EXPECT_FALSE(a->Portraits().GetPortrait(entry, bOfA));
    // Once the oversized answer is dropped the contact is no longer pending, so the next ask fetches again.
    ASSERT_TRUE(Wait([&] {
        PortraitEntryPtr again;
        return !a->Portraits().GetPortrait(again, bOfA) && downloads() >= before + 2;
    }));
    a->Pump([] { return false; }, 200);
    EXPECT_EQ(announced.size(), 1u);
    EXPECT_FALSE(a->Portraits().GetPortrait(entry, bOfA));
}

// A generated account of 2,000 contacts in 20 groups, 30% online.
TEST(LargeAccountTest, SignsInOutAndInAgainFromItsCachesWithoutTheListResent) {
    constexpr const char* kSid = "800000001";
    constexpr const char* kPassword = "quillo-demo";
    CClientDriver client(
        std::filesystem::temp_directory_path() / ("quillo-e2e-large-" + std::to_string(::getpid())),
        sim::GenerateSeed(2000, 20, 30));
    ASSERT_EQ(client.StartError(), "");
    auto registration = [&](bool incoming) {
        std::string last;
        for (const auto& entry : client.service->Transcript()) {
            if (entry.incoming == incoming && entry.text.find("<user-info") != std::string::npos) last = entry.text;
        }
        return last;
    };
    auto online = [&] {
        const auto& contacts = client.Contacts().GetCollection().GetContacts();
        return std::count_if(contacts.begin(), contacts.end(),
                             [](const CContactPtr& c) { return c->GetPresence().GetBasicValue() == 400; });
    };

    ASSERT_TRUE(client.CreateAgent(kSid, kPassword));
    ASSERT_EQ(client.Logon(), LoginStateSignedIn);
    ASSERT_TRUE(client.WaitForPresence(2000));
    EXPECT_NE(registration(true).find("<contact-list version=\"0\""), std::string::npos);
    EXPECT_NE(registration(false).find("<contact-list version=\"1\""), std::string::npos);
    ASSERT_EQ(client.Contacts().GetCollection().GetContacts().size(), 2000u);
    EXPECT_EQ(client.Contacts().GetGroups().GetGroups().size(), 20u);
    const auto onlineFirst = online();
    EXPECT_GT(onlineFirst, 400);
    EXPECT_LT(onlineFirst, 800);
    const CContactPtr sample = client.Contacts().GetCollection().FindContactByUserId(L"500100123");
    ASSERT_TRUE(sample);
    const std::wstring sampleGroups = sample->GetBuddyListIds();
    ASSERT_TRUE(client.RememberAccount());
    client.Login().Logout();
    ASSERT_TRUE(client.Pump([&] { return client.Login().GetLoginState() == LoginStateOffline; }));
    EXPECT_EQ(online(), 0);

    // The host picks the remembered account and shows the cached list before it signs in.
    ASSERT_TRUE(client.CreateRememberedAgent());
    // (It answers 2 while the capabilities keep no cache of their own; the contacts are loaded before that.)
    EXPECT_NE(client.Login().LoadUserCache(), 1);
    ASSERT_EQ(client.Contacts().GetCollection().GetContacts().size(), 2000u);
    EXPECT_EQ(client.Contacts().GetGroups().GetGroups().size(), 20u);
    const CContactPtr cached = client.Contacts().GetCollection().FindContactByUserId(L"500100123");
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->GetBuddyListIds(), sampleGroups);
    EXPECT_EQ(cached->GetLocalName(), L"Contact 124");
    ASSERT_EQ(client.Logon(), LoginStateSignedIn);
    ASSERT_TRUE(client.WaitForPresence(2000));
    // The registration named the cached version, so the answer came without the list.
    EXPECT_NE(registration(true).find("<contact-list version=\"1\""), std::string::npos);
    EXPECT_EQ(registration(false).find("<contact-list"), std::string::npos);
    EXPECT_EQ(client.Contacts().GetCollection().GetContacts().size(), 2000u);
    EXPECT_EQ(client.Contacts().GetCollection().FindContactByUserId(L"500100123"), cached);
    EXPECT_EQ(online(), onlineFirst);
}

}  // namespace
}  // namespace quillo::e2e

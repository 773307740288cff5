// Contact exports on a signed-in harness agent and the scripted QLP peer: the records the queries build (copies
// that outlive later changes), the codes of every argument, handle and unknown-agent case with nothing sent, and
// each completion called exactly once, never after the agent's deletion.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/AgentHarness.h"
#include "tests/zqlib/api/AgentRoundTrip.h"
#include "tests/support/ContactPeer.h"
#include "tests/support/ManualQlpClock.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/user/UserManager.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlDocument.h"
#include "zqlib/zqlib.h"

namespace {

using quillo::test::AgentHarness;
using quillo::test::ContactPeer;

// Both orders the exports sort are scrambled on purpose: group 3 comes before group 1, and Ann's l
// attribute names 3 before 1. The two buddies and the chat friend take the ids 4097, 4098 and 4099
// in document order, and the tests below count on those numbers, so another contact here shifts
// the first stranger's id from 4100.
const char kList[] =
    "<results><user-info><contact-list version=\"7\">"
    "<buddy-lists><buddy-list id=\"3\" name=\"Friends\"/><buddy-list id=\"1\" name=\"Work\"/></buddy-lists>"
    "<buddies><b i=\"100\" u=\"sip:100@qlp.example.cn\" n=\"Ann\" l=\"3;1\" r=\"1\"/>"
    "<b i=\"101\" u=\"tel:13800000101\"/></buddies>"
    "<chat-friends><c i=\"200\" u=\"sip:200@qlp.example.cn\"/></chat-friends>"
    "</contact-list></user-info></results>";

// The completions are plain functions, so what they see has to go into globals, which SetUp clears
// for each test. Record adds to g_done alone while RecordAdd and RecordReason add to both vectors,
// so an index means the same call in both only when a test uses no Record.
std::vector<_ZqAsyncArgs> g_done;
std::vector<std::vector<_ZqReasonResult>> g_buddies;
void Record(_ZqAsyncArgs args) { g_done.push_back(args); }
// The items are copied out during the call, so a test can look at them later without relying on
// the array the export passed in.
void RecordAdd(_ZqAsyncArgs args, _ZqAddBuddiesResult results) {
    g_done.push_back(args);
    g_buddies.emplace_back(results.items, results.items + results.count);
}
// A single result is stored as a vector of one, which lets invitations share g_buddies with the
// buddy results.
void RecordReason(_ZqAsyncArgs args, _ZqReasonResult result) {
    g_done.push_back(args);
    g_buddies.push_back({result});
}

// Each test gets its own agent, loaded with kList without a request to the peer. The agent goes
// first in TearDown, while the clock and the peer it works with still exist.
class ZqContactExports : public ::testing::Test {
  protected:
    void SetUp() override {
        g_done.clear();
        g_buddies.clear();
        peer.Answer("", 200);  // the round-trip probe of WaitFor
        // The peer has its probe answer before the agent is built on its script. Answers for
        // particular events are added by the tests before the call that needs them.
        agent = std::make_unique<AgentHarness>(zqbiz::GetGlobalContext(), peer.Script());
        const auto document = std::make_unique<zqsys::xml::CXmlDocument>();
        document->Parse(zqsys::Utf8ToWide(kList));
        Contacts().ApplyRegisteredContactList(document->FirstChildElement());
        ann = Collection().FindContactByUserId(L"100");
        // The test bodies use ann without checking it. A fatal failure in SetUp makes the
        // framework skip the body, so a list that failed to load shows up here and not as a null
        // access later.
        ASSERT_TRUE(ann);
    }
    void TearDown() override { agent.reset(); }

    zqbiz::CContactManager& Contacts() { return agent->Manager().GetContactManager(); }
    zqbiz::CContactCollection& Collection() { return Contacts().GetCollection(); }
    // The result word starts at -1, which none of the expected completions carry. A completion
    // that reports 0 has therefore really had its result written, and not just been handed its
    // arguments back.
    _ZqAsyncArgs Args(intptr_t context) const { return _ZqAsyncArgs{agent->id, context, -1}; }
    int32_t Unknown() const { return agent->id + 1000; }

    // Every request the peer received.
    size_t Sent() const {
        size_t n = 0;
        // Only the events named here are counted. The probe that WaitFor sends is not among them,
        // so a test may call WaitFor and still expect 0. An export that sends some other event
        // needs its name added, or the refusal test would not notice the request.
        for (const char* e : {"GetContactInfoV4", "AddBuddyV4", "HandleContactRequestV4", "DeleteBuddyV4",
                              "DeleteChatFriendV4", "SetContactInfoV4", "CreateBuddyList", "SetBuddyListInfo",
                              "DeleteBuddyList", "AddToBlacklist", "RemoveFromBlacklistV4", "InviteUserV4"}) {
            n += peer.Count(e);
        }
        return n;
    }
    // Pumps until count completions arrived, then one round trip more to catch a second call.
    void WaitFor(size_t count) {
        ASSERT_TRUE(agent->Pump([&] { return g_done.size() >= count; }));
        quillo::test::RoundTrip(*agent);
        EXPECT_EQ(g_done.size(), count);
    }

    quillo::test::ManualQlpClock clock;
    ContactPeer peer;
    std::unique_ptr<AgentHarness> agent;
    zqbiz::CContactPtr ann;
};

TEST_F(ZqContactExports, TheListsAreCopiesInTheHostsTerms) {
    _ZqContactGroupList* groups = ZqQueryContactGroupList(agent->id);
    ASSERT_NE(groups, nullptr);
    std::vector<int32_t> groupIds;
    for (int32_t i = 0; i < groups->count; ++i) groupIds.push_back(groups->items[i].id);
    EXPECT_EQ(groupIds, (std::vector<int32_t>{1, 3}));  // the chat friends' group -1 is not listed
    EXPECT_STREQ(groups->items[1].name, L"Friends");

    // These values are set straight on the contact, since kList carries none of them. Carrier KRVZ
    // has to come out as 2 and service id 51 as hasServiceCode 1; the case table further down
    // shows that 49 and 53 together give 0.
    ann->m_presence.m_impresa = L"Sunny";
    ann->SetCarrier(L"KRVZ");
    ann->m_serviceIds = {51};
    _ZqContactList* list = ZqQueryContactList(agent->id);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 3);
    EXPECT_EQ(list->items[0].contactId, 4097);
    EXPECT_EQ(list->items[1].contactId, 4098);
    EXPECT_EQ(list->items[2].contactId, 4099);
    // This is a reference into the list's own array, not a copy. It may be read until
    // ZqFreeContactList(list), so the checks that follow the contact's change have to stay above
    // that call.
    const _ZqContactCatalog& a = list->items[0];
    ASSERT_EQ(a.groupCount, 2);
    EXPECT_EQ(a.groupIds[0], 1);  // ascending
    EXPECT_EQ(a.groupIds[1], 3);
    EXPECT_STREQ(a.uri, L"sip:100@qlp.example.cn");
    EXPECT_STREQ(a.sid, L"100");
    EXPECT_STREQ(a.userId, L"100");
    EXPECT_STREQ(a.impresa, L"Sunny");
    EXPECT_EQ(a.relationKind, 2);
    EXPECT_EQ(a.carrier, 2);
    EXPECT_EQ(a.hasServiceCode, 1);
    EXPECT_EQ(list->items[2].relationKind, 3);
    EXPECT_EQ(list->items[1].carrier, 1);  // a carrier never sent counts as the home carrier

    // The record keeps its copies while the contact changes, and the group list outlives its group's rename.
    ann->m_presence.m_impresa = L"Rainy";
    // The group is renamed in the manager itself, behind the record's back. The record's item 1 is
    // group 3 because the groups are sorted by id.
    Contacts().GetGroups().FindGroup(3)->name = L"Renamed";
    EXPECT_STREQ(a.impresa, L"Sunny");
    EXPECT_STREQ(groups->items[1].name, L"Friends");
    ZqFreeContactList(list);
    ZqFreeContactGroupList(groups);
    ZqFreeContactList(nullptr);  // ignored
    ZqFreeContactGroupList(nullptr);

    // Catalog fields one by one.
    struct Case {
        const char* name;
        std::function<void(zqbiz::CContact&)> set;
        std::function<void(const _ZqContactCatalog&)> check;
    } cases[] = {
        {"carrier XYZ", [](zqbiz::CContact& c) { c.SetCarrier(L"XYZ"); },
         [](const _ZqContactCatalog& r) { EXPECT_EQ(r.carrier, 0); }},
        {"sms online", [](zqbiz::CContact& c) { c.m_presence.m_smsOnlineDuration = 5'000'000; },
         [](const _ZqContactCatalog& r) { EXPECT_EQ(r.smsOffline, 0); }},
        {"sms under a second", [](zqbiz::CContact& c) { c.m_presence.m_smsOnlineDuration = 999'999; },
         [](const _ZqContactCatalog& r) { EXPECT_EQ(r.smsOffline, 1); }},
        {"carrier status", [](zqbiz::CContact& c) { c.m_carrierStatus = 1; },
         [](const _ZqContactCatalog& r) {
             EXPECT_EQ(r.smsOffline, 0);
             EXPECT_EQ(r.carrierStatus, 1);
         }},
        {"no service code", [](zqbiz::CContact& c) { c.m_serviceIds = {49, 53}; },
         [](const _ZqContactCatalog& r) { EXPECT_EQ(r.hasServiceCode, 0); }},
    };
    for (const Case& c : cases) {
        // The whole contact is saved before the change, so one case cannot affect the next and a
        // new case needs no undo code.
        zqbiz::CContact saved(*ann);
        c.set(*ann);
        _ZqContactCatalog* catalog = ZqQueryContactCatalog(agent->id, ann->m_contactId);
        ASSERT_NE(catalog, nullptr) << c.name;
        // The checks run inside lambdas and print no case name of their own; the trace adds it to
        // their failures.
        SCOPED_TRACE(c.name);
        c.check(*catalog);
        ZqFreeContactCatalog(catalog);
        // The saved values are assigned into the existing object instead of replacing the pointer.
        // The collection and ann therefore go on naming the same contact, and the id used for the
        // next query stays good.
        static_cast<zqbiz::CContact&>(*ann) = saved;
    }
}

TEST_F(ZqContactExports, StrangersNumbersAndProfiles) {
    // Kind 2 looks up by mobile number and kind 1 by user id. The new stranger gets 4100, the
    // number after the three contacts of kList, and asking again returns the same id instead of
    // making a second contact. Kind 3, a null text and an unknown agent give 0, which is no
    // contact's id.
    const zq_contact_t stranger = ZqFindOrCreateContact(agent->id, 2, L"13900000001");
    EXPECT_EQ(stranger, 4100);
    EXPECT_EQ(ZqFindOrCreateContact(agent->id, 2, L"13900000001"), stranger);
    EXPECT_EQ(ZqFindOrCreateContact(agent->id, 1, L"100"), 4097);
    EXPECT_EQ(ZqFindOrCreateContact(agent->id, 3, L"100"), 0);
    EXPECT_EQ(ZqFindOrCreateContact(agent->id, 1, nullptr), 0);
    EXPECT_EQ(ZqFindOrCreateContact(Unknown(), 1, L"100"), 0);

    _ZqContactCatalog* catalog = ZqQueryContactCatalog(agent->id, stranger);
    ASSERT_NE(catalog, nullptr);
    EXPECT_EQ(catalog->relationKind, 0);
    ZqFreeContactCatalog(catalog);
    // With the valid flag at 0 the record still gives the year but blanks the rest: 1990, 5, 6
    // comes out as 1990, 0, 0.
    ann->m_birthYear = 1990;
    ann->m_birthMonth = 5;
    ann->m_birthDay = 6;
    ann->m_birthdayValid = 0;
    _ZqContactInfo* info = ZqQueryContactInfo(agent->id, stranger);
    ASSERT_NE(info, nullptr);
    // The info record numbers relations differently from the catalog: the same stranger is 6 here
    // and was 0 in the catalog record above. A value from one must not be compared with the
    // other's.
    EXPECT_EQ(info->relationKind, 6);
    ZqFreeContactInfo(info);
    info = ZqQueryContactInfo(agent->id, ann->m_contactId);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->birthYear, 1990);
    EXPECT_EQ(info->birthMonth, 0);
    EXPECT_EQ(info->birthDay, 0);
    EXPECT_EQ(info->birthdayValid, 0);
    ZqFreeContactInfo(info);
    ZqFreeContactInfo(info);  // a second free changes nothing

    // The list never holds strangers.
    _ZqContactList* list = ZqQueryContactList(agent->id);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, 3);
    ZqFreeContactList(list);

    // Multi-client flags, exact names.
    const struct {
        const wchar_t* text;
        uint8_t flags;
    } clients[] = {{L"PC;PCMusic", 5}, {L"pc", 0}, {L"PCGame", 2}, {L"", 0}, {L"PC;PC;x;PCGame;PCMusic", 7}};
    for (const auto& c : clients) {
        ann->m_multiClient = c.text;
        EXPECT_EQ(ZqQueryContactMultiClient(agent->id, ann->m_contactId), c.flags) << zqsys::WideToUtf8(c.text);
    }

    // Game and music presence.
    EXPECT_EQ(ZqQueryContactPCGamePresence(agent->id, ann->m_contactId), nullptr);
    // The second game holds the values that do not convert: the id x becomes 0, and state 9
    // becomes 4, while the first game's 12 and 2 pass through. Before this line the contact has no
    // games and the query returns null, not a record with count 0.
    ann->m_presence.m_games = {{L"12", L"Chess", 3, 4, 2, L"six"}, {L"x", L"Go", 0, 0, 9, L""}};
    _ZqPcgamePresence* games = ZqQueryContactPCGamePresence(agent->id, ann->m_contactId);
    ASSERT_NE(games, nullptr);
    ASSERT_EQ(games->count, 2);
    EXPECT_EQ(games->items[0].id, 12);
    EXPECT_STREQ(games->items[0].name, L"Chess");
    EXPECT_EQ(games->items[0].value3, 3);
    EXPECT_EQ(games->items[0].value4, 4);
    EXPECT_EQ(games->items[0].state, 2);
    EXPECT_STREQ(games->items[0].text6, L"six");
    EXPECT_EQ(games->items[1].id, 0);
    EXPECT_EQ(games->items[1].state, 4);
    ZqFreeContactPCGamePresence(games);
    EXPECT_EQ(ZqQueryContactPCMusicPresence(agent->id, ann->m_contactId), nullptr);
    ann->m_presence.m_music = std::make_shared<zqbiz::TPcMusic>(zqbiz::TPcMusic{L"song", L"player"});
    _ZqPcmusicPresence* music = ZqQueryContactPCMusicPresence(agent->id, ann->m_contactId);
    ASSERT_NE(music, nullptr);
    // The change goes through the shared music object that the contact holds. The record keeps the
    // old text only because it has its own copy of the string, not a pointer into that object.
    ann->m_presence.m_music->d = L"changed";
    EXPECT_STREQ(music->d, L"song");
    EXPECT_STREQ(music->p, L"player");
    ZqFreeContactPCMusicPresence(music);

    // Capability by carrier.
    agent->Manager().GetUserManager().GetImpl()->contactCapabilities[L"KRVN"] = 0x13;
    EXPECT_EQ(ZqQueryContactOperationCapability(agent->id, ann->m_contactId), 0x13);
    EXPECT_EQ(ZqQueryContactOperationCapability(agent->id, 0), 0);
}

TEST_F(ZqContactExports, TheBlacklistIsARecordEvenWhenEmpty) {
    // An empty blacklist is a record with count 0. Null is thus left for a failed query, unlike
    // the game and music queries, where null also means there is nothing to show.
    _ZqBlacklist* blacklist = ZqQueryBlacklist(agent->id);
    ASSERT_NE(blacklist, nullptr);
    EXPECT_EQ(blacklist->count, 0);
    ZqFreeBlacklist(blacklist);
    auto entry = std::make_shared<zqbiz::CBlockContact>();
    entry->uri = L"sip:555@qlp.example.cn";
    entry->userId = L"555";
    entry->localName = L"Pest";
    Collection().AddBlocked(entry);
    blacklist = ZqQueryBlacklist(agent->id);
    ASSERT_NE(blacklist, nullptr);
    ASSERT_EQ(blacklist->count, 1);
    // Blacklist entries have ids of their own, starting at 8193, apart from the contact ids that
    // start at 4097. The contactId is 0 because nobody in the collection matches user 555.
    EXPECT_EQ(blacklist->entries[0].blacklistId, 8193);
    EXPECT_EQ(blacklist->entries[0].contactId, 0);
    EXPECT_STREQ(blacklist->entries[0].sid, L"555");
    EXPECT_EQ(blacklist->entries[0].uriType, zqbiz::COvtUri::TypeSip);
    EXPECT_STREQ(blacklist->entries[0].localName, L"Pest");
    _ZqBlacklistEntry* blocked = ZqQueryBlocked(agent->id, 8193);
    ASSERT_NE(blocked, nullptr);
    EXPECT_STREQ(blocked->userId, L"555");
    // The collection was given this same shared entry, so the change reaches its stored entry as
    // well. The record queried before it has to keep 555.
    entry->userId = L"changed";
    EXPECT_STREQ(blocked->userId, L"555");
    ZqFreeBlocked(blocked);
    ZqFreeBlacklist(blacklist);
    EXPECT_EQ(ZqQueryBlocked(agent->id, 8194), nullptr);
}

TEST_F(ZqContactExports, EveryRefusalSendsNothingAndCallsNoCompletion) {
    const zq_contact_t annId = ann->m_contactId;
    const zq_contact_t stranger = ZqFindOrCreateContact(agent->id, 2, L"13900000002");
    // This entry carries the number that the next line gives to the signed-in user. Alone in a
    // request it is refused with 1; the adding test below sends the same number successfully
    // together with a second entry.
    const _ZqAddBuddyEntry self{2, L"13800000000", nullptr, nullptr, 0, 0};
    agent->Manager().GetUserManager().GetUser()->SetMobileNo(L"13800000000");
    const _ZqContactSettings settings{-1, -1, -1, -1, -1, -1, -1, -1, L"x", 1};
    const std::wstring tooLong(65, L'n');
    const int32_t u = Unknown();
    // The codes depend on the export, so a new row should take its value from the export's
    // behaviour and not from its neighbours. An unknown agent is mostly -2, but -1 for
    // ZqDelContact, and ZqInviteUser with kind 2 answers -5 before it looks at the agent. The
    // group exports use positive codes for names: 1 taken, 2 null or empty, 3 too long, and 4 for
    // a group that does not exist. The lambdas hold references to the locals above, which must
    // outlive the loop.
    const struct {
        const char* name;
        std::function<int32_t()> call;
        int32_t code;
    } cases[] = {
        {"info, unknown agent", [&] { return ZqGetContactInfo(_ZqAsyncArgs{u, 1, 0}, annId, Record); }, -2},
        {"info, no contact", [&] { return ZqGetContactInfo(Args(1), 0, Record); }, -5},
        {"info, gone contact", [&] { return ZqGetContactInfo(Args(1), 9999, Record); }, -5},
        {"add, unknown agent", [&] { return ZqAddBuddy(_ZqAsyncArgs{u, 1, 0}, &self, 1, RecordAdd); }, -2},
        {"add, null entries", [&] { return ZqAddBuddy(Args(1), nullptr, 2, RecordAdd); }, -5},
        {"add, count 0", [&] { return ZqAddBuddy(Args(1), &self, 0, RecordAdd); }, -5},
        {"add, the user", [&] { return ZqAddBuddy(Args(1), &self, 1, RecordAdd); }, 1},
        {"request, unknown agent",
         [&] { return ZqHandleContactRequest(_ZqAsyncArgs{u, 1, 0}, 1, annId, nullptr, 3, 0, Record); }, -2},
        {"request, no requester", [&] { return ZqHandleContactRequest(Args(1), 1, 0, nullptr, 3, 0, Record); }, -5},
        {"delete, unknown agent", [&] { return ZqDelContact(_ZqAsyncArgs{u, 1, 0}, annId, Record); }, -1},
        {"delete, stranger", [&] { return ZqDelContact(Args(1), stranger, Record); }, -5},
        {"delete, no contact", [&] { return ZqDelContact(Args(1), 0, Record); }, -5},
        {"settings, unknown agent",
         [&] { return ZqSetContactInfo(_ZqAsyncArgs{u, 1, 0}, annId, &settings, Record); }, -2},
        {"settings, null", [&] { return ZqSetContactInfo(Args(1), annId, nullptr, Record); }, -5},
        {"settings, no contact", [&] { return ZqSetContactInfo(Args(1), 0, &settings, Record); }, -5},
        {"group, unknown agent", [&] { return ZqAddContactGroup(_ZqAsyncArgs{u, 1, 0}, L"G", Record); }, -2},
        {"group, null name", [&] { return ZqAddContactGroup(Args(1), nullptr, Record); }, 2},
        {"group, empty name", [&] { return ZqAddContactGroup(Args(1), L"", Record); }, 2},
        {"group, 65 characters", [&] { return ZqAddContactGroup(Args(1), tooLong.c_str(), Record); }, 3},
        {"group, taken name", [&] { return ZqAddContactGroup(Args(1), L"Work", Record); }, 1},
        {"rename, unknown agent",
         [&] { return ZqUpdateContactGroupName(_ZqAsyncArgs{u, 1, 0}, 3, 0, L"N", Record); }, -2},
        {"rename, empty", [&] { return ZqUpdateContactGroupName(Args(1), 3, 0, L"", Record); }, 2},
        {"rename, taken", [&] { return ZqUpdateContactGroupName(Args(1), 3, 0, L"Work", Record); }, 1},
        {"rename, no group", [&] { return ZqUpdateContactGroupName(Args(1), 77, 0, L"N", Record); }, 4},
        {"delete group, unknown agent", [&] { return ZqDelContactGroup(_ZqAsyncArgs{u, 1, 0}, 3, 0, Record); }, -2},
        {"copy, unknown agent", [&] { return ZqCopyContactToGroup(_ZqAsyncArgs{u, 1, 0}, annId, 1, Record); }, -2},
        {"copy, no contact", [&] { return ZqCopyContactToGroup(Args(1), 0, 1, Record); }, -5},
        {"move, no contact", [&] { return ZqMoveContactToGroup(Args(1), 9999, 3, 1, Record); }, -5},
        {"remove, no contact", [&] { return ZqDeleteContactFromGroup(Args(1), 0, 3, Record); }, -5},
        {"block, unknown agent", [&] { return ZqBlockContact(_ZqAsyncArgs{u, 1, 0}, annId, nullptr, Record); }, -2},
        {"block, no contact", [&] { return ZqBlockContact(Args(1), 0, nullptr, Record); }, -5},
        {"unblock, unknown agent", [&] { return ZqUnblockContact(_ZqAsyncArgs{u, 1, 0}, 8193, Record); }, -2},
        {"unblock, no entry", [&] { return ZqUnblockContact(Args(1), 8193, Record); }, -5},
        {"invite, kind 2 unknown agent",
         [&] { return ZqInviteUser(_ZqAsyncArgs{u, 1, 0}, L"a@b", nullptr, 2, RecordReason); }, -5},
        {"invite, null address", [&] { return ZqInviteUser(Args(1), nullptr, nullptr, 0, RecordReason); }, -5},
        {"invite, empty address", [&] { return ZqInviteUser(Args(1), L"", nullptr, 1, RecordReason); }, -5},
        {"invite, unknown agent",
         [&] { return ZqInviteUser(_ZqAsyncArgs{u, 1, 0}, L"139", nullptr, 0, RecordReason); }, -2},
    };
    for (const auto& c : cases) EXPECT_EQ(c.call(), c.code) << c.name;
    // The codes alone do not prove that nothing was sent. The round trip inside WaitFor gives a
    // late request or completion time to appear before the count is read.
    WaitFor(0);
    EXPECT_EQ(Sent(), 0u);

    // A contact that is the user cannot be blocked: equal mobile numbers, service numbers or user ids.
    const zq_contact_t me = ZqFindOrCreateContact(agent->id, 1, AgentHarness::kSid);
    EXPECT_EQ(ZqBlockContact(Args(1), me, nullptr, Record), 1);
    // With one visible group left besides the chat friends' group, no group may go.
    Contacts().GetGroups().RemoveGroup(Contacts().GetGroups().FindGroup(1));
    // The rule about the last group is checked before the group is looked up. That is why group
    // 77, which does not exist, also gets 5 and not the 4 a rename of it gets.
    EXPECT_EQ(ZqDelContactGroup(Args(1), 3, 0, Record), 5);
    EXPECT_EQ(ZqDelContactGroup(Args(1), 77, 0, Record), 5);
    WaitFor(0);
    EXPECT_EQ(Sent(), 0u);
}

TEST_F(ZqContactExports, AddingBuddiesPairsNamesByPositionAndReportsEachBuddy) {
    // Giving the user this number turns the first entry below into the user. Only a request that
    // holds nobody else is refused for that.
    agent->Manager().GetUserManager().GetUser()->SetMobileNo(L"13800000000");
    peer.Answer("AddBuddyV4", 200,
                "<results><contacts version=\"8\"><buddies>"
                "<buddy uri=\"tel:13800000000\" status-code=\"486\" error-reason=\"daily-limit\"/>"
                "<buddy uri=\"sip:300@qlp.example.cn\" user-id=\"300\" status-code=\"200\"/>"
                "</buddies></contacts></results>");
    // Two entries of which one is the user: sent. The first has no local name, the second has one.
    const _ZqAddBuddyEntry entries[] = {{2, L"13800000000", nullptr, L"hello", 3, 7},
                                        {1, L"300", L"Carl", L"ignored", 1, 1}};
    ASSERT_EQ(ZqAddBuddy(Args(5), entries, 2, RecordAdd), 0);
    WaitFor(1);
    EXPECT_EQ(g_done[0].context, 5);
    EXPECT_EQ(g_done[0].result, 0);
    ASSERT_EQ(g_buddies[0].size(), 2u);
    // The buddy's result is 22562000 plus the peer's status, so 486 gives 22562486, and the
    // error-reason text becomes the separate reason number. The overall word above is still 0
    // although this buddy failed: with two buddies the failures are found only in the items.
    EXPECT_EQ(g_buddies[0][0].result, 22562486);
    EXPECT_EQ(g_buddies[0][0].reason, 1);
    EXPECT_EQ(g_buddies[0][1].result, 0);
    const auto sent = peer.Requests("AddBuddyV4");
    ASSERT_EQ(sent.size(), 1u);
    const std::string& body = sent[0].body;
    const size_t second = body.find("uri=\"sip:300\"");
    ASSERT_NE(second, std::string::npos) << body;
    EXPECT_EQ(body.find("local-name"), body.find("local-name=\"Carl\"")) << body;
    EXPECT_GT(body.find("local-name=\"Carl\""), second) << body;
    // One description and one group serve the whole request, and both come from the first entry:
    // hello and group 3. The second entry's own description must not appear in the body.
    EXPECT_NE(body.find("desc=\"hello\""), std::string::npos) << body;
    EXPECT_NE(body.find("buddy-lists=\"3\""), std::string::npos) << body;
    EXPECT_EQ(body.find("ignored"), std::string::npos) << body;

    // One buddy: the result word carries that buddy's result.
    peer.Answer("AddBuddyV4", 200,
                "<results><contacts version=\"9\"><buddies>"
                "<buddy uri=\"sip:301@qlp.example.cn\" status-code=\"495\" error-reason=\"forbidden-addbuddy-krvz\"/>"
                "</buddies></contacts></results>");
    const _ZqAddBuddyEntry one{1, L"301", nullptr, nullptr, 0, 0};
    ASSERT_EQ(ZqAddBuddy(Args(6), &one, 1, RecordAdd), 0);
    WaitFor(2);
    EXPECT_EQ(g_done[1].result, 22562495);
    ASSERT_EQ(g_buddies[1].size(), 1u);
    EXPECT_EQ(g_buddies[1][0].reason, 7);
    // A null completion is allowed.
    ASSERT_EQ(ZqAddBuddy(Args(7), &one, 1, nullptr), 0);
    // Without a completion there is nothing in g_done to wait for, so the request itself is
    // awaited. It is the third one, after the two sent above.
    ASSERT_TRUE(agent->Pump([&] { return peer.Count("AddBuddyV4") == 3; }));
}

TEST_F(ZqContactExports, EachCompletionRunsOnceOnSuccessRefusalAndTimeOutAndNeverAfterDeletion) {
    peer.Answer("SetContactInfoV4", 200, "<results><contacts contact-list-version=\"13\"/></results>");
    const zq_contact_t annId = ann->m_contactId;
    ASSERT_EQ(ZqCopyContactToGroup(Args(1), annId, 1, Record), 0);
    WaitFor(1);
    EXPECT_EQ(g_done[0].context, 1);
    EXPECT_EQ(g_done[0].result, 0);

    peer.Answer("SetContactInfoV4", 486);
    ASSERT_EQ(ZqMoveContactToGroup(Args(2), annId, 3, 1, Record), 0);
    WaitFor(2);
    // The same pattern with another base: 22412000 plus the peer's status 486.
    EXPECT_EQ(g_done[1].result, 22412486);

    peer.Silence("SetContactInfoV4");
    const size_t before = peer.Count("SetContactInfoV4");
    ASSERT_EQ(ZqDeleteContactFromGroup(Args(3), annId, 3, Record), 0);
    // The request has to be out before the clock moves. If the clock jumped first, the request
    // would start at the later time and its time limit would not have passed.
    ASSERT_TRUE(agent->Pump([&] { return peer.Count("SetContactInfoV4") > before; }));
    clock.Set(clock.Now() + 91'000);
    // If one step of 91'000 brings no completion, the clock is moved once more by the same amount.
    // The completion then reports 22412002, the same base with 2 where a refusal carries the
    // peer's status.
    if (!agent->Pump([&] { return g_done.size() >= 3; }, 2000)) clock.Set(clock.Now() + 91'000);
    WaitFor(3);
    EXPECT_EQ(g_done[2].result, 22412002);

    // The invitation reports its reason; its completion's word is the result.
    peer.Answer("InviteUserV4", 200, "<results><contacts><contact status-code=\"200\"/></contacts></results>");
    ASSERT_EQ(ZqInviteUser(Args(4), L"13900000009", nullptr, 0, RecordReason), 0);
    WaitFor(4);
    EXPECT_EQ(g_done[3].context, 4);
    // RecordReason stores into both vectors in one call, but the three Record calls above filled
    // g_done only. The invitation is therefore entry 3 there and the last entry in g_buddies.
    EXPECT_EQ(g_done[3].result, g_buddies.back()[0].result);

    // An answer after the agent's deletion runs nothing.
    peer.Silence("GetContactInfoV4");
    ASSERT_EQ(ZqGetContactInfo(Args(5), annId, Record), 0);
    ASSERT_TRUE(agent->Pump([&] { return peer.Count("GetContactInfoV4") == 1; }));
    EXPECT_EQ(ZqDeleteAgent(agent->id), 0);
    // The jump is larger than the two steps of 91'000 together, so a time limit still pending for
    // the deleted agent would run out now. The pump below has a condition that never holds, so it
    // runs for its full time and gives a stray completion the chance to show.
    clock.Set(clock.Now() + 200'000);
    AgentHarness::Pump([] { return false; }, 100);
    EXPECT_EQ(g_done.size(), 4u);
}

}  // namespace

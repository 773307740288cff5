// The contact list of a signed-in agent: the collection's ids and look-ups, the registration answer and the two
// caches, and the service's notices (presence, applications), on the scripted QLP peer with the fake clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/AgentHarness.h"
#include "tests/support/ContactPeer.h"
#include "tests/support/ManualQlpClock.h"
#include "zqlib/biz/config/ConfigurationManager.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/contact/ContactXml.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/sap/SapManager.h"
#include "zqlib/biz/store/DataFile.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlDocument.h"

namespace zqbiz {
namespace {

using quillo::test::AgentHarness;
using quillo::test::ContactPeer;
using quillo::test::ManualQlpClock;

// The shared sample mixes short tags (b with i, u, n, l) and long ones (buddy with user-id, uri,
// local-name), because both must be read. Some entries are incomplete on purpose: the buddy at 109
// has no user id, chat friend 203 has no URI, and the second allow-list contact is empty. Ann
// names group 9, which buddy-lists does not declare, and she is also the second blacklist entry.
const char kList[] =
    "<results><user-info><contact-list version=\"7\">"
    "<buddy-lists><buddy-list id=\"3\" name=\"Friends\"/><buddy-list id=\"5\" name=\"Work\"/></buddy-lists>"
    "<buddies>"
    "<b i=\"100\" u=\"sip:100@qlp.example.cn;p=1\" n=\"Ann\" l=\"3;9\" r=\"1\" o=\"1\" f=\"2\" p=\"birthday=1\"/>"
    "<buddy user-id=\"101\" uri=\"tel:13800000101\" local-name=\"Bob\"/>"
    "<b i=\"102\" u=\"sip:102@qlp.example.cn;t=robot\"/>"
    "<b u=\"sip:109@qlp.example.cn\"/>"
    "</buddies><mobile-buddies/>"
    "<chat-friends><c i=\"200\" u=\"sip:200@qlp.example.cn\"/><c i=\"201\" u=\"sip:201@qlp.example.cn\"/>"
    "<chat-friend user-id=\"202\" uri=\"sip:202@qlp.example.cn\"/><c i=\"203\"/></chat-friends>"
    "<blacklist><blocked u=\"sip:300@qlp.example.cn\" i=\"300\" n=\"Spam\"/>"
    "<blocked uri=\"sip:100@qlp.example.cn;p=1\" user-id=\"100\"/></blacklist>"
    "<allow-list><contact uri=\"sip:400@qlp.example.cn\"/><contact/><contact uri=\"sip:401@qlp.example.cn\"/>"
    "</allow-list></contact-list></user-info></results>";

// Hands back the document rather than an element, so callers must keep it in a variable for as
// long as they use what FirstChildElement returned. The result of parsing is not checked here.
std::unique_ptr<zqsys::xml::CXmlDocument> Parse(const std::string& text) {
    auto document = std::make_unique<zqsys::xml::CXmlDocument>();
    document->Parse(zqsys::Utf8ToWide(text));
    return document;
}

// Tests reach the agent's objects through the accessors below, which ask the current agent each
// time. A contact or reference taken before MakeAgent belongs to the earlier agent and must be
// fetched again afterwards.
class ContactListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        peer.Answer("", 200);
        MakeAgent();
    }

    // Tests also call this midway to go on with a new agent over the same context and peer. The
    // old agent is reset first because make_unique would otherwise build the new one while the old
    // one still exists. The recorded changes are emptied, so they describe the new agent alone.
    void MakeAgent() {
        agent.reset();
        agent = std::make_unique<AgentHarness>(context, peer.Script());
        changes.clear();
        // Each signal becomes one entry in changes, however many contacts it carries, so
        // changes.size() counts signals and changes[0].size() counts contacts in the first.
        // Assigning to the scoped connection also drops the link to the previous agent's signal.
        infoLink = Contacts().OnContactsInfoChanged.connect([this](const ContactInfoChanges& c) {
            std::vector<std::pair<int32_t, bool>> batch;
            for (const auto& change : c) batch.emplace_back(change->mask, change->notifyOnline != 0);
            changes.push_back(batch);
        });
    }
    CContactManager& Contacts() { return agent->Manager().GetContactManager(); }
    CContactManagerImpl& Impl() { return *Contacts().GetImpl(); }
    CContactCollection& Collection() { return Contacts().GetCollection(); }
    // Takes the place of a registration answer from the service: the root element goes straight to
    // the contact manager, without a message passing through the peer. The parsed document stays
    // alive until the call returns.
    void ApplyRegistration(const std::string& text) {
        const auto document = Parse(text);
        Contacts().ApplyRegisteredContactList(document->FirstChildElement());
    }
    // Sends one notice through the peer's path and returns once it has been handled, so a test can
    // check the results on the next line. An ASSERT that fails in here leaves this helper, not the
    // calling test, which runs on with the failure recorded.
    void Push(const std::string& event, const std::string& body) {
        // The call id is raised before use, so each notice gets its own: the first one carries 71.
        ASSERT_TRUE(agent->Push(ContactPeer::Notice(event, body, ++callId)));
        // The notice is handled once the host queue has run it; a marker request answered afterwards proves it.
        bool done = false;
        agent->Sap().SendRequest(agent->Sap().CreateRequest(L"S"), [&](const auto&) { done = true; });
        ASSERT_TRUE(agent->Pump([&] { return done; }));
    }
    std::wstring Cached(int32_t kind) { return LoadUserDataFile(AgentHarness::kUserId, kind); }

    // Members are destroyed in reverse order, so the signal link goes before the agent, and the
    // agent before the peer, context and clock it runs on. Keep that order when adding members.
    ManualQlpClock clock;
    CProcessContext context;
    ContactPeer peer;
    std::unique_ptr<AgentHarness> agent;
    boost::signals2::scoped_connection infoLink;
    // One inner vector per signal; each pair holds a contact's change mask and whether its coming
    // online is to be announced.
    std::vector<std::vector<std::pair<int32_t, bool>>> changes;
    int callId = 70;
};

// Listed contacts and strangers draw from one counter starting at 4097, blocked entries from a
// second one starting at 8193. The ids are handed out on adding or creating, so the order of the
// calls below decides the numbers expected.
TEST_F(ContactListTest, IdsStartAt4097And8193AndAreNeverReused) {
    CContactCollection& c = Collection();
    auto first = std::make_shared<CContact>();
    first->SetUri(std::wstring(L"sip:11@qlp.example.cn"));
    c.AddContact(first);
    // Nobody has this address yet, so the look-up makes a stranger and gives it the next id of the
    // shared counter.
    const CContactPtr stranger = c.FindOrCreateContact(L"sip:12@qlp.example.cn");
    EXPECT_EQ(first->m_contactId, 4097);
    EXPECT_EQ(stranger->m_contactId, 4098);
    EXPECT_EQ(stranger->GetKind(), CContact::KindStranger);
    EXPECT_EQ(c.FindOrCreateContact(L"sip:12@qlp.example.cn"), stranger);  // one stranger only
    auto blocked = std::make_shared<CBlockContact>();
    blocked->uri = L"sip:13@qlp.example.cn";
    c.AddBlocked(blocked);
    EXPECT_EQ(blocked->id, 8193);

    // A stranger added to the list keeps its id; a removed contact's id is not handed out again.
    c.RemoveStranger(stranger->Uri().GetText());
    c.AddContact(stranger);
    EXPECT_EQ(c.GetContact(4098), stranger);
    c.RemoveContact(first);
    // Drops the test's own reference as well, so the look-up by 4097 cannot succeed through an
    // object kept alive here.
    first.reset();
    EXPECT_EQ(c.GetContact(4097), nullptr);
    auto next = std::make_shared<CContact>();
    next->SetUri(std::wstring(L"sip:14@qlp.example.cn"));
    c.AddContact(next);
    // 4097 went to the first contact and 4098 to the stranger. Adding the stranger to the list
    // used up no number, and the freed 4097 is passed over, which leaves 4099.
    EXPECT_EQ(next->m_contactId, 4099);
}

TEST_F(ContactListTest, LookUpsFollowTheNumberAndNeverMatchAnEmptyKey) {
    ApplyRegistration(kList);
    CContactCollection& c = Collection();
    const CContactPtr ann = c.FindContactByUserId(L"100");
    ASSERT_TRUE(ann);
    // The sample gives Ann no phone number; without this line the tel: look-up below would create
    // a stranger instead of returning her.
    ann->SetMobileNo(L"13900000100");
    // Another domain or parameters: found through the number.
    EXPECT_EQ(c.FindContactByUri(L"sip:100@other.example.cn"), ann);
    EXPECT_EQ(c.FindOrCreateContact(L"tel:13900000100"), ann);
    EXPECT_EQ(c.FindContactBySid(L"100"), ann);
    // Empty keys and addresses that do not parse match nobody (the contact without a number included).
    auto bare = std::make_shared<CContact>();
    // An address that does not parse leaves this contact without a number or user id. If a look-up
    // compared empty keys, it would return this contact for the texts below.
    bare->SetUri(std::wstring(L"not an address"));
    c.AddContact(bare);
    for (const wchar_t* text : {L"", L"garbage", L"sip:@x"}) {
        SCOPED_TRACE(zqsys::WideToUtf8(text));
        EXPECT_EQ(c.FindContactByUri(text), nullptr);
    }
    EXPECT_EQ(c.FindContactBySid(L""), nullptr);
    EXPECT_EQ(c.FindContactByMobileNo(L""), nullptr);
    EXPECT_EQ(c.FindContactByUserId(L""), nullptr);
    EXPECT_EQ(c.FindContactByUserIdField(L""), nullptr);
    EXPECT_EQ(c.FindStrangerByUserId(L""), nullptr);
    EXPECT_EQ(c.FindOrCreateContact(L""), nullptr);
    // Unlike the empty text, which gives null, a text that does not parse still yields a new
    // stranger. It must not be mistaken for the bare contact, whose address is unreadable too.
    const CContactPtr made = c.FindOrCreateContact(L"garbage");
    EXPECT_NE(made, bare);
    EXPECT_EQ(made->GetKind(), CContact::KindStranger);
    EXPECT_EQ(c.RemoveBlockedByUserId(L"nobody"), nullptr);
}

// The indexed look-up of a presence notice finds what the single look-up finds, also after the list or an id
// changed between look-ups.
TEST_F(ContactListTest, ManyLookUpsInARowFindWhatTheSingleLookUpFinds) {
    ApplyRegistration(kList);
    CContactCollection& c = Collection();
    // The look-up object is made once and kept through the changes further down, so it has to
    // notice that its index is out of date.
    CContactCollection::CUserIdLookup lookup(c);
    // Besides listed users, the ids cover the skipped entries 109 and 203, 300 who is on the
    // blacklist alone, an empty id, an unknown one, and 100 a second time to ask for an id already
    // looked up.
    const std::vector<std::wstring> ids = {L"100", L"101", L"109", L"200", L"203", L"300", L"", L"999", L"100"};
    for (const std::wstring& id : ids) {
        SCOPED_TRACE(zqsys::WideToUtf8(id));
        EXPECT_EQ(lookup.Find(id), c.FindContactByUserId(id));
    }
    // Changes after the index was made: a new id, a removed contact, an added one, an address change.
    const CContactPtr ann = c.FindContactByUserId(L"100");
    const CContactPtr bob = c.FindContactByUserId(L"101");
    ASSERT_TRUE(ann && bob);
    // Ann's address still carries the number 100 while her user id is now 150. The loop below
    // therefore compares both look-ups for 100 instead of fixing an answer.
    ann->SetUserId(L"150");
    c.RemoveContact(bob);
    // No user id is set, so the number 120 in the address is the key this contact is found by.
    auto added = std::make_shared<CContact>();
    added->SetUri(std::wstring(L"sip:120@qlp.example.cn"));
    c.AddContact(added);
    for (const std::wstring& id : {L"100", L"150", L"101", L"120", L"200"}) {
        SCOPED_TRACE(zqsys::WideToUtf8(id));
        EXPECT_EQ(lookup.Find(id), c.FindContactByUserId(id));
    }
    EXPECT_EQ(lookup.Find(L"150"), ann);
    EXPECT_EQ(lookup.Find(L"120"), added);
    EXPECT_EQ(lookup.Find(L"101"), nullptr);
    // A contact without user id is found by its address's number, also after a new address.
    added->SetUri(std::wstring(L"sip:119@qlp.example.cn"));
    // The old number has to leave the index when the address changes; a stale entry would still
    // return the contact here.
    EXPECT_EQ(lookup.Find(L"120"), nullptr);
    EXPECT_EQ(lookup.Find(L"119"), added);
}

// Checks one registration answer from start to end: contacts, groups, blacklist, allow list and
// the cache file written from them.
TEST_F(ContactListTest, TheRegistrationAnswerFillsTheListAndWritesKind4) {
    ApplyRegistration(kList);
    CContactCollection& c = Collection();
    EXPECT_EQ(c.GetVersion(), L"7");
    ASSERT_EQ(c.GetContacts().size(), 6u);  // the buddy without a user id and the chat friend without URI skipped
    // Ids follow the order of the document, and skipped entries use none: 102 gets 4099 and 200
    // gets 4100, although the buddy without a user id stands between them. Ann's list "3;9"
    // shrinks to "3" because no group 9 is declared. A buddy without a list gets "0", and chat
    // friends get "-1".
    struct Row {
        const wchar_t* userId;
        int32_t id;
        int kind;
        const wchar_t* groups;
    } rows[] = {{L"100", 4097, CContact::KindBuddy, L"3"}, {L"101", 4098, CContact::KindBuddy, L"0"},
                {L"102", 4099, CContact::KindRobot, L"0"}, {L"200", 4100, CContact::KindChatFriend, L"-1"},
                {L"201", 4101, CContact::KindChatFriend, L"-1"}, {L"202", 4102, CContact::KindChatFriend, L"-1"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(zqsys::WideToUtf8(row.userId));
        const CContactPtr contact = c.FindContactByUserId(row.userId);
        ASSERT_TRUE(contact);
        EXPECT_EQ(contact->m_contactId, row.id);
        EXPECT_EQ(contact->GetKind(), row.kind);
        EXPECT_EQ(contact->GetBuddyListIds(), row.groups);
    }
    const CContactPtr ann = c.FindContactByUserId(L"100");
    EXPECT_EQ(ann->GetLocalName(), L"Ann");
    EXPECT_EQ(ann->m_relationStatus, 1);
    EXPECT_EQ(ann->m_onlineNotify, 1);
    EXPECT_EQ(ann->m_permissionValues, L"birthday=1");
    const CContactPtr bob = c.FindContactByUserId(L"101");
    EXPECT_EQ(bob->m_basicServiceStatus, 0);
    // Bob's entry has no separate phone attribute; the number is taken from his tel: address.
    EXPECT_EQ(bob->GetMobileNo(), L"13800000101");
    EXPECT_EQ(bob->m_relationStatus, 0);
    EXPECT_EQ(bob->m_onlineNotify, 0);

    ASSERT_EQ(Contacts().GetGroups().GetGroups().size(), 3u);  // 3, 5 and one chat-friends group
    EXPECT_TRUE(Contacts().GetGroups().FindGroup(-1));
    // The group is called "Friends", so this shows that names are compared with regard to case.
    EXPECT_EQ(Contacts().GetGroups().FindGroupByName(L"friends"), nullptr);

    ASSERT_EQ(c.GetBlacklist().size(), 2u);
    EXPECT_EQ(c.GetBlacklist()[0]->id, 8193);
    // User 300 is blocked without being a contact, so the entry has no contact to point to. The
    // next entry is Ann's, and the link runs both ways: the entry points to her and she carries
    // its id, 8194.
    EXPECT_EQ(c.GetBlacklist()[0]->contact, nullptr);
    EXPECT_EQ(c.GetBlacklist()[1]->contact, ann);
    EXPECT_EQ(ann->m_blacklistId, 8194);
    ASSERT_EQ(c.GetAllowList().size(), 1u);  // stops at the entry without uri
    EXPECT_EQ(*c.GetAllowList()[0], L"sip:400@qlp.example.cn");

    const std::wstring cached = Cached(UserFileContacts);
    EXPECT_NE(cached.find(L"<contacts version=\"7\">"), std::wstring::npos);
    // The service sent this chat friend in the short form, c with i and u; the cache is written in
    // the long form.
    EXPECT_NE(cached.find(L"<chat-friend user-id=\"200\" uri=\"sip:200@qlp.example.cn\" />"), std::wstring::npos);
    // Filling the list from a registration does not raise the info-changed signal.
    EXPECT_TRUE(changes.empty());
}

TEST_F(ContactListTest, TheSameVersionChangesNothingAndANewOneKeepsTheIdsOfKeptBuddies) {
    ApplyRegistration(kList);
    // The element is empty but repeats version 7. Were it applied as a new list, the six contacts
    // would be gone.
    const std::string same = "<results><user-info><contact-list version=\"7\"/></user-info></results>";
    ApplyRegistration(same);
    EXPECT_EQ(Collection().GetContacts().size(), 6u);

    // A new version replaces the whole list, so parts that are absent here, such as chat friends
    // and the blacklist, end up empty. The groups come after the buddies this time, unlike in the
    // sample.
    const std::string next =
        "<results><user-info><contact-list version=\"8\"><buddies><b i=\"100\" u=\"sip:100@qlp.example.cn;p=1\"/>"
        "<b i=\"103\" u=\"sip:103@qlp.example.cn\" l=\"5\"/></buddies><buddy-lists>"
        "<buddy-list id=\"5\" name=\"Office\"/></buddy-lists></contact-list></user-info></results>";
    ApplyRegistration(next);
    CContactCollection& c = Collection();
    ASSERT_EQ(c.GetContacts().size(), 2u);
    EXPECT_EQ(c.FindContactByUserId(L"100")->m_contactId, 4097);
    // The first list handed out 4097 to 4102, so the new buddy gets 4103, while 100 keeps the 4097
    // it had.
    EXPECT_EQ(c.FindContactByUserId(L"103")->m_contactId, 4103);
    EXPECT_EQ(c.FindContactByUserId(L"101"), nullptr);
    EXPECT_EQ(c.FindContactByUri(L"tel:13800000101"), nullptr);
    EXPECT_EQ(c.GetContact(4098), nullptr);
    ASSERT_EQ(Contacts().GetGroups().GetGroups().size(), 1u);
    EXPECT_EQ(Contacts().GetGroups().GetGroups()[0]->name, L"Office");
    EXPECT_TRUE(c.GetBlacklist().empty());
    EXPECT_EQ(c.FindContactByUserId(L"100")->m_blacklistId, 0);
    // Emptying the blacklist does not turn its counter back, so the ids of removed entries are not
    // given to later ones.
    EXPECT_EQ(c.GetLastBlacklistId(), 8194);
}

TEST_F(ContactListTest, AFreshAgentStartsFromBothCachesAndWritesThemBackEqual) {
    ApplyRegistration(kList);
    const auto record = Parse(
        "<contact uri=\"sip:100@qlp.example.cn;p=1\" user-id=\"100\" version=\"4\" nickname=\"Annie\" "
        "name=\"Ann Li\" birth-date=\"1980-05-07\" carrier-region=\"CN.10\" user-region=\"CN.11.1101\" "
        "ivr-enabled=\"1\" tarvo=\"7\" portrait-crc=\"55\" score-level=\"3\" gender=\"2\" mobile-no=\"139\"/>");
    ASSERT_TRUE(Impl().ApplyContactRecord(record->FirstChildElement(), false));
    ASSERT_EQ(changes.size(), 1u);
    // One record touches three areas, and their bits arrive together in a single signal.
    EXPECT_EQ(changes[0][0].first, ContactChangeDisplay | ContactChangePortrait | ContactChangeProfile);
    Contacts().SaveContactsInfoCache();
    // Both files are read into strings before the agent is replaced, so the same text can be put
    // back for the new agent and compared with what it writes.
    const std::wstring list = Cached(UserFileContacts);
    const std::wstring info = Cached(UserFileContactsInfo);
    EXPECT_NE(info.find(L"birth-date=\"1980-05-07\""), std::wstring::npos);

    MakeAgent();
    ASSERT_TRUE(SaveUserDataFile(AgentHarness::kUserId, UserFileContacts, list));
    ASSERT_TRUE(SaveUserDataFile(AgentHarness::kUserId, UserFileContactsInfo, info));
    // The registration asks for the whole list until a version is known, then names the one the client holds.
    const auto registeredVersion = [this] {
        const std::wstring body = agent->Sap().BuildRegisterBody();
        const size_t at = body.find(L"<contact-list version=\"");
        // The 23 is the length of the searched text including its opening quote, so the cut starts
        // at the version itself and ends before the closing quote. An empty result means the body
        // has no such element.
        return at == std::wstring::npos ? std::wstring() : body.substr(at + 23, body.find(L'"', at + 23) - at - 23);
    };
    EXPECT_EQ(registeredVersion(), L"0");
    // A registration answer without a list loads the caches once; one without user-info loads nothing.
    ApplyRegistration("<results/>");
    EXPECT_TRUE(Collection().GetContacts().empty());
    ApplyRegistration("<results><user-info/></results>");
    ASSERT_EQ(Collection().GetContacts().size(), 6u);
    EXPECT_EQ(registeredVersion(), L"7");
    ApplyRegistration("<results><user-info/></results>");
    EXPECT_EQ(Collection().GetContacts().size(), 6u);
    EXPECT_TRUE(changes.empty());  // cached records raise nothing
    // The same files again (the sign-in loads them after the host did) change nothing, so what the service sent
    // since stays; files that changed are applied again.
    const CContactPtr loaded = Collection().FindContactByUserId(L"100");
    // Stands for news that arrived after the caches were loaded. If the unchanged files were
    // applied again, the cached "Annie" would overwrite it.
    loaded->SetNickname(L"Newer");
    EXPECT_TRUE(Impl().LoadCachedContacts());
    EXPECT_EQ(loaded->GetNickname(), L"Newer");
    // The added line break changes the file's text but not its records, which is enough for it to
    // count as changed and be applied again.
    ASSERT_TRUE(SaveUserDataFile(AgentHarness::kUserId, UserFileContactsInfo, info + L"\n"));
    EXPECT_TRUE(Impl().LoadCachedContacts());
    EXPECT_EQ(loaded->GetNickname(), L"Annie");
    EXPECT_EQ(Collection().GetContacts().size(), 6u);

    // The groups come back in id order; everything after them is written back as it was read.
    const std::wstring rebuilt = Impl().BuildContactListCache();
    EXPECT_EQ(rebuilt.substr(rebuilt.find(L"</buddy-lists>")), list.substr(list.find(L"</buddy-lists>")));
    EXPECT_EQ(Contacts().GetGroups().GetGroups().size(), 3u);
    // Written back from the loaded contacts, the info must equal the text the first agent saved,
    // so nothing may be lost or reordered on the way through.
    EXPECT_EQ(Impl().BuildContactsInfoCache(), info);
    const CContactPtr ann = Collection().FindContactByUserId(L"100");
    EXPECT_EQ(ann->m_ivrEnabled, 1);
    EXPECT_EQ(ann->GetPresence().m_tarvoValue, 7);
    EXPECT_EQ(ann->m_birthYear, 1980);
    EXPECT_EQ(ann->m_birthMonth, 5);
    EXPECT_EQ(ann->m_birthDay, 7);
    // Regions are split at the dots: "CN.10" gives "CN", "10" and an empty third part, while
    // "CN.11.1101" fills the third with "1101".
    EXPECT_EQ(ann->Profile().carrierRegion.parts[1], L"10");
    EXPECT_EQ(ann->Profile().carrierRegion.parts[2], L"");
    EXPECT_EQ(ann->Profile().userRegion.parts[2], L"1101");
    EXPECT_EQ(ann->m_blacklistId, 8194);
    EXPECT_EQ(ann->GetVersion(), L"4");
}

TEST_F(ContactListTest, RecordsAreReadLenientlyAndMalformedOnesChangeNothing) {
    ApplyRegistration(kList);
    const CContactPtr ann = Collection().FindContactByUserId(L"100");
    const auto two = Parse("<contact uri=\"sip:100@qlp.example.cn;p=1\" user-id=\"100\" birth-date=\"1980-05\" "
                           "gender=\"x\" score-level=\"bad\" lunar-animal=\"99999999999999\"/>");
    // Values other than the defaults are set first, to tell a field that is reset from one that is
    // kept. The birth date with two parts puts the year back to 0, while the unreadable score
    // level leaves the 4 alone.
    ann->m_birthYear = 1999;
    ann->m_scoreLevel = 4;
    ASSERT_TRUE(Impl().ApplyContactRecord(two->FirstChildElement(), false));
    EXPECT_EQ(ann->m_birthYear, 0);
    EXPECT_EQ(ann->m_gender, 0);
    EXPECT_EQ(ann->m_scoreLevel, 4);
    // The fourteen digits do not fit into 32 bits; the field ends up 0 rather than holding a
    // cut-off number.
    EXPECT_EQ(ann->m_lunarAnimal, 0);
    // No user id, or nobody to find: dropped.
    const auto none = Parse("<contact uri=\"sip:100@qlp.example.cn;p=1\"/>");
    EXPECT_FALSE(Impl().ApplyContactRecord(none->FirstChildElement(), false));
    const auto unknown = Parse("<contact user-id=\"999\"/>");
    EXPECT_FALSE(Impl().ApplyContactRecord(unknown->FirstChildElement(), false));

    // A cache that is damaged or lacks its elements loads nothing.
    MakeAgent();
    // The three texts are a root without content, text that is not XML, and a well-formed record
    // in the wrong place. Each must make loading fail and leave the new agent's list empty.
    for (const wchar_t* text : {L"<results/>", L"not xml <", L"<results><contact/></results>"}) {
        ASSERT_TRUE(SaveUserDataFile(AgentHarness::kUserId, UserFileContacts, text));
        EXPECT_FALSE(Contacts().LoadCachedContacts());
    }
    EXPECT_TRUE(Collection().GetContacts().empty());
}

TEST_F(ContactListTest, AListChangeKeepsEveryBlockedContactMarked) {
    ApplyRegistration(kList);
    const CContactPtr ann = Collection().FindContactByUserId(L"100");
    ASSERT_EQ(ann->m_blacklistId, 8194);
    std::vector<std::pair<int, std::wstring>> events;
    boost::signals2::scoped_connection link = Contacts().OnBlacklistChanged.connect(
        [&](const TBlacklistEventArgs& a) { events.emplace_back(a.kind, a.entry->userId); });
    // The notice lists changes, not the whole blacklist: add 301, remove 300, and remove 999, who
    // is not on it. Ann's entry is not mentioned and must therefore stay.
    const auto notice = Parse(
        "<contact-list><blacklist><blocked u=\"sip:301@qlp.example.cn\" i=\"301\" action=\"add\"/>"
        "<blocked i=\"300\" action=\"remove\"/><blocked i=\"999\" action=\"remove\"/></blacklist></contact-list>");
    Impl().ParseBlacklist(notice->FirstChildElement());
    EXPECT_EQ(ann->m_blacklistId, 8194);
    // Kind 1 is the added entry and kind 2 the removed one. The removal of the unknown 999 raises
    // no event.
    EXPECT_EQ(events, (std::vector<std::pair<int, std::wstring>>{{1, L"301"}, {2, L"300"}}));
    EXPECT_EQ(Collection().GetBlacklist().size(), 2u);
    // The new entry takes 8195, the number after Ann's 8194; 8193, which 300 had, stays empty.
    EXPECT_EQ(Collection().QueryBlocked(8195)->userId, L"301");
    EXPECT_EQ(Collection().QueryBlocked(8193), nullptr);
}

// The rows run in order against the same contact, so a row's result depends on those before it.
// Moving or removing one can change what later rows should expect.
TEST_F(ContactListTest, PresenceEntriesGiveTheirChangeBitsAndNotifyOnline) {
    ApplyRegistration(kList);
    agent->Manager().GetUserManager().GetUser()->m_presence.SetBasicValue(400);
    agent->Manager().GetConfigurationManager().GetSet().user.OnlineNotify = 0;
    const CContactPtr ann = Collection().FindContactByUserId(L"100");
    // The sample has Ann on the blacklist; she is taken off it so that the rows deal with a buddy
    // who is not blocked.
    Collection().RemoveBlockedByUserId(L"100");
    struct Row {
        const char* entry;
        int32_t bits;  // 0: no signal
        bool notify;
    } rows[] = {
        {"<pr b=\"400\"/>", 0x1, false},  // the first presence is not announced
        {"<p n=\"Nick\" i=\"mood\"/>", 0x1, false},
        {"<p n=\"Nick\" i=\"mood\"/>", 0, false},
        {"<p m=\"139\"/>", 0x400, false},
        {"<p m=\"139\"/>", 0x400, false},
        {"<p sh=\"3\"/>", 0x20, false},
        {"<p p=\"77\"/>", 0x2, false},
        {"<pr b=\"100\"/>", 0x1, false},
        {"<pr b=\"400\"/>", 0x1, true},  // coming online again is announced, later changes are not
        {"<p sms=\"bad\"/>", 0, false},
        {"<p sms=\"99999999999.0:0:0\"/>", 0, false},
        {"<p sms=\"2147483647.23:59:59x\"/>", 0, false},
        {"<pr><es><e t=\"multi-client\">pc</e></es></pr>", 0x40, false},
        {"<pr><es><e t=\"PCGame\"/></es></pr>", 0, false},
        {"<pr><es2><e t=\"PCGame\"><i><gs><g>7;Go;1;2;s;x</g><g>bad;y</g></gs></i></e></es2></pr>", 0x80, false},
        {"<pr><es><e t=\"PCGame\"/></es></pr>", 0x80, false},
        {"<pr><es2><e t=\"PCMusic\"><i d=\"song\" p=\"1\"/></e></es2></pr>", 0x100, false},
    };
    // A row with bits expects exactly one signal holding one contact; a row with 0 expects no
    // signal at all. The same nickname sent twice is silent the second time, but the same m value
    // raises 0x400 both times.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.entry);
        changes.clear();
        Push("PresenceV4", std::string("<events><event type=\"PresenceChanged\"><contacts><c id=\"100\">") +
                               row.entry + "</c></contacts></event></events>");
        if (row.bits == 0) {
            EXPECT_TRUE(changes.empty());
            continue;
        }
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0], (std::vector<std::pair<int32_t, bool>>{{row.bits, row.notify}}));
    }
    EXPECT_EQ(ann->GetNickname(), L"Nick");
    // The es2 row brought in games, and the es row after it names PCGame without any, which
    // empties the list again and raises 0x80. The same entry was silent earlier, when there was
    // nothing to clear.
    EXPECT_EQ(ann->GetPresence().m_games.size(), 0u);

    // With OnlineNotify 2 a buddy whose own flag is off comes online unannounced; a chat friend never is.
    agent->Manager().GetConfigurationManager().GetSet().user.OnlineNotify = 2;
    ann->m_onlineNotify = 0;
    // Ann goes to 100 and then back to 400, the step that was announced in the rows above. The
    // changes are cleared before each push, so what remains afterwards belongs to the second.
    for (const char* b : {"100", "400"}) {
        changes.clear();
        Push("PresenceV4", std::string("<events><event type=\"PresenceChanged\"><contacts><c id=\"100\"><pr b=\"") +
                               b + "\"/></c></contacts></event></events>");
    }
    ASSERT_EQ(changes.size(), 1u);  // the second push's
    EXPECT_FALSE(changes[0][0].second);
}

TEST_F(ContactListTest, TheSmsCountdownEndsAtTheSixthTickAndOfflineIsRaisedOnce) {
    ApplyRegistration(kList);
    const CContactPtr bob = Collection().FindContactByUserId(L"101");
    // The duration "0.0:1:0" is one minute. User 404 is not in the list and the last entry has no
    // id; both are passed over, so the signal is Bob's alone.
    Push("PresenceV4",
         "<events><event type=\"PresenceChanged\"><contacts><c id=\"101\"><p sms=\"0.0:1:0\"/></c>"
         "<c id=\"404\"><pr b=\"400\"/></c><c><pr b=\"400\"/></c></contacts></event></events>");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(bob->GetPresence().GetBasicValue(), 0);
    changes.clear();
    for (int tick = 1; tick <= 6; ++tick) {
        // The clock moves 11 seconds before each tick: 55 seconds have gone by after the fifth,
        // short of the 60, and 66 after the sixth.
        clock.Set(clock.Now() + 11'000);
        agent->Tick();
        SCOPED_TRACE(tick);
        // The first five ticks must leave Bob's state alone and raise nothing; the sixth is
        // checked after the loop.
        if (tick < 6) {
            EXPECT_EQ(bob->GetPresence().GetBasicValue(), 0);
            EXPECT_TRUE(changes.empty());
        }
    }
    EXPECT_EQ(bob->GetPresence().GetBasicValue(), -1);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], (std::vector<std::pair<int32_t, bool>>{{0x1, false}}));

    // Everyone offline: one signal for all who were online, none when nobody is.
    for (const char* id : {"100", "200"}) {
        Push("PresenceV4", std::string("<events><event type=\"PresenceChanged\"><contacts><c id=\"") + id +
                               "\"><pr b=\"400\"/></c></contacts></event></events>");
    }
    changes.clear();
    Contacts().SetAllContactsOffline();
    ASSERT_EQ(changes.size(), 1u);
    // The two are 100 and 200, brought online just above. Bob's countdown has already ended, so he
    // is not part of the batch.
    EXPECT_EQ(changes[0].size(), 2u);
    Contacts().SetAllContactsOffline();
    EXPECT_EQ(changes.size(), 1u);
}

TEST_F(ContactListTest, ANoticeOfManyPresencesRaisesOneBatch) {
    ApplyRegistration(kList);
    Push("PresenceV4",
         "<events><event type=\"PresenceChanged\"><contacts><c id=\"201\"><pr b=\"400\"/></c>"
         "<c id=\"404\"><pr b=\"400\"/></c><c id=\"200\"><p n=\"Nick\"/></c><c id=\"202\"><pr b=\"400\"/></c>"
         "</contacts></event></events>");
    ASSERT_EQ(changes.size(), 1u);
    // Three of the four entries name listed contacts, and 404 is dropped. The first presence of
    // 201 and 202 is not announced, and a nickname shares the bit 0x1, so the three pairs look
    // alike.
    EXPECT_EQ(changes[0], (std::vector<std::pair<int32_t, bool>>{{0x1, false}, {0x1, false}, {0x1, false}}));
    EXPECT_EQ(Collection().FindContactByUserId(L"200")->GetNickname(), L"Nick");

    // A notice that changes nobody raises nothing.
    changes.clear();
    Push("PresenceV4",
         "<events><event type=\"PresenceChanged\"><contacts><c id=\"200\"><p n=\"Nick\"/></c></contacts></event>"
         "</events>");
    EXPECT_TRUE(changes.empty());
}

TEST_F(ContactListTest, ApplicationsOfBlockedUsersAreSkippedAndTheRestDelivered) {
    ApplyRegistration(kList);
    agent->Manager().GetLoginManager().SetLoginState(LoginStateSignedIn);
    // Prepared before the push, because the accepted application leads to a request for the
    // applicant's details, which the last line waits for.
    peer.Answer("GetContactInfoV4", 200, "<results/>");
    std::vector<TAddBuddyApplicationEventArgs> applications;
    boost::signals2::scoped_connection link = Contacts().OnAddBuddyApplication.connect(
        [&](const TAddBuddyApplicationEventArgs& a) { applications.push_back(a); });
    // User 300 is on the sample's blacklist and the second application has an empty address, so
    // only the third may reach the handler.
    Push("contact",
         "<events><event type=\"AddBuddyApplication\">"
         "<application uri=\"sip:300@qlp.example.cn\" desc=\"spam\"/>"
         "<application uri=\"\" desc=\"empty\"/>"
         "<application uri=\"sip:500@qlp.example.cn\" user-id=\"500\" desc=\"hi\" time=\"t\" type=\"1\" "
         "addbuddy-phrase-id=\"2\"/></event></events>");
    ASSERT_EQ(applications.size(), 1u);
    EXPECT_EQ(applications[0].uri, L"sip:500@qlp.example.cn");
    EXPECT_EQ(applications[0].sid, L"500");
    EXPECT_EQ(applications[0].desc, L"hi");
    EXPECT_EQ(applications[0].typeOne, 1);
    EXPECT_EQ(applications[0].addbuddyPhraseId, 2);
    // The applicant was not known before; the id in the event leads to a stranger created for the
    // application, with the user id already filled in.
    const CContactPtr stranger = Collection().GetContact(applications[0].contactId);
    ASSERT_TRUE(stranger);
    EXPECT_EQ(stranger->GetKind(), CContact::KindStranger);
    EXPECT_EQ(stranger->GetUserId(), L"500");
    ASSERT_TRUE(agent->Pump([&] { return peer.Count("GetContactInfoV4") == 1; }));
}

TEST_F(ContactListTest, MalformedNoticesAreIgnoredCleanly) {
    ApplyRegistration(kList);
    // Each body is sent under each of the three event names, so handlers also meet content meant
    // for another one. That makes 18 notices, and Push confirms after each that the agent still
    // answers.
    const std::string bodies[] = {
        "not xml at all <",
        "<events/>",
        "<events><event type=\"PresenceChanged\"/></events>",
        "<events><event type=\"PresenceChanged\"><contacts><c id=\"100\"><p p=\"999999999999999999\" "
        "cs=\"x\" svc=\"a,,51,100\"/><pr b=\"-99999999999\"/></c></contacts></event></events>",
        "<events><event type=\"AddBuddyApplication\"><application/></event></events>",
        "<events><event type=\"SyncUserInfo\"><contact-list><buddies><b action=\"remove\"/></buddies>"
        "</contact-list></event></events>",
    };
    for (const std::string& body : bodies) {
        for (const char* event : {"PresenceV4", "contact", "SyncUserInfoV4"}) Push(event, body);
    }
    EXPECT_EQ(Collection().GetContacts().size(), 6u);
    const CContactPtr ann = Collection().FindContactByUserId(L"100");
    // The svc text "a,,51,100" starts with an unreadable item and an empty one; they are passed
    // over and the 51 behind them is still read.
    EXPECT_EQ(ann->m_serviceLevel, 51);
    EXPECT_EQ(ann->m_serviceFlag, 1);
}

// The form is days.hours:minutes:seconds. For "1.2:3:4" that is 86400 + 7200 + 180 + 4 = 93784.
// The 106751 days come to more seconds than 32 bits can hold, while 2147483647 days are refused. A
// missing or extra part and a leading space are refused as well.
TEST(ContactSmsDurationTest, TheFormIsReadIn64BitsAndAnythingElseIsRefused) {
    struct Row {
        const wchar_t* text;
        bool ok;
        int64_t seconds;
    } rows[] = {{L"0.0:1:0", true, 60},          {L"1.2:3:4", true, 93784},
                {L"106751.0:0:0", true, 106751LL * 86400}, {L"-1.0:0:0", true, -86400},
                {L"1.2:3", false, 0},            {L"1.2:3:4:5", false, 0},
                {L"a.b:c:d", false, 0},          {L"99999999999.0:0:0", false, 0}, {L"2147483647.0:0:0", false, 0},
                {L"", false, 0},                 {L" 1.2:3:4", false, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(zqsys::WideToUtf8(row.text));
        // The starting value -7 is not the result of any row, so finding it again after a refusal
        // shows that the output was left untouched.
        int64_t seconds = -7;
        EXPECT_EQ(ParseSmsOnlineDuration(row.text, seconds), row.ok);
        EXPECT_EQ(seconds, row.ok ? row.seconds : -7);
    }
}

}  // namespace
}  // namespace zqbiz

// The contact-list requests of a signed-in agent on the scripted QLP peer: their exact requests, their result
// codes, their answers applied with the signals in order, and one completion on every path.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/AgentHarness.h"
#include "tests/support/ContactPeer.h"
#include "tests/support/ManualQlpClock.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/history/HistoryManager.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlDocument.h"

namespace zqbiz {
namespace {

using quillo::test::AgentHarness;
using quillo::test::ContactPeer;
using quillo::test::ManualQlpClock;

// The process feature bit that switches the message history on.
constexpr uint32_t kHistoryFeature = 0x2000000;

// The roster the tests start from. Ann (100) is a buddy in group 3 with permission birthday=1, 101
// is a buddy known by a telephone address alone, and 200 is the one chat friend. Group 5 has no
// members, so deleting it reaches the peer, while group 3 is refused because of Ann. Changing a
// membership or an id here changes the expected codes and bodies in several tests.
const char kList[] =
    "<results><user-info><contact-list version=\"7\">"
    "<buddy-lists><buddy-list id=\"3\" name=\"Friends\"/><buddy-list id=\"5\" name=\"Work\"/></buddy-lists>"
    "<buddies><b i=\"100\" u=\"sip:100@qlp.example.cn\" n=\"Ann\" l=\"3\" r=\"1\" o=\"1\" p=\"birthday=1\"/>"
    "<b i=\"101\" u=\"tel:13800000101\"/></buddies>"
    "<chat-friends><c i=\"200\" u=\"sip:200@qlp.example.cn\"/></chat-friends>"
    "</contact-list></user-info></results>";

// Runs a contact manager against the scripted peer and keeps two records: codes holds the
// completion codes, and events holds signals and completions in one sequence, so a test can check
// that a signal came before its completion. Tests clear codes between steps but let events grow.
class ContactOperationsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        peer.Answer("", 200);
        context.GetGlobalConfiguration().featureFlags = kHistoryFeature;
        agent = std::make_unique<AgentHarness>(context, peer.Script());
        // The account is fetched into a local, changed and handed back. Without the SetAccount
        // call the user id would stay in this copy.
        AccountRecord account = agent->Manager().GetLoginManager().GetAccount();
        account.internalId = AgentHarness::kUserId;
        agent->Manager().GetLoginManager().SetAccount(account);
        // The history is opened before any request runs, because two tests read back the records
        // that adding a buddy and answering an application leave there.
        ASSERT_TRUE(agent->Manager().GetHistoryManager().Initialize());
        const auto document = std::make_unique<zqsys::xml::CXmlDocument>();
        document->Parse(zqsys::Utf8ToWide(kList));
        Contacts().ApplyRegisteredContactList(document->FirstChildElement());
        CContactManager& c = Contacts();
        // The signals are connected after the starting list has been applied, so events begins
        // empty and holds just what the test body causes. Connecting earlier could put the initial
        // load in front of the expected sequences.
        links.emplace_back(c.OnContactAdded.connect([this](int32_t id) { Log("added " + std::to_string(id)); }));
        links.emplace_back(c.OnContactRemoved.connect([this](int32_t id) { Log("removed " + std::to_string(id)); }));
        // The line carries the kind and the entry's own id, not the contact's. Blocking Ann logs
        // "blacklist 1 8193" and unblocking her logs "blacklist 2 8193".
        links.emplace_back(c.OnBlacklistChanged.connect([this](const TBlacklistEventArgs& a) {
            Log("blacklist " + std::to_string(a.kind) + " " + std::to_string(a.entry->id));
        }));
        // One signal can carry several changes, and each gets its own line with the mask in
        // decimal. A mask of 0x201 therefore shows up as "info 513" followed by the contact id.
        links.emplace_back(c.OnContactsInfoChanged.connect([this](const ContactInfoChanges& changes) {
            for (const auto& change : changes) {
                Log("info " + std::to_string(change->mask) + " " + std::to_string(change->contact->m_contactId));
            }
        }));
        links.emplace_back(c.OnGroupAdded.connect([this](const CContactGroupPtr& g) { Log("group+ " + Name(g)); }));
        links.emplace_back(c.OnGroupRemoved.connect([this](const CContactGroupPtr& g) { Log("group- " + Name(g)); }));
        links.emplace_back(c.OnGroupNameChanged.connect([this](const CContactGroupPtr& g) { Log("group= " + Name(g)); }));
    }

    // The records of a kind the user's history holds, oldest first.
    std::vector<CMessagePtr> History(int32_t kind) {
        std::vector<CMessagePtr> records;
        bool done = false;
        // The callback writes to locals by reference, so the answer has to be pumped for here,
        // before the function returns.
        agent->Manager().GetHistoryManager().QueryMessagesByType(kind, 0, 50, [&](QueryMessageResult& result) {
            records = result.Messages;
            done = true;
        });
        // ASSERT_TRUE needs a function returning void, so a time-out is recorded with EXPECT_TRUE
        // and the list is returned empty. Callers assert the size before they index into it.
        EXPECT_TRUE(agent->Pump([&] { return done; }, 30000));
        return records;
    }

    static std::string Name(const CContactGroupPtr& g) { return std::to_string(g->id) + " " + zqsys::WideToUtf8(g->name); }
    void Log(const std::string& line) { events.push_back(line); }
    CContactManager& Contacts() { return agent->Manager().GetContactManager(); }
    CContactCollection& Collection() { return Contacts().GetCollection(); }
    CContactPtr ByUserId(const wchar_t* id) { return Collection().FindContactByUserId(id); }

    // A completion that records each call.
    AsyncCompletion Completion() {
        // The completion goes to both records: codes for the number and value of the calls, events
        // for their place among the signals. Tests that pass their own callback to AddBuddy or
        // InviteUser push to codes alone, so no "done" line appears for them.
        return [this](const CAsyncResult& r) {
            codes.push_back(r.code);
            Log("done " + std::to_string(r.code));
        };
    }
    // Pumps until count completions arrived, then a little more to catch a second call.
    void WaitFor(size_t count) {
        // The count is the total since codes was last cleared, not the number still to come, so
        // consecutive steps wait for 1, 2, 3 and so on. A failed ASSERT here leaves just this
        // helper; the test body carries on.
        ASSERT_TRUE(agent->Pump([&] { return codes.size() >= count; }));
        bool done = false;
        // A further request makes a full round trip after the expected completions. While its
        // answer is pumped, a repeated completion that is already queued gets its chance to run,
        // and the exact comparison below then catches it.
        agent->Sap().SendRequest(agent->Sap().CreateRequest(L"S"), [&](const auto&) { done = true; });
        ASSERT_TRUE(agent->Pump([&] { return done; }));
        EXPECT_EQ(codes.size(), count);
    }
    // Delivers a server notice and returns after a following request has been answered, which
    // gives the client time to work through the notice before the test looks at the list. The call
    // id is raised before use, so the first notice has 81 and no two notices of a test share one.
    void PushNotice(const std::string& event, const std::string& body) {
        ASSERT_TRUE(agent->Push(ContactPeer::Notice(event, body, ++callId)));
        bool done = false;
        agent->Sap().SendRequest(agent->Sap().CreateRequest(L"S"), [&](const auto&) { done = true; });
        ASSERT_TRUE(agent->Pump([&] { return done; }));
    }

    ManualQlpClock clock;
    CProcessContext context;
    ContactPeer peer;
    // Members are destroyed in reverse order. The agent stands after the context and the peer it
    // is built from, so it goes before them, and the connections below are dropped while the
    // agent's signals still exist.
    std::unique_ptr<AgentHarness> agent;
    std::vector<boost::signals2::scoped_connection> links;
    std::vector<std::string> events;
    std::vector<int32_t> codes;
    int callId = 80;
};

// Runs each member once and compares the request as literal text, so attribute order, escaping and
// the space before "/>" count too. The peer refuses with 500, which leaves the roster as it was:
// Ann is deleted in one row and still edited, moved and copied as a buddy in later ones.
TEST_F(ContactOperationsTest, EachMemberSendsItsExactRequest) {
    const CContactPtr ann = ByUserId(L"100");
    CContactManager& c = Contacts();
    struct Row {
        const char* event;
        std::function<void()> call;
        // The expected text also records what is left out. Moving Ann from 3 to 5 sends
        // buddy-lists 5, but copying her to 3, where she already is, sends no buddy-lists at all.
        // For an application, result 1 carries group, trimmed name (" Joe\t" becomes "Joe") and
        // expose marks, result 0 the message and presence refusals, and result 2 neither.
        const char* body;
    } rows[] = {
        {"GetContactInfoV4", [&] { c.GetContactInfo(ann, Completion()); },
         "<args><contact uri=\"sip:100@qlp.example.cn\" user-id=\"100\" /></args>"},
        {"AddBuddyV4",
         [&] {
             // Addresses and names are paired by position and share the greeting and phrase id.
             // The tel address with the name Mum gets local-name and both expose attributes; the
             // sip address with an empty name gets none of them. Group 0 is written as an empty
             // buddy-lists.
             c.AddBuddy(L"hi", {L"tel:13900000001", L"sip:300@qlp.example.cn"}, {L"Mum", L""}, 2, 0,
                        [this](const AddBuddyResults&, const CAsyncResult& r) { codes.push_back(r.code); });
         },
         "<args><contacts><buddies><buddy uri=\"tel:13900000001\" desc=\"hi\" addbuddy-phrase-id=\"2\" "
         "buddy-lists=\"\" local-name=\"Mum\" expose-mobile-no=\"1\" expose-name=\"1\" /><buddy "
         "uri=\"sip:300@qlp.example.cn\" desc=\"hi\" addbuddy-phrase-id=\"2\" buddy-lists=\"\" /></buddies>"
         "</contacts></args>"},
        {"AddChatFriend", [&] { Contacts().GetImpl()->AddChatFriend(L"sip:400@qlp.example.cn", Completion()); },
         "<args><contacts><chat-friends><chat-friend uri=\"sip:400@qlp.example.cn\" /></chat-friends></contacts>"
         "</args>"},
        {"DeleteBuddyV4", [&] { c.DeleteContact(ann, Completion()); },
         "<args><contacts><buddies><buddy user-id=\"100\" /></buddies></contacts></args>"},
        {"DeleteChatFriendV4", [&] { c.DeleteContact(ByUserId(L"200"), Completion()); },
         "<args><contacts><chat-friends><chat-friend user-id=\"200\" /></chat-friends></contacts></args>"},
        {"SetContactInfoV4",
         [&] {
             // The update holds a pointer to the name, so the string must outlive the call. Flags
             // 0x3 sends name and permissions together, where 0x1 in the editing test sends the
             // name alone. Permission slot 0 comes out as birthday and slot 7 as presence; the
             // untouched slots are not written.
             TContactInfoUpdate update;
             const std::wstring name = L"Annie";
             update.localName = &name;
             update.flags = 0x3;
             update.permissions[0] = 1;
             update.permissions[7] = 2;
             c.SetContactInfo(ann, update, Completion());
         },
         "<args><contacts><contact user-id=\"100\" local-name=\"Annie\" permission=\"birthday=1;presence=2\" />"
         "</contacts></args>"},
        {"SetContactInfoV4", [&] { c.MoveContactToGroup(3, 5, Completion(), ann); },
         "<args><contacts><contact user-id=\"100\" buddy-lists=\"5\" /></contacts></args>"},
        {"SetContactInfoV4", [&] { c.CopyContactToGroup(3, Completion(), ann); },
         "<args><contacts><contact user-id=\"100\" /></contacts></args>"},
        {"CreateBuddyList", [&] { c.AddContactGroup(L"Golf & <Co>", Completion()); },
         "<args><contacts><buddy-lists><buddy-list name=\"Golf &amp; &lt;Co&gt;\" /></buddy-lists></contacts></args>"},
        {"DeleteBuddyList", [&] { c.DelContactGroup(5, Completion()); },
         "<args><contacts><buddy-lists><buddy-list id=\"5\" /></buddy-lists></contacts></args>"},
        {"SetBuddyListInfo", [&] { c.UpdateContactGroupName(5, L"Office", Completion()); },
         "<args><contacts><buddy-lists><buddy-list id=\"5\" name=\"Office\" /></buddy-lists></contacts></args>"},
        {"AddToBlacklist", [&] { c.BlockContact(L"sip:500@qlp.example.cn", L"", Completion()); },
         "<args><contacts><blacklist><blocked uri=\"sip:500@qlp.example.cn\" local-name=\"\" /></blacklist>"
         "</contacts></args>"},
        {"RemoveFromBlacklistV4", [&] { c.UnblockContact(L"500", Completion()); },
         "<args><contacts><blacklist><blocked user-id=\"500\" /></blacklist></contacts></args>"},
        {"HandleContactRequestV4",
         [&] { c.HandleContactRequest(Contacts().GetGroups().FindGroup(3), Completion(), L"600", 1, L" Joe\t", 0, 1); },
         "<args><contacts><buddies><buddy user-id=\"600\" result=\"1\" buddy-lists=\"3\" local-name=\"Joe\" "
         "expose-mobile-no=\"1\" expose-name=\"1\" /></buddies></contacts></args>"},
        {"HandleContactRequestV4", [&] { c.HandleContactRequest(nullptr, Completion(), L"600", 0, L"", 1, 0); },
         "<args><contacts><buddies><buddy user-id=\"600\" result=\"0\" accept-instant-message=\"0\" "
         "expose-basic-presence=\"0\" /></buddies></contacts></args>"},
        {"HandleContactRequestV4", [&] { c.HandleContactRequest(nullptr, Completion(), L"600", 2, L"", 1, 0); },
         "<args><contacts><buddies><buddy user-id=\"600\" result=\"2\" /></buddies></contacts></args>"},
        {"InviteUserV4",
         [&] {
             // A pointer to an empty description still writes invite-desc="", while the null
             // pointer in the next row drops the attribute. The third argument picks the address
             // form: 0 turns the number into a tel: uri, 1 sends the text as an email.
             const std::wstring desc;
             c.InviteUser(L"13900000002", &desc, 0, [this](const TInviteResult& r) { codes.push_back(r.code); });
         },
         "<args><contacts invite-desc=\"\"><contact uri=\"tel:13900000002\" /></contacts></args>"},
        {"InviteUserV4",
         [&] { c.InviteUser(L"a@b.cn", nullptr, 1, [this](const TInviteResult& r) { codes.push_back(r.code); }); },
         "<args><contacts><contact email=\"a@b.cn\" /></contacts></args>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.event);
        // Several rows share an event name, SetContactInfoV4 and HandleContactRequestV4 three
        // times each, so the check is for one request more than before and not for a total of one.
        const size_t before = peer.Count(row.event);
        const size_t done = codes.size();
        peer.Answer(row.event, 500);
        row.call();
        ASSERT_TRUE(agent->Pump([&] { return codes.size() > done; }));
        const auto requests = peer.Requests(row.event);
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back().method, "S");
        EXPECT_EQ(requests.back().body, row.body);
    }
}

// Drives each member through three endings: a refusal by the server, no answer at all, and a call
// made while unregistered. The first two follow one rule, base plus status and base plus 2. For
// AddChatFriend with base 22242000 that gives 22242404 for a 404 and 22242002 for silence.
TEST_F(ContactOperationsTest, OutcomesAndStatusesGiveEachMembersCodes) {
    const CContactPtr ann = ByUserId(L"100");
    CContactManager& c = Contacts();
    struct Row {
        const char* event;
        int32_t base;
        // Kept as its own column because it does not follow from the base: most rows give base +
        // 1, but AddChatFriend, both deletions and AddBuddyV4 give base + 2, the same code as
        // their time-out.
        int32_t unsent;  // not registered
        std::function<void()> call;
    } rows[] = {
        {"GetContactInfoV4", 30032000, 30032001, [&] { c.GetContactInfo(ann, Completion()); }},
        {"PresenceV4", 30032000, 30032001, [&] { c.SubscribePresenceV4(Completion()); }},
        {"AddChatFriend", 22242000, 22242002,
         [&] { Contacts().GetImpl()->AddChatFriend(L"sip:400@qlp.example.cn", Completion()); }},
        {"DeleteBuddyV4", 22322000, 22322002, [&] { c.DeleteContact(ann, Completion()); }},
        {"DeleteChatFriendV4", 22342000, 22342002, [&] { c.DeleteContact(ByUserId(L"200"), Completion()); }},
        {"SetContactInfoV4", 22412000, 22412001, [&] { c.CopyContactToGroup(5, Completion(), ann); }},
        {"CreateBuddyList", 22212000, 22212001, [&] { c.AddContactGroup(L"x", Completion()); }},
        {"DeleteBuddyList", 22312000, 22312001, [&] { c.DelContactGroup(5, Completion()); }},
        {"SetBuddyListInfo", 22422000, 22422001, [&] { c.UpdateContactGroupName(5, L"y", Completion()); }},
        {"AddToBlacklist", 22522000, 22522001, [&] { c.BlockContact(L"sip:500@qlp.example.cn", L"", Completion()); }},
        {"RemoveFromBlacklistV4", 22532000, 22532001, [&] { c.UnblockContact(L"500", Completion()); }},
        {"HandleContactRequestV4", 22542000, 22542001,
         [&] { c.HandleContactRequest(nullptr, Completion(), L"600", 2, L"", 0, 0); }},
        {"AddBuddyV4", 22562000, 22562002,
         [&] {
             // The per-buddy results are ignored here; they are covered by the test that adds a
             // stranger. This row looks at the overall code alone.
             c.AddBuddy(L"", {L"sip:300@qlp.example.cn"}, {}, 0, 0,
                        [this](const AddBuddyResults&, const CAsyncResult& r) { codes.push_back(r.code); });
         }},
        {"InviteUserV4", 22512000, 22512001,
         [&] { c.InviteUser(L"a@b.cn", nullptr, 1, [this](const TInviteResult& r) { codes.push_back(r.code); }); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.event);
        codes.clear();
        peer.Answer(row.event, 404);
        row.call();
        WaitFor(1);
        EXPECT_EQ(codes[0], row.base + 404);
        codes.clear();
        // From here the peer takes the request but does not answer, so the call can end just
        // through the moved clock.
        peer.Silence(row.event);
        const size_t sent = peer.Count(row.event);
        row.call();
        // The clock may be moved only once the request has reached the peer. Moved earlier, the
        // request could take its deadline from the later time and would not run out.
        ASSERT_TRUE(agent->Pump([&] { return peer.Count(row.event) > sent; }));
        // The connection may file the request's deadline just after the peer has it; a second step past the
        // time-out covers a deadline taken from the moved clock.
        clock.Set(clock.Now() + 91'000);
        if (!agent->Pump([&] { return !codes.empty(); }, 2000)) clock.Set(clock.Now() + 91'000);
        ASSERT_TRUE(agent->Pump([&] { return !codes.empty(); }));
        ASSERT_EQ(codes.size(), 1u);
        EXPECT_EQ(codes[0], row.base + 2);
        codes.clear();
        // Registration is off just for the duration of the call and is restored before pumping, so
        // the refusal has to be decided inside the call even if its completion arrives later. The
        // peer is still silent for this event, so a request sent by mistake would bring no code
        // and the wait would fail.
        agent->Sap().SetRegistered(false);
        row.call();
        agent->Sap().SetRegistered(true);
        ASSERT_TRUE(agent->Pump([&] { return !codes.empty(); }));
        // Comparing the whole vector checks the value and that there was one completion, not two.
        EXPECT_EQ(codes, std::vector<int32_t>{row.unsent});
    }
}

TEST_F(ContactOperationsTest, AddingAKnownStrangerKeepsItsIdAndAnswersPerBuddy) {
    // The contact exists as a stranger before the request, so the add has to turn this object into
    // a buddy instead of making a second contact for the same address.
    const CContactPtr stranger = Collection().FindOrCreateContact(L"sip:300@qlp.example.cn");
    const int32_t id = stranger->m_contactId;
    // The answer holds five buddies in two separate lists, more than the single address asked for.
    // Results are built from the answer and numbered from 0 across both lists.
    peer.Answer("AddBuddyV4", 200,
                "<results><contacts version=\"8\"><buddies>"
                "<buddy uri=\"sip:300@qlp.example.cn\" user-id=\"300\" status-code=\"200\" basic-service-status=\"1\" "
                "relation-status=\"1\" buddy-lists=\"5\"/>"
                "<buddy uri=\"tel:1\" status-code=\"486\" error-reason=\"monthly-sms-confirm\"/></buddies>"
                "<buddies><buddy status-code=\"495\" error-reason=\"forbidden-addmobilebuddy\"/>"
                "<buddy uri=\"sip:9@x\"/><buddy status-code=\"486\" error-reason=\"hourly-limit\"/></buddies>"
                "</contacts></results>");
    AddBuddyResults results;
    Contacts().AddBuddy(L"", {L"sip:300@qlp.example.cn"}, {}, 0, 5,
                        [&](const AddBuddyResults& r, const CAsyncResult& result) {
                            results = r;
                            codes.push_back(result.code);
                        });
    WaitFor(1);
    EXPECT_EQ(codes[0], 0);
    // Codes build on 22562000. Status 200 gives 0. The reason monthly-sms-confirm turns status 486
    // into 492 with detail 6, while 486 with hourly-limit stays 486 with detail 0. Status 495
    // keeps its number and adds detail 9, and a buddy without a status gets base + 1. The overall
    // code is still 0, so a caller has to look at the entries to find failures.
    EXPECT_EQ(results, (AddBuddyResults{{0, {0, 0}},
                                        {1, {22562492, 6}},
                                        {2, {22562495, 9}},
                                        {3, {22562001, 0}},
                                        {4, {22562486, 0}}}));
    // Both the id and the object survive the change from stranger to buddy, so whoever holds
    // either still refers to the same person.
    EXPECT_EQ(Collection().GetContact(id), stranger);
    EXPECT_TRUE(Collection().IsContact(*stranger));
    EXPECT_EQ(stranger->GetKind(), CContact::KindBuddy);
    EXPECT_EQ(Collection().GetVersion(), L"8");
    // The added signal comes before the info change. The mask 513 is 0x200 plus 0x1. There is no
    // "done" line because this test's callback does not log.
    EXPECT_EQ(events, (std::vector<std::string>{"added " + std::to_string(id), "info 513 " + std::to_string(id)}));
    // The add-buddy record, from the user to the new buddy, as the history keeps it.
    const std::vector<CMessagePtr> history = History(0x100);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]->kind, 0x100);
    EXPECT_EQ(history[0]->text, stranger->GetDisplayName());
    // For an added buddy the extension is the bare user id taken from the answer; a handled
    // application stores the result in front of it.
    EXPECT_EQ(history[0]->extension, L"300");
    EXPECT_EQ(history[0]->status, 1);
    EXPECT_EQ(history[0]->messageId.size(), 32u);
    EXPECT_EQ(history[0]->sender->Uri().GetText(), AgentHarness::kUri);
    ASSERT_EQ(history[0]->participants.size(), 1u);
    EXPECT_EQ(history[0]->participants[0]->Uri().GetText(), L"sip:300@qlp.example.cn");
    // Adding a buddy must not also leave a contact-request record, which is kept under kind 0x200.
    EXPECT_TRUE(History(0x200).empty());
}

TEST_F(ContactOperationsTest, DeletionsTurnContactsIntoStrangersAndAnswerOnceOnEveryPath) {
    const CContactPtr ann = ByUserId(L"100");
    const CContactPtr chat = ByUserId(L"200");
    peer.Answer("DeleteBuddyV4", 200, "<results><contacts version=\"9\"><buddies><buddy user-id=\"100\"/></buddies>"
                                      "</contacts></results>");
    Contacts().DeleteContact(ann, Completion());
    WaitFor(1);
    EXPECT_EQ(codes, std::vector<int32_t>{0});
    // Deleting does not destroy the contact. It becomes a stranger and can still be found by its
    // id, so references held elsewhere stay usable.
    EXPECT_EQ(ann->GetKind(), CContact::KindStranger);
    EXPECT_EQ(Collection().GetContact(ann->m_contactId), ann);
    // Listeners hear of the change and the removal before the caller's completion runs, so the
    // completion already sees the final list. Ann's contact id is 4097.
    EXPECT_EQ(events, (std::vector<std::string>{"info 1 4097", "removed 4097", "done 0"}));

    // A confirmation naming nobody of the list, a stranger and a robot-less kind: answered once with B + 1.
    codes.clear();
    Contacts().DeleteContact(ann, Completion());  // now a stranger: nothing sent
    Contacts().DeleteContact(nullptr, Completion());
    // Nothing is pumped before this check, so both refusals must complete inside the call itself.
    EXPECT_EQ(codes, (std::vector<int32_t>{22322001, 22322001}));
    codes.clear();
    // The status is 200 but the answer confirms user 999, not the chat friend 200. Success needs
    // the right id in the answer, so this counts as base + 1 and the contact stays a chat friend
    // for the next attempt.
    peer.Answer("DeleteChatFriendV4", 200, "<results><contacts><chat-friends><chat-friend user-id=\"999\"/>"
                                           "</chat-friends></contacts></results>");
    Contacts().DeleteContact(chat, Completion());
    WaitFor(1);
    EXPECT_EQ(codes, std::vector<int32_t>{22342001});
    codes.clear();
    peer.Answer("DeleteChatFriendV4", 200, "<results><contacts><chat-friends><chat-friend user-id=\"200\"/>"
                                           "</chat-friends></contacts></results>");
    Contacts().DeleteContact(chat, Completion());
    WaitFor(1);
    EXPECT_EQ(codes, std::vector<int32_t>{0});
    // Group -1 holds the chat friends. With user 200 gone it is empty, and it must disappear with
    // its last member.
    EXPECT_EQ(Contacts().GetGroups().FindGroup(-1), nullptr);  // the last chat friend took the group along
}

TEST_F(ContactOperationsTest, GroupsAreMadeRenamedAndDeletedWithLocalRefusals) {
    CContactManager& c = Contacts();
    peer.Answer("CreateBuddyList", 200, "<results><contacts version=\"g1\"><buddy-lists>"
                                        "<buddy-list id=\"6\" name=\"Golf\"/></buddy-lists></contacts></results>");
    c.AddContactGroup(L"Golf", Completion());
    WaitFor(1);
    // The scripted answer stays in force, so the peer returns id 6 a second time. An id that is
    // already in the group list gives 22212054 and no second group.
    c.AddContactGroup(L"Golf", Completion());  // the same id again
    WaitFor(2);
    EXPECT_EQ(codes, (std::vector<int32_t>{0, 22212054}));
    EXPECT_EQ(c.GetGroups().GetVersion(), L"g1");

    codes.clear();
    peer.Answer("SetBuddyListInfo", 200, "<results><contacts version=\"10\"><buddy-lists>"
                                         "<buddy-list id=\"6\" name=\"Golfing\"/></buddy-lists></contacts></results>");
    c.UpdateContactGroupName(6, L"Golfing", Completion());
    WaitFor(1);
    // A 200 without a body confirms no new name. It is reported as base plus status, 22422200, and
    // the group keeps the name Golfing.
    peer.Answer("SetBuddyListInfo", 200);
    c.UpdateContactGroupName(6, L"Golf", Completion());
    WaitFor(2);
    EXPECT_EQ(codes, (std::vector<int32_t>{0, 22422200}));
    EXPECT_EQ(c.GetGroups().FindGroup(6)->name, L"Golfing");

    // Locally refused: the chat-friends group (0), a group with members, an unknown group; no request.
    codes.clear();
    c.DelContactGroup(-1, Completion());
    c.DelContactGroup(3, Completion());
    c.DelContactGroup(77, Completion());
    // Moves and copies are checked locally as well: 77 is no known group, and the copy has no
    // contact. Both give 22412001.
    c.MoveContactToGroup(3, 77, Completion(), ByUserId(L"100"));
    c.CopyContactToGroup(6, Completion(), nullptr);
    // The codes are compared without pumping, so these five calls complete before they return, in
    // call order. Deleting -1 reports 0 although nothing was sent.
    EXPECT_EQ(codes, (std::vector<int32_t>{0, 22312056, 22312001, 22412001, 22412001}));
    EXPECT_EQ(peer.Count("DeleteBuddyList"), 0u);

    codes.clear();
    peer.Answer("DeleteBuddyList", 200, "<results><contacts version=\"g2\"><buddy-lists>"
                                        "<buddy-list id=\"6\"/></buddy-lists></contacts></results>");
    c.DelContactGroup(6, Completion());
    WaitFor(1);
    EXPECT_EQ(codes, std::vector<int32_t>{0});
    EXPECT_EQ(c.GetGroups().FindGroup(6), nullptr);
    EXPECT_EQ(events.back(), "done 0");
    // The events are read from the end because earlier steps logged too. The removal is signalled
    // before the completion and still carries the group's last name.
    EXPECT_EQ(events[events.size() - 2], "group- 6 Golfing");
    // 5 is now the only real group beside 3 and -1; remove members of 3 and it is refused as the last one later.
}

TEST_F(ContactOperationsTest, BlockingAndUnblockingKeepTheContactsMarks) {
    const CContactPtr ann = ByUserId(L"100");
    // The second entry has no uri and is skipped, which is why the blacklist has one entry
    // afterwards.
    peer.Answer("AddToBlacklist", 200, "<results><contacts version=\"11\"><blacklist>"
                                       "<blocked uri=\"sip:100@qlp.example.cn\" user-id=\"100\" local-name=\"A\"/>"
                                       "<blocked local-name=\"no uri\"/></blacklist></contacts></results>");
    Contacts().BlockContact(L"sip:100@qlp.example.cn", L"A", Completion());
    WaitFor(1);
    Contacts().BlockContact(L"sip:100@qlp.example.cn", L"A", Completion());  // already blocked: no new entry
    WaitFor(2);
    EXPECT_EQ(codes, (std::vector<int32_t>{0, 0}));
    // The contact stores the id of its blacklist entry, not a yes or no. The first entry gets
    // 8193, and 0 means the contact is not blocked, so unblocking has to reset it.
    EXPECT_EQ(ann->m_blacklistId, 8193);
    EXPECT_EQ(Collection().GetBlacklist().size(), 1u);
    // A 200 whose blacklist is empty confirms nothing and ends with base + 2, unlike the wrong id
    // in a deletion, which gives base + 1.
    peer.Answer("AddToBlacklist", 200, "<results><contacts><blacklist/></contacts></results>");
    Contacts().BlockContact(L"sip:1@x", L"", Completion());
    WaitFor(3);
    EXPECT_EQ(codes.back(), 22522002);

    peer.Answer("RemoveFromBlacklistV4", 200, "<results><contacts version=\"12\"><blacklist>"
                                              "<blocked user-id=\"100\"/></blacklist></contacts></results>");
    Contacts().UnblockContact(L"100", Completion());
    WaitFor(4);
    EXPECT_EQ(ann->m_blacklistId, 0);
    EXPECT_EQ(Collection().GetVersion(), L"12");
    // The repeated block of Ann completes with 0 but adds no second "blacklist 1" line, because no
    // entry was made.
    const std::vector<std::string> expected{"blacklist 1 8193", "done 0", "done 0", "done 22522002",
                                            "blacklist 2 8193", "done 0"};
    EXPECT_EQ(events, expected);
}

TEST_F(ContactOperationsTest, EditingSendsOnlyChangesAndAppliesThemFromTheAnswer) {
    const CContactPtr ann = ByUserId(L"100");
    // This answer names its version contact-list-version, while the other answers in these tests
    // use version. The edit has to read it under that name for the collection to reach 13.
    peer.Answer("SetContactInfoV4", 200, "<results><contacts contact-list-version=\"13\"/></results>");
    TContactInfoUpdate update;
    const std::wstring name = L"Annie";
    update.localName = &name;
    update.flags = 0x1;
    // The answer does not repeat the new name, so the client applies the values it sent once the
    // peer has accepted them.
    Contacts().SetContactInfo(ann, update, Completion());
    WaitFor(1);
    EXPECT_EQ(ann->GetLocalName(), L"Annie");
    EXPECT_EQ(Collection().GetVersion(), L"13");
    EXPECT_EQ(events, (std::vector<std::string>{"info 1 4097", "done 0"}));

    // Off the list: answered once, nothing sent.
    CContact stranger;
    // This contact is built on the stack and never enters the collection. The edit is refused with
    // base + 1 before it returns, as the next check reads the code without pumping.
    stranger.SetUri(std::wstring(L"sip:999@qlp.example.cn"));
    const size_t sent = peer.Count("SetContactInfoV4");
    Contacts().GetImpl()->SetContactInfoV4(stranger, Completion());
    EXPECT_EQ(codes.back(), 22412001);
    EXPECT_EQ(peer.Count("SetContactInfoV4"), sent);

    auto permission = Contacts().GetContactPermission(*ann);
    EXPECT_EQ(permission->birthday, 1);
    // Ann's text is birthday=1 alone. A permission that the text does not mention reads as -1,
    // which keeps "not given" apart from the value 0.
    EXPECT_EQ(permission->phone, -1);
    // The rows fix how permission text is read: blanks around name and value are dropped, an empty
    // value counts as not given (-1), a value that is no number becomes 0, the last of two equal
    // names wins, and empty pieces between semicolons are skipped.
    struct Row {
        const wchar_t* text;
        int32_t phone;
    } rows[] = {{L" phone = 3 ", 3}, {L"phone=", -1}, {L"phone=x", 0}, {L"phone=1;phone=2", 2}, {L";;", -1}};
    for (const Row& row : rows) EXPECT_EQ(ContactPermissionFromText(row.text).phone, row.phone);
    CContactPermission only;
    only.presence = 2;
    EXPECT_EQ(ContactPermissionToText(only), L"presence=2");
    only.birthday = 1;
    EXPECT_EQ(ContactPermissionToText(only), L"birthday=1;presence=2");
    only.presence = -1;
    // Permissions at -1 are left out. The semicolon belongs to the birthday entry and does not
    // depend on something following it, so it remains when presence is cleared.
    EXPECT_EQ(ContactPermissionToText(only), L"birthday=1;");
}

TEST_F(ContactOperationsTest, AnsweringApplicationsAddsStrangersAndRefusesBadResultsOnce) {
    const CContactPtr stranger = Collection().FindOrCreateContact(L"sip:600@qlp.example.cn");
    // The stranger was created from its address and the answer names the applicant by user id
    // alone, so the id is set here for the two to match.
    stranger->SetUserId(L"600");
    const int32_t id = stranger->m_contactId;
    peer.Answer("HandleContactRequestV4", 200,
                "<results><contacts version=\"14\"><buddies><buddy user-id=\"600\" result=\"1\" relation-status=\"1\" "
                "buddy-lists=\"\" local-name=\"Joe\"/></buddies></contacts></results>");
    Contacts().HandleContactRequest(nullptr, Completion(), L"600", 1, L"Joe", 0, 0);
    WaitFor(1);
    EXPECT_EQ(codes, std::vector<int32_t>{0});
    EXPECT_TRUE(Collection().IsContact(*stranger));
    EXPECT_EQ(stranger->m_contactId, id);
    EXPECT_EQ(stranger->GetKind(), CContact::KindBuddy);
    // The order is the same as for an added buddy, but the mask is 1 instead of 513.
    EXPECT_EQ(events, (std::vector<std::string>{"added " + std::to_string(id), "info 1 " + std::to_string(id),
                                                "done 0"}));
    // The contact-request record, from the applicant to the user.
    const std::vector<CMessagePtr> history = History(0x200);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]->kind, 0x200);
    EXPECT_EQ(history[0]->text, L"Joe");
    // The extension joins the given result and the applicant's user id with a plus: result 1 and
    // user 600 give "1+600".
    EXPECT_EQ(history[0]->extension, L"1+600");
    EXPECT_EQ(history[0]->sender->Uri().GetText(), L"sip:600@qlp.example.cn");
    ASSERT_EQ(history[0]->participants.size(), 1u);
    EXPECT_EQ(history[0]->participants[0]->Uri().GetText(), AgentHarness::kUri);

    codes.clear();
    const size_t sent = peer.Count("HandleContactRequestV4");
    // The results sent elsewhere in these tests are 0, 1 and 2. A 3 is refused inside the call
    // with base + 1, and the peer sees no request.
    Contacts().HandleContactRequest(nullptr, Completion(), L"600", 3, L"", 0, 0);
    EXPECT_EQ(codes, std::vector<int32_t>{22542001});
    EXPECT_EQ(peer.Count("HandleContactRequestV4"), sent);
    peer.Answer("HandleContactRequestV4", 200, "<results><contacts><buddies><buddy result=\"1\"/></buddies>"
                                               "</contacts></results>");
    Contacts().HandleContactRequest(nullptr, Completion(), L"600", 1, L"", 0, 0);
    // The wait is for two because the local refusal above is already counted. The answer's buddy
    // has no user-id, so it cannot be matched to an applicant and gives 22542011, base + 11.
    WaitFor(2);
    EXPECT_EQ(codes.back(), 22542011);
}

TEST_F(ContactOperationsTest, ListChangeNoticesAddRemoveAndUpdateBuddiesAndChatFriends) {
    // The notice below makes the client ask for contact information by itself, so an answer is
    // scripted before the notice is pushed.
    peer.Answer("GetContactInfoV4", 200, "<results/>");
    // One notice mixes adds, updates and removes over all three lists. The remove of 999 names
    // nobody on the list and must not stop the entries after it.
    PushNotice("SyncUserInfoV4",
               "<events><event type=\"SyncUserInfo\"><user-info><contact-list version=\"20\"><buddies>"
               "<b i=\"700\" u=\"sip:700@qlp.example.cn\" l=\"5\" r=\"1\" action=\"add\"/>"
               "<b i=\"100\" n=\"Ann B\" p=\"phone=1\" action=\"update\"/>"
               "<b i=\"101\" action=\"remove\"/><b i=\"999\" action=\"remove\"/></buddies>"
               "<chat-friends><c i=\"800\" u=\"sip:800@qlp.example.cn\" action=\"add\"/>"
               "<c i=\"200\" u=\"sip:201@qlp.example.cn\" action=\"update\"/></chat-friends>"
               "<blacklist><blocked u=\"sip:900@qlp.example.cn\" i=\"900\" action=\"add\"/></blacklist>"
               "</contact-list></user-info></event></events>");
    const CContactPtr added = ByUserId(L"700");
    ASSERT_TRUE(added);
    EXPECT_EQ(added->GetKind(), CContact::KindBuddy);
    EXPECT_EQ(added->GetBuddyListIds(), L"5");
    EXPECT_EQ(ByUserId(L"100")->GetLocalName(), L"Ann B");
    // The permission text from the notice replaces the old one and is not merged with it:
    // birthday=1 is gone.
    EXPECT_EQ(ByUserId(L"100")->m_permissionValues, L"phone=1");
    EXPECT_EQ(ByUserId(L"101"), nullptr);
    EXPECT_EQ(ByUserId(L"800")->GetKind(), CContact::KindChatFriend);
    // The update is matched by user id, so the address can change while the contact stays the
    // same.
    EXPECT_EQ(ByUserId(L"200")->Uri().GetText(), L"sip:201@qlp.example.cn");
    EXPECT_EQ(Collection().GetVersion(), L"20");
    EXPECT_EQ(Collection().GetBlacklist().size(), 1u);
    // The request for contact information goes out on its own, so it is pumped for. The single
    // count shows that the whole notice leads to one request.
    ASSERT_TRUE(agent->Pump([&] { return peer.Count("GetContactInfoV4") == 1; }));

    // A blocked chat friend is not added; a chat-friend remove of a buddy is refused.
    PushNotice("SyncUserInfoV4",
               "<events><event type=\"SyncUserInfo\"><contact-list><chat-friends>"
               "<c i=\"900\" u=\"sip:900@qlp.example.cn\" action=\"add\"/>"
               "<c i=\"100\" u=\"sip:100@qlp.example.cn\" action=\"remove\"/></chat-friends></contact-list>"
               "</event></events>");
    // User 900 was put on the blacklist by the first notice, so this test depends on the two
    // notices coming in this order. The second one also has its contact-list directly under the
    // event, without user-info around it.
    EXPECT_EQ(ByUserId(L"900"), nullptr);
    EXPECT_TRUE(ByUserId(L"100"));
}

}  // namespace
}  // namespace zqbiz

// Personal groups beyond the seeded membership, with the real client against the local service: the category tree
// from the category service and the search for groups by number and by keywords; and a group's life with three
// users: created with a portrait, an invitation accepted, an application approved, a new administrator changing
// the settings, a member leaving, a member removed and the group dissolved, with each user's signals and notices.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/ClientDriver.h"
#include "zqlib/biz/config/GlobalConfiguration.h"
#include "zqlib/biz/core/LoginManager.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/history/HistoryManager.h"
#include "zqlib/biz/portrait/PortraitManager.h"
#include "zqlib/biz/user/UserManager.h"
#include "zqlib/biz/pgroup/PGroupManager.h"
#include "zqlib/sys/util/StringUtil.h"

namespace quillo::e2e {
namespace {

using namespace zqbiz;

// Two clients, and a third in the second test, work on personal groups through one service, each
// driver after the first being built from A's. Requests are asynchronous: a completion writes its
// code into a local variable, and Pump runs until that variable has left its start value. Effects
// on the other users arrive separately, so they are awaited on that user's own objects or signal
// log. Local ids of groups and members belong to one agent's manager, which is why the same group
// is tracked as idA for A and idB for B.
const wchar_t kGroupUri[] = L"sip:PG5001@example.com";

// Keeps the notices an agent hands to its history.
class NoticeRecorder : public CHistoryManager {
  public:
    using CHistoryManager::CHistoryManager;
    // Takes the place of the real saving: the text is kept here, the base class is not called, and
    // success is reported to the caller.
    bool SaveMessage(const CMessagePtr& message) override {
        texts.push_back(message->text);
        return true;
    }
    std::vector<std::wstring> texts;
};

// What one agent's group manager raised, as text.
struct SignalLog {
    // Turns each signal into one line of text, such as "modified 3 5" for local group id 3 and
    // change kind 5. The slots capture this, so a log has to stay where it was constructed.
    explicit SignalLog(CPGroupManagerImpl& groups) {
        links.emplace_back(groups.GroupModified.connect(
            [this](int32_t g, int32_t k) { Add("modified " + std::to_string(g) + " " + std::to_string(k)); }));
        links.emplace_back(groups.MemberModified.connect([this](int32_t g, int32_t m, int32_t k) {
            Add("member " + std::to_string(g) + " " + std::to_string(m) + " " + std::to_string(k));
        }));
        links.emplace_back(groups.InviteReceived.connect(
            [this](const TPGroupInviteArgs& a) { Add("invite " + std::to_string(a.groupId)); }));
        links.emplace_back(groups.ApplicationReceived.connect([this](const TPGroupApplicationArgs& a) {
            Add("application " + std::to_string(a.groupId) + " " + zqsys::WideToUtf8(a.note));
        }));
        links.emplace_back(groups.ApproveResultReceived.connect([this](const TPGroupApproveResultArgs& a) {
            Add("approved " + std::to_string(a.groupId) + " " + std::to_string(a.result));
        }));
        links.emplace_back(groups.JoinPending.connect([this](int32_t g) { Add("pending " + std::to_string(g)); }));
    }
    void Add(const std::string& text) { seen.push_back(text); }
    // Compares whole lines, so "modified 1 5" is not found in "modified 11 5". It says nothing
    // about order or repetition; the end of the long test counts lines for that.
    bool Has(const std::string& text) const { return std::find(seen.begin(), seen.end(), text) != seen.end(); }

    std::vector<std::string> seen;
    // Declared after seen, so the connections end before the vector they write to is destroyed.
    std::vector<boost::signals2::scoped_connection> links;
};

class PGroupJoinTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::TSimSeed seed = DemoSeed();
        seed.users[1].verification.sso = "none";
        sim::TSimPersonalGroup group;
        group.uri = zqsys::WideToUtf8(kGroupUri);
        group.name = "周末爬山";
        // The keyword search below combines a word of the group's name with "Saturday" from this
        // text.
        group.introduce = "every Saturday";
        group.members.resize(1);
        group.members[0].userId = "100001";
        group.members[0].identity = 1;
        group.members[0].nickname = "队长";
        seed.personalGroups.push_back(group);
        // Only seeded here; the second test signs this user in itself.
        sim::TSimUser c;
        c.userId = "100003";
        c.sid = "900003";
        c.mobile = "13800000003";
        c.password = "demo-pass-3";
        c.profile["nickname"] = "小刚";
        seed.users.push_back(c);
        // The process id in the directory name keeps test runs going on at the same time apart.
        a = std::make_unique<CClientDriver>(
            std::filesystem::temp_directory_path() / ("quillo-e2e-pgjoin-" + std::to_string(::getpid())), seed);
        ASSERT_EQ(a->StartError(), "");
        // Set on A's context before B's driver is built from A's; B gets no setting of its own.
        a->context.GetGlobalConfiguration().featureFlags |= kPGroupFeatureFlag;
        ASSERT_TRUE(a->CreateAgent("900001", "demo-pass-1"));
        ASSERT_EQ(a->Logon(), LoginStateSignedIn);
        b = std::make_unique<CClientDriver>(*a);
        ASSERT_TRUE(b->CreateAgent("900002", "demo-pass-2"));
        ASSERT_EQ(b->Logon(), LoginStateSignedIn);
    }
    void TearDown() override {
        // B's driver was built from A's, so it goes first.
        b.reset();
        a.reset();
    }
    static CPGroupManagerImpl& Groups(CClientDriver& d) { return *d.Manager().GetPGroupManager().GetImpl(); }
    // Runs a search on d's agent and waits for its answer.
    template <typename Start>
    PGroupSearchResult Search(CClientDriver& d, Start start, int32_t& code) {
        // -100 marks "no answer yet", which lets 0 and error codes alike end the wait.
        code = -100;
        PGroupSearchResult out;
        // The result is copied out, because the reference is only handed to the completion for the
        // call.
        start([&](const CAsyncResult& r, const PGroupSearchResult& found) {
            code = r.code;
            out = found;
        });
        EXPECT_TRUE(d.Pump([&] { return code != -100; }));
        return out;
    }

    std::unique_ptr<CClientDriver> a, b;
};

TEST_F(PGroupJoinTest, AnOutsiderLoadsTheCategoriesAndFindsTheGroupByNumberAndKeywords) {
    CPGroupManagerImpl& groups = Groups(*b);
    // Nothing in the test asks for the tree: B's client fetches it on its own after signing in.
    ASSERT_TRUE(b->Pump([&] { return groups.categories.size() == 2; }));
    EXPECT_EQ(groups.categories[0]->value, L"兴趣爱好");
    ASSERT_EQ(groups.categories[0]->children.size(), 2u);
    EXPECT_EQ(groups.categories[0]->children[0]->value, L"户外");
    EXPECT_TRUE(groups.groups.empty());

    int32_t code = 0;
    PGroupSearchResult found =
        Search(*b, [&](const SearchCompletion& done) { groups.SearchGroupById(5001, done); }, code);
    EXPECT_EQ(code, 0);
    ASSERT_EQ(found.groups.size(), 1u);
    EXPECT_EQ(found.groups[0]->Uri().GetText(), kGroupUri);
    EXPECT_EQ(found.groups[0]->GetName(), L"周末爬山");
    EXPECT_EQ(found.groups[0]->currentMemberCount, 1);
    // A found group is not filed among the agent's own: it has no local id, and the list checked
    // next stays empty.
    EXPECT_EQ(found.groups[0]->localId, 0);
    EXPECT_TRUE(groups.groups.empty());

    found = Search(*b, [&](const SearchCompletion& done) { groups.SearchGroup(L"1", L"", L"爬山 Saturday", 0, done); },
                   code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(found.groupCount, 1);
    EXPECT_EQ(found.pageSize, 10);
    ASSERT_EQ(found.groups.size(), 1u);
    // With 2 as the last argument the answer lies beyond the single match: the total is still 1,
    // but no group comes with it.
    found = Search(*b, [&](const SearchCompletion& done) { groups.SearchGroup(L"", L"", L"爬山", 2, done); }, code);
    EXPECT_EQ(found.groupCount, 1);
    EXPECT_TRUE(found.groups.empty());
    // Finding nothing is a normal answer with code 0 and a total of 0, not a failure.
    found = Search(*b, [&](const SearchCompletion& done) { groups.SearchGroup(L"", L"", L"潜水", 0, done); }, code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(found.groupCount, 0);
    found = Search(*b, [&](const SearchCompletion& done) { groups.SearchGroupById(4999, done); }, code);
    EXPECT_TRUE(found.groups.empty());
}

TEST_F(PGroupJoinTest, AGroupIsCreatedJoinedAdministeredLeftAndDissolved) {
    auto c = std::make_unique<CClientDriver>(*a);
    ASSERT_TRUE(c->CreateAgent("900003", "demo-pass-3"));
    ASSERT_EQ(c->Logon(), LoginStateSignedIn);
    CPGroupManagerImpl& ga = Groups(*a);
    CPGroupManagerImpl& gb = Groups(*b);
    CPGroupManagerImpl& gc = Groups(*c);
    // A's seeded group has to be loaded before the logs are connected, or signals from that first
    // load could end up in them.
    ASSERT_TRUE(a->Pump([&] { return ga.groups.size() == 1 && ga.keepAliveArmed; }));
    SignalLog la(ga), lb(gb), lc(gc);
    std::vector<NoticeRecorder*> notices;
    for (CClientDriver* d : {a.get(), b.get(), c.get()}) {
        auto recorder = std::make_unique<NoticeRecorder>(d->agentId, d->Manager().GetOwner());
        notices.push_back(recorder.get());
        // The manager takes ownership; the raw pointers kept in notices are good only as long as
        // that recorder stays in place.
        d->Manager().SetHistoryManager(std::move(recorder));
    }
    auto wait = [](CClientDriver& d, int32_t& code) {
        EXPECT_TRUE(d.Pump([&] { return code != -100; }));
        return code;
    };
    // Evaluated as an argument, so code is back at -100 before the request starts; a 0 left by the
    // previous step could otherwise end the next wait at once. The returned completion refers to
    // code, which has to outlive the request.
    auto record = [](int32_t& code) {
        code = -100;
        return [&code](const CAsyncResult& r) { code = r.code; };
    };
    int32_t code = -100;

    // A creates a group with a portrait; the portrait goes up once the group's upload address is known.
    PGroupCreateArgs args;
    args.name = L"周末骑行";
    args.introduce = L"每周六";
    args.joinApprovalType = 3;
    args.portrait = "GROUP-JPEG";
    CPersonalGroupPtr created;
    // Reset by hand, since this completion also takes the group and so can't come from record.
    code = -100;
    ga.CreateGroup(args, [&](const CAsyncResult& r, const CPersonalGroupPtr& g) {
        code = r.code;
        created = g;
    });
    ASSERT_EQ(wait(*a, code), 0);
    ASSERT_TRUE(created);
    const std::wstring uri = created->Uri().GetText();
    const int32_t idA = created->localId;
    // Kind 5 reports the new group, and an empty pendingPortraits means the client has no portrait
    // left to send.
    ASSERT_TRUE(a->Pump([&] { return la.Has("modified " + std::to_string(idA) + " 5") && ga.pendingPortraits.empty(); }));
    EXPECT_EQ(created->identity, PGroupIdentityOwner);
    // The service has the portrait once a fresh information answer carries its checksum.
    for (int i = 0; i < 50 && created->portraitCrc == 0; ++i) {
        a->Pump([] { return false; }, 50);
        ga.GetGroupInfo(created, record(code));
        ASSERT_EQ(wait(*a, code), 0);
    }
    ASSERT_NE(created->portraitCrc, 0);

    // A invites B; B is told, accepts, and both see the join.
    const CContactPtr contactB = a->Contacts().GetCollection().FindContactByUri(L"sip:900002@example.com;p=100002");
    ASSERT_TRUE(contactB);
    ga.InviteFriends(L"", record(code), {contactB}, created);
    ASSERT_EQ(wait(*a, code), 0);
    // The invitation alone puts the group into B's list, as Invited, before B has answered.
    ASSERT_TRUE(b->Pump([&] { return gb.GetGroupByUri(uri) != nullptr; }));
    const CPersonalGroupPtr groupB = gb.GetGroupByUri(uri);
    const int32_t idB = groupB->localId;
    EXPECT_TRUE(lb.Has("invite " + std::to_string(idB)));
    EXPECT_EQ(groupB->identity, PGroupIdentityInvited);
    gb.HandleInviteJoinGroup(uri, true, record(code));
    ASSERT_EQ(wait(*b, code), 0);
    // groupB is the object found earlier: accepting changes its identity in place instead of
    // replacing it.
    ASSERT_TRUE(b->Pump([&] { return groupB->identity == PGroupIdentityMember; }));
    EXPECT_TRUE(lb.Has("modified " + std::to_string(idB) + " 1"));
    const std::wstring uriB = b->Manager().GetUserManager().GetUser()->Uri().GetText();
    ASSERT_TRUE(a->Pump([&] { return created->FindMemberByUri(uriB) != nullptr; }));
    const CPGroupMemberPtr memberB = created->FindMemberByUri(uriB);
    EXPECT_TRUE(la.Has("member " + std::to_string(idA) + " " + std::to_string(memberB->localId) + " 1"));
    // B's copy of the group shows the portrait A gave it.
    ASSERT_TRUE(b->Pump([&] { return groupB->portraitCrc != 0 && !groupB->portraitDownloadUrl.empty(); }));
    std::string image;
    // Connected before GetPortrait is called, so that a picture arriving soon after the request is
    // not missed.
    boost::signals2::scoped_connection shown = b->Portraits().GroupPortraitChanged.connect(
        [&](const GroupPortraitChangedEventArgs& e) { image = e.entry->image; });
    PortraitEntryPtr entry;
    // True means the portrait is at hand and entry holds it; otherwise the signal delivers it
    // later. Both ways must end with the bytes A supplied.
    if (!b->Portraits().GetPortrait(entry, groupB)) {
        ASSERT_TRUE(b->Pump([&] { return !image.empty(); }));
    }
    else image = entry->image;
    EXPECT_EQ(image, "GROUP-JPEG");

    // C finds the group by its number and applies; A approves and C joins.
    PGroupSearchResult found = Search(
        *c, [&](const SearchCompletion& done) { gc.SearchGroupById(std::stoi(created->Uri().GetNumber()), done); }, code);
    ASSERT_EQ(found.groups.size(), 1u);
    EXPECT_EQ(found.groups[0]->GetName(), L"周末骑行");
    gc.ApplyGroup(record(code), uri, found.groups[0]->GetName(), L"想加入");
    ASSERT_EQ(wait(*c, code), 0);
    const CPersonalGroupPtr groupC = gc.GetGroupByUri(uri);
    ASSERT_TRUE(groupC);
    // Applying files the group in C's list at once, though C is not yet a member.
    EXPECT_EQ(groupC->identity, PGroupIdentityApplying);
    ASSERT_TRUE(a->Pump([&] { return la.Has("application " + std::to_string(idA) + " 想加入"); }));
    const std::wstring uriC = c->Manager().GetUserManager().GetUser()->Uri().GetText();
    ga.HandleApplication(uri, uriC, L"1", record(code));
    ASSERT_EQ(wait(*a, code), 0);
    ASSERT_TRUE(c->Pump([&] { return groupC->identity == PGroupIdentityMember && lc.Has("approved " + std::to_string(groupC->localId) + " 1"); }));
    // Looked up afresh at each turn, because the member may be missing at first or be there with
    // another identity.
    ASSERT_TRUE(a->Pump([&] {
        const CPGroupMemberPtr m = created->FindMemberByUri(uriC);
        return m && m->identity == PGroupIdentityMember;
    }));

    // A makes B an administrator; B changes the group's settings and A sees them.
    ga.SetMemberPermission(L"2", record(code), memberB);
    ASSERT_EQ(wait(*a, code), 0);
    EXPECT_EQ(memberB->identity, PGroupIdentityAdmin);
    ASSERT_TRUE(b->Pump([&] { return groupB->identity == PGroupIdentityAdmin; }));
    // A separate object that carries only the URI and the new values, so the check on groupB below
    // proves that the client updated its own copy.
    CPersonalGroup settings;
    settings.SetUri(uri);
    settings.SetName(L"周末骑行队");
    settings.introduce = L"每周六早上";
    settings.bulletin = L"带头盔";
    settings.joinApprovalType = 3;
    gb.UpdateGroupInfo(record(code), settings);
    ASSERT_EQ(wait(*b, code), 0);
    EXPECT_EQ(groupB->bulletin, L"带头盔");
    ASSERT_TRUE(a->Pump([&] { return created->GetName() == L"周末骑行队" && created->bulletin == L"带头盔"; }));

    // C leaves once it knows the new name; A sees it and C's history tells of it.
    ASSERT_TRUE(c->Pump([&] { return groupC->GetName() == L"周末骑行队"; }));
    // Read while C is still in A's member list; the log line for the departure needs this id.
    const int32_t memberC = created->FindMemberByUri(uriC)->localId;
    gc.QuitGroup(record(code), groupC);
    ASSERT_EQ(wait(*c, code), 0);
    EXPECT_FALSE(gc.GetGroupByUri(uri));
    ASSERT_TRUE(a->Pump([&] { return la.Has("member " + std::to_string(idA) + " " + std::to_string(memberC) + " 2"); }));

    // A removes B, who is told its group is gone.
    ga.DeleteGroupMember(record(code), memberB);
    ASSERT_EQ(wait(*a, code), 0);
    // memberB keeps the object alive, so its id can still be read after the removal. Kind 3 is a
    // removal, where C's own departure gave kind 2.
    EXPECT_TRUE(la.Has("member " + std::to_string(idA) + " " + std::to_string(memberB->localId) + " 3"));
    ASSERT_TRUE(b->Pump([&] { return lb.Has("modified " + std::to_string(idB) + " 4"); }));
    EXPECT_FALSE(gb.GetGroupByUri(uri));

    // A dissolves the group: its own notice of it changes nothing more.
    ga.DeleteGroup(record(code), created);
    ASSERT_EQ(wait(*a, code), 0);
    EXPECT_FALSE(ga.GetGroupByUri(uri));
    // The list empties when the service's notice of A's own deletion has been dealt with; waiting
    // for that lets the counts below catch a second signal.
    ASSERT_TRUE(a->Pump([&] { return ga.deletedGroupUris.empty(); }));
    const auto count = [](const SignalLog& log, const std::string& prefix) {
        return std::count_if(log.seen.begin(), log.seen.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
    };
    // Exactly two also means that B's change of name and bulletin reached A without a
    // GroupModified signal.
    EXPECT_EQ(count(la, "modified " + std::to_string(idA)), 2);  // created, dissolved
    EXPECT_EQ(count(lb, "modified " + std::to_string(idB)), 2);  // joined, removed
    EXPECT_EQ(count(lc, "pending"), 0);

    const std::wstring number = created->Uri().GetNumber();
    // Approving, removing and dissolving leave no notice in A's history; the invitation is the
    // only one.
    EXPECT_EQ(notices[0]->texts, std::vector<std::wstring>{L"邀请(小红(900002))加入群" + number});
    ASSERT_EQ(notices[1]->texts.size(), 1u);
    EXPECT_EQ(notices[1]->texts[0], L"接收到(小明)邀请您加入(" + number + L")组的请求");
    // The notice carries the name B set later, not the one the group was created with.
    EXPECT_EQ(notices[2]->texts, std::vector<std::wstring>{L"(小刚)退出群周末骑行队(" + number + L")"});
    // C's recorder belongs to its driver's manager, so notices[2] must not be read after this.
    c.reset();
}

}  // namespace
}  // namespace quillo::e2e

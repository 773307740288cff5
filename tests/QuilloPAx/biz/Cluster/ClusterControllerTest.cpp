/*
 * Drives the group controller with the events the core would send and checks what it asks the
 * core, what it signals and how it orders its lists. A test changes the records of the fake core
 * first and raises the event after that, since the handlers read the new state back from the core.
 * Calls and signals pile up in two logs that are emptied on reading, so an expectation covers what
 * happened since the last look. The comparison functions are also tested alone, by tables and over
 * random names, and a last test goes through the shell's module to the process's own controller.
 */
#include "QuilloPAx/biz/Cluster/ClusterController.h"
#include "QuilloPAx/biz/Cluster/ClustersModule.h"

#include "QuilloPAx/biz/BuddyManage/ContactHost.h"
#include "QuilloPAx/search/PinyinTable.h"
#include "tests/QuilloPAx/biz/Cluster/ClusterRecords.h"
#include "tests/support/FakeCoreLink.h"
#include "tests/support/fakezq/FakeZqCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using quillo::test::FakeZqCore;
using Lines = std::vector<std::wstring>;

FakeZqCore::PGroupRecord Group(int32_t handle, uint32_t number, const std::wstring& name, uint8_t identity) {
    return quillo::test::GroupRecord(handle, number, name, identity);
}

FakeZqCore::PGroupMemberRecord Member(int32_t group, int32_t handle, const std::wstring& nickname, uint8_t identity,
                                      bool online) {
    return quillo::test::MemberRecord(group, handle, nickname, identity, online);
}

// The core's list: beta (10, 5001, member), Alpha (11, 5002, owner), 中文群 (12, 5003, administrator); beta's
// members 王五 (owner, online), 张三 (member, online), 李四 (owner, offline) and a zero-filled record.
class ClusterControllerTest : public ::testing::Test {
protected:
    // Names are ordered by their pinyin reading, so the table has to be ready before the first
    // group is filed; once is enough for the suite.
    static void SetUpTestSuite() { PinyinTable::Init(); }

    void SetUp() override {
        // Agent 1 is registered in the core and set in the link. It is the first argument of the
        // calls in the expected logs.
        core.agents.insert(1);
        link.agent = 1;
        link.loggedIn = true;
        // The flag lives outside the controller, and a list load leaves it false. It is raised
        // here so that a test starts as before the first list, whatever ran earlier.
        ContactHost::GroupsReloadFlag() = true;
        core.pgroups = std::vector<FakeZqCore::PGroupRecord>{Group(10, 5001, L"beta", 3), Group(11, 5002, L"Alpha", 1),
                                                             Group(12, 5003, L"中文群", 2)};
        core.pgroupMembers[10] = {Member(10, 102, L"王五", 1, true), Member(10, 100, L"张三", 3, true),
                                  Member(10, 101, L"李四", 1, false), FakeZqCore::PGroupMemberRecord{}};
        // Both signals go into one log, group changes under G and member changes under C, so their
        // order against each other can be checked too.
        controller.ConnectChangeEx([this](CSignalSlot::GroupChanges changes) {
            for (const auto& c : changes) Record(L"G", c.kind, c.id, c.mask);
        });
        controller.ConnectChange([this](CSignalSlot::ContactChanges changes) {
            for (const auto& c : changes) Record(L"C", c.kind, c.id, c.mask);
        });
        records.clear();
        core.ClearLines();
    }

    void TearDown() override {
        // What the controller queries it must also free. Checking here makes a record left
        // unfreed, or freed wrongly, fail whichever test caused it.
        EXPECT_EQ(core.liveRecords, 0);
        EXPECT_EQ(core.badFrees, 0);
    }

    // Writes one line of the form "G 0 5006 -1": the source, the kind, the id and the mask. In the
    // tests below kind 0 goes with an addition, 1 with a removal and 2 with an update; an id of 0
    // comes from a load of a whole list.
    void Record(const wchar_t* what, int kind, int id, int mask) {
        records.push_back(std::wstring(what) + L" " + std::to_wstring(kind) + L" " + std::to_wstring(id) + L" " +
                          std::to_wstring(mask));
    }

    // The calls and records since the last look.
    Lines Calls() {
        Lines lines = core.Lines();
        core.ClearLines();
        return lines;
    }
    Lines Records() {
        Lines out;
        // The swap hands the lines out and leaves the log empty in one step.
        out.swap(records);
        return out;
    }

    std::vector<std::wstring> GroupNames() const {
        std::vector<std::wstring> names;
        for (const auto& group : controller.GetGroupList()) names.push_back(*group->GetName());
        return names;
    }
    // Takes the group number, such as 5001, and not the core's handle, such as 10. The ids it
    // returns are member handles. An unknown group gives an empty list, the same as a group
    // without members.
    std::vector<int32_t> MemberIds(int32_t groupNumber) const {
        std::vector<int32_t> ids;
        if (const auto group = controller.FindCluster(groupNumber))
            for (const auto& member : group->GetMemberList()) ids.push_back(member->GetId());
        return ids;
    }

    // Status 1 reports the group list and status 2 the members of one group. The list comes first
    // because the members are filed into a group the controller already holds. Both logs are
    // emptied, so a test sees only its own events.
    void LoadAll() {
        controller.GroupLoadStatusChanged({0, 1});
        controller.GroupLoadStatusChanged({10, 2});
        Calls();
        Records();
    }

    // Members are destroyed in reverse order of declaration, so the core and the link outlive the
    // controller that uses them.
    FakeZqCore core;
    quillo::test::FakeCoreLink link;
    CClusterController controller;
    Lines records;
};

TEST_F(ClusterControllerTest, ListLoadOpensTheGroupsOnceUntilClear) {
    controller.GroupLoadStatusChanged({0, 1});
    // All three groups are opened with one call, made while the list is still held and before it
    // is freed.
    EXPECT_EQ(Calls(), (Lines{L"ZqQueryPGroupList(1)", L"ZqOpenPGroup(1, [10, 11, 12])", L"ZqFreePGroupList"}));
    EXPECT_EQ(Records(), (Lines{L"G 0 0 -1"}));
    // The order follows the user's role: owner, administrator, member. By name alone beta would
    // come before 中文群.
    EXPECT_EQ(GroupNames(), (std::vector<std::wstring>{L"Alpha", L"中文群", L"beta"}));
    EXPECT_FALSE(ContactHost::GroupsReloadFlag());

    // Again: only the new group is filed, nothing is opened.
    core.pgroups->push_back(Group(13, 5004, L"gamma", 3));
    controller.GroupLoadStatusChanged({0, 1});
    EXPECT_EQ(Calls(), (Lines{L"ZqQueryPGroupList(1)", L"ZqFreePGroupList"}));
    EXPECT_EQ(Records(), (Lines{L"G 0 0 -1"}));
    EXPECT_EQ(GroupNames(), (std::vector<std::wstring>{L"Alpha", L"中文群", L"beta", L"gamma"}));

    // A logout clears the controller; the next agent's first list opens its groups again.
    controller.OnGroupModified({13, 5});
    // The controller holds group 13 already, so kind 5 gives an update (2) and not an addition
    // (0).
    EXPECT_EQ(Records(), (Lines{L"G 2 5004 -1"}));
    // Clear drops the groups, the opened handles and the last removed key and raises the reload
    // flag, so the next list counts as a first one and opens all four groups.
    controller.Clear();
    EXPECT_TRUE(controller.GetGroupList().empty());
    EXPECT_TRUE(controller.OpenedGroups().empty());
    EXPECT_EQ(controller.LastRemovedGroupKey(), -1);
    EXPECT_TRUE(ContactHost::GroupsReloadFlag());
    Calls();
    controller.GroupLoadStatusChanged({0, 1});
    EXPECT_EQ(Calls(), (Lines{L"ZqQueryPGroupList(1)", L"ZqOpenPGroup(1, [10, 11, 12, 13])", L"ZqFreePGroupList"}));
    EXPECT_EQ(Records(), (Lines{L"G 0 0 -1"}));

    // Statuses other than 1 and 2, and a core without a list, do nothing.
    controller.GroupLoadStatusChanged({0, 4});
    core.pgroups.reset();
    controller.GroupLoadStatusChanged({0, 1});
    // The query is made but returns no list, so there is nothing to free and nothing to signal.
    EXPECT_EQ(Calls(), (Lines{L"ZqQueryPGroupList(1)"}));
    EXPECT_TRUE(Records().empty());
}

TEST_F(ClusterControllerTest, MemberLoadFilesMembersInOrderAndSkipsZeroRecords) {
    controller.GroupLoadStatusChanged({0, 1});
    Calls();
    Records();
    controller.GroupLoadStatusChanged({10, 2});
    EXPECT_EQ(Calls(), (Lines{L"ZqQueryPGroupMembers(1, 10)", L"ZqFreePGroupMembers"}));
    EXPECT_EQ(Records(), (Lines{L"C 0 0 -1"}));
    // Online members come first and the role decides within them: 102 is an online owner, 100 an
    // online member, and 101 is an owner but offline.
    EXPECT_EQ(MemberIds(5001), (std::vector<int32_t>{102, 100, 101}));
    EXPECT_EQ(controller.FindCluster(5001)->GetOnlineCount(), 2);
    // The core returned four records; the zero-filled one is not filed, so no contact with id 0
    // exists either.
    EXPECT_EQ(controller.GetContactMap().size(), 3u);
    EXPECT_EQ(controller.FindContact(0), nullptr);

    // Loaded again: members held already are not filed twice.
    controller.GroupLoadStatusChanged({10, 2});
    EXPECT_EQ(MemberIds(5001), (std::vector<int32_t>{102, 100, 101}));
    // A group without a list yet.
    controller.GroupLoadStatusChanged({11, 2});
    // The log was last read before the second load of group 10, so this single line covers both
    // loads, that one and the one of group 11.
    EXPECT_EQ(Records(), (Lines{L"C 0 0 -1"}));
}

TEST_F(ClusterControllerTest, MembersJoinLeaveAndChangeRole) {
    LoadAll();
    std::vector<std::pair<int, std::wstring>> perGroup;
    // Connected after LoadAll, so the load itself is not in perGroup. The subscription is by group
    // number, and the callback gets that number as its key.
    controller.ConnectEvent(5001, [&](int key, CSignalSlot::ContactChanges changes) {
        for (const auto& c : changes) perGroup.emplace_back(key, std::to_wstring(c.kind) + L" " + std::to_wstring(c.id));
    });

    core.pgroupMembers[10].push_back(Member(10, 103, L"赵六", 2, true));
    controller.OnMemberInfoChanged({10, 103, 1});
    EXPECT_EQ(Calls(), (Lines{L"ZqQueryPGroupMemberInfo(1, 103)", L"ZqFreePGroupMemberInfo"}));
    EXPECT_EQ(Records(), (Lines{L"C 0 103 -1"}));
    // 赵六 is an online administrator and lands between the online owner 102 and the online member
    // 100.
    EXPECT_EQ(MemberIds(5001), (std::vector<int32_t>{102, 103, 100, 101}));
    // Reported joining again: re-placed, not filed twice.
    controller.OnMemberInfoChanged({10, 103, 1});
    EXPECT_EQ(Records(), (Lines{L"C 2 103 -1"}));
    EXPECT_EQ(MemberIds(5001), (std::vector<int32_t>{102, 103, 100, 101}));

    controller.OnMemberInfoChanged({10, 103, 2});
    EXPECT_EQ(Records(), (Lines{L"C 1 103 -1"}));
    EXPECT_EQ(MemberIds(5001), (std::vector<int32_t>{102, 100, 101}));
    // Kind 2 takes the member out of the contact map as well as out of the group, and the group's
    // number stays readable as the last removed key.
    EXPECT_EQ(controller.FindContact(103), nullptr);
    EXPECT_EQ(controller.LastRemovedGroupKey(), 5001);
    EXPECT_EQ(controller.FindCluster(5001)->GetOnlineCount(), 2);
    // Unknown members and other kinds change nothing.
    controller.OnMemberInfoChanged({10, 103, 3});
    controller.OnMemberInfoChanged({10, 100, 7});
    // The core has no record of 999, so even the joining kind files nothing.
    controller.OnMemberInfoChanged({10, 999, 1});
    EXPECT_TRUE(Records().empty());

    // 张三 made administrator, the user with it: beta moves into the administrators' rank, before 中文群.
    Calls();
    // The core's records are changed before the event because the controller takes the new roles
    // from there and not from the event.
    core.FindPGroupMember(100)->identity = 2;
    core.FindPGroup(10)->identity = 2;
    const _ZqPGroupMemberChangedItem items[] = {{100, 1}, {999, 1}, {101, 2}};
    controller.OnMemberChanged({items, 3});
    // The item of kind 1 also makes the controller read the group again, while the item of kind 2
    // reads only the member. The query for 999 returns nothing, so no free follows it.
    EXPECT_EQ(Calls(), (Lines{L"ZqQueryPGroupMemberInfo(1, 100)", L"ZqQueryPGroupInfo(1, 10)", L"ZqFreePGroupInfo",
                              L"ZqFreePGroupMemberInfo", L"ZqQueryPGroupMemberInfo(1, 999)",
                              L"ZqQueryPGroupMemberInfo(1, 101)", L"ZqFreePGroupMemberInfo"}));
    // The group's change is signalled before those of the members, and the unknown 999 leaves no
    // line.
    EXPECT_EQ(Records(), (Lines{L"G 2 5001 -1", L"C 2 100 -1", L"C 2 101 -1"}));
    EXPECT_EQ(GroupNames(), (std::vector<std::wstring>{L"Alpha", L"beta", L"中文群"}));
    EXPECT_EQ(MemberIds(5001), (std::vector<int32_t>{102, 100, 101}));
    EXPECT_EQ(controller.FindMember(100)->GetIdentity(), 2);
    EXPECT_EQ(controller.FindCluster(5001)->GetMemberList().size(), 3u);

    // The group's own subscription got the same five member changes as the general signal, in the
    // same order, and not the change of the group itself.
    EXPECT_EQ(perGroup, (std::vector<std::pair<int, std::wstring>>{
                            {5001, L"0 103"}, {5001, L"2 103"}, {5001, L"1 103"}, {5001, L"2 100"}, {5001, L"2 101"}}));
}

TEST_F(ClusterControllerTest, GroupEvents) {
    LoadAll();
    // Applied to (identity 4): filed last, not opened; approved (3): updated and moved among the members' groups.
    core.pgroups->push_back(Group(14, 5005, L"abc", 4));
    // The new record in the core has no effect until an event reports it.
    EXPECT_EQ(controller.GetGroupList().size(), 3u);
    controller.OnGroupModified({14, 1});
    EXPECT_EQ(Calls(), (Lines{L"ZqQueryPGroupInfo(1, 14)", L"ZqFreePGroupInfo"}));
    EXPECT_EQ(Records(), (Lines{L"G 0 5005 -1"}));
    EXPECT_EQ(GroupNames(), (std::vector<std::wstring>{L"Alpha", L"中文群", L"beta", L"abc"}));
    // The pointer is kept to check below that the approval updates this same object, so that
    // holders of it see the new identity.
    const TClusterListPtr delta = controller.FindCluster(5005);
    core.FindPGroup(14)->identity = 3;
    controller.OnGroupModified({14, 1});
    EXPECT_EQ(Records(), (Lines{L"G 2 5005 -1"}));
    EXPECT_EQ(controller.FindCluster(5005), delta);
    EXPECT_EQ(delta->GetIdentity(), 3);
    EXPECT_EQ(GroupNames(), (std::vector<std::wstring>{L"Alpha", L"中文群", L"abc", L"beta"}));
    // The same kind for groups of identity 1 to 3 changes nothing.
    core.FindPGroup(11)->name = L"renamed";
    // The new name stays unread here; it shows up only after OnGroupInfoChanged further down.
    for (int32_t handle : {11, 12, 10, 14}) controller.OnGroupModified({handle, 1});
    EXPECT_TRUE(Records().empty());
    EXPECT_EQ(*controller.FindCluster(5002)->GetName(), L"Alpha");

    // Joined a group not yet known as a member: filed and opened once.
    core.pgroups->push_back(Group(15, 5006, L"epsilon", 3));
    Calls();
    controller.OnGroupModified({15, 1});
    EXPECT_EQ(Calls(), (Lines{L"ZqQueryPGroupInfo(1, 15)", L"ZqOpenPGroup(1, [15])", L"ZqFreePGroupInfo"}));
    EXPECT_EQ(Records(), (Lines{L"G 0 5006 -1"}));

    // Created by the user.
    core.pgroups->push_back(Group(16, 5007, L"aaa", 1));
    controller.OnGroupModified({16, 5});
    EXPECT_EQ(Calls(), (Lines{L"ZqQueryPGroupInfo(1, 16)", L"ZqOpenPGroup(1, [16])", L"ZqFreePGroupInfo"}));
    EXPECT_EQ(Records(), (Lines{L"G 0 5007 -1"}));
    EXPECT_EQ(GroupNames(), (std::vector<std::wstring>{L"Alpha", L"aaa", L"中文群", L"abc", L"beta", L"epsilon"}));
    // Reported again: updated where it is.
    controller.OnGroupModified({16, 5});
    EXPECT_EQ(Records(), (Lines{L"G 2 5007 -1"}));
    EXPECT_EQ(controller.GetGroupList().size(), 6u);
    // Only the groups opened one by one through events are in this list. Those opened with the
    // group list, 10 to 12, are not, nor is 14, which was approved without being opened.
    EXPECT_EQ(controller.OpenedGroups(), (std::vector<int32_t>{15, 16}));

    // Deleted, left, removed; unknown ones and other kinds do nothing.
    controller.OnGroupModified({15, 3});
    controller.OnGroupModified({10, 2});
    controller.OnGroupModified({16, 4});
    controller.OnGroupModified({99, 3});
    controller.OnGroupModified({11, 6});
    controller.OnGroupModified({11, 0});
    // Kinds 2, 3 and 4 all end in a removal. The lines follow the order of the events, and
    // removing 15 and 16 empties the list of opened handles too.
    EXPECT_EQ(Records(), (Lines{L"G 1 5006 -1", L"G 1 5001 -1", L"G 1 5007 -1"}));
    EXPECT_EQ(GroupNames(), (std::vector<std::wstring>{L"Alpha", L"中文群", L"abc"}));
    EXPECT_TRUE(controller.OpenedGroups().empty());
    // A member of a group that is gone stays known but in no group.
    EXPECT_NE(controller.FindContact(100), nullptr);
    EXPECT_TRUE(controller.GetAllMembers(10).empty());

    // Flags 32 for a member's group: opened; an existing group is re-read and re-placed.
    Calls();
    // Group 10 was removed from the controller, but its record is still in the core, so the query
    // succeeds. The group is opened and yet not filed: no signal follows, and beta is missing from
    // the names below.
    core.FindPGroup(10)->identity = 3;
    controller.OnGroupInfoChanged({10, 32});
    EXPECT_EQ(Calls(), (Lines{L"ZqQueryPGroupInfo(1, 10)", L"ZqOpenPGroup(1, [10])", L"ZqFreePGroupInfo"}));
    EXPECT_TRUE(Records().empty());
    controller.OnGroupInfoChanged({11, 8});
    EXPECT_EQ(Records(), (Lines{L"G 2 5002 -1"}));
    // The name changed earlier is read now, and as the user's own group it stays in front,
    // although "renamed" sorts after "abc".
    EXPECT_EQ(GroupNames(), (std::vector<std::wstring>{L"renamed", L"中文群", L"abc"}));
    controller.OnGroupInfoChanged({99, 32});
    EXPECT_TRUE(Records().empty());
}

TEST_F(ClusterControllerTest, Lookups) {
    LoadAll();
    auto ids = [](const std::vector<TClusterInfoPtr>& members) {
        std::vector<int32_t> out;
        for (const auto& m : members) out.push_back(m->GetId());
        return out;
    };
    EXPECT_EQ(ids(controller.GetAllMembers(10)), (std::vector<int32_t>{102, 100, 101}));
    // The second argument filters by identity: 1 gives the two owners, online or not, in the order
    // of the full list.
    EXPECT_EQ(ids(controller.GetMembers(10, 1)), (std::vector<int32_t>{102, 101}));
    EXPECT_EQ(ids(controller.GetMembers(10, 2)), (std::vector<int32_t>{}));
    EXPECT_TRUE(controller.GetAllMembers(99).empty());
    // Handles and numbers are separate keys: FindGroupById takes the handle 12, while FindGroup
    // below takes the number 5001, and GetId of its result is the number as well.
    EXPECT_EQ(controller.FindGroupById(12)->GetGroupNumber(), 5003);
    EXPECT_EQ(controller.FindGroupById(99), nullptr);
    EXPECT_EQ(controller.GetGroupKey(11), 5002);
    // An unknown handle gives 0 here, not the -1 that LastRemovedGroupKey has after Clear.
    EXPECT_EQ(controller.GetGroupKey(99), 0);
    EXPECT_EQ(controller.FindGroup(5001)->GetId(), 5001);
    core.pgroups->push_back(Group(16, 5007, L"第二", 1));
    controller.OnGroupModified({16, 5});
    EXPECT_EQ(controller.CountOwnedGroups(), 2);
    // A title is the name and the number joined by a slash, in list order, for groups of identity
    // 1 only.
    EXPECT_EQ(controller.GetOwnedGroupTitles(), (std::vector<std::wstring>{L"Alpha/5002", L"第二/5007"}));
}

// Groups of rank 3 by name, and by number for equal names.
TEST_F(ClusterControllerTest, GroupOrder) {
    struct Case {
        const wchar_t* a;
        uint8_t ia;
        const wchar_t* b;
        uint8_t ib;
        bool before;
    } cases[] = {
        {L"z", 1, L"a", 2, true},        // ranks first
        {L"a", 5, L"a", 0, true},        // identities outside 1 to 5 last
        {L"1", 3, L"a", 3, true},        // digits before letters
        {L"_", 3, L"1", 3, true},        // other ASCII before digits
        {L"z", 3, L"中", 3, true},       // letters before other characters
        {L"中a", 3, L"钟b", 3, true},    // same reading: the letters decide
        {L"中b", 3, L"钟a", 3, false},
        {L"安", 3, L"中", 3, true},      // an1 before zhong1
        {L"aB", 3, L"ac", 3, true},      // letters ignore case first
        {L"B", 3, L"b", 3, true},        // then the code unit
        {L"ab", 3, L"abc", 3, true},     // the shorter first
        {L"abc", 3, L"ab", 3, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        auto a = std::make_shared<TClusterList>();
        auto b = std::make_shared<TClusterList>();
        // The first group has the lower number in each case, so the false rows cannot come from
        // the tie rule, which would favour it; the names must decide.
        _ZqPGroupDetail ra{};
        ra.number = 1;
        ra.name = c.a;
        ra.identity = c.ia;
        _ZqPGroupDetail rb{};
        rb.number = 2;
        rb.name = c.b;
        rb.identity = c.ib;
        a->Update(ra);
        b->Update(rb);
        EXPECT_EQ(CClusterController::CompareGroups(a, b), c.before) << "case " << i;
        // A comparison that is true both ways would make sorting undefined, so each true row is
        // also checked in reverse.
        if (c.before) {
            EXPECT_FALSE(CClusterController::CompareGroups(b, a)) << "case " << i;
        }
    }
    // Equal names: the lower number first; missing items compare false.
    _ZqPGroupDetail r{};
    r.name = L"同名";
    r.identity = 3;
    r.number = 7;
    auto low = std::make_shared<TClusterList>();
    low->Update(r);
    // The record is reused with only the number changed, so the two groups differ in nothing else.
    r.number = 8;
    auto high = std::make_shared<TClusterList>();
    high->Update(r);
    EXPECT_TRUE(CClusterController::CompareGroups(low, high));
    EXPECT_FALSE(CClusterController::CompareGroups(high, low));
    EXPECT_FALSE(CClusterController::CompareGroups(low, nullptr));
}

// The table is written in the expected order: online members first, then the roles 1, 2 and 3,
// then any other identity. The fourth row has no nickname and is placed by its contact name, "c"
// after "b".
TEST_F(ClusterControllerTest, MemberOrder) {
    struct Case {
        const wchar_t* nickname;
        const wchar_t* contactName;
        uint8_t identity;
        bool online;
    } order[] = {
        {L"z", L"", 1, true},   {L"a", L"", 2, true}, {L"b", L"", 2, true}, {L"", L"c", 2, true},
        {L"a", L"", 3, true},   {L"a", L"", 0, true}, {L"a", L"", 1, false}, {L"a", L"", 3, false},
        {L"a", L"", 9, false},
    };
    std::vector<TBaseContactDataPtr> members;
    for (const Case& c : order) {
        _ZqPGroupMember r{};
        r.memberHandle = static_cast<int32_t>(members.size() + 1);
        r.nickname = c.nickname;
        r.displayName = c.contactName;
        r.identity = c.identity;
        r.stateFlag = c.online ? 1 : 0;
        auto member = std::make_shared<TClusterInfo>();
        member->Update(r);
        members.push_back(member);
    }
    // Compares each of the nine members with all nine, 81 pairs. The result must be true exactly
    // when the first one stands earlier, which also requires false for a member against itself.
    for (size_t i = 0; i < members.size(); ++i)
        for (size_t j = 0; j < members.size(); ++j)
            EXPECT_EQ(CClusterController::CompareMembers(members[i], members[j]), i < j) << i << " " << j;
    EXPECT_FALSE(CClusterController::CompareMembers(members[0], nullptr));
}

// Both orders are strict weak orders over random names from an alphabet full of ties.
TEST_F(ClusterControllerTest, OrdersAreStrictWeakOrders) {
    // Made for near ties: letters in both cases, and 中, 钟 and 忠, which share one reading. Names
    // have 0 to 3 characters, so equal and empty ones come up often.
    const std::wstring alphabet = L"aAbB1 9_中钟忠安";
    // The fixed seed gives the same sequence in each run, so a failure can be repeated.
    std::mt19937 random(7);
    auto name = [&] {
        std::wstring text(random() % 4, L' ');
        for (auto& c : text) c = alphabet[random() % alphabet.size()];
        return text;
    };
    std::vector<TBaseGroupDataPtr> groups;
    std::vector<TBaseContactDataPtr> members;
    for (int i = 0; i < 10000; ++i) {
        const std::wstring text = name();
        _ZqPGroupDetail g{};
        // Just three numbers, 0 to 2, let whole groups tie, and the identities 0 to 6 reach past
        // both ends of the known range.
        g.number = random() % 3;
        g.name = text.c_str();
        g.identity = static_cast<uint8_t>(random() % 7);
        auto group = std::make_shared<TClusterList>();
        group->Update(g);
        groups.push_back(group);
        _ZqPGroupMember m{};
        m.memberHandle = i + 1;
        // Kept in a variable because the record holds only a pointer to the text, which has to
        // stay valid until Update has run.
        const std::wstring other = name();
        // About half the members get no nickname, so both sources of the name are mixed in one
        // list.
        m.nickname = random() % 2 ? text.c_str() : L"";
        m.displayName = other.c_str();
        m.identity = static_cast<uint8_t>(random() % 5);
        m.stateFlag = static_cast<uint8_t>(random() % 2);
        auto member = std::make_shared<TClusterInfo>();
        member->Update(m);
        members.push_back(member);
    }
    auto check = [&](const auto& items, auto less) {
        // Two items are equivalent when neither sorts before the other.
        auto equiv = [&](const auto& x, const auto& y) { return !less(x, y) && !less(y, x); };
        for (int n = 0; n < 30000; ++n) {
            // The three picks may be the same item, which the rules below allow for. A failed
            // ASSERT leaves only this lambda, so the members are still checked after a failure in
            // the groups.
            const auto& a = items[random() % items.size()];
            const auto& b = items[random() % items.size()];
            const auto& c = items[random() % items.size()];
            ASSERT_FALSE(less(a, a));
            if (less(a, b)) {
                ASSERT_FALSE(less(b, a));
            }
            if (less(a, b) && less(b, c)) {
                ASSERT_TRUE(less(a, c));
            }
            // Equivalence has to carry over as well. An order that is merely transitive can break
            // this, and the standard sorting functions rely on it.
            if (equiv(a, b) && equiv(b, c)) {
                ASSERT_TRUE(equiv(a, c));
            }
        }
        // Sorted, no later item sorts before an earlier one next to it.
        auto sorted = items;
        std::stable_sort(sorted.begin(), sorted.end(), less);
        for (size_t i = 1; i < sorted.size(); ++i) ASSERT_FALSE(less(sorted[i], sorted[i - 1]));
    };
    check(groups, &CClusterController::CompareGroups);
    check(members, &CClusterController::CompareMembers);
}

}  // namespace

namespace {

// The shell's groups module hands the core's group events to the process's controller, clears it at logout and
// gives the contacts UI the titles of the groups the user owns.
TEST(ClustersModuleTest, EventsReachTheControllerAndTitlesTheContactsUi) {
    PinyinTable::Init();
    FakeZqCore core;
    quillo::test::FakeCoreLink link;
    core.agents.insert(1);
    link.agent = 1;
    core.pgroups = std::vector<FakeZqCore::PGroupRecord>{Group(10, 5001, L"beta", 3), Group(11, 5002, L"Alpha", 1)};
    UiModules::IGroupsModule& module = ClustersModule();
    // This test has no fixture to raise the flag, and an earlier list load may have left it false.
    ContactHost::GroupsReloadFlag() = true;
    const _ZqPGroupLoadStatusArgs load{0, 1};
    module.DataLoadStatusChanged(&load);
    // A null argument is ignored: the two groups of the first call are still there afterwards.
    module.DataLoadStatusChanged(nullptr);
    EXPECT_EQ(CClusterController::Instance()->GetGroupList().size(), 2u);
    EXPECT_EQ(ContactHost::OwnedGroupTitles(), (std::vector<std::wstring>{L"Alpha/5002"}));
    // The controller behind the module belongs to the process and outlives the fake core of this
    // test, so clearing it also keeps these groups out of whatever runs next.
    module.Clear();
    EXPECT_TRUE(CClusterController::Instance()->GetGroupList().empty());
    EXPECT_TRUE(ContactHost::GroupsReloadFlag());
    // Stands in for the fixture's check that what was queried has been freed.
    EXPECT_EQ(core.liveRecords, 0);
}

}  // namespace

// Personal-group exports on a signed-in harness agent and the scripted QLP peer: handles from 1, records that own
// copies, every free with null, twice and foreign, the codes of arguments, handles naming nothing (nothing sent)
// and unknown agents, completions exactly once and none after the agent's deletion, searches, the web site
// address, group messages that were not sent, and every personal-group slot from its manager record.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/zqlib/api/PGroupExportsAgent.h"

namespace {

using quillo::test::AgentHarness;
using quillo::test::kG;
using quillo::test::kM1;
using quillo::test::kM2;
using quillo::test::SmsPeer;

// Checks the personal-group exports from the host's side: what queries copy out, which codes
// refused calls give, and when completions and search results arrive. Each test starts from the
// fixture's group and members, changes the model directly where it needs more, then compares
// records, return codes or the requests the peer saw. Completions go through Record or the two
// search recorders into the fixture's vector, for which g_done is another name; a test that waits
// twice has to clear it in between. Records from queries go back to the free of their own kind.
std::vector<_ZqAsyncArgs>& g_done = quillo::test::PGroupExportsAgent::done;
void Record(_ZqAsyncArgs args) { g_done.push_back(args); }

class ZqPGroupExports : public quillo::test::PGroupExportsAgent {};

TEST_F(ZqPGroupExports, RecordsOwnCopiesUnderHandlesFromOne) {
    // The agent's first group takes handle 1; its members continue the same counter.
    EXPECT_EQ(group->localId, 1);
    // Because groups and members share one counter, M(0) can serve in later tests as a live handle
    // of the wrong kind.
    EXPECT_EQ(M(0), 2);
    group->currentMemberCount = 3;
    group->onlineMemberCount = 1;
    _ZqPGroupList* list = ZqQueryPGroupList(agent->id);
    _ZqPGroupDetail* info = ZqQueryPGroupInfo(agent->id, 1);
    _ZqPGroupMemberList* members = ZqQueryPGroupMembers(agent->id, 1);
    _ZqPGroupMember* member = ZqQueryPGroupMemberInfo(agent->id, M(0));
    _ZqPGroupPersonalInfo* personal = ZqQueryPGroupPersonalInfo(agent->id, 1);
    ASSERT_TRUE(list && info && members && member && personal);
    // Later changes to the model do not reach handed-out records.
    group->SetName(L"changed");
    group->members[0]->nickname = L"changed";
    ASSERT_EQ(list->count, 1);
    // The list entry and the single record describe the same group and must agree field by field;
    // the casts give both pointers the one type the braced list needs.
    for (const _ZqPGroupDetail* d : {static_cast<const _ZqPGroupDetail*>(&list->items[0]), static_cast<const _ZqPGroupDetail*>(info)}) {
        EXPECT_EQ(d->groupHandle, 1);
        EXPECT_EQ(d->number, 5005u);
        EXPECT_EQ(std::wstring(d->name), L"群");
        EXPECT_EQ(std::wstring(d->uri), zqsys::Utf8ToWide(kG));
        EXPECT_EQ(std::wstring(d->category), L"12");
        EXPECT_EQ(d->activity, 77u);
        EXPECT_EQ(d->rank, 0u);  // not a number
        EXPECT_EQ(d->identity, 1);
        EXPECT_EQ(d->searchable, 1);
        // The group's members and those of them online, as its chat's caption counts them.
        EXPECT_EQ(d->currentMemberCount, 3);
        // This field carries onlineMemberCount, set to 1 above, and not the three members held in
        // the list.
        EXPECT_EQ(d->knownMemberCount, 1);
    }
    ASSERT_EQ(members->count, 3);
    const _ZqPGroupMember& first = members->items[0];
    EXPECT_EQ(first.groupHandle, 1);
    EXPECT_EQ(first.memberHandle, M(0));
    EXPECT_EQ(first.contactId, bob->m_contactId);
    // The contact is found by the address it shares with the member, and its local name wins over
    // the member's stored display name; the second member has no contact and shows the stored
    // name.
    EXPECT_EQ(std::wstring(first.displayName), L"Bob");
    EXPECT_EQ(std::wstring(first.nickname), L"一");
    EXPECT_EQ(std::wstring(first.sid), L"1001");
    // The fixture gave this member t6svcid 3 and the others -1, which the records turn into 1 and
    // 0.
    EXPECT_EQ(first.hasServiceId, 1);
    EXPECT_EQ(first.stateFlag, 1);
    const _ZqPGroupMember& second = members->items[1];
    EXPECT_EQ(second.contactId, 0);
    EXPECT_EQ(std::wstring(second.displayName), L"stored");
    EXPECT_EQ(second.hasServiceId, 0);
    EXPECT_EQ(std::wstring(member->nickname), L"一");
    EXPECT_EQ(personal->groupHandle, 1);
    EXPECT_EQ(personal->myMemberHandle, M(2));
    EXPECT_EQ(personal->smsPolicy, 1);

    // A member without a contact gets a new stranger, which the member records then report.
    const int32_t stranger = ZqFindOrCreateContactByPGMember(agent->id, M(1));
    EXPECT_NE(stranger, 0);
    // A repeated call must give the same contact, not a second stranger for the same member.
    EXPECT_EQ(ZqFindOrCreateContactByPGMember(agent->id, M(1)), stranger);
    // The members list was copied before the stranger existed, so a fresh query is needed to see
    // the new contact id.
    _ZqPGroupMember* again = ZqQueryPGroupMemberInfo(agent->id, M(1));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->contactId, stranger);
    ZqFreePGroupMemberInfo(again);

    const size_t live = zqheap::LiveRecordCount();
    ZqFreePGroupList(list);
    ZqFreePGroupInfo(info);
    ZqFreePGroupMembers(members);
    ZqFreePGroupMemberInfo(member);
    ZqFreePGroupPersonalInfo(personal);
    EXPECT_EQ(zqheap::LiveRecordCount(), live - 5);
}

TEST_F(ZqPGroupExports, EveryFreeIgnoresNullTwiceAndForeign) {
    // The model additions come first because a query with nothing to report returns null, which
    // would end the test at the not-null check in the loop. The same topic goes into the group and
    // into the manager, as the topic queries read different places.
    group->recommendedTopics[L"t1"] = std::make_shared<zqbiz::CPGroupTopic>();
    group->recommendedTopics[L"t1"]->id = L"t1";
    Impl().topics.push_back(group->recommendedTopics[L"t1"]);
    Impl().recommendedGroups.push_back(group);
    Impl().categories.push_back(std::make_shared<zqbiz::CPGroupCategory>(L"1", L"体育", nullptr));
    int foreign = 0;
    const struct {
        const char* name;
        std::function<void*()> make;
        std::function<void(void*)> free;
    } rows[] = {
        {"list", [&] { return (void*)ZqQueryPGroupList(agent->id); }, [](void* p) { ZqFreePGroupList((_ZqPGroupList*)p); }},
        {"info", [&] { return (void*)ZqQueryPGroupInfo(agent->id, 1); }, [](void* p) { ZqFreePGroupInfo((_ZqPGroupDetail*)p); }},
        {"recommended", [&] { return (void*)ZqQueryRecommendPGroup(agent->id); },
         [](void* p) { ZqFreeRecommendPGroup((_ZqPGroupList*)p); }},
        {"topics", [&] { return (void*)ZqQueryTopics(agent->id); }, [](void* p) { ZqFreeTopics((_ZqPGroupTopicList*)p); }},
        {"group topics", [&] { return (void*)ZqQueryPGroupTopics(agent->id, 1); },
         [](void* p) { ZqFreePGroupTopics((_ZqPGroupTopicList*)p); }},
        {"topic", [&] { return (void*)ZqQueryPGroupTopic(agent->id, 1, L"t1"); },
         [](void* p) { ZqFreePGroupTopic((_ZqPGroupTopic*)p); }},
        {"categories", [&] { return (void*)ZqQueryPGroupCategories(agent->id); },
         [](void* p) { ZqFreePGroupCategories((_ZqPGroupCategoryList*)p); }},
        {"personal", [&] { return (void*)ZqQueryPGroupPersonalInfo(agent->id, 1); },
         [](void* p) { ZqFreePGroupPersonalInfo((_ZqPGroupPersonalInfo*)p); }},
        {"members", [&] { return (void*)ZqQueryPGroupMembers(agent->id, 1); },
         [](void* p) { ZqFreePGroupMembers((_ZqPGroupMemberList*)p); }},
        {"member", [&] { return (void*)ZqQueryPGroupMemberInfo(agent->id, M(0)); },
         [](void* p) { ZqFreePGroupMemberInfo((_ZqPGroupMember*)p); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        void* record = row.make();
        ASSERT_NE(record, nullptr);
        // Taken while the new record is alive. With live at n, null and foreign leave n, the first
        // free gives n - 1, and the repeated free must stay at n - 1.
        const size_t live = zqheap::LiveRecordCount();
        row.free(nullptr);
        row.free(&foreign);
        EXPECT_EQ(zqheap::LiveRecordCount(), live);
        row.free(record);
        EXPECT_EQ(zqheap::LiveRecordCount(), live - 1);
        // The pointer is stale now, so the free has to recognise that without reading the record.
        row.free(record);
        EXPECT_EQ(zqheap::LiveRecordCount(), live - 1);
    }
    // A record of another kind is foreign to a free.
    _ZqPGroupDetail* info = ZqQueryPGroupInfo(agent->id, 1);
    // The mismatched free must leave the record alive: IsLiveRecord asks for the detail kind, and
    // the proper free follows so that the record does not leak.
    ZqFreePGroupList(reinterpret_cast<_ZqPGroupList*>(info));
    EXPECT_TRUE(zqheap::IsLiveRecord(reinterpret_cast<uintptr_t>(info), {zqheap::RecordPGroupDetail}));
    ZqFreePGroupInfo(info);
    for (auto free : {ZqFreePGPortrait, ZqFreeGetSeachPGPortrait}) {
        free(nullptr);
        free(reinterpret_cast<_ZqContactPortrait*>(&foreign));
    }
    ZqFreeGroupWebsiteUrl(nullptr);
    ZqFreeGroupWebsiteUrl(reinterpret_cast<_ZqSingleText*>(&foreign));
}

TEST_F(ZqPGroupExports, TopicsCategoriesAndQueriesThatFindNothing) {
    // Builds a topic whose parts can be told apart in a record: title and url derive from id, the
    // member's address differs from the url, and recommend is stored in value2.
    auto topic = [](const wchar_t* id, const wchar_t* member, int32_t recommend) {
        auto t = std::make_shared<zqbiz::CPGroupTopic>();
        t->id = id;
        t->title = std::wstring(L"title ") + id;
        t->url = L"https://topics.example.cn/" + std::wstring(id);
        t->memberUri.Assign(member);
        t->value2 = recommend;
        return t;
    };
    group->otherTopics[L"b"] = topic(L"b", kM2.c_str(), 0);
    group->otherTopics[L"a"] = topic(L"a", kM2.c_str(), 2);
    group->recommendedTopics[L"z"] = topic(L"z", kM1.c_str(), 1);
    _ZqPGroupTopicList* list = ZqQueryPGroupTopics(agent->id, 1);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 3);
    std::vector<std::wstring> ids;
    for (int i = 0; i < list->count; ++i) ids.push_back(list->items[i].id);
    // Recommended topics come before the others, so z leads although it sorts last; the others
    // follow by id, a before b, although b was inserted first.
    EXPECT_EQ(ids, (std::vector<std::wstring>{L"z", L"a", L"b"}));
    // In the list, flag says which map a topic came from (1 for recommended, 0 for other) and url
    // carries the member's address. Topic a has value2 2 and still shows 0 here.
    EXPECT_EQ(list->items[0].flag, 1);
    EXPECT_EQ(list->items[1].flag, 0);
    EXPECT_EQ(std::wstring(list->items[0].url), kM1);
    ZqFreePGroupTopics(list);
    _ZqPGroupTopic* one = ZqQueryPGroupTopic(agent->id, 1, L"a");
    ASSERT_NE(one, nullptr);
    // The record of a single topic fills the same fields differently: flag is value2, here 2, and
    // url is the topic's own web address. A caller cannot swap the two sources.
    EXPECT_EQ(one->flag, 2);
    EXPECT_EQ(std::wstring(one->url), L"https://topics.example.cn/a");
    ZqFreePGroupTopic(one);

    auto sports = std::make_shared<zqbiz::CPGroupCategory>(L"1", L"体育", nullptr);
    sports->children.push_back(std::make_shared<zqbiz::CPGroupCategory>(L"11", L"足球", sports));
    sports->children.push_back(std::make_shared<zqbiz::CPGroupCategory>(L"12", L"篮球", sports));
    Impl().categories = {sports, std::make_shared<zqbiz::CPGroupCategory>(L"2", L"音乐", nullptr)};
    _ZqPGroupCategoryList* tree = ZqQueryPGroupCategories(agent->id);
    ASSERT_NE(tree, nullptr);
    // Two roots, not four categories: children are counted in the childCount of their parent.
    ASSERT_EQ(tree->count, 2);
    ASSERT_EQ(tree->items[0].childCount, 2);
    EXPECT_EQ(std::wstring(tree->items[0].children[1].value), L"篮球");
    EXPECT_EQ(tree->items[1].childCount, 0);
    ZqFreePGroupCategories(tree);

    const int32_t u = agent->id + 1000;
    // Each row has one reason for finding nothing. 77 was given to nothing, while M(0) and 1 are
    // live handles of the wrong kind, which shows that a query checks the kind and not just the
    // number. The two rows without data rely on the manager's topics and recommendedGroups being
    // empty here; topic z was put only into the group's own map.
    const struct {
        const char* name;
        std::function<const void*()> query;
    } nulls[] = {
        {"list, unknown agent", [&] { return (const void*)ZqQueryPGroupList(u); }},
        {"info, handle 0", [&] { return (const void*)ZqQueryPGroupInfo(agent->id, 0); }},
        {"info, a member's handle", [&] { return (const void*)ZqQueryPGroupInfo(agent->id, M(0)); }},
        {"info, unknown agent", [&] { return (const void*)ZqQueryPGroupInfo(u, 1); }},
        {"recommended, none", [&] { return (const void*)ZqQueryRecommendPGroup(agent->id); }},
        {"topics, none", [&] { return (const void*)ZqQueryTopics(agent->id); }},
        {"group topics, no group", [&] { return (const void*)ZqQueryPGroupTopics(agent->id, 77); }},
        {"topic, empty id", [&] { return (const void*)ZqQueryPGroupTopic(agent->id, 1, L""); }},
        {"topic, null id", [&] { return (const void*)ZqQueryPGroupTopic(agent->id, 1, nullptr); }},
        {"topic, no match", [&] { return (const void*)ZqQueryPGroupTopic(agent->id, 1, L"q"); }},
        {"personal, no group", [&] { return (const void*)ZqQueryPGroupPersonalInfo(agent->id, 77); }},
        {"members, group handle 0", [&] { return (const void*)ZqQueryPGroupMembers(agent->id, 0); }},
        {"member, a group's handle", [&] { return (const void*)ZqQueryPGroupMemberInfo(agent->id, 1); }},
        {"member, unknown agent", [&] { return (const void*)ZqQueryPGroupMemberInfo(u, M(0)); }},
        {"portrait, no group", [&] { return (const void*)ZqGetPGPortrait(agent->id, 77); }},
        {"search portrait, no address", [&] { return (const void*)ZqGetSeachPGPortrait(agent->id, nullptr, L"x"); }},
        {"web site, no group", [&] { return (const void*)GetGroupWebsiteUrl(agent->id, 77); }},
    };
    for (const auto& row : nulls) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.query(), nullptr);
    }
    EXPECT_EQ(ZqFindOrCreateContactByPGMember(agent->id, 1), 0);
    EXPECT_EQ(ZqFindOrCreateContactByPGMember(u, M(0)), 0);

    // A group whose member list is not loaded yet has no member records.
    group->members.clear();
    // Kept at the end because M(0) in the checks above needs the members. An empty vector gives
    // null instead of a record with count 0.
    EXPECT_EQ(ZqQueryPGroupMembers(agent->id, 1), nullptr);
}

TEST_F(ZqPGroupExports, WebsiteAddressFollowsTheHttpsRedirectRule) {
    zqbiz::CConfigurationSet& set = agent->Manager().GetConfigurationManager().GetSet();
    agent->Manager().GetLoginManager().SetSessionCredential(L"c1");
    set.clientConfig.SetByKey(L"info-redirect-url", L"https://www.example.com/r.aspx?id=");
    _ZqSingleText* url = GetGroupWebsiteUrl(agent->id, 1);
    ASSERT_NE(url, nullptr);
    // Built as the configured address, then 1009, the session credential c1 as c, and 5005 from
    // the group's address as GroupID.
    EXPECT_EQ(std::wstring(url->text), L"https://www.example.com/r.aspx?id=1009&c=c1&GroupID=5005");
    const size_t live = zqheap::LiveRecordCount();
    ZqFreeGroupWebsiteUrl(url);
    EXPECT_EQ(zqheap::LiveRecordCount(), live - 1);
    // The credential never goes to a plain http address.
    set.clientConfig.SetByKey(L"info-redirect-url", L"http://www.example.com/r.aspx?id=");
    // The result is null, not an address with the credential left out; only the scheme of the
    // configured value differs from the call that worked.
    EXPECT_EQ(GetGroupWebsiteUrl(agent->id, 1), nullptr);
    EXPECT_EQ(GetGroupWebsiteUrl(agent->id, 0), nullptr);
}

TEST_F(ZqPGroupExports, RefusalsGiveTheirCodesAndSendNothing) {
    const int32_t u = agent->id + 1000;
    const int32_t ids[] = {bob->m_contactId};
    const int32_t nobody[] = {9999};
    const int32_t handles[] = {1};
    // A request in which group, inviter, ids and count are valid; approveWith copies it and breaks
    // one field per row, so the code comes from that field.
    const _ZqApproveInviteJoinInput approve{1, M(0), ids, 1, 1, L""};
    auto approveWith = [&](auto change) {
        _ZqApproveInviteJoinInput input = approve;
        change(input);
        return ZqApproveInviteJoin(Args(1), input, Record);
    };
    _ZqCreatePGroupInput create{};
    create.name = L"新群";
    create.tags = L"t";
    _ZqCreatePGroupInput noName = create;
    noName.name = L"";
    _ZqCreatePGroupInput noCategoryOrTags = create;
    // Null tags and an empty category both count as missing. The create input, which has only
    // tags, gets past this check and fails on the unknown agent with -2.
    noCategoryOrTags.tags = nullptr;
    noCategoryOrTags.category = L"";
    // The codes depend on which check an export makes first. -2 is an unknown agent, but quit,
    // settings, block, message and remove answer it with -5, and opening a group gives 0. Rows
    // with both a bad argument and an unknown agent, such as creating without category and tags,
    // fix the order: -5 means that the argument was checked first. -1 appears for a portrait
    // without an upload address and -15 for an applicant that does not exist.
    const struct {
        const char* name;
        std::function<int32_t()> call;
        int32_t code;
    } cases[] = {
        {"search by id, number 0", [&] { return ZqSearchPGroupById(Args(1), 0, nullptr); }, -5},
        {"search by id, unknown agent", [&] { return ZqSearchPGroupById(_ZqAsyncArgs{u, 1, 0}, 5, nullptr); }, -2},
        {"search, unknown agent", [&] { return ZqSearchPGroup(_ZqAsyncArgs{u, 1, 0}, nullptr, 0, nullptr, 0, nullptr); }, -2},
        {"create, no name", [&] { return ZqCreatePGroup(Args(1), noName, Record); }, -5},
        {"create, neither category nor tags, before the agent",
         [&] { return ZqCreatePGroup(_ZqAsyncArgs{u, 1, 0}, noCategoryOrTags, Record); }, -5},
        {"create, unknown agent", [&] { return ZqCreatePGroup(_ZqAsyncArgs{u, 1, 0}, create, Record); }, -2},
        {"apply, unknown agent", [&] { return ZqApplyJoinPGroup(_ZqAsyncArgs{u, 1, 0}, L"sip:PG1@x", L"n", L"d", Record); }, -2},
        {"apply, no address", [&] { return ZqApplyJoinPGroup(Args(1), L"", L"n", L"d", Record); }, -5},
        {"withdraw, no address", [&] { return ZqCancleApplyJoinPGroup(Args(1), nullptr, Record); }, -5},
        {"withdraw, unknown agent", [&] { return ZqCancleApplyJoinPGroup(_ZqAsyncArgs{u, 1, 0}, L"sip:PG1@x", Record); }, -2},
        {"quit, unknown agent", [&] { return ZqQuitPGroup(_ZqAsyncArgs{u, 1, 0}, 1, Record); }, -5},
        {"quit, handle 0", [&] { return ZqQuitPGroup(Args(1), 0, Record); }, -5},
        {"delete, a member's handle", [&] { return ZqDeletePGroup(Args(1), M(0), Record); }, -5},
        {"upgrade, no group", [&] { return ZqUpgradePGroup(Args(1), 77, Record); }, -5},
        {"invite answer, inviter 0 before the agent", [&] { return ZqHandlePGroupInvite(_ZqAsyncArgs{u, 1, 0}, 1, 0, Record); }, -5},
        {"invite answer, unknown agent", [&] { return ZqHandlePGroupInvite(_ZqAsyncArgs{u, 1, 0}, 1, 4, Record); }, -2},
        {"invite answer, no group", [&] { return ZqHandlePGroupInvite(Args(1), 77, 4, Record); }, -5},
        {"settings, unknown agent", [&] { return ZqUpdatePGroupInfo(_ZqAsyncArgs{u, 1, 0}, 1, L"n", 0, 0, 0, 0, 0, Record); }, -5},
        {"own settings, no group", [&] { return ZqUpdatePGroupPersonalInfo(Args(1), 77, 0, L"n", 1, 1, Record); }, -5},
        {"portrait, unknown agent", [&] { return ZqUpdatePGPortrait(_ZqAsyncArgs{u, 1, 0}, 1, 1, (const uint8_t*)"x", Record); }, -2},
        {"portrait, no group", [&] { return ZqUpdatePGPortrait(Args(1), 77, 1, (const uint8_t*)"x", Record); }, -5},
        {"portrait, no image", [&] { return ZqUpdatePGPortrait(Args(1), 1, 0, nullptr, Record); }, -5},
        {"portrait, no upload address", [&] { return ZqUpdatePGPortrait(Args(1), 1, 1, (const uint8_t*)"x", Record); }, -1},
        {"open, count 0", [&] { return ZqOpenPGroup(agent->id, handles, 0); }, -5},
        {"open, null array", [&] { return ZqOpenPGroup(agent->id, nullptr, 1); }, -5},
        {"open, unknown agent", [&] { return ZqOpenPGroup(u, handles, 1); }, 0},
        {"block, unknown agent", [&] { return ZqSetPGMemberBlock(u, M(0)); }, -5},
        {"block, a group's handle", [&] { return ZqSetPGMemberBlock(agent->id, 1); }, -5},
        {"message, empty text", [&] { return ZqSendPGroupImMessage(agent->id, 1, L"", 0); }, -5},
        {"message, no group", [&] { return ZqSendPGroupImMessage(agent->id, 77, L"hi", 0); }, -5},
        {"message, unknown agent", [&] { return ZqSendPGroupImMessage(u, 1, L"hi", 0); }, -5},
        {"role, handle 0", [&] { return ZqSetMemberPermission(Args(1), 0, 2, Record); }, -5},
        {"role, a group's handle", [&] { return ZqSetMemberPermission(Args(1), 1, 2, Record); }, -5},
        {"remove, unknown agent", [&] { return ZqDeletePGroupMember(_ZqAsyncArgs{u, 1, 0}, M(0), Record); }, -5},
        {"remove, no member", [&] { return ZqDeletePGroupMember(Args(1), 999, Record); }, -5},
        {"invite, count 0", [&] { return ZqInviteFriends(Args(1), ids, 0, 1, L"", Record); }, -5},
        {"invite, null array", [&] { return ZqInviteFriends(Args(1), nullptr, 1, 1, L"", Record); }, -5},
        {"invite, no group", [&] { return ZqInviteFriends(Args(1), ids, 1, 77, L"", Record); }, -5},
        {"invite, no contact among the ids", [&] { return ZqInviteFriends(Args(1), nobody, 1, 1, L"", Record); }, -5},
        {"application answer, member 0", [&] { return ZqHandlePGroupJoin(Args(1), 1, 0, 1, 0, Record); }, -5},
        {"application answer, no group", [&] { return ZqHandlePGroupJoin(Args(1), 77, M(0), 1, 0, Record); }, -5},
        {"application answer, no such applicant", [&] { return ZqHandlePGroupJoin(Args(1), 1, 999, 1, 0, Record); }, -15},
        {"approval, group 0", [&] { return approveWith([](auto& i) { i.group = 0; }); }, -5},
        {"approval, no group", [&] { return approveWith([](auto& i) { i.group = 77; }); }, -5},
        {"approval, inviter naming nobody", [&] { return approveWith([](auto& i) { i.inviter = 999; }); }, -5},
        {"approval, count 0", [&] { return approveWith([](auto& i) { i.count = 0; }); }, -5},
        {"approval, null ids", [&] { return approveWith([](auto& i) { i.contactIds = nullptr; }); }, -5},
        {"group SMS, unknown agent", [&] { return ZqSendPGroupSMS(_ZqAsyncArgs{u, 1, 0}, 1, L"hi", Record); }, -2},
        {"group SMS, no group", [&] { return ZqSendPGroupSMS(Args(1), 77, L"hi", Record); }, -5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), c.code);
    }
    // A request or completion queued by a refused call would surface during this round trip, so
    // the two checks come after it.
    Settle();
    EXPECT_EQ(GroupRequests(), 0u);
    EXPECT_TRUE(g_done.empty());
}

TEST_F(ZqPGroupExports, CompletionsComeOnceAfterTheReturnAndNeverAfterDeletion) {
    // The upgrade the service does not offer completes once with -1, after the export has returned.
    ASSERT_EQ(ZqUpgradePGroup(Args(7), 1, Record), 0);
    // Checked before any pumping: the completion is queued, not called from inside the export.
    EXPECT_TRUE(g_done.empty());
    WaitFor(1);
    EXPECT_EQ(g_done[0].result, -1);
    EXPECT_EQ(g_done[0].context, 7);

    // WaitFor compares the total size of g_done, so the first completion must be removed or the
    // next wait would find three.
    g_done.clear();
    peer.Answer("PGSetMemberPermission", 200, "<results/>");
    peer.Answer("PGUpdatePersonalInfo", 200, "<results/>");
    // 0x102 has the low byte 0x02, so the request has to carry permission 2.
    ASSERT_EQ(ZqSetMemberPermission(Args(1), M(0), 0x102, Record), 0);
    // The two policies are passed as 2 and 3 but written in the other order: 2 becomes
    // sms-recv-policy and 3 msg-recv-policy. The null nickname is sent as an empty one.
    ASSERT_EQ(ZqUpdatePGroupPersonalInfo(Args(2), 1, 0, nullptr, 2, 3, Record), 0);
    WaitFor(2);
    std::vector<std::string> bodies;
    for (const auto& r : peer.Requests("PGSetMemberPermission")) bodies.push_back(r.body);
    ASSERT_EQ(bodies.size(), 1u);
    // Only the permission's low byte counts.
    EXPECT_NE(bodies[0].find("permission=\"2\""), std::string::npos);
    bodies.clear();
    for (const auto& r : peer.Requests("PGUpdatePersonalInfo")) bodies.push_back(r.body);
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_NE(bodies[0].find("group-nickname=\"\" msg-recv-policy=\"3\" sms-recv-policy=\"2\""), std::string::npos);

    // An answer that arrives after the agent's deletion reaches no host function.
    g_done.clear();
    // Without an answer the quit is still pending when the agent goes. The SMS and the upgrade,
    // also accepted with 0, add two more completions that may be outstanding.
    peer.Silence("PGQuitGroup");
    ASSERT_EQ(ZqQuitPGroup(Args(3), 1, Record), 0);
    ASSERT_EQ(ZqSendPGroupSMS(Args(4), 1, L"hi", Record), 0);
    ASSERT_EQ(ZqUpgradePGroup(Args(5), 1, Record), 0);
    agent.reset();
    // The agent is gone, so Pump is called on the class. Its condition never holds, which makes it
    // run for the whole limit and gives late completions time to appear.
    AgentHarness::Pump([] { return false; }, 100);
    EXPECT_TRUE(g_done.empty());
}

std::vector<std::wstring> g_found;
std::vector<_ZqPGroupSearchResult> g_pages;
// Turns the result into text during the callback, so the test does not depend on the group record
// afterwards. A null group, meaning nothing was found, becomes a marker so that it still takes a
// place in g_found.
void RecordFound(_ZqAsyncArgs args, const _ZqPGroupInfo* group) {
    g_done.push_back(args);
    g_found.push_back(group ? std::to_wstring(group->number) + L" " + group->name + L" " + group->portraitUrl : L"(null)");
}
void RecordPage(_ZqAsyncArgs args, _ZqPGroupSearchResult page) {
    g_done.push_back(args);
    // The page is stored by value, but its items are read only during this call; the stored copy
    // ends with items null, so a later check cannot follow a pointer into records that may be
    // gone.
    g_pages.push_back(page);
    for (int32_t i = 0; i < page.count; ++i) g_found.push_back(page.items[i].uri);
    page.items = nullptr;
    g_pages.back() = page;
}

TEST_F(ZqPGroupExports, SearchesHandTheirRecordsDuringTheCall) {
    g_found.clear();
    g_pages.clear();
    // The four rows answer the four searches below in order: one group, no group, a page of 20 out
    // of 45, and a 404 failure.
    peer.Answer("PGSearchGroup",
                {SmsPeer::Row{200, "<results><groups group-count=\"1\"><group uri=\"sip:PG7@qlp.example.cn\" name=\"山\" "
                                   "get-group-portrait-hds=\"https://p.example.cn/7\"/></groups></results>"},
                 SmsPeer::Row{200, "<results/>"},
                 SmsPeer::Row{200, "<results><groups page-size=\"20\" group-count=\"45\">" + [] {
                                  std::string groups;
                                  for (int i = 0; i < 20; ++i) {
                                      groups += "<group uri=\"sip:PG" + std::to_string(100 + i) + "@qlp.example.cn\"/>";
                                  }
                                  return groups;
                              }() + "</groups></results>"},
                 SmsPeer::Row{404, ""}});
    ASSERT_EQ(ZqSearchPGroupById(Args(1), 7, RecordFound), 0);
    ASSERT_EQ(ZqSearchPGroupById(Args(2), 8, RecordFound), 0);
    // Null category, empty keywords and page 0 form the empty condition; the search after it sets
    // all three.
    ASSERT_EQ(ZqSearchPGroup(Args(3), nullptr, 0, L"", 0, RecordPage), 0);
    ASSERT_EQ(ZqSearchPGroup(Args(4), L"12", 0, L"山", 2, RecordPage), 0);
    WaitFor(4);
    ASSERT_GE(g_found.size(), 2u);
    EXPECT_EQ(g_found[0], L"7 山 https://p.example.cn/7");
    EXPECT_EQ(g_found[1], L"(null)");
    ASSERT_EQ(g_pages.size(), 2u);
    // count is what this page holds and totalGroupCount what the service reports, so 25 groups lie
    // outside this page.
    EXPECT_EQ(g_pages[0].count, 20);
    EXPECT_EQ(g_pages[0].pageSize, 20);
    EXPECT_EQ(g_pages[0].totalGroupCount, 45);
    // One text from the first search, one marker from the second, 20 addresses from the page and
    // none from the failure: 1 + 1 + 20 + 0 = 22.
    EXPECT_EQ(g_found.size(), 22u);
    // A failed search still calls back, with a nonzero result and an empty page.
    EXPECT_NE(g_done[3].result, 0);
    EXPECT_EQ(g_pages[1].count, 0);
    EXPECT_EQ(g_pages[1].totalGroupCount, 0);
    // The empty condition leaves page, category and keywords out.
    std::vector<std::string> bodies;
    for (const auto& r : peer.Requests("PGSearchGroup")) bodies.push_back(r.body);
    ASSERT_EQ(bodies.size(), 4u);
    EXPECT_EQ(bodies[2].find("page-no"), std::string::npos);
    EXPECT_EQ(bodies[2].find("category"), std::string::npos);
    EXPECT_EQ(bodies[2].find("keywords"), std::string::npos);
    EXPECT_NE(bodies[3].find("page-no=\"2\""), std::string::npos);
}

TEST_F(ZqPGroupExports, GroupMessagesThatWereNotSentAreFailures) {
    // Groups that entered after the sign-in have no conversation yet.
    auto owned = std::make_shared<zqbiz::CPersonalGroup>(L"sip:PG6006@qlp.example.cn", L"新");
    auto applying = std::make_shared<zqbiz::CPersonalGroup>(L"sip:PG7007@qlp.example.cn", L"待");
    applying->identity = zqbiz::PGroupIdentityApplying;
    Impl().AddGroup(owned);
    Impl().AddGroup(applying);
    // Not a member of the group: no conversation can be opened, nothing goes out, and the host hears so.
    EXPECT_EQ(ZqSendPGroupImMessage(agent->id, applying->localId, L"hi", 0), -1);
    // Signed out: the same.
    agent->Manager().GetLoginManager().SetLoginState(zqbiz::LoginStateOffline);
    // This uses owned, not applying, so the refusal comes from the sign-out and not from the
    // identity. Both cases give -1, a send that failed, where the refusal table has -5 for an
    // empty text or a handle without a group.
    EXPECT_EQ(ZqSendPGroupImMessage(agent->id, owned->localId, L"hi", 0), -1);
    // A round trip first, so that a message sent late would still be counted.
    Settle();
    EXPECT_EQ(peer.Count("M"), 0u);
}

}  // namespace

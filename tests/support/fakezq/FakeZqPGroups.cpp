// The fake core's personal-group queries over the test's scripted groups and member lists.
#include "tests/support/fakezq/FakeZqCore.h"

#include "tests/support/fakezq/FakeZqExports.h"

#include <zqlib/ZqPGroup.h>

namespace quillo::test {

FakeZqCore::PGroupRecord* FakeZqCore::FindPGroup(int32_t groupHandle) {
    if (!pgroups) return nullptr;
    for (auto& group : *pgroups)
        if (group.groupHandle == groupHandle) return &group;
    return nullptr;
}

FakeZqCore::PGroupMemberRecord* FakeZqCore::FindPGroupMember(int32_t memberHandle) {
    for (auto& [group, members] : pgroupMembers)
        for (auto& member : members)
            if (member.memberHandle == memberHandle) return &member;
    return nullptr;
}

}  // namespace quillo::test

using quillo::test::FakeZqCore;
using quillo::test::fakezq::Called;
using quillo::test::fakezq::HandOut;
using quillo::test::fakezq::TakeBack;
using quillo::test::fakezq::Copy;
using quillo::test::fakezq::Known;
using quillo::test::fakezq::Num;

namespace {

void Fill(const FakeZqCore::PGroupRecord& from, _ZqPGroupDetail& to) {
    to = _ZqPGroupDetail{};
    to.groupHandle = from.groupHandle;
    to.number = from.number;
    to.uri = Copy(from.uri);
    to.name = Copy(from.name);
    to.category = Copy(from.category);
    to.tags = Copy(from.tags);
    to.introduce = Copy(from.introduce);
    to.bulletin = Copy(from.bulletin);
    to.portraitCrc = from.portraitCrc;
    to.currentMemberCount = from.currentMemberCount;
    to.knownMemberCount = from.knownMemberCount;
    to.limitMemberCount = from.limitMemberCount;
    to.activity = from.activity;
    to.rank = from.rank;
    to.groupType = from.groupType;
    to.identity = from.identity;
    to.validType = from.validType;
    to.enableMemberInvited = from.enableMemberInvited;
    to.searchable = from.searchable;
}

void FreeFields(_ZqPGroupDetail& record) {
    for (const wchar_t* text : {record.uri, record.name, record.category, record.tags, record.introduce,
                                record.bulletin})
        delete[] text;
}

void Fill(const FakeZqCore::PGroupMemberRecord& from, _ZqPGroupMember& to) {
    to = _ZqPGroupMember{};
    to.groupHandle = from.groupHandle;
    to.memberHandle = from.memberHandle;
    to.contactId = from.contactId;
    to.userId = Copy(from.userId);
    to.sid = Copy(from.sid);
    to.uri = Copy(from.uri);
    to.nickname = Copy(from.nickname);
    to.ovtNickname = Copy(from.ovtNickname);
    to.displayName = Copy(from.displayName);
    to.hasServiceId = from.hasServiceId;
    to.stateFlag = from.stateFlag;
    to.identity = from.identity;
}

void FreeFields(_ZqPGroupMember& record) {
    for (const wchar_t* text : {record.userId, record.sid, record.uri, record.nickname, record.ovtNickname,
                                record.displayName})
        delete[] text;
}

}  // namespace

extern "C" {

_ZqPGroupList* ZqQueryPGroupList(int32_t agent) {
    FakeZqCore* core = Called(L"ZqQueryPGroupList(" + Num(agent) + L")");
    if (!Known(core, agent) || !core->pgroups) return nullptr;
    auto* list = new _ZqPGroupList{};
    list->count = static_cast<int32_t>(core->pgroups->size());
    list->items = new _ZqPGroupDetail[core->pgroups->size() + 1];
    for (size_t i = 0; i < core->pgroups->size(); ++i) Fill((*core->pgroups)[i], list->items[i]);
    return HandOut(core, list);
}

void ZqFreePGroupList(_ZqPGroupList* list) {
    if (!TakeBack(Called(L"ZqFreePGroupList"), list)) return;
    for (int32_t i = 0; i < list->count; ++i) FreeFields(list->items[i]);
    delete[] list->items;
    delete list;
}

_ZqPGroupDetail* ZqQueryPGroupInfo(int32_t agent, int32_t group) {
    FakeZqCore* core = Called(L"ZqQueryPGroupInfo(" + Num(agent) + L", " + Num(group) + L")");
    if (!Known(core, agent) || group == 0) return nullptr;
    const FakeZqCore::PGroupRecord* found = core->FindPGroup(group);
    if (!found) return nullptr;
    auto* record = new _ZqPGroupDetail{};
    Fill(*found, *record);
    return HandOut(core, record);
}

void ZqFreePGroupInfo(_ZqPGroupDetail* info) {
    if (!TakeBack(Called(L"ZqFreePGroupInfo"), info)) return;
    FreeFields(*info);
    delete info;
}

int32_t ZqOpenPGroup(int32_t agent, const int32_t* groups, uint32_t count) {
    std::wstring handles;
    for (uint32_t i = 0; groups && i < count; ++i) handles += (i ? L", " : L"") + Num(groups[i]);
    FakeZqCore* core = Called(L"ZqOpenPGroup(" + Num(agent) + L", [" + handles + L"])");
    if (!core) return -2;
    if (groups == nullptr || count == 0) return -5;
    return core->Result("ZqOpenPGroup");
}

_ZqPGroupMemberList* ZqQueryPGroupMembers(int32_t agent, int32_t group) {
    FakeZqCore* core = Called(L"ZqQueryPGroupMembers(" + Num(agent) + L", " + Num(group) + L")");
    if (!Known(core, agent) || group == 0) return nullptr;
    const auto found = core->pgroupMembers.find(group);
    if (found == core->pgroupMembers.end()) return nullptr;
    auto* list = new _ZqPGroupMemberList{};
    list->count = static_cast<int32_t>(found->second.size());
    list->items = new _ZqPGroupMember[found->second.size() + 1];
    for (size_t i = 0; i < found->second.size(); ++i) Fill(found->second[i], list->items[i]);
    return HandOut(core, list);
}

void ZqFreePGroupMembers(_ZqPGroupMemberList* list) {
    if (!TakeBack(Called(L"ZqFreePGroupMembers"), list)) return;
    for (int32_t i = 0; i < list->count; ++i) FreeFields(list->items[i]);
    delete[] list->items;
    delete list;
}

_ZqPGroupMember* ZqQueryPGroupMemberInfo(int32_t agent, int32_t member) {
    FakeZqCore* core = Called(L"ZqQueryPGroupMemberInfo(" + Num(agent) + L", " + Num(member) + L")");
    if (!Known(core, agent) || member == 0) return nullptr;
    const FakeZqCore::PGroupMemberRecord* found = core->FindPGroupMember(member);
    if (!found) return nullptr;
    auto* record = new _ZqPGroupMember{};
    Fill(*found, *record);
    return HandOut(core, record);
}

void ZqFreePGroupMemberInfo(_ZqPGroupMember* member) {
    if (!TakeBack(Called(L"ZqFreePGroupMemberInfo"), member)) return;
    FreeFields(*member);
    delete member;
}

}  // extern "C"

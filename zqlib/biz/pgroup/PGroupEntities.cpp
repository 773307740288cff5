/*
 * Implements the member lookups and removal of a group, plus the date setter of a topic. The four
 * lookups share one linear search and differ only in the field compared, while removal compares
 * object identity.
 */
#include "zqlib/biz/pgroup/PGroupEntities.h"

#include <algorithm>

#include "zqlib/sys/util/DateTime.h"

namespace zqbiz {

namespace {
template <typename Pred>
CPGroupMemberPtr FindMember(const std::vector<CPGroupMemberPtr>& members, Pred pred) {
    // Null entries in the list are skipped, so the predicates may dereference the member freely.
    const auto it = std::find_if(members.begin(), members.end(), [&](const CPGroupMemberPtr& m) { return m && pred(*m); });
    return it == members.end() ? nullptr : *it;
}
}  // namespace

void CPGroupTopic::SetCreateDate(const std::wstring& text) { zqsys::ParseDateTime(text, createDate); }

CPGroupMemberPtr CPersonalGroup::FindMemberByUri(const std::wstring& uri) const {
    return FindMember(members, [&](const CPGroupMember& m) { return m.uri.GetText() == uri; });
}

CPGroupMemberPtr CPersonalGroup::FindMemberByNumber(const std::wstring& number) const {
    return FindMember(members, [&](const CPGroupMember& m) { return m.uri.GetNumber() == number; });
}

CPGroupMemberPtr CPersonalGroup::FindMemberByUserId(const std::wstring& userId) const {
    return FindMember(members, [&](const CPGroupMember& m) { return m.userId == userId; });
}

CPGroupMemberPtr CPersonalGroup::FindMemberById(int32_t localId) const {
    return FindMember(members, [&](const CPGroupMember& m) { return m.localId == localId; });
}

void CPersonalGroup::RemoveMember(const CPGroupMemberPtr& member) {
    if (!member) return;
    // Compares pointers, so a different object with the same address or user id is not removed.
    // The order of the remaining members is kept.
    const auto it = std::find(members.begin(), members.end(), member);
    if (it != members.end()) members.erase(it);
}

}  // namespace zqbiz

/*
 * Keeps a sorted tree of groups and their members in step with the core. A handler queries the
 * core for a fresh record, creates, re-places or removes the matching item, queues a change record
 * and sends the queue with FireChanges. Queried records are freed when their owner leaves scope,
 * so the items copy what they keep. A group has two keys: the core's group id, which members refer
 * to, and the group number, by which the list is searched. Members are filed through the group id,
 * so a group must be listed before its members are loaded.
 */
#include "QuilloPAx/biz/Cluster/ClusterController.h"

#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/biz/BuddyManage/ContactHost.h"

#include <algorithm>
#include <memory>

#include <zqlib/ZqPGroup.h>

namespace {

// A record of a group query, released by its free export however the handler ends.
template <class T, void (*Free)(T*)>
struct Deleter {
    // unique_ptr skips its deleter for a null pointer, so a query that found nothing frees
    // nothing.
    void operator()(T* record) const { Free(record); }
};
template <class T, void (*Free)(T*)>
using CoreRecord = std::unique_ptr<T, Deleter<T, Free>>;

using GroupListRecord = CoreRecord<_ZqPGroupList, &ZqFreePGroupList>;
using GroupRecord = CoreRecord<_ZqPGroupDetail, &ZqFreePGroupInfo>;
using MemberListRecord = CoreRecord<_ZqPGroupMemberList, &ZqFreePGroupMembers>;
using MemberRecord = CoreRecord<_ZqPGroupMember, &ZqFreePGroupMemberInfo>;

int32_t Agent() { return Util::CoreCurrentAgent(); }

GroupRecord QueryGroup(int32_t groupId) { return GroupRecord(ZqQueryPGroupInfo(Agent(), groupId)); }
MemberRecord QueryMember(int32_t memberNumber) { return MemberRecord(ZqQueryPGroupMemberInfo(Agent(), memberNumber)); }

// The cast gives null for a null item as well as for an item of another type, so callers need one
// check.
const TClusterInfo* AsMember(const TBaseContactData* item) { return dynamic_cast<const TClusterInfo*>(item); }
const TClusterList* AsGroup(const TBaseGroupData* item) { return dynamic_cast<const TClusterList*>(item); }

// The 100 puts offline members behind online ones. An identity outside owner to member takes 3, so
// such a member ranks 3 when online and 103 when offline.
int MemberRank(const TClusterInfo& member) {
    const int identity = member.GetIdentity();
    return (member.IsOnline() ? 0 : 100) + (identity >= kClusterOwner && identity <= kClusterMember ? identity - 1 : 3);
}

int GroupRank(const TClusterList& group) {
    const int identity = group.GetIdentity();
    return identity >= kClusterOwner && identity <= kClusterGone ? identity : 100;
}

// Letters and digits are the ASCII ones; anything from 0x80 up is class 4 and gets compared by
// syllable. Spaces and ASCII punctuation fall to class 1 and sort first.
int CharClass(wchar_t c) {
    if (c >= 0x80) return 4;
    if ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z')) return 3;
    if (c >= L'0' && c <= L'9') return 2;
    return 1;
}

wchar_t Lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

// The fallback is static because a reference is returned. A position past the end reads as an
// empty syllable, which sorts before a non-empty one.
const std::wstring& SyllableAt(const PinyinSyllables& syllables, size_t at) {
    static const std::wstring none;
    return at < syllables.size() ? syllables[at] : none;
}

}  // namespace

CClusterController::~CClusterController() { m_openedGroups.clear(); }

bool CClusterController::IsOnline(const TBaseContactData& item) const {
    const TClusterInfo* member = AsMember(&item);
    return member && member->IsOnline();
}

// InsertMember searches the member lists with this order, so whatever it reads (online state,
// identity, sort name) may change only while the member is out of its list.
bool CClusterController::CompareMembers(const TBaseContactDataPtr& a, const TBaseContactDataPtr& b) {
    const TClusterInfo* x = AsMember(a.get());
    const TClusterInfo* y = AsMember(b.get());
    if (!x || !y) return false;
    const int rx = MemberRank(*x);
    const int ry = MemberRank(*y);
    if (rx != ry) return rx < ry;
    return x->GetSortName() < y->GetSortName();
}

// Decides by rank, then by the first position where the names differ, then by length and group
// number. Digits compare one at a time, not as a number: "10" comes before "9" because '1' is
// below '9'.
bool CClusterController::CompareGroups(const TBaseGroupDataPtr& a, const TBaseGroupDataPtr& b) {
    const TClusterList* x = AsGroup(a.get());
    const TClusterList* y = AsGroup(b.get());
    if (!x || !y) return false;
    const int rx = GroupRank(*x);
    const int ry = GroupRank(*y);
    if (rx != ry) return rx < ry;
    const std::wstring& nx = *x->GetName();
    const std::wstring& ny = *y->GetName();
    const size_t common = std::min(nx.size(), ny.size());
    for (size_t i = 0; i < common; ++i) {
        const wchar_t cx = nx[i];
        const wchar_t cy = ny[i];
        if (cx == cy) continue;
        const int kx = CharClass(cx);
        const int ky = CharClass(cy);
        // Different classes settle it at once, so a name starting with a digit comes before one
        // starting with a letter.
        if (kx != ky) return kx < ky;
        if (kx == 4) {
            // Characters of the same reading tie here and the next position decides.
            const std::wstring& sx = SyllableAt(x->GetNameSyllables(), i);
            const std::wstring& sy = SyllableAt(y->GetNameSyllables(), i);
            if (sx == sy) continue;
            return sx < sy;
        }
        if (kx == 3 && Lower(cx) != Lower(cy)) return Lower(cx) < Lower(cy);
        return cx < cy;
    }
    if (nx.size() != ny.size()) return nx.size() < ny.size();
    return x->GetGroupNumber() < y->GetGroupNumber();
}

// The id is a member number. A removed member is no longer found, so the key that RemoveMemberItem
// stored before erasing it is used instead. There is one such key, and the next removal overwrites
// it.
int CClusterController::GroupKeyOf(const IContactSubscriber::contact_chg& change) const {
    if (const TClusterInfoPtr member = FindMember(change.id))
        if (const TClusterListPtr group = FindGroupById(member->GetGroupId())) return group->GetGroupNumber();
    return m_lastRemovedKey;
}

void CClusterController::Clear() {
    CBaseController::Clear();
    m_openedGroups.clear();
    m_lastRemovedKey = -1;
    ContactHost::GroupsReloadFlag() = true;
}

// ---- queries ----

TClusterListPtr CClusterController::FindCluster(int32_t groupNumber) const {
    return std::dynamic_pointer_cast<TClusterList>(FindGroup(groupNumber));
}

TClusterInfoPtr CClusterController::FindMember(int32_t memberNumber) const {
    return std::dynamic_pointer_cast<TClusterInfo>(FindContact(memberNumber));
}

// A linear scan, since the list is searched by group number elsewhere and has no index by group
// id.
TClusterListPtr CClusterController::FindGroupById(int32_t groupId) const {
    for (const auto& item : GetGroupList()) {
        auto group = std::dynamic_pointer_cast<TClusterList>(item);
        if (group && group->GetGroupId() == groupId) return group;
    }
    return {};
}

int32_t CClusterController::GetGroupKey(int32_t groupId) const {
    const TClusterListPtr group = FindGroupById(groupId);
    return group ? group->GetGroupNumber() : 0;
}

// The result holds shared pointers of its own, so later changes to the group's list do not disturb
// a caller that is walking it.
std::vector<TClusterInfoPtr> CClusterController::GetMembers(int32_t groupId, int identity) const {
    std::vector<TClusterInfoPtr> members;
    const TClusterListPtr group = FindGroupById(groupId);
    if (!group) return members;
    for (const auto& item : group->GetMemberList()) {
        auto member = std::dynamic_pointer_cast<TClusterInfo>(item);
        if (member && (identity == -1 || member->GetIdentity() == identity)) members.push_back(std::move(member));
    }
    return members;
}

int CClusterController::CountOwnedGroups() const {
    int count = 0;
    for (const auto& item : GetGroupList())
        if (const TClusterList* group = AsGroup(item.get()); group && group->GetIdentity() == kClusterOwner) ++count;
    return count;
}

std::vector<std::wstring> CClusterController::GetOwnedGroupTitles() const {
    std::vector<std::wstring> titles;
    for (const auto& item : GetGroupList())
        if (const TClusterList* group = AsGroup(item.get()); group && group->GetIdentity() == kClusterOwner)
            titles.push_back(*group->GetName() + L"/" + std::to_wstring(group->GetGroupNumber()));
    return titles;
}

// ---- items ----

void CClusterController::InsertGroupSorted(const TClusterListPtr& group) {
    // Groups that tie keep the order they came in.
    GroupList& groups = MutableGroups();
    groups.push_back(group);
    // The first FixedCount() entries keep their places and the rest is sorted. With a count of 2
    // and five groups, indexes 2 to 4 are sorted; with a count of 3 and one group, the limit drops
    // to 1 and the range is empty. A negative count is treated as 0.
    const size_t fixed = std::min(groups.size(), static_cast<size_t>(std::max(FixedCount(), 0)));
    std::stable_sort(groups.begin() + static_cast<std::ptrdiff_t>(fixed), groups.end(), &CompareGroups);
}

// The item is filled before it is inserted because the group order reads its identity, name and
// number. No change is queued here; that is left to the caller.
TClusterListPtr CClusterController::CreateGroupItem(const _ZqPGroupDetail& record) {
    auto group = std::make_shared<TClusterList>();
    group->Update(record);
    InsertGroupSorted(group);
    return group;
}

// The same object goes back into the list, so its members and the pointers others hold to it
// survive. It is updated while outside the list because the update can change its sort keys.
// Change kind 2 marks an update, where 0 marks an addition or load and 1 a removal. The caller
// must still call FireChanges, after the group is back in place.
void CClusterController::ReplaceGroupItem(const TClusterListPtr& group, const _ZqPGroupDetail& record) {
    RemoveGroupFromList(MutableGroups(), *group);
    group->Update(record);
    AddGroupChange(2, group->GetGroupNumber(), -1);
    InsertGroupSorted(group);
}

// Sends the changes itself, unlike the create and replace steps, so callers need no FireChanges of
// their own.
void CClusterController::RemoveGroupItem(const TClusterListPtr& group) {
    AddGroupChange(1, group->GetGroupNumber(), -1);
    RemoveGroupFromList(MutableGroups(), *group);
    FireChanges();
}

// The binary search relies on the list already being in CompareMembers order, and puts the member
// ahead of those it ties with. A member whose group is unknown joins no list and is not counted as
// online.
void CClusterController::InsertMember(const TClusterInfoPtr& member) {
    const TClusterListPtr group = FindGroupById(member->GetGroupId());
    if (!group) return;
    auto& members = group->GetMemberList();
    members.insert(std::lower_bound(members.begin(), members.end(), member, &CompareMembers), member);
    if (member->IsOnline()) group->IncOnlineCount();
}

// The group is found through the member's stored group id, so this has to run before Update
// overwrites that id.
void CClusterController::TakeOutMember(const TClusterInfo& member) {
    if (const TClusterListPtr group = FindGroupById(member.GetGroupId())) RemoveFromGroup(*group, member);
}

// Callers check first that the number is not held yet. A second item under the same number would
// replace the first in the contact map while the first stayed in its group's list.
TClusterInfoPtr CClusterController::CreateMemberItem(const _ZqPGroupMember& record) {
    auto member = std::make_shared<TClusterInfo>();
    member->Update(record);
    MutableContacts()[member->GetMemberNumber()] = member;
    InsertMember(member);
    return member;
}

// Taking out, updating and inserting must stay in this order, since the record may bring another
// group, online state or name. A member going offline, say from rank 3 to 103, thus moves behind
// the online ones. Numbers not held are ignored.
void CClusterController::UpdateMemberItem(const _ZqPGroupMember& record) {
    const TClusterInfoPtr member = FindMember(record.memberHandle);
    if (!member) return;
    TakeOutMember(*member);
    member->Update(record);
    InsertMember(member);
    AddContactChange(2, member->GetMemberNumber(), -1);
}

// The group number is stored before the member is erased, because GroupKeyOf can no longer find
// the member afterwards. The caller's pointer keeps the item alive for the change record.
void CClusterController::RemoveMemberItem(const TClusterInfoPtr& member) {
    if (const TClusterListPtr group = FindGroupById(member->GetGroupId())) {
        m_lastRemovedKey = group->GetGroupNumber();
        RemoveFromGroup(*group, *member);
    }
    MutableContacts().erase(member->GetMemberNumber());
    AddContactChange(1, member->GetMemberNumber(), -1);
    FireChanges();
}

// Ids opened here are remembered, so a repeated call does nothing until the group is removed or
// Clear empties the list.
void CClusterController::OpenGroup(int32_t groupId) {
    if (std::find(m_openedGroups.begin(), m_openedGroups.end(), groupId) != m_openedGroups.end()) return;
    ZqOpenPGroup(Agent(), &groupId, 1);
    m_openedGroups.push_back(groupId);
}

// ---- events ----

void CClusterController::GroupLoadStatusChanged(const _ZqPGroupLoadStatusArgs& args) {
    ZQLOG_MESSAGE(L"收到群组变化全局事件: 变化类型 args.stauts: %d ", args.stauts);
    // Status 2 carries the id of the group whose members are ready in value. Other statuses are
    // only logged.
    if (args.stauts == 1) LoadGroupList();
    else if (args.stauts == 2) LoadMembers(args.value);
}

// Adds the groups not held yet and leaves the held ones as they are. A null result returns early
// with nothing queued and the reload flag still set. One (0, 0) change stands for the whole load
// instead of one per group.
void CClusterController::LoadGroupList() {
    const GroupListRecord list(ZqQueryPGroupList(Agent()));
    if (!list) return;
    std::vector<int32_t> toOpen;
    for (int32_t i = 0; list->items && i < list->count; ++i) {
        const _ZqPGroupDetail& record = list->items[i];
        if (FindGroup(static_cast<int32_t>(record.number))) continue;
        CreateGroupItem(record);
        toOpen.push_back(record.groupHandle);
    }
    // A reference, so the reset reaches the shared flag that Clear sets. While it is set, the
    // groups added by this load are opened in a single call: three new groups give one call with a
    // count of 3.
    bool& openOnLoad = ContactHost::GroupsReloadFlag();
    if (openOnLoad) {
        openOnLoad = false;
        if (!toOpen.empty()) ZqOpenPGroup(Agent(), toOpen.data(), static_cast<uint32_t>(toOpen.size()));
    }
    AddGroupChange(0, 0, -1);
    ZQLOG_MESSAGE(L"群组列表加载完成，开始刷新界面树！");
    FireChanges();
}

void CClusterController::LoadMembers(int32_t groupId) {
    const MemberListRecord list(ZqQueryPGroupMembers(Agent(), groupId));
    if (!list) return;
    for (int32_t i = 0; list->items && i < list->count; ++i) {
        const _ZqPGroupMember& record = list->items[i];
        // A zero-filled record names no member of any group.
        if (record.memberHandle == 0) continue;
        // Members already held are skipped, not refreshed, so loading the same group again files
        // nobody twice.
        if (!FindContact(record.memberHandle)) CreateMemberItem(record);
    }
    AddContactChange(0, 0, -1);
    ZQLOG_MESSAGE(L"群组成员数据加载完成，开始刷新界面树！");
    FireChanges();
}

// Kind 1 adds or refreshes a member from a fresh record. Kinds 2 and 3 remove it by number without
// a query, and RemoveMemberItem sends that change itself.
void CClusterController::OnMemberInfoChanged(const _ZqPGroupMemberModifyArgs& args) {
    if (args.kind == 1) {
        const MemberRecord record = QueryMember(args.member);
        if (!record || record->memberHandle == 0) return;
        // A member already held is re-placed rather than filed twice.
        if (FindContact(record->memberHandle)) {
            UpdateMemberItem(*record);
        } else {
            CreateMemberItem(*record);
            AddContactChange(0, record->memberHandle, -1);
        }
        FireChanges();
    } else if (args.kind == 2 || args.kind == 3) {
        if (const TClusterInfoPtr member = FindMember(args.member)) RemoveMemberItem(member);
    }
}

// Each item is re-read from the core and its member re-placed, and all changes go out together at
// the end. If three members of one group change presence, the group's record is read once and each
// member's record once.
void CClusterController::OnMemberChanged(const _ZqPGroupMemberChangedArgs& args) {
    std::vector<int32_t> reread;
    for (int32_t i = 0; args.items && i < args.count; ++i) {
        const _ZqPGroupMemberChangedItem& item = args.items[i];
        const MemberRecord record = QueryMember(item.member);
        if (!record) continue;
        // A role change may have changed the user's own identity in the group, a presence change its count of
        // members online: the group's record is read again, once per event.
        if ((item.bits == 1 || item.bits == 8) &&
            std::find(reread.begin(), reread.end(), record->groupHandle) == reread.end()) {
            reread.push_back(record->groupHandle);
            // The member's record names the group by id, while the list is searched by number,
            // which the group's own record supplies.
            if (const GroupRecord group = QueryGroup(record->groupHandle))
                if (const TClusterListPtr cluster = FindCluster(static_cast<int32_t>(group->number)))
                    ReplaceGroupItem(cluster, *group);
        }
        UpdateMemberItem(*record);
    }
    FireChanges();
}

void CClusterController::OnGroupModified(const _ZqPGroupModifyArgs& args) {
    switch (args.type) {
    case 1: {
        const GroupRecord record = QueryGroup(args.group);
        if (!record) return;
        // Both identities count as not yet in the group. A held group is re-placed only when it
        // leaves this state; a type 1 event for a group that is already joined leaves its item
        // untouched.
        const auto isPending = [](int identity) { return identity == kClusterApplying || identity == kClusterGone; };
        if (const TClusterListPtr group = FindCluster(static_cast<int32_t>(record->number))) {
            // Approved: updated and re-placed, since its rank changed.
            if (isPending(group->GetIdentity()) && !isPending(record->identity)) ReplaceGroupItem(group, *record);
        } else {
            CreateGroupItem(*record);
            AddGroupChange(0, static_cast<int32_t>(record->number), -1);
            if (record->identity == kClusterMember) OpenGroup(record->groupHandle);
        }
        FireChanges();
        break;
    }
    case 5: {
        const GroupRecord record = QueryGroup(args.group);
        if (!record) return;
        // A group the list already brought is updated rather than filed twice.
        if (const TClusterListPtr group = FindCluster(static_cast<int32_t>(record->number))) {
            ReplaceGroupItem(group, *record);
        } else {
            CreateGroupItem(*record);
            AddGroupChange(0, static_cast<int32_t>(record->number), -1);
        }
        if (record->identity == kClusterOwner) OpenGroup(record->groupHandle);
        FireChanges();
        break;
    }
    case 2:
    case 3:
    case 4:
        // The event gives a group id, so it is turned into the group number first. An id not held
        // turns into 0.
        if (const TClusterListPtr group = FindCluster(GetGroupKey(args.group))) {
            RemoveGroupItem(group);
            // Forgetting the id lets OpenGroup open the group again if the user comes back to it.
            m_openedGroups.erase(std::remove(m_openedGroups.begin(), m_openedGroups.end(), args.group),
                                 m_openedGroups.end());
        }
        break;
    default:
        break;
    }
}

// Refreshes a held group whatever bits are set. A group not in the list is not added here.
void CClusterController::OnGroupInfoChanged(const _ZqPGroupChangedArgs& args) {
    const GroupRecord record = QueryGroup(args.group);
    if (!record) return;
    if (args.bits == 32 && record->identity == kClusterMember) OpenGroup(record->groupHandle);
    if (const TClusterListPtr group = FindCluster(static_cast<int32_t>(record->number))) {
        ReplaceGroupItem(group, *record);
        FireChanges();
    }
}

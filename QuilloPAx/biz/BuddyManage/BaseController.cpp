/*
 * Holds contacts by id and groups in display order, and collects changes to them for subscribers.
 * Changes are queued with AddContactChange and AddGroupChange and go out together in FireChanges,
 * groups before contacts. The first m_fixedCount groups keep their places; the others are sorted
 * behind them, and the index methods count from there. InsertIntoGroup and RemoveFromGroup keep a
 * group's members and its online count in step, so membership should change through them.
 */
#include "QuilloPAx/biz/BuddyManage/BaseController.h"

#include <algorithm>
#include <utility>

// The derived part is already gone here, so the qualified call names this class's own Clear.
CBaseController::~CBaseController() { CBaseController::Clear(); }

boost::signals2::connection CBaseController::ConnectChange(const ContactSignal::slot_type& slot) {
    // Connected before firing, so the new subscriber gets the two records queued below. They pass
    // through the shared queues, so earlier subscribers receive them too, along with whatever was
    // still waiting.
    boost::signals2::connection connection = CSignalSlot::ConnectChange(slot);
    AddGroupChange(0, 0, -1);
    AddContactChange(0, 0, -1);
    FireChanges();
    return connection;
}

std::wstring CBaseController::GetStatusText(const TBaseContactData&, int32_t&) const { return {}; }

bool CBaseController::IsOnline(const TBaseContactData&) const { return false; }

int CBaseController::Load() {
    // Set before the groups load, because AddGroupSorted needs it to know where sorting begins.
    // Groups precede contacts so that contacts find the groups they belong to.
    m_fixedCount = GetFixedGroupCount();
    LoadGroups();
    return LoadContacts();
}

// Queued changes are thrown away without being fired.
void CBaseController::Clear() {
    m_contactQueue.clear();
    m_groupQueue.clear();
    m_groups.clear();
    m_contacts.clear();
    m_onlineCount = 0;
    Reset();
}

TBaseContactDataPtr CBaseController::FindContact(int32_t id) const {
    const auto found = m_contacts.find(id);
    return found == m_contacts.end() ? TBaseContactDataPtr() : found->second;
}

TBaseGroupDataPtr CBaseController::FindGroup(int32_t id) const {
    for (const auto& group : m_groups)
        if (group->GetId() == id) return group;
    return {};
}

// Counts from the first group after the fixed ones. With 2 fixed groups out of 5, the group at
// position 3 gives 1, a fixed one at position 0 gives -2, and an unknown id gives 3, one past the
// last.
int CBaseController::GetGroupIndex(int32_t id) const {
    const int size = static_cast<int>(m_groups.size());
    for (int i = 0; i < size; ++i)
        if (m_groups[i]->GetId() == id) return i - m_fixedCount;
    return size - m_fixedCount;
}

int32_t CBaseController::GetGroupAt(int index, std::wstring& name) const {
    const size_t at = static_cast<size_t>(index) + static_cast<size_t>(m_fixedCount);
    // The sign has to be tested separately: with 2 fixed groups an index of -1 wraps around to
    // position 1 in the unsigned sum and would return a fixed group.
    if (index < 0 || at >= m_groups.size()) {
        name.clear();
        return kNoParentGroupId;
    }
    name = *m_groups[at]->GetName();
    return m_groups[at]->GetId();
}

// The first group with the name wins. An empty name gives the same result as an unknown one.
int32_t CBaseController::FindGroupIdByName(const std::wstring& name) const {
    if (name.empty()) return kNoParentGroupId;
    for (const auto& group : m_groups)
        if (*group->GetName() == name) return group->GetId();
    return kNoParentGroupId;
}

int CBaseController::GetContactIndexInGroup(int32_t groupId, int32_t contactId) const {
    const TBaseGroupDataPtr group = FindGroup(groupId);
    if (!group) return -1;
    const auto& members = *group->GetMembers();
    for (size_t i = 0; i < members.size(); ++i)
        if (members[i]->GetId() == contactId) return static_cast<int>(i);
    return -1;
}

void CBaseController::AddContactChange(int32_t kind, int32_t id, int32_t mask) {
    m_contactQueue.push_back({kind, id, mask});
}

void CBaseController::AddGroupChange(int32_t kind, int32_t id, int32_t mask) {
    // The trees read a group's counts when the batch fires: a count update that repeats the group's latest queued
    // record (each contact of a presence batch updates its groups) would only redraw the group again. Moves and
    // renames (mask 1) are kept in their order.
    if (kind == 2 && mask == 2) {
        // Searched from the back because only the group's latest record counts. If a count update
        // for group 7 is followed by a rename of 7, the next count update is queued again, behind
        // the rename.
        const auto last = std::find_if(m_groupQueue.rbegin(), m_groupQueue.rend(),
                                       [id](const IContactSubscriber::group_chg& queued) { return queued.id == id; });
        if (last != m_groupQueue.rend() && last->kind == kind && last->mask == mask) return;
    }
    m_groupQueue.push_back({kind, id, mask});
}

void CBaseController::FireChanges() {
    FireGroupChanges();
    FireContactChanges();
}

void CBaseController::FireGroupChanges() {
    GroupChanges batch;
    // The queue is emptied before anything fires, so a change queued by a subscriber goes into the
    // next batch and doesn't alter the one being delivered.
    batch.swap(m_groupQueue);
    CSignalSlot::FireGroupChanges(std::move(batch));
}

void CBaseController::FireContactChanges() {
    ContactChanges batch;
    batch.swap(m_contactQueue);
    Fire(std::move(batch));
}

// Doesn't check whether the contact is already a member; a second insertion would list and count
// it twice.
void CBaseController::InsertIntoGroup(TBaseGroupData& group, const TBaseContactDataPtr& item) {
    auto& members = *group.GetMembers();
    const ContactOrder order = GetContactOrder();
    // After the members it ties with, so equal items keep the order they came in.
    const auto at = order ? std::upper_bound(members.begin(), members.end(), item, order) : members.end();
    members.insert(at, item);
    if (IsOnline(*item)) group.IncOnlineCount();
}

// Returns whether the removed member was online, so false means either offline or not in the
// group.
bool CBaseController::RemoveFromGroup(TBaseGroupData& group, const TBaseContactData& item) {
    auto& members = *group.GetMembers();
    const int32_t id = item.GetId();
    const auto found =
        std::find_if(members.begin(), members.end(), [id](const TBaseContactDataPtr& m) { return m->GetId() == id; });
    if (found == members.end()) return false;
    // Worked out before the erase, which may drop the last reference to the item. The answer must
    // match the state in which the contact was counted, or the online count drifts.
    const bool online = IsOnline(item);
    if (online) group.DecOnlineCount();
    members.erase(found);
    return online;
}

void CBaseController::AddGroupSorted(GroupList& list, const TBaseGroupDataPtr& group) {
    list.push_back(group);
    const GroupOrder order = GetGroupOrder();
    // Limited to the list's size: with 2 fixed groups and only 1 in the list, the sort range is
    // empty and the fixed groups keep the order they were added in.
    const size_t fixed = std::min(list.size(), static_cast<size_t>(std::max(m_fixedCount, 0)));
    if (order) std::sort(list.begin() + static_cast<std::ptrdiff_t>(fixed), list.end(), order);
}

// Compares addresses, not ids, so a different object with the same id stays in the list.
void CBaseController::RemoveGroupFromList(GroupList& list, const TBaseGroupData& group) {
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&group](const TBaseGroupDataPtr& g) { return g.get() == &group; }),
               list.end());
}

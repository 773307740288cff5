/*
 * Keeps the contact list and its groups in step with the core library. LoadGroups must run before
 * LoadContacts, because contacts are filed in the groups that exist at that moment. Later core
 * reports are applied to the held items and queued as changes, which FireChanges hands to the
 * subscribers; additions and updates are fired after the data has changed, removals before it. Two
 * one-shot timers follow a load: one arms the came-online marking, the other asks the core for
 * fresh data on contacts whose relation status is not 1.
 */
#include "QuilloPAx/biz/BuddyManage/ContactController.h"

#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/SignalSlot.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/biz/BuddyManage/ContactHost.h"
#include "QuilloPAx/biz/BuddyManage/ContactOrder.h"
#include "QuilloPAx/biz/BuddyManage/ContactStatus.h"
#include "QuilloPAx/biz/BuddyManage/TContactGroup.h"

#include <algorithm>

namespace {

const TContactInfo* AsContact(const TBaseContactData& item) { return dynamic_cast<const TContactInfo*>(&item); }

std::wstring Text(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

// A core record freed when it goes out of scope.
struct CatalogRecord {
    // The query may give null, so the callers test record before reading it.
    explicit CatalogRecord(int32_t id) : record(ZqQueryContactCatalog(Util::CoreCurrentAgent(), id)) {}
    ~CatalogRecord() { ZqFreeContactCatalog(record); }
    CatalogRecord(const CatalogRecord&) = delete;
    CatalogRecord& operator=(const CatalogRecord&) = delete;
    _ZqContactCatalog* record;
};

std::shared_ptr<TContactGroup> MakeGroup(int32_t id, const std::wstring& name) {
    auto group = std::make_shared<TContactGroup>();
    group->m_id = id;
    group->m_name = name;
    return group;
}

void IgnoreResult(_ZqAsyncArgs) {}

// Keeps a member list sorted after the item was filed in it by bisection: the rest of the list kept its order,
// so the item's neighbours tell whether the list is sorted; the whole list is sorted only when they do not.
void KeepSorted(TBaseGroupData::Members& members, const TBaseContactData& item,
                const CBaseController::ContactOrder& order) {
    const auto at = std::find_if(members.begin(), members.end(),
                                 [&item](const TBaseContactDataPtr& m) { return m.get() == &item; });
    // The item can be missing: a contact of kind 3 is filed with the strangers, while
    // UpdateContact still checks the groups its ids name. Then the whole list is checked.
    if (at == members.end()) {
        if (!std::is_sorted(members.begin(), members.end(), order)) std::sort(members.begin(), members.end(), order);
        return;
    }
    // order(a, b) is true when a belongs before b. With the list 1, 5, 3 and the item 5, order(3,
    // 5) is true, so beforeNext is false and the list is sorted. Equal neighbours count as sorted.
    const bool afterPrevious = at == members.begin() || !order(*at, *(at - 1));
    const bool beforeNext = at + 1 == members.end() || !order(*(at + 1), *at);
    if (!afterPrevious || !beforeNext) std::sort(members.begin(), members.end(), order);
}

}  // namespace

// Allocated once and never deleted, so it stays usable while other static objects are destroyed at
// exit.
CContactController& CContactController::Instance() {
    static CContactController* controller = new CContactController();
    return *controller;
}

CContactController::~CContactController() { KillTimers(); }

// For an item that is not a contact, code is left as it was, so callers set it beforehand.
std::wstring CContactController::GetStatusText(const TBaseContactData& item, int32_t& code) const {
    const TContactInfo* contact = AsContact(item);
    return contact ? GetContactStatusText(*contact, code) : std::wstring();
}

CBaseController::ContactOrder CContactController::GetContactOrder() const {
    return [](const TBaseContactDataPtr& a, const TBaseContactDataPtr& b) { return CompareContacts(a, b); };
}

CBaseController::GroupOrder CContactController::GetGroupOrder() const {
    return [](const TBaseGroupDataPtr& a, const TBaseGroupDataPtr& b) { return CompareGroups(a, b); };
}

bool CContactController::IsOnline(const TBaseContactData& item) const {
    const TContactInfo* contact = AsContact(item);
    return contact && IsContactOnline(*contact);
}

void CContactController::KillTimers() {
    if (m_noticesTimer) KillOneShotTimer(m_noticesTimer);
    if (m_refreshTimer) KillOneShotTimer(m_refreshTimer);
    m_noticesTimer = m_refreshTimer = 0;
}

// The timers go first, because their callbacks use this object and the refresh list.
void CContactController::Clear() {
    KillTimers();
    m_refreshList.clear();
    m_noticesArmed = false;
    CBaseController::Clear();
}

// The order is fixed: AddToGroups and RemoveFromGroups take index 0 as ungrouped and index 1 as
// strangers.
void CContactController::CreateDefaultGroups() {
    MutableGroups().clear();
    MutableGroups().push_back(MakeGroup(kUngroupedGroupId, L"未分组"));
    MutableGroups().push_back(MakeGroup(kStrangerGroupId, L"陌生人"));
}

int CContactController::LoadGroups() {
    // Came-online marking is off until kNoticesArmDelayMs has passed, so the presence updates that
    // follow a load do not mark contacts as just arrived.
    m_noticesArmed = false;
    CreateDefaultGroups();
    int count = 0;
    if (_ZqContactGroupList* list = ZqQueryContactGroupList(Util::CoreCurrentAgent())) {
        for (int32_t i = 0; i < list->count; ++i)
            AddGroupSorted(MutableGroups(), MakeGroup(list->items[i].id, Text(list->items[i].name)));
        count = list->count;
        ZqFreeContactGroupList(list);
    }
    if (m_noticesTimer) KillOneShotTimer(m_noticesTimer);
    m_noticesTimer = StartOneShotTimer(kNoticesArmDelayMs, [this] {
        m_noticesTimer = 0;
        m_noticesArmed = true;
    });
    return count;
}

// Returns the number of records the core gave, so a contact reported twice counts twice. A null
// list returns 0 and starts no refresh.
int CContactController::LoadContacts() {
    MutableContacts().clear();
    _ZqContactList* list = ZqQueryContactList(Util::CoreCurrentAgent());
    if (list == nullptr) return 0;
    for (int32_t i = 0; i < list->count; ++i) {
        const auto item = AddContact(list->items[i]);
        if (item->GetRelationStatus() != 1) m_refreshList.push_back(item->GetId());
    }
    const int count = list->count;
    ZqFreeContactList(list);
    if (m_refreshTimer) KillOneShotTimer(m_refreshTimer);
    m_refreshTimer = StartOneShotTimer(kRefreshDelayMs, [this] {
        m_refreshTimer = 0;
        RefreshContact();
    });
    return count;
}

void CContactController::RefreshContact() {
    for (const int32_t id : m_refreshList) {
        ZQLOG_MESSAGE(L"... ... ... RefreshContact : %d", id);
        ZqGetContactInfo(_ZqAsyncArgs{Util::CoreCurrentAgent(), 0, 0}, id, &IgnoreResult);
    }
    m_refreshList.clear();
}

std::shared_ptr<TContactInfo> CContactController::FindContactInfo(int32_t id) const {
    return std::dynamic_pointer_cast<TContactInfo>(FindContact(id));
}

// Files a new contact or updates the held one in place, so whoever holds the item keeps the
// current one.
std::shared_ptr<TContactInfo> CContactController::AddContact(const _ZqContactCatalog& record) {
    if (auto held = FindContactInfo(record.contactId)) {
        // A second report of a held contact updates it where it is instead of filing a second item.
        RemoveFromGroups(*held);
        // The old state is read before Update overwrites it; going from offline to online gives 1
        // - 0, so AddOnline gets 1, and the reverse gives -1.
        const bool wasOnline = IsContactOnline(*held);
        held->Update(record);
        AddToGroups(held);
        AddOnline(static_cast<int>(IsContactOnline(*held)) - static_cast<int>(wasOnline));
        return held;
    }
    auto item = std::make_shared<TContactInfo>();
    item->Update(record);
    MutableContacts()[item->GetId()] = item;
    AddToGroups(item);
    return item;
}

// Kind 3 goes to the strangers whatever its group ids say, and a contact without ids goes to the
// ungrouped. Otherwise it is filed in each of its groups that exists; an id with no group is
// skipped, so a contact with ids 7 and 9 where only 7 exists is in one group.
void CContactController::AddToGroups(const std::shared_ptr<TContactInfo>& item) {
    auto& groups = MutableGroups();
    if (groups.size() < kFixedGroups) return;
    if (item->GetKind() == 3) {
        InsertIntoGroup(*groups[1], item);
        return;
    }
    const auto& ids = *item->GetGroupIds();
    if (ids.empty()) {
        InsertIntoGroup(*groups[0], item);
        return;
    }
    for (const int32_t id : ids)
        if (const auto group = FindGroup(id)) InsertIntoGroup(*group, item);
}

// Mirrors the choices of AddToGroups and reads the item's present kind and ids, so it must run
// before Update changes them; otherwise the item would stay in its old groups.
bool CContactController::RemoveFromGroups(const TContactInfo& item) {
    auto& groups = MutableGroups();
    if (groups.size() < kFixedGroups) return false;
    if (item.GetKind() == 3) return RemoveFromGroup(*groups[1], item);
    const auto& ids = *item.GetGroupIds();
    if (ids.empty()) return RemoveFromGroup(*groups[0], item);
    bool online = false;
    // RemoveFromGroup stands left of || so that it runs for each group even once online is true.
    for (const int32_t id : ids)
        if (const auto group = FindGroup(id)) online = RemoveFromGroup(*group, item) || online;
    return online;
}

void CContactController::RemoveContact(int32_t id) {
    const auto item = FindContactInfo(id);
    if (!item) return;
    RemoveFromGroups(*item);
    MutableContacts().erase(id);
}

void CContactController::OnContactChanged(int32_t contactId, int32_t kind) {
    if (kind == 1) {
        CatalogRecord catalog(contactId);
        if (catalog.record == nullptr) return;
        const auto item = AddContact(*catalog.record);
        AddContactChange(0, contactId, -1);
        for (const int32_t groupId : *item->GetGroupIds()) AddGroupChange(2, groupId, 2);
        FireChanges();
    } else if (kind == 2) {
        const auto item = FindContactInfo(contactId);
        if (!item) return;
        // A copy, taken before the subscribers run, names the groups to report after the contact
        // is gone.
        const std::vector<int32_t> groupIds = *item->GetGroupIds();
        AddContactChange(1, contactId, -1);
        FireChanges();  // the subscribers see the removal while the item is still held
        RemoveContact(contactId);
        for (const int32_t groupId : groupIds) AddGroupChange(2, groupId, 2);
        FireChanges();
    }
}

void CContactController::OnContactGroupChanged(const _ZqContactGroupChangedArgs& args) {
    switch (args.kind) {
    case 1:
        AddGroupSorted(MutableGroups(), MakeGroup(args.groupId, Text(args.name)));
        AddGroupChange(0, args.groupId, -1);
        FireChanges();
        break;
    case 2:
        // The removal is announced while FindGroup can still find the group.
        AddGroupChange(1, args.groupId, -1);
        FireChanges();
        if (const auto group = FindGroup(args.groupId)) RemoveGroupFromList(MutableGroups(), *group);
        break;
    case 3: {
        const auto group = std::dynamic_pointer_cast<TContactGroup>(FindGroup(args.groupId));
        if (!group) return;
        // The group is taken out and filed again so that AddGroupSorted picks its place under the
        // new name; the local pointer keeps it alive in between.
        group->m_name = Text(args.name);
        RemoveGroupFromList(MutableGroups(), *group);
        AddGroupSorted(MutableGroups(), group);
        AddGroupChange(2, args.groupId, 1);
        FireChanges();
        break;
    }
    default:
        break;
    }
}

// Changes from the whole batch are queued and fired once at the end. Null items count as an empty
// batch.
void CContactController::UpdateContactList(int32_t count, const _ZqContactsInfoItem* items) {
    if (items == nullptr) count = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t id = items[i].contactId;
        if (items[i].change & kCoreRelationChanged) {
            // The held status must be read before UpdateContact replaces it. A held 0 against a
            // core 1 gives the accepted notice, against 2 the refused one; a contact not held has
            // -1 and gives neither.
            const auto held = FindContactInfo(id);
            const int32_t before = held ? held->GetRelationStatus() : -1;
            CatalogRecord catalog(id);
            if (catalog.record != nullptr) {
                const int32_t after = catalog.record->relationStatus;
                if (before == 0 && after == 2) NotifyRelationChange(kNoticeRefused, *catalog.record);
                if (before == 0 && after == 1) NotifyRelationChange(kNoticeAccepted, *catalog.record);
                ZQLOG_MESSAGE(L"UpdateContactList:(relationstatus) old: %d --- new: %d", before, after);
            }
        }
        if (items[i].change & kCoreContactDataChanged) UpdateContact(id);
    }
    FireChanges();
}

// Updates held contacts only and queues the changes without firing them; the caller does that.
void CContactController::UpdateContact(int32_t id) {
    CatalogRecord catalog(id);
    if (catalog.record == nullptr || catalog.record->relationKind == 0) return;
    const auto item = FindContactInfo(id);
    if (!item) return;
    int32_t before = kNoStatus;
    if (m_noticesArmed) GetContactStatusText(*item, before);
    const bool wasOnline = IsContactOnline(*item);
    RemoveFromGroups(*item);
    item->Update(*catalog.record);
    AddToGroups(item);
    // Trace level: a presence batch after sign-in updates every contact.
    ZQLOG_TRACE(L"update contact: name : %ls ,  id: %ls", item->GetNickname(), item->serviceNo());
    const bool isOnline = IsContactOnline(*item);
    AddOnline(static_cast<int>(isOnline) - static_cast<int>(wasOnline));
    if (m_noticesArmed) {
        int32_t after = kNoStatus;
        GetContactStatusText(*item, after);
        // Only a drop from above kStatusBusy to it or below marks an arrival; moves within either
        // side do not.
        if (before > kStatusBusy && after <= kStatusBusy) {
            ZQLOG_MESSAGE(L"ContactController---online");
            item->SetCameOnline(true);
        }
    }
    AddContactChange(2, id, static_cast<int32_t>(item->GetChangeMask()));
    const auto order = GetContactOrder();
    const auto& ids = *item->GetGroupIds();
    for (const int32_t groupId : ids) {
        if (groupId == -2) continue;
        if (const auto group = FindGroup(groupId)) {
            KeepSorted(*group->GetMembers(), *item, order);
            AddGroupChange(2, groupId, 2);
        }
    }
    if (ids.empty()) {
        if (const auto group = FindGroup(kUngroupedGroupId)) KeepSorted(*group->GetMembers(), *item, order);
    }
}

void CContactController::NotifyRelationChange(int noticeKind, const _ZqContactCatalog& record) {
    std::wstring info = Text(record.localName);
    if (info.empty()) info = Text(record.nickname);
    if (noticeKind == kNoticeRefused) info += L"拒绝成为您的好友";
    std::wstring value = Text(record.sid);
    if (value.empty()) value = Text(record.userId);
    ContactHost::PopupLadderWindow(noticeKind, info, L"Quillo企业版", ContactHost::NoticePortrait(record.contactId),
                                   value);
}

std::wstring CContactController::GetContactStatus(int32_t id, int32_t& code) const {
    const auto item = FindContactInfo(id);
    if (!item) {
        code = kNoStatus;
        return {};
    }
    code = kNoStatus;
    return GetContactStatusText(*item, code);
}

// A linear scan with exact comparison; when two contacts share a number, the first in the map's
// order wins.
int32_t CContactController::FindContactByText(const std::wstring& text, bool byServiceNo) const {
    if (text.empty()) return -1;  // a contact without a number must not match
    for (const auto& [id, data] : GetContactMap()) {
        const TContactInfo* item = AsContact(*data);
        if (item && (byServiceNo ? item->serviceNo() : item->mobileNo()) == text) return id;
    }
    return -1;
}

// An id that is not held counts as a stranger. Only the first group id is looked at, and a pending
// or refused relation counts too, whatever the groups.
bool CContactController::IsStranger(int32_t id) const {
    const auto item = FindContactInfo(id);
    if (!item) return true;
    const auto& groups = *item->GetGroupIds();
    if (!groups.empty() && groups.front() == kStrangerGroupId) return true;
    int32_t code = kNoStatus;
    GetContactStatusText(*item, code);
    return code == kStatusPending || code == kStatusRefused;
}

bool CContactController::IsMobileOnlyContact(int32_t id) const {
    const auto item = FindContactInfo(id);
    return item && item->GetKind() == 2 && item->GetImEnabled() == 0 && !item->mobileNo().empty();
}

// Either value is enough, and they come from different fields: 5 is compared with the kind, 499
// with the basic presence. An id not held gives false.
bool CContactController::IsContactState5Or499(int32_t id) const {
    const auto item = FindContactInfo(id);
    return item && (item->GetKind() == 5 || item->GetBasicPresence() == 499);
}

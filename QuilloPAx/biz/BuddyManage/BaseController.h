// CBaseController: a UI-side cache of a list of groups and their members, shown by the trees. It keeps the group
// list (the first GetFixedGroupCount() groups in their fixed order, the rest sorted by the group order), the items
// by id, and two queues of change records that FireChanges hands to the subscribers as batches. A subscriber that
// connects with ConnectChange gets the reset record {0, 0, -1} in both queues at once, so it fills itself from the
// lists. The contact controller and the group controller of the groups UI derive from it. UI thread only.
#pragma once

#include "QuilloPAx/Main/util/SignalSlot.h"
#include "QuilloPAx/biz/BuddyManage/TBaseGroupData.h"
#include "QuilloPAx/search/TBaseContactData.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class CBaseController : public CSignalSlot {
public:
    using GroupList = std::vector<TBaseGroupDataPtr>;
    using ContactMap = ContactItemMap;
    using ContactOrder = std::function<bool(const TBaseContactDataPtr&, const TBaseContactDataPtr&)>;
    using GroupOrder = std::function<bool(const TBaseGroupDataPtr&, const TBaseGroupDataPtr&)>;

    // The status code of an item with no status (callers start the code of GetStatusText with it).
    static constexpr int32_t kNoStatus = 0x10000000;

    CBaseController() = default;
    ~CBaseController() override;

    // Connects the batch slot, then queues the reset record in both queues and fires them.
    boost::signals2::connection ConnectChange(const ContactSignal::slot_type& slot) override;

    // The status text of an item and its code; the base gives an empty text and leaves the code.
    virtual std::wstring GetStatusText(const TBaseContactData& item, int32_t& code) const;
    virtual int GetFixedGroupCount() const { return 0; }
    // Fill the group list and the item map from the core; each answers the number of entries the core gave.
    virtual int LoadGroups() { return 0; }
    virtual int LoadContacts() { return 0; }
    // The orders of the member lists and of the groups after the fixed ones; the base has none.
    virtual ContactOrder GetContactOrder() const { return {}; }
    virtual GroupOrder GetGroupOrder() const { return {}; }
    virtual bool IsOnline(const TBaseContactData& item) const;

    // Takes the fixed group count, loads the groups, then the items; answers the number of items.
    int Load();
    // Empties both queues, the group list and the item map, zeroes the online count and resets the hub (queued
    // batches and the subscriptions of ConnectChange are dropped).
    virtual void Clear();

    // Lookups; an id the cache does not hold gives an empty pointer.
    TBaseContactDataPtr FindContact(int32_t id) const;
    TBaseGroupDataPtr FindGroup(int32_t id) const;
    const GroupList& GetGroupList() const { return m_groups; }
    const ContactMap& GetContactMap() const { return m_contacts; }
    // The group's index among the groups after the fixed ones; for an id the list does not hold, the number of
    // those groups.
    int GetGroupIndex(int32_t id) const;
    // The id and name of the group at that index after the fixed ones; -1000 and no name past the end.
    int32_t GetGroupAt(int index, std::wstring& name) const;
    // The id of the first group (fixed ones included) of that name; -1000 for an empty name or none.
    int32_t FindGroupIdByName(const std::wstring& name) const;
    // The item's index in the group's member list; -1 when the group is not in the list or the item not in it.
    int GetContactIndexInGroup(int32_t groupId, int32_t contactId) const;
    size_t GetContactCount() const { return m_contacts.size(); }
    // Items that came online minus those that went offline since the last Clear.
    int GetOnlineCount() const { return m_onlineCount; }

    // The change queues and their delivery: group records first, then contact records, each queue as one batch.
    void AddContactChange(int32_t kind, int32_t id, int32_t mask);
    void AddGroupChange(int32_t kind, int32_t id, int32_t mask);
    void FireChanges();
    void FireGroupChanges();
    void FireContactChanges();

    // Membership of one group, kept in the contact order; an online item counts in the group's online count.
    void InsertIntoGroup(TBaseGroupData& group, const TBaseContactDataPtr& item);
    // False when the item was not a member; otherwise whether it counted as online.
    bool RemoveFromGroup(TBaseGroupData& group, const TBaseContactData& item);
    // Appends the group and sorts the groups after the fixed ones.
    void AddGroupSorted(GroupList& list, const TBaseGroupDataPtr& group);
    void RemoveGroupFromList(GroupList& list, const TBaseGroupData& group);

protected:
    GroupList& MutableGroups() { return m_groups; }
    ContactMap& MutableContacts() { return m_contacts; }
    void AddOnline(int delta) { m_onlineCount += delta; }
    int FixedCount() const { return m_fixedCount; }

private:
    ContactChanges m_contactQueue;
    GroupChanges m_groupQueue;
    GroupList m_groups;
    ContactMap m_contacts;
    int m_fixedCount = 0;
    int m_onlineCount = 0;
};

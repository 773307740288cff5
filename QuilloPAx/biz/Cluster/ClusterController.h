// CClusterController: the groups UI's mirror of the user's personal groups and their members, fed only by the
// core's group events (the callback adapter calls the handlers below) and read back through the group queries.
// Groups are kept in the group order, each group's members in the member order; every change reaches the
// subscribers as change records with mask -1 (a group or member number as id, (0, 0) after a whole load). It
// also opens the core conversation of the user's groups so that group messages flow. UI thread only.
#pragma once

#include "QuilloPAx/Main/util/Singleton.h"
#include "QuilloPAx/biz/BuddyManage/BaseController.h"
#include "QuilloPAx/biz/Cluster/ClusterItems.h"

#include <cstdint>
#include <string>
#include <vector>

#include <zqlib/ZqEvents.h>

class CClusterController : public CBaseController, public Singleton2<CClusterController> {
public:
    using Singleton2<CClusterController>::Instance;

    CClusterController() = default;
    ~CClusterController() override;

    // The core's group events.
    void GroupLoadStatusChanged(const _ZqPGroupLoadStatusArgs& args);
    void OnGroupModified(const _ZqPGroupModifyArgs& args);
    void OnMemberInfoChanged(const _ZqPGroupMemberModifyArgs& args);
    void OnGroupInfoChanged(const _ZqPGroupChangedArgs& args);
    void OnMemberChanged(const _ZqPGroupMemberChangedArgs& args);

    // The members of the group with that group id whose identity is the filter (-1: all); none for an unknown
    // group.
    std::vector<TClusterInfoPtr> GetMembers(int32_t groupId, int identity) const;
    std::vector<TClusterInfoPtr> GetAllMembers(int32_t groupId) const { return GetMembers(groupId, -1); }
    TClusterListPtr FindGroupById(int32_t groupId) const;
    // The group number of the group with that group id; 0 for none.
    int32_t GetGroupKey(int32_t groupId) const;
    int CountOwnedGroups() const;
    // "name/group number" of each group the user owns, in list order.
    std::vector<std::wstring> GetOwnedGroupTitles() const;
    TClusterListPtr FindCluster(int32_t groupNumber) const;
    TClusterInfoPtr FindMember(int32_t memberNumber) const;

    // Empties the items and queues like the base, forgets the opened groups and the last removed group key (a new
    // agent numbers its groups from 1 again) and marks the groups to be opened at the next list load.
    void Clear() override;

    // The member order: online before offline, then owner, administrators, members, others; then the sort name.
    static bool CompareMembers(const TBaseContactDataPtr& a, const TBaseContactDataPtr& b);
    // The group order: by the user's identity (others last), then the names character by character (others,
    // digits, letters ignoring case, then other characters by their pinyin), the shorter first, the lower number.
    static bool CompareGroups(const TBaseGroupDataPtr& a, const TBaseGroupDataPtr& b);

    ContactOrder GetContactOrder() const override { return &CompareMembers; }
    GroupOrder GetGroupOrder() const override { return &CompareGroups; }
    bool IsOnline(const TBaseContactData& item) const override;

    const std::vector<int32_t>& OpenedGroups() const { return m_openedGroups; }
    int32_t LastRemovedGroupKey() const { return m_lastRemovedKey; }

protected:
    // A member record goes to the subscribers of the member's group number, else of the group that lost it last.
    int GroupKeyOf(const IContactSubscriber::contact_chg& change) const override;

private:
    TClusterListPtr CreateGroupItem(const _ZqPGroupDetail& record);
    // Takes the group out of the list, updates it, queues its change and puts it back in order.
    void ReplaceGroupItem(const TClusterListPtr& group, const _ZqPGroupDetail& record);
    void RemoveGroupItem(const TClusterListPtr& group);
    void InsertGroupSorted(const TClusterListPtr& group);
    TClusterInfoPtr CreateMemberItem(const _ZqPGroupMember& record);
    void UpdateMemberItem(const _ZqPGroupMember& record);
    void RemoveMemberItem(const TClusterInfoPtr& member);
    void InsertMember(const TClusterInfoPtr& member);
    void TakeOutMember(const TClusterInfo& member);
    void OpenGroup(int32_t groupId);
    void LoadGroupList();
    void LoadMembers(int32_t groupId);

    std::vector<int32_t> m_openedGroups;
    int32_t m_lastRemovedKey = -1;
};

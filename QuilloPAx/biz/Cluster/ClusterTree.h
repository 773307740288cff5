// CClusterTree: the group tree of the main panel: one root row per personal group, one child row per member in the
// group controller's order. On top of the base tree it decides what rows show: a group's name (its number when it
// has none), the request or deleted icon of a pending or gone group, its portrait and introduction; a member's
// presence icon, the owner's and administrators' role icons and texts, and the self flag on the user's own row.
// Every whole load rebuilds the tree, each group row followed by its members. UI thread only.
#pragma once

#include "QuilloPAx/biz/BuddyManage/BaseTree.h"

#include <cstdint>

class CClusterController;

class CClusterTree : public CBaseTree {
public:
    // The icons it adds to the tree control, with their sizes.
    static constexpr const wchar_t* kOwnerIcon = L"xresource\\clustertreeowner.png";
    static constexpr const wchar_t* kAdminIcon = L"xresource\\clustertreeadmin.png";
    static constexpr const wchar_t* kRequestIcon = L"xresource\\clusterrequest.png";
    static constexpr const wchar_t* kDeletedIcon = L"xresource\\clusterdelete.png";
    static constexpr const wchar_t* kGroupImage = L"xresource\\clusterHeadpic.bmp";

    explicit CClusterTree(SinkFactory sinks = {});
    ~CClusterTree() override;

    // Loads the four icons, then attaches as the base does (which fills the tree).
    void Attach(CBaseController* controller) override;
    // The main panel's group tree; none without a panel.
    ns_quillo_ui::itree* GetTreeCtrl() override;
    std::unique_ptr<EventSink> CreateEventSink() override { return MakeEventSink(m_sinks); }
    // A reset rebuilds the whole tree.
    void InitGroups() override;
    void InitContacts() override;
    void InsertContactInGroups(const TBaseContactDataPtr& contact, int groupFilter) override;
    void UpdateGroupItem(HTREEITEM node, const TBaseGroupDataPtr& group) override;
    void UpdateContactItem(HTREEITEM node, const TBaseGroupDataPtr& group, const TBaseContactDataPtr& contact) override;

    // The group id of the group a row belongs to; 0 for none.
    int32_t GetNodeGroupId(HTREEITEM node);
    // The number of groups the panel was last given.
    int GetGroupCount() const { return m_groupCount; }

    int GetOwnerIcon() const { return m_ownerIcon; }
    int GetAdminIcon() const { return m_adminIcon; }
    int GetRequestIcon() const { return m_requestIcon; }
    int GetDeletedIcon() const { return m_deletedIcon; }

private:
    CClusterController* Clusters() const;
    void Rebuild();

    SinkFactory m_sinks;
    int m_ownerIcon = -1;
    int m_adminIcon = -1;
    int m_requestIcon = -1;
    int m_deletedIcon = -1;
    int m_groupCount = 0;
    bool m_rebuilding = false;
};

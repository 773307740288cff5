// CBaseTree: keeps one QuilloUI tree control in step with a data controller: one node per displayed group, one
// node per (contact, group) pair with a presence icon and its texts, a caption with online and total counts per
// group node. It fills itself from the reset records the controller sends when it subscribes and then applies the
// change records one by one, keeping each contact where the controller's sorted member lists put it.
//
// Root layout: the contacts at the root (the ungrouped pseudo-group) first, then the displayed groups in the
// controller's order (its fixed groups are not shown), then, in the main tree, the strangers group. An insert
// position n means after the child of index n; -1 means as first child.
//
// Each node's record (TreeItem) belongs to the tree and is freed once, with its node; whatever must outlive a
// node keeps a copy (TreeItemRef) and finds the node again by its ids. UI thread only.
#pragma once

#include "QuilloPAx/Main/util/SignalSlot.h"
#include "QuilloPAx/biz/BuddyManage/TreeItem.h"

#include <boost/signals2/connection.hpp>
#include <boost/signals2/trackable.hpp>
#include <quilloui.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class CBaseController;

// A copy of a node's record that may outlive the node: the kind and the shared items, no texts.
TreeItem TreeItemRef(const TreeItem& item);
// The ids a record stands for: its contact's (0 for a group node) and its group's (the ungrouped pseudo-group
// when it has none).
int32_t TreeItemContactId(const TreeItem& item);
int32_t TreeItemGroupId(const TreeItem& item);
// The nodes a menu or a command acts on, as copies.
using TreeSelection = std::vector<TreeItem>;

class CBaseTree : public boost::signals2::trackable {
public:
    // The sink of the tree control's events that a derived tree creates; the tree registers it with the
    // control's event source at Attach and deletes it at Detach.
    class EventSink : public ns_quillo_ui::ievent_callback {
    public:
        virtual ~EventSink() = default;
        virtual void Attach(CBaseTree* tree) = 0;
        virtual void Detach() = 0;
    };

    // Makes a derived tree's event sink (none: no sink).
    using SinkFactory = std::function<std::unique_ptr<EventSink>()>;

    struct GroupNode {
        HTREEITEM node = nullptr;
        int position = -1;
    };

    // The presence icons (kPresenceIconFiles) are loaded in their order at Attach; index by status in
    // UpdateContactItem.
    static constexpr unsigned kGroupNodeStyle = ns_quillo_ui::kTreeGroupRow;

    CBaseTree();
    CBaseTree(const CBaseTree&) = delete;
    CBaseTree& operator=(const CBaseTree&) = delete;
    virtual ~CBaseTree();

    virtual void Attach(CBaseController* controller);
    virtual void Detach();
    virtual ns_quillo_ui::itree* GetTreeCtrl() { return nullptr; }
    virtual std::unique_ptr<EventSink> CreateEventSink() { return nullptr; }
    virtual void OnContactChanges(const CSignalSlot::ContactChanges& changes);
    virtual void OnGroupChanges(const CSignalSlot::GroupChanges& changes);
    virtual void InitGroups();
    virtual void InitContacts();
    virtual void AddGroup(int groupId);
    // Nodes for the contact in its groups (groupFilter 0: all of them, else only that one).
    virtual void InsertContactInGroups(const TBaseContactDataPtr& contact, int groupFilter);
    virtual void UpdateGroupItem(HTREEITEM node, const TBaseGroupDataPtr& group);
    virtual void UpdateContactItem(HTREEITEM node, const TBaseGroupDataPtr& group, const TBaseContactDataPtr& contact);
    virtual HTREEITEM InsertRootContact(int position, const TBaseContactDataPtr& contact);
    virtual HTREEITEM InsertRootGroup(int position, const TBaseGroupDataPtr& group);
    virtual HTREEITEM InsertSubGroup(HTREEITEM parent, int position, const TBaseGroupDataPtr& group);
    virtual HTREEITEM InsertContact(HTREEITEM groupNode, int position, const TBaseContactDataPtr& contact);

    void AddContactItems(const IContactSubscriber::contact_chg& change);
    void RemoveContactItems(const IContactSubscriber::contact_chg& change);
    void ProcessContactChange(const IContactSubscriber::contact_chg& change);
    void ProcessGroupChange(const IContactSubscriber::group_chg& change);
    // Forgets the group's contact nodes (their records go with the group node when it is deleted).
    void RemoveGroupContacts(HTREEITEM groupNode);
    void DeleteItem(HTREEITEM node);
    void ClearTree();
    // Re-captions the groups and re-texts the contacts of the first and the expanded groups, then redraws. Only
    // groups touched since the last refresh are done again: nodes get their texts when they are inserted and
    // items change only with a change record, so the others would get the same texts.
    void RefreshVisibleItems();
    void RefreshGroupContacts(const TBaseGroupDataPtr& group);

    // In-place edits: the edited node is kept as a copy and found again by its ids when the edit ends.
    void BeginEdit(const TreeItem& item);
    void EditContactName(int groupId, int contactId, const std::wstring& text);
    void EditGroupName(int groupId, const std::wstring& text);
    // The node being edited (a copy; kind -1 when none) and the group's name before the edit.
    const TreeItem& GetEditedItem() const { return m_edited; }
    const std::wstring& GetGroupNameBeforeEdit() const { return m_groupNameBeforeEdit; }
    // Ends the edit: the node's current record when it still exists, else null (and nothing is to be sent).
    const TreeItem* TakeEditedItem();

    bool HasExpandedGroup();
    void CollapseAll();
    int ChildCount(HTREEITEM node);
    GroupNode FindGroupItem(int groupId) const;
    HTREEITEM FindContactItem(int contactId, int groupId) const;
    bool IsContactInGroup(int contactId, int groupId) const;
    int GetContactIndex(int groupId, int contactId) const;
    CBaseController* GetController() const { return m_controller; }
    // The record of a node of this tree, or null.
    const TreeItem* GetItem(HTREEITEM node);
    // The nodes of a contact by group id.
    const std::map<int, HTREEITEM>* FindContactNodes(int contactId) const;
    int GetTopLevelCount() const { return m_topLevelCount; }
    int GetStrangerCount() const { return m_strangerCount; }

    // The icon index of a status code; a blocked contact gets index 7 whatever its code.
    static int PresenceIconIndex(int32_t code, bool blocked);
    // The node texts of a contact: the first non-empty of local name, nickname, mobile number, else the service
    // number.
    static std::wstring ContactNodeName(const TBaseContactData& contact);

protected:
    // The status text and code of a contact as the controller decides them (code starts at "none").
    std::wstring StatusOf(const TBaseContactData& contact, int32_t& code) const;
    HTREEITEM InsertGroupNode(HTREEITEM parent, int position, const TBaseGroupDataPtr& group, int storedPosition);
    HTREEITEM InsertContactNode(HTREEITEM parent, int position, const TBaseContactDataPtr& contact,
                                const TBaseGroupDataPtr& group);
    TreeItem* Record(HTREEITEM node);
    void MarkStale(int groupId) { m_staleGroups.insert(groupId); }
    // A sink from the factory, attached to this tree.
    std::unique_ptr<EventSink> MakeEventSink(const SinkFactory& sinks);
    // Frees the records of the node and its descendants and deletes them from the control.
    void DeleteNode(HTREEITEM node);

    int m_topLevelCount = 0;
    int m_strangerCount = 0;
    std::map<int, GroupNode> m_groupNodes;
    std::map<int, std::map<int, HTREEITEM>> m_map_contacts_item_info;
    // The one owner of each node's record.
    std::unordered_map<HTREEITEM, std::unique_ptr<TreeItem>> m_records;
    CBaseController* m_controller = nullptr;
    std::unique_ptr<EventSink> m_sink;
    ns_quillo_ui::itree* m_tree = nullptr;
    TreeItem m_edited;
    std::vector<int> m_icons;
    // Groups touched since the last refresh; all of them after the tree was cleared.
    std::set<int> m_staleGroups;
    bool m_allStale = true;
    std::wstring m_groupNameBeforeEdit;
    boost::signals2::scoped_connection m_groupConnection;
    boost::signals2::scoped_connection m_contactConnection;
};

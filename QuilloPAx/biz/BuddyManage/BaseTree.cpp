/*
 * Turns the controller's change batches into node inserts, deletions and text updates on the tree
 * control. Group batches arrive in OnGroupChanges and contact batches in OnContactChanges; both
 * apply their records in order and end with a refresh. Inserting fills three tables that must
 * agree with the control: the record by node handle, the node by group id, and the nodes by
 * contact and group id. DeleteItem and RemoveGroupContacts take the entries out again. Groups have
 * to be in the tree before their contacts, because a contact is not inserted under a group that
 * has no node.
 */
#include "QuilloPAx/biz/BuddyManage/BaseTree.h"

#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/biz/BuddyManage/BaseController.h"
#include "QuilloPAx/biz/BuddyManage/ContactStatus.h"
#include "QuilloPAx/UI/PickerPieces.h"

#include <iterator>

using ns_quillo_ui::kNodeExpanded;
using ns_quillo_ui::kNodeSelected;
using ns_quillo_ui::tree_insert;

TreeItem TreeItemRef(const TreeItem& item) {
    TreeItem copy;
    copy.kind = item.kind;
    copy.contact = item.contact;
    copy.group = item.group;
    return copy;
}

int32_t TreeItemContactId(const TreeItem& item) { return item.contact ? item.contact->GetId() : 0; }

int32_t TreeItemGroupId(const TreeItem& item) { return item.group ? item.group->GetId() : kUngroupedGroupId; }

// Kind -1 means that no edit is open; TakeEditedItem then looks up nothing and answers null.
CBaseTree::CBaseTree() { m_edited.kind = -1; }

CBaseTree::~CBaseTree() = default;

// The control, the sink and the icons must be ready before the controller is connected, because
// connecting already delivers the reset records and so fills the tree from inside this call. With
// a null controller the control is set up but nothing is connected.
void CBaseTree::Attach(CBaseController* controller) {
    m_controller = controller;
    m_tree = GetTreeCtrl();
    m_sink = CreateEventSink();
    if (m_sink && m_tree) m_tree->get_control()->get_event_source()->add_callback(m_sink.get());
    m_icons.clear();
    if (m_tree)
        for (const wchar_t* icon : kPresenceIconFiles) m_icons.push_back(m_tree->add_image(icon, 16, 16));
    if (!m_controller) return;
    // The group slot is connected before the contact slot: ConnectChange fires both queues, groups
    // first, so InitGroups has made the group nodes by the time InitContacts looks for them. In
    // the other order the group part of that reset would find no group slot here.
    m_groupConnection = m_controller->ConnectChangeEx([this](const CSignalSlot::GroupChanges& changes) {
        OnGroupChanges(changes);
    });
    m_contactConnection = m_controller->ConnectChange([this](const CSignalSlot::ContactChanges& changes) {
        OnContactChanges(changes);
    });
}

// The connections go first so that no batch reaches a tree that is being emptied. The sink is
// taken off the control's event source before it is destroyed, as the control was given only a raw
// pointer to it.
void CBaseTree::Detach() {
    m_contactConnection.disconnect();
    m_groupConnection.disconnect();
    ClearTree();
    m_controller = nullptr;
    m_icons.clear();
    if (m_sink) {
        if (m_tree) m_tree->get_control()->get_event_source()->remove_callback(m_sink.get());
        m_sink->Detach();
        m_sink.reset();
    }
    m_edited = TreeItem();
    m_edited.kind = -1;
}

// Kind 0 adds, 1 removes and 2 changes a contact; other kinds are ignored. The closing refresh
// runs once for the batch, after its last record, and covers the groups marked stale on the way.
void CBaseTree::OnContactChanges(const CSignalSlot::ContactChanges& changes) {
    if (!m_controller || !m_tree) return;
    for (const auto& change : changes) {
        switch (change.kind) {
        case 0: AddContactItems(change); break;
        case 1: RemoveContactItems(change); break;
        case 2: ProcessContactChange(change); break;
        default: break;
        }
    }
    RefreshVisibleItems();
}

void CBaseTree::OnGroupChanges(const CSignalSlot::GroupChanges& changes) {
    if (!m_controller || !m_tree) return;
    for (const auto& change : changes) {
        switch (change.kind) {
        case 0:
            // Id 0 is the reset record: the whole tree is rebuilt instead of one group being
            // added.
            if (change.id != 0)
                AddGroup(change.id);
            else
                InitGroups();
            break;
        case 1:
            if (const GroupNode found = FindGroupItem(change.id); found.node) {
                // The contacts are forgotten first, because this walks the group's child nodes,
                // and DeleteItem does not touch the contact table when it is given a group.
                RemoveGroupContacts(found.node);
                DeleteItem(found.node);
            }
            break;
        case 2: ProcessGroupChange(change); break;
        default: break;
        }
    }
    RefreshVisibleItems();
}

void CBaseTree::InitGroups() {
    ClearTree();
    const auto& groups = m_controller->GetGroupList();
    const int fixed = m_controller->GetFixedGroupCount();
    int index = 0;
    // The first group shown goes in at -1 (first child) and each later one after its predecessor.
    // With 2 fixed groups in a list of 5, the groups at indexes 2, 3 and 4 are inserted at -1, 0
    // and 1.
    int position = -1;
    for (const TBaseGroupDataPtr& group : groups) {
        if (index++ < fixed) continue;
        InsertRootGroup(position++, group);
    }
    ZQLOG_TRACE(L"\n初始化组树！");
}

// Expects the group nodes to exist already; groups without a node are passed over. It does not
// clear old contact nodes, which InitGroups does through ClearTree.
void CBaseTree::InitContacts() {
    const auto& groups = m_controller->GetGroupList();
    const int fixed = m_controller->GetFixedGroupCount();
    int index = 0;
    for (const TBaseGroupDataPtr& group : groups) {
        if (index++ < fixed || group->GetId() < kNoParentGroupId) continue;
        const GroupNode found = FindGroupItem(group->GetId());
        if (!found.node) continue;
        // A copy: inserting reads the controller, which must not see the list change under it.
        const TBaseGroupData::Members members = *group->GetMembers();
        // The index in the sorted member list minus one is the sibling to insert after: index 0
        // gives -1, the first child, and index 3 gives 2. Going through the members in list order
        // means that those siblings are already there.
        for (const TBaseContactDataPtr& contact : members)
            InsertContact(found.node, GetContactIndex(group->GetId(), contact->GetId()) - 1, contact);
    }
    RefreshVisibleItems();
}

void CBaseTree::AddGroup(int groupId) {
    const TBaseGroupDataPtr group = m_controller->FindGroup(groupId);
    if (!group) return;
    // Root contacts stand before the groups, so their count shifts the position. With 2 root
    // contacts the group of index 0 gets 0 + 2 - 1 = 1, after the second contact; with none it
    // gets -1, the first child.
    const int position = m_controller->GetGroupIndex(groupId) + m_topLevelCount - 1;
    if (group->GetParentId() == kNoParentGroupId) {
        InsertRootGroup(position, group);
    } else if (const GroupNode parent = FindGroupItem(group->GetParentId()); parent.node) {
        InsertSubGroup(parent.node, position, group);
    }
}

// Ids below kNoParentGroupId and groups without a node are skipped, so a contact may end up with
// fewer nodes than groups, or with none. With a filter the loop stops at the matching group.
void CBaseTree::InsertContactInGroups(const TBaseContactDataPtr& contact, int groupFilter) {
    for (int32_t groupId : *contact->GetGroupIds()) {
        if (groupId < kNoParentGroupId) continue;
        if (groupFilter != 0 && groupId != groupFilter) continue;
        const GroupNode found = FindGroupItem(groupId);
        if (found.node) InsertContact(found.node, GetContactIndex(groupId, contact->GetId()) - 1, contact);
        if (groupFilter != 0) break;
    }
}

void CBaseTree::UpdateGroupItem(HTREEITEM node, const TBaseGroupDataPtr& group) {
    TreeItem* record = Record(node);
    if (!record || !group) return;
    const size_t members = group->GetMembers()->size();
    record->data.kind = TreeItemData::kGroup;
    record->data.groupName = *group->GetName();
    // A group with 12 members, 3 of them online, gets " (3/12)"; an empty group gets no count at
    // all.
    record->data.groupCount =
        members ? L" (" + std::to_wstring(group->GetOnlineCount()) + L"/" + std::to_wstring(members) + L")" : L"";
}

// Writes the texts into the node's record and sets only the images on the control;
// RefreshVisibleItems does the redraw. A status text such as Busy is stored as " [Busy]", and an
// empty one leaves no brackets. The mood is left blank when the contact's first group is the
// strangers group.
void CBaseTree::UpdateContactItem(HTREEITEM node, const TBaseGroupDataPtr&, const TBaseContactDataPtr& contact) {
    TreeItem* record = Record(node);
    if (!record || !contact) return;
    int32_t code = kStatusNone;
    const std::wstring status = StatusOf(*contact, code);
    const std::vector<int32_t>& groups = *contact->GetGroupIds();
    record->data.kind = TreeItemData::kContact;
    record->data.contact.name = ContactNodeName(*contact);
    record->data.contact.status = status.empty() ? std::wstring() : L" [" + status + L"]";
    record->data.contact.mood =
        !groups.empty() && groups.front() == kStrangerGroupId ? std::wstring() : contact->GetImpresa();
    const int icon = PresenceIconIndex(code, contact->IsBlocked() != 0);
    // The index is mapped to the number the control gave the image at Attach. When fewer images
    // were loaded, the plain index is used instead of reading past the end of m_icons.
    const int image = icon < static_cast<int>(m_icons.size()) ? m_icons[icon] : icon;
    m_tree->set_item_images(node, image, image);
}

// The results are positions in kPresenceIconFiles, so that list and these numbers must change
// together. Codes not listed here get 6.
int CBaseTree::PresenceIconIndex(int32_t code, bool blocked) {
    if (blocked) return 7;
    switch (code) {
    case kStatusAway: return 0;
    case kStatusOnline: return 1;
    case kStatusBusy: return 2;
    case kStatusSmsOnline: case kStatusMobileFriend: case kStatusHidden: return 3;
    case kStatusOffline: return 4;
    case kStatusPending: return 5;
    default: return 6;
    }
}

std::wstring CBaseTree::ContactNodeName(const TBaseContactData& contact) {
    for (std::wstring text : {contact.GetLocalName(), contact.GetNickname(), contact.GetMobileNo()})
        if (!text.empty()) return text;
    return contact.GetServiceNo();
}

std::wstring CBaseTree::StatusOf(const TBaseContactData& contact, int32_t& code) const {
    // The code is preset because a controller may leave it alone, as the base GetStatusText does;
    // the caller then gets kStatusNone rather than an old value.
    code = kStatusNone;
    return m_controller ? m_controller->GetStatusText(contact, code) : std::wstring();
}

HTREEITEM CBaseTree::InsertRootContact(int position, const TBaseContactDataPtr& contact) {
    const TBaseGroupDataPtr ungrouped = m_controller->FindGroup(kUngroupedGroupId);
    return InsertContactNode(TVI_ROOT, position, contact, ungrouped);
}

HTREEITEM CBaseTree::InsertRootGroup(int position, const TBaseGroupDataPtr& group) {
    return InsertGroupNode(TVI_ROOT, position, group, -1);
}

HTREEITEM CBaseTree::InsertSubGroup(HTREEITEM parent, int position, const TBaseGroupDataPtr& group) {
    const int stored = position == -1 ? ChildCount(parent) - 1 : position;
    HTREEITEM node = InsertGroupNode(parent, position, group, stored);
    // InsertGroupNode sets the record's kind but not its caption, so a subgroup is captioned here
    // at once. A root group gets its caption in the next refresh, as inserting marks it stale.
    if (node) UpdateGroupItem(node, group);
    return node;
}

// The group is taken from the parent node's record, so a handle this tree has no record for gives
// null and inserts nothing.
HTREEITEM CBaseTree::InsertContact(HTREEITEM groupNode, int position, const TBaseContactDataPtr& contact) {
    const TreeItem* parent = Record(groupNode);
    if (!parent) return nullptr;
    return InsertContactNode(groupNode, position, contact, parent->group);
}

HTREEITEM CBaseTree::InsertGroupNode(HTREEITEM parent, int position, const TBaseGroupDataPtr& group,
                                     int storedPosition) {
    if (!m_tree || !group) return nullptr;
    // The record is made before the node because the control stores its address as item data.
    // Moving the unique_ptr into m_records leaves that address unchanged, and if the insert fails
    // the record is freed on return.
    auto record = std::make_unique<TreeItem>();
    record->data.kind = TreeItemData::kGroup;
    record->kind = TreeItem::kGroup;
    record->group = group;
    tree_insert insert;
    insert.style = kGroupNodeStyle;
    const std::wstring name = *group->GetName();
    insert.text = name.c_str();
    insert.item_data = reinterpret_cast<INT_PTR>(record.get());
    HTREEITEM node = m_tree->insert_item_at(insert, parent, position);
    if (!node) return nullptr;
    m_records[node] = std::move(record);
    // One node per group id: inserting the same group again overwrites this entry, so the old node
    // has to be deleted first, as ProcessGroupChange does.
    m_groupNodes[group->GetId()] = GroupNode{node, storedPosition};
    MarkStale(group->GetId());
    return node;
}

HTREEITEM CBaseTree::InsertContactNode(HTREEITEM parent, int position, const TBaseContactDataPtr& contact,
                                       const TBaseGroupDataPtr& group) {
    if (!m_tree || !contact) return nullptr;
    auto record = std::make_unique<TreeItem>();
    record->kind = TreeItem::kContact;
    record->contact = contact;
    record->group = group;
    tree_insert insert;
    // This is only the text handed to the control, from the local name or the nickname. The
    // record's name comes from ContactNodeName, which also falls back to the numbers.
    const std::wstring display = contact->GetLocalName().empty() ? contact->GetNickname() : contact->GetLocalName();
    insert.text = display.c_str();
    insert.item_data = reinterpret_cast<INT_PTR>(record.get());
    HTREEITEM node = m_tree->insert_item_at(insert, parent, position);
    if (!node) return nullptr;
    m_records[node] = std::move(record);
    // A contact at the root is filed under the ungrouped id whatever group was passed. DeleteItem
    // derives the same id from the node's parent, so the two rules must stay in step or the entry
    // would not be found again.
    const int groupId = parent == TVI_ROOT ? kUngroupedGroupId : (group ? group->GetId() : kUngroupedGroupId);
    m_map_contacts_item_info[contact->GetId()][groupId] = node;
    MarkStale(groupId);
    // Has to follow the storing of the record, which UpdateContactItem looks up by node handle.
    UpdateContactItem(node, group, contact);
    return node;
}

void CBaseTree::AddContactItems(const IContactSubscriber::contact_chg& change) {
    if (change.id == 0) {
        InitContacts();
        return;
    }
    const TBaseContactDataPtr contact = m_controller->FindContact(change.id);
    if (!contact) {
        ZQLOG_WARNING(L"contact added for an unknown id %d; ignored", change.id);
        return;
    }
    InsertContactInGroups(contact, 0);
}

void CBaseTree::RemoveContactItems(const IContactSubscriber::contact_chg& change) {
    const auto found = m_map_contacts_item_info.find(change.id);
    if (found == m_map_contacts_item_info.end()) return;
    // Read before the deletions, because DeleteItem erases from the map behind found and drops the
    // contact's whole entry with its last node. The node handles are copied into a vector for the
    // same reason.
    const bool wasStranger = found->second.count(kStrangerGroupId) != 0;
    std::vector<HTREEITEM> nodes;
    for (const auto& [groupId, node] : found->second) nodes.push_back(node);
    for (HTREEITEM node : nodes) DeleteItem(node);
    // When the contact was a stranger and the count is down to 0, the strangers group node is
    // deleted too.
    if (wasStranger && m_strangerCount == 0)
        if (const GroupNode strangers = FindGroupItem(kStrangerGroupId); strangers.node) DeleteItem(strangers.node);
}

// Removes the contact's nodes and inserts them afresh, which picks up new groups and a new place
// in the sort order. A contact without any node is left alone, so a change record does not make a
// contact appear. The mask is not looked at.
void CBaseTree::ProcessContactChange(const IContactSubscriber::contact_chg& change) {
    const auto found = m_map_contacts_item_info.find(change.id);
    if (found == m_map_contacts_item_info.end()) {
        ZQLOG_TRACE(L"CBaseTree::ProcessContactChange ---it == m_map_contacts_item_info.end() ! ");
        return;
    }
    bool selected = false;
    int selectedGroup = 0;
    // The selection has to be noted before the nodes go. It is set again only if the contact still
    // has a node in the same group.
    for (const auto& [groupId, node] : found->second)
        if (m_tree->get_item_state(node) & kNodeSelected) {
            selected = true;
            selectedGroup = groupId;
            break;
        }
    RemoveContactItems(change);
    AddContactItems(change);
    if (selected)
        if (HTREEITEM node = FindContactItem(change.id, selectedGroup)) m_tree->set_item_state(node, kNodeSelected, kNodeSelected);
}

// Bit 0x1 is tested first, so a mask of 0x3 takes only that branch, which may rebuild the node.
// Bit 0x2 alone renews the caption and skips the ungrouped group.
void CBaseTree::ProcessGroupChange(const IContactSubscriber::group_chg& change) {
    MarkStale(change.id);
    const GroupNode found = FindGroupItem(change.id);
    if (change.mask & 0x1) {
        if (!found.node) return;
        const TBaseGroupDataPtr group = m_controller->FindGroup(change.id);
        if (group && m_controller->GetGroupIndex(change.id) + m_topLevelCount == found.position) {
            UpdateGroupItem(found.node, group);
            return;
        }
        // Read while the node still exists; the group is inserted again as a new node, which is
        // expanded at the end if the old one was.
        const bool expanded = (m_tree->get_item_state(found.node) & kNodeExpanded) != 0;
        RemoveGroupContacts(found.node);
        DeleteItem(found.node);
        if (change.id != 0)
            AddGroup(change.id);
        else
            InitGroups();
        // The contacts' nodes went with the old group node. The filter puts them back under this
        // group only; without it they would get second nodes in their other groups. If the
        // controller no longer has the group, nothing comes back.
        if (group) {
            const TBaseGroupData::Members members = *group->GetMembers();
            for (const TBaseContactDataPtr& contact : members) InsertContactInGroups(contact, change.id);
        }
        if (expanded)
            if (const GroupNode again = FindGroupItem(change.id); again.node)
                m_tree->set_item_state(again.node, kNodeExpanded, kNodeExpanded);
    } else if (change.mask & 0x2) {
        if (change.id == kUngroupedGroupId || !found.node) return;
        if (const TBaseGroupDataPtr group = m_controller->FindGroup(change.id)) UpdateGroupItem(found.node, group);
    }
}

// Erases only the table entries of the direct contact children; subgroup nodes are skipped. The
// nodes and their records stay until the group node is deleted, so a DeleteItem of the group is
// expected next.
void CBaseTree::RemoveGroupContacts(HTREEITEM groupNode) {
    const TreeItem* groupRecord = Record(groupNode);
    if (!groupRecord) return;
    const int groupId = TreeItemGroupId(*groupRecord);
    for (HTREEITEM child = m_tree->get_child(groupNode); child; child = m_tree->get_next_sibling(child)) {
        const TreeItem* record = Record(child);
        if (!record || record->kind != TreeItem::kContact) continue;
        const auto found = m_map_contacts_item_info.find(TreeItemContactId(*record));
        if (found == m_map_contacts_item_info.end()) continue;
        found->second.erase(groupId);
        if (found->second.empty()) m_map_contacts_item_info.erase(found);
        if (groupId == kStrangerGroupId) --m_strangerCount;
    }
}

void CBaseTree::DeleteItem(HTREEITEM node) {
    const TreeItem* record = Record(node);
    if (!record) return;
    if (record->kind == TreeItem::kGroup) {
        const int groupId = TreeItemGroupId(*record);
        const auto found = m_groupNodes.find(groupId);
        // The entry is dropped only if it still points at this node, so a newer node of the same
        // group keeps its entry.
        if (found != m_groupNodes.end() && found->second.node == node) m_groupNodes.erase(found);
        DeleteNode(node);
        return;
    }
    // The ids are copied out now because DeleteNode frees the record they come from.
    const int contactId = TreeItemContactId(*record);
    HTREEITEM parent = m_tree->get_parent(node);
    int groupId = kUngroupedGroupId;
    // A root contact lowers the top-level count once, whether the control reports no parent or a
    // parent without a record.
    if (parent) {
        const TreeItem* parentRecord = Record(parent);
        groupId = parentRecord ? TreeItemGroupId(*parentRecord) : kUngroupedGroupId;
        if (groupId == kStrangerGroupId) --m_strangerCount;
        if (groupId == kUngroupedGroupId) --m_topLevelCount;
    } else {
        --m_topLevelCount;
    }
    MarkStale(groupId);
    const auto found = m_map_contacts_item_info.find(contactId);
    if (found != m_map_contacts_item_info.end()) {
        found->second.erase(groupId);
        if (found->second.empty()) m_map_contacts_item_info.erase(found);
    }
    DeleteNode(node);
}

// Collects the descendants while the control can still be walked. For a group with 3 contacts it
// erases 4 records and then makes a single delete_item call on the group. Pointers from Record or
// GetItem to these nodes are invalid afterwards.
void CBaseTree::DeleteNode(HTREEITEM node) {
    std::vector<HTREEITEM> pending{node};
    while (!pending.empty()) {
        HTREEITEM current = pending.back();
        pending.pop_back();
        for (HTREEITEM child = m_tree->get_child(current); child; child = m_tree->get_next_sibling(child))
            pending.push_back(child);
        m_records.erase(current);
    }
    m_tree->delete_item(node);
}

void CBaseTree::ClearTree() {
    if (m_tree) m_tree->delete_all();
    m_topLevelCount = 0;
    m_strangerCount = 0;
    m_groupNodes.clear();
    m_map_contacts_item_info.clear();
    m_records.clear();
    m_staleGroups.clear();
    // No group is marked singly after a clear; the flag makes the next refresh cover them all.
    m_allStale = true;
}

void CBaseTree::RefreshVisibleItems() {
    if (!m_tree) return;
    HTREEITEM first = m_tree->get_root_item();
    // The loop runs over m_groupNodes itself, so overrides of the update methods must not delete
    // group nodes.
    for (const auto& [groupId, entry] : m_groupNodes) {
        if (!m_allStale && !m_staleGroups.count(groupId)) continue;
        const TBaseGroupDataPtr group = m_controller ? m_controller->FindGroup(groupId) : nullptr;
        if (!group) continue;
        UpdateGroupItem(entry.node, group);
        // The contacts of a collapsed group are skipped unless it is the first root item, yet its
        // stale mark is cleared below as well.
        if (entry.node == first || (m_tree->get_item_state(entry.node) & kNodeExpanded)) RefreshGroupContacts(group);
    }
    m_staleGroups.clear();
    m_allStale = false;
    m_tree->get_control()->redraw();
}

void CBaseTree::RefreshGroupContacts(const TBaseGroupDataPtr& group) {
    const int groupId = group->GetId();
    for (const TBaseContactDataPtr& contact : *group->GetMembers())
        if (HTREEITEM node = FindContactItem(contact->GetId(), groupId)) UpdateContactItem(node, group, contact);
}

void CBaseTree::BeginEdit(const TreeItem& item) {
    // The copy is stored before any label opens and replaces that of an earlier edit. A contact's
    // label starts with the local name, or with the nickname when there is none.
    m_edited = TreeItemRef(item);
    if (item.kind == TreeItem::kGroup) {
        if (item.group) EditGroupName(TreeItemGroupId(item), *item.group->GetName());
    } else if (item.contact) {
        const std::wstring local = item.contact->GetLocalName();
        EditContactName(TreeItemGroupId(item), TreeItemContactId(item), local.empty() ? item.contact->GetNickname() : local);
    }
}

void CBaseTree::EditContactName(int groupId, int contactId, const std::wstring& text) {
    HTREEITEM node = FindContactItem(contactId, groupId);
    if (!node) return;
    ZQLOG_TRACE(L"EditContactName... %s", text);
    m_tree->edit_label(node, text.c_str());
}

void CBaseTree::EditGroupName(int groupId, const std::wstring& text) {
    m_groupNameBeforeEdit = text;
    ZQLOG_TRACE(L"EditGroupName... %s", text);
    if (const GroupNode found = FindGroupItem(groupId); found.node) m_tree->edit_label(found.node, text.c_str());
}

// The stored edit is reset before the lookup, so a second call answers null. Searching by ids
// finds the node even if a change record rebuilt it during the edit. The record returned is valid
// only while its node exists.
const TreeItem* CBaseTree::TakeEditedItem() {
    const TreeItem edited = m_edited;
    m_edited = TreeItem();
    m_edited.kind = -1;
    HTREEITEM node = nullptr;
    if (edited.kind == TreeItem::kGroup)
        node = FindGroupItem(TreeItemGroupId(edited)).node;
    else if (edited.kind == TreeItem::kContact)
        node = FindContactItem(TreeItemContactId(edited), TreeItemGroupId(edited));
    return node ? Record(node) : nullptr;
}

bool CBaseTree::HasExpandedGroup() {
    for (const auto& [groupId, entry] : m_groupNodes)
        if (m_tree->get_item_state(entry.node) & kNodeExpanded) return true;
    return false;
}

// Walks only the root's own children, so the state of nested groups is not changed here.
void CBaseTree::CollapseAll() {
    if (!m_tree) return;
    for (HTREEITEM node = m_tree->get_root_item(); node; node = m_tree->get_next_sibling(node))
        m_tree->expand(node, false);
    m_tree->get_control()->redraw();
}

int CBaseTree::ChildCount(HTREEITEM node) {
    int count = 0;
    for (HTREEITEM child = m_tree->get_child(node); child; child = m_tree->get_next_sibling(child)) ++count;
    return count;
}

// Answers a copy, with a null node when the group is not shown. Using find rather than the index
// operator keeps a lookup from adding an empty entry.
CBaseTree::GroupNode CBaseTree::FindGroupItem(int groupId) const {
    const auto found = m_groupNodes.find(groupId);
    return found == m_groupNodes.end() ? GroupNode{} : found->second;
}

HTREEITEM CBaseTree::FindContactItem(int contactId, int groupId) const {
    const auto found = m_map_contacts_item_info.find(contactId);
    if (found == m_map_contacts_item_info.end()) return nullptr;
    const auto node = found->second.find(groupId);
    return node == found->second.end() ? nullptr : node->second;
}

bool CBaseTree::IsContactInGroup(int contactId, int groupId) const { return FindContactItem(contactId, groupId) != nullptr; }

int CBaseTree::GetContactIndex(int groupId, int contactId) const {
    return m_controller ? m_controller->GetContactIndexInGroup(groupId, contactId) : -1;
}

const TreeItem* CBaseTree::GetItem(HTREEITEM node) { return Record(node); }

// The pointer leads into the live table and dies with the contact's last node, so it must not be
// kept across a removal or a change record.
const std::map<int, HTREEITEM>* CBaseTree::FindContactNodes(int contactId) const {
    const auto found = m_map_contacts_item_info.find(contactId);
    return found == m_map_contacts_item_info.end() ? nullptr : &found->second;
}

// An empty factory, or one that gives nothing, yields null, which Attach accepts. The sink learns
// its tree here, before Attach registers it for events.
std::unique_ptr<CBaseTree::EventSink> CBaseTree::MakeEventSink(const SinkFactory& sinks) {
    std::unique_ptr<EventSink> sink = sinks ? sinks() : nullptr;
    if (sink) sink->Attach(this);
    return sink;
}

TreeItem* CBaseTree::Record(HTREEITEM node) {
    if (!node) return nullptr;
    const auto found = m_records.find(node);
    return found == m_records.end() ? nullptr : found->second.get();
}

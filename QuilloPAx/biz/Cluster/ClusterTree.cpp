/*
 * Shows the groups as root rows of the panel's tree control, with their members beneath. Both init
 * steps rebuild everything from the controller's lists, while a single contact is placed under its
 * group's existing row. The two update methods fill a row's record and its control item together,
 * using the icon indexes that Attach obtained. Two numbers identify a group here: the core's group
 * id, used for core queries and portraits, and the group number, the key by which rows are found.
 */
#include "QuilloPAx/biz/Cluster/ClusterTree.h"

#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/PersonPainters.h"
#include "QuilloPAx/UI/PortraitController.h"
#include "QuilloPAx/biz/Cluster/ClusterController.h"
#include "QuilloPAx/biz/Cluster/ClusterPanel.h"

#include <zqlib/ZqPGroup.h>

namespace {

// The base's presence icons that member rows show.
constexpr size_t kOnlineIcon = 1;
constexpr size_t kOfflineIcon = 4;

}  // namespace

CClusterTree::CClusterTree(SinkFactory sinks) : m_sinks(std::move(sinks)) {}

CClusterTree::~CClusterTree() = default;

ns_quillo_ui::itree* CClusterTree::GetTreeCtrl() {
    IClusterPanel* panel = ClusterPanel::Get();
    return panel ? panel->GetGroupTree() : nullptr;
}

// Null when no controller is attached or it is of another kind.
CClusterController* CClusterTree::Clusters() const { return dynamic_cast<CClusterController*>(GetController()); }

void CClusterTree::Attach(CBaseController* controller) {
    // The icons come first: attaching fills the tree, and its rows keep the icons' indexes.
    if (ns_quillo_ui::itree* tree = GetTreeCtrl()) {
        m_ownerIcon = tree->add_image(kOwnerIcon, 16, 16);
        m_adminIcon = tree->add_image(kAdminIcon, 16, 16);
        m_requestIcon = tree->add_image(kRequestIcon, 16, 16);
        m_deletedIcon = tree->add_image(kDeletedIcon, 21, 21);
    }
    CBaseTree::Attach(controller);
}

void CClusterTree::InitGroups() { Rebuild(); }

void CClusterTree::InitContacts() { Rebuild(); }

// The flag turns away a rebuild requested while one is running, which would clear rows still being
// inserted. Without a controller the tree is left as it is.
void CClusterTree::Rebuild() {
    if (!m_controller || m_rebuilding) return;
    m_rebuilding = true;
    ClearTree();
    // A position is the row's index less one, so three groups go in at -1, 0 and 1; members count
    // the same way within their group.
    int position = -1;
    for (const TBaseGroupDataPtr& group : m_controller->GetGroupList()) {
        HTREEITEM node = InsertRootGroup(position++, group);
        if (!node) continue;
        // A copy: inserting reads the controller, which must not see the list change under it.
        const TBaseGroupData::Members members = *group->GetMembers();
        int index = -1;
        for (const TBaseContactDataPtr& member : members) InsertContact(node, index++, member);
    }
    m_rebuilding = false;
    ZQLOG_TRACE(L"群组树已重建");
}

// A member carries the core's group id, but rows are found by group number, so the controller
// translates. Filter 0 admits whichever group the member is in; another value must equal that
// group's key. Nothing is inserted while the group has no row.
void CClusterTree::InsertContactInGroups(const TBaseContactDataPtr& contact, int groupFilter) {
    const auto* member = dynamic_cast<const TClusterInfo*>(contact.get());
    CClusterController* clusters = Clusters();
    if (!member || !clusters) return;
    const int32_t key = clusters->GetGroupKey(member->GetGroupId());
    if (groupFilter != 0 && groupFilter != key) return;
    const GroupNode found = FindGroupItem(key);
    // Index 0 is the first child: position -1.
    if (found.node) InsertContact(found.node, GetContactIndex(key, member->GetId()) - 1, contact);
}

void CClusterTree::UpdateGroupItem(HTREEITEM node, const TBaseGroupDataPtr& group) {
    TreeItem* record = Record(node);
    const auto* item = dynamic_cast<const TClusterList*>(group.get());
    if (!record || !item || !m_tree) return;
    // A group without a name is listed by its number.
    const std::wstring text = item->GetName()->empty() ? std::to_wstring(item->GetGroupNumber()) : *item->GetName();
    // -1 stands for no status icon, the case for owner, administrator and member.
    int status = -1;
    if (item->GetIdentity() == kClusterApplying) status = m_requestIcon;
    if (item->GetIdentity() == kClusterGone) status = m_deletedIcon;
    record->data.kind = TreeItemData::kGroup;
    record->data.groupName = text;
    record->data.imagePath = kGroupImage;
    record->data.statusIcon = status;
    record->data.secondText = item->GetIntroduce();
    m_tree->set_item_text(node, text.c_str());
    m_tree->set_item_images(node, status, status);
    // Tall enough for the portrait and the two description lines the panel paints.
    m_tree->set_item_height(node, kGroupTreeRowHeight);
    IClusterPanel* panel = ClusterPanel::Get();
    // The local portrait may go at the end of the call, since the panel copies the bitmap.
    CPortraitInfo portrait;
    if (panel && CPortraitController::Instance().LoadGroupPortraitImage(item->GetGroupId(), &portrait, true) &&
        portrait.Usable())
        panel->SetGroupPortrait(node, static_cast<HBITMAP>(*portrait.image));
    if (!m_controller) return;
    // Counts the controller's list rather than the rows made so far, leaving out the fixed groups:
    // 10 listed with 1 fixed gives 9.
    m_groupCount = static_cast<int>(m_controller->GetGroupList().size()) - m_controller->GetFixedGroupCount();
    if (panel) {
        panel->SetGroupCount(m_groupCount);
        panel->RelayoutDrawer();
    }
}

void CClusterTree::UpdateContactItem(HTREEITEM node, const TBaseGroupDataPtr&, const TBaseContactDataPtr& contact) {
    TreeItem* record = Record(node);
    const auto* member = dynamic_cast<const TClusterInfo*>(contact.get());
    if (!record || !member || !m_tree) return;
    // Stays 0 when the core has no personal record for the group; no row is then marked as the
    // user's own.
    int32_t own = 0;
    if (_ZqPGroupPersonalInfo* personal = ZqQueryPGroupPersonalInfo(Util::CoreCurrentAgent(), member->GetGroupId())) {
        own = personal->myMemberHandle;
        ZqFreePGroupPersonalInfo(personal);
    }
    const size_t presence = member->IsOnline() ? kOnlineIcon : kOfflineIcon;
    // The bounds check gives -1, no image, while the base has not loaded its presence icons.
    const int image = presence < m_icons.size() ? m_icons[presence] : -1;
    m_tree->set_item_images(node, image, image);
    TreeItemData& data = record->data;
    data.kind = TreeItemData::kContact;
    data.contact.name = member->GetDisplayName();
    // Only owner and administrator rows carry a role; for others the flag is false, the icon -1
    // and the text empty, which also clears an earlier role.
    data.roleIconFlag = member->GetIdentity() == kClusterOwner || member->GetIdentity() == kClusterAdmin;
    data.roleIcon = member->GetIdentity() == kClusterOwner ? m_ownerIcon
                    : member->GetIdentity() == kClusterAdmin ? m_adminIcon
                                                             : -1;
    data.roleText = member->GetIdentity() == kClusterOwner ? L"超级管理员"
                    : member->GetIdentity() == kClusterAdmin ? L"管理员"
                                                             : L"";
    // Without the test for 0, a missing personal record would match a member numbered 0.
    data.self = own != 0 && own == member->GetMemberNumber();
}

// Gives the core's group id, not the key, for a group row and a member row alike; 0 means the node
// has no record or holds neither.
int32_t CClusterTree::GetNodeGroupId(HTREEITEM node) {
    const TreeItem* record = GetItem(node);
    if (!record) return 0;
    if (const auto* group = dynamic_cast<const TClusterList*>(record->group.get())) return group->GetGroupId();
    if (const auto* member = dynamic_cast<const TClusterInfo*>(record->contact.get())) return member->GetGroupId();
    return 0;
}

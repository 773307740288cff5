/*
 * Turns the notifications of the group tree's control into commands for CCluster. on_event filters
 * by control and hands each message to a handler; the handlers copy tree nodes into m_selection,
 * which both the context menu and Run pass on. Clicks, right clicks and the activate key refill it
 * from the control's selection, while OpenNode replaces it with the one opened node. Attach has to
 * come first, since without a tree on_event ignores what it gets. A label edit takes its own path:
 * it goes to the core, and a failure ends in OnNicknameResult.
 */
#include "QuilloPAx/biz/Cluster/ClusterTreeEvent.h"

#include "QuilloPAx/Main/UiModules.h"
#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/HostUtil.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/biz/Cluster/Cluster.h"
#include "QuilloPAx/biz/Cluster/ClusterHost.h"
#include "QuilloPAx/biz/Cluster/ClusterItems.h"

#include <zqlib/ZqLogon.h>
#include <zqlib/ZqPGroup.h>

using ns_quillo_ui::kNodeSelected;

namespace {

// The cast gives null for an item without a group or with one of another type, so callers test the
// result before they read it.
const TClusterList* GroupOf(const TreeItem& item) { return dynamic_cast<const TClusterList*>(item.group.get()); }
const TClusterInfo* MemberOf(const TreeItem& item) { return dynamic_cast<const TClusterInfo*>(item.contact.get()); }

// The user's own number (the personal record's service number); empty without a record.
bool OwnNumber(std::wstring& number) {
    // The record is released here, so the number is copied out first. A record with a null sid
    // still counts as success, with an empty number.
    _ZqPersonalInfo* personal = ZqQueryPersonalInfo(Util::CoreCurrentAgent());
    if (!personal) return false;
    number = personal->sid ? personal->sid : L"";
    ZqFreePersonalInfo(personal);
    return true;
}

}  // namespace

CClusterTreeEvent::CClusterTreeEvent() = default;

CClusterTreeEvent::~CClusterTreeEvent() = default;

// Without a control the owner passed on is null; Create then refuses it and stores nothing, so on
// a menu not created before, Build and Track do nothing. The handler captures nothing, so it does
// not depend on this object's lifetime.
void CClusterTreeEvent::Attach(CBaseTree* tree) {
    m_tree = tree;
    ns_quillo_ui::itree* control = tree ? tree->GetTreeCtrl() : nullptr;
    m_menu.Create(control ? control->get_control()->get_hwnd() : nullptr,
                  [](int command, const TreeSelection& selection) {
                      CCluster::Instance().OnMenuCommand(command, selection);
                  });
}

// Destroy drops the menu's handler and its copies of the nodes; with m_tree null, a later event
// returns at the first test of on_event.
void CClusterTreeEvent::Detach() {
    m_menu.Destroy();
    m_tree = nullptr;
    m_selection.clear();
}

void CClusterTreeEvent::on_event(unsigned message, WPARAM wparam, LPARAM lparam, int&,
                                 ns_quillo_ui::icontrol* control) {
    ns_quillo_ui::itree* tree = m_tree ? m_tree->GetTreeCtrl() : nullptr;
    // Controls are matched by id, so events of the panel's other controls fall through here. The
    // handlers below use m_tree unchecked and rely on this test.
    if (!tree || !control || control->get_id() != tree->get_control()->get_id()) return;
    switch (message) {
    // The node arrives in lparam for a click but in wparam for a double click and the activate
    // key; a right click uses no node, only the selection.
    case ns_quillo_ui::kEventTreeClick: OnClick(reinterpret_cast<HTREEITEM>(lparam)); break;
    case ns_quillo_ui::kEventTreeRightClick: ShowContextMenu(); break;
    case ns_quillo_ui::kEventTreeDoubleClick: OpenNode(reinterpret_cast<HTREEITEM>(wparam)); break;
    case ns_quillo_ui::kEventTreeEditEnd: OnEndEdit(reinterpret_cast<const wchar_t*>(wparam)); break;
    case ns_quillo_ui::kEventTreeActivate: {
        TakeSelection();
        // With several rows selected the key opens nothing; the selection has been refreshed just
        // before, so the count is current.
        if (m_selection.size() == 1) OpenNode(reinterpret_cast<HTREEITEM>(wparam));
        break;
    }
    default: break;
    }
}

// Walks the control's selected rows and stores copies made by TreeItemRef, not pointers to the
// tree's items, because a rebuild may remove the rows while a command still uses them. Rows
// without an item are skipped.
void CClusterTreeEvent::TakeSelection() {
    m_selection.clear();
    ns_quillo_ui::itree* tree = m_tree ? m_tree->GetTreeCtrl() : nullptr;
    if (!tree) return;
    for (HTREEITEM node = tree->get_selected(); node; node = tree->get_next_selected(node))
        if (const TreeItem* item = m_tree->GetItem(node)) m_selection.push_back(TreeItemRef(*item));
}

void CClusterTreeEvent::OnClick(HTREEITEM node) {
    TakeSelection();
    // A click on empty space brings a null node; the selection is still taken, and nothing is
    // deselected.
    const TreeItem* item = node ? m_tree->GetItem(node) : nullptr;
    const TClusterList* group = item && item->kind == TreeItem::kGroup ? GroupOf(*item) : nullptr;
    // A pending or gone group cannot stay selected.
    if (group && (group->GetIdentity() == kClusterApplying || group->GetIdentity() == kClusterGone))
        m_tree->GetTreeCtrl()->set_item_state(node, 0, kNodeSelected);
}

void CClusterTreeEvent::ShowContextMenu() {
    TakeSelection();
    if (m_selection.empty()) {
        m_menu.Build(CClusterTreeMenu::kBlankMenu, m_selection);
    } else if (m_selection.size() > 1) {
        return;
    } else if (m_selection[0].kind == TreeItem::kGroup) {
        m_menu.Build(CClusterTreeMenu::kGroupMenu, m_selection);
    } else {
        // The user's own row is recognised by comparing service numbers. If the personal record is
        // unavailable the two menus cannot be told apart, so none is shown.
        const TClusterInfo* member = MemberOf(m_selection[0]);
        std::wstring own;
        if (!member || !OwnNumber(own)) return;
        m_menu.Build(member->GetNumber() == own ? CClusterTreeMenu::kSelfMenu : CClusterTreeMenu::kMemberMenu,
                     m_selection);
    }
    // Build has loaded the menu and applied its rules by now; Track shows that same menu and keeps
    // its own copy of the nodes.
    m_menu.Track(m_selection);
}

void CClusterTreeEvent::Run(int command) {
    // The command gets a local copy because its handler may let further tree events in, and
    // TakeSelection or OpenNode would then change m_selection under the reference it holds.
    const TreeSelection selection = m_selection;
    CCluster::Instance().OnMenuCommand(command, selection);
}

void CClusterTreeEvent::OpenNode(HTREEITEM node) {
    const TreeItem* found = node ? m_tree->GetItem(node) : nullptr;
    if (!found) return;
    // Copied before anything runs, so the rest of the method does not depend on the row staying in
    // the tree.
    const TreeItem item = TreeItemRef(*found);
    m_selection.assign(1, item);
    if (item.kind == TreeItem::kGroup) {
        // A pending or gone group leads to the rejoin command, index 0 of the command table. Other
        // groups open their chat, index 2, but only once their member list has entries; until then
        // the double click does nothing.
        const TClusterList* group = GroupOf(item);
        if (!group) return;
        if (group->GetIdentity() == kClusterApplying || group->GetIdentity() == kClusterGone)
            Run(CClusterTreeMenu::CommandIndex(L"ID_CLUSTER_REJOIN"));
        else if (!group->GetMemberList().empty())
            Run(CClusterTreeMenu::CommandIndex(L"ID_CLUSTER_SENDMSG"));
        return;
    }
    const TClusterInfo* member = MemberOf(item);
    if (!member) return;
    int32_t own = 0;
    if (_ZqPGroupPersonalInfo* personal = ZqQueryPGroupPersonalInfo(Util::CoreCurrentAgent(), member->GetGroupId())) {
        own = personal->myMemberHandle;
        ZqFreePGroupPersonalInfo(personal);
    }
    // Zero stands for an own handle that could not be read. Without that test a member whose
    // number is 0 would be taken for the user and open the settings page.
    if (own != 0 && own == member->GetMemberNumber()) {
        UiModules::MainPanel().ShowSettingsPage(0);
        return;
    }
    Run(CClusterTreeMenu::CommandIndex(L"ID_CLUSTERMEMBER_SENDMSG"));
}

void CClusterTreeEvent::OnEndEdit(const wchar_t* label) {
    // The edited node is found again by its ids; gone, or the edit cancelled: nothing is sent.
    const TreeItem* edited = m_tree->TakeEditedItem();
    // TakeEditedItem is called before this test, so the edited item is taken even when the edit
    // was cancelled with a null label.
    if (!edited || label == nullptr) return;
    const TClusterInfo* member = MemberOf(*edited);
    if (!member) return;
    const int32_t agent = Util::CoreCurrentAgent();
    // The personal record supplies the user's member handle and the two message policies. The
    // update call takes these along with the nickname, so the present values are sent back
    // unchanged.
    _ZqPGroupPersonalInfo* personal = ZqQueryPGroupPersonalInfo(agent, member->GetGroupId());
    if (!personal) return;
    const _ZqAsyncArgs args{agent, 0, 0};
    // A nonzero return means the request was refused at once; it is passed to the same handler as
    // the asynchronous result, so both failures show the same box.
    if (const int32_t refused = ZqUpdatePGroupPersonalInfo(args, member->GetGroupId(), personal->myMemberHandle, label,
                                                           personal->smsPolicy,
                                                           static_cast<int8_t>(personal->msgPolicy), &OnNicknameResult);
        refused != 0)
        OnNicknameResult(_ZqAsyncArgs{agent, 0, refused});
    ZqFreePGroupPersonalInfo(personal);
}

void CClusterTreeEvent::OnNicknameResult(_ZqAsyncArgs args) {
    // Success is silent; the box is for failures only.
    if (args.result == 0) return;
    ZQLOG_AT(::Util::kLogDebug, L"更新群信息失败，群名称、群公告或群简介中包含敏感词:%d", args.result);
    ClusterHost::ShowBox(Util::GetVisibleMainWindow(), L"输入有误，请重新输入！", CCluster::kCaption,
                         MB_ICONERROR | MB_OK);
}

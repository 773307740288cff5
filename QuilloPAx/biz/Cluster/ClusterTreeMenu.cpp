/*
 * Loads a menu file for the kind of node selected, fits it to the roles involved and routes the
 * chosen command back to its owner. The calls run Create, Build, Track: Build loads the file and
 * then edits its items, Track shows the menu under m_key, and the menu manager reports the choice
 * to the static OnCommand. That function has no object of its own, so it finds the menu through
 * g_current, which each Load sets. The choice leaves as an index into kCommands, so the order of
 * that table is part of the contract with the handler.
 */
#include "QuilloPAx/biz/Cluster/ClusterTreeMenu.h"

#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/MenuManager.h"
#include "QuilloPAx/biz/BuddyManage/ContactController.h"
#include "QuilloPAx/biz/Cluster/ClusterItems.h"

#include <zqlib/ZqPGroup.h>

#include <array>
#include <initializer_list>

namespace {

// The command table: a command's index is its position.
constexpr std::array<const wchar_t*, 26> kCommands{
    L"ID_CLUSTER_REJOIN",          L"ID_CLUSTER_BLANK",         L"ID_CLUSTER_SENDMSG",
    L"ID_CLUSTER_SENDSMS",         L"ID_CLUSTER_INVITE",        L"ID_CLUSTER_WEB",
    L"ID_CLUSTER_HISTORY",         L"ID_CLUSTER_SETINFO",       L"ID_CLUSTER_DELETE",
    L"ID_CLUSTER_QUIT",            L"ID_CREATE_CLUSTER",        L"ID_SEARCH_CLUSTER",
    L"ID_CLUSTERMEMBER_SENDMSG",   L"ID_CLUSTERMEMBER_ADDBUDY", L"ID_CLUSTERMEMBER_INFO",
    L"ID_CLUSTERMEMBER_HISTORY",   L"ID_CLUSTERMEMBERSELF_INFO", L"ID_CLUSTERMEMBERSELF_NICKNAME",
    L"ID_CLUSTERMEMBERSELF_HISTORY", L"",                       L"ID_CLUSTERMEMBER_BLANK",
    L"ID_SET_ADMIN",               L"ID_CANCEL_ADMIN",          L"ID_SET_OWNER",
    L"ID_DELETE_MEMBER",           L"ID_CLUSTER_MANEGER",
};

// The menu that receives the chosen commands: the last one built.
CClusterTreeMenu* g_current = nullptr;

}  // namespace

CClusterTreeMenu::CClusterTreeMenu() = default;

// Destroying here keeps g_current from pointing at a dead menu when a command arrives later.
CClusterTreeMenu::~CClusterTreeMenu() { Destroy(); }

// A missing owner is refused before anything is stored. Loading the group menu at once gives m_key
// and g_current a value before the first Build.
bool CClusterTreeMenu::Create(HWND owner, CommandHandler handler) {
    if (!owner) return false;
    m_owner = owner;
    m_handler = std::move(handler);
    m_manager = &CMenuManager::Instance();
    Load(L"clusterMenu.xml");
    return true;
}

void CClusterTreeMenu::Destroy() {
    // Cleared only when it is this menu, since another one may have been loaded since and must go
    // on receiving its commands.
    if (g_current == this) g_current = nullptr;
    m_owner = nullptr;
    m_manager = nullptr;
    m_selection.clear();
    m_handler = nullptr;
}

// A linear, case-sensitive search: ID_CLUSTER_SENDMSG gives 2 and ID_SET_OWNER gives 23. Position
// 19 is skipped because that index is the answer for an unknown id; inserting or removing an entry
// would shift the indexes after it.
int CClusterTreeMenu::CommandIndex(const std::wstring& id) {
    for (size_t i = 0; i < kCommands.size(); ++i)
        if (i != kUnknownCommand && id == kCommands[i]) return static_cast<int>(i);
    return kUnknownCommand;
}

void CClusterTreeMenu::Load(const wchar_t* file) {
    m_key = m_manager->LoadMenu(Util::GetMenuFolder(), file);
    // The handler is set again for each load because it is registered under the key that the load
    // returned.
    m_manager->SetHandler(m_key, &CClusterTreeMenu::OnCommand);
    g_current = this;
}

void CClusterTreeMenu::Build(int kind, const TreeSelection& selection) {
    if (!m_manager) return;
    // The files stand in the order of the Kind values, which index this array directly.
    static constexpr std::array<const wchar_t*, 4> kFiles{L"clusterMenu.xml", L"clusterMemberMenu.xml",
                                                          L"clusterMemberSelfMenu.xml", L"ClusterBlankMenu.xml"};
    // A kind out of range leaves the menu loaded before in place.
    if (kind < 0 || kind >= static_cast<int>(kFiles.size())) return;
    Load(kFiles[kind]);
    if (selection.size() != 1) return;
    if (kind == kGroupMenu) ApplyGroupRules(selection[0]);
    if (kind == kMemberMenu) ApplyMemberRules(selection[0]);
}

// Works by the user's identity as held in the tree's group item. DeleteItem and EnableItem name an
// item but no menu, so this runs after Load.
void CClusterTreeMenu::ApplyGroupRules(const TreeItem& item) {
    const auto* group = dynamic_cast<const TClusterList*>(item.group.get());
    if (!group) return;
    auto apply = [this](std::initializer_list<const wchar_t*> removed, std::initializer_list<const wchar_t*> greyed) {
        for (const wchar_t* id : removed) m_manager->DeleteItem(id, false);
        for (const wchar_t* id : greyed) m_manager->EnableItem(id, false);
    };
    switch (group->GetIdentity()) {
    // The owner keeps the delete command and loses only the rejoin entry and ID_CLUSTER_BLANK.
    case kClusterOwner: apply({L"ID_CLUSTER_REJOIN", L"ID_CLUSTER_BLANK"}, {}); break;
    case kClusterAdmin:
    case kClusterMember:
        // Administrators and plain members are treated alike: they cannot delete the group, and
        // text messages and invitations stay visible but greyed.
        apply({L"ID_CLUSTER_DELETE", L"ID_CLUSTER_REJOIN", L"ID_CLUSTER_BLANK"},
              {L"ID_CLUSTER_SENDSMS", L"ID_CLUSTER_INVITE"});
        break;
    case kClusterApplying:
    case kClusterGone:
        // The rejoin entry stays here, as it is the one the double click runs for such a group;
        // chat, text messages and invitations are greyed.
        apply({L"ID_CLUSTER_DELETE"}, {L"ID_CLUSTER_SENDMSG", L"ID_CLUSTER_SENDSMS", L"ID_CLUSTER_INVITE"});
        break;
    default: break;
    }
}

void CClusterTreeMenu::ApplyMemberRules(const TreeItem& item) {
    const auto* member = dynamic_cast<const TClusterInfo*>(item.contact.get());
    if (!member) return;
    // The user's own role is asked of the core at this moment, while the member's comes from the
    // tree item. Without a group record the menu stays as loaded.
    _ZqPGroupDetail* group = ZqQueryPGroupInfo(Util::CoreCurrentAgent(), member->GetGroupId());
    if (!group) return;
    const uint8_t mine = group->identity;
    const uint8_t theirs = member->GetIdentity();
    ZqFreePGroupInfo(group);
    // For the owner the command that would change nothing is greyed: appointing someone who is
    // already an administrator, or dismissing a plain member.
    if (mine == kClusterOwner) {
        if (theirs == kClusterAdmin) m_manager->EnableItem(L"ID_SET_ADMIN", false);
        if (theirs == kClusterMember) m_manager->EnableItem(L"ID_CANCEL_ADMIN", false);
    } else if (mine == kClusterAdmin) {
        // An administrator has no power over the owner or other administrators, so the whole
        // ID_CLUSTER_MANEGER entry goes. For other members it stays with the three role commands
        // greyed, and ID_DELETE_MEMBER is left as loaded.
        if (theirs == kClusterOwner || theirs == kClusterAdmin) {
            m_manager->DeleteItem(L"ID_CLUSTER_MANEGER", true);
        } else {
            for (const wchar_t* id : {L"ID_SET_ADMIN", L"ID_CANCEL_ADMIN", L"ID_SET_OWNER"})
                m_manager->EnableItem(id, false);
        }
    } else {
        m_manager->DeleteItem(L"ID_CLUSTER_MANEGER", true);
        m_manager->DeleteItem(L"ID_CLUSTERMEMBER_BLANK", false);
    }
    // Adding is offered for a member nobody has filed as a contact yet, or one known only as a stranger.
    const int32_t contact = member->GetContactId();
    // Contact id 0 means no contact entry, so it is tested before the stranger query.
    if (contact != 0 && !CContactController::Instance().IsStranger(contact))
        m_manager->EnableItem(L"ID_CLUSTERMEMBER_ADDBUDY", false);
}

void CClusterTreeMenu::Track(const TreeSelection& selection) {
    if (!m_manager || !m_owner) return;
    m_selection.clear();
    // OnCommand reads this copy once a command is chosen, by which time the caller's selection may
    // have changed.
    for (const TreeItem& item : selection) m_selection.push_back(TreeItemRef(item));
    POINT at{};
    GetCursorPos(&at);
    m_manager->TrackMenuEx(m_key, 0, m_owner, at.x, at.y);
}

void CClusterTreeMenu::OnCommand(const std::wstring& id) {
    CClusterTreeMenu* menu = g_current;
    if (!menu || !menu->m_handler) return;
    // The handler may run dialogs with their own message loops, and a new menu replaces the selection.
    const TreeSelection selection = menu->m_selection;
    // The handler is copied as well: Destroy, if reached while it runs, clears m_handler and would
    // otherwise destroy the function during its own call.
    const CommandHandler handler = menu->m_handler;
    handler(CommandIndex(id), selection);
}

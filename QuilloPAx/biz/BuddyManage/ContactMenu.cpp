/*
 * Builds the context menu for the selected rows of a contact tree and turns the chosen entry into
 * a numbered command for the main object. Init has to run first; then Show keeps the selection,
 * loads the menu file of the given kind, greys entries and adds sub-menus, and TrackAtCursor
 * displays the result. The manager reports a choice as a string id to the static OnCommand, which
 * passes it to the instance that showed last. Command parses the id and forwards its code, the
 * kept selection and a group id through ContactHost.
 */
#include "QuilloPAx/biz/BuddyManage/ContactMenu.h"

#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/MenuManager.h"
#include "QuilloPAx/biz/BuddyManage/BaseController.h"
#include "QuilloPAx/biz/BuddyManage/ContactHost.h"
#include "QuilloPAx/biz/BuddyManage/ContactStatus.h"
#include "QuilloPAx/biz/BuddyManage/TContactInfo.h"

#include <algorithm>
#include <climits>
#include <cwctype>

namespace {

// The instance whose menu shows receives the commands of every menu key: the main tree and the search tree each
// have one, and a command goes with the selection its menu was opened on.
CContactMenu* g_receiver = nullptr;

struct CommandEntry {
    const wchar_t* id;
    int code;
};

// The codes are what ContactHost::MenuEvent receives, so the handler there depends on these
// numbers.
constexpr CommandEntry kCommands[] = {
    {L"ID_QUILLO_SENDMSG", 0},        {L"ID_QUILLO_SENDSMS", 1},          {L"ID_QUILLO_SENDFILE", 2},
    {L"ID_QUILLO_SENDTIMESMS", 3},    {L"ID_QUILLO_INFO", 4},             {L"ID_QUILLO_HISTORY", 5},
    {L"ID_QUILLO_CHGNICK", 6},        {L"ID_QUILLO_GROUPMGR", 7},         {L"ID_QUILLO_GROUPMGR_COPY", 8},
    {L"ID_QUILLO_GROUPMGR_MOVE", 9},  {L"ID_QUILLO_GROUPMGR_DELE", 10},   {L"ID_QUILLO_SENDINVITE", 11},
    {L"ID_QUILLO_INVITEOPENQUILLO", 12}, {L"ID_QUILLO_DELBUDDY", 13},     {L"ID_QUILLO_ADDBUDDY", 14},
    {L"ID_QUILLO_ADDGROUP", 15},      {L"ID_QUILLO_SENDGROUPMSG", 16},    {L"ID_QUILLO_SENDGROUPSMS", 17},
    {L"ID_QUILLO_SENDGROUPFILE", 18}, {L"ID_QUILLO_RENAMEGROUP", 19},     {L"ID_QUILLO_DELGROUP", 20},
    {L"ID_QUILLO_FOLD", 21},          {L"ID_QUILLO_RESENDADDBUDDY", 22},  {L"ID_QUILLO_MUL_SENDMSG", 23},
    {L"ID_QUILLO_MUL_SENDSMS", 24},   {L"ID_QUILLO_MUL_SENDFILE", 25},    {L"ID_QUILLO_BLACKLIST", 26},
};

// These three repeat the table's codes for copy, move and invite, because ParseCommand also
// produces them from ids that carry a group number. They must stay equal to the table.
constexpr int kCodeCopy = 8;
constexpr int kCodeMove = 9;
constexpr int kCodeInvite = 11;

// A signed decimal group id filling the whole text; false for anything else, also outside 32 bits.
bool ParseGroupId(const std::wstring& text, int& value) {
    size_t at = text.size() > 0 && text[0] == L'-' ? 1 : 0;
    // Rejects both an empty text and a lone minus sign.
    if (at == text.size()) return false;
    long long number = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < L'0' || text[at] > L'9') return false;
        number = number * 10 + (text[at] - L'0');
        // Checked at each digit, so the number cannot overflow however long the text is. One more
        // than INT_MAX is let through for the sake of -2147483648; without a minus sign the range
        // check below rejects it.
        if (number > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (text[0] == L'-') number = -number;
    if (number < INT_MIN || number > INT_MAX) return false;
    value = static_cast<int>(number);
    return true;
}

// A menu entry for the manager to own.
MenuItemInfo* NewItem(CMenuManager& manager, const std::wstring& text, const std::wstring& id, int kind = 1) {
    auto* item = new MenuItemInfo;
    item->text = text;
    item->kind = kind;
    // The number identifies the entry to the manager, while the text id is what comes back to
    // OnCommand.
    item->commandId = manager.NewCommandId();
    item->id = id;
    return item;
}

// Null for a row without a contact, and for a contact of another type.
const TContactInfo* ContactOf(const TreeItem& item) { return dynamic_cast<const TContactInfo*>(item.contact.get()); }

}  // namespace

CContactMenu::CContactMenu() { g_receiver = this; }

CContactMenu::~CContactMenu() {
    // Another instance may have become the receiver since, and must remain it.
    if (g_receiver == this) g_receiver = nullptr;
}

int CContactMenu::Init(HWND owner, CBaseController* controller, CBaseTree* mainTree) {
    m_owner = owner;
    m_controller = controller;
    m_mainTree = mainTree;
    // Set before Load, which does nothing without a manager.
    m_manager = &CMenuManager::Instance();
    Load(L"contactMenu.xml");
    FillCommandTable();
    return 1;
}

void CContactMenu::Clear() {
    // Without a manager, Load, Show and TrackAtCursor return at once.
    m_manager = nullptr;
    m_controller = nullptr;
    m_mainTree = nullptr;
    m_selection.clear();
}

void CContactMenu::FillCommandTable() {
    m_commands.clear();
    for (const CommandEntry& entry : kCommands) m_commands.emplace(entry.id, entry.code);
}

void CContactMenu::Load(const wchar_t* file) {
    if (!m_manager) return;
    // The key of the latest load is the one TrackAtCursor shows. The handler is set again for that
    // key, since each menu file is loaded separately.
    m_key = m_manager->LoadMenu(Util::GetMenuFolder(), file);
    m_manager->SetHandler(m_key, &CContactMenu::OnCommand);
}

void CContactMenu::Grey(std::initializer_list<const wchar_t*> ids, size_t menuIndex) {
    // Entries are only ever disabled here, never enabled again, so Show loads the menu file before
    // any greying.
    for (const wchar_t* id : ids) m_manager->EnableItemAt(menuIndex, id, false);
}

void CContactMenu::Show(int kind, const TreeSelection& selection, int searchTreeFlag, int32_t statusBits) {
    if (!m_manager) return;
    g_receiver = this;
    m_searchTreeFlag = searchTreeFlag;
    m_selection.clear();
    // Filled before the switch, because the Build methods read the selection from m_selection.
    for (const TreeItem& item : selection) m_selection.push_back(TreeItemRef(item));
    switch (kind) {
    case kNothing:
        Load(L"blankMenu.xml");
        break;
    case kStranger:
        Load(L"StrangerMenu.xml");
        // Blocking has no action and nothing offers unblocking, so it is never offered.
        Grey({L"ID_QUILLO_SENDSMS", L"ID_QUILLO_SENDFILE", L"ID_QUILLO_SENDTIMESMS", L"ID_QUILLO_BLACKLIST"});
        break;
    case kBlocked:
        Load(L"blackListMenu.xml");
        Grey({L"ID_QUILLO_SENDMSG", L"ID_QUILLO_SENDSMS", L"ID_QUILLO_SENDFILE", L"ID_QUILLO_SENDTIMESMS",
              L"ID_QUILLO_SENDINVITE", L"ID_QUILLO_REMOVEBLACKLIST"});
        BuildGroupSubmenus();
        break;
    case kGroup:
        Load(L"groupMenu.xml");
        BuildGroupMenu();
        break;
    case kContact:
        Load(L"contactMenu.xml");
        BuildContactMenu(statusBits);
        break;
    case kSeveral:
        Load(L"MulContactMenu.xml");
        BuildSeveralMenu(statusBits);
        break;
    default:
        break;
    }
}

void CContactMenu::BuildGroupMenu() {
    const TBaseGroupDataPtr group = m_selection.empty() ? nullptr : m_selection.front().group;
    const bool strangers = group && group->GetId() == kStrangerGroupId;
    if (strangers)
        Grey({L"ID_QUILLO_SENDGROUPMSG", L"ID_QUILLO_SENDGROUPSMS", L"ID_QUILLO_SENDGROUPFILE",
              L"ID_QUILLO_SENDINVITE", L"ID_QUILLO_RENAMEGROUP", L"ID_QUILLO_DELGROUP"});
    // A group that still has members cannot be deleted from the menu.
    if (group && !group->GetMembers()->empty()) Grey({L"ID_QUILLO_DELGROUP"});
    if (!m_mainTree || !m_mainTree->HasExpandedGroup()) Grey({L"ID_QUILLO_FOLD"});
    // The invite entry of the strangers is greyed above, so it gets no sub-menu.
    if (!strangers) BuildInviteSubmenu();
}

void CContactMenu::BuildContactMenu(int32_t code) {
    Grey({L"ID_QUILLO_BLACKLIST"});
    const TContactInfo* contact = m_selection.empty() ? nullptr : ContactOf(m_selection.front());
    std::wstring text;
    if (contact && m_controller) {
        int32_t own = kStatusNone;
        // Only the text is used from this call; the status code tested below is the caller's.
        text = m_controller->GetStatusText(*contact, own);
    }
    // Stays true while inviting is possible. The branches that grey the invite entry set it to
    // false, so that no sub-menu is attached to it.
    bool invite = true;
    // The code is compared as a whole and the first matching branch wins. The three texts catch
    // contacts on a mobile phone whose code alone does not show it; they lose only file sending
    // and can still be invited.
    if (code == kStatusSmsOnline || code == kStatusHidden || text == L"手机在线" || text == L"手机忙碌" ||
        text == L"手机离开") {
        Grey({L"ID_QUILLO_SENDFILE"});
    } else if (code == kStatusMobileFriend) {
        Grey({L"ID_QUILLO_SENDMSG", L"ID_QUILLO_SENDFILE", L"ID_QUILLO_SENDINVITE"});
        // The position counts from the top of the menu; the blank entry of kind 0 goes directly
        // after this one, at 6.
        m_manager->InsertItem(0, 5, NewItem(*m_manager, L"邀请对方开通 quillo(&K)...", L"ID_QUILLO_INVITEOPENQUILLO"),
                              nullptr);
        m_manager->InsertItem(0, 6, NewItem(*m_manager, L"", L"", 0), nullptr);
        invite = false;
    } else if (code == kStatusOffline) {
        Grey({L"ID_QUILLO_SENDSMS", L"ID_QUILLO_SENDFILE", L"ID_QUILLO_SENDTIMESMS", L"ID_QUILLO_SENDINVITE"});
        invite = false;
    } else if (code == kStatusPending || code == kStatusRefused || code == 0x4000) {
        Grey({L"ID_QUILLO_SENDMSG", L"ID_QUILLO_SENDSMS", L"ID_QUILLO_SENDFILE", L"ID_QUILLO_SENDTIMESMS",
              L"ID_QUILLO_SENDINVITE"});
        // Sending the request again becomes the first entry, with a blank entry of kind 0 below
        // it.
        m_manager->InsertItem(0, 0, NewItem(*m_manager, L"重新发出添加好友申请...", L"ID_QUILLO_RESENDADDBUDDY"),
                              nullptr);
        m_manager->InsertItem(0, 1, NewItem(*m_manager, L"", L"", 0), nullptr);
        invite = false;
    }
    // Applies on top of the status branch, so even an online contact loses the text message
    // entries when it cannot be reached by SMS.
    if (contact && contact->GetSmsReachable() == 0) Grey({L"ID_QUILLO_SENDSMS", L"ID_QUILLO_SENDTIMESMS"});
    if (contact && (contact->GetKind() == 5 || contact->GetBasicPresence() == 499)) {
        Grey({L"ID_QUILLO_SENDINVITE", L"ID_QUILLO_SENDFILE", L"ID_QUILLO_HISTORY"});
        invite = false;
    }
    BuildGroupSubmenus();
    if (invite) BuildInviteSubmenu();
}

void CContactMenu::BuildSeveralMenu(int32_t bits) {
    bool invite = true;
    // The bits are tested with a mask, so a single matching status greys the entries for the whole
    // selection. For example 0x4000 & 0xF400 is not zero and takes this branch, whatever other
    // bits are set. The most restrictive case comes first.
    if (bits & 0xF400) {
        Grey({L"ID_QUILLO_MUL_SENDMSG", L"ID_QUILLO_MUL_SENDSMS", L"ID_QUILLO_MUL_SENDFILE", L"ID_QUILLO_SENDINVITE"});
        invite = false;
    } else if (bits & kStatusMobileFriend) {
        Grey({L"ID_QUILLO_MUL_SENDMSG", L"ID_QUILLO_MUL_SENDFILE", L"ID_QUILLO_SENDINVITE"});
        invite = false;
    } else if (bits & kStatusSmsOnline) {
        Grey({L"ID_QUILLO_MUL_SENDMSG", L"ID_QUILLO_MUL_SENDFILE"});
    }
    for (const TreeItem& item : m_selection)
        if (const TContactInfo* contact = ContactOf(item); contact && contact->GetKind() == 5) {
            Grey({L"ID_QUILLO_SENDINVITE"});
            // One contact of kind 5 is enough to rule out inviting, so the sub-menu below is not
            // built.
            return;
        }
    if (invite) BuildInviteSubmenu();
}

void CContactMenu::BuildGroupSubmenus() {
    if (m_selection.empty() || !m_selection.front().contact || !m_controller) return;
    const std::vector<int32_t>& own = *m_selection.front().contact->GetGroupIds();
    // A contact in a single group cannot be removed from it, only moved or copied.
    if (own.size() == 1) Grey({L"ID_QUILLO_GROUPMGR_DELE"}, 1);
    if (own.empty()) Grey({L"ID_QUILLO_GROUPMGR_COPY", L"ID_QUILLO_GROUPMGR_DELE"}, 1);
    const auto& groups = m_controller->GetGroupList();
    // The fixed groups stand first in the list and are no targets. A negative count is raised to
    // 0, as it would become a huge index when cast.
    const size_t fixed = static_cast<size_t>(std::max(0, m_controller->GetFixedGroupCount()));
    // Lists the groups the contact is not in yet, as entries whose id is the prefix and the group
    // id. With the fixed groups followed by 7 and 9 and a contact in 7, moving offers only 9, as
    // MOVE9. Each call makes its own entries, since the manager owns those it is given.
    auto attach = [&](const wchar_t* prefix, const wchar_t* parent) {
        std::vector<MenuItemInfo*> items;
        for (size_t i = fixed; i < groups.size(); ++i) {
            const int32_t id = groups[i]->GetId();
            if (std::find(own.begin(), own.end(), id) != own.end()) continue;
            items.push_back(NewItem(*m_manager, *groups[i]->GetName(), prefix + std::to_wstring(id)));
        }
        // With no group left to offer, the parent entry is greyed instead of opening an empty
        // sub-menu.
        if (items.empty())
            Grey({parent}, 1);
        else
            m_manager->AddSubMenu(parent, items);
    };
    attach(L"MOVE", L"ID_QUILLO_GROUPMGR_MOVE");
    // An ungrouped contact can be moved into a group but not copied; its copy entry is already
    // greyed.
    if (!own.empty()) attach(L"COPY", L"ID_QUILLO_GROUPMGR_COPY");
}

bool CContactMenu::ParseInviteTitle(const std::wstring& title, std::wstring& text, int& groupId) {
    // Split at the last slash, because the name may contain slashes too: "a/b/12" gives the name
    // "a/b" and group 12. A title with no slash or no valid number after it is refused, and text
    // is left as it was.
    const size_t slash = title.rfind(L'/');
    if (slash == std::wstring::npos || !ParseGroupId(title.substr(slash + 1), groupId)) return false;
    text = title.substr(0, slash);
    if (text.size() > kInviteNameChars) text = text.substr(0, kInviteNameChars) + L"...";
    return true;
}

void CContactMenu::BuildInviteSubmenu() {
    std::vector<MenuItemInfo*> items;
    for (const std::wstring& title : ContactHost::OwnedGroupTitles()) {
        std::wstring text;
        int groupId = 0;
        // A title that does not parse is left out, and the others are still offered.
        if (!ParseInviteTitle(title, text, groupId)) continue;
        items.push_back(NewItem(*m_manager, text, L"INVITE" + std::to_wstring(groupId)));
    }
    if (items.empty())
        Grey({L"ID_QUILLO_SENDINVITE"});
    else
        m_manager->AddSubMenu(L"ID_QUILLO_SENDINVITE", items);
}

void CContactMenu::TrackAtCursor() {
    if (!m_manager) return;
    POINT at{};
    GetCursorPos(&at);
    // Shows whatever Show loaded last, so Show has to come first.
    m_manager->TrackMenu(m_key, m_owner, at.x, at.y);
}

void CContactMenu::OnCommand(const std::wstring& id) {
    // The handler is static and carries no instance, so a choice made when no receiver is left is
    // dropped.
    if (g_receiver) g_receiver->Command(id);
}

bool CContactMenu::ParseCommand(const std::wstring& id, int& code, int& groupId) const {
    groupId = kNoGroup;
    // Fixed ids are looked up whole before the prefixes are tried.
    if (const auto found = m_commands.find(id); found != m_commands.end()) {
        code = found->second;
        return true;
    }
    struct Prefix {
        const wchar_t* text;
        size_t skip;
        int code;
    };
    // Four characters are compared, but skip tells where the number starts: INVITE is six long, so
    // INVITE12 gives code 11 and group 12, and MOVE-5 gives code 9 and group -5.
    for (const Prefix& prefix : {Prefix{L"MOVE", 4, kCodeMove}, Prefix{L"COPY", 4, kCodeCopy},
                                 Prefix{L"INVI", 6, kCodeInvite}}) {
        if (id.compare(0, 4, prefix.text) != 0) continue;
        code = prefix.code;
        if (id.size() <= prefix.skip) return true;  // no number: the group stays -1002
        // A prefix followed by something that is not a group id makes the whole command unknown.
        return ParseGroupId(id.substr(prefix.skip), groupId);
    }
    code = kNoGroup;
    return false;
}

void CContactMenu::Command(const std::wstring& id) {
    int code = kNoGroup;
    int groupId = kNoGroup;
    if (!ParseCommand(id, code, groupId)) {
        ZQLOG_TRACE(L"menu command %s has no action", id);
        return;
    }
    ZQLOG_TRACE(L"1... size : %d !  , gid: %d", static_cast<int>(m_selection.size()), groupId);
    // The parents of the move and copy sub-menus carry no group.
    if ((code == kCodeMove || code == kCodeCopy) && groupId == kNoGroup) return;
    // The handler may open dialogs that run the message loop, and a new menu replaces the selection.
    const TreeSelection selection = m_selection;
    // The flag is turned round for the handler: 0 becomes value 1, the main contact tree, and
    // anything else becomes 0.
    ContactHost::MenuEvent(code, &selection, groupId, m_searchTreeFlag == 0 ? 1 : 0);
}

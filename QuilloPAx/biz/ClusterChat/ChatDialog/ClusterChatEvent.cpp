/*
 * Turns what happens in the group chat window into calls on the chat, its data and the program's
 * other modules. Control events enter through on_event, window messages and the input's key
 * notices through on_msg. Menus work in two steps: a menu is loaded, adjusted and shown, and its
 * choice comes back later as a command string, with m_menuMember and m_menuList remembering what
 * it was opened for. The SMS flag and the same-font choice live here and are read by the chat. The
 * page and the data are fetched anew for each action and checked for null.
 */
#include "QuilloPAx/biz/ClusterChat/ChatDialog/ClusterChatEvent.h"

#include "QuilloPAx/Main/UiModules.h"
#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/HostUtil.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/ChatInput.h"
#include "QuilloPAx/UI/ChatSettings.h"
#include "QuilloPAx/UI/MenuManager.h"
#include "QuilloPAx/UI/UiUtil.h"
#include "QuilloPAx/biz/BuddyManage/ContactController.h"
#include "QuilloPAx/biz/Cluster/ClusterItems.h"
#include "QuilloPAx/biz/Cluster/CreateClusterDlg.h"
#include "QuilloPAx/biz/Cluster/SearchClusterDlg.h"
#include "QuilloPAx/biz/ClusterChat/ChatDialog/ClusterChatData.h"
#include "QuilloPAx/biz/ClusterChat/ChatDialog/ClusterChatDialog.h"
#include "QuilloPAx/biz/ClusterChat/Controller/ClusterChatController.h"

#include <zqlib/ZqPGroup.h>

#include <functional>

namespace Biz {
namespace {

using Page = group_chat_page;

// Loads a menu file and hands its commands to the handler, which the owner takes back when it goes.
std::wstring LoadMenuFile(const wchar_t* file, std::function<void(const std::wstring&)> handler, const void* owner) {
    CMenuManager& menus = CMenuManager::Instance();
    const std::wstring key = menus.LoadMenu(Util::GetMenuFolder(), file);
    // The handler is registered under the owner's address so that the owner can withdraw it. A
    // menu that failed to load has an empty key and gets no handler.
    if (!key.empty()) menus.SetHandler(key, std::move(handler), owner);
    return key;
}

// Opens the menu at the cursor, in screen coordinates. An empty key, from a menu that did not
// load, shows nothing.
void Track(const std::wstring& key, HWND owner) {
    if (key.empty()) return;
    const POINT point = CursorPoint();
    CMenuManager::Instance().TrackMenuEx(key, TPM_LEFTALIGN, owner, point.x, point.y);
}

}  // namespace

// The same-font choice is read once from the settings and written back whenever the font menu
// flips it.
ClusterChatEvent::ClusterChatEvent(ClusterChatDialog* chat)
    : m_chat(chat), m_sameFont(LoadSameFont(ChatSettings::kClusterSameFontSection)) {}

// The menu handlers capture this object, so they must be withdrawn before it goes, or a later
// command would call into freed memory.
ClusterChatEvent::~ClusterChatEvent() { CMenuManager::RemoveHandlers(this); }

// An event without a control concerns the window itself. The search field's id is supplied by the
// page at run time, so it cannot be a case label and is compared before the switch.
void ClusterChatEvent::on_event(unsigned message, WPARAM wparam, LPARAM lparam, int&, ns_quillo_ui::icontrol* control) {
    if (!control) {
        // Nothing after this call may touch the chat or this object, as removing the chat from the
        // controller can release both.
        if (message == ns_quillo_ui::kEventWindowGone)
            CClusterChatController::Instance().RemoveClusterChat(m_chat->GetGroupId());
        return;
    }
    Page* page = m_chat->GetPage();
    if (!page) return;
    const int id = control->get_id();
    if (id == page->get_search_edit_id()) {
        OnSearch(message, lparam);
        return;
    }
    const bool click = message == ns_quillo_ui::kEventCommand;
    switch (id) {
    case Page::kMoreButton:
        if (click) ShowDropMenu();
        break;
    case Page::kInvite:
        if (click) m_chat->Invite();
        break;
    case Page::kSmsSwitch:
        if (click) ToggleSmsMode();
        break;
    case Page::kWebsite:
        if (click) OpenWebsite();
        break;
    case Page::kSettings:
        if (click) m_chat->OpenSettings();
        break;
    // The portrait reports its own picture click instead of the command event that the buttons
    // send.
    case Page::kPortrait:
        if (message == ns_quillo_ui::kEventPictureClick) m_chat->OpenSettings();
        break;
    // The full list and the search results share one handler; the id tells it which tree to ask.
    case Page::kMemberList:
    case Page::kResultList: OnMemberListEvent(message, wparam, id); break;
    case Page::kFontButton:
        if (click) OnFontButton();
        break;
    case Page::kSend:
        if (click) m_chat->SendMsg();
        break;
    case Page::kNotice:
        if (message == ns_quillo_ui::kEventFocusLost) m_chat->SaveNotice();
        break;
    default: break;
    }
}

// Both kinds of key message go to OnKey, which tells them apart by the message. The handled flag
// stays as the caller set it, and the result is 0 in every case.
LRESULT ClusterChatEvent::on_msg(UINT message, WPARAM wparam, LPARAM lparam, bool&) {
    Page* page = m_chat->GetPage();
    switch (message) {
    case WM_SETFOCUS:
        // The window's focus goes on to the input (the member lists are drawn in the window itself).
        if (page && page->input_editor().IsWindow()) page->input_editor().SetFocus();
        break;
    case WM_KEYDOWN:
    case kEditorCommand: OnKey(message, wparam, lparam); break;
    case kInputChanged: m_chat->UpdateCounter(); break;
    default: break;
    }
    return 0;
}

void ClusterChatEvent::OnKey(UINT message, WPARAM key, LPARAM lparam) {
    if (message == WM_KEYDOWN) {
        // Keys of the window itself: only Esc; sending takes Enter in the input or Alt+S.
        if (key == VK_ESCAPE) OnEsc();
        return;
    }
    // The input's key notices: it sends 13 for the send key of the "SendMsgHotKey" setting (2: Ctrl+Enter, any
    // other value: Enter) and the letter for Alt+S.
    if (key == VK_RETURN || key == 'S' || key == 's') {
        // SendMsg does its own checks, so a key press is no way round the SMS limit even though
        // the send button is disabled at that point.
        m_chat->SendMsg();
    } else if (key == VK_ESCAPE) {
        OnEsc();
    } else if (key == kSendToPhone && lparam) {
        // For this code lparam points to the text to send; a null pointer was ruled out above.
        m_chat->SendSmsToSelf(reinterpret_cast<const wchar_t*>(lparam));
    }
}

// Closes the window only when the input is empty, so Esc never throws away typed text.
void ClusterChatEvent::OnEsc() {
    Page* page = m_chat->GetPage();
    if (!page || !page->input_editor().IsWindow()) return;
    if (GetWindowTextLengthW(page->input_editor().m_hWnd) == 0) m_chat->CloseWindow();
}

// Flips the flag without touching the page's switch, unlike the chat's SetSmsMode. UpdateInputMode
// must follow, since the limit (400 or 180), the counter and the send button depend on the flag.
void ClusterChatEvent::ToggleSmsMode() {
    m_sms = !m_sms;
    m_chat->UpdateInputMode();
}

void ClusterChatEvent::OpenWebsite() {
    const std::wstring& url = m_chat->GetWebsiteUrl();
    if (!url.empty()) Util::OpenUrlInBrowser(url, SW_SHOWNORMAL);
}

// Chooses one of three views: the full list for an empty key, the results when something matches,
// and the no-match panel otherwise. The three flags of show_member_panels stand for results, full
// list and no match, in that order.
void ClusterChatEvent::OnSearch(unsigned message, LPARAM lparam) {
    const auto* text = reinterpret_cast<const wchar_t*>(lparam);
    Page* page = m_chat->GetPage();
    ClusterChatData* data = m_chat->GetData();
    if (message != ns_quillo_ui::kEventTextChanged || !text || !page || !data) return;
    if (!*text) {
        page->show_member_panels(false, true, false);
        return;
    }
    m_searchText = text;
    // Search has to come first: it gathers the matches that FillSearchList then puts into the
    // tree.
    if (data->Search(m_searchText)) {
        data->FillSearchList();
        page->show_member_panels(true, false, false);
    } else {
        page->show_member_panels(false, false, true);
    }
}

// Returns 0 when any link is missing: page, list, tree, selected row or the row's data. Callers
// therefore treat 0 as no member. The row data belongs to ClusterChatData, so the pointer is used
// only within this call.
int32_t ClusterChatEvent::SelectedMember(int listId) const {
    Page* page = m_chat->GetPage();
    ns_quillo_ui::icontrol* list = page ? page->control(listId) : nullptr;
    ns_quillo_ui::itree* tree = list ? list->get_tree() : nullptr;
    HTREEITEM node = tree ? tree->get_selected() : nullptr;
    const auto* row = node ? reinterpret_cast<const CltsterTreeLParamdata*>(tree->get_item_data(node)) : nullptr;
    return row ? row->member : 0;
}

// The meaning of wparam depends on the event: the tree row for a right click, the new label's text
// at the end of an edit.
void ClusterChatEvent::OnMemberListEvent(unsigned message, WPARAM wparam, int listId) {
    Page* page = m_chat->GetPage();
    ns_quillo_ui::itree* tree = page && page->control(listId) ? page->control(listId)->get_tree() : nullptr;
    if (!tree) return;
    if (message == ns_quillo_ui::kEventTreeRightClick) {
        // The row right-clicked is the one the menu is about.
        if (auto node = reinterpret_cast<HTREEITEM>(wparam)) tree->select(node);
        if (const int32_t member = SelectedMember(listId)) {
            // Remembers which of the two trees the menu belongs to, because EditSelfNickname runs
            // later, from the menu's command, and must edit the row in that tree.
            m_menuList = listId;
            ShowMemberMenu(member);
        } else {
            ShowBlankMenu();
        }
    } else if (message == ns_quillo_ui::kEventTreeDoubleClick) {
        if (const int32_t member = SelectedMember(listId)) OpenMemberChat(member);
    } else if (message == ns_quillo_ui::kEventTreeEditEnd) {
        // The label is taken as the user's own nickname, matching EditSelfNickname, which starts
        // the edit on the user's own row. A null text changes nothing.
        if (const auto* text = reinterpret_cast<const wchar_t*>(wparam)) {
            if (ClusterChatData* data = m_chat->GetData()) data->SetMyNickname(text);
        }
    }
}

// Gives the contact id behind a member, or 0 for the user or when there is no data. A member
// without a contact may have one created by the core, so call this only when an action really
// needs the contact.
int32_t ClusterChatEvent::ContactOf(int32_t member) {
    ClusterChatData* data = m_chat->GetData();
    if (!data || member == data->GetMyMemberNumber()) return 0;
    const int32_t contact = data->GetMemberContactId(member);
    if (contact > 0) return contact;
    return ZqFindOrCreateContactByPGMember(Util::CoreCurrentAgent(), member);
}

void ClusterChatEvent::OpenMemberChat(int32_t member) {
    ClusterChatData* data = m_chat->GetData();
    if (!data) return;
    // The user cannot chat with themselves, so their own row opens the settings page instead.
    if (member == data->GetMyMemberNumber()) {
        UiModules::MainPanel().ShowSettingsPage(0);
        return;
    }
    if (const int32_t contact = ContactOf(member))
        UiModules::Conversations().OpenChatDialog(contact, false, false, false, L"");
}

// Relies on the right click having selected the user's row in the remembered tree. The label
// starts with the current name, and the outcome arrives as an edit-end event in OnMemberListEvent.
void ClusterChatEvent::EditSelfNickname() {
    Page* page = m_chat->GetPage();
    ClusterChatData* data = m_chat->GetData();
    ns_quillo_ui::icontrol* list = page ? page->control(m_menuList) : nullptr;
    ns_quillo_ui::itree* tree = list ? list->get_tree() : nullptr;
    HTREEITEM node = tree ? tree->get_selected() : nullptr;
    if (node && data) tree->edit_label(node, data->GetMemberName(data->GetMyMemberNumber()).c_str());
}

// Loads one of two menus, the user's own or another member's, and fits the second to both roles
// before showing it. The adjustments name items by id without the menu's key, so they belong
// between loading this menu and tracking it.
void ClusterChatEvent::ShowMemberMenu(int32_t member) {
    ClusterChatData* data = m_chat->GetData();
    if (!data) return;
    m_menuMember = member;
    if (member == data->GetMyMemberNumber()) {
        Track(LoadMenuFile(kSelfMenu, [this](const std::wstring& command) { OnMemberMenuCommand(command); }, this),
              m_chat->GetWindowHandle());
        return;
    }
    const std::wstring key =
        LoadMenuFile(kMemberMenu, [this](const std::wstring& command) { OnMemberMenuCommand(command); }, this);
    CMenuManager& menus = CMenuManager::Instance();
    // The signed cast matters for an unknown role: kNoIdentity, 255, becomes -1 and so is not
    // above kClusterAdmin. Compared unsigned, 255 would count as an ordinary member, and an
    // administrator would be offered the management items.
    const auto mine = static_cast<int8_t>(data->GetMyIdentity());
    const auto theirs = static_cast<int8_t>(data->GetMemberIdentity(member));
    // An owner sees both role items with the pointless one disabled: appointing for someone who is
    // already an administrator, taking the role back for anyone else.
    if (mine == kClusterOwner) {
        menus.EnableItem(theirs == kClusterAdmin ? L"ID_CLUSTERCHATTREE_MANAGER_SETMANAGER"
                                                 : L"ID_CLUSTERCHATTREE_MANAGER_CANCLEMANAGER",
                         false);
    } else if (mine == kClusterAdmin && theirs > kClusterAdmin) {
        // An administrator facing an ordinary member keeps the management entry, but not the role
        // changes or the hand-over, which are left to the owner.
        for (const wchar_t* id : {L"ID_CLUSTERCHATTREE_MANAGER_SETMANAGER", L"ID_CLUSTERCHATTREE_MANAGER_CANCLEMANAGER",
                                  L"ID_CLUSTERCHATTREE_MANAGER_SETSUPPEROWNER"})
            menus.EnableItem(id, false);
    } else {
        // Covers ordinary members, and administrators facing the owner or another administrator:
        // the whole management entry goes, together with its separator.
        menus.DeleteItem(L"ID_CLUSTERCHATTREE_OWNERSEP", false);
        menus.DeleteItem(L"ID_CLUSTERCHATTREE_MANAGER", true);
    }
    // Asks for the stored contact id rather than calling ContactOf, so that merely opening the
    // menu creates no contact. Adding is disabled only for a contact who is not a stranger.
    const int32_t contact = data->GetMemberContactId(member);
    if (contact > 0 && !CContactController::Instance().IsStranger(contact))
        menus.EnableItem(L"ID_CLUSTERCHATTREE_ADDBUDY", false);
    Track(key, m_chat->GetWindowHandle());
}

// The commands of the user's own menu are handled first and return, as they need no member. The
// others act on the member stored when the menu was opened.
void ClusterChatEvent::OnMemberMenuCommand(const std::wstring& command) {
    ClusterChatData* data = m_chat->GetData();
    if (!data) return;
    if (command == L"ID_CLUSTERCHATTREE_SELF_PERINFO") {
        UiModules::MainPanel().ShowSettingsPage(0);
        return;
    }
    if (command == L"ID_CLUSTERCHATTREE_SELF_SETSELFNICKNAME") {
        EditSelfNickname();
        return;
    }
    if (command == L"ID_CLUSTERCHATTREE_SELF_HISTROY") {
        UiModules::SmsHistory().ShowHistory(0);
        return;
    }
    const int32_t member = m_menuMember;
    if (command == L"ID_CLUSTERCHATTREE_MANAGER_SETMANAGER") {
        // The role constant doubles as the kind of change: administrator appoints, member takes
        // the role back, owner hands the group over. SetMemberPermission asks the user before
        // anything is sent.
        data->SetMemberPermission(member, kClusterAdmin);
    } else if (command == L"ID_CLUSTERCHATTREE_MANAGER_CANCLEMANAGER") {
        data->SetMemberPermission(member, kClusterMember);
    } else if (command == L"ID_CLUSTERCHATTREE_MANAGER_SETSUPPEROWNER") {
        data->SetMemberPermission(member, kClusterOwner);
    } else if (command == L"IID_CLUSTERCHATTREE_MANAGER_DELMEMBER") {
        if (member > 0) data->DeleteMember(member);
    } else if (command == L"ID_CLUSTERCHATTREE_ADDBUDY") {
        // The add-friend window needs the member's number as text, which only the member list
        // holds. A member who has left since the menu opened is not found, and nothing is shown.
        for (const GroupMemberPtr& item : data->GetMembers())
            if (item->member == member) UiModules::Contacts().ShowAddFriend(-1, item->number, L"");
    } else if (const int32_t contact = ContactOf(member)) {
        // These three need a contact, which is why ContactOf is called only in this last branch;
        // if it gives 0, the command is dropped.
        if (command == L"ID_CLUSTERCHATTREE_SENDMSG")
            UiModules::Conversations().OpenChatDialog(contact, false, false, false, L"");
        else if (command == L"ID_CLUSTERCHATTREE_PERINFO")
            UiModules::Contacts().ShowPersonalInfo(contact);
        else if (command == L"ID_CLUSTERCHATTREE_HISTROY")
            UiModules::SmsHistory().ShowHistory(contact);
    }
}

void ClusterChatEvent::ShowDropMenu() {
    ClusterChatData* data = m_chat->GetData();
    const std::wstring key =
        LoadMenuFile(kDropMenu, [this](const std::wstring& command) { OnDropMenuCommand(command); }, this);
    // Inviting from this menu is for the owner; without data the role is unknown, and the item is
    // disabled as well.
    if (!data || data->GetMyIdentity() != kClusterOwner)
        CMenuManager::Instance().EnableItem(L"ID_CLUSTERCHAT_DROPMENU_INVITE", false);
    Track(key, m_chat->GetWindowHandle());
}

void ClusterChatEvent::OnDropMenuCommand(const std::wstring& command) {
    if (command == L"ID_CLUSTERCHAT_DROPMENU_SETTING")
        m_chat->OpenSettings();
    else if (command == L"ID_CLUSTERCHAT_DROPMENU_WEBSITE")
        OpenWebsite();
    else if (command == L"ID_CLUSTERCHAT_DROPMENU_HISTORY")
        UiModules::SmsHistory().ShowGroupHistory(m_chat->GetGroupId());
    else if (command == L"ID_CLUSTERCHAT_DROPMENU_INVITE")
        m_chat->Invite();
}

// The handler captures nothing and has no owner, so it does not depend on this window's lifetime
// and the destructor does not withdraw it.
void ClusterChatEvent::ShowBlankMenu() {
    Track(LoadMenuFile(kBlankMenu,
                   [](const std::wstring& command) {
                       if (command == L"ID_CREATE_CLUSTER") CCreateClusterDlg::Instance().Show();
                       else if (command == L"ID_SEARCH_CLUSTER") CSearchClusterDlg::Instance().Show();
                   },
                   nullptr),
          m_chat->GetWindowHandle());
}

// One button with two parts: the left 70 percent opens the font dialog, the rest opens the
// same-font menu.
void ClusterChatEvent::OnFontButton() {
    Page* page = m_chat->GetPage();
    ns_quillo_ui::icontrol* button = page ? page->control(Page::kFontButton) : nullptr;
    if (!button) return;
    RECT rect{};
    button->get_rect(rect);
    // The click's place is the cursor's, in the button's parent's coordinates.
    POINT click = CursorPoint();
    ScreenToClient(page->get_hwnd(), &click);
    // The button's rectangle is relative to its parent, so each ancestor's left edge is taken off
    // the cursor's place. With ancestors at 300 and 5, a window x of 330 becomes 25. Only x is
    // converted, as the test below ignores the height.
    for (ns_quillo_ui::icontrol* parent = button->get_parent(); parent; parent = parent->get_parent()) {
        RECT outer{};
        parent->get_rect(outer);
        click.x -= outer.left;
    }
    // The product is cut to a whole number: for a button from 10 to 34, 0.7 * 24 = 16.8 gives 16,
    // so x up to 26 opens the dialog and 27 the menu.
    if (click.x <= rect.left + static_cast<int>(0.7 * (rect.right - rect.left))) {
        m_chat->OpenFontDialog();
    } else {
        const std::wstring key =
            LoadMenuFile(kSameFontMenu, [this](const std::wstring&) {
                // Any command from this menu flips the choice and saves it at once. The tick set
                // below shows the value as it was before the click.
                m_sameFont = !m_sameFont;
                SaveSameFont(ChatSettings::kClusterSameFontSection, m_sameFont);
            }, this);
        CMenuManager::Instance().CheckItem(L"ID_QUILLO_CONVERSATION_SAME_FONT", m_sameFont);
        Track(key, page->get_hwnd());
    }
    // Both branches take the focus away from the input, so it is given back for the user to go on
    // typing.
    if (page->input_editor().IsWindow()) page->input_editor().SetFocus();
}

}  // namespace Biz

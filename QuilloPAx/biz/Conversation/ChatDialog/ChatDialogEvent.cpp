/*
 * Routes the events and messages of a chat window to the dialog, the conversation and the other UI
 * modules. on_event takes control events and sorts them by source: no control means the window
 * itself, then the participant list, then the buttons and portraits by id. msg_holder takes window
 * messages, including keys, drops and the close request. Menu commands come back later through
 * handlers registered with the menu manager, so what a command refers to is kept in m_menuContact
 * or m_historyMenu in the meantime. Closing by Escape and by WM_CLOSE share OnCloseRequest, which
 * can veto the close.
 */
#include "QuilloPAx/biz/Conversation/ChatDialog/ChatDialogEvent.h"

#include "QuilloPAx/Main/UiModules.h"
#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/XMLProfile.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/ChatInput.h"
#include "QuilloPAx/UI/MenuManager.h"
#include "QuilloPAx/UI/UiUtil.h"
#include "QuilloPAx/UI/MsgBox.h"
#include "QuilloPAx/biz/BuddyManage/ContactController.h"
#include "QuilloPAx/biz/Conversation/ChatDialog/ChatDialog.h"
#include "QuilloPAx/biz/Conversation/ChatDialog/ChatDialogData.h"
#include "QuilloPAx/UI/ChatSettings.h"
#include "QuilloPAx/biz/Conversation/Controller/Conversation.h"
#include "QuilloPAx/biz/Conversation/Controller/ConversationController.h"

#include <algorithm>

namespace Biz {
namespace {

using Page = two_person_chat_page;

constexpr const wchar_t* kCaption = L"Quillo企业版";

}  // namespace

CChatDialogEvent::CChatDialogEvent(CChatDialog* dialog) : m_dialog(dialog) {
    ZQLOG_TRACE(L"Create CChatDialogEvent.");
    m_sameFont = LoadSameFont(ChatSettings::kSameFontSection);
}

CChatDialogEvent::~CChatDialogEvent() {
    ZQLOG_TRACE(L"Destroy CChatDialogEvent.");
    // The participant, history and same-font menus' handlers point at this sink.
    CMenuManager::RemoveHandlers(this);
    // Cleared only after the handlers are removed, so no menu command can look up an entry in
    // between.
    m_historyMenu.clear();
}

// The out parameter for the result is left unnamed and is never written, so the caller keeps its
// own value.
void CChatDialogEvent::on_event(unsigned event, WPARAM p1, LPARAM p2, int&, ns_quillo_ui::icontrol* control) {
    if (!control) {
        if (event == ns_quillo_ui::kEventWindowGone) {
            ZQLOG_TRACE(L"CChatDialogEvent WM_NCDESTROY");
            // The conversation's owner closes the dialog; nothing of this object is used after
            // that call.
            CConversation* conversation = m_dialog->GetConversation();
            if (conversation && conversation->Owner()) conversation->Owner()->CloseChatDialog(conversation);
        }
        return;
    }
    // The local shared_ptr keeps the page object alive to the end of the call, even while a menu
    // or message box is open.
    std::shared_ptr<Page> page = m_dialog->GetPage();
    if (!page) return;
    ns_quillo_ui::itree* list = page->participant_list();
    // The list is recognised by its control, not by an id, and is handled before the id switch is
    // reached.
    if (list && list->get_control() == control) {
        OnParticipantListEvent(event, p2);
        return;
    }
    const int id = control->get_id();
    if (event == ns_quillo_ui::kEventCommand) {
        switch (id) {
        case Page::kInvite: InviteContacts(); break;
        case Page::kSmsButton: OnSmsButton(); break;
        case Page::kCapture: m_dialog->DoCaptureScreen(); break;
        case Page::kSendFile: m_dialog->OpenFileTransfer(std::wstring()); break;
        case Page::kVoice:
            Util::CZqMsgBoxController::Instance().ShowMsgBox(page->get_hwnd(), L"语音", L"", MB_OK);
            break;
        case Page::kHistory: OnHistoryButton(); break;
        case Page::kContactInfoButton: {
            CMenuManager& menus = CMenuManager::Instance();
            const std::wstring key = menus.LoadMenu(Util::GetMenuFolder(), kFriendInfoMenu);
            const int32_t contact = m_dialog->GetChatDialogData()->GetContactKey();
            // The handler captures the contact by value and not this object, so it is registered
            // without an owner and keeps the contact that was current when the button was pressed.
            menus.SetHandler(key, [contact](const std::wstring&) { UiModules::Contacts().ShowPersonalInfo(contact); });
            const POINT point = CursorPoint();
            menus.TrackMenuEx(key, TPM_LEFTALIGN, page->get_hwnd(), point.x, point.y);
            break;
        }
        case Page::kFontButton: OnFontButton(); break;
        case Page::kSend:
        case Page::kSmsSend: Send(); break;
        default: break;
        }
    } else if (event == ns_quillo_ui::kEventPictureClick) {
        if (id == Page::kPeerPortrait)
            UiModules::Contacts().ShowPersonalInfo(m_dialog->GetChatDialogData()->GetContactKey());
        else if (id == Page::kSelfPortrait)
            UiModules::MainPanel().ShowSettingsPage(0);
    }
}

// The two flags are always opposites: SMS mode calls SendIMText(true, false), IM mode
// SendIMText(false, true).
void CChatDialogEvent::Send() { m_dialog->SendIMText(m_dialog->IsSmsMode(), !m_dialog->IsSmsMode()); }

// Clicks act on the selected row. A right-click acts on the row under the cursor, and falls back
// to the selected row when it hits none.
void CChatDialogEvent::OnParticipantListEvent(unsigned event, LPARAM p2) {
    std::shared_ptr<Page> page = m_dialog->GetPage();
    ns_quillo_ui::itree* list = page ? page->participant_list() : nullptr;
    if (!list) return;
    HTREEITEM node = list->get_selected();
    if (event == ns_quillo_ui::kEventTreeRightClick) {
        // The row right-clicked is the one the menu is about.
        POINT client{static_cast<SHORT>(LOWORD(p2)), static_cast<SHORT>(HIWORD(p2))};
        // The point was unpacked through SHORT to keep negative coordinates: 0x0014000A gives x 10
        // and y 20, and a low word of 0xFFFF gives -1, not 65535.
        if (HTREEITEM hit = list->hit_test(client, nullptr)) node = hit;
    }
    // The item data of a node is the contact key; 0 stands for no row or a row without a contact,
    // and is ignored.
    const int32_t contact = node ? static_cast<int32_t>(list->get_item_data(node)) : 0;
    if (contact == 0) return;
    if (event == ns_quillo_ui::kEventTreeClick || event == ns_quillo_ui::kEventTreeDoubleClick) {
        UiModules::Contacts().ShowPersonalInfo(contact);
    } else if (event == ns_quillo_ui::kEventTreeRightClick) {
        // The menu command carries only its own name, so the contact is remembered here for
        // OnParticipantMenu to pick up. Each right-click on a contact overwrites it.
        m_menuContact = contact;
        CMenuManager& menus = CMenuManager::Instance();
        const std::wstring key = menus.LoadMenu(Util::GetMenuFolder(), kMultiChatMenu);
        menus.SetHandler(key, [this](const std::wstring& command) { OnParticipantMenu(command); }, this);
        // Adding a friend is offered only for a stranger. The state is set on every opening,
        // because the previous one may have been for another participant.
        menus.EnableItem(kFriendAddCommand, CContactController::Instance().IsStranger(contact));
        const POINT point = CursorPoint();
        menus.TrackMenuEx(key, TPM_LEFTALIGN, page->get_hwnd(), point.x, point.y);
    }
}

// Takes the remembered contact and resets it at once, so one right-click serves one command.
void CChatDialogEvent::OnParticipantMenu(const std::wstring& command) {
    const int32_t contact = m_menuContact;
    m_menuContact = 0;
    if (command == kTwoChatCommand) {
        if (CConversation* conversation = m_dialog->GetConversation())
            if (conversation->Owner()) conversation->Owner()->OpenChatDialog(contact, false, false, false, L"");
    } else if (command == kFriendInfoCommand) {
        UiModules::Contacts().ShowPersonalInfo(contact);
    } else if (command == kFriendAddCommand) {
        UiModules::Contacts().ShowAddFriend(-1, GetContactServiceNo(contact), L"");
    }
}

void CChatDialogEvent::InviteContacts() {
    CConversation* conversation = m_dialog->GetConversation();
    if (!conversation) return;
    std::vector<int32_t> chosen;
    // Cancelling the selection or confirming it with nobody chosen both leave the conversation as
    // it is.
    if (UiModules::Contacts().SelectContacts(m_dialog->GetWindowHandle(), conversation->GetContactList(), chosen) &&
        !chosen.empty())
        conversation->StartMultiChat(chosen, true);
}

// With fewer than two participants the button toggles SMS mode, except that a mobile-only contact
// always stays in it. With two or more, it opens a group SMS to them and the mode of this window
// does not change.
void CChatDialogEvent::OnSmsButton() {
    std::shared_ptr<CChatDialogData> data = m_dialog->GetChatDialogData();
    if (!data) return;
    if (data->GetParticipants().size() < 2) {
        m_dialog->SetSmsMode(data->IsMobileOnly() ? true : !m_dialog->IsSmsMode());
        return;
    }
    UiModules::SmsHistory().OpenGroupSms(data->GetParticipantKeys());
}

// A two-person chat opens its history directly. A multi-party chat first shows a menu with one
// item for each participant, and OnHistoryMenu turns the chosen item back into a contact.
void CChatDialogEvent::OnHistoryButton() {
    std::shared_ptr<CChatDialogData> data = m_dialog->GetChatDialogData();
    if (!data) return;
    if (!data->IsMultiParty()) {
        UiModules::SmsHistory().ShowHistory(data->GetContactKey());
        return;
    }
    // Rebuilt on every opening, so the commands match the participants present now and not those
    // of an earlier menu.
    m_historyMenu.clear();
    CMenuManager& menus = CMenuManager::Instance();
    std::vector<MenuItemInfo> items;
    for (int32_t contact : data->GetParticipantKeys()) {
        MenuItemInfo item;
        item.text = data->GetParticipantName(contact);
        item.kind = 1;
        item.commandId = menus.NewCommandId();
        // The id doubles as the lookup key: contact 42 becomes "ID_MULTI_CHAT_HISTROY_42", which
        // m_historyMenu maps back to 42.
        item.id = kHistoryCommandPrefix + std::to_wstring(contact);
        m_historyMenu[item.id] = contact;
        items.push_back(item);
    }
    std::vector<MenuItemInfo*> pointers;
    for (auto& item : items) pointers.push_back(new MenuItemInfo(item));
    const std::wstring key = menus.BuildMenu(pointers);
    menus.SetHandler(key, [this](const std::wstring& command) { OnHistoryMenu(command); }, this);
    const POINT point = CursorPoint();
    menus.TrackMenuEx(key, TPM_LEFTALIGN, m_dialog->GetWindowHandle(), point.x, point.y);
}

void CChatDialogEvent::OnHistoryMenu(const std::wstring& command) {
    auto found = m_historyMenu.find(command);
    // A command that is not in the map is ignored.
    if (found != m_historyMenu.end()) UiModules::SmsHistory().ShowHistory(found->second);
}

// The menu has a single toggle, so the command text is not examined. The new value is saved at
// once and read back by the constructor of the next window.
void CChatDialogEvent::OnSameFontMenu(const std::wstring&) {
    m_sameFont = !m_sameFont;
    SaveSameFont(ChatSettings::kSameFontSection, m_sameFont);
}

void CChatDialogEvent::OnFontButton() {
    std::shared_ptr<Page> page = m_dialog->GetPage();
    ns_quillo_ui::icontrol* button = page ? page->font_button() : nullptr;
    if (!button) return;
    RECT rect{};
    button->get_rect(rect);
    // The click's place is the cursor's: the button's command carries only its id.
    POINT click = CursorPoint();
    // Brings the cursor from screen into client coordinates, since the comparison below is against
    // the button's rectangle in the page.
    ScreenToClient(page->get_hwnd(), &click);
    // The right 30 percent of the button opens the menu and the rest changes the font. For a
    // button from 100 to 200 the border is 170: a click at 171 opens the menu, one at 170 changes
    // the font.
    if (rect.left + 0.7 * (rect.right - rect.left) < click.x) {
        CMenuManager& menus = CMenuManager::Instance();
        const std::wstring key = menus.LoadMenu(Util::GetMenuFolder(), kSameFontMenu);
        // The check mark is set from m_sameFont before each display, as the menu does not follow
        // the option by itself.
        menus.CheckItem(kSameFontCommand, m_sameFont);
        menus.SetHandler(key, [this](const std::wstring& command) { OnSameFontMenu(command); }, this);
        // The cursor is read again because click now holds client coordinates, while the menu is
        // placed in screen coordinates.
        const POINT point = CursorPoint();
        menus.TrackMenuEx(key, TPM_LEFTALIGN, page->get_hwnd(), point.x, point.y);
    } else {
        m_dialog->ChangeFont();
    }
    // Both branches end here, so the user can go on typing after the menu or the font choice.
    if (page->input_editor().IsWindow()) page->input_editor().SetFocus();
}

// The result is always 0. Only the close request may set handled; for the other messages it stays
// as the caller passed it.
LRESULT CChatDialogEvent::msg_holder(UINT message, WPARAM wparam, LPARAM lparam, bool& handled) {
    std::shared_ptr<Page> page = m_dialog->GetPage();
    switch (message) {
    case WM_SETFOCUS:
        if (page && page->input_editor().IsWindow()) page->input_editor().SetFocus();
        break;
    case WM_CLOSE: OnCloseRequest(handled); break;
    case WM_KEYDOWN:
    case kEditorCommand: OnSendKey(message, wparam, lparam); break;
    case kInputChanged: m_dialog->UpdateCharCounter(); break;
    case kContactDropped: OnContactDropped(static_cast<int32_t>(wparam)); break;
    case kFileDropped: {
        // wparam carries a pointer to the file's path. The drop is ignored when it is null or when
        // the contact cannot chat online, for example in SMS mode or when blocked.
        std::shared_ptr<CChatDialogData> data = m_dialog->GetChatDialogData();
        if (data && !data->IsContactState5Or499() && data->IsOnlineChatPossible() && wparam)
            m_dialog->OpenFileTransfer(reinterpret_cast<const wchar_t*>(wparam));
        break;
    }
    default: break;
    }
    return 0;
}

// Serves both WM_KEYDOWN and the editors' commands, with the key or command in the same parameter.
// The configured send key is tested first, for either message; what remains is then split by
// message.
void CChatDialogEvent::OnSendKey(UINT message, WPARAM key, LPARAM lparam) {
    const int none = ChatSettings::kSendMsgHotKeyDefault;
    const int hotKey =
        CConfigManager::GetCurUserConfig().GetInt(ChatSettings::kConversationSection, ChatSettings::kSendMsgHotKey, &none);
    if (hotKey == ChatSettings::kHotKeyEnter && key == VK_RETURN) {
        Send();
        return;
    }
    // Asks for the state of both keys and ignores the key parameter; GetKeyState returns a
    // negative value while a key is down.
    if (hotKey == ChatSettings::kHotKeyCtrlEnter && GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_RETURN) < 0) {
        Send();
        return;
    }
    // Has to return before the letter test below: the virtual key code of the S key equals 'S', so
    // plain typing of that letter would otherwise send the message.
    if (message == WM_KEYDOWN) {
        if (key == VK_ESCAPE) OnEsc();
        return;
    }
    if (key == 's' || key == 'S') {
        Send();
    } else if (key == VK_ESCAPE) {
        OnEsc();
    } else if (key == kSendToPhone) {
        // lparam is a pointer to the text here, so null is skipped; for the file link below it is
        // a plain number.
        if (CConversation* conversation = m_dialog->GetConversation(); conversation && lparam)
            conversation->SendSmsToSelf(reinterpret_cast<const wchar_t*>(lparam));
    } else if (key == kFileLink) {
        std::shared_ptr<Page> page = m_dialog->GetPage();
        if (page && page->output_editor().IsWindow())
            page->output_editor().OnFileLinkCommand(static_cast<int>(lparam));
    }
}

void CChatDialogEvent::OnEsc() {
    ZQLOG_TRACE(L"Call VK_SCAPE .");
    std::shared_ptr<Page> page = m_dialog->GetPage();
    if (!page || !page->input_editor().IsWindow()) return;
    // Escape closes the window only while the input is empty, so a message being written is not
    // lost.
    if (GetWindowTextLengthW(page->input_editor().m_hWnd) != 0 || !page->window()) return;
    // The same question as closing by the caption: running transfers would be cancelled.
    bool keep = false;
    OnCloseRequest(keep);
    // keep is true when the user declined the question. The window is tested again because it may
    // have gone while the message box was open.
    if (!keep && page->window()) page->window()->close();
}

// Does nothing unless the window is minimised. It is then shown maximised or at its stored
// position and size, as the page's layout says.
void CChatDialogEvent::RestoreWindow() {
    std::shared_ptr<Page> page = m_dialog->GetPage();
    HWND window = page ? page->get_hwnd() : nullptr;
    if (!window || !IsIconic(window)) return;
    const chat_window_layout_info layout = page->get_layout();
    if (layout.is_maximum) {
        page->show(SW_SHOWMAXIMIZED);
    } else {
        page->show(SW_SHOWNORMAL);
        SetWindowPos(window, nullptr, layout.left, layout.top, layout.width, layout.height, SWP_SHOWWINDOW);
    }
}

// Leaving handled alone lets the close go on; setting it to true stops it. No question is asked
// after logout, without a conversation, or in a two-person chat without transfers.
void CChatDialogEvent::OnCloseRequest(bool& handled) {
    if (!Util::CoreLoggedIn()) return;
    CConversation* conversation = m_dialog->GetConversation();
    if (!conversation) return;
    const wchar_t* question = nullptr;
    // The transfer question comes first, so a multi-party chat with running transfers is asked
    // about the transfers and only once.
    if (conversation->HasFileTransfers())
        question = L"共享文件还在传输，关闭后将取消传输的文件！确定要关闭窗口吗？";
    else if (!conversation->IsTwoPerson())
        question = L"确定要关闭会话窗口？";
    if (!question) return;
    // Brings a minimised window back before the box appears, so the user sees which chat the
    // question is about.
    RestoreWindow();
    // 1 is IDOK. Cancel, like dismissing the box, returns another value and keeps the window open.
    if (Util::CZqMsgBoxController::Instance().ShowMsgBox(m_dialog->GetWindowHandle(), question, kCaption,
                                                         MB_OKCANCEL | MB_ICONINFORMATION) != 1)
        handled = true;
}

// Invites the dropped contact into the conversation. Nothing happens for contact 0, for a blocked
// peer, or when either side is in the state tested by IsContactState5Or499.
void CChatDialogEvent::OnContactDropped(int32_t contact) {
    ZQLOG_TRACE(L"Begain Draw Contact,Contact Handle = %d", contact);
    std::shared_ptr<CChatDialogData> data = m_dialog->GetChatDialogData();
    CConversation* conversation = m_dialog->GetConversation();
    if (!data || !conversation || contact == 0) return;
    if (data->IsContactState5Or499() || CContactController::Instance().IsContactState5Or499(contact) ||
        data->IsBlocked())
        return;
    const std::vector<int32_t> present = conversation->GetContactList();
    // A contact who already takes part is not invited a second time.
    if (std::find(present.begin(), present.end(), contact) != present.end()) return;
    conversation->StartMultiChat({contact}, true);
}

}  // namespace Biz

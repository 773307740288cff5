// CChatDialogEvent: turns what happens in a chat window into actions: clicks on its tools and portraits, the
// participant list's events, keys and the close request, the editors' notifications, contacts and files dropped
// on it and the commands of its menus. It owns the window's same-font option (kept in the user's profile).
// One per chat dialog, connected to the page's signals; UI thread only.
#pragma once

#include <quilloui.h>

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>

namespace Biz {

class CChatDialog;

class CChatDialogEvent {
public:
    // Messages the editors, the drop target and the notice bar send the window.
    static constexpr UINT kInputChanged = 11025;
    static constexpr UINT kEditorCommand = 11026;
    static constexpr UINT kSendToPhone = 11027;
    static constexpr UINT kFileLink = 8208;
    static constexpr UINT kContactDropped = 22329;
    static constexpr UINT kFileDropped = 22330;
    // Menu files and commands.
    static constexpr const wchar_t* kSameFontMenu = L"ConversationSameFontMenu.xml";
    static constexpr const wchar_t* kFriendInfoMenu = L"ConversationFriednInforMenu.xml";
    static constexpr const wchar_t* kMultiChatMenu = L"ConversationMultiChat.xml";
    static constexpr const wchar_t* kSameFontCommand = L"ID_QUILLO_CONVERSATION_SAME_FONT";
    static constexpr const wchar_t* kTwoChatCommand = L"ID_QUILLO_CONVERSATION_MULTICHAT_TWOCHAT";
    static constexpr const wchar_t* kFriendInfoCommand = L"ID_QUILLO_CONVERSATION_FRIEND_INFO";
    static constexpr const wchar_t* kFriendAddCommand = L"ID_QUILLO_CONVERSATION_FRIEND_ADD";
    static constexpr const wchar_t* kHistoryCommandPrefix = L"ID_MULTI_CHAT_HISTROY_";

    explicit CChatDialogEvent(CChatDialog* dialog);
    ~CChatDialogEvent();
    CChatDialogEvent(const CChatDialogEvent&) = delete;
    CChatDialogEvent& operator=(const CChatDialogEvent&) = delete;

    bool IsSameFont() const { return m_sameFont; }
    void on_event(unsigned event, WPARAM p1, LPARAM p2, int& result, ns_quillo_ui::icontrol* control);
    LRESULT msg_holder(UINT message, WPARAM wparam, LPARAM lparam, bool& handled);

    // Menu handlers (reached through the menu manager).
    void OnParticipantMenu(const std::wstring& command);
    void OnHistoryMenu(const std::wstring& command);
    void OnSameFontMenu(const std::wstring& command);

private:
    void OnParticipantListEvent(unsigned event, LPARAM p2);
    void InviteContacts();
    void OnSmsButton();
    void OnHistoryButton();
    void OnFontButton();
    void OnSendKey(UINT message, WPARAM key, LPARAM lparam);
    void OnEsc();
    void OnCloseRequest(bool& handled);
    void RestoreWindow();
    void OnContactDropped(int32_t contact);
    void Send();

    CChatDialog* const m_dialog;
    bool m_sameFont = false;
    int32_t m_menuContact = 0;
    std::map<std::wstring, int32_t> m_historyMenu;
};

}  // namespace Biz

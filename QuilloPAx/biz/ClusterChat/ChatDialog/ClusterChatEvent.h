// Biz::ClusterChatEvent: hears a group chat window after its page and turns clicks, member list events, keys and
// menu commands into calls on the chat, its data, the group chat controller and the client's other windows. It
// keeps the chat's SMS and same-font flags (the latter in the user's profile), the last member search and the
// member of the last member menu. One per chat; UI thread only.
#pragma once

#include <quilloui.h>

#include <windows.h>

#include <cstdint>
#include <string>

namespace Biz {

class ClusterChatDialog;

class ClusterChatEvent : public ns_quillo_ui::ievent_callback, public ns_quillo_ui::imsg_holder {
public:
    // Messages the editors send the window.
    static constexpr UINT kInputChanged = 11025;
    static constexpr UINT kEditorCommand = 11026;
    static constexpr UINT kSendToPhone = 11027;
    // Menu files.
    static constexpr const wchar_t* kMemberMenu = L"clusterChatTreeMenu.xml";
    static constexpr const wchar_t* kSelfMenu = L"clusterChatTreeSelfMenu.xml";
    static constexpr const wchar_t* kDropMenu = L"clusterChatDropMenu.xml";
    static constexpr const wchar_t* kBlankMenu = L"ClusterBlankMenu.xml";
    static constexpr const wchar_t* kSameFontMenu = L"ConversationSameFontMenu.xml";

    explicit ClusterChatEvent(ClusterChatDialog* chat);
    ~ClusterChatEvent();
    ClusterChatEvent(const ClusterChatEvent&) = delete;
    ClusterChatEvent& operator=(const ClusterChatEvent&) = delete;

    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;
    LRESULT on_msg(UINT message, WPARAM wparam, LPARAM lparam, bool& handled) override;

    bool IsSmsMode() const { return m_sms; }
    void SetSmsFlag(bool on) { m_sms = on; }
    bool IsSameFont() const { return m_sameFont; }
    const std::wstring& GetSearchText() const { return m_searchText; }
    void ToggleSmsMode();
    void OpenWebsite();

    // Menu commands (reached through the menu manager).
    void OnMemberMenuCommand(const std::wstring& command);
    void OnDropMenuCommand(const std::wstring& command);

private:
    void OnSearch(unsigned message, LPARAM text);
    void OnMemberListEvent(unsigned message, WPARAM wparam, int listId);
    void ShowMemberMenu(int32_t member);
    void ShowDropMenu();
    void ShowBlankMenu();
    void OnFontButton();
    void OpenMemberChat(int32_t member);
    void EditSelfNickname();
    void OnKey(UINT message, WPARAM key, LPARAM lparam);
    void OnEsc();
    // The member's contact: its contact id, or one the core files for it (never for the user's own membership).
    int32_t ContactOf(int32_t member);
    int32_t SelectedMember(int listId) const;

    ClusterChatDialog* const m_chat;
    bool m_sameFont = false;
    bool m_sms = false;
    int32_t m_menuMember = 0;
    int m_menuList = 0;
    std::wstring m_searchText;
};

}  // namespace Biz

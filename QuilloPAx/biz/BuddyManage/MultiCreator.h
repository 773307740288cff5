// Multi-contact selection: a modal window in which the user picks up to 31 contacts (less those already in the
// conversation) for a multi-party chat or for sending files. CMultiCreator keeps one frame for chats and one for
// files; CMultiSelectFrameImpl runs one frame over the page select_contacts_page and the contact list panel of
// the main panel (ContactPages.h), and afterwards hands out the chosen contact ids in the panel's order. Showing
// a frame whose window is open raises it and answers 0. UI thread only.
#pragma once

#include <windows.h>

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <quilloui.h>

class IContactListPanel;
class select_contacts_page;

class CMultiSelectFrameImpl {
public:
    static constexpr int kMaxPicks = 31;
    // The picked list's place with and without the hint part above it.
    static constexpr RECT kListWithHint{9, 396, 310, 520};
    static constexpr RECT kListAlone{9, 373, 310, 520};

    explicit CMultiSelectFrameImpl(bool fileMode);
    ~CMultiSelectFrameImpl();
    CMultiSelectFrameImpl(const CMultiSelectFrameImpl&) = delete;
    CMultiSelectFrameImpl& operator=(const CMultiSelectFrameImpl&) = delete;

    // Run the window modally; 1 when the user confirmed, 0 otherwise (and at once while the window is open).
    int ShowWithParticipants(const std::vector<int32_t>* participants, HWND owner);
    int ShowPreselected(const std::vector<int32_t>& contacts, HWND owner);
    void GetSelection(std::vector<int32_t>& list) const { list = m_result; }
    // Asks the open window to close.
    void Close();

    // The page's events (control, message) and the picked list's clicks (mouse message, contact id).
    void OnPageEvent(unsigned message, WPARAM wparam, LPARAM lparam, int& result, ns_quillo_ui::icontrol* control);
    void OnItemClick(UINT message, int key);
    void OnTreeCheck(HTREEITEM node, bool ticked);
    void OnMenuCommand(const std::wstring& id);

    select_contacts_page* GetPage() const { return m_page.get(); }
    IContactListPanel* GetPanel() const { return m_panel.get(); }
    // The counter line and hint line as they show now.
    std::wstring CounterText() const;

private:
    bool Build(const std::vector<int32_t>* participants, HWND owner);
    int RunAndCollect();
    void UpdateCounter();
    void RemovePick(int key);

    bool m_accepted = false;
    std::unique_ptr<select_contacts_page> m_page;
    std::vector<int32_t> m_result;
    std::unique_ptr<IContactListPanel> m_panel;
    bool m_fileMode = false;
    int m_existing = 0;
    int m_rememberedKey = 0;
    std::optional<std::vector<int32_t>> m_participants;
    boost::signals2::scoped_connection m_events;
};

class CMultiCreator {
public:
    static CMultiCreator& Instance();
    ~CMultiCreator();

    int ShowChatFrame(const std::vector<int32_t>* participants, HWND owner);
    int ShowFileFrame(const std::vector<int32_t>* participants, HWND owner);
    int ShowChatFrameWith(const std::vector<int32_t>& contacts, HWND owner);
    int ShowFileFrameWith(const std::vector<int32_t>& contacts, HWND owner);
    void GetChatSelection(std::vector<int32_t>& list) const;
    void GetFileSelection(std::vector<int32_t>& list) const;
    void CloseFrames();

    CMultiSelectFrameImpl* ChatFrame() const { return m_chat.get(); }
    CMultiSelectFrameImpl* FileFrame() const { return m_file.get(); }

private:
    CMultiCreator() = default;
    CMultiSelectFrameImpl& Frame(bool files);

    std::unique_ptr<CMultiSelectFrameImpl> m_chat;
    std::unique_ptr<CMultiSelectFrameImpl> m_file;
};

// CChatDialog: the logic of one chat window, two-person or multi-party. Its conversation creates and owns it; it
// owns the page, the data (who is in the chat) and the event handler. Typed input leaves here as IM or SMS, and
// received messages, participant notices, send failures and recent history are written into the output here.
// Its tools, SMS mode, input lock and counter follow the contact's state (ChatTools.cpp); participants are in
// ChatParticipants.cpp, sending files in ChatFiles.cpp. UI thread only.
#pragma once

#include "QuilloPAx/UI/two_person_chat_page.h"

#include <cstdint>
#include <memory>
#include <string>

class TContactInfo;

namespace Biz {

class CConversation;
class CChatDialogData;
class CChatDialogEvent;
struct ChatMessage;

class CChatDialog {
public:
    // The input takes this many characters (180 in SMS mode, see the data's notices).
    static constexpr int kInputLimit = 400;
    static constexpr int kSmsLimit = 180;
    // The image store's marks around participant notices and history.
    static constexpr unsigned kNoticeMarkBefore = 17038;
    static constexpr unsigned kNoticeMarkAfter = 17039;

    explicit CChatDialog(CConversation* conversation);
    ~CChatDialog();
    CChatDialog(const CChatDialog&) = delete;
    CChatDialog& operator=(const CChatDialog&) = delete;

    // Builds page, data and event handler; false when the window cannot be built.
    bool Create(int32_t contact, int twoPerson, bool startMinimised);

    CConversation* GetConversation() const { return m_conversation; }
    std::shared_ptr<CChatDialogData> GetChatDialogData() const { return m_data; }
    std::shared_ptr<two_person_chat_page> GetPage() const { return m_page; }
    std::shared_ptr<CChatDialogEvent> GetEvent() const { return m_event; }
    HWND GetWindowHandle() const;
    bool IsIconic() const;

    bool SendIMText(bool asSms, bool asIm);
    void ShowMessage(const ChatMessage& message);
    bool AppendChatMessage(int kind, const std::wstring& content, const std::wstring& sender, bool isPlain,
                           const std::wstring& time);
    void ShowParticipantNotice(const std::wstring& name, bool entered);
    void ShowSendFailedNotice(const std::wstring& content, int32_t contentType);
    void ShowHistoryMessage(const std::wstring& header, const std::wstring& time, const std::wstring& content,
                            int& counter, bool first);
    void AppendHistoryLink();
    // A system notice at the end of the output ("【系统提示】：" + text) in the notice font.
    void ShowSystemNotice(const std::wstring& text);
    // Sends a file (ChatFiles.cpp): an empty path asks the user for one. A sixth running transfer, a refused
    // extension, an empty file or one past the chat's size limit is refused with a box.
    static constexpr int kMaxTransfers = 5;
    // Runs the screen capture and sends the picture it saved.
    void DoCaptureScreen();
    void OpenFileTransfer(const std::wstring& path);
    void DoFileTransfer(const std::wstring& path);

    void AddParticipantNode(const std::shared_ptr<TContactInfo>& participant);
    void RemoveParticipantNode(int32_t contact);
    void ShowParticipantPanel(bool show);

    bool GetConfigLayoutInfo(int& width, int& height, int& barPos, int& showLeftPanel, int& isMaximum, int& left,
                             int& top) const;
    bool GetConfigFontInfo(chat_font_info& font) const;
    void GetConfigLayoutRecord(chat_window_layout_info& record) const;

    // Tools, SMS mode, input lock and counter.
    void ApplyPresence(int32_t presence);
    void UpdateToolState();
    void SetSmsMode(bool on);
    void LeaveSmsMode();
    void ResumeOnlineMode();
    void LockInput(bool on);
    bool IsSmsMode() const;
    void UpdateCharCounter();
    bool ChangeFont();

private:
    void SetSmsLook(bool on);
    bool CanStartTransfer() const;
    void ShowFileBox(const wchar_t* text, const wchar_t* caption) const;
    void SendPendingFile(int32_t dialog, const std::wstring& path);

    CConversation* const m_conversation;
    std::shared_ptr<two_person_chat_page> m_page;
    std::shared_ptr<CChatDialogData> m_data;
    std::shared_ptr<CChatDialogEvent> m_event;
    boost::signals2::scoped_connection m_eventConnection;
    boost::signals2::scoped_connection m_msgConnection;
};

}  // namespace Biz

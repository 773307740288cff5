// CConversation: one chat as the UI sees it, two-person or multi-party. It ties the core's conversation to the
// chat window (CChatDialog, which it owns), sends the typed text as IM or SMS, receives the core's chat events
// from the controller, keeps the participants of a multi-party chat (turning a two-person chat into one when
// somebody joins and back when one other is left), shows recent history when a window opens and reports every
// received message to the container. Each conversation has an id from a process counter (from 1, never reused):
// the container's "MultiChatIndentify" and the context of the core's completions, which find it again through
// FindById and do nothing once it is gone. Owned by its controller; UI thread only.
#pragma once

#include <windows.h>

#include <zqlib/ZqConversation.h>
#include <zqlib/ZqEvents.h>
#include <zqlib/ZqHistory.h>
#include <zqlib/ZqSms.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TContactInfo;
class CZqRichEdit;
class CFileTransferManager;

namespace Biz {

class CChatDialog;
class CConversationController;

// A received message (notification 4010).
struct ChatMessage {
    int32_t dialog = 0;
    _ZqDateTime time{};
    int32_t sender = 0;
    std::wstring content;
    int32_t contentType = 0;  // 0 plain text, 1 message markup; others are dropped
};

// One row of recent history shown when a window opens.
struct HistoryLine {
    std::wstring header;  // sender + " 说"
    std::wstring time;    // "(hh:mm):"
    std::wstring text;    // "\n" + content
};

class CConversation : public std::enable_shared_from_this<CConversation> {
public:
    // History: pages of this size, asked from the last one backwards while fewer than kHistoryShown rows
    // qualify, at most kHistoryMaxPages pages.
    static constexpr uint32_t kHistoryPageSize = 50;
    static constexpr int kHistoryShown = 5;
    static constexpr int kHistoryMaxPages = 20;
    // The ChatFlag values of the container's message events.
    static constexpr int kChatFlagTwoPerson = 1;
    static constexpr int kChatFlagMultiParty = 3;
    static constexpr int kChatFlagTwoPersonFile = 2;
    static constexpr int kChatFlagMultiPartyFile = 4;

    explicit CConversation(CConversationController* owner);
    ~CConversation();
    CConversation(const CConversation&) = delete;
    CConversation& operator=(const CConversation&) = delete;

    // The live conversation of an id; empty once it is gone.
    static std::shared_ptr<CConversation> FindById(int id);

    // Build the chat window; false when it cannot be built (the controller then drops the conversation).
    bool InitTwoPersonChat(int32_t contact, bool smsMode, bool hidden);
    bool InitMultiChat(int32_t conversationId, int32_t contact, bool hidden, bool notice);

    int Id() const { return m_id; }
    CConversationController* Owner() const { return m_owner; }
    CChatDialog* GetChatDialog() const { return m_dialog.get(); }
    int32_t GetConversationId() const { return m_conversationId; }
    int32_t GetContact() const { return m_contact; }
    int32_t GetSingleContact() const { return m_twoPerson ? m_contact : 0; }
    bool IsTwoPerson() const { return m_twoPerson; }
    bool HasContact(int32_t contact) const;
    bool HasParticipant(int32_t contact) const;
    // Whether a transfer of this chat is running (with the contact, for HasFileTransferWith).
    bool HasFileTransfers() const;
    bool HasFileTransferWith(int32_t contact) const;
    // The chat's file transfers, made on first use.
    std::shared_ptr<CFileTransferManager> GetFileTransferManager();
    // Two-person: the contact; multi-party: the participants' ids (zero ids skipped).
    std::vector<int32_t> GetContactList() const;
    const std::vector<std::shared_ptr<TContactInfo>>& Participants() const { return m_participants; }

    // The core's current dialog, reopening the conversation once when the core has forgotten it.
    int32_t GetCurrentDialog();
    bool InitConversationHandle();
    bool SendIMMessage(const std::wstring& markup);
    bool SendSMSMessage(const std::wstring& text);
    void StartMultiChat(const std::vector<int32_t>& contacts, bool withCurrentContact);
    // The editor's send-to-phone command: the text as SMS to the user's own phone; the completion writes the
    // system notice of the outcome.
    void SendSmsToSelf(const std::wstring& text);

    // Events from the controller.
    void MessageReceived(const ChatMessage& message, bool existed);
    void ShowAutoReply(const std::wstring& text);
    // A file-transfer event (notification 4011) of one of this chat's dialogs.
    void FileTransferSignal(const std::wstring& id, int32_t dialog, int32_t peer, int32_t kind, int32_t value,
                            bool existed);
    void ParticipantJoined(const _ZqParticipantChangedArgs& args, bool notice);
    void ParticipantLeft(const _ZqParticipantChangedArgs& args);
    void NotificationContactsInfo(int32_t contact);
    void OnUserInfoChanged();
    void OnContactDeleted(int32_t contact);
    void OnPermissionsChanged();

    // Leaves the core conversation unless it is a plain two-person chat the core keeps; true.
    bool DestroyConversation();
    void CloseWindow();
    void SetInputText(const std::wstring& text);
    // Answers the file offer in the output as a click on its accept (true) or refuse link would.
    void FileLinkCommand(bool accept);

    // The completions' halves, run for a live conversation.
    void OnHistoryPage(const _ZqContactHistoryMessageResult& page);
    void OnSmsToSelfDone(int32_t result);
    // The "ComMessage" document of a message event and its firing.
    std::wstring BuildComMessage(const std::wstring& content, int chatFlag, bool haveLadderWnd, bool isPlayMusic,
                                 int msgType) const;
    void FireComMessage(const std::wstring& content, int chatFlag, bool haveLadderWnd, bool isPlayMusic,
                        int msgType) const;

    static std::shared_ptr<TContactInfo> LoadContactInfo(int32_t contact);

private:
    void AddParticipantNode(int32_t contact);
    void SwitchToMultiChat();
    void RemoveParticipant(int32_t contact);
    bool CreateDialog(int32_t contact, int twoPerson, bool hidden);
    bool IsUnreachable() const;
    void RequestHistoryPage(int32_t page);
    void ShowHistory();

    const int m_id;
    CConversationController* const m_owner;
    std::shared_ptr<CChatDialog> m_dialog;
    std::shared_ptr<CFileTransferManager> m_fileTransfers;
    int32_t m_conversationId = 0;
    int32_t m_contact = 0;
    bool m_twoPerson = true;
    std::vector<std::shared_ptr<TContactInfo>> m_participants;
    int32_t m_lastSender = -1;
    // Recent history gathered over the pages asked so far, newest first.
    std::vector<HistoryLine> m_history;
    int m_historyPages = 0;
};

// Appends text at the end of an edit window (as typed there, undoable when asked); the selection message's result.
int RichEditAppendText(HWND window, const std::wstring& text, bool canUndo);

}  // namespace Biz

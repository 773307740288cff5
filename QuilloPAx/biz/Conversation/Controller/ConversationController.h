// CConversationController: the one registry of open chats. It owns every CConversation, opens two-person and
// multi-party chat windows for the rest of the UI and the container, routes the core's chat events (message
// received, send failed, auto-reply, participants joined and left) to the right conversation, creating one with
// a hidden window when a message arrives for none, and closes everything at logout. A conversation leaves it when
// its window is gone; its release is put off to a later turn of the message loop (or the end of CloseAllDialog),
// since the window's end reaches the controller from inside the page's own signal. UI thread only.
#pragma once

#include "QuilloPAx/biz/Conversation/Controller/Conversation.h"

#include <boost/any.hpp>
#include <boost/signals2/connection.hpp>

#include <zqlib/ZqContacts.h>

#include <memory>
#include <string>
#include <vector>

namespace Biz {

class IConversationController {
public:
    virtual ~IConversationController() = default;
    virtual std::shared_ptr<CConversation> OpenChatDialog(int32_t contact, bool smsMode, bool sendFile, bool hidden,
                                                          const std::wstring& text) = 0;
    virtual std::shared_ptr<CConversation> OpenMultiChatDialog(const std::vector<int32_t>& contacts,
                                                               bool sendFile) = 0;
    // By the conversation's id (the container's "MultiChatIndentify"); empty for an id not held.
    virtual std::shared_ptr<CConversation> ShowMultiChatDialog(int id) = 0;
    virtual bool CloseChatDialog(CConversation* conversation) = 0;
    virtual bool CloseAllDialog() = 0;
    virtual bool HasConversation(int id) const = 0;
    virtual void NotificationContactsInfo(int32_t count, const _ZqContactsInfoItem* items) = 0;
};

class CConversationController : public IConversationController {
public:
    // The control's controller, made on first use.
    static CConversationController& Instance();

    // Connects the message manager's notifications (tests make their own; one at a time).
    CConversationController();
    ~CConversationController() override;
    CConversationController(const CConversationController&) = delete;
    CConversationController& operator=(const CConversationController&) = delete;

    std::shared_ptr<CConversation> OpenChatDialog(int32_t contact, bool smsMode, bool sendFile, bool hidden,
                                                  const std::wstring& text) override;
    std::shared_ptr<CConversation> OpenMultiChatDialog(const std::vector<int32_t>& contacts, bool sendFile) override;
    std::shared_ptr<CConversation> ShowMultiChatDialog(int id) override;
    bool CloseChatDialog(CConversation* conversation) override;
    bool CloseAllDialog() override;
    bool HasConversation(int id) const override;
    void NotificationContactsInfo(int32_t count, const _ZqContactsInfoItem* items) override;

    std::shared_ptr<CConversation> FindByContact(int32_t contact) const;
    std::shared_ptr<CConversation> FindByConversation(int32_t conversationId) const;
    std::shared_ptr<CConversation> FindByDialog(int32_t dialog) const;
    std::shared_ptr<CConversation> FindOrCreateOnePChatDlg(const ChatMessage& message);
    // The chat of a file-transfer event; only an offer (kind 5) opens one (hidden) when there is none.
    std::shared_ptr<CConversation> FindOrCreateOnePChatDlgOfFileTran(int32_t dialog, int32_t peer, int32_t kind);
    bool RequestContactInfo(int32_t contact);
    const std::vector<std::shared_ptr<CConversation>>& Conversations() const { return m_conversations; }
    bool IsLoggedIn() const { return m_loggedIn; }

    // The notification handlers.
    void OnLoginSuccess(unsigned long id, const boost::any& value);
    void LogoutSingle(unsigned long id, const boost::any& value);
    void MessageReceived(unsigned long id, const boost::any& value);
    void MessageSendFailed(unsigned long id, const boost::any& value);
    void AutoReplaySignal(unsigned long id, const boost::any& value);
    void ParticipantJoined(unsigned long id, const boost::any& value);
    void ParticipantLeft(unsigned long id, const boost::any& value);
    void FileTransferSignal(unsigned long id, const boost::any& value);
    void OnUserInfoChanged(unsigned long id, const boost::any& value);
    void OnDeleteNoticeDone(unsigned long id, const boost::any& value);
    void OnPersonalPersimssionsChanged(unsigned long id, const boost::any& value);

    // Releases the conversations whose windows are gone (a later turn of the loop does it too).
    void ReleaseClosed();

private:
    void RegGCallback();
    std::shared_ptr<CConversation> CreateMultiConversation(int32_t conversationId, const ChatMessage& message,
                                                           const zq_dialog_info_st& info);
    void ShowWindow(CConversation& conversation, bool fillFromProfile);

    std::vector<std::shared_ptr<CConversation>> m_conversations;
    std::vector<std::shared_ptr<CConversation>> m_closed;
    unsigned m_releaseTimer = 0;
    bool m_loggedIn = false;
    std::vector<boost::signals2::scoped_connection> m_connections;
};

}  // namespace Biz

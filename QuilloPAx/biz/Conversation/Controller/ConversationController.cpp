/*
 * Holds the open chats in one list and routes the core's notifications to them. The constructor
 * connects a slot for each handled notification; most slots check the value's type, map a dialog
 * to a conversation through the core's conversation id or sole contact, and pass the event on,
 * with incoming messages and file offers also able to create a hidden chat. A closed conversation
 * moves from m_conversations to m_closed and is released from a timer, because the close can come
 * from inside its own window. Loops whose calls may close chats walk a copy of the list. Logout
 * closes every chat at once.
 */
#include "QuilloPAx/biz/Conversation/Controller/ConversationController.h"
#include "QuilloPAx/biz/FileTransfer/FileTransferManager.h"

#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/MsgValues.h"
#include "QuilloPAx/Main/util/SignalSlot.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/biz/BuddyManage/ContactController.h"
#include "QuilloPAx/biz/Conversation/ChatDialog/ChatDialog.h"
#include "QuilloPAx/biz/Conversation/ChatDialog/ChatDialogData.h"

#include <algorithm>

namespace Biz {
namespace {

// Asked anew for each core call, so no handler here keeps an agent value from one notification to
// the next.
int32_t Agent() { return Util::CoreCurrentAgent(); }

// The value of a notification as its type, or null (logged) when the sender gave another type.
template <class T>
const T* ValueOf(unsigned long id, const boost::any& value) {
    // The pointer form of any_cast gives null on a mismatch instead of throwing, and it needs the
    // exact type: a value stored as long is not found as int. The result points into the caller's
    // any, so it is valid only as long as that any.
    const T* typed = boost::any_cast<T>(&value);
    if (!typed) ZQLOG_ERROR(L"Notification %d carries a value of another type", static_cast<int>(id));
    return typed;
}

// The core's dialog record, freed when it goes.
struct DialogInfo {
    // The query can give null, so users of this struct test info before reading it.
    explicit DialogInfo(int32_t dialog) : info(ZqQueryDialogInfo(Agent(), dialog)) {}
    ~DialogInfo() {
        if (info) ZqFreeDialogInfo(info);
    }
    // A copy would hold the same record and free it a second time.
    DialogInfo(const DialogInfo&) = delete;
    DialogInfo& operator=(const DialogInfo&) = delete;
    zq_dialog_info_st* info;
};

}  // namespace

// Built on the first call, and the constructor is what connects the handlers: until somebody calls
// Instance, notifications do not reach this controller.
CConversationController& CConversationController::Instance() {
    static CConversationController controller;
    return controller;
}

CConversationController::CConversationController() { RegGCallback(); }

CConversationController::~CConversationController() {
    // The slots and the timer callback capture this, so both are dropped before the lists they
    // work on.
    m_connections.clear();
    if (m_releaseTimer) KillOneShotTimer(m_releaseTimer);
    m_releaseTimer = 0;
    m_closed.clear();
    m_conversations.clear();
}

void CConversationController::RegGCallback() {
    ZQLOG_TRACE(L"CConversationController::RegGCallback().\n");
    // Turns a member handler into a slot. It captures the raw controller pointer, so a slot must
    // not run after the controller is gone; m_connections keeps the connections for that reason.
    auto bind = [this](void (CConversationController::*handler)(unsigned long, const boost::any&)) {
        return [this, handler](unsigned long id, boost::any value) { (this->*handler)(id, value); };
    };
    // The two logout notifications share a handler, so it can run twice for one logout. The second
    // run finds the list empty and merely releases what still waits in m_closed.
    const std::pair<unsigned long, void (CConversationController::*)(unsigned long, const boost::any&)> table[] = {
        {LOGIN_SUCCESS_MSG, &CConversationController::OnLoginSuccess},
        {LOGOUT_MSG, &CConversationController::LogoutSingle},
        {PRE_LOGOUT_MSG, &CConversationController::LogoutSingle},
        {MESSAGE_RECEIVED_MSG, &CConversationController::MessageReceived},
        {MESSAGE_SEND_FAILED_MSG, &CConversationController::MessageSendFailed},
        {DIALOG_MESSAGE_NOTICE_MSG, &CConversationController::AutoReplaySignal},
        {PARTICIPANT_ENTERED_MSG, &CConversationController::ParticipantJoined},
        {PARTICIPANT_LEFT_MSG, &CConversationController::ParticipantLeft},
        {FILE_TRANSFER_MSG, &CConversationController::FileTransferSignal},
        {USER_INFO_CHANGED_MSG, &CConversationController::OnUserInfoChanged},
        {DELETE_NOTICE_DONE_MSG, &CConversationController::OnDeleteNoticeDone},
        {PERSONAL_INFO_PERMISSION_CHANGED, &CConversationController::OnPersonalPersimssionsChanged},
    };
    for (const auto& [id, handler] : table) m_connections.emplace_back(MsgMgr::Connect(id, bind(handler), -1));
}

// Matches two-person chats alone. Once a chat has become multi-party it is no longer found here,
// even if the contact is in it, so opening a chat with that contact then makes a separate window.
std::shared_ptr<CConversation> CConversationController::FindByContact(int32_t contact) const {
    for (const auto& conversation : m_conversations)
        if (conversation->IsTwoPerson() && conversation->GetContact() == contact) {
            ZQLOG_TRACE(L"Have Find CConversation, zq_contact_t = %d.\n", contact);
            return conversation;
        }
    return nullptr;
}

// A conversation without a core counterpart holds id 0, so a search for 0 would hit the first such
// chat. The callers here turn a zero id away beforehand.
std::shared_ptr<CConversation> CConversationController::FindByConversation(int32_t conversationId) const {
    for (const auto& conversation : m_conversations)
        if (conversation->GetConversationId() == conversationId) {
            ZQLOG_TRACE(L"CConversationController::FindByConversation Find CConversation.\n");
            return conversation;
        }
    return nullptr;
}

// Looks up by core conversation first, then by contact, because the core may carry a two-person
// chat under an id the window does not hold. Example: the chat with contact 7 still has id 0 and a
// message arrives in conversation 12. The search for 12 fails, the dialog's sole participant is 7,
// and the search for 7 finds the window. Dialogs with several participants get no such fallback,
// as no single contact identifies them.
std::shared_ptr<CConversation> CConversationController::FindByDialog(int32_t dialog) const {
    const int32_t conversationId = ZqQueryOwnerConversation(Agent(), dialog);
    if (conversationId == 0) {
        ZQLOG_ERROR(L"Have Not zq_im_conversation_t.\n");
        return nullptr;
    }
    if (auto found = FindByConversation(conversationId)) return found;
    DialogInfo info(dialog);
    if (!info.info) {
        ZQLOG_ERROR(L"Can't Find lp_zq_dialog_info_st information.\n");
        return nullptr;
    }
    if (info.info->count == 1 && info.info->participants) return FindByContact(info.info->participants[0]);
    return nullptr;
}

// The creating half of message delivery, used after FindByDialog found nothing. The participant
// count of the core's record chooses the kind of chat: 1 gives a two-person chat with the sender,
// more than 1 a multi-party chat. Null means the message has nowhere to go and the caller drops
// it.
std::shared_ptr<CConversation> CConversationController::FindOrCreateOnePChatDlg(const ChatMessage& message) {
    const int32_t conversationId = ZqQueryOwnerConversation(Agent(), message.dialog);
    if (conversationId == 0) {
        ZQLOG_ERROR(L"Have Not zq_im_conversation_t.\n");
        return nullptr;
    }
    DialogInfo info(message.dialog);
    if (!info.info) {
        ZQLOG_ERROR(L"Can't Find lp_zq_dialog_info_st information.\n");
        return nullptr;
    }
    std::shared_ptr<CConversation> found = FindByConversation(conversationId);
    if (found) return found;
    if (info.info->count == 1) {
        ZQLOG_TRACE(L"Two Person Chat.\n");
        // Opened hidden, so an incoming message does not bring a window to the front by itself.
        return OpenChatDialog(message.sender, false, false, true, std::wstring());
    }
    if (info.info->count > 1 && info.info->participants) {
        ZQLOG_TRACE(L"Multi Chat.\n");
        return CreateMultiConversation(conversationId, message, *info.info);
    }
    ZQLOG_ERROR(L"Dialog %d has no participant", message.dialog);
    return nullptr;
}

// Starts the chat with the sender and replays the others as joins without a notice, since they
// were there before the window. With participants 7, 9, 12 and sender 9, the chat is initialised
// with 9, then 7 and 12 join. The record is borrowed: the caller's DialogInfo frees it, so nothing
// here may keep a pointer into it.
std::shared_ptr<CConversation> CConversationController::CreateMultiConversation(int32_t conversationId,
                                                                                const ChatMessage& message,
                                                                                const zq_dialog_info_st& info) {
    auto conversation = std::make_shared<CConversation>(this);
    if (!conversation->InitMultiChat(conversationId, message.sender, true, false)) return nullptr;
    for (int32_t i = 0; i < info.count; ++i)
        if (info.participants[i] != message.sender)
            conversation->ParticipantJoined(_ZqParticipantChangedArgs{info.dialog, info.participants[i]}, false);
    // Listed after a successful setup, so a chat whose window could not be built does not enter
    // the list.
    m_conversations.push_back(conversation);
    return conversation;
}

// Reuses the contact's two-person chat if there is one, so that a contact does not get two such
// windows. A reused window takes over the requested SMS mode. With hidden set, an existing window
// is left as it is, neither shown nor hidden. Null comes back only when a new window cannot be
// built.
std::shared_ptr<CConversation> CConversationController::OpenChatDialog(int32_t contact, bool smsMode, bool sendFile,
                                                                       bool hidden, const std::wstring& text) {
    ZQLOG_TRACE(L"OpenChatDialog FriendContact:%d\n", contact);
    std::shared_ptr<CConversation> conversation = FindByContact(contact);
    if (conversation) {
        ZQLOG_TRACE(L"Have a Same Contact Dialog Open.\n");
        if (conversation->GetChatDialog()) conversation->GetChatDialog()->SetSmsMode(smsMode);
    } else {
        conversation = std::make_shared<CConversation>(this);
        if (!conversation->InitTwoPersonChat(contact, smsMode, hidden)) return nullptr;
        m_conversations.push_back(conversation);
    }
    if (!hidden) ShowWindow(*conversation, true);
    if (sendFile) {
        ZQLOG_TRACE(L"Send File.\n");
        if (conversation->GetChatDialog()) conversation->GetChatDialog()->OpenFileTransfer(std::wstring());
    }
    // An empty text means none was given and leaves whatever the user has already typed.
    if (!text.empty()) conversation->SetInputText(text);
    return conversation;
}

// The order matters: StartMultiChat comes first, because InitMultiChat is handed the conversation
// id read back from the object. If the window then cannot be built, the core conversation has to
// be left explicitly, as the object was not listed and CloseAllDialog would not reach it.
std::shared_ptr<CConversation> CConversationController::OpenMultiChatDialog(const std::vector<int32_t>& contacts,
                                                                            bool sendFile) {
    ZQLOG_TRACE(L"CConversationController::OpenMultiChatDialog(4).\n");
    if (contacts.empty()) return nullptr;
    auto conversation = std::make_shared<CConversation>(this);
    conversation->StartMultiChat(contacts, false);
    if (!conversation->InitMultiChat(conversation->GetConversationId(), contacts.front(), false, true)) {
        conversation->DestroyConversation();
        return nullptr;
    }
    m_conversations.push_back(conversation);
    if (sendFile) {
        ZQLOG_TRACE(L"Send File .\n");
        conversation->GetChatDialog()->OpenFileTransfer(std::wstring());
    }
    return conversation;
}

// Brings a chat to the front without disturbing its state: a maximized window stays maximized, a
// minimized one is restored to its layout, and others are shown where they are.
void CConversationController::ShowWindow(CConversation& conversation, bool fillFromProfile) {
    CChatDialog* dialog = conversation.GetChatDialog();
    if (!dialog || !dialog->GetPage()) return;
    two_person_chat_page& page = *dialog->GetPage();
    HWND window = page.get_hwnd();
    if (!window) return;
    if (IsZoomed(window)) {
        page.show(SW_SHOWMAXIMIZED);
    } else if (::IsIconic(window)) {
        // A minimized window's own rectangle is not its normal position, so the page's recorded
        // layout is used. A zero in one of the four values counts as no usable layout, and the
        // configured one is asked for instead when the caller allows it. For example, 200, 150, 0,
        // 0 is replaced before it could give an empty window.
        chat_window_layout_info layout = page.get_layout();
        if (fillFromProfile && (layout.left == 0 || layout.top == 0 || layout.width == 0 || layout.height == 0))
            dialog->GetConfigLayoutRecord(layout);
        // Tested after the configured layout may have been filled in, so that a maximized state
        // from there counts too.
        if (layout.is_maximum) {
            page.show(SW_SHOWMAXIMIZED);
        } else {
            // The window leaves the minimized state first; the recorded rectangle is applied to
            // the restored window.
            page.show(SW_SHOWNORMAL);
            SetWindowPos(window, nullptr, layout.left, layout.top, layout.width, layout.height, SWP_SHOWWINDOW);
        }
    } else {
        page.show(SW_SHOW);
    }
    BringWindowToTop(window);
}

// Finds the chat by its process-wide id, not by the core's conversation id. The configured layout
// is not consulted on this path.
std::shared_ptr<CConversation> CConversationController::ShowMultiChatDialog(int id) {
    for (const auto& conversation : m_conversations)
        if (conversation->Id() == id) {
            ZQLOG_TRACE(L"CConversationController::ShowMultiChatDialog");
            ShowWindow(*conversation, false);
            return conversation;
        }
    return nullptr;
}

// Calling this again for a chat already taken off the list does nothing and still returns true.
// The trace reads the conversation, so the pointer must be null or live.
bool CConversationController::CloseChatDialog(CConversation* conversation) {
    ZQLOG_TRACE(L"FriendContact:%d.\n", conversation ? conversation->GetSingleContact() : 0);
    if (m_conversations.empty()) {
        ZQLOG_TRACE(L"m_VecConversation.size() == 0.\n");
        return true;
    }
    auto it = std::find_if(m_conversations.begin(), m_conversations.end(),
                           [conversation](const auto& held) { return held.get() == conversation; });
    if (!conversation || it == m_conversations.end()) return true;
    // This reference keeps the conversation alive when its list entry is erased, until m_closed
    // takes it over.
    std::shared_ptr<CConversation> held = *it;
    held->DestroyConversation();
    m_conversations.erase(it);
    // The window's end reaches here from inside its page: the conversation (and the page) go on a later turn.
    m_closed.push_back(std::move(held));
    // One timer serves all closes made before it fires. Its handle is cleared ahead of the
    // release, so a close caused by the release itself can start a new timer.
    if (!m_releaseTimer) m_releaseTimer = StartOneShotTimer(0, [this] {
        m_releaseTimer = 0;
        ReleaseClosed();
    });
    return true;
}

// Destroying a conversation may run code that closes another one and appends to m_closed. Swapping
// into a local list first means that append does not touch the vector being emptied.
void CConversationController::ReleaseClosed() {
    std::vector<std::shared_ptr<CConversation>> closed;
    closed.swap(m_closed);
    closed.clear();
}

bool CConversationController::CloseAllDialog() {
    ZQLOG_TRACE(L"CloseAllDialog.\n");
    if (m_conversations.empty()) {
        ZQLOG_TRACE(L"m_VecConversation.size() <= 0.\n");
        // With no open chats there may still be closed ones waiting for the timer, so they are
        // released now.
        ReleaseClosed();
        return true;
    }
    // The windows' ends erase from the list while it is walked: walk a copy.
    const std::vector<std::shared_ptr<CConversation>> snapshot = m_conversations;
    // CloseWindow can lead back into CloseChatDialog, which moves the entry to m_closed.
    // DestroyConversation may therefore run twice for one chat and has to tolerate that.
    for (const auto& conversation : snapshot) {
        conversation->DestroyConversation();
        conversation->CloseWindow();
    }
    // Whatever did not report its end goes too, so that nothing outlives the UI backend.
    for (auto& conversation : m_conversations) m_closed.push_back(std::move(conversation));
    m_conversations.clear();
    // The snapshot still holds its references here, so the conversations it lists live on at least
    // until this method returns. A timer started by the closes is left running; it later finds
    // m_closed empty, or releases chats closed in the meantime.
    ReleaseClosed();
    return true;
}

// Lets a caller that kept an id check it later. Ids are not reused, so an old id cannot match a
// newer chat; a closed chat counts as gone even while it waits in m_closed.
bool CConversationController::HasConversation(int id) const {
    for (const auto& conversation : m_conversations)
        if (conversation->Id() == id) return true;
    return false;
}

// Tells both the two-person chat with a contact and the chats that have the contact as a
// participant, since one contact can be in several. A zero id is skipped and the rest of the batch
// goes on.
void CConversationController::NotificationContactsInfo(int32_t count, const _ZqContactsInfoItem* items) {
    if (m_conversations.empty() || !items) return;
    ZQLOG_TRACE(L"Contacts Infornation Changed.\n");
    for (int32_t i = 0; i < count; ++i) {
        const int32_t contact = items[i].contactId;
        if (contact == 0) {
            ZQLOG_ERROR(L"Have Ignore Invalidate Contact Handle.");
            continue;
        }
        if (auto two = FindByContact(contact)) two->NotificationContactsInfo(contact);
        // Copied anew for each contact, so that chats opened or closed while handling one contact
        // are accounted for with the next.
        const std::vector<std::shared_ptr<CConversation>> snapshot = m_conversations;
        for (const auto& conversation : snapshot)
            if (conversation->HasParticipant(contact)) conversation->NotificationContactsInfo(contact);
    }
}

// True says only that the core took the request (result 0). The information itself goes to
// OnGetContactInfoCallBack, so callers must not expect it on return.
bool CConversationController::RequestContactInfo(int32_t contact) {
    const int32_t result = ZqGetContactInfo(_ZqAsyncArgs{Agent(), contact, 0}, contact, &OnGetContactInfoCallBack);
    ZQLOG_TRACE(L"ZqGetContactInfo:(contact = %d, result = %d).", contact, result);
    return result == 0;
}

void CConversationController::OnLoginSuccess(unsigned long, const boost::any&) { m_loggedIn = true; }

void CConversationController::LogoutSingle(unsigned long, const boost::any&) {
    ZQLOG_TRACE(L"LogoutSingle.");
    // Cleared before the windows close, so code that runs during their end already sees the
    // logged-out state.
    m_loggedIn = false;
    CloseAllDialog();
}

void CConversationController::MessageReceived(unsigned long id, const boost::any& value) {
    const auto* typed = ValueOf<MsgValue::MessageReceived>(id, value);
    if (!typed) return;
    // Filled by position: dialog, time, sender, content, content type. A change in the order of
    // ChatMessage's fields or of the tuple has to be made in both.
    ChatMessage message{typed->get<0>(), typed->get<1>(), typed->get<2>(), typed->get<3>(), typed->get<4>()};
    ZQLOG_TRACE(L"Call CConversationController::MessageReceived.\n");
    // The text stays out of the log: a fixed phrase and the length stand in for it.
    ZQLOG_TRACE(L"Message:(dialog = %d, sender = %d, content = %s, MsgLength = %d, content_type = %d).\n",
                message.dialog, message.sender, L"**收到回话消息**", static_cast<int>(message.content.size()),
                message.contentType);
    // Tells the conversation whether it was there before this message or was created for it.
    bool existed = false;
    std::shared_ptr<CConversation> conversation = FindByDialog(message.dialog);
    if (conversation) {
        ZQLOG_TRACE(L"CConversation is Existed.\n");
        existed = true;
    } else {
        conversation = FindOrCreateOnePChatDlg(message);
    }
    if (conversation) {
        conversation->MessageReceived(message, existed);
    } else {
        ZQLOG_ERROR(L"Message of dialog %d dropped: no conversation", message.dialog);
    }
}

void CConversationController::MessageSendFailed(unsigned long id, const boost::any& value) {
    const auto* typed = ValueOf<MsgValue::MessageSendFailed>(id, value);
    if (!typed) return;
    ZQLOG_MESSAGE(
        L"zq_message_send_failed_args_st(dialog = %d,error = %s,sender = %d,content = %s,content_type = %d.)",
        typed->get<0>(), typed->get<2>(), typed->get<3>(), L"**消息发送失败**", typed->get<5>());
    // A failure is reported in a chat that is still open; no window is created for it.
    if (auto conversation = FindByDialog(typed->get<0>()))
        if (conversation->GetChatDialog())
            conversation->GetChatDialog()->ShowSendFailedNotice(typed->get<4>(), typed->get<5>());
}

void CConversationController::AutoReplaySignal(unsigned long id, const boost::any& value) {
    const auto* typed = ValueOf<MsgValue::DialogMessageNotice>(id, value);
    if (!typed) return;
    const int32_t dialog = typed->get<0>();
    ZQLOG_TRACE(L"Atuo_Replay_t(dialog = %d, length = %d)", dialog, static_cast<int>(typed->get<2>().size()));
    if (dialog == 0) return;
    if (auto conversation = FindByDialog(dialog)) conversation->ShowAutoReply(typed->get<2>());
}

void CConversationController::ParticipantJoined(unsigned long id, const boost::any& value) {
    const auto* typed = ValueOf<MsgValue::ParticipantChanged>(id, value);
    if (!typed) return;
    ZQLOG_TRACE(L"ParticipantJoined(contact = %d, dialog = %d)", typed->contactId, typed->dialog);
    // A stranger's details are requested before the join is passed on, but the join does not wait
    // for them or depend on the request's success. When they arrive, they come in separately.
    if (typed->contactId != 0 && CContactController::Instance().IsStranger(typed->contactId))
        RequestContactInfo(typed->contactId);
    if (auto conversation = FindByDialog(typed->dialog)) conversation->ParticipantJoined(*typed, true);
}

void CConversationController::ParticipantLeft(unsigned long id, const boost::any& value) {
    const auto* typed = ValueOf<MsgValue::ParticipantChanged>(id, value);
    if (!typed) return;
    ZQLOG_TRACE(L"ParticipantLeft(contact = %d, dialog = %d)", typed->contactId, typed->dialog);
    // Leaving does not create a chat: if none matches the dialog, the event ends here.
    if (auto conversation = FindByDialog(typed->dialog)) conversation->ParticipantLeft(*typed);
}

// Like the lookup for messages, except that only an offer may create a chat. Later events of a
// transfer whose chat is gone, such as progress, give null instead of reopening a window. A
// two-person chat is identified by the dialog's participant, not by peer.
std::shared_ptr<CConversation> CConversationController::FindOrCreateOnePChatDlgOfFileTran(int32_t dialog,
                                                                                         int32_t peer, int32_t kind) {
    const int32_t conversationId = ZqQueryOwnerConversation(Agent(), dialog);
    if (conversationId == 0) {
        ZQLOG_ERROR(L"Have Not zq_im_conversation_t.\n");
        return nullptr;
    }
    DialogInfo info(dialog);
    if (!info.info) {
        ZQLOG_ERROR(L"Can't Find lp_zq_dialog_info_st information.\n");
        return nullptr;
    }
    if (std::shared_ptr<CConversation> found = FindByConversation(conversationId)) return found;
    if (info.info->count == 1 && info.info->participants) {
        ZQLOG_TRACE(L"Two_Person_Chat Transfer File.\n");
        const int32_t contact = info.info->participants[0];
        std::shared_ptr<CConversation> found = FindByContact(contact);
        if (!found && kind == kFtOffered) found = OpenChatDialog(contact, false, false, true, std::wstring());
        return found;
    }
    if (info.info->count > 1 && info.info->participants && kind == kFtOffered) {
        ZQLOG_TRACE(L"Multi_Chat Transfer File.\n");
        // CreateMultiConversation reads just the sender from the message, so an otherwise empty
        // one is enough to reuse it for an offer.
        ChatMessage offer;
        offer.dialog = dialog;
        offer.sender = peer;
        return CreateMultiConversation(conversationId, offer, *info.info);
    }
    return nullptr;
}

void CConversationController::FileTransferSignal(unsigned long id, const boost::any& value) {
    const auto* typed = ValueOf<MsgValue::FileTransfer>(id, value);
    // The transfer id arrives as a pointer; an event without one cannot be matched to a transfer
    // and is dropped. The next line copies the text, so the chat works on its own string.
    if (!typed || !typed->get<0>()) return;
    const std::wstring transfer = typed->get<0>();
    const int32_t dialog = typed->get<1>(), peer = typed->get<2>(), kind = typed->get<3>();
    if (kind == kFtOffered) ZQLOG_TRACE(L"FileTransferSignal:(dialog = %d , type = %d)\n", dialog, kind);
    // Must be asked before the call below, which may create the chat and would make the answer
    // true in each successful case.
    const bool existed = FindByDialog(dialog) != nullptr;
    if (std::shared_ptr<CConversation> conversation = FindOrCreateOnePChatDlgOfFileTran(dialog, peer, kind))
        conversation->FileTransferSignal(transfer, dialog, peer, kind, typed->get<4>(), existed);
}

void CConversationController::OnUserInfoChanged(unsigned long, const boost::any&) {
    const std::vector<std::shared_ptr<CConversation>> snapshot = m_conversations;
    for (const auto& conversation : snapshot) conversation->OnUserInfoChanged();
}

void CConversationController::OnDeleteNoticeDone(unsigned long id, const boost::any& value) {
    const int* contact = ValueOf<int>(id, value);
    if (!contact) return;
    // Every conversation with the contact, not only the first of the list.
    const std::vector<std::shared_ptr<CConversation>> snapshot = m_conversations;
    // HasContact is used rather than FindByContact, which would stop at one two-person chat. The
    // copy keeps the walk valid if a chat closes itself in response.
    for (const auto& conversation : snapshot)
        if (conversation->HasContact(*contact)) conversation->OnContactDeleted(*contact);
}

void CConversationController::OnPersonalPersimssionsChanged(unsigned long, const boost::any&) {
    ZQLOG_TRACE(L"");
    const std::vector<std::shared_ptr<CConversation>> snapshot = m_conversations;
    // The notification's value is not looked at; each chat is told to bring itself up to date.
    for (const auto& conversation : snapshot) conversation->OnPermissionsChanged();
}

}  // namespace Biz

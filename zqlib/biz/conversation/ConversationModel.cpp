/*
 * Keeps the list of open conversations, each owning its dialogs by id, and decides how a new chat
 * starts: left idle when the contact cannot be reached, opened through StartChat on a TCP main
 * connection, or invited with SendInvite. CConversationManager turns contact ids into contacts and
 * hands them to CConversationManagerImpl, which registers a conversation before anything is sent
 * for it. SetDialogStatus stores a new status first, then flushes or fails the queued messages,
 * and tells the facade last. Incoming requests find their conversation by call id first and by
 * sender address second.
 */
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/biz/conversation/ConversationWeak.h"
#include "zqlib/biz/core/BizManagerBase.h"
#include "zqlib/biz/core/LoginManager.h"
#include "zqlib/biz/pgroup/PGroupEntities.h"

namespace zqbiz {

template class biz_manager_base<CConversationManager, CConversationManagerImpl>;

// The map is ordered by dialog id, so this is the dialog with the lowest id. After
// CloseConversation has cleared the map the result is an empty pointer, so holders of a closed
// conversation must test it.
CImDialogPtr CImConversation::GetFirstDialog() const {
    return dialogs.empty() ? CImDialogPtr() : dialogs.begin()->second;
}

// A null dialog is ignored, and emplace keeps the existing entry when the id is already present.
void CImConversation::AddDialog(const CImDialogPtr& dialog) {
    if (dialog) dialogs.emplace(dialog->dialogId, dialog);
}

// The conversation owns the dialog; the link back is weak, so the two do not keep each other alive
// and every use has to lock it.
CImDialog::CImDialog(int32_t id, const CImConversationPtr& owner) : conversation(owner), dialogId(id) {}

// Dropping the last reference also drops the connection, unless userAgent was moved out first as
// CloseConversation does for a lingering BYE.
CImDialog::~CImDialog() { ReleaseUserAgent(); }

// Decides the route of all traffic in a dialog: true means the dialog's own connection, false the
// main one. An idle or closed dialog is never ready even while its connection is still up, so
// anything meant for that connection must be sent before the status becomes DialogClosed.
bool CImDialog::IsSessionReady() const {
    if (status == DialogIdle || status == DialogClosed || !userAgent) return false;
    const auto& connection = userAgent->GetConnection();
    return connection && connection->IsConnected();
}

// Gives 0 once the owning conversation is gone.
int32_t CImDialog::GetCallId() const {
    const CImConversationPtr owner = conversation.lock();
    return owner ? owner->callId : 0;
}

// Before a user agent exists the address set at creation counts. Afterwards it follows the
// participants: exactly one gives that contact's address, none or two and more give tempGroupUri.
std::wstring CImDialog::GetTargetUri() const {
    if (!userAgent) return targetUri;
    if (participants.size() >= 2 || participants.empty()) return tempGroupUri;
    return participants.front()->Uri().GetText();
}

// Compares address text, not pointers, so two contact objects with the same address count as one
// participant.
bool CImDialog::HasParticipant(const CContact& contact) const {
    for (const CContactPtr& participant : participants) {
        if (participant && participant->Uri().GetText() == contact.Uri().GetText()) return true;
    }
    return false;
}

// The signal links go first so that the disconnect below cannot call back into a dialog being torn
// down. A second call finds no user agent and does nothing.
void CImDialog::ReleaseUserAgent() {
    requestLink.disconnect();
    failureLink.disconnect();
    if (userAgent && userAgent->GetConnection()) userAgent->GetConnection()->Disconnect();
    userAgent.reset();
}

namespace {

// Presence values from 100 to 999 count as online, both ends included: 99 and 1000 do not.
bool IsOnlineValue(const CContact& contact) {
    const int32_t value = contact.GetPresence().GetBasicValue();
    return value >= 100 && value <= 999;
}

// Basic service, agreed relation, neither chat friend nor stranger, not a mobile-only buddy.
bool IsChatPartner(const CContact& contact) {
    if (contact.m_basicServiceStatus == 0 || contact.m_relationStatus != 1) return false;
    const int32_t kind = contact.GetKind();
    return kind != CContact::KindChatFriend && kind != CContact::KindStranger;
}

// Gate for starting a one-to-one chat; kind 4 is excluded here because IsChatPartner lets it
// through.
bool IsReachable(const CContact& contact) {
    return IsOnlineValue(contact) && contact.GetKind() != 4 && IsChatPartner(contact);
}

// Same test as IsReachable with client types 9 and 10 also ruled out, so a contact can be
// reachable for a single chat and still not count for a multi-party one.
bool IsMultipartyCapable(const CContact& contact) {
    const int32_t device = contact.GetPresence().m_clientType;
    return IsOnlineValue(contact) && device != 9 && device != 10 && contact.GetKind() != 4 && IsChatPartner(contact);
}

}  // namespace

// Makes the file-local test available to AddParticipant, which is defined in another source file.
bool IsMultipartyCapableContact(const CContact& contact) { return IsMultipartyCapable(contact); }

// Agents still waiting for the answer to their BYE are held only in closingAgents, so they are
// disconnected separately from the open dialogs.
CConversationManagerImpl::~CConversationManagerImpl() {
    for (const auto& userAgent : closingAgents) {
        if (userAgent->GetConnection()) userAgent->GetConnection()->Disconnect();
    }
    for (const CImConversationPtr& conversation : conversations) {
        // Released explicitly, since a dialog held elsewhere would otherwise keep its connection
        // past the manager. No status change is signalled here.
        for (auto& entry : conversation->dialogs) entry.second->ReleaseUserAgent();
    }
}

// Call ids come from the account's user agent while there is one; the private counter serves only
// without it.
int32_t CConversationManagerImpl::NextCallId() {
    const auto& userAgent = m_owner->GetAccountManager()->GetUserAgent();
    if (userAgent) return userAgent->NextCallId();
    return ++ownCallCounter;
}

// The user agent is tested first, so the connection type is asked for only when an agent exists.
bool CConversationManagerImpl::IsTcpMain() const {
    return m_owner->GetAccountManager()->GetUserAgent() && m_owner->GetAccountManager()->GetSapManager().IsTcpConnection();
}

bool CConversationManagerImpl::IsSignedIn() const {
    const CLoginManager* login = m_owner->GetLoginManager();
    return login && login->GetLoginState() == LoginStateSignedIn;
}

// Only the first contact becomes a participant; the whole list goes to invitees. For contacts A, B
// and C the dialog has participant A, target address A and invitees A, B, C, which are the names a
// later group request lists. An empty list creates nothing.
CImConversationPtr CConversationManagerImpl::CreateConversation(const std::vector<CContactPtr>& participants,
                                                                int32_t callId) {
    if (participants.empty()) return {};
    const CImDialogPtr dialog = AddNewConversation(callId);
    dialog->participants.push_back(participants.front());
    dialog->invitees = participants;
    dialog->targetUri = participants.front() ? participants.front()->Uri().GetText() : std::wstring();
    return dialog->GetConversation();
}

// Registers the pair in conversations before returning, so the lookups below find it at once. Both
// counters only go up, so an id is not reused after its conversation closes. No signal is raised
// here.
CImDialogPtr CConversationManagerImpl::AddNewConversation(int32_t callId) {
    auto conversation = std::make_shared<CImConversation>(++lastConversationId, callId);
    auto dialog = std::make_shared<CImDialog>(++lastDialogId, conversation);
    conversation->AddDialog(dialog);
    conversations.push_back(conversation);
    return dialog;
}

CImConversationPtr CConversationManagerImpl::CreateConversationWithContact(const CContactPtr& contact, int32_t callId) {
    if (!contact) return {};
    return CreateConversation({contact}, callId);
}

// The dialog has no participants; the group's address alone identifies it, which is what
// OpenGroupConversation searches for.
CImConversationPtr CConversationManagerImpl::CreateGroupConversation(const std::shared_ptr<CPersonalGroup>& group,
                                                                     int32_t callId) {
    if (!group) return {};
    const CImDialogPtr dialog = AddNewConversation(callId);
    dialog->kind = DialogKindGroup;
    dialog->targetUri = group->Uri().GetText();
    return dialog->GetConversation();
}

// Reuses an open conversation with the same target address and sends an invite only for a new one.
// A group the user is not a member of yields an empty pointer.
CImConversationPtr CConversationManagerImpl::OpenGroupConversation(const std::shared_ptr<CPersonalGroup>& group) {
    if (!group || !group->IsMember()) return {};
    if (CImConversationPtr conversation = FindDialogByTarget(group->Uri().GetText())) return conversation;
    CImConversationPtr conversation = CreateGroupConversation(group, NextCallId());
    SendInvite(conversation->GetFirstDialog());
    return conversation;
}

// Creates a new conversation each time; reuse is up to FindOrCreateConversation. An unreachable
// contact still gets one, left idle with nothing sent.
CImConversationPtr CConversationManagerImpl::StartConversationWithContact(const CContactPtr& contact) {
    if (!contact) return {};
    const int32_t callId = NextCallId();
    CImConversationPtr conversation = CreateConversationWithContact(contact, callId);
    const CImDialogPtr dialog = conversation->GetFirstDialog();
    if (!IsReachable(*contact)) {
        SetDialogStatus(dialog, DialogIdle, 0);
    } else if (IsTcpMain()) {
        StartChat(dialog);
    } else {
        SendInvite(dialog);
    }
    return conversation;
}

// A multi-party chat needs at least two capable contacts. With three contacts of which one is
// capable, the chat falls back to the first contact alone; with two capable, all three are put in
// the invitees.
CImConversationPtr CConversationManagerImpl::StartConversation(const std::vector<CContactPtr>& contacts) {
    if (contacts.empty()) return {};
    if (contacts.size() == 1) return StartConversationWithContact(contacts.front());
    size_t capable = 0;
    for (const CContactPtr& contact : contacts) {
        if (contact && IsMultipartyCapable(*contact)) ++capable;
    }
    if (capable < 2) return StartConversationWithContact(contacts.front());
    CImConversationPtr conversation = CreateConversation(contacts, NextCallId());
    const CImDialogPtr dialog = conversation->GetFirstDialog();
    // Set before the request goes out, because leaving DialogSettingUp is what later releases the
    // queue.
    SetDialogStatus(dialog, DialogSettingUp, 0);
    // Without a chat server the service builds the multi-party chat as a temporary group.
    if (IsTcpMain()) {
        StartChat(dialog);
    } else {
        CreateTemporaryGroup(dialog);
    }
    return conversation;
}

// Starts an idle one-to-one dialog again, but only when the other side is reachable and not in the
// contact collection. In every other case it returns without touching the dialog, so callers may
// call it unconditionally.
void CConversationManagerImpl::ReopenStrangerDialog(const CImDialogPtr& dialog) {
    if (!dialog || dialog->participants.size() != 1 || dialog->status != DialogIdle) return;
    const CContactPtr& contact = dialog->participants.front();
    if (!contact || !IsReachable(*contact)) return;
    if (m_owner->GetAccountManager()->GetContactManager().GetCollection().IsContact(*contact)) return;
    if (IsTcpMain()) {
        StartChat(dialog);
    } else {
        SendInvite(dialog);
    }
}

// Setting the current status again does nothing, so listeners see real transitions only.
void CConversationManagerImpl::SetDialogStatus(const CImDialogPtr& dialog, int32_t status, int32_t code) {
    if (!dialog || dialog->status == status) return;
    TDialogStatusChangedArgs args;
    args.oldStatus = dialog->status;
    args.newStatus = status;
    args.code = code;
    // Stored before the queue is handled, because sending and nudging read the status from the
    // dialog.
    dialog->status = status;
    // Signed out, the queue is left alone here and CloseConversation fails it instead, which keeps
    // the failure report to one per message.
    if (args.oldStatus == DialogSettingUp && IsSignedIn()) {
        // Messages typed while the dialog was set up go out once it is usable; a dialog that closed instead sends
        // nothing (a queued message sent into it was answered 202, which set the closed dialog up again).
        if (status == DialogClosed) {
            FailQueue(dialog);
        } else {
            FlushQueue(dialog);
        }
        // The erase both tests and clears the mark, so several nudges requested during setup go
        // out as one.
        if (status == DialogEstablished && deferredNudges.erase(dialog->dialogId) > 0) SendNudge(dialog);
    }
    GetFacade()->OnDialogStatusChanged(dialog, args);
}

// Matches by id and stops at the first hit; a conversation already removed is not an error.
void CConversationManagerImpl::RemoveConversation(const CImConversationPtr& conversation) {
    if (!conversation) return;
    for (auto it = conversations.begin(); it != conversations.end(); ++it) {
        if ((*it)->conversationId == conversation->conversationId) {
            conversations.erase(it);
            return;
        }
    }
}

CImConversationPtr CConversationManagerImpl::FindConversationByCallId(int32_t callId) const {
    for (const CImConversationPtr& conversation : conversations) {
        if (conversation->callId == callId) return conversation;
    }
    return {};
}

// Looks at the first dialog of each conversation only.
CImDialogPtr CConversationManagerImpl::FindDialogById(int32_t dialogId) const {
    for (const CImConversationPtr& conversation : conversations) {
        CImDialogPtr dialog = conversation->GetFirstDialog();
        if (dialog && dialog->dialogId == dialogId) return dialog;
    }
    return {};
}

CImConversationPtr CConversationManagerImpl::FindConversationByInviteId(const std::wstring& id) const {
    for (const CImConversationPtr& conversation : conversations) {
        const CImDialogPtr dialog = conversation->GetFirstDialog();
        if (dialog && dialog->inviteId == id) return conversation;
    }
    return {};
}

// Compares with GetTargetUri, so the address a dialog is found under can change once it gets a
// user agent or more participants.
CImConversationPtr CConversationManagerImpl::FindDialogByTarget(const std::wstring& uri) const {
    for (const CImConversationPtr& conversation : conversations) {
        const CImDialogPtr dialog = conversation->GetFirstDialog();
        if (dialog && dialog->GetTargetUri() == uri) return conversation;
    }
    return {};
}

CImConversationPtr CConversationManagerImpl::FindConversationByContact(int32_t contactId) const {
    const CContactPtr contact = m_owner->GetAccountManager()->GetContactManager().GetCollection().GetContact(contactId);
    if (!contact) return {};
    return FindDialogByTarget(contact->Uri().GetText());
}

CImConversationPtr CConversationManagerImpl::QueryCurrentDialog(int32_t conversationId) const {
    for (const CImConversationPtr& conversation : conversations) {
        if (conversation->conversationId == conversationId) return conversation;
    }
    return {};
}

// Empty when the dialog is unknown or its conversation has already been released.
CImConversationPtr CConversationManagerImpl::QueryOwnerConversation(int32_t dialogId) const {
    const CImDialogPtr dialog = FindDialogById(dialogId);
    return dialog ? dialog->GetConversation() : CImConversationPtr();
}

// A call id that matches nothing falls through to the From address, so a request under a foreign
// call id still reaches the open chat with that sender.
CImConversationPtr CConversationManagerImpl::ConversationOfRequest(const Request& request) const {
    if (const auto callId = request.GetCallIdHeader()) {
        if (CImConversationPtr conversation = FindConversationByCallId(callId->number)) return conversation;
    }
    if (const auto from = request.GetFromHeader()) return FindDialogByTarget(HeaderText(from));
    return {};
}

CConversationManager::CConversationManager(int32_t agentId, CSession* owner) : biz_manager_base(agentId, owner) {}

CConversationManager::~CConversationManager() = default;

// The handlers receive the implementation from ConversationWeak instead of capturing it, and the
// links are kept in m_impl.
void CConversationManager::Initialize() {
    CAccountManager& manager = *m_owner->GetAccountManager();
    m_impl->requestLink = manager.GetSapManager().OnRequest.connect(ConversationWeak(
        m_owner, [](CConversationManagerImpl& impl, const zqprotocol::qlp::TDownlinkQlpPackage& package) {
            impl.OnRequest(package);
        }));
    m_impl->loginLink = manager.GetLoginManager().OnLoginStateChanged.connect(ConversationWeak(
        m_owner, [](CConversationManagerImpl& impl, const TLogonStatusChangedArgs& args) {
            impl.OnLoginStateChanged(args);
        }));
}

// Ids without a contact are dropped: for 5, 7 and 9 with 7 unknown, the chat starts with 5 and 9.
CImConversationPtr CConversationManager::OpenConversation(const std::vector<int32_t>& contactIds) {
    if (contactIds.empty()) return {};
    const CContactCollection& collection = m_owner->GetAccountManager()->GetContactManager().GetCollection();
    std::vector<CContactPtr> contacts;
    for (int32_t id : contactIds) {
        if (CContactPtr contact = collection.GetContact(id)) contacts.push_back(contact);
    }
    if (contacts.empty()) return FindOrCreateConversation(contactIds.front());
    return m_impl->StartConversation(contacts);
}

// The lookup goes by the contact's address, so an open chat is reused and no second call id is
// taken.
CImConversationPtr CConversationManager::FindOrCreateConversation(int32_t contactId) {
    if (CImConversationPtr conversation = m_impl->FindConversationByContact(contactId)) return conversation;
    const CContactPtr contact = m_owner->GetAccountManager()->GetContactManager().GetCollection().GetContact(contactId);
    return contact ? m_impl->StartConversationWithContact(contact) : CImConversationPtr();
}

}  // namespace zqbiz

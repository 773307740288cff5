/*
 * Keeps the running transfers, the peer-to-peer transports and the sends held until a dialog is
 * ready, and turns peer messages, dialog changes and user cancels into stopped sessions, protocol
 * requests, host events and history notes. Sessions are found by transfer id, transports by
 * conversation id, which is compared with the dialog's call id. A cancel by transfer id takes the
 * session off the list, stops it, detaches it from its transport, tells the peer where needed and
 * writes a note. The collections have no lock here, so calls must stay on the host thread; workers
 * report through posted events instead.
 */
#include "zqlib/biz/fileshare/FileShareManager.h"

#include <algorithm>
#include <filesystem>

#include "zqlib/biz/config/ConfigurationManager.h"
#include "zqlib/biz/config/GlobalConfiguration.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/contact/ContactWeak.h"
#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/biz/conversation/ConversationWeak.h"
#include "zqlib/biz/core/BizManagerBase.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/fileshare/FileShareSettings.h"
#include "zqlib/biz/fileshare/FileShareWeak.h"
#include "zqlib/biz/fileshare/ShareContentBodies.h"
#include "zqlib/biz/store/DataFile.h"
#include "zqlib/biz/user/UserManager.h"
#include "zqlib/protocol/qlp/QlpHeaders.h"
#include "zqlib/protocol/qlp/QlpUserAgent.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/DateTime.h"
#include "zqlib/sys/util/Hash.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/util/TimeValue.h"

namespace zqbiz {

// Emits the base template's members for this pair of types here, so that other units can link
// against them.
template class biz_manager_base<CFileShareManager, CFileShareManagerImpl>;

using namespace zqprotocol::qlp;

CFileShareManager::CFileShareManager(int32_t agentId, CSession* owner) : biz_manager_base(agentId, owner) {}

CFileShareManager::~CFileShareManager() = default;

CFileShareManagerImpl::~CFileShareManagerImpl() {
    // The signal goes first, so that no status change arrives while the members are being torn
    // down. Held sends are dropped without running their fail handlers.
    dialogStatusConnection.disconnect();
    heldSends.clear();
    transports.clear();
    for (const CFileSessionPtr& session : sessions) session->Stop();
    sessions.clear();
}

bool CFileShareManagerImpl::Initialize() {
    // A second call keeps the existing connection; connecting twice would handle every status
    // change twice.
    if (!dialogStatusConnection.connected()) {
        dialogStatusConnection = m_owner->GetAccountManager()->GetConversationManager().OnDialogStatusChanged.connect(
            FileShareWeak(m_owner, [](CFileShareManagerImpl& impl, const DialogPtr& dialog,
                                      const TDialogStatusChangedArgs& args) { impl.OnDialogStatusChanged(dialog, args); }));
    }
    return true;
}

void CFileShareManagerImpl::Uninitialize() {
    dialogStatusConnection.disconnect();
    heldSends.clear();
    // The loop walks a copy and the member is emptied first, because closing a transport can raise
    // TransportClosedSignal, whose handler erases from transports and would invalidate a loop over
    // the map itself.
    const auto open = transports;
    transports.clear();
    for (const auto& entry : open) entry.second->Close();
    const std::vector<CFileSessionPtr> running = sessions;
    // The sessions leave the list before they are stopped, so a lookup made meanwhile no longer
    // finds them.
    sessions.clear();
    for (const CFileSessionPtr& session : running) session->Stop();
}

CFileShareManagerImpl::Handler CFileShareManagerImpl::Answer(
    const boost::function<void(CFileShareManagerImpl&, const Package&)>& f) {
    // The lambda captures f but not this; the impl comes in as an argument when the answer
    // arrives.
    return FileShareWeak(m_owner, [f](CFileShareManagerImpl& impl, const Package& package) { f(impl, package); });
}

std::wstring CFileShareManagerImpl::OwnId() const {
    const CUserPtr& user = m_owner->GetAccountManager()->GetUserManager().GetUser();
    const COvtUri& uri = user->Uri();
    // An address of the telephone type is given as the user's mobile number when there is one; in
    // all other cases the number inside the URI serves.
    if ((uri.GetType() & COvtUri::TelMask) && !user->GetMobileNo().empty()) return user->GetMobileNo();
    return uri.GetNumber();
}

// Gathers everything on the host thread, so that a worker reads its own copy and never reaches
// into the managers. Without a loaded configuration both upload URLs stay empty and both size
// limits stay 0.
TFileSessionContext CFileShareManagerImpl::MakeSessionContext() const {
    CAccountManager& manager = *m_owner->GetAccountManager();
    TFileSessionContext context;
    context.credential = manager.GetLoginManager().GetMainCredential();
    CConfigurationManager& configuration = manager.GetConfigurationManager();
    if (configuration.HasSet()) {
        const CConfigurationSet& set = configuration.GetSet();
        context.blockUploadUrl = set.httpApplications.Get(L"upload-share-content");
        context.relayUploadUrl = set.httpApplications.Get(L"relay-upload-share-content");
        context.maxShareContentSize = set.parameters.maxShareContentSize;
        context.offlineMaxShareContentSize = set.parameters.offlineMaxShareContentSize;
    }
    // The hosts of the configured upload URLs join the list that IsRelayUrl checks, so these URLs
    // pass as long as they are https. A URL that does not parse adds nothing, and a host listed
    // twice does no harm because the first match decides.
    for (const std::wstring& url : {context.blockUploadUrl, context.relayUploadUrl}) {
        const std::wstring host = UrlHost(url);
        if (!host.empty()) context.relayHosts.push_back(host);
    }
    for (const std::wstring& host : GetFileShareSettings().relayHosts) context.relayHosts.push_back(host);
    context.proxy = m_owner->GetContext().GetGlobalConfiguration().userConfig.proxy;
    const CUserPtr& user = manager.GetUserManager().GetUser();
    context.ownUri = user->Uri().GetText();
    context.ownMobileNo = user->GetMobileNo();
    context.resumeFolder = zqsys::Utf8ToWide((std::filesystem::path(zqsys::WideToUtf8(GetDataFolder())) / "temp").string());
    return context;
}

CP2PTransportPtr CFileShareManagerImpl::EnsureTransport(int64_t conversationId) {
    // A conversation has one transport: a second transfer gets the existing one, and its signals
    // are not connected again.
    if (CP2PTransportPtr transport = FindTransport(conversationId)) return transport;
    auto transport = std::make_shared<CP2PTransport>(m_owner);
    transport->ConvertToHttpRelayChannel.connect(FileShareWeak(
        m_owner, [](CFileShareManagerImpl& impl, int64_t callId, const std::vector<std::wstring>& ids) {
            impl.OnConvertToHttpRelayChannel(callId, ids);
        }));
    transport->StartTryTcpRelayChannel.connect(FileShareWeak(
        m_owner, [](CFileShareManagerImpl& impl, int64_t callId, const std::wstring& session) {
            impl.OnStartTryTcpRelayChannel(callId, session);
        }));
    // This handler frees the map slot when the transport closes, so the id it receives has to be
    // the key the transport is stored under below.
    transport->TransportClosedSignal.connect(
        FileShareWeak(m_owner, [](CFileShareManagerImpl& impl, int64_t callId) { impl.EraseTransport(callId); }));
    transports[conversationId] = transport;
    return transport;
}

std::vector<std::wstring> CFileShareManagerImpl::ParticipantNumbers(const DialogPtr& dialog) const {
    std::vector<std::wstring> numbers;
    if (!dialog) return numbers;
    for (const CContactPtr& participant : dialog->participants) {
        // Null participants are skipped, so the result can be shorter than the participant list
        // and positions in the two need not match.
        if (participant) numbers.push_back(participant->Uri().GetNumber());
    }
    return numbers;
}

// Registry.

CFileSessionPtr CFileShareManagerImpl::FindSenderSession(const std::wstring& transferId, bool erase) {
    for (auto it = sessions.begin(); it != sessions.end(); ++it) {
        if (!(*it)->IsReceiving() && (*it)->GetShareInfo().transferId == transferId) {
            // The reference is copied before the erase, which could otherwise destroy the session.
            // Erasing only takes it off the list; stopping it is left to the caller.
            CFileSessionPtr found = *it;
            if (erase) sessions.erase(it);
            return found;
        }
    }
    return {};
}

CFileSessionPtr CFileShareManagerImpl::FindReceiverSession(const std::wstring& transferId, bool erase) {
    for (auto it = sessions.begin(); it != sessions.end(); ++it) {
        if ((*it)->IsReceiving() && (*it)->GetShareInfo().transferId == transferId) {
            CFileSessionPtr found = *it;
            if (erase) sessions.erase(it);
            return found;
        }
    }
    return {};
}

// An empty downloadUrl would match the first sender whose record has no URL, so a caller must
// check for that first, as OnShareContentCancel does.
CFileSessionPtr CFileShareManagerImpl::FindSenderSessionByUrl(const std::wstring& downloadUrl) {
    for (const CFileSessionPtr& session : sessions) {
        if (!session->IsReceiving() && session->GetShareInfo().downloadUrl == downloadUrl) return session;
    }
    return {};
}

std::vector<CFileSessionPtr> CFileShareManagerImpl::GetSenderSessions() const {
    std::vector<CFileSessionPtr> senders;
    for (const CFileSessionPtr& session : sessions) {
        if (!session->IsReceiving()) senders.push_back(session);
    }
    return senders;
}

// Takes the first session with this id, whichever way it transfers. The local reference keeps it
// alive through Stop after it has left the list.
void CFileShareManagerImpl::DropSession(const std::wstring& transferId) {
    for (auto it = sessions.begin(); it != sessions.end(); ++it) {
        if ((*it)->GetShareInfo().transferId == transferId) {
            CFileSessionPtr session = *it;
            sessions.erase(it);
            session->Stop();
            return;
        }
    }
}

CP2PTransportPtr CFileShareManagerImpl::FindTransport(int64_t conversationId) const {
    const auto it = transports.find(conversationId);
    return it == transports.end() ? CP2PTransportPtr() : it->second;
}

void CFileShareManagerImpl::EraseTransport(int64_t conversationId) { transports.erase(conversationId); }

// Compares addresses only and never reads through the pointer. Null matches a session that has no
// dialog.
bool CFileShareManagerImpl::HasSessionForDialog(const CImDialog* dialog) const {
    for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) {
        if ((*it)->GetDialog().get() == dialog) return true;
    }
    return false;
}

// The host's record.

TFileTransferArgs CFileShareManagerImpl::MakeTransferArgs(const CFileShareEventArgs& args) const {
    TFileTransferArgs out;
    out.transferId = args.info.transferId;
    out.dialogId = args.dialog ? args.dialog->dialogId : 0;
    // A received file names the contact carried by the event. A sent one names the peer only when
    // the dialog has exactly one participant; in a group no single contact fits, and contactId
    // keeps its default.
    if (!args.info.sending) {
        if (args.contact) out.contactId = args.contact->m_contactId;
    } else if (args.dialog && args.dialog->participants.size() == 1 && args.dialog->participants[0]) {
        out.contactId = args.dialog->participants[0]->m_contactId;
    }
    switch (args.kind) {
        case FileEventStarted:
            out.state = TransferStarted;
            break;
        case FileEventSendProgress:
        case FileEventReceiveProgress:
            out.state = TransferProgress;
            break;
        case FileEventCancelled:
            out.state = TransferCancelled;
            break;
        case FileEventSent:
        case FileEventReceived:
            out.state = TransferFinished;
            break;
        case FileEventOffered:
            out.state = TransferOffered;
            break;
        // FileEventFailed ends up here together with any kind not listed, so a new kind reads as a
        // failure until it gets a case of its own.
        default:
            out.state = TransferFailed;
            break;
    }
    out.reason = args.reason;
    return out;
}

void CFileShareManagerImpl::Raise(const TFileTransferArgs& args) { GetFacade()->fileTransferSignal(args); }

// Queries.

bool CFileShareManagerImpl::QueryFileTransferInfo(const std::wstring& transferId, TFileTransferInfo& out) {
    // Senders are asked first, so if both directions use the same id, the sending one is reported.
    CFileSessionPtr session = FindSenderSession(transferId, false);
    if (!session) session = FindReceiverSession(transferId, false);
    if (!session) return false;
    // One copy of the record feeds all the fields, so they fit together while a worker moves on.
    // The caller's out is written only on success.
    const CFileShareInfo info = session->GetShareInfo();
    TFileTransferInfo result;
    result.direction = info.sending ? 1 : 2;
    result.transferId = info.transferId;
    result.localPath = info.localPath;
    result.fileName = info.fileName;
    result.serverOnly = info.serverOnly;
    result.size = info.size;
    result.completeSize = info.completeSize;
    if (!info.previewImage.empty()) result.preview = zqsys::Base64DecodeWide(info.previewImage);
    if (const DialogPtr dialog = session->GetDialog()) result.dialogId = dialog->dialogId;
    out = std::move(result);
    return true;
}

bool CFileShareManagerImpl::QueryFileTransferProgress(const std::wstring& transferId, uint64_t& bytesDone) {
    CFileSessionPtr session = FindSenderSession(transferId, false);
    if (!session) session = FindReceiverSession(transferId, false);
    if (!session) return false;
    bytesDone = session->GetShareInfo().bytesDone;
    return true;
}

// An unknown id is ignored. The empty reason passed on makes the history note read as a plain
// failure.
void CFileShareManagerImpl::CancelFileTransfer(const std::wstring& transferId) {
    TFileTransferInfo info;
    if (!QueryFileTransferInfo(transferId, info)) return;
    if (info.direction == 1) {
        CancelFileSending(transferId, {});
    } else {
        CancelFileReceiving(transferId, {});
    }
}

// Sending in a dialog.

CFileShareManagerImpl::RequestPtr CFileShareManagerImpl::CreateRequestInDialog(const DialogPtr& dialog,
                                                                              const std::wstring& method,
                                                                              int64_t conversationId) {
    if (!dialog) return {};
    // The counter rises before the request is built, so requests made here for one dialog do not
    // share a number: with cseq at 4, the next one carries 5.
    ++dialog->cseq;
    return m_owner->GetAccountManager()->GetConversationManager().SendRequestInDialog(
        dialog, method, static_cast<int32_t>(conversationId), dialog->cseq);
}

void CFileShareManagerImpl::AddTargetUnlessReady(Request& request, const DialogPtr& dialog) {
    if (!dialog) return;
    const std::wstring target = dialog->GetTargetUri();
    // The header is left out only when the session is ready and the dialog is established, or when
    // there is no target. A ready session whose dialog has another status still gets it.
    if ((!dialog->IsSessionReady() || dialog->status != DialogEstablished) && !target.empty()) {
        request.AddHeader(new CQlpToHeader(target));
    }
}

void CFileShareManagerImpl::SendRequestInDialog(const DialogPtr& dialog, const RequestPtr& request,
                                                const Handler& handler) {
    // Nothing can be sent, so a handler gets a Failed package at once, before this method returns;
    // callers must cope with that. The package holds an empty response object instead of a null
    // pointer. An empty handler is allowed.
    if (!dialog || !request || !dialog->GetConversation()) {
        if (handler) {
            Package package;
            package.kind = Package::Failed;
            package.request = request;
            package.response = std::make_shared<CQlpResponse>();
            handler(package);
        }
        return;
    }
    // Once the session is ready the dialog's own connection carries the request; until then the
    // SAP manager does. SendResponseInDialog chooses the same way.
    if (dialog->IsSessionReady()) {
        dialog->userAgent->GetConnection()->SendRequest(request, handler);
    } else {
        m_owner->GetAccountManager()->GetSapManager().SendRequest(request, handler);
    }
}

void CFileShareManagerImpl::SendResponseInDialog(const DialogPtr& dialog, const ResponsePtr& response) {
    if (!dialog || !response || !dialog->GetConversation()) return;
    if (dialog->IsSessionReady()) {
        dialog->userAgent->GetConnection()->Send(response);
    } else {
        m_owner->GetAccountManager()->GetSapManager().SendResponse(response);
    }
}

CFileShareManagerImpl::ResponsePtr CFileShareManagerImpl::CreateOkResponse(const DialogPtr& dialog,
                                                                          const Request& request) {
    // Tests readiness as SendResponseInDialog does, so an answer sent at once is built by the side
    // that carries it.
    if (dialog && dialog->IsSessionReady()) return CQlpUserAgent::CreateResponse(200, L"OK", request);
    return CSapManager::CreateResponse(request, 200, L"OK");
}

void CFileShareManagerImpl::ReplyOk(const DialogPtr& dialog, const Request& request) {
    SendResponseInDialog(dialog, CreateOkResponse(dialog, request));
}

// Dispatch.

void CFileShareManagerImpl::OnShareContentAction(const Element* root, const Request& request, const DialogPtr& dialog,
                                                 const ContactPtr& contact) {
    // A missing root gives an empty attribute list, and the const reference keeps that temporary
    // alive to the end of the method.
    const auto& attributes = root ? root->GetAttributes() : zqsys::xml::XmlAttributes();
    // Only the first attribute is looked at: an element with another attribute ahead of "action"
    // is acknowledged and otherwise ignored.
    if (attributes.empty() || attributes.front().first != L"action") {
        ReplyOk(dialog, request);
        return;
    }
    const std::wstring& action = attributes.front().second;
    if (action == L"accept") {
        OnShareContentAccept(root, request, dialog, contact);
    } else if (action == L"reconnect") {
        OnShareContentReconnect(root, request, dialog, contact);
    } else if (action == L"complete") {
        OnShareContentComplete(root, request, dialog, contact);
    } else if (action == L"cancel") {
        OnShareContentCancel(dialog, request, contact);
    } else if (action == L"ready" || action == L"start") {
        OnTcpRelayChannelRemoteReady(dialog, request, contact);
    } else {
        // An unknown action is still answered with 200, so the peer's request does not stay open.
        ReplyOk(dialog, request);
    }
}

void CFileShareManagerImpl::OnTcpRelayChannelRemoteReady(const DialogPtr& dialog, const Request& request,
                                                         const ContactPtr&) {
    zqsys::LogBizDebug(L"CFileShareManagerImpl::OnTcpRelayChannelRemoteReady Call!");
    // The transport holds the answer while its relay channel may still win. Without a transport it goes out at
    // once, so that the peer's request is answered.
    const CP2PTransportPtr transport = dialog ? FindTransport(dialog->GetCallId()) : nullptr;
    const ResponsePtr answer = CreateOkResponse(dialog, request);
    if (transport) {
        transport->OnRemoteReady(dialog, answer);
    } else {
        SendResponseInDialog(dialog, answer);
    }
}

void CFileShareManagerImpl::SendTcpRelayChannelRemoteReadyResponse(const DialogPtr& dialog,
                                                                   const ResponsePtr& response) {
    zqsys::LogBizDebug(L"CFileShareManagerImpl::SendTcpRelayChannelRemoteReadyResponse Call!");
    SendResponseInDialog(dialog, response);
}

// Guards a session that was looked up by an id or URL taken from a peer's message: the call id
// must match and the contact must be known, or the message has no effect on it.
bool CFileShareManagerImpl::SameConversation(const CFileSessionPtr& session, const DialogPtr& dialog,
                                             const ContactPtr& contact) const {
    if (!session || !dialog) return false;
    const CFileShareInfo info = session->GetShareInfo();
    if (info.conversationId != static_cast<int64_t>(dialog->GetCallId())) return false;
    if (!contact) return false;
    const std::wstring number = contact->Uri().GetNumber();
    // In a group, a receiving session accepts any known contact, while a sending one accepts only
    // numbers still in receivers. With receivers 1001 and 1002, a message from 1003 is refused.
    // One to one, the number must equal peerId.
    if (info.multiParty) {
        if (!info.sending) return true;
        return std::find(info.receivers.begin(), info.receivers.end(), number) != info.receivers.end();
    }
    return info.peerId == number;
}

// Ending.

void CFileShareManagerImpl::SendCancelMessage(const DialogPtr& dialog, const CFileShareInfo& info,
                                              const std::wstring& reason, const std::wstring& target) {
    if (!dialog) return;
    RequestPtr request = CreateRequestInDialog(dialog, L"IN", info.conversationId);
    if (!request) return;
    if (!target.empty()) request->AddHeader(new CQlpToHeader(target));
    request->body = BuildCancelBody(info.transferId, info.downloadUrl, reason);
    // The handler is empty: the transfer ends here whatever the peer answers.
    SendRequestInDialog(dialog, request, {});
}

void CFileShareManagerImpl::DetachFromTransport(const CFileShareInfo& info) {
    if (CP2PTransportPtr transport = FindTransport(info.conversationId)) {
        transport->RemoveSession(info.transferId);
        // When the transport is closed after losing this transfer, its slot is freed so that the
        // next EnsureTransport makes a new one. Erasing an id that has already gone does nothing.
        if (transport->GetState() == TransportClosed) EraseTransport(info.conversationId);
    }
}

void CFileShareManagerImpl::CancelFileSending(const std::wstring& transferId, const std::wstring& reason) {
    // Taking the session off the list at once makes a second cancel with the same id return
    // without effect.
    const CFileSessionPtr session = FindSenderSession(transferId, true);
    if (!session) return;
    session->Stop();
    // Built after Stop, so that the record shows where the transfer ended and not a count the
    // worker is still changing.
    const CFileShareEventArgs args = session->MakeEventArgs(FileEventFailed, reason);
    DetachFromTransport(args.info);
    // The cast holds because FindSenderSession returns only sessions whose IsReceiving is false. A
    // server transfer ends without a cancel message to the peer.
    const auto* sender = static_cast<const CFileSenderSession*>(session.get());
    if (!sender->IsServerTransfer() && args.dialog) SendCancelMessage(args.dialog, args.info, reason, args.dialog->GetTargetUri());
    RecordTransferResult(args, true);
}

void CFileShareManagerImpl::CancelFileReceiving(const std::wstring& transferId, const std::wstring& reason) {
    const CFileSessionPtr session = FindReceiverSession(transferId, true);
    if (!session) return;
    session->Stop();
    const CFileShareEventArgs args = session->MakeEventArgs(FileEventFailed, reason);
    DetachFromTransport(args.info);
    // Without a contact the target is empty, and SendCancelMessage then adds no To header; without
    // a dialog it sends nothing.
    SendCancelMessage(args.dialog, args.info, reason, args.contact ? args.contact->Uri().GetText() : std::wstring());
    RecordTransferResult(args, false);
}

void CFileShareManagerImpl::OnShareContentCancel(const DialogPtr& dialog, const Request& request,
                                                 const ContactPtr& contact) {
    // Answered before anything is looked up, because the paths below can return early and the peer
    // needs its reply in each case.
    ReplyOk(dialog, request);
    const std::shared_ptr<zqsys::xml::CXmlDocument> document = MessageDocument(request);
    const Element* root = document ? document->FirstChildElement() : nullptr;
    TFileReference file;
    if (!root || !ReadFileReference(root, file)) return;
    CFileSessionPtr session = FindSenderSession(file.id, false);
    // A cancel whose id matches no sender may still name the file by its download URL.
    if (!session && !file.url.empty()) session = FindSenderSessionByUrl(file.url);
    if (session && SameConversation(session, dialog, contact)) {
        session->Stop();
        CFileShareEventArgs args = session->MakeEventArgs(FileEventCancelled, {});
        args.contact = contact;
        DetachFromTransport(args.info);
        TFileTransferArgs raised = MakeTransferArgs(args);
        // MakeTransferArgs names no contact for a group send, but here the one who cancelled is
        // known.
        raised.contactId = contact ? contact->m_contactId : 0;
        Raise(raised);
        // The reason goes in for the history note: RecordTransferResult turns "image-exist" into a
        // note of success instead of a failure.
        args.text = file.reason;
        RecordTransferResult(args, true);
        CFileShareInfo info = session->GetShareInfo();
        // In a group only the cancelling receiver is struck off. With receivers 1001 and 1002, a
        // cancel from 1001 leaves the session listed, so SameConversation still accepts 1002; the
        // cancel from 1002 then empties the list and the session is removed.
        if (info.multiParty) {
            const std::wstring number = contact ? contact->Uri().GetNumber() : std::wstring();
            const auto it = std::find(info.receivers.begin(), info.receivers.end(), number);
            if (it != info.receivers.end()) info.receivers.erase(it);
            session->SetShareInfo(info);
            if (!info.receivers.empty()) return;
        }
        FindSenderSession(info.transferId, true);
        return;
    }
    // Also reached when a sender was found but belongs to another conversation or peer, so a
    // receiver with the same id still gets its chance.
    session = FindReceiverSession(file.id, false);
    if (!session || !SameConversation(session, dialog, contact)) return;
    session->Stop();
    CFileShareEventArgs args = session->MakeEventArgs(FileEventCancelled, {});
    args.contact = contact;
    DetachFromTransport(args.info);
    Raise(args);
    RecordTransferResult(args, false);
    FindReceiverSession(file.id, true);
}

void CFileShareManagerImpl::OnDialogStatusChanged(const DialogPtr& dialog, const TDialogStatusChangedArgs& args) {
    if (!dialog) return;
    if (args.oldStatus == DialogSettingUp && !heldSends.empty()) {
        // Ready: the held sends go out; anything else but ready: they can never go, so they fail now.
        std::vector<THeldSend> due;
        // The walk goes backwards: erase returns the element after the erased one, and the
        // decrement at the top of the next round steps to the one before it, so none is skipped or
        // seen twice.
        for (auto it = heldSends.end(); it != heldSends.begin();) {
            --it;
            if (it->dialogId == dialog->dialogId && args.newStatus != DialogSettingUp) {
                due.push_back(*it);
                it = heldSends.erase(it);
            }
        }
        // The callbacks run only after the list is settled, because a send or fail handler may
        // itself change heldSends.
        for (const THeldSend& held : due) {
            if (args.newStatus == DialogEstablished) {
                if (held.send) held.send();
            } else if (held.fail) {
                held.fail();
            }
        }
    }
    if (args.oldStatus == DialogEstablished && args.newStatus == DialogClosed) CancelDialogTransfers(dialog);
}

void CFileShareManagerImpl::CancelDialogTransfers(const DialogPtr& dialog) {
    // The local reference keeps the transport alive while its close handler takes it out of the
    // map.
    if (CP2PTransportPtr transport = FindTransport(dialog->GetCallId())) transport->Close();
    // The loop needs a snapshot, because it erases from sessions and the event it raises can run
    // host code that does the same.
    const std::vector<CFileSessionPtr> all = sessions;
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        const CFileSessionPtr& session = *it;
        if (session->GetDialog() != dialog) continue;
        const CFileShareInfo info = session->GetShareInfo();
        if (!session->IsReceiving()) {
            if (!info.multiParty) SendCancelMessage(dialog, info, L"cancel", dialog->GetTargetUri());
        } else {
            const auto* receiver = static_cast<const CFileReceiverSession*>(session.get());
            const ContactPtr contact = receiver->GetContact();
            SendCancelMessage(dialog, info, L"cancel", contact ? contact->Uri().GetText() : std::wstring());
        }
        // A group upload with all its bytes out, say 500 of 500, is not reported as cancelled when
        // the dialog closes; at 499 of 500 it is. A one-to-one send still on the list is reported
        // either way.
        const bool finishedUpload = !session->IsReceiving() && dialog->participants.size() >= 2 &&
                                    info.bytesDone == info.size;
        if (!finishedUpload) {
            TFileTransferArgs raised;
            raised.transferId = info.transferId;
            raised.dialogId = dialog->dialogId;
            raised.contactId = dialog->participants.size() == 1 && dialog->participants[0]
                                   ? dialog->participants[0]->m_contactId
                                   : 0;
            raised.state = TransferCancelled;
            Raise(raised);
        }
        session->Stop();
        // Removed by value, since the iterator belongs to the snapshot. If a handler has already
        // taken the session out, this changes nothing.
        sessions.erase(std::remove(sessions.begin(), sessions.end(), session), sessions.end());
    }
}

void CFileShareManagerImpl::RecordTransferResult(const CFileShareEventArgs& args, bool sending) {
    // The text is stored with its {0} in place; the file's path travels separately in the
    // message's extension.
    const wchar_t* pattern = nullptr;
    bool fromContact = false;
    switch (args.kind) {
        case FileEventSent:
            pattern = L"您发送了文件{0}";
            break;
        case FileEventCancelled:
            pattern = args.text == L"image-exist" ? L"您发送了文件{0}" : (sending ? L"{0}发送失败" : L"{0}接收失败");
            fromContact = !sending && args.text != L"image-exist";
            break;
        case FileEventReceived:
            pattern = L"您接收了文件{0}";
            fromContact = true;
            break;
        case FileEventFailed:
            // A failure with this reason is noted as a received file, signed by the contact, even
            // when sending is true.
            if (args.text == L"image-exist") {
                pattern = L"您接收了文件{0}";
                fromContact = true;
            } else {
                pattern = sending ? L"{0}发送失败" : L"{0}接收失败";
                fromContact = !sending;
            }
            break;
        default:
            // Offers, starts and progress leave no note; only the endings listed above do.
            return;
    }
    CAccountManager& manager = *m_owner->GetAccountManager();
    const CUserPtr& user = manager.GetUserManager().GetUser();
    // The note of a received file is signed by the contact. When the event carries none, the user
    // stands in, so the message still has a sender.
    const CParticipantPtr sender = fromContact && args.contact ? CParticipantPtr(args.contact) : CParticipantPtr(user);
    auto message = std::make_shared<CImMessage>(MarkupPlainText(pattern), sender);
    message->time = zqsys::GetTickCountMs().GetCount();
    // The time alone would merge the notes of one second; the transfer id keeps them apart.
    const std::wstring stamp = zqsys::FormatDateTime(zqsys::GetLocalTime(zqsys::TimeValue(message->time)), 3) + args.info.transferId;
    message->messageId = zqsys::BytesToHex(zqsys::Md5(zqsys::WideToUtf8(stamp)), 1);
    message->kind = 16;
    message->status = 1;
    message->text = MarkupPlainText(pattern);
    if (sending) {
        message->extension = args.info.localPath;
    } else {
        // For a receiver localPath is the folder, so the file name is added, with a backslash only
        // where no separator ends it: "C:\in" and "C:\in\" both give "C:\in\a.txt".
        std::wstring path = args.info.localPath;
        if (path.empty() || (path.back() != L'\\' && path.back() != L'/')) path += L"\\";
        message->extension = path + args.info.fileName;
    }
    const DialogPtr& dialog = args.dialog;
    // Two or more participants make it a group, and the note then lists them all, whichever way
    // the file went.
    if (dialog && dialog->participants.size() >= 2) {
        for (const CContactPtr& participant : dialog->participants) message->participants.push_back(participant);
    } else if (!sending || !dialog) {
        // Without a dialog (the own phone) the note names the user.
        message->participants.push_back(user);
    } else if (const CContactPtr contact =
                   manager.GetContactManager().GetCollection().FindOrCreateContact(dialog->GetTargetUri())) {
        // A one-to-one send names the peer, found or created from the dialog's target address. If
        // no contact comes back, the note is saved without participants.
        message->participants.push_back(contact);
    }
    manager.GetHistoryManager().SaveMessage(message);
}

}  // namespace zqbiz

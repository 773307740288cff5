// The sending half of the negotiation: starting a transfer, the offer and its answer, the receiver's accept,
// the sending session's events, announcing a file that is on the relay, the receiver's complete or reconnect,
// and how either side obtains the service's TCP relay for its transport.
#include "zqlib/biz/config/ConfigXml.h"
#include "zqlib/biz/config/GlobalConfiguration.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/contact/ContactWeak.h"
#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/fileshare/FileShareManager.h"
#include "zqlib/biz/fileshare/FileShareSettings.h"
#include "zqlib/biz/fileshare/FileShareWeak.h"
#include "zqlib/biz/fileshare/ShareContentBodies.h"
#include "zqlib/biz/user/UserManager.h"
#include "zqlib/protocol/qlp/QlpHeaders.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/log/LogRedact.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlDocument.h"

namespace zqbiz {

using namespace zqprotocol::qlp;

namespace {
// Gives null for an empty pointer as well as for a receiving session, so callers need one test
// before using sender-only calls. The unchecked static_cast relies on each session that is not
// receiving being a CFileSenderSession.
CFileSenderSession* Sender(const CFileSessionPtr& session) {
    return session && !session->IsReceiving() ? static_cast<CFileSenderSession*>(session.get()) : nullptr;
}
}  // namespace

// The delay is in milliseconds and is multiplied by 1000 for the timer, so 2000 becomes 2000000.
// The call is handed the manager when it fires, so callers capture ids and values rather than
// this.
void CFileShareManagerImpl::AddTimer(int64_t delayMs, const boost::function<void(CFileShareManagerImpl&)>& call) {
    m_owner->GetAccountManager()->GetTimers().AddTimer(
        FileShareWeak(m_owner, [call](CFileShareManagerImpl& impl) { call(impl); }), delayMs * 1000, false);
}

// Looking the session up with true also takes it off the list, so a second failure for the same
// transfer finds nothing and returns. That keeps the event and the recorded result to one per
// transfer.
void CFileShareManagerImpl::FailSending(const std::wstring& transferId, int32_t reason) {
    const CFileSessionPtr session = FindSenderSession(transferId, true);
    if (!session) return;
    session->Stop();
    CFileShareEventArgs args = session->MakeEventArgs(FileEventFailed, {});
    args.reason = reason;
    DetachFromTransport(args.info);
    Raise(args);
    RecordTransferResult(args, true);
}

// Unlike FailSending, this leaves the session listed and does not stop or detach it here. It
// raises the failure with its reason first and then hands the ending to CancelFileSending by id.
void CFileShareManagerImpl::EndRefused(const std::wstring& transferId, int32_t reason) {
    const CFileSessionPtr session = FindSenderSession(transferId, false);
    if (!session) return;
    CFileShareEventArgs args = session->MakeEventArgs(FileEventFailed, {});
    args.reason = reason;
    Raise(args);
    CancelFileSending(transferId, {});
}

// False means that nothing was started and no session stays listed. True means only that the
// transfer is under way: an offer that cannot go out is reported later through FailSending as an
// event, not through this result.
bool CFileShareManagerImpl::StartFileSending(const std::wstring& transferId, const std::wstring& previewBase64,
                                             const std::wstring& path, int32_t directImage, bool serverOnly,
                                             bool toOwnPhone, const DialogPtr& dialog) {
    // Only a file to the own phone goes without a dialog.
    if (!dialog && !toOwnPhone) return false;
    // A duplicate is the same transfer id being sent in the same dialog. The same id in another
    // dialog, or on a receiving session, does not block the start.
    for (const CFileSessionPtr& session : sessions) {
        if (!session->IsReceiving() && session->GetDialog() == dialog &&
            session->GetShareInfo().transferId == transferId) {
            return false;
        }
    }
    zqsys::LogBizInfo(L"文件传输Session启动");
    auto session = std::make_shared<CFileSenderSession>(MakeSessionContext());
    session->SetEventSink(FileShareWeak(
        m_owner, [](CFileShareManagerImpl& impl, const CFileShareEventArgs& args) { impl.OnSessionEvent(args); }));
    if (!session->Prepare(path, dialog, transferId, previewBase64, directImage, serverOnly, toOwnPhone,
                          ParticipantNumbers(dialog), dialog ? dialog->GetTargetUri() : std::wstring())) {
        return false;
    }
    // The call id becomes the key by which the later steps find both the conversation and its
    // transport; without a dialog it is 0. The info is edited as a copy, so it has to be written
    // back with SetShareInfo.
    CFileShareInfo info = session->GetShareInfo();
    info.conversationId = dialog ? dialog->GetCallId() : 0;
    session->SetShareInfo(info);
    // The session must be listed before the upload or the offer starts, because OnSessionEvent and
    // the answer handlers find it by id and drop whatever belongs to an unlisted one.
    sessions.push_back(session);
    // A server transfer has no offer to wait for and uploads at once. If the upload cannot start,
    // the session is taken off the list again and the caller learns of it from the false result,
    // without an event raised here.
    if (session->IsServerTransfer()) {
        session->SetState(SenderTransferring);
        if (session->StartUpload()) return true;
        FindSenderSession(transferId, true);
        session->Stop();
        return false;
    }
    // The transport is looked up by conversation, so transfers in one conversation can share it.
    // That is why ending one transfer detaches only that transfer.
    const CP2PTransportPtr transport = EnsureTransport(info.conversationId);
    transport->AddSession(info.conversationId, session);
    session->SetState(SenderOffered);
    SendShareContentOffer(session->GetShareInfo(), kOwnModes);
    return true;
}

// The dialog's status decides the way out: established sends now, idle or closed fails the
// transfer, and any other status parks the offer in heldSends until the dialog settles.
void CFileShareManagerImpl::SendShareContentOffer(const CFileShareInfo& info, const std::wstring& modes) {
    const CImConversationPtr conversation =
        m_owner->GetAccountManager()->GetConversationManager().FindConversationByCallId(
            static_cast<int32_t>(info.conversationId));
    const DialogPtr dialog = conversation ? conversation->GetFirstDialog() : DialogPtr();
    // An offer that cannot go out fails now instead of waiting forever.
    if (!dialog || dialog->status == DialogIdle || dialog->status == DialogClosed) {
        FailSending(info.transferId, FileReasonNone);
        return;
    }
    RequestPtr request = CreateRequestInDialog(dialog, L"O", info.conversationId);
    if (!request) {
        FailSending(info.transferId, FileReasonNone);
        return;
    }
    request->AddHeader(new CQlpToHeader(dialog->GetTargetUri()));
    request->AddHeader(new CQlpSupportedHeader(L"ShareContent"));
    request->body = BuildOfferBody(info, modes, FileShareLocalAddresses());
    // The handler keeps its own copy of the info because the answer arrives after this call has
    // returned. Its id is used to find the session again, which may have ended by then.
    const Handler handler =
        Answer([info](CFileShareManagerImpl& impl, const Package& package) { impl.OnShareContentOfferResponse(package, info); });
    if (dialog->status == DialogEstablished) {
        SendRequestInDialog(dialog, request, handler);
        return;
    }
    // The request is already complete when it is parked, so its body shows the modes and local
    // addresses of this moment, not of the later send. The fail action goes by id, so it does
    // nothing if the transfer has ended meanwhile.
    THeldSend held;
    held.dialogId = dialog->dialogId;
    held.send = [this, dialog, request, handler]() { SendRequestInDialog(dialog, request, handler); };
    const std::wstring id = info.transferId;
    held.fail = [this, id]() { FailSending(id, FileReasonNone); };
    heldSends.push_back(held);
}

// Provisional answers from 100 to 199 are skipped, and the transfer keeps waiting for the final
// one. A package without a response counts as code 0 and so ends as a failure.
void CFileShareManagerImpl::OnShareContentOfferResponse(const Package& package, const CFileShareInfo& info) {
    const int code = package.response ? package.response->code : 0;
    if (package.kind == Package::Receive && code >= 100 && code <= 199) return;
    TOfferAnswer answer;
    const std::shared_ptr<zqsys::xml::CXmlDocument> document =
        package.kind == Package::Receive && code == 200 ? AnswerDocument(package) : nullptr;
    // Only a 200 whose body can be read continues. Code 420 ends with FileReasonRefused, while any
    // other code, a missing response or a 200 with an unreadable body ends with FileReasonNone.
    if (!document || !ReadOfferAnswer(document->FirstChildElement(), answer)) {
        EndRefused(info.transferId, code == 420 ? FileReasonRefused : FileReasonNone);
        return;
    }
    const CFileSessionPtr session = FindSenderSession(info.transferId, false);
    CFileSenderSession* sender = Sender(session);
    if (!sender) return;
    // These arguments are never raised. They only supply a copy of the share info, which takes on
    // the modes from the answer and is stored back.
    CFileShareEventArgs args = session->MakeEventArgs(FileEventFailed, {});
    args.info.modes = answer.modes;
    session->SetShareInfo(args.info);
    // The limit is inclusive: a file of exactly maxBytes passes, and one byte more is refused as
    // too large.
    if (args.info.size > answer.maxBytes) {
        EndRefused(info.transferId, FileReasonTooLarge);
        return;
    }
    // The receiver's accept may be handled before this answer and have moved the state on. Setting
    // SenderAnswered only from SenderOffered keeps a late answer from pulling it back.
    if (session->GetState() == SenderOffered) session->SetState(SenderAnswered);
    // Without this mode in the answer no direct connection is tried: the upload starts right here,
    // before the receiver's accept, and OnShareContentAccept then replies with a plain OK.
    if (!ModesContain(answer.modes, L"scV2")) {
        // Only this transfer leaves the conversation's transport; others may still use it.
        DetachFromTransport(args.info);
        if (!sender->StartUpload()) FailSending(info.transferId, FileReasonNone);
        return;
    }
    if (const CP2PTransportPtr transport = FindTransport(args.info.conversationId)) {
        TP2PClientInfo client = transport->GetClientInfo();
        // The client info belongs to the whole conversation, so modes that are already set are
        // kept and not replaced by the answer to a later transfer.
        if (client.peerModes.empty()) {
            client.peerModes = answer.modes;
            transport->SetClientInfo(client);
        }
    }
}

void CFileShareManagerImpl::ReplyDefaultClient(const DialogPtr& dialog, const Request& request) {
    const ResponsePtr response = CreateOkResponse(dialog, request);
    response->body = kDefaultClientBody;
    SendResponseInDialog(dialog, response);
}

// The accept is answered on each path, even when it matches no session. A matched one continues on
// the relay, with the upload already begun, or with a direct connection that falls back to the
// relay if it cannot be started.
void CFileShareManagerImpl::OnShareContentAccept(const Element* root, const Request& request, const DialogPtr& dialog,
                                                 const ContactPtr& contact) {
    TFileReference file;
    if (!ReadFileReference(root, file)) {
        ReplyDefaultClient(dialog, request);
        return;
    }
    // The id is tried first, and the URL serves only when the id finds nothing. Whatever is found
    // must still belong to this dialog and contact before it is used.
    CFileSessionPtr session = FindSenderSession(file.id, false);
    if (!session && !file.url.empty()) session = FindSenderSessionByUrl(file.url);
    CFileSenderSession* sender = Sender(session);
    if (!sender || !SameConversation(session, dialog, contact) || sender->IsServerTransfer()) {
        ReplyDefaultClient(dialog, request);
        return;
    }
    if (file.hasCompleteSize) {
        // More than the file holds cannot be right: start again from the beginning.
        const uint64_t size = session->GetShareInfo().size;
        // For a file of 1000 bytes, a completeSize of 400 resumes at 400 and 1000 starts at the
        // end, while 1001 restarts at 0.
        sender->SetStartOffset(file.completeSize > size ? 0 : file.completeSize);
    }
    session->SetState(SenderAccepted);
    const CFileShareInfo info = session->GetShareInfo();
    const ResponsePtr response = CreateOkResponse(dialog, request);
    // The transfer was already moved to the relay, so the answer offers no direct connection
    // values. It is sent before the state changes and the upload is woken.
    if (info.httpRelay) {
        response->body = BuildAcceptAnswerBody(NoP2PAnswerValues());
        SendResponseInDialog(dialog, response);
        session->SetState(SenderTransferring);
        sender->WakeUpload();
        return;
    }
    // The upload was started when the offer was answered, so there is nothing to connect and the
    // reply carries no client values.
    if (!ModesContain(info.modes, L"scV2")) {
        ReplyOk(dialog, request);
        return;
    }
    const int64_t conversationId = info.conversationId;
    const std::wstring id = info.transferId;
    // The switch to the relay waits two seconds and then runs from the timer, outside this
    // handler. OnConvertToHttpRelayChannel starts the upload only from SenderTransferring, so each
    // path that uses this sets that state first.
    const auto fallBack = [this, conversationId, id]() {
        AddTimer(2000, [conversationId, id](CFileShareManagerImpl& impl) {
            impl.OnConvertToHttpRelayChannel(conversationId, {id});
        });
    };
    const CP2PTransportPtr transport = FindTransport(conversationId);
    if (!transport) {
        response->body = BuildAcceptAnswerBody(NoP2PAnswerValues());
        SendResponseInDialog(dialog, response);
        session->SetState(SenderTransferring);
        fallBack();
        return;
    }
    // The peer's values are read into a copy, which is what the servers and clients are started
    // with. The answer reads the transport's info afresh after StartServers, so it describes our
    // side as it stands by then.
    TP2PClientInfo copy = transport->GetClientInfo();
    ReadClientInto(root, copy, false);
    session->SetState(SenderTransferring);
    const bool udp = ModesContain(copy.peerModes, L"p2pudpv4");
    // Without UDP this side always starts as the sender. With UDP the side whose own id compares
    // greater does, so two ends comparing the same pair of different ids take opposite roles
    // without negotiating.
    const bool startAsSender = !udp || info.ownId > info.peerId;
    const bool started = transport->StartServers(copy, startAsSender, false, session);
    response->body = BuildAcceptAnswerBody(ClientValuesOf(transport->GetClientInfo()));
    // With UDP started but our outer address still unknown, the answer is held so that the address
    // can be filled in. The timer sends it after 3500 ms at the latest, with or without the
    // address.
    if (copy.ownOuterAddress.empty() && udp && started) {
        session->SetPendingMessage(response);
        AddTimer(3500, [id](CFileShareManagerImpl& impl) { impl.SendHeldAnswer(id, true); });
    } else {
        SendResponseInDialog(dialog, response);
    }
    // If the servers did not start, the clients are not tried. Either failure leads to the relay
    // instead of ending the transfer.
    if (!started || !transport->StartClients(copy)) fallBack();
}

// An event from a session that is no longer listed is dropped, so a transfer that has ended cannot
// be reported again by a late event.
void CFileShareManagerImpl::OnSessionEvent(const CFileShareEventArgs& args) {
    const std::wstring& id = args.info.transferId;
    if (args.info.sending) {
        const CFileSessionPtr session = FindSenderSession(id, false);
        if (!session) return;
        switch (args.kind) {
            case FileEventFailed:
                Raise(args);
                CancelFileSending(id, {});
                break;
            case FileEventSent:
                Raise(args);
                session->Stop();
                FindSenderSession(id, true);
                RecordTransferResult(args, true);
                break;
            // The end of an upload is not raised as such, because the receiver does not know of
            // the file yet. It triggers the announcement, by separate messages for server-only or
            // own-phone transfers and by a request in the dialog otherwise.
            case FileEventUploaded:
                if (args.info.serverOnly || args.info.toOwnPhone) {
                    SendShareContentMessages(args);
                } else {
                    SendShareContentRequest(args);
                }
                break;
            default:
                Raise(args);
                break;
        }
        return;
    }
    const CFileSessionPtr session = FindReceiverSession(id, false);
    if (!session) return;
    switch (args.kind) {
        case FileEventFailed:
            Raise(args);
            CancelFileReceiving(id, {});
            break;
        // Besides raising the event, the receiver tells the sender that the file has arrived; on
        // the sending side OnShareContentComplete uses that to finish the transfer.
        case FileEventReceived:
            Raise(args);
            SendShareContentComplete(args);
            RecordTransferResult(args, false);
            break;
        // A start is swallowed on the receiving side, whereas a sending session's start falls into
        // the default case above and is raised.
        case FileEventStarted:
            break;
        default:
            Raise(args);
            break;
    }
}

// Announces in the dialog that the file is on the relay. The session is taken out of the
// conversation's transport first, since the uploaded file needs no direct connection any more.
void CFileShareManagerImpl::SendShareContentRequest(const CFileShareEventArgs& args) {
    const std::wstring id = args.info.transferId;
    const CFileSessionPtr session = FindSenderSession(id, false);
    CFileSenderSession* sender = Sender(session);
    if (!sender) return;
    if (const CP2PTransportPtr transport = FindTransport(args.info.conversationId)) transport->RemoveSession(id);
    const DialogPtr& dialog = args.dialog;
    RequestPtr request = CreateRequestInDialog(dialog, L"IN", args.info.conversationId);
    const bool serverTransfer = sender->IsServerTransfer();
    // A multi-party or server transfer ends with the answer to this request. A one-to-one transfer
    // stays listed after the request is sent and ends when the receiver reports completion.
    const bool finishOnAnswer = args.info.multiParty || serverTransfer;
    if (!request) {
        if (finishOnAnswer) OnAnnouncementAnswered(id, false);
        return;
    }
    std::wstring target = dialog->GetTargetUri();
    std::wstring upper = target;
    zqsys::ToUpper(upper);
    // The comparison uses an upper-cased copy, so "sip:tg" matches in any case, while the header
    // carries the target as it was written.
    if (upper.rfind(L"SIP:TG", 0) == 0) request->AddHeader(new CQlpToHeader(target));
    const bool p2pToRelay =
        !serverTransfer && session->GetShareInfo().httpRelay && ModesContain(args.info.modes, L"ScV2");
    const std::wstring fileType = args.info.directImage == 1 && dialog->richText == 1 ? L"direct-send-image" : L"unknown";
    request->body = BuildServerTransferRequestBody(args.info, serverTransfer ? L"block" : L"relay", p2pToRelay, fileType);
    if (!finishOnAnswer) {
        SendRequestInDialog(dialog, request, {});
        return;
    }
    announcements[id] = TAnnouncement{1, false};
    // With a single request there is nothing to count down, so the first final answer goes
    // straight to OnAnnouncementAnswered. Only a 200 counts as delivered; provisional answers keep
    // it waiting.
    SendRequestInDialog(dialog, request, Answer([id](CFileShareManagerImpl& impl, const Package& package) {
                            if (package.kind == Package::Receive && package.response &&
                                package.response->code >= 100 && package.response->code <= 199) {
                                return;
                            }
                            impl.OnAnnouncementAnswered(id, package.kind == Package::Receive && package.response &&
                                                                package.response->code == 200);
                        }));
}

// Sends a separate message outside the dialog to each receiver and waits until all are answered.
// The own phone is reached through the user's own URI, which is why that case works without a
// dialog.
void CFileShareManagerImpl::SendShareContentMessages(const CFileShareEventArgs& args) {
    const std::wstring id = args.info.transferId;
    const CFileSessionPtr session = FindSenderSession(id, false);
    if (!session) return;
    session->Stop();
    CAccountManager& manager = *m_owner->GetAccountManager();
    std::vector<std::wstring> receivers;
    if (args.info.toOwnPhone) {
        receivers.push_back(manager.GetUserManager().GetUser()->Uri().GetText());
    } else if (args.info.multiParty && args.dialog) {
        for (const CContactPtr& participant : args.dialog->participants) {
            if (participant) receivers.push_back(participant->Uri().GetText());
        }
    } else if (args.dialog) {
        receivers.push_back(args.dialog->GetTargetUri());
    }
    // The full count is stored before the first send. If it grew with each message, a receiver
    // that failed at once could bring it to zero and end the transfer while others were still to
    // be sent.
    announcements[id] = TAnnouncement{static_cast<int32_t>(receivers.size()), false};
    if (receivers.empty()) {
        OnAnnouncementAnswered(id, false);
        return;
    }
    CSapManager& sap = manager.GetSapManager();
    for (const std::wstring& receiver : receivers) {
        CSapManager::Request request = sap.CreateRequest(L"M");
        try {
            request->AddHeader(new CQlpToHeader(receiver));
        } catch (const std::invalid_argument&) {
            // An address that the header rejects is counted as an answer without a response, so it
            // lowers the pending count as undelivered and the remaining receivers are still
            // served.
            Package failed;
            OnShareContentMessageAnswered(failed, id);
            continue;
        }
        request->AddHeader(new CQlpEventHeader(L"ShareContent"));
        request->body = BuildServerTransferMessageBody(args.info);
        sap.SendRequest(request, Answer([id](CFileShareManagerImpl& impl, const Package& package) {
                            impl.OnShareContentMessageAnswered(package, id);
                        }));
    }
}

// One success is enough. With three receivers answering 200, 404 and 200, pending goes 2, 1, 0 and
// the transfer ends as sent; it fails only if none answers 200.
void CFileShareManagerImpl::OnShareContentMessageAnswered(const Package& package, const std::wstring& transferId) {
    const int code = package.kind == Package::Receive && package.response ? package.response->code : 0;
    if (code >= 100 && code <= 199) return;
    auto it = announcements.find(transferId);
    // An answer that comes after the entry is gone is ignored, so it cannot finish the transfer a
    // second time.
    if (it == announcements.end()) return;
    it->second.delivered = it->second.delivered || code == 200;
    if (--it->second.pending > 0) return;
    // The flag is copied out first because erasing the entry invalidates the iterator.
    const bool delivered = it->second.delivered;
    announcements.erase(it);
    OnAnnouncementAnswered(transferId, delivered);
}

// Ends an announced transfer with one event and one recorded result. The session leaves the list
// at the lookup, so a repeated call returns early; erasing an announcement that is already gone
// has no effect.
void CFileShareManagerImpl::OnAnnouncementAnswered(const std::wstring& transferId, bool delivered) {
    announcements.erase(transferId);
    const CFileSessionPtr session = FindSenderSession(transferId, true);
    if (!session) return;
    session->Stop();
    CFileShareEventArgs args = session->MakeEventArgs(delivered ? FileEventSent : FileEventFailed, {});
    DetachFromTransport(args.info);
    Raise(args);
    RecordTransferResult(args, true);
}

void CFileShareManagerImpl::OnShareContentComplete(const Element* root, const Request& request, const DialogPtr& dialog,
                                                   const ContactPtr& contact) {
    // The OK goes out before anything is checked, so a report for an unknown or finished transfer
    // is answered too.
    ReplyOk(dialog, request);
    TFileReference file;
    if (!ReadFileReference(root, file)) return;
    CFileSessionPtr session = FindSenderSession(file.id, false);
    if (!session && !file.url.empty()) session = FindSenderSessionByUrl(file.url);
    if (!session || !SameConversation(session, dialog, contact)) return;
    CFileShareInfo info = session->GetShareInfo();
    DetachFromTransport(info);
    CFileShareEventArgs args = session->MakeEventArgs(FileEventSent, {});
    // The event is raised for each matching report and names the contact it came from, so in a
    // group every receiver's completion can be told apart.
    TFileTransferArgs raised = MakeTransferArgs(args);
    if (contact) raised.contactId = contact->m_contactId;
    Raise(raised);
    // A group transfer lasts until its receiver list is empty. With two receivers, the first
    // report removes one number and returns, and the second empties the list and ends the session.
    // The list is edited in a copy, so it must be stored before returning.
    if (info.multiParty) {
        const std::wstring number = contact ? contact->Uri().GetNumber() : std::wstring();
        const auto it = std::find(info.receivers.begin(), info.receivers.end(), number);
        if (it != info.receivers.end()) info.receivers.erase(it);
        session->SetShareInfo(info);
        if (!info.receivers.empty()) return;
    } else {
        RecordTransferResult(args, true);
    }
    session->Stop();
    FindSenderSession(info.transferId, true);
}

// The receiver asks to give up the direct connection. The request is handled as if the transport's
// connect attempt had timed out; a transfer that is already on the relay is left alone.
void CFileShareManagerImpl::OnShareContentReconnect(const Element* root, const Request& request,
                                                    const DialogPtr& dialog, const ContactPtr& contact) {
    ReplyOk(dialog, request);
    TFileReference file;
    if (!ReadFileReference(root, file)) return;
    CFileSessionPtr session = FindSenderSession(file.id, false);
    if (!session && !file.url.empty()) session = FindSenderSessionByUrl(file.url);
    if (!session || !SameConversation(session, dialog, contact)) return;
    const CFileShareInfo info = session->GetShareInfo();
    if (info.httpRelay) return;
    if (const CP2PTransportPtr transport = FindTransport(info.conversationId)) transport->OnConnectTimeout();
}

void CFileShareManagerImpl::OnStartTryTcpRelayChannel(int64_t callId, const std::wstring& sessionString) {
    zqsys::LogBizDebug(L"CFileShareManagerImpl::OnStartTryTcpRelayChannel:callid=" + std::to_wstring(callId));
    const CP2PTransportPtr transport = FindTransport(callId);
    if (!transport) return;
    // Strips one brace at either end, so "{AB}" becomes "AB" and a GUID without braces stays as it
    // is.
    std::wstring guid = sessionString;
    if (!guid.empty() && guid.front() == L'{') guid.erase(0, 1);
    if (!guid.empty() && guid.back() == L'}') guid.pop_back();
    const CImConversationPtr conversation =
        m_owner->GetAccountManager()->GetConversationManager().FindConversationByCallId(static_cast<int32_t>(callId));
    const DialogPtr dialog = conversation ? conversation->GetFirstDialog() : nullptr;
    // Without a ready dialog nothing is sent; the transport's own timers give up later.
    if (!dialog || dialog->status != DialogEstablished) return;
    // The role chosen when the transport started decides the message: the starting side asks for
    // the relay with StartTransfer, the other side reports that it is ready.
    const bool sender = transport->IsStartAsSender();
    RequestPtr request = CreateRequestInDialog(dialog, sender ? L"S" : L"IN", callId);
    if (!request) return;
    AddTargetUnlessReady(*request, dialog);
    if (sender) request->AddHeader(new CQlpEventHeader(L"StartTransfer"));
    // The XI header keeps the GUID's case; the ready body's file id is lower case.
    request->AddHeader(new CQlpMessageIDHeader(guid));
    if (!sender) {
        std::wstring id = guid;
        zqsys::ToLower(id);
        request->body = BuildReadyBody(id);
    }
    SendRequestInDialog(dialog, request, Answer([callId](CFileShareManagerImpl& impl, const Package& package) {
                            impl.OnStartTryTcpRelayChannelCallback(package, callId);
                        }));
}

void CFileShareManagerImpl::OnStartTryTcpRelayChannelCallback(const Package& package, int64_t callId) {
    const CP2PTransportPtr transport = FindTransport(callId);
    if (!transport) return;
    if (package.kind != Package::Receive || !package.response || package.response->code != 200) return;
    // For the side that reported ready, a 200 only confirms that. Its relay address comes
    // separately, in a request handled by OnTcpRelayAddressInfoReceived.
    if (!transport->IsStartAsSender()) {
        zqsys::LogBizDebug(L"CFileShareManagerImpl::OnStartTryTcpRelayChannelCallback ready's response!!");
        transport->SetRemoteReady();
        return;
    }
    // The starting side gets the relay's address and credential in the authorization header of
    // this answer; without that header no relay is started.
    const auto header = package.response->GetAuthorizationHeader();
    if (!header) return;
    // The header's credential admits to the relay: never logged in the clear.
    zqsys::LogBizDebug(L"CFileShareManagerImpl::OnStartTryTcpRelayChannelCallback:strResponse=" +
                       zqsys::RedactCredentials(header->ToString()));
    StartTcpRelay(transport, header.get());
}

void CFileShareManagerImpl::OnTcpRelayAddressInfoReceived(const DialogPtr& dialog, const Request& request) {
    zqsys::LogBizDebug(L"CFileShareManagerImpl::OnTcpRelayAddressInfoReceived!! ");
    if (!dialog) return;
    const CP2PTransportPtr transport = FindTransport(dialog->GetCallId());
    // The side that started as sender takes its address from the answer to its own request, so
    // address information arriving here is ignored for it.
    if (!transport || transport->IsStartAsSender()) return;
    const auto header = request.GetAuthorizationHeader();
    if (header) StartTcpRelay(transport, header.get());
}

// Both sides end up here, one with the header of an answer and the other with that of a request.
// Nothing is started unless the header yields a host and a credential.
void CFileShareManagerImpl::StartTcpRelay(const CP2PTransportPtr& transport, const CQlpHeader* header) {
    CAccountManager& manager = *m_owner->GetAccountManager();
    std::wstring host, credential;
    uint16_t port = 0;
    if (!manager.GetConversationManager().GetImpl()->ParseAddressCredential(header, host, port, credential) ||
        host.empty() || credential.empty()) {
        return;
    }
    // The user's proxy only when the main connection itself goes through it (connection type 2).
    zqsys::TProxySetting proxy;
    if (manager.GetSapManager().GetConnectionType() == 2) {
        proxy = m_owner->GetContext().GetGlobalConfiguration().userConfig.proxy;
    }
    transport->StartTcpRelay(host, port, credential, proxy);
}

void CFileShareManagerImpl::OnConvertToHttpRelayChannel(int64_t callId, const std::vector<std::wstring>& transferIds) {
    zqsys::LogBizDebug(L"CFileShareManagerImpl::OnConvertToHttpRelayChannel Call! callid=" + std::to_wstring(callId));
    for (const std::wstring& id : transferIds) {
        if (const CP2PTransportPtr transport = FindTransport(callId)) {
            transport->RemoveSession(id);
            transport->OnConnectTimeout();
        }
        // FailSending below takes sessions off the list, which would invalidate an iteration over
        // the list itself. The copy also keeps each session alive until the loop is done.
        const std::vector<CFileSessionPtr> all = sessions;
        for (const CFileSessionPtr& session : all) {
            CFileShareInfo info = session->GetShareInfo();
            if (info.transferId != id || info.httpRelay) continue;
            // Marking the transfer makes a second conversion skip it. A sender that is not
            // transferring yet is only marked here, and OnShareContentAccept later takes its relay
            // branch because of the mark.
            info.httpRelay = true;
            session->SetShareInfo(info);
            if (session->IsReceiving()) {
                // Only a receiver in mid-transfer that has no download URL yet needs to ask. It
                // sends the number of bytes it already has, so that the sender can be told where
                // the file stands.
                if (session->GetState() != ReceiverReceiving || !info.downloadUrl.empty()) continue;
                const DialogPtr dialog = session->GetDialog();
                RequestPtr request = CreateRequestInDialog(dialog, L"IN", info.conversationId);
                if (!request) continue;
                AddTargetUnlessReady(*request, dialog);
                request->body = BuildReconnectBody(id, info.bytesDone);
                SendRequestInDialog(dialog, request, {});
            } else if (session->GetState() == SenderTransferring) {
                if (!Sender(session)->StartUpload()) FailSending(id, FileReasonNone);
            }
        }
    }
}

// Sends the message a session held back while our outer address was unknown, filling in what the
// transport knows now. For a sender that is the answer to an accept, for a receiver a request
// whose own answer goes to OnAcceptAnswered.
void CFileShareManagerImpl::SendHeldAnswer(const std::wstring& transferId, bool final) {
    const auto rewrite = [](zqprotocol::qlp::CQlpMessage& message, const TP2PClientInfo& client, bool punch) {
        zqsys::xml::CXmlDocument document;
        // If the body cannot be parsed or has no client element, it is left as it was and the
        // message is still sent.
        try {
            document.Parse(message.body);
        } catch (...) {
            return;
        }
        Element* root = document.FirstChildElement();
        Element* element = root ? ChildElement(root, L"client") : nullptr;
        if (!element) return;
        element->SetAttribute(std::wstring(L"outer-ip"), client.ownOuterAddress);
        element->SetAttribute(std::wstring(L"udp-outer-port"), std::to_wstring(client.ownUdpOuterPort));
        if (punch) {
            element->SetAttribute(std::wstring(L"udp-punch-method"), std::to_wstring(client.punchMethod));
            element->SetAttribute(std::wstring(L"udp-punch-id"), std::to_wstring(client.punchId));
        }
        message.body = document.ToString();
    };
    if (const CFileSessionPtr session = FindSenderSession(transferId, false)) {
        // Taking the message leaves none behind, so when it has already gone out, the timer's
        // later call finds nothing and returns.
        const auto held = session->TakePendingMessage(true);
        if (!held) return;
        const CP2PTransportPtr transport = FindTransport(session->GetShareInfo().conversationId);
        if (!transport) return;
        TP2PClientInfo client = transport->GetClientInfo();
        rewrite(*held, client, true);
        // The cast is unchecked and holds because OnShareContentAccept stores a response as the
        // pending message of a sending session.
        SendResponseInDialog(session->GetDialog(), std::static_pointer_cast<CQlpResponse>(held));
        // After the final attempt a placeholder marks the address as given up. It is no longer
        // empty, so later accepts in this conversation are not held back again. It is set after
        // the rewrite, so this message does not carry it.
        if (final && client.ownOuterAddress.empty()) {
            client.ownOuterAddress = L"255.255.255.255";
            transport->SetClientInfo(client);
        }
        return;
    }
    const CFileSessionPtr session = FindReceiverSession(transferId, false);
    if (!session) return;
    const auto held = session->TakePendingMessage(true);
    if (!held) return;
    const CFileShareInfo info = session->GetShareInfo();
    const CP2PTransportPtr transport = FindTransport(info.conversationId);
    if (!transport) return;
    TP2PClientInfo client = transport->GetClientInfo();
    rewrite(*held, client, false);
    SendRequestInDialog(session->GetDialog(), std::static_pointer_cast<CQlpRequest>(held),
                        Answer([info](CFileShareManagerImpl& impl, const Package& package) {
                            impl.OnAcceptAnswered(package, info);
                        }));
    if (final && client.ownOuterAddress.empty()) {
        client.ownOuterAddress = L"255.255.255.255";
        transport->SetClientInfo(client);
    }
}

}  // namespace zqbiz

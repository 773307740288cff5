// The receiving half of the negotiation: an offer makes a receiving session, the host's accept goes to the
// sender with this side's addresses, a file announced on the relay is fetched, and the receiver reports
// completion.
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/contact/ContactWeak.h"
#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/biz/conversation/ConversationWeak.h"
#include "zqlib/biz/fileshare/FileShareManager.h"
#include "zqlib/biz/fileshare/FileShareWeak.h"
#include "zqlib/biz/fileshare/ShareContentBodies.h"
#include "zqlib/protocol/qlp/QlpHeaders.h"
#include "zqlib/sys/util/Guid.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlDocument.h"

namespace zqbiz {

using namespace zqprotocol::qlp;

namespace {

// The result is borrowed from the session, so callers keep their CFileSessionPtr while they use
// it. A missing session and a sending one both give null, which leaves callers a single test
// before the receiver-only calls.
CFileReceiverSession* Receiver(const CFileSessionPtr& session) {
    return session && session->IsReceiving() ? static_cast<CFileReceiverSession*>(session.get()) : nullptr;
}

std::wstring NewTransferId() {
    std::wstring id = zqsys::NewGuidString();
    zqsys::ToLower(id);
    return id;
}

// The user id wins over the number in the contact's URI, and a null contact gives an empty key.
std::wstring ContactKey(const CContactPtr& contact) {
    if (!contact) return {};
    return contact->GetUserId().empty() ? contact->Uri().GetNumber() : contact->GetUserId();
}

}  // namespace

// Raises the failure with its reason before cancelling, while the session is still listed. The
// local pointer keeps the session alive through both calls, and an id that is no longer known does
// nothing, so a late failure raises no second event.
void CFileShareManagerImpl::FailReceiving(const std::wstring& transferId, int32_t reason) {
    const CFileSessionPtr session = FindReceiverSession(transferId, false);
    if (!session) return;
    CFileShareEventArgs args = session->MakeEventArgs(FileEventFailed, {});
    args.reason = reason;
    Raise(args);
    CancelFileReceiving(transferId, {});
}

void CFileShareManagerImpl::HandleShareContent(const DialogPtr& dialog, const Request& request) {
    const std::shared_ptr<zqsys::xml::CXmlDocument> document = MessageDocument(request);
    const Element* root = document ? document->FirstChildElement() : nullptr;
    TOfferBody offer;
    const ResponsePtr response = CreateOkResponse(dialog, request);
    // An offer that cannot be read or has no id still gets an answer, with a fresh id and the
    // default modes. No session is made, so nothing here refers to that id later.
    if (!root || !ReadOffer(root, offer) || offer.id.empty() || !dialog) {
        response->body = BuildOfferAnswerBody(NewTransferId(), kDefaultModes);
        SendResponseInDialog(dialog, response);
        return;
    }
    CFileShareInfo info;
    info.sending = false;
    info.transferId = offer.id;
    info.sessionId = offer.sessionId;
    info.ownId = OwnId();
    info.conversationId = dialog->GetCallId();
    info.peerUri = HeaderText(request.GetFromHeader());
    info.modes = offer.modes;
    // An offer may come without file details. The name then stays blank and the flag tells
    // OnShareContentRequest to fill in name, size and checksum from the relay announcement.
    info.detailsPending = !offer.hasFileInfo;
    info.peerId = COvtUri(info.peerUri).GetNumber();
    info.fingerprint = offer.md5;
    // The name is chosen by the peer and later becomes part of a local path, so it goes through
    // SafeFileName before it is stored.
    info.fileName = offer.hasFileInfo ? SafeFileName(offer.name) : std::wstring();
    info.size = offer.size;
    info.directImage = offer.directImage;
    info.previewImage = offer.preview;
    const CContactPtr contact =
        m_owner->GetAccountManager()->GetContactManager().GetCollection().FindOrCreateContact(dialog->GetTargetUri());
    auto session = std::make_shared<CFileReceiverSession>(MakeSessionContext());
    session->SetEventSink(FileShareWeak(
        m_owner, [](CFileShareManagerImpl& impl, const CFileShareEventArgs& args) { impl.OnSessionEvent(args); }));
    session->SetContact(contact, ContactKey(contact));
    const bool scV2 = ModesContain(offer.modes, L"scV2");
    // A repeated offer with an id already in the list makes no second session and raises no second
    // event, but it is still answered below.
    const bool ready = FindReceiverSession(offer.id, false) == nullptr && session->Setup(info, dialog);
    if (ready) {
        session->SetState(ReceiverOffered);
        sessions.push_back(session);
        if (scV2) {
            const CP2PTransportPtr transport = EnsureTransport(info.conversationId);
            if (transport->AddSession(info.conversationId, session)) {
                TP2PClientInfo client = transport->GetClientInfo();
                // The peer's modes are kept on the transport because AcceptFileReceiving reads
                // them from there when it decides whether to start as sender and whether to hold
                // the accept.
                client.peerModes = offer.modes;
                transport->SetClientInfo(client);
            }
        }
    }
    response->body = BuildOfferAnswerBody(offer.id, scV2 ? kOwnModes : kDefaultModes);
    if (ready) session->SetState(ReceiverAnswered);
    SendResponseInDialog(dialog, response);
    // Only an scV2 offer is shown to the host at this point. For other modes the host hears of the
    // file once OnShareContentRequest has brought its download address.
    if (ready && scV2) Raise(session->MakeEventArgs(FileEventOffered, {}));
}

// Ends a transfer whose file was already whole on disk when it was accepted. With 400 of 1000
// bytes present it returns and the transfer goes on; with 1000 of 1000 it reports completion, or
// for a direct image cancels with "image-exist".
void CFileShareManagerImpl::FinishAccepted(const CFileSessionPtr& session, const CFileShareInfo& info,
                                           uint64_t completeSize) {
    if (completeSize != info.size) return;
    if (info.directImage != 0) {
        CancelFileReceiving(info.transferId, L"image-exist");
        return;
    }
    // The event is built first because SendShareContentComplete takes the session off the list,
    // and RecordTransferResult still needs the data afterwards.
    const CFileShareEventArgs args = session->MakeEventArgs(FileEventReceived, {});
    Raise(args);
    SendShareContentComplete(args);
    RecordTransferResult(args, false);
}

void CFileShareManagerImpl::AcceptFileReceiving(const std::wstring& targetPath, const std::wstring& transferId,
                                                bool restart) {
    const CFileSessionPtr session = FindReceiverSession(transferId, false);
    CFileReceiverSession* receiver = Receiver(session);
    if (!receiver) return;
    CFileShareInfo info = session->GetShareInfo();
    // The conversation id is the dialog's call id. If that conversation is gone, the accept is
    // dropped without an event.
    if (!m_owner->GetAccountManager()->GetConversationManager().FindConversationByCallId(
            static_cast<int32_t>(info.conversationId))) {
        return;
    }
    uint64_t completeSize = 0;
    if (!receiver->PrepareTarget(targetPath, restart, completeSize)) {
        FailReceiving(transferId, FileReasonWrite);
        return;
    }
    session->SetState(ReceiverReceiving);
    // The record is read again after PrepareTarget so that the steps below use what the session
    // holds now.
    info = session->GetShareInfo();
    const DialogPtr dialog = session->GetDialog();
    TClientValues client;
    bool outerKnown = false, p2pFailed = false;
    std::wstring peerModes;
    // Block and multi-party files are downloaded at once, with no accept sent. Only a file that is
    // already whole falls through, so that the accept and the completion still go out.
    if (info.multiParty || info.modes == L"block") {
        if (completeSize != info.size) {
            if (!receiver->StartDownload()) FailReceiving(transferId, FileReasonNone);
            return;
        }
    } else if (!info.httpRelay && ModesContain(info.modes, L"scV2")) {
        const CP2PTransportPtr transport = FindTransport(info.conversationId);
        if (!transport) {
            p2pFailed = true;
        } else {
            TP2PClientInfo copy = transport->GetClientInfo();
            peerModes = copy.peerModes;
            // The ids are compared as text, not as numbers: "200" ranks above "1000" because '2'
            // is greater than '1'. For two different ids the comparison can hold in one direction
            // only.
            const bool startAsSender = ModesContain(copy.peerModes, L"p2pudpv4") && info.ownId > info.peerId;
            if (!transport->StartServers(copy, startAsSender, true, session)) {
                p2pFailed = true;
            } else {
                // The client info is read again because the copy was taken before StartServers
                // ran. An empty outer address here is what can make the accept wait below.
                const TP2PClientInfo now = transport->GetClientInfo();
                client = ClientValuesOf(now);
                outerKnown = !now.ownOuterAddress.empty();
            }
        }
    }
    RequestPtr request = CreateRequestInDialog(dialog, L"IN", info.conversationId);
    if (!request) {
        FailReceiving(transferId, FileReasonNone);
        return;
    }
    AddTargetUnlessReady(*request, dialog);
    // completeSize tells the sender how much is already here, for example 400 of 1000 bytes.
    // Without a working transport the client values stay at their defaults.
    request->body = BuildAcceptBody(transferId, info.downloadUrl, completeSize, &client);
    // The handler holds its own copy of the record, so the answer is judged by the mode in force
    // when the accept was built.
    const Handler handler =
        Answer([info](CFileShareManagerImpl& impl, const Package& package) { impl.OnAcceptAnswered(package, info); });
    const bool complete = completeSize == info.size;
    if (complete) session->Stop();
    // The accept waits only when it could still gain an outer address: the peer knows p2pudpv4,
    // the transfer is scV2, the servers started and bytes are missing. Otherwise it goes out now.
    if (outerKnown || !ModesContain(peerModes, L"p2pudpv4") || !ModesContain(info.modes, L"scV2") || p2pFailed ||
        complete) {
        SendRequestInDialog(dialog, request, handler);
    } else {
        session->SetPendingMessage(request);
        // After 3.5 seconds SendHeldAnswer is called with its final flag set. The timer keeps only
        // the id, so it does not hold the session alive.
        AddTimer(3500, [transferId](CFileShareManagerImpl& impl) { impl.SendHeldAnswer(transferId, true); });
    }
    // Comes after the accept so that a completion message follows it. A held accept always has
    // bytes missing, so this call then returns at once.
    FinishAccepted(session, info, completeSize);
}

// Takes a relay announcement in one of three ways: it completes an offer that lacked details,
// gives a known transfer its download address, or creates a new session for a block file.
void CFileShareManagerImpl::OnShareContentRequest(const Element* root, const Request& request,
                                                  const DialogPtr& dialog, const ContactPtr& contact) {
    // The request is acknowledged before its body is read, so an unusable announcement is answered
    // too.
    ReplyOk(dialog, request);
    TServerTransferRequest announced;
    if (!dialog || !ReadServerTransferRequest(root, announced)) return;
    const CFileSessionPtr session = FindReceiverSession(announced.id, false);
    CFileReceiverSession* receiver = Receiver(session);
    if (receiver) {
        CFileShareInfo info = session->GetShareInfo();
        // A known transfer id counts only in its own conversation; the same id arriving through
        // another dialog changes nothing.
        if (info.conversationId != static_cast<int64_t>(dialog->GetCallId())) return;
        info.downloadUrl = announced.url;
        info.sessionId = announced.sessionId;
        // This flag makes AcceptFileReceiving skip the direct transport and OnAcceptAnswered start
        // the download.
        info.httpRelay = true;
        if (info.detailsPending) {
            info.fileName = SafeFileName(announced.name);
            info.size = announced.size;
            info.fingerprint = announced.md5;
            info.directImage = announced.fileType == L"direct-send-image" ? 1 : 0;
            info.previewImage = announced.preview;
            info.detailsPending = false;
            // Setup runs a second time, now with the real name and size. The host is asked only if
            // it succeeds; otherwise the transfer is cancelled.
            if (receiver->Setup(info, dialog)) {
                Raise(session->MakeEventArgs(FileEventOffered, {}));
            } else {
                CancelFileReceiving(info.transferId, {});
            }
            return;
        }
        // Stored before the event is raised, so a host that accepts at once finds the download
        // address in the session.
        session->SetShareInfo(info);
        if (!ModesContain(info.modes, L"scV2")) {
            Raise(session->MakeEventArgs(FileEventOffered, {}));
            return;
        }
        // The sender moved an accepted direct transfer to the relay: fetch it without asking again.
        uint64_t completeSize = 0;
        // The host's earlier choice of folder is reused, and restart is false so that bytes
        // already received directly can count.
        if (!receiver->PrepareTarget(info.localPath + L"/" + info.fileName, false, completeSize)) {
            FailReceiving(info.transferId, FileReasonWrite);
            return;
        }
        info = session->GetShareInfo();
        RequestPtr accept = CreateRequestInDialog(dialog, L"IN", info.conversationId);
        if (!accept) return;
        const std::wstring target = dialog->GetTargetUri();
        if (!target.empty()) accept->AddHeader(new CQlpToHeader(target));
        // No client values are passed, since the file no longer comes over a direct connection.
        accept->body = BuildAcceptBody(info.transferId, info.downloadUrl, completeSize, nullptr);
        const bool complete = completeSize == info.size;
        if (complete) session->Stop();
        if (const CP2PTransportPtr transport = FindTransport(info.conversationId)) {
            // The transfer leaves the transport before the timeout call, so that ending the direct
            // attempt does not involve it any more.
            transport->RemoveSession(info.transferId);
            transport->OnConnectTimeout();
        }
        SendRequestInDialog(dialog, accept, Answer([info](CFileShareManagerImpl& impl, const Package& package) {
                                impl.OnAcceptAnswered(package, info);
                            }));
        FinishAccepted(session, info, completeSize);
        return;
    }
    // For an unknown id only a block announcement starts a transfer; others end with the
    // acknowledgement already sent.
    if (announced.transmitType != L"block") return;
    CFileShareInfo info;
    info.sending = false;
    info.transferId = announced.id.empty() ? NewTransferId() : announced.id;
    info.downloadUrl = announced.url;
    info.sessionId = announced.sessionId;
    info.fileName = SafeFileName(announced.name);
    info.size = announced.size;
    info.fingerprint = announced.md5;
    info.directImage = announced.fileType == L"direct-send-image" ? 1 : 0;
    info.previewImage = announced.preview;
    info.multiParty = dialog->participants.size() > 1;
    info.conversationId = dialog->GetCallId();
    // This mode sends AcceptFileReceiving straight to the download, because no offer was
    // negotiated for this file.
    info.modes = L"block";
    info.peerUri = contact ? contact->Uri().GetText() : std::wstring();
    info.peerId = contact ? contact->Uri().GetNumber() : std::wstring();
    info.httpRelay = true;
    auto created = std::make_shared<CFileReceiverSession>(MakeSessionContext());
    created->SetEventSink(FileShareWeak(
        m_owner, [](CFileShareManagerImpl& impl, const CFileShareEventArgs& args) { impl.OnSessionEvent(args); }));
    created->SetContact(contact, ContactKey(contact));
    created->Setup(info, dialog);
    sessions.push_back(created);
    Raise(created->MakeEventArgs(FileEventOffered, {}));
}

// Tells the sender that the file has arrived, then retires the session. The clean-up also runs
// when no request can be created, and the empty handler means the sender's answer is not acted on.
void CFileShareManagerImpl::SendShareContentComplete(const CFileShareEventArgs& args) {
    const CFileSessionPtr session = FindReceiverSession(args.info.transferId, false);
    if (!session) return;
    const DialogPtr& dialog = args.dialog;
    if (RequestPtr request = CreateRequestInDialog(dialog, L"IN", args.info.conversationId)) {
        const std::wstring target = args.contact ? args.contact->Uri().GetText() : std::wstring();
        if (!target.empty()) request->AddHeader(new CQlpToHeader(target));
        request->body = BuildCompleteBody(args.info.transferId, args.info.downloadUrl);
        SendRequestInDialog(dialog, request, {});
    }
    session->Stop();
    DetachFromTransport(args.info);
    // The true argument erases the session from the list. Later lookups by this id, such as a late
    // answer to the accept, then find nothing and return.
    FindReceiverSession(args.info.transferId, true);
}

void CFileShareManagerImpl::OnAcceptAnswered(const Package& package, const CFileShareInfo& info) {
    const CFileSessionPtr session = FindReceiverSession(info.transferId, false);
    CFileReceiverSession* receiver = Receiver(session);
    if (!receiver) return;
    // Code 0 stands for no response at all, so a timeout or send failure takes the same path as a
    // refusal.
    const int code = package.kind == Package::Receive && package.response ? package.response->code : 0;
    // Provisional answers leave the transfer waiting: 183 changes nothing here, while a later 486
    // ends it and 200 starts it.
    if (code >= 100 && code <= 199) return;
    if (code != 200) {
        // Refused, failed or unanswered: the transfer ends here instead of waiting forever.
        FailReceiving(info.transferId, FileReasonNone);
        return;
    }
    if (info.httpRelay) {
        if (!receiver->StartDownload()) FailReceiving(info.transferId, FileReasonNone);
        return;
    }
    if (!ModesContain(info.modes, L"scV2")) return;
    const std::shared_ptr<zqsys::xml::CXmlDocument> document = AnswerDocument(package);
    const Element* root = document ? document->FirstChildElement() : nullptr;
    if (!root) return;
    const CP2PTransportPtr transport = FindTransport(info.conversationId);
    if (!transport) return;
    TP2PClientInfo client = transport->GetClientInfo();
    ReadClientInto(root, client, true);
    // If the direct clients cannot start, this one transfer is handed to the HTTP relay instead of
    // being failed.
    if (!transport->StartClients(client)) OnConvertToHttpRelayChannel(info.conversationId, {info.transferId});
}

}  // namespace zqbiz

// The file-share manager of an agent: every file transfer (one file session each), one P2P transport per
// conversation, the offers waiting for their dialog to become ready, and the signal through which the host learns
// about every transfer. CFileShareManager is the facade the exported functions and the conversation manager call;
// CFileShareManagerImpl negotiates inside chat dialogs (offer, answer, accept, complete, cancel), drives the
// sessions that move the bytes over the service's HTTP file relay and writes the history notes.
//
// Host thread only: session threads post their events (a copy of the record) through the agent's session guard,
// transports raise their signals on the host thread, and QLP answers arrive there. No locks.
#pragma once

#include <boost/function.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zqlib/biz/core/BizManager.h"
#include "zqlib/biz/fileshare/FileSession.h"
#include "zqlib/biz/fileshare/FileShareTypes.h"
#include "zqlib/biz/fileshare/P2PTransport.h"
#include "zqlib/protocol/qlp/QlpConnection.h"

namespace zqsys::xml {
class CXmlElement;
}

namespace zqbiz {

class CFileShareManager;
struct TDialogStatusChangedArgs;

using CFileSessionPtr = std::shared_ptr<CFileSession>;
using CP2PTransportPtr = std::shared_ptr<CP2PTransport>;

// What ZqQueryFileTransferInfo reports, with owned copies of the texts.
struct TFileTransferInfo {
    int32_t direction = 0;  // 1 sending, 2 receiving
    std::wstring transferId;
    int32_t dialogId = 0;
    std::wstring localPath;
    std::wstring fileName;
    bool serverOnly = false;
    std::string preview;  // decoded bytes
    uint64_t size = 0;
    uint64_t completeSize = 0;
};

class CFileShareManagerImpl : public biz_manager_impl_base<CFileShareManager> {
  public:
    using Request = zqprotocol::qlp::CQlpRequest;
    using RequestPtr = std::shared_ptr<zqprotocol::qlp::CQlpRequest>;
    using ResponsePtr = std::shared_ptr<zqprotocol::qlp::CQlpResponse>;
    using Package = zqprotocol::qlp::TUplinkQlpPackage;
    using Handler = zqprotocol::qlp::QlpResultCallback;
    using Element = zqsys::xml::CXmlElement;
    using DialogPtr = std::shared_ptr<CImDialog>;
    using ContactPtr = std::shared_ptr<CContact>;

    ~CFileShareManagerImpl() override;

    bool Initialize();
    // Stops every session (one-to-one downloads keep their resume record), closes the transports and drops the
    // held sends.
    void Uninitialize();

    // Sending (the sending half of the negotiation).
    bool StartFileSending(const std::wstring& transferId, const std::wstring& previewBase64, const std::wstring& path,
                          int32_t directImage, bool serverOnly, bool toOwnPhone, const DialogPtr& dialog);
    void SendShareContentOffer(const CFileShareInfo& info, const std::wstring& modes);
    void OnShareContentOfferResponse(const Package& package, const CFileShareInfo& info);
    void OnShareContentAccept(const Element* root, const Request& request, const DialogPtr& dialog,
                              const ContactPtr& contact);
    void ReplyDefaultClient(const DialogPtr& dialog, const Request& request);
    void OnSessionEvent(const CFileShareEventArgs& args);
    void SendShareContentRequest(const CFileShareEventArgs& args);
    void SendShareContentMessages(const CFileShareEventArgs& args);
    void OnShareContentMessageAnswered(const Package& package, const std::wstring& transferId);
    void OnShareContentComplete(const Element* root, const Request& request, const DialogPtr& dialog,
                                const ContactPtr& contact);
    void OnShareContentReconnect(const Element* root, const Request& request, const DialogPtr& dialog,
                                 const ContactPtr& contact);
    void ReplyOk(const DialogPtr& dialog, const Request& request);

    // Receiving.
    void HandleShareContent(const DialogPtr& dialog, const Request& request);
    void AcceptFileReceiving(const std::wstring& targetPath, const std::wstring& transferId, bool restart);
    void OnShareContentRequest(const Element* root, const Request& request, const DialogPtr& dialog,
                               const ContactPtr& contact);
    void SendShareContentComplete(const CFileShareEventArgs& args);

    // Dispatch of an IN share-content body.
    void OnShareContentAction(const Element* root, const Request& request, const DialogPtr& dialog,
                              const ContactPtr& contact);

    // Ending.
    CFileSessionPtr FindSenderSession(const std::wstring& transferId, bool erase);
    CFileSessionPtr FindSenderSessionByUrl(const std::wstring& downloadUrl);
    CFileSessionPtr FindReceiverSession(const std::wstring& transferId, bool erase);
    std::vector<CFileSessionPtr> GetSenderSessions() const;
    void DropSession(const std::wstring& transferId);
    CP2PTransportPtr FindTransport(int64_t conversationId) const;
    void EraseTransport(int64_t conversationId);
    bool HasSessionForDialog(const CImDialog* dialog) const;
    void CancelFileSending(const std::wstring& transferId, const std::wstring& reason);
    void CancelFileReceiving(const std::wstring& transferId, const std::wstring& reason);
    void OnShareContentCancel(const DialogPtr& dialog, const Request& request, const ContactPtr& contact);
    void OnDialogStatusChanged(const DialogPtr& dialog, const TDialogStatusChangedArgs& args);
    void CancelDialogTransfers(const DialogPtr& dialog);
    void RecordTransferResult(const CFileShareEventArgs& args, bool sending);
    void SendRequestInDialog(const DialogPtr& dialog, const RequestPtr& request, const Handler& handler);
    void SendResponseInDialog(const DialogPtr& dialog, const ResponsePtr& response);
    ResponsePtr CreateOkResponse(const DialogPtr& dialog, const Request& request);

    // The service's TCP relay: the transport asks for one (the sender with S StartTransfer, the receiver with its
    // ready report); the answers, the service's StartTransfer request and the peer's ready report feed the
    // transport.
    void OnStartTryTcpRelayChannel(int64_t callId, const std::wstring& sessionString);
    void OnStartTryTcpRelayChannelCallback(const Package& package, int64_t callId);
    void OnTcpRelayAddressInfoReceived(const DialogPtr& dialog, const Request& request);
    void OnTcpRelayChannelRemoteReady(const DialogPtr& dialog, const Request& request, const ContactPtr& contact);
    // The transport's answer to the peer's ready report, once its relay channel is ready.
    void SendTcpRelayChannelRemoteReadyResponse(const DialogPtr& dialog, const ResponsePtr& response);

    // Fall-back to the HTTP relay and the held accept.
    void OnConvertToHttpRelayChannel(int64_t callId, const std::vector<std::wstring>& transferIds);
    void OnAcceptAnswered(const Package& package, const CFileShareInfo& info);
    void SendHeldAnswer(const std::wstring& transferId, bool final);

    // The host's record of an event.
    TFileTransferArgs MakeTransferArgs(const CFileShareEventArgs& args) const;
    void Raise(const TFileTransferArgs& args);
    void Raise(const CFileShareEventArgs& args) { Raise(MakeTransferArgs(args)); }

    // Queries behind the exports.
    bool QueryFileTransferInfo(const std::wstring& transferId, TFileTransferInfo& info);
    bool QueryFileTransferProgress(const std::wstring& transferId, uint64_t& bytesDone);
    void CancelFileTransfer(const std::wstring& transferId);

    std::vector<CFileSessionPtr> sessions;
    std::map<int64_t, CP2PTransportPtr> transports;
    struct THeldSend {
        int32_t dialogId = 0;
        boost::function<void()> send;
        boost::function<void()> fail;  // the dialog will not become ready
    };
    std::vector<THeldSend> heldSends;
    boost::signals2::scoped_connection dialogStatusConnection;
    // Server transfer announcements still waiting for answers, per transfer.
    struct TAnnouncement {
        int32_t pending = 0;
        bool delivered = false;
    };
    std::map<std::wstring, TAnnouncement> announcements;

  private:
    void OnAnnouncementAnswered(const std::wstring& transferId, bool delivered);
    // Fails a sending transfer whose dialog never carried its offer (nothing to tell the peer).
    void FailSending(const std::wstring& transferId, int32_t reason);
    // Fails a sending transfer the peer refused or cannot take: the host hears it, the peer gets the cancel.
    void EndRefused(const std::wstring& transferId, int32_t reason);
    void FailReceiving(const std::wstring& transferId, int32_t reason);
    void AddTimer(int64_t delayMs, const boost::function<void(CFileShareManagerImpl&)>& call);
    TFileSessionContext MakeSessionContext() const;
    CP2PTransportPtr EnsureTransport(int64_t conversationId);
    // Starts the transport's relay channel with the host, port and credential of an A header; nothing without them.
    void StartTcpRelay(const CP2PTransportPtr& transport, const zqprotocol::qlp::CQlpHeader* header);
    // A request in the dialog with its next CSeq (call id: the conversation id).
    RequestPtr CreateRequestInDialog(const DialogPtr& dialog, const std::wstring& method, int64_t conversationId);
    void AddTargetUnlessReady(Request& request, const DialogPtr& dialog);
    void SendCancelMessage(const DialogPtr& dialog, const CFileShareInfo& info, const std::wstring& reason,
                           const std::wstring& target);
    void DetachFromTransport(const CFileShareInfo& info);
    Handler Answer(const boost::function<void(CFileShareManagerImpl&, const Package&)>& f);
    std::wstring OwnId() const;
    bool SameConversation(const CFileSessionPtr& session, const DialogPtr& dialog, const ContactPtr& contact) const;
    void FinishAccepted(const CFileSessionPtr& session, const CFileShareInfo& info, uint64_t completeSize);
    std::vector<std::wstring> ParticipantNumbers(const DialogPtr& dialog) const;
};

class CFileShareManager : public biz_manager_base<CFileShareManager, CFileShareManagerImpl> {
  public:
    CFileShareManager(int32_t agentId, CSession* owner);
    ~CFileShareManager() override;

    bool StartFileSending(const std::wstring& path, const std::wstring& transferId, const std::wstring& previewBase64,
                          bool serverOnly, bool toOwnPhone, const std::shared_ptr<CImDialog>& dialog) {
        return m_impl->StartFileSending(transferId, previewBase64, path, 0, serverOnly, toOwnPhone, dialog);
    }
    void CancelFileTransfer(const std::wstring& transferId) { m_impl->CancelFileTransfer(transferId); }
    bool QueryFileTransferInfo(const std::wstring& transferId, TFileTransferInfo& info) {
        return m_impl->QueryFileTransferInfo(transferId, info);
    }
    bool QueryFileTransferProgress(const std::wstring& transferId, uint64_t& bytesDone) {
        return m_impl->QueryFileTransferProgress(transferId, bytesDone);
    }
    void OnShareContentAction(const zqsys::xml::CXmlElement* root, const zqprotocol::qlp::CQlpRequest& request,
                              const std::shared_ptr<CImDialog>& dialog, const std::shared_ptr<CContact>& contact) {
        m_impl->OnShareContentAction(root, request, dialog, contact);
    }
    void OnShareContentRequest(const zqsys::xml::CXmlElement* root, const zqprotocol::qlp::CQlpRequest& request,
                               const std::shared_ptr<CImDialog>& dialog, const std::shared_ptr<CContact>& contact) {
        m_impl->OnShareContentRequest(root, request, dialog, contact);
    }
    void HandleShareContent(const std::shared_ptr<CImDialog>& dialog, const zqprotocol::qlp::CQlpRequest& request) {
        m_impl->HandleShareContent(dialog, request);
    }
    bool HasSessionForDialog(const CImDialog* dialog) const { return m_impl->HasSessionForDialog(dialog); }

    boost::signals2::signal<void(const TFileTransferArgs&)> fileTransferSignal;
};

}  // namespace zqbiz

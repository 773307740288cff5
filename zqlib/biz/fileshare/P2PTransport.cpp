#include "zqlib/biz/fileshare/P2PTransport.h"

#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/Session.h"
#include "zqlib/biz/fileshare/FileShareManager.h"
#include "zqlib/biz/fileshare/FileShareSettings.h"
#include "zqlib/biz/fileshare/FileSession.h"

namespace zqbiz {

CP2PTransport::CP2PTransport(CSession* owner) : m_owner(owner) {}

CP2PTransport::~CP2PTransport() {
    const std::shared_ptr<CSession> session = m_owner->weak_from_this().lock();
    if (session && session->GetAccountManager()) {
        for (uint32_t id : m_timers) session->GetAccountManager()->GetTimers().RemoveTimer(id);
    }
}

uint32_t CP2PTransport::EffectiveP2PWord() { return GetFileShareSettings().p2pWord & kBuiltP2PChannels; }

void CP2PTransport::Schedule(int64_t delayMs, void (CP2PTransport::*member)()) {
    CAccountManager* manager = m_owner->GetAccountManager();
    if (!manager) return;
    std::weak_ptr<CP2PTransport> weak = shared_from_this();
    const uint32_t id = manager->GetTimers().AddTimer(
        [weak, member]() {
            if (const std::shared_ptr<CP2PTransport> transport = weak.lock()) ((*transport).*member)();
        },
        delayMs * 1000, false);
    if (id != 0) m_timers.push_back(id);
}

bool CP2PTransport::AddSession(int64_t conversationId, const std::shared_ptr<CFileSession>& session) {
    m_sessions.push_back(session);
    if (m_state == TransportCreated) {
        m_conversationId = conversationId;
        m_state = TransportAttached;
        return true;
    }
    return m_state != TransportFailed && m_state != TransportClosed;
}

bool CP2PTransport::StartServers(const TP2PClientInfo& info, bool startAsSender, bool accepting,
                                 const std::shared_ptr<CFileSession>& session) {
    if (m_state == TransportFailed || m_state == TransportClosed) return false;
    if (std::find(m_sessions.begin(), m_sessions.end(), session) == m_sessions.end()) m_sessions.push_back(session);
    if (m_state != TransportAttached) return true;
    const CFileShareInfo record = session->GetShareInfo();
    m_headerValue = static_cast<uint32_t>(record.size);
    m_ownIdText = record.ownId;
    m_accepting = accepting;
    m_clientInfo = info;
    m_startAsSender = startAsSender;
    m_sessionString = L"{" + record.transferId + L"}";
    if (!accepting) m_clientInfo.punchId = static_cast<uint32_t>(FileShareNowMs());
    m_clientInfo.ownInnerAddresses = FileShareLocalAddresses();
    const uint32_t word = EffectiveP2PWord();
    if (startAsSender && (word & P2PTcpRelay)) Schedule(accepting ? 10000 : 8000, &CP2PTransport::OnRelayTrigger);
    int64_t timeout = startAsSender ? 35000 : 25000;
    if ((word & (P2PDirect | P2PTcpRelay)) == 0) timeout = 7000;
    Schedule(timeout, &CP2PTransport::OnConnectTimeout);
    m_state = TransportStarted;
    return true;
}

bool CP2PTransport::StartClients(const TP2PClientInfo& info) {
    if (m_state == TransportFailed || m_state == TransportClosed) {
        OnConnectTimeout();
        return false;
    }
    if (m_state == TransportStarted) m_clientInfo = info;
    return true;
}

bool CP2PTransport::StartTcpRelay(const std::wstring&, uint16_t, const std::wstring&, const zqsys::TProxySetting&) {
    return m_state != TransportFailed && m_state != TransportClosed;
}

bool CP2PTransport::SetRemoteReady() { return m_state != TransportFailed && m_state != TransportClosed; }

bool CP2PTransport::OnRemoteReady(const std::shared_ptr<CImDialog>& dialog,
                                  const std::shared_ptr<zqprotocol::qlp::CQlpResponse>& response) {
    m_parkedDialog = dialog;
    m_parkedAnswer = response;
    // No relay channel races here, so the answer goes out at once.
    SendParkedAnswer();
    return m_state != TransportFailed && m_state != TransportClosed;
}

void CP2PTransport::SendParkedAnswer() {
    if (!m_parkedDialog || !m_parkedAnswer) return;
    const auto dialog = std::move(m_parkedDialog);
    const auto answer = std::move(m_parkedAnswer);
    m_parkedDialog.reset();
    m_parkedAnswer.reset();
    CAccountManager* manager = m_owner->GetAccountManager();
    if (CFileShareManager* files = manager ? manager->FindFileShareManager() : nullptr) {
        files->GetImpl()->SendResponseInDialog(dialog, answer);
    }
}

void CP2PTransport::RemoveSession(const std::wstring& transferId) {
    for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
        if ((*it)->GetShareInfo().transferId == transferId) {
            m_sessions.erase(it);
            break;
        }
    }
    if (m_sessions.empty()) {
        Schedule(m_state == TransportFailed || m_state == TransportClosed ? 100 : 300000, &CP2PTransport::OnIdleCheck);
    }
}

void CP2PTransport::OnConnectTimeout() {
    if (m_state == TransportConnected || m_state == TransportClosed) return;
    SendParkedAnswer();
    m_state = TransportFailed;
    std::vector<std::wstring> ids;
    for (const auto& session : m_sessions) ids.push_back(session->GetShareInfo().transferId);
    m_sessions.clear();
    const std::shared_ptr<CP2PTransport> keep = shared_from_this();
    if (!ids.empty()) ConvertToHttpRelayChannel(m_conversationId, ids);
    Schedule(100, &CP2PTransport::OnIdleCheck);
}

void CP2PTransport::OnIdleCheck() {
    if (m_sessions.empty()) Close();
}

void CP2PTransport::OnRelayTrigger() {
    if (m_state == TransportStarted) StartTryTcpRelayChannel(m_conversationId, m_sessionString);
}

void CP2PTransport::Close() {
    if (m_state == TransportClosed) return;
    m_state = TransportClosed;
    const std::shared_ptr<CP2PTransport> keep = shared_from_this();
    TransportClosedSignal(m_conversationId);
}

}  // namespace zqbiz

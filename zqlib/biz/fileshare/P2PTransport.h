// CP2PTransport: the P2P transport of one conversation as far as it lives without channels. It keeps the file
// sessions attached to the conversation, the own and peer addresses of the negotiation (TP2PClientInfo) and a
// parked answer to the peer's relay-ready report, and runs the timers that give the sessions back to the manager
// for the HTTP relay when no channel connects (ConvertToHttpRelayChannel) and that close an idle transport
// (TransportClosed). No channel kind is built yet, so the paths of the P2P word count as disabled and the
// connection timer gives up after 7 s. Timers reach the transport by weak reference; everything runs on the host
// thread.
#pragma once

#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zqlib/biz/fileshare/FileShareTypes.h"
#include "zqlib/sys/util/ProxySetting.h"

namespace zqprotocol::qlp {
class CQlpResponse;
}

namespace zqbiz {

class CFileSession;
class CSession;

// Transport states.
enum : int32_t { TransportCreated = 0, TransportAttached = 1, TransportStarted = 2, TransportConnected = 3,
                 TransportFailed = 4, TransportClosed = 6 };

// The P2P word bits whose channels exist in this build.
inline constexpr uint32_t kBuiltP2PChannels = 0;

class CP2PTransport : public std::enable_shared_from_this<CP2PTransport> {
  public:
    explicit CP2PTransport(CSession* owner);
    ~CP2PTransport();
    CP2PTransport(const CP2PTransport&) = delete;
    CP2PTransport& operator=(const CP2PTransport&) = delete;

    bool AddSession(int64_t conversationId, const std::shared_ptr<CFileSession>& session);
    bool StartServers(const TP2PClientInfo& info, bool startAsSender, bool accepting,
                      const std::shared_ptr<CFileSession>& session);
    bool StartClients(const TP2PClientInfo& info);
    // Starts the relay channel to host:port with the relay's credential ("n1.n2"), through the proxy when
    // proxy.mode is not 0 (the caller passes empty settings otherwise). False once failed or closed.
    bool StartTcpRelay(const std::wstring& host, uint16_t port, const std::wstring& credential,
                       const zqsys::TProxySetting& proxy);
    // The peer confirmed its relay channel is ready (answer to this side's "ready" report). False once failed or
    // closed.
    bool SetRemoteReady();
    // Parks the prepared answer to the peer's ready report (sent at once unless racing).
    bool OnRemoteReady(const std::shared_ptr<CImDialog>& dialog,
                       const std::shared_ptr<zqprotocol::qlp::CQlpResponse>& response);
    void RemoveSession(const std::wstring& transferId);
    void Close();
    void OnConnectTimeout();

    int32_t GetState() const { return m_state; }
    void SetState(int32_t state) { m_state = state; }
    TP2PClientInfo GetClientInfo() const { return m_clientInfo; }
    void SetClientInfo(const TP2PClientInfo& info) { m_clientInfo = info; }
    bool IsStartAsSender() const { return m_startAsSender; }
    size_t SessionCount() const { return m_sessions.size(); }

    // The paths of the P2P word that can be tried in this build.
    static uint32_t EffectiveP2PWord();

    boost::signals2::signal<void(int64_t, const std::wstring&)> StartTryTcpRelayChannel;
    boost::signals2::signal<void(int64_t, const std::vector<std::wstring>&)> ConvertToHttpRelayChannel;
    boost::signals2::signal<void(int64_t)> TransportClosedSignal;

  private:
    void Schedule(int64_t delayMs, void (CP2PTransport::*member)());
    void OnIdleCheck();
    void OnRelayTrigger();
    void SendParkedAnswer();

    CSession* m_owner;
    std::vector<std::shared_ptr<CFileSession>> m_sessions;
    int32_t m_state = TransportCreated;
    int64_t m_conversationId = 0;
    TP2PClientInfo m_clientInfo;
    bool m_startAsSender = false;
    bool m_accepting = false;
    std::wstring m_sessionString;
    uint32_t m_headerValue = 0;
    std::wstring m_ownIdText;
    std::shared_ptr<CImDialog> m_parkedDialog;
    std::shared_ptr<zqprotocol::qlp::CQlpResponse> m_parkedAnswer;
    std::vector<uint32_t> m_timers;
};

}  // namespace zqbiz

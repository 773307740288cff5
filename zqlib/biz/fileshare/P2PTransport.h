// CP2PTransport: the P2P transport of one conversation. It keeps the file sessions attached to the conversation and
// races up to three channels to the peer (a listening server channel, a client channel to the peer's announced
// addresses, a channel through the service's TCP relay); the first channel whose handshake completes is kept and
// the others are closed. It then moves data blocks between that channel and the sessions: one block per sending
// session per round, all blocks of a round in one write and one write in flight, and received blocks handed to
// their receiving sessions whole. When no channel connects in time, or the kept channel fails, the sessions go
// back to the manager for the HTTP relay (ConvertToHttpRelayChannel); an idle transport closes itself.
//
// Threads: the manager calls the transport on the host thread; the transport's own proactor thread runs every
// channel notification and both data workers. Channels are started on the host thread before they can report (the
// server's port is needed at once) and otherwise touched on the proactor thread only: Close, SetRemoteReadyOK and
// the release of a channel are posted there. The transport's fields are guarded by its mutex. Its signals, timers
// and calls to the manager run on the host thread, reached through the host queue by weak reference; the proactor
// thread never holds a strong reference, so the transport and its proactor are released on the host thread only.
#pragma once

#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zqlib/biz/fileshare/FileShareTypes.h"
#include "zqlib/biz/fileshare/P2PChannel.h"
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
inline constexpr uint32_t kBuiltP2PChannels = 0x3;

// Bytes reserved for the blocks of one round.
inline constexpr size_t kP2PBatchReserve = 307200;

// A connected transport whose receiving transfers get no data (or only empty blocks) for this long fails them
// with FileReasonTimeOut instead of leaving them waiting; the agent's timer looks every kP2PProgressCheckMs or so
// and measures the time on its own clock.
inline constexpr int64_t kP2PProgressTimeoutMs = 60000;
inline constexpr int64_t kP2PProgressCheckMs = 5000;

class CP2PTransport : public CP2PChannelNotify, public std::enable_shared_from_this<CP2PTransport> {
  public:
    explicit CP2PTransport(CSession* owner);
    ~CP2PTransport() override;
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
    // Parks the prepared answer to the peer's ready report: answered once the relay channel wins (or the
    // transport gives up); at once when no channel is racing.
    bool OnRemoteReady(const std::shared_ptr<CImDialog>& dialog,
                       const std::shared_ptr<zqprotocol::qlp::CQlpResponse>& response);
    void RemoveSession(const std::wstring& transferId);
    void Close();
    void OnConnectTimeout();

    int32_t GetState() const;
    void SetState(int32_t state);
    TP2PClientInfo GetClientInfo() const;
    void SetClientInfo(const TP2PClientInfo& info);
    bool IsStartAsSender() const;
    size_t SessionCount() const;
    // The type of the kept channel (1 client, 2 server, 4 relay); 0 while none.
    int32_t SelectedChannelType() const;
    // The most bytes the kept channel held at once in its receive buffer, in its pending output and in its
    // stream's write queue (tests).
    void ChannelHighWater(size_t& received, size_t& pending, size_t& queued) const;

    // The paths of the P2P word that can be tried in this build.
    static uint32_t EffectiveP2PWord();

    // CP2PChannelNotify (proactor thread).
    void OnChannelConnected(CP2PChannel* channel) override;
    void OnChannelError(CP2PChannel* channel, int32_t code, int32_t reserved) override;
    void OnChannelSendComplete(CP2PChannel* channel, uint8_t* flag) override;
    void OnChannelData(CP2PChannel* channel, CP2PReceiveBuffer& buffer) override;
    void GetActiveSessionCounts(int32_t* sending, int32_t* receiving) override;
    void OnChannelNegotiated(CP2PChannel* channel) override;

    boost::signals2::signal<void(int64_t, const std::wstring&)> StartTryTcpRelayChannel;
    boost::signals2::signal<void(int64_t, const std::vector<std::wstring>&)> ConvertToHttpRelayChannel;
    boost::signals2::signal<void(int64_t)> TransportClosedSignal;

  private:
    using ChannelPtr = std::shared_ptr<CP2PChannel>;

    // Host thread.
    void Schedule(int64_t delayMs, void (CP2PTransport::*member)(), bool repeating = false);
    void StartProgressCheck();
    void OnProgressCheck();
    void OnIdleCheck();
    void OnRelayTrigger();
    void SendParkedAnswer();
    void RelayAnswerCheck();
    void ScheduleHandBack();
    void RaiseRelayNegotiated();
    // Runs member on the host thread while the transport lives (any thread).
    void PostToHost(void (CP2PTransport::*member)());
    // Closes and releases channels on the proactor thread, after the current notification has returned.
    void ReleaseChannels(std::vector<ChannelPtr> channels);
    // Hands SetRemoteReadyOK to the first relay candidate (remembered for one started later).
    void PassRemoteReady();
    // Tells the manager that a session failed (kind 1) with reason; the manager cancels it to the peer.
    void ReportSessionFailure(std::shared_ptr<CFileSession> session, int32_t reason);

    // Proactor thread, under the mutex.
    void DoSendShareContentData_Worker(std::unique_lock<std::mutex>& lock);
    void DoReceivedShareContentData_Worker(CP2PReceiveBuffer& buffer);
    void FailSelectedLocked();

    CSession* m_owner;
    std::weak_ptr<CSession> m_ownerWeak;
    boost::shared_ptr<zqsys::proactor::tcp_proactor> m_proactor;

    mutable std::mutex m_mutex;
    std::vector<ChannelPtr> m_candidates;
    ChannelPtr m_selected;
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
    bool m_remoteReadyPending = false;
    bool m_batchInFlight = false;
    std::string m_batch;
    bool m_progress = false;            // data reached a receiving session since the last progress check
    int64_t m_lastProgressSeconds = 0;  // the agent's timer clock when a check last saw data (or none was due)

    std::vector<uint32_t> m_timers;  // host thread only
};

}  // namespace zqbiz

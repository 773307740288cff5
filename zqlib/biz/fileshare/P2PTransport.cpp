/*
 * Carries the data of file sessions over one channel to the peer, and hands the sessions to the
 * HTTP relay when no channel connects or the chosen one fails. AddSession attaches the transport,
 * StartServers starts it, and StartClients and StartTcpRelay add candidates only while it is
 * started. The first candidate to report a connection becomes m_selected; then the send worker
 * builds batches and the receive worker splits incoming data into blocks. Timers and posted events
 * run on the host thread, channel notifications on the proactor thread, and m_mutex guards the
 * state, sessions and channels they share.
 */
#include "zqlib/biz/fileshare/P2PTransport.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <future>

#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/BizTimerAdapter.h"
#include "zqlib/biz/core/Session.h"
#include "zqlib/biz/fileshare/FileShareManager.h"
#include "zqlib/biz/fileshare/FileShareSettings.h"
#include "zqlib/biz/fileshare/FileSession.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/EventQueue.h"
#include "zqlib/sys/util/StringUtil.h"

namespace zqbiz {

namespace {

// The transport does not leave these two states for a working one; the start methods return false
// in them.
bool Ended(int32_t state) { return state == TransportFailed || state == TransportClosed; }

std::string LowerUtf8(std::wstring text) {
    zqsys::ToLower(text);
    return zqsys::WideToUtf8(text);
}

}  // namespace

// The raw owner pointer serves the direct calls, while the weak one lets the destructor and posted
// failure reports notice that the session is gone.
CP2PTransport::CP2PTransport(CSession* owner)
    : m_owner(owner), m_ownerWeak(owner->weak_from_this()),
      m_proactor(boost::make_shared<zqsys::proactor::tcp_proactor>()) {}

CP2PTransport::~CP2PTransport() {
    // Host thread. The channels close on the proactor thread (after any release already posted), then the
    // proactor stops; from there on no notification can reach this object.
    std::vector<ChannelPtr> channels;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        channels.swap(m_candidates);
        if (m_selected) channels.push_back(std::move(m_selected));
    }
    if (!channels.empty()) {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> closed = done->get_future();
        // The task works on its own copy of the vector. The local one keeps the channels
        // referenced until the destructor ends, which is after the proactor has been released.
        m_proactor->Post([channels, done]() mutable {
            for (const ChannelPtr& channel : channels) channel->Close();
            channels.clear();
            done->set_value();
        });
        // The wait is limited so that a stuck proactor thread cannot hold the host forever. The
        // promise is shared, so a task that finishes late still has one to set.
        closed.wait_for(std::chrono::seconds(5));
    }
    m_proactor.reset();
    const std::shared_ptr<CSession> session = m_ownerWeak.lock();
    if (session && session->GetAccountManager()) {
        // A timer callback holds only a weak reference and would do nothing now, but a repeating
        // one would go on firing if it stayed registered.
        for (uint32_t id : m_timers) session->GetAccountManager()->GetTimers().RemoveTimer(id);
    }
}

// A channel takes part only when its bit is set both in the settings and in kBuiltP2PChannels.
uint32_t CP2PTransport::EffectiveP2PWord() { return GetFileShareSettings().p2pWord & kBuiltP2PChannels; }

int32_t CP2PTransport::GetState() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
}

void CP2PTransport::SetState(int32_t state) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = state;
}

TP2PClientInfo CP2PTransport::GetClientInfo() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_clientInfo;
}

void CP2PTransport::SetClientInfo(const TP2PClientInfo& info) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clientInfo = info;
}

bool CP2PTransport::IsStartAsSender() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_startAsSender;
}

size_t CP2PTransport::SessionCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sessions.size();
}

int32_t CP2PTransport::SelectedChannelType() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_selected ? m_selected->GetType() : 0;
}

void CP2PTransport::ChannelHighWater(size_t& received, size_t& pending, size_t& queued) const {
    received = pending = queued = 0;
    ChannelPtr channel;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        channel = m_selected;
    }
    if (!channel) return;
    using Figures = std::array<size_t, 3>;
    // The figures belong to the proactor thread and are read there. The wait happens without
    // m_mutex, because notifications on that thread need it. Called on the proactor thread itself,
    // this would wait for a task that cannot run.
    auto done = std::make_shared<std::promise<Figures>>();
    std::future<Figures> result = done->get_future();
    m_proactor->Post([channel, done] {
        done->set_value({channel->ReceiveHighWater(), channel->PendingHighWater(), channel->StreamQueueHighWater()});
    });
    // After five seconds without an answer the outputs keep the zeros set at the start.
    if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return;
    const Figures figures = result.get();
    received = figures[0];
    pending = figures[1];
    queued = figures[2];
}

void CP2PTransport::Schedule(int64_t delayMs, void (CP2PTransport::*member)(), bool repeating) {
    CAccountManager* manager = m_owner->GetAccountManager();
    if (!manager) return;
    // A pending timer does not keep the transport alive; the callback takes a strong reference
    // only while the member runs. The transport must therefore be owned by a shared_ptr.
    std::weak_ptr<CP2PTransport> weak = weak_from_this();
    const uint32_t id = manager->GetTimers().AddTimer(
        [weak, member]() {
            if (const std::shared_ptr<CP2PTransport> transport = weak.lock()) ((*transport).*member)();
        },
        delayMs * 1000, repeating);
    if (id != 0) m_timers.push_back(id);
}

void CP2PTransport::StartProgressCheck() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The time without data counts from here, so the time spent connecting is not taken for a
        // stall.
        m_lastProgressSeconds = CBizTimerAdapter::NowSeconds();
    }
    Schedule(kP2PProgressCheckMs, &CP2PTransport::OnProgressCheck, true);
}

void CP2PTransport::OnProgressCheck() {
    std::vector<std::shared_ptr<CFileSession>> stalled;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_state != TransportConnected) return;
        // Sessions that only send, or have not begun to receive, are not watched by this check.
        const bool receiving = std::any_of(m_sessions.begin(), m_sessions.end(), [](const auto& session) {
            return session->IsReceiving() && session->GetState() == ReceiverReceiving;
        });
        const int64_t now = CBizTimerAdapter::NowSeconds();
        // The flag is shared by all sessions: one block written for any of them since the last
        // check counts for all. While nobody receives the clock moves along too, so a session that
        // starts later gets the full time.
        if (m_progress || !receiving) {
            m_lastProgressSeconds = now;
        } else if ((now - m_lastProgressSeconds) * 1000 >= kP2PProgressTimeoutMs) {
            // Restarting the clock gives a session that begins receiving after this check a full
            // period of its own.
            m_lastProgressSeconds = now;
            for (auto it = m_sessions.begin(); it != m_sessions.end();) {
                if ((*it)->IsReceiving() && (*it)->GetState() == ReceiverReceiving) {
                    stalled.push_back(*it);
                    it = m_sessions.erase(it);
                } else {
                    ++it;
                }
            }
        }
        m_progress = false;
    }
    for (auto& session : stalled) {
        zqsys::LogBizError2(L"P2P transfer received no data in time", session->GetShareInfo().transferId);
        ReportSessionFailure(std::move(session), FileReasonTimeOut);
    }
}

// Lets proactor-thread code, also while it holds m_mutex, have a member run later on the host
// thread, where the member can take the mutex itself. If the transport is gone by then, the event
// does nothing.
void CP2PTransport::PostToHost(void (CP2PTransport::*member)()) {
    std::weak_ptr<CP2PTransport> weak = weak_from_this();
    zqsys::GetEventQueue().Post([weak, member]() {
        if (const std::shared_ptr<CP2PTransport> transport = weak.lock()) ((*transport).*member)();
    });
}

// Closing is posted rather than done here because callers may hold m_mutex or be inside a
// notification from one of these very channels.
void CP2PTransport::ReleaseChannels(std::vector<ChannelPtr> channels) {
    if (channels.empty()) return;
    m_proactor->Post([channels]() mutable {
        for (const ChannelPtr& channel : channels) channel->Close();
        channels.clear();
    });
}

// The caller holds m_mutex. Type 4 is the relay channel, which is what makes the cast below valid.
void CP2PTransport::PassRemoteReady() {
    for (const ChannelPtr& channel : m_candidates) {
        if (channel->GetType() != 4) continue;
        ChannelPtr relay = channel;
        // The captured pointer keeps the channel alive until the task has run, even if the
        // transport lets go of it first.
        m_proactor->Post([relay] { static_cast<CP2PTcpRelayChannel&>(*relay).SetRemoteReadyOK(); });
        return;
    }
    // No relay channel yet: it gets the report when it starts.
    m_remoteReadyPending = true;
}

void CP2PTransport::ReportSessionFailure(std::shared_ptr<CFileSession> session, int32_t reason) {
    // The arguments are taken from the session now, on the calling thread. Callers have already
    // removed it from m_sessions, so neither worker picks it up again.
    CFileShareEventArgs args = session->MakeEventArgs(FileEventFailed, {});
    args.reason = reason;
    std::weak_ptr<CSession> owner = m_ownerWeak;
    // The session reference travels along, so that it is released on the host thread.
    zqsys::GetEventQueue().Post([owner, args, held = std::move(session)]() {
        const std::shared_ptr<CSession> agent = owner.lock();
        if (!agent || agent->IsDeleting() || !agent->GetAccountManager()) return;
        if (CFileShareManager* files = agent->GetAccountManager()->FindFileShareManager()) {
            // The manager tells the host and cancels the transfer to the peer.
            files->GetImpl()->OnSessionEvent(args);
        }
    });
}

bool CP2PTransport::AddSession(int64_t conversationId, const std::shared_ptr<CFileSession>& session) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sessions.push_back(session);
    if (m_state == TransportCreated) {
        // Only the first session sets the conversation and attaches the transport; later ones just
        // join the list.
        m_conversationId = conversationId;
        m_state = TransportAttached;
        return true;
    }
    return !Ended(m_state);
}

bool CP2PTransport::StartServers(const TP2PClientInfo& info, bool startAsSender, bool accepting,
                                 const std::shared_ptr<CFileSession>& session) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (Ended(m_state)) return false;
    // AddSession may have listed this session already. A second entry would put two blocks of the
    // same file into each batch.
    if (std::find(m_sessions.begin(), m_sessions.end(), session) == m_sessions.end()) m_sessions.push_back(session);
    if (m_state != TransportAttached) {
        // An established (or racing) transport takes a further file: a sending one starts at once.
        if (!session->IsReceiving()) {
            if (!m_selected && m_state == TransportConnected) {
                zqsys::LogBizError(L"_selectedChannel.get() == NULL,DoSendShareContentData_Worker in StartServers");
            }
            // Batches are built on the proactor thread. If the transport is still racing or a
            // batch is in flight, the worker returns at once and the new file is picked up by a
            // later round.
            m_proactor->Post([this] {
                std::unique_lock<std::mutex> workerLock(m_mutex);
                DoSendShareContentData_Worker(workerLock);
            });
        }
        return true;
    }
    const CFileShareInfo record = session->GetShareInfo();
    // Keeps the low 32 bits, which the relay channel puts into its request: a size of 5368709120
    // becomes 1073741824.
    m_headerValue = static_cast<uint32_t>(record.size);
    m_ownIdText = record.ownId;
    m_accepting = accepting;
    m_clientInfo = info;
    m_startAsSender = startAsSender;
    m_sessionString = L"{" + record.transferId + L"}";
    // The side that is not accepting takes a punchId from its clock; an accepting side keeps the
    // one that came in info.
    if (!accepting) m_clientInfo.punchId = static_cast<uint32_t>(FileShareNowMs());
    const uint32_t word = EffectiveP2PWord();
    if (word & P2PDirect) {
        std::shared_ptr<CP2PTcpServerChannel> server;
        try {
            server = std::make_shared<CP2PTcpServerChannel>();
        } catch (...) {
            m_state = TransportFailed;
            return false;
        }
        server->SetNotify(this);
        uint16_t port = 0;
        // m_mutex stays locked across Start. A peer that connects at once makes OnChannelConnected
        // wait until the candidate is listed and the state is TransportStarted; otherwise its
        // report would be ignored.
        if (server->Start(startAsSender, m_clientInfo.ownTcpPort, port, zqsys::WideToUtf8(m_sessionString),
                          m_proactor.get(), GetFileShareSettings().p2pBindAddress)) {
            // The port really bound replaces the requested one. If the port cannot be opened the
            // transport still starts, just without this candidate.
            m_clientInfo.ownTcpPort = port;
            m_candidates.push_back(server);
        }
    }
    m_clientInfo.ownInnerAddresses = FileShareLocalAddresses();
    m_state = TransportStarted;
    lock.unlock();
    // Direct channels get a head start before the relay is tried: 8 seconds, or 10 on an accepting
    // side. A side that starts as receiver sets no such timer and raises the same signal from
    // RaiseRelayNegotiated.
    if (startAsSender && (word & P2PTcpRelay)) Schedule(accepting ? 10000 : 8000, &CP2PTransport::OnRelayTrigger);
    // A sender that is not accepting triggers the relay at 8 seconds and gives up at 35, which
    // leaves the relay 27. With neither channel kind enabled there is nothing to race, so 7
    // seconds are enough.
    int64_t timeout = startAsSender ? 35000 : 25000;
    if ((word & (P2PDirect | P2PTcpRelay)) == 0) timeout = 7000;
    Schedule(timeout, &CP2PTransport::OnConnectTimeout);
    return true;
}

bool CP2PTransport::StartClients(const TP2PClientInfo& info) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (Ended(m_state)) {
        // OnConnectTimeout locks the mutex itself and std::mutex is not recursive, so it must be
        // released first. The call hands the sessions over now instead of waiting for a timer.
        lock.unlock();
        OnConnectTimeout();
        return false;
    }
    // A connected transport needs no further candidate, for example when the peer has already
    // reached the listening channel; that still counts as success.
    if (m_state != TransportStarted) return true;
    m_clientInfo = info;
    if ((EffectiveP2PWord() & P2PDirect) == 0) return true;
    std::shared_ptr<CP2PTcpClientChannel> client;
    try {
        client = std::make_shared<CP2PTcpClientChannel>();
    } catch (...) {
        m_state = TransportFailed;
        return false;
    }
    client->SetNotify(this);
    const auto endpoints =
        PeerEndpoints(info.peerInnerAddresses, info.peerTcpPort, GetFileShareSettings().p2pAllowLoopback);
    // As in StartServers, the mutex stays locked until the candidate is listed, so an early
    // connection cannot be reported before it can be found.
    if (client->Start(zqsys::WideToUtf8(m_sessionString), m_proactor.get(), endpoints, m_startAsSender)) {
        m_candidates.push_back(client);
    }
    return true;
}

bool CP2PTransport::StartTcpRelay(const std::wstring& host, uint16_t port, const std::wstring& credential,
                                  const zqsys::TProxySetting& proxy) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A relay address that arrives after another channel has won is dropped and still answered
    // with true; only an ended transport returns false.
    if (m_state != TransportStarted) return !Ended(m_state);
    std::shared_ptr<CP2PTcpRelayChannel> relay;
    try {
        relay = std::make_shared<CP2PTcpRelayChannel>();
    } catch (...) {
        m_state = TransportFailed;
        return false;
    }
    relay->SetNotify(this);
    if (relay->Start(m_proactor.get(), zqsys::WideToUtf8(m_sessionString), m_startAsSender, m_headerValue,
                     m_ownIdText, host + L":" + std::to_wstring(port), credential, proxy)) {
        m_candidates.push_back(relay);
        // The peer reported ready before this channel existed. The report is passed on only after
        // the push_back, since PassRemoteReady looks for the channel among the candidates.
        if (m_remoteReadyPending) {
            m_remoteReadyPending = false;
            PassRemoteReady();
        }
    }
    return true;
}

bool CP2PTransport::SetRemoteReady() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_state == TransportStarted || m_state == TransportConnected) PassRemoteReady();
    return !Ended(m_state);
}

bool CP2PTransport::OnRemoteReady(const std::shared_ptr<CImDialog>& dialog,
                                  const std::shared_ptr<zqprotocol::qlp::CQlpResponse>& response) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The request is kept together with its dialog because its answer may have to wait for the
    // outcome of the race.
    m_parkedDialog = dialog;
    m_parkedAnswer = response;
    if (m_state == TransportStarted) {
        // Answered once the relay channel wins (RelayAnswerCheck) or the transport gives up.
        PassRemoteReady();
        return true;
    }
    const bool ended = Ended(m_state);
    // SendParkedAnswer takes the mutex again. In any state but TransportStarted there is no race
    // to wait for, so the answer goes out now.
    lock.unlock();
    SendParkedAnswer();
    return !ended;
}

void CP2PTransport::SendParkedAnswer() {
    std::shared_ptr<CImDialog> dialog;
    std::shared_ptr<zqprotocol::qlp::CQlpResponse> answer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_parkedDialog || !m_parkedAnswer) return;
        // Taking both out under the lock means that one parked request is answered once, even if
        // RelayAnswerCheck and OnConnectTimeout both come here. The manager is called after the
        // lock is released.
        dialog = std::move(m_parkedDialog);
        answer = std::move(m_parkedAnswer);
        m_parkedDialog.reset();
        m_parkedAnswer.reset();
    }
    CAccountManager* manager = m_owner->GetAccountManager();
    if (CFileShareManager* files = manager ? manager->FindFileShareManager() : nullptr) {
        files->GetImpl()->SendTcpRelayChannelRemoteReadyResponse(dialog, answer);
    }
}

void CP2PTransport::RelayAnswerCheck() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The parked request is answered from here only if the relay channel won and this side
        // started as the sender.
        if (m_state != TransportConnected || !m_selected || m_selected->GetType() != 4 || !m_startAsSender) return;
    }
    SendParkedAnswer();
}

void CP2PTransport::RemoveSession(const std::wstring& transferId) {
    int32_t state = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
            if ((*it)->GetShareInfo().transferId == transferId) {
                m_sessions.erase(it);
                break;
            }
        }
        if (!m_sessions.empty()) return;
        state = m_state;
    }
    // An ended transport goes away after 100 ms. A working one stays for five minutes, so that
    // another file can use the open connection.
    Schedule(Ended(state) ? 100 : 300000, &CP2PTransport::OnIdleCheck);
}

// Gives up on the peer and returns the sessions for the HTTP relay. It serves the connection
// timer, StartClients on an ended transport and, through ScheduleHandBack, the loss of the
// selected channel. TransportFailed is therefore let through here, while a connected or closed
// transport is left alone.
void CP2PTransport::OnConnectTimeout() {
    std::vector<std::wstring> ids;
    int64_t conversationId = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_state == TransportConnected || m_state == TransportClosed) return;
    }
    SendParkedAnswer();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Checked again because the lock was released while the parked answer was sent, and a
        // channel may have connected in between.
        if (m_state == TransportConnected || m_state == TransportClosed) return;
        m_state = TransportFailed;
        for (const auto& session : m_sessions) ids.push_back(session->GetShareInfo().transferId);
        // Emptying the list makes a repeated call harmless: it finds no ids and converts nothing
        // twice.
        m_sessions.clear();
        conversationId = m_conversationId;
    }
    // A handler of the signal may drop the last other reference to this object, and Schedule still
    // needs it afterwards.
    const std::shared_ptr<CP2PTransport> keep = shared_from_this();
    if (!ids.empty()) ConvertToHttpRelayChannel(conversationId, ids);
    Schedule(100, &CP2PTransport::OnIdleCheck);
}

// OnChannelError and a refused block lead here through FailSelectedLocked, with the state already
// TransportFailed.
void CP2PTransport::ScheduleHandBack() { Schedule(1000, &CP2PTransport::OnConnectTimeout); }

void CP2PTransport::OnIdleCheck() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A session that joined while the timer ran cancels the closing. The next RemoveSession
        // that empties the list schedules a new check.
        if (!m_sessions.empty()) return;
    }
    Close();
}

void CP2PTransport::OnRelayTrigger() {
    int64_t conversationId = 0;
    std::wstring session;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // If a direct channel connected after 5 seconds, the trigger at 8 finds TransportConnected
        // and asks for no relay.
        if (m_state != TransportStarted) return;
        conversationId = m_conversationId;
        session = m_sessionString;
    }
    const std::shared_ptr<CP2PTransport> keep = shared_from_this();
    StartTryTcpRelayChannel(conversationId, session);
}

void CP2PTransport::RaiseRelayNegotiated() {
    // The receiving side's relay channel was accepted by the relay: tell the peer it is ready.
    OnRelayTrigger();
}

void CP2PTransport::Close() {
    std::vector<ChannelPtr> channels;
    int64_t conversationId = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Several idle checks may be pending; this test lets only the first raise the closed
        // signal.
        if (m_state == TransportClosed) return;
        m_state = TransportClosed;
        channels.swap(m_candidates);
        zqsys::LogBizInfo(L"_selectedChannel Closed");
        if (m_selected) channels.push_back(std::move(m_selected));
        m_selected.reset();
        conversationId = m_conversationId;
    }
    ReleaseChannels(std::move(channels));
    // A handler of the closed signal may release the transport, so a reference is held until the
    // signal has returned.
    const std::shared_ptr<CP2PTransport> keep = shared_from_this();
    TransportClosedSignal(conversationId);
}

// ---- proactor thread ----

void CP2PTransport::OnChannelConnected(CP2PChannel* channel) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The state changes under the lock, so only the first channel to get here wins; a second finds
    // TransportConnected and is ignored.
    if (m_state != TransportStarted) return;
    m_state = TransportConnected;
    std::vector<ChannelPtr> losers;
    // The notification carries a raw pointer, so the list is searched for the shared pointer that
    // owns it.
    for (auto it = m_candidates.rbegin(); it != m_candidates.rend(); ++it) {
        if (it->get() == channel) {
            m_selected = *it;
            break;
        }
    }
    for (ChannelPtr& candidate : m_candidates) {
        if (candidate == m_selected) continue;
        // From now on a loser answers nothing (a second handshake reply would let the peer choose another stream).
        candidate->Abort();
        losers.push_back(std::move(candidate));
    }
    m_candidates.clear();
    // The losers are closed once this notification has returned (never inside a channel's own call).
    ReleaseChannels(std::move(losers));
    if (!m_selected) {
        zqsys::LogBizError(L"_selectedChannel.get == NULL OnChannelConnected");
        return;
    }
    // Both members run on the host thread, because they use the manager and its timers.
    PostToHost(&CP2PTransport::RelayAnswerCheck);
    PostToHost(&CP2PTransport::StartProgressCheck);
    // The first batch goes out now, still under the lock; a side with nothing to send just returns
    // from the worker.
    DoSendShareContentData_Worker(lock);
}

// The caller holds m_mutex. With m_selected empty, later notifications from the failed channel are
// ignored, and the channel itself is closed by a posted task because this may run inside its own
// call.
void CP2PTransport::FailSelectedLocked() {
    m_state = TransportFailed;
    m_batchInFlight = false;
    std::vector<ChannelPtr> failed;
    if (m_selected) failed.push_back(std::move(m_selected));
    m_selected.reset();
    ReleaseChannels(std::move(failed));
    // The sessions go back to the manager a second later.
    PostToHost(&CP2PTransport::ScheduleHandBack);
}

void CP2PTransport::OnChannelError(CP2PChannel* channel, int32_t code, int32_t) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A candidate's failure is left to the connection timer.
    if (m_state != TransportConnected || !m_selected || m_selected.get() != channel) return;
    zqsys::LogBizError2(L"P2P channel failed", std::to_wstring(code));
    FailSelectedLocked();
}

void CP2PTransport::OnChannelSendComplete(CP2PChannel* channel, uint8_t*) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_selected || m_selected.get() != channel) return;
    // Must be cleared before the worker is called, which returns at once while a batch is in
    // flight. This pair of steps keeps the sending going from batch to batch.
    m_batchInFlight = false;
    DoSendShareContentData_Worker(lock);
}

void CP2PTransport::OnChannelData(CP2PChannel* channel, CP2PReceiveBuffer& buffer) {
    if (buffer.Empty()) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_selected || m_selected.get() != channel) return;
    // The buffer belongs to the channel. An incomplete block stays in it and is completed by a
    // later notification. m_mutex is held while sessions write, so host-thread getters wait for
    // that.
    DoReceivedShareContentData_Worker(buffer);
}

void CP2PTransport::GetActiveSessionCounts(int32_t* sending, int32_t* receiving) {
    *sending = 0;
    *receiving = 0;
    // The mutex is also held while the worker calls Send, so a channel must not ask for these
    // counts from inside Send: it would block on its own thread.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& session : m_sessions) {
        const int32_t state = session->GetState();
        if (session->IsReceiving()) {
            if (state == ReceiverReceiving) ++*receiving;
        } else if (state == SenderTransferring) {
            ++*sending;
        }
    }
}

void CP2PTransport::OnChannelNegotiated(CP2PChannel* channel) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the side that started as receiver reports this to the peer; the sending side asks for
    // the relay from its timer.
    if (m_state == TransportStarted && channel->GetType() == 4 && !m_startAsSender) {
        PostToHost(&CP2PTransport::RaiseRelayNegotiated);
    }
}

// The caller holds m_mutex through lock. Each round takes at most one block from each sending
// session, so several files share the channel evenly, and writes them as one batch.
void CP2PTransport::DoSendShareContentData_Worker(std::unique_lock<std::mutex>& lock) {
    (void)lock;
    // One batch in flight: the next round starts from the send-complete notification.
    if (m_state != TransportConnected || m_batchInFlight) return;
    if (!m_selected) {
        zqsys::LogBizError(L"_selectedChannel.get == NULL DoSendShareContentData_Worker");
        return;
    }
    const int32_t type = m_selected->GetType();
    // The buffer is kept between rounds so that its memory can be used again.
    m_batch.clear();
    if (m_batch.capacity() < kP2PBatchReserve) m_batch.reserve(kP2PBatchReserve);
    std::vector<std::shared_ptr<CFileSession>> failed;
    for (const auto& session : m_sessions) {
        if (session->IsReceiving() || session->GetState() != SenderTransferring) continue;
        const CFileShareInfo info = session->GetShareInfo();
        // Files already moved to the HTTP relay are not sent here as well. An empty file has 0 of
        // 0 bytes done and yields no block.
        if (info.httpRelay || info.bytesDone >= info.size) continue;
        // For a 40000-byte file the first block carries 32768 bytes, and with those done the next
        // carries the remaining 7232.
        const auto length = static_cast<uint32_t>(std::min<uint64_t>(info.size - info.bytesDone, kP2PMaxBlockData));
        const size_t start = m_batch.size();
        // Leaves room for the header, after which ReadChunk is to append the data. A full first
        // block thus makes the batch 40 + 32768 = 32808 bytes long.
        m_batch.resize(start + kP2PBlockHeaderSize);
        auto* sender = static_cast<CFileSenderSession*>(session.get());
        if (!sender->ReadChunk(length, m_batch, type) || m_batch.size() != start + kP2PBlockHeaderSize + length) {
            // Cuts off the reserved header and any partial data, so the blocks of earlier sessions
            // stay intact. The session is only noted, since erasing it here would break the loop
            // over m_sessions.
            m_batch.resize(start);
            failed.push_back(session);
            continue;
        }
        uint8_t guid[16];
        P2PGuidBytes(zqsys::WideToUtf8(session->GetSessionGuid()), guid);
        // The header address is taken after ReadChunk, because the buffer may have moved while it
        // grew.
        WriteP2PBlockHeader(&m_batch[start], guid, length);
    }
    for (auto& session : failed) {
        // A file that cannot be read is not skipped round after round: the transfer fails.
        zqsys::LogBizError(L"ReadChunk ERROR DoSendShareContentData_Worker");
        // Erased before the move below, which empties the pointer being compared.
        std::erase(m_sessions, session);
        ReportSessionFailure(std::move(session), FileReasonRead);
    }
    // Without a batch no completion will follow, so a file added later needs a new start, which
    // StartServers posts.
    if (m_batch.empty()) return;
    const int result = m_selected->Send(m_batch);
    // Only a positive result is followed by a completion that clears the flag; setting it
    // otherwise would stop all later rounds.
    if (result > 0) m_batchInFlight = true;
    // 0 (kept by a channel not carrying data) or -1 (closed): the channel's error ends the transfer.
}

void CP2PTransport::DoReceivedShareContentData_Worker(CP2PReceiveBuffer& buffer) {
    // The caller holds m_mutex. One read may bring several blocks, so the loop runs until the rest
    // is incomplete or the channel is given up.
    while (m_state == TransportConnected && m_selected) {
        TP2PBlock block;
        const EP2PParse result = PeekP2PBlock(buffer, block);
        if (result == P2PParseWait) return;
        if (result == P2PParseRefused) {
            // An oversized or foreign block: the stream cannot be trusted any further.
            zqsys::LogBizError(L"P2P block refused DoReceivedShareContentData_Worker");
            buffer.Clear();
            FailSelectedLocked();
            return;
        }
        // The GUID in the header picks the file, which lets blocks of several files alternate on
        // one stream.
        const std::string target = P2PSessionFromGuid(block.guid);
        const int32_t type = m_selected->GetType();
        std::shared_ptr<CFileSession> failed;
        for (const auto& session : m_sessions) {
            if (!session->IsReceiving() || session->GetState() != ReceiverReceiving) continue;
            // P2PSessionFromGuid gives lower-case text in braces, so the session's own text is
            // lowered before the two are compared.
            if (LowerUtf8(session->GetSessionGuid()) != target || session->GetShareInfo().httpRelay) continue;
            auto* receiver = static_cast<CFileReceiverSession*>(session.get());
            if (!receiver->WriteData(std::string(block.data, block.length), type)) {
                zqsys::LogBizError(L"WriteFileData ERROR DoReceivedShareContentData_Worker");
                failed = session;
            } else if (block.length > 0) {
                // Blocks without data do not count, so a peer that sends only empty ones still
                // runs into the progress timeout.
                m_progress = true;
            }
            break;
        }
        if (failed) {
            // A block that cannot be written ends the transfer instead of leaving a hole in the file.
            std::erase(m_sessions, failed);
            // Removed after the loop, as erasing inside it would invalidate the iteration. The
            // other sessions go on receiving.
            ReportSessionFailure(std::move(failed), FileReasonWrite);
        }
        // Also reached when no session wanted the block, for example after its transfer was
        // removed. Left in place, it would be read again without end. It comes last because
        // block.data points into the buffer.
        buffer.Consume(block.frameSize);
    }
}

}  // namespace zqbiz

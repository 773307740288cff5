/*
 * Carries P2P transfer bytes over TCP in three ways: by accepting connections, by dialling the
 * peer's addresses, or by dialling a relay, perhaps through an HTTP proxy. A handshake on the
 * stream takes the channel to ChannelEstablished; from then on received bytes go from m_receive to
 * m_notify. Outgoing bytes collect in m_pending until Flush hands them to the stream. The client
 * and relay channels post their connecting to the proactor thread, so Start returns before there
 * is a connection. Closing detaches the channel from its streams and sets m_closed, which the
 * callbacks and posted work check.
 */
#include "zqlib/biz/fileshare/P2PChannel.h"

#include <arpa/inet.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <chrono>
#include <string_view>

#include "zqlib/biz/fileshare/FileShareSettings.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/StringUtil.h"

namespace zqbiz {

namespace {

std::wstring Flag(bool value) { return value ? L"1" : L"0"; }

// Unlike FileShareNowMs this ignores a replaced test clock: the server's handshake deadlines
// follow the fake clock, the relay's m_lastData stamps do not.
int64_t NowTicks() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// Turns announced addresses into connect targets in their given order. Text that is not a numeric
// IPv4 address, unusable ranges and repeats are skipped without an error. Port 0 gives an empty
// list, and an empty list makes the client channel fail in Connect.
std::vector<CP2PTcpClientChannel::TEndpoint> PeerEndpoints(const std::vector<std::wstring>& addresses, uint16_t port,
                                                           bool allowLoopback) {
    std::vector<CP2PTcpClientChannel::TEndpoint> endpoints;
    if (port == 0) return endpoints;
    for (const std::wstring& text : addresses) {
        // The cap counts accepted endpoints, so rejected or repeated entries do not use up places.
        if (endpoints.size() == kMaxPeerAddresses) break;
        const std::string address = zqsys::WideToUtf8(text);
        in_addr parsed{};
        if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1) continue;
        const uint32_t value = ntohl(parsed.s_addr);
        // 0.0.0.0/8 (this network), 224.0.0.0/4 (multicast), 240.0.0.0/4 (reserved, with the broadcast address).
        if ((value >> 24) == 0 || value >= 0xE0000000u) continue;
        if ((value >> 24) == 127 && !allowLoopback) continue;
        const bool seen = std::any_of(endpoints.begin(), endpoints.end(),
                                      [&](const auto& endpoint) { return endpoint.address == address; });
        if (!seen) endpoints.push_back({address, port});
    }
    return endpoints;
}

// ---- common ----

int CP2PChannel::Send(const std::string& bytes) {
    // Returns -1 when the channel is closed or nothing can carry the bytes, 0 when they were only
    // queued, and otherwise the number of bytes Flush handed over, which includes any queued
    // earlier.
    if (m_closed) return -1;
    try {
        // A failing append throws and leaves m_pending as it was, so the queue never holds half of
        // what was passed in.
        m_pending.append(bytes);
    } catch (...) {
        Fail(ChannelErrorQueue);
        return 0;
    }
    m_pendingHighWater = std::max(m_pendingHighWater, m_pending.size());
    if (m_state != ChannelNegotiating && m_state != ChannelEstablished) return 0;
    return Flush(false);
}

// Hands the whole queue to the stream in one call. When the queue is empty on an established
// channel, a self-requested call reports completion itself, because without a write the stream has
// nothing to complete.
int CP2PChannel::Flush(bool selfRequested) {
    if (m_closed || !m_stream) return -1;
    if (!m_pending.empty()) {
        std::string out;
        // The swap empties m_pending before the stream is called, so bytes queued from now on form
        // a new batch and are not mixed into this one.
        out.swap(m_pending);
        // Not connected (any more): nothing will carry the bytes and no completion will come.
        if (m_stream->Send(out) == 2) return -1;
        // The count is capped at the largest int, since a bigger queue would otherwise come back
        // as a negative number and look like an error.
        return static_cast<int>(std::min<size_t>(out.size(), 0x7FFFFFFF));
    }
    if (selfRequested && m_state == ChannelEstablished && m_notify) {
        uint8_t flag = 0;
        m_notify->OnChannelSendComplete(this, &flag);
    }
    return 0;
}

// The owner is told before the state changes, so during the callback m_state still shows the stage
// at which the channel failed. The stream is left alone here; callers release it or stop reading
// as their case needs.
void CP2PChannel::Fail(int32_t code) {
    if (m_notify) m_notify->OnChannelError(this, code, 0);
    m_state = ChannelFailed;
}

// Detaches before closing, so the close cannot call back into a channel that is shutting down or
// being destroyed. It resets the pointer it is given, so callers pass a local copy of a map key,
// which is const. A null stream is accepted.
void CP2PChannel::Release(boost::shared_ptr<zqsys::CTcp>& stream) {
    if (!stream) return;
    stream->RegisterNotify(nullptr);
    stream->Close();
    stream.reset();
}

// m_closed is set first so that Send, Flush and the receive path turn back from here on. Bytes
// still in m_pending are dropped, not sent.
void CP2PChannel::Close() {
    m_closed = true;
    Release(m_stream);
    m_proactor = nullptr;
    m_state = ChannelIdle;
    m_pending.clear();
}

// Needed by ReceiveDirect, which serves the server and client channels but not the relay, so two
// names are enough.
const wchar_t* CP2PChannel::LogName() const { return GetType() == 2 ? L"CP2PTcpServerChannel" : L"CP2PTcpClientChannel"; }

// Who speaks first depends on the transfer role and not on who dialled: the sending side writes
// the request, the receiving side stays silent until ReceiveDirect has parsed one and answers it.
void CP2PChannel::StartNegotiating() {
    if (m_closed) return;
    m_state = ChannelNegotiating;
    if (m_startAsSender) {
        m_pending.append(BuildP2PDirectRequest(m_session));
        Flush(true);
    }
}

// This stop is final: m_readingStopped keeps ThrottleReading from resuming the stream, whereas the
// throttle's own hold is lifted once the buffer has drained.
void CP2PChannel::StopReading() {
    m_readingStopped = true;
    if (m_stream) m_stream->HoldReading();
}

// The limit is one block of the largest size, header included. A lower one could hold reading
// before a whole block is in, and the owner would then wait for bytes that never arrive.
void CP2PChannel::ThrottleReading() {
    if (!m_stream || m_readingStopped) return;
    // Nobody takes whole blocks out of a buffer this full (handshake pending, not selected): let TCP wait.
    if (m_receive.Size() >= kP2PBlockHeaderSize + kP2PMaxBlockData) {
        m_stream->HoldReading();
    } else if (m_stream->IsReadingHeld()) {
        m_stream->ResumeReading();
    }
}

// The owner gets the receive buffer itself; what it leaves there stays in front of the bytes that
// arrive next.
void CP2PChannel::Deliver() {
    if (m_notify && !m_receive.Empty()) m_notify->OnChannelData(this, m_receive);
}

// Runs the handshake on the chosen stream and then passes data on. An incomplete handshake message
// gives P2PParseWait, and parsing is tried again when more bytes have been appended.
void CP2PChannel::ReceiveDirect(const std::string& data) {
    if (m_closed) return;
    m_receive.Append(data);
    if (m_receive.Empty()) return;
    if (m_state == ChannelNegotiating) {
        const EP2PParse result =
            m_startAsSender ? ParseP2PReply(m_receive, m_session) : ParseP2PRequest(m_receive, m_session);
        if (result == P2PParseWait) {
            ThrottleReading();
            return;
        }
        if (result == P2PParseRefused) {
            zqsys::LogBizDebug(std::wstring(LogName()) + L"::ParseNegotiating_Worker failed! , _bStartAsSender = " +
                               Flag(m_startAsSender));
            // Emptied before the owner hears of the failure, so the refused bytes cannot be taken
            // for transfer data.
            m_receive.Clear();
            Fail(ChannelErrorHandshake);
            StopReading();
            return;
        }
        if (!m_startAsSender) {
            // The reply leaves before OnChannelConnected is called, so anything the owner sends
            // from that callback follows it on the wire.
            m_pending.append(BuildP2PReply(m_session, 0));
            Flush(true);
        }
        zqsys::LogBizDebug(std::wstring(LogName()) + L"::ParseNegotiating_Worker ok! , _bStartAsSender = " +
                           Flag(m_startAsSender));
        m_state = ChannelEstablished;
        if (m_notify) m_notify->OnChannelConnected(this);
    }
    // The state is tested again because the owner may have closed the channel in
    // OnChannelConnected. Falling through from the handshake matters: blocks that arrived together
    // with it are delivered now instead of waiting for the next packet.
    if (m_state == ChannelEstablished && !m_closed) Deliver();
    ThrottleReading();
}

// ---- server ----

CP2PTcpServerChannel::~CP2PTcpServerChannel() {
    // Runs on the proactor thread or once it stopped: only the streams are let go.
    if (m_listener) m_listener->RegisterNotify(nullptr);
    Release(m_stream);
    DropAllHandshakes();
}

// Opens the listening socket and stays in ChannelConnecting until a connection passes its
// handshake. actualPort is written only on success; without a proactor, or when CreateServer
// throws, the result is false.
bool CP2PTcpServerChannel::Start(bool startAsSender, uint16_t requestedPort, uint16_t& actualPort,
                                 const std::string& session, zqsys::proactor::tcp_proactor* proactor,
                                 const std::string& bindAddress) {
    m_state = ChannelStarting;
    m_startAsSender = startAsSender;
    m_session = session;
    m_proactor = proactor;
    if (!proactor) return false;
    uint16_t port = requestedPort;
    try {
        m_listener = proactor->CreateServer<zqsys::CTcp>(port, bindAddress, true);
    } catch (...) {
        zqsys::LogBizError2(L"CP2PTcpServerChannel listen failed", zqsys::Utf8ToWide(bindAddress));
        return false;
    }
    // The port is also the key by which StopAccepting and StopServer find this server, so it must
    // be stored before callbacks can start.
    m_port = port;
    actualPort = port;
    m_state = ChannelConnecting;
    // Last: from here on the proactor thread owns the channel.
    m_listener->RegisterNotify(this);
    return true;
}

// Ends accepting but leaves the chosen connection running, which StopServer would close as well.
void CP2PTcpServerChannel::StopListening() {
    if (m_proactor && m_port != 0) m_proactor->StopAccepting(m_port);
}

// Every stream is detached before StopServer closes it, so those closes do not come back as
// OnError while the members are being cleared. StopServer is skipped when no listener, stream or
// handshake is left, as after an OnError that has already stopped the server.
void CP2PTcpServerChannel::Close() {
    m_closed = true;
    if (m_listener) m_listener->RegisterNotify(nullptr);
    if (m_stream) m_stream->RegisterNotify(nullptr);
    for (THandshake& handshake : m_handshakes) handshake.stream->RegisterNotify(nullptr);
    // Stopping the server closes every connection it accepted.
    if (m_proactor && m_port != 0 && (m_listener || m_stream || !m_handshakes.empty())) m_proactor->StopServer(m_port);
    m_handshakes.clear();
    m_listener.reset();
    m_stream.reset();
    m_proactor = nullptr;
    m_state = ChannelIdle;
    m_pending.clear();
}

void CP2PTcpServerChannel::OnAccept(const boost::shared_ptr<zqsys::CTcp>& stream) {
    boost::shared_ptr<zqsys::CTcp> accepted = stream;
    // Once a connection carries the channel nothing may replace it.
    if (m_closed || m_stream) {
        Release(accepted);
        return;
    }
    // Expired entries go first so that silent connections do not keep the places of new ones. A
    // deadline is looked at here, on the next accept, and when the connection itself sends data.
    DropExpiredHandshakes();
    if (m_handshakes.size() >= kP2PMaxHandshakes) {
        zqsys::LogBizDebug(L"CP2PTcpServerChannel too many handshakes, connection closed");
        Release(accepted);
        return;
    }
    accepted->RegisterNotify(this);
    // Each candidate has its own receive buffer, so bytes of rival connections never mix; the
    // first to pass ReceiveHandshake takes over the channel.
    m_handshakes.push_back({accepted, CP2PReceiveBuffer(), FileShareNowMs() + kP2PHandshakeDeadlineMs});
    zqsys::LogBizDebug(L"CP2PTcpServerChannel Accept OK! , _bStartAsSender = " + Flag(m_startAsSender));
    // Sent straight to this stream and not through m_pending: each candidate needs its own
    // request, while m_pending belongs to the connection that is finally chosen. It comes after
    // the entry is stored, so an answer finds its handshake.
    if (m_startAsSender) accepted->Send(BuildP2PDirectRequest(m_session));
}

// Data is routed by stream identity; bytes from a stream that is neither chosen nor in its
// handshake are ignored.
void CP2PTcpServerChannel::OnReceive(zqsys::CTcp* stream, const std::string& data) {
    if (m_closed) return;
    if (m_stream && stream == m_stream.get()) {
        ReceiveDirect(data);
        return;
    }
    for (size_t i = 0; i < m_handshakes.size(); ++i) {
        if (m_handshakes[i].stream.get() == stream) {
            ReceiveHandshake(i, data);
            return;
        }
    }
}

void CP2PTcpServerChannel::ReceiveHandshake(size_t index, const std::string& data) {
    THandshake& handshake = m_handshakes[index];
    // Checked before the data is parsed, so even a correct handshake is turned away once the
    // deadline is reached; the exact millisecond of the deadline already counts as late.
    if (FileShareNowMs() >= handshake.deadline) {
        zqsys::LogBizDebug(L"CP2PTcpServerChannel handshake too late, connection closed");
        DropHandshake(index);
        return;
    }
    handshake.receive.Append(data);
    const EP2PParse result = m_startAsSender ? ParseP2PReply(handshake.receive, m_session)
                                             : ParseP2PRequest(handshake.receive, m_session);
    if (result == P2PParseWait) return;
    if (result == P2PParseRefused) {
        zqsys::LogBizDebug(L"CP2PTcpServerChannel::ParseNegotiating_Worker failed! , _bStartAsSender = " +
                           Flag(m_startAsSender));
        DropHandshake(index);
        return;
    }
    // This connection carries the channel from now on: the others and the listener go.
    m_stream = handshake.stream;
    // The buffer is moved out before the erase because handshake refers into the vector and
    // dangles afterwards. It may already hold blocks that followed the handshake. With its own
    // entry gone, the chosen stream is not touched by DropAllHandshakes.
    m_receive = std::move(handshake.receive);
    m_handshakes.erase(m_handshakes.begin() + static_cast<std::ptrdiff_t>(index));
    DropAllHandshakes();
    StopListening();
    if (!m_startAsSender) {
        // Put in front of the queue: Send may have stored blocks while no connection was chosen,
        // and the peer must read the reply before them.
        m_pending.insert(0, BuildP2PReply(m_session, 0));
        Flush(true);
    }
    zqsys::LogBizDebug(L"CP2PTcpServerChannel::ParseNegotiating_Worker ok! , _bStartAsSender = " +
                       Flag(m_startAsSender));
    m_state = ChannelEstablished;
    if (m_notify) m_notify->OnChannelConnected(this);
    // OnChannelConnected may have closed the channel, so the state is read again before the
    // remaining bytes are delivered.
    if (m_state == ChannelEstablished && !m_closed) Deliver();
    ThrottleReading();
}

// The local copy keeps the stream alive past the erase. Later entries move down by one, so callers
// either return at once or walk from the end.
void CP2PTcpServerChannel::DropHandshake(size_t index) {
    boost::shared_ptr<zqsys::CTcp> stream = m_handshakes[index].stream;
    m_handshakes.erase(m_handshakes.begin() + static_cast<std::ptrdiff_t>(index));
    Release(stream);
}

void CP2PTcpServerChannel::DropExpiredHandshakes() {
    const int64_t now = FileShareNowMs();
    // Walking backwards means an erase only shifts entries that were already checked. With three
    // entries i takes the values 2, 1 and 0, and the test ends the loop before an index below zero
    // is used.
    for (size_t i = m_handshakes.size(); i-- > 0;) {
        if (now >= m_handshakes[i].deadline) DropHandshake(i);
    }
}

void CP2PTcpServerChannel::DropAllHandshakes() {
    while (!m_handshakes.empty()) DropHandshake(m_handshakes.size() - 1);
}

void CP2PTcpServerChannel::OnSendComplete(zqsys::CTcp* stream) {
    // Completions that arrive before the channel is established, or from a stream that was not
    // chosen, are not reported, so the owner is not asked for more data during the handshake.
    if (m_closed || !m_stream || stream != m_stream.get() || m_state != ChannelEstablished) return;
    uint8_t flag = 0;
    if (m_notify) m_notify->OnChannelSendComplete(this, &flag);
}

void CP2PTcpServerChannel::OnError(zqsys::CTcp* stream, const boost::system::error_code&) {
    if (m_closed) return;
    for (size_t i = 0; i < m_handshakes.size(); ++i) {
        if (m_handshakes[i].stream.get() == stream) {
            DropHandshake(i);  // the connection went before its handshake: listening goes on
            return;
        }
    }
    if (m_stream && stream == m_stream.get()) {
        // Detached first, because StopServer closes the accepted connections and this one must not
        // report a second error.
        m_stream->RegisterNotify(nullptr);
        m_stream.reset();
        m_listener.reset();
        if (m_proactor && m_port != 0) m_proactor->StopServer(m_port);
        // Comes last, when the stream and listener are already reset, so an owner that calls Close
        // from the callback finds no server left to stop.
        Fail(ChannelErrorStream);
    } else if (m_listener && stream == m_listener.get()) {
        // Listening failed: the connections in their handshake go with the server.
        m_listener->RegisterNotify(nullptr);
        m_listener.reset();
        DropAllHandshakes();
        if (m_proactor && m_port != 0) m_proactor->StopServer(m_port);
    }
}

// ---- client ----

CP2PTcpClientChannel::~CP2PTcpClientChannel() {
    // The streams were given a plain pointer to this channel, so each one, chosen or still
    // connecting, is detached before the object goes.
    Release(m_stream);
    for (auto& attempt : m_attempts) {
        boost::shared_ptr<zqsys::CTcp> stream = attempt.first;
        Release(stream);
    }
}

// True means that the connecting was queued, not that a connection exists; the outcome arrives
// later through OnConnect or OnError.
bool CP2PTcpClientChannel::Start(const std::string& session, zqsys::proactor::tcp_proactor* proactor,
                                 const std::vector<TEndpoint>& endpoints, bool startAsSender) {
    m_state = ChannelStarting;
    m_session = session;
    m_proactor = proactor;
    m_startAsSender = startAsSender;
    if (!proactor) return false;
    m_state = ChannelConnecting;
    // The posted task holds a reference, so the channel stays alive until the task has run. This
    // requires that a shared_ptr already owns the channel when Start is called.
    std::shared_ptr<CP2PChannel> self = shared_from_this();
    proactor->Post([self, endpoints] { static_cast<CP2PTcpClientChannel&>(*self).Connect(endpoints); });
    return true;
}

void CP2PTcpClientChannel::Connect(const std::vector<TEndpoint>& endpoints) {
    // Close may have run between the post and this call.
    if (m_closed || !m_proactor) return;
    for (const TEndpoint& endpoint : endpoints) {
        auto stream = boost::make_shared<zqsys::CTcp>(this);
        // Recorded before connecting starts, so the callbacks can find the attempt. All endpoints
        // are tried side by side rather than one after another.
        m_attempts[stream] = endpoint;
        m_proactor->Connect(endpoint.address, std::to_string(endpoint.port), stream);
    }
    // With nothing to try, no stream would ever report an error, so the failure is raised here.
    if (endpoints.empty()) Fail(ChannelErrorStream);
}

void CP2PTcpClientChannel::Close() {
    // The base part closes the chosen stream and sets m_closed; the other attempts are known only
    // to this class and are released afterwards.
    CP2PChannel::Close();
    for (auto& attempt : m_attempts) {
        boost::shared_ptr<zqsys::CTcp> stream = attempt.first;
        Release(stream);
    }
    m_attempts.clear();
}

void CP2PTcpClientChannel::OnConnect(zqsys::CTcp* stream) {
    // The first connection wins. Later ones turn back here and stay in m_attempts, without a
    // handshake, until an error, Close or the destructor releases them.
    if (m_closed || m_state != ChannelConnecting || m_stream) return;
    for (auto it = m_attempts.begin(); it != m_attempts.end(); ++it) {
        if (it->first.get() != stream) continue;
        m_stream = it->first;
        // m_stream already holds its own reference, so removing the map entry does not end the
        // connection.
        m_attempts.erase(it);
        zqsys::LogBizDebug(L"CP2PTcpClientChannel Connect OK! , _bStartAsSender = " + Flag(m_startAsSender));
        StartNegotiating();
        return;
    }
}

void CP2PTcpClientChannel::OnReceive(zqsys::CTcp* stream, const std::string& data) {
    if (!m_stream || stream != m_stream.get()) {
        // A later attempt that connected too: its bytes are not read on.
        for (auto& attempt : m_attempts) {
            if (attempt.first.get() == stream) attempt.first->HoldReading();
        }
        return;
    }
    ReceiveDirect(data);
}

void CP2PTcpClientChannel::OnSendComplete(zqsys::CTcp* stream) {
    if (m_closed || !m_stream || stream != m_stream.get() || m_state != ChannelEstablished) return;
    uint8_t flag = 0;
    if (m_notify) m_notify->OnChannelSendComplete(this, &flag);
}

void CP2PTcpClientChannel::OnError(zqsys::CTcp* stream, const boost::system::error_code&) {
    if (m_stream && stream == m_stream.get()) {
        Release(m_stream);
    } else {
        // A failed attempt is only removed from the map. With three endpoints the first two
        // failures pass silently, and the third empties m_attempts and fails the channel.
        auto it = std::find_if(m_attempts.begin(), m_attempts.end(),
                               [stream](const auto& attempt) { return attempt.first.get() == stream; });
        if (it == m_attempts.end()) return;
        boost::shared_ptr<zqsys::CTcp> failed = it->first;
        m_attempts.erase(it);
        Release(failed);
    }
    // Silent while another attempt may still connect.
    if (!m_closed && !m_stream && m_attempts.empty()) Fail(ChannelErrorStream);
}

// ---- relay ----

CP2PTcpRelayChannel::~CP2PTcpRelayChannel() { Release(m_stream); }

// Type 0 asks with HTTP/1.1 and type 1 with HTTP/1.0; any other type gives an empty string. Host
// "relay" and port "443" with type 0 start the request with "CONNECT relay:443 HTTP/1.1".
std::string CP2PTcpRelayChannel::BuildConnectRequest(const zqsys::TProxySetting& proxy, const std::wstring& host,
                                                     const std::wstring& port) {
    if (proxy.proxyType != 0 && proxy.proxyType != 1) return std::string();
    const std::string h = zqsys::WideToUtf8(host);
    std::string request = "CONNECT " + h + ":" + zqsys::WideToUtf8(port) +
                          (proxy.proxyType == 0 ? " HTTP/1.1\r\n" : " HTTP/1.0\r\n");
    request += "Host: " + h + "\r\n";
    request += "Content-Length: 0\r\n";
    request += "Proxy-Connection: Keep-Alive\r\n";
    request += "Pragma: no-cache\r\n";
    // Credentials go out with the first request because HandleProxyAnswer does not ask again after
    // a refusal. Basic authentication only encodes user and password in Base64; it does not
    // encrypt them.
    if (!proxy.user.empty()) {
        request += "Proxy-Authorization: Basic " +
                   zqsys::Base64Encode(zqsys::WideToUtf8(proxy.user + L":" + proxy.password)) + "\r\n";
    }
    request += "\r\n";
    return request;
}

bool CP2PTcpRelayChannel::Start(zqsys::proactor::tcp_proactor* proactor, const std::string& session,
                                bool startAsSender, uint32_t headerValue, const std::wstring& ownId,
                                const std::wstring& relayAddress, const std::wstring& credential,
                                const zqsys::TProxySetting& proxy) {
    m_proactor = proactor;
    m_proxy = proxy;
    m_credential = credential;
    m_session = session;
    m_startAsSender = startAsSender;
    m_headerValue = headerValue;
    m_ownId = ownId;
    if (!proactor) return false;
    m_state = ChannelStarting;
    // The address is split at its first colon: "relay:443" has it at index 5, giving host "relay"
    // and port "443". Without a proxy a missing colon is an error, since there would be no port to
    // dial.
    const size_t colon = relayAddress.find(L':');
    if (proxy.mode != 0) {
        m_targetHost = zqsys::WideToUtf8(proxy.server);
        m_targetPort = std::to_string(proxy.port);
    } else if (colon == std::wstring::npos) {
        zqsys::LogBizError(L"tcp relay server address error");
        return false;
    } else {
        m_targetHost = zqsys::WideToUtf8(relayAddress.substr(0, colon));
        m_targetPort = zqsys::WideToUtf8(relayAddress.substr(colon + 1));
    }
    // Kept apart from the target because with a proxy the connection goes to the proxy, while the
    // CONNECT line names the relay. When there is no colon, substr up to npos takes the whole text
    // as the host.
    m_relayHost = relayAddress.substr(0, colon);
    m_relayPort = colon == std::wstring::npos ? std::wstring() : relayAddress.substr(colon + 1);
    m_state = ChannelConnecting;
    zqsys::LogBizDebug2(L"tcp relay start connect", zqsys::Utf8ToWide(m_targetHost + ":" + m_targetPort));
    std::shared_ptr<CP2PChannel> self = shared_from_this();
    proactor->Post([self] {
        auto& channel = static_cast<CP2PTcpRelayChannel&>(*self);
        if (channel.m_closed || !channel.m_proactor) return;
        // Stored in m_stream before connecting, because OnConnect accepts only the stream it finds
        // there.
        channel.m_stream = boost::make_shared<zqsys::CTcp>(&channel);
        channel.m_proactor->Connect(channel.m_targetHost, channel.m_targetPort, channel.m_stream);
    });
    return true;
}

void CP2PTcpRelayChannel::Close() { CP2PChannel::Close(); }

void CP2PTcpRelayChannel::OnConnect(zqsys::CTcp* stream) {
    if (m_state != ChannelConnecting || m_closed || !m_stream || stream != m_stream.get()) return;
    zqsys::LogBizDebug(L"CP2PTcpRelayChannel Connect OK! , _bStartAsSender = " + Flag(m_startAsSender));
    // With a proxy the state stays ChannelConnecting until HandleProxyAnswer has seen a 200
    // answer; only then does the relay's handshake begin. The CONNECT request bypasses m_pending,
    // whose bytes are meant for the relay.
    if (m_proxy.mode != 0) {
        m_stream->Send(BuildConnectRequest(m_proxy, m_relayHost, m_relayPort));
    } else {
        StartNegotiatingRelay();
    }
}

// Unlike the direct handshake, both the sending and the receiving side send a request here, since
// each must be admitted by the relay. The result is -1 when the channel is closed or the
// credential cannot be split into its two numbers.
int CP2PTcpRelayChannel::StartNegotiatingRelay() {
    zqsys::LogBizDebug(L"CP2PTcpRelayChannel::StartNegotiating_Worker Call! , _bStartAsSender = " +
                       Flag(m_startAsSender));
    if (m_closed) return -1;
    m_state = ChannelNegotiating;
    uint32_t first = 0, second = 0;
    if (!P2PSplitCredential(m_credential, first, second)) return -1;
    m_pending.append(BuildP2PRelayRequest(m_session, m_headerValue, P2PWireNumber(m_ownId), first, second));
    return Flush(true);
}

void CP2PTcpRelayChannel::HandleProxyAnswer() {
    if (m_proxy.proxyType != 0 && m_proxy.proxyType != 1) return;
    // This is a view into m_receive, not a copy, so it must not be read after Clear or Consume.
    const std::string_view head(m_receive.Data(), m_receive.Size());
    const size_t blank = head.find("\r\n\r\n");
    if (blank == std::string_view::npos) {
        // A proxy that never ends its answer does not fill memory.
        if (head.size() > kProxyAnswerLimit) {
            m_receive.Clear();
            Fail(ChannelErrorHandshake);
            StopReading();
        }
        return;
    }
    // The same limit for an answer that is too long but arrived complete, so the outcome does not
    // depend on how TCP cut it up.
    if (blank > kProxyAnswerLimit) {
        m_receive.Clear();
        Fail(ChannelErrorHandshake);
        StopReading();
        return;
    }
    if (head.substr(0, 12) == "HTTP/1.0 200" || head.substr(0, 12) == "HTTP/1.1 200") {
        // The 4 covers the blank line itself: if it starts at offset 38, 42 bytes are removed.
        // Whatever follows already comes from the relay and stays in the buffer for the handshake.
        m_receive.Consume(blank + 4);
        StartNegotiatingRelay();
        return;
    }
    // Refused (407 and the like): the channel waits for the transport's timer; the proxy's bytes are dropped.
    m_receive.Clear();
    StopReading();
}

void CP2PTcpRelayChannel::OnReceive(zqsys::CTcp* stream, const std::string& data) {
    if (m_closed || !m_stream || stream != m_stream.get()) return;
    m_receive.Append(data);
    if (m_receive.Empty()) return;
    // The stages run one after another in the same call, each testing the state the previous one
    // left. One batch of data may hold the proxy's answer, the relay's reply and the first blocks.
    if (m_state == ChannelConnecting && m_proxy.mode != 0) HandleProxyAnswer();
    bool negotiatedNow = false;
    // After the relay's acceptance the state stays ChannelNegotiating until the peer is ready;
    // m_negotiated keeps the bytes arriving in that time from being parsed as another reply.
    if (m_state == ChannelNegotiating && !m_negotiated) {
        const EP2PParse result = ParseP2PRelayReply(m_receive);
        if (result == P2PParseRefused) {
            zqsys::LogBizDebug(L"CP2PTcpRelayChannel::::ParseNegotiating_Worker failed! , _bStartAsSender = " +
                               Flag(m_startAsSender));
            m_receive.Clear();
            Fail(ChannelErrorHandshake);
            StopReading();
            return;
        }
        if (result == P2PParseAccepted) {
            zqsys::LogBizDebug(L"CP2PTcpRelayChannel::ParseNegotiating_Worker ok! , _bStartAsSender = " +
                               Flag(m_startAsSender));
            m_negotiated = true;
            negotiatedNow = true;
            if (m_notify) m_notify->OnChannelNegotiated(this);
        }
    }
    // Covers a peer that was ready before the relay accepted. If the owner calls SetRemoteReadyOK
    // from OnChannelNegotiated, the channel is already established by now, and the state test
    // prevents a second OnChannelConnected.
    if (negotiatedNow && m_remoteReady && !m_closed && m_state == ChannelNegotiating) {
        m_state = ChannelEstablished;
        if (m_notify) m_notify->OnChannelConnected(this);
    }
    if (m_state == ChannelEstablished && !m_closed && !m_receive.Empty()) {
        m_lastData = NowTicks();
        Deliver();
    }
    ThrottleReading();
}

void CP2PTcpRelayChannel::SetRemoteReadyOK() {
    zqsys::LogBizDebug(L"CP2PTcpRelayChannel::SetRemoteReadyOK() Call! _bStartAsSender = " + Flag(m_startAsSender));
    zqsys::LogBizDebug(L"CP2PTcpRelayChannel::AsyncSetRemoteReadyOK() Call! _bStartAsSender = " +
                       Flag(m_startAsSender));
    if (m_closed) return;
    // Remembers whether readiness was known before, so a repeated call does not announce the
    // connection again.
    const bool already = m_remoteReady;
    m_remoteReadyRequested = true;
    m_remoteReady = true;
    // Established once both the relay's acceptance and the peer's readiness are in, whichever comes second; a
    // channel that failed meanwhile stays failed.
    if (already || !m_negotiated || m_state != ChannelNegotiating) return;
    m_state = ChannelEstablished;
    if (m_notify) m_notify->OnChannelConnected(this);
    // Blocks that arrived after the acceptance have been waiting in m_receive. They must be
    // delivered here, because reading may be held by a full buffer and then no further data would
    // trigger it; the throttle check below can resume reading.
    if (!m_closed && !m_receive.Empty()) {
        m_lastData = NowTicks();
        Deliver();
    }
    ThrottleReading();
}

void CP2PTcpRelayChannel::OnSendComplete(zqsys::CTcp* stream) {
    if (m_closed || !m_stream || stream != m_stream.get() || m_state != ChannelEstablished) return;
    uint8_t flag = 0;
    if (m_notify) m_notify->OnChannelSendComplete(this, &flag);
}

// The relay channel has a single stream and no other attempt to fall back on, so an error on it
// ends the channel. The stream is released before the owner is told.
void CP2PTcpRelayChannel::OnError(zqsys::CTcp* stream, const boost::system::error_code&) {
    if (m_closed || !m_stream || stream != m_stream.get()) return;
    Release(m_stream);
    Fail(ChannelErrorStream);
}

}  // namespace zqbiz

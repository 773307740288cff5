// The channels of a P2P transport: one way each of reaching the peer over TCP. CP2PTcpServerChannel listens and
// keeps the first connection that completes the handshake; CP2PTcpClientChannel connects to every address the peer
// announced and keeps the first that connects; CP2PTcpRelayChannel reaches the service's TCP relay, directly or
// through an HTTP proxy (CONNECT). Each runs the handshake of its kind on its stream and then reports to its
// CP2PChannelNotify.
//
// Threads: everything after Start runs on the transport's proactor thread, so a channel holds no lock. Start
// configures the channel on the caller's thread before any stream can report to it (the server opens its
// listening port there, since its port is needed at once) and posts the rest; the transport posts Close and
// SetRemoteReadyOK. A channel is destroyed on the proactor thread or once the proactor has stopped.
#pragma once

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zqlib/biz/fileshare/P2PFrames.h"
#include "zqlib/sys/proactor/Tcp.h"
#include "zqlib/sys/util/ProxySetting.h"

namespace zqbiz {

class CP2PChannel;

// Channel states.
enum : int32_t { ChannelIdle = 0, ChannelStarting = 1, ChannelConnecting = 2, ChannelNegotiating = 3,
                 ChannelEstablished = 4, ChannelFailed = 5 };
// OnChannelError codes.
enum : int32_t { ChannelErrorStream = 1, ChannelErrorHandshake = 2, ChannelErrorQueue = 3 };

// What a channel reports to its owner (the transport), on the proactor thread.
class CP2PChannelNotify {
  public:
    virtual ~CP2PChannelNotify() = default;
    // The channel is established and may carry data.
    virtual void OnChannelConnected(CP2PChannel* channel) = 0;
    virtual void OnChannelError(CP2PChannel* channel, int32_t code, int32_t reserved) = 0;
    // Everything handed to the stream has been written; *flag is 0.
    virtual void OnChannelSendComplete(CP2PChannel* channel, uint8_t* flag) = 0;
    // Data on an established channel; the target consumes what it used from the front of the channel's buffer.
    virtual void OnChannelData(CP2PChannel* channel, CP2PReceiveBuffer& buffer) = 0;
    virtual void OnChannelNotice(CP2PChannel*, int32_t, int32_t) {}
    virtual void GetActiveSessionCounts(int32_t* sending, int32_t* receiving) = 0;
    // The relay accepted the handshake (relay channel only).
    virtual void OnChannelNegotiated(CP2PChannel* channel) = 0;
};

class CP2PChannel : public zqsys::CTcpNotity, public std::enable_shared_from_this<CP2PChannel> {
  public:
    CP2PChannel() = default;
    ~CP2PChannel() override = default;
    CP2PChannel(const CP2PChannel&) = delete;
    CP2PChannel& operator=(const CP2PChannel&) = delete;

    // Queues bytes and writes them in states 3 and 4: the bytes handed to the stream (the caller then waits for
    // OnChannelSendComplete), 0 when kept for later, -1 when closed or without a stream.
    int Send(const std::string& bytes);
    void Abort() { m_closed = true; }
    // Stops the channel for good: releases its streams, state 0, nothing pending.
    virtual void Close();
    // EFileTransferType: 1 client, 2 server, 4 relay.
    virtual int32_t GetType() const = 0;
    virtual bool IsEstablished() const { return m_state == ChannelEstablished; }
    void SetNotify(CP2PChannelNotify* notify) { m_notify = notify; }
    int32_t GetState() const { return m_state; }
    bool IsClosed() const { return m_closed; }
    // The most bytes held at once in the receive buffer and the pending output (tests, benchmarks).
    size_t ReceiveHighWater() const { return m_receive.HighWater(); }
    size_t PendingHighWater() const { return m_pendingHighWater; }
    // The most bytes the current stream held queued for writing at once.
    size_t StreamQueueHighWater() const { return m_stream ? m_stream->QueueHighWater() : 0; }

    // CTcpNotity: every notification names its stream; others' are ignored.
    void OnAccept(const boost::shared_ptr<zqsys::CTcp>&) override {}
    void OnConnect(zqsys::CTcp*) override {}
    void OnTimer(zqsys::CTcp*) override {}

  protected:
    // Writes what is pending; selfRequested: a handshake write (reports completion at once when nothing is
    // pending in state 4).
    int Flush(bool selfRequested);
    void Fail(int32_t code);
    void Release(boost::shared_ptr<zqsys::CTcp>& stream);
    // Direct channels: the handshake starts on a connected or accepted stream.
    void StartNegotiating();
    // Direct channels: bytes of the current stream.
    void ReceiveDirect(const std::string& data);
    // Keeps a stream from filling the receive buffer beyond one read plus one block while nobody takes data.
    void ThrottleReading();
    // Reads nothing more on this stream (a refused or failed handshake): the peer's bytes wait in TCP.
    void StopReading();
    void Deliver();
    const wchar_t* LogName() const;

    CP2PChannelNotify* m_notify = nullptr;
    zqsys::proactor::tcp_proactor* m_proactor = nullptr;
    boost::shared_ptr<zqsys::CTcp> m_stream;
    int32_t m_state = ChannelIdle;
    bool m_closed = false;
    CP2PReceiveBuffer m_receive;
    std::string m_pending;
    size_t m_pendingHighWater = 0;
    std::string m_session;
    bool m_startAsSender = true;
    bool m_readingStopped = false;
};

// How long an accepted connection has to complete the handshake, on the transfer clock (FileShareNowMs), and how
// many connections may be in their handshake at once: a host that connects and stays silent or trickles its
// request holds one place for a few seconds and never keeps the peer out.
inline constexpr int64_t kP2PHandshakeDeadlineMs = 5000;
inline constexpr size_t kP2PMaxHandshakes = 8;

class CP2PTcpServerChannel : public CP2PChannel {
  public:
    ~CP2PTcpServerChannel() override;
    // Opens the listening port (bindAddress empty: every IPv4 address) and takes connections until one completes
    // the handshake; one that refuses it or misses its deadline is closed and listening goes on. False without a
    // proactor or when the port cannot be opened; actualPort receives the bound port.
    bool Start(bool startAsSender, uint16_t requestedPort, uint16_t& actualPort, const std::string& session,
               zqsys::proactor::tcp_proactor* proactor, const std::string& bindAddress);
    void Close() override;
    int32_t GetType() const override { return 2; }
    // Stops taking connections (the transport chose a channel).
    void StopListening();

    void OnAccept(const boost::shared_ptr<zqsys::CTcp>& stream) override;
    void OnReceive(zqsys::CTcp* stream, const std::string& data) override;
    void OnSendComplete(zqsys::CTcp* stream) override;
    void OnError(zqsys::CTcp* stream, const boost::system::error_code& error) override;

  private:
    // An accepted connection in its handshake.
    struct THandshake {
        boost::shared_ptr<zqsys::CTcp> stream;
        CP2PReceiveBuffer receive;
        int64_t deadline = 0;
    };
    void ReceiveHandshake(size_t index, const std::string& data);
    void DropHandshake(size_t index);
    void DropExpiredHandshakes();
    void DropAllHandshakes();

    boost::shared_ptr<zqsys::CTcp> m_listener;
    uint16_t m_port = 0;
    std::vector<THandshake> m_handshakes;
};

class CP2PTcpClientChannel : public CP2PChannel {
  public:
    struct TEndpoint {
        std::string address;
        uint16_t port = 0;
    };
    ~CP2PTcpClientChannel() override;
    // Connects to every endpoint at once (posted). False without a proactor.
    bool Start(const std::string& session, zqsys::proactor::tcp_proactor* proactor,
               const std::vector<TEndpoint>& endpoints, bool startAsSender);
    void Close() override;
    int32_t GetType() const override { return 1; }

    void OnConnect(zqsys::CTcp* stream) override;
    void OnReceive(zqsys::CTcp* stream, const std::string& data) override;
    void OnSendComplete(zqsys::CTcp* stream) override;
    void OnError(zqsys::CTcp* stream, const boost::system::error_code& error) override;

  private:
    void Connect(const std::vector<TEndpoint>& endpoints);

    std::map<boost::shared_ptr<zqsys::CTcp>, TEndpoint> m_attempts;
};

class CP2PTcpRelayChannel : public CP2PChannel {
  public:
    ~CP2PTcpRelayChannel() override;
    // relayAddress: "host:port". Connects (posted) to the relay, or to the proxy when proxy.mode is not 0. False
    // without a proactor or when the address has no ":" and there is no proxy.
    bool Start(zqsys::proactor::tcp_proactor* proactor, const std::string& session, bool startAsSender,
               uint32_t headerValue, const std::wstring& ownId, const std::wstring& relayAddress,
               const std::wstring& credential, const zqsys::TProxySetting& proxy);
    void Close() override;
    int32_t GetType() const override { return 4; }
    bool IsEstablished() const override { return m_state == ChannelEstablished && m_negotiated && m_remoteReady; }
    // The peer's relay channel is ready (proactor thread).
    void SetRemoteReadyOK();
    bool IsNegotiated() const { return m_negotiated; }

    void OnConnect(zqsys::CTcp* stream) override;
    void OnReceive(zqsys::CTcp* stream, const std::string& data) override;
    void OnSendComplete(zqsys::CTcp* stream) override;
    void OnError(zqsys::CTcp* stream, const boost::system::error_code& error) override;

    // The CONNECT request for a proxy: kinds 0 (HTTP/1.1) and 1 (HTTP/1.0); empty for other kinds.
    static std::string BuildConnectRequest(const zqsys::TProxySetting& proxy, const std::wstring& host,
                                           const std::wstring& port);

  private:
    int StartNegotiatingRelay();
    void HandleProxyAnswer();

    std::wstring m_credential;
    zqsys::TProxySetting m_proxy;
    std::wstring m_relayHost;
    std::wstring m_relayPort;
    std::string m_targetHost;
    std::string m_targetPort;
    uint32_t m_headerValue = 0;
    std::wstring m_ownId;
    bool m_negotiated = false;
    bool m_remoteReady = false;
    bool m_remoteReadyRequested = false;
    int64_t m_lastData = 0;
};

// Most peer addresses a client channel tries.
inline constexpr size_t kMaxPeerAddresses = 8;

// The endpoints a client channel may try for a peer's announced addresses: at most 8 unicast IPv4 addresses (no
// 0.0.0.0, broadcast, multicast or other reserved ranges; loopback only when allowed), none without a port, each
// address once. A peer cannot make this side probe arbitrary hosts.
std::vector<CP2PTcpClientChannel::TEndpoint> PeerEndpoints(const std::vector<std::wstring>& addresses, uint16_t port,
                                                           bool allowLoopback);

// Largest proxy answer head the relay channel waits for.
inline constexpr size_t kProxyAnswerLimit = 8192;

}  // namespace zqbiz

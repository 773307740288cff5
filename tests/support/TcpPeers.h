// Plain TCP loopback peers: an echo server and a sink that keeps everything it receives.
#pragma once

#include <condition_variable>
#include <string>

#include "tests/support/EventWait.h"
#include "tests/support/LoopbackServer.h"

namespace quillo::test {

class TcpEchoServer : public LoopbackServer {
public:
    TcpEchoServer();
    ~TcpEchoServer() override;

protected:
    void Serve(PeerSocket& peer) override;
};

class TcpSinkServer : public LoopbackServer {
public:
    // greeting: bytes sent to every new connection before reading; closeAfter: close a connection once it has
    // delivered that many bytes (0: read until the other side closes).
    explicit TcpSinkServer(std::string greeting = {}, size_t closeAfter = 0);
    ~TcpSinkServer() override;

    // Everything received so far, over all connections, in arrival order.
    std::string Received() const;
    // Waits until at least count bytes have arrived; false after timeoutMs.
    bool WaitForBytes(size_t count, int timeoutMs = kEventWaitMs) const;
    // Number of connections the other side has closed (or that this sink closed).
    int ClosedCount() const;
    bool WaitForClosed(int count, int timeoutMs = kEventWaitMs) const;

protected:
    void Serve(PeerSocket& peer) override;

private:
    std::string m_greeting;
    size_t m_closeAfter;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::string m_received;
    int m_closed = 0;
};

}  // namespace quillo::test

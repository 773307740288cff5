// Base of the loopback peers that tests talk to: a listener on 127.0.0.1 with a port chosen by the system, one
// thread per connection, optional TLS. Stop() (also run by the destructor of every peer) shuts all connections
// down and joins every thread, so no peer thread outlives its test. Reads wait in short slices and give up when
// the peer is stopped, so nothing blocks a test for long.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/EventWait.h"

namespace quillo::test {

// One accepted connection (plain or TLS) as a peer sees it.
class PeerSocket {
public:
    PeerSocket(int fd, SSL* ssl, const std::atomic<bool>& stopping);
    ~PeerSocket();
    PeerSocket(const PeerSocket&) = delete;
    PeerSocket& operator=(const PeerSocket&) = delete;

    // Reads what has arrived (up to max bytes), waiting at most timeoutMs. False on end, error, time-out or stop.
    bool ReadSome(std::string& out, size_t max = 65536, int timeoutMs = kEventWaitMs);
    // Reads through the next CRLF (the line is returned without it). False when maxLength passes first.
    bool ReadLine(std::string& line, size_t maxLength = 1 << 20, int timeoutMs = kEventWaitMs);
    // Reads until the text is seen (returned including it).
    bool ReadUntil(const std::string& terminator, std::string& out, size_t maxLength = 1 << 20,
                   int timeoutMs = kEventWaitMs);
    bool ReadExact(size_t count, std::string& out, int timeoutMs = kEventWaitMs);
    bool WriteAll(const std::string& data);
    // Waits until the other side closes, the peer is stopped or timeoutMs pass; whatever arrives is dropped.
    void WaitForClose(int timeoutMs = kEventWaitMs);
    void ShutdownWrite();
    int Fd() const { return m_fd; }

private:
    bool Fill(size_t max, int timeoutMs);

    int m_fd;
    SSL* m_ssl;
    const std::atomic<bool>& m_stopping;
    std::string m_pending;  // read but not yet handed out
};

class LoopbackServer {
public:
    // tls: server context for TLS connections (not owned; must outlive the server), or null for plain TCP.
    explicit LoopbackServer(SSL_CTX* tls = nullptr);
    virtual ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Binds 127.0.0.1 on a free port and starts accepting. Throws std::runtime_error on failure.
    void Start();
    // Stops accepting, shuts every connection down and joins all threads. Derived peers call it first thing in
    // their destructor, before their own members go.
    void Stop();

    uint16_t Port() const { return m_port; }
    int AcceptedCount() const { return m_accepted.load(); }

protected:
    // Runs on the connection's own thread; the connection closes when it returns.
    virtual void Serve(PeerSocket& peer) = 0;
    bool Stopping() const { return m_stopping.load(); }
    // Sleeps up to ms milliseconds, returning early (false) when the peer is being stopped.
    bool PauseFor(int ms) const;
    const std::atomic<bool>& StopFlag() const { return m_stopping; }

private:
    void AcceptLoop();
    void RunConnection(int fd);

    SSL_CTX* m_tls;
    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_accepted{0};
    std::thread m_acceptThread;
    std::mutex m_mutex;
    struct Connection {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<Connection> m_connections;
    std::list<int> m_liveFds;
};

// Opens a TCP connection to 127.0.0.1:port; -1 on failure.
int ConnectLoopback(uint16_t port);
// A port on 127.0.0.1 that nothing listens on (bound, then closed).
uint16_t UnusedLoopbackPort();

}  // namespace quillo::test

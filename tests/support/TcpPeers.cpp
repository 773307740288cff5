/*
 * Runs two scripted peers on top of the base server's Start, Stop and Serve: one returns what it
 * reads, the other collects it. The sink's Serve updates the shared text and close count under a
 * mutex and signals each change, which wakes the waiting calls.
 */
#include "tests/support/TcpPeers.h"

namespace quillo::test {

TcpEchoServer::TcpEchoServer() {
    Start();
}

TcpEchoServer::~TcpEchoServer() {
    // Stopped here, while the object is still a complete TcpEchoServer whose Serve can run.
    Stop();
}

void TcpEchoServer::Serve(PeerSocket& peer) {
    std::string data;
    while (!Stopping()) {
        if (!peer.ReadSome(data) || !peer.WriteAll(data)) {
            return;
        }
    }
}

TcpSinkServer::TcpSinkServer(std::string greeting, size_t closeAfter)
    : m_greeting(std::move(greeting)), m_closeAfter(closeAfter) {
    Start();
}

TcpSinkServer::~TcpSinkServer() {
    Stop();
}

std::string TcpSinkServer::Received() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

bool TcpSinkServer::WaitForBytes(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_received.size() >= count; });
}

int TcpSinkServer::ClosedCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closed;
}

bool TcpSinkServer::WaitForClosed(int count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_closed >= count; });
}

void TcpSinkServer::Serve(PeerSocket& peer) {
    if (!m_greeting.empty()) {
        peer.WriteAll(m_greeting);
    }
    size_t total = 0;
    std::string data;
    // The limit counts per connection and is checked between reads: with closeAfter 10, two reads
    // of 6 bytes end it at 12, all kept.
    while (!Stopping() && (m_closeAfter == 0 || total < m_closeAfter)) {
        if (!peer.ReadSome(data)) {
            break;
        }
        total += data.size();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received += data;
        m_changed.notify_all();
    }
    // Counted after the connection's last bytes were stored.
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_closed;
    m_changed.notify_all();
}

}  // namespace quillo::test

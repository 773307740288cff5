/*
 * Accepts TCP connections on the loopback address and runs a derived peer's Serve() for them, with
 * buffered, time-limited reads over plain sockets or TLS. Start() opens the listener and a wake
 * pipe and launches the accept thread, which gives an accepted connection its own thread; that
 * thread does the TLS handshake, calls Serve() and closes the socket. PeerSocket reads go through
 * Fill(), which appends to m_pending, and the read methods cut their results from its front.
 * m_stopping is shared by the server and its peers and ends their loops, while m_mutex guards the
 * connection list and the live descriptors.
 */
#include "tests/support/LoopbackServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <stdexcept>

namespace quillo::test {
namespace {

// Longest single wait before the stop flag is looked at again.
constexpr int kSliceMs = 20;
constexpr int kMaxConnections = 64;

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll() takes a negative timeout as no limit. The cast drops fractions, so
// less than 1 ms left already counts as expired.
int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

PeerSocket::PeerSocket(int fd, SSL* ssl, const std::atomic<bool>& stopping)
    : m_fd(fd), m_ssl(ssl), m_stopping(stopping) {}

// Frees only the TLS state. The descriptor stays open for RunConnection(), which closes it after
// the peer is gone.
PeerSocket::~PeerSocket() {
    if (m_ssl != nullptr) {
        SSL_free(m_ssl);
    }
}

// Waits for input and adds one chunk of at most 16384 bytes to m_pending; callers loop when they
// need more. False means end of stream, error, time-out or stop, and leaves m_pending as it was.
bool PeerSocket::Fill(size_t max, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!m_stopping.load()) {
        // Bytes that TLS has already decrypted no longer show on the socket, so poll() could time
        // out while data is at hand.
        if (m_ssl == nullptr || SSL_pending(m_ssl) == 0) {
            pollfd p{m_fd, POLLIN, 0};
            int left = RemainingMs(deadline);
            int r = ::poll(&p, 1, std::min(left, kSliceMs));
            if (r < 0 && errno != EINTR) {
                return false;
            }
            if (r <= 0) {
                // left was taken before the poll, so even a zero timeout gets one look at the
                // socket before giving up.
                if (left == 0) {
                    return false;
                }
                continue;
            }
        }
        char buffer[16384];
        size_t want = std::min(max, sizeof(buffer));
        ssize_t n = m_ssl != nullptr ? SSL_read(m_ssl, buffer, static_cast<int>(want))
                                     : ::recv(m_fd, buffer, want, 0);
        if (n <= 0) {
            if (m_ssl != nullptr && n < 0) {
                int e = SSL_get_error(m_ssl, static_cast<int>(n));
                // No application data could be delivered yet, so the loop goes back to waiting
                // under the same deadline.
                if (e == SSL_ERROR_WANT_READ) {
                    continue;
                }
            } else if (n < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
        m_pending.append(buffer, static_cast<size_t>(n));
        return true;
    }
    return false;
}

// Buffered bytes are served first without touching the socket. With 10 bytes pending and max 4, it
// returns 4 and keeps 6 for the next read.
bool PeerSocket::ReadSome(std::string& out, size_t max, int timeoutMs) {
    if (m_pending.empty() && !Fill(max, timeoutMs)) {
        return false;
    }
    size_t n = std::min(max, m_pending.size());
    out.assign(m_pending, 0, n);
    m_pending.erase(0, n);
    return true;
}

bool PeerSocket::ReadUntil(const std::string& terminator, std::string& out, size_t maxLength, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t searchFrom = 0;
    while (true) {
        auto pos = m_pending.find(terminator, searchFrom);
        if (pos != std::string::npos) {
            out = m_pending.substr(0, pos + terminator.size());
            m_pending.erase(0, pos + terminator.size());
            return true;
        }
        // Checked only after the search failed. The bytes stay in m_pending, so a later read still
        // sees them.
        if (m_pending.size() > maxLength) {
            return false;
        }
        // The terminator may be split between two chunks, so its length less one is searched
        // again. With a 4-byte terminator and 10 bytes pending, the next search starts at 7.
        searchFrom = m_pending.size() >= terminator.size() ? m_pending.size() - terminator.size() + 1 : 0;
        if (!Fill(65536, RemainingMs(deadline))) {
            return false;
        }
    }
}

bool PeerSocket::ReadLine(std::string& line, size_t maxLength, int timeoutMs) {
    if (!ReadUntil("\r\n", line, maxLength, timeoutMs)) {
        return false;
    }
    line.resize(line.size() - 2);
    return true;
}

bool PeerSocket::ReadExact(size_t count, std::string& out, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_pending.size() < count) {
        // Asks only for the missing bytes, and each round gets what is left of the one deadline.
        // After a failure the partial data stays pending.
        if (!Fill(count - m_pending.size(), RemainingMs(deadline))) {
            return false;
        }
    }
    out = m_pending.substr(0, count);
    m_pending.erase(0, count);
    return true;
}

// Loops because a write may take only part of the data. The stop flag is seen between writes; a
// write that blocks is ended by Stop() shutting the socket down.
bool PeerSocket::WriteAll(const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        if (m_stopping.load()) {
            return false;
        }
        ssize_t n = m_ssl != nullptr ? SSL_write(m_ssl, data.data() + done, static_cast<int>(data.size() - done))
                                     : ::send(m_fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && m_ssl == nullptr && errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

void PeerSocket::WaitForClose(int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (RemainingMs(deadline) > 0 && Fill(65536, RemainingMs(deadline))) {
        m_pending.clear();
    }
}

void PeerSocket::ShutdownWrite() {
    if (m_ssl != nullptr) {
        // The TLS closing alert has to go out before the sending side of the socket is closed.
        // Receiving remains possible.
        SSL_shutdown(m_ssl);
    }
    ::shutdown(m_fd, SHUT_WR);
}

LoopbackServer::LoopbackServer(SSL_CTX* tls) : m_tls(tls) {}

LoopbackServer::~LoopbackServer() {
    Stop();
}

void LoopbackServer::Start() {
    // TLS writes go through write(), which raises SIGPIPE when the client has already hung up (a client that
    // rejects the certificate does): the peers expect an error result instead.
    static std::once_flag ignorePipe;
    std::call_once(ignorePipe, [] { std::signal(SIGPIPE, SIG_IGN); });
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0 || ::pipe2(m_wakePipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("loopback server: socket");
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname() then reports the choice, which is stored before
    // the accept thread starts.
    addr.sin_port = 0;
    socklen_t len = sizeof(addr);
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::listen(m_listenFd, 16) != 0 || ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        throw std::runtime_error("loopback server: bind");
    }
    m_port = ntohs(addr.sin_port);
    m_acceptThread = std::thread([this] { AcceptLoop(); });
}

void LoopbackServer::Stop() {
    // Only the first call does the work, so a derived destructor and the base one can both call
    // it.
    if (m_stopping.exchange(true)) {
        return;
    }
    // Wakes the accept thread, whose poll() has no time limit. Joining it first means no
    // connection can be added while the list is taken below.
    if (m_wakePipe[1] >= 0) {
        char c = 0;
        [[maybe_unused]] auto n = ::write(m_wakePipe[1], &c, 1);
    }
    if (m_acceptThread.joinable()) {
        m_acceptThread.join();
    }
    // The list is moved out so that the joins run without m_mutex, which each connection thread
    // needs to finish. Joining under the lock would deadlock.
    std::list<Connection> connections;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int fd : m_liveFds) {
            ::shutdown(fd, SHUT_RDWR);
        }
        connections.swap(m_connections);
    }
    for (auto& c : connections) {
        c.thread.join();
    }
    for (int* fd : {&m_listenFd, &m_wakePipe[0], &m_wakePipe[1]}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

bool LoopbackServer::PauseFor(int ms) const {
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!m_stopping.load()) {
        int left = RemainingMs(deadline);
        if (left == 0) {
            return true;
        }
        // Sleeps in slices to notice a stop: a 50 ms pause takes about 20, 20 and 10 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, kSliceMs)));
    }
    return false;
}

void LoopbackServer::AcceptLoop() {
    while (!m_stopping.load()) {
        pollfd p[2] = {{m_listenFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        if (::poll(p, 2, -1) <= 0 || (p[1].revents & POLLIN) != 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        // Finished connections are joined here, so only live ones count against the limit.
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            // done is set after RunConnection() has released m_mutex, so this join cannot wait for
            // the lock held here.
            if (it->done->load()) {
                it->thread.join();
                it = m_connections.erase(it);
            } else {
                ++it;
            }
        }
        // With 64 connections still live, a new one is closed at once and not counted as accepted.
        if (m_stopping.load() || static_cast<int>(m_connections.size()) >= kMaxConnections) {
            ::close(fd);
            continue;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        ++m_accepted;
        // Registered before the thread starts, so that RunConnection() finds the descriptor to
        // remove.
        m_liveFds.push_back(fd);
        auto done = std::make_shared<std::atomic<bool>>(false);
        m_connections.push_back({std::thread([this, fd, done] {
                                     RunConnection(fd);
                                     done->store(true);
                                 }),
                                 done});
    }
}

void LoopbackServer::RunConnection(int fd) {
    SSL* ssl = nullptr;
    bool ok = true;
    if (m_tls != nullptr) {
        ssl = SSL_new(m_tls);
        SSL_set_fd(ssl, fd);
        // A client that rejects the certificate ends the handshake here; that is an expected outcome.
        ok = SSL_accept(ssl) == 1;
    }
    if (ok) {
        // The peer takes over ssl and frees it at the end of this block, while the descriptor is
        // still open. After a failed handshake there is no peer, so ssl is freed below.
        PeerSocket peer(fd, ssl, m_stopping);
        Serve(peer);
    } else if (ssl != nullptr) {
        SSL_free(ssl);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Removal and close happen under one lock. Otherwise Stop() could shut down a descriptor
    // number that the system had already given to another socket.
    m_liveFds.remove(fd);
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

// The caller owns the returned descriptor and has to close it.
int ConnectLoopback(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

uint16_t UnusedLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed port makes the system pick a free one at bind().
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace quillo::test

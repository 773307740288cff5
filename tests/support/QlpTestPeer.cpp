/*
 * Plays the server side of a connection: Serve publishes it as the current one, answers a proxy
 * request if told to, then reads, records and answers messages until either side ends it. Test
 * threads wait on m_changed for messages and closed connections. m_mutex guards the shared state
 * and m_writeMutex keeps writes from mixing; where both are held, m_mutex is taken first.
 */
#include "tests/support/QlpTestPeer.h"

#include <sys/socket.h>

#include <chrono>
#include <regex>
#include <thread>

namespace quillo::test {

QlpTestPeer::QlpTestPeer(Script script) : m_script(std::move(script)) {}

// Stop is called here rather than left to the base destructor, because by then Serve and the
// members it uses would be gone.
QlpTestPeer::~QlpTestPeer() {
    Stop();
}

void QlpTestPeer::SetProxyReply(std::vector<std::string> pieces) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_proxyReply = std::move(pieces);
}

std::vector<std::string> QlpTestPeer::Received() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

bool QlpTestPeer::WaitForReceived(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_received.size() >= count; });
}

bool QlpTestPeer::WaitForClosed(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_closed >= count; });
}

std::string QlpTestPeer::ConnectRequest() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connectRequest;
}

bool QlpTestPeer::WriteLocked(PeerSocket& peer, const std::string& bytes) {
    std::lock_guard<std::mutex> lock(m_writeMutex);
    return peer.WriteAll(bytes);
}

// Holding m_mutex during the write keeps Serve from clearing m_current and leaving while the
// socket is in use.
bool QlpTestPeer::Push(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_current != nullptr && WriteLocked(*m_current, bytes);
}

// Shutting the socket down ends a blocked read but leaves the descriptor open, so Serve's thread
// can still use it until it returns and counts the connection as closed.
void QlpTestPeer::CloseConnection() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_current != nullptr) {
        ::shutdown(m_current->Fd(), SHUT_RDWR);
    }
}

std::string QlpTestPeer::Answer(const std::string& request, int code, const std::string& reason,
                                const std::string& body) {
    std::string out = "QLP/4.0 " + std::to_string(code) + " " + reason + "\r\n";
    static const std::regex header("(^|\r\n)([IQ]): ?([^\r]*)");
    const std::string head = request.substr(0, request.find("\r\n\r\n"));
    for (auto it = std::sregex_iterator(head.begin(), head.end(), header); it != std::sregex_iterator();
         ++it) {
        out += (*it)[2].str() + ": " + (*it)[3].str() + "\r\n";
    }
    if (!body.empty()) {
        // The length counts bytes, not characters: a body of one Chinese character in UTF-8 gives
        // 3. Without a body the line is left out, which BodyLength reads as 0.
        out += "L: " + std::to_string(body.size()) + "\r\n";
    }
    return out + "\r\n" + body;
}

std::string QlpTestPeer::Request(const std::string& method, int callId, int cseq, const std::string& body) {
    std::string out = method + " tel:10086 QLP/4.0\r\nF: 10086\r\nI: " + std::to_string(callId) +
                      "\r\nQ: " + std::to_string(cseq) + " " + method + "\r\n";
    if (!body.empty()) {
        out += "L: " + std::to_string(body.size()) + "\r\n";
    }
    return out + "\r\n" + body;
}

size_t QlpTestPeer::BodyLength(const std::string& head) {
    static const std::regex length("(^|\r\n)L: ?([0-9]+)");
    std::smatch match;
    return std::regex_search(head, match, length) ? std::stoul(match[2].str()) : 0;
}

void QlpTestPeer::Serve(PeerSocket& peer) {
    std::vector<std::string> proxyReply;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_current = &peer;
        proxyReply = m_proxyReply;
    }
    // A destructor does this so that each return below clears m_current and counts the connection;
    // waiters are notified after the lock is released, so they can take it at once.
    struct Forget {
        QlpTestPeer* self;
        ~Forget() {
            {
                std::lock_guard<std::mutex> lock(self->m_mutex);
                self->m_current = nullptr;
                ++self->m_closed;
            }
            self->m_changed.notify_all();
        }
    } forget{this};

    if (!proxyReply.empty()) {
        std::string head;
        if (!peer.ReadUntil("\r\n\r\n", head, 1 << 16)) {
            return;
        }
        {
            // Stored before the first piece is written, so a client that has seen the reply can
            // rely on ConnectRequest.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_connectRequest = head;
        }
        for (size_t i = 0; i < proxyReply.size(); ++i) {
            // The pause falls only between pieces, so three pieces are spread over about 50 ms.
            if (i > 0 && !PauseFor(25)) {
                return;
            }
            WriteLocked(peer, proxyReply[i]);
        }
    }
    while (!Stopping()) {
        std::string head;
        if (!peer.ReadUntil("\r\n\r\n", head)) {
            return;
        }
        std::string body;
        if (!peer.ReadExact(BodyLength(head), body)) {
            return;
        }
        const std::string message = head + body;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_received.push_back(message);
        }
        // Waiters are woken before the script runs, so WaitForReceived can return before the
        // answer has been written.
        m_changed.notify_all();
        if (!m_script) {
            continue;
        }
        Reply reply = m_script(message);
        for (const std::string& bytes : reply.writes) {
            WriteLocked(peer, bytes);
        }
        if (reply.close) {
            return;
        }
    }
}

}  // namespace quillo::test

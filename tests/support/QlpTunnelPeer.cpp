/*
 * Answers tunnel POSTs in Answer, which the HTTP test server calls while the test steers it
 * through the public methods. A request is parsed, recorded, kept waiting while held, then
 * answered from the first source that applies: a queued reply, an empty body for type "d", or
 * responder answers followed by pushed text. One mutex guards the records, queues and flags. One
 * condition variable wakes both tests waiting for posts and handlers waiting for release.
 */
#include "tests/support/QlpTunnelPeer.h"

#include <chrono>

#include "tests/support/QlpTestPeer.h"

namespace quillo::test {

namespace {

const char kIdleMarker[] = "SIPP";

std::string QueryValue(const std::string& query, const std::string& name) {
    size_t pos = 0;
    while (pos <= query.size()) {
        size_t end = query.find('&', pos);
        if (end == std::string::npos) {
            end = query.size();
        }
        const std::string pair = query.substr(pos, end - pos);
        // The "=" is part of the comparison, so a longer name with the same start cannot match.
        // For "t=s&i=5" and "i", the first pair fails and the second yields "5". An absent name
        // and an empty value both give an empty string.
        if (pair.compare(0, name.size() + 1, name + "=") == 0) {
            return pair.substr(name.size() + 1);
        }
        pos = end + 1;
    }
    return {};
}

}  // namespace

QlpTunnelPeer::QlpTunnelPeer(Responder responder)
    : m_responder(std::move(responder)),
      m_server(std::make_unique<HttpTestServer>([this](const HttpRecordedRequest& r) { return Answer(r); })) {}

QlpTunnelPeer::~QlpTunnelPeer() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
    }
    // A handler still held must wake before the server is torn down, since no Release may follow.
    m_changed.notify_all();
    m_server.reset();
}

std::string QlpTunnelPeer::Url() const {
    return m_server->Url("/tunnel");
}

void QlpTunnelPeer::QueueReply(Reply reply) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replies.push_back(std::move(reply));
}

void QlpTunnelPeer::Push(const std::string& messages) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pushed += messages;
}

void QlpTunnelPeer::Hold() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held = true;
}

void QlpTunnelPeer::Release() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = false;
    }
    m_changed.notify_all();
}

std::vector<QlpTunnelPeer::Post> QlpTunnelPeer::Posts() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_posts;
}

size_t QlpTunnelPeer::PostCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_posts.size();
}

bool QlpTunnelPeer::WaitForPosts(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_posts.size() >= count; });
}

std::vector<std::string> QlpTunnelPeer::SplitMessages(const std::string& text) {
    std::vector<std::string> messages;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t headEnd = text.find("\r\n\r\n", pos);
        if (headEnd == std::string::npos) {
            messages.push_back(text.substr(pos));
            break;
        }
        const std::string head = text.substr(pos, headEnd + 4 - pos);
        const size_t bodyLength = QlpTestPeer::BodyLength(head);
        // A head of 40 bytes with a body length of 10 gives a 50-byte message. If fewer bytes
        // remain, substr takes what is there and pos passes the end, which stops the loop.
        messages.push_back(text.substr(pos, head.size() + bodyLength));
        pos += head.size() + bodyLength;
    }
    return messages;
}

HttpScriptedReply QlpTunnelPeer::Answer(const HttpRecordedRequest& request) {
    Post post;
    post.http = request;
    const size_t mark = request.target.find('?');
    post.query = mark == std::string::npos ? std::string() : request.target.substr(mark + 1);
    post.type = QueryValue(post.query, "t");
    post.counter = QueryValue(post.query, "i");
    post.idle = request.body == kIdleMarker;
    std::string text = request.body;
    if (text.size() >= 4 && text.compare(text.size() - 4, 4, kIdleMarker) == 0) {
        text.resize(text.size() - 4);
    }
    post.messages = SplitMessages(text);

    std::unique_lock<std::mutex> lock(m_mutex);
    // Recorded before the hold, so WaitForPosts can see a request whose answer is still pending.
    m_posts.push_back(post);
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return !m_held || m_closing; });
    if (!m_replies.empty()) {
        Reply scripted = std::move(m_replies.front());
        m_replies.pop_front();
        HttpScriptedReply reply;
        reply.status = scripted.status;
        reply.reason = scripted.status == 200 ? "OK" : "Scripted";
        reply.body = std::move(scripted.body);
        return reply;
    }
    if (post.type == "d") {
        return HttpScriptedReply::Body({});
    }
    // Taken under the lock before the responder runs, so anything pushed from now on goes into a
    // later reply.
    const std::string pushed = std::move(m_pushed);
    m_pushed.clear();
    // The responder runs unlocked, so it may call this peer's locking methods without deadlock.
    lock.unlock();
    std::string body;
    if (m_responder) {
        for (const std::string& message : post.messages) {
            for (const std::string& answer : m_responder(message)) {
                body += answer;
            }
        }
    }
    return HttpScriptedReply::Body(body + pushed + kIdleMarker);
}

}  // namespace quillo::test

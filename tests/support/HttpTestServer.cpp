/*
 * Two scripted HTTP/1.1 peers share one request parser, ReadHttpRequest, which turns the bytes of
 * a PeerSocket into a recorded request. HttpTestServer::Serve loops over a connection: it records
 * the request, asks a copy of the handler for a reply, and writes head, body and filler in the
 * order the reply scripts. HttpProxyServer::Serve handles a single request per connection: it
 * checks credentials, picks a loopback port, and then relays raw bytes until a side closes. The
 * mutex in each class guards what tests read or change while Serve runs: the recorded requests,
 * the handler and the target map.
 */
#include "tests/support/HttpTestServer.h"

#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace quillo::test {
namespace {

// The lambda takes unsigned char because tolower is undefined for negative values, which a plain
// char above 0x7F could give.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string Trim(const std::string& s) {
    // For a blank string both searches give npos, so the check on b keeps substr from being called
    // with an invalid start.
    auto b = s.find_first_not_of(" \t");
    auto e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::string Base64(const std::string& data) {
    // Four characters for each group of up to three bytes, plus one for the NUL that
    // EVP_EncodeBlock appends. Five bytes need 4 * 2 + 1 = 9; the call returns 8 and the resize
    // drops the NUL.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

// Returns false as soon as a write fails or pause reports false, and the caller then gives up the
// connection. A 10-byte body with pieceSize 4 goes out as 4, 4 and 2 bytes with two pauses between
// them.
bool WriteBody(PeerSocket& peer, const HttpScriptedReply& reply, const std::string& body,
               const std::function<bool(int)>& pause) {
    size_t piece = reply.pieceSize == 0 ? std::max<size_t>(body.size(), 1) : reply.pieceSize;
    for (size_t off = 0; off < body.size(); off += piece) {
        std::string part = body.substr(off, piece);
        if (reply.chunked) {
            char size[32];
            // Chunk sizes are hexadecimal: a piece of 26 bytes is preceded by "1a".
            std::snprintf(size, sizeof(size), "%zx\r\n", part.size());
            part = size + part + "\r\n";
        }
        if (!peer.WriteAll(part)) {
            return false;
        }
        if (reply.pieceDelayMs > 0 && off + piece < body.size() && !pause(reply.pieceDelayMs)) {
            return false;
        }
    }
    // The zero-size chunk ends a chunked body, and is needed for an empty body too, where the loop
    // writes nothing.
    return !reply.chunked || peer.WriteAll("0\r\n\r\n");
}

// Copies bytes both ways between the two sockets until either side closes.
void Relay(PeerSocket& client, int target, const std::atomic<bool>& stopping) {
    // The stop flag is looked at on each round, and the waits inside are short, so an idle tunnel
    // does not hold up a stopping server.
    while (!stopping.load()) {
        pollfd p{target, POLLIN, 0};
        std::string data;
        if (client.ReadSome(data, 65536, 10)) {
            // MSG_NOSIGNAL turns a write to a closed target into an error result instead of a
            // SIGPIPE that would end the test process. A short send also ends the relay.
            if (::send(target, data.data(), data.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(data.size())) {
                return;
            }
            continue;
        }
        int r = ::poll(&p, 1, 10);
        if (r > 0) {
            char buffer[65536];
            ssize_t n = ::recv(target, buffer, sizeof(buffer), 0);
            // Zero means the target closed and a negative value is an error; both must be ruled
            // out before n is cast to size_t.
            if (n <= 0 || !client.WriteAll(std::string(buffer, static_cast<size_t>(n)))) {
                return;
            }
        }
        // A closed client shows as a failing read with nothing pending; probe it without waiting.
        pollfd c{client.Fd(), POLLIN | POLLRDHUP, 0};
        if (::poll(&c, 1, 0) > 0 && (c.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0 &&
            !client.ReadSome(data, 65536, 0)) {
            return;
        }
    }
}

// Only loopback targets are reachable through the test proxy.
bool LoopbackTarget(const std::string& host) {
    return host == "127.0.0.1" || host == "localhost";
}

bool SplitHostPort(const std::string& hostPort, std::string& host, uint16_t& port, uint16_t defaultPort) {
    // "localhost:8080" splits into localhost and 8080, while "localhost" alone takes defaultPort.
    // A port that is not a number becomes 0 through atoi and makes the result false.
    auto colon = hostPort.rfind(':');
    host = colon == std::string::npos ? hostPort : hostPort.substr(0, colon);
    port = colon == std::string::npos ? defaultPort
                                      : static_cast<uint16_t>(std::atoi(hostPort.c_str() + colon + 1));
    return port != 0;
}

}  // namespace

std::string HttpRecordedRequest::Header(const std::string& name) const {
    std::string key = Lower(name);
    for (const auto& h : headers) {
        if (Lower(h.first) == key) {
            return h.second;
        }
    }
    return {};
}

// Lets a test notice a repeated header, which Header() hides by returning the first match.
int HttpRecordedRequest::HeaderCount(const std::string& name) const {
    std::string key = Lower(name);
    return static_cast<int>(
        std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return Lower(h.first) == key; }));
}

bool ReadHttpRequest(PeerSocket& peer, HttpRecordedRequest& out) {
    // The caller reuses one object across keep-alive requests, so headers and body of the previous
    // one must be cleared first.
    out = HttpRecordedRequest();
    if (!peer.ReadUntil("\r\n\r\n", out.head, 1 << 20)) {
        return false;
    }
    size_t lineEnd = out.head.find("\r\n");
    std::string requestLine = out.head.substr(0, lineEnd);
    // The target lies between the first and the last space, so a target that itself contains
    // spaces stays whole. A single space makes both positions equal, and the head counts as
    // malformed.
    auto sp1 = requestLine.find(' ');
    auto sp2 = requestLine.rfind(' ');
    if (sp1 == std::string::npos || sp2 == sp1) {
        return false;
    }
    out.method = requestLine.substr(0, sp1);
    out.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    out.version = requestLine.substr(sp2 + 1);
    size_t pos = lineEnd + 2;
    // The last two bytes are the empty line. For "GET / HTTP/1.1", "A: b" and the empty line the
    // head has 24 bytes: pos starts at 16, moves to 22 and the loop ends.
    while (pos < out.head.size() - 2) {
        size_t end = out.head.find("\r\n", pos);
        std::string line = out.head.substr(pos, end - pos);
        auto colon = line.find(':');
        // A line without a colon is left out of headers but can still be seen in head.
        if (colon != std::string::npos) {
            out.headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
        }
        pos = end + 2;
    }
    // Chunked framing wins over Content-Length when both are present.
    if (Lower(out.Header("Transfer-Encoding")) == "chunked") {
        while (true) {
            std::string sizeLine;
            if (!peer.ReadLine(sizeLine)) {
                return false;
            }
            size_t size = std::strtoul(sizeLine.c_str(), nullptr, 16);
            std::string chunk;
            // The two extra bytes are the line break after the chunk data. After the zero chunk
            // they are the empty line that ends the body, so the next request starts right behind
            // them.
            if (!peer.ReadExact(size + 2, chunk)) {
                return false;
            }
            if (size == 0) {
                return true;
            }
            out.body += chunk.substr(0, size);
        }
    }
    std::string length = out.Header("Content-Length");
    if (!length.empty()) {
        return peer.ReadExact(std::strtoul(length.c_str(), nullptr, 10), out.body);
    }
    return true;
}

HttpTestServer::HttpTestServer(Handler handler, SSL_CTX* tls)
    : LoopbackServer(tls), m_tlsContext(tls), m_handler(std::move(handler)) {
    // Started in the constructor body, once the handler and mutex that Serve uses have been
    // constructed.
    Start();
}

HttpTestServer::~HttpTestServer() {
    // Stopping must happen here, while the members and this class's Serve override still exist; in
    // the base destructor both would be gone.
    Stop();
}

// Takes effect from the next request read; one already being answered keeps the handler it copied.
void HttpTestServer::SetHandler(Handler handler) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handler = std::move(handler);
}

std::vector<HttpRecordedRequest> HttpTestServer::Requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

std::string HttpTestServer::Url(const std::string& path) const {
    return std::string(m_tlsContext != nullptr ? "https" : "http") + "://127.0.0.1:" + std::to_string(Port()) + path;
}

void HttpTestServer::Serve(PeerSocket& peer) {
    HttpRecordedRequest request;
    while (ReadHttpRequest(peer, request)) {
        Handler handler;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Recorded before the handler runs, so a handler that calls Requests() finds the
            // current request in it.
            m_requests.push_back(request);
            // The copy lets the handler run without the lock, so it can call SetHandler() or
            // Requests() without deadlocking on the non-recursive mutex.
            handler = m_handler;
        }
        HttpScriptedReply reply;
        if (handler) {
            reply = handler(request);
        } else {
            reply.body = "ok";
        }
        if (reply.stall) {
            PauseFor(60000);
            return;
        }
        std::string body = reply.echo ? request.head + request.body : reply.body;
        std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
        // The first write carries the status line together with X-Line-0; clearing head afterwards
        // keeps them from being sent again with the remaining headers.
        for (int i = 0; i < reply.headerLines; ++i) {
            head += "X-Line-" + std::to_string(i) + ": " + std::to_string(i) + "\r\n";
            if (!peer.WriteAll(head) || !PauseFor(reply.headerLineDelayMs)) {
                return;
            }
            head.clear();
        }
        for (const auto& h : reply.headers) {
            head += h.first + ": " + h.second + "\r\n";
        }
        // announcedLength has no effect on a chunked reply. With a 5-byte body and announcedLength
        // 100, the client is left expecting 95 more bytes.
        head += reply.chunked ? "Transfer-Encoding: chunked\r\n"
                              : "Content-Length: " +
                                    std::to_string(reply.announcedLength != 0 ? reply.announcedLength : body.size()) +
                                    "\r\n";
        bool close = reply.close || Lower(request.Header("Connection")) == "close";
        if (close) {
            head += "Connection: close\r\n";
        }
        head += "\r\n";
        if (!peer.WriteAll(head)) {
            return;
        }
        if (reply.stallAfterHeaders) {
            PauseFor(60000);
            return;
        }
        if (!WriteBody(peer, reply, body, [this](int ms) { return PauseFor(ms); })) {
            return;
        }
        const std::string filler(64 * 1024, 'x');
        // 150000 filler bytes go out as 65536, 65536 and 18928. Checking Stopping() between pieces
        // keeps a huge count from delaying shutdown.
        for (uint64_t left = reply.fillerBytes; left > 0 && !Stopping();) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(left, filler.size()));
            if (!peer.WriteAll(n == filler.size() ? filler : filler.substr(0, n))) {
                return;
            }
            left -= n;
        }
        // Filler can run past the announced body, so the connection cannot carry another reply and
        // is given up.
        if (close || reply.fillerBytes > 0) {
            return;
        }
    }
}

HttpProxyServer::HttpProxyServer(std::string user, std::string password)
    : m_user(std::move(user)), m_password(std::move(password)) {
    Start();
}

HttpProxyServer::~HttpProxyServer() {
    Stop();
}

std::vector<HttpRecordedRequest> HttpProxyServer::Requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

void HttpProxyServer::MapTarget(const std::string& hostPort, uint16_t loopbackPort) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_targets[hostPort] = loopbackPort;
}

bool HttpProxyServer::MappedTarget(const std::string& hostPort, uint16_t& port) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_targets.find(hostPort);
    if (it == m_targets.end()) return false;
    // port is written on a match alone; otherwise the caller's value stays as it was.
    port = it->second;
    return true;
}

bool HttpProxyServer::Authorized(const HttpRecordedRequest& request) const {
    // An empty user name turns the check off. Otherwise the whole header value must match,
    // including the spelling of "Basic".
    return m_user.empty() || request.Header("Proxy-Authorization") == "Basic " + Base64(m_user + ":" + m_password);
}

void HttpProxyServer::Serve(PeerSocket& peer) {
    HttpRecordedRequest request;
    if (!ReadHttpRequest(peer, request)) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Recorded before the credentials are checked, so requests answered with 407 show up in
        // Requests() too.
        m_requests.push_back(request);
    }
    if (!Authorized(request)) {
        peer.WriteAll(
            "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"test\"\r\n"
            "Content-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    std::string host;
    uint16_t port = 0;
    std::string forward;
    if (request.method == "CONNECT") {
        // The map is consulted before the loopback rule, which is how a CONNECT to an outside host
        // name can be accepted; the connection still goes to a loopback port.
        if (MappedTarget(request.target, port)) {
            host = "127.0.0.1";
        } else if (!SplitHostPort(request.target, host, port, 443) || !LoopbackTarget(host)) {
            peer.WriteAll("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
            return;
        }
    } else {
        // Absolute form: http://host[:port]/path
        const std::string prefix = "http://";
        if (request.target.compare(0, prefix.size(), prefix) != 0) {
            peer.WriteAll("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        std::string rest = request.target.substr(prefix.size());
        auto slash = rest.find('/');
        std::string path = slash == std::string::npos ? "/" : rest.substr(slash);
        if (!SplitHostPort(rest.substr(0, slash), host, port, 80) || !LoopbackTarget(host)) {
            peer.WriteAll("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        forward = request.method + " " + path + " " + request.version + "\r\n";
        for (const auto& h : request.headers) {
            std::string name = Lower(h.first);
            // These headers concern the hop between client and proxy, so the credentials do not
            // reach the target, and the client's Connection header cannot contradict the one added
            // below.
            if (name != "proxy-authorization" && name != "proxy-connection" && name != "connection") {
                forward += h.first + ": " + h.second + "\r\n";
            }
        }
        // Asking the target to close after its answer is what lets Relay end, since it does not
        // parse the response.
        forward += "Connection: close\r\n\r\n" + request.body;
    }
    int target = ConnectLoopback(port);
    if (target < 0) {
        peer.WriteAll("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    // A CONNECT client hears 200 once the target is connected, and what follows is passed on
    // unparsed, TLS included. Other methods send the rewritten request first. If this step fails,
    // the relay is skipped but the target socket is still closed.
    bool ok = request.method == "CONNECT"
                  ? peer.WriteAll("HTTP/1.1 200 Connection established\r\n\r\n")
                  : ::send(target, forward.data(), forward.size(), MSG_NOSIGNAL) ==
                        static_cast<ssize_t>(forward.size());
    if (ok) {
        Relay(peer, target, StopFlag());
    }
    ::close(target);
}

}  // namespace quillo::test

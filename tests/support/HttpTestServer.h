// Loopback HTTP/1.1 peers: a scripted origin server (plain or TLS) and a forward proxy (absolute-form requests
// and CONNECT, optionally demanding Basic authentication). Both record every request they read, byte for byte.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/LoopbackServer.h"

namespace quillo::test {

struct HttpRecordedRequest {
    std::string method;
    std::string target;
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string head;  // request line and header lines exactly as received, through the empty line
    std::string body;

    // Value of the first header of that name (compared without case); empty when absent.
    std::string Header(const std::string& name) const;
    int HeaderCount(const std::string& name) const;
};

// What the server answers to one request.
struct HttpScriptedReply {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool echo = false;           // the body is the request's head and body as received
    bool chunked = false;        // Transfer-Encoding: chunked instead of Content-Length
    size_t pieceSize = 0;        // write the body in pieces of this size (0: at once)
    int pieceDelayMs = 0;        // pause between pieces (slow streaming)
    bool stall = false;          // read the request and never answer
    bool stallAfterHeaders = false;  // send the status line and headers, then nothing
    bool close = false;          // close the connection after the answer
    // Hostile answers.
    uint64_t announcedLength = 0;  // Content-Length sent instead of the body's size (0: the body's size)
    uint64_t fillerBytes = 0;      // filler written after the body, in 64 KB pieces, until done or refused
    int headerLines = 0;           // extra header lines sent one at a time before the others,
    int headerLineDelayMs = 0;     // this far apart

    static HttpScriptedReply Echo() {
        HttpScriptedReply r;
        r.echo = true;
        return r;
    }
    static HttpScriptedReply Stall() {
        HttpScriptedReply r;
        r.stall = true;
        return r;
    }
    static HttpScriptedReply Body(std::string body) {
        HttpScriptedReply r;
        r.body = std::move(body);
        return r;
    }
};

class HttpTestServer : public LoopbackServer {
public:
    using Handler = std::function<HttpScriptedReply(const HttpRecordedRequest&)>;

    // Without a handler every request gets 200 with the body "ok". tls: a server context (TestTls) or null.
    explicit HttpTestServer(Handler handler = {}, SSL_CTX* tls = nullptr);
    ~HttpTestServer() override;

    void SetHandler(Handler handler);
    std::vector<HttpRecordedRequest> Requests() const;
    // "http://127.0.0.1:<port><path>" (https with TLS).
    std::string Url(const std::string& path = "/") const;

protected:
    void Serve(PeerSocket& peer) override;

private:
    SSL_CTX* m_tlsContext;
    mutable std::mutex m_mutex;
    Handler m_handler;
    std::vector<HttpRecordedRequest> m_requests;
};

class HttpProxyServer : public LoopbackServer {
public:
    // With a user name, requests without "Proxy-Authorization: Basic <user:password>" get 407.
    explicit HttpProxyServer(std::string user = {}, std::string password = {});
    ~HttpProxyServer() override;

    std::vector<HttpRecordedRequest> Requests() const;
    // A CONNECT to exactly "host:port" reaches this loopback port instead: an address a test cannot listen on
    // (a service's port 443) leads to a loopback peer.
    void MapTarget(const std::string& hostPort, uint16_t loopbackPort);

protected:
    void Serve(PeerSocket& peer) override;

private:
    bool Authorized(const HttpRecordedRequest& request) const;
    bool MappedTarget(const std::string& hostPort, uint16_t& port) const;

    std::string m_user;
    std::string m_password;
    mutable std::mutex m_mutex;
    std::vector<HttpRecordedRequest> m_requests;
    std::map<std::string, uint16_t> m_targets;
};

// Reads one request (head and Content-Length or chunked body). False on end of stream, time-out or a malformed
// head.
bool ReadHttpRequest(PeerSocket& peer, HttpRecordedRequest& out);

}  // namespace quillo::test

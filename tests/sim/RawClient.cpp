/*
 * Exchanges bytes with the local service over one blocking socket, plain or TLS. Arriving bytes
 * collect in m_buffer: Fill appends to it, and ReadHttp and ReadQlp cut complete messages off its
 * front, leaving the rest for the next call. Both try the buffer before they wait, under one
 * deadline for the whole call. WaitClosed throws away what it reads, so it belongs at the end of a
 * link's use. SplitQlp applies the QLP framing to text already in hand.
 */
#include "tests/sim/RawClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace quillo::sim::test {
namespace {

std::string Lower(std::string text) {
    // std::tolower is undefined for negative values, hence the cast to unsigned char first.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Expects the head with the line end of its last header, which is where the loop stops. Lines
// without a colon are skipped, one blank after the colon is dropped, and emplace keeps the first
// of repeated names. "Q: 11 S" is stored as Q with the value "11 S".
bool ParseQlpHead(const std::string& head, QlpWire& message) {
    std::size_t lineEnd = head.find("\r\n");
    message.startLine = head.substr(0, lineEnd);
    while (lineEnd != std::string::npos && lineEnd + 2 < head.size()) {
        const std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        if (!value.empty() && value[0] == ' ') value.erase(0, 1);
        message.headers.emplace(line.substr(0, colon), value);
    }
    return true;
}

// One QLP message from the front of text; false when it is not complete.
bool TakeQlp(std::string& text, QlpWire& message) {
    const std::size_t end = text.find("\r\n\r\n");
    // Until a message is complete, text stays untouched, so the caller can append more and try
    // again.
    if (end == std::string::npos) return false;
    QlpWire parsed;
    ParseQlpHead(text.substr(0, end + 2), parsed);
    // Without an L header the message has no body. With the blank line at 40 and "L: 10", 40 + 4 +
    // 10 = 54 bytes must be there.
    std::size_t length = 0;
    if (auto it = parsed.headers.find("L"); it != parsed.headers.end()) length = std::stoul(it->second);
    if (text.size() < end + 4 + length) return false;
    parsed.body = text.substr(end + 4, length);
    parsed.text = text.substr(0, end + 4 + length);
    text.erase(0, end + 4 + length);
    message = std::move(parsed);
    return true;
}

}  // namespace

// Does not throw on a failed connection: each early return leaves m_ok false, Connected() reports
// it, and the destructor releases whatever was made.
RawClient::RawClient(uint16_t port, bool tls, const std::string& caFile) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    if (!tls) {
        m_ok = true;
        return;
    }
    m_ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER, nullptr);
    if (SSL_CTX_load_verify_locations(m_ctx, caFile.c_str(), nullptr) != 1) return;
    m_ssl = SSL_new(m_ctx);
    // The name has to be set before SSL_connect, because the certificate is checked during the
    // handshake.
    SSL_set1_host(m_ssl, "127.0.0.1");
    SSL_set_fd(m_ssl, m_fd);
    m_ok = SSL_connect(m_ssl) == 1;
}

RawClient::~RawClient() {
    if (m_ssl != nullptr) SSL_free(m_ssl);
    if (m_ctx != nullptr) SSL_CTX_free(m_ctx);
    // SSL_set_fd does not hand over ownership of the socket, so it is closed separately, after the
    // TLS objects that use it.
    if (m_fd >= 0) ::close(m_fd);
}

bool RawClient::Send(const std::string& bytes) {
    if (!Connected()) return false;
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // One call may take only a part of the bytes, so the loop goes on from there. MSG_NOSIGNAL
        // turns a closed peer into an error result instead of a signal that would end the test.
        const int n = m_ssl != nullptr
                          ? SSL_write(m_ssl, bytes.data() + sent, static_cast<int>(bytes.size() - sent))
                          : static_cast<int>(::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL));
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool RawClient::Fill(int timeoutMs) {
    if (!Connected()) return false;
    // TLS may hold bytes it has already decrypted. The socket shows nothing for them, so polling
    // could wait in vain.
    if (m_ssl == nullptr || SSL_pending(m_ssl) == 0) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return false;
    }
    char chunk[16384];
    const int n = m_ssl != nullptr ? SSL_read(m_ssl, chunk, sizeof chunk)
                                   : static_cast<int>(::recv(m_fd, chunk, sizeof chunk, 0));
    if (n <= 0) return false;
    m_buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
}

bool RawClient::ReadHttp(HttpAnswer& answer, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const std::size_t end = m_buffer.find("\r\n\r\n");
        if (end != std::string::npos) {
            HttpAnswer parsed;
            const std::string head = m_buffer.substr(0, end);
            // In "HTTP/1.1 200 OK" the status code starts at index 9.
            parsed.status = std::atoi(head.substr(9, 3).c_str());
            std::size_t lineEnd = head.find("\r\n");
            while (lineEnd != std::string::npos) {
                const std::size_t start = lineEnd + 2;
                lineEnd = head.find("\r\n", start);
                const std::string line = head.substr(start, lineEnd == std::string::npos ? lineEnd : lineEnd - start);
                const std::size_t colon = line.find(':');
                if (colon != std::string::npos) {
                    // Assignment lets the last of repeated names win, unlike the QLP parser, which
                    // keeps the first.
                    parsed.headers[Lower(line.substr(0, colon))] = line.substr(line.find_first_not_of(' ', colon + 1));
                }
            }
            const std::size_t length =
                parsed.headers.count("content-length") ? std::stoul(parsed.headers["content-length"]) : 0;
            if (m_buffer.size() >= end + 4 + length) {
                parsed.body = m_buffer.substr(end + 4, length);
                m_buffer.erase(0, end + 4 + length);
                answer = std::move(parsed);
                return true;
            }
        }
        // The remaining time is worked out anew each round, so bytes that trickle in do not extend
        // the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !Fill(static_cast<int>(left.count()))) return false;
    }
}

bool RawClient::ReadQlp(QlpWire& message, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (TakeQlp(m_buffer, message)) return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !Fill(static_cast<int>(left.count()))) return false;
    }
}

bool RawClient::WaitClosed(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char chunk[4096];
        const int n = m_ssl != nullptr ? SSL_read(m_ssl, chunk, sizeof chunk)
                                       : static_cast<int>(::recv(m_fd, chunk, sizeof chunk, 0));
        // A read error counts as closed too, a time-out does not.
        if (n <= 0) return true;
    }
}

// The extra header lines come without line ends, which are added here. Content-Length is sent even
// for an empty body, and a failed exchange shows as status -1.
HttpAnswer RawClient::Http(const std::string& method, const std::string& target, const std::string& body,
                           const std::vector<std::string>& extraHeaders) {
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const std::string& line : extraHeaders) request += line + "\r\n";
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    HttpAnswer answer;
    if (!Send(request) || !ReadHttp(answer)) answer.status = -1;
    return answer;
}

// Works on a copy, and an incomplete message at the end is dropped.
std::vector<QlpWire> SplitQlp(const std::string& text) {
    std::vector<QlpWire> out;
    std::string rest = text;
    QlpWire message;
    while (TakeQlp(rest, message)) out.push_back(message);
    return out;
}

}  // namespace quillo::sim::test

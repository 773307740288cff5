// A raw-byte client for the local service's tests: a blocking TCP connection to 127.0.0.1, optionally TLS with
// the service CA as the only trust anchor and the host name checked, that sends bytes as the test typed them and
// reads HTTP answers and QLP messages by their own framing. Every wait is bounded.
#pragma once

#include <openssl/ssl.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/EventWait.h"

namespace quillo::sim::test {

using quillo::test::kEventWaitMs;

struct HttpAnswer {
    int status = 0;
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
};

struct QlpWire {
    std::string startLine;
    std::map<std::string, std::string> headers;  // by compact name as sent
    std::string body;
    std::string text;  // the whole message
};

class RawClient {
  public:
    // Connects; tls uses caFile as the trust anchor and checks the name "127.0.0.1".
    RawClient(uint16_t port, bool tls = false, const std::string& caFile = {});
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connected() const { return m_fd >= 0 && m_ok; }
    bool Send(const std::string& bytes);
    // False when the peer closed or nothing came in time (by default, as long as ctest lets a test run).
    bool ReadHttp(HttpAnswer& answer, int timeoutMs = kEventWaitMs);
    bool ReadQlp(QlpWire& message, int timeoutMs = kEventWaitMs);
    // True once the peer has closed the connection (reading and dropping what still comes).
    bool WaitClosed(int timeoutMs = kEventWaitMs);

    // Sends a request and reads its answer.
    HttpAnswer Http(const std::string& method, const std::string& target, const std::string& body = {},
                    const std::vector<std::string>& extraHeaders = {});

  private:
    // Appends what arrives within the time; false on close, error or time-out.
    bool Fill(int timeoutMs);

    int m_fd = -1;
    bool m_ok = false;
    SSL_CTX* m_ctx = nullptr;
    SSL* m_ssl = nullptr;
    std::string m_buffer;
};

// Splits the QLP text of a tunnel reply into messages (each head and as many body bytes as its L says).
std::vector<QlpWire> SplitQlp(const std::string& text);

}  // namespace quillo::sim::test

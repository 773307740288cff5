// A certificate authority made when a test first asks for it, with server certificates for the loopback peers:
// one valid for 127.0.0.1 and localhost, and one issued for another host name. The CA certificate is written to
// a PEM file that tests hand to the code under test as its extra trusted CA.
#pragma once

#include <openssl/ssl.h>

#include <string>

namespace quillo::test {

class TestTls {
public:
    static TestTls& Get();

    // PEM file holding the test CA certificate.
    const std::string& CaFile() const { return m_caFile; }
    // Server contexts (owned here, alive for the whole process).
    SSL_CTX* ServerContext() const { return m_server; }
    SSL_CTX* WrongHostServerContext() const { return m_wrongHost; }

    TestTls(const TestTls&) = delete;
    TestTls& operator=(const TestTls&) = delete;
    ~TestTls();

private:
    TestTls();

    std::string m_dir;
    std::string m_caFile;
    SSL_CTX* m_server = nullptr;
    SSL_CTX* m_wrongHost = nullptr;
};

}  // namespace quillo::test

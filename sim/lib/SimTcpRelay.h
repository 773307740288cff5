// CSimTcpRelay: the local service's TCP relay for peer-to-peer file transfers. It listens on 127.0.0.1; each
// client that connects sends one 36-byte relay request (marker, type 1, payload length 12, the low 32 bits of the
// file size, the session GUID, its own id and the two numbers of a credential the service issued) and is answered
// at once with a 28-byte reply of status 0 (a credential the service never issued gets status 1 and the
// connection ends). Two connections with the same session GUID and credential become a pair whose bytes are piped
// both ways; until its partner comes a connection is not read any further, so the relay holds nothing for it. A
// third connection for a pair is refused. Bytes piped are counted, and a test can have every pair cut (both
// connections closed) once it has piped a given number of bytes. The frames are read here, not with the client's
// codec; only the marker constant is shared. Runs on the io_context it is given (the service thread); bounded in
// credentials kept and connections waiting.
#pragma once

#include <utility>  // before Asio, whose awaitable needs std::exchange

#include <boost/asio.hpp>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>

#include "sim/lib/SimCrypto.h"

namespace quillo::sim {

class CSimTcpRelay {
  public:
    CSimTcpRelay(boost::asio::io_context& io, SimRandom random);
    ~CSimTcpRelay();
    CSimTcpRelay(const CSimTcpRelay&) = delete;
    CSimTcpRelay& operator=(const CSimTcpRelay&) = delete;

    // Listens on 127.0.0.1 (port 0: an ephemeral one); false with a message when it cannot.
    bool Open(uint16_t port, std::string& error);
    // Stops listening and closes every connection.
    void Close();
    uint16_t Port() const { return m_port; }

    // A fresh credential "n1.n2" (two unsigned 32-bit decimal numbers) that one pair may use.
    std::string IssueCredential();
    // From now on every pair is cut once it has piped this many bytes, both ways together (0: never).
    void CutAfter(int64_t bytes) { m_cutAfter = bytes; }

    int64_t BytesPiped() const { return m_bytesPiped; }
    int Pairs() const { return m_pairs; }
    int Refused() const { return m_refused; }
    int Cuts() const { return m_cuts; }

    static constexpr std::size_t kMaxCredentials = 1000;
    static constexpr std::size_t kMaxConnections = 256;

  private:
    struct TConnection;
    struct TPair;
    // Session GUID bytes and the credential's two numbers.
    using Key = std::tuple<std::string, uint32_t, uint32_t>;

    void Accept();
    void ReadRequest(const std::shared_ptr<TConnection>& connection);
    void OnRequest(const std::shared_ptr<TConnection>& connection);
    void StartPair(const std::shared_ptr<TConnection>& first, const std::shared_ptr<TConnection>& second);
    // Reads from one side of the pair and writes to the other, one buffer at a time.
    void Pump(const std::shared_ptr<TPair>& pair, int from);
    void Cut(const std::shared_ptr<TPair>& pair);
    void Drop(const std::shared_ptr<TConnection>& connection);

    boost::asio::io_context& m_io;
    SimRandom m_random;
    std::unique_ptr<boost::asio::ip::tcp::acceptor> m_acceptor;
    uint16_t m_port = 0;
    std::set<std::pair<uint32_t, uint32_t>> m_credentials;
    std::deque<std::pair<uint32_t, uint32_t>> m_credentialOrder;
    std::set<std::shared_ptr<TConnection>> m_connections;
    std::map<Key, std::weak_ptr<TConnection>> m_waiting;
    int64_t m_cutAfter = 0;
    int64_t m_bytesPiped = 0;
    int m_pairs = 0;
    int m_refused = 0;
    int m_cuts = 0;
};

}  // namespace quillo::sim

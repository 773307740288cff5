/*
 * Accepts local connections, reads one fixed-size request from each and joins two with the same
 * key into a pair whose bytes are passed both ways. Control runs through completion handlers:
 * Accept starts ReadRequest, OnRequest answers and either parks the connection or calls StartPair,
 * and Pump then keeps itself going per direction until Cut. The handlers hold shared pointers that
 * keep connections and pairs alive while an operation is pending. Credentials have to come from
 * IssueCredential before a request can use them.
 */
#include "sim/lib/SimTcpRelay.h"

#include <algorithm>

// Only the marker byte is shared with the client's frames; the relay reads its frames itself.
#include "zqlib/biz/fileshare/P2PFrames.h"

namespace quillo::sim {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Both frames have 24 leading bytes followed by the payload whose length stands in byte 3: 24 + 12
// for the request and 24 + 4 for the reply.
constexpr std::size_t kRequestSize = 36;
constexpr std::size_t kReplySize = 28;
constexpr std::size_t kPipeBuffer = 64 * 1024;

// Reads the lowest byte first, so 01 02 00 00 gives 513. The casts come before the shifts because
// a byte of 0x80 or more shifted by 24 as an int would overflow.
uint32_t ReadU32(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

}  // namespace

// The request and reply buffers live here because Asio does not copy them; they must stay in place
// until the operation using them has completed.
struct CSimTcpRelay::TConnection {
    explicit TConnection(asio::io_context& io) : socket(io) {}
    tcp::socket socket;
    std::array<unsigned char, kRequestSize> request{};
    std::string reply;
    Key key;
};

// One buffer per direction, indexed by the side that is read. The piped count covers both
// directions together, and cut marks that the sockets are already being closed.
struct CSimTcpRelay::TPair {
    std::shared_ptr<TConnection> sides[2];
    std::array<std::array<char, kPipeBuffer>, 2> buffers{};
    int64_t piped = 0;
    bool cut = false;
};

CSimTcpRelay::CSimTcpRelay(asio::io_context& io, SimRandom random) : m_io(io), m_random(std::move(random)) {}

CSimTcpRelay::~CSimTcpRelay() { Close(); }

bool CSimTcpRelay::Open(uint16_t port, std::string& error) {
    try {
        // The acceptor is built in a local and moved into the member only once it listens, so a
        // failure leaves the member as it was. The port is read back because 0 lets the system
        // choose one.
        auto acceptor = std::make_unique<tcp::acceptor>(m_io);
        const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
        acceptor->open(endpoint.protocol());
        acceptor->set_option(tcp::acceptor::reuse_address(true));
        acceptor->bind(endpoint);
        acceptor->listen();
        m_port = acceptor->local_endpoint().port();
        m_acceptor = std::move(acceptor);
    } catch (const boost::system::system_error& e) {
        error = std::string("tcp relay: ") + e.what();
        return false;
    }
    Accept();
    return true;
}

void CSimTcpRelay::Close() {
    if (m_acceptor) {
        boost::system::error_code ignored;
        m_acceptor->close(ignored);
        m_acceptor.reset();
    }
    // Works on a copy, because Drop erases from m_connections and would invalidate the iterator of
    // a loop over the set itself.
    const auto open = m_connections;
    for (const auto& connection : open) Drop(connection);
    m_waiting.clear();
}

// Draws eight random bytes until they give a pair of numbers not currently held; the bytes 01 00
// 00 00 02 00 00 00 become "1.2".
std::string CSimTcpRelay::IssueCredential() {
    std::pair<uint32_t, uint32_t> numbers;
    do {
        unsigned char raw[8];
        m_random(raw, sizeof raw);
        numbers = {ReadU32(raw), ReadU32(raw + 4)};
    } while (m_credentials.count(numbers) > 0);
    // At 1000 entries the oldest credential is forgotten, whether it was used or not. The queue
    // still lists credentials that a pair has used up, and for those the erase finds nothing.
    if (m_credentialOrder.size() >= kMaxCredentials) {
        m_credentials.erase(m_credentialOrder.front());
        m_credentialOrder.pop_front();
    }
    m_credentials.insert(numbers);
    m_credentialOrder.push_back(numbers);
    return std::to_string(numbers.first) + "." + std::to_string(numbers.second);
}

void CSimTcpRelay::Accept() {
    if (!m_acceptor) return;
    auto connection = std::make_shared<TConnection>(m_io);
    m_acceptor->async_accept(connection->socket, [this, connection](const boost::system::error_code& ec) {
        // Closing the acceptor ends the chain here. After any other error, or a connection turned
        // away because 256 are open, the handler goes on to accept the next one.
        if (ec == asio::error::operation_aborted || !m_acceptor) return;
        if (!ec) {
            if (m_connections.size() >= kMaxConnections) {
                boost::system::error_code ignored;
                connection->socket.close(ignored);
            } else {
                m_connections.insert(connection);
                ReadRequest(connection);
            }
        }
        Accept();
    });
}

void CSimTcpRelay::ReadRequest(const std::shared_ptr<TConnection>& connection) {
    // async_read completes only with all 36 bytes or an error, so OnRequest never sees a partial
    // request. A client that closes early is dropped.
    asio::async_read(connection->socket, asio::buffer(connection->request),
                     [this, connection](const boost::system::error_code& ec, std::size_t) {
                         if (ec) {
                             Drop(connection);
                             return;
                         }
                         OnRequest(connection);
                     });
}

void CSimTcpRelay::OnRequest(const std::shared_ptr<TConnection>& connection) {
    const unsigned char* request = connection->request.data();
    // Marker (high four bits), type 1, payload length 12: anything else is not a relay request and gets no reply.
    if ((request[0] & 0xF0) != (zqbiz::kP2PMarker & 0xF0) || request[1] != 0x01 || request[3] != 12) {
        ++m_refused;
        Drop(connection);
        return;
    }
    // The GUID is raw bytes that may include zeros, so the string is built with an explicit length
    // of 16.
    const std::string guid(reinterpret_cast<const char*>(request + 8), 16);
    const std::pair<uint32_t, uint32_t> credential{ReadU32(request + 28), ReadU32(request + 32)};
    connection->key = Key{guid, credential.first, credential.second};
    auto waiting = m_waiting.find(connection->key);
    std::shared_ptr<TConnection> partner = waiting == m_waiting.end() ? nullptr : waiting->second.lock();
    // A pair uses its credential up: a third connection with it is refused.
    const bool known = partner != nullptr || m_credentials.count(credential) > 0;
    // Starts from all zeros, so bytes not set below go out as 0. Byte 24 is the status.
    connection->reply.assign(kReplySize, '\0');
    connection->reply[0] = static_cast<char>(zqbiz::kP2PMarker);
    connection->reply[1] = static_cast<char>(0x81);
    connection->reply[2] = static_cast<char>(0x80);
    connection->reply[3] = 4;
    std::copy(guid.begin(), guid.end(), connection->reply.begin() + 8);
    connection->reply[24] = known ? 0 : 1;
    if (!known) ++m_refused;
    asio::async_write(connection->socket, asio::buffer(connection->reply),
                      [this, connection, known](const boost::system::error_code& ec, std::size_t) {
                          if (ec || !known) Drop(connection);
                      });
    if (!known) return;
    if (partner && partner != connection) {
        // The iterator is still valid, because async_write never runs its handler from within the
        // call that starts it.
        m_waiting.erase(waiting);
        m_credentials.erase(credential);
        StartPair(partner, connection);
    } else {
        // The map holds only a weak pointer; m_connections is what keeps a waiting connection
        // alive. No read is started for it until a partner arrives.
        m_waiting[connection->key] = connection;
    }
}

// No member keeps the pair: it lives as long as a pending handler of one of its two pumps holds
// it.
void CSimTcpRelay::StartPair(const std::shared_ptr<TConnection>& first, const std::shared_ptr<TConnection>& second) {
    ++m_pairs;
    auto pair = std::make_shared<TPair>();
    pair->sides[0] = first;
    pair->sides[1] = second;
    Pump(pair, 0);
    Pump(pair, 1);
}

// Handles one read and its write, then calls itself from the write's handler. The next read must
// wait for that, since it fills the same buffer, and this also makes a slow receiver hold its
// sender back.
void CSimTcpRelay::Pump(const std::shared_ptr<TPair>& pair, int from) {
    if (pair->cut) return;
    auto& buffer = pair->buffers[from];
    pair->sides[from]->socket.async_read_some(
        asio::buffer(buffer), [this, pair, from](const boost::system::error_code& ec, std::size_t size) {
            if (pair->cut) return;
            if (ec) {
                Cut(pair);
                return;
            }
            std::size_t pass = size;
            bool cutNow = false;
            // Passes only what is left up to the limit: with a cut after 1000, 900 piped and 300
            // just read, 100 go through and the pair is cut after that write. The max keeps the
            // rest from going negative when the limit was lowered below what is already piped.
            if (m_cutAfter > 0 && pair->piped + static_cast<int64_t>(size) >= m_cutAfter) {
                pass = static_cast<std::size_t>(std::max<int64_t>(0, m_cutAfter - pair->piped));
                cutNow = true;
            }
            pair->piped += static_cast<int64_t>(pass);
            m_bytesPiped += static_cast<int64_t>(pass);
            asio::async_write(pair->sides[1 - from]->socket, asio::buffer(pair->buffers[from].data(), pass),
                              [this, pair, from, cutNow](const boost::system::error_code& ec, std::size_t) {
                                  if (cutNow) {
                                      // Both directions may reach the count: the pair is cut (and counted) once.
                                      if (!pair->cut) ++m_cuts;
                                      Cut(pair);
                                  } else if (ec) {
                                      Cut(pair);
                                  } else {
                                      Pump(pair, from);
                                  }
                              });
        });
}

// The flag is set before the sockets close, so the handlers that then finish with an error find
// the pair cut and start nothing new.
void CSimTcpRelay::Cut(const std::shared_ptr<TPair>& pair) {
    if (pair->cut) return;
    pair->cut = true;
    for (const auto& side : pair->sides) Drop(side);
}

// May be called again for a connection that is already closed; the socket errors are ignored and
// the erase finds nothing.
void CSimTcpRelay::Drop(const std::shared_ptr<TConnection>& connection) {
    if (!connection) return;
    boost::system::error_code ignored;
    connection->socket.shutdown(tcp::socket::shutdown_both, ignored);
    connection->socket.close(ignored);
    m_connections.erase(connection);
    auto waiting = m_waiting.find(connection->key);
    // The entry goes only if it is this connection's own, so another one waiting under the same
    // key keeps its place.
    if (waiting != m_waiting.end() && waiting->second.lock() == connection) m_waiting.erase(waiting);
}

}  // namespace quillo::sim

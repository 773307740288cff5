// tcp_proactor: one I/O service and the one worker thread that runs it. Every TCP stream of zqlib does its socket
// work there: the QLP connections over TCP and the peer-to-peer channels. The proactor owns the stream
// controllers (tcp_client for outgoing connections, tcp_server for listening ports) and keeps the process-wide
// registry of live objects that every completion handler consults before touching the object it was made for.
// Objects are registered by id, and ids are never reused, so a late completion never reaches a newer object.
//
// Users hold a proactor under boost::shared_ptr and must release the last reference on a thread other than its
// worker. Connect and CreateServer are defined in TcpClient.h and TcpServer.h (which bring in Boost.Asio); a
// stream type instantiates them once in its own .cpp file.
#pragma once

#include <boost/any.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace boost {
class thread;
namespace asio {
class io_context;
}
}  // namespace boost

namespace zqsys {
namespace proactor {

class zqSocket;

// The most bytes one read of a stream hands over: large enough that one read of a file transfer can carry two
// 32 KiB blocks (at 2 KiB a block took sixteen reads, which held a transfer near 300 MB/s).
constexpr size_t kStreamReadSize = 65536;

// One resolved address.
struct TcpEndpoint {
    std::string address;  // numeric IPv4 or IPv6 address
    uint16_t port = 0;
};

// Turns a host name (or numeric address) and a decimal service into addresses. On failure sets ec.
using TcpResolver =
    boost::function<std::vector<TcpEndpoint>(const std::string& host, const std::string& service,
                                             boost::system::error_code& ec)>;

class tcp_proactor {
public:
    tcp_proactor();
    ~tcp_proactor();
    tcp_proactor(const tcp_proactor&) = delete;
    tcp_proactor& operator=(const tcp_proactor&) = delete;

    // Starts an outgoing connection of stream to host:service on the worker thread. The outcome reaches the
    // stream as handle_accept or handle_accept_fail (also for a host that does not resolve).
    template <class T>
    void Connect(const std::string& host, const std::string& service, const boost::shared_ptr<T>& stream);
    // Opens a listening port (0: the system picks one; port receives the bound port) on the caller's thread and
    // returns the stream that the first accepted connection will use. Later connections are closed at once.
    // everyConnection: the returned stream carries no connection of its own; every accepted connection gets a new
    // stream, handed to it with handle_incoming (its sink decides whether to keep it) until accepting stops.
    // bindAddress: a numeric IPv4 address to listen on; empty: every IPv4 address. Throws
    // boost::system::system_error when the port cannot be opened.
    template <class T>
    boost::shared_ptr<T> CreateServer(uint16_t& port, const std::string& bindAddress = std::string(),
                                      bool everyConnection = false);
    // Stops accepting on a port opened by CreateServer; its accepted connection goes on. Any thread.
    void StopAccepting(uint16_t port);
    // Stops accepting and closes the port's connection too; the server then leaves the table. Any thread.
    void StopServer(uint16_t port);

    // Replaces name resolution (tests); an empty resolver restores the system's. Resolution runs synchronously on
    // the worker thread.
    void SetResolver(const TcpResolver& resolver);
    std::vector<TcpEndpoint> Resolve(const std::string& host, const std::string& service,
                                     boost::system::error_code& ec);

    // Runs call on the worker thread (within about 100 ms when the proactor is idle).
    void Post(const boost::function<void()>& call);
    boost::asio::io_context& GetIoService() { return *m_io; }
    uint64_t GetId() const { return m_id; }

    void RemoveClient(const boost::shared_ptr<zqSocket>& socket);
    void RemoveServer(uint16_t port);

    // The live-object registry.
    static uint64_t NewObjectId();
    static void SetStreamAlive(uint64_t id, bool alive);
    static bool IsStreamAlive(uint64_t id);
    static void InvokeIfAlive(uint64_t owner, const boost::function<void()>& call);
    // Logs the exception being handled (call from a catch block on the worker thread).
    static void LogHandlerFailure(const wchar_t* where);

    // Called by Connect on the worker thread (defined in TcpClient.h).
    template <class T>
    void DoConnect(const std::string& host, const std::string& service, const boost::shared_ptr<T>& stream);

private:
    struct ServerEntry {
        boost::any server;
        boost::function<void()> stop;
        boost::function<void()> stopAccepting;
    };

    void Run();

    std::unique_ptr<boost::asio::io_context> m_io;
    std::mutex m_serversMutex;
    std::map<uint16_t, ServerEntry> m_servers;
    std::map<boost::shared_ptr<zqSocket>, boost::any> m_clients;  // changed on the worker thread only
    std::atomic<bool> m_running{false};
    const uint64_t m_id;
    std::mutex m_resolverMutex;
    TcpResolver m_resolver;
    boost::shared_ptr<boost::thread> m_worker;
};

}  // namespace proactor
}  // namespace zqsys

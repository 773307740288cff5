#include "zqlib/sys/proactor/TcpProactor.h"

#include <boost/thread/thread.hpp>
#include <set>

#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/proactor/ProactorAsio.h"

namespace zqsys {
namespace proactor {
namespace {

std::mutex g_registryMutex;
// Never destroyed: agents that outlive main (a logout still under way at exit) stop their proactors during the
// exit handlers, after a function-local set would already be gone.
std::set<uint64_t>& Registry() {
    static auto* registry = new std::set<uint64_t>;
    return *registry;
}
std::atomic<uint64_t> g_nextId{1};

}  // namespace

uint64_t tcp_proactor::NewObjectId() {
    return g_nextId.fetch_add(1);
}

void tcp_proactor::SetStreamAlive(uint64_t id, bool alive) {
    std::lock_guard<std::mutex> lock(g_registryMutex);
    if (alive) {
        Registry().insert(id);
    } else {
        Registry().erase(id);
    }
}

bool tcp_proactor::IsStreamAlive(uint64_t id) {
    std::lock_guard<std::mutex> lock(g_registryMutex);
    return Registry().count(id) != 0;
}

void tcp_proactor::LogHandlerFailure(const wchar_t* where) {
    std::wstring detail = L"unknown exception";
    try {
        throw;
    } catch (const std::exception& e) {
        // what() is not necessarily UTF-8: keep its ASCII and mark the rest.
        detail.clear();
        for (const char* p = e.what(); *p != '\0'; ++p) {
            auto c = static_cast<unsigned char>(*p);
            detail += c < 0x80 ? static_cast<wchar_t>(c) : L'?';
        }
    } catch (...) {
    }
    LogCommError3(L"Proactor", where, detail);
}

void tcp_proactor::InvokeIfAlive(uint64_t owner, const boost::function<void()>& call) {
    if (IsStreamAlive(owner) && call) {
        call();
    }
}

tcp_proactor::tcp_proactor() : m_io(new boost::asio::io_context()), m_id(NewObjectId()) {
    m_running = true;
    SetStreamAlive(m_id, true);
    m_worker.reset(new boost::thread([this] { Run(); }));
}

tcp_proactor::~tcp_proactor() {
    m_running = false;
    boost::asio::post(*m_io, [io = m_io.get()] { io->stop(); });
    SetStreamAlive(m_id, false);
    if (m_worker && m_worker->joinable()) {
        m_worker->join();
    }
    m_worker.reset();
    m_clients.clear();
    {
        std::lock_guard<std::mutex> lock(m_serversMutex);
        m_servers.clear();
    }
    m_io.reset();
}

void tcp_proactor::Run() {
    // Without work the service waits for the next posted call or connection instead of returning, so that a call
    // posted to an idle proactor (the first connection of a sign-in) runs at once; only stop() ends it.
    const auto work = boost::asio::make_work_guard(*m_io);
    while (m_running) {
        m_io->restart();
        try {
            m_io->run();
        } catch (...) {
            // Controllers catch what stream callbacks throw and close the stream; anything else that escapes a
            // handler ends only that handler.
            LogHandlerFailure(L"Handler failed");
        }
    }
}

void tcp_proactor::Post(const boost::function<void()>& call) {
    boost::asio::post(*m_io, call);
}

void tcp_proactor::SetResolver(const TcpResolver& resolver) {
    std::lock_guard<std::mutex> lock(m_resolverMutex);
    m_resolver = resolver;
}

std::vector<TcpEndpoint> tcp_proactor::Resolve(const std::string& host, const std::string& service,
                                               boost::system::error_code& ec) {
    TcpResolver custom;
    {
        std::lock_guard<std::mutex> lock(m_resolverMutex);
        custom = m_resolver;
    }
    if (custom) {
        return custom(host, service, ec);
    }
    boost::asio::ip::tcp::resolver resolver(*m_io);
    auto results = resolver.resolve(host, service, boost::asio::ip::tcp::resolver::address_configured, ec);
    std::vector<TcpEndpoint> endpoints;
    if (!ec) {
        for (const auto& entry : results) {
            endpoints.push_back({entry.endpoint().address().to_string(), entry.endpoint().port()});
        }
    }
    return endpoints;
}

void tcp_proactor::RemoveClient(const boost::shared_ptr<zqSocket>& socket) {
    if (!IsStreamAlive(m_id)) {
        return;
    }
    m_clients.erase(socket);
}

void tcp_proactor::StopAccepting(uint16_t port) {
    boost::function<void()> stop;
    {
        std::lock_guard<std::mutex> lock(m_serversMutex);
        auto it = m_servers.find(port);
        if (it != m_servers.end()) {
            stop = it->second.stopAccepting;
        }
    }
    if (stop) {
        stop();
    }
}

void tcp_proactor::StopServer(uint16_t port) {
    boost::function<void()> stop;
    {
        std::lock_guard<std::mutex> lock(m_serversMutex);
        auto it = m_servers.find(port);
        if (it != m_servers.end()) {
            stop = it->second.stop;
        }
    }
    if (stop) {
        stop();
    }
}

void tcp_proactor::RemoveServer(uint16_t port) {
    if (!IsStreamAlive(m_id)) {
        return;
    }
    ServerEntry removed;
    {
        std::lock_guard<std::mutex> lock(m_serversMutex);
        auto it = m_servers.find(port);
        if (it == m_servers.end()) {
            return;
        }
        removed = std::move(it->second);
        m_servers.erase(it);
    }
    // The server is destroyed here, outside the lock.
}

}  // namespace proactor
}  // namespace zqsys

// tcp_server<T>: the listening counterpart of tcp_client. It listens on an IPv4 port, hands its first accepted
// connection to the stream returned by tcp_proactor::CreateServer and closes every later connection at once; or,
// asked for every connection, gives each accepted connection a stream of its own, announced through the returned
// stream's handle_incoming. The proactor's server table owns it. Include from .cpp files only (Boost.Asio).
#pragma once

#include <boost/make_shared.hpp>

#include "zqlib/sys/proactor/TcpStreamCtrl.h"

namespace zqsys {
namespace proactor {

template <class T>
class tcp_server : public tcp_stream_ctrl<T> {
    using Base = tcp_stream_ctrl<T>;

public:
    using SocketPtr = typename Base::SocketPtr;
    using StoppedOp = boost::function<void(uint16_t)>;

    // Throws boost::system::system_error when the port cannot be opened.
    tcp_server(uint16_t port, const std::string& bindAddress, tcp_proactor* proactor, boost::shared_ptr<T>& stream,
               const StoppedOp& stopped, bool everyConnection = false)
        : Base(proactor), m_acceptor(proactor->GetIoService()), m_stopped(stopped) {
        const boost::asio::ip::address_v4 address =
            bindAddress.empty() ? boost::asio::ip::address_v4::any() : boost::asio::ip::make_address_v4(bindAddress);
        boost::asio::ip::tcp::endpoint endpoint(address, port);
        m_acceptor.open(endpoint.protocol());
        m_acceptor.bind(endpoint);
        m_acceptor.listen(boost::asio::socket_base::max_listen_connections);
        m_port = m_acceptor.local_endpoint().port();

        stream = boost::make_shared<T>();
        if (everyConnection) {
            m_announcer = stream;
            AcceptEach();
            return;
        }
        auto socket = boost::make_shared<zqSocket>(proactor->GetIoService());
        this->AddEntry(socket, stream);
        this->InstallOperations(socket, stream);
        const uint64_t id = this->m_id;
        m_acceptor.async_accept(*socket, [this, id, socket](const boost::system::error_code& ec) {
            if (tcp_proactor::IsStreamAlive(id)) {
                OnAccepted(socket, ec);
            }
        });
    }

    ~tcp_server() override {
        m_stopped.clear();
        boost::system::error_code ignored;
        m_acceptor.close(ignored);
    }

    // The bound port (also once the acceptor is closed).
    uint16_t GetLocalPort() const { return m_port; }

    // Stops listening on the worker thread; the accepted connection stays.
    void StopAccepting() {
        if (!this->Alive()) {
            return;
        }
        const uint64_t id = this->m_id;
        boost::asio::post(m_acceptor.get_executor(), [this, id] {
            if (tcp_proactor::IsStreamAlive(id)) {
                boost::system::error_code ignored;
                m_acceptor.close(ignored);
            }
        });
    }

    // Stops listening on the worker thread and leaves the proactor's table.
    void Stop() {
        if (!this->Alive()) {
            return;
        }
        const uint64_t id = this->m_id;
        uint16_t port = GetLocalPort();
        StoppedOp stopped = m_stopped;
        boost::asio::post(m_acceptor.get_executor(), [this, id] {
            if (tcp_proactor::IsStreamAlive(id)) {
                boost::system::error_code ignored;
                m_acceptor.close(ignored);
            }
        });
        boost::asio::post(m_acceptor.get_executor(), [stopped, port] {
            if (stopped) {
                stopped(port);
            }
        });
    }

private:
    void OnAccepted(const SocketPtr& socket, boost::system::error_code ec) {
        auto* entry = this->Find(socket);
        if (entry == nullptr) {
            return;
        }
        boost::shared_ptr<T> stream = entry->stream;
        if (!ec) {
            socket->set_option(boost::asio::socket_base::send_buffer_size(131072), ec);
        }
        if (!ec) {
            socket->set_option(boost::asio::socket_base::receive_buffer_size(262144), ec);
        }
        if (ec) {
            this->Guarded(socket, [&] { stream->handle_accept_fail(ec); });
            this->Close(socket);
            return;
        }
        this->InstallWrite(socket, stream);
        if (this->Guarded(socket, [&] { stream->handle_incoming(stream); })) {
            this->StartRead(socket);
        }
        AcceptAndClose();
    }

    // Every connection: a stream of its own, announced before its first read.
    void AcceptEach() {
        auto socket = boost::make_shared<zqSocket>(this->m_proactor->GetIoService());
        auto stream = boost::make_shared<T>();
        this->AddEntry(socket, stream);
        this->InstallOperations(socket, stream);
        const uint64_t id = this->m_id;
        m_acceptor.async_accept(*socket, [this, id, socket](const boost::system::error_code& ec) {
            if (tcp_proactor::IsStreamAlive(id)) {
                OnAcceptedEach(socket, ec);
            }
        });
    }

    void OnAcceptedEach(const SocketPtr& socket, boost::system::error_code ec) {
        auto* entry = this->Find(socket);
        if (entry == nullptr) {
            return;
        }
        boost::shared_ptr<T> stream = entry->stream;
        boost::shared_ptr<T> announcer = m_announcer;
        if (ec) {
            this->Close(socket);
            if (ec != boost::asio::error::operation_aborted) {
                // The listener itself failed: its announcer hears of it, and nothing more is accepted.
                announcer->handle_accept_fail(ec);
            }
            return;
        }
        socket->set_option(boost::asio::socket_base::send_buffer_size(131072), ec);
        socket->set_option(boost::asio::socket_base::receive_buffer_size(262144), ec);
        this->InstallWrite(socket, stream);
        if (this->Guarded(socket, [&] { announcer->handle_incoming(stream); })) {
            this->StartRead(socket);
        }
        AcceptEach();
    }

    // Connections after the first are accepted and closed at once.
    void AcceptAndClose() {
        auto socket = boost::make_shared<zqSocket>(this->m_proactor->GetIoService());
        const uint64_t id = this->m_id;
        m_acceptor.async_accept(*socket, [this, id, socket](const boost::system::error_code& ec) {
            if (!tcp_proactor::IsStreamAlive(id) || ec == boost::asio::error::operation_aborted) {
                return;
            }
            boost::system::error_code ignored;
            socket->shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
            socket->close(ignored);
            if (!ec) {
                AcceptAndClose();
            }
        });
    }

    boost::asio::ip::tcp::acceptor m_acceptor;
    uint16_t m_port = 0;
    StoppedOp m_stopped;
    boost::shared_ptr<T> m_announcer;  // every-connection mode: the stream that announces new connections
};

template <class T>
boost::shared_ptr<T> tcp_proactor::CreateServer(uint16_t& port, const std::string& bindAddress, bool everyConnection) {
    boost::shared_ptr<T> stream;
    auto server = boost::make_shared<tcp_server<T>>(port, bindAddress, this, stream,
                                                    [this](uint16_t p) { RemoveServer(p); }, everyConnection);
    port = server->GetLocalPort();
    ServerEntry entry;
    entry.server = server;
    entry.stop = [server] { server->Stop(); };
    entry.stopAccepting = [server] { server->StopAccepting(); };
    std::lock_guard<std::mutex> lock(m_serversMutex);
    m_servers[port] = entry;
    return stream;
}

}  // namespace proactor
}  // namespace zqsys

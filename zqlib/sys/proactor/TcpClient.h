// tcp_client<T>: the controller of one outgoing TCP connection. tcp_proactor::Connect creates it on the worker
// thread once the host has resolved; it tries the resolved addresses one after another, tunes the connected
// socket, installs the stream's operations and starts reading. The proactor's client table owns it; it hands
// itself back when its stream closes. Include from .cpp files only (Boost.Asio).
#pragma once

#include <boost/asio/connect.hpp>
#include <boost/make_shared.hpp>
#include <vector>

#include "zqlib/sys/proactor/TcpStreamCtrl.h"

namespace zqsys {
namespace proactor {

template <class T>
class tcp_client : public tcp_stream_ctrl<T> {
    using Base = tcp_stream_ctrl<T>;

public:
    using SocketPtr = typename Base::SocketPtr;
    using ClosedOp = boost::function<void(const SocketPtr&)>;

    tcp_client(const std::vector<TcpEndpoint>& endpoints, const boost::shared_ptr<T>& stream, tcp_proactor* proactor,
               const ClosedOp& closed)
        : Base(proactor), m_closed(closed), m_socket(boost::make_shared<zqSocket>(proactor->GetIoService())) {
        this->AddEntry(m_socket, stream);
        this->InstallOperations(m_socket, stream);
        ConnectNext(endpoints, 0);
    }

    ~tcp_client() override { m_closed.clear(); }

    const SocketPtr& GetSocket() const { return m_socket; }

    void Close(SocketPtr socket) override {
        if (!this->Alive() || this->Find(socket) == nullptr) {
            return;
        }
        this->CloseStream(socket);
        // The proactor drops the client in a later call, never inside a handler that is running on it.
        ClosedOp closed = m_closed;
        boost::asio::post(socket->get_executor(), [closed, socket] {
            if (closed) {
                closed(socket);
            }
        });
    }

private:
    void ConnectNext(const std::vector<TcpEndpoint>& endpoints, size_t index) {
        boost::system::error_code ec;
        auto address = boost::asio::ip::make_address(endpoints[index].address, ec);
        const uint64_t id = this->m_id;
        SocketPtr socket = m_socket;
        if (ec) {
            boost::asio::post(socket->get_executor(), [this, id, socket, ec, endpoints, index] {
                if (tcp_proactor::IsStreamAlive(id)) {
                    OnConnect(socket, ec, endpoints, index);
                }
            });
            return;
        }
        boost::asio::ip::tcp::endpoint endpoint(address, endpoints[index].port);
        socket->async_connect(endpoint, [this, id, socket, endpoints, index](const boost::system::error_code& e) {
            if (tcp_proactor::IsStreamAlive(id)) {
                OnConnect(socket, e, endpoints, index);
            }
        });
    }

    void OnConnect(const SocketPtr& socket, boost::system::error_code ec, const std::vector<TcpEndpoint>& endpoints,
                   size_t index) {
        auto* entry = this->Find(socket);
        if (entry == nullptr) {
            return;
        }
        boost::shared_ptr<T> stream = entry->stream;
        if (!ec) {
            socket->set_option(boost::asio::socket_base::reuse_address(true), ec);
            if (!ec) {
                socket->set_option(boost::asio::socket_base::send_buffer_size(131072), ec);
            }
            if (!ec) {
                socket->set_option(boost::asio::socket_base::receive_buffer_size(262144), ec);
            }
            if (!ec) {
                this->InstallWrite(socket, stream);
                if (this->Guarded(socket, [&] { stream->handle_accept(); })) {
                    this->StartRead(socket);
                }
                return;
            }
        } else if (index + 1 < endpoints.size()) {
            boost::system::error_code ignored;
            socket->close(ignored);
            ConnectNext(endpoints, index + 1);
            return;
        }
        // Every address failed, or the connected socket could not be set up.
        this->Guarded(socket, [&] { stream->handle_accept_fail(ec); });
        Close(socket);
    }

    ClosedOp m_closed;
    SocketPtr m_socket;
};

template <class T>
void tcp_proactor::Connect(const std::string& host, const std::string& service, const boost::shared_ptr<T>& stream) {
    const uint64_t id = m_id;
    boost::asio::post(*m_io, [this, id, host, service, stream] {
        if (IsStreamAlive(id)) {
            DoConnect(host, service, stream);
        }
    });
}

template <class T>
void tcp_proactor::DoConnect(const std::string& host, const std::string& service, const boost::shared_ptr<T>& stream) {
    auto fail = [&](const boost::system::error_code& ec) {
        try {
            stream->handle_accept_fail(ec);
        } catch (...) {
            // The stream is not attached; nothing to close.
            LogHandlerFailure(L"Stream callback failed");
        }
    };
    if (stream->IsAttached()) {
        fail(system::MakeStreamError(0));
        return;
    }
    boost::system::error_code ec;
    std::vector<TcpEndpoint> endpoints = Resolve(host, service, ec);
    if (ec || endpoints.empty()) {
        // A name that does not resolve completes the connect with a failure.
        fail(ec ? ec : boost::asio::error::host_not_found);
        return;
    }
    auto client = boost::make_shared<tcp_client<T>>(
        endpoints, stream, this, [this](const boost::shared_ptr<zqSocket>& socket) { RemoveClient(socket); });
    m_clients[client->GetSocket()] = client;
}

}  // namespace proactor
}  // namespace zqsys

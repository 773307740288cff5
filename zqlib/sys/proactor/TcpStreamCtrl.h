// tcp_stream_ctrl<T>: the controller half of TCP connections. It owns the sockets, buffers and timers of its
// streams, runs their reads and writes on the proactor thread and reports every completion to the stream. Every
// handler first checks that the controller is still registered and that the socket still has its entry, so late
// completions for closed streams or destroyed controllers do nothing. A stream callback that throws closes that
// stream. Include from .cpp files only (Boost.Asio).
#pragma once

#include <array>
#include <boost/asio/deadline_timer.hpp>
#include <boost/make_shared.hpp>
#include <map>
#include <string>

#include "zqlib/sys/proactor/ProactorAsio.h"
#include "zqlib/sys/proactor/StreamBase.h"
#include "zqlib/sys/proactor/TcpProactor.h"

namespace zqsys {
namespace proactor {

template <class T>
class tcp_stream_ctrl {
public:
    using SocketPtr = boost::shared_ptr<zqSocket>;
    using ReadBuffer = std::array<char, kStreamReadSize>;

    struct StreamEntry {
        boost::shared_ptr<T> stream;
        boost::shared_ptr<ReadBuffer> readBuffer;
        boost::shared_ptr<std::string> writeBuffer;
        boost::shared_ptr<boost::asio::deadline_timer> timer;
        bool readOpen = false;  // the controller has started reading (the socket is connected)
        bool reading = false;   // a read is in progress
    };

    explicit tcp_stream_ctrl(tcp_proactor* proactor) : m_proactor(proactor), m_id(tcp_proactor::NewObjectId()) {
        tcp_proactor::SetStreamAlive(m_id, true);
    }

    virtual void Close(SocketPtr socket) { CloseStream(socket); }

    virtual ~tcp_stream_ctrl() {
        while (!m_streams.empty()) {
            CloseStream(m_streams.begin()->first);
        }
        tcp_proactor::SetStreamAlive(m_id, false);
    }

    tcp_stream_ctrl(const tcp_stream_ctrl&) = delete;
    tcp_stream_ctrl& operator=(const tcp_stream_ctrl&) = delete;

    uint64_t GetId() const { return m_id; }

protected:
    bool Alive() const { return tcp_proactor::IsStreamAlive(m_id); }

    StreamEntry* Find(const SocketPtr& socket) {
        auto it = m_streams.find(socket);
        return it == m_streams.end() ? nullptr : &it->second;
    }

    StreamEntry& AddEntry(const SocketPtr& socket, const boost::shared_ptr<T>& stream) {
        StreamEntry& entry = m_streams[socket];
        entry.stream = stream;
        entry.readBuffer = boost::make_shared<ReadBuffer>();
        entry.readBuffer->fill(0);
        entry.writeBuffer = boost::make_shared<std::string>();
        return entry;
    }

    // Runs a stream callback; if it throws, the stream is closed and false is returned.
    template <class F>
    bool Guarded(const SocketPtr& socket, F&& callback) {
        try {
            callback();
            return true;
        } catch (...) {
            // The stream's state is unknown after an exception: end the connection.
            tcp_proactor::LogHandlerFailure(L"Stream callback failed; stream closed");
            if (Alive() && Find(socket) != nullptr) {
                Close(socket);
            }
            return false;
        }
    }

    // Installs close, post and timer on the stream of socket. post is the controller's post operation.
    void InstallOperations(const SocketPtr& socket, const boost::shared_ptr<T>& stream) {
        const uint64_t id = m_id;
        stream->SetCloseHandler(boost::make_shared<CStreamBase::CloseOp>([this, id, socket] {
            if (!tcp_proactor::IsStreamAlive(id)) {
                return;
            }
            // The socket is looked at on the proactor thread only: that thread closes it when the peer goes.
            boost::asio::post(socket->get_executor(), [this, id, socket] {
                if (tcp_proactor::IsStreamAlive(id) && socket->is_open()) {
                    Close(socket);
                }
            });
        }));
        stream->SetPostHandler(
            boost::make_shared<CStreamBase::PostOp>([this, id, socket](const boost::function<void()>& call) {
                if (!tcp_proactor::IsStreamAlive(id)) {
                    return;
                }
                boost::asio::post(socket->get_executor(), [this, id, socket, call] {
                    // Runs only while the controller lives and the stream is still connected to it.
                    if (tcp_proactor::IsStreamAlive(id) && Find(socket) != nullptr && call) {
                        Guarded(socket, call);
                    }
                });
            }));
        stream->SetTimerHandler(boost::make_shared<CStreamBase::TimerOp>([this, id, socket](int seconds) {
            if (!tcp_proactor::IsStreamAlive(id)) {
                return;
            }
            boost::asio::post(socket->get_executor(), [this, id, socket, seconds] {
                if (tcp_proactor::IsStreamAlive(id)) {
                    StartTimer(socket, seconds);
                }
            });
        }));
        stream->SetResumeHandler(boost::make_shared<CStreamBase::ResumeOp>([this, id, socket] {
            if (!tcp_proactor::IsStreamAlive(id)) {
                return;
            }
            boost::asio::post(socket->get_executor(), [this, id, socket] {
                if (!tcp_proactor::IsStreamAlive(id)) {
                    return;
                }
                // Only a stream that was reading before it was held reads again.
                StreamEntry* entry = Find(socket);
                if (entry != nullptr && entry->readOpen) {
                    StartRead(socket);
                }
            });
        }));
    }

    void InstallWrite(const SocketPtr& socket, const boost::shared_ptr<T>& stream) {
        const uint64_t id = m_id;
        stream->SetWriteHandler(boost::make_shared<CStreamBase::WriteOp>([this, id, socket](const std::string& data) {
            if (!tcp_proactor::IsStreamAlive(id)) {
                return system::MakeStreamError(1);
            }
            // The write starts on the proactor thread, like every other operation on the stream.
            boost::asio::post(socket->get_executor(), [this, id, socket, data] {
                if (tcp_proactor::IsStreamAlive(id)) {
                    StartWrite(socket, data);
                }
            });
            return boost::system::error_code();
        }));
    }

    // Starts a read unless one is in progress or the stream holds reading (its ResumeReading comes back here).
    void StartRead(const SocketPtr& socket) {
        StreamEntry* entry = Find(socket);
        if (entry == nullptr) {
            return;
        }
        entry->readOpen = true;
        if (entry->reading || entry->stream->IsReadingHeld()) {
            return;
        }
        entry->reading = true;
        const uint64_t id = m_id;
        boost::shared_ptr<ReadBuffer> buffer = entry->readBuffer;
        socket->async_read_some(boost::asio::buffer(*buffer),
                                [this, id, socket, buffer](const boost::system::error_code& ec, size_t n) {
                                    if (tcp_proactor::IsStreamAlive(id)) {
                                        OnRead(socket, ec, n, buffer);
                                    }
                                });
    }

    void OnRead(const SocketPtr& socket, const boost::system::error_code& ec, size_t n,
                const boost::shared_ptr<ReadBuffer>& buffer) {
        StreamEntry* entry = Find(socket);
        if (entry == nullptr) {
            return;
        }
        entry->reading = false;
        boost::shared_ptr<T> stream = entry->stream;
        if (ec) {
            Guarded(socket, [&] { stream->handle_read_fail(ec); });
            if (Find(socket) != nullptr) {
                Close(socket);
            }
            return;
        }
        std::string data(buffer->data(), n);
        if (Guarded(socket, [&] { stream->handle_read(data); })) {
            StartRead(socket);
        }
    }

    void StartWrite(const SocketPtr& socket, const std::string& data) {
        StreamEntry* entry = Find(socket);
        if (entry == nullptr) {
            return;
        }
        *entry->writeBuffer = data;
        const uint64_t id = m_id;
        boost::shared_ptr<std::string> buffer = entry->writeBuffer;
        boost::asio::async_write(*socket, boost::asio::buffer(*buffer),
                                 [this, id, socket, buffer](const boost::system::error_code& ec, size_t) {
                                     if (tcp_proactor::IsStreamAlive(id)) {
                                         OnWrite(socket, ec);
                                     }
                                 });
    }

    void OnWrite(const SocketPtr& socket, const boost::system::error_code& ec) {
        StreamEntry* entry = Find(socket);
        if (entry == nullptr) {
            return;
        }
        entry->writeBuffer->clear();
        boost::shared_ptr<T> stream = entry->stream;
        if (ec) {
            Guarded(socket, [&] { stream->handle_write_fail(ec); });
            if (Find(socket) != nullptr) {
                Close(socket);
            }
            return;
        }
        Guarded(socket, [&] { stream->handle_write(); });
    }

    void StartTimer(const SocketPtr& socket, int seconds) {
        StreamEntry* entry = Find(socket);
        if (entry == nullptr) {
            return;
        }
        auto timer = boost::make_shared<boost::asio::deadline_timer>(socket->get_executor());
        timer->expires_from_now(boost::posix_time::seconds(seconds < 0 ? 0 : seconds));
        // Replacing the timer cancels the earlier wait, which still reports once.
        if (entry->timer) {
            entry->timer->cancel();
        }
        entry->timer = timer;
        boost::shared_ptr<T> stream = entry->stream;
        timer->async_wait([stream, timer](const boost::system::error_code&) {
            try {
                stream->handle_timer();
            } catch (...) {
                // A timer callback that throws must not end the worker's other handlers.
                tcp_proactor::LogHandlerFailure(L"Timer callback failed");
            }
        });
    }

    // Closes one stream: cancels its timer, detaches it, shuts the socket down and drops the entry. No failure
    // callback is called.
    void CloseStream(SocketPtr socket) {  // by value: the key it names is erased here
        auto it = m_streams.find(socket);
        if (it == m_streams.end()) {
            return;
        }
        StreamEntry entry = it->second;
        m_streams.erase(it);
        if (entry.timer) {
            entry.timer->cancel();
        }
        entry.stream->DetachAll();
        if (socket->is_open()) {
            boost::system::error_code ignored;
            socket->shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
            socket->close(ignored);
        }
    }

    tcp_proactor* m_proactor;
    const uint64_t m_id;
    std::map<SocketPtr, StreamEntry> m_streams;
};

}  // namespace proactor
}  // namespace zqsys

// CTcp: the byte stream of the peer-to-peer file-transfer channels. It turns its controller's completions into
// notifications of a CTcpNotity sink, which it finds through a process-wide registry, and queues outgoing data so
// that one write at a time is in progress. Outgoing connections: construct with a sink, then
// tcp_proactor::Connect. Incoming: tcp_proactor::CreateServer<CTcp> returns the stream of the first connection
// (or, for every connection, a stream whose sink hears OnAccept with each connection's own stream); register the
// sink on it at once. Notifications run on the proactor thread; Send and RegisterNotify may be
// called from any thread, also from inside a notification.
#pragma once

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>
#include <deque>
#include <mutex>
#include <string>

#include "zqlib/sys/proactor/StreamBase.h"
#include "zqlib/sys/proactor/TcpProactor.h"

namespace zqsys {

class CTcp;

class CTcpNotity {
public:
    virtual ~CTcpNotity() = default;
    virtual void OnAccept(const boost::shared_ptr<CTcp>& stream) = 0;
    virtual void OnConnect(CTcp* stream) = 0;
    virtual void OnReceive(CTcp* stream, const std::string& data) = 0;
    virtual void OnSendComplete(CTcp* stream) = 0;
    virtual void OnTimer(CTcp* stream) = 0;
    virtual void OnError(CTcp* stream, const boost::system::error_code& error) = 0;
};

class CTcp : public proactor::CStreamBase {
public:
    CTcp();
    explicit CTcp(CTcpNotity* sink);
    ~CTcp() override;

    // With a sink: registers it unless the stream already has one. With null: removes the stream's sink. A
    // removal made on the proactor thread guarantees that no later notification reaches the sink.
    void RegisterNotify(CTcpNotity* sink);
    // 0: handed to the connection at once; 1: queued behind earlier data; 2: not sent (no sink registered, or the
    // stream is not connected).
    int Send(const std::string& data);
    // The most bytes queued at once (the one being written included) since construction.
    size_t QueueHighWater();

    // Stream-type callbacks (proactor thread).
    void handle_accept();
    void handle_accept_fail(const boost::system::error_code& error);
    void handle_read(const std::string& data);
    void handle_read_fail(const boost::system::error_code& error);
    void handle_write();
    void handle_write_fail(const boost::system::error_code& error);
    void handle_timer();
    void handle_incoming(const boost::shared_ptr<CTcp>& self);

private:
    CTcpNotity* FindSink();
    void Fail(const boost::system::error_code& error);

    CTcpNotity* m_sink;
    bool m_connected = false;
    std::mutex m_queueMutex;
    std::deque<std::string> m_sendQueue;  // the front is being written
    size_t m_queuedBytes = 0;
    size_t m_queueHighWater = 0;
};

}  // namespace zqsys

namespace zqsys {
namespace proactor {
extern template void tcp_proactor::Connect<CTcp>(const std::string&, const std::string&, const boost::shared_ptr<CTcp>&);
extern template boost::shared_ptr<CTcp> tcp_proactor::CreateServer<CTcp>(uint16_t&, const std::string&, bool);
}  // namespace proactor
}  // namespace zqsys

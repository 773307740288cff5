/*
 * Passes a stream's events on to a notification sink and adds a send queue that keeps one write in
 * progress at a time. The sink is looked up by object address in a process-wide map at each event,
 * and without an entry the event is dropped. The front of the queue is the data being written:
 * Send starts a write only when its data is alone there, and a completed write removes the front
 * and starts the next.
 */
#include "zqlib/sys/proactor/Tcp.h"

#include <algorithm>

#include <map>

#include "zqlib/sys/proactor/TcpClient.h"
#include "zqlib/sys/proactor/TcpServer.h"

namespace zqsys {
namespace proactor {
// Explicit instantiation puts the CTcp versions of these templates in this source, so code that
// sees only their declarations can link to them.
template void tcp_proactor::Connect<CTcp>(const std::string&, const std::string&, const boost::shared_ptr<CTcp>&);
template void tcp_proactor::DoConnect<CTcp>(const std::string&, const std::string&, const boost::shared_ptr<CTcp>&);
template boost::shared_ptr<CTcp> tcp_proactor::CreateServer<CTcp>(uint16_t&, const std::string&, bool);
}  // namespace proactor

namespace {

std::mutex g_sinksMutex;
std::map<const CTcp*, CTcpNotity*>& Sinks() {
    static std::map<const CTcp*, CTcpNotity*> sinks;
    return sinks;
}

}  // namespace

CTcp::CTcp() : m_sink(nullptr) {}

CTcp::CTcp(CTcpNotity* sink) : m_sink(sink) {
    RegisterNotify(sink);
}

CTcp::~CTcp() {
    RegisterNotify(nullptr);
}

void CTcp::RegisterNotify(CTcpNotity* sink) {
    std::lock_guard<std::mutex> lock(g_sinksMutex);
    if (sink != nullptr) {
        // To replace a sink, register null first and then the new one.
        Sinks().emplace(this, sink);  // an existing entry stays
    } else {
        Sinks().erase(this);
    }
}

// The lock is released before the pointer is used, so a sink may call RegisterNotify from its
// callbacks, but it must outlive any callback in progress.
CTcpNotity* CTcp::FindSink() {
    std::lock_guard<std::mutex> lock(g_sinksMutex);
    auto it = Sinks().find(this);
    return it == Sinks().end() ? nullptr : it->second;
}

// Returns 0 when the write was started, 1 when the data waits behind another write, 2 when it was
// not accepted. For example, "abc" on an idle stream gives 0; "de" sent before that completes
// gives 1, with m_queuedBytes at 5. handle_write then subtracts 3 and writes "de".
int CTcp::Send(const std::string& data) {
    if (FindSink() == nullptr) {
        return 2;
    }
    std::unique_lock<std::mutex> lock(m_queueMutex);
    m_sendQueue.push_back(data);
    m_queuedBytes += data.size();
    m_queueHighWater = std::max(m_queueHighWater, m_queuedBytes);
    if (m_sendQueue.size() > 1) {
        return 1;
    }
    lock.unlock();
    if (Write(data)) {
        // Not connected: nothing can carry the data, so nothing stays queued.
        std::lock_guard<std::mutex> relock(m_queueMutex);
        m_sendQueue.clear();
        m_queuedBytes = 0;
        return 2;
    }
    return 0;
}

size_t CTcp::QueueHighWater() {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_queueHighWater;
}

void CTcp::handle_accept() {
    if (m_connected) {
        return;
    }
    m_connected = true;
    if (CTcpNotity* sink = FindSink()) {
        sink->OnConnect(this);
    }
}

// The queue lock ends before the sink is called, so OnError may call Send without deadlock.
void CTcp::Fail(const boost::system::error_code& error) {
    {
        // The connection is gone (or never came): queued data can no longer be sent.
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_sendQueue.clear();
        m_queuedBytes = 0;
    }
    if (CTcpNotity* sink = FindSink()) {
        sink->OnError(this, error);
    }
}

void CTcp::handle_accept_fail(const boost::system::error_code& error) {
    if (error == system::MakeStreamError(0)) {
        // A second connect of an attached stream: the running connection is not touched.
        if (CTcpNotity* sink = FindSink()) {
            sink->OnError(this, error);
        }
        return;
    }
    Fail(error);
}

void CTcp::handle_read(const std::string& data) {
    if (CTcpNotity* sink = FindSink()) {
        sink->OnReceive(this, data);
    }
}

void CTcp::handle_read_fail(const boost::system::error_code& error) {
    Fail(error);
}

void CTcp::handle_write() {
    std::string next;
    bool more = false;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        // The queue can already be empty here, because a failure clears it.
        if (!m_sendQueue.empty()) {
            m_queuedBytes -= m_sendQueue.front().size();
            m_sendQueue.pop_front();
        }
        more = !m_sendQueue.empty();
        if (more) {
            next = m_sendQueue.front();
        }
    }
    if (more) {
        Write(next);
        return;
    }
    // Reached only when the queue has run empty: three sends queued together end in one
    // OnSendComplete, not three.
    if (CTcpNotity* sink = FindSink()) {
        sink->OnSendComplete(this);
    }
}

void CTcp::handle_write_fail(const boost::system::error_code& error) {
    Fail(error);
}

void CTcp::handle_timer() {
    if (CTcpNotity* sink = FindSink()) {
        sink->OnTimer(this);
    }
}

void CTcp::handle_incoming(const boost::shared_ptr<CTcp>& self) {
    if (CTcpNotity* sink = FindSink()) {
        sink->OnAccept(self);
    }
}

}  // namespace zqsys

/*
 * Carries one QLP connection over a TCP stream, directly or through an HTTP proxy's CONNECT
 * tunnel. Sends from outside are posted to the proactor thread, queued there and written one at a
 * time, with m_writeState recording which kind of write is under way. m_phase runs from
 * Connecting, with ProxyHandshake in between when a proxy is set, to Open and then Closed, and it
 * decides whether queued messages may go out and where received bytes go. A written request waits
 * in m_table for its answer. End is the common teardown: it fails the outstanding requests and
 * picks the error to report.
 */
#include "zqlib/protocol/qlp/QlpTcpConnection.h"

#include <algorithm>

#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/proactor/TcpClient.h"
#include "zqlib/sys/util/StringUtil.h"

namespace zqsys {
namespace proactor {
template void tcp_proactor::Connect<zqprotocol::qlp::CTcpQlpConnection>(
    const std::string&, const std::string&, const boost::shared_ptr<zqprotocol::qlp::CTcpQlpConnection>&);
template void tcp_proactor::DoConnect<zqprotocol::qlp::CTcpQlpConnection>(
    const std::string&, const std::string&, const boost::shared_ptr<zqprotocol::qlp::CTcpQlpConnection>&);
}  // namespace proactor
}  // namespace zqsys

namespace zqprotocol {
namespace qlp {

namespace {

void LogStreamError(const char* where, const boost::system::error_code& error) {
    zqsys::LogBizError(zqsys::Utf8ToWide(std::string("CTcpQlpConnection::") + where +
                                         " value = " + std::to_string(error.value())));
}

}  // namespace

CTcpQlpConnection::CTcpQlpConnection() = default;

CTcpQlpConnection::~CTcpQlpConnection() = default;

// Needs a shared_ptr that already owns the connection, so it cannot be used from the constructor
// or the destructor.
boost::shared_ptr<CTcpQlpConnection> CTcpQlpConnection::Self() {
    return boost::static_pointer_cast<CTcpQlpConnection>(shared_from_this());
}

// Nothing to do here: CQlpStack::ConnectTcp hands the connection to the proactor, and
// handle_accept carries on once the socket is up.
void CTcpQlpConnection::Start(const TQlpConnectSetting&) {}

// The posted call holds only a weak reference, so a queued response does not keep the connection
// alive; if the connection is gone by then, the response is dropped.
void CTcpQlpConnection::SendImpl(const std::shared_ptr<CQlpResponse>& response) {
    boost::weak_ptr<CTcpQlpConnection> weak = Self();
    Post([weak, response] {
        if (auto self = weak.lock()) {
            self->WriteResponse(response);
        }
    });
}

// A request on its way to the proactor thread. The stream drops a posted call when it is closed before the
// call runs; the request then fails here instead of waiting for ever.
struct CTcpQlpConnection::TPostedRequest {
    boost::weak_ptr<CTcpQlpConnection> connection;
    std::shared_ptr<CQlpRequest> request;
    QlpResultCallback callback;
    // Set just before WriteRequest takes over the duty to answer. Without it the destructor would
    // report a second, failed result for a request that did go through.
    bool taken = false;

    ~TPostedRequest() {
        if (taken) {
            return;
        }
        if (auto self = connection.lock()) {
            self->PostUnanswered(TUplinkQlpPackage::Failed, request, callback);
        }
    }
};

void CTcpQlpConnection::SendRequestImpl(const std::shared_ptr<CQlpRequest>& request,
                                        const QlpResultCallback& callback) {
    // Shared, so that copies of the posted call refer to one object and its destructor runs once,
    // when the last copy goes.
    auto posted = std::make_shared<TPostedRequest>();
    posted->connection = Self();
    posted->request = request;
    posted->callback = callback;
    Post([posted] {
        if (auto self = posted->connection.lock()) {
            posted->taken = true;
            self->WriteRequest(posted->request, posted->callback);
        }
    });
}

// Passing QlpConnected to End means a close without an error: outstanding requests still fail, but
// no connection failure or connect result is posted.
void CTcpQlpConnection::CloseImpl() {
    boost::weak_ptr<CTcpQlpConnection> weak = Self();
    // Runs on the proactor thread before the close itself, which is queued behind it.
    Post([weak] {
        if (auto self = weak.lock()) {
            self->End(QlpConnected);
        }
    });
    Close();
    m_connected = false;
}

void CTcpQlpConnection::CloseAfterParseError() {
    End(QlpConnected);
    Close();
}

bool CTcpQlpConnection::PauseTransportReading() {
    CStreamBase::HoldReading();
    return true;
}

void CTcpQlpConnection::ResumeTransportReading() {
    CStreamBase::ResumeReading();
}

// Only the first call has an effect, so a read failure following a write failure reports nothing
// more. The phase at that moment shapes the report: a read failure on an open connection posts
// QlpReadFailed, while the same failure during the proxy handshake becomes a connect result of
// QlpConnectFailed.
void CTcpQlpConnection::End(EQlpConnectionError code) {
    if (m_phase == Phase::Closed) {
        return;
    }
    const bool wasOpen = m_phase == Phase::Open;
    m_phase = Phase::Closed;
    m_connected = false;
    // A write completion that still arrives now returns early in handle_write instead of popping
    // from the emptied response queue.
    m_writeState = -1;
    m_responses.clear();
    // The request being written reports first, then those already written, then the rest.
    std::deque<TPendingQlpRequest> table;
    {
        std::lock_guard<std::mutex> lock(m_tableLock);
        // Swapping the table out keeps the lock short: FailAll works on the local copy after it is
        // released.
        table.swap(m_table);
    }
    const std::shared_ptr<CQlpRequest> writing = std::move(m_writing);
    m_writing.reset();
    const auto beingWritten = std::find_if(table.begin(), table.end(),
                                           [&](const TPendingQlpRequest& e) { return writing && e.request == writing; });
    // With A, B and C in the table and C still being written, the order of failure is C, A, B,
    // then the requests never started.
    if (beingWritten != table.end()) {
        std::deque<TPendingQlpRequest> front(1, *beingWritten);
        table.erase(beingWritten);
        FailAll(front);
    }
    FailAll(table);
    FailAll(m_requests);
    if (code == QlpConnected) {
        return;
    }
    if (wasOpen) {
        PostFailure(code);
    } else {
        PostConnectResult(QlpConnectFailed);
    }
}

void CTcpQlpConnection::WriteResponse(const std::shared_ptr<CQlpResponse>& response) {
    if (m_phase == Phase::Closed) {
        return;
    }
    m_responses.push_back(response);
    if (m_phase == Phase::Open && m_writeState == 0) {
        WriteNext();
    }
}

// Before the connection is open the request just waits in m_requests, and Opened or a later write
// completion sends it. After closing it is answered as failed, whereas WriteResponse drops its
// message silently.
void CTcpQlpConnection::WriteRequest(const std::shared_ptr<CQlpRequest>& request,
                                     const QlpResultCallback& callback) {
    if (m_phase == Phase::Closed) {
        PostUnanswered(TUplinkQlpPackage::Failed, request, callback);
        return;
    }
    TPendingQlpRequest element;
    element.request = request;
    element.callback = callback;
    m_requests.push_back(std::move(element));
    if (m_phase == Phase::Open && m_writeState == 0) {
        WriteNext();
    }
}

// Starts at most one write, and callers make sure none is running. Responses go ahead of requests.
// A response stays at the front of its queue until handle_write pops it, while a request moves to
// the table at once.
void CTcpQlpConnection::WriteNext() {
    if (!m_responses.empty()) {
        m_writeState = 1;
        Write(m_responses.front()->ToUtf8String());
    } else if (!m_requests.empty()) {
        m_writeState = 2;
        // The request enters the table before its bytes go out: the answer may be read before the write's
        // completion runs, and an answer with no request in the table is dropped.
        TPendingQlpRequest element = std::move(m_requests.front());
        m_requests.pop_front();
        // The timeout counts from the start of the write, not from the time the request was
        // queued.
        element.deadline = QlpNow() + kRequestTimeout;
        m_writing = element.request;
        const std::string bytes = m_writing->ToUtf8String();
        {
            std::lock_guard<std::mutex> lock(m_tableLock);
            m_table.push_back(std::move(element));
        }
        Write(bytes);
    } else {
        m_writeState = 0;
    }
}

// The state tells whose bytes have gone out: 1 a response, 2 a request, kWritingConnect the proxy
// request. Any other value, such as the -1 left by End, is ignored.
void CTcpQlpConnection::handle_write() {
    if (m_writeState == 1) {
        m_responses.pop_front();
    } else if (m_writeState == 2) {
        m_writing.reset();
    } else if (m_writeState != kWritingConnect) {
        return;
    }
    m_writeState = 0;
    // Until the proxy has accepted the tunnel nothing else is written.
    if (m_phase == Phase::Open) {
        WriteNext();
    }
}

void CTcpQlpConnection::handle_write_fail(const boost::system::error_code& error) {
    LogStreamError("handle_write_fail", error);
    End(QlpWriteFailed);
}

void CTcpQlpConnection::handle_read_fail(const boost::system::error_code& error) {
    LogStreamError("handle_read_fail", error);
    End(QlpReadFailed);
}

void CTcpQlpConnection::handle_accept_fail(const boost::system::error_code& error) {
    if (m_phase != Phase::Closed) {
        m_phase = Phase::Closed;
        PostConnectResult(QlpConnectFailed);
    }
    LogStreamError("handle_accept_fail", error);
}

// Acts only while still connecting, so a connection closed in the meantime is not reopened.
// Without a proxy it opens at once; otherwise opening waits for CheckProxyReply.
void CTcpQlpConnection::handle_accept() {
    try {
        if (m_phase != Phase::Connecting) {
            return;
        }
        if (m_proxy.mode == 0) {
            Opened();
            return;
        }
        if (m_proxy.proxyType != 0 && m_proxy.proxyType != 1) {
            // No CONNECT can be made for this proxy type; waiting would never end.
            End(QlpConnectFailed);
            Close();
            return;
        }
        m_phase = Phase::ProxyHandshake;
        m_writeState = kWritingConnect;
        Write(BuildConnectRequest());
    } catch (...) {
        // The connection goes on; a failure here shows as a missing connect result only for broken settings.
    }
}

std::string CTcpQlpConnection::BuildConnectRequest() const {
    const std::string host = zqsys::WideToUtf8(m_server);
    const char* version = m_proxy.proxyType == 1 ? "HTTP/1.0" : "HTTP/1.1";
    std::string authorization;
    if (!m_proxy.user.empty()) {
        // The line brings its own line end, so with no user the empty string leaves the header
        // block intact. User "u" and password "p" are encoded as "u:p".
        authorization =
            "Proxy-Authorization: Basic " +
            zqsys::Base64Encode(zqsys::WideToUtf8(m_proxy.user) + ":" + zqsys::WideToUtf8(m_proxy.password)) +
            "\r\n";
    }
    return "CONNECT " + host + ":" + std::to_string(m_port) + " " + version + "\r\nHost: " + host +
           "\r\nContent-Length: 0\r\nProxy-Connection: Keep-Alive\r\nPragma: no-cache\r\n" + authorization +
           "\r\n";
}

void CTcpQlpConnection::Opened() {
    m_phase = Phase::Open;
    m_connected = true;
    StartTimer(1);
    PostConnectResult(QlpConnected);
    // The proxy's reply can be handled before the completion of the CONNECT write. The state is
    // then still kWritingConnect, and handle_write starts the queue instead.
    if (m_writeState == 0) {
        WriteNext();
    }
}

// The reply may arrive in pieces, so it is gathered until its empty line. The size limit applies
// only while that line has not been found.
void CTcpQlpConnection::CheckProxyReply(const std::string& data) {
    m_proxyReply += data;
    const size_t end = m_proxyReply.find("\r\n\r\n");
    if (end == std::string::npos) {
        if (m_proxyReply.size() > kMaxProxyReply) {
            End(QlpConnectFailed);
            Close();
        }
        return;
    }
    const std::string status = m_proxyReply.substr(0, 12);
    // The first 12 characters hold version and code, and the next one must end the code: "HTTP/1.1
    // 200 OK" passes, "HTTP/1.1 2001" does not.
    const bool accepted = (status == "HTTP/1.0 200" || status == "HTTP/1.1 200") &&
                          (m_proxyReply.size() == 12 || m_proxyReply[12] == ' ' || m_proxyReply[12] == '\r');
    if (!accepted) {
        zqsys::LogBizError(L"CTcpQlpConnection proxy refused the tunnel: " +
                           zqsys::Utf8ToWide(m_proxyReply.substr(0, m_proxyReply.find("\r\n"))));
        End(QlpConnectFailed);
        Close();
        return;
    }
    // Whatever follows the proxy's empty line already belongs to the QLP stream.
    const std::string rest = m_proxyReply.substr(end + 4);
    m_proxyReply.clear();
    // Opening comes before feeding the rest, so the connect result is posted ahead of whatever the
    // parsed bytes raise.
    Opened();
    if (!rest.empty()) {
        FeedParser(rest.data(), rest.size());
    }
}

// Bytes that arrive in any phase other than these two are dropped.
void CTcpQlpConnection::handle_read(const std::string& data) {
    try {
        if (m_phase == Phase::ProxyHandshake) {
            CheckProxyReply(data);
        } else if (m_phase == Phase::Open) {
            FeedParser(data.data(), data.size());
        }
    } catch (...) {
        // A fault in one read must not end the connection; the next read goes on.
    }
}

// Each run arms the next one, so the timer ends by itself once the connection is no longer open.
void CTcpQlpConnection::handle_timer() {
    if (m_phase != Phase::Open) {
        return;
    }
    ExpireDue(QlpNow());
    StartTimer(1);
}

}  // namespace qlp
}  // namespace zqprotocol

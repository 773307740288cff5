#include "zqlib/protocol/qlp/QlpHttpConnection.h"

#include "zqlib/sys/http/HttpRequest.h"
#include "zqlib/sys/http/HttpSettings.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/Guid.h"

namespace zqprotocol {
namespace qlp {

namespace {

const wchar_t kLogSubCategory[] = L"QlpHttp.Config";
const wchar_t kIdleMarker[] = L"SIPP";
const char kIdleMarkerBytes[] = "SIPP";
constexpr size_t kIdleMarkerSize = 4;
const wchar_t kDefaultUserAgent[] = L"OVT2.0/PC 4.0.0";

std::wstring StatusText(int status) {
    return L"Status Code: " + std::to_wstring(status);
}

}  // namespace

// What the tunnel thread keeps for itself between cycles.
struct CHttpQlpConnection::TSession {
    std::deque<std::wstring> bodies;  // POST bodies waiting to be sent, oldest first
    QlpTimePoint deadline{};          // when the next wait ends if nobody wakes the thread
    bool dataSent = false;            // a body with more than the idle marker has been queued
    bool connectedLogged = false;
    uint32_t counter = 1;  // the "i" value of the next POST
    std::wstring session;  // the session GUID
    bool sessionReset = false;       // a 405 or 500 asks for a new session
    int failedAnnouncements = 0;     // in a row
    bool everConnected = false;      // this thread has seen the tunnel connected
    bool failureReported = false;    // the failure signal was raised for the current connected session
    bool gaveUp = false;
};

CHttpQlpConnection::CHttpQlpConnection(const std::wstring& userAgent)
    : m_userAgent(userAgent.empty() ? std::wstring(kDefaultUserAgent) : userAgent) {}

CHttpQlpConnection::~CHttpQlpConnection() {
    // No thread may outlive the object: an owner that did not close the tunnel has it closed here.
    CloseImpl();
}

void CHttpQlpConnection::SetCredential(const std::wstring& credential) {
    std::lock_guard<std::mutex> lock(m_credentialLock);
    m_credential = credential;
}

std::wstring CHttpQlpConnection::GetCredential() const {
    std::lock_guard<std::mutex> lock(m_credentialLock);
    return m_credential;
}

void CHttpQlpConnection::Start(const TQlpConnectSetting& setting) {
    if (IsLive()) {
        return;
    }
    SetCredential(setting.credential);
    if (m_thread.joinable()) {
        m_thread.join();  // a thread that ended by itself
    }
    {
        std::lock_guard<std::mutex> lock(m_tableLock);
        m_wakePending = false;
        m_state = Announcing;
    }
    m_stop = false;
    m_running = true;
    // The first deadline is taken here, so the first POST leaves 2 s after the start however late the thread
    // begins to run.
    const QlpTimePoint firstPoll = QlpNow() + kFirstPollDelay;
    m_thread = std::thread([this, firstPoll] { Run(firstPoll); });
}

void CHttpQlpConnection::SendImpl(const std::shared_ptr<CQlpResponse>& response) {
    TPendingQlpRequest element;
    element.response = response;
    element.deadline = QlpNow() + kRequestTimeout;
    {
        std::lock_guard<std::mutex> lock(m_tableLock);
        if (m_state == Closed) {
            return;  // nothing carries it any more
        }
        // Responses travel first in the next body.
        m_table.push_front(std::move(element));
        m_wakePending = true;
    }
    m_wakeUp.notify_one();
}

void CHttpQlpConnection::SendRequestImpl(const std::shared_ptr<CQlpRequest>& request,
                                         const QlpResultCallback& callback) {
    TPendingQlpRequest element;
    element.request = request;
    element.callback = callback;
    element.deadline = QlpNow() + kRequestTimeout;
    bool closed = false;
    {
        std::lock_guard<std::mutex> lock(m_tableLock);
        closed = m_state == Closed;
        if (!closed) {
            m_table.push_back(std::move(element));
            m_wakePending = true;
        }
    }
    if (closed) {
        // The tunnel has ended: the request fails at once instead of waiting for a close that may never come.
        PostUnanswered(TUplinkQlpPackage::Failed, request, callback);
        return;
    }
    m_wakeUp.notify_one();
}

void CHttpQlpConnection::CloseImpl() {
    {
        std::lock_guard<std::mutex> lock(m_tableLock);
        m_stop = true;
        m_wakePending = true;
    }
    m_wakeUp.notify_one();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_running = false;
    CloseTable();
}

void CHttpQlpConnection::CloseAfterParseError() {
    // The stream is out of step: every waiting request fails now, and the thread ends after this exchange.
    m_stop = true;
    std::deque<TPendingQlpRequest> table;
    {
        std::lock_guard<std::mutex> lock(m_tableLock);
        table.swap(m_table);
    }
    FailAll(table);
}

bool CHttpQlpConnection::PauseTransportReading() {
    std::lock_guard<std::mutex> lock(m_tableLock);
    m_pollingHeld = true;
    return true;
}

void CHttpQlpConnection::ResumeTransportReading() {
    {
        std::lock_guard<std::mutex> lock(m_tableLock);
        m_pollingHeld = false;
        m_wakePending = true;
    }
    m_wakeUp.notify_one();
}

void CHttpQlpConnection::CloseTable() {
    std::deque<TPendingQlpRequest> table;
    {
        std::lock_guard<std::mutex> lock(m_tableLock);
        m_state = Closed;
        table.swap(m_table);
    }
    FailAll(table);
}

void CHttpQlpConnection::Run(QlpTimePoint firstPoll) {
    TSession session;
    session.deadline = firstPoll;
    session.session = zqsys::NewGuidString();
    m_retryCount = 1;
    while (!m_stop) {
        std::wstring body;
        {
            std::unique_lock<std::mutex> lock(m_tableLock);
            QlpWaitUntil(m_wakeUp, lock, session.deadline,
                         [this] { return (m_wakePending && !m_pollingHeld) || m_stop; });
            // Held: deadlines pass without a POST until the host thread has caught up.
            m_wakeUp.wait(lock, [this] { return !m_pollingHeld || m_stop; });
            m_wakePending = false;
            if (m_stop) {
                break;
            }
            CollectOutgoing(body);
        }
        if (QueueBody(session, std::move(body))) {
            Exchange(session);
        }
        if (session.gaveUp) {
            break;
        }
        if (session.sessionReset) {
            // The server dropped the session (405, 500): the next announcement opens a new one.
            session.sessionReset = false;
            session.session = zqsys::NewGuidString();
            session.counter = 1;
        }
    }
    if (m_state == Connected) {
        DoDisconnect(session);
    }
    CloseTable();
    // Live no more before the owner hears of a give-up, so that it may connect again at once.
    m_running = false;
    if (session.gaveUp) {
        if (session.everConnected) {
            ReportFailure(session);
        } else {
            PostConnectResult(QlpConnectFailed);
        }
    }
}

void CHttpQlpConnection::CollectOutgoing(std::wstring& body) {
    const QlpTimePoint now = QlpNow();
    for (auto it = m_table.begin(); it != m_table.end();) {
        if (!it->written) {
            if (!it->request) {
                // A response is in this body and nowhere else; it never matches anything, so it goes now.
                body += it->response->ToString();
                it = m_table.erase(it);
                continue;
            }
            body += it->request->ToString();
            it->written = true;
        } else if (it->request && now >= it->deadline) {
            PostUnanswered(TUplinkQlpPackage::TimeOut, it->request, it->callback);
            it = m_table.erase(it);
            continue;
        }
        ++it;
    }
}

bool CHttpQlpConnection::QueueBody(TSession& session, std::wstring body) {
    body += kIdleMarker;
    const bool idle = body == kIdleMarker;
    if (!session.dataSent) {
        if (!idle) {
            session.dataSent = true;
        } else if (m_state == Connected) {
            // Connected, and the business layer has not spoken yet: the server has nothing to say before it
            // does. Wait for the first message (or a while) instead of polling.
            if (!session.connectedLogged) {
                session.connectedLogged = true;
                zqsys::LogCommInfo3(kLogSubCategory, L"链接成功", L"");
            }
            session.deadline = QlpNow() + kFirstPollDelay;
            return false;
        }
    }
    // An idle poll never waits behind another body.
    if (!idle || session.bodies.empty()) {
        session.bodies.push_back(std::move(body));
    }
    return true;
}

void CHttpQlpConnection::Exchange(TSession& session) {
    if (session.bodies.empty()) {
        return;
    }
    zqsys::http::CHttpRequest request;
    if (PostBody(session, request)) {
        HandleReply(session, request);
    }
}

void CHttpQlpConnection::PrepareRequest(zqsys::http::CHttpRequest& request, const wchar_t* connectionLine,
                                        const TSession& session) const {
    if (m_proxy.mode != 0) {
        request.SetProxy(m_proxy.proxyType, m_proxy.server, m_proxy.port, m_proxy.user, m_proxy.password);
    }
    request.SetBodyLimit(zqsys::http::GetHttpSettings().maxTunnelBody);
    request.AddHeaders(connectionLine);
    request.AddHeader(L"User-Agent", m_userAgent);
    request.AddHeaders(L"Cookie: ssic=" + GetCredential());
    request.AddHeaders(std::wstring(L"Pragma: ") + zqsys::http::kClientMarker + session.session);
}

bool CHttpQlpConnection::PostBody(TSession& session, zqsys::http::CHttpRequest& request) {
    const std::wstring& body = session.bodies.front();
    const bool idle = body == kIdleMarker;
    session.deadline = QlpNow() + (idle ? kIdlePollInterval : kFirstPollDelay);
    PrepareRequest(request, L"Connection: Keep-Alive", session);
    request.SetBodyText(body, L"application/oct-stream");
    const bool announcing = m_state == Announcing;
    const std::wstring url =
        m_server + L"?t=" + (announcing ? L"i" : L"s") + L"&i=" + std::to_wstring(session.counter);
    ++session.counter;
    if (request.Open(url, 1, true)) {
        session.bodies.pop_front();
        return true;
    }
    // The body may carry the messages' credentials: the failure is logged without it.
    zqsys::LogCommError3(kLogSubCategory, L"Request Failed",
                         L"Error Code: " + std::to_wstring(request.GetErrorCode()) +
                             L" Body Length: " + std::to_wstring(body.size()));
    if (announcing) {
        // The same announcement is tried again in a later cycle.
        AnnouncementFailed(session);
    } else {
        // Idle polls are dropped; bodies with messages are tried again in later cycles.
        for (auto it = session.bodies.begin(); it != session.bodies.end();) {
            it = *it == kIdleMarker ? session.bodies.erase(it) : it + 1;
        }
    }
    ReportFailure(session);
    return false;
}

void CHttpQlpConnection::HandleReply(TSession& session, zqsys::http::CHttpRequest& request) {
    const zqsys::http::CHttpResponse* response = request.GetResponse();
    if (response == nullptr || response->GetRawHeaders().empty()) {
        return;
    }
    const int status = response->GetStatusCode();
    const bool announcing = m_state == Announcing;
    switch (status) {
        case 200:
        case 206: {
            m_retryCount = 1;
            session.failedAnnouncements = 0;
            if (announcing) {
                m_state = Connected;
                session.everConnected = true;
                session.failureReported = false;
                PostConnectResult(QlpConnected);
            }
            // Only an exact trailing idle marker is cut off. A body that does not end with it is taken whole as
            // QLP text: dropping its last bytes blindly could cut a message.
            const std::string& data = request.GetBodyData();
            size_t length = data.size();
            if (length >= kIdleMarkerSize &&
                data.compare(length - kIdleMarkerSize, kIdleMarkerSize, kIdleMarkerBytes) == 0) {
                length -= kIdleMarkerSize;
            }
            if (length > 0) {
                // The deadline is set before the messages reach the host, which may answer them at once.
                session.deadline = QlpNow() + kReplyPollDelay;
                FeedParser(data.data(), length);
            }
            return;
        }
        case 400:
        case 401:
        case 406:
            zqsys::LogCommError3(kLogSubCategory, L"Response Status Code Error", StatusText(status));
            break;
        case 405:
            m_state = Announcing;
            session.sessionReset = true;
            session.deadline = QlpNow() + kReplyPollDelay;
            zqsys::LogCommError3(kLogSubCategory, L"Response Status Code: 405", L"");
            break;
        case 500:
            m_state = Announcing;
            session.sessionReset = true;
            if (m_retryCount < 3) {
                ++m_retryCount;
                session.deadline = QlpNow() + kReplyPollDelay;
                zqsys::LogCommError3(kLogSubCategory, L"Response Status Code: 500",
                                     L"Retyr Connect Count: " + std::to_wstring(m_retryCount));
            } else {
                session.deadline = QlpNow() + kRetryBackoff;
                zqsys::LogCommError3(kLogSubCategory, L"Response Status Code: 500", L"Retyr Connect Count > 3");
            }
            break;
        default:
            zqsys::LogCommError3(kLogSubCategory, L"Response Status Code Error", StatusText(status));
            ReportFailure(session);
            break;
    }
    // Any answer but 200 and 206 fails an announcement.
    if (announcing) {
        AnnouncementFailed(session);
    }
}

void CHttpQlpConnection::AnnouncementFailed(TSession& session) {
    if (++session.failedAnnouncements >= kMaxAnnouncementAttempts) {
        session.gaveUp = true;
    }
}

void CHttpQlpConnection::ReportFailure(TSession& session) {
    // After the connect, HTTP trouble is a connection failure, raised once per connected session so that the
    // business layer can connect again.
    if (session.everConnected && !session.failureReported) {
        session.failureReported = true;
        PostFailure(QlpReadFailed);
    }
}

void CHttpQlpConnection::DoDisconnect(const TSession& session) {
    zqsys::http::CHttpRequest request;
    // A POST without body: the HTTP client adds its own "Content-Length: 0", and a second length line of ours
    // would be refused and fail the request.
    PrepareRequest(request, L"Connection: Close", session);
    if (!request.Open(m_server + L"?t=d", 1, true)) {
        zqsys::LogCommError3(kLogSubCategory, L"DoDisconnect Request Failed", L"");
        return;
    }
    const zqsys::http::CHttpResponse* response = request.GetResponse();
    if (response != nullptr && !response->GetRawHeaders().empty() &&
        (response->GetStatusCode() == 401 || response->GetStatusCode() == 500)) {
        zqsys::LogCommError3(kLogSubCategory, L"DoDisconnect Response Status Code Error",
                             StatusText(response->GetStatusCode()));
    }
}

}  // namespace qlp
}  // namespace zqprotocol

/*
 * Holds what every transfer shares, whichever way the bytes go: its record, state and credential
 * behind one lock, the posting of events to the host queue, and the waits and HTTP exchanges that
 * a worker can be stopped in. m_stopped ties these together: JoinWorker sets it, and Post, Wait
 * and Exchange check it under the lock, so after a stop no new event is queued and no new request
 * is opened. The free functions reduce a URL to its host and match it against a list of relay
 * hosts.
 */
#include "zqlib/biz/fileshare/FileSession.h"

#include <algorithm>

#include "zqlib/biz/fileshare/FileShareSettings.h"
#include "zqlib/protocol/qlp/QlpMessage.h"
#include "zqlib/sys/http/HttpRequest.h"
#include "zqlib/sys/util/EventQueue.h"
#include "zqlib/sys/util/StringUtil.h"

namespace zqbiz {

std::wstring UrlHost(const std::wstring& url) {
    zqsys::http::TUrlParts parts;
    if (!zqsys::http::ParseUrl(url, parts)) return {};
    std::wstring host = parts.host;
    zqsys::ToLower(host);
    return host;
}

bool IsRelayUrl(const std::wstring& url, const std::vector<std::wstring>& relayHosts) {
    if (!zqsys::http::IsHttpsUrl(url)) return false;
    const std::wstring host = UrlHost(url);
    // Each entry is copied because it is lowered in place. The whole host must match, so a
    // subdomain of a listed host is refused, and an empty entry cannot match a URL without a host.
    for (std::wstring allowed : relayHosts) {
        zqsys::ToLower(allowed);
        if (!allowed.empty() && allowed == host) return true;
    }
    return false;
}

CFileSession::CFileSession(const TFileSessionContext& context)
    : m_context(context), m_credential(context.credential) {}

CFileSession::~CFileSession() = default;

CFileShareInfo CFileSession::GetShareInfo() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_info;
}

void CFileSession::SetShareInfo(const CFileShareInfo& info) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_info = info;
}

std::wstring CFileSession::GetCredential() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_credential;
}

void CFileSession::SetCredential(const std::wstring& credential) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_credential = credential;
}

std::wstring CFileSession::GetSessionGuid() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return L"{" + m_info.transferId + L"}";
}

CFileShareEventArgs CFileSession::MakeEventArgs(int32_t kind, const std::wstring& text) const {
    CFileShareEventArgs args;
    args.kind = kind;
    args.dialog = m_dialog;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        args.info = m_info;
    }
    // Both figures come from the copy just taken, so they agree with args.info even while the
    // worker moves the record on.
    args.totalSize = args.info.size;
    args.startCount = args.info.bytesDone;
    args.text = text;
    return args;
}

std::shared_ptr<zqprotocol::qlp::CQlpMessage> CFileSession::TakePendingMessage(bool clear) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto message = m_pending;
    if (clear) m_pending.reset();
    return message;
}

void CFileSession::SetPendingMessage(const std::shared_ptr<zqprotocol::qlp::CQlpMessage>& message) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_pending = message;
}

std::wstring CFileSession::GetModeName(int32_t transferType) {
    switch (transferType) {
        case TransferTypeTcpClient:
        case TransferTypeTcpServer:
            return L"TCP直连方式";
        case TransferTypeUdp:
            return L"UDP直连方式";
        case TransferTypeTcpRelay:
            return L"TCP中转方式";
        case TransferTypeHttpRelay:
            return L"HTTP中转方式";
        default:
            return {};
    }
}

int32_t CFileSession::GetState() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_state;
}

void CFileSession::SetState(int32_t state) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_state = state;
}

bool CFileSession::IsServerOnly() const {
    std::lock_guard<std::mutex> guard(m_lock);
    // Lowered in a copy, so the record keeps its spelling and "BLOCK" counts like "block".
    std::wstring modes = m_info.modes;
    zqsys::ToLower(modes);
    return m_info.serverOnly || modes == L"block";
}

void CFileSession::Post(const CFileShareEventArgs& args) const {
    EventSink sink;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_stopped) return;
        // The sink is copied so that nothing is called with m_lock held; the mutex is not
        // recursive, and a sink that asked for the record would deadlock. An event queued before a
        // stop is still delivered after it.
        sink = m_sink;
    }
    if (!sink) return;
    zqsys::GetEventQueue().Post([sink, args]() { sink(args); });
}

bool CFileSession::Wait(int64_t ms) {
    const auto fake = GetFileShareSettings().sleepMs;
    std::unique_lock<std::mutex> guard(m_lock);
    if (m_stopped) return false;
    if (fake) {
        // The lock is dropped so that JoinWorker can set m_stopped meanwhile. This path does not
        // listen to m_wake, so a stop shows only once the replacement sleep returns.
        guard.unlock();
        fake(ms);
        guard.lock();
        return !m_stopped;
    }
    m_wake.wait_for(guard, std::chrono::milliseconds(ms), [this] { return m_stopped; });
    return !m_stopped;
}

bool CFileSession::Exchange(zqsys::http::CHttpRequest& request, const std::wstring& url, int kind) {
    // The request object lives on the worker's stack; the pointer is only used by Stop under the lock.
    std::shared_ptr<zqsys::http::CHttpRequest> handle(&request, [](zqsys::http::CHttpRequest*) {});
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The check and the publishing of m_current share one hold of the lock: either the stop
        // came first and nothing is opened, or JoinWorker finds the request and cancels it.
        if (m_stopped) return false;
        m_current = handle;
    }
    const bool ok = request.Open(url, kind, true);
    std::lock_guard<std::mutex> guard(m_lock);
    m_current.reset();
    // An answer that arrived is still reported as a failure when a stop came in during the
    // exchange.
    return ok && !m_stopped;
}

void CFileSession::JoinWorker() {
    std::shared_ptr<zqsys::http::CHttpRequest> current;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopped = true;
        current = m_current;
        // Cancelling under the lock keeps the request alive: the worker clears m_current under it.
        if (current) current->Cancel();
    }
    m_wake.notify_all();
    if (!m_worker.joinable()) return;
    // A thread cannot join itself, so on the worker the handle is let go and the thread runs out
    // alone.
    if (m_worker.get_id() == std::this_thread::get_id()) {
        m_worker.detach();
        return;
    }
    m_worker.join();
}

void CFileSession::ApplyProxy(zqsys::http::CHttpRequest& request) const {
    const zqsys::TProxySetting& proxy = m_context.proxy;
    if (proxy.mode != 0 && !proxy.server.empty() && (proxy.proxyType == 0 || proxy.proxyType == 1)) {
        request.SetProxy(proxy.proxyType, proxy.server, proxy.port, proxy.user, proxy.password);
    }
}

}  // namespace zqbiz

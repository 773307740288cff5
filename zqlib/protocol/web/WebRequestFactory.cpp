/*
 * Runs web requests on a pool of worker threads and brings their answers back to the host thread.
 * A request is registered as pending under its id, queued by Enqueue, taken by a worker in Run and
 * performed in Execute; the result is then posted to the host-thread queue, where Complete removes
 * the pending entry and calls the callback. The pending map and the two life-cycle flags have no
 * lock because only the host thread may touch them, while the queue and the list of running
 * exchanges are shared with the workers under a mutex. The public class only forwards to this
 * shared state.
 */
#include "zqlib/protocol/web/WebRequestFactory.h"

#include <utf8.h>
#include <wininet.h>

#include <boost/format.hpp>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "zqlib/protocol/web/WebRequest.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/log/LogRedact.h"
#include "zqlib/sys/util/EventQueue.h"
#include "zqlib/sys/xml/XmlDocument.h"
#include "zqlib/sys/xml/XmlException.h"

namespace zqprotocol {
namespace web {

class CWebRequestFactory::CShared : public std::enable_shared_from_this<CShared> {
public:
    CShared() = default;
    // A std::thread destroyed while still joinable ends the process, so the workers are joined
    // here even when nobody called Stop.
    ~CShared() { StopWorkers(); }

    bool Start(const std::wstring& agent);
    std::shared_ptr<IWebRequest> CreateRequest(const WebRequestCallback& callback, int expectedKind);
    bool Enqueue(const std::wstring& id);
    void Complete(const std::wstring& id, THttpResponseResult& result);
    void DeliverChunk(const std::wstring& id, const std::string& chunk, int64_t received);
    void Stop();
    bool IsStarted() const { return m_started; }
    void SetProxySetting(std::shared_ptr<const zqsys::TProxySetting> proxy);

private:
    void StopWorkers();
    void Run();
    THttpResponseResult Execute(CWebRequest& request);
    void PostResult(const THttpResponseResult& result);

    // Host thread only.
    std::map<std::wstring, THttpRequestAtom> m_pending;
    // True from a successful Start until Stop; a Start that threw leaves it false.
    bool m_started = false;
    bool m_stopped = false;  // terminal
    std::vector<std::thread> m_workers;

    // Guarded by m_mutex.
    std::mutex m_mutex;
    // Signalled when a request is queued or m_stopping is set, the two things Run waits for.
    std::condition_variable m_wake;
    bool m_stopping = false;
    // Holds strong references, so a queued request survives after its requester drops the pointer.
    std::deque<std::shared_ptr<CWebRequest>> m_queue;
    std::vector<std::shared_ptr<CWebRequest>> m_running;  // the exchanges the workers perform now

    // Written before the workers start, read by them afterwards.
    std::wstring m_agent = L"OVT2.0/PC 4.0.0";

    // Replaced whole by the owner while workers may read it.
    std::mutex m_proxyMutex;
    // The record is const and only the pointer is swapped, so a worker needs the lock just to copy
    // the pointer and can read the record without it.
    std::shared_ptr<const zqsys::TProxySetting> m_proxy;
};

namespace {

const wchar_t kLogSubCategory[] = L"WebFactory";
const wchar_t kXmlErrorSubCategory[] = L"xml解析失败";

bool IsTextKind(int kind) {
    return kind == HttpExpectText || kind == HttpExpectXml;
}

}  // namespace

bool CWebRequestFactory::CShared::Start(const std::wstring& agent) {
    if (m_started) {
        return true;
    }
    // A stopped pool cannot be revived; CWebRequestFactory::Reset puts a new shared state in its
    // place.
    if (m_stopped) {
        return false;
    }
    // This must precede the thread creation below: starting a thread makes earlier writes visible
    // to it, which is why workers read the agent without a lock.
    m_agent = agent;
    try {
        for (int i = 0; i < kWorkerCount; ++i) {
            m_workers.emplace_back([this] { Run(); });
        }
    } catch (...) {
        // The pool never counted as started, so no later Stop would end the workers made so far.
        StopWorkers();
        // StopWorkers left the flag set. Without clearing it, a later Start would create workers
        // that return at once from Run.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = false;
        throw;
    }
    m_started = true;
    return true;
}

std::shared_ptr<IWebRequest> CWebRequestFactory::CShared::CreateRequest(const WebRequestCallback& callback,
                                                                         int expectedKind) {
    if (!m_started) {
        return {};
    }
    // The request gets only a weak reference to the pool. A strong one would form a cycle with the
    // pending map, which owns the request.
    auto request = std::make_shared<CWebRequest>(weak_from_this(), expectedKind);
    request->Init();
    // From here the map shares ownership, so the request lives until Complete or Stop removes its
    // entry, whatever the caller does with the returned pointer.
    m_pending[request->GetId()] = THttpRequestAtom{request, callback};
    return request;
}

// Moves nothing out of the pending map: the queue gets a second reference, and the entry stays so
// that Complete can find the callback later.
bool CWebRequestFactory::CShared::Enqueue(const std::wstring& id) {
    try {
        auto it = m_pending.find(id);
        if (it == m_pending.end()) {
            return false;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // StopWorkers has already emptied the queue by then, and no worker would take a
            // request added afterwards.
            if (m_stopping) {
                return false;
            }
            m_queue.push_back(it->second.request);
        }
        // Notified after the lock is released, so the woken worker need not wait for the mutex.
        m_wake.notify_one();
        return true;
    } catch (...) {
        // Queuing can run out of memory. The caller then sees false, and the entry is still
        // pending.
        return false;
    }
}

// Reached through the call that PostResult queues. There id refers to result.id, which the
// callback may move from, so id must not be used once the callback has run.
void CWebRequestFactory::CShared::Complete(const std::wstring& id, THttpResponseResult& result) {
    auto it = m_pending.find(id);
    if (it == m_pending.end()) {
        return;  // stopped meanwhile
    }
    // The entry goes before the callback runs: a callback that throws or calls back into the factory still
    // leaves the request completed exactly once.
    THttpRequestAtom atom = std::move(it->second);
    m_pending.erase(it);
    // Calling an empty boost::function throws, so a request without a callback is simply
    // forgotten.
    if (atom.callback) {
        atom.callback(result);
    }
}

void CWebRequestFactory::CShared::DeliverChunk(const std::wstring& id, const std::string& chunk, int64_t received) {
    try {
        auto it = m_pending.find(id);
        if (it == m_pending.end()) {
            return;
        }
        // A copy, since the callback may stop the factory and so empty the pending map.
        WebRequestCallback callback = it->second.callback;
        THttpResponseResult result;
        result.resultCode = HttpResultPartialData;
        result.expectedKind = it->second.request->GetExpectedKind();
        result.data = chunk;
        result.received = received;
        result.id = id;
        if (callback) {
            callback(result);
        }
    } catch (...) {
        // A partial result is advisory; the final result still follows.
    }
}

// Ends the workers for Stop, for the destructor and for a failed Start. A second call finds
// m_workers empty and does nothing more. It must not be called with m_mutex held, since the
// workers need that mutex to finish.
void CWebRequestFactory::CShared::StopWorkers() {
    std::deque<std::shared_ptr<CWebRequest>> dropped;
    std::vector<std::shared_ptr<CWebRequest>> running;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex so that a worker which has just tested the wait condition, but does
        // not sleep yet, cannot miss the wake-up.
        m_stopping = true;
        dropped.swap(m_queue);
        // Copied, not swapped, because each worker still erases its own entry. The copies also
        // keep the requests alive while Cancel is called on them without the lock.
        running = m_running;
    }
    m_wake.notify_all();
    // Exchanges in flight end within one poll of their connection, so the join below is short.
    for (const auto& request : running) {
        request->GetHttpRequest().Cancel();
    }
    for (std::thread& worker : m_workers) {
        if (worker.joinable()) {
            worker.join();
        }
    }
    m_workers.clear();
}

void CWebRequestFactory::CShared::Stop() {
    if (m_stopped) {
        return;
    }
    m_stopped = true;
    StopWorkers();
    m_started = false;
    // Results posted by the workers after this find no entry and reach no callback.
    std::map<std::wstring, THttpRequestAtom> pending;
    // Swapped into a local so that the requests and callbacks are destroyed when m_pending is
    // already empty; a destructor that calls back into the factory finds a consistent map.
    pending.swap(m_pending);
}

// A worker that has already copied the old pointer finishes its request with the old record; the
// next Execute picks up the new one.
void CWebRequestFactory::CShared::SetProxySetting(std::shared_ptr<const zqsys::TProxySetting> proxy) {
    std::lock_guard<std::mutex> lock(m_proxyMutex);
    m_proxy = std::move(proxy);
}

// The loop of one worker: take a request, perform it, post its result, drop it from m_running. No
// exception may leave this function, since that would end the process.
void CWebRequestFactory::CShared::Run() {
    for (;;) {
        std::shared_ptr<CWebRequest> request;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // Tested before the queue is touched, so requests still waiting are not begun during a
            // stop.
            if (m_stopping) {
                return;
            }
            request = std::move(m_queue.front());
            m_queue.pop_front();
            // Done under the same lock as the pop, so StopWorkers finds an unfinished request
            // either in the queue or in m_running and can drop or cancel it.
            m_running.push_back(request);
        }
        try {
            THttpResponseResult result;
            try {
                result = Execute(*request);
            } catch (const std::bad_alloc&) {
                result = THttpResponseResult();
                result.errorCode = ERROR_NOT_ENOUGH_MEMORY;
            } catch (...) {
                result = THttpResponseResult();
                result.errorCode = ERROR_INTERNET_INTERNAL_ERROR;
            }
            // Execute returns a result with the id filled in, so an empty id means that it threw
            // and one of the handlers above reset the result.
            if (result.id.empty()) {
                // Every sent request completes once, also when preparing or reading it failed unexpectedly.
                result.resultCode = HttpResultFailed;
                result.expectedKind = request->GetExpectedKind();
                result.id = request->GetId();
            }
            PostResult(result);
        } catch (...) {
            // Out of memory while posting: nothing more can be done for this request.
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        // This worker added an entry for the request, so find has a match. The lock is declared
        // after request and is therefore released first, which keeps the request's possible
        // destruction outside the mutex.
        m_running.erase(std::find(m_running.begin(), m_running.end(), request));
    }
}

// Runs on a worker thread without m_mutex, so a slow server holds up only this worker. Proxy and
// User-Agent have to be set before Open, which performs the exchange. Exceptions other than the
// two handled here pass to Run, which turns them into a failed result.
THttpResponseResult CWebRequestFactory::CShared::Execute(CWebRequest& request) {
    std::shared_ptr<const zqsys::TProxySetting> proxy;
    {
        std::lock_guard<std::mutex> lock(m_proxyMutex);
        // Sharing ownership keeps this record alive even if SetProxySetting replaces it during the
        // exchange.
        proxy = m_proxy;
    }
    // A request that names its own proxy (the proxy test) keeps it.
    if (proxy && proxy->mode != 0 && !proxy->server.empty() && !request.GetHttpRequest().HasProxy()) {
        request.SetProxy(proxy->proxyType, proxy->server, proxy->port, proxy->user, proxy->password);
    }
    request.AddHeader(L"User-Agent", m_agent);
    zqsys::http::CHttpRequest& http = request.GetHttpRequest();
    const bool ok = http.Open(request.GetUrl(), request.GetMethod(), true);
    const int kind = request.GetExpectedKind();
    const int status = http.GetResponse()->GetStatusCode();

    // Kinds 0 and 3 carry the body as text, and log it also when the exchange failed (what arrived of it). A body
    // that is not valid UTF-8 cannot be handed over as text: the request then completes with code 3 and error
    // ERROR_NO_UNICODE_TRANSLATION, its status kept, text empty.
    std::wstring text;
    bool textValid = true;
    if (IsTextKind(kind)) {
        try {
            text = request.GetResponseText();
        } catch (const utf8::exception&) {
            textValid = false;
        }
        const std::wstring summary = (boost::wformat(L"Thread Pool Request, Id: %s, Method: %d, HttpCode: %d, "
                                                     L"Url: %s, Expect: %d") %
                                      request.GetId() % request.GetMethod() % status %
                                      zqsys::RedactCredentials(request.GetUrl()) % kind)
                                         .str();
        const std::wstring detail =
            textValid ? zqsys::RedactCredentials(text)
                      : L"[body of " + std::to_wstring(http.GetBodyData().size()) + L" bytes, not valid UTF-8]";
        zqsys::LogCommInfo3(kLogSubCategory, summary, detail);
    }

    THttpResponseResult result;
    result.id = request.GetId();
    result.expectedKind = kind;
    result.errorCode = http.GetErrorCode();
    result.resultCode = ok ? HttpResultOk : HttpResultFailed;
    // A failed exchange leaves status at 0 and all body fields empty, even if part of a text body
    // arrived and was logged above.
    if (!ok) {
        return result;
    }
    if (!textValid) {
        result.resultCode = HttpResultFailed;
        result.status = status;
        result.errorCode = ERROR_NO_UNICODE_TRANSLATION;
        return result;
    }
    result.ssic = request.GetResponseSsic();
    result.status = status;
    // Only the code changes and the body is still handed over below: a 204 keeps code 0, while a
    // 404 gets code 2 together with its error page.
    if (status < 200 || status >= 300) {
        result.resultCode = HttpResultHttpError;
    }
    switch (kind) {
        case HttpExpectText:
            result.text = std::move(text);
            break;
        case HttpExpectData:
            result.data = http.GetBodyData();
            break;
        case HttpExpectXml: {
            result.text = std::move(text);
            auto document = std::make_shared<zqsys::xml::CXmlDocument>();
            try {
                // Parses result.text because the local text was moved away just before. A parse
                // error leaves document null, while the text and the result code stay as they are.
                document->Parse(result.text);
                result.document = std::move(document);
            } catch (const zqsys::xml::CXmlException& e) {
                zqsys::LogBizError3(kXmlErrorSubCategory, e.GetMessage(), zqsys::RedactCredentials(result.text));
            }
            break;
        }
        // A streamed body has already gone out through DeliverChunk, so there is nothing to
        // attach.
        default:
            break;
    }
    return result;
}

// Called on a worker. The lambda owns a copy of the result and is mutable because Complete passes
// it on by non-const reference.
void CWebRequestFactory::CShared::PostResult(const THttpResponseResult& result) {
    std::weak_ptr<CShared> weak = weak_from_this();
    zqsys::GetEventQueue().Post([weak, result = THttpResponseResult(result)]() mutable {
        // The locked pointer keeps the shared state alive through Complete, even when the callback
        // destroys the factory.
        if (std::shared_ptr<CShared> self = weak.lock()) {
            self->Complete(result.id, result);
        }
    });
}

CWebRequestFactory::CWebRequestFactory() : m_shared(std::make_shared<CShared>()) {}

CWebRequestFactory::~CWebRequestFactory() {
    // Releasing m_shared alone would not do: a callback running right now may still hold a
    // reference, and the pool would then go on until that ends.
    m_shared->Stop();
}

bool CWebRequestFactory::Start(const std::wstring& agent) {
    return m_shared->Start(agent);
}

std::shared_ptr<IWebRequest> CWebRequestFactory::CreateRequest(const WebRequestCallback& callback,
                                                               int expectedKind) {
    return m_shared->CreateRequest(callback, expectedKind);
}

bool CWebRequestFactory::Enqueue(const std::wstring& id) {
    return m_shared->Enqueue(id);
}

void CWebRequestFactory::Complete(const std::wstring& id, THttpResponseResult& result) {
    m_shared->Complete(id, result);
}

void CWebRequestFactory::DeliverChunk(const std::wstring& id, const std::string& chunk, int64_t received) {
    m_shared->DeliverChunk(id, chunk, received);
}

void CWebRequestFactory::Stop() {
    m_shared->Stop();
}

void CWebRequestFactory::Reset() {
    if (m_shared->IsStarted()) {
        return;
    }
    m_shared->Stop();
    // Requests of the old pool hold weak references to the old state and so cannot reach this one.
    // The new state starts without a proxy record, so SetProxySetting has to be called again.
    m_shared = std::make_shared<CShared>();
}

bool CWebRequestFactory::IsStarted() const {
    return m_shared->IsStarted();
}

void CWebRequestFactory::SetProxySetting(std::shared_ptr<const zqsys::TProxySetting> proxy) {
    m_shared->SetProxySetting(std::move(proxy));
}

bool CWebRequestFactory::Enqueue(const std::weak_ptr<CShared>& factory, const std::wstring& id) {
    // The temporary strong reference keeps the state from being destroyed during the call.
    std::shared_ptr<CShared> shared = factory.lock();
    return shared && shared->Enqueue(id);
}

void CWebRequestFactory::DeliverChunk(const std::weak_ptr<CShared>& factory, const std::wstring& id,
                                      const std::string& chunk, int64_t received) {
    if (std::shared_ptr<CShared> shared = factory.lock()) {
        shared->DeliverChunk(id, chunk, received);
    }
}

}  // namespace web
}  // namespace zqprotocol

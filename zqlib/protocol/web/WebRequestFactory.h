// CWebRequestFactory: runs the web (HTTP) requests of the business layer on three worker threads and hands every
// result back on the host thread, through the host-thread queue. The process context owns one (for requests made
// before an agent exists) and every agent's account manager owns one.
//
// A requester calls CreateRequest (host thread) with a completion callback and the kind of answer it expects,
// fills the request and sends it (IWebRequest, WebRequest.h). The callback runs on the thread that drains the
// host-thread queue: for kind 2 first once per streamed piece (result code 4), then once with the final result.
// Stop cancels the exchanges in flight and joins the workers; results that arrive afterwards reach no callback.
// Whole answers are bounded in size and every exchange by a deadline (zqsys::http::THttpSettings).
//
// The factory keeps its state in a shared object that requests and posted calls reach only through weak
// references, so a result or a chunk posted for a destroyed factory or a released request is dropped. The factory
// itself can therefore be a plain member of its owner.
#pragma once

#include <boost/function.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "zqlib/sys/util/ProxySetting.h"

namespace zqsys {
namespace xml {
class CXmlDocument;
}
}  // namespace zqsys

namespace zqprotocol {
namespace web {

class IWebRequest;
class CWebRequest;

// Result codes of THttpResponseResult.
enum EHttpResultCode : int32_t {
    HttpResultOk = 0,           // the exchange succeeded with a status from 200 to 299
    HttpResultHttpError = 2,    // the exchange succeeded with another status
    HttpResultFailed = 3,       // the exchange failed (errorCode says why), or its answer could not be read
    HttpResultPartialData = 4,  // a piece of a streamed download
};

// Expected answer kinds given to CreateRequest.
enum EHttpExpectedKind : int32_t {
    HttpExpectText = 0,    // text: the body decoded from UTF-8
    HttpExpectData = 1,    // data: the body bytes
    HttpExpectStream = 2,  // streamed: the body arrives in partial results, the final result carries none
    HttpExpectXml = 3,     // text as for 0, and document when the body parses as XML
};

// What every callback receives.
struct THttpResponseResult {
    int32_t resultCode = HttpResultOk;  // EHttpResultCode
    int32_t expectedKind = 0;           // copied from the request
    int32_t status = 0;                 // HTTP status; 0 when the exchange failed and in partial results
    std::wstring text;                  // kinds 0 and 3
    std::string data;                   // kind 1; the piece of a partial result
    std::wstring extraText;             // not used; stays empty
    uint32_t errorCode = 0;  // WinINet or Win32 error of the failing step, 0 when none
    int64_t received = 0;    // bytes of a streamed download received so far (partial results only)
    std::wstring id;         // the request id
    std::wstring ssic;       // value of the answer's "ssic" cookie (successful exchanges only)
    std::shared_ptr<zqsys::xml::CXmlDocument> document;  // kind 3, when the body parsed
};

// The completion callback; it may move data out of the result.
typedef boost::function<void(THttpResponseResult&)> WebRequestCallback;

// A pending request: the request and its completion callback.
struct THttpRequestAtom {
    std::shared_ptr<CWebRequest> request;
    WebRequestCallback callback;
};

class CWebRequestFactory {
public:
    // The state shared with the workers; requests and posted calls hold weak references to it.
    class CShared;

    static constexpr int kWorkerCount = 3;

    CWebRequestFactory();
    // Stops the pool (joining the workers) unless that happened already.
    ~CWebRequestFactory();
    CWebRequestFactory(const CWebRequestFactory&) = delete;
    CWebRequestFactory& operator=(const CWebRequestFactory&) = delete;

    // Host thread. Starts the three workers; every request then carries agent as its User-Agent header. True at
    // once when already started; false after Stop. If creating a worker fails, the workers made so far are
    // stopped and joined and the error passes to the caller.
    bool Start(const std::wstring& agent);
    // Host thread. A new request registered as pending, or an empty pointer when the factory is not started
    // (before Start, after Stop).
    std::shared_ptr<IWebRequest> CreateRequest(const WebRequestCallback& callback, int expectedKind);
    // Host thread: queues the pending request of that id for a worker. False when the id is not pending.
    bool Enqueue(const std::wstring& id);
    // Host thread: calls the pending callback of the id with the final result and forgets the id.
    void Complete(const std::wstring& id, THttpResponseResult& result);
    // Host thread: calls the pending callback of the id with a partial result (code 4); the id stays pending.
    void DeliverChunk(const std::wstring& id, const std::string& chunk, int64_t received);
    // Host thread. Once: drops the queued requests, cancels the running exchanges, waits for the workers (within
    // about one poll of their connections) and forgets every pending request, so that no callback runs afterwards.
    void Stop();
    // Host thread. After Stop, a fresh pool that Start may start again; requests and results of the stopped one
    // stay dropped. Does nothing while started.
    void Reset();
    bool IsStarted() const;

    // Replaces the proxy record as a whole (null: none). Requests prepared afterwards use it when its mode is not
    // 0 and it names a server. Safe while workers run.
    void SetProxySetting(std::shared_ptr<const zqsys::TProxySetting> proxy);

    // What requests use to reach their factory; false or nothing when it has gone.
    static bool Enqueue(const std::weak_ptr<CShared>& factory, const std::wstring& id);
    static void DeliverChunk(const std::weak_ptr<CShared>& factory, const std::wstring& id, const std::string& chunk,
                             int64_t received);

private:
    std::shared_ptr<CShared> m_shared;
};

}  // namespace web
}  // namespace zqprotocol

// IQlpConnection: what the two QLP transports share. It keeps the connection's identity and addresses, its
// proxy, its stream parser and the table of requests that wait for their responses; it matches every parsed
// response to its request (provisional, partial 188 and final responses) and hands every result, incoming
// request and connection event to the host thread through the process event queue, where the business layer's
// callbacks and signal handlers run.
//
// Posted calls hold the connection weakly: an event for a connection that is gone is dropped.
#pragma once

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/weak_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "zqlib/protocol/qlp/QlpClock.h"
#include "zqlib/protocol/qlp/QlpMessage.h"
#include "zqlib/protocol/qlp/QlpStreamParser.h"
#include "zqlib/sys/util/ProxySetting.h"

namespace zqprotocol {
namespace qlp {

// Result and failure codes of a connection.
enum EQlpConnectionError : int32_t {
    QlpConnected = 0,
    QlpConnectFailed = -1,
    QlpWriteFailed = -2,
    QlpReadFailed = -3,
    QlpParseFailed = -5,
};

// What one connect asks for.
struct TQlpConnectSetting {
    int32_t type = 0;     // 1 or 2: TCP; 3: HTTP tunnel
    std::wstring server;  // TCP: host; tunnel: base URL
    uint16_t port = 0;
    std::wstring userAgent;   // tunnel only
    std::wstring credential;  // tunnel only; a secret: never logged
    zqsys::TProxySetting proxy;
};

// Result of one request the client sent.
struct TUplinkQlpPackage {
    enum Kind : int32_t { TimeOut = 0, Failed = 1, Receive = 2 };
    int32_t kind = Failed;
    std::shared_ptr<CQlpRequest> request;
    std::shared_ptr<CQlpResponse> response;  // Receive only
};

// A request the server sent.
struct TDownlinkQlpPackage {
    std::shared_ptr<CQlpRequest> request;
};

using QlpResultCallback = boost::function<void(const TUplinkQlpPackage&)>;
using QlpUplinkHook = boost::function<void(const TUplinkQlpPackage&, QlpResultCallback)>;

// One request that waits for its responses (or, in the tunnel, a response waiting to be sent).
struct TPendingQlpRequest {
    std::shared_ptr<CQlpRequest> request;
    std::shared_ptr<CQlpResponse>
        response;             // the first or latest provisional response stored for the request
    std::wstring mergedBody;  // bodies of the partial responses since the last provisional one
    std::size_t mergedBytes = 0;  // their size in UTF-8, as the parser counts a body
    QlpTimePoint deadline{};
    QlpTimePoint lifeEnd{};  // set by the first provisional response: no later one moves the deadline beyond it
    QlpResultCallback callback;
    bool written = false;
};

class IQlpConnection : public boost::enable_shared_from_this<IQlpConnection> {
  public:
    static constexpr std::chrono::seconds kRequestTimeout{90};
    // Provisional responses move a request's deadline, but never beyond this long after it was written.
    static constexpr std::chrono::seconds kMaxRequestLife{600};
    // Server requests and provisional results one connection may have waiting for the host thread. Beyond either
    // figure a transport that can stop reading holds it until the host thread has taken half of them (the
    // server's further sends wait in the network); one that cannot ends the connection with QlpReadFailed.
    static constexpr std::size_t kMaxWaitingRequests = 1000;
    static constexpr std::size_t kMaxWaitingBytes = 32 * 1024 * 1024;  // their bodies in UTF-8

    IQlpConnection();
    virtual ~IQlpConnection();
    IQlpConnection(const IQlpConnection&) = delete;
    IQlpConnection& operator=(const IQlpConnection&) = delete;

    // Host thread. Takes a new identifier and the setting's addresses, connects the parser, then starts.
    void Initialize(const TQlpConnectSetting& setting);
    void SendRequest(const std::shared_ptr<CQlpRequest>& request, const QlpResultCallback& callback);
    void Send(const std::shared_ptr<CQlpResponse>& response);
    void Disconnect();
    void SetUplinkHook(QlpUplinkHook hook);

    virtual void SetCredential(const std::wstring& credential);

    std::wstring GetServer() const { return m_server; }
    std::wstring GetProxyServer() const { return m_proxy.server; }
    const zqsys::TProxySetting& GetProxy() const { return m_proxy; }
    const std::wstring& GetId() const { return m_id; }
    int32_t GetType() const { return m_type; }
    // True from the connect result until the connection fails or is disconnected.
    bool IsConnected() const { return m_connected; }
    uint16_t GetPort() const { return m_port; }

    boost::signals2::signal<void(const TDownlinkQlpPackage&)> OnRequest;
    boost::signals2::signal<void(EQlpConnectionError)> OnConnectResult;  // raised once; then emptied
    boost::signals2::signal<void(EQlpConnectionError)> OnFailure;

    // True when msg answers the pending element: same Call-Id, and the same CSeq number and method (or no
    // CSeq on either side).
    static bool IsResponseTo(const CQlpResponse& response, const TPendingQlpRequest& element);

  protected:
    virtual void Start(const TQlpConnectSetting& setting) = 0;
    virtual void CloseImpl() = 0;
    virtual void SendImpl(const std::shared_ptr<CQlpResponse>& response) = 0;
    virtual void SendRequestImpl(const std::shared_ptr<CQlpRequest>& request,
                                 const QlpResultCallback& callback) = 0;
    // Reader thread, after a parse error or too many waiting server requests: the transport ends the connection.
    virtual void CloseAfterParseError() = 0;
    // Reader thread, when too many server requests wait: a transport that can stop reading holds it and returns
    // true; false ends the connection. Host thread: reading goes on.
    virtual bool PauseTransportReading() { return false; }
    virtual void ResumeTransportReading() {}

    // Reader thread: the transport's received bytes.
    void FeedParser(const char* bytes, std::size_t length);

    // Any thread: queue an event for the host thread.
    void PostConnectResult(EQlpConnectionError code);
    void PostFailure(EQlpConnectionError code);
    void PostPackage(const TUplinkQlpPackage& package, const QlpResultCallback& callback);
    // Posts the result of a request that got no final answer: kind TimeOut or Failed.
    void PostUnanswered(int32_t kind, const std::shared_ptr<CQlpRequest>& request,
                        const QlpResultCallback& callback);
    // Posts a result of kind Failed for every element that carries a request, and empties the queue.
    void FailAll(std::deque<TPendingQlpRequest>& elements);
    // Posts a time-out for each due element from the front of the table; stops at the first one not due.
    void ExpireDue(QlpTimePoint now);

    // Host thread.
    void NotifyConnectResult(EQlpConnectionError code);
    void NotifyFailure(EQlpConnectionError code);
    void DeliverPackage(const TUplinkQlpPackage& package, const QlpResultCallback& callback);
    void DeliverRequest(const TDownlinkQlpPackage& package);

    std::wstring Summary(const std::wstring& verb) const;

    std::wstring m_id;
    int32_t m_type = 0;
    std::wstring m_server;
    uint16_t m_port = 0;
    zqsys::TProxySetting m_proxy;
    std::atomic<bool> m_connected{false};
    std::deque<TPendingQlpRequest> m_table;
    std::mutex m_tableLock;
    std::atomic<bool> m_parseFailed{false};

  private:
    void HandleParseError();
    // Reader thread: ends the stream once, as after a parse error, and reports code to the host thread.
    void EndStream(EQlpConnectionError code);
    void HandleRequest(const std::shared_ptr<CQlpRequest>& request);
    void HandleResponse(const std::shared_ptr<CQlpResponse>& response);
    // Under the table lock: matches the response to its request; true when a provisional result was posted.
    bool MatchResponse(const std::shared_ptr<CQlpResponse>& response);
    // Any thread: one more (or one less) posted message of bytes waits for the host thread.
    void CountWaiting(std::size_t bytes);
    void UncountWaiting(std::size_t bytes);
    // Reader thread: true while the waiting messages are within the limits or reading is held; false when the
    // transport cannot hold it.
    bool HoldIfOverLimits();
    // Reader thread: reading is held (now or already); false when the transport cannot hold it.
    bool HoldTransport();
    // Host thread, after a waiting request was taken: held reading goes on once half of the limits are free.
    void ResumeTransportIfDrained();
    void PostToHost(boost::function<void(IQlpConnection&)> call);
    void LogMessage(bool error, const std::wstring& verb, const CQlpMessage& message) const;

    CQlpStreamParser m_parser;
    QlpUplinkHook m_hook;
    // Server requests and provisional results posted to the host thread and not yet delivered, and their body
    // bytes.
    std::atomic<std::size_t> m_waitingRequests{0};
    std::atomic<std::size_t> m_waitingBytes{0};
    std::mutex m_holdLock;  // orders holding (reader thread) and resuming (host thread)
    std::atomic<bool> m_readingHeld{false};
};

// The message text as log lines may show it: the values of the authorisation (A) and challenge (W) headers
// and of cookie headers are replaced by "***"; the body is left out unless withBody, and then its credential
// elements and attributes are masked.
std::wstring QlpLogText(const CQlpMessage& message, bool withBody);

}  // namespace qlp
}  // namespace zqprotocol

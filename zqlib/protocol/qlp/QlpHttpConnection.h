// CHttpQlpConnection: a QLP connection tunnelled through plain HTTP for networks that allow no direct TCP.
// One thread per connection posts the waiting messages in the body of a POST to the tunnel URL and feeds the
// messages of each reply to the parser; as the server cannot push, the thread also polls when it has nothing to
// say. Every body and every reply ends with the idle marker "SIPP". The first POST of a session announces it
// (t=i), later ones carry traffic (t=s), and the close ends it (t=d); the session GUID travels behind the
// client marker in a Pragma header, the sign-on credential in the cookie "ssic" (never logged).
//
// Cadence, on the QLP clock: the first POST leaves 2 s after the start; after an idle poll the next follows 9 s
// after it began, after a POST with messages 2 s after it began, after a reply that carried messages 200 ms
// later. A message queued, and the close, wake the thread at once; one queued during an exchange leaves right
// after it.
//
// While more server requests wait for the host thread than a connection may hold, no POST leaves (a reply may
// carry more of them, also to a POST with messages): the thread resumes at once when the host thread has taken
// half of them, and the server keeps the rest meanwhile.
//
// The owner closes the connection (Disconnect), which stops and joins the thread; the destructor does the same
// when the owner did not.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "zqlib/protocol/qlp/QlpConnection.h"

namespace zqsys {
namespace http {
class CHttpRequest;
}  // namespace http
}  // namespace zqsys

namespace zqprotocol {
namespace qlp {

class CHttpQlpConnection : public IQlpConnection {
  public:
    static constexpr std::chrono::seconds kFirstPollDelay{2};   // after the start and after a POST with messages
    static constexpr std::chrono::seconds kIdlePollInterval{9};  // after an idle poll
    static constexpr std::chrono::milliseconds kReplyPollDelay{200};  // after a reply with messages, a 405 or 500
    static constexpr std::chrono::seconds kRetryBackoff{40};     // after repeated 500 answers
    // Announcements in a row that may fail before the tunnel gives up.
    static constexpr int kMaxAnnouncementAttempts = 3;

    // userAgent: the User-Agent value of every request; "OVT2.0/PC 4.0.0" when empty.
    explicit CHttpQlpConnection(const std::wstring& userAgent);
    ~CHttpQlpConnection() override;

    void SetCredential(const std::wstring& credential) override;
    std::wstring GetCredential() const;

    // True while the tunnel thread runs: started, and neither closed nor ended by itself.
    bool IsLive() const { return m_running.load(); }

  protected:
    // Host thread.
    void Start(const TQlpConnectSetting& setting) override;
    void CloseImpl() override;
    void SendImpl(const std::shared_ptr<CQlpResponse>& response) override;
    void SendRequestImpl(const std::shared_ptr<CQlpRequest>& request,
                         const QlpResultCallback& callback) override;
    // Tunnel thread.
    void CloseAfterParseError() override;
    // Tunnel thread, when too many server requests wait: the thread stops posting after this reply.
    bool PauseTransportReading() override;
    // Host thread, once the host thread has caught up: the next POST leaves at once.
    void ResumeTransportReading() override;

  private:
    enum EState : int { Created = 0, Announcing = 1, Connected = 2, Closed = 3 };
    struct TSession;

    // Marks the tunnel closed, so that later requests fail at once, and fails every waiting request.
    void CloseTable();
    // Tunnel thread.
    void Run(QlpTimePoint firstPoll);
    void CollectOutgoing(std::wstring& body);
    bool QueueBody(TSession& session, std::wstring body);
    void Exchange(TSession& session);
    bool PostBody(TSession& session, zqsys::http::CHttpRequest& request);
    void HandleReply(TSession& session, zqsys::http::CHttpRequest& request);
    void AnnouncementFailed(TSession& session);
    void ReportFailure(TSession& session);
    void DoDisconnect(const TSession& session);
    void PrepareRequest(zqsys::http::CHttpRequest& request, const wchar_t* connectionLine,
                        const TSession& session) const;

    const std::wstring m_userAgent;
    std::atomic<int> m_state{Created};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
    std::thread m_thread;  // host thread: started, joined and released
    std::condition_variable m_wakeUp;  // waits under the table lock
    bool m_wakePending = false;        // under the table lock
    bool m_pollingHeld = false;        // under the table lock
    mutable std::mutex m_credentialLock;
    std::wstring m_credential;  // a secret: never logged
    int m_retryCount = 1;       // tunnel thread: answers with status 500 since the last success, plus one
};

}  // namespace qlp
}  // namespace zqprotocol

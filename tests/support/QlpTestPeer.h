// A scripted QLP server on 127.0.0.1 for connection tests. It reads QLP messages (head, then as many body
// bytes as the "L" header says), records them and answers each through the script; the test can also push
// bytes at any time (server requests, garbage) and close the connection. Optionally it first plays an HTTP
// proxy: it reads the CONNECT request and answers with scripted pieces, written apart so the client reads
// them separately.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/EventWait.h"
#include "tests/support/LoopbackServer.h"

namespace quillo::test {

class QlpTestPeer : public LoopbackServer {
  public:
    struct Reply {
        std::vector<std::string> writes;  // written one after another, each as its own write
        bool close = false;               // close the connection after the writes
    };
    // Called on the peer's thread with the text of each received message.
    using Script = std::function<Reply(const std::string& message)>;

    explicit QlpTestPeer(Script script = {});
    ~QlpTestPeer() override;

    // Proxy mode: the first request read is an HTTP request head, answered with these pieces (25 ms apart).
    void SetProxyReply(std::vector<std::string> pieces);

    // Messages received so far (the CONNECT head, in proxy mode, is not among them).
    std::vector<std::string> Received() const;
    bool WaitForReceived(size_t count, int timeoutMs = kEventWaitMs) const;
    std::string ConnectRequest() const;
    // Waits until count connections have ended (closed by either side); false on time-out.
    bool WaitForClosed(size_t count, int timeoutMs = kEventWaitMs) const;

    // Writes bytes to the current connection; false when there is none.
    bool Push(const std::string& bytes);
    // Closes the current connection.
    void CloseConnection();

    // A response to request text: the status line, then the request's "I" and "Q" lines, then the body.
    static std::string Answer(const std::string& request, int code, const std::string& reason,
                              const std::string& body = {});
    // A server request with the given method, call number and body.
    static std::string Request(const std::string& method, int callId, int cseq, const std::string& body = {});
    // The body length given by the "L" line of a message head; 0 without one.
    static size_t BodyLength(const std::string& head);

  protected:
    void Serve(PeerSocket& peer) override;

  private:
    bool WriteLocked(PeerSocket& peer, const std::string& bytes);

    Script m_script;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::string> m_proxyReply;
    std::string m_connectRequest;
    std::vector<std::string> m_received;
    PeerSocket* m_current = nullptr;
    size_t m_closed = 0;
    std::mutex m_writeMutex;
};

}  // namespace quillo::test

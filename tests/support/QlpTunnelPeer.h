// A scripted endpoint of the polling QLP tunnel on 127.0.0.1: it takes the t=i, t=s and t=d POSTs, records each
// one (query, headers, body, and the QLP messages in front of the body's "SIPP"), and answers. By default a POST
// gets 200 with the responder's answers to the requests in its body, then the bytes pushed since the last reply,
// then "SIPP"; a t=d gets 200 with an empty body. Scripted replies (any status and body) are used first, one per
// POST, and answer nothing of the body. While held, POSTs are recorded but their answers wait for Release.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/EventWait.h"
#include "tests/support/HttpTestServer.h"

namespace quillo::test {

class QlpTunnelPeer {
  public:
    struct Post {
        std::string type;     // the query's t value
        std::string counter;  // the query's i value; empty when absent
        std::string query;    // the text after '?'
        HttpRecordedRequest http;
        bool idle = false;                  // the body is exactly "SIPP"
        std::vector<std::string> messages;  // the QLP messages before the trailing "SIPP"
    };
    struct Reply {
        int status = 200;
        std::string body;
    };
    // Called on the peer's thread for each QLP message of a body; returns the texts to answer it with (none to
    // withhold the answer). QlpTestPeer::Answer builds them.
    using Responder = std::function<std::vector<std::string>(const std::string& message)>;

    explicit QlpTunnelPeer(Responder responder = {});
    ~QlpTunnelPeer();
    QlpTunnelPeer(const QlpTunnelPeer&) = delete;
    QlpTunnelPeer& operator=(const QlpTunnelPeer&) = delete;

    // The tunnel's base URL, to which the client appends its query.
    std::string Url() const;

    void QueueReply(Reply reply);
    void QueueStatus(int status) { QueueReply(Reply{status, {}}); }
    // QLP messages for the next default reply (server requests, responses out of turn, garbage).
    void Push(const std::string& messages);
    void Hold();
    void Release();

    std::vector<Post> Posts() const;
    size_t PostCount() const;
    bool WaitForPosts(size_t count, int timeoutMs = kEventWaitMs) const;

    // Splits QLP text into messages: each a head through its empty line and as many body bytes as its "L"
    // header says.
    static std::vector<std::string> SplitMessages(const std::string& text);

  private:
    HttpScriptedReply Answer(const HttpRecordedRequest& request);

    Responder m_responder;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Post> m_posts;
    std::deque<Reply> m_replies;
    std::string m_pushed;
    bool m_held = false;
    bool m_closing = false;
    std::unique_ptr<HttpTestServer> m_server;  // last: stopped before the state its threads use goes
};

}  // namespace quillo::test

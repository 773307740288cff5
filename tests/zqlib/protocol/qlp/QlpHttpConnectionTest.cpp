#include "zqlib/protocol/qlp/QlpHttpConnection.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/EventWait.h"
#include "tests/support/HostQueue.h"
#include "tests/support/LogCapture.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ManualQlpClock.h"
#include "tests/support/QlpTestPeer.h"
#include "tests/support/QlpTunnelPeer.h"
#include "zqlib/sys/http/HttpSettings.h"
#include "zqlib/sys/util/EventQueue.h"
#include "zqlib/sys/util/StringUtil.h"

namespace zqprotocol {
namespace qlp {
namespace {

using quillo::test::kEventWait;
using quillo::test::kEventWaitMs;
using quillo::test::QlpTestPeer;
using quillo::test::QlpTunnelPeer;

const wchar_t kCredential[] = L"ssic-secret-7f3a";


struct Event {
    Event(std::string w, int c = 0, std::shared_ptr<CQlpRequest> req = {}, std::shared_ptr<CQlpResponse> resp = {})
        : what(std::move(w)), code(c), request(std::move(req)), response(std::move(resp)) {}
    std::string what;  // "connect", "failure", "request", "result"
    int code;          // connect result, failure code, package kind
    std::shared_ptr<CQlpRequest> request;
    std::shared_ptr<CQlpResponse> response;
    std::thread::id thread;
};

QlpTunnelPeer::Responder AnswerAll() {
    return [](const std::string& m) { return std::vector<std::string>{QlpTestPeer::Answer(m, 200, "OK")}; };
}

std::string Text(const std::shared_ptr<CQlpRequest>& request) {
    return request->ToUtf8String();
}

class QlpHttpConnectionTest : public ::testing::Test {
  protected:
    ~QlpHttpConnectionTest() override {
        if (m_connection) {
            m_connection->Disconnect();
            m_connection.reset();
        }
        zqsys::GetEventQueue().Clear();
        zqsys::http::SetHttpSettings(zqsys::http::THttpSettings());
        m_log.Stop();
        // Neither the credential nor a POST body (which may carry one) is ever logged.
        for (const std::wstring& text : m_log.Texts()) {
            EXPECT_EQ(std::wstring::npos, text.find(kCredential)) << zqsys::WideToUtf8(text);
            EXPECT_EQ(std::wstring::npos, text.find(L"SIPP")) << zqsys::WideToUtf8(text);
        }
    }

    void Connect(const std::string& url, const std::wstring& userAgent = L"QuilloTest/1.0") {
        if (!m_connection) {
            m_connection = boost::make_shared<CHttpQlpConnection>(userAgent);
            m_connection->OnFailure.connect([this](EQlpConnectionError c) { Add(Event("failure", c)); });
            m_connection->OnRequest.connect(
                [this](const TDownlinkQlpPackage& p) { Add(Event("request", 0, p.request)); });
        }
        m_connection->OnConnectResult.connect([this](EQlpConnectionError c) { Add(Event("connect", c)); });
        TQlpConnectSetting setting;
        setting.type = 3;
        setting.server = zqsys::Utf8ToWide(url);
        setting.port = 80;
        setting.userAgent = userAgent;
        setting.credential = kCredential;
        m_connection->Initialize(setting);
    }

    // Connects through the peer at 2 s of clock time and waits for the connect result.
    void ConnectAndAnnounce(QlpTunnelPeer& peer) {
        Connect(peer.Url());
        ASSERT_TRUE(PostAt(peer, 2000));
        ASSERT_TRUE(PumpUntil(1));
        ASSERT_EQ("connect", m_events[0].what);
        ASSERT_EQ(QlpConnected, m_events[0].code);
    }

    // True when the next POST leaves exactly at ms of clock time: none at ms - 1, one at ms.
    bool PostAt(QlpTunnelPeer& peer, int64_t ms) {
        const size_t before = peer.PostCount();
        m_clock.Set(ms - 1);
        if (peer.WaitForPosts(before + 1, 60)) {
            ADD_FAILURE() << "a POST left before " << ms << " ms";
            return false;
        }
        m_clock.Set(ms);
        return peer.WaitForPosts(before + 1);
    }

    std::shared_ptr<CQlpRequest> Send(int callId) {
        auto request = CreateQlpRequest(L"R", L"tel:1", L"tel:2", callId, 1);
        m_connection->SendRequest(request, [this](const TUplinkQlpPackage& p) {
            Add(Event("result", p.kind, p.request, p.response));
        });
        return request;
    }

    void Add(Event e) {
        e.thread = std::this_thread::get_id();
        m_events.push_back(std::move(e));
    }

    bool PumpUntil(size_t count, int timeoutMs = kEventWaitMs) {
        return quillo::test::PumpHostQueue([&] { return m_events.size() >= count; }, timeoutMs);
    }

    // Outlives the connection, whose last lines it checks. Lines are written on the logger's thread (the
    // tunnel writes them after it has set its next deadline), so tests wait for them.
    quillo::test::LogCapture m_log;
    quillo::test::ManualQlpClock m_clock;  // the tunnel acts only at the instants the test sets
    boost::shared_ptr<CHttpQlpConnection> m_connection;
    std::vector<Event> m_events;
};

TEST_F(QlpHttpConnectionTest, AnnouncesPollsAndClosesOnItsCadence) {
    QlpTunnelPeer peer(AnswerAll());
    ConnectAndAnnounce(peer);
    EXPECT_TRUE(m_connection->IsLive());
    const auto announce = peer.Posts()[0];
    EXPECT_EQ("t=i&i=1", announce.query);
    EXPECT_TRUE(announce.idle);
    EXPECT_EQ("QuilloTest/1.0", announce.http.Header("User-Agent"));
    EXPECT_EQ("ssic=" + zqsys::WideToUtf8(kCredential), announce.http.Header("Cookie"));
    EXPECT_EQ("Keep-Alive", announce.http.Header("Connection"));
    EXPECT_EQ("application/oct-stream", announce.http.Header("Content-Type"));
    const std::string pragma = announce.http.Header("Pragma");
    ASSERT_EQ(7u + 36u, pragma.size()) << pragma;
    EXPECT_EQ("QLPCLNT", pragma.substr(0, 7));

    // Connected, with nothing to say yet: no poll and no busy loop, however long.
    for (int64_t ms = 4000; ms <= 60000; ms += 4000) {
        m_clock.Set(ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(peer.WaitForPosts(2, 50));
    EXPECT_TRUE(m_log.WaitFor(L"链接成功"));
    EXPECT_EQ(1u, m_log.Count(L"链接成功"));

    // The first real message leaves at once, as t=s with the next counter.
    auto request = Send(1);
    ASSERT_TRUE(peer.WaitForPosts(2));
    ASSERT_TRUE(PumpUntil(2));
    EXPECT_EQ("result", m_events[1].what);
    EXPECT_EQ(TUplinkQlpPackage::Receive, m_events[1].code);
    EXPECT_EQ(200, m_events[1].response->code);
    EXPECT_EQ(std::this_thread::get_id(), m_events[1].thread);
    auto first = peer.Posts()[1];
    EXPECT_EQ("t=s&i=2", first.query);
    ASSERT_EQ(1u, first.messages.size());
    EXPECT_EQ(Text(request), first.messages[0]);
    EXPECT_EQ(Text(request) + "SIPP", first.http.body);
    EXPECT_EQ(pragma, first.http.Header("Pragma"));

    // That reply carried a message: the next poll follows 200 ms later; an idle reply: 9 s after the poll.
    ASSERT_TRUE(PostAt(peer, 60200));
    EXPECT_EQ("t=s&i=3", peer.Posts()[2].query);
    EXPECT_TRUE(peer.Posts()[2].idle);
    ASSERT_TRUE(PostAt(peer, 69200));
    ASSERT_TRUE(PostAt(peer, 78200));

    m_connection->Disconnect();
    EXPECT_FALSE(m_connection->IsLive());
    ASSERT_EQ(6u, peer.PostCount());
    const auto bye = peer.Posts()[5];
    EXPECT_EQ("t=d", bye.query);
    EXPECT_EQ("Close", bye.http.Header("Connection"));
    EXPECT_EQ("0", bye.http.Header("Content-Length"));
    EXPECT_EQ("", bye.http.body);
    EXPECT_EQ(pragma, bye.http.Header("Pragma"));
    EXPECT_EQ("ssic=" + zqsys::WideToUtf8(kCredential), bye.http.Header("Cookie"));

    m_connection->Disconnect();
    m_clock.Set(200000);
    EXPECT_FALSE(peer.WaitForPosts(7, 100));
}

TEST_F(QlpHttpConnectionTest, ReplyBodiesLoseOnlyAnExactTrailingMarker) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string& request)> body;
        std::vector<int> codes;  // results, in order
        std::wstring finalBody;
    };
    const std::vector<Case> cases = {
        {"three messages and the marker",
         [](const std::string& r) {
             return QlpTestPeer::Answer(r, 100, "Trying") + QlpTestPeer::Answer(r, 183, "Progress") +
                    QlpTestPeer::Answer(r, 200, "OK", "<r/>") + "SIPP";
         },
         {100, 183, 200},
         L"<r/>"},
        {"no marker: taken whole",
         [](const std::string& r) { return QlpTestPeer::Answer(r, 200, "OK", "<done/>"); },
         {200},
         L"<done/>"},
    };
    QlpTunnelPeer peer;
    ConnectAndAnnounce(peer);
    int callId = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_events.clear();
        const std::string text = Text(CreateQlpRequest(L"R", L"tel:1", L"tel:2", ++callId, 1));
        peer.QueueReply({200, c.body(text)});
        Send(callId);
        ASSERT_TRUE(PumpUntil(c.codes.size()));
        EXPECT_FALSE(PumpUntil(c.codes.size() + 1, 50));
        for (size_t i = 0; i < c.codes.size(); ++i) {
            EXPECT_EQ("result", m_events[i].what);
            EXPECT_EQ(c.codes[i], m_events[i].response->code);
        }
        EXPECT_EQ(c.finalBody, m_events.back().response->body);
    }
}

TEST_F(QlpHttpConnectionTest, MessagesQueuedDuringAnExchangeTravelTogetherResponsesFirst) {
    QlpTunnelPeer peer(AnswerAll());
    ConnectAndAnnounce(peer);
    peer.Hold();
    auto first = Send(1);
    ASSERT_TRUE(peer.WaitForPosts(2));
    auto second = Send(2);
    auto third = Send(3);
    auto server = CreateQlpRequest(L"BN", L"tel:9", L"tel:10086", 77, 1);
    auto answer = CreateQlpResponse(200, L"OK", *server);
    m_connection->Send(answer);
    peer.Release();
    ASSERT_TRUE(peer.WaitForPosts(3));
    const auto post = peer.Posts()[2];
    EXPECT_EQ("t=s&i=3", post.query);
    EXPECT_EQ(answer->ToUtf8String() + Text(second) + Text(third) + "SIPP", post.http.body);
    ASSERT_TRUE(PumpUntil(4));
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(i, m_events[static_cast<size_t>(i)].request->GetCallIdHeader()->number);
        EXPECT_EQ(TUplinkQlpPackage::Receive, m_events[static_cast<size_t>(i)].code);
    }
}

TEST_F(QlpHttpConnectionTest, SessionRenewedAfter405And500WithRetryCadence) {
    QlpTunnelPeer peer(AnswerAll());
    ConnectAndAnnounce(peer);
    const std::string firstSession = peer.Posts()[0].http.Header("Pragma");

    // 405: back to announcing a new session 200 ms later; the answers of that body are lost.
    peer.QueueStatus(405);
    Send(1);
    ASSERT_TRUE(peer.WaitForPosts(2));
    ASSERT_TRUE(m_log.WaitFor(L"Response Status Code: 405"));
    ASSERT_TRUE(PostAt(peer, 2200));
    const auto renewed = peer.Posts()[2];
    EXPECT_EQ("t=i&i=1", renewed.query);
    EXPECT_NE(firstSession, renewed.http.Header("Pragma"));

    // Three 500s: retried after 200 ms twice, then after 40 s.
    peer.QueueStatus(500);
    peer.QueueStatus(500);
    peer.QueueStatus(500);
    ASSERT_TRUE(PostAt(peer, 11200));
    ASSERT_TRUE(m_log.WaitFor(L"Retyr Connect Count: 2"));
    ASSERT_TRUE(PostAt(peer, 11400));
    ASSERT_TRUE(m_log.WaitFor(L"Retyr Connect Count: 3"));
    ASSERT_TRUE(PostAt(peer, 11600));
    ASSERT_TRUE(m_log.WaitFor(L"Retyr Connect Count > 3"));
    ASSERT_TRUE(PostAt(peer, 51600));
    EXPECT_EQ("t=i&i=1", peer.Posts()[6].query);

    // The request lost with the 405 times out after 90 s; a success resets the 500 count.
    peer.QueueStatus(500);
    ASSERT_TRUE(PostAt(peer, 60600));
    ASSERT_TRUE(m_log.WaitFor(L"Retyr Connect Count: 2", 2));
    ASSERT_TRUE(PostAt(peer, 60800));
    ASSERT_TRUE(PostAt(peer, 69800));
    ASSERT_TRUE(PostAt(peer, 78800));
    ASSERT_TRUE(PostAt(peer, 87800));
    ASSERT_TRUE(PostAt(peer, 96800));
    ASSERT_TRUE(PumpUntil(2));
    EXPECT_EQ("result", m_events[1].what);
    EXPECT_EQ(TUplinkQlpPackage::TimeOut, m_events[1].code);
    for (const Event& e : m_events) {
        EXPECT_NE("failure", e.what);
    }
}

// HTTP trouble after the connect reaches the owner as one failure; a 401 is only logged.
TEST_F(QlpHttpConnectionTest, HttpTroubleAfterTheConnectIsReportedOnce) {
    struct Case {
        const char* name;
        std::function<void(std::unique_ptr<QlpTunnelPeer>&)> trouble;
        int failure;  // 0: none
        bool live;
    };
    const std::vector<Case> cases = {
        {"unexpected status, twice",
         [](std::unique_ptr<QlpTunnelPeer>& p) {
             p->QueueStatus(404);
             p->QueueStatus(404);
         },
         QlpReadFailed, true},
        {"failed POST", [](std::unique_ptr<QlpTunnelPeer>& p) { p.reset(); }, QlpReadFailed, true},
        {"401", [](std::unique_ptr<QlpTunnelPeer>& p) { p->QueueStatus(401); }, 0, true},
        {"garbage",
         [](std::unique_ptr<QlpTunnelPeer>& p) { p->QueueReply({200, "garbage line\r\nZ\r\n\r\nSIPP"}); },
         QlpParseFailed, false},
        {"reply beyond the tunnel's limit",
         [](std::unique_ptr<QlpTunnelPeer>& p) { p->QueueReply({200, std::string(4096, 'x') + "SIPP"}); },
         QlpReadFailed, true},
    };
    zqsys::http::THttpSettings settings;
    settings.maxTunnelBody = 4096;
    zqsys::http::SetHttpSettings(settings);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_events.clear();
        m_clock.Set(0);
        auto peer = std::make_unique<QlpTunnelPeer>();
        ConnectAndAnnounce(*peer);
        c.trouble(peer);
        Send(1);
        if (peer) {
            ASSERT_TRUE(peer->WaitForPosts(2));
        }
        m_clock.Set(4000);  // the next cycle: an idle poll, or the failed body again
        if (peer) {
            ASSERT_TRUE(peer->WaitForPosts(3));
        }
        PumpUntil(10, 300);
        EXPECT_EQ(c.live, m_connection->IsLive());
        m_connection->Disconnect();
        PumpUntil(10, 50);
        std::vector<std::pair<std::string, int>> seen;
        for (size_t i = 1; i < m_events.size(); ++i) {
            seen.emplace_back(m_events[i].what, m_events[i].code);
        }
        // The request's body was lost or never arrived: it fails with the close, or with the parse error.
        std::vector<std::pair<std::string, int>> expected = {{"result", TUplinkQlpPackage::Failed}};
        if (c.failure != 0) {
            expected.insert(c.failure == QlpParseFailed ? expected.end() : expected.begin(),
                            {"failure", c.failure});
        }
        EXPECT_EQ(expected, seen);
        m_connection.reset();
    }
}

TEST_F(QlpHttpConnectionTest, FailingAnnouncementGivesUpAfterThreeAttempts) {
    struct Case {
        const char* name;
        bool listening;
    };
    for (const Case& c : {Case{"404 answers", true}, Case{"nothing listens", false}}) {
        SCOPED_TRACE(c.name);
        m_events.clear();
        m_clock.Set(0);
        QlpTunnelPeer peer;
        for (int i = 0; i < 3; ++i) {
            peer.QueueStatus(404);
        }
        const std::string url = c.listening ? peer.Url()
                                            : "http://127.0.0.1:" +
                                                  std::to_string(quillo::test::UnusedLoopbackPort()) + "/tunnel";
        Connect(url);
        // Announcements 9 s apart; the connect result comes when the third has failed too.
        for (int attempt = 1; attempt <= 3; ++attempt) {
            m_clock.Set(2000 + 9000 * (attempt - 1));
            ASSERT_TRUE(c.listening ? peer.WaitForPosts(static_cast<size_t>(attempt))
                                    : m_log.WaitFor(L"Request Failed", static_cast<size_t>(attempt)));
            if (attempt < 3) {
                EXPECT_FALSE(PumpUntil(1, 50)) << attempt;
            }
        }
        ASSERT_TRUE(PumpUntil(1));
        EXPECT_EQ("connect", m_events[0].what);
        EXPECT_EQ(QlpConnectFailed, m_events[0].code);
        EXPECT_FALSE(PumpUntil(2, 50));
        EXPECT_FALSE(m_connection->IsLive());
        if (c.listening) {
            const auto posts = peer.Posts();
            ASSERT_EQ(3u, posts.size());
            for (size_t i = 0; i < 3; ++i) {
                EXPECT_EQ("t=i&i=" + std::to_string(i + 1), posts[i].query);
            }
            // The same object connects again once the owner asks.
            m_clock.Set(30000);
            Connect(peer.Url());
            ASSERT_TRUE(PostAt(peer, 32000));
            ASSERT_TRUE(PumpUntil(2));
            EXPECT_EQ(QlpConnected, m_events[1].code);
            EXPECT_EQ("t=i&i=1", peer.Posts()[3].query);
        }
        m_clock.Set(100000);
        m_connection->Disconnect();
        EXPECT_EQ(c.listening ? 5u : 0u, peer.PostCount());
        if (c.listening) {
            EXPECT_EQ("t=d", peer.Posts()[4].query);
        }
        m_connection.reset();
    }
}

TEST_F(QlpHttpConnectionTest, CloseFailsWaitingRequestsAndADroppedConnectionStopsItsThread) {
    QlpTunnelPeer peer;  // answers nothing
    Connect(peer.Url(), L"");
    ASSERT_TRUE(PostAt(peer, 2000));
    EXPECT_EQ("OVT2.0/PC 4.0.0", peer.Posts()[0].http.Header("User-Agent"));
    ASSERT_TRUE(PumpUntil(1));
    Send(1);
    ASSERT_TRUE(peer.WaitForPosts(2));
    m_connection->Disconnect();
    ASSERT_TRUE(PumpUntil(2));
    EXPECT_EQ("result", m_events[1].what);
    EXPECT_EQ(TUplinkQlpPackage::Failed, m_events[1].code);
    EXPECT_EQ("t=d", peer.Posts()[2].query);

    // Sent after the close: fails at once.
    Send(2);
    ASSERT_TRUE(PumpUntil(3));
    EXPECT_EQ(TUplinkQlpPackage::Failed, m_events[2].code);

    // An owner that drops a live tunnel without closing it: the destructor stops the thread, which says goodbye.
    m_clock.Set(0);
    m_connection.reset();
    Connect(peer.Url());
    ASSERT_TRUE(PostAt(peer, 2000));
    m_connection.reset();
    ASSERT_EQ(5u, peer.PostCount());
    EXPECT_EQ("t=d", peer.Posts()[4].query);
}

// Server requests arriving faster than the host thread takes them: once more than kMaxWaitingRequests wait, the
// tunnel posts nothing more, not even a message of its own (the server keeps the rest), instead of queueing
// without bound or giving up the link; once the host thread has taken half of them the next POST leaves at once,
// and every request arrives, in order, on a live connection.
TEST_F(QlpHttpConnectionTest, ServerRequestsBeyondWhatMayWaitHoldPollingUntilTheHostCatchesUp) {
    QlpTunnelPeer peer(AnswerAll());
    ConnectAndAnnounce(peer);
    constexpr int kPerReply = 800;
    int nextCallId = 1000;
    auto pushForNextReply = [&] {
        std::string requests;
        for (int i = 0; i < kPerReply; ++i) {
            requests += QlpTestPeer::Request("BN", nextCallId++, 1, "<e/>");
        }
        peer.Push(requests);
    };
    // The host thread is busy: nothing leaves its queue until the test pumps it.
    pushForNextReply();
    Send(1);  // posted at once; its reply brings the first 800
    ASSERT_TRUE(peer.WaitForPosts(2, kEventWaitMs));
    pushForNextReply();
    // A reply with messages: the next poll follows 200 ms after the reply was read (however long reading the 800
    // takes on a busy machine), and brings 1,600 waiting.
    const auto giveUp = std::chrono::steady_clock::now() + kEventWait;
    for (int64_t ms = 2200; !peer.WaitForPosts(3, 100) && std::chrono::steady_clock::now() < giveUp; ms += 200) {
        m_clock.Set(ms);
    }
    ASSERT_EQ(3u, peer.PostCount());
    pushForNextReply();
    for (const int64_t start = m_clock.Now(); m_clock.Now() < start + 57000;) {
        m_clock.Set(m_clock.Now() + 3000);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    auto waited = Send(2);
    EXPECT_FALSE(peer.WaitForPosts(4, 200)) << "polling held";

    // The host thread takes them; at half the tunnel posts at once, with the message that waited.
    constexpr size_t kTotal = 1 + 2 + 3 * kPerReply;  // connect, two results, the requests
    ASSERT_TRUE(PumpUntil(kTotal, kEventWaitMs)) << m_events.size() << " events";
    EXPECT_FALSE(PumpUntil(kTotal + 1, 100));
    // The last 800 may have filled the queue once more, and a further (idle) poll followed the host again.
    const std::vector<QlpTunnelPeer::Post> posts = peer.Posts();
    ASSERT_GE(posts.size(), 4u);
    ASSERT_EQ(1u, posts[3].messages.size());
    EXPECT_EQ(Text(waited), posts[3].messages[0]);
    for (size_t i = 4; i < posts.size(); ++i) EXPECT_TRUE(posts[i].idle) << i;
    int expected = 1000;
    int results = 0;
    for (size_t i = 1; i < m_events.size(); ++i) {
        const Event& e = m_events[i];
        if (e.what == "result") {
            EXPECT_EQ(TUplinkQlpPackage::Receive, e.code) << i;
            ++results;
            continue;
        }
        ASSERT_EQ("request", e.what) << i;
        ASSERT_EQ(expected++, e.request->GetCallIdHeader()->number) << i;
    }
    EXPECT_EQ(2, results);
    EXPECT_EQ(nextCallId, expected);
    EXPECT_TRUE(m_connection->IsLive());
}

}  // namespace
}  // namespace qlp
}  // namespace zqprotocol

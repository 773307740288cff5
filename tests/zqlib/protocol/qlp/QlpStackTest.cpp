/*
 * Connects CQlpStack to test peers over plain TCP, through a proxy and through the HTTP tunnel,
 * and exercises CQlpUserAgent separately over a connection whose events are raised by hand. In the
 * stack tests a connect's callback appends to the fixture's outcome list while the host queue is
 * pumped, so a test waits by pumping until the list has grown. The pumping test thread counts as
 * the host thread, which is why thread ids are recorded and compared. Later traffic goes through
 * the user agent's connection and reaches its handlers through the same queue, which the fixture
 * empties at the end.
 */
#include "zqlib/protocol/qlp/QlpStack.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/HostQueue.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualQlpClock.h"
#include "tests/support/QlpTestPeer.h"
#include "tests/support/QlpTunnelPeer.h"
#include "zqlib/protocol/qlp/QlpHeaders.h"
#include "zqlib/sys/util/EventQueue.h"
#include "zqlib/sys/util/StringUtil.h"

namespace zqprotocol {
namespace qlp {
namespace {

using quillo::test::LogCapture;
using quillo::test::PumpHostQueue;
using quillo::test::QlpTestPeer;
using quillo::test::QlpTunnelPeer;

// One delivered connect result with the thread its callback ran on, so that a test can check that
// delivery happened on the host thread and not on a network thread.
struct Outcome {
    TQlpConnectionResult result;
    std::thread::id thread;
};

// Owns the stack under test and collects its results. The recorded callbacks hold a pointer to the
// fixture, so nothing that could still call them may be left in the queue once the fixture is
// gone.
class QlpStackTest : public ::testing::Test {
  protected:
    // Closes the connections first, then releases the user agents and the stack, and empties the
    // queue last, so that events queued by these steps are discarded too and none of them runs in
    // the next test. A connection that a test has already closed is disconnected a second time
    // here.
    ~QlpStackTest() override {
        for (const Outcome& o : m_outcomes) {
            // A failed or refused connect is recorded with no user agent, so there is nothing to
            // disconnect for it.
            if (o.result.userAgent) {
                o.result.userAgent->GetConnection()->Disconnect();
            }
        }
        m_outcomes.clear();
        m_stack.reset();
        zqsys::GetEventQueue().Clear();
    }

    // Makes a callback that appends to m_outcomes. It takes no lock, because the append is
    // expected on the pumping thread, and the thread id stored beside the result lets tests verify
    // that.
    CQlpStack::ConnectCallback Recorder() {
        return [this](const TQlpConnectionResult& r) {
            m_outcomes.push_back({r, std::this_thread::get_id()});
        };
    }

    // Connects and waits for the result on the test thread, which stands in for the host thread.
    const Outcome& ConnectAndWait(const TQlpConnectSetting& setting) {
        // The count is taken before the connect, so the wait looks for one more entry than there
        // was and also works when earlier results are still in the list.
        const size_t before = m_outcomes.size();
        m_stack->Connect(setting, Recorder());
        EXPECT_EQ(before, m_outcomes.size()) << "the result must come through the host queue";
        EXPECT_TRUE(PumpHostQueue([&] { return m_outcomes.size() > before; }));
        // The reference points into m_outcomes and is invalidated when a later result makes the
        // vector grow, so the callers copy the outcome.
        return m_outcomes.back();
    }

    // Type 1 selects the direct TCP transport. The proxy part keeps its defaults, which the first
    // test relies on for its cases without a proxy.
    static TQlpConnectSetting TcpSetting(uint16_t port) {
        TQlpConnectSetting setting;
        setting.type = 1;
        setting.server = L"127.0.0.1";
        setting.port = port;
        return setting;
    }

    std::unique_ptr<CQlpStack> m_stack = std::make_unique<CQlpStack>();
    std::vector<Outcome> m_outcomes;
};

// Runs five connects on one stack, each against a peer of its own, and checks for each the result
// code, the presence of a user agent, a request and its answer where connected, the log lines and
// the identity of the proactor.
TEST_F(QlpStackTest, ConnectsOverTcpDirectlyAndThroughAProxyOnOneProactor) {
    const std::string established = "HTTP/1.1 200 Connection established\r\n";
    struct Case {
        const char* name;
        // Each string is one piece of the proxy's answer. The split case cuts inside the status
        // code ("2" and "00") and between a carriage return and its line feed, so the answer can
        // be recognised only after the pieces have been joined.
        std::vector<std::string> proxyReply;  // empty: no proxy
        bool closedPort;
        EQlpConnectionError code;
    };
    const std::vector<Case> cases = {
        {"direct", {}, false, QlpConnected},
        {"proxy, 200 in one read", {established + "\r\n"}, false, QlpConnected},
        {"proxy, 200 split over reads",
         {"HTTP/1.1 2", "00 Connection established\r", "\n\r\n"},
         false,
         QlpConnected},
        {"proxy, 407", {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n"}, false, QlpConnectFailed},
        {"closed port", {}, true, QlpConnectFailed},
    };
    // The proactor does not exist before the first TCP connect; a fresh stack has none.
    EXPECT_FALSE(m_stack->GetProactor());
    // Null until the first case has run, then the address that the later cases are compared with.
    // The comparison holds across cases because the same stack is used throughout.
    const zqsys::proactor::tcp_proactor* proactor = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QlpTestPeer peer(
            [](const std::string& m) { return QlpTestPeer::Reply{{QlpTestPeer::Answer(m, 200, "OK")}}; });
        peer.SetProxyReply(c.proxyReply);
        peer.Start();
        TQlpConnectSetting setting = TcpSetting(peer.Port());
        if (!c.proxyReply.empty()) {
            // The proxy is dialled; the QLP server is only named in the CONNECT request.
            setting.server = L"qlp.invalid";
            setting.port = 5060;
            setting.proxy.mode = 2;
            setting.proxy.server = L"127.0.0.1";
            setting.proxy.port = peer.Port();
        }
        // Starting the peer first yields a real port number, and stopping it leaves that port
        // without a listener, so the dial fails.
        if (c.closedPort) {
            peer.Stop();
        }
        LogCapture log;
        const Outcome outcome = ConnectAndWait(setting);
        EXPECT_EQ(std::this_thread::get_id(), outcome.thread);
        EXPECT_EQ(c.code, outcome.result.code);
        // A user agent must come with success and must be absent on failure. This asserts because
        // the code below decides by the pointer whether to send a request.
        ASSERT_EQ(c.code == QlpConnected, outcome.result.userAgent != nullptr);
        if (!c.proxyReply.empty()) {
            // Searching backwards from position 0 can match only at the start, so this tests that
            // the request begins with the CONNECT line. The name and port in it are the QLP
            // server's, not the proxy's.
            EXPECT_EQ(0u, peer.ConnectRequest().rfind("CONNECT qlp.invalid:5060 HTTP/1.1\r\n", 0));
        }

        if (outcome.result.userAgent) {
            CQlpUserAgent& agent = *outcome.result.userAgent;
            auto request = agent.CreateRequest(L"R", L"tel:1", L"tel:2");
            // Each user agent counts its own requests, so the number is 1 in every connected case
            // although the stack is shared.
            EXPECT_EQ(1, request->GetCallIdHeader()->number);
            std::vector<int> codes;
            agent.GetConnection()->SendRequest(
                request, [&](const TUplinkQlpPackage& p) { codes.push_back(p.response->code); });
            ASSERT_TRUE(PumpHostQueue([&] { return !codes.empty(); }));
            EXPECT_EQ(std::vector<int>{200}, codes);
            agent.GetConnection()->Disconnect();
        }

        const std::wstring logged = log.Finish();
        const std::wstring dialled =
            L"Connect Tcp Server. Server - 127.0.0.1, Port - " + std::to_wstring(peer.Port());
        const size_t connectLine = logged.find(dialled);
        EXPECT_NE(std::wstring::npos, connectLine) << logged;
        EXPECT_LT(connectLine, logged.find(L"Connect Result: " + std::to_wstring(c.code))) << logged;

        if (!proactor) {
            proactor = m_stack->GetProactor().get();
            EXPECT_TRUE(proactor);
        }
        EXPECT_EQ(proactor, m_stack->GetProactor().get()) << "every TCP connect shares the first proactor";
    }
}

// Follows one connection through overlapping requests, a partial answer, a request pushed by the
// server and the final close, checking on the way that the handlers run on the host thread.
TEST_F(QlpStackTest, UserAgentCarriesItsConnectionsTrafficOnTheHostThread) {
    // Guards the saved text, which the peer's handler writes when one message arrives and reads
    // when another does.
    std::mutex mutex;
    std::string first;  // the first request's text, answered when the second one arrives
    QlpTestPeer peer([&](const std::string& m) {
        std::lock_guard<std::mutex> lock(mutex);
        QlpTestPeer::Reply reply;
        // The blank after the letter makes this match the method A alone. The client's later
        // answer to the pushed request starts with "QLP/4.0", matches neither branch and gets an
        // empty reply.
        if (m.rfind("A ", 0) == 0) {
            first = m;
            reply.writes = {QlpTestPeer::Answer(m, 100, "Trying")};
        } else if (m.rfind("B ", 0) == 0) {
            // B is answered before A is finished, so the results must be matched to their requests
            // and not taken in sending order. A's body comes in pieces: three 188 answers carry
            // "<r>", "<x/>" and "<y/>", and the closing 200 carries "</r>".
            reply.writes = {QlpTestPeer::Answer(m, 200, "OK", "<b/>"),
                            QlpTestPeer::Answer(first, 183, "Progress"),
                            QlpTestPeer::Answer(first, 188, "Part", "<r>"),
                            QlpTestPeer::Answer(first, 188, "Part", "<x/>"),
                            QlpTestPeer::Answer(first, 188, "Part", "<y/>"),
                            QlpTestPeer::Answer(first, 200, "Done", "</r>")};
        }
        return reply;
    });
    peer.Start();
    const Outcome outcome = ConnectAndWait(TcpSetting(peer.Port()));
    ASSERT_TRUE(outcome.result.userAgent);
    CQlpUserAgent& agent = *outcome.result.userAgent;
    const std::thread::id host = std::this_thread::get_id();

    struct Seen {
        std::vector<int> codes;
        std::shared_ptr<CQlpResponse> last;
    };
    Seen a;
    Seen b;
    // The returned handler keeps a reference to the given Seen, so a and b are declared first and
    // stay in scope while answers can still arrive.
    auto handler = [host](Seen& seen) {
        return [host, &seen](const TUplinkQlpPackage& p) {
            EXPECT_EQ(host, std::this_thread::get_id());
            ASSERT_EQ(TUplinkQlpPackage::Receive, p.kind);
            seen.codes.push_back(p.response->code);
            seen.last = p.response;
        };
    };
    agent.GetConnection()->SendRequest(agent.CreateRequest(L"A", L"tel:1", L"tel:2"), handler(a));
    // Waiting for the 100 ensures that the peer has saved A's text before B arrives, since B's
    // reply is built from it.
    ASSERT_TRUE(PumpHostQueue([&] { return !a.codes.empty(); }));
    agent.GetConnection()->SendRequest(agent.CreateRequest(L"B", L"tel:1", L"tel:2"), handler(b));
    ASSERT_TRUE(PumpHostQueue([&] { return a.codes.size() == 3 && b.codes.size() == 1; }));
    // The 188 answers do not reach the handler. Their bodies are collected and put in front of the
    // final answer's body, so six answers on the wire give three codes for A, one for B, and
    // "<r><x/><y/></r>" as A's body.
    EXPECT_EQ((std::vector<int>{100, 183, 200}), a.codes);
    EXPECT_EQ(L"<r><x/><y/></r>", a.last->body);
    EXPECT_EQ(L"Done", a.last->GetReason());
    EXPECT_EQ(1, a.last->GetCallIdHeader()->number);
    EXPECT_EQ(std::vector<int>{200}, b.codes);
    EXPECT_EQ(L"<b/>", b.last->body);
    EXPECT_EQ(2, b.last->GetCallIdHeader()->number);

    // A request the server pushes reaches the user agent's signal; the answer goes back through its
    // connection.
    std::vector<std::shared_ptr<CQlpRequest>> pushed;
    agent.OnRequest.connect([&](const TDownlinkQlpPackage& p) {
        EXPECT_EQ(host, std::this_thread::get_id());
        pushed.push_back(p.request);
        agent.GetConnection()->Send(CQlpUserAgent::CreateResponse(200, L"Thanks", *p.request));
    });
    // Collects codes instead of counting, so the comparison at the end shows both that the close
    // was reported once and with which code.
    std::vector<EQlpConnectionError> failures;
    agent.OnFailure.connect([&](EQlpConnectionError code) {
        EXPECT_EQ(host, std::this_thread::get_id());
        failures.push_back(code);
    });
    ASSERT_TRUE(peer.Push(QlpTestPeer::Request("BN", 77, 1, "<e/>")));
    ASSERT_TRUE(PumpHostQueue([&] { return pushed.size() == 1; }));
    EXPECT_EQ(L"BN", pushed[0]->GetMethod());
    // The peer has by now received A, B and the answer to its own request, in that order, so the
    // answer is at index 2. It repeats the pushed request's call number 77 and its sequence "1
    // BN".
    ASSERT_TRUE(peer.WaitForReceived(3));
    const std::string answer = peer.Received()[2];
    EXPECT_EQ(0u, answer.rfind("QLP/4.0 200 Thanks\r\n", 0)) << answer;
    EXPECT_NE(std::string::npos, answer.find("\r\nI: 77\r\nQ: 1 BN\r\n")) << answer;

    // The server's close reaches the user agent's failure signal.
    peer.CloseConnection();
    ASSERT_TRUE(PumpHostQueue([&] { return !failures.empty(); }));
    EXPECT_EQ(std::vector<EQlpConnectionError>{QlpReadFailed}, failures);
}

// Covers connects that yield no recorded result: unsupported types, connects without a callback,
// and a stack destroyed too early.
TEST_F(QlpStackTest, OtherTypesMakeNothingAndResultsOutliveNoStack) {
    QlpTestPeer peer;
    peer.Start();
    for (int32_t type : {0, 4, -1}) {
        TQlpConnectSetting setting = TcpSetting(peer.Port());
        setting.type = type;
        m_stack->Connect(setting, Recorder());
    }
    // The condition must stay false until the pump gives up. The two checks after it show that
    // nothing was started either: there is no proactor, and the peer saw no connection.
    EXPECT_FALSE(PumpHostQueue([&] { return !m_outcomes.empty(); }, 100));
    EXPECT_FALSE(m_stack->GetProactor());
    EXPECT_EQ(0, peer.AcceptedCount());

    // Without a callback the connect still takes place and its result is logged.
    {
        LogCapture log;
        QlpTestPeer closed;
        closed.Start();
        closed.Stop();
        m_stack->Connect(TcpSetting(closed.Port()), {});
        m_stack->Connect(TcpSetting(peer.Port()), {});
        ASSERT_TRUE(PumpHostQueue([&] { return peer.AcceptedCount() == 1; }));
        // The peer's accept does not yet mean that the client side has handled its result, so the
        // queue is pumped for the full time with a condition that is never met before the log is
        // read.
        PumpHostQueue([] { return false; }, 200);
        const std::wstring logged = log.Finish();
        EXPECT_NE(std::wstring::npos, logged.find(L"Connect Result: -1")) << logged;
        EXPECT_NE(std::wstring::npos, logged.find(L"Connect Result: 0")) << logged;
    }

    // A stack destroyed before the result arrives drops it.
    m_stack->Connect(TcpSetting(peer.Port()), Recorder());
    // Polls without pumping, for up to 2500 times 2 ms, about five seconds. The count to reach is
    // 2 because the connect without a callback was already accepted once on this peer.
    for (int i = 0; i < 2500 && peer.AcceptedCount() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the queue is not drained meanwhile
    }
    ASSERT_EQ(2, peer.AcceptedCount());
    m_stack.reset();
    PumpHostQueue([] { return false; }, 100);
    EXPECT_TRUE(m_outcomes.empty());
}

// Walks through the life of a tunnel: connect, refusal of a second one, a request, close, and a
// fresh connect. The manual clock replaces real waiting, and the log is checked at the end for the
// whole sequence.
TEST_F(QlpStackTest, ConnectsThroughTheHttpTunnelOneTunnelAtATime) {
    const std::wstring credential = L"ssic-7f3a-secret";
    quillo::test::ManualQlpClock clock;
    QlpTunnelPeer peer(
        [](const std::string& m) { return std::vector<std::string>{QlpTestPeer::Answer(m, 200, "OK")}; });
    LogCapture log;
    TQlpConnectSetting setting;
    setting.type = 3;
    setting.server = zqsys::Utf8ToWide(peer.Url());
    setting.port = 80;
    setting.credential = credential;

    // The tunnel announces itself 2 s after its start.
    m_stack->Connect(setting, Recorder());
    clock.Set(2000);
    ASSERT_TRUE(PumpHostQueue([&] { return !m_outcomes.empty(); }));
    // A copy, because further results are appended to m_outcomes below. It also keeps the first
    // user agent alive for the reference taken from it later.
    const Outcome first = m_outcomes[0];
    EXPECT_EQ(std::this_thread::get_id(), first.thread);
    ASSERT_EQ(QlpConnected, first.result.code);
    ASSERT_TRUE(first.result.userAgent);
    ASSERT_EQ(1u, peer.Posts().size());
    EXPECT_EQ("i", peer.Posts()[0].type);

    // While it runs, a second tunnel connect is refused on the host thread and leaves the tunnel as it was.
    TQlpConnectSetting other = setting;
    // The different path makes stray posts recognisable: if the refused connect had changed the
    // running tunnel, "other" would show up in a post's target.
    other.server += L"/other";
    m_stack->Connect(other, Recorder());
    // The refusal is known at once but still goes through the host queue, so the count is
    // unchanged directly after the call.
    EXPECT_EQ(1u, m_outcomes.size());
    ASSERT_TRUE(PumpHostQueue([&] { return m_outcomes.size() == 2; }));
    EXPECT_EQ(std::this_thread::get_id(), m_outcomes[1].thread);
    EXPECT_EQ(QlpConnectFailed, m_outcomes[1].result.code);
    EXPECT_FALSE(m_outcomes[1].result.userAgent);

    CQlpUserAgent& agent = *first.result.userAgent;
    std::vector<int> codes;
    agent.GetConnection()->SendRequest(agent.CreateRequest(L"R", L"tel:1", L"tel:2"),
                                       [&](const TUplinkQlpPackage& p) { codes.push_back(p.kind); });
    ASSERT_TRUE(PumpHostQueue([&] { return !codes.empty(); }));
    EXPECT_EQ(std::vector<int>{TUplinkQlpPackage::Receive}, codes);
    // Every POST went to the first connect's URL with its credential.
    for (const QlpTunnelPeer::Post& post : peer.Posts()) {
        EXPECT_EQ(std::string::npos, post.http.target.find("other")) << post.http.target;
        EXPECT_NE(std::string::npos,
                  post.http.Header("Cookie").find("ssic=" + zqsys::WideToUtf8(credential)));
    }

    // Once that tunnel is closed, the next connect makes a fresh one.
    agent.GetConnection()->Disconnect();
    m_stack->Connect(setting, Recorder());
    // The second tunnel starts while the clock stands at 2000, so its announcement two seconds
    // after the start is due at 4000.
    clock.Set(4000);
    ASSERT_TRUE(PumpHostQueue([&] { return m_outcomes.size() == 3; }));
    ASSERT_EQ(QlpConnected, m_outcomes[2].result.code);
    EXPECT_NE(agent.GetConnection(), m_outcomes[2].result.userAgent->GetConnection());

    // A connect through a proxy names the proxy in the line's detail; it need not get anywhere for that.
    m_outcomes[2].result.userAgent->GetConnection()->Disconnect();
    TQlpConnectSetting proxied = setting;
    proxied.proxy.mode = 2;
    proxied.proxy.server = L"proxy.invalid";
    proxied.proxy.port = 3128;
    m_stack->Connect(proxied, {});

    const std::wstring logged = log.Finish();
    // Both log entries share this beginning, in which the credential is masked. They differ in the
    // detail element, which is empty without a proxy and names the proxy's server and port with
    // one.
    const std::wstring line =
        L"level=\"Info\" category=\"Comm.QlpStack\">\r\n    <Summary>Connect Http Server. Server - " +
        setting.server + L", Credential - ***</Summary>\r\n    ";
    EXPECT_NE(std::wstring::npos, logged.find(line + L"<Detail/>")) << logged;
    EXPECT_NE(std::wstring::npos,
              logged.find(line + L"<Detail><![CDATA[Proxy Settings: Server - proxy.invalid, Port - 3128]]>"))
        << logged;
    EXPECT_EQ(std::wstring::npos, logged.find(credential)) << logged;
}

// A connection whose events the test raises by hand.
class FakeConnection : public IQlpConnection {
  public:
    using IQlpConnection::DeliverPackage;
    using IQlpConnection::DeliverRequest;
    using IQlpConnection::NotifyFailure;

  protected:
    void Start(const TQlpConnectSetting&) override {}
    void CloseImpl() override {}
    void SendImpl(const std::shared_ptr<CQlpResponse>&) override {}
    void SendRequestImpl(const std::shared_ptr<CQlpRequest>&, const QlpResultCallback&) override {}
    void CloseAfterParseError() override {}
};

// Puts the test's own slots on the connection next to those of the user agent, to show that the
// agent's destruction removes its own and leaves the others in place.
TEST(QlpUserAgent, ForwardsThroughItsOwnSlotsOnlyAndNumbersItsRequests) {
    auto connection = boost::make_shared<FakeConnection>();
    std::vector<std::string> seen;
    // Connected before the user agent exists. Signals call their slots in order of connection, so
    // "other" comes before "agent" in the expected list.
    connection->OnRequest.connect([&](const TDownlinkQlpPackage&) { seen.push_back("other request"); });
    connection->OnFailure.connect([&](EQlpConnectionError) { seen.push_back("other failure"); });
    const TDownlinkQlpPackage package{CreateQlpRequest(L"BN", L"tel:1", L"tel:2", 5, 1)};
    {
        CQlpUserAgent agent(connection);
        agent.OnRequest.connect([&](const TDownlinkQlpPackage& p) {
            EXPECT_EQ(package.request, p.request);
            seen.push_back("agent request");
        });
        agent.OnFailure.connect(
            [&](EQlpConnectionError code) { seen.push_back("agent " + std::to_string(code)); });
        connection->DeliverRequest(package);
        connection->NotifyFailure(QlpReadFailed);

        // The call number rises with each request while the sequence number stays 1, as each
        // request starts a call of its own.
        for (int expected : {1, 2, 3}) {
            auto request = agent.CreateRequest(L"M", L"tel:1", L"tel:2");
            EXPECT_EQ(expected, request->GetCallIdHeader()->number);
            EXPECT_EQ(1, request->GetCSeqHeader()->number);
        }

        // The hook goes onto the connection and takes results in place of the request's callback.
        int hooked = 0;
        agent.SetUplinkHook([&](const TUplinkQlpPackage&, QlpResultCallback) { ++hooked; });
        connection->DeliverPackage(TUplinkQlpPackage{},
                                   [&](const TUplinkQlpPackage&) { seen.push_back("x"); });
        EXPECT_EQ(1, hooked);
        // The hook refers to a local counter, and the connection outlives this block, so the hook
        // is taken off before the counter goes out of scope.
        agent.SetUplinkHook({});
    }
    // Gone with the user agent: its own slots only.
    connection->DeliverRequest(package);
    connection->NotifyFailure(QlpWriteFailed);
    // Two events with the agent alive give two entries each, and two events after its end give one
    // each, six in total. The -3 is the value of QlpReadFailed, and the missing "x" shows that the
    // hook replaced the callback.
    const std::vector<std::string> expected = {"other request", "agent request", "other failure",
                                               "agent -3",      "other request", "other failure"};
    EXPECT_EQ(expected, seen);
}

// Destroys the user agent from inside one of its own failure slots, in the middle of the
// connection's signal, and checks which of the remaining slots still run.
TEST(QlpUserAgent, HandlerMayDropTheUserAgentWhileItsSignalRuns) {
    // A typical owner: the user agent and the connections of its own handlers, dropped together on a failure.
    struct Owner {
        explicit Owner(const boost::shared_ptr<IQlpConnection>& connection) : agent(connection) {}
        CQlpUserAgent agent;
        // Declared after the agent and therefore destroyed before it, so the handlers are unlinked
        // while the agent's signals still exist.
        std::vector<boost::signals2::scoped_connection> links;
    };
    auto connection = boost::make_shared<FakeConnection>();
    auto owner = std::make_unique<Owner>(connection);
    int later = 0;
    owner->links.emplace_back(owner->agent.OnFailure.connect([&](EQlpConnectionError) { owner.reset(); }));
    // These come after the slot that drops the owner. Its reset disconnects them, and a running
    // signal skips slots that have been disconnected in the meantime, so the counter stays 0.
    for (int i = 0; i < 2; ++i) {
        owner->links.emplace_back(owner->agent.OnFailure.connect([&](EQlpConnectionError) { ++later; }));
    }
    int other = 0;
    // Belongs to the connection, not to the owner, and is connected after the agent's forwarding
    // slot, so it must still be called once after the agent has gone.
    connection->OnFailure.connect([&](EQlpConnectionError) { ++other; });
    connection->NotifyFailure(QlpReadFailed);
    EXPECT_FALSE(owner);
    EXPECT_EQ(0, later);
    EXPECT_EQ(1, other);
}

}  // namespace
}  // namespace qlp
}  // namespace zqprotocol

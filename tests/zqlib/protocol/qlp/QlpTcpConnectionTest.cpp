#include "zqlib/protocol/qlp/QlpTcpConnection.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "tests/support/HostQueue.h"
#include "tests/support/QlpTestPeer.h"
#include "zqlib/protocol/qlp/QlpHeaders.h"
#include "zqlib/sys/proactor/TcpProactor.h"
#include "zqlib/sys/util/EventQueue.h"

namespace zqprotocol {
namespace qlp {
namespace {

using quillo::test::QlpTestPeer;
using zqsys::proactor::CStreamBase;
using zqsys::proactor::tcp_proactor;

// Moves the connections' clock on by hand; real time still passes underneath.
class FakeClock {
  public:
    FakeClock() {
        SetQlpClock(
            [this] { return std::chrono::steady_clock::now() + std::chrono::seconds(m_offset.load()); });
    }
    ~FakeClock() { SetQlpClock({}); }
    void Advance(int seconds) { m_offset += seconds; }

  private:
    std::atomic<int> m_offset{0};
};

// One event the test thread (standing in for the host thread) saw.
struct Event {
    std::string what;  // "connect", "failure", "request", "result"
    int code = 0;      // connect result, failure code, package kind
    std::shared_ptr<CQlpResponse> response;
    std::shared_ptr<CQlpRequest> request;
    std::thread::id thread;
};

class QlpTcpConnectionTest : public ::testing::Test {
  protected:
    QlpTcpConnectionTest() : m_proactor(boost::make_shared<tcp_proactor>()) {}
    ~QlpTcpConnectionTest() override {
        if (m_connection) {
            m_connection->Disconnect();
        }
        m_proactor.reset();
        zqsys::GetEventQueue().Clear();
    }

    void Connect(QlpTestPeer& peer, const zqsys::TProxySetting& proxy = {}) {
        if (m_connection) {
            // A connection of an earlier case: its late events (its peer has gone) belong to no record.
            m_connection->OnConnectResult.disconnect_all_slots();
            m_connection->OnFailure.disconnect_all_slots();
            m_connection->OnRequest.disconnect_all_slots();
            m_connection->Disconnect();
        }
        m_connection = boost::make_shared<CTcpQlpConnection>();
        m_connection->OnConnectResult.connect([this](EQlpConnectionError c) { Add({"connect", c}); });
        m_connection->OnFailure.connect([this](EQlpConnectionError c) { Add({"failure", c}); });
        m_connection->OnRequest.connect([this](const TDownlinkQlpPackage& p) {
            Event e{"request"};
            e.request = p.request;
            Add(e);
        });
        TQlpConnectSetting setting;
        setting.type = 1;
        setting.server = L"127.0.0.1";
        setting.port = peer.Port();
        setting.proxy = proxy;
        m_connection->Initialize(setting);
        m_proactor->Connect("127.0.0.1", std::to_string(peer.Port()), m_connection);
    }

    QlpResultCallback Recorder() {
        return [this](const TUplinkQlpPackage& p) {
            Event e{"result", p.kind, p.response, p.request};
            Add(e);
        };
    }

    // Connects to the started peer, sends request R 1 and has the peer answer 183 (events: the connect and that
    // result), so the request surely waits in the table; the request's text as the peer received it.
    std::string ConnectAndSendR(QlpTestPeer& peer) {
        Connect(peer);
        EXPECT_TRUE(PumpUntil(1));
        Send(L"R", 1);
        EXPECT_TRUE(peer.WaitForReceived(1));
        const std::string request = peer.Received().at(0);
        EXPECT_TRUE(peer.Push(QlpTestPeer::Answer(request, 183, "Progress")));
        EXPECT_TRUE(PumpUntil(2));
        return request;
    }

    void Send(const std::wstring& method, int callId) {
        m_connection->SendRequest(CreateQlpRequest(method, L"tel:1", L"tel:2", callId, 1), Recorder());
    }

    void Add(Event e) {
        e.thread = std::this_thread::get_id();
        m_events.push_back(std::move(e));
    }

    // Runs the host queue until count events have arrived.
    bool PumpUntil(size_t count, int timeoutMs = quillo::test::kEventWaitMs) {
        return quillo::test::PumpHostQueue([&] { return m_events.size() >= count; }, timeoutMs);
    }

    boost::shared_ptr<tcp_proactor> m_proactor;
    boost::shared_ptr<CTcpQlpConnection> m_connection;
    std::vector<Event> m_events;
};

TEST_F(QlpTcpConnectionTest, MatchesProvisionalPartialAndFinalResponsesAndPushesServerRequests) {
    QlpTestPeer peer([](const std::string& m) {
        QlpTestPeer::Reply reply;
        if (m.rfind("R ", 0) == 0) {
            reply.writes = {QlpTestPeer::Answer(m, 100, "Trying", "<t/>"),
                            QlpTestPeer::Answer(m, 183, "Progress", "<progress/>"),
                            QlpTestPeer::Answer(m, 188, "Part", "<r>"),
                            QlpTestPeer::Answer(m, 188, "Part", "<a/>"),
                            QlpTestPeer::Answer(m, 200, "OK", "</r>")};
        } else {
            reply.writes = {QlpTestPeer::Answer(m, 200, "Fine", "<s/>")};
        }
        return reply;
    });
    peer.Start();
    Connect(peer);
    ASSERT_TRUE(PumpUntil(1));
    EXPECT_EQ("connect", m_events[0].what);
    EXPECT_EQ(0, m_events[0].code);

    Send(L"R", 7);
    Send(L"S", 8);
    ASSERT_TRUE(PumpUntil(5));
    ASSERT_TRUE(peer.Push(QlpTestPeer::Request("BN", 99, 1, "<e/>")));
    ASSERT_TRUE(PumpUntil(6));

    std::vector<std::pair<std::wstring, int>> seen;
    for (size_t i = 1; i < 5; ++i) {
        ASSERT_EQ("result", m_events[i].what);
        EXPECT_EQ(TUplinkQlpPackage::Receive, m_events[i].code);
        seen.emplace_back(m_events[i].request->GetMethod(), m_events[i].response->code);
    }
    const std::vector<std::pair<std::wstring, int>> expected = {
        {L"R", 100}, {L"R", 183}, {L"R", 200}, {L"S", 200}};
    EXPECT_EQ(expected, seen);

    // The final result is a fresh object: the 183 already handed over is left as it was, and its body is not
    // part of the final answer's.
    EXPECT_EQ(183, m_events[2].response->code);
    EXPECT_EQ(L"<progress/>", m_events[2].response->body);
    const auto& final = m_events[3].response;
    EXPECT_EQ(L"<r><a/></r>", final->body);
    EXPECT_TRUE(final->GetXmlDocument());
    EXPECT_EQ(L"OK", final->GetReason());
    EXPECT_EQ(7, final->GetCallIdHeader()->number);
    EXPECT_EQ(L"<s/>", m_events[4].response->body);

    EXPECT_EQ("request", m_events[5].what);
    EXPECT_EQ(L"BN", m_events[5].request->GetMethod());
    for (const Event& e : m_events) {
        EXPECT_EQ(std::this_thread::get_id(), e.thread);
    }
}

TEST_F(QlpTcpConnectionTest, UnansweredRequestTimesOutAfterNinetySecondsOfClockTime) {
    FakeClock clock;
    QlpTestPeer peer;  // answers nothing
    peer.Start();
    Connect(peer);
    ASSERT_TRUE(PumpUntil(1));
    // Writes go one at a time, so once the peer has S, R's write has completed and its deadline is set.
    Send(L"R", 1);
    Send(L"S", 2);
    ASSERT_TRUE(peer.WaitForReceived(2));
    clock.Advance(89);
    EXPECT_FALSE(PumpUntil(2, 300));
    clock.Advance(2);
    ASSERT_TRUE(PumpUntil(2, 3000));
    EXPECT_EQ("result", m_events[1].what);
    EXPECT_EQ(TUplinkQlpPackage::TimeOut, m_events[1].code);
    EXPECT_EQ(L"R", m_events[1].request->GetMethod());
    EXPECT_FALSE(m_events[1].response);
}

TEST_F(QlpTcpConnectionTest, ProvisionalResponseMovesTheDeadlineAndHoldsBackRequestsBehindIt) {
    FakeClock clock;
    QlpTestPeer peer;  // answers only what the test pushes
    peer.Start();
    Connect(peer);
    ASSERT_TRUE(PumpUntil(1));
    Send(L"R", 1);
    Send(L"S", 2);
    ASSERT_TRUE(peer.WaitForReceived(2));
    clock.Advance(60);
    ASSERT_TRUE(peer.Push(QlpTestPeer::Answer(peer.Received()[0], 183, "Progress")));
    ASSERT_TRUE(PumpUntil(2));
    EXPECT_EQ(183, m_events[1].response->code);

    // 91 s after the writes: S is due, but R ahead of it now runs until 150 s, and the scan stops at R.
    clock.Advance(31);
    EXPECT_FALSE(PumpUntil(3, 1300));
    clock.Advance(60);
    ASSERT_TRUE(PumpUntil(4, 3000));
    for (size_t i = 2; i < 4; ++i) {
        EXPECT_EQ("result", m_events[i].what);
        EXPECT_EQ(TUplinkQlpPackage::TimeOut, m_events[i].code);
    }
    EXPECT_EQ(L"R", m_events[2].request->GetMethod());
    EXPECT_EQ(L"S", m_events[3].request->GetMethod());
}

// Partial responses join into one body no larger than the parser takes as one message: the partial that
// passes the limit fails the request once, and nothing that follows reaches it.
TEST_F(QlpTcpConnectionTest, AFloodOfPartialResponsesFailsTheRequestOnceAtTheMessageLimit) {
    QlpTestPeer peer;
    peer.Start();
    const std::string request = ConnectAndSendR(peer);
    const std::string partial = QlpTestPeer::Answer(request, 188, "Part", std::string(1024, 'p'));
    std::string atTheLimit;
    for (size_t i = 0; i < CQlpStreamParser::kMaxMessageSize / 1024; ++i) {
        atTheLimit += partial;
    }
    ASSERT_TRUE(peer.Push(atTheLimit));
    EXPECT_FALSE(PumpUntil(3, 1000)) << "4 MiB joined is still within the limit";
    ASSERT_TRUE(peer.Push(partial + partial + QlpTestPeer::Answer(request, 200, "OK", "<end/>")));
    ASSERT_TRUE(PumpUntil(3, 20000));  // the reader may still be parsing the 4 MiB
    EXPECT_FALSE(PumpUntil(4, 300)) << "the request fails once";
    EXPECT_EQ("result", m_events[2].what);
    EXPECT_EQ(TUplinkQlpPackage::Failed, m_events[2].code);

    Send(L"S", 2);  // the connection itself goes on
    ASSERT_TRUE(peer.WaitForReceived(2));
    ASSERT_TRUE(peer.Push(QlpTestPeer::Answer(peer.Received()[1], 200, "OK")));
    ASSERT_TRUE(PumpUntil(4));
    EXPECT_EQ(TUplinkQlpPackage::Receive, m_events[3].code);
}

// A partial every 80 s moves the deadline each time, but not beyond ten minutes after the write.
TEST_F(QlpTcpConnectionTest, PartialResponsesCannotExtendARequestBeyondItsLife) {
    FakeClock clock;
    QlpTestPeer peer;
    peer.Start();
    const std::string request = ConnectAndSendR(peer);  // the 183 comes before the clock moves
    const std::string partial = QlpTestPeer::Answer(request, 188, "Part", "<p/>");
    for (int i = 0; i < 7; ++i) {  // the last one at 560 s
        clock.Advance(80);
        ASSERT_TRUE(peer.Push(partial));
    }
    EXPECT_FALSE(PumpUntil(3, 1300));
    clock.Advance(41);  // 601 s: without the bound the deadline would be 650 s
    ASSERT_TRUE(PumpUntil(3, 3000));
    EXPECT_EQ("result", m_events[2].what);
    EXPECT_EQ(TUplinkQlpPackage::TimeOut, m_events[2].code);
}

// Messages pushed faster than the host thread takes them (server requests, or provisional results of one request):
// once more than kMaxWaitingRequests wait, the connection stops reading (the rest waits in the network) instead of
// queueing without bound or giving up the link; as the host thread takes them reading goes on, and every message
// arrives, in order, on a live connection.
class QlpTcpConnectionBurstTest : public QlpTcpConnectionTest {
  protected:
    static constexpr int kBurst = 3000;

    // Pushes the burst while the host thread takes nothing, checks how many posts it caused, then lets the
    // host take them; before: the events already seen.
    void PushWhileTheHostIsBusy(QlpTestPeer& peer, const std::string& burst, size_t before, const char* what) {
        // Posts are counted through the queue's wake call.
        static std::atomic<size_t> posts;
        posts = 0;
        zqsys::GetEventQueue().SetWakeFunction([] { return static_cast<int>(++posts); });
        std::future<bool> pushed = std::async(std::launch::async, [&] { return peer.Push(burst); });
        const auto start = std::chrono::steady_clock::now();
        while (posts <= IQlpConnection::kMaxWaitingRequests &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const size_t held = posts.load();
        zqsys::GetEventQueue().SetWakeFunction(nullptr);
        // Beyond the limit only the rest of the read that crossed it: at most as many messages as one read holds.
        const size_t perRead = zqsys::proactor::kStreamReadSize / (burst.size() / kBurst) + 1;
        EXPECT_GT(held, IQlpConnection::kMaxWaitingRequests);
        EXPECT_LE(held, IQlpConnection::kMaxWaitingRequests + perRead);

        ASSERT_TRUE(PumpUntil(before + kBurst, 30000)) << m_events.size() - before << " messages arrived";
        EXPECT_TRUE(pushed.get());
        for (int i = 0; i < kBurst; ++i) {
            const Event& e = m_events[before + i];
            ASSERT_EQ(what, e.what) << i;
            const auto& message = e.what == "request" ? static_cast<const CQlpMessage&>(*e.request)
                                                      : static_cast<const CQlpMessage&>(*e.response);
            ASSERT_EQ(std::to_wstring(i), message.body) << i;
        }
        EXPECT_FALSE(PumpUntil(before + kBurst + 1, 200)) << "no failure";
    }
};

TEST_F(QlpTcpConnectionBurstTest, ServerRequestsBeyondWhatMayWaitHoldReadingUntilTheHostCatchesUp) {
    QlpTestPeer peer;
    peer.Start();
    Connect(peer);
    ASSERT_TRUE(PumpUntil(1));
    for (int i = 0; i < 200 && !peer.Push(""); ++i) {  // the peer has taken the connection
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::string burst;
    for (int i = 0; i < kBurst; ++i) {
        burst += QlpTestPeer::Request("BN", 1000 + i, 1, std::to_string(i));
    }
    PushWhileTheHostIsBusy(peer, burst, 1, "request");

    // The connection still carries requests and their answers.
    Send(L"S", 7);
    ASSERT_TRUE(peer.WaitForReceived(1));
    ASSERT_TRUE(peer.Push(QlpTestPeer::Answer(peer.Received()[0], 200, "OK")));
    ASSERT_TRUE(PumpUntil(2 + kBurst));
    EXPECT_EQ("result", m_events.back().what);
    EXPECT_EQ(TUplinkQlpPackage::Receive, m_events.back().code);
}

TEST_F(QlpTcpConnectionBurstTest, ProvisionalResultsBeyondWhatMayWaitHoldReadingUntilTheHostCatchesUp) {
    QlpTestPeer peer;
    peer.Start();
    const std::string request = ConnectAndSendR(peer);
    std::string burst;
    for (int i = 0; i < kBurst; ++i) {
        burst += QlpTestPeer::Answer(request, 180, "Ringing", std::to_string(i));
    }
    PushWhileTheHostIsBusy(peer, burst, 2, "result");

    // The request is still pending, and its final answer carries its own body only.
    ASSERT_TRUE(peer.Push(QlpTestPeer::Answer(request, 200, "OK", "<done/>")));
    ASSERT_TRUE(PumpUntil(3 + kBurst));
    EXPECT_EQ(200, m_events.back().response->code);
    EXPECT_EQ(L"<done/>", m_events.back().response->body);
}

TEST_F(QlpTcpConnectionTest, QueuedResponsesAreWrittenBeforeQueuedRequests) {
    QlpTestPeer peer;
    peer.Start();
    Connect(peer);
    ASSERT_TRUE(PumpUntil(1));
    // Hold the proactor thread, so that everything below is queued while R is the message being written.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    m_connection->Post([released] { released.wait_for(std::chrono::seconds(5)); });
    const auto pushed = CreateQlpRequest(L"BN", L"tel:9", L"tel:8", 50, 1);
    Send(L"R", 1);
    m_connection->Send(CreateQlpResponse(200, L"First", *pushed));
    m_connection->Send(CreateQlpResponse(200, L"Second", *pushed));
    Send(L"S", 2);
    release.set_value();
    ASSERT_TRUE(peer.WaitForReceived(4));
    std::vector<std::string> starts;
    for (const std::string& message : peer.Received()) {
        starts.push_back(message.substr(0, message.find("\r\n")));
    }
    const std::vector<std::string> expected = {"R tel:1 QLP/4.0", "QLP/4.0 200 First", "QLP/4.0 200 Second",
                                               "S tel:1 QLP/4.0"};
    EXPECT_EQ(expected, starts);
}

// The answer to a request may be read before the write of the request has completed (both complete on the
// proactor thread, in no fixed order): it still finds its request. The test stands in for the proactor, so it
// decides that order.
TEST(QlpTcpConnectionOrder, AnAnswerReadBeforeTheWriteCompletesFindsItsRequest) {
    auto connection = boost::make_shared<CTcpQlpConnection>();
    std::vector<std::string> written;
    connection->SetPostHandler(boost::make_shared<CStreamBase::PostOp>([](const boost::function<void()>& call) { call(); }));
    connection->SetCloseHandler(boost::make_shared<CStreamBase::CloseOp>([] {}));
    connection->SetTimerHandler(boost::make_shared<CStreamBase::TimerOp>([](int) {}));
    connection->SetWriteHandler(boost::make_shared<CStreamBase::WriteOp>([&written](const std::string& bytes) {
        written.push_back(bytes);
        return boost::system::error_code();
    }));
    TQlpConnectSetting setting;
    setting.type = 1;
    setting.server = L"127.0.0.1";
    setting.port = 1;
    connection->Initialize(setting);
    connection->handle_accept();

    std::vector<int> codes;
    connection->SendRequest(CreateQlpRequest(L"S", L"tel:1", L"tel:2", 5, 1),
                            [&codes](const TUplinkQlpPackage& p) { codes.push_back(p.response ? p.response->code : -p.kind); });
    ASSERT_EQ(written.size(), 1u);
    connection->handle_read(QlpTestPeer::Answer(written[0], 200, "OK"));
    connection->handle_write();
    EXPECT_TRUE(quillo::test::PumpHostQueue([&] { return !codes.empty(); }, 2000));
    EXPECT_EQ(codes, std::vector<int>{200});
    connection->DetachAll();
    zqsys::GetEventQueue().Clear();
}

// How the connection ends, and what each waiting request and the owner hear.
TEST_F(QlpTcpConnectionTest, EveryWayOfEndingFailsWaitingRequests) {
    struct Case {
        const char* name;
        std::function<void(QlpTestPeer&, CTcpQlpConnection&)> end;
        std::vector<std::pair<std::string, int>> expected;  // after the connect result
    };
    const std::vector<Case> cases = {
        {"server closes",
         [](QlpTestPeer& p, CTcpQlpConnection&) { p.CloseConnection(); },
         {{"result", TUplinkQlpPackage::Failed}, {"failure", QlpReadFailed}}},
        {"garbage",
         [](QlpTestPeer& p, CTcpQlpConnection&) { p.Push("garbage line\r\nZ\r\n\r\n"); },
         {{"result", TUplinkQlpPackage::Failed}, {"failure", QlpParseFailed}}},
        {"disconnect",
         [](QlpTestPeer&, CTcpQlpConnection& c) { c.Disconnect(); },
         {{"result", TUplinkQlpPackage::Failed}}},
        {"request sent right after the disconnect",
         [this](QlpTestPeer&, CTcpQlpConnection& c) {
             // Both reach the proactor thread together; the close is done before the request's write runs.
             std::promise<void> release;
             std::shared_future<void> released = release.get_future().share();
             c.Post([released] { released.wait_for(std::chrono::seconds(5)); });
             c.Disconnect();
             Send(L"R", 2);
             release.set_value();
         },
         {{"result", TUplinkQlpPackage::Failed}, {"result", TUplinkQlpPackage::Failed}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_events.clear();
        QlpTestPeer peer;
        peer.Start();
        Connect(peer);
        ASSERT_TRUE(PumpUntil(1));
        Send(L"R", 1);
        ASSERT_TRUE(peer.WaitForReceived(1));
        c.end(peer, *m_connection);
        ASSERT_TRUE(PumpUntil(1 + c.expected.size()));
        EXPECT_FALSE(PumpUntil(2 + c.expected.size(), 100));
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(c.expected[i].first, m_events[i + 1].what);
            EXPECT_EQ(c.expected[i].second, m_events[i + 1].code);
        }
        // Once ended, a new request fails at once instead of vanishing.
        PumpUntil(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const size_t before = m_events.size();
        Send(L"R", 2);
        ASSERT_TRUE(PumpUntil(before + 1));
        EXPECT_EQ(TUplinkQlpPackage::Failed, m_events[before].code);
    }
}

TEST_F(QlpTcpConnectionTest, ConnectsThroughAnHttpProxy) {
    const std::string established = "HTTP/1.1 200 Connection established\r\n";
    struct Case {
        const char* name;
        std::vector<std::string> reply;
        int result;
    };
    const std::vector<Case> cases = {
        {"one read", {established + "\r\n"}, 0},
        {"split, QLP bytes after the empty line",
         {established, "\r\n" + QlpTestPeer::Request("BN", 5, 1)},
         0},
        {"407", {"HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n"}, -1},
        {"garbage", {"\x01\x02 not http at all\r\n\r\n"}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_events.clear();
        QlpTestPeer peer(
            [](const std::string& m) { return QlpTestPeer::Reply{{QlpTestPeer::Answer(m, 200, "OK")}}; });
        peer.SetProxyReply(c.reply);
        peer.Start();
        zqsys::TProxySetting proxy;
        proxy.mode = 2;
        proxy.user = L"\u00e4u";
        proxy.password = L"pw";
        Connect(peer, proxy);
        ASSERT_TRUE(PumpUntil(1));
        EXPECT_EQ("connect", m_events[0].what);
        EXPECT_EQ(c.result, m_events[0].code);
        EXPECT_EQ("CONNECT 127.0.0.1:" + std::to_string(peer.Port()) +
                      " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\nProxy-Connection: Keep-Alive\r\n"
                      "Pragma: no-cache\r\nProxy-Authorization: Basic w6R1OnB3\r\n\r\n",
                  peer.ConnectRequest());
        if (c.result != 0) {
            EXPECT_FALSE(PumpUntil(2, 100));
            continue;
        }
        if (c.reply.size() > 1) {
            ASSERT_TRUE(PumpUntil(2));
            EXPECT_EQ("request", m_events[1].what);
            m_events.pop_back();
        }
        Send(L"R", 3);
        ASSERT_TRUE(PumpUntil(2));
        EXPECT_EQ(200, m_events[1].response->code);
    }
}

TEST(QlpConnectionMatching, ResponseMatchesOnCallIdAndCSeq) {
    struct Case {
        int callId;
        std::wstring cseq;  // empty: no CSeq header
        bool matches;
    };
    const std::vector<Case> cases = {
        {4, L"2 R", true}, {5, L"2 R", false}, {4, L"3 R", false}, {4, L"2 S", false}, {4, L"", false},
    };
    TPendingQlpRequest element;
    element.request = CreateQlpRequest(L"R", L"tel:1", L"tel:2", 4, 2);
    for (const Case& c : cases) {
        CQlpResponse response(200, L"OK");
        response.AddHeader(new CQlpCallIdHeader(c.callId));
        if (!c.cseq.empty()) {
            response.AddHeader(new CQlpCSeqHeader(c.cseq));
        }
        EXPECT_EQ(c.matches, IQlpConnection::IsResponseTo(response, element))
            << c.callId << " " << c.cseq.size();
    }
    TPendingQlpRequest empty;
    CQlpResponse response(200, L"OK");
    response.AddHeader(new CQlpCallIdHeader(4));
    EXPECT_FALSE(IQlpConnection::IsResponseTo(response, empty));
}

TEST(QlpConnectionLogging, ShowsTheMessageWithItsCredentialsHidden) {
    auto request = CreateQlpRequest(L"R", L"tel:1", L"tel:2", 4, 2);
    request->body = L"<args><name>kept</name></args>";
    // Without credentials the full text is the message's own, the length line included.
    EXPECT_EQ(request->ToString(), QlpLogText(*request, true));
    request->body.clear();
    EXPECT_EQ(request->ToString(), QlpLogText(*request, true));
    EXPECT_EQ(request->ToString(), QlpLogText(*request, false));

    request->AddHeader(new CQlpHeader(L"A", L"Digest response=\"secret1\""));
    request->AddHeader(new CQlpHeader(L"W", L"Digest nonce=\"secret2\""));
    request->body = L"<args><user pwd=\"secret3\"/><password>secret4</password><name>kept</name></args>";
    const std::wstring brief = QlpLogText(*request, false);
    const std::wstring full = QlpLogText(*request, true);
    for (const wchar_t* secret : {L"secret1", L"secret2", L"secret3", L"secret4"}) {
        EXPECT_EQ(std::wstring::npos, brief.find(secret)) << secret;
        EXPECT_EQ(std::wstring::npos, full.find(secret)) << secret;
    }
    EXPECT_NE(std::wstring::npos, full.find(L"\r\nI: 4\r\n"));
    EXPECT_NE(std::wstring::npos, full.find(L"\r\nA: ***\r\nW: ***\r\n"));
    EXPECT_NE(std::wstring::npos, full.find(L"\r\n\r\n<args>"));
    EXPECT_NE(std::wstring::npos, full.find(L"<name>kept</name>"));
    EXPECT_EQ(std::wstring::npos, brief.find(L"kept"));
}

}  // namespace
}  // namespace qlp
}  // namespace zqprotocol

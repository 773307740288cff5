/*
 * Runs a pooled HTTP request factory against scripted servers on the loopback address and checks
 * what its callbacks receive. A request is created with a callback and a kind, sent once and
 * carried out on a worker thread; its results reach the callback when the test thread drains the
 * host event queue. The tests therefore pump that queue until enough final results are in, then
 * read the recorded list. The event queue and the HTTP settings are shared by the whole process,
 * so the fixture cleans both after stopping its factory, while the lifecycle tests build their own
 * factories to control start, stop and destruction.
 */
#include "zqlib/protocol/web/WebRequestFactory.h"

#include <gtest/gtest.h>
#include <wininet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/EventWait.h"
#include "tests/support/HostQueue.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualDeadlineClock.h"
#include "zqlib/protocol/web/WebRequest.h"
#include "zqlib/sys/http/HttpSettings.h"
#include "zqlib/sys/util/EventQueue.h"
#include "zqlib/sys/xml/XmlDocument.h"

namespace zqprotocol {
namespace web {
namespace {

using quillo::test::HttpProxyServer;
using quillo::test::HttpRecordedRequest;
using quillo::test::HttpScriptedReply;
using quillo::test::HttpTestServer;

const wchar_t kAgent[] = L"OVT2.0/PC 4.0.0";

// Widens byte by byte without decoding, so it suits only ASCII input such as the test URLs.
std::wstring Wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

// Threads of this process, from /proc.
int ThreadCount() {
    int n = 0;
    // The directory has one entry per live thread, so threads of a test server count too. Compare
    // two counts taken around the step under test, not one absolute number.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++n;
    }
    return n;
}

// A result as the host thread saw it.
struct Seen {
    THttpResponseResult result;
    std::thread::id thread;
};

// Holds answers of the test server until opened; counts how many exchanges it holds at once.
class Gate {
public:
    void Pass() {
        // Arrivals and the opening share one condition variable, hence notify_all. The wait
        // releases the mutex, so several exchanges can be held together, and it gives up after ten
        // seconds so that a failed test does not leave server threads blocked. On an open gate it
        // returns at once and the call just counts.
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_arrived;
        m_maxHeld = std::max(m_maxHeld, ++m_held);
        m_changed.notify_all();
        m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_open; });
        --m_held;
    }
    void Open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // Counts arrivals since construction, not exchanges held now; false means that ten seconds
    // passed without reaching n.
    bool WaitForArrivals(int n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_arrived >= n; });
    }
    int Arrived() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_arrived;
    }
    int MaxHeld() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_maxHeld;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    int m_arrived = 0;
    int m_held = 0;
    int m_maxHeld = 0;
};

// The callbacks run on the thread that drains the queue, which is the test thread, so m_seen needs
// no lock.
class WebRequestFactoryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_factory.Start(kAgent)); }
    void TearDown() override {
        // The order matters: once the factory has stopped, its workers post nothing more, so
        // clearing the queue then removes the last calls that could still refer to this fixture.
        // Default settings come back last, for the tests that follow.
        m_factory.Stop();
        zqsys::GetEventQueue().Clear();
        zqsys::http::SetHttpSettings(zqsys::http::THttpSettings());
    }

    WebRequestCallback Recorder() {
        // Stores a copy, because the reference is only good for use during the callback, and notes
        // the thread so that tests can check where it ran.
        return [this](THttpResponseResult& r) { m_seen.push_back({r, std::this_thread::get_id()}); };
    }

    // Several tests drop the returned pointer at once and still expect results, so a sent request
    // must not depend on its caller keeping it. Method 1 goes out as POST. The checks are EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    std::shared_ptr<IWebRequest> Send(const std::string& url, int kind, int method = 0) {
        std::shared_ptr<IWebRequest> request = m_factory.CreateRequest(Recorder(), kind);
        EXPECT_TRUE(request);
        if (request) {
            EXPECT_TRUE(request->Send(Wide(url), method));
        }
        return request;
    }

    // Pieces of a streamed answer are left out, so waiting for one final result of a download
    // means waiting for its end, however many pieces come before.
    size_t Finals() const {
        return std::count_if(m_seen.begin(), m_seen.end(),
                             [](const Seen& s) { return s.result.resultCode != HttpResultPartialData; });
    }

    // Drains the host queue on this thread until `finals` final results have arrived (bounded).
    bool PumpUntil(size_t finals, int timeoutMs = quillo::test::kEventWaitMs) {
        return quillo::test::PumpHostQueue([&] { return Finals() >= finals; }, timeoutMs);
    }

    CWebRequestFactory m_factory;
    std::vector<Seen> m_seen;
};

struct ResultCase {
    const char* name;
    // 0 asks for text, 1 for raw data, 2 for a streamed download and 3 for XML; the table also
    // tries 7, which yields neither text nor data.
    int kind;
    int status;
    std::string body;
    // Expected result code: 0 for success, 2 for an answer such as 404 whose text is still
    // delivered, 3 for a failed exchange or a body that cannot be decoded.
    int code;
    std::wstring text;
    bool data;      // the body arrives as data
    bool document;  // a parsed document is present
    uint32_t errorCode;
};

TEST_F(WebRequestFactoryTest, ResultsByKindAndStatus) {
    // C3 opens a two-byte UTF-8 sequence, but 28 is not a continuation byte, so decoding has to
    // fail after "ok".
    const std::string invalidUtf8 = "ok\xC3\x28";
    const ResultCase cases[] = {
        {"text", 0, 200, "h\xC3\xA9llo", 0, L"h\u00e9llo", false, false, 0},
        {"data", 1, 200, "\x01\x02\xFF", 0, L"", true, false, 0},
        {"xml", 3, 200, "<r a=\"1\"/>", 0, L"<r a=\"1\"/>", false, true, 0},
        {"xml not parsed", 3, 200, "not xml", 0, L"not xml", false, false, 0},
        {"not found", 0, 404, "missing", 2, L"missing", false, false, 0},
        {"other kind", 7, 200, "ignored", 0, L"", false, false, 0},
        // A text body that is not UTF-8 still completes: code 3, the decoding error, the status kept.
        {"text not UTF-8", 0, 200, invalidUtf8, 3, L"", false, false, ERROR_NO_UNICODE_TRANSLATION},
        {"xml not UTF-8", 3, 200, invalidUtf8, 3, L"", false, false, ERROR_NO_UNICODE_TRANSLATION},
        {"data not UTF-8", 1, 200, invalidUtf8, 0, L"", true, false, 0},
    };
    HttpTestServer server([&](const HttpRecordedRequest& r) {
        // The path is the index into the table: "/3" picks cases[3]. The table is declared before
        // the server and so outlives the handler that refers to it.
        const ResultCase& c = cases[std::stoi(r.target.substr(1))];
        HttpScriptedReply reply = HttpScriptedReply::Body(c.body);
        reply.status = c.status;
        reply.headers = {{"Set-Cookie", "ssic=S" + r.target.substr(1) + "; Path=/"}};
        return reply;
    });
    for (size_t i = 0; i < std::size(cases); ++i) {
        // One request at a time: with several workers, answers could finish in another order, and
        // m_seen[i] would no longer belong to cases[i].
        Send(server.Url("/" + std::to_string(i)), cases[i].kind);
        ASSERT_TRUE(PumpUntil(i + 1)) << cases[i].name;
    }
    ASSERT_EQ(std::size(cases), m_seen.size());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const ResultCase& c = cases[i];
        const THttpResponseResult& r = m_seen[i].result;
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.code, r.resultCode);
        EXPECT_EQ(c.kind, r.expectedKind);
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(c.text, r.text);
        EXPECT_EQ(c.data ? c.body : "", r.data);
        EXPECT_EQ(c.document, r.document != nullptr);
        EXPECT_EQ(c.errorCode, r.errorCode);
        // The cookie "ssic=S4; Path=/" must come out as "S4", without name or attributes. A result
        // with code 3 carries no cookie value, although its status is kept.
        EXPECT_EQ(r.resultCode == 3 ? L"" : L"S" + std::to_wstring(i), r.ssic);
        EXPECT_EQ(std::this_thread::get_id(), m_seen[i].thread);
    }
    EXPECT_EQ("OVT2.0/PC 4.0.0", server.Requests().at(0).Header("User-Agent"));
}

TEST_F(WebRequestFactoryTest, PostsCarryTheirBodyAndAFailedConnectIsCode3) {
    HttpTestServer server([](const HttpRecordedRequest&) { return HttpScriptedReply::Echo(); });
    {
        // The inner scope releases the caller's pointer before the result has been pumped; the
        // request still has to complete.
        auto request = m_factory.CreateRequest(Recorder(), 0);
        request->AddHeader(L"Cookie", L"ssic=abc");
        // The wide text must leave as UTF-8: U+4E2D becomes the three bytes E4 B8 AD in the
        // recorded body.
        request->SetBodyText(L"domains=a&v=\u4e2d", L"application/x-www-form-urlencoded; charset=utf-8");
        ASSERT_TRUE(request->Send(Wide(server.Url("/sso")), 1));
        EXPECT_FALSE(request->Send(Wide(server.Url("/sso")), 1)) << "a request is sent at most once";
    }
    ASSERT_TRUE(PumpUntil(1));
    const auto recorded = server.Requests().at(0);
    EXPECT_EQ("POST", recorded.method);
    EXPECT_EQ("domains=a&v=\xE4\xB8\xAD", recorded.body);
    EXPECT_EQ("ssic=abc", recorded.Header("Cookie"));

    // Nothing listens on this port, so the connect fails and no status line is ever read: the
    // status stays 0 and the error code tells the cause.
    Send("http://127.0.0.1:" + std::to_string(quillo::test::UnusedLoopbackPort()) + "/", 1);
    ASSERT_TRUE(PumpUntil(2));
    EXPECT_EQ(3, m_seen[1].result.resultCode);
    EXPECT_EQ(0, m_seen[1].result.status);
    EXPECT_EQ(static_cast<uint32_t>(ERROR_INTERNET_CANNOT_CONNECT), m_seen[1].result.errorCode);
}

TEST_F(WebRequestFactoryTest, FourRequestsRunThreeAtATime) {
    Gate gate;
    HttpTestServer server([&](const HttpRecordedRequest& r) {
        gate.Pass();
        return HttpScriptedReply::Body(r.target == "/3" ? "<x/>" : "body" + r.target);
    });
    const int kinds[] = {0, 1, 2, 3};
    for (int i = 0; i < 4; ++i) {
        Send(server.Url("/" + std::to_string(i)), kinds[i]);
    }
    ASSERT_TRUE(gate.WaitForArrivals(3));
    // Gives a fourth exchange time to show up if one were wrongly started; without the pause the
    // next check could pass too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(3, gate.Arrived()) << "the fourth waits for a free worker";
    gate.Open();
    ASSERT_TRUE(PumpUntil(4));
    EXPECT_EQ(4, gate.Arrived());
    // A worker becomes free only after its answer has left the gate, so the late fourth exchange
    // cannot raise the peak above 3.
    EXPECT_EQ(3, gate.MaxHeld());
    for (const Seen& s : m_seen) {
        EXPECT_EQ(std::this_thread::get_id(), s.thread);
        // Pieces of the streamed answer (code 4) carry status 0; the final results, the stream's
        // own included, carry 200.
        EXPECT_EQ(s.result.expectedKind == 2 && s.result.resultCode == 4 ? 0 : 200, s.result.status);
    }
}

TEST_F(WebRequestFactoryTest, StreamedDownloadArrivesInOrderOnTheHostThread) {
    std::string file(1 << 20, '\0');
    for (size_t i = 0; i < file.size(); ++i) {
        // i * 7 alone repeats every 256 bytes, which would make all pieces equal. The i / 4096
        // term adds 32 per piece of 131072 bytes, so piece 0 starts with 0 and piece 1 with 32,
        // and swapped pieces are noticed.
        file[i] = static_cast<char>(i * 7 + i / 4096);
    }
    HttpTestServer server([&](const HttpRecordedRequest&) {
        HttpScriptedReply reply = HttpScriptedReply::Body(file);
        reply.pieceSize = 131072;
        reply.pieceDelayMs = 2;
        return reply;
    });
    Send(server.Url("/file"), 2);
    ASSERT_TRUE(PumpUntil(1));

    // 1048576 / 131072 gives 8 pieces with data, then one empty piece, then the final result: 10
    // in all.
    ASSERT_EQ(10u, m_seen.size());
    for (size_t i = 0; i < 8; ++i) {
        const THttpResponseResult& r = m_seen[i].result;
        EXPECT_EQ(4, r.resultCode);
        EXPECT_EQ(2, r.expectedKind);
        EXPECT_EQ(0, r.status);
        // The count is a running total: 131072 after the first piece, 1048576 after the eighth.
        EXPECT_EQ(static_cast<int64_t>(131072 * (i + 1)), r.received);
        EXPECT_TRUE(r.data == file.substr(131072 * i, 131072)) << "piece " << i;
        EXPECT_EQ(std::this_thread::get_id(), m_seen[i].thread);
    }
    // The empty piece after the last bytes still has the partial code and repeats the full total.
    // Only the result after it has the status.
    EXPECT_EQ(4, m_seen[8].result.resultCode);
    EXPECT_TRUE(m_seen[8].result.data.empty());
    EXPECT_EQ(1048576, m_seen[8].result.received);
    const THttpResponseResult& final = m_seen[9].result;
    EXPECT_EQ(0, final.resultCode);
    EXPECT_EQ(200, final.status);
    EXPECT_TRUE(final.data.empty());
    EXPECT_EQ(m_seen[0].result.id, final.id);
}

TEST_F(WebRequestFactoryTest, AnAnswerWithheldBeyondTheTimeOutIsCode3) {
    DWORD shortMs = 300;
    // A null handle changes the WinINet default for the whole process, so the value must be put
    // back for later tests.
    ASSERT_TRUE(InternetSetOptionW(nullptr, INTERNET_OPTION_RECEIVE_TIMEOUT, &shortMs, sizeof(shortMs)));
    HttpTestServer server([](const HttpRecordedRequest&) { return HttpScriptedReply::Stall(); });
    Send(server.Url("/slow"), 3);
    // The outcome is kept rather than asserted here, because a failing ASSERT would leave the test
    // before the timeout is restored.
    const bool done = PumpUntil(1);
    DWORD standard = 60000;
    InternetSetOptionW(nullptr, INTERNET_OPTION_RECEIVE_TIMEOUT, &standard, sizeof(standard));
    ASSERT_TRUE(done);
    EXPECT_EQ(3, m_seen[0].result.resultCode);
    EXPECT_EQ(0, m_seen[0].result.status);
    EXPECT_EQ(static_cast<uint32_t>(ERROR_INTERNET_TIMEOUT), m_seen[0].result.errorCode);
}

TEST_F(WebRequestFactoryTest, LogLinesHideCredentialsAndNameXmlFailures) {
    quillo::test::LogCapture log;
    ASSERT_TRUE(log.Started());
    HttpTestServer server([](const HttpRecordedRequest& r) {
        // Secrets are planted in the query, in XML attributes and in a plain text body, so masking
        // is tested for each of these forms.
        return HttpScriptedReply::Body(r.target.find("/sso") == 0
                                           ? "<results><user><credentials kernel=\"K-SECRET\">"
                                             "<credential domain=\"d\" c=\"C-SECRET\"/></credentials></user></results>"
                                           : "not xml; ssic=S-SECRET");
    });
    Send(server.Url("/sso?c=U-SECRET&x=1"), 3, 1);
    ASSERT_TRUE(PumpUntil(1));
    Send(server.Url("/page"), 3);
    ASSERT_TRUE(PumpUntil(2));
    // Capturing ends before the lines are read. Both requests have finished by then, so their
    // lines are expected in the capture.
    log.Stop();

    EXPECT_TRUE(m_seen[0].result.document != nullptr);
    EXPECT_TRUE(m_seen[1].result.document == nullptr);
    EXPECT_EQ(L"not xml; ssic=S-SECRET", m_seen[1].result.text) << "the result itself is not masked";
    int requests = 0;
    int xmlFailures = 0;
    for (const std::wstring& t : log.Texts()) {
        EXPECT_EQ(std::wstring::npos, t.find(L"SECRET")) << t;
        requests += t.find(L"category=\"Comm.WebFactory\"") != std::wstring::npos;
        xmlFailures += t.find(L"category=\"Biz.xml解析失败\"") != std::wstring::npos;
    }
    EXPECT_EQ(2, requests);
    // Both answers were requested as XML, but only the second does not parse, so one failure line
    // is expected against two request lines.
    EXPECT_EQ(1, xmlFailures);
}

TEST_F(WebRequestFactoryTest, RequestsUseTheProxyRecordOfTheirTime) {
    HttpTestServer server;
    HttpProxyServer proxy;
    auto record = std::make_shared<zqsys::TProxySetting>();
    record->mode = 2;
    record->server = L"127.0.0.1";
    record->port = proxy.Port();
    m_factory.SetProxySetting(record);
    Send(server.Url("/via-proxy"), 0);
    ASSERT_TRUE(PumpUntil(1));
    // A new record replaces the old one instead of changing it. The first request has already
    // finished, so each of the two runs under exactly one record.
    m_factory.SetProxySetting(std::make_shared<zqsys::TProxySetting>());  // mode 0: direct
    Send(server.Url("/direct"), 0);
    ASSERT_TRUE(PumpUntil(2));

    EXPECT_EQ(0, m_seen[0].result.resultCode);
    EXPECT_EQ(0, m_seen[1].result.resultCode);
    ASSERT_EQ(1u, proxy.Requests().size());
    EXPECT_NE(std::string::npos, proxy.Requests()[0].target.find("/via-proxy"));
    // The proxy passes its request on, so the server sees both while the proxy sees only the
    // first.
    EXPECT_EQ(2u, server.Requests().size());
}

// Three hostile servers hold all three workers (one body byte at a time, one header line at a time, headers
// and then silence) with the standard five-minute deadline: Stop cancels them and returns within its bound.
TEST_F(WebRequestFactoryTest, StopCancelsSlowExchangesInFlightWithinItsBound) {
    Gate arrived;
    // Opened before use, so it holds nothing back and only counts which requests reached the
    // server.
    arrived.Open();
    HttpScriptedReply slowBody = HttpScriptedReply::Body(std::string(100000, 'z'));
    // At one byte a second the body would take 100000 s, more than a day; the headers below would
    // take 1000 x 6 s, or 100 minutes. Neither can end by itself during the test.
    slowBody.pieceSize = 1;
    slowBody.pieceDelayMs = 1000;
    HttpScriptedReply slowHeaders;
    slowHeaders.headerLines = 1000;
    slowHeaders.headerLineDelayMs = 6000;
    HttpScriptedReply silent;
    silent.stallAfterHeaders = true;
    silent.announcedLength = 100;
    HttpTestServer server([&](const HttpRecordedRequest& r) {
        arrived.Pass();
        return r.target == "/body" ? slowBody : r.target == "/headers" ? slowHeaders : silent;
    });
    auto running = {Send(server.Url("/body"), 0), Send(server.Url("/headers"), 3), Send(server.Url("/silent"), 1)};
    auto queued = Send(server.Url("/queued"), 0);
    auto unsent = m_factory.CreateRequest(Recorder(), 0);
    ASSERT_TRUE(arrived.WaitForArrivals(3));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the answers have begun to trickle

    const auto start = std::chrono::steady_clock::now();
    m_factory.Stop();
    const auto took = std::chrono::steady_clock::now() - start;
    // Far below the deadline it would otherwise wait for, however busy the machine.
    EXPECT_LT(took, std::chrono::seconds(30)) << "Stop took "
                                             << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                                             << " ms";
    EXPECT_FALSE(m_factory.IsStarted());
    // Runs whatever was posted before or during Stop, so an empty list shows that such calls do
    // not reach the callbacks, not merely that nobody pumped.
    zqsys::GetEventQueue().Drain();
    EXPECT_TRUE(m_seen.empty()) << "cancelled and dropped requests reach no callback";
    EXPECT_FALSE(unsent->Send(Wide(server.Url("/after")), 0));
    EXPECT_FALSE(m_factory.CreateRequest(Recorder(), 0));
    m_factory.Stop();
    EXPECT_FALSE(m_factory.Start(kAgent)) << "a stopped factory stays stopped";
    EXPECT_EQ(3, arrived.Arrived()) << "the queued request was dropped unsent";
}

// Whole answers obey the body limit of their kind and every exchange the deadline, both from the settings;
// streamed answers have no size limit. The trickled answer's deadline passes on the test's clock once it began.
TEST_F(WebRequestFactoryTest, WholeAnswersObeyTheirKindsLimitAndTheExchangeDeadline) {
    quillo::test::ManualDeadlineClock clock;
    zqsys::http::THttpSettings small;
    small.maxTextBody = 1000;
    small.maxXmlBody = 1500;
    small.maxDataBody = 4000;
    zqsys::http::SetHttpSettings(small);
    // The limits are inclusive: 1000 bytes of text pass and 1001 fail. The streamed case, with
    // 100000 bytes, is far above all three limits and must still succeed.
    struct Case {
        const char* name;
        int kind;
        size_t size;
        bool slow;
        int code;
        uint32_t error;
    } cases[] = {
        {"text within", 0, 1000, false, 0, 0},
        {"text over", 0, 1001, false, 3, ERROR_FILE_TOO_LARGE},
        {"xml over", 3, 1501, false, 3, ERROR_FILE_TOO_LARGE},
        {"data within", 1, 4000, false, 0, 0},
        {"data over", 1, 4001, false, 3, ERROR_FILE_TOO_LARGE},
        {"streamed", 2, 100000, false, 0, 0},
        {"text trickled past the deadline", 0, 1000, true, 3, ERROR_INTERNET_TIMEOUT},
    };
    HttpTestServer server([&](const HttpRecordedRequest& r) {
        const Case& c = cases[std::stoi(r.target.substr(1))];
        HttpScriptedReply reply = HttpScriptedReply::Body(std::string(c.size, 'a'));
        if (c.slow) {
            reply.pieceSize = 1;
            reply.pieceDelayMs = 20;
            // Moved from inside the handler, when the exchange is already under way, so its
            // deadline has been passed by a minute without real waiting. Untouched, the body would
            // trickle for about 1000 x 20 ms, or 20 s.
            clock.Advance(small.exchangeDeadline + std::chrono::minutes(1));
        }
        return reply;
    });
    for (size_t i = 0; i < std::size(cases); ++i) {
        Send(server.Url("/" + std::to_string(i)), cases[i].kind);
        ASSERT_TRUE(PumpUntil(1)) << cases[i].name;
        const THttpResponseResult& r = m_seen.back().result;
        EXPECT_EQ(cases[i].code, r.resultCode) << cases[i].name;
        EXPECT_EQ(cases[i].error, r.errorCode) << cases[i].name;
        // Emptied per case so that PumpUntil(1) waits for the next one. The streamed case leaves
        // pieces as well, which is why the final result is taken from the back.
        m_seen.clear();
    }
}

TEST(WebRequestFactoryLifecycle, WorkersLiveFromStartToStop) {
    CWebRequestFactory factory;
    EXPECT_FALSE(factory.CreateRequest([](THttpResponseResult&) {}, 0)) << "not started";
    const int before = ThreadCount();
    ASSERT_TRUE(factory.Start(kAgent));
    ASSERT_TRUE(factory.Start(kAgent));
    // The second Start succeeds but adds no threads: three more than before, not six.
    EXPECT_EQ(before + 3, ThreadCount());

    auto request = factory.CreateRequest([](THttpResponseResult&) {}, 0);
    ASSERT_TRUE(request);
    const std::wstring id = request->GetId();
    EXPECT_EQ(id, request->GetId());
    // The usual GUID text form: 32 digits and 4 dashes, the first dash after 8 digits.
    EXPECT_EQ(36u, id.size());
    EXPECT_EQ(L'-', id[8]);

    factory.Stop();
    // The count can match at once only if Stop waits until its workers have ended.
    EXPECT_EQ(before, ThreadCount());
}

TEST(WebRequestFactoryLifecycle, ResultsAndChunksForAGoneFactoryOrRequestAreDropped) {
    int calls = 0;
    std::atomic<bool> answered{false};
    HttpTestServer server([&](const HttpRecordedRequest&) {
        HttpScriptedReply reply = HttpScriptedReply::Body(std::string(300000, 'd'));
        reply.pieceSize = 100000;
        answered = true;
        return reply;
    });
    auto factory = std::make_unique<CWebRequestFactory>();
    ASSERT_TRUE(factory->Start(kAgent));
    auto request = factory->CreateRequest([&](THttpResponseResult&) { ++calls; }, 2);
    ASSERT_TRUE(request->Send(Wide(server.Url("/stream")), 0));
    // Waits up to about 4 s for the server to take the request, so that the factory is destroyed
    // with an exchange begun and not with one still queued.
    for (int i = 0; i < 2000 && !answered; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(answered);
    factory.reset();  // joins the worker, which has posted its chunks and its result by then
    request.reset();
    // Calls left in the queue run now, with both factory and request gone, and must notice that
    // instead of calling back.
    zqsys::GetEventQueue().Drain();
    EXPECT_EQ(0, calls);
}

// A host that stops the library and starts it again gets a working pool; the stopped pool's requests stay dead.
TEST(WebRequestFactoryLifecycle, AResetPoolStartsAgainAndTheOldOneStaysDropped) {
    HttpTestServer server([](const HttpRecordedRequest&) { return HttpScriptedReply::Body("again"); });
    CWebRequestFactory factory;
    factory.Reset();  // not started yet: nothing changes
    ASSERT_TRUE(factory.Start(kAgent));
    factory.Reset();  // started: ignored
    EXPECT_TRUE(factory.IsStarted());
    int oldCalls = 0;
    auto old = factory.CreateRequest([&](THttpResponseResult&) { ++oldCalls; }, 0);
    ASSERT_TRUE(old);
    // Taken while the three workers run, so an equal count after the restart means three again.
    const int before = ThreadCount();
    factory.Stop();
    factory.Reset();
    EXPECT_FALSE(factory.IsStarted());
    // Reset readies the factory for a new start but does not revive requests made before the stop.
    EXPECT_FALSE(old->Send(Wide(server.Url("/old")), 0)) << "a request of the stopped pool";

    ASSERT_TRUE(factory.Start(kAgent));
    EXPECT_EQ(before, ThreadCount()) << "three workers again";
    std::vector<THttpResponseResult> seen;
    auto request = factory.CreateRequest([&](THttpResponseResult& r) { seen.push_back(r); }, 0);
    ASSERT_TRUE(request);
    ASSERT_TRUE(request->Send(Wide(server.Url("/new")), 0));
    // There is no fixture here, so the queue is drained by hand, for roughly 4 s at most.
    for (int i = 0; i < 2000 && seen.empty(); ++i) {
        zqsys::GetEventQueue().Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(HttpResultOk, seen[0].resultCode);
    EXPECT_EQ(L"again", seen[0].text);
    EXPECT_EQ(0, oldCalls);
    // The callbacks refer to locals declared after the factory, which are destroyed before it;
    // stopping here ends the work while they still exist.
    factory.Stop();
}

}  // namespace
}  // namespace web
}  // namespace zqprotocol

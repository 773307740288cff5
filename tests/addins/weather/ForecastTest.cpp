// The card's forecast worker against a TLS origin that trusts only the test CA: the exact request target, and a table
// of answers each giving a forecast or a failure; a stalled server fails at the request's deadline, and Stop ends a
// stalled fetch at once with the worker joined.
#include <gtest/gtest.h>

#include <qwininet.h>

#include <atomic>
#include <future>

#include "Forecast.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/TestTls.h"

namespace quillo::test {
namespace {

using weather::Forecast;
using weather::ForecastWorker;

// The first day is complete, and its code list ends with a semicolon, which must give "1" and "2"
// with no empty third entry. The second day leaves out the temperature and the wind, so a day with
// missing elements is still accepted.
const char kTwoDays[] =
    "<weather-info><display><time>2031-3-1 8:00:00</time><city>北京</city></display>"
    "<weather><date>2031-3-1</date><code>1;2;</code><description>晴转多云</description>"
    "<temperature>-2~8℃</temperature><wind-direction>北风</wind-direction><wind-power>3-4级</wind-power></weather>"
    "<weather><date>2031-3-2</date><code>99;</code><description>小雨</description></weather></weather-info>";

// The days are dated d0 to d(count - 1), and with no display element the forecast's city stays
// empty.
std::string Days(int count) {
    std::string xml = "<weather-info>";
    for (int i = 0; i < count; ++i) xml += "<weather><date>d" + std::to_string(i) + "</date><code>0;</code></weather>";
    return xml + "</weather-info>";
}

// Builds XML whose deepest element lies exactly at the given depth. weather-info is level 1 and
// weather level 2, so depth - 2 nested n elements fill the rest: Deep(16) adds 14, at levels 3 to
// 16, and Deep(17) adds 15.
std::string Deep(int depth) {
    std::string xml = "<weather-info><weather><date>x</date>";
    for (int i = 2; i < depth; ++i) xml += "<n>";
    for (int i = 2; i < depth; ++i) xml += "</n>";
    return xml + "</weather></weather-info>";
}

// The extra CA file and the deadline clock are set for the whole process and not on a worker, so
// TearDown resets both after each test, or one test's settings would reach the next.
class ForecastFetch : public ::testing::Test {
protected:
    void SetUp() override { WinInetSetExtraCaFile(TestTls::Get().CaFile()); }
    void TearDown() override {
        WinInetSetExtraCaFile("");
        WinInetSetDeadlineClock(nullptr);
    }
    // Fetches once and waits for the worker's answer.
    static bool Fetch(ForecastWorker& worker, const std::string& url, Forecast* forecast) {
        // The worker answers through a callback. The promise carries its flag and forecast back
        // together, and get() blocks the test until they arrive, so callers can use the fetch like
        // a plain function.
        std::promise<std::pair<bool, Forecast>> answer;
        EXPECT_TRUE(worker.Fetch(url, [&](bool ok, Forecast f) { answer.set_value({ok, std::move(f)}); }));
        auto result = answer.get_future().get();
        *forecast = std::move(result.second);
        return result.first;
    }
};

TEST(ForecastQuery, CarriesTheRegionAndTheCredentialEncodedAndOnlyToHttps) {
    // An empty region still sends "Region=". The space becomes %20 rather than a plus sign, and é
    // is two bytes in UTF-8, each escaped on its own as %C3%A9.
    EXPECT_EQ(weather::ForecastUrl("https://w.example/gws/", "", "a b&c=d/é"),
              "https://w.example/gws/GetWeatherInfo.aspx?Region=&c=a%20b%26c%3Dd%2F%C3%A9");
    EXPECT_EQ(weather::ForecastUrl("https://w.example/gws/", "110000.110100.110101.", "x"),
              "https://w.example/gws/GetWeatherInfo.aspx?Region=110000.110100.110101.&c=x");
    // A literal percent sign and plus must be escaped too, or the server would decode them as the
    // start of an escape and as a space.
    EXPECT_EQ(weather::ForecastUrl("https://w/", "a&b=c #%+", ""), "https://w/GetWeatherInfo.aspx?Region=a%26b%3Dc%20%23%25%2B&c=");
    for (const char* service : {"", "http://w.example/gws/", "ftp://w/", "https://", "HTTPS://w/"})
        EXPECT_EQ(weather::ForecastUrl(service, "r", "secret"), "") << service;
}

TEST_F(ForecastFetch, SendsTheExactTargetOverVerifiedTls) {
    HttpTestServer server([](const HttpRecordedRequest&) { return HttpScriptedReply::Body(kTwoDays); },
                          TestTls::Get().ServerContext());
    // Declared after the server, so it is destroyed first and the server outlives the worker that
    // talks to it.
    ForecastWorker worker;
    Forecast forecast;
    ASSERT_TRUE(Fetch(worker, weather::ForecastUrl(server.Url("/gws/"), "", "t k"), &forecast));
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].method, "GET");
    EXPECT_EQ(server.Requests()[0].target, "/gws/GetWeatherInfo.aspx?Region=&c=t%20k");
}

TEST_F(ForecastFetch, AnswersGiveAForecastOrAFailure) {
    struct Case {
        const char* what;
        std::function<HttpScriptedReply()> reply;
        bool ok;
        size_t days;
        std::string city;
    };
    // The rows pin the limits from both sides: of twelve days ten are kept, and depth 16 parses
    // while depth 17 fails. The 300 KiB body is the valid "no display" answer padded with spaces,
    // so its size alone makes it fail.
    const Case cases[] = {
        {"two days", [] { return HttpScriptedReply::Body(kTwoDays); }, true, 2, "北京"},
        {"twelve days, ten kept", [] { return HttpScriptedReply::Body(Days(12)); }, true, 10, ""},
        {"no display", [] { return HttpScriptedReply::Body(Days(1)); }, true, 1, ""},
        {"no day", [] { return HttpScriptedReply::Body("<weather-info/>"); }, false, 0, ""},
        {"not XML", [] { return HttpScriptedReply::Body("<html>oops"); }, false, 0, ""},
        {"another root", [] { return HttpScriptedReply::Body("<weather><date>x</date></weather>"); }, false, 0, ""},
        {"300 KiB", [] { return HttpScriptedReply::Body(Days(1) + std::string(300 * 1024, ' ')); }, false, 0, ""},
        {"depth 16", [] { return HttpScriptedReply::Body(Deep(16)); }, true, 1, ""},
        {"depth 17", [] { return HttpScriptedReply::Body(Deep(17)); }, false, 0, ""},
        {"HTTP 500", [] {
             // The body is the one that succeeds in the first row, so the status alone must turn
             // the answer into a failure.
             HttpScriptedReply r = HttpScriptedReply::Body(kTwoDays);
             r.status = 500;
             r.reason = "Internal Server Error";
             return r;
         }, false, 0, ""},
    };
    // Each row gets its own server and worker, so no connection or state from one answer can
    // affect the next.
    for (const Case& c : cases) {
        HttpTestServer server([&](const HttpRecordedRequest&) { return c.reply(); }, TestTls::Get().ServerContext());
        ForecastWorker worker;
        Forecast forecast;
        EXPECT_EQ(Fetch(worker, weather::ForecastUrl(server.Url("/gws/"), "", "t"), &forecast), c.ok) << c.what;
        // Failure rows expect zero days and an empty city: a failed fetch must not hand over a
        // partly filled forecast.
        EXPECT_EQ(forecast.days.size(), c.days) << c.what;
        EXPECT_EQ(forecast.city, c.city) << c.what;
    }
    // The table checks only the day count and the city, so one more fetch of the two-day answer
    // checks the fields inside the days.
    HttpTestServer server([](const HttpRecordedRequest&) { return HttpScriptedReply::Body(kTwoDays); },
                          TestTls::Get().ServerContext());
    ForecastWorker worker;
    Forecast forecast;
    ASSERT_TRUE(Fetch(worker, weather::ForecastUrl(server.Url("/gws/"), "", "t"), &forecast));
    EXPECT_EQ(forecast.days[0].codes, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(forecast.days[0].temperature, "-2~8℃");
    EXPECT_EQ(forecast.days[0].windDirection + forecast.days[0].windPower, "北风3-4级");
    EXPECT_EQ(forecast.days[1].codes, (std::vector<std::string>{"99"}));
}

TEST_F(ForecastFetch, AnOriginWithAnotherNameFails) {
    HttpTestServer server([](const HttpRecordedRequest&) { return HttpScriptedReply::Body(kTwoDays); },
                          TestTls::Get().WrongHostServerContext());
    ForecastWorker worker;
    Forecast forecast;
    // The credential travels in the query, so it would leave with the request line. The name
    // mismatch has to end the TLS handshake before that, which is why the server must have
    // recorded no request.
    EXPECT_FALSE(Fetch(worker, weather::ForecastUrl(server.Url("/gws/"), "", "secret"), &forecast));
    EXPECT_TRUE(server.Requests().empty()) << "the credential never left";
}

TEST_F(ForecastFetch, AStalledServerFailsAtTheDeadlineAndStopEndsItAtOnce) {
    // Added to the real steady clock, so the test can jump past the deadline without waiting for
    // it. It is atomic because the clock may be read on another thread than the one that changes
    // it.
    std::atomic<int64_t> offsetMs{0};
    WinInetSetDeadlineClock([&] { return std::chrono::steady_clock::now() + std::chrono::milliseconds(offsetMs.load()); });
    HttpTestServer server([](const HttpRecordedRequest&) { return HttpScriptedReply::Stall(); },
                          TestTls::Get().ServerContext());
    {
        ForecastWorker worker;
        std::promise<bool> answer;
        ASSERT_TRUE(worker.Fetch(weather::ForecastUrl(server.Url("/gws/"), "", "t"),
                                 [&](bool ok, Forecast) { answer.set_value(ok); }));
        // The server stalls, so the first request is still under way and the second is refused.
        // Its callback can stay empty, as a refused fetch never calls it.
        EXPECT_FALSE(worker.Fetch("https://x/", [](bool, Forecast) {})) << "one request at a time";
        auto result = answer.get_future();
        // The clock jumps only once the server has recorded the request. Jumping earlier could
        // fail the fetch while it was still connecting, and the stalled answer would go untested.
        // The loop ends when the request has arrived and the answer is ready.
        while (server.Requests().empty() || result.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
            if (!server.Requests().empty()) offsetMs = weather::kRequestDeadlineMs + 1000;
        EXPECT_FALSE(result.get());
    }
    // With the offset back at zero and no later jump, the second fetch stays far from its
    // deadline, so Stop has to be what ends it.
    offsetMs = 0;
    ForecastWorker worker;
    // A plain bool is enough here, as it is read only after Stop has returned with the worker
    // joined.
    bool called = false;
    // The server's request list also holds the first fetch, so a size of 2 means that this one has
    // arrived and is stalled when Stop is called.
    ASSERT_TRUE(worker.Fetch(weather::ForecastUrl(server.Url("/gws/"), "", "t"), [&](bool, Forecast) { called = true; }));
    while (server.Requests().size() < 2) std::this_thread::yield();
    worker.Stop();
    EXPECT_FALSE(worker.Busy()) << "joined";
    EXPECT_FALSE(called) << "a stopped fetch reports nothing";
}

}  // namespace
}  // namespace quillo::test

// Weather reports from an HTTP test peer standing in for the weather application: the query address by region,
// the parse, and one retry per process.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "tests/support/HttpTestServer.h"
#include "tests/zqlib/biz/SmsFixture.h"
#include "zqlib/biz/weather/WeatherReportManager.h"

namespace zqbiz {
namespace {

using quillo::test::HttpScriptedReply;
using quillo::test::HttpTestServer;

// The first day ends its code list with a semicolon, which must not yield a third, empty code. The
// second day has a date and nothing else, to show that missing elements are accepted.
const char kForecast[] =
    "<weather-info><display><time>2026-12-15 08:00:00</time><city>北京</city></display>"
    "<weather><date>2026-12-15</date><code>1;2;</code><description>晴</description><temperature>-3~5</temperature>"
    "<wind-direction>北风</wind-direction><wind-power>3级</wind-power></weather>"
    "<weather><date>2026-12-16</date></weather></weather-info>";

class WeatherTest : public SmsAgentTest {
  protected:
    void SetUp() override {
        SmsAgentTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone; without this check
        // the lines below would go on with an agent that may not exist.
        if (HasFatalFailure()) return;
        Manager().GetConfigurationManager().GetSet().httpApplications.SetAt(
            27, L"http://127.0.0.1:" + std::to_wstring(server.Port()) + L"/gws/");
        // Contains characters with a meaning in a query string, so missing escaping would show:
        // cr+ed/= has to appear as cr%2Bed%2F%3D.
        Manager().GetLoginManager().SetSessionCredential(L"cr+ed/=");
        link = Weather().WeatherReportReceived.connect(
            [this](const std::vector<CWeatherReport>& reports) { received.push_back(reports); });
    }
    CWeatherReportManager& Weather() { return Manager().GetWeatherReportManager(); }
    // The argument is the total of signals since the test began, not the number of new ones,
    // because received is never cleared.
    void Query(size_t signals) {
        Weather().QueryWeather();
        ASSERT_TRUE(agent->Pump([&] { return received.size() >= signals; }, 10000));
    }

    // Declared before the server, whose handler reads it, so it exists before the server starts
    // and outlives it. A test may change it between queries.
    std::atomic<int> status{200};
    HttpTestServer server{[this](const quillo::test::HttpRecordedRequest&) {
        HttpScriptedReply reply = HttpScriptedReply::Body(kForecast);
        reply.status = status;
        return reply;
    }};
    boost::signals2::scoped_connection link;
    std::vector<std::vector<CWeatherReport>> received;
};

// A configured region counts when automatic choice is off and the text is not empty. Otherwise the
// profile decides: the carrier region for KRVN, the user's region for another carrier. The three
// parts are each followed by a dot, giving CN.11.01.
TEST_F(WeatherTest, TheRegionComesFromTheSettingsOrTheUsersProfile) {
    CUser& user = *Manager().GetUserManager().GetUser();
    user.MutableProfile().carrierRegion = TRegion{{L"CN", L"11", L"01"}};
    user.MutableProfile().userRegion = TRegion{{L"CN", L"31", L"02"}};
    CUserConfiguration& settings = Manager().GetConfigurationManager().GetSet().user;
    struct Row {
        const char* name;
        const wchar_t* carrier;
        bool automatic;
        const wchar_t* configured;
        const char* region;
    } rows[] = {
        {"home carrier", L"KRVN", true, L"X", "CN.11.01."},
        {"other carrier", L"OTHER", true, L"", "CN.31.02."},
        {"configured", L"KRVN", false, L"X", "X"},
        {"configured but empty", L"KRVN", false, L"", "CN.11.01."},
        {"configured with & and =", L"KRVN", false, L"A&c=B", "A%26c%3DB"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        user.SetCarrier(row.carrier);
        settings.WeatherDefault = row.automatic;
        settings.weatherRegion = row.configured;
        EXPECT_EQ(zqsys::WideToUtf8(Weather().GetImpl()->BuildQueryUrl()),
                  "http://127.0.0.1:" + std::to_string(server.Port()) + "/gws/GetWeatherInfo.aspx?Region=" +
                      row.region + "&c=cr%2Bed%2F%3D");
    }
    // Uses the state left by the last row. Unescaped, A&c=B would split into a region A and a
    // second c parameter.
    Query(1);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].method, "GET");
    // The HTTP layer writes the escapes in lower case; the query keeps its two values.
    EXPECT_EQ(server.Requests()[0].target, "/gws/GetWeatherInfo.aspx?Region=A%26c%3dB&c=cr%2bed%2f%3d");
}

TEST_F(WeatherTest, AnswersAreParsedIntoReports) {
    Query(1);
    ASSERT_EQ(received.size(), 1u);
    const std::vector<CWeatherReport>& reports = received[0];
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].date, L"2026-12-15");
    EXPECT_EQ(reports[0].codes, (std::vector<std::wstring>{L"1", L"2"}));
    EXPECT_EQ(reports[0].description, L"晴");
    EXPECT_EQ(reports[0].temperature, L"-3~5");
    EXPECT_EQ(reports[0].windDirection, L"北风");
    EXPECT_EQ(reports[0].windPower, L"3级");
    // A day without these elements still gives a report, with empty fields.
    EXPECT_TRUE(reports[1].codes.empty());
    EXPECT_TRUE(reports[1].description.empty());
    EXPECT_EQ(Weather().GetImpl()->GetCity(), L"北京");
    EXPECT_NE(Weather().GetImpl()->GetUpdateTime(), 0);
}

TEST_F(WeatherTest, AFailedQueryIsRepeatedOncePerProcess) {
    status = 500;
    // One call, two signals: the first failure is reported as an empty list, and so is its repeat.
    Query(2);
    agent->Pump([] { return false; }, 300);
    EXPECT_EQ(received.size(), 2u);
    EXPECT_TRUE(received[0].empty());
    EXPECT_TRUE(received[1].empty());
    EXPECT_EQ(server.Requests().size(), 2u);
    // Later queries of the same process are not repeated.
    Query(3);
    // The peer still answers 500, so a further repeat would raise both counts to 4 during this
    // wait.
    agent->Pump([] { return false; }, 300);
    EXPECT_EQ(server.Requests().size(), 3u);
    EXPECT_EQ(received.size(), 3u);
    // Only with the feature on does the query run.
    context.GetGlobalConfiguration().featureFlags = 0;
    // Unlike QueryWeather, this entry looks at the feature flags first; with them cleared the
    // request count stays at 3.
    Weather().QueryWeatherIfEnabled();
    agent->Pump([] { return false; }, 300);
    EXPECT_EQ(server.Requests().size(), 3u);
}

}  // namespace
}  // namespace zqbiz

// What the service tells a signed-in client of its own accord, end to end against the local service: the
// capability list of the registration answer, the weather forecast asked for after registration (and again for
// a configured region), system notices (a show-once notice shown once, every notice answered) and endpoint
// announcements, each replacing the list of the account's endpoints.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/ClientDriver.h"
#include "tests/support/ManualQlpClock.h"
#include "zqlib/biz/capability/CapabilityManager.h"
#include "zqlib/biz/config/ConfigurationManager.h"
#include "zqlib/biz/multiclient/MultiClientManager.h"
#include "zqlib/biz/sysmsg/SystemMessageManager.h"
#include "zqlib/biz/weather/WeatherReportManager.h"

namespace quillo::e2e {
namespace {

using namespace zqbiz;

// Each test gets one client, signed in by SetUp to a local service with seeded capabilities. The
// slots connected there copy what the weather and system message signals carry into two vectors,
// and the tests push something from the service, then run Pump until a vector or a manager shows
// the effect. A Pump whose condition is always false just lets time pass, so that a surplus signal
// would show up in the next size check. What the service received is read from its own transcript
// and region list.
class NoticeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::TSimSeed seed = DemoSeed();
        // Capability strings are hexadecimal: "1F" here must come out as 31 in the client.
        seed.users[0].basicCaps = "1F";
        seed.users[0].extendedCaps = "ffffffffffffffff";
        seed.users[0].carrierCaps = {{"KRVN", "3F"}, {"ABCD", "7"}};
        a = std::make_unique<CClientDriver>(
            std::filesystem::temp_directory_path() / ("quillo-e2e-notice-" + std::to_string(::getpid())), seed);
        ASSERT_EQ(a->StartError(), "");
        // Or-ed in, so that the other feature flags keep their values.
        a->context.GetGlobalConfiguration().featureFlags |= CWeatherReportManagerImpl::kWeatherFeature;
        ASSERT_TRUE(a->CreateAgent("900001", "demo-pass-1"));
        // Connected before Logon, because the client asks for the forecast by itself once
        // registered and a later slot could miss the answer.
        links.emplace_back(a->Manager().GetWeatherReportManager().WeatherReportReceived.connect(
            [this](const std::vector<CWeatherReport>& reports) { weather.push_back(reports); }));
        links.emplace_back(a->Manager().GetSystemMessageManager().GetImpl()->SystemMessageReceived.connect(
            [this](const CSystemMessagePtr& message) { notices.push_back(message); }));
        ASSERT_EQ(a->Logon(), LoginStateSignedIn);
    }
    void TearDown() override {
        // Disconnects first, so that nothing raised while the driver shuts down reaches the
        // vectors.
        links.clear();
        a.reset();
    }

    // The client's answers to the service's system notices, as the service received them.
    int NoticeAnswers() const {
        // Counts over the whole transcript, so the expected numbers add up within a test: two
        // answers after the first two pushes, five after three more.
        int count = 0;
        for (const sim::TSimTranscriptEntry& entry : a->service->Transcript()) {
            if (entry.incoming && entry.text.rfind("QLP/4.0 200", 0) == 0 && entry.text.find("Q: 1 M") != std::string::npos &&
                entry.text.find("I: 90") != std::string::npos) {
                ++count;
            }
        }
        return count;
    }

    // Declared before the driver, so it is constructed first and destroyed after it.
    test::ManualQlpClock clock;
    std::unique_ptr<CClientDriver> a;
    std::vector<std::vector<CWeatherReport>> weather;
    std::vector<CSystemMessagePtr> notices;
    std::vector<boost::signals2::scoped_connection> links;
};

TEST_F(NoticeTest, CapabilitiesArriveWithTheRegistration) {
    const CCapabilityManagerImpl& caps = *a->Manager().GetCapabilityManager().GetImpl();
    EXPECT_EQ(caps.GetBasicCaps(), 31u);
    EXPECT_EQ(caps.GetContactCaps(), 0xFFu);
    // Sixteen f digits set all 64 bits; a parse through a signed or 32-bit type would not give
    // this value.
    EXPECT_EQ(caps.GetExtendedCaps(), ~uint64_t{0});
    // The map orders by carrier code, so ABCD comes first although it was seeded second; "3F" is
    // hexadecimal as well.
    EXPECT_EQ(caps.GetCarrierCaps(), (std::map<std::wstring, uint64_t>{{L"ABCD", 7}, {L"KRVN", 0x3F}}));
}

TEST_F(NoticeTest, TheWeatherReachesTheSignalOnceAfterRegistrationAndForAConfiguredRegion) {
    ASSERT_TRUE(a->Pump([&] { return weather.size() == 1; }));
    // The wait above ends at the first report; this one gives a second report time to arrive and
    // fail the size check.
    a->Pump([] { return false; }, 200);
    ASSERT_EQ(weather.size(), 1u);
    ASSERT_EQ(weather[0].size(), 2u);
    EXPECT_EQ(weather[0][0].description, L"晴转多云");
    EXPECT_EQ(weather[0][0].codes, (std::vector<std::wstring>{L"1", L"2"}));
    EXPECT_EQ(weather[0][1].windPower, L"微风");
    EXPECT_EQ(a->Manager().GetWeatherReportManager().GetImpl()->GetCity(), L"北京");
    ASSERT_EQ(a->service->WeatherRegions().size(), 1u);

    // A configured region keeps its "&" as text instead of adding a field to the query.
    CUserConfiguration& settings = a->Config().GetSet().user;
    settings.WeatherDefault = false;
    settings.weatherRegion = L"北京&朝阳=东";
    // One entry instead of the earlier two, so the second report can't be mistaken for the first
    // forecast repeated.
    a->service->SetWeather("<weather-info><weather><date>2031-3-3</date><description>雪</description></weather>"
                           "</weather-info>");
    a->Manager().GetWeatherReportManager().QueryWeather();
    ASSERT_TRUE(a->Pump([&] { return weather.size() == 2; }));
    ASSERT_EQ(weather[1].size(), 1u);
    EXPECT_EQ(weather[1][0].description, L"雪");
    // The service must read back the whole region, with both "&" and "=", as one value.
    EXPECT_EQ(a->service->WeatherRegions().back(), "北京&朝阳=东");
}

TEST_F(NoticeTest, AShowOnceNoticeIsShownOnceAndEveryNoticeIsAnswered) {
    const std::string notice =
        "<msg id=\"SystemMessage:1234567890123\" type=\"notice\" show-once=\"1\"><validity end=\"2031-1-1\"/>"
        "<content>系统维护通知</content><url style=\"mini:300,200;auto:1;c:abc\">"
        "https://portal.example.com/n?t=[c:example.com]</url></msg>";
    ASSERT_TRUE(a->service->PushSystemMessage("100001", notice));
    ASSERT_TRUE(a->Pump([&] { return notices.size() == 1; }));
    ASSERT_TRUE(a->service->PushSystemMessage("100001", notice));
    // The repeat leaves no trace in notices, so the wait is on the service's side: two answers
    // mean the client has handled both pushes.
    ASSERT_TRUE(a->Pump([&] { return NoticeAnswers() == 2; }));
    a->Pump([] { return false; }, 200);
    ASSERT_EQ(notices.size(), 1u);
    const CSystemMessage& shown = *notices[0];
    EXPECT_EQ(shown.GetMessageId(), L"SystemMessage:1234567890123");
    EXPECT_EQ(shown.content, L"系统维护通知");
    EXPECT_EQ(shown.type, L"notice");
    // The four values come from the style attribute: "mini:300,200" gives the flag, width 300 and
    // height 200, and "auto:1" the other flag.
    EXPECT_EQ((std::vector<int>{shown.miniFlag, shown.autoFlag, shown.width, shown.height}),
              (std::vector<int>{1, 1, 300, 200}));
    // Kept with its token: the credential is filled in only when the link is opened.
    EXPECT_EQ(shown.link, L"https://portal.example.com/n?t=[c:example.com]");
    // The style's "c:abc" part is appended to the link as "/c=abc".
    EXPECT_EQ(shown.extension, L"https://portal.example.com/n?t=[c:example.com]/c=abc");

    // A notice that may show again is shown each time; a body without root is answered and dropped.
    const std::string again = "<msg id=\"7\" type=\"tip\" show-once=\"0\"><content>提示</content></msg>";
    ASSERT_TRUE(a->service->PushSystemMessage("100001", again));
    ASSERT_TRUE(a->service->PushSystemMessage("100001", "not a notice"));
    ASSERT_TRUE(a->service->PushSystemMessage("100001", again));
    // Three more pushes bring the answers from 2 to 5, but only the two well-formed ones are
    // shown, taking notices from 1 to 3.
    ASSERT_TRUE(a->Pump([&] { return notices.size() == 3 && NoticeAnswers() == 5; }));
    // The bare id "7" gets the "SystemMessage:" prefix that the first notice already carried.
    EXPECT_EQ(notices[2]->GetMessageId(), L"SystemMessage:7");
    // The body that could not be read has not cost the client its registration.
    EXPECT_TRUE(a->service->IsRegistered("100001"));
}

TEST_F(NoticeTest, AnEndpointAnnouncementReplacesTheList) {
    const CMultiClientManagerImpl& clients = *a->Manager().GetMultiClientManager().GetImpl();
    ASSERT_TRUE(a->service->PushEndpoints("100001", "pc-1", {{"pc-1", "PC", "1F"}, {"phone-7", "MOBILE", "3"}}));
    ASSERT_TRUE(a->Pump([&] { return clients.GetEndpoints().size() == 2; }));
    EXPECT_EQ(clients.GetSelf(), L"pc-1");
    EXPECT_EQ(clients.GetEndpoints()[1].deviceId, L"phone-7");
    EXPECT_EQ(clients.GetEndpoints()[1].deviceType, L"MOBILE");

    ASSERT_TRUE(a->service->PushEndpoints("100001", "pc-2", {{"pc-2", "PC", "1F"}}));
    ASSERT_TRUE(a->Pump([&] { return clients.GetSelf() == L"pc-2"; }));
    // phone-7 was not announced again and must be gone; merging the lists would leave two entries.
    ASSERT_EQ(clients.GetEndpoints().size(), 1u);
    EXPECT_EQ(clients.GetEndpoints()[0].deviceCaps, L"1F");

    // An empty announcement counts as a list too and clears the endpoints, rather than being
    // ignored.
    ASSERT_TRUE(a->service->PushEndpoints("100001", "pc-2", {}));
    ASSERT_TRUE(a->Pump([&] { return clients.GetEndpoints().empty(); }));
}

}  // namespace
}  // namespace quillo::e2e

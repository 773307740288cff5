// The adapters of the weather, IVR and system-message signals: what slots 15, 18, 19 and 22 receive for signals
// raised on a harness agent.
#include "tests/zqlib/api/EventSlotsFixture.h"
#include "zqlib/biz/ivr/IvrManager.h"
#include "zqlib/biz/sysmsg/SystemMessageManager.h"
#include "zqlib/biz/weather/WeatherReportManager.h"

namespace quillo::test {
namespace {

// Raises weather, IVR and system-message signals on the harness agent and checks the flattened
// arguments that reach the handlers. The weather signal is raised on its manager, the other two
// groups on the implementation objects behind theirs. Results are read from g_seen by index and
// from the weather and notice globals of the fixture.
TEST_F(ZqEventSlots, WeatherIvrAndSystemMessages) {
    zqbiz::CWeatherReportManager& weather = agent->Manager().GetWeatherReportManager();
    weather.WeatherReportReceived({});  // an empty list calls nothing
    zqbiz::CWeatherReport today;
    today.date = L"2026-12-15";
    // The codes reach the slot as one text joined with a semicolon, "1;2".
    today.codes = {L"1", L"2"};
    today.description = L"晴";
    today.temperature = L"-3~5";
    today.windDirection = L"北风";
    // Neither the date nor the temperature can be read. The item is still delivered, with zeros in
    // the numeric fields.
    zqbiz::CWeatherReport odd;
    odd.date = L"soon";
    odd.temperature = L"warm";
    weather.WeatherReportReceived({today, odd});
    ASSERT_EQ(g_weather.size(), 2u);
    EXPECT_EQ(g_weather[0].year, 2026);
    EXPECT_EQ(g_weather[0].month, 12);
    EXPECT_EQ(g_weather[0].day, 15);
    EXPECT_EQ(g_weather[0].temperature1, -3);
    EXPECT_EQ(g_weather[0].temperature2, 5);
    EXPECT_EQ(g_weatherTexts[0], L"1;2|晴|-3~5|北风");
    EXPECT_EQ(g_weather[1].year, 0);
    EXPECT_EQ(g_weather[1].temperature1, 0);

    zqbiz::CIvrManagerImpl& ivr = *agent->Manager().GetIvrManager().GetImpl();
    auto leg = std::make_shared<zqbiz::CIvrDialog>(7, bob);
    // The dialog is built with 7 but gets its own id 4101, and it is the 4101 that slot 18 must
    // report.
    leg->id = 4101;
    leg->state = zqbiz::CIvrDialog::Accepted;
    ivr.dialogChangedSignal(leg);
    // This contact is not in the agent's collection, yet it counts as a participant, so slot 19
    // reports 2.
    auto other = std::make_shared<zqbiz::CContact>();
    ivr.participantsSignal(7, {bob, other});

    zqbiz::CSystemMessageManagerImpl& notices = *agent->Manager().GetSystemMessageManager().GetImpl();
    auto notice = std::make_shared<zqbiz::CSystemMessage>(L"n1", L"hello", L"http://example.com/a", 0);
    notice->type = L"3";
    // The mini entry sets the flag and carries both sizes; 0 and 20000 are each replaced by 400.
    // The auto entry sets autoShow to 1.
    notice->ApplyStyle(L"mini:0,20000;auto:1");
    notices.SystemMessageReceived(notice);

    // Five signals were raised; the empty weather list leaves no record.
    ASSERT_EQ(g_seen.size(), 4u);
    EXPECT_EQ(g_seen[0].slot, 15);
    EXPECT_EQ(g_seen[0].a, 2);
    EXPECT_EQ(g_seen[1].slot, 18);
    EXPECT_EQ(g_seen[1].a, 4101);
    EXPECT_EQ(g_seen[1].b, bob->m_contactId);
    EXPECT_EQ(g_seen[1].c, zqbiz::CIvrDialog::Accepted);
    EXPECT_EQ(g_seen[2].slot, 19);
    EXPECT_EQ(g_seen[2].a, 7);  // the voice chat the event concerns
    EXPECT_EQ(g_seen[2].b, 2);
    EXPECT_EQ(g_seen[3].slot, 22);
    EXPECT_EQ(g_seen[3].a, 3);
    EXPECT_EQ(g_seen[3].b, 1);
    EXPECT_EQ(g_seen[3].c, 1);
    EXPECT_EQ(g_seen[3].text, L"n1|hello");
    EXPECT_EQ(g_notice.firstSize, 400);   // 0: unreadable as a size
    EXPECT_EQ(g_notice.secondSize, 400);  // above 10,000
    EXPECT_EQ(g_noticeLink, L"http://example.com/a");
}

}  // namespace
}  // namespace quillo::test

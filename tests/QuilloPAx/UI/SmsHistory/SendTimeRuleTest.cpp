// The send-time rule of the scheduled SMS pages against the service's window: ten minutes after the current minute
// to the same minute a year on (29 February as 28 February), on local calendar fields, in a zone without and in
// one with daylight saving; the range text; the default time and its date.
#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "QuilloPAx/UI/SchedualSms/SendTimeRule.h"
#include "tests/support/ScopedEnv.h"

namespace quillo::test {
namespace {

using SchedualSmsTime::Fields;
using SchedualSmsTime::Verdict;

Fields F(int y, int mo, int d, int h, int mi, int s = 0) { return Fields{y, mo, d, h, mi, s}; }

// The moment the local clock of the zone in TZ shows the fields (the later one when they occur twice).
Util::HostTimePoint Local(const Fields& f, int isDst = -1) {
    std::tm t{};
    t.tm_year = f.year - 1900;
    t.tm_mon = f.month - 1;
    t.tm_mday = f.day;
    t.tm_hour = f.hour;
    t.tm_min = f.minute;
    t.tm_sec = f.second;
    t.tm_isdst = isDst;
    return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

class SendTimeRule : public ::testing::Test {
protected:
    void Zone(const char* zone) {
        tz.emplace("TZ", zone);
        tzset();
    }
    void TearDown() override {
        tz.reset();
        tzset();
    }
    std::optional<ScopedEnv> tz;
};

TEST_F(SendTimeRule, VerdictsFollowTheServicesWindow) {
    struct Case {
        const char* zone;
        Fields now;
        int nowDst;  // for a local time that occurs twice: 1 the first, 0 the second
        Fields chosen;
        Verdict verdict;
    };
    const Verdict ok = Verdict::Valid, early = Verdict::Earlier, out = Verdict::OutOfRange;
    const Case cases[] = {
        {"Asia/Shanghai", F(2026, 5, 10, 10, 0), -1, F(2026, 5, 10, 10, 10), ok},
        {"Asia/Shanghai", F(2026, 5, 10, 10, 0), -1, F(2026, 5, 10, 10, 9), out},
        {"Asia/Shanghai", F(2026, 5, 10, 10, 0), -1, F(2026, 5, 10, 10, 0), out},
        {"Asia/Shanghai", F(2026, 5, 10, 10, 0), -1, F(2026, 5, 10, 9, 59), early},
        {"Asia/Shanghai", F(2026, 5, 10, 10, 0, 30), -1, F(2026, 5, 10, 10, 10), ok},
        {"Asia/Shanghai", F(2026, 5, 10, 10, 0, 30), -1, F(2026, 5, 10, 10, 9), out},
        {"Asia/Shanghai", F(2026, 5, 10, 10, 0, 30), -1, F(2026, 5, 10, 10, 0), early},
        {"Asia/Shanghai", F(2026, 5, 10, 10, 0), -1, F(2027, 5, 10, 10, 0), ok},
        {"Asia/Shanghai", F(2026, 5, 10, 10, 0, 59), -1, F(2027, 5, 10, 10, 0), ok},
        {"Asia/Shanghai", F(2026, 5, 10, 10, 0), -1, F(2027, 5, 10, 10, 1), out},
        {"Asia/Shanghai", F(2028, 2, 29, 12, 0), -1, F(2029, 2, 28, 12, 0), ok},
        {"Asia/Shanghai", F(2028, 2, 29, 12, 0), -1, F(2029, 2, 28, 12, 1), out},
        {"Asia/Shanghai", F(2028, 2, 29, 12, 0), -1, F(2029, 3, 1, 12, 0), out},
        {"Asia/Shanghai", F(2026, 12, 31, 23, 55), -1, F(2027, 1, 1, 0, 5), ok},
        {"Asia/Shanghai", F(2026, 12, 31, 23, 55), -1, F(2027, 1, 1, 0, 4), out},
        {"Asia/Shanghai", F(2026, 5, 10, 10, 0), -1, F(2026, 2, 30, 12, 0), out},
        {"Asia/Shanghai", F(2026, 5, 10, 10, 0), -1, F(2026, 5, 11, -1, 0), out},
        {"Asia/Shanghai", F(2026, 5, 10, 10, 0), -1, F(2026, 5, 11, 10, 60), out},
        // Spring forward at 02:00: the service counts the missing hour's minutes on the calendar.
        {"America/New_York", F(2026, 3, 8, 1, 55), -1, F(2026, 3, 8, 2, 5), ok},
        {"America/New_York", F(2026, 3, 8, 1, 55), -1, F(2026, 3, 8, 2, 4), out},
        {"America/New_York", F(2026, 3, 8, 1, 55), -1, F(2026, 3, 8, 3, 0), ok},
        // Fall back at 02:00 (01:00 to 02:00 twice): fields, not elapsed time, decide.
        {"America/New_York", F(2026, 11, 1, 1, 55), 0, F(2026, 11, 1, 2, 5), ok},
        {"America/New_York", F(2026, 11, 1, 1, 55), 0, F(2026, 11, 1, 2, 4), out},
        {"America/New_York", F(2026, 11, 1, 1, 55), 1, F(2026, 11, 1, 1, 54), early},
        {"America/New_York", F(2026, 11, 1, 1, 55), 0, F(2027, 11, 1, 1, 55), ok},
        {"America/New_York", F(2026, 11, 1, 1, 55), 0, F(2027, 11, 1, 1, 56), out},
    };
    for (const Case& c : cases) {
        Zone(c.zone);
        const Fields now = SchedualSmsTime::LocalFields(Local(c.now, c.nowDst));
        EXPECT_EQ(now.hour, c.now.hour) << c.zone;
        EXPECT_EQ(now.second, c.now.second) << c.zone;
        EXPECT_EQ(SchedualSmsTime::Check(c.chosen, now), c.verdict)
            << c.zone << " now " << c.now.hour << ":" << c.now.minute << ":" << c.now.second << " chosen "
            << c.chosen.year << "-" << c.chosen.month << "-" << c.chosen.day << " " << c.chosen.hour << ":"
            << c.chosen.minute;
    }
}

TEST_F(SendTimeRule, TheRangeTextShowsExactlyTheWindow) {
    const std::pair<Fields, std::wstring> cases[] = {
        {F(2026, 5, 10, 10, 0, 45), L"2026-05-10 10:10 - 2027-05-10 10:00"},
        {F(2028, 2, 29, 23, 55), L"2028-03-01 00:05 - 2029-02-28 23:55"},
        {F(2026, 12, 31, 23, 59), L"2027-01-01 00:09 - 2027-12-31 23:59"},
    };
    for (const auto& [now, text] : cases) EXPECT_EQ(SchedualSmsTime::RangeLabel(now), text);
}

TEST_F(SendTimeRule, TheDefaultIsTheNextFiveMinutesPlusHalfAnHourWithItsDate) {
    Zone("Asia/Shanghai");
    const std::pair<Fields, Fields> cases[] = {
        {F(2026, 5, 10, 10, 2), F(2026, 5, 10, 10, 35)},
        {F(2026, 5, 10, 10, 5), F(2026, 5, 10, 10, 35)},
        {F(2026, 5, 10, 23, 50), F(2026, 5, 11, 0, 20)},
        {F(2026, 12, 31, 23, 31), F(2027, 1, 1, 0, 5)},
    };
    for (const auto& [now, expected] : cases) {
        const Fields d = SchedualSmsTime::DefaultTime(Local(now));
        EXPECT_EQ((std::vector<int>{d.year, d.month, d.day, d.hour, d.minute}),
                  (std::vector<int>{expected.year, expected.month, expected.day, expected.hour, expected.minute}));
        // The service takes the page's own default.
        EXPECT_EQ(SchedualSmsTime::Check(d, now), Verdict::Valid);
    }
    EXPECT_EQ(SchedualSmsTime::ReadNumber(L"07", 0, 23), 7);
    for (const wchar_t* bad : {L"", L"24", L"-1", L"1a", L" 1", L"123"})
        EXPECT_EQ(SchedualSmsTime::ReadNumber(bad, 0, 23), -1) << bad;
}

}  // namespace
}  // namespace quillo::test

// The agent library's lunar tables against the business layer's calendar, day by day over the years both cover.
#include "pylink/imps/imps_lunar.h"
#include "zqlib/biz/core/LunarCalendar.h"

#include <gtest/gtest.h>

namespace {

// Walks the Gregorian calendar with the agent library's own month lengths. ASSERT ends the run at
// the first differing day, since one wrong month length would shift the days after it.
TEST(LunarCrossCheck, BothCalendarsAgreeOnEveryDayFrom1902To2050) {
    int days = 0;
    for (int y = 1902; y <= 2050; ++y) {
        for (int m = 1; m <= 12; ++m) {
            for (int d = 1; d <= imps_month_days(y, m); ++d) {
                int ly = 0, lm = 0, ld = 0, leap = 0;
                ASSERT_EQ(imps_lunar_from_gregorian(y, m, d, &ly, &lm, &ld, &leap), 1);
                const zqbiz::TLunarDate other = zqbiz::ComputeLunarDate(y, m, d);
                ASSERT_EQ(ly, other.year) << y << "-" << m << "-" << d;
                ASSERT_EQ(lm, other.month) << y << "-" << m << "-" << d;
                ASSERT_EQ(ld, other.day) << y << "-" << m << "-" << d;
                ASSERT_EQ(leap != 0, other.leapMonth) << y << "-" << m << "-" << d;
                ++days;
            }
        }
    }
    // Guards against a loop that silently skips dates: 149 years of 365 days make 54385, plus 37
    // leap days gives 54422.
    EXPECT_EQ(days, 54422);
}

}  // namespace

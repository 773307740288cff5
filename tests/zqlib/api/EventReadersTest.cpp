// The bounded readers behind weather dates, temperatures and style numbers.
#include <gtest/gtest.h>

#include "zqlib/api/EventReaders.h"
#include "zqlib/sys/util/StringUtil.h"

namespace {

// Checks with tables of good and bad texts that the readers fall back to a fixed value when a text
// is malformed or out of range.
TEST(ZqEventReaders, BoundedReadings) {
    const struct {
        const wchar_t* text;
        int16_t y, m, d;
    } dates[] = {{L"2026-12-15", 2026, 12, 15}, {L"2026/1/2", 2026, 1, 2}, {L"2026-13-01", 0, 0, 0},
                 {L"99999999999-1-1", 0, 0, 0}, {L"2026-12", 0, 0, 0},    {L"-2026-1-1", 0, 0, 0},
                 {L"", 0, 0, 0}};
    for (const auto& c : dates) {
        // Starting from 1 shows that a failed reading writes zeros and does not just leave the
        // outputs alone.
        int16_t y = 1, m = 1, d = 1;
        zqapi::ReadWeatherDate(c.text, y, m, d);
        EXPECT_EQ(y, c.y) << zqsys::WideToUtf8(c.text);
        EXPECT_EQ(m, c.m);
        EXPECT_EQ(d, c.d);
    }
    const struct {
        const wchar_t* text;
        int32_t first, second;
    } temperatures[] = {{L"-3~5", -3, 5},  {L"5", 5, 0},          {L"5℃~12℃", 5, 12},
                        {L"x~5", 0, 0},    {L"12345678901~1", 0, 0}, {L"-~-", 0, 0}};
    for (const auto& c : temperatures) {
        // Starts from 9 for the same reason; for "5" the missing second value must be written as
        // 0.
        int32_t first = 9, second = 9;
        zqapi::ReadTemperatures(c.text, first, second);
        EXPECT_EQ(first, c.first) << zqsys::WideToUtf8(c.text);
        EXPECT_EQ(second, c.second) << zqsys::WideToUtf8(c.text);
    }
    EXPECT_EQ(zqapi::ReadShortNumber(L"3"), 3);
    // 40000 is above 32767, the largest signed 16-bit value.
    EXPECT_EQ(zqapi::ReadShortNumber(L"40000"), 0);
    EXPECT_EQ(zqapi::ReadShortNumber(L"3x"), 0);
    EXPECT_EQ(zqapi::StyleSize(10000), 10000);
    // The limit is inclusive: 10000 is kept, 10001 becomes 400.
    EXPECT_EQ(zqapi::StyleSize(10001), 400);
    EXPECT_EQ(zqapi::StyleSize(-5), 400);
    // Names are matched with case, so "pc" sets no flag.
    EXPECT_EQ(zqapi::MultiClientFlags(L"PC;PCMusic"), 5);
    EXPECT_EQ(zqapi::MultiClientFlags(L"pc"), 0);
}

}  // namespace

/*
 * Checks the conversion of Gregorian dates to the Chinese lunar calendar against known dates. The
 * first test reads the packed year words directly and then converts each listed new year's day, so
 * table and conversion are checked against each other. The second covers dates before new year and
 * around leap months, and the third covers input that must come back unconverted. The functions
 * under test keep no visible state between calls, so the cases can run in any order.
 */
#include "zqlib/biz/core/LunarCalendar.h"

#include <gtest/gtest.h>

namespace zqbiz {
namespace {

// Ln in the table below: leap month n.
TEST(LunarCalendar, NewYearsAndLeapMonthsMatchTheCalendar) {
    struct Year {
        int year, month, day, leap;
    };
    const Year years[] = {
        {2000, 2, 5, 0},   {2001, 1, 24, 4},  {2002, 2, 12, 0},  {2003, 2, 1, 0},   {2004, 1, 22, 2},
        {2005, 2, 9, 0},   {2006, 1, 29, 7},  {2007, 2, 18, 0},  {2008, 2, 7, 0},   {2009, 1, 26, 5},
        {2010, 2, 14, 0},  {2011, 2, 3, 0},   {2012, 1, 23, 4},  {2013, 2, 10, 0},  {2014, 1, 31, 9},
        {2015, 2, 19, 0},  {2016, 2, 8, 0},   {2017, 1, 28, 6},  {2018, 2, 16, 0},  {2019, 2, 5, 0},
        {2020, 1, 25, 4},  {2021, 2, 12, 0},  {2022, 2, 1, 0},   {2023, 1, 22, 2},  {2024, 2, 10, 0},
        {2025, 1, 29, 6},  {2026, 2, 17, 0},  {2027, 2, 6, 0},   {2028, 1, 26, 5},  {2029, 2, 13, 0},
        {2030, 2, 3, 0},   {2031, 1, 23, 3},  {2032, 2, 11, 0},  {2033, 1, 31, 11}, {1901, 2, 19, 0},
        {1902, 2, 8, 0},   {1903, 1, 29, 5},  {1950, 2, 17, 0},  {1984, 2, 2, 10},  {2050, 1, 23, 3},
        {2098, 2, 1, 0},   {2099, 1, 21, 2},
    };
    for (const Year& y : years) {
        // The low five bits hold the new year's day, the next two its month, and bits 20 to 23 the
        // leap month, 0 for none. For 2099, 0x2A4DB5 gives day 21, month 1, leap month 2.
        const uint32_t word = LunarYearWord(y.year);
        EXPECT_EQ(static_cast<int>(word & 0x1F), y.day) << y.year;
        EXPECT_EQ(static_cast<int>((word >> 5) & 0x3), y.month) << y.year;
        EXPECT_EQ(static_cast<int>((word >> 20) & 0xF), y.leap) << y.year;
        if (y.year == 1901) continue;  // 1901 itself is outside the conversion
        const TLunarDate first = ComputeLunarDate(y.year, y.month, y.day);
        EXPECT_EQ(first.year, y.year);
        EXPECT_EQ(first.month, 1) << y.year;
        EXPECT_EQ(first.day, 1) << y.year;
        EXPECT_FALSE(first.leapMonth);
    }
    // The corrected last row.
    EXPECT_EQ(LunarYearWord(2099), 0x2A4DB5u);
}

TEST(LunarCalendar, DatesConvertAcrossYearsAndLeapMonths) {
    struct Case {
        int year, month, day;
        int lunarYear, lunarMonth, lunarDay;
        bool leap;
    };
    // January 1902 still belongs to lunar year 1901. In 2012 month 4 ends on May 20 and a leap
    // month 4 starts the next day, so the number repeats and only the leap flag tells them apart;
    // month 5 follows on June 19.
    const Case cases[] = {
        {1902, 1, 1, 1901, 11, 22, false}, {2010, 1, 10, 2009, 11, 26, false}, {2000, 2, 4, 1999, 12, 29, false},
        {2012, 5, 20, 2012, 4, 30, false}, {2012, 5, 21, 2012, 4, 1, true},    {2012, 6, 19, 2012, 5, 1, false},
        {2033, 12, 22, 2033, 11, 1, true}, {2034, 2, 18, 2033, 12, 30, false}, {2099, 12, 31, 2099, 11, 20, false},
        {2010, 2, 14, 2010, 1, 1, false},
    };
    for (const Case& c : cases) {
        const TLunarDate d = ComputeLunarDate(c.year, c.month, c.day);
        EXPECT_EQ(d.year, c.lunarYear) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(d.month, c.lunarMonth) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(d.day, c.lunarDay) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(d.leapMonth, c.leap) << c.year << "-" << c.month << "-" << c.day;
    }
}

TEST(LunarCalendar, DatesOutsideTheTableOrTheMonthStayUnconverted) {
    struct Case {
        int year, month, day;
    };
    // Besides impossible months and days, this covers both ends of the range: 1901 and 2100 are
    // refused. A refused date keeps the year it was given and has month and day 0.
    const Case cases[] = {{2020, 0, 1}, {2020, 13, 1}, {2023, 2, 29}, {2020, 4, 31}, {2020, 1, 0},
                          {1901, 6, 1}, {2100, 1, 1},  {-5, 1, 1},    {2020, -1, 40}};
    for (const Case& c : cases) {
        const TLunarDate d = ComputeLunarDate(c.year, c.month, c.day);
        EXPECT_EQ(d.year, c.year);
        EXPECT_EQ(d.month, 0) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(d.day, 0);
        EXPECT_FALSE(d.leapMonth);
    }
    EXPECT_EQ(ComputeLunarDate(2024, 2, 29).month, 1);  // a real leap day converts
}

}  // namespace
}  // namespace zqbiz

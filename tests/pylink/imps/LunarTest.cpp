/*
 * Pins the Gregorian to lunar conversion with fixed dates, then the tables and helpers around it.
 * The conversion is tested both on separate numbers and on eight-digit date texts, including the
 * input each form refuses. The table checks cover month masks, leap months and year lengths, so a
 * changed row shows up here directly.
 */
#include "pylink/imps/imps_lunar.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct Case {
    int y, m, d;
    int ok, ly, lm, ld, leap;
};

TEST(Lunar, ConvertsAndRefuses) {
    // The accepted range runs from 1901-01-01 to 2050-12-31, and its first days still belong to
    // lunar year 1900. 2020-05-23 opens the leap fourth month, and 29 days later 2020-06-21 opens
    // the fifth.
    const Case cases[] = {
        {1901, 1, 1, 1, 1900, 11, 11, 0},  {1901, 1, 20, 1, 1900, 12, 1, 0}, {1901, 2, 19, 1, 1901, 1, 1, 0},
        {2000, 2, 5, 1, 2000, 1, 1, 0},    {2001, 1, 24, 1, 2001, 1, 1, 0},  {2020, 5, 23, 1, 2020, 4, 1, 1},
        {2020, 6, 21, 1, 2020, 5, 1, 0},   {2050, 12, 31, 1, 2050, 11, 18, 0},
        {2051, 1, 1, 0, 0, 0, 0, 0},       {1900, 12, 31, 0, 0, 0, 0, 0},    {2001, 13, 1, 0, 0, 0, 0, 0},
        {2001, 2, 29, 0, 0, 0, 0, 0},      {2000, 2, 30, 0, 0, 0, 0, 0},     {2000, 1, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting at -1 proves that a refused date sets all four outputs to zero instead of
        // leaving them untouched.
        int ly = -1, lm = -1, ld = -1, leap = -1;
        EXPECT_EQ(imps_lunar_from_gregorian(c.y, c.m, c.d, &ly, &lm, &ld, &leap), c.ok) << c.y << c.m << c.d;
        EXPECT_EQ(ly, c.ly) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(lm, c.lm) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(ld, c.ld) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(leap, c.leap) << c.y << "-" << c.m << "-" << c.d;
    }
}

TEST(Lunar, TablesHoldTheKnownRows) {
    struct Row {
        int year;
        uint32_t mask;
        int leap;
        int days;
    };
    const Row rows[] = {{1901, 0x4AE0, 0, 354}, {1902, 0xA570, 0, 355}, {1903, 0x5268, 5, 383},
                        {1906, 0x6AA8, 4, 384}, {1909, 0x4AE8, 2, 384}, {2000, 0xC960, 0, 354},
                        {2001, 0xD4A8, 4, 384}, {2050, 0x55B0, 3, 384}};
    for (const Row& r : rows) {
        // The first mask belongs to 1901, so 2000 is read at index 99.
        EXPECT_EQ(imps_lunar_month_masks[r.year - 1901], r.mask) << r.year;
        EXPECT_EQ(imps_lunar_leap_month(r.year), r.leap) << r.year;
        EXPECT_EQ(imps_lunar_year_days(r.year), r.days) << r.year;
    }
    const uint8_t first[] = {0x00, 0x50, 0x04, 0x00, 0x20};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(imps_lunar_leap_bytes[i], first[i]);
    }
    // 1900 lies before the first mask row but still needs an answer, because dates in early 1901
    // convert into it.
    EXPECT_EQ(imps_lunar_month_days(1900, 1), 30u);
    // 2020 has a leap month after the fourth: its length sits in the high half of month 4.
    EXPECT_EQ(imps_lunar_month_days(2020, 4) >> 16, 29u);
    EXPECT_EQ(imps_lunar_month_days(2020, 3) >> 16, 0u);
}

TEST(Lunar, DateTextsAndTheOutputCapacity) {
    char out[16];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(imps_get_lunar_date("20000205", out, sizeof out), 1);
    EXPECT_STREQ(out, "20000101");
    // One digit short, one digit too many, a letter among the digits, and month 13.
    for (const char* bad : {"2000020", "200002051", "2000a205", "20001301"}) {
        EXPECT_EQ(imps_get_lunar_date(bad, out, sizeof out), 0) << bad;
    }
    EXPECT_EQ(imps_get_lunar_date(nullptr, out, sizeof out), 0);
    EXPECT_EQ(imps_get_lunar_date("20000205", nullptr, 9), 0);
    // Eight bytes cannot hold the text and its end: nothing is written.
    char small[9];
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(imps_get_lunar_date("20000205", small, 8), 0);
    // Compares all nine bytes, so a write past the stated capacity of eight would show too.
    EXPECT_EQ(std::string(small, 9), std::string(9, 'x'));
    EXPECT_EQ(imps_get_lunar_date("20000205", small, 9), 1);
    EXPECT_STREQ(small, "20000101");
}

TEST(Lunar, GregorianHelpers) {
    EXPECT_EQ(imps_is_leap_year(2000), 1);
    EXPECT_EQ(imps_is_leap_year(1900), 0);
    EXPECT_EQ(imps_is_leap_year(2024), 1);
    EXPECT_EQ(imps_month_days(2024, 2), 29);
    EXPECT_EQ(imps_month_days(2023, 2), 28);
    // The later date comes first: 30 days to January 31 plus 19 in February make 49.
    EXPECT_EQ(imps_days_between(1901, 2, 19, 1901, 1, 1), 49);
    EXPECT_EQ(imps_days_between(2001, 1, 1, 2000, 1, 1), 366);
}

}  // namespace

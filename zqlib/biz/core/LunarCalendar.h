// Conversion of a Gregorian date to the Chinese lunisolar calendar, for dates from 1902 to 2099, from a table of
// one word per year. The exported interface tells the zodiac year of a birthday with it. Pure and thread-safe.
#pragma once

#include <cstdint>

namespace zqbiz {

struct TLunarDate {
    int32_t year = 0;
    int32_t month = 0;  // 1 to 12; 0 when the date was not converted
    int32_t day = 0;    // 1 to 30; 0 when the date was not converted
    bool leapMonth = false;
};

// The lunar date of a Gregorian date. A year outside 1902 to 2099, a month outside 1 to 12 or a day outside the
// month gives (year, 0, 0, false).
TLunarDate ComputeLunarDate(int32_t year, int32_t month, int32_t day);

// The table word of a Gregorian year from 1901 to 2099 (0 outside): bits 0-4 the day and bits 5-6 the month of
// the lunar new year, bit 6+n set when the n-th month (leap month counted in order) has 30 days, bits 20-23 the
// leap month (0: none).
uint32_t LunarYearWord(int32_t year);

}  // namespace zqbiz

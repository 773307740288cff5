/*
 * Converts a Gregorian date to a lunar one from one packed word per year. The word holds the date
 * of the lunar new year, the month lengths and the leap month. ComputeLunarDate counts days from
 * new year, using the previous year's word for dates before it, and subtracts month lengths until
 * the day fits.
 */
#include "zqlib/biz/core/LunarCalendar.h"

namespace zqbiz {

namespace {

constexpr int32_t kFirstYear = 1901;
constexpr int32_t kLastYear = 2099;

constexpr uint32_t kYearWords[] = {
#include "zqlib/biz/core/LunarYearTable.inc"
};
static_assert(sizeof kYearWords / sizeof kYearWords[0] == kLastYear - kFirstYear + 1);

constexpr int32_t kMonthStart[2][12] = {{1, 32, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
                                        {1, 32, 61, 92, 122, 153, 183, 214, 245, 275, 306, 336}};

bool IsLeapYear(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32_t MonthLength(int32_t year, int32_t month) {
    static constexpr int32_t kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kLengths[month - 1];
}

int32_t DayOfYear(int32_t year, int32_t month, int32_t day) {
    return kMonthStart[IsLeapYear(year) ? 1 : 0][month - 1] + day - 1;
}

int32_t NewYearMonth(uint32_t word) { return static_cast<int32_t>((word >> 5) & 0x3); }
int32_t NewYearDay(uint32_t word) { return static_cast<int32_t>(word & 0x1F); }
int32_t LunarMonthLength(uint32_t word, int32_t n) { return (word >> (6 + n)) & 1 ? 30 : 29; }

}  // namespace

uint32_t LunarYearWord(int32_t year) {
    if (year < kFirstYear || year > kLastYear) return 0;
    return kYearWords[year - kFirstYear];
}

TLunarDate ComputeLunarDate(int32_t year, int32_t month, int32_t day) {
    TLunarDate result;
    result.year = year;
    // 1901 is refused although it has a word, because days before its new year would need the word
    // of 1900.
    if (year < kFirstYear + 1 || year > kLastYear) return result;
    // Checked before any table is read: a month or day out of range would index past the tables.
    if (month < 1 || month > 12 || day < 1 || day > MonthLength(year, month)) return result;

    uint32_t word = LunarYearWord(year);
    const int32_t dayOfYear = DayOfYear(year, month, day);
    int32_t d = dayOfYear - DayOfYear(year, NewYearMonth(word), NewYearDay(word)) + 1;
    // With new year on day 41, day 41 gives d = 1, while day 40 gives 0 and belongs to the
    // previous lunar year.
    if (d <= 0) {
        result.year = year - 1;
        word = LunarYearWord(year - 1);
        d = DayOfYear(year - 1, 12, 31) + dayOfYear - DayOfYear(year, NewYearMonth(word), NewYearDay(word)) + 1;
    }
    int32_t n = 1;
    while (n <= 13 && d > LunarMonthLength(word, n)) {
        d -= LunarMonthLength(word, n);
        ++n;
    }
    result.day = d;
    const int32_t leap = static_cast<int32_t>((word >> 20) & 0xF);
    // Positions after the leap month's number shift down by one: with leap = 4, position 5 becomes
    // leap month 4 and position 6 becomes month 5.
    if (leap != 0 && leap < n) {
        --n;
        result.leapMonth = n == leap;
    }
    result.month = n;
    return result;
}

}  // namespace zqbiz

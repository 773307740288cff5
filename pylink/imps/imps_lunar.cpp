// Lunar calendar conversion over the generated month masks and leap bytes.
#include "pylink/imps/imps_lunar.h"

#include <cstdio>
#include <cstring>

namespace {

// These bounds index the tables directly: 2050 - 1901 + 1 gives the 150 masks, and two years per
// byte give the 75 leap bytes.
constexpr int kFirstYear = 1901;
constexpr int kLastYear = 2050;

bool InTable(int lunar_year) {
    return lunar_year >= kFirstYear && lunar_year <= kLastYear;
}

// Counts from 1, so 1 March 1904 is 31 + 29 + 1 = 61.
int DayOfYear(int year, int month, int day) {
    int days = day;
    for (int m = 1; m < month; ++m) {
        days += imps_month_days(year, m);
    }
    return days;
}

// Counts the leap years from year 1 up to the year before this one. The year's own 29 February is
// left to DayOfYear, so it is not counted twice.
int LeapDaysBefore(int year) {
    const int y = year - 1;
    return y / 4 - y / 100 + y / 400;
}

}  // namespace

extern "C" {

int imps_is_leap_year(int year) {
    return ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0) ? 1 : 0;
}

int imps_month_days(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) {
        return 0;
    }
    return month == 2 && imps_is_leap_year(year) ? 29 : kDays[month - 1];
}

// Whole years count 365 days each, and the difference of the two leap counts adds the extra days:
// from 1 January 1901 to 1 January 1905 is 4 * 365 + 461 - 460 = 1461.
int imps_days_between(int end_year, int end_month, int end_day, int start_year, int start_month, int start_day) {
    return (end_year - start_year) * 365 + LeapDaysBefore(end_year) - LeapDaysBefore(start_year) +
           DayOfYear(end_year, end_month, end_day) - DayOfYear(start_year, start_month, start_day);
}

int imps_lunar_leap_month(int lunar_year) {
    if (!InTable(lunar_year)) {
        return 0;
    }
    const int offset = lunar_year - kFirstYear;
    const uint8_t byte = imps_lunar_leap_bytes[offset / 2];
    // 1901 has offset 0 and uses the high half of byte 0; 1902 uses its low half.
    return offset % 2 == 0 ? byte >> 4 : byte & 0x0F;
}

uint32_t imps_lunar_month_days(int lunar_year, int month) {
    if (lunar_year < kFirstYear) {
        return 30;
    }
    if (lunar_year > kLastYear || month < 1 || month > 12) {
        return 0;
    }
    const uint32_t mask = imps_lunar_month_masks[lunar_year - kFirstYear];
    const int leap = imps_lunar_leap_month(lunar_year);
    // Month 1 is at bit 15. A leap month takes the bit after the month it follows and moves later
    // months down by one: with leap month 4, month 4 is bit 12, its leap month bit 11 and month 5
    // bit 10.
    const int bit = (leap == 0 || month <= leap) ? 16 - month : 15 - month;
    uint32_t days = ((mask >> bit) & 1) != 0 ? 30 : 29;
    if (leap != 0 && month == leap) {
        days |= (((mask >> (15 - leap)) & 1) != 0 ? 30u : 29u) << 16;
    }
    return days;
}

int imps_lunar_year_days(int lunar_year) {
    int total = 0;
    for (int m = 1; m <= 12; ++m) {
        const uint32_t days = imps_lunar_month_days(lunar_year, m);
        // Both halves are added, so a leap year's thirteenth month is included.
        total += static_cast<int>((days & 0xFFFF) + (days >> 16));
    }
    return total;
}

int imps_lunar_from_gregorian(int year, int month, int day, int* lunar_year, int* lunar_month, int* lunar_day,
                              int* leap) {
    int ly = 0, lm = 0, ld = 0, lf = 0;
    const bool valid = year >= kFirstYear && year <= kLastYear && month >= 1 && month <= 12 && day >= 1 &&
                       day <= imps_month_days(year, month);
    if (valid) {
        int span = imps_days_between(year, month, day, kFirstYear, 1, 1);
        // Day 49 after 1 January 1901 is the first day of lunar 1901. For 10 February 1901 the
        // span is 40, giving month 12, day 40 - 18 = 22.
        if (span < 49) {
            // Before 19 February 1901 the date lies in the 11th or 12th month of lunar 1900.
            ly = 1900;
            lm = span < 19 ? 11 : 12;
            ld = span < 19 ? 11 + span : span - 18;
        } else {
            span -= 49;
            ly = kFirstYear;
            lm = 1;
            while (ly <= kLastYear && span >= imps_lunar_year_days(ly)) {
                span -= imps_lunar_year_days(ly);
                ++ly;
            }
            int t = static_cast<int>(imps_lunar_month_days(ly, lm) & 0xFFFF);
            // The span is below the year's length here, so it runs out within the year. Each turn
            // removes a regular month and then, where one follows, its leap month; stopping inside
            // the latter keeps the same month number and sets the leap flag.
            while (span >= t && lm <= 12) {
                span -= t;
                if (lm == imps_lunar_leap_month(ly)) {
                    const int h = static_cast<int>(imps_lunar_month_days(ly, lm) >> 16);
                    if (span < h) {
                        lf = 1;
                        break;
                    }
                    span -= h;
                }
                ++lm;
                t = static_cast<int>(imps_lunar_month_days(ly, lm) & 0xFFFF);
            }
            ld = 1 + span;
        }
    }
    // Outputs are written for invalid dates too, as zeros, and each pointer may be null.
    if (lunar_year != nullptr) *lunar_year = ly;
    if (lunar_month != nullptr) *lunar_month = lm;
    if (lunar_day != nullptr) *lunar_day = ld;
    if (leap != nullptr) *leap = lf;
    return valid ? 1 : 0;
}

int imps_get_lunar_date(const char* date, char* out, int capacity) {
    if (date == nullptr || out == nullptr || std::strlen(date) != 8) {
        return 0;
    }
    int parts[3] = {0, 0, 0};
    const int widths[3] = {4, 2, 2};
    const char* p = date;
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < widths[i]; ++k, ++p) {
            if (*p < '0' || *p > '9') {
                return 0;
            }
            parts[i] = parts[i] * 10 + (*p - '0');
        }
    }
    int ly = 0, lm = 0, ld = 0, leap = 0;
    const int ok = imps_lunar_from_gregorian(parts[0], parts[1], parts[2], &ly, &lm, &ld, &leap);
    // Nine bytes are eight digits and the terminator. The leap flag has no place in the text, so a
    // leap month shows the number of the month it follows.
    if (ok != 0 && capacity >= 9) {
        std::snprintf(out, 9, "%04d%02d%02d", ly, lm, ld);
    }
    return ok != 0 && capacity >= 9 ? 1 : 0;
}

}  // extern "C"

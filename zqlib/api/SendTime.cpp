/*
 * Turns both moments into minutes since 1970-01-01 and tests the send time against an inclusive
 * window. Fields are range-checked first, because the table lookup and the day arithmetic rely on
 * a real month and day.
 */
#include "zqlib/api/SendTime.h"

#include "zqlib/ZqSms.h"

namespace zqapi {

namespace {

bool Leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int64_t DaysIn(int64_t y, int64_t m) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && Leap(y) ? 29 : kDays[m - 1];
}

bool Valid(const _ZqDateTime& t) {
    // The month test must stay ahead of DaysIn, which indexes its table with month - 1.
    return t.year >= 1 && t.year <= 9999 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
           t.day <= DaysIn(t.year, t.month) && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // The year is counted from March, so a leap day falls at its end. 1970-01-01 becomes year
    // 1969, era 4, yoe 369, doy 306, doe 135080; 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2 ? 1 : 0;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int64_t Minutes(int64_t y, int64_t m, int64_t d, int64_t hour, int64_t minute) {
    return DaysFromCivil(y, m, d) * 1440 + hour * 60 + minute;
}

}  // namespace

int32_t CheckSendTime(const _ZqDateTime& send, const _ZqDateTime& now) {
    if (!Valid(send)) return ZQ_E_MISSING;
    // A bad now leaves no window to compare with, so it gets the same code as a time outside it.
    if (!Valid(now)) return ZQ_E_SEND_TIME;
    const int64_t at = Minutes(send.year, send.month, send.day, send.hour, send.minute);
    const int64_t earliest = Minutes(now.year, now.month, now.day, now.hour, now.minute) + 10;
    // The year after a leap year has no 29 February; without this step the limit would land on 1
    // March.
    const int64_t lastDay = now.month == 2 && now.day == 29 ? 28 : now.day;
    const int64_t latest = Minutes(int64_t{now.year} + 1, now.month, lastDay, now.hour, now.minute);
    return at < earliest || at > latest ? ZQ_E_SEND_TIME : 0;
}

}  // namespace zqapi

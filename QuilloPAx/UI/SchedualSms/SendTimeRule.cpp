/*
 * Turns calendar fields into a plain count of minutes and back, so that times can be compared as
 * whole numbers whatever the clock changes do. Check and Earliest rest on that count, while
 * DefaultTime moves a real moment and reads the local clock last. No state is kept; the caller
 * passes in the current time.
 */
#include "SendTimeRule.h"

#include <cwchar>

namespace SchedualSmsTime {

namespace {

bool Leap(long long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysIn(long long y, int m) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && Leap(y) ? 29 : kDays[m - 1];
}

bool Valid(const Fields& f) {
    // The month is tested before DaysIn runs, which would index outside its table for a month
    // beyond 1 to 12. Seconds are not checked.
    return f.year >= 1 && f.year <= 9999 && f.month >= 1 && f.month <= 12 && f.day >= 1 &&
           f.day <= DaysIn(f.year, f.month) && f.hour >= 0 && f.hour <= 23 && f.minute >= 0 && f.minute <= 59;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
long long DaysFromCivil(long long y, long long m, long long d) {
    // Years are counted from March, which puts the leap day last, so January and February belong
    // to the year before. 1970-01-01 gives y 1969, era 4, yoe 369, doy 306 and doe 135080; 584388
    // + 135080 - 719468 is 0.
    y -= m <= 2 ? 1 : 0;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(long long z, Fields& f) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    f.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp counts months from March as 0, so 10 and 11 are January and February, and the next line
    // moves those into the following year.
    f.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    f.year = static_cast<int>(yoe + era * 400 + (f.month <= 2 ? 1 : 0));
}

std::wstring Format(const Fields& f) {
    wchar_t text[40];
    std::swprintf(text, 40, L"%04d-%02d-%02d %02d:%02d", f.year, f.month, f.day, f.hour, f.minute);
    return text;
}

}  // namespace

Fields LocalFields(Util::HostTimePoint when) {
    const std::tm& t = Util::ToLocalStamp(when).fields;
    return Fields{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

long long CivilMinutes(const Fields& f) {
    return DaysFromCivil(f.year, f.month, f.day) * 1440 + f.hour * 60LL + f.minute;
}

Fields FromCivilMinutes(long long minutes) {
    Fields f;
    long long days = minutes / 1440;
    long long rest = minutes % 1440;
    // Division rounds toward zero, so minutes before 1970 need a day borrowed: -1 gives rest 1439
    // and day -1, which is 1969-12-31 23:59.
    if (rest < 0) {
        rest += 1440;
        --days;
    }
    CivilFromDays(days, f);
    f.hour = static_cast<int>(rest / 60);
    f.minute = static_cast<int>(rest % 60);
    return f;
}

Fields Earliest(const Fields& now) { return FromCivilMinutes(CivilMinutes(now) + 10); }

Fields Latest(const Fields& now) {
    Fields f = now;
    f.year += 1;
    // The year after a leap year is never one, so 29 February would not exist there.
    if (now.month == 2 && now.day == 29) f.day = 28;
    f.second = 0;
    return f;
}

Verdict Check(const Fields& chosen, const Fields& now) {
    if (!Valid(chosen)) return Verdict::OutOfRange;
    const long long at = CivilMinutes(chosen);
    const long long current = CivilMinutes(now);
    // With now at 12:00:30, a choice of 12:00 is Earlier, 12:05 is OutOfRange and 12:10 is Valid.
    // At 12:00:00 sharp, 12:00 is not yet past and counts as OutOfRange.
    if (at < current || (at == current && now.second > 0)) return Verdict::Earlier;
    if (at < CivilMinutes(Earliest(now)) || at > CivilMinutes(Latest(now))) return Verdict::OutOfRange;
    return Verdict::Valid;
}

std::wstring RangeLabel(const Fields& now) { return Format(Earliest(now)) + L" - " + Format(Latest(now)); }

Fields DefaultTime(Util::HostTimePoint now) {
    const int minute = LocalFields(now).minute;
    // 12:03 goes to 12:05 and then 12:35; 12:05 is already a multiple of five and also gives
    // 12:35.
    if (minute % 5 != 0) now += std::chrono::seconds((5 - minute % 5) * 60);
    now += std::chrono::seconds(1800);
    return LocalFields(now);
}

int ReadNumber(const std::wstring& text, int low, int high) {
    // Two digits at most keep value within 0 to 99, so it cannot overflow and -1 stays free to
    // mean failure.
    if (text.empty() || text.size() > 2) return -1;
    int value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return -1;
        value = value * 10 + (c - L'0');
    }
    return value >= low && value <= high ? value : -1;
}

}  // namespace SchedualSmsTime

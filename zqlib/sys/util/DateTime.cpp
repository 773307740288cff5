/*
 * Converts between TimeValue counts (microseconds since 1601-01-01 UTC), calendar fields and date
 * text. Calendar arithmetic goes through a day number relative to 1970-01-01, with DaysFromCivil
 * and CivilFromDays as inverses of each other. Parsing has two stages: Tokenize collects whatever
 * fields the text holds into a ParsedDate, then ParseDateTime fills defaults, checks ranges and
 * applies the zone. Local conversions depend on the process time zone through localtime_r and
 * mktime.
 */
#include "zqlib/sys/util/DateTime.h"

#include <time.h>

#include <cstdint>
#include <cwchar>
#include <limits>

namespace zqsys {
namespace {

constexpr int64_t kUsPerSecond = 1000000;
constexpr int64_t kUsPerDay = 86400 * kUsPerSecond;

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years run from March here, so the leap day falls at the very end; January and February
    // belong to the year before.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted to round down: y = -1 gives
    // era -1 and yoe 399, never a negative yoe.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // (153 * m + 2) / 5 gives the days before month m counted from March: 0 for March, 31 for
    // April, 61 for May.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 days separate 0000-03-01 from 1970-01-01, so
    // 1970-01-01 yields 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Undoes DaysFromCivil with the same March-based years and 400-year eras.
void CivilFromDays(int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365. The last term matters only on the final day
    // of an era: 146096 becomes 145999, which stays in year 399 instead of spilling into 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp 0 is March, so 10 and 11 are January and February, for which the next line adds back the
    // year borrowed by the March-based count.
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (month <= 2));
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must already be 1 to 12, as it indexes the table; callers test it earlier in the same
// condition and rely on short-circuiting.
int DaysInMonth(int y, int m) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// The same limits as the system's file-time conversions: no negative times, nothing past the largest file time.
bool SplitCount(int64_t count, _ZqDateTime& out) {
    // File times count units of 100 ns, ten to a microsecond, hence the division of the limit by
    // 10. Checking first also means that a failure leaves out unwritten.
    if (count < 0 || count > std::numeric_limits<int64_t>::max() / 10) return false;
    const int64_t unixDays = count / kUsPerDay + DaysFromCivil(1601, 1, 1);
    int64_t rest = count % kUsPerDay;
    CivilFromDays(unixDays, out.year, out.month, out.day);
    // Sunday is 0. The remainder can be as low as -6 for days before 1970, so 11 (4 for Thursday
    // plus 7) keeps the sum positive: 1601-01-01 is day -134774, remainder -3, giving 8 % 7 = 1, a
    // Monday.
    out.dayOfWeek = static_cast<int32_t>(((unixDays % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    out.hour = static_cast<int32_t>(rest / (3600 * kUsPerSecond));
    rest %= 3600 * kUsPerSecond;
    out.minute = static_cast<int32_t>(rest / (60 * kUsPerSecond));
    rest %= 60 * kUsPerSecond;
    out.second = static_cast<int32_t>(rest / kUsPerSecond);
    out.milliseconds = static_cast<int32_t>(rest % kUsPerSecond / 1000);
    return true;
}

// Rounds toward minus infinity, where plain division would round toward zero. One microsecond
// before 1970 thus belongs to second -1, not to second 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Offset of local time from UTC, in seconds, at the given Unix time; false when the zone data cannot say.
bool LocalOffsetAt(int64_t unixSeconds, long& offset) {
    const time_t t = static_cast<time_t>(unixSeconds);
    tm local{};
    if (localtime_r(&t, &local) == nullptr) return false;
    offset = local.tm_gmtoff;
    return true;
}

// ---- date parsing ----

struct ParsedDate {
    // -1 means not found yet; words and bare numbers fill only fields that are still unset.
    int year = -1, month = -1, day = -1;
    int hour = -1, minute = -1, second = -1;
    // Minutes east of UTC, so ParseDateTime subtracts them to reach UTC.
    int zoneMinutes = 0;
    bool zoneKnown = false;   // a zone name or offset was given
    bool zoneNamed = false;   // a zone name other than GMT/UT was given (an offset after it is not applied)
    int meridian = 0;         // 0 none, 1 am, 2 pm
};

bool IsAsciiDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool IsAsciiAlpha(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

// Reads a run of digits at pos; returns the number of digits (0 when none) and the value (saturated).
size_t ReadNumber(const std::wstring& s, size_t pos, int& value) {
    size_t n = 0;
    long long v = 0;
    while (pos + n < s.size() && IsAsciiDigit(s[pos + n])) {
        // Stops adding digits once v has nine of them, so the value fits an int, while n still
        // counts the whole run and the caller can step past it.
        if (v < 100000000) v = v * 10 + (s[pos + n] - L'0');
        ++n;
    }
    value = static_cast<int>(v);
    return n;
}

// Expects the word in lower case, as Tokenize builds it. Zones must match in full, but months
// match on their first three letters, so "sep" and "september" both give 9.
void ApplyWord(const std::wstring& word, ParsedDate& d) {
    static const wchar_t* const kMonths[] = {L"jan", L"feb", L"mar", L"apr", L"may", L"jun",
                                             L"jul", L"aug", L"sep", L"oct", L"nov", L"dec"};
    struct Zone {
        const wchar_t* name;
        int minutes;
    };
    static const Zone kZones[] = {{L"gmt", 0},    {L"ut", 0},     {L"utc", 0},    {L"pst", -480}, {L"pdt", -420},
                                  {L"mst", -420}, {L"mdt", -360}, {L"cst", -360}, {L"cdt", -300}, {L"est", -300},
                                  {L"edt", -240}, {L"ast", -240}, {L"nst", -210}, {L"bst", 60},   {L"met", 60},
                                  {L"eet", 120},  {L"jst", 540}};
    if (word == L"am") {
        d.meridian = 1;
        return;
    }
    if (word == L"pm") {
        d.meridian = 2;
        return;
    }
    for (const Zone& z : kZones) {
        if (word == z.name) {
            d.zoneMinutes = z.minutes;
            d.zoneKnown = true;
            // The zero entries (gmt, ut, utc) leave this false, so an offset behind them, as in
            // "GMT+2", still counts.
            d.zoneNamed = z.minutes != 0;
            return;
        }
    }
    if (word.size() >= 3) {
        for (int i = 0; i < 12; ++i) {
            if (word.compare(0, 3, kMonths[i]) == 0) {
                if (d.month < 0) d.month = i + 1;
                return;
            }
        }
    }
    // Weekday names and unknown words carry nothing.
}

// A number above 31 or longer than two digits goes to the year; otherwise the first one is the day
// and the second the year. In "Sun Nov 6 08:49:37 1994", 6 becomes the day and 1994 the year.
void ApplyBareNumber(int value, size_t digits, ParsedDate& d) {
    if (digits > 2 || value > 31) {
        if (d.year < 0) d.year = value;
    } else if (d.day < 0) {
        d.day = value;
    } else if (d.year < 0) {
        d.year = value;
    }
}

// Scans left to right and returns false only for a malformed time or numeric date. A sign is read
// as a zone offset only after a time has been seen, so the hyphens of "06-Nov-94 08:49:37" are
// plain separators.
bool Tokenize(const std::wstring& s, ParsedDate& d) {
    size_t i = 0;
    while (i < s.size()) {
        const wchar_t c = s[i];
        if (IsAsciiAlpha(c)) {
            std::wstring word;
            while (i < s.size() && IsAsciiAlpha(s[i])) word += static_cast<wchar_t>(std::towlower(s[i++]));
            ApplyWord(word, d);
        } else if ((c == L'+' || c == L'-') && i + 1 < s.size() && IsAsciiDigit(s[i + 1]) && d.hour >= 0 &&
                   !(d.zoneKnown && d.zoneNamed)) {
            // A numeric zone offset: +hhmm, +hh or +h, after the time (alone or behind GMT/UT).
            int value = 0;
            const size_t n = ReadNumber(s, i + 1, value);
            i += 1 + n;
            int minutes;
            // Four digits are hhmm: "+0530" gives 5 * 60 + 30 = 330 minutes. One or two digits are
            // whole hours.
            if (n == 4) {
                minutes = value / 100 * 60 + value % 100;
            } else if (n == 1 || n == 2) {
                minutes = value * 60;
            } else {
                // Other lengths are ignored; i has already moved past the digits, so the scan goes
                // on.
                continue;
            }
            d.zoneMinutes += c == L'-' ? -minutes : minutes;
            d.zoneKnown = true;
        } else if (IsAsciiDigit(c)) {
            int n1 = 0;
            const size_t len1 = ReadNumber(s, i, n1);
            size_t j = i + len1;
            if (j < s.size() && s[j] == L':') {
                // hh:mm[:ss[.fraction]]
                int mm = 0, ss = 0;
                const size_t lm = ReadNumber(s, j + 1, mm);
                if (lm == 0) return false;
                j += 1 + lm;
                if (j < s.size() && s[j] == L':') {
                    const size_t ls = ReadNumber(s, j + 1, ss);
                    if (ls == 0) return false;
                    j += 1 + ls;
                    if (j + 1 < s.size() && s[j] == L'.' && IsAsciiDigit(s[j + 1])) {
                        int ignored = 0;
                        // The fraction is read only to step over it: "12:30:15.250" keeps second
                        // 15.
                        j += 1 + ReadNumber(s, j + 1, ignored);
                    }
                }
                d.hour = n1;
                d.minute = mm;
                d.second = ss;
            } else if (j + 1 < s.size() && (s[j] == L'/' || s[j] == L'-') && IsAsciiDigit(s[j + 1])) {
                // Three numbers: m/d/y, or y/m/d when the first is a four-digit (or otherwise impossible) day.
                const wchar_t sep = s[j];
                int n2 = 0, n3 = 0;
                const size_t len2 = ReadNumber(s, j + 1, n2);
                j += 1 + len2;
                // Both separators must be the same and all three numbers present, so "9/5" and
                // "9/5-2010" fail.
                if (j + 1 >= s.size() || s[j] != sep || !IsAsciiDigit(s[j + 1])) return false;
                const size_t len3 = ReadNumber(s, j + 1, n3);
                j += 1 + len3;
                // "2010-9-5" takes the first branch and "9/5/2010" the second. There is no
                // day-first reading: "13/5/2010" gives month 13, which ParseDateTime rejects.
                if (len1 == 4 || n1 > 31) {
                    d.year = n1;
                    d.month = n2;
                    d.day = n3;
                } else {
                    d.month = n1;
                    d.day = n2;
                    d.year = n3;
                }
            } else {
                ApplyBareNumber(n1, len1, d);
            }
            i = j;
        } else {
            ++i;  // separators and anything else
        }
    }
    return true;
}

}  // namespace

_ZqDateTime ToUtcFields(const TimeValue& t) {
    _ZqDateTime f;
    if (!SplitCount(t.GetCount(), f)) f.year = 0;
    return f;
}

_ZqDateTime GetLocalTime(const TimeValue& t) {
    _ZqDateTime f;
    long offset = 0;
    const int64_t count = t.GetCount();
    // The negative check comes first so that the subtraction cannot overflow. The zone offset is
    // then added to the count and the sum is split as if it were UTC; one hour east adds
    // 3600000000.
    if (count < 0 || !LocalOffsetAt(FloorDiv(count - kUnixEpochAsTimeValue, kUsPerSecond), offset) ||
        !SplitCount(count + static_cast<int64_t>(offset) * kUsPerSecond, f)) {
        f.year = 0;
    }
    return f;
}

_ZqDateTime GetLocalTime() { return GetLocalTime(GetTickCountMs()); }

TimeValue FromUtcFields(const _ZqDateTime& f) {
    // The month is tested before DaysInMonth uses it as an index. Second 60 is refused, so leap
    // seconds are not accepted.
    if (f.year < 1601 || f.year > 30827 || f.month < 1 || f.month > 12 || f.day < 1 ||
        f.day > DaysInMonth(f.year, f.month) || f.hour < 0 || f.hour > 23 || f.minute < 0 || f.minute > 59 ||
        f.second < 0 || f.second > 59 || f.milliseconds < 0 || f.milliseconds > 999) {
        return TimeValue(0);
    }
    const int64_t days = DaysFromCivil(f.year, static_cast<unsigned>(f.month), static_cast<unsigned>(f.day)) -
                         DaysFromCivil(1601, 1, 1);
    const int64_t seconds = int64_t{f.hour} * 3600 + int64_t{f.minute} * 60 + f.second;
    // 1601-01-02 00:00:01 gives 86400000000 + 1000000 = 86401000000.
    return TimeValue(days * kUsPerDay + seconds * kUsPerSecond + int64_t{f.milliseconds} * 1000);
}

bool ParseDateTime(const std::wstring& text, TimeValue& out) {
    if (text.empty()) return false;
    ParsedDate d;
    if (!Tokenize(text, d)) return false;
    if (d.year < 0 || d.month < 0 || d.day < 0) return false;
    // Two-digit years pivot at 70: 69 becomes 2069 and 94 becomes 1994. Three-digit years stay as
    // they are and fail the range check below.
    if (d.year < 70) {
        d.year += 2000;
    } else if (d.year < 100) {
        d.year += 1900;
    }
    // A date without a time means midnight. Tokenize sets the three time fields together, so
    // testing the hour is enough.
    if (d.hour < 0) d.hour = d.minute = d.second = 0;
    // 1 pm becomes 13 and 12 pm stays 12, while 12 am becomes 0.
    if (d.meridian == 2 && d.hour < 12) d.hour += 12;
    if (d.meridian == 1 && d.hour == 12) d.hour = 0;
    // The time fields need only upper limits, because ReadNumber yields no negative values.
    if (d.year < 1601 || d.year > 30827 || d.month < 1 || d.month > 12 || d.day < 1 ||
        d.day > DaysInMonth(d.year, d.month) || d.hour > 23 || d.minute > 59 || d.second > 59) {
        return false;
    }

    int64_t unixSeconds = DaysFromCivil(d.year, static_cast<unsigned>(d.month), static_cast<unsigned>(d.day)) * 86400 +
                          int64_t{d.hour} * 3600 + int64_t{d.minute} * 60 + d.second;
    if (d.zoneKnown) {
        // 12:00 at +0200 has zoneMinutes 120 and becomes 10:00 UTC.
        unixSeconds -= int64_t{d.zoneMinutes} * 60;
    } else if (d.year >= 1970) {
        tm local{};
        local.tm_year = d.year - 1900;
        local.tm_mon = d.month - 1;
        local.tm_mday = d.day;
        local.tm_hour = d.hour;
        local.tm_min = d.minute;
        local.tm_sec = d.second;
        // -1 lets mktime work out whether daylight saving applies on that date.
        local.tm_isdst = -1;
        const time_t t = mktime(&local);
        if (t == static_cast<time_t>(-1) && !(local.tm_year == 69 && local.tm_mon == 11 && local.tm_mday == 31)) {
            return false;
        }
        unixSeconds = static_cast<int64_t>(t);
    } else {
        long offset = 0;
        // Local dates before 1970 all use the zone offset in force on 1970-01-02 UTC.
        if (!LocalOffsetAt(86400, offset)) return false;
        unixSeconds -= offset;
    }
    const int64_t count = unixSeconds * kUsPerSecond + kUnixEpochAsTimeValue;
    // Early on 1601-01-01 in a zone east of UTC, the time falls before the epoch of TimeValue and
    // is refused.
    if (count < 0) return false;
    out = TimeValue(count);
    return true;
}

std::wstring FormatDateTime(_ZqDateTime f, int kind) {
    // The longest format prints six ints of at most 11 characters and five separators, 71 in all,
    // so the buffer is large enough.
    wchar_t buf[96];
    int n;
    switch (kind) {
        case 0:
            n = std::swprintf(buf, 96, L"%d-%d-%d", f.year, f.month, f.day);
            break;
        case 1:
            n = std::swprintf(buf, 96, L"%d-%d", f.month, f.day);
            break;
        case 2:
            n = std::swprintf(buf, 96, L"%d:%d", f.hour, f.minute);
            break;
        case 3:
            n = std::swprintf(buf, 96, L"%d-%d-%d %d:%d:%d", f.year, f.month, f.day, f.hour, f.minute, f.second);
            break;
        default:
            return {};
    }
    return n > 0 ? std::wstring(buf, static_cast<size_t>(n)) : std::wstring();
}

}  // namespace zqsys

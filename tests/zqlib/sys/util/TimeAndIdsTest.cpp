/*
 * Checks exception text, the tick-driven clock, date conversion and parsing, GUID text and version
 * text against fixed values. TimeValue counts microseconds from 1601-01-01 UTC, so expectations
 * are given as raw counts or as Unix seconds taken through ToUnixSeconds. Two fixtures change
 * state shared by the whole process: FakeClock swaps the clock source and CentralEuropeanZone the
 * TZ variable. Both undo this in TearDown, so a test that needs either change should use the
 * fixture.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>

#include "zqlib/sys/util/DateTime.h"
#include "zqlib/sys/util/Exception.h"
#include "zqlib/sys/util/Guid.h"
#include "zqlib/sys/util/TimeValue.h"
#include "zqlib/sys/util/VersionNumber.h"

namespace zqsys {
namespace {

constexpr int64_t kSec = 1000000;

class Message9 : public zq_exception {
public:
    Message9() : zq_exception(0x0101, 9) {}
    std::wstring GetMessage() const override { return L"Document Illegal"; }
};

TEST(ZqException, ToStringPadsHexFields) {
    // Category and code are printed in lower-case hexadecimal, padded with blanks to four places:
    // 0x0101 gives " 101" and 0x1F gives "  1f". The plain base object adds no message after the
    // brackets.
    EXPECT_EQ(Message9().ToString(), L"[ 101][   9]Document Illegal");
    EXPECT_EQ(zq_exception(0xABCD, 0x1F).ToString(), L"[abcd][  1f]");
    try {
        throw Message9();
    } catch (const zq_exception& e) {
        EXPECT_EQ(e.GetCategory(), 0x0101);
        EXPECT_EQ(e.GetCode(), 9);
        EXPECT_EQ(e.GetMessage(), L"Document Illegal");
    }
}

// Drives the clock from a fake tick counter and a fake system time.
class FakeClock : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambdas capture this, so TearDown must replace the source before the fixture is
        // destroyed. They read the members when called, so a test moves the clock by changing tick
        // or system.
        SetClockSource({[this] { return tick; }, [this] { return system; }});
    }
    void TearDown() override { SetClockSource({}); }

    uint32_t tick = 1000;
    int64_t system = 13000000000LL * kSec;
};

TEST_F(FakeClock, AdvancesWithTheTickAndResyncsAfterAMinute) {
    const TimeValue first = GetTickCountMs();
    EXPECT_EQ(first.GetCount(), system);
    tick += 10;
    EXPECT_EQ((GetTickCountMs() - first).total_microseconds(), 10000);

    // The system time jumps, but within a minute the clock keeps following the tick.
    system += 3600 * kSec;
    // 10 + 59990 makes exactly 60000 ms since the synchronisation, and at that point the jump of
    // an hour is still ignored.
    tick += 59990;
    EXPECT_EQ(GetTickCountMs().GetCount(), first.GetCount() + 60000 * 1000LL);

    tick += 1001;  // 61 s after the synchronisation: pulled back to the system time
    EXPECT_EQ(GetTickCountMs().GetCount(), system);
}

TEST_F(FakeClock, TickWrapKeepsTheClockIncreasing) {
    tick = 0xFFFFFFF0u;
    SetClockSource({[this] { return tick; }, [this] { return system; }});
    const TimeValue before = GetTickCountMs();
    tick = 0x10;  // wrapped: 0x20 ms later
    // Unsigned 32-bit subtraction gives 0x10 - 0xFFFFFFF0 = 0x20; a signed or wider difference of
    // the raw ticks would throw the clock back by about 49.7 days.
    EXPECT_EQ((GetTickCountMs() - before).total_milliseconds(), 0x20);
}

TEST(Clock, RealClockIsNearTheSystemTime) {
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    EXPECT_NEAR(static_cast<double>(ToUnixSeconds(GetTickCountMs())), static_cast<double>(now), 2.0);
}

TEST(TimeConversions, UnixSecondsAndUtcFields) {
    EXPECT_EQ(ToUnixSeconds(TimeValue(kUnixEpochAsTimeValue)), 0);
    // A count of 0 is treated apart: it gives 0 and not -11644473600, although the 1960 date in
    // ZonelessDatesAreLocal does give negative seconds.
    EXPECT_EQ(ToUnixSeconds(TimeValue(0)), 0);
    EXPECT_EQ(ToUnixSeconds(TimeValue(kUnixEpochAsTimeValue + 1500000)), 1);

    const _ZqDateTime f = {2010, 9, 0, 5, 8, 3, 7, 250};
    const TimeValue t = FromUtcFields(f);
    EXPECT_EQ(ToUnixSeconds(t), 1283673787);
    const _ZqDateTime back = ToUtcFields(t);
    EXPECT_EQ(back.year, 2010);
    EXPECT_EQ(back.month, 9);
    EXPECT_EQ(back.dayOfWeek, 0);  // a Sunday
    EXPECT_EQ(back.day, 5);
    EXPECT_EQ(back.hour, 8);
    EXPECT_EQ(back.minute, 3);
    EXPECT_EQ(back.second, 7);
    EXPECT_EQ(back.milliseconds, 250);

    const _ZqDateTime origin = ToUtcFields(TimeValue(0));
    EXPECT_EQ(origin.year, 1601);
    EXPECT_EQ(origin.dayOfWeek, 1);  // 1601-01-01 was a Monday
    EXPECT_EQ(ToUtcFields(TimeValue(-1)).year, 0);

    // Rejected in turn: 29 February outside a leap year, month 13, a year before the 1601 origin
    // and hour 24. The failure value 0 is also the count of the origin itself, so a caller cannot
    // tell the two apart.
    for (const _ZqDateTime& bad : {_ZqDateTime{2010, 2, 0, 29, 0, 0, 0, 0}, _ZqDateTime{2010, 13, 0, 1, 0, 0, 0, 0},
                                   _ZqDateTime{1600, 1, 0, 1, 0, 0, 0, 0}, _ZqDateTime{2010, 1, 0, 1, 24, 0, 0, 0}}) {
        EXPECT_EQ(FromUtcFields(bad).GetCount(), 0);
    }
    EXPECT_NE(FromUtcFields({2012, 2, 0, 29, 0, 0, 0, 0}).GetCount(), 0);
}

TEST(TimeConversions, FormatKinds) {
    const _ZqDateTime f = {2010, 9, 0, 5, 8, 3, 7, 0};
    EXPECT_EQ(FormatDateTime(f, 0), L"2010-9-5");
    EXPECT_EQ(FormatDateTime(f, 1), L"9-5");
    EXPECT_EQ(FormatDateTime(f, 2), L"8:3");
    EXPECT_EQ(FormatDateTime(f, 3), L"2010-9-5 8:3:7");
    EXPECT_EQ(FormatDateTime(f, 4), L"");
}

// Runs a test body under a zone with daylight saving (Central Europe: +1, +2 in summer).
class CentralEuropeanZone : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TZ");
        hadTz = old != nullptr;
        // The text is copied because setenv may invalidate the pointer from getenv. hadTz keeps an
        // unset variable apart from an empty one.
        if (hadTz) oldTz = old;
        // POSIX counts offsets west of Greenwich as positive, so CET-1 is UTC+1. Summer time runs
        // from the last Sunday in March to the last Sunday in October at 03:00. The rule is
        // spelled out, so no zone database is needed.
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
    }
    void TearDown() override {
        if (hadTz) {
            setenv("TZ", oldTz.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    bool hadTz = false;
    std::string oldTz;
};

TEST_F(CentralEuropeanZone, LocalTimeUsesTheOffsetInForceAtThatTime) {
    const TimeValue winter = FromUtcFields({2010, 1, 0, 15, 12, 0, 0, 0});
    const TimeValue summer = FromUtcFields({2010, 7, 0, 15, 12, 0, 0, 0});
    EXPECT_EQ(GetLocalTime(winter).hour, 13);
    EXPECT_EQ(GetLocalTime(summer).hour, 14);
    EXPECT_EQ(GetLocalTime(summer).dayOfWeek, 4);
    EXPECT_EQ(GetLocalTime(TimeValue(-5)).year, 0);
}

TEST_F(CentralEuropeanZone, ZonelessDatesAreLocal) {
    TimeValue t;
    ASSERT_TRUE(ParseDateTime(L"2010-9-5 12:30:00", t));
    EXPECT_EQ(ToUnixSeconds(t), 1283682600);  // 10:30 UTC, summer time
    ASSERT_TRUE(ParseDateTime(L"2010/01/05", t));
    EXPECT_EQ(ToUnixSeconds(t), 1262646000);  // 2010-01-04 23:00 UTC
    ASSERT_TRUE(ParseDateTime(L"1960-07-01 12:00:00", t));  // before 1970: the offset of 1970-01-02
    // This is 11:00 UTC: one hour is subtracted, although a July date under the zone's rule would
    // take two.
    EXPECT_EQ(ToUnixSeconds(t), -299854800);
}

// Every text here names its zone, so the results do not depend on TZ. 08:49:37 at +0100 is an hour
// earlier in UTC: 784111777 - 3600 = 784108177. 12:10 am is ten past midnight, the years 94 and 05
// become 1994 and 2005, and the fraction .123 is dropped, as the comparison of full counts shows.
TEST(ParseDateTime, AcceptedForms) {
    const struct {
        const wchar_t* text;
        int64_t unixSeconds;
    } cases[] = {
        {L"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {L"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
        {L"Sun Nov  6 08:49:37 1994 GMT", 784111777},
        {L"06 Nov 1994 08:49:37 +0100", 784108177},
        {L"06 Nov 1994 08:49:37 GMT+0100", 784108177},
        {L"06 Nov 1994 08:49:37 -05", 784129777},
        {L"06 NOV 1994 08:49:37 EST", 784129777},
        {L"Nov 6 1994 8:49:37 PM UT", 784154977},
        {L"Nov 6 1994 12:10 am GMT", 784080600},
        {L"11/06/1994 08:49:37 JST", 784079377},
        {L"Thu, 01 Jan 1970 00:00:00 NST", 12600},
        {L"Wed, 09 Jun 2021 10:18:14.123 GMT", 1623233894},
        {L"1 Jan 05 00:00:00 GMT", 1104537600},
    };
    for (const auto& c : cases) {
        TimeValue t;
        ASSERT_TRUE(ParseDateTime(c.text, t)) << c.text;
        EXPECT_EQ(t.GetCount(), c.unixSeconds * kSec + kUnixEpochAsTimeValue) << c.text;
    }
}

TEST(ParseDateTime, RejectedFormsLeaveTheOutputAlone) {
    for (const wchar_t* bad : {L"", L"hello", L"08:49:37", L"Nov 1994", L"31 Feb 2010 GMT", L"06 Nov 1994 25:00 GMT",
                               L"1500-01-01 00:00 GMT", L"2010-9"}) {
        TimeValue t(42);
        EXPECT_FALSE(ParseDateTime(bad, t)) << bad;
        EXPECT_EQ(t.GetCount(), 42) << bad;
    }
}

bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

TEST(Guid, TextFormsRoundTrip) {
    const GUID expected = {0x6B29FC40, 0xCA47, 0x1067, {0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA}};
    for (const wchar_t* text : {L"{6B29FC40-CA47-1067-B31D-00DD010662DA}", L"6B29FC40-CA47-1067-B31D-00DD010662DA",
                                L"(6b29fc40-ca47-1067-b31d-00dd010662da)"}) {
        EXPECT_TRUE(SameGuid(GuidFromString(text), expected)) << text;
    }
    EXPECT_EQ(GuidToString(expected), L"6B29FC40-CA47-1067-B31D-00DD010662DA");
    // The third group is expected in lower case, 0x4ABC as 4abc, although CA47 in the second group
    // above is upper case. The 1067 in that first GUID has no letters and cannot show the
    // difference.
    const GUID lower = {1, 2, 0x4ABC, {0, 0, 0, 0, 0, 0, 0, 0}};
    EXPECT_EQ(GuidToString(lower), L"00000001-0002-4abc-0000-000000000000");
    const GUID zero{};
    for (const wchar_t* bad : {L"", L"6B29FC40-CA47-1067-B31D-00DD010662D", L"6B29FC40+CA47-1067-B31D-00DD010662DA",
                               L"6B29FC40-CA47-1067-B31D-00DD010662DX"}) {
        EXPECT_TRUE(SameGuid(GuidFromString(bad), zero)) << bad;
    }
}

TEST(Guid, NewGuidsAreRandomVersion4) {
    std::set<std::wstring> seen;
    for (int i = 0; i < 64; ++i) {
        const std::wstring s = NewGuidString();
        // The length is asserted first because the indexes below rely on it. Character 14 is the
        // version digit; character 19 starts with the variant bits 10, which leaves 8, 9, A or B.
        ASSERT_EQ(s.size(), 36u);
        EXPECT_EQ(s[14], L'4');
        EXPECT_NE(std::wstring(L"89AB").find(s[19]), std::wstring::npos) << s;
        EXPECT_FALSE(SameGuid(GuidFromString(s), GUID{}));
        seen.insert(s);
    }
    EXPECT_EQ(seen.size(), 64u);
}

TEST(Version, PartsUpToFirstAbsent) {
    VersionNumber v;
    EXPECT_EQ(VersionToString(v), L"");
    v.parts[0] = 4;
    v.parts[1] = 0;
    v.parts[2] = 2510;
    EXPECT_EQ(VersionToString(v), L"402510");
    // An absent part ends the text, so the 2510 still stored in parts[2] is left out. Parts are
    // joined without a separator, which is how 4, 0 and 2510 gave 402510 above.
    v.parts[1] = -1;
    EXPECT_EQ(VersionToString(v), L"4");
}

}  // namespace
}  // namespace zqsys

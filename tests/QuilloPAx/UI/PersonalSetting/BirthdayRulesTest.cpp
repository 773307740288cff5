// The birthday fields' rules on 15 June 2010, and the strict reading of field numbers.
#include "PersonalSetting/BirthdayRules.h"
#include "PersonalSetting/FieldNumber.h"

#include <gtest/gtest.h>

namespace {

// Checks the date arithmetic behind the birthday fields and the parser for typed numbers, using
// tables of inputs and expected results. The date is passed in as a value, so the ages do not
// depend on the day the tests run.
std::tm June15th2010() {
    std::tm today{};
    // tm_year counts from 1900 and tm_mon from 0, so 110 and 5 mean June 2010.
    today.tm_year = 110;
    today.tm_mon = 5;
    today.tm_mday = 15;
    return today;
}

TEST(BirthdayRules, AgeAndBirthYearOnADate) {
    // A birthday still ahead takes a year off: 1 July 1980 gives 2010 - 1980 - 1 = 29, while 15
    // June itself already counts as 30. Month and day 0 compare years alone, and a future birth
    // date gives 0, not a negative age.
    struct Case {
        int year, month, day, age;
    } ages[] = {
        {1980, 7, 1, 29},  {1980, 6, 1, 30},  {1980, 6, 15, 30}, {1980, 6, 16, 29},
        {1900, 0, 0, 110}, {2010, 6, 15, 0},  {2011, 1, 1, 0},   {2009, 6, 16, 0},
    };
    for (const Case& c : ages)
        EXPECT_EQ(AgeOn(June15th2010(), c.year, c.month, c.day), c.age) << c.year << "-" << c.month << "-" << c.day;
    // The reverse calculation: age 30 with a birthday on 1 July gives 2010 - 30 - 1 = 1979, but 1
    // June has passed and gives 1980.
    struct YearCase {
        int age, month, day, year;
    } years[] = {{30, 7, 1, 1979}, {30, 6, 1, 1980}, {30, 0, 0, 1980}, {1, 6, 16, 2008}, {99, 12, 31, 1910}};
    for (const YearCase& c : years)
        EXPECT_EQ(BirthYearForAge(June15th2010(), c.age, c.month, c.day), c.year) << c.age << " " << c.month;
}

TEST(BirthdayRules, DaysAMonthOffersAndWhichDatesExist) {
    // February 2008 has 29 days plus the empty entry, hence 30. Months 0 and 13 fall back to 30
    // days, hence 31.
    struct Case {
        int year, month;
        size_t entries;  // the empty entry and the days
    } lists[] = {{2008, 2, 30}, {2009, 2, 29}, {1900, 2, 29}, {2000, 2, 30}, {2010, 4, 31},
                 {2010, 1, 32}, {2010, 12, 32}, {2010, 0, 31}, {2010, 13, 31}};
    for (const Case& c : lists)
        EXPECT_EQ(GetDayListForMonth(c.month, c.year).size(), c.entries) << c.year << "-" << c.month;
    EXPECT_EQ(GetDayListForMonth(2, 2008).back(), L"29");

    // A day the month lacks becomes 0, not the nearest day: 31 April gives 0, not 30. Month and
    // day both 0 are valid, but one without the other is not.
    struct Date {
        int year, month, day, clamped;
        bool valid;
    } dates[] = {
        {2010, 1, 31, 31, true}, {2010, 4, 31, 0, false}, {2010, 4, 30, 30, true}, {2008, 2, 29, 29, true},
        {1981, 2, 29, 0, false}, {1900, 2, 29, 0, false}, {2000, 2, 29, 29, true}, {2010, 2, 30, 0, false},
        {2010, 0, 0, 0, true},   {2010, 0, 5, 0, false},  {2010, 5, 0, 0, false},  {2010, 13, 1, 0, false},
    };
    for (const Date& d : dates) {
        EXPECT_EQ(ClampDay(d.year, d.month, d.day), d.clamped) << d.year << "-" << d.month << "-" << d.day;
        EXPECT_EQ(IsValidBirthDate(d.year, d.month, d.day), d.valid) << d.year << "-" << d.month << "-" << d.day;
    }
}

TEST(FieldNumber, ReadsStrictDecimalsOnly) {
    struct Case {
        const wchar_t* text;
        bool ok;
        int value;
    } cases[] = {
        {L"0", true, 0},         {L"07", true, 7},          {L"-12", true, -12},      {L"2147483647", true, INT32_MAX},
        {L"-2147483648", true, INT32_MIN}, {L"2147483648", false, 0}, {L"", false, 0}, {L"-", false, 0},
        {L"+5", false, 0},       {L" 7", false, 0},         {L"7 ", false, 0},        {L"0x10", false, 0},
        {L"12a", false, 0},      {L"１２", false, 0},        {L"99999999999", false, 0},
    };
    for (const Case& c : cases) {
        // No case expects -99, so a write on refusal would show.
        int value = -99;
        EXPECT_EQ(ParseFieldNumber(c.text, value), c.ok) << "\"" << testing::PrintToString(std::wstring(c.text));
        // A refused text leaves the value alone.
        EXPECT_EQ(value, c.ok ? c.value : -99) << testing::PrintToString(std::wstring(c.text));
    }
}

}  // namespace

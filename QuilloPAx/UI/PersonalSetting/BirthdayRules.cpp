// The birthday fields' rules (see BirthdayRules.h).
#include "PersonalSetting/BirthdayRules.h"

#include "StaticTables.h"

namespace {

// Today's month and day are before the birthday's in the year.
bool BeforeBirthday(const std::tm& today, int month, int day) {
    // tm_mon counts from 0, while the birthday's month counts from 1.
    const int thisMonth = today.tm_mon + 1;
    return thisMonth < month || (thisMonth == month && today.tm_mday < day);
}

}  // namespace

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

const std::vector<std::wstring>& GetDayListForMonth(int month, int year) {
    if (month == 2 && IsLeapYear(year)) return GetDayList29();
    return GetDayListForMonth(month);
}

int ClampDay(int year, int month, int day) {
    if (month < 1 || month > 12 || day < 1) return 0;
    // The day is treated as an index into the list, so 29 passes only if the list has at least 30
    // entries.
    return day < static_cast<int>(GetDayListForMonth(month, year).size()) ? day : 0;
}

bool IsValidBirthDate(int year, int month, int day) {
    // The year is not looked at when both are 0; a single 0 is refused, because ClampDay answers 0
    // for it.
    if (month == 0 && day == 0) return true;
    return ClampDay(year, month, day) != 0;
}

int AgeOn(const std::tm& today, int year, int month, int day) {
    int age = today.tm_year + 1900 - year;
    // On 10 March 2024 a birth date of 15 March 2000 gives 24, less one: 23.
    if (BeforeBirthday(today, month, day)) --age;
    return age < 0 ? 0 : age;
}

int BirthYearForAge(const std::tm& today, int age, int month, int day) {
    int year = today.tm_year + 1900 - age;
    // Mirrors AgeOn: on 10 March 2024, age 23 and 15 March give 2001, less one: 2000.
    if (BeforeBirthday(today, month, day)) --year;
    return year;
}

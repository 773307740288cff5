// The rules that keep the settings window's birth year, month, day and age consistent: leap years, the days a
// month offers, the age on a date and the birth year of an age. Months run 1 to 12; 0 means not given. UI thread.
#pragma once

#include <ctime>
#include <string>
#include <vector>

bool IsLeapYear(int year);
// The day list of a month in a year: February offers the 29th in a leap year; another month value the 30 days.
const std::vector<std::wstring>& GetDayListForMonth(int month, int year);
// The day when it exists in that month of that year, else 0.
int ClampDay(int year, int month, int day);
// A birthday the service may keep: month and day both 0 (not given), or a day that exists in that month.
bool IsValidBirthDate(int year, int month, int day);
// Whole years from the birthday to today (calendar record: years since 1900, month 0 to 11); 0 when negative.
int AgeOn(const std::tm& today, int year, int month, int day);
// The birth year of someone of that age today, born on that month and day.
int BirthYearForAge(const std::tm& today, int age, int month, int day);

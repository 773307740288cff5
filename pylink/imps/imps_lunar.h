// Gregorian dates of 1901-2050 to the Chinese lunar calendar, from the compact tables of imps_lunar_table.cpp.
// The host's "GetLunarDate" reaches imps_get_lunar_date; everything here is pure and thread-safe.
#pragma once

#include <cstdint>

extern "C" {

extern const uint32_t imps_lunar_month_masks[150];  // lunar years 1901-2050
extern const uint8_t imps_lunar_leap_bytes[75];     // two years per byte, the earlier one in the high nibble

// Sets all four outputs to 0; 1 with the lunar date of a valid Gregorian date of 1901-2050, else 0.
int imps_lunar_from_gregorian(int year, int month, int day, int* lunar_year, int* lunar_month, int* lunar_day,
                              int* leap);
// Takes "YYYYMMDD" and writes the lunar "YYYYMMDD" into out when nine bytes fit in capacity; 1 on success.
int imps_get_lunar_date(const char* date, char* out, int capacity);
int imps_month_days(int year, int month);
int imps_is_leap_year(int year);
// Days from the start date to the end date.
int imps_days_between(int end_year, int end_month, int end_day, int start_year, int start_month, int start_day);
// The month the lunar year's leap month follows (0: none).
int imps_lunar_leap_month(int lunar_year);
// Low half: days of the lunar month; high half: days of its leap month when it has one.
uint32_t imps_lunar_month_days(int lunar_year, int month);
int imps_lunar_year_days(int lunar_year);

}  // extern "C"

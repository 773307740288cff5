// _ZqDateTime: the calendar record of the exported interface (the field order of the system's broken-down time).
// A year of 0 means "no valid time". The public header zqlib/ZqTypes.h declares the same record under the same
// guard, so either may come first.
#pragma once

#include <stdint.h>

#ifndef ZQ_DATETIME_DEFINED
#define ZQ_DATETIME_DEFINED
struct _ZqDateTime {
    int32_t year;
    int32_t month;      // 1-12
    int32_t dayOfWeek;  // 0 = Sunday
    int32_t day;        // 1-31
    int32_t hour;
    int32_t minute;
    int32_t second;
    int32_t milliseconds;
};
#endif

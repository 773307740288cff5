// Stops the host clock at a local date and time (month 1 to 12; TZ decides the instant), so that what a test shows
// or stores does not depend on when it runs. Util::SetHostClock(nullptr) lets the clock run again. Header-only.
#pragma once

#include <chrono>
#include <ctime>

#include "QuilloPAx/Main/util/HostClock.h"

namespace quillo::test {

inline void SetHostClockAt(int year, int month, int day, int hour, int minute = 0, int second = 0) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    const auto at = std::chrono::system_clock::from_time_t(std::mktime(&local));
    Util::SetHostClock([at] { return at; });
}

}  // namespace quillo::test

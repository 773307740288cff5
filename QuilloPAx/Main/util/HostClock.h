// The one wall clock that QuilloPAx's time stamps read (log lines and file names, MakeTimestamp17,
// GetLocalTimeNow). Tests set a fixed clock; local time follows TZ.
#pragma once

#include <chrono>
#include <ctime>
#include <functional>

namespace Util {

using HostTimePoint = std::chrono::system_clock::time_point;

// Replaces the clock (an empty function restores the system clock).
void SetHostClock(std::function<HostTimePoint()> clock);
HostTimePoint HostNow();

// Local time of a time point: the broken-down fields and the milliseconds.
struct LocalStamp {
    std::tm fields{};
    int milliseconds = 0;
};
LocalStamp ToLocalStamp(HostTimePoint when);

}  // namespace Util

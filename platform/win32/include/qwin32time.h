// The wall clock behind GetLocalTime, GetSystemTime and GetSystemTimeAsFileTime. Tests that depend on the calendar
// ("today" in a date picker) fix it; null restores the system's clock. Any thread may call it.
#pragma once

#include <chrono>
#include <functional>

namespace qwin32 {

using WallClockSource = std::function<std::chrono::system_clock::time_point()>;
void SetWallClockSource(WallClockSource source);

}  // namespace qwin32

// How long a test waits for an event it needs: as long as ctest lets one test run, so that however busy the machine
// is, only a test whose event never comes fails (by ctest's time-out). A wait that must see nothing happen passes a
// short limit of its own. Header-only.
#pragma once

#include <chrono>

namespace quillo::test {

inline constexpr int kEventWaitMs = 300'000;
inline constexpr std::chrono::milliseconds kEventWait{kEventWaitMs};

}  // namespace quillo::test

/*
 * Provides the process clock and its conversion to Unix seconds. GetTickCountMs stores a pair of
 * readings, system time and tick count, and returns the stored system time plus the ticks elapsed
 * since. All of this state sits in one ClockState behind one lock, and SetClockSource swaps the
 * inputs and clears the state under the same lock.
 */
#include "zqlib/sys/util/TimeValue.h"

#include <time.h>

#include <mutex>

namespace zqsys {
namespace {

uint32_t SystemTickMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The cast drops the high bits, so this counter wraps after 2^32 ms, about 49.7 days.
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

int64_t SystemTimeCount() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000 + kUnixEpochAsTimeValue;
}

struct ClockState {
    std::mutex lock;
    ClockSource source;
    // 0 also means that no synchronisation has happened yet.
    int64_t syncWall = 0;      // system time at the last synchronisation
    int64_t syncCount = 0;     // monotonic reading (µs) at the last synchronisation
    uint32_t lastTick = 0;     // last raw tick reading
    int64_t wrapExtension = 0; // added 2^32 for every wrap of the tick counter

    // Caller holds the lock.
    int64_t MonotonicUs() {
        const uint32_t tick = source.tickMs ? source.tickMs() : SystemTickMs();
        // A reading below the last one counts as a wrap: 4294967290 followed by 5 gives
        // 4294967301, which is 11 ms later. The tick source must therefore never step back.
        if (tick < lastTick) wrapExtension += int64_t{1} << 32;
        lastTick = tick;
        return (static_cast<int64_t>(tick) + wrapExtension) * 1000;
    }
    int64_t SystemTime() { return source.systemTime ? source.systemTime() : SystemTimeCount(); }
};

ClockState& State() {
    static ClockState state;
    return state;
}

}  // namespace

TimeValue GetTickCountMs() {
    ClockState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.syncWall == 0) {
        s.syncCount = s.MonotonicUs();
        s.syncWall = s.SystemTime();
    }
    for (;;) {
        const int64_t elapsed = s.MonotonicUs() - s.syncCount;
        // Exactly 60000 ms still returns; 60001 takes a new pair of readings and goes round again
        // with elapsed near 0.
        if (elapsed / 1000 <= 60000) return TimeValue(s.syncWall + elapsed);
        s.syncCount = s.MonotonicUs();
        s.syncWall = s.SystemTime();
    }
}

int64_t ToUnixSeconds(const TimeValue& t) {
    // Without this test, the empty time would come out as -11644473600.
    if (t.IsEmpty()) return 0;
    return (t.GetCount() - kUnixEpochAsTimeValue) / 1000000;
}

void SetClockSource(ClockSource source) {
    ClockState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.source = std::move(source);
    // Ticks of different sources cannot be compared, so everything is cleared. With lastTick at 0,
    // the first reading is not mistaken for a wrap.
    s.syncWall = 0;
    s.syncCount = 0;
    s.lastTick = 0;
    s.wrapExtension = 0;
}

}  // namespace zqsys

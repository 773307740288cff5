// The tick source: the monotonic clock, or one a test installs and moves on by hand.
#include <atomic>
#include <ctime>
#include <mutex>

#include "Handles.h"
#include "qwin32.h"

namespace {

// Serves tick counts from the monotonic clock or from an installed source, with an atomic flag
// that spares the mutex when none is installed. Replacing the source also notifies waiters, after
// the lock is released.
struct Clock {
    std::mutex mutex;
    qwin32::TickSource source;
    std::atomic<bool> manual{false};
};

Clock& TheClock() {
    static auto* clock = new Clock;
    return *clock;
}

ULONGLONG Monotonic() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<ULONGLONG>(ts.tv_sec) * 1000u + static_cast<ULONGLONG>(ts.tv_nsec / 1000000);
}

}  // namespace

namespace qwin32 {

void SetTickSource(TickSource source) {
    {
        std::lock_guard<std::mutex> lock(TheClock().mutex);
        TheClock().manual = static_cast<bool>(source);
        TheClock().source = std::move(source);
    }
    TicksAdvanced();
}

void TicksAdvanced() { detail::NotifyWaiters(); }

}  // namespace qwin32

ULONGLONG GetTickCount64() {
    if (!TheClock().manual) return Monotonic();
    std::lock_guard<std::mutex> lock(TheClock().mutex);
    // The source is checked again because it may have been removed since the flag was read. It
    // runs under the mutex, so it must not call GetTickCount64 or SetTickSource.
    return TheClock().source ? TheClock().source() : Monotonic();
}

// The cast wraps to 0 after 2^32 ms, about 49.7 days.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

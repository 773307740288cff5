/*
 * Supplies the time for QLP time-outs, from the steady clock or an installed replacement, and a
 * condition wait that follows whichever is in use.
 */
#include "zqlib/protocol/qlp/QlpClock.h"

namespace zqprotocol {
namespace qlp {

namespace {
std::mutex g_clockMutex;
std::function<QlpTimePoint()> g_clock;

constexpr std::chrono::milliseconds kFakeClockSlice{2};

bool FakeClockInstalled() {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    return static_cast<bool>(g_clock);
}
}  // namespace

QlpTimePoint QlpNow() {
    std::function<QlpTimePoint()> clock;
    {
        std::lock_guard<std::mutex> lock(g_clockMutex);
        // Copied so that the clock runs outside the mutex and may itself call SetQlpClock.
        clock = g_clock;
    }
    return clock ? clock() : std::chrono::steady_clock::now();
}

void SetQlpClock(std::function<QlpTimePoint()> clock) {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    g_clock = std::move(clock);
}

bool QlpWaitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, QlpTimePoint deadline,
                  const std::function<bool()>& wake) {
    // wake() is tested before the deadline, so a result that arrives just in time still counts.
    while (!wake()) {
        if (QlpNow() >= deadline) {
            return false;
        }
        if (FakeClockInstalled()) {
            // A fake deadline means nothing in real time, hence short slices.
            condition.wait_for(lock, kFakeClockSlice);
        } else {
            condition.wait_until(lock, deadline);
        }
    }
    return true;
}

}  // namespace qlp
}  // namespace zqprotocol

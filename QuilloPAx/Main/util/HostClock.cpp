/*
 * Serves wall-clock time from a replaceable source and splits it into local fields and
 * milliseconds.
 */
#include "QuilloPAx/Main/util/HostClock.h"

#include <mutex>
#include <utility>

namespace Util {

namespace {
std::mutex g_clockMutex;
std::function<HostTimePoint()>& Clock() {
    static std::function<HostTimePoint()> clock;
    return clock;
}
}  // namespace

void SetHostClock(std::function<HostTimePoint()> clock) {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    Clock() = std::move(clock);
}

HostTimePoint HostNow() {
    // The clock function runs under this lock, so it must not call HostNow or SetHostClock itself.
    std::lock_guard<std::mutex> lock(g_clockMutex);
    return Clock() ? Clock()() : std::chrono::system_clock::now();
}

LocalStamp ToLocalStamp(HostTimePoint when) {
    LocalStamp stamp;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    long rest = static_cast<long>(ms % 1000);
    // Division rounds toward zero, so times before 1970 need a borrow: -1 ms becomes second -1 and
    // 999 ms.
    if (rest < 0) {
        rest += 1000;
        --seconds;
    }
    localtime_r(&seconds, &stamp.fields);
    stamp.milliseconds = static_cast<int>(rest);
    return stamp;
}

}  // namespace Util

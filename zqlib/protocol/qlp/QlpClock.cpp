#include "zqlib/protocol/qlp/QlpClock.h"

#include <mutex>

namespace zqprotocol {
namespace qlp {

namespace {
std::mutex g_clockMutex;
std::function<QlpTimePoint()> g_clock;
}  // namespace

QlpTimePoint QlpNow() {
    std::function<QlpTimePoint()> clock;
    {
        std::lock_guard<std::mutex> lock(g_clockMutex);
        clock = g_clock;
    }
    return clock ? clock() : std::chrono::steady_clock::now();
}

void SetQlpClock(std::function<QlpTimePoint()> clock) {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    g_clock = std::move(clock);
}

}  // namespace qlp
}  // namespace zqprotocol

// The monotonic clock that QLP connections measure their time-outs on. Tests install a fake to move time on
// without waiting; an empty function restores the steady clock.
#pragma once

#include <chrono>
#include <functional>

namespace zqprotocol {
namespace qlp {

using QlpTimePoint = std::chrono::steady_clock::time_point;

// Any thread.
QlpTimePoint QlpNow();
void SetQlpClock(std::function<QlpTimePoint()> clock);

}  // namespace qlp
}  // namespace zqprotocol

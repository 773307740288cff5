// The monotonic clock that QLP connections measure their time-outs on. Tests install a fake to move time on
// without waiting; an empty function restores the steady clock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace zqprotocol {
namespace qlp {

using QlpTimePoint = std::chrono::steady_clock::time_point;

// Any thread.
QlpTimePoint QlpNow();
void SetQlpClock(std::function<QlpTimePoint()> clock);

// Waits on condition (lock held, as for condition_variable::wait) until wake() is true or the QLP clock reaches
// deadline; answers wake(). With a fake clock installed the clock is read again every few milliseconds of real
// time, so moving the fake clock past the deadline ends the wait; a notification ends it at once either way.
bool QlpWaitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, QlpTimePoint deadline,
                  const std::function<bool()>& wake);

}  // namespace qlp
}  // namespace zqprotocol

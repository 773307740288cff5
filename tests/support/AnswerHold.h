// Keeps a fake's answer back until the test lets it go: the fake calls WaitWhileHeld() before it answers, so that
// a caller's own time-out is seen to end its wait however busy the machine is. Header-only.
#pragma once

#include <condition_variable>
#include <mutex>

namespace quillo::test {

class AnswerHold {
  public:
    void Hold() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = true;
    }
    void Release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = false;
        m_released.notify_all();
    }
    void WaitWhileHeld() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_released.wait(lock, [this] { return !m_held; });
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_held = false;
};

}  // namespace quillo::test

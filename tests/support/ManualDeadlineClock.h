// The clock of the HTTP stand-in's exchange deadlines, put forward by the test: an exchange meets its deadline at
// the instant the test moves the clock past it, however long the machine took to get there. Between moves the clock
// runs with the steady clock. Header-only.
#pragma once

#include <qwininet.h>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace quillo::test {

class ManualDeadlineClock {
  public:
    ManualDeadlineClock() {
        WinInetSetDeadlineClock(
            [this] { return std::chrono::steady_clock::now() + std::chrono::milliseconds(m_ms.load()); });
    }
    ~ManualDeadlineClock() { WinInetSetDeadlineClock({}); }
    ManualDeadlineClock(const ManualDeadlineClock&) = delete;
    ManualDeadlineClock& operator=(const ManualDeadlineClock&) = delete;

    // Moves the clock forward; every waiting exchange whose deadline this passes ends within about 50 ms.
    void Advance(std::chrono::milliseconds by) { m_ms += by.count(); }

  private:
    std::atomic<int64_t> m_ms{0};
};

}  // namespace quillo::test

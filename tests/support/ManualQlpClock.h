// A QLP clock moved only by the test: connections see time pass exactly at the instants the test sets, so
// multi-second cadences and time-outs run without waiting. Header-only, like HostQueue.h.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "zqlib/protocol/qlp/QlpClock.h"

namespace quillo::test {

class ManualQlpClock {
  public:
    ManualQlpClock() : m_base(std::chrono::steady_clock::now()) {
        zqprotocol::qlp::SetQlpClock([this] { return m_base + std::chrono::milliseconds(m_ms.load()); });
    }
    ~ManualQlpClock() { zqprotocol::qlp::SetQlpClock({}); }
    ManualQlpClock(const ManualQlpClock&) = delete;
    ManualQlpClock& operator=(const ManualQlpClock&) = delete;

    // Milliseconds since the clock was installed.
    void Set(int64_t ms) { m_ms = ms; }
    int64_t Now() const { return m_ms; }

  private:
    const zqprotocol::qlp::QlpTimePoint m_base;
    std::atomic<int64_t> m_ms{0};
};

}  // namespace quillo::test

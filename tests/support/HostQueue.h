// Runs the process event queue on the test thread, which stands in for the host thread: the place where zqlib
// delivers results, incoming requests and connection events. Header-only, so the support library needs no
// zqlib.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "tests/support/EventWait.h"
#include "zqlib/sys/util/EventQueue.h"

namespace quillo::test {

// Drains the queue until done() holds (true) or timeoutMs pass (false).
inline bool PumpHostQueue(const std::function<bool()>& done, int timeoutMs = kEventWaitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        zqsys::GetEventQueue().Drain();
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace quillo::test

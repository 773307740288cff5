// Runs the calling thread's message loop (PeekMessage and DispatchMessage) until a condition holds or a time
// limit passes; answers whether the condition held. Header-only.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <thread>

#include "tests/support/EventWait.h"

namespace quillo::test {

inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kEventWait) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done()) return true;
        MSG message;
        bool any = false;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            any = true;
            DispatchMessageW(&message);
            if (done()) return true;
        }
        if (std::chrono::steady_clock::now() >= end) return done();
        if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Dispatches what the queue holds now (one turn of the loop).
inline void PumpOnce() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

}  // namespace quillo::test

// What the client's window fuzzers share: a check that stops the run, and a turn of the calling thread's message
// queue (bounded, so that a message posting itself cannot hang the run).
#pragma once

#include <cstdlib>

#include <windows.h>

namespace quillo::fuzz {

inline void Check(bool condition) {
    if (!condition) std::abort();
}

inline void Pump() {
    MSG msg;
    for (int i = 0; i < 10000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

}  // namespace quillo::fuzz

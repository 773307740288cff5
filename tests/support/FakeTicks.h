// A manual tick source for the window system (GetTickCount, timers, input delays); restored on destruction.
#pragma once

#include <atomic>

#include <qwin32.h>

namespace quillo::test {

class FakeTicks {
public:
    explicit FakeTicks(ULONGLONG start = 1'000'000) : now_(start) {
        qwin32::SetTickSource([this] { return now_.load(); });
    }
    ~FakeTicks() { qwin32::SetTickSource(nullptr); }
    FakeTicks(const FakeTicks&) = delete;
    FakeTicks& operator=(const FakeTicks&) = delete;

    ULONGLONG Now() const { return now_; }
    void Advance(ULONGLONG milliseconds) {
        now_ += milliseconds;
        qwin32::TicksAdvanced();
    }

private:
    std::atomic<ULONGLONG> now_;
};

}  // namespace quillo::test

// CBizTimerAdapter: an agent's timer list. Managers add one-shot and repeating timers; the host's 1000 ms pump
// ticks the lists of all initialised agents on the host thread, so callbacks run there like every other manager
// code. Time is the monotonic QLP clock read in whole seconds, so one fake clock drives time-outs and timers and
// moving the wall clock moves nothing. Host thread only; no lock.
#pragma once

#include <boost/function.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace zqbiz {

class CBizTimerAdapter {
  public:
    using Callback = boost::function<void()>;

    struct InnerTimerFuncItem {
        bool done = false;
        bool repeating = false;
        int64_t interval = 0;  // microseconds
        int64_t start = 0;     // whole seconds of the QLP clock
        Callback callback;
        uint32_t id = 0;
    };

    CBizTimerAdapter() = default;
    CBizTimerAdapter(const CBizTimerAdapter&) = delete;
    CBizTimerAdapter& operator=(const CBizTimerAdapter&) = delete;

    // The new timer's id (never reused while the list lives); 0, and no timer, for an empty callback.
    uint32_t AddTimer(const Callback& callback, int64_t intervalUs, bool repeating);
    // Removes the timer with that id; 0 or an unknown id changes nothing.
    void RemoveTimer(uint32_t id);
    // Runs every timer whose interval is strictly less than the whole seconds passed since its start, in the
    // order of addition. A repeating timer restarts from this tick; a one-shot timer is removed. A timer removed
    // by an earlier callback of the same tick still runs; one added by a callback waits for the next tick. A
    // callback that throws is logged (Error) and the others run.
    void Tick();

    size_t GetCount() const { return m_items.size(); }

    // The clock the list reads: whole seconds of the QLP clock.
    static int64_t NowSeconds();

  private:
    std::vector<std::shared_ptr<InnerTimerFuncItem>> m_items;
    uint32_t m_lastId = 0;
};

}  // namespace zqbiz

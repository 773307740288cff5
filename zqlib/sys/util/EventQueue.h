// EventQueue: the process-wide host-thread queue. Worker threads (and the host thread itself, to defer work) post
// parameterless calls; the host drains them on its own thread when woken, in posting order, one at a time and
// without the queue's lock held, so a call may post, clear or call back into the library.
#pragma once

#include <boost/function.hpp>

#include <atomic>
#include <deque>
#include <mutex>

namespace zqsys {

class EventQueue {
public:
    typedef boost::function<void()> Callable;
    // Called after every post, on the posting thread, outside the lock; wakes the host.
    typedef int (*WakeFunction)();

    EventQueue() = default;
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // Installed once at library start-up; null (the initial value) wakes nobody.
    void SetWakeFunction(WakeFunction wake) { m_wake.store(wake); }

    // Any thread: append a copy of the call, then call the wake function.
    void Post(const Callable& call);

    // Host thread only: run calls from the front until the queue is empty, including calls posted meanwhile.
    // Empty calls are skipped. A call that throws is logged (Error) and the drain goes on with the next one, so
    // one faulty call never stops the host pump nor loses the work of others.
    void Drain();

    // Destroy every waiting call without running it (their destructors run on the calling thread).
    void Clear();

private:
    std::mutex m_lock;
    std::deque<Callable> m_items;
    std::atomic<WakeFunction> m_wake{nullptr};
};

// The process-wide queue, created on first use and kept for the life of the process.
EventQueue& GetEventQueue();

}  // namespace zqsys

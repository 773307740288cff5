/*
 * Hands calls from posting threads to a draining one through a deque guarded by a mutex. The lock
 * covers only changes to the deque; waking, running and bulk destruction happen outside it.
 */
#include "zqlib/sys/util/EventQueue.h"

#include <exception>

#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/Exception.h"

namespace zqsys {

void EventQueue::Post(const Callable& call) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_items.push_back(call);
    }
    // Loaded once, so the null test and the call use the same pointer even if it is replaced
    // meanwhile.
    if (WakeFunction wake = m_wake.load()) wake();
}

void EventQueue::Drain() {
    for (;;) {
        Callable call;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_items.empty()) return;
            // Swapping leaves an empty callable for pop_front to destroy under the lock.
            call.swap(m_items.front());
            m_items.pop_front();
        }
        if (!call) continue;
        try {
            call();
        } catch (const std::exception& e) {
            LogBizError3(L"EventQueue", L"Drain", L"A queued call threw: " + DescribeException(e));
        } catch (...) {
            LogBizError3(L"EventQueue", L"Drain", L"A queued call threw");
        }
    }
}

void EventQueue::Clear() {
    std::deque<Callable> dropped;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        dropped.swap(m_items);
    }
    // The dropped calls are destroyed here, outside the lock, so their destructors may post again.
}

EventQueue& GetEventQueue() {
    static EventQueue queue;
    return queue;
}

}  // namespace zqsys

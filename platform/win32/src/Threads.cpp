// Threads: each runs its start routine on a detached system thread; its handle becomes signalled with the exit
// code when the routine returns.
#include <condition_variable>
#include <thread>

#include "Handles.h"

namespace qwin32::detail {
namespace {

// State shared by the running thread, its creator and the holders of its handle. The thread's
// lambda holds a shared_ptr to it, so it outlives the handle if that goes first.
class Thread : public KernelObject {
public:
    bool IsSignaled(DWORD) override { return m_finished; }

    DWORD id = 0;
    bool started = false;  // guarded by WaitMutex()
    bool suspended = false;
    bool m_finished = false;
    // Stays STILL_ACTIVE until the start routine has returned.
    DWORD exitCode = STILL_ACTIVE;
};

}  // namespace
}  // namespace qwin32::detail

using namespace qwin32::detail;

// Starts the system thread, waits until it has recorded its id, and only then adds a handle.
// Unless created suspended, the thread may already be running start, or have finished, when the
// handle is returned.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId) {
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto thread = std::make_shared<Thread>();
    // Set before the system thread exists, so no lock is needed yet.
    thread->suspended = (creationFlags & CREATE_SUSPENDED) != 0;
    try {
        std::thread([thread, start, parameter] {
            {
                std::unique_lock<std::mutex> lock(WaitMutex());
                // Only the new thread can ask for its own id, which is why the creator has to wait
                // for started.
                thread->id = GetCurrentThreadId();
                thread->started = true;
                NotifyWaitersLocked();
            }
            // A suspended thread waits here until ResumeThread.
            std::shared_ptr<KernelObject> self = thread;
            // Turns the cleared suspended flag into something WaitForObjects can wait on; a thread
            // not created suspended passes straight through.
            struct Resumed : KernelObject {
                std::shared_ptr<Thread> t;
                bool IsSignaled(DWORD) override { return !t->suspended; }
            };
            auto resumed = std::make_shared<Resumed>();
            resumed->t = thread;
            std::shared_ptr<KernelObject> wait[] = {resumed};
            WaitForObjects(wait, 1, false, INFINITE);
            const DWORD code = start(parameter);
            // Taken only after start has returned, so user code runs without the lock. The exit
            // code and the finished flag change together under it.
            std::lock_guard<std::mutex> lock(WaitMutex());
            thread->exitCode = code;
            thread->m_finished = true;
            NotifyWaitersLocked();
        }).detach();
    } catch (const std::system_error&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    struct Started : KernelObject {
        std::shared_ptr<Thread> t;
        bool IsSignaled(DWORD) override { return t->started; }
    };
    // Started is signalled for a suspended thread too, because the flag is set before the wait for
    // ResumeThread.
    auto started = std::make_shared<Started>();
    started->t = thread;
    std::shared_ptr<KernelObject> wait[] = {started};
    WaitForObjects(wait, 1, false, INFINITE);
    if (threadId) *threadId = thread->id;
    return AddHandle(thread);
}

DWORD ResumeThread(HANDLE handle) {
    auto thread = LookupHandleAs<Thread>(handle);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return static_cast<DWORD>(-1);
    }
    std::lock_guard<std::mutex> lock(WaitMutex());
    // Suspension is a flag, not a count: the first call on a suspended thread returns 1, a second
    // returns 0.
    const DWORD previous = thread->suspended ? 1 : 0;
    thread->suspended = false;
    NotifyWaitersLocked();
    return previous;
}

HANDLE GetCurrentThread() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2)); }

DWORD GetThreadId(HANDLE handle) {
    // The pseudo-handle is a constant, not a table entry, so it is answered before the lookup.
    if (handle == GetCurrentThread()) return GetCurrentThreadId();
    auto thread = LookupHandleAs<Thread>(handle);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return thread->id;
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
    auto thread = LookupHandleAs<Thread>(handle);
    if (!thread || !exitCode) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(WaitMutex());
    *exitCode = thread->exitCode;
    return TRUE;
}

// Kernel objects behind HANDLE values, the handle table and the one wait mechanism every waitable object uses.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <functional>

#include "winbase.h"

namespace qwin32::detail {

// The Windows error for the errno of a failed file call.
DWORD ErrorFromErrno(int e);

// Every waitable object keeps its state under WaitMutex() and calls NotifyWaiters() after a change that may
// signal it. Objects whose state can change in another process answer NeedsPolling(); waits on them wake up
// every few milliseconds to look again.
std::mutex& WaitMutex();
void NotifyWaitersLocked();
void NotifyWaiters();

class KernelObject {
public:
    virtual ~KernelObject() = default;
    // Under WaitMutex(): true when a wait by thread tid would be satisfied now.
    virtual bool IsSignaled(DWORD tid) { return false; }
    // Under WaitMutex(): satisfies the wait (resets an auto-reset event, takes the mutex, counts down). Only called
    // after IsSignaled answered true in the same locked section.
    virtual void Acquire(DWORD tid) {}
    // Under WaitMutex(): IsSignaled and Acquire as one step. Objects shared with other processes override it, so
    // that a check and its taking cannot be split by another process.
    virtual bool TryAcquire(DWORD tid) {
        if (!IsSignaled(tid)) return false;
        Acquire(tid);
        return true;
    }
    virtual bool NeedsPolling() const { return false; }
    virtual bool Waitable() const { return true; }
};

HANDLE AddHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
template <typename T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}

// Wait on the objects; extraReady (under WaitMutex()) lets a message wait count its queue as one more object.
// Answers WAIT_OBJECT_0 + index, WAIT_TIMEOUT or WAIT_FAILED.
DWORD WaitForObjects(const std::shared_ptr<KernelObject>* objects, DWORD count, bool waitAll, DWORD milliseconds,
                     const std::function<bool()>* extraReady = nullptr);

// Under WaitMutex(): whether the calling thread's message queue holds something the wake mask asks for
// (defined by the message queues).
bool QueueHasInputLocked(DWORD wakeMask);

// Per-process named objects: one name space for events, mutexes and semaphores, as on Windows.
// Finds the live object of that name or makes one with create (which may answer null on failure); existed tells
// which. The lookup and the creation are one step, so two threads never make two objects of one name.
std::shared_ptr<KernelObject> FindOrCreateNamedObject(const std::wstring& name,
                                                      const std::function<std::shared_ptr<KernelObject>()>& create,
                                                      bool* existed);

}  // namespace qwin32::detail

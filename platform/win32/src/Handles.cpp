/*
 * Maps HANDLE values to shared kernel objects and runs the waits on them. A wait call turns its
 * handles into shared pointers, then loops in WaitForObjects: under WaitMutex() it tries to take
 * the objects, and if it can't, it sleeps until a notification, a poll tick or the deadline and
 * looks again. The UI thread's message waits sleep in the backend's event loop instead of on the
 * condition variable. The handle table and the name table have their own mutexes, so lookups don't
 * hold up waits. State a waiter depends on must change under WaitMutex(), or a wake can be missed.
 */
#include "Handles.h"

#include <chrono>
#include <functional>
#include <unordered_map>
#include <vector>

#include "qwin32.h"
#include "winuser.h"

namespace qwin32::detail {
namespace {

// One condition variable serves all waits, because a single wait can cover several objects.
std::condition_variable& WaitCv() {
    static std::condition_variable cv;
    return cv;
}

struct HandleTable {
    std::mutex mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
    // Handle values grow and are never reused, so a closed handle stays invalid.
    uintptr_t next = 0x1000;
};

HandleTable& Table() {
    static auto* table = new HandleTable;  // outlives static destructors of other objects
    return *table;
}

constexpr auto kPollInterval = std::chrono::milliseconds(5);

// How many message waits of the UI thread sleep in the backend's event loop (under WaitMutex()): while one does,
// every change that wakes waiters wakes that loop too.
int g_uiWaits = 0;

}  // namespace

std::mutex& WaitMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

// Needs WaitMutex() held, which also guards g_uiWaits. It wakes all waiters, since they share one
// condition variable and waking just one could pick a thread waiting for something else.
void NotifyWaitersLocked() {
    WaitCv().notify_all();
    if (g_uiWaits > 0)
        if (auto* backend = qwin32::UiBackend()) backend->Wake(0);
}

void NotifyWaiters() {
    std::lock_guard<std::mutex> lock(WaitMutex());
    WaitCv().notify_all();
}

// Values start at 0x1000 and step by 4, so the first handles are 0x1000, 0x1004 and 0x1008.
HANDLE AddHandle(std::shared_ptr<KernelObject> object) {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const uintptr_t value = t.next;
    t.next += 4;
    t.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

// The returned pointer keeps the object alive even if another thread closes the handle meanwhile;
// an unknown handle gives null.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == t.objects.end() ? nullptr : it->second;
}

DWORD WaitForObjects(const std::shared_ptr<KernelObject>* objects, DWORD count, bool waitAll, DWORD milliseconds,
                     const std::function<bool()>* extraReady) {
    const DWORD tid = GetCurrentThreadId();
    bool polling = false;
    // One object that needs polling makes the whole wait poll.
    for (DWORD i = 0; i < count; ++i) polling = polling || objects[i]->NeedsPolling();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);

    std::unique_lock<std::mutex> lock(WaitMutex());
    for (;;) {
        if (waitAll && count > 0) {
            bool all = true;
            // All objects are checked before the first is acquired, so a wait that can't finish
            // holds none of them.
            for (DWORD i = 0; i < count && all; ++i) all = objects[i]->IsSignaled(tid);
            if (all) {
                for (DWORD i = 0; i < count; ++i) objects[i]->Acquire(tid);
                return WAIT_OBJECT_0;
            }
        } else {
            // The lowest index wins when several objects are ready, and just that one is taken.
            for (DWORD i = 0; i < count; ++i)
                if (objects[i]->TryAcquire(tid)) return WAIT_OBJECT_0 + i;
        }
        if (extraReady && (*extraReady)()) return WAIT_OBJECT_0 + count;

        auto now = std::chrono::steady_clock::now();
        if (milliseconds != INFINITE && now >= deadline) return WAIT_TIMEOUT;
        // An endless wait sleeps at most an hour at a time here; the loop then starts over without
        // timing out.
        auto until = milliseconds == INFINITE ? now + std::chrono::hours(1) : deadline;
        if (polling) until = std::min(until, now + kPollInterval);
        // A message wait of the UI thread sleeps in the backend's event loop, which runs the toolkit's events.
        auto* backend = extraReady ? qwin32::UiBackend() : nullptr;
        if (backend && backend->IsUiThread(tid)) {
            // Rounds up, so 0.4 ms left becomes 1 ms rather than a zero wait that would spin.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
            // Counted before the lock is released, so a NotifyWaitersLocked() call that comes
            // before the backend sleeps already sees this wait.
            ++g_uiWaits;
            lock.unlock();
            backend->WaitForInput(tid, milliseconds == INFINITE && !polling ? INFINITE : static_cast<DWORD>(left));
            lock.lock();
            --g_uiWaits;
            continue;
        }
        WaitCv().wait_until(lock, until);
    }
}

namespace {
// Weak pointers let an object die with its last owner; its stale entry stays until the name is
// created again.
struct NamedObjects {
    std::mutex mutex;
    std::unordered_map<std::wstring, std::weak_ptr<KernelObject>> objects;
};
NamedObjects& Named() {
    static auto* named = new NamedObjects;
    return *named;
}
}  // namespace

std::shared_ptr<KernelObject> FindOrCreateNamedObject(const std::wstring& name,
                                                      const std::function<std::shared_ptr<KernelObject>()>& create,
                                                      bool* existed) {
    NamedObjects& n = Named();
    std::lock_guard<std::mutex> lock(n.mutex);
    auto it = n.objects.find(name);
    if (it != n.objects.end()) {
        if (auto object = it->second.lock()) {
            *existed = true;
            return object;
        }
    }
    *existed = false;
    // An empty create function makes this a pure lookup.
    auto object = create ? create() : nullptr;
    if (object) n.objects[name] = object;
    return object;
}

}  // namespace qwin32::detail

using namespace qwin32::detail;

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, DWORD wakeMask) {
    if (count > MAXIMUM_WAIT_OBJECTS || (count > 0 && !handles)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // Holding shared pointers keeps the objects alive through the wait, even if their handles are
    // closed. One bad handle fails the call before any waiting.
    std::vector<std::shared_ptr<KernelObject>> objects;
    for (DWORD i = 0; i < count; ++i) {
        auto object = LookupHandle(handles[i]);
        if (!object || !object->Waitable()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        objects.push_back(std::move(object));
    }
    if (wakeMask == 0) return WaitForObjects(objects.data(), count, waitAll, milliseconds);
    const std::function<bool()> ready = [wakeMask] { return QueueHasInputLocked(wakeMask); };
    return WaitForObjects(objects.data(), count, waitAll, milliseconds, &ready);
}

BOOL CloseHandle(HANDLE handle) {
    HandleTable& t = Table();
    std::shared_ptr<KernelObject> object;
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
        if (it == t.objects.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        object = std::move(it->second);
        t.objects.erase(it);
    }
    // The object may be released here, outside the table lock.
    object.reset();
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    return MsgWaitForMultipleObjects(count, handles, waitAll, milliseconds, 0);
}

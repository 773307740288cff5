// Windows, classes, message queues and timers. All records live under WaitMutex(), so that a message wait and a
// wait on kernel objects are one wait; window procedures are always called with no lock held.
#include "Windows.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Text.h"
#include "WindowDirectory.h"
#include "qwin32.h"
#include "qwin32bind.h"
#include "qwin32timers.h"

namespace qwin32::detail {

// The State is allocated on first use and never deleted, so thread_local destructors and late
// calls during process exit still find valid maps. Concurrent first calls are settled by the
// static initialisation, but the contents have no protection of their own: hold WaitMutex() around
// anything read or written through S().
State& S() {
    static auto* state = new State;
    return *state;
}

namespace {

// Window handles carry the process id in their upper half, so that a handle from another process is told apart
// and never collides with one of ours.
HWND NewWindowHandle() {
    // Needs WaitMutex(), as the counter is advanced without any guard of its own. Process 7 with
    // the counter at 5 gives 0x0000000700000005. IsWindow() and GetWindowThreadProcessId() shift
    // the value right by 32 to read the process id back, so the layout can't change here alone.
    const uint64_t value = (static_cast<uint64_t>(GetCurrentProcessId()) << 32) | S().nextWindow++;
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(value));
}

void ThreadQueueGone(DWORD tid);

// Removes the calling thread's queue and windows when the thread ends.
struct QueueOwner {
    // Zero means that MyQueueLocked() has not yet stored a thread id, and the destructor then does
    // nothing.
    DWORD tid = 0;
    ~QueueOwner() {
        if (tid) ThreadQueueGone(tid);
    }
};

}  // namespace

// Returns a shared reference, so the record stays usable after the lock is released even if the
// window is destroyed meanwhile. Needs WaitMutex(). A null or unknown handle gives null, and so
// does a handle of another process, since the map holds this process's windows.
std::shared_ptr<Window> FindLocked(HWND hwnd) {
    if (!hwnd) return nullptr;
    auto it = S().windows.find(reinterpret_cast<uintptr_t>(hwnd));
    return it == S().windows.end() ? nullptr : it->second;
}

// The same lookup without touching the reference count. The pointer is good just while the lock is
// held, because another thread may erase the window as soon as it is released; use FindLocked()
// for anything that outlives the lock.
Window* PeekLocked(HWND hwnd) {
    if (!hwnd) return nullptr;
    auto it = S().windows.find(reinterpret_cast<uintptr_t>(hwnd));
    return it == S().windows.end() ? nullptr : it->second.get();
}

// For callers that don't hold the lock. WaitMutex() is a plain std::mutex, which can't be taken
// twice by one thread, so code already under it has to use FindLocked() instead.
std::shared_ptr<Window> Find(HWND hwnd) {
    std::lock_guard<std::mutex> lock(WaitMutex());
    return FindLocked(hwnd);
}

// With create false this is a pure lookup, used for other threads, so that posting to a thread
// without a queue fails instead of making one that nobody reads. With create true a missing queue
// is made and entered under tid.
std::shared_ptr<Queue> QueueOfLocked(DWORD tid, bool create) {
    auto it = S().queues.find(tid);
    if (it != S().queues.end()) return it->second;
    if (!create) return nullptr;
    auto queue = std::make_shared<Queue>();
    queue->threadId = tid;
    S().queues[tid] = queue;
    return queue;
}

// Besides finding or making the queue, this arms the cleanup: the first call in a thread
// constructs the thread_local owner, whose destructor runs ThreadQueueGone() when the thread ends.
// A queue made for a thread by another route would not be removed that way.
std::shared_ptr<Queue> MyQueueLocked() {
    thread_local QueueOwner owner;
    const DWORD tid = GetCurrentThreadId();
    owner.tid = tid;
    return QueueOfLocked(tid, true);
}

// Called with WaitMutex() held, after the queue has been changed. It wakes both kinds of sleeper:
// threads blocked in WaitForObjects() and a thread that is waiting inside the UI backend. Leaving
// out either half would let a message sit unnoticed until something else woke its thread.
void Wake(DWORD tid) {
    NotifyWaitersLocked();
    if (auto* backend = qwin32::UiBackend()) backend->Wake(tid);
}

namespace {

// Runs from the thread's own exit. The windows are dropped without WM_DESTROY or WM_NCDESTROY, and
// their handles are collected so that UnpublishWindow() can be called after the lock is released.
void ThreadQueueGone(DWORD tid) {
    std::vector<HWND> gone;
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        auto queue = QueueOfLocked(tid, false);
        if (queue) {
            // A sender may still hold this queue through its shared pointer, so erasing it from
            // the map isn't enough. Clearing alive makes later use of it fail, and marking the
            // pending messages done lets the senders waiting in SendImpl() return instead of
            // blocking for good.
            queue->alive = false;
            for (auto& sent : queue->sent) sent->done = true;
            S().queues.erase(tid);
        }
        for (auto it = S().windows.begin(); it != S().windows.end();) {
            if (it->second->threadId == tid) {
                gone.push_back(it->second->hwnd);
                // erase() returns the next iterator, so the loop advances itself in both branches;
                // an increment in the loop header would skip the window after each erased one.
                it = S().windows.erase(it);
                ZChangedLocked();
            } else {
                ++it;
            }
        }
        NotifyWaitersLocked();
    }
    for (HWND hwnd : gone) UnpublishWindow(hwnd);
}

// Depends on the parent link, not on WS_CHILD. Owned windows count as top-level, since an owner is
// kept apart from the parent; message-only windows don't, which keeps them and the desktop window
// out of EnumWindows() and the published directory.
bool IsTopLevel(const Window& w) { return !w.parent && !w.messageOnly; }

void Publish(const Window& w) {
    if (IsTopLevel(w)) PublishWindow(w.hwnd, w.threadId, w.windowClass ? w.windowClass->name : L"", w.text);
}

// A name argument may be a small number in place of a pointer, and values below 0x10000 are taken
// as such. Null passes this test too, so callers that must tell null from an atom check for null
// first.
bool IsAtom(LPCWSTR name) { return reinterpret_cast<uintptr_t>(name) < 0x10000; }

// A null instance names the program's module. Called before the lock is taken, as it may enter the loader.
HINSTANCE ModuleOf(HINSTANCE instance) { return instance ? instance : GetModuleHandleW(nullptr); }

// The class a window of the given instance finds by this name: the instance's own, then a global class, then an
// instance-less one (the platform's own classes). An atom names exactly one class.
std::shared_ptr<WindowClass> FindClassLocked(LPCWSTR name, HINSTANCE module) {
    // The three passes over equal_range() give the precedence. If module A asks for a name that B
    // registered with CS_GLOBALCLASS and that also exists without an instance, the first pass
    // finds nothing, the second returns B's class and the third isn't reached. Had A registered
    // the name itself, the first pass would have won.
    if (!name) return nullptr;
    if (IsAtom(name)) {
        const ATOM atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
        for (auto& [key, c] : S().classes)
            if (c->atom == atom) return c;
        return nullptr;
    }
    const auto [first, last] = S().classes.equal_range(UpperKey(name));
    for (auto it = first; it != last; ++it)
        if (it->second->info.hInstance == module) return it->second;
    for (auto it = first; it != last; ++it)
        if (it->second->info.style & CS_GLOBALCLASS) return it->second;
    for (auto it = first; it != last; ++it)
        if (!it->second->info.hInstance) return it->second;
    return nullptr;
}

// The class this instance registered under the name: exactly its own, or for a null instance an instance-less
// class and then the program's. module is ModuleOf(instance).
std::multimap<std::wstring, std::shared_ptr<WindowClass>>::iterator OwnClassLocked(LPCWSTR name, HINSTANCE instance,
                                                                                  HINSTANCE module) {
    auto& classes = S().classes;
    // For a null instance this accepts a class with a null instance as well as the program's own.
    // The name branch below first looks for an exact match, so the instance-less class wins when
    // both exist; the atom branch needs no such order, because an atom names one class.
    const auto owned = [&](const WindowClass& c) {
        return c.info.hInstance == instance || (!instance && c.info.hInstance == module);
    };
    if (IsAtom(name)) {
        const ATOM atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
        for (auto it = classes.begin(); it != classes.end(); ++it)
            if (it->second->atom == atom && owned(*it->second)) return it;
        return classes.end();
    }
    const auto [first, last] = classes.equal_range(UpperKey(name));
    for (auto it = first; it != last; ++it)
        if (it->second->info.hInstance == instance) return it;
    for (auto it = first; it != last; ++it)
        if (owned(*it->second)) return it;
    return classes.end();
}

// Gives atoms and text names one key type for the props map: atom 5 becomes "#5", and a text name
// is passed through UpperKey(). Setting, reading and removing a property must all build the key
// here or they would miss each other. The name must not be null.
std::wstring PropKey(LPCWSTR name) {
    if (IsAtom(name)) return L"#" + std::to_wstring(reinterpret_cast<uintptr_t>(name));
    return UpperKey(name);
}

// True when msg passes GetMessage's window and range filters.
bool Matches(const MSG& msg, HWND filter, UINT min, UINT max) {
    // A filter of -1 selects messages that belong to no window, such as those from
    // PostThreadMessageW().
    if (filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) {
        if (msg.hwnd) return false;
    } else if (filter) {
        // A window filter also lets through messages for windows below it, so the parent links are
        // climbed from the message's window. The handle is compared before it is looked up, so a
        // message for a window that is already gone still matches a filter for that same handle.
        // Needs WaitMutex().
        HWND h = msg.hwnd;
        bool found = false;
        while (h && !found) {
            if (h == filter) found = true;
            auto w = FindLocked(h);
            h = w ? w->parent : nullptr;
        }
        if (!found) return false;
    }
    // Zero for both ends means no range at all. Otherwise both ends are included: 0x100 to 0x102
    // accepts 0x100, 0x101 and 0x102.
    if (min == 0 && max == 0) return true;
    return msg.message >= min && msg.message <= max;
}

// Reads the procedure at the time of the call, so a replacement made through GWLP_WNDPROC takes
// effect from the next message. The result is null for an unknown window.
WNDPROC ProcOf(HWND hwnd) {
    std::lock_guard<std::mutex> lock(WaitMutex());
    const Window* w = PeekLocked(hwnd);
    return w ? w->proc : nullptr;
}

}  // namespace

LRESULT InvokeProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return qwin32::CallProcedure(proc, hwnd, message, wParam, lParam);
}

// Call it without WaitMutex(): ProcOf() takes that lock itself, and the procedure that then runs
// may call any function here that takes it.
LRESULT CallProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return InvokeProc(ProcOf(hwnd), hwnd, message, wParam, lParam);
}

namespace {

// A depth and not a flag, because a procedure that is answering one sent message may itself wait
// and answer another. With two nested it goes 0, 1, 2, 1, 0, and InSendMessage() stays true until
// the outer one has returned.
thread_local int t_inSendMessage = 0;

// Runs the messages other threads sent to this thread. Called with the lock held; releases it around the calls.
void RunSentLocked(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Queue>& queue) {
    while (!queue->sent.empty()) {
        auto sent = queue->sent.front();
        // Taken off the queue before the lock is released. The procedure may pump messages or
        // send, which comes back into this function, and the same message would otherwise run a
        // second time. The local shared pointer keeps the record alive even if the sender has
        // given up meanwhile.
        queue->sent.pop_front();
        lock.unlock();
        ++t_inSendMessage;
        const LRESULT result = CallProc(sent->hwnd, sent->message, sent->wParam, sent->lParam);
        --t_inSendMessage;
        lock.lock();
        // The result is stored before done is set and both under the lock, so a sender that sees
        // done can rely on the result.
        sent->result = result;
        sent->done = true;
        NotifyWaitersLocked();
    }
}

// The next message for GetMessage or PeekMessage, or none. Called with the lock held.
bool NextMessageLocked(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Queue>& queue, LPMSG msg, HWND filter,
                       UINT min, UINT max, bool remove) {
    // The order of the steps in this function is the priority of messages: sent messages run first
    // and are not returned, then action timers, posted messages, quit, painting and at last
    // ordinary timers. A steady stream of posted messages therefore holds back painting and
    // WM_TIMER.
    RunSentLocked(lock, queue);
    // The window system's own timers run first; their actions may post or send.
    for (bool ran = !queue->timers.empty(); ran;) {
        ran = false;
        const uint64_t now = GetTickCount64();
        for (auto it = queue->timers.begin(); it != queue->timers.end(); ++it) {
            // Timers without an action belong to the application and are turned into WM_TIMER
            // further down, not run here.
            if (!it->action || it->due > now) continue;
            // The action is copied and the next due time set before the lock is released. While it
            // runs, the timer may be killed or the vector reallocated, so neither the iterator nor
            // the reference may be used afterwards; moving due forward first also keeps a nested
            // message loop from running the same action again at once.
            std::function<void()> action = it->action;
            it->due = now + it->elapse;
            lock.unlock();
            action();
            lock.lock();
            // The scan starts again from the beginning, since the list may have changed while the
            // lock was released. It ends after a pass that finds no due action.
            ran = true;
            break;
        }
    }
    for (auto it = queue->posted.begin(); it != queue->posted.end(); ++it) {
        if (!Matches(*it, filter, min, max)) continue;
        *msg = *it;
        // Without removal the message stays where it is and the next call finds it again. The
        // iterator isn't used after the erase, as the function returns.
        if (remove) queue->posted.erase(it);
        queue->lastMessageTime = msg->time;
        return true;
    }
    // Quit is a flag that is looked at after the posted messages, so what was posted before
    // PostQuitMessage() is still delivered first. The range filter is not applied to it, but a
    // filter for a particular window holds it back until a call without one.
    if (queue->quit && (filter == nullptr || filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)))) {
        *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue->quitCode), 0, GetTickCount(), {0, 0}};
        if (remove) queue->quit = false;
        return true;
    }
    // Skipped when the range leaves out WM_PAINT, so that a caller asking for other messages isn't
    // handed a paint. The window filter is passed on to NextPaintLocked().
    if ((min == 0 && max == 0) || (WM_PAINT >= min && WM_PAINT <= max)) {
        if (NextPaintLocked(queue, filter, msg)) return true;
    }
    if (queue->timers.empty()) return false;
    const uint64_t now = GetTickCount64();
    for (Timer& t : queue->timers) {
        if (t.action || t.due > now) continue;
        MSG timer{t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), static_cast<DWORD>(now), {0, 0}};
        if (!Matches(timer, filter, min, max)) continue;
        *msg = timer;
        // The next due time counts from now and not from the old one, so missed periods are not
        // made up. With a period of 100, due at 1000 and read at 1350, there is one WM_TIMER and
        // the next is due at 1450. If the message is just peeked at, the timer stays due.
        if (remove) t.due = now + t.elapse;
        return true;
    }
    return false;
}

// Returns 0 when a timer is already due and INFINITE when there are none. Due at 1500 with the
// clock at 1200 gives 300. Action timers count as well, because a sleeping thread has to wake to
// run them. Longer waits are capped at 0x7FFFFFFF, which keeps them from being cut off or read as
// INFINITE.
DWORD MillisecondsToNextTimerLocked(const Queue& queue) {
    if (queue.timers.empty()) return INFINITE;
    const uint64_t now = GetTickCount64();
    uint64_t next = UINT64_MAX;
    for (const Timer& t : queue.timers) next = std::min(next, t.due);
    return next <= now ? 0 : static_cast<DWORD>(std::min<uint64_t>(next - now, 0x7FFFFFFF));
}

// Waits until something arrives in the queue or its next timer is due. Called with the lock held.
void WaitForQueueLocked(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Queue>& queue) {
    const DWORD wait = MillisecondsToNextTimerLocked(*queue);
    // Tells the wait when to stop, whatever the caller's filter is. GetMessageW() therefore has to
    // look again after waking: the arrival may be a sent message that yields nothing to return, or
    // a message that its filter rejects.
    const std::function<bool()> ready = [&] {
        return !queue->sent.empty() || !queue->posted.empty() || queue->quit || MillisecondsToNextTimerLocked(*queue) == 0;
    };
    // The lock is given up for the wait, since other threads need it to post anything. State read
    // before this point may be out of date once the lock is taken again.
    lock.unlock();
    WaitForObjects(nullptr, 0, false, wait, &ready);
    lock.lock();
}

}  // namespace

// On the UI thread, the backend's pending events run before the queue is looked at, so that its input turns
// into messages. No lock held.
static void RunUiEvents() {
    auto* backend = qwin32::UiBackend();
    const DWORD tid = GetCurrentThreadId();
    if (backend && backend->IsUiThread(tid)) backend->WaitForInput(tid, 0);
}

bool PostTo(DWORD tid, const MSG& msg) {
    std::lock_guard<std::mutex> lock(WaitMutex());
    // A thread posting to itself gets a queue if it has none yet. Another thread must already have
    // one, from creating a window or reading messages for example; if not, the post fails and the
    // message is dropped.
    auto queue = tid == GetCurrentThreadId() ? MyQueueLocked() : QueueOfLocked(tid, false);
    if (!queue || !queue->alive) return false;
    queue->posted.push_back(msg);
    Wake(tid);
    return true;
}

namespace {

// Finds the window's thread first. On that thread the procedure is called directly, with no queue
// and no timeout; on any other the message is queued there and this thread waits. *ok tells a
// failed send from a procedure that returned 0.
LRESULT SendImpl(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeout, bool* ok) {
    DWORD threadId;
    WNDPROC proc;
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        const Window* w = PeekLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            *ok = false;
            return 0;
        }
        threadId = w->threadId;
        proc = w->proc;
    }
    *ok = true;
    if (threadId == GetCurrentThreadId()) return InvokeProc(proc, hwnd, message, wParam, lParam);
    // Shared between this thread and the receiver, since either may be done with it first: after a
    // timeout this function returns while the receiver may still be writing the result.
    auto sent = std::make_shared<SentMessage>();
    *sent = SentMessage{hwnd, message, wParam, lParam};
    std::unique_lock<std::mutex> lock(WaitMutex());
    auto target = QueueOfLocked(threadId, false);
    if (!target || !target->alive) {
        *ok = false;
        return 0;
    }
    target->sent.push_back(sent);
    Wake(threadId);
    // Gives the sender a queue even if it had none, so that other threads can send to it while it
    // waits in the loop below.
    auto mine = MyQueueLocked();
    // A fixed end point, so that waking up to answer other messages doesn't start the timeout
    // afresh. With 500 ms at tick 10000 the deadline is 10500, and a pass at 10200 waits at most
    // 300 more.
    const uint64_t deadline = timeout == INFINITE ? UINT64_MAX : GetTickCount64() + timeout;
    // While waiting, this thread still answers what others send to it, so two threads sending to each other
    // do not lock up.
    while (!sent->done) {
        RunSentLocked(lock, mine);
        // Answering other messages releases the lock, and the reply may have come in during that
        // time. Checking again here keeps a finished send from being reported as timed out.
        if (sent->done) break;
        const uint64_t now = GetTickCount64();
        if (now >= deadline) {
            auto& pending = target->sent;
            // Takes the message back so that the receiver doesn't run it after the caller has been
            // told of the failure. If it has already been started, it is no longer in the list; it
            // then runs to its end and its result is dropped.
            pending.erase(std::remove(pending.begin(), pending.end(), sent), pending.end());
            SetLastError(ERROR_TIMEOUT);
            *ok = false;
            return 0;
        }
        const DWORD wait = deadline == UINT64_MAX ? INFINITE : static_cast<DWORD>(deadline - now);
        // Also wakes for messages sent to this thread, not just for the reply. Without that, a
        // receiver that sends back to this thread while handling the message would leave both
        // waiting.
        const std::function<bool()> ready = [&] { return sent->done || !mine->sent.empty(); };
        lock.unlock();
        WaitForObjects(nullptr, 0, false, wait, &ready);
        lock.lock();
    }
    return sent->result;
}

}  // namespace

LONG_PTR ExtraSlot(std::vector<BYTE>& extra, int index, const LONG_PTR* value) {
    // The whole LONG_PTR has to fit. With 16 extra bytes and an 8-byte LONG_PTR, index 8 is the
    // last one accepted and 9 fails. Negative indexes that the callers' switches don't recognise
    // end here as well.
    if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > extra.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    LONG_PTR old;
    // Copied bytewise, because an index need not be a multiple of the value's alignment. A null
    // value pointer makes this a pure read; otherwise the old contents are returned and then
    // replaced.
    std::memcpy(&old, extra.data() + index, sizeof old);
    if (value) std::memcpy(extra.data() + index, value, sizeof *value);
    return old;
}

// Tells the backend, if there is one, that a window's state is different. The callers here release
// WaitMutex() first.
void Changed(HWND hwnd) {
    if (auto* backend = qwin32::UiBackend()) backend->WindowChanged(hwnd);
}

namespace {

// Every window below hwnd (children and owned windows), deepest first, then hwnd itself.
void CollectForDestroyLocked(HWND hwnd, std::vector<HWND>* out) {
    // References are gathered before going deeper, so the recursion isn't walking the map that the
    // caller iterates over. If R has children A and B, made in that order, and A has child C, the
    // output is C, A, B, R.
    std::vector<std::shared_ptr<Window>> below;
    for (auto& [v, w] : S().windows)
        if ((w->parent == hwnd || w->owner == hwnd) && !w->destroying) below.push_back(w);
    std::sort(below.begin(), below.end(), [](auto& a, auto& b) { return a->order < b->order; });
    for (auto& w : below) {
        // Marked before the recursion, so a window reached both as a child and as an owned window
        // is listed once and a ring of owners comes to an end. The top window must be marked by
        // the caller.
        w->destroying = true;
        CollectForDestroyLocked(w->hwnd, out);
    }
    out->push_back(hwnd);
}

// The result is in order of creation, not in Z order; ZOrderLocked() gives the latter. keep runs
// under the lock and must not call anything that takes it.
std::vector<std::shared_ptr<Window>> SortedLocked(const std::function<bool(const Window&)>& keep) {
    std::vector<std::shared_ptr<Window>> list;
    for (auto& [v, w] : S().windows)
        if (keep(*w)) list.push_back(w);
    std::sort(list.begin(), list.end(), [](auto& a, auto& b) { return a->order < b->order; });
    return list;
}

bool Enumerate(const std::function<bool(const Window&)>& keep, WNDENUMPROC callback, LPARAM lParam) {
    std::vector<HWND> handles;
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        for (auto& w : SortedLocked(keep)) handles.push_back(w->hwnd);
    }
    // The callback runs without the lock on a list made beforehand. It may create or destroy
    // windows: those gone by their turn are skipped, and new ones are not visited. False means
    // that the callback stopped the walk.
    for (HWND h : handles)
        if (IsWindow(h) && !callback(h, lParam)) return false;
    return true;
}

bool IsDescendantLocked(HWND parent, const Window& w) {
    // Starts at the parent, so a window is not its own descendant, and a null parent matches
    // nothing. Owner links are not followed.
    HWND h = w.parent;
    while (h) {
        if (h == parent) return true;
        auto p = FindLocked(h);
        h = p ? p->parent : nullptr;
    }
    return false;
}

}  // namespace

// Adds up window and client offsets from hwnd to its outermost parent, as each rect is relative to
// the client area of the parent. A top-level window at x 100 with a client offset of 8 and a child
// at 20 with no offset give 128 for the child's client area. A null handle gives 0,0.
POINT ClientOriginLocked(HWND hwnd) {
    POINT origin{0, 0};
    while (hwnd) {
        const Window* p = PeekLocked(hwnd);
        if (!p) break;
        origin.x += p->rect.left + p->client.left;
        origin.y += p->rect.top + p->client.top;
        hwnd = p->parent;
    }
    return origin;
}

RECT ScreenRectLocked(const Window& w) {
    // Starts from the parent's client origin, not the window's own, which would add its rect a
    // second time.
    const POINT origin = ClientOriginLocked(w.parent);
    return Offset(w.rect, origin.x, origin.y);
}

// A window counts as visible when it and each of its parents has WS_VISIBLE. Being covered or off
// screen plays no part, nor does the owner, and a broken parent link counts as hidden.
bool IsVisibleLocked(const Window& w) {
    for (const Window* p = &w; p;) {
        if (!(p->style & WS_VISIBLE)) return false;
        if (!p->parent) return true;
        p = PeekLocked(p->parent);
    }
    return false;
}

const std::vector<std::shared_ptr<Window>>& ZOrderLocked(HWND parent) {
    auto cached = S().zCache.find(parent);
    // A cached list is returned without any check. Code that creates or removes a window, or
    // changes its parent, its destroying mark or its topmost style, therefore calls
    // ZChangedLocked() afterwards. The reference may be used just while the lock is held and
    // before such a change.
    if (cached != S().zCache.end()) return cached->second;
    std::vector<std::shared_ptr<Window>> list;
    for (auto& [v, w] : S().windows)
        if (w->parent == parent && !w->messageOnly && !w->destroying) list.push_back(w);
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        // Topmost windows come before all others, whatever their z, and within each group the
        // lower z is nearer the front. A topmost window with z 5 therefore stands before an
        // ordinary one with z -3.
        const bool ta = (a->exStyle & WS_EX_TOPMOST) != 0, tb = (b->exStyle & WS_EX_TOPMOST) != 0;
        if (ta != tb) return ta;
        return a->z < b->z;
    });
    return S().zCache[parent] = std::move(list);
}

void RunModalLoop(HWND owner, bool* done, const std::function<bool(const MSG&)>& handle,
                  const std::function<DWORD()>& idle) {
    bool quit = false;
    int quitCode = 0;
    while (!*done && IsWindow(owner)) {
        MSG msg;
        // Reading a message also runs sent messages and action timers, so *done may become true
        // even when nothing is returned.
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit = true;
                quitCode = static_cast<int>(msg.wParam);
                break;
            }
            // A true result means that the handler has used up the message; it then gets no
            // translation and isn't dispatched.
            if (!handle(msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            continue;
        }
        const DWORD wait = idle();
        // The idle callback may itself end the loop. Without this second look the thread could go
        // to sleep with nothing left to wake it.
        if (*done) break;
        if (auto* backend = qwin32::UiBackend()) {
            backend->WaitForInput(GetCurrentThreadId(), wait);
        } else {
            std::unique_lock<std::mutex> lock(WaitMutex());
            auto queue = MyQueueLocked();
            const std::function<bool()> ready = [&] { return !queue->sent.empty() || !queue->posted.empty() || queue->quit; };
            lock.unlock();
            WaitForObjects(nullptr, 0, false, wait, &ready);
        }
    }
    // The quit was removed from the queue to end this loop, so it is put back with its exit code
    // for the loop outside, which has to end too. This is done after the loop, as doing it inside
    // would just read it again.
    if (quit) PostQuitMessage(quitCode);
}

bool QueueHasInputLocked(DWORD wakeMask) {
    // Looks without creating, so that waiting on kernel objects doesn't give a thread a message
    // queue. A waiting quit is counted as a posted message, and due action timers count under
    // QS_TIMER although they yield no WM_TIMER.
    auto queue = QueueOfLocked(GetCurrentThreadId(), false);
    if (!queue) return false;
    if ((wakeMask & QS_SENDMESSAGE) && !queue->sent.empty()) return true;
    if ((wakeMask & (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE | QS_INPUT | QS_HOTKEY)) && (!queue->posted.empty() || queue->quit))
        return true;
    if (wakeMask & QS_TIMER) {
        const uint64_t now = GetTickCount64();
        for (const Timer& t : queue->timers)
            if (t.due <= now) return true;
    }
    return false;
}

}  // namespace qwin32::detail

using namespace qwin32::detail;

// ---- classes

ATOM RegisterClassExW(const WNDCLASSEXW* info) {
    // The atom test also guards the UpperKey() call below, which needs a real string and not a
    // small number.
    if (!info || !info->lpszClassName || IsAtom(info->lpszClassName) || !info->lpfnWndProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::mutex> lock(WaitMutex());
    const auto [first, last] = S().classes.equal_range(UpperKey(info->lpszClassName));
    for (auto it = first; it != last; ++it) {
        // A name may be taken once per instance. Different modules can register the same one,
        // which is why the map allows equal keys and FindClassLocked() has to choose among them.
        if (it->second->info.hInstance == info->hInstance) {
            SetLastError(ERROR_CLASS_ALREADY_EXISTS);
            return 0;
        }
    }
    auto c = std::make_shared<WindowClass>();
    c->name = info->lpszClassName;
    c->info = *info;
    if (info->lpszMenuName && !IsAtom(info->lpszMenuName)) c->menuName = info->lpszMenuName;
    // The stored structure is pointed at the record's own copies, so the caller's strings may be
    // freed after registration. The record lives on the heap and isn't moved, which keeps these
    // pointers valid. A menu given as a number has no text to copy and is kept as it is.
    c->info.lpszClassName = c->name.c_str();
    c->info.lpszMenuName = c->menuName.empty() ? info->lpszMenuName : c->menuName.c_str();
    c->atom = S().nextAtom++;
    c->extra.assign(static_cast<size_t>(std::max(0, info->cbClsExtra)), 0);
    S().classes.emplace(UpperKey(c->name), c);
    return c->atom;
}

ATOM RegisterClassExA(const WNDCLASSEXA* info) {
    if (!info || !info->lpszClassName || IsAtom(reinterpret_cast<LPCWSTR>(info->lpszClassName))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::wstring name = AnsiArg(info->lpszClassName);
    // A menu name can be a number as well as text, and converting the number would read from a bad
    // address. The converted strings are locals; that is enough, because RegisterClassExW() makes
    // its own copies before it returns.
    const bool menuIsText = info->lpszMenuName && !IsAtom(reinterpret_cast<LPCWSTR>(info->lpszMenuName));
    const std::wstring menu = menuIsText ? AnsiArg(info->lpszMenuName) : std::wstring();
    WNDCLASSEXW ex = {sizeof(WNDCLASSEXW), info->style, info->lpfnWndProc, info->cbClsExtra, info->cbWndExtra,
                      info->hInstance, info->hIcon, info->hCursor, info->hbrBackground,
                      menuIsText ? menu.c_str() : reinterpret_cast<LPCWSTR>(info->lpszMenuName), name.c_str(),
                      info->hIconSm};
    return RegisterClassExW(&ex);
}

ATOM RegisterClassW(const WNDCLASSW* info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WNDCLASSEXW ex = {sizeof(WNDCLASSEXW), info->style, info->lpfnWndProc, info->cbClsExtra, info->cbWndExtra,
                      info->hInstance, info->hIcon, info->hCursor, info->hbrBackground, info->lpszMenuName,
                      info->lpszClassName, nullptr};
    return RegisterClassExW(&ex);
}

ATOM RegisterClassA(const WNDCLASSA* info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::wstring name = AnsiArg(info->lpszClassName);
    WNDCLASSEXW ex = {sizeof(WNDCLASSEXW), info->style, info->lpfnWndProc, info->cbClsExtra, info->cbWndExtra,
                      info->hInstance, info->hIcon, info->hCursor, info->hbrBackground, nullptr,
                      info->lpszClassName ? name.c_str() : nullptr, nullptr};
    return RegisterClassExW(&ex);
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance) {
    if (!className) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    const HINSTANCE module = ModuleOf(instance);
    std::lock_guard<std::mutex> lock(WaitMutex());
    auto it = OwnClassLocked(className, instance, module);
    if (it == S().classes.end()) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    for (auto& [v, w] : S().windows) {
        // Windows are compared by the class record and not by name, so windows of a same-named
        // class from another module don't stand in the way.
        if (w->windowClass == it->second) {
            SetLastError(ERROR_CLASS_HAS_WINDOWS);
            return FALSE;
        }
    }
    S().classes.erase(it);
    return TRUE;
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance) {
    if (IsAtom(reinterpret_cast<LPCWSTR>(className))) return UnregisterClassW(reinterpret_cast<LPCWSTR>(className), instance);
    const std::wstring name = AnsiArg(className);
    return UnregisterClassW(name.c_str(), instance);
}

BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR className, LPWNDCLASSEXW info) {
    const HINSTANCE module = ModuleOf(instance);
    std::lock_guard<std::mutex> lock(WaitMutex());
    auto c = FindClassLocked(className, module);
    if (!c || !info) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *info = c->info;
    return TRUE;
}

// ---- windows

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    // Sets up the whole record under the lock and enters it in the map before any message is sent,
    // so that the procedure can already use the handle during WM_NCCREATE. The local shared
    // pointer keeps the record alive even if the procedure destroys the window.
    auto w = std::make_shared<Window>();
    const HINSTANCE module = ModuleOf(instance);
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        auto c = FindClassLocked(className, module);
        if (!c) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        const bool messageOnly = parent == HWND_MESSAGE;
        if (parent && !messageOnly && !FindLocked(parent)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        if ((style & WS_CHILD) && (!parent || messageOnly)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        w->hwnd = NewWindowHandle();
        w->windowClass = c;
        w->proc = c->info.lpfnWndProc;
        w->text = WideArg(windowName);
        w->style = style;
        w->exStyle = exStyle;
        // There is no placement logic for CW_USEDEFAULT; it counts as 0. A default x with a width
        // of 300 gives left 0 and right 300. The size has to be replaced too, since the raw
        // constant would overflow when added to the position.
        const int cx = x == CW_USEDEFAULT ? 0 : x;
        const int cy = y == CW_USEDEFAULT ? 0 : y;
        const int cw = width == CW_USEDEFAULT ? 0 : width;
        const int ch = height == CW_USEDEFAULT ? 0 : height;
        w->rect = RECT{cx, cy, cx + cw, cy + ch};
        w->messageOnly = messageOnly;
        if (style & WS_CHILD) {
            w->parent = parent;
            // For a child window the menu argument carries the control id, which GetDlgItem()
            // searches for. For other windows no id is set here.
            w->id = reinterpret_cast<LONG_PTR>(menu);
        } else if (parent && !messageOnly) {
            // A top-level window given a parent is owned by that window's top-level ancestor.
            HWND root = parent;
            for (auto p = FindLocked(root); p && p->parent; p = FindLocked(root)) root = p->parent;
            w->owner = root;
        }
        w->instance = instance ? instance : c->info.hInstance;
        w->extra.assign(static_cast<size_t>(std::max(0, c->info.cbWndExtra)), 0);
        w->threadId = GetCurrentThreadId();
        w->order = S().nextOrder++;
        // New child windows go to the bottom of their siblings, new top-level windows to the top.
        w->z = (style & WS_CHILD) ? S().nextBottom++ : S().nextTop--;
        // Called for its side effect. The thread needs a queue for messages to this window, and
        // the call also arms the cleanup that removes the window when the thread ends.
        MyQueueLocked();
        S().windows[reinterpret_cast<uintptr_t>(w->hwnd)] = w;
        ZChangedLocked();
    }
    const HWND hwnd = w->hwnd;
    CREATESTRUCTW cs = {param, w->instance, menu, parent, w->rect.bottom - w->rect.top, w->rect.right - w->rect.left,
                        w->rect.top, w->rect.left, static_cast<LONG>(style), windowName, className, exStyle};
    // The procedure can refuse twice, by returning 0 from WM_NCCREATE or -1 from WM_CREATE. The
    // client area is computed in between, so WM_CREATE already sees its size.
    bool created = CallProc(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) != 0;
    if (created && IsWindow(hwnd)) {
        RecalcClient(hwnd, nullptr);
        created = CallProc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) != -1;
    }
    if (!created) {
        // A refused window goes through the ordinary destruction, so its procedure still gets
        // WM_DESTROY and WM_NCDESTROY and can release what it had set up.
        DestroyWindow(hwnd);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The procedure may have destroyed the window while handling WM_CREATE and still returned
    // success. The handle is dead then and must not be handed out; this check is repeated before
    // activation because drawing runs procedures too.
    if (!IsWindow(hwnd)) return nullptr;
    if (style & WS_VISIBLE) {
        RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
        // Shown as it is made, a top-level window is activated, as showing it would.
        if (!(style & WS_CHILD) && !w->messageOnly && !(exStyle & WS_EX_NOACTIVATE) && IsWindow(hwnd))
            SetActiveWindow(hwnd);
    }
    Publish(*w);
    if (auto* backend = qwin32::UiBackend()) backend->WindowCreated(hwnd);
    return hwnd;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    // Null counts as an atom here and is passed on unchanged, so the wide function reports it as a
    // class not found.
    const bool atom = IsAtom(reinterpret_cast<LPCWSTR>(className));
    const std::wstring cls = atom ? std::wstring() : AnsiArg(className);
    const std::wstring name = AnsiArg(windowName);
    return CreateWindowExW(exStyle, atom ? reinterpret_cast<LPCWSTR>(className) : cls.c_str(),
                           windowName ? name.c_str() : nullptr, style, x, y, width, height, parent, menu, instance,
                           param);
}

BOOL DestroyWindow(HWND hwnd) {
    std::vector<HWND> order;
    HWND owner = nullptr;  // activated in place of the window when that was active
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        auto w = FindLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (w->threadId != GetCurrentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (w->destroying) return TRUE;  // already on its way out (DestroyWindow from its own WM_DESTROY)
        // Set before anything is collected, so that the recursion doesn't list this window again,
        // and before any message is sent, so that a nested DestroyWindow() from a handler returns
        // at once.
        w->destroying = true;
        CollectForDestroyLocked(hwnd, &order);
        ZChangedLocked();
        auto queue = MyQueueLocked();
        // Read before ForgetWindowLocked() is run on the window and its descendants. The
        // activation itself waits until the end, when the windows are gone and no lock is held.
        if (queue->active == hwnd) owner = w->owner;
        for (HWND h : order) ForgetWindowLocked(*queue, h);
    }
    FlushCaret();
    // WM_DESTROY goes to a window before the windows below it, WM_NCDESTROY after them.
    for (auto it = order.rbegin(); it != order.rend(); ++it) CallProc(*it, WM_DESTROY, 0, 0);
    for (HWND h : order) {
        CallProc(h, WM_NCDESTROY, 0, 0);
        {
            std::lock_guard<std::mutex> lock(WaitMutex());
            // Looked up again, because the procedure has just run without the lock. The record
            // stays in the map until after WM_NCDESTROY, so a handler can still read the window's
            // text, properties and extra bytes.
            auto w = FindLocked(h);
            if (w) {
                if (auto queue = QueueOfLocked(w->threadId, false)) {
                    auto& timers = queue->timers;
                    // Both the application's timers and those with an action go. One left behind
                    // would keep waking the thread for a window that no longer exists.
                    timers.erase(std::remove_if(timers.begin(), timers.end(), [h](const Timer& t) { return t.hwnd == h; }),
                                 timers.end());
                }
                S().windows.erase(reinterpret_cast<uintptr_t>(h));
                ZChangedLocked();
                if (S().foreground == h) S().foreground = nullptr;
            }
        }
        UnpublishWindow(h);
        if (auto* backend = qwin32::UiBackend()) backend->WindowDestroyed(h);
    }
    if (owner && IsWindow(owner)) SetActiveWindow(owner);
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    if (!hwnd) return FALSE;
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        if (PeekLocked(hwnd)) return TRUE;
    }
    const uint64_t value = reinterpret_cast<uintptr_t>(hwnd);
    // A handle with this process's id that isn't in the map is stale, so no lookup in the
    // published directory is needed. Just handles from other processes go on to it.
    if ((value >> 32) == GetCurrentProcessId()) return FALSE;
    DWORD pid = 0;
    return LookupPublishedWindow(hwnd, &pid, nullptr, nullptr) ? TRUE : FALSE;
}

BOOL IsChild(HWND parent, HWND hwnd) {
    std::lock_guard<std::mutex> lock(WaitMutex());
    auto w = FindLocked(hwnd);
    return w && IsDescendantLocked(parent, *w);
}

BOOL IsWindowVisible(HWND hwnd) {
    std::lock_guard<std::mutex> lock(WaitMutex());
    for (auto w = FindLocked(hwnd); w; w = FindLocked(w->parent)) {
        if (!(w->style & WS_VISIBLE)) return FALSE;
        if (!w->parent) return TRUE;
    }
    return FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
    auto w = Find(hwnd);
    return w && !(w->style & WS_DISABLED);
}


BOOL EnableWindow(HWND hwnd, BOOL enable) {
    bool wasDisabled;
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        auto w = FindLocked(hwnd);
        if (!w) return FALSE;
        wasDisabled = (w->style & WS_DISABLED) != 0;
        if (enable) w->style &= ~static_cast<DWORD>(WS_DISABLED);
        else w->style |= WS_DISABLED;
    }
    // Nothing is sent if the state stays the same. For a disabled window and enable 1, wasDisabled
    // is true and !enable is false, so they differ and WM_ENABLE goes out; for an enabled one both
    // are false and the function returns.
    if (wasDisabled == !enable) return wasDisabled;
    SendMessageW(hwnd, WM_ENABLE, enable, 0);
    Changed(hwnd);
    return wasDisabled;
}

// ---- text

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
    if (!Find(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The text travels as a message and isn't written here, so a window procedure can keep or
    // refuse it. DefWindowProcW() is what stores it in the record. A null text is sent as an empty
    // string.
    return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : L"")) ? TRUE : FALSE;
}

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
    const std::wstring wide = AnsiArg(text);
    return SetWindowTextW(hwnd, wide.c_str());
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int size) {
    if (!buffer || size <= 0) return 0;
    // Terminated first, so that the caller has a valid empty string even when the lookup fails or
    // the procedure writes nothing.
    buffer[0] = L'\0';
    if (Find(hwnd)) return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
    std::wstring title;
    DWORD pid = 0;
    if (!LookupPublishedWindow(hwnd, &pid, nullptr, &title)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return CopyTruncated(title, buffer, size);
}

int GetWindowTextA(HWND hwnd, LPSTR buffer, int size) {
    if (!buffer || size <= 0) return 0;
    // The whole wide text is fetched before it is converted and cut, since the two forms can
    // differ in length and the limit applies to the converted one. For "hello" and a size of 4,
    // the result is "hel" with its terminator and the return value is 3.
    const int length = GetWindowTextLengthW(hwnd);
    std::wstring wide(static_cast<size_t>(length) + 1, L'\0');
    const int n = GetWindowTextW(hwnd, wide.data(), length + 1);
    std::string ansi = WideToAnsi(wide.substr(0, static_cast<size_t>(n)));
    if (ansi.size() >= static_cast<size_t>(size)) ansi.resize(static_cast<size_t>(size - 1));
    std::memcpy(buffer, ansi.c_str(), ansi.size() + 1);
    return static_cast<int>(ansi.size());
}

int GetWindowTextLengthW(HWND hwnd) {
    if (Find(hwnd)) return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
    std::wstring title;
    DWORD pid = 0;
    return LookupPublishedWindow(hwnd, &pid, nullptr, &title) ? static_cast<int>(title.size()) : 0;
}

int GetClassNameW(HWND hwnd, LPWSTR buffer, int size) {
    auto w = Find(hwnd);
    std::wstring name;
    DWORD pid = 0;
    if (w) name = w->windowClass->name;
    else if (!LookupPublishedWindow(hwnd, &pid, &name, nullptr)) return 0;
    return CopyTruncated(name, buffer, size);
}

// ---- properties

BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data) {
    std::lock_guard<std::mutex> lock(WaitMutex());
    auto w = FindLocked(hwnd);
    if (!w || !name) return FALSE;
    // Sets or overwrites; the handle is stored as given. The entry goes away with the window
    // record, but nothing here frees what the handle refers to.
    w->props[PropKey(name)] = data;
    return TRUE;
}

HANDLE GetPropW(HWND hwnd, LPCWSTR name) {
    std::lock_guard<std::mutex> lock(WaitMutex());
    auto w = FindLocked(hwnd);
    if (!w || !name) return nullptr;
    auto it = w->props.find(PropKey(name));
    return it == w->props.end() ? nullptr : it->second;
}

HANDLE RemovePropW(HWND hwnd, LPCWSTR name) {
    std::lock_guard<std::mutex> lock(WaitMutex());
    auto w = FindLocked(hwnd);
    if (!w || !name) return nullptr;
    auto it = w->props.find(PropKey(name));
    if (it == w->props.end()) return nullptr;
    HANDLE data = it->second;
    w->props.erase(it);
    return data;
}

namespace {
template <typename F>
auto WithAnsiProp(LPCSTR name, F f) {
    // Atoms pass through unchanged, and so does null, which the wide functions then reject. For
    // text, f must be done with the pointer before it returns, because the converted string is
    // freed right after.
    if (IsAtom(reinterpret_cast<LPCWSTR>(name))) return f(reinterpret_cast<LPCWSTR>(name));
    const std::wstring wide = AnsiArg(name);
    return f(wide.c_str());
}
}  // namespace

BOOL SetPropA(HWND hwnd, LPCSTR name, HANDLE data) {
    return WithAnsiProp(name, [&](LPCWSTR n) { return SetPropW(hwnd, n, data); });
}
HANDLE GetPropA(HWND hwnd, LPCSTR name) {
    return WithAnsiProp(name, [&](LPCWSTR n) { return GetPropW(hwnd, n); });
}
HANDLE RemovePropA(HWND hwnd, LPCSTR name) {
    return WithAnsiProp(name, [&](LPCWSTR n) { return RemovePropW(hwnd, n); });
}

// ---- relations

HWND GetParent(HWND hwnd) {
    auto w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // The style decides which link counts: a window with WS_CHILD reports its parent, any other
    // its owner, which may be null. A null result is therefore not a sign of failure by itself.
    return (w->style & WS_CHILD) ? w->parent : w->owner;
}

HWND SetParent(HWND hwnd, HWND newParent) {
    HWND old;
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        auto w = FindLocked(hwnd);
        if (!w || (newParent && !FindLocked(newParent))) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        old = w->parent;
        w->parent = newParent;
        ZChangedLocked();
    }
    if (old && !newParent) Publish(*Find(hwnd));
    if (!old && newParent) UnpublishWindow(hwnd);
    Changed(hwnd);
    // A window that had no parent reports the desktop window, so that null remains the mark of
    // failure.
    return old ? old : GetDesktopWindow();
}

HWND GetAncestor(HWND hwnd, UINT flags) {
    std::lock_guard<std::mutex> lock(WaitMutex());
    auto w = FindLocked(hwnd);
    if (!w) return nullptr;
    switch (flags) {
    case GA_PARENT: return w->parent;
    case GA_ROOT:
    case GA_ROOTOWNER: {
        while (w->parent) w = FindLocked(w->parent);
        if (flags == GA_ROOTOWNER)
            while (w->owner && FindLocked(w->owner)) w = FindLocked(w->owner);
        return w->hwnd;
    }
    default: return nullptr;
    }
}

HWND GetWindow(HWND hwnd, UINT command) {
    std::lock_guard<std::mutex> lock(WaitMutex());
    auto w = FindLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (command == GW_OWNER) return w->owner;
    if (command == GW_CHILD) {
        // A copy of the cached list, not a reference. Message-only windows are not part of these
        // lists, so they are neither found as children nor given siblings.
        auto children = ZOrderLocked(hwnd);
        return children.empty() ? nullptr : children.front()->hwnd;
    }
    if (w->messageOnly) return nullptr;
    auto siblings = ZOrderLocked(w->parent);
    auto pos = std::find(siblings.begin(), siblings.end(), w);
    switch (command) {
    case GW_HWNDFIRST: return siblings.empty() ? nullptr : siblings.front()->hwnd;
    case GW_HWNDLAST: return siblings.empty() ? nullptr : siblings.back()->hwnd;
    // A window that is being destroyed is left out of the list, so pos may be end() even though
    // the record was found. Next and previous are then null, while first and last still work.
    case GW_HWNDNEXT: return (pos != siblings.end() && pos + 1 != siblings.end()) ? (*(pos + 1))->hwnd : nullptr;
    case GW_HWNDPREV: return (pos != siblings.end() && pos != siblings.begin()) ? (*(pos - 1))->hwnd : nullptr;
    default: return nullptr;
    }
}

HWND GetDesktopWindow() {
    {
        // The lock must be released before the class and window are made, as both calls take it
        // themselves. Two threads can therefore get past this point together; the check further
        // down lets the first one to store its window win, and both return that handle.
        std::lock_guard<std::mutex> lock(WaitMutex());
        if (S().desktop) return S().desktop;
    }
    static const WNDCLASSEXW desktopClass = {sizeof(WNDCLASSEXW), 0, DefWindowProcW, 0, 0, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, L"#32769", nullptr};
    RegisterClassExW(&desktopClass);
    const qwin32::ScreenInfo screen = qwin32::Machine()->Screens();
    HWND desktop = CreateWindowExW(0, L"#32769", L"", WS_VISIBLE, 0, 0, screen.width, screen.height, HWND_MESSAGE,
                                   nullptr, nullptr, nullptr);
    std::lock_guard<std::mutex> lock(WaitMutex());
    if (!S().desktop) {
        S().desktop = desktop;
        // With thread id 0, the end of the creating thread doesn't take the desktop with it, and
        // DestroyWindow() refuses it with access denied for any real thread.
        if (auto w = FindLocked(desktop)) w->threadId = 0;  // belongs to no thread; never destroyed
    }
    return S().desktop;
}

HWND GetForegroundWindow() {
    std::lock_guard<std::mutex> lock(WaitMutex());
    return S().foreground;
}

HWND GetDlgItem(HWND dialog, int id) {
    std::lock_guard<std::mutex> lock(WaitMutex());
    // Looks at direct children alone. If several share the id, the one created first is returned.
    auto children = SortedLocked([&](const Window& c) { return c.parent == dialog && c.id == id; });
    return children.empty() ? nullptr : children.front()->hwnd;
}

int GetDlgCtrlID(HWND hwnd) {
    auto w = Find(hwnd);
    return w ? static_cast<int>(w->id) : 0;
}

// ---- slots

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
    std::lock_guard<std::mutex> lock(WaitMutex());
    auto w = FindLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_USERDATA: return w->userData;
    case GWLP_ID: return w->id;
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    // Goes through a signed 32-bit type, so the top bit is extended: a style of 0x80000000 comes
    // back as 0xFFFFFFFF80000000 in a 64-bit LONG_PTR. Callers should mask it or cast it to DWORD
    // before comparing.
    case GWL_STYLE: return static_cast<LONG>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
    default:
        return ExtraSlot(w->extra, index, nullptr);
    }
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    LONG_PTR old = 0;
    bool styleChanged = false;
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        auto w = FindLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        switch (index) {
        case GWLP_WNDPROC:
            old = reinterpret_cast<LONG_PTR>(w->proc);
            // A null procedure is ignored, so that the window stays able to take messages; the
            // current one is still returned, as for a real replacement.
            if (value) w->proc = reinterpret_cast<WNDPROC>(value);
            break;
        case GWLP_USERDATA:
            old = w->userData;
            w->userData = value;
            break;
        case GWLP_ID:
            old = w->id;
            w->id = value;
            break;
        case GWLP_HINSTANCE:
            old = reinterpret_cast<LONG_PTR>(w->instance);
            w->instance = reinterpret_cast<HINSTANCE>(value);
            break;
        case GWLP_HWNDPARENT:
            old = reinterpret_cast<LONG_PTR>(w->owner);
            // Sets the owner and not the parent, in spite of the index's name. On a window that
            // has a parent nothing is changed.
            if (!w->parent) w->owner = reinterpret_cast<HWND>(value);
            break;
        case GWL_STYLE:
            old = static_cast<LONG>(w->style);
            w->style = static_cast<DWORD>(value);
            styleChanged = true;
            break;
        case GWL_EXSTYLE:
            old = static_cast<LONG>(w->exStyle);
            w->exStyle = static_cast<DWORD>(value);
            // The extended style holds WS_EX_TOPMOST, by which ZOrderLocked() sorts, so its cached
            // lists are out of date after this.
            ZChangedLocked();
            styleChanged = true;
            break;
        default:
            return ExtraSlot(w->extra, index, &value);
        }
    }
    if (styleChanged) Changed(hwnd);
    return old;
}

LONG GetWindowLongW(HWND hwnd, int index) { return static_cast<LONG>(GetWindowLongPtrW(hwnd, index)); }
LONG SetWindowLongW(HWND hwnd, int index, LONG value) { return static_cast<LONG>(SetWindowLongPtrW(hwnd, index, value)); }

LRESULT CallWindowProcW(WNDPROC procedure, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return InvokeProc(procedure, hwnd, message, wParam, lParam);
}

LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // The three helpers are asked in turn, and the first that returns true has handled the message
    // and set the result. What they decline falls through to the switch, so a message handled by
    // one of them doesn't reach a case below.
    if (DefNonClient(hwnd, message, wParam, lParam, &result) || DefInput(hwnd, message, wParam, lParam, &result) ||
        DefPaint(hwnd, message, wParam, lParam, &result))
        return result;
    switch (message) {
    // CreateWindowExW() treats 0 as a refusal, so a procedure that leaves this message to the
    // default must get TRUE here for its window to come into being.
    case WM_NCCREATE: return TRUE;
    case WM_SETTEXT: {
        std::shared_ptr<Window> w;
        {
            std::lock_guard<std::mutex> lock(WaitMutex());
            w = FindLocked(hwnd);
            if (!w) return FALSE;
            w->text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
        }
        // Publishing and notifying happen after the lock is released. The directory has to follow
        // each change of text, since other processes find top-level windows by it.
        Publish(*w);
        Changed(hwnd);
        return TRUE;
    }
    case WM_GETTEXT: {
        auto w = Find(hwnd);
        if (!w) return 0;
        std::wstring text;
        {
            std::lock_guard<std::mutex> lock(WaitMutex());
            // Copied under the lock and written to the caller's buffer outside it, so another
            // thread can't change the string halfway through.
            text = w->text;
        }
        return CopyTruncated(text, reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam));
    }
    case WM_GETTEXTLENGTH: {
        std::lock_guard<std::mutex> lock(WaitMutex());
        auto w = FindLocked(hwnd);
        return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    default: return 0;
    }
}

LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// ---- messages

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG msg{hwnd, message, wParam, lParam, GetTickCount(), {0, 0}};
    // Without a window the message goes to the calling thread's own queue. It has no target, so
    // DispatchMessageW() will drop it and the message loop must handle it itself.
    if (!hwnd) return PostTo(GetCurrentThreadId(), msg) ? TRUE : FALSE;
    auto w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return PostTo(w->threadId, msg) ? TRUE : FALSE;
}

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return PostMessageW(hwnd, message, wParam, lParam);
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!PostTo(threadId, MSG{nullptr, message, wParam, lParam, GetTickCount(), {0, 0}})) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return TRUE;
}

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    bool ok = false;
    return SendImpl(hwnd, message, wParam, lParam, INFINITE, &ok);
}

LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessageW(hwnd, message, wParam, lParam);
}

LRESULT SendMessageTimeoutW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT, UINT timeout,
                            PDWORD_PTR result) {
    bool ok = false;
    const LRESULT r = SendImpl(hwnd, message, wParam, lParam, timeout, &ok);
    // Written on failure too, with 0 then. The return value is what tells a timeout or a bad
    // window from a procedure that answered 0. A window of the calling thread is called directly,
    // so the timeout has no effect there.
    if (result) *result = static_cast<DWORD_PTR>(r);
    return ok ? TRUE : FALSE;
}

BOOL InSendMessage() { return t_inSendMessage > 0; }

BOOL GetMessageW(LPMSG msg, HWND filter, UINT min, UINT max) {
    // Errors give -1, which counts as true in a plain while (GetMessageW(...)) loop; a careful
    // caller tests for a result above 0.
    if (!msg) return -1;
    if (filter && filter != reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)) && !Find(filter)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    RunUiEvents();
    std::unique_lock<std::mutex> lock(WaitMutex());
    auto queue = MyQueueLocked();
    for (;;) {
        // Zero is returned for WM_QUIT alone and ends the usual loop. The message is still filled
        // in, with the exit code in wParam.
        if (NextMessageLocked(lock, queue, msg, filter, min, max, true)) return msg->message == WM_QUIT ? FALSE : TRUE;
        WaitForQueueLocked(lock, queue);
    }
}

BOOL GetMessageA(LPMSG msg, HWND filter, UINT min, UINT max) { return GetMessageW(msg, filter, min, max); }

BOOL PeekMessageW(LPMSG msg, HWND filter, UINT min, UINT max, UINT removeMessage) {
    if (!msg) return FALSE;
    RunUiEvents();
    std::unique_lock<std::mutex> lock(WaitMutex());
    auto queue = MyQueueLocked();
    // Peeking without PM_REMOVE still has effects: sent messages are answered and due action
    // timers run on the way, so procedures may be called even if FALSE is returned.
    return NextMessageLocked(lock, queue, msg, filter, min, max, (removeMessage & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL PeekMessageA(LPMSG msg, HWND filter, UINT min, UINT max, UINT removeMessage) {
    return PeekMessageW(msg, filter, min, max, removeMessage);
}

BOOL WaitMessage() {
    std::unique_lock<std::mutex> lock(WaitMutex());
    WaitForQueueLocked(lock, MyQueueLocked());
    return TRUE;
}

DWORD GetMessageTime() {
    std::lock_guard<std::mutex> lock(WaitMutex());
    // The time of the last posted message handed out, even if it was only peeked at. It is when
    // the message was posted, not when it was read.
    return MyQueueLocked()->lastMessageTime;
}

LRESULT DispatchMessageW(const MSG* msg) {
    if (!msg) return 0;
    // A timer with a procedure carries it in lParam, and it is called directly with the timer id
    // from wParam. This comes before the window check because a thread timer has no window.
    if (msg->message == WM_TIMER && msg->lParam) {
        reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    if (!msg->hwnd) return 0;
    auto w = Find(msg->hwnd);
    // A procedure must run on the thread that owns its window, so a message taken to another
    // thread is refused. A window destroyed since the message was posted ends here as well.
    if (!w || w->threadId != GetCurrentThreadId()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT DispatchMessageA(const MSG* msg) { return DispatchMessageW(msg); }

void PostQuitMessage(int exitCode) {
    std::lock_guard<std::mutex> lock(WaitMutex());
    auto queue = MyQueueLocked();
    // A flag and not a queued message, so calling twice yields one WM_QUIT with the later exit
    // code. NextMessageLocked() makes the message from it once the posted ones are read.
    queue->quit = true;
    queue->quitCode = exitCode;
    Wake(queue->threadId);
}

UINT RegisterWindowMessageW(LPCWSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The same name gives the same number in every process of the user.
    uint32_t h = 2166136261u;
    // The number is worked out from the name alone, so processes agree on it without sharing a
    // table. Changing the calculation would break messages between programs built with the old and
    // new forms.
    for (wchar_t c : UpperKey(name)) h = (h ^ static_cast<uint32_t>(c)) * 16777619u;
    // The remainder is at most 0x3FFE, so results lie between 0xC000 and 0xFFFE, in the range
    // Windows keeps for registered messages. A hash of 0x3FFF wraps to 0xC000.
    return 0xC000u + (h % 0x3FFFu);
}

UINT RegisterWindowMessageA(LPCSTR name) {
    const std::wstring wide = AnsiArg(name);
    return RegisterWindowMessageW(wide.c_str());
}

// ---- timers

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    std::lock_guard<std::mutex> lock(WaitMutex());
    std::shared_ptr<Queue> queue;
    if (hwnd) {
        auto w = FindLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // The timer goes into the queue of the window's thread, which is the one that will read
        // WM_TIMER, even when another thread sets it.
        queue = QueueOfLocked(w->threadId, w->threadId == GetCurrentThreadId());
        if (!queue) return 0;
    } else {
        queue = MyQueueLocked();
    }
    // Periods below 10 ms are raised, so a period of 0 can't keep the timer due on each look at
    // the queue.
    elapse = std::max<UINT>(elapse, 10);
    const uint64_t due = GetTickCount64() + elapse;
    if (hwnd || id) {
        for (Timer& t : queue->timers) {
            // The same window and id restart the existing timer with the new period and procedure
            // instead of adding a second one. Timers with an action are passed over, as their ids
            // are separate from the application's and may have the same value.
            if (!t.action && t.hwnd == hwnd && t.id == id) {
                t.elapse = elapse;
                t.proc = proc;
                t.due = due;
                Wake(queue->threadId);
                return hwnd ? id : t.id;
            }
        }
    }
    if (!hwnd) {
        // Thread timers get ids of their own; an id of a timer that does not exist is ignored, as on Windows.
        id = S().nextThreadTimer++;
    }
    queue->timers.push_back(Timer{hwnd, id, elapse, proc, due, nullptr});
    Wake(queue->threadId);
    // Zero would mean failure, so a window timer set with id 0 reports 1.
    return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    std::lock_guard<std::mutex> lock(WaitMutex());
    std::vector<std::shared_ptr<Queue>> queues;
    if (hwnd) {
        auto w = FindLocked(hwnd);
        if (!w) return FALSE;
        if (auto q = QueueOfLocked(w->threadId, false)) queues.push_back(q);
    } else {
        // A thread timer is looked for in all queues. Their ids come from one counter for the
        // whole process, so an id can't stand for timers of two threads.
        for (auto& [tid, q] : S().queues) queues.push_back(q);
    }
    for (auto& q : queues) {
        auto& timers = q->timers;
        auto it = std::find_if(timers.begin(), timers.end(), [&](const Timer& t) { return !t.action && t.hwnd == hwnd && t.id == id; });
        if (it != timers.end()) {
            timers.erase(it);
            // A WM_TIMER already posted for it is dropped as well.
            auto& posted = q->posted;
            posted.erase(std::remove_if(posted.begin(), posted.end(),
                                        [&](const MSG& m) { return m.message == WM_TIMER && m.hwnd == hwnd && m.wParam == id; }),
                         posted.end());
            return TRUE;
        }
    }
    return FALSE;
}

// Needs WaitMutex(). The action runs from NextMessageLocked() on the window's thread, with the
// lock released, and repeats each period until the timer is killed. Nothing happens if the window
// or its thread's queue is missing.
void qwin32::detail::SetSystemTimerLocked(HWND hwnd, UINT_PTR id, UINT elapse, std::function<void()> action) {
    auto w = FindLocked(hwnd);
    if (!w) return;
    auto queue = QueueOfLocked(w->threadId, false);
    if (!queue) return;
    // Removes a timer with the same window and id first, so setting it again replaces the action
    // and restarts the period instead of running both.
    KillSystemTimerLocked(hwnd, id);
    queue->timers.push_back(Timer{hwnd, id, elapse, nullptr, GetTickCount64() + elapse, std::move(action)});
    Wake(queue->threadId);
}

void qwin32::detail::KillSystemTimerLocked(HWND hwnd, UINT_PTR id) {
    auto w = FindLocked(hwnd);
    if (!w) return;
    if (auto queue = QueueOfLocked(w->threadId, false)) {
        auto& timers = queue->timers;
        timers.erase(std::remove_if(timers.begin(), timers.end(),
                                    [&](const Timer& t) { return t.action && t.hwnd == hwnd && t.id == id; }),
                     timers.end());
    }
}

// ---- finding windows

HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName) {
    const std::wstring cls = className && !IsAtom(className) ? UpperKey(className) : std::wstring();
    const std::wstring title = windowName ? UpperKey(windowName) : std::wstring();
    auto matches = [&](const std::wstring& c, const std::wstring& t) {
        return (!className || IsAtom(className) || UpperKey(c) == cls) && (!windowName || UpperKey(t) == title);
    };
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        auto candidates = SortedLocked([&](const Window& w) {
            if (parent == HWND_MESSAGE) return w.messageOnly && w.hwnd != S().desktop;
            return parent ? w.parent == parent : IsTopLevel(w);
        });
        // With childAfter set, candidates are passed over up to and including that window, and the
        // search begins with the next. For A, B, C and childAfter A, B is the first one tested. If
        // childAfter isn't among them, nothing matches. The order is that of creation.
        bool after = childAfter == nullptr;
        for (auto& w : candidates) {
            if (!after) {
                after = w->hwnd == childAfter;
                continue;
            }
            // The atom is compared here with the class record, because the matches function gets
            // just the names and lets an atom through.
            if (className && IsAtom(className) && w->windowClass->atom != static_cast<ATOM>(reinterpret_cast<uintptr_t>(className)))
                continue;
            if (matches(w->windowClass->name, w->text)) return w->hwnd;
        }
    }
    // The search in other processes covers top-level windows from the start of the list, so it
    // makes no sense below a parent or after a given window.
    if (parent || childAfter) return nullptr;
    // Top-level windows of the user's other processes.
    HWND found = FindPublishedWindow([&](const std::wstring& c, const std::wstring& t) { return matches(c, t); });
    if (!found) SetLastError(ERROR_FILE_NOT_FOUND);
    return found;
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
    return FindWindowExW(nullptr, nullptr, className, windowName);
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
    const bool atom = IsAtom(reinterpret_cast<LPCWSTR>(className));
    const std::wstring cls = atom ? std::wstring() : AnsiArg(className);
    const std::wstring title = AnsiArg(windowName);
    // Null has to stay null, since it means that any class or title will do, while an empty string
    // would have to match.
    return FindWindowW(atom ? reinterpret_cast<LPCWSTR>(className) : (className ? cls.c_str() : nullptr),
                       windowName ? title.c_str() : nullptr);
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
    if (auto w = Find(hwnd)) {
        if (processId) *processId = GetCurrentProcessId();
        return w->threadId;
    }
    DWORD pid = 0, tid = 0;
    // The process id in the handle is checked first, so a stale handle of this process fails
    // without being looked up in the directory.
    if ((reinterpret_cast<uintptr_t>(hwnd) >> 32) != GetCurrentProcessId() &&
        LookupPublishedWindow(hwnd, &pid, nullptr, nullptr, &tid)) {
        if (processId) *processId = pid;
        return tid;
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
}

BOOL EnumWindows(WNDENUMPROC callback, LPARAM lParam) {
    return Enumerate([](const Window& w) { return IsTopLevel(w); }, callback, lParam);
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM lParam) {
    // Takes in windows at all depths below the parent, not just its direct children, in the order
    // of their creation.
    return Enumerate([parent](const Window& w) { return IsDescendantLocked(parent, w); }, callback, lParam);
}

BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC callback, LPARAM lParam) {
    return Enumerate([threadId](const Window& w) { return IsTopLevel(w) && w.threadId == threadId; }, callback, lParam);
}

namespace qwin32 {
DWORD MillisecondsToNextTimer() {
    std::lock_guard<std::mutex> lock(detail::WaitMutex());
    // Doesn't create a queue: a thread without one has no timers and may wait without limit.
    // Action timers are included, so a wait of this length also wakes in time to run them.
    auto queue = detail::QueueOfLocked(GetCurrentThreadId(), false);
    return queue ? detail::MillisecondsToNextTimerLocked(*queue) : INFINITE;
}
}  // namespace qwin32

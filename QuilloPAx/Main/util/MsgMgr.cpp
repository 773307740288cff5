/*
 * Runs work on the thread that owns one subclassed window, fed by window messages and by other
 * threads. A posted value or call waits in m_pending while only its token travels in the message;
 * WndProc takes the item out by that token and runs it. An immediate notification goes from Find
 * straight to the slots. Each mutex guards one map, and neither is held while a slot or posted
 * call runs. Attach comes first, because nothing can be posted without a window.
 */
#include "QuilloPAx/Main/util/MsgMgr.h"

#include <exception>
#include <utility>

#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/HostText.h"
#include "QuilloPAx/Main/util/HostThread.h"
#include "QuilloPAx/Main/util/ZQLog.h"

namespace {

// Takes the callable by reference: a posted call's captures are never copied to run it.
template <class Run>
void RunLogged(const wchar_t* what, Run&& run) {
    // Posted work runs inside the window procedure, and an exception must not unwind from there
    // into the system code that called it.
    try {
        std::forward<Run>(run)();
    } catch (const std::exception& e) {
        ZQLOG_ERROR(L"%ls threw: %ls", what, Util::Utf8ToWide(e.what()));
    } catch (...) {
        ZQLOG_ERROR(L"%ls threw", what);
    }
}

}  // namespace

MsgMgr::~MsgMgr() {
    if (m_timerId != 0) KillTimer(m_window.load(), m_timerId);
    m_timerId = 0;
    DropPending();
}

// The old procedure is stored before the swap, so the first message to reach WndProc can already
// be forwarded. Call it once per window: the saved procedure has to be one other than WndProc.
void MsgMgr::Attach(HWND window) {
    Util::BindUiThread();
    m_window.store(window);
    m_previous.store(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC)));
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MsgMgr::WndProc));
    m_timerId = SetTimer(window, kCoreTimerId, 1000, nullptr);
}

bool MsgMgr::Notify(unsigned long id, boost::any value, bool post) {
    return Instance().NotifyInner(id, std::move(value), post);
}

boost::signals2::connection MsgMgr::Connect(unsigned long id, const Signal::slot_type& slot, int group) {
    return Instance().ConnectInner(id, slot, group);
}

// Returns a shared pointer so that the lock ends before the signal is called; a slot that calls
// Connect takes the same non-recursive mutex.
std::shared_ptr<MsgMgr::Signal> MsgMgr::Find(unsigned long id) {
    std::lock_guard<std::mutex> lock(m_signalsMutex);
    const auto found = m_signals.find(id);
    return found == m_signals.end() ? nullptr : found->second;
}

// False means only that an immediate call came from the wrong thread. True doesn't promise
// delivery: an id without an entry, a missing window or a failed post give it too.
bool MsgMgr::NotifyInner(unsigned long id, boost::any value, bool post) {
    // Written at trace level: a line per notification would cost more than the delivery itself.
    ZQLOG_TRACE(L"MsgMgr::Notify MsgID:%d !", id);
    if (!post && !Util::OnUiThread()) {
        ZQLOG_ERROR(L"notification %u refused off the UI thread", id);
        return false;
    }
    const std::shared_ptr<Signal> signal = Find(id);
    if (!signal) return true;
    if (!post) {
        (*signal)(id, value);
        return true;
    }
    if (m_window.load() != nullptr) PostPending(kPostedNotifyMessage, id, std::make_pair(id, std::move(value)));
    return true;
}

boost::signals2::connection MsgMgr::ConnectInner(unsigned long id, const Signal::slot_type& slot, int group) {
    if (!Util::OnUiThread()) {
        ZQLOG_ERROR(L"connection to notification %u refused off the UI thread", id);
        return {};
    }
    std::shared_ptr<Signal> signal;
    {
        std::lock_guard<std::mutex> lock(m_signalsMutex);
        auto& entry = m_signals[id];
        if (!entry) entry = std::make_shared<Signal>();
        signal = entry;
    }
    // If A connects with -1, B with 1, C with -2, D with 0 and E with -2, they run as E, C, D, B,
    // A.
    if (group >= 0) return signal->connect(group, slot, boost::signals2::at_back);
    if (group == -1) return signal->connect(slot, boost::signals2::at_back);
    if (group == -2) return signal->connect(slot, boost::signals2::at_front);
    return {};
}

bool MsgMgr::PostSignal(std::function<void()> call) {
    MsgMgr& self = Instance();
    // PostMessageW takes a null window as the calling thread's own queue, so without this test the
    // call would stay in the table and never run.
    if (self.m_window.load() == nullptr) return false;
    return self.PostPending(kPostedCallMessage, 0, std::move(call));
}

// Stores before posting, since the UI thread may handle the message before PostMessageW returns. A
// failed post takes the entry out again.
bool MsgMgr::PostPending(UINT message, WPARAM wParam, Pending pending) {
    int64_t token;
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        token = m_nextToken++;
        m_pending.emplace(token, std::move(pending));
    }
    if (PostMessageW(m_window.load(), message, wParam, static_cast<LPARAM>(token))) return true;
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    m_pending.erase(token);
    return false;
}

// Removal under the lock hands an item out once. A token that is no longer in the table gives
// false, and its message does nothing.
bool MsgMgr::TakePending(LPARAM token, Pending* pending) {
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    const auto found = m_pending.find(static_cast<int64_t>(token));
    if (found == m_pending.end()) return false;
    *pending = std::move(found->second);
    m_pending.erase(found);
    return true;
}

// The items move to a local that dies after the lock is released, because destroying a capture may
// run code that posts again and needs this mutex.
void MsgMgr::DropPending() {
    std::map<int64_t, Pending> dropped;
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        dropped.swap(m_pending);
    }
}

size_t MsgMgr::PendingCount() {
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    return m_pending.size();
}

LRESULT MsgMgr::CallPrevious(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC previous = m_previous.load();
    if (previous == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    return CallWindowProcW(previous, window, message, wParam, lParam);
}

LRESULT CALLBACK MsgMgr::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MsgMgr& self = Instance();
    switch (message) {
    case kCoreWakeMessage: {
        const auto packed = static_cast<uint64_t>(wParam);
        Util::CoreProcessMessage(static_cast<int32_t>(packed >> 32), static_cast<int32_t>(packed & 0xFFFFFFFFu),
                                 static_cast<int32_t>(lParam));
        return 0;
    }
    case WM_TIMER:
        if (wParam != kCoreTimerId) break;
        Util::CoreProcessMessage(0x8002, 0, 0);
        return 1;
    case kPostedNotifyMessage: {
        Pending pending;
        if (self.TakePending(lParam, &pending)) {
            if (auto* notification = std::get_if<std::pair<unsigned long, boost::any>>(&pending)) {
                RunLogged(L"posted notification",
                          [&] { self.NotifyInner(notification->first, std::move(notification->second), false); });
            }
        }
        return 0;
    }
    case kPostedCallMessage: {
        Pending pending;
        if (self.TakePending(lParam, &pending)) {
            if (auto* call = std::get_if<std::function<void()>>(&pending)) {
                if (*call) RunLogged(L"posted call", *call);
            }
        }
        return 0;
    }
    case WM_WTSSESSION_CHANGE:
        // The cast matters: CSyswatchController reads the value with any_cast<int>, which matches
        // no other type.
        Notify(SESSION_CHANGE_MSG, static_cast<int>(wParam), false);
        break;
    case WM_DESTROY: {
        // Slots run first, so whatever they post is dropped with the rest. m_previous stays set,
        // and the break still forwards WM_DESTROY to it.
        Notify(WINDOW_DESTROY_MSG, 0, false);
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(self.m_previous.load()));
        self.DropPending();
        break;
    }
    default: break;
    }
    return self.CallPrevious(window, message, wParam, lParam);
}

int QuilloSdkPostHook(int message, int wparam, int lparam) {
    // Message 0x8002 with wparam 5 packs to 0x0000800200000005, which WndProc splits with its
    // shift and mask. The uint32_t cast keeps a negative wparam from sign-extending over the
    // message half.
    const uint64_t packed = (static_cast<uint64_t>(static_cast<uint32_t>(message)) << 32) | static_cast<uint32_t>(wparam);
    return PostMessageW(MsgMgr::Instance().GetWindow(), MsgMgr::kCoreWakeMessage, static_cast<WPARAM>(packed),
                        static_cast<LPARAM>(lparam))
               ? 1
               : 0;
}

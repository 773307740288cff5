// MsgMgr: QuilloPAx's UI-thread pump and notification bus, on the control window, which it subclasses.
// - zqlib's post hook (QuilloSdkPostHook, any thread) posts message 9916; the window procedure hands the hook's
//   three values to the core on the UI thread. Timer 1 (1000 ms) runs the agents' timers.
// - Notify delivers a notification (id + boost::any) to the slots connected to the id: at once, or posted
//   (message 9915) for a later turn of the message loop. Slot order: group -2 (newest first), groups 0, 1, ...,
//   then group -1, each in connection order.
// - PostSignal runs a call on a later turn (message 9914).
// Posted values and calls wait in a locked table under a token (never a pointer in a message); the table is
// emptied unrun when the window is destroyed and at exit. The hook, PostSignal and a posted Notify may be called
// from any thread; Connect and an immediate Notify only on the UI thread (elsewhere refused and logged).
#pragma once

#include <windows.h>

#include <boost/any.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <variant>

#include "QuilloPAx/Main/util/Singleton.h"

// Notification ids.
enum : unsigned long {
    WINDOW_DESTROY_MSG = 1,
    LOGINING_MSG = 1000,
    LOGIN_SUCCESS_MSG = 1020,
    LOGIN_FAILED_MSG = 1030,
    LOGOUT_MSG = 1040,
    PRE_LOGOUT_MSG = 1041,
    USER_PORTRAIT_CHANGED_MSG = 2000,
    USER_INFO_CHANGED_MSG = 2010,
    HISTORY_CLEARED_MSG = 3000,
    MESSAGE_RECEIVED_MSG = 4010,
    FILE_TRANSFER_MSG = 4011,
    MESSAGE_SEND_FAILED_MSG = 4013,
    DIALOG_MESSAGE_NOTICE_MSG = 4015,
    PARTICIPANT_ENTERED_MSG = 4020,
    PARTICIPANT_LEFT_MSG = 4030,
    PGROUP_MESSAGE_RECEIVED_MSG = 5010,
    PGROUP_MESSAGE_SEND_FAILED_MSG = 5020,
    PGROUP_MODIFIED_MSG = 5030,
    CONTACT_GROUP_ADDED_MSG = 6000,
    SESSION_CHANGE_MSG = 6010,
    DELETE_NOTICE_DONE_MSG = 6020,
    LADDER_WINDOW_ACTION_MSG = 7000,
    PERSONAL_INFO_PERMISSION_CHANGED = 8000,
};

class MsgMgr : public Singleton<MsgMgr> {
public:
    using Signal = boost::signals2::signal<void(unsigned long, boost::any)>;

    static constexpr UINT kPostedCallMessage = 9914;
    static constexpr UINT kPostedNotifyMessage = 9915;
    static constexpr UINT kCoreWakeMessage = 9916;
    static constexpr UINT_PTR kCoreTimerId = 1;

    MsgMgr() = default;
    ~MsgMgr() override;

    // Subclasses the window, starts timer 1 and makes the calling thread the UI thread.
    void Attach(HWND window);
    HWND GetWindow() const { return m_window.load(); }

    static bool Notify(unsigned long id, boost::any value, bool post);
    // group >= 0: that ordering group; -1: after every group; -2: before every group; below -2: nothing connected
    // (the id's entry is still made) and an empty connection.
    static boost::signals2::connection Connect(unsigned long id, const Signal::slot_type& slot, int group);
    // False without a window (the call never runs).
    static bool PostSignal(std::function<void()> call);

    static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // Posted values and calls not yet delivered.
    size_t PendingCount();

private:
    using Pending = std::variant<std::function<void()>, std::pair<unsigned long, boost::any>>;

    bool NotifyInner(unsigned long id, boost::any value, bool post);
    boost::signals2::connection ConnectInner(unsigned long id, const Signal::slot_type& slot, int group);
    std::shared_ptr<Signal> Find(unsigned long id);
    bool PostPending(UINT message, WPARAM wParam, Pending pending);
    bool TakePending(LPARAM token, Pending* pending);
    void DropPending();
    LRESULT CallPrevious(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    std::atomic<HWND> m_window{nullptr};
    std::atomic<WNDPROC> m_previous{nullptr};
    UINT_PTR m_timerId = 0;
    std::mutex m_signalsMutex;
    std::map<unsigned long, std::shared_ptr<Signal>> m_signals;
    std::mutex m_pendingMutex;
    int64_t m_nextToken = 1;
    std::map<int64_t, Pending> m_pending;
};

// The post hook given to ZqInit: posts message 9916 with its three values (message and wparam in wParam, lparam in
// lParam). Any thread. Nonzero when posted.
int QuilloSdkPostHook(int message, int wparam, int lparam);

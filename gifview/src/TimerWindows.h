// The shared hidden timer windows: every control that plays an animation on a device context joins the window of
// its interval's bucket (interval / 50 ms) and is ticked with the others of that bucket; a control acts on the 20
// ticks after its last paint and is quiet afterwards. Windows are found by bucket in a map of ours; the timer id is
// bucket + 1; intervals under 20 ms count as 20 ms; a window whose timer cannot be set is not kept. Everything runs
// on the controls' UI thread.
#pragma once

#include <atlwin.h>

#include <cstddef>
#include <vector>

namespace gifview {

// What a timer window serves: a control's bucket, its paint countdown (set to 1 by each paint) and its tick.
class CTimerClient {
public:
    UINT m_nTimerBucket = 0;  // interval / 50 while on a timer window
    bool m_bOnTimer = false;
    int m_nPaintCountdown = 0;
    // Draws nothing and changes nothing of the control: -1 without an image, else 0.
    virtual LONG Tick() = 0;

protected:
    ~CTimerClient() = default;
};

// Marks the timer lists busy while they change, or while a control releases its resources: a tick that arrives
// meanwhile (re-entrantly, through a message dispatched during the change) stops early. Nests.
class TimerListsBusy {
public:
    TimerListsBusy();
    ~TimerListsBusy();
    TimerListsBusy(const TimerListsBusy&) = delete;
    TimerListsBusy& operator=(const TimerListsBusy&) = delete;
    static bool Active();
};

// One hidden window (no parent, not shown, style 0) with one timer and the controls of one bucket.
class CWinHidden : public CWindowImpl<CWinHidden, CWindow, CNullTraits> {
public:
    DECLARE_WND_CLASS(L"GifviewTimerWindow")
    BEGIN_MSG_MAP(CWinHidden)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
    END_MSG_MAP()

    LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&) {
        OnTimerTick();
        return 0;
    }
    // Each control in order, until the lists turn busy: the countdown goes down (back to -30 below -30000), and a
    // control at -19 or more ticks.
    void OnTimerTick();

    UINT_PTR m_nTimerId = 0;
    std::vector<CTimerClient*> m_controls;  // not owned
};

// Joins the control to its bucket's window, making the window and its timer when the bucket has none.
void AddToTimerWindow(UINT intervalMs, CTimerClient* control);
// Takes the control off its window; the last control leaving destroys the window and its timer.
void RemoveFromTimerWindow(CTimerClient* control);
// For tests: the number of timer windows, and the window of a bucket (null when none).
size_t TimerWindowCount();
CWinHidden* TimerWindowOf(UINT bucket);

}  // namespace gifview

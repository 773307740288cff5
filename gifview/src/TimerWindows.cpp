/*
 * Keeps a map from bucket to hidden window and moves controls on and off the windows' lists.
 * Joining finds or makes the bucket's window and records the bucket in the control; leaving uses
 * that record to find the window again. Both hold a busy guard for their whole run, so a tick
 * dispatched meanwhile does not walk a list that is changing.
 */
#include "TimerWindows.h"

#include <algorithm>
#include <map>
#include <memory>

namespace gifview {
namespace {

constexpr UINT kMinIntervalMs = 20;
constexpr UINT kBucketMs = 50;
constexpr int kActiveTicks = 20;     // a control acts while its countdown is above -20
constexpr int kCountdownFloor = -30000;
constexpr int kCountdownRestart = -30;

int g_busy = 0;

// Allocated once and not deleted, so process exit runs no window destructors.
std::map<UINT, std::unique_ptr<CWinHidden>>& Windows() {
    static auto* windows = new std::map<UINT, std::unique_ptr<CWinHidden>>;
    return *windows;
}

}  // namespace

TimerListsBusy::TimerListsBusy() { ++g_busy; }
TimerListsBusy::~TimerListsBusy() { --g_busy; }
bool TimerListsBusy::Active() { return g_busy > 0; }

void CWinHidden::OnTimerTick() {
    // By index: a tick may take controls off this list.
    for (size_t i = 0; i < m_controls.size() && !TimerListsBusy::Active(); ++i) {
        CTimerClient* control = m_controls[i];
        if (--control->m_nPaintCountdown < kCountdownFloor) control->m_nPaintCountdown = kCountdownRestart;
        // A paint sets the countdown to 1, so the next 20 ticks see 0 down to -19 and act. The
        // restart value of -30 is below the limit too, so wrapping does not wake a quiet control.
        if (control->m_nPaintCountdown > -kActiveTicks) control->Tick();
    }
}

void AddToTimerWindow(UINT intervalMs, CTimerClient* control) {
    if (!control) return;
    TimerListsBusy busy;
    const UINT interval = std::max(intervalMs, kMinIntervalMs);
    // 100 and 149 ms both give bucket 2 and share one window, which runs at the interval of the
    // control that made it.
    const UINT bucket = interval / kBucketMs;
    if (control->m_bOnTimer && control->m_nTimerBucket == bucket) return;  // listed once
    if (control->m_bOnTimer) RemoveFromTimerWindow(control);
    auto& windows = Windows();
    auto it = windows.find(bucket);
    if (it == windows.end()) {
        auto window = std::make_unique<CWinHidden>();
        RECT none{0, 0, 0, 0};
        if (!window->Create(nullptr, none, nullptr, 0, 0)) return;
        // The added 1 keeps the timer id of bucket 0 from being zero.
        window->m_nTimerId = ::SetTimer(window->m_hWnd, bucket + 1, interval, nullptr);
        if (!window->m_nTimerId) {
            window->DestroyWindow();
            return;  // no dead window is kept; the control stays off the timers
        }
        it = windows.emplace(bucket, std::move(window)).first;
    }
    auto& controls = it->second->m_controls;
    if (std::find(controls.begin(), controls.end(), control) == controls.end()) controls.push_back(control);
    control->m_nTimerBucket = bucket;
    control->m_bOnTimer = true;
}

void RemoveFromTimerWindow(CTimerClient* control) {
    if (!control || !control->m_bOnTimer) return;
    TimerListsBusy busy;
    auto& windows = Windows();
    control->m_bOnTimer = false;
    auto it = windows.find(control->m_nTimerBucket);
    control->m_nTimerBucket = 0;
    if (it == windows.end()) return;
    auto& controls = it->second->m_controls;
    controls.erase(std::remove(controls.begin(), controls.end(), control), controls.end());
    if (!controls.empty()) return;
    // Taken out of the map first, so a lookup during the destruction no longer finds this window.
    std::unique_ptr<CWinHidden> window = std::move(it->second);
    windows.erase(it);
    if (window->IsWindow()) {
        ::KillTimer(window->m_hWnd, window->m_nTimerId);
        window->DestroyWindow();
    }
}

size_t TimerWindowCount() { return Windows().size(); }

CWinHidden* TimerWindowOf(UINT bucket) {
    auto it = Windows().find(bucket);
    return it == Windows().end() ? nullptr : it->second.get();
}

}  // namespace gifview

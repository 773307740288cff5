/*
 * Both entry points end in one FlashWindowEx call, shown to the observer first.
 */
#include "QuilloPAx/UI/FlashWindow.h"

#include <utility>

namespace {

std::function<void(const FLASHWINFO&)>& Observer() {
    static std::function<void(const FLASHWINFO&)> observer;
    return observer;
}

}  // namespace

void SetFlashObserver(std::function<void(const FLASHWINFO&)> observer) { Observer() = std::move(observer); }

void FlashTopWindow(HWND window, DWORD flags, UINT count, DWORD milliseconds) {
    if (!window) return;
    FLASHWINFO info{};
    info.cbSize = sizeof(info);
    // A child window is resolved to its root here.
    info.hwnd = GetAncestor(window, GA_ROOT);
    info.dwFlags = flags;
    info.uCount = count;
    info.dwTimeout = milliseconds;
    if (Observer()) Observer()(info);
    FlashWindowEx(&info);
}

void FlashWindowIfInactive(HWND window) {
    if (!window) return;
    // The handle itself is compared, so callers pass the top-level window: a child would flash
    // even while in front.
    if (GetForegroundWindow() == window && !IsIconic(window)) return;
    FlashTopWindow(window, FLASHW_TRAY, 3, 500);
}

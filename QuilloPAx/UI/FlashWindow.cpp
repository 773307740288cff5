#include "QuilloPAx/UI/FlashWindow.h"

#include <utility>

namespace {

std::function<void(const FLASHWINFO&)>& Observer() {
    static std::function<void(const FLASHWINFO&)> observer;
    return observer;
}

}  // namespace

void SetFlashObserver(std::function<void(const FLASHWINFO&)> observer) { Observer() = std::move(observer); }

void FlashWindowIfInactive(HWND window) {
    if (!window) return;
    if (GetForegroundWindow() == window && !IsIconic(window)) return;
    FLASHWINFO info{};
    info.cbSize = sizeof(info);
    info.hwnd = window;
    info.dwFlags = FLASHW_TRAY;
    info.uCount = 3;
    info.dwTimeout = 500;
    if (Observer()) Observer()(info);
    FlashWindowEx(&info);
}

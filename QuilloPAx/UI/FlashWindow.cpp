#include "QuilloPAx/UI/FlashWindow.h"

void FlashWindowIfInactive(HWND window) {
    if (!window) return;
    if (GetForegroundWindow() == window && !IsIconic(window)) return;
    FLASHWINFO info{};
    info.cbSize = sizeof(info);
    info.hwnd = window;
    info.dwFlags = FLASHW_TRAY;
    info.uCount = 3;
    info.dwTimeout = 500;
    FlashWindowEx(&info);
}

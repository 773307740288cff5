/*
 * Asks an X server how long its user has been idle, over a connection of its own. One mutex guards
 * the connection and the info record that queries reuse, so opening, closing and asking may come
 * from different threads.
 */
#include "X11DesktopIdle.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace qwin32::ui {

void X11DesktopIdle::Open(void* sameServerAs) {
    Close();
    const char* name = sameServerAs ? DisplayString(static_cast<Display*>(sameServerAs)) : nullptr;
    Display* display = XOpenDisplay(name);
    if (!display) return;
    int event = 0, error = 0;
    // Without the extension no record is allocated, and the null pointer leads to the same way out
    // as a failed allocation.
    XScreenSaverInfo* info = XScreenSaverQueryExtension(display, &event, &error) ? XScreenSaverAllocInfo() : nullptr;
    if (!info) {
        XCloseDisplay(display);
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    display_ = display;
    info_ = info;
}

void X11DesktopIdle::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (info_) XFree(info_);
    if (display_) XCloseDisplay(static_cast<Display*>(display_));
    info_ = display_ = nullptr;
}

bool X11DesktopIdle::Query(uint32_t* milliseconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!display_) return false;
    auto* display = static_cast<Display*>(display_);
    auto* info = static_cast<XScreenSaverInfo*>(info_);
    if (!XScreenSaverQueryInfo(display, DefaultRootWindow(display), info)) return false;
    *milliseconds = static_cast<uint32_t>(info->idle);
    return true;
}

}  // namespace qwin32::ui

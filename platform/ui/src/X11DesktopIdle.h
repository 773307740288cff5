// The desktop's idle time as an X server's screen-saver extension counts it (all keyboard and pointer input of the
// display, whichever program it went to). Xlib stays inside X11DesktopIdle.cpp, whose macros clash with Qt's names.
#pragma once

#include <cstdint>
#include <mutex>

namespace qwin32::ui {

class X11DesktopIdle {
public:
    X11DesktopIdle() = default;
    X11DesktopIdle(const X11DesktopIdle&) = delete;
    X11DesktopIdle& operator=(const X11DesktopIdle&) = delete;
    ~X11DesktopIdle() { Close(); }

    // Opens a connection of its own to the server of `sameServerAs` (an Xlib Display; null: the display that
    // DISPLAY names). Xlib calls on the toolkit's connection would need Xlib's thread locks, and the idle time is
    // asked from any thread. Without the extension no connection is kept.
    void Open(void* sameServerAs);
    void Close();
    // The milliseconds since the display's last input; false without a connection or when the server fails.
    bool Query(uint32_t* milliseconds);

private:
    std::mutex mutex_;
    void* display_ = nullptr;  // Display*
    void* info_ = nullptr;     // XScreenSaverInfo*
};

}  // namespace qwin32::ui

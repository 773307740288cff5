/*
 * Drives the pointer over a private X connection, which stays null when no display opens.
 */
#include "XTestPointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace quillo::test {

XTestPointer::XTestPointer() : display_(XOpenDisplay(nullptr)) {}

XTestPointer::~XTestPointer() {
    if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

bool XTestPointer::Move() {
    auto* display = static_cast<Display*>(display_);
    if (!display) return false;
    // From the initial 10 the first call goes to 200,200, the next back.
    x_ = x_ == 10 ? 200 : 10;
    if (!XTestFakeMotionEvent(display, 0, x_, x_, CurrentTime)) return false;
    XSync(display, False);
    return true;
}

}  // namespace quillo::test

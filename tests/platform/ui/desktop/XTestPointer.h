// Moves the X server's pointer through XTest, as the user of another program of the desktop would, on a connection
// of its own to the display DISPLAY names. Xlib stays in XTestPointer.cpp, whose macros clash with other headers.
#pragma once

namespace quillo::test {

class XTestPointer {
public:
    XTestPointer();
    ~XTestPointer();
    XTestPointer(const XTestPointer&) = delete;
    XTestPointer& operator=(const XTestPointer&) = delete;

    // Moves the pointer elsewhere; when this answers true the server has taken the motion.
    bool Move();

private:
    void* display_;  // Display*
    int x_ = 10;
};

}  // namespace quillo::test

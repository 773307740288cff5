// What the Qt backend offers the GDI stand-in inside platform_ui: the surface a window DC draws into, presenting
// what was drawn, and the screen's picture.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRegion>

#include <memory>

#include "GdiObjects.h"

namespace qwin32::ui {

// Where a window DC draws: its top-level window's surface, the DC's origin in it (the client area's or, for the
// whole window, the window's top-left corner) and the part it may draw in (surface coordinates).
struct SurfaceView {
    std::shared_ptr<gdi::Bitmap> surface;
    QPoint origin;
    QRegion visible;
};
// False when the backend does not show the window (no backend, another thread's window, hidden).
bool WindowSurface(HWND window, bool wholeWindow, SurfaceView* view);
// Drawing through a DC of the window ended: show the part of its top-level window's surface it may have changed
// (surface coordinates).
void SurfaceDrawn(HWND window, const QRegion& drawn);
// Moves what the window's client area shows by dy pixels (down when positive), as ScrollWindowEx with SW_INVALIDATE
// does: the pending update region moves along and the uncovered strip becomes invalid. False, with nothing done,
// when the pixels cannot simply be moved (no surface, part of the client area hidden, child windows, or a window
// above it overlapping it): the caller repaints instead.
bool ScrollClientPixels(HWND window, int dy);
// DefWindowProc's drawing of the non-client area in the classic look: borders, a flat caption with the title and
// its buttons, the client edge and the standard scroll bars.
void DrawFrame(HWND window);
// The screen as users see it: this process's windows over the desktop colour (empty without a backend).
QImage ScreenPicture();

}  // namespace qwin32::ui

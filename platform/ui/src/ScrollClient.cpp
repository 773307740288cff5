// Scrolling a window's client area by moving its pixels on the top-level surface, so that only the uncovered strip
// is painted again instead of the whole view.
#include <cstring>

#include "UiBackend.h"
#include "qwin32.h"

namespace qwin32::ui {
namespace {

bool Overlap(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Whether other windows draw over the window's pixels: its visible children, or visible windows above it (or above
// one of its ancestors) among their siblings that overlap it. Top-level windows each have their own surface.
bool DrawnOver(HWND window, const RECT& screen) {
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (IsWindowVisible(child)) return true;
    for (HWND w = window; w && (GetWindowLongW(w, GWL_STYLE) & WS_CHILD); w = GetParent(w)) {
        for (HWND above = GetWindow(w, GW_HWNDPREV); above; above = GetWindow(above, GW_HWNDPREV)) {
            RECT r{};
            if (IsWindowVisible(above) && GetWindowRect(above, &r) && Overlap(r, screen)) return true;
        }
    }
    return false;
}

}  // namespace

bool ScrollClientPixels(HWND window, int dy) {
    RECT client{};
    if (dy == 0 || !GetClientRect(window, &client)) return false;
    const int width = client.right, height = client.bottom;
    if (width <= 0 || height <= 0 || (dy < 0 ? -dy : dy) >= height) return false;
    // The whole client area must be seen, and seen as the window drew it.
    const std::vector<RECT> visible = qwin32::VisibleRects(window, false);
    if (visible.size() != 1 || !EqualRect(&visible.front(), &client)) return false;
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    if (DrawnOver(window, RECT{origin.x, origin.y, origin.x + width, origin.y + height})) return false;
    SurfaceView view;
    if (!WindowSurface(window, false, &view) || !view.surface) return false;
    const QRect area = QRect(0, 0, width, height).translated(view.origin);
    if (!view.surface->Bounds().contains(area)) return false;

    // The caret inverts its pixels: it is taken off while they move and put back where it belongs.
    const bool caretHidden = HideCaret(window) != FALSE;
    {
        gdi::Guard lock(gdi::Lock());
        gdi::EndPainterOf(*view.surface);
        const size_t bytes = static_cast<size_t>(width) * 4;
        const int rows = height - (dy < 0 ? -dy : dy);
        // Rows move away from where they go first, so that none is overwritten before it has moved.
        for (int i = 0; i < rows; ++i) {
            const int to = dy > 0 ? area.top() + height - 1 - i : area.top() + i;
            std::memmove(view.surface->Row(to) + area.left(), view.surface->Row(to - dy) + area.left(), bytes);
        }
    }
    // What was waiting to be painted moved with the pixels; the strip they left is new.
    HRGN pending = CreateRectRgn(0, 0, 0, 0);
    const bool hadPending = pending && GetUpdateRgn(window, pending, FALSE) > NULLREGION;
    if (hadPending) {
        ValidateRgn(window, pending);  // a region, so that a pending frame repaint stays
        OffsetRgn(pending, 0, dy);
        InvalidateRgn(window, pending, FALSE);
    }
    if (pending) DeleteObject(pending);
    const RECT uncovered = dy > 0 ? RECT{0, 0, width, dy} : RECT{0, height + dy, width, height};
    InvalidateRect(window, &uncovered, FALSE);
    if (caretHidden) ShowCaret(window);
    SurfaceDrawn(window, QRegion(area));
    return true;
}

}  // namespace qwin32::ui

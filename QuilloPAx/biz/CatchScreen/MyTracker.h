// pcapp::CMyTracker: the screen capture's selection rectangle with eight resize handles and a move area. It answers
// which handle a point is on, sets the cursor for it, draws the border and the handles, and runs the drag loop that
// moves or resizes the rectangle (the left button's release ends it; Esc or the right button puts it back). The
// owner window is invalidated as the rectangle changes. UI thread only.
#pragma once

#include <windows.h>

namespace pcapp {

class CMyTracker {
public:
    // Style bits: a solid border line; handles outside the rectangle.
    enum : UINT { solidLine = 0x01, resizeOutside = 0x10 };
    // Handle numbers: corners clockwise from the top left, then the edges from the top; inside moves.
    enum : int {
        hitNothing = -1, hitTopLeft = 0, hitTopRight = 1, hitBottomRight = 2, hitBottomLeft = 3, hitTop = 4,
        hitRight = 5, hitBottom = 6, hitLeft = 7, hitMiddle = 8,
    };
    static constexpr COLORREF kColor = 0x82640A;

    // Style 0x51; the handle size is the profile's "windows"/"oleinplaceborderwidth" (default 4), the minimum
    // size twice that.
    CMyTracker();
    virtual ~CMyTracker() = default;

    // The handle under the point (client coordinates of the owner), hitMiddle inside, hitNothing elsewhere.
    int HitTest(POINT point) const;
    // Sets the cursor of the handle under the cursor; false when the cursor is on none of them.
    bool SetCursor(HWND window) const;
    // The 1-pixel border around the rectangle and the shown handles as filled squares.
    void Draw(HDC dc) const;
    // Moves (hitMiddle) or resizes the rectangle with the mouse from point until the left button is released;
    // false, with the rectangle put back, when Esc or the right button cancelled or point is on no handle.
    bool Track(HWND window, POINT point);
    // Left above right and top above bottom.
    void NormalizeRect();
    // The square of a handle (0 to 7).
    RECT GetHandleRect(int handle) const;

    RECT m_rect = {-1, -1, -1, -1};
    UINT m_nStyle = 0x51;
    int m_nHandleSize = 4;
    SIZE m_sizeMin = {8, 8};
    COLORREF m_color = kColor;
    // The window whose client area shows the rectangle.
    HWND m_owner = nullptr;

protected:
    // The rectangle changed: the owner repaints.
    virtual void DrawTrackerRect();
    // Keeps the rectangle at the minimum size while a handle is dragged.
    virtual void AdjustRect(int handle, RECT* rect);
    virtual void OnChangedRect(const RECT& old);
    // Bit n set: handle n is shown.
    virtual UINT GetHandleMask() const;
    virtual int GetHandleSize() const { return m_nHandleSize; }

private:
    RECT MovedRect(int handle, const RECT& start, int dx, int dy) const;
};

}  // namespace pcapp

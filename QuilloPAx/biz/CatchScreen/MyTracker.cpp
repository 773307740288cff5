// The capture's selection tracker (see MyTracker.h).
#include "MyTracker.h"

#include <qwin32files.h>

#include <cstdlib>
#include <utility>

namespace pcapp {

CMyTracker::CMyTracker() {
    const int size = static_cast<int>(GetProfileIntW(L"windows", L"oleinplaceborderwidth", 4));
    m_nHandleSize = size > 0 ? size : 4;
    m_sizeMin = SIZE{m_nHandleSize * 2, m_nHandleSize * 2};
}

UINT CMyTracker::GetHandleMask() const {
    UINT mask = 0x0F;  // the corners
    const int size = GetHandleSize();
    if (std::abs(m_rect.right - m_rect.left) - 3 * size >= 5) mask |= (1u << hitTop) | (1u << hitBottom);
    if (std::abs(m_rect.bottom - m_rect.top) - 3 * size >= 5) mask |= (1u << hitRight) | (1u << hitLeft);
    return mask;
}

RECT CMyTracker::GetHandleRect(int handle) const {
    const int size = GetHandleSize();
    const bool outside = (m_nStyle & resizeOutside) != 0;
    // Where a handle starts along an edge: outside the rectangle, or inside against the edge.
    const int left = outside ? m_rect.left - size : m_rect.left;
    const int right = outside ? m_rect.right : m_rect.right - size;
    const int top = outside ? m_rect.top - size : m_rect.top;
    const int bottom = outside ? m_rect.bottom : m_rect.bottom - size;
    const int midX = (m_rect.left + m_rect.right) / 2 - size / 2;
    const int midY = (m_rect.top + m_rect.bottom) / 2 - size / 2;
    int x = 0, y = 0;
    switch (handle) {
    case hitTopLeft: x = left, y = top; break;
    case hitTopRight: x = right, y = top; break;
    case hitBottomRight: x = right, y = bottom; break;
    case hitBottomLeft: x = left, y = bottom; break;
    case hitTop: x = midX, y = top; break;
    case hitRight: x = right, y = midY; break;
    case hitBottom: x = midX, y = bottom; break;
    case hitLeft: x = left, y = midY; break;
    default: return RECT{};
    }
    return RECT{x, y, x + size, y + size};
}

int CMyTracker::HitTest(POINT point) const {
    if (m_rect.left < 0 && m_rect.right < 0) return hitNothing;
    const UINT mask = GetHandleMask();
    for (int handle = hitTopLeft; handle <= hitLeft; ++handle) {
        if (!(mask & (1u << handle))) continue;
        const RECT r = GetHandleRect(handle);
        if (PtInRect(&r, point)) return handle;
    }
    RECT inside = m_rect;
    if (inside.left > inside.right) std::swap(inside.left, inside.right);
    if (inside.top > inside.bottom) std::swap(inside.top, inside.bottom);
    return PtInRect(&inside, point) ? hitMiddle : hitNothing;
}

bool CMyTracker::SetCursor(HWND window) const {
    POINT point{};
    GetCursorPos(&point);
    ScreenToClient(window, &point);
    LPCWSTR cursor = nullptr;
    switch (HitTest(point)) {
    case hitTopLeft:
    case hitBottomRight: cursor = IDC_SIZENWSE; break;
    case hitTopRight:
    case hitBottomLeft: cursor = IDC_SIZENESW; break;
    case hitTop:
    case hitBottom: cursor = IDC_SIZENS; break;
    case hitRight:
    case hitLeft: cursor = IDC_SIZEWE; break;
    case hitMiddle: cursor = IDC_SIZEALL; break;
    default: return false;
    }
    ::SetCursor(LoadCursorW(nullptr, cursor));
    return true;
}

void CMyTracker::Draw(HDC dc) const {
    HBRUSH brush = CreateSolidBrush(m_color);
    if (m_nStyle & solidLine) {
        RECT border = m_rect;
        InflateRect(&border, 1, 1);
        FrameRect(dc, &border, brush);
    }
    const UINT mask = GetHandleMask();
    for (int handle = hitTopLeft; handle <= hitLeft; ++handle) {
        if (!(mask & (1u << handle))) continue;
        const RECT r = GetHandleRect(handle);
        FillRect(dc, &r, brush);
    }
    DeleteObject(brush);
}

void CMyTracker::NormalizeRect() {
    if (m_rect.left > m_rect.right) std::swap(m_rect.left, m_rect.right);
    if (m_rect.top > m_rect.bottom) std::swap(m_rect.top, m_rect.bottom);
}

void CMyTracker::DrawTrackerRect() {
    if (m_owner) InvalidateRect(m_owner, nullptr, TRUE);
}

void CMyTracker::OnChangedRect(const RECT&) {}

void CMyTracker::AdjustRect(int handle, RECT* rect) {
    if (handle == hitMiddle) return;
    // The dragged edge stops at the minimum size from the opposite one.
    if ((handle == hitTopLeft || handle == hitBottomLeft || handle == hitLeft) &&
        rect->right - rect->left < m_sizeMin.cx)
        rect->left = rect->right - m_sizeMin.cx;
    if ((handle == hitTopRight || handle == hitBottomRight || handle == hitRight) &&
        rect->right - rect->left < m_sizeMin.cx)
        rect->right = rect->left + m_sizeMin.cx;
    if ((handle == hitTopLeft || handle == hitTopRight || handle == hitTop) &&
        rect->bottom - rect->top < m_sizeMin.cy)
        rect->top = rect->bottom - m_sizeMin.cy;
    if ((handle == hitBottomLeft || handle == hitBottomRight || handle == hitBottom) &&
        rect->bottom - rect->top < m_sizeMin.cy)
        rect->bottom = rect->top + m_sizeMin.cy;
}

RECT CMyTracker::MovedRect(int handle, const RECT& start, int dx, int dy) const {
    RECT r = start;
    if (handle == hitMiddle) {
        OffsetRect(&r, dx, dy);
        return r;
    }
    if (handle == hitTopLeft || handle == hitBottomLeft || handle == hitLeft) r.left += dx;
    if (handle == hitTopRight || handle == hitBottomRight || handle == hitRight) r.right += dx;
    if (handle == hitTopLeft || handle == hitTopRight || handle == hitTop) r.top += dy;
    if (handle == hitBottomLeft || handle == hitBottomRight || handle == hitBottom) r.bottom += dy;
    return r;
}

bool CMyTracker::Track(HWND window, POINT point) {
    const int handle = HitTest(point);
    if (handle == hitNothing) return false;
    NormalizeRect();
    const RECT start = m_rect;
    SetCapture(window);
    bool cancelled = false, done = false;
    MSG msg;
    while (!done) {
        if (!GetMessageW(&msg, nullptr, 0, 0)) {
            PostQuitMessage(static_cast<int>(msg.wParam));  // left for the outer loop
            cancelled = true;
            break;
        }
        if (GetCapture() != window) {
            DispatchMessageW(&msg);
            cancelled = true;
            break;
        }
        switch (msg.message) {
        case WM_MOUSEMOVE:
        case WM_LBUTTONUP: {
            POINT at{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
            if (msg.hwnd != window) MapWindowPoints(msg.hwnd, window, &at, 1);
            RECT moved = MovedRect(handle, start, at.x - point.x, at.y - point.y);
            AdjustRect(handle, &moved);
            if (!EqualRect(&moved, &m_rect)) {
                const RECT old = m_rect;
                m_rect = moved;
                DrawTrackerRect();
                OnChangedRect(old);
            }
            done = msg.message == WM_LBUTTONUP;
            break;
        }
        case WM_KEYDOWN:
            if (msg.wParam == VK_ESCAPE) cancelled = done = true;
            break;
        case WM_RBUTTONDOWN: cancelled = done = true; break;
        default: DispatchMessageW(&msg); break;
        }
    }
    ReleaseCapture();
    if (cancelled) {
        m_rect = start;
        DrawTrackerRect();
        return false;
    }
    NormalizeRect();
    return true;
}

}  // namespace pcapp

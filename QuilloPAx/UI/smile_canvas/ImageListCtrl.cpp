/*
 * Follows the mouse over the emoticon grid, draws the hover frame itself and reports changes to
 * the parent window. OnMouseMove finds the item, stores the hover data and then notifies the
 * parent, which can read it through the getters during that call. The last index and position name
 * the framed item: EraseFrame invalidates it and OnPaint draws its frame again. The entries must
 * be in the order of the list's items, as the tooltip is looked up by item index.
 */
#include "ImageListCtrl.h"

#include <exception>
#include <string>

#include "QuilloPAx/Main/util/ZQLog.h"

// Tests each item's square in turn; a point in a gap gives -1. PtInRect leaves out the right and
// bottom edges, so an item at (10, 10) covers 10 to 39 in both directions.
int CImageListCtrl::ItemAt(POINT point) const {
    const int count = GetItemCount();
    for (int i = 0; i < count; ++i) {
        POINT at{};
        if (!GetItemPosition(i, &at)) continue;
        const RECT box{at.x, at.y, at.x + kItemSize, at.y + kItemSize};
        if (::PtInRect(&box, point)) return i;
    }
    return -1;
}

void CImageListCtrl::NotifyParent(UINT message) {
    HWND parent = GetParent();
    // SendMessageW returns only after the parent has handled the message, so the hover data must
    // be stored beforehand.
    if (parent != nullptr) ::SendMessageW(parent, message, 0, 0);
}

// The list paints the previous item again without its frame.
void CImageListCtrl::EraseFrame() {
    if (m_lastIndex < 0) return;
    // Three pixels more than the item, to take in the width of the frame's lines.
    RECT area{m_lastPosition.x, m_lastPosition.y, m_lastPosition.x + kItemSize + 3, m_lastPosition.y + kItemSize + 3};
    InvalidateRect(&area, TRUE);
}

void CImageListCtrl::DrawFrame(HDC dc, POINT at) const {
    HGDIOBJ oldBrush = ::SelectObject(dc, ::GetStockObject(NULL_BRUSH));
    HPEN outer = ::CreatePen(PS_SOLID, 1, RGB(49, 106, 197));
    HGDIOBJ oldPen = ::SelectObject(dc, outer);
    // 29 is kItemSize - 1, so the outer line of an item at (10, 10) runs to 39. Polyline does not
    // close a shape, hence the fifth point repeating the first.
    const POINT square[] = {{at.x, at.y}, {at.x + 29, at.y}, {at.x + 29, at.y + 29}, {at.x, at.y + 29}, {at.x, at.y}};
    ::Polyline(dc, square, 5);
    HPEN inner = ::CreatePen(PS_SOLID, 2, RGB(204, 204, 204));
    ::SelectObject(dc, inner);
    const POINT inside[] = {{at.x + 2, at.y + 2}, {at.x + 28, at.y + 2}, {at.x + 28, at.y + 28}, {at.x + 2, at.y + 28},
                            {at.x + 2, at.y + 2}};
    ::Polyline(dc, inside, 5);
    ::SelectObject(dc, oldPen);
    ::SelectObject(dc, oldBrush);
    ::DeleteObject(outer);
    ::DeleteObject(inner);
}

LRESULT CImageListCtrl::OnMouseMove(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
    try {
        // With the capture, moves outside the list still arrive here, which is how leaving the
        // grid is noticed.
        SetCapture();
        const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        const int found = ItemAt(point);
        if (found < 0) {
            EraseFrame();
            ZQLOG_TRACE(L"删除绘制区域错误");
            m_index = -1;
            m_lastIndex = -1;
            m_hoverIndex = -1;
            RECT window{};
            GetWindowRect(&window);
            POINT screen = point;
            ClientToScreen(&screen);
            // Gaps between emoticons keep the capture; leaving the grid hides the preview once.
            if (!::PtInRect(&window, screen)) {
                NotifyParent(kMouseLeft);
                ::ReleaseCapture();
            }
            return 0;
        }
        // The item is already framed, so the parent hears of each newly reached item once.
        if (found == m_lastIndex) return 0;
        m_index = found;
        m_hoverIndex = found;
        m_hoverPoint = point;
        GetWindowRect(&m_gridRect);
        NotifyParent(kHoverChanged);
        if (m_toolTip.IsWindow() && static_cast<size_t>(found) < m_entries.size()) {
            const TEmotionEntry& entry = m_entries[static_cast<size_t>(found)];
            const std::wstring tip = entry.strDesc + L" " + entry.strShortcut;
            // The tip belongs to the tool registered under the parent window with this list's
            // handle as its id.
            m_toolTip.UpdateTipText(tip.c_str(), GetParent(), reinterpret_cast<UINT_PTR>(m_hWnd));
            MSG relayed{m_hWnd, message, wParam, lParam, static_cast<DWORD>(::GetMessageTime()), point};
            // A message's point is in screen coordinates, unlike the one in lParam.
            ClientToScreen(&relayed.pt);
            m_toolTip.RelayEvent(&relayed);
        }
        // Must run before the last position changes, as it invalidates the old item. The repaint
        // comes later, when the last index and position already name the new one.
        EraseFrame();
        POINT at{};
        GetItemPosition(found, &at);
        HDC dc = GetDC();
        DrawFrame(dc, at);
        ReleaseDC(dc);
        m_lastIndex = found;
        m_lastPosition = at;
    } catch (const std::exception&) {
        // Stops exceptions, such as a failed string allocation, from leaving the window procedure.
        ZQLOG_ERROR(L"OnMouseMove：error");
    }
    return 0;
}

// A press picks the emoticon under the mouse; the list view never sees it, so it never selects.
LRESULT CImageListCtrl::OnLeftButtonDown(UINT, WPARAM, LPARAM, BOOL&) {
    // Sent for a press in a gap too; GetHoverIndex then gives -1.
    NotifyParent(kPressed);
    ::ReleaseCapture();
    return 0;
}

// Counts as handled, so the list view does not see right presses either.
LRESULT CImageListCtrl::OnRightButtonDown(UINT, WPARAM, LPARAM, BOOL&) { return 0; }

// The frame is drawn again over the list's own painting, so a repaint of its item keeps it.
LRESULT CImageListCtrl::OnPaint(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
    // The list paints first; a frame drawn earlier would be painted over.
    const LRESULT result = DefWindowProc(message, wParam, lParam);
    if (m_lastIndex >= 0) {
        HDC dc = GetDC();
        DrawFrame(dc, m_lastPosition);
        ReleaseDC(dc);
    }
    return result;
}

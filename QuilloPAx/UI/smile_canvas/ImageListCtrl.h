// CImageListCtrl: the emoticon picker's grid, a list view in icon mode whose items are the emoticons' still pictures.
// It follows the mouse itself: it frames the emoticon under it, sets the tooltip to its description and shortcut,
// and tells the picker (its parent) when the mouse reaches another emoticon (2024), leaves the grid (2025) or presses
// on it (2026). The list view never selects. UI thread only.
#pragma once

#include <windows.h>

#include <atlbase.h>
#include <atlwin.h>
#include <atlctrls.h>

#include <vector>

#include "RichEdit/Emotion.h"

class CImageListCtrl : public ATL::CWindowImpl<CImageListCtrl, WTL::CListViewCtrl> {
public:
    // Sent to the parent, wParam and lParam 0.
    static constexpr UINT kHoverChanged = 2024;
    static constexpr UINT kMouseLeft = 2025;
    static constexpr UINT kPressed = 2026;
    // An item's picture and its hover frame.
    static constexpr int kItemSize = 30;

    BEGIN_MSG_MAP(CImageListCtrl)
        MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
        MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLeftButtonDown)
        MESSAGE_HANDLER(WM_RBUTTONDOWN, OnRightButtonDown)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
    END_MSG_MAP()

    void SetEntries(const std::vector<TEmotionEntry>& entries) { m_entries = entries; }
    void SetToolTip(HWND toolTip) { m_toolTip = toolTip; }
    // What the picker reads on 2024 and 2026: the emoticon under the mouse (-1: none), the mouse in client
    // coordinates and the grid's rectangle on the screen.
    int GetHoverIndex() const { return m_hoverIndex; }
    POINT GetHoverPoint() const { return m_hoverPoint; }
    RECT GetGridRect() const { return m_gridRect; }

private:
    LRESULT OnMouseMove(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnLeftButtonDown(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnRightButtonDown(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnPaint(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
    int ItemAt(POINT point) const;
    void EraseFrame();
    void DrawFrame(HDC dc, POINT at) const;
    void NotifyParent(UINT message);

    std::vector<TEmotionEntry> m_entries;
    WTL::CToolTipCtrl m_toolTip;
    int m_index = -1;      // the item under the mouse
    int m_lastIndex = -1;  // the item framed
    POINT m_lastPosition{};
    int m_hoverIndex = -1;
    POINT m_hoverPoint{};
    RECT m_gridRect{};
};

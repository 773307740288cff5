// CBitmapButton (WTL): a button drawn from an image list, with a picture per state: pushed while pressed with the
// pointer over it, hover (BMPBTN_HOVER, while the pointer is over it) or focus, disabled, else normal; a state
// without a picture is drawn as normal. Clicks stay the BUTTON control's, which sends BN_CLICKED. SizeToImage sizes
// the window to one picture.
#pragma once

#include <atlctrls.h>
#include <atlgdi.h>
#include <atlwin.h>

// The mouse, focus and capture handlers record their state in three flags and invalidate the
// window; the next paint turns those flags into one picture index. The style bits steer this and
// are read when they matter: hover at each paint and mouse change, autosize when the window is set
// up or gets a new list, sharing at destruction.
#define BMPBTN_HOVER 0x00000001
#define BMPBTN_AUTO3D_SINGLE 0x00000002
#define BMPBTN_AUTO3D_DOUBLE 0x00000004
#define BMPBTN_AUTOSIZE 0x00000008
#define BMPBTN_SHAREIMAGELISTS 0x00000010
#define BMPBTN_AUTOFIRE 0x00000020

namespace WTL {

// T is the final class, so a DoPaint declared there hides this one and is still reached from
// OnPaint without virtual calls.
template <class T, class TBase = CButton, class TWinTraits = ATL::CControlWinTraits>
class CBitmapButtonImpl : public ATL::CWindowImpl<T, TBase, TWinTraits> {
public:
    // The first four values index m_nImage, so they must stay in step with its size and
    // initialisers.
    enum { _nImageNormal = 0, _nImagePushed, _nImageFocusOrHover, _nImageDisabled, _nImageCount = 4 };

    CImageList m_ImageList;
    // Minus one means that the state has no picture of its own.
    int m_nImage[_nImageCount] = {-1, -1, -1, -1};
    DWORD m_dwExtendedStyle;
    // Kept up to date without BMPBTN_HOVER too; the style decides only whether a change repaints
    // and is shown.
    bool m_fMouseOver = false;
    bool m_fFocus = false;
    bool m_fPressed = false;

    explicit CBitmapButtonImpl(DWORD extendedStyle = BMPBTN_AUTOSIZE, HIMAGELIST imageList = nullptr)
        : m_ImageList(imageList), m_dwExtendedStyle(extendedStyle) {}
    ~CBitmapButtonImpl() override {
        // The list is the button's own unless it is shared.
        if (!(m_dwExtendedStyle & BMPBTN_SHAREIMAGELISTS)) m_ImageList.Destroy();
    }

    DWORD GetBitmapButtonExtendedStyle() const { return m_dwExtendedStyle; }
    // With a mask of 0 the whole style is replaced; otherwise only the masked bits change.
    // Starting from 0x8, style 0x1 with mask 0x1 gives 0x9, with mask 0 it gives 0x1. Nothing is
    // repainted or resized here.
    DWORD SetBitmapButtonExtendedStyle(DWORD style, DWORD mask = 0) {
        const DWORD previous = m_dwExtendedStyle;
        m_dwExtendedStyle = mask ? (m_dwExtendedStyle & ~mask) | (style & mask) : style;
        return previous;
    }
    HIMAGELIST GetImageList() const { return m_ImageList; }
    // The previous list is handed back and not destroyed, so it becomes the caller's concern. The
    // handle is assigned directly for that reason.
    HIMAGELIST SetImageList(HIMAGELIST list) {
        HIMAGELIST previous = m_ImageList;
        m_ImageList.m_hImageList = list;
        // The list may be set before the window exists; Init then does the sizing.
        if ((m_dwExtendedStyle & BMPBTN_AUTOSIZE) && ::IsWindow(this->m_hWnd)) SizeToImage();
        return previous;
    }
    // An argument of -1 keeps the index already stored, so one picture can be changed without
    // repeating the others.
    void SetImages(int normal, int pushed = -1, int focusOrHover = -1, int disabled = -1) {
        if (normal != -1) m_nImage[_nImageNormal] = normal;
        if (pushed != -1) m_nImage[_nImagePushed] = pushed;
        if (focusOrHover != -1) m_nImage[_nImageFocusOrHover] = focusOrHover;
        if (disabled != -1) m_nImage[_nImageDisabled] = disabled;
    }
    // Returns FALSE and leaves the window as it is when there is no list or its picture size
    // cannot be read.
    BOOL SizeToImage() {
        int cx = 0, cy = 0;
        if (m_ImageList.IsNull() || !m_ImageList.GetIconSize(cx, cy)) return FALSE;
        return this->ResizeClientTo(cx, cy);
    }
    // An existing window has already had its WM_CREATE, so OnCreate will not run for it and Init
    // is called here instead.
    BOOL SubclassWindow(HWND window) {
        if (!ATL::CWindowImpl<T, TBase, TWinTraits>::SubclassWindow(window)) return FALSE;
        Init();
        return TRUE;
    }

    // The picture for the current state; a state without one shows the normal picture.
    int CurrentImage() const {
        int image = -1;
        const bool hover = (m_dwExtendedStyle & BMPBTN_HOVER) != 0;
        // The order is the priority: disabled beats pressed, and pressed beats hover or focus.
        // With indexes {0, 1, -1, -1}, a focused button finds -1 and falls back to picture 0.
        if (!this->IsWindowEnabled()) image = m_nImage[_nImageDisabled];
        else if (m_fPressed) image = m_nImage[_nImagePushed];
        else if ((!hover && m_fFocus) || (hover && m_fMouseOver)) image = m_nImage[_nImageFocusOrHover];
        return image == -1 ? m_nImage[_nImageNormal] : image;
    }
    void DoPaint(CDCHandle dc) {
        const int image = CurrentImage();
        if (image != -1) m_ImageList.Draw(dc, image, 0, 0, ILD_NORMAL);
    }

    // The second press of a double click arrives as WM_LBUTTONDBLCLK instead of WM_LBUTTONDOWN, so
    // both go to OnLButtonDown; otherwise that press would not show.
    BEGIN_MSG_MAP(CBitmapButtonImpl)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_SETFOCUS, OnFocus)
        MESSAGE_HANDLER(WM_KILLFOCUS, OnFocus)
        MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
        MESSAGE_HANDLER(WM_LBUTTONDBLCLK, OnLButtonDown)
        MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
        MESSAGE_HANDLER(WM_CAPTURECHANGED, OnCaptureChanged)
        MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
        MESSAGE_HANDLER(WM_MOUSELEAVE, OnMouseLeave)
        MESSAGE_HANDLER(WM_ENABLE, OnEnable)
    END_MSG_MAP()

    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL& handled) {
        Init();
        // The BUTTON control must still see WM_CREATE to set itself up, and its result replaces
        // the 1 returned here.
        handled = FALSE;
        return 1;
    }
    // A nonzero result tells Windows that no erasing is needed, which avoids a flash before the
    // picture is drawn.
    LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
    LRESULT OnPaint(UINT, WPARAM wParam, LPARAM, BOOL&) {
        // A nonzero wParam is a DC supplied by the sender, which stays the sender's; BeginPaint is
        // used only without one.
        if (wParam) {
            static_cast<T*>(this)->DoPaint(reinterpret_cast<HDC>(wParam));
        } else {
            CPaintDC dc(this->m_hWnd);
            static_cast<T*>(this)->DoPaint(dc.m_hDC);
        }
        return 0;
    }
    LRESULT OnFocus(UINT message, WPARAM, LPARAM, BOOL& handled) {
        m_fFocus = message == WM_SETFOCUS;
        this->Invalidate();
        handled = FALSE;
        return 1;
    }
    LRESULT OnLButtonDown(UINT, WPARAM, LPARAM, BOOL& handled) {
        SetPressed(true);
        handled = FALSE;  // the BUTTON control takes the capture and clicks
        return 0;
    }
    LRESULT OnLButtonUp(UINT, WPARAM, LPARAM, BOOL& handled) {
        SetPressed(false);
        handled = FALSE;
        return 0;
    }
    // Capture can be lost without a button release, for example to another window, and the button
    // must not stay drawn as pressed.
    LRESULT OnCaptureChanged(UINT, WPARAM, LPARAM, BOOL& handled) {
        SetPressed(false);
        handled = FALSE;
        return 0;
    }
    LRESULT OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
        RECT client;
        this->GetClientRect(&client);
        const POINT at = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        const bool inside = ::PtInRect(&client, at) != FALSE;
        // While the button holds the capture, dragging off it shows it released and dragging back
        // shows it pressed again. The high bit of GetKeyState means that the key is down.
        if (::GetCapture() == this->m_hWnd) SetPressed(inside && (::GetKeyState(VK_LBUTTON) & 0x8000) != 0);
        if (inside && !m_fMouseOver) {
            m_fMouseOver = true;
            // TrackMouseEvent asks for a single WM_MOUSELEAVE. Clearing m_fMouseOver on leaving
            // makes the next move inside ask again.
            TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, this->m_hWnd, 0};
            ::TrackMouseEvent(&track);
            if (m_dwExtendedStyle & BMPBTN_HOVER) this->Invalidate();
        } else if (!inside && m_fMouseOver) {
            // Outside while the button holds the capture: no hover, whatever WM_MOUSELEAVE does.
            m_fMouseOver = false;
            if (m_dwExtendedStyle & BMPBTN_HOVER) this->Invalidate();
        }
        handled = FALSE;
        return 1;
    }
    LRESULT OnMouseLeave(UINT, WPARAM, LPARAM, BOOL& handled) {
        if (m_fMouseOver) {
            m_fMouseOver = false;
            if (m_dwExtendedStyle & BMPBTN_HOVER) this->Invalidate();
        }
        handled = FALSE;
        return 0;
    }
    LRESULT OnEnable(UINT, WPARAM, LPARAM, BOOL& handled) {
        this->Invalidate();
        handled = FALSE;
        return 0;
    }

protected:
    void Init() {
        // Button types are values within the mask, not separate bits, so the old type must be
        // cleared first: 0x5 combined with BS_OWNERDRAW (0xB) would give 0xF. Owner draw keeps the
        // control from painting its own face.
        this->ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW);
        if (m_dwExtendedStyle & BMPBTN_AUTOSIZE) SizeToImage();
    }
    void SetPressed(bool pressed) {
        // Repeated calls are normal, as a release is often followed by WM_CAPTURECHANGED, and end
        // here without a repaint.
        if (pressed == m_fPressed) return;
        m_fPressed = pressed;
        this->Invalidate();
        // Paints at once, so that even a short press is visible.
        this->UpdateWindow();
    }
    // The frame is the window size less the client size, whose left and top are 0. A 104 by 54
    // window with a 100 by 50 client area has a frame of 4 by 4, so a 16 by 16 picture needs a 20
    // by 20 window.
    BOOL ResizeClientTo(int cx, int cy) {
        RECT window, client;
        this->GetWindowRect(&window);
        this->GetClientRect(&client);
        const int frameX = (window.right - window.left) - client.right;
        const int frameY = (window.bottom - window.top) - client.bottom;
        return this->SetWindowPos(nullptr, 0, 0, cx + frameX, cy + frameY, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
};

// The superclass keeps the BUTTON behaviour behind a window class name of its own; messages left
// unhandled above go on to the original control.
class CBitmapButton : public CBitmapButtonImpl<CBitmapButton> {
public:
    DECLARE_WND_SUPERCLASS(L"WTL_BitmapButton", GetWndClassName())
    explicit CBitmapButton(DWORD extendedStyle = BMPBTN_AUTOSIZE, HIMAGELIST imageList = nullptr)
        : CBitmapButtonImpl<CBitmapButton>(extendedStyle, imageList) {}
};

}  // namespace WTL

#ifndef _WTL_NO_AUTOMATIC_NAMESPACE
using namespace WTL;
#endif

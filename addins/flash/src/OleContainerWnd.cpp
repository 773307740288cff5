/*
 * Hosts an OLE control in a window of its own, acting as the control's client site, in-place site
 * and frame. CreateControl makes the window, then embeds and activates the object; WindowProc
 * finds the site through the window's user data, and WindowMessage passes size, paint, hit-test
 * and input on to the control. For a layered window, Draw renders the control over black and over
 * white into two bitmaps, works out the alpha from the pair and hands the result to
 * UpdateLayeredWindow. The window handle is set in WM_CREATE and cleared in WM_NCDESTROY, so the
 * window may go before the site does.
 */
#include "OleContainerWnd.h"

#include <wingdi.h>

#include <cstring>

// User data is cleared before the window is destroyed, so its last messages go to DefWindowProcA
// and not into an object being torn down. WM_NCDESTROY then no longer reaches the site, which is
// why m_hWnd is cleared by hand.
OleContainerSite::~OleContainerSite() {
    if (m_hWnd && IsWindow(m_hWnd)) {
        SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, 0);
        DestroyWindow(m_hWnd);
    }
    m_hWnd = nullptr;
    if (oleObject_) oleObject_->Close(OLECLOSE_NOSAVE);
    viewEx_.Release();
    view_.Release();
    windowless_.Release();
    inPlace_.Release();
    oleObject_.Release();
    FreeDibs();
}

HRESULT OleContainerSite::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // COM needs the same IUnknown pointer on each request, so it is always the IOleClientSite
    // base. The three in-place site interfaces derive from one another, so one pointer serves them
    // all.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleClientSite)) {
        *ppv = static_cast<IOleClientSite*>(this);
    } else if (IsEqualIID(riid, IID_IOleInPlaceSite) || IsEqualIID(riid, IID_IOleInPlaceSiteEx) ||
               IsEqualIID(riid, IID_IOleInPlaceSiteWindowless)) {
        *ppv = static_cast<IOleInPlaceSiteWindowless*>(this);
    } else if (IsEqualIID(riid, IID_IOleInPlaceFrame)) {
        *ppv = static_cast<IOleInPlaceFrame*>(this);
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

HRESULT OleContainerSite::GetContainer(IOleContainer** container) {
    if (container) *container = nullptr;
    return E_NOINTERFACE;
}

HRESULT OleContainerSite::GetWindow(HWND* window) {
    if (!window) return E_POINTER;
    *window = m_hWnd;
    return S_OK;
}

HRESULT OleContainerSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                                           LPRECT clip, LPOLEINPLACEFRAMEINFO frameInfo) {
    // The frame is this same object, handed out with a reference that the control must release.
    // Position and clip are both the full client area, so the control fills the window.
    if (frame) {
        *frame = static_cast<IOleInPlaceFrame*>(this);
        AddRef();
    }
    if (document) *document = nullptr;
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    if (position) *position = client;
    if (clip) *clip = client;
    if (frameInfo) {
        frameInfo->fMDIApp = FALSE;
        frameInfo->hwndFrame = m_hWnd;
        frameInfo->haccel = nullptr;
        frameInfo->cAccelEntries = 0;
    }
    return S_OK;
}

HRESULT OleContainerSite::OnInPlaceActivateEx(BOOL* noRedraw, DWORD) {
    noRedraw_ = false;
    if (noRedraw) *noRedraw = FALSE;
    return S_OK;
}

// Draws the whole control at once and ignores the rectangle: in a layered window WM_PAINT does not
// lead to Draw, so waiting for it would leave the old picture.
HRESULT OleContainerSite::InvalidateRect(LPCRECT, BOOL) {
    Draw(nullptr, nullptr, FALSE);
    return S_OK;
}

// Leaves handled as it was, FALSE from WindowMessage, so the normal processing goes on.
LRESULT OleContainerSite::MessageHook(HWND, UINT, WPARAM, LPARAM, BOOL&) { return 0; }

// Returns false at the first step that fails and leaves what was made so far to the destructor.
// The window has to exist before the object, because the site answers GetWindow with m_hWnd when
// the control activates.
bool OleContainerSite::CreateControl(REFCLSID clsid, int left, int top, int right, int bottom, DWORD exStyle,
                                     DWORD style, HWND parent, HINSTANCE instance) {
    parent_ = parent;
    instance_ = instance;
    clsid_ = clsid;
    layered_ = (exStyle & WS_EX_LAYERED) != 0;
    child_ = (style & WS_CHILD) != 0;

    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &WindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = "MyOleControl";
    RegisterClassExA(&wc);  // already there from an earlier window of this module is fine
    // WM_CREATE runs inside this call and stores m_hWnd, so the returned handle is only tested.
    // The pointer is passed as OleContainerSite* because WindowProc casts it back from void* to
    // that type.
    if (!CreateWindowExA(exStyle, "MyOleControl", "MyOleControlWindow", style, left, top, right - left, bottom - top,
                         parent, nullptr, instance, static_cast<OleContainerSite*>(this)))
        return false;

    const HRESULT hr = OleCreate(clsid, IID_IOleObject, OLERENDER_DRAW, nullptr, static_cast<IOleClientSite*>(this),
                                 nullptr, reinterpret_cast<void**>(&oleObject_));
    if (FAILED(hr) || !oleObject_) {
        if (hr == REGDB_E_CLASSNOTREG) OnControlNotRegistered();
        return false;
    }
    if (FAILED(OleSetContainedObject(oleObject_, TRUE)) || !QueryControl(oleObject_)) return false;
    // Either view can draw, but only IViewObjectEx can answer the hit test; with the plain one
    // WM_NCHITTEST gets the default answer.
    if (FAILED(oleObject_->QueryInterface(IID_IViewObjectEx, reinterpret_cast<void**>(&viewEx_))) &&
        FAILED(oleObject_->QueryInterface(IID_IViewObject, reinterpret_cast<void**>(&view_))))
        return false;
    // Windowless use is tried for layered windows only. If the control does not offer it, the
    // plain in-place interface is taken, and without that one creation fails.
    if (layered_ &&
        SUCCEEDED(oleObject_->QueryInterface(IID_IOleInPlaceObjectWindowless, reinterpret_cast<void**>(&windowless_))))
        inPlace_ = windowless_.p;
    else if (FAILED(oleObject_->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace_))))
        return false;
    if (!OnBeforeActivate()) return false;
    if (FAILED(oleObject_->DoVerb(OLEIVERB_SHOW, nullptr, static_cast<IOleClientSite*>(this), 0, nullptr, nullptr)))
        return false;
    return OnAfterActivate();
}

// Makes the black and white drawing surfaces as a pair of equal size. An empty size, or a failure
// of one of the four handles, leaves none of them behind.
bool OleContainerSite::MakeDibs(HWND window, SIZE size) {
    FreeDibs();
    if (size.cx <= 0 || size.cy <= 0) return false;
    BITMAPINFO info{};
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = size.cx;
    info.bmiHeader.biHeight = -size.cy;  // rows top-down
    info.bmiHeader.biPlanes = 1;
    // At 32 bits a pixel takes 4 bytes and rows need no padding, so Draw may treat the bitmap as
    // one run: 196 by 200 is 156800 bytes.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC windowDC = ::GetDC(window);
    blackDC_ = CreateCompatibleDC(windowDC);
    whiteDC_ = CreateCompatibleDC(windowDC);
    void* black = nullptr;
    void* white = nullptr;
    blackBitmap_ = CreateDIBSection(windowDC, &info, DIB_RGB_COLORS, &black, nullptr, 0);
    whiteBitmap_ = CreateDIBSection(windowDC, &info, DIB_RGB_COLORS, &white, nullptr, 0);
    ::ReleaseDC(window, windowDC);
    if (!blackDC_ || !whiteDC_ || !blackBitmap_ || !whiteBitmap_) {
        FreeDibs();
        return false;
    }
    // The bitmaps the contexts came with are kept, because GDI does not delete a bitmap that is
    // still selected into a context; FreeDibs puts them back first.
    blackOld_ = SelectObject(blackDC_, blackBitmap_);
    whiteOld_ = SelectObject(whiteDC_, whiteBitmap_);
    blackBits_ = static_cast<BYTE*>(black);
    whiteBits_ = static_cast<BYTE*>(white);
    dibSize_ = size;
    return true;
}

// Each handle is tested by itself, so this also cleans up a half-made pair, and the clearing at
// the end makes a second call harmless.
void OleContainerSite::FreeDibs() {
    if (blackDC_ && blackOld_) SelectObject(blackDC_, blackOld_);
    if (whiteDC_ && whiteOld_) SelectObject(whiteDC_, whiteOld_);
    if (blackDC_) DeleteDC(blackDC_);
    if (whiteDC_) DeleteDC(whiteDC_);
    if (blackBitmap_) DeleteObject(blackBitmap_);
    if (whiteBitmap_) DeleteObject(whiteBitmap_);
    blackDC_ = whiteDC_ = nullptr;
    blackBitmap_ = whiteBitmap_ = nullptr;
    blackOld_ = whiteOld_ = nullptr;
    blackBits_ = whiteBits_ = nullptr;
    dibSize_ = SIZE{0, 0};
}

// An ordinary window is drawn straight into the given context, or into one fetched and released
// here when dc is null. A layered window ignores dc and gets a new picture for its whole area.
BOOL OleContainerSite::Draw(HDC dc, const RECT*, BOOL) {
    if (!m_hWnd) return FALSE;
    IViewObject* view = viewEx_ ? static_cast<IViewObject*>(viewEx_.p) : view_.p;
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    if (!layered_) {
        if (!view) return FALSE;
        HDC target = dc ? dc : ::GetDC(m_hWnd);
        const HRESULT hr = OleDraw(view, DVASPECT_CONTENT, target, &client);
        if (!dc) ::ReleaseDC(m_hWnd, target);
        return SUCCEEDED(hr);
    }
    RECT bounds{};
    ::GetWindowRect(m_hWnd, &bounds);
    const SIZE size{bounds.right - bounds.left, bounds.bottom - bounds.top};
    // A move keeps the two passes; only a new size makes them again.
    if ((!blackDC_ || size.cx != dibSize_.cx || size.cy != dibSize_.cy) && !MakeDibs(m_hWnd, size)) return FALSE;
    // Without an object or a view the bitmaps are not redrawn, and what they already hold is
    // shown.
    if (oleObject_ && view) {
        const size_t bytes = static_cast<size_t>(size.cx) * static_cast<size_t>(size.cy) * 4;
        std::memset(blackBits_, 0, bytes);
        std::memset(whiteBits_, 255, bytes);
        OleDraw(view, DVASPECT_CONTENT, blackDC_, &client);
        // Traced in byte arithmetic: an opaque pixel has 80 in both passes, and 80-80-1 wraps to
        // 255; an untouched one gives 0-255-1, which wraps to 0; a value of 100 over black and 227
        // over white gives alpha 128.
        OleDraw(view, DVASPECT_CONTENT, whiteDC_, &client);
        // Over black a pixel shows c*a, over white c*a + 255*(1-a): 255 minus their difference is its alpha, and
        // the colour drawn over black is already premultiplied.
        for (size_t i = 0; i < bytes; i += 4) blackBits_[i + 3] = static_cast<BYTE>(blackBits_[i] - whiteBits_[i] - 1);
    }
    // The destination is the window's present position, so the update changes the picture and does
    // not move the window.
    POINT destination{bounds.left, bounds.top};
    SIZE extent = size;
    POINT source{0, 0};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    return UpdateLayeredWindow(m_hWnd, nullptr, &destination, &extent, blackDC_, &source, 0, &blend, ULW_ALPHA);
}

// WM_NCDESTROY clears m_hWnd during this call, so calling it again does nothing.
void OleContainerSite::DropCallers() {
    if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
}

LRESULT CALLBACK OleContainerSite::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* self = static_cast<OleContainerSite*>(create->lpCreateParams);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        if (self) self->m_hWnd = window;
        return 0;
    }
    // Messages sent before WM_CREATE, such as WM_NCCREATE, find no user data yet and take the
    // default path.
    auto* self = reinterpret_cast<OleContainerSite*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!self) return DefWindowProcA(window, message, wParam, lParam);
    DeferredDelete::Frame frame(self);
    return self->WindowMessage(window, message, wParam, lParam);
}

LRESULT OleContainerSite::WindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    BOOL handled = FALSE;
    const LRESULT result = MessageHook(window, message, wParam, lParam, handled);
    if (handled) return result;
    switch (message) {
        case WM_SIZE: {
            RECT client{};
            ::GetClientRect(window, &client);
            if (windowless_)
                windowless_->SetObjectRects(&client, &client);
            else if (inPlace_)
                inPlace_->SetObjectRects(&client, &client);
            return 0;
        }
        case WM_PAINT:
            if (!layered_) {
                PAINTSTRUCT paint{};
                // BeginPaint marks the area as painted; without it Windows would keep sending
                // WM_PAINT.
                HDC dc = BeginPaint(window, &paint);
                Draw(dc, &paint.rcPaint, paint.fErase);
                EndPaint(window, &paint);
                return 0;
            }
            break;
        case WM_NCHITTEST:
            if (oleObject_ && viewEx_) {
                RECT bounds{};
                ::GetWindowRect(window, &bounds);
                // WM_NCHITTEST carries screen coordinates, so the point is compared with the
                // window rectangle and not the client one. HTTRANSPARENT passes the mouse on to a
                // window of the same thread beneath.
                const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
                DWORD hit = HITRESULT_OUTSIDE;
                if (SUCCEEDED(viewEx_->QueryHitPoint(DVASPECT_CONTENT, &bounds, point, 1, &hit)))
                    return hit != HITRESULT_OUTSIDE ? HTCLIENT : HTTRANSPARENT;
            }
            break;
        case WM_NCDESTROY:
            SetWindowLongPtrA(window, GWLP_USERDATA, 0);
            m_hWnd = nullptr;
            return DefWindowProcA(window, message, wParam, lParam);
        default: break;
    }
    const bool input = message == WM_SETCURSOR || message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR ||
                       (message >= WM_MOUSEMOVE && message <= WM_MOUSEWHEEL);
    // A windowless control has no handle to receive input, so the site forwards it. If the
    // control's call fails, the default procedure gets the message.
    if (windowless_ && input) {
        LRESULT answer = 0;
        if (SUCCEEDED(windowless_->OnWindowMessage(message, wParam, lParam, &answer))) return answer;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

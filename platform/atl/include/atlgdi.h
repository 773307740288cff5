// GDI wrappers (WTL): pens, brushes, fonts, bitmaps and regions (CPen and the rest delete their object, the handle
// forms do not), device contexts (CDC deletes its DC, CDCHandle does not), the DCs of painting, a window's client
// area and its whole window, and CMemoryDC, which draws a rectangle of a target off screen in the target's
// coordinates and copies exactly that rectangle back when it goes away.
#pragma once

#include <cstring>

#include <atlbase.h>
#include <atltypes.h>
#include <windows.h>

namespace WTL {

// The common part of the GDI object wrappers: a handle, deleted at destruction when managed.
template <class THandle, bool t_bManaged>
class CGdiObjectT {
public:
    // Public, so it can be overwritten directly, but that skips the deletion Attach does for a
    // managed wrapper.
    THandle m_hObject;
    // Takes over an existing handle; a managed wrapper will delete it, so it must not be owned
    // elsewhere. The constructor is not explicit, so a raw handle converts to a wrapper.
    CGdiObjectT(THandle handle = nullptr) noexcept : m_hObject(handle) {}
    ~CGdiObjectT() {
        if (t_bManaged && m_hObject) ::DeleteObject(m_hObject);
    }
    // Two managed wrappers holding one handle would both delete it, so copying is ruled out.
    // Ownership moves by Detach on one and Attach on the other.
    CGdiObjectT(const CGdiObjectT&) = delete;
    CGdiObjectT& operator=(const CGdiObjectT&) = delete;
    // A managed wrapper deletes the object it held, except when given the same handle again, which
    // would otherwise leave it holding a deleted object. The handle form just overwrites the old
    // value.
    void Attach(THandle handle) {
        if (t_bManaged && m_hObject && m_hObject != handle) ::DeleteObject(m_hObject);
        m_hObject = handle;
    }
    // Gives up ownership: the wrapper is left null, its destructor does nothing, and the caller
    // must delete the object.
    THandle Detach() noexcept {
        THandle handle = m_hObject;
        m_hObject = nullptr;
        return handle;
    }
    // Lends the handle to GDI calls; the wrapper keeps ownership, so the value must not outlive a
    // managed wrapper.
    operator THandle() const noexcept { return m_hObject; }
    bool IsNull() const noexcept { return m_hObject == nullptr; }
    // Deletes the object even in the handle form. If GDI refuses, the handle is kept and FALSE
    // returned, so the call can be repeated.
    BOOL DeleteObject() {
        if (!m_hObject || !::DeleteObject(m_hObject)) return FALSE;
        m_hObject = nullptr;
        return TRUE;
    }

protected:
    // The Create and Load methods pass their new handle through here. The new object exists before
    // the old one is deleted; if creation failed, the old one still goes and the wrapper becomes
    // null. In the handle form the caller has to delete what was created.
    THandle Take(THandle handle) {
        Attach(handle);
        return m_hObject;
    }
};

template <bool t_bManaged>
class CPenT : public CGdiObjectT<HPEN, t_bManaged> {
public:
    using CGdiObjectT<HPEN, t_bManaged>::CGdiObjectT;
    HPEN CreatePen(int style, int width, COLORREF color) { return this->Take(::CreatePen(style, width, color)); }
    HPEN CreatePenIndirect(LPLOGPEN pen) { return this->Take(::CreatePenIndirect(pen)); }
    // GetObjectW returns the number of bytes it stored, so anything but a full LOGPEN counts as
    // failure.
    BOOL GetLogPen(LOGPEN* pen) const { return ::GetObjectW(this->m_hObject, sizeof(LOGPEN), pen) == sizeof(LOGPEN); }
};
// Here and below, the Handle name borrows an object and the plain name owns it.
typedef CPenT<false> CPenHandle;
typedef CPenT<true> CPen;

template <bool t_bManaged>
class CBrushT : public CGdiObjectT<HBRUSH, t_bManaged> {
public:
    using CGdiObjectT<HBRUSH, t_bManaged>::CGdiObjectT;
    HBRUSH CreateSolidBrush(COLORREF color) { return this->Take(::CreateSolidBrush(color)); }
    HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) { return this->Take(::CreateBrushIndirect(brush)); }
};
typedef CBrushT<false> CBrushHandle;
typedef CBrushT<true> CBrush;

template <bool t_bManaged>
class CFontT : public CGdiObjectT<HFONT, t_bManaged> {
public:
    using CGdiObjectT<HFONT, t_bManaged>::CGdiObjectT;
    HFONT CreateFontIndirect(const LOGFONTW* font) { return this->Take(::CreateFontIndirectW(font)); }
    HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                     BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                     BYTE pitchAndFamily, LPCWSTR face) {
        return this->Take(::CreateFontW(height, width, escapement, orientation, weight, italic, underline, strikeOut,
                                        charSet, outPrecision, clipPrecision, quality, pitchAndFamily, face));
    }
    // A font of pointSize tenths of a point at 96 pixels per inch.
    HFONT CreatePointFont(int pointSize, LPCWSTR face, HDC dc = nullptr, bool bold = false, bool italic = false) {
        (void)dc;
        // Zeroing also supplies the terminator for lfFaceName, since the copy below writes at most
        // LF_FACESIZE - 1 characters and cuts a longer name.
        LOGFONTW font = {};
        // A point is 1/72 inch and pointSize counts tenths, hence 720. A pointSize of 90 gives 90
        // * 96 / 720 = 12, stored as -12; MulDiv rounds, so 80 gives -11. The negative sign asks
        // for character height rather than cell height.
        font.lfHeight = -::MulDiv(pointSize, 96, 720);
        font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
        font.lfItalic = italic ? 1 : 0;
        font.lfCharSet = DEFAULT_CHARSET;
        if (face) std::wcsncpy(font.lfFaceName, face, LF_FACESIZE - 1);
        return CreateFontIndirect(&font);
    }
    BOOL GetLogFont(LOGFONTW* font) const {
        return ::GetObjectW(this->m_hObject, sizeof(LOGFONTW), font) == sizeof(LOGFONTW);
    }
};
typedef CFontT<false> CFontHandle;
typedef CFontT<true> CFont;

template <bool t_bManaged>
class CBitmapT : public CGdiObjectT<HBITMAP, t_bManaged> {
public:
    using CGdiObjectT<HBITMAP, t_bManaged>::CGdiObjectT;
    // The DC decides the colour format. A fresh memory DC holds a monochrome bitmap, so pass the
    // DC of the real target to get a colour bitmap.
    HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
        return this->Take(::CreateCompatibleBitmap(dc, width, height));
    }
    HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
        return this->Take(::CreateBitmap(width, height, planes, bitsPerPixel, bits));
    }
    // The memory returned through bits belongs to the bitmap when section is null, and must not be
    // used after the bitmap is deleted.
    HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section = nullptr,
                             DWORD offset = 0) {
        return this->Take(::CreateDIBSection(dc, info, usage, bits, section, offset));
    }
    HBITMAP LoadBitmap(LPCWSTR name) { return this->Take(::LoadBitmapW(_AtlBaseModule.GetResourceInstance(), name)); }
    // MAKEINTRESOURCEW packs the number into a pointer value, which the name overload passes on;
    // it is not a readable string.
    HBITMAP LoadBitmap(UINT id) { return LoadBitmap(MAKEINTRESOURCEW(id)); }
    int GetBitmap(BITMAP* bitmap) const { return ::GetObjectW(this->m_hObject, sizeof(BITMAP), bitmap); }
    // On failure, including a null handle, size is left untouched, so check the result before
    // using it.
    bool GetSize(SIZE& size) const {
        BITMAP bm = {};
        if (!GetBitmap(&bm)) return false;
        size.cx = bm.bmWidth;
        size.cy = bm.bmHeight;
        return true;
    }
};
typedef CBitmapT<false> CBitmapHandle;
typedef CBitmapT<true> CBitmap;

template <bool t_bManaged>
class CRgnT : public CGdiObjectT<HRGN, t_bManaged> {
public:
    using CGdiObjectT<HRGN, t_bManaged>::CGdiObjectT;
    HRGN CreateRectRgn(int l, int t, int r, int b) { return this->Take(::CreateRectRgn(l, t, r, b)); }
    HRGN CreateRectRgnIndirect(LPCRECT rect) { return this->Take(::CreateRectRgnIndirect(rect)); }
    HRGN CreateRoundRectRgn(int l, int t, int r, int b, int w, int h) {
        return this->Take(::CreateRoundRectRgn(l, t, r, b, w, h));
    }
    HRGN CreateEllipticRgn(int l, int t, int r, int b) { return this->Take(::CreateEllipticRgn(l, t, r, b)); }
    // Stores the combination of a and b in this region, which must already exist: CombineRgn
    // replaces the contents of a region and does not create one.
    int CombineRgn(HRGN a, HRGN b, int mode) { return ::CombineRgn(this->m_hObject, a, b, mode); }
    // This region is both the first source and the destination, so with RGN_OR the other region is
    // added to it.
    int CombineRgn(HRGN other, int mode) { return ::CombineRgn(this->m_hObject, this->m_hObject, other, mode); }
    int OffsetRgn(int dx, int dy) { return ::OffsetRgn(this->m_hObject, dx, dy); }
    BOOL PtInRegion(int x, int y) const { return ::PtInRegion(this->m_hObject, x, y); }
    int GetRgnBox(LPRECT rect) const { return ::GetRgnBox(this->m_hObject, rect); }
};
typedef CRgnT<false> CRgnHandle;
typedef CRgnT<true> CRgn;

// A device context and the drawing calls the client makes on it.
template <bool t_bManaged>
class CDCT {
public:
    HDC m_hDC;
    // A managed wrapper must be given only DCs that DeleteDC may end, such as memory DCs. DCs from
    // GetDC or BeginPaint have their own release calls and belong in the handle form.
    CDCT(HDC dc = nullptr) noexcept : m_hDC(dc) {}
    ~CDCT() {
        if (t_bManaged && m_hDC) ::DeleteDC(m_hDC);
    }
    CDCT(const CDCT&) = delete;
    CDCT& operator=(const CDCT&) = delete;
    // Follows the same rule as the object wrappers: a different DC held by a managed wrapper is
    // deleted first, while attaching the same one again changes nothing.
    void Attach(HDC dc) {
        if (t_bManaged && m_hDC && m_hDC != dc) ::DeleteDC(m_hDC);
        m_hDC = dc;
    }
    HDC Detach() noexcept {
        HDC dc = m_hDC;
        m_hDC = nullptr;
        return dc;
    }
    operator HDC() const noexcept { return m_hDC; }
    bool IsNull() const noexcept { return m_hDC == nullptr; }

    // A null dc gives a memory DC compatible with the screen. The new DC starts with a one by one
    // monochrome bitmap, so select a bitmap before drawing on it.
    HDC CreateCompatibleDC(HDC dc = nullptr) {
        Attach(::CreateCompatibleDC(dc));
        return m_hDC;
    }
    // Ends the DC in the handle form too, and keeps the handle if the call fails.
    BOOL DeleteDC() {
        if (!m_hDC || !::DeleteDC(m_hDC)) return FALSE;
        m_hDC = nullptr;
        return TRUE;
    }
    int SaveDC() { return ::SaveDC(m_hDC); }
    // A positive value is one returned by SaveDC; a negative one counts back from the current
    // state, so -1 undoes the latest save.
    BOOL RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved); }
    int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }

    // Objects
    HGDIOBJ SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }
    // Each typed select returns the object that was selected before. Keep it and select it back
    // before deleting the new one, because an object should not be deleted while a DC still uses
    // it.
    HPEN SelectPen(HPEN pen) { return static_cast<HPEN>(::SelectObject(m_hDC, pen)); }
    HBRUSH SelectBrush(HBRUSH brush) { return static_cast<HBRUSH>(::SelectObject(m_hDC, brush)); }
    HFONT SelectFont(HFONT font) { return static_cast<HFONT>(::SelectObject(m_hDC, font)); }
    HBITMAP SelectBitmap(HBITMAP bitmap) { return static_cast<HBITMAP>(::SelectObject(m_hDC, bitmap)); }
    // Stock objects belong to the system and need no deletion, so selecting one is a simple way to
    // release an own pen from the DC.
    HPEN SelectStockPen(int index) { return SelectPen(static_cast<HPEN>(::GetStockObject(index))); }
    HBRUSH SelectStockBrush(int index) { return SelectBrush(static_cast<HBRUSH>(::GetStockObject(index))); }
    HFONT SelectStockFont(int index) { return SelectFont(static_cast<HFONT>(::GetStockObject(index))); }
    // The font is only lent and remains selected; do not delete it.
    HFONT GetCurrentFont() const { return static_cast<HFONT>(::GetCurrentObject(m_hDC, OBJ_FONT)); }

    // Colours and modes
    COLORREF SetTextColor(COLORREF color) { return ::SetTextColor(m_hDC, color); }
    COLORREF GetTextColor() const { return ::GetTextColor(m_hDC); }
    COLORREF SetBkColor(COLORREF color) { return ::SetBkColor(m_hDC, color); }
    COLORREF GetBkColor() const { return ::GetBkColor(m_hDC); }
    int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
    int GetBkMode() const { return ::GetBkMode(m_hDC); }
    int SetROP2(int mode) { return ::SetROP2(m_hDC, mode); }
    int SetStretchBltMode(int mode) { return ::SetStretchBltMode(m_hDC, mode); }
    UINT SetTextAlign(UINT align) { return ::SetTextAlign(m_hDC, align); }

    // Coordinates and clipping
    BOOL SetViewportOrg(int x, int y, LPPOINT previous = nullptr) { return ::SetViewportOrgEx(m_hDC, x, y, previous); }
    BOOL SetViewportOrg(POINT point, LPPOINT previous = nullptr) { return SetViewportOrg(point.x, point.y, previous); }
    BOOL GetViewportOrg(LPPOINT origin) const { return ::GetViewportOrgEx(m_hDC, origin); }
    // Adds to the current origin instead of replacing it: from (10, 10), an offset of (5, 0) gives
    // (15, 10).
    BOOL OffsetViewportOrg(int dx, int dy, LPPOINT previous = nullptr) {
        return ::OffsetViewportOrgEx(m_hDC, dx, dy, previous);
    }
    BOOL SetWindowOrg(int x, int y, LPPOINT previous = nullptr) { return ::SetWindowOrgEx(m_hDC, x, y, previous); }
    BOOL SetBrushOrg(int x, int y, LPPOINT previous = nullptr) { return ::SetBrushOrgEx(m_hDC, x, y, previous); }
    // Clipping can only shrink here; use SaveDC and RestoreDC, or SelectClipRgn, to widen it
    // again. The result is a region type, with ERROR for failure.
    int IntersectClipRect(int l, int t, int r, int b) { return ::IntersectClipRect(m_hDC, l, t, r, b); }
    int IntersectClipRect(LPCRECT rect) { return IntersectClipRect(rect->left, rect->top, rect->right, rect->bottom); }
    int ExcludeClipRect(int l, int t, int r, int b) { return ::ExcludeClipRect(m_hDC, l, t, r, b); }
    int ExcludeClipRect(LPCRECT rect) { return ExcludeClipRect(rect->left, rect->top, rect->right, rect->bottom); }
    // GDI works on a copy of the region, so the caller still owns it and may delete it right away.
    // Null removes the clip region. The region is in device units, unlike the rectangles above.
    int SelectClipRgn(HRGN region) { return ::SelectClipRgn(m_hDC, region); }
    int GetClipBox(LPRECT rect) const { return ::GetClipBox(m_hDC, rect); }

    // Lines and shapes
    BOOL MoveTo(int x, int y, LPPOINT previous = nullptr) { return ::MoveToEx(m_hDC, x, y, previous); }
    BOOL MoveTo(POINT point, LPPOINT previous = nullptr) { return MoveTo(point.x, point.y, previous); }
    // Draws from the current position with the selected pen, leaves out the end point itself, and
    // moves the current position there.
    BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
    BOOL LineTo(POINT point) { return LineTo(point.x, point.y); }
    BOOL Polyline(const POINT* points, int count) { return ::Polyline(m_hDC, points, count); }
    BOOL Polygon(const POINT* points, int count) { return ::Polygon(m_hDC, points, count); }
    // The outline uses the selected pen and the inside the selected brush; a null stock brush
    // leaves the inside alone.
    BOOL Rectangle(int l, int t, int r, int b) { return ::Rectangle(m_hDC, l, t, r, b); }
    BOOL Rectangle(LPCRECT rect) { return Rectangle(rect->left, rect->top, rect->right, rect->bottom); }
    BOOL RoundRect(int l, int t, int r, int b, int w, int h) { return ::RoundRect(m_hDC, l, t, r, b, w, h); }
    BOOL RoundRect(LPCRECT rect, POINT corner) {
        return RoundRect(rect->left, rect->top, rect->right, rect->bottom, corner.x, corner.y);
    }
    BOOL Ellipse(int l, int t, int r, int b) { return ::Ellipse(m_hDC, l, t, r, b); }
    BOOL Ellipse(LPCRECT rect) { return Ellipse(rect->left, rect->top, rect->right, rect->bottom); }
    // Fills up to but not including the right and bottom edges, as FillRect does, and needs no
    // brush selected.
    int FillRect(LPCRECT rect, HBRUSH brush) { return ::FillRect(m_hDC, rect, brush); }
    // A system colour index (COLOR_*).
    int FillRect(LPCRECT rect, int colorIndex) { return ::FillRect(m_hDC, rect, ::GetSysColorBrush(colorIndex)); }
    // The brush lives only for this call, and FillRect does not select it into the DC for good, so
    // the DC's own brush is unchanged.
    void FillSolidRect(LPCRECT rect, COLORREF color) {
        HBRUSH brush = ::CreateSolidBrush(color);
        ::FillRect(m_hDC, rect, brush);
        ::DeleteObject(brush);
    }
    void FillSolidRect(int x, int y, int width, int height, COLORREF color) {
        // Turns a size into edges: x 10, y 20, width 30, height 40 become {10, 20, 40, 60}.
        const RECT rect = {x, y, x + width, y + height};
        FillSolidRect(&rect, color);
    }
    int FrameRect(LPCRECT rect, HBRUSH brush) { return ::FrameRect(m_hDC, rect, brush); }
    // Drawn by XOR, so a second call with the same rectangle removes it again.
    BOOL DrawFocusRect(LPCRECT rect) { return ::DrawFocusRect(m_hDC, rect); }
    // The rectangle is not const because BF_ADJUST shrinks it to the area inside the edge.
    BOOL DrawEdge(LPRECT rect, UINT edge, UINT flags) { return ::DrawEdge(m_hDC, rect, edge, flags); }
    BOOL FillRgn(HRGN region, HBRUSH brush) { return ::FillRgn(m_hDC, region, brush); }
    BOOL FrameRgn(HRGN region, HBRUSH brush, int width, int height) {
        return ::FrameRgn(m_hDC, region, brush, width, height);
    }
    COLORREF SetPixel(int x, int y, COLORREF color) { return ::SetPixel(m_hDC, x, y, color); }
    COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
    BOOL DrawIconEx(int x, int y, HICON icon, int width, int height, UINT step = 0, HBRUSH brush = nullptr,
                    UINT flags = DI_NORMAL) {
        return ::DrawIconEx(m_hDC, x, y, icon, width, height, step, brush, flags);
    }

    // Text
    int DrawText(LPCWSTR text, int count, LPRECT rect, UINT format) { return ::DrawTextW(m_hDC, text, count, rect, format); }
    // A negative count measures the text, which must then be terminated; with an explicit count it
    // need not be.
    BOOL TextOut(int x, int y, LPCWSTR text, int count = -1) {
        return ::TextOutW(m_hDC, x, y, text, count < 0 ? static_cast<int>(std::wcslen(text)) : count);
    }
    BOOL ExtTextOut(int x, int y, UINT options, LPCRECT rect, LPCWSTR text, UINT count = static_cast<UINT>(-1),
                    const INT* dx = nullptr) {
        // Null text counts as length 0, so a call with ETO_OPAQUE and a rectangle can fill the
        // background without any text.
        if (count == static_cast<UINT>(-1)) count = text ? static_cast<UINT>(std::wcslen(text)) : 0;
        return ::ExtTextOutW(m_hDC, x, y, options, rect, text, count, dx);
    }
    // Measures with the font selected in the DC, so select the right font first. It takes the text
    // as one line.
    BOOL GetTextExtent(LPCWSTR text, int count, LPSIZE size) const {
        if (count < 0) count = static_cast<int>(std::wcslen(text));
        return ::GetTextExtentPoint32W(m_hDC, text, count, size);
    }
    BOOL GetTextMetrics(LPTEXTMETRICW metrics) const { return ::GetTextMetricsW(m_hDC, metrics); }

    // Blits
    BOOL BitBlt(int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop) {
        return ::BitBlt(m_hDC, x, y, width, height, source, sourceX, sourceY, rop);
    }
    BOOL StretchBlt(int x, int y, int width, int height, HDC source, int sourceX, int sourceY, int sourceWidth,
                    int sourceHeight, DWORD rop) {
        return ::StretchBlt(m_hDC, x, y, width, height, source, sourceX, sourceY, sourceWidth, sourceHeight, rop);
    }
    BOOL PatBlt(int x, int y, int width, int height, DWORD rop) { return ::PatBlt(m_hDC, x, y, width, height, rop); }
    // The blend argument carries the constant alpha and says whether the source has alpha of its
    // own; such a source must have its colours premultiplied.
    BOOL AlphaBlend(int x, int y, int width, int height, HDC source, int sourceX, int sourceY, int sourceWidth,
                    int sourceHeight, BLENDFUNCTION blend) {
        return ::AlphaBlend(m_hDC, x, y, width, height, source, sourceX, sourceY, sourceWidth, sourceHeight, blend);
    }
    BOOL TransparentBlt(int x, int y, int width, int height, HDC source, int sourceX, int sourceY, int sourceWidth,
                        int sourceHeight, UINT transparent) {
        return ::TransparentBlt(m_hDC, x, y, width, height, source, sourceX, sourceY, sourceWidth, sourceHeight,
                                transparent);
    }
};
typedef CDCT<false> CDCHandle;
typedef CDCT<true> CDC;

// The DC of WM_PAINT: BeginPaint at construction, EndPaint at destruction.
class CPaintDC : public CDCHandle {
public:
    HWND m_hWnd;
    PAINTSTRUCT m_ps;
    // BeginPaint also validates the update region, so WM_PAINT does not come again for the same
    // area. Construct this only while handling WM_PAINT.
    explicit CPaintDC(HWND window) : m_hWnd(window), m_ps() { m_hDC = ::BeginPaint(window, &m_ps); }
    ~CPaintDC() {
        ::EndPaint(m_hWnd, &m_ps);
        // EndPaint has ended the DC, so the handle is dropped to leave no stale value behind.
        Detach();
    }
};

// The client area's DC (GetDC), released at destruction.
class CClientDC : public CDCHandle {
public:
    HWND m_hWnd;
    // A null window gives the DC of the screen, and the same null is passed to ReleaseDC.
    explicit CClientDC(HWND window) : m_hWnd(window) { m_hDC = ::GetDC(window); }
    ~CClientDC() {
        // Detach supplies the handle and clears it in one step. The base is the handle form, so
        // DeleteDC is not called on a DC that has to be released.
        if (m_hDC) ::ReleaseDC(m_hWnd, Detach());
    }
};

// The whole window's DC (GetWindowDC), released at destruction.
class CWindowDC : public CDCHandle {
public:
    HWND m_hWnd;
    // The origin is the window's top left corner, frame included, and not that of the client area.
    explicit CWindowDC(HWND window) : m_hWnd(window) { m_hDC = ::GetWindowDC(window); }
    ~CWindowDC() {
        if (m_hDC) ::ReleaseDC(m_hWnd, Detach());
    }
};

// Draws a rectangle of a target DC off screen, in the target's coordinates, and copies exactly that rectangle back
// when it goes away.
class CMemoryDC : public CDC {
public:
    // Borrowed, and needed until the destructor has copied the picture: declare the CMemoryDC
    // after the target's own wrapper so that it goes away first.
    HDC m_hDCOriginal;
    RECT m_rcPaint;
    // Members are destroyed before the base class, so the bitmap is deleted first and the memory
    // DC after it.
    CBitmap m_bmp;
    HBITMAP m_hBmpOld;

    CMemoryDC(HDC target, const RECT& paint) : m_hDCOriginal(target), m_rcPaint(paint), m_hBmpOld(nullptr) {
        CreateCompatibleDC(m_hDCOriginal);
        // Made from the target and not from the new memory DC, whose initial bitmap is monochrome.
        m_bmp.CreateCompatibleBitmap(m_hDCOriginal, paint.right - paint.left, paint.bottom - paint.top);
        m_hBmpOld = SelectBitmap(m_bmp);
        // Maps the rectangle's corner to pixel (0, 0) of the bitmap. With paint {100, 50, 300,
        // 150} the bitmap is 200 by 100, and drawing at (100, 50) lands on its first pixel.
        // Callers that move the origin must put it back before destruction, as the copy relies on
        // it.
        SetViewportOrg(-paint.left, -paint.top);
    }
    // The whole rectangle is copied, including pixels nobody drew, so fill the background first.
    // The source position is also in target coordinates, because the viewport origin still
    // applies.
    ~CMemoryDC() {
        ::BitBlt(m_hDCOriginal, m_rcPaint.left, m_rcPaint.top, m_rcPaint.right - m_rcPaint.left,
                 m_rcPaint.bottom - m_rcPaint.top, m_hDC, m_rcPaint.left, m_rcPaint.top, SRCCOPY);
        // Takes m_bmp out of the DC, so that its destructor can delete it.
        SelectBitmap(m_hBmpOld);
    }
};

}  // namespace WTL

#ifndef _WTL_NO_AUTOMATIC_NAMESPACE
using namespace WTL;
#endif

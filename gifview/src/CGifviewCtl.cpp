/*
 * Keeps one of three things to show, a picture, a progress panel or a still bitmap, and paints it
 * into whatever device context a drawing names. Methods that change the content store it, set
 * displayMode_ where needed and end in RefreshView. That either invalidates the control's own
 * window, tells the view sink, or draws straight into a foreign container window between two
 * notifications to its parent. Drawing ends in OnDraw, which picks the painter by displayMode_.
 * Automation calls enter through InvokeMember, which converts and checks arguments before calling
 * the same methods as vtable callers. GDI+ is started by the constructor and ended by
 * ReleaseResources, after which OnDraw paints nothing.
 */
#include "CGifviewCtl.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include <oleauto.h>
#include <richedit.h>
#include <richole.h>

#include "Drawing.h"
#include "HexBitmap.h"
#include "StreamLayout.h"

namespace gifview {
namespace {

// Live controls and module locks share this counter, so it is zero only when neither is left.
std::atomic<long> g_moduleObjects{0};
// Goes up on a successful GDI+ startup and down in EndGdiplus, so a control counts here at most
// once.
std::atomic<long> g_gdiplusStartups{0};

// A COLORREF holds red in its lowest byte: 0x00FF8040 gives red 0x40, green 0x80 and blue 0xFF.
BYTE Red(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
BYTE Green(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
BYTE Blue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }
// GDI+ wants alpha first, and a COLORREF carries none, so 255 makes the colour solid.
Gdiplus::Color Opaque(COLORREF c) { return Gdiplus::Color(255, Red(c), Green(c), Blue(c)); }

// A text argument: null is empty; longer than the bound is refused.
bool TakeText(BSTR text, std::wstring* out) {
    // The length comes from the BSTR's own prefix, so embedded null characters are kept. On
    // refusal *out is left as it was.
    const UINT length = text ? ::SysStringLen(text) : 0;
    if (length > kMaxTextLength) return false;
    out->assign(text ? text : L"", length);
    return true;
}

// ---- Invoke's argument readers (index 0 is the caller's first argument)

HRESULT ArgPointer(const quillo::com::DispArgs& args, UINT index, LONG_PTR* out) {
    // Reads a handle or address. An empty or null variant counts as 0, and *out is written only on
    // success.
    VARIANT v;
    VariantInit(&v);
    HRESULT hr = args.GetVariant(index, &v);
    if (FAILED(hr)) return hr;
    if (v.vt == VT_EMPTY || v.vt == VT_NULL) {
        *out = 0;
        return S_OK;
    }
    // VT_I8 holds a full 64-bit handle. The source variant is cleared before the conversion's
    // result is looked at, so both paths free it.
    VARIANT wide;
    VariantInit(&wide);
    hr = VariantChangeType(&wide, &v, 0, VT_I8);
    VariantClear(&v);
    if (FAILED(hr)) return hr;
    *out = static_cast<LONG_PTR>(wide.llVal);
    return S_OK;
}

// On failure *out keeps the value the caller gave it.
HRESULT ArgInt(const quillo::com::DispArgs& args, UINT index, int* out) {
    LONG value = 0;
    const HRESULT hr = args.GetLong(index, &value);
    if (SUCCEEDED(hr)) *out = value;
    return hr;
}

// A missing, empty or null object argument succeeds and leaves the stream null once GetVariant
// itself has succeeded; the called method then decides what a null stream means. An object without
// IStream, or a variant of another type, is a type mismatch.
HRESULT ArgStream(const quillo::com::DispArgs& args, UINT index, CComPtr<IStream>& out) {
    VARIANT v;
    VariantInit(&v);
    HRESULT hr = args.GetVariant(index, &v);
    if (FAILED(hr)) return hr;
    hr = S_OK;
    if (v.vt == VT_UNKNOWN || v.vt == VT_DISPATCH) {
        IUnknown* unknown = v.vt == VT_UNKNOWN ? v.punkVal : v.pdispVal;
        // QueryInterface writes straight into the smart pointer, which then owns that reference.
        // Clearing the variant below releases only the argument's own one.
        if (unknown && FAILED(unknown->QueryInterface(IID_IStream, reinterpret_cast<void**>(&out.p))))
            hr = DISP_E_TYPEMISMATCH;
    } else if (v.vt != VT_EMPTY && v.vt != VT_NULL) {
        hr = DISP_E_TYPEMISMATCH;
    }
    VariantClear(&v);
    return hr;
}

// Applies the same bound as TakeText, so an overlong text from automation is refused before the
// target method runs.
HRESULT ArgText(const quillo::com::DispArgs& args, UINT index, CComBSTR& out) {
    std::wstring text;
    const HRESULT hr = args.GetText(index, &text);
    if (FAILED(hr)) return hr;
    if (text.size() > kMaxTextLength) return E_INVALIDARG;
    out = CComBSTR(text);
    return S_OK;
}

// Handles named by automation callers must be live objects of their kind.
bool LiveBitmapHandle(LONG_PTR handle) {
    // GetObjectType returns 0 for a handle that is no GDI object, so a stale one fails here. Zero
    // passes and stands for no bitmap.
    return handle == 0 || ::GetObjectType(reinterpret_cast<HGDIOBJ>(handle)) == OBJ_BITMAP;
}
// Zero passes because PlayOnWnd and PaintPicOnWnd answer a null device context themselves with
// S_FALSE.
bool LiveDc(LONG_PTR handle) {
    if (handle == 0) return true;
    const DWORD type = ::GetObjectType(reinterpret_cast<HGDIOBJ>(handle));
    return type == OBJ_DC || type == OBJ_MEMDC;
}

// Sharing an edge is not enough: with a client area of 200 by 100, a rectangle from x 200 to 250
// gives an empty intersection and false. An empty rectangle gives false too.
bool InClientArea(HWND window, const RECT& rect) {
    RECT client{}, shown{};
    return ::GetClientRect(window, &client) && ::IntersectRect(&shown, &client, &rect);
}

}  // namespace

long LiveModuleObjects() { return g_moduleObjects.load(); }
// An unlock must pair with an earlier lock, since the count also stands for the live controls.
void LockModule(bool lock) {
    if (lock)
        ++g_moduleObjects;
    else
        --g_moduleObjects;
}
long LiveGdiplusStartups() { return g_gdiplusStartups.load(); }

// If GDI+ does not start, the control still exists and takes calls, but gdiplusLive_ stays false
// and OnDraw paints nothing.
CGifviewCtl::CGifviewCtl() {
    ++g_moduleObjects;
    Gdiplus::GdiplusStartupInput input;
    if (Gdiplus::GdiplusStartup(&gdiplusToken_, &input, nullptr) == Gdiplus::Ok) {
        gdiplusLive_ = true;
        ++g_gdiplusStartups;
    }
    // Leaves windowless activation open, the case RefreshView handles through the windowless site.
    m_bWindowOnly = false;
    m_bRecomposeOnResize = true;
    m_bResizeNatural = true;
}

// ReleaseResources comes first because its Stop takes this control off the timer before the object
// is gone.
CGifviewCtl::~CGifviewCtl() {
    ReleaseResources();
    bitmap_.reset();
    --g_moduleObjects;
}

// ---- drawing

HRESULT CGifviewCtl::OnDraw(ATL_DRAWINFO& di) {
    // Icon, thumbnail and other aspects are refused; only the content view is painted.
    if (di.dwDrawAspect != DVASPECT_CONTENT) return E_FAIL;
    const RECT bounds{di.prcBounds->left, di.prcBounds->top, di.prcBounds->right, di.prcBounds->bottom};
    // The size and place are recorded before the GDI+ check, so they follow the latest drawing
    // request even when nothing is painted.
    boundsWidth_ = bounds.right - bounds.left;
    boundsHeight_ = bounds.bottom - bounds.top;
    lastBounds_ = bounds;
    if (!gdiplusLive_) return S_OK;  // resources released: nothing is drawn any more
    switch (displayMode_) {
    case kImage:
        if (image_) {
            Gdiplus::Graphics graphics(di.hdcDraw);
            // White goes under the picture so that its transparent parts do not show what was
            // there before. The picture is stretched to the whole rectangle, and without a picture
            // not even the white is painted.
            Gdiplus::SolidBrush white(Gdiplus::Color(255, 255, 255, 255));
            const Gdiplus::Rect all(bounds.left, bounds.top, boundsWidth_, boundsHeight_);
            graphics.FillRectangle(&white, all);
            image_->Draw(graphics, all);
            m_nPaintCountdown = 1;
        }
        break;
    case kProgress: DrawProgress(di.hdcDraw, bounds); break;
    case kBitmap: DrawBitmap(di.hdcDraw, bounds); break;
    default: break;
    }
    return S_OK;
}

void CGifviewCtl::DrawProgress(HDC hdc, const RECT& bounds) {
    Gdiplus::Graphics graphics(hdc);
    const int width = bounds.right - bounds.left;
    const int left = bounds.left, top = bounds.top;
    // The panel is stacked from the top: picture, caption, bar. With top 0, a picture 40 high and
    // barHeight_ 16, the picture starts at 2, the caption at 46 and the bar at 62. Without a
    // picture h0 is 0 and the rest moves up.
    const int h0 = bitmap_ ? static_cast<int>(bitmap_->GetHeight()) : 0;
    // UnitPixel makes fontSize_ a pixel height, in step with the pixel layout of the panel
    // whatever the screen's resolution.
    Gdiplus::Font font(fontName_.c_str(), static_cast<Gdiplus::REAL>(fontSize_), Gdiplus::FontStyleRegular,
                       Gdiplus::UnitPixel);
    Gdiplus::StringFormat format;
    format.SetAlignment(Gdiplus::StringAlignmentCenter);
    // Caption and tip stay on one line each; text too wide for its box ends in an ellipsis.
    format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap);
    format.SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);
    Gdiplus::SolidBrush textBrush(Opaque(textColor_));
    if (bitmap_) {
        const int bw = static_cast<int>(bitmap_->GetWidth());
        // Width and height are passed explicitly because GDI+ would otherwise scale the picture by
        // the resolution stored in it.
        graphics.DrawImage(bitmap_.get(), left + (width - bw) / 2, top + 2, bw, h0);
    }
    const Gdiplus::RectF captionBox(static_cast<Gdiplus::REAL>(left + 2), static_cast<Gdiplus::REAL>(top + h0 + 6),
                                    static_cast<Gdiplus::REAL>(width - 4), static_cast<Gdiplus::REAL>(barHeight_));
    graphics.DrawString(caption_.c_str(), static_cast<INT>(caption_.size()), &font, captionBox, &format, &textBrush);
    const int x = left + (width - barWidth_) / 2;
    const int y = top + h0 + 6 + barHeight_;
    if (showBar_) {
        Gdiplus::SolidBrush barBrush(Opaque(barColor_));
        // barPos_ is a percentage used as given; 0 to 100 keeps the fill inside the frame.
        // Multiplying before dividing keeps small steps: with barWidth_ 201 and barPos_ 50 the
        // fill is 200 * 50 / 100 = 100 pixels wide.
        graphics.FillRectangle(&barBrush, x + 1, y + 1, (barWidth_ - 1) * barPos_ / 100, barHeight_ - 1);
        Gdiplus::Pen frame(Gdiplus::Color(255, 0, 0, 0), 1.0f);
        graphics.DrawRectangle(&frame, x, y, barWidth_, barHeight_);
    }
    // The tip comes after the bar so that it lies on top of it. It is drawn even when showBar_ is
    // 0, so a message can stand there without a bar.
    const Gdiplus::RectF tipBox(static_cast<Gdiplus::REAL>(x + 1), static_cast<Gdiplus::REAL>(y + 1),
                                static_cast<Gdiplus::REAL>(barWidth_ - 2), static_cast<Gdiplus::REAL>(barHeight_));
    graphics.DrawString(tip_.c_str(), static_cast<INT>(tip_.size()), &font, tipBox, &format, &textBrush);
}

void CGifviewCtl::DrawBitmap(HDC hdc, const RECT& bounds) {
    if (!bitmap_) return;
    const int w = bounds.right - bounds.left, h = bounds.bottom - bounds.top;
    if (w <= 0 || h <= 0) return;
    // A control that is not selected, or is the only thing selected, is drawn plainly; inversion
    // is kept for a larger selection.
    if (selection_ != Selection::WithinLarger) {
        DrawBitmapToDC(hdc, bounds.left, bounds.top, w, h);
        return;
    }
    // Selected together with other characters: drawn off screen, inverted, then copied.
    BITMAPINFO info{};
    // The negative height makes the 32-bit surface top-down, with row 0 at the top.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP surface = ::CreateDIBSection(hdc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC memory = surface ? ::CreateCompatibleDC(hdc) : nullptr;
    if (memory) {
        HGDIOBJ old = ::SelectObject(memory, surface);
        const RECT all{0, 0, w, h};
        HBRUSH brush = ::CreateSolidBrush(background_);
        ::FillRect(memory, &all, brush);
        ::DeleteObject(brush);
        DrawBitmapToDC(memory, 0, 0, w, h);
        ::InvertRect(memory, &all);
        ::BitBlt(hdc, bounds.left, bounds.top, w, h, memory, 0, 0, SRCCOPY);
        ::SelectObject(memory, old);
        ::DeleteDC(memory);
    }
    // The surface was selected out of the memory context above, as GDI does not delete a bitmap
    // still selected into one. It is freed here also when creating that context failed.
    if (surface) ::DeleteObject(surface);
}

void CGifviewCtl::DrawBitmapToDC(HDC hdc, int x, int y, int w, int h) {
    // The surface takes the whole box, so nothing outside the bitmap's own size is copied from undefined pixels.
    // A transparent control shows a cleared surface under its picture: a fresh one of its own for this draw.
    OffscreenSurface cleared;
    bool fresh = false;
    HDC memory = transparent_ ? cleared.Get(hdc, w, h, &fresh) : SharedOffscreen(hdc, w, h);
    if (!memory) return;
    if (!transparent_) {
        // The shared surface can carry pixels of an earlier drawing, so the background colour
        // covers the box before a picture with transparent parts goes on it.
        const RECT all{0, 0, w, h};
        HBRUSH brush = ::CreateSolidBrush(background_);
        ::FillRect(memory, &all, brush);
        ::DeleteObject(brush);
    }
    {
        // The inner scope ends the Graphics object before the BitBlt, so its output has reached
        // the surface when it is copied.
        Gdiplus::Graphics graphics(memory);
        graphics.DrawImage(bitmap_.get(), Gdiplus::Rect(0, 0, w, h));
    }
    ::BitBlt(hdc, x, y, w, h, memory, 0, 0, SRCCOPY);
}

// Direct drawing takes the same path as a request from the container: ATL's OnDrawAdvanced
// prepares the device context and then calls OnDraw. The box is a local that di only points to, so
// di must not outlive this call.
void CGifviewCtl::DrawTo(HDC hdc, const RECT& bounds) {
    const RECTL box{bounds.left, bounds.top, bounds.right, bounds.bottom};
    ATL_DRAWINFO di{};
    di.cbSize = sizeof di;
    di.dwDrawAspect = DVASPECT_CONTENT;
    di.lindex = -1;
    di.hdcDraw = hdc;
    di.prcBounds = &box;
    di.bOptimize = TRUE;
    OnDrawAdvanced(di);
}

void CGifviewCtl::RefreshView() {
    // A non-zero drawTarget_, set by Play, PlayOnWnd or a load, takes priority over container_:
    // the control's own window or windowless site is invalidated and no notification is sent. With
    // neither present nothing happens. A transparent control asks for erasing so that its backdrop
    // is painted anew.
    if (drawTarget_ != 0) {
        if (m_hWnd)
            ::InvalidateRect(m_hWnd, nullptr, transparent_ ? TRUE : FALSE);
        else if (m_bWndLess && m_bInPlaceActive && m_spInPlaceSiteWindowless)
            m_spInPlaceSiteWindowless->InvalidateRect(nullptr, transparent_ ? TRUE : FALSE);
        return;
    }
    // Without a container window the view sink is told, and the host asks for the drawing when it
    // wants it.
    if (!container_) {
        SendOnViewChange(DVASPECT_CONTENT, -1);
        return;
    }
    // The receiver of the notification may call back or let go of the control meanwhile.
    CComPtr<IUnknown> keep(GetUnknown());
    // Runs before the record is filled, because it refreshes rcInContainer_, which the record
    // hands to the receiver.
    LocateInContainer();
    // The receiver's choices are put into the members because the painters read them there. These
    // copies bring the old values back at the end.
    const COLORREF savedBackground = background_;
    const BYTE savedTransparent = transparent_;
    const HWND savedContainer = container_;

    NMGIFVIEWDRAW record{};
    record.hdr.hwndFrom = container_;
    record.hdr.idFrom = 0;
    record.hdr.code = GVN_DRAW;
    record.cbSize = sizeof record;
    record.stage = GVDS_BEFORE;
    record.action = GVDA_WINDOWDC;
    record.rcObject = rcInContainer_;
    record.crBackground = background_;
    record.bTransparent = transparent_;
    // Looked up before sending, since the receiver may replace hwndFrom; both stages go to this
    // same parent. With no parent the default action still runs.
    const HWND parent = ::GetParent(container_);
    if (parent)
        ::SendMessageW(parent, WM_NOTIFY, reinterpret_cast<WPARAM>(record.hdr.hwndFrom),
                       reinterpret_cast<LPARAM>(&record));
    background_ = record.crBackground;
    transparent_ = record.bTransparent ? 1 : 0;
    container_ = record.hdr.hwndFrom;
    // Read back from the record, so a rectangle changed by the receiver is the one drawn.
    const RECT rect = record.rcObject;
    switch (record.action) {
    case GVDA_WINDOWDC:
        // A picture outside the window's client area would be drawn for nothing: a window DC shows none of it.
        if (container_ && ::IsWindow(container_) && InClientArea(container_, rect)) {
            if (HDC dc = ::GetDC(container_)) {
                DrawTo(dc, rect);
                ::ReleaseDC(container_, dc);
            }
        }
        break;
    case GVDA_GIVENDC:
        // The device context belongs to the receiver and is not released here.
        if (record.hdc) DrawTo(record.hdc, rect);
        break;
    case GVDA_INVALIDATE:
        if (container_ && ::IsWindow(container_)) ::InvalidateRect(container_, &rect, FALSE);
        break;
    case GVDA_VIEWCHANGE:
        SendOnViewChange(DVASPECT_CONTENT, -1);
        if (container_ && ::IsWindow(container_)) ::SendMessageW(container_, WM_PAINT, 0, 0);
        break;
    default: break;
    }
    record.stage = GVDS_AFTER;
    // The parent may have been destroyed during the drawing, so it is checked again before the
    // second stage.
    if (parent && ::IsWindow(parent))
        ::SendMessageW(parent, WM_NOTIFY, reinterpret_cast<WPARAM>(record.hdr.hwndFrom),
                       reinterpret_cast<LPARAM>(&record));
    background_ = savedBackground;
    transparent_ = savedTransparent;
    container_ = savedContainer;
}

void CGifviewCtl::LocateInContainer() {
    // Finds the control among the objects of a rich edit container to learn its rectangle and
    // whether it is selected. If the window is gone or gives no rich edit interface, the earlier
    // rectangle and selection stay in force.
    if (!container_ || !::IsWindow(container_)) return;
    IRichEditOle* ole = nullptr;
    ::SendMessageW(container_, EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole));
    if (!ole) return;
    IGifviewCtl* self = static_cast<IGifviewCtl*>(this);
    // Whether the object at the index is this control; its character position when it is.
    auto isSelf = [&](LONG index, LONG* cp) {
        REOBJECT object{};
        object.cbStruct = sizeof object;
        if (FAILED(ole->GetObject(index, &object, REO_GETOBJ_POLEOBJ)) || !object.poleobj) return false;
        bool found = false;
        // The class is compared first, so objects of other classes are not asked for this
        // interface. Several controls of this class can share a document, hence the pointer
        // comparison after it.
        if (IsEqualCLSID(object.clsid, CLSID_GifviewCtl)) {
            IGifviewCtl* control = nullptr;
            if (SUCCEEDED(object.poleobj->QueryInterface(IID_IGifviewCtl, reinterpret_cast<void**>(&control))) &&
                control) {
                found = control == self;
                control->Release();
            }
        }
        object.poleobj->Release();
        if (found) *cp = object.cp;
        return found;
    };
    const LONG count = ole->GetObjectCount();
    LONG cp = -1;
    // Tries the index of the last hit first, since it is usually still right, and otherwise
    // searches from the end. With 5 objects and a remembered index of 2 the order is 2, 4, 3, 1,
    // 0.
    bool found = lastObjectIndex_ >= 0 && lastObjectIndex_ < count && isSelf(lastObjectIndex_, &cp);
    for (LONG i = count - 1; !found && i >= 0; --i) {
        if (i == lastObjectIndex_) continue;
        if (isSelf(i, &cp)) {
            found = true;
            lastObjectIndex_ = i;
        }
    }
    ole->Release();
    if (!found) {
        // Forgets the index so that the next call makes a full search.
        lastObjectIndex_ = -1;
        return;
    }
    POINTL at{};
    ::SendMessageW(container_, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&at), cp);
    // Shifts the character's corner by one pixel and adds the bitmap's size: a corner at (10, 20)
    // and a 32 by 16 bitmap give 11, 21, 43, 37.
    rcInContainer_ = RECT{at.x + 1, at.y + 1, at.x + bitmapWidth_ + 1, at.y + bitmapHeight_ + 1};
    CHARRANGE range{};
    ::SendMessageW(container_, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
    // For an object at position 7, the range 7 to 8 is Alone, 5 to 9 is WithinLarger, and 3 to 7
    // is None.
    const LONG low = std::min(range.cpMin, range.cpMax), high = std::max(range.cpMin, range.cpMax);
    // The object's character is selected when it lies inside the range; the character just past it is not.
    if (low != high && cp >= low && cp < high)
        selection_ = high - low == 1 ? Selection::Alone : Selection::WithinLarger;
    else
        selection_ = Selection::None;
}

// ---- persistence

HRESULT CGifviewCtl::IPersistStreamInit_Load(LPSTREAM stream, const ATL_PROPMAP_ENTRY*) {
    // The whole state is read into a local first, so a failed load leaves the control unchanged.
    ControlState state;
    const HRESULT hr = LoadControlState(stream, &state);
    if (FAILED(hr)) return hr;
    m_sizeExtent = state.extent;
    fileName_ = state.fileName;
    enabled_ = state.enabled ? TRUE : FALSE;
    drawTarget_ = state.drawTarget;
    lastPaint_ = Gdiplus::Rect(state.lastX, state.lastY, state.lastWidth, state.lastHeight);
    // The timer must let go before the picture it steps through is replaced.
    Stop();
    image_.reset();
    if (!fileName_.empty()) image_ = std::make_unique<ImageEx>(fileName_.c_str());
    return S_OK;
}

HRESULT CGifviewCtl::IPersistStreamInit_Save(LPSTREAM stream, BOOL, const ATL_PROPMAP_ENTRY*) {
    // A picture is saved by file name only. One that came through InsertImage has no name and is
    // not there after a load; the panel and the still bitmap are not saved either.
    ControlState state;
    state.extent = m_sizeExtent;
    state.fileName = fileName_;
    state.enabled = enabled_;
    state.drawTarget = drawTarget_;
    state.lastHeight = lastPaint_.Height;
    state.lastWidth = lastPaint_.Width;
    state.lastX = lastPaint_.X;
    state.lastY = lastPaint_.Y;
    return SaveControlState(stream, state);
}

HRESULT CGifviewCtl::InterfaceSupportsErrorInfo(REFIID riid) {
    return IsEqualIID(riid, IID_IGifviewCtl) ? S_OK : S_FALSE;
}

// ---- IGifviewCtl

HRESULT CGifviewCtl::put_Enabled(BOOL enabled) {
    // S_FALSE here means a property sink forbids the change, so it has to be asked before enabled_
    // is touched.
    if (FireOnRequestEdit(DISPID_ENABLED) == S_FALSE) return S_FALSE;
    enabled_ = enabled ? TRUE : FALSE;
    SetDirty(TRUE);
    FireOnChanged(DISPID_ENABLED);
    FireViewChange();
    return S_OK;
}

HRESULT CGifviewCtl::get_Enabled(BOOL* enabled) {
    if (!enabled) return E_POINTER;
    *enabled = enabled_;
    return S_OK;
}

HRESULT CGifviewCtl::Play() {
    // Set even without a picture, so later refreshes go to the control's own window.
    drawTarget_ = 1;
    if (!image_) return S_FALSE;
    m_rcPos.right = static_cast<LONG>(image_->GetWidth());
    m_rcPos.bottom = static_cast<LONG>(image_->GetHeight());
    if (m_spInPlaceSite)
        m_spInPlaceSite->OnPosRectChange(&m_rcPos);
    else if (m_hWnd)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, m_rcPos.right, m_rcPos.bottom,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // One call advances an animation by one frame; the timer is not started here. A still picture
    // is just shown again.
    if (image_->IsAnimated()) image_->SelectNextFrame();
    RefreshView();
    return S_OK;
}

// Ends only the timer entry; the picture, its current frame and drawTarget_ stay.
HRESULT CGifviewCtl::Stop() {
    RemoveFromTimerWindow(this);
    return S_OK;
}

HRESULT CGifviewCtl::SelectFile(BSTR strFileName) {
    std::wstring name;
    // Checked before the old picture is dropped, so an overlong name changes nothing.
    if (!TakeText(strFileName, &name)) return E_INVALIDARG;
    if (image_) {
        Stop();
        image_.reset();
    }
    fileName_ = name;
    try {
        image_ = std::make_unique<ImageEx>(fileName_.c_str());
    } catch (...) {
        // The old picture is already gone, so a file that cannot be opened leaves the control
        // empty, and the name is cleared so that a save does not record it.
        fileName_.clear();
        return S_FALSE;
    }
    RefreshView();
    return S_OK;
}

HRESULT CGifviewCtl::InsertImage(IStream* stream) {
    Stop();
    image_.reset();
    // The old name no longer describes the picture and must not be saved with it.
    fileName_.clear();
    if (stream) {
        auto image = std::make_unique<ImageEx>(stream);
        // Kept only if it has at least one frame; a null or undecodable stream leaves no picture
        // and returns S_FALSE.
        if (image->FrameCount() > 0) image_ = std::move(image);
    }
    if (!image_) return S_FALSE;
    RefreshView();
    return S_OK;
}

HRESULT CGifviewCtl::PlayOnWnd(HDC hdc, int x, int y, int cx, int cy) {
    if (!hdc || x < 0 || y < 0) return S_FALSE;
    drawTarget_ = 2;
    if (!image_) return S_OK;
    surface_.reset();
    // Paints the current frame at once, so the caller does not wait for the timer; only an
    // animated picture then gets a timer entry.
    PaintPicOnWnd(hdc, x, y, cx, cy);
    if (image_->IsAnimated()) AddToTimerWindow(image_->GetFrameDelay(), this);
    RefreshView();
    return S_OK;
}

HRESULT CGifviewCtl::PaintPicOnWnd(HDC hdc, int x, int y, int cx, int cy) {
    if (!hdc || x < 0 || y < 0) return S_FALSE;
    if (!image_ || !gdiplusLive_) return S_OK;
    // Gives two rectangles: one to draw into now, and one kept in lastPaint_, which is what gets
    // saved.
    const PictureFit fit = FitPicture(x, y, cx, cy, static_cast<int>(image_->GetWidth()),
                                      static_cast<int>(image_->GetHeight()));
    surface_ = std::make_unique<Gdiplus::Graphics>(hdc);
    image_->Draw(*surface_, fit.drawn);
    // Dropped straight after the drawing so that no Graphics object holds on to the caller's
    // device context.
    surface_.reset();
    lastPaint_ = fit.recorded;
    return S_OK;
}

HRESULT CGifviewCtl::GetSize(int cx, int cy, int* x, int* y) {
    if (!x || !y) return E_POINTER;
    // Converts pixels to hundredths of a millimetre, 2540 to the inch, with 96 dpi as a fallback.
    // At 96 dpi 48 pixels give 1270, and 10 give 264.58, which MulDiv rounds to 265.
    HDC screen = ::GetDC(nullptr);
    const int dpiX = ::GetDeviceCaps(screen, LOGPIXELSX), dpiY = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    *x = ::MulDiv(2540, cx, dpiX > 0 ? dpiX : 96);
    *y = ::MulDiv(2540, cy, dpiY > 0 ? dpiY : 96);
    return S_OK;
}

HRESULT CGifviewCtl::InsertProgressBar(LONG_PTR ptr, BSTR strShowTip, int Red, int Green, int Blue, int textRed,
                                       int textGreen, int textBlue, BSTR barImageText, BSTR fontName, int fontSize,
                                       int barWidht, int barHeight) {
    // All three texts are taken before a member is touched, so a refused call leaves the old panel
    // whole.
    std::wstring tip, caption, font;
    if (!TakeText(strShowTip, &tip) || !TakeText(barImageText, &caption) || !TakeText(fontName, &font))
        return E_INVALIDARG;
    tip_ = std::move(tip);
    caption_ = std::move(caption);
    fontName_ = std::move(font);
    barColor_ = RGB(Red, Green, Blue);
    textColor_ = RGB(textRed, textGreen, textBlue);
    barPos_ = 0;
    fontSize_ = fontSize;
    // This call sets displayMode_ to kBitmap and refreshes, so kProgress has to be set after it.
    // The second refresh shows the panel.
    PlayImageFromHandle(ptr);
    barWidth_ = barWidht;
    barHeight_ = barHeight;
    displayMode_ = kProgress;
    RefreshView();
    return S_OK;
}

HRESULT CGifviewCtl::UpdateProgressBar(BSTR strShowTip, int iPos, int bShowBar) {
    std::wstring tip;
    if (!TakeText(strShowTip, &tip)) return E_INVALIDARG;
    // Caption, colours, sizes and picture stay as InsertProgressBar left them. Setting the mode
    // below also brings the panel back after another kind of content.
    barPos_ = iPos;
    tip_ = std::move(tip);
    showBar_ = bShowBar;
    displayMode_ = kProgress;
    RefreshView();
    return S_OK;
}

HRESULT CGifviewCtl::InsertImageFromHandle(LONG_PTR) { return S_OK; }

HRESULT CGifviewCtl::PlayImageFromHandle(LONG_PTR ptr) {
    // The old bitmap goes first, so a handle that yields no bitmap leaves the control with nothing
    // to draw.
    ReleaseBitmap();
    TakeBitmap(BitmapFromHandle(reinterpret_cast<HBITMAP>(ptr)));
    displayMode_ = kBitmap;
    RefreshView();
    return S_OK;
}

HRESULT CGifviewCtl::ReleaseResource() {
    ReleaseResources();
    return S_OK;
}

HRESULT CGifviewCtl::RefreshUI() {
    RefreshView();
    return S_OK;
}

HRESULT CGifviewCtl::PlayImageFromBitmapData(BSTR bmpData, LONG dataLength, LONG width, LONG height) {
    std::unique_ptr<Gdiplus::Bitmap> bitmap;
    // Decoded before the old bitmap is released, so bad text or sizes leave the current display
    // alone.
    const HRESULT hr =
        BitmapFromHexText(bmpData, bmpData ? ::SysStringLen(bmpData) : 0, dataLength, width, height, &bitmap);
    if (FAILED(hr)) return hr;
    ReleaseBitmap();
    TakeBitmap(std::move(bitmap));
    displayMode_ = kBitmap;
    RefreshView();
    return S_OK;
}

HRESULT CGifviewCtl::PlayImageFromBitmapData2(unsigned char*, LONG, LONG, LONG) {
    ReleaseBitmap();
    displayMode_ = kBitmap;
    RefreshView();
    return S_OK;
}

HRESULT CGifviewCtl::PlayImageFromBitmapData3(IStream* bmpDataStream) {
    ReleaseBitmap();
    // The old bitmap is already gone, so a stream that yields none leaves the control empty.
    TakeBitmap(BitmapFromStream(bmpDataStream));
    displayMode_ = kBitmap;
    RefreshView();
    return S_OK;
}

HRESULT CGifviewCtl::PlayImageFromBitmapData4(LONG_PTR pBmp) { return PlayCopy(CloneBitmap(pBmp)); }

HRESULT CGifviewCtl::PlayImageFromBitmapData5(LONG_PTR hContainer, LONG_PTR pBmp) {
    auto copy = CloneBitmap(pBmp);
    if (!copy) return E_INVALIDARG;  // checked first: a refused call changes nothing
    // From here on RefreshView draws into this window, as long as drawTarget_ is 0; a zero handle
    // returns it to the view sink. The handle is stored unchecked, and its users test it with
    // IsWindow.
    container_ = reinterpret_cast<HWND>(hContainer);
    return PlayCopy(std::move(copy));
}

// Takes ownership of the copy; a null one is refused while the current bitmap is still in place.
HRESULT CGifviewCtl::PlayCopy(std::unique_ptr<Gdiplus::Bitmap> copy) {
    if (!copy) return E_INVALIDARG;
    ReleaseBitmap();
    TakeBitmap(std::move(copy));
    displayMode_ = kBitmap;
    RefreshView();
    return S_OK;
}

// ---- resources

void CGifviewCtl::ReleaseBitmap() { bitmap_.reset(); }

// The sizes are kept in step with the bitmap because LocateInContainer builds the control's
// rectangle from them. With no bitmap they are 0, which gives an empty rectangle.
void CGifviewCtl::TakeBitmap(std::unique_ptr<Gdiplus::Bitmap> bitmap) {
    bitmap_ = std::move(bitmap);
    bitmapWidth_ = bitmap_ ? static_cast<int>(bitmap_->GetWidth()) : 0;
    bitmapHeight_ = bitmap_ ? static_cast<int>(bitmap_->GetHeight()) : 0;
}

void CGifviewCtl::ReleaseResources() {
    TimerListsBusy busy;
    try {
        // The order matters: the timer stops before the picture it uses goes, and image_ and
        // surface_ go before EndGdiplus because GDI+ objects must not outlive the shutdown.
        Stop();
        image_.reset();
        surface_.reset();
        EndGdiplus();
    } catch (...) {
        // Errors while letting go are swallowed: the control is going away or going quiet.
    }
}

void CGifviewCtl::EndGdiplus() {
    // Makes a second call harmless, as when the destructor follows an explicit ReleaseResource.
    // GDI+ is not started again, so a released control stays blank.
    if (!gdiplusLive_) return;
    gdiplusLive_ = false;
    Gdiplus::GdiplusShutdown(gdiplusToken_);
    gdiplusToken_ = 0;
    --g_gdiplusStartups;
}

// ---- IDispatch

std::span<const quillo::com::DispMember> CGifviewCtl::Members() const {
    // Static because the returned span only refers to it. A new method needs an entry here, a
    // DISPID and a case in InvokeMember.
    static const quillo::com::DispMember members[] = {
        {L"Enabled", DISPID_ENABLED},
        {L"Play", GVDISPID_PLAY},
        {L"Stop", GVDISPID_STOP},
        {L"SelectFile", GVDISPID_SELECTFILE},
        {L"InsertImage", GVDISPID_INSERTIMAGE},
        {L"PlayOnWnd", GVDISPID_PLAYONWND},
        {L"PaintPicOnWnd", GVDISPID_PAINTPICONWND},
        {L"GetSize", GVDISPID_GETSIZE},
        {L"InsertProgressBar", GVDISPID_INSERTPROGRESSBAR},
        {L"UpdateProgressBar", GVDISPID_UPDATEPROGRESSBAR},
        {L"InsertImageFromHandle", GVDISPID_INSERTIMAGEFROMHANDLE},
        {L"PlayImageFromHandle", GVDISPID_PLAYIMAGEFROMHANDLE},
        {L"ReleaseResource", GVDISPID_RELEASERESOURCE},
        {L"RefreshUI", GVDISPID_REFRESHUI},
        {L"PlayImageFromBitmapData", GVDISPID_PLAYIMAGEFROMBITMAPDATA},
        {L"PlayImageFromBitmapData2", GVDISPID_PLAYIMAGEFROMBITMAPDATA2},
        {L"PlayImageFromBitmapData3", GVDISPID_PLAYIMAGEFROMBITMAPDATA3},
        {L"PlayImageFromBitmapData4", GVDISPID_PLAYIMAGEFROMBITMAPDATA4},
        {L"PlayImageFromBitmapData5", GVDISPID_PLAYIMAGEFROMBITMAPDATA5},
    };
    return members;
}

HRESULT CGifviewCtl::InvokeMember(DISPID member, WORD flags, const quillo::com::DispArgs& args, VARIANT* result) {
    HRESULT hr = S_OK;
    auto need = [&](UINT count) { return args.Count() >= count; };
    switch (member) {
    case DISPID_ENABLED:
        // Without the put flag the call counts as a read, and a caller that wants no result may
        // pass none.
        if (flags & DISPATCH_PROPERTYPUT) {
            VARIANT_BOOL value = VARIANT_FALSE;
            if (FAILED(hr = args.GetBool(0, &value))) return hr;
            return put_Enabled(value ? TRUE : FALSE);
        }
        if (result) {
            result->vt = VT_BOOL;
            result->boolVal = enabled_ ? VARIANT_TRUE : VARIANT_FALSE;
        }
        return S_OK;
    case GVDISPID_PLAY: return Play();
    case GVDISPID_STOP: return Stop();
    case GVDISPID_RELEASERESOURCE: return ReleaseResource();
    case GVDISPID_REFRESHUI: return RefreshUI();
    case GVDISPID_SELECTFILE: {
        CComBSTR name;
        if (!need(1)) return DISP_E_BADPARAMCOUNT;
        if (FAILED(hr = ArgText(args, 0, name))) return hr;
        return SelectFile(name);
    }
    case GVDISPID_INSERTIMAGE:
    case GVDISPID_PLAYIMAGEFROMBITMAPDATA3: {
        if (!need(1)) return DISP_E_BADPARAMCOUNT;
        CComPtr<IStream> stream;
        if (FAILED(hr = ArgStream(args, 0, stream))) return hr;
        return member == GVDISPID_INSERTIMAGE ? InsertImage(stream) : PlayImageFromBitmapData3(stream);
    }
    case GVDISPID_PLAYONWND:
    case GVDISPID_PAINTPICONWND: {
        if (!need(5)) return DISP_E_BADPARAMCOUNT;
        LONG_PTR dc = 0;
        int x = 0, y = 0, cx = 0, cy = 0;
        if (FAILED(hr = ArgPointer(args, 0, &dc)) || FAILED(hr = ArgInt(args, 1, &x)) ||
            FAILED(hr = ArgInt(args, 2, &y)) || FAILED(hr = ArgInt(args, 3, &cx)) || FAILED(hr = ArgInt(args, 4, &cy)))
            return hr;
        // A stale handle or one of another kind is refused before either method can draw with it.
        if (!LiveDc(dc)) return E_INVALIDARG;
        HDC hdc = reinterpret_cast<HDC>(dc);
        return member == GVDISPID_PLAYONWND ? PlayOnWnd(hdc, x, y, cx, cy) : PaintPicOnWnd(hdc, x, y, cx, cy);
    }
    case GVDISPID_GETSIZE: {
        if (!need(4)) return DISP_E_BADPARAMCOUNT;
        int cx = 0, cy = 0, x = 0, y = 0;
        if (FAILED(hr = ArgInt(args, 0, &cx)) || FAILED(hr = ArgInt(args, 1, &cy))) return hr;
        GetSize(cx, cy, &x, &y);
        // The last two arguments are outputs: they are not read, only written back through the
        // caller's references.
        if (FAILED(hr = args.SetOutLong(2, x)) || FAILED(hr = args.SetOutLong(3, y))) return hr;
        return S_OK;
    }
    case GVDISPID_INSERTPROGRESSBAR: {
        if (!need(13)) return DISP_E_BADPARAMCOUNT;
        LONG_PTR bitmap = 0;
        CComBSTR tip, caption, font;
        // Slots 0 to 2 take the bar colour and 3 to 5 the text colour, from arguments 2 to 7.
        // Slots 6 to 8 take font size, bar width and bar height from arguments 10 to 12, so i = 2
        // in the second loop reads argument 12 into n[8].
        int n[9] = {};
        if (FAILED(hr = ArgPointer(args, 0, &bitmap)) || FAILED(hr = ArgText(args, 1, tip))) return hr;
        for (UINT i = 0; i < 6; ++i)
            if (FAILED(hr = ArgInt(args, 2 + i, &n[i]))) return hr;
        if (FAILED(hr = ArgText(args, 8, caption)) || FAILED(hr = ArgText(args, 9, font))) return hr;
        for (UINT i = 0; i < 3; ++i)
            if (FAILED(hr = ArgInt(args, 10 + i, &n[6 + i]))) return hr;
        if (!LiveBitmapHandle(bitmap)) return E_INVALIDARG;
        return InsertProgressBar(bitmap, tip, n[0], n[1], n[2], n[3], n[4], n[5], caption, font, n[6], n[7], n[8]);
    }
    case GVDISPID_UPDATEPROGRESSBAR: {
        if (!need(3)) return DISP_E_BADPARAMCOUNT;
        CComBSTR tip;
        int pos = 0, show = 0;
        if (FAILED(hr = ArgText(args, 0, tip)) || FAILED(hr = ArgInt(args, 1, &pos)) ||
            FAILED(hr = ArgInt(args, 2, &show)))
            return hr;
        return UpdateProgressBar(tip, pos, show);
    }
    case GVDISPID_INSERTIMAGEFROMHANDLE:
    case GVDISPID_PLAYIMAGEFROMHANDLE: {
        if (!need(1)) return DISP_E_BADPARAMCOUNT;
        LONG_PTR bitmap = 0;
        if (FAILED(hr = ArgPointer(args, 0, &bitmap))) return hr;
        if (!LiveBitmapHandle(bitmap)) return E_INVALIDARG;
        return member == GVDISPID_PLAYIMAGEFROMHANDLE ? PlayImageFromHandle(bitmap) : InsertImageFromHandle(bitmap);
    }
    case GVDISPID_PLAYIMAGEFROMBITMAPDATA: {
        if (!need(4)) return DISP_E_BADPARAMCOUNT;
        CComBSTR text;
        LONG length = 0, width = 0, height = 0;
        // ArgText bounds the hex text for automation callers only; a vtable call hands its text to
        // the decoder directly. Length, width and height are left for the decoder to judge.
        if (FAILED(hr = ArgText(args, 0, text)) || FAILED(hr = args.GetLong(1, &length)) ||
            FAILED(hr = args.GetLong(2, &width)) || FAILED(hr = args.GetLong(3, &height)))
            return hr;
        return PlayImageFromBitmapData(text, length, width, height);
    }
    // Raw addresses of this process mean nothing to an automation caller, and would let one aim the control at
    // arbitrary memory: refused.
    case GVDISPID_PLAYIMAGEFROMBITMAPDATA2:
    case GVDISPID_PLAYIMAGEFROMBITMAPDATA4:
    case GVDISPID_PLAYIMAGEFROMBITMAPDATA5: return E_ACCESSDENIED;
    default: return DISP_E_MEMBERNOTFOUND;
    }
}

}  // namespace gifview

// CGifviewCtl: the animated image control. It shows one picture: an image from a file or a stream (possibly
// animated), a bitmap its host hands over, or a progress panel (picture, caption, bar and tip text). The chat editor
// creates it by ProgID, embeds it in its rich edit and gives it pictures through IGifviewCtl; once it knows its
// container window, every redraw asks the container's parent through the draw notification how to draw.
//
// A full control on the ATL control base, apartment-threaded: every call, message, drawing and timer tick runs on
// the container's UI thread. Outside input is bounded: texts of at most 32,767 characters, images and streams within
// ImageEx's bounds, bitmap addresses only when they are live bitmaps of this process, and the persistent stream in
// its exact 576-byte layout.
#pragma once

#include <atlcom.h>
#include <atlctl.h>
#include <gdiplus.h>
#include <ocidl.h>
#include <qcom.h>
#include <windows.h>

#include <memory>
#include <span>
#include <string>

#include "Drawing.h"
#include "GifviewCtl.h"
#include "ImageEx.h"
#include "TimerWindows.h"

#ifndef WM_CANCELMODE
#define WM_CANCELMODE 0x001F
#endif

namespace gifview {

inline constexpr size_t kMaxTextLength = 32767;

// Whether an interface's methods set error information (S_OK) or not (S_FALSE); the COM stand-in does not declare it.
struct ISupportErrorInfo : IUnknown {
    static constexpr IID uuid = quillo::com::MakeGuid("DF0B3D60-548F-101B-8E65-08002B2BD119");
    using base_interface = IUnknown;
    virtual HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) = 0;
};
inline constexpr IID IID_ISupportErrorInfo = ISupportErrorInfo::uuid;

// Controls and server locks alive in this process (DllCanUnloadNow), and GDI+ start-ups the controls hold.
long LiveModuleObjects();
void LockModule(bool lock);
long LiveGdiplusStartups();

class CGifviewCtl
    : public quillo::com::DispatchObject<IGifviewCtl, IOleObjectImpl<CGifviewCtl>,
                                         IOleInPlaceObjectWindowlessImpl<CGifviewCtl>,
                                         IOleInPlaceActiveObjectImpl<CGifviewCtl>, IViewObjectExImpl<CGifviewCtl>,
                                         IOleControlImpl<CGifviewCtl>, IPersistStreamInitImpl<CGifviewCtl>,
                                         IConnectionPointContainerImpl<CGifviewCtl>, ISupportErrorInfo>,
      public CComControl<CGifviewCtl>,
      public IConnectionPointImpl<CGifviewCtl, &IID_IPropertyNotifySink>,
      public CTimerClient {
public:
    enum class Selection { None, Alone, WithinLarger };
    enum DisplayMode : LONG { kImage = 0, kProgress = 1, kBitmap = 2 };

    CGifviewCtl();
    ~CGifviewCtl() override;
    CGifviewCtl(const CGifviewCtl&) = delete;
    CGifviewCtl& operator=(const CGifviewCtl&) = delete;

    static const CLSID& GetObjectCLSID() { return CLSID_GifviewCtl; }
    DECLARE_VIEW_STATUS(VIEWSTATUS_SOLIDBKGND | VIEWSTATUS_OPAQUE)

    BEGIN_CONNECTION_POINT_MAP(CGifviewCtl)
    CONNECTION_POINT_ENTRY(IID_IPropertyNotifySink)
    END_CONNECTION_POINT_MAP()

    // The control's own window (when activated with one): the timer ticks; input, destruction and cancel-mode are
    // taken and do nothing.
    BEGIN_MSG_MAP(CGifviewCtl)
    MESSAGE_HANDLER(WM_TIMER, OnTimerMessage)
    MESSAGE_HANDLER(WM_MOUSEMOVE, OnIgnored)
    MESSAGE_HANDLER(WM_LBUTTONDOWN, OnIgnored)
    MESSAGE_HANDLER(WM_KEYUP, OnIgnored)
    MESSAGE_HANDLER(WM_KEYDOWN, OnIgnored)
    MESSAGE_HANDLER(WM_DESTROY, OnIgnored)
    MESSAGE_HANDLER(WM_CANCELMODE, OnIgnored)
    CHAIN_MSG_MAP(CComControl<CGifviewCtl>)
    END_MSG_MAP()

    LRESULT OnTimerMessage(UINT, WPARAM, LPARAM, BOOL&) {
        Tick();
        return 0;
    }
    LRESULT OnIgnored(UINT, WPARAM, LPARAM, BOOL&) { return 0; }

    HRESULT OnDraw(ATL_DRAWINFO& di) override;
    LONG Tick() override { return image_ ? 0 : -1; }

    HRESULT IPersistStreamInit_Load(LPSTREAM stream, const ATL_PROPMAP_ENTRY*);
    HRESULT IPersistStreamInit_Save(LPSTREAM stream, BOOL clearDirty, const ATL_PROPMAP_ENTRY*);

    // ISupportErrorInfo
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override;

    // IGifviewCtl
    HRESULT STDMETHODCALLTYPE put_Enabled(BOOL enabled) override;
    HRESULT STDMETHODCALLTYPE get_Enabled(BOOL* enabled) override;
    HRESULT STDMETHODCALLTYPE Play() override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE SelectFile(BSTR strFileName) override;
    HRESULT STDMETHODCALLTYPE InsertImage(IStream* stream) override;
    HRESULT STDMETHODCALLTYPE PlayOnWnd(HDC hdc, int x, int y, int cx, int cy) override;
    HRESULT STDMETHODCALLTYPE PaintPicOnWnd(HDC hdc, int x, int y, int cx, int cy) override;
    HRESULT STDMETHODCALLTYPE GetSize(int cx, int cy, int* x, int* y) override;
    HRESULT STDMETHODCALLTYPE InsertProgressBar(LONG_PTR ptr, BSTR strShowTip, int Red, int Green, int Blue,
                                                int textRed, int textGreen, int textBlue, BSTR barImageText,
                                                BSTR fontName, int fontSize, int barWidht, int barHeight) override;
    HRESULT STDMETHODCALLTYPE UpdateProgressBar(BSTR strShowTip, int iPos, int bShowBar) override;
    HRESULT STDMETHODCALLTYPE InsertImageFromHandle(LONG_PTR ptr) override;
    HRESULT STDMETHODCALLTYPE PlayImageFromHandle(LONG_PTR ptr) override;
    HRESULT STDMETHODCALLTYPE ReleaseResource() override;
    HRESULT STDMETHODCALLTYPE RefreshUI() override;
    HRESULT STDMETHODCALLTYPE PlayImageFromBitmapData(BSTR bmpData, LONG dataLength, LONG width, LONG height) override;
    HRESULT STDMETHODCALLTYPE PlayImageFromBitmapData2(unsigned char* pBmpData, LONG dataLength, LONG width,
                                                       LONG height) override;
    HRESULT STDMETHODCALLTYPE PlayImageFromBitmapData3(IStream* bmpDataStream) override;
    HRESULT STDMETHODCALLTYPE PlayImageFromBitmapData4(LONG_PTR pBmp) override;
    HRESULT STDMETHODCALLTYPE PlayImageFromBitmapData5(LONG_PTR hContainer, LONG_PTR pBmp) override;

    // What tests and the host's neighbours may look at.
    ImageEx* CurrentImage() const { return image_.get(); }
    Gdiplus::Bitmap* CurrentBitmap() const { return bitmap_.get(); }
    const std::wstring& FileName() const { return fileName_; }
    LONG DisplayMode() const { return displayMode_; }
    LONG DrawTarget() const { return drawTarget_; }
    HWND ContainerWindow() const { return container_; }
    const RECT& RectInContainer() const { return rcInContainer_; }
    Selection SelectionState() const { return selection_; }
    COLORREF BackgroundColor() const { return background_; }
    bool Transparent() const { return transparent_ != 0; }
    const Gdiplus::Rect& LastPaint() const { return lastPaint_; }
    const RECT& LastBounds() const { return lastBounds_; }

protected:
    std::span<const quillo::com::DispMember> Members() const override;
    HRESULT InvokeMember(DISPID member, WORD flags, const quillo::com::DispArgs& args, VARIANT* result) override;

private:
    // After every change of picture: the in-place target, the draw notification in the container window, or the
    // view sink.
    void RefreshView();
    // Finds this control among the container's embedded objects: its rectangle and its selection state.
    void LocateInContainer();
    void DrawTo(HDC hdc, const RECT& bounds);
    void DrawProgress(HDC hdc, const RECT& bounds);
    void DrawBitmap(HDC hdc, const RECT& bounds);
    void DrawBitmapToDC(HDC hdc, int x, int y, int w, int h);
    void ReleaseResources();
    void EndGdiplus();
    void ReleaseBitmap();
    void TakeBitmap(std::unique_ptr<Gdiplus::Bitmap> bitmap);
    // Shows a copy of a caller's bitmap (E_INVALIDARG for none).
    HRESULT PlayCopy(std::unique_ptr<Gdiplus::Bitmap> copy);

    BOOL enabled_ = TRUE;
    std::unique_ptr<ImageEx> image_;
    ULONG_PTR gdiplusToken_ = 0;
    bool gdiplusLive_ = false;
    std::wstring fileName_;
    Gdiplus::Rect lastPaint_;  // the last PaintPicOnWnd target (x, y, width, height)
    LONG drawTarget_ = 0;      // 0 none, 1 in place (Play), 2 a host's device context (PlayOnWnd)
    std::unique_ptr<Gdiplus::Graphics> surface_;  // only while PaintPicOnWnd runs
    LONG displayMode_ = kImage;
    std::wstring tip_, caption_, fontName_;
    int fontSize_ = 0;
    int boundsWidth_ = 0, boundsHeight_ = 0;
    int barHeight_ = 0, barWidth_ = 0;
    int barPos_ = 0;
    COLORREF barColor_ = RGB(0, 0, 0), textColor_ = RGB(0, 0, 0);
    int showBar_ = 1;
    RECT lastBounds_{};
    std::unique_ptr<Gdiplus::Bitmap> bitmap_;
    BYTE transparent_ = 0;
    HWND container_ = nullptr;
    RECT rcInContainer_{};
    int bitmapWidth_ = 0, bitmapHeight_ = 0;
    Selection selection_ = Selection::None;
    COLORREF background_ = RGB(255, 255, 255);
    LONG lastObjectIndex_ = -1;  // where LocateInContainer found this control last time
};

}  // namespace gifview

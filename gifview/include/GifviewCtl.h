// gifview's interface for its hosts: the animated image control's class, its dual interface IGifviewCtl, and the
// draw notification it sends to the parent of its container window before and after each drawing there.
//
// Address and handle parameters are pointer-sized. Through IDispatch::Invoke the methods that take a raw address
// (PlayImageFromBitmapData2, 4 and 5) answer E_ACCESSDENIED, and handles are checked (a stale one: E_INVALIDARG);
// in-process callers use the vtable. Every call runs on the container's UI thread.
#pragma once

#include <cstdint>

#include <oaidl.h>
#include <objidl.h>
#include <ocidl.h>
#include <qcom.h>
#include <windows.h>

inline constexpr CLSID CLSID_GifviewCtl = quillo::com::MakeGuid("2CCFBF0B-B27F-4146-9310-43E130954BCA");
inline constexpr GUID LIBID_gifviewLib = quillo::com::MakeGuid("8464EFBE-5450-4954-A507-69A5C5D0C10C");
inline constexpr GUID APPID_gifview = quillo::com::MakeGuid("F1848A5D-802C-4F76-895B-1F226E0D9F4B");
inline constexpr wchar_t kGifviewProgId[] = L"AnDrovoOleObject.Object.1";
inline constexpr wchar_t kGifviewVersionIndependentProgId[] = L"AnDrovoOleObject.Object";

struct IGifviewCtl : IDispatch {
    static constexpr IID uuid = quillo::com::MakeGuid("CC9533CE-5476-482B-8941-644D943C4A38");
    using base_interface = IDispatch;

    virtual HRESULT STDMETHODCALLTYPE put_Enabled(BOOL enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Enabled(BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE Play() = 0;
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
    virtual HRESULT STDMETHODCALLTYPE SelectFile(BSTR strFileName) = 0;
    virtual HRESULT STDMETHODCALLTYPE InsertImage(IStream* stream) = 0;
    virtual HRESULT STDMETHODCALLTYPE PlayOnWnd(HDC hdc, int x, int y, int cx, int cy) = 0;
    virtual HRESULT STDMETHODCALLTYPE PaintPicOnWnd(HDC hdc, int x, int y, int cx, int cy) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSize(int cx, int cy, int* x, int* y) = 0;
    // ptr: a GDI bitmap handle for the panel's picture (stays the caller's).
    virtual HRESULT STDMETHODCALLTYPE InsertProgressBar(LONG_PTR ptr, BSTR strShowTip, int Red, int Green, int Blue,
                                                        int textRed, int textGreen, int textBlue, BSTR barImageText,
                                                        BSTR fontName, int fontSize, int barWidht, int barHeight) = 0;
    virtual HRESULT STDMETHODCALLTYPE UpdateProgressBar(BSTR strShowTip, int iPos, int bShowBar) = 0;
    virtual HRESULT STDMETHODCALLTYPE InsertImageFromHandle(LONG_PTR ptr) = 0;
    virtual HRESULT STDMETHODCALLTYPE PlayImageFromHandle(LONG_PTR ptr) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReleaseResource() = 0;
    virtual HRESULT STDMETHODCALLTYPE RefreshUI() = 0;
    virtual HRESULT STDMETHODCALLTYPE PlayImageFromBitmapData(BSTR bmpData, LONG dataLength, LONG width,
                                                              LONG height) = 0;
    virtual HRESULT STDMETHODCALLTYPE PlayImageFromBitmapData2(unsigned char* pBmpData, LONG dataLength, LONG width,
                                                               LONG height) = 0;
    virtual HRESULT STDMETHODCALLTYPE PlayImageFromBitmapData3(IStream* bmpDataStream) = 0;
    // pBmp: the address of a GDI+ bitmap of this process (copied; the caller keeps its own).
    virtual HRESULT STDMETHODCALLTYPE PlayImageFromBitmapData4(LONG_PTR pBmp) = 0;
    virtual HRESULT STDMETHODCALLTYPE PlayImageFromBitmapData5(LONG_PTR hContainer, LONG_PTR pBmp) = 0;
};
inline constexpr IID IID_IGifviewCtl = IGifviewCtl::uuid;

// DISPIDs of IGifviewCtl (Enabled is the stock DISPID_ENABLED).
enum GifviewDispId : DISPID {
    GVDISPID_PLAY = 1,
    GVDISPID_STOP = 2,
    GVDISPID_SELECTFILE = 3,
    GVDISPID_INSERTIMAGE = 4,
    GVDISPID_PLAYONWND = 5,
    GVDISPID_PAINTPICONWND = 6,
    GVDISPID_GETSIZE = 7,
    GVDISPID_INSERTPROGRESSBAR = 8,
    GVDISPID_UPDATEPROGRESSBAR = 9,
    GVDISPID_INSERTIMAGEFROMHANDLE = 10,
    GVDISPID_PLAYIMAGEFROMHANDLE = 11,
    GVDISPID_RELEASERESOURCE = 12,
    GVDISPID_REFRESHUI = 20,
    GVDISPID_PLAYIMAGEFROMBITMAPDATA = 21,
    GVDISPID_PLAYIMAGEFROMBITMAPDATA2 = 22,
    GVDISPID_PLAYIMAGEFROMBITMAPDATA3 = 23,
    GVDISPID_PLAYIMAGEFROMBITMAPDATA4 = 24,
    GVDISPID_PLAYIMAGEFROMBITMAPDATA5 = 25,
};

// The draw notification: WM_NOTIFY (wParam = hdr.hwndFrom, lParam = the record) sent to the parent of the container
// window at stage 1 before the control draws there and at stage 2 after. At stage 1 the receiver may choose the
// action, a device context for action 2, another window to serve as the container for this one drawing
// (hdr.hwndFrom), the background colour and the transparent flag; its changes last for that drawing only.
inline constexpr UINT GVN_DRAW = 1;

enum GifviewDrawStage : BYTE { GVDS_BEFORE = 1, GVDS_AFTER = 2 };
enum GifviewDrawAction : BYTE {
    GVDA_WINDOWDC = 1,    // draw into the container window's window device context (the default)
    GVDA_GIVENDC = 2,     // draw into hdc
    GVDA_INVALIDATE = 3,  // invalidate the control's rectangle in the container, without erasing
    GVDA_VIEWCHANGE = 4,  // tell the view sink of a view change and send WM_PAINT to the container
};

struct NMGIFVIEWDRAW {
    NMHDR hdr;          // the container window, id 0, code GVN_DRAW
    UINT cbSize;        // sizeof(NMGIFVIEWDRAW)
    BYTE stage;         // GifviewDrawStage
    BYTE action;        // GifviewDrawAction, set by the receiver at stage 1; other values: nothing is drawn
    WORD reserved1;     // 0
    HDC hdc;            // for GVDA_GIVENDC
    RECT rcObject;      // the control's rectangle in the container
    COLORREF crBackground;
    DWORD bTransparent;  // non-zero: the bitmap is drawn without painting the background first
    DWORD reserved2;     // 0
};

// The library's COM server exports (libgifview.so): the class object, unloading, and the registry entries of the
// class, its ProgIDs, its type library keys and its AppID.
extern "C" {
HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
HRESULT DllCanUnloadNow();
HRESULT DllRegisterServer();
HRESULT DllUnregisterServer();
}

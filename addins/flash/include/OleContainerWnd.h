// COleContainerWnd: a small OLE container of its own (window class "MyOleControl") that runs one control
// windowless: it is the control's client site, windowless in-place site and frame. A layered container draws the
// control twice per invalidation, over black and over white, takes alpha from the difference and shows the result
// with UpdateLayeredWindow; hit tests ask the control, so transparent pixels let clicks through. Input messages go
// to the control's OnWindowMessage after the message hook. Its reference count only counts: the owner deletes it
// (Destroy first), and a delete from inside its own window procedure takes effect when that returns. UI thread only.
#pragma once

#include <atlbase.h>
#include <ocidl.h>
#include <ole2.h>
#include <windows.h>

#include "DeferredDelete.h"

class OleContainerSite : public DeferredDelete,
                         public IOleClientSite,
                         public IOleInPlaceSiteWindowless,
                         public IOleInPlaceFrame {
public:
    ~OleContainerSite() override;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references_); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references_); }
    // IOleClientSite
    HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** container) override;
    HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }
    // IOleWindow (site and frame)
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override;
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    // IOleInPlaceSite
    HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                                               LPRECT clip, LPOLEINPLACEFRAMEINFO frameInfo) override;
    HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT) override { return S_OK; }
    // IOleInPlaceSiteEx
    HRESULT STDMETHODCALLTYPE OnInPlaceActivateEx(BOOL* noRedraw, DWORD) override;
    HRESULT STDMETHODCALLTYPE OnInPlaceDeactivateEx(BOOL) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE RequestUIActivate() override { return S_FALSE; }
    // IOleInPlaceSiteWindowless
    HRESULT STDMETHODCALLTYPE CanWindowlessActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetCapture() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetCapture(BOOL) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE GetFocus() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetFocus(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetDC(LPCRECT, DWORD, HDC*) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE ReleaseDC(HDC) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE InvalidateRect(LPCRECT, BOOL) override;
    HRESULT STDMETHODCALLTYPE InvalidateRgn(HRGN, BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ScrollRect(INT, INT, LPCRECT, LPCRECT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AdjustRect(LPRECT) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE OnDefWindowMessage(UINT, WPARAM, LPARAM, LRESULT*) override { return S_FALSE; }
    // IOleInPlaceUIWindow and IOleInPlaceFrame
    HRESULT STDMETHODCALLTYPE GetBorder(LPRECT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) override { return E_NOTIMPL; }

    // Runs first for every message of the container window; setting handled ends the message there.
    virtual LRESULT MessageHook(HWND window, UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
    // Registers "MyOleControl" for the instance, makes the window, creates the control and activates it windowless.
    virtual bool CreateControl(REFCLSID clsid, int left, int top, int right, int bottom, DWORD exStyle, DWORD style,
                               HWND parent, HINSTANCE instance);
    // Draws the whole control: layered, into the window's picture; otherwise into the DC (the window's without one).
    virtual BOOL Draw(HDC dc, const RECT* rect, BOOL erase);
    virtual void OnControlNotRegistered() {}
    virtual bool OnBeforeActivate() { return true; }
    virtual bool OnAfterActivate() { return true; }

    HWND m_hWnd = nullptr;  // the container window

protected:
    // Takes the control's own interface from the object.
    virtual bool QueryControl(IOleObject* object) = 0;
    void DropCallers() override;

    CComPtr<IOleObject> oleObject_;
    CComPtr<IViewObject> view_;
    CComPtr<IViewObjectEx> viewEx_;
    CComPtr<IOleInPlaceObject> inPlace_;
    CComPtr<IOleInPlaceObjectWindowless> windowless_;
    HWND parent_ = nullptr;
    HINSTANCE instance_ = nullptr;
    CLSID clsid_{};
    bool layered_ = false;
    bool child_ = false;
    bool noRedraw_ = true;
    // The two passes of a layered drawing, kept while the window keeps its size.
    HDC blackDC_ = nullptr;
    HDC whiteDC_ = nullptr;
    HBITMAP blackBitmap_ = nullptr;
    HBITMAP whiteBitmap_ = nullptr;
    HGDIOBJ blackOld_ = nullptr;
    HGDIOBJ whiteOld_ = nullptr;
    BYTE* blackBits_ = nullptr;
    BYTE* whiteBits_ = nullptr;
    SIZE dibSize_{0, 0};

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT WindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    bool MakeDibs(HWND window, SIZE size);
    void FreeDibs();

    long references_ = 0;
};

// The container for a control whose interface is T.
template <class T>
class COleContainerWnd : public OleContainerSite {
public:
    T* GetControl() const { return control_; }

protected:
    bool QueryControl(IOleObject* object) override {
        return SUCCEEDED(object->QueryInterface(T::uuid, reinterpret_cast<void**>(&control_))) && control_;
    }

    CComPtr<T> control_;
};

// ATL's full-control base over our COM stand-in: CComControl (a CWindowImpl with the control's state: sites, view
// sink, extents, position, activation flags) and the Impl templates a control lists among the interfaces of its
// quillo::com::DispatchObject (or ComObject) base: IOleObjectImpl, IOleInPlaceObjectWindowlessImpl,
// IOleInPlaceActiveObjectImpl, IViewObjectExImpl, IOleControlImpl, IPersistStreamInitImpl. T gives
// GetObjectCLSID() and its message map (chained to CComControl's); it may override OnDraw, PreTranslateAccelerator,
// IPersistStreamInit_Load and IPersistStreamInit_Save.
//
// Activation (DoVerb PRIMARY, SHOW, INPLACEACTIVATE; UIACTIVATE adds UI activation) goes through the best site the
// client site offers: IOleInPlaceSiteWindowless (windowless unless m_bWindowOnly, when CanWindowlessActivate answers
// S_OK), IOleInPlaceSiteEx or IOleInPlaceSite. A windowed control's window is a child of the site's window at the
// position rectangle. InPlaceDeactivate destroys the window and tells the site; Close deactivates, tells the advise
// sinks and drops every site and sink, so nothing reaches a container after it; the final release destroys a window
// still there, so no message reaches a released control. Everything runs on the thread of the control's windows.
//
// Unlike ATL, the in-place site is kept in three typed pointers (m_spInPlaceSite for every site,
// m_spInPlaceSiteEx and m_spInPlaceSiteWindowless only where the site has them), never one pointer cast to a
// richer interface than the site offers.
#pragma once

#include <atlcom.h>
#include <atlwin.h>
#include <ocidl.h>
#include <ole2.h>

#include <type_traits>
#include <utility>
#include <vector>

namespace ATL {

// What OnDraw gets: the DC and bounds of one drawing (the control's client area when it paints its window).
struct ATL_DRAWINFO {
    UINT cbSize;
    DWORD dwDrawAspect;
    LONG lindex;
    DVTARGETDEVICE* ptd;
    HDC hicTargetDev;
    HDC hdcDraw;
    LPCRECTL prcBounds;
    LPCRECTL prcWBounds;
    BOOL bOptimize;
    BOOL bZoomed;
    BOOL bRectInHimetric;
    SIZEL ZoomNum;
    SIZEL ZoomDen;
};

// Properties maps are not built (controls persist through their own load and save): the map argument is null.
struct ATL_PROPMAP_ENTRY;

#define HIMETRIC_PER_INCH 2540
// Pixels and HIMETRIC at the screen's pixels per inch.
inline void AtlPixelToHiMetric(const SIZEL* lpSizeInPix, LPSIZEL lpSizeInHiMetric) {
    HDC screen = ::GetDC(nullptr);
    const int x = ::GetDeviceCaps(screen, LOGPIXELSX), y = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    lpSizeInHiMetric->cx = ::MulDiv(HIMETRIC_PER_INCH, lpSizeInPix->cx, x > 0 ? x : 96);
    lpSizeInHiMetric->cy = ::MulDiv(HIMETRIC_PER_INCH, lpSizeInPix->cy, y > 0 ? y : 96);
}
inline void AtlHiMetricToPixel(const SIZEL* lpSizeInHiMetric, LPSIZEL lpSizeInPix) {
    HDC screen = ::GetDC(nullptr);
    const int x = ::GetDeviceCaps(screen, LOGPIXELSX), y = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    lpSizeInPix->cx = ::MulDiv(x > 0 ? x : 96, lpSizeInHiMetric->cx, HIMETRIC_PER_INCH);
    lpSizeInPix->cy = ::MulDiv(y > 0 ? y : 96, lpSizeInHiMetric->cy, HIMETRIC_PER_INCH);
}

#define DECLARE_VIEW_STATUS(statusFlags) \
    static DWORD _GetViewStatus() { return (statusFlags); }

// The state every control has, and what does not depend on T.
class CComControlBase {
public:
    explicit CComControlBase(HWND& h) : m_hWndCD(h) {
        // Two inches square, as a control starts.
        m_sizeExtent.cx = m_sizeExtent.cy = 2 * HIMETRIC_PER_INCH;
        m_sizeNatural = m_sizeExtent;
    }
    CComControlBase(const CComControlBase&) = delete;
    CComControlBase& operator=(const CComControlBase&) = delete;
    virtual ~CComControlBase() = default;

    // Drawing: OnDrawAdvanced keeps the DC's state around OnDraw, which T overrides.
    virtual HRESULT OnDraw(ATL_DRAWINFO& /*di*/) { return S_OK; }
    virtual HRESULT OnDrawAdvanced(ATL_DRAWINFO& di) {
        const int saved = ::SaveDC(di.hdcDraw);
        const HRESULT hr = OnDraw(di);
        if (saved) ::RestoreDC(di.hdcDraw, saved);
        return hr;
    }
    // Accelerators offered by the container; TRUE (with hRet) when the control used the message.
    BOOL PreTranslateAccelerator(LPMSG /*pMsg*/, HRESULT& /*hRet*/) { return FALSE; }
    static DWORD _GetViewStatus() { return 0; }

    // The view sink hears of a view change.
    HRESULT SendOnViewChange(DWORD dwAspect, LONG lindex = -1) {
        if (m_spAdviseSink) m_spAdviseSink->OnViewChange(dwAspect, lindex);
        return S_OK;
    }
    // Repaint: the window when windowed and active, the site's rectangle when windowless and active, else the view
    // sink.
    HRESULT FireViewChange() {
        if (m_bInPlaceActive) {
            if (m_hWndCD)
                ::InvalidateRect(m_hWndCD, nullptr, TRUE);
            else if (m_bWndLess && m_spInPlaceSiteWindowless)
                m_spInPlaceSiteWindowless->InvalidateRect(nullptr, TRUE);
        } else {
            SendOnViewChange(DVASPECT_CONTENT);
        }
        return S_OK;
    }
    void SetDirty(BOOL bDirty) { m_bRequiresSave = bDirty != FALSE; }
    BOOL GetDirty() const { return m_bRequiresSave; }

    // Fields as ATL names them.
    CComPtr<IOleClientSite> m_spClientSite;
    CComPtr<IOleInPlaceSite> m_spInPlaceSite;
    CComPtr<IOleInPlaceSiteEx> m_spInPlaceSiteEx;
    CComPtr<IOleInPlaceSiteWindowless> m_spInPlaceSiteWindowless;
    CComPtr<IAdviseSink> m_spAdviseSink;
    DWORD m_dwViewObjectType = 0;  // the aspects SetAdvise asked for
    DWORD m_dwViewAdviseFlags = 0;
    HWND& m_hWndCD;
    SIZE m_sizeNatural{};
    SIZE m_sizeExtent{};
    RECT m_rcPos{};
    int m_nFreezeEvents = 0;
    bool m_bNegotiatedWnd = false;
    bool m_bWndLess = false;
    bool m_bInPlaceActive = false;
    bool m_bUIActive = false;
    bool m_bUsingWindowRgn = false;
    bool m_bInPlaceSiteEx = false;
    bool m_bWindowOnly = false;
    bool m_bRequiresSave = false;
    bool m_bWasOnceWindowless = false;
    bool m_bAutoSize = false;
    bool m_bRecomposeOnResize = false;
    bool m_bResizeNatural = false;
    bool m_bDrawFromNatural = false;

    // IOleObject::Advise's sinks (told OnClose), with their cookies.
    std::vector<std::pair<DWORD, CComPtr<IAdviseSink>>> m_oleAdvise;
    DWORD m_nextOleAdvise = 1;

protected:

    // Forgets every site and sink (after Close, or at the final release).
    void DropSites() {
        m_spInPlaceSiteWindowless.Release();
        m_spInPlaceSiteEx.Release();
        m_spInPlaceSite.Release();
        m_spClientSite.Release();
        m_spAdviseSink.Release();
        m_oleAdvise.clear();
        m_bNegotiatedWnd = m_bWndLess = m_bInPlaceSiteEx = false;
        m_bInPlaceActive = m_bUIActive = false;
    }
};

// The control base: T's window class and the activation, drawing and notification calls of the Impl templates.
template <class T, class WinBase = CWindowImpl<T>>
class CComControl : public WinBase, public CComControlBase {
public:
    // The window base comes first, so m_hWndCD refers to a constructed handle.
    CComControl() : CComControlBase(this->m_hWnd) {}
    // The final release: no site, sink or message reaches the control after this.
    ~CComControl() override {
        HWND window = this->m_hWnd;
        this->Rebind(nullptr);  // the object lets go of its window before it is destroyed
        this->m_hWnd = nullptr;
        if (window && ::IsWindow(window)) ::DestroyWindow(window);
        DropSites();
    }

    BEGIN_MSG_MAP(CComControl)
    MESSAGE_HANDLER(WM_PAINT, OnPaint)
    MESSAGE_HANDLER(WM_MOUSEACTIVATE, OnMouseActivate)
    END_MSG_MAP()

    LRESULT OnPaint(UINT /*uMsg*/, WPARAM wParam, LPARAM /*lParam*/, BOOL& /*bHandled*/) {
        T* pT = static_cast<T*>(this);
        HWND window = this->m_hWnd;
        PAINTSTRUCT ps{};
        HDC hdc = wParam ? reinterpret_cast<HDC>(wParam) : ::BeginPaint(window, &ps);
        if (!hdc) return 0;
        RECT rc{};
        ::GetClientRect(window, &rc);
        const RECTL bounds{rc.left, rc.top, rc.right, rc.bottom};
        ATL_DRAWINFO di{};
        di.cbSize = sizeof di;
        di.dwDrawAspect = DVASPECT_CONTENT;
        di.lindex = -1;
        di.hdcDraw = hdc;
        di.prcBounds = &bounds;
        pT->OnDrawAdvanced(di);
        if (!wParam) ::EndPaint(window, &ps);
        return 0;
    }
    // A click UI-activates the control; the click itself goes on.
    LRESULT OnMouseActivate(UINT, WPARAM, LPARAM, BOOL& bHandled) {
        bHandled = FALSE;
        if (m_bInPlaceActive && !m_bUIActive) InPlaceActivate(OLEIVERB_UIACTIVATE);
        return 0;
    }

    HRESULT ControlQueryInterface(REFIID iid, void** ppv) {
        return static_cast<T*>(this)->GetUnknown()->QueryInterface(iid, ppv);
    }
    HWND CreateControlWindow(HWND hWndParent, RECT& rcPos) { return static_cast<T*>(this)->Create(hWndParent, rcPos); }

    // Activates in place (and with UI for OLEIVERB_UIACTIVATE) at the client site; S_OK without one.
    HRESULT InPlaceActivate(LONG iVerb, const RECT* /*prcPosRect*/ = nullptr) {
        if (!m_spClientSite) return S_OK;
        CComPtr<IOleInPlaceObject> object;
        ControlQueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&object));
        if (!m_bNegotiatedWnd) {
            if (!m_bWindowOnly)
                m_spClientSite->QueryInterface(IID_IOleInPlaceSiteWindowless,
                                               reinterpret_cast<void**>(&m_spInPlaceSiteWindowless));
            if (m_spInPlaceSiteWindowless) {
                m_spInPlaceSiteEx = m_spInPlaceSiteWindowless.p;
                m_spInPlaceSite = m_spInPlaceSiteWindowless.p;
            } else {
                m_spClientSite->QueryInterface(IID_IOleInPlaceSiteEx, reinterpret_cast<void**>(&m_spInPlaceSiteEx));
                if (m_spInPlaceSiteEx)
                    m_spInPlaceSite = m_spInPlaceSiteEx.p;
                else
                    m_spClientSite->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&m_spInPlaceSite));
            }
            if (!m_spInPlaceSite) return E_FAIL;
            m_bInPlaceSiteEx = m_spInPlaceSiteEx != nullptr;
            m_bNegotiatedWnd = true;
        }
        CComPtr<IOleInPlaceSite> site = m_spInPlaceSite;  // the calls below may close the control
        if (!m_bInPlaceActive) {
            HRESULT hr = site->CanInPlaceActivate();
            if (FAILED(hr)) return hr;
            if (hr != S_OK) return E_FAIL;
            m_bWndLess = m_spInPlaceSiteWindowless && m_spInPlaceSiteWindowless->CanWindowlessActivate() == S_OK;
            if (m_bWndLess) m_bWasOnceWindowless = true;
            BOOL noRedraw = FALSE;
            if (m_spInPlaceSiteEx)
                m_spInPlaceSiteEx->OnInPlaceActivateEx(&noRedraw, m_bWndLess ? ACTIVATE_WINDOWLESS : 0);
            else
                site->OnInPlaceActivate();
            if (!m_spInPlaceSite) return E_FAIL;  // closed from inside the site
            m_bInPlaceActive = true;
        }

        OLEINPLACEFRAMEINFO frameInfo{};
        frameInfo.cb = sizeof frameInfo;
        RECT rcPos{}, rcClip{};
        CComPtr<IOleInPlaceFrame> frame;
        CComPtr<IOleInPlaceUIWindow> document;
        HWND parent = nullptr;
        if (site->GetWindow(&parent) == S_OK) {
            site->GetWindowContext(&frame, &document, &rcPos, &rcClip, &frameInfo);
            if (!m_bWndLess) {
                if (this->m_hWnd) {
                    ::ShowWindow(this->m_hWnd, SW_SHOW);
                } else if (!CreateControlWindow(parent, rcPos)) {
                    return E_FAIL;
                }
            }
            if (object) object->SetObjectRects(&rcPos, &rcClip);
        }

        if (iVerb == OLEIVERB_UIACTIVATE && !m_bUIActive && m_spInPlaceSite) {
            m_bUIActive = true;
            const HRESULT hr = site->OnUIActivate();
            if (FAILED(hr)) {
                m_bUIActive = false;
                return hr;
            }
            if (this->m_hWnd) ::SetFocus(this->m_hWnd);
            CComPtr<IOleInPlaceActiveObject> active;
            ControlQueryInterface(IID_IOleInPlaceActiveObject, reinterpret_cast<void**>(&active));
            if (active) {
                if (frame) frame->SetActiveObject(active, nullptr);
                if (document) document->SetActiveObject(active, nullptr);
            }
        }
        if (m_spClientSite) m_spClientSite->ShowObject();
        return S_OK;
    }

    // Property notifications through T's IPropertyNotifySink point, when it has one; frozen events are not sent.
    HRESULT FireOnRequestEdit(DISPID dispID) {
        HRESULT answer = S_OK;
        ForEachPropertySink([&](IPropertyNotifySink* sink) {
            if (sink->OnRequestEdit(dispID) == S_FALSE) answer = S_FALSE;
            return answer == S_OK;
        });
        return answer;
    }
    HRESULT FireOnChanged(DISPID dispID) {
        ForEachPropertySink([&](IPropertyNotifySink* sink) {
            sink->OnChanged(dispID);
            return true;
        });
        return S_OK;
    }

    // IOleObject::Close's work (also IOleObjectImpl's).
    HRESULT CloseControl(DWORD dwSaveOption) {
        if (this->m_hWnd && m_spClientSite) m_spClientSite->OnShowWindow(FALSE);
        if (m_bInPlaceActive) DeactivateInPlace();
        if (this->m_hWnd && ::IsWindow(this->m_hWnd)) ::DestroyWindow(this->m_hWnd);
        if ((dwSaveOption == OLECLOSE_SAVEIFDIRTY || dwSaveOption == OLECLOSE_PROMPTSAVE) && m_bRequiresSave &&
            m_spClientSite)
            m_spClientSite->SaveObject();
        auto sinks = m_oleAdvise;  // a sink may unadvise while told
        for (auto& [cookie, sink] : sinks) sink->OnClose();
        DropSites();
        return S_OK;
    }
    HRESULT DeactivateUI() {
        if (!m_bUIActive) return S_OK;
        m_bUIActive = false;
        CComPtr<IOleInPlaceSite> site = m_spInPlaceSite;
        if (!site) return S_OK;
        HWND parent = nullptr;
        if (site->GetWindow(&parent) == S_OK) {
            CComPtr<IOleInPlaceFrame> frame;
            CComPtr<IOleInPlaceUIWindow> document;
            RECT rcPos{}, rcClip{};
            OLEINPLACEFRAMEINFO frameInfo{};
            frameInfo.cb = sizeof frameInfo;
            site->GetWindowContext(&frame, &document, &rcPos, &rcClip, &frameInfo);
            if (document) document->SetActiveObject(nullptr, nullptr);
            if (frame) frame->SetActiveObject(nullptr, nullptr);
        }
        site->OnUIDeactivate(FALSE);
        return S_OK;
    }
    HRESULT DeactivateInPlace() {
        if (!m_bInPlaceActive) return S_OK;
        DeactivateUI();
        m_bInPlaceActive = false;
        if (this->m_hWnd && ::IsWindow(this->m_hWnd)) ::DestroyWindow(this->m_hWnd);
        CComPtr<IOleInPlaceSite> site = m_spInPlaceSite;
        if (site) {
            if (m_spInPlaceSiteEx)
                m_spInPlaceSiteEx->OnInPlaceDeactivateEx(TRUE);
            else
                site->OnInPlaceDeactivate();
        }
        return S_OK;
    }

private:
    template <class F>
    void ForEachPropertySink(F&& call) {
        if (m_nFreezeEvents > 0) return;
        if constexpr (std::is_base_of_v<_ICPLocator<&IID_IPropertyNotifySink>, T>) {
            auto* point = static_cast<_ICPLocator<&IID_IPropertyNotifySink>*>(static_cast<T*>(this));
            for (int i = 0; i < point->_SinkCount(); ++i) {
                CComPtr<IUnknown> entry = point->_SinkAt(i);
                CComPtr<IPropertyNotifySink> sink;
                if (!entry || FAILED(entry->QueryInterface(IID_IPropertyNotifySink, reinterpret_cast<void**>(&sink))))
                    continue;
                if (!call(sink.p)) return;
            }
        }
    }
};

// ---- Impl templates (each derives from its interface; T's quillo::com base answers QueryInterface)

template <class T>
class IOleObjectImpl : public IOleObject {
public:
    // A null site first deactivates the control (telling the old site), then forgets every site.
    HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* pClientSite) override {
        T* pT = static_cast<T*>(this);
        if (!pClientSite) {
            pT->DeactivateInPlace();
            if (pT->m_hWnd && ::IsWindow(pT->m_hWnd)) ::DestroyWindow(pT->m_hWnd);
            pT->m_spInPlaceSiteWindowless.Release();
            pT->m_spInPlaceSiteEx.Release();
            pT->m_spInPlaceSite.Release();
            pT->m_spClientSite.Release();
            pT->m_bNegotiatedWnd = pT->m_bWndLess = pT->m_bInPlaceSiteEx = false;
            return S_OK;
        }
        pT->m_spClientSite = pClientSite;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite** ppClientSite) override {
        if (!ppClientSite) return E_POINTER;
        return static_cast<T*>(this)->m_spClientSite.CopyTo(ppClientSite);
    }
    HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Close(DWORD dwSaveOption) override {
        return static_cast<T*>(this)->CloseControl(dwSaveOption);
    }
    HRESULT STDMETHODCALLTYPE SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** ppmk) override {
        if (ppmk) *ppmk = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetClipboardData(DWORD, IDataObject** ppDataObject) override {
        if (ppDataObject) *ppDataObject = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DoVerb(LONG iVerb, LPMSG, IOleClientSite*, LONG, HWND, LPCRECT lprcPosRect) override {
        T* pT = static_cast<T*>(this);
        switch (iVerb) {
        case OLEIVERB_PRIMARY:
        case OLEIVERB_SHOW:
        case OLEIVERB_INPLACEACTIVATE:
        case OLEIVERB_UIACTIVATE: return pT->InPlaceActivate(iVerb, lprcPosRect);
        case OLEIVERB_HIDE:
            pT->DeactivateUI();
            if (pT->m_hWnd) ::ShowWindow(pT->m_hWnd, SW_HIDE);
            return S_OK;
        default: return E_NOTIMPL;
        }
    }
    HRESULT STDMETHODCALLTYPE EnumVerbs(IEnumOLEVERB** ppEnumOleVerb) override {
        if (ppEnumOleVerb) *ppEnumOleVerb = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Update() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE IsUpToDate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetUserClassID(CLSID* pClsid) override {
        if (!pClsid) return E_POINTER;
        *pClsid = T::GetObjectCLSID();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetUserType(DWORD, LPOLESTR* pszUserType) override {
        if (pszUserType) *pszUserType = nullptr;
        return E_NOTIMPL;
    }
    // The content extent in HIMETRIC; the natural size follows with m_bResizeNatural, and a change repaints with
    // m_bRecomposeOnResize.
    HRESULT STDMETHODCALLTYPE SetExtent(DWORD dwDrawAspect, SIZEL* psizel) override {
        if (dwDrawAspect != DVASPECT_CONTENT) return E_FAIL;
        if (!psizel) return E_POINTER;
        T* pT = static_cast<T*>(this);
        if (pT->m_bAutoSize) return E_FAIL;
        const bool resized = psizel->cx != pT->m_sizeExtent.cx || psizel->cy != pT->m_sizeExtent.cy;
        pT->m_sizeExtent = *psizel;
        if (pT->m_bResizeNatural) pT->m_sizeNatural = *psizel;
        if (pT->m_bRecomposeOnResize && resized) pT->FireViewChange();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetExtent(DWORD dwDrawAspect, SIZEL* psizel) override {
        if (dwDrawAspect != DVASPECT_CONTENT) return E_FAIL;
        if (!psizel) return E_POINTER;
        *psizel = static_cast<T*>(this)->m_sizeExtent;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Advise(IAdviseSink* pAdvSink, DWORD* pdwConnection) override {
        if (!pdwConnection) return E_POINTER;
        *pdwConnection = 0;
        if (!pAdvSink) return E_INVALIDARG;
        T* pT = static_cast<T*>(this);
        const DWORD cookie = pT->m_nextOleAdvise++;
        pT->m_oleAdvise.emplace_back(cookie, pAdvSink);
        *pdwConnection = cookie;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD dwConnection) override {
        auto& sinks = static_cast<T*>(this)->m_oleAdvise;
        for (auto it = sinks.begin(); it != sinks.end(); ++it) {
            if (it->first == dwConnection) {
                CComPtr<IAdviseSink> released = std::move(it->second);
                sinks.erase(it);
                return S_OK;
            }
        }
        return OLE_E_NOCONNECTION;
    }
    HRESULT STDMETHODCALLTYPE EnumAdvise(IEnumSTATDATA** ppenumAdvise) override {
        if (ppenumAdvise) *ppenumAdvise = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD dwAspect, DWORD* pdwStatus) override {
        if (!pdwStatus) return E_POINTER;
        return OleRegGetMiscStatus(T::GetObjectCLSID(), dwAspect, pdwStatus);
    }
    HRESULT STDMETHODCALLTYPE SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }
};

template <class T>
class IOleInPlaceObjectWindowlessImpl : public IOleInPlaceObjectWindowless {
public:
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* phwnd) override {
        if (!phwnd) return E_POINTER;
        *phwnd = static_cast<T*>(this)->m_hWnd;
        return *phwnd ? S_OK : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE InPlaceDeactivate() override { return static_cast<T*>(this)->DeactivateInPlace(); }
    HRESULT STDMETHODCALLTYPE UIDeactivate() override { return static_cast<T*>(this)->DeactivateUI(); }
    // Windowed: the window moves to the position, clipped by a region to the clip rectangle when it sticks out.
    HRESULT STDMETHODCALLTYPE SetObjectRects(LPCRECT prcPos, LPCRECT prcClip) override {
        if (!prcPos) return E_POINTER;
        T* pT = static_cast<T*>(this);
        pT->m_rcPos = *prcPos;
        if (pT->m_hWnd) {
            RECT visible{};
            HRGN region = nullptr;
            if (prcClip && ::IntersectRect(&visible, prcPos, prcClip) && !::EqualRect(&visible, prcPos)) {
                ::OffsetRect(&visible, -prcPos->left, -prcPos->top);
                region = ::CreateRectRgnIndirect(&visible);
            }
            if (region || pT->m_bUsingWindowRgn) ::SetWindowRgn(pT->m_hWnd, region, TRUE);
            pT->m_bUsingWindowRgn = region != nullptr;
            ::SetWindowPos(pT->m_hWnd, nullptr, prcPos->left, prcPos->top, prcPos->right - prcPos->left,
                           prcPos->bottom - prcPos->top, SWP_NOZORDER | SWP_NOACTIVATE);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ReactivateAndUndo() override { return E_NOTIMPL; }
    // T's message map: S_OK when it handled the message, S_FALSE when not.
    HRESULT STDMETHODCALLTYPE OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* plResult) override {
        LRESULT result = 0;
        T* pT = static_cast<T*>(this);
        const BOOL handled = pT->ProcessWindowMessage(pT->m_hWnd, msg, wParam, lParam, result, 0);
        if (plResult) *plResult = result;
        return handled ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE GetDropTarget(IDropTarget** ppDropTarget) override {
        if (ppDropTarget) *ppDropTarget = nullptr;
        return E_NOTIMPL;
    }
};

template <class T>
class IOleInPlaceActiveObjectImpl : public IOleInPlaceActiveObject {
public:
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* phwnd) override {
        if (!phwnd) return E_POINTER;
        *phwnd = static_cast<T*>(this)->m_hWnd;
        return *phwnd ? S_OK : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG pMsg) override {
        HRESULT hRet = S_OK;
        if (static_cast<T*>(this)->PreTranslateAccelerator(pMsg, hRet)) return hRet;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDocWindowActivate(BOOL fActivate) override {
        if (!fActivate) static_cast<T*>(this)->DeactivateUI();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }
};

template <class T>
class IViewObjectExImpl : public IViewObjectEx {
public:
    // Null bounds are the position rectangle, for a windowless control only.
    HRESULT STDMETHODCALLTYPE Draw(DWORD dwDrawAspect, LONG lindex, void*, DVTARGETDEVICE* ptd, HDC hicTargetDev,
                                   HDC hdcDraw, LPCRECTL prcBounds, LPCRECTL prcWBounds,
                                   BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) override {
        T* pT = static_cast<T*>(this);
        RECTL position;
        if (!prcBounds) {
            if (!pT->m_bWndLess) return E_INVALIDARG;
            position = {pT->m_rcPos.left, pT->m_rcPos.top, pT->m_rcPos.right, pT->m_rcPos.bottom};
            prcBounds = &position;
        }
        if (!hdcDraw) return E_INVALIDARG;
        ATL_DRAWINFO di{};
        di.cbSize = sizeof di;
        di.dwDrawAspect = dwDrawAspect;
        di.lindex = lindex;
        di.ptd = ptd;
        di.hicTargetDev = hicTargetDev;
        di.hdcDraw = hdcDraw;
        di.prcBounds = prcBounds;
        di.prcWBounds = prcWBounds;
        di.bOptimize = TRUE;
        return pT->OnDrawAdvanced(di);
    }
    HRESULT STDMETHODCALLTYPE GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** ppColorSet) override {
        if (ppColorSet) *ppColorSet = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Freeze(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unfreeze(DWORD) override { return E_NOTIMPL; }
    // One view sink; a new one replaces the old, null removes it.
    HRESULT STDMETHODCALLTYPE SetAdvise(DWORD aspects, DWORD advf, IAdviseSink* pAdvSink) override {
        T* pT = static_cast<T*>(this);
        pT->m_spAdviseSink = pAdvSink;
        pT->m_dwViewObjectType = aspects;
        pT->m_dwViewAdviseFlags = advf;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAdvise(DWORD* pAspects, DWORD* pAdvf, IAdviseSink** ppAdvSink) override {
        T* pT = static_cast<T*>(this);
        if (pAspects) *pAspects = pT->m_dwViewObjectType;
        if (pAdvf) *pAdvf = pT->m_dwViewAdviseFlags;
        if (ppAdvSink) pT->m_spAdviseSink.CopyTo(ppAdvSink);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetExtent(DWORD dwDrawAspect, LONG, DVTARGETDEVICE*, LPSIZEL lpsizel) override {
        if (dwDrawAspect != DVASPECT_CONTENT) return E_FAIL;
        if (!lpsizel) return E_POINTER;
        *lpsizel = static_cast<T*>(this)->m_sizeExtent;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetRect(DWORD, LPRECTL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetViewStatus(DWORD* pdwStatus) override {
        if (!pdwStatus) return E_POINTER;
        *pdwStatus = T::_GetViewStatus();
        return S_OK;
    }
    // A hit inside the bounds (content aspect); T may hide this with its own.
    HRESULT STDMETHODCALLTYPE QueryHitPoint(DWORD dwAspect, LPCRECT pRectBounds, POINT ptlLoc, LONG,
                                            DWORD* pHitResult) override {
        if (!pHitResult || !pRectBounds) return E_POINTER;
        *pHitResult = HITRESULT_OUTSIDE;
        if (dwAspect != DVASPECT_CONTENT) return E_FAIL;
        *pHitResult = ::PtInRect(pRectBounds, ptlLoc) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryHitRect(DWORD dwAspect, LPCRECT pRectBounds, LPCRECT prcLoc, LONG,
                                           DWORD* pHitResult) override {
        if (!pHitResult || !pRectBounds || !prcLoc) return E_POINTER;
        *pHitResult = HITRESULT_OUTSIDE;
        if (dwAspect != DVASPECT_CONTENT) return E_FAIL;
        RECT common{};
        *pHitResult = ::IntersectRect(&common, pRectBounds, prcLoc) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetNaturalExtent(DWORD dwAspect, LONG, DVTARGETDEVICE*, HDC, DVEXTENTINFO* pExtentInfo,
                                               LPSIZEL pSizel) override {
        if (!pExtentInfo || !pSizel) return E_POINTER;
        if (dwAspect != DVASPECT_CONTENT) return E_NOTIMPL;
        *pSizel = static_cast<T*>(this)->m_sizeNatural;
        return S_OK;
    }
};

template <class T>
class IOleControlImpl : public IOleControl {
public:
    HRESULT STDMETHODCALLTYPE GetControlInfo(CONTROLINFO*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnMnemonic(MSG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnAmbientPropertyChange(DISPID) override { return S_OK; }
    // Counts: events stay frozen until every freeze is thawed.
    HRESULT STDMETHODCALLTYPE FreezeEvents(BOOL bFreeze) override {
        int& count = static_cast<T*>(this)->m_nFreezeEvents;
        if (bFreeze)
            ++count;
        else if (count > 0)
            --count;
        return S_OK;
    }
};

// Stream persistence through T's IPersistStreamInit_Load and _Save; the default keeps the extent (two little-endian
// 32-bit values).
template <class T>
class IPersistStreamInitImpl : public IPersistStreamInit {
public:
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClassID) override {
        if (!pClassID) return E_POINTER;
        *pClassID = T::GetObjectCLSID();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsDirty() override { return static_cast<T*>(this)->m_bRequiresSave ? S_OK : S_FALSE; }
    HRESULT STDMETHODCALLTYPE Load(LPSTREAM pStm) override {
        if (!pStm) return E_POINTER;
        T* pT = static_cast<T*>(this);
        const HRESULT hr = pT->IPersistStreamInit_Load(pStm, nullptr);
        if (SUCCEEDED(hr)) pT->m_bRequiresSave = false;
        return hr;
    }
    // The dirty mark is cleared only when asked and the save worked.
    HRESULT STDMETHODCALLTYPE Save(LPSTREAM pStm, BOOL fClearDirty) override {
        if (!pStm) return E_POINTER;
        T* pT = static_cast<T*>(this);
        const HRESULT hr = pT->IPersistStreamInit_Save(pStm, fClearDirty, nullptr);
        if (fClearDirty && SUCCEEDED(hr)) pT->m_bRequiresSave = false;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE InitNew() override {
        static_cast<T*>(this)->m_bRequiresSave = true;
        return S_OK;
    }

    HRESULT IPersistStreamInit_Load(LPSTREAM pStm, const ATL_PROPMAP_ENTRY*) {
        unsigned char bytes[8];
        ULONG read = 0;
        const HRESULT hr = pStm->Read(bytes, sizeof bytes, &read);
        if (FAILED(hr)) return hr;
        if (read != sizeof bytes) return E_FAIL;
        auto value = [&](int at) {
            return static_cast<LONG>(static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
                                     static_cast<uint32_t>(bytes[at + 2]) << 16 |
                                     static_cast<uint32_t>(bytes[at + 3]) << 24);
        };
        T* pT = static_cast<T*>(this);
        pT->m_sizeExtent.cx = value(0);
        pT->m_sizeExtent.cy = value(4);
        return S_OK;
    }
    HRESULT IPersistStreamInit_Save(LPSTREAM pStm, BOOL, const ATL_PROPMAP_ENTRY*) {
        T* pT = static_cast<T*>(this);
        unsigned char bytes[8];
        const uint32_t cx = static_cast<uint32_t>(pT->m_sizeExtent.cx), cy = static_cast<uint32_t>(pT->m_sizeExtent.cy);
        for (int i = 0; i < 4; ++i) {
            bytes[i] = static_cast<unsigned char>(cx >> (8 * i));
            bytes[4 + i] = static_cast<unsigned char>(cy >> (8 * i));
        }
        ULONG written = 0;
        const HRESULT hr = pStm->Write(bytes, sizeof bytes, &written);
        if (FAILED(hr)) return hr;
        return written == sizeof bytes ? S_OK : STG_E_MEDIUMFULL;
    }
};

}  // namespace ATL

#ifndef _ATL_NO_AUTOMATIC_NAMESPACE
using namespace ATL;
#endif

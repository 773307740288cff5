// "AtlAxWin": a window that hosts one control through a windowed-only site, and the built-in "atl" module.
#include <atlctl.h>
#include <atlhost.h>
#include <ocidl.h>
#include <qcom.h>
#include <qwin32.h>

#include <map>
#include <string>

namespace {

// The site of one host window. The window's record holds one reference; the control holds others until it is told
// SetClientSite(NULL). After the window goes, the site answers without a window.
class AxSite : public quillo::com::ComObject<IOleClientSite, IOleInPlaceSiteEx, IOleInPlaceFrame> {
public:
    explicit AxSite(HWND window) : window_(window) {}

    // Takes the control: SetClientSite before or after InitNew (or Load) as its misc status asks, then activation
    // at the client rectangle. The control given is released again when it cannot be hosted.
    HRESULT Host(IUnknown* control, IStream* stream, bool initialise) {
        // A control without IOleObject is refused before anything changes, so the one already
        // hosted stays in place. Once Drop has run, a later failure leaves the site empty.
        CComPtr<IOleObject> object;
        HRESULT hr = control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object));
        if (FAILED(hr) || !object) return FAILED(hr) ? hr : E_NOINTERFACE;
        Drop();
        // Stays 0 if GetMiscStatus fails, which selects the later SetClientSite call below. The
        // flag is tested in both places, so a control is given its site once, on one side of its
        // initialisation.
        DWORD misc = 0;
        object->GetMiscStatus(DVASPECT_CONTENT, &misc);
        if (misc & OLEMISC_SETCLIENTSITEFIRST) object->SetClientSite(this);
        if (initialise) {
            CComPtr<IPersistStreamInit> persist;
            // A control without IPersistStreamInit is not an error: it is hosted without being
            // initialised.
            if (SUCCEEDED(control->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist))) && persist) {
                hr = stream ? persist->Load(stream) : persist->InitNew();
                if (FAILED(hr)) {
                    // object_ is not set yet, so Drop would find nothing to undo; the site has to
                    // be taken back here or the control would keep its reference to it.
                    if (misc & OLEMISC_SETCLIENTSITEFIRST) object->SetClientSite(nullptr);
                    return hr;
                }
            }
        }
        if (!(misc & OLEMISC_SETCLIENTSITEFIRST)) object->SetClientSite(this);
        // Stored before DoVerb because a control may call back while it activates: OnPosRectChange
        // does nothing until object_ is set. It also lets the failure path undo everything through
        // Drop.
        object_ = object;
        control_ = control;
        RECT client{};
        ::GetClientRect(window_, &client);
        hr = object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, this, 0, window_, &client);
        if (FAILED(hr)) {
            Drop();
            return hr;
        }
        return S_OK;
    }
    // Deactivates, closes without saving, takes the site back and lets the control go.
    void Drop() {
        // The members are emptied before the control is called, so a callback during its shutdown
        // finds no hosted control and SetRects returns early. The locals keep the control alive
        // until the last call, and a second Drop returns at once.
        CComPtr<IOleObject> object = std::move(object_);
        CComPtr<IUnknown> control = std::move(control_);
        if (!object) return;
        CComPtr<IOleInPlaceObject> inPlace;
        if (SUCCEEDED(object->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace))) && inPlace)
            inPlace->InPlaceDeactivate();
        object->Close(OLECLOSE_NOSAVE);
        object->SetClientSite(nullptr);
    }
    void WindowGone() {
        // The control is dropped while window_ is still set, so it can still get the host window
        // from GetWindow as it deactivates. Afterwards GetWindow fails and CanInPlaceActivate
        // answers S_FALSE.
        Drop();
        window_ = nullptr;
    }
    // Borrowed pointer, null while nothing is hosted; a caller that keeps it adds its own
    // reference.
    IUnknown* Control() const { return control_; }

    // The client area changed: the extent first, then the rectangles.
    void Resized() {
        // WM_SIZE can arrive before a control is hosted; there is nothing to resize then.
        if (!object_ || !window_) return;
        RECT client{};
        ::GetClientRect(window_, &client);
        // SetExtent takes HIMETRIC units of 0.01 mm, while SetObjectRects takes pixels. At 96 dpi,
        // a client area 96 pixels wide is one inch, so its extent is 2540.
        SIZEL pixels{client.right - client.left, client.bottom - client.top}, extent{};
        AtlPixelToHiMetric(&pixels, &extent);
        object_->SetExtent(DVASPECT_CONTENT, &extent);
        SetRects(client);
    }

    // IOleWindow
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* phwnd) override {
        // One implementation serves both the site and the frame interface, since both inherit
        // IOleWindow; each reports the host window.
        if (!phwnd) return E_POINTER;
        *phwnd = window_;
        return window_ ? S_OK : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    // IOleClientSite
    HRESULT STDMETHODCALLTYPE SaveObject() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** ppmk) override {
        if (ppmk) *ppmk = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** ppContainer) override {
        if (ppContainer) *ppContainer = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }
    // IOleInPlaceSite and IOleInPlaceSiteEx
    HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return window_ ? S_OK : S_FALSE; }
    HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** ppFrame, IOleInPlaceUIWindow** ppDoc,
                                               LPRECT lprcPosRect, LPRECT lprcClipRect,
                                               LPOLEINPLACEFRAMEINFO lpFrameInfo) override {
        // The site is its own frame, so the reference added here is one the control must release.
        if (ppFrame) {
            *ppFrame = this;
            AddRef();
        }
        // A null document window tells the control that the frame is also its document window.
        if (ppDoc) *ppDoc = nullptr;
        // Stays an empty rectangle when the window is gone; the call still succeeds.
        RECT client{};
        if (window_) ::GetClientRect(window_, &client);
        if (lprcPosRect) *lprcPosRect = client;
        if (lprcClipRect) *lprcClipRect = client;
        if (lpFrameInfo) {
            lpFrameInfo->fMDIApp = FALSE;
            // The top-level ancestor, not the host window: for a host inside a dialog that is
            // itself a child, this is the outermost window.
            lpFrameInfo->hwndFrame = window_ ? ::GetAncestor(window_, GA_ROOT) : nullptr;
            lpFrameInfo->haccel = nullptr;
            lpFrameInfo->cAccelEntries = 0;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return S_OK; }
    // The control gets whatever rectangle it asks for, without clamping to the client area. The
    // next WM_SIZE sets it back to the full client rectangle.
    HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT lprcPosRect) override {
        if (!lprcPosRect) return E_POINTER;
        SetRects(*lprcPosRect);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnInPlaceActivateEx(BOOL* pfNoRedraw, DWORD) override {
        if (pfNoRedraw) *pfNoRedraw = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnInPlaceDeactivateEx(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RequestUIActivate() override { return S_OK; }
    // IOleInPlaceUIWindow and IOleInPlaceFrame: no menus, borders or status line.
    HRESULT STDMETHODCALLTYPE GetBorder(LPRECT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }
    // S_FALSE tells the control that the frame did not use the keystroke.
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

private:
    // Position and clip are the same rectangle, so nothing of the control's own area is clipped
    // away. A control without IOleInPlaceObject is skipped.
    void SetRects(const RECT& rect) {
        if (!object_) return;
        CComPtr<IOleInPlaceObject> inPlace;
        if (SUCCEEDED(object_->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace))) && inPlace)
            inPlace->SetObjectRects(&rect, &rect);
    }

    // Not owned; null once WindowGone has run, which can be while the control or a caller still
    // holds the site.
    HWND window_;
    // Two interfaces of the same control, set and cleared together: this one for the OLE calls,
    // control_ for handing out through Control.
    CComPtr<IOleObject> object_;
    CComPtr<IUnknown> control_;
};

// The sites of the host windows of this thread's windows (one UI thread).
std::map<HWND, CComPtr<AxSite>>& Sites() {
    // Allocated once and never freed, so no destructor releases sites or calls controls while the
    // program's statics are being torn down.
    static auto* sites = new std::map<HWND, CComPtr<AxSite>>;
    return *sites;
}

// Null for a window without a record. Uses find, because indexing the map would add an empty entry
// for any window asked about. The pointer is borrowed from the map.
AxSite* SiteOf(HWND window) {
    auto it = Sites().find(window);
    return it == Sites().end() ? nullptr : it->second.p;
}

// A ProgID or a braced CLSID; anything else (a URL, HTML) names no control here.
HRESULT ClassOfName(LPCOLESTR name, CLSID* clsid) {
    if (!name || !*name) return E_INVALIDARG;
    // Only the first character decides: "{" leads to the CLSID parser, which rejects malformed
    // text, and everything else is looked up as a ProgID.
    if (name[0] == L'{') return CLSIDFromString(name, clsid);
    return CLSIDFromProgID(name, clsid);
}

// Initialises the control, since it is newly made: from the stream when there is one, else with
// InitNew. A bad name or failed creation returns before Host, so a control already hosted is
// untouched.
HRESULT CreateAndHost(AxSite* site, LPCOLESTR name, IStream* stream) {
    CLSID clsid{};
    HRESULT hr = ClassOfName(name, &clsid);
    if (FAILED(hr)) return hr;
    CComPtr<IUnknown> control;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&control));
    if (FAILED(hr) || !control) return FAILED(hr) ? hr : E_FAIL;
    return site->Host(control, stream, true);
}

// Ties the site's life to the window: WM_CREATE records it, WM_DESTROY removes it, and the
// functions below reach it through the map in between.
LRESULT CALLBACK AxWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: {
        CComPtr<AxSite> site = quillo::com::MakeObject<AxSite>(window);
        // Recorded even when the window text names no control, so that one can be attached or
        // created later. It also comes before hosting, so a WM_SIZE sent meanwhile finds the site.
        Sites()[window] = site;
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        // The window text is the control's name; an empty one makes a host without a control.
        if (create && create->lpszName && *create->lpszName && FAILED(CreateAndHost(site, create->lpszName, nullptr))) {
            // The record goes before the creation fails, so a WM_DESTROY that follows finds
            // nothing to do.
            Sites().erase(window);
            site->WindowGone();
            return -1;  // the creation fails
        }
        return 0;
    }
    case WM_SIZE:
        if (AxSite* site = SiteOf(window)) site->Resized();
        return 0;
    case WM_ERASEBKGND: return 1;  // the control paints its window
    case WM_DESTROY:
        if (auto it = Sites().find(window); it != Sites().end()) {
            // The local reference keeps the site alive once its record is erased. Erasing first
            // means calls made while the control shuts down no longer find this window's site.
            CComPtr<AxSite> site = std::move(it->second);
            Sites().erase(it);
            site->WindowGone();
        }
        return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

template <class F>
FARPROC Entry(F* function) {
    // Going through void* lets functions of different signatures share one table type; a caller
    // must cast back to the real signature before calling.
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(function));
}

// Registers the module during static initialisation; the value itself is not read.
[[maybe_unused]] const bool kAtlModule = [] {
    qatl::RegisterAtlModule();
    return true;
}();

}  // namespace

namespace qatl {
void RegisterAtlModule() {
    std::vector<std::pair<std::string, FARPROC>> entries = {
        {"AtlAxWinInit", Entry(&AtlAxWinInit)},
        {"AtlAxAttachControl", Entry(&AtlAxAttachControl)},
        {"AtlAxGetControl", Entry(&AtlAxGetControl)},
        {"AtlAxCreateControl", Entry(&AtlAxCreateControl)},
    };
    // The same table goes in under both spellings, with and without the extension.
    qwin32::RegisterBuiltInModule(L"atl.dll", entries);
    qwin32::RegisterBuiltInModule(L"atl", entries);
}
}  // namespace qatl

extern "C" BOOL AtlAxWinInit() {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    // Makes repeated calls harmless: an existing class counts as success.
    if (GetClassInfoExW(nullptr, CAxWindow_ClassName, &existing)) return TRUE;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = AxWindowProc;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = CAxWindow_ClassName;
    // A failed registration still answers TRUE if the class exists by then.
    return RegisterClassExW(&wc) != 0 || GetClassInfoExW(nullptr, CAxWindow_ClassName, &existing);
}

// The window must already have a site, so it has to be one of this class; others get E_INVALIDARG.
// The control is not initialised here: that is left to the caller.
extern "C" HRESULT AtlAxAttachControl(IUnknown* pControl, HWND hWnd, IUnknown** ppUnkContainer) {
    if (ppUnkContainer) *ppUnkContainer = nullptr;
    if (!pControl) return E_INVALIDARG;
    AxSite* site = SiteOf(hWnd);
    if (!site) return E_INVALIDARG;
    const HRESULT hr = site->Host(pControl, nullptr, false);
    if (SUCCEEDED(hr) && ppUnkContainer) {
        *ppUnkContainer = site->GetUnknown();
        // The container pointer carries its own reference, which the caller releases. It may
        // outlive the window, as the site then answers without one.
        site->AddRef();
    }
    return hr;
}

extern "C" HRESULT AtlAxGetControl(HWND h, IUnknown** pp) {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    AxSite* site = SiteOf(h);
    // A host window that is still empty fails in the same way as a window that is no host, with
    // the output left null.
    if (!site || !site->Control()) return E_FAIL;
    *pp = site->Control();
    (*pp)->AddRef();
    return S_OK;
}

// Creates a control in an existing host window, replacing the one it holds. On failure the
// container output stays null.
extern "C" HRESULT AtlAxCreateControl(LPCOLESTR lpszName, HWND hWnd, IStream* pStream, IUnknown** ppUnkContainer) {
    if (ppUnkContainer) *ppUnkContainer = nullptr;
    AxSite* site = SiteOf(hWnd);
    if (!site) return E_INVALIDARG;
    const HRESULT hr = CreateAndHost(site, lpszName, pStream);
    if (SUCCEEDED(hr) && ppUnkContainer) {
        *ppUnkContainer = site->GetUnknown();
        site->AddRef();
    }
    return hr;
}

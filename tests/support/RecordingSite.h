// RecordingSite: a container's site for one embedded control (IOleClientSite, the in-place site up to
// IOleInPlaceSiteWindowless, IOleInPlaceFrame, IAdviseSink) that records every call the control makes, in order, as
// short names ("CanInPlaceActivate", "OnInPlaceActivateEx(1)", "GetWindowContext", "ShowObject", "InvalidateRect",
// "OnViewChange", ...). It offers the in-place site at a chosen level (plain, Ex or windowless) and answers
// CanWindowlessActivate as told. RecordingPropertySink records IPropertyNotifySink calls and can refuse edits. The
// test owns both (they start with one reference and never delete themselves) and checks every reference came back.
// Header-only.
#pragma once

#include <string>
#include <vector>

#include <ocidl.h>
#include <ole2.h>
#include <windows.h>

namespace quillo::test {

// Plays the container side of in-place activation with one object behind all the interfaces, so
// one reference count and one event list cover them together. Events are added through Note;
// methods that return without calling it, such as SetCapture or SetStatusText, leave no trace in
// the list. Both in-place bases derive from IOleWindow, and every base from IUnknown, so
// conversions to those two need an explicit path.
class RecordingSite : public IOleClientSite, public IOleInPlaceSiteWindowless, public IOleInPlaceFrame,
                      public IAdviseSink {
public:
    // Decides which in-place interfaces QueryInterface admits to: Plain offers IOleInPlaceSite
    // alone, Ex adds IOleInPlaceSiteEx, and Windowless adds IOleInPlaceSiteWindowless.
    enum class Level { Plain, Ex, Windowless };

    // The clip rectangle starts equal to the position. The level and the windowless flag are
    // independent: with Level::Windowless and false, a control finds the windowless interface but
    // is refused when it asks to activate that way.
    RecordingSite(HWND window, RECT position, Level level = Level::Windowless, bool windowless = true)
        : window_(window), position_(position), clip_(position), level_(level), windowless_(windowless) {}
    RecordingSite(const RecordingSite&) = delete;
    RecordingSite& operator=(const RecordingSite&) = delete;
    virtual ~RecordingSite() = default;

    std::vector<std::string> events;
    // Counts references taken through any of the interfaces, the frame included. It is back at 1
    // once a control has released all it took.
    LONG refs = 1;
    RECT invalidated{};  // the last InvalidateRect's rectangle (the whole control: all zero)
    RECT posRect{};      // the last OnPosRectChange
    IOleInPlaceActiveObject* active = nullptr;  // not held: compared only

    // Neither accessor adds a reference; a receiver that keeps the pointer must add its own.
    IOleClientSite* Site() { return static_cast<IOleClientSite*>(this); }
    IAdviseSink* Sink() { return static_cast<IAdviseSink*>(this); }
    // Seen by the control at its next GetWindowContext call; nothing is sent to it here.
    void SetClip(RECT clip) { clip_ = clip; }
    // Empties the event list only; the reference count, the saved rectangles and the active object
    // stay as they are.
    void Clear() { events.clear(); }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // COM identity requires the same pointer for every IUnknown query, so this one base stands
        // for the object whichever interface is asked.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleClientSite))
            *ppv = static_cast<IOleClientSite*>(this);
        else if (IsEqualIID(riid, IID_IOleWindow) || IsEqualIID(riid, IID_IOleInPlaceSite))
            *ppv = static_cast<IOleInPlaceSite*>(static_cast<IOleInPlaceSiteWindowless*>(this));
        else if (IsEqualIID(riid, IID_IOleInPlaceSiteEx) && level_ != Level::Plain)
            *ppv = static_cast<IOleInPlaceSiteEx*>(this);
        else if (IsEqualIID(riid, IID_IOleInPlaceSiteWindowless) && level_ == Level::Windowless)
            *ppv = static_cast<IOleInPlaceSiteWindowless*>(this);
        else if (IsEqualIID(riid, IID_IOleInPlaceFrame) || IsEqualIID(riid, IID_IOleInPlaceUIWindow))
            *ppv = static_cast<IOleInPlaceFrame*>(this);
        else if (IsEqualIID(riid, IID_IAdviseSink))
            *ppv = static_cast<IAdviseSink*>(this);
        // An interface withheld because of the level ends here like an unknown one, with a null
        // result and no reference added.
        if (!*ppv) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs); }

    // IOleClientSite
    HRESULT STDMETHODCALLTYPE SaveObject() override { return Note("SaveObject"); }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** ppmk) override {
        if (ppmk) *ppmk = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** ppContainer) override {
        if (ppContainer) *ppContainer = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE ShowObject() override { return Note("ShowObject"); }
    HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL show) override { return Note(show ? "OnShowWindow(1)" : "OnShowWindow(0)"); }
    HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow (site and frame)
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* phwnd) override {
        if (!phwnd) return E_POINTER;
        *phwnd = window_;
        // With a null window the output is still written, as null, and the call fails.
        return window_ ? S_OK : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IOleInPlaceSite
    HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return Note("CanInPlaceActivate"); }
    HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override { return Note("OnInPlaceActivate"); }
    HRESULT STDMETHODCALLTYPE OnUIActivate() override { return Note("OnUIActivate"); }
    HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** ppFrame, IOleInPlaceUIWindow** ppDoc,
                                               LPRECT lprcPosRect, LPRECT lprcClipRect,
                                               LPOLEINPLACEFRAMEINFO lpFrameInfo) override {
        Note("GetWindowContext");
        // The frame is this same object, so the caller's reference shows in refs until it is
        // released.
        if (ppFrame) {
            *ppFrame = static_cast<IOleInPlaceFrame*>(this);
            AddRef();
        }
        // A null document window tells the control that the document and frame windows are the
        // same.
        if (ppDoc) *ppDoc = nullptr;
        // These are the constructor's position and the latest clip. A rectangle reported through
        // OnPosRectChange is not fed back here.
        if (lprcPosRect) *lprcPosRect = position_;
        if (lprcClipRect) *lprcClipRect = clip_;
        if (lpFrameInfo) {
            lpFrameInfo->fMDIApp = FALSE;
            lpFrameInfo->hwndFrame = window_;
            lpFrameInfo->haccel = nullptr;
            lpFrameInfo->cAccelEntries = 0;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override { return Note("OnUIDeactivate"); }
    HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override { return Note("OnInPlaceDeactivate"); }
    HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT lprcPosRect) override {
        // A null rectangle keeps the previous value, yet the event is recorded either way.
        if (lprcPosRect) posRect = *lprcPosRect;
        return Note("OnPosRectChange");
    }

    // IOleInPlaceSiteEx
    HRESULT STDMETHODCALLTYPE OnInPlaceActivateEx(BOOL* pfNoRedraw, DWORD dwFlags) override {
        if (pfNoRedraw) *pfNoRedraw = FALSE;
        // The flags become part of the name in decimal, so a windowless activation
        // (ACTIVATE_WINDOWLESS, 1) reads "OnInPlaceActivateEx(1)" and a windowed one
        // "OnInPlaceActivateEx(0)".
        return Note("OnInPlaceActivateEx(" + std::to_string(dwFlags) + ")");
    }
    HRESULT STDMETHODCALLTYPE OnInPlaceDeactivateEx(BOOL) override { return Note("OnInPlaceDeactivateEx"); }
    HRESULT STDMETHODCALLTYPE RequestUIActivate() override { return Note("RequestUIActivate"); }

    // IOleInPlaceSiteWindowless
    HRESULT STDMETHODCALLTYPE CanWindowlessActivate() override {
        Note("CanWindowlessActivate");
        // S_FALSE is a success code, so a control must compare with S_OK; SUCCEEDED would take the
        // refusal for consent.
        return windowless_ ? S_OK : S_FALSE;
    }
    // Capture and focus requests are accepted but not tracked: this still answers S_FALSE after
    // SetCapture(TRUE), and GetFocus behaves likewise.
    HRESULT STDMETHODCALLTYPE GetCapture() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetCapture(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetFocus() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetFocus(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetDC(LPCRECT, DWORD, HDC* phDC) override {
        if (phDC) *phDC = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ReleaseDC(HDC) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE InvalidateRect(LPCRECT pRect, BOOL) override {
        // Only the latest rectangle is kept; to count repaints, count the events. InvalidateRgn
        // records its own name and leaves this value alone.
        invalidated = pRect ? *pRect : RECT{};
        return Note("InvalidateRect");
    }
    HRESULT STDMETHODCALLTYPE InvalidateRgn(HRGN, BOOL) override { return Note("InvalidateRgn"); }
    HRESULT STDMETHODCALLTYPE ScrollRect(INT, INT, LPCRECT, LPCRECT) override { return E_NOTIMPL; }
    // S_OK with the rectangle untouched means that the site clips nothing away.
    HRESULT STDMETHODCALLTYPE AdjustRect(LPRECT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDefWindowMessage(UINT, WPARAM, LPARAM, LRESULT* plResult) override {
        if (plResult) *plResult = 0;
        return S_OK;
    }

    // IOleInPlaceUIWindow and IOleInPlaceFrame
    HRESULT STDMETHODCALLTYPE GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE_(); }
    HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE_(); }
    HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject* pActiveObject, LPCOLESTR) override {
        active = pActiveObject;
        // Clearing the active object gets a name of its own, so a test can tell activation from
        // deactivation in the list.
        return Note(pActiveObject ? "SetActiveObject" : "SetActiveObject(NULL)");
    }
    HRESULT STDMETHODCALLTYPE InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetMenu(HMENU, HOLEMENU, HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }
    // S_FALSE tells the control that the frame did not use the keystroke.
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

    // IAdviseSink
    void STDMETHODCALLTYPE OnDataChange(FORMATETC*, STGMEDIUM*) override { Note("OnDataChange"); }
    void STDMETHODCALLTYPE OnViewChange(DWORD aspect, LONG lindex) override {
        // Both numbers are in the name: DVASPECT_CONTENT (1) with lindex -1 gives
        // "OnViewChange(1,-1)", so a comparison with the bare method name fails.
        Note("OnViewChange(" + std::to_string(aspect) + "," + std::to_string(lindex) + ")");
    }
    void STDMETHODCALLTYPE OnRename(IMoniker*) override {}
    void STDMETHODCALLTYPE OnSave() override { Note("OnSave"); }
    void STDMETHODCALLTYPE OnClose() override { Note("OnClose"); }

private:
    // The high bit is set, so the cast gives a negative HRESULT and FAILED holds: the control is
    // told there is no room for its tools.
    static HRESULT INPLACE_E_NOTOOLSPACE_() { return static_cast<HRESULT>(0x800401A1L); }
    // Always answers S_OK, so a method can record and succeed in one return statement. Callers
    // that need another answer, such as CanWindowlessActivate, ignore the result.
    HRESULT Note(const std::string& event) {
        events.push_back(event);
        return S_OK;
    }

    HWND window_;
    RECT position_;
    RECT clip_;
    Level level_;
    bool windowless_;
};

// Notes property notifications in the order they arrive, in a list separate from the site's, so
// the order between the two sinks is not recorded.
class RecordingPropertySink : public IPropertyNotifySink {
public:
    RecordingPropertySink() = default;
    RecordingPropertySink(const RecordingPropertySink&) = delete;
    RecordingPropertySink& operator=(const RecordingPropertySink&) = delete;
    virtual ~RecordingPropertySink() = default;

    std::vector<std::string> events;
    LONG refs = 1;
    bool refuse = false;  // OnRequestEdit answers S_FALSE

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IPropertyNotifySink)) return E_NOINTERFACE;
        *ppv = static_cast<IPropertyNotifySink*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs); }
    HRESULT STDMETHODCALLTYPE OnChanged(DISPID id) override {
        // DISPIDs are signed, and stock properties have negative ones: -501 is written as
        // "OnChanged(-501)".
        events.push_back("OnChanged(" + std::to_string(id) + ")");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnRequestEdit(DISPID id) override {
        events.push_back("OnRequestEdit(" + std::to_string(id) + ")");
        // The request is recorded before the answer is chosen, so a refused edit is in the list
        // too. S_FALSE forbids the change, and a control that obeys sends no OnChanged after it.
        return refuse ? S_FALSE : S_OK;
    }
};

}  // namespace quillo::test

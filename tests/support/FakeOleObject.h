// Test doubles for embedded objects: FakeOleObject (IOleObject and IViewObject2) draws itself as a block of the
// current frame's colour at a chosen HIMETRIC size and records what its container does with it, in order
// ("SetClientSite", "SetClientSite(NULL)", "GetExtent", "Close", "Draw"); RecordingOleCallback records the rich
// edit control's DeleteObject calls and can act inside them. Neither deletes itself: the test owns them and checks
// that every reference handed out came back. Header-only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <qcom.h>
#include <richole.h>
#include <windows.h>

namespace quillo::test {

// Answers a container's OLE calls with simple fixed results and keeps the evidence in public
// fields for the test to read. The container gets its pointers from QueryInterface and hands in a
// site and a sink, which are held as counted references until replaced. NextFrame moves to the
// next colour and tells the sink, and Draw then fills the bounds it is given with that colour.
// Reference counting only counts: when the container is done, refs should be back at 1 with
// overReleased still false. RecordingOleCallback stands apart from this and logs the objects a
// rich edit control reports as deleted.
class FakeOleObject : public IOleObject, public IViewObject2 {
public:
    // frames: the colours it shows in turn; extent in HIMETRIC.
    FakeOleObject(std::vector<COLORREF> frames, SIZEL extent) : frames_(std::move(frames)), extent_(extent) {}
    FakeOleObject(const FakeOleObject&) = delete;
    FakeOleObject& operator=(const FakeOleObject&) = delete;
    virtual ~FakeOleObject() = default;

    // A HIMETRIC extent of the given pixels at 96 per inch.
    static SIZEL Pixels(LONG cx, LONG cy) { return SIZEL{(cx * 2540 + 48) / 96, (cy * 2540 + 48) / 96}; }

    LONG refs = 1;  // the test's own reference
    bool overReleased = false;
    std::vector<std::string> events;
    std::vector<RECTL> drawn;  // the bounds of each Draw
    // Site and sink each hold a reference taken in their setter; the container gets it back by
    // setting another one or null.
    IOleClientSite* site = nullptr;
    IAdviseSink* sink = nullptr;

    // The class has two IUnknown bases, so the cast has to pick one. It is the pointer
    // QueryInterface gives for IID_IUnknown, which is what COM compares for identity. No reference
    // is added.
    IUnknown* Unknown() { return static_cast<IOleObject*>(this); }
    size_t Frame() const { return frame_; }
    // The next frame, announced to the container as a view change.
    void NextFrame() {
        // Wraps around: with three colours, frame 2 is followed by 0. There must be at least one
        // colour, since the size is the divisor.
        frame_ = (frame_ + 1) % frames_.size();
        // The frame has already moved, so a sink that draws from inside this call gets the new
        // colour. The index -1 means the whole object.
        if (sink) sink->OnViewChange(DVASPECT_CONTENT, -1);
    }
    size_t Count(const std::string& event) const {
        size_t n = 0;
        // Only whole names match, so counting "SetClientSite" leaves out "SetClientSite(NULL)".
        for (const auto& e : events) n += e == event;
        return n;
    }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // Each branch casts to the exact base first, because the two interfaces lie at different
        // addresses in the object. IViewObject2 extends IViewObject, so the next branch can serve
        // both.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleObject)) *ppv = static_cast<IOleObject*>(this);
        else if (IsEqualIID(riid, IID_IViewObject) || IsEqualIID(riid, IID_IViewObject2))
            *ppv = static_cast<IViewObject2*>(this);
        else return E_NOINTERFACE;
        ++refs;
        return S_OK;
    }
    // A plain increment, not an interlocked one, so the object is for use from one thread at a
    // time.
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG STDMETHODCALLTYPE Release() override {
        // The last reference is the test's own, so a container's release from 2 to 1 is fine and
        // one from 1 to 0 is already one too many.
        if (--refs < 1) overReleased = true;
        return static_cast<ULONG>(refs < 0 ? 0 : refs);
    }

    // IOleObject
    HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* s) override {
        events.push_back(s ? "SetClientSite" : "SetClientSite(NULL)");
        // The new site is referenced before the old one is released, so setting the same site
        // again cannot drop its last reference in between.
        if (s) s->AddRef();
        if (site) site->Release();
        site = s;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite** s) override {
        if (!s) return E_POINTER;
        *s = site;
        // The caller owns the reference added here. Without a site it gets null and still S_OK.
        if (site) site->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Close(DWORD) override {
        // Closing is only noted: the site and the sink stay until the container clears them.
        events.push_back("Close");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DoVerb(LONG, LPMSG, IOleClientSite*, LONG, HWND, LPCRECT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnumVerbs(IEnumOLEVERB**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Update() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE IsUpToDate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetUserClassID(CLSID* clsid) override {
        if (clsid) *clsid = CLSID{};
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetUserType(DWORD, LPOLESTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetExtent(DWORD, SIZEL* size) override {
        // Changes what both GetExtent methods report from now on. Draw is not affected, as it goes
        // by its bounds.
        if (size) extent_ = *size;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetExtent(DWORD, SIZEL* size) override {
        // Recorded before the null check, so a failed request counts too. The IViewObject2
        // overload below reports the same size without recording it, so events show only what was
        // asked through IOleObject.
        events.push_back("GetExtent");
        if (!size) return E_POINTER;
        *size = extent_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Advise(IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD, DWORD* status) override {
        if (status) *status = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

    // IViewObject2
    HRESULT STDMETHODCALLTYPE Draw(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc, LPCRECTL bounds, LPCRECTL,
                                   BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) override {
        // A call without bounds is refused before anything is recorded, which keeps the "Draw"
        // events and the entries of drawn equal in number.
        if (!bounds) return E_INVALIDARG;
        events.push_back("Draw");
        drawn.push_back(*bounds);
        // The bounds are used as they come, without scaling from the extent: 10, 20, 26, 36 fills
        // 16 by 16 units of the DC.
        const RECT r{bounds->left, bounds->top, bounds->right, bounds->bottom};
        HBRUSH brush = CreateSolidBrush(frames_[frame_]);
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Freeze(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unfreeze(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetAdvise(DWORD, DWORD, IAdviseSink* s) override {
        // Same order as in SetClientSite, for the same reason. Aspect and flags are ignored, and
        // the sink hears nothing until NextFrame.
        if (s) s->AddRef();
        if (sink) sink->Release();
        sink = s;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAdvise(DWORD*, DWORD*, IAdviseSink** s) override {
        if (!s) return E_POINTER;
        *s = sink;
        if (sink) sink->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetExtent(DWORD, LONG, DVTARGETDEVICE*, LPSIZEL size) override {
        if (!size) return E_POINTER;
        *size = extent_;
        return S_OK;
    }

private:
    std::vector<COLORREF> frames_;
    // Index into frames_, kept below its size by NextFrame.
    size_t frame_ = 0;
    SIZEL extent_;
};

class RecordingOleCallback final : public quillo::com::ComObject<IRichEditOleCallback> {
public:
    // In call order, with repeats kept. No reference is taken, so use these to compare addresses,
    // not to call the objects.
    std::vector<IOleObject*> deleted;
    // Called inside DeleteObject, after it was recorded (a client that acts on the editor from there).
    std::function<void(IOleObject*)> onDelete;

    HRESULT STDMETHODCALLTYPE GetNewStorage(LPSTORAGE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetInPlaceContext(LPOLEINPLACEFRAME*, LPOLEINPLACEUIWINDOW*,
                                                LPOLEINPLACEFRAMEINFO) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ShowContainerUI(BOOL) override { return E_NOTIMPL; }
    // Agrees to every insertion, so objects can get into the control.
    HRESULT STDMETHODCALLTYPE QueryInsertObject(LPCLSID, LPSTORAGE, LONG) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DeleteObject(LPOLEOBJECT object) override {
        // Recorded first, so onDelete already finds the object in deleted, and a deletion it
        // causes itself is listed after this one.
        deleted.push_back(object);
        if (onDelete) onDelete(object);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryAcceptData(LPDATAOBJECT, CLIPFORMAT*, DWORD, BOOL, HGLOBAL) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetClipboardData(CHARRANGE*, DWORD, LPDATAOBJECT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDragDropEffect(BOOL, DWORD, LPDWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetContextMenu(WORD, LPOLEOBJECT, CHARRANGE*, HMENU*) override { return E_NOTIMPL; }
};

}  // namespace quillo::test

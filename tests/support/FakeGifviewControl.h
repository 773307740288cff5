// A stand-in for the animated image control: FakeGifviewRegistration registers a class under gifview's ProgID for the
// test's lifetime, whose objects (FakeGifviewControl: IGifviewCtl over FakeOleObject's IOleObject and IViewObject2)
// record every PlayImageFromBitmapData5 with the container, the bitmap's size, a hash of its pixels and the tick
// it came at. The registration owns every object it made and checks on destruction that each reference came back.
// Header-only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <GifviewCtl.h>
#include <gdiplus.h>
#include <objbase.h>
#include <qcom.h>
#include <winreg.h>

#include "tests/support/FakeOleObject.h"

namespace quillo::test {

// Lets a test see what a client sends to its animated image control, by having COM create a
// recording object for the control's ProgID. FakeGifviewRegistration writes the ProgID and
// registers a factory; each creation adds a FakeGifviewControl to controls and hands out its first
// reference. Bitmaps then arrive through PlayImageFromBitmapData5, which stores a GifviewPlay both
// in the object's plays and in the registration's log. Release never frees an object, so Held and
// AnyOverReleased can still read the counts when the client is done. The registration must exist
// before the client creates a control and must outlive its last use.
class FakeGifviewControl;

struct GifviewPlay {
    FakeGifviewControl* control = nullptr;
    HWND container = nullptr;
    UINT width = 0;
    UINT height = 0;
    uint64_t pixels = 0;  // FNV-1a of the ARGB pixels, top row first
    ULONGLONG tick = 0;
};

class FakeGifviewControl : public FakeOleObject, public IGifviewCtl {
public:
    // The colour and size only feed the base class: 16 pixels become (16 * 2540 + 48) / 96 = 423
    // HIMETRIC. With a null log, plays is the only record.
    explicit FakeGifviewControl(std::vector<GifviewPlay>* log)
        : FakeOleObject({RGB(0, 0, 0)}, FakeOleObject::Pixels(16, 16)), log_(log) {
        refs = 0;  // owned by the registration; the creator's QueryInterface takes the first reference
    }

    std::vector<GifviewPlay> plays;

    // The size is not hashed, so a 2x8 and a 4x4 picture of one colour give the same value;
    // compare width and height as well. Returns 0 if the pixels cannot be locked.
    static uint64_t Hash(Gdiplus::Bitmap& bitmap) {
        uint64_t hash = 1469598103934665603ull;
        Gdiplus::BitmapData data{};
        Gdiplus::Rect all(0, 0, static_cast<INT>(bitmap.GetWidth()), static_cast<INT>(bitmap.GetHeight()));
        // Asking for 32bppARGB has GDI+ convert other formats, so the loops below can count on
        // four bytes per pixel.
        if (bitmap.LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &data) != Gdiplus::Ok) return 0;
        for (UINT y = 0; y < data.Height; ++y) {
            // Stride can exceed the pixel bytes of a row or be negative. The signed cast keeps a
            // negative one right, and row padding stays out of the hash.
            const auto* row = static_cast<const unsigned char*>(data.Scan0) + static_cast<ptrdiff_t>(y) * data.Stride;
            for (UINT x = 0; x < data.Width * 4; ++x) hash = (hash ^ row[x]) * 1099511628211ull;
        }
        bitmap.UnlockBits(&data);
        return hash;
    }

    // IUnknown (both bases)
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        // IGifviewCtl derives from IDispatch, so one pointer serves both. IUnknown is left to the
        // base class, which gives its IOleObject pointer as the object's identity.
        if (IsEqualIID(riid, IID_IGifviewCtl) || IsEqualIID(riid, IID_IDispatch)) {
            *ppv = static_cast<IGifviewCtl*>(this);
            ++refs;
            return S_OK;
        }
        return FakeOleObject::QueryInterface(riid, ppv);
    }
    // IGifviewCtl brings its own IUnknown, which the base class's AddRef does not override; this
    // override serves both and keeps a single count.
    ULONG STDMETHODCALLTYPE AddRef() override { return FakeOleObject::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override {
        // The base class flags a count below 1, because there the test holds a reference. Here
        // counting starts at 0, so the creator's release from 1 to 0 is right and only one more,
        // to -1, is flagged.
        if (--refs < 0) overReleased = true;
        return static_cast<ULONG>(refs < 0 ? 0 : refs);
    }

    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

    // IGifviewCtl: only the call the editors make is recorded.
    HRESULT STDMETHODCALLTYPE put_Enabled(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_Enabled(BOOL* enabled) override {
        if (enabled) *enabled = TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Play() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SelectFile(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE InsertImage(IStream*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE PlayOnWnd(HDC, int, int, int, int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE PaintPicOnWnd(HDC, int, int, int, int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSize(int, int, int*, int*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE InsertProgressBar(LONG_PTR, BSTR, int, int, int, int, int, int, BSTR, BSTR, int, int,
                                                int) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE UpdateProgressBar(BSTR, int, int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE InsertImageFromHandle(LONG_PTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE PlayImageFromHandle(LONG_PTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReleaseResource() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RefreshUI() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PlayImageFromBitmapData(BSTR, LONG, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE PlayImageFromBitmapData2(unsigned char*, LONG, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE PlayImageFromBitmapData3(IStream*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE PlayImageFromBitmapData4(LONG_PTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE PlayImageFromBitmapData5(LONG_PTR container, LONG_PTR bitmap) override {
        // The bitmap is read only during the call: its size and hash are copied out and no pointer
        // to it is kept. A null one is refused and leaves no record.
        if (!bitmap) return E_INVALIDARG;
        auto* b = reinterpret_cast<Gdiplus::Bitmap*>(bitmap);
        GifviewPlay play{this, reinterpret_cast<HWND>(container), b->GetWidth(), b->GetHeight(), Hash(*b),
                         GetTickCount64()};
        plays.push_back(play);
        if (log_) log_->push_back(play);
        return S_OK;
    }

private:
    std::vector<GifviewPlay>* log_;
};

class FakeGifviewRegistration {
public:
    static constexpr CLSID kClsid = quillo::com::MakeGuid("5E1F3A0C-7B2D-4C61-9F0E-2A6B8C4D1E07");

    FakeGifviewRegistration() {
        CoInitialize(nullptr);
        // A client that creates by ProgID needs both steps: this text leads from the ProgID to
        // kClsid, and the registration below leads from kClsid to the factory.
        quillo::com::SetClassesRootText(std::wstring(kGifviewProgId) + L"\\CLSID", nullptr,
                                        quillo::com::GuidToString(kClsid));
        auto* factory = new quillo::com::CClassFactory([this](REFIID riid, void** ppv) {
            // Stored before the interface is asked for, so a request for an unsupported interface
            // still leaves an object in controls, with a count of 0.
            controls.push_back(std::make_unique<FakeGifviewControl>(&log));
            return controls.back()->QueryInterface(riid, ppv);
        });
        CoRegisterClassObject(kClsid, factory->GetUnknown(), CLSCTX_INPROC_SERVER, 0, &cookie_);
        // Gives up the creator's reference; COM holds its own until the class is revoked.
        factory->Release();
    }
    ~FakeGifviewRegistration() {
        // Revoked while COM is still initialised and the members the factory uses still exist. The
        // controls are freed after this body whatever their counts, so clients must have released
        // them and the test must have asked Held by then.
        CoRevokeClassObject(cookie_);
        RegDeleteTreeW(HKEY_CLASSES_ROOT, kGifviewProgId);
        CoUninitialize();
    }
    FakeGifviewRegistration(const FakeGifviewRegistration&) = delete;
    FakeGifviewRegistration& operator=(const FakeGifviewRegistration&) = delete;

    // Every object made, in order; they live as long as the registration.
    std::vector<std::unique_ptr<FakeGifviewControl>> controls;
    // Every PlayImageFromBitmapData5 of every object, in order.
    std::vector<GifviewPlay> log;

    // Objects that someone still holds (the control's own references included).
    size_t Held() const {
        size_t held = 0;
        // Adds 0 or 1 per object, not its references: counts of 3, 0 and 1 give 2.
        for (const auto& c : controls) held += c->refs > 0;
        return held;
    }
    bool AnyOverReleased() const {
        for (const auto& c : controls) {
            // The flag stays set even if a later AddRef brings the count back up.
            if (c->overReleased) return true;
        }
        return false;
    }

private:
    DWORD cookie_ = 0;
};

}  // namespace quillo::test

// The animated image control as its hosts meet it: registration and creation by ProgID with the interfaces it answers
// and those it does not; automation callers refused raw addresses and stale handles, texts bounded; the stock
// Enabled property's notifications; the control's stream saved and loaded through IPersistStreamInit; a one-pixel
// bitmap from hex text; images fitted by PaintPicOnWnd with pixels; PlayOnWnd joining the timer of its frame delay;
// Play at an in-place site; and the GDI+ start-up ended once whatever releases the control.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <atlctl.h>
#include <gdiplus.h>
#include <ole2.h>
#include <oleauto.h>
#include <qcom.h>
#include <windows.h>
#include <winreg.h>

#include "CGifviewCtl.h"
#include "Drawing.h"
#include "GifviewCtl.h"
#include "TimerWindows.h"
#include "tests/support/DibCanvas.h"
#include "tests/support/GifWriter.h"
#include "tests/support/RecordingSite.h"

namespace quillo::test {
namespace {

namespace fs = std::filesystem;
using gifview::CGifviewCtl;

// The registration test queries these three IIDs and expects E_NOINTERFACE for each, so they name
// interfaces the control must not claim to support.
constexpr IID kIID_IQuickActivate = quillo::com::MakeGuid("CF51ED10-62FE-11CF-BF86-00A0C9034836");
constexpr IID kIID_ISpecifyPropertyPages = quillo::com::MakeGuid("B196B28B-BAB4-101A-B69C-00AA00341D07");
constexpr IID kIID_IPersistStorage = quillo::com::MakeGuid("0000010A-0000-0000-C000-000000000046");

std::wstring RegText(const std::wstring& key, const wchar_t* value = nullptr) {
    wchar_t buffer[1024] = {};
    DWORD size = sizeof buffer;
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), value, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
        return L"<none>";
    return buffer;
}
// Any failure to open counts as absent, so a key that exists but can't be read also gives false.
// The handle is closed at once because an open handle could get in the way of the later
// unregistration.
bool KeyExists(const std::wstring& key) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    RegCloseKey(h);
    return true;
}

// Holds what every control test needs: COM, a GDI+ start-up of its own and a scratch directory.
// Locals of a test body are destroyed before TearDown runs, so controls, streams and bitmaps are
// gone before GDI+ and COM end. A control or bitmap kept as a fixture member would break that
// order.
class GifviewControl : public ::testing::Test {
protected:
    void SetUp() override {
        // COM comes up first and goes down last, as TearDown undoes the steps in reverse. OLE
        // calls such as in-place activation need OleInitialize rather than plain CoInitialize.
        OleInitialize(nullptr);
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
        // The process id in the name keeps test processes running side by side out of each other's
        // files.
        dir = fs::temp_directory_path() / ("gifview-control-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        Gdiplus::GdiplusShutdown(token);
        std::error_code ec;
        // The overload with an error code doesn't throw, so a leftover file can't keep
        // OleUninitialize from running.
        fs::remove_all(dir, ec);
        OleUninitialize();
    }
    // Returns the wide path because SelectFile takes wide text. The file lives until TearDown, so
    // a control may open it again by name within the same test.
    std::wstring Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const fs::path path = dir / name;
        SaveFile(path.string(), bytes);
        return path.wstring();
    }
    // A solid w x h GIF of one colour per frame, each frame with its delay (hundredths).
    std::wstring SolidGif(const std::string& name, int w, int h, const std::vector<uint32_t>& colours,
                          const std::vector<int>& delays) {
        // Frame i is filled with palette index i, so colours serves both as the palette and as the
        // list of frames. delays needs at least as many entries as colours, since delays[i] isn't
        // checked, and the one-byte index allows 256 colours at most. For example, {0xFF0000,
        // 0x0000FF} with {15, 40} gives a red frame of 150 ms followed by a blue one of 400 ms.
        std::vector<GifFrame> frames;
        for (size_t i = 0; i < colours.size(); ++i)
            frames.push_back({std::vector<uint8_t>(static_cast<size_t>(w * h), static_cast<uint8_t>(i)), delays[i]});
        return Write(name, WriteGif(w, h, colours, frames));
    }

    ULONG_PTR token = 0;
    fs::path dir;
};

TEST_F(GifviewControl, RegistersItsKeysCreatesByProgIdAndUnregisters) {
    // Everything below depends on this call: the keys are read back first, then the ProgID is
    // resolved through them, and at the end they must all be gone again.
    ASSERT_EQ(DllRegisterServer(), S_OK);
    const std::wstring clsid = L"{2CCFBF0B-B27F-4146-9310-43E130954BCA}";
    const std::wstring cls = L"CLSID\\" + clsid;
    // The module path is taken from the registry rather than assumed, then reused below to check
    // that the toolbox bitmap entry points into the same library.
    const std::wstring module = RegText(cls + L"\\InprocServer32");
    EXPECT_EQ(fs::path(module).filename(), "libgifview.so");
    EXPECT_TRUE(fs::exists(module));
    EXPECT_EQ(RegText(cls), L"GifviewCtl Class");
    EXPECT_EQ(RegText(cls + L"\\InprocServer32", L"ThreadingModel"), L"Apartment");
    EXPECT_EQ(RegText(cls + L"\\ProgID"), L"AnDrovoOleObject.Object.1");
    EXPECT_EQ(RegText(cls + L"\\VersionIndependentProgID"), L"AnDrovoOleObject.Object");
    EXPECT_EQ(RegText(L"AnDrovoOleObject.Object.1"), L"Object Class");
    EXPECT_EQ(RegText(L"AnDrovoOleObject.Object.1\\CLSID"), clsid);
    EXPECT_EQ(RegText(L"AnDrovoOleObject.Object\\CurVer"), L"AnDrovoOleObject.Object.1");
    EXPECT_TRUE(KeyExists(cls + L"\\Programmable"));
    EXPECT_TRUE(KeyExists(cls + L"\\Control"));
    EXPECT_EQ(RegText(cls, L"AppID"), L"{F1848A5D-802C-4F76-895B-1F226E0D9F4B}");
    EXPECT_EQ(RegText(cls + L"\\ToolboxBitmap32"), module + L", 102");
    // The same number must come back from GetMiscStatus on a live object further down. A host may
    // read either one, so a change to the flags has to be made in both places.
    EXPECT_EQ(RegText(cls + L"\\MiscStatus\\1"), L"131473");
    EXPECT_EQ(RegText(cls + L"\\TypeLib"), L"{8464EFBE-5450-4954-A507-69A5C5D0C10C}");
    EXPECT_EQ(RegText(cls + L"\\Version"), L"1.0");
    EXPECT_EQ(RegText(L"AppID\\{F1848A5D-802C-4F76-895B-1F226E0D9F4B}"), L"gifview");
    EXPECT_EQ(RegText(L"AppID\\gifview.DLL", L"AppID"), L"{F1848A5D-802C-4F76-895B-1F226E0D9F4B}");
    EXPECT_TRUE(KeyExists(L"TypeLib\\{8464EFBE-5450-4954-A507-69A5C5D0C10C}\\1.0"));
    EXPECT_EQ(RegText(L"Interface\\{CC9533CE-5476-482B-8941-644D943C4A38}\\TypeLib"),
              L"{8464EFBE-5450-4954-A507-69A5C5D0C10C}");

    CLSID fromProgId{};
    // Goes the way a host does, from ProgID to CLSID to object, so a wrong CLSID key under the
    // ProgID fails here even when the class itself is registered correctly.
    ASSERT_EQ(CLSIDFromProgID(L"AnDrovoOleObject.Object.1", &fromProgId), S_OK);
    EXPECT_TRUE(IsEqualCLSID(fromProgId, CLSID_GifviewCtl));
    {
        CComPtr<IGifviewCtl> control;
        ASSERT_EQ(CoCreateInstance(fromProgId, nullptr, CLSCTX_ALL, IID_IGifviewCtl, reinterpret_cast<void**>(&control)),
                  S_OK);
        // A live object must keep the library loaded. The enclosing block ends the lives of
        // control, ole and errors, which is why the same call can expect S_OK right after it. A
        // reference leaked by any QueryInterface in between would show up there.
        EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
        CComPtr<IOleObject> ole;
        ASSERT_EQ(control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole)), S_OK);
        CLSID user{};
        EXPECT_EQ(ole->GetUserClassID(&user), S_OK);
        EXPECT_TRUE(IsEqualCLSID(user, CLSID_GifviewCtl));
        DWORD misc = 0;
        EXPECT_EQ(ole->GetMiscStatus(DVASPECT_CONTENT, &misc), S_OK);
        EXPECT_EQ(misc, 131473u);
        for (const IID& iid : {IID_IDispatch, IID_IViewObjectEx, IID_IViewObject, IID_IPersistStreamInit, IID_IOleControl,
                               IID_IOleInPlaceObjectWindowless, IID_IOleInPlaceActiveObject, gifview::IID_ISupportErrorInfo,
                               IID_IConnectionPointContainer}) {
            // Declared inside the loop so that each answer is released before the next query and
            // the pointer is empty when its address is taken.
            CComPtr<IUnknown> answer;
            EXPECT_EQ(control->QueryInterface(iid, reinterpret_cast<void**>(&answer)), S_OK)
                << quillo::com::GuidToString(iid).c_str();
        }
        for (const IID& iid :
             {kIID_IQuickActivate, kIID_ISpecifyPropertyPages, kIID_IPersistStorage, IID_IDataObject, IID_IProvideClassInfo2}) {
            CComPtr<IUnknown> answer;
            EXPECT_EQ(control->QueryInterface(iid, reinterpret_cast<void**>(&answer)), E_NOINTERFACE);
        }
        CComPtr<gifview::ISupportErrorInfo> errors;
        ASSERT_EQ(control->QueryInterface(gifview::IID_ISupportErrorInfo, reinterpret_cast<void**>(&errors)), S_OK);
        // Rich error information is promised for the control's own interface only. S_FALSE for
        // IOleObject tells a caller not to look for an error object after a failed call there.
        EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IGifviewCtl), S_OK);
        EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IOleObject), S_FALSE);
    }
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    ASSERT_EQ(DllUnregisterServer(), S_OK);
    // The list covers the class, both ProgIDs, both AppID keys, the type library and the
    // interface, so a key newly added to the registration needs an entry here too.
    for (const std::wstring& key : {cls, std::wstring(L"AnDrovoOleObject.Object.1"), std::wstring(L"AnDrovoOleObject.Object"),
                                    std::wstring(L"AppID\\gifview.DLL"),
                                    std::wstring(L"AppID\\{F1848A5D-802C-4F76-895B-1F226E0D9F4B}"),
                                    std::wstring(L"TypeLib\\{8464EFBE-5450-4954-A507-69A5C5D0C10C}"),
                                    std::wstring(L"Interface\\{CC9533CE-5476-482B-8941-644D943C4A38}")})
        EXPECT_FALSE(KeyExists(key)) << std::string(key.begin(), key.end());
    CComPtr<IGifviewCtl> none;
    // Only failure is required, not a particular code.
    EXPECT_NE(CoCreateInstance(CLSID_GifviewCtl, nullptr, CLSCTX_ALL, IID_IGifviewCtl, reinterpret_cast<void**>(&none)),
              S_OK);
}

// The same methods are reached through two doors. Calls through IDispatch may come from script, so
// a number offered as a memory address is refused outright with E_ACCESSDENIED. Direct calls on
// the object may pass an address, but it must belong to a live bitmap. Handles are accepted
// through IDispatch because they can be checked for being alive.
TEST_F(GifviewControl, AutomationCallersAreRefusedRawAddressesAndStaleHandles) {
    auto control = quillo::com::MakeObject<CGifviewCtl>();
    CComPtr<IDispatch> dispatch;
    ASSERT_EQ(control->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);

    // This bitmap is real and alive, so the refusals that follow can't be put down to a bad
    // pointer. The direct call near the end of the test takes the very same address and succeeds.
    Gdiplus::Bitmap live(3, 2, PixelFormat32bppARGB);
    VARIANT address;
    VariantInit(&address);
    address.vt = VT_I8;
    address.llVal = reinterpret_cast<LONGLONG>(&live);
    EXPECT_EQ(quillo::com::DispCall(dispatch, GVDISPID_PLAYIMAGEFROMBITMAPDATA4).InVariant(address).Invoke(),
              E_ACCESSDENIED);
    EXPECT_EQ(quillo::com::DispCall(dispatch, GVDISPID_PLAYIMAGEFROMBITMAPDATA5).InLong(0).InVariant(address).Invoke(),
              E_ACCESSDENIED);
    unsigned char bytes[4] = {};
    VARIANT raw;
    VariantInit(&raw);
    raw.vt = VT_I8;
    raw.llVal = reinterpret_cast<LONGLONG>(bytes);
    // The sizes are consistent, 4 bytes for one pixel of 1 x 1, so only the raw address can be the
    // ground for refusal.
    EXPECT_EQ(quillo::com::DispCall(dispatch, GVDISPID_PLAYIMAGEFROMBITMAPDATA2)
                  .InVariant(raw).InLong(4).InLong(1).InLong(1).Invoke(),
              E_ACCESSDENIED);
    EXPECT_FALSE(control->CurrentBitmap());

    // Names resolve to the DISPIDs of the interface.
    DISPID id = 0;
    // GetIDsOfNames takes a non-const string, hence the local array. The lower-case spelling
    // checks that names are matched without regard to case, and the literal 25 pins the number,
    // which callers bound by DISPID rely on.
    wchar_t name[] = L"playimagefrombitmapdata5";
    LPOLESTR names[] = {name};
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 25);

    // Handles: a live bitmap handle is taken (pointer-sized), a deleted one refused with nothing changed.
    BITMAPINFO info{};
    // The negative height makes the rows run top-down: a bitmap 5 wide and 4 high with 32 bits per
    // pixel.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 5, -4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP handle = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_TRUE(handle);
    VARIANT h;
    VariantInit(&h);
    h.vt = VT_I8;
    h.llVal = reinterpret_cast<LONGLONG>(handle);
    EXPECT_EQ(quillo::com::DispCall(dispatch, GVDISPID_PLAYIMAGEFROMHANDLE).InVariant(h).Invoke(), S_OK);
    ASSERT_TRUE(control->CurrentBitmap());
    EXPECT_EQ(control->CurrentBitmap()->GetWidth(), 5u);
    // Kept to compare identity: each refused call below must leave this very bitmap object in
    // place, not an equal replacement.
    Gdiplus::Bitmap* before = control->CurrentBitmap();
    // The test owns the handle and deletes it, while h still carries the old value. That makes h a
    // stale handle for the next two calls, and the control's bitmap has to outlive the deletion.
    DeleteObject(handle);
    EXPECT_EQ(quillo::com::DispCall(dispatch, GVDISPID_PLAYIMAGEFROMHANDLE).InVariant(h).Invoke(), E_INVALIDARG);
    EXPECT_EQ(control->CurrentBitmap(), before);
    // The first argument is the stale handle and the others are ordinary values. The progress bar
    // must be refused before any state changes, which the display mode, still kBitmap, confirms.
    EXPECT_EQ(quillo::com::DispCall(dispatch, GVDISPID_INSERTPROGRESSBAR)
                  .InVariant(h).InText(L"tip").InLong(0).InLong(0).InLong(255).InLong(0).InLong(0).InLong(0)
                  .InText(L"caption").InText(L"Sans").InLong(12).InLong(101).InLong(12).Invoke(),
              E_INVALIDARG);
    EXPECT_EQ(control->DisplayMode(), CGifviewCtl::kBitmap);
    // A device context that is gone.
    HDC dc = CreateCompatibleDC(nullptr);
    DeleteDC(dc);
    VARIANT staleDc;
    VariantInit(&staleDc);
    staleDc.vt = VT_I8;
    staleDc.llVal = reinterpret_cast<LONGLONG>(dc);
    EXPECT_EQ(quillo::com::DispCall(dispatch, GVDISPID_PAINTPICONWND)
                  .InVariant(staleDc).InLong(0).InLong(0).InLong(10).InLong(10).Invoke(),
              E_INVALIDARG);

    // In process, addresses are checked: only a live GDI+ bitmap is copied.
    int notABitmap = 7;
    // The address is readable memory but holds an int, so a check for null alone would not be
    // enough. Null is refused in the same way on the next line.
    EXPECT_EQ(control->PlayImageFromBitmapData5(0, reinterpret_cast<LONG_PTR>(&notABitmap)), E_INVALIDARG);
    EXPECT_EQ(control->PlayImageFromBitmapData4(0), E_INVALIDARG);
    EXPECT_EQ(control->CurrentBitmap(), before);
    EXPECT_EQ(control->ContainerWindow(), nullptr);
    EXPECT_EQ(control->PlayImageFromBitmapData4(reinterpret_cast<LONG_PTR>(&live)), S_OK);
    ASSERT_TRUE(control->CurrentBitmap());
    EXPECT_NE(control->CurrentBitmap(), static_cast<Gdiplus::Bitmap*>(&live)) << "a copy of its own";
    EXPECT_EQ(control->CurrentBitmap()->GetWidth(), 3u);

    // Texts are at most 32,767 characters, through either door.
    const std::wstring longest(32767, L'x'), tooLong(32768, L'x');
    CComBSTR ok(longest), refused(tooLong);
    EXPECT_EQ(control->SelectFile(refused), E_INVALIDARG);
    EXPECT_EQ(control->UpdateProgressBar(refused, 1, 1), E_INVALIDARG);
    EXPECT_EQ(quillo::com::DispCall(dispatch, GVDISPID_SELECTFILE).InText(tooLong.c_str()).Invoke(), E_INVALIDARG);
    // S_OK means the name was accepted, not that a file was opened: the control keeps the name and
    // an image object with no frames. Callers that need a picture have to look at the frame count.
    EXPECT_EQ(control->SelectFile(ok), S_OK);
    EXPECT_EQ(control->FileName(), longest);
    ASSERT_TRUE(control->CurrentImage());
    EXPECT_EQ(control->CurrentImage()->FrameCount(), 0u) << "no such file: an image without frames";
    EXPECT_EQ(control->InsertImageFromHandle(12345), S_OK);
}

TEST_F(GifviewControl, EnabledAsksTheContainerMarksDirtyAndNotifies) {
    auto control = quillo::com::MakeObject<CGifviewCtl>();
    // The sink lives on the stack, so it must be unadvised before the test ends or the control
    // would hold a dangling pointer. The reference count of 1 at the end shows that the control
    // gave its reference back.
    RecordingPropertySink sink;
    DWORD cookie = 0;
    ASSERT_EQ(AtlAdvise(control->GetUnknown(), &sink, IID_IPropertyNotifySink, &cookie), S_OK);
    CComPtr<IPersistStreamInit> persist;
    ASSERT_EQ(control->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);

    CComPtr<IDispatch> dispatch;
    ASSERT_EQ(control->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
    EXPECT_EQ(quillo::com::DispCall(dispatch, DISPID_ENABLED, DISPATCH_PROPERTYPUT).InBool(false).Invoke(), S_OK);
    // The order is the contract: the container is asked first, and OnChanged follows only once the
    // value has been set. -514 is DISPID_ENABLED.
    EXPECT_EQ(sink.events, (std::vector<std::string>{"OnRequestEdit(-514)", "OnChanged(-514)"}));
    EXPECT_EQ(persist->IsDirty(), S_OK);
    VARIANT value;
    VariantInit(&value);
    EXPECT_EQ(quillo::com::DispCall(dispatch, DISPID_ENABLED, DISPATCH_PROPERTYGET).Invoke(&value), S_OK);
    EXPECT_EQ(value.vt, VT_BOOL);
    EXPECT_EQ(value.boolVal, VARIANT_FALSE);

    // Now the sink turns the edit down. The property is still FALSE from the first change, so a
    // setter that ignored the answer would leave TRUE and send a second event, OnChanged.
    sink.refuse = true;
    sink.events.clear();
    EXPECT_EQ(control->put_Enabled(TRUE), S_FALSE);
    // Starts as TRUE so that a getter that wrote nothing would be noticed.
    BOOL enabled = TRUE;
    EXPECT_EQ(control->get_Enabled(&enabled), S_OK);
    EXPECT_FALSE(enabled) << "a refused edit changes nothing";
    EXPECT_EQ(sink.events, (std::vector<std::string>{"OnRequestEdit(-514)"}));
    EXPECT_EQ(AtlUnadvise(control->GetUnknown(), IID_IPropertyNotifySink, cookie), S_OK);
    EXPECT_EQ(sink.refs, 1);
}

// Reads the stream from its start whatever its position and leaves that position at the end. The
// buffer is sized from Stat, and a short read would leave zeros at its tail. STATFLAG_NONAME
// spares a name string that the caller would have to free.
std::vector<unsigned char> StreamBytes(IStream* stream) {
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    std::vector<unsigned char> bytes(static_cast<size_t>(stat.cbSize.QuadPart));
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    if (!bytes.empty()) stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    return bytes;
}
// Reads four bytes as a little-endian number, so 00 09 00 00 gives 0x0900. The top byte is cast
// before its shift because a value of 0x80 or more would overflow a signed int. The caller makes
// sure that at + 3 lies within the vector.
uint32_t At(const std::vector<unsigned char>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
// The rewind matters: Write leaves the position at the end, and a Load from there would find
// nothing. Passing TRUE hands the memory to the stream, which frees it on its last release.
CComPtr<IStream> StreamOf(const std::vector<unsigned char>& bytes) {
    CComPtr<IStream> stream;
    CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    ULONG written = 0;
    if (!bytes.empty()) stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    return stream;
}

TEST_F(GifviewControl, ItsStreamHoldsTheControlAndLoadsBackOrChangesNothing) {
    const std::wstring file = SolidGif("still.gif", 40, 20, {0xFF0000}, {10});
    auto control = quillo::com::MakeObject<CGifviewCtl>();
    ASSERT_EQ(control->SelectFile(CComBSTR(file)), S_OK);
    DibCanvas canvas(100, 100);
    ASSERT_EQ(control->PlayOnWnd(canvas.Dc(), 10, 20, 80, 60), S_OK);  // draw target 2, last paint 30,40 40x20
    ASSERT_EQ(control->put_Enabled(FALSE), S_OK);
    // Extents are in HIMETRIC units, hundredths of a millimetre, not pixels, so this is 12.7 mm by
    // 6.35 mm.
    SIZEL extent{1270, 635};
    ASSERT_EQ(control->SetExtent(DVASPECT_CONTENT, &extent), S_OK);

    CComPtr<IPersistStreamInit> persist;
    ASSERT_EQ(control->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)), S_OK);
    CComPtr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    ASSERT_EQ(persist->IsDirty(), S_OK);
    // TRUE asks Save to clear the dirty flag, which the next line checks. With FALSE the control
    // would have to stay dirty.
    ASSERT_EQ(persist->Save(stream, TRUE), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    const auto b = StreamBytes(stream);
    // The length is fixed whatever the name: 32 bytes of leading fields, 520 bytes for the name
    // (260 two-byte units) and six four-byte fields from offset 552, so 32 + 520 + 24 = 576.
    // Changing a field's size moves every offset below and breaks streams already saved.
    ASSERT_EQ(b.size(), 576u);
    EXPECT_EQ(At(b, 0), 0x0900u);
    EXPECT_EQ(At(b, 4), 1270u);
    EXPECT_EQ(At(b, 8), 635u);
    EXPECT_EQ(At(b, 12), 1u);
    EXPECT_EQ(At(b, 28), 0u) << "no start-up token";
    std::wstring name;
    // The stream stores two bytes per character even where wchar_t is wider, so the name is
    // rebuilt unit by unit up to its zero terminator.
    for (size_t i = 32; b[i] | b[i + 1]; i += 2) name.push_back(static_cast<wchar_t>(b[i] | b[i + 1] << 8));
    EXPECT_EQ(name, file);
    EXPECT_EQ(At(b, 552), 0u) << "Enabled";
    EXPECT_EQ(At(b, 556), 2u) << "draw target";
    EXPECT_EQ(At(b, 560), 60u) << "last height: the whole box, as the picture fitted";
    EXPECT_EQ(At(b, 564), 80u);
    EXPECT_EQ(At(b, 568), 10u);
    EXPECT_EQ(At(b, 572), 20u);

    // Loaded into a new control: the same state, and the image of the stored name.
    auto loaded = quillo::com::MakeObject<CGifviewCtl>();
    CComPtr<IPersistStreamInit> loadedPersist;
    ASSERT_EQ(loaded->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&loadedPersist)), S_OK);
    ASSERT_EQ(loadedPersist->Load(StreamOf(b)), S_OK);
    EXPECT_EQ(loaded->FileName(), file);
    // The stream carries the file name but no picture data, so the image can only appear if Load
    // opens the file again. still.gif must therefore still exist at this point.
    ASSERT_TRUE(loaded->CurrentImage());
    EXPECT_EQ(loaded->CurrentImage()->GetWidth(), 40u);
    EXPECT_EQ(loaded->DrawTarget(), 2);
    EXPECT_EQ(loaded->LastPaint().Width, 80);
    BOOL enabled = TRUE;
    loaded->get_Enabled(&enabled);
    EXPECT_FALSE(enabled);
    SIZEL got{};
    static_cast<IOleObject*>(loaded.p)->GetExtent(DVASPECT_CONTENT, &got);
    EXPECT_EQ(got.cx, 1270);
    CComPtr<IStream> again;
    CreateStreamOnHGlobal(nullptr, TRUE, &again);
    ASSERT_EQ(loadedPersist->Save(again, TRUE), S_OK);
    // Comparing all bytes also covers fields that are not checked one by one above.
    EXPECT_EQ(StreamBytes(again), b) << "round trip";

    // Bad streams change nothing.
    struct Bad {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    // Each case starts from the valid stream b and spoils one thing, so a refusal can be traced to
    // that field alone.
    std::vector<Bad> bad;
    bad.push_back({"short", std::vector<unsigned char>(b.begin(), b.begin() + 575)});
    bad.push_back({"version", b});
    bad.back().bytes[0] = 0x08;
    bad.push_back({"extent", b});
    // Byte 7 is the top byte of the stored width, which turns 1270 (0x04F6) into 0x7F0004F6, far
    // too large for an extent.
    bad.back().bytes[7] = 0x7F;
    bad.push_back({"unterminated name", b});
    // Fills all 260 units, offsets 32 to 551, leaving no terminator inside the field. A loader
    // that searched for zero without a bound would run on into the Enabled field at 552.
    for (size_t i = 32; i < 552; i += 2) bad.back().bytes[i] = 'a', bad.back().bytes[i + 1] = 0;
    bad.push_back({"draw target", b});
    bad.back().bytes[556] = 3;
    auto fresh = quillo::com::MakeObject<CGifviewCtl>();
    // Gives the control a name of its own first, so that a Load which stored some fields before
    // failing would be caught. The same object takes all the bad streams in turn, so damage from
    // one would also show in the next.
    ASSERT_EQ(fresh->SelectFile(CComBSTR(L"/nowhere/kept.gif")), S_OK);
    CComPtr<IPersistStreamInit> freshPersist;
    ASSERT_EQ(fresh->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&freshPersist)), S_OK);
    for (const Bad& c : bad) {
        EXPECT_TRUE(FAILED(freshPersist->Load(StreamOf(c.bytes)))) << c.what;
        EXPECT_EQ(fresh->FileName(), L"/nowhere/kept.gif") << c.what;
        EXPECT_EQ(fresh->DrawTarget(), 0) << c.what;
    }
    // A name that does not fit its field is refused by Save.
    auto longName = quillo::com::MakeObject<CGifviewCtl>();
    // 260 characters need 261 units with the terminator, one more than the field holds. SelectFile
    // accepts the name, as its own limit is far higher, so Save is where it must be refused.
    ASSERT_EQ(longName->SelectFile(CComBSTR(std::wstring(260, L'n'))), S_OK);
    CComPtr<IPersistStreamInit> longPersist;
    ASSERT_EQ(longName->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&longPersist)), S_OK);
    CComPtr<IStream> sink;
    CreateStreamOnHGlobal(nullptr, TRUE, &sink);
    EXPECT_EQ(longPersist->Save(sink, TRUE), E_INVALIDARG);
}

TEST_F(GifviewControl, HexTextGivesOnePixelAndBadSizesAreRefused) {
    auto control = quillo::com::MakeObject<CGifviewCtl>();
    // Eight hex digits make the 4 bytes of one 32-bit pixel, in the order blue, green, red, alpha:
    // 00 00 FF 80 is red 255 with alpha 128.
    ASSERT_EQ(control->PlayImageFromBitmapData(CComBSTR(L"0000FF80"), 4, 1, 1), S_OK);
    ASSERT_TRUE(control->CurrentBitmap());
    Gdiplus::Color c;
    control->CurrentBitmap()->GetPixel(0, 0, &c);
    EXPECT_EQ(c.GetB(), 0);
    EXPECT_EQ(c.GetG(), 0);
    EXPECT_EQ(c.GetR(), 255);
    EXPECT_EQ(c.GetA(), 128);
    EXPECT_EQ(control->DisplayMode(), CGifviewCtl::kBitmap);
    Gdiplus::Bitmap* kept = control->CurrentBitmap();
    struct Case {
        LONG length, width, height;
    };
    // Covers a negative length, zero and negative sides, and a side of 16385 in each direction.
    // The bitmap from the good call must survive them all, which the pointer comparison afterwards
    // shows.
    for (const Case& bad : std::vector<Case>{{-1, 1, 1}, {4, 0, 1}, {4, 1, 0}, {4, 16385, 1}, {4, 1, 16385}, {4, -3, 2}})
        EXPECT_EQ(control->PlayImageFromBitmapData(CComBSTR(L"00"), bad.length, bad.width, bad.height), E_INVALIDARG);
    EXPECT_EQ(control->CurrentBitmap(), kept);
    // A length past the text reads no further than the text; a null text is empty.
    ASSERT_EQ(control->PlayImageFromBitmapData(CComBSTR(L"FF"), 400, 10, 10), S_OK);
    ASSERT_EQ(control->PlayImageFromBitmapData(nullptr, 4, 1, 1), S_OK);
    // Without data and with all sizes zero the call succeeds and leaves the control with no
    // current bitmap, unlike the bad sizes above, which keep the old one.
    EXPECT_EQ(control->PlayImageFromBitmapData2(nullptr, 0, 0, 0), S_OK);
    EXPECT_FALSE(control->CurrentBitmap());
}

TEST_F(GifviewControl, PaintPicOnWndFitsThePictureAndPlayOnWndJoinsTheTimerOfItsDelay) {
    struct Case {
        const char* name;
        int iw, ih, x, y, cx, cy;
        QRect drawn;
    };
    // The picture is shrunk to fit but never enlarged here, and is centred in the box with halves
    // cut off. 40 x 100 in 100 x 50 scales by 0.5 to 20 x 50, at x = 10 + (100 - 20) / 2 = 50. 120
    // x 30 in 60 x 60 becomes 60 x 15, at y = 45 / 2 = 22. 10 x 10 in 31 x 21 keeps its size, at 5
    // + 21 / 2 = 15 and 5 + 11 / 2 = 10.
    const std::vector<Case> cases = {
        {"height_binds", 40, 100, 10, 20, 100, 50, QRect(50, 20, 20, 50)},
        {"width_binds", 120, 30, 0, 0, 60, 60, QRect(0, 22, 60, 15)},
        {"centred", 10, 10, 5, 5, 31, 21, QRect(15, 10, 10, 10)},
    };
    for (const Case& c : cases) {
        auto control = quillo::com::MakeObject<CGifviewCtl>();
        ASSERT_EQ(control->SelectFile(CComBSTR(SolidGif(std::string(c.name) + ".gif", c.iw, c.ih, {0xFF0000}, {10}))),
                  S_OK);
        DibCanvas canvas(140, 100);
        ASSERT_EQ(control->PaintPicOnWnd(canvas.Dc(), c.x, c.y, c.cx, c.cy), S_OK);
        const PixelProbe probe = canvas.Probe();
        probe.Save(std::string("gifview_paintpic_") + c.name);
        EXPECT_EQ(probe.InkBox(0xFFFFFF, 8), c.drawn) << c.name;
        EXPECT_EQ(probe.At(c.drawn.center().x(), c.drawn.center().y()), 0xFF0000u) << c.name;
        // A null device context or a negative origin gives S_FALSE. That is a success code in COM,
        // so a caller using only FAILED() won't notice that nothing was painted.
        EXPECT_EQ(control->PaintPicOnWnd(nullptr, 0, 0, 10, 10), S_FALSE);
        EXPECT_EQ(control->PaintPicOnWnd(canvas.Dc(), -1, 0, 10, 10), S_FALSE);
        EXPECT_EQ(control->PlayOnWnd(canvas.Dc(), 0, -1, 10, 10), S_FALSE);
    }

    // An animated image joins the timer window of its current frame's delay; a still one joins nothing.
    auto animated = quillo::com::MakeObject<CGifviewCtl>();
    ASSERT_EQ(animated->SelectFile(CComBSTR(SolidGif("two.gif", 8, 8, {0xFF0000, 0x0000FF}, {15, 40}))), S_OK);
    auto still = quillo::com::MakeObject<CGifviewCtl>();
    ASSERT_EQ(still->SelectFile(CComBSTR(SolidGif("one.gif", 8, 8, {0x00FF00}, {15}))), S_OK);
    // Timer windows are shared between controls, so the test counts from what is there now instead
    // of assuming zero.
    const size_t windows = gifview::TimerWindowCount();
    DibCanvas canvas(20, 20);
    EXPECT_EQ(animated->PlayOnWnd(canvas.Dc(), 0, 0, 8, 8), S_OK);
    EXPECT_EQ(still->PlayOnWnd(canvas.Dc(), 0, 0, 8, 8), S_OK);
    EXPECT_EQ(gifview::TimerWindowCount(), windows + 1);
    // The bucket is the delay divided by 50 ms: 150 / 50 = 3. The second frame's 400 ms plays no
    // part yet, as the first frame is the current one.
    ASSERT_TRUE(gifview::TimerWindowOf(3)) << "150 ms: bucket 3";
    EXPECT_EQ(gifview::TimerWindowOf(3)->m_controls, (std::vector<gifview::CTimerClient*>{animated.p}));
    EXPECT_EQ(animated->Tick(), 0);
    // The control was the only client of its window, so leaving must also close the window and
    // bring the count back.
    EXPECT_EQ(animated->Stop(), S_OK);
    EXPECT_EQ(gifview::TimerWindowCount(), windows);
    auto empty = quillo::com::MakeObject<CGifviewCtl>();
    EXPECT_EQ(empty->Tick(), -1);
    // Without an image the call still succeeds and records draw target 2, so the target says which
    // method was used last, not that something was drawn.
    EXPECT_EQ(empty->PlayOnWnd(canvas.Dc(), 0, 0, 8, 8), S_OK);
    EXPECT_EQ(empty->DrawTarget(), 2);
}

TEST_F(GifviewControl, AnImageFromAStreamBecomesTheCurrentImageAndAnimatesLikeAFile) {
    // Each frame holds 6 x 4 = 24 palette indexes. The delays of 25 and 5 hundredths differ so
    // that the bucket checked below can only come from the first frame.
    const std::vector<uint8_t> gif = WriteGif(6, 4, {0xFF0000, 0x0000FF}, {{std::vector<uint8_t>(24, 0), 25},
                                                                          {std::vector<uint8_t>(24, 1), 5}});
    auto control = quillo::com::MakeObject<CGifviewCtl>();
    // Sets a file name beforehand, so the empty name after InsertImage shows that the stream's
    // image replaced it.
    ASSERT_EQ(control->SelectFile(CComBSTR(L"/nowhere/before.gif")), S_OK);
    CComPtr<IStream> stream = StreamOf(std::vector<unsigned char>(gif.begin(), gif.end()));
    ASSERT_EQ(control->InsertImage(stream), S_OK);
    EXPECT_EQ(control->FileName(), L"");
    ASSERT_TRUE(control->CurrentImage());
    EXPECT_EQ(control->CurrentImage()->FrameCount(), 2u);
    EXPECT_EQ(control->CurrentImage()->GetFrameDelay(), 250u);
    DibCanvas canvas(20, 20);
    ASSERT_EQ(control->PlayOnWnd(canvas.Dc(), 0, 0, 6, 4), S_OK);
    ASSERT_TRUE(gifview::TimerWindowOf(5)) << "250 ms: bucket 5";
    EXPECT_EQ(canvas.Probe().At(3, 2), 0xFF0000u);

    // Junk or no stream: no image, S_FALSE, and the timer left.
    const std::vector<unsigned char> junk(100, 0x5A);
    // A failed insert doesn't keep the old picture, unlike a refused bitmap call: the image is
    // dropped and the control leaves its timer, so no tick can reach an image that is gone.
    EXPECT_EQ(control->InsertImage(StreamOf(junk)), S_FALSE);
    EXPECT_FALSE(control->CurrentImage());
    EXPECT_FALSE(gifview::TimerWindowOf(5));
    EXPECT_EQ(control->InsertImage(nullptr), S_FALSE);
}

TEST_F(GifviewControl, PlayTellsTheSiteTheImageSizeAndRepaintsInPlace) {
    HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, nullptr, nullptr, nullptr,
                                  nullptr);
    // The site is declared outside the block that holds the control, so it outlives every
    // reference the control takes. The count of 1 after the block shows that all of them were
    // released.
    RecordingSite site(window, RECT{10, 10, 60, 60});
    {
        auto control = quillo::com::MakeObject<CGifviewCtl>();
        // Draw target 1 marks play at a site, and it is set even when there is no image to play.
        EXPECT_EQ(control->Play(), S_FALSE) << "no image";
        EXPECT_EQ(control->DrawTarget(), 1);
        // The site has to be set before the verb, because in-place activation gets its window and
        // position from it.
        ASSERT_EQ(control->SetClientSite(site.Site()), S_OK);
        ASSERT_EQ(control->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, window, nullptr), S_OK);
        ASSERT_EQ(control->SelectFile(CComBSTR(SolidGif("play.gif", 24, 16, {0xFF0000, 0x00FF00}, {10, 10}))), S_OK);
        // Drops the events of activation and file selection, so the exact list below belongs to
        // Play alone.
        site.Clear();
        ASSERT_EQ(control->Play(), S_OK);
        EXPECT_EQ(site.events, (std::vector<std::string>{"OnPosRectChange", "InvalidateRect"}));
        // Right and bottom equal the image's width and height, 24 and 16. They are not offset by
        // the site's own origin of 10,10, which would give 34 and 26.
        EXPECT_EQ(site.posRect.right, 24);
        EXPECT_EQ(site.posRect.bottom, 16);
        EXPECT_EQ(control->CurrentImage()->ActiveFrame(), 1u) << "Play steps the animation";
        control->Close(OLECLOSE_NOSAVE);
    }
    EXPECT_EQ(site.refs, 1);
    DestroyWindow(window);
}

TEST_F(GifviewControl, TheGdiplusStartUpEndsOnceAndNothingIsDrawnAfterTheRelease) {
    // A baseline rather than zero, because the counter covers the whole process.
    const long before = gifview::LiveGdiplusStartups();
    {
        auto control = quillo::com::MakeObject<CGifviewCtl>();
        EXPECT_EQ(gifview::LiveGdiplusStartups(), before + 1);
        // The next steps give the control everything the release has to undo: a bitmap, an
        // animated image and a place in a timer window. Its 100 ms delay puts it in bucket 2.
        ASSERT_EQ(control->PlayImageFromBitmapData(CComBSTR(L"0000FFFF"), 4, 1, 1), S_OK);
        ASSERT_EQ(control->SelectFile(CComBSTR(SolidGif("r.gif", 8, 8, {0xFF0000, 0x00FF00}, {10, 10}))), S_OK);
        DibCanvas canvas(20, 20);
        ASSERT_EQ(control->PlayOnWnd(canvas.Dc(), 0, 0, 8, 8), S_OK);
        ASSERT_TRUE(gifview::TimerWindowOf(2));
        EXPECT_EQ(control->ReleaseResource(), S_OK);
        EXPECT_EQ(gifview::LiveGdiplusStartups(), before);
        EXPECT_FALSE(gifview::TimerWindowOf(2)) << "stopped";
        EXPECT_FALSE(control->CurrentImage());
        // The second call must do nothing. Ending the start-up again would take the count below
        // the baseline and could shut GDI+ down for other users in the process.
        EXPECT_EQ(control->ReleaseResource(), S_OK);
        EXPECT_EQ(gifview::LiveGdiplusStartups(), before);
        DibCanvas after(20, 20);
        const RECTL bounds{0, 0, 20, 20};
        CComPtr<IViewObject> view;
        ASSERT_EQ(control->QueryInterface(IID_IViewObject, reinterpret_cast<void**>(&view)), S_OK);
        // A host may still ask a released control to draw. It must answer S_OK without touching
        // GDI+ or the canvas, so all pixels stay white.
        EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, after.Dc(), &bounds, nullptr, nullptr, 0),
                  S_OK);
        EXPECT_EQ(after.Probe().CountOther(QRect(0, 0, 20, 20), 0xFFFFFF), 0);
    }
    EXPECT_EQ(gifview::LiveGdiplusStartups(), before) << "the final release does not end it again";
}

}  // namespace
}  // namespace quillo::test

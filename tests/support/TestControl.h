// TestControl: a full control on the ATL control base for tests of containers and of the base itself. It draws its
// bounds as a filled rectangle of its colour, records the messages its map sees ("WM_LBUTTONDOWN", ...; WM_TIMER
// and the button press are handled, everything else is not), fires a two-argument event (BSTR text, long number;
// DISPID 1 of DIID_ITestControlEvents) over its connection point, keeps a short text (at most 64 characters) in its
// stream as a 32-bit length and UTF-16LE units, and changes its text through the property notifications
// (request edit, dirty, changed, view change). Windowed only when windowOnly is set. Made with MakeObject; its
// class may be registered with RegisterTestControl (ProgID "Quillo.TestControl.1", MiscStatus 131473). Header-only.
#pragma once

#include <string>
#include <vector>

#include <atlcom.h>
#include <atlctl.h>
#include <oleauto.h>
#include <qcom.h>
#include <windows.h>

namespace quillo::test {

inline constexpr CLSID CLSID_TestControl = quillo::com::MakeGuid("3C1A8B52-7D4E-4F10-9B2C-5E8F0A1D2C31");
inline constexpr IID DIID_ITestControlEvents = quillo::com::MakeGuid("3C1A8B52-7D4E-4F10-9B2C-5E8F0A1D2C32");

struct ITestControl : IDispatch {
    static constexpr IID uuid = quillo::com::MakeGuid("3C1A8B52-7D4E-4F10-9B2C-5E8F0A1D2C33");
    using base_interface = IDispatch;

    virtual HRESULT STDMETHODCALLTYPE put_Text(BSTR text) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Text(BSTR* text) = 0;
};

class TestControl
    : public quillo::com::DispatchObject<ITestControl, IOleObjectImpl<TestControl>,
                                         IOleInPlaceObjectWindowlessImpl<TestControl>,
                                         IOleInPlaceActiveObjectImpl<TestControl>, IViewObjectExImpl<TestControl>,
                                         IOleControlImpl<TestControl>, IPersistStreamInitImpl<TestControl>,
                                         IConnectionPointContainerImpl<TestControl>,
                                         IProvideClassInfo2Impl<&CLSID_TestControl, &DIID_ITestControlEvents>>,
      public CComControl<TestControl>,
      public IConnectionPointImpl<TestControl, &DIID_ITestControlEvents>,
      public IConnectionPointImpl<TestControl, &IID_IPropertyNotifySink> {
public:
    static constexpr DISPID kTextId = 1;
    static constexpr size_t kMaxText = 64;

    explicit TestControl(bool windowOnly = false, COLORREF color = RGB(200, 30, 30)) : color(color) {
        m_bWindowOnly = windowOnly;
        m_bRecomposeOnResize = true;
        m_bResizeNatural = true;
        ++alive;
    }
    ~TestControl() override { --alive; }

    static const CLSID& GetObjectCLSID() { return CLSID_TestControl; }
    DECLARE_VIEW_STATUS(VIEWSTATUS_SOLIDBKGND | VIEWSTATUS_OPAQUE)

    BEGIN_CONNECTION_POINT_MAP(TestControl)
    CONNECTION_POINT_ENTRY(DIID_ITestControlEvents)
    CONNECTION_POINT_ENTRY(IID_IPropertyNotifySink)
    END_CONNECTION_POINT_MAP()

    BEGIN_MSG_MAP(TestControl)
    MESSAGE_HANDLER(WM_LBUTTONDOWN, OnButtonDown)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
    MESSAGE_RANGE_HANDLER(WM_CREATE, 0xFFFF, Record)
    CHAIN_MSG_MAP(CComControl<TestControl>)
    END_MSG_MAP()

    HRESULT OnDraw(ATL_DRAWINFO& di) override {
        const RECT r{di.prcBounds->left, di.prcBounds->top, di.prcBounds->right, di.prcBounds->bottom};
        HBRUSH brush = ::CreateSolidBrush(color);
        ::FillRect(di.hdcDraw, &r, brush);
        ::DeleteObject(brush);
        ++draws;
        lastBounds = r;
        return S_OK;
    }

    // Fires event 1 to every sink in order; answers the last Invoke's result (S_OK without sinks).
    HRESULT Fire_Clicked(const wchar_t* text, LONG number) {
        using Events = IConnectionPointImpl<TestControl, &DIID_ITestControlEvents>;
        HRESULT last = S_OK;
        for (int i = 0; i < Events::m_vec.GetSize(); ++i) {
            CComPtr<IUnknown> sink = Events::m_vec.GetAt(i);
            CComPtr<IDispatch> disp;
            if (!sink || FAILED(sink.QueryInterface(&disp))) continue;
            VARIANT args[2];
            args[1].vt = VT_BSTR;
            args[1].bstrVal = ::SysAllocString(text);
            args[0].vt = VT_I4;
            args[0].lVal = number;
            DISPPARAMS params{args, nullptr, 2, 0};
            last = disp->Invoke(1, IID_NULL, 0x400, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
            ::VariantClear(&args[1]);
        }
        return last;
    }

    // Recorded into calls, then the base's work.
    HRESULT STDMETHODCALLTYPE SetExtent(DWORD aspect, SIZEL* size) override {
        if (size) calls.push_back("SetExtent " + std::to_string(size->cx) + "x" + std::to_string(size->cy));
        return IOleObjectImpl<TestControl>::SetExtent(aspect, size);
    }
    HRESULT STDMETHODCALLTYPE SetObjectRects(LPCRECT pos, LPCRECT clip) override {
        if (pos)
            calls.push_back("SetObjectRects " + std::to_string(pos->right - pos->left) + "x" +
                            std::to_string(pos->bottom - pos->top));
        return IOleInPlaceObjectWindowlessImpl<TestControl>::SetObjectRects(pos, clip);
    }
    HRESULT STDMETHODCALLTYPE InitNew() override {
        calls.push_back("InitNew");
        return IPersistStreamInitImpl<TestControl>::InitNew();
    }
    HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* site) override {
        calls.push_back(site ? "SetClientSite" : "SetClientSite(NULL)");
        return IOleObjectImpl<TestControl>::SetClientSite(site);
    }

    // ITestControl
    HRESULT STDMETHODCALLTYPE put_Text(BSTR value) override {
        const std::wstring next = value ? std::wstring(value, ::SysStringLen(value)) : std::wstring();
        if (next.size() > kMaxText) return E_INVALIDARG;
        if (FireOnRequestEdit(kTextId) == S_FALSE) return S_FALSE;
        text = next;
        SetDirty(TRUE);
        FireOnChanged(kTextId);
        FireViewChange();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Text(BSTR* value) override {
        if (!value) return E_POINTER;
        *value = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return S_OK;
    }

    // The stream: 32-bit length, then the UTF-16LE units; a longer length or a short stream fails and changes nothing.
    HRESULT IPersistStreamInit_Load(LPSTREAM stream, const ATL_PROPMAP_ENTRY*) {
        unsigned char head[4];
        ULONG read = 0;
        if (FAILED(stream->Read(head, 4, &read)) || read != 4) return E_FAIL;
        const uint32_t count = head[0] | head[1] << 8 | head[2] << 16 | static_cast<uint32_t>(head[3]) << 24;
        if (count > kMaxText) return E_FAIL;
        std::vector<unsigned char> units(count * 2);
        if (count && (FAILED(stream->Read(units.data(), count * 2, &read)) || read != count * 2)) return E_FAIL;
        std::wstring loaded;
        for (uint32_t i = 0; i < count; ++i) loaded.push_back(static_cast<wchar_t>(units[2 * i] | units[2 * i + 1] << 8));
        text = loaded;
        return S_OK;
    }
    HRESULT IPersistStreamInit_Save(LPSTREAM stream, BOOL, const ATL_PROPMAP_ENTRY*) {
        std::vector<unsigned char> bytes;
        const uint32_t count = static_cast<uint32_t>(text.size());
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(count >> (8 * i)));
        for (wchar_t c : text) {
            bytes.push_back(static_cast<unsigned char>(c & 0xFF));
            bytes.push_back(static_cast<unsigned char>((c >> 8) & 0xFF));
        }
        ULONG written = 0;
        const HRESULT hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
        if (FAILED(hr)) return hr;
        return written == bytes.size() ? S_OK : STG_E_MEDIUMFULL;
    }

    LRESULT OnButtonDown(UINT, WPARAM, LPARAM, BOOL&) {
        messages.push_back("WM_LBUTTONDOWN");
        return 0;
    }
    LRESULT OnTimer(UINT, WPARAM wParam, LPARAM, BOOL&) {
        messages.push_back("WM_TIMER " + std::to_string(wParam));
        return 7;
    }
    // Records the rest and leaves them unhandled.
    LRESULT Record(UINT uMsg, WPARAM, LPARAM, BOOL& bHandled) {
        if (uMsg == WM_DESTROY) messages.push_back("WM_DESTROY");
        if (uMsg == WM_KEYDOWN) messages.push_back("WM_KEYDOWN");
        bHandled = FALSE;
        return 0;
    }

    static inline int alive = 0;  // controls not yet released
    COLORREF color;
    std::wstring text;
    std::vector<std::string> messages;
    std::vector<std::string> calls;  // SetClientSite, InitNew, SetExtent, SetObjectRects
    int draws = 0;
    RECT lastBounds{};

protected:
    HRESULT InvokeMember(DISPID member, WORD flags, const quillo::com::DispArgs& args, VARIANT* result) override {
        if (member != kTextId) return DISP_E_MEMBERNOTFOUND;
        if (flags & DISPATCH_PROPERTYPUT) {
            std::wstring value;
            const HRESULT hr = args.GetText(0, &value);
            if (FAILED(hr)) return hr;
            CComBSTR b(value);
            return put_Text(b);
        }
        if (!result) return S_OK;
        result->vt = VT_BSTR;
        return get_Text(&result->bstrVal);
    }
};

// Serves TestControl in this process (a built-in class) and writes its ProgID and MiscStatus keys.
inline void RegisterTestControl() {
    quillo::com::RegisterBuiltinClass(CLSID_TestControl, quillo::com::CreatorOf<TestControl>());
    const std::wstring clsid = quillo::com::GuidToString(CLSID_TestControl);
    quillo::com::SetClassesRootText(L"Quillo.TestControl.1\\CLSID", nullptr, clsid);
    quillo::com::SetClassesRootText(L"CLSID\\" + clsid, nullptr, L"Test control");
    quillo::com::SetClassesRootText(L"CLSID\\" + clsid + L"\\ProgID", nullptr, L"Quillo.TestControl.1");
    quillo::com::SetClassesRootText(L"CLSID\\" + clsid + L"\\MiscStatus", nullptr, L"0");
    quillo::com::SetClassesRootText(L"CLSID\\" + clsid + L"\\MiscStatus\\1", nullptr, L"131473");
}

}  // namespace quillo::test

// Calls the client control's IDispatch::Invoke with an arbitrary DISPID, flags and arguments of any VARIANT type
// (by value and by reference, named or not) over a main object that records the calls: every call answers S_OK or
// a DISP_E_* code and leaves nothing behind.
#include <oleauto.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "QuilloPAx/Control/QuilloPAxCtrl.h"
#include "tests/support/fakezq/RecordingQuilloMain.h"
#include "fuzz/QuilloPAx/FuzzInput.h"

namespace {

class Input : public quillo::fuzz::FuzzInput {
public:
    using FuzzInput::FuzzInput;
    // Yields 0 to 23 UTF-16 units, each built from two input bytes. A unit may be zero, and since
    // Make passes c_str() to SysAllocString, the BSTR then ends before that unit.
    std::wstring Text() {
        std::wstring text;
        for (size_t n = Byte() % 24; n > 0; --n) text.push_back(static_cast<wchar_t>(Byte() | Byte() << 8));
        return text;
    }
};

// Storage that by-reference arguments point at, kept until the call returns.
struct Refs {
    LONG number = 0;
    VARIANT_BOOL flag = 0;
    BSTR text = nullptr;
    VARIANT variant{};
    double real = 0;
};

// One byte picks the argument's type; byte 18, for example, gives 18 % 16 = 2, a VT_I2. The
// by-reference cases store pointers into refs, so refs must stay in place and alive until Invoke
// has returned and the results are released.
VARIANT Make(Input& in, Refs& refs) {
    VARIANT v;
    VariantInit(&v);
    switch (in.Byte() % 16) {
    case 0: break;
    case 1: v.vt = VT_NULL; break;
    case 2: v.vt = VT_I2; v.iVal = static_cast<SHORT>(in.Word()); break;
    case 3: v.vt = VT_I4; v.lVal = static_cast<LONG>(in.Word()); break;
    case 4: v.vt = VT_UI4; v.ulVal = in.Word(); break;
    case 5: v.vt = VT_R8; v.dblVal = static_cast<double>(static_cast<int32_t>(in.Word())) / 7.0; break;
    case 6: v.vt = VT_BOOL; v.boolVal = static_cast<VARIANT_BOOL>(in.Word()); break;
    case 7: v.vt = VT_BSTR; v.bstrVal = SysAllocString(in.Text().c_str()); break;
    case 8: v.vt = VT_BSTR; v.bstrVal = nullptr; break;
    case 9: v.vt = VT_DISPATCH; v.pdispVal = nullptr; break;
    case 10: v.vt = VT_UNKNOWN; v.punkVal = nullptr; break;
    case 11: v.vt = VT_BYREF | VT_I4; v.plVal = &refs.number; refs.number = static_cast<LONG>(in.Word()); break;
    case 12: v.vt = VT_BYREF | VT_BSTR; v.pbstrVal = &refs.text; break;
    case 13: v.vt = VT_BYREF | VT_VARIANT; v.pvarVal = &refs.variant; break;
    case 14: v.vt = VT_BYREF | VT_BOOL; v.pboolVal = &refs.flag; break;
    // The mask drops the VT_ARRAY and VT_BYREF bits, so the caller's cleanup treats the value as
    // held by value, and the zeroed payload gives VariantClear a null pointer to look at.
    default: v.vt = static_cast<VARTYPE>(in.Word() & 0x0FFF); v.llVal = 0; break;  // any other type, no payload
    }
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The recorder outlives a single input, so its call list and text are reset before each run;
    // otherwise calls would pile up across inputs.
    static quillo::test::RecordingQuilloMain main;
    main.calls.clear();
    main.text = L"answer";
    CComPtr<IDispatch> control;
    if (FAILED(CQuilloPAxCtrl::CreateInstance(&main, IID_IDispatch, reinterpret_cast<void**>(&control)))) abort();

    Input in(data, size);
    // Going through int8_t makes negative DISPIDs reachable: byte 0xFF becomes -1, and the range
    // is -128 to 127.
    const DISPID member = static_cast<DISPID>(static_cast<int8_t>(in.Byte()));
    const WORD flags = static_cast<WORD>(in.Byte() & 0x0F);
    const UINT count = in.Byte() % 7;
    // Named arguments are part of the total, so named never exceeds count: with count 3 it is 0 to
    // 3.
    const UINT named = count ? in.Byte() % (count + 1) : 0;
    // Sized before the loop because the arguments point into its elements; growing the vector
    // later would move them.
    std::vector<Refs> refs(count);
    std::vector<VARIANT> args;
    for (UINT i = 0; i < count; ++i) args.push_back(Make(in, refs[i]));
    std::vector<DISPID> names(named, DISPID_PROPERTYPUT);
    DISPPARAMS params{args.empty() ? nullptr : args.data(), names.empty() ? nullptr : names.data(), count, named};
    VARIANT result;
    VariantInit(&result);
    const HRESULT hr = control->Invoke(member, IID_NULL, 0x400, flags, &params, in.Byte() & 1 ? &result : nullptr,
                                       nullptr, nullptr);
    // Accepts S_OK and codes of the form 0x8002xxxx: DISP_E_TYPEMISMATCH (0x80020005) passes,
    // while S_FALSE (1) or E_FAIL (0x80004005) aborts.
    if (hr != S_OK && (static_cast<uint32_t>(hr) & 0xFFFF0000u) != 0x80020000u) abort();
    VariantClear(&result);
    // A by-reference argument owns nothing itself; the strings and variants it points at are
    // released from refs below, including a value the call may have stored there.
    for (VARIANT& v : args)
        if (!(v.vt & VT_BYREF)) VariantClear(&v);
    for (Refs& r : refs) {
        SysFreeString(r.text);
        VariantClear(&r.variant);
    }
    return 0;
}

/*
 * Carries arguments into and out of IDispatch calls. On the called side, DispArgs wraps the
 * caller's DISPPARAMS: its getters convert an argument into a local value, and its setters write
 * through by-reference arguments once OutSlot has checked the slot. On the calling side, DispCall
 * collects VARIANTs in reading order and its Invoke turns them round for the target. LookupDispIds
 * resolves the member name that such a call needs first.
 */
#include <qcom.h>

namespace quillo::com {

namespace {
OLECHAR AsciiLower(OLECHAR c) { return c >= L'A' && c <= L'Z' ? static_cast<OLECHAR>(c - L'A' + L'a') : c; }
}  // namespace

// COM passes rgvarg last argument first, so with cArgs 3 index 0 reads rgvarg[2] and index 2 reads
// rgvarg[0]. A missing block or an index past the end gives null, which the callers turn into
// DISP_E_BADPARAMCOUNT.
VARIANT* DispArgs::At(UINT index) const {
  if (!params_ || index >= params_->cArgs || !params_->rgvarg) return nullptr;
  return &params_->rgvarg[params_->cArgs - 1 - index];
}

HRESULT DispArgs::GetLong(UINT index, LONG* out) const {
  VARIANT* arg = At(index);
  if (!arg) return DISP_E_BADPARAMCOUNT;
  VARIANT v;
  VariantInit(&v);
  // Converting into a local leaves the caller's argument as it was, and *out is written only on
  // success. The result is a plain number, so the local needs no VariantClear.
  HRESULT hr = VariantChangeType(&v, arg, 0, VT_I4);
  if (FAILED(hr)) return hr;
  *out = v.lVal;
  return S_OK;
}

HRESULT DispArgs::GetBool(UINT index, VARIANT_BOOL* out) const {
  VARIANT* arg = At(index);
  if (!arg) return DISP_E_BADPARAMCOUNT;
  VARIANT v;
  VariantInit(&v);
  HRESULT hr = VariantChangeType(&v, arg, 0, VT_BOOL);
  if (FAILED(hr)) return hr;
  *out = v.boolVal;
  return S_OK;
}

HRESULT DispArgs::GetText(UINT index, std::wstring* out) const {
  VARIANT* arg = At(index);
  if (!arg) return DISP_E_BADPARAMCOUNT;
  VARIANT v;
  VariantInit(&v);
  HRESULT hr = VariantChangeType(&v, arg, 0, VT_BSTR);
  if (FAILED(hr)) return hr;
  // SysStringLen gives 0 for a null BSTR, so null text becomes an empty string; the explicit
  // length also keeps embedded null characters.
  out->assign(v.bstrVal ? v.bstrVal : L"", SysStringLen(v.bstrVal));
  VariantClear(&v);
  return S_OK;
}

HRESULT DispArgs::GetVariant(UINT index, VARIANT* out) const {
  VARIANT* arg = At(index);
  if (!arg) return DISP_E_BADPARAMCOUNT;
  VariantInit(out);
  return VariantCopyInd(out, arg);
}

namespace {
// Accepts an argument only when its type is exactly the by-reference form of vt: for VT_I4,
// VT_BYREF | VT_I4 passes, while a plain VT_I4 gives DISP_E_TYPEMISMATCH. The setters can then
// write through the matching union pointer without converting.
VARIANT* OutSlot(const DispArgs& args, UINT index, VARTYPE vt, HRESULT* hr) {
  VARIANT* arg = args.At(index);
  if (!arg) {
    *hr = DISP_E_BADPARAMCOUNT;
    return nullptr;
  }
  if (arg->vt != (VT_BYREF | vt) || !arg->byref) {
    *hr = DISP_E_TYPEMISMATCH;
    return nullptr;
  }
  *hr = S_OK;
  return arg;
}
}  // namespace

HRESULT DispArgs::SetOutText(UINT index, const std::wstring& value) const {
  HRESULT hr;
  VARIANT* arg = OutSlot(*this, index, VT_BSTR, &hr);
  if (!arg) return hr;
  // Allocating before freeing keeps the caller's old string in place when memory runs out.
  BSTR fresh = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
  if (!fresh) return E_OUTOFMEMORY;
  SysFreeString(*arg->pbstrVal);
  *arg->pbstrVal = fresh;
  return S_OK;
}

HRESULT DispArgs::SetOutBool(UINT index, VARIANT_BOOL value) const {
  HRESULT hr;
  VARIANT* arg = OutSlot(*this, index, VT_BOOL, &hr);
  if (!arg) return hr;
  *arg->pboolVal = value;
  return S_OK;
}

HRESULT DispArgs::SetOutLong(UINT index, LONG value) const {
  HRESULT hr;
  VARIANT* arg = OutSlot(*this, index, VT_I4, &hr);
  if (!arg) return hr;
  *arg->plVal = value;
  return S_OK;
}

HRESULT DispArgs::SetOutVariant(UINT index, const VARIANT& value) const {
  HRESULT hr;
  VARIANT* arg = OutSlot(*this, index, VT_VARIANT, &hr);
  if (!arg) return hr;
  return VariantCopy(arg->pvarVal, &value);
}

HRESULT DispArgs::SetOutDispatch(UINT index, IDispatch* value) const {
  HRESULT hr;
  VARIANT* arg = OutSlot(*this, index, VT_DISPATCH, &hr);
  if (!arg) return hr;
  // AddRef comes before Release, so an object that is already in the slot survives being stored
  // there again.
  if (value) value->AddRef();
  if (*arg->ppdispVal) (*arg->ppdispVal)->Release();
  *arg->ppdispVal = value;
  return S_OK;
}

DispCall::DispCall(IDispatch* target, DISPID member, WORD flags) : target_(target), member_(member), flags_(flags) {}

DispCall::~DispCall() {
  for (auto& v : args_) VariantClear(&v);
}

namespace {
VARIANT MakeVariant(VARTYPE vt) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  return v;
}
}  // namespace

DispCall& DispCall::InLong(LONG value) {
  VARIANT v = MakeVariant(VT_I4);
  v.lVal = value;
  args_.push_back(v);
  return *this;
}

DispCall& DispCall::InBool(bool value) {
  VARIANT v = MakeVariant(VT_BOOL);
  v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  args_.push_back(v);
  return *this;
}

DispCall& DispCall::InText(const OLECHAR* value) {
  VARIANT v = MakeVariant(VT_BSTR);
  v.bstrVal = value ? SysAllocString(value) : nullptr;
  args_.push_back(v);
  return *this;
}

DispCall& DispCall::InVariant(const VARIANT& value) {
  VARIANT v;
  VariantInit(&v);
  VariantCopy(&v, &value);
  args_.push_back(v);
  return *this;
}

// Stores the address, not the string, so the variable must live until Invoke returns. It must also
// be initialised, because a callee that uses SetOutText frees the old string.
DispCall& DispCall::OutText(BSTR* value) {
  VARIANT v = MakeVariant(VT_BYREF | VT_BSTR);
  v.pbstrVal = value;
  args_.push_back(v);
  return *this;
}

DispCall& DispCall::OutBool(VARIANT_BOOL* value) {
  VARIANT v = MakeVariant(VT_BYREF | VT_BOOL);
  v.pboolVal = value;
  args_.push_back(v);
  return *this;
}

DispCall& DispCall::OutLong(LONG* value) {
  VARIANT v = MakeVariant(VT_BYREF | VT_I4);
  v.plVal = value;
  args_.push_back(v);
  return *this;
}

DispCall& DispCall::OutVariant(VARIANT* value) {
  VARIANT v = MakeVariant(VT_BYREF | VT_VARIANT);
  v.pvarVal = value;
  args_.push_back(v);
  return *this;
}

DispCall& DispCall::OutDispatch(IDispatch** value) {
  VARIANT v = MakeVariant(VT_BYREF | VT_DISPATCH);
  v.ppdispVal = value;
  args_.push_back(v);
  return *this;
}

HRESULT DispCall::Invoke(VARIANT* result) {
  if (!target_) return E_POINTER;
  // The copy is shallow and is not cleared here; args_ still owns the contents.
  std::vector<VARIANT> reversed(args_.rbegin(), args_.rend());  // Invoke wants the last argument first
  DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  return target_->Invoke(member_, IID_NULL, 0, flags_, &params, result, nullptr, nullptr);
}

// Resolves names[0] without regard to ASCII case. With two names the first can still get its id,
// but the second gets DISPID_UNKNOWN and the call returns DISP_E_UNKNOWNNAME.
HRESULT LookupDispIds(std::span<const DispMember> members, LPOLESTR* names, UINT count, DISPID* ids) {
  if (!ids || (count > 0 && !names)) return E_POINTER;
  HRESULT result = S_OK;
  for (UINT i = 0; i < count; ++i) {
    ids[i] = DISPID_UNKNOWN;
    if (i > 0) {
      result = DISP_E_UNKNOWNNAME;  // named arguments are not supported
      continue;
    }
    for (const DispMember& m : members) {
      const OLECHAR* a = m.name;
      const OLECHAR* b = names[i];
      while (*a && *b && AsciiLower(*a) == AsciiLower(*b)) {
        ++a;
        ++b;
      }
      // Both strings must end together, or Open would match OpenFile.
      if (*a == 0 && *b == 0) {
        ids[i] = m.id;
        break;
      }
    }
    if (ids[i] == DISPID_UNKNOWN) result = DISP_E_UNKNOWNNAME;
  }
  return result;
}

}  // namespace quillo::com

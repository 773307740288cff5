/*
 * Initialises, clears, copies and converts VARIANT values. A variant owns its BSTR or interface
 * reference unless VT_BYREF is set, in which case it merely points at someone else's value.
 * Conversions first replace a by-reference source with a direct copy, then read it into a Number,
 * and from that build the target type with range checks. Copies and conversions prepare the full
 * result before clearing the destination, so a failure leaves the destination unchanged.
 */
#include <oleauto.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <limits>
#include <string>

// Overwrites without releasing, so it is meant for fresh storage; a variant that already owns
// something needs VariantClear.
void VariantInit(VARIANTARG* pvarg) {
  if (!pvarg) return;
  pvarg->vt = VT_EMPTY;
  pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
  pvarg->llVal = 0;
}

HRESULT VariantClear(VARIANTARG* pvarg) {
  if (!pvarg) return E_INVALIDARG;
  // A by-reference variant owns nothing, so what it points at must not be freed here.
  if (!(pvarg->vt & VT_BYREF)) {
    switch (pvarg->vt) {
      case VT_BSTR:
        SysFreeString(pvarg->bstrVal);
        break;
      case VT_UNKNOWN:
      case VT_DISPATCH:
        if (pvarg->punkVal) pvarg->punkVal->Release();
        break;
      default:
        break;
    }
  }
  VariantInit(pvarg);
  return S_OK;
}

namespace {
// Types that a plain member copy, plus a BSTR duplicate or an AddRef, can reproduce. Arrays and
// the rest are refused, as a bitwise copy would give two owners of the same data.
bool IsSimple(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_UI1: case VT_UI2:
    case VT_UI4: case VT_UI8: case VT_INT: case VT_UINT: case VT_R4: case VT_R8: case VT_DATE: case VT_BOOL:
    case VT_ERROR: case VT_BSTR: case VT_UNKNOWN: case VT_DISPATCH:
      return true;
    default:
      return false;
  }
}
}  // namespace

HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
  if (!pvargDest || !pvargSrc) return E_INVALIDARG;
  // Copying onto itself must stop here, before the clearing below is reached.
  if (pvargDest == pvargSrc) return S_OK;
  if (!(pvargSrc->vt & VT_BYREF) && !IsSimple(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  // For a by-reference source this is already the whole copy: the destination points at the same
  // outside value.
  VARIANT copy = *pvargSrc;
  if (copy.vt == VT_BSTR && copy.bstrVal) {
    // Copied by length, so embedded null characters survive.
    copy.bstrVal = SysAllocStringLen(pvargSrc->bstrVal, SysStringLen(pvargSrc->bstrVal));
    if (!copy.bstrVal) return E_OUTOFMEMORY;
  } else if ((copy.vt == VT_UNKNOWN || copy.vt == VT_DISPATCH) && copy.punkVal) {
    copy.punkVal->AddRef();
  }
  // Cleared only after the new reference or string is secured, because the old destination may
  // hold the last reference that keeps the source object alive.
  VariantClear(pvargDest);
  *pvargDest = copy;
  return S_OK;
}

HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc) {
  if (!pvarDest || !pvargSrc) return E_INVALIDARG;
  if (!(pvargSrc->vt & VT_BYREF)) return VariantCopy(pvarDest, pvargSrc);
  if (!pvargSrc->byref) return E_INVALIDARG;
  VARTYPE vt = pvargSrc->vt & VT_TYPEMASK;
  // The inner variant may be a direct value or a reference itself; the recursion handles both.
  if (vt == VT_VARIANT) return VariantCopyInd(pvarDest, pvargSrc->pvarVal);
  if (!IsSimple(vt) || vt == VT_EMPTY || vt == VT_NULL) return DISP_E_BADVARTYPE;
  // Borrows the string or interface pointer from the source without owning it, so it must not be
  // cleared; VariantCopy makes the owned result.
  VARIANT direct;
  VariantInit(&direct);
  direct.vt = vt;
  // Raw bits are moved by width, with no numeric conversion: a VT_R4, for instance, travels
  // through lVal and is still a float when read back.
  switch (vt) {
    case VT_I1: case VT_UI1: direct.bVal = *pvargSrc->pbVal; break;
    case VT_I2: case VT_UI2: case VT_BOOL: direct.iVal = *pvargSrc->piVal; break;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_ERROR: case VT_R4: direct.lVal = *pvargSrc->plVal; break;
    case VT_I8: case VT_UI8: case VT_R8: case VT_DATE: direct.llVal = *reinterpret_cast<LONGLONG*>(pvargSrc->byref); break;
    case VT_BSTR: direct.bstrVal = *pvargSrc->pbstrVal; break;
    case VT_UNKNOWN: case VT_DISPATCH: direct.punkVal = *pvargSrc->ppunkVal; break;
    default: return DISP_E_BADVARTYPE;
  }
  return VariantCopy(pvarDest, &direct);  // duplicates the BSTR or adds the reference
}

namespace {
// The source value as a double (exact for the integers that fit 53 bits) and as a 64-bit integer.
struct Number {
  // False for values read as floating point. Then d keeps the fraction and s holds the rounded
  // value: 2.7 gives d 2.7 and s 3.
  bool integral = true;
  bool negative = false;
  LONGLONG s = 0;
  ULONGLONG u = 0;
  double d = 0;
};

HRESULT ReadNumber(const VARIANT& v, Number* n) {
  switch (v.vt) {
    case VT_I1: n->s = v.cVal; break;
    case VT_I2: n->s = v.iVal; break;
    case VT_I4: n->s = v.lVal; break;
    case VT_INT: n->s = v.intVal; break;
    case VT_I8: n->s = v.llVal; break;
    // True reads as -1, the numeric value of VARIANT_TRUE, so converting it to VT_I4 gives -1 and
    // not 1.
    case VT_BOOL: n->s = v.boolVal ? -1 : 0; break;
    case VT_UI1: n->u = v.bVal; n->s = static_cast<LONGLONG>(n->u); break;
    case VT_UI2: n->u = v.uiVal; n->s = static_cast<LONGLONG>(n->u); break;
    case VT_UI4: n->u = v.ulVal; n->s = static_cast<LONGLONG>(n->u); break;
    case VT_UINT: n->u = v.uintVal; n->s = static_cast<LONGLONG>(n->u); break;
    case VT_UI8:
      n->u = v.ullVal;
      if (n->u > static_cast<ULONGLONG>(std::numeric_limits<LONGLONG>::max())) {
        n->d = static_cast<double>(n->u);
        n->s = std::numeric_limits<LONGLONG>::max();
        return S_OK;
      }
      n->s = static_cast<LONGLONG>(n->u);
      break;
    case VT_R4:
    case VT_R8: {
      double d = v.vt == VT_R4 ? v.fltVal : v.dblVal;
      if (!std::isfinite(d)) return DISP_E_OVERFLOW;
      // Rounds in the current mode, by default halves to even: 2.5 becomes 2 and 3.5 becomes 4.
      double r = std::nearbyint(d);
      n->integral = false;
      n->d = d;
      // Casting a double outside the 64-bit range is undefined, so the value is pinned before the
      // cast. The bound lies a little inside the true limit of about 9.223e18.
      if (r < -9.2e18 || r > 9.2e18) {
        n->s = r < 0 ? std::numeric_limits<LONGLONG>::min() : std::numeric_limits<LONGLONG>::max();
      } else {
        n->s = static_cast<LONGLONG>(r);
      }
      n->negative = d < 0;
      return S_OK;
    }
    case VT_BSTR: {
      std::wstring text = v.bstrVal ? std::wstring(v.bstrVal, SysStringLen(v.bstrVal)) : std::wstring();
      size_t start = text.find_first_not_of(L" \t");
      size_t end = text.find_last_not_of(L" \t");
      if (start == std::wstring::npos) return DISP_E_TYPEMISMATCH;
      text = text.substr(start, end - start + 1);
      // wcstoll sets errno on overflow but does not reset it, so an old value would spoil the test
      // below.
      errno = 0;
      wchar_t* stop = nullptr;
      long long s = std::wcstoll(text.c_str(), &stop, 10);
      // The integer reading holds only if it used up the whole text, which keeps large integers
      // exact. "42" ends here, while "2.5" and "1e3" stop early and are read again as doubles.
      if (stop && *stop == 0 && errno == 0) {
        n->s = s;
        break;
      }
      errno = 0;
      double d = std::wcstod(text.c_str(), &stop);
      if (!stop || *stop != 0 || text.empty()) return DISP_E_TYPEMISMATCH;
      if (errno == ERANGE) return DISP_E_OVERFLOW;
      VARIANT real;
      VariantInit(&real);
      real.vt = VT_R8;
      real.dblVal = d;
      // Goes through the VT_R8 case, so text gets the same rounding and the same refusal of
      // infinities.
      return ReadNumber(real, n);
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
  n->negative = n->s < 0;
  n->d = static_cast<double>(n->s);
  if (n->u == 0 && n->s > 0) n->u = static_cast<ULONGLONG>(n->s);
  return S_OK;
}

template <class T>
bool FitsSigned(const Number& n) {
  // Compares in 64 bits before narrowing, so 40000 is refused for a SHORT instead of wrapping to a
  // negative number.
  return n.s >= static_cast<LONGLONG>(std::numeric_limits<T>::min()) &&
         n.s <= static_cast<LONGLONG>(std::numeric_limits<T>::max());
}
template <class T>
bool FitsUnsigned(const Number& n) {
  return !n.negative && static_cast<ULONGLONG>(n.s) <= static_cast<ULONGLONG>(std::numeric_limits<T>::max());
}
}  // namespace

HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT, VARTYPE vt) {
  if (!pvargDest || !pvarSrc) return E_INVALIDARG;
  if (pvarSrc->vt & VT_BYREF) {
    // Works on a direct copy that this call owns and clears again whether the conversion succeeds
    // or not.
    VARIANT direct;
    VariantInit(&direct);
    HRESULT hr = VariantCopyInd(&direct, pvarSrc);
    if (FAILED(hr)) return hr;
    hr = VariantChangeType(pvargDest, &direct, 0, vt);
    VariantClear(&direct);
    return hr;
  }
  if (pvarSrc->vt == vt) return VariantCopy(pvargDest, pvarSrc);

  VARIANT out;
  VariantInit(&out);
  out.vt = vt;
  if (vt == VT_EMPTY) {
    // any value may be emptied
  } else if (vt == VT_BSTR) {
    std::wstring text;
    Number n;
    if (pvarSrc->vt == VT_EMPTY) {
      text.clear();
    } else if (pvarSrc->vt == VT_BOOL) {
      // Fixed English words, independent of the locale.
      text = pvarSrc->boolVal ? L"True" : L"False";
    } else if (FAILED(ReadNumber(*pvarSrc, &n))) {
      // Each read failure becomes a type mismatch here, including the overflow that an infinite
      // double reports.
      return DISP_E_TYPEMISMATCH;
    } else if (!n.integral) {
      wchar_t buf[64];
      // Fifteen digits hide binary rounding noise: 0.1 + 0.2 prints as 0.3.
      std::swprintf(buf, 64, L"%.15g", n.d);
      text = buf;
    } else if (pvarSrc->vt == VT_UI8) {
      // Taken from the source, as n.s stops at the largest signed value.
      text = std::to_wstring(pvarSrc->ullVal);
    } else {
      text = std::to_wstring(n.s);
    }
    out.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!out.bstrVal) return E_OUTOFMEMORY;
  } else {
    Number n;
    if (pvarSrc->vt == VT_EMPTY) {
      // An empty source converts as zero, or as false for VT_BOOL.
      n = Number{};
    } else if (HRESULT hr = ReadNumber(*pvarSrc, &n); FAILED(hr)) {
      return hr;
    }
    switch (vt) {
      // Both are tested because 0.4 rounds to an s of 0 but still counts as true.
      case VT_BOOL: out.boolVal = (n.s != 0 || n.d != 0) ? VARIANT_TRUE : VARIANT_FALSE; break;
      case VT_I1: if (!FitsSigned<CHAR>(n)) return DISP_E_OVERFLOW; out.cVal = static_cast<CHAR>(n.s); break;
      case VT_I2: if (!FitsSigned<SHORT>(n)) return DISP_E_OVERFLOW; out.iVal = static_cast<SHORT>(n.s); break;
      case VT_I4: if (!FitsSigned<LONG>(n)) return DISP_E_OVERFLOW; out.lVal = static_cast<LONG>(n.s); break;
      case VT_INT: if (!FitsSigned<INT>(n)) return DISP_E_OVERFLOW; out.intVal = static_cast<INT>(n.s); break;
      case VT_I8: out.llVal = n.s; break;
      case VT_UI1: if (!FitsUnsigned<BYTE>(n)) return DISP_E_OVERFLOW; out.bVal = static_cast<BYTE>(n.s); break;
      case VT_UI2: if (!FitsUnsigned<USHORT>(n)) return DISP_E_OVERFLOW; out.uiVal = static_cast<USHORT>(n.s); break;
      case VT_UI4: if (!FitsUnsigned<ULONG>(n)) return DISP_E_OVERFLOW; out.ulVal = static_cast<ULONG>(n.s); break;
      case VT_UINT: if (!FitsUnsigned<UINT>(n)) return DISP_E_OVERFLOW; out.uintVal = static_cast<UINT>(n.s); break;
      case VT_UI8:
        if (n.negative) return DISP_E_OVERFLOW;
        out.ullVal = pvarSrc->vt == VT_UI8 ? pvarSrc->ullVal : static_cast<ULONGLONG>(n.s);
        break;
      case VT_R4: out.fltVal = static_cast<FLOAT>(n.integral ? static_cast<double>(n.s) : n.d); break;
      case VT_R8: out.dblVal = n.integral ? static_cast<double>(n.s) : n.d; break;
      default: return DISP_E_TYPEMISMATCH;
    }
  }
  // Comes last, so the source and destination may be the same variant: nothing in out depends on
  // the old contents.
  VariantClear(pvargDest);
  *pvargDest = out;
  return S_OK;
}

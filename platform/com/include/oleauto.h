#pragma once
// Automation helpers: BSTR allocation and VARIANT handling.

#include "oaidl.h"

// BSTR: the characters are preceded by their length; every BSTR also ends with a zero character. A null BSTR is
// an empty text wherever one is read (SysStringLen answers 0).
BSTR SysAllocString(const OLECHAR* psz);
BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui);
INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz);
INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len);
void SysFreeString(BSTR bstrString);
UINT SysStringLen(BSTR pbstr);
UINT SysStringByteLen(BSTR bstr);

void VariantInit(VARIANTARG* pvarg);
// Frees what the variant owns (its BSTR, its interface reference) and leaves it VT_EMPTY. By-reference variants
// own nothing.
HRESULT VariantClear(VARIANTARG* pvarg);
// Deep copy: the BSTR is duplicated and interfaces are AddRef'ed.
HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);
// Copies the value behind a by-reference variant into an owning one.
HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc);
// Converts between the integer types, VT_BOOL, VT_R4/VT_R8 and VT_BSTR (decimal text); DISP_E_TYPEMISMATCH for
// anything else, DISP_E_OVERFLOW when the value does not fit. pvargDest may equal pvarSrc.
HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt);

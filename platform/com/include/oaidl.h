/*
 * Defines the records and the interface through which a caller uses an object's members at run
 * time. GetIDsOfNames turns names into DISPIDs; Invoke takes such an id, DISPATCH_ flags and a
 * DISPPARAMS of VARIANTs. The answer comes back in a VARIANT, and details of a failure in an
 * EXCEPINFO.
 */
#pragma once
// Automation: VARIANT, DISPPARAMS, EXCEPINFO and IDispatch.

#include "unknwn.h"

struct IDispatch;
struct ITypeInfo;  // type information is not provided by this stand-in (GetTypeInfo answers E_NOTIMPL)

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  // A flag added to a type: VT_BYREF | VT_I4 is 0x4003, and masking with VT_TYPEMASK gives 3
  // again.
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0xfff,
};

// Declared ahead so that pvarVal can point to the record's own type.
typedef struct tagVARIANT VARIANT;
typedef struct tagVARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  // The members share storage and vt alone tells which one is valid, so set both together. The
  // pointer members from plVal on go with VT_BYREF.
  union {
    LONGLONG llVal;
    ULONGLONG ullVal;
    LONG lVal;
    ULONG ulVal;
    INT intVal;
    UINT uintVal;
    SHORT iVal;
    USHORT uiVal;
    CHAR cVal;
    BYTE bVal;
    FLOAT fltVal;
    double dblVal;
    DATE date;
    SCODE scode;
    VARIANT_BOOL boolVal;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    LONG* plVal;
    ULONG* pulVal;
    INT* pintVal;
    UINT* puintVal;
    SHORT* piVal;
    BYTE* pbVal;
    double* pdblVal;
    VARIANT_BOOL* pboolVal;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
    VARIANT* pvarVal;
    void* byref;
  };
} VARIANT;
typedef VARIANT VARIANTARG;
typedef VARIANT* LPVARIANT;
typedef VARIANT* LPVARIANTARG;

// Arguments of IDispatch::Invoke. rgvarg holds the positional arguments LAST FIRST: the caller's first argument
// is rgvarg[cArgs - 1]. Out arguments are VT_BYREF entries pointing at the caller's storage.
typedef struct tagDISPPARAMS {
  VARIANTARG* rgvarg;
  // Names the first cNamedArgs entries of rgvarg. A property put has its value in rgvarg[0] and
  // DISPID_PROPERTYPUT here.
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
} DISPPARAMS;

typedef struct tagEXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  PVOID pvReserved;
  // When set, the receiver calls it to have the strings filled in before reading them.
  HRESULT(STDMETHODCALLTYPE* pfnDeferredFillIn)(struct tagEXCEPINFO*);
  SCODE scode;
} EXCEPINFO, *LPEXCEPINFO;

// Bits that may be combined: method or property get is 0x3.
#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8

#define DISPID_UNKNOWN (-1)
#define DISPID_VALUE 0
#define DISPID_PROPERTYPUT (-3)

struct IDispatch : IUnknown {
  // CComPtr::QueryInterface reads this member as Q::uuid, so an interface needs one to be
  // requested that way.
  static constexpr IID uuid = quillo::com::MakeGuid("00020400-0000-0000-C000-000000000046");
  using base_interface = IUnknown;

  virtual HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                                  DISPID* rgDispId) = 0;
  virtual HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                           DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                                           UINT* puArgErr) = 0;
};
typedef IDispatch* LPDISPATCH;

inline constexpr IID IID_IDispatch = IDispatch::uuid;

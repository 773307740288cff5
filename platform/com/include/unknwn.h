#pragma once
// IUnknown and IClassFactory. Interfaces are abstract classes whose first three slots are QueryInterface, AddRef
// and Release; each carries its IID as the constant `uuid` (see uuidof below).

#include "guiddef.h"

struct IUnknown {
  static constexpr IID uuid = quillo::com::MakeGuid("00000000-0000-0000-C000-000000000046");

  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;

  template <class Q>
  HRESULT QueryInterface(Q** pp) {
    return QueryInterface(Q::uuid, reinterpret_cast<void**>(pp));
  }
};
typedef IUnknown* LPUNKNOWN;

struct IClassFactory : IUnknown {
  static constexpr IID uuid = quillo::com::MakeGuid("00000001-0000-0000-C000-000000000046");
  using base_interface = IUnknown;

  virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) = 0;
};
typedef IClassFactory* LPCLASSFACTORY;

inline constexpr IID IID_IUnknown = IUnknown::uuid;
inline constexpr IID IID_IClassFactory = IClassFactory::uuid;

namespace quillo::com {
// The IID of an interface type (what other compilers write as __uuidof).
template <class T>
constexpr const IID& uuidof() {
  return T::uuid;
}
}  // namespace quillo::com

#pragma once
// Connection points: how an object's event sinks are attached (Advise) and detached (Unadvise).

#include "oaidl.h"

struct IConnectionPointContainer;
struct IEnumConnections;
struct IEnumConnectionPoints;

struct IConnectionPoint : IUnknown {
  static constexpr IID uuid = quillo::com::MakeGuid("B196B286-BAB4-101A-B69C-00AA00341D07");
  using base_interface = IUnknown;

  virtual HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* pIID) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** ppCPC) = 0;
  virtual HRESULT STDMETHODCALLTYPE Advise(IUnknown* pUnkSink, DWORD* pdwCookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unadvise(DWORD dwCookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** ppEnum) = 0;
};

struct IConnectionPointContainer : IUnknown {
  static constexpr IID uuid = quillo::com::MakeGuid("B196B284-BAB4-101A-B69C-00AA00341D07");
  using base_interface = IUnknown;

  virtual HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** ppEnum) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) = 0;
};

inline constexpr IID IID_IConnectionPoint = IConnectionPoint::uuid;
inline constexpr IID IID_IConnectionPointContainer = IConnectionPointContainer::uuid;

/*
 * Declares the callbacks through which a subscriber hears of logon, session, network and power
 * events, grouped into one COM interface per event class. The publisher asks a subscriber for the
 * interface of the event's class and then calls the single method that stands for the event. All
 * methods are pure virtual, so an implementing class must define even those whose events it
 * ignores. Their order fixes the vtable layout that callers and implementers share, so it must not
 * change on one side alone.
 */
#pragma once
// Sink interfaces of the system events: a subscriber implements the ones whose events it wants.

#include <oaidl.h>

// Connection data handed by pointer to the two network calls that take it; dwSize holds the size
// of the structure in bytes.
typedef struct _SENS_QOCINFO {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwOutSpeed;
  DWORD dwInSpeed;
} SENS_QOCINFO, *LPSENS_QOCINFO;

struct ISensLogon : IDispatch {
  static constexpr IID uuid = quillo::com::MakeGuid("D597BAB3-5B9F-11D1-8DD2-00AA004ABD5E");
  using base_interface = IDispatch;
  virtual HRESULT STDMETHODCALLTYPE Logon(BSTR bstrUserName) = 0;
  virtual HRESULT STDMETHODCALLTYPE Logoff(BSTR bstrUserName) = 0;
  virtual HRESULT STDMETHODCALLTYPE StartShell(BSTR bstrUserName) = 0;
  virtual HRESULT STDMETHODCALLTYPE DisplayLock(BSTR bstrUserName) = 0;
  virtual HRESULT STDMETHODCALLTYPE DisplayUnlock(BSTR bstrUserName) = 0;
  virtual HRESULT STDMETHODCALLTYPE StartScreenSaver(BSTR bstrUserName) = 0;
  virtual HRESULT STDMETHODCALLTYPE StopScreenSaver(BSTR bstrUserName) = 0;
};

// Logon and Logoff share their names with ISensLogon but also take a session id, so a class that
// implements both interfaces overrides them as separate overloads.
struct ISensLogon2 : IDispatch {
  static constexpr IID uuid = quillo::com::MakeGuid("D597BAB4-5B9F-11D1-8DD2-00AA004ABD5E");
  using base_interface = IDispatch;
  virtual HRESULT STDMETHODCALLTYPE Logon(BSTR bstrUserName, DWORD dwSessionId) = 0;
  virtual HRESULT STDMETHODCALLTYPE Logoff(BSTR bstrUserName, DWORD dwSessionId) = 0;
  virtual HRESULT STDMETHODCALLTYPE SessionDisconnect(BSTR bstrUserName, DWORD dwSessionId) = 0;
  virtual HRESULT STDMETHODCALLTYPE SessionReconnect(BSTR bstrUserName, DWORD dwSessionId) = 0;
  virtual HRESULT STDMETHODCALLTYPE PostShell(BSTR bstrUserName, DWORD dwSessionId) = 0;
};

struct ISensNetwork : IDispatch {
  static constexpr IID uuid = quillo::com::MakeGuid("D597BAB1-5B9F-11D1-8DD2-00AA004ABD5E");
  using base_interface = IDispatch;
  virtual HRESULT STDMETHODCALLTYPE ConnectionMade(BSTR bstrConnection, ULONG ulType, LPSENS_QOCINFO lpQOCInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE ConnectionMadeNoQOCInfo(BSTR bstrConnection, ULONG ulType) = 0;
  virtual HRESULT STDMETHODCALLTYPE ConnectionLost(BSTR bstrConnection, ULONG ulType) = 0;
  virtual HRESULT STDMETHODCALLTYPE DestinationReachable(BSTR bstrDestination, BSTR bstrConnection, ULONG ulType,
                                                         LPSENS_QOCINFO lpQOCInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE DestinationReachableNoQOCInfo(BSTR bstrDestination, BSTR bstrConnection,
                                                                  ULONG ulType) = 0;
};

struct ISensOnNow : IDispatch {
  static constexpr IID uuid = quillo::com::MakeGuid("D597BAB2-5B9F-11D1-8DD2-00AA004ABD5E");
  using base_interface = IDispatch;
  virtual HRESULT STDMETHODCALLTYPE OnACPower() = 0;
  virtual HRESULT STDMETHODCALLTYPE OnBatteryPower(DWORD dwBatteryLifePercent) = 0;
  virtual HRESULT STDMETHODCALLTYPE BatteryLow(DWORD dwBatteryLifePercent) = 0;
};

// Taken from the uuid members, so the two ways to name an interface can't drift apart.
inline constexpr IID IID_ISensLogon = ISensLogon::uuid;
inline constexpr IID IID_ISensLogon2 = ISensLogon2::uuid;
inline constexpr IID IID_ISensNetwork = ISensNetwork::uuid;
inline constexpr IID IID_ISensOnNow = ISensOnNow::uuid;

#pragma once
// The event system through which subscribers are attached to event classes: a subscription object names the
// event class, the sink method and the subscriber; Store keeps it and Remove drops it again.

#include <oaidl.h>

inline constexpr CLSID CLSID_CEventSystem = quillo::com::MakeGuid("4E14FBA2-2E22-11D1-9964-00C04FBBB345");
inline constexpr CLSID CLSID_CEventSubscription = quillo::com::MakeGuid("7542E960-79C7-11D1-88F9-0080C7D771BF");

#define PROGID_EventSubscription OLESTR("EventSystem.EventSubscription")
#define EVENT_E_QUERYSYNTAX (static_cast<HRESULT>(0x80040203L))
#define EVENT_E_INTERNALERROR (static_cast<HRESULT>(0x80040206L))

struct IEventSubscription : IDispatch {
  static constexpr IID uuid = quillo::com::MakeGuid("4A6B0E15-2E38-11D1-9965-00C04FBBB345");
  using base_interface = IDispatch;
  virtual HRESULT STDMETHODCALLTYPE get_SubscriptionID(BSTR* pbstrSubscriptionID) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_SubscriptionID(BSTR bstrSubscriptionID) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_SubscriptionName(BSTR* pbstrSubscriptionName) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_SubscriptionName(BSTR bstrSubscriptionName) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_EventClassID(BSTR* pbstrEventClassID) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_EventClassID(BSTR bstrEventClassID) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_MethodName(BSTR* pbstrMethodName) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_MethodName(BSTR bstrMethodName) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_SubscriberInterface(IUnknown** ppSubscriberInterface) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_SubscriberInterface(IUnknown* pSubscriberInterface) = 0;
};

struct IEventSystem : IDispatch {
  static constexpr IID uuid = quillo::com::MakeGuid("4E14FB9F-2E22-11D1-9964-00C04FBBB345");
  using base_interface = IDispatch;
  // Stores (or replaces, by SubscriptionID) a subscription; progID must be PROGID_EventSubscription.
  virtual HRESULT STDMETHODCALLTYPE Store(BSTR progID, IUnknown* pInterface) = 0;
  // Removes the subscriptions that match the criteria "SubscriptionID=<id>"; *errorIndex is the position of a
  // syntax error.
  virtual HRESULT STDMETHODCALLTYPE Remove(BSTR progID, BSTR queryCriteria, int* errorIndex) = 0;
};

inline constexpr IID IID_IEventSubscription = IEventSubscription::uuid;
inline constexpr IID IID_IEventSystem = IEventSystem::uuid;

#pragma once
// What only this COM stand-in has: helpers for writing COM classes (reference counting, dispatch by DISPID,
// connection points), for calling IDispatch, for registering servers, and the hooks through which libraries
// add classes to the run time and typed proxies for other processes' objects.

#include "atlcomcli.h"
#include "objbase.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace quillo::com {

namespace detail {
template <class I>
constexpr bool ImplementsIid(REFIID riid) {
  if (IsEqualIID(riid, I::uuid)) return true;
  if constexpr (requires { typename I::base_interface; }) {
    return ImplementsIid<typename I::base_interface>(riid);
  }
  return false;
}
}  // namespace detail

// Reference counting and QueryInterface for a class implementing the given interfaces. An object starts with
// one reference (held by whoever made it) and deletes itself on its last Release. QueryInterface answers each
// listed interface and its bases; IUnknown is always answered through the first listed interface, so the
// object's identity is stable. Derived classes answer further interfaces in QueryExtraInterface.
template <class First, class... Rest>
class ComObject : public First, public Rest... {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown)) {
      *ppv = static_cast<IUnknown*>(static_cast<First*>(this));
    } else if (!Find<First, Rest...>(riid, ppv)) {
      HRESULT hr = QueryExtraInterface(riid, ppv);
      if (FAILED(hr) || !*ppv) return FAILED(hr) ? hr : E_NOINTERFACE;
      return S_OK;  // QueryExtraInterface has added the reference
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  IUnknown* GetUnknown() { return static_cast<IUnknown*>(static_cast<First*>(this)); }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;
  // For interfaces not in the list; must AddRef what it hands out.
  virtual HRESULT QueryExtraInterface(REFIID, void**) { return E_NOINTERFACE; }

 private:
  template <class I, class... More>
  bool Find(REFIID riid, void** ppv) {
    if (detail::ImplementsIid<I>(riid)) {
      *ppv = static_cast<I*>(this);
      return true;
    }
    if constexpr (sizeof...(More) > 0) {
      return Find<More...>(riid, ppv);
    }
    return false;
  }

  std::atomic<ULONG> refs_{1};
};

// Makes a reference-counted object and hands its first reference to the holder.
template <class T, class... Args>
CComPtr<T> MakeObject(Args&&... args) {
  CComPtr<T> holder;
  holder.Attach(new T(std::forward<Args>(args)...));
  return holder;
}

// Hands out an interface of `object` through an out parameter, with a reference of its own.
template <class I>
HRESULT CopyInterface(I* object, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!object) return E_NOINTERFACE;
  return object->QueryInterface(riid, ppv);
}

// The arguments of an Invoke call as the callee reads them: index 0 is the caller's FIRST argument (rgvarg holds
// them last first). Values are converted as VariantChangeType does; by-reference arguments are read through.
class DispArgs {
 public:
  explicit DispArgs(const DISPPARAMS* params) : params_(params) {}

  UINT Count() const { return params_ ? params_->cArgs : 0; }
  // The raw argument, or nullptr past the end.
  VARIANT* At(UINT index) const;

  HRESULT GetLong(UINT index, LONG* out) const;
  HRESULT GetBool(UINT index, VARIANT_BOOL* out) const;
  // A null BSTR reads as the empty text.
  HRESULT GetText(UINT index, std::wstring* out) const;
  // A copy of the value (by-reference arguments are copied through); the caller clears it.
  HRESULT GetVariant(UINT index, VARIANT* out) const;

  // Out parameters: the argument must be a by-reference entry of the named type (VT_BYREF | VT_VARIANT for
  // SetOutVariant). The old value behind the reference is released first.
  HRESULT SetOutText(UINT index, const std::wstring& value) const;
  HRESULT SetOutBool(UINT index, VARIANT_BOOL value) const;
  HRESULT SetOutLong(UINT index, LONG value) const;
  HRESULT SetOutVariant(UINT index, const VARIANT& value) const;
  HRESULT SetOutDispatch(UINT index, IDispatch* value) const;

 private:
  const DISPPARAMS* params_;
};

// Builds and makes one IDispatch::Invoke call, arguments given in the caller's order. In arguments are copied
// and freed after the call; out arguments point at the caller's storage (which must be empty or owned: a BSTR
// or interface already there is released by the callee before it writes).
class DispCall {
 public:
  DispCall(IDispatch* target, DISPID member, WORD flags = DISPATCH_METHOD);
  ~DispCall();
  DispCall(const DispCall&) = delete;
  DispCall& operator=(const DispCall&) = delete;

  DispCall& InLong(LONG value);
  DispCall& InBool(bool value);
  // A null text passes a null BSTR.
  DispCall& InText(const OLECHAR* value);
  DispCall& InVariant(const VARIANT& value);
  DispCall& OutText(BSTR* value);
  DispCall& OutBool(VARIANT_BOOL* value);
  DispCall& OutLong(LONG* value);
  DispCall& OutVariant(VARIANT* value);
  DispCall& OutDispatch(IDispatch** value);

  HRESULT Invoke(VARIANT* result = nullptr);

 private:
  IDispatch* target_;
  DISPID member_;
  WORD flags_;
  std::vector<VARIANT> args_;  // caller order; reversed into DISPPARAMS at Invoke
};

// One name of a dispatch interface.
struct DispMember {
  const OLECHAR* name;
  DISPID id;
};

// GetIDsOfNames over a table of names (compared without regard to ASCII case); DISP_E_UNKNOWNNAME marks the
// unknown ones with DISPID_UNKNOWN.
HRESULT LookupDispIds(std::span<const DispMember> members, LPOLESTR* names, UINT count, DISPID* ids);

// IDispatch for classes that dispatch by DISPID: GetIDsOfNames answers from Members() (names compared without
// regard to ASCII case) and Invoke hands the call to InvokeMember. No type information is offered.
template <class First, class... Rest>
class DispatchObject : public ComObject<First, Rest...> {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override {
    if (ppTInfo) *ppTInfo = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return quillo::com::LookupDispIds(Members(), names, count, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO*, UINT*) override {
    if (params && params->cNamedArgs > 0 && !(flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF))) {
      return DISP_E_NONAMEDARGS;
    }
    if (result) VariantInit(result);
    return InvokeMember(member, flags, DispArgs(params), result);
  }

 protected:
  virtual std::span<const DispMember> Members() const { return {}; }
  virtual HRESULT InvokeMember(DISPID member, WORD flags, const DispArgs& args, VARIANT* result) = 0;
};

// One connection point of an object: keeps the sinks attached with Advise and fires events to them. It lives
// inside its container object and shares its lifetime (AddRef and Release go to the container).
class CConnectionPoint : public IConnectionPoint {
 public:
  CConnectionPoint(IConnectionPointContainer* container, REFIID sinkIid);
  CConnectionPoint(const CConnectionPoint&) = delete;
  CConnectionPoint& operator=(const CConnectionPoint&) = delete;
  ~CConnectionPoint();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* pIID) override;
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override;
  // The sink must answer the connection interface (else CONNECT_E_CANNOTCONNECT). Cookies are never 0.
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* pUnkSink, DWORD* pdwCookie) override;
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD dwCookie) override;
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** ppEnum) override;

  REFIID SinkIid() const { return sinkIid_; }
  // The sinks attached now, each held by a reference of its own (as the connection interface).
  std::vector<CComPtr<IUnknown>> Sinks() const;
  // Invokes `member` on every sink attached when the call starts, in the order they were attached, through
  // IDispatch. A sink that is unadvised during the firing is not called after that. Returns the number of
  // sinks called.
  size_t Fire(DISPID member, DISPPARAMS* params);
  // Calls `call` with each sink attached, typed as the connection interface, with the same rules as Fire.
  template <class Sink, class F>
  size_t ForEachSink(F&& call) {
    size_t called = 0;
    for (auto& entry : Snapshot()) {
      if (IsAttached(entry.first)) {
        call(static_cast<Sink*>(entry.second.p));
        ++called;
      }
    }
    return called;
  }

 private:
  std::vector<std::pair<DWORD, CComPtr<IUnknown>>> Snapshot() const;
  bool IsAttached(DWORD cookie) const;

  IConnectionPointContainer* container_;
  IID sinkIid_;
  mutable std::mutex mutex_;
  DWORD nextCookie_ = 1;
  std::vector<std::pair<DWORD, CComPtr<IUnknown>>> sinks_;
};

// FindConnectionPoint over a container's connection points.
HRESULT FindConnectionPointIn(std::span<CConnectionPoint* const> points, REFIID riid, IConnectionPoint** ppCP);

// What an in-process server writes into HKCR for one class (the work of its DllRegisterServer).
struct ServerRegistration {
  CLSID clsid;
  std::wstring progId;                    // "syswatch.SensPump.1"; empty: none
  std::wstring versionIndependentProgId;  // "syswatch.SensPump"; empty: none
  std::wstring description;               // default value of the class and ProgID keys
  std::wstring modulePath;                // the shared library that serves the class
  std::wstring threadingModel = L"Apartment";
};
HRESULT RegisterServer(const ServerRegistration& reg);
// Removes the class key and the ProgID keys that name this class; absent keys are not an error.
HRESULT UnregisterServer(const ServerRegistration& reg);
// The path of the shared library (or program) that contains `address`.
std::wstring ModulePathOf(const void* address);

// Sets the default value (valueName null) or a named text value of HKCR\<path>, creating the key.
bool SetClassesRootText(const std::wstring& path, const wchar_t* valueName, const std::wstring& value);

// A class object that makes its instances with `create` (which receives the requested IID). LockServer is
// passed to `lock` when given.
using ClassCreator = std::function<HRESULT(REFIID riid, void** ppv)>;
class CClassFactory : public ComObject<IClassFactory> {
 public:
  explicit CClassFactory(ClassCreator create, std::function<void(bool)> lock = nullptr)
      : create_(std::move(create)), lock_(std::move(lock)) {}
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return create_(riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) override {
    if (lock_) lock_(fLock != FALSE);
    return S_OK;
  }

 private:
  ClassCreator create_;
  std::function<void(bool)> lock_;
};

// A creator for classes made with MakeObject<T>(args...).
template <class T, class... Args>
ClassCreator CreatorOf(Args... args) {
  return [=](REFIID riid, void** ppv) { return MakeObject<T>(args...)->QueryInterface(riid, ppv); };
}

// DllGetClassObject of a module that serves the one class T under clsid: its class factory, with the module's lock.
template <class T>
HRESULT GetClassObjectOf(REFCLSID requested, REFCLSID clsid, REFIID riid, void** ppv,
                         std::function<void(bool)> lock = nullptr) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualCLSID(requested, clsid)) return CLASS_E_CLASSNOTAVAILABLE;
  try {
    return MakeObject<CClassFactory>(CreatorOf<T>(), std::move(lock))->QueryInterface(riid, ppv);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

// Classes that a library of the run time itself serves in every process (like the system's own classes),
// created by CoCreateInstance with CLSCTX_INPROC_SERVER.
void RegisterBuiltinClass(REFCLSID clsid, ClassCreator create);

// Typed proxies for objects of other processes. The run time carries IDispatch::Invoke across processes; an
// interface that derives from IDispatch (a dual interface) gets a typed proxy from the factory registered for
// its IID, which implements each method by invoking the remote object by DISPID. `remote` is the remote
// object's IDispatch for that interface. Without a factory only IUnknown and IDispatch can be reached.
using ProxyFactory = std::function<HRESULT(IDispatch* remote, void** ppv)>;
void RegisterProxyFactory(REFIID iid, ProxyFactory factory);
// For proxies: asks the remote object behind `remote` for another interface (typed by its proxy factory).
HRESULT RemoteQueryInterface(IDispatch* remote, REFIID riid, void** ppv);

// Base of a typed proxy for the dual interface I: IDispatch goes to `remote`, and interfaces other than I are
// asked of the remote object. Derived classes implement I's own methods with DispCall on Remote().
template <class I>
class DispatchProxy : public ComObject<I> {
 public:
  explicit DispatchProxy(IDispatch* remote) : remote_(remote) {}

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override { return remote_->GetTypeInfoCount(pctinfo); }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override {
    return remote_->GetTypeInfo(iTInfo, lcid, ppTInfo);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
    return remote_->GetIDsOfNames(riid, names, count, lcid, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* excep, UINT* argErr) override {
    return remote_->Invoke(member, riid, lcid, flags, params, result, excep, argErr);
  }

 protected:
  HRESULT QueryExtraInterface(REFIID riid, void** ppv) override { return RemoteQueryInterface(remote_, riid, ppv); }
  IDispatch* Remote() const { return remote_.p; }

 private:
  CComPtr<IDispatch> remote_;
};

// The folder holding the endpoints of this user's published class objects: $XDG_RUNTIME_DIR/quillo-com, or a
// private folder under the temporary folder. Created 0700; refused when owned by someone else or open to others.
std::string ClassEndpointFolder();

}  // namespace quillo::com

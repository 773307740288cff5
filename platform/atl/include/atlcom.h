// ATL's COM helpers over our COM stand-in: connection points (IConnectionPointContainerImpl, IConnectionPointImpl
// with its sink array m_vec, the connection-point map), AtlAdvise and AtlUnadvise, IProvideClassInfo2Impl, and event
// sinks (IDispEventSimpleImpl, IDispEventImpl with a sink map). COM identity stays quillo::com's: a class lists the
// Impl templates among the interfaces of its quillo::com::ComObject or DispatchObject base; the connection points
// themselves are members, so the class still has one IUnknown.
//
// Connection points follow quillo::com::CConnectionPoint's rules: the sink must answer the point's IID, cookies are
// never 0 nor reused, and enumerators answer E_NOTIMPL. A sink answers IUnknown, IDispatch and its event IID, does
// not count references (it lives inside its owner), converts the arguments of each event to the types of the
// handler's parameters, and unadvises itself when it is destroyed, so no event reaches a dead owner. Everything runs
// on the thread of the objects' apartment.
#pragma once

#include <atlbase.h>
#include <ocidl.h>
#include <oleauto.h>
#include <qcom.h>

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace ATL {

// Attaches the sink to the connection point of `container` for iid; the cookie is for AtlUnadvise.
inline HRESULT AtlAdvise(IUnknown* container, IUnknown* sink, const IID& iid, LPDWORD cookie) {
    if (!container || !cookie) return E_INVALIDARG;
    *cookie = 0;
    CComPtr<IConnectionPointContainer> cpc;
    HRESULT hr = container->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc));
    if (FAILED(hr) || !cpc) return FAILED(hr) ? hr : E_NOINTERFACE;
    CComPtr<IConnectionPoint> cp;
    hr = cpc->FindConnectionPoint(iid, &cp);
    if (FAILED(hr) || !cp) return FAILED(hr) ? hr : CONNECT_E_NOCONNECTION;
    return cp->Advise(sink, cookie);
}

inline HRESULT AtlUnadvise(IUnknown* container, const IID& iid, DWORD cookie) {
    if (!container) return E_INVALIDARG;
    CComPtr<IConnectionPointContainer> cpc;
    HRESULT hr = container->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc));
    if (FAILED(hr) || !cpc) return FAILED(hr) ? hr : E_NOINTERFACE;
    CComPtr<IConnectionPoint> cp;
    hr = cpc->FindConnectionPoint(iid, &cp);
    if (FAILED(hr) || !cp) return FAILED(hr) ? hr : CONNECT_E_NOCONNECTION;
    return cp->Unadvise(cookie);
}

// The sinks of one connection point, in Advise order. An unadvised entry stays as a null slot until a later Advise
// fills it, so indexes taken while firing stay valid; each entry has its own cookie.
class CComDynamicUnkArray {
public:
    CComDynamicUnkArray() = default;
    CComDynamicUnkArray(const CComDynamicUnkArray&) = delete;
    CComDynamicUnkArray& operator=(const CComDynamicUnkArray&) = delete;
    ~CComDynamicUnkArray() {
        for (Entry& e : entries_)
            if (e.sink) e.sink->Release();
    }

    // Takes a reference of its own; answers the new cookie (never 0, never given before).
    DWORD Add(IUnknown* sink) {
        if (!sink) return 0;
        sink->AddRef();
        const DWORD cookie = NextCookie();
        for (Entry& e : entries_) {
            if (!e.sink) {
                e = {sink, cookie};
                return cookie;
            }
        }
        entries_.push_back({sink, cookie});
        return cookie;
    }
    // Empties the entry of the cookie (the reference is released last, as the sink may call back); FALSE when no
    // entry has it.
    BOOL Remove(DWORD cookie) {
        if (cookie == 0) return FALSE;
        for (Entry& e : entries_) {
            if (e.sink && e.cookie == cookie) {
                IUnknown* sink = std::exchange(e.sink, nullptr);
                e.cookie = 0;
                sink->Release();
                return TRUE;
            }
        }
        return FALSE;
    }
    int GetSize() const { return static_cast<int>(entries_.size()); }
    // The sink at the index (no reference added), null for an empty entry or an index out of range.
    IUnknown* GetAt(int index) const {
        return index >= 0 && index < GetSize() ? entries_[static_cast<size_t>(index)].sink : nullptr;
    }
    DWORD GetCookieAt(int index) const {
        return index >= 0 && index < GetSize() ? entries_[static_cast<size_t>(index)].cookie : 0;
    }

private:
    struct Entry {
        IUnknown* sink;
        DWORD cookie;
    };
    DWORD NextCookie() {
        const DWORD cookie = next_++;
        if (next_ == 0) next_ = 1;
        return cookie;
    }
    std::vector<Entry> entries_;
    DWORD next_ = 1;
};

// Finds the connection point of one IID among a class's bases (what CONNECTION_POINT_ENTRY names).
template <const IID* piid>
class _ICPLocator {
public:
    virtual IConnectionPoint* _LocCPQueryInterface() = 0;
    // The point's sinks as m_vec holds them (for the control base's property notifications).
    virtual int _SinkCount() const = 0;
    virtual IUnknown* _SinkAt(int index) const = 0;

protected:
    ~_ICPLocator() = default;
};

// One connection point of T for the sink interface *piid. T fires its events over m_vec (GetSize, GetAt). The
// point is an object inside T: its references are T's.
template <class T, const IID* piid, class CDV = CComDynamicUnkArray>
class IConnectionPointImpl : public _ICPLocator<piid> {
public:
    IConnectionPointImpl() : m_point(this) {}
    IConnectionPointImpl(const IConnectionPointImpl&) = delete;
    IConnectionPointImpl& operator=(const IConnectionPointImpl&) = delete;

    IConnectionPoint* _LocCPQueryInterface() override { return &m_point; }
    int _SinkCount() const override { return m_vec.GetSize(); }
    IUnknown* _SinkAt(int index) const override { return m_vec.GetAt(index); }

    CDV m_vec;

protected:
    ~IConnectionPointImpl() = default;

private:
    class Point : public IConnectionPoint {
    public:
        explicit Point(IConnectionPointImpl* owner) : owner_(owner) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
            if (!ppv) return E_POINTER;
            *ppv = nullptr;
            if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IConnectionPoint)) return E_NOINTERFACE;
            *ppv = static_cast<IConnectionPoint*>(this);
            AddRef();
            return S_OK;
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return Container()->AddRef(); }
        ULONG STDMETHODCALLTYPE Release() override { return Container()->Release(); }
        HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* pIID) override {
            if (!pIID) return E_POINTER;
            *pIID = *piid;
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override {
            if (!ppCPC) return E_POINTER;
            *ppCPC = nullptr;
            return Container()->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(ppCPC));
        }
        HRESULT STDMETHODCALLTYPE Advise(IUnknown* pUnkSink, DWORD* pdwCookie) override {
            if (!pdwCookie) return E_POINTER;
            *pdwCookie = 0;
            if (!pUnkSink) return E_POINTER;
            CComPtr<IUnknown> sink;
            if (FAILED(pUnkSink->QueryInterface(*piid, reinterpret_cast<void**>(&sink))) || !sink)
                return CONNECT_E_CANNOTCONNECT;
            const DWORD cookie = owner_->m_vec.Add(sink);
            if (cookie == 0) return CONNECT_E_ADVISELIMIT;
            *pdwCookie = cookie;
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE Unadvise(DWORD dwCookie) override {
            return owner_->m_vec.Remove(dwCookie) ? S_OK : CONNECT_E_NOCONNECTION;
        }
        HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** ppEnum) override {
            if (ppEnum) *ppEnum = nullptr;
            return E_NOTIMPL;
        }

    private:
        IUnknown* Container() { return static_cast<T*>(owner_)->GetUnknown(); }
        IConnectionPointImpl* owner_;
    };
    Point m_point;
};

// The connection-point map: T's points by IID.
struct _ATL_CONNMAP_ENTRY {
    const IID* piid;
    IConnectionPoint* (*locate)(void* object);
};

#define BEGIN_CONNECTION_POINT_MAP(x)                                                \
    typedef x _atl_conn_classtype;                                                   \
    static const ATL::_ATL_CONNMAP_ENTRY* GetConnMap(int* pnEntries) {              \
        static const ATL::_ATL_CONNMAP_ENTRY _entries[] = {
#define CONNECTION_POINT_ENTRY(iid)                                                                  \
    {&(iid), [](void* object) -> IConnectionPoint* {                                                \
         return static_cast<ATL::_ICPLocator<&(iid)>*>(static_cast<_atl_conn_classtype*>(object))     \
             ->_LocCPQueryInterface();                                                               \
     }},
#define END_CONNECTION_POINT_MAP()                                                    \
    {nullptr, nullptr}};                                                             \
    if (pnEntries) *pnEntries = static_cast<int>(sizeof(_entries) / sizeof(_entries[0])) - 1; \
    return _entries;                                                                 \
    }

// IConnectionPointContainer over T's connection-point map; listed among T's interfaces.
template <class T>
class IConnectionPointContainerImpl : public IConnectionPointContainer {
public:
    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override {
        if (ppEnum) *ppEnum = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override {
        if (!ppCP) return E_POINTER;
        *ppCP = nullptr;
        for (const _ATL_CONNMAP_ENTRY* e = T::GetConnMap(nullptr); e->piid; ++e) {
            if (IsEqualIID(*e->piid, riid)) {
                IConnectionPoint* point = e->locate(static_cast<T*>(this));
                point->AddRef();
                *ppCP = point;
                return S_OK;
            }
        }
        return CONNECT_E_NOCONNECTION;
    }
};

// IProvideClassInfo2: the default source interface. GetClassInfo answers E_NOTIMPL: there are no type libraries.
template <const CLSID* pcoclsid, const IID* psrcid>
class IProvideClassInfo2Impl : public IProvideClassInfo2 {
public:
    HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** pptinfo) override {
        if (pptinfo) *pptinfo = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetGUID(DWORD dwGuidKind, GUID* pGUID) override {
        if (!pGUID) return E_POINTER;
        *pGUID = GUID_NULL;
        if (dwGuidKind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
        *pGUID = *psrcid;
        return S_OK;
    }
};

// ---- event sinks

// Parameter types of an event as SINK_ENTRY_INFO gives them (the types are taken from the handler here, so this
// only documents the entry).
struct _ATL_FUNC_INFO {
    int cc;
    VARTYPE vtReturn;
    SHORT nParams;
    VARTYPE pVarTypes[8];
};

namespace qatl_sink {

// One argument converted for a handler parameter of type A. Value types are converted as VariantChangeType does;
// pointer parameters take a by-reference argument of the matching type (VARIANT* takes any argument as it is).
template <class A>
struct Arg;

template <class A, VARTYPE vt>
struct ValueArg {
    VARIANT v;
    ValueArg() { VariantInit(&v); }
    ~ValueArg() { VariantClear(&v); }
    ValueArg(const ValueArg&) = delete;
    ValueArg& operator=(const ValueArg&) = delete;
    HRESULT Set(VARIANT* in) { return VariantChangeType(&v, in, 0, vt); }
};
template <>
struct Arg<BSTR> : ValueArg<BSTR, VT_BSTR> {
    BSTR Get() { return v.bstrVal; }
};
// LONG is int here; a handler's long takes the same 32-bit value.
template <>
struct Arg<LONG> : ValueArg<LONG, VT_I4> {
    LONG Get() { return v.lVal; }
};
template <>
struct Arg<long> : ValueArg<long, VT_I4> {
    long Get() { return v.lVal; }
};
// VARIANT_BOOL and short are one type here: a VT_BOOL argument is taken as it is, anything else as VT_I2.
template <>
struct Arg<SHORT> {
    VARIANT v;
    Arg() { VariantInit(&v); }
    ~Arg() { VariantClear(&v); }
    Arg(const Arg&) = delete;
    Arg& operator=(const Arg&) = delete;
    HRESULT Set(VARIANT* in) {
        const VARIANT* value = in->vt == (VT_BYREF | VT_VARIANT) ? in->pvarVal : in;
        return VariantChangeType(&v, value, 0, (value->vt & VT_TYPEMASK) == VT_BOOL ? VT_BOOL : VT_I2);
    }
    SHORT Get() { return v.vt == VT_BOOL ? v.boolVal : v.iVal; }
};
template <>
struct Arg<double> : ValueArg<double, VT_R8> {
    double Get() { return v.dblVal; }
};
template <>
struct Arg<IDispatch*> : ValueArg<IDispatch*, VT_DISPATCH> {
    IDispatch* Get() { return v.pdispVal; }
};
template <>
struct Arg<IUnknown*> : ValueArg<IUnknown*, VT_UNKNOWN> {
    IUnknown* Get() { return v.punkVal; }
};
template <>
struct Arg<VARIANT> {
    VARIANT v;
    Arg() { VariantInit(&v); }
    ~Arg() { VariantClear(&v); }
    Arg(const Arg&) = delete;
    Arg& operator=(const Arg&) = delete;
    HRESULT Set(VARIANT* in) { return VariantCopyInd(&v, in); }
    VARIANT Get() { return v; }  // a shallow view, valid for the call; the handler must not clear it
};
template <>
struct Arg<VARIANT*> {
    VARIANT* p = nullptr;
    HRESULT Set(VARIANT* in) {
        p = (in->vt == (VT_BYREF | VT_VARIANT)) ? in->pvarVal : in;
        return S_OK;
    }
    VARIANT* Get() { return p; }
};
template <class P, VARTYPE vt>
struct RefArg {
    P* p = nullptr;
    HRESULT Set(VARIANT* in) {
        if (in->vt != (VT_BYREF | vt) || !in->byref) return DISP_E_TYPEMISMATCH;
        p = static_cast<P*>(in->byref);
        return S_OK;
    }
    P* Get() { return p; }
};
template <>
struct Arg<BSTR*> : RefArg<BSTR, VT_BSTR> {};
template <>
struct Arg<LONG*> : RefArg<LONG, VT_I4> {};
// short* and VARIANT_BOOL* are one type here: either reference matches.
template <>
struct Arg<SHORT*> {
    SHORT* p = nullptr;
    HRESULT Set(VARIANT* in) {
        if ((in->vt != (VT_BYREF | VT_I2) && in->vt != (VT_BYREF | VT_BOOL)) || !in->byref) return DISP_E_TYPEMISMATCH;
        p = static_cast<SHORT*>(in->byref);
        return S_OK;
    }
    SHORT* Get() { return p; }
};
template <>
struct Arg<double*> : RefArg<double, VT_R8> {};
template <>
struct Arg<IDispatch**> : RefArg<IDispatch*, VT_DISPATCH> {};
template <>
struct Arg<IUnknown**> : RefArg<IUnknown*, VT_UNKNOWN> {};

template <class F>
struct Handler;
template <class C, class R, class... A>
struct Handler<R (C::*)(A...)> {
    using Class = C;
    using Result = R;
    static constexpr UINT count = sizeof...(A);
    using Args = std::tuple<std::decay_t<A>...>;
};

// Converts the arguments (rgvarg holds them last first) and calls the handler on the object.
template <auto Fn, class T>
HRESULT Call(T* object, DISPPARAMS* params, UINT* argErr) {
    using H = Handler<decltype(Fn)>;
    const UINT given = params ? params->cArgs : 0;
    if (given != H::count) return DISP_E_BADPARAMCOUNT;
    return [&]<size_t... I>(std::index_sequence<I...>) -> HRESULT {
        std::tuple<Arg<std::tuple_element_t<I, typename H::Args>>...> args;
        HRESULT hr = S_OK;
        // Arguments in the caller's order; the first that fails reports its index in rgvarg.
        auto set = [&](auto& arg, UINT index) {
            if (FAILED(hr)) return;
            const UINT at = given - 1 - index;
            hr = arg.Set(&params->rgvarg[at]);
            if (FAILED(hr) && argErr) *argErr = at;
        };
        (set(std::get<I>(args), static_cast<UINT>(I)), ...);
        if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
        auto* self = static_cast<typename H::Class*>(object);
        if constexpr (std::is_same_v<typename H::Result, HRESULT>) {
            return (self->*Fn)(std::get<I>(args).Get()...);
        } else {
            (self->*Fn)(std::get<I>(args).Get()...);
            return S_OK;
        }
    }(std::make_index_sequence<H::count>{});
}

}  // namespace qatl_sink

// One entry of a sink map: the sink's id and event IID, the DISPID and the converting call of the handler.
template <class T>
struct _ATL_EVENT_ENTRY {
    UINT nControlID;
    const IID* piid;
    DISPID dispid;
    HRESULT (*call)(T* object, DISPPARAMS* params, UINT* argErr);
};

#define BEGIN_SINK_MAP(_class)                                                   \
    typedef _class _atl_event_classtype;                                         \
    static const ATL::_ATL_EVENT_ENTRY<_class>* _GetSinkMap() {                  \
        static const ATL::_ATL_EVENT_ENTRY<_class> map[] = {
// fn is the handler's member pointer (&Class::Handler); its parameter types say how the arguments are converted.
#define SINK_ENTRY_EX(id, iid, dispid, fn) \
    {static_cast<UINT>(id), &(iid), static_cast<DISPID>(dispid), &ATL::qatl_sink::Call<fn, _atl_event_classtype>},
#define SINK_ENTRY_INFO(id, iid, dispid, fn, info) SINK_ENTRY_EX(id, iid, dispid, fn)
#define SINK_ENTRY(id, dispid, fn) SINK_ENTRY_EX(id, IID_NULL, dispid, fn)
#define END_SINK_MAP()                        \
    {0, nullptr, 0, nullptr}};                \
    return map;                               \
    }

// An event sink of T for the events interface *pdiid, as sink nID of T's sink map. It lives inside T and does not
// own references; DispEventAdvise attaches it to a source's connection point (keeping that point until
// DispEventUnadvise or the sink's destruction, which unadvises).
template <UINT nID, class T, const IID* pdiid = &IID_NULL>
class IDispEventSimpleImpl : public IDispatch {
public:
    IDispEventSimpleImpl() = default;
    IDispEventSimpleImpl(const IDispEventSimpleImpl&) = delete;
    IDispEventSimpleImpl& operator=(const IDispEventSimpleImpl&) = delete;
    virtual ~IDispEventSimpleImpl() { DispEventUnadvise(nullptr); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, m_iid)) {
            *ppv = static_cast<IDispatch*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override {
        if (!pctinfo) return E_POINTER;
        *pctinfo = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override {
        if (ppTInfo) *ppTInfo = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // The handler mapped for this sink and DISPID; an unmapped DISPID answers S_OK.
    HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID, LCID, WORD, DISPPARAMS* pDispParams,
                                     VARIANT* pVarResult, EXCEPINFO*, UINT* puArgErr) override {
        if (pVarResult) VariantInit(pVarResult);
        for (const _ATL_EVENT_ENTRY<T>* e = T::_GetSinkMap(); e->call; ++e) {
            if (e->nControlID != nID || e->dispid != dispIdMember) continue;
            if (!IsEqualIID(*e->piid, m_iid) && !IsEqualIID(*e->piid, IID_NULL)) continue;
            return e->call(static_cast<T*>(this), pDispParams, puArgErr);
        }
        return S_OK;
    }

    // Attaches to the source's connection point for the sink's IID (riid when given).
    HRESULT DispEventAdvise(IUnknown* pUnk, const IID* piid = nullptr) {
        if (!pUnk) return E_INVALIDARG;
        if (m_dwEventCookie) return CONNECT_E_ADVISELIMIT;
        if (piid) m_iid = *piid;
        CComPtr<IConnectionPointContainer> cpc;
        HRESULT hr = pUnk->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc));
        if (FAILED(hr) || !cpc) return FAILED(hr) ? hr : E_NOINTERFACE;
        CComPtr<IConnectionPoint> cp;
        hr = cpc->FindConnectionPoint(m_iid, &cp);
        if (FAILED(hr) || !cp) return FAILED(hr) ? hr : CONNECT_E_NOCONNECTION;
        DWORD cookie = 0;
        hr = cp->Advise(static_cast<IDispatch*>(this), &cookie);
        if (FAILED(hr)) return hr;
        m_point = cp;
        m_dwEventCookie = cookie;
        return S_OK;
    }
    // Detaches from the point attached to (the source given is not needed); S_FALSE when not attached.
    HRESULT DispEventUnadvise(IUnknown* /*pUnk*/, const IID* /*piid*/ = nullptr) {
        if (!m_dwEventCookie) return S_FALSE;
        CComPtr<IConnectionPoint> cp = std::move(m_point);
        const DWORD cookie = std::exchange(m_dwEventCookie, 0);
        return cp ? cp->Unadvise(cookie) : S_FALSE;
    }

    DWORD m_dwEventCookie = 0;
    IID m_iid = *pdiid;

private:
    CComPtr<IConnectionPoint> m_point;
};

// The same with the IID named by the class (type libraries are not read: arguments are converted by the handler's
// parameter types, as for IDispEventSimpleImpl).
template <UINT nID, class T, const IID* pdiid = &IID_NULL, const GUID* plibid = &GUID_NULL, WORD wMajor = 0,
          WORD wMinor = 0>
class IDispEventImpl : public IDispEventSimpleImpl<nID, T, pdiid> {};

}  // namespace ATL

#ifndef _ATL_NO_AUTOMATIC_NAMESPACE
using namespace ATL;
#endif

// Typed proxies of the application object's interfaces for callers in other processes: each method is one
// Invoke by its DISPID.
#include <QuilloHost.h>
#include <qcom.h>

namespace quillo::host {
namespace {

using quillo::com::DispatchProxy;
using quillo::com::DispCall;

// Turns ordinary interface calls into IDispatch calls on a remote object. Each method chains its
// arguments onto a DispCall in parameter order and ends with Invoke, whose result it returns. The
// order of the chain matters, because the application object reads its arguments by position.
// Methods that return an interface go through TypedOut instead. The proxies take effect once
// RegisterApplicationProxies has tied each interface's IID to a factory that wraps a remote
// IDispatch.
class ViewsProxy : public DispatchProxy<IQuilloAppViews> {
 public:
  using DispatchProxy::DispatchProxy;
  HRESULT STDMETHODCALLTYPE OpenUserView(BSTR userId, VARIANT_BOOL show) override {
    return DispCall(Remote(), DISPID_OpenUserView).InText(userId).InBool(show != VARIANT_FALSE).Invoke();
  }
  HRESULT STDMETHODCALLTYPE GetSendButtonState(BSTR userId, VARIANT_BOOL* shown) override {
    if (!shown) return E_POINTER;
    *shown = VARIANT_FALSE;
    return DispCall(Remote(), DISPID_GetSendButtonState).InText(userId).OutBool(shown).Invoke();
  }
};

class ConversationsProxy : public DispatchProxy<IQuilloConversations> {
 public:
  using DispatchProxy::DispatchProxy;
  HRESULT STDMETHODCALLTYPE OpenConversation(BSTR id, BSTR text, LONG a, LONG b, LONG c, BSTR kind) override {
    // Six arguments, read at positions 0 to 5 by the object's InvokeMember; swapping the two texts
    // or two of the numbers would still succeed, with wrong values.
    return DispCall(Remote(), DISPID_OpenConversation)
        .InText(id)
        .InText(text)
        .InLong(a)
        .InLong(b)
        .InLong(c)
        .InText(kind)
        .Invoke();
  }
};

// An out interface arrives as IDispatch and is asked for the interface the method promises.
template <class I>
HRESULT TypedOut(IDispatch* remote, DISPID member, I** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  CComPtr<IDispatch> disp;
  HRESULT hr = DispCall(remote, member).OutDispatch(&disp).Invoke();
  if (FAILED(hr)) return hr;
  // A call can report success and yet bring no object; the caller then gets an error instead of
  // S_OK with a null pointer.
  if (!disp) return E_NOINTERFACE;
  // The caller owns the reference this adds; the one held by disp is released on return.
  return disp->QueryInterface(I::uuid, reinterpret_cast<void**>(out));
}

class ApplicationProxy : public DispatchProxy<eQuilloApp> {
 public:
  using DispatchProxy::DispatchProxy;
  HRESULT STDMETHODCALLTYPE GetViews(IQuilloAppViews** views) override {
    return TypedOut(Remote(), DISPID_GetViews, views);
  }
  HRESULT STDMETHODCALLTYPE GetService(IQuilloConversations** conversations) override {
    return TypedOut(Remote(), DISPID_GetService, conversations);
  }
  HRESULT STDMETHODCALLTYPE ExecuteCommand(VARIANT command, VARIANT context, VARIANT* out1, VARIANT* out2) override {
    // Either out pointer may be null. The spares take their place so that four arguments are sent
    // in each case and out2 keeps position 3 even when out1 is missing.
    VARIANT spare1, spare2;
    VariantInit(&spare1);
    VariantInit(&spare2);
    HRESULT hr = DispCall(Remote(), DISPID_ExecuteCommand)
                     .InVariant(command)
                     .InVariant(context)
                     .OutVariant(out1 ? out1 : &spare1)
                     .OutVariant(out2 ? out2 : &spare2)
                     .Invoke();
    // Frees what came back for an out value the caller did not want; a spare that was not used is
    // still empty, and clearing it does nothing.
    VariantClear(&spare1);
    VariantClear(&spare2);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE GetUserInfo(LONG which, BSTR* info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    return DispCall(Remote(), DISPID_GetUserInfo).InLong(which).OutText(info).Invoke();
  }
  HRESULT STDMETHODCALLTYPE GetDataFolder(BSTR identity, BSTR* folder) override {
    if (!folder) return E_POINTER;
    *folder = nullptr;
    return DispCall(Remote(), DISPID_GetDataFolder).InText(identity).OutText(folder).Invoke();
  }
  HRESULT STDMETHODCALLTYPE WaitReady(VARIANT_BOOL wait, VARIANT_BOOL* ready) override {
    if (!ready) return E_POINTER;
    *ready = VARIANT_FALSE;
    return DispCall(Remote(), DISPID_WaitReady).InBool(wait != VARIANT_FALSE).OutBool(ready).Invoke();
  }
};

template <class Proxy>
quillo::com::ProxyFactory FactoryOf() {
  return [](IDispatch* remote, void** ppv) {
    // The temporary's own reference ends with this statement, so the one QueryInterface stores in
    // ppv keeps the proxy alive. If the query fails, nothing holds the proxy and it is destroyed.
    return quillo::com::MakeObject<Proxy>(remote)->QueryInterface(Proxy::uuid, ppv);
  };
}

}  // namespace

// Views and conversations need their own entries, because TypedOut asks the objects it receives
// for exactly those interfaces.
void RegisterApplicationProxies() {
  quillo::com::RegisterProxyFactory(IID_eQuilloApp, FactoryOf<ApplicationProxy>());
  quillo::com::RegisterProxyFactory(IID_IQuilloAppViews, FactoryOf<ViewsProxy>());
  quillo::com::RegisterProxyFactory(IID_IQuilloConversations, FactoryOf<ConversationsProxy>());
}

}  // namespace quillo::host

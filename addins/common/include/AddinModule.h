// The add-in object that the host creates and drives through IEQuilloAddinModule, its module's count of live
// objects, and the work of the four exports. An add-in names its class and keys in an AddinDescription and
// defines the four exports with the functions below; its object is CAddinObject<its own dual interface>.
#pragma once

#include <QuilloApp.h>
#include <qcom.h>
#include <qflash.h>

#include <functional>
#include <memory>

#include "AddinController.h"

namespace addins {

struct AddinDescription {
    CLSID clsid;
    const wchar_t* progId;                    // "weather.WeatherInfo.1"
    const wchar_t* versionIndependentProgId;  // "weather.WeatherInfo", the identity the host passes to Load
    const wchar_t* description;               // "WeatherInfo Class"
    GUID appId;
    const wchar_t* appName;                   // "weather": HKCR\AppID\{appId} and HKCR\AppID\weather.DLL
    GUID libId;                               // the TypeLib key's LIBID
    const void* moduleAddress;                // any address in the add-in's module
    std::unique_ptr<AddinController> (*createController)();
};

// The module's count: add-in objects, scene factories and scenes, class-object locks, and calls that must return
// before the module may go. DllCanUnloadNow answers S_OK at zero.
void LockModule(bool lock);
long ModuleLocks();
class ModuleHold {
public:
    ModuleHold() { LockModule(true); }
    ~ModuleHold() { LockModule(false); }
    ModuleHold(const ModuleHold&) = delete;
    ModuleHold& operator=(const ModuleHold&) = delete;
};

// The one controller of the module: created by the first Load, deleted by Unload; null in between.
AddinController* Controller();

// The add-in's IEQuilloAddinModule operations.
HRESULT LoadAddin(const AddinDescription& addin, IUnknown* host, const VARIANT& identity);
HRESULT UnloadAddin();
HRESULT ActivateAddin();

// The add-in object: IEQuilloAddinModule and the add-in's own dual interface Own, which derived classes implement.
// IDispatch calls reach IEQuilloAddinModule's operations by their DISPIDs.
template <class Own>
class CAddinObject : public quillo::com::DispatchObject<IEQuilloAddinModule, Own> {
public:
    explicit CAddinObject(const AddinDescription& addin) : addin_(addin) {}

    HRESULT STDMETHODCALLTYPE Load(IUnknown* host, LONG, VARIANT identity, VARIANT) override {
        return LoadAddin(addin_, host, identity);
    }
    HRESULT STDMETHODCALLTYPE Unload(LONG, VARIANT, VARIANT) override { return UnloadAddin(); }
    HRESULT STDMETHODCALLTYPE Activate(LONG) override { return ActivateAddin(); }
    HRESULT STDMETHODCALLTYPE Notify(LONG) override { return S_OK; }

protected:
    HRESULT InvokeMember(DISPID member, WORD, const quillo::com::DispArgs& args, VARIANT*) override {
        switch (member) {
            case IEQuilloAddinModule::DISPID_Load: {
                VARIANT host, identity;
                VariantInit(&host);
                VariantInit(&identity);
                HRESULT hr = args.GetVariant(0, &host);
                if (SUCCEEDED(hr)) hr = args.GetVariant(2, &identity);
                IUnknown* unknown = host.vt == VT_UNKNOWN || host.vt == VT_DISPATCH ? host.punkVal : nullptr;
                if (SUCCEEDED(hr)) hr = Load(unknown, 0, identity, VARIANT{});
                VariantClear(&host);
                VariantClear(&identity);
                return hr;
            }
            case IEQuilloAddinModule::DISPID_Unload:
                return UnloadAddin();
            case IEQuilloAddinModule::DISPID_Activate:
                return ActivateAddin();
            case IEQuilloAddinModule::DISPID_Notify:
                return S_OK;
            default:
                return DISP_E_MEMBERNOTFOUND;
        }
    }

private:
    ModuleHold hold_;
    const AddinDescription& addin_;
};

// The four exports' work.
template <class T>
HRESULT GetAddinClassObject(const AddinDescription& addin, REFCLSID rclsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualCLSID(rclsid, addin.clsid)) return CLASS_E_CLASSNOTAVAILABLE;
    try {
        auto create = [&addin](REFIID iid, void** object) {
            return quillo::com::MakeObject<T>(addin)->QueryInterface(iid, object);
        };
        return quillo::com::MakeObject<quillo::com::CClassFactory>(create, LockModule)->QueryInterface(riid, ppv);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}
HRESULT CanUnloadAddin();
// The class with its ProgIDs (RegisterServer), its AppID keys, Programmable and TypeLib.
HRESULT RegisterAddin(const AddinDescription& addin);
HRESULT UnregisterAddin(const AddinDescription& addin);

// Registers a scene under the name on a player, made by `make`; the factory and every scene it made hold the module.
HRESULT RegisterScene(IUnknown* player, const wchar_t* name, std::function<std::unique_ptr<qflash::Scene>()> make);

}  // namespace addins

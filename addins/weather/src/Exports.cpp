// libweather.so's COM server: the class WeatherInfo, its registration and the four exports, the only ones.
#include <AddinModule.h>

#include "CMyWeather.h"
#include "WeatherScenes.h"

namespace {

// The add-in's own dual interface: two operations that show a message box each.
struct IWeatherInfo : IDispatch {
    static constexpr IID uuid = quillo::com::MakeGuid("C4E2C862-9CA3-4288-8846-9DEB00B95F20");
    using base_interface = IDispatch;
    virtual HRESULT STDMETHODCALLTYPE test() = 0;
    virtual HRESULT STDMETHODCALLTYPE MyTest(LONG value) = 0;
};

class CWeatherInfo : public addins::CAddinObject<IWeatherInfo> {
public:
    using CAddinObject::CAddinObject;
    HRESULT STDMETHODCALLTYPE test() override {
        MessageBoxA(nullptr, "test", nullptr, MB_OK);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MyTest(LONG) override {
        MessageBoxA(nullptr, "MyTest", nullptr, MB_OK);
        return S_OK;
    }
};

// Declared ahead because kWeather stores this function's address, while the function itself reads
// kWeather.
HRESULT Register();

// Builds the add-in's controller. UseScenes gets the raw pointer before ownership passes to the
// caller, so the scene hooks are in place by the time the caller has the controller.
std::unique_ptr<addins::AddinController> MakeController() {
    auto controller = std::make_unique<CMyWeather>();
    weather::UseScenes(controller.get());
    return controller;
}

// One table serves the class object, registration and unregistration, so an identifier changed
// here changes for all three together.
const addins::AddinDescription kWeather{quillo::com::MakeGuid("CC88C095-93E4-4D79-BDF3-F629F3DBF61C"),
                                        L"weather.WeatherInfo.1",
                                        L"weather.WeatherInfo",
                                        L"WeatherInfo Class",
                                        quillo::com::MakeGuid("B1C1079B-F189-447A-A229-126212FB1098"),
                                        L"weather",
                                        quillo::com::MakeGuid("7C71B2D4-5752-4D96-84FA-5AC815E4437F"),
                                        reinterpret_cast<const void*>(&Register),
                                        MakeController};

HRESULT Register() { return addins::RegisterAddin(kWeather); }

}  // namespace

// C linkage keeps the exported names unmangled, so they can be looked up by their plain COM names;
// default visibility keeps them exported in a build that hides symbols.
#define WEATHER_EXPORT extern "C" __attribute__((visibility("default")))

// The template argument decides which object is created, and kWeather which class id and
// controller go with it.
WEATHER_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    return addins::GetAddinClassObject<CWeatherInfo>(kWeather, rclsid, riid, ppv);
}
WEATHER_EXPORT HRESULT DllCanUnloadNow() { return addins::CanUnloadAddin(); }
// Goes through the same function whose address kWeather carries, so both ways of registering write
// the same entries.
WEATHER_EXPORT HRESULT DllRegisterServer() { return Register(); }
WEATHER_EXPORT HRESULT DllUnregisterServer() { return addins::UnregisterAddin(kWeather); }

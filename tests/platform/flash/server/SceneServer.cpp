// An in-process server standing in for an add-in: its object registers the module's scene on a player it is
// handed. The scene starts a 50 ms timer and posts work from a thread of its own when it starts, and again on
// each tick. The module counts its objects, factories and scenes, so that a player holding them keeps it loaded.
#include <qcom.h>
#include <qflash.h>

#include <atomic>
#include <thread>

#include "tests/platform/flash/server/SceneServer.h"

namespace {

std::atomic<long> g_objects{0};

class Counted {
public:
    Counted() { ++g_objects; }
    ~Counted() { --g_objects; }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
};

class BusyScene : public qflash::Scene, private Counted {
public:
    void Start(qflash::SceneSite* site, const qflash::Movie&) override {
        site_ = site;
        Arm();
    }
    void Paint(Gdiplus::Graphics& graphics) override { graphics.Clear(Gdiplus::Color(0xFF00FF00)); }
    bool Call(const std::string&, const std::vector<qflash::Value>&, qflash::Value*) override { return false; }
    void Stop() override { site_ = nullptr; }

private:
    void Arm() {
        site_->SetTimer(50, [this] {
            if (site_) Arm();
        });
        qflash::SceneSite* site = site_;
        std::thread([site] { site->Post([] {}); }).join();
    }
    qflash::SceneSite* site_ = nullptr;
};

class BusyFactory : public quillo::com::ComObject<qflash::ISceneFactory>, private Counted {
public:
    std::unique_ptr<qflash::Scene> CreateScene() override { return std::make_unique<BusyScene>(); }
};

class Installer : public quillo::com::ComObject<ISceneInstaller>, private Counted {
public:
    HRESULT STDMETHODCALLTYPE Install(IUnknown* player) override {
        if (!player) return E_POINTER;
        CComPtr<qflash::IQuilloFlashScenes> scenes;
        HRESULT hr = player->QueryInterface(qflash::IID_IQuilloFlashScenes, reinterpret_cast<void**>(&scenes));
        if (FAILED(hr)) return hr;
        return scenes->RegisterScene(L"server.scene", quillo::com::MakeObject<BusyFactory>());
    }
};

quillo::com::ServerRegistration Registration() {
    quillo::com::ServerRegistration reg;
    reg.clsid = CLSID_SceneInstaller;
    reg.description = L"Scene test server";
    reg.modulePath = quillo::com::ModulePathOf(reinterpret_cast<const void*>(&Registration));
    return reg;
}

}  // namespace

#define SCENE_SERVER_EXPORT __attribute__((visibility("default")))

extern "C" {

SCENE_SERVER_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    return quillo::com::GetClassObjectOf<Installer>(rclsid, CLSID_SceneInstaller, riid, ppv);
}
SCENE_SERVER_EXPORT HRESULT DllCanUnloadNow() { return g_objects == 0 ? S_OK : S_FALSE; }
SCENE_SERVER_EXPORT HRESULT DllRegisterServer() { return quillo::com::RegisterServer(Registration()); }

}  // extern "C"

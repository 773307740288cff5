/*
 * Keeps the module's single controller and the count that decides when the module may be unloaded.
 * Loading creates and starts the controller, activation raises its window, and unloading stops it
 * before deleting it. Scenes and their factories add themselves to the count through ModuleHold
 * members, so a player that still has one keeps the code in memory. The registration functions
 * write and remove the class and AppID keys and turn exceptions into result codes.
 */
#include "AddinModule.h"

#include <atlbase.h>
#include <qcomserver.h>

#include <atomic>

namespace addins {

namespace {

std::atomic<long> g_locks{0};
AddinController* g_controller = nullptr;

// Deletes the controller; one whose Start failed leaves nothing behind.
void DeleteController() {
    // The global is cleared before the delete, so Controller() answers null to code that runs
    // during the destructor.
    AddinController* controller = g_controller;
    g_controller = nullptr;
    delete controller;
}

// Its scenes, and every one it made, keep the module loaded.
class SceneFactory : public quillo::com::ComObject<qflash::ISceneFactory> {
public:
    explicit SceneFactory(std::function<std::unique_ptr<qflash::Scene>()> make) : make_(std::move(make)) {}
    std::unique_ptr<qflash::Scene> CreateScene() override {
        std::unique_ptr<qflash::Scene> scene = make_();
        // The made scene is wrapped so that it carries its own hold and may outlive the factory; a
        // null from make_ is passed on as null.
        return scene ? std::make_unique<HeldScene>(std::move(scene)) : nullptr;
    }

private:
    class HeldScene : public qflash::Scene {
    public:
        explicit HeldScene(std::unique_ptr<qflash::Scene> scene) : scene_(std::move(scene)) {}
        void Start(qflash::SceneSite* site, const qflash::Movie& movie) override { scene_->Start(site, movie); }
        void Paint(Gdiplus::Graphics& graphics) override { scene_->Paint(graphics); }
        bool Mouse(UINT message, POINT point, WPARAM keys) override { return scene_->Mouse(message, point, keys); }
        bool Key(UINT message, WPARAM wParam, LPARAM lParam) override { return scene_->Key(message, wParam, lParam); }
        bool Call(const std::string& name, const std::vector<qflash::Value>& arguments, qflash::Value* result) override {
            return scene_->Call(name, arguments, result);
        }
        void Stop() override { scene_->Stop(); }

    private:
        // Members are destroyed in reverse order, so the hold must stay declared before the scene:
        // the inner scene's destructor then runs while the module is still counted.
        ModuleHold hold_;
        std::unique_ptr<qflash::Scene> scene_;
    };

    // Declared before make_ for the same reason: the function object is destroyed before the count
    // drops.
    ModuleHold hold_;
    std::function<std::unique_ptr<qflash::Scene>()> make_;
};

}  // namespace

void LockModule(bool lock) {
    if (lock)
        ++g_locks;
    else
        --g_locks;
}

long ModuleLocks() { return g_locks.load(); }

AddinController* Controller() { return g_controller; }

HRESULT LoadAddin(const AddinDescription& addin, IUnknown* host, const VARIANT& identity) {
    if (g_controller) {
        // A second Load re-creates nothing: the windows there are raised.
        if (HWND main = g_controller->MainWindow()) BringWindowToTop(main);
        return S_FALSE;
    }
    try {
        // The controller is published before Start runs, so that Controller() already finds it
        // while Start makes the window. If creation throws, the global stays null and a later Load
        // can try again.
        g_controller = addin.createController().release();
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    if (!g_controller) return E_OUTOFMEMORY;
    const HRESULT hr = g_controller->Start(host, identity);
    if (FAILED(hr)) {
        // Stop also runs after a failed Start, possibly one that ended before any window was made,
        // so a derived Stop must cope with a controller that is only partly set up.
        g_controller->Stop();
        DeleteController();
        UnregisterClassA("MyOleControl", ATL::_AtlBaseModule.GetModuleInstance());
    }
    return hr;
}

HRESULT UnloadAddin() {
    if (!g_controller) return S_FALSE;
    // Stop comes first because it destroys the windows: a window class cannot be unregistered
    // while a window of it exists.
    g_controller->Stop();
    DeleteController();
    // The hosting windows' class of this module goes with its windows; another add-in keeps its own.
    UnregisterClassA("MyOleControl", ATL::_AtlBaseModule.GetModuleInstance());
    // COM may ask this very module here whether it can go. The add-in object whose Unload is
    // running still counts as a lock, so the answer is S_FALSE.
    CoFreeUnusedLibraries();
    return S_OK;
}

HRESULT ActivateAddin() {
    HWND main = g_controller ? g_controller->MainWindow() : nullptr;
    if (!main) return S_FALSE;
    BringWindowToTop(main);
    return S_OK;
}

HRESULT CanUnloadAddin() { return g_locks.load() == 0 ? S_OK : S_FALSE; }

HRESULT RegisterAddin(const AddinDescription& addin) {
    try {
        const HRESULT hr = quillo::com::RegisterServer(quillo::com::ApartmentServer(
            addin.clsid, addin.progId, addin.versionIndependentProgId, addin.description, addin.moduleAddress));
        // The AppID keys are written only after the class itself has been registered.
        if (FAILED(hr)) return hr;
        return quillo::com::WriteAppIdKeys(addin.clsid, addin.appId, addin.appName, addin.libId) ? S_OK
                                                                                                 : SELFREG_E_CLASS;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT UnregisterAddin(const AddinDescription& addin) {
    try {
        HRESULT hr = quillo::com::UnregisterServer(quillo::com::ApartmentServer(
            addin.clsid, addin.progId, addin.versionIndependentProgId, addin.description, addin.moduleAddress));
        const std::wstring appId = quillo::com::GuidToString(addin.appId);
        for (const std::wstring& key : {L"AppID\\" + appId, L"AppID\\" + std::wstring(addin.appName) + L".DLL"}) {
            const LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
            // A key that is already gone counts as removed. Any other failure is kept in hr, but
            // the loop still goes on to the second key.
            if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) hr = SELFREG_E_CLASS;
        }
        return hr;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT RegisterScene(IUnknown* player, const wchar_t* name, std::function<std::unique_ptr<qflash::Scene>()> make) {
    CComPtr<qflash::IQuilloFlashScenes> scenes;
    HRESULT hr = player ? player->QueryInterface(qflash::IID_IQuilloFlashScenes, reinterpret_cast<void**>(&scenes))
                        : E_POINTER;
    // A query that reports success without giving a pointer is turned into E_NOINTERFACE, so the
    // call below never goes through null.
    if (FAILED(hr) || !scenes) return FAILED(hr) ? hr : E_NOINTERFACE;
    return scenes->RegisterScene(name, quillo::com::MakeObject<SceneFactory>(std::move(make)));
}

}  // namespace addins

// The player's in-process server: its class object, unloading and registration.
#include <qcom.h>

#include "Player.h"

namespace {

// Counts the locks taken and released through the callback in DllGetClassObject; DllCanUnloadNow
// reads it. It is atomic because COM may enter these exports from several threads.
std::atomic<long> g_locks{0};

// Registering and unregistering both build from this one description, so removal names the same
// class and ProgIDs that were written.
quillo::com::ServerRegistration Registration() {
    quillo::com::ServerRegistration reg;
    reg.clsid = CLSID_ShockwaveFlash;
    reg.progId = L"Quillo.MoviePlayer.1";
    reg.versionIndependentProgId = L"Quillo.MoviePlayer";
    reg.description = L"Quillo movie player";
    reg.modulePath = quillo::com::ModulePathOf(reinterpret_cast<const void*>(&Registration));
    return reg;
}

}  // namespace

extern "C" {

// The catch keeps C++ exceptions from crossing the COM boundary, where callers understand only an
// HRESULT.
__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    try {
        return quillo::com::GetClassObjectOf<qflash::Player>(rclsid, CLSID_ShockwaveFlash, riid, ppv,
                                                             [](bool lock) { lock ? ++g_locks : --g_locks; });
    } catch (...) {
        return E_UNEXPECTED;
    }
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    // A live player or an outstanding lock is enough to keep the module loaded.
    return qflash::Player::Alive() == 0 && g_locks == 0 ? S_OK : S_FALSE;
}

__attribute__((visibility("default"))) HRESULT DllRegisterServer() {
    try {
        const HRESULT hr = quillo::com::RegisterServer(Registration());
        // Without the class registration there is no key to extend, so the status values are
        // skipped.
        if (FAILED(hr)) return hr;
        // Windowless and windowed alike; the site is set before the control is initialised.
        const std::wstring key = L"CLSID\\" + quillo::com::GuidToString(CLSID_ShockwaveFlash);
        quillo::com::SetClassesRootText(key + L"\\MiscStatus", nullptr, L"0");
        // The subkey 1 is for DVASPECT_CONTENT; the value above it covers the other aspects.
        quillo::com::SetClassesRootText(key + L"\\MiscStatus\\1", nullptr, L"131473");
        return S_OK;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

__attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
    try {
        return quillo::com::UnregisterServer(Registration());
    } catch (...) {
        return E_UNEXPECTED;
    }
}

}  // extern "C"

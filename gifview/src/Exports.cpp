// gifview's COM server entry points: the class object of the animated image control and its registration.
#include <filesystem>
#include <string>

#include <qcom.h>
#include <qcomserver.h>
#include <windows.h>

#include "CGifviewCtl.h"
#include "GifviewCtl.h"

namespace {

using namespace gifview;

// Passed to RegisterServer with the rest; the CLSID key's own text is set separately in
// DllRegisterServer.
const wchar_t kDescription[] = L"Object Class";
// Goes under the interface's ProxyStubClsid32 key, where COM finds the class that marshals its
// calls between apartments.
const wchar_t kProxyStubDispatch[] = L"{00020424-0000-0000-C000-000000000046}";

// Registering and unregistering both start from this one description, so they work on the same
// class and ProgIDs. The function's address serves as a place inside this module.
quillo::com::ServerRegistration Registration() {
    return quillo::com::ApartmentServer(CLSID_GifviewCtl, kGifviewProgId, kGifviewVersionIndependentProgId,
                                        kDescription, reinterpret_cast<const void*>(&DllRegisterServer));
}

// The keys besides the class and its ProgIDs: the control's marks, its type library and interface, and its AppID.
bool WriteControlKeys(const std::wstring& module) {
    using quillo::com::GuidToString;
    using quillo::com::SetClassesRootText;
    const std::wstring classKey = L"CLSID\\" + GuidToString(CLSID_GifviewCtl);
    const std::wstring libId = GuidToString(LIBID_gifviewLib);
    const std::wstring interfaceKey = L"Interface\\" + GuidToString(IID_IGifviewCtl);
    const std::wstring libKey = L"TypeLib\\" + libId + L"\\1.0";
    // For a module at C:\\apps\\gifview.dll this is C:\\apps, written as the type library's
    // HELPDIR.
    const std::wstring folder = std::filesystem::path(module).parent_path().wstring();
    // The chain stops at the first write that fails, and the caller turns false into
    // SELFREG_E_CLASS.
    return quillo::com::WriteAppIdKeys(CLSID_GifviewCtl, APPID_gifview, L"gifview", LIBID_gifviewLib) &&
           SetClassesRootText(classKey + L"\\Control", nullptr, L"") &&
           SetClassesRootText(classKey + L"\\ToolboxBitmap32", nullptr, module + L", 102") &&
           SetClassesRootText(classKey + L"\\MiscStatus", nullptr, L"0") &&
           SetClassesRootText(classKey + L"\\MiscStatus\\1", nullptr, L"131473") &&
           SetClassesRootText(classKey + L"\\Version", nullptr, L"1.0") &&
           SetClassesRootText(libKey, nullptr, L"gifview 1.0 Type Library") &&
           SetClassesRootText(libKey + L"\\0\\win64", nullptr, module) &&
           SetClassesRootText(libKey + L"\\FLAGS", nullptr, L"0") &&
           SetClassesRootText(libKey + L"\\HELPDIR", nullptr, folder) &&
           SetClassesRootText(interfaceKey, nullptr, L"IGifviewCtl") &&
           SetClassesRootText(interfaceKey + L"\\ProxyStubClsid32", nullptr, kProxyStubDispatch) &&
           SetClassesRootText(interfaceKey + L"\\TypeLib", nullptr, libId) &&
           SetClassesRootText(interfaceKey + L"\\TypeLib", L"Version", L"1.0");
}

}  // namespace

extern "C" {

// LockModule is handed over so that a client's server locks count in LiveModuleObjects and hold
// the module in memory.
HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    return quillo::com::GetClassObjectOf<CGifviewCtl>(rclsid, CLSID_GifviewCtl, riid, ppv, LockModule);
}

// Unloading while a control or lock is alive would leave clients calling into code that is gone.
HRESULT DllCanUnloadNow() { return LiveModuleObjects() == 0 ? S_OK : S_FALSE; }

HRESULT DllRegisterServer() {
    // Building the key strings can throw, and no exception may cross the COM boundary, so it
    // becomes E_UNEXPECTED.
    try {
        const quillo::com::ServerRegistration reg = Registration();
        const HRESULT hr = quillo::com::RegisterServer(reg);
        if (FAILED(hr)) return hr;
        // Runs after RegisterServer so that this text is the one left on the CLSID key.
        const bool ok = quillo::com::SetClassesRootText(L"CLSID\\" + quillo::com::GuidToString(CLSID_GifviewCtl),
                                                        nullptr, L"GifviewCtl Class") &&
                        WriteControlKeys(reg.modulePath);
        return ok ? S_OK : SELFREG_E_CLASS;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT DllUnregisterServer() {
    try {
        // A failure here does not return early: the remaining keys are still removed and hr
        // carries the error to the end.
        HRESULT hr = quillo::com::UnregisterServer(Registration());
        const std::wstring appId = quillo::com::GuidToString(APPID_gifview);
        // The elements must share one type for the loop to deduce its list, hence the explicit
        // wstring around the plain literal. The TypeLib entry names the library without a version,
        // so its whole tree goes, not just 1.0.
        for (const std::wstring& key :
             {L"AppID\\" + appId, std::wstring(L"AppID\\gifview.DLL"),
              L"TypeLib\\" + quillo::com::GuidToString(LIBID_gifviewLib),
              L"Interface\\" + quillo::com::GuidToString(IID_IGifviewCtl)}) {
            // A key that is already absent counts as removed, so a repeated run does not fail on
            // it. Another error is noted in hr and the loop goes on to the next key.
            const LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
            if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) hr = SELFREG_E_CLASS;
        }
        return hr;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

}  // extern "C"

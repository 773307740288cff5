// libQuilloPAx.so's COM server entry points: the class object of the client control, unloading, its registration,
// and the library's resources (the toolbox bitmap).
#include <atlbase.h>
#include <qcom.h>
#include <qcomserver.h>
#include <qwin32.h>
#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "QuilloPAx/Control/QuilloPAxCtrl.h"

namespace {

std::atomic<long> g_serverLocks{0};

void LockModule(bool lock) {
    if (lock)
        ++g_serverLocks;
    else
        --g_serverLocks;
}

quillo::com::ServerRegistration Registration() {
    return quillo::com::ApartmentServer(CLSID_QuilloPAxCtrl, kQuilloPAxProgId, kQuilloPAxVersionIndependentProgId,
                                        kQuilloPAxCtrlDescription, reinterpret_cast<const void*>(&DllRegisterServer));
}

const wchar_t kAppIdModuleKey[] = L"AppID\\QuilloPAx.DLL";

// The keys besides the class and its ProgIDs: the control's marks and its AppID.
bool WriteControlKeys(const std::wstring& module) {
    using quillo::com::GuidToString;
    using quillo::com::SetClassesRootText;
    const std::wstring classKey = L"CLSID\\" + GuidToString(CLSID_QuilloPAxCtrl);
    return quillo::com::WriteAppIdKeys(CLSID_QuilloPAxCtrl, APPID_QuilloPAx, L"QuilloPAx", LIBID_QuilloPAxLib) &&
           SetClassesRootText(classKey + L"\\Control", nullptr, L"") &&
           SetClassesRootText(classKey + L"\\ToolboxBitmap32", nullptr,
                              module + L", " + std::to_wstring(IDB_QUILLOPAXCTRL)) &&
           SetClassesRootText(classKey + L"\\MiscStatus", nullptr, L"0") &&
           SetClassesRootText(classKey + L"\\MiscStatus\\1", nullptr, std::to_wstring(kQuilloPAxMiscStatus)) &&
           SetClassesRootText(classKey + L"\\Version", nullptr, L"1.0");
}

// The toolbox bitmap: 16 x 16, 16 colours, a speech bubble; rows from the top, one palette index per pixel.
std::vector<BYTE> ToolboxBitmap() {
    constexpr std::array<const char*, 16> kRows{{
        "0000000000000000", "0001111111111000", "0011222222221100", "0112222222222110",
        "0122233333222210", "0122332223322210", "0122322222322210", "0122322222322210",
        "0122322232322210", "0122332223322210", "0122233333322210", "0112222222233110",
        "0011222222221100", "0001111111111000", "0000001100000000", "0000000110000000",
    }};
    constexpr std::array<uint32_t, 4> kColors{0xF0F0F0, 0x1F4E9A, 0x5B9BE6, 0xFFFFFF};  // 0xRRGGBB
    std::vector<BYTE> dib;
    auto put = [&dib](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) dib.push_back(static_cast<BYTE>(value >> (8 * i)));
    };
    put(40, 4);   // header size
    put(16, 4);   // width
    put(16, 4);   // height: rows bottom-up
    put(1, 2);    // planes
    put(4, 2);    // bits per pixel
    put(0, 4);    // BI_RGB
    put(128, 4);  // image size
    put(0, 4);
    put(0, 4);
    put(16, 4);  // colours used
    put(0, 4);
    for (size_t i = 0; i < 16; ++i) {
        const uint32_t rgb = i < kColors.size() ? kColors[i] : 0;
        dib.push_back(static_cast<BYTE>(rgb));
        dib.push_back(static_cast<BYTE>(rgb >> 8));
        dib.push_back(static_cast<BYTE>(rgb >> 16));
        dib.push_back(0);
    }
    for (auto row = kRows.rbegin(); row != kRows.rend(); ++row)
        for (int x = 0; x < 16; x += 2)
            dib.push_back(static_cast<BYTE>(((*row)[x] - '0') << 4 | ((*row)[x + 1] - '0')));
    return dib;
}

// The library registers its resources when it is loaded.
const bool g_resources = [] {
    qwin32::RegisterResource(ATL::_AtlBaseModule.GetResourceInstance(), RT_BITMAP,
                             MAKEINTRESOURCEW(IDB_QUILLOPAXCTRL), ToolboxBitmap());
    return true;
}();

}  // namespace

extern "C" {

__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualCLSID(rclsid, CLSID_QuilloPAxCtrl)) return CLASS_E_CLASSNOTAVAILABLE;
    try {
        auto create = [](REFIID iid, void** object) { return CQuilloPAxCtrl::CreateInstance(iid, object); };
        return quillo::com::MakeObject<quillo::com::CClassFactory>(create, LockModule)->QueryInterface(riid, ppv);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

// The main object lives until the process ends once a control made it, so the library stays.
__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    return CQuilloPAxCtrl::MainObjectMade() || CQuilloPAxCtrl::Alive() > 0 || g_serverLocks > 0 ? S_FALSE : S_OK;
}

// The class key is removed and written again, so nothing of an earlier registration stays under it.
__attribute__((visibility("default"))) HRESULT DllRegisterServer() {
    try {
        const LSTATUS status =
            RegDeleteTreeW(HKEY_CLASSES_ROOT, (L"CLSID\\" + quillo::com::GuidToString(CLSID_QuilloPAxCtrl)).c_str());
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return SELFREG_E_CLASS;
        const quillo::com::ServerRegistration reg = Registration();
        const HRESULT hr = quillo::com::RegisterServer(reg);
        if (FAILED(hr)) return hr;
        return WriteControlKeys(reg.modulePath) ? S_OK : SELFREG_E_CLASS;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

// AppID\{ours} stays, as other libraries of the application may name it.
__attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
    try {
        HRESULT hr = quillo::com::UnregisterServer(Registration());
        const LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, kAppIdModuleKey);
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) hr = SELFREG_E_CLASS;
        return hr;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

}  // extern "C"

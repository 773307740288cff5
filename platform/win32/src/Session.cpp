// Session notifications and the built-in modules that LoadLibrary answers without a file.
#include <algorithm>
#include <mutex>

#include "BuiltIn.h"
#include "Text.h"
#include "Windows.h"
#include "qwin32.h"

namespace qwin32::detail {
namespace {

struct Module {
    std::wstring key;  // UpperKey of the file name
    std::vector<std::pair<std::string, FARPROC>> entries;
};

struct Registry {
    std::mutex mutex;
    // A module's index here determines its handle, so entries must not be removed or reordered.
    std::vector<Module> modules;
    std::vector<HWND> sessionWindows;
};

// Built on first use, so modules can be registered while statics are still being initialised,
// whatever the order of the files.
Registry& Reg() {
    static auto* registry = new Registry;
    return *registry;
}

// Handles are computed numbers, not addresses to read: the first module is 0x5E000010, the second
// 0x5E000020.
constexpr uintptr_t kModuleBase = 0x5E000000;

// Drops the folder, with either kind of slash, so a full path and a bare file name find the same
// module.
std::wstring FileKey(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return UpperKey(slash == std::wstring::npos ? path : path.substr(slash + 1));
}

BOOL WINAPI RegisterSessionNotification(HWND hwnd, DWORD) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(Reg().mutex);
    auto& windows = Reg().sessionWindows;
    // A window registered twice is kept once, so it gets one message per event and one
    // unregistration is enough.
    if (std::find(windows.begin(), windows.end(), hwnd) == windows.end()) windows.push_back(hwnd);
    return TRUE;
}

// Also succeeds for a window that was not registered.
BOOL WINAPI UnRegisterSessionNotification(HWND hwnd) {
    std::lock_guard<std::mutex> lock(Reg().mutex);
    auto& windows = Reg().sessionWindows;
    windows.erase(std::remove(windows.begin(), windows.end(), hwnd), windows.end());
    return TRUE;
}

// The constant exists for its initialiser, which registers the module during static
// initialisation.
const bool kWtsRegistered = [] {
    qwin32::RegisterBuiltInModule(
        L"wtsapi32.dll", {{"WTSRegisterSessionNotification", reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&RegisterSessionNotification))},
                          {"WTSUnRegisterSessionNotification", reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&UnRegisterSessionNotification))}});
    return true;
}();

}  // namespace

HMODULE LoadBuiltInModule(const std::wstring& path) {
    (void)kWtsRegistered;
    const std::wstring key = FileKey(path);
    std::lock_guard<std::mutex> lock(Reg().mutex);
    for (size_t i = 0; i < Reg().modules.size(); ++i)
        if (Reg().modules[i].key == key) return reinterpret_cast<HMODULE>(kModuleBase + 16 * (i + 1));
    return nullptr;
}

bool IsBuiltInModule(HMODULE module) {
    const auto value = reinterpret_cast<uintptr_t>(module);
    std::lock_guard<std::mutex> lock(Reg().mutex);
    // With two modules, 0x5E000010 and 0x5E000020 pass; the base itself, 0x5E000018 and 0x5E000030
    // do not.
    return value > kModuleBase && (value - kModuleBase) % 16 == 0 && (value - kModuleBase) / 16 <= Reg().modules.size();
}

FARPROC BuiltInProcAddress(HMODULE module, const char* name) {
    // This check takes the registry's mutex itself, so it has to come before the lock below. The
    // index stays valid in between because modules are never removed.
    if (!IsBuiltInModule(module)) return nullptr;
    std::lock_guard<std::mutex> lock(Reg().mutex);
    const Module& m = Reg().modules[(reinterpret_cast<uintptr_t>(module) - kModuleBase) / 16 - 1];
    for (const auto& [entry, proc] : m.entries)
        if (entry == name) return proc;
    return nullptr;
}

}  // namespace qwin32::detail

using namespace qwin32::detail;

namespace qwin32 {

void RegisterBuiltInModule(const std::wstring& fileName, std::vector<std::pair<std::string, FARPROC>> entries) {
    const std::wstring key = FileKey(fileName);
    std::lock_guard<std::mutex> lock(Reg().mutex);
    for (Module& m : Reg().modules) {
        if (m.key == key) {
            // Replaced in place, so handles already given out stay valid and reach the new
            // entries.
            m.entries = std::move(entries);
            return;
        }
    }
    Reg().modules.push_back(Module{key, std::move(entries)});
}

void PublishScreenSaver(bool running);

void PublishSessionEvent(SessionEvent event) {
    // Screen saver changes take their own route and send nothing to the session windows.
    if (event == SessionEvent::ScreenSaverStarted || event == SessionEvent::ScreenSaverStopped) {
        PublishScreenSaver(event == SessionEvent::ScreenSaverStarted);
        return;
    }
    std::vector<HWND> windows;
    {
        std::lock_guard<std::mutex> lock(Reg().mutex);
        auto& registered = Reg().sessionWindows;
        // Destroyed windows are weeded out here, as nothing else removes one that did not
        // unregister.
        registered.erase(std::remove_if(registered.begin(), registered.end(), [](HWND h) { return !IsWindow(h); }),
                         registered.end());
        // Posting works on a copy, so the mutex is not held while messages go out.
        windows = registered;
    }
    const WPARAM code = event == SessionEvent::Lock ? WTS_SESSION_LOCK : WTS_SESSION_UNLOCK;
    for (HWND h : windows) PostMessageW(h, WM_WTSSESSION_CHANGE, code, 1);
}

}  // namespace qwin32

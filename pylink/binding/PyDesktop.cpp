// Desktop functions of the module. Handles cross as unsigned 32-bit numbers (0: none); texts are UTF-8 and go
// to the wide calls. Each function reports failure only by its result.
#include "pylink/binding/PyDesktop.h"

#include "pylink/binding/PyConvert.h"
#include "pylink/binding/PylinkText.h"

#include <objbase.h>
#include <qcom.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>
#include <wininet.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bp = boost::python;

namespace pylink {
namespace {

// Both registry paths are relative to HKEY_CURRENT_USER, the hive named at every open below. The
// three auto-run functions share this one path, so that an entry made by one is found by the
// others.
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kInternetSettings[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Converts in two passes: the first call has a null buffer and returns the length in wide
// characters, the second fills a string of that size. The byte count is passed explicitly, so no
// terminator is counted and zero bytes inside the text survive. The two bytes C3 A9, for example,
// give n = 1. A failed first call leaves n at 0 and the result empty.
std::wstring Wide(const std::string& utf8) {
    // The Win32 conversion treats a length of 0 as an error, so empty text is answered before it.
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string Utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    // With CP_UTF8 both default-character arguments have to be null, or the call fails.
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) {
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    }
    return out;
}

// Going through uintptr_t fills the bits above the 32 from Python with zeros, and 0 becomes the
// null handle. A handle survives the round trip with FromHandle only while its value fits in 32
// bits.
HANDLE ToHandle(uint32_t value) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value)); }
uint32_t FromHandle(HANDLE handle) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle)); }

// The user's autostart folder (made when asked) joined with the entry's file name; empty when there is none.
std::wstring StartupEntry(const std::wstring& name, bool create) {
    WCHAR folder[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathW(nullptr, folder, CSIDL_STARTUP, create ? TRUE : FALSE)) return {};
    std::wstring path = folder;
    // A separator is added only where the folder lacks one: "/home/u/autostart" and the name
    // "Vexa" give "/home/u/autostart/Vexa.desktop".
    if (path.empty() || path.back() != L'/') path += L'/';
    return path + name + L".desktop";
}

// Returns the HRESULT as an int, negative on failure. Once CoInitialize has succeeded, every exit
// must release the interfaces obtained so far and then call CoUninitialize, in that order, as the
// objects need COM while they are released. A failed CoInitialize must not be balanced, so that
// exit returns directly.
int CreateStartupShortcut(const TextArg& target, const TextArg& name) {
    const std::wstring wideTarget = Wide(target.bytes);
    HRESULT hr = CoInitialize(nullptr);
    if (FAILED(hr)) return static_cast<int>(hr);
    IShellLinkW* link = nullptr;
    hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                          reinterpret_cast<void**>(&link));
    if (FAILED(hr)) {
        CoUninitialize();
        return static_cast<int>(hr);
    }
    IPersistFile* file = nullptr;
    hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    if (FAILED(hr)) {
        link->Release();
        CoUninitialize();
        return static_cast<int>(hr);
    }
    link->SetPath(wideTarget.c_str());
    link->SetDescription(Wide(name.bytes).c_str());
    // The working folder is the target's folder with its separator (either kind), or the target itself.
    const size_t slash = wideTarget.find_last_of(L"/\\");
    // "/opt/vexa/vexa" has its last separator at index 9, so the first 10 characters,
    // "/opt/vexa/", are kept.
    const std::wstring folder = slash == std::wstring::npos ? wideTarget : wideTarget.substr(0, slash + 1);
    hr = link->SetWorkingDirectory(folder.c_str());
    if (SUCCEEDED(hr)) {
        const std::wstring path = StartupEntry(Wide(name.bytes), true);
        // A missing autostart folder is turned into a failing HRESULT, so the caller sees one kind
        // of result for both steps.
        hr = path.empty() ? HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND) : file->Save(path.c_str(), TRUE);
    }
    file->Release();
    link->Release();
    CoUninitialize();
    return static_cast<int>(hr);
}

int HasStartupShortcut(const TextArg& name) {
    const std::wstring path = StartupEntry(Wide(name.bytes), true);
    return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES ? 1 : 0;
}

void RemoveStartupShortcut(const TextArg& name) {
    // The folder is not created here: without it there is no entry to delete. A missing file is
    // passed over silently.
    const std::wstring path = StartupEntry(Wide(name.bytes), false);
    if (!path.empty()) DeleteFileW(path.c_str());
}

// The narrow call answers in the ANSI code page; Python gets the same text as from the wide call.
Text GetAppFullPathA() {
    char path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // n excludes the terminator, so the zero is not converted. When the path cannot be read, n and
    // w are both 0 and the result is empty text.
    const int w = MultiByteToWideChar(CP_ACP, 0, path, static_cast<int>(n), nullptr, 0);
    std::wstring wide(static_cast<size_t>(w > 0 ? w : 0), L'\0');
    if (w > 0) MultiByteToWideChar(CP_ACP, 0, path, static_cast<int>(n), wide.data(), w);
    return Utf8(wide);
}

Text GetAppFullPathW() {
    WCHAR path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return Utf8(std::wstring(path, n));
}

// Makes no version check itself; the caller decides when to show it. The call blocks its thread
// until the user closes the box.
void KeepFromWin98() {
    MessageBoxW(nullptr, L"Vexa暂不支持 Windows 98 和 Windows ME 操作系统！", L"提示", MB_OK | MB_ICONINFORMATION);
}

// Must be given the handle straight from the create call, with no other system call between,
// because the thread's last error tells a new object from an existing one. A failed creation
// arrives as handle 0, so the handle is to be tested before the flag.
bp::tuple Created(HANDLE handle) {
    // Read before the tuple is built, since allocations and Python calls may change the last
    // error.
    const bool first = GetLastError() != ERROR_ALREADY_EXISTS;
    return bp::make_tuple(FromHandle(handle), first);
}

// TRUE asks for ownership, which Win32 grants only when this call creates the mutex; opening an
// existing one leaves its owner alone. The name stays taken while some handle to the mutex is
// open, so Python has to keep the number and not close it early.
bp::tuple CreateNamedMutex(const TextArg& name) { return Created(CreateMutexW(nullptr, TRUE, Wide(name.bytes).c_str())); }

// The two FALSE arguments ask for an auto-reset event that starts unset.
bp::tuple CreateNamedEvent(const TextArg& name) {
    return Created(CreateEventW(nullptr, FALSE, FALSE, Wide(name.bytes).c_str()));
}

void TriggerEvent(uint32_t handle) {
    if (handle != 0) SetEvent(ToHandle(handle));
}

void ResetWinEvent(uint32_t handle) {
    if (handle != 0) ResetEvent(ToHandle(handle));
}

// After this the number is stale and must not be passed to the other functions, as the system may
// give the same value to a new object.
void CloseWinHandle(uint32_t handle) {
    if (handle != 0) CloseHandle(ToHandle(handle));
}

// Waits up to one millisecond. On an auto-reset event, such as CreateNamedEvent makes, a
// successful wait also clears it, so one TriggerEvent is reported as set once.
bool IsEventSet(uint32_t handle) { return handle != 0 && WaitForSingleObject(ToHandle(handle), 1) == WAIT_OBJECT_0; }

bool GetConnectState() {
    DWORD flags = 0;
    // The call has to succeed and at least one of the three lowest flag bits has to be set: flags
    // of 0x12 pass, 0x10 alone does not.
    return InternetGetConnectedState(&flags, 0) && (flags & 7) != 0;
}

bool PyCreateProcess(const TextArg& command_line) {
    // CreateProcessW may write into its command line, so it gets a local, writable copy. With no
    // application name given, the program is taken from the first token of this line.
    std::wstring line = Wide(command_line.bytes);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        return false;
    }
    // Closing these handles does not end the process; it only gives up this side's references,
    // which Python never receives.
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    return true;
}

bool GetMouseKeyStaticTime(uint32_t ms) {
    const DWORD now = GetTickCount();
    LASTINPUTINFO info = {sizeof info, 0};
    if (!GetLastInputInfo(&info)) return false;
    // Unsigned 32-bit subtraction stays right when the tick counter wraps: now = 100 and dwTime =
    // 4294967290 give 106. The comparison is strict, so ms = 0 always answers false.
    return static_cast<DWORD>(now - info.dwTime) < ms;
}

// A text value of an open key, read whole whatever its length; false when it is missing, empty or not text.
bool ReadText(HKEY key, const wchar_t* name, std::wstring* text) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    // REG_EXPAND_SZ text is accepted but returned as stored, with its %NAME% parts unexpanded.
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || size < sizeof(wchar_t)) return false;
    // size is in bytes, and the extra zeroed element ends the text even if the value was stored
    // without a terminator. Should the value grow between the two queries, the second one fails
    // and the answer is false.
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS) {
        return false;
    }
    text->assign(data.data());
    return !text->empty();
}

bp::tuple GetInternetProxyConfig() {
    HKEY key = nullptr;
    DWORD enable = 0;
    DWORD size = sizeof enable;
    LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, kInternetSettings, 0, KEY_READ, &key);
    if (status == ERROR_SUCCESS) {
        status = RegQueryValueExW(key, L"ProxyEnable", nullptr, nullptr, reinterpret_cast<BYTE*>(&enable), &size);
    }
    // A missing key and a missing value both lead here, but only the second leaves key open, hence
    // the null test. Other errors fall through to the end and give (False, "").
    if (status == ERROR_FILE_NOT_FOUND) {
        // No setting of our own: the system proxy the WinINet stand-in reads from the environment.
        if (key != nullptr) RegCloseKey(key);
        INTERNET_PER_CONN_OPTIONW options[2] = {};
        options[0].dwOption = INTERNET_PER_CONN_FLAGS;
        options[1].dwOption = INTERNET_PER_CONN_PROXY_SERVER;
        INTERNET_PER_CONN_OPTION_LISTW list = {};
        list.dwSize = sizeof list;
        list.dwOptionCount = 2;
        list.pOptions = options;
        DWORD length = sizeof list;
        if (!InternetQueryOptionW(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, &length)) {
            return bp::make_tuple(false, Text());
        }
        const bool enabled = (options[0].Value.dwValue & PROXY_TYPE_PROXY) != 0;
        // The server is copied before its buffer is freed below, and is reported only when the
        // proxy flag is on.
        std::string server = enabled && options[1].Value.pszValue != nullptr ? Utf8(options[1].Value.pszValue) : "";
        // WinINet hands this string over to the caller, so it is freed even when the proxy is off
        // and the text unused.
        if (options[1].Value.pszValue != nullptr) GlobalFree(options[1].Value.pszValue);
        return bp::make_tuple(enabled, Text(server));
    }
    const bool enabled = status == ERROR_SUCCESS && enable != 0;
    std::wstring server;
    // The result is ignored on purpose of the tuple: an enabled proxy without a readable server
    // gives (True, "").
    if (enabled) ReadText(key, L"ProxyServer", &server);
    if (key != nullptr) RegCloseKey(key);
    return bp::make_tuple(enabled, Text(Utf8(server)));
}

bool RegKeyCreateAutoRun(const TextArg& name, const TextArg& command) {
    HKEY key = nullptr;
    // The Run key is made when missing, as a fresh user's registry has none.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
        return false;
    }
    const std::wstring wideName = Wide(name.bytes);
    const std::wstring wideCommand = Wide(command.bytes);
    std::wstring existing;
    bool result;
    // An existing text value is left as it is, and the answer tells whether command contains it: a
    // stored "a.exe" matches the command "a.exe -min", but a stored "a.exe -min" does not match
    // "a.exe". An empty or non-text value counts as absent and is overwritten.
    if (ReadText(key, wideName.c_str(), &existing)) {
        result = wideCommand.find(existing) != std::wstring::npos;
    } else {
        // Text values are stored with their terminating zero.
        result = RegSetValueExW(key, wideName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(wideCommand.c_str()),
                                static_cast<DWORD>((wideCommand.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return result;
}

bool RegKeyFindAutoRun(const TextArg& name, const TextArg& text) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    std::wstring existing;
    // The stored value is searched for in text, the same direction as in RegKeyCreateAutoRun, and
    // the comparison is case-sensitive. A missing or empty value must stop the test first, since
    // an empty string would be found in every text.
    const bool found = ReadText(key, Wide(name.bytes).c_str(), &existing) &&
                       Wide(text.bytes).find(existing) != std::wstring::npos;
    RegCloseKey(key);
    return found;
}

bool RegKeyDeleteAutoRun(const TextArg& name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS) return true;
    const std::wstring wideName = Wide(name.bytes);
    bool result = true;
    // Asks only whether the value exists, so values of a non-text type are deleted as well. An
    // absent value counts as success, as does a key that cannot be opened.
    if (RegQueryValueExW(key, wideName.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
        result = RegDeleteValueW(key, wideName.c_str()) == ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return result;
}

}  // namespace

void RegisterDesktopFunctions() {
    // Done before the functions are bound, because CreateStartupShortcut asks COM for
    // CLSID_ShellLink.
    quillo::com::RegisterShellLinkClass();
    bp::def("CreateStartupShortcut", &CreateStartupShortcut, bp::args("target", "name"),
            "CreateStartMenuShortcut at user startup menu, \n:param target: a unicode absolute path to target, "
            "\n:param name: a unicode shortcut name,  without .desktop suffix\n");
    bp::def("HasStartupShortcut", &HasStartupShortcut, bp::args("name"),
            "HasStartupShortcut, test if has startup shortcut\n:param name: a unicode shortcut name, \n");
    bp::def("RemoveStartupShortcut", &RemoveStartupShortcut, bp::args("name"),
            "RemoveStartupShortcut at user startup menu, \n:param name: shortcut name without .desktop suffix");
    bp::def("GetAppFullPathA", &GetAppFullPathA, "Return exe file name");
    bp::def("GetAppFullPathW", &GetAppFullPathW, "Return exe file name in unicode");
    bp::def("GetAppFullPath", &GetAppFullPathW, "same as GetAppFullPathW");
    bp::def("KeepFromWin98", &KeepFromWin98, "show the notice that Windows 98 and ME are not supported");
    bp::def("CreateNamedMutex", &CreateNamedMutex, bp::args("name"), "return (handle, firstcreated) tuple");
    bp::def("CreateNamedEvent", &CreateNamedEvent, bp::args("name"), "return (handle, firstcreated) tuple");
    bp::def("TriggerEvent", &TriggerEvent, bp::args("handle"), "set an event");
    bp::def("ResetWinEvent", &ResetWinEvent, bp::args("handle"), "reset an event");
    bp::def("IsEventSet", &IsEventSet, bp::args("handle"), "return true if event is set, false otherwise");
    bp::def("CloseWinHandle", &CloseWinHandle, bp::args("handle"), "close a Windows handle");
    bp::def("GetConnectState", &GetConnectState, "return true when a network connection is up");
    bp::def("pyCreateProcess", &PyCreateProcess, bp::args("cmdline"), "same as CreateProcess");
    bp::def("GetMouseKeyStaticTime", &GetMouseKeyStaticTime, bp::args("ms"),
            "return true when keyboard or mouse input came within the last ms milliseconds");
    bp::def("GetInternetProxyConfig", &GetInternetProxyConfig, "return (enabled, server) of the user's proxy");
    bp::def("RegKeyCreateAutoRun", &RegKeyCreateAutoRun, bp::args("name", "command"),
            "record command under name in the user's Run key unless a value is there; true when the value is "
            "(or is part of) command");
    bp::def("RegKeyFindAutoRun", &RegKeyFindAutoRun, bp::args("name", "text"),
            "true when the Run value of name occurs in text");
    bp::def("RegKeyDeleteAutoRun", &RegKeyDeleteAutoRun, bp::args("name"),
            "delete the Run value of name; false only when the deletion fails");
}

}  // namespace pylink

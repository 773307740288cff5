/*
 * Works out the folders for program files, user data and temporary files, and makes the data and
 * temporary ones on the way. Shell folders and the module's own location are the starting points,
 * and the names below them are joined on. The install path is shared state behind a mutex and
 * falls back to the module folder while it is empty. The base data and temporary folders are fixed
 * at their first use, while the per-user folders are worked out on each call and so follow a
 * change of the signed-in user.
 */
#include "QuilloPAx/Main/util/HostFolders.h"

#include <dirent.h>
#include <dlfcn.h>
#include <shlobj.h>
#include <strings.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <mutex>

#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/HostText.h"
#include "QuilloPAx/Main/util/ZQLog.h"

namespace Util {

namespace {

// Works from the end of the path: for "/a/b/c" with only "/a" present it recurses to make "/a/b",
// then makes "c". An existing path counts as success only if it is a folder.
bool MakeFolder(const std::string& path) {
    if (path.empty()) return false;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const size_t slash = path.find_last_of('/');
    // The parent's result is not checked, because mkdir below fails anyway when the parent is
    // missing. A slash at position 0 is the root and ends the recursion.
    if (slash != std::string::npos && slash > 0) MakeFolder(path.substr(0, slash));
    // EEXIST counts as success, since another thread or process may have made the folder after the
    // stat above.
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

std::wstring SpecialFolder(int csidl) {
    wchar_t buffer[MAX_PATH + 1] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer))) return std::wstring();
    return buffer;
}

std::wstring Join(const std::wstring& folder, const std::wstring& name) {
    if (folder.empty()) return name;
    if (folder.back() == L'/' || folder.back() == L'\\') return folder + name;
    return folder + L"/" + name;
}

std::mutex g_installMutex;
std::wstring& InstallPath() {
    static std::wstring path;
    return path;
}

std::wstring ServiceIdFolder(const std::wstring& base) {
    if (!CoreLoggedIn()) return base;
    const std::wstring id = CoreServiceId(CoreCurrentAgent());
    // The id becomes a path component, so a separator or ".." in it could lead out of the base
    // folder.
    if (!IsSafePathId(id)) {
        ZQLOG_ERROR(L"service id is not a safe folder name; using %ls", base.c_str());
        return base;
    }
    const std::wstring folder = base + L"/" + id;
    CreateDirectoryRecursive(folder);
    return folder;
}

}  // namespace

void CreateDirectoryRecursive(const std::wstring& path) {
    std::string fs = ToFsPath(path);
    while (fs.size() > 1 && fs.back() == '/') fs.pop_back();
    // Trailing slashes are gone by now, so the last slash in the path separates the final
    // component from its parent; a lone "/" is kept.
    MakeFolder(fs);
}

std::wstring GetModulePath() {
    static const std::wstring path = [] {
        Dl_info info{};
        // Looking up this function's own address finds the module that contains this code, which
        // need not be the main program. If realpath fails, the name the loader knows is used as it
        // stands.
        if (dladdr(reinterpret_cast<void*>(&GetModulePath), &info) != 0 && info.dli_fname != nullptr) {
            char resolved[PATH_MAX];
            if (::realpath(info.dli_fname, resolved) != nullptr) return Utf8ToWide(resolved);
            return Utf8ToWide(info.dli_fname);
        }
        return std::wstring();
    }();
    return path;
}

std::wstring GetModuleFolder() {
    const std::wstring path = GetModulePath();
    const size_t slash = path.find_last_of(L"/\\");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

void SetInstallPath(const std::wstring& folder) {
    std::lock_guard<std::mutex> lock(g_installMutex);
    InstallPath() = folder;
}

std::wstring GetInstallPath() {
    {
        std::lock_guard<std::mutex> lock(g_installMutex);
        // The copy is made while the lock is held. The inner block ends before the fallback, so
        // the module lookup runs without the lock.
        if (!InstallPath().empty()) return InstallPath();
    }
    return GetModuleFolder();
}

// Walks the relative path one component at a time and carries the spelling found on disk into the
// next step. For "Resource\Info.xml" with only "resource/info.xml" on disk, "Resource" fails the
// stat and is replaced by "resource", then "Info.xml" by "info.xml".
std::wstring ResolveInstallPath(const std::wstring& relative) {
    std::string current = ToFsPath(GetInstallPath());
    const std::string rest = ToFsPath(relative);
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find('/', start);
        if (end == std::string::npos) end = rest.size();
        const std::string part = rest.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        std::string exact = current.empty() || current.back() == '/' ? current + part : current + "/" + part;
        struct stat st;
        // The exact spelling wins; the folder is scanned only when it is missing, and the first
        // entry that matches without regard to case is taken. Without a match the given spelling
        // stays, so the result may name a file that does not exist.
        if (::stat(exact.c_str(), &st) != 0) {
            if (DIR* dir = ::opendir(current.empty() ? "." : current.c_str())) {
                while (dirent* entry = ::readdir(dir)) {
                    if (::strcasecmp(entry->d_name, part.c_str()) == 0) {
                        exact = (current.empty() || current.back() == '/' ? current : current + "/") + entry->d_name;
                        break;
                    }
                }
                ::closedir(dir);
            }
        }
        current = exact;
    }
    return Utf8ToWide(current);
}

std::wstring GetMenuFolder() { return GetInstallPath() + L"/menu/"; }
std::wstring GetThemeDefaultFolder() { return GetInstallPath() + L"/theme/default"; }

// Made when missing: the base data folder below it always is.
std::wstring GetAppDataFolder() { return SpecialFolder(CSIDL_APPDATA | CSIDL_FLAG_CREATE); }
// Made when missing, as the shell always has one; the home folder when it cannot be made, so that folders below it
// never land at the filesystem's root.
std::wstring GetMyDocumentsFolder() {
    const std::wstring documents = SpecialFolder(CSIDL_PERSONAL | CSIDL_FLAG_CREATE);
    return documents.empty() ? SpecialFolder(CSIDL_PROFILE) : documents;
}
std::wstring GetCommonAppDataFolder() { return SpecialFolder(CSIDL_COMMON_APPDATA); }

std::wstring GetTempFolder() {
    static const std::wstring folder = [] {
        wchar_t buffer[MAX_PATH + 1] = {};
        const DWORD n = GetTempPathW(MAX_PATH, buffer);
        const std::wstring f = Join(std::wstring(buffer, n), L"QuilloPAx");
        CreateDirectoryRecursive(f);
        return f;
    }();
    return folder;
}

std::wstring GetBaseDataFolder() {
    static const std::wstring folder = [] {
        const std::wstring f = Join(GetAppDataFolder(), L"EQuillo/QuilloPAx");
        CreateDirectoryRecursive(f);
        return f;
    }();
    return folder;
}

std::wstring GetUserDataFolder() { return ServiceIdFolder(GetBaseDataFolder()); }
std::wstring GetUserTempFolder() { return ServiceIdFolder(GetTempFolder()); }

}  // namespace Util

// Folders: the runtime and registry folders of the stand-in, the private temporary folder and the special
// folders of the shell, mapped to the XDG folders.
#include "Folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fstream>

#include "Text.h"
#include "qwin32.h"
#include "shlobj.h"
#include "winbase.h"

namespace qwin32::detail {

// HOME counts when it is absolute; otherwise the user database is asked, and /tmp is the last
// resort, so the result is not empty for want of HOME.
std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return home;
    struct passwd* pw = getpwuid(getuid());
    return pw && pw->pw_dir ? pw->pw_dir : "/tmp";
}

// A relative value is ignored as if unset. fallback is relative to the home folder and has no
// leading slash.
std::string XdgFolder(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') return value;
    return HomeFolder() + "/" + fallback;
}

// Looks up a key in user-dirs.dirs, whose lines read XDG_DOCUMENTS_DIR="$HOME/Docs". A missing
// file ends the loop at once and gives the fallback.
std::string XdgUserFolder(const char* key, const char* fallback) {
    std::ifstream in(XdgFolder("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
    std::string line;
    const std::string prefix = std::string(key) + "=\"";
    while (std::getline(in, line)) {
        // Comparing the prefix first also rules out an empty line, on which back() would be
        // undefined.
        if (line.compare(0, prefix.size(), prefix) != 0 || line.back() != '"') continue;
        std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        // substr(5) drops "$HOME" but keeps the slash: "$HOME/Docs" becomes the home folder plus
        // "/Docs". A value in neither form is skipped and the search goes on.
        if (value.compare(0, 6, "$HOME/") == 0) return HomeFolder() + value.substr(5);
        if (!value.empty() && value[0] == '/') return value;
    }
    return HomeFolder() + "/" + fallback;
}

// Works from the deepest existing folder down: for "/a/b/c" with just "/a" present it makes "/a/b"
// with 0700, then "/a/b/c" with mode. Folders that exist keep their permissions, and slash > 0
// ends the recursion at the root.
bool MakeFolders(const std::string& path, unsigned mode) {
    if (path.empty()) return false;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash), 0700)) return false;
    // EEXIST counts as success because another process may have made the folder since the stat.
    return ::mkdir(path.c_str(), mode) == 0 || errno == EEXIST;
}

namespace {
// A folder only this user may use: made 0700 when missing; refused when someone else owns it or others can
// write into it.
bool EnsurePrivateFolder(const std::string& path) {
    if (!MakeFolders(path, 0700)) return false;
    struct stat st;
    // lstat, not stat: a symbolic link to a folder passes MakeFolders but is refused here.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return false;
    // An existing folder of this user that is open to group or others is narrowed to 0700; it is
    // refused when that fails.
    if ((st.st_mode & 0077) != 0 && ::chmod(path.c_str(), 0700) != 0) return false;
    return true;
}
}  // namespace

// An empty string means failure, so callers must test for it before appending to the path. The
// runtime folder is checked again on each call.
std::string PrivateSubfolder(const std::string& name) {
    const std::string root = qwin32::RuntimeFolder();
    if (root.empty()) return {};
    const std::string path = root + "/" + name;
    return EnsurePrivateFolder(path) ? path : std::string();
}

}  // namespace qwin32::detail

namespace qwin32 {

std::string RuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // The user id keeps users apart in the shared /tmp: user 1000 gets a name ending in "-1000".
    const std::string path = (runtime && runtime[0] == '/') ? std::string(runtime) + "/quillo"
                                                            : "/tmp/quillo-" + std::to_string(getuid());
    return detail::EnsurePrivateFolder(path) ? path : std::string();
}

// Just builds the path; nothing is created here.
std::string RegistryFolder() { return detail::XdgFolder("XDG_CONFIG_HOME", ".config") + "/quillo/registry"; }

}  // namespace qwin32

using namespace qwin32::detail;

namespace {

DWORD CopyPathOut(const std::wstring& path, LPWSTR buffer, DWORD length) {
    // Answers the length without the terminator when it fits, else the size needed with it.
    if (!buffer || length <= path.size()) return static_cast<DWORD>(path.size() + 1);
    std::wmemcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}

bool SpecialFolder(int csidl, std::string* path) {
    // The flag bits are masked off first, so CSIDL_APPDATA | CSIDL_FLAG_CREATE finds the same case
    // as CSIDL_APPDATA. An unknown folder leaves *path unchanged.
    switch (csidl & ~CSIDL_FLAG_MASK) {
    case CSIDL_APPDATA: *path = XdgFolder("XDG_DATA_HOME", ".local/share"); return true;
    case CSIDL_LOCAL_APPDATA: *path = XdgFolder("XDG_CACHE_HOME", ".cache"); return true;
    case CSIDL_COMMON_APPDATA: *path = XdgFolder("XDG_DATA_HOME", ".local/share"); return true;
    case CSIDL_PERSONAL: *path = XdgUserFolder("XDG_DOCUMENTS_DIR", "Documents"); return true;
    case CSIDL_MYPICTURES: *path = XdgUserFolder("XDG_PICTURES_DIR", "Pictures"); return true;
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY: *path = XdgUserFolder("XDG_DESKTOP_DIR", "Desktop"); return true;
    case CSIDL_STARTUP: *path = XdgFolder("XDG_CONFIG_HOME", ".config") + "/autostart"; return true;
    case CSIDL_PROGRAMS: *path = XdgFolder("XDG_DATA_HOME", ".local/share") + "/applications"; return true;
    case CSIDL_FONTS: *path = XdgFolder("XDG_DATA_HOME", ".local/share") + "/fonts"; return true;
    case CSIDL_PROFILE: *path = HomeFolder(); return true;
    case CSIDL_PROGRAM_FILES: *path = HomeFolder() + "/.local/lib"; return true;
    default: return false;
    }
}

}  // namespace

// Creates the folder if needed, even when just the length is asked. The path ends in a slash, so
// callers can append a file name directly.
DWORD GetTempPathW(DWORD length, LPWSTR buffer) {
    const std::string folder = PrivateSubfolder("tmp");
    if (folder.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    return CopyPathOut(Utf8ToWide(folder + "/"), buffer, length);
}

DWORD GetTempPathA(DWORD length, LPSTR buffer) {
    const std::string folder = PrivateSubfolder("tmp");
    if (folder.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    // Converted before measuring, as the caller's length counts ANSI bytes and not wide
    // characters.
    const std::string path = WideToAnsi(Utf8ToWide(folder + "/"));
    if (!buffer || length <= path.size()) return static_cast<DWORD>(path.size() + 1);
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}

HRESULT SHGetFolderPathW(HWND, int folder, HANDLE, DWORD, LPWSTR path) {
    std::string found;
    if (!path || !SpecialFolder(folder, &found)) return E_INVALIDARG;
    // Creation comes before the existence test at the end, so with CSIDL_FLAG_CREATE a missing
    // folder does not fail there.
    if ((folder & CSIDL_FLAG_CREATE) && !MakeFolders(found, 0700)) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    const std::wstring wide = Utf8ToWide(found);
    // The buffer is taken to hold MAX_PATH characters, one of them the terminator.
    if (wide.size() >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    std::wmemcpy(path, wide.c_str(), wide.size() + 1);
    struct stat st;
    // The path is already in the buffer at this point, so a caller that gets ERROR_FILE_NOT_FOUND
    // can still read where the folder would be.
    if (::stat(found.c_str(), &st) != 0) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    return S_OK;
}

HRESULT SHGetFolderPathA(HWND owner, int folder, HANDLE token, DWORD flags, LPSTR path) {
    WCHAR wide[MAX_PATH];
    // Goes through a local buffer, so on failure the caller's buffer stays untouched, unlike in
    // the wide version when the folder is missing.
    const HRESULT hr = SHGetFolderPathW(owner, folder, token, flags, wide);
    if (FAILED(hr)) return hr;
    const std::string ansi = WideToAnsi(wide);
    // Measured again, since the ANSI form may take more bytes than the wide one has characters.
    if (ansi.size() >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    std::memcpy(path, ansi.c_str(), ansi.size() + 1);
    return hr;
}

// Without create, a folder that does not exist yet gives FALSE.
BOOL SHGetSpecialFolderPathW(HWND owner, LPWSTR path, int folder, BOOL create) {
    return SUCCEEDED(SHGetFolderPathW(owner, folder | (create ? CSIDL_FLAG_CREATE : 0), nullptr, 0, path));
}

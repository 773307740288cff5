// Files and folders. Paths may use either separator. A file opened without FILE_SHARE_DELETE cannot be deleted or
// renamed by anyone of the user until its handle is closed: the opener holds a shared lock on a byte far beyond
// any file's end, and deleting or renaming first looks for such a lock.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <cwchar>
#include <vector>

#include "Handles.h"
#include "Text.h"
#include "winbase.h"

namespace qwin32::detail {
namespace {

// Still positive in a signed 64-bit off_t, and fcntl allows locks beyond the end of a file, so the
// lock neither grows the file nor meets a lock on real data. OpenFile and DeleteDenied must use
// the same byte.
constexpr off_t kDenyDeleteByte = static_cast<off_t>(1) << 62;

}  // namespace

// Lies between the two unnamed namespaces, so it has external linkage, unlike the helpers around
// it. ENOENT becomes ERROR_FILE_NOT_FOUND even when a parent folder is what is missing; callers
// that need another code, such as OpenFile for EEXIST and FindFirstFileW for a missing folder,
// choose it themselves.
DWORD ErrorFromErrno(int e) {
    switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOSPC: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EISDIR: return ERROR_ACCESS_DENIED;
    default: return ERROR_GEN_FAILURE;
    }
}

namespace {

// Returns FALSE so that a failing path is a single return statement. An errno in the argument is
// converted before SetLastError runs, but any close must come after errno has been saved.
BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Owns both descriptors. The deny-delete lock lives exactly as long as denyFd, so destroying the
// object is what makes the file deletable again.
class File : public KernelObject {
public:
    explicit File(int fd) : fd(fd) {}
    ~File() override {
        ::close(fd);
        if (denyFd >= 0) ::close(denyFd);
    }
    bool Waitable() const override { return false; }
    const int fd;
    // Stays -1 when the opener shared deletion. It is separate from fd because a shared lock needs
    // a descriptor open for reading, and fd may be write-only.
    int denyFd = -1;  // read-only descriptor holding the deny-delete lock
};

// Whether some open handle of the user forbids deleting or renaming path.
bool DeleteDenied(const std::string& path) {
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer. A path that cannot be
    // opened answers false, and the unlink or rename that follows reports its own error.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct flock probe = {};
    // Probes for an exclusive lock, since that conflicts with the shared locks openers hold;
    // probing for a shared one would find nothing. F_OFD_GETLK takes no lock: it sets l_type to
    // F_UNLCK when the byte is free, else describes the lock in the way. OFD locks belong to the
    // open file description, so files opened by this same process are found too.
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = kDenyDeleteByte;
    probe.l_len = 1;
    const bool denied = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return denied;
}

// Turns the Win32 access, share and disposition values into open flags, then takes the deny-delete
// lock if deletion is not shared. Failure is INVALID_HANDLE_VALUE, not null, with the last error
// set.
HANDLE OpenFile(const std::wstring& widePath, DWORD access, DWORD share, DWORD disposition, DWORD attributes) {
    const std::string path = ToPath(widePath);
    int flags = O_CLOEXEC;
    const bool read = access & (GENERIC_READ | GENERIC_ALL | 0x0001);
    const bool write = access & (GENERIC_WRITE | GENERIC_ALL | 0x0002 | 0x0004);
    // Access with neither read nor write bits, such as 0, opens read-only.
    flags |= (read && write) ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    switch (disposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    // Must come before the open: with O_CREAT the file exists afterwards in either case, and the
    // last error set at the end depends on whether it was there before.
    const bool existed = ::stat(path.c_str(), &st) == 0;
    // A read-only open of a directory would succeed on Linux, so directories are turned away here.
    if (existed && S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // Applies just to a file this call creates, and the umask narrows it further. With 0444 the
    // new descriptor can still write, because the mode is checked on later opens.
    const mode_t mode = (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    const int fd = ::open(path.c_str(), flags, mode);
    if (fd < 0) {
        // CREATE_NEW on an existing file reports ERROR_FILE_EXISTS, where ErrorFromErrno would say
        // ERROR_ALREADY_EXISTS.
        SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS : ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    auto file = std::make_shared<File>(fd);
    if (!(share & FILE_SHARE_DELETE)) {
        file->denyFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct flock deny = {};
        // Shared, so several openers can each hold the lock on one file at the same time.
        deny.l_type = F_RDLCK;
        deny.l_whence = SEEK_SET;
        deny.l_start = kDenyDeleteByte;
        deny.l_len = 1;
        if (file->denyFd >= 0) ::fcntl(file->denyFd, F_OFD_SETLK, &deny);
    }
    // A successful open also sets the last error: CREATE_ALWAYS and OPEN_ALWAYS tell by
    // ERROR_ALREADY_EXISTS, together with a valid handle, that the file was there already.
    SetLastError((existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)) ? ERROR_ALREADY_EXISTS
                                                                                          : ERROR_SUCCESS);
    return AddHandle(file);
}

BOOL DeletePath(const std::wstring& widePath) {
    const std::string path = ToPath(widePath);
    struct stat st;
    // lstat looks at a symbolic link itself, so a link whose target is gone can still be deleted,
    // and a link to a folder is not taken for a folder.
    if (::lstat(path.c_str(), &st) != 0) return Fail(ErrorFromErrno(errno));
    if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (DeleteDenied(path)) return Fail(ERROR_SHARING_VIOLATION);
    if (::unlink(path.c_str()) != 0) return Fail(ErrorFromErrno(errno));
    return TRUE;
}

BOOL MovePath(const std::wstring& fromWide, const std::wstring& toWide, DWORD flags) {
    const std::string from = ToPath(fromWide);
    const std::string to = ToPath(toWide);
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) return Fail(ErrorFromErrno(errno));
    if (DeleteDenied(from)) return Fail(ERROR_SHARING_VIOLATION);
    // rename replaces an existing file without asking, so the target must be looked up first. With
    // MOVEFILE_REPLACE_EXISTING the file about to be replaced gets the same lock probe as the
    // source, because replacing it deletes it.
    if (::lstat(to.c_str(), &st) == 0) {
        if (!(flags & MOVEFILE_REPLACE_EXISTING)) return Fail(ERROR_ALREADY_EXISTS);
        if (DeleteDenied(to)) return Fail(ERROR_SHARING_VIOLATION);
    }
    if (::rename(from.c_str(), to.c_str()) != 0) return Fail(ErrorFromErrno(errno));
    return TRUE;
}

// Copies contents and, for a new target, the permission bits. Source and target are both checked
// before the target is opened, since opening it may truncate it.
BOOL CopyPath(const std::wstring& fromWide, const std::wstring& toWide, BOOL failIfExists) {
    const std::string from = ToPath(fromWide);
    const std::string to = ToPath(toWide);
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return Fail(ErrorFromErrno(errno));
    struct stat st;
    if (::fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(in);
        return Fail(ERROR_ACCESS_DENIED);
    }
    struct stat target;
    // Gives ERROR_ACCESS_DENIED for a folder whatever failIfExists says; with O_EXCL the open
    // below would report EEXIST instead.
    if (::stat(to.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
        ::close(in);
        return Fail(ERROR_ACCESS_DENIED);
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC),
                           st.st_mode & 0777);
    if (out < 0) {
        // Saved first, as close may overwrite errno.
        const int e = errno;
        ::close(in);
        return Fail(e == EEXIST ? ERROR_FILE_EXISTS : ErrorFromErrno(e));
    }
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        // write may take less than asked: if 65536 bytes were read and 40000 written, the next
        // round starts at offset 40000 with 25536 left. A result of 0 counts as failure, so the
        // loop cannot spin without progress.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    ::close(in);
    // Some file systems report a failed write as late as close, so its result decides success too.
    if (::close(out) != 0) ok = false;
    return ok ? TRUE : Fail(ERROR_GEN_FAILURE);
}

// Follows symbolic links, so a link answers with its target's kind and write bit, while the hidden
// flag comes from the link's own name.
DWORD Attributes(const std::wstring& widePath) {
    const std::string path = ToPath(widePath);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0;
    // Looks at the owner's write bit, not at whether the current user could write.
    if (!(st.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
    // base name. "/home/u/.profile" gives ".profile", which is hidden; a path ending in a slash
    // gives an empty name, which is not.
    const std::string base = path.substr(path.find_last_of('/') + 1);
    if (!base.empty() && base[0] == '.' && base != "." && base != "..") attributes |= FILE_ATTRIBUTE_HIDDEN;
    // FILE_ATTRIBUTE_NORMAL stands alone: it is returned just when no other attribute applies.
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// A search is a snapshot: FindFirstFileW stores the sorted matching names once, and next is the
// index of the first name not yet handed out. Files created later do not appear.
class Find : public KernelObject {
public:
    bool Waitable() const override { return false; }
    std::string folder;
    std::vector<std::string> names;
    size_t next = 0;
};

FILETIME ToFileTime(const struct timespec& ts) {
    // FILETIME counts units of 100 ns, so a second is 10000000 of them and nanoseconds are divided
    // by 100; the constant shifts the start from the Unix epoch to that of FILETIME. 1.5 s after
    // the Unix epoch adds 15000000 to it.
    const uint64_t v = 116444736000000000ULL + static_cast<uint64_t>(ts.tv_sec) * 10000000u + static_cast<uint64_t>(ts.tv_nsec / 100);
    return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}

// Fills data from the next name that still exists and returns false once the names run out. next
// advances before the stat, so a file deleted since the listing, or a link without a target, is
// passed over and not tried again.
bool FillFind(Find& find, LPWIN32_FIND_DATAW data) {
    while (find.next < find.names.size()) {
        const std::string& name = find.names[find.next++];
        struct stat st;
        if (::stat((find.folder + "/" + name).c_str(), &st) != 0) continue;
        std::memset(data, 0, sizeof *data);
        data->dwFileAttributes = Attributes(Utf8ToWide(find.folder + "/" + name));
        data->ftCreationTime = ToFileTime(st.st_ctim);
        data->ftLastAccessTime = ToFileTime(st.st_atim);
        data->ftLastWriteTime = ToFileTime(st.st_mtim);
        // The size is split into two 32-bit halves: 5368709120 bytes (5 GiB) give high 1 and low
        // 1073741824.
        data->nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
        data->nFileSizeLow = static_cast<DWORD>(st.st_size);
        const std::wstring wide = Utf8ToWide(name);
        CopyTruncated(wide, data->cFileName, MAX_PATH);
        return true;
    }
    return false;
}

}  // namespace
}  // namespace qwin32::detail

using namespace qwin32::detail;

// Security attributes and template handle are ignored; of the flags, OpenFile looks at
// FILE_ATTRIBUTE_READONLY.
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD flags,
                   HANDLE) {
    return OpenFile(WideArg(path), access, shareMode, disposition, flags);
}

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD flags,
                   HANDLE) {
    return OpenFile(AnsiArg(path), access, shareMode, disposition, flags);
}

// Makes one successful read at the descriptor's current position, so it may return fewer bytes
// than asked. At the end of the file it returns TRUE with a count of 0, which is how callers
// notice the end.
BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED) {
    auto f = LookupHandleAs<File>(handle);
    if (!f) return Fail(ERROR_INVALID_HANDLE);
    ssize_t n;
    do n = ::read(f->fd, buffer, toRead);
    while (n < 0 && errno == EINTR);
    if (n < 0) return Fail(ErrorFromErrno(errno));
    if (read) *read = static_cast<DWORD>(n);
    return TRUE;
}

// Unlike ReadFile it loops until everything is written, so TRUE means the full count. After a
// failure written holds the bytes that did go out, and the file position has moved by as many.
BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED) {
    auto f = LookupHandleAs<File>(handle);
    if (!f) return Fail(ERROR_INVALID_HANDLE);
    DWORD done = 0;
    while (done < toWrite) {
        const ssize_t n = ::write(f->fd, static_cast<const char*>(buffer) + done, toWrite - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (written) *written = done;
            return Fail(ErrorFromErrno(errno));
        }
        done += static_cast<DWORD>(n);
    }
    if (written) *written = done;
    return TRUE;
}

BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method) {
    auto f = LookupHandleAs<File>(handle);
    if (!f) return Fail(ERROR_INVALID_HANDLE);
    // Any method other than FILE_BEGIN and FILE_CURRENT counts from the end.
    const int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
    const off_t pos = ::lseek(f->fd, static_cast<off_t>(distance.QuadPart), whence);
    if (pos < 0) return Fail(ERROR_INVALID_PARAMETER);
    if (newPosition) newPosition->QuadPart = pos;
    return TRUE;
}

DWORD SetFilePointer(HANDLE handle, LONG distance, PLONG distanceHigh, DWORD method) {
    LARGE_INTEGER d, pos;
    // The cast to DWORD keeps a negative low half from spreading its sign over the high half: high
    // -1 with low -10 gives -10, and high 0 with low -2147483648 gives 2147483648. Without
    // distanceHigh the distance is a plain signed 32-bit number.
    d.QuadPart = distanceHigh ? ((static_cast<LONGLONG>(*distanceHigh) << 32) | static_cast<DWORD>(distance)) : distance;
    if (!SetFilePointerEx(handle, d, &pos, method)) return INVALID_SET_FILE_POINTER;
    if (distanceHigh) *distanceHigh = static_cast<LONG>(pos.QuadPart >> 32);
    return static_cast<DWORD>(pos.QuadPart);
}

// Cuts or extends the file to the current position, so callers move there with SetFilePointer
// first. The position itself stays where it was.
BOOL SetEndOfFile(HANDLE handle) {
    auto f = LookupHandleAs<File>(handle);
    if (!f) return Fail(ERROR_INVALID_HANDLE);
    const off_t pos = ::lseek(f->fd, 0, SEEK_CUR);
    return (pos >= 0 && ::ftruncate(f->fd, pos) == 0) ? TRUE : Fail(ErrorFromErrno(errno));
}

BOOL GetFileSizeEx(HANDLE handle, PLARGE_INTEGER size) {
    auto f = LookupHandleAs<File>(handle);
    struct stat st;
    // The order matters: fstat may use f->fd because a null f has already ended the test. A null
    // size reports the same error.
    if (!f || !size || ::fstat(f->fd, &st) != 0) return Fail(ERROR_INVALID_HANDLE);
    size->QuadPart = st.st_size;
    return TRUE;
}

DWORD GetFileSize(HANDLE handle, LPDWORD sizeHigh) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle, &size)) return INVALID_FILE_SIZE;
    if (sizeHigh) *sizeHigh = static_cast<DWORD>(size.QuadPart >> 32);
    return static_cast<DWORD>(size.QuadPart);
}

BOOL FlushFileBuffers(HANDLE handle) {
    auto f = LookupHandleAs<File>(handle);
    if (!f) return Fail(ERROR_INVALID_HANDLE);
    return ::fsync(f->fd) == 0 ? TRUE : Fail(ErrorFromErrno(errno));
}

BOOL DeleteFileW(LPCWSTR path) { return DeletePath(WideArg(path)); }
BOOL DeleteFileA(LPCSTR path) { return DeletePath(AnsiArg(path)); }
BOOL MoveFileW(LPCWSTR from, LPCWSTR to) { return MovePath(WideArg(from), WideArg(to), 0); }
BOOL MoveFileA(LPCSTR from, LPCSTR to) { return MovePath(AnsiArg(from), AnsiArg(to), 0); }
BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) { return MovePath(WideArg(from), WideArg(to), flags); }
BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists) { return CopyPath(WideArg(from), WideArg(to), failIfExists); }
BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists) { return CopyPath(AnsiArg(from), AnsiArg(to), failIfExists); }

// The umask narrows 0777. Parents are not created, so a missing one fails with
// ERROR_FILE_NOT_FOUND, and an existing path gives ERROR_ALREADY_EXISTS.
BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES) {
    return ::mkdir(ToPath(WideArg(path)).c_str(), 0777) == 0 ? TRUE : Fail(ErrorFromErrno(errno));
}
BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES) {
    return ::mkdir(ToPath(AnsiArg(path)).c_str(), 0777) == 0 ? TRUE : Fail(ErrorFromErrno(errno));
}
// rmdir removes empty folders; one with entries fails with ERROR_DIR_NOT_EMPTY.
BOOL RemoveDirectoryW(LPCWSTR path) {
    return ::rmdir(ToPath(WideArg(path)).c_str()) == 0 ? TRUE : Fail(ErrorFromErrno(errno));
}
BOOL RemoveDirectoryA(LPCSTR path) {
    return ::rmdir(ToPath(AnsiArg(path)).c_str()) == 0 ? TRUE : Fail(ErrorFromErrno(errno));
}
DWORD GetFileAttributesW(LPCWSTR path) { return Attributes(WideArg(path)); }
DWORD GetFileAttributesA(LPCSTR path) { return Attributes(AnsiArg(path)); }

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
    const std::string full = ToPath(WideArg(pattern));
    const size_t slash = full.find_last_of('/');
    auto find = std::make_shared<Find>();
    find->folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : full.substr(0, slash));
    std::string mask = slash == std::string::npos ? full : full.substr(slash + 1);
    if (mask == "*.*") mask.resize(1);  // "*.*" matches every name, as "*" does
    DIR* d = ::opendir(find->folder.c_str());
    if (!d) {
        // Here ENOENT means the folder is missing, which is told apart from a folder without
        // matches, ERROR_FILE_NOT_FOUND below.
        SetLastError(ErrorFromErrno(errno) == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    while (struct dirent* e = ::readdir(d))
        if (::fnmatch(mask.c_str(), e->d_name, 0) == 0) find->names.push_back(e->d_name);
    ::closedir(d);
    // readdir promises no order; sorting by bytes makes the results repeatable.
    std::sort(find->names.begin(), find->names.end());
    // The first result is filled before a handle exists, so a search without results leaves
    // nothing to close.
    if (!FillFind(*find, data)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return AddHandle(find);
}

BOOL FindNextFileW(HANDLE handle, LPWIN32_FIND_DATAW data) {
    auto find = LookupHandleAs<Find>(handle);
    if (!find) return Fail(ERROR_INVALID_HANDLE);
    return FillFind(*find, data) ? TRUE : Fail(ERROR_NO_MORE_FILES);
}

BOOL FindClose(HANDLE handle) {
    // The type check keeps a file handle from being closed through this call.
    if (!LookupHandleAs<Find>(handle)) return Fail(ERROR_INVALID_HANDLE);
    return CloseHandle(handle);
}

DWORD GetCurrentDirectoryW(DWORD length, LPWSTR buffer) {
    char path[4096];
    if (!::getcwd(path, sizeof path)) {
        SetLastError(ErrorFromErrno(errno));
        return 0;
    }
    const std::wstring wide = Utf8ToWide(path);
    // Needs room for the terminator: a path of 10 characters fits from length 11 on. With 10 it
    // answers 11 and writes nothing, so callers can ask for the size first and call again.
    if (!buffer || length <= wide.size()) return static_cast<DWORD>(wide.size() + 1);
    std::wmemcpy(buffer, wide.c_str(), wide.size() + 1);
    return static_cast<DWORD>(wide.size());
}

// Changes the folder of the whole process, so relative paths in every thread resolve from the new
// one.
BOOL SetCurrentDirectoryW(LPCWSTR path) {
    return ::chdir(ToPath(WideArg(path)).c_str()) == 0 ? TRUE : Fail(ErrorFromErrno(errno));
}

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
    // A null name is treated as a variable that is not set. The value is converted to a string of
    // its own at once, as getenv's pointer may not outlive a later change of the environment.
    const char* value = name ? std::getenv(WideToUtf8(name).c_str()) : nullptr;
    if (!value) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    const std::wstring wide = Utf8ToWide(value);
    if (!buffer || size <= wide.size()) return static_cast<DWORD>(wide.size() + 1);
    std::wmemcpy(buffer, wide.c_str(), wide.size() + 1);
    return static_cast<DWORD>(wide.size());
}

DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
    const char* value = name ? std::getenv(WideToUtf8(AnsiToWide(name)).c_str()) : nullptr;
    if (!value) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    // Sizes are counted in the ANSI form, which can differ in length from the UTF-8 value in the
    // environment.
    const std::string ansi = WideToAnsi(Utf8ToWide(value));
    if (!buffer || size <= ansi.size()) return static_cast<DWORD>(ansi.size() + 1);
    std::memcpy(buffer, ansi.c_str(), ansi.size() + 1);
    return static_cast<DWORD>(ansi.size());
}

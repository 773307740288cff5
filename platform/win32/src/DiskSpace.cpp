// Free disk space from statvfs (or a test's answer) and the profile integers of a system without win.ini.
#include <sys/statvfs.h>

#include <mutex>

#include "Text.h"
#include "qwin32files.h"
#include "winbase.h"

namespace {

// A function-local static is built on first use, so the lock works even when called while other
// files' statics are still being initialised.
std::mutex& SourceMutex() {
    static std::mutex mutex;
    return mutex;
}

// Read or written under SourceMutex; an empty function selects statvfs.
qwin32::DiskFreeSource& Source() {
    static qwin32::DiskFreeSource source;
    return source;
}

void Put(PULARGE_INTEGER out, ULONGLONG value) {
    if (out) out->QuadPart = value;
}

}  // namespace

void qwin32::SetDiskFreeSource(DiskFreeSource source) {
    std::lock_guard<std::mutex> lock(SourceMutex());
    Source() = std::move(source);
}

BOOL GetDiskFreeSpaceExW(LPCWSTR folder, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                         PULARGE_INTEGER totalFree) {
    const std::wstring path = qwin32::detail::WideArg(folder);
    qwin32::DiskFreeSource source;
    {
        std::lock_guard<std::mutex> lock(SourceMutex());
        // Copied under the lock but called after its release, so a source that itself calls
        // SetDiskFreeSource does not deadlock.
        source = Source();
    }
    if (source) {
        const std::optional<ULONGLONG> free = source(path);
        if (!free) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return FALSE;
        }
        // The one number fills all three answers.
        Put(freeToCaller, *free);
        Put(total, *free);
        Put(totalFree, *free);
        return TRUE;
    }
    struct statvfs info {};
    if (path.empty() || ::statvfs(qwin32::detail::ToPath(path).c_str(), &info) != 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // Block counts are in units of f_frsize, with f_bsize standing in when that is zero: 1000
    // blocks of 4096 give 4096000 bytes. f_bavail leaves out the blocks reserved for the
    // superuser, f_bfree includes them.
    const ULONGLONG unit = info.f_frsize ? info.f_frsize : info.f_bsize;
    Put(freeToCaller, static_cast<ULONGLONG>(info.f_bavail) * unit);
    Put(total, static_cast<ULONGLONG>(info.f_blocks) * unit);
    Put(totalFree, static_cast<ULONGLONG>(info.f_bfree) * unit);
    return TRUE;
}

// A negative default wraps, -1 to 4294967295, and casting back to INT restores it.
UINT GetProfileIntW(LPCWSTR, LPCWSTR, INT defaultValue) { return static_cast<UINT>(defaultValue); }

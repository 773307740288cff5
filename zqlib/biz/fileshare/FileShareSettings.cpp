/*
 * Keeps one process-wide settings record behind a mutex and passes it in and out as whole copies.
 * The helpers take their own copy of a seam, call it after the lock is released, and fall back to
 * the steady clock, the network layer's address list or statvfs when the seam is empty.
 */
#include "zqlib/biz/fileshare/FileShareSettings.h"

#include <sys/statvfs.h>

#include <chrono>
#include <mutex>

#include "zqlib/sys/network/NetworkMonitor.h"
#include "zqlib/sys/util/StringUtil.h"

namespace zqbiz {

namespace {
std::mutex& SettingsLock() {
    static std::mutex lock;
    return lock;
}
TFileShareSettings& Settings() {
    static TFileShareSettings settings;
    return settings;
}
}  // namespace

TFileShareSettings GetFileShareSettings() {
    std::lock_guard<std::mutex> guard(SettingsLock());
    return Settings();
}

void SetFileShareSettings(const TFileShareSettings& settings) {
    std::lock_guard<std::mutex> guard(SettingsLock());
    Settings() = settings;
}

void ResetFileShareSettings() { SetFileShareSettings(TFileShareSettings()); }

int64_t FileShareNowMs() {
    std::function<int64_t()> now;
    {
        // The lock covers only the copy. The mutex is not recursive, so a replacement clock that
        // reads the settings itself would deadlock if it were called in here.
        std::lock_guard<std::mutex> guard(SettingsLock());
        now = Settings().nowMs;
    }
    if (now) return now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::vector<std::wstring> FileShareLocalAddresses() {
    std::function<std::vector<std::wstring>()> source = GetFileShareSettings().localAddresses;
    if (source) return source();
    std::vector<std::wstring> addresses;
    for (const std::string& address : zqsys::network::GetLocalIPv4Addresses()) {
        addresses.push_back(zqsys::Utf8ToWide(address));
    }
    return addresses;
}

int64_t FileShareFreeSpace(const std::wstring& folder) {
    std::function<int64_t(const std::wstring&)> source = GetFileShareSettings().freeSpace;
    if (source) return source(folder);
    struct statvfs info {};
    if (::statvfs(zqsys::WideToUtf8(folder).c_str(), &info) != 0) return -1;
    // The product of two 64-bit counts fits in 128 bits, so a huge volume is capped at INT64_MAX
    // instead of wrapping to a negative number, which would read as a failure.
    const unsigned __int128 bytes = static_cast<unsigned __int128>(info.f_bavail) * info.f_frsize;
    return bytes > static_cast<unsigned __int128>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(bytes);
}

}  // namespace zqbiz

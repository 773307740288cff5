// Process-wide settings and seams of file sharing, with their defaults. Read by the manager on the host thread and
// by the sessions on their threads (under the settings' own lock). Tests replace the seams: the clock the
// sessions' retries, 300 s limit and progress throttle read; the free-space source; the own IPv4 addresses; the
// failing-write hook.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zqbiz {

// P2P word bits: direct TCP channels, the TCP relay.
enum : uint32_t { P2PDirect = 0x1, P2PTcpRelay = 0x2 };

struct TFileShareSettings {
    // Which P2P paths may be tried. Default 0x3 (both).
    uint32_t p2pWord = 0x3;
    // Hosts besides those of the configured upload URLs that may receive the session cookie over https
    // ("file relay hosts"). Default: none.
    std::vector<std::wstring> relayHosts;
    // Monotonic milliseconds for the sessions. Default: the steady clock.
    std::function<int64_t()> nowMs;
    // A fake wait: advances the fake clock instead of sleeping (the session still stops at once when asked).
    // Default: empty (real, stop-aware waits).
    std::function<void(int64_t ms)> sleepMs;
    // Bytes free to the user on the volume of a folder; empty (default): statvfs. A negative answer is a failure.
    std::function<int64_t(const std::wstring& folder)> freeSpace;
    // This machine's IPv4 addresses in resolver order; empty (default): the network layer's list.
    std::function<std::vector<std::wstring>()> localAddresses;
    // Called before each write into a received file; false makes the write fail. Default: empty.
    std::function<bool(const std::wstring& path)> beforeWrite;
    // The numeric IPv4 address the P2P server channel listens on; empty (default): every IPv4 address.
    std::string p2pBindAddress;
    // Whether loopback addresses announced by a peer are tried (tests). Default: false.
    bool p2pAllowLoopback = false;
};

// A copy of the current settings.
TFileShareSettings GetFileShareSettings();
void SetFileShareSettings(const TFileShareSettings& settings);
// Back to the defaults.
void ResetFileShareSettings();

// Helpers over the settings.
int64_t FileShareNowMs();
std::vector<std::wstring> FileShareLocalAddresses();
int64_t FileShareFreeSpace(const std::wstring& folder);

}  // namespace zqbiz

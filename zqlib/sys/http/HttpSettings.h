// Limits of the HTTP client, process-wide: how large an answer read whole may grow and how long one exchange may
// take. Each default lies far above any real answer, so only a broken or hostile server meets them; tests set
// small values.
#pragma once

#include <chrono>
#include <cstdint>

namespace zqsys {
namespace http {

struct THttpSettings {
    // Largest body kept by a whole read, by kind of answer. Streamed reads hand every piece on and have none.
    uint64_t maxTextBody = 32ull << 20;    // text answers of web requests (default 32 MiB)
    uint64_t maxXmlBody = 32ull << 20;     // XML answers of web requests (default 32 MiB)
    uint64_t maxDataBody = 256ull << 20;   // data answers of web requests and other whole reads (default 256 MiB)
    uint64_t maxTunnelBody = 32ull << 20;  // replies of the QLP polling tunnel (default 32 MiB)
    // Longest time one exchange (connect, send, headers and body) may take before it fails with
    // ERROR_INTERNET_TIMEOUT, whatever the server keeps trickling.
    std::chrono::milliseconds exchangeDeadline{std::chrono::minutes(5)};  // whole reads and the tunnel
    std::chrono::milliseconds streamDeadline{std::chrono::hours(2)};      // streamed downloads
};

// A copy of the current settings. Thread-safe.
THttpSettings GetHttpSettings();
// Replaces the settings (at start-up, from the configuration); exchanges that begin afterwards use them.
// Thread-safe.
void SetHttpSettings(const THttpSettings& settings);

}  // namespace http
}  // namespace zqsys

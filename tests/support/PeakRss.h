// The process's peak resident memory so far, for tests that bound what a hostile peer can make the client hold.
// Header-only.
#pragma once

#include <sys/resource.h>

#include <cstdint>

namespace quillo::test {

inline uint64_t PeakRssBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<uint64_t>(usage.ru_maxrss) * 1024;  // reported in KiB
}

}  // namespace quillo::test

// Feeds arbitrary text to the seed loader: it either gives a seed, which must write and read back to the same
// text, or refuses it with a seed error; nothing else may escape.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/lib/SimSeed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const quillo::sim::TSimSeed seed = quillo::sim::LoadSeedText(text, "fuzz");
        const std::string written = quillo::sim::WriteSeedText(seed);
        if (quillo::sim::WriteSeedText(quillo::sim::LoadSeedText(written, "again")) != written) __builtin_trap();
    } catch (const quillo::sim::CSimSeedError&) {
    }
    return 0;
}

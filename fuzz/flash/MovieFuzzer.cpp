// Feeds arbitrary bytes to the player's movie format reader, as a movie file brings them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/flash/src/Movie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qflash::Movie movie;
    std::string reason;
    qflash::ParseMovie(std::string_view(reinterpret_cast<const char*>(data), size), &movie, &reason);
    return 0;
}

// Packed user data files (Base64 text of the container): damaged files must be refused without crashing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/util/ZlibStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    constexpr uint64_t kMaxSize = 16 * 1024 * 1024;
    std::string out;
    zqsys::CZlibStream(-1, -15, 9, 0, 8).Gunzip(bytes, out, kMaxSize);
    zqsys::CZlibStream(-1, -15, 9, 0, 8).Gunzip(zqsys::Base64Decode(bytes), out, kMaxSize);
    return 0;
}

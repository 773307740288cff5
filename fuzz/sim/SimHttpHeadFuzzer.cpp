// Feeds arbitrary bytes to the local service's HTTP head reader, whole and cut short, and reads every field of
// a head it accepts: no input may crash it or make it read past the bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sim/lib/SimHttpParse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (std::size_t cut : {size, size / 2}) {
        quillo::sim::THttpHead head;
        std::size_t length = 0;
        std::string problem;
        if (quillo::sim::ReadHttpHead(bytes.substr(0, cut), head, length, problem) ==
            quillo::sim::EHeadResult::Ok) {
            if (length > cut || head.contentLength > quillo::sim::kMaxHttpBody) __builtin_trap();
            (void)head.Header("Content-Type");
            (void)quillo::sim::DecodeForm(head.query);
        }
    }
    return 0;
}

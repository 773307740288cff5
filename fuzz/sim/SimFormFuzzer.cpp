// Feeds arbitrary bytes to the local service's form decoder and cookie reader.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/lib/SimHttpParse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (auto form = quillo::sim::DecodeForm(text)) {
        if (form->size() > quillo::sim::kMaxFormFields) __builtin_trap();
    }
    (void)quillo::sim::CookieValue(text, "ssic");
    return 0;
}

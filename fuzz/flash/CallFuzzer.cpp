// Feeds arbitrary bytes to the player's ExternalInterface readers, as a host's CallFunction request and a
// SetReturnValue answer bring them, and builds the request again from what was read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qflashcall.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string name;
    std::vector<qflash::Value> arguments;
    if (qflash::ParseInvoke(text, &name, &arguments)) {
        std::string again;
        if (!qflash::ParseInvoke(qflash::InvokeXml(name, arguments), &again, nullptr) || again != name) __builtin_trap();
    }
    qflash::Value value;
    qflash::ParseValue(text, &value);
    return 0;
}

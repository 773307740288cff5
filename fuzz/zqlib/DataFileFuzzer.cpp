// Decodes arbitrary bytes as a stored data file. Decoding must never throw, never give more than the inflate
// bound, and a text that decodes must encode and decode back to itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "zqlib/biz/store/DataFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::wstring text = zqbiz::DecodeDataFileBytes(bytes);
    if (text.size() > zqbiz::kMaxInflatedSize) __builtin_trap();
    if (zqbiz::DecodeDataFileBytes(zqbiz::EncodeDataFileText(text)) != text) __builtin_trap();
    return 0;
}

// Helpers of the business layer's fuzz targets: input bytes as wide text, and a call in which the XML reader's
// refusal of malformed input is expected (any other exception escapes and fails the run).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "zqlib/sys/util/Exception.h"

namespace quillo::fuzz {

// ASCII bytes as they are, every other byte as one CJK character.
inline std::wstring Text(const uint8_t* data, size_t size) {
    std::wstring text;
    text.reserve(size);
    for (size_t i = 0; i < size; ++i) text.push_back(static_cast<wchar_t>(data[i] < 0x80 ? data[i] : L'\x4E2D'));
    return text;
}

template <typename F>
void Guarded(F f) {
    try {
        f();
    } catch (const zqsys::zq_exception&) {
        // Malformed XML is refused with the XML exception.
    }
}

}  // namespace quillo::fuzz

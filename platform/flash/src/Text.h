// UTF-8 and UTF-16 text at the player's COM boundary.
#pragma once

#include <algorithm>
#include <string>

#include "windows.h"

namespace qflash {

// The first call only measures and the second fills the buffer. Because the length is explicit, no
// terminator is counted: a lone U+00E9 gives two bytes. Empty input gives an empty string.
inline std::string Utf8(const wchar_t* text, size_t length) {
    std::string out;
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    if (size <= 0) return out;
    out.resize(static_cast<size_t>(size));
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), size, nullptr, nullptr);
    return out;
}

inline std::string Utf8(const std::wstring& text) { return Utf8(text.data(), text.size()); }

}  // namespace qflash

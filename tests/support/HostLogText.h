// The client's diagnostic log as written so far (its file is UTF-16LE), for tests that look for a line in it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "QuilloPAx/Main/util/ZQLog.h"

namespace quillo::test {

inline std::wstring HostLogText() {
    std::ifstream file(std::filesystem::path(Util::CZQLog::Instance().CurrentFile()), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::wstring text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<wchar_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
    return text;
}

// How often piece occurs in text, without overlaps.
inline size_t Occurrences(const std::wstring& text, const std::wstring& piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::wstring::npos; at = text.find(piece, at + piece.size())) ++count;
    return count;
}

}  // namespace quillo::test

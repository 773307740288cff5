// Text of the ANSI code page (936, which holds GB2312) for the fixed names and words pcinfo writes.
#pragma once

#include <string>

namespace pcinfo {
std::string Ansi(const wchar_t* text);
std::string AnsiFromUtf8(const std::string& text);
}  // namespace pcinfo

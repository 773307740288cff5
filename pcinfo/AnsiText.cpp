/*
 * Converts text to the ANSI code page, with one call for the length and one for the characters;
 * UTF-8 passes through UTF-16 on the way, and a failed conversion gives an empty string.
 */
#include "pcinfo/AnsiText.h"

#include <windows.h>

namespace pcinfo {

std::string Ansi(const wchar_t* text) {
    const std::wstring wide(text);
    if (wide.empty()) return {};
    const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string AnsiFromUtf8(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    // Going through c_str() ends the text at an embedded null.
    return Ansi(wide.c_str());
}

}  // namespace pcinfo

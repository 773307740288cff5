/*
 * Converts text between wide and code-page form and checks or normalises text meant for paths.
 * Both converters call the system twice, first for the length and then to fill a string of that
 * size; a failed length query gives an empty string.
 */
#include "QuilloPAx/Main/util/HostText.h"

#include <windows.h>

namespace Util {

std::wstring CodePageToWide(unsigned codePage, const std::string& text) {
    // Empty text returns early because the system call treats a length of 0 as an error.
    if (text.empty()) return std::wstring();
    const int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string WideToCodePage(unsigned codePage, const std::wstring& text) {
    if (text.empty()) return std::string();
    const int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) {
        WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    }
    return out;
}

std::string WideToUtf8(const std::wstring& text) { return WideToCodePage(CP_UTF8, text); }
std::wstring Utf8ToWide(const std::string& text) { return CodePageToWide(CP_UTF8, text); }

std::string ToFsPath(const std::wstring& path) {
    std::string utf8 = WideToUtf8(path);
    std::string out;
    out.reserve(utf8.size());
    // Working on bytes is sound here, because UTF-8 uses no byte below 0x80 inside a multi-byte
    // character. "a\\/b" becomes "a/b".
    for (char c : utf8) {
        if (c == '\\') c = '/';
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out += c;
    }
    return out;
}

bool IsSafePathId(const std::wstring& id) {
    if (id.empty() || id.size() > 64) return false;
    for (wchar_t c : id) {
        // The dot is not in the set, so "." and ".." are refused along with separators.
        const bool ok = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
                        c == L'-' || c == L'_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace Util

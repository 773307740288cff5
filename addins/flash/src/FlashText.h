// Text between the add-ins' ANSI strings, UTF-16 at COM and UTF-8 in the player's XML.
#pragma once

#include <oleauto.h>
#include <windows.h>

#include <string>
#include <string_view>

namespace addins_flash {

inline std::wstring Widen(UINT codePage, std::string_view text) {
    std::wstring out;
    if (text.empty()) return out;
    const int size = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0) return out;
    out.resize(static_cast<size_t>(size));
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

inline std::string Narrow(UINT codePage, std::wstring_view text) {
    std::string out;
    if (text.empty()) return out;
    const int size =
        WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (size <= 0) return out;
    out.resize(static_cast<size_t>(size));
    WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

inline std::wstring_view View(BSTR text) { return text ? std::wstring_view(text, SysStringLen(text)) : std::wstring_view(); }

inline std::string Ansi(BSTR text) { return Narrow(CP_ACP, View(text)); }
inline bool IsAscii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}
// ASCII text reads the same in both: a long ASCII argument (an encoded note) is not converted twice.
inline std::string AnsiOfUtf8(std::string_view text) {
    return IsAscii(text) ? std::string(text) : Narrow(CP_ACP, Widen(CP_UTF8, text));
}
// The same for a text the caller gives up: ASCII text is moved, not copied.
inline std::string TakeAnsiOfUtf8(std::string&& text) { return IsAscii(text) ? std::move(text) : AnsiOfUtf8(text); }

}  // namespace addins_flash

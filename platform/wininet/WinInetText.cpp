/*
 * Converts text between UTF-8 bytes and wide strings that hold one code point per element, and
 * copies caller-supplied wide buffers into strings. Malformed UTF-8 is kept byte by byte instead
 * of being rejected.
 */
#include "platform/wininet/WinInetText.h"

#include "platform/win32/src/Text.h"

#include <cwchar>

namespace wininet_detail {

std::string ToUtf8(const std::wstring& text) { return qwin32::detail::WideToUtf8(text); }

std::wstring FromUtf8Lenient(const std::string& bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) {
        auto b = static_cast<unsigned char>(bytes[i]);
        size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        uint32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        bool ok = len != 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            auto cont = static_cast<unsigned char>(bytes[i + k]);
            ok = (cont & 0xC0) == 0x80;
            c = (c << 6) | (cont & 0x3F);
        }
        // Smallest code point allowed per sequence length, indexed by len, so overlong forms fail:
        // C0 AF decodes to 0x2F, below 0x80, and C0 is then emitted alone as U+00C0.
        static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        ok = ok && c >= kMin[len] && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
        if (!ok) {
            out += static_cast<wchar_t>(b);
            ++i;
            continue;
        }
        out += static_cast<wchar_t>(c);
        i += len;
    }
    return out;
}

std::wstring WideFrom(const wchar_t* text, unsigned long length) {
    if (text == nullptr) {
        return {};
    }
    if (length == 0xFFFFFFFFul) {
        return std::wstring(text);
    }
    // Copies all length characters before looking for a zero, so the whole range must be readable.
    std::wstring out(text, length);
    auto nul = out.find(L'\0');
    if (nul != std::wstring::npos) {
        out.resize(nul);
    }
    return out;
}

}  // namespace wininet_detail

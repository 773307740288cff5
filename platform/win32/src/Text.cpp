/*
 * Converts text between UTF-8 and wide strings holding one code point per wchar_t, and derives
 * path, comparison and caller-buffer forms from wide strings. Both converters put U+FFFD in place
 * of what they can't convert instead of failing, so callers have no error to check. Calls share no
 * state except the locale object that UpperKey creates on first use.
 */
#include "Text.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cwchar>

namespace qwin32::detail {

std::string WideToUtf8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        uint32_t c = static_cast<uint32_t>(wc);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Four bits, then two groups of six: U+20AC becomes E2 82 AC.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::wstring Utf8ToWide(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        uint32_t c = 0xFFFD;
        size_t len = 1;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            len = 2;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4;
        }
        if (len > 1) {
            bool ok = i + len <= n;
            // Keeps the payload bits of the lead byte: 5, 4 or 3 of them for a length of 2, 3 or
            // 4.
            uint32_t v = b & (0xFF >> (len + 1));
            for (size_t k = 1; ok && k < len; ++k) {
                const unsigned char cb = static_cast<unsigned char>(text[i + k]);
                if ((cb & 0xC0) != 0x80) {
                    ok = false;
                    // Decoding resumes at the byte that broke the sequence: E2 82 41 gives one
                    // U+FFFD for the first two bytes, then 'A'.
                    len = k;
                } else {
                    v = (v << 6) | (cb & 0x3F);
                }
            }
            if (!ok && i + len > n) len = n - i;
            static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
            // The minimum per length rejects overlong forms: C0 80 decodes to 0, below the 0x80
            // needed for two bytes, and becomes U+FFFD.
            c = (ok && v >= kMin[len] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) ? v : 0xFFFD;
        }
        out += static_cast<wchar_t>(c);
        i += len;
    }
    return out;
}

std::wstring UpperKey(const std::wstring& text) {
    // Case mapping through a C.UTF-8 locale object; the process locale is never changed.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    std::wstring out(text);
    for (wchar_t& c : out) {
        // ASCII needs no locale, so it is folded even if newlocale failed; other characters then
        // stay unchanged.
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
        else if (c >= 0x80 && utf8) c = static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), utf8));
    }
    return out;
}

std::string ToPath(const std::wstring& path) {
    std::string p = WideToUtf8(path);
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

int CopyTruncated(const std::wstring& text, LPWSTR buffer, int size) {
    if (!buffer || size <= 0) return 0;
    // One place is kept for the terminator: "Hello" with size 4 copies "Hel" and returns 3.
    const int n = static_cast<int>(std::min<size_t>(text.size(), static_cast<size_t>(size - 1)));
    std::wmemcpy(buffer, text.data(), static_cast<size_t>(n));
    buffer[n] = L'\0';
    return n;
}

}  // namespace qwin32::detail

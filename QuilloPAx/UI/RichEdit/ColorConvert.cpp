/*
 * Converts between the two 32-bit colour layouts by moving the red and blue bytes, and reads
 * numbers out of colour texts. ParseNumericColor chooses by prefix between ParseHexColor and its
 * own decimal reader. The two readers treat excess differently: hexadecimal is capped at
 * 0xFFFFFFFF, decimal is refused with E_INVALIDARG.
 */
#include "ColorConvert.h"

#include <cstdint>

namespace {

bool IsSpace(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

}  // namespace

int HexDigitValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

DWORD ColorRefToArgb(COLORREF color) {
    // For example 0x00332211 has red 0x11, green 0x22 and blue 0x33, giving 0xFF112233.
    return 0xFF000000u | (static_cast<DWORD>(GetRValue(color)) << 16) | (static_cast<DWORD>(GetGValue(color)) << 8) |
           GetBValue(color);
}

COLORREF ArgbToColorRef(DWORD argb) {
    const DWORD red = (argb >> 16) & 0xFF, green = (argb >> 8) & 0xFF, blue = argb & 0xFF;
    return 0xFF000000u | (blue << 16) | (green << 8) | red;
}

DWORD ParseHexColor(const std::wstring& text) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    // The prefix is skipped only when a digit follows it. In "0xg" the 0 is read as the number and
    // the x ends it.
    if (i + 2 < text.size() && text[i] == L'0' && (text[i + 1] == L'x' || text[i + 1] == L'X') &&
        HexDigitValue(text[i + 2]) >= 0)
        i += 2;
    uint64_t value = 0;
    bool overflow = false;
    for (int digit; i < text.size() && (digit = HexDigitValue(text[i])) >= 0; ++i) {
        value = value * 16 + static_cast<unsigned>(digit);
        if (value > 0xFFFFFFFFu) {
            overflow = true;
            // Capping keeps the 64-bit value from wrapping however many digits follow.
            value = 0xFFFFFFFFu;
        }
    }
    if (overflow) return 0xFFFFFFFFu;
    const DWORD result = static_cast<DWORD>(value);
    // A minus sign negates modulo 2^32, so "-1" gives 0xFFFFFFFF.
    return negative ? static_cast<DWORD>(0u - result) : result;
}

bool IsDecimalNumber(const std::wstring& text) {
    size_t i = !text.empty() && text[0] == L'-' ? 1 : 0;
    for (; i < text.size(); ++i)
        if (text[i] < L'0' || text[i] > L'9') return false;
    return true;
}

bool TextStartsWith(const std::wstring& prefix, const std::wstring& text) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

HRESULT ParseNumericColor(const std::wstring& text, DWORD* value) {
    if (text.empty()) return E_INVALIDARG;
    // Prefixed texts cannot fail: "#" alone gives 0 with S_OK.
    if (text[0] == L'#') {
        *value = ParseHexColor(text.substr(1));
        return S_OK;
    }
    if (TextStartsWith(L"0x", text) || TextStartsWith(L"0X", text) || TextStartsWith(L"&h", text) ||
        TextStartsWith(L"&H", text)) {
        *value = ParseHexColor(text.substr(2));
        return S_OK;
    }
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    // Digits beyond what any 32-bit value needs only make the number larger; stop counting there.
    int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i)
        if (magnitude <= INT64_C(0xFFFFFFFF)) magnitude = magnitude * 10 + (text[i] - L'0');
    // "-65536" becomes 0xFFFF0000 in the cast below, which is opaque red as ARGB.
    const int64_t number = negative ? -magnitude : magnitude;
    if (number < INT64_C(-2147483648) || number > INT64_C(0xFFFFFFFF)) return E_INVALIDARG;
    *value = static_cast<DWORD>(number);
    return S_OK;
}

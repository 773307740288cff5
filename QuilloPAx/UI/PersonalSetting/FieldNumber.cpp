// Strict field numbers (see FieldNumber.h).
#include "PersonalSetting/FieldNumber.h"

#include <climits>
#include <cwchar>

bool ParseFieldNumber(const std::wstring& text, int& out) {
    const size_t sign = !text.empty() && text[0] == L'-' ? 1 : 0;
    // Refuses an empty text and a lone minus. Ten digits, leading zeros included, always fit a
    // long long, so the conversion cannot overflow before the int check; out is written only on
    // success.
    if (text.size() <= sign || text.size() - sign > 10) return false;
    for (size_t n = sign; n < text.size(); ++n)
        if (text[n] < L'0' || text[n] > L'9') return false;
    const long long value = std::wcstoll(text.c_str(), nullptr, 10);
    if (value < INT_MIN || value > INT_MAX) return false;
    out = static_cast<int>(value);
    return true;
}

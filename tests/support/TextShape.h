// Checks a generated text (an id, a date, a number) against the shape it must have, for tests that would otherwise
// instantiate <regex>, which costs a unit 10 to 20 s of compile time. Header-only.
#pragma once

#include <string_view>

namespace quillo::test {

// The text has the shape: in the shape '#' stands for one decimal digit, '*' for one or more of them, '%' for a
// lower-case hex digit, '$' for an upper-case one and '@' for one of either case; every other character stands for
// itself.
template <typename Char>
bool MatchesShape(std::basic_string_view<Char> text, std::string_view shape) {
    const auto digit = [](Char c) { return c >= '0' && c <= '9'; };
    size_t t = 0;
    for (const char s : shape) {
        if (t == text.size()) return false;
        const Char c = text[t];
        bool ok = false;
        switch (s) {
            case '#': ok = digit(c); break;
            case '*':
                ok = digit(c);
                while (t + 1 < text.size() && digit(text[t + 1])) ++t;
                break;
            case '%': ok = digit(c) || (c >= 'a' && c <= 'f'); break;
            case '$': ok = digit(c) || (c >= 'A' && c <= 'F'); break;
            case '@': ok = digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); break;
            default: ok = c == static_cast<Char>(static_cast<unsigned char>(s)); break;
        }
        if (!ok) return false;
        ++t;
    }
    return t == text.size();
}

inline bool MatchesShape(std::string_view text, std::string_view shape) { return MatchesShape<char>(text, shape); }
inline bool MatchesShape(std::wstring_view text, std::string_view shape) { return MatchesShape<wchar_t>(text, shape); }

}  // namespace quillo::test

// Text helpers shared by the QLP message, header and parser code: trimming of blanks and tabs, case mapping
// with an ASCII fast path, the CR/LF check that keeps header and start-line texts on one line, and UTF-8
// conversions that work on byte ranges (the parser decodes straight out of its receive buffer).
#pragma once

#include <cstddef>
#include <string>

namespace zqprotocol {
namespace qlp {

// The trim set used throughout QLP: blank and tab.
inline bool IsQlpBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The text of [begin, end) without leading and trailing blanks and tabs, or characters of set.
std::wstring TrimmedCopy(const wchar_t* begin, const wchar_t* end);
std::wstring TrimmedCopy(const wchar_t* begin, const wchar_t* end, const wchar_t* set);

// name == literal, for the short compact names compared on every lookup.
inline bool SameName(const std::wstring& name, const wchar_t* literal) {
    std::size_t i = 0;
    for (; i < name.size(); ++i) {
        if (literal[i] != name[i] || literal[i] == 0) return false;
    }
    return literal[i] == 0;
}

// Case mapping in place; ASCII text is mapped directly, anything else through zqsys's Unicode mapping.
void UpperQlp(std::wstring& text);
void LowerQlp(std::wstring& text);

// Throws std::invalid_argument naming what when text holds a carriage return or a line feed. Every text that
// ends up in a start line or a header line goes through this, so no caller can add lines to a message.
void CheckSingleLine(const std::wstring& text, const char* what);

// Decodes the UTF-8 bytes [data, data + size) into out (replacing its content). Returns false, with out in an
// unspecified state, for bytes that are not well-formed UTF-8 (truncated or overlong sequences, surrogates,
// code points above U+10FFFF); never throws for malformed input.
bool DecodeUtf8(const char* data, std::size_t size, std::wstring& out);

// Appends the UTF-8 form of text to out. Throws utf8::invalid_code_point for a surrogate or a value above
// U+10FFFF, as zqsys::WideToUtf8 does.
void AppendUtf8(std::string& out, const std::wstring& text);
void AppendUtf8(std::string& out, const wchar_t* text, std::size_t length);

}  // namespace qlp
}  // namespace zqprotocol

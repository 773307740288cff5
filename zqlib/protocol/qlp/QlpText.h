// Text helpers shared by the QLP message, header and parser code: trimming of blanks and tabs, case mapping
// with an ASCII fast path, the CR/LF check that keeps header and start-line texts on one line, and UTF-8
// conversions that work on byte ranges (the parser decodes straight out of its receive buffer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// U+10FFFF, as zqsys::WideToUtf8 does, and leaves out as it was.
void AppendUtf8(std::string& out, const std::wstring& text);
void AppendUtf8(std::string& out, const wchar_t* text, std::size_t length);

// Writes a message's pieces as UTF-8 at the end of a string through a cursor. The string is sized once for
// the expected bytes and grows only when the text needs more (it is then sized for the rest of the piece
// being written, not byte by byte); Finish cuts it to what was written. ASCII, by far the most common text on
// the wire, is narrowed eight characters at a time. Put throws utf8::invalid_code_point as AppendUtf8 does,
// and the string then holds unspecified bytes after what it held at the start.
class CUtf8Writer {
public:
    CUtf8Writer(std::string& out, std::size_t expected) : m_out(out) {
        const std::size_t start = out.size();
        out.resize(start + expected);
        m_at = out.data() + start;
        m_end = out.data() + out.size();
    }
    CUtf8Writer(const CUtf8Writer&) = delete;
    CUtf8Writer& operator=(const CUtf8Writer&) = delete;

    void Put(const wchar_t* text, std::size_t length) {
        if (static_cast<std::size_t>(m_end - m_at) < length) Grow(length);
        char* at = m_at;  // a local cursor: stores through it cannot be taken to change the writer
        std::size_t i = 0;
        for (; length - i >= 8; i += 8, at += 8) {
            if (!NarrowAscii8(text + i, at)) break;
        }
        if (length - i < 8 && length >= 8 && i < length) {
            // The last few characters of a longer ASCII text: the last eight, overlapping bytes already written.
            if (NarrowAscii8(text + length - 8, at - (8 - (length - i)))) {
                m_at = at + (length - i);
                return;
            }
        }
        for (; i < length; ++i) {
            const auto c = static_cast<uint32_t>(text[i]);
            if (c >= 0x80) {
                m_at = at;
                PutMixed(text + i, length - i);
                return;
            }
            *at++ = static_cast<char>(c);
        }
        m_at = at;
    }
    void Put(const std::wstring& text) { Put(text.data(), text.size()); }
    // ASCII text of the writer's own (separators, fixed words), written as it is.
    template <std::size_t N>
    void PutAscii(const char (&text)[N]) {
        if (static_cast<std::size_t>(m_end - m_at) < N - 1) Grow(N - 1);
        for (std::size_t i = 0; i + 1 < N; ++i) m_at[i] = text[i];
        m_at += N - 1;
    }
    void PutAscii(char c) {
        if (m_at == m_end) Grow(1);
        *m_at++ = c;
    }
    void PutDecimal(long long value);

    // Cuts the string to the bytes written.
    void Finish() { m_out.resize(static_cast<std::size_t>(m_at - m_out.data())); }

private:
    // Narrows text[0..8) into out when all eight are ASCII; false (out untouched) otherwise.
    static bool NarrowAscii8(const wchar_t* text, char* out) {
        static_assert(sizeof(wchar_t) == 4, "wide text is UTF-32");
#if defined(__SSE2__)
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 4));
        const __m128i beyond = _mm_and_si128(_mm_or_si128(low, high), _mm_set1_epi32(~0x7F));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(beyond, _mm_setzero_si128())) != 0xFFFF) return false;
        const __m128i words = _mm_packs_epi32(low, high);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
        return true;
#else
        uint32_t bits = 0;
        for (int k = 0; k < 8; ++k) bits |= static_cast<uint32_t>(text[k]);
        if (bits >= 0x80) return false;
        for (int k = 0; k < 8; ++k) out[k] = static_cast<char>(text[k]);
        return true;
#endif
    }
    // Makes room for at least room more bytes after the cursor.
    void Grow(std::size_t room);
    // The rest of a piece from its first character outside ASCII on.
    void PutMixed(const wchar_t* text, std::size_t length);

    std::string& m_out;
    char* m_at;
    char* m_end;
};

}  // namespace qlp
}  // namespace zqprotocol

/*
 * Trims, case-maps and checks wide text, and converts it to and from UTF-8. On the way out,
 * AppendUtf8 sets up a CUtf8Writer with one byte per character, and Put passes text to PutMixed
 * from its first character outside ASCII. PutMixed measures that rest, calls Grow when it does not
 * fit and encodes it. On the way in, DecodeUtf8 fills a buffer sized for the worst case and cuts
 * it at the end.
 */
#include "zqlib/protocol/qlp/QlpText.h"

#include <utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <wchar.h>

#include "zqlib/sys/util/StringUtil.h"

namespace zqprotocol {
namespace qlp {
namespace {

// wcschr also finds the terminating null of set, so without the first test a null character inside
// the text would be trimmed by any set.
bool InSet(wchar_t c, const wchar_t* set) { return c != 0 && wcschr(set, c) != nullptr; }

bool IsAscii(const std::wstring& text) {
    for (wchar_t c : text) {
        // The unsigned cast makes a negative wchar_t a large value, so it counts as outside ASCII.
        if (static_cast<uint32_t>(c) >= 0x80) return false;
    }
    return true;
}

}  // namespace

std::wstring TrimmedCopy(const wchar_t* begin, const wchar_t* end) {
    while (begin < end && IsQlpBlank(*begin)) ++begin;
    while (end > begin && IsQlpBlank(end[-1])) --end;
    return std::wstring(begin, end);
}

std::wstring TrimmedCopy(const wchar_t* begin, const wchar_t* end, const wchar_t* set) {
    while (begin < end && InSet(*begin, set)) ++begin;
    while (end > begin && InSet(end[-1], set)) --end;
    return std::wstring(begin, end);
}

void UpperQlp(std::wstring& text) {
    if (!IsAscii(text)) {
        zqsys::ToUpper(text);
        return;
    }
    for (wchar_t& c : text) {
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - (L'a' - L'A'));
    }
}

void LowerQlp(std::wstring& text) {
    if (!IsAscii(text)) {
        zqsys::ToLower(text);
        return;
    }
    for (wchar_t& c : text) {
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + (L'a' - L'A'));
    }
}

void CheckSingleLine(const std::wstring& text, const char* what) {
    for (const wchar_t c : text) {
        if (c == L'\r' || c == L'\n') throw std::invalid_argument(std::string("QLP ") + what + " holds a line break");
    }
}

bool DecodeUtf8(const char* data, std::size_t size, std::wstring& out) {
    // A sequence never yields more characters than it has bytes, so dst needs no bounds check in
    // the loop.
    out.resize(size);
    wchar_t* dst = out.data();
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const unsigned char* const end = p + size;
    while (p < end) {
        // Runs of ASCII are by far the common case on the wire: widen them eight bytes at a time.
        while (end - p >= 8) {
            uint64_t block;
            std::memcpy(&block, p, 8);
            // A set high bit in any of the eight bytes ends the fast run. One character is then
            // decoded below, and the outer loop tries blocks again.
            if ((block & 0x8080808080808080ULL) != 0) break;
            for (int i = 0; i < 8; ++i) dst[i] = static_cast<wchar_t>(p[i]);
            dst += 8;
            p += 8;
        }
        if (p == end) break;
        if (*p < 0x80) {
            *dst++ = static_cast<wchar_t>(*p++);
            continue;
        }
        uint32_t cp;
        int extra;
        // The smallest code point that needs this length. C0 80 decodes to 0, which is below 0x80,
        // and is refused as overlong.
        uint32_t min;
        if ((*p & 0xE0) == 0xC0) {
            cp = *p & 0x1F;
            extra = 1;
            min = 0x80;
        } else if ((*p & 0xF0) == 0xE0) {
            cp = *p & 0x0F;
            extra = 2;
            min = 0x800;
        } else if ((*p & 0xF8) == 0xF0) {
            cp = *p & 0x07;
            extra = 3;
            min = 0x10000;
        } else {
            return false;
        }
        // The sequence takes extra + 1 bytes, so this must come before p[i] is read: E2 82 at the
        // end leaves 2 bytes with extra 2 and fails.
        if (end - p <= extra) return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            // E2 82 AC starts as 0x2, becomes 0x82 and ends as 0x20AC.
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        *dst++ = static_cast<wchar_t>(cp);
        p += extra + 1;
    }
    out.resize(static_cast<std::size_t>(dst - out.data()));
    return true;
}

void CUtf8Writer::Grow(std::size_t room) {
    // The offset is taken before the resize, which may move the storage and leave both pointers
    // dangling. With 10 bytes used, room 5 and size 12, the new size is 24.
    const std::size_t used = static_cast<std::size_t>(m_at - m_out.data());
    m_out.resize(std::max(used + room, 2 * m_out.size()));
    m_at = m_out.data() + used;
    m_end = m_out.data() + m_out.size();
}

void CUtf8Writer::PutMixed(const wchar_t* text, std::size_t length) {
    // Sized exactly for the rest of the piece, so the loop below writes without checks.
    std::size_t size = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const auto cp = static_cast<uint32_t>(text[i]);
        // One byte plus one for each limit reached: 0x20AC gives 1 + 1 + 1 + 0 = 3.
        size += 1 + (cp >= 0x80) + (cp >= 0x800) + (cp >= 0x10000);
    }
    if (static_cast<std::size_t>(m_end - m_at) < size) Grow(size);
    auto* dst = reinterpret_cast<unsigned char*>(m_at);
    std::size_t i = 0;
    while (i < length) {
        if (length - i >= 8 && NarrowAscii8(text + i, reinterpret_cast<char*>(dst))) {
            dst += 8;
            i += 8;
            continue;
        }
        // A block with other characters (or the last few): one character at a time up to the next block.
        const std::size_t blockEnd = std::min(length, i + 8);
        // If character 3 of 20 is outside ASCII, characters 0 to 7 go singly and block narrowing
        // resumes at 8.
        for (; i < blockEnd; ++i) {
            const auto cp = static_cast<uint32_t>(text[i]);
            if (cp < 0x80) {
                *dst++ = static_cast<unsigned char>(cp);
            } else if (cp < 0x800) {
                *dst++ = static_cast<unsigned char>(0xC0 | (cp >> 6));
                *dst++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            } else if (cp < 0x10000) {
                // m_at is stored only after the loop, so a throw leaves the cursor before this
                // piece.
                if (cp >= 0xD800 && cp <= 0xDFFF) throw utf8::invalid_code_point(cp);
                *dst++ = static_cast<unsigned char>(0xE0 | (cp >> 12));
                *dst++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
                *dst++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            } else if (cp <= 0x10FFFF) {
                *dst++ = static_cast<unsigned char>(0xF0 | (cp >> 18));
                *dst++ = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
                *dst++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
                *dst++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            } else {
                throw utf8::invalid_code_point(cp);
            }
        }
    }
    m_at = reinterpret_cast<char*>(dst);
}

void CUtf8Writer::PutDecimal(long long value) {
    char digits[24];
    int n = 0;
    const bool negative = value < 0;
    // Negating as unsigned stays defined for the lowest long long, whose magnitude does not fit
    // the signed type.
    unsigned long long v = negative ? 0ULL - static_cast<unsigned long long>(value) : value;
    // The body runs at least once, so 0 is written as one digit. Digits come lowest first: -42 is
    // collected as 2, 4, - and copied out backwards.
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (negative) digits[n++] = '-';
    if (static_cast<std::size_t>(m_end - m_at) < static_cast<std::size_t>(n)) Grow(static_cast<std::size_t>(n));
    while (n > 0) *m_at++ = digits[--n];
}

void AppendUtf8(std::string& out, const wchar_t* text, std::size_t length) {
    const std::size_t start = out.size();
    try {
        CUtf8Writer writer(out, length);
        writer.Put(text, length);
        writer.Finish();
    } catch (...) {
        // Finish has not run at this point, so the string may still hold the writer's spare bytes
        // as well as part of the text.
        out.resize(start);
        throw;
    }
}

void AppendUtf8(std::string& out, const std::wstring& text) { AppendUtf8(out, text.data(), text.size()); }

}  // namespace qlp
}  // namespace zqprotocol

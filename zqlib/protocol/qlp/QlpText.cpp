#include "zqlib/protocol/qlp/QlpText.h"

#include <utf8.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <wchar.h>

#include "zqlib/sys/util/StringUtil.h"

namespace zqprotocol {
namespace qlp {
namespace {

bool InSet(wchar_t c, const wchar_t* set) { return c != 0 && wcschr(set, c) != nullptr; }

bool IsAscii(const std::wstring& text) {
    for (wchar_t c : text) {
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
    out.resize(size);
    wchar_t* dst = out.data();
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const unsigned char* const end = p + size;
    while (p < end) {
        // Runs of ASCII are by far the common case on the wire: widen them eight bytes at a time.
        while (end - p >= 8) {
            uint64_t block;
            std::memcpy(&block, p, 8);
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
        if (end - p <= extra) return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        *dst++ = static_cast<wchar_t>(cp);
        p += extra + 1;
    }
    out.resize(static_cast<std::size_t>(dst - out.data()));
    return true;
}

void AppendUtf8(std::string& out, const wchar_t* text, std::size_t length) {
    const std::size_t start = out.size();
    // Most text on the wire is ASCII: room for one byte per character, filled eight characters at a time.
    out.resize(start + length);
    auto* dst = reinterpret_cast<unsigned char*>(out.data() + start);
    std::size_t i = 0;
    for (; length - i >= 8; i += 8) {
        uint32_t bits = 0;
        for (int k = 0; k < 8; ++k) bits |= static_cast<uint32_t>(text[i + k]);
        if (bits >= 0x80) break;
        for (int k = 0; k < 8; ++k) dst[i + k] = static_cast<unsigned char>(text[i + k]);
    }
    for (; i < length && static_cast<uint32_t>(text[i]) < 0x80; ++i) dst[i] = static_cast<unsigned char>(text[i]);
    if (i == length) return;
    // The rest holds other characters: size it exactly, then encode.
    std::size_t size = i;
    for (std::size_t j = i; j < length; ++j) {
        const auto cp = static_cast<uint32_t>(text[j]);
        size += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    }
    out.resize(start + size);
    dst = reinterpret_cast<unsigned char*>(out.data() + start) + i;
    for (; i < length; ++i) {
        const auto cp = static_cast<uint32_t>(text[i]);
        if (cp < 0x80) {
            *dst++ = static_cast<unsigned char>(cp);
        } else if (cp < 0x800) {
            *dst++ = static_cast<unsigned char>(0xC0 | (cp >> 6));
            *dst++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            if (cp >= 0xD800 && cp <= 0xDFFF) {
                out.resize(start);
                throw utf8::invalid_code_point(cp);
            }
            *dst++ = static_cast<unsigned char>(0xE0 | (cp >> 12));
            *dst++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            *dst++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        } else if (cp <= 0x10FFFF) {
            *dst++ = static_cast<unsigned char>(0xF0 | (cp >> 18));
            *dst++ = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
            *dst++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            *dst++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        } else {
            out.resize(start);
            throw utf8::invalid_code_point(cp);
        }
    }
}

void AppendUtf8(std::string& out, const std::wstring& text) { AppendUtf8(out, text.data(), text.size()); }

}  // namespace qlp
}  // namespace zqprotocol

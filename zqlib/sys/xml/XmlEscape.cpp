#include "zqlib/sys/xml/XmlEscape.h"

#include <cstdint>

#include "zqlib/sys/util/CharClass.h"

namespace zqsys {
namespace xml {

namespace {

int HexDigitValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// Reads "HHHH;" after "&#x". The reference must hold at least one digit, end in ';' and name a Unicode scalar
// value (at most U+10FFFF, no surrogate). Returns the position after the ';', or null.
const wchar_t* ReadHexReference(const wchar_t* p, std::wstring& out) {
    unsigned long value = 0;
    const wchar_t* digits = p;
    for (int d; (d = HexDigitValue(*p)) >= 0; ++p) {
        value = value * 16 + static_cast<unsigned long>(d);
        if (value > 0x10FFFF) return nullptr;
    }
    if (p == digits || *p != L';') return nullptr;
    if (value >= 0xD800 && value <= 0xDFFF) return nullptr;
    out += static_cast<wchar_t>(value);
    return p + 1;
}

struct NamedEntity {
    const wchar_t* name;  // including the closing ';'
    wchar_t ch;
};

const NamedEntity kNamedEntities[] = {
    {L"apos;", L'\''}, {L"quot;", L'"'}, {L"gt;", L'>'}, {L"lt;", L'<'}, {L"amp;", L'&'},
};

// The ASCII blanks: tab, line feed, vertical tab, form feed, carriage return and space.
constexpr bool kAsciiBlank[128] = {
    false, false, false, false, false, false, false, false, false, true,  true,  true,  true,  true,
    false, false, false, false, false, false, false, false, false, false, false, false, false, false,
    false, false, false, false, true,
};

bool IsAscii(wchar_t c) { return static_cast<uint32_t>(c) < 0x80; }

wchar_t FoldAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + (L'a' - L'A')) : c; }

// Text of an entity name after '&'; the names are lower-case ASCII, and no other character folds to their
// letters, so folding ASCII alone matches what a Unicode case-insensitive comparison would.
const NamedEntity* FindNamedEntity(const wchar_t* pos) {
    for (const NamedEntity& entity : kNamedEntities) {
        if (XmlAsciiPrefixNoCase(pos, entity.name)) return &entity;
    }
    return nullptr;
}

}  // namespace

bool IsXmlBlank(wchar_t c) {
    return IsAscii(c) ? kAsciiBlank[c] : IsSpace(c);
}

bool XmlAsciiPrefixNoCase(const wchar_t* pos, const wchar_t* lowerTag) {
    for (; *lowerTag != 0; ++pos, ++lowerTag) {
        if (FoldAscii(*pos) != *lowerTag) return false;
    }
    return true;
}

void XmlEscape(const std::wstring& source, std::wstring& out) {
    static const wchar_t kHex[] = L"0123456789ABCDEF";
    for (wchar_t c : source) {
        switch (c) {
            case L'&':
                out += L"&amp;";
                break;
            case L'<':
                out += L"&lt;";
                break;
            case L'>':
                out += L"&gt;";
                break;
            case L'"':
                out += L"&quot;";
                break;
            case L'\'':
                out += L"&apos;";
                break;
            default:
                if (c >= 0 && c < 0x20) {
                    out += L"&#x";
                    out += kHex[(c >> 4) & 0xF];
                    out += kHex[c & 0xF];
                    out += L';';
                } else {
                    out += c;
                }
        }
    }
}

bool XmlStringEqual(const wchar_t* pos, const wchar_t* tag, bool ignoreCase) {
    if (pos == nullptr || *pos == 0) return false;
    for (;; ++pos, ++tag) {
        if (*tag == 0) return true;
        if (*pos == 0) return false;
        wchar_t a = *pos;
        wchar_t b = *tag;
        if (ignoreCase) {
            if (IsAscii(a) && IsAscii(b)) {
                a = FoldAscii(a);
                b = FoldAscii(b);
            } else {
                a = ToLowerChar(a);
                b = ToLowerChar(b);
            }
        }
        if (a != b) return false;
    }
}

const wchar_t* XmlReadToken(const wchar_t* pos, std::wstring& out, wchar_t terminator) {
    if (pos == nullptr) return nullptr;
    const wchar_t* start = pos;
    size_t length = 0;
    bool sawBlank = false;
    for (; *pos != terminator; ++pos) {
        if (*pos == 0) return nullptr;
        if (IsXmlBlank(*pos)) {
            sawBlank = true;
        } else {
            if (sawBlank) return nullptr;
            ++length;
        }
    }
    out.append(start, length);
    return pos;
}

const wchar_t* XmlReadText(const wchar_t* pos, std::wstring& out, wchar_t terminator, bool decodeEntities) {
    if (pos == nullptr) return nullptr;
    if (!decodeEntities) {
        const wchar_t* start = pos;
        for (; *pos != terminator; ++pos) {
            if (*pos == 0) return nullptr;
        }
        out.append(start, pos);
        return pos;
    }
    while (*pos != terminator) {
        // Copy the run up to the next reference, terminator or end at once.
        const wchar_t* run = pos;
        while (*pos != terminator && *pos != L'&' && *pos != 0) ++pos;
        out.append(run, pos);
        if (*pos == terminator) break;
        if (*pos == 0) return nullptr;
        ++pos;
        if (*pos == L'#') {
            // Only hexadecimal references are understood; decimal ones fail.
            if (pos[1] != L'x') return nullptr;
            pos = ReadHexReference(pos + 2, out);
            if (pos == nullptr) return nullptr;
            continue;
        }
        const NamedEntity* match = FindNamedEntity(pos);
        if (match == nullptr) return nullptr;
        out += match->ch;
        pos += std::char_traits<wchar_t>::length(match->name);
    }
    return pos;
}

}  // namespace xml
}  // namespace zqsys

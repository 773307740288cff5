/*
 * Creates random GUIDs and converts them to and from text. NewGuid fills 16 bytes from OpenSSL and
 * packs them into the fields, and GuidToString prints those fields. GuidFromString goes the other
 * way: it trims, checks length and dashes, then reads each digit group through ParseHexGroup. Text
 * that does not parse gives the all-zero GUID, so a caller cannot tell it from text that spells
 * that value.
 */
#include "zqlib/sys/util/Guid.h"

#include <openssl/rand.h>

#include <cwchar>
#include <new>

#include "zqlib/sys/util/StringUtil.h"

namespace zqsys {
namespace {

// Does no bounds check: the caller must ensure that pos + len lies within s. With len at most 8
// the value fits in 32 bits, and out is written only when every character was a hex digit.
bool ParseHexGroup(const std::wstring& s, size_t pos, size_t len, uint32_t& out) {
    uint32_t v = 0;
    for (size_t i = pos; i < pos + len; ++i) {
        const wchar_t c = s[i];
        uint32_t d;
        if (c >= L'0' && c <= L'9') {
            d = static_cast<uint32_t>(c - L'0');
        } else if (c >= L'a' && c <= L'f') {
            d = static_cast<uint32_t>(c - L'a' + 10);
        } else if (c >= L'A' && c <= L'F') {
            d = static_cast<uint32_t>(c - L'A' + 10);
        } else {
            return false;
        }
        v = (v << 4) | d;
    }
    out = v;
    return true;
}

}  // namespace

GUID NewGuid() {
    unsigned char b[16];
    // Without random bytes there is no safe identifier to give; treat it as memory exhaustion would be.
    if (RAND_bytes(b, sizeof b) != 1) throw std::bad_alloc();
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    GUID g;
    // Bytes are packed high byte first, so the version nibble in b[6] leads Data3: b[6] = 0x4B and
    // b[7] = 0x12 give 0x4B12, printed as "4b12".
    g.Data1 = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
    g.Data2 = static_cast<uint16_t>((b[4] << 8) | b[5]);
    g.Data3 = static_cast<uint16_t>((b[6] << 8) | b[7]);
    for (int i = 0; i < 8; ++i) g.Data4[i] = b[8 + i];
    return g;
}

std::wstring NewGuidString() { return GuidToString(NewGuid()); }

std::wstring GuidToString(const GUID& g) {
    wchar_t buf[40];
    std::swprintf(buf, 40, L"%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Data1, unsigned{g.Data2},
                  unsigned{g.Data3}, unsigned{g.Data4[0]}, unsigned{g.Data4[1]}, unsigned{g.Data4[2]},
                  unsigned{g.Data4[3]}, unsigned{g.Data4[4]}, unsigned{g.Data4[5]}, unsigned{g.Data4[6]},
                  unsigned{g.Data4[7]});
    return buf;
}

GUID GuidFromString(const std::wstring& text) {
    GUID g{};
    std::wstring s = text;
    TrimString(s, L"{()}");
    // This test must come before the parsing, since it guarantees that the fixed positions used
    // below exist.
    if (s.size() != 36 || s[8] != L'-' || s[13] != L'-' || s[18] != L'-' || s[23] != L'-') return g;
    uint32_t d1, d2, d3, v;
    if (!ParseHexGroup(s, 0, 8, d1) || !ParseHexGroup(s, 9, 4, d2) || !ParseHexGroup(s, 14, 4, d3)) return g;
    uint8_t d4[8];
    // Start of each Data4 byte in the text; the step from 21 to 24 skips the dash at 23.
    static const size_t kPos[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (int i = 0; i < 8; ++i) {
        if (!ParseHexGroup(s, kPos[i], 2, v)) return g;
        d4[i] = static_cast<uint8_t>(v);
    }
    // g is filled only after all groups have parsed, so a failure halfway never returns a partly
    // filled GUID.
    g.Data1 = d1;
    g.Data2 = static_cast<uint16_t>(d2);
    g.Data3 = static_cast<uint16_t>(d3);
    for (int i = 0; i < 8; ++i) g.Data4[i] = d4[i];
    return g;
}

}  // namespace zqsys

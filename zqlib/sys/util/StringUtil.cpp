/*
 * Implements the text conversions and string helpers, with wide text holding one code point per
 * wchar_t. The wide Base64 forms go through UTF-8 to the byte versions, the integer readers share
 * ReadDecimal, and the trims share InSet. The UTF conversions rely on utf8-cpp or make the same
 * code point checks by hand, so malformed text ends in an exception instead of altered output.
 */
#include "zqlib/sys/util/StringUtil.h"

#include <utf8.h>

#include <climits>
#include <cstring>
#include <iterator>

#include "zqlib/sys/util/CharClass.h"

namespace zqsys {
namespace {

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverse of kBase64Alphabet; the ranges here must stay in step with that table. -1 marks a byte
// outside it.
int Base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// nibble must be 0 to 15; callers shift or mask a byte to ensure that.
wchar_t HexDigit(unsigned nibble, bool lowerCase) {
    if (nibble < 10) return static_cast<wchar_t>(L'0' + nibble);
    return static_cast<wchar_t>((lowerCase ? L'a' : L'A') + nibble - 10);
}

// The test for c == 0 is needed because wcschr also finds the set's terminator, which would make
// an embedded null count as a member. A null set matches nothing, so trimming with it changes
// nothing.
bool InSet(wchar_t c, const wchar_t* set) { return set != nullptr && c != 0 && std::wcschr(set, c) != nullptr; }

}  // namespace

std::string Base64Encode(const std::string& bytes) {
    std::string out;
    // Exact output size: each started group of 3 bytes takes 4 characters, so 4 bytes give 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8) | p[i + 2];
        out += kBase64Alphabet[(v >> 18) & 63];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += kBase64Alphabet[(v >> 6) & 63];
        out += kBase64Alphabet[v & 63];
    }
    const size_t rest = bytes.size() - i;
    if (rest == 1) {
        // One leftover byte fills 6 bits of the first character and 2 of the second. "M" (0x4D)
        // gives the values 19 and 16, so the result is "TQ==".
        const uint32_t v = uint32_t{p[i]} << 16;
        out += kBase64Alphabet[(v >> 18) & 63];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const uint32_t v = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8);
        out += kBase64Alphabet[(v >> 18) & 63];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += kBase64Alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string Base64Decode(const std::string& text) {
    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    uint32_t acc = 0;
    int count = 0;
    for (unsigned char c : text) {
        const int v = Base64Value(c);
        if (v < 0) break;  // '=', white space or any other byte ends the data
        // Each character adds 6 bits, so four make 24 bits, or three whole bytes. Clearing acc and
        // count after each group lets the code after the loop see only the unfinished one.
        acc = (acc << 6) | static_cast<uint32_t>(v);
        if (++count == 4) {
            out += static_cast<char>((acc >> 16) & 0xFF);
            out += static_cast<char>((acc >> 8) & 0xFF);
            out += static_cast<char>(acc & 0xFF);
            acc = 0;
            count = 0;
        }
    }
    // Two characters carry 12 bits, of which the low 4 are padding: "TQ" gives 19 * 64 + 16 =
    // 1232, and 1232 >> 4 = 77, which is "M". Three characters carry 18 bits with 2 to drop.
    if (count == 2) {
        out += static_cast<char>((acc >> 4) & 0xFF);
    } else if (count == 3) {
        out += static_cast<char>((acc >> 10) & 0xFF);
        out += static_cast<char>((acc >> 2) & 0xFF);
    }
    return out;
}

std::wstring Base64EncodeWide(const std::string& bytes) { return Utf8ToWide(Base64Encode(bytes)); }

// Characters beyond ASCII become bytes of 0x80 and above, which are outside the alphabet and so
// end the decoding.
std::string Base64DecodeWide(const std::wstring& text) { return Base64Decode(WideToUtf8(text)); }

std::wstring BytesToHex(const std::string& bytes, int lowerCase) {
    std::wstring out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out += HexDigit(b >> 4, lowerCase != 0);
        out += HexDigit(b & 0x0F, lowerCase != 0);
    }
    return out;
}

std::wstring ByteToHex(int byte) {
    // The mask keeps negative input within two digits: -1 becomes 0xFF and gives "FF".
    const unsigned b = static_cast<unsigned>(byte) & 0xFF;
    return {HexDigit(b >> 4, false), HexDigit(b & 0x0F, false)};
}

std::string HexToBytes(const std::wstring& hex) {
    if (hex.empty() || hex.size() % 2 != 0) return {};
    std::string out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = HexValue(hex[i]);
        const int lo = HexValue(hex[i + 1]);
        // Returning a fresh empty string discards the bytes already decoded, which keeps the
        // result all or nothing.
        if (hi < 0 || lo < 0) return {};
        out += static_cast<char>((hi << 4) | lo);
    }
    return out;
}

namespace {

// Stream-extraction rules shared by the integer readers: white space, optional sign, decimal digits up to the
// first other character. The value is range-checked against [minValue, maxValue].
bool ReadDecimal(const std::wstring& text, long long minValue, long long maxValue, long long& value) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) {
        negative = text[i] == L'-';
        ++i;
    }
    if (i >= text.size() || text[i] < L'0' || text[i] > L'9') return false;
    long long acc = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        acc = acc * 10 + (text[i] - L'0');
        // The limit is one above maxValue because the sign is applied later: "-2147483648" reaches
        // 2147483648 here and fits once negated, while the same digits without the sign fail the
        // range check below. Stopping here also keeps acc * 10 far inside long long however many
        // digits follow.
        if (acc > maxValue + 1) return false;  // no 32-bit reader needs more; avoids overflow of acc
    }
    if (negative) acc = -acc;
    if (acc < minValue || acc > maxValue) return false;
    value = acc;
    return true;
}

}  // namespace

bool StringToInt(const std::wstring& text, int& value) {
    long long v = 0;
    if (!ReadDecimal(text, INT_MIN, INT_MAX, v)) return false;
    value = static_cast<int>(v);
    return true;
}

bool TryParseInt(const std::wstring& text, int& value) { return StringToInt(text, value); }

bool TryParseUInt(const std::wstring& text, unsigned& value) {
    long long v = 0;
    // The minimum of 0 is what refuses negative numbers: "-5" is read as -5 and fails the range
    // check.
    if (!ReadDecimal(text, 0, UINT_MAX, v)) return false;
    value = static_cast<unsigned>(v);
    return true;
}

int WStringToInt(const std::wstring& text) {
    int value = 0;
    return StringToInt(text, value) ? value : 0;
}

std::wstring IntToString(int value) { return std::to_wstring(value); }

std::wstring Int64ToString(int64_t value) { return std::to_wstring(value); }

std::wstring BoolToString(bool value) { return value ? L"true" : L"false"; }

bool StringToBool(const std::wstring& text, bool& value) {
    std::wstring copy = text;
    ToLower(copy);
    TrimString(copy, L" ");
    TrimString(copy, L" \t");
    // value is written for every input; text such as "yes" or an empty string gives false.
    value = copy == L"true";
    return true;
}

void TrimLeft(std::wstring& text, const wchar_t* set) {
    size_t i = 0;
    while (i < text.size() && InSet(text[i], set)) ++i;
    text.erase(0, i);
}

void TrimRight(std::wstring& text, const wchar_t* set) {
    size_t n = text.size();
    while (n > 0 && InSet(text[n - 1], set)) --n;
    text.erase(n);
}

void TrimString(std::wstring& text, const wchar_t* set) {
    TrimLeft(text, set);
    TrimRight(text, set);
}

std::wstring& ReplaceAll(std::wstring& text, const std::wstring& search, const std::wstring& replacement) {
    // An empty search string would be found at every position, and the loop would not end.
    if (search.empty()) return text;
    size_t pos = 0;
    while ((pos = text.find(search, pos)) != std::wstring::npos) {
        text.replace(pos, search.size(), replacement);
        // Skipping the inserted text lets "a" be replaced by "aa" without looping forever. Text
        // joined by a removal is not matched across the joint either: removing "ab" from "aabb"
        // leaves "ab".
        pos += replacement.size();
    }
    return text;
}

bool SplitString(const std::wstring& text, const wchar_t* separator, std::vector<std::wstring>& out) {
    // The separator is matched as a whole string, unlike the character sets of the trim functions.
    // A null or empty one makes the whole text a single piece.
    const std::wstring sep = separator != nullptr ? separator : L"";
    if (sep.empty()) {
        if (!text.empty()) out.push_back(text);
        return !out.empty();
    }
    size_t start = 0;
    while (true) {
        const size_t pos = text.find(sep, start);
        const size_t end = pos == std::wstring::npos ? text.size() : pos;
        // Skipping empty pieces means that ";a;;b" split at ";" gives just "a" and "b", so
        // positions in out do not tell which field was empty.
        if (end > start) out.push_back(text.substr(start, end - start));
        if (pos == std::wstring::npos) break;
        start = pos + sep.size();
    }
    return !out.empty();
}

void ToLower(std::wstring& text) {
    for (wchar_t& c : text) c = ToLowerChar(c);
}

void ToUpper(std::wstring& text) {
    for (wchar_t& c : text) c = ToUpperChar(c);
}

std::wstring UrlEncode(const std::wstring& text) {
    std::wstring out;
    // Three characters per input character is only a starting guess; a character of several UTF-8
    // bytes takes three for each byte, and the string grows as needed.
    out.reserve(text.size() * 3);
    for (wchar_t c : text) {
        if (IsAlnum(c)) {
            out += c;
        } else if (IsSpace(c)) {
            out += L'+';
        } else {
            for (unsigned char b : CodePointToUtf8(static_cast<uint32_t>(c))) {
                out += L'%';
                out += HexDigit(b >> 4, false);
                out += HexDigit(b & 0x0F, false);
            }
        }
    }
    return out;
}

std::wstring PercentEncodeUtf8(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size() * 3);
    // Working on UTF-8 bytes is enough to tell letters apart, since all bytes of a non-ASCII
    // character are 0x80 or above. U+00E9 becomes "%C3%A9", and a space becomes "%20" instead of
    // the "+" that UrlEncode writes.
    for (unsigned char b : WideToUtf8(text)) {
        if ((b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')) {
            out += static_cast<wchar_t>(b);
        } else {
            out += L'%';
            out += HexDigit(b >> 4, false);
            out += HexDigit(b & 0x0F, false);
        }
    }
    return out;
}

std::string WideToUtf8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) utf8::append(static_cast<uint32_t>(c), std::back_inserter(out));
    return out;
}

std::wstring Utf8ToWide(const std::string& utf8) {
    std::wstring out;
    out.reserve(utf8.size());
    auto it = utf8.begin();
    while (it != utf8.end()) out += static_cast<wchar_t>(utf8::next(it, utf8.end()));
    return out;
}

int Utf8Length(const std::wstring& text) {
    size_t n = 0;
    for (wchar_t c : text) {
        const auto cp = static_cast<uint32_t>(c);
        // Surrogates and values above 0x10FFFF have no UTF-8 form. Throwing here keeps the count
        // in line with WideToUtf8, which throws on them too.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) throw utf8::invalid_code_point(cp);
        n += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    }
    return static_cast<int>(n);
}

std::string CodePointToUtf8(uint32_t codePoint) {
    std::string out;
    utf8::append(codePoint, std::back_inserter(out));
    return out;
}

std::u16string WideToUtf16(const std::wstring& text) {
    std::u16string out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        const auto cp = static_cast<uint32_t>(c);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) throw utf8::invalid_code_point(cp);
        if (cp < 0x10000) {
            out += static_cast<char16_t>(cp);
        } else {
            // The 20 bits above 0x10000 are split into two halves of 10. U+1F600 leaves 0xF600,
            // whose halves 0x3D and 0x200 give the pair D83D DE00.
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
    }
    return out;
}

std::wstring Utf16ToWide(const std::u16string& utf16) {
    std::wstring out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        const char16_t u = utf16[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= utf16.size() || utf16[i + 1] < 0xDC00 || utf16[i + 1] > 0xDFFF) {
                throw utf8::invalid_utf16(u);
            }
            // The increment consumes the low half, so the loop does not meet it again and take it
            // for an unpaired surrogate.
            const char16_t lo = utf16[++i];
            out += static_cast<wchar_t>(0x10000 + ((uint32_t{u} - 0xD800) << 10) + (uint32_t{lo} - 0xDC00));
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            throw utf8::invalid_utf16(u);
        } else {
            out += static_cast<wchar_t>(u);
        }
    }
    return out;
}

}  // namespace zqsys

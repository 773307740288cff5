// Text conversions used across zqlib: wide text (std::wstring, UTF-32 on this platform) against UTF-8 and UTF-16
// byte forms, Base64 and hexadecimal forms of byte strings, numbers and booleans as text, URL encoding, and the
// trim/split/replace/case helpers. Byte strings are std::string used as byte containers.
//
// The UTF conversions throw utf8-cpp's exceptions (utf8::invalid_utf8, utf8::invalid_utf16,
// utf8::invalid_code_point, utf8::not_enough_room) on malformed input; every other helper reports failure through
// its result. All functions are stateless and may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zqsys {

// Base64 with the standard alphabet and '=' padding, never line breaks.
std::string Base64Encode(const std::string& bytes);
// Decodes up to the first '=' or the first byte outside the alphabet (a space or line break ends decoding); a
// final group of 2 or 3 characters gives 1 or 2 bytes, a single trailing character gives nothing. Never fails.
std::string Base64Decode(const std::string& text);
std::wstring Base64EncodeWide(const std::string& bytes);
std::string Base64DecodeWide(const std::wstring& text);

// Two hex digits per byte, high nibble first; lower case when lowerCase is non-zero.
std::wstring BytesToHex(const std::string& bytes, int lowerCase);
// Exactly two upper-case hex digits of the low 8 bits.
std::wstring ByteToHex(int byte);
// All or nothing: empty result for empty input, an odd length or any non-hex character.
std::string HexToBytes(const std::wstring& hex);

// Decimal integer read as stream extraction does: leading white space skipped, optional sign, digits up to the
// first non-digit. False when no digit is read or the value does not fit; the output is then left unchanged.
bool StringToInt(const std::wstring& text, int& value);
// The same reading rules as StringToInt.
bool TryParseInt(const std::wstring& text, int& value);
// Unsigned 32-bit with the same rules; a minus sign is refused rather than wrapped.
bool TryParseUInt(const std::wstring& text, unsigned& value);
// The number at the start of the text, or 0 when none can be read (or it does not fit in 32 bits).
int WStringToInt(const std::wstring& text);
std::wstring IntToString(int value);
std::wstring Int64ToString(int64_t value);
std::wstring BoolToString(bool value);
// value = (text, lower-cased and trimmed of spaces and tabs, equals "true"). Always returns true.
bool StringToBool(const std::wstring& text, bool& value);

// Remove the leading / trailing / both characters that appear in the null-terminated set.
void TrimLeft(std::wstring& text, const wchar_t* set);
void TrimRight(std::wstring& text, const wchar_t* set);
void TrimString(std::wstring& text, const wchar_t* set);
// Replaces every occurrence left to right; inserted text is never searched again. search must not be empty.
std::wstring& ReplaceAll(std::wstring& text, const std::wstring& search, const std::wstring& replacement);
// Appends the non-empty pieces between separators to out (not cleared); true when out is then non-empty.
bool SplitString(const std::wstring& text, const wchar_t* separator, std::vector<std::wstring>& out);

// Unicode-aware case mapping in place (independent of the process locale).
void ToLower(std::wstring& text);
void ToUpper(std::wstring& text);

// Letters (including CJK ideographs) and digits are kept, white space becomes '+', every other character is
// written as %XX per UTF-8 byte (upper-case hex).
std::wstring UrlEncode(const std::wstring& text);
// Strict form: only ASCII letters and digits are kept; every other character, white space and non-ASCII letters
// included, is written as %XX per UTF-8 byte (upper-case hex).
std::wstring PercentEncodeUtf8(const std::wstring& text);

std::string WideToUtf8(const std::wstring& text);
std::wstring Utf8ToWide(const std::string& utf8);
// Number of bytes of the UTF-8 form of text.
int Utf8Length(const std::wstring& text);
// The 1 to 4 UTF-8 bytes of one code point.
std::string CodePointToUtf8(uint32_t codePoint);

// UTF-16 forms (for interfaces and formats that take UTF-16): characters above U+FFFF become surrogate pairs
// and pairs are combined on the way back; unpaired surrogates throw.
std::u16string WideToUtf16(const std::wstring& text);
std::wstring Utf16ToWide(const std::u16string& utf16);

}  // namespace zqsys

/*
 * Pins down the text helpers with tables of inputs and expected results: Base64, hex, number
 * parsing, trimming and splitting, URL escaping, and conversion between wide, UTF-8 and UTF-16
 * text. How bad input is reported differs by group, and callers depend on it. Base64 decoding
 * returns what it read so far, hex decoding returns an empty string, the number readers with an
 * output argument return false and leave it alone, and the UTF conversions throw.
 */
#include "zqlib/sys/util/StringUtil.h"

#include <gtest/gtest.h>
#include <utf8.h>

namespace zqsys {
namespace {

TEST(Base64, Rfc4648VectorsRoundTrip) {
    const struct {
        const char* plain;
        const char* encoded;
    } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Base64Encode(c.plain), c.encoded) << c.plain;
        EXPECT_EQ(Base64Decode(c.encoded), c.plain) << c.encoded;
    }
    // Covers each byte value including zero, so neither direction may treat the data as a
    // zero-terminated string.
    const std::string all = [] {
        std::string s;
        for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
        return s;
    }();
    EXPECT_EQ(Base64Decode(Base64Encode(all)), all);
    EXPECT_EQ(Base64EncodeWide("\xE4\xB8\xAD"), L"5Lit");
    EXPECT_EQ(Base64DecodeWide(L"5Lit"), "\xE4\xB8\xAD");
}

TEST(Base64, DecodeStopsQuietlyAtFirstForeignByte) {
    // Two characters carry 12 bits, enough for one byte, so YQ decodes without its padding, while
    // a lone Y has just 6 bits and gives nothing. In "YW Jj" the space ends the input after YW,
    // which leaves "a" and drops four spare bits.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"YWJj\r\nZGVm", "abc"}, {"YQ", "a"}, {"Y", ""}, {"YWJj=ZGVm", "abc"}, {"YW Jj", "a"}, {"!!", ""}};
    for (const auto& c : cases) EXPECT_EQ(Base64Decode(c.in), c.out) << c.in;
}

TEST(Hex, EncodeDecodeAndRejects) {
    EXPECT_EQ(BytesToHex("\xAB\x01", 1), L"ab01");
    EXPECT_EQ(BytesToHex("\xAB\x01", 0), L"AB01");
    EXPECT_EQ(BytesToHex("", 0), L"");
    EXPECT_EQ(ByteToHex(0x1F), L"1F");
    // Just the low byte counts: 0x3A5 is cut to 0xA5.
    EXPECT_EQ(ByteToHex(0x3A5), L"A5");
    EXPECT_EQ(HexToBytes(L"0aFF"), std::string("\x0A\xFF"));
    EXPECT_EQ(HexToBytes(L"00"), std::string(1, '\0'));
    // Odd length and foreign characters give the same empty result as empty input, so a caller
    // cannot tell them apart.
    for (const wchar_t* bad : {L"", L"0aF", L"0g", L"0 "}) EXPECT_EQ(HexToBytes(bad), "") << bad;
}

TEST(Numbers, StringToIntReadsLikeStreamExtraction) {
    const struct {
        const wchar_t* text;
        bool ok;
        int value;
    } cases[] = {{L" -42", true, -42},          {L"12abc", true, 12},        {L"+7", true, 7},
                 {L"\t\n 9", true, 9},           {L"2147483647", true, 2147483647},
                 {L"-2147483648", true, -2147483647 - 1},
                 {L"2147483648", false, 0},      {L"-2147483649", false, 0}, {L"", false, 0},
                 {L"abc", false, 0},             {L"- 1", false, 0},         {L"99999999999999999999", false, 0}};
    for (const auto& c : cases) {
        // A marker value: unlike a standard stream, which stores zero or a limit on failure, the
        // function must leave the variable as it was.
        int v = 12345;
        EXPECT_EQ(StringToInt(c.text, v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : 12345) << c.text;
    }
    // Written as a subtraction because 2147483648 does not fit in an int.
    EXPECT_EQ(IntToString(-2147483647 - 1), L"-2147483648");
    EXPECT_EQ(IntToString(0), L"0");
}

TEST(Numbers, Booleans) {
    EXPECT_EQ(BoolToString(true), L"true");
    EXPECT_EQ(BoolToString(false), L"false");
    const struct {
        const wchar_t* text;
        bool value;
    } cases[] = {{L" TRUE\t", true}, {L"true", true}, {L"true1", false}, {L"1", false}, {L"yes", false}, {L"", false}};
    for (const auto& c : cases) {
        // Starts as the opposite of the expected value, so a call that stores nothing is caught.
        // Unknown text also returns true and stores false.
        bool v = !c.value;
        EXPECT_TRUE(StringToBool(c.text, v));
        EXPECT_EQ(v, c.value) << c.text;
    }
}

TEST(TextEdit, TrimReplaceSplit) {
    std::wstring s = L" \t ";
    TrimString(s, L" \t");
    EXPECT_EQ(s, L"");
    s = L"{(abc)}";
    // The second argument is a set of characters, not a sequence, so the nested brackets come off
    // in whatever order they appear.
    TrimString(s, L"{()}");
    EXPECT_EQ(s, L"abc");
    s = L"\"x\" ";
    TrimLeft(s, L"\"");
    TrimRight(s, L" ");
    EXPECT_EQ(s, L"x\"");

    s = L"aa";
    // Inserted text is not searched again; otherwise replacing a with aa would not end.
    EXPECT_EQ(ReplaceAll(s, L"a", L"aa"), L"aaaa");
    s = L"abcabc";
    EXPECT_EQ(ReplaceAll(s, L"b", L""), L"acac");

    std::vector<std::wstring> parts;
    EXPECT_TRUE(SplitString(L";a;;b;", L";", parts));
    EXPECT_EQ(parts, (std::vector<std::wstring>{L"a", L"b"}));
    // Pieces are added to what the vector already holds. ";;" adds none, yet the result is true
    // here and false below, where the vector is empty.
    EXPECT_TRUE(SplitString(L";;", L";", parts));  // vector already held elements
    EXPECT_EQ(parts.size(), 2u);
    std::vector<std::wstring> none;
    EXPECT_FALSE(SplitString(L"", L";", none));
    EXPECT_FALSE(SplitString(L";;", L";", none));
    EXPECT_TRUE(SplitString(L"k==v", L"==", none));
    EXPECT_EQ(none, (std::vector<std::wstring>{L"k", L"v"}));
}

TEST(TextEdit, CaseMappingIsUnicodeAware) {
    std::wstring s = L"AbC\u00C9\u0414\u4E2D";
    ToLower(s);
    EXPECT_EQ(s, L"abc\u00E9\u0434\u4E2D");
    ToUpper(s);
    EXPECT_EQ(s, L"ABC\u00C9\u0414\u4E2D");
}

// Letters outside ASCII stay as they are, while a symbol such as U+00A9 is escaped as its UTF-8
// bytes. Each whitespace character becomes its own plus sign, so a carriage return and line feed
// give two.
TEST(UrlEncoding, KeepsLettersAndDigitsEscapesTheRest) {
    const struct {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {{L"中文 x.y", L"中文+x%2Ey"},
                 {L"\u00E9", L"\u00E9"},
                 {L"&", L"%26"},
                 {L"a b-c", L"a+b%2Dc"},
                 {L"-._~/:=&", L"%2D%2E%5F%7E%2F%3A%3D%26"},
                 {L"a\tb\r\n", L"a+b++"},
                 {L"\u00A9", L"%C2%A9"},
                 {L"\U0001F600", L"%F0%9F%98%80"},
                 {L"", L""}};
    for (const auto& c : cases) EXPECT_EQ(UrlEncode(c.in), c.out) << c.in;
}

// Here a space becomes %20 instead of a plus sign, and non-ASCII letters are escaped byte by byte.
TEST(UrlEncoding, StrictFormKeepsOnlyAsciiLettersAndDigits) {
    const struct {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {{L"中文 x.y", L"%E4%B8%AD%E6%96%87%20x%2Ey"},
                 {L"Az09", L"Az09"},
                 {L"\u00E9+", L"%C3%A9%2B"},
                 {L"a,b&c=d", L"a%2Cb%26c%3Dd"},
                 {L"\U0001F600", L"%F0%9F%98%80"},
                 {L"", L""}};
    for (const auto& c : cases) EXPECT_EQ(PercentEncodeUtf8(c.in), c.out) << c.in;
}

TEST(Utf, ConversionsRoundTripAndCount) {
    const std::wstring wide = L"a\u00E9\u4E2D\U0001F600";
    const std::string utf8 = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";
    EXPECT_EQ(WideToUtf8(wide), utf8);
    EXPECT_EQ(Utf8ToWide(utf8), wide);
    // The four characters take 1, 2, 3 and 4 bytes, 10 in total.
    EXPECT_EQ(Utf8Length(wide), 10);
    EXPECT_EQ(Utf8ToWide("\xEF\xBB\xBFx"), L"\uFEFFx");  // a byte-order mark is kept as a character
    EXPECT_EQ(WideToUtf16(wide), u"a\u00E9\u4E2D\U0001F600");
    EXPECT_EQ(Utf16ToWide(u"a\u00E9\u4E2D\U0001F600"), wide);
    EXPECT_EQ(CodePointToUtf8(0x24), "$");
    EXPECT_EQ(CodePointToUtf8(0x10FFFF), "\xF4\x8F\xBF\xBF");
}

TEST(Utf, MalformedInputThrows) {
    // In order: a lead byte with nothing after it, an overlong form, an encoded surrogate, a byte
    // that UTF-8 does not use, and a continuation byte without a lead.
    for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xFF", "a\x80"}) {
        EXPECT_ANY_THROW(Utf8ToWide(bad)) << testing::PrintToString(bad);
    }
    // Built from a number because C++ does not allow a universal character name for a surrogate.
    const std::wstring surrogate(1, static_cast<wchar_t>(0xD800));
    EXPECT_THROW(WideToUtf8(surrogate), utf8::invalid_code_point);
    EXPECT_THROW(Utf8Length(surrogate), utf8::invalid_code_point);
    EXPECT_THROW(WideToUtf16(surrogate), utf8::invalid_code_point);
    // One past the highest Unicode code point.
    EXPECT_THROW(CodePointToUtf8(0x110000), utf8::invalid_code_point);
    // The first string has a high surrogate followed by an ordinary letter, the second a low
    // surrogate with no high one before it.
    EXPECT_THROW(Utf16ToWide(u"\xD800x"), utf8::invalid_utf16);
    EXPECT_THROW(Utf16ToWide(std::u16string(1, u'\xDC00')), utf8::invalid_utf16);
}

}  // namespace
}  // namespace zqsys

namespace zqsys {
namespace {

TEST(Numbers, OtherIntegerReaders) {
    const struct {
        const wchar_t* text;
        bool ok;
        unsigned value;
    } unsignedCases[] = {{L"4294967295", true, 4294967295u}, {L" 12ab", true, 12}, {L"+3", true, 3},
                         {L"4294967296", false, 0},          {L"-1", false, 0},    {L"x", false, 0}};
    for (const auto& c : unsignedCases) {
        // Must survive each failure. "-1" counts as one, although standard stream extraction would
        // wrap it to 4294967295.
        unsigned v = 777;
        EXPECT_EQ(TryParseUInt(c.text, v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : 777u) << c.text;
    }
    int i = 5;
    EXPECT_FALSE(TryParseInt(L"abc", i));
    EXPECT_EQ(i, 5);
    EXPECT_TRUE(TryParseInt(L" -8x", i));
    EXPECT_EQ(i, -8);

    const struct {
        const wchar_t* text;
        int value;
    } wcases[] = {{L"007", 7}, {L" 42", 42}, {L"-3", -3}, {L"12ab", 12}, {L"", 0}, {L"ab", 0}, {L"9999999999", 0}};
    // There is no success flag, so empty, non-numeric and overflowing text all come back as 0,
    // just like a real zero.
    for (const auto& c : wcases) EXPECT_EQ(WStringToInt(c.text), c.value) << c.text;

    EXPECT_EQ(Int64ToString(INT64_MIN), L"-9223372036854775808");
    EXPECT_EQ(Int64ToString(13000000000000000LL), L"13000000000000000");
}

}  // namespace
}  // namespace zqsys

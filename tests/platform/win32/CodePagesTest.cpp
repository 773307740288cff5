/*
 * Checks conversion between bytes and wchar_t text in both directions, for the default code pages,
 * UTF-8, UTF-16, UTF-32 and several national encodings. Two helpers size the output with one call
 * and fill it with a second, so that tests can compare whole strings; buffer limits and error
 * codes are checked on the API directly. The expected bytes for CP_ACP and CP_OEMCP rest on page
 * 936 being the default for both.
 */
#include <gtest/gtest.h>

#include <string>

#include <windows.h>

namespace {

// The length is passed explicitly, so embedded zeros convert and no terminator is added. A failed
// call and empty input both give n = 0 and so an empty string; only GetLastError can tell them
// apart.
std::wstring ToWide(UINT cp, const std::string& bytes, DWORD flags = 0) {
    const int n = MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    if (n > 0) MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), n);
    return out;
}

std::string ToBytes(UINT cp, const std::wstring& wide, BOOL* usedDefault = nullptr) {
    const int n = WideCharToMultiByte(cp, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, usedDefault);
    std::string out(static_cast<size_t>(n), '\0');
    if (n > 0) WideCharToMultiByte(cp, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, usedDefault);
    return out;
}

}  // namespace

TEST(CodePages, RoundTripsThroughEachCodePage) {
    struct Case {
        UINT cp;
        std::string bytes;
        std::wstring wide;
    };
    // The UTF-16 case needs an explicit length of 4, since its second byte is zero: 41 00 is A,
    // and 2D 4E is U+4E2D with the low byte first.
    const Case cases[] = {
        {CP_ACP, "\xD6\xD0\xCE\xC4 abc", L"中文 abc"},
        {CP_OEMCP, "\xC4\xE3\xBA\xC3", L"你好"},
        {936, "Quillo\xC6\xF3\xD2\xB5\xB0\xE6", L"Quillo企业版"},
        {CP_UTF8, "\xE4\xB8\xAD\xF0\x9F\x98\x80", L"中\U0001F600"},
        {1200, std::string("A\0\x2D\x4E", 4), L"A中"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToWide(c.cp, c.bytes), c.wide) << c.cp;
        EXPECT_EQ(ToBytes(c.cp, c.wide), c.bytes) << c.cp;
    }
    EXPECT_EQ(GetACP(), 936u);
    EXPECT_EQ(GetOEMCP(), 936u);
}

TEST(CodePages, TerminatorSizesAndErrors) {
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "ab", -1, nullptr, 0), 3);  // with the terminator
    wchar_t small[2];
    // With its terminator the text needs 4 units and the buffer has 2, so the call answers 0
    // rather than a partial count.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, small, 2), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

    // The literals are split because a hex escape would otherwise swallow the b as another digit.
    EXPECT_EQ(ToWide(CP_UTF8, "a\xFF" "b"), L"a\xFFFD" L"b");
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));

    BOOL usedDefault = FALSE;
    // Page 936 has two bytes for U+00E9 but none for the emoji, which becomes a single question
    // mark and sets usedDefault.
    EXPECT_EQ(ToBytes(CP_ACP, L"a\u00E9\U0001F600b", &usedDefault), "a\xA8\xA6?b");
    EXPECT_TRUE(usedDefault);
}

TEST(CodePages, PagesNamedByXmlEncodingsConvertWhereTheSystemCan) {
    struct Case {
        UINT cp;
        std::string bytes;
        std::wstring wide;
    };
    const Case cases[] = {
        {20866, "\xE1", L"\u0410"},            // KOI8-R
        {28592, "\xA3", L"\u0141"},            // ISO-8859-2
        {28605, "\xA4", L"\u20AC"},            // ISO-8859-15
        {51949, "\xB0\xA1", L"\uAC00"},        // EUC-KR
        {20932, "\xA4\xA2", L"\u3042"},        // EUC-JP
        {10000, "\x80", L"\u00C4"},            // Mac Roman
        {12000, std::string("A\0\0\0", 4), L"A"},  // UTF-32LE
        {1201, std::string("\0A", 2), L"A"},   // UTF-16BE
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(IsValidCodePage(c.cp)) << c.cp;
        EXPECT_EQ(c.wide, ToWide(c.cp, c.bytes)) << c.cp;
        EXPECT_EQ(c.bytes, ToBytes(c.cp, c.wide)) << c.cp;
    }
    for (UINT none : {720u, 52936u, 57002u, 20261u}) EXPECT_FALSE(IsValidCodePage(none)) << none;
}

TEST(CodePages, LongTextsConvertWhole) {
    std::wstring mixed;
    // The mix gives characters of different byte lengths: in UTF-8 13334 of three bytes, 13333 of
    // four and 13333 of one, 106667 bytes in all, so a conversion working in blocks would meet
    // split characters.
    for (int i = 0; i < 40000; ++i) mixed += i % 3 == 0 ? L'中' : (i % 3 == 1 ? L'\U0001F600' : L'a');
    for (UINT cp : {UINT(CP_UTF8), UINT(1200)}) EXPECT_TRUE(ToWide(cp, ToBytes(cp, mixed)) == mixed) << cp;
    const std::wstring chinese(40000, L'文');
    EXPECT_TRUE(ToWide(936, ToBytes(936, chinese)) == chinese);
    const std::string ascii(200000, 'x');
    for (UINT cp : {UINT(CP_UTF8), UINT(CP_ACP)}) {
        const std::wstring wide = ToWide(cp, ascii);
        EXPECT_TRUE(wide == std::wstring(ascii.begin(), ascii.end())) << cp;
        EXPECT_TRUE(ToBytes(cp, wide) == ascii) << cp;
    }
}

// The digest exports against digests computed here with OpenSSL, their argument cases, and the calendar tables.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstdio>
#include <cwctype>
#include <string>

#include "zqlib/biz/config/DeploymentSettings.h"
#include "zqlib/zqlib.h"

namespace {

// Hashes with OpenSSL and writes the 20 digest bytes as 40 lower-case hex digits. Expected values
// thus come from a second implementation and not from the exports under test.
std::string Sha1Hex(const std::string& bytes) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    std::string hex;
    // Two digits and the terminator that snprintf writes after them.
    char two[3];
    for (unsigned char b : digest) {
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

// Turns hex text back into bytes, two digits at a time: "4a6f" gives the two bytes 0x4a and 0x6f.
// An odd last digit is dropped by the loop's bound, and std::stoi throws when a pair does not
// start with a hex digit, so pass it digest text.
std::string Raw(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// The id as four bytes, lowest first, whatever the byte order of the machine: 100001 is 0x000186A1
// and gives a1 86 01 00, and -7 gives f9 ff ff ff. The cast to unsigned keeps the shifts well
// defined for negative ids. Building the string from a list of chars keeps zero bytes, which a C
// string would cut off.
std::string IdBytes(int32_t id) {
    const uint32_t v = static_cast<uint32_t>(id);
    return std::string{static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
                       static_cast<char>((v >> 16) & 0xff), static_cast<char>((v >> 24) & 0xff)};
}

// Widens char by char, which is right for ASCII alone. Here it gets hex digits and the domain
// name.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

const std::string kDomain = "example.com";  // the default password domain

// Step 1 is the SHA-1 of "example.com:secret" as hex text. Step 2 hashes the four id bytes
// followed by the 20 raw bytes of step 1, so 24 bytes and not the 40 digits. The one-call export
// must give the same text as the two steps in turn.
TEST(ZqPassword, DigestsMatchTheirDefinition) {
    // All the expected digests are built on this domain. With another setting each comparison
    // would fail for a reason that is hard to read, so the test stops here instead.
    ASSERT_EQ(zqbiz::GetDeploymentSettings().pwdDomain, Wide(kDomain));
    wchar_t buffer[64];
    // 50 is the smallest capacity the exports accept, as the refusals below show with 49. The
    // result itself needs 41 characters, 40 digits and the terminator.
    const _ZqMutableString out{50, buffer};
    const std::string step1 = Sha1Hex(kDomain + ":secret");
    ASSERT_EQ(ZuEncryptPasswordV4Step1(L"secret", out), 0u);
    EXPECT_EQ(std::wstring(buffer), Wide(step1));
    EXPECT_EQ(buffer[40], L'\0');

    struct Case {
        const wchar_t* id;
        int32_t value;
    };
    // The id text is read as a leading number: spaces before it are skipped and reading stops at
    // the first other character, so "  42abc" counts as 42. A negative id and the largest 32-bit
    // value are valid too.
    for (const Case& c : {Case{L"100001", 100001}, Case{L"  42abc", 42}, Case{L"-7", -7}, Case{L"2147483647", INT32_MAX}}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.id)));
        const std::string expected = Sha1Hex(IdBytes(c.value) + Raw(step1));
        ASSERT_EQ(ZuEncryptPasswordV4Step2(Wide(step1).c_str(), c.id, out), 0u);
        EXPECT_EQ(std::wstring(buffer), Wide(expected));
        ASSERT_EQ(ZuEncryptPasswordV4(L"secret", c.id, out), 0u);
        EXPECT_EQ(std::wstring(buffer), Wide(expected));
    }
    // Upper-case step-1 text gives the same digest.
    std::wstring upper = Wide(step1);
    // Only the letters a to f change. Step 2 must decode the digits to bytes, since hashing the
    // text itself would give a different digest here.
    for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(c));
    ASSERT_EQ(ZuEncryptPasswordV4Step2(upper.c_str(), L"100001", out), 0u);
    EXPECT_EQ(std::wstring(buffer), Wide(Sha1Hex(IdBytes(100001) + Raw(step1))));
    // No id: the one-call digest is step 1; an empty password is valid.
    ASSERT_EQ(ZuEncryptPasswordV4(L"secret", L"", out), 0u);
    EXPECT_EQ(std::wstring(buffer), Wide(step1));
    // A null id counts as no id, just like the empty one above. With an empty password the hashed
    // text is "example.com:", the colon included.
    ASSERT_EQ(ZuEncryptPasswordV4(L"", nullptr, out), 0u);
    EXPECT_EQ(std::wstring(buffer), Wide(Sha1Hex(kDomain + ":")));
}

// The calls fall into two groups: -1 when the output buffer is too small or missing, -5 when an
// argument is unusable. Each must also leave the buffer as it was.
TEST(ZqPassword, RefusalsWriteNothing) {
    wchar_t buffer[64] = L"untouched";
    // Forty hex digits, so a well-formed step-1 text. The step-2 cases that use it with an
    // unusable id can fail for the id alone.
    const std::wstring step1(40, L'a');
    struct Case {
        const char* name;
        // The exports return an unsigned code, so the negative values are cast before comparing:
        // -1 is 4294967295 and -5 is 4294967291.
        uint32_t result;
        uint32_t expected;
    };
    // One below the limit and exactly at it. The -5 cases use the larger one, so the capacity
    // cannot be what refused them.
    const _ZqMutableString small{49, buffer}, room{50, buffer};
    // The exports run while this array is being filled, in the order of the rows; the loop below
    // just compares the stored codes. The id 4294967296 is 2 to the power 32 and would become 0 if
    // it were cut to 32 bits, so its row shows that such an id is refused and not wrapped.
    const Case cases[] = {
        {"capacity 49, one call", ZuEncryptPasswordV4(L"p", L"", small), static_cast<uint32_t>(-1)},
        {"capacity 49, step 1", ZuEncryptPasswordV4Step1(L"p", small), static_cast<uint32_t>(-1)},
        {"capacity 49, step 2", ZuEncryptPasswordV4Step2(step1.c_str(), L"1", small), static_cast<uint32_t>(-1)},
        {"no buffer", ZuEncryptPasswordV4Step1(L"p", _ZqMutableString{50, nullptr}), static_cast<uint32_t>(-1)},
        {"step 2 without id", ZuEncryptPasswordV4Step2(step1.c_str(), L"", room), static_cast<uint32_t>(-5)},
        {"step 2 with a null id", ZuEncryptPasswordV4Step2(step1.c_str(), nullptr, room), static_cast<uint32_t>(-5)},
        {"step 2 with a letter id", ZuEncryptPasswordV4Step2(step1.c_str(), L"abc", room), static_cast<uint32_t>(-5)},
        {"step 2 beyond 32 bits", ZuEncryptPasswordV4Step2(step1.c_str(), L"4294967296", room), static_cast<uint32_t>(-5)},
        {"step 2 of a non-digest", ZuEncryptPasswordV4Step2(L"xyz", L"1", room), static_cast<uint32_t>(-5)},
        {"step 2 of odd length", ZuEncryptPasswordV4Step2(std::wstring(39, L'a').c_str(), L"1", room),
         static_cast<uint32_t>(-5)},
        {"step 2 of a null text", ZuEncryptPasswordV4Step2(nullptr, L"1", room), static_cast<uint32_t>(-5)},
        {"one call with a letter id", ZuEncryptPasswordV4(L"p", L"abc", room), static_cast<uint32_t>(-5)},
        {"one call with a null password", ZuEncryptPasswordV4(nullptr, L"", room), static_cast<uint32_t>(-5)},
        {"step 1 with a null password", ZuEncryptPasswordV4Step1(nullptr, room), static_cast<uint32_t>(-5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result, c.expected);
    }
    // One check covers all the calls, because they share this buffer and have run by now.
    EXPECT_EQ(std::wstring(buffer), L"untouched");
}

TEST(ZqCalendar, StarSignsAndZodiacYears) {
    struct Case {
        int16_t year, month, day;
        int32_t horoscope;
    };
    // Signs are numbered from 1, which starts on 21 March, so January opens in sign 10 and changes
    // to 11 on the 20th. The rows sit on both sides of a change, such as 21 and 22 December for 9
    // and 10. A month outside 1 to 12 or a day outside 1 to 31 gives 0. The day is not held
    // against the month's length: 31 February still gives 12.
    for (const Case& c : {Case{2000, 1, 19, 10}, Case{2000, 1, 20, 11}, Case{2000, 2, 31, 12}, Case{2000, 3, 20, 12},
                          Case{2000, 3, 21, 1}, Case{2000, 12, 21, 9}, Case{2000, 12, 22, 10}, Case{2000, 13, 1, 0},
                          Case{2000, 0, 1, 0}, Case{2000, 5, 32, 0}, Case{2000, 5, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.month << "-" << c.day);
        EXPECT_EQ(ZuComputeHoroscope(_ZqDate{c.year, c.month, c.day}), c.horoscope);
    }
    struct Lunar {
        int16_t year, month, day;
        int32_t animal;
    };
    // The animals repeat each twelve years with 1912 as 1: 2024 is 112 years on, 112 mod 12 is 4,
    // so it is 5. The year changes at the lunar new year and not on 1 January, so 15 January 2024
    // still belongs to 2023 and gives 4. The years 1899 and 2100 lie outside the range and give 0,
    // while 2099 is still answered.
    for (const Lunar& c : {Lunar{1912, 6, 1, 1}, Lunar{1924, 6, 1, 1}, Lunar{1925, 6, 1, 2}, Lunar{2024, 3, 1, 5},
                           Lunar{2024, 1, 15, 4}, Lunar{2100, 6, 1, 0}, Lunar{1899, 6, 1, 0}, Lunar{2099, 12, 31, 8}}) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
        EXPECT_EQ(ZuComputeLunar(_ZqDate{c.year, c.month, c.day}), c.animal);
    }
}

}  // namespace

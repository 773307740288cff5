/*
 * Compares the MD5 and SHA-1 functions with published digests, then tests compression through a
 * gzip-like container and through bare deflate data. The container is a 10-byte header, the
 * deflate data, and an 8-byte trailer holding the CRC-32 and the plain length, both low byte
 * first. Gunzip has to check these fields, and it takes a maximum size from the caller so that a
 * small file cannot force a huge output. The damage cases edit a valid container at offsets that
 * follow from this layout.
 */
#include <gtest/gtest.h>

#include <random>

#include "zqlib/sys/util/Hash.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/util/ZlibStream.h"

namespace zqsys {
namespace {

TEST(Hash, KnownAnswers) {
    const std::string million_a(1000000, 'a');
    const struct {
        std::string in;
        const wchar_t* md5;
    } md5Cases[] = {  // RFC 1321 test suite
        {"", L"d41d8cd98f00b204e9800998ecf8427e"},
        {"a", L"0cc175b9c0f1b6a831c399e269772661"},
        {"abc", L"900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", L"f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", L"c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", L"d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         L"57edf4a22be3c955ac49da2e2107b67a"},
    };
    // The second argument of BytesToHex selects lower-case digits with 1 and upper-case digits
    // with 0, matching how each table is written.
    for (const auto& c : md5Cases) EXPECT_EQ(BytesToHex(Md5(c.in), 1), c.md5) << c.in;

    std::string repeated;
    for (int i = 0; i < 10; ++i) repeated += "0123456701234567012345670123456701234567012345670123456701234567";
    const struct {
        std::string in;
        const wchar_t* sha1;
    } sha1Cases[] = {  // RFC 3174 tests 1 to 4, and the empty string
        {"", L"DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
        {"abc", L"A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", L"84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
        {million_a, L"34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
        {repeated, L"DEA356A2CDDD90C7A7ECEDC5EBB563934F460452"},
    };
    // Shortens the failure message, since one of the inputs is a million characters long.
    for (const auto& c : sha1Cases) EXPECT_EQ(BytesToHex(Sha1(c.in), 0), c.sha1) << c.in.substr(0, 20);
}

// By zlib's conventions, -1 is the default compression level and -15 means raw deflate with a 32
// KiB window and no zlib header. Each use gets a new object, so no stream state carries over from
// one call to the next.
CZlibStream NewStream() { return CZlibStream(-1, -15, 9, 0, 8); }

// One more than the largest length a 32-bit trailer field can hold, so this limit does not refuse
// any declared size.
constexpr uint64_t kAnySize = uint64_t{1} << 32;

// The standard fixes the output of mt19937 for a given seed, so equal arguments give equal bytes
// on every run.
std::string Bytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    // Half compressible text, half noise, so that the deflate output takes several buffers.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 2 ? gen() & 0xFF : 'a' + i % 7);
    return s;
}

TEST(ZlibStream, ContainerRoundTripsEverySize) {
    for (size_t size : {0u, 1u, 4096u, 8192u, 1u << 20}) {
        const std::string plain = Bytes(size, static_cast<unsigned>(size));
        std::string packed, unpacked;
        ASSERT_TRUE(NewStream().Gzip(plain, packed)) << size;
        ASSERT_TRUE(NewStream().Gunzip(packed, unpacked, kAnySize)) << size;
        // Compared inside EXPECT_TRUE so that a failure does not print up to a megabyte of binary
        // data.
        EXPECT_TRUE(unpacked == plain) << size;
    }
}

TEST(ZlibStream, ContainerLayout) {
    std::string packed;
    ASSERT_TRUE(NewStream().Gzip("abc", packed));
    // 10 header bytes plus 8 trailer bytes, before any deflate data.
    ASSERT_GE(packed.size(), 18u);
    EXPECT_EQ(packed.substr(0, 4), std::string("\x1F\x8B\x08\x00", 4));
    EXPECT_EQ(packed.substr(8, 2), std::string("\x04\x00", 2));
    EXPECT_EQ(packed.substr(packed.size() - 8, 4), "\xC2\x41\x24\x35");  // CRC-32 of "abc"
    EXPECT_EQ(packed.substr(packed.size() - 4), std::string("\x03\x00\x00\x00", 4));
    // The deflate data ends with a sync-flush marker, not a final block.
    EXPECT_EQ(packed.substr(packed.size() - 12, 4), std::string("\x00\x00\xFF\xFF", 4));

    // Files from older clients carry no CRC; their length is still checked.
    std::string legacy = packed;
    // Four zero bytes in the CRC field turn off the checksum comparison alone.
    legacy.replace(legacy.size() - 8, 4, std::string(4, '\0'));
    std::string out;
    EXPECT_TRUE(NewStream().Gunzip(legacy, out, kAnySize));
    EXPECT_EQ(out, "abc");
}

TEST(ZlibStream, DamagedContainersAreRefused) {
    std::string packed;
    const std::string plain = Bytes(10000, 7);
    ASSERT_TRUE(NewStream().Gzip(plain, packed));
    const size_t n = packed.size();
    struct Damage {
        const char* what;
        std::string bytes;
    };
    std::string flipped = packed;
    flipped[n / 2] = static_cast<char>(flipped[n / 2] ^ 0x20);
    std::string badLength = packed;
    // Adds one to the lowest length byte: 10000 is 0x2710, so 0x10 becomes 0x11 and the trailer
    // claims 10001.
    badLength[n - 4] = static_cast<char>(badLength[n - 4] + 1);
    std::string badCrc = packed;
    badCrc[n - 8] = static_cast<char>(badCrc[n - 8] ^ 1);
    // Drops the second half of the data but keeps the true trailer, so the header and trailer look
    // intact and the loss must show in the data.
    std::string truncated = packed.substr(0, n / 2) + packed.substr(n - 8);
    std::string badMagic = packed;
    badMagic[0] = 'x';
    const Damage cases[] = {{"flipped data", flipped},  {"length", badLength},        {"crc", badCrc},
                            {"truncated", truncated},   {"magic", badMagic},          {"17 bytes", packed.substr(0, 17)},
                            {"empty data, length 3", packed.substr(0, 10) + packed.substr(n - 8)}};
    for (const Damage& d : cases) {
        std::string out = "untouched";
        EXPECT_FALSE(NewStream().Gunzip(d.bytes, out, kAnySize)) << d.what;
        // Either outcome is accepted, but partly unpacked data must not reach the caller.
        EXPECT_TRUE(out.empty() || out == "untouched") << d.what;
    }
}

// A small file that announces 4 GiB, or announces little and inflates to much more: both are refused with the
// output buffer never growing past the caller's maximum.
TEST(ZlibStream, ContainerLargerThanTheCallersMaximumIsRefusedUnread) {
    const uint64_t maxSize = 1 << 20;
    std::string packed;
    ASSERT_TRUE(NewStream().Gzip(std::string(8 << 20, '\0'), packed));
    // Eight MiB of zeros pack into less than 64 KiB, so the file's own size gives no warning.
    ASSERT_LT(packed.size(), 64u << 10);
    struct Case {
        const char* what;
        uint32_t declared;
    } cases[] = {{"announces 4 GiB", 0xFFFFFFFFu}, {"announces 1000 bytes", 1000u}, {"announces the truth", 8u << 20}};
    for (const Case& c : cases) {
        std::string file = packed;
        // Writes the declared length low byte first: 1000 is 0x3E8 and becomes E8 03 00 00. That
        // value is under the maximum, so the refusal has to come while inflating and not from the
        // declared length.
        for (int i = 0; i < 4; ++i) file[file.size() - 4 + i] = static_cast<char>((c.declared >> (8 * i)) & 0xFF);
        std::string out;
        EXPECT_FALSE(NewStream().Gunzip(file, out, maxSize)) << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
        // Looks at capacity because the refused string is empty, and its size would hide how far
        // the buffer had grown.
        EXPECT_LE(out.capacity(), maxSize + 8192) << c.what;
    }
    std::string out;
    // The maximum equals the real size here, so the limit is inclusive.
    EXPECT_TRUE(NewStream().Gunzip(packed, out, 8 << 20)) << "a container within the maximum still reads";
    EXPECT_EQ(out.size(), 8u << 20);
}

TEST(ZlibStream, InflateOfExactBufferMultiples) {
    // When the output exactly fills a buffer, zlib may have nothing left to write on the next
    // call, and that must not be taken for an error.
    for (size_t size : {4096u, 8192u, 3u * 4096u}) {
        const std::string plain(size, 'z');
        std::string raw;
        ASSERT_TRUE(NewStream().Deflate(plain.data(), static_cast<int64_t>(plain.size()), raw));
        std::string out;
        EXPECT_TRUE(NewStream().Inflate(raw.data(), static_cast<int64_t>(raw.size()), out)) << size;
        EXPECT_EQ(out.size(), size);
    }
    std::string out;
    // Empty input deflates to no bytes at all, and Inflate refuses no bytes, so bare data does not
    // round-trip at length zero as the container does.
    EXPECT_TRUE(NewStream().Deflate("", 0, out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(NewStream().Inflate("", 0, out));
    // The low three bits of 0xFF announce a final block of type 3, which deflate reserves as
    // invalid.
    EXPECT_FALSE(NewStream().Inflate("\xFF\xFF\xFF", 3, out));
}

}  // namespace
}  // namespace zqsys

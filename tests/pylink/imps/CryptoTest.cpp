/*
 * Checks the triple DES, MD5, SHA-1 and hex helpers against published test values and against
 * their own rules for lengths and bad input. The cipher tests take their vector from the global
 * settings, so their fixture puts the settings back after each test. Hex output is compared as
 * uppercase text throughout.
 */
#include "pylink/imps/imps_crypto.h"
#include "pylink/imps/imps_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Allocates one byte more than the two digits per byte, as room for the terminator the C function
// writes, and then trims it off so that comparisons see digits only.
std::string Hex(const uint8_t* bytes, int n) {
    std::string out(static_cast<size_t>(n) * 2 + 1, '\0');
    imps_hex_bytes(out.data(), bytes, n);
    out.resize(static_cast<size_t>(n) * 2);
    return out;
}

// The settings are global to the process. Passing null after each test keeps a vector that one
// test installed from changing the cipher text of the next.
class TripleDes : public ::testing::Test {
protected:
    void TearDown() override { imps_settings_set(nullptr); }
};

// NIST SP 800-67 example: three keys, ECB blocks of "The qufck brown fox jump". With a zero vector the first
// CBC block of each eight-byte text is the ECB block.
TEST_F(TripleDes, KnownAnswerBlocks) {
    // Starts from a copy of the current settings so that only the vector differs.
    imps_settings s = *imps_settings_get();
    std::memset(s.des3_iv, 0, sizeof s.des3_iv);
    imps_settings_set(&s);
    const uint8_t key[24] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x23, 0x45, 0x67, 0x89,
                             0xAB, 0xCD, 0xEF, 0x01, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23};
    const struct {
        const char* plain;
        const char* cipher;
    } blocks[] = {{"The qufc", "A826FD8CE53B855F"}, {"k brown ", "CCE21C8112256FE6"}, {"fox jump", "68D5C05DD9B6B900"}};
    for (const auto& b : blocks) {
        uint8_t out[16];
        // Eight bytes of text give sixteen of cipher text, because padding is added even when the
        // text fills its block. Only the first eight bytes are compared with the known answer; the
        // rest is the enciphered padding.
        ASSERT_EQ(imps_des3_encrypt(key, 24, b.plain, out), 16);
        EXPECT_EQ(Hex(out, 8), b.cipher) << b.plain;
    }
}

TEST_F(TripleDes, LengthsRoundTripAndKeyForms) {
    const char key16[] = "0123456789ABCDEF";
    // Repeats the first eight characters at the end, which spells out what the sixteen-byte key
    // form does by itself.
    const std::string key24 = std::string(key16) + "01234567";
    const std::string key32 = key24 + "XXXXXXXX";
    for (const std::string text : {"", "12345678", "123456789", "一段中文的文字"}) {
        // Padding adds between one and eight bytes, so this size is enough for any text. Unused
        // bytes stay zero in all three buffers, which allows comparing them whole.
        std::vector<uint8_t> c1(text.size() + 8), c2(text.size() + 8), c3(text.size() + 8);
        const int n = imps_des3_encrypt(key16, 16, text.c_str(), c1.data());
        // Rounds down to whole blocks and adds one: 0 bytes give 8, 8 give 16, 9 give 16, and the
        // 21 bytes of the Chinese text give 24.
        EXPECT_EQ(n, static_cast<int>(text.size() / 8 * 8 + 8));
        EXPECT_EQ(imps_des3_encrypt(key24.c_str(), 24, text.c_str(), c2.data()), n);
        EXPECT_EQ(imps_des3_encrypt(key32.c_str(), 32, text.c_str(), c3.data()), n);
        EXPECT_EQ(c1, c2);  // two-key form reuses the first key
        EXPECT_EQ(c2, c3);  // bytes beyond 24 are ignored
        // Filled with a visible character so that the string comparison only passes if decryption
        // writes the terminator itself.
        std::vector<char> plain(static_cast<size_t>(n) + 1, 'x');
        EXPECT_EQ(imps_des3_decrypt(key16, 16, c1.data(), n, plain.data()), static_cast<int>(text.size()));
        EXPECT_STREQ(plain.data(), text.c_str());
    }
    uint8_t a[16], b[16];
    imps_des3_encrypt(key16, 16, "same", a);
    imps_des3_encrypt(key16, 16, "same", b);
    EXPECT_EQ(0, std::memcmp(a, b, 8));  // fixed vector
    // A key length that fits none of the accepted forms is refused with -1.
    EXPECT_EQ(imps_des3_encrypt("short", 5, "x", a), -1);
}

TEST_F(TripleDes, MalformedCipherTextIsRefused) {
    const char key[] = "0123456789ABCDEF";
    uint8_t good[16];
    ASSERT_EQ(imps_des3_encrypt(key, 16, "hello", good), 8);
    uint8_t other_key[16];
    // A wrong key can by chance produce valid padding, so this test depends on the particular pair
    // of keys, whose result is fixed.
    imps_des3_encrypt("FEDCBA9876543210", 16, "hello", other_key);
    const struct {
        const char* what;
        const uint8_t* data;
        int length;
    } cases[] = {
        {"empty", good, 0},
        {"not a multiple of 8", good, 7},
        {"wrong key gives bad padding", other_key, 8},
    };
    for (const auto& c : cases) {
        char out[32];
        // The buffer starts out non-empty, so finding a terminator in front shows that a refused
        // call still leaves an empty string behind.
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(imps_des3_decrypt(key, 16, c.data, c.length, out), -1) << c.what;
        EXPECT_EQ(out[0], '\0') << c.what;
    }
}

// Every text is hashed twice, in one call and one byte at a time. The 80-character text is longer
// than MD5's 64-byte block, so the second way also crosses a block boundary between calls.
TEST(Digests, Md5Rfc1321Suite) {
    const struct {
        std::string in;
        const char* hex;
    } cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
        {std::string(80, '0').replace(0, 80, "12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const auto& c : cases) {
        char hex[33];
        imps_md5_hex(c.in.data(), static_cast<int>(c.in.size()), hex);
        EXPECT_STREQ(hex, c.hex) << c.in;
        // The allocating form, fed one byte at a time.
        imps_md5_ctx* ctx = imps_md5_new();
        for (char ch : c.in) {
            imps_md5_append(ctx, &ch, 1);
        }
        uint8_t digest[16];
        imps_md5_finish(ctx, digest);
        char hex2[33];
        imps_hex_bytes(hex2, digest, 16);
        EXPECT_STREQ(hex2, c.hex);
    }
}

TEST(Digests, Sha1Fips180Suite) {
    const struct {
        std::string in;
        const char* hex;
    } cases[] = {
        {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
        {std::string(1000000, 'a'), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
    };
    // One object serves all the cases, so the reset has to remove everything left from the text
    // before.
    imps_sha1* sha = imps_sha1_new();
    for (const auto& c : cases) {
        imps_sha1_reset(sha);
        const size_t half = c.in.size() / 2;
        // The last argument is 0 for a part with more to follow and 1 for the final part. "abc" is
        // split into one and two bytes.
        imps_sha1_hash(sha, c.in.data(), static_cast<int>(half), 0);
        imps_sha1_hash(sha, c.in.data() + half, static_cast<int>(c.in.size() - half), 1);
        char hex[41];
        imps_sha1_print(sha, hex);
        EXPECT_STREQ(hex, c.hex);
    }
    imps_sha1_delete(sha);
}

TEST(Hex, ByteAndNumberConversions) {
    char out[3];
    imps_hex_byte(out, 171);
    EXPECT_STREQ(out, "AB");
    EXPECT_EQ(imps_hex_to_u32("1f"), 31u);
    // A character that is no hex digit counts as a zero digit and does not end the number: 1 * 16
    // + 0 is 16.
    EXPECT_EQ(imps_hex_to_u32("1G"), 16u);
    // With nine digits the leading one is shifted out, leaving the low 32 bits.
    EXPECT_EQ(imps_hex_to_u32("123456789"), 0x23456789u);
    EXPECT_EQ(imps_hex_to_u32(""), 0u);
    EXPECT_EQ(imps_hex_to_u32(nullptr), 0u);
}

}  // namespace

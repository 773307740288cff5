/*
 * Checks MD5 digests against known values, and that neither the split of the input nor its
 * alignment changes them. Expected values are lower-case hex strings, so each raw digest goes
 * through Hex before comparison. Each run uses its own context, in the order init, any number of
 * updates, final.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuilloPAx/biz/MessageHistory/Md5.h"

namespace {

// Reads exactly 16 bytes, high nibble first, so 0xD4 becomes "d4".
std::string Hex(const unsigned char* digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (int i = 0; i < 16; ++i) {
        hex += kDigits[digest[i] >> 4];
        hex += kDigits[digest[i] & 0x0F];
    }
    return hex;
}

// Feeds text in pieces of step bytes from a buffer that starts one byte past an aligned address.
std::string PieceDigest(const std::string& text, int step) {
    // The spare bytes make room for the one-byte shift and keep data() + 1 valid for an empty
    // text.
    std::vector<unsigned char> storage(text.size() + 8);
    unsigned char* unaligned = storage.data() + 1;
    std::copy(text.begin(), text.end(), unaligned);
    MD5_CTX context;
    MD5Init(&context);
    // An empty text gets no update at all, while 80 bytes at step 63 go in as 63 and 17.
    for (size_t at = 0; at < text.size(); at += step)
        MD5Update(&context, unaligned + at, static_cast<int>(std::min<size_t>(step, text.size() - at)));
    unsigned char digest[16];
    MD5Final(digest, &context);
    return Hex(digest);
}

TEST(Md5, RfcSuiteWholeAndInPieces) {
    // The 56-byte text needs a second block: with the 0x80 marker and the 8-byte length it comes
    // to 65 bytes.
    const std::pair<std::string, std::string> suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {std::string(56, 'x'), "668a72d5ba17f08e62dabcafad6db14b"},
    };
    // Step 100000 exceeds every text, so it feeds each one whole; 63, 64 and 65 fall around the
    // 64-byte block size.
    for (const auto& [text, digest] : suite)
        for (int step : {100000, 1, 63, 64, 65}) EXPECT_EQ(PieceDigest(text, step), digest) << text << " / " << step;
    std::string bytes;
    for (int i = 0; i < 1024; ++i) bytes += static_cast<char>(i & 0xFF);
    for (int step : {1, 63, 64, 65}) EXPECT_EQ(PieceDigest(bytes, step), "b2ea9f7fcea831a4a63b213f41a8855b");
}

TEST(Md5, EmptyAndNegativeLengthsAddNothing) {
    MD5_CTX context;
    MD5Init(&context);
    const unsigned char abc[] = "abc";
    MD5Update(&context, abc, 0);
    MD5Update(&context, abc, -1);
    MD5Update(&context, abc, 3);
    unsigned char digest[16];
    MD5Final(digest, &context);
    EXPECT_EQ(Hex(digest), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Md5UpperHex("abc"), "900150983CD24FB0D6963F7D28E17F72");
}

}  // namespace

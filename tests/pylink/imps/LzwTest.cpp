/*
 * Tests the LZW coder by sending compressed frames through its own expander and, in two tests,
 * through a separate reference decoder. A coder keeps its dictionary between messages, so each
 * side needs one long-lived object and must take the frames in the order they were made. Compress
 * and Expand wrap the C calls and cut the buffers to the returned length.
 */
#include "pylink/imps/imps_lzw.h"

#include "tests/pylink/support/LzwReference.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

struct Deleter {
    void operator()(imps_lzw* c) const { imps_lzw_delete(c); }
};
using Coder = std::unique_ptr<imps_lzw, Deleter>;

// EXPECT is used because ASSERT cannot appear in a function that returns a value.
Coder NewCoder() {
    imps_lzw* c = nullptr;
    EXPECT_EQ(imps_lzw_new(&c), 0);
    return Coder(c);
}

std::vector<uint8_t> Compress(imps_lzw* c, const std::string& text) {
    // Room for one 12-bit code per input byte, two closing codes and two leading bytes. For "A"
    // that is 12 * 3 / 8 + 2 = 6, exactly the frame checked below.
    std::vector<uint8_t> out(12 * (text.size() + 2) / 8 + 2);
    const int n = imps_lzw_compress(c, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()),
                                    out.data(), static_cast<int>(out.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string Expand(imps_lzw* c, const std::vector<uint8_t>& frame) {
    std::vector<uint8_t> out(8192);
    const int n = imps_lzw_expand(c, frame.data(), static_cast<int>(frame.size()), out.data(),
                                  static_cast<int>(out.size()));
    return std::string(out.begin(), out.begin() + n);
}

TEST(Lzw, OneByteMessageLayout) {
    Coder c = NewCoder();
    // 'A' (0x041), 4095, then 8 bits of the 0 code.
    EXPECT_EQ(Compress(c.get(), "A"), (std::vector<uint8_t>{0x00, 0x04, 0x04, 0x1F, 0xFF, 0x00}));
    EXPECT_TRUE(Compress(c.get(), "").empty());
    // A single byte forms no pair, so no entry has been added yet.
    EXPECT_EQ(c->next_code, 256);
    const uint8_t keep_alive[2] = {0, 0};
    uint8_t out[8];
    EXPECT_EQ(imps_lzw_expand(c.get(), keep_alive, 2, out, sizeof out), 0);
}

TEST(Lzw, DictionaryPersistsAcrossMessagesOnBothSides) {
    Coder enc = NewCoder();
    Coder dec = NewCoder();
    pylink_test::LzwReference reference;
    const std::string message = "<message to='a@krvn'><body>hello hello hello</body></message>";
    const auto first = Compress(enc.get(), message);
    const auto second = Compress(enc.get(), message);
    EXPECT_LT(second.size(), first.size());
    EXPECT_EQ(Expand(dec.get(), first), message);
    EXPECT_EQ(Expand(dec.get(), second), message);
    std::string text;
    ASSERT_TRUE(reference.Expand(first, &text));
    EXPECT_EQ(text, message);
    ASSERT_TRUE(reference.Expand(second, &text));
    EXPECT_EQ(text, message);
    Coder fresh = NewCoder();
    // The second frame uses codes defined during the first, which a new decoder has never seen.
    EXPECT_NE(Expand(fresh.get(), second), message);
}

TEST(Lzw, CodeUsedRightAfterItsDefinitionAtTheStartOfAMessage) {
    Coder enc = NewCoder();
    Coder dec = NewCoder();
    Expand(dec.get(), Compress(enc.get(), "ab"));
    // "ab" is now code 256; "abab" + "a" starts with a code above 255 and then uses the code just defined.
    for (const std::string m : {"ababababa", "aaaaaaaaaaaaa", "abababab"}) {
        EXPECT_EQ(Expand(dec.get(), Compress(enc.get(), m)), m);
    }
}

TEST(Lzw, FrozenDictionaryKeepsCoding) {
    Coder enc = NewCoder();
    Coder dec = NewCoder();
    pylink_test::LzwReference reference;
    std::mt19937 rng(7);
    std::string text;
    for (int round = 0; round < 8; ++round) {
        std::string m(4000, '\0');
        for (char& ch : m) {
            ch = static_cast<char>('a' + rng() % 20);
        }
        std::string expanded;
        const auto frame = Compress(enc.get(), m);
        EXPECT_EQ(Expand(dec.get(), frame), m) << round;
        ASSERT_TRUE(reference.Expand(frame, &expanded));
        EXPECT_EQ(expanded, m);
    }
    // New entries take codes 256 to 4094. 4095 closes a message, as the layout test shows, so
    // growth has to stop there on both sides alike.
    EXPECT_EQ(enc->next_code, 4095);
    EXPECT_EQ(dec->next_code, 4095);
}

TEST(Lzw, MalformedInputStaysInBounds) {
    std::mt19937 rng(11);
    for (int round = 0; round < 200; ++round) {
        // A new decoder each round keeps one damaged dictionary from influencing the next frame.
        Coder dec = NewCoder();
        std::vector<uint8_t> frame(2 + rng() % 600);
        for (auto& b : frame) {
            b = static_cast<uint8_t>(rng());
        }
        // Kept small on purpose: frames of up to 601 bytes can expand to more than 64, so the
        // output limit is really exercised.
        std::vector<uint8_t> out(64);
        const int n = imps_lzw_expand(dec.get(), frame.data(), static_cast<int>(frame.size()), out.data(),
                                      static_cast<int>(out.size()));
        EXPECT_LE(n, 64);
        EXPECT_LE(dec->next_code, 4095);
    }
}

}  // namespace

/*
 * Checks CAutoBuffer's Resize through its size and data pointer: a positive size succeeds with
 * zeroed bytes, while zero or less returns false and leaves size 0.
 */
#include "pcutil/AutoBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Also true for an empty buffer, so the tests assert Resize's result first.
bool AllZero(const pcutil::CAutoBuffer& b) {
    return std::all_of(b.GetData(), b.GetData() + b.GetSize(), [](uint8_t c) { return c == 0; });
}

TEST(AutoBuffer, NewAndZeroSizedBuffersAreEmpty) {
    pcutil::CAutoBuffer b;
    EXPECT_EQ(b.GetSize(), 0);
    EXPECT_EQ(b.GetData(), nullptr);
    EXPECT_FALSE(b.Resize(0));
    EXPECT_EQ(b.GetData(), nullptr);
    EXPECT_FALSE(b.Resize(-5));
    EXPECT_EQ(b.GetSize(), 0);
}

TEST(AutoBuffer, SameSizeZeroesInPlaceOtherSizeReplaces) {
    pcutil::CAutoBuffer b;
    ASSERT_TRUE(b.Resize(16));
    uint8_t* first = b.GetData();
    // Non-zero bytes make the later AllZero check meaningful: memory Resize left untouched would
    // still hold 0xAB.
    std::fill(first, first + 16, 0xAB);
    ASSERT_TRUE(b.Resize(16));
    EXPECT_EQ(b.GetData(), first);
    EXPECT_TRUE(AllZero(b));

    std::fill(first, first + 16, 0xCD);
    // A different size may replace the block, so first is not used after this call.
    ASSERT_TRUE(b.Resize(32));
    EXPECT_EQ(b.GetSize(), 32);
    EXPECT_TRUE(AllZero(b));

    EXPECT_FALSE(b.Resize(0));
    EXPECT_EQ(b.GetSize(), 0);
    EXPECT_EQ(b.GetData(), nullptr);
}

}  // namespace

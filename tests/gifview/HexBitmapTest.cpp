// Bitmaps from hex text: the digit rules of one byte, the one-pixel bitmap (blue 0, green 0, red 255, alpha 128),
// rows top down, short texts and counts past the bitmap read safely, and the refused sizes and counts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <gdiplus.h>

#include "HexBitmap.h"

namespace quillo::test {
namespace {

using gifview::BitmapFromHexText;
using gifview::HexToByte;

class GifviewHexBitmap : public ::testing::Test {
protected:
    void SetUp() override {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
    }
    void TearDown() override { Gdiplus::GdiplusShutdown(token); }
    static Gdiplus::ARGB Pixel(Gdiplus::Bitmap& bitmap, int x, int y) {
        Gdiplus::Color c;
        bitmap.GetPixel(x, y, &c);
        return c.GetValue();
    }
    ULONG_PTR token = 0;
};

TEST_F(GifviewHexBitmap, OneByteFromUpToTwoCharacters) {
    struct Case {
        const wchar_t* text;
        size_t available;
        BYTE value;
    };
    const std::vector<Case> cases = {
        {L"ff", 2, 0xFF}, {L"A0", 2, 0xA0}, {L"7", 1, 7},     {L"1G", 2, 0x10}, {L"G1", 2, 0},
        {L"", 0, 0},      {L"9z", 2, 0x90}, {L"0c", 2, 0x0C}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::wstring(c.text));
        EXPECT_EQ(HexToByte(c.text, c.available), c.value);
    }
    EXPECT_EQ(HexToByte(nullptr, 2), 0);
}

TEST_F(GifviewHexBitmap, PixelsComeInBlueGreenRedAlphaOrderRowsTopDown) {
    std::unique_ptr<Gdiplus::Bitmap> bitmap;
    const std::wstring one = L"0000FF80";
    ASSERT_EQ(BitmapFromHexText(one.c_str(), one.size(), 4, 1, 1, &bitmap), S_OK);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(Pixel(*bitmap, 0, 0), 0x80FF0000u) << "alpha 128, red 255";

    // Two rows of two pixels; the text stops early, so the rest stays transparent black.
    const std::wstring rows = L"FF0000FF00FF00FF0000FFFF";
    ASSERT_EQ(BitmapFromHexText(rows.c_str(), rows.size(), 16, 2, 2, &bitmap), S_OK);
    EXPECT_EQ(Pixel(*bitmap, 0, 0), 0xFF0000FFu);  // blue
    EXPECT_EQ(Pixel(*bitmap, 1, 0), 0xFF00FF00u);  // green
    EXPECT_EQ(Pixel(*bitmap, 0, 1), 0xFFFF0000u);  // red
    EXPECT_EQ(Pixel(*bitmap, 1, 1), 0x00000000u);

    // A count past the bitmap reads no more than the bitmap holds; a count past the text reads zeros.
    const std::wstring full = L"01020304";
    ASSERT_EQ(BitmapFromHexText(full.c_str(), full.size(), 1000000, 1, 1, &bitmap), S_OK);
    EXPECT_EQ(Pixel(*bitmap, 0, 0), 0x04030201u);
    ASSERT_EQ(BitmapFromHexText(nullptr, 0, 8, 1, 2, &bitmap), S_OK);
    EXPECT_EQ(Pixel(*bitmap, 0, 1), 0u);
}

TEST_F(GifviewHexBitmap, NegativeCountsAndEmptyOrHugeSidesAreRefused) {
    const std::wstring text = L"00000000";
    struct Case {
        LONG bytes, width, height;
    };
    for (const Case& c : std::vector<Case>{{-1, 1, 1}, {4, 0, 1}, {4, 1, 0}, {4, -3, 1}, {4, 16385, 1}, {4, 1, 16385}}) {
        SCOPED_TRACE(std::to_string(c.bytes) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        std::unique_ptr<Gdiplus::Bitmap> bitmap = std::make_unique<Gdiplus::Bitmap>(1, 1, PixelFormat32bppARGB);
        EXPECT_EQ(BitmapFromHexText(text.c_str(), text.size(), c.bytes, c.width, c.height, &bitmap), E_INVALIDARG);
        EXPECT_FALSE(bitmap);
    }
    EXPECT_EQ(BitmapFromHexText(text.c_str(), text.size(), 4, 1, 1, nullptr), E_POINTER);
}

}  // namespace
}  // namespace quillo::test

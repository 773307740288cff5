// The control's picture helpers: PaintPicOnWnd's three fittings (the height binds, the width binds, the image fits
// and is centred) as rectangles, and a bitmap from a GDI handle whose corner colour turns white, checked by pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gdiplus.h>
#include <objidl.h>
#include <windows.h>

#include "Drawing.h"

namespace quillo::test {
namespace {

using gifview::FitPicture;

bool Same(const Gdiplus::Rect& r, int x, int y, int w, int h) {
    return r.X == x && r.Y == y && r.Width == w && r.Height == h;
}

TEST(GifviewDrawing, PicturesFitTheirBoxInThreeWays) {
    struct Case {
        int x, y, cx, cy, iw, ih;
        int drawn[4];
        int recorded[4];
    };
    const std::vector<Case> cases = {
        // Taller than the box: the height binds, centred across.
        {10, 20, 100, 50, 40, 100, {10 + (100 - 20) / 2, 20, 20, 50}, {50, 20, 20, 50}},
        // Wider than the box: the width binds, centred down.
        {0, 0, 60, 60, 120, 30, {0, 0 + (60 - 15) / 2, 60, 15}, {0, 22, 60, 15}},
        // Smaller: unscaled and centred; the whole box is recorded.
        {5, 5, 31, 21, 10, 10, {5 + 10, 5 + 5, 10, 10}, {5, 5, 31, 21}},
    };
    for (const Case& c : cases) {
        const auto fit = FitPicture(c.x, c.y, c.cx, c.cy, c.iw, c.ih);
        EXPECT_TRUE(Same(fit.drawn, c.drawn[0], c.drawn[1], c.drawn[2], c.drawn[3]))
            << fit.drawn.X << "," << fit.drawn.Y << " " << fit.drawn.Width << "x" << fit.drawn.Height;
        EXPECT_TRUE(Same(fit.recorded, c.recorded[0], c.recorded[1], c.recorded[2], c.recorded[3]));
    }
    // No picture, or an empty box: nothing drawn, no division.
    EXPECT_TRUE(Same(FitPicture(0, 0, 10, 10, 0, 5).drawn, 0, 0, 0, 0));
    EXPECT_TRUE(Same(FitPicture(0, 0, 0, 10, 5, 5).drawn, 0, 5, 0, 0));
}

TEST(GifviewDrawing, TheCornerColourOfAHandleBitmapTurnsWhite) {
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
    {
        // 3 x 2: magenta key in the corner and once more, the rest red and blue.
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), 3, -2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        HBITMAP handle = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_TRUE(handle);
        const uint32_t pixels[6] = {0xFF00FF, 0xFF0000, 0x0000FF, 0x0000FF, 0xFF00FF, 0xFF0000};
        std::memcpy(bits, pixels, sizeof pixels);
        auto bitmap = gifview::BitmapFromHandle(handle);
        ASSERT_TRUE(bitmap);
        auto at = [&](int x, int y) {
            Gdiplus::Color c;
            bitmap->GetPixel(x, y, &c);
            return c.GetValue() & 0xFFFFFFu;
        };
        EXPECT_EQ(at(0, 0), 0xFFFFFFu);
        EXPECT_EQ(at(1, 1), 0xFFFFFFu);
        EXPECT_EQ(at(1, 0), 0xFF0000u);
        EXPECT_EQ(at(2, 0), 0x0000FFu);
        EXPECT_EQ(at(2, 1), 0xFF0000u);
        // The handle stays the caller's and is unchanged.
        EXPECT_EQ(static_cast<const uint32_t*>(bits)[0] & 0xFFFFFFu, 0xFF00FFu);
        DeleteObject(handle);
        EXPECT_FALSE(gifview::BitmapFromHandle(handle)) << "a deleted handle";
        EXPECT_FALSE(gifview::BitmapFromHandle(nullptr));
    }
    Gdiplus::GdiplusShutdown(token);
}

// Only an address that is a live bitmap of this process is copied; streams decode within the size bound.
TEST(GifviewDrawing, BitmapsAreClonedOnlyFromLiveAddressesAndDecodedFromStreams) {
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
    {
        auto* live = new Gdiplus::Bitmap(3, 2, PixelFormat32bppARGB);
        live->SetPixel(2, 1, Gdiplus::Color(200, 10, 20, 30));
        auto copy = gifview::CloneBitmap(reinterpret_cast<intptr_t>(live));
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->GetWidth(), 3u);
        Gdiplus::Color c;
        copy->GetPixel(2, 1, &c);
        EXPECT_EQ(c.GetValue(), Gdiplus::Color(200, 10, 20, 30).GetValue());
        const intptr_t stale = reinterpret_cast<intptr_t>(live);
        delete live;
        EXPECT_FALSE(gifview::CloneBitmap(stale)) << "a deleted bitmap";
        int notABitmap = 0;
        EXPECT_FALSE(gifview::CloneBitmap(reinterpret_cast<intptr_t>(&notABitmap)));
        EXPECT_FALSE(gifview::CloneBitmap(0));

        // A stream: a PNG written by the bitmap itself decodes; junk and nothing do not.
        IStream* stream = nullptr;
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
        CLSID png{};
        UINT count = 0, size = 0;
        Gdiplus::GetImageEncodersSize(&count, &size);
        std::vector<unsigned char> buffer(size);
        auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
        Gdiplus::GetImageEncoders(count, size, encoders);
        for (UINT i = 0; i < count; ++i)
            if (std::wstring(encoders[i].MimeType) == L"image/png") png = encoders[i].Clsid;
        ASSERT_EQ(copy->Save(stream, &png), Gdiplus::Ok);
        LARGE_INTEGER start{};
        stream->Seek(start, STREAM_SEEK_SET, nullptr);
        auto decoded = gifview::BitmapFromStream(stream);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->GetHeight(), 2u);
        stream->Release();
        IStream* junk = nullptr;
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &junk), S_OK);
        junk->Write("junk", 4, nullptr);
        junk->Seek(start, STREAM_SEEK_SET, nullptr);
        EXPECT_FALSE(gifview::BitmapFromStream(junk));
        junk->Release();
        EXPECT_FALSE(gifview::BitmapFromStream(nullptr));
    }
    Gdiplus::GdiplusShutdown(token);
}

}  // namespace
}  // namespace quillo::test

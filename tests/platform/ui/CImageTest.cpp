/*
 * Checks the ATL image class CImage, along with LoadImageW, from loading to the finished pixels.
 * Pictures come in from files written by the test or from a registered resource, are queried for
 * size, depth, pitch and colour table, and leave through StretchBlt, Save or Draw. Results are
 * read back either from the image itself or from a canvas the image was drawn on. A resource has
 * to be registered before it can be loaded.
 */
#include <cstring>
#include <vector>

#include "ImageTest.h"
#include "atlimage.h"
#include "qwin32.h"

using quillo::test::ImageTest;
using quillo::test::PixelProbe;
namespace images = quillo::test::images;

namespace {
// Every pixel of the image as COLORREF, row by row.
std::vector<COLORREF> Pixels(const CImage& image) {
    // The list does not record the size: two images with the same run of pixels but other
    // dimensions would compare equal.
    std::vector<COLORREF> out;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) out.push_back(image.GetPixel(x, y));
    return out;
}
}  // namespace

// Follows a picture from a 24-bit file, held as 32 bits once loaded, through shrinking to saving
// and reloading.
TEST_F(ImageTest, CImageStretchesHalftoneAndSavesByExtensionThatReloadsEqual) {
    CImage portrait;
    ASSERT_EQ(portrait.Load(File("big.bmp", images::Bmp24(64, 48)).c_str()), S_OK);
    EXPECT_EQ(portrait.GetWidth(), 64);
    EXPECT_EQ(portrait.GetBPP(), 32);
    EXPECT_TRUE(portrait.IsDIBSection());

    CImage small;
    ASSERT_TRUE(small.Create(16, 16, 32));
    HDC dc = small.GetDC();
    // The stretch mode belongs to the target DC, so it is set here and not on the source image.
    // Each target pixel then covers 64 / 16 = 4 columns and 48 / 16 = 3 rows.
    SetStretchBltMode(dc, HALFTONE);
    EXPECT_TRUE(portrait.StretchBlt(dc, 0, 0, 16, 16, SRCCOPY));
    small.ReleaseDC();
    // One point is taken near each corner, well away from the middle where neighbouring colours
    // meet.
    EXPECT_EQ(small.GetPixel(2, 2), RGB(255, 0, 0));
    EXPECT_EQ(small.GetPixel(13, 2), RGB(0, 255, 0));
    EXPECT_EQ(small.GetPixel(2, 13), RGB(0, 0, 255));
    EXPECT_EQ(small.GetPixel(13, 13), RGB(255, 255, 255));

    // Both formats keep pixels without loss, so the reloaded image can be compared exactly. No
    // format is passed to Save, which leaves the extension to decide.
    for (const char* name : {"small.png", "small.bmp"}) {
        SCOPED_TRACE(name);
        const std::wstring path = File(name);
        ASSERT_EQ(small.Save(path.c_str()), S_OK);
        CImage again;
        ASSERT_EQ(again.Load(path.c_str()), S_OK);
        EXPECT_EQ(Pixels(again), Pixels(small));
    }
    EXPECT_TRUE(FAILED(small.Save(File("small.xyz").c_str())));
    // A failed load also drops the picture held before, so this has to come after the last use of
    // small.
    EXPECT_TRUE(FAILED(small.Load(File("notes.txt", "not a picture").c_str())));
    EXPECT_TRUE(small.IsNull());
}

TEST_F(ImageTest, ResourceBitmapsLoadAsBottomUpDibSections) {
    const QByteArray file = images::Bmp24(8, 6);
    const QByteArray packed = file.mid(14);  // as Windows keeps a bitmap resource: no file header
    // The resource is registered under a null module but loaded through the handle of the main
    // module. Both must lead to the same entry.
    qwin32::RegisterResource(nullptr, RT_BITMAP, MAKEINTRESOURCEW(213), std::vector<BYTE>(packed.begin(), packed.end()));
    CImage image;
    image.LoadFromResource(GetModuleHandleW(nullptr), 213);
    ASSERT_FALSE(image.IsNull());
    EXPECT_TRUE(image.IsDIBSection());
    EXPECT_EQ(image.GetWidth(), 8);
    EXPECT_EQ(image.GetHeight(), 6);
    // Eight pixels of four bytes make 32. The sign is negative because the next row down lies
    // earlier in memory, so row y starts at GetBits() + y * GetPitch().
    EXPECT_EQ(image.GetPitch(), -32);
    EXPECT_EQ(image.GetPixel(0, 0), RGB(255, 0, 0));
    // GetBits is the top row: its first pixel is red (B, G, R, A in memory).
    const auto* top = static_cast<const BYTE*>(image.GetBits());
    EXPECT_EQ(top[2], 255);
    EXPECT_EQ(top[0], 0);

    // Number 214 was not registered, so the load must give null.
    EXPECT_EQ(LoadImageW(nullptr, MAKEINTRESOURCEW(214), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION), nullptr);
    HBITMAP scaled = static_cast<HBITMAP>(
        LoadImageW(nullptr, File("file.bmp", file).c_str(), IMAGE_BITMAP, 16, 16, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    ASSERT_NE(scaled, nullptr);
    DIBSECTION ds{};
    // A plain bitmap would fill just the BITMAP part, so the full size shows that this is a DIB
    // section.
    EXPECT_EQ(GetObjectW(scaled, sizeof ds, &ds), static_cast<int>(sizeof ds));
    EXPECT_EQ(ds.dsBm.bmWidth, 16);
    EXPECT_EQ(ds.dsBmih.biHeight, 16);
    DeleteObject(scaled);
}

// Compares the index bytes before and after the table changes, then draws with one index left out.
TEST_F(ImageTest, GreyingAPaletteImageChangesOnlyItsColourTable) {
    CImage image;
    ASSERT_EQ(image.Load(File("palette.bmp", images::Bmp8(6, 4)).c_str()), S_OK);
    ASSERT_TRUE(image.IsIndexed());
    EXPECT_EQ(image.GetBPP(), 8);
    ASSERT_EQ(image.GetMaxColorTableEntries(), 4);
    auto indices = [&image] {
        std::vector<BYTE> out;
        for (int y = 0; y < image.GetHeight(); ++y) {
            // The const cast picks the const form of GetBits. Multiplying by the pitch works for
            // either row order.
            const BYTE* row = static_cast<const BYTE*>(static_cast<const CImage&>(image).GetBits()) + image.GetPitch() * y;
            // Copying the width rather than the pitch leaves out the row padding: 6 pixels occupy
            // 8 bytes.
            out.insert(out.end(), row, row + image.GetWidth());
        }
        return out;
    };
    const std::vector<BYTE> before = indices();
    EXPECT_EQ(before[1], 1);  // pixel (1, 0)

    // As the menu greys an image: every table entry becomes (r + g + b) / 3.
    RGBQUAD table[4];
    image.GetColorTable(0, 4, table);
    // The sum is worked out before any of the three fields is assigned, so all read the old
    // colour. Magenta gives (255 + 0 + 255) / 3 = 170.
    for (RGBQUAD& c : table) c.rgbRed = c.rgbGreen = c.rgbBlue = static_cast<BYTE>((c.rgbRed + c.rgbGreen + c.rgbBlue) / 3);
    image.SetColorTable(0, 4, table);
    EXPECT_EQ(indices(), before);
    EXPECT_EQ(image.GetPixel(3, 0), RGB(170, 170, 170));  // magenta

    HDC dc = Canvas(6, 4, RGB(0, 0, 0));
    image.SetTransparentColor(3);
    EXPECT_TRUE(image.Draw(dc, 0, 0));
    const PixelProbe probe = Probe(dc);
    probe.Save("cimage_greyed_palette");
    EXPECT_EQ(probe.At(0, 0), C(85, 85, 85));
    EXPECT_EQ(probe.At(3, 0), C(0, 0, 0));  // the transparent index shows the canvas
}

// Samples three places: one that keeps the white canvas, one of solid red and one where blue and
// white mix about evenly. The mixed one allows a difference of 2 for rounding.
TEST_F(ImageTest, CImageWithAlphaDrawsBlended) {
    CImage image;
    ASSERT_EQ(image.Load(File("alpha.png", images::AlphaPng()).c_str()), S_OK);
    HDC dc = Canvas(12, 10);
    EXPECT_TRUE(image.Draw(dc, 0, 0));
    const PixelProbe probe = Probe(dc);
    EXPECT_EQ(probe.At(0, 0), C(255, 255, 255));
    EXPECT_EQ(probe.At(3, 3), C(255, 0, 0));
    EXPECT_TRUE(PixelProbe::Near(probe.At(9, 3), C(127, 127, 255), 2));
}

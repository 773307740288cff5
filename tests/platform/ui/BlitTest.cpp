// Raster operations, stretching, alpha blending, transparent copies and DIBs.
#include <cstring>

#include "GdiTest.h"

namespace quillo::test {
namespace {

using Blits = GdiTest;

// Source and destination 4 x 4 patterns: every pixel pairs two different values.
uint32_t SourcePixel(int x, int y) { return 0xFF000000u | (0x11u * static_cast<uint32_t>(x + 4 * y)) << 8 | 0x0Fu * static_cast<uint32_t>(x); }
// Red grows with the row (0x0F * y), green stays 0 and blue is 0xC3 ^ (x + y), since ^ binds
// tighter than |. Pixel (1, 2) is 0xFF000000 | 0x1E0000 | 0xC0 = 0xFF1E00C0.
uint32_t DestinationPixel(int x, int y) { return 0xFF000000u | (0x0Fu * static_cast<uint32_t>(y)) << 16 | 0xC3u ^ static_cast<uint32_t>(x + y); }

// Runs each operation over the same pair of pictures and compares all 16 pixels with a formula on
// pattern, source and destination. A new operation needs just another row in the table.
TEST_F(Blits, EveryRasterOperationGivesExactPixels) {
    struct Case {
        const char* name;
        DWORD rop;
        // The lambdas in the table capture nothing, so they convert to this plain function
        // pointer. The arguments are brush pixel, source pixel and the destination pixel as it was
        // before the transfer.
        uint32_t (*expected)(uint32_t p, uint32_t s, uint32_t d);
    };
    // Some rows ignore the source and some the brush, but each is run through the same BitBlt
    // call, so unused operands must not disturb the result.
    const Case cases[] = {
        {"SRCCOPY", SRCCOPY, [](uint32_t, uint32_t s, uint32_t) { return s; }},
        {"SRCPAINT", SRCPAINT, [](uint32_t, uint32_t s, uint32_t d) { return s | d; }},
        {"SRCAND", SRCAND, [](uint32_t, uint32_t s, uint32_t d) { return s & d; }},
        {"SRCINVERT", SRCINVERT, [](uint32_t, uint32_t s, uint32_t d) { return s ^ d; }},
        {"NOTSRCCOPY", NOTSRCCOPY, [](uint32_t, uint32_t s, uint32_t) { return ~s; }},
        {"DSTINVERT", DSTINVERT, [](uint32_t, uint32_t, uint32_t d) { return ~d; }},
        {"PATCOPY", PATCOPY, [](uint32_t p, uint32_t, uint32_t) { return p; }},
        {"BLACKNESS", BLACKNESS, [](uint32_t, uint32_t, uint32_t) { return 0u; }},
        {"WHITENESS", WHITENESS, [](uint32_t, uint32_t, uint32_t) { return 0xFFFFFFFFu; }},
        {"SRCERASE", SRCERASE, [](uint32_t, uint32_t s, uint32_t d) { return s & ~d; }},
        {"MERGEPAINT", MERGEPAINT, [](uint32_t, uint32_t s, uint32_t d) { return ~s | d; }},
        {"PATINVERT", PATINVERT, [](uint32_t p, uint32_t, uint32_t d) { return p ^ d; }},
    };
    void* srcBits = nullptr;
    void* dstBits = nullptr;
    // The bits pointer gives direct access to the section's memory. With the fourth argument false
    // the rows lie top-down, so y * 4 + x addresses pixel (x, y).
    HDC src = Canvas(4, 4, 0, false, &srcBits);
    HDC dst = Canvas(4, 4, 0, false, &dstBits);
    HBRUSH pattern = CreateSolidBrush(RGB(0x5A, 0xA5, 0x3C));
    HGDIOBJ old = SelectObject(dst, pattern);
    // A COLORREF keeps red in its lowest byte, while a 32-bit pixel keeps blue there. RGB(0x5A,
    // 0xA5, 0x3C) is therefore 0x003CA55A as a COLORREF and 0x5AA53C in the bitmap.
    const uint32_t p = 0xFF5AA53Cu;  // the brush colour as a pixel
    auto* s = static_cast<uint32_t*>(srcBits);
    auto* d = static_cast<uint32_t*>(dstBits);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) s[y * 4 + x] = SourcePixel(x, y);
    for (const Case& c : cases) {
        // The previous operation has overwritten the destination, so the pattern is laid down
        // afresh before each transfer. Without this the expected value, which is computed from
        // DestinationPixel, would not match.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) d[y * 4 + x] = DestinationPixel(x, y);
        ASSERT_TRUE(BitBlt(dst, 0, 0, 4, 4, src, 0, 0, c.rop)) << c.name;
        // The top byte is masked off because operations such as ~s change it as well and it is no
        // part of the colour. For SRCINVERT at (1, 2) the source is 0x00990F and the destination
        // 0x1E00C0, giving 0x1E99CF.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(d[y * 4 + x] & 0xFFFFFF, c.expected(p, SourcePixel(x, y), DestinationPixel(x, y)) & 0xFFFFFF)
                    << c.name << " at " << x << "," << y;
    }
    // The old brush goes back in first: an object that is still selected into a DC cannot be
    // deleted.
    SelectObject(dst, old);
    DeleteObject(pattern);
}

// Uses coordinates far beyond both bitmaps, and expects success with the visible part drawn. The
// calls build one picture step by step, so their order and positions matter to the checks at the
// end.
TEST_F(Blits, TransfersAreClippedToBothBitmapsWhateverTheyAreGiven) {
    void* bits = nullptr;
    HDC dst = Canvas(8, 8, RGB(255, 255, 255), false, &bits);
    HDC src = Canvas(4, 4, RGB(0, 0, 255));
    // Far outside, partly outside, negative and huge sizes: nothing is written outside either bitmap.
    EXPECT_TRUE(BitBlt(dst, -100000, -100000, 200000, 200000, src, -50, -50, SRCCOPY));
    // Source pixel (0, 0) would land at -100000 + 50 = -99950, far left of and above the canvas,
    // so the canvas must still be wholly white.
    EXPECT_EQ(Probe(dst).CountOther(QRect(0, 0, 8, 8), 0xFFFFFF), 0) << "no source pixel lies under the rectangle";
    // Source pixel (0, 0) lands at -2 + 4 = 2, so the 4 x 4 blue source covers 2..5 in both
    // directions. The rest of the huge rectangle has no source and must stay as it was.
    EXPECT_TRUE(BitBlt(dst, -2, -2, 200000, 200000, src, -4, -4, SRCCOPY));
    // Each source pixel is enlarged 250 times, so the two columns and rows that fit on the canvas,
    // 6 and 7, both come from source pixel (0, 0).
    EXPECT_TRUE(StretchBlt(dst, 6, 6, 1000, 1000, src, 0, 0, 4, 4, SRCCOPY));
    // The rectangle runs from -5 up to but not including 2, which leaves the 2 x 2 corner. It does
    // not touch the blue square that starts at 2.
    EXPECT_TRUE(PatBlt(dst, -5, -5, 7, 7, BLACKNESS));
    auto probe = Probe(dst);
    EXPECT_EQ(probe.CountOther(QRect(0, 0, 2, 2), 0x000000), 0);
    EXPECT_EQ(probe.CountOther(QRect(2, 2, 4, 4), 0x0000FF), 0) << "the source's pixels, and no more";
    EXPECT_EQ(probe.CountOther(QRect(6, 6, 2, 2), 0x0000FF), 0);
    // These two points lie just right of and just below the blue square, outside the stretched
    // corner. They would turn blue if the transfer ran past the source's edge.
    EXPECT_EQ(probe.At(6, 2), 0xFFFFFFu);
    EXPECT_EQ(probe.At(2, 6), 0xFFFFFFu);
}

// Source and destination are the same DC and share pixels, so the result must be as if the source
// had been copied aside first.
TEST_F(Blits, OverlappingTransferInOneBitmapMovesAsAWhole) {
    void* bits = nullptr;
    HDC dc = Canvas(6, 1, 0, false, &bits);
    auto* row = static_cast<uint32_t*>(bits);
    // Each pixel holds its column plus one in the blue byte, so a value tells which column it came
    // from.
    for (int x = 0; x < 6; ++x) row[x] = 0xFF000000u | static_cast<uint32_t>(x + 1);
    // The row 1 2 3 4 5 6 must become 1 1 2 3 4 5. A plain left-to-right copy would read pixels it
    // had just written and spread the 1 over the whole row.
    BitBlt(dc, 1, 0, 5, 1, dc, 0, 0, SRCCOPY);
    for (int x = 1; x < 6; ++x) EXPECT_EQ(row[x] & 0xFF, static_cast<uint32_t>(x)) << x;
}

// Shrinks the same source in two modes to tell averaging from picking, then enlarges and mirrors
// it. All the expected values come from the eight grey levels below.
TEST_F(Blits, HalftoneHalvingAveragesAndColorOnColorPicks) {
    void* bits = nullptr;
    HDC src = Canvas(4, 2, 0, false, &bits);
    auto* s = static_cast<uint32_t*>(bits);
    // Two 2 x 2 blocks: grey levels 0, 40, 80, 120 (average 60) and 200, 200, 100, 100 (average 150).
    const uint32_t levels[8] = {0, 40, 200, 200, 80, 120, 100, 100};
    // Multiplying by 0x010101 copies the level into blue, green and red: 40 is 0x28 and becomes
    // 0x282828. The levels stay below 256, so no byte carries into the next.
    for (int i = 0; i < 8; ++i) s[i] = 0xFF000000u | levels[i] * 0x010101u;
    HDC dst = Canvas(2, 1);
    SetStretchBltMode(dst, HALFTONE);
    // Windows asks for the brush origin to be set after HALFTONE is chosen, so the test follows
    // the same order as proper GDI code.
    SetBrushOrgEx(dst, 0, 0, nullptr);
    StretchBlt(dst, 0, 0, 2, 1, src, 0, 0, 4, 2, SRCCOPY);
    EXPECT_EQ(GetPixel(dst, 0, 0), RGB(60, 60, 60));
    EXPECT_EQ(GetPixel(dst, 1, 0), RGB(150, 150, 150));
    SetStretchBltMode(dst, COLORONCOLOR);
    StretchBlt(dst, 0, 0, 2, 1, src, 0, 0, 4, 2, SRCCOPY);
    // Which pixel of the block survives is left open. Any of its four levels passes, but the
    // average of 60 does not, so blending in this mode would be noticed.
    const COLORREF picked = GetPixel(dst, 0, 0);
    EXPECT_TRUE(picked == RGB(0, 0, 0) || picked == RGB(40, 40, 40) || picked == RGB(80, 80, 80) || picked == RGB(120, 120, 120));

    // Enlarging repeats pixels; a negative width mirrors.
    HDC wide = Canvas(8, 2);
    // Twice the width at the same height: target columns 4 and 5 both come from source column 2,
    // which holds 200.
    StretchBlt(wide, 0, 0, 8, 2, src, 0, 0, 4, 2, SRCCOPY);
    EXPECT_EQ(GetPixel(wide, 4, 0), RGB(200, 200, 200));
    EXPECT_EQ(GetPixel(wide, 5, 0), RGB(200, 200, 200));
    // The rectangle starts at 4 and runs left over columns 3..0. Source column 0 (level 0) lands
    // in column 3, and source column 3 (level 200) in column 0.
    StretchBlt(wide, 4, 0, -4, 1, src, 0, 0, 4, 1, SRCCOPY);
    EXPECT_EQ(GetPixel(wide, 0, 0), RGB(200, 200, 200));
    EXPECT_EQ(GetPixel(wide, 3, 0), RGB(0, 0, 0));
}

// Both forms use the same grey canvas but separate halves of it: pixels 0 and 1 take the constant
// alpha, pixels 2 and 3 the alpha of the source.
TEST_F(Blits, AlphaBlendWithConstantAndPerPixelAlpha) {
    HDC dst = Canvas(4, 1, RGB(128, 128, 128));
    void* bits = nullptr;
    HDC src = Canvas(4, 1, 0, false, &bits);
    auto* s = static_cast<uint32_t*>(bits);
    s[0] = 0xFFFFFFFFu;  // white
    s[1] = 0xFF000000u;  // black
    // Premultiplied means red has already been scaled by alpha, so full red at alpha 0x80 is
    // stored as 0x80. A stored 0xFF here would exceed the alpha.
    s[2] = 0x80800000u;  // premultiplied: red at half coverage
    s[3] = 0x00000000u;  // fully transparent
    // The last field is 0 rather than AC_SRC_ALPHA, so the alpha bytes of the source play no part
    // and 128 weighs both pixels alike.
    BLENDFUNCTION half{AC_SRC_OVER, 0, 128, 0};
    ASSERT_TRUE(AlphaBlend(dst, 0, 0, 2, 1, src, 0, 0, 2, 1, half));
    // One step of tolerance per channel lets an exact 191.75 be rounded or cut off to 192 or 191.
    auto near = [](COLORREF c, int r, int g, int b) {
        return std::abs(GetRValue(c) - r) <= 1 && std::abs(GetGValue(c) - g) <= 1 && std::abs(GetBValue(c) - b) <= 1;
    };
    // 255 * 128/255 + 128 * 127/255 = 191.75; 0 + 128 * 127/255 = 63.75.
    EXPECT_TRUE(near(GetPixel(dst, 0, 0), 192, 192, 192)) << std::hex << GetPixel(dst, 0, 0);
    EXPECT_TRUE(near(GetPixel(dst, 1, 0), 64, 64, 64)) << std::hex << GetPixel(dst, 1, 0);

    // A constant alpha of 255 scales nothing further, leaving the source's own alpha to decide.
    BLENDFUNCTION perPixel{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ASSERT_TRUE(AlphaBlend(dst, 2, 0, 2, 1, src, 2, 0, 2, 1, perPixel));
    // 128 + 128 * (255 - 128) / 255 = 191.75 for red; 128 * 127/255 = 63.75 for green and blue.
    EXPECT_TRUE(near(GetPixel(dst, 2, 0), 192, 64, 64)) << std::hex << GetPixel(dst, 2, 0);
    // Source alpha 0 gives 0 + 128 * 255 / 255 = 128, so this pixel is compared exactly, without
    // tolerance.
    EXPECT_EQ(GetPixel(dst, 3, 0), RGB(128, 128, 128));
    // A negative width mirrors in StretchBlt but is an error here.
    EXPECT_FALSE(AlphaBlend(dst, 0, 0, -1, 1, src, 0, 0, 1, 1, half));
}

// The key sits at both ends of the row with one green pixel between, so the blue canvas must show
// through on either side of it.
TEST_F(Blits, TransparentBltSkipsTheKeyColour) {
    HDC dst = Canvas(3, 1, RGB(0, 0, 255));
    void* bits = nullptr;
    HDC src = Canvas(3, 1, 0, false, &bits);
    auto* s = static_cast<uint32_t*>(bits);
    s[0] = 0xFFFF00FFu;  // magenta: the key
    s[1] = 0xFF00FF00u;
    s[2] = 0xFFFF00FFu;
    // The key is a COLORREF with a zero top byte, while the source pixels carry 0xFF there. The
    // match must therefore go by colour alone.
    ASSERT_TRUE(TransparentBlt(dst, 0, 0, 3, 1, src, 0, 0, 3, 1, RGB(255, 0, 255)));
    EXPECT_EQ(GetPixel(dst, 0, 0), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(dst, 1, 0), RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(dst, 2, 0), RGB(0, 0, 255));
}

// Draws a lopsided mix of fill, outline, line, pixel and text, so that a flipped or shifted
// picture cannot pass for the right one. The caller selects the font first. Pen and brush are put
// back, but the text colour and background mode stay changed.
void DrawScene(HDC dc) {
    RECT r{2, 3, 20, 9};
    FillRect(dc, &r, reinterpret_cast<HBRUSH>(COLOR_HIGHLIGHT + 1));
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(200, 0, 0));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    // Without a brush the ellipse is just an outline and does not paint over what lies inside it.
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Ellipse(dc, 4, 10, 28, 22);
    MoveToEx(dc, 0, 23, nullptr);
    LineTo(dc, 31, 12);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    SetPixel(dc, 30, 1, RGB(1, 2, 3));
    SetTextColor(dc, RGB(0, 0, 0));
    // With an opaque background the text cell would wipe out the parts of the ellipse and line
    // beneath it.
    SetBkMode(dc, TRANSPARENT);
    TextOutW(dc, 1, 12, L"Ab中", 3);
}

// The row order in memory must not show through GDI: the same calls on both kinds of section give
// equal pictures, while the raw memory is mirrored row by row.
TEST_F(Blits, BottomUpAndTopDownSectionsHoldTheSamePicture) {
    UseBoxFont();
    void* topBits = nullptr;
    void* bottomBits = nullptr;
    HDC top = Canvas(32, 24, RGB(255, 255, 255), false, &topBits);
    HDC bottom = Canvas(32, 24, RGB(255, 255, 255), true, &bottomBits);
    HFONT font = Font(10);
    HGDIOBJ a = SelectObject(top, font);
    HGDIOBJ b = SelectObject(bottom, font);
    DrawScene(top);
    DrawScene(bottom);
    const QImage upright = Picture(top);
    PixelProbe(upright).Save("BottomUpAndTopDown.top");
    PixelProbe(Picture(bottom)).Save("BottomUpAndTopDown.bottom");
    // Picture hands out both images upright, so they can be compared directly although their
    // memory differs.
    EXPECT_EQ(upright, Picture(bottom));
    // The memory of the bottom-up section holds the rows in reverse.
    for (int y = 0; y < 24; ++y)
        EXPECT_EQ(0, std::memcmp(static_cast<uint32_t*>(topBits) + y * 32, static_cast<uint32_t*>(bottomBits) + (23 - y) * 32, 32 * 4)) << y;
    // Writes through the bits show at once.
    static_cast<uint32_t*>(bottomBits)[0] = 0xFF00FF00u;
    // The first pixel in memory belongs to the lowest row of a bottom-up section, hence y = 23 and
    // not 0.
    EXPECT_EQ(GetPixel(bottom, 0, 23), RGB(0, 255, 0));
    SelectObject(top, a);
    SelectObject(bottom, b);
    DeleteObject(font);
}

// The steps share one 3 x 2 bitmap: the 24-bit rows go in, the 1-bit picture then replaces the top
// row, and the last read relies on the bottom row still being red, green, blue.
TEST_F(Blits, DibBitsConvertInAndOut) {
    HDC dc = Canvas(3, 2);
    HBITMAP bitmap = static_cast<HBITMAP>(GetCurrentObject(dc, OBJ_BITMAP));
    // A bottom-up 24-bit DIB: rows padded to four bytes, the bottom row first.
    struct {
        // A 24-bit BI_RGB DIB has no colour table, so the header alone is enough. The positive
        // height of 2 marks the rows as bottom-up.
        BITMAPINFOHEADER header;
    } info24{{sizeof(BITMAPINFOHEADER), 3, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0}};
    // Bytes run blue, green, red, so 0, 0, 255 is red. Three pixels take 9 bytes, and 3 more bring
    // the row to the required 12.
    const uint8_t rows[2][12] = {{0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0},         // bottom: red, green, blue
                                 {255, 255, 255, 0, 0, 0, 128, 128, 128, 0, 0, 0}};  // top: white, black, grey
    // The return value is the number of rows transferred, not a plain success flag.
    EXPECT_EQ(SetDIBits(dc, bitmap, 0, 2, rows, reinterpret_cast<BITMAPINFO*>(&info24), DIB_RGB_COLORS), 2);
    EXPECT_EQ(GetPixel(dc, 0, 1), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 2, 1), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));
    // Starting from zeros matters for the padding: the comparison covers all 24 bytes, including
    // those that hold no pixel.
    uint8_t back[2][12] = {};
    EXPECT_EQ(GetDIBits(dc, bitmap, 0, 2, back, reinterpret_cast<BITMAPINFO*>(&info24), DIB_RGB_COLORS), 2);
    EXPECT_EQ(0, std::memcmp(back, rows, sizeof rows));

    // A 1-bit DIB with a two-colour table, top-down.
    struct {
        BITMAPINFOHEADER header;
        // RGBQUAD also runs blue, green, red, so the second entry is yellow. The height of -1 in
        // the header makes the single row top-down.
        RGBQUAD colors[2];
    } mono{{sizeof(BITMAPINFOHEADER), 3, -1, 1, 1, BI_RGB, 0, 0, 0, 0, 0}, {{0, 0, 0, 0}, {0, 255, 255, 0}}};
    // The highest bit is the leftmost pixel: 0xA0 is 1010 0000. Three bits still need a row of
    // four bytes.
    const uint8_t bitsMono[4] = {0xA0, 0, 0, 0};  // 1 0 1
    StretchDIBits(dc, 0, 0, 3, 1, 0, 0, 3, 1, bitsMono, reinterpret_cast<BITMAPINFO*>(&mono), DIB_RGB_COLORS, SRCCOPY);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 0));
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0, 0, 0));

    // GetDIBits fills the header when asked for the format; lines beyond the bitmap are not copied.
    BITMAPINFO query{};
    // The size has to be filled in before the call. A zero bit count together with null bits asks
    // for the format instead of pixels.
    query.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    EXPECT_NE(GetDIBits(dc, bitmap, 0, 0, nullptr, &query, DIB_RGB_COLORS), 0);
    EXPECT_EQ(query.bmiHeader.biWidth, 3);
    EXPECT_EQ(query.bmiHeader.biHeight, 2);
    EXPECT_EQ(query.bmiHeader.biBitCount, 32);
    // Turning the height negative asks for top-down rows, so pixels[3] is the first pixel of the
    // second row.
    query.bmiHeader.biHeight = -2;
    uint32_t pixels[3 * 2] = {};
    // The buffer holds exactly two rows of three pixels, so asking for 100 must still stop at the
    // bitmap's two.
    EXPECT_EQ(GetDIBits(dc, bitmap, 0, 100, pixels, &query, DIB_RGB_COLORS), 2);
    EXPECT_EQ(pixels[3] & 0xFFFFFF, 0xFF0000u) << "top-down: the second row is red";
}

}  // namespace
}  // namespace quillo::test

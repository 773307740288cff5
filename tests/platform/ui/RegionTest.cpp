// Regions and clipping.
#include "GdiTest.h"

namespace quillo::test {
namespace {

using Regions = GdiTest;

// Compares the canvas with PtInRegion pixel by pixel, so drawing and hit testing must agree on the
// same outline.
TEST_F(Regions, RoundRectangleClipLeavesOutsidePixelsUntouched) {
    HDC dc = Canvas(40, 30, RGB(255, 255, 255));
    // The edges 35 and 25 are exclusive, and 12 x 12 is the size of the corner ellipse, which
    // gives a corner radius of 6.
    HRGN clip = CreateRoundRectRgn(5, 5, 35, 25, 12, 12);
    EXPECT_EQ(SelectClipRgn(dc, clip), COMPLEXREGION);
    RECT all{0, 0, 40, 30};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &all, red);
    HDC src = Canvas(40, 30, RGB(0, 0, 255));
    // The blue source is squeezed into rows 0..14 over the red fill, so a fill and a stretched
    // copy both have to respect the clip.
    StretchBlt(dc, 0, 0, 40, 15, src, 0, 0, 40, 30, SRCCOPY);
    auto probe = Probe(dc);
    probe.Save("Regions.RoundClip");
    int inside = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            if (PtInRegion(clip, x, y)) {
                ++inside;
                // Inside, a pixel is red or blue depending on its row; it only must not have
                // stayed white.
                EXPECT_NE(probe.At(x, y), 0xFFFFFFu) << x << "," << y;
            } else {
                EXPECT_EQ(probe.At(x, y), 0xFFFFFFu) << x << "," << y;
            }
        }
    // An empty region would pass the loop if nothing was drawn. The full box is 30 x 20 = 600
    // pixels and the cut corners take about 31, so 500 leaves room for rounding.
    EXPECT_GT(inside, 500);
    EXPECT_FALSE(PtInRegion(clip, 5, 5)) << "the corner is cut";
    EXPECT_TRUE(PtInRegion(clip, 20, 5));
    EXPECT_TRUE(PtInRegion(clip, 5, 15));
    // Column 35 is the exclusive right edge; column 34 is the last that can be inside.
    EXPECT_FALSE(PtInRegion(clip, 35, 15));
    RECT box{};
    EXPECT_EQ(GetClipBox(dc, &box), COMPLEXREGION);
    EXPECT_EQ(box.left, 5);
    EXPECT_EQ(box.bottom, 25);
    // The DC keeps a copy: changing the region afterwards changes nothing.
    OffsetRgn(clip, 100, 100);
    EXPECT_EQ(GetClipBox(dc, &box), COMPLEXREGION);
    EXPECT_EQ(box.left, 5);
    DeleteObject(clip);
    DeleteObject(red);
}

TEST_F(Regions, CombineCases) {
    HRGN a = CreateRectRgn(0, 0, 10, 10);
    HRGN b = CreateRectRgn(5, 5, 15, 15);
    // CombineRgn writes into an existing region, so an empty one is made first and reused for all
    // modes.
    HRGN out = CreateRectRgn(0, 0, 0, 0);
    // The kind is the expected answer of CombineRgn; the points in the first array must lie inside
    // the result, those in the second outside.
    struct Case {
        int mode;
        int kind;
        POINT in[2];
        POINT out[2];
    };
    // Region a covers 0..9 and b covers 5..14 both ways. Their overlap 5..9 is one rectangle,
    // hence SIMPLEREGION; the union, the XOR and the difference have notches or a hole, hence
    // COMPLEXREGION. For RGN_DIFF, (9, 4) stays because it lies just above b, while (5, 5) is cut
    // out.
    const Case cases[] = {
        {RGN_AND, SIMPLEREGION, {{5, 5}, {9, 9}}, {{4, 4}, {10, 10}}},
        {RGN_OR, COMPLEXREGION, {{0, 0}, {14, 14}}, {{14, 0}, {0, 14}}},
        {RGN_XOR, COMPLEXREGION, {{0, 0}, {14, 14}}, {{5, 5}, {9, 9}}},
        {RGN_DIFF, COMPLEXREGION, {{0, 0}, {9, 4}}, {{5, 5}, {12, 12}}},
        {RGN_COPY, SIMPLEREGION, {{0, 0}, {9, 9}}, {{10, 10}, {-1, 0}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CombineRgn(out, a, b, c.mode), c.kind) << c.mode;
        for (const POINT& p : c.in) EXPECT_TRUE(PtInRegion(out, p.x, p.y)) << c.mode << " " << p.x << "," << p.y;
        for (const POINT& p : c.out) EXPECT_FALSE(PtInRegion(out, p.x, p.y)) << c.mode << " " << p.x << "," << p.y;
    }
    HRGN far = CreateRectRgn(50, 50, 60, 60);
    EXPECT_EQ(CombineRgn(out, a, far, RGN_AND), NULLREGION);
    RECT box{1, 1, 1, 1};
    EXPECT_EQ(GetRgnBox(out, &box), NULLREGION);
    EXPECT_TRUE(IsRectEmpty(&box));
    // A brush handle is not a region: the call fails instead of reading it as one.
    EXPECT_EQ(CombineRgn(out, a, reinterpret_cast<HRGN>(GetStockObject(WHITE_BRUSH)), RGN_OR), ERROR);
    // The box (0, 0, 10, 10) moves to (3, 4, 13, 14).
    EXPECT_EQ(OffsetRgn(a, 3, 4), SIMPLEREGION);
    EXPECT_EQ(GetRgnBox(a, &box), SIMPLEREGION);
    EXPECT_EQ(box.left, 3);
    EXPECT_EQ(box.bottom, 14);

    HRGN ellipse = CreateEllipticRgn(0, 0, 20, 10);
    EXPECT_TRUE(PtInRegion(ellipse, 10, 5));
    EXPECT_FALSE(PtInRegion(ellipse, 0, 0));
    EXPECT_FALSE(PtInRegion(ellipse, 20, 5));
    // The slanted side is the line x + y = 10: (2, 2) lies within it, while (8, 8) is outside
    // although the bounding box holds it.
    POINT tri[3] = {{0, 0}, {10, 0}, {0, 10}};
    HRGN polygon = CreatePolygonRgn(tri, 3, ALTERNATE);
    EXPECT_TRUE(PtInRegion(polygon, 2, 2));
    EXPECT_FALSE(PtInRegion(polygon, 8, 8));
    for (HRGN r : {a, b, out, far, ellipse, polygon}) DeleteObject(r);
}

TEST_F(Regions, ClipRectanglesFillAndFrame) {
    HDC dc = Canvas(20, 20);
    // With no clip set, the hole is cut from the whole canvas; it covers 5..9 both ways.
    ExcludeClipRect(dc, 5, 5, 10, 10);
    RECT all{0, 0, 20, 20};
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    FillRect(dc, &all, black);
    auto probe = Probe(dc);
    EXPECT_EQ(probe.CountOther(QRect(5, 5, 5, 5), 0xFFFFFF), 0);
    EXPECT_EQ(probe.At(4, 4), 0x000000u);
    // GetClipRgn fills a region that already exists, and answers 1 when the DC has a clip and 0
    // when it has none.
    HRGN none = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetClipRgn(dc, none), 1);
    SelectClipRgn(dc, nullptr);
    EXPECT_EQ(GetClipRgn(dc, none), 0);

    HRGN region = CreateRectRgn(12, 12, 18, 18);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRgn(dc, region, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // The frame lies inside the region, which covers 12..17: red takes the outer ring, 13..16
    // keeps the white fill, and (18, 18) keeps the black from before.
    FrameRgn(dc, region, red, 1, 1);
    probe = Probe(dc);
    EXPECT_EQ(probe.At(12, 12), 0xFF0000u);
    EXPECT_EQ(probe.At(17, 17), 0xFF0000u);
    EXPECT_EQ(probe.CountOther(QRect(13, 13, 4, 4), 0xFFFFFF), 0);
    EXPECT_EQ(probe.At(18, 18), 0x000000u);
    DeleteObject(region);
    DeleteObject(none);
    DeleteObject(red);
}

// The window system reads and fills GDI's region handles: a window region shapes hit testing, update regions come
// back as regions.
TEST_F(Regions, WindowRegionsAndUpdateRegionsAreGdiRegions) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"RegionTestWindow";
    RegisterClassExW(&wc);
    HWND w = CreateWindowExW(0, L"RegionTestWindow", L"", WS_POPUP | WS_VISIBLE, 1000, 1000, 100, 100, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_TRUE(w);
    // On success the window takes this handle over, so it is missing from the deletions at the
    // end, and a second ellipse is built for the comparison.
    HRGN shape = CreateEllipticRgn(0, 0, 100, 100);
    EXPECT_NE(SetWindowRgn(w, shape, FALSE), 0);
    RECT box;
    EXPECT_EQ(GetRgnBox(shape, &box), ERROR) << "the window owns the handle: it is gone";
    EXPECT_EQ(WindowFromPoint(POINT{1050, 1050}), w);
    // Seen from the centre (50, 50), the point (2, 2) is about 68 away, beyond the radius of 50.
    EXPECT_NE(WindowFromPoint(POINT{1002, 1002}), w) << "outside the ellipse";
    HRGN copy = CreateRectRgn(0, 0, 0, 0);
    HRGN ellipse = CreateEllipticRgn(0, 0, 100, 100);
    EXPECT_EQ(GetWindowRgn(w, copy), COMPLEXREGION);
    EXPECT_TRUE(EqualRgn(copy, ellipse));

    // Clears what the newly shown window still has to paint; otherwise the update region could be
    // larger than the part invalidated next.
    ValidateRect(w, nullptr);
    HRGN part = CreateRectRgn(40, 40, 60, 60);
    EXPECT_TRUE(InvalidateRgn(w, part, FALSE));
    EXPECT_EQ(GetUpdateRgn(w, copy, FALSE), SIMPLEREGION);
    EXPECT_TRUE(EqualRgn(copy, part));
    for (HRGN r : {copy, ellipse, part}) DeleteObject(r);
    DestroyWindow(w);
}

}  // namespace
}  // namespace quillo::test

// Rectangles, edges, pixels, lines and shapes as the client draws them.
#include <QPainter>

#include "GdiTest.h"

namespace quillo::test {
namespace {

using Drawing = GdiTest;

// The checks build on each other: the rectangle is filled, framed, inverted and restored before
// the focus rectangle is tried on it.
TEST_F(Drawing, FillFrameInvertAndFocusRectangles) {
    HDC dc = Canvas(12, 12);
    RECT r{2, 2, 10, 10};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    EXPECT_TRUE(FillRect(dc, &r, red));
    // The frame is one pixel wide and lies inside the rectangle, which covers 2..9. That leaves
    // 3..8, a 6 x 6 area, in red.
    EXPECT_TRUE(FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
    auto probe = Probe(dc);
    EXPECT_EQ(probe.CountOther(QRect(3, 3, 6, 6), 0xFF0000), 0);
    EXPECT_EQ(probe.InkBox(0xFFFFFF), QRect(2, 2, 8, 8)) << "right and bottom edges stay outside";
    EXPECT_EQ(probe.At(2, 5), 0x000000u);
    EXPECT_EQ(probe.At(9, 9), 0x000000u);

    // A system colour index + 1 stands for its brush; the DC brush takes the DC's colour.
    RECT corner{0, 0, 1, 1};
    FillRect(dc, &corner, reinterpret_cast<HBRUSH>(COLOR_HIGHLIGHT + 1));
    EXPECT_EQ(GetPixel(dc, 0, 0), GetSysColor(COLOR_HIGHLIGHT));
    SetDCBrushColor(dc, RGB(0, 0, 9));
    RECT other{1, 0, 2, 1};
    FillRect(dc, &other, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0, 0, 9));

    // Inverting red gives cyan. A second inversion brings red back, so the focus check starts from
    // the earlier picture.
    InvertRect(dc, &r);
    EXPECT_EQ(GetPixel(dc, 5, 5), RGB(0, 255, 255));
    InvertRect(dc, &r);
    const QImage before = Picture(dc);
    DrawFocusRect(dc, &r);
    EXPECT_NE(Picture(dc), before);
    DrawFocusRect(dc, &r);
    EXPECT_EQ(Picture(dc), before) << "a second focus rectangle removes the first";
    DeleteObject(red);
}

TEST_F(Drawing, EdgesUseTheSystemColoursAndAdjust) {
    HDC dc = Canvas(10, 10);
    RECT r{0, 0, 10, 10};
    // A sunken edge has an outer and an inner line, so BF_ADJUST moves each side in by 2: 0
    // becomes 2 and 10 becomes 8. BF_MIDDLE fills what remains.
    EXPECT_TRUE(DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST | BF_MIDDLE));
    EXPECT_EQ(r.left, 2);
    EXPECT_EQ(r.bottom, 8);
    // Row 5 crosses all the vertical lines: outer at 0 and 9, inner at 1 and 8. Dark on the left
    // and light on the right is what makes the edge look sunken.
    EXPECT_EQ(GetPixel(dc, 0, 5), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(GetPixel(dc, 9, 5), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(GetPixel(dc, 1, 5), GetSysColor(COLOR_3DDKSHADOW));
    EXPECT_EQ(GetPixel(dc, 8, 5), GetSysColor(COLOR_3DLIGHT));
    EXPECT_EQ(GetPixel(dc, 5, 5), GetSysColor(COLOR_BTNFACE));
}

TEST_F(Drawing, PixelsAndOrigins) {
    HDC dc = Canvas(4, 4);
    EXPECT_EQ(SetPixel(dc, 1, 2, RGB(10, 20, 30)), RGB(10, 20, 30));
    EXPECT_EQ(GetPixel(dc, 1, 2), RGB(10, 20, 30));
    // Columns run 0..3, so 4 is the first one outside. Both reading and writing out there report
    // CLR_INVALID.
    EXPECT_EQ(GetPixel(dc, 4, 0), CLR_INVALID);
    EXPECT_EQ(SetPixel(dc, -1, 0, 0), CLR_INVALID);
    // A memory DC with its origin moved draws window coordinates into the bitmap.
    SetViewportOrgEx(dc, -10, -20, nullptr);
    // The origin is added to logical coordinates: (11 - 10, 22 - 20) is device pixel (1, 2), the
    // one set above.
    EXPECT_EQ(GetPixel(dc, 11, 22), RGB(10, 20, 30));
    // In logical units this leaves the single pixel (10, 20), which is device pixel (0, 0).
    // Clipping applies to reading as well as to writing.
    IntersectClipRect(dc, 10, 20, 11, 21);
    EXPECT_EQ(GetPixel(dc, 11, 22), CLR_INVALID) << "outside the clip region";
    EXPECT_EQ(SetPixel(dc, 10, 20, RGB(1, 1, 1)), RGB(1, 1, 1));
    SetViewportOrgEx(dc, 0, 0, nullptr);
    // A null region removes the clip. With the origin also back at 0, the pixel written through
    // the moved origin is read at its device position.
    SelectClipRgn(dc, nullptr);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(1, 1, 1));
}

TEST_F(Drawing, LinesStopBeforeTheirEndAndPensHaveStyles) {
    HDC dc = Canvas(10, 4);
    HPEN solid = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HPEN dotted = CreatePen(PS_DOT, 1, RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(dc, solid);
    MoveToEx(dc, 0, 0, nullptr);
    LineTo(dc, 5, 0);
    auto probe = Probe(dc);
    // The line covers columns 0..4. Its end point at 5 is not drawn, yet it becomes the current
    // position, so joined lines do not draw a shared point twice.
    EXPECT_EQ(probe.InkBox(0xFFFFFF), QRect(0, 0, 5, 1));
    POINT p{};
    GetCurrentPositionEx(dc, &p);
    EXPECT_EQ(p.x, 5);
    SelectObject(dc, dotted);
    MoveToEx(dc, 0, 2, nullptr);
    LineTo(dc, 8, 2);
    probe = Probe(dc);
    // A dotted pen of width 1 alternates one pixel on and one off, beginning with ink at the start
    // of the line.
    for (int x = 0; x < 8; ++x) EXPECT_EQ(probe.At(x, 2), x % 2 == 0 ? 0x000000u : 0xFFFFFFu) << x;
    SelectObject(dc, GetStockObject(NULL_PEN));
    MoveToEx(dc, 0, 3, nullptr);
    LineTo(dc, 8, 3);
    // The null pen must leave the row white, although MoveToEx and LineTo are called as usual.
    EXPECT_EQ(Probe(dc).CountOther(QRect(0, 3, 10, 1), 0xFFFFFF), 0);
    SelectObject(dc, old);
    DeleteObject(solid);
    DeleteObject(dotted);
}

TEST_F(Drawing, RectangleAndShapesStayInsideTheirBounds) {
    HDC dc = Canvas(40, 20);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
    HBRUSH brush = CreateSolidBrush(RGB(0, 255, 0));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    Rectangle(dc, 1, 1, 9, 9);
    auto probe = Probe(dc);
    // The right and bottom coordinates are exclusive, so 1..9 covers pixels 1..8, border included.
    EXPECT_EQ(probe.InkBox(0xFFFFFF), QRect(1, 1, 8, 8));
    EXPECT_EQ(probe.At(1, 1), 0x0000FFu);
    EXPECT_EQ(probe.CountOther(QRect(2, 2, 6, 6), 0x00FF00), 0);

    // Without a pen the fill loses its right column and bottom row.
    SelectObject(dc, GetStockObject(NULL_PEN));
    Rectangle(dc, 10, 1, 18, 9);
    // The rectangle spans 10..17 across, but without a pen the fill ends at 16, so column 17 stays
    // white.
    EXPECT_EQ(Probe(dc).CountOther(QRect(10, 1, 7, 7), 0x00FF00), 0);
    EXPECT_EQ(Probe(dc).At(17, 4), 0xFFFFFFu);
    SelectObject(dc, pen);

    Ellipse(dc, 20, 1, 30, 11);
    RoundRect(dc, 31, 1, 39, 9, 4, 4);
    // The first and last points need not be equal: Polygon closes the figure itself.
    POINT triangle[3] = {{2, 19}, {8, 12}, {14, 19}};
    Polygon(dc, triangle, 3);
    probe = Probe(dc);
    probe.Save("Drawing.Shapes");
    // The cut takes columns 20..30, leaving out the round rectangle that begins at 31. Positions
    // count from the cut, so a box at 0 with width 10 means 20..29, and column 30 must be blank.
    EXPECT_EQ(PixelProbe(probe.Image().copy(20, 0, 11, 20)).InkBox(0xFFFFFF), QRect(0, 1, 10, 10))
        << "the ellipse keeps to 20..29";
    EXPECT_EQ(probe.At(25, 6), 0x00FF00u);
    EXPECT_EQ(probe.At(31, 1), 0xFFFFFFu) << "round corners";
    EXPECT_EQ(probe.At(35, 5), 0x00FF00u);
    EXPECT_EQ(probe.At(8, 17), 0x00FF00u);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
}

}  // namespace
}  // namespace quillo::test

namespace quillo::test {
namespace {

// Red, black and blue are painted over one another by turns, so a call carried out late or early
// would leave the wrong colour on top.
TEST_F(Drawing, PainterOfTheDcInterleavesWithGdiInCallOrder) {
    HDC dc = Canvas(10, 10);
    SetViewportOrgEx(dc, 2, 0, nullptr);
    QPainter* painter = qwin32::DcPainter(dc);
    ASSERT_NE(painter, nullptr);
    painter->fillRect(QRect(0, 0, 4, 4), QColor(255, 0, 0));  // logical, like GDI: device 2..5
    RECT r{1, 1, 3, 3};
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // The painter is fetched again after the GDI call, so the test does not depend on the earlier
    // pointer still being valid.
    painter = qwin32::DcPainter(dc);
    // Logical (2, 2) is device (4, 2), a pixel that FillRect has just made black. Blue there shows
    // that this call came last.
    painter->fillRect(QRect(2, 2, 1, 1), QColor(0, 0, 255));
    auto probe = Probe(dc);
    EXPECT_EQ(probe.At(2, 0), 0xFF0000u);
    EXPECT_EQ(probe.At(3, 1), 0x000000u);
    EXPECT_EQ(probe.At(4, 2), 0x0000FFu);
    // Device column 1 lies left of the moved origin, so it stays white. It would be red if the
    // painter ignored the origin.
    EXPECT_EQ(probe.At(1, 0), 0xFFFFFFu);
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(qwin32::DcPainter(screen), nullptr) << "no bitmap behind the screen DC here";
    ReleaseDC(nullptr, screen);
}

}  // namespace
}  // namespace quillo::test

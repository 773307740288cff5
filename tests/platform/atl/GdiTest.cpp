// GDI wrappers and rectangles: CMemoryDC draws in its target's coordinates and copies back exactly its rectangle;
// managed objects leave the process's GDI object count as they found it; CRect's members as the window system's
// rectangle rules say.
#include <gtest/gtest.h>

#include <QImage>

#include <atlgdi.h>
#include <atltypes.h>
#include <qwin32ui.h>

#include "tests/support/PixelProbe.h"

namespace quillo::test {
namespace {

// Three independent tests that check results in different ways. The first draws through an
// off-screen device context and reads the target back as pixels, so the order of scopes decides
// what is visible when. The second compares a process-wide object count taken before and after a
// scope, so anything still alive at the later reading shows up as a difference. The third works on
// plain values, and its later checks reuse the rectangles left by earlier ones, so those
// statements depend on their order.
TEST(Gdi, AMemoryDcCopiesBackExactlyItsRectangle) {
    CDC target;
    target.CreateCompatibleDC();
    CBitmap surface;
    surface.CreateCompatibleBitmap(target, 100, 80);
    HBITMAP old = target.SelectBitmap(surface);
    target.FillSolidRect(0, 0, 100, 80, RGB(255, 255, 255));
    // CRect takes edges, with right and bottom exclusive: 60 - 20 and 50 - 10 give 40 by 40
    // pixels, the last of them at (59, 49).
    const CRect paint(20, 10, 60, 50);
    {
        // The copy to the target happens when this object is destroyed at the closing brace, so
        // the check for untouched white has to stay inside the scope and the pixel checks after
        // it.
        CMemoryDC memory(target, paint);
        // Drawing in the target's coordinates, also beyond the rectangle.
        memory.FillSolidRect(0, 0, 100, 80, RGB(200, 0, 0));
        memory.FillSolidRect(30, 20, 10, 10, RGB(0, 0, 200));
        EXPECT_EQ(target.GetPixel(35, 25), RGB(255, 255, 255)) << "nothing shows before the copy";
    }
    QImage image;
    ASSERT_TRUE(qwin32::BitmapImage(surface, &image));
    PixelProbe probe(image);
    probe.Save("Gdi.MemoryDc");
    // QRect takes a position and a size where CRect takes edges, so this is the same area as the
    // paint rectangle. The red fill covered the whole 100 by 80 surface, and a larger box would
    // mean it had leaked out.
    EXPECT_EQ(probe.InkBox(qRgb(255, 255, 255)), QRect(20, 10, 40, 40));
    EXPECT_EQ(probe.CountOther(QRect(30, 20, 10, 10), qRgb(0, 0, 200)), 0);
    // qRgb sets the alpha byte to 0xFF; the mask drops it so that only the colour is compared.
    EXPECT_EQ(probe.At(20, 10), qRgb(200, 0, 0) & 0xFFFFFFu);
    EXPECT_EQ(probe.At(59, 49), qRgb(200, 0, 0) & 0xFFFFFFu);
    // GDI does not delete a bitmap that is still selected into a device context, and surface is
    // destroyed before target, so the old bitmap goes back first.
    target.SelectBitmap(old);
}

TEST(Gdi, ManagedObjectsLeaveTheGdiObjectCountUnchanged) {
    const DWORD before = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    {
        CPen pen;
        pen.CreatePen(PS_SOLID, 2, RGB(1, 2, 3));
        CBrush brush;
        brush.CreateSolidBrush(RGB(4, 5, 6));
        brush.CreateSolidBrush(RGB(7, 8, 9));  // a second create lets go of the first
        CFont font;
        font.CreatePointFont(90, L"Tahoma");
        CBitmap bitmap;
        bitmap.CreateBitmap(4, 4, 1, 32, nullptr);
        CRgn region;
        region.CreateRectRgn(0, 0, 10, 10);
        CDC dc;
        dc.CreateCompatibleDC();
        // Pen, second brush, font, bitmap, region and device context are alive here, so the count
        // must have risen by at least six.
        EXPECT_GT(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), before + 5);
        LOGFONTW logFont = {};
        ASSERT_TRUE(font.GetLogFont(&logFont));
        // The size is in tenths of a point: 90 is 9 points, and 9 * 96 / 72 is 12 pixels at 96 per
        // inch. The negative sign asks for character height rather than cell height.
        EXPECT_EQ(logFont.lfHeight, -12);
        SIZE size = {};
        ASSERT_TRUE(bitmap.GetSize(size));
        EXPECT_EQ(size.cx, 4);
    }
    EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), before);
    // Handle forms leave their objects alive.
    HPEN kept = CreatePen(PS_SOLID, 1, 0);
    { CPenHandle handle(kept); }
    // GetObjectType answers 0 for a handle that is no longer valid, so this shows the pen outlived
    // its wrapper.
    EXPECT_EQ(GetObjectType(kept), static_cast<DWORD>(OBJ_PEN));
    DeleteObject(kept);
    EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), before);
}

TEST(Rect, MembersFollowTheRectangleRules) {
    struct Case {
        const char* name;
        CRect rect;
        bool empty, null;
    };
    // Empty means a width or height of zero or less, while null needs all four edges to be zero.
    // CRect(5, 5, 5, 9) has no width but nonzero edges, so it is only empty.
    const Case shapes[] = {
        {"null", CRect(0, 0, 0, 0), true, true},
        {"empty off the origin", CRect(5, 5, 5, 9), true, false},
        {"reversed", CRect(10, 10, 0, 0), true, false},
        {"ordinary", CRect(0, 0, 4, 3), false, false},
    };
    for (const Case& c : shapes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.rect.IsRectEmpty() != FALSE, c.empty);
        EXPECT_EQ(c.rect.IsRectNull() != FALSE, c.null);
    }
    CRect reversed(10, 20, 0, 5);
    reversed.NormalizeRect();
    EXPECT_EQ(reversed, CRect(0, 5, 10, 20));

    const CRect r(0, 0, 10, 10);
    struct PointCase {
        POINT point;
        bool inside;
    };
    // The left and top edges are inside, the right and bottom ones are not.
    const PointCase points[] = {{{0, 0}, true}, {{9, 9}, true}, {{10, 5}, false}, {{5, 10}, false}, {{-1, 5}, false}};
    for (const PointCase& c : points) EXPECT_EQ(r.PtInRect(c.point) != FALSE, c.inside) << c.point.x << "," << c.point.y;

    CRect both;
    EXPECT_TRUE(both.IntersectRect(r, CRect(5, 5, 20, 20)));
    EXPECT_EQ(both, CRect(5, 5, 10, 10));
    EXPECT_FALSE(both.IntersectRect(r, CRect(10, 0, 20, 10)));  // touching edges share nothing
    // A failed intersection overwrites the destination with zeros; the (5, 5, 10, 10) from the
    // call before does not survive.
    EXPECT_TRUE(both.IsRectNull());
    EXPECT_TRUE(both.UnionRect(r, CRect(20, 20, 30, 25)));
    EXPECT_EQ(both, CRect(0, 0, 30, 25));
    EXPECT_TRUE(both.UnionRect(r, CRect(50, 50, 50, 60)));  // an empty rectangle adds nothing
    EXPECT_EQ(both, r);

    CRect moved = r + CPoint(3, 4);
    EXPECT_EQ(moved, CRect(3, 4, 13, 14));
    // Each side moves inwards: left 3 + 1, top 4 + 2, right 13 - 1, bottom 14 - 2. The size
    // therefore shrinks by twice the arguments, from 10 by 10 to 8 by 6.
    moved.DeflateRect(1, 2);
    EXPECT_EQ(moved, CRect(4, 6, 12, 12));
    EXPECT_EQ(moved.Size(), CSize(8, 6));
    EXPECT_EQ(moved.CenterPoint(), CPoint(8, 9));
    moved.MoveToXY(0, 0);
    EXPECT_EQ(moved, CRect(0, 0, 8, 6));
    EXPECT_EQ((r & CRect(5, 5, 20, 20)), CRect(5, 5, 10, 10));
    EXPECT_EQ((r | CRect(5, 5, 20, 20)), CRect(0, 0, 20, 20));
    EXPECT_EQ(CPoint(5, 5) - CPoint(2, 1), CSize(3, 4));
    // The coordinates are signed 16-bit halves of the LPARAM, so the low word 0xFFFD must come
    // back as -3 and not as 65533.
    EXPECT_EQ(CPoint(MAKELPARAM(static_cast<WORD>(-3), 7)), CPoint(-3, 7));
}

}  // namespace
}  // namespace quillo::test

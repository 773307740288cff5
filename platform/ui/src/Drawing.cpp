// Rectangles, edges, pixels, lines and shapes. Rectangle fills, frames, pixels and one-pixel lines are written
// straight into the bitmap; curves, polygons and wide lines go through the DC's painter.
#include <cstdlib>

#include "GdiObjects.h"
#include "winbase.h"

namespace qwin32::gdi {
namespace {

// Pen dash patterns of one-pixel lines, as on/off pixel counts.
bool DashOn(int style, int step) {
    // The step number is taken modulo the pattern length, so PS_DASH draws steps 0 to 5, skips 6
    // and 7 and starts again at 8. Styles without a case, PS_SOLID among them, come out solid.
    switch (style) {
        case PS_DOT: return step % 2 == 0;
        case PS_DASH: return step % 8 < 6;
        case PS_DASHDOT: return step % 12 < 6 || (step % 12 >= 8 && step % 12 < 10);
        case PS_DASHDOTDOT: return step % 14 < 6 || (step % 14 >= 8 && step % 14 < 9) || (step % 14 >= 11 && step % 14 < 12);
        default: return true;
    }
}

// The region test has to come before Row(), as it keeps clipped coordinates from being used as a
// bitmap address. The caller passes the region in, so it is not worked out anew for each pixel.
void PutPixel(Dc& dc, const QRegion& visible, int x, int y, uint32_t pixel) {
    if (visible.contains(QPoint(x, y))) {
        uint32_t& d = dc.Target()->Row(y)[x];
        d = Rop2(dc.state.rop2, pixel, d);
    }
}

// A one-pixel line from a to b in device coordinates, b excluded (Bresenham).
void ThinLine(Dc& dc, QPoint a, QPoint b, uint32_t pixel, int style) {
    const QRegion visible = dc.Visible();
    if (visible.isEmpty()) return;
    // dy is kept negative so that one error value serves both axes. From (0,0) to (3,1), dx is 3,
    // dy is -1 and error starts at 2; the loop draws (0,0), (1,0) and (2,1) and stops on reaching
    // b.
    int dx = std::abs(b.x() - a.x()), dy = -std::abs(b.y() - a.y());
    const int stepX = a.x() < b.x() ? 1 : -1, stepY = a.y() < b.y() ? 1 : -1;
    int error = dx + dy;
    int x = a.x(), y = a.y();
    // Clipped pixels count as steps too, so a dash pattern keeps its phase when part of the line
    // is hidden. Equal end points draw nothing.
    for (int step = 0; x != b.x() || y != b.y(); ++step) {
        if (DashOn(style, step)) PutPixel(dc, visible, x, y, pixel);
        const int e2 = 2 * error;
        if (e2 >= dy) error += dy, x += stepX;
        if (e2 <= dx) error += dx, y += stepY;
    }
}

// Sets the painter up for the pen (when withPen) and the brush (when withBrush) of the DC.
void SetupPainter(QPainter& p, Dc& dc, bool withPen, bool withBrush) {
    uint32_t pixel;
    int width, style;
    if (withPen && PenColor(dc, &pixel, &width, &style)) {
        QPen pen(QColor::fromRgb(pixel));
        pen.setWidth(width);
        // Qt's default square cap would lengthen a wide line by half its width at both ends.
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        // Qt measures dash patterns in pen widths: a PS_DASH pen three pixels wide draws 18 pixels
        // and skips 6.
        if (style == PS_DOT) pen.setDashPattern({1.0, 1.0});
        if (style == PS_DASH) pen.setDashPattern({6.0, 2.0});
        p.setPen(pen);
    } else {
        p.setPen(Qt::NoPen);
    }
    uint32_t fill;
    if (withBrush && BrushColor(dc, static_cast<HBRUSH>(dc.state.brushHandle), &fill))
        p.setBrush(QColor::fromRgb(fill));
    else
        p.setBrush(Qt::NoBrush);
    p.setRenderHint(QPainter::Antialiasing, false);
    switch (dc.state.rop2) {
        case R2_XORPEN: p.setCompositionMode(QPainter::RasterOp_SourceXorDestination); break;
        case R2_NOT: p.setCompositionMode(QPainter::RasterOp_NotDestination); break;
        default: p.setCompositionMode(QPainter::CompositionMode_SourceOver); break;
    }
}

// Draws a shape with the DC's pen and brush. Qt puts a one-pixel outline below and right of its line; in a
// bottom-up bitmap (drawn through a flip) "below" is a row off, so there the outline goes one logical row down.
template <typename Draw>
BOOL WithPainter(HDC handle, bool withBrush, Draw draw) {
    Guard lock(Lock());
    auto dc = FindDc(handle);
    if (!dc) return FALSE;
    QPainter* p = Painter(*dc);
    if (!p) return TRUE;
    // The painter belongs to the DC and is used again by later calls, so the pen, brush,
    // composition mode and shift set below must be undone by restore().
    p->save();
    // In a bottom-up bitmap the fill is drawn first and unshifted, then the outline alone, so draw
    // runs twice and must produce the same shape both times.
    if (dc->Target()->bottomUp) {
        SetupPainter(*p, *dc, false, withBrush);
        draw(*p);
        SetupPainter(*p, *dc, true, false);
        p->translate(0, 1);
    } else {
        SetupPainter(*p, *dc, true, withBrush);
    }
    draw(*p);
    p->restore();
    return TRUE;
}

// The four one-pixel-wide sides of a device rectangle, thickness w x h.
void FrameDevice(Dc& dc, const QRect& r, uint32_t pixel, int w, int h, int rop2 = R2_COPYPEN) {
    if (r.isEmpty()) return;
    // Sides that would meet or overlap are replaced by one fill, because covering a pixel twice
    // would undo an XOR mix. With h = 1 this is the case up to a height of 2.
    if (r.width() <= 2 * w || r.height() <= 2 * h) {
        FillDevice(dc, r, pixel, rop2);
        return;
    }
    FillDevice(dc, QRect(r.left(), r.top(), r.width(), h), pixel, rop2);
    FillDevice(dc, QRect(r.left(), r.bottom() - h + 1, r.width(), h), pixel, rop2);
    // The upright sides leave out the h rows at each end that the horizontal sides have covered,
    // so no corner is mixed twice. With top 10, height 5 and h 1 they cover rows 11 to 13.
    FillDevice(dc, QRect(r.left(), r.top() + h, w, r.height() - 2 * h), pixel, rop2);
    FillDevice(dc, QRect(r.right() - w + 1, r.top() + h, w, r.height() - 2 * h), pixel, rop2);
}

}  // namespace

void FrameRegion(Dc& dc, const QRegion& region, uint32_t pixel, int w, int h) {
    // The frame is the part of the region that is not in the region shrunk by w x h.
    QRegion inner = region;
    // A pixel survives the four intersections only if the pixels w to its left and right and h
    // above and below it are in the region too. A 10 x 10 square with w = h = 1 keeps an inner 8 x
    // 8, which leaves 36 pixels of frame.
    inner &= region.translated(w, 0);
    inner &= region.translated(-w, 0);
    inner &= region.translated(0, h);
    inner &= region.translated(0, -h);
    for (const QRect& r : region.subtracted(inner)) FillDevice(dc, r, pixel);
}

}  // namespace qwin32::gdi

using namespace qwin32::gdi;

int FillRect(HDC handle, const RECT* rect, HBRUSH brush) {
    Guard lock(Lock());
    auto dc = FindDc(handle);
    uint32_t pixel;
    if (!dc || !rect || !BrushColor(*dc, brush, &pixel)) return FALSE;
    FillDevice(*dc, DeviceRect(*dc, rect->left, rect->top, rect->right, rect->bottom), pixel);
    return TRUE;
}

int FrameRect(HDC handle, const RECT* rect, HBRUSH brush) {
    Guard lock(Lock());
    auto dc = FindDc(handle);
    uint32_t pixel;
    if (!dc || !rect || !BrushColor(*dc, brush, &pixel)) return FALSE;
    FrameDevice(*dc, DeviceRect(*dc, rect->left, rect->top, rect->right, rect->bottom), pixel, 1, 1);
    return TRUE;
}

BOOL InvertRect(HDC handle, const RECT* rect) {
    Guard lock(Lock());
    auto dc = FindDc(handle);
    if (!dc || !rect) return FALSE;
    FillDevice(*dc, DeviceRect(*dc, rect->left, rect->top, rect->right, rect->bottom), 0xFFFFFFFFu, R2_NOT);
    return TRUE;
}

BOOL DrawFocusRect(HDC handle, const RECT* rect) {
    Guard lock(Lock());
    auto dc = FindDc(handle);
    if (!dc || !rect) return FALSE;
    Bitmap* target = dc->Target();
    if (!target) return TRUE;
    // Every other pixel of the one-pixel frame is inverted, so drawing twice restores the picture.
    const QRect r = DeviceRect(*dc, rect->left, rect->top, rect->right, rect->bottom);
    const QRegion visible = dc->Visible();
    QRegion frame = QRegion(r).subtracted(QRegion(r.adjusted(1, 1, -1, -1)));
    // The pattern goes by device coordinates, not by the position within a part, so it stays the
    // same however clipping splits the frame. The mask leaves the top byte of the pixel alone.
    for (const QRect& part : frame.intersected(visible))
        for (int y = part.top(); y <= part.bottom(); ++y)
            for (int x = part.left(); x <= part.right(); ++x)
                if (((x + y) & 1) == 0) target->Row(y)[x] ^= 0x00FFFFFFu;
    return TRUE;
}

BOOL DrawEdge(HDC handle, LPRECT rect, UINT edge, UINT flags) {
    Guard lock(Lock());
    auto dc = FindDc(handle);
    if (!dc || !rect) return FALSE;
    RECT r = *rect;
    // Outer ring then inner ring; each side takes the light or the dark colour of its ring.
    struct Ring {
        UINT raised, sunken;
        int light[2], dark[2];  // [raised, sunken]: top-left colour, bottom-right colour
    };
    const Ring rings[2] = {
        {BDR_RAISEDOUTER, BDR_SUNKENOUTER, {COLOR_3DLIGHT, COLOR_BTNSHADOW}, {COLOR_3DDKSHADOW, COLOR_BTNHIGHLIGHT}},
        {BDR_RAISEDINNER, BDR_SUNKENINNER, {COLOR_BTNHIGHLIGHT, COLOR_3DDKSHADOW}, {COLOR_BTNSHADOW, COLOR_3DLIGHT}},
    };
    for (const Ring& ring : rings) {
        if (!(edge & (ring.raised | ring.sunken))) continue;
        const int kind = (edge & ring.raised) ? 0 : 1;
        uint32_t topLeft = PixelOf(GetSysColor(ring.light[kind]));
        uint32_t bottomRight = PixelOf(GetSysColor(ring.dark[kind]));
        if (flags & BF_MONO) topLeft = bottomRight = PixelOf(GetSysColor(COLOR_WINDOWFRAME));
        // With both flags set BF_FLAT wins, because it is applied after BF_MONO.
        if (flags & BF_FLAT) topLeft = bottomRight = PixelOf(GetSysColor(&ring == &rings[0] ? COLOR_BTNSHADOW : COLOR_BTNFACE));
        const QRect d = DeviceRect(*dc, r.left, r.top, r.right, r.bottom);
        if (d.isEmpty()) break;
        if (flags & BF_TOP) FillDevice(*dc, QRect(d.left(), d.top(), d.width(), 1), topLeft);
        if (flags & BF_LEFT) FillDevice(*dc, QRect(d.left(), d.top(), 1, d.height()), topLeft);
        // Drawn after the top and left sides, the bottom and right ones take the corner pixels
        // they share with them.
        if (flags & BF_BOTTOM) FillDevice(*dc, QRect(d.left(), d.bottom(), d.width(), 1), bottomRight);
        if (flags & BF_RIGHT) FillDevice(*dc, QRect(d.right(), d.top(), 1, d.height()), bottomRight);
        // Only the sides asked for move inwards. A rectangle from (0,0) to (10,10) with both rings
        // and all four sides ends as (2,2) to (8,8), which is what BF_MIDDLE fills and BF_ADJUST
        // hands back.
        if (flags & BF_LEFT) ++r.left;
        if (flags & BF_TOP) ++r.top;
        if (flags & BF_RIGHT) --r.right;
        if (flags & BF_BOTTOM) --r.bottom;
    }
    if (flags & BF_MIDDLE)
        FillDevice(*dc, DeviceRect(*dc, r.left, r.top, r.right, r.bottom), PixelOf(GetSysColor(COLOR_BTNFACE)));
    if (flags & BF_ADJUST) *rect = r;
    return TRUE;
}

COLORREF SetPixel(HDC handle, int x, int y, COLORREF color) {
    Guard lock(Lock());
    auto dc = FindDc(handle);
    if (!dc) return CLR_INVALID;
    const QPoint p = QPoint(x, y) + dc->Offset();
    // The check also guards the Row() access below. The colour is then stored as it is, without
    // the DC's rop2 mix.
    if (!dc->Visible().contains(p)) return CLR_INVALID;
    dc->Target()->Row(p.y())[p.x()] = PixelOf(color);
    return color & 0xFFFFFF;
}

COLORREF GetPixel(HDC handle, int x, int y) {
    Guard lock(Lock());
    auto dc = FindDc(handle);
    if (!dc) return CLR_INVALID;
    const QPoint p = QPoint(x, y) + dc->Offset();
    if (!dc->Visible().contains(p)) return CLR_INVALID;
    return ColorOf(dc->Target()->Row(p.y())[p.x()]);
}

BOOL LineTo(HDC handle, int x, int y) {
    Guard lock(Lock());
    auto dc = FindDc(handle);
    if (!dc) return FALSE;
    const QPoint from = dc->state.position;
    // The position moves before the pen and bitmap are looked at, so a line that has nothing to
    // draw with still advances it and the call still succeeds.
    dc->state.position = QPoint(x, y);
    uint32_t pixel;
    int width, style;
    if (!dc->Target() || !PenColor(*dc, &pixel, &width, &style)) return TRUE;
    if (width <= 1) {
        ThinLine(*dc, from + dc->Offset(), QPoint(x, y) + dc->Offset(), pixel, style);
        return TRUE;
    }
    QPainter* p = Painter(*dc);
    p->save();
    SetupPainter(*p, *dc, true, false);
    if (dc->Target()->bottomUp) p->translate(0, 1);
    // The painter is given logical points, while ThinLine needs the DC offset added first.
    p->drawLine(from, QPoint(x, y));
    p->restore();
    return TRUE;
}

BOOL Polyline(HDC handle, const POINT* points, int count) {
    if (!points || count < 2) return FALSE;
    POINT saved;
    if (!GetCurrentPositionEx(handle, &saved)) return FALSE;
    // With a one-pixel pen LineTo leaves out its end pixel, so a corner between two segments is
    // drawn once, by the later one, and the last point is not drawn. The dash pattern starts
    // afresh with each segment.
    MoveToEx(handle, points[0].x, points[0].y, nullptr);
    for (int i = 1; i < count; ++i) LineTo(handle, points[i].x, points[i].y);
    MoveToEx(handle, saved.x, saved.y, nullptr);
    return TRUE;
}

BOOL Rectangle(HDC handle, int left, int top, int right, int bottom) {
    Guard lock(Lock());
    auto dc = FindDc(handle);
    if (!dc) return FALSE;
    const QRect r = DeviceRect(*dc, left, top, right, bottom);
    uint32_t pen, fill;
    int width, style;
    const bool hasPen = PenColor(*dc, &pen, &width, &style);
    if (BrushColor(*dc, static_cast<HBRUSH>(dc->state.brushHandle), &fill)) {
        // Without a pen the filled area loses its right column and bottom row, as on Windows.
        const QRect inside = hasPen ? r.adjusted(width, width, -width, -width) : r.adjusted(0, 0, -1, -1);
        // The fill stays inside the frame drawn below, so no pixel is mixed with both colours: a
        // 10 x 10 rectangle with a one-pixel pen gets an 8 x 8 fill.
        FillDevice(*dc, inside, fill, dc->state.rop2);
    }
    if (hasPen) {
        if (style == PS_SOLID || style == PS_INSIDEFRAME || width > 1) {
            FrameDevice(*dc, r, pen, width, width, dc->state.rop2);
        } else {
            // The first corner is repeated at the end so that four lines close the frame. Each
            // line omits its last pixel, which the next one draws as its first.
            const QPoint corners[5] = {r.topLeft(), QPoint(r.right(), r.top()), r.bottomRight(), QPoint(r.left(), r.bottom()), r.topLeft()};
            for (int i = 0; i < 4; ++i) ThinLine(*dc, corners[i], corners[i + 1], pen, style);
        }
    }
    return TRUE;
}

// Windows excludes the right and bottom edges, while Qt's outline falls on left + width: from 0 to
// 10 the width passed is 9 and the outline ends on column 9. Qt wants corner radii where the
// caller gives the full ellipse size, hence the halves.
BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight) {
    return WithPainter(dc, true, [&](QPainter& p) {
        p.drawRoundedRect(QRect(left, top, right - left - 1, bottom - top - 1), ellipseWidth / 2.0, ellipseHeight / 2.0);
    });
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
    return WithPainter(dc, true, [&](QPainter& p) { p.drawEllipse(QRect(left, top, right - left - 1, bottom - top - 1)); });
}

BOOL Polygon(HDC handle, const POINT* points, int count) {
    if (!points || count < 2) return FALSE;
    Guard lock(Lock());
    auto dc = FindDc(handle);
    if (!dc) return FALSE;
    const Qt::FillRule rule = dc->state.polyFillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill;
    // The lock is already held here and WithPainter takes it again, so Lock() must be one that the
    // same thread can enter twice.
    return WithPainter(handle, true, [&](QPainter& p) {
        QPolygon polygon;
        for (int i = 0; i < count; ++i) polygon << QPoint(points[i].x, points[i].y);
        p.drawPolygon(polygon, rule);
    });
}

// Regions (sets of pixels as bands of rectangles) and the DC's clip region.
#include <cmath>

#include <mutex>

#include "GdiObjects.h"
#include "qwin32.h"
#include "winbase.h"

namespace qwin32::gdi {
void FrameRegion(Dc& dc, const QRegion& region, uint32_t pixel, int w, int h);
}

using namespace qwin32::gdi;

namespace {

// Gives the complexity code that region and clip calls return. It tells an empty region, one
// rectangle and several apart; an empty region is still a success, since NULLREGION differs from
// ERROR.
int Kind(const QRegion& r) { return r.isEmpty() ? NULLREGION : r.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION; }

// Takes the corners in either order and leaves out the right and bottom edges, as GDI does. QRect
// built from two points includes the second one, hence the - 1: (10, 0, 0, 5) becomes points (0,
// 0) and (9, 4), a 10 x 5 rectangle. Equal edges give an empty rectangle.
QRect Normal(int left, int top, int right, int bottom) {
    return QRect(QPoint(std::min(left, right), std::min(top, bottom)), QPoint(std::max(left, right) - 1, std::max(top, bottom) - 1));
}

// Callers hold the lock and test for null before touching the region.
std::shared_ptr<Region> FindRegion(HRGN handle) { return FindAs<Region>(handle, OBJ_REGION); }

// How the window system reads and fills region handles (window regions, update regions).
class RegionTable : public qwin32::IRegionTable {
public:
    // On failure the caller's vector is left as it was; on success its old content is replaced.
    bool ReadRegion(HRGN handle, std::vector<RECT>* rects) override {
        Guard lock(Lock());
        auto region = FindRegion(handle);
        if (!region) return false;
        rects->clear();
        // QRect's right() and bottom() are the last pixels inside, while a RECT's edges lie one
        // past them.
        for (const QRect& r : region->region) rects->push_back(RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1});
        return true;
    }
    bool WriteRegion(HRGN handle, const std::vector<RECT>& rects) override {
        Guard lock(Lock());
        auto region = FindRegion(handle);
        if (!region) return false;
        // Built aside and moved in at the end. Overlapping rectangles merge, empty or inverted
        // ones are skipped, and an empty list empties the region.
        QRegion out;
        for (const RECT& r : rects)
            if (r.right > r.left && r.bottom > r.top) out += QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
        region->region = std::move(out);
        return true;
    }
    void DeleteRegion(HRGN handle) override { DeleteObject(handle); }
};

// Wraps the pixels in a new object and returns its handle; the creating functions call this with
// the lock held.
HRGN AddRegion(QRegion region) {
    // A region handle can only reach the window system once one exists: attach the table with the first.
    static std::once_flag attached;
    std::call_once(attached, [] {
        // Static because the window system is handed a bare pointer that must outlast this call.
        static RegionTable table;
        qwin32::SetRegionTable(&table);
    });
    auto object = std::make_shared<Region>();
    object->region = std::move(region);
    return static_cast<HRGN>(AddObject(std::move(object)));
}

// A rectangle with elliptic corners (corner ellipse rx x ry, half the width and height at most) as one span per row.
QRegion RoundedRows(const QRect& r, double rx, double ry) {
    QRegion region;
    if (r.isEmpty()) return region;
    // Radii over half the size would make opposite corners overlap.
    rx = std::min(rx, r.width() / 2.0);
    ry = std::min(ry, r.height() / 2.0);
    std::vector<QRect> rows;
    const double top = r.top(), bottom = r.bottom() + 1.0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        // Each row is measured at its pixel centre, so the top and bottom halves come out alike.
        const double cy = y + 0.5;
        double inset = 0;
        double dy = 0;
        // How far the row centre lies into the top or bottom corner band; it stays 0 in the
        // straight middle part, which keeps its full width.
        if (cy < top + ry) dy = top + ry - cy;
        else if (cy > bottom - ry) dy = cy - (bottom - ry);
        // Solves the ellipse equation for the row's inset. For a 10 x 10 circle the first row has
        // dy = 4.5 and an inset of about 2.82, so it runs from 3 up to but not including 7. The
        // max keeps rounding from giving sqrt a negative number.
        if (dy > 0 && ry > 0) inset = rx - rx * std::sqrt(std::max(0.0, 1.0 - (dy / ry) * (dy / ry)));
        const int left = static_cast<int>(std::lround(r.left() + inset));
        const int right = static_cast<int>(std::lround(r.right() + 1.0 - inset));
        if (right > left) rows.emplace_back(left, y, right - left, 1);
    }
    // setRects needs rectangles sorted from top to bottom without overlap, which one span per
    // ascending row guarantees.
    region.setRects(rows.data(), static_cast<int>(rows.size()));
    return region;
}

}  // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    Guard lock(Lock());
    return AddRegion(QRegion(Normal(left, top, right, bottom)));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
    if (!rect) return nullptr;
    return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight) {
    Guard lock(Lock());
    // The caller gives the corner ellipse's full width and height, so they are halved into radii;
    // signs are ignored. A zero in either one gives square corners.
    return AddRegion(RoundedRows(Normal(left, top, right, bottom), std::abs(ellipseWidth) / 2.0, std::abs(ellipseHeight) / 2.0));
}

HRGN CreateEllipticRgn(int left, int top, int right, int bottom) {
    Guard lock(Lock());
    const QRect r = Normal(left, top, right, bottom);
    return AddRegion(RoundedRows(r, r.width() / 2.0, r.height() / 2.0));
}

HRGN CreateEllipticRgnIndirect(const RECT* rect) {
    if (!rect) return nullptr;
    return CreateEllipticRgn(rect->left, rect->top, rect->right, rect->bottom);
}

HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode) {
    if (!points || count < 2 || (fillMode != ALTERNATE && fillMode != WINDING)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Guard lock(Lock());
    QPolygon polygon;
    for (int i = 0; i < count; ++i) polygon << QPoint(points[i].x, points[i].y);
    // The mode matters where the outline crosses itself: the middle of a five-pointed star drawn
    // in one stroke is inside with WINDING and outside with ALTERNATE.
    return AddRegion(QRegion(polygon, fillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill));
}

BOOL SetRectRgn(HRGN handle, int left, int top, int right, int bottom) {
    Guard lock(Lock());
    auto region = FindRegion(handle);
    if (!region) return FALSE;
    region->region = QRegion(Normal(left, top, right, bottom));
    return TRUE;
}

// The destination must already be a region, and it may also be one of the sources, because each
// result is complete before it is assigned.
int CombineRgn(HRGN destination, HRGN a, HRGN b, int mode) {
    Guard lock(Lock());
    auto out = FindRegion(destination);
    auto first = FindRegion(a);
    if (!out || !first) return ERROR;
    // Handled before the second source is looked up, so b may be null for a copy.
    if (mode == RGN_COPY) {
        out->region = first->region;
        return Kind(out->region);
    }
    auto second = FindRegion(b);
    if (!second) return ERROR;
    switch (mode) {
        case RGN_AND: out->region = first->region.intersected(second->region); break;
        case RGN_OR: out->region = first->region.united(second->region); break;
        case RGN_XOR: out->region = first->region.xored(second->region); break;
        case RGN_DIFF: out->region = first->region.subtracted(second->region); break;
        default: SetLastError(ERROR_INVALID_PARAMETER); return ERROR;
    }
    return Kind(out->region);
}

int OffsetRgn(HRGN handle, int dx, int dy) {
    Guard lock(Lock());
    auto region = FindRegion(handle);
    if (!region) return ERROR;
    region->region.translate(dx, dy);
    return Kind(region->region);
}

BOOL PtInRegion(HRGN handle, int x, int y) {
    Guard lock(Lock());
    auto region = FindRegion(handle);
    return region && region->region.contains(QPoint(x, y));
}

BOOL RectInRegion(HRGN handle, const RECT* rect) {
    Guard lock(Lock());
    auto region = FindRegion(handle);
    return region && rect && region->region.intersects(Normal(rect->left, rect->top, rect->right, rect->bottom));
}

BOOL EqualRgn(HRGN a, HRGN b) {
    Guard lock(Lock());
    auto first = FindRegion(a);
    auto second = FindRegion(b);
    // ERROR is 0, so a bad handle reads as "not equal".
    if (!first || !second) return ERROR;
    // The same pixels, however the bands are cut.
    return first->region.xored(second->region).isEmpty();
}

int GetRgnBox(HRGN handle, LPRECT box) {
    Guard lock(Lock());
    auto region = FindRegion(handle);
    if (!region || !box) return ERROR;
    const QRect r = region->region.boundingRect();
    *box = r.isEmpty() ? RECT{0, 0, 0, 0} : RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    return Kind(region->region);
}

BOOL FillRgn(HDC handle, HRGN regionHandle, HBRUSH brush) {
    Guard lock(Lock());
    auto dc = FindDc(handle);
    auto region = FindRegion(regionHandle);
    uint32_t pixel;
    // The null checks must come first, as BrushColor is given *dc; pixel is used only after it
    // succeeds.
    if (!dc || !region || !BrushColor(*dc, brush, &pixel)) return FALSE;
    for (const QRect& r : region->region.translated(dc->Offset())) FillDevice(*dc, r, pixel);
    return TRUE;
}

BOOL PaintRgn(HDC handle, HRGN regionHandle) {
    Guard lock(Lock());
    auto dc = FindDc(handle);
    if (!dc) return FALSE;
    // FillRgn takes the lock again while it is held here, so the lock must allow nested use by one
    // thread.
    return FillRgn(handle, regionHandle, static_cast<HBRUSH>(dc->state.brushHandle));
}

BOOL FrameRgn(HDC handle, HRGN regionHandle, HBRUSH brush, int width, int height) {
    Guard lock(Lock());
    auto dc = FindDc(handle);
    auto region = FindRegion(regionHandle);
    uint32_t pixel;
    if (!dc || !region || width < 0 || height < 0 || !BrushColor(*dc, brush, &pixel)) return FALSE;
    FrameRegion(*dc, region->region.translated(dc->Offset()), pixel, width, height);
    return TRUE;
}

namespace {
// The region everything may be drawn in when the DC has no clip region.
QRegion Everything(Dc& dc) {
    // The system region comes first, then the target's bounds. With neither, a huge rectangle
    // stands in, reaching 67108864 each way and leaving room to translate it without overflowing
    // int.
    if (dc.system) return *dc.system;
    return dc.Target() ? QRegion(dc.Target()->Bounds()) : QRegion(QRect(-(1 << 26), -(1 << 26), 1 << 27, 1 << 27));
}

// Clip changes here go through this function so that painterDirty is set with them. nullopt
// removes the clip, and the result then describes Everything.
int SetClip(Dc& dc, std::optional<QRegion> clip) {
    dc.state.clip = std::move(clip);
    dc.painterDirty = true;
    return Kind(dc.state.clip ? *dc.state.clip : Everything(dc));
}
}  // namespace

int ExtSelectClipRgn(HDC handle, HRGN regionHandle, int mode) {
    Guard lock(Lock());
    auto dc = FindDc(handle);
    if (!dc) return ERROR;
    if (!regionHandle) {
        // A null region means "no clip", which makes sense only as a copy; other modes fail and
        // leave the clip alone.
        if (mode != RGN_COPY) return ERROR;
        return SetClip(*dc, std::nullopt);
    }
    auto region = FindRegion(regionHandle);
    if (!region) return ERROR;
    const QRegion current = dc->state.clip ? *dc->state.clip : Everything(*dc);
    // Clip regions are given in the DC's device coordinates, which a window DC starts at its origin.
    const QRegion given = region->region.translated(dc->origin);
    switch (mode) {
        // The DC keeps its own translated copy, so changing or deleting the caller's region later
        // does not alter the clip.
        case RGN_COPY: return SetClip(*dc, given);
        case RGN_AND: return SetClip(*dc, current.intersected(given));
        case RGN_OR: return SetClip(*dc, current.united(given));
        case RGN_XOR: return SetClip(*dc, current.xored(given));
        case RGN_DIFF: return SetClip(*dc, current.subtracted(given));
        default: return ERROR;
    }
}

int SelectClipRgn(HDC dc, HRGN region) { return ExtSelectClipRgn(dc, region, RGN_COPY); }

int IntersectClipRect(HDC handle, int left, int top, int right, int bottom) {
    Guard lock(Lock());
    auto dc = FindDc(handle);
    if (!dc) return ERROR;
    const QRegion rect(DeviceRect(*dc, left, top, right, bottom));
    // Without a clip the rectangle is taken as it stands, not cut to Everything.
    return SetClip(*dc, dc->state.clip ? dc->state.clip->intersected(rect) : rect);
}

int ExcludeClipRect(HDC handle, int left, int top, int right, int bottom) {
    Guard lock(Lock());
    auto dc = FindDc(handle);
    if (!dc) return ERROR;
    // Subtracting needs something to start from, so a DC without a clip gets an explicit one here:
    // Everything less the rectangle.
    const QRegion current = dc->state.clip ? *dc->state.clip : Everything(*dc);
    return SetClip(*dc, current.subtracted(DeviceRect(*dc, left, top, right, bottom)));
}

int GetClipBox(HDC handle, LPRECT rect) {
    Guard lock(Lock());
    auto dc = FindDc(handle);
    if (!dc || !rect) return ERROR;
    const QRegion visible = dc->Target() ? dc->Visible() : (dc->state.clip ? *dc->state.clip : Everything(*dc));
    // Takes the offset off again, so the caller gets the box in the coordinates it draws with.
    const QRect r = visible.boundingRect().translated(-dc->Offset());
    *rect = visible.isEmpty() ? RECT{0, 0, 0, 0} : RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    return Kind(visible);
}

// Answers -1 for a bad handle, 0 when no clip is set, leaving the caller's region untouched, and 1
// once the clip is copied into it.
int GetClipRgn(HDC handle, HRGN regionHandle) {
    Guard lock(Lock());
    auto dc = FindDc(handle);
    auto region = FindRegion(regionHandle);
    if (!dc || !region) return -1;
    if (!dc->state.clip) return 0;
    // Undoes the shift by origin made in ExtSelectClipRgn, so a clip read here can be selected
    // again unchanged.
    region->region = dc->state.clip->translated(-dc->origin);
    return 1;
}

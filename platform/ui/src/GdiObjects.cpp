/*
 * Keeps the process-wide table that maps GDI handles to shared objects, and implements creating,
 * looking up, describing and deleting them. A creation call builds an object and AddObject gives
 * it a handle; later calls turn the handle back into the object through Find. Stock objects live
 * in the same table but are built together on first use, are not counted as live and survive
 * DeleteObject. The table has no lock of its own, so the public calls take Lock() before they
 * touch it. The drawing helpers here resolve brushes and pens to pixels, combine them by raster
 * operation and fill clipped rectangles.
 */
#include "GdiObjects.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "Fonts.h"
#include "Icons.h"
#include "winbase.h"

namespace qwin32::gdi {
namespace {

struct Table {
    // The table holds one reference to each object, so erasing an entry ends the handle while
    // anyone still holding the shared pointer keeps the object itself.
    std::unordered_map<uintptr_t, std::shared_ptr<Object>> objects;
    // Values grow and are never reused; they start far from kernel handle and window values.
    uintptr_t next = uintptr_t(1) << 36;
    DWORD live = 0;  // objects that are not stock
};

Table& Objects() {
    static auto* table = new Table;  // outlives the static destructors of other objects
    return *table;
}

std::shared_ptr<Brush> MakeBrush(UINT style, COLORREF color) {
    auto brush = std::make_shared<Brush>();
    brush->log.lbStyle = style;
    brush->log.lbColor = color;
    return brush;
}

// Negative widths are stored as 0, and PenColor later draws any width below 1 as one pixel.
std::shared_ptr<Pen> MakePen(UINT style, int width, COLORREF color) {
    auto pen = std::make_shared<Pen>();
    pen->log.lopnStyle = style;
    pen->log.lopnWidth.x = width < 0 ? 0 : width;
    pen->log.lopnColor = color;
    return pen;
}

// The flag has to be set before AddObject, which reads it to decide whether the object counts as
// live.
HGDIOBJ AddStock(std::shared_ptr<Object> object) {
    object->stock = true;
    return AddObject(std::move(object));
}

// Both arrays are indexed directly by the GDI constants. An index that Stocks() does not fill
// stays null, and GetStockObject returns that null.
struct Stock {
    HGDIOBJ objects[DC_PEN + 1] = {};
    HGDIOBJ sysBrushes[COLOR_MENUBAR + 1] = {};
    HGDIOBJ bitmap = nullptr;
};

// Builds the whole set on the first call and never frees it. The set is the initialiser of a local
// static, so nothing called from it may call Stocks() again: re-entering such an initialiser is
// undefined behaviour.
Stock& Stocks() {
    static Stock* stock = [] {
        auto* s = new Stock;
        s->objects[WHITE_BRUSH] = AddStock(MakeBrush(BS_SOLID, RGB(255, 255, 255)));
        s->objects[LTGRAY_BRUSH] = AddStock(MakeBrush(BS_SOLID, RGB(192, 192, 192)));
        s->objects[GRAY_BRUSH] = AddStock(MakeBrush(BS_SOLID, RGB(128, 128, 128)));
        s->objects[DKGRAY_BRUSH] = AddStock(MakeBrush(BS_SOLID, RGB(64, 64, 64)));
        s->objects[BLACK_BRUSH] = AddStock(MakeBrush(BS_SOLID, RGB(0, 0, 0)));
        s->objects[NULL_BRUSH] = AddStock(MakeBrush(BS_NULL, 0));
        s->objects[WHITE_PEN] = AddStock(MakePen(PS_SOLID, 0, RGB(255, 255, 255)));
        s->objects[BLACK_PEN] = AddStock(MakePen(PS_SOLID, 0, RGB(0, 0, 0)));
        s->objects[NULL_PEN] = AddStock(MakePen(PS_NULL, 0, 0));
        for (int index : {OEM_FIXED_FONT, ANSI_FIXED_FONT, ANSI_VAR_FONT, SYSTEM_FONT, DEVICE_DEFAULT_FONT,
                          SYSTEM_FIXED_FONT, DEFAULT_GUI_FONT})
            s->objects[index] = AddStock(StockFont(index));
        // The colour given here is a placeholder: the dcBrush flag makes BrushColor take the
        // colour from the DC's state instead. The DC pen works the same way through PenColor.
        auto dcBrush = MakeBrush(BS_SOLID, 0);
        dcBrush->dcBrush = true;
        s->objects[DC_BRUSH] = AddStock(dcBrush);
        auto dcPen = MakePen(PS_SOLID, 0, 0);
        dcPen->dcPen = true;
        s->objects[DC_PEN] = AddStock(dcPen);
        for (int i = 0; i <= COLOR_MENUBAR; ++i) s->sysBrushes[i] = AddStock(MakeBrush(BS_SOLID, GetSysColor(i)));
        auto bitmap = NewBitmap(1, 1);
        s->bitmap = AddStock(bitmap);
        return s;
    }();
    return *stock;
}

}  // namespace

// Recursive, so that a thread already holding the lock can call another locking function such as
// CreatePen without blocking itself.
std::recursive_mutex& Lock() {
    static auto* mutex = new std::recursive_mutex;
    return *mutex;
}

// Handles are plain counter values, not addresses: the first is 0x1000000000 and the next
// 0x1000000008.
HGDIOBJ AddObject(std::shared_ptr<Object> object) {
    Table& t = Objects();
    const uintptr_t value = t.next;
    t.next += 8;
    if (!object->stock) ++t.live;
    t.objects.emplace(value, std::move(object));
    return reinterpret_cast<HGDIOBJ>(value);
}

// A type of 0 accepts any object; otherwise the object must match type or type2. An unknown handle
// and one of the wrong type fail alike, with null and ERROR_INVALID_HANDLE. The returned pointer
// keeps the object alive even if its handle is removed meanwhile.
std::shared_ptr<Object> Find(HGDIOBJ handle, DWORD type, DWORD type2) {
    Table& t = Objects();
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == t.objects.end() || (type != 0 && it->second->type != type && it->second->type != type2)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second;
}

std::shared_ptr<Dc> FindDc(HDC dc) { return FindAs<Dc>(dc, OBJ_DC, OBJ_MEMDC); }

HGDIOBJ StockBitmap() { return Stocks().bitmap; }

// A brush may also be a system colour index plus one cast to a handle, so 16 means colour 15. Real
// handles start far above that range, so the two cannot be confused. False means there is nothing
// to paint with, and *pixel is then left unset.
bool BrushColor(const Dc& dc, HBRUSH brush, uint32_t* pixel) {
    const auto value = reinterpret_cast<uintptr_t>(brush);
    if (value >= 1 && value <= COLOR_MENUBAR + 1) {
        *pixel = PixelOf(GetSysColor(static_cast<int>(value) - 1));
        return true;
    }
    auto b = FindAs<Brush>(brush, OBJ_BRUSH);
    if (!b || b->log.lbStyle == BS_NULL) return false;
    *pixel = PixelOf(b->dcBrush ? dc.state.dcBrushColor : b->log.lbColor);
    return true;
}

// The outputs are written only when the result is true; without a pen, or with a PS_NULL one, they
// keep their old values.
bool PenColor(const Dc& dc, uint32_t* pixel, int* width, int* style) {
    const Pen* pen = dc.state.pen.get();
    if (!pen || (pen->log.lopnStyle & PS_STYLE_MASK) == PS_NULL) return false;
    *pixel = PixelOf(pen->dcPen ? dc.state.dcPenColor : pen->log.lopnColor);
    *width = pen->log.lopnWidth.x < 1 ? 1 : pen->log.lopnWidth.x;
    *style = static_cast<int>(pen->log.lopnStyle & PS_STYLE_MASK);
    return true;
}

// Combines pen p and destination d bit by bit. Computed results get their alpha byte forced to
// 0xFF, because inverting or XORing opaque pixels would otherwise clear it.
uint32_t Rop2(int mode, uint32_t p, uint32_t d) {
    switch (mode) {
        case R2_COPYPEN: return p;
        case R2_XORPEN: return (p ^ d) | 0xFF000000u;
        case R2_NOT: return ~d | 0xFF000000u;
        case R2_NOP: return d;
        default: break;
    }
    // The mode's four bits are the result for (pen, destination) = (0,0), (0,1), (1,0), (1,1).
    const unsigned table = static_cast<unsigned>(mode - 1) & 0xF;
    uint32_t r = 0;
    // Each set bit i adds the pixel bits where pen and destination have that combination.
    // R2_MASKPEN is 9, so the table is 8, only i = 3 contributes and the result is p & d.
    for (unsigned i = 0; i < 4; ++i)
        if (table >> i & 1) r |= ((i & 2) ? p : ~p) & ((i & 1) ? d : ~d);
    return r | 0xFF000000u;
}

// Accepts the edges in either order and moves them by the DC's offset. GDI excludes the right and
// bottom edge while QRect's corners are inclusive, hence the - 1: edges 10 and 4 without offset
// cover 4 to 9. Equal edges give an empty QRect, which FillDevice skips.
QRect DeviceRect(const Dc& dc, int left, int top, int right, int bottom) {
    const QPoint o = dc.Offset();
    const int l = std::min(left, right), r = std::max(left, right);
    const int t = std::min(top, bottom), b = std::max(top, bottom);
    return QRect(QPoint(l + o.x(), t + o.y()), QPoint(r + o.x() - 1, b + o.y() - 1));
}

// Takes device coordinates, as DeviceRect returns them. Clipping is done only by intersecting with
// Visible(), so that region must stay within the target bitmap's bounds.
void FillDevice(Dc& dc, const QRect& rect, uint32_t pixel, int rop2) {
    Bitmap* target = dc.Target();
    if (!target || rect.isEmpty()) return;
    const QRegion visible = dc.Visible().intersected(rect);
    for (const QRect& r : visible) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            uint32_t* row = target->Row(y);
            if (rop2 == R2_COPYPEN) {
                // r.right() is the last pixel inside the rectangle, so the end pointer is one past
                // it.
                std::fill(row + r.left(), row + r.right() + 1, pixel);
            } else {
                for (int x = r.left(); x <= r.right(); ++x) row[x] = Rop2(rop2, pixel, row[x]);
            }
        }
    }
}

// Returns null for empty or negative sizes, for sides above 32767, for more than 512 MB of pixels
// and when memory runs out. The size is multiplied in 64 bits because it can exceed an int; 16384
// by 8192 is exactly at the limit and still allowed. Pixels start as zero, alpha included.
std::shared_ptr<Bitmap> NewBitmap(int width, int height) {
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767 ||
        static_cast<int64_t>(width) * height * 4 > (int64_t(1) << 29))
        return nullptr;
    auto bitmap = std::make_shared<Bitmap>();
    bitmap->width = width;
    bitmap->height = height;
    bitmap->stride = width * 4;
    bitmap->bits = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(bitmap->stride) * height, 1));
    if (!bitmap->bits) return nullptr;
    // The image wraps the buffer without copying, so drawing through Qt and writing through Row()
    // reach the same memory.
    bitmap->image = QImage(bitmap->bits, width, height, bitmap->stride, QImage::Format_ARGB32);
    return bitmap;
}

// QImage does not own a buffer passed to it, so it is freed here. A copy of the image that still
// shares the buffer must not outlive the bitmap.
Bitmap::~Bitmap() { std::free(bits); }

}  // namespace qwin32::gdi

using namespace qwin32::gdi;

HGDIOBJ GetStockObject(int index) {
    Guard lock(Lock());
    if (index < 0 || index > DC_PEN) return nullptr;
    return Stocks().objects[index];
}

HBRUSH GetSysColorBrush(int index) {
    Guard lock(Lock());
    if (index < 0 || index > COLOR_MENUBAR) return nullptr;
    return static_cast<HBRUSH>(Stocks().sysBrushes[index]);
}

// DCs are refused as invalid handles. Stock objects report success but stay, so callers may delete
// what GetSysColorBrush gave them. An object still selected is kept and FALSE returned.
BOOL DeleteObject(HGDIOBJ handle) {
    Guard lock(Lock());
    Stocks();
    auto object = Find(handle);
    if (!object || object->type == OBJ_DC || object->type == OBJ_MEMDC) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (object->stock) return TRUE;
    if (object->selections > 0) return FALSE;
    Table& t = Objects();
    t.objects.erase(reinterpret_cast<uintptr_t>(handle));
    --t.live;
    return TRUE;
}

// Deleting a DC goes through here too (DeviceContexts.cpp).
namespace qwin32::gdi {
// Does no check of type or selection and takes no lock, so the caller must have done both. An
// unknown handle is ignored.
void RemoveObject(HGDIOBJ handle) {
    Table& t = Objects();
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == t.objects.end()) return;
    if (!it->second->stock) --t.live;
    auto keep = std::move(it->second);  // released after the erase
    t.objects.erase(it);
}
}  // namespace qwin32::gdi

DWORD GetObjectType(HGDIOBJ handle) {
    Guard lock(Lock());
    Stocks();
    auto object = Find(handle);
    return object ? object->type : 0;
}

DWORD GetGuiResources(HANDLE process, DWORD flags) {
    Guard lock(Lock());
    Stocks();
    if (flags == GR_USEROBJECTS) return LiveUserObjects();
    return flags == GR_GDIOBJECTS ? Objects().live : 0;
}

namespace {
// Without a buffer, returns the size the caller needs. Otherwise it copies at most size bytes and
// returns that count, so a short buffer gets a truncated record and a size of zero or less gets 0.
int CopyOut(const void* record, int recordSize, int size, LPVOID buffer) {
    if (!buffer) return recordSize;
    const int n = std::min(size, recordSize);
    if (n <= 0) return 0;
    std::memcpy(buffer, record, static_cast<size_t>(n));
    return n;
}
}  // namespace

int GetObjectW(HANDLE handle, int size, LPVOID buffer) {
    Guard lock(Lock());
    Stocks();
    auto object = Find(handle);
    if (!object) return 0;
    switch (object->type) {
        case OBJ_PEN: return CopyOut(&static_cast<Pen&>(*object).log, sizeof(LOGPEN), size, buffer);
        case OBJ_BRUSH: return CopyOut(&static_cast<Brush&>(*object).log, sizeof(LOGBRUSH), size, buffer);
        case OBJ_FONT: return CopyOut(&static_cast<Font&>(*object).log, sizeof(LOGFONTW), size, buffer);
        case OBJ_BITMAP: {
            auto& b = static_cast<Bitmap&>(*object);
            DIBSECTION ds{};
            ds.dsBm.bmWidth = b.width;
            ds.dsBm.bmHeight = b.height;
            ds.dsBm.bmWidthBytes = b.stride;
            ds.dsBm.bmPlanes = 1;
            ds.dsBm.bmBitsPixel = 32;
            // Only a section exposes its pixel pointer. It answers with the full DIBSECTION if the
            // buffer is large enough and with just the leading BITMAP if not; a size query gets
            // sizeof(BITMAP). Other bitmaps report bmBits as null.
            if (b.section) {
                ds.dsBm.bmBits = b.bits;
                ds.dsBmih = b.header;
                if (!buffer) return sizeof(BITMAP);
                if (size >= static_cast<int>(sizeof(DIBSECTION))) return CopyOut(&ds, sizeof(DIBSECTION), size, buffer);
            }
            return CopyOut(&ds.dsBm, sizeof(BITMAP), size, buffer);
        }
        default: SetLastError(ERROR_INVALID_HANDLE); return 0;
    }
}

HPEN CreatePen(int style, int width, COLORREF color) {
    Guard lock(Lock());
    if (style < PS_SOLID || style > PS_INSIDEFRAME) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return static_cast<HPEN>(AddObject(MakePen(static_cast<UINT>(style), width, color)));
}

// Needs no lock of its own because CreatePen takes it and also checks the style.
HPEN CreatePenIndirect(const LOGPEN* pen) {
    if (!pen) return nullptr;
    return CreatePen(static_cast<int>(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor);
}

HBRUSH CreateSolidBrush(COLORREF color) {
    Guard lock(Lock());
    // The mask keeps only the three colour bytes of the COLORREF.
    return static_cast<HBRUSH>(AddObject(MakeBrush(BS_SOLID, color & 0x00FFFFFF)));
}

// Only solid and null brushes are supported; hatched and pattern styles fail with
// ERROR_INVALID_PARAMETER, as does a null pointer.
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) {
    if (!brush || (brush->lbStyle != BS_SOLID && brush->lbStyle != BS_NULL)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Guard lock(Lock());
    return static_cast<HBRUSH>(AddObject(MakeBrush(brush->lbStyle, brush->lbColor & 0x00FFFFFF)));
}

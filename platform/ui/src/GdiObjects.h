// The records behind GDI handles, the handle table and the one lock every GDI call holds.
#pragma once

#include <QImage>
#include <QPainter>
#include <QRegion>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "wingdi.h"

namespace qwin32::gdi {

// Every exported GDI call holds this lock for its whole run: objects may be used from any thread, and the text
// caches and font engines behind fonts are not thread-safe.
std::recursive_mutex& Lock();
using Guard = std::lock_guard<std::recursive_mutex>;

struct Object {
    explicit Object(DWORD type) : type(type) {}
    virtual ~Object() = default;
    const DWORD type;
    bool stock = false;
    // How many DC states (current and saved) hold the object; a selected object cannot be deleted.
    int selections = 0;
};

struct Pen : Object {
    Pen() : Object(OBJ_PEN) {}
    LOGPEN log{};
    bool dcPen = false;  // the DC_PEN stock pen: the DC's pen colour
};

struct Brush : Object {
    Brush() : Object(OBJ_BRUSH) {}
    LOGBRUSH log{};
    bool dcBrush = false;  // the DC_BRUSH stock brush: the DC's brush colour
};

class FontEngine;
struct Font : Object {
    Font() : Object(OBJ_FONT) {}
    LOGFONTW log{};
    // The engine last resolved, for the thread that resolved it (engines belong to their thread).
    std::weak_ptr<FontEngine> engine;
    std::thread::id thread;
    uint64_t generation = 0;
};

struct Dc;

// 32 bits per pixel, B, G, R, A in memory. Rows are kept in Windows' order: a bottom-up DIB section holds its
// bottom row first, and Row() maps picture rows to memory rows.
struct Bitmap : Object {
    Bitmap() : Object(OBJ_BITMAP) {}
    ~Bitmap() override;
    int width = 0;
    int height = 0;
    int stride = 0;
    uint8_t* bits = nullptr;
    bool section = false;
    bool bottomUp = false;
    BITMAPINFOHEADER header{};  // for DIB sections
    QImage image;               // Format_ARGB32 over bits, memory order
    Dc* owner = nullptr;        // the DC it is selected into
    uint32_t* Row(int y) { return reinterpret_cast<uint32_t*>(bits + static_cast<ptrdiff_t>(stride) * (bottomUp ? height - 1 - y : y)); }
    QRect Bounds() const { return QRect(0, 0, width, height); }
};

struct Region : Object {
    Region() : Object(OBJ_REGION) {}
    QRegion region;
};

struct DcState {
    HGDIOBJ penHandle = nullptr, brushHandle = nullptr, fontHandle = nullptr, bitmapHandle = nullptr;
    std::shared_ptr<Pen> pen;
    std::shared_ptr<Brush> brush;
    std::shared_ptr<Font> font;
    std::shared_ptr<Bitmap> bitmap;
    std::optional<QRegion> clip;  // device coordinates
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    COLORREF dcBrushColor = RGB(255, 255, 255);
    COLORREF dcPenColor = RGB(0, 0, 0);
    int bkMode = OPAQUE;
    int rop2 = R2_COPYPEN;
    int stretchMode = BLACKONWHITE;
    int polyFillMode = ALTERNATE;
    UINT textAlign = TA_LEFT | TA_TOP;
    QPoint viewportOrg, windowOrg, brushOrg, position;
};

struct Dc : Object {
    Dc() : Object(OBJ_MEMDC) {}
    ~Dc() override;
    DcState state;
    std::vector<DcState> saved;
    HWND window = nullptr;   // GetDC's window (null for the screen and memory DCs)
    bool released = false;   // made by GetDC: ReleaseDC deletes it
    // A window DC draws into its top-level window's surface: its device coordinates start at origin there, and
    // it draws only within system (surface coordinates), what of the window can be seen.
    QPoint origin;
    std::optional<QRegion> system;
    std::unique_ptr<QPainter> painter;
    QImage paintView;        // Format_RGB32 over the bitmap: drawing ignores and sets alpha as GDI does
    bool painterDirty = true;
    // The screen DC pictures the screen when its pixels are first used, not when it is made: most screen DCs
    // only measure text or ask the device's capabilities.
    bool screenPending = false;

    // Device offset of logical coordinates.
    QPoint Offset() const { return state.viewportOrg - state.windowOrg + origin; }
    // The bitmap drawn into or read (a pending screen picture is taken now); null without one.
    Bitmap* Target();
    // Bitmap bounds intersected with the clip region, in device coordinates.
    QRegion Visible();
};

// ---- the handle table
HGDIOBJ AddObject(std::shared_ptr<Object> object);
// The object behind a handle when it has one of the types (0 = any); else null and ERROR_INVALID_HANDLE.
std::shared_ptr<Object> Find(HGDIOBJ handle, DWORD type = 0, DWORD type2 = 0);
template <typename T>
std::shared_ptr<T> FindAs(HGDIOBJ handle, DWORD type, DWORD type2 = 0) {
    return std::static_pointer_cast<T>(Find(handle, type, type2));
}
std::shared_ptr<Dc> FindDc(HDC dc);
// Takes an object out of the table (its record lives on while something still holds it).
void RemoveObject(HGDIOBJ handle);
HGDIOBJ StockBitmap();

// ---- DC helpers
// The painter on the DC's bitmap with origin and clip applied (null without a bitmap).
QPainter* Painter(Dc& dc);
void EndPainter(Dc& dc);
// Drops the painters of every DC the bitmap is selected into, before it is read as a whole or changes.
void EndPainterOf(Bitmap& bitmap);

inline uint32_t PixelOf(COLORREF c) {
    return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
inline COLORREF ColorOf(uint32_t pixel) {
    return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
}
inline QColor QColorOf(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// The colour a brush argument stands for (system colour index + 1 included); false for a null brush or bad handle.
bool BrushColor(const Dc& dc, HBRUSH brush, uint32_t* pixel);
// The colour of the selected pen; false for a null pen.
bool PenColor(const Dc& dc, uint32_t* pixel, int* width, int* style);

// result of a ROP2 mode on pen p over destination d
uint32_t Rop2(int mode, uint32_t p, uint32_t d);
// Fills the device rectangle (clipped) with the pixel through a ROP2 mode.
void FillDevice(Dc& dc, const QRect& rect, uint32_t pixel, int rop2 = R2_COPYPEN);
// A logical rectangle in device coordinates, normalised.
QRect DeviceRect(const Dc& dc, int left, int top, int right, int bottom);

// A new bitmap of that size (32 bits, black); null when the size is out of range.
std::shared_ptr<Bitmap> NewBitmap(int width, int height);

// Narrows what a window DC may draw in (surface coordinates), as a paint's update region does.
void LimitWindowDc(HDC dc, const QRegion& region);

}  // namespace qwin32::gdi

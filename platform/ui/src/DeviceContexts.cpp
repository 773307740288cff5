// Device contexts: the record, object selection, the save stack, modes and origins, and the lazy painter.
#include <cstring>

#include "GdiObjects.h"
#include "UiBackend.h"
#include "qwin32ui.h"
#include "winbase.h"

namespace qwin32::gdi {
namespace {

// Counts (delta +1 or -1) that a DC state holds its objects; a bitmap knows the DC it is selected into.
void HoldObjects(Dc& dc, const DcState& state, int delta) {
    // A slot can be empty, as the bitmap is in a window DC without a surface.
    if (state.pen) state.pen->selections += delta;
    if (state.brush) state.brush->selections += delta;
    if (state.font) state.font->selections += delta;
    if (state.bitmap) {
        state.bitmap->selections += delta;
        // Saved states count as well, so the owner stays until the last state that holds the
        // bitmap lets go.
        state.bitmap->owner = state.bitmap->selections > 0 ? &dc : nullptr;
    }
}

std::shared_ptr<Dc> NewDc(HWND window) {
    auto dc = std::make_shared<Dc>();
    dc->window = window;
    // Each object is kept twice: the handle to answer to callers and the pointer that keeps it
    // alive. The selection counts are not raised here; the caller does that with HoldObjects once
    // the bitmap is in place.
    DcState& s = dc->state;
    s.penHandle = GetStockObject(BLACK_PEN);
    s.pen = FindAs<Pen>(s.penHandle, OBJ_PEN);
    s.brushHandle = GetStockObject(WHITE_BRUSH);
    s.brush = FindAs<Brush>(s.brushHandle, OBJ_BRUSH);
    s.fontHandle = GetStockObject(SYSTEM_FONT);
    s.font = FindAs<Font>(s.fontHandle, OBJ_FONT);
    return dc;
}

}  // namespace

QRegion Dc::Visible() {
    // Target may first have to take the picture of the screen, so it runs before the bitmap is
    // read. Without a bitmap nothing is visible.
    if (!Target()) return QRegion();
    QRegion bounds(state.bitmap->Bounds());
    if (system) bounds &= *system;
    return state.clip ? bounds.intersected(*state.clip) : bounds;
}

// The painter must end before the image it paints on is destroyed with the record.
Dc::~Dc() { EndPainter(*this); }

Bitmap* Dc::Target() {
    if (screenPending) {
        // Cleared before the attempt, so the picture is tried for once even if there is none to be
        // had.
        screenPending = false;
        const QImage screen = qwin32::ui::ScreenPicture();
        std::shared_ptr<Bitmap> picture = screen.isNull() ? nullptr : NewBitmap(screen.width(), screen.height());
        if (picture) {
            // Copied row by row, because the two images may pad their rows differently.
            for (int y = 0; y < screen.height(); ++y)
                std::memcpy(picture->Row(y), screen.constScanLine(y), static_cast<size_t>(screen.width()) * 4);
            // A screen DC never changes its bitmap, so its saved states take the picture too.
            state.bitmap = picture;
            for (DcState& s : saved) s.bitmap = picture;
            // One count for the current state and one for each saved one, as HoldObjects will take
            // them off again: with two saved states that is 3. The earlier HoldObjects calls
            // skipped the slot while it was empty.
            picture->selections += static_cast<int>(saved.size()) + 1;
            picture->owner = this;
            painterDirty = true;
        }
    }
    return state.bitmap.get();
}

QPainter* Painter(Dc& dc) {
    Bitmap* target = dc.Target();
    if (!target) return nullptr;
    if (!dc.painter) {
        // Wraps the bitmap's own pixels without a copy, so painting lands directly in the bitmap;
        // the bits must outlive the painter.
        dc.paintView = QImage(target->bits, target->width, target->height, target->stride, QImage::Format_RGB32);
        dc.painter = std::make_unique<QPainter>(&dc.paintView);
        dc.painterDirty = true;
    }
    // Transform and clip are set up again when something they depend on has changed; otherwise the
    // painter is handed out as the last caller left it.
    if (dc.painterDirty) {
        QPainter& p = *dc.painter;
        // Bottom-up bitmaps hold their rows in Windows' order: device row y is memory row height - 1 - y.
        const QTransform flip = target->bottomUp ? QTransform(1, 0, 0, -1, 0, target->height) : QTransform();
        // The clip is set under the flip alone, because Visible answers in device coordinates,
        // without the DC's offset. In a bottom-up bitmap of height 100, device row 0 lands in
        // memory row 99.
        p.setWorldTransform(flip);
        if (dc.state.clip || dc.system)
            p.setClipRegion(dc.Visible());
        else
            p.setClipping(false);
        // The offset applies first and the flip second; the other way round, a downward offset
        // would move the drawing up.
        p.setWorldTransform(QTransform::fromTranslate(dc.Offset().x(), dc.Offset().y()) * flip);
        dc.painterDirty = false;
    }
    return dc.painter.get();
}

void EndPainter(Dc& dc) {
    if (dc.painter) {
        // Ended before the image is dropped. The next Painter call builds both anew and marks them
        // dirty, so this can be called at any time.
        dc.painter->end();
        dc.painter.reset();
        dc.paintView = QImage();
    }
}

// For callers that have the bitmap and not the DC it is selected into; a bitmap without an owner
// has no painter to end.
void EndPainterOf(Bitmap& bitmap) {
    if (bitmap.owner) EndPainter(*bitmap.owner);
}

}  // namespace qwin32::gdi

using namespace qwin32::gdi;

HDC CreateCompatibleDC(HDC reference) {
    Guard lock(Lock());
    // A null reference is allowed, but a handle that names no DC fails the call.
    if (reference && !FindDc(reference)) return nullptr;
    auto dc = NewDc(nullptr);
    dc->state.bitmapHandle = StockBitmap();
    dc->state.bitmap = FindAs<Bitmap>(dc->state.bitmapHandle, OBJ_BITMAP);
    // Must follow the choice of the bitmap, or the stock bitmap's count would be too low when
    // DestroyDc takes it off.
    HoldObjects(*dc, dc->state, +1);
    return static_cast<HDC>(AddObject(dc));
}

namespace {
BOOL DestroyDc(HDC handle) {
    auto dc = FindDc(handle);
    if (!dc) return FALSE;
    // First of all, while the state still keeps the bitmap's pixels alive for the painter.
    EndPainter(*dc);
    HoldObjects(*dc, dc->state, -1);
    // Each SaveDC added a hold of its own, so a DC destroyed with states still saved has to give
    // those back too.
    for (const DcState& s : dc->saved) HoldObjects(*dc, s, -1);
    dc->saved.clear();
    dc->state = DcState();
    RemoveObject(handle);
    return TRUE;
}
}  // namespace

BOOL DeleteDC(HDC handle) {
    Guard lock(Lock());
    return DestroyDc(handle);
}

namespace {
// A window DC draws into the window's surface when the UI backend shows it; the screen DC holds a picture of the
// screen. Without them the DC measures and answers device capabilities but has no bitmap to draw into.
HDC WindowDc(HWND window, bool whole) {
    Guard lock(Lock());
    // A null window is valid and means the screen.
    if (window && !IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    auto dc = NewDc(window);
    // Marks a DC that ReleaseDC accepts; SelectObject refuses bitmaps on it, and GetDeviceCaps
    // answers the screen's size for it.
    dc->released = true;
    qwin32::ui::SurfaceView view;
    if (window && qwin32::ui::WindowSurface(window, whole, &view)) {
        dc->state.bitmap = view.surface;
        dc->origin = view.origin;
        dc->system = view.visible;
    } else if (!window) {
        // The picture is taken when Target is first called, so a screen DC used just for measuring
        // text does not pay for it.
        dc->screenPending = true;
    }
    HoldObjects(*dc, dc->state, +1);
    return static_cast<HDC>(AddObject(dc));
}
}  // namespace

void qwin32::gdi::LimitWindowDc(HDC handle, const QRegion& region) {
    Guard lock(Lock());
    auto dc = FindDc(handle);
    // DCs without a system region, such as memory DCs and the screen's, are left alone.
    if (!dc || !dc->system) return;
    // An intersection can only shrink the region, so no call widens what the window system
    // allowed.
    dc->system = dc->system->intersected(region);
    dc->painterDirty = true;
}

HDC GetDC(HWND window) { return WindowDc(window, false); }

HDC GetWindowDC(HWND window) { return WindowDc(window, true); }

int ReleaseDC(HWND window, HDC handle) {
    std::optional<QRegion> drawn;
    {
        Guard lock(Lock());
        auto dc = FindDc(handle);
        // Refuses memory DCs, and a DC that was obtained for another window.
        if (!dc || !dc->released || dc->window != window) return 0;
        // Copied out because DestroyDc drops the record. The surface is reported as drawn after
        // the block ends, when this lock is let go.
        drawn = dc->system;
        DestroyDc(handle);
    }
    // Reports the whole region the DC could draw in, not what was in fact drawn; without a system
    // region there is nothing to report.
    if (drawn) qwin32::ui::SurfaceDrawn(window, *drawn);
    return 1;
}

namespace {
// Puts a pen, brush or font into its slot of the DC state, moving the selection count; answers the previous handle.
template <typename T>
HGDIOBJ Swap(std::shared_ptr<T>& slot, HGDIOBJ& slotHandle, const std::shared_ptr<Object>& object, HGDIOBJ handle) {
    const HGDIOBJ previous = slotHandle;
    // The old object's count goes down while the slot still points to it, since the next line may
    // drop the last reference. The slot must not be empty, which NewDc sees to for pen, brush and
    // font.
    slot->selections--;
    slot = std::static_pointer_cast<T>(object);
    slot->selections++;
    slotHandle = handle;
    return previous;
}
}  // namespace

HGDIOBJ SelectObject(HDC handle, HGDIOBJ objectHandle) {
    Guard lock(Lock());
    auto dc = FindDc(handle);
    if (!dc) return nullptr;
    auto object = Find(objectHandle);
    // An unknown handle leaves the DC as it was.
    if (!object) return nullptr;
    DcState& s = dc->state;
    HGDIOBJ previous = nullptr;
    switch (object->type) {
        case OBJ_PEN: return Swap(s.pen, s.penHandle, object, objectHandle);
        case OBJ_BRUSH: return Swap(s.brush, s.brushHandle, object, objectHandle);
        case OBJ_FONT: return Swap(s.font, s.fontHandle, object, objectHandle);
        case OBJ_BITMAP: {
            auto bitmap = std::static_pointer_cast<Bitmap>(object);
            // Only memory DCs take bitmaps, and a bitmap lives in one DC at a time (stock bitmap aside).
            if (dc->released || (bitmap->owner && bitmap->owner != dc.get() && !bitmap->stock)) return nullptr;
            // The painter works on the pixels of the bitmap being taken out, so it has to end
            // before the exchange.
            EndPainter(*dc);
            previous = s.bitmapHandle;
            if (s.bitmap) {
                s.bitmap->selections--;
                // A saved state may still hold the old bitmap. After SaveDC its count is 2, so
                // selecting another leaves 1, and the bitmap stays with this DC for RestoreDC.
                if (s.bitmap->selections == 0) s.bitmap->owner = nullptr;
            }
            s.bitmap = bitmap;
            s.bitmap->selections++;
            s.bitmap->owner = dc.get();
            s.bitmapHandle = objectHandle;
            return previous;
        }
        case OBJ_REGION: {
            // The DC keeps a copy moved by its origin, so the region object stays free and gets no
            // selection count.
            dc->state.clip = static_cast<Region&>(*object).region.translated(dc->origin);
            dc->painterDirty = true;
            const QRegion& r = *dc->state.clip;
            // For a region the answer is its complexity and not the previous handle: empty, one
            // rectangle, or several.
            return reinterpret_cast<HGDIOBJ>(static_cast<LONG_PTR>(r.isEmpty() ? NULLREGION : r.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION));
        }
        default:
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
    }
}

HGDIOBJ GetCurrentObject(HDC handle, UINT type) {
    Guard lock(Lock());
    auto dc = FindDc(handle);
    if (!dc) return nullptr;
    switch (type) {
        case OBJ_PEN: return dc->state.penHandle;
        case OBJ_BRUSH: return dc->state.brushHandle;
        case OBJ_FONT: return dc->state.fontHandle;
        case OBJ_BITMAP: return dc->state.bitmapHandle;
        default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
    }
}

int SaveDC(HDC handle) {
    Guard lock(Lock());
    auto dc = FindDc(handle);
    if (!dc) return 0;
    // The copy shares the objects with the current state, hence the extra hold on each. The answer
    // is the new depth, counted from 1, which RestoreDC takes as a level.
    dc->saved.push_back(dc->state);
    HoldObjects(*dc, dc->state, +1);
    return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC handle, int level) {
    Guard lock(Lock());
    auto dc = FindDc(handle);
    if (!dc) return FALSE;
    const int depth = static_cast<int>(dc->saved.size());
    // Negative levels count back from the newest: with three states saved, -1 means 3 and -3 means
    // 1. Level 0 falls out in the next check.
    const int target = level < 0 ? depth + level + 1 : level;
    if (target < 1 || target > depth) return FALSE;
    // States newer than the target are thrown away and their holds given back.
    while (static_cast<int>(dc->saved.size()) > target) {
        HoldObjects(*dc, dc->saved.back(), -1);
        dc->saved.pop_back();
    }
    // The painter can stay if the bitmap is the same; a different bitmap needs a new one.
    if (dc->saved.back().bitmap != dc->state.bitmap) EndPainter(*dc);
    // The current state gives up its holds, while those of the saved state pass over with the
    // move, so nothing is added for it.
    HoldObjects(*dc, dc->state, -1);
    dc->state = std::move(dc->saved.back());
    dc->saved.pop_back();
    // The stock bitmap can be in several DCs at once, so its owner may name another DC by now.
    if (dc->state.bitmap) dc->state.bitmap->owner = dc.get();
    // Origins and clip may differ in the restored state even when the bitmap does not.
    dc->painterDirty = true;
    return TRUE;
}

int GetDeviceCaps(HDC handle, int index) {
    Guard lock(Lock());
    auto dc = FindDc(handle);
    if (!dc) return 0;
    switch (index) {
        case LOGPIXELSX:
        case LOGPIXELSY: return 96;
        case BITSPIXEL: return 32;
        case PLANES: return 1;
        // The customary answer for devices with more than 8 bits a pixel, which have no colour
        // table to count.
        case NUMCOLORS: return -1;
        case RASTERCAPS: return RC_BITBLT | RC_STRETCHBLT;
        // A memory DC answers its bitmap's size, the others the screen's. Testing released first
        // also keeps this query from taking a picture of the screen.
        case HORZRES: return !dc->released && dc->Target() ? dc->Target()->width : GetSystemMetrics(SM_CXSCREEN);
        case VERTRES: return !dc->released && dc->Target() ? dc->Target()->height : GetSystemMetrics(SM_CYSCREEN);
        default: return 0;
    }
}

namespace {
// Sets a DC field, answering its previous value (or the failure value for a bad handle).
template <typename T, typename Field>
T Exchange(HDC handle, T value, T failure, Field field, bool dirty = false) {
    Guard lock(Lock());
    auto dc = FindDc(handle);
    if (!dc) return failure;
    // The callable picks the field and answers a reference to it, so one function serves all the
    // setters and the lock is held over both read and write.
    T& slot = field(dc->state);
    T previous = slot;
    slot = value;
    if (dirty) dc->painterDirty = true;
    return previous;
}
// The reading side of Exchange: a bad handle gives the failure value, and nothing is marked dirty.
template <typename T, typename Field>
T Read(HDC handle, T failure, Field field) {
    Guard lock(Lock());
    auto dc = FindDc(handle);
    return dc ? field(dc->state) : failure;
}
}  // namespace

// Dropping the top byte keeps a stored colour from ever equalling CLR_INVALID, so a previous
// colour cannot be mistaken for a failure: 0xFF123456 is kept as 0x123456.
COLORREF SetTextColor(HDC dc, COLORREF c) { return Exchange<COLORREF>(dc, c & 0xFFFFFF, CLR_INVALID, [](DcState& s) -> COLORREF& { return s.textColor; }); }
COLORREF GetTextColor(HDC dc) { return Read<COLORREF>(dc, CLR_INVALID, [](DcState& s) { return s.textColor; }); }
COLORREF SetBkColor(HDC dc, COLORREF c) { return Exchange<COLORREF>(dc, c & 0xFFFFFF, CLR_INVALID, [](DcState& s) -> COLORREF& { return s.bkColor; }); }
COLORREF GetBkColor(HDC dc) { return Read<COLORREF>(dc, CLR_INVALID, [](DcState& s) { return s.bkColor; }); }
COLORREF SetDCBrushColor(HDC dc, COLORREF c) { return Exchange<COLORREF>(dc, c & 0xFFFFFF, CLR_INVALID, [](DcState& s) -> COLORREF& { return s.dcBrushColor; }); }
COLORREF GetDCBrushColor(HDC dc) { return Read<COLORREF>(dc, CLR_INVALID, [](DcState& s) { return s.dcBrushColor; }); }
COLORREF SetDCPenColor(HDC dc, COLORREF c) { return Exchange<COLORREF>(dc, c & 0xFFFFFF, CLR_INVALID, [](DcState& s) -> COLORREF& { return s.dcPenColor; }); }
COLORREF GetDCPenColor(HDC dc) { return Read<COLORREF>(dc, CLR_INVALID, [](DcState& s) { return s.dcPenColor; }); }

int SetBkMode(HDC dc, int mode) {
    // An unknown mode changes nothing and answers 0, which is no valid mode and so is plainly a
    // failure.
    if (mode != TRANSPARENT && mode != OPAQUE) return 0;
    return Exchange<int>(dc, mode, 0, [](DcState& s) -> int& { return s.bkMode; });
}
int GetBkMode(HDC dc) { return Read<int>(dc, 0, [](DcState& s) { return s.bkMode; }); }
int SetROP2(HDC dc, int mode) {
    // The raster operations are numbered without gaps, so checking the two ends is enough.
    if (mode < R2_BLACK || mode > R2_WHITE) return 0;
    return Exchange<int>(dc, mode, 0, [](DcState& s) -> int& { return s.rop2; });
}
int GetROP2(HDC dc) { return Read<int>(dc, 0, [](DcState& s) { return s.rop2; }); }
int SetStretchBltMode(HDC dc, int mode) {
    if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
    return Exchange<int>(dc, mode, 0, [](DcState& s) -> int& { return s.stretchMode; });
}
int GetStretchBltMode(HDC dc) { return Read<int>(dc, 0, [](DcState& s) { return s.stretchMode; }); }
int SetPolyFillMode(HDC dc, int mode) {
    if (mode != ALTERNATE && mode != WINDING) return 0;
    return Exchange<int>(dc, mode, 0, [](DcState& s) -> int& { return s.polyFillMode; });
}
// The flags are stored unchecked. The failure value is GDI_ERROR because 0 is a real alignment,
// left and top.
UINT SetTextAlign(HDC dc, UINT align) { return Exchange<UINT>(dc, align, GDI_ERROR, [](DcState& s) -> UINT& { return s.textAlign; }); }
UINT GetTextAlign(HDC dc) { return Read<UINT>(dc, GDI_ERROR, [](DcState& s) { return s.textAlign; }); }

namespace {
// The member pointer chooses which point of the state is set, so origins and current position
// share this code.
BOOL SetPoint(HDC handle, QPoint DcState::*field, QPoint value, bool relative, LPPOINT previous) {
    Guard lock(Lock());
    auto dc = FindDc(handle);
    if (!dc) return FALSE;
    QPoint& slot = dc->state.*field;
    // Written before the slot changes; a null pointer means the caller does not want the old
    // value.
    if (previous) *previous = POINT{slot.x(), slot.y()};
    slot = relative ? slot + value : value;
    // Marked for whichever point changed, so even a MoveToEx makes the next Painter call set up
    // transform and clip again.
    dc->painterDirty = true;
    return TRUE;
}
BOOL GetPoint(HDC handle, QPoint DcState::*field, LPPOINT point) {
    Guard lock(Lock());
    auto dc = FindDc(handle);
    if (!dc || !point) return FALSE;
    *point = POINT{(dc->state.*field).x(), (dc->state.*field).y()};
    return TRUE;
}
}  // namespace

BOOL SetViewportOrgEx(HDC dc, int x, int y, LPPOINT previous) { return SetPoint(dc, &DcState::viewportOrg, QPoint(x, y), false, previous); }
// The one caller that passes relative: dx and dy are added to the present origin instead of
// replacing it.
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, LPPOINT previous) { return SetPoint(dc, &DcState::viewportOrg, QPoint(dx, dy), true, previous); }
BOOL GetViewportOrgEx(HDC dc, LPPOINT origin) { return GetPoint(dc, &DcState::viewportOrg, origin); }
BOOL SetWindowOrgEx(HDC dc, int x, int y, LPPOINT previous) { return SetPoint(dc, &DcState::windowOrg, QPoint(x, y), false, previous); }
BOOL GetWindowOrgEx(HDC dc, LPPOINT origin) { return GetPoint(dc, &DcState::windowOrg, origin); }
BOOL SetBrushOrgEx(HDC dc, int x, int y, LPPOINT previous) { return SetPoint(dc, &DcState::brushOrg, QPoint(x, y), false, previous); }
BOOL GetBrushOrgEx(HDC dc, LPPOINT origin) { return GetPoint(dc, &DcState::brushOrg, origin); }
BOOL MoveToEx(HDC dc, int x, int y, LPPOINT previous) { return SetPoint(dc, &DcState::position, QPoint(x, y), false, previous); }
BOOL GetCurrentPositionEx(HDC dc, LPPOINT position) { return GetPoint(dc, &DcState::position, position); }

// The painter stays the DC's own, so the caller must not delete it or keep it: selecting another
// bitmap, restoring a state with a different one or deleting the DC ends it. Null means a bad
// handle or a DC with no bitmap to draw into.
QPainter* qwin32::DcPainter(HDC handle) {
    Guard lock(Lock());
    auto dc = FindDc(handle);
    return dc ? Painter(*dc) : nullptr;
}

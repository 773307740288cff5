// Skinned scroll bars (see SkinScroll.h).
#include "SkinScroll.h"

#include <algorithm>
#include <map>
#include <new>
#include <string>

namespace {

// Takes over a window's scroll bars: SkinScroll_Init hangs a Record on the window as a property
// and puts SkinProc in front of its window procedure. WM_NCCALCSIZE then reserves strips below and
// right of the client area, painting fills them from bitmaps, and mouse and timer input becomes
// WM_HSCROLL and WM_VSCROLL messages to the same window. A native bar takes its numbers from
// Windows and mirrors them in the Record; for other bars the Record's copy is the only source.
// Sending a scroll message can end in SkinScroll_Uninit, so code that sends one looks the Record
// up again before touching it.
const wchar_t kProperty[] = L"DrawScrollSubclassPtr";
// The three timers run on the skinned window itself and share its id space. SkinProc recognises
// them by the range from kFirstRepeatTimer to kLeaveTimer, so the ids must stay consecutive and in
// this order.
constexpr UINT_PTR kFirstRepeatTimer = 65533;
constexpr UINT_PTR kRepeatTimer = 65534;
constexpr UINT_PTR kLeaveTimer = 65535;
constexpr int kMinThumb = 6;

// The order must match kBitmapFiles. kCorner has to stay last before the count, because it also
// serves as the number of bitmaps that get a turned copy.
enum BitmapIndex { kBack, kUp, kUpDown, kDown, kDownDown, kThumb, kThumbDown, kThumbHot, kCorner, kBitmapCount };
const wchar_t* const kBitmapFiles[kBitmapCount] = {L"backgnd.bmp",  L"upbtn.bmp",       L"upbtn_dn.bmp",
                                                   L"dnbtn.bmp",    L"dnbtn_dn.bmp",    L"thumbbtn.bmp",
                                                   L"thumbbtn_dn.bmp", L"thumbbtn_fcs.bmp", L"corner.bmp"};

// One bar's state. Both lengths stay -1 until the first WM_NCCALCSIZE has read the system metrics,
// and BarRect gives an empty rectangle until then.
struct BarState {
    int mode = 0;  // 0 automatic, 1 always, 2 never
    bool visible = false;
    // For a bar that is not native, nMin is the distance of one line step and positions start at
    // 0; nMax and nPage keep their usual roles.
    SCROLLINFO info{sizeof(SCROLLINFO), 0, 0, 0, 0, 0, 0};
    int arrowLength = -1;
    int thickness = -1;
    // True: Windows holds the scroll numbers and info follows them. False: info is all there is,
    // and the real scroll functions are not called for this bar.
    bool native = true;
    int minThumb = kMinThumb;
};

// rect is in client coordinates and is refreshed by UpdateParts. captured lasts from press to
// release; pressed also drops while the pointer is off the part, which changes the picture and
// pauses repeating.
struct Part {
    RECT rect{};
    bool hot = false;
    bool captured = false;
    bool pressed = false;
};

// Parts of a bar in order: background, first arrow, second arrow, thumb.
enum PartIndex { kPartBack, kPartFirst, kPartSecond, kPartThumb };

// The bitmaps of one skin folder: read once and shared by every window skinned from that folder, for the
// process's life (each chat window has four editors, each with its bars).
struct SkinBitmaps {
    // Loaded from the files as they are; an entry stays null when its file cannot be read, and
    // that part is then not drawn.
    HBITMAP vertical[kBitmapCount] = {};
    HBITMAP horizontal[kCorner] = {};  // the first eight turned a quarter
};

// What a window needs for drawing and for the press in progress. pressedPart points into this
// object's own parts array, so a Skin must not be copied or moved while a button is down; it is
// null between presses.
struct Skin {
    Part* pressedPart = nullptr;
    POINT clickPoint{};
    POINT movePoint{};
    bool tracking = false;
    // The message and scroll code that the held button repeats; WM_NULL and -1 when nothing is
    // held.
    UINT pressMessage = WM_NULL;
    int pressCode = -1;
    Part parts[2][4];  // [0] horizontal, [1] vertical
    // Distance from the thumb's start to the pointer at the moment of the press, so that the thumb
    // does not jump when the drag begins.
    int dragOffset = 0;
    const SkinBitmaps* bitmaps = nullptr;
};

// Everything kept for one skinned window. The window property holds the only lasting pointer to
// it; SkinScroll_Init creates it, and SkinScroll_Uninit frees it together with its skin.
struct Record {
    WNDPROC previous = nullptr;
    BarState bars[2];  // SB_HORZ, SB_VERT
    int borderLeft = 0, borderRight = 0, borderTop = 0, borderBottom = 0;
    bool suspended = false;
    Skin* skin = nullptr;
};

Record* Find(HWND window) { return window ? static_cast<Record*>(GetPropW(window, kProperty)) : nullptr; }

bool IsBar(int bar) { return bar == SB_HORZ || bar == SB_VERT; }

// The real scroll state counts without a record, for other bars and for native bars.
bool RealCounts(const Record* record, int bar) {
    // The order of the tests matters: IsBar has to come before the indexing, because bars has
    // entries for SB_HORZ and SB_VERT only.
    return record == nullptr || !IsBar(bar) || record->bars[bar].native;
}

// The greatest position a thumb can reach. With nMax 100 and nPage 20 it is 80; a page of 0 counts
// as 1 and gives 99. A page as large as nMax gives 0 or less, so callers test for that or clamp
// it.
int Range(const SCROLLINFO& si) { return si.nMax - std::max(static_cast<int>(si.nPage), 1); }

// Turns a bitmap a quarter to the left: the top edge becomes the left edge, so an arrow pointing
// up points left. A source 16 wide and 18 high gives 18 by 16, with pixel (15, 0) landing on (0,
// 0) and (0, 0) on (0, 15). The result is a new bitmap that the caller owns; null for a null
// source.
HBITMAP TurnBitmap(HWND window, HBITMAP source) {
    BITMAP info{};
    if (source == nullptr || GetObjectW(source, sizeof(info), &info) == 0) return nullptr;
    const int w = info.bmWidth, h = info.bmHeight;
    HDC windowDc = GetWindowDC(window);
    HDC from = CreateCompatibleDC(windowDc);
    HDC to = CreateCompatibleDC(windowDc);
    HBITMAP turned = CreateCompatibleBitmap(windowDc, h, w);
    HGDIOBJ oldFrom = SelectObject(from, source);
    HGDIOBJ oldTo = SelectObject(to, turned);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const COLORREF c = GetPixel(from, x, y);
            if (c != CLR_INVALID) SetPixel(to, y, w - 1 - x, c);
        }
    // A bitmap can be selected into only one DC at a time, so both are taken out again before the
    // DCs go and the bitmaps are used for drawing.
    SelectObject(from, oldFrom);
    SelectObject(to, oldTo);
    DeleteDC(from);
    DeleteDC(to);
    ReleaseDC(window, windowDc);
    return turned;
}

std::wstring DefaultSkinFolder() {
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A result of MAX_PATH means the path was cut off, and its last slash might then not be the
    // one before the program's file name, so it counts as a failure.
    if (n == 0 || n >= MAX_PATH) return std::wstring();
    std::wstring folder(path, n);
    const size_t slash = folder.find_last_of(L"/\\");
    folder = slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1);
    return folder + L"scrlpic/";
}

const SkinBitmaps& SharedBitmaps(HWND window, const std::wstring& base) {
    // The map is never deleted, so its handles last until the process ends. std::map also keeps
    // its elements in place when others are added, which the pointers in every Skin depend on.
    // Nothing locks it, so callers must share one thread.
    static auto* loaded = new std::map<std::wstring, SkinBitmaps>();
    const auto [it, added] = loaded->try_emplace(base);
    SkinBitmaps& bitmaps = it->second;
    // A folder is tried once only; files that failed to load the first time stay null for later
    // windows too.
    if (!added) return bitmaps;
    if (!base.empty())
        for (int i = 0; i < kBitmapCount; ++i)
            bitmaps.vertical[i] = static_cast<HBITMAP>(
                LoadImageW(nullptr, (base + kBitmapFiles[i]).c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    for (int i = 0; i < kCorner; ++i) bitmaps.horizontal[i] = TurnBitmap(window, bitmaps.vertical[i]);
    return bitmaps;
}

// Returns null only when memory runs out; missing bitmaps still give a skin, whose bars take room
// and input but are not drawn.
Skin* MakeSkin(HWND window, const wchar_t* folder) {
    Skin* skin = new (std::nothrow) Skin();
    if (skin == nullptr) return nullptr;
    // Without a folder that can be found there are no bitmaps: the parts stay undrawn.
    std::wstring base = folder ? std::wstring(folder) : DefaultSkinFolder();
    if (!base.empty() && base.back() != L'/' && base.back() != L'\\') base += L'/';
    skin->bitmaps = &SharedBitmaps(window, base);
    return skin;
}

// The bitmaps are left alone because other windows share them.
void FreeSkin(Skin* skin) { delete skin; }

// SWP_FRAMECHANGED makes Windows send WM_NCCALCSIZE although neither size nor place changes;
// SkinProc uses that message to give or take back the strips of the bars.
void RecomputeFrame(HWND window) {
    SetWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---- geometry (client coordinates; the bars lie outside the client area, below and right of it)

struct Geometry {
    RECT bar{};    // empty when the bar is hidden or has no room
    int start = 0;  // along the bar
    int length = 0;
    int arrow = 0;
    int trackStart = 0;
    int track = 0;
    int thumb = 0;
    int thumbStart = 0;  // along the bar
};

RECT BarRect(HWND window, const Record& r, int bar) {
    RECT out{0, 0, 0, 0};
    const BarState& b = r.bars[bar];
    // Visibility alone is not enough: the thickness is unknown before the first WM_NCCALCSIZE.
    if (!b.visible || b.thickness <= 0) return out;
    RECT client{};
    GetClientRect(window, &client);
    // The client area excludes both bars, so the horizontal bar stops before the vertical one and the corner.
    if (bar == SB_HORZ) {
        out = RECT{0, client.bottom, client.right, client.bottom + b.thickness};
    } else {
        out = RECT{client.right, 0, client.right + b.thickness, client.bottom};
    }
    return out;
}

// Works out where everything on a bar lies. Take a vertical bar 200 long with thickness and arrow
// 16, nMax 100, nPage 25 and nPos 30: the track starts at 16 and is 168 long, the thumb is 25 *
// 168 / 100 = 42, the range is 75, the offset is 30 * 126 / 75, rounded to 50, and the thumb
// starts at 66. Without room for a track, the thumb stays 0.
Geometry Measure(HWND window, const Record& r, int bar) {
    Geometry g;
    g.bar = BarRect(window, r, bar);
    const BarState& b = r.bars[bar];
    const bool horizontal = bar == SB_HORZ;
    g.start = horizontal ? g.bar.left : g.bar.top;
    g.length = horizontal ? g.bar.right - g.bar.left : g.bar.bottom - g.bar.top;
    if (g.length <= 0) return g;
    // On a very short bar the two arrows share the length in halves and do not overlap.
    g.arrow = std::min(b.arrowLength, g.length / 2);
    g.trackStart = g.start + b.thickness;
    g.track = std::max(0, g.length - 2 * b.thickness);
    if (g.track <= 0) return g;
    const SCROLLINFO& si = b.info;
    g.thumb = si.nPage > 0 && si.nMax > 0 ? MulDiv(static_cast<int>(si.nPage), g.track, si.nMax) : 0;
    // The lower limit keeps the thumb of a very long document large enough to grab; the track's
    // length still wins when it is shorter.
    g.thumb = std::min(std::max(g.thumb, b.minThumb), g.track);
    const int range = Range(si);
    int offset = 0;
    // A page as large as the range, or a thumb that fills the track, leaves the thumb at the start.
    if (si.nMax > 0 && range > 0 && g.track > g.thumb) offset = MulDiv(si.nPos, g.track - g.thumb, range);
    // The clamp keeps the thumb between the arrows even when the position lies outside the range,
    // as when content has shrunk.
    g.thumbStart = g.trackStart + std::min(std::max(offset, 0), g.track - g.thumb);
    return g;
}

// Builds a rectangle from two points along the bar, with the bar's full width across it.
RECT Along(const Geometry& g, int bar, int from, int to) {
    return bar == SB_HORZ ? RECT{from, g.bar.top, to, g.bar.bottom} : RECT{g.bar.left, from, g.bar.right, to};
}

// Writes the rectangles only and leaves the hot, captured and pressed flags as they are, so it can
// run in the middle of a press. Drawing and pointer tests read these stored rectangles, so it must
// run first.
void UpdateParts(HWND window, Record& r) {
    for (int bar = 0; bar < 2; ++bar) {
        const Geometry g = Measure(window, r, bar);
        Part* parts = r.skin->parts[bar];
        parts[kPartBack].rect = g.bar;
        if (g.length <= 0) {
            for (int i = 1; i < 4; ++i) parts[i].rect = RECT{0, 0, 0, 0};
            continue;
        }
        parts[kPartFirst].rect = Along(g, bar, g.start, g.start + g.arrow);
        parts[kPartSecond].rect = Along(g, bar, g.start + g.length - g.arrow, g.start + g.length);
        parts[kPartThumb].rect = g.thumb > 0 ? Along(g, bar, g.thumbStart, g.thumbStart + g.thumb) : RECT{0, 0, 0, 0};
    }
}

// The scroll code at a client point of a bar: 0 and 1 the arrows, 5 the thumb, 2 and 3 the page areas; -1 none.
int HitCode(HWND window, const Record& r, int bar, POINT p) {
    // Measures afresh and does not rely on stored rectangles. In the example at Measure, y 5 is
    // the first arrow, 40 pages up, 80 is on the thumb, which covers 66 to 107, 150 pages down,
    // and 184 onwards is the second arrow.
    const Geometry g = Measure(window, r, bar);
    if (g.length <= 0 || !PtInRect(&g.bar, p)) return -1;
    const int along = bar == SB_HORZ ? p.x : p.y;
    if (along < g.start + g.arrow) return SB_LINEUP;
    if (along >= g.start + g.length - g.arrow) return SB_LINEDOWN;
    // A thumb that fills the track leaves nothing to drag or page, so only the arrows answer.
    if (g.thumb >= g.track) return -1;
    if (along >= g.thumbStart && along < g.thumbStart + g.thumb) return SB_THUMBTRACK;
    return along < g.thumbStart ? SB_PAGEUP : SB_PAGEDOWN;
}

// ---- painting

void DrawStretched(HDC dc, HBITMAP bitmap, const RECT& to) {
    BITMAP info{};
    if (bitmap == nullptr || GetObjectW(bitmap, sizeof(info), &info) == 0) return;
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, bitmap);
    StretchBlt(dc, to.left, to.top, to.right - to.left, to.bottom - to.top, memory, 0, 0, info.bmWidth, info.bmHeight,
               SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
}

// A thumb keeps its first and last pixel line and stretches the rest between them.
void DrawThumb(HDC dc, HBITMAP bitmap, const RECT& to, bool horizontal) {
    BITMAP info{};
    if (bitmap == nullptr || GetObjectW(bitmap, sizeof(info), &info) == 0) return;
    const int length = horizontal ? to.right - to.left : to.bottom - to.top;
    if (length <= 0) return;
    // Below three pixels no middle is left between the two end lines.
    if (length < 3) return DrawStretched(dc, bitmap, to);
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, bitmap);
    const int w = info.bmWidth, h = info.bmHeight;
    if (horizontal) {
        const int height = to.bottom - to.top;
        StretchBlt(dc, to.left, to.top, 1, height, memory, 0, 0, 1, h, SRCCOPY);
        // A bitmap 16 wide drawn 42 long keeps columns 0 and 15 unscaled and stretches columns 1
        // to 14 over the 40 pixels between. std::max keeps the source width above 0 for very
        // narrow bitmaps.
        StretchBlt(dc, to.left + 1, to.top, length - 2, height, memory, 1, 0, std::max(1, w - 2), h, SRCCOPY);
        StretchBlt(dc, to.right - 1, to.top, 1, height, memory, w - 1, 0, 1, h, SRCCOPY);
    } else {
        const int width = to.right - to.left;
        StretchBlt(dc, to.left, to.top, width, 1, memory, 0, 0, w, 1, SRCCOPY);
        StretchBlt(dc, to.left, to.top + 1, width, length - 2, memory, 0, 1, w, std::max(1, h - 2), SRCCOPY);
        StretchBlt(dc, to.left, to.bottom - 1, width, 1, memory, 0, h - 1, w, 1, SRCCOPY);
    }
    SelectObject(memory, old);
    DeleteDC(memory);
}

void DrawBar(HDC dc, const Skin& skin, int bar) {
    const bool horizontal = bar == SB_HORZ;
    // The horizontal set has no kCorner entry; PaintBars takes the corner from the vertical set.
    HBITMAP const* set = horizontal ? skin.bitmaps->horizontal : skin.bitmaps->vertical;
    const Part* parts = skin.parts[bar];
    // The background covers the whole bar, so it has to come before the arrows and the thumb.
    DrawStretched(dc, set[kBack], parts[kPartBack].rect);
    DrawStretched(dc, parts[kPartFirst].pressed ? set[kUpDown] : set[kUp], parts[kPartFirst].rect);
    DrawStretched(dc, parts[kPartSecond].pressed ? set[kDownDown] : set[kDown], parts[kPartSecond].rect);
    const Part& thumb = parts[kPartThumb];
    DrawThumb(dc, thumb.pressed ? set[kThumbDown] : thumb.hot ? set[kThumbHot] : set[kThumb], thumb.rect, horizontal);
}

// Brings each bar's visibility up to date; true when one changed (the frame is then recomputed).
bool UpdateVisibility(HWND window, Record& r) {
    bool changed = false;
    for (int bar = 0; bar < 2; ++bar) {
        BarState& b = r.bars[bar];
        SCROLLINFO si{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
        // For a native bar this fetches the numbers Windows holds now, picking up changes made
        // without the functions below; for other bars it returns the copy itself.
        if (SkinScroll_GetScrollInfo(window, bar, &si)) {
            b.info.nMin = si.nMin;
            b.info.nMax = si.nMax;
            b.info.nPage = si.nPage;
            b.info.nPos = si.nPos;
            b.info.nTrackPos = si.nTrackPos;
        }
        bool visible = b.visible;
        // An automatic bar shows when the page is set and not larger than nMax: with nMax 99, a
        // page of 99 shows it and a page of 100 hides it.
        if (b.mode == 0) visible = b.info.nPage != 0 && static_cast<int>(b.info.nPage) <= b.info.nMax;
        if (b.mode == 1) visible = true;
        if (b.mode == 2) {
            b.visible = false;  // never shown; not a change
            continue;
        }
        if (visible != b.visible) {
            b.visible = visible;
            changed = true;
        }
    }
    return changed;
}

void PaintBars(HWND window, Record& r) {
    // Windows sets these style bits again when it shows a bar of its own; they are removed at each
    // painting so that its bars do not appear beside the skinned ones.
    DWORD style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
    if (style & (WS_HSCROLL | WS_VSCROLL)) SetWindowLongW(window, GWL_STYLE, static_cast<LONG>(style & ~(WS_HSCROLL | WS_VSCROLL)));
    if (r.suspended || r.skin == nullptr) return;
    // A changed visibility moves the client area, so drawing now would use the old layout. The new
    // frame and the invalidation bring another paint message, which comes back here with the
    // visibility settled.
    if (UpdateVisibility(window, r)) {
        RecomputeFrame(window);
        InvalidateRect(window, nullptr, TRUE);
        return;
    }
    UpdateParts(window, r);
    RECT windowRect{};
    GetWindowRect(window, &windowRect);
    const int width = windowRect.right - windowRect.left, height = windowRect.bottom - windowRect.top;
    if (width <= 0 || height <= 0) return;
    // The canvas covers the bars and their corner only (client coordinates), not the whole window: the bars are
    // drawn again at every change of the scroll information.
    const bool both = r.bars[SB_HORZ].visible && r.bars[SB_VERT].visible;
    RECT box{};
    // UnionRect ignores empty rectangles, so a bar without room adds nothing to the box.
    for (int bar = 0; bar < 2; ++bar)
        if (r.bars[bar].visible) UnionRect(&box, &box, &r.skin->parts[bar][kPartBack].rect);
    RECT corner{};
    if (both) {
        const RECT& h = r.skin->parts[SB_HORZ][kPartBack].rect;
        const RECT& v = r.skin->parts[SB_VERT][kPartBack].rect;
        corner = RECT{v.left, h.top, v.right, h.bottom};
        UnionRect(&box, &box, &corner);
    }
    if (IsRectEmpty(&box)) return;
    HDC windowDc = GetWindowDC(window);
    HDC memory = CreateCompatibleDC(windowDc);
    HBITMAP canvas = CreateCompatibleBitmap(windowDc, box.right - box.left, box.bottom - box.top);
    HGDIOBJ old = SelectObject(memory, canvas);
    SetStretchBltMode(memory, HALFTONE);
    // Client coordinates of the bars become window coordinates of the window DC and box-relative ones of the canvas.
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    // The window DC counts from the window's corner, client coordinates from the client area's.
    // With a border of 2 pixels, a bar at client x 300 is drawn at window x 302.
    const int dx = origin.x - windowRect.left, dy = origin.y - windowRect.top;
    // Drawing uses client coordinates through the shifted origin, while the source of the copy is
    // given relative to the box. The origin is therefore reset for BitBlt and shifted back for the
    // next part.
    auto copy = [&](const RECT& rc) {
        SetViewportOrgEx(memory, 0, 0, nullptr);
        BitBlt(windowDc, rc.left + dx, rc.top + dy, rc.right - rc.left, rc.bottom - rc.top, memory, rc.left - box.left,
               rc.top - box.top, SRCCOPY);
        SetViewportOrgEx(memory, -box.left, -box.top, nullptr);
    };
    SetViewportOrgEx(memory, -box.left, -box.top, nullptr);
    for (int bar = 0; bar < 2; ++bar) {
        if (!r.bars[bar].visible) continue;
        DrawBar(memory, *r.skin, bar);
        copy(r.skin->parts[bar][kPartBack].rect);
    }
    if (both) {
        DrawStretched(memory, r.skin->bitmaps->vertical[kCorner], corner);
        copy(corner);
    }
    // The canvas must be out of the DC before it can be deleted.
    SelectObject(memory, old);
    DeleteObject(canvas);
    DeleteDC(memory);
    ReleaseDC(window, windowDc);
}

// ---- input

bool CanScroll(const SCROLLINFO& si) {
    // Tells whether a press on an arrow or page area has anything to move. A page of 60 with nMax
    // 50 has not; the cast keeps the comparison signed.
    return si.nMax >= static_cast<int>(si.nPage) && si.nMin < si.nMax && si.nMax != 0;
}

// Does one line or page step. A native bar's window gets the plain code and moves itself; for
// other bars the new position is worked out here and announced as SB_THUMBTRACK.
void ScrollStep(HWND window, Record& r, UINT message, int code) {
    const int bar = message == WM_HSCROLL ? SB_HORZ : SB_VERT;
    BarState& b = r.bars[bar];
    if (b.native) {
        SendMessageW(window, message, MAKEWPARAM(code, 0), 0);
    } else {
        const SCROLLINFO& si = b.info;
        int position = si.nPos;
        switch (code) {
        case SB_LINEUP: position -= si.nMin; break;
        case SB_LINEDOWN: position += si.nMin; break;
        case SB_PAGEUP: position -= static_cast<int>(si.nPage); break;
        case SB_PAGEDOWN: position += static_cast<int>(si.nPage); break;
        default: break;
        }
        // With line step 20, nMax 500, nPage 100 and position 390, a line down gives 410, which is
        // cut to the range, 400.
        position = std::min(std::max(position, 0), std::max(0, Range(si)));
        // The position is stored before the message goes out, so a handler that asks for it gets
        // the new one. The message carries only the low 16 bits of it.
        SkinScroll_SetScrollPos(window, bar, position, FALSE);
        SendMessageW(window, message, MAKEWPARAM(SB_THUMBTRACK, position), 0);
    }
    // The handler may have removed the skin or destroyed the window; r is only compared here, and
    // used only if it is still the window's record.
    if (Find(window) == &r) PaintBars(window, r);
}

int BarOfMessage(UINT message) { return message == WM_HSCROLL ? SB_HORZ : SB_VERT; }

LRESULT CallPrevious(Record* r, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return r && r->previous ? CallWindowProcW(r->previous, window, message, wParam, lParam)
                            : DefWindowProcW(window, message, wParam, lParam);
}

// Starts a press on an arrow, a page area or the thumb. A handled press returns 0 without reaching
// the previous procedure, since the default handling would start Windows' own scroll bar tracking.
LRESULT OnPress(HWND window, Record& r, WPARAM hit, POINT screen, UINT message, WPARAM wParam, LPARAM lParam) {
    Skin& skin = *r.skin;
    POINT p = screen;
    ScreenToClient(window, &p);
    const int bar = hit == HTHSCROLL ? SB_HORZ : SB_VERT;
    UpdateParts(window, r);
    const int code = HitCode(window, r, bar, p);
    skin.clickPoint = p;
    skin.movePoint = p;
    skin.pressCode = code;
    skin.pressMessage = bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL;
    Part* parts = skin.parts[bar];
    Part* part = nullptr;
    switch (code) {
    case SB_LINEUP: part = &parts[kPartFirst]; break;
    case SB_LINEDOWN: part = &parts[kPartSecond]; break;
    case SB_PAGEUP:
    case SB_PAGEDOWN: part = &parts[kPartBack]; break;
    // Pressing the thumb scrolls nothing by itself; OnMove does the work, and the repeat timer
    // ignores this code.
    case SB_THUMBTRACK: {
        Part& thumb = parts[kPartThumb];
        thumb.captured = true;
        thumb.pressed = true;
        skin.pressedPart = &thumb;
        // A press at y 80 on a thumb that starts at 66 stores 14.
        skin.dragOffset = (bar == SB_HORZ ? p.x - thumb.rect.left : p.y - thumb.rect.top);
        SetTimer(window, kFirstRepeatTimer, 300, nullptr);
        SetCapture(window);
        PaintBars(window, r);
        return 0;
    }
    default:
        skin.pressCode = -1;
        skin.pressMessage = WM_NULL;
        return CallPrevious(&r, window, message, wParam, lParam);
    }
    part->captured = true;
    part->pressed = true;
    skin.pressedPart = part;
    // The first step comes at once, the next ones after a pause of 300 ms and then every 100 ms.
    if (CanScroll(r.bars[bar].info)) ScrollStep(window, r, skin.pressMessage, code);
    if (Find(window) != &r) return 0;
    SetTimer(window, kFirstRepeatTimer, 300, nullptr);
    // With the capture, moves outside the window keep arriving, and they and the release come as
    // client messages: SkinProc waits for WM_LBUTTONUP to end the press.
    SetCapture(window);
    return 0;
}

void OnMove(HWND window, Record& r, POINT p) {
    Skin& skin = *r.skin;
    skin.movePoint = p;
    // The first move starts a timer that checks every 100 ms whether the pointer has left the
    // window; OnTimer clears the flag when it has.
    if (!skin.tracking) {
        skin.tracking = true;
        SetTimer(window, kLeaveTimer, 100, nullptr);
    }
    UpdateParts(window, r);
    for (auto& bar : skin.parts)
        for (Part& part : bar) part.hot = false;
    // Sliding off the held part releases its picture and pauses repeating; sliding back resumes
    // both. A thumb drag goes on regardless, because it depends on captured.
    if (skin.pressedPart) skin.pressedPart->pressed = skin.pressedPart->captured && PtInRect(&skin.pressedPart->rect, p);
    for (int bar = 0; bar < 2; ++bar) {
        if (!r.bars[bar].visible || !PtInRect(&skin.parts[bar][kPartBack].rect, p)) continue;
        Part* parts = skin.parts[bar];
        if (PtInRect(&parts[kPartFirst].rect, p)) parts[kPartFirst].hot = true;
        else if (PtInRect(&parts[kPartSecond].rect, p)) parts[kPartSecond].hot = true;
        else if (PtInRect(&parts[kPartThumb].rect, p)) parts[kPartThumb].hot = true;
        else parts[kPartBack].hot = true;
    }
    if (skin.pressCode == SB_THUMBTRACK && skin.pressedPart && skin.pressedPart->captured) {
        const int bar = BarOfMessage(skin.pressMessage);
        BarState& b = r.bars[bar];
        const Geometry g = Measure(window, r, bar);
        const int along = bar == SB_HORZ ? p.x : p.y;
        const int free = g.track - g.thumb;
        // Continuing the example at Measure with a drag offset of 14: the pointer at y 110 gives
        // 110 - 14 - 16 = 80 of 126 free pixels, and 75 * 80 / 126 rounds to position 48.
        const int offset = std::min(std::max(along - skin.dragOffset - g.trackStart, 0), std::max(free, 0));
        const int range = Range(b.info);
        // A thumb that fills the track has nowhere to go: the position stays at 0.
        int position = free > 0 && range > 0 ? MulDiv(range, offset, free) : 0;
        position = std::min(std::max(position, 0), std::max(range, 0));
        if (position != b.info.nPos) {
            SendMessageW(window, skin.pressMessage, MAKEWPARAM(SB_THUMBTRACK, position), 0);
            if (Find(window) != &r) return;
            SCROLLINFO now{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
            SkinScroll_GetScrollInfo(window, bar, &now);
            // The window may have moved its real position itself while handling the message, and
            // that choice then stands. If the position read back still equals the copy but not the
            // dragged one, the dragged position is stored here.
            if (now.nPos != position && now.nPos == b.info.nPos) SkinScroll_SetScrollPos(window, bar, position, FALSE);
        }
    }
    PaintBars(window, r);
}

void OnTimer(HWND window, Record& r, UINT_PTR id) {
    Skin& skin = *r.skin;
    if (id == kFirstRepeatTimer) {
        // SetTimer repeats until it is stopped, so the one-time pause ends itself and hands over
        // to the faster timer.
        KillTimer(window, kFirstRepeatTimer);
        if (skin.pressedPart && skin.pressedPart->captured) SetTimer(window, kRepeatTimer, 100, nullptr);
    } else if (id == kRepeatTimer) {
        Part* part = skin.pressedPart;
        // The timer keeps running while the pointer is off the part, so coming back resumes the
        // steps without a new press.
        if (part == nullptr || !part->pressed || skin.pressCode == SB_THUMBTRACK || skin.pressCode < 0) return;
        const int bar = BarOfMessage(skin.pressMessage);
        UpdateParts(window, r);
        const Part* parts = skin.parts[bar];
        const Geometry g = Measure(window, r, bar);
        if (skin.pressCode == SB_PAGEUP || skin.pressCode == SB_PAGEDOWN) {
            // Paging stops once the thumb has arrived under the pointer; otherwise it would run
            // past and then on to the end. A later move over the bar sets pressed again.
            if (PtInRect(&parts[kPartThumb].rect, skin.movePoint)) {
                part->pressed = false;
                return;
            }
        } else if (g.thumbStart <= g.trackStart || g.thumbStart + g.thumb >= g.trackStart + g.track) {
            // The thumb touches an arrow: the line steps stop.
            const bool atStart = g.thumbStart <= g.trackStart;
            if ((skin.pressCode == SB_LINEUP && atStart) || (skin.pressCode == SB_LINEDOWN && !atStart) ||
                g.thumb >= g.track) {
                part->pressed = false;
                return;
            }
        }
        ScrollStep(window, r, skin.pressMessage, skin.pressCode);
    } else if (id == kLeaveTimer) {
        POINT cursor{};
        GetCursorPos(&cursor);
        RECT windowRect{};
        GetWindowRect(window, &windowRect);
        // The test uses the whole window with its bars, so passing from the client area onto a bar
        // does not count as leaving.
        if (!PtInRect(&windowRect, cursor)) {
            skin.tracking = false;
            KillTimer(window, kLeaveTimer);
            PostMessageW(window, WM_MOUSELEAVE, 0, 0);
        }
    }
}

// Turns the wheel by one step a message; only the sign of delta counts. Without a positive nMin
// there is no step size, and the window gets an ordinary line message to handle itself.
void OnWheel(HWND window, Record& r, short delta) {
    BarState& b = r.bars[SB_VERT];
    const int step = b.info.nMin;
    if (step <= 0) {
        SendMessageW(window, WM_VSCROLL, MAKEWPARAM(delta < 0 ? SB_LINEDOWN : SB_LINEUP, 0), 0);
        return;
    }
    int position = b.info.nPos;
    if (delta < 0) {
        // With step 40, nMax 500, nPage 100 and position 380, turning down gives 400, not 420. The
        // next line keeps a position already beyond that limit from jumping back up.
        position = std::min(position + step, b.info.nMax - static_cast<int>(b.info.nPage));
        position = std::max(position, b.info.nPos);
    } else {
        position = std::max(position - step, 0);
    }
    SkinScroll_SetScrollPos(window, SB_VERT, position, FALSE);
    SendMessageW(window, WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, position), 0);
}

LRESULT CALLBACK SkinProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The record is missing once the skin is removed, yet another subclass may still call this
    // procedure; messages then get the default handling.
    Record* r = Find(window);
    if (r == nullptr || r->skin == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_PAINT:
    case WM_NCPAINT: {
        // The previous procedure paints first, because its drawing of the frame would otherwise
        // cover the bars.
        const LRESULT result = CallPrevious(r, window, message, wParam, lParam);
        if (Find(window) == r) PaintBars(window, *r);
        return result;
    }
    case WM_NCCALCSIZE: {
        // The bits must be gone before the previous procedure calculates, or Windows would reserve
        // room for its own bars as well.
        const DWORD style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
        if (style & (WS_HSCROLL | WS_VSCROLL))
            SetWindowLongW(window, GWL_STYLE, static_cast<LONG>(style & ~(WS_HSCROLL | WS_VSCROLL)));
        // lParam points to a different structure depending on wParam, but in both cases the first
        // rectangle is the window's on entry and the client area's on return.
        RECT* rect = wParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0] : reinterpret_cast<RECT*>(lParam);
        const RECT before = rect ? *rect : RECT{};
        const LRESULT result = CallPrevious(r, window, message, wParam, lParam);
        if (rect == nullptr) return result;
        r->borderLeft = rect->left - before.left;
        r->borderTop = rect->top - before.top;
        r->borderRight = before.right - rect->right;
        r->borderBottom = before.bottom - rect->bottom;
        BarState& h = r->bars[SB_HORZ];
        BarState& v = r->bars[SB_VERT];
        // Read at every calculation, so a changed system size is followed; a system value of 17
        // gives 16.
        h.arrowLength = GetSystemMetrics(SM_CXHSCROLL) - 1;
        h.thickness = GetSystemMetrics(SM_CYHSCROLL) - 1;
        v.arrowLength = GetSystemMetrics(SM_CYVSCROLL) - 1;
        v.thickness = GetSystemMetrics(SM_CXVSCROLL) - 1;
        // A bar takes its strip only when the client area is at least that large, so the rectangle
        // never turns negative here.
        if (h.visible && rect->bottom - rect->top >= h.thickness) rect->bottom -= h.thickness;
        if (v.visible && rect->right - rect->left >= v.thickness) rect->right -= v.thickness;
        return result;
    }
    case WM_NCHITTEST: {
        // The casts keep the sign: screen coordinates are negative on a monitor left of or above
        // the main one.
        POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        ScreenToClient(window, &p);
        for (int bar = 0; bar < 2; ++bar) {
            const RECT rc = BarRect(window, *r, bar);
            // These codes make Windows deliver presses on the strips as non-client messages, with
            // the code in wParam naming the bar.
            if (r->bars[bar].visible && PtInRect(&rc, p)) return bar == SB_HORZ ? HTHSCROLL : HTVSCROLL;
        }
        return CallPrevious(r, window, message, wParam, lParam);
    }
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
        if (wParam == HTHSCROLL || wParam == HTVSCROLL) {
            const POINT screen{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            return OnPress(window, *r, wParam, screen, message, wParam, lParam);
        }
        return CallPrevious(r, window, message, wParam, lParam);
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONUP:
    case WM_NCMBUTTONDOWN:
    case WM_NCMBUTTONUP:
        // Swallowed, so that the default handling does not open its scroll menu over a skinned
        // bar.
        if (wParam == HTHSCROLL || wParam == HTVSCROLL) return 0;
        return CallPrevious(r, window, message, wParam, lParam);
    case WM_NCMOUSEMOVE:
    case WM_MOUSEMOVE: {
        POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        // Non-client moves carry screen coordinates, client moves client ones; OnMove expects the
        // latter.
        if (message == WM_NCMOUSEMOVE) ScreenToClient(window, &p);
        OnMove(window, *r, p);
        if (Find(window) != r) return 0;
        return CallPrevious(r, window, message, wParam, lParam);
    }
    case WM_LBUTTONUP: {
        // The first-pause timer may still be running; when it fires, it finds no held part and
        // ends without starting the repeats.
        KillTimer(window, kRepeatTimer);
        if (GetCapture() == window) ReleaseCapture();
        if (r->skin->pressedPart) {
            r->skin->pressedPart->captured = false;
            r->skin->pressedPart->pressed = false;
        }
        r->skin->pressedPart = nullptr;
        r->skin->pressMessage = WM_NULL;
        r->skin->pressCode = -1;
        PaintBars(window, *r);
        return CallPrevious(r, window, message, wParam, lParam);
    }
    case WM_TIMER:
        // The message still goes on to the previous procedure afterwards, whichever timer it
        // belongs to.
        if (wParam >= kFirstRepeatTimer && wParam <= kLeaveTimer) OnTimer(window, *r, wParam);
        if (Find(window) != r) return 0;
        return CallPrevious(r, window, message, wParam, lParam);
    case WM_MOUSEWHEEL:
        OnWheel(window, *r, static_cast<short>(HIWORD(wParam)));
        if (Find(window) != r) return 0;
        return CallPrevious(r, window, message, wParam, lParam);
    case WM_MOUSELEAVE:
        for (auto& bar : r->skin->parts)
            for (Part& part : bar) part.hot = false;
        PaintBars(window, *r);
        return CallPrevious(r, window, message, wParam, lParam);
    case WM_NCDESTROY: {
        // Copied first, because SkinScroll_Uninit deletes the record, and the previous procedure
        // must still receive this last message.
        const WNDPROC previous = r->previous;
        SkinScroll_Uninit(window);
        return previous ? CallWindowProcW(previous, window, message, wParam, lParam)
                        : DefWindowProcW(window, message, wParam, lParam);
    }
    default:
        return CallPrevious(r, window, message, wParam, lParam);
    }
}

// The flag chooses how the bars are brought up to date, not whether: TRUE recalculates the whole
// frame, FALSE only paints the bars again.
void Redraw(HWND window, Record* r, BOOL redraw) {
    if (redraw) {
        RecomputeFrame(window);
    } else if (r) {
        PaintBars(window, *r);
    }
}

}  // namespace

int SkinScroll_Init(HWND window, const wchar_t* folder) {
    // A second call for a skinned window changes nothing and returns 0; otherwise SkinProc would
    // be stored as its own previous procedure and call itself without end.
    if (!IsWindow(window) || Find(window)) return 0;
    Skin* skin = MakeSkin(window, folder);
    if (skin == nullptr) return 0;
    Record* r = new (std::nothrow) Record();
    if (r == nullptr) {
        FreeSkin(skin);
        return 0;
    }
    r->skin = skin;
    for (int bar = 0; bar < 2; ++bar) {
        SCROLLINFO si{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
        if (GetScrollInfo(window, bar, &si)) r->bars[bar].info = si;
        r->bars[bar].info.cbSize = sizeof(SCROLLINFO);
    }
    // The property has to be set before the procedure is exchanged, since SkinProc needs the
    // record from its first message on.
    SetPropW(window, kProperty, r);
    ShowScrollBar(window, SB_BOTH, FALSE);
    r->previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SkinProc)));
    // Gives the bars their thickness through WM_NCCALCSIZE; they start hidden, and painting then
    // decides which are shown.
    RecomputeFrame(window);
    return 1;
}

BOOL SkinScroll_Uninit(HWND window) {
    Record* r = Find(window);
    if (r == nullptr) return FALSE;
    // Removed first, so that callers further up the stack which compare Find with their record see
    // that it is gone.
    RemovePropW(window, kProperty);
    // Only when SkinProc is still the outermost procedure: with another subclass on top, writing
    // here would cut that one off.
    if (GetWindowLongPtrW(window, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&SkinProc))
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(r->previous));
    for (UINT_PTR id : {kFirstRepeatTimer, kRepeatTimer, kLeaveTimer}) KillTimer(window, id);
    if (GetCapture() == window) ReleaseCapture();
    FreeSkin(r->skin);
    delete r;
    RecomputeFrame(window);
    return TRUE;
}

BOOL SkinScroll_GetScrollInfo(HWND window, int bar, LPSCROLLINFO info) {
    if (info == nullptr) return FALSE;
    Record* r = Find(window);
    if (RealCounts(r, bar) && GetScrollInfo(window, bar, info)) return TRUE;
    if (r == nullptr || !IsBar(bar)) return FALSE;
    // Answers for bars that are not native and where Windows gives no information. The mask in
    // info is not looked at: all five values are written.
    const SCROLLINFO& copy = r->bars[bar].info;
    info->nMin = copy.nMin;
    info->nMax = copy.nMax;
    info->nPage = copy.nPage;
    info->nPos = copy.nPos;
    info->nTrackPos = copy.nTrackPos;
    return TRUE;
}

int SkinScroll_SetScrollInfo(HWND window, int bar, LPCSCROLLINFO info, BOOL redraw) {
    if (info == nullptr) return 0;
    Record* r = Find(window);
    // FALSE keeps Windows from drawing its own bar. A bar that is not native has no real result
    // and returns -1.
    const int result = RealCounts(r, bar) ? SetScrollInfo(window, bar, info, FALSE) : -1;
    if (r == nullptr || !IsBar(bar)) return result;
    SCROLLINFO& copy = r->bars[bar].info;
    SCROLLINFO real{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
    if (r->bars[bar].native && GetScrollInfo(window, bar, &real)) {
        // Read back and not taken from info, because Windows may limit the position and applies
        // only the fields named in the mask.
        copy = real;
        copy.cbSize = sizeof(SCROLLINFO);
    } else {
        // Without Windows' numbers every field is taken over whatever the mask says, so the caller
        // must fill in all of them.
        copy.nMin = info->nMin;
        copy.nMax = info->nMax;
        copy.nPage = info->nPage;
        copy.nPos = info->nPos;
        copy.nTrackPos = info->nTrackPos;
    }
    Redraw(window, r, redraw);
    return result;
}

int SkinScroll_GetScrollPos(HWND window, int bar) {
    Record* r = Find(window);
    if (RealCounts(r, bar)) {
        const int real = GetScrollPos(window, bar);
        // GetScrollPos returns 0 both for position 0 and on failure, so for a skinned bar a 0 is
        // answered from the copy.
        if (real > 0 || r == nullptr || !IsBar(bar)) return real;
    }
    return r && IsBar(bar) ? r->bars[bar].info.nPos : 0;
}

BOOL SkinScroll_GetScrollRange(HWND window, int bar, LPINT minimum, LPINT maximum) {
    Record* r = Find(window);
    int lo = 0, hi = 0;
    if (RealCounts(r, bar) && GetScrollRange(window, bar, &lo, &hi)) {
        if (minimum) *minimum = lo;
        if (maximum) *maximum = hi;
        return TRUE;
    }
    if (r == nullptr || !IsBar(bar)) {
        if (minimum) *minimum = 0;
        if (maximum) *maximum = 0;
        return FALSE;
    }
    // For a bar that is not native this is the line step, as in BarState.
    if (minimum) *minimum = r->bars[bar].info.nMin;
    if (maximum) *maximum = r->bars[bar].info.nMax;
    return TRUE;
}

int SkinScroll_SetScrollPos(HWND window, int bar, int position, BOOL redraw) {
    Record* r = Find(window);
    const int result = RealCounts(r, bar) ? SetScrollPos(window, bar, position, FALSE) : -1;
    if (r == nullptr || !IsBar(bar)) return result;
    SCROLLINFO real{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
    if (r->bars[bar].native && GetScrollInfo(window, bar, &real)) {
        r->bars[bar].info = real;
        r->bars[bar].info.cbSize = sizeof(SCROLLINFO);
    } else {
        // Stored as given, without a limit; ScrollStep and OnWheel limit the position before they
        // call.
        r->bars[bar].info.nPos = position;
    }
    Redraw(window, r, redraw);
    return result;
}

int SkinScroll_SetScrollRange(HWND window, int bar, int minimum, int maximum, BOOL redraw) {
    Record* r = Find(window);
    const int result = RealCounts(r, bar) ? SetScrollRange(window, bar, minimum, maximum, FALSE) : 1;
    if (r == nullptr || !IsBar(bar)) return result;
    SCROLLINFO real{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
    if (r->bars[bar].native && GetScrollInfo(window, bar, &real)) {
        r->bars[bar].info = real;
        r->bars[bar].info.cbSize = sizeof(SCROLLINFO);
    } else {
        // Page and position stay as they were; only a native bar has them read again.
        r->bars[bar].info.nMin = minimum;
        r->bars[bar].info.nMax = maximum;
    }
    Redraw(window, r, redraw);
    return result;
}

// Sets the visibility directly. In automatic mode the next painting decides again from the
// numbers, so a lasting choice needs SkinScroll_SetBarMode.
BOOL SkinScroll_ShowScrollBar(HWND window, int bar, BOOL show) {
    Record* r = Find(window);
    if (r == nullptr) return ShowScrollBar(window, bar, show);
    if (bar != SB_HORZ && bar != SB_VERT && bar != SB_BOTH) return FALSE;
    bool changed = false;
    for (int b = 0; b < 2; ++b) {
        if (bar != SB_BOTH && bar != b) continue;
        changed = changed || r->bars[b].visible != (show != FALSE);
        r->bars[b].visible = show != FALSE;
    }
    if (changed) {
        RecomputeFrame(window);
        InvalidateRect(window, nullptr, TRUE);
    }
    return TRUE;
}

BOOL SkinScroll_SetBarMode(HWND window, int bar, int mode) {
    Record* r = Find(window);
    if (r == nullptr || (bar != SB_HORZ && bar != SB_VERT && bar != SB_BOTH)) return FALSE;
    for (int b = 0; b < 2; ++b) {
        if (bar != SB_BOTH && bar != b) continue;
        // The frame is not recalculated here; a bar made visible by mode 1 gets its strip at the
        // next WM_NCCALCSIZE.
        r->bars[b].mode = mode;
        if (mode == 1) r->bars[b].visible = true;
    }
    return TRUE;
}

BOOL SkinScroll_SetSuspended(HWND window, BOOL suspended) {
    Record* r = Find(window);
    if (r == nullptr) return FALSE;
    // Only drawing stops: the strips keep their room and still take mouse input. Recalculating the
    // frame brings the bars back when drawing resumes.
    r->suspended = suspended != FALSE;
    RecomputeFrame(window);
    return TRUE;
}

BOOL SkinScroll_SetNative(HWND window, int bar, BOOL native) {
    Record* r = Find(window);
    if (r == nullptr || (bar != SB_HORZ && bar != SB_VERT && bar != SB_BOTH)) return FALSE;
    for (int b = 0; b < 2; ++b)
        if (bar == SB_BOTH || bar == b) r->bars[b].native = native != FALSE;
    return TRUE;
}

BOOL SkinScroll_GetBarRect(HWND window, int bar, LPRECT rect) {
    Record* r = Find(window);
    // A hidden bar still returns TRUE, with an empty rectangle; a shown one is given in client
    // coordinates, outside the client area.
    if (r == nullptr || !IsBar(bar) || rect == nullptr) return FALSE;
    *rect = BarRect(window, *r, bar);
    return TRUE;
}

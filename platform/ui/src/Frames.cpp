// The non-client area in the classic look, drawn with GDI into the window's surface: the frame of its style, a flat
// caption band with the title and the system buttons, the client edge and standard scroll bars. The geometry is
// the window core's: the client rectangle it computed and the caption band above it.
#include <algorithm>
#include <string>

#include "UiBackend.h"
#include "windows.h"

namespace qwin32::ui {
namespace {

// The button faces are 16 pixels wide in an 18-pixel slot, since each is drawn from the slot's
// left edge to 2 pixels short of its right.
constexpr int kCaption = 19;
constexpr int kButton = 18;
constexpr int kScrollBar = 17;

// Returns the border thickness in pixels. The thickest style is tested first because the bits
// overlap: WS_CAPTION contains both WS_BORDER and WS_DLGFRAME, so a captioned window without a
// sizing frame gets 3 and not 1.
int FrameOf(LONG style, LONG exStyle) {
    if (style & WS_THICKFRAME) return 4;
    if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME)) return 3;
    if (style & WS_BORDER) return 1;
    return 0;
}

// The brush comes from the stock table, so it is not deleted here.
void Fill(HDC dc, RECT r, int color) { FillRect(dc, &r, GetSysColorBrush(color)); }

// LineTo leaves out the end point, so callers pass a coordinate one step past the last pixel they
// want painted.
void Line(HDC dc, int x0, int y0, int x1, int y1) {
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
}

// A raised button face with a glyph: 0 close, 1 maximize, 2 minimize, 3-6 arrows up, down, left, right.
void Button(HDC dc, RECT r, int glyph, bool enabled = true) {
    Fill(dc, r, COLOR_BTNFACE);
    DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    HGDIOBJ old = SelectObject(dc, pen);
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    switch (glyph) {
    case 0:
        // The second pass repeats both diagonals one pixel to the right, which makes the cross two
        // pixels thick. Each diagonal covers the seven rows from cy - 3 to cy + 3.
        for (int d = 0; d < 2; ++d) {
            Line(dc, cx - 4 + d, cy - 3, cx + 3 + d, cy + 4);
            Line(dc, cx + 2 + d, cy - 3, cx - 5 + d, cy + 4);
        }
        break;
    case 1: {
        RECT box{cx - 4, cy - 4, cx + 5, cy + 4};
        FrameRect(dc, &box, GetSysColorBrush(COLOR_BTNTEXT));
        // A second row under the top edge thickens it into the title bar of the little window.
        Line(dc, box.left, box.top + 1, box.right, box.top + 1);
        break;
    }
    case 2:
        Line(dc, cx - 4, cy + 3, cx + 3, cy + 3);
        Line(dc, cx - 4, cy + 2, cx + 3, cy + 2);
        break;
    default:
        // A small filled triangle pointing its way.
        for (int i = 0; i < 4; ++i) {
            // Step i draws a line of 2 * i + 1 pixels, so the four steps give 1, 3, 5 and 7. For
            // the up arrow the single pixel is at cy - 2 and the 7-pixel base at cy + 1; the other
            // directions mirror or turn this.
            if (glyph == 3) Line(dc, cx - i, cy - 2 + i, cx + i + 1, cy - 2 + i);
            if (glyph == 4) Line(dc, cx - i, cy + 1 - i, cx + i + 1, cy + 1 - i);
            if (glyph == 5) Line(dc, cx - 2 + i, cy - i, cx - 2 + i, cy + i + 1);
            if (glyph == 6) Line(dc, cx + 1 - i, cy - i, cx + 1 - i, cy + i + 1);
        }
        break;
    }
    // The old object goes back first because DeleteObject returns FALSE for one that is still
    // selected, and the pen would then stay in the table.
    SelectObject(dc, old);
    DeleteObject(pen);
}

// A scroll bar in bar (window coordinates): arrows at both ends, the track and the thumb where SCROLLINFO puts it.
void ScrollBar(HDC dc, HWND window, int which, RECT bar) {
    const bool vertical = which == SB_VERT;
    const int length = vertical ? bar.bottom - bar.top : bar.right - bar.left;
    // A bar too short for two full arrows is split between them: a length of 20 gives two arrows
    // of 10 and an empty track.
    const int arrow = std::min(kScrollBar, length / 2);
    RECT first = bar, second = bar;
    if (vertical) {
        first.bottom = bar.top + arrow;
        second.top = bar.bottom - arrow;
    } else {
        first.right = bar.left + arrow;
        second.left = bar.right - arrow;
    }
    // Everything but the size and mask starts at zero, so if no scroll data is filled in, nMax
    // equals nMin and the bar is drawn disabled.
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(window, which, &si);
    // The range is inclusive, so 0 to 99 holds 100 units. A page of 100 shows them all and
    // disables the bar; a page of 99 still leaves one step to scroll.
    const bool enabled = si.nMax > si.nMin && static_cast<int>(si.nPage) <= si.nMax - si.nMin;
    Button(dc, first, vertical ? 3 : 5, enabled);
    Button(dc, second, vertical ? 4 : 6, enabled);
    RECT track = bar;
    if (vertical) {
        track.top = first.bottom;
        track.bottom = second.top;
    } else {
        track.left = first.right;
        track.right = second.left;
    }
    Fill(dc, track, COLOR_SCROLLBAR);
    const int trackLength = vertical ? track.bottom - track.top : track.right - track.left;
    // The track must hold the smallest thumb of 8 pixels. This also keeps the clamp below valid,
    // as std::clamp needs its lower bound not to exceed the upper.
    if (!enabled || trackLength < 8) return;
    const int range = si.nMax - si.nMin + 1;
    // The thumb takes the share of the track that the page takes of the range: a track of 166 with
    // range 100 and page 25 gives 166 * 25 / 100 = 41. Without a page it is as long as an arrow
    // button. The product is formed in 64 bits because large ranges would overflow an int.
    int thumb = si.nPage ? static_cast<int>(static_cast<long long>(trackLength) * si.nPage / range) : kScrollBar;
    thumb = std::clamp(thumb, 8, trackLength);
    // The span is the distance from nMin to the last position that still shows a full page. With
    // range 100 and page 25 it is 75, so position 30 puts a 41-pixel thumb at 125 * 30 / 75 = 50,
    // and position 75 puts it flush with the track's end.
    const int span = range - std::max<int>(static_cast<int>(si.nPage), 1);
    const int at = span > 0 ? static_cast<int>(static_cast<long long>(trackLength - thumb) * (si.nPos - si.nMin) / span) : 0;
    RECT box = track;
    if (vertical) {
        box.top = track.top + at;
        box.bottom = box.top + thumb;
    } else {
        box.left = track.left + at;
        box.right = box.left + thumb;
    }
    Fill(dc, box, COLOR_BTNFACE);
    DrawEdge(dc, &box, EDGE_RAISED, BF_RECT);
}

}  // namespace

// Paints from the outside in: border, caption, client edge, then scroll bars. Later steps draw
// over the border's fill, so the order matters.
void DrawFrame(HWND window) {
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    const LONG exStyle = GetWindowLongW(window, GWL_EXSTYLE);
    HDC dc = GetWindowDC(window);
    if (!dc) return;
    RECT wr, cr;
    GetWindowRect(window, &wr);
    GetClientRect(window, &cr);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    const int width = wr.right - wr.left, height = wr.bottom - wr.top;
    // The window DC has its origin at the window's top left corner, so the client rectangle is
    // moved there from screen coordinates. A window at (100, 100) whose client area starts at
    // (104, 123) gets left 4 and top 23.
    const RECT client = {origin.x - wr.left, origin.y - wr.top, origin.x - wr.left + cr.right, origin.y - wr.top + cr.bottom};
    // Everything outside the client area is ours; the client area stays the window's.
    ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);
    const int f = FrameOf(style, exStyle);
    RECT all{0, 0, width, height};
    if (f == 1) {
        FrameRect(dc, &all, GetSysColorBrush(COLOR_WINDOWFRAME));
    } else if (f > 1) {
        Fill(dc, all, (style & WS_THICKFRAME) ? COLOR_ACTIVEBORDER : COLOR_BTNFACE);
        DrawEdge(dc, &all, EDGE_RAISED, BF_RECT);
    }
    RECT inner{f, f, width - f, height - f};
    // WS_CAPTION is two bits, so the whole mask is compared; a plain WS_BORDER window would pass a
    // simple non-zero test.
    if ((style & WS_CAPTION) == WS_CAPTION) {
        HWND root = GetAncestor(window, GA_ROOT);
        // Activation belongs to the top-level window, so that is what is compared. A captioned
        // child is painted active regardless.
        const bool active = GetActiveWindow() == root || (style & WS_CHILD);
        RECT band{f, f, width - f, f + kCaption};
        Fill(dc, band, active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
        int right = band.right;
        if (style & WS_SYSMENU) {
            const int top = band.top + 2, bottom = band.bottom - 2;
            Button(dc, RECT{right - kButton, top, right - 2, bottom}, 0);
            right -= kButton;
            // The two boxes come as a pair: if either style is set both are drawn, with the absent
            // one greyed. With band.right at 96, close spans 78 to 94, maximize 60 to 76 and
            // minimize 42 to 58, and the title must then end before 42.
            if (!(exStyle & WS_EX_TOOLWINDOW) && (style & (WS_MAXIMIZEBOX | WS_MINIMIZEBOX))) {
                Button(dc, RECT{right - kButton, top, right - 2, bottom}, 1, (style & WS_MAXIMIZEBOX) != 0);
                Button(dc, RECT{right - 2 * kButton, top, right - kButton - 2, bottom}, 2, (style & WS_MINIMIZEBOX) != 0);
                right -= 2 * kButton;
            }
        }
        // The extra character is room for the terminator that GetWindowTextW writes; the resize
        // then cuts the string to the length actually copied.
        std::wstring title(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
        title.resize(static_cast<size_t>(GetWindowTextW(window, title.data(), static_cast<int>(title.size()))));
        // A negative height asks for a character height of 12 pixels rather than a cell height.
        HFONT font = CreateFontW(-12, 0, 0, 0, FW_BOLD, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, L"宋体");
        HGDIOBJ oldFont = SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
        RECT text{band.left + 4, band.top, right - 2, band.bottom};
        DrawTextW(dc, title.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS | DT_NOPREFIX);
        SelectObject(dc, oldFont);
        DeleteObject(font);
        inner.top += kCaption;
    }
    if (exStyle & WS_EX_CLIENTEDGE) {
        DrawEdge(dc, &inner, EDGE_SUNKEN, BF_RECT);
        inner = RECT{inner.left + 2, inner.top + 2, inner.right - 2, inner.bottom - 2};
    }
    const bool v = (style & WS_VSCROLL) != 0, h = (style & WS_HSCROLL) != 0;
    // The bars lie just outside the client rectangle, so the clip set above does not cut them off.
    // The square where they meet belongs to neither and is filled separately.
    if (v) ScrollBar(dc, window, SB_VERT, RECT{client.right, client.top, client.right + kScrollBar, client.bottom});
    if (h) ScrollBar(dc, window, SB_HORZ, RECT{client.left, client.bottom, client.right, client.bottom + kScrollBar});
    if (v && h) Fill(dc, RECT{client.right, client.bottom, client.right + kScrollBar, client.bottom + kScrollBar}, COLOR_BTNFACE);
    ReleaseDC(window, dc);
}

}  // namespace qwin32::ui

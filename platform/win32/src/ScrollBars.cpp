// The standard scroll bars of a window: their information calls, their parts, and DefWindowProc's tracking of a
// press on them (arrows and the track repeat after 400 ms, then every 100 ms; the thumb sends its position).
#include <algorithm>

#include "Windows.h"
#include "qwin32.h"

namespace qwin32::detail {
namespace {

// In pixels; also the thumb's length when no page size is set.
constexpr int kArrow = 17;
constexpr int kMinThumb = 8;
constexpr int kThumb = 100;  // ScrollHitLocked's answer for the thumb
constexpr DWORD kFirstRepeat = 400;
constexpr DWORD kRepeat = 100;

// The accepted values also index Window::scroll, so SB_BOTH has to be dealt with before any
// indexing.
bool ValidBar(int bar) { return bar == SB_HORZ || bar == SB_VERT; }

// The highest position that still shows a full page: 0 to 99 with a page of 10 gives 90. Without a
// page the whole range can be reached, and the answer never falls below nMin.
int MaxPos(const SCROLLINFO& si) {
    const int page = si.nPage ? static_cast<int>(si.nPage) - 1 : 0;
    return std::max(si.nMin, si.nMax - page);
}

// A thumbLength of 0 means the bar has no thumb.
struct Layout {
    int start = 0;   // of the bar along its axis (window coordinates)
    int length = 0;
    int arrow = 0;
    int thumbStart = 0;  // relative to start
    int thumbLength = 0;
};

Layout LayoutLocked(const Window& w, int bar) {
    const RECT r = ScrollBarRectLocked(w, bar);
    Layout l;
    l.start = bar == SB_VERT ? r.top : r.left;
    l.length = bar == SB_VERT ? r.bottom - r.top : r.right - r.left;
    // A short bar shares its length between the arrows: 20 pixels give 10 each and no track.
    l.arrow = std::min(kArrow, l.length / 2);
    const int track = l.length - 2 * l.arrow;
    const SCROLLINFO& si = w.scroll[bar].info;
    // Both ends of the range count, and 64 bits are needed because the difference of two ints may
    // not fit in an int.
    const int64_t range = static_cast<int64_t>(si.nMax) - si.nMin + 1;
    if (range <= 0 || track <= 0) return l;
    // With a track of 100 pixels and a range of 100, a page of 10 gives a thumb of 10 pixels; a
    // page of 2 would give 2 and is raised to kMinThumb.
    int thumb = si.nPage ? static_cast<int>(std::max<int64_t>(track * static_cast<int64_t>(si.nPage) / range, kMinThumb))
                         : kArrow;
    if (thumb >= track) return l;
    // During a drag the thumb follows the pointer's position, while nPos stays as the program last
    // set it.
    const int pos = w.scroll[bar].tracking ? si.nTrackPos : si.nPos;
    const int64_t span = static_cast<int64_t>(MaxPos(si)) - si.nMin;
    l.thumbLength = thumb;
    // Continuing the example with 17-pixel arrows, position 45 of 90 gives 17 + 45 * (100 - 10) /
    // 90 = 62. When there is only one position the thumb sits at the start of the track.
    l.thumbStart = l.arrow + (span > 0 ? static_cast<int>((static_cast<int64_t>(pos) - si.nMin) * (track - thumb) / span) : 0);
    return l;
}

// Both callers run this after releasing WaitMutex().
void FrameChanged(HWND hwnd) {
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// Shows or hides the bars given; answers whether the frame changed.
bool ShowBarsLocked(Window& w, int bar, bool show) {
    const DWORD bits = bar == SB_BOTH ? (WS_HSCROLL | WS_VSCROLL) : bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
    const DWORD before = w.style;
    w.style = show ? (w.style | bits) : (w.style & ~bits);
    return before != w.style;
}

}  // namespace

// Answers an SB_ part code, kThumb, or -1 when the point is off the bar or on a track without a
// thumb. With a length of 134 and a thumb from 62 to 72, 61 is page up, 62 the thumb, 72 page down
// and 117 the lower arrow. The horizontal bar uses the same codes, as SB_LINELEFT equals
// SB_LINEUP.
int ScrollHitLocked(const Window& w, int bar, POINT p) {
    const RECT r = ScrollBarRectLocked(w, bar);
    if (!Contains(r, p)) return -1;
    const Layout l = LayoutLocked(w, bar);
    const int at = (bar == SB_VERT ? p.y : p.x) - l.start;
    if (at < l.arrow) return SB_LINEUP;
    if (at >= l.length - l.arrow) return SB_LINEDOWN;
    if (!l.thumbLength) return -1;
    if (at < l.thumbStart) return SB_PAGEUP;
    if (at >= l.thumbStart + l.thumbLength) return SB_PAGEDOWN;
    return kThumb;
}

// WaitMutex() is held only for short looks at the window and never across SendMessageW, because
// the program's handler will usually call SetScrollInfo, which takes the same mutex. The window is
// looked up afresh each time, since a handler may destroy it.
void TrackScrollBar(HWND hwnd, int bar, POINT screen) {
    const UINT message = bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
    int part;
    Layout layout;
    int startPos = 0, minPos = 0, maxPos = 0;
    // Takes WaitMutex() itself, so it must not be called with the lock held.
    auto windowPoint = [&](POINT s) {
        std::lock_guard<std::mutex> lock(WaitMutex());
        auto w = FindLocked(hwnd);
        const RECT wr = w ? ScreenRectLocked(*w) : RECT{};
        return POINT{s.x - wr.left, s.y - wr.top};
    };
    const POINT start = windowPoint(screen);
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        auto w = FindLocked(hwnd);
        if (!w) return;
        part = ScrollHitLocked(*w, bar, start);
        // A single disabled arrow stops only presses on that arrow; the track and thumb go on
        // working.
        const UINT disabled = w->scroll[bar].disabledArrows;
        if (part < 0 || disabled == ESB_DISABLE_BOTH || (part == SB_LINEUP && (disabled & ESB_DISABLE_UP)) ||
            (part == SB_LINEDOWN && (disabled & ESB_DISABLE_DOWN)))
            return;
        // The geometry and range are fixed at the press, so a drag keeps its scale even if the
        // program changes the range meanwhile.
        layout = LayoutLocked(*w, bar);
        SCROLLINFO& si = w->scroll[bar].info;
        startPos = si.nPos;
        minPos = si.nMin;
        maxPos = MaxPos(si);
        if (part == kThumb) {
            // From here LayoutLocked places the thumb by nTrackPos, so that is set to the current
            // position first.
            w->scroll[bar].tracking = true;
            si.nTrackPos = si.nPos;
        }
    }
    SetCapture(hwnd);
    int trackPos = startPos;
    bool over = true;
    uint64_t due = GetTickCount64() + kFirstRepeat;
    // The first step goes out at once; the repeats come from the timeout callback below.
    if (part != kThumb) SendMessageW(hwnd, message, static_cast<WPARAM>(part), 0);
    bool done = false;
    RunModalLoop(
        hwnd, &done,
        [&](const MSG& msg) {
            if (msg.message == WM_MOUSEMOVE) {
                const POINT p = windowPoint(msg.pt);
                if (part == kThumb) {
                    const int track = layout.length - 2 * layout.arrow - layout.thumbLength;
                    const int delta = bar == SB_VERT ? p.y - start.y : p.x - start.x;
                    int64_t pos = startPos;
                    // Measured from the press and not from the last move, so rounding does not add
                    // up. With 90 pixels of free track and 90 positions, a move of 30 pixels adds
                    // 30.
                    if (track > 0) pos += static_cast<int64_t>(delta) * (static_cast<int64_t>(maxPos) - minPos) / track;
                    pos = std::clamp<int64_t>(pos, minPos, maxPos);
                    if (pos != trackPos) {
                        trackPos = static_cast<int>(pos);
                        {
                            std::lock_guard<std::mutex> lock(WaitMutex());
                            // Stored before the message is sent, because the message carries only
                            // the low 16 bits and a program with a larger range reads the full
                            // value through GetScrollInfo.
                            if (auto w = FindLocked(hwnd)) w->scroll[bar].info.nTrackPos = trackPos;
                        }
                        SendMessageW(hwnd, message, MAKELONG(SB_THUMBTRACK, trackPos & 0xFFFF), 0);
                    }
                } else {
                    std::lock_guard<std::mutex> lock(WaitMutex());
                    auto w = FindLocked(hwnd);
                    // Leaving the pressed part pauses the repeats without ending the tracking;
                    // coming back resumes them.
                    over = w && ScrollHitLocked(*w, bar, p) == part;
                }
                return true;
            }
            if (msg.message == WM_LBUTTONUP) {
                done = true;
                return true;
            }
            return (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) ||
                   (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST);
        },
        [&]() -> DWORD {
            // Losing the capture ends the tracking just as releasing the button does.
            if (GetCapture() != hwnd) {
                done = true;
                return 0;
            }
            // The thumb has no repeats, so there is no time to wait for.
            if (part == kThumb) return INFINITE;
            const uint64_t now = GetTickCount64();
            if (now >= due) {
                if (over) SendMessageW(hwnd, message, static_cast<WPARAM>(part), 0);
                // Counted from now, so a slow handler is not followed by a burst of missed
                // repeats.
                due = now + kRepeat;
            }
            return static_cast<DWORD>(due - GetTickCount64());
        });
    // A handler may have destroyed the window during the loop.
    if (!IsWindow(hwnd)) return;
    if (part == kThumb) {
        {
            std::lock_guard<std::mutex> lock(WaitMutex());
            // Cleared before the final message, so the thumb follows whatever nPos the program
            // sets in answer to it.
            if (auto w = FindLocked(hwnd)) w->scroll[bar].tracking = false;
        }
        SendMessageW(hwnd, message, MAKELONG(SB_THUMBPOSITION, trackPos & 0xFFFF), 0);
    }
    SendMessageW(hwnd, message, SB_ENDSCROLL, 0);
    // Another window may have taken the capture meanwhile, and it must keep it.
    if (GetCapture() == hwnd) ReleaseCapture();
}

}  // namespace qwin32::detail

using namespace qwin32::detail;

// Answers the position after clamping, which may differ from the one asked for. Fields outside
// fMask keep their values.
int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw) {
    if (!ValidBar(bar) || !info || info->cbSize != sizeof(SCROLLINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    bool frame = false;
    int pos;
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        auto w = FindLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        SCROLLINFO& si = w->scroll[bar].info;
        if (info->fMask & SIF_RANGE) {
            si.nMin = info->nMin;
            // A maximum below the minimum collapses to a range of one position.
            si.nMax = std::max(info->nMin, info->nMax);
        }
        if (info->fMask & SIF_PAGE) si.nPage = info->nPage;
        const int64_t range = static_cast<int64_t>(si.nMax) - si.nMin + 1;
        if (si.nPage > range) si.nPage = static_cast<UINT>(range);
        if (info->fMask & SIF_POS) si.nPos = info->nPos;
        // Runs after the range and page are settled, since MaxPos depends on both, and even
        // without SIF_POS, as a smaller range may leave the old position outside. For 0 to 99 with
        // a page of 10, 95 becomes 90.
        si.nPos = std::clamp(si.nPos, si.nMin, MaxPos(si));
        pos = si.nPos;
        // Only a new range or page can show or hide the bar. A page that covers the whole range
        // leaves nothing to scroll: the bar is hidden, or shown disabled with SIF_DISABLENOSCROLL.
        if (info->fMask & (SIF_RANGE | SIF_PAGE)) {
            const bool scrollable = si.nMax > si.nMin && static_cast<int64_t>(si.nPage) < range;
            if (info->fMask & SIF_DISABLENOSCROLL) {
                frame = ShowBarsLocked(*w, bar, true);
                w->scroll[bar].disabledArrows = scrollable ? ESB_ENABLE_BOTH : ESB_DISABLE_BOTH;
            } else {
                frame = ShowBarsLocked(*w, bar, scrollable);
            }
        }
        if (redraw && !frame) InvalidateLocked(*w, nullptr, false, true, false);
    }
    // Waits until the lock is released.
    if (frame) FrameChanged(hwnd);
    return pos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info) {
    if (!ValidBar(bar) || !info || info->cbSize != sizeof(SCROLLINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(WaitMutex());
    auto w = FindLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    const ScrollBar& sb = w->scroll[bar];
    if (info->fMask & SIF_RANGE) info->nMin = sb.info.nMin, info->nMax = sb.info.nMax;
    if (info->fMask & SIF_PAGE) info->nPage = sb.info.nPage;
    if (info->fMask & SIF_POS) info->nPos = sb.info.nPos;
    // Outside a drag nTrackPos is left over from the last one, so the current position is given.
    if (info->fMask & SIF_TRACKPOS) info->nTrackPos = sb.tracking ? sb.info.nTrackPos : sb.info.nPos;
    return TRUE;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
    const int old = GetScrollPos(hwnd, bar);
    SCROLLINFO si = {sizeof si, SIF_POS, 0, 0, 0, pos, 0};
    SetScrollInfo(hwnd, bar, &si, redraw);
    return old;
}

int GetScrollPos(HWND hwnd, int bar) {
    SCROLLINFO si = {sizeof si, SIF_POS, 0, 0, 0, 0, 0};
    return GetScrollInfo(hwnd, bar, &si) ? si.nPos : 0;
}

BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw) {
    SCROLLINFO si = {sizeof si, SIF_RANGE, minPos, maxPos, 0, 0, 0};
    // SetScrollInfo answers a position, and 0 is a valid one, so only the last error tells failure
    // from success.
    SetLastError(0);
    SetScrollInfo(hwnd, bar, &si, redraw);
    return GetLastError() == 0;
}

BOOL GetScrollRange(HWND hwnd, int bar, LPINT minPos, LPINT maxPos) {
    SCROLLINFO si = {sizeof si, SIF_RANGE, 0, 0, 0, 0, 0};
    if (!GetScrollInfo(hwnd, bar, &si)) return FALSE;
    if (minPos) *minPos = si.nMin;
    if (maxPos) *maxPos = si.nMax;
    return TRUE;
}

// Changes only the style bits; the range, page and position survive hiding.
BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
    if (!ValidBar(bar) && bar != SB_BOTH) return FALSE;
    bool frame;
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        auto w = FindLocked(hwnd);
        if (!w) return FALSE;
        frame = ShowBarsLocked(*w, bar, show);
    }
    if (frame) FrameChanged(hwnd);
    return TRUE;
}

// Answers TRUE only when some arrow state really changed, so repeating a call gives FALSE.
BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows) {
    std::lock_guard<std::mutex> lock(WaitMutex());
    auto w = FindLocked(hwnd);
    if (!w || (!ValidBar(static_cast<int>(bar)) && bar != SB_BOTH)) return FALSE;
    bool changed = false;
    for (int b : {SB_HORZ, SB_VERT}) {
        if (bar != SB_BOTH && static_cast<int>(bar) != b) continue;
        changed = changed || w->scroll[b].disabledArrows != arrows;
        w->scroll[b].disabledArrows = arrows;
    }
    if (changed) InvalidateLocked(*w, nullptr, false, true, false);
    return changed;
}

// The non-client area and window geometry: default WM_NCCALCSIZE and WM_NCHITTEST, SetWindowPos with its
// messages and z-order, ShowWindow's states, WM_SYSCOMMAND's defaults with the move and size loop, point mapping
// and finding the window at a point.
#include <algorithm>

#include "Windows.h"
#include "qwin32.h"

namespace qwin32::detail {
namespace {

// These repeat the fixed answers of GetSystemMetrics, such as SM_CYCAPTION 19 and SM_CXVSCROLL 17.
// Layout and hit testing share them, which keeps the two in step.
constexpr int kCaption = 19;
constexpr int kScrollBar = 17;
constexpr int kButton = 18;  // a caption button's cell
constexpr int kEdge = 2;     // WS_EX_CLIENTEDGE

// The first match wins, since styles overlap: WS_CAPTION contains WS_DLGFRAME, so a captioned
// window has a frame of 3, or 4 once WS_THICKFRAME is set.
int FrameOf(DWORD style, DWORD exStyle) {
    if (style & WS_THICKFRAME) return 4;
    if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME)) return 3;
    if (style & WS_BORDER) return 1;
    return 0;
}

// WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so both must be set; a plain non-zero test
// would give a bordered window a caption.
bool HasCaption(DWORD style) { return (style & WS_CAPTION) == WS_CAPTION; }

// The area inside the frame, caption and client edge: where the client area and the scroll bars lie.
RECT InnerRect(DWORD style, DWORD exStyle, int width, int height) {
    // In window coordinates. A 200 by 100 window with WS_THICKFRAME and WS_CAPTION gives (4, 4,
    // 196, 96), then top 4 + 19 = 23; a client edge shrinks that to (6, 25, 194, 94).
    RECT r{0, 0, width, height};
    const int f = FrameOf(style, exStyle);
    r = RECT{f, f, width - f, height - f};
    if (HasCaption(style)) r.top += kCaption;
    if (exStyle & WS_EX_CLIENTEDGE) r = RECT{r.left + kEdge, r.top + kEdge, r.right - kEdge, r.bottom - kEdge};
    // A window smaller than its frame would give right < left, so the rectangle collapses to empty
    // instead of turning inside out.
    r.right = std::max(r.right, r.left);
    r.bottom = std::max(r.bottom, r.top);
    return r;
}

// Starting values for WM_GETMINMAXINFO. Call it without WaitMutex, which Screens() and
// GetSystemMetrics take themselves.
MINMAXINFO DefaultMinMax(const Window& w) {
    const auto screens = qwin32::Screens();
    const RECT work = screens.empty() ? RECT{0, 0, 1024, 768} : screens.front().work;
    const int f = FrameOf(w.style, w.exStyle);
    MINMAXINFO mmi = {};
    // A maximized window pushes its frame outside the work area: with a work area of 1024 by 768
    // at (0, 0) and a frame of 4, it is 1032 by 776 at (-4, -4).
    mmi.ptMaxSize = POINT{work.right - work.left + 2 * f, work.bottom - work.top + 2 * f};
    mmi.ptMaxPosition = POINT{work.left - f, work.top - f};
    mmi.ptMinTrackSize = POINT{GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
    mmi.ptMaxTrackSize = POINT{GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
    return mmi;
}

bool Sizable(const Window& w) { return !w.parent && (w.style & (WS_THICKFRAME | WS_CAPTION)); }

// The window procedure edits the defaults in place through lParam, so the lock must be free during
// the send. An unknown window starts from zeros.
MINMAXINFO AskMinMax(HWND hwnd) {
    auto w = Find(hwnd);
    MINMAXINFO mmi = w ? DefaultMinMax(*w) : MINMAXINFO{};
    SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    return mmi;
}

// Tests client area, frame, caption and scroll bars in that order. The caller holds WaitMutex.
// w.client is relative to the window, so the screen point is first shifted by the window's corner.
int DefaultHitTest(const Window& w, POINT screen) {
    const RECT wr = ScreenRectLocked(w);
    if (!Contains(wr, screen)) return HTNOWHERE;
    const POINT p{screen.x - wr.left, screen.y - wr.top};
    if (Contains(w.client, p)) return HTCLIENT;
    const int width = wr.right - wr.left, height = wr.bottom - wr.top;
    const int f = FrameOf(w.style, w.exStyle);
    const bool onLeft = p.x < f, onRight = p.x >= width - f, onTop = p.y < f, onBottom = p.y >= height - f;
    if (onLeft || onRight || onTop || onBottom) {
        // Without a sizing frame, or while maximized, the edges must not start a resize:
        // WM_NCLBUTTONDOWN turns HTLEFT to HTBOTTOMRIGHT into SC_SIZE, and HTBORDER lies outside
        // that range.
        if (!(w.style & WS_THICKFRAME) || (w.style & WS_MAXIMIZE)) return HTBORDER;
        // Corners reach 18 + 4 = 22 pixels along each edge, so a thin frame is still easy to grab
        // diagonally. In a 200 by 100 window, (10, 2) gives HTTOPLEFT and (100, 2) gives HTTOP.
        const int corner = kButton + f;
        const bool nearLeft = p.x < corner, nearRight = p.x >= width - corner;
        const bool nearTop = p.y < corner, nearBottom = p.y >= height - corner;
        if (onTop || onBottom) {
            if (nearLeft) return onTop ? HTTOPLEFT : HTBOTTOMLEFT;
            if (nearRight) return onTop ? HTTOPRIGHT : HTBOTTOMRIGHT;
            return onTop ? HTTOP : HTBOTTOM;
        }
        if (nearTop) return onLeft ? HTTOPLEFT : HTTOPRIGHT;
        if (nearBottom) return onLeft ? HTBOTTOMLEFT : HTBOTTOMRIGHT;
        return onLeft ? HTLEFT : HTRIGHT;
    }
    if (HasCaption(w.style) && p.y < f + kCaption) {
        if (w.style & WS_SYSMENU) {
            // Cells of 18 pixels are counted from the right end inside the frame. In a window 200
            // wide with a frame of 4, x = 190 is 6 away and hits close, 170 is 26 away and hits
            // maximize, 150 is 46 away and hits minimize.
            const int fromRight = width - f - p.x;
            if (fromRight < kButton) return HTCLOSE;
            if (!(w.exStyle & WS_EX_TOOLWINDOW) && (w.style & (WS_MAXIMIZEBOX | WS_MINIMIZEBOX))) {
                if (fromRight < 2 * kButton) return HTMAXBUTTON;
                if (fromRight < 3 * kButton) return HTMINBUTTON;
            }
            if (!(w.exStyle & WS_EX_TOOLWINDOW) && p.x - f < kButton) return HTSYSMENU;
        }
        return HTCAPTION;
    }
    // Not client, frame or caption, so only the bars and leftovers remain. When both bars are
    // shown, the square where they would meet belongs to neither and gets its own answer.
    if (Contains(ScrollBarRectLocked(w, SB_VERT), p)) return HTVSCROLL;
    if (Contains(ScrollBarRectLocked(w, SB_HORZ), p)) return HTHSCROLL;
    if ((w.style & WS_VSCROLL) && (w.style & WS_HSCROLL)) return (w.style & WS_THICKFRAME) ? HTGROWBOX : HTNOWHERE;
    return HTNOWHERE;
}

// Windows that may take input at a screen point, the one to ask first at the front: the deepest visible child,
// then the windows below it, then its parent, and so on; no more than limit of them.
void CandidatesLocked(const Window& w, POINT screen, bool skipDisabled, size_t limit, std::vector<HWND>* out) {
    const POINT origin = ClientOriginLocked(w.hwnd);
    const POINT inClient{screen.x - origin.x, screen.y - origin.y};
    if (Contains(RECT{0, 0, w.client.right - w.client.left, w.client.bottom - w.client.top}, inClient)) {
        for (auto& child : ZOrderLocked(w.hwnd)) {
            if (!(child->style & WS_VISIBLE) || !Contains(child->rect, inClient)) continue;
            if (!InShape(*child, POINT{inClient.x - child->rect.left, inClient.y - child->rect.top})) continue;
            if (skipDisabled && (child->style & WS_DISABLED)) continue;
            // With A above B under P, all containing the point, and C inside A, the order is C, A,
            // B, P.
            CandidatesLocked(*child, screen, skipDisabled, limit, out);
            if (out->size() >= limit) return;
        }
    }
    out->push_back(w.hwnd);
}

// Smaller z means nearer the front: nextTop counts down and nextBottom counts up, so a single
// window moves without touching the others. HWND_TOP is the null handle, so a null insertAfter
// raises the window.
void PlaceInZOrderLocked(Window& w, HWND insertAfter) {
    if (insertAfter == HWND_TOPMOST) {
        if (!w.parent) w.exStyle |= WS_EX_TOPMOST;
        w.z = S().nextTop--;
    } else if (insertAfter == HWND_NOTOPMOST) {
        w.exStyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
        w.z = S().nextTop--;
    } else if (insertAfter == HWND_TOP) {
        w.z = S().nextTop--;
    } else if (insertAfter == HWND_BOTTOM) {
        w.exStyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
        w.z = S().nextBottom++;
    } else {
        auto siblings = ZOrderLocked(w.parent);
        auto self = std::find_if(siblings.begin(), siblings.end(), [&](auto& s) { return s.get() == &w; });
        if (self == siblings.end()) return;
        auto keep = *self;
        // The list is a local copy, so returning early when insertAfter is not a sibling leaves
        // the order as it was. Removing the window first also makes inserting it after itself a
        // no-op.
        siblings.erase(self);
        auto at = std::find_if(siblings.begin(), siblings.end(), [&](auto& s) { return s->hwnd == insertAfter; });
        if (at == siblings.end()) return;
        siblings.insert(at + 1, keep);
        // Renumbers all siblings as one fresh block in front of the numbers nextTop has handed
        // out. With nextTop at -5 and 3 siblings they get -8, -7 and -6, and nextTop becomes -9.
        int64_t z = S().nextTop - static_cast<int64_t>(siblings.size());
        S().nextTop = z - 1;
        for (auto& s : siblings) s->z = z++;
    }
    ZChangedLocked();
}

thread_local int t_pressedButton = HTNOWHERE;  // caption button pressed, acted on at its release

void SysCommandFromButton(HWND hwnd, int hit, LPARAM lParam) {
    WPARAM command = 0;
    if (hit == HTCLOSE) command = SC_CLOSE;
    if (hit == HTMINBUTTON) command = SC_MINIMIZE;
    if (hit == HTMAXBUTTON) command = IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE;
    if (command) SendMessageW(hwnd, WM_SYSCOMMAND, command, lParam);
}

// DefWindowProc's move or size loop, under capture, until the button is released (Escape puts the window back).
void MoveSizeLoop(HWND hwnd, int hit, POINT start) {
    RECT from;
    HWND parent;
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        auto w = FindLocked(hwnd);
        if (!w) return;
        from = ScreenRectLocked(*w);
        parent = w->parent;
    }
    BOOL full = TRUE;
    SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &full, 0);
    // 0 means move. Hit codes and WMSZ codes run in the same order, so HTTOPLEFT, 13, becomes 13 -
    // 10 + 1 = 4, WMSZ_TOPLEFT.
    const int edge = hit == HTCAPTION ? 0 : hit - HTLEFT + WMSZ_LEFT;
    // r is in screen coordinates, while SetWindowPos wants a child's position in its parent's
    // client area. A pure move passes SWP_NOSIZE, so no size limits are asked for.
    auto place = [&](const RECT& r) {
        POINT origin{r.left, r.top};
        if (parent) ScreenToClient(parent, &origin);
        SetWindowPos(hwnd, nullptr, origin.x, origin.y, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE | (edge ? 0 : SWP_NOSIZE));
    };
    SetCapture(hwnd);
    SendMessageW(hwnd, WM_ENTERSIZEMOVE, 0, 0);
    RECT current = from;
    bool done = false, cancelled = false;
    RunModalLoop(
        hwnd, &done,
        [&](const MSG& msg) {
            if (msg.message == WM_MOUSEMOVE) {
                const int dx = msg.pt.x - start.x, dy = msg.pt.y - start.y;
                // Built from the starting rectangle and the total distance each time, so changes
                // made by a handler do not add up from one mouse move to the next.
                RECT r = from;
                if (!edge) {
                    r = Offset(from, dx, dy);
                    SendMessageW(hwnd, WM_MOVING, 0, reinterpret_cast<LPARAM>(&r));
                } else {
                    if (edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT) r.left += dx;
                    if (edge == WMSZ_RIGHT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMRIGHT) r.right += dx;
                    if (edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT) r.top += dy;
                    if (edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT) r.bottom += dy;
                    SendMessageW(hwnd, WM_SIZING, static_cast<WPARAM>(edge), reinterpret_cast<LPARAM>(&r));
                }
                current = r;
                if (full) place(r);
                return true;
            }
            if (msg.message == WM_LBUTTONUP) {
                done = true;
                return true;
            }
            if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
                done = cancelled = true;
                return true;
            }
            return (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) ||
                   (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST);
        },
        [&]() -> DWORD {
            // Losing the capture also ends the loop, and it counts as a finish, not a cancel: the
            // window ends at its last dragged place.
            if (GetCapture() != hwnd) done = true;
            return INFINITE;
        });
    // Handlers ran inside the loop and may have destroyed the window.
    if (!IsWindow(hwnd)) return;
    if (cancelled) place(from);
    else if (!full) place(current);
    if (GetCapture() == hwnd) ReleaseCapture();
    SendMessageW(hwnd, WM_EXITSIZEMOVE, 0, 0);
}

}  // namespace

// Call it with WaitMutex held after changing z or the topmost bit, or the cached order goes on
// being used.
void ZChangedLocked() { S().zCache.clear(); }

// Client area relative to the window's corner. Bars are cut from the inner rectangle: with (4, 23,
// 196, 96) a vertical bar moves right to 196 - 17 = 179.
RECT DefaultClientRect(DWORD style, DWORD exStyle, int width, int height, bool vscroll, bool hscroll) {
    if (style & WS_MINIMIZE) return RECT{0, 0, 0, 0};
    RECT r = InnerRect(style, exStyle, width, height);
    if (vscroll) r.right = std::max(r.left, r.right - kScrollBar);
    if (hscroll) r.bottom = std::max(r.top, r.bottom - kScrollBar);
    return r;
}

// Must place the bars exactly where DefaultClientRect leaves room. For the inner rectangle (4, 23,
// 196, 96) with both bars, the vertical one is (179, 23, 196, 79) and the horizontal one (4, 79,
// 179, 96).
RECT ScrollBarRectLocked(const Window& w, int bar) {
    const bool v = (w.style & WS_VSCROLL) != 0, h = (w.style & WS_HSCROLL) != 0;
    if ((bar == SB_VERT && !v) || (bar == SB_HORZ && !h) || (w.style & WS_MINIMIZE)) return RECT{0, 0, 0, 0};
    const RECT inner = InnerRect(w.style, w.exStyle, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top);
    if (bar == SB_VERT)
        return RECT{std::max(inner.left, inner.right - kScrollBar), inner.top, inner.right,
                    h ? std::max(inner.top, inner.bottom - kScrollBar) : inner.bottom};
    return RECT{inner.left, std::max(inner.top, inner.bottom - kScrollBar),
                v ? std::max(inner.left, inner.right - kScrollBar) : inner.right, inner.bottom};
}

// Asks the window procedure for the client area and stores it relative to the window. Without pos
// the current rectangle is used; with pos the planned one, before SetWindowPos has written it to
// w->rect. CallProc runs without the lock.
void RecalcClient(HWND hwnd, WINDOWPOS* pos) {
    RECT window, oldClient;
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        auto w = FindLocked(hwnd);
        if (!w) return;
        window = w->rect;
        oldClient = Offset(w->client, w->rect.left, w->rect.top);
    }
    RECT client;
    if (!pos) {
        client = window;
        CallProc(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&client));
    } else {
        const RECT next{pos->x, pos->y, pos->x + pos->cx, pos->y + pos->cy};
        // Order fixed by the message: new window, old window, old client. The procedure replaces
        // the first with the new client area.
        NCCALCSIZE_PARAMS params = {{next, window, oldClient}, pos};
        CallProc(hwnd, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&params));
        client = params.rgrc[0];
        // The answer belongs to the new position, so that corner must be subtracted below, not the
        // old one.
        window = next;
    }
    std::lock_guard<std::mutex> lock(WaitMutex());
    if (auto w = FindLocked(hwnd)) {
        const int width = window.right - window.left, height = window.bottom - window.top;
        RECT c = Offset(client, -window.left, -window.top);
        // Keeps the client area within the window, whatever the procedure answered. Left and top
        // are limited first, as they are the lower bounds for right and bottom.
        c.left = std::clamp<LONG>(c.left, 0, width);
        c.top = std::clamp<LONG>(c.top, 0, height);
        c.right = std::clamp<LONG>(c.right, c.left, width);
        c.bottom = std::clamp<LONG>(c.bottom, c.top, height);
        w->client = c;
    }
}

std::vector<HWND> WindowsAtLocked(POINT screen, bool skipDisabled, size_t limit) {
    std::vector<HWND> candidates;
    for (auto& top : ZOrderLocked(nullptr)) {
        if (candidates.size() >= limit) break;
        const RECT r = ScreenRectLocked(*top);
        if (!(top->style & WS_VISIBLE) || !Contains(r, screen)) continue;
        if (!InShape(*top, POINT{screen.x - r.left, screen.y - r.top})) continue;
        CandidatesLocked(*top, screen, skipDisabled, limit, &candidates);
    }
    return candidates;
}

HWND WindowAt(POINT screen, int* hit) {
    // Nearly always the first window asked takes the point: the rest are only looked for when it passes it on.
    std::vector<HWND> candidates;
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        candidates = WindowsAtLocked(screen, true, 1);
    }
    bool all = false;
    auto* backend = qwin32::UiBackend();
    for (size_t i = 0;; ++i) {
        // Runs at most once. The short list is the head of the full one, so i is not reset and
        // asking goes on with the second window.
        if (i == candidates.size() && !all) {
            std::lock_guard<std::mutex> lock(WaitMutex());
            candidates = WindowsAtLocked(screen, true);
            all = true;
        }
        if (i >= candidates.size()) break;
        const HWND h = candidates[i];
        auto w = Find(h);
        if (!w) continue;
        // Windows of other threads are hit-tested here without asking them.
        int code;
        if (w->style & WS_DISABLED) {
            // A disabled window (a top-level one: disabled children were skipped) is not asked.
            code = HTERROR;
        } else if (w->threadId == GetCurrentThreadId()) {
            // Sent without the lock, as the window procedure may call back into functions that
            // take it.
            code = static_cast<int>(SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y)));
        } else {
            std::lock_guard<std::mutex> lock(WaitMutex());
            code = DefaultHitTest(*w, screen);
        }
        // This window lets the point through, so the next candidate is asked; other codes, even
        // HTNOWHERE, settle the search unless the backend finds a layered window transparent
        // there.
        if (code == HTTRANSPARENT) continue;
        if (backend && (w->exStyle & WS_EX_LAYERED)) {
            POINT client = screen;
            ScreenToClient(h, &client);
            if (backend->IsTransparentAt(h, client)) continue;
        }
        if (hit) *hit = code;
        return h;
    }
    if (hit) *hit = HTNOWHERE;
    return nullptr;
}

// Returns true when the message is dealt with here. Several cases leave *result alone, so the
// caller must set it beforehand.
bool DefNonClient(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (message) {
    case WM_NCCALCSIZE: {
        // wParam needs no check: NCCALCSIZE_PARAMS begins with rgrc[0], so in both forms lParam
        // points at the window rectangle to be replaced.
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (!r) return true;
        std::lock_guard<std::mutex> lock(WaitMutex());
        auto w = FindLocked(hwnd);
        if (!w) return true;
        const RECT c = DefaultClientRect(w->style, w->exStyle, r->right - r->left, r->bottom - r->top,
                                         (w->style & WS_VSCROLL) != 0, (w->style & WS_HSCROLL) != 0);
        *r = Offset(c, r->left, r->top);
        *result = 0;
        return true;
    }
    case WM_NCHITTEST: {
        std::lock_guard<std::mutex> lock(WaitMutex());
        const Window* w = PeekLocked(hwnd);
        *result = w ? DefaultHitTest(*w, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}) : HTNOWHERE;
        return true;
    }
    case WM_NCPAINT:
        if (auto* backend = qwin32::UiBackend()) backend->DrawNonClient(hwnd);
        return true;
    case WM_NCACTIVATE:
        if (auto* backend = qwin32::UiBackend()) backend->DrawNonClient(hwnd);
        *result = TRUE;
        return true;
    // WM_MOVE and WM_SIZE come from here, so a procedure that keeps this message to itself gets
    // neither from SetWindowPos.
    case WM_WINDOWPOSCHANGED: {
        const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
        if (!pos) return true;
        RECT client;
        WPARAM kind = SIZE_RESTORED;
        {
            std::lock_guard<std::mutex> lock(WaitMutex());
            auto w = FindLocked(hwnd);
            if (!w) return true;
            client = Offset(w->client, w->rect.left, w->rect.top);
            if (w->style & WS_MINIMIZE) kind = SIZE_MINIMIZED;
            else if (w->style & WS_MAXIMIZE) kind = SIZE_MAXIMIZED;
        }
        // SetWindowPos sets these flags when the client area kept its place or size, which spares
        // the window needless messages.
        if (!(pos->flags & SWP_NOCLIENTMOVE)) SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(client.left, client.top));
        if (!(pos->flags & SWP_NOCLIENTSIZE))
            SendMessageW(hwnd, WM_SIZE, kind, MAKELPARAM(client.right - client.left, client.bottom - client.top));
        return true;
    }
    case WM_SYSCOMMAND: {
        const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // The low four bits carry a hit or edge code, as in SC_MOVE + HTCAPTION, and must be
        // masked off before comparing.
        switch (wParam & 0xFFF0) {
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); break;
        case SC_MAXIMIZE: ShowWindow(hwnd, SW_MAXIMIZE); break;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); break;
        case SC_CLOSE: SendMessageW(hwnd, WM_CLOSE, 0, 0); break;
        case SC_MOVE: MoveSizeLoop(hwnd, HTCAPTION, pt); break;
        case SC_SIZE:
            // The edge code is turned back into a hit code for MoveSizeLoop: 8 becomes 8 - 1 + 10
            // = 17, HTBOTTOMRIGHT. With no edge code nothing happens.
            if (wParam & 0xF) MoveSizeLoop(hwnd, static_cast<int>(wParam & 0xF) - WMSZ_LEFT + HTLEFT, pt);
            break;
        case SC_VSCROLL: TrackScrollBar(hwnd, SB_VERT, pt); break;
        case SC_HSCROLL: TrackScrollBar(hwnd, SB_HORZ, pt); break;
        default: break;
        }
        return true;
    }
    case WM_NCLBUTTONDOWN: {
        const int hit = static_cast<int>(wParam);
        if (hit == HTCAPTION) SendMessageW(hwnd, WM_SYSCOMMAND, SC_MOVE + HTCAPTION, lParam);
        else if (hit >= HTLEFT && hit <= HTBOTTOMRIGHT) SendMessageW(hwnd, WM_SYSCOMMAND, SC_SIZE + (hit - HTLEFT + WMSZ_LEFT), lParam);
        else if (hit == HTVSCROLL) SendMessageW(hwnd, WM_SYSCOMMAND, SC_VSCROLL + HTVSCROLL, lParam);
        else if (hit == HTHSCROLL) SendMessageW(hwnd, WM_SYSCOMMAND, SC_HSCROLL + HTHSCROLL, lParam);
        // A caption button is only remembered here and acts on release over the same button; a
        // press elsewhere clears it.
        t_pressedButton = (hit == HTCLOSE || hit == HTMINBUTTON || hit == HTMAXBUTTON) ? hit : HTNOWHERE;
        return true;
    }
    case WM_NCLBUTTONUP: {
        const int pressed = t_pressedButton;
        // Cleared before the command runs, since closing or maximizing can process further
        // messages.
        t_pressedButton = HTNOWHERE;
        if (pressed != HTNOWHERE && pressed == static_cast<int>(wParam)) SysCommandFromButton(hwnd, pressed, lParam);
        return true;
    }
    case WM_NCLBUTTONDBLCLK:
        if (wParam == HTCAPTION && (GetWindowLongW(hwnd, GWL_STYLE) & WS_MAXIMIZEBOX))
            SendMessageW(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, lParam);
        else if (wParam == HTSYSMENU)
            SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, lParam);
        return true;
    default: return false;
    }
}

}  // namespace qwin32::detail

using namespace qwin32::detail;

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    std::lock_guard<std::mutex> lock(WaitMutex());
    auto w = FindLocked(hwnd);
    if (!w || !rect) return FALSE;
    *rect = ScreenRectLocked(*w);
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    std::lock_guard<std::mutex> lock(WaitMutex());
    auto w = FindLocked(hwnd);
    if (!w || !rect) return FALSE;
    *rect = RECT{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
    return TRUE;
}

// Steps: fill in missing values, limit the size, let the window change the plan, recompute the
// client area, store, then report. Messages go out with the lock released, so the window is looked
// up again after them.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    WINDOWPOS pos{hwnd, insertAfter, x, y, cx, cy, flags};
    bool sizable;
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        auto w = FindLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (flags & SWP_NOMOVE) pos.x = w->rect.left, pos.y = w->rect.top;
        if (flags & SWP_NOSIZE) pos.cx = w->rect.right - w->rect.left, pos.cy = w->rect.bottom - w->rect.top;
        // Minimized and maximized sizes come from ShowWindow and may lie outside the tracking
        // limits, so they are left alone.
        sizable = Sizable(*w) && !(w->style & (WS_MINIMIZE | WS_MAXIMIZE));
    }
    if (!(flags & SWP_NOSIZE) && sizable) {
        const MINMAXINFO mmi = AskMinMax(hwnd);
        // std::clamp needs low <= high, and a handler may set a maximum below the minimum; the
        // minimum wins then.
        pos.cx = std::clamp<int>(pos.cx, mmi.ptMinTrackSize.x, std::max(mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x));
        pos.cy = std::clamp<int>(pos.cy, mmi.ptMinTrackSize.y, std::max(mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y));
    }
    pos.cx = std::max(pos.cx, 0);
    pos.cy = std::max(pos.cy, 0);
    // The handler may edit pos, flags included, so from here on pos.flags counts rather than
    // flags.
    if (!(flags & SWP_NOSENDCHANGING)) SendMessageW(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
    RECT before, beforeClient;
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        auto w = FindLocked(hwnd);
        if (!w) return FALSE;
        before = w->rect;
        beforeClient = w->client;
    }
    // A plain move needs no new client area, because it is stored relative to the window.
    const bool resized = pos.cx != before.right - before.left || pos.cy != before.bottom - before.top;
    if (resized || (pos.flags & SWP_FRAMECHANGED)) RecalcClient(hwnd, &pos);
    bool activate = false;
    HWND parent = nullptr;
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        auto w = FindLocked(hwnd);
        if (!w) return FALSE;
        const bool wasVisible = (w->style & WS_VISIBLE) != 0;
        parent = w->parent;
        w->rect = RECT{pos.x, pos.y, pos.x + pos.cx, pos.y + pos.cy};
        if (!(pos.flags & SWP_NOZORDER)) PlaceInZOrderLocked(*w, pos.hwndInsertAfter);
        if (pos.flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
        if (pos.flags & SWP_HIDEWINDOW) w->style &= ~static_cast<DWORD>(WS_VISIBLE);
        const bool nowVisible = (w->style & WS_VISIBLE) != 0;
        const RECT client = w->client;
        if (client.right - client.left == beforeClient.right - beforeClient.left &&
            client.bottom - client.top == beforeClient.bottom - beforeClient.top)
            pos.flags |= SWP_NOCLIENTSIZE;
        if (client.left + w->rect.left == beforeClient.left + before.left &&
            client.top + w->rect.top == beforeClient.top + before.top)
            pos.flags |= SWP_NOCLIENTMOVE;
        if (!(pos.flags & SWP_NOREDRAW)) {
            if (nowVisible && (resized || !wasVisible || (pos.flags & SWP_FRAMECHANGED)))
                InvalidateLocked(*w, nullptr, true, true, true);
            // What the window uncovered of its parent needs painting there.
            if (parent && wasVisible && (!nowVisible || resized || before.left != w->rect.left || before.top != w->rect.top))
                if (auto p = FindLocked(parent)) InvalidateLocked(*p, &before, true, false, false);
        }
        // Only noted here and carried out once the lock is released. It takes a top-level window
        // of the calling thread that this call shows.
        activate = !(pos.flags & SWP_NOACTIVATE) && !parent && nowVisible && MyQueueLocked()->active != hwnd &&
                   w->threadId == GetCurrentThreadId() && !(w->exStyle & WS_EX_NOACTIVATE) &&
                   (pos.flags & SWP_SHOWWINDOW);
    }
    if (activate) SetActiveWindow(hwnd);
    SendMessageW(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    Changed(hwnd);
    return TRUE;
}

// SWP_NOZORDER makes the null insertAfter meaningless; otherwise it would mean HWND_TOP.
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL BringWindowToTop(HWND hwnd) { return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

// Returns whether the window was visible before, not whether the call worked.
BOOL ShowWindow(HWND hwnd, int command) {
    bool wasVisible;
    DWORD style;
    RECT rect, normal;
    bool child;
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        auto w = FindLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        wasVisible = (w->style & WS_VISIBLE) != 0;
        style = w->style;
        rect = w->rect;
        // The rectangle to restore to. A window already minimized or maximized keeps its saved
        // one, as its current rectangle is not a normal size.
        normal = (style & (WS_MINIMIZE | WS_MAXIMIZE)) ? w->normal : w->rect;
        child = w->parent != nullptr;
    }
    if (command == SW_HIDE) {
        if (!wasVisible) return FALSE;
        SendMessageW(hwnd, WM_SHOWWINDOW, FALSE, 0);
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        HWND owner = nullptr;
        bool wasActive;
        {
            std::lock_guard<std::mutex> lock(WaitMutex());
            auto queue = MyQueueLocked();
            wasActive = queue->active == hwnd;
            if (auto w = FindLocked(hwnd)) owner = w->owner;
        }
        if (wasActive) SetActiveWindow(owner && IsWindowVisible(owner) ? owner : nullptr);
        return TRUE;
    }
    // Commands without a state of their own, such as SW_SHOW and SW_SHOWNA, keep the current one.
    DWORD state = style & (WS_MINIMIZE | WS_MAXIMIZE);
    bool activate = !child;
    switch (command) {
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE: state = WS_MINIMIZE; activate = false; break;
    case SW_SHOWMINIMIZED: state = WS_MINIMIZE; break;
    case SW_SHOWMAXIMIZED: state = WS_MAXIMIZE; break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
    case SW_SHOWDEFAULT: state = 0; break;
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA: activate = false; break;
    default: break;
    }
    RECT next = rect;
    if (state != (style & (WS_MINIMIZE | WS_MAXIMIZE))) {
        if (state == WS_MINIMIZE) {
            next = RECT{-32000, -32000, -32000 + 160, -32000 + 24};
        } else if (state == WS_MAXIMIZE) {
            {
                std::lock_guard<std::mutex> lock(WaitMutex());
                // Set before WM_GETMINMAXINFO is sent, so a handler that asks IsZoomed already
                // gets the new state.
                if (auto w = FindLocked(hwnd)) w->style = (w->style & ~static_cast<DWORD>(WS_MINIMIZE)) | WS_MAXIMIZE;
            }
            const MINMAXINFO mmi = AskMinMax(hwnd);
            next = RECT{mmi.ptMaxPosition.x, mmi.ptMaxPosition.y, mmi.ptMaxPosition.x + mmi.ptMaxSize.x,
                        mmi.ptMaxPosition.y + mmi.ptMaxSize.y};
        } else {
            next = normal;
        }
        std::lock_guard<std::mutex> lock(WaitMutex());
        if (auto w = FindLocked(hwnd)) {
            w->normal = normal;
            // The state bits must be in place before SetWindowPos: it skips the size limits for
            // them, and DefNonClient picks the client area and the WM_SIZE kind from them.
            w->style = (w->style & ~static_cast<DWORD>(WS_MINIMIZE | WS_MAXIMIZE)) | state;
        }
    }
    if (!wasVisible) SendMessageW(hwnd, WM_SHOWWINDOW, TRUE, 0);
    const bool stateChanged = state != (style & (WS_MINIMIZE | WS_MAXIMIZE));
    // SWP_FRAMECHANGED forces a new client area even when the size is the same. SWP_NOACTIVATE is
    // passed because activation is decided below.
    SetWindowPos(hwnd, HWND_TOP, next.left, next.top, next.right - next.left, next.bottom - next.top,
                 SWP_SHOWWINDOW | SWP_NOACTIVATE | (stateChanged ? SWP_FRAMECHANGED : SWP_NOMOVE | SWP_NOSIZE) |
                     (child ? SWP_NOZORDER : 0));
    if (activate) SetActiveWindow(hwnd);
    else if (state == WS_MINIMIZE && GetActiveWindow() == hwnd) {
        HWND owner = GetWindow(hwnd, GW_OWNER);
        SetActiveWindow(owner && IsWindowVisible(owner) ? owner : nullptr);
    }
    return wasVisible;
}

BOOL IsIconic(HWND hwnd) { return (GetWindowLongW(hwnd, GWL_STYLE) & WS_MINIMIZE) != 0; }
BOOL IsZoomed(HWND hwnd) { return (GetWindowLongW(hwnd, GWL_STYLE) & WS_MAXIMIZE) != 0; }

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
    std::lock_guard<std::mutex> lock(WaitMutex());
    if (!FindLocked(hwnd) || !point) return FALSE;
    const POINT origin = ClientOriginLocked(hwnd);
    point->x += origin.x;
    point->y += origin.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
    std::lock_guard<std::mutex> lock(WaitMutex());
    if (!FindLocked(hwnd) || !point) return FALSE;
    const POINT origin = ClientOriginLocked(hwnd);
    point->x -= origin.x;
    point->y -= origin.y;
    return TRUE;
}

// Null stands for the screen. With client origins (100, 50) and (30, 20) points shift by 70 and
// 30, so (5, 5) becomes (75, 35).
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
    std::lock_guard<std::mutex> lock(WaitMutex());
    if ((from && !FindLocked(from)) || (to && !FindLocked(to))) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    const POINT a = ClientOriginLocked(from), b = ClientOriginLocked(to);
    const int dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // The shift is packed as two 16-bit halves, dx in the low one. 0 is also the answer when both
    // origins match, so it does not prove an error.
    return MAKELONG(dx, dy);
}

HWND WindowFromPoint(POINT point) { return WindowAt(point, nullptr); }

// Looks at direct children only, front to back, with point in the parent's client coordinates.
// Outside the client area the answer is null; inside, with no child hit, it is the parent.
HWND ChildWindowFromPointEx(HWND parent, POINT point, UINT flags) {
    std::lock_guard<std::mutex> lock(WaitMutex());
    auto p = FindLocked(parent);
    if (!p) return nullptr;
    if (!Contains(RECT{0, 0, p->client.right - p->client.left, p->client.bottom - p->client.top}, point)) return nullptr;
    for (auto& child : ZOrderLocked(parent)) {
        if ((flags & CWP_SKIPINVISIBLE) && !(child->style & WS_VISIBLE)) continue;
        if ((flags & CWP_SKIPDISABLED) && (child->style & WS_DISABLED)) continue;
        if ((flags & CWP_SKIPTRANSPARENT) && (child->exStyle & WS_EX_TRANSPARENT)) continue;
        if (Contains(child->rect, point) && InShape(*child, POINT{point.x - child->rect.left, point.y - child->rect.top}))
            return child->hwnd;
    }
    return parent;
}

// CWP_ALL sets no skip flag, so hidden and disabled children count too.
HWND ChildWindowFromPoint(HWND parent, POINT point) { return ChildWindowFromPointEx(parent, point, CWP_ALL); }

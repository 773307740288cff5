// The paint cycle: update regions clipped to what of a window can be seen, WM_PAINT when the queue is otherwise
// empty (parents before children), BeginPaint with WM_NCPAINT and WM_ERASEBKGND, and RedrawWindow's flags. Only
// while a UI backend is attached are paint messages made: it supplies the window DCs.
#include <algorithm>

#include "Windows.h"
#include "qwin32.h"

namespace qwin32::detail {
namespace {

// Moves the client rectangle to start at 0,0: a client of {4, 30, 204, 130} inside its window
// becomes {0, 0, 200, 100}.
RECT ClientBox(const Window& w) { return RECT{0, 0, w.client.right - w.client.left, w.client.bottom - w.client.top}; }

// What of the window's client area (or of the whole window) can be seen, in its client (window) coordinates.
Region VisibleLocked(const Window& w, bool whole = false) {
    // A hidden window yields an empty region, so InvalidateRegionLocked adds nothing to its update
    // region.
    if (!IsVisibleLocked(w)) return Region();
    const RECT screen = ScreenRectLocked(w);
    const POINT origin = whole ? POINT{screen.left, screen.top} : ClientOriginLocked(w.hwnd);
    // The clipping is done in screen coordinates, where the shapes and client boxes of different
    // windows can be combined; the last step moves the result back by the same origin.
    Region vis(whole ? screen : Offset(ClientBox(w), origin.x, origin.y));
    // Clipped by the window regions of the window and its ancestors, every ancestor's client area, and the child
    // siblings above a window with WS_CLIPSIBLINGS. Top-level windows are not clipped by one another: each has its
    // own surface, which the window system composes, so what another top-level window covers is still drawn and
    // nothing needs painting again when it is uncovered.
    for (const Window* a = &w; a;) {
        if (a->shaped) vis.Intersect(ScreenShapeLocked(*a));
        auto parent = FindLocked(a->parent);
        if (parent) {
            const POINT po = ClientOriginLocked(parent->hwnd);
            vis.Intersect(Offset(ClientBox(*parent), po.x, po.y));
        }
        // The test is on `a`, not `w`, so siblings lying over an ancestor cut the window too,
        // provided that ancestor has WS_CLIPSIBLINGS.
        if (parent && (a->style & WS_CLIPSIBLINGS)) {
            for (auto& sibling : ZOrderLocked(a->parent)) {
                // Siblings come topmost first, so those reached before the window itself are the
                // ones above it.
                if (sibling.get() == a) break;
                if (sibling->style & WS_VISIBLE) vis.Subtract(ScreenShapeLocked(*sibling));
            }
        }
        a = parent.get();
    }
    if (w.style & WS_CLIPCHILDREN)
        for (auto& child : ZOrderLocked(w.hwnd))
            if (child->style & WS_VISIBLE) vis.Subtract(ScreenShapeLocked(*child));
    vis.Offset(-origin.x, -origin.y);
    return vis;
}

// paintPending only says that a search may be worthwhile. NextPaintLocked still tests each window
// and clears the flag when an unfiltered search finds none.
void MarkPaintLocked(const Window& w) {
    if (auto queue = QueueOfLocked(w.threadId, false)) {
        queue->paintPending = true;
        Wake(w.threadId);
    }
}


// Counts the steps up to the top: 0 for a top-level window, 1 for its child, 2 for a grandchild.
int DepthLocked(const Window& w) {
    int depth = 0;
    for (HWND p = w.parent; p; ++depth) {
        auto parent = FindLocked(p);
        p = parent ? parent->parent : nullptr;
    }
    return depth;
}

// Three separate causes: with frameInvalid or internalPaint a window gets WM_PAINT even though its
// update region is empty.
bool NeedsPaint(const Window& w) { return !w.update.Empty() || w.frameInvalid || w.internalPaint; }

// Sends WM_PAINT straight to the window and then to its descendants, parents first, without going
// through the queue. The lock is held only to read state, because the window procedure will
// normally call BeginPaint, which takes the same mutex.
void UpdateTree(HWND hwnd) {
    bool paint = false;
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        auto w = FindLocked(hwnd);
        if (!w) return;
        paint = NeedsPaint(*w) && IsVisibleLocked(*w);
    }
    if (paint) SendMessageW(hwnd, WM_PAINT, 0, 0);
    // Listed after the parent has painted, so children it created or removed meanwhile are
    // accounted for. Handles are kept rather than pointers; one that dies before its turn is no
    // longer found and is skipped.
    std::vector<HWND> children;
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        for (auto& c : ZOrderLocked(hwnd)) children.push_back(c->hwnd);
    }
    for (HWND c : children) UpdateTree(c);
}

}  // namespace

void InvalidateLocked(Window& w, const RECT* rect, bool erase, bool frame, bool children) {
    if (!rect) return InvalidateRegionLocked(w, nullptr, erase, frame, children);
    const Region region(*rect);
    InvalidateRegionLocked(w, &region, erase, frame, children);
}

// Adds to the update region only what lies in the client area and can be seen now. `region` is in
// the window's client coordinates, and null means the whole client area.
void InvalidateRegionLocked(Window& w, const Region* region, bool erase, bool frame, bool children) {
    Region add = region ? *region : Region(ClientBox(w));
    add.Intersect(ClientBox(w));
    add.Intersect(VisibleLocked(w));
    for (const RECT& r : add.Rects()) w.update.Add(r);
    // An erase is recorded only if some area was really added, while the frame needs no area, just
    // a visible window.
    if (erase && !add.Empty()) w.eraseInvalid = true;
    if (frame && IsVisibleLocked(w)) w.frameInvalid = true;
    if (NeedsPaint(w)) MarkPaintLocked(w);
    if (!children) return;
    const Region whole(ClientBox(w));
    // Children get the area as asked for, not the clipped `add`: under WS_CLIPCHILDREN the
    // children have been cut out of that, and nothing would reach them.
    const Region& area = region ? *region : whole;
    for (auto& child : ZOrderLocked(w.hwnd)) {
        if (!(child->style & WS_VISIBLE) || !area.Intersects(child->rect)) continue;
        Region part = area;
        // From the parent's client coordinates to the child's. With the child at 10,20 and its
        // client area 2,2 further in, {0, 0, 50, 50} becomes {-12, -22, 38, 28}, which the
        // recursive call clips to the child's own box.
        part.Offset(-(child->rect.left + child->client.left), -(child->rect.top + child->client.top));
        InvalidateRegionLocked(*child, &part, erase, frame, true);
    }
}

void ValidateRegionLocked(Window& w, const Region* region, bool erase, bool frame, bool children) {
    if (region) w.update.Subtract(*region);
    else w.update.Clear();
    // With nothing left to paint there is nothing to erase, so a pending erase lapses even when
    // `erase` is false.
    if (w.update.Empty() || erase) w.eraseInvalid = false;
    if (frame || !region) w.frameInvalid = false;
    if (!children) return;
    for (auto& child : ZOrderLocked(w.hwnd)) {
        if (!region) {
            ValidateRegionLocked(*child, nullptr, erase, frame, true);
            continue;
        }
        Region part = *region;
        part.Offset(-(child->rect.left + child->client.left), -(child->rect.top + child->client.top));
        ValidateRegionLocked(*child, &part, erase, frame, true);
    }
}

int RegionKind(const Region& region) {
    return region.Empty() ? NULLREGION : region.IsRectangle() ? SIMPLEREGION : COMPLEXREGION;
}

// Chooses the window for the next WM_PAINT without changing its state. The same window is
// therefore found again until BeginPaint or a validation clears what it has pending.
bool NextPaintLocked(const std::shared_ptr<Queue>& queue, HWND filter, MSG* msg) {
    if (!queue->paintPending || !qwin32::UiBackend()) return false;
    std::shared_ptr<Window> best;
    int bestDepth = 0;
    for (auto& [v, w] : S().windows) {
        if (w->threadId != queue->threadId || w->destroying || !NeedsPaint(*w) || !IsVisibleLocked(*w)) continue;
        if (filter) {
            HWND h = w->hwnd;
            // Climbs from the window towards the top; it passes the filter if it is the filter
            // window or a descendant of it.
            while (h && h != filter) {
                auto p = FindLocked(h);
                h = p ? p->parent : nullptr;
            }
            if (!h) continue;
        }
        const int depth = DepthLocked(*w);
        // The smaller depth wins, whatever the order; `order` decides only between windows equally
        // deep.
        if (!best || depth < bestDepth || (depth == bestDepth && w->order < best->order)) {
            best = w;
            bestDepth = depth;
        }
    }
    if (!best) {
        // A filtered search that fails proves nothing about the thread's other windows, so only an
        // unfiltered one may drop the flag.
        if (!filter) queue->paintPending = false;
        return false;
    }
    *msg = MSG{best->hwnd, WM_PAINT, 0, 0, GetTickCount(), {0, 0}};
    return true;
}

bool DefPaint(HWND hwnd, UINT message, WPARAM wParam, LPARAM, LRESULT* result) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // The pair is needed even though nothing is drawn: BeginPaint clears the pending state,
        // without which WM_PAINT would be made again and again. It also sends the frame and erase
        // messages.
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return true;
    }
    case WM_ERASEBKGND: {
        HBRUSH brush = reinterpret_cast<HBRUSH>(GetClassLongPtrW(hwnd, GCLP_HBRBACKGROUND));
        auto* backend = qwin32::UiBackend();
        // Counts as handled, but `*result` keeps the value the caller gave it; only a real erase
        // sets it to 1.
        if (!brush || !backend) return true;
        backend->EraseBackground(hwnd, reinterpret_cast<HDC>(wParam), brush);
        *result = 1;
        return true;
    }
    default: return false;
    }
}

}  // namespace qwin32::detail

using namespace qwin32::detail;

std::vector<RECT> qwin32::VisibleRects(HWND window, bool wholeWindow) {
    std::lock_guard<std::mutex> lock(WaitMutex());
    auto w = FindLocked(window);
    return w ? VisibleLocked(*w, wholeWindow).Rects() : std::vector<RECT>{};
}

BOOL RedrawWindow(HWND hwnd, const RECT* update, HRGN region, UINT flags) {
    Region area;
    if (region) {
        if (!ReadRegion(region, &area)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    } else if (update) {
        area = Region(*update);
    }
    // Null stands for the whole client area. An empty region handle still gives a non-null `part`,
    // so it invalidates nothing rather than everything.
    const Region* part = (region || update) ? &area : nullptr;
    std::vector<HWND> targets;
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        if (hwnd) {
            if (!FindLocked(hwnd)) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return FALSE;
            }
            targets.push_back(hwnd);
        } else {
            for (auto& top : ZOrderLocked(nullptr)) targets.push_back(top->hwnd);
            // One area can't be meant for every top-level window's own coordinates, so a null
            // window redraws each of them whole.
            part = nullptr;
        }
        for (HWND h : targets) {
            auto w = FindLocked(h);
            // RDW_ALLCHILDREN wins over RDW_NOCHILDREN; with neither, children are included unless
            // the window has WS_CLIPCHILDREN.
            const bool children = (flags & RDW_ALLCHILDREN) || (!(flags & RDW_NOCHILDREN) && !(w->style & WS_CLIPCHILDREN));
            if (flags & RDW_INVALIDATE)
                InvalidateRegionLocked(*w, part, (flags & RDW_ERASE) != 0, (flags & RDW_FRAME) != 0, children);
            if (flags & RDW_VALIDATE)
                ValidateRegionLocked(*w, part, (flags & RDW_NOERASE) != 0, (flags & RDW_NOFRAME) != 0, children);
            if (flags & RDW_INTERNALPAINT) {
                w->internalPaint = true;
                MarkPaintLocked(*w);
            }
            if (flags & RDW_NOINTERNALPAINT) w->internalPaint = false;
        }
    }
    // Must stay outside the locked block, since UpdateWindow leads to UpdateTree, which takes the
    // mutex itself.
    if (flags & (RDW_UPDATENOW | RDW_ERASENOW))
        for (HWND h : targets) UpdateWindow(h);
    return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    return RedrawWindow(hwnd, rect, nullptr, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    // RDW_NOCHILDREN leaves the children's own update regions pending.
    return RedrawWindow(hwnd, rect, nullptr, RDW_VALIDATE | RDW_NOCHILDREN);
}

BOOL InvalidateRgn(HWND hwnd, HRGN region, BOOL erase) {
    return RedrawWindow(hwnd, nullptr, region, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}

BOOL ValidateRgn(HWND hwnd, HRGN region) {
    return RedrawWindow(hwnd, nullptr, region, RDW_VALIDATE | RDW_NOCHILDREN);
}

namespace {

// GetUpdateRect or GetUpdateRgn asked to erase: a pending erase of the update region happens now, and the next
// BeginPaint no longer asks for it when the window drew its background.
void EraseUpdateNow(HWND hwnd) {
    auto* backend = qwin32::UiBackend();
    if (!backend) return;
    Region paint;
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        auto w = FindLocked(hwnd);
        if (!w || !w->eraseInvalid) return;
        // Works on a copy: the update region itself stays for the later BeginPaint, and only the
        // erase flag is cleared.
        paint = w->update;
        paint.Intersect(VisibleLocked(*w));
    }
    HDC dc = backend->BeginPaintDC(hwnd, paint.Rects());
    const bool erased = SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) != 0;
    if (dc) backend->EndPaintDC(hwnd, dc);
    if (!erased) return;
    std::lock_guard<std::mutex> lock(WaitMutex());
    // Looked up again because the window procedure ran without the lock and may have destroyed the
    // window.
    if (auto w = FindLocked(hwnd)) w->eraseInvalid = false;
}

}  // namespace

int GetUpdateRgn(HWND hwnd, HRGN region, BOOL erase) {
    if (erase) EraseUpdateNow(hwnd);
    Region update;
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        auto w = FindLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        update = w->update;
    }
    if (!WriteRegion(region, update)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return RegionKind(update);
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase) {
    if (erase) EraseUpdateNow(hwnd);
    std::lock_guard<std::mutex> lock(WaitMutex());
    auto w = FindLocked(hwnd);
    if (!w) return FALSE;
    // The bounding box of the region, in client coordinates; reading it validates nothing.
    if (rect) *rect = w->update.Bounds();
    return !w->update.Empty();
}

BOOL UpdateWindow(HWND hwnd) {
    if (!IsWindow(hwnd)) return FALSE;
    // Without a backend the call still succeeds, but nothing is painted and the update regions
    // remain.
    if (qwin32::UiBackend()) UpdateTree(hwnd);
    return TRUE;
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
    if (!ps) return nullptr;
    *ps = PAINTSTRUCT{};
    bool frame, erase;
    Region paint;
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        auto w = FindLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        frame = w->frameInvalid;
        erase = w->eraseInvalid;
        paint = w->update;
        const Region visible = VisibleLocked(*w);
        // Clipped once more, because the window may have been covered or moved since the area was
        // invalidated.
        paint.Intersect(visible);
        if (paint.Empty()) paint = Region();
        // Cleared before any message is sent, so whatever is invalidated while painting stays
        // pending for another WM_PAINT.
        w->update.Clear();
        w->frameInvalid = w->eraseInvalid = w->internalPaint = false;
        auto queue = MyQueueLocked();
        // Marks the start of painting for a caret in this window; EndPaint marks its end, so the
        // two calls must be paired.
        if (queue->caret.hwnd == hwnd) CaretPaintLocked(*queue, true);
    }
    FlushCaret();
    if (frame) SendMessageW(hwnd, WM_NCPAINT, 1, 0);
    auto* backend = qwin32::UiBackend();
    ps->hdc = backend ? backend->BeginPaintDC(hwnd, paint.Rects()) : nullptr;
    // A bounding box can exceed the area to paint: {0, 0, 10, 10} and {50, 50, 60, 60} give {0, 0,
    // 60, 60}.
    ps->rcPaint = paint.Bounds();
    // TRUE when the window answered WM_ERASEBKGND with 0, which leaves the background to the
    // painting code. If no erase was pending, the message isn't sent.
    ps->fErase = erase ? !SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(ps->hdc), 0) : FALSE;
    return ps->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    if (!ps) return FALSE;
    if (auto* backend = qwin32::UiBackend(); backend && ps->hdc) backend->EndPaintDC(hwnd, ps->hdc);
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        auto queue = MyQueueLocked();
        if (queue->caret.hwnd == hwnd) CaretPaintLocked(*queue, false);
    }
    FlushCaret();
    return TRUE;
}

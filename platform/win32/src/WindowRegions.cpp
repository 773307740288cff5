// Window regions and region handles. Handles belong to the GDI library; this layer reads and fills them as
// rectangle lists through the table that library attaches, and keeps its own copies (window regions, update
// regions) as rectangle lists.
#include <atomic>

#include "Windows.h"
#include "qwin32.h"

namespace qwin32 {
namespace {
std::atomic<IRegionTable*> g_regions{nullptr};
}

void SetRegionTable(IRegionTable* table) { g_regions.store(table); }

bool WindowRegion(HWND window, std::vector<RECT>* rects) {
    std::lock_guard<std::mutex> lock(detail::WaitMutex());
    auto w = detail::FindLocked(window);
    if (!w || !w->shaped) return false;
    if (rects) *rects = w->shape.Rects();
    return true;
}

}  // namespace qwin32

namespace qwin32::detail {

bool ReadRegion(HRGN handle, Region* region) {
    auto* table = g_regions.load();
    std::vector<RECT> rects;
    if (!handle || !table || !table->ReadRegion(handle, &rects)) return false;
    region->Clear();
    for (const RECT& r : rects) region->Add(r);
    return true;
}

bool WriteRegion(HRGN handle, const Region& region) {
    auto* table = g_regions.load();
    return handle && table && table->WriteRegion(handle, region.Rects());
}

Region ScreenShapeLocked(const Window& w) {
    const RECT r = ScreenRectLocked(w);
    if (!w.shaped) return Region(r);
    Region shape = w.shape;
    shape.Offset(r.left, r.top);
    shape.Intersect(r);
    return shape;
}

}  // namespace qwin32::detail

using namespace qwin32::detail;

int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw) {
    Region shape;
    if (region && !ReadRegion(region, &shape)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        auto w = FindLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        w->shaped = region != nullptr;
        w->shape = std::move(shape);
        // What the old region covered of the parent and the new one no longer does needs painting there.
        if (redraw && (w->style & WS_VISIBLE))
            if (auto parent = FindLocked(w->parent)) InvalidateLocked(*parent, &w->rect, true, false, false);
    }
    // The region is the system's now: its rectangles are kept, the handle goes.
    if (region)
        if (auto* table = qwin32::g_regions.load()) table->DeleteRegion(region);
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED | (redraw ? 0 : SWP_NOREDRAW));
    return 1;
}

int GetWindowRgn(HWND hwnd, HRGN region) {
    Region shape;
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        auto w = FindLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (!w->shaped) return 0;
        shape = w->shape;
    }
    return WriteRegion(region, shape) ? RegionKind(shape) : 0;
}

// A region as a list of disjoint rectangles: what update regions and visible regions need, without a toolkit.
#pragma once

#include <algorithm>
#include <vector>

#include "windef.h"

namespace qwin32::detail {

// Keeps an area as a list of rectangles that are never empty and never overlap. Add first cuts the
// new rectangle out of the existing ones and then appends it; Subtract splits what it hits into
// the pieces that remain. Intersect and Offset preserve both properties without further cutting.
// The queries lean on them: Empty only looks at the list, and IsRectangle may simply sum areas.
// The free functions on single rectangles do the geometry underneath.
inline bool EmptyRect(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Without overlap the result is the zero rectangle, so callers test it with EmptyRect and never
// see inverted coordinates.
inline RECT Intersection(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    return EmptyRect(r) ? RECT{0, 0, 0, 0} : r;
}

inline bool Contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

inline RECT Offset(RECT r, int dx, int dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

class Region {
public:
    Region() = default;
    explicit Region(const RECT& r) { Add(r); }

    bool Empty() const { return rects_.empty(); }
    // The list is in no particular order, and the reference shows later changes to the region.
    const std::vector<RECT>& Rects() const { return rects_; }
    void Clear() { rects_.clear(); }

    RECT Bounds() const {
        if (rects_.empty()) return RECT{0, 0, 0, 0};
        // Starts from a real rectangle: starting from zeros would pull the bounds to the origin.
        RECT b = rects_.front();
        for (const RECT& r : rects_) {
            b.left = std::min(b.left, r.left);
            b.top = std::min(b.top, r.top);
            b.right = std::max(b.right, r.right);
            b.bottom = std::max(b.bottom, r.bottom);
        }
        return b;
    }

    void Add(const RECT& r) {
        if (EmptyRect(r)) return;
        // Cutting first keeps the list disjoint. Adding 5,0,15,10 to 0,0,10,10 trims the old one
        // to 0,0,5,10 before the new one is appended whole.
        Subtract(r);
        rects_.push_back(r);
    }

    void Subtract(const RECT& cut) {
        if (EmptyRect(cut)) return;
        std::vector<RECT> out;
        for (const RECT& r : rects_) {
            const RECT i = Intersection(r, cut);
            if (EmptyRect(i)) {
                out.push_back(r);
                continue;
            }
            // Up to four pieces: above, below, left and right of the cut.
            Push(out, RECT{r.left, r.top, r.right, i.top});
            // The strips above and below take the full width, those beside the cut only its
            // height, so no two overlap. Cutting 3,4,6,7 from 0,0,10,10 leaves 0,0,10,4, then
            // 0,7,10,10, then 0,4,3,7 and 6,4,10,7. Push drops strips of no size.
            Push(out, RECT{r.left, i.bottom, r.right, r.bottom});
            Push(out, RECT{r.left, i.top, i.left, i.bottom});
            Push(out, RECT{i.right, i.top, r.right, i.bottom});
        }
        rects_.swap(out);
    }

    void Subtract(const Region& cut) {
        for (const RECT& r : cut.rects_) Subtract(r);
    }

    bool Intersects(const RECT& r) const {
        return std::any_of(rects_.begin(), rects_.end(), [&](const RECT& a) { return !EmptyRect(Intersection(a, r)); });
    }

    // One rectangle, several, or none: what the region calls answer as SIMPLEREGION, COMPLEXREGION, NULLREGION.
    bool IsRectangle() const {
        // As the rectangles are disjoint, their areas add up to that of the bounds exactly when
        // there is no gap. Two halves side by side therefore count as one rectangle. The test for
        // an empty list is needed because 0 would equal 0.
        const RECT b = Bounds();
        long long area = 0;
        for (const RECT& r : rects_) area += static_cast<long long>(r.right - r.left) * (r.bottom - r.top);
        return !rects_.empty() && area == static_cast<long long>(b.right - b.left) * (b.bottom - b.top);
    }

    void Intersect(const RECT& clip) {
        std::vector<RECT> out;
        // Parts of disjoint rectangles stay disjoint, so nothing has to be subtracted here.
        for (const RECT& r : rects_) Push(out, Intersection(r, clip));
        rects_.swap(out);
    }

    void Intersect(const Region& other) {
        // Intersects each pair, so the list can grow to the product of both lengths; an empty
        // other region leaves this one empty.
        std::vector<RECT> out;
        for (const RECT& a : rects_)
            for (const RECT& b : other.rects_) Push(out, Intersection(a, b));
        rects_.swap(out);
    }

    void Offset(int dx, int dy) {
        // The qualified name is needed because the member Offset hides the free function.
        for (RECT& r : rects_) r = qwin32::detail::Offset(r, dx, dy);
    }

    bool Contains(POINT p) const {
        return std::any_of(rects_.begin(), rects_.end(), [&](const RECT& r) { return qwin32::detail::Contains(r, p); });
    }

private:
    // Guards the rule that no empty rectangle is stored, without which Empty would answer false
    // for a region with no area.
    static void Push(std::vector<RECT>& out, const RECT& r) {
        if (!EmptyRect(r)) out.push_back(r);
    }
    std::vector<RECT> rects_;
};

}  // namespace qwin32::detail

// CSize, CPoint and CRect: the value types over SIZE, POINT and RECT with their usual members and operators.
// Global names, as product code writes them unqualified. Rectangles follow the window system's rules: a point on
// the left or top edge is inside, one on the right or bottom edge is not; an empty rectangle has no width or no
// height, a null one is all zeros.
#pragma once

#include <utility>

#include <windows.h>

// Does integer arithmetic on sizes, points and rectangles. The three classes derive from the plain
// Win32 structures and add no fields, so they can be passed wherever those structures are
// expected. The operand type picks the meaning of an operator: adding a point or size to a
// rectangle moves it, while adding a rectangle pointer grows it edge by edge. Most rectangle work
// goes to the Win32 call of the same name. Members that return a class not yet complete are
// declared first and defined further down.
class CPoint;
class CRect;

class CSize : public tagSIZE {
public:
    CSize() noexcept : tagSIZE{0, 0} {}
    CSize(int x, int y) noexcept : tagSIZE{x, y} {}
    CSize(SIZE size) noexcept : tagSIZE(size) {}
    // Explicit, so a POINT becomes a CSize only where the code asks for it; the matching CPoint
    // constructor from SIZE works the same way.
    explicit CSize(POINT point) noexcept : tagSIZE{point.x, point.y} {}

    bool operator==(SIZE size) const noexcept { return cx == size.cx && cy == size.cy; }
    bool operator!=(SIZE size) const noexcept { return !(*this == size); }
    void operator+=(SIZE size) noexcept { cx += size.cx, cy += size.cy; }
    void operator-=(SIZE size) noexcept { cx -= size.cx, cy -= size.cy; }
    void SetSize(int x, int y) noexcept { cx = x, cy = y; }
    CSize operator+(SIZE size) const noexcept { return CSize(cx + size.cx, cy + size.cy); }
    CSize operator-(SIZE size) const noexcept { return CSize(cx - size.cx, cy - size.cy); }
    CSize operator-() const noexcept { return CSize(-cx, -cy); }
    inline CPoint operator+(POINT point) const noexcept;
    inline CPoint operator-(POINT point) const noexcept;
};

class CPoint : public tagPOINT {
public:
    CPoint() noexcept : tagPOINT{0, 0} {}
    CPoint(int x, int y) noexcept : tagPOINT{x, y} {}
    CPoint(POINT point) noexcept : tagPOINT(point) {}
    explicit CPoint(SIZE size) noexcept : tagPOINT{size.cx, size.cy} {}
    // A point packed as in a mouse message's lParam (signed 16-bit x low, y high).
    explicit CPoint(LPARAM packed) noexcept : tagPOINT{GET_X_LPARAM(packed), GET_Y_LPARAM(packed)} {}

    void Offset(int dx, int dy) noexcept { x += dx, y += dy; }
    void Offset(POINT point) noexcept { Offset(point.x, point.y); }
    void Offset(SIZE size) noexcept { Offset(size.cx, size.cy); }
    void SetPoint(int px, int py) noexcept { x = px, y = py; }
    bool operator==(POINT point) const noexcept { return x == point.x && y == point.y; }
    bool operator!=(POINT point) const noexcept { return !(*this == point); }
    void operator+=(SIZE size) noexcept { Offset(size); }
    void operator-=(SIZE size) noexcept { Offset(-size.cx, -size.cy); }
    void operator+=(POINT point) noexcept { Offset(point); }
    void operator-=(POINT point) noexcept { Offset(-point.x, -point.y); }
    CPoint operator+(SIZE size) const noexcept { return CPoint(x + size.cx, y + size.cy); }
    CPoint operator-(SIZE size) const noexcept { return CPoint(x - size.cx, y - size.cy); }
    CPoint operator-() const noexcept { return CPoint(-x, -y); }
    CPoint operator+(POINT point) const noexcept { return CPoint(x + point.x, y + point.y); }
    // The difference of two points is a size.
    CSize operator-(POINT point) const noexcept { return CSize(x - point.x, y - point.y); }
    inline CRect operator+(const RECT* rect) const noexcept;
    inline CRect operator-(const RECT* rect) const noexcept;
};

// Defined here because returning a CPoint by value needs the complete class, which CSize above
// does not have yet.
inline CPoint CSize::operator+(POINT point) const noexcept { return CPoint(cx + point.x, cy + point.y); }
inline CPoint CSize::operator-(POINT point) const noexcept { return CPoint(cx - point.x, cy - point.y); }

class CRect : public tagRECT {
public:
    CRect() noexcept : tagRECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) noexcept : tagRECT{l, t, r, b} {}
    CRect(const RECT& rect) noexcept : tagRECT(rect) {}
    // Dereferences the pointer at once, so it must not be null.
    CRect(LPCRECT rect) noexcept : tagRECT(*rect) {}
    // The second argument is an extent here but a corner in the next constructor: point (10, 20)
    // with size (30, 40) gives {10, 20, 40, 60}, whereas two points are stored as given, without
    // sorting the edges.
    CRect(POINT point, SIZE size) noexcept : tagRECT{point.x, point.y, point.x + size.cx, point.y + size.cy} {}
    CRect(POINT topLeft, POINT bottomRight) noexcept : tagRECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y} {}

    int Width() const noexcept { return right - left; }
    int Height() const noexcept { return bottom - top; }
    CSize Size() const noexcept { return CSize(Width(), Height()); }
    // Views left and top in place as one point, so writing through the reference changes the
    // rectangle. This relies on RECT storing left, top, right, bottom in that order and on CPoint
    // having no fields or virtual functions of its own. Moving TopLeft() alone leaves the other
    // corner where it is and so changes the width and height.
    CPoint& TopLeft() noexcept { return *reinterpret_cast<CPoint*>(&left); }
    CPoint& BottomRight() noexcept { return *reinterpret_cast<CPoint*>(&right); }
    const CPoint& TopLeft() const noexcept { return *reinterpret_cast<const CPoint*>(&left); }
    const CPoint& BottomRight() const noexcept { return *reinterpret_cast<const CPoint*>(&right); }
    // Integer division drops the fraction toward zero: edges 0 and 5 give 2, edges -5 and 0 give
    // -2.
    CPoint CenterPoint() const noexcept { return CPoint((left + right) / 2, (top + bottom) / 2); }

    // Points at the object itself, so a Win32 call given this pointer writes its result straight
    // into the rectangle.
    operator LPRECT() noexcept { return this; }
    operator LPCRECT() const noexcept { return this; }

    BOOL IsRectEmpty() const noexcept { return ::IsRectEmpty(this); }
    // Stricter than IsRectEmpty: {5, 5, 5, 9} has no width and is empty, but it is not null.
    BOOL IsRectNull() const noexcept { return left == 0 && right == 0 && top == 0 && bottom == 0; }
    BOOL PtInRect(POINT point) const noexcept { return ::PtInRect(this, point); }

    void SetRect(int l, int t, int r, int b) noexcept { ::SetRect(this, l, t, r, b); }
    void SetRect(POINT topLeft, POINT bottomRight) noexcept { SetRect(topLeft.x, topLeft.y, bottomRight.x, bottomRight.y); }
    void SetRectEmpty() noexcept { ::SetRectEmpty(this); }
    void CopyRect(LPCRECT source) noexcept { ::CopyRect(this, source); }
    BOOL EqualRect(LPCRECT rect) const noexcept { return ::EqualRect(this, rect); }

    // Both sides of an axis move, so the width grows by twice x and the height by twice y;
    // negative values shrink.
    void InflateRect(int x, int y) noexcept { ::InflateRect(this, x, y); }
    void InflateRect(SIZE size) noexcept { InflateRect(size.cx, size.cy); }
    // The fields of rect serve as four separate margins, not as a position.
    void InflateRect(LPCRECT rect) noexcept { InflateRect(rect->left, rect->top, rect->right, rect->bottom); }
    // Positive values push each edge outward: {10, 10, 20, 20} with 1, 2, 3, 4 becomes {9, 8, 23,
    // 24}. The DeflateRect overloads reach their result by negating their arguments and calling
    // InflateRect.
    void InflateRect(int l, int t, int r, int b) noexcept { left -= l, top -= t, right += r, bottom += b; }
    void DeflateRect(int x, int y) noexcept { InflateRect(-x, -y); }
    void DeflateRect(SIZE size) noexcept { InflateRect(-size.cx, -size.cy); }
    void DeflateRect(LPCRECT rect) noexcept { InflateRect(-rect->left, -rect->top, -rect->right, -rect->bottom); }
    void DeflateRect(int l, int t, int r, int b) noexcept { InflateRect(-l, -t, -r, -b); }

    void OffsetRect(int x, int y) noexcept { ::OffsetRect(this, x, y); }
    void OffsetRect(POINT point) noexcept { OffsetRect(point.x, point.y); }
    void OffsetRect(SIZE size) noexcept { OffsetRect(size.cx, size.cy); }
    // The right edge must be set first, because Width() still needs the old left edge. {10, 0, 30,
    // 5} moved to 50 gets right = 50 + 20 = 70, then left = 50.
    void MoveToX(int x) noexcept { right = x + Width(), left = x; }
    void MoveToY(int y) noexcept { bottom = y + Height(), top = y; }
    void MoveToXY(int x, int y) noexcept { MoveToX(x), MoveToY(y); }
    void MoveToXY(POINT point) noexcept { MoveToXY(point.x, point.y); }

    // Swaps the edges of a rectangle given right to left or bottom to top.
    void NormalizeRect() noexcept {
        // Each axis is checked on its own: {10, 0, 4, 8} becomes {4, 0, 10, 8}. Until this is
        // done, IsRectEmpty counts such a rectangle as empty.
        if (left > right) std::swap(left, right);
        if (top > bottom) std::swap(top, bottom);
    }
    BOOL IntersectRect(LPCRECT a, LPCRECT b) noexcept { return ::IntersectRect(this, a, b); }
    BOOL UnionRect(LPCRECT a, LPCRECT b) noexcept { return ::UnionRect(this, a, b); }

    CRect& operator=(const RECT& rect) noexcept {
        ::CopyRect(this, &rect);
        return *this;
    }
    // Compares the four coordinates, so two empty rectangles at different places are not equal.
    bool operator==(const RECT& rect) const noexcept { return ::EqualRect(this, &rect) != FALSE; }
    bool operator!=(const RECT& rect) const noexcept { return !(*this == rect); }
    void operator+=(POINT point) noexcept { OffsetRect(point); }
    void operator+=(SIZE size) noexcept { OffsetRect(size); }
    void operator+=(LPCRECT rect) noexcept { InflateRect(rect); }
    void operator-=(POINT point) noexcept { OffsetRect(-point.x, -point.y); }
    void operator-=(SIZE size) noexcept { OffsetRect(-size.cx, -size.cy); }
    void operator-=(LPCRECT rect) noexcept { DeflateRect(rect); }
    // Without overlap the result is all zeros and the old position is lost. Rectangles that merely
    // share an edge do not overlap.
    void operator&=(const RECT& rect) noexcept { ::IntersectRect(this, this, &rect); }
    // An empty operand is ignored, so a default CRect can start an accumulation: {0, 0, 0, 0}
    // joined with {5, 5, 9, 9} gives {5, 5, 9, 9}, not {0, 0, 9, 9}.
    void operator|=(const RECT& rect) noexcept { ::UnionRect(this, this, &rect); }
    CRect operator+(POINT point) const noexcept { CRect r(*this); r.OffsetRect(point); return r; }
    CRect operator-(POINT point) const noexcept { CRect r(*this); r.OffsetRect(-point.x, -point.y); return r; }
    CRect operator+(SIZE size) const noexcept { CRect r(*this); r.OffsetRect(size); return r; }
    CRect operator-(SIZE size) const noexcept { CRect r(*this); r.OffsetRect(-size.cx, -size.cy); return r; }
    CRect operator+(LPCRECT rect) const noexcept { CRect r(*this); r.InflateRect(rect); return r; }
    CRect operator-(LPCRECT rect) const noexcept { CRect r(*this); r.DeflateRect(rect); return r; }
    CRect operator&(const RECT& rect) const noexcept { CRect r; ::IntersectRect(&r, this, &rect); return r; }
    CRect operator|(const RECT& rect) const noexcept { CRect r; ::UnionRect(&r, this, &rect); return r; }
};

inline CRect CPoint::operator+(const RECT* rect) const noexcept { return CRect(rect) + *this; }
// The result is the rectangle moved back by the point, not the point minus the rectangle: point
// (5, 5) with {10, 10, 20, 20} gives {5, 5, 15, 15}. The pointer must not be null.
inline CRect CPoint::operator-(const RECT* rect) const noexcept { return CRect(rect) - *this; }

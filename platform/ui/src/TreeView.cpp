// The tree view control "SysTreeView32": items kept as linked siblings under their parents and found by handle in a
// table (handles are never reused, so a stale one is refused); the rows that show (items whose ancestors are all
// expanded) are listed again only after a change, so painting and hit testing cost the rows in view. Drawn with GDI
// in the classic look: dotted lines, plus/minus buttons, the check-box state images the control makes itself, the
// item's image and its text, the selection on COLOR_HIGHLIGHT when focused or on COLOR_BTNFACE when shown always.
// Notifications go to the parent as WM_NOTIFY, on the thread of the control.
#include <algorithm>
#include <cwctype>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Controls.h"
#include "commctrl.h"
#include "qwin32.h"
#include "windows.h"

namespace {

// Side of a square state image cell in pixels. MakeCheckBoxes uses it for the bitmap and for the
// image list, so the two agree on where one cell ends and the next begins.
constexpr int kStateSize = 16;     // the check-box cells of the state images
constexpr int kDefaultIndent = 19;
// As a children count, -1 makes HasChildren true, so the item gets a button and can be expanded
// although nothing is linked under it yet.
constexpr UINT kChildrenCallback = static_cast<UINT>(-1);
// The keypad's *, + and - and the main keyboard's + and -.
constexpr WPARAM kVkMultiply = 0x6A, kVkAdd = 0x6B, kVkSubtract = 0x6D, kVkOemPlus = 0xBB, kVkOemMinus = 0xBD;

// One node of the tree. The links are plain pointers that own nothing: Tree::items owns the nodes,
// and Link and Unlink keep parent, first, last, next and prev consistent. A node with no children
// has both first and last null.
struct Item {
    HTREEITEM handle = nullptr;
    Item* parent = nullptr;
    Item* first = nullptr;
    Item* last = nullptr;
    Item* next = nullptr;
    Item* prev = nullptr;
    std::wstring text;
    int image = 0;
    int selectedImage = 0;
    UINT state = 0;
    LPARAM param = 0;
    int children = 0;  // cChildren as set; the button also shows when the item has children
    int depth = 0;     // kept for rows in view
    // Equals the item's index in Tree::rows after EnsureRows. It goes stale when the list is
    // marked dirty, so callers run EnsureRows before they rely on it.
    int row = -1;      // the row in view, -1 when an ancestor is collapsed
    int textWidth = -1;  // measured with the current font, -1 to measure again
};

// State of one control, reached through the window's extra bytes. The selected, dropHilite and
// rows pointers refer to nodes owned by items, so removing a node must also clear or rebuild them.
struct Tree {
    HWND hwnd = nullptr;
    // The nodes sit behind unique_ptr, so their addresses stay the same when the map rehashes; the
    // raw sibling and parent links depend on that.
    std::unordered_map<HTREEITEM, std::unique_ptr<Item>> items;
    // Its own handle stays null and it is not in items, so Find cannot return it and TVM_GETCOUNT
    // does not count it.
    Item root;  // holds the top-level items; never handed out
    uintptr_t nextHandle = 1;
    Item* selected = nullptr;
    Item* dropHilite = nullptr;
    HIMAGELIST normal = nullptr;
    // Set by the program through TVM_SETIMAGELIST and preferred over ownStateList. The control
    // destroys its own list but leaves this one and normal to the program.
    HIMAGELIST stateList = nullptr;
    HIMAGELIST ownStateList = nullptr;  // made by the control for TVS_CHECKBOXES
    HFONT font = nullptr;
    int indent = kDefaultIndent;
    // A cache filled by ItemHeight. It must go back to 0 when the font or an image list changes,
    // or rows keep the old height.
    int itemHeight = 0;    // 0: from the font and the images
    int customHeight = 0;  // TVM_SETITEMHEIGHT
    // CLR_NONE stands for the system window colour, looked up at paint time; textColor works the
    // same way with the system text colour.
    COLORREF background = CLR_NONE;
    COLORREF textColor = CLR_NONE;
    std::vector<Item*> rows;
    bool rowsDirty = true;
    int top = 0;  // the first row in view
    // Wheel movement that has not yet added up to a whole notch, carried from one message to the
    // next with its sign.
    int wheelRest = 0;
    bool focused = false;
    // Set when a key-down has already handled a key, so that Char swallows the character message
    // that follows it.
    bool skipChar = false;
};

Tree* Of(HWND hwnd) { return reinterpret_cast<Tree*>(GetWindowLongPtrW(hwnd, 0)); }
DWORD Style(const Tree& t) { return static_cast<DWORD>(GetWindowLongW(t.hwnd, GWL_STYLE)); }
bool Has(const Tree& t, DWORD style) { return (Style(t) & style) != 0; }

Item* Find(Tree& t, HTREEITEM h) {
    auto it = t.items.find(h);
    return it == t.items.end() ? nullptr : it->second.get();
}

// A count set by the program is enough, without linked children. A parent can therefore show a
// button first and insert the children when TVN_ITEMEXPANDINGW arrives.
bool HasChildren(const Item* item) { return item->first || (item->children > 0) || item->children == static_cast<int>(kChildrenCallback); }
bool Expanded(const Item* item) { return (item->state & TVIS_EXPANDED) != 0; }
// The state image index lives in bits 12 to 15 of the state: 0x2000 gives 2, the ticked box of the
// built-in list. Index 0 means that no state image is drawn.
int StateIndex(const Item* item) { return static_cast<int>((item->state & TVIS_STATEIMAGEMASK) >> 12); }

// ---- notifications

LRESULT Notify(Tree& t, NMHDR& hdr, UINT code) {
    hdr.hwndFrom = t.hwnd;
    hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(t.hwnd));
    hdr.code = code;
    HWND parent = GetParent(t.hwnd);
    return parent ? SendMessageW(parent, WM_NOTIFY, hdr.idFrom, reinterpret_cast<LPARAM>(&hdr)) : 0;
}
LRESULT NotifyCode(Tree& t, UINT code) {
    NMHDR hdr = {};
    return Notify(t, hdr, code);
}
// Fills one half of a tree notification. A null item leaves the structure zeroed, with mask 0. The
// text is not passed: TVIF_TEXT is absent from the mask, so a parent that wants it has to ask with
// TVM_GETITEMW.
void Describe(const Item* item, TVITEMW& out) {
    out = {};
    if (!item) return;
    out.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    out.hItem = item->handle;
    out.state = item->state;
    out.stateMask = 0xFFFF;
    out.lParam = item->param;
    out.iImage = item->image;
    out.iSelectedImage = item->selectedImage;
}
LRESULT NotifyTree(Tree& t, UINT code, UINT action, const Item* oldItem, const Item* newItem) {
    NMTREEVIEWW nm = {};
    nm.action = action;
    Describe(oldItem, nm.itemOld);
    Describe(newItem, nm.itemNew);
    return Notify(t, nm.hdr, code);
}

// ---- rows and metrics

void ListRows(Tree& t, Item* parent, int depth) {
    for (Item* i = parent->first; i; i = i->next) {
        i->depth = depth;
        i->row = static_cast<int>(t.rows.size());
        t.rows.push_back(i);
        if (Expanded(i)) ListRows(t, i, depth + 1);
    }
}
// Needed on collapse because ListRows does not visit hidden items: without it they would keep
// their former row numbers and be taken for items in view.
void HideRows(Item* parent) {
    for (Item* i = parent->first; i; i = i->next) {
        i->row = -1;
        HideRows(i);
    }
}

HIMAGELIST StateImages(Tree& t);

int ImageWidth(HIMAGELIST list) {
    int w = 0, h = 0;
    return list && ImageList_GetIconSize(list, &w, &h) ? w : 0;
}
int ImageHeight(HIMAGELIST list) {
    int w = 0, h = 0;
    return list && ImageList_GetIconSize(list, &w, &h) ? h : 0;
}

HFONT Font(const Tree& t) { return t.font ? t.font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

// A height set by the program wins, then the cached one. Otherwise it is the font height plus 3 or
// the tallest image, whichever is larger: a 13 pixel font with 16 pixel images gives 16, and with
// 32 pixel images 32. The result is at least 1, because callers divide by it.
int ItemHeight(Tree& t) {
    if (t.customHeight > 0) return t.customHeight;
    if (t.itemHeight > 0) return t.itemHeight;
    HDC dc = GetDC(t.hwnd);
    HGDIOBJ old = SelectObject(dc, Font(t));
    TEXTMETRICW tm = {};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(t.hwnd, dc);
    int h = tm.tmHeight + 3;
    h = std::max({h, ImageHeight(t.normal), ImageHeight(StateImages(t))});
    t.itemHeight = std::max(h, 1);
    return t.itemHeight;
}

int ClientHeight(const Tree& t) {
    RECT r;
    GetClientRect(t.hwnd, &r);
    return r.bottom - r.top;
}
// Rows that show whole.
int Page(Tree& t) { return std::max(ClientHeight(t) / ItemHeight(t), 1); }
// The largest top that still fills the window: 20 rows with 8 to a page give 12, and fewer rows
// than a page give 0. It reads rows as they are, so the list must be current.
int MaxTop(Tree& t) { return std::max(static_cast<int>(t.rows.size()) - Page(t), 0); }

void UpdateScrollBar(Tree& t) {
    SCROLLINFO si = {};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    // The range is inclusive. With 20 rows and a page of 8 it is 0 to 19, and the system limits
    // the position to 19 - 8 + 1 = 12, the same value as MaxTop.
    si.nMax = std::max(static_cast<int>(t.rows.size()) - 1, 0);
    si.nPage = static_cast<UINT>(ClientHeight(t) / ItemHeight(t));
    si.nPos = t.top;
    SetScrollInfo(t.hwnd, SB_VERT, &si, TRUE);
}

// Brings rows, row numbers, depths and the scroll bar up to date, and costs nothing when no change
// is pending. Code that reads rows, Item::row or Item::depth calls this first.
void EnsureRows(Tree& t) {
    if (!t.rowsDirty) return;
    t.rowsDirty = false;
    t.rows.clear();
    ListRows(t, &t.root, 0);
    // The list may have shrunk since the last call: if 20 rows became 5 in a page of 8, a top of
    // 12 drops to 0.
    t.top = std::clamp(t.top, 0, MaxTop(t));
    UpdateScrollBar(t);
}
// Only marks the list, so a long run of insertions is paid for with a single relisting at the next
// paint or query.
void RowsChanged(Tree& t) {
    t.rowsDirty = true;
    InvalidateRect(t.hwnd, nullptr, TRUE);
}

// Where a row's parts lie: the item's indent slot ends at x; the state image, the image and the text follow.
struct RowLayout {
    int slotEnd;
    int stateX, imageX, textX, textRight;
};
// Number of indent slots left of the item's content. Top-level items get a slot of their own if
// TVS_LINESATROOT is set together with lines or buttons; otherwise their slot is 0 and they have
// neither line nor button. It reads depth, which is valid for listed rows.
int Slot(const Tree& t, const Item* item) {
    const bool rootSlot = Has(t, TVS_LINESATROOT) && Has(t, TVS_HASLINES | TVS_HASBUTTONS);
    return item->depth + (rootSlot ? 1 : 0);
}
// Measures once and caches the width. Changing the text or the font resets it to -1, which brings
// a new measurement at the next layout.
int TextWidth(Tree& t, Item* item) {
    if (item->textWidth >= 0) return item->textWidth;
    HDC dc = GetDC(t.hwnd);
    HGDIOBJ old = SelectObject(dc, Font(t));
    SIZE size = {};
    GetTextExtentPoint32W(dc, item->text.c_str(), static_cast<int>(item->text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(t.hwnd, dc);
    item->textWidth = size.cx;
    return size.cx;
}
// Shared by painting, hit testing and TVM_GETITEMRECT, so that what is drawn is also what is hit.
// With slot 1, indent 19 and 16 pixel state and item images: slotEnd 19, imageX 35, textX 52, and
// textRight is 56 plus the text width. The state column is reserved even for an item whose state
// index is 0.
RowLayout Layout(Tree& t, Item* item) {
    RowLayout l;
    l.slotEnd = Slot(t, item) * t.indent;
    l.stateX = l.slotEnd;
    l.imageX = l.stateX + (StateImages(t) ? ImageWidth(StateImages(t)) : 0);
    l.textX = l.imageX + (t.normal ? ImageWidth(t.normal) + 1 : 0);
    l.textRight = l.textX + TextWidth(t, item) + 4;
    return l;
}
// Relative to the client area: negative for a row scrolled off the top, and past the bottom for
// one below the window.
int RowTop(Tree& t, const Item* item) { return (item->row - t.top) * ItemHeight(t); }

void InvalidateItem(Tree& t, Item* item) {
    // While the list is dirty the row number cannot be relied on, and RowsChanged has already
    // invalidated the whole client area. An item under a collapsed ancestor has nothing on screen
    // to repaint.
    if (!item || t.rowsDirty || item->row < 0) return;
    RECT r;
    GetClientRect(t.hwnd, &r);
    r.top = RowTop(t, item);
    r.bottom = r.top + ItemHeight(t);
    InvalidateRect(t.hwnd, &r, TRUE);
}

// The one place that moves top on request. Callers may pass a value out of range, such as -3 or
// one past the end, because it is clamped against the current list.
void ScrollTo(Tree& t, int top) {
    EnsureRows(t);
    top = std::clamp(top, 0, MaxTop(t));
    if (top == t.top) return;
    t.top = top;
    UpdateScrollBar(t);
    InvalidateRect(t.hwnd, nullptr, TRUE);
}

// ---- the check-box state images: none, unticked, ticked

HIMAGELIST MakeCheckBoxes(HWND hwnd) {
    HDC screen = GetDC(hwnd);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, kStateSize * 3, kStateSize);
    ReleaseDC(hwnd, screen);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    const COLORREF mask = RGB(255, 0, 255);
    HBRUSH maskBrush = CreateSolidBrush(mask);
    RECT all{0, 0, kStateSize * 3, kStateSize};
    FillRect(dc, &all, maskBrush);
    DeleteObject(maskBrush);
    for (int cell = 1; cell <= 2; ++cell) {
        const int x = cell * kStateSize;
        // Right and bottom are exclusive, so the box is 13 pixels square and leaves a transparent
        // margin within the 16 pixel cell.
        RECT box{x + 1, 1, x + 14, 14};
        FillRect(dc, &box, GetSysColorBrush(COLOR_WINDOW));
        FrameRect(dc, &box, GetSysColorBrush(COLOR_3DDKSHADOW));
        if (cell == 2) {
            // The tick: a short stroke down and a long one up, three pixels thick.
            for (int i = 0; i < 7; ++i) {
                const int px = x + 4 + i;
                // For i from 0 to 6 the column tops are 6, 7, 9, 8, 7, 6 and 5. With columns three
                // pixels high, neighbours still overlap and the tick looks unbroken.
                const int py = i < 2 ? 6 + i : 9 - (i - 2);
                RECT stroke{px, py, px + 1, py + 3};
                FillRect(dc, &stroke, GetSysColorBrush(COLOR_WINDOWTEXT));
            }
        }
    }
    // The bitmap has to leave the device context first: ImageList_AddMasked needs to select it
    // itself. The image list takes a copy, so the bitmap can be deleted afterwards.
    SelectObject(dc, oldBitmap);
    DeleteDC(dc);
    HIMAGELIST list = ImageList_Create(kStateSize, kStateSize, ILC_COLOR32 | ILC_MASK, 3, 0);
    ImageList_AddMasked(list, bitmap, mask);
    DeleteObject(bitmap);
    return list;
}

// The program's list comes first. Without one, TVS_CHECKBOXES brings the built-in list, made on
// first use and kept until the window goes. Null means that the control has no state column, and
// clicks and the space bar then toggle nothing.
HIMAGELIST StateImages(Tree& t) {
    if (t.stateList) return t.stateList;
    if (!Has(t, TVS_CHECKBOXES)) return nullptr;
    if (!t.ownStateList) t.ownStateList = MakeCheckBoxes(t.hwnd);
    return t.ownStateList;
}

// ---- painting

void DottedLine(HDC dc, int x1, int y1, int x2, int y2) {
    MoveToEx(dc, x1, y1, nullptr);
    LineTo(dc, x2, y2);
}

void PaintRow(Tree& t, HDC dc, Item* item, int y, int width) {
    const int h = ItemHeight(t);
    const int mid = y + h / 2;
    const RowLayout l = Layout(t, item);
    const int slot = Slot(t, item);
    if (slot > 0 && Has(t, TVS_HASLINES)) {
        // The middle of the item's own slot: with indent 19 and slotEnd 38 this is 38 - 9 = 29.
        // The button below uses the same centre, so it sits on the crossing of the lines.
        const int cx = l.slotEnd - t.indent / 2;
        DottedLine(dc, cx, mid, l.slotEnd, mid);
        // The vertical line starts at the top of the row if a sibling or a parent lies above to
        // join it to. The first top-level item has neither, so its line starts at the middle.
        const bool above = item->prev || item->parent != &t.root;
        DottedLine(dc, cx, above ? y : mid, cx, item->next ? y + h : mid);
        int ancestorSlot = slot - 1;
        // Continues the vertical lines of ancestors that have a later sibling further down. At
        // slot 3 with indent 19, the parent's column is at 2 * 19 - 9 = 29 and the grandparent's
        // at 10. The walk ends at slot 0, where a top-level ancestor has no column.
        for (Item* a = item->parent; a != &t.root && ancestorSlot > 0; a = a->parent, --ancestorSlot)
            if (a->next) DottedLine(dc, ancestorSlot * t.indent - t.indent / 2, y, ancestorSlot * t.indent - t.indent / 2, y + h);
    }
    // Drawn after the lines so that the filled box covers their crossing. The bar makes a minus,
    // and a collapsed item gets the upright stroke that turns it into a plus.
    if (slot > 0 && Has(t, TVS_HASBUTTONS) && HasChildren(item)) {
        const int cx = l.slotEnd - t.indent / 2;
        RECT box{cx - 4, mid - 4, cx + 5, mid + 5};
        FillRect(dc, &box, GetSysColorBrush(COLOR_WINDOW));
        FrameRect(dc, &box, GetSysColorBrush(COLOR_GRAYTEXT));
        RECT minus{cx - 2, mid, cx + 3, mid + 1};
        FillRect(dc, &minus, GetSysColorBrush(COLOR_WINDOWTEXT));
        if (!Expanded(item)) {
            RECT plus{cx, mid - 2, cx + 1, mid + 3};
            FillRect(dc, &plus, GetSysColorBrush(COLOR_WINDOWTEXT));
        }
    }
    if (HIMAGELIST states = StateImages(t); states && StateIndex(item) > 0)
        ImageList_Draw(states, StateIndex(item), dc, l.stateX, y + (h - ImageHeight(states)) / 2, ILD_TRANSPARENT);
    const bool selected = (item->state & TVIS_SELECTED) || item == t.dropHilite;
    if (t.normal) {
        // The selected image belongs to the real selection; an item that is merely the drop target
        // keeps its normal image although its text is highlighted.
        const int index = selected && item == t.selected ? item->selectedImage : item->image;
        ImageList_Draw(t.normal, index, dc, l.imageX, y + (h - ImageHeight(t.normal)) / 2, ILD_TRANSPARENT);
    }
    RECT text{l.textX, y, std::min(l.textRight, std::max(width, l.textRight)), y + h};
    COLORREF ink = t.textColor != CLR_NONE ? t.textColor : GetSysColor(COLOR_WINDOWTEXT);
    // The drop target is highlighted even without the focus. A selection without the focus falls
    // to the grey of TVS_SHOWSELALWAYS, or to plain text when that style is absent.
    if (selected && (t.focused || item == t.dropHilite)) {
        FillRect(dc, &text, GetSysColorBrush(COLOR_HIGHLIGHT));
        ink = GetSysColor(COLOR_HIGHLIGHTTEXT);
    } else if (selected && Has(t, TVS_SHOWSELALWAYS)) {
        FillRect(dc, &text, GetSysColorBrush(COLOR_BTNFACE));
    }
    SetTextColor(dc, ink);
    // Transparent, so that the text does not paint over the selection bar filled just before.
    SetBkMode(dc, TRANSPARENT);
    RECT inner{text.left + 2, y, text.right - 2, y + h};
    // DT_NOPREFIX keeps an ampersand in the item's text as a character instead of turning it into
    // an underline.
    DrawTextW(dc, item->text.c_str(), static_cast<int>(item->text.size()), &inner, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

void Paint(Tree& t) {
    // Done before BeginPaint, since relisting can clamp top and update the scroll bar, and the
    // rows painted below must match the result.
    EnsureRows(t);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(t.hwnd, &ps);
    if (!dc) return;
    RECT client;
    GetClientRect(t.hwnd, &client);
    HBRUSH back = t.background != CLR_NONE ? CreateSolidBrush(t.background) : nullptr;
    FillRect(dc, &ps.rcPaint, back ? back : GetSysColorBrush(COLOR_WINDOW));
    // Only a brush made here is deleted; the one from GetSysColorBrush belongs to the system.
    if (back) DeleteObject(back);
    HGDIOBJ oldFont = SelectObject(dc, Font(t));
    HPEN pen = CreatePen(PS_DOT, 1, GetSysColor(COLOR_GRAYTEXT));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    const int h = ItemHeight(t);
    // Limits the work to the rows touched by the update rectangle. With row height 16, top 5 and a
    // rectangle from 20 to 50, first is 5 + 1 = 6 and last is 5 + 49 / 16 = 8; the bottom edge is
    // exclusive, hence the - 1.
    const int first = t.top + std::max(static_cast<int>(ps.rcPaint.top), 0) / h;
    const int last = std::min(static_cast<int>(t.rows.size()) - 1, t.top + (static_cast<int>(ps.rcPaint.bottom) - 1) / h);
    for (int row = first; row <= last; ++row) PaintRow(t, dc, t.rows[row], (row - t.top) * h, client.right);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    SelectObject(dc, oldFont);
    EndPaint(t.hwnd, &ps);
}

// ---- items

Item* Resolve(Tree& t, HTREEITEM h) {
    if (h == TVI_ROOT || h == nullptr) return &t.root;
    return Find(t, h);
}

// Whether an item shows a row now (all its ancestors expanded).
bool Shown(const Tree& t, const Item* item) {
    for (const Item* a = item->parent; a && a != &t.root; a = a->parent)
        if (!Expanded(a)) return false;
    return true;
}

// Expects a new item whose next and prev are null, and an after that is a child of parent, or null
// for the front. An empty parent takes the front branch, which then sets both first and last.
void Link(Item* parent, Item* item, Item* after) {
    item->parent = parent;
    if (!after) {  // first
        item->next = parent->first;
        if (parent->first) parent->first->prev = item;
        parent->first = item;
        if (!parent->last) parent->last = item;
        return;
    }
    item->prev = after;
    item->next = after->next;
    if (after->next) after->next->prev = item;
    after->next = item;
    if (parent->last == after) parent->last = item;
}

// Joins the neighbours, or moves the parent's first or last when the item is at an end.
// Item::parent is left as it was.
void Unlink(Item* item) {
    Item* parent = item->parent;
    if (item->prev) item->prev->next = item->next; else parent->first = item->next;
    if (item->next) item->next->prev = item->prev; else parent->last = item->prev;
    item->prev = item->next = nullptr;
}

// Copies only the fields named in the mask; used for both insertion and TVM_SETITEMW.
void Apply(Tree& t, Item* item, const TVITEMW& in) {
    if (in.mask & TVIF_TEXT) {
        // A pszText of -1 is the text callback value and not an address, so it must not be read;
        // the item gets an empty text, as it does for null.
        item->text = in.pszText && in.pszText != reinterpret_cast<LPWSTR>(-1) ? std::wstring(in.pszText) : std::wstring();
        item->textWidth = -1;
    }
    if (in.mask & TVIF_IMAGE) item->image = in.iImage;
    if (in.mask & TVIF_SELECTEDIMAGE) item->selectedImage = in.iSelectedImage;
    if (in.mask & TVIF_PARAM) item->param = in.lParam;
    if (in.mask & TVIF_CHILDREN) item->children = in.cChildren;
    if (in.mask & TVIF_STATE) {
        // Selection goes through TVM_SELECTITEM; expansion set here changes no notification.
        const UINT mask = in.stateMask & ~static_cast<UINT>(TVIS_SELECTED);
        const bool wasExpanded = Expanded(item);
        // Changes only the bits in stateMask: with mask 0xF000 and state 0x2000, a ticked box is
        // set and the expanded flag stays.
        item->state = (item->state & ~mask) | (in.state & mask);
        if (wasExpanded != Expanded(item) && item->first) RowsChanged(t);
    }
}

// Creates the item, links it and returns its handle, or null when the parent handle is unknown. No
// notification is sent.
HTREEITEM Insert(Tree& t, const TVINSERTSTRUCTW* in) {
    if (!in) return nullptr;
    Item* parent = Resolve(t, in->hParent);
    if (!parent) return nullptr;
    auto owned = std::make_unique<Item>();
    Item* item = owned.get();
    // Counting starts at 1, so null is free to mean no item.
    item->handle = reinterpret_cast<HTREEITEM>(t.nextHandle++);
    // Starts as unticked. It is set before Apply so that a state image given by the caller
    // replaces it.
    if (Has(t, TVS_CHECKBOXES)) item->state = INDEXTOSTATEIMAGEMASK(1);
    Apply(t, item, in->item);
    item->state &= ~static_cast<UINT>(TVIS_SELECTED);
    // The default is the end of the list, and it also serves when hInsertAfter is null, unknown or
    // a child of another parent. For a parent without children it is null, and Link then treats
    // the item as first.
    Item* after = parent->last;
    if (in->hInsertAfter == TVI_FIRST) {
        after = nullptr;
    } else if (in->hInsertAfter == TVI_SORT) {
        after = nullptr;
        // Stops at the first sibling with a greater text, so equal texts keep their order of
        // insertion: b goes between a and c. This relies on the siblings being sorted already, and
        // it compares character codes, so Z comes before a.
        for (Item* i = parent->first; i && i->text.compare(item->text) <= 0; i = i->next) after = i;
    } else if (in->hInsertAfter != TVI_LAST && in->hInsertAfter) {
        Item* sibling = Find(t, in->hInsertAfter);
        if (sibling && sibling->parent == parent) after = sibling;
    }
    Link(parent, item, after);
    t.items.emplace(item->handle, std::move(owned));
    // Relisting is needed only if the new item gets a row. Under a collapsed or hidden parent its
    // row stays -1, and repainting the parent for its button is enough.
    if (parent == &t.root || (Expanded(parent) && Shown(t, parent))) {
        RowsChanged(t);
    } else if (parent->first == item) {
        InvalidateItem(t, parent);  // its button appears
    }
    return item->handle;
}

bool Select(Tree& t, Item* item, UINT cause);

// Removes children before their parent, so an item has none left when its own TVN_DELETEITEMW goes
// out, and it is still linked and findable at that moment. The loop rereads first because each
// call unlinks the child. Given the root, it empties the tree but keeps the root itself.
void DeleteTree(Tree& t, Item* item, bool notify) {
    while (item->first) DeleteTree(t, item->first, notify);
    if (item == &t.root) return;
    if (notify) NotifyTree(t, TVN_DELETEITEMW, 0, item, nullptr);
    if (t.selected == item) t.selected = nullptr;
    if (t.dropHilite == item) t.dropHilite = nullptr;
    Unlink(item);
    t.items.erase(item->handle);
}

BOOL Delete(Tree& t, HTREEITEM h) {
    Item* item = Resolve(t, h);
    if (!item) return FALSE;
    // The selection moves off an item going away, as a user would expect: to the next sibling, the previous one or
    // the parent.
    Item* successor = nullptr;
    // Worked out before the deletion, while the sibling links still exist. Walking up from the
    // selection also catches one lying deep inside the subtree that goes away; a selection
    // elsewhere is left alone.
    for (Item* s = t.selected; s && s != &t.root; s = s->parent) {
        if (s == item) {
            successor = item->next ? item->next : item->prev ? item->prev : item->parent != &t.root ? item->parent : nullptr;
            break;
        }
    }
    if (item == &t.root) successor = nullptr;
    DeleteTree(t, item, true);
    if (item == &t.root) t.top = 0;
    RowsChanged(t);
    // DeleteTree has cleared the selection by now, so Select reports no old item.
    if (successor && !t.selected) Select(t, successor, TVC_UNKNOWN);
    return TRUE;
}

// ---- expansion and selection

bool Expand(Tree& t, Item* item, UINT code, bool byUser) {
    if (!item || item == &t.root) return false;
    // TVE_TOGGLE is 3, the bits of TVE_COLLAPSE (1) and TVE_EXPAND (2) together, so this drops
    // modifier flags and leaves the action.
    code &= TVE_TOGGLE;
    const bool expand = code == TVE_TOGGLE ? !Expanded(item) : code == TVE_EXPAND;
    if (code == 0) return false;
    if (expand == Expanded(item)) return true;
    if (expand && !HasChildren(item)) return false;
    // The notifications come with every change the user makes, and with the first expansion a program makes.
    const bool notify = byUser || !(item->state & TVIS_EXPANDEDONCE);
    const UINT action = expand ? TVE_EXPAND : TVE_COLLAPSE;
    // A nonzero answer from the parent stops the change before any state is touched. This is also
    // the moment when a parent can insert the children of an item that had only a count.
    if (notify && NotifyTree(t, TVN_ITEMEXPANDINGW, action, nullptr, item)) return false;
    if (!Find(t, item->handle)) return false;
    if (expand) {
        item->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
    } else {
        item->state &= ~static_cast<UINT>(TVIS_EXPANDED);
        HideRows(item);
    }
    RowsChanged(t);
    if (notify) NotifyTree(t, TVN_ITEMEXPANDEDW, action, nullptr, item);
    // A collapse hiding the selection moves it to the collapsed item.
    if (!expand && t.selected && Find(t, item->handle)) {
        for (Item* a = t.selected->parent; a && a != &t.root; a = a->parent)
            if (a == item) {
                Select(t, item, TVC_UNKNOWN);
                break;
            }
    }
    return true;
}

// Expands as the user would, so the parent hears of each item opened and can fill it in time for
// the loop to find the new children. An item that is already open counts as success and is still
// descended into; a leaf makes Expand return false and ends that branch.
void ExpandAll(Tree& t, Item* item) {
    if (!Expand(t, item, TVE_EXPAND, true) || !Find(t, item->handle)) return;
    for (Item* c = item->first; c; c = c->next) ExpandAll(t, c);
}

// Expands the ancestors and scrolls until the item's row shows whole; false when something had to be expanded.
bool EnsureVisible(Tree& t, Item* item) {
    bool expanded = false;
    std::vector<Item*> chain;
    for (Item* a = item->parent; a && a != &t.root; a = a->parent) chain.push_back(a);
    // Goes from the outermost ancestor inward, the order in which a user would open them.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (!Expanded(*it)) {
            Expand(t, *it, TVE_EXPAND, false);
            expanded = true;
        }
    EnsureRows(t);
    // An ancestor may have stayed closed because the parent objected; the item then has no row to
    // scroll to.
    if (item->row < 0) return !expanded;
    // Scrolls no further than needed: a row above the window becomes the first, one below becomes
    // the last whole row. With 10 rows to a page and top 0, row 12 gives top 3.
    if (item->row < t.top) ScrollTo(t, item->row);
    else if (item->row >= t.top + Page(t)) ScrollTo(t, item->row - Page(t) + 1);
    return !expanded;
}

// Moves the selection, or clears it when item is null. The parent is asked first and can refuse,
// which returns false with nothing changed; TVN_SELCHANGEDW follows once the new state is in
// place.
bool Select(Tree& t, Item* item, UINT cause) {
    if (item == t.selected) {
        // Selecting the current item again sends no notification, but a mouse or keyboard request
        // still scrolls it back into view.
        if (item && cause != TVC_UNKNOWN) EnsureVisible(t, item);
        return true;
    }
    Item* old = t.selected;
    if (NotifyTree(t, TVN_SELCHANGINGW, cause, old, item)) return false;
    if (old && Find(t, old->handle)) {
        old->state &= ~static_cast<UINT>(TVIS_SELECTED);
        InvalidateItem(t, old);
    }
    if (item && !Find(t, item->handle)) item = nullptr;
    t.selected = item;
    if (item) {
        item->state |= TVIS_SELECTED;
        EnsureVisible(t, item);
        InvalidateItem(t, item);
    }
    NotifyTree(t, TVN_SELCHANGEDW, cause, old && Find(t, old->handle) ? old : nullptr, item);
    return true;
}

// Steps through the state images from 1 upward and wraps to 1, skipping the empty image 0. With
// the built-in three images: 1 to 2, then 3 is past the end and becomes 1. An item without a state
// image gets 1.
void ToggleCheck(Tree& t, Item* item) {
    HIMAGELIST states = StateImages(t);
    const int count = states ? ImageList_GetImageCount(states) : 3;
    int index = StateIndex(item) + 1;
    if (index >= count) index = 1;
    item->state = (item->state & ~static_cast<UINT>(TVIS_STATEIMAGEMASK)) | INDEXTOSTATEIMAGEMASK(index);
    InvalidateItem(t, item);
}

// ---- hit testing

Item* HitTest(Tree& t, POINT p, UINT* flags) {
    EnsureRows(t);
    RECT client;
    GetClientRect(t.hwnd, &client);
    *flags = 0;
    if (p.x < client.left) *flags |= TVHT_TOLEFT;
    if (p.x >= client.right) *flags |= TVHT_TORIGHT;
    if (p.y < client.top) *flags |= TVHT_ABOVE;
    if (p.y >= client.bottom) *flags |= TVHT_BELOW;
    if (*flags) return nullptr;
    // Points above the client area have returned already, so p.y is not negative. With row height
    // 16 and top 5, y 40 gives row 5 + 2 = 7.
    const int row = t.top + p.y / ItemHeight(t);
    if (row >= static_cast<int>(t.rows.size())) {
        *flags = TVHT_NOWHERE;
        return nullptr;
    }
    Item* item = t.rows[row];
    const RowLayout l = Layout(t, item);
    if (p.x < l.slotEnd) {
        // The item's whole slot counts as its button, not just the small box: with indent 19 and
        // slotEnd 38, x from 19 to 37 hits it. Slots further left belong to the ancestors' lines
        // and count as indent.
        const bool button = Has(t, TVS_HASBUTTONS) && HasChildren(item) && Slot(t, item) > 0 && p.x >= l.slotEnd - t.indent;
        *flags = button ? TVHT_ONITEMBUTTON : TVHT_ONITEMINDENT;
    } else if (p.x < l.imageX) {
        *flags = TVHT_ONITEMSTATEICON;
    } else if (p.x < l.textX) {
        *flags = TVHT_ONITEMICON;
    } else if (p.x < l.textRight) {
        *flags = TVHT_ONITEMLABEL;
    } else {
        *flags = TVHT_ONITEMRIGHT;
    }
    return item;
}

// ---- input

Item* RowItem(Tree& t, int row) {
    EnsureRows(t);
    if (t.rows.empty()) return nullptr;
    return t.rows[std::clamp(row, 0, static_cast<int>(t.rows.size()) - 1)];
}

// Order matters: focus first, then the part that was hit. A button toggles without NM_CLICK; a
// click on the image or the text selects before NM_CLICK goes out, so the parent sees the new
// selection.
void Click(Tree& t, LPARAM lParam, bool doubleClick) {
    if (GetFocus() != t.hwnd) SetFocus(t.hwnd);
    POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    UINT flags = 0;
    Item* item = HitTest(t, p, &flags);
    if (item && (flags & TVHT_ONITEMSTATEICON) && StateImages(t)) {
        // The parent hears of the click while the box still shows its old state; the toggle follows and starts from
        // whatever state the parent left.
        const HTREEITEM h = item->handle;
        NotifyCode(t, NM_CLICK);
        if ((item = Find(t, h))) ToggleCheck(t, item);
        return;
    }
    if (item && (flags & TVHT_ONITEMBUTTON)) {
        Expand(t, item, TVE_TOGGLE, true);
        return;
    }
    // Keeps the handle and not the pointer, since the notifications below may lead the parent to
    // delete the item; the double-click branch looks it up again.
    const HTREEITEM h = item ? item->handle : nullptr;
    if (item && (flags & (TVHT_ONITEMICON | TVHT_ONITEMLABEL))) Select(t, item, TVC_BYMOUSE);
    if (!doubleClick) {
        NotifyCode(t, NM_CLICK);
        return;
    }
    // A nonzero answer to NM_DBLCLK means that the parent has dealt with the double click, and the
    // item is not toggled.
    if (!NotifyCode(t, NM_DBLCLK) && h && (item = Find(t, h)) && (flags & (TVHT_ONITEMICON | TVHT_ONITEMLABEL)))
        Expand(t, item, TVE_TOGGLE, true);
}

void KeyDown(Tree& t, WPARAM key) {
    NMTVKEYDOWN nm = {};
    nm.wVKey = static_cast<WORD>(key);
    // Sent before the selection is read, so a change the parent makes in response is what the key
    // then acts on.
    Notify(t, nm.hdr, TVN_KEYDOWN);
    EnsureRows(t);
    Item* focus = t.selected;
    // Without a selected row this is -1, so Down computes row 0 and starts at the top. Near the
    // end RowItem clamps: from row 8 of 10 with a page of 4, Page Down asks for 11 and gets row 9.
    const int row = focus && focus->row >= 0 ? focus->row : -1;
    Item* target = nullptr;
    switch (key) {
    case VK_UP: target = RowItem(t, row < 0 ? 0 : row - 1); break;
    case VK_DOWN: target = RowItem(t, row + 1); break;
    case VK_HOME: target = RowItem(t, 0); break;
    case VK_END: target = RowItem(t, static_cast<int>(t.rows.size()) - 1); break;
    case VK_PRIOR: target = RowItem(t, row - std::max(Page(t) - 1, 1)); break;
    case VK_NEXT: target = RowItem(t, row + std::max(Page(t) - 1, 1)); break;
    case VK_LEFT:
        // Left closes an open item first and moves to the parent on the next press; Right mirrors
        // this by opening first and then moving to the first child.
        if (focus && Expanded(focus) && HasChildren(focus)) Expand(t, focus, TVE_COLLAPSE, true);
        else if (focus && focus->parent != &t.root) target = focus->parent;
        break;
    case VK_RIGHT:
        if (focus && HasChildren(focus) && !Expanded(focus)) Expand(t, focus, TVE_EXPAND, true);
        else if (focus && Expanded(focus)) target = focus->first;
        break;
    case kVkAdd:
    case kVkOemPlus:
        if (focus) Expand(t, focus, TVE_EXPAND, true);
        // The key-down also produces a character, and without this flag Char would act on the same
        // plus a second time.
        t.skipChar = true;
        break;
    case kVkSubtract:
    case kVkOemMinus:
        if (focus) Expand(t, focus, TVE_COLLAPSE, true);
        t.skipChar = true;
        break;
    case kVkMultiply:
        if (focus) ExpandAll(t, focus);
        t.skipChar = true;
        break;
    case VK_SPACE:
        if (focus && StateImages(t)) ToggleCheck(t, focus);  // no NM_CLICK: only the mouse clicks
        t.skipChar = true;
        break;
    case VK_RETURN: NotifyCode(t, NM_RETURN); break;
    default: break;
    }
    if (target) Select(t, target, TVC_BYKEYBOARD);
}

void Char(Tree& t, WPARAM ch) {
    if (t.skipChar) {
        t.skipChar = false;
        return;
    }
    // Reached when no key-down has claimed the character, for instance a star typed on the main
    // keyboard, whose key code is not kVkMultiply.
    if (ch == L'*' && t.selected) ExpandAll(t, t.selected);
    if (ch == L'+' && t.selected) Expand(t, t.selected, TVE_EXPAND, true);
    if (ch == L'-' && t.selected) Expand(t, t.selected, TVE_COLLAPSE, true);
}

void Wheel(Tree& t, WPARAM wParam) {
    UINT lines = 3;
    SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    // Wheels with fine steps send parts of a notch. Two deltas of 80 make 0 notches with rest 80,
    // then 160 / 120 = 1 with rest 40. Division rounds toward zero, so the rest keeps the
    // direction of the movement.
    t.wheelRest += GET_WHEEL_DELTA_WPARAM(wParam);
    const int notches = t.wheelRest / WHEEL_DELTA;
    t.wheelRest -= notches * WHEEL_DELTA;
    if (!notches) return;
    // The setting -1 means a page per notch. Other values are capped at 1000 before the conversion
    // to int, which keeps the product below small.
    const int step = lines == static_cast<UINT>(-1) ? Page(t) : static_cast<int>(std::min<UINT>(lines, 1000));
    ScrollTo(t, t.top - notches * step);
}

void VScroll(Tree& t, WPARAM wParam) {
    EnsureRows(t);
    SCROLLINFO si = {};
    si.cbSize = sizeof si;
    // The message itself carries only 16 bits of thumb position, so the full tracking position is
    // read from the scroll bar for trees with more rows than that.
    si.fMask = SIF_TRACKPOS;
    GetScrollInfo(t.hwnd, SB_VERT, &si);
    switch (LOWORD(wParam)) {
    case SB_LINEUP: ScrollTo(t, t.top - 1); break;
    case SB_LINEDOWN: ScrollTo(t, t.top + 1); break;
    case SB_PAGEUP: ScrollTo(t, t.top - Page(t)); break;
    case SB_PAGEDOWN: ScrollTo(t, t.top + Page(t)); break;
    case SB_TOP: ScrollTo(t, 0); break;
    case SB_BOTTOM: ScrollTo(t, MaxTop(t)); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: ScrollTo(t, si.nTrackPos); break;
    default: break;
    }
}

// ---- messages

BOOL GetItem(Tree& t, TVITEMW* out) {
    Item* item = out ? Find(t, out->hItem) : nullptr;
    if (!item) return FALSE;
    if (out->mask & TVIF_TEXT) {
        if (out->pszText && out->cchTextMax > 0) {
            // Leaves room for the terminator: with cchTextMax 4, the text Folder is returned as
            // Fol.
            const size_t n = std::min<size_t>(item->text.size(), static_cast<size_t>(out->cchTextMax) - 1);
            std::wmemcpy(out->pszText, item->text.c_str(), n);
            out->pszText[n] = L'\0';
        }
    }
    if (out->mask & TVIF_IMAGE) out->iImage = item->image;
    if (out->mask & TVIF_SELECTEDIMAGE) out->iSelectedImage = item->selectedImage;
    if (out->mask & TVIF_PARAM) out->lParam = item->param;
    if (out->mask & TVIF_STATE) out->state = item->state & out->stateMask;
    // Linked children report 1, however many there are; otherwise the count set by the program
    // comes back, including -1.
    if (out->mask & TVIF_CHILDREN) out->cChildren = item->first ? 1 : item->children;
    return TRUE;
}

HTREEITEM NextItem(Tree& t, UINT code, HTREEITEM h) {
    auto handle = [](Item* i) { return i ? i->handle : nullptr; };
    Item* item = h ? Find(t, h) : nullptr;
    switch (code) {
    case TVGN_ROOT: return handle(t.root.first);
    case TVGN_CARET: return handle(t.selected);
    case TVGN_DROPHILITE: return handle(t.dropHilite);
    case TVGN_FIRSTVISIBLE: return handle(RowItem(t, t.top));
    case TVGN_LASTVISIBLE: return handle(RowItem(t, static_cast<int>(t.rows.size()) - 1));
    default: break;
    }
    if (code == TVGN_CHILD) {
        // A null handle asks for the first top-level item. An unknown handle gives null instead of
        // falling back to the root.
        Item* parent = h ? item : &t.root;
        return parent ? handle(parent->first) : nullptr;
    }
    if (!item) return nullptr;
    switch (code) {
    case TVGN_NEXT: return handle(item->next);
    case TVGN_PREVIOUS: return handle(item->prev);
    case TVGN_PARENT: return item->parent == &t.root ? nullptr : handle(item->parent);
    case TVGN_NEXTVISIBLE:
        EnsureRows(t);
        // Follows the list of rows, crossing from one parent to another, and may return an item
        // that is scrolled out of the window.
        return item->row >= 0 && item->row + 1 < static_cast<int>(t.rows.size()) ? handle(t.rows[item->row + 1]) : nullptr;
    case TVGN_PREVIOUSVISIBLE:
        EnsureRows(t);
        return item->row > 0 ? handle(t.rows[item->row - 1]) : nullptr;
    default: return nullptr;
    }
}

BOOL ItemRect(Tree& t, BOOL textOnly, RECT* r) {
    if (!r) return FALSE;
    // By the convention of this message, the caller puts the item's handle in the first bytes of
    // the rectangle that receives the result, so it must be read before anything is written there.
    Item* item = Find(t, *reinterpret_cast<HTREEITEM*>(r));
    if (!item) return FALSE;
    EnsureRows(t);
    // Fails for an item under a collapsed ancestor. One that is merely scrolled away still
    // succeeds, with coordinates outside the client area.
    if (item->row < 0) return FALSE;
    RECT client;
    GetClientRect(t.hwnd, &client);
    const int top = RowTop(t, item);
    if (textOnly) {
        const RowLayout l = Layout(t, item);
        *r = RECT{l.textX, top, l.textRight, top + ItemHeight(t)};
    } else {
        *r = RECT{0, top, client.right, top + ItemHeight(t)};
    }
    return TRUE;
}

// The Tree lives from WM_NCCREATE to WM_NCDESTROY. Messages that arrive without one go to
// DefWindowProcW.
LRESULT CALLBACK TreeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Tree* tree = Of(hwnd);
    if (message == WM_NCCREATE) {
        auto* t = new Tree;
        t->hwnd = hwnd;
        SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(t));
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    if (!tree) return DefWindowProcW(hwnd, message, wParam, lParam);
    Tree& t = *tree;
    switch (message) {
    case WM_NCDESTROY:
        if (t.ownStateList) ImageList_Destroy(t.ownStateList);
        SetWindowLongPtrW(hwnd, 0, 0);
        delete tree;
        return DefWindowProcW(hwnd, message, wParam, lParam);
    case WM_DESTROY:
        // Done here and not in WM_NCDESTROY, so that the window still exists while the parent
        // receives TVN_DELETEITEMW and can free what it attached to the items.
        DeleteTree(t, &t.root, true);
        return 0;
    case WM_PAINT: Paint(t); return 0;
    case WM_ERASEBKGND: return 1;  // WM_PAINT fills the background
    case WM_SIZE:
        // The rows are the same, but the page size is not: relisting also clamps top and updates
        // the scroll bar for the new height.
        t.rowsDirty = true;
        EnsureRows(t);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_SETFONT:
        // The font stays the program's and is not deleted here; null selects the stock font. Row
        // height and text widths were measured with the previous font, so both are dropped.
        t.font = reinterpret_cast<HFONT>(wParam);
        t.itemHeight = 0;
        for (auto& [h, item] : t.items) item->textWidth = -1;
        RowsChanged(t);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(t.font);
    // Without this a dialog would take the arrow keys to move between controls, and characters
    // would not reach Char.
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        t.focused = message == WM_SETFOCUS;
        // The colour of the selection depends on the focus, so its row is repainted after the flag
        // has changed.
        InvalidateItem(t, t.selected);
        NotifyCode(t, t.focused ? NM_SETFOCUS : NM_KILLFOCUS);
        return 0;
    case WM_LBUTTONDOWN: Click(t, lParam, false); return 0;
    case WM_LBUTTONDBLCLK: Click(t, lParam, true); return 0;
    case WM_RBUTTONDOWN:
        if (GetFocus() != hwnd) SetFocus(hwnd);
        return 0;
    case WM_RBUTTONUP:
        if (!NotifyCode(t, NM_RCLICK)) {
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // WM_CONTEXTMENU carries screen coordinates, while the mouse message gives client
            // ones. It is sent only if the parent answered NM_RCLICK with 0.
            ClientToScreen(hwnd, &p);
            SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(p.x, p.y));
        }
        return 0;
    case WM_MOUSEWHEEL: Wheel(t, wParam); return 0;
    case WM_VSCROLL: VScroll(t, wParam); return 0;
    case WM_KEYDOWN: KeyDown(t, wParam); return 0;
    case WM_CHAR: Char(t, wParam); return 0;

    case TVM_INSERTITEMW: return reinterpret_cast<LRESULT>(Insert(t, reinterpret_cast<const TVINSERTSTRUCTW*>(lParam)));
    case TVM_DELETEITEM: return Delete(t, reinterpret_cast<HTREEITEM>(lParam));
    case TVM_EXPAND: {
        Item* item = Find(t, reinterpret_cast<HTREEITEM>(lParam));
        return item && Expand(t, item, static_cast<UINT>(wParam), false);
    }
    case TVM_GETITEMRECT: return ItemRect(t, static_cast<BOOL>(wParam), reinterpret_cast<RECT*>(lParam));
    case TVM_GETCOUNT: return static_cast<LRESULT>(t.items.size());
    case TVM_GETINDENT: return t.indent;
    case TVM_SETINDENT:
        t.indent = std::max(static_cast<int>(wParam), 4);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case TVM_GETIMAGELIST: return reinterpret_cast<LRESULT>(wParam == TVSIL_STATE ? StateImages(t) : t.normal);
    case TVM_SETIMAGELIST: {
        auto list = reinterpret_cast<HIMAGELIST>(lParam);
        HIMAGELIST old;
        if (wParam == TVSIL_STATE) {
            old = StateImages(t);
            // A null list returns the control to its own check boxes when TVS_CHECKBOXES is set,
            // and otherwise to no state column.
            t.stateList = list;
        } else {
            old = t.normal;
            t.normal = list;
        }
        t.itemHeight = 0;
        RowsChanged(t);
        return reinterpret_cast<LRESULT>(old);
    }
    case TVM_GETNEXTITEM: return reinterpret_cast<LRESULT>(NextItem(t, static_cast<UINT>(wParam), reinterpret_cast<HTREEITEM>(lParam)));
    case TVM_SELECTITEM: {
        auto h = reinterpret_cast<HTREEITEM>(lParam);
        Item* item = h ? Find(t, h) : nullptr;
        // A null handle is allowed and clears the selection or the drop highlight; an unknown one
        // is refused, so that a stale handle does not clear them by accident.
        if (h && !item) return FALSE;
        if (wParam == TVGN_CARET) return Select(t, item, TVC_UNKNOWN);
        if (wParam == TVGN_DROPHILITE) {
            InvalidateItem(t, t.dropHilite);
            t.dropHilite = item;
            InvalidateItem(t, item);
            return TRUE;
        }
        if (wParam == TVGN_FIRSTVISIBLE && item) {
            EnsureVisible(t, item);
            // Puts the row at the top as far as MaxTop allows; near the end of the list it ends up
            // lower in the window.
            ScrollTo(t, item->row);
            return TRUE;
        }
        return FALSE;
    }
    case TVM_GETVISIBLECOUNT: return Page(t);
    case TVM_HITTEST: {
        auto* info = reinterpret_cast<TVHITTESTINFO*>(lParam);
        if (!info) return 0;
        Item* item = HitTest(t, info->pt, &info->flags);
        info->hItem = item ? item->handle : nullptr;
        return reinterpret_cast<LRESULT>(info->hItem);
    }
    case TVM_ENSUREVISIBLE: {
        Item* item = Find(t, reinterpret_cast<HTREEITEM>(lParam));
        return item && EnsureVisible(t, item);
    }
    case TVM_SETITEMHEIGHT: {
        const int old = ItemHeight(t);
        // A value of -1, or another that is not positive as a 16-bit number, returns to the height
        // computed from font and images.
        t.customHeight = static_cast<int>(static_cast<short>(wParam)) > 0 ? static_cast<int>(wParam) : 0;
        RowsChanged(t);
        return old;
    }
    case TVM_GETITEMHEIGHT: return ItemHeight(t);
    case TVM_SETBKCOLOR: {
        const COLORREF old = t.background;
        // A value of -1 equals CLR_NONE and restores the system colour; the same holds for the
        // text colour.
        t.background = static_cast<COLORREF>(lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return static_cast<LRESULT>(old);
    }
    case TVM_SETTEXTCOLOR: {
        const COLORREF old = t.textColor;
        t.textColor = static_cast<COLORREF>(lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return static_cast<LRESULT>(old);
    }
    case TVM_GETBKCOLOR: return static_cast<LRESULT>(t.background);
    case TVM_GETTEXTCOLOR: return static_cast<LRESULT>(t.textColor);
    case TVM_GETITEMSTATE: {
        Item* item = Find(t, reinterpret_cast<HTREEITEM>(wParam));
        return item ? static_cast<LRESULT>(item->state & static_cast<UINT>(lParam)) : 0;
    }
    case TVM_GETITEMW: return GetItem(t, reinterpret_cast<TVITEMW*>(lParam));
    case TVM_SETITEMW: {
        const auto* in = reinterpret_cast<const TVITEMW*>(lParam);
        Item* item = in ? Find(t, in->hItem) : nullptr;
        if (!item) return FALSE;
        Apply(t, item, *in);
        // If Apply changed the rows, the list is dirty and this does nothing, since the whole
        // client area is already invalid.
        InvalidateItem(t, item);
        return TRUE;
    }
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

namespace qwin32::ui {

void RegisterTreeView() {
    // The window keeps its Tree pointer at offset 0 of its extra bytes, so the class has to
    // reserve room for one pointer.
    RegisterControlClass(WC_TREEVIEWW, TreeProc, 0, sizeof(void*));
}

}  // namespace qwin32::ui

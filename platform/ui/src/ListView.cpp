// The list view control "SysListView32" in icon mode: items kept in order, each an image of the normal image list
// above a centred label, laid out left to right in rows at the icon spacing, so that an item's place, a hit test and
// the rows a paint touches follow from its index by arithmetic. Drawn with GDI in the classic look: the label of a
// selected item on COLOR_HIGHLIGHT while the control has the focus, on COLOR_BTNFACE when LVS_SHOWSELALWAYS shows it
// unfocused. Without LVS_NOSCROLL a vertical scroll bar moves the rows. Notifications go to the parent as WM_NOTIFY.
// Without LVS_SHAREIMAGELISTS the control destroys its image lists with its window, as the Windows control does.
#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "Controls.h"
#include "commctrl.h"
#include "qwin32.h"
#include "windows.h"

namespace {

// ListProc drives everything: WM_NCCREATE allocates the window's List, later messages fetch it
// through Of, and WM_NCDESTROY frees it. No geometry is stored per item; painting, hit testing and
// scrolling all compute it from the index, the spacing, the client size and topRow. Changes to the
// item count, window size or spacing therefore go through Relayout, which brings topRow back into
// range. After insertion, selection and focus bits change through SetState, which asks the parent
// first. The parent can run its own code during a notification, even delete items, so indexes are
// checked again afterwards.
constexpr int kDefaultSpacing = 75;  // the icon spacing the system gives at 96 pixels per inch
constexpr int kLabelGap = 2;         // between an icon and its label
constexpr int kLabelLines = 2;       // a label shows at most two lines

// The image is an index into the normal image list, param is the parent's own value handed back in
// notifications, and state holds LVIS_ bits.
struct Item {
    std::wstring text;
    int image = 0;
    LPARAM param = 0;
    UINT state = 0;
};

// One per window, owned by the window through the pointer in its extra bytes.
struct List {
    HWND hwnd = nullptr;
    std::vector<Item> items;
    HIMAGELIST normal = nullptr;
    // The small and state lists are only kept for LVM_GETIMAGELIST and for the clean-up at the
    // end; painting uses the normal list alone.
    HIMAGELIST small = nullptr;
    HIMAGELIST stateList = nullptr;
    // Borrowed from whoever sent WM_SETFONT and not deleted here; null selects the default GUI
    // font.
    HFONT font = nullptr;
    int cx = kDefaultSpacing, cy = kDefaultSpacing;
    COLORREF background = CLR_NONE;  // CLR_NONE: COLOR_WINDOW
    // The row shown at the top of the client area, kept between 0 and MaxTopRow by Relayout and
    // ScrollToRow.
    int topRow = 0;
    // Wheel movement that has not yet added up to a whole notch.
    int wheelRest = 0;
    bool focused = false;
    bool pressed = false;  // a left press started on the control
};

// Null before WM_NCCREATE has stored the pointer and after WM_NCDESTROY has cleared it.
List* Of(HWND hwnd) { return reinterpret_cast<List*>(GetWindowLongPtrW(hwnd, 0)); }
// Read from the window each time, so a style changed at run time counts from the next call on.
DWORD Style(const List& l) { return static_cast<DWORD>(GetWindowLongW(l.hwnd, GWL_STYLE)); }
bool Has(const List& l, DWORD style) { return (Style(l) & style) != 0; }
int Count(const List& l) { return static_cast<int>(l.items.size()); }
// The cast turns a WPARAM made from -1 back into a negative number, which the first test refuses.
bool Valid(const List& l, WPARAM index) { return static_cast<int>(index) >= 0 && static_cast<int>(index) < Count(l); }

// ---- notifications

LRESULT Notify(List& l, NMHDR& hdr, UINT code) {
    // The parent receives the address of this header as the address of the whole notification, so
    // the header must be the first member of the structure it is part of.
    hdr.hwndFrom = l.hwnd;
    hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(l.hwnd));
    hdr.code = code;
    HWND parent = GetParent(l.hwnd);
    // Without a parent the answer is 0, which SetState reads as permission.
    return parent ? SendMessageW(parent, WM_NOTIFY, hdr.idFrom, reinterpret_cast<LPARAM>(&hdr)) : 0;
}
LRESULT NotifyItem(List& l, UINT code, int index, UINT newState = 0, UINT oldState = 0, UINT changed = 0) {
    NMLISTVIEW nm = {};
    nm.iItem = index;
    nm.uNewState = newState;
    nm.uOldState = oldState;
    nm.uChanged = changed;
    // Index -1 stands for the list as a whole and leaves lParam at 0.
    if (index >= 0 && index < Count(l)) nm.lParam = l.items[static_cast<size_t>(index)].param;
    return Notify(l, nm.hdr, code);
}
LRESULT NotifyActivate(List& l, UINT code, int index, POINT p) {
    NMITEMACTIVATE nm = {};
    // A click beside the items is reported too, with item -1.
    nm.iItem = index;
    nm.ptAction = p;
    if (index >= 0 && index < Count(l)) nm.lParam = l.items[static_cast<size_t>(index)].param;
    if (GetKeyState(VK_CONTROL) < 0) nm.uKeyFlags |= 0x0001;  // LVKF_CONTROL
    if (GetKeyState(VK_SHIFT) < 0) nm.uKeyFlags |= 0x0004;    // LVKF_SHIFT
    return Notify(l, nm.hdr, code);
}

// ---- metrics and layout

HFONT Font(const List& l) { return l.font ? l.font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }
// Without a normal image list the icon is 0 by 0, and the labels move up to the top of their
// cells.
SIZE IconSize(const List& l) {
    int w = 0, h = 0;
    if (l.normal) ImageList_GetIconSize(l.normal, &w, &h);
    return SIZE{w, h};
}
RECT Client(const List& l) {
    RECT r;
    GetClientRect(l.hwnd, &r);
    return r;
}
// At least one column, so the divisions by it hold even in a window narrower than a cell: 300
// pixels at 75 give 4 columns, 40 pixels give 1.
int Columns(const List& l) { return std::max(static_cast<int>(Client(l).right) / std::max(l.cx, 1), 1); }
// Rounds up: 9 items in 4 columns are (9 + 3) / 4 = 3 rows.
int Rows(const List& l) { return (Count(l) + Columns(l) - 1) / Columns(l); }
// Counts whole rows only, so a row cut off at the bottom edge is not taken as visible.
int PageRows(const List& l) { return std::max(static_cast<int>(Client(l).bottom) / std::max(l.cy, 1), 1); }
// The last row can come to the bottom but no further: 10 rows with 3 on a page allow 7 at most.
int MaxTopRow(const List& l) { return Has(l, LVS_NOSCROLL) ? 0 : std::max(Rows(l) - PageRows(l), 0); }

// The top-left corner of an item's cell in client coordinates.
POINT Cell(const List& l, int index) {
    const int columns = Columns(l);
    // With 4 columns, 75 by 75 cells and topRow 1, item 9 is in column 1 of row 2 and lies at (75,
    // 75). Rows scrolled off the top get a negative y.
    return POINT{(index % columns) * l.cx, (index / columns - l.topRow) * l.cy};
}
// Where the icon lies: centred in the cell's width, near its top.
POINT IconAt(const List& l, int index) {
    const POINT cell = Cell(l, index);
    const SIZE icon = IconSize(l);
    // A 32 pixel icon in a 75 by 75 cell lies 21 from the left and 2 from the top. An icon larger
    // than the cell starts at the cell's corner.
    return POINT{cell.x + std::max(l.cx - static_cast<int>(icon.cx), 0) / 2,
                 cell.y + std::min(std::max(l.cy - static_cast<int>(icon.cy), 0) / 2, kLabelGap)};
}
RECT IconRect(const List& l, int index) {
    const POINT p = IconAt(l, index);
    const SIZE icon = IconSize(l);
    return RECT{p.x, p.y, p.x + icon.cx, p.y + icon.cy};
}
// The label under the icon, as wide as the cell and as high as its text (at most two lines); empty for no text.
RECT LabelRect(List& l, int index) {
    const RECT icon = IconRect(l, index);
    const POINT cell = Cell(l, index);
    // Starts with no height, so an item without text returns an empty rectangle that PtInRect
    // never hits.
    RECT r{cell.x + 1, icon.bottom + kLabelGap, cell.x + l.cx - 1, icon.bottom + kLabelGap};
    const std::wstring& text = l.items[static_cast<size_t>(index)].text;
    if (text.empty()) return r;
    HDC dc = GetDC(l.hwnd);
    HGDIOBJ old = SelectObject(dc, Font(l));
    TEXTMETRICW tm = {};
    GetTextMetricsW(dc, &tm);
    // Measured on a copy, because DT_CALCRECT may also change the width; only the height is taken
    // over.
    RECT measure = r;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measure, DT_CALCRECT | DT_WORDBREAK | DT_CENTER | DT_NOPREFIX);
    // The old font goes back into the context before it is released.
    SelectObject(dc, old);
    ReleaseDC(l.hwnd, dc);
    // With a text height of 16, a label that wraps to three lines (48) is held to 32.
    r.bottom = r.top + std::min(static_cast<int>(measure.bottom - measure.top), static_cast<int>(tm.tmHeight) * kLabelLines);
    return r;
}

void UpdateScrollBar(List& l) {
    if (Has(l, LVS_NOSCROLL)) return;
    SCROLLINFO si = {};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    // The range ends at the last row's index. With the page size set, the bar stops at nMax -
    // nPage + 1, which matches MaxTopRow: 10 rows and a page of 3 give 9 - 3 + 1 = 7.
    si.nMax = std::max(Rows(l) - 1, 0);
    si.nPage = static_cast<UINT>(PageRows(l));
    si.nPos = l.topRow;
    SetScrollInfo(l.hwnd, SB_VERT, &si, TRUE);
}

void Relayout(List& l) {
    // Clamped first, because fewer items or a larger window can leave topRow past the end, and the
    // scroll bar and the repaint both depend on it.
    l.topRow = std::clamp(l.topRow, 0, MaxTopRow(l));
    UpdateScrollBar(l);
    InvalidateRect(l.hwnd, nullptr, TRUE);
}

void ScrollToRow(List& l, int row) {
    // Clamping here lets callers pass any row, such as topRow - 1 at the very top; a row that ends
    // up unchanged costs no repaint.
    row = std::clamp(row, 0, MaxTopRow(l));
    if (row == l.topRow) return;
    l.topRow = row;
    UpdateScrollBar(l);
    InvalidateRect(l.hwnd, nullptr, TRUE);
}

void InvalidateItem(List& l, int index) {
    if (index < 0 || index >= Count(l)) return;
    const POINT cell = Cell(l, index);
    RECT r{cell.x, cell.y, cell.x + l.cx, cell.y + l.cy};
    const RECT label = LabelRect(l, index);
    // A two-line label can reach below its cell, so the area grows to take it in.
    r.bottom = std::max(r.bottom, label.bottom);
    InvalidateRect(l.hwnd, &r, TRUE);
}

// ---- painting

void PaintItem(List& l, HDC dc, int index) {
    const Item& item = l.items[static_cast<size_t>(index)];
    const bool selected = (item.state & LVIS_SELECTED) != 0;
    // Without the focus a selection is only visible with LVS_SHOWSELALWAYS, while the icon below
    // is tinted only with the focus.
    const bool shown = selected && (l.focused || Has(l, LVS_SHOWSELALWAYS));
    if (l.normal) {
        const POINT p = IconAt(l, index);
        ImageList_Draw(l.normal, item.image, dc, p.x, p.y, ILD_TRANSPARENT | (selected && l.focused ? ILD_SELECTED : 0));
    }
    if (item.text.empty()) return;
    RECT label = LabelRect(l, index);
    COLORREF ink = GetSysColor(COLOR_WINDOWTEXT);
    if (shown) {
        // The fill must come before the text, which is drawn with a transparent background.
        FillRect(dc, &label, GetSysColorBrush(l.focused ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
        if (l.focused) ink = GetSysColor(COLOR_HIGHLIGHTTEXT);
    }
    SetTextColor(dc, ink);
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, item.text.c_str(), static_cast<int>(item.text.size()), &label,
              DT_WORDBREAK | DT_CENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
}

void Paint(List& l) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(l.hwnd, &ps);
    if (!dc) return;
    // Only a brush created here is deleted; the system colour brushes belong to the system.
    HBRUSH back = l.background != CLR_NONE ? CreateSolidBrush(l.background) : nullptr;
    // This is the only place the background is drawn, since WM_ERASEBKGND leaves it alone.
    FillRect(dc, &ps.rcPaint, back ? back : GetSysColorBrush(COLOR_WINDOW));
    if (back) DeleteObject(back);
    HGDIOBJ oldFont = SelectObject(dc, Font(l));
    // Only the rows the paint touches; a label may reach one row down.
    const int columns = Columns(l);
    // With topRow 2 and cells 75 high, a paint from y = 160 on starts at 2 + (160 / 75 - 1) = row
    // 3, one above the row at that height, for the label that may hang down.
    const int firstRow = l.topRow + std::max(static_cast<int>(ps.rcPaint.top) / l.cy - 1, 0);
    // The bottom edge is exclusive: 225 ends in the third visible row (224 / 75 = 2), not the
    // fourth.
    const int lastRow = l.topRow + std::max(static_cast<int>(ps.rcPaint.bottom) - 1, 0) / l.cy;
    const int last = std::min(Count(l) - 1, (lastRow + 1) * columns - 1);
    for (int i = firstRow * columns; i <= last; ++i) PaintItem(l, dc, i);
    SelectObject(dc, oldFont);
    EndPaint(l.hwnd, &ps);
}

// ---- hit testing

int HitTest(List& l, POINT p, UINT* flags) {
    // Outside the client area the side flags can combine, for instance left and above, and no item
    // is looked for.
    const RECT client = Client(l);
    *flags = 0;
    if (p.x < 0) *flags |= LVHT_TOLEFT;
    if (p.x >= client.right) *flags |= LVHT_TORIGHT;
    if (p.y < 0) *flags |= LVHT_ABOVE;
    if (p.y >= client.bottom) *flags |= LVHT_BELOW;
    if (*flags) return -1;
    *flags = LVHT_NOWHERE;
    const int column = p.x / l.cx;
    // The strip right of the last full column belongs to no item.
    if (column >= Columns(l)) return -1;
    // The point's own cell, or the cell above it when a two-line label reaches down into this one.
    for (int rowUp = 0; rowUp < 2; ++rowUp) {
        // With topRow 0 and cells 75 high, y = 80 tries row 1 first and then row 0.
        const int row = l.topRow + p.y / l.cy - rowUp;
        const int index = row * Columns(l) + column;
        // Goes on rather than returning, as the cell above may hold an item when the point's own
        // cell is past the end.
        if (row < 0 || index >= Count(l)) continue;
        const RECT icon = IconRect(l, index);
        if (PtInRect(&icon, p)) {
            *flags = LVHT_ONITEMICON;
            return index;
        }
        const RECT label = LabelRect(l, index);
        if (PtInRect(&label, p)) {
            *flags = LVHT_ONITEMLABEL;
            return index;
        }
    }
    // The flags still say LVHT_NOWHERE: the point is in the client area but on neither an icon nor
    // a label.
    return -1;
}

// ---- state and selection

// Sets the masked state bits of one item with LVN_ITEMCHANGING (non-zero refuses) and LVN_ITEMCHANGED; false when
// refused or nothing changed.
bool SetState(List& l, int index, UINT state, UINT mask) {
    if (index < 0 || index >= Count(l)) return false;
    const UINT old = l.items[static_cast<size_t>(index)].state;
    // Bits outside the mask keep their value: old 0x1 (focused) with state and mask 0x2 (selected)
    // gives 0x3.
    const UINT fresh = (old & ~mask) | (state & mask);
    // No change means no notification, so setting a state twice does not bother the parent again.
    if (fresh == old) return false;
    if (NotifyItem(l, LVN_ITEMCHANGING, index, fresh, old, LVIF_STATE)) return false;
    // The parent may have deleted items while it handled LVN_ITEMCHANGING.
    if (index >= Count(l)) return false;
    l.items[static_cast<size_t>(index)].state = fresh;
    InvalidateItem(l, index);
    // Sent after the new state is stored, so a parent that queries the item here already sees it.
    NotifyItem(l, LVN_ITEMCHANGED, index, fresh, old, LVIF_STATE);
    return true;
}

// The focus moves to one item; with LVS_SINGLESEL, or when asked, every other item loses its selection.
void SetFocusItem(List& l, int index, bool selectOnly) {
    // The others give up the focus before the new item takes it. Index -1 matches no item, so each
    // one loses its focus bit and none gains it.
    for (int i = 0; i < Count(l); ++i) {
        if (i == index) continue;
        const UINT drop = (selectOnly ? static_cast<UINT>(LVIS_SELECTED) : 0) | LVIS_FOCUSED;
        if (l.items[static_cast<size_t>(i)].state & drop) SetState(l, i, 0, drop);
    }
    if (index >= 0) SetState(l, index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

int FocusedItem(const List& l) {
    for (int i = 0; i < Count(l); ++i)
        if (l.items[static_cast<size_t>(i)].state & LVIS_FOCUSED) return i;
    return -1;
}

void EnsureVisible(List& l, int index) {
    // With LVS_NOSCROLL the rows stay where they are, even for an item out of view.
    if (index < 0 || index >= Count(l) || Has(l, LVS_NOSCROLL)) return;
    const int row = index / Columns(l);
    if (row < l.topRow) ScrollToRow(l, row);
    else if (row >= l.topRow + PageRows(l)) ScrollToRow(l, row - PageRows(l) + 1);
}

// ---- items

int Insert(List& l, const LVITEMW* in) {
    // Only whole items can be inserted, not sub-items.
    if (!in || in->iSubItem != 0) return -1;
    Item item;
    // The pointer value -1 asks for text on demand through a callback; it must not be read as a
    // string and gives an empty text.
    if (in->mask & LVIF_TEXT) item.text = in->pszText && in->pszText != reinterpret_cast<LPWSTR>(-1) ? in->pszText : L"";
    if (in->mask & LVIF_IMAGE) item.image = in->iImage;
    if (in->mask & LVIF_PARAM) item.param = in->lParam;
    // The starting state is stored directly, without the change notifications of SetState.
    if (in->mask & LVIF_STATE) item.state = in->state & in->stateMask;
    // A position past the end appends and a negative one inserts at the front, so the returned
    // index can differ from the one asked for.
    const int index = std::clamp(in->iItem, 0, Count(l));
    l.items.insert(l.items.begin() + index, std::move(item));
    Relayout(l);
    return index;
}

BOOL DeleteItem(List& l, int index) {
    if (index < 0 || index >= Count(l)) return FALSE;
    // Sent while the item still exists, so the notification can carry its lParam for the parent to
    // free what it refers to.
    NotifyItem(l, LVN_DELETEITEM, index);
    // The parent's handler may have shortened the list.
    if (index >= Count(l)) return FALSE;
    l.items.erase(l.items.begin() + index);
    Relayout(l);
    return TRUE;
}

// LVN_DELETEALLITEMS first; a parent answering FALSE then hears LVN_DELETEITEM for each item.
BOOL DeleteAll(List& l) {
    if (l.items.empty()) return TRUE;
    // The loop reads the count anew each time, as the parent runs during each notification.
    if (!NotifyItem(l, LVN_DELETEALLITEMS, -1))
        for (int i = 0; i < Count(l); ++i) NotifyItem(l, LVN_DELETEITEM, i);
    l.items.clear();
    l.topRow = 0;
    Relayout(l);
    return TRUE;
}

BOOL GetItem(List& l, LVITEMW* out) {
    if (!out || !Valid(l, static_cast<WPARAM>(out->iItem))) return FALSE;
    const Item& item = l.items[static_cast<size_t>(out->iItem)];
    if ((out->mask & LVIF_TEXT) && out->pszText && out->cchTextMax > 0) {
        // cchTextMax includes the terminator: a buffer of 10 takes 9 characters and the zero, and
        // longer text is cut.
        const size_t n = std::min<size_t>(item.text.size(), static_cast<size_t>(out->cchTextMax) - 1);
        std::wmemcpy(out->pszText, item.text.c_str(), n);
        out->pszText[n] = L'\0';
    }
    if (out->mask & LVIF_IMAGE) out->iImage = item.image;
    if (out->mask & LVIF_PARAM) out->lParam = item.param;
    // Only the bits the caller asked for in stateMask are returned.
    if (out->mask & LVIF_STATE) out->state = item.state & out->stateMask;
    return TRUE;
}

BOOL SetItem(List& l, const LVITEMW* in) {
    if (!in || !Valid(l, static_cast<WPARAM>(in->iItem)) || in->iSubItem != 0) return FALSE;
    Item& item = l.items[static_cast<size_t>(in->iItem)];
    if (in->mask & LVIF_TEXT) item.text = in->pszText && in->pszText != reinterpret_cast<LPWSTR>(-1) ? in->pszText : L"";
    if (in->mask & LVIF_IMAGE) item.image = in->iImage;
    if (in->mask & LVIF_PARAM) item.param = in->lParam;
    InvalidateItem(l, in->iItem);
    // Comes last, because its notifications can let the parent change the items, after which the
    // reference above may no longer hold.
    if (in->mask & LVIF_STATE) SetState(l, in->iItem, in->state, in->stateMask);
    return TRUE;
}

BOOL ItemRect(List& l, int index, RECT* r) {
    if (!r || index < 0 || index >= Count(l)) return FALSE;
    const RECT icon = IconRect(l, index);
    const RECT label = LabelRect(l, index);
    // The rectangle's left member carries the request in, so it is read before the result
    // overwrites it.
    switch (r->left) {
    case LVIR_ICON: *r = icon; return TRUE;
    case LVIR_LABEL: *r = label; return TRUE;
    case LVIR_BOUNDS: {
        const POINT cell = Cell(l, index);
        *r = RECT{cell.x, cell.y, cell.x + l.cx, std::max(icon.bottom, label.bottom)};
        return TRUE;
    }
    default: return FALSE;
    }
}

int NextItem(const List& l, int start, UINT flags) {
    // The search begins after start, so -1 begins at the first item. An item must meet each of the
    // two conditions that was asked for.
    for (int i = std::max(start + 1, 0); i < Count(l); ++i) {
        const UINT state = l.items[static_cast<size_t>(i)].state;
        if ((flags & LVNI_FOCUSED) && !(state & LVIS_FOCUSED)) continue;
        if ((flags & LVNI_SELECTED) && !(state & LVIS_SELECTED)) continue;
        return i;
    }
    return -1;
}

// ---- input

void ButtonDown(List& l, LPARAM lParam, bool right) {
    if (GetFocus() != l.hwnd) SetFocus(l.hwnd);
    if (!IsWindow(l.hwnd)) return;
    POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    UINT flags = 0;
    const int index = HitTest(l, p, &flags);
    if (index >= 0) {
        // A right press keeps a selection the item is part of, as a context menu expects.
        if (!right || !(l.items[static_cast<size_t>(index)].state & LVIS_SELECTED)) SetFocusItem(l, index, true);
    } else {
        // A press beside the items clears the selection but leaves the focus bit where it is.
        for (int i = 0; i < Count(l); ++i)
            if (l.items[static_cast<size_t>(i)].state & LVIS_SELECTED) SetState(l, i, 0, LVIS_SELECTED);
    }
    // Only a left press arms the click that WM_LBUTTONUP reports.
    if (!right) l.pressed = true;
}

void KeyDown(List& l, WPARAM key) {
    if (l.items.empty()) return;
    const int columns = Columns(l);
    const int focus = FocusedItem(l);
    int target = -1;
    switch (key) {
    // Without a focused item, Left, Up and Down begin at the first item. Right gets there too,
    // since -1 + 1 is 0.
    case VK_LEFT: target = focus < 0 ? 0 : focus - 1; break;
    case VK_RIGHT: target = focus + 1; break;
    case VK_UP: target = focus < 0 ? 0 : focus - columns; break;
    case VK_DOWN: target = focus < 0 ? 0 : focus + columns; break;
    case VK_HOME: target = 0; break;
    case VK_END: target = Count(l) - 1; break;
    case VK_RETURN: {
        // The parent decides what Enter does; focus and selection stay as they are.
        NMHDR hdr = {};
        Notify(l, hdr, NM_RETURN);
        return;
    }
    default: return;
    }
    // A move off the grid is ignored, not clamped: with 9 items in 4 columns, Down from item 6
    // would reach 10 and does nothing.
    if (target < 0 || target >= Count(l)) return;
    SetFocusItem(l, target, true);
    EnsureVisible(l, target);
}

void Wheel(List& l, WPARAM wParam) {
    if (Has(l, LVS_NOSCROLL)) return;
    l.wheelRest += GET_WHEEL_DELTA_WPARAM(wParam);
    // Fine wheels send parts of a notch: three deltas of -40 add up to -120, which is one notch of
    // -1 and moves one row down. The division rounds toward zero, so the rest keeps its sign.
    const int notches = l.wheelRest / WHEEL_DELTA;
    l.wheelRest -= notches * WHEEL_DELTA;
    ScrollToRow(l, l.topRow - notches);
}

void VScroll(List& l, WPARAM wParam) {
    SCROLLINFO si = {};
    si.cbSize = sizeof si;
    // The thumb position is asked for because the message itself carries only 16 bits of it.
    si.fMask = SIF_TRACKPOS;
    GetScrollInfo(l.hwnd, SB_VERT, &si);
    switch (LOWORD(wParam)) {
    case SB_LINEUP: ScrollToRow(l, l.topRow - 1); break;
    case SB_LINEDOWN: ScrollToRow(l, l.topRow + 1); break;
    case SB_PAGEUP: ScrollToRow(l, l.topRow - PageRows(l)); break;
    case SB_PAGEDOWN: ScrollToRow(l, l.topRow + PageRows(l)); break;
    case SB_TOP: ScrollToRow(l, 0); break;
    case SB_BOTTOM: ScrollToRow(l, MaxTopRow(l)); break;
    case SB_THUMBTRACK:
    // The view follows the thumb while it is dragged; repeated positions within one row cost
    // nothing, as ScrollToRow returns early.
    case SB_THUMBPOSITION: ScrollToRow(l, si.nTrackPos); break;
    default: break;
    }
}

void DestroyImageLists(List& l) {
    if (Has(l, LVS_SHAREIMAGELISTS)) return;
    for (HIMAGELIST list : {l.normal, l.small, l.stateList})
        if (list) ImageList_Destroy(list);
    // The slots are cleared so that no destroyed handle stays behind in them.
    l.normal = l.small = l.stateList = nullptr;
}

LRESULT CALLBACK ListProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    List* list = Of(hwnd);
    // The List must exist before the other messages are handled; any that arrive earlier go to the
    // default procedure below.
    if (message == WM_NCCREATE) {
        auto* l = new List;
        l->hwnd = hwnd;
        SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(l));
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    if (!list) return DefWindowProcW(hwnd, message, wParam, lParam);
    List& l = *list;
    switch (message) {
    case WM_NCDESTROY:
        DestroyImageLists(l);
        // Cleared before the delete, so that a message arriving later finds null and gets the
        // default handling.
        SetWindowLongPtrW(hwnd, 0, 0);
        delete list;
        return DefWindowProcW(hwnd, message, wParam, lParam);
    // The items go while the parent can still be told of each one; the image lists and the List
    // itself wait for WM_NCDESTROY.
    case WM_DESTROY: DeleteAll(l); return 0;
    case WM_PAINT: Paint(l); return 0;
    case WM_ERASEBKGND: return 1;  // WM_PAINT fills the background
    case WM_SIZE: Relayout(l); return 0;
    case WM_SETFONT:
        l.font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam)) InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(l.font);
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
        // Set before the repaint is requested, since PaintItem picks its colours by it. Only
        // selected items look different with and without the focus.
        l.focused = message == WM_SETFOCUS;
        for (int i = 0; i < Count(l); ++i)
            if (l.items[static_cast<size_t>(i)].state & LVIS_SELECTED) InvalidateItem(l, i);
        NMHDR hdr = {};
        Notify(l, hdr, l.focused ? NM_SETFOCUS : NM_KILLFOCUS);
        return 0;
    }
    case WM_LBUTTONDOWN: ButtonDown(l, lParam, false); return 0;
    case WM_LBUTTONUP: {
        // A release whose press began elsewhere is not a click.
        if (!l.pressed) return 0;
        l.pressed = false;
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        UINT flags = 0;
        NotifyActivate(l, NM_CLICK, HitTest(l, p, &flags), p);
        return 0;
    }
    case WM_LBUTTONDBLCLK: {
        // Windows sends this message in place of the second WM_LBUTTONDOWN, so the press is
        // handled here as well.
        ButtonDown(l, lParam, false);
        // Disarmed so that the release which follows does not send another NM_CLICK.
        l.pressed = false;
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        UINT flags = 0;
        NotifyActivate(l, NM_DBLCLK, HitTest(l, p, &flags), p);
        return 0;
    }
    case WM_RBUTTONDOWN: ButtonDown(l, lParam, true); return 0;
    case WM_RBUTTONUP: {
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        UINT flags = 0;
        // A non-zero answer means the parent has dealt with the click, and no context menu message
        // follows.
        if (!NotifyActivate(l, NM_RCLICK, HitTest(l, p, &flags), p)) {
            // Converted only after the hit test, which needs client coordinates, while
            // WM_CONTEXTMENU carries screen coordinates.
            ClientToScreen(hwnd, &p);
            SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(p.x, p.y));
        }
        return 0;
    }
    case WM_MOUSEWHEEL: Wheel(l, wParam); return 0;
    case WM_VSCROLL: VScroll(l, wParam); return 0;
    case WM_KEYDOWN: KeyDown(l, wParam); return 0;

    case LVM_INSERTITEMW: return Insert(l, reinterpret_cast<const LVITEMW*>(lParam));
    case LVM_DELETEITEM: return DeleteItem(l, static_cast<int>(wParam));
    case LVM_DELETEALLITEMS: return DeleteAll(l);
    case LVM_GETITEMCOUNT: return Count(l);
    case LVM_GETITEMW: return GetItem(l, reinterpret_cast<LVITEMW*>(lParam));
    case LVM_SETITEMW: return SetItem(l, reinterpret_cast<const LVITEMW*>(lParam));
    case LVM_GETITEMSTATE:
        return Valid(l, wParam) ? static_cast<LRESULT>(l.items[wParam].state & static_cast<UINT>(lParam)) : 0;
    case LVM_SETITEMSTATE: {
        const auto* in = reinterpret_cast<const LVITEMW*>(lParam);
        if (!in) return FALSE;
        const int index = static_cast<int>(wParam);
        if (index == -1) {  // every item
            // Each item asks and notifies the parent separately, so some may change while others
            // are refused.
            for (int i = 0; i < Count(l); ++i) SetState(l, i, in->state, in->stateMask);
            return TRUE;
        }
        if (!Valid(l, wParam)) return FALSE;
        // Takes the focus bit from the items first so that two do not end up focused; selections
        // are not touched by this call.
        if ((in->state & in->stateMask & LVIS_FOCUSED)) SetFocusItem(l, -1, false);
        SetState(l, index, in->state, in->stateMask);
        return TRUE;
    }
    case LVM_GETSELECTEDCOUNT:
        return std::count_if(l.items.begin(), l.items.end(), [](const Item& i) { return (i.state & LVIS_SELECTED) != 0; });
    case LVM_GETNEXTITEM: return NextItem(l, static_cast<int>(wParam), LOWORD(lParam));
    case LVM_GETITEMPOSITION: {
        auto* p = reinterpret_cast<POINT*>(lParam);
        // The position reported is the icon's corner, not that of the cell.
        if (!p || !Valid(l, wParam)) return FALSE;
        *p = IconAt(l, static_cast<int>(wParam));
        return TRUE;
    }
    case LVM_GETITEMRECT: return ItemRect(l, static_cast<int>(wParam), reinterpret_cast<RECT*>(lParam));
    case LVM_HITTEST: {
        auto* info = reinterpret_cast<LVHITTESTINFO*>(lParam);
        if (!info) return -1;
        info->iItem = HitTest(l, info->pt, &info->flags);
        info->iSubItem = 0;
        return info->iItem;
    }
    case LVM_ENSUREVISIBLE:
        if (!Valid(l, wParam)) return FALSE;
        EnsureVisible(l, static_cast<int>(wParam));
        return TRUE;
    case LVM_ARRANGE: Relayout(l); return TRUE;
    case LVM_SETICONSPACING: {
        // Packed before the change, as the caller gets the previous spacing back.
        const LRESULT old = MAKELONG(l.cx, l.cy);
        // -1 in either half gives the default back for that half.
        const int cx = static_cast<short>(LOWORD(lParam)), cy = static_cast<short>(HIWORD(lParam));
        // Zero falls back to the default as well; the spacing must stay positive because Paint and
        // HitTest divide by it.
        l.cx = cx > 0 ? cx : kDefaultSpacing;
        l.cy = cy > 0 ? cy : kDefaultSpacing;
        Relayout(l);
        return old;
    }
    case LVM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(wParam == LVSIL_NORMAL ? l.normal : wParam == LVSIL_SMALL ? l.small
                                                                           : wParam == LVSIL_STATE ? l.stateList
                                                                                                   : nullptr);
    case LVM_SETIMAGELIST: {
        HIMAGELIST* slot = wParam == LVSIL_NORMAL ? &l.normal : wParam == LVSIL_SMALL ? &l.small
                                                       : wParam == LVSIL_STATE      ? &l.stateList
                                                                                    : nullptr;
        if (!slot) return 0;
        // The previous list is not destroyed but handed back, and from here on it is the caller's
        // to free.
        HIMAGELIST old = *slot;
        *slot = reinterpret_cast<HIMAGELIST>(lParam);
        // A new normal list can have another icon size, which moves the labels too.
        Relayout(l);
        return reinterpret_cast<LRESULT>(old);
    }
    case LVM_SETBKCOLOR:
        l.background = static_cast<COLORREF>(lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    case LVM_GETBKCOLOR:
        // Reports the colour that Paint really uses when none has been set.
        return static_cast<LRESULT>(l.background == CLR_NONE ? GetSysColor(COLOR_WINDOW) : l.background);
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

namespace qwin32::ui {

// The extra window bytes hold one pointer, the List that Of reads back at offset 0.
void RegisterListView() { RegisterControlClass(WC_LISTVIEWW, ListProc, 0, sizeof(void*)); }

}  // namespace qwin32::ui

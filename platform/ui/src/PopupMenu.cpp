// TrackPopupMenu(Ex): the menu shown as popup windows of class "#32768" (one per open level) and tracked in a
// loop of its own on the calling thread until an item is chosen or the menu is dismissed. Owner-drawn items are
// measured and drawn by the owner (WM_MEASUREITEM once per item and tracking, WM_DRAWITEM with ODA_DRAWENTIRE when
// a level paints and ODA_SELECT when the selection moves); other items are drawn here in the classic look, bitmap
// items as their bitmap. The owner hears WM_MENUSELECT as the highlight moves and is asked WM_MENUCHAR for a letter
// that no item's "&" marks.
#include <algorithm>
#include <cwctype>
#include <iterator>
#include <memory>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ModalWait.h"
#include "qmenutrack.h"
#include "qwin32.h"
#include "wingdi.h"
#include "winuser.h"

namespace {

// Runs a popup menu as a modal loop around a stack of open levels, root first and deepest sub-menu
// last. TrackPopupMenuEx puts a Tracker on the stack, links it to any outer one and calls Run,
// which opens the root level, takes messages off the thread's queue and passes them to Handle.
// Handle turns pointer, key and timer input into selecting, opening, closing or choosing, and
// these meet in two shared fields: done_ ends the loop and result_ carries the chosen id. Messages
// sent to the owner can re-enter this code, so done_, the windows and the stack are checked again
// after several of them. Run alone closes the root level, and it does so after the loop has ended.
constexpr int kBorder = 3;
constexpr int kCheckColumn = 20;  // the check mark's column left of the text
constexpr int kArrowColumn = 16;  // the sub-menu arrow's column right of the text
constexpr int kAcceleratorGap = 24;
constexpr int kSeparatorHeight = 8;
constexpr UINT_PTR kSubMenuTimer = 0x4D31;
const wchar_t kMenuClass[] = L"#32768";

// A snapshot of one menu entry, taken by Read when its level opens. Changes the owner makes to the
// menu afterwards do not show until the level is opened again.
struct Item {
    UINT id = 0;
    UINT type = 0;
    UINT state = 0;
    HMENU sub = nullptr;
    ULONG_PTR data = 0;
    HBITMAP bitmap = nullptr;
    std::wstring text;
    RECT rect = {};  // client coordinates of its level's window

    bool OwnerDrawn() const { return (type & MFT_OWNERDRAW) != 0; }
    bool Separator() const { return (type & MFT_SEPARATOR) != 0; }
    // Owner drawing and the separator type win over the bitmap type, so an item with several of
    // these bits is handled in one way by both Measure and DrawItem.
    bool Bitmap() const { return (type & MFT_BITMAP) != 0 && !OwnerDrawn() && !Separator(); }
    bool Grayed() const { return (state & (MF_GRAYED | MF_DISABLED)) != 0; }
    // Keys pass over separators (also those drawn by the owner) and greyed items.
    bool KeySelectable() const { return !Separator() && !Grayed(); }
    // A click chooses any item but a greyed one or a separator drawn here.
    bool Choosable() const { return !Grayed() && (OwnerDrawn() || !Separator()); }
    // The id put into the owner's measure and draw structures: an item that opens a sub-menu is
    // named by the low 32 bits of its menu handle, any other by its command id.
    UINT DrawId() const { return sub ? static_cast<UINT>(reinterpret_cast<uintptr_t>(sub)) : id; }
};

class Tracker;

// One open popup window with its items. The window keeps a raw pointer to its Level in
// GWLP_USERDATA, so the object must stay at one address for as long as the window can paint.
struct Level {
    Tracker* tracker = nullptr;
    HMENU menu = nullptr;
    HWND window = nullptr;
    std::vector<Item> items;
    // Index into items, or -1 when nothing is highlighted.
    int selected = -1;
};

// Finds the letter after the first single "&", in upper case, or 0 if there is none. A doubled
// "&&" is a literal ampersand and is skipped: "Save && E&xit" gives 'X'. The bound i + 1 < size()
// makes a trailing "&" mark nothing and copes with empty text.
wchar_t Mnemonic(const std::wstring& text) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != L'&') continue;
        if (text[i + 1] == L'&') {
            ++i;
            continue;
        }
        return static_cast<wchar_t>(std::towupper(text[i + 1]));
    }
    return 0;
}

class Tracker {
public:
    Tracker(HWND owner, UINT flags, Tracker* outer) : owner_(owner), flags_(flags), outer_(outer) {}

    UINT Run(HMENU menu, POINT at, const TPMPARAMS* params);
    // Only raises the flag. The windows stay open until the loop in Run sees it and closes them,
    // so this can be called from inside an owner's message handler while levels are still in use
    // further up the call stack.
    void End() { done_ = true; }
    Tracker* Outer() const { return outer_; }
    void Paint(Level& level, HDC dc);
    bool ChooseByKey(const std::wstring& key);

private:
    bool Notify() const { return !(flags_ & TPM_NONOTIFY); }
    void Open(HMENU menu, int openerIndex, POINT at, const RECT* exclude);
    void CloseFrom(size_t depth);
    void Read(Level& level);
    void Measure(Level& level, SIZE* size);
    void DrawItem(Level& level, int index, UINT action, HDC dc);
    void Redraw(Level& level, int index);
    void Select(size_t depth, int index);
    void NotifySelect(const Level& level, int index);
    void AskOwner(wchar_t c);
    void Hover(size_t depth, int index);
    void OpenSelected(size_t depth, bool byKey);
    void Choose(size_t depth, int index);
    void MoveSelection(int step);
    void Mnemonic(wchar_t c);
    bool Hit(POINT screen, size_t* depth, int* index) const;
    bool Handle(MSG& msg);
    bool Alive() const;

    HWND owner_;
    UINT flags_;
    // The tracking that was active when this one began, null for the outermost. TrackPopupMenuEx
    // makes it current again when this one finishes.
    Tracker* outer_;
    // Held by pointer so that growing the vector does not move a Level whose address its window
    // has stored.
    std::vector<std::unique_ptr<Level>> levels_;
    std::map<std::pair<HMENU, size_t>, SIZE> measured_;  // owner-drawn items asked once per tracking
    bool done_ = false;
    // The chosen command id; 0 means nothing was chosen.
    UINT result_ = 0;
    // Set when the button is already down as tracking starts, so that its release does not choose
    // whatever item lies under the pointer.
    bool ignoreLeftUp_ = false;
    bool ignoreRightUp_ = false;
    bool byMouse_ = false;  // the message being handled is the pointer's (WM_MENUSELECT's MF_MOUSESELECT)
    // A stock object, so it is not deleted.
    HFONT font_ = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
};

// The innermost tracking of this thread. Being per thread, EndMenu and ChooseTrackedMenuItem act
// only on a menu tracked by the thread that calls them.
thread_local Tracker* t_tracker = nullptr;

LRESULT CALLBACK MenuWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until Open stores the pointer, which happens after CreateWindowExW has returned, and
    // null again once CloseFrom clears it. Messages in those phases must not touch a level.
    auto* level = reinterpret_cast<Level*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        // BeginPaint and EndPaint run even without a level; otherwise the window would stay
        // invalid and keep asking to be painted.
        if (dc && level) level->tracker->Paint(*level, dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND: return 1;  // the paint fills everything
    // Keeps a click on the menu from activating its window and taking activation from the owner's.
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

void RegisterMenuClass() {
    // A function-local static, so registration is tried once however many levels open.
    static const bool registered = [] {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.style = CS_SAVEBITS;
        wc.lpfnWndProc = MenuWindowProc;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_MENU + 1));
        wc.lpszClassName = kMenuClass;
        return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
}

RECT WorkAreaAt(POINT p) {
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(MonitorFromPoint(p, MONITOR_DEFAULTTONEAREST), &info)) return info.rcWork;
    return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

// Fills the items afresh from the menu. Open calls it after WM_INITMENUPOPUP, so whatever the
// owner changed in that handler is included.
void Tracker::Read(Level& level) {
    const int count = GetMenuItemCount(level.menu);
    level.items.clear();
    for (int i = 0; i < count; ++i) {
        // Buffer and structure are set up anew for each item because GetMenuItemInfoW writes the
        // copied length back into cch; a reused structure would limit the next text to the length
        // of the last. Text is cut at 511 characters plus the terminator.
        wchar_t text[512] = {};
        MENUITEMINFOW info = {};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_DATA | MIIM_STRING | MIIM_BITMAP;
        info.dwTypeData = text;
        info.cch = static_cast<UINT>(std::size(text));
        if (!GetMenuItemInfoW(level.menu, static_cast<UINT>(i), TRUE, &info)) continue;
        Item item;
        item.id = info.wID;
        item.type = info.fType;
        item.state = info.fState;
        item.sub = info.hSubMenu;
        item.data = info.dwItemData;
        item.bitmap = info.hbmpItem;
        item.text = text;
        level.items.push_back(std::move(item));
    }
}

// Lays the items out top to bottom and answers the window size.
void Tracker::Measure(Level& level, SIZE* size) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ oldFont = SelectObject(dc, font_);
    TEXTMETRICW tm = {};
    GetTextMetricsW(dc, &tm);
    // A line is the font height plus 8 pixels, but at least 20: a height of 13 gives 21, while 11
    // would give 19 and is raised to 20.
    const int textHeight = std::max<int>(tm.tmHeight + 8, 20);
    std::vector<SIZE> sizes;
    int width = 0;
    for (size_t i = 0; i < level.items.size(); ++i) {
        const Item& item = level.items[i];
        SIZE s = {0, 0};
        if (item.OwnerDrawn()) {
            // Keyed by menu and position, so closing and reopening a sub-menu during one tracking
            // reuses the first answer instead of asking the owner again.
            const auto key = std::make_pair(level.menu, i);
            auto it = measured_.find(key);
            if (it == measured_.end()) {
                MEASUREITEMSTRUCT mis = {ODT_MENU, 0, item.DrawId(), 0, 0, item.data};
                // The structure starts with a zero size, so an owner that is gone or leaves it
                // alone yields an item of no width and height.
                if (IsWindow(owner_)) SendMessageW(owner_, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mis));
                it = measured_.emplace(key, SIZE{static_cast<LONG>(mis.itemWidth), static_cast<LONG>(mis.itemHeight)}).first;
            }
            s = it->second;
        } else if (item.Separator()) {
            s = SIZE{0, kSeparatorHeight};
        } else if (item.Bitmap()) {
            BITMAP bm = {};
            // Without a readable bitmap the zeroed structure leaves the width at 0, and the item
            // still gets the height of a text line so that it can be seen and hit.
            if (!item.bitmap || !GetObjectW(item.bitmap, sizeof bm, &bm)) bm.bmHeight = textHeight;
            s = SIZE{kCheckColumn + bm.bmWidth + kArrowColumn, bm.bmHeight};
        } else {
            const size_t tab = item.text.find(L'\t');
            const std::wstring label = item.text.substr(0, tab);
            RECT r = {0, 0, 0, 0};
            DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &r, DT_SINGLELINE | DT_CALCRECT);
            // The check and arrow columns are reserved for each text item, used or not, so that
            // labels line up. A label of 60 pixels takes 20 + 60 + 16 = 96; an accelerator of 40
            // adds 24 + 40 and makes 160.
            int w = kCheckColumn + (r.right - r.left) + kArrowColumn;
            if (tab != std::wstring::npos) {
                const std::wstring accel = item.text.substr(tab + 1);
                RECT a = {0, 0, 0, 0};
                // DT_NOPREFIX because an "&" in the accelerator is plain text. DrawItem draws it
                // with the same flag, so measured and drawn widths agree.
                DrawTextW(dc, accel.c_str(), static_cast<int>(accel.size()), &a, DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX);
                w += kAcceleratorGap + (a.right - a.left);
            }
            s = SIZE{w, textHeight};
        }
        sizes.push_back(s);
        width = std::max<int>(width, s.cx);
    }
    SelectObject(dc, oldFont);
    DeleteDC(dc);
    int y = kBorder;
    for (size_t i = 0; i < level.items.size(); ++i) {
        // Each item gets the width of the widest, so highlight and hit area span the whole window.
        // With two items 21 high, the rectangles run from 3 to 24 and from 24 to 45, and the
        // window is 48 high.
        level.items[i].rect = RECT{kBorder, y, kBorder + width, y + sizes[i].cy};
        y += sizes[i].cy;
    }
    *size = SIZE{width + 2 * kBorder, y + kBorder};
}

// Opens one more level on top of the stack, or leaves the stack unchanged if the menu is invalid,
// tracking has ended or the window cannot be created. For the root level exclude is an optional
// area to keep clear; for a sub-menu it is the parent's window rectangle and must not be null.
void Tracker::Open(HMENU menu, int openerIndex, POINT at, const RECT* exclude) {
    if (!IsMenu(menu)) return;
    if (Notify() && IsWindow(owner_))
        SendMessageW(owner_, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(std::max(openerIndex, 0), FALSE));
    // The owner may have called EndMenu or destroyed a window while handling the message. The same
    // test follows Measure, which can send WM_MEASUREITEM.
    if (done_ || !Alive()) return;
    auto level = std::make_unique<Level>();
    level->tracker = this;
    level->menu = menu;
    Read(*level);
    SIZE size;
    Measure(*level, &size);
    if (done_ || !Alive()) return;
    const RECT work = WorkAreaAt(at);
    int x = at.x, y = at.y;
    if (levels_.empty()) {
        if (flags_ & TPM_RIGHTALIGN) x -= size.cx;
        else if (flags_ & TPM_CENTERALIGN) x -= size.cx / 2;
        if (flags_ & TPM_BOTTOMALIGN) y -= size.cy;
        else if (flags_ & TPM_VCENTERALIGN) y -= size.cy / 2;
        // Flip to the other side of the point at the right and bottom edges.
        if (x + size.cx > work.right) x = at.x - size.cx;
        if (y + size.cy > work.bottom) y = at.y - size.cy;
        // The menu overlaps the excluded area only if it does so in both directions. It then goes
        // below that area if it fits there, otherwise above it.
        if (exclude && x < exclude->right && x + size.cx > exclude->left && y < exclude->bottom && y + size.cy > exclude->top)
            y = exclude->bottom + size.cy <= work.bottom ? exclude->bottom : exclude->top - size.cy;
    } else {
        // A sub-menu opens right of its parent, flipping left of it at the edge, and moves up to fit.
        const RECT parent = *exclude;
        // The frames overlap by the border width, and moving up by the border puts the first
        // sub-item level with its opener: with at.y = 123 the window starts at 120 and its first
        // item at 123.
        x = parent.right - kBorder;
        y = at.y - kBorder;
        if (x + size.cx > work.right) x = parent.left - size.cx + kBorder;
        if (y + size.cy > work.bottom) y = work.bottom - size.cy;
    }
    // The right and bottom limits are applied first and the left and top ones last, so a menu
    // larger than the work area still shows its upper left corner.
    x = std::max<int>(work.left, std::min<int>(x, work.right - size.cx));
    y = std::max<int>(work.top, std::min<int>(y, work.bottom - size.cy));
    RegisterMenuClass();
    level->window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kMenuClass, L"", WS_POPUP, x, y,
                                    size.cx, size.cy, owner_, nullptr, nullptr, nullptr);
    if (!level->window) return;
    // Must be done before the window is shown, since UpdateWindow below paints at once and the
    // window procedure needs the level.
    SetWindowLongPtrW(level->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(level.get()));
    Level& shown = *level;
    levels_.push_back(std::move(level));
    SetWindowPos(shown.window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    UpdateWindow(shown.window);
}

// Closes levels from the deepest down until depth of them remain; 0 closes all. Does nothing if no
// more than that are open.
void Tracker::CloseFrom(size_t depth) {
    while (levels_.size() > depth) {
        // The level leaves the stack before its window is destroyed and the owner is told, so code
        // re-entered from those calls no longer finds it. The local pointer keeps it alive until
        // its menu has been reported.
        std::unique_ptr<Level> level = std::move(levels_.back());
        levels_.pop_back();
        if (IsWindow(level->window)) {
            KillTimer(level->window, kSubMenuTimer);
            // Cuts the link first, so that messages sent during destruction do not reach the
            // level.
            SetWindowLongPtrW(level->window, GWLP_USERDATA, 0);
            DestroyWindow(level->window);
        }
        if (Notify() && IsWindow(owner_))
            SendMessageW(owner_, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(level->menu), 0);
    }
}

// A bitmap item shows its bitmap in the text's place; the highlight (already filled) shows around it.
void DrawBitmap(const Item& item, HDC dc) {
    BITMAP bm = {};
    if (!item.bitmap || !GetObjectW(item.bitmap, sizeof bm, &bm)) return;
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, item.bitmap);
    const RECT& r = item.rect;
    // Drawn at its own size and centred vertically: in a row 20 high, a bitmap 16 high starts 2
    // pixels below the top.
    BitBlt(dc, r.left + kCheckColumn, r.top + (r.bottom - r.top - bm.bmHeight) / 2, bm.bmWidth, bm.bmHeight, source, 0, 0,
           SRCCOPY);
    SelectObject(source, old);
    DeleteDC(source);
}

// Draws one item in the state that level.selected gives it at this moment, so callers change the
// selection first. Serves both full paints and single redraws; only action differs, and only the
// owner sees it.
void Tracker::DrawItem(Level& level, int index, UINT action, HDC dc) {
    const Item& item = level.items[static_cast<size_t>(index)];
    const bool selected = level.selected == index;
    UINT state = 0;
    if (selected) state |= ODS_SELECTED;
    if (item.state & MF_GRAYED) state |= ODS_GRAYED;
    if (item.state & MF_DISABLED) state |= ODS_DISABLED;
    if (item.state & MF_CHECKED) state |= ODS_CHECKED;
    RECT r = item.rect;
    if (item.OwnerDrawn()) {
        DRAWITEMSTRUCT dis = {ODT_MENU, 0, item.DrawId(), action, state, reinterpret_cast<HWND>(level.menu), dc, r, item.data};
        // The owner may leave its own font, colours or clipping selected; restoring the state
        // keeps them from affecting the items drawn next with the same DC.
        const int saved = SaveDC(dc);
        if (IsWindow(owner_)) SendMessageW(owner_, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis));
        RestoreDC(dc, saved);
        return;
    }
    // The pointer can select a separator, but one drawn here does not light up.
    const bool lit = selected && !item.Separator();
    FillRect(dc, &r, GetSysColorBrush(lit ? COLOR_HIGHLIGHT : COLOR_MENU));
    if (item.Separator()) {
        RECT line = {r.left + 1, (r.top + r.bottom) / 2 - 1, r.right - 1, (r.top + r.bottom) / 2 + 1};
        DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
        return;
    }
    if (item.Bitmap()) {
        DrawBitmap(item, dc);
        return;
    }
    const int saved = SaveDC(dc);
    SelectObject(dc, font_);
    SetBkMode(dc, TRANSPARENT);
    const COLORREF text = GetSysColor(item.Grayed() ? COLOR_GRAYTEXT : lit ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
    SetTextColor(dc, text);
    if (item.state & MF_CHECKED) {
        HPEN pen = CreatePen(PS_SOLID, 2, text);
        HGDIOBJ old = SelectObject(dc, pen);
        const int cx = r.left + kCheckColumn / 2, cy = (r.top + r.bottom) / 2;
        // The mark is centred in the check column. With r.left = 3, cx is 13 and the strokes run
        // from x = 9 through 12 to 17.
        const POINT mark[] = {{cx - 4, cy}, {cx - 1, cy + 3}, {cx + 4, cy - 3}};
        Polyline(dc, mark, 3);
        SelectObject(dc, old);
        DeleteObject(pen);
    }
    const size_t tab = item.text.find(L'\t');
    // Without a tab, tab is npos and substr returns the whole text.
    const std::wstring label = item.text.substr(0, tab);
    RECT textRect = {r.left + kCheckColumn, r.top, r.right - kArrowColumn, r.bottom};
    DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &textRect, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    if (tab != std::wstring::npos) {
        const std::wstring accel = item.text.substr(tab + 1);
        DrawTextW(dc, accel.c_str(), static_cast<int>(accel.size()), &textRect,
                  DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX);
    }
    if (item.sub) {
        HBRUSH brush = CreateSolidBrush(text);
        HGDIOBJ oldBrush = SelectObject(dc, brush);
        // The null pen leaves the triangle without an outline, so it shows only the brush's text
        // colour.
        HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
        const int ax = r.right - kArrowColumn / 2 - 2, ay = (r.top + r.bottom) / 2;
        const POINT arrow[] = {{ax, ay - 4}, {ax + 4, ay}, {ax, ay + 4}};
        Polygon(dc, arrow, 3);
        // The old objects go back before the brush is deleted, because GDI does not allow deleting
        // an object that is selected into a DC.
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        DeleteObject(brush);
    }
    RestoreDC(dc, saved);
}

void Tracker::Paint(Level& level, HDC dc) {
    RECT client;
    GetClientRect(level.window, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_MENU));
    DrawEdge(dc, &client, EDGE_RAISED, BF_RECT);
    for (size_t i = 0; i < level.items.size(); ++i) DrawItem(level, static_cast<int>(i), ODA_DRAWENTIRE, dc);
}

// Repaints a single item straight to the window instead of invalidating it. An index of -1,
// meaning no old or no new selection, falls out at the range check.
void Tracker::Redraw(Level& level, int index) {
    if (index < 0 || static_cast<size_t>(index) >= level.items.size() || !IsWindow(level.window)) return;
    HDC dc = GetDC(level.window);
    if (!dc) return;
    DrawItem(level, index, ODA_SELECT, dc);
    ReleaseDC(level.window, dc);
}

// Moves the highlight of one level. The new index is stored before either redraw because DrawItem
// compares with it: the old item then comes out plain and the new one lit. Choosing the current
// index again does nothing, so the owner hears no repeats; -1 clears the highlight without a
// WM_MENUSELECT.
void Tracker::Select(size_t depth, int index) {
    Level& level = *levels_[depth];
    if (level.selected == index) return;
    const int old = level.selected;
    level.selected = index;
    Redraw(level, old);
    Redraw(level, index);
    NotifySelect(level, index);
}

// Tells the owner which item the highlight reached: the command id, or the position of an item that opens a
// sub-menu, with the item's flags; lParam is the menu that holds it.
void Tracker::NotifySelect(const Level& level, int index) {
    if (index < 0 || !Notify() || !IsWindow(owner_)) return;
    const Item& item = level.items[static_cast<size_t>(index)];
    UINT flags = item.type | item.state | MF_HILITE;
    UINT id = item.id;
    if (item.sub) {
        flags |= MF_POPUP;
        id = static_cast<UINT>(index);
    }
    if (byMouse_) flags |= MF_MOUSESELECT;
    SendMessageW(owner_, WM_MENUSELECT, MAKEWPARAM(id, flags & 0xFFFF), reinterpret_cast<LPARAM>(level.menu));
}

// The pointer rests on an item: select it, and after the menu delay open its sub-menu or close the one of another
// item.
void Tracker::Hover(size_t depth, int index) {
    // A timer pending in another level belongs to an item the pointer has left; if it fired, it
    // would open or close sub-menus there.
    for (size_t d = 0; d < levels_.size(); ++d)
        if (d != depth && IsWindow(levels_[d]->window)) KillTimer(levels_[d]->window, kSubMenuTimer);
    // Coming into a sub-menu keeps its opener selected in the levels above.
    for (size_t d = depth; d > 0; --d) {
        Level& parent = *levels_[d - 1];
        for (size_t i = 0; i < parent.items.size(); ++i)
            if (parent.items[i].sub == levels_[d]->menu) Select(d - 1, static_cast<int>(i));
    }
    // The pointer is on the frame, not on an item.
    if (index < 0 || depth >= levels_.size()) return;
    Level& level = *levels_[depth];
    // Movement within one item must not restart the timer, or the sub-menu would not open until
    // the pointer stood still.
    if (level.selected == index) return;
    Select(depth, index);
    // No deeper level to close and no sub-menu to open, so no timer is needed.
    if (depth + 1 >= levels_.size() && !level.items[static_cast<size_t>(index)].sub) return;
    // Stays in force if the system setting cannot be read.
    DWORD delay = 400;
    SystemParametersInfoW(SPI_GETMENUSHOWDELAY, 0, &delay, 0);
    if (delay == 0) OpenSelected(depth, false);
    else SetTimer(level.window, kSubMenuTimer, delay, nullptr);
}

// Shows the sub-menu of the level's selected item (closing deeper levels of other items).
void Tracker::OpenSelected(size_t depth, bool byKey) {
    if (depth >= levels_.size()) return;
    Level& level = *levels_[depth];
    const int index = level.selected;
    const Item* item = index >= 0 ? &level.items[static_cast<size_t>(index)] : nullptr;
    // The right sub-menu is already showing; closing and reopening it would flicker and lose its
    // selection.
    if (depth + 1 < levels_.size() && item && levels_[depth + 1]->menu == item->sub) return;
    CloseFrom(depth + 1);
    if (!item || !item->sub || item->Grayed()) return;
    RECT parent;
    GetWindowRect(level.window, &parent);
    // The opener's top edge in screen coordinates. The window has no frame of its own outside the
    // client area, so adding the item's client offset is enough.
    POINT at = {parent.right, parent.top + item->rect.top};
    Open(item->sub, index, at, &parent);
    // The size test tells whether Open really added a level. Keyboard users get the first
    // selectable item highlighted, while the pointer makes its own selection.
    if (byKey && levels_.size() == depth + 2) {
        Level& sub = *levels_[depth + 1];
        for (size_t i = 0; i < sub.items.size(); ++i)
            if (sub.items[i].KeySelectable()) {
                Select(depth + 1, static_cast<int>(i));
                break;
            }
    }
}

// Acts on an item as a click would: one with a sub-menu opens it and tracking goes on, any other
// ends the loop with its id. For a greyed opener OpenSelected refuses, and a greyed command leaves
// the loop running.
void Tracker::Choose(size_t depth, int index) {
    const Item& item = levels_[depth]->items[static_cast<size_t>(index)];
    if (item.sub) {
        Select(depth, index);
        OpenSelected(depth, false);
        return;
    }
    if (!item.Choosable()) return;
    result_ = item.id;
    done_ = true;
}

// The text a script names an item by: no "&" marks, nothing from the tab on.
std::wstring PlainItemText(const std::wstring& text) {
    std::wstring plain;
    for (size_t i = 0; i < text.size() && text[i] != L'\t'; ++i) {
        // Skips the mark and keeps what follows: "&Open\tCtrl+O" becomes "Open" and "Save && Exit"
        // becomes "Save & Exit". A lone "&" at the end is kept.
        if (text[i] == L'&' && i + 1 < text.size()) ++i;
        plain.push_back(text[i]);
    }
    return plain;
}

// Chooses an item for a script, by command id if key is all digits, otherwise by its plain text.
// True means an enabled match was found; if that item opens a sub-menu, the menu is still running
// and the sub-menu's items can be named next.
bool Tracker::ChooseByKey(const std::wstring& key) {
    const bool byId = !key.empty() && std::all_of(key.begin(), key.end(), [](wchar_t c) { return std::iswdigit(c); });
    // The deepest level is searched first, so of equal names the one in the latest sub-menu wins.
    for (size_t depth = levels_.size(); depth-- > 0;) {
        const std::vector<Item>& items = levels_[depth]->items;
        for (size_t i = 0; i < items.size(); ++i) {
            const Item& item = items[i];
            const bool named = byId ? !item.sub && std::to_wstring(item.id) == key
                                    : !item.OwnerDrawn() && !item.Separator() && PlainItemText(item.text) == key;
            if (!named || item.Grayed()) continue;
            Choose(depth, static_cast<int>(i));
            // Returns at once because Choose may have changed the stack that items refers to.
            return true;
        }
    }
    return false;
}

// Moves the highlight of the deepest level by step, which is 1 or -1, passing over items that keys
// cannot select. At least one level must be open.
void Tracker::MoveSelection(int step) {
    const size_t depth = levels_.size() - 1;
    Level& level = *levels_[depth];
    const int count = static_cast<int>(level.items.size());
    int i = level.selected;
    for (int n = 0; n < count; ++n) {
        // Adding count before the remainder keeps it from going negative. With 5 items, 4 + 1
        // wraps to 0 and 0 - 1 to 4. With nothing selected, down starts at the first item and up
        // at the last. The loop makes at most count tries, so a menu without a selectable item
        // ends it.
        i = i < 0 ? (step > 0 ? 0 : count - 1) : (i + step + count) % count;
        if (level.items[static_cast<size_t>(i)].KeySelectable()) {
            Select(depth, i);
            return;
        }
    }
}

void Tracker::Mnemonic(wchar_t c) {
    const size_t depth = levels_.size() - 1;
    Level& level = *levels_[depth];
    const wchar_t key = static_cast<wchar_t>(std::towupper(c));
    std::vector<int> matches;
    // The "::" is needed because this method's own name hides the free function. Items without a
    // mark give 0, which cannot equal key since Handle passes only characters above the space.
    for (size_t i = 0; i < level.items.size(); ++i)
        if (!level.items[i].Grayed() && ::Mnemonic(level.items[i].text) == key) matches.push_back(static_cast<int>(i));
    if (matches.empty()) {
        AskOwner(c);
        return;
    }
    if (matches.size() == 1) {
        Select(depth, matches[0]);
        if (level.items[static_cast<size_t>(matches[0])].sub) OpenSelected(depth, true);
        else Choose(depth, matches[0]);
        return;
    }
    // Several items share the letter: each press moves to the next of them.
    auto next = std::upper_bound(matches.begin(), matches.end(), level.selected);
    Select(depth, next == matches.end() ? matches[0] : *next);
}

// No item's "&" marks the letter: the owner may name an item for it (owner-drawn items have no text), close the
// menu, or let the key go.
void Tracker::AskOwner(wchar_t c) {
    const size_t depth = levels_.size() - 1;
    const HMENU menu = levels_[depth]->menu;
    const LRESULT answer = SendMessageW(owner_, WM_MENUCHAR, MAKEWPARAM(c, MF_POPUP), reinterpret_cast<LPARAM>(menu));
    // The owner may have closed the menu or its windows meanwhile.
    if (done_ || !Alive() || levels_.size() != depth + 1 || levels_[depth]->menu != menu) return;
    const Level& level = *levels_[depth];
    // The low word is the item's position and the high word the action. The position counts only
    // for selecting and executing, so it is checked there and not for closing.
    const size_t index = LOWORD(answer);
    const bool valid = index < level.items.size() && !level.items[index].Separator();
    switch (HIWORD(answer)) {
    case MNC_CLOSE:
        done_ = true;
        result_ = 0;
        break;
    case MNC_SELECT:
        if (valid) Select(depth, static_cast<int>(index));
        break;
    case MNC_EXECUTE:
        if (!valid) break;
        Select(depth, static_cast<int>(index));
        // Select sends messages, and the owner may have ended the menu in one of them; going on
        // could still set a result.
        if (done_) break;
        if (level.items[index].sub) OpenSelected(depth, true);
        else Choose(depth, static_cast<int>(index));
        break;
    default: break;  // MNC_IGNORE
    }
}

// Finds the level and item under a screen point. True with an index of -1 means the point is on a
// level's frame, between or beside its items; on false the outputs are not written.
bool Tracker::Hit(POINT screen, size_t* depth, int* index) const {
    // Deepest first, because a sub-menu overlaps its parent and lies on top of it.
    for (size_t d = levels_.size(); d-- > 0;) {
        RECT r;
        if (!GetWindowRect(levels_[d]->window, &r) || !PtInRect(&r, screen)) continue;
        *depth = d;
        *index = -1;
        const POINT client = {screen.x - r.left, screen.y - r.top};
        for (size_t i = 0; i < levels_[d]->items.size(); ++i)
            if (PtInRect(&levels_[d]->items[i].rect, client)) *index = static_cast<int>(i);
        return true;
    }
    return false;
}

// False once the owner or the window of any open level has been destroyed from outside; the loop
// then ends without a result.
bool Tracker::Alive() const {
    if (!IsWindow(owner_)) return false;
    for (const auto& level : levels_)
        if (!IsWindow(level->window)) return false;
    return true;
}

// Takes the input of the thread while the menu runs; answers false for what is dispatched as usual.
bool Tracker::Handle(MSG& msg) {
    const UINT m = msg.message;
    byMouse_ = m >= WM_MOUSEFIRST && m <= WM_MOUSELAST;
    if (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) {
        POINT p = {GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
        // Pointer messages carry client coordinates of the window that got them, usually the
        // capturing root, while the wheel already reports screen coordinates. Hit needs screen
        // coordinates to compare all levels.
        if (m != WM_MOUSEWHEEL && msg.hwnd) ClientToScreen(msg.hwnd, &p);
        size_t depth = 0;
        int index = -1;
        const bool inside = Hit(p, &depth, &index);
        switch (m) {
        case WM_MOUSEMOVE:
            // Off the menu only the deepest level loses its highlight, so the openers above it
            // stay marked.
            if (inside) Hover(depth, index);
            else if (!levels_.empty() && levels_.back()->selected >= 0 && !levels_.back()->items.empty())
                Select(levels_.size() - 1, -1);
            break;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDOWN:
            if (!inside) {  // a press outside closes every level and goes nowhere else
                done_ = true;
                result_ = 0;
                break;
            }
            // A fresh press inside the menu makes the coming release count, even if the one from
            // before the menu was never seen.
            if (m == WM_LBUTTONDOWN || m == WM_LBUTTONDBLCLK) ignoreLeftUp_ = false;
            if (m == WM_RBUTTONDOWN || m == WM_RBUTTONDBLCLK) ignoreRightUp_ = false;
            if (index >= 0) {
                Select(depth, index);
                // A press opens a sub-menu without the hover delay; a command waits for the
                // release.
                if (levels_[depth]->items[static_cast<size_t>(index)].sub) OpenSelected(depth, false);
            }
            break;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP: {
            // A reference, so that clearing it below resets the flag of this very button and only
            // one release is swallowed.
            bool& ignore = m == WM_LBUTTONUP ? ignoreLeftUp_ : ignoreRightUp_;
            if (ignore) {  // the release of the press that opened the menu
                ignore = false;
                break;
            }
            // The right button chooses only if the caller asked for it; otherwise its release has
            // no effect.
            if (m == WM_RBUTTONUP && !(flags_ & TPM_RIGHTBUTTON)) break;
            if (inside && index >= 0) Choose(depth, index);
            break;
        }
        default: break;
        }
        return true;
    }
    if (m == WM_KEYDOWN || m == WM_SYSKEYDOWN) {
        // Produces the WM_CHAR or WM_SYSCHAR that the mnemonic branch below depends on, because
        // this message is consumed and the main loop will not translate it.
        TranslateMessage(&msg);
        const size_t depth = levels_.size() - 1;
        switch (msg.wParam) {
        case VK_UP: MoveSelection(-1); break;
        case VK_DOWN: MoveSelection(1); break;
        case VK_RIGHT: OpenSelected(depth, true); break;
        case VK_LEFT:
            // Closes only the current sub-menu; at the root the left key does nothing, whereas
            // Escape ends the tracking.
            if (depth > 0) CloseFrom(depth);
            break;
        case VK_ESCAPE:
            if (depth > 0) CloseFrom(depth);
            else done_ = true;
            break;
        case VK_RETURN:
            if (levels_[depth]->selected >= 0) {
                const int index = levels_[depth]->selected;
                if (levels_[depth]->items[static_cast<size_t>(index)].sub) OpenSelected(depth, true);
                else Choose(depth, index);
            }
            break;
        case VK_MENU:
        case VK_F10: done_ = true; break;
        default: break;
        }
        return true;
    }
    if (m == WM_CHAR || m == WM_SYSCHAR) {
        // Enter and Escape also arrive as characters, 13 and 27, after their key press was
        // handled; the limit drops them along with the space.
        if (msg.wParam > L' ') Mnemonic(static_cast<wchar_t>(msg.wParam));
        return true;
    }
    // Swallowed so that the focused window does not get the release of a key whose press the menu
    // took.
    if (m == WM_KEYUP || m == WM_SYSKEYUP || m == WM_DEADCHAR) return true;
    if (m == WM_TIMER && msg.wParam == kSubMenuTimer) {
        // Window timers repeat, so it is stopped at the first tick to open or close just once.
        KillTimer(msg.hwnd, kSubMenuTimer);
        for (size_t d = 0; d < levels_.size(); ++d)
            if (levels_[d]->window == msg.hwnd) {
                OpenSelected(d, false);
                break;
            }
        return true;
    }
    return false;
}

// Runs the whole tracking and returns the chosen id or 0. The owner's loop messages and the
// closing WM_MENUSELECT are sent from here, the latter after all levels are gone.
UINT Tracker::Run(HMENU menu, POINT at, const TPMPARAMS* params) {
    ignoreLeftUp_ = (GetKeyState(VK_LBUTTON) & 0x8000) != 0;
    ignoreRightUp_ = (GetKeyState(VK_RBUTTON) & 0x8000) != 0;
    SendMessageW(owner_, WM_ENTERMENULOOP, TRUE, 0);
    if (IsWindow(owner_)) Open(menu, -1, at, params ? &params->rcExclude : nullptr);
    bool quit = false;
    int quitCode = 0;
    // Capture brings pointer input from outside the menu to this thread's queue, so that a press
    // elsewhere can dismiss it. The root holds it for all levels, since Hit works out the level
    // itself.
    if (!levels_.empty()) SetCapture(levels_.front()->window);
    while (!done_) {
        if (levels_.empty() || !Alive()) {
            result_ = 0;
            break;
        }
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // The quit message has been taken off the queue, so it is remembered and posted
                // again after cleanup; otherwise the application's own loop would never see it.
                quit = true;
                quitCode = static_cast<int>(msg.wParam);
                result_ = 0;
                break;
            }
            if (!Handle(msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            continue;
        }
        if (Notify()) SendMessageW(owner_, WM_ENTERIDLE, MSGF_MENU, reinterpret_cast<LPARAM>(levels_.front()->window));
        // The idle handler may have ended the menu, posted a message or destroyed a window. Any of
        // these must be seen before waiting, or the loop could sleep on work that is already
        // there.
        if (done_ || PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE) || !Alive()) continue;
        qwin32::ui::WaitForModalInput();  // wakes for toolkit events and window timers
    }
    // A menu whose owner went away answers nothing.
    if (!IsWindow(owner_)) result_ = 0;
    // Released only if the root still has it, so that a capture taken by another window in the
    // meantime is left alone.
    if (!levels_.empty() && GetCapture() == levels_.front()->window) ReleaseCapture();
    CloseFrom(0);
    if (Notify() && IsWindow(owner_)) SendMessageW(owner_, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);  // the menu closed
    if (IsWindow(owner_)) SendMessageW(owner_, WM_EXITMENULOOP, TRUE, 0);
    if (quit) PostQuitMessage(quitCode);
    return result_;
}

}  // namespace

// Checks the arguments, runs the menu and delivers the choice. With TPM_RETURNCMD the id is the
// return value and no WM_COMMAND is posted; without it the result is TRUE even if the menu was
// dismissed.
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS params) {
    if (!IsMenu(menu)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    if (!IsWindow(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // A second menu on the same thread needs TPM_RECURSE; it then runs nested, and the outer one
    // continues when it ends.
    if (t_tracker && !(flags & TPM_RECURSE)) {
        SetLastError(ERROR_POPUP_ALREADY_ACTIVE);
        return FALSE;
    }
    UINT chosen = 0;
    // An installed handler takes precedence and answers the id itself without any window. No
    // Tracker exists then, so IsMenuTracked stays false. With neither handler nor backend, chosen
    // remains 0.
    if (auto handler = qwin32::CurrentMenuTrackHandler()) {
        chosen = handler(menu, flags, POINT{x, y}, owner);
    } else if (qwin32::UiBackend()) {
        Tracker tracker(owner, flags, t_tracker);
        t_tracker = &tracker;
        chosen = tracker.Run(menu, POINT{x, y}, params);
        t_tracker = tracker.Outer();
    }
    if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
    // Posted rather than sent, so the owner handles the command after this call has returned and
    // the menu is gone.
    if (chosen && IsWindow(owner)) PostMessageW(owner, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
    return TRUE;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}

namespace qwin32 {

bool ChooseTrackedMenuItem(const std::wstring& key) { return t_tracker && t_tracker->ChooseByKey(key); }

bool IsMenuTracked() { return t_tracker != nullptr; }

}  // namespace qwin32

// Ends only the innermost tracking of the calling thread; an outer one goes on. FALSE means this
// thread is tracking no menu.
BOOL EndMenu() {
    if (!t_tracker) return FALSE;
    t_tracker->End();
    return TRUE;
}

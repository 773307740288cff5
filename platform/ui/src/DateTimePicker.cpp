// The date-time picker "SysDateTimePick32": a date shown as the zh-CN short date "yyyy-M-d", today (the local date)
// until set. The focused field (year, month or day) is edited with Up and Down (wrapping inside the field, the day
// kept inside its month) and digits; Left and Right move between fields. Its button, F4 or Alt+Down drops down a
// month grid of our own, in which a click, or the arrows and Enter, pick a day. Every change the user makes sends
// DTN_DATETIMECHANGE to the parent.
#include <algorithm>
#include <array>
#include <string>

#include "Controls.h"
#include "commctrl.h"
#include "qwin32.h"
#include "windows.h"

namespace {

// Each picker window carries a heap record, Picker, in its extra window bytes, and PickerProc
// turns window messages into calls on it. What the user types, steps or picks ends in SetDate,
// which bounds the date, stores it, repaints and tells the parent; DTM_SETSYSTEMTIME writes the
// value directly and sends no notification. The month grid is a separate popup that finds its
// picker through its own extra bytes and works on a copy of the date until Pick hands that copy
// back. The grid does not take the focus, so the picker's KeyDown also drives the grid while it is
// open.
constexpr int kButtonWidth = 17;
constexpr int kCell = 24;  // a day of the month grid
constexpr int kGridHeader = 24;
constexpr int kGridWidth = kCell * 7;
constexpr int kGridHeight = kGridHeader + kCell * 7;  // title, weekday names, six weeks
constexpr wchar_t kGridClass[] = L"QuilloMonthGrid";
// The values double as indexes into the arrays of Parts, and adding or subtracting 1 moves to the
// neighbouring field.
enum Field { kYear, kMonth, kDay };

bool Leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysIn(int y, int m) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be at least 1: month 0 would index the table at -1.
    return m == 2 && Leap(y) ? 29 : kDays[(m - 1) % 12];
}
// 0 = Sunday.
int Weekday(int y, int m, int d) {
    // January and February count with the year before, so a leap day falls at the end of the
    // counted year. For 2024-3-1 the sum is 2024 + 506 - 20 + 5 + 2 + 1 = 2518, and 2518 % 7 = 5,
    // a Friday.
    static const int kOffsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (m < 3) --y;
    return (y + y / 4 - y / 100 + y / 400 + kOffsets[m - 1] + d) % 7;
}
bool ValidDate(const SYSTEMTIME& st) {
    // The order matters: the month is checked before DaysIn uses it as a table index. wDayOfWeek
    // is not checked, because DTM_SETSYSTEMTIME computes it afresh.
    return st.wYear >= 1601 && st.wYear <= 9999 && st.wMonth >= 1 && st.wMonth <= 12 && st.wDay >= 1 &&
           st.wDay <= DaysIn(st.wYear, st.wMonth) && st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60 &&
           st.wMilliseconds < 1000;
}

// Allocated in WM_NCCREATE and deleted in WM_NCDESTROY, so it lives as long as its window.
struct Picker {
    HWND hwnd = nullptr;
    SYSTEMTIME value = {};
    // While this is set, value still holds the last date, which Step and DropDown start from.
    bool none = false;
    Field field = kDay;
    std::wstring typed;  // digits typed into the field so far
    // Borrowed from whoever sent WM_SETFONT and not deleted here; null means the stock GUI font.
    HFONT font = nullptr;
    bool focused = false;
    // Not null exactly while the grid is dropped down; KeyDown, Paint and GridProc choose their
    // behaviour by it.
    HWND grid = nullptr;
    int gridYear = 0, gridMonth = 0, gridDay = 0;  // the month shown and the day marked
};

// Null before WM_NCCREATE has stored the record and again after WM_NCDESTROY has cleared it.
Picker* Of(HWND hwnd) { return reinterpret_cast<Picker*>(GetWindowLongPtrW(hwnd, 0)); }
HFONT Font(const Picker& p) { return p.font ? p.font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

// The time of day comes along too and stays in the value, since SetDate replaces just the date
// fields.
void Today(SYSTEMTIME* st) {
    GetLocalTime(st);
    st->wDayOfWeek = static_cast<WORD>(Weekday(st->wYear, st->wMonth, st->wDay));
}

void NotifyChange(Picker& p) {
    NMDATETIMECHANGE nm = {};
    nm.nmhdr.hwndFrom = p.hwnd;
    nm.nmhdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(p.hwnd));
    nm.nmhdr.code = DTN_DATETIMECHANGE;
    nm.dwFlags = p.none ? GDT_NONE : GDT_VALID;
    nm.st = p.value;
    // Sent, not posted, so the structure on the stack lives until the parent has answered.
    if (HWND parent = GetParent(p.hwnd)) SendMessageW(parent, WM_NOTIFY, nm.nmhdr.idFrom, reinterpret_cast<LPARAM>(&nm));
}
// For the notifications that carry no date: the drop-down and the close-up.
void NotifyCode(Picker& p, UINT code) {
    NMHDR hdr{p.hwnd, static_cast<UINT_PTR>(GetDlgCtrlID(p.hwnd)), code};
    if (HWND parent = GetParent(p.hwnd)) SendMessageW(parent, WM_NOTIFY, hdr.idFrom, reinterpret_cast<LPARAM>(&hdr));
}

// Sets a date the user chose: the day kept inside the month; notifies when it changed.
void SetDate(Picker& p, int year, int month, int day) {
    // Year and month are bounded first because the day's limit depends on both: day 31 carried
    // into February 2023 becomes 28.
    year = std::clamp(year, 1601, 9999);
    month = std::clamp(month, 1, 12);
    day = std::clamp(day, 1, DaysIn(year, month));
    // The same date again neither repaints nor notifies, unless the picker held no date: then
    // choosing the stored date is itself a change.
    if (!p.none && p.value.wYear == year && p.value.wMonth == month && p.value.wDay == day) return;
    p.none = false;
    p.value.wYear = static_cast<WORD>(year);
    p.value.wMonth = static_cast<WORD>(month);
    p.value.wDay = static_cast<WORD>(day);
    p.value.wDayOfWeek = static_cast<WORD>(Weekday(year, month, day));
    InvalidateRect(p.hwnd, nullptr, TRUE);
    // Comes last, so a parent that asks for the date while handling the notification gets the new
    // one.
    NotifyChange(p);
}

// The text of each field and where it lies, in client coordinates.
struct Parts {
    std::array<std::wstring, 3> text;
    std::array<RECT, 3> rect;
    RECT button;
};
// Measured afresh for painting and for clicks alike, so the hit test uses the same rectangles as
// the drawing.
Parts Layout(Picker& p) {
    Parts parts;
    parts.text = {std::to_wstring(p.value.wYear), std::to_wstring(p.value.wMonth), std::to_wstring(p.value.wDay)};
    RECT client;
    GetClientRect(p.hwnd, &client);
    parts.button = RECT{client.right - kButtonWidth, client.top, client.right, client.bottom};
    HDC dc = GetDC(p.hwnd);
    HGDIOBJ old = SelectObject(dc, Font(p));
    SIZE dash = {};
    GetTextExtentPoint32W(dc, L"-", 1, &dash);
    int x = 2;
    for (int i = 0; i < 3; ++i) {
        SIZE size = {};
        GetTextExtentPoint32W(dc, parts.text[i].c_str(), static_cast<int>(parts.text[i].size()), &size);
        parts.rect[i] = RECT{x, client.top + 2, x + size.cx, client.bottom - 2};
        // The gap left for the dash belongs to no rectangle. With a year 28 pixels wide and a dash
        // of 4, the month starts at 2 + 28 + 4 = 34.
        x += size.cx + dash.cx;
    }
    // The previous font goes back in before the DC is given up.
    SelectObject(dc, old);
    ReleaseDC(p.hwnd, dc);
    return parts;
}

void Paint(Picker& p) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(p.hwnd, &ps);
    if (!dc) return;
    RECT client;
    GetClientRect(p.hwnd, &client);
    const bool enabled = IsWindowEnabled(p.hwnd);
    FillRect(dc, &client, GetSysColorBrush(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
    HGDIOBJ oldFont = SelectObject(dc, Font(p));
    SetBkMode(dc, TRANSPARENT);
    const Parts parts = Layout(p);
    for (int i = 0; i < 3; ++i) {
        RECT r = parts.rect[i];
        COLORREF ink = GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
        // The highlight goes away while the grid is open, because the arrow keys then move the
        // marked day and not the field.
        if (p.focused && i == p.field && !p.grid) {
            FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
            ink = GetSysColor(COLOR_HIGHLIGHTTEXT);
        }
        SetTextColor(dc, ink);
        DrawTextW(dc, parts.text[i].c_str(), static_cast<int>(parts.text[i].size()), &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        if (i < 2) {
            SetTextColor(dc, GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
            // Fills exactly the gap that Layout left between two fields.
            RECT dash{r.right, r.top, parts.rect[i + 1].left, r.bottom};
            DrawTextW(dc, L"-", 1, &dash, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        }
    }
    // The drop-down button: a raised face with a small down arrow.
    RECT b = parts.button;
    FillRect(dc, &b, GetSysColorBrush(COLOR_BTNFACE));
    FrameRect(dc, &b, GetSysColorBrush(COLOR_3DSHADOW));
    const int cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
    for (int row = 0; row < 4; ++row) {
        // The rows are 7, 5, 3 and 1 pixels wide, centred on cx: row 0 runs from cx - 3 to cx + 4,
        // row 3 from cx to cx + 1.
        RECT line{cx - 3 + row, cy - 2 + row, cx + 4 - row, cy - 1 + row};
        FillRect(dc, &line, GetSysColorBrush(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    }
    SelectObject(dc, oldFont);
    EndPaint(p.hwnd, &ps);
}

// ---- the month grid

void CloseGrid(Picker& p, bool notify = true) {
    if (!p.grid) return;

    HWND grid = p.grid;
    // Cleared before the window is destroyed, so the messages of its destruction fall through
    // GridProc to the default handling, and a nested CloseGrid returns at once.
    p.grid = nullptr;
    DestroyWindow(grid);
    InvalidateRect(p.hwnd, nullptr, TRUE);
    if (notify) NotifyCode(p, DTN_CLOSEUP);
}

// The cell of a day of the shown month: its column and week row.
POINT CellOf(const Picker& p, int day) {
    const int first = Weekday(p.gridYear, p.gridMonth, 1);
    // A month of 31 days that starts on a Saturday has first = 6, so day 31 gets index 36: column
    // 1, row 5. That sixth row is why the grid has room for six weeks.
    const int index = first + day - 1;
    return POINT{index % 7, index / 7};
}
RECT CellRect(int column, int row) {
    // One more row is skipped for the weekday names, so week row 0 starts at 24 + 24 = 48.
    const int top = kGridHeader + kCell * (row + 1);
    return RECT{column * kCell, top, column * kCell + kCell, top + kCell};
}

void PaintGrid(Picker& p, HWND grid) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(grid, &ps);
    if (!dc) return;
    RECT client;
    GetClientRect(grid, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    HGDIOBJ oldFont = SelectObject(dc, Font(p));
    SetBkMode(dc, TRANSPARENT);
    RECT title{0, 0, client.right, kGridHeader};
    FillRect(dc, &title, GetSysColorBrush(COLOR_ACTIVECAPTION));
    SetTextColor(dc, GetSysColor(COLOR_CAPTIONTEXT));
    const std::wstring caption = std::to_wstring(p.gridYear) + L"年" + std::to_wstring(p.gridMonth) + L"月";
    DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &title, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    // The two arrows sit in the outer kCell pixels of the title, the same strips in which GridProc
    // takes a click as a month change.
    RECT previous{4, 0, kCell, kGridHeader}, next{client.right - kCell, 0, client.right - 4, kGridHeader};
    DrawTextW(dc, L"<", 1, &previous, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    DrawTextW(dc, L">", 1, &next, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    // Sunday comes first because Weekday answers 0 for it; the columns and CellOf rely on the same
    // order.
    static const wchar_t* kNames[7] = {L"日", L"一", L"二", L"三", L"四", L"五", L"六"};
    SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    for (int c = 0; c < 7; ++c) {
        RECT r{c * kCell, kGridHeader, c * kCell + kCell, kGridHeader + kCell};
        DrawTextW(dc, kNames[c], 1, &r, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    }
    for (int day = 1; day <= DaysIn(p.gridYear, p.gridMonth); ++day) {
        const POINT cell = CellOf(p, day);
        RECT r = CellRect(cell.x, cell.y);
        COLORREF ink = GetSysColor(COLOR_WINDOWTEXT);
        if (day == p.gridDay) {
            FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
            ink = GetSysColor(COLOR_HIGHLIGHTTEXT);
        }
        SetTextColor(dc, ink);
        const std::wstring text = std::to_wstring(day);
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    }
    SelectObject(dc, oldFont);
    EndPaint(grid, &ps);
}

void MoveGridMonth(Picker& p, int delta) {
    // A month outside 1 to 12 is carried into the year: January with delta -1 gives 0, which
    // becomes December of the year before.
    int month = p.gridMonth + delta, year = p.gridYear;
    while (month < 1) month += 12, --year;
    while (month > 12) month -= 12, ++year;
    // Past either end of the range the grid simply stays where it is.
    if (year < 1601 || year > 9999) return;
    p.gridYear = year;
    p.gridMonth = month;
    // The 31st moved to a 30-day month becomes the 30th, and stays the 30th when the user moves
    // on.
    p.gridDay = std::min(p.gridDay, DaysIn(year, month));
    InvalidateRect(p.grid, nullptr, TRUE);
}

void MoveGridDay(Picker& p, int delta) {
    int day = p.gridDay + delta;
    // The month moves first here, since the length of the month being entered is what is added.
    // March 3 minus 7 is -4; with February's 28 days that gives the 24th.
    while (day < 1) {
        MoveGridMonth(p, -1);
        day += DaysIn(p.gridYear, p.gridMonth);
    }
    while (day > DaysIn(p.gridYear, p.gridMonth)) {
        // Here the length of the month being left is subtracted, so this must come before the
        // move: January 30 plus 7 is 37, less 31 is February 6.
        day -= DaysIn(p.gridYear, p.gridMonth);
        MoveGridMonth(p, 1);
    }
    // Overwrites the day that MoveGridMonth may have shortened on the way.
    p.gridDay = day;
    InvalidateRect(p.grid, nullptr, TRUE);
}

void Pick(Picker& p) {
    // Copied before the grid closes, because CloseGrid runs the parent's DTN_CLOSEUP handler
    // before SetDate is reached. The parent thus hears of the closing first and of the new date
    // second.
    const int y = p.gridYear, m = p.gridMonth, d = p.gridDay;
    CloseGrid(p);
    SetDate(p, y, m, d);
}

LRESULT CALLBACK GridProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND owner = reinterpret_cast<HWND>(GetWindowLongPtrW(hwnd, 0));
    Picker* p = owner && IsWindow(owner) ? Of(owner) : nullptr;
    // Covers the messages of creation, when the owner is not stored yet, and those of destruction,
    // when CloseGrid has already let go of the window.
    if (!p || p->grid != hwnd) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_PAINT: PaintGrid(*p, hwnd); return 0;
    // PaintGrid fills the whole client area itself, so erasing first would just flicker.
    case WM_ERASEBKGND: return 1;
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;  // the picker keeps the focus
    case WM_LBUTTONDOWN: {
        const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        if (y < kGridHeader) {
            if (x < kCell) MoveGridMonth(*p, -1);
            else if (x >= kGridWidth - kCell) MoveGridMonth(*p, 1);
            return 0;
        }
        if (y < kGridHeader + kCell) return 0;
        const int column = x / kCell, row = (y - kGridHeader) / kCell - 1;
        // The inverse of CellOf. In a month that starts on a Friday, a click in column 5 of row 0
        // gives 0 + 5 - 5 + 1 = 1.
        const int day = row * 7 + column - Weekday(p->gridYear, p->gridMonth, 1) + 1;
        // The blank cells before the 1st and after the last day give numbers out of range; a click
        // there leaves the grid open.
        if (column < 0 || column > 6 || day < 1 || day > DaysIn(p->gridYear, p->gridMonth)) return 0;
        p->gridDay = day;
        Pick(*p);
        return 0;
    }
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

void DropDown(Picker& p) {
    if (p.grid) return;
    // The class is registered once, at the first drop-down, and serves the grids of all pickers.
    static const bool registered = [] {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = GridProc;
        wc.cbWndExtra = sizeof(void*);
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = kGridClass;
        return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
    // Sent before the date is copied, so a date that the parent sets in its handler is the one the
    // grid opens on.
    NotifyCode(p, DTN_DROPDOWN);
    p.gridYear = p.value.wYear;
    p.gridMonth = p.value.wMonth;
    p.gridDay = p.value.wDay;
    RECT r;
    GetWindowRect(p.hwnd, &r);
    // Shown without activation, as a menu is: the picker keeps the focus and the keys.
    p.grid = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, kGridClass, L"", WS_POPUP | WS_BORDER,
                             r.left, r.bottom, kGridWidth + 2, kGridHeight + 2, GetAncestor(p.hwnd, GA_ROOT), nullptr,
                             nullptr, nullptr);
    if (!p.grid) return;
    // The popup is created hidden and gets its picker's handle before it is shown, so its first
    // paint already finds the record.
    SetWindowLongPtrW(p.grid, 0, reinterpret_cast<LONG_PTR>(p.hwnd));
    SetWindowPos(p.grid, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    InvalidateRect(p.hwnd, nullptr, TRUE);
}

// ---- the fields

void Step(Picker& p, int delta) {
    int y = p.value.wYear, m = p.value.wMonth, d = p.value.wDay;
    // Going past an end wraps to the other without carrying: December plus 1 is January of the
    // same year. SetDate then shortens the day if the new month needs it.
    auto wrap = [](int v, int lo, int hi) { return v < lo ? hi : v > hi ? lo : v; };
    if (p.field == kYear) y = wrap(y + delta, 1601, 9999);
    if (p.field == kMonth) m = wrap(m + delta, 1, 12);
    if (p.field == kDay) d = wrap(d + delta, 1, DaysIn(y, m));
    SetDate(p, y, m, d);
}

void TypeDigit(Picker& p, wchar_t digit) {
    p.typed += digit;
    // typed holds digits alone and is cleared after four at the latest, so the conversion can
    // neither fail nor overflow.
    const int value = std::stoi(p.typed);
    const size_t width = p.field == kYear ? 4 : 2;
    int y = p.value.wYear, m = p.value.wMonth, d = p.value.wDay;
    // A field is complete with all its digits, or when no further digit could keep it valid.
    bool complete = p.typed.size() >= width;
    if (p.field == kMonth) {
        if (value >= 1) m = std::min(value, 12);
        // A first 1 waits, since 10 to 12 are still possible; a first 2 completes at once, because
        // 20 is over 12. A first 0 leaves the month alone and waits.
        complete = complete || value * 10 > 12;
    } else if (p.field == kDay) {
        if (value >= 1) d = std::min(value, DaysIn(y, m));
        // Depends on the month: a first 3 waits in April, where 30 is a day, but completes in
        // February.
        complete = complete || value * 10 > DaysIn(y, m);
    } else if (complete) {
        // The year is taken over with its fourth digit and not before; SetDate then raises a year
        // below 1601 to 1601.
        y = value;
    }
    SetDate(p, y, m, d);
    if (complete) {
        p.typed.clear();
        if (p.field != kDay) p.field = static_cast<Field>(p.field + 1);
        InvalidateRect(p.hwnd, nullptr, TRUE);
    }
}

void KeyDown(Picker& p, WPARAM key, bool alt) {
    // An open grid takes all the keys, and those it does not know are swallowed, so the fields
    // cannot change behind it.
    if (p.grid) {
        switch (key) {
        case VK_ESCAPE: CloseGrid(p); return;
        case VK_RETURN: Pick(p); return;
        case VK_LEFT: MoveGridDay(p, -1); return;
        case VK_RIGHT: MoveGridDay(p, 1); return;
        case VK_UP: if (!alt) MoveGridDay(p, -7); else CloseGrid(p); return;
        case VK_DOWN: MoveGridDay(p, 7); return;
        case VK_PRIOR: MoveGridMonth(p, -1); return;
        case VK_NEXT: MoveGridMonth(p, 1); return;
        case VK_F4: CloseGrid(p); return;
        default: return;
        }
    }
    switch (key) {
    // Moving stops at the first and last field, and a half-typed number is dropped so that its
    // digits do not run into the next field.
    case VK_LEFT: p.typed.clear(); p.field = static_cast<Field>(std::max<int>(p.field - 1, kYear)); break;
    case VK_RIGHT: p.typed.clear(); p.field = static_cast<Field>(std::min<int>(p.field + 1, kDay)); break;
    case VK_UP: p.typed.clear(); Step(p, 1); return;
    case VK_DOWN:
        p.typed.clear();
        if (alt) DropDown(p);
        else Step(p, -1);
        return;
    case VK_F4: DropDown(p); return;
    default: return;
    }
    // Reached by Left and Right alone, to move the highlight; the other keys have returned.
    InvalidateRect(p.hwnd, nullptr, TRUE);
}

LRESULT CALLBACK PickerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Picker* picker = Of(hwnd);
    if (message == WM_NCCREATE) {
        auto* p = new Picker;
        p->hwnd = hwnd;
        Today(&p->value);
        SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(p));
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    if (!picker) return DefWindowProcW(hwnd, message, wParam, lParam);
    Picker& p = *picker;
    switch (message) {
    case WM_NCDESTROY:
        // Closes without telling the parent, as the picker itself is going away.
        CloseGrid(p, false);
        // Cleared before the delete, so a later message finds no record instead of a dangling one.
        SetWindowLongPtrW(hwnd, 0, 0);
        delete picker;
        return DefWindowProcW(hwnd, message, wParam, lParam);
    case WM_PAINT: Paint(p); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_SETFONT:
        p.font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam)) InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(p.font);
    // Without this the dialog manager would keep the arrows and characters for its own navigation.
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        p.focused = message == WM_SETFOCUS;
        p.typed.clear();
        // The grid depends on the picker's focus for its keys, so it closes when the focus leaves.
        if (!p.focused) CloseGrid(p);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_LBUTTONDOWN: {
        if (GetFocus() != hwnd) SetFocus(hwnd);
        const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        const Parts parts = Layout(p);
        if (PtInRect(&parts.button, pt)) {
            if (p.grid) CloseGrid(p);
            else DropDown(p);
            return 0;
        }
        CloseGrid(p);
        for (int i = 0; i < 3; ++i)
            if (pt.x >= parts.rect[i].left && pt.x < (i < 2 ? parts.rect[i + 1].left : parts.rect[i].right)) p.field = static_cast<Field>(i);
        p.typed.clear();
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case WM_KEYDOWN: KeyDown(p, wParam, false); return 0;
    case WM_SYSKEYDOWN:
        // Other Alt combinations, such as Alt+F4, go on to the default handling.
        if (wParam == VK_DOWN || wParam == VK_UP) {
            KeyDown(p, wParam, true);
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    case WM_CHAR:
        if (wParam >= L'0' && wParam <= L'9' && !p.grid) TypeDigit(p, static_cast<wchar_t>(wParam));
        return 0;
    case DTM_GETSYSTEMTIME: {
        auto* st = reinterpret_cast<SYSTEMTIME*>(lParam);
        if (!st) return GDT_ERROR;
        if (p.none) return GDT_NONE;
        *st = p.value;
        return GDT_VALID;
    }
    case DTM_SETSYSTEMTIME: {
        if (wParam == GDT_NONE) {
            if (!(GetWindowLongW(hwnd, GWL_STYLE) & DTS_SHOWNONE)) return FALSE;
            p.none = true;
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        }
        const auto* st = reinterpret_cast<const SYSTEMTIME*>(lParam);
        // Everything is checked before anything is stored, so a refused date leaves the picker as
        // it was.
        if (wParam != GDT_VALID || !st || !ValidDate(*st)) return FALSE;
        p.none = false;
        p.value = *st;
        p.value.wDayOfWeek = static_cast<WORD>(Weekday(st->wYear, st->wMonth, st->wDay));
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

namespace qwin32::ui {

void RegisterDateTimePicker() {
    // The extra bytes hold the pointer to the Picker. A change of size redraws the whole window,
    // since the button follows the right edge.
    RegisterControlClass(DATETIMEPICK_CLASSW, PickerProc, CS_HREDRAW | CS_VREDRAW, sizeof(void*));
}

}  // namespace qwin32::ui

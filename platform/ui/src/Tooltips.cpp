// The tooltip control "tooltips_class32": tools (a window, or a rectangle of a window) with their texts; the mouse
// messages a program relays (TTM_RELAYEVENT) or the tool window's subclass passes on (TTF_SUBCLASS) start the initial
// delay on a window timer, which shows the tip under the pointer; it pops after the automatic-pop delay, on a button,
// or when a check timer finds the pointer off the tool. Tracking tools (TTF_TRACK) show at the tracked point while
// active. A balloon (TTS_BALLOON) is a window region of a rounded body and a stem whose tip lies on the point, with a
// close button under TTS_CLOSE and an optional title with its icon. The tip never takes activation. A subclass is
// a bound procedure: removed when the tool window goes (WM_NCDESTROY) or the tip does, calls then pass straight on.
#include <algorithm>
#include <cwchar>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Controls.h"
#include "commctrl.h"
#include "qwin32.h"
#include "qwin32bind.h"
#include "windows.h"

namespace {

// Timer ids of our own, far from the small ids programs give tip windows they subclass.
constexpr UINT_PTR kShowTimer = 0x7101, kPopTimer = 0x7102, kCheckTimer = 0x7103;
// In milliseconds. The timer polls because a pointer that leaves for another window sends nothing
// more to the tool's window.
constexpr UINT kCheckInterval = 100;
constexpr int kCursorHeight = 20;  // a tip shows this far below the pointer's hot spot
constexpr int kMargin = 4;         // around the text of a plain tip
constexpr int kBalloonMargin = 8;
constexpr int kStemHeight = 13;
constexpr int kStemWidth = 15;
constexpr int kStemInset = 16;  // a stem that is not centred stands this far from the body's left edge
constexpr int kCorner = 12;
constexpr int kCloseSize = 14;
constexpr int kIconSize = 16;
constexpr size_t kToolTextMax = 80;  // what TTM_GETTOOLINFOW writes into the record's text buffer

// The Windows 32-bit sizes of the record's versions, which callers written for it pass.
constexpr UINT kToolInfo32V1 = 40, kToolInfo32V2 = 44, kToolInfo32V3 = 48;

// Context of one bound procedure, which holds its raw address. The record must therefore stay at
// the same place in memory until ReleaseProcedure has run.
struct Subclass {
    HWND tip = nullptr;
    HWND window = nullptr;
    WNDPROC old = nullptr;
    WNDPROC bound = nullptr;
};

// Identity of a tool: the window given in its record plus the id. For TTF_IDISHWND tools the id is
// itself the handle of the tool window, so code that needs the window casts key.id instead of
// using key.hwnd.
struct Key {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    bool operator==(const Key&) const = default;
};
// Stands for "no tool" in current, shown and tracking. FindTool turns it away before searching, so
// those fields can be passed on without a check.
constexpr Key kNone{};

struct Tool {
    Key key;
    UINT flags = 0;
    RECT rect = {};
    HINSTANCE hinst = nullptr;
    std::wstring text;
    // Set when the record gave LPSTR_TEXTCALLBACKW. The stored text is then empty and TextOf asks
    // the tool's window each time.
    bool callback = false;
    LPARAM lParam = 0;
};

// State of one tip window, made at WM_NCCREATE and deleted at WM_NCDESTROY. It refers to tools by
// Key and not by pointer, because adding or erasing in the vector moves its elements and a
// notification handler can do either.
struct Tip {
    HWND hwnd = nullptr;
    std::vector<Tool> tools;
    std::vector<std::unique_ptr<Subclass>> subclasses;
    bool active = true;
    int initial = -1, autopop = -1, reshow = -1;  // -1: from the double-click time
    // -1 means no limit and a single line; zero or more makes the text wrap at that width.
    int maxWidth = -1;
    Key current;   // the tool under the pointer
    Key shown;     // the tool whose tip shows
    Key tracking;  // the active tracking tool
    POINT trackPoint = {};
    // Copy taken by Show, so painting does not ask a callback tool again.
    std::wstring text;  // what shows
    std::wstring title;
    // Either one of the TTI_ constants or an icon handle, told apart by TitleIcon.
    UINT_PTR titleIcon = TTI_NONE;
    // Set by WM_SETFONT and not deleted here. boldFont is derived from it and belongs to the tip.
    HFONT font = nullptr;
    HFONT boldFont = nullptr;
    // The balloon's shape in window coordinates.
    RECT body = {};
    // True when the tip window hangs below its point, with the stem on the upper edge; false when
    // it stands above the point.
    bool stemUp = true;
    int stemX = 0;  // the stem's tip
    bool centred = false;
    // Empty when there is no close button. Both painting and the click test rely on that.
    RECT closeBox = {};
};

// The pointer sits in the window's extra bytes, which start as zero. The result is null before
// WM_NCCREATE has stored it and again after WM_NCDESTROY has cleared it.
Tip* Of(HWND hwnd) { return reinterpret_cast<Tip*>(GetWindowLongPtrW(hwnd, 0)); }
bool HasStyle(const Tip& t, DWORD style) { return (static_cast<DWORD>(GetWindowLongW(t.hwnd, GWL_STYLE)) & style) != 0; }
bool Balloon(const Tip& t) { return HasStyle(t, TTS_BALLOON); }

// The pointer is good only until the tool list changes, so callers look the tool up again, or copy
// it, around a notification.
Tool* FindTool(Tip& t, Key key) {
    if (key == kNone) return nullptr;
    for (Tool& tool : t.tools)
        if (tool.key == key) return &tool;
    return nullptr;
}

// Checked before the other fields of a record are read or written, for both the fixed 32-bit sizes
// and the sizes of this build's own structure.
bool KnownSize(UINT size) {
    return size == kToolInfo32V1 || size == kToolInfo32V2 || size == kToolInfo32V3 || size == TTTOOLINFOW_V1_SIZE ||
           size == TTTOOLINFOW_V2_SIZE || size == TTTOOLINFOW_V3_SIZE;
}
// The first version of the record ends before lParam, so touching that field would go past the
// caller's memory.
bool HasParam(UINT size) { return size != kToolInfo32V1 && size != TTTOOLINFOW_V1_SIZE; }
Key KeyOf(const TOOLINFOW& info) { return Key{info.hwnd, info.uId}; }

// With a double-click time of 500 ms the defaults are 500 for the first showing, 5000 until the
// tip pops and 100 when moving from one tool to the next. A stored value of 0 counts as set and is
// not replaced.
int Delay(const Tip& t, int which) {
    const int base = static_cast<int>(GetDoubleClickTime());
    switch (which) {
    case TTDT_INITIAL: return t.initial >= 0 ? t.initial : base;
    case TTDT_AUTOPOP: return t.autopop >= 0 ? t.autopop : base * 10;
    case TTDT_RESHOW: return t.reshow >= 0 ? t.reshow : base / 5;
    default: return 0;
    }
}

// Sends synchronously, so the handler can call back into this control before it returns. Callers
// pass a copy of the tool, as the handler may delete the original. The result is 0 when the tool
// has no living window.
LRESULT NotifyTool(Tip& t, const Tool& tool, NMHDR& hdr, UINT code) {
    hdr.hwndFrom = t.hwnd;
    hdr.idFrom = tool.key.id;
    hdr.code = code;
    return tool.key.hwnd && IsWindow(tool.key.hwnd) ? SendMessageW(tool.key.hwnd, WM_NOTIFY, hdr.idFrom, reinterpret_cast<LPARAM>(&hdr)) : 0;
}

// Takes a key because the callback path sends a notification, after which a Tool pointer may be
// stale. An unknown tool gives an empty text.
std::wstring TextOf(Tip& t, Key key) {
    Tool* tool = FindTool(t, key);
    if (!tool) return L"";
    if (!tool->callback) return tool->text;
    NMTTDISPINFOW info = {};
    info.hinst = tool->hinst;
    info.uFlags = tool->flags;
    info.lParam = tool->lParam;
    // The handler may fill this built-in buffer or point lpszText at its own string; the two cases
    // are read differently below.
    info.lpszText = info.szText;
    const Tool copy = *tool;
    NotifyTool(t, copy, info.hdr, TTN_GETDISPINFOW);
    // Values below 0x10000 are resource ids and not addresses. They give an empty text here, as
    // does a handler that answers with the callback marker again.
    if (!info.lpszText || info.lpszText == LPSTR_TEXTCALLBACKW || reinterpret_cast<ULONG_PTR>(info.lpszText) < 0x10000)
        return L"";
    // The handler may fill the buffer to the last character without a terminator, so the length is
    // bounded by the buffer.
    if (info.lpszText == info.szText) return std::wstring(info.szText, wcsnlen(info.szText, std::size(info.szText)));
    return info.lpszText;
}

// ---- layout and drawing

HFONT Font(const Tip& t) { return t.font ? t.font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }
// Made on first use from the current font and kept. WM_SETFONT has to discard it, or the title
// would stay in the old face.
HFONT BoldFont(Tip& t) {
    if (t.boldFont) return t.boldFont;
    LOGFONTW lf = {};
    GetObjectW(Font(t), sizeof lf, &lf);
    lf.lfWeight = FW_BOLD;
    t.boldFont = CreateFontIndirectW(&lf);
    return t.boldFont;
}

// Used for measuring and for drawing alike; if the two differed, the text would not fit the window
// sized for it.
UINT TextFormat(const Tip& t) {
    const UINT prefix = HasStyle(t, TTS_NOPREFIX) ? DT_NOPREFIX : 0;
    return prefix | (t.maxWidth >= 0 ? DT_WORDBREAK : DT_SINGLELINE) | DT_EXPANDTABS;
}

SIZE Measure(Tip& t, HDC dc, HFONT font, const std::wstring& text, UINT format) {
    HGDIOBJ old = SelectObject(dc, font);
    // With DT_WORDBREAK the calculation keeps this width and grows the height; for a single line
    // it sets the width itself, so 0 serves as a start.
    RECT r{0, 0, t.maxWidth >= 0 ? t.maxWidth : 0, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format | DT_CALCRECT);
    SelectObject(dc, old);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

bool HasTitle(const Tip& t) { return !t.title.empty() || t.titleIcon != TTI_NONE; }
HICON TitleIcon(const Tip& t) {
    switch (t.titleIcon) {
    case TTI_NONE: return nullptr;
    case TTI_INFO: return LoadIconW(nullptr, IDI_INFORMATION);
    case TTI_WARNING: return LoadIconW(nullptr, IDI_WARNING);
    case TTI_ERROR: return LoadIconW(nullptr, IDI_ERROR);
    default: return reinterpret_cast<HICON>(t.titleIcon);
    }
}

// The content's size: the title line (icon, bold title, close button) above the text.
struct Content {
    SIZE title = {}, text = {};
    int width = 0, height = 0;
};
// Example: a text of 100x13 and a title of 60x13 with an icon and a close button. The title line
// is 16 + 6 + 60 + 14 + 8 = 104 wide and max(13, 16) + 4 = 20 high, which gives a content of
// 104x33. Margins and stem are added later by Place.
Content MeasureContent(Tip& t) {
    Content c;
    HDC dc = GetDC(t.hwnd);
    c.text = Measure(t, dc, Font(t), t.text, TextFormat(t));
    int titleWidth = 0, titleHeight = 0;
    if (HasTitle(t)) {
        c.title = Measure(t, dc, BoldFont(t), t.title, DT_SINGLELINE | DT_NOPREFIX);
        titleWidth = (TitleIcon(t) ? kIconSize + 6 : 0) + c.title.cx;
        titleHeight = std::max(static_cast<int>(c.title.cy), TitleIcon(t) ? kIconSize : 0) + 4;
    }
    ReleaseDC(t.hwnd, dc);
    const bool close = Balloon(t) && HasStyle(t, TTS_CLOSE);
    // The button shares the title line, or the first line of room when there is no title; the 8
    // keeps it clear of the title.
    if (close) titleWidth += kCloseSize + 8;
    c.width = std::max(titleWidth, static_cast<int>(c.text.cx));
    c.height = c.text.cy + titleHeight;
    // Without a title a short text could be lower than the button, so the height is raised to at
    // least 16.
    if (close) c.height = std::max(c.height, kCloseSize + 2);
    return c;
}

// The screen is chosen by its full bounds, so a point on a task bar still finds its own screen. A
// point outside them all falls back to the first screen, and an empty list to 800x600.
RECT WorkArea(POINT p) {
    for (const qwin32::Screen& s : qwin32::Screens())
        if (PtInRect(&s.bounds, p)) return s.work;
    const auto screens = qwin32::Screens();
    return screens.empty() ? RECT{0, 0, 800, 600} : screens.front().work;
}

// Builds a new region on each call, and the caller must see to its release: Place hands it to the
// window, Paint deletes it. It reads the shape fields that Place has set.
HRGN BalloonRegion(const Tip& t) {
    // body holds the last pixel inside on the right and bottom, while the region call leaves those
    // edges out, hence the + 1.
    HRGN body = CreateRoundRectRgn(t.body.left, t.body.top, t.body.right + 1, t.body.bottom + 1, kCorner, kCorner);
    // The base lies one pixel inside the body, so the two regions join without a gap.
    const int baseY = t.stemUp ? t.body.top + 1 : t.body.bottom - 1;
    const int tipY = t.stemUp ? 0 : t.body.bottom + kStemHeight;
    // A centred stem spreads to both sides of its tip. Otherwise the tip is above or below the
    // left end of the base, giving a right-angled stem: with stemX 16 the base runs from 16 to 31.
    const int left = t.centred ? t.stemX - kStemWidth / 2 : t.stemX;
    POINT stem[3] = {{t.stemX, tipY}, {left, baseY}, {left + kStemWidth, baseY}};
    HRGN triangle = CreatePolygonRgn(stem, 3, WINDING);
    CombineRgn(body, body, triangle, RGN_OR);
    DeleteObject(triangle);
    return body;
}

// Places the tip for the point it points at (a balloon's stem tip, a plain tip's top-left corner), inside the work
// area; shows it without activation.
void Place(Tip& t, POINT at, bool centred) {
    const Content c = MeasureContent(t);
    const int margin = Balloon(t) ? kBalloonMargin : kMargin;
    const int bodyWidth = c.width + 2 * margin, bodyHeight = c.height + 2 * margin;
    const RECT work = WorkArea(at);
    int x, y, width = bodyWidth, height = bodyHeight;
    if (Balloon(t)) {
        height += kStemHeight;
        t.centred = centred;
        x = centred ? at.x - bodyWidth / 2 : at.x - kStemInset;
        // The inner max keeps the upper bound from dropping below the lower one, which std::clamp
        // does not allow. A tip wider than the work area starts at its left edge.
        x = std::clamp(x, static_cast<int>(work.left), std::max(static_cast<int>(work.right) - width, static_cast<int>(work.left)));
        // Example: with the work area ending at 1040 and a height of 60, a point at y 900 hangs
        // the balloon below it. A point at 1000 would reach 1060, so the balloon moves up to y 940
        // and its stem points down.
        t.stemUp = at.y + height <= work.bottom;
        y = t.stemUp ? at.y : at.y - height;
        // When the body was pushed sideways the stem moves along it to keep pointing at the
        // target. A body 200 wide for x 1850 on a work area ending at 1920 starts at 1720, so the
        // stem stands at 130 instead of 16.
        t.stemX = std::clamp(static_cast<int>(at.x) - x, kCorner / 2 + kStemWidth / 2, std::max(width - kCorner / 2 - kStemWidth, kCorner));
        t.body = t.stemUp ? RECT{0, kStemHeight, width - 1, height - 1} : RECT{0, 0, width - 1, bodyHeight - 1};
    } else {
        x = centred ? at.x - width / 2 : at.x;
        y = at.y;
        // For a hovering tip, at.y is already kCursorHeight below the pointer, so that much is
        // taken off again to clear it. Pointer at 1030, at.y 1050, height 22: the tip starts at
        // 1008 and ends right above the pointer.
        if (y + height > work.bottom) y = at.y - height - kCursorHeight;
        x = std::clamp(x, static_cast<int>(work.left), std::max(static_cast<int>(work.right) - width, static_cast<int>(work.left)));
        t.body = RECT{0, 0, width - 1, height - 1};
    }
    if (Balloon(t) && HasStyle(t, TTS_CLOSE)) {
        const int right = t.body.right - kBalloonMargin + 2;
        const int top = t.body.top + kBalloonMargin - 2;
        // Anchored to the body and not to the window, so the button moves down with it when the
        // stem is on top.
        t.closeBox = RECT{right - kCloseSize, top, right, top + kCloseSize};
    } else {
        t.closeBox = RECT{};
    }
    // Size and position come first, then the region, and showing comes last, so the window does
    // not appear for a moment in its old shape.
    SetWindowPos(t.hwnd, HWND_TOPMOST, x, y, width, height, SWP_NOACTIVATE);
    // The system owns the region after this call, so it must not be deleted or used again here. A
    // null region gives a plain tip its full rectangle back.
    SetWindowRgn(t.hwnd, Balloon(t) ? BalloonRegion(t) : nullptr, TRUE);
    SetWindowPos(t.hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    InvalidateRect(t.hwnd, nullptr, TRUE);
}

void PaintClose(HDC dc, const RECT& box) {
    FrameRect(dc, &box, GetSysColorBrush(COLOR_GRAYTEXT));
    HPEN pen = CreatePen(PS_SOLID, 2, GetSysColor(COLOR_INFOTEXT));
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, box.left + 4, box.top + 4, nullptr);
    LineTo(dc, box.right - 4, box.bottom - 4);
    MoveToEx(dc, box.right - 5, box.top + 4, nullptr);
    LineTo(dc, box.left + 3, box.bottom - 4);
    // The pen has to be out of the device context before it can be deleted.
    SelectObject(dc, old);
    DeleteObject(pen);
}

// Draws from the fields Place left behind and repeats the layout of MeasureContent. A change to
// spacing in one needs the same change in the other.
void Paint(Tip& t) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(t.hwnd, &ps);
    if (!dc) return;
    RECT client;
    GetClientRect(t.hwnd, &client);
    HBRUSH back = GetSysColorBrush(COLOR_INFOBK);
    HBRUSH frame = GetSysColorBrush(COLOR_WINDOWFRAME);
    if (Balloon(t)) {
        // Covers the whole client area, which WM_ERASEBKGND leaves untouched; the balloon's shape
        // is then filled over it.
        FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
        HRGN shape = BalloonRegion(t);
        FillRgn(dc, shape, back);
        FrameRgn(dc, shape, frame, 1, 1);
        DeleteObject(shape);
    } else {
        FillRect(dc, &client, back);
        FrameRect(dc, &client, frame);
    }
    const int margin = Balloon(t) ? kBalloonMargin : kMargin;
    int x = t.body.left + margin, y = t.body.top + margin;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
    if (HasTitle(t)) {
        const Content c = MeasureContent(t);
        int tx = x;
        if (HICON icon = TitleIcon(t)) {
            DrawIconEx(dc, x, y, icon, kIconSize, kIconSize, 0, nullptr, DI_NORMAL);
            tx += kIconSize + 6;
        }
        HGDIOBJ old = SelectObject(dc, BoldFont(t));
        RECT r{tx, y, tx + c.title.cx, y + std::max(static_cast<int>(c.title.cy), kIconSize)};
        DrawTextW(dc, t.title.c_str(), static_cast<int>(t.title.size()), &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        SelectObject(dc, old);
        // The same amount as titleHeight in MeasureContent, so the text starts where the window's
        // height assumed it would.
        y += std::max(static_cast<int>(c.title.cy), TitleIcon(t) ? kIconSize : 0) + 4;
    }
    if (t.closeBox.right > t.closeBox.left) PaintClose(dc, t.closeBox);
    HGDIOBJ old = SelectObject(dc, Font(t));
    // The + 1 turns the inclusive body edge into an exclusive one. A plain text 100 wide has a
    // body from 0 to 107, and the rectangle runs from 4 to 104, exactly the measured width.
    RECT r{x, y, t.body.right - margin + 1, t.body.bottom - margin + 1};
    DrawTextW(dc, t.text.c_str(), static_cast<int>(t.text.size()), &r, TextFormat(t));
    SelectObject(dc, old);
    EndPaint(t.hwnd, &ps);
}

// ---- showing and popping

void Pop(Tip& t) {
    KillTimer(t.hwnd, kPopTimer);
    if (t.shown == kNone) return;
    const Key was = t.shown;
    // Cleared before the window is hidden and the tool notified, so a handler that pops again ends
    // at the check above and does not cause a second TTN_POP.
    t.shown = kNone;
    ShowWindow(t.hwnd, SW_HIDE);
    if (Tool* tool = FindTool(t, was)) {
        const Tool copy = *tool;
        NMHDR hdr = {};
        NotifyTool(t, copy, hdr, TTN_POP);
    }
}

// The tool's rectangle in screen coordinates: its window's for TTF_IDISHWND.
RECT ToolScreenRect(const Tool& tool) {
    // Rectangle tools are kept in client coordinates of their window and are mapped to the screen
    // further down.
    RECT r = tool.rect;
    if (tool.flags & TTF_IDISHWND) {
        GetWindowRect(reinterpret_cast<HWND>(tool.key.id), &r);
        return r;
    }
    MapWindowPoints(tool.key.hwnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// notify: TTN_SHOW goes to the tool's window (a first showing, not a new text or place of a shown tip).
bool Show(Tip& t, Key key, bool tracked, bool notify = true) {
    Tool* tool = FindTool(t, key);
    if (!tool) return false;
    std::wstring text = TextOf(t, key);
    // Asking for the text may have run the tool window's handler, which can delete or move tools,
    // so the pointer is fetched again.
    if (!(tool = FindTool(t, key)) || (text.empty() && !HasTitle(t))) return false;
    if (t.shown != kNone && t.shown != key) Pop(t);
    t.text = std::move(text);
    t.shown = key;
    const Tool copy = *tool;
    NMHDR hdr = {};
    if (notify && NotifyTool(t, copy, hdr, TTN_SHOW)) {  // the tool's window placed the tip itself
        SetWindowPos(t.hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    } else if (tracked) {
        Place(t, t.trackPoint, (copy.flags & TTF_CENTERTIP) != 0);
    } else if (copy.flags & TTF_CENTERTIP) {
        const RECT r = ToolScreenRect(copy);
        Place(t, POINT{(r.left + r.right) / 2, r.bottom}, true);
    } else {
        POINT cursor{};
        GetCursorPos(&cursor);
        Place(t, POINT{cursor.x, cursor.y + kCursorHeight}, false);
    }
    // Setting a timer that already runs restarts it, so a refreshed tip gets the full delay again.
    // A tracked tip has no such limit and stays until it is deactivated or popped.
    if (!tracked) SetTimer(t.hwnd, kPopTimer, static_cast<UINT>(Delay(t, TTDT_AUTOPOP)), nullptr);
    return true;
}

// Which tool the pointer is on for a relayed message; tracking tools never show by hovering.
Key ToolAt(Tip& t, const MSG& m) {
    for (const Tool& tool : t.tools) {
        if (tool.flags & TTF_TRACK) continue;
        if (tool.flags & TTF_IDISHWND) {
            if (reinterpret_cast<HWND>(tool.key.id) == m.hwnd) return tool.key;
        } else if (tool.key.hwnd == m.hwnd) {
            POINT p{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
            if (PtInRect(&tool.rect, p)) return tool.key;
        }
    }
    return kNone;
}

// Whether the pointer still lies on the tool: over its window (or one of that window's children) and, for a
// rectangle tool, inside the rectangle.
bool PointerOn(Tip& t, Key key) {
    Tool* tool = FindTool(t, key);
    if (!tool) return false;
    POINT cursor{};
    GetCursorPos(&cursor);
    HWND window = (tool->flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(tool->key.id) : tool->key.hwnd;
    if (!IsWindow(window)) return false;
    RECT r;
    GetWindowRect(window, &r);
    if (!PtInRect(&r, cursor)) return false;
    if (tool->flags & TTF_IDISHWND) return true;
    POINT p = cursor;
    ScreenToClient(window, &p);
    return PtInRect(&tool->rect, p) != 0;
}

// Forgets the hovered tool, so coming back to it starts a new delay. A tip shown by tracking
// stays, since the pointer has no say in it.
void Leave(Tip& t) {
    t.current = kNone;
    KillTimer(t.hwnd, kShowTimer);
    KillTimer(t.hwnd, kCheckTimer);
    if (t.shown != kNone && t.shown != t.tracking) Pop(t);
}

void Relay(Tip& t, const MSG* m) {
    if (!m || !t.active) return;
    switch (m->message) {
    case WM_MOUSEMOVE: {
        const Key key = ToolAt(t, *m);
        if (key == kNone) {
            Leave(t);
            return;
        }
        // Moves within the same tool neither restart the delay nor bring back a tip that has
        // already popped.
        if (key == t.current) return;
        // Read before Pop clears t.shown. Going straight from a showing tip to another tool uses
        // the shorter reshow delay.
        const bool showing = t.shown != kNone && t.shown != t.tracking;
        if (showing) Pop(t);
        t.current = key;
        SetTimer(t.hwnd, kShowTimer, static_cast<UINT>(Delay(t, showing ? TTDT_RESHOW : TTDT_INITIAL)), nullptr);
        SetTimer(t.hwnd, kCheckTimer, kCheckInterval, nullptr);
        return;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
        // A button pops the tip; it comes back only when the pointer moves onto another tool.
        KillTimer(t.hwnd, kShowTimer);
        // t.current stays set, which is what makes later moves over the same tool return early.
        if (t.shown != t.tracking) Pop(t);
        return;
    default: return;
    }
}

// ---- subclasses

LRESULT SubclassCall(void* context, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* s = static_cast<Subclass*>(context);
    const WNDPROC old = s->old;
    const HWND tip = s->tip;
    if ((message >= WM_MOUSEFIRST && message <= WM_MBUTTONDBLCLK) && IsWindow(tip)) {
        MSG m = {};
        m.hwnd = hwnd;
        m.message = message;
        m.wParam = wParam;
        m.lParam = lParam;
        m.time = GetMessageTime();
        GetCursorPos(&m.pt);
        SendMessageW(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));  // may destroy the tip and s with it
    }
    if (message != WM_NCDESTROY) return CallWindowProcW(old, hwnd, message, wParam, lParam);
    // The old procedure handles its last message before the binding is released.
    const LRESULT result = CallWindowProcW(old, hwnd, message, wParam, lParam);
    if (Tip* t = IsWindow(tip) ? Of(tip) : nullptr) {
        // The record is looked up by address before it is read, so one that was removed in the
        // meantime is not touched.
        auto& list = t->subclasses;
        for (auto it = list.begin(); it != list.end(); ++it)
            if (it->get() == s) {
                qwin32::ReleaseProcedure(s->bound);
                list.erase(it);
                break;
            }
    }
    return result;
}

// One subclass serves all tools of a window; a second one would relay each mouse message twice.
void AddSubclass(Tip& t, HWND window) {
    if (!IsWindow(window)) return;
    for (const auto& s : t.subclasses)
        if (s->window == window) return;
    auto s = std::make_unique<Subclass>();
    s->tip = t.hwnd;
    s->window = window;
    s->old = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC));
    // Bound to the record's heap address, which stays the same when the vector grows or the
    // unique_ptr moves. The old procedure must be stored before the window is switched over, since
    // calls need it from then on.
    s->bound = qwin32::BindProcedure(SubclassCall, s.get(), s->old);
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(s->bound));
    t.subclasses.push_back(std::move(s));
}

// Puts the previous procedure back when ours is still the window's; under a later subclass our value stays there
// and passes its calls straight on.
void RemoveSubclass(Subclass& s) {
    if (IsWindow(s.window) && reinterpret_cast<WNDPROC>(GetWindowLongPtrW(s.window, GWLP_WNDPROC)) == s.bound)
        SetWindowLongPtrW(s.window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(s.old));
    qwin32::ReleaseProcedure(s.bound);
}

// Must run after the tool has left t.tools; otherwise the loop would find that same tool and keep
// the subclass.
void DropSubclassOf(Tip& t, const Tool& gone) {
    if (!(gone.flags & TTF_SUBCLASS)) return;
    const HWND window = (gone.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(gone.key.id) : gone.key.hwnd;
    for (const Tool& tool : t.tools) {  // another tool of the same window keeps it
        const HWND w = (tool.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(tool.key.id) : tool.key.hwnd;
        if ((tool.flags & TTF_SUBCLASS) && w == window) return;
    }
    for (auto it = t.subclasses.begin(); it != t.subclasses.end(); ++it)
        if ((*it)->window == window) {
            RemoveSubclass(**it);
            t.subclasses.erase(it);
            return;
        }
}

// ---- tools

std::wstring TextFrom(const TOOLINFOW& info, bool* callback) {
    *callback = info.lpszText == LPSTR_TEXTCALLBACKW;
    // Null and resource ids become an empty text; a real string is copied, so the caller's buffer
    // need not outlive the call.
    if (*callback || !info.lpszText || reinterpret_cast<ULONG_PTR>(info.lpszText) < 0x10000) return L"";
    return info.lpszText;
}

// Adding a key that is already there replaces the tool in its place, so the count and the order
// used by ToolAt stay as they were.
BOOL AddTool(Tip& t, const TOOLINFOW* info) {
    if (!info || !KnownSize(info->cbSize)) return FALSE;
    Tool tool;
    tool.key = KeyOf(*info);
    tool.flags = info->uFlags;
    tool.rect = info->rect;
    tool.hinst = info->hinst;
    tool.text = TextFrom(*info, &tool.callback);
    if (HasParam(info->cbSize)) tool.lParam = info->lParam;
    if (Tool* existing = FindTool(t, tool.key)) *existing = tool;
    else t.tools.push_back(tool);
    if (tool.flags & TTF_SUBCLASS) AddSubclass(t, (tool.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(tool.key.id) : tool.key.hwnd);
    return TRUE;
}

// The tip is popped while the tool is still listed, because Pop needs to find it to send TTN_POP.
void DeleteTool(Tip& t, const TOOLINFOW* info) {
    if (!info || !KnownSize(info->cbSize)) return;
    const Key key = KeyOf(*info);
    auto it = std::find_if(t.tools.begin(), t.tools.end(), [&](const Tool& tool) { return tool.key == key; });
    if (it == t.tools.end()) return;
    if (t.shown == key) Pop(t);
    if (t.current == key) t.current = kNone;
    if (t.tracking == key) t.tracking = kNone;
    const Tool gone = *it;
    t.tools.erase(it);
    DropSubclassOf(t, gone);
}

// The key fields of the record choose the tool, and the rest is filled in. A callback tool reports
// the marker and its window is not asked.
BOOL GetToolInfo(Tip& t, TOOLINFOW* info) {
    if (!info || !KnownSize(info->cbSize)) return FALSE;
    Tool* tool = FindTool(t, KeyOf(*info));
    if (!tool) return FALSE;
    info->uFlags = tool->flags;
    info->rect = tool->rect;
    info->hinst = tool->hinst;
    if (HasParam(info->cbSize)) info->lParam = tool->lParam;
    if (tool->callback) {
        info->lpszText = LPSTR_TEXTCALLBACKW;
    } else if (info->lpszText && reinterpret_cast<ULONG_PTR>(info->lpszText) >= 0x10000) {
        // At most 79 characters and a terminator, as the record has no field for the buffer's
        // size.
        const size_t n = std::min(tool->text.size(), kToolTextMax - 1);
        std::wmemcpy(info->lpszText, tool->text.c_str(), n);
        info->lpszText[n] = L'\0';
    }
    return TRUE;
}

void UpdateText(Tip& t, const TOOLINFOW* info) {
    if (!info || !KnownSize(info->cbSize)) return;
    Tool* tool = FindTool(t, KeyOf(*info));
    if (!tool) return;
    tool->text = TextFrom(*info, &tool->callback);
    // A showing tip is measured and placed again for its new text, without another TTN_SHOW.
    if (t.shown == tool->key) Show(t, tool->key, t.tracking == tool->key, false);
}

// Tools without TTF_TRACK are ignored. Switching off has an effect only for the tool being
// tracked, so a late call for an earlier one does not end the current tracking.
void TrackActivate(Tip& t, bool on, const TOOLINFOW* info) {
    if (!info || !KnownSize(info->cbSize)) return;
    const Key key = KeyOf(*info);
    Tool* tool = FindTool(t, key);
    if (!tool || !(tool->flags & TTF_TRACK)) return;
    if (on) {
        t.tracking = key;
        if (t.active) Show(t, key, true);
    } else if (t.tracking == key) {
        t.tracking = kNone;
        if (t.shown == key) Pop(t);
    }
}

// Owns the Tip: WM_NCCREATE makes it and WM_NCDESTROY deletes it. Messages that arrive before or
// after have no Tip and go to the default procedure.
LRESULT CALLBACK TipProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Tip* tip = Of(hwnd);
    if (message == WM_NCCREATE) {
        auto* t = new Tip;
        t->hwnd = hwnd;
        SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(t));
        // Always a pop-up that never takes the activation, whatever the creator asked for.
        const DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
        SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG>((style & ~static_cast<DWORD>(WS_CHILD | WS_BORDER)) | WS_POPUP));
        const DWORD exStyle = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE));
        SetWindowLongW(hwnd, GWL_EXSTYLE, static_cast<LONG>(exStyle | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_TOPMOST));
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    if (!tip) return DefWindowProcW(hwnd, message, wParam, lParam);
    Tip& t = *tip;
    switch (message) {
    case WM_NCDESTROY:
        // The subclasses go first, since their bound procedures point at records the Tip owns. The
        // window's slot is zeroed before the delete so that Of gives null from then on.
        for (auto& s : t.subclasses) RemoveSubclass(*s);
        t.subclasses.clear();
        if (t.boldFont) DeleteObject(t.boldFont);
        SetWindowLongPtrW(hwnd, 0, 0);
        delete tip;
        return DefWindowProcW(hwnd, message, wParam, lParam);
    case WM_PAINT: Paint(t); return 0;
    // Reports the background as done; Paint fills the whole client area itself, which avoids
    // flicker.
    case WM_ERASEBKGND: return 1;
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_NCHITTEST:
        // A plain tip lets the pointer through to the tool under it; a balloon takes clicks for its close button.
        return Balloon(t) ? HTCLIENT : HTTRANSPARENT;
    case WM_LBUTTONUP: {
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (PtInRect(&t.closeBox, p)) {
            // Closing a tracked tip ends its tracking too, so it takes a new TTM_TRACKACTIVATE to
            // show it again.
            if (t.shown == t.tracking) t.tracking = kNone;
            Pop(t);
        }
        return 0;
    }
    case WM_TIMER:
        switch (wParam) {
        case kShowTimer:
            KillTimer(hwnd, kShowTimer);
            // The pointer may have left during the delay, so its place is checked again before the
            // tip shows.
            if (t.active && t.current != kNone && PointerOn(t, t.current)) Show(t, t.current, false);
            return 0;
        case kPopTimer:
            // Skips a tracked tip, for which the automatic delay does not apply.
            if (t.shown != t.tracking) Pop(t);
            KillTimer(hwnd, kPopTimer);
            return 0;
        case kCheckTimer:
            if (t.current == kNone || !PointerOn(t, t.current)) Leave(t);
            return 0;
        default: return DefWindowProcW(hwnd, message, wParam, lParam);
        }
    case WM_SETFONT:
        t.font = reinterpret_cast<HFONT>(wParam);
        if (t.boldFont) DeleteObject(t.boldFont);
        t.boldFont = nullptr;
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(t.font);

    case TTM_ACTIVATE:
        t.active = wParam != 0;
        if (!t.active) {
            KillTimer(hwnd, kShowTimer);
            // The check timer is not stopped here; its next tick finds no current tool, and Leave
            // stops it.
            t.current = kNone;
            Pop(t);
        }
        return 0;
    case TTM_SETDELAYTIME: {
        // The low word is read as signed, so 0xFFFF is -1.
        const int value = static_cast<short>(LOWORD(lParam));  // -1 gives the default back
        switch (wParam) {
        case TTDT_AUTOMATIC:
            // Keeps the proportions of the defaults: 400 gives 400 to start, 4000 until the pop
            // and 80 between tools.
            t.initial = value < 0 ? -1 : value;
            t.autopop = value < 0 ? -1 : value * 10;
            t.reshow = value < 0 ? -1 : value / 5;
            break;
        case TTDT_INITIAL: t.initial = std::max(value, -1); break;
        case TTDT_AUTOPOP: t.autopop = std::max(value, -1); break;
        case TTDT_RESHOW: t.reshow = std::max(value, -1); break;
        default: break;
        }
        return 0;
    }
    case TTM_GETDELAYTIME: return Delay(t, static_cast<int>(wParam));
    case TTM_RELAYEVENT: Relay(t, reinterpret_cast<const MSG*>(lParam)); return 0;
    case TTM_ADDTOOLW: return AddTool(t, reinterpret_cast<const TOOLINFOW*>(lParam));
    case TTM_DELTOOLW: DeleteTool(t, reinterpret_cast<const TOOLINFOW*>(lParam)); return 0;
    case TTM_NEWTOOLRECTW: {
        const auto* info = reinterpret_cast<const TOOLINFOW*>(lParam);
        // Changes later hit tests; a tip that already shows is not moved.
        if (Tool* tool = info && KnownSize(info->cbSize) ? FindTool(t, KeyOf(*info)) : nullptr) tool->rect = info->rect;
        return 0;
    }
    case TTM_GETTOOLINFOW: return GetToolInfo(t, reinterpret_cast<TOOLINFOW*>(lParam));
    case TTM_SETTOOLINFOW: {
        const auto* info = reinterpret_cast<const TOOLINFOW*>(lParam);
        Tool* tool = info && KnownSize(info->cbSize) ? FindTool(t, KeyOf(*info)) : nullptr;
        if (!tool) return 0;
        tool->flags = info->uFlags;
        tool->rect = info->rect;
        tool->hinst = info->hinst;
        tool->text = TextFrom(*info, &tool->callback);
        if (HasParam(info->cbSize)) tool->lParam = info->lParam;
        return 0;
    }
    case TTM_GETTEXTW: {
        // wParam is the buffer's size in characters (0: the record's 80).
        auto* info = reinterpret_cast<TOOLINFOW*>(lParam);
        if (!info || !KnownSize(info->cbSize) || !info->lpszText) return 0;
        // The terminator takes one place of the room. For the text "hello" and a wParam of 4 the
        // buffer gets "hel" and the result is 3, which does not count the terminator.
        const size_t room = wParam ? static_cast<size_t>(wParam) : kToolTextMax;
        const std::wstring text = TextOf(t, KeyOf(*info));
        const size_t n = std::min(text.size(), room - 1);
        std::wmemcpy(info->lpszText, text.c_str(), n);
        info->lpszText[n] = L'\0';
        return static_cast<LRESULT>(n);
    }
    case TTM_UPDATETIPTEXTW: UpdateText(t, reinterpret_cast<const TOOLINFOW*>(lParam)); return 0;
    case TTM_GETTOOLCOUNT: return static_cast<LRESULT>(t.tools.size());
    case TTM_SETMAXTIPWIDTH: {
        // The caller gets the previous limit back, -1 if there was none. A showing tip keeps its
        // size until it is next placed.
        const int old = t.maxWidth;
        t.maxWidth = static_cast<int>(lParam) < 0 ? -1 : static_cast<int>(lParam);
        return old;
    }
    case TTM_SETTITLEW:
        t.titleIcon = static_cast<UINT_PTR>(wParam);
        t.title = lParam ? reinterpret_cast<const wchar_t*>(lParam) : L"";
        // The title changes the size, so a showing tip is laid out again; its window gets no new
        // TTN_SHOW.
        if (t.shown != kNone) Show(t, t.shown, t.shown == t.tracking, false);
        return TRUE;
    case TTM_TRACKACTIVATE: TrackActivate(t, wParam != 0, reinterpret_cast<const TOOLINFOW*>(lParam)); return 0;
    case TTM_TRACKPOSITION:
        t.trackPoint = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // Moves the tip by showing it again at the new point. Each move also fetches the text
        // anew, so a callback tool can change it while it is tracked.
        if (t.tracking != kNone && t.shown == t.tracking) Show(t, t.tracking, true, false);
        return 0;
    case TTM_POP: Pop(t); return 0;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

namespace qwin32::ui {

// The extra bytes hold the Tip pointer that Of reads at offset 0.
void RegisterToolTips() { RegisterControlClass(TOOLTIPS_CLASSW, TipProc, CS_SAVEBITS, sizeof(void*)); }

}  // namespace qwin32::ui

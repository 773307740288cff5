// The system's STATIC and BUTTON control classes: text and bitmap statics coloured by the parent's
// WM_CTLCOLORSTATIC, push, default push, owner-drawn, check-box and radio buttons with BN_CLICKED after a press and a
// release inside the button under capture (an auto radio button clicked unchecks the others of its group).
#include <cwctype>
#include <string>

#include "Controls.h"
#include "commctrl.h"
#include "qwin32.h"
#include "qwin32ui.h"

namespace {

// Per-control state in the window's extra bytes.
constexpr int kFontSlot = 0;
// The bitmap handle of a STATIC, put there by STM_SETIMAGE. The font slot, by contrast, is used by
// both classes.
constexpr int kImageSlot = 8;
constexpr int kStateSlot = 16;  // BST_ flags of a button
// Three slots of 8 bytes, each holding one LONG_PTR. A further slot needs this raised, as it is
// the size both classes are registered with.
constexpr int kExtraBytes = 24;

LONG_PTR Slot(HWND hwnd, int slot) { return GetWindowLongPtrW(hwnd, slot); }
void SetSlot(HWND hwnd, int slot, LONG_PTR value) { SetWindowLongPtrW(hwnd, slot, value); }

int Id(HWND hwnd) { return GetDlgCtrlID(hwnd); }

// Sent rather than posted, so the parent's handler runs to its end before this returns and may
// even destroy the control. The callers therefore do nothing more with the window afterwards.
void Notify(HWND control, UINT code) {
    if (HWND parent = GetParent(control))
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(Id(control), code), reinterpret_cast<LPARAM>(control));
}

std::wstring TextOf(HWND hwnd) {
    const int n = GetWindowTextLengthW(hwnd);
    // One character more than the length, for the terminator GetWindowTextW writes; the final
    // resize takes it off again.
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    GetWindowTextW(hwnd, text.data(), n + 1);
    text.resize(static_cast<size_t>(n));
    return text;
}

// The brush and colours the parent gives the control's DC; the default look when it leaves them.
HBRUSH ParentColor(HWND control, HDC dc, UINT message) {
    HWND parent = GetParent(control);
    // The parent may set colours on this very DC while answering, so the call has to come before
    // text is drawn. The brush stays the property of the parent or the system, and the painters
    // never delete it.
    auto brush = parent ? reinterpret_cast<HBRUSH>(SendMessageW(parent, message, reinterpret_cast<WPARAM>(dc),
                                                                reinterpret_cast<LPARAM>(control)))
                        : nullptr;
    return brush ? brush : qwin32::ui::DefaultControlColor(dc);
}

// ---- STATIC

void PaintStatic(HWND hwnd, HDC dc) {
    RECT r;
    GetClientRect(hwnd, &r);
    const DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
    const HFONT font = reinterpret_cast<HFONT>(Slot(hwnd, kFontSlot));
    HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
    HBRUSH brush = ParentColor(hwnd, dc, WM_CTLCOLORSTATIC);
    FillRect(dc, &r, brush);
    const DWORD type = style & SS_TYPEMASK;
    if (type == SS_BITMAP) {
        auto bitmap = reinterpret_cast<HBITMAP>(Slot(hwnd, kImageSlot));
        BITMAP info = {};
        if (bitmap && GetObjectW(bitmap, sizeof info, &info)) {
            HDC source = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(source, bitmap);
            int x = 0, y = 0;
            if (style & SS_CENTERIMAGE) {
                // Half of the space left over: a 40-pixel bitmap in a 100-pixel client starts at
                // 30. One wider than the client starts at a negative x, 20 against 40 giving -10,
                // and so loses the same amount on both sides.
                x = (r.right - info.bmWidth) / 2;
                y = (r.bottom - info.bmHeight) / 2;
            }
            BitBlt(dc, x, y, info.bmWidth, info.bmHeight, source, 0, 0, SRCCOPY);
            // The bitmap has to leave the memory DC before that is deleted, as a bitmap can be
            // selected into only one DC at a time and its owner may want to use it elsewhere.
            SelectObject(source, old);
            DeleteDC(source);
        }
    } else if (type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT) {
        const std::wstring text = TextOf(hwnd);
        UINT format = DT_WORDBREAK | DT_EXPANDTABS;
        if (type == SS_CENTER) format |= DT_CENTER;
        if (type == SS_RIGHT) format |= DT_RIGHT;
        if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
        // DT_VCENTER works only together with DT_SINGLELINE, so centring vertically gives up word
        // wrap.
        if (style & SS_CENTERIMAGE) format = (format & ~static_cast<UINT>(DT_WORDBREAK)) | DT_SINGLELINE | DT_VCENTER;
        // Must follow ParentColor, whose text colour it overrides for a disabled control.
        if (!IsWindowEnabled(hwnd)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        SetBkMode(dc, TRANSPARENT);
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format);
    }
    if (oldFont) SelectObject(dc, oldFont);
}

LRESULT CALLBACK StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        if (dc) PaintStatic(hwnd, dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    // Reported as erased because PaintStatic fills the whole client area itself; erasing first
    // would only add flicker.
    case WM_ERASEBKGND: return 1;
    case WM_NCHITTEST:
        // Without SS_NOTIFY a static lets the mouse through to what lies under it.
        return (GetWindowLongW(hwnd, GWL_STYLE) & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
    case WM_LBUTTONUP:
        if (GetWindowLongW(hwnd, GWL_STYLE) & SS_NOTIFY) Notify(hwnd, STN_CLICKED);
        return 0;
    case WM_LBUTTONDBLCLK:
        if (GetWindowLongW(hwnd, GWL_STYLE) & SS_NOTIFY) Notify(hwnd, STN_DBLCLK);
        return 0;
    case WM_SETTEXT: {
        // The default procedure stores the text, and TextOf reads it back when painting, so it has
        // to run before the repaint is asked for.
        const LRESULT r = DefWindowProcW(hwnd, message, wParam, lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return r;
    }
    case WM_ENABLE: InvalidateRect(hwnd, nullptr, TRUE); return 0;
    case WM_SETFONT:
        // Only the handle is kept: the caller goes on owning the font and must keep it alive while
        // the control uses it. The low word of lParam says whether to repaint at once.
        SetSlot(hwnd, kFontSlot, static_cast<LONG_PTR>(wParam));
        if (LOWORD(lParam)) InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETFONT: return Slot(hwnd, kFontSlot);
    case STM_SETIMAGE: {
        if (wParam != IMAGE_BITMAP) return 0;
        // The previous handle is returned to the sender and never deleted here, so whoever sets
        // pictures also has to free them.
        const LRESULT old = Slot(hwnd, kImageSlot);
        SetSlot(hwnd, kImageSlot, lParam);
        // A bitmap static takes the bitmap's size unless it centres the picture.
        BITMAP info = {};
        const DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
        if (lParam && !(style & SS_CENTERIMAGE) && GetObjectW(reinterpret_cast<HBITMAP>(lParam), sizeof info, &info))
            SetWindowPos(hwnd, nullptr, 0, 0, info.bmWidth, info.bmHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        InvalidateRect(hwnd, nullptr, TRUE);
        return old;
    }
    case STM_GETIMAGE: return wParam == IMAGE_BITMAP ? Slot(hwnd, kImageSlot) : 0;
    case WM_GETDLGCODE: return DLGC_STATIC;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// ---- BUTTON

DWORD ButtonType(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)) & BS_TYPEMASK; }
// Radio buttons count as well, because PaintButton draws all of these types with a box and a label
// beside it.
bool IsCheckBox(DWORD type) {
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE ||
           type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}
// Holds the checked, indeterminate and pushed flags. Focus is not stored; painting and BM_GETSTATE
// ask GetFocus for it.
UINT State(HWND hwnd) { return static_cast<UINT>(Slot(hwnd, kStateSlot)); }

// The action matters only to owner-drawn buttons, where it tells the parent why it is asked to
// draw; the other types are painted in full every time.
void PaintButton(HWND hwnd, HDC dc, UINT action) {
    RECT r;
    GetClientRect(hwnd, &r);
    const UINT state = State(hwnd);
    const DWORD type = ButtonType(hwnd);
    const bool enabled = IsWindowEnabled(hwnd) != FALSE;
    const bool focused = GetFocus() == hwnd;
    if (type == BS_OWNERDRAW) {
        UINT itemState = 0;
        if (state & BST_PUSHED) itemState |= ODS_SELECTED;
        if (focused) itemState |= ODS_FOCUS;
        if (!enabled) itemState |= ODS_DISABLED;
        // The structure lives on this stack frame, which is enough because SendMessageW returns
        // only when the parent has drawn. Without a parent nothing is drawn.
        DRAWITEMSTRUCT dis = {ODT_BUTTON, static_cast<UINT>(Id(hwnd)), 0, action, itemState, hwnd, dc, r, 0};
        if (HWND parent = GetParent(hwnd)) SendMessageW(parent, WM_DRAWITEM, static_cast<WPARAM>(Id(hwnd)), reinterpret_cast<LPARAM>(&dis));
        return;
    }
    const HFONT font = reinterpret_cast<HFONT>(Slot(hwnd, kFontSlot));
    // One RestoreDC at the end undoes the font, the colours and the background mode together. The
    // owner-drawn branch returns before this point and so has nothing to restore.
    const int saved = SaveDC(dc);
    if (font) SelectObject(dc, font);
    // The brush fills the background of the check box types only; push buttons send their message
    // too but paint their face in the system's button colour.
    HBRUSH brush = ParentColor(hwnd, dc, type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON ? WM_CTLCOLORBTN : WM_CTLCOLORSTATIC);
    const std::wstring text = TextOf(hwnd);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    if (IsCheckBox(type)) {
        FillRect(dc, &r, brush);
        const int box = 13;
        // Centred vertically: in a client 20 high the box runs from (20 - 13) / 2 = 3 to (20 + 13)
        // / 2 = 16, which is 13 rows.
        RECT b = {r.left, (r.top + r.bottom - box) / 2, r.left + box, (r.top + r.bottom + box) / 2};
        FillRect(dc, &b, GetSysColorBrush((state & BST_PUSHED) || !enabled ? COLOR_3DFACE : COLOR_WINDOW));
        DrawEdge(dc, &b, EDGE_SUNKEN, BF_RECT);
        if (state & (BST_CHECKED | BST_INDETERMINATE)) {
            HPEN pen = CreatePen(PS_SOLID, 2, GetSysColor((state & BST_INDETERMINATE) || !enabled ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
            HGDIOBJ old = SelectObject(dc, pen);
            // The three corners of the tick, measured from the top left of the box. The
            // indeterminate state uses the same tick in grey.
            const POINT mark[] = {{b.left + 3, b.top + 6}, {b.left + 5, b.top + 9}, {b.left + 10, b.top + 3}};
            Polyline(dc, mark, 3);
            SelectObject(dc, old);
            DeleteObject(pen);
        }
        RECT t = {b.right + 4, r.top, r.right, r.bottom};
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &t, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
        if (focused) {
            RECT f = t;
            // DT_CALCRECT draws nothing and shrinks f to the size of the text, still at the top of
            // the client. The offset then moves it to where DT_VCENTER put the label: text 14 high
            // in a client of 20 goes down by 3.
            DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &f, DT_SINGLELINE | DT_CALCRECT);
            OffsetRect(&f, 0, (r.bottom - r.top - (f.bottom - f.top)) / 2);
            InflateRect(&f, 1, 1);
            DrawFocusRect(dc, &f);
        }
    } else {
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
        RECT edge = r;
        if (type == BS_DEFPUSHBUTTON || focused) {
            // The black frame takes the outermost pixel, so the edge is drawn one pixel further in
            // to leave it visible.
            FrameRect(dc, &edge, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            InflateRect(&edge, -1, -1);
        }
        DrawEdge(dc, &edge, (state & BST_PUSHED) ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
        RECT t = edge;
        // The label moves one pixel right and down with the sunken edge, while the focus rectangle
        // below keeps its place.
        if (state & BST_PUSHED) OffsetRect(&t, 1, 1);
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &t, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
        if (focused) {
            RECT f = edge;
            InflateRect(&f, -3, -3);
            DrawFocusRect(dc, &f);
        }
    }
    RestoreDC(dc, saved);
}

void Redraw(HWND hwnd, UINT action) {
    // Ordinary buttons wait for WM_PAINT. An owner-drawn one is drawn right away, since WM_PAINT
    // would give its parent ODA_DRAWENTIRE instead of the real action; without a UI backend it is
    // invalidated like the rest.
    if (ButtonType(hwnd) != BS_OWNERDRAW || !qwin32::UiBackend()) {
        InvalidateRect(hwnd, nullptr, FALSE);
        return;
    }
    HDC dc = GetDC(hwnd);
    if (!dc) return;
    PaintButton(hwnd, dc, action);
    ReleaseDC(hwnd, dc);
}

// Nearly all state changes pass through here. An unchanged value returns early, so repeated mouse
// moves or key repeats cause no repaint and no further WM_DRAWITEM.
void SetState(HWND hwnd, UINT state, UINT action) {
    if (State(hwnd) == state) return;
    SetSlot(hwnd, kStateSlot, static_cast<LONG_PTR>(state));
    Redraw(hwnd, action);
}

// A completed click: auto check boxes turn, then the parent hears BN_CLICKED.
void Clicked(HWND hwnd) {
    const DWORD type = ButtonType(hwnd);
    UINT state = State(hwnd);
    if (type == BS_AUTOCHECKBOX) state ^= BST_CHECKED;
    // Goes round unchecked, checked, indeterminate and back to unchecked; both flags are cleared
    // first, so they are never set together.
    if (type == BS_AUTO3STATE)
        state = (state & ~static_cast<UINT>(BST_CHECKED | BST_INDETERMINATE)) |
                ((state & BST_CHECKED) ? BST_INDETERMINATE : (state & BST_INDETERMINATE) ? 0 : BST_CHECKED);
    // Types without "AUTO" keep their state here, and it is up to the parent to set the check when
    // it gets BN_CLICKED.
    SetState(hwnd, type == BS_AUTORADIOBUTTON ? state | BST_CHECKED : state, ODA_SELECT);
    // An auto radio button is the one checked of its group.
    if (type == BS_AUTORADIOBUTTON) {
        size_t self = 0;
        // Only the other auto radio buttons are cleared; different controls in the group are left
        // alone. BM_SETCHECK sends no notification, so the parent hears of the clicked button
        // alone.
        for (HWND other : qwin32::ui::GroupOf(hwnd, &self))
            if (other != hwnd && qwin32::ui::ButtonTypeOf(other) == BS_AUTORADIOBUTTON)
                SendMessageW(other, BM_SETCHECK, BST_UNCHECKED, 0);
    }
    // Last, so that a parent asking for BM_GETCHECK in its handler already sees the new state of
    // the whole group.
    Notify(hwnd, BN_CLICKED);
}

bool Inside(HWND hwnd, LPARAM lParam) {
    RECT r;
    GetClientRect(hwnd, &r);
    // Under capture the pointer can be left of or above the client, and the macros keep the sign:
    // -5 stays -5, where a plain LOWORD would make it 65531.
    return PtInRect(&r, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}) != FALSE;
}

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        if (dc) PaintButton(hwnd, dc, ODA_DRAWENTIRE);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // Capture brings the release here even when it happens outside the window. The second
        // press of a double click arrives as WM_LBUTTONDBLCLK and is handled the same way, so
        // quick clicks all count.
        SetCapture(hwnd);
        if (GetFocus() != hwnd) SetFocus(hwnd);
        SetState(hwnd, State(hwnd) | BST_PUSHED, ODA_SELECT);
        return 0;
    case WM_MOUSEMOVE:
        // Under capture the button shows pushed only while the pointer is over it.
        if (GetCapture() == hwnd) {
            const UINT pushed = Inside(hwnd, lParam) ? BST_PUSHED : 0;
            SetState(hwnd, (State(hwnd) & ~static_cast<UINT>(BST_PUSHED)) | pushed, ODA_SELECT);
        }
        return 0;
    case WM_LBUTTONUP: {
        if (GetCapture() != hwnd) return 0;
        // Decided before the pushed flag is cleared on the next line, which would otherwise make
        // it false every time.
        const bool click = (State(hwnd) & BST_PUSHED) && Inside(hwnd, lParam);
        SetState(hwnd, State(hwnd) & ~static_cast<UINT>(BST_PUSHED), ODA_SELECT);
        // The flag is already clear when this triggers WM_CAPTURECHANGED, so that handler changes
        // nothing. Capture is given up before Clicked, because the parent's handler may open a
        // window or dialog that needs the mouse.
        ReleaseCapture();
        if (click) Clicked(hwnd);
        return 0;
    }
    case WM_CAPTURECHANGED:
        // Losing capture to another window abandons the press: the button comes up and no
        // BN_CLICKED is sent.
        if (reinterpret_cast<HWND>(lParam) != hwnd) SetState(hwnd, State(hwnd) & ~static_cast<UINT>(BST_PUSHED), ODA_SELECT);
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_SPACE) SetState(hwnd, State(hwnd) | BST_PUSHED, ODA_SELECT);
        return 0;
    case WM_KEYUP:
        // The click comes with the release, and only if the press is still pending; a key-up whose
        // key-down went to another window does nothing.
        if (wParam == VK_SPACE && (State(hwnd) & BST_PUSHED)) {
            SetState(hwnd, State(hwnd) & ~static_cast<UINT>(BST_PUSHED), ODA_SELECT);
            Clicked(hwnd);
        }
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // Losing focus cancels a press begun with the space bar. The slot is written directly
        // instead of through SetState, so that an owner-drawn button gets one redraw, with
        // ODA_FOCUS, rather than two.
        if (message == WM_KILLFOCUS && (State(hwnd) & BST_PUSHED)) SetSlot(hwnd, kStateSlot, State(hwnd) & ~static_cast<UINT>(BST_PUSHED));
        Redraw(hwnd, ODA_FOCUS);
        return 0;
    case WM_ENABLE:
    case WM_SETTEXT: {
        const LRESULT r = DefWindowProcW(hwnd, message, wParam, lParam);
        InvalidateRect(hwnd, nullptr, FALSE);
        return r;
    }
    case WM_SETFONT:
        SetSlot(hwnd, kFontSlot, static_cast<LONG_PTR>(wParam));
        if (LOWORD(lParam)) InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_GETFONT: return Slot(hwnd, kFontSlot);
    case BM_GETCHECK: return State(hwnd) & (BST_CHECKED | BST_INDETERMINATE);
    case BM_SETCHECK:
        // The mask takes only the check flags from wParam and leaves the pushed flag as it was.
        SetState(hwnd, (State(hwnd) & ~static_cast<UINT>(BST_CHECKED | BST_INDETERMINATE)) |
                           (static_cast<UINT>(wParam) & (BST_CHECKED | BST_INDETERMINATE)),
                 ODA_SELECT);
        return 0;
    case BM_GETSTATE: return State(hwnd) | (GetFocus() == hwnd ? BST_FOCUS : 0);
    case BM_SETSTATE:
        SetState(hwnd, wParam ? (State(hwnd) | BST_PUSHED) : (State(hwnd) & ~static_cast<UINT>(BST_PUSHED)), ODA_SELECT);
        return 0;
    case BM_SETSTYLE: {
        // Replaces the type bits alone, so alignment, visibility and the other style bits survive
        // a switch between push button and default push button.
        const DWORD style = (static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)) & ~static_cast<DWORD>(BS_TYPEMASK)) |
                            (static_cast<DWORD>(wParam) & BS_TYPEMASK);
        SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG>(style));
        if (LOWORD(lParam)) InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    }
    case BM_CLICK:
        // Goes straight to Clicked, so the button never shows as pushed; a disabled one ignores
        // the message.
        if (IsWindowEnabled(hwnd)) Clicked(hwnd);
        return 0;
    case WM_GETDLGCODE: {
        const DWORD type = ButtonType(hwnd);
        // The dialog code uses these answers to find the default button, to move the default mark
        // as focus changes, and to tell radio buttons apart.
        if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        if (type == BS_PUSHBUTTON || type == BS_OWNERDRAW) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) return DLGC_BUTTON | DLGC_RADIOBUTTON;
        return DLGC_BUTTON;
    }
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

namespace qwin32::ui {

void RegisterControlClass(const wchar_t* name, WNDPROC proc, UINT style, int extraBytes) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    // CS_DBLCLKS is added for every class; without it the system would send a second
    // WM_LBUTTONDOWN and the double-click cases would never run.
    wc.style = style | CS_DBLCLKS;
    wc.lpfnWndProc = proc;
    wc.cbWndExtra = extraBytes;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = name;
    RegisterClassExW(&wc);
}

HBRUSH DefaultControlColor(HDC dc) {
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(COLOR_3DFACE));
    // A system brush, shared by all and not to be deleted by the caller.
    return GetSysColorBrush(COLOR_3DFACE);
}

bool IsClass(const wchar_t* name, const wchar_t* systemClass) {
    for (; *name && *systemClass; ++name, ++systemClass)
        if (std::towupper(*name) != std::towupper(*systemClass)) return false;
    // The loop stops when either name ends, and the names match only if both end there: "BUTTON"
    // against "BUTTONS" compares the terminator with 'S' and fails.
    return *name == *systemClass;
}

DWORD ButtonTypeOf(HWND control) {
    wchar_t name[16] = {};
    // Longer class names are cut to 15 characters, which is still too long to be mistaken for
    // "BUTTON".
    GetClassNameW(control, name, 16);
    // All bits set lies outside BS_TYPEMASK, so it can't equal any button type and callers may
    // compare the result without checking the class first.
    if (!IsClass(name, L"BUTTON")) return ~DWORD{0};
    return static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE)) & BS_TYPEMASK;
}

}  // namespace qwin32::ui

void qwin32::RegisterSystemClasses() {
    // The initialiser of a local static runs once, even when several threads arrive together, so
    // every entry point may call this freely.
    static const bool registered = [] {
        qwin32::ui::RegisterControlClass(L"STATIC", StaticProc, 0, kExtraBytes);
        qwin32::ui::RegisterControlClass(L"BUTTON", ButtonProc, CS_HREDRAW | CS_VREDRAW, kExtraBytes);
        qwin32::ui::RegisterTreeView();
        qwin32::ui::RegisterDateTimePicker();
        qwin32::ui::RegisterListView();
        qwin32::ui::RegisterToolTips();
        return true;
    }();
    (void)registered;
}

void InitCommonControls() { qwin32::RegisterSystemClasses(); }

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
    // A wrong dwSize is refused. The requested class set is not looked at: every class is
    // registered whichever was asked for.
    if (!init || init->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
    qwin32::RegisterSystemClasses();
    return TRUE;
}

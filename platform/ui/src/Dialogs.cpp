// The dialog manager: dialogs made from registered templates (qwin32::DialogTemplate), the dialog class "#32770"
// and DefDlgProcW, the modal loop of DialogBoxParamW, EndDialog, keyboard navigation (IsDialogMessageW) and the
// dialog-unit arithmetic of the dialog font.
#include <algorithm>
#include <cwctype>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Controls.h"
#include "ModalWait.h"
#include "qwin32.h"
#include "qwin32bind.h"
#include "qwin32ui.h"
#include "wingdi.h"
#include "winuser.h"

namespace {

const wchar_t kDialogClass[] = L"#32770";

// One entry per dialog, added by MakeDialog once the window exists and erased at WM_NCDESTROY.
// Messages that arrive during CreateWindowExW find no entry yet, so code that calls StateOf has to
// expect null.
struct DialogState {
    HFONT font = nullptr;
    // True when MakeDialog created the font from the template's face; false when it fell back to
    // the stock GUI font.
    bool ownsFont = false;
    // Pixels for 4 horizontal and 8 vertical dialog units. MapDialogRect uses the values
    // MakeDialog measured, so rectangles mapped later agree with the controls laid out from the
    // template.
    SIZE baseUnits = {6, 13};
    // Set by EndDialog while the window still exists; the loop in DialogBoxParamW reads it and
    // does the destroying.
    bool ended = false;
    INT_PTR result = 0;
    bool modal = false;
    HWND focus = nullptr;  // the control that had the focus when the dialog was last active
};

// Dialogs are made and used on their UI thread; the table is locked for the rare look from elsewhere.
std::mutex g_mutex;
std::map<HWND, DialogState> g_dialogs;

// The caller must hold g_mutex and keep it for as long as it uses the pointer, because
// WM_NCDESTROY erases the entry. The mutex is not recursive, so this function cannot take it
// itself.
DialogState* StateOf(HWND dialog) {
    auto it = g_dialogs.find(dialog);
    return it == g_dialogs.end() ? nullptr : &it->second;
}

// Messages whose answer is the dialog procedure's return value rather than DWLP_MSGRESULT.
bool AnswersDirectly(UINT message) {
    // For these messages the return value is itself the answer: a brush for the colour messages,
    // the focus choice for WM_INITDIALOG. A dialog procedure need not store it in DWLP_MSGRESULT.
    switch (message) {
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_INITDIALOG:
        return true;
    default: return false;
    }
}

bool IsPushButton(HWND control) {
    const DWORD type = qwin32::ui::ButtonTypeOf(control);
    // Owner-drawn buttons count too, so Enter on a focused one presses it instead of the dialog's
    // default button.
    return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_OWNERDRAW;
}

bool Usable(HWND control) { return IsWindowVisible(control) && IsWindowEnabled(control); }

LRESULT DialogCode(HWND control, const MSG* msg) {
    // Without a message the reply describes the control in general. Callers use its DLGC_BUTTON,
    // DLGC_RADIOBUTTON and DLGC_STATIC bits to tell kinds of control apart without looking at
    // class names.
    return SendMessageW(control, WM_GETDLGCODE, msg ? msg->wParam : 0, reinterpret_cast<LPARAM>(msg));
}

// The id Enter presses: the focused push button's, else DM_GETDEFID's, else the default push button's, else IDOK.
int DefaultId(HWND dialog, HWND focus) {
    if (focus && IsChild(dialog, focus) && IsPushButton(focus)) return GetDlgCtrlID(focus);
    // Sent as a message so that the dialog procedure can name its own default before
    // DefaultDialogMessage searches the children. The high word tells a real answer from a plain
    // 0: a default button with id 7 comes back as MAKELONG(7, DC_HASDEFID).
    const LRESULT def = SendMessageW(dialog, DM_GETDEFID, 0, 0);
    if (HIWORD(def) == DC_HASDEFID) return LOWORD(def);
    return IDOK;
}

void Click(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    // A disabled button swallows the press, but a missing one does not: WM_COMMAND still goes out
    // with a null control handle. Escape or WM_CLOSE therefore reaches a dialog that has no cancel
    // button.
    if (control && !IsWindowEnabled(control)) return;
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
}

// The character an "&" marks in a control's text (upper case), 0 when none does; "&&" is a plain "&".
wchar_t MnemonicOf(HWND control) {
    wchar_t text[256] = {};
    GetWindowTextW(control, text, 256);
    // Both characters must be present, so a lone "&" at the end of the text marks nothing. For
    // "Save && E&xit" the first pair is skipped whole by the extra step below, and the result is
    // X.
    for (const wchar_t* p = text; p[0] && p[1]; ++p) {
        if (p[0] != L'&') continue;
        if (p[1] != L'&') return static_cast<wchar_t>(std::towupper(p[1]));
        ++p;
    }
    return 0;
}

// Focus moved by the keyboard onto a radio button goes to the checked one of its group, where there is one.
HWND CheckedRadioFor(HWND dialog, HWND control) {
    if (!(DialogCode(control, nullptr) & DLGC_RADIOBUTTON) || SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED)
        return control;
    // The walk ends when it comes back to the starting control, so that control must itself be
    // visible and enabled, as it is for both callers. If no radio button in the group is checked,
    // the focus stays where it was going.
    for (HWND c = GetNextDlgGroupItem(dialog, control, FALSE); c && c != control; c = GetNextDlgGroupItem(dialog, c, FALSE))
        if ((DialogCode(c, nullptr) & DLGC_RADIOBUTTON) && SendMessageW(c, BM_GETCHECK, 0, 0) == BST_CHECKED) return c;
    return control;
}

// An arrow key moves the focus within the group; an auto radio button it reaches is checked and says so.
void MoveInGroup(HWND dialog, HWND focus, bool previous) {
    HWND next = GetNextDlgGroupItem(dialog, focus, previous);
    // GetNextDlgGroupItem returns the control itself when nothing else in its group can take the
    // focus.
    if (!next || next == focus) return;
    SetFocus(next);
    // BM_CLICK is used rather than BM_SETCHECK because a click also notifies the dialog. A button
    // that is already checked is not clicked, which avoids a repeated notification; other kinds of
    // button only receive the focus.
    if (qwin32::ui::ButtonTypeOf(next) == BS_AUTORADIOBUTTON && SendMessageW(next, BM_GETCHECK, 0, 0) != BST_CHECKED)
        SendMessageW(next, BM_CLICK, 0, 0);
}

// The control whose text marks the character, looking from the one after the focus on and wrapping. A button is
// focused and pressed; a label (or group box) gives the focus to the control after it.
bool PressMnemonic(HWND dialog, HWND focus, wchar_t c) {
    const wchar_t key = static_cast<wchar_t>(std::towupper(c));
    std::vector<HWND> children;
    for (HWND h = GetWindow(dialog, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) children.push_back(h);
    const auto at = std::find(children.begin(), children.end(), focus);
    // With children A B C D and the focus on B the order becomes C D A B, so the focused control
    // is tried last and controls sharing a mnemonic take turns. If the focus is not a direct
    // child, the search starts at the first child.
    if (at != children.end()) std::rotate(children.begin(), at + 1, children.end());
    for (size_t i = 0; i < children.size(); ++i) {
        HWND control = children[i];
        if (!Usable(control)) continue;
        const LRESULT code = DialogCode(control, nullptr);
        const bool label = (code & DLGC_STATIC) || qwin32::ui::ButtonTypeOf(control) == BS_GROUPBOX;
        // The text of other controls, such as an edit field, is content and not a caption, so an
        // "&" in it means nothing here.
        if (!label && !(code & DLGC_BUTTON)) continue;
        // With SS_NOPREFIX an "&" is shown literally. The bit is tested for statics only, since
        // button styles give the same bit another meaning.
        if ((code & DLGC_STATIC) && (GetWindowLongW(control, GWL_STYLE) & SS_NOPREFIX)) continue;
        // MnemonicOf gives 0 for a text without a mark. The caller passes only characters above
        // the space, so that 0 cannot match.
        if (MnemonicOf(control) != key) continue;
        if (!label) {
            SetFocus(control);
            SendMessageW(control, BM_CLICK, 0, 0);
            return true;
        }
        // Looks only at later siblings, without wrapping, and does not require WS_TABSTOP. If no
        // control follows, the focus stays put but the key still counts as used.
        for (HWND next = GetWindow(control, GW_HWNDNEXT); next; next = GetWindow(next, GW_HWNDNEXT))
            if (Usable(next) && !(DialogCode(next, nullptr) & DLGC_STATIC) && qwin32::ui::ButtonTypeOf(next) != BS_GROUPBOX) {
                SetFocus(CheckedRadioFor(dialog, next));
                break;
            }
        return true;
    }
    return false;
}

// Handles what the dialog procedure left unanswered, or everything while none is installed. Calls
// that can send messages back to a dialog, such as SetFocus, are made with g_mutex released; a
// nested handler here would otherwise block on the same lock.
LRESULT DefaultDialogMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CLOSE:
        // Closing the dialog is pressing its cancel button.
        Click(dialog, IDCANCEL);
        return 0;
    case DM_GETDEFID: {
        // The first matching child wins. The plain 0 returned when there is none makes DefaultId
        // fall back to IDOK.
        for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            if (IsPushButton(c) && (GetWindowLongW(c, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
                return MAKELONG(GetDlgCtrlID(c), DC_HASDEFID);
        }
        return 0;
    }
    case WM_ERASEBKGND: {
        RECT r;
        GetClientRect(dialog, &r);
        // The dialog asks itself for the brush, so its procedure can colour the background by
        // answering WM_CTLCOLORDLG. Otherwise the brush comes from DefaultControlColor through the
        // case below.
        auto brush = reinterpret_cast<HBRUSH>(SendMessageW(dialog, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(dialog)));
        FillRect(reinterpret_cast<HDC>(wParam), &r, brush ? brush : GetSysColorBrush(COLOR_3DFACE));
        return 1;
    }
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORMSGBOX:
        return reinterpret_cast<LRESULT>(qwin32::ui::DefaultControlColor(reinterpret_cast<HDC>(wParam)));
    case WM_ACTIVATE:
        // The dialog keeps the control that had the focus and gives it back when it is active again.
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            std::lock_guard<std::mutex> lock(g_mutex);
            // A focus outside this dialog is not recorded, so the control remembered earlier is
            // kept.
            if (DialogState* s = StateOf(dialog); s && focus && IsChild(dialog, focus)) s->focus = focus;
        }
        return DefWindowProcW(dialog, message, wParam, lParam);
    case WM_SETFOCUS: {
        HWND target = nullptr;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            if (DialogState* s = StateOf(dialog)) target = s->focus;
        }
        // The remembered control may have been destroyed since, and its handle may now belong to
        // another window; the IsChild test covers that. The first tab stop stands in for it.
        if (!target || !IsWindow(target) || !IsChild(dialog, target)) target = GetNextDlgTabItem(dialog, nullptr, FALSE);
        if (target) SetFocus(target);
        return 0;
    }
    case WM_SETFONT: {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (DialogState* s = StateOf(dialog)) s->font = reinterpret_cast<HFONT>(wParam);
        return 0;
    }
    case WM_GETFONT: {
        std::lock_guard<std::mutex> lock(g_mutex);
        DialogState* s = StateOf(dialog);
        return s ? reinterpret_cast<LRESULT>(s->font) : 0;
    }
    case WM_NCDESTROY: {
        HFONT owned = nullptr;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            if (DialogState* s = StateOf(dialog); s && s->ownsFont) owned = s->font;
            // WM_NCDESTROY is the last message a window gets. From here on EndDialog and
            // MapDialogRect treat the handle as invalid, and Ended reports false.
            g_dialogs.erase(dialog);
        }
        if (owned) DeleteObject(owned);
        return DefWindowProcW(dialog, message, wParam, lParam);
    }
    default: return DefWindowProcW(dialog, message, wParam, lParam);
    }
}

LRESULT CALLBACK DialogWindowProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefDlgProcW(dialog, message, wParam, lParam);
}

void RegisterDialogClass() {
    // The static initializer runs once even when several threads arrive together. A failed
    // registration is not retried; CreateWindowExW then fails and MakeDialog returns null.
    static const bool registered = [] {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.style = CS_DBLCLKS | CS_SAVEBITS;
        wc.lpfnWndProc = DialogWindowProc;
        wc.cbWndExtra = DLGWINDOWEXTRA + 2;  // three pointer-sized slots: DWLP_MSGRESULT, DWLP_DLGPROC, DWLP_USER
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = kDialogClass;
        return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
}

// The average character width ("A".."Z", "a".."z") and the line height of the font, as dialog units count them.
SIZE BaseUnitsOf(HFONT font) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW tm = {};
    GetTextMetricsW(dc, &tm);
    static const wchar_t kLetters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE extent = {};
    GetTextExtentPoint32W(dc, kLetters, 52, &extent);
    // The font must be out of the DC before the DC goes, because a font still selected into a DC
    // cannot be deleted properly.
    SelectObject(dc, old);
    DeleteDC(dc);
    // The 52 letters divided by 26 give the width of two average letters, and adding 1 before
    // halving rounds to the nearest pixel. An extent of 338 gives 13, then (13 + 1) / 2 = 7; an
    // extent of 312 gives 12, then 6.
    return SIZE{(extent.cx / 26 + 1) / 2, tm.tmHeight};
}

// MulDiv rounds to the nearest integer and does not overflow in between. With a horizontal base of
// 6, 50 units become 75 pixels and 7 units become 11 (10.5 rounded up).
int Scale(int units, int base, int divisor) { return MulDiv(units, base, divisor); }

// Builds the dialog hidden: window, state entry, final size, procedure, controls, then
// WM_INITDIALOG and the focus. Returns null when the template is missing, a window cannot be
// created, or the procedure destroys the dialog during WM_INITDIALOG.
HWND MakeDialog(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param, bool modal) {
    qwin32::DialogTemplate t;
    if (!qwin32::FindDialogTemplate(instance, name, &t)) return nullptr;
    qwin32::RegisterSystemClasses();
    RegisterDialogClass();
    HFONT font = nullptr;
    bool ownsFont = false;
    if ((t.style & DS_SETFONT) && !t.fontFace.empty()) {
        // Converts points to pixels at 96 per inch: 9 points give -12. The negative sign asks for
        // that character height and not for the height of the whole line cell.
        font = CreateFontW(-MulDiv(t.pointSize, 96, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0,
                           0, 0, t.fontFace.c_str());
        ownsFont = font != nullptr;
    }
    if (!font) font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    const SIZE base = BaseUnitsOf(font);
    const bool child = (t.style & WS_CHILD) != 0;
    // WS_VISIBLE is held back so that the dialog is not seen half built. A modeless dialog is
    // shown at the end of this function, a modal one by DialogBoxParamW.
    const DWORD style = t.style & ~static_cast<DWORD>(WS_VISIBLE);
    // The template's rectangle is the client area; place it relative to the owner's client area, or centred.
    const int width = Scale(t.cx, base.cx, 4), height = Scale(t.cy, base.cy, 8);
    POINT origin = {Scale(t.x, base.cx, 4), Scale(t.y, base.cy, 8)};
    // A child's position is already relative to its parent, and DS_ABSALIGN asks for screen
    // coordinates, so neither is converted.
    if (owner && !child && !(t.style & DS_ABSALIGN)) ClientToScreen(owner, &origin);
    const std::wstring className = t.className.empty() ? kDialogClass : t.className;
    HWND dialog = CreateWindowExW(t.exStyle, className.c_str(), t.caption.c_str(), style, origin.x, origin.y, width, height,
                                  owner, nullptr, instance, nullptr);
    if (!dialog) {
        if (ownsFont) DeleteObject(font);
        return nullptr;
    }
    {
        // The entry must exist before the dialog procedure runs, since the procedure may call
        // MapDialogRect or EndDialog from WM_INITDIALOG.
        std::lock_guard<std::mutex> lock(g_mutex);
        DialogState& s = g_dialogs[dialog];
        s.font = font;
        s.ownsFont = ownsFont;
        s.baseUnits = base;
        s.modal = modal;
    }
    // Grow the window by its frame so that the client area has the template's size.
    RECT window, client;
    GetWindowRect(dialog, &window);
    GetClientRect(dialog, &client);
    // A client rectangle starts at 0,0, so its right and bottom are its size. A window made 300
    // wide with a client width of 294 has a frame of 6 and is resized to 306, leaving 300 for the
    // client area.
    const int frameX = (window.right - window.left) - client.right, frameY = (window.bottom - window.top) - client.bottom;
    int x = origin.x, y = origin.y;
    if (t.style & DS_CENTER) {
        RECT area;
        if (owner && !child) GetWindowRect(owner, &area);
        else SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
        // Centres the outer size, frame included: in an area 1920 wide, a client width of 300 with
        // a frame of 6 starts at (1920 - 306) / 2 = 807.
        x = area.left + (area.right - area.left - width - frameX) / 2;
        y = area.top + (area.bottom - area.top - height - frameY) / 2;
    }
    SetWindowPos(dialog, nullptr, x, y, width + frameX, height + frameY, SWP_NOZORDER | SWP_NOACTIVATE);
    // Installed only now, so the procedure does not see the messages of creation and sizing.
    // WM_SETFONT is the first message sent to it here, ahead of WM_INITDIALOG.
    SetWindowLongPtrW(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
    SendMessageW(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    for (const auto& item : t.items) {
        HWND control = CreateWindowExW(item.exStyle | WS_EX_NOPARENTNOTIFY, item.className.c_str(), item.text.c_str(),
                                       item.style | WS_CHILD, Scale(item.x, base.cx, 4), Scale(item.y, base.cy, 8),
                                       Scale(item.cx, base.cx, 4), Scale(item.cy, base.cy, 8), dialog,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(item.id)), instance, nullptr);
        if (!control) {
            // DS_NOFAILCREATE accepts a dialog with controls missing. Otherwise one failure gives
            // up the whole dialog; the error is set after DestroyWindow so that the cleanup cannot
            // overwrite it.
            if (t.style & DS_NOFAILCREATE) continue;
            DestroyWindow(dialog);
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE);
    const LRESULT focus = SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
    // The procedure may have destroyed the dialog while handling WM_INITDIALOG.
    if (!IsWindow(dialog)) return nullptr;
    // Answering TRUE puts the focus on the first tab stop (a hidden child dialog leaves it alone).
    if (focus && (!(t.style & DS_CONTROL) || (t.style & WS_VISIBLE))) {
        // Looked up again because WM_INITDIALOG may have hidden, disabled or added controls since
        // the first search. A procedure that answers FALSE keeps whatever focus it set itself.
        first = GetNextDlgTabItem(dialog, nullptr, FALSE);
        if (first) {
            SetFocus(first);
            std::lock_guard<std::mutex> lock(g_mutex);
            if (DialogState* s = StateOf(dialog)) s->focus = first;
        }
    }
    if ((t.style & WS_VISIBLE) && !modal) ShowWindow(dialog, SW_SHOW);
    return dialog;
}

// Leaves *result untouched when it returns false, which includes a dialog whose entry is already
// gone.
bool Ended(HWND dialog, INT_PTR* result) {
    std::lock_guard<std::mutex> lock(g_mutex);
    DialogState* s = StateOf(dialog);
    if (!s || !s->ended) return false;
    *result = s->result;
    return true;
}

}  // namespace

LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(dialog, DWLP_DLGPROC));
    if (proc) {
        // Cleared so that a value left from an earlier message is not returned for this one. A
        // message sent to the dialog from inside the procedure clears it too, so the procedure
        // should store its answer after making such calls.
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
        const INT_PTR handled = qwin32::CallProcedure(proc, dialog, message, wParam, lParam);
        if (handled) {
            if (AnswersDirectly(message)) return handled;
            // The procedure may have destroyed its dialog, and the window's extra memory went with
            // it.
            return IsWindow(dialog) ? GetWindowLongPtrW(dialog, DWLP_MSGRESULT) : 0;
        }
        if (!IsWindow(dialog)) return 0;
    }
    return DefaultDialogMessage(dialog, message, wParam, lParam);
}

// Makes a modeless dialog and returns at once. The caller's own message loop has to pass messages
// to IsDialogMessageW for keyboard navigation, and must end the dialog with DestroyWindow, because
// EndDialog only hides it.
HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param) {
    return MakeDialog(instance, name, owner, proc, param, false);
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param) {
    if (owner && !IsWindow(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    HWND dialog = MakeDialog(instance, name, owner, proc, param, true);
    if (!dialog) return -1;
    // The owner takes no input while the dialog runs.
    const bool disabled = owner && IsWindowEnabled(owner);
    if (disabled) EnableWindow(owner, FALSE);
    INT_PTR result = IDCANCEL;
    bool quit = false;
    int quitCode = 0;
    // If the procedure called EndDialog during WM_INITDIALOG, the dialog is not shown and the loop
    // is skipped.
    if (!Ended(dialog, &result)) {
        ShowWindow(dialog, SW_SHOW);
        SetActiveWindow(dialog);
        const bool idleMessages = !(GetWindowLongW(dialog, GWL_STYLE) & DS_NOIDLEMSG);
        while (IsWindow(dialog) && (!owner || IsWindow(owner))) {
            if (Ended(dialog, &result)) break;
            MSG msg;
            // The null window takes messages for the whole thread, so its other windows keep
            // working while the dialog runs.
            if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                // The quit message is removed here but remembered, and posted again after the
                // cleanup so that the outer message loop ends as well.
                if (msg.message == WM_QUIT) {
                    quit = true;
                    quitCode = static_cast<int>(msg.wParam);
                    break;
                }
                if (!IsDialogMessageW(dialog, &msg)) {
                    TranslateMessage(&msg);
                    DispatchMessageW(&msg);
                }
                continue;
            }
            if (owner && idleMessages) SendMessageW(owner, WM_ENTERIDLE, MSGF_DIALOGBOX, reinterpret_cast<LPARAM>(dialog));
            // The owner's WM_ENTERIDLE handler can run code that ends the dialog or destroys
            // either window. The conditions are tested again, and the queue is checked once more
            // below, so that the wait does not begin with work pending.
            if (!IsWindow(dialog) || (owner && !IsWindow(owner)) || Ended(dialog, &result)) continue;
            if (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) continue;
            qwin32::ui::WaitForModalInput();  // wakes for toolkit events and window timers
        }
    }
    // A dialog whose owner went away, or that was destroyed without EndDialog, answers IDCANCEL.
    if (!Ended(dialog, &result)) result = IDCANCEL;
    // The owner is enabled before the dialog is destroyed. In the other order the system would
    // find it disabled and could activate some other window.
    if (disabled && IsWindow(owner)) EnableWindow(owner, TRUE);
    if (IsWindow(dialog)) {
        if (owner && IsWindow(owner) && GetActiveWindow() == dialog) SetActiveWindow(owner);
        DestroyWindow(dialog);
    }
    if (quit) PostQuitMessage(quitCode);
    return result;
}

// Records the result and hides the dialog; DialogBoxParamW destroys it after the current message
// returns. A second call before the loop notices replaces the result. ShowWindow runs outside the
// lock because it sends messages to the dialog.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        DialogState* s = StateOf(dialog);
        if (!s) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        s->ended = true;
        s->result = result;
    }
    ShowWindow(dialog, SW_HIDE);
    PostMessageW(dialog, WM_NULL, 0, 0);  // the modal loop looks again
    return TRUE;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    std::vector<HWND> children;
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) children.push_back(c);
    const size_t n = children.size();
    if (n == 0) return nullptr;
    // The search runs from the control on (reaching itself last); without one, from the first control (the last one
    // going back).
    const auto found = std::find(children.begin(), children.end(), control);
    // With 4 children and the control at index 1, going forward tries 2, 3, 0, 1 and going back
    // tries 0, 3, 2, 1. Without a control, forward starts from index 3 so that step 1 lands on 0,
    // and back starts from 0 so that it lands on 3.
    const size_t at = found != children.end() ? static_cast<size_t>(found - children.begin()) : previous ? 0 : n - 1;
    for (size_t step = 1; step <= n; ++step) {
        HWND candidate = children[previous ? (at + n - step) % n : (at + step) % n];
        if (Usable(candidate) && (GetWindowLongW(candidate, GWL_STYLE) & WS_TABSTOP)) return candidate;
    }
    return nullptr;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
    if (!IsWindow(dialog) || !control || GetParent(control) != dialog) return nullptr;
    size_t at = 0;
    const std::vector<HWND> group = qwin32::ui::GroupOf(control, &at);
    for (size_t step = 1; step < group.size(); ++step) {
        // Wraps inside the group: from index 0 of 3, going back gives (0 + 3 - 1) % 3 = 2.
        HWND candidate = group[(at + (previous ? group.size() - step : step)) % group.size()];
        if (Usable(candidate)) return candidate;
    }
    return control;
}

std::vector<HWND> qwin32::ui::GroupOf(HWND control, size_t* index) {
    std::vector<HWND> children;
    HWND parent = GetParent(control);
    for (HWND h = parent ? GetWindow(parent, GW_CHILD) : nullptr; h; h = GetWindow(h, GW_HWNDNEXT)) children.push_back(h);
    const auto it = std::find(children.begin(), children.end(), control);
    if (it == children.end()) {
        *index = 0;
        return {control};
    }
    // From the control with WS_GROUP at or before this one to the next control with WS_GROUP.
    auto startsGroup = [](HWND h) { return (GetWindowLongW(h, GWL_STYLE) & WS_GROUP) != 0; };
    auto first = it;
    while (first != children.begin() && !startsGroup(*first)) --first;
    // The search starts after the control, so its own WS_GROUP does not end the group. For
    // children A* B C D*, with * for WS_GROUP, asking for B gives A B C and index 1.
    auto end = std::find_if(it + 1, children.end(), startsGroup);
    *index = static_cast<size_t>(it - first);
    return std::vector<HWND>(first, end);
}

// FALSE means the message is not for this dialog and the caller must dispatch it. TRUE means it is
// finished, even when it was only translated and dispatched here, so the caller must not dispatch
// it again.
BOOL IsDialogMessageW(HWND dialog, LPMSG msg) {
    if (!msg || !IsWindow(dialog) || (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd))) return FALSE;
    const UINT m = msg->message;
    const WPARAM key = msg->wParam;
    const bool keyDown = m == WM_KEYDOWN;
    if (keyDown || m == WM_CHAR || m == WM_SYSCHAR) {
        // The real message is passed along, so a control can decide key by key, for example
        // claiming Enter but not Escape.
        const LRESULT code = msg->hwnd ? SendMessageW(msg->hwnd, WM_GETDLGCODE, key, reinterpret_cast<LPARAM>(msg)) : 0;
        const bool wantsAll = (code & DLGC_WANTALLKEYS) != 0;
        HWND focus = GetFocus();
        if (!IsChild(dialog, focus)) focus = nullptr;
        const bool navigation = m != WM_SYSCHAR && (keyDown ? (key == VK_TAB || key == VK_RETURN || key == VK_ESCAPE)
                                                            : (key == L'\t' || key == L'\r' || key == 0x1B));
        if (navigation) {
            // VK_TAB and L'\t' are both 9, so this holds for the key as well as for its character.
            const bool tab = key == VK_TAB;
            // DLGC_WANTTAB keeps only Tab for the control, while DLGC_WANTALLKEYS keeps Enter and
            // Escape too.
            if ((tab && !(code & DLGC_WANTTAB) && !wantsAll) || (!tab && !wantsAll)) {
                if (keyDown) {
                    if (tab) {
                        const bool back = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
                        // A group of radio buttons is one stop: Tab leaves it from its last control, Shift+Tab from
                        // its first.
                        HWND from = focus;
                        if (focus && (DialogCode(focus, nullptr) & DLGC_RADIOBUTTON)) {
                            size_t at = 0;
                            const std::vector<HWND> group = qwin32::ui::GroupOf(focus, &at);
                            // With radio buttons R1 R2 R3 and the focus on R1, Tab searches from
                            // R3 and so lands beyond the group. Searching from R1 could stop at R2
                            // if that is a tab stop.
                            from = back ? group.front() : group.back();
                        }
                        if (HWND next = GetNextDlgTabItem(dialog, from, back)) SetFocus(CheckedRadioFor(dialog, next));
                    } else if (key == VK_RETURN) {
                        Click(dialog, DefaultId(dialog, focus));
                    } else {
                        Click(dialog, IDCANCEL);
                    }
                }
                return TRUE;  // the key and its character are the dialog's
            }
        }
        const bool arrow = keyDown && (key == VK_LEFT || key == VK_UP || key == VK_RIGHT || key == VK_DOWN);
        if (arrow && focus && !(code & (DLGC_WANTARROWS | DLGC_WANTALLKEYS))) {
            MoveInGroup(dialog, focus, key == VK_LEFT || key == VK_UP);
            return TRUE;
        }
        // A mnemonic: typed with Alt, or alone when the focused control takes no characters.
        const bool typed = m == WM_SYSCHAR || (m == WM_CHAR && !(code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS)));
        // Space and control characters are left out, so Space still reaches a focused button. A
        // character that no control marks falls through to normal dispatch.
        if (typed && key > L' ' && PressMnemonic(dialog, focus, static_cast<wchar_t>(key))) return TRUE;
    }
    // An unclaimed key press is translated here, and the character it produces comes back through
    // this function as WM_CHAR or WM_SYSCHAR for the mnemonic test.
    TranslateMessage(msg);
    DispatchMessageW(msg);
    return TRUE;
}

BOOL MapDialogRect(HWND dialog, LPRECT rect) {
    if (!rect) return FALSE;
    SIZE base;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        DialogState* s = StateOf(dialog);
        if (!s) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        base = s->baseUnits;
    }
    // With base units of 6 by 13, a right edge of 100 becomes 150 and a bottom edge of 50 becomes
    // 81 (81.25 rounded).
    rect->left = Scale(rect->left, base.cx, 4);
    rect->right = Scale(rect->right, base.cx, 4);
    rect->top = Scale(rect->top, base.cy, 8);
    rect->bottom = Scale(rect->bottom, base.cy, 8);
    return TRUE;
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
    HWND control = GetDlgItem(dialog, id);
    return control ? SetWindowTextW(control, text) : FALSE;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int size) {
    HWND control = GetDlgItem(dialog, id);
    if (!control) {
        // A missing control gives an empty string, so the caller can read the buffer without
        // testing the return value.
        if (buffer && size > 0) buffer[0] = L'\0';
        return 0;
    }
    return static_cast<UINT>(GetWindowTextW(control, buffer, size));
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND control = GetDlgItem(dialog, id);
    return control ? SendMessageW(control, message, wParam, lParam) : 0;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND control = GetDlgItem(dialog, id);
    if (!control) return FALSE;
    // BM_SETCHECK changes only this button: other radio buttons in its group keep their state, and
    // the dialog gets no click notification.
    SendMessageW(control, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    // A missing control answers 0, which reads the same as BST_UNCHECKED.
    return static_cast<UINT>(SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0));
}

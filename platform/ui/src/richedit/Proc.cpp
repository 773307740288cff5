// The rich edit control's window procedure: messages, keys, the mouse and links, and the class registration.
#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocumentFragment>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "Editor.h"
#include "qwin32.h"
#include "qwin32ui.h"
#include "winnls.h"

namespace qwin32::richedit {
namespace {

// Window messages enter at RichEditProc, which looks up the window's Editor in a map guarded by a
// mutex and hands the message to Editor::Handle. WM_NCCREATE puts the editor in the map and
// WM_NCDESTROY takes it out; outside that span the window gets default handling. Handle answers
// from the editor's fields or passes the work to helpers for keys, links, text and printing.
// Callers speak in character positions (cp) while the document is worked on in Qt positions, so
// QtPos and Cp convert at each crossing; the two differ where a character takes a surrogate pair.
bool Held(int key) { return (GetKeyState(key) & 0x8000) != 0; }

// Built on first use, so it does not depend on the order in which static objects of different
// files are initialized.
std::mutex& EditorsMutex() {
    static std::mutex mutex;
    return mutex;
}
// The map is allocated once and never deleted, so static destruction at process exit does not tear
// down editors still in it. Hold EditorsMutex around each use of the reference it returns.
std::unordered_map<HWND, std::shared_ptr<Editor>>& Editors() {
    static auto* editors = new std::unordered_map<HWND, std::shared_ptr<Editor>>;
    return *editors;
}


// Copies text and a terminator into a buffer of size characters; answers the characters copied.
LRESULT CopyOut(const std::wstring& text, LPWSTR buffer, size_t size) {
    // The size includes room for the terminator, so a size of 0 leaves nothing to write and the
    // buffer untouched.
    if (!buffer || size == 0) return 0;
    // A text of 5 characters and a size of 4 gives n = 3: three characters, the terminator at
    // index 3, and an answer of 3.
    const size_t n = std::min(text.size(), size - 1);
    std::copy_n(text.data(), n, buffer);
    buffer[n] = L'\0';
    return static_cast<LRESULT>(n);
}

LRESULT CALLBACK RichEditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        // The editor is constructed before the lock is taken. The mutex is not recursive, so a
        // constructor that came back to FindEditor while it was held would deadlock.
        auto editor = std::make_shared<Editor>(hwnd);
        std::lock_guard<std::mutex> lock(EditorsMutex());
        Editors()[hwnd] = editor;
        return TRUE;
    }
    std::shared_ptr<Editor> editor = FindEditor(hwnd);  // keeps it alive while a notification's handler destroys the window
    // Reached by messages that come before WM_NCCREATE has stored the editor or after WM_NCDESTROY
    // has erased it.
    if (!editor) return DefWindowProcW(hwnd, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        std::lock_guard<std::mutex> lock(EditorsMutex());
        // This drops only the map's reference. The local one above still holds the editor, so if
        // it is the last, the destructor runs as the procedure returns, after the lock has been
        // released.
        Editors().erase(hwnd);
        return 0;
    }
    return editor->Handle(message, wParam, lParam);
}

}  // namespace

// The reference is copied under the lock, so the editor found stays alive for the caller even if
// the window is destroyed meanwhile. Answers null for a window that has no editor.
std::shared_ptr<Editor> FindEditor(HWND hwnd) {
    std::lock_guard<std::mutex> lock(EditorsMutex());
    auto it = Editors().find(hwnd);
    return it == Editors().end() ? nullptr : it->second;
}

void Register() {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    // Without this style the system sends no WM_LBUTTONDBLCLK, and a double click would not select
    // a word.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = RichEditProc;
    // No class cursor: WM_SETCURSOR sets the I-beam, or the hand over a link.
    wc.lpszClassName = RICHEDIT_CLASSW;
    WNDCLASSEXW existing = {};
    existing.cbSize = sizeof existing;
    if (!GetClassInfoExW(nullptr, RICHEDIT_CLASSW, &existing)) RegisterClassExW(&wc);
    qwin32::RegisterBuiltInModule(L"riched20.dll", {});
}

namespace {

// platform_ui registers the class when it is loaded; RICHED20.DLL is a built-in module, so LoadLibrary of it
// succeeds wherever the class exists.
[[maybe_unused]] const bool kRegistered = [] {
    Register();
    return true;
}();

}  // namespace

// A case that returns gives the message's final answer; one that breaks, such as WM_DESTROY, and
// messages not listed go on to DefWindowProcW at the end. FollowLayout comes first so that it has
// run before any case reads the layout.
LRESULT Editor::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    FollowLayout();
    switch (message) {
    case WM_CREATE: {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        scrollBar_ = (Style() & WS_VSCROLL) != 0;
        Relayout();
        // Whole pixels, rounded up; the small subtraction keeps rounding noise from adding one, so
        // 20.0000001 gives 20 and not 21. It is taken before the window's initial text is set, so
        // it is the height of the empty document.
        notifiedHeight_ = static_cast<int>(std::ceil(ContentHeight() - 1e-6));
        if (create && create->lpszName && *create->lpszName) SetText(create->lpszName);
        if (!(Style() & ES_NOOLEDRAGDROP)) RegisterDropTarget();
        return 0;
    }
    case WM_DESTROY:
        // The objects go with the window, each through the callback; then the callback itself.
        RevokeDropTarget();
        ReleaseAllObjects();
        if (callback_) callback_->Release();
        // Cleared so that later messages to the dying window do not find a pointer whose reference
        // is gone.
        callback_ = nullptr;
        break;
    case WM_SIZE:
        Relayout();
        Changed(false);
        return 0;
    case WM_PAINT: Paint(); return 0;
    case WM_SETREDRAW: SetRedraw(wParam != 0); return 0;
    // Nonzero tells the system that the background needs no erasing, so nothing is painted ahead
    // of WM_PAINT.
    case WM_ERASEBKGND: return 1;
    case WM_SETFOCUS:
        focused_ = true;
        UpdateCaret();
        InvalidateRect(hwnd_, nullptr, FALSE);
        // The notification goes last, so a handler in the parent finds the focus state already
        // changed.
        Command(EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        focused_ = false;
        // The caret is shared by the windows of a thread, so it is destroyed only if this editor
        // made it.
        if (caretMade_) DestroyCaret();
        caretMade_ = false;
        InvalidateRect(hwnd_, nullptr, FALSE);
        Command(EN_KILLFOCUS);
        return 0;
    case WM_SETTEXT:
        SetText(lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"");
        return TRUE;
    case WM_GETTEXT: return CopyOut(Text(0, Length(), true), reinterpret_cast<LPWSTR>(lParam), wParam);
    // Three paragraphs of one letter each have a Length() of 5, with each break counted once; two
    // breaks more make 7, the size of the text WM_GETTEXT copies out.
    case WM_GETTEXTLENGTH: return Length() + doc_.blockCount() - 1;  // each paragraph break counts "\r\n"
    case WM_SETFONT:
        SetFontMessage(reinterpret_cast<HFONT>(wParam));
        return 0;
    case WM_GETFONT: return 0;
    case WM_CHAR: Char(static_cast<wchar_t>(wParam)); return 0;
    case WM_KEYDOWN: return KeyDown(wParam);
    // On a dialog the edit takes the characters (no mnemonics) and the arrows; Tab, Enter and Escape stay the dialog's.
    case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL;
    case WM_COPY: Copy(false); return 0;
    case WM_CUT: Copy(true); return 0;
    case WM_PASTE: Paste(); return 0;
    case WM_CLEAR:
        // The selection is checked first because UserDelete(true, ...) is also what the Delete key
        // calls, which without a selection acts on the text after the caret.
        if (!(Style() & ES_READONLY) && cursor_.hasSelection()) UserDelete(true, false);
        return 0;
    case WM_UNDO:
    case EM_UNDO: {
        // Read before the undo, since undoing the last step empties the stack; the answer says
        // whether there was anything to undo.
        const bool could = doc_.isUndoAvailable();
        DoUndo(false);
        return could;
    }
    case EM_REDO: {
        const bool could = doc_.isRedoAvailable();
        DoUndo(true);
        return could;
    }
    case EM_CANUNDO: return doc_.isUndoAvailable();
    case EM_CANREDO: return doc_.isRedoAvailable();
    case EM_EMPTYUNDOBUFFER:
        doc_.clearUndoRedoStacks();
        return 0;
    case EM_STOPGROUPTYPING: typing_ = false; return 0;
    case EM_GETMODIFY: return modified_;
    case EM_SETMODIFY: modified_ = wParam != 0; return 0;
    case EM_SETREADONLY: {
        LONG style = GetWindowLongW(hwnd_, GWL_STYLE);
        style = wParam ? (style | ES_READONLY) : (style & ~ES_READONLY);
        SetWindowLongW(hwnd_, GWL_STYLE, style);
        UpdateCaret();
        return TRUE;
    }
    case EM_REPLACESEL: {
        const auto* text = reinterpret_cast<LPCWSTR>(lParam);
        ReplaceSelection(text ? text : L"", wParam ? Undo::Step : Undo::None);
        // Steps recorded before a replacement that cannot be undone would be applied to text they
        // no longer match, so the stacks are emptied.
        if (!wParam) doc_.clearUndoRedoStacks();
        return 0;
    }
    case EM_SETTEXTEX: {
        const auto* info = reinterpret_cast<const SETTEXTEX*>(wParam);
        if (!info) return 0;
        std::wstring text;
        if (lParam && info->codepage == 1200) {
            text = reinterpret_cast<LPCWSTR>(lParam);
        } else if (lParam) {
            const auto* bytes = reinterpret_cast<LPCSTR>(lParam);
            // The length of -1 makes the count include the terminator, which is cut off again
            // after the conversion: "abc" gives n = 4 and a text of 3. A conversion that fails
            // gives 0 and leaves the text empty.
            const int n = MultiByteToWideChar(info->codepage, 0, bytes, -1, nullptr, 0);
            if (n > 0) {
                text.resize(static_cast<size_t>(n));
                MultiByteToWideChar(info->codepage, 0, bytes, -1, text.data(), n);
                text.resize(static_cast<size_t>(n - 1));
            }
        }
        // With ST_SELECTION only the selection is replaced, and the undo steps survive only if
        // ST_KEEPUNDO is given too; otherwise the text is set as WM_SETTEXT would set it.
        if (info->flags & ST_SELECTION) {
            ReplaceSelection(text, (info->flags & ST_KEEPUNDO) ? Undo::Step : Undo::None);
            if (!(info->flags & ST_KEEPUNDO)) doc_.clearUndoRedoStacks();
        } else {
            SetText(text);
        }
        return 1;
    }
    case EM_GETTEXTRANGE: {
        auto* range = reinterpret_cast<TEXTRANGEW*>(lParam);
        if (!range || !range->lpstrText) return 0;
        const int to = range->chrg.cpMax < 0 ? Length() : range->chrg.cpMax;
        const std::wstring text = Text(range->chrg.cpMin, to, false);
        // The message carries no buffer size, so the copy is bounded by the text alone: the caller
        // must provide room for the whole range and a terminator.
        return CopyOut(text, range->lpstrText, text.size() + 1);
    }
    case EM_GETSELTEXT: {
        const std::wstring text = Text(SelMin(), SelMax(), false);
        return CopyOut(text, reinterpret_cast<LPWSTR>(lParam), text.size() + 1);
    }
    case EM_GETTEXTEX: return GetTextEx(reinterpret_cast<const GETTEXTEX*>(wParam), reinterpret_cast<LPWSTR>(lParam));
    case EM_GETTEXTLENGTHEX: return GetTextLengthEx(reinterpret_cast<const GETTEXTLENGTHEX*>(wParam));
    case EM_GETLINE: {
        auto* buffer = reinterpret_cast<LPWSTR>(lParam);
        if (!buffer) return 0;
        // The caller puts the buffer's size, in characters, into its first word. It has to be read
        // here because the copy below overwrites it.
        const size_t size = static_cast<WORD>(buffer[0]);
        const int start = LineStart(static_cast<int>(wParam));
        if (start < 0) return 0;
        const int end = std::min(Length(), start + LineLength(start) + 1);
        std::wstring text = Text(start, end, false);
        // Text beyond the buffer's size is cut and no terminator is added, so the caller must go
        // by the count returned.
        if (text.size() > size) text.resize(size);
        std::copy(text.begin(), text.end(), buffer);
        return static_cast<LRESULT>(text.size());
    }

    case EM_EXSETSEL: {
        const auto* range = reinterpret_cast<const CHARRANGE*>(lParam);
        if (!range) return 0;
        int anchor = range->cpMin, active = range->cpMax;
        // 0 and -1 select everything, any other negative start puts the caret at the end of the
        // text, and a negative end alone reaches to the end: {5, -1} in a text of 20 selects 5 to
        // 20.
        if (anchor == 0 && active == -1) anchor = 0, active = Length();
        else if (anchor < 0) anchor = active = Length();
        else if (active < 0) active = Length();
        Select(anchor, active);
        return SelMax();
    }
    case EM_SETSEL: {
        int anchor = static_cast<int>(static_cast<LONG>(wParam)), active = static_cast<int>(lParam);
        // A negative start differs here from EM_EXSETSEL: it collapses the selection at its active
        // end, so -1 on a selection from 3 to 8 made forwards leaves the caret at 8.
        if (anchor == 0 && active == -1) active = Length();
        else if (anchor < 0) anchor = active = Active();
        else if (active < 0) active = Length();
        Select(anchor, active);
        return 0;
    }
    case EM_EXGETSEL: {
        auto* range = reinterpret_cast<CHARRANGE*>(lParam);
        if (range) *range = CHARRANGE{SelMin(), SelMax()};
        return 0;
    }
    case EM_GETSEL: {
        if (wParam) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(SelMin());
        if (lParam) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(SelMax());
        // The answer has 16 bits for each end, so larger positions are capped at 65535; a caller
        // with a longer text must read them through the two pointers.
        return MAKELONG(std::min(SelMin(), 0xFFFF), std::min(SelMax(), 0xFFFF));
    }
    case EM_SELECTIONTYPE: return SelectionType();
    case EM_HIDESELECTION:
        hideSelection_ = wParam != 0;
        InvalidateRect(hwnd_, nullptr, FALSE);
        return 0;

    case EM_SETCHARFORMAT: return SetCharFormat(wParam, reinterpret_cast<const CHARFORMAT2W*>(lParam));
    case EM_GETCHARFORMAT: return GetCharFormat(wParam, reinterpret_cast<CHARFORMAT2W*>(lParam));
    case EM_SETPARAFORMAT: return SetParaFormat(reinterpret_cast<const PARAFORMAT2*>(lParam));
    case EM_GETPARAFORMAT: return GetParaFormat(reinterpret_cast<PARAFORMAT2*>(lParam));
    case EM_SETBKGNDCOLOR: {
        // Taken before the fields change, as the answer is the color in use until now. Choosing
        // the system color leaves background_ as it was.
        const COLORREF previous = systemBackground_ ? GetSysColor(COLOR_WINDOW) : background_;
        systemBackground_ = wParam != 0;
        if (!wParam) background_ = static_cast<COLORREF>(lParam);
        InvalidateRect(hwnd_, nullptr, FALSE);
        return previous;
    }
    case EM_SETEVENTMASK: {
        const DWORD previous = eventMask_;
        eventMask_ = static_cast<DWORD>(lParam);
        return previous;
    }
    case EM_GETEVENTMASK: return eventMask_;
    case EM_SETLANGOPTIONS: langOptions_ = static_cast<DWORD>(lParam); return 1;
    case EM_GETLANGOPTIONS: return langOptions_;
    case EM_SETWORDWRAPMODE: {
        const DWORD previous = wordWrapMode_;
        wordWrapMode_ = static_cast<DWORD>(wParam);
        return previous;
    }
    case EM_GETWORDWRAPMODE: return wordWrapMode_;
    case EM_SETTARGETDEVICE:
        // A line width of 1 turns wrapping off; other values, 0 included, turn it on.
        wrap_ = lParam != 1;
        Relayout();
        Changed(false);
        return TRUE;
    case EM_SETOLECALLBACK: {
        auto* callback = reinterpret_cast<IRichEditOleCallback*>(lParam);
        // The new callback gains its reference before the old one loses its own, so setting the
        // same callback again cannot free it in between. Null just clears it.
        if (callback) callback->AddRef();
        if (callback_) callback_->Release();
        callback_ = callback;
        return TRUE;
    }
    case EM_GETOLEINTERFACE: {
        auto* out = reinterpret_cast<IRichEditOle**>(lParam);
        if (!out) return FALSE;
        // Made on first request and kept. The editor holds on to its own reference, and the AddRef
        // below gives the caller one that the caller must release.
        if (!ole_) ole_ = NewRichEditOle(hwnd_);
        ole_->AddRef();
        *out = ole_;
        return TRUE;
    }
    case EM_CANPASTE: return CanPaste(static_cast<UINT>(wParam));
    case EM_LIMITTEXT:
    case EM_EXLIMITTEXT: {
        const LPARAM value = message == EM_LIMITTEXT ? static_cast<LPARAM>(wParam) : lParam;
        // The two messages carry the limit in different parameters. Zero or a negative value means
        // 65536, and larger values are capped at what an int holds.
        limit_ = value > 0 ? static_cast<int>(std::min<LPARAM>(value, 0x7FFFFFFF)) : 65536;
        return 0;
    }
    case EM_GETLIMITTEXT: return limit_;
    case EM_SETMARGINS: {
        // The margin for EC_USEFONTINFO is half the default font's average character width, at
        // least one pixel: a width of 7 gives 3.
        const int average = std::max(1, QFontMetrics(ToQt(default_).font()).averageCharWidth() / 2);
        if (wParam & EC_LEFTMARGIN) marginLeft_ = LOWORD(lParam) == EC_USEFONTINFO ? average : LOWORD(lParam);
        if (wParam & EC_RIGHTMARGIN) marginRight_ = HIWORD(lParam) == EC_USEFONTINFO ? average : HIWORD(lParam);
        Relayout();
        Changed(false);
        return 0;
    }
    case EM_GETMARGINS: return MAKELONG(marginLeft_, marginRight_);
    case EM_GETRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        // The right edge is kept from falling left of the left one: with margins of 5 and a client
        // width of 8 both are 5, an empty rectangle and not an inverted one.
        if (r) *r = RECT{marginLeft_, 0, std::max(marginLeft_, ClientWidth() - marginRight_), ClientHeight()};
        return 0;
    }

    case EM_GETLINECOUNT: return LineCount();
    // A negative line means the caret's line, the active end of the selection; the three messages
    // below take a negative position as the selection's start instead.
    case EM_LINEINDEX: return LineStart(static_cast<int>(wParam) < 0 ? LineOfCp(Active()) : static_cast<int>(wParam));
    case EM_LINELENGTH: return LineLength(static_cast<int>(wParam) < 0 ? SelMin() : static_cast<int>(wParam));
    case EM_LINEFROMCHAR: return LineOfCp(static_cast<int>(wParam) < 0 ? SelMin() : static_cast<int>(wParam));
    case EM_EXLINEFROMCHAR: return LineOfCp(static_cast<int>(lParam) < 0 ? SelMin() : static_cast<int>(lParam));
    case EM_GETFIRSTVISIBLELINE: return FirstVisibleLine();
    case EM_POSFROMCHAR: {
        auto* point = reinterpret_cast<POINTL*>(wParam);
        if (!point) return 0;
        const POINT p = PosFromChar(static_cast<int>(lParam));
        *point = POINTL{p.x, p.y};
        return 0;
    }
    case EM_CHARFROMPOS: {
        const auto* point = reinterpret_cast<const POINTL*>(lParam);
        return point ? HitTest(POINT{point->x, point->y}, true) : 0;
    }
    case EM_FORMATRANGE: return FormatRange(static_cast<BOOL>(wParam), reinterpret_cast<const FORMATRANGE*>(lParam));
    case EM_REQUESTRESIZE:
        if (eventMask_ & ENM_REQUESTRESIZE) RequestResize();
        return 0;

    case WM_VSCROLL: return VScroll(LOWORD(wParam), HIWORD(wParam));
    case EM_SCROLL: {
        const int before = FirstVisibleLine();
        VScroll(static_cast<int>(wParam), 0);
        // The low word holds the lines moved as a signed 16-bit number, so one line up reads as
        // 0xFFFF, or -1. It comes from the first visible line before and after, so it counts what
        // really moved.
        return MAKELONG(static_cast<WORD>(FirstVisibleLine() - before), TRUE);
    }
    case EM_LINESCROLL: ScrollLines(static_cast<int>(lParam)); return TRUE;
    case EM_SCROLLCARET: ScrollCaret(); return 0;
    case EM_GETSCROLLPOS: {
        auto* p = reinterpret_cast<POINT*>(lParam);
        if (p) *p = POINT{0, scrollY_};
        return 1;
    }
    case EM_SETSCROLLPOS: {
        const auto* p = reinterpret_cast<const POINT*>(lParam);
        if (p) ScrollTo(p->y);
        return 1;
    }
    case WM_MOUSEWHEEL: {
        UINT lines = 3;
        SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
        // A positive delta is a turn away from the user and scrolls up, hence the minus.
        // Multiplying before dividing keeps finer wheels working: at 3 lines a notch, a delta of
        // 120 gives -3 and one of 40 gives -1.
        ScrollLines(-GET_WHEEL_DELTA_WPARAM(wParam) * static_cast<int>(lines) / WHEEL_DELTA);
        return 0;
    }

    case WM_SETCURSOR: {
        // The frame and child windows keep their default cursors.
        if (LOWORD(lParam) != HTCLIENT || reinterpret_cast<HWND>(wParam) != hwnd_) break;
        POINT p;
        // WM_SETCURSOR carries no mouse position, so it is asked for and turned into client
        // coordinates, which LinkMessage expects.
        GetCursorPos(&p);
        ScreenToClient(hwnd_, &p);
        LRESULT answer = 0;
        if (LinkMessage(message, wParam, lParam, p, &answer)) {
            // A nonzero answer means the parent dealt with the link message itself, and its cursor
            // must not be replaced by the hand.
            if (!answer) SetCursor(LoadCursorW(nullptr, IDC_HAND));
            return TRUE;
        }
        SetCursor(LoadCursorW(nullptr, IDC_IBEAM));
        return TRUE;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP: {
        const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        LRESULT answer = 0;
        // The message ends here only if the point is on a link and the parent answered nonzero;
        // otherwise a click on a link moves the caret like any other.
        if (LinkMessage(message, wParam, lParam, p, &answer) && answer) return 0;
        if (message == WM_LBUTTONDOWN) {
            if (GetFocus() != hwnd_) SetFocus(hwnd_);
            // A click on an object selects it.
            const int on = HitTest(p, true);
            // The hit can be the end of the text, where there is no character to look up.
            const Embedded* object = on < Length() ? ObjectAt(QtPos(on)) : nullptr;
            // HitTest can name the object for a point beside it, so the object's own rectangle is
            // checked as well. With Shift held the click extends the selection instead.
            if (object && !(wParam & MK_SHIFT) && ObjectRect(*object).contains(p.x, p.y)) {
                Select(on, on + 1);
                return 0;
            }
            // A press inside the selection may start dragging it out.
            const int inside = HitTest(p, true);
            // The last test leaves out presses below the text: with a content height of 100 and a
            // scroll position of 30, the text ends at 70 in the client area.
            if (!(wParam & MK_SHIFT) && cursor_.hasSelection() && inside >= SelMin() && inside < SelMax() &&
                p.y < static_cast<int>(ContentHeight()) - scrollY_) {
                // The selection is left alone until the mouse decides: moving far enough starts
                // the drag, and releasing the button first places the caret.
                pendingDrag_ = true;
                pressedAt_ = p;
                SetCapture(hwnd_);
                return 0;
            }
            // HitTest is called with true where the character under the point is wanted and with
            // false where a caret position is.
            const int at = HitTest(p, false);
            Select((wParam & MK_SHIFT) ? Anchor() : at, at);
            SetCapture(hwnd_);
            dragging_ = true;
        } else if (message == WM_LBUTTONDBLCLK) {
            SelectWord(HitTest(p, true));
        } else if (message == WM_MOUSEMOVE && pendingDrag_ && (wParam & MK_LBUTTON)) {
            // The pointer must leave a small box around the press, so a shaky click is not taken
            // for a drag: with a system drag width of 4, moving 3 pixels sideways is enough and 2
            // is not.
            if (std::abs(p.x - pressedAt_.x) > GetSystemMetrics(SM_CXDRAG) / 2 ||
                std::abs(p.y - pressedAt_.y) > GetSystemMetrics(SM_CYDRAG) / 2) {
                // Releasing the capture brings WM_CAPTURECHANGED, which clears pendingDrag_, so
                // the press is used up before the drag begins.
                if (GetCapture() == hwnd_) ReleaseCapture();
                StartDrag();
            }
        } else if (message == WM_LBUTTONUP && pendingDrag_) {
            // A click inside the selection without a drag places the caret there.
            pendingDrag_ = false;
            if (GetCapture() == hwnd_) ReleaseCapture();
            const int at = HitTest(p, false);
            Select(at, at);
        } else if (message == WM_MOUSEMOVE && dragging_ && (wParam & MK_LBUTTON)) {
            // Above or below the client area each mouse move scrolls one line first, so that the
            // hit test after it sees the new scroll position and the selection grows with the
            // view.
            if (p.y < 0) VScroll(SB_LINEUP, 0);
            else if (p.y >= ClientHeight()) VScroll(SB_LINEDOWN, 0);
            Select(Anchor(), HitTest(p, false));
        } else if (message == WM_LBUTTONUP && dragging_) {
            dragging_ = false;
            if (GetCapture() == hwnd_) ReleaseCapture();
        }
        return 0;
    }
    // If the capture goes elsewhere the button's release may never arrive here, so both kinds of
    // dragging end now.
    case WM_CAPTURECHANGED: dragging_ = false; pendingDrag_ = false; return 0;
    default: break;
    }
    return DefWindowProcW(hwnd_, message, wParam, lParam);
}

// ---- keys

void Editor::Char(wchar_t c) {
    // In a single-line control Enter and Tab are swallowed without inserting anything.
    if (c == L'\r') {
        if (Style() & ES_MULTILINE) UserInsert(L"\r");
        return;
    }
    if (c == L'\t') {
        if (Style() & ES_MULTILINE) UserInsert(L"\t");
        return;
    }
    if (c < 0x20 || c == 0x7F) return;  // control keys arrive as WM_KEYDOWN
    if (UserInsert(std::wstring(1, c))) ScrollCaret();
}

void Editor::Move(int op, bool extend, int count) {
    QTextCursor c = cursor_;
    const auto mode = extend ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor;
    const auto move = static_cast<QTextCursor::MoveOperation>(op);
    // Left and Right without Shift collapse a selection to its near edge instead of moving on:
    // from a selection of 4 to 9, Left goes to 4 and Right to 9. The other moves start from the
    // active end.
    if (!extend && c.hasSelection() && (move == QTextCursor::Left || move == QTextCursor::Right)) {
        const int to = move == QTextCursor::Left ? c.selectionStart() : c.selectionEnd();
        c.setPosition(to);
    } else {
        c.movePosition(move, mode, count);
    }
    SelectQt(c.anchor(), c.position());
    insertion_.reset();
    ScrollCaret();
}

LRESULT Editor::KeyDown(WPARAM key) {
    const bool shift = Held(VK_SHIFT), ctrl = Held(VK_CONTROL);
    switch (key) {
    case VK_LEFT: Move(ctrl ? QTextCursor::WordLeft : QTextCursor::Left, shift); return 0;
    case VK_RIGHT: Move(ctrl ? QTextCursor::WordRight : QTextCursor::Right, shift); return 0;
    case VK_UP: Move(QTextCursor::Up, shift); return 0;
    case VK_DOWN: Move(QTextCursor::Down, shift); return 0;
    case VK_HOME: Move(ctrl ? QTextCursor::Start : QTextCursor::StartOfLine, shift); return 0;
    case VK_END: Move(ctrl ? QTextCursor::End : QTextCursor::EndOfLine, shift); return 0;
    case VK_PRIOR:
    case VK_NEXT: {
        // The view and the caret move by a page; the caret keeps its place in the view.
        const int page = std::max(1, ClientHeight()) * (key == VK_NEXT ? 1 : -1);
        const POINT caret = PosFromChar(Active());
        // The target is a height in the document, not in the view. With a client height of 200, a
        // scroll position of 100 and the caret at 50, Page Down aims at 350; if the view then
        // stops at 180, the hit test is made at 170, still a full page further on.
        const int target = caret.y + scrollY_ + page;
        ScrollTo(scrollY_ + page);
        const int at = HitTest(POINT{caret.x, target - scrollY_}, false);
        Select(shift ? Anchor() : at, at);
        ScrollCaret();
        return 0;
    }
    case VK_DELETE: UserDelete(true, ctrl); ScrollCaret(); return 0;
    case VK_BACK: UserDelete(false, ctrl); ScrollCaret(); return 0;
    default: break;
    }
    if (ctrl) {
        switch (key) {
        case 'A': Select(0, Length()); return 0;
        case 'Z': DoUndo(false); return 0;
        case 'Y': DoUndo(true); return 0;
        // Copy, cut and paste are sent as messages, so a window procedure set over this one sees
        // the shortcuts just as it sees the same commands from a menu.
        case 'C': SendMessageW(hwnd_, WM_COPY, 0, 0); return 0;
        case 'X': SendMessageW(hwnd_, WM_CUT, 0, 0); return 0;
        case 'V': SendMessageW(hwnd_, WM_PASTE, 0, 0); return 0;
        default: break;
        }
    }
    if (shift && !ctrl && key == VK_INSERT) SendMessageW(hwnd_, WM_PASTE, 0, 0);
    return 0;
}

// ---- the mouse and links

bool Editor::LinkRunAt(int cp, CHARRANGE* run) const {
    // Positions outside the text are turned away before RecordAt is asked. The run is written only
    // when the answer is true.
    if (cp < 0 || cp >= Length() || !(RecordAt(cp).effects & CFE_LINK)) return false;
    // The run: the neighbouring fragments of the paragraph that are links too.
    const int qt = QtPos(cp);
    const QTextBlock b = doc_.findBlock(qt);
    int s = qt, e = qt + 1;
    std::vector<std::pair<int, int>> links;
    for (auto it = b.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        if (ReadRecord(f.charFormat()).effects & CFE_LINK) links.emplace_back(f.position(), f.position() + f.length());
    }
    // Qt splits a link into several fragments where its formatting changes, and the list runs left
    // to right, so growing to the left can take more passes. With links at 10-14, 14-20 and 25-30
    // and a start at 16, the first pass gives 14-20 and the second 10-20; 25-30 does not touch it
    // and stays out. Links that abut are taken as one run.
    bool grown = true;
    while (grown) {
        grown = false;
        for (const auto& [ls, le] : links) {
            if (ls <= s && le >= s && ls < s) s = ls, grown = true;
            if (le >= e && ls <= e && le > e) e = le, grown = true;
        }
    }
    *run = CHARRANGE{Cp(s), Cp(e)};
    return true;
}

bool Editor::LinkMessage(UINT message, WPARAM wParam, LPARAM lParam, POINT client, LRESULT* answer) {
    // Answers true only when the point is on a link and the parent has been notified, and *answer
    // is set only then. While a selection is being dragged out, links stay quiet.
    if (!(eventMask_ & ENM_LINK) || dragging_) return false;
    if (client.y >= static_cast<int>(ContentHeight()) - scrollY_ || client.x < marginLeft_) return false;
    const int cp = HitTest(client, true);
    // Only a point inside the character's own box counts.
    const POINT at = PosFromChar(cp);
    const POINT next = PosFromChar(cp + 1);
    // HitTest answers with a nearby character even for a point in empty space, so the point is
    // compared with the character's box.
    if (client.x < at.x || client.y < at.y || client.y >= at.y + LineHeightAt(cp)) return false;
    // The next character's left edge serves as this one's right edge, but only when both are on
    // the same line; after a line's last character there is no such edge to compare.
    if (next.y == at.y && client.x >= next.x) return false;
    ENLINK link = {};
    if (!LinkRunAt(cp, &link.chrg)) return false;
    link.msg = message;
    link.wParam = wParam;
    link.lParam = lParam;
    *answer = Notify(&link.nmhdr, EN_LINK);
    return true;
}

void Editor::SelectWord(int cp) {
    const int qt = QtPos(Clamp(cp));
    const QTextBlock b = doc_.findBlock(qt);
    const QString text = b.text();
    const int rel = std::clamp(qt - b.position(), 0, static_cast<int>(text.size()));
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    words.setPosition(rel);
    // Each search moves the finder, so it is set back before looking the other way. In "one two",
    // offset 5 finds 7 forwards and 4 backwards and selects "two"; offset 4 is itself a boundary
    // and is kept as the start.
    int e = words.toNextBoundary();
    words.setPosition(rel);
    int s = words.isAtBoundary() ? rel : words.toPreviousBoundary();
    // At the end of the paragraph there is no next boundary and the finder answers -1; the word
    // then ends with the text, which leaves an empty selection there.
    if (e < 0) e = text.size();
    if (s < 0) s = 0;
    SelectQt(b.position() + s, b.position() + e);
    insertion_.reset();
}

// ---- text out

LRESULT Editor::GetTextEx(const GETTEXTEX* info, LPWSTR buffer) const {
    if (!info || !buffer || info->cb == 0) return 0;
    const bool selection = info->flags & GT_SELECTION;
    const std::wstring text = Text(selection ? SelMin() : 0, selection ? SelMax() : Length(), info->flags & GT_USECRLF);
    // The caller gives the buffer in bytes: 10 bytes are 5 characters, so at most 4 and the
    // terminator.
    if (info->codepage == 1200) return CopyOut(text, buffer, info->cb / sizeof(WCHAR));
    // Other code pages: whole characters only, as many as the buffer holds with its terminator.
    auto* bytes = reinterpret_cast<LPSTR>(buffer);
    size_t n = 0;
    char one[8];
    for (wchar_t c : text) {
        const int got = WideCharToMultiByte(info->codepage, 0, &c, 1, one, sizeof one, info->lpDefaultChar,
                                            info->lpUsedDefChar);
        // Converting one character at a time lets the cut fall between them. With 4 bytes and
        // UTF-8, "aéé" yields 1 + 2 bytes; the second é would need 5 of the 3 usable ones, so the
        // answer is 3.
        if (got <= 0 || n + static_cast<size_t>(got) > info->cb - 1) break;
        std::copy_n(one, got, bytes + n);
        n += static_cast<size_t>(got);
    }
    bytes[n] = '\0';
    return static_cast<LRESULT>(n);
}

LRESULT Editor::GetTextLengthEx(const GETTEXTLENGTHEX* info) const {
    if (!info) return E_INVALIDARG;
    const int breaks = (info->flags & GTL_USECRLF) ? doc_.blockCount() - 1 : 0;
    // The usual question is answered from the counts alone, without building the text.
    if (info->codepage == 1200 && !(info->flags & GTL_NUMBYTES)) return Length() + breaks;
    const std::wstring text = Text(0, Length(), info->flags & GTL_USECRLF);
    if (info->codepage == 1200 || (info->flags & GTL_NUMCHARS)) {
        if (info->codepage == 1200 && (info->flags & GTL_NUMBYTES)) return static_cast<LRESULT>(text.size() * 2);
        return static_cast<LRESULT>(text.size());
    }
    // With no output buffer the call only measures, and because the length is passed explicitly
    // the terminator is not counted.
    const int bytes = WideCharToMultiByte(info->codepage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                          nullptr, nullptr);
    return std::max(0, bytes);
}

LRESULT Editor::FormatRange(BOOL render, const FORMATRANGE* range) {
    if (!range) return 0;  // frees the formatting cache: nothing is kept between calls
    const int from = Clamp(range->chrg.cpMin);
    const int to = range->chrg.cpMax < 0 ? Length() : Clamp(range->chrg.cpMax);
    // Lay the range out on its own at the rectangle's width (twips, 15 to a pixel).
    QTextDocument page;
    page.setDocumentMargin(0);
    page.setDefaultTextOption(doc_.defaultTextOption());
    page.setDefaultFont(doc_.defaultFont());
    // The copied objects keep their ids in their formats, so the editor's own handler can size
    // them in this temporary document too.
    page.documentLayout()->registerHandler(kObjectType, &handler_);
    QTextCursor(&page).insertFragment(Range(from, to).selection());
    page.setTextWidth(std::max(1.0, (range->rc.right - range->rc.left) / 15.0));
    // Asking for the size makes Qt finish the layout; the loop below reads lines that must already
    // be in place.
    page.documentLayout()->documentSize();
    const double limit = (range->rc.bottom - range->rc.top) / 15.0;
    double bottom = 0;
    int fitted = 0;  // Qt positions of the page laid out in full
    for (QTextBlock b = page.begin(); b.isValid(); b = b.next()) {
        const QTextLayout* layout = b.layout();
        bool stop = false;
        for (int i = 0; layout && i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const double lineBottom = layout->position().y() + line.y() + line.height();
            // The first line is accepted even if it is taller than the rectangle. Otherwise a
            // caller printing page by page would get back its own start and never advance.
            if (lineBottom > limit + 1e-6 && bottom > 0) {
                stop = true;
                break;
            }
            bottom = lineBottom;
            fitted = b.position() + line.textStart() + line.textLength();
        }
        if (stop) break;
        // The block's length also counts its paragraph break, so a block that fits whole takes the
        // break with it.
        fitted = b.position() + b.length();
    }
    auto* out = const_cast<FORMATRANGE*>(range);
    // The height used is handed back through the caller's structure, although the pointer is
    // const: 40.4 pixels become 606 twips below the top.
    out->rc.bottom = out->rc.top + static_cast<LONG>(std::lround(bottom * 15));
    if (render && range->hdc) {
        if (QPainter* painter = qwin32::DcPainter(range->hdc)) {
            painter->save();
            painter->translate(range->rc.left / 15.0, range->rc.top / 15.0);
            QAbstractTextDocumentLayout::PaintContext context;
            // The clip ends at the measured bottom, to keep lines that belong to the next
            // rectangle out of this one.
            context.clip = QRectF(0, 0, page.textWidth(), bottom);
            page.documentLayout()->draw(painter, context);
            painter->restore();
        }
    }
    const int pageChars = page.characterCount() - 1;
    // Qt counts a closing paragraph break that the range does not have. For the single paragraph
    // "ab", fitted is 3 and pageChars is 2, so 2 is taken.
    const int done = std::min(fitted, pageChars);
    // Back to cp: the page holds the range's text from its start.
    QTextCursor probe(&page);
    probe.setPosition(0);
    probe.setPosition(done, QTextCursor::KeepAnchor);
    QString taken = probe.selectedText();
    // A surrogate pair is two units in Qt but one cp. From 100, a taken text of 12 units with 2
    // pairs gives 110, which the caller can pass as the start of the next page.
    int pairs = 0;
    for (int i = 0; i + 1 < taken.size(); ++i)
        if (taken[i].isHighSurrogate() && taken[i + 1].isLowSurrogate()) ++pairs, ++i;
    return std::min(to, from + static_cast<int>(taken.size()) - pairs);
}

}  // namespace qwin32::richedit

// May be called after the load-time registration: Register looks for the class first and does not
// register it twice.
void qwin32::RegisterRichEditClass() { richedit::Register(); }

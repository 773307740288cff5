// Input: the one entry the UI backend and tests feed, turned into Windows' message sequences (hit test, cursor,
// activation, button, key and wheel messages, double clicks, mouse tracking); the key state; focus, activation
// and capture; TranslateMessage; cursors.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "Windows.h"
#include "qwin32.h"
#include "qwin32input.h"

namespace qwin32::detail {
namespace {

// Process-wide input state, read and written under WaitMutex(). In keys, bit 0x80 means held down
// and bit 0x01 is the toggle that flips with each new press.
struct InputState {
    BYTE keys[256] = {};
    POINT cursor = {};
    UINT buttons = 0;
    DWORD lastInput = GetTickCount();  // without input yet: the time the input state started
    bool altAlone = false;
    HCURSOR cursorShape = nullptr;
    qwin32::InputObserver observer;
    qwin32::DesktopIdleSource desktopIdle;
    // the last button press, for double clicks
    HWND clickWindow = nullptr;
    UINT clickMessage = 0;
    DWORD clickTime = 0;
    POINT clickPoint = {};
};

InputState& In() {
    static auto* state = new InputState;
    return *state;
}

constexpr UINT kDoubleClickTime = 500;

bool IsInputMessage(UINT m) {
    return (m >= WM_KEYFIRST && m <= WM_KEYLAST) || (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) ||
           (m >= WM_NCMOUSEMOVE && m <= WM_NCMBUTTONDBLCLK);
}

// Builds the MK_ mask that mouse messages carry in wParam. Buttons come from the last mouse event,
// Shift and Ctrl from the key table.
UINT ModifierFlagsLocked() {
    UINT mk = In().buttons & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON);
    if (In().keys[VK_SHIFT] & 0x80) mk |= MK_SHIFT;
    if (In().keys[VK_CONTROL] & 0x80) mk |= MK_CONTROL;
    return mk;
}

// Climbs the parent links to the top-level window; null when hwnd or a parent on the way is no
// longer known.
HWND RootLocked(HWND hwnd) {
    const Window* w = PeekLocked(hwnd);
    while (w && w->parent) w = PeekLocked(w->parent);
    return w ? w->hwnd : nullptr;
}

// True also when both are the same window.
bool WithinLocked(HWND hwnd, HWND ancestor) {
    for (const Window* w = PeekLocked(hwnd); w; w = PeekLocked(w->parent))
        if (w->hwnd == ancestor) return true;
    return false;
}

// The calling thread's own capture wins; otherwise a capture held by another thread's queue is
// used, so input still reaches the capturing window.
HWND CaptureLocked() {
    auto mine = QueueOfLocked(GetCurrentThreadId(), false);
    if (mine && mine->capture) return mine->capture;
    for (auto& [tid, q] : S().queues)
        if (q->capture) return q->capture;
    return nullptr;
}

// Posts an input message; a mouse move replaces one still waiting for the same window.
void PostInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard<std::mutex> lock(WaitMutex());
    const Window* w = PeekLocked(hwnd);
    if (!w) return;
    auto queue = QueueOfLocked(w->threadId, w->threadId == GetCurrentThreadId());
    if (!queue || !queue->alive) return;
    const MSG msg{hwnd, message, wParam, lParam, GetTickCount(), In().cursor};
    // Only the last queued message is looked at, so a move never jumps over a click posted in
    // between. No wake is needed here, as the replaced message already caused one.
    if (message == WM_MOUSEMOVE && !queue->posted.empty() && queue->posted.back().message == WM_MOUSEMOVE &&
        queue->posted.back().hwnd == hwnd) {
        queue->posted.back() = msg;
        return;
    }
    queue->posted.push_back(msg);
    Wake(queue->threadId);
}

// Ends a queue's tracking request, posting the leave message only if TME_LEAVE was asked for. The
// hover timer goes too, so no hover can follow the leave. Without a tracked window it does
// nothing.
void PostLeave(const std::shared_ptr<Queue>& queue) {
    // called with the lock held
    MouseTrack& t = queue->track;
    if (!t.hwnd) return;
    if (t.flags & TME_LEAVE) {
        queue->posted.push_back(MSG{t.hwnd, static_cast<UINT>((t.flags & TME_NONCLIENT) ? 0x02A2 : WM_MOUSELEAVE), 0, 0,
                                    GetTickCount(), In().cursor});
        Wake(queue->threadId);
    }
    KillSystemTimerLocked(t.hwnd, kHoverTimer);
    t = MouseTrack{};
}

// Sets the hover timer for hwnd. The callback takes WaitMutex() itself, so it has to run without
// that lock held.
void StartHoverLocked(HWND hwnd, DWORD time) {
    SetSystemTimerLocked(hwnd, kHoverTimer, time, [hwnd] {
        std::lock_guard<std::mutex> lock(WaitMutex());
        auto w = FindLocked(hwnd);
        if (!w) return;
        auto queue = QueueOfLocked(w->threadId, false);
        // Hover is reported once per request, so the timer ends at its first tick. The checks
        // after it drop a tick whose request was cancelled or moved to another window.
        KillSystemTimerLocked(hwnd, kHoverTimer);
        if (!queue || queue->track.hwnd != hwnd || !(queue->track.flags & TME_HOVER)) return;
        queue->track.flags &= ~static_cast<DWORD>(TME_HOVER);
        const POINT origin = ClientOriginLocked(hwnd);
        queue->posted.push_back(MSG{hwnd, WM_MOUSEHOVER, ModifierFlagsLocked(),
                                    MAKELPARAM(In().cursor.x - origin.x, In().cursor.y - origin.y), GetTickCount(),
                                    In().cursor});
        // A leave request made together with the hover stays active; otherwise tracking is over.
        if (!(queue->track.flags & TME_LEAVE)) queue->track = MouseTrack{};
        Wake(queue->threadId);
    });
}

// Mouse tracking after the pointer moved onto hwnd (hit code hit).
void UpdateTrackingLocked(HWND hwnd, int hit) {
    for (auto& [tid, queue] : S().queues) {
        MouseTrack& t = queue->track;
        if (!t.hwnd) continue;
        // A client request counts as inside only over HTCLIENT, a non-client request only over
        // other hit codes. Moving from the client area to the caption of the same window therefore
        // ends client tracking.
        const bool inside = t.hwnd == hwnd && ((t.flags & TME_NONCLIENT) ? hit != HTCLIENT : hit == HTCLIENT);
        if (!inside) {
            PostLeave(queue);
            continue;
        }
        // Small jitter doesn't restart the hover wait: with the origin at x = 100, a pointer at
        // 102 keeps the timer running, while 103 sets a new origin and starts the time again.
        if ((t.flags & TME_HOVER) &&
            (std::abs(In().cursor.x - t.hoverOrigin.x) > 2 || std::abs(In().cursor.y - t.hoverOrigin.y) > 2)) {
            t.hoverOrigin = In().cursor;
            StartHoverLocked(t.hwnd, t.hoverTime);
        }
    }
}

void Activate(HWND top, int how);

// Turns one pointer move or one button change into messages at the current cursor position. The
// lock is taken in short stretches and released around each SendMessageW, because window
// procedures call back into functions that lock the same non-recursive mutex. After such a call
// the window may be gone, so it is looked up again.
void MouseEvent(UINT button, bool down, bool move) {
    POINT screen;
    HWND capture;
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        screen = In().cursor;
        capture = CaptureLocked();
    }
    static const UINT kClient[3][3] = {{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK},
                                       {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK},
                                       {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK}};
    const int b = button == MK_RBUTTON ? 1 : button == MK_MBUTTON ? 2 : 0;
    // With a capture there is no hit test: the event goes to the capturing window as a client
    // message, wherever the pointer is.
    HWND target = capture;
    int hit = HTCLIENT;
    if (!target) {
        target = WindowAt(screen, &hit);
        if (!target) return;
    }
    UINT message = move ? WM_MOUSEMOVE : kClient[b][down ? 0 : 1];
    HWND top;
    bool disabled, activeTop;
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        top = RootLocked(target);
        const Window* t = PeekLocked(top);
        const Window* w = PeekLocked(target);
        if (!t || !w) return;
        // A disabled top-level window blocks its children as well. Tracking is still updated
        // before the early return, so the window the pointer left gets its leave message.
        disabled = (t->style & WS_DISABLED) || (w->style & WS_DISABLED);
        auto queue = QueueOfLocked(w->threadId, false);
        activeTop = queue && queue->active == top;
        if (!capture) UpdateTrackingLocked(target, hit);
    }
    if (disabled) return;
    const bool client = hit == HTCLIENT;
    // The non-client messages follow the same order as the client ones, so a constant shift
    // converts them: WM_LBUTTONDOWN is WM_MOUSEMOVE + 1 and becomes WM_NCMOUSEMOVE + 1, which is
    // WM_NCLBUTTONDOWN.
    if (!client) message = message - WM_MOUSEMOVE + WM_NCMOUSEMOVE;
    bool eat = false;
    // Only a press on a window whose top-level window isn't active asks about activation. The
    // answer decides two things separately: whether to activate, and whether the press itself is
    // dropped.
    if (!capture && down && !move && !activeTop && !(GetWindowLongW(top, GWL_EXSTYLE) & WS_EX_NOACTIVATE)) {
        const LRESULT ma = SendMessageW(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top), MAKELPARAM(hit, message));
        if (ma == MA_ACTIVATE || ma == MA_ACTIVATEANDEAT) Activate(top, WA_CLICKACTIVE);
        eat = ma == MA_ACTIVATEANDEAT || ma == MA_NOACTIVATEANDEAT;
    }
    if (!capture) SendMessageW(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), MAKELPARAM(hit, message));
    // Checked after WM_SETCURSOR, so an eaten click still updates the cursor. The handlers above
    // may also have destroyed the target.
    if (eat || !IsWindow(target)) return;
    WPARAM wParam;
    LPARAM lParam;
    {
    std::lock_guard<std::mutex> lock(WaitMutex());
    const Window* w = PeekLocked(target);
    if (!w) return;
    if (down && !move) {
        InputState& in = In();
        const DWORD now = GetTickCount();
        // Client double clicks need CS_DBLCLKS on the class; non-client ones don't.
        const bool dblclks = !client || (w->windowClass->info.style & CS_DBLCLKS);
        // The message is compared after the non-client shift, so a caption click and a client
        // click don't pair up. The distance limit is half the system size to either side of the
        // first click.
        const bool again = in.clickWindow == target && in.clickMessage == message && now - in.clickTime <= kDoubleClickTime &&
                           std::abs(screen.x - in.clickPoint.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                           std::abs(screen.y - in.clickPoint.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
        if (again && dblclks) {
            message += 2;  // the DBLCLK message follows DOWN and UP
            // Forgetting the click makes a third quick press a plain press again, not a second
            // double click.
            in.clickWindow = nullptr;
        } else {
            in.clickWindow = target;
            in.clickMessage = message;
            in.clickTime = now;
            in.clickPoint = screen;
        }
    }
    // Client messages carry modifier flags and client coordinates; non-client messages carry the
    // hit code and screen coordinates.
    if (client) {
        const POINT origin = ClientOriginLocked(target);
        wParam = ModifierFlagsLocked();
        lParam = MAKELPARAM(screen.x - origin.x, screen.y - origin.y);
    } else {
        wParam = static_cast<WPARAM>(hit);
        lParam = MAKELPARAM(screen.x, screen.y);
    }
    }
    PostInput(target, message, wParam, lParam);
}

// The wheel goes to the capturing window or else the one under the pointer, not to the focus. It
// is dropped when that window or its top-level window is disabled.
void WheelEvent(int delta) {
    POINT screen;
    HWND target;
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        screen = In().cursor;
        target = CaptureLocked();
    }
    if (!target) target = WindowAt(screen, nullptr);
    if (!target || !IsWindowEnabled(target) || !IsWindowEnabled(GetAncestor(target, GA_ROOT))) return;
    WPARAM wParam;
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        // The high word is the wheel delta and the low word the modifier flags. The mask keeps a
        // negative delta from spreading into the upper half of a 64-bit WPARAM.
        wParam = MAKELONG(ModifierFlagsLocked(), delta) & 0xFFFFFFFFu;
    }
    // Unlike the client mouse messages, the wheel message carries screen coordinates.
    PostInput(target, WM_MOUSEWHEEL, wParam, MAKELPARAM(screen.x, screen.y));
}

void SetKeyLocked(UINT vk, bool down) {
    BYTE& k = In().keys[vk & 0xFF];
    // The toggle bit flips only on the change from up to down, so auto-repeat doesn't flick Caps
    // Lock on and off.
    if (down && !(k & 0x80)) k ^= 1;
    k = down ? (k | 0x80) : (k & ~0x80);
}

// Updates the key table, chooses between plain and system key messages, and posts to the focus
// window of the calling thread. Text that comes with a press isn't posted here: it waits in the
// owner's keyText until TranslateMessage asks for it.
void KeyEvent(const qwin32::InputEvent& e) {
    const UINT vk = e.virtualKey & 0xFF;
    HWND target;
    UINT message;
    LPARAM lParam;
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        InputState& in = In();
        // Read before the table changes, since bit 30 of lParam reports the state before this
        // event.
        const bool wasDown = (in.keys[vk] & 0x80) != 0;
        SetKeyLocked(vk, e.down);
        // Keeps the generic key and its left and right keys in step. A generic key also sets one
        // side; a sided key sets the generic one from both sides, so releasing left Shift while
        // right Shift is held leaves VK_SHIFT down.
        auto side = [&](UINT generic, UINT left, UINT right, bool isRight) {
            if (vk == generic) SetKeyLocked(isRight ? right : left, e.down);
            if (vk == left || vk == right)
                SetKeyLocked(generic, ((in.keys[left] | in.keys[right]) & 0x80) != 0);
        };
        // Shift tells its sides apart by scan code, 0x36 being the right one; Ctrl and Alt use the
        // extended flag.
        side(VK_SHIFT, VK_LSHIFT, VK_RSHIFT, e.scanCode == 0x36);
        side(VK_CONTROL, VK_LCONTROL, VK_RCONTROL, e.extended);
        side(VK_MENU, VK_LMENU, VK_RMENU, e.extended);
        const bool alt = (in.keys[VK_MENU] & 0x80) != 0, ctrl = (in.keys[VK_CONTROL] & 0x80) != 0;
        bool sys;
        if (e.down) {
            // altAlone holds as long as no other key goes down while Alt is held. Alt's own
            // repeats leave it as it is.
            if (vk == VK_MENU && !wasDown) in.altAlone = true;
            else if (vk != VK_MENU) in.altAlone = false;
            // Alt with Ctrl doesn't count as a system key, as AltGr arrives as that pair and has
            // to produce ordinary characters.
            sys = (alt && !ctrl) || vk == VK_F10;
        } else {
            // Releasing Alt is a system key only when Alt was pressed alone. After Alt+X the
            // release is a plain WM_KEYUP, so it doesn't read as a bare Alt press.
            sys = vk == VK_MENU ? in.altAlone : ((alt && !ctrl) || vk == VK_F10);
            if (vk == VK_MENU) in.altAlone = false;
        }
        // The lParam layout of Windows: repeat count 1, scan code in bits 16 to 23, extended in
        // 24, Alt in 29, previous state in 30, release in 31. A fresh press with scan code 0x1E
        // gives 0x001E0001, and its release gives 0xC01E0001.
        lParam = static_cast<LPARAM>(1u | ((e.scanCode & 0xFF) << 16) | (e.extended ? 1u << 24 : 0u) |
                                     (alt ? 1u << 29 : 0u) | ((wasDown || !e.down) ? 1u << 30 : 0u) |
                                     (e.down ? 0u : 1u << 31));
        auto queue = MyQueueLocked();
        target = queue->focus;
        // Without a focus window the active window gets the key, as a system key message.
        if (!target) {
            target = queue->active;
            sys = true;
        }
        if (!target) return;
        auto w = FindLocked(target);
        auto top = FindLocked(RootLocked(target));
        if (!w || !top || (w->style & WS_DISABLED) || (top->style & WS_DISABLED)) return;
        message = e.down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
        if (e.down && !e.text.empty()) {
            auto owner = QueueOfLocked(w->threadId, false);
            if (owner) {
                owner->keyText.push_back(KeyText{target, vk, lParam, e.text});
                // The bound keeps texts from piling up when a message loop never calls
                // TranslateMessage; the oldest goes first.
                if (owner->keyText.size() > 64) owner->keyText.pop_front();
            }
        }
    }
    PostInput(target, message, vk, lParam);
}

// Text without a key press goes straight to the focus window as one WM_CHAR per wchar_t, with no
// key messages and no use of keyText.
void TextEvent(const std::wstring& text) {
    HWND target;
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        target = MyQueueLocked()->focus;
    }
    if (!target || !IsWindowEnabled(target)) return;
    for (wchar_t c : text) PostInput(target, WM_CHAR, static_cast<WPARAM>(c), 1);
}

// Moves activation to top, or away from all windows when top is null. The old window hears of its
// loss first, then the queue changes, then the new window is told. Messages are sent without the
// lock, so their handlers may call SetFocus or even activate again.
void Activate(HWND top, int how) {
    HWND old;
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        old = MyQueueLocked()->active;
    }
    if (old == top) return;
    if (top) SetWindowPos(top, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (old && IsWindow(old)) {
        SendMessageW(old, WM_NCACTIVATE, FALSE, 0);
        SendMessageW(old, WM_ACTIVATE, MAKELONG(WA_INACTIVE, IsIconic(old)), reinterpret_cast<LPARAM>(top));
    }
    std::vector<HWND> tops;
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        MyQueueLocked()->active = top;
        // Losing activation clears the foreground only if the old window held it, so another
        // thread's foreground window stays.
        if (top || S().foreground == old) S().foreground = top;
        // WM_ACTIVATEAPP is needed only when this thread goes from no active window to one, or
        // back. The handles are collected under the lock and the messages sent after it is
        // released.
        if (!old || !top)
            for (auto& w : ZOrderLocked(nullptr))
                if (w->threadId == GetCurrentThreadId()) tops.push_back(w->hwnd);
    }
    if (!old && top)
        for (HWND h : tops) SendMessageW(h, WM_ACTIVATEAPP, TRUE, 0);
    if (old && !top) {
        for (HWND h : tops) SendMessageW(h, WM_ACTIVATEAPP, FALSE, 0);
        SetFocus(nullptr);
        return;
    }
    // The handlers that ran so far may have destroyed the new window.
    if (!top || !IsWindow(top)) return;
    SendMessageW(top, WM_NCACTIVATE, TRUE, 0);
    SendMessageW(top, WM_ACTIVATE, MAKELONG(how, IsIconic(top)), reinterpret_cast<LPARAM>(old));
    bool focusOutside;
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        auto queue = MyQueueLocked();
        // The WM_ACTIVATE handler may already have put the focus on a child, which must stay. The
        // focus goes to top itself only if top is still active and the focus lies outside it.
        focusOutside = queue->active == top && !(queue->focus && WithinLocked(queue->focus, top));
    }
    if (focusOutside && !IsIconic(top)) SetFocus(top);
}

// Makes a fixed handle value from a known cursor id, with nothing to free: 32512 is 0x7F00 and
// gives 0x7C007F00. The same id gives the same handle, so SetCursor can compare handles to spot a
// change.
HCURSOR StandardCursor(UINT_PTR id) {
    static const UINT_PTR kIds[] = {32512, 32513, 32514, 32515, 32516, 32642, 32643, 32644,
                                    32645, 32646, 32648, 32649, 32650, 32651};
    for (UINT_PTR known : kIds)
        if (known == id) return reinterpret_cast<HCURSOR>(0x7C000000u + id);
    return nullptr;
}

}  // namespace

// Clears the references to a window from a queue and the click memory, so that no later input or
// double click is matched to a dead handle. Needs WaitMutex() held.
void ForgetWindowLocked(Queue& queue, HWND hwnd) {
    if (queue.focus == hwnd) queue.focus = nullptr;
    if (queue.capture == hwnd) queue.capture = nullptr;
    if (queue.active == hwnd) queue.active = nullptr;
    if (queue.track.hwnd == hwnd) queue.track = MouseTrack{};
    if (queue.caret.hwnd == hwnd) DropCaretLocked(queue);
    if (In().clickWindow == hwnd) In().clickWindow = nullptr;
    auto& texts = queue.keyText;
    texts.erase(std::remove_if(texts.begin(), texts.end(), [&](const KeyText& k) { return k.hwnd == hwnd; }), texts.end());
}

// Default handling of input messages. True means the message was dealt with here; result is
// written only where there is an answer to give, so the caller must set it beforehand.
bool DefInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // Gives a parent only for WS_CHILD windows. The lock ends with the lambda, before any message
    // is sent to that parent.
    auto parentOf = [&]() -> HWND {
        std::lock_guard<std::mutex> lock(WaitMutex());
        const Window* w = PeekLocked(hwnd);
        return w && (w->style & WS_CHILD) ? w->parent : nullptr;
    };
    switch (message) {
    case WM_SETCURSOR: {
        // The parent is asked first and can set the cursor itself by answering nonzero. Since the
        // parent's default handling does the same, the question climbs to the topmost parent.
        if (HWND parent = parentOf(); parent && SendMessageW(parent, WM_SETCURSOR, wParam, lParam)) {
            *result = TRUE;
            return true;
        }
        // The cast to short brings back negative hit codes such as HTERROR, which LOWORD would
        // leave as large positive numbers.
        const int hit = static_cast<short>(LOWORD(lParam));
        LPCWSTR shape = IDC_ARROW;
        switch (hit) {
        case HTCLIENT: {
            // A class without a cursor leaves the current shape alone and answers FALSE.
            HCURSOR cls = reinterpret_cast<HCURSOR>(GetClassLongPtrW(hwnd, GCLP_HCURSOR));
            if (cls) SetCursor(cls);
            *result = cls ? TRUE : FALSE;
            return true;
        }
        case HTLEFT:
        case HTRIGHT: shape = IDC_SIZEWE; break;
        case HTTOP:
        case HTBOTTOM: shape = IDC_SIZENS; break;
        case HTTOPLEFT:
        case HTBOTTOMRIGHT:
        case HTGROWBOX: shape = IDC_SIZENWSE; break;
        case HTTOPRIGHT:
        case HTBOTTOMLEFT: shape = IDC_SIZENESW; break;
        case HTERROR: return true;
        default: break;
        }
        SetCursor(LoadCursorW(nullptr, shape));
        *result = TRUE;
        return true;
    }
    case WM_MOUSEACTIVATE:
        if (HWND parent = parentOf())
            if ((*result = SendMessageW(parent, WM_MOUSEACTIVATE, wParam, lParam)) != 0) return true;
        *result = MA_ACTIVATE;
        return true;
    case WM_ACTIVATE:
        // The high word is nonzero for a minimized window, which gets no focus.
        if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) SetFocus(hwnd);
        return true;
    case WM_RBUTTONUP: {
        // WM_RBUTTONUP has client coordinates while WM_CONTEXTMENU wants screen ones. The
        // non-client case below already has screen coordinates and passes lParam on as it is.
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ClientToScreen(hwnd, &pt);
        SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(pt.x, pt.y));
        return true;
    }
    case WM_NCRBUTTONUP:
        SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), lParam);
        return true;
    case WM_CONTEXTMENU:
    case WM_MOUSEWHEEL:
        // Unhandled context menu and wheel messages climb the child chain, so a scrolling parent
        // can react to the wheel over a child.
        if (HWND parent = parentOf()) *result = SendMessageW(parent, message, wParam, lParam);
        return true;
    case WM_SYSKEYDOWN:
        // Bit 29 says Alt was down, which sets Alt+F4 apart from an F4 that arrives as a system
        // key just because no window has the focus.
        if (wParam == VK_F4 && (lParam & (1 << 29))) SendMessageW(GetAncestor(hwnd, GA_ROOT), WM_SYSCOMMAND, SC_CLOSE, 0);
        return true;
    default: return false;
    }
}

}  // namespace qwin32::detail

using namespace qwin32::detail;

namespace qwin32 {

void SetInputObserver(InputObserver observer) {
    std::lock_guard<std::mutex> lock(WaitMutex());
    In().observer = std::move(observer);
}

void SetDesktopIdleSource(DesktopIdleSource source) {
    std::lock_guard<std::mutex> lock(WaitMutex());
    In().desktopIdle = std::move(source);
}

namespace {

// The observer sees the event first; answers true when it dropped the event.
bool Observed(const InputEvent& event) {
    // The observer is copied under the lock and called outside it, so it can call functions here
    // that take the lock.
    InputObserver observer;
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        observer = In().observer;
    }
    return observer && observer(event);
}

// Takes the event into the input state: the last input time, the pointer and the buttons held.
void TakeInputLocked(const InputEvent& event, bool* moved, UINT* before, UINT* after) {
    InputState& in = In();
    in.lastInput = GetTickCount();
    *moved = false;
    // Key and text events carry no pointer position, so they leave the cursor as it is.
    if (event.kind == InputEvent::Kind::Mouse || event.kind == InputEvent::Kind::Wheel) {
        *moved = event.point.x != in.cursor.x || event.point.y != in.cursor.y;
        in.cursor = event.point;
    }
    *before = in.buttons;
    // Wheel events don't touch the buttons, so before and after stay equal for them. The mouse
    // buttons are also entered in the key table, where GetKeyState finds them.
    if (event.kind == InputEvent::Kind::Mouse) {
        in.buttons = event.buttons & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON);
        SetKeyLocked(VK_LBUTTON, in.buttons & MK_LBUTTON);
        SetKeyLocked(VK_RBUTTON, in.buttons & MK_RBUTTON);
        SetKeyLocked(VK_MBUTTON, in.buttons & MK_MBUTTON);
    }
    *after = in.buttons;
}

}  // namespace

// Takes an event into the input state without sending or posting any window message. False means
// the observer dropped it and nothing changed.
bool NoteInput(const InputEvent& event) {
    if (Observed(event)) return false;
    std::lock_guard<std::mutex> lock(WaitMutex());
    bool moved;
    UINT before, after;
    TakeInputLocked(event, &moved, &before, &after);
    if (event.kind == InputEvent::Kind::Key) SetKeyLocked(event.virtualKey, event.down);
    return true;
}

// Takes an event into the state first and then turns it into messages, so handlers already see the
// new cursor and buttons. The messages go out without the lock.
void SendInput(const InputEvent& event) {
    if (Observed(event)) return;
    UINT before, after;
    bool moved;
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        TakeInputLocked(event, &moved, &before, &after);
    }
    switch (event.kind) {
    case InputEvent::Kind::Mouse:
        // The move comes before the button changes, so a press lands where the pointer now is. An
        // event that changes nothing still counts as a move.
        if (moved || before == after) MouseEvent(0, false, true);
        // Each button that differs gets its own message: going from MK_LBUTTON (1) to both buttons
        // (3) gives an XOR of 2, so only a right press follows.
        for (UINT button : {MK_LBUTTON, MK_RBUTTON, MK_MBUTTON})
            if ((before ^ after) & button) MouseEvent(button, (after & button) != 0, false);
        break;
    case InputEvent::Kind::Wheel:
        if (moved) MouseEvent(0, false, true);
        WheelEvent(event.wheelDelta);
        break;
    case InputEvent::Kind::Key: KeyEvent(event); break;
    case InputEvent::Kind::Text: TextEvent(event.text); break;
    }
}

// Rebuilds a full scroll position from the 16 bits a scroll message carries, by taking the value
// nearest to current with those low bits. With current = 131000 and position = 100, the base is
// 65536 and the first guess 65636; 131172 is only 172 away, so it wins.
int WidenScrollPosition(WORD position, int current) {
    const int64_t base = static_cast<int64_t>(current) & ~static_cast<int64_t>(0xFFFF);
    int64_t best = base + position;
    for (int64_t candidate : {best - 0x10000, best + 0x10000})
        if (std::llabs(candidate - current) < std::llabs(best - current)) best = candidate;
    return static_cast<int>(std::clamp<int64_t>(best, INT32_MIN, INT32_MAX));
}

}  // namespace qwin32

BOOL TranslateMessage(const MSG* msg) {
    // Releases and other messages make no characters. A key press answers TRUE even when no text
    // belongs to it.
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
    std::lock_guard<std::mutex> lock(WaitMutex());
    auto queue = MyQueueLocked();
    auto& texts = queue->keyText;
    // Window, key and lParam must all match, which ties the text to the press KeyEvent recorded.
    // The entry is removed once used, so translating the same message twice doesn't type twice.
    auto it = std::find_if(texts.begin(), texts.end(), [&](const KeyText& k) {
        return k.hwnd == msg->hwnd && k.vk == msg->wParam && k.lParam == msg->lParam;
    });
    if (it == texts.end()) return TRUE;
    const std::wstring text = it->text;
    texts.erase(it);
    // The characters come before any input still waiting, as Windows gives posted messages before input.
    auto at = std::find_if(queue->posted.begin(), queue->posted.end(), [](const MSG& m) { return IsInputMessage(m.message); });
    std::vector<MSG> chars;
    // The characters take over the key message's lParam, time and point. A system key press gives
    // WM_SYSCHAR instead of WM_CHAR.
    for (wchar_t c : text)
        chars.push_back(MSG{msg->hwnd, static_cast<UINT>(msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR),
                            static_cast<WPARAM>(c), msg->lParam, msg->time, msg->pt});
    queue->posted.insert(at, chars.begin(), chars.end());
    Wake(queue->threadId);
    return TRUE;
}

SHORT GetKeyState(int vk) {
    std::lock_guard<std::mutex> lock(WaitMutex());
    const BYTE k = In().keys[vk & 0xFF];
    // A held key gives a negative value and the low bit shows the toggle: a held key that is
    // toggled on returns 0xFF81.
    return static_cast<SHORT>(((k & 0x80) ? 0xFF80 : 0) | (k & 1));
}

SHORT GetAsyncKeyState(int vk) {
    std::lock_guard<std::mutex> lock(WaitMutex());
    return (In().keys[vk & 0xFF] & 0x80) ? static_cast<SHORT>(0x8000) : 0;
}

BOOL GetKeyboardState(PBYTE state) {
    if (!state) return FALSE;
    std::lock_guard<std::mutex> lock(WaitMutex());
    std::copy(std::begin(In().keys), std::end(In().keys), state);
    return TRUE;
}

BOOL GetLastInputInfo(PLASTINPUTINFO info) {
    if (!info || info->cbSize != sizeof(LASTINPUTINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD last;
    // Copied so the source can be called without the lock.
    qwin32::DesktopIdleSource desktopIdle;
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        last = In().lastInput;
        desktopIdle = In().desktopIdle;
    }
    // Input to other programs of the desktop counts as well, where the backend can see it. Tick counts wrap, so
    // the later time is the one a signed difference puts ahead.
    DWORD idle = 0;
    if (desktopIdle && desktopIdle(&idle)) {
        const DWORD desktop = GetTickCount() - idle;
        // With last = 0xFFFFFFF0 and desktop = 0x10 after a wrap, the signed difference is 32, so
        // desktop is rightly the later one.
        if (static_cast<int32_t>(desktop - last) > 0) last = desktop;
    }
    info->dwTime = last;
    return TRUE;
}

BOOL GetCursorPos(LPPOINT point) {
    if (!point) return FALSE;
    std::lock_guard<std::mutex> lock(WaitMutex());
    *point = In().cursor;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    UINT buttons;
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        // SendInput compares the old and new button sets, so the held buttons are passed along; an
        // empty set would read as releasing them.
        buttons = In().buttons;
    }
    qwin32::InputEvent move;
    move.point = POINT{x, y};
    move.buttons = buttons;
    qwin32::SendInput(move);
    return TRUE;
}

UINT GetDoubleClickTime() { return kDoubleClickTime; }

BOOL TrackMouseEvent(LPTRACKMOUSEEVENT track) {
    if (!track || track->cbSize != sizeof(TRACKMOUSEEVENT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD hoverTime = track->dwHoverTime;
    // Asked for before the lock is taken; HOVER_DEFAULT stands for the system's hover time.
    if (hoverTime == HOVER_DEFAULT) SystemParametersInfoW(SPI_GETMOUSEHOVERTIME, 0, &hoverTime, 0);
    std::lock_guard<std::mutex> lock(WaitMutex());
    auto queue = MyQueueLocked();
    if (track->dwFlags & TME_QUERY) {
        *track = TRACKMOUSEEVENT{sizeof(TRACKMOUSEEVENT), queue->track.flags, queue->track.hwnd, queue->track.hoverTime};
        return TRUE;
    }
    auto w = FindLocked(track->hwndTrack);
    // A thread can track only its own windows, as the request is kept in the calling thread's
    // queue.
    if (!w || w->threadId != GetCurrentThreadId()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    const DWORD wanted = track->dwFlags & (TME_HOVER | TME_LEAVE);
    if (track->dwFlags & TME_CANCEL) {
        // Cancelling for a window that isn't tracked changes nothing and still succeeds. The
        // request is cleared only when neither hover nor leave remains.
        if (queue->track.hwnd == track->hwndTrack) {
            queue->track.flags &= ~wanted;
            if (wanted & TME_HOVER) KillSystemTimerLocked(track->hwndTrack, kHoverTimer);
            if (!(queue->track.flags & (TME_HOVER | TME_LEAVE))) queue->track = MouseTrack{};
        }
        return TRUE;
    }
    // A queue holds one request, so a request for another window ends the old one, with its leave
    // message if it wanted one.
    if (queue->track.hwnd && queue->track.hwnd != track->hwndTrack) PostLeave(queue);
    // A pointer already outside the window gets its WM_MOUSELEAVE at once.
    const RECT screenClient = Offset(RECT{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top},
                                     ClientOriginLocked(w->hwnd).x, ClientOriginLocked(w->hwnd).y);
    const bool nonClient = (track->dwFlags & TME_NONCLIENT) != 0;
    // Non-client tracking means inside the window's rectangle but outside its client area.
    const bool inside = nonClient ? Contains(ScreenRectLocked(*w), In().cursor) && !Contains(screenClient, In().cursor)
                                  : Contains(screenClient, In().cursor);
    MouseTrack& t = queue->track;
    t.hwnd = track->hwndTrack;
    t.flags = wanted | (track->dwFlags & TME_NONCLIENT) | (t.hwnd == track->hwndTrack ? t.flags : 0);
    // PostLeave also clears the request just stored, so the hover timer must not be started after
    // it.
    if (!inside && (wanted & TME_LEAVE)) {
        PostLeave(queue);
        return TRUE;
    }
    if (wanted & TME_HOVER) {
        t.hoverTime = hoverTime;
        t.hoverOrigin = In().cursor;
        StartHoverLocked(t.hwnd, hoverTime);
    }
    return TRUE;
}

// ---- focus, activation, capture

HWND SetFocus(HWND hwnd) {
    HWND old, top = nullptr, active;
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        auto queue = MyQueueLocked();
        old = queue->focus;
        if (hwnd) {
            auto w = FindLocked(hwnd);
            if (!w || w->threadId != GetCurrentThreadId()) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
            top = RootLocked(hwnd);
        }
        active = queue->active;
    }
    if (old == hwnd) return old;
    if (top && top != active) {
        Activate(top, WA_ACTIVE);
        std::lock_guard<std::mutex> lock(WaitMutex());
        // Activation can move the focus itself, through the default WM_ACTIVATE handling, so the
        // old focus is read again. Otherwise WM_KILLFOCUS would go to the wrong window.
        old = MyQueueLocked()->focus;
        if (old == hwnd) return old;
    }
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        MyQueueLocked()->focus = hwnd;
    }
    if (old && IsWindow(old)) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    // The WM_KILLFOCUS handler may have moved the focus elsewhere, and then this window must not
    // be told it has it.
    if (hwnd && GetFocus() == hwnd) SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND GetFocus() {
    std::lock_guard<std::mutex> lock(WaitMutex());
    return MyQueueLocked()->focus;
}

HWND SetActiveWindow(HWND hwnd) {
    HWND old;
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        old = MyQueueLocked()->active;
        if (hwnd) {
            auto w = FindLocked(hwnd);
            if (!w || w->threadId != GetCurrentThreadId()) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
            // Only top-level windows become active, so a child stands for its root.
            hwnd = RootLocked(hwnd);
        }
    }
    Activate(hwnd, WA_ACTIVE);
    return old;
}

HWND GetActiveWindow() {
    std::lock_guard<std::mutex> lock(WaitMutex());
    return MyQueueLocked()->active;
}

BOOL SetForegroundWindow(HWND hwnd) {
    auto w = Find(hwnd);
    if (!w) return FALSE;
    if (w->threadId == GetCurrentThreadId()) {
        SetActiveWindow(hwnd);
    } else {
        // A window of another thread is only noted as foreground; no activation messages are sent
        // for it.
        std::lock_guard<std::mutex> lock(WaitMutex());
        S().foreground = hwnd;
    }
    return TRUE;
}

HWND SetCapture(HWND hwnd) {
    HWND old;
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        auto w = FindLocked(hwnd);
        if (!w || w->threadId != GetCurrentThreadId()) return nullptr;
        auto queue = MyQueueLocked();
        old = queue->capture;
        queue->capture = hwnd;
        // Under capture, MouseEvent no longer updates tracking, so a request for another window is
        // ended here.
        if (queue->track.hwnd && queue->track.hwnd != hwnd) PostLeave(queue);
    }
    // Sent outside the lock, and only if the capture really moved to a different window.
    if (old && old != hwnd && IsWindow(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return old;
}

BOOL ReleaseCapture() {
    HWND old;
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        auto queue = MyQueueLocked();
        old = queue->capture;
        queue->capture = nullptr;
    }
    if (old && IsWindow(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() {
    std::lock_guard<std::mutex> lock(WaitMutex());
    return MyQueueLocked()->capture;
}

// ---- cursors

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
    const auto id = reinterpret_cast<UINT_PTR>(name);
    // A name below 0x10000 is an integer id, not a string pointer. Only standard cursors without
    // an instance can be loaded; anything else fails with null.
    HCURSOR cursor = (!instance && id < 0x10000) ? StandardCursor(id) : nullptr;
    if (!cursor) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return cursor;
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR old;
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        old = In().cursorShape;
        In().cursorShape = cursor;
    }
    // The backend hears only of real changes, outside the lock, so repeated WM_SETCURSOR handling
    // costs it nothing.
    if (old != cursor)
        if (auto* backend = qwin32::UiBackend()) backend->CursorChanged(cursor);
    return old;
}

HCURSOR GetCursor() {
    std::lock_guard<std::mutex> lock(WaitMutex());
    return In().cursorShape;
}

/*
 * Runs a window whose controls share one HWND for painting and input. Build creates the HWND,
 * attaches the object to it as a window property and swaps in Proc, which looks the object up
 * again and lets Handle offer messages to the holders before turning them into control calls.
 * Dispatch carries the resulting events to the control's callbacks and then to the window's. A
 * callback may ask for the window's end at any depth, so Entry counts the nesting and EndNow,
 * which gives the object up for deletion, waits until the outermost entry leaves. The functions at
 * the end give a control's screen rectangle and draw a window into an image.
 */
#include "Window.h"

#include <QImage>
#include <QPainter>

#include <algorithm>

#include <commctrl.h>
#include <qwin32ui.h>

#include "Common.h"
#include "Factory.h"

namespace quilloui {
namespace {

const wchar_t kClassName[] = L"QuilloUIWindow";
const wchar_t kWindowProp[] = L"QuilloUI.Window";
// Handle compares the timer id with this one; other timers fall through to the default procedure.
constexpr UINT_PTR kRepeatTimer = 0x5155;
// Milliseconds: a held button repeats after 400, then each 100, so at about 400, 500 and 600.
constexpr UINT kRepeatFirst = 400, kRepeatNext = 100;
// Reflected notifications go back to the native child that sent them at this offset.
constexpr UINT kReflectBase = WM_USER + 0x1C00;
// Posted to itself: the controls' put-off work (scroll state reports) runs.
constexpr UINT kMsgDeferred = WM_USER + 0x1C10;
// Posted to a drop-down's pop-up that was activated: the activation and the focus go back to its edit.
constexpr UINT kMsgGiveBack = WM_USER + 0x1C11;
constexpr UINT kCtlColorFirst = 0x0132, kCtlColorLast = 0x0138;  // WM_CTLCOLORMSGBOX .. WM_CTLCOLORSTATIC

// The static local runs its initialiser on the first call only, so later windows reuse the
// registered class.
void RegisterClassOnce() {
    static const bool registered = [] {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        // Without this style the second press of a double click would arrive as a plain
        // WM_LBUTTONDOWN and Handle would get no WM_LBUTTONDBLCLK.
        wc.style = CS_DBLCLKS;
        // Messages sent while CreateWindowExW is still running get default handling, because the
        // property that leads to the object is not set yet. Build puts Proc in place afterwards.
        wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT { return DefWindowProcW(h, m, w, l); };
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = kClassName;
        return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
}

}  // namespace

// ---- event sources

void EventSource::add_callback(ns_quillo_ui::ievent_callback* callback) {
    // Null and repeated callbacks are ignored, so one source holds a callback at most once.
    if (callback && !Has(callback)) callbacks_.push_back(callback);
}

// Removing an absent callback does nothing. It may be called from within an event: Dispatch walks
// a copy of the list and asks Has before each call.
void EventSource::remove_callback(ns_quillo_ui::ievent_callback* callback) {
    callbacks_.erase(std::remove(callbacks_.begin(), callbacks_.end(), callback), callbacks_.end());
}

bool EventSource::Has(ns_quillo_ui::ievent_callback* callback) const {
    return std::find(callbacks_.begin(), callbacks_.end(), callback) != callbacks_.end();
}

// Returns 0 without calling anyone when it is on the wrong thread or the window is already ending.
int EventSource::fire(unsigned message, WPARAM wparam, LPARAM lparam) {
    if (!OnUiThread("ievent_source::fire") || !window_->Alive()) return 0;
    // Holds the window until Dispatch has returned, even when a callback closes it.
    Window::Entry entry(window_);
    return window_->Dispatch(message, wparam, lparam, control_);
}

// ---- window

Window::Window(Factory* factory, std::wstring layout)
    : factory_(factory), layout_(std::move(layout)), source_(this, nullptr) {}

// The controls go first, by hand: root_ is declared before source_ and holders_, so the implicit
// order would destroy it after them.
Window::~Window() {
    root_.reset();
    // An HWND that outlives the object must not lead back to it, so both the property and the
    // procedure are taken off.
    if (hwnd_ && IsWindow(hwnd_)) {
        RemovePropW(hwnd_, kWindowProp);
        SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DefWindowProcW));
    }
}

Window::Entry::Entry(Window* window) : window_(window) { ++window_->depth_; }

// Leaving the outermost entry runs an end that was requested meanwhile. The object may be deleted
// here, so code that owns an Entry must not touch the window after it. The ending_ test stops a
// second EndNow.
Window::Entry::~Entry() {
    if (--window_->depth_ == 0 && window_->endRequested_ && !window_->ending_) window_->EndNow();
}

Window* Window::FromHwnd(HWND hwnd) {
    for (HWND h = hwnd; h; h = GetParent(h)) {
        if (auto* w = static_cast<Window*>(GetPropW(h, kWindowProp))) return w;
        // For a window that is not a child GetParent returns the owner, so the walk stops here;
        // otherwise a dialog would be taken for the window that owns it.
        if (!(GetWindowLongW(h, GWL_STYLE) & WS_CHILD)) break;
    }
    return nullptr;
}

// Returns false only when the HWND cannot be made. The window is created hidden; show makes it
// visible.
bool Window::Build(const LayoutDesc& desc, HWND host, HWND owner) {
    RegisterClassOnce();
    // With a host the window becomes its child; otherwise it is a pop-up and the owner, which may
    // be null, takes the parent argument.
    DWORD style = WS_CLIPCHILDREN | (host ? WS_CHILD : WS_POPUP);
    resizable_ = desc.resizable;
    minSize_ = SIZE{desc.minWidth, desc.minHeight};
    hwnd_ = CreateWindowExW(0, kClassName, desc.title.c_str(), style, 0, 0, desc.width, desc.height,
                            host ? host : owner, nullptr, nullptr, nullptr);
    if (!hwnd_) return false;
    // The property comes before the procedure, because Proc finds the object through it.
    SetPropW(hwnd_, kWindowProp, this);
    SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Window::Proc));
    clientSize_ = SIZE{desc.width, desc.height};
    COLORREF colour;
    // A theme without this colour leaves the white default.
    if (factory_->Theme().Colour(L"window_bk_color", &colour)) background_ = colour;
    factory_->BuildControl(this, nullptr, desc.root);
    // The root covers the whole client area, whatever rectangle its own description gave.
    root_->rect_ = RECT{0, 0, desc.width, desc.height};
    root_->PlaceHosted();
    return true;
}

LRESULT CALLBACK Window::Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* w = static_cast<Window*>(GetPropW(hwnd, kWindowProp));
    if (!w) return DefWindowProcW(hwnd, message, wparam, lparam);
    if (message == WM_NCDESTROY) {
        // The HWND is going: forget it here; the window's callbacks hear of it once its entries return.
        RemovePropW(hwnd, kWindowProp);
        w->hwnd_ = nullptr;
        w->hwndGone_ = true;
        w->endRequested_ = true;
        // Reached with ending_ unset when something else destroyed the HWND, such as the end of
        // its parent. Within EndNow this message only clears the handle, and EndNow carries on
        // after DestroyWindow.
        if (w->depth_ == 0 && !w->ending_) w->EndNow();
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    // The entry outlives Handle, so a close requested while the message is handled takes effect
    // only after Handle has returned.
    Entry entry(w);
    return w->Handle(message, wparam, lparam);
}

LRESULT Window::ToHolders(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) {
    *handled = false;
    // Holders may add or remove others while they run, which would upset a walk over holders_
    // itself. One added now sees the next message first.
    const auto snapshot = holders_;
    for (auto* holder : snapshot) {
        // A holder removed by an earlier one in this round is skipped, since its object may be
        // gone.
        if (std::find(holders_.begin(), holders_.end(), holder) == holders_.end()) continue;
        bool done = false;
        const LRESULT result = holder->on_msg(message, wparam, lparam, done);
        if (done) {
            *handled = true;
            return result;
        }
    }
    return 0;
}

LRESULT Window::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
    // Kept in a local because a callback can lead to the HWND's destruction, which clears hwnd_.
    HWND hwnd = hwnd_;
    // Once the end has begun, WM_DESTROY is the only message the holders still get; the rest go to
    // the default procedure below.
    if (!ending_ || message == WM_DESTROY) {
        bool handled = false;
        const LRESULT result = ToHolders(message, wparam, lparam, &handled);
        if (handled) return result;
    }
    if (ending_ && message != WM_DESTROY) return DefWindowProcW(hwnd, message, wparam, lparam);
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        if (dc) PaintClient(dc, ps.rcPaint);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        // PaintClient fills the background itself, so erasing first would only add flicker.
        return 1;
    case WM_SIZE: {
        // A minimised window keeps the layout of its normal size: shrinking the controls to an empty client area
        // would clamp them, and the restore could not give their places back.
        if (wparam == SIZE_MINIMIZED) return 0;
        const SIZE size{LOWORD(lparam), HIWORD(lparam)};
        // Children get the difference from the last size: going from 400x300 to 460x280 passes dx
        // 60 and dy -20. An unchanged size does nothing, and clientSize_ must be updated along
        // with each move or the next difference would be wrong.
        if (root_ && (size.cx != clientSize_.cx || size.cy != clientSize_.cy)) {
            const int dx = size.cx - clientSize_.cx, dy = size.cy - clientSize_.cy;
            clientSize_ = size;
            root_->rect_ = RECT{0, 0, size.cx, size.cy};
            for (auto& child : root_->children_) child->ParentResized(dx, dy);
            root_->PlaceHosted();
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    }
    case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        // A minimum of zero or less leaves the system's own limit for that direction.
        if (info && minSize_.cx > 0) info->ptMinTrackSize.x = minSize_.cx;
        if (info && minSize_.cy > 0) info->ptMinTrackSize.y = minSize_.cy;
        return 0;
    }
    case WM_NCHITTEST: {
        const LRESULT hit = DefWindowProcW(hwnd, message, wparam, lparam);
        if (!resizable_ || hit != HTCLIENT) return hit;
        RECT r;
        GetWindowRect(hwnd, &r);
        const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam), edge = 4;
        // With the window's right edge at 500, x from 496 on counts as the border. Only the right
        // and bottom edges are turned into sizing borders, and the corner is tested first because
        // it meets both conditions.
        const bool right = x >= r.right - edge, bottom = y >= r.bottom - edge;
        if (right && bottom) return HTBOTTOMRIGHT;
        if (right) return HTRIGHT;
        if (bottom) return HTBOTTOM;
        return hit;
    }
    case WM_MOUSEMOVE: {
        const POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        // While a control is pressed it gets the moves wherever the pointer is; this branch leaves
        // hover_ and the tooltip as they are.
        if (pressed_) {
            if (!pressed_->ItemMouse(message, p, wparam)) pressed_->Drag(p);
            return 0;
        }
        Control* hit = root_ ? root_->HitTest(p) : nullptr;
        if (hit != hover_) {
            Control* old = hover_;
            // Set before the old control is told, so code called from there already sees the new
            // state.
            hover_ = hit;
            if (old) {
                old->redraw();
                old->MouseLeft();
                // MouseLeft can call out and start the window's end, after which no control may be
                // used.
                if (!Alive()) return 0;
            }
            if (hit && hover_ == hit) hit->redraw();
            // Windows reports the pointer leaving once per request, so each change of control asks
            // again.
            TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd, 0};
            TrackMouseEvent(&track);
        }
        // Read again, because the calls above may have removed the control and ForgetControl then
        // cleared hover_.
        hit = hover_;
        if (hit && !hit->ItemMouse(message, p, wparam)) hit->Hover(p);
        UpdateTip(message, wparam, lparam);
        return 0;
    }
    case WM_MOUSELEAVE:
        if (hover_) {
            Control* old = hover_;
            hover_ = nullptr;
            old->redraw();
            old->MouseLeft();
        }
        if (Alive()) DropTipTool();
        return 0;
    case WM_MOUSEWHEEL: {
        POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        // The wheel message carries screen coordinates, unlike the other mouse messages here.
        ScreenToClient(hwnd, &p);
        // The wheel climbs from the deepest control to its parents until one handles it, so a
        // label inside a scrolling list still scrolls the list.
        for (Control* c = root_ ? root_->HitTest(p) : nullptr; c; c = c->parent_)
            if (c->ItemMouse(message, p, wparam)) break;
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        UpdateTip(message, wparam, lparam);  // a press pops the tip
        const POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        Control* hit = root_ ? root_->HitTest(p) : nullptr;
        if (!hit) return 0;
        // With the capture the release arrives here even when the button goes up outside the
        // window.
        SetCapture(hwnd);
        pressed_ = hit;
        if (hit->Focusable() && !hit->OnDropButton(p)) hit->set_focus();
        // set_focus may run callbacks that end the window or remove the control; ForgetControl
        // clears pressed_ in the latter case, so the comparison keeps Press off a dead pointer.
        if (Alive() && pressed_ == hit && !hit->ItemMouse(message, p, wparam)) hit->Press(p);
        return 0;
    }
    case WM_LBUTTONUP: {
        const POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        Control* pressed = pressed_;
        // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once; that case would
        // otherwise treat this ordinary release as a lost press.
        pressed_ = nullptr;
        StopRepeat();
        if (GetCapture() == hwnd) ReleaseCapture();
        if (!pressed) return 0;
        if (pressed->ItemMouse(message, p, wparam)) return 0;
        Control* hit = root_ ? root_->HitTest(p) : nullptr;
        // The second argument tells the control whether the button went up over it or elsewhere.
        pressed->Release(p, hit == pressed);
        return 0;
    }
    case WM_CAPTURECHANGED:
        // The capture was lost, so the press is dropped without a Release call and the control is
        // only repainted.
        if (pressed_ && reinterpret_cast<HWND>(lparam) != hwnd) {
            Control* pressed = pressed_;
            pressed_ = nullptr;
            StopRepeat();
            pressed->redraw();
        }
        return 0;
    case WM_RBUTTONUP: {
        const POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        if (Control* hit = root_ ? root_->HitTest(p) : nullptr)
            if (!hit->ItemMouse(message, p, wparam)) hit->RightRelease(p);
        return 0;
    }
    case WM_TIMER:
        if (wparam == kRepeatTimer) {
            if (pressed_ && pressed_ == hover_ && pressed_->is_enabled()) {
                // Setting the same id again replaces the first long interval with the short one.
                // It comes before Repeat, since that call may end the window.
                SetTimer(hwnd, kRepeatTimer, kRepeatNext, nullptr);
                pressed_->Repeat();
            } else {
                StopRepeat();
            }
            return 0;
        }
        break;
    case WM_ACTIVATE:
        // A drop-down's pop-up never keeps the activation: the edit keeps the keys (some desktops activate every
        // window they show).
        if (popupOwner_ && LOWORD(wparam) != WA_INACTIVE) PostMessageW(hwnd, kMsgGiveBack, 0, 0);
        break;
    case kMsgGiveBack:
        // Checked again because the message was posted: by now the pop-up may be inactive or the
        // edit's window gone.
        if (popupOwner_ && GetActiveWindow() == hwnd && popupOwner_->window_->hwnd_) {
            SetActiveWindow(GetAncestor(popupOwner_->window_->hwnd_, GA_ROOT));
            popupOwner_->set_focus();
        }
        return 0;
    case kMsgDeferred:
        // Cleared before the work runs, so that a control asking again during it gets a new
        // message.
        deferredPosted_ = false;
        if (root_) {
            // The tree is collected first and run afterwards, because Deferred may change the
            // children being walked. Serials are kept beside the pointers since a new control
            // could get the address of a removed one.
            std::vector<Control*> stack = {root_.get()};
            std::vector<uint64_t> serials;
            std::vector<Control*> all;
            while (!stack.empty()) {
                Control* c = stack.back();
                stack.pop_back();
                all.push_back(c);
                serials.push_back(c->serial_);
                for (auto& child : c->children_) stack.push_back(child.get());
            }
            // A control's work may remove others: each runs only while its serial still names it.
            for (size_t i = 0; i < all.size() && Alive(); ++i)
                if (factory_->FindControl(serials[i]) == all[i]) all[i]->Deferred();
        }
        return 0;
    case WM_KEYDOWN:
        // The focused control's own key handling goes first, then Space activates it, and what
        // remains becomes a key event.
        if (focus_ && focus_->ItemKey(static_cast<int>(wparam))) return 0;
        if (focus_ && wparam == VK_SPACE) {
            focus_->Activate();
            return 0;
        }
        if (focus_) Dispatch(ns_quillo_ui::kEventKey, wparam, 0, focus_);
        return 0;
    case WM_KILLFOCUS:
        return 0;
    case WM_CLOSE:
        // The default procedure would destroy the HWND at once; this lets the running entries
        // finish first.
        RequestDestroy();
        return 0;
    case WM_COMMAND:
    case WM_NOTIFY: {
        // Notifications of native children (a hosted editor, a notice bar) go back to them.
        HWND from = message == WM_COMMAND ? reinterpret_cast<HWND>(lparam)
                                          : (lparam ? reinterpret_cast<const NMHDR*>(lparam)->hwndFrom : nullptr);
        // Reflected messages are shifted past the system's range: WM_COMMAND, 0x0111, reaches the
        // child as 0x2111. A child that is itself a window of this kind is left out.
        if (from && from != hwnd && IsWindow(from) && !GetPropW(from, kWindowProp))
            return SendMessageW(from, kReflectBase + message, wparam, lparam);
        return 0;
    }
    default:
        if (message >= kCtlColorFirst && message <= kCtlColorLast && lparam) {
            HWND from = reinterpret_cast<HWND>(lparam);
            // The child's answer is the brush to paint with. Without such a child the default
            // procedure supplies one.
            if (from != hwnd && IsWindow(from)) return SendMessageW(from, kReflectBase + message, wparam, lparam);
        }
        break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// All callbacks share one result by reference, starting at 0, so a later one sees and may
// overwrite what an earlier one set.
int Window::Dispatch(unsigned message, WPARAM wparam, LPARAM lparam, Control* control) {
    // After the end has begun only the window's own farewell event passes.
    if (ending_ && !(message == ns_quillo_ui::kEventWindowGone && !control)) return 0;
    Entry entry(this);
    if (factory_->observer) factory_->observer(this, message, wparam, lparam, control);
    int result = 0;
    // Each callback is stored with its source, so Has asks the right list. One registered with
    // both the control and the window is called twice, for the control first.
    std::vector<std::pair<EventSource*, ns_quillo_ui::ievent_callback*>> snapshot;
    if (control)
        for (auto* c : control->source_.Callbacks()) snapshot.push_back({&control->source_, c});
    for (auto* c : source_.Callbacks()) snapshot.push_back({&source_, c});
    for (auto [from, callback] : snapshot) {
        if (!from->Has(callback)) continue;
        // A control may be gone by now (its window ended within an earlier callback): only the end goes on.
        if (ending_ && message != ns_quillo_ui::kEventWindowGone) break;
        callback->on_event(message, wparam, lparam, result, control);
    }
    // A drop-down's pop-up closes once a choice in it was handled.
    if (popupOwner_ && message == ns_quillo_ui::kEventTreeClick && control && hwnd_ && !ending_)
        popupOwner_->HidePopup();
    return result;
}

void Window::AddHolder(ns_quillo_ui::imsg_holder* holder) {
    if (holder && std::find(holders_.begin(), holders_.end(), holder) == holders_.end()) holders_.push_back(holder);
}

void Window::RemoveHolder(ns_quillo_ui::imsg_holder* holder) {
    holders_.erase(std::remove(holders_.begin(), holders_.end(), holder), holders_.end());
}

// The climb does not stop at the first match, so the outermost window wins: with A hosting B
// hosting C, a change in C is sent to A. GetParent also follows the owners of pop-ups.
void Window::NotifyValueChanged(int id) {
    HWND top = hwnd_;
    for (HWND h = hwnd_ ? GetParent(hwnd_) : nullptr; h; h = GetParent(h))
        if (GetPropW(h, kWindowProp)) top = h;
    if (top && IsWindow(top)) SendMessageW(top, ns_quillo_ui::kMsgValueChanged, static_cast<WPARAM>(id), 0);
}

// Outside any entry the object is gone when this returns; inside one, the outermost Entry does the
// work. Repeated calls are harmless once the end has begun.
void Window::RequestDestroy() {
    if (ending_) return;
    endRequested_ = true;
    if (depth_ == 0) EndNow();
}

void Window::EndNow() {
    // Holders see WM_DESTROY, the HWND goes, the callbacks get 130 once, and nothing of this window comes again.
    ending_ = true;
    // Never lowered again, so the entries made by DestroyWindow's messages and by Dispatch below
    // cannot bring the count to zero.
    ++depth_;
    // Must come before hwnd_ is cleared, since the timer is found through it.
    StopRepeat();
    if (tip_ && IsWindow(tip_)) DestroyWindow(tip_);
    tip_ = nullptr;
    if (hwnd_ && IsWindow(hwnd_)) {
        HWND hwnd = hwnd_;
        DestroyWindow(hwnd);
    }
    hwnd_ = nullptr;
    pressed_ = hover_ = focus_ = default_ = nullptr;
    Dispatch(ns_quillo_ui::kEventWindowGone, 0, 0, nullptr);
    holders_.clear();
    factory_->Release(this);  // deletes this
}

// Clearing the text and rectangle matches what UpdateTip computes for a control without a tooltip,
// so it then sees no change and adds nothing.
void Window::DropTipTool() {
    if (!tipTool_) return;
    if (tip_ && IsWindow(tip_)) {
        TOOLINFOW ti = {};
        ti.cbSize = sizeof ti;
        ti.hwnd = hwnd_;
        ti.uId = tipTool_;
        SendMessageW(tip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    }
    tipTool_ = 0;
    tipText_.clear();
    tipRect_ = RECT{};
}

void Window::UpdateTip(UINT message, WPARAM wparam, LPARAM lparam) {
    if (!Alive() || !hwnd_) return;
    const std::wstring text = hover_ ? hover_->get_tooltip() : std::wstring();
    const RECT rect = hover_ && !text.empty() ? hover_->TooltipRect() : RECT{};
    if (text != tipText_ || !EqualRect(&rect, &tipRect_)) {
        // Another text or place is another tool, so the tip waits its delay again before it shows.
        DropTipTool();
        if (!text.empty()) {
            if (!tip_ || !IsWindow(tip_)) {
                InitCommonControls();
                tip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                       CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr, nullptr,
                                       nullptr);
                if (!tip_) return;
            }
            TOOLINFOW ti = {};
            ti.cbSize = sizeof ti;
            ti.hwnd = hwnd_;
            ti.uId = ++tipSerial_;
            ti.rect = rect;
            ti.lpszText = const_cast<LPWSTR>(text.c_str());
            // The text and rectangle are remembered only when the tool was added, so after a
            // failure the next mouse message tries again.
            if (SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti))) {
                tipTool_ = ti.uId;
                tipText_ = text;
                tipRect_ = rect;
            }
        }
    }
    if (!tip_ || !IsWindow(tip_)) return;
    // The tool does not subclass the window, so the tooltip sees the mouse only through messages
    // rebuilt and relayed here.
    MSG m = {};
    m.hwnd = hwnd_;
    m.message = message;
    m.wParam = wparam;
    m.lParam = lparam;
    m.time = GetMessageTime();
    GetCursorPos(&m.pt);
    SendMessageW(tip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
}

void Window::center() {
    if (!hwnd_) return;
    RECT r, area;
    GetWindowRect(hwnd_, &r);
    HWND owner = GetWindow(hwnd_, GW_OWNER);
    // A child is placed in its parent's client coordinates, so that area is used. A pop-up is
    // centred on its visible owner, or else on the work area.
    if (GetWindowLongW(hwnd_, GWL_STYLE) & WS_CHILD) {
        GetClientRect(GetParent(hwnd_), &area);
    } else if (owner && IsWindowVisible(owner)) {
        GetWindowRect(owner, &area);
    } else {
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    }
    const int w = r.right - r.left, h = r.bottom - r.top;
    // With an area from 100 to 900 and a width of 300 the left edge is 100 + (800 - 300) / 2 =
    // 350.
    SetWindowPos(hwnd_, nullptr, area.left + (area.right - area.left - w) / 2, area.top + (area.bottom - area.top - h) / 2,
                 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Window::show(int command, int activate) {
    if (!hwnd_) return;
    // Only the two plain show commands have to be changed to keep the activation where it is;
    // others pass unchanged.
    if (!activate && (command == SW_SHOW || command == SW_SHOWNORMAL)) command = SW_SHOWNOACTIVATE;
    ShowWindow(hwnd_, command);
    if (activate && command != SW_HIDE && command != SW_MINIMIZE && command != SW_SHOWMINNOACTIVE)
        SetActiveWindow(hwnd_);
    UpdateWindow(hwnd_);
}

void Window::flash(unsigned count, unsigned flags, unsigned milliseconds) {
    if (!hwnd_) return;
    FLASHWINFO info = {};
    info.cbSize = sizeof info;
    // The top-level window is flashed, since a hosted child has no caption or taskbar button of
    // its own.
    info.hwnd = GetAncestor(hwnd_, GA_ROOT);
    info.dwFlags = flags;
    info.uCount = count;
    info.dwTimeout = milliseconds;
    FlashWindowEx(&info);
}

// Runs its own message loop until the HWND is gone. Returns 0, or -1 when the application is
// quitting.
int Window::run_modal() {
    if (!OnUiThread("iwindow::run_modal") || !hwnd_ || ending_) return 0;
    // The object may be deleted during the loop, so what is needed later is copied to locals and
    // IsLive is asked before this is used again.
    Factory* factory = factory_;
    HWND hwnd = hwnd_;
    HWND owner = GetWindow(hwnd, GW_OWNER);
    // Only an owner disabled here is enabled again, so one that an outer modal window had already
    // disabled stays so.
    const bool disabled = owner && IsWindowEnabled(owner);
    if (disabled) EnableWindow(owner, FALSE);
    show(SW_SHOW, 1);
    const std::wstring layout = layout_;
    if (factory->modalHook && factory->IsLive(this)) factory->modalHook(layout, this);
    int answer = 0;
    MSG message;
    while (IsWindow(hwnd)) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            // This loop has taken the quit message, so it is posted again for the loop outside.
            PostQuitMessage(static_cast<int>(message.wParam));
            answer = -1;
            if (factory->IsLive(this)) factory->destroy_window(this, 1);
            break;
        }
        if (got < 0) break;
        if (factory->pre_translate(&message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (disabled && IsWindow(owner)) {
        EnableWindow(owner, TRUE);
        SetActiveWindow(owner);
    }
    return answer;
}

void Window::close() {
    if (!OnUiThread("iwindow::close")) return;
    RequestDestroy();
}

void Window::set_min_size(int width, int height) { minSize_ = SIZE{width, height}; }

void Window::set_caption_painter(ns_quillo_ui::ipainter* painter) {
    captionPainter_ = painter;
    redraw();
}

void Window::redraw() {
    if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
}

void Window::Invalidate(const RECT& client) {
    if (hwnd_) InvalidateRect(hwnd_, &client, FALSE);
}

// Paints from back to front: background, caption painter, then the controls.
void Window::PaintClient(HDC dc, const RECT& clip) {
    if (QPainter* painter = qwin32::DcPainter(dc)) {
        painter->save();
        painter->fillRect(QRect(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top),
                          QColor(GetRValue(background_), GetGValue(background_), GetBValue(background_)));
        painter->restore();
        if (captionPainter_) {
            RECT client = {0, 0, clientSize_.cx, clientSize_.cy};
            captionPainter_->on_paint(dc, client, nullptr);
        }
        if (root_) root_->Paint(dc, qwin32::DcPainter(dc), clip);
    }
}

void Window::SetFocusControl(Control* control) {
    if (control == focus_) return;
    Control* old = focus_;
    focus_ = control;
    // Only edits and combo boxes report focus changes, from their host windows.
    if (old) old->redraw();
    if (control) control->redraw();
}

// The checks in Handle after a call into a control, such as pressed_ == hit, depend on these
// pointers being cleared when a control goes.
void Window::ForgetControl(Control* control) {
    if (focus_ == control) focus_ = nullptr;
    if (hover_ == control) hover_ = nullptr;
    if (pressed_ == control) pressed_ = nullptr;
    if (default_ == control) default_ = nullptr;
}

bool Window::MoveFocus(bool backwards) {
    std::vector<Control*> order;
    std::vector<Control*> stack = {root_.get()};
    while (!stack.empty()) {
        Control* c = stack.back();
        stack.pop_back();
        // A hidden control drops its whole subtree, while a disabled one is left out but its
        // children are still visited.
        if (!c->visible_) continue;
        if (c->Focusable() && c->is_enabled()) order.push_back(c);
        // Pushed in reverse so that the first child is popped first, which gives the order of the
        // layout.
        for (auto it = c->children_.rbegin(); it != c->children_.rend(); ++it) stack.push_back(it->get());
    }
    if (order.empty()) return false;
    auto it = std::find(order.begin(), order.end(), focus_);
    size_t next;
    // Without a listed focus the move starts at the first control, or the last when going
    // backwards. Otherwise it wraps: of three controls, backwards from 0 gives (0 + 2) % 3 = 2.
    // Adding size - 1 avoids subtracting from an unsigned zero.
    if (it == order.end())
        next = backwards ? order.size() - 1 : 0;
    else
        next = (static_cast<size_t>(it - order.begin()) + (backwards ? order.size() - 1 : 1)) % order.size();
    order[next]->set_focus();
    return true;
}

void Window::StartRepeat() {
    // Starting again while the timer runs resets it to the long first delay.
    if (hwnd_) SetTimer(hwnd_, kRepeatTimer, kRepeatFirst, nullptr);
}

void Window::StopRepeat() {
    if (hwnd_) KillTimer(hwnd_, kRepeatTimer);
}

void Window::PostDeferred() {
    if (!hwnd_ || deferredPosted_ || ending_) return;
    // At most one message is pending. If posting fails the flag stays false, so the next call
    // tries again.
    deferredPosted_ = PostMessageW(hwnd_, kMsgDeferred, 0, 0) != 0;
}

}  // namespace quilloui

namespace qquilloui {

// A control at 10,20 to 110,50 in a client area that starts at 300,200 on the screen gives 310,220
// to 410,250. Without an HWND the client coordinates are returned.
RECT ScreenRect(ns_quillo_ui::icontrol* control) {
    auto* c = static_cast<quilloui::Control*>(control);
    RECT r = c->WindowRect();
    HWND hwnd = c->get_window()->get_hwnd();
    POINT p{r.left, r.top};
    if (hwnd) ClientToScreen(hwnd, &p);
    return RECT{p.x, p.y, p.x + r.right - r.left, p.y + r.bottom - r.top};
}

// Draws into a memory bitmap instead of copying the screen, so the window need not be visible.
// Fails without an HWND or with an empty client area.
bool RenderWindow(ns_quillo_ui::iwindow* window, QImage* image) {
    auto* w = static_cast<quilloui::Window*>(window);
    if (!w || !w->get_hwnd()) return false;
    RECT client;
    GetClientRect(w->get_hwnd(), &client);
    if (client.right <= 0 || client.bottom <= 0) return false;
    QImage canvas(client.right, client.bottom, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    HBITMAP bitmap = qwin32::CreateBitmapFromImage(canvas);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    {
        // Keeps the window until both drawing steps are done, should a painter close it.
        quilloui::Window::Entry entry(w);
        w->PaintClient(dc, client);
        // Hosted widgets live in their own child windows, which PaintClient does not draw, so they
        // are added on top.
        if (QPainter* painter = qwin32::DcPainter(dc)) static_cast<quilloui::Control*>(w->get_root())->RenderHosted(painter);
    }
    // GDI cannot delete a bitmap that is still selected into a device context, so the old one goes
    // back first.
    SelectObject(dc, old);
    DeleteDC(dc);
    const bool ok = qwin32::BitmapImage(bitmap, image);
    DeleteObject(bitmap);
    return ok;
}

bool RenderWindowToPng(ns_quillo_ui::iwindow* window, const std::string& path) {
    QImage image;
    // Nothing is written when rendering fails; a failed save also gives false.
    return RenderWindow(window, &image) && image.save(QString::fromStdString(path), "PNG");
}

}  // namespace qquilloui

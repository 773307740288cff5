// OLE drag and drop in this process: registered drop targets, the drag loop of DoDragDrop over capture and the
// window system's input, drops from other programs arriving as the toolkit's drop events, WM_DROPFILES for windows
// that accept files without an OLE target, and the drag-image helper that records what it is told.
#include <QDropEvent>
#include <QWidget>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <qcom.h>
#include <shellapi.h>
#include <shobjidl.h>

#include "ClipboardData.h"
#include "DragDrop.h"
#include "qwin32ui.h"

using quillo::com::ComObject;
using quillo::com::MakeObject;

#ifndef MK_ALT
#define MK_ALT 0x0020
#endif

namespace qwin32::ui::dnd {
namespace {

// State shared by registration, target lookup and the drag-image helper, all under the one mutex.
// A target's Release and its drag methods are called with the mutex free, because they may come
// back to these functions.
struct Registry {
    std::mutex mutex;
    std::map<HWND, IDropTarget*> targets;  // one reference each
    std::vector<std::string> helperCalls;
};
Registry& R() {
    // Allocated once and not deleted, so it is still usable when other static objects are
    // destroyed at exit.
    static auto* registry = new Registry;
    return *registry;
}

// ---- the drag-image helper
class DragHelper final : public ComObject<IDropTargetHelper> {
public:
    HRESULT STDMETHODCALLTYPE DragEnter(HWND, IDataObject*, POINT* p, DWORD effect) override {
        return Note("DragEnter", p, effect);
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override { return Note("DragLeave", nullptr, 0); }
    HRESULT STDMETHODCALLTYPE DragOver(POINT* p, DWORD effect) override { return Note("DragOver", p, effect); }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject*, POINT* p, DWORD effect) override { return Note("Drop", p, effect); }
    HRESULT STDMETHODCALLTYPE Show(BOOL show) override {
        std::lock_guard<std::mutex> lock(R().mutex);
        R().helperCalls.push_back(show ? "Show 1" : "Show 0");
        return S_OK;
    }

private:
    // Writes one line per call. DragOver at 10,20 with DROPEFFECT_COPY is recorded as "DragOver
    // 10,20 1"; DragLeave has no point and leaves just its name.
    static HRESULT Note(const char* what, const POINT* p, DWORD effect) {
        std::string line = what;
        if (p) line += " " + std::to_string(p->x) + "," + std::to_string(p->y) + " " + std::to_string(effect);
        std::lock_guard<std::mutex> lock(R().mutex);
        R().helperCalls.push_back(std::move(line));
        return S_OK;
    }
};

void RegisterHelper() {
    static std::once_flag once;
    // Both the static initializer below and RegisterDragDrop come here; whichever is first
    // registers the class and the other does nothing.
    std::call_once(once, [] {
        quillo::com::RegisterBuiltinClass(CLSID_DragDropHelper, [](REFIID riid, void** ppv) {
            // QueryInterface takes the caller's own reference before the temporary one goes. If
            // the interface is refused, no reference remains and the helper is freed.
            return MakeObject<DragHelper>()->QueryInterface(riid, ppv);
        });
    });
}

[[maybe_unused]] const bool kHelperRegistered = [] {
    RegisterHelper();
    return true;
}();

class StandardDropSource final : public ComObject<IDropSource> {
public:
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD keys) override {
        // Escape wins over the button state. Only the left button holds the drag: a drag started
        // with the right button alone would drop on the first call, so it needs a source of its
        // own.
        if (escape) return DRAGDROP_S_CANCEL;
        return (keys & MK_LBUTTON) ? S_OK : DRAGDROP_S_DROP;
    }
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

// ---- finding targets
// The registered target of the window or its nearest ancestor that has one (with a reference), and that window.
IDropTarget* TargetOf(HWND window, HWND* owner) {
    std::lock_guard<std::mutex> lock(R().mutex);
    for (HWND h = window; h; h = GetAncestor(h, GA_PARENT)) {
        auto it = R().targets.find(h);
        if (it != R().targets.end()) {
            // The reference is taken while the lock is held. Otherwise RevokeDragDrop on another
            // thread could release the target between the lookup and its use. *owner is written
            // only when a target is found.
            it->second->AddRef();
            *owner = h;
            return it->second;
        }
    }
    return nullptr;
}

// The window that takes dropped files as WM_DROPFILES: the nearest with WS_EX_ACCEPTFILES.
HWND AcceptingFiles(HWND window) {
    for (HWND h = window; h; h = GetAncestor(h, GA_PARENT))
        if (GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_ACCEPTFILES) return h;
    return nullptr;
}

bool OffersFiles(IDataObject* data) {
    FORMATETC f{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    // Compared with S_OK exactly, because S_FALSE also counts as success but does not mean that
    // the format is available.
    return data->QueryGetData(&f) == S_OK;
}

// One drag as the targets see it: the target under the pointer is entered, told of moves and left as the pointer
// goes; a drop goes to the last target that accepted.
class DropSession {
public:
    DropSession(IDataObject* data, DWORD allowed) : data_(data), allowed_(allowed) {}
    // A session that is replaced or dropped midway still tells the target it entered that the drag
    // has left.
    ~DropSession() { Leave(); }
    DropSession(const DropSession&) = delete;
    DropSession& operator=(const DropSession&) = delete;

    // Moves the drag to a point: finds the target there, leaves the old one before entering a new
    // one, or reports a move within the same one. Returns the effect to show, which Drop also
    // relies on.
    DWORD Over(POINT p, DWORD keys) {
        HWND under = WindowFromPoint(p);
        HWND owner = nullptr;
        CComPtr<IDropTarget> target;
        // Attach takes over the reference TargetOf already added; an ordinary assignment would add
        // a second and leak one.
        target.Attach(under ? TargetOf(under, &owner) : nullptr);
        const POINTL at{p.x, p.y};
        DWORD effect = allowed_;
        // The window is compared as well as the target, since one target object may be registered
        // for several windows and must see a leave and an enter between them.
        if (owner != window_ || target != target_) {
            Leave();
            window_ = owner;
            target_ = target;
            // A target whose DragEnter fails stays the current one with no effect. It still gets
            // DragOver and DragLeave while the pointer is on its window.
            if (target_ && FAILED(target_->DragEnter(data_, keys, at, &effect))) effect = DROPEFFECT_NONE;
        } else if (target_ && FAILED(target_->DragOver(keys, at, &effect))) {
            effect = DROPEFFECT_NONE;
        }
        files_ = nullptr;
        // Copy is preferred for a file message. An allowed set of copy and move gives copy; move
        // and link without copy gives both bits, from which ActionOf later picks move.
        if (!target_) {
            effect = DROPEFFECT_NONE;
            // Files for a window that takes them as a message, with no OLE target in its way.
            if (under && OffersFiles(data_) && (files_ = AcceptingFiles(under)))
                effect = allowed_ & DROPEFFECT_COPY ? DROPEFFECT_COPY : allowed_ & (DROPEFFECT_MOVE | DROPEFFECT_LINK);
        }
        // The source never sees an effect it did not allow.
        effect_ = effect & allowed_;
        return effect_;
    }

    void Leave() {
        // Safe to repeat: once the target is released, a second call sends nothing.
        if (target_) target_->DragLeave();
        target_.Release();
        window_ = nullptr;
        files_ = nullptr;
        effect_ = DROPEFFECT_NONE;
    }

    // A drop where a target accepted the drag reaches it (*reached); elsewhere the target is left.
    DWORD Drop(POINT p, DWORD keys, bool* reached = nullptr) {
        if (reached) *reached = false;
        // Runs a last move at the drop point, so the decision rests on the target and effect there
        // and not on those of the previous mouse message.
        Over(p, keys);
        if (effect_ == DROPEFFECT_NONE) {
            Leave();
            return DROPEFFECT_NONE;
        }
        if (reached) *reached = true;
        if (files_) {
            // Copied first because Leave resets effect_ to none.
            const DWORD effect = effect_;
            DropFiles(files_, p);
            Leave();
            return effect;
        }
        DWORD effect = allowed_;
        // The members are cleared before the call, so neither Leave nor the destructor sends
        // DragLeave to a target that has received Drop. The local pointer keeps the target alive
        // during the call.
        CComPtr<IDropTarget> target = target_;
        target_.Release();
        window_ = nullptr;
        // A failing Drop gives no effect, yet *reached stays true because the target was called.
        if (FAILED(target->Drop(data_, keys, POINTL{p.x, p.y}, &effect))) effect = DROPEFFECT_NONE;
        return effect & allowed_;
    }

private:
    void DropFiles(HWND window, POINT p) {
        FORMATETC f{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM medium = {};
        if (FAILED(data_->GetData(&f, &medium))) return;
        const auto drop = static_cast<HDROP>(medium.hGlobal);
        std::vector<std::wstring> paths;
        const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            // The length query leaves out the terminating null, hence the extra character. A path
            // of 12 characters gets room for 13, the copy returns 12, and resize trims the null.
            std::wstring path(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
            path.resize(DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
            paths.push_back(std::move(path));
        }
        ReleaseStgMedium(&medium);
        POINT client = p;
        ScreenToClient(window, &client);
        HGLOBAL block = MakeDropFiles(paths, client, false);
        // The receiver frees the block with DragFinish.
        if (block && !PostMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0)) GlobalFree(block);
    }

    CComPtr<IDataObject> data_;
    DWORD allowed_;
    HWND window_ = nullptr;
    CComPtr<IDropTarget> target_;
    HWND files_ = nullptr;
    DWORD effect_ = DROPEFFECT_NONE;
};

// ---- the drag loop
DWORD ModifierKeys() {
    DWORD keys = 0;
    // A negative value means the high bit is set, that is, the key is down at this moment and not
    // as of the last message read.
    if (GetAsyncKeyState(VK_SHIFT) < 0) keys |= MK_SHIFT;
    if (GetAsyncKeyState(VK_CONTROL) < 0) keys |= MK_CONTROL;
    if (GetAsyncKeyState(VK_MENU) < 0) keys |= MK_ALT;
    return keys;
}

DWORD ButtonKeys() {
    DWORD keys = 0;
    if (GetAsyncKeyState(VK_LBUTTON) < 0) keys |= MK_LBUTTON;
    if (GetAsyncKeyState(VK_RBUTTON) < 0) keys |= MK_RBUTTON;
    if (GetAsyncKeyState(VK_MBUTTON) < 0) keys |= MK_MBUTTON;
    return keys;
}

LRESULT CALLBACK TrackerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

const wchar_t* TrackerClass() {
    static const wchar_t* name = [] {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = TrackerProc;
        wc.lpszClassName = L"QuilloDragTracker";
        RegisterClassExW(&wc);
        return L"QuilloDragTracker";
    }();
    return name;
}

// The cursor DRAGDROP_S_USEDEFAULTCURSORS asks for.
void DefaultCursor(DWORD effect) {
    SetCursor(LoadCursorW(nullptr, (effect & (DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK)) ? IDC_ARROW : IDC_NO));
}

// ---- drops from other programs
std::unique_ptr<DropSession>& External() {
    // One session for drags from other programs, kept between events so that a drag crossing
    // several of our widgets is a single drag to the targets.
    static std::unique_ptr<DropSession> session;
    return session;
}

DWORD AllowedOf(Qt::DropActions actions) {
    DWORD allowed = 0;
    if (actions & Qt::CopyAction) allowed |= DROPEFFECT_COPY;
    if (actions & Qt::MoveAction) allowed |= DROPEFFECT_MOVE;
    if (actions & Qt::LinkAction) allowed |= DROPEFFECT_LINK;
    return allowed;
}

Qt::DropAction ActionOf(DWORD effect) {
    // Qt takes a single action, so a combined effect is reduced in the order move, copy, link:
    // copy and link together become Qt::CopyAction.
    if (effect & DROPEFFECT_MOVE) return Qt::MoveAction;
    if (effect & DROPEFFECT_COPY) return Qt::CopyAction;
    if (effect & DROPEFFECT_LINK) return Qt::LinkAction;
    return Qt::IgnoreAction;
}

DWORD KeysOf(const QDropEvent* event) {
    DWORD keys = 0;
    const auto buttons = event->buttons();
    if (buttons & Qt::LeftButton) keys |= MK_LBUTTON;
    if (buttons & Qt::RightButton) keys |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) keys |= MK_MBUTTON;
    const auto modifiers = event->modifiers();
    if (modifiers & Qt::ShiftModifier) keys |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier) keys |= MK_CONTROL;
    if (modifiers & Qt::AltModifier) keys |= MK_ALT;
    return keys;
}

POINT ScreenOf(QWidget* widget, const QDropEvent* event) {
    // The event's position is relative to the widget, while WindowFromPoint and the drop targets
    // work in screen coordinates.
    const QPoint global = widget->mapToGlobal(event->position().toPoint());
    return POINT{global.x(), global.y()};
}

void Answer(QDropEvent* event, DWORD effect) {
    if (effect == DROPEFFECT_NONE) {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return;
    }
    event->setDropAction(ActionOf(effect));
    event->accept();
}

}  // namespace

void ExternalDragMove(QWidget* widget, QDropEvent* event) {
    auto& session = External();
    // An enter starts afresh even if an older session remains, and resetting that one leaves its
    // target first. A move that finds no session builds one from its own event.
    if (!session || event->type() == QEvent::DragEnter) {
        session.reset();
        CComPtr<IDataObject> data;
        data.Attach(clip::DataObjectFromMime(*event->mimeData()));
        session = std::make_unique<DropSession>(data, AllowedOf(event->possibleActions()));
    }
    const DWORD effect = session->Over(ScreenOf(widget, event), KeysOf(event));
    Answer(event, effect);
    // The enter itself is taken, so that the moves over other windows of ours still come.
    if (event->type() == QEvent::DragEnter) event->accept();
}

// Destroying the session sends DragLeave to the target it was over.
void ExternalDragLeave() { External().reset(); }

void ExternalDrop(QWidget* widget, QDropEvent* event) {
    auto& session = External();
    if (!session) {
        CComPtr<IDataObject> data;
        data.Attach(clip::DataObjectFromMime(*event->mimeData()));
        session = std::make_unique<DropSession>(data, AllowedOf(event->possibleActions()));
    }
    // The target has received its Drop by the time this returns, so the reset after it sends no
    // DragLeave. The event is answered last, with the effect the target really performed.
    const DWORD effect = session->Drop(ScreenOf(widget, event), KeysOf(event));
    session.reset();
    Answer(event, effect);
}

// Gives back the registry's reference when a window goes. The result is ignored, since a window
// without a target is no error here.
void WindowDestroyed(HWND window) { RevokeDragDrop(window); }

}  // namespace qwin32::ui::dnd

using namespace qwin32::ui::dnd;

HRESULT RegisterDragDrop(HWND hwnd, LPDROPTARGET target) {
    if (!target) return E_INVALIDARG;
    if (!IsWindow(hwnd)) return DRAGDROP_E_INVALIDHWND;
    RegisterHelper();
    std::lock_guard<std::mutex> lock(R().mutex);
    // A second registration is refused and does not replace the first; the caller has to revoke
    // the old target beforehand.
    if (R().targets.count(hwnd)) return DRAGDROP_E_ALREADYREGISTERED;
    target->AddRef();
    R().targets[hwnd] = target;
    return S_OK;
}

HRESULT RevokeDragDrop(HWND hwnd) {
    IDropTarget* target = nullptr;
    {
        std::lock_guard<std::mutex> lock(R().mutex);
        auto it = R().targets.find(hwnd);
        // The window is tested only when there is no entry, so a target can still be revoked after
        // its window has become invalid.
        if (it == R().targets.end()) return IsWindow(hwnd) ? DRAGDROP_E_NOTREGISTERED : DRAGDROP_E_INVALIDHWND;
        target = it->second;
        R().targets.erase(it);
    }
    // Done after the lock is released: this may destroy the target, and its destructor could call
    // RegisterDragDrop or RevokeDragDrop, which lock the same mutex.
    target->Release();
    return S_OK;
}

// Runs the whole drag before returning. Each round asks the source whether to go on, updates the
// target and cursor, then waits for input. *effectOut is the effect of the drop, or none when the
// drag was cancelled.
HRESULT DoDragDrop(LPDATAOBJECT data, LPDROPSOURCE source, DWORD allowed, LPDWORD effectOut) {
    if (!data || !source || !effectOut) return E_INVALIDARG;
    *effectOut = DROPEFFECT_NONE;
    HWND tracker = CreateWindowExW(0, TrackerClass(), L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (!tracker) return E_OUTOFMEMORY;
    // With the capture on this empty window, mouse messages keep arriving while the pointer is
    // over other windows.
    SetCapture(tracker);
    DropSession session(data, allowed);
    POINT at;
    GetCursorPos(&at);
    // Buttons as the last mouse message carried them (at first, as they are); modifiers and Esc as they are now.
    DWORD buttons = ButtonKeys();
    bool escape = false;
    HRESULT result = DRAGDROP_S_CANCEL;
    DWORD effect = DROPEFFECT_NONE;
    for (;;) {
        const DWORD keys = buttons | ModifierKeys();
        escape = escape || GetAsyncKeyState(VK_ESCAPE) < 0;
        const HRESULT go = source->QueryContinueDrag(escape ? TRUE : FALSE, keys);
        // Reported once, so a source that chooses to ignore Escape is not told of the same press
        // again unless the key is still down.
        escape = false;
        if (go == DRAGDROP_S_DROP) {
            bool reached = false;
            effect = session.Drop(at, keys, &reached);
            // A release where nothing accepts the data counts as a cancelled drag.
            result = reached ? DRAGDROP_S_DROP : DRAGDROP_S_CANCEL;
            break;
        }
        // Losing the capture to another window cancels the drag. An error from the source is
        // returned as it is; other answers become DRAGDROP_S_CANCEL.
        if (go != S_OK || GetCapture() != tracker) {
            session.Leave();
            result = FAILED(go) ? go : DRAGDROP_S_CANCEL;
            break;
        }
        const DWORD shown = session.Over(at, keys);
        if (source->GiveFeedback(shown) == DRAGDROP_S_USEDEFAULTCURSORS) DefaultCursor(shown);
        // Wait for the next message, then take every one queued: the pointer and the buttons as the last mouse
        // message carries them.
        MSG msg;
        // GetMessageW returns 0 for WM_QUIT. It is posted again for the outer loop, and the result
        // keeps its initial value of cancelled.
        if (!GetMessageW(&msg, nullptr, 0, 0)) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            session.Leave();
            break;
        }
        do {
            // The break leaves only the inner loop; the quit message posted again is then met by
            // GetMessageW in the next round, which ends the drag.
            if (msg.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(msg.wParam));
                break;
            }
            if (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) {
                // The macros keep the sign, which matters because positions on a monitor left of
                // or above the primary one are negative.
                POINT p{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
                if (msg.message != WM_MOUSEWHEEL && msg.hwnd) ClientToScreen(msg.hwnd, &p);
                at = p;
                // Only the buttons are kept, since modifiers are read live each round: a wParam of
                // 5, left button plus Shift, leaves MK_LBUTTON.
                buttons = LOWORD(msg.wParam) & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON);
            } else if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) {
                // Key messages go no further than this, so typing during a drag does not reach a
                // window. The flag also catches a press of Escape released before the next round.
                if (msg.wParam == VK_ESCAPE && (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN))
                    escape = true;
            } else {
                TranslateMessage(&msg);
                // Other messages are dispatched, so windows still paint and their timers run
                // during the drag.
                DispatchMessageW(&msg);
            }
        } while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    }
    // Released only while it is still ours, so a window that took the capture during the drag
    // keeps it.
    if (GetCapture() == tracker) ReleaseCapture();
    DestroyWindow(tracker);
    *effectOut = effect & allowed;
    return result;
}

// Detach hands the only reference to the caller, who must release it.
IDropSource* qwin32::NewDropSource() { return MakeObject<StandardDropSource>().Detach(); }

std::vector<std::string> qwin32::DragHelperCalls() {
    std::lock_guard<std::mutex> lock(R().mutex);
    // Returns a copy made under the lock, so later helper calls do not change what the caller
    // holds.
    return R().helperCalls;
}

void qwin32::ClearDragHelperCalls() {
    std::lock_guard<std::mutex> lock(R().mutex);
    R().helperCalls.clear();
}

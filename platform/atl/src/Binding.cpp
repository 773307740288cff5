// The binding of window objects to their windows, window class registration, reflection and modules.
#include <dlfcn.h>
#include <link.h>

#include <cwchar>
#include <mutex>
#include <vector>

#include <atlwin.h>
#include <qwin32.h>
#include <qwin32bind.h>

namespace qatl {

namespace {

// Bindings waiting for their window, per thread and used as a stack: a start procedure takes the
// last one pushed, so a window created while another creation is still pending gets its own
// binding.
thread_local std::vector<Binding*> t_creations;

// The messages whose dialog-procedure answer is the handler's result itself rather than DWLP_MSGRESULT.
bool AnswersDirectly(UINT message) {
    return message == WM_INITDIALOG || (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) ||
           message == WM_COMPAREITEM || message == WM_VKEYTOITEM || message == WM_CHARTOITEM ||
           message == WM_QUERYDRAGICON;
}

// An empty stack gives null, which the start procedures answer with default handling.
Binding* TakeCreation() {
    if (t_creations.empty()) return nullptr;
    Binding* binding = t_creations.back();
    t_creations.pop_back();
    return binding;
}

}  // namespace

Binding* Binding::Make(WindowHost* host, Kind kind, WNDPROC super) { return new Binding(host, kind, super); }

// The last reference deletes the binding. Detach, Abandon and Call therefore take one of their own
// before anything that may release the bound procedure's.
void Binding::Release() noexcept {
    if (--refs_ == 0) delete this;
}

// The host is told last, when the window's slot already leads to Call. Only a window has a super
// procedure to fall back on; a dialog binds with null.
void Binding::Attach(HWND window) {
    window_ = window;
    procedure_ = qwin32::BindProcedure(&Binding::Call, this, kind_ == Kind::Window ? super_ : nullptr);
    AddRef();  // the bound procedure's; released with it
    SetWindowLongPtrW(window, kind_ == Kind::Window ? GWLP_WNDPROC : DWLP_DLGPROC,
                      reinterpret_cast<LONG_PTR>(procedure_));
    if (host_) host_->HostAttached(window);
}

// Ends with the release of the reference taken in Attach, which may delete this, so the caller
// must hold another one.
void Binding::Unbind(HWND window) {
    const int slot = kind_ == Kind::Window ? GWLP_WNDPROC : DWLP_DLGPROC;
    // If someone has subclassed the window since, the slot is no longer ours, and writing it would
    // cut that procedure out of the chain.
    if (IsWindow(window) && reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, slot)) == procedure_) {
        if (kind_ == Kind::Window) SetWindowLongPtrW(window, slot, reinterpret_cast<LONG_PTR>(super_));
        else SetWindowLongPtrW(window, slot, 0);
    }
    // From here on the bound procedure passes every call to the super procedure (or, for a dialog, answers FALSE).
    qwin32::ReleaseProcedure(procedure_);
    window_ = nullptr;
    Release();
}

// Returns FALSE without a window, or when a later subclass sits on top and force is not set.
BOOL Binding::Detach(BOOL force) {
    if (!window_) return FALSE;
    if (kind_ == Kind::Window && !force && IsWindow(window_) &&
        reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window_, GWLP_WNDPROC)) != procedure_)
        return FALSE;
    AddRef();
    Unbind(window_);
    finalPending_ = false;
    // host_ is cleared before the callback, so a Call still on the stack finds no host and sends
    // it neither HostDetached nor HostFinal.
    WindowHost* host = host_;
    host_ = nullptr;
    if (host) host->HostDetached();
    Release();
    return TRUE;
}

// Cuts the host off without calling it, unlike Detach, and also drops a HostFinal still waiting.
void Binding::Abandon() {
    host_ = nullptr;
    finalPending_ = false;
    if (window_) {
        AddRef();
        Unbind(window_);
        Release();
    }
}

LRESULT Binding::Call(void* context, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* b = static_cast<Binding*>(context);
    b->AddRef();
    ++b->depth_;
    // Lives on this stack frame, so current_ may point at it only during the host's call. A nested
    // message sets its own and then puts the outer one back.
    const MSG msg = {window, message, wParam, lParam, 0, {0, 0}};
    const MSG* outer = b->current_;
    b->current_ = &msg;
    LRESULT result = 0;
    BOOL handled = FALSE;
    // The handler may delete the object: the binding outlives it, and host_ is null from then on.
    if (b->host_) handled = b->host_->HostMessage(window, message, wParam, lParam, result);
    b->current_ = outer;
    if (b->kind_ == Kind::Window) {
        if (!handled) result = qwin32::CallProcedure(b->super_, window, message, wParam, lParam);
    } else if (!handled) {
        result = FALSE;
    } else {
        // The result goes to DWLP_MSGRESULT also when it is answered directly, so that it arrives whichever way
        // the dialog manager reads it.
        if (IsWindow(window)) SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
        // A handled WM_CTLCOLORSTATIC returns its brush as it is, while a handled WM_NOTIFY with
        // result 5 leaves 5 in DWLP_MSGRESULT and returns TRUE.
        if (!AnswersDirectly(message)) result = TRUE;
    }
    // Comes after the super procedure has seen the message, as Unbind takes the binding out of the
    // chain. The window_ test skips a binding that the handler has already detached.
    if (message == WM_NCDESTROY && b->window_ == window) {
        b->Unbind(window);
        if (b->host_) {
            b->host_->HostDetached();
            b->finalPending_ = true;
        }
    }
    // OnFinalMessage waits for the window's outermost message to return, so no handler of it still runs.
    if (--b->depth_ == 0 && b->finalPending_) {
        // Both fields are cleared first, so the host may delete itself in HostFinal. If a handler
        // destroys its window, WM_NCDESTROY runs at depth 2 and only sets finalPending_; HostFinal
        // follows when the handler's own message brings depth_ to 0.
        b->finalPending_ = false;
        WindowHost* host = b->host_;
        b->host_ = nullptr;
        if (host) host->HostFinal(window);
    }
    b->Release();
    return result;
}

// Sees only the first message of a window: Attach replaces it in the slot, and that message is
// handed to Call directly so the host does not miss it.
LRESULT CALLBACK Binding::StartWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Binding* b = TakeCreation();
    if (!b) return DefWindowProcW(window, message, wParam, lParam);
    b->Attach(window);
    return Call(b, window, message, wParam, lParam);
}

// As StartWindowProc, but FALSE leaves an unbound dialog's message to the dialog manager.
INT_PTR CALLBACK Binding::StartDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    Binding* b = TakeCreation();
    if (!b) return FALSE;
    b->Attach(dialog);
    return Call(b, dialog, message, wParam, lParam);
}

// The mark is the stack size before the push. With one binding pending it is 1 and the size
// becomes 2; once the window has taken its binding the size is 1 again, and CancelCreation(1) does
// nothing.
size_t Binding::PushCreation(Binding* binding) {
    const size_t mark = t_creations.size();
    t_creations.push_back(binding);
    return mark;
}

// A larger size means the binding was never taken. This drops the pointers only and releases no
// reference.
void Binding::CancelCreation(size_t mark) {
    if (t_creations.size() > mark) t_creations.resize(mark);
}

// Finds the control a parent's message is about; null means there is nothing to reflect.
HWND ReflectionTarget(HWND parent, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND: return reinterpret_cast<HWND>(lParam);  // null for menus and accelerators
    case WM_NOTIFY: return lParam ? reinterpret_cast<const NMHDR*>(lParam)->hwndFrom : nullptr;
    case WM_PARENTNOTIFY:
        // For these two events lParam is the child's handle; for mouse events it holds coordinates
        // and cannot be cast to one.
        switch (LOWORD(wParam)) {
        case WM_CREATE:
        case WM_DESTROY: return reinterpret_cast<HWND>(lParam);
        default: return GetDlgItem(parent, HIWORD(wParam));
        }
    // Owner-draw messages with id 0 come from menus.
    case WM_DRAWITEM: return wParam ? reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)->hwndItem : nullptr;
    // The structure carries no window handle, only the control's id.
    case WM_MEASUREITEM:
        return wParam ? GetDlgItem(parent, static_cast<int>(reinterpret_cast<const MEASUREITEMSTRUCT*>(lParam)->CtlID))
                      : nullptr;
    case WM_COMPAREITEM: return wParam ? reinterpret_cast<const COMPAREITEMSTRUCT*>(lParam)->hwndItem : nullptr;
    case WM_DELETEITEM: return wParam ? reinterpret_cast<const DELETEITEMSTRUCT*>(lParam)->hwndItem : nullptr;
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: return reinterpret_cast<HWND>(lParam);
    default: return nullptr;
    }
}

// The OCM__BASE offset lets the control tell its own reflected messages from those of its
// children. On false, result is left unwritten.
bool ReflectNotification(HWND parent, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    HWND child = ReflectionTarget(parent, message, wParam, lParam);
    if (!child || !IsWindow(child)) return false;
    const LRESULT answer = SendMessageW(child, OCM__BASE + message, wParam, lParam);
    if (result) *result = answer;
    return true;
}

// An address that belongs to no loaded object counts as the program's own.
HMODULE ModuleOfAddress(const void* address) {
    Dl_info info;
    struct link_map* map = nullptr;
    if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map)
        return GetModuleHandleW(nullptr);
    // The program's own link map has no name; a library's map is the handle dlopen gives for it.
    if (!map->l_name || !*map->l_name) return GetModuleHandleW(nullptr);
    return reinterpret_cast<HMODULE>(map);
}

}  // namespace qatl

namespace ATL {

// Registers once and then returns the stored atom. A failure leaves m_atom 0, so the next call
// tries again.
ATOM CWndClassInfo::RegisterIn(HINSTANCE module, WNDPROC* superProc) {
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    if (!m_atom) {
        if (m_lpszOrigName) {
            WNDCLASSEXW original = {};
            original.cbSize = sizeof original;
            if (!GetClassInfoExW(nullptr, m_lpszOrigName, &original) &&
                !GetClassInfoExW(module, m_lpszOrigName, &original))
                return 0;
            // Copying the original class overwrites the whole record, so the new name and start
            // procedure are saved first. The original's procedure is kept in pWndProc for
            // superProc.
            const LPCWSTR name = m_wc.lpszClassName;
            const WNDPROC start = m_wc.lpfnWndProc;
            m_wc = original;
            m_wc.cbSize = sizeof m_wc;
            m_wc.lpszClassName = name;
            m_wc.lpfnWndProc = start;
            pWndProc = original.lpfnWndProc;
        } else {
            m_wc.hCursor = LoadCursorW(m_bSystemCursor ? nullptr : module, m_lpszCursorID);
        }
        m_wc.hInstance = module;
        if (!m_wc.lpszClassName) {
            // The object's address keeps the names of live objects apart, and the buffer is a
            // member because m_wc keeps pointing to it.
            std::swprintf(m_szAutoName, sizeof m_szAutoName / sizeof m_szAutoName[0], L"ATL:%p", static_cast<void*>(this));
            m_wc.lpszClassName = m_szAutoName;
        }
        m_atom = RegisterClassExW(&m_wc);
        if (!m_atom) return 0;
    }
    // Done on every call, as a caller that finds the class already registered needs the super
    // procedure too.
    if (m_lpszOrigName && superProc) *superProc = pWndProc;
    return m_atom;
}

void CWndClassInfo::Unregister() {
    if (!m_atom) return;
    // The atom stands in for the class name. It is kept if the call fails, for instance while
    // windows of the class exist.
    if (UnregisterClassW(reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(m_atom)), m_wc.hInstance)) m_atom = 0;
}

}  // namespace ATL

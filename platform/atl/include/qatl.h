// What only our ATL stand-in has: the binding of a C++ window object to its window (or dialog), which the window
// and dialog classes of atlwin.h are built on, message reflection for parents that are not ATL windows, and the
// module a piece of code is linked into. Product code uses atlwin.h; this header is for the stand-in and tests.
#pragma once

#include <windows.h>

namespace qatl {

// The module (program or shared library) that contains the address: what GetModuleHandle answers for it, and the
// module its dialog templates and resources are registered under.
HMODULE ModuleOfAddress(const void* address);

// What a binding calls back into: the object's message map, and its end.
class WindowHost {
public:
    // The map (message map 0) for a message of the bound window; TRUE when handled, with result set.
    virtual BOOL HostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) = 0;
    // The window is bound (its first message) or gone (WM_NCDESTROY ran) or released from the object.
    virtual void HostAttached(HWND window) = 0;
    virtual void HostDetached() = 0;
    // The window is gone and its outermost message has returned: the object may delete itself here.
    virtual void HostFinal(HWND window) = 0;

protected:
    ~WindowHost() = default;
};

// The binding of one object to one window. Calls of its bound procedure (qwin32::BindProcedure) run the host's map
// with the HWND they are made for, then the super procedure (windows) or DefDlgProc's answer rules (dialogs). After
// WM_NCDESTROY the super procedure is put back and the host is told, once its outermost message has returned. An
// object that goes away while its window lives calls Abandon: the super procedure is put back when the window still
// runs the bound one, else the bound one passes later calls to it; the object is never called again. A binding is
// shared by its object and the calls in progress, so none of them reads freed memory. Used on the window's thread.
class Binding {
public:
    enum class Kind { Window, Dialog };

    // A new binding for the host, held once by the caller. Windows: super is the procedure unhandled messages go to.
    static Binding* Make(WindowHost* host, Kind kind, WNDPROC super);
    void AddRef() noexcept { ++refs_; }
    void Release() noexcept;

    // Binds the window: replaces its procedure (windows) or DWLP_DLGPROC (dialogs) with the bound one, then tells
    // the host. Subclassing binds an existing window; creation binds from the window's first message.
    void Attach(HWND window);
    // Puts the super procedure back; refused (FALSE) while another procedure sits above the bound one, unless
    // forced, which releases the bound one to the super procedure instead.
    BOOL Detach(BOOL force);
    // The object is going away (see above).
    void Abandon();

    HWND Window() const noexcept { return window_; }
    WNDPROC Super() const noexcept { return super_; }
    WNDPROC Procedure() const noexcept { return procedure_; }
    // The message being handled (innermost), or null.
    const MSG* CurrentMessage() const noexcept { return current_; }
    // Whether WindowHost::HostFinal is still to come for the window.
    bool Bound() const noexcept { return window_ != nullptr; }

    // The procedure windows of a registered class start with: it binds the newest creation of this thread.
    static LRESULT CALLBACK StartWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static INT_PTR CALLBACK StartDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    // Per-thread creation data: the binding that the next window made on this thread binds (then taken off).
    // Answers a mark for CancelCreation, which takes it off again when no window took it.
    static size_t PushCreation(Binding* binding);
    static void CancelCreation(size_t mark);

private:
    Binding(WindowHost* host, Kind kind, WNDPROC super) : host_(host), kind_(kind), super_(super) {}
    static LRESULT Call(void* context, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void Unbind(HWND window);

    WindowHost* host_;
    Kind kind_;
    WNDPROC super_;
    WNDPROC procedure_ = nullptr;
    HWND window_ = nullptr;
    const MSG* current_ = nullptr;
    int refs_ = 1;
    int depth_ = 0;
    bool finalPending_ = false;
};

// Message reflection (what REFLECT_NOTIFICATIONS does) for any parent: WM_COMMAND and owner-draw messages not from
// menus, WM_NOTIFY, WM_PARENTNOTIFY, WM_VKEYTOITEM, WM_CHARTOITEM, control scroll messages and WM_CTLCOLOR* go to
// the child they concern as OCM__BASE + message. True with the child's answer in result; false when the message is
// not reflected (no child).
bool ReflectNotification(HWND parent, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
// The window of the child a reflectable message concerns, or null.
HWND ReflectionTarget(HWND parent, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace qatl

/*
 * Hosts a Flash player control inside an ATL host window and puts its own window procedures in
 * front of both the player's window and the host window. FlashWnd::Create builds the host, creates
 * and attaches the control and links its events; OpacityFlashWnd adds the hook on the host. Each
 * procedure finds its object through a window property, offers the message to the object's
 * handlers and then to the previous procedure. WM_DESTROY undoes each hook, so Close has only to
 * release the control and destroy the host.
 */
#include "FlashWnd.h"

#include <atlhost.h>
#include <objbase.h>

namespace {

constexpr DWORD kAnyContext = 23;  // in-process server and handler, local and remote server

// T must be the exact type the pointer had when it was stored: the trip through void* adjusts
// nothing, so storing a base and reading back a derived class could give a wrong address.
template <class T>
T* ObjectOf(HANDLE property) {
    return static_cast<T*>(static_cast<void*>(property));
}

HANDLE PropertyOf(void* object) { return static_cast<HANDLE>(object); }

}  // namespace

FlashWnd::FlashWnd() : FlashEvent(static_cast<DeferredDelete*>(this)), atl_(LoadLibraryA("atl")) {}

// The library goes last, because it holds the procedure of the AtlAxWin window that Close
// destroys.
FlashWnd::~FlashWnd() {
    Close();
    if (atl_) FreeLibrary(atl_);
}

bool FlashWnd::Create(HWND parent, int left, int top, int right, int bottom, UINT /*id*/, DWORD style, DWORD exStyle) {
    using AxWinInit = BOOL (*)();
    auto init = atl_ ? reinterpret_cast<AxWinInit>(reinterpret_cast<void*>(GetProcAddress(atl_, "AtlAxWinInit"))) : nullptr;
    if (!init) return false;
    init();
    m_hWnd = CreateWindowExA(exStyle, "AtlAxWin", "", style, left, top, right - left, bottom - top, parent, nullptr,
                             nullptr, nullptr);
    if (!m_hWnd) return false;

    if (FAILED(CoCreateInstance(CLSID_ShockwaveFlash, nullptr, kAnyContext, IID_IShockwaveFlash,
                                reinterpret_cast<void**>(&control_))) ||
        !control_) {
        Close();
        return false;
    }
    // The scene hook runs before the control is attached and before its events are linked;
    // control_ is tested again after it.
    OnControlCreated(control_);
    if (!control_ || FAILED(AtlAxAttachControl(control_, m_hWnd, nullptr)) ||
        FAILED(DispEventAdvise(control_, &DIID__IShockwaveFlashEvents))) {
        Close();
        return false;
    }

    // A control without a window of its own still counts as success: it gets no hook, and its
    // event link is ended by Close.
    CComPtr<IOleWindow> oleWindow;
    HWND controlWindow = nullptr;
    if (SUCCEEDED(control_->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&oleWindow))) &&
        SUCCEEDED(oleWindow->GetWindow(&controlWindow)) && controlWindow) {
        controlWindow_ = controlWindow;
        // The property goes on before the procedure is swapped, since ControlWindowProc answers 0
        // and forwards nothing when it finds no property.
        SetPropA(controlWindow, "handle", PropertyOf(static_cast<FlashWnd*>(this)));
        previousControlProc_ = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(controlWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ControlWindowProc)));
    }
    return true;
}

void FlashWnd::Close() {
    control_.Release();
    if (m_hWnd && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
    DispEventUnadvise(nullptr);  // a player that had no window of its own to end the link
}

void FlashWnd::OnControlCreated(IShockwaveFlash* control) {
    auto registerScenes = FlashHooks().registerScenes;
    if (registerScenes) registerScenes(control);
}

LRESULT CALLBACK FlashWnd::ControlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!::IsWindow(window)) return 0;
    auto* self = ObjectOf<FlashWnd>(GetPropA(window, "handle"));
    if (!self) return 0;
    // The frame covers the whole call, so a handler may delete the object: the deletion waits
    // until the call returns.
    DeferredDelete::Frame frame(self);
    return self->ControlWindowMessage(window, message, wParam, lParam);
}

LRESULT FlashWnd::ControlWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
#ifdef ADDINS_FLASH_DIALOG_KEYS
    // A dialog asks the focused control whether it wants Enter or Esc: the movie gets them as keys.
    if (message == WM_GETDLGCODE && (wParam == VK_RETURN || wParam == VK_ESCAPE) && lParam) {
        const MSG* key = reinterpret_cast<const MSG*>(lParam);
        message = WM_KEYDOWN;
        wParam = key->wParam;
        lParam = key->lParam;
    }
#endif
    // Copied first, because a handler may destroy the window, and the nested WM_DESTROY clears the
    // member.
    const WNDPROC previous = previousControlProc_;
    BOOL handled = FALSE;
    const LRESULT result = DispatchWindowMessage(window, message, wParam, lParam, handled);
    if (message == WM_DESTROY) {
        // The event link ends while control_ is still held, and the old procedure is back in place
        // before it receives WM_DESTROY itself.
        DispEventUnadvise(nullptr);
        control_.Release();
        RemovePropA(window, "handle");
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
        controlWindow_ = nullptr;
        previousControlProc_ = nullptr;
        return CallWindowProcW(previous, window, message, wParam, lParam);
    }
    if (handled || !::IsWindow(window)) return result;
    return CallWindowProcW(previous, window, message, wParam, lParam);
}

// The arguments are edges, not sizes: 100, 50, 296, 250 gives a window 196 wide and 200 high.
bool OpacityFlashWnd::CreatePopup(int left, int top, int right, int bottom) {
    return CreateHostWindow(nullptr, RECT{left, top, right, bottom}, 0, WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS,
                            WS_EX_TOOLWINDOW);
}

bool OpacityFlashWnd::CreateHostWindow(HWND parent, const RECT& rect, UINT id, DWORD style, DWORD exStyle) {
    if (!Create(parent, rect.left, rect.top, rect.right, rect.bottom, id, style, exStyle)) return false;
    SetPropA(m_hWnd, "flashhandle", PropertyOf(static_cast<OpacityFlashWnd*>(this)));
    previousHostProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HostWindowProc)));
    return true;
}

LRESULT CALLBACK OpacityFlashWnd::HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = ObjectOf<OpacityFlashWnd>(GetPropA(window, "flashhandle"));
    if (!self) return 0;
    DeferredDelete::Frame frame(self);
    return self->HostWindowMessage(window, message, wParam, lParam);
}

LRESULT OpacityFlashWnd::HostWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const WNDPROC previous = previousHostProc_;
    BOOL handled = FALSE;
    LRESULT result = 0;
    auto it = windowHandlers.find(message);
    if (it != windowHandlers.end() && it->second) {
        MessageHandler handler = it->second;  // the handler may remove itself
        result = handler(window, message, wParam, lParam, handled);
    }
    if (message == WM_DESTROY) {
        RemovePropA(window, "flashhandle");
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
        previousHostProc_ = nullptr;
        return CallWindowProcW(previous, window, message, wParam, lParam);
    }
    // A handler may have closed the window, as the note's close message does; the previous
    // procedure must not be called for a dead handle.
    if (handled || !::IsWindow(window)) return result;
    return CallWindowProcW(previous, window, message, wParam, lParam);
}

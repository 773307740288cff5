/*
 * Hosts the player in a layered container and ties the event sink to the life of the window.
 * CreateControl makes the window and the control, the two activation hooks set the player up, and
 * the sink is advised only after all that has succeeded. Window messages come in through
 * MessageHook and go on to flashEvent's handlers. WM_DESTROY, DropCallers and the destructor each
 * unadvise the sink.
 */
#include "CFlashWnd.h"

#include <atlbase.h>

namespace {

void PutText(IShockwaveFlash* control, HRESULT (STDMETHODCALLTYPE IShockwaveFlash::*put)(BSTR), const wchar_t* text) {
    CComBSTR value(text);
    (control->*put)(value);
}

}  // namespace

CFlashWnd::~CFlashWnd() {
    // The window goes while the object is still a CFlashWnd, so that its WM_DESTROY reaches this
    // class's MessageHook and not a base version.
    Destroy();
    flashEvent.DispEventUnadvise(nullptr);
}

bool CFlashWnd::CreatePopup(int left, int top, int right, int bottom) {
    return Create(nullptr, RECT{left, top, right, bottom}, WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS,
                  WS_EX_LAYERED | WS_EX_TOOLWINDOW);
}

bool CFlashWnd::Create(HWND parent, const RECT& rect, DWORD style, DWORD exStyle) {
    const bool created = CreateControl(CLSID_ShockwaveFlash, rect.left, rect.top, rect.right, rect.bottom,
                                       exStyle | WS_EX_LAYERED, style, parent, _AtlBaseModule.GetModuleInstance());
    if (created) flashEvent.DispEventAdvise(GetControl(), &DIID__IShockwaveFlashEvents);
    return created;
}

void CFlashWnd::Destroy() {
    if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
}

BOOL CFlashWnd::PostToWindow(UINT message, WPARAM wParam, LPARAM lParam) {
    return PostMessageA(m_hWnd, message, wParam, lParam);
}

void CFlashWnd::BringToTop() { BringWindowToTop(m_hWnd); }

bool CFlashWnd::OnBeforeActivate() {
    IShockwaveFlash* control = GetControl();
    auto registerScenes = FlashHooks().registerScenes;
    if (registerScenes) registerScenes(control);
    PutText(control, &IShockwaveFlash::put_WMode, L"transparent");
    PutText(control, &IShockwaveFlash::put_Scale, L"showAll");
    control->put_BackgroundColor(0);
    control->put_EmbedMovie(VARIANT_FALSE);
    return true;
}

bool CFlashWnd::OnAfterActivate() {
    GetControl()->put_EmbedMovie(VARIANT_TRUE);
    return true;
}

LRESULT CFlashWnd::MessageHook(HWND window, UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) {
    const LRESULT result = flashEvent.DispatchWindowMessage(window, message, wParam, lParam, handled);
    // Comes after the dispatch, so the add-in's own WM_DESTROY handler still runs with the sink
    // advised.
    if (message == WM_DESTROY) flashEvent.DispEventUnadvise(nullptr);
    return result;
}

void CFlashWnd::DropCallers() {
    Destroy();
    flashEvent.DispEventUnadvise(nullptr);
}

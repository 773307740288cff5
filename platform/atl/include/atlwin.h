// Windows as C++ objects (ATL): CWindow (a handle with the window calls as members), window traits, CWindowImpl
// (an object bound to the window it creates, subclasses or superclasses, with a message map), CDialogImpl (the
// same for a dialog made from its template T::IDD), message maps with their macros, and message reflection.
//
// Binding and lifetime (qatl.h, Binding): the first message of a window made by Create binds the object through
// per-thread creation data; maps and DefWindowProc get the HWND the procedure was called for, also when m_hWnd was
// cleared; OnFinalMessage runs after WM_NCDESTROY once that window's outermost message has returned, and nothing
// of the object is touched after it; an object destroyed while its window lives puts the super procedure back
// first (or, under another procedure, leaves its bound procedure passing calls to the super procedure). Create or
// DoModal on an object that has a window fails; EndDialog on a modeless dialog fails.
#pragma once

#include <atlbase.h>
#include <atltypes.h>
#include <olectl.h>
#include <windows.h>

#include "qatl.h"

// Messages reflection concerns that the window core does not declare.
#ifndef WM_COMPAREITEM
#define WM_DELETEITEM 0x002D
#define WM_VKEYTOITEM 0x002E
#define WM_CHARTOITEM 0x002F
#define WM_QUERYDRAGICON 0x0037
#define WM_COMPAREITEM 0x0039
typedef struct tagCOMPAREITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    HWND hwndItem;
    UINT itemID1;
    ULONG_PTR itemData1;
    UINT itemID2;
    ULONG_PTR itemData2;
    DWORD dwLocaleId;
} COMPAREITEMSTRUCT, *LPCOMPAREITEMSTRUCT;
typedef struct tagDELETEITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    HWND hwndItem;
    ULONG_PTR itemData;
} DELETEITEMSTRUCT, *LPDELETEITEMSTRUCT;
#endif
#ifndef WM_PARENTNOTIFY
#define WM_PARENTNOTIFY 0x0210
#endif

// Reflected messages: OCM__BASE + the message, sent to the child the message concerns (olectl.h has the common ones).
#ifndef OCM_CTLCOLORDLG
#define OCM_CTLCOLORDLG (OCM__BASE + WM_CTLCOLORDLG)
#define OCM_CTLCOLORLISTBOX (OCM__BASE + WM_CTLCOLORLISTBOX)
#define OCM_CTLCOLORMSGBOX (OCM__BASE + WM_CTLCOLORMSGBOX)
#define OCM_CTLCOLORSCROLLBAR (OCM__BASE + WM_CTLCOLORSCROLLBAR)
#define OCM_DELETEITEM (OCM__BASE + WM_DELETEITEM)
#define OCM_VKEYTOITEM (OCM__BASE + WM_VKEYTOITEM)
#define OCM_CHARTOITEM (OCM__BASE + WM_CHARTOITEM)
#define OCM_COMPAREITEM (OCM__BASE + WM_COMPAREITEM)
#endif

namespace ATL {

// Arguments that take a rectangle by pointer or reference, a menu or a control id, a string or a resource id.
class _U_RECT {
public:
    _U_RECT(LPRECT rect) : m_lpRect(rect) {}
    _U_RECT(RECT& rect) : m_lpRect(&rect) {}
    _U_RECT(std::nullptr_t) : m_lpRect(nullptr) {}
    LPRECT m_lpRect;
};
class _U_MENUorID {
public:
    _U_MENUorID(HMENU menu) : m_hMenu(menu) {}
    _U_MENUorID(UINT id) : m_hMenu(reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id))) {}
    HMENU m_hMenu;
};
class _U_STRINGorID {
public:
    _U_STRINGorID(LPCWSTR text) : m_lpstr(text) {}
    _U_STRINGorID(UINT id) : m_lpstr(MAKEINTRESOURCEW(id)) {}
    LPCWSTR m_lpstr;
};

// A window handle with the window calls as members. It owns nothing: copying or destroying it leaves the window.
class CWindow {
public:
    static inline RECT rcDefault = {CW_USEDEFAULT, CW_USEDEFAULT, 0, 0};
    HWND m_hWnd;

    CWindow(HWND window = nullptr) noexcept : m_hWnd(window) {}
    CWindow& operator=(HWND window) noexcept {
        m_hWnd = window;
        return *this;
    }
    operator HWND() const noexcept { return m_hWnd; }
    static LPCWSTR GetWndClassName() { return nullptr; }
    void Attach(HWND window) noexcept { m_hWnd = window; }
    HWND Detach() noexcept {
        HWND window = m_hWnd;
        m_hWnd = nullptr;
        return window;
    }

    HWND Create(LPCWSTR className, HWND parent, _U_RECT rect = nullptr, LPCWSTR name = nullptr, DWORD style = 0,
                DWORD exStyle = 0, _U_MENUorID menuOrId = 0U, LPVOID createParam = nullptr) {
        const RECT& r = rect.m_lpRect ? *rect.m_lpRect : rcDefault;
        m_hWnd = ::CreateWindowExW(exStyle, className, name, style, r.left, r.top, Extent(r.left, r.right),
                                   Extent(r.top, r.bottom), parent, menuOrId.m_hMenu,
                                   _AtlBaseModule.GetModuleInstance(), createParam);
        return m_hWnd;
    }
    BOOL DestroyWindow() {
        if (!::DestroyWindow(m_hWnd)) return FALSE;
        m_hWnd = nullptr;
        return TRUE;
    }
    BOOL IsWindow() const { return ::IsWindow(m_hWnd); }

    // Styles and long values
    DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE)); }
    DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_EXSTYLE)); }
    // Removes then adds style bits; FALSE when nothing changed. Flags other than 0 also apply SetWindowPos with them.
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0) { return Modify(GWL_STYLE, remove, add, flags); }
    BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0) { return Modify(GWL_EXSTYLE, remove, add, flags); }
    LONG GetWindowLong(int index) const { return ::GetWindowLongW(m_hWnd, index); }
    LONG SetWindowLong(int index, LONG value) { return ::SetWindowLongW(m_hWnd, index, value); }
    LONG_PTR GetWindowLongPtr(int index) const { return ::GetWindowLongPtrW(m_hWnd, index); }
    LONG_PTR SetWindowLongPtr(int index, LONG_PTR value) { return ::SetWindowLongPtrW(m_hWnd, index, value); }

    // Messages
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::SendMessageW(m_hWnd, message, wParam, lParam);
    }
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::PostMessageW(m_hWnd, message, wParam, lParam);
    }

    // Text and font
    BOOL SetWindowText(LPCWSTR text) { return ::SetWindowTextW(m_hWnd, text); }
    int GetWindowText(LPWSTR buffer, int size) const { return ::GetWindowTextW(m_hWnd, buffer, size); }
    int GetWindowTextLength() const { return ::GetWindowTextLengthW(m_hWnd); }
    void SetFont(HFONT font, BOOL redraw = TRUE) {
        ::SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), MAKELPARAM(redraw, 0));
    }
    HFONT GetFont() const { return reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0)); }

    // Geometry and point mapping
    BOOL GetWindowRect(LPRECT rect) const { return ::GetWindowRect(m_hWnd, rect); }
    BOOL GetClientRect(LPRECT rect) const { return ::GetClientRect(m_hWnd, rect); }
    BOOL ClientToScreen(LPPOINT point) const { return ::ClientToScreen(m_hWnd, point); }
    BOOL ClientToScreen(LPRECT rect) const {
        return ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(rect)) &&
               ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(rect) + 1);
    }
    BOOL ScreenToClient(LPPOINT point) const { return ::ScreenToClient(m_hWnd, point); }
    BOOL ScreenToClient(LPRECT rect) const {
        return ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(rect)) &&
               ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(rect) + 1);
    }
    int MapWindowPoints(HWND to, LPPOINT points, UINT count) const { return ::MapWindowPoints(m_hWnd, to, points, count); }
    int MapWindowPoints(HWND to, LPRECT rect) const {
        return ::MapWindowPoints(m_hWnd, to, reinterpret_cast<LPPOINT>(rect), 2);
    }
    BOOL MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE) {
        return ::MoveWindow(m_hWnd, x, y, width, height, repaint);
    }
    BOOL MoveWindow(LPCRECT rect, BOOL repaint = TRUE) {
        return ::MoveWindow(m_hWnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
    }
    BOOL SetWindowPos(HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
        return ::SetWindowPos(m_hWnd, insertAfter, x, y, cx, cy, flags);
    }
    BOOL SetWindowPos(HWND insertAfter, LPCRECT rect, UINT flags) {
        return ::SetWindowPos(m_hWnd, insertAfter, rect->left, rect->top, rect->right - rect->left,
                              rect->bottom - rect->top, flags);
    }
    int SetWindowRgn(HRGN region, BOOL redraw = FALSE) { return ::SetWindowRgn(m_hWnd, region, redraw); }
    // Centres the window over another (by default its parent for a child, else its owner), or over the work area;
    // a top-level window stays inside the work area.
    BOOL CenterWindow(HWND over = nullptr) const;
    BOOL BringWindowToTop() { return ::BringWindowToTop(m_hWnd); }

    // Showing, enabling, painting
    BOOL ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
    BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
    BOOL IsZoomed() const { return ::IsZoomed(m_hWnd); }
    BOOL UpdateWindow() { return ::UpdateWindow(m_hWnd); }
    BOOL Invalidate(BOOL erase = TRUE) { return ::InvalidateRect(m_hWnd, nullptr, erase); }
    BOOL InvalidateRect(LPCRECT rect, BOOL erase = TRUE) { return ::InvalidateRect(m_hWnd, rect, erase); }
    BOOL InvalidateRgn(HRGN region, BOOL erase = TRUE) { return ::InvalidateRgn(m_hWnd, region, erase); }
    BOOL ValidateRect(LPCRECT rect) { return ::ValidateRect(m_hWnd, rect); }
    BOOL RedrawWindow(LPCRECT update = nullptr, HRGN region = nullptr,
                      UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE) {
        return ::RedrawWindow(m_hWnd, update, region, flags);
    }
    void SetRedraw(BOOL redraw = TRUE) { ::SendMessageW(m_hWnd, WM_SETREDRAW, static_cast<WPARAM>(redraw), 0); }
    HDC GetDC() { return ::GetDC(m_hWnd); }
    HDC GetWindowDC() { return ::GetWindowDC(m_hWnd); }
    int ReleaseDC(HDC dc) { return ::ReleaseDC(m_hWnd, dc); }
    HDC BeginPaint(LPPAINTSTRUCT paint) { return ::BeginPaint(m_hWnd, paint); }
    void EndPaint(LPPAINTSTRUCT paint) { ::EndPaint(m_hWnd, paint); }

    // Focus, capture, activation
    HWND SetFocus() { return ::SetFocus(m_hWnd); }
    static HWND GetFocus() { return ::GetFocus(); }
    HWND SetCapture() { return ::SetCapture(m_hWnd); }
    HWND SetActiveWindow() { return ::SetActiveWindow(m_hWnd); }
    BOOL SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }

    // Timers and properties
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC timerProc = nullptr) {
        return ::SetTimer(m_hWnd, id, elapse, timerProc);
    }
    BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
    BOOL SetProp(LPCWSTR name, HANDLE data) { return ::SetPropW(m_hWnd, name, data); }
    HANDLE GetProp(LPCWSTR name) const { return ::GetPropW(m_hWnd, name); }
    HANDLE RemoveProp(LPCWSTR name) { return ::RemovePropW(m_hWnd, name); }

    // Relatives and ids
    HWND GetParent() const { return ::GetParent(m_hWnd); }
    HWND SetParent(HWND parent) { return ::SetParent(m_hWnd, parent); }
    HWND GetWindow(UINT command) const { return ::GetWindow(m_hWnd, command); }
    HWND GetTopLevelParent() const { return ::GetAncestor(m_hWnd, GA_ROOT); }
    BOOL IsChild(HWND window) const { return ::IsChild(m_hWnd, window); }
    HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    int SetDlgCtrlID(int id) { return static_cast<int>(::SetWindowLongPtrW(m_hWnd, GWLP_ID, id)); }

private:
    // A width or height from two edges; CW_USEDEFAULT passes through.
    static int Extent(LONG from, LONG to) {
        return from == CW_USEDEFAULT ? CW_USEDEFAULT : static_cast<int>(static_cast<int64_t>(to) - from);
    }
    BOOL Modify(int index, DWORD remove, DWORD add, UINT flags) {
        const DWORD style = static_cast<DWORD>(::GetWindowLongW(m_hWnd, index));
        const DWORD changed = (style & ~remove) | add;
        if (changed == style) return FALSE;
        ::SetWindowLongW(m_hWnd, index, static_cast<LONG>(changed));
        if (flags)
            ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
        return TRUE;
    }
};

inline BOOL CWindow::CenterWindow(HWND over) const {
    const DWORD style = GetStyle();
    if (!over) over = (style & WS_CHILD) ? ::GetParent(m_hWnd) : ::GetWindow(m_hWnd, GW_OWNER);
    RECT self, area, work;
    ::GetWindowRect(m_hWnd, &self);
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    if (style & WS_CHILD) {
        HWND parent = ::GetParent(m_hWnd);
        ::GetClientRect(over ? over : parent, &area);
        ::MapWindowPoints(over ? over : parent, parent, reinterpret_cast<LPPOINT>(&area), 2);
    } else if (over) {
        ::GetWindowRect(over, &area);
    } else {
        area = work;
    }
    const int width = self.right - self.left, height = self.bottom - self.top;
    int x = (area.left + area.right - width) / 2, y = (area.top + area.bottom - height) / 2;
    if (!(style & WS_CHILD)) {
        if (x + width > work.right) x = work.right - width;
        if (y + height > work.bottom) y = work.bottom - height;
        if (x < work.left) x = work.left;
        if (y < work.top) y = work.top;
    }
    return ::SetWindowPos(m_hWnd, nullptr, x, y, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---- traits: the style and extended style Create uses when given 0
template <DWORD t_dwStyle = 0, DWORD t_dwExStyle = 0>
class CWinTraits {
public:
    static DWORD GetWndStyle(DWORD style) { return style == 0 ? t_dwStyle : style; }
    static DWORD GetWndExStyle(DWORD exStyle) { return exStyle == 0 ? t_dwExStyle : exStyle; }
};
typedef CWinTraits<WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0> CControlWinTraits;
typedef CWinTraits<WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, WS_EX_APPWINDOW | WS_EX_WINDOWEDGE>
    CFrameWinTraits;
typedef CWinTraits<0, 0> CNullTraits;
// Adds its styles to those given and to the base traits'.
template <DWORD t_dwStyle = 0, DWORD t_dwExStyle = 0, class TWinTraits = CControlWinTraits>
class CWinTraitsOR {
public:
    static DWORD GetWndStyle(DWORD style) { return style | t_dwStyle | TWinTraits::GetWndStyle(style); }
    static DWORD GetWndExStyle(DWORD exStyle) { return exStyle | t_dwExStyle | TWinTraits::GetWndExStyle(exStyle); }
};

// ---- window classes
// The class a CWindowImpl registers on its first Create: its own (DECLARE_WND_CLASS, DECLARE_WND_CLASS_EX) or a
// superclass of m_lpszOrigName (DECLARE_WND_SUPERCLASS, or the base's class), a copy of that class with the start
// procedure, whose own procedure becomes the super procedure. A null name gets a unique one. Registration is
// thread-safe and happens once. The class is unregistered when the module that holds this record unloads (its
// statics are destroyed), so that no window class outlives its procedure.
struct CWndClassInfo {
    WNDCLASSEXW m_wc;
    LPCWSTR m_lpszOrigName;
    WNDPROC pWndProc;
    LPCWSTR m_lpszCursorID;
    BOOL m_bSystemCursor;
    ATOM m_atom;
    WCHAR m_szAutoName[40];

    ATOM Register(WNDPROC* superProc) { return RegisterIn(_AtlBaseModule.GetModuleInstance(), superProc); }
    ATOM RegisterIn(HINSTANCE module, WNDPROC* superProc);
    ~CWndClassInfo() { Unregister(); }
    void Unregister();
};

#define DECLARE_WND_CLASS(WndClassName)                                                                             \
    static ATL::CWndClassInfo& GetWndClassInfo() {                                                                  \
        static ATL::CWndClassInfo wc = {{sizeof(WNDCLASSEXW), CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, StartWindowProc, \
                                         0, 0, nullptr, nullptr, nullptr,                                           \
                                         reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1)), nullptr, \
                                         WndClassName, nullptr},                                                    \
                                        nullptr, nullptr, IDC_ARROW, TRUE, 0, L""};                                 \
        return wc;                                                                                                  \
    }

#define DECLARE_WND_CLASS_EX(WndClassName, style, bkgnd)                                                            \
    static ATL::CWndClassInfo& GetWndClassInfo() {                                                                  \
        static ATL::CWndClassInfo wc = {{sizeof(WNDCLASSEXW), static_cast<UINT>(style), StartWindowProc, 0, 0,      \
                                         nullptr, nullptr, nullptr,                                                 \
                                         reinterpret_cast<HBRUSH>(static_cast<INT_PTR>((bkgnd) + 1)), nullptr,      \
                                         WndClassName, nullptr},                                                    \
                                        nullptr, nullptr, IDC_ARROW, TRUE, 0, L""};                                 \
        return wc;                                                                                                  \
    }

#define DECLARE_WND_SUPERCLASS(WndClassName, OrigWndClassName)                                                      \
    static ATL::CWndClassInfo& GetWndClassInfo() {                                                                  \
        static ATL::CWndClassInfo wc = {{sizeof(WNDCLASSEXW), 0, StartWindowProc, 0, 0, nullptr, nullptr, nullptr,  \
                                         nullptr, nullptr, WndClassName, nullptr},                                  \
                                        OrigWndClassName, nullptr, nullptr, TRUE, 0, L""};                          \
        return wc;                                                                                                  \
    }

// ---- message maps
class CMessageMap {
public:
    virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                      DWORD dwMsgMapID) = 0;

protected:
    ~CMessageMap() = default;
};

#define BEGIN_MSG_MAP(theClass)                                                                                   \
public:                                                                                                           \
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,              \
                              DWORD dwMsgMapID = 0) {                                                             \
        BOOL bHandled = TRUE;                                                                                     \
        (void)hWnd;                                                                                               \
        (void)uMsg;                                                                                               \
        (void)wParam;                                                                                             \
        (void)lParam;                                                                                             \
        (void)lResult;                                                                                            \
        (void)bHandled;                                                                                           \
        switch (dwMsgMapID) {                                                                                     \
        case 0:

#define ALT_MSG_MAP(msgMapID) \
    break;                    \
    case msgMapID:

#define END_MSG_MAP() \
    break;            \
    default: break;   \
    }                 \
    return FALSE;     \
    }

#define QATL_HANDLE(condition, call) \
    if (condition) {                 \
        bHandled = TRUE;             \
        lResult = call;              \
        if (bHandled) return TRUE;   \
    }

#define MESSAGE_HANDLER(msg, func) QATL_HANDLE(uMsg == (msg), func(uMsg, wParam, lParam, bHandled))
#define MESSAGE_RANGE_HANDLER(msgFirst, msgLast, func) \
    QATL_HANDLE(uMsg >= (msgFirst) && uMsg <= (msgLast), func(uMsg, wParam, lParam, bHandled))
#define COMMAND_HANDLER(id, code, func)                                                  \
    QATL_HANDLE(uMsg == WM_COMMAND && (id) == LOWORD(wParam) && (code) == HIWORD(wParam), \
                func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled))
#define COMMAND_ID_HANDLER(id, func)                         \
    QATL_HANDLE(uMsg == WM_COMMAND && (id) == LOWORD(wParam), \
                func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled))
#define COMMAND_CODE_HANDLER(code, func)                         \
    QATL_HANDLE(uMsg == WM_COMMAND && (code) == HIWORD(wParam), \
                func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled))
#define QATL_NMHDR reinterpret_cast<LPNMHDR>(lParam)
#define NOTIFY_HANDLER(id, cd, func)                                                                \
    QATL_HANDLE(uMsg == WM_NOTIFY && (id) == QATL_NMHDR->idFrom && (cd) == QATL_NMHDR->code, \
                func(static_cast<int>(wParam), QATL_NMHDR, bHandled))
#define NOTIFY_ID_HANDLER(id, func) \
    QATL_HANDLE(uMsg == WM_NOTIFY && (id) == QATL_NMHDR->idFrom, func(static_cast<int>(wParam), QATL_NMHDR, bHandled))
#define NOTIFY_CODE_HANDLER(cd, func) \
    QATL_HANDLE(uMsg == WM_NOTIFY && (cd) == QATL_NMHDR->code, func(static_cast<int>(wParam), QATL_NMHDR, bHandled))
#define REFLECTED_COMMAND_CODE_HANDLER(code, func)               \
    QATL_HANDLE(uMsg == OCM_COMMAND && (code) == HIWORD(wParam), \
                func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled))
#define REFLECTED_NOTIFY_CODE_HANDLER(cd, func) \
    QATL_HANDLE(uMsg == OCM_NOTIFY && (cd) == QATL_NMHDR->code, func(static_cast<int>(wParam), QATL_NMHDR, bHandled))

#define CHAIN_MSG_MAP(theChainClass)                                                            \
    {                                                                                           \
        if (theChainClass::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE; \
    }
#define CHAIN_MSG_MAP_MEMBER(theChainMember)                                                      \
    {                                                                                             \
        if ((theChainMember).ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE; \
    }
#define CHAIN_MSG_MAP_ALT(theChainClass, msgMapID)                                                          \
    {                                                                                                       \
        if (theChainClass::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, msgMapID)) return TRUE; \
    }
#define CHAIN_MSG_MAP_ALT_MEMBER(theChainMember, msgMapID)                                                    \
    {                                                                                                         \
        if ((theChainMember).ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, msgMapID)) return TRUE; \
    }

// Sends what a child should handle itself back to it as OCM_ messages (see qatl::ReflectNotification).
#define REFLECT_NOTIFICATIONS()                                                 \
    {                                                                           \
        bHandled = TRUE;                                                        \
        lResult = this->ReflectNotifications(hWnd, uMsg, wParam, lParam, bHandled); \
        if (bHandled) return TRUE;                                              \
    }
// Gives reflected messages nobody handled the default answer of the original message.
#define DEFAULT_REFLECTION_HANDLER() \
    if (DefaultReflectionHandler(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;

// ---- the objects
// What window and dialog objects share: the binding, the message being handled, reflection.
template <class TBase = CWindow>
class CWindowImplRoot : public TBase, public CMessageMap, protected qatl::WindowHost {
public:
    CWindowImplRoot() = default;
    CWindowImplRoot(const CWindowImplRoot&) = delete;
    CWindowImplRoot& operator=(const CWindowImplRoot&) = delete;
    virtual ~CWindowImplRoot() { Rebind(nullptr); }

    // The message being handled, or null outside a handler.
    const MSG* GetCurrentMessage() const { return m_binding ? m_binding->CurrentMessage() : nullptr; }

    LRESULT ReflectNotifications(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
        const MSG* current = GetCurrentMessage();
        return ReflectNotifications(current ? current->hwnd : this->m_hWnd, uMsg, wParam, lParam, bHandled);
    }
    LRESULT ReflectNotifications(HWND parent, UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
        LRESULT result = 0;
        if (!qatl::ReflectNotification(parent, uMsg, wParam, lParam, &result)) {
            bHandled = FALSE;
            return 1;
        }
        return result;
    }
    static BOOL DefaultReflectionHandler(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);

protected:
    BOOL HostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
        return ProcessWindowMessage(window, message, wParam, lParam, result, 0);
    }
    void HostAttached(HWND window) override { this->m_hWnd = window; }
    void HostDetached() override { this->m_hWnd = nullptr; }
    // Replaces the binding; the old one lets go of its window.
    void Rebind(qatl::Binding* binding) {
        if (m_binding) {
            m_binding->Abandon();
            m_binding->Release();
        }
        m_binding = binding;
    }
    bool HasLiveWindow() const { return this->m_hWnd || (m_binding && m_binding->Bound()); }

    qatl::Binding* m_binding = nullptr;
};

template <class TBase>
BOOL CWindowImplRoot<TBase>::DefaultReflectionHandler(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                                      LRESULT& lResult) {
    switch (uMsg) {
    case OCM_COMMAND:
    case OCM_NOTIFY:
    case OCM_PARENTNOTIFY:
    case OCM_DRAWITEM:
    case OCM_MEASUREITEM:
    case OCM_COMPAREITEM:
    case OCM_DELETEITEM:
    case OCM_VKEYTOITEM:
    case OCM_CHARTOITEM:
    case OCM_HSCROLL:
    case OCM_VSCROLL:
    case OCM_CTLCOLORBTN:
    case OCM_CTLCOLORDLG:
    case OCM_CTLCOLOREDIT:
    case OCM_CTLCOLORLISTBOX:
    case OCM_CTLCOLORMSGBOX:
    case OCM_CTLCOLORSCROLLBAR:
    case OCM_CTLCOLORSTATIC:
        lResult = ::DefWindowProcW(hWnd, uMsg - OCM__BASE, wParam, lParam);
        return TRUE;
    default: return FALSE;
    }
}

template <class TBase = CWindow, class TWinTraits = CControlWinTraits>
class CWindowImplBaseT : public CWindowImplRoot<TBase> {
public:
    WNDPROC m_pfnSuperWindowProc = ::DefWindowProcW;

    static DWORD GetWndStyle(DWORD style) { return TWinTraits::GetWndStyle(style); }
    static DWORD GetWndExStyle(DWORD exStyle) { return TWinTraits::GetWndExStyle(exStyle); }
    static LRESULT CALLBACK StartWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        return qatl::Binding::StartWindowProc(window, message, wParam, lParam);
    }
    // The procedure value the window runs while bound (the start procedure before).
    virtual WNDPROC GetWindowProc() {
        return this->m_binding && this->m_binding->Bound() ? this->m_binding->Procedure() : &StartWindowProc;
    }

    HWND Create(HWND parent, _U_RECT rect, LPCWSTR name, DWORD style, DWORD exStyle, _U_MENUorID menuOrId, ATOM atom,
                LPVOID createParam = nullptr) {
        if (this->HasLiveWindow() || atom == 0) return nullptr;
        this->Rebind(qatl::Binding::Make(this, qatl::Binding::Kind::Window, m_pfnSuperWindowProc));
        const RECT& r = rect.m_lpRect ? *rect.m_lpRect : TBase::rcDefault;
        const size_t mark = qatl::Binding::PushCreation(this->m_binding);
        HWND window = ::CreateWindowExW(exStyle, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(atom)), name, style,
                                        r.left, r.top, Extent(r.left, r.right), Extent(r.top, r.bottom), parent,
                                        menuOrId.m_hMenu, _AtlBaseModule.GetModuleInstance(), createParam);
        qatl::Binding::CancelCreation(mark);
        return window;
    }
    // Binds an existing window: its procedure becomes the super procedure. FALSE when the object has a window.
    BOOL SubclassWindow(HWND window) {
        if (this->HasLiveWindow() || !::IsWindow(window)) return FALSE;
        const auto super = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(window, GWLP_WNDPROC));
        this->Rebind(qatl::Binding::Make(this, qatl::Binding::Kind::Window, super));
        m_pfnSuperWindowProc = super;
        this->m_binding->Attach(window);
        return TRUE;
    }
    // Puts the super procedure back and answers the window; null while another procedure sits above this one
    // (unless forced: then this one passes later calls to the super procedure).
    HWND UnsubclassWindow(BOOL force = FALSE) {
        if (!this->m_binding || !this->m_binding->Bound()) return nullptr;
        HWND window = this->m_binding->Window();
        if (!this->m_binding->Detach(force)) return nullptr;
        m_pfnSuperWindowProc = ::DefWindowProcW;
        return window;
    }
    // Does not touch the object afterwards: OnFinalMessage may have deleted it.
    BOOL DestroyWindow() { return ::DestroyWindow(this->m_hWnd); }

    LRESULT DefWindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam) {
        const MSG* current = this->GetCurrentMessage();
        return ::CallWindowProcW(m_pfnSuperWindowProc, current ? current->hwnd : this->m_hWnd, uMsg, wParam, lParam);
    }
    LRESULT DefWindowProc() {
        const MSG* current = this->GetCurrentMessage();
        return current ? DefWindowProc(current->message, current->wParam, current->lParam) : 0;
    }
    // After the window's last message; the object may delete itself here.
    virtual void OnFinalMessage(HWND /*hWnd*/) {}

protected:
    void HostFinal(HWND window) override { OnFinalMessage(window); }

private:
    static int Extent(LONG from, LONG to) {
        return from == CW_USEDEFAULT ? CW_USEDEFAULT : static_cast<int>(static_cast<int64_t>(to) - from);
    }
};

typedef CWindowImplBaseT<CWindow> CWindowImplBase;

template <class T, class TBase = CWindow, class TWinTraits = CControlWinTraits>
class CWindowImpl : public CWindowImplBaseT<TBase, TWinTraits> {
public:
    using CWindowImplBaseT<TBase, TWinTraits>::StartWindowProc;
    DECLARE_WND_CLASS(nullptr)

    // Registers T's class on first use (superclassing TBase's class when T names none), then creates the window;
    // style 0 takes the traits'.
    HWND Create(HWND parent, _U_RECT rect = nullptr, LPCWSTR name = nullptr, DWORD style = 0, DWORD exStyle = 0,
                _U_MENUorID menuOrId = 0U, LPVOID createParam = nullptr) {
        CWndClassInfo& info = T::GetWndClassInfo();
        if (!info.m_lpszOrigName) info.m_lpszOrigName = TBase::GetWndClassName();
        const ATOM atom = info.Register(&this->m_pfnSuperWindowProc);
        return CWindowImplBaseT<TBase, TWinTraits>::Create(parent, rect, name, T::GetWndStyle(style),
                                                           T::GetWndExStyle(exStyle), menuOrId, atom, createParam);
    }
};

// ---- dialogs
template <class TBase = CWindow>
class CDialogImplBaseT : public CWindowImplRoot<TBase> {
public:
    static INT_PTR CALLBACK StartDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
        return qatl::Binding::StartDialogProc(dialog, message, wParam, lParam);
    }
    virtual DLGPROC GetDialogProc() {
        return this->m_binding && this->m_binding->Bound() ? this->m_binding->Procedure() : &StartDialogProc;
    }
    BOOL MapDialogRect(LPRECT rect) { return ::MapDialogRect(this->m_hWnd, rect); }
    // After the dialog's last message; the object may delete itself here.
    virtual void OnFinalMessage(HWND /*hWnd*/) {}

protected:
    void HostFinal(HWND window) override { OnFinalMessage(window); }
};

// A dialog made from the template T::IDD registered by the module this code is linked into. Handled messages
// answer TRUE with the handler's result in DWLP_MSGRESULT, except those DefDlgProc answers directly
// (WM_INITDIALOG, WM_CTLCOLOR*, WM_COMPAREITEM, WM_VKEYTOITEM, WM_CHARTOITEM, WM_QUERYDRAGICON).
template <class T, class TBase = CWindow>
class CDialogImpl : public CDialogImplBaseT<TBase> {
public:
    // Runs the dialog modally; -1 when it cannot be made or the object already has a window.
    INT_PTR DoModal(HWND parent = ::GetActiveWindow(), LPARAM initParam = 0) {
        if (!Prepare(true)) return -1;
        const size_t mark = qatl::Binding::PushCreation(this->m_binding);
        const INT_PTR result = ::DialogBoxParamW(_AtlBaseModule.GetResourceInstance(), MAKEINTRESOURCEW(T::IDD), parent,
                                                 T::StartDialogProc, initParam);
        qatl::Binding::CancelCreation(mark);
        return result;  // the object may be gone (OnFinalMessage)
    }
    // Makes the dialog modeless (shown as its template says); null when it cannot be made or the object has one.
    HWND Create(HWND parent, LPARAM initParam = 0) {
        if (!Prepare(false)) return nullptr;
        const size_t mark = qatl::Binding::PushCreation(this->m_binding);
        HWND dialog = ::CreateDialogParamW(_AtlBaseModule.GetResourceInstance(), MAKEINTRESOURCEW(T::IDD), parent,
                                           T::StartDialogProc, initParam);
        qatl::Binding::CancelCreation(mark);
        return dialog;
    }
    // Modal dialogs only; FALSE for a modeless one.
    BOOL EndDialog(int result) {
        if (!m_bModal || !this->m_hWnd) return FALSE;
        return ::EndDialog(this->m_hWnd, result);
    }
    // Modeless dialogs only; does not touch the object afterwards.
    BOOL DestroyWindow() {
        if (m_bModal || !this->m_hWnd) return FALSE;
        return ::DestroyWindow(this->m_hWnd);
    }

    bool m_bModal = false;

private:
    bool Prepare(bool modal) {
        if (this->HasLiveWindow()) return false;
        this->Rebind(qatl::Binding::Make(this, qatl::Binding::Kind::Dialog, nullptr));
        m_bModal = modal;
        return true;
    }
};

}  // namespace ATL

#ifndef _ATL_NO_AUTOMATIC_NAMESPACE
using namespace ATL;
#endif

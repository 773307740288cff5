// Control wrappers (WTL): CStatic and CButton over the system's STATIC and BUTTON, CImageList (CImageListManaged
// destroys its list, CImageList does not), CListViewCtrl and CToolTipCtrl (with CToolInfo) over the common
// controls, CRichEditCtrl with one member per EM_ message the client sends, and CRichEditCommands, which maps the
// edit menu's commands (ID_EDIT_CLEAR .. ID_EDIT_REDO) to the rich edit's messages in its ALT map 1. Each
// wrapper's GetWndClassName is the class a CWindowImpl over it superclasses.
#pragma once

#include <commctrl.h>
#include <richedit.h>

#include <atlres.h>
#include <atlwin.h>

// The rich edit's OLE callback interface (declared with the rich edit's OLE support).
struct IRichEditOleCallback;

namespace WTL {

// The class adds no data and no destructor. The window handle lives in the base's m_hWnd, so a
// wrapper can be put around an existing window, and nothing in this class destroys that window
// when the wrapper goes away.
template <class TBase>
class CStaticT : public TBase {
public:
    CStaticT(HWND window = nullptr) : TBase(window) {}
    // Only the stored handle is replaced; the window held before is neither destroyed nor told
    // about it.
    CStaticT& operator=(HWND window) {
        this->m_hWnd = window;
        return *this;
    }
    static LPCWSTR GetWndClassName() { return L"STATIC"; }
    // The styles are passed on as given, so a child control needs WS_CHILD from the caller, and
    // WS_VISIBLE to show at once. The default 0 holds neither.
    HWND Create(HWND parent, ATL::_U_RECT rect = nullptr, LPCWSTR text = nullptr, DWORD style = 0, DWORD exStyle = 0,
                ATL::_U_MENUorID menuOrId = 0U, LPVOID createParam = nullptr) {
        return TBase::Create(GetWndClassName(), parent, rect, text, style, exStyle, menuOrId, createParam);
    }
    // The result is the icon the control held before, or null. The control does not free it, so
    // the caller that replaces an icon still has to dispose of the old one if it owns it.
    HICON SetIcon(HICON icon) {
        return reinterpret_cast<HICON>(this->SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(icon), 0));
    }
    HICON GetIcon() const { return reinterpret_cast<HICON>(this->SendMessage(STM_GETICON, 0, 0)); }
    // Answers the previous bitmap. With version 6 of the common controls, the control may keep its
    // own copy of a bitmap with alpha, so GetBitmap can then give a handle other than the one set,
    // and the application must delete that copy too.
    HBITMAP SetBitmap(HBITMAP bitmap) {
        return reinterpret_cast<HBITMAP>(this->SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
    }
    HBITMAP GetBitmap() const { return reinterpret_cast<HBITMAP>(this->SendMessage(STM_GETIMAGE, IMAGE_BITMAP, 0)); }
};
typedef CStaticT<ATL::CWindow> CStatic;

template <class TBase>
class CButtonT : public TBase {
public:
    CButtonT(HWND window = nullptr) : TBase(window) {}
    CButtonT& operator=(HWND window) {
        this->m_hWnd = window;
        return *this;
    }
    static LPCWSTR GetWndClassName() { return L"BUTTON"; }
    HWND Create(HWND parent, ATL::_U_RECT rect = nullptr, LPCWSTR text = nullptr, DWORD style = 0, DWORD exStyle = 0,
                ATL::_U_MENUorID menuOrId = 0U, LPVOID createParam = nullptr) {
        return TBase::Create(GetWndClassName(), parent, rect, text, style, exStyle, menuOrId, createParam);
    }
    // The result mixes the check state with the pushed and focus bits, so test it with the BST_
    // masks rather than comparing it whole. GetCheck gives the check state alone.
    UINT GetState() const { return static_cast<UINT>(this->SendMessage(BM_GETSTATE, 0, 0)); }
    // Changes only the pushed look; the parent gets no click notification from it.
    void SetState(BOOL highlight) { this->SendMessage(BM_SETSTATE, static_cast<WPARAM>(highlight), 0); }
    int GetCheck() const { return static_cast<int>(this->SendMessage(BM_GETCHECK, 0, 0)); }
    void SetCheck(int check) { this->SendMessage(BM_SETCHECK, static_cast<WPARAM>(check), 0); }
    // The low 16 bits of a window style belong to the control class and the high ones are the WS_
    // styles. For example, WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX is 0x50000003, which the mask
    // reduces to 3.
    UINT GetButtonStyle() const { return static_cast<UINT>(this->GetStyle()) & 0xFFFF; }
    void SetButtonStyle(UINT style, BOOL redraw = TRUE) {
        this->SendMessage(BM_SETSTYLE, style, static_cast<LPARAM>(redraw));
    }
    // The message is sent, not posted, so the parent's BN_CLICKED handler has run by the time this
    // returns.
    void Click() { this->SendMessage(BM_CLICK, 0, 0); }
};
typedef CButtonT<ATL::CWindow> CButton;

// The template argument settles ownership at compile time: with true the destructor and Attach
// destroy the list held, with false they leave it alone. Copying is deleted because two managed
// objects with one handle would destroy it twice.
template <bool t_bManaged>
class CImageListT {
public:
    HIMAGELIST m_hImageList;
    CImageListT(HIMAGELIST list = nullptr) noexcept : m_hImageList(list) {}
    ~CImageListT() {
        if (t_bManaged && m_hImageList) ::ImageList_Destroy(m_hImageList);
    }
    CImageListT(const CImageListT&) = delete;
    CImageListT& operator=(const CImageListT&) = delete;
    CImageListT& operator=(HIMAGELIST list) {
        Attach(list);
        return *this;
    }
    // The comparison with the new handle keeps a managed object from destroying the very list it
    // is about to hold. Attach(nullptr) destroys a managed list and leaves the object empty.
    void Attach(HIMAGELIST list) {
        if (t_bManaged && m_hImageList && m_hImageList != list) ::ImageList_Destroy(m_hImageList);
        m_hImageList = list;
    }
    // Clearing the member first takes the list out of the destructor's reach; from here on the
    // caller must destroy it.
    HIMAGELIST Detach() noexcept {
        HIMAGELIST list = m_hImageList;
        m_hImageList = nullptr;
        return list;
    }
    // Lends the handle without giving up ownership: a managed object still destroys the list
    // later, even if the handle was passed on to a control.
    operator HIMAGELIST() const noexcept { return m_hImageList; }
    bool IsNull() const noexcept { return m_hImageList == nullptr; }

    BOOL Create(int cx, int cy, UINT flags, int initial, int grow) {
        // A managed object loses its old list even when the creation fails, since Attach then
        // receives null. An unmanaged one merely drops the old handle, and the new list lives
        // until someone calls Destroy.
        Attach(::ImageList_Create(cx, cy, flags, initial, grow));
        return m_hImageList != nullptr;
    }
    // Destroys the list whatever t_bManaged says, so on an unmanaged object it also ends a list
    // that others may be using. The handle is cleared only on success, which keeps the destructor
    // from destroying the list again.
    BOOL Destroy() {
        if (!m_hImageList || !::ImageList_Destroy(m_hImageList)) return FALSE;
        m_hImageList = nullptr;
        return TRUE;
    }
    int GetImageCount() const { return ::ImageList_GetImageCount(m_hImageList); }
    BOOL GetIconSize(int& cx, int& cy) const { return ::ImageList_GetIconSize(m_hImageList, &cx, &cy); }
    BOOL GetIconSize(SIZE& size) const {
        // SIZE holds LONG members, which cannot bind to the int references, hence the two locals.
        // They start at zero so that size receives defined values even if the call fails.
        int cx = 0, cy = 0;
        const BOOL ok = GetIconSize(cx, cy);
        size.cx = cx;
        size.cy = cy;
        return ok;
    }
    COLORREF SetBkColor(COLORREF color) { return ::ImageList_SetBkColor(m_hImageList, color); }
    COLORREF GetBkColor() const { return ::ImageList_GetBkColor(m_hImageList); }
    // The bitmap's width decides how many images are added: a 64-pixel-wide bitmap in a list of
    // 16-pixel images adds 4. The result is the index of the first one, or -1 on failure. The list
    // copies the pixels, so the caller still owns both bitmaps.
    int Add(HBITMAP bitmap, HBITMAP mask = nullptr) { return ::ImageList_Add(m_hImageList, bitmap, mask); }
    // Here the transparent parts come from a colour instead of a mask bitmap: pixels of that
    // colour become the mask.
    int Add(HBITMAP bitmap, COLORREF mask) { return ::ImageList_AddMasked(m_hImageList, bitmap, mask); }
    // Index -1 makes ImageList_ReplaceIcon append and answer the new index. The icon is copied, so
    // the caller may destroy its own handle afterwards.
    int AddIcon(HICON icon) { return ::ImageList_ReplaceIcon(m_hImageList, -1, icon); }
    int ReplaceIcon(int index, HICON icon) { return ::ImageList_ReplaceIcon(m_hImageList, index, icon); }
    // The images behind the removed one move down by one, so indexes kept elsewhere go stale. When
    // removing several, work from the highest index down.
    BOOL Remove(int index) { return ::ImageList_Remove(m_hImageList, index); }
    BOOL RemoveAll() { return ::ImageList_Remove(m_hImageList, -1); }
    // Each call makes a new icon, which the caller must release with DestroyIcon.
    HICON GetIcon(int index, UINT flags = ILD_NORMAL) const { return ::ImageList_GetIcon(m_hImageList, index, flags); }
    // The device context comes before the index here, while DrawEx takes the index first.
    BOOL Draw(HDC dc, int index, int x, int y, UINT style) const {
        return ::ImageList_Draw(m_hImageList, index, dc, x, y, style);
    }
    BOOL Draw(HDC dc, int index, POINT point, UINT style) const { return Draw(dc, index, point.x, point.y, style); }
    // With dx and dy both 0 the whole image is drawn.
    BOOL DrawEx(int index, HDC dc, int x, int y, int dx, int dy, COLORREF background, COLORREF foreground,
                UINT style) const {
        return ::ImageList_DrawEx(m_hImageList, index, dc, x, y, dx, dy, background, foreground, style);
    }
};
typedef CImageListT<false> CImageList;
typedef CImageListT<true> CImageListManaged;

// The list view ("SysListView32"): the icon-view members the emoticon grid calls.
template <class TBase>
class CListViewCtrlT : public TBase {
public:
    CListViewCtrlT(HWND window = nullptr) : TBase(window) {}
    CListViewCtrlT& operator=(HWND window) {
        this->m_hWnd = window;
        return *this;
    }
    static LPCWSTR GetWndClassName() { return WC_LISTVIEWW; }
    HWND Create(HWND parent, ATL::_U_RECT rect = nullptr, LPCWSTR text = nullptr, DWORD style = 0, DWORD exStyle = 0,
                ATL::_U_MENUorID menuOrId = 0U, LPVOID createParam = nullptr) {
        return TBase::Create(GetWndClassName(), parent, rect, text, style, exStyle, menuOrId, createParam);
    }
    // The other overloads end up here. The result is the index the item really received, or -1 on
    // failure. It can differ from the index asked for, as when that lies past the end or the
    // control sorts its items.
    int InsertItem(const LVITEMW* item) { return static_cast<int>(this->SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(item))); }
    // The mask names only the text, so the control ignores the zeros passed for state, image and
    // parameter.
    int InsertItem(int index, LPCWSTR text) { return InsertItem(LVIF_TEXT, index, text, 0, 0, 0, 0); }
    int InsertItem(int index, LPCWSTR text, int image) { return InsertItem(LVIF_TEXT | LVIF_IMAGE, index, text, 0, 0, image, 0); }
    int InsertItem(UINT mask, int index, LPCWSTR text, UINT state, UINT stateMask, int image, LPARAM param) {
        // Zeroing the record also leaves iSubItem at 0, which the control requires when inserting
        // an item.
        LVITEMW item = {};
        item.mask = mask;
        item.iItem = index;
        item.state = state;
        item.stateMask = stateMask;
        // The same structure serves for reading text back, so its pointer is not const. An
        // insertion only reads through it, which makes the cast harmless.
        item.pszText = const_cast<LPWSTR>(text);
        item.iImage = image;
        item.lParam = param;
        return InsertItem(&item);
    }
    BOOL DeleteItem(int index) { return static_cast<BOOL>(this->SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(index), 0)); }
    BOOL DeleteAllItems() { return static_cast<BOOL>(this->SendMessage(LVM_DELETEALLITEMS, 0, 0)); }
    int GetItemCount() const { return static_cast<int>(this->SendMessage(LVM_GETITEMCOUNT, 0, 0)); }
    // The caller fills in mask, iItem and iSubItem first, and for text also pszText and
    // cchTextMax. Read the text through item->pszText afterwards, because the control may point it
    // at its own text instead of filling the buffer.
    BOOL GetItem(LVITEMW* item) const { return static_cast<BOOL>(this->SendMessage(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(item))); }
    BOOL SetItem(const LVITEMW* item) { return static_cast<BOOL>(this->SendMessage(LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(item))); }
    DWORD_PTR GetItemData(int index) const {
        LVITEMW item = {};
        item.mask = LVIF_PARAM;
        item.iItem = index;
        // A failed lookup gives 0, which cannot be told apart from an item whose stored value is
        // 0.
        return GetItem(&item) ? static_cast<DWORD_PTR>(item.lParam) : 0;
    }
    BOOL SetItemData(int index, DWORD_PTR data) {
        LVITEMW item = {};
        item.mask = LVIF_PARAM;
        item.iItem = index;
        item.lParam = static_cast<LPARAM>(data);
        return SetItem(&item);
    }
    UINT GetItemState(int index, UINT mask) const {
        return static_cast<UINT>(this->SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(index), static_cast<LPARAM>(mask)));
    }
    BOOL SetItemState(int index, UINT state, UINT mask) { return ::ListView_SetItemState(this->m_hWnd, index, state, mask); }
    // The search begins after start, so -1 includes the first item. The result is -1 when nothing
    // more matches.
    int GetNextItem(int start, int flags) const {
        return static_cast<int>(this->SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(start), MAKELPARAM(flags, 0)));
    }
    // Gives the first selected item only, or -1. With items 2 and 5 selected it answers 2;
    // GetNextItem(2, LVNI_SELECTED) then gives 5, and the call after that -1.
    int GetSelectedIndex() const { return GetNextItem(-1, LVNI_ALL | LVNI_SELECTED); }
    UINT GetSelectedCount() const { return static_cast<UINT>(this->SendMessage(LVM_GETSELECTEDCOUNT, 0, 0)); }
    BOOL GetItemPosition(int index, LPPOINT point) const {
        return static_cast<BOOL>(this->SendMessage(LVM_GETITEMPOSITION, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(point)));
    }
    BOOL GetItemRect(int index, LPRECT rect, UINT code) const {
        if (!rect) return FALSE;
        // The message uses the rectangle in both directions: left carries the LVIR_ code in, and
        // the bounds come back over it. This write is also why a null rect has to be refused
        // first.
        rect->left = static_cast<LONG>(code);
        return static_cast<BOOL>(this->SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect)));
    }
    int HitTest(LVHITTESTINFO* info) const { return static_cast<int>(this->SendMessage(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(info))); }
    // The point is in the list view's client coordinates. The result is -1 when no item lies
    // there, and flags is filled in that case too, telling where the point fell.
    int HitTest(POINT point, UINT* flags) const {
        LVHITTESTINFO info = {};
        info.pt = point;
        const int index = HitTest(&info);
        if (flags) *flags = info.flags;
        return index;
    }
    // With partialOk TRUE an item that is already partly visible causes no scrolling.
    BOOL EnsureVisible(int index, BOOL partialOk) {
        return static_cast<BOOL>(this->SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(index), static_cast<LPARAM>(partialOk)));
    }
    BOOL Arrange(UINT code) { return static_cast<BOOL>(this->SendMessage(LVM_ARRANGE, static_cast<WPARAM>(code), 0)); }
    // -1 in either half gives the default spacing back; answers the old spacing.
    DWORD SetIconSpacing(int cx, int cy) { return static_cast<DWORD>(this->SendMessage(LVM_SETICONSPACING, 0, MAKELPARAM(cx, cy))); }
    // The unmanaged wrapper leaves the control's list alive when the result is destroyed. As
    // copying is deleted, returning it by value depends on the guaranteed copy elision of C++17.
    CImageList GetImageList(int which) const {
        return CImageList(reinterpret_cast<HIMAGELIST>(this->SendMessage(LVM_GETIMAGELIST, static_cast<WPARAM>(which), 0)));
    }
    // Answers the previous list, which nobody destroys automatically through this wrapper. Unless
    // it has the LVS_SHAREIMAGELISTS style, the control destroys its current list along with
    // itself, so a CImageListManaged passed here must be detached or it would be destroyed twice.
    CImageList SetImageList(HIMAGELIST list, int which) {
        return CImageList(reinterpret_cast<HIMAGELIST>(
            this->SendMessage(LVM_SETIMAGELIST, static_cast<WPARAM>(which), reinterpret_cast<LPARAM>(list))));
    }
    COLORREF GetBkColor() const { return static_cast<COLORREF>(this->SendMessage(LVM_GETBKCOLOR, 0, 0)); }
    BOOL SetBkColor(COLORREF color) { return static_cast<BOOL>(this->SendMessage(LVM_SETBKCOLOR, 0, static_cast<LPARAM>(color))); }
};
typedef CListViewCtrlT<ATL::CWindow> CListViewCtrl;

// A tool record filled by its constructor (cbSize the whole record).
class CToolInfo : public TOOLINFOW {
public:
    CToolInfo(UINT flags, HWND window, UINT_PTR id = 0, LPRECT rect = nullptr, LPWSTR text = LPSTR_TEXTCALLBACKW,
              LPARAM param = 0) {
        Init(flags, window, id, rect, text, param);
    }
    // Both conversions point into this object, so the result is good only while the object lives.
    operator LPTOOLINFOW() { return this; }
    operator LPARAM() { return reinterpret_cast<LPARAM>(this); }
    void Init(UINT flags, HWND window, UINT_PTR id = 0, LPRECT rect = nullptr, LPWSTR text = LPSTR_TEXTCALLBACKW,
              LPARAM param = 0) {
        // Assigning through a reference to the base clears every field of the record, so a second
        // Init keeps nothing of the first. CToolInfo itself has no assignment from a TOOLINFOW.
        TOOLINFOW& info = *this;
        info = TOOLINFOW{};
        cbSize = sizeof(TOOLINFOW);
        uFlags = flags;
        // An id of 0 means the whole window is the tool, and the control then expects the window
        // handle as the id. Init(0, h) gives uId = h with TTF_IDISHWND, while Init(0, h, 5, &rc)
        // gives uId = 5, no flags and the area rc. An area tool therefore needs a nonzero id.
        if (id == 0) {
            id = reinterpret_cast<UINT_PTR>(window);
            uFlags |= TTF_IDISHWND;
        }
        hwnd = window;
        uId = id;
        // The parameter hides the member of the same name, hence this->. Without a rectangle the
        // member stays all zero from the clearing above.
        if (rect) this->rect = *rect;
        lpszText = text;
        lParam = param;
    }
};

// The tooltip control ("tooltips_class32"): the members the emoticon grid and the balloon tips call.
template <class TBase>
class CToolTipCtrlT : public TBase {
public:
    CToolTipCtrlT(HWND window = nullptr) : TBase(window) {}
    CToolTipCtrlT& operator=(HWND window) {
        this->m_hWnd = window;
        return *this;
    }
    static LPCWSTR GetWndClassName() { return TOOLTIPS_CLASSW; }
    // A pop-up owned by the parent's window; style 0 gives WS_POPUP.
    HWND Create(HWND parent, ATL::_U_RECT rect = nullptr, LPCWSTR text = nullptr, DWORD style = 0, DWORD exStyle = 0,
                ATL::_U_MENUorID menuOrId = 0U, LPVOID createParam = nullptr) {
        // WS_POPUP is added to whatever the caller passes, so tooltip styles such as TTS_ALWAYSTIP
        // can be given alone.
        return TBase::Create(GetWndClassName(), parent, rect, text, style | WS_POPUP, exStyle, menuOrId, createParam);
    }
    // FALSE keeps tips from showing but leaves the tools registered, so TRUE brings them back
    // without adding them again.
    void Activate(BOOL active) { this->SendMessage(TTM_ACTIVATE, static_cast<WPARAM>(active), 0); }
    BOOL AddTool(LPTOOLINFOW info) { return static_cast<BOOL>(this->SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(info))); }
    BOOL AddTool(HWND window, ATL::_U_STRINGorID text = LPSTR_TEXTCALLBACKW, LPCRECT toolRect = nullptr, UINT_PTR id = 0) {
        // The flags are 0, so TTF_SUBCLASS is not set and the control does not watch the window's
        // mouse messages by itself; the owner has to pass them to RelayEvent. The control copies
        // the record, so a local one is enough.
        CToolInfo info(0, window, id, const_cast<LPRECT>(toolRect), const_cast<LPWSTR>(text.m_lpstr));
        return AddTool(&info);
    }
    void DelTool(LPTOOLINFOW info) { this->SendMessage(TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(info)); }
    void DelTool(HWND window, UINT_PTR id = 0) {
        // The control finds a tool by its window and id together. Init applies the same rule for
        // id 0 as when the tool was added, so the same two arguments find it again.
        CToolInfo info(0, window, id, nullptr, nullptr);
        DelTool(&info);
    }
    // The caller sets cbSize, hwnd and uId to name the tool. lpszText has to be null or a buffer
    // large enough for the text, so do not leave it at CToolInfo's default, which is a marker and
    // not a buffer.
    BOOL GetToolInfo(LPTOOLINFOW info) const {
        return static_cast<BOOL>(this->SendMessage(TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(info)));
    }
    void SetToolInfo(LPTOOLINFOW info) { this->SendMessage(TTM_SETTOOLINFOW, 0, reinterpret_cast<LPARAM>(info)); }
    void SetToolRect(LPTOOLINFOW info) { this->SendMessage(TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(info)); }
    int GetToolCount() const { return static_cast<int>(this->SendMessage(TTM_GETTOOLCOUNT, 0, 0)); }
    // The time is in milliseconds and only its low 16 bits are kept: 70000 would arrive as 4464.
    void SetDelayTime(DWORD which, int time) { this->SendMessage(TTM_SETDELAYTIME, which, MAKELPARAM(time, 0)); }
    int GetDelayTime(DWORD which) const { return static_cast<int>(this->SendMessage(TTM_GETDELAYTIME, which, 0)); }
    void RelayEvent(LPMSG message) { this->SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(message)); }
    void UpdateTipText(LPTOOLINFOW info) { this->SendMessage(TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(info)); }
    void UpdateTipText(ATL::_U_STRINGorID text, HWND window, UINT_PTR id = 0) {
        CToolInfo info(0, window, id, nullptr, const_cast<LPWSTR>(text.m_lpstr));
        UpdateTipText(&info);
    }
    // Setting a width also lets the tip break into several lines; -1 allows any width. Answers the
    // previous maximum.
    int SetMaxTipWidth(int width) { return static_cast<int>(this->SendMessage(TTM_SETMAXTIPWIDTH, 0, width)); }
    // icon is either one of the TTI_ values or an icon handle, and the title may take at most 100
    // characters including its terminator.
    BOOL SetTitle(UINT_PTR icon, LPCWSTR title) {
        return static_cast<BOOL>(this->SendMessage(TTM_SETTITLEW, icon, reinterpret_cast<LPARAM>(title)));
    }
    // Works on a tool added with TTF_TRACK, which the AddTool overload taking a window does not
    // set, so such a tool is added with a filled record. The tip then stays up until this is
    // called with FALSE.
    void TrackActivate(LPTOOLINFOW info, BOOL activate) {
        this->SendMessage(TTM_TRACKACTIVATE, static_cast<WPARAM>(activate), reinterpret_cast<LPARAM>(info));
    }
    // Screen coordinates, packed into 16 bits each. The control reads them as signed, so a monitor
    // left of the primary one still works.
    void TrackPosition(int x, int y) { this->SendMessage(TTM_TRACKPOSITION, 0, MAKELPARAM(x, y)); }
    void Pop() { this->SendMessage(TTM_POP, 0, 0); }
};
typedef CToolTipCtrlT<ATL::CWindow> CToolTipCtrl;

// The rich edit control ("RichEdit20W"): one member per message the client's editors send.
template <class TBase>
class CRichEditCtrlT : public TBase {
public:
    CRichEditCtrlT(HWND window = nullptr) : TBase(window) {}
    CRichEditCtrlT& operator=(HWND window) {
        this->m_hWnd = window;
        return *this;
    }
    // The rich edit library registers this class when it loads, so it must be loaded before Create
    // or no window is made.
    static LPCWSTR GetWndClassName() { return RICHEDIT_CLASSW; }
    HWND Create(HWND parent, ATL::_U_RECT rect = nullptr, LPCWSTR text = nullptr, DWORD style = 0, DWORD exStyle = 0,
                ATL::_U_MENUorID menuOrId = 0U, LPVOID createParam = nullptr) {
        return TBase::Create(GetWndClassName(), parent, rect, text, style, exStyle, menuOrId, createParam);
    }

    // Selection
    void GetSel(CHARRANGE& range) const { Send(EM_EXGETSEL, 0, &range); }
    void GetSel(LONG& start, LONG& end) const {
        CHARRANGE range = {};
        GetSel(range);
        start = range.cpMin;
        end = range.cpMax;
    }
    int SetSel(CHARRANGE& range) { return static_cast<int>(Send(EM_EXSETSEL, 0, &range)); }
    int SetSel(LONG start, LONG end) {
        CHARRANGE range = {start, end};
        return SetSel(range);
    }
    // 0 to -1 is the control's notation for the whole text, so no length has to be fetched first.
    int SetSelAll() { return SetSel(0, -1); }
    int SetSelNone() { return SetSel(-1, 0); }
    WORD GetSelectionType() const { return static_cast<WORD>(this->SendMessage(EM_SELECTIONTYPE, 0, 0)); }
    void HideSelection(BOOL hide = TRUE, BOOL changeStyle = FALSE) {
        this->SendMessage(EM_HIDESELECTION, static_cast<WPARAM>(hide), static_cast<LPARAM>(changeStyle));
    }
    // The message carries no buffer size, so the caller must make room for the selection and a
    // terminator: a selection from 3 to 10 needs 8 characters. Call GetSel first to find out.
    LONG GetSelText(LPWSTR buffer) const { return static_cast<LONG>(Send(EM_GETSELTEXT, 0, buffer)); }
    // With an empty selection the text is inserted at the caret. By default the change cannot be
    // undone, so pass TRUE for edits the user should be able to take back.
    void ReplaceSel(LPCWSTR text, BOOL canUndo = FALSE) { Send(EM_REPLACESEL, static_cast<WPARAM>(canUndo), text); }

    // Text
    int GetTextLengthEx(DWORD flags = GTL_DEFAULT, UINT codePage = 1200) const {
        // Code page 1200 is UTF-16, so the default count is in wide characters, without the
        // terminator. Use the same code page and matching line-end flags in GetTextEx, or the
        // buffer sized from this may not fit.
        GETTEXTLENGTHEX info = {flags, codePage};
        return static_cast<int>(Send(EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&info), nullptr));
    }
    // info->cb is the buffer size in bytes, terminator included: 200 for 100 wide characters. The
    // result counts the characters copied without the terminator.
    int GetTextEx(GETTEXTEX* info, LPWSTR buffer) const {
        return static_cast<int>(Send(EM_GETTEXTEX, reinterpret_cast<WPARAM>(info), buffer));
    }
    int GetTextRange(TEXTRANGEW* range) const { return static_cast<int>(Send(EM_GETTEXTRANGE, 0, range)); }
    int GetTextRange(LONG start, LONG end, LPWSTR buffer) const {
        // The buffer needs end - start + 1 characters, as the control adds a terminator and is
        // told no size.
        TEXTRANGEW range = {{start, end}, buffer};
        return GetTextRange(&range);
    }
    // 0 does not lift the limit but sets the control's default of 64K characters.
    void LimitText(LONG chars = 0) { this->SendMessage(EM_EXLIMITTEXT, 0, chars); }
    LONG GetLimitText() const { return static_cast<LONG>(this->SendMessage(EM_GETLIMITTEXT, 0, 0)); }
    BOOL SetReadOnly(BOOL readOnly = TRUE) {
        return static_cast<BOOL>(this->SendMessage(EM_SETREADONLY, static_cast<WPARAM>(readOnly), 0));
    }

    // Lines and positions
    int GetLineCount() const { return static_cast<int>(this->SendMessage(EM_GETLINECOUNT, 0, 0)); }
    // Lines count from 0; an index of -1 asks for the line where the selection starts.
    LONG LineFromChar(LONG index) const { return static_cast<LONG>(this->SendMessage(EM_EXLINEFROMCHAR, 0, index)); }
    POINT PosFromChar(LONG index) const {
        POINTL point = {0, 0};
        // The rich edit writes the position through wParam and takes the index in lParam, unlike
        // the plain edit control, which returns a packed point. The index is cast to a pointer
        // only to fit Send. Coordinates can be negative for text scrolled out of view.
        Send(EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&point), reinterpret_cast<void*>(static_cast<intptr_t>(index)));
        return POINT{point.x, point.y};
    }
    int CharFromPos(POINT point) const {
        POINTL at = {point.x, point.y};
        return static_cast<int>(Send(EM_CHARFROMPOS, 0, &at));
    }

    // Formats
    BOOL SetCharFormat(CHARFORMAT2W& format, WORD flags) {
        // The caller must set cbSize, and dwMask names the attributes to change; the others keep
        // their values.
        return static_cast<BOOL>(Send(EM_SETCHARFORMAT, flags, &format));
    }
    // With an empty selection the format goes to the insertion point and so to what is typed next.
    BOOL SetSelectionCharFormat(CHARFORMAT2W& format) { return SetCharFormat(format, SCF_SELECTION); }
    BOOL SetDefaultCharFormat(CHARFORMAT2W& format) { return SetCharFormat(format, SCF_DEFAULT); }
    DWORD GetSelectionCharFormat(CHARFORMAT2W& format) const {
        // The result is the mask of attributes that are uniform over the selection. If part of it
        // is bold and part not, CFM_BOLD is missing and the bold bit in format means nothing.
        // cbSize must be set beforehand.
        return static_cast<DWORD>(Send(EM_GETCHARFORMAT, SCF_SELECTION, &format));
    }
    DWORD GetSelectionCharFormat(CHARFORMATW& format) const {
        return static_cast<DWORD>(Send(EM_GETCHARFORMAT, SCF_SELECTION, &format));
    }
    DWORD GetDefaultCharFormat(CHARFORMAT2W& format) const {
        return static_cast<DWORD>(Send(EM_GETCHARFORMAT, SCF_DEFAULT, &format));
    }
    // With system TRUE the control takes the system's window colour and ignores color. Answers the
    // former colour.
    COLORREF SetBackgroundColor(COLORREF color = CLR_INVALID, BOOL system = FALSE) {
        return static_cast<COLORREF>(this->SendMessage(EM_SETBKGNDCOLOR, static_cast<WPARAM>(system), color));
    }
    LONG FormatRange(FORMATRANGE* range, BOOL display = TRUE) {
        // Answers the index of the last character that fits plus one, which is the next page's
        // cpMin. With display FALSE it only measures. After the last page call it with a null
        // range so the control frees what it cached.
        return static_cast<LONG>(Send(EM_FORMATRANGE, static_cast<WPARAM>(display), range));
    }

    // Options, events, OLE
    DWORD GetEventMask() const { return static_cast<DWORD>(this->SendMessage(EM_GETEVENTMASK, 0, 0)); }
    // Replaces the whole mask and answers the old one. To add one event, OR it into GetEventMask;
    // to silence the control for a while, set 0 and put the answered mask back afterwards.
    DWORD SetEventMask(DWORD mask) { return static_cast<DWORD>(this->SendMessage(EM_SETEVENTMASK, 0, mask)); }
    UINT GetLangOptions() const { return static_cast<UINT>(this->SendMessage(EM_GETLANGOPTIONS, 0, 0)); }
    // Replaces all options at once, so change a single one by starting from GetLangOptions.
    BOOL SetLangOptions(UINT options) { return static_cast<BOOL>(this->SendMessage(EM_SETLANGOPTIONS, 0, options)); }
    // The control takes its own reference to the callback, so the caller still releases the one it
    // holds.
    BOOL SetOleCallback(IRichEditOleCallback* callback) {
        return static_cast<BOOL>(Send(EM_SETOLECALLBACK, 0, callback));
    }

    // Editing
    BOOL CanUndo() const { return static_cast<BOOL>(this->SendMessage(EM_CANUNDO, 0, 0)); }
    BOOL CanRedo() const { return static_cast<BOOL>(this->SendMessage(EM_CANREDO, 0, 0)); }
    // Format 0 asks whether any format now on the clipboard can be pasted.
    BOOL CanPaste(UINT format = 0) const { return static_cast<BOOL>(this->SendMessage(EM_CANPASTE, format, 0)); }
    BOOL Undo() { return static_cast<BOOL>(this->SendMessage(EM_UNDO, 0, 0)); }
    BOOL Redo() { return static_cast<BOOL>(this->SendMessage(EM_REDO, 0, 0)); }
    // Deletes the selected text only and leaves the clipboard untouched.
    void Clear() { this->SendMessage(WM_CLEAR, 0, 0); }
    void Copy() { this->SendMessage(WM_COPY, 0, 0); }
    void Cut() { this->SendMessage(WM_CUT, 0, 0); }
    void Paste() { this->SendMessage(WM_PASTE, 0, 0); }

private:
    // Lets the members pass structures and text without a cast each. It takes const void* so that
    // constant text fits too, though some messages write through the pointer.
    LRESULT Send(UINT message, WPARAM wParam, const void* lParam) const {
        return this->SendMessage(message, wParam, reinterpret_cast<LPARAM>(lParam));
    }
};
typedef CRichEditCtrlT<ATL::CWindow> CRichEditCtrl;

// The edit menu's commands for a rich edit window object T (a CRichEditCtrlT): chain with
// CHAIN_MSG_MAP_ALT(CRichEditCommands<T>, 1). Clear all selects everything and clears it.
template <class T>
class CRichEditCommands {
public:
    // The default map holds no entries, so plain chaining without the alternate number would find
    // nothing. The entries match on the command id alone, so menu and accelerator commands both
    // arrive here. The handlers leave the BOOL& untouched, so a matched command counts as handled
    // and goes no further.
    BEGIN_MSG_MAP(CRichEditCommands<T>)
    ALT_MSG_MAP(1)
        COMMAND_ID_HANDLER(ID_EDIT_CLEAR, OnEditClear)
        COMMAND_ID_HANDLER(ID_EDIT_CLEAR_ALL, OnEditClearAll)
        COMMAND_ID_HANDLER(ID_EDIT_COPY, OnEditCopy)
        COMMAND_ID_HANDLER(ID_EDIT_CUT, OnEditCut)
        COMMAND_ID_HANDLER(ID_EDIT_PASTE, OnEditPaste)
        COMMAND_ID_HANDLER(ID_EDIT_SELECT_ALL, OnEditSelectAll)
        COMMAND_ID_HANDLER(ID_EDIT_UNDO, OnEditUndo)
        COMMAND_ID_HANDLER(ID_EDIT_REDO, OnEditRedo)
    END_MSG_MAP()

    LRESULT OnEditClear(WORD, WORD, HWND, BOOL&) { return Self()->Clear(), 0; }
    LRESULT OnEditClearAll(WORD, WORD, HWND, BOOL&) {
        // Has to come before Clear, which deletes only what is selected.
        Self()->SetSel(0, -1);
        Self()->Clear();
        return 0;
    }
    // The comma runs the call, which returns nothing, and then yields the 0 that reports the
    // command as handled.
    LRESULT OnEditCopy(WORD, WORD, HWND, BOOL&) { return Self()->Copy(), 0; }
    LRESULT OnEditCut(WORD, WORD, HWND, BOOL&) { return Self()->Cut(), 0; }
    LRESULT OnEditPaste(WORD, WORD, HWND, BOOL&) { return Self()->Paste(), 0; }
    LRESULT OnEditSelectAll(WORD, WORD, HWND, BOOL&) { return Self()->SetSel(0, -1), 0; }
    // The answer of Undo is dropped, so the command counts as handled even when there was nothing
    // to undo.
    LRESULT OnEditUndo(WORD, WORD, HWND, BOOL&) { return Self()->Undo(), 0; }
    LRESULT OnEditRedo(WORD, WORD, HWND, BOOL&) { return Self()->Redo(), 0; }

private:
    // The cast holds only if T itself derives from CRichEditCommands<T>. T must also offer the
    // editing members called above, which it gets by deriving from CRichEditCtrlT as well.
    T* Self() { return static_cast<T*>(this); }
};

}  // namespace WTL

#ifndef _WTL_NO_AUTOMATIC_NAMESPACE
using namespace WTL;
#endif

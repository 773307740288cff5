// Menus (WTL): CMenuT wraps a menu handle with the menu calls as members; a managed one (CMenu, CMenuT<true>)
// destroys its menu with the object, CMenuHandle leaves it. CMenuItemInfo is a MENUITEMINFOW with its size set.
#pragma once

#include <cstring>

#include <atlbase.h>
#include <windows.h>

namespace WTL {

// Builds, edits and shows Win32 menus through a handle whose ownership is fixed at compile time.
// Creating a menu or assigning a handle goes through Attach, which in the managed form destroys
// the menu held before; Detach hands the handle back without destroying it. The item calls pass
// straight to Win32 and return its results, so failures show up as return values, not exceptions.
class CMenuItemInfo : public MENUITEMINFOW {
public:
    CMenuItemInfo() {
        std::memset(static_cast<MENUITEMINFOW*>(this), 0, sizeof(MENUITEMINFOW));
        // Must follow the memset, which would clear it. The mask stays zero, so callers still
        // choose which fields an item call reads or writes.
        cbSize = sizeof(MENUITEMINFOW);
    }
};

template <bool t_bManaged>
class CMenuT {
public:
    HMENU m_hMenu;
    CMenuT(HMENU menu = nullptr) noexcept : m_hMenu(menu) {}
    ~CMenuT() {
        if (t_bManaged && m_hMenu) ::DestroyMenu(m_hMenu);
    }
    // Copying is disabled because two managed objects with one handle would both destroy it.
    CMenuT(const CMenuT&) = delete;
    CMenuT& operator=(const CMenuT&) = delete;
    CMenuT& operator=(HMENU menu) {
        Attach(menu);
        return *this;
    }
    void Attach(HMENU menu) {
        // Attaching the handle already held must not destroy it, hence the comparison.
        if (t_bManaged && m_hMenu && m_hMenu != menu) ::DestroyMenu(m_hMenu);
        m_hMenu = menu;
    }
    HMENU Detach() noexcept {
        HMENU menu = m_hMenu;
        m_hMenu = nullptr;
        return menu;
    }
    operator HMENU() const noexcept { return m_hMenu; }
    bool IsNull() const noexcept { return m_hMenu == nullptr; }
    BOOL IsMenu() const { return ::IsMenu(m_hMenu); }

    BOOL CreateMenu() {
        // The new menu is made before the old one goes. If creation fails, Attach still receives
        // null, so a managed object loses its former menu as well.
        Attach(::CreateMenu());
        return m_hMenu != nullptr;
    }
    BOOL CreatePopupMenu() {
        Attach(::CreatePopupMenu());
        return m_hMenu != nullptr;
    }
    BOOL DestroyMenu() {
        // Destroys the menu even when the object is unmanaged. The handle is kept if the call
        // fails.
        if (!m_hMenu || !::DestroyMenu(m_hMenu)) return FALSE;
        m_hMenu = nullptr;
        return TRUE;
    }

    BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCWSTR item = nullptr) { return ::AppendMenuW(m_hMenu, flags, id, item); }
    // The popup then belongs to this menu and is destroyed along with it, so a managed wrapper
    // around the popup should pass Detach().
    BOOL AppendMenu(UINT flags, HMENU popup, LPCWSTR item) {
        return ::AppendMenuW(m_hMenu, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(popup), item);
    }
    BOOL InsertMenu(UINT position, UINT flags, UINT_PTR id = 0, LPCWSTR item = nullptr) {
        return ::InsertMenuW(m_hMenu, position, flags, id, item);
    }
    BOOL ModifyMenu(UINT position, UINT flags, UINT_PTR id = 0, LPCWSTR item = nullptr) {
        return ::ModifyMenuW(m_hMenu, position, flags, id, item);
    }
    BOOL DeleteMenu(UINT position, UINT flags) { return ::DeleteMenu(m_hMenu, position, flags); }
    // Unlike DeleteMenu, this leaves an item's submenu alive, and its handle must then be
    // destroyed separately.
    BOOL RemoveMenu(UINT position, UINT flags) { return ::RemoveMenu(m_hMenu, position, flags); }
    UINT EnableMenuItem(UINT item, UINT enable) { return static_cast<UINT>(::EnableMenuItem(m_hMenu, item, enable)); }
    DWORD CheckMenuItem(UINT item, UINT check) { return ::CheckMenuItem(m_hMenu, item, check); }
    int GetMenuItemCount() const { return ::GetMenuItemCount(m_hMenu); }
    UINT GetMenuItemID(int position) const { return ::GetMenuItemID(m_hMenu, position); }
    UINT GetMenuState(UINT item, UINT flags) const { return ::GetMenuState(m_hMenu, item, flags); }
    int GetMenuString(UINT item, LPWSTR text, int size, UINT flags) const {
        return ::GetMenuStringW(m_hMenu, item, text, size, flags);
    }
    // Unmanaged, because the submenu still belongs to this menu.
    CMenuT<false> GetSubMenu(int position) const { return CMenuT<false>(::GetSubMenu(m_hMenu, position)); }
    BOOL GetMenuItemInfo(UINT item, BOOL byPosition, LPMENUITEMINFOW info) const {
        return ::GetMenuItemInfoW(m_hMenu, item, byPosition, info);
    }
    BOOL SetMenuItemInfo(UINT item, BOOL byPosition, LPCMENUITEMINFOW info) {
        return ::SetMenuItemInfoW(m_hMenu, item, byPosition, info);
    }
    BOOL InsertMenuItem(UINT item, BOOL byPosition, LPCMENUITEMINFOW info) {
        return ::InsertMenuItemW(m_hMenu, item, byPosition, info);
    }

    BOOL TrackPopupMenu(UINT flags, int x, int y, HWND owner, LPCRECT rect = nullptr) {
        // With TPM_RETURNCMD in flags the result is the chosen command id, or 0 when nothing was
        // chosen, rather than a success flag.
        return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner, rect);
    }
    BOOL TrackPopupMenuEx(UINT flags, int x, int y, HWND owner, LPTPMPARAMS params = nullptr) {
        return ::TrackPopupMenuEx(m_hMenu, flags, x, y, owner, params);
    }
};
typedef CMenuT<false> CMenuHandle;
typedef CMenuT<true> CMenu;

}  // namespace WTL

#ifndef _WTL_NO_AUTOMATIC_NAMESPACE
using namespace WTL;
#endif

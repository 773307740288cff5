// Menus as records: items with id, type, state, text, item data and sub-menu, kept per handle under one lock.
// Handles are never reused, so a destroyed menu stays detectable (IsMenu answers false).
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "winbase.h"
#include "qwin32.h"
#include "winuser.h"

namespace {

// Implements the Win32 menu calls on a process-wide table that maps handle values to menu records.
// A call takes the table's lock, looks the handle up, finds the item by position or by command,
// and then reads or changes it. Helpers whose names end in Locked expect the lock to be held
// already, and as the mutex isn't recursive, code under it must not call the public functions.
// Items name their sub-menus by handle and not by pointer, so a destroyed sub-menu just stops
// resolving. The tracking handler at the end is kept apart, under a lock of its own.
struct MenuItem {
    UINT id = 0;
    UINT type = MFT_STRING;
    UINT state = MFS_ENABLED;
    std::wstring text;
    // A plain number to this code: the item argument of an owner-drawn entry, or dwItemData.
    ULONG_PTR data = 0;
    // Looked up again at each use; it may name a menu that has since been destroyed.
    HMENU sub = nullptr;
    // Only stored and handed back; the bitmap isn't freed with the item.
    HBITMAP bitmap = nullptr;
};

struct Menu {
    bool popup = true;
    std::vector<MenuItem> items;
};

struct Menus {
    // Guards live, next and the contents of every menu in the table.
    std::mutex mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<Menu>> live;
    // Only counts up, which is what keeps handle values from coming back.
    uint64_t next = 1;
};

Menus& M() {
    static Menus* menus = new Menus;  // outlives every static destructor that may still destroy menus
    return *menus;
}

// Menu handles carry a tag of their own in the high bits, apart from window and GDI handles.
constexpr uintptr_t kMenuTag = uintptr_t{0x4D454E55} << 32;

// The pointer is good only while the lock is held, since another thread may erase the menu
// afterwards. Null and unknown handles give nullptr.
Menu* FindLocked(HMENU menu) {
    auto it = M().live.find(reinterpret_cast<uintptr_t>(menu));
    return it == M().live.end() ? nullptr : it->second.get();
}

HMENU NewMenu(bool popup) {
    std::lock_guard<std::mutex> lock(M().mutex);
    // The counter fills the low 32 bits under the tag, so the first menu gets 0x4D454E5500000001.
    const uintptr_t value = kMenuTag | M().next++;
    auto menu = std::make_shared<Menu>();
    menu->popup = popup;
    M().live[value] = std::move(menu);
    return reinterpret_cast<HMENU>(value);
}

// The item an MF_BYCOMMAND or MF_BYPOSITION reference names, and the menu that holds it (sub-menus are searched
// for a command, depth first, as Windows does).
struct ItemRef {
    Menu* menu = nullptr;
    // Valid until the menu's items change; an insert or erase may shift or move them.
    size_t index = 0;
    MenuItem* item() const { return &menu->items[index]; }
};

bool FindByCommandLocked(Menu* menu, UINT id, ItemRef* ref, int depth) {
    if (!menu || depth > 32) return false;  // a menu that holds itself ends here
    for (size_t i = 0; i < menu->items.size(); ++i) {
        MenuItem& item = menu->items[i];
        // An item that opens a sub-menu is searched through but never matched itself, so its own
        // id can't be found by command.
        if (item.sub) {
            // A handle that no longer resolves arrives as a null menu and counts as not found.
            if (FindByCommandLocked(FindLocked(item.sub), id, ref, depth + 1)) return true;
            continue;
        }
        if (item.id == id) {
            *ref = ItemRef{menu, i};
            return true;
        }
    }
    return false;
}

// The position argument is an index or a command id, depending on byPosition. Each failure sets
// the last error, so callers only return their own failure value.
bool FindItemLocked(HMENU handle, UINT position, bool byPosition, ItemRef* ref) {
    Menu* menu = FindLocked(handle);
    if (!menu) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return false;
    }
    if (byPosition) {
        if (position >= menu->items.size()) {
            SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
            return false;
        }
        *ref = ItemRef{menu, position};
        return true;
    }
    if (!FindByCommandLocked(menu, position, ref, 0)) {
        SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
        return false;
    }
    return true;
}

// An item as the MF_ flags of AppendMenu, InsertMenu and ModifyMenu describe it.
MenuItem ItemFromFlags(UINT flags, UINT_PTR id, LPCWSTR item) {
    MenuItem m;
    // One flags word carries both type and state; each mask keeps its own part. Plain text and
    // enabled are the absence of bits, so flags of 0 describe an enabled text item.
    m.type = flags & (MF_BITMAP | MF_OWNERDRAW | MF_SEPARATOR | MF_MENUBARBREAK | MF_MENUBREAK | MF_RIGHTJUSTIFY);
    m.state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT);
    // With MF_POPUP the id argument is a menu handle, and the item's own id stays 0.
    if (flags & MF_POPUP) m.sub = reinterpret_cast<HMENU>(id);
    else m.id = static_cast<UINT>(id);
    // The meaning of the item argument depends on the type, so the order of the tests matters: an
    // owner-drawn value or bitmap handle read as a string would be a wild pointer. Text is copied,
    // so the caller's buffer may go away.
    if (flags & MF_OWNERDRAW) m.data = reinterpret_cast<ULONG_PTR>(item);
    else if (flags & MF_BITMAP) m.bitmap = reinterpret_cast<HBITMAP>(const_cast<LPWSTR>(item));
    else if (!(flags & MF_SEPARATOR) && item) m.text = item;
    return m;
}

// Collects the menu and its sub-menus (each once) for destruction.
void CollectLocked(HMENU handle, std::vector<HMENU>* out) {
    // Skipping handles already listed ends the recursion for menus that contain each other and
    // lists a shared sub-menu once.
    if (std::find(out->begin(), out->end(), handle) != out->end()) return;
    Menu* menu = FindLocked(handle);
    if (!menu) return;
    out->push_back(handle);
    for (const MenuItem& item : menu->items)
        if (item.sub) CollectLocked(item.sub, out);
}

// Collects first and erases afterwards, because the walk reads the records that are about to go.
// Items elsewhere that name a destroyed menu keep their handle, which then no longer resolves.
void DestroyLocked(HMENU handle) {
    std::vector<HMENU> doomed;
    CollectLocked(handle, &doomed);
    for (HMENU h : doomed) M().live.erase(reinterpret_cast<uintptr_t>(h));
}

// Takes the lock itself, so it must not be called with the lock held.
bool Insert(HMENU handle, size_t at, MenuItem item) {
    std::lock_guard<std::mutex> lock(M().mutex);
    Menu* menu = FindLocked(handle);
    if (!menu) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return false;
    }
    // A sub-menu must be alive when it is attached.
    if (item.sub && !FindLocked(item.sub)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return false;
    }
    // Any position past the end appends, and AppendMenuW passes SIZE_MAX for just that.
    at = std::min(at, menu->items.size());
    menu->items.insert(menu->items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
    return true;
}

// The position InsertMenu and InsertMenuItem insert before: an index, or the item of that command (the end when
// there is none, as Windows appends then).
bool InsertionPoint(HMENU handle, UINT position, bool byPosition, HMENU* target, size_t* at) {
    // The lock is released on return and taken again by Insert, so the result is provisional:
    // Insert looks the handle up anew and clamps the index in case the menu changed in between.
    std::lock_guard<std::mutex> lock(M().mutex);
    Menu* menu = FindLocked(handle);
    if (!menu) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return false;
    }
    *target = handle;
    // A position of all one bits means the end, whether or not byPosition is set.
    if (byPosition || position == static_cast<UINT>(-1)) {
        *at = position == static_cast<UINT>(-1) ? menu->items.size() : position;
        return true;
    }
    ItemRef ref;
    if (!FindByCommandLocked(menu, position, &ref, 0)) {
        *at = menu->items.size();
        return true;
    }
    // The search yields a record, but Insert wants a handle, so the table is scanned for the one
    // that owns it. The target may thus be a sub-menu and not the menu the caller named.
    for (auto& [value, m] : M().live)
        if (m.get() == ref.menu) *target = reinterpret_cast<HMENU>(value);
    *at = ref.index;
    return true;
}

// On entry cch is the room in the buffer including the terminator; on return it is the number of
// characters without it. "Open" with cch 3 gives "Op" and 2. Without a buffer or room it reports
// the full length, 4.
void CopyText(const std::wstring& text, LPWSTR buffer, UINT* cch) {
    if (!buffer || *cch == 0) {
        *cch = static_cast<UINT>(text.size());
        return;
    }
    const size_t n = std::min<size_t>(text.size(), *cch - 1);
    std::wmemcpy(buffer, text.data(), n);
    buffer[n] = L'\0';
    *cch = static_cast<UINT>(n);
}

}  // namespace

HMENU CreateMenu() { return NewMenu(false); }
HMENU CreatePopupMenu() { return NewMenu(true); }

// Destroys the sub-menus below this menu as well, so their handles turn invalid with it.
BOOL DestroyMenu(HMENU menu) {
    std::lock_guard<std::mutex> lock(M().mutex);
    if (!FindLocked(menu)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    DestroyLocked(menu);
    return TRUE;
}

BOOL IsMenu(HMENU menu) {
    std::lock_guard<std::mutex> lock(M().mutex);
    return FindLocked(menu) != nullptr;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR item) {
    return Insert(menu, SIZE_MAX, ItemFromFlags(flags, id, item));
}

BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCWSTR item) {
    HMENU target = nullptr;
    size_t at = 0;
    if (!InsertionPoint(menu, position, (flags & MF_BYPOSITION) != 0, &target, &at)) return FALSE;
    // The target can differ from menu when the command was found in a sub-menu.
    return Insert(target, at, ItemFromFlags(flags, id, item));
}

BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCWSTR item) {
    std::lock_guard<std::mutex> lock(M().mutex);
    ItemRef ref;
    if (!FindItemLocked(menu, position, (flags & MF_BYPOSITION) != 0, &ref)) return FALSE;
    // The new item is built and checked before the old one is touched, so a failure changes
    // nothing. On success nothing of the old item is carried over, including its item data.
    MenuItem next = ItemFromFlags(flags, id, item);
    if (next.sub && !FindLocked(next.sub)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    // A sub-menu the item no longer opens is destroyed, as Windows does.
    const HMENU old = ref.item()->sub;
    *ref.item() = std::move(next);
    // Runs after the replacement, and the comparison spares a sub-menu that the new item opens
    // again.
    if (old && old != ref.item()->sub) DestroyLocked(old);
    return TRUE;
}

static BOOL Remove(HMENU menu, UINT position, UINT flags, bool destroy) {
    std::lock_guard<std::mutex> lock(M().mutex);
    ItemRef ref;
    if (!FindItemLocked(menu, position, (flags & MF_BYPOSITION) != 0, &ref)) return FALSE;
    // Read before the erase, after which ref no longer refers to this item.
    const HMENU sub = ref.item()->sub;
    ref.menu->items.erase(ref.menu->items.begin() + static_cast<std::ptrdiff_t>(ref.index));
    if (destroy && sub) DestroyLocked(sub);
    return TRUE;
}

// Both calls take the item out of its menu. DeleteMenu also destroys the sub-menu it opened, while
// RemoveMenu leaves that alive, so its handle can be attached elsewhere.
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) { return Remove(menu, position, flags, true); }
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) { return Remove(menu, position, flags, false); }

// The result isn't a plain truth value: it is the earlier grayed and disabled bits, 0 for an item
// that was enabled, and -1 when the item isn't found.
BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable) {
    std::lock_guard<std::mutex> lock(M().mutex);
    ItemRef ref;
    if (!FindItemLocked(menu, item, (enable & MF_BYPOSITION) != 0, &ref)) return -1;
    const UINT previous = ref.item()->state & (MF_GRAYED | MF_DISABLED);
    // Both bits are cleared before the new ones are set, so enabling, which has no bit of its own,
    // works and the other state bits survive.
    ref.item()->state = (ref.item()->state & ~static_cast<UINT>(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return static_cast<BOOL>(previous);
}

// Returns the earlier MF_CHECKED bit, or 0 if the item was unchecked; all bits set means the item
// wasn't found.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check) {
    std::lock_guard<std::mutex> lock(M().mutex);
    ItemRef ref;
    if (!FindItemLocked(menu, item, (check & MF_BYPOSITION) != 0, &ref)) return static_cast<DWORD>(-1);
    const DWORD previous = ref.item()->state & MF_CHECKED;
    ref.item()->state = (ref.item()->state & ~static_cast<UINT>(MF_CHECKED)) | (check & MF_CHECKED);
    return previous;
}

int GetMenuItemCount(HMENU handle) {
    std::lock_guard<std::mutex> lock(M().mutex);
    Menu* menu = FindLocked(handle);
    if (!menu) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return -1;
    }
    return static_cast<int>(menu->items.size());
}

// All bits set stands for an item that opens a sub-menu as well as for a missing one.
UINT GetMenuItemID(HMENU menu, int position) {
    std::lock_guard<std::mutex> lock(M().mutex);
    ItemRef ref;
    if (position < 0 || !FindItemLocked(menu, static_cast<UINT>(position), true, &ref)) return static_cast<UINT>(-1);
    return ref.item()->sub ? static_cast<UINT>(-1) : ref.item()->id;
}

// Null means either that there is no such item or that the item opens no sub-menu.
HMENU GetSubMenu(HMENU menu, int position) {
    std::lock_guard<std::mutex> lock(M().mutex);
    ItemRef ref;
    if (position < 0 || !FindItemLocked(menu, static_cast<UINT>(position), true, &ref)) return nullptr;
    return ref.item()->sub;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
    std::lock_guard<std::mutex> lock(M().mutex);
    ItemRef ref;
    if (!FindItemLocked(menu, item, (flags & MF_BYPOSITION) != 0, &ref)) return static_cast<UINT>(-1);
    const MenuItem& m = *ref.item();
    UINT state = m.type | m.state;
    if (m.sub) {
        const Menu* sub = FindLocked(m.sub);
        // The size of the sub-menu goes into bits 8 to 15, so 3 items add 0x300. It is capped at
        // 255 to stay within that byte, and a sub-menu that no longer resolves counts as 0.
        state |= MF_POPUP | (static_cast<UINT>(sub ? std::min<size_t>(sub->items.size(), 0xFF) : 0) << 8);
    }
    return state;
}

int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int size, UINT flags) {
    std::lock_guard<std::mutex> lock(M().mutex);
    ItemRef ref;
    if (!FindItemLocked(menu, item, (flags & MF_BYPOSITION) != 0, &ref)) return 0;
    // A size of zero or less becomes no room at all, for which CopyText reports the full length of
    // the text.
    UINT cch = size > 0 ? static_cast<UINT>(size) : 0;
    CopyText(ref.item()->text, buffer, &cch);
    return static_cast<int>(cch);
}

// Runs apply on the item a MENUITEMINFO call names, under the lock; FALSE for a null record or a missing item.
template <typename Apply>
static BOOL WithInfoItem(HMENU menu, UINT item, BOOL byPosition, const void* info, Apply apply) {
    // Tested before the lookup because the callbacks read the record without checking it.
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(M().mutex);
    ItemRef ref;
    if (!FindItemLocked(menu, item, byPosition, &ref)) return FALSE;
    // The callback runs with the lock held, so it may use the Locked helpers but not the public
    // menu calls.
    return apply(*ref.item());
}

BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info) {
    // Only the fields that fMask asks for are written. When text is asked for, cch must hold the
    // room in dwTypeData on entry.
    return WithInfoItem(menu, item, byPosition, info, [info](const MenuItem& m) {
        if (info->fMask & (MIIM_FTYPE | MIIM_TYPE)) info->fType = m.type;
        if (info->fMask & MIIM_STATE) info->fState = m.state;
        if (info->fMask & MIIM_ID) info->wID = m.id;
        if (info->fMask & MIIM_SUBMENU) info->hSubMenu = m.sub;
        if (info->fMask & MIIM_DATA) info->dwItemData = m.data;
        if (info->fMask & MIIM_BITMAP) info->hbmpItem = m.bitmap;
        // Check mark bitmaps aren't stored with items, so both are reported as null.
        if (info->fMask & MIIM_CHECKMARKS) info->hbmpChecked = info->hbmpUnchecked = nullptr;
        // MIIM_STRING asks for the text whatever the type, while MIIM_TYPE returns it only for
        // items that aren't bitmaps, separators or owner-drawn.
        if ((info->fMask & MIIM_STRING) ||
            ((info->fMask & MIIM_TYPE) && !(m.type & (MFT_BITMAP | MFT_SEPARATOR | MFT_OWNERDRAW))))
            CopyText(m.text, info->dwTypeData, &info->cch);
        else if ((info->fMask & MIIM_TYPE) && (m.type & MFT_BITMAP))  // a bitmap item's bitmap, as it was given
            info->dwTypeData = reinterpret_cast<LPWSTR>(m.bitmap);
        return TRUE;
    });
}

// Fields outside fMask keep their value, which for a new item is the default. The sub-menu handle
// isn't checked here; SetMenuItemInfoW does that beforehand and InsertMenuItemW leaves it to
// Insert.
static void ApplyInfo(MenuItem* m, const MENUITEMINFOW& info) {
    if (info.fMask & MIIM_FTYPE) m->type = info.fType;
    if (info.fMask & MIIM_TYPE) {
        m->type = info.fType;
        if (!(info.fType & (MFT_BITMAP | MFT_SEPARATOR | MFT_OWNERDRAW)))
            m->text = info.dwTypeData ? info.dwTypeData : L"";
        else if (info.fType & MFT_BITMAP)  // MIIM_TYPE gives a bitmap item's bitmap in place of its text
            m->bitmap = reinterpret_cast<HBITMAP>(info.dwTypeData);
    }
    if (info.fMask & MIIM_STATE) m->state = info.fState;
    if (info.fMask & MIIM_ID) m->id = info.wID;
    if (info.fMask & MIIM_SUBMENU) m->sub = info.hSubMenu;
    if (info.fMask & MIIM_DATA) m->data = info.dwItemData;
    // Comes after the MIIM_TYPE block, so when both bits are set hbmpItem wins over a bitmap
    // passed in dwTypeData.
    if (info.fMask & MIIM_BITMAP) m->bitmap = info.hbmpItem;
    // A null pointer clears the text; building a wstring from null would be undefined.
    if (info.fMask & MIIM_STRING) m->text = info.dwTypeData ? info.dwTypeData : L"";
}

BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info) {
    return WithInfoItem(menu, item, byPosition, info, [info](MenuItem& m) {
        // Checked before ApplyInfo, so a dead sub-menu handle leaves every field of the item as it
        // was.
        if ((info->fMask & MIIM_SUBMENU) && info->hSubMenu && !FindLocked(info->hSubMenu)) {
            SetLastError(ERROR_INVALID_MENU_HANDLE);
            return FALSE;
        }
        ApplyInfo(&m, *info);
        return TRUE;
    });
}

BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info) {
    // The record is read here after the position lookup, so a null one is refused first.
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HMENU target = nullptr;
    size_t at = 0;
    if (!InsertionPoint(menu, item, byPosition, &target, &at)) return FALSE;
    // Starts from the defaults, an enabled text item with id 0, and takes over just the masked
    // fields.
    MenuItem m;
    ApplyInfo(&m, *info);
    return Insert(target, at, std::move(m));
}

namespace qwin32 {

namespace {
// Separate from the menu lock, so setting a handler never waits for menu work.
std::mutex& HandlerMutex() {
    static std::mutex mutex;
    return mutex;
}
// Touch the returned handler only while holding HandlerMutex.
MenuTrackHandler& Handler() {
    static MenuTrackHandler handler;
    return handler;
}
}  // namespace

void SetMenuTrackHandler(MenuTrackHandler handler) {
    std::lock_guard<std::mutex> lock(HandlerMutex());
    Handler() = std::move(handler);
}

// Hands out a copy, so the caller can run it without the lock and a later SetMenuTrackHandler
// doesn't disturb a call in progress.
MenuTrackHandler CurrentMenuTrackHandler() {
    std::lock_guard<std::mutex> lock(HandlerMutex());
    return Handler();
}

}  // namespace qwin32

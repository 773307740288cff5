// The context menus of the client: owner-drawn popup menus read from XML menu files under the install folder's
// menu folder (or built in code), changed by string command ids, shown at the cursor and answered through one
// handler per menu key with the chosen entry's string id. Numeric command ids exist only inside the manager. One
// menu at a time: reading or building a menu discards the previous one. UI thread only.
//
// Menu files: the root element (any name) may carry "id" naming the top menu; "MenuItem" (id, text, image, style,
// checkimage), "Sep" (id) and "Menu" (id, text, image; its children fill its sub-menu) nest; other elements are
// skipped with their children. A file over 256 KiB, nested deeper than 16 elements or not well-formed is refused
// with the warning "菜单XML文件加载失败！" and gives an empty menu.
#pragma once

#include <windows.h>

#include <atlframe.h>
#include <atluser.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "QuilloPAx/Main/util/Singleton.h"

// One menu entry; its address is the entry's item data in the platform menu.
struct MenuItemInfo {
    std::wstring text;       // caption; "&" marks the mnemonic
    int kind = 0;            // 0 separator, 1 entry (also one that opens a sub-menu)
    int commandId = 0;       // from the manager's counter
    std::wstring id;         // the string command id callers know the entry by
    std::wstring image;      // relative to the menu's image folder; empty: none
    std::wstring checkImage; // drawn while the entry is checked; empty: none
    std::wstring style;      // kept from the file; not drawn
};

// One popup menu: owns its HMENU and draws its entries.
class CMenuEx : public WTL::CMenuT<true>, public WTL::COwnerDraw<CMenuEx> {
public:
    explicit CMenuEx(const std::wstring& imageFolder);
    virtual ~CMenuEx() = default;

    virtual void DrawItem(LPDRAWITEMSTRUCT item);
    virtual void MeasureItem(LPMEASUREITEMSTRUCT item);
    const std::wstring& GetImageFolder() const { return m_imageFolder; }

private:
    std::wstring m_imageFolder;
};

class CMenuManager : public Singleton<CMenuManager> {
public:
    using Handler = std::function<void(const std::wstring& id)>;
    static constexpr size_t kMaxFileBytes = 256 * 1024;
    static constexpr int kMaxDepth = 16;

    ~CMenuManager() override;

    // Discards the current menu and reads folder + file as the new one; returns the key (the file name).
    std::wstring LoadMenu(const std::wstring& folder, const std::wstring& file);
    // Discards the current menu and makes one of the entries in order; returns "notxmlmenu".
    std::wstring BuildMenu(const std::vector<MenuItemInfo*>& items);
    // Turns the entry of that id into one that opens a new sub-menu holding the entries.
    void AddSubMenu(const std::wstring& id, const std::vector<MenuItemInfo*>& items);
    // Appends an entry to the sub-menu of that id (the root's id names the top menu).
    void AppendItem(const std::wstring& subMenuId, MenuItemInfo* item);
    // Inserts an entry at a position of the menu at that index of the list (0 the top menu); with a popup handle
    // the entry opens that popup.
    void InsertItem(size_t menuIndex, UINT position, MenuItemInfo* item, HMENU popup);
    // Registers the key's handler, replacing the one before; an owner given here can take back with RemoveHandlers
    // every handler it still holds, so that an object that goes leaves none that reaches it.
    void SetHandler(const std::wstring& key, Handler handler, const void* owner = nullptr);
    // Safe from any destructor, also one that runs at exit after the manager is gone (then it does nothing).
    static void RemoveHandlers(const void* owner);
    void EnableItem(const std::wstring& id, bool enable);
    void EnableItemAt(size_t menuIndex, const std::wstring& id, bool enable);
    void CheckItem(const std::wstring& id, bool check);
    void DeleteItem(const std::wstring& id, bool wholeSubMenu);
    // Shows the top menu at the screen point and hands the chosen entry's id to the key's handler.
    void TrackMenu(const std::wstring& key, HWND owner, int x, int y);
    void TrackMenuEx(const std::wstring& key, UINT flags, HWND owner, int x, int y);
    int NewCommandId();
    int GetCommandId(const std::wstring& id) const;
    CMenuEx* GetMenuAt(size_t index) const;
    size_t GetMenuCount() const { return m_menus.size(); }

    // Attribute values: UTF-8 bytes to wide text; malformed sequences give "?".
    static std::wstring DecodeUtf8(const std::string& bytes);
    // The owner's procedure while a menu is shown.
    static LRESULT CALLBACK MenuWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    friend class Singleton<CMenuManager>;
    CMenuManager();

    void Discard();
    CMenuEx* NewMenu();
    // Takes an entry handed over by a caller; false (logged) for null or one the manager owns already.
    bool Own(MenuItemInfo* item);
    void Record(MenuItemInfo* item, CMenuEx* holder);
    void ReadChildren(const void* element, CMenuEx* menu);
    CMenuEx* FindMenu(HMENU menu) const;

    WNDPROC m_previousProc = nullptr;
    HWND m_trackOwner = nullptr;
    std::wstring m_imageFolder;
    std::wstring m_filePath;
    std::vector<std::unique_ptr<CMenuEx>> m_menus;
    std::vector<std::unique_ptr<MenuItemInfo>> m_owned;
    std::set<const MenuItemInfo*> m_ownedSet;
    std::map<std::wstring, MenuItemInfo*> m_items;
    std::map<int, std::wstring> m_numbers;
    std::map<std::wstring, Handler> m_handlers;
    std::map<std::wstring, const void*> m_handlerOwners;
    std::map<std::wstring, CMenuEx*> m_holders;
    std::map<std::wstring, CMenuEx*> m_subMenus;
};

// Whether menu file bytes pass the size and nesting limits (elements only; comments, declarations and quoted
// values are skipped).
bool MenuFileWithinLimits(const std::string& bytes, size_t maxBytes, int maxDepth);

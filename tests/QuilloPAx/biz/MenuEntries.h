// Reading back a menu that the menu manager built, for the tree menu tests, and showing one under a key as another
// window would. Header-only.
#pragma once

#include "QuilloPAx/UI/MenuManager.h"

#include <gtest/gtest.h>
#include <qwin32ui.h>

#include <string>

namespace quillo::test {

// The entries of a menu: "-" before a greyed one, "|" for a separator, a sub-menu's entries in brackets.
inline std::wstring Describe(HMENU menu) {
    std::wstring text;
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        MENUITEMINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_DATA | MIIM_STATE | MIIM_SUBMENU;
        EXPECT_TRUE(GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info));
        const auto* item = reinterpret_cast<const MenuItemInfo*>(info.dwItemData);
        if (!text.empty()) text += L" ";
        if (!item || item->kind == 0) {
            text += L"|";
            continue;
        }
        if (info.fState & MFS_GRAYED) text += L"-";
        text += item->id;
        if (info.hSubMenu) text += L"[" + Describe(info.hSubMenu) + L"]";
    }
    return text;
}

// Shows a menu of one entry, "ID_OTHER", as another window builds it, and picks that entry: the handler registered
// under the key, if any, hears it.
inline void PickUnder(const std::wstring& key) {
    CMenuManager& menus = CMenuManager::Instance();
    auto* item = new MenuItemInfo;
    item->text = L"项";
    item->kind = 1;
    item->commandId = menus.NewCommandId();
    item->id = L"ID_OTHER";
    menus.BuildMenu({item});
    const HWND owner = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    qwin32::SetMenuTrackHandler([](HMENU menu, UINT, POINT, HWND) { return GetMenuItemID(menu, 0); });
    menus.TrackMenu(key, owner, 10, 10);
    qwin32::SetMenuTrackHandler(nullptr);
    DestroyWindow(owner);
}

}  // namespace quillo::test

// Reading back a menu that the menu manager built, for the tree menu tests. Header-only.
#pragma once

#include "QuilloPAx/UI/MenuManager.h"

#include <gtest/gtest.h>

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

}  // namespace quillo::test

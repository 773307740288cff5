// Menus as data, without a UI backend: appending, inserting, modifying to owner-drawn with item data, greying,
// checking, deleting and removing items and sub-menus, the item queries, stale handles, and TrackPopupMenu answered
// by the seam or dismissed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <qwin32.h>
#include <windows.h>

namespace quillo::test {
namespace {

std::wstring Text(HMENU menu, UINT position) {
    wchar_t text[64] = {};
    GetMenuStringW(menu, position, text, 64, MF_BYPOSITION);
    return text;
}

TEST(MenuData, ItemsKeepIdTypeStateTextDataAndSubMenu) {
    HMENU sub = CreatePopupMenu();
    ASSERT_TRUE(AppendMenuW(sub, MF_STRING, 21, L"inner"));
    HMENU menu = CreatePopupMenu();
    ASSERT_TRUE(AppendMenuW(menu, MF_STRING, 10, L"&Open"));
    ASSERT_TRUE(AppendMenuW(menu, MF_SEPARATOR, 0, nullptr));
    ASSERT_TRUE(AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), L"More"));
    ASSERT_TRUE(InsertMenuW(menu, 0, MF_BYPOSITION | MF_STRING, 5, L"first"));
    ASSERT_TRUE(InsertMenuW(menu, 21, MF_BYCOMMAND | MF_STRING, 20, L"before inner"));  // lands in the sub-menu
    EXPECT_EQ(GetMenuItemCount(menu), 4);
    EXPECT_EQ(GetMenuItemCount(sub), 2);
    EXPECT_EQ(Text(menu, 0), L"first");
    EXPECT_EQ(Text(sub, 0), L"before inner");
    EXPECT_EQ(GetMenuItemID(menu, 1), 10u);
    EXPECT_EQ(GetMenuItemID(menu, 3), static_cast<UINT>(-1));  // a sub-menu item
    EXPECT_EQ(GetMenuItemID(menu, 9), static_cast<UINT>(-1));
    EXPECT_EQ(GetSubMenu(menu, 3), sub);
    EXPECT_EQ(GetSubMenu(menu, 1), nullptr);
    EXPECT_EQ(GetMenuState(menu, 2, MF_BYPOSITION), static_cast<UINT>(MF_SEPARATOR));
    EXPECT_EQ(GetMenuState(menu, 3, MF_BYPOSITION), static_cast<UINT>(MF_POPUP | (2 << 8)));

    // Turned owner-drawn, the item keeps its id and carries the data instead of a text.
    ASSERT_TRUE(ModifyMenuW(menu, 10, MF_BYCOMMAND | MF_OWNERDRAW, 10, reinterpret_cast<LPCWSTR>(uintptr_t{0xDA7A})));
    MENUITEMINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_DATA | MIIM_STATE;
    ASSERT_TRUE(GetMenuItemInfoW(menu, 1, TRUE, &info));
    EXPECT_EQ(info.fType, static_cast<UINT>(MFT_OWNERDRAW));
    EXPECT_EQ(info.wID, 10u);
    EXPECT_EQ(info.dwItemData, 0xDA7Au);

    // A bitmap item made through MIIM_TYPE keeps its bitmap where MIIM_TYPE gives it back, and where drawing reads it.
    const auto fakeBitmap = reinterpret_cast<HBITMAP>(uintptr_t{0xB17});
    info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_TYPE | MIIM_ID;
    info.fType = MFT_BITMAP;
    info.wID = 30;
    info.dwTypeData = reinterpret_cast<LPWSTR>(fakeBitmap);
    ASSERT_TRUE(InsertMenuItemW(menu, 2, TRUE, &info));
    EXPECT_EQ(GetMenuState(menu, 30, MF_BYCOMMAND), static_cast<UINT>(MF_BITMAP));
    info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_TYPE | MIIM_BITMAP;
    ASSERT_TRUE(GetMenuItemInfoW(menu, 30, FALSE, &info));
    EXPECT_EQ(info.fType, static_cast<UINT>(MFT_BITMAP));
    EXPECT_EQ(info.dwTypeData, reinterpret_cast<LPWSTR>(fakeBitmap));
    EXPECT_EQ(info.hbmpItem, fakeBitmap);
    ASSERT_TRUE(DeleteMenu(menu, 30, MF_BYCOMMAND));

    // Greying and checking answer the state before; a missing item answers -1.
    EXPECT_EQ(EnableMenuItem(menu, 10, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
    EXPECT_EQ(EnableMenuItem(menu, 10, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
    EXPECT_EQ(EnableMenuItem(menu, 99, MF_BYCOMMAND | MF_GRAYED), -1);
    EXPECT_EQ(CheckMenuItem(menu, 20, MF_BYCOMMAND | MF_CHECKED), static_cast<DWORD>(MF_UNCHECKED));
    EXPECT_EQ(GetMenuState(sub, 20, MF_BYCOMMAND) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));
    EXPECT_EQ(CheckMenuItem(menu, 99, MF_BYCOMMAND), static_cast<DWORD>(-1));

    // Text through MENUITEMINFO, cut to the caller's buffer and terminated.
    wchar_t small[4] = {L'x', L'x', L'x', L'x'};
    info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING;
    info.dwTypeData = small;
    info.cch = 4;
    ASSERT_TRUE(GetMenuItemInfoW(menu, 0, TRUE, &info));
    EXPECT_EQ(std::wstring(small), L"fir");
    info.fMask = MIIM_STRING | MIIM_ID;
    info.dwTypeData = const_cast<LPWSTR>(L"renamed");
    info.wID = 6;
    ASSERT_TRUE(SetMenuItemInfoW(menu, 5, FALSE, &info));
    EXPECT_EQ(Text(menu, 0), L"renamed");
    EXPECT_EQ(GetMenuItemID(menu, 0), 6u);

    // RemoveMenu leaves the sub-menu alive, DeleteMenu destroys it, DestroyMenu takes the sub-menus with it.
    ASSERT_TRUE(RemoveMenu(menu, 3, MF_BYPOSITION));
    EXPECT_TRUE(IsMenu(sub));
    ASSERT_TRUE(AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), L"More"));
    ASSERT_TRUE(DeleteMenu(menu, 3, MF_BYPOSITION));
    EXPECT_FALSE(IsMenu(sub));
    HMENU sub2 = CreatePopupMenu();
    ASSERT_TRUE(AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub2), L"More"));
    EXPECT_FALSE(DeleteMenu(menu, 77, MF_BYCOMMAND));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MENU_ITEM_NOT_FOUND));
    ASSERT_TRUE(DestroyMenu(menu));
    EXPECT_FALSE(IsMenu(menu));
    EXPECT_FALSE(IsMenu(sub2));

    // A stale handle is refused everywhere, and handles are not reused.
    EXPECT_FALSE(AppendMenuW(menu, MF_STRING, 1, L"x"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));
    EXPECT_EQ(GetMenuItemCount(menu), -1);
    EXPECT_FALSE(DestroyMenu(menu));
    HMENU again = CreatePopupMenu();
    EXPECT_NE(again, menu);
    EXPECT_FALSE(AppendMenuW(again, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), L"dead"));
    DestroyMenu(again);
}

LRESULT CALLBACK PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST(MenuData, WithoutABackendTheSeamAnswersOrTheMenuIsDismissed) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = L"MenuDataOwner";
    RegisterClassExW(&wc);
    HWND owner = CreateWindowExW(0, L"MenuDataOwner", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 7, L"seven");

    EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 0, 0, owner, nullptr), 0);
    qwin32::SetMenuTrackHandler([](HMENU, UINT, POINT, HWND) -> UINT { return 7; });
    EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 0, 0, owner, nullptr), 7);
    EXPECT_EQ(TrackPopupMenu(menu, 0, 0, 0, 0, owner, nullptr), TRUE);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, owner, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 7u);
    // Bad handles fail before anyone is asked.
    EXPECT_FALSE(TrackPopupMenuEx(reinterpret_cast<HMENU>(uintptr_t{0x1234}), TPM_RETURNCMD, 0, 0, owner, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));
    EXPECT_FALSE(TrackPopupMenuEx(menu, TPM_RETURNCMD, 0, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    qwin32::SetMenuTrackHandler(nullptr);
    DestroyMenu(menu);
    DestroyWindow(owner);
}

}  // namespace
}  // namespace quillo::test

// The icon list view, shown by the Qt backend inside a parent that records its notifications: the emoticon grid's
// layout (53 pictures of 30 x 30 at 32 x 32 spacing), a grid subclass that swallows the press and so never selects,
// clicks, keys, hit tests, deletion notifications, scrolling, the image lists it owns, and grabs of the grid and of
// labelled items with the selection.
#include <gtest/gtest.h>

#include <QImage>

#include <string>
#include <vector>

#include <commctrl.h>
#include <qwin32.h>
#include <qwin32ui.h>
#include <windows.h>

#include "tests/support/FakeTicks.h"
#include "tests/support/InputScript.h"
#include "tests/support/PixelProbe.h"
#include "tests/support/QtUiEnvironment.h"
#include "tests/support/ReferencePicture.h"
#include "ControlHost.h"
#include "LoopInput.h"

namespace quillo::test {
namespace {

constexpr int kGridId = 1000;
constexpr int kFaces = 53;

std::vector<std::string>* g_lines = nullptr;
LRESULT g_deleteAllAnswer = 0;

LRESULT CALLBACK ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NOTIFY && g_lines) {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        auto* nm = reinterpret_cast<NMLISTVIEW*>(lParam);
        auto* act = reinterpret_cast<NMITEMACTIVATE*>(lParam);
        switch (hdr->code) {
        case NM_CLICK: g_lines->push_back("NM_CLICK " + std::to_string(act->iItem)); return 0;
        case NM_DBLCLK: g_lines->push_back("NM_DBLCLK " + std::to_string(act->iItem)); return 0;
        case NM_RCLICK: g_lines->push_back("NM_RCLICK " + std::to_string(act->iItem)); return 1;
        case LVN_ITEMCHANGED:
            g_lines->push_back("CHANGED " + std::to_string(nm->iItem) + " " + std::to_string(nm->uOldState) + ">" +
                               std::to_string(nm->uNewState) + " param " + std::to_string(nm->lParam));
            return 0;
        case LVN_DELETEITEM: g_lines->push_back("DELETE " + std::to_string(nm->lParam)); return 0;
        case LVN_DELETEALLITEMS: g_lines->push_back("DELETEALL"); return g_deleteAllAnswer;
        default: return 0;
        }
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The grid subclass of the emoticon picker: the press never reaches the list view.
WNDPROC g_listProc = nullptr;
int g_swallowed = 0;
LRESULT CALLBACK SwallowingGrid(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN) {
        ++g_swallowed;
        return 0;
    }
    return CallWindowProcW(g_listProc, hwnd, message, wParam, lParam);
}

// The picker's grid pictures: a white 30 x 30 cell, a frame of 26 at (2, 2) in 0xDEDEDE and a face of its own
// colour at (6, 6).
HIMAGELIST MakeFaces(int count) {
    HIMAGELIST list = ImageList_Create(30, 30, ILC_COLORDDB, 0, 8);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 30, 30);
    ReleaseDC(nullptr, screen);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0xDE, 0xDE, 0xDE));
    for (int i = 0; i < count; ++i) {
        HGDIOBJ old = SelectObject(dc, bitmap);
        RECT all{0, 0, 30, 30};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        HGDIOBJ oldPen = SelectObject(dc, pen);
        HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
        Rectangle(dc, 2, 2, 28, 28);
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);
        HBRUSH face = CreateSolidBrush(RGB((i * 47) % 256, (i * 91 + 60) % 256, (i * 13 + 120) % 256));
        RECT inner{6, 6, 24, 24};
        FillRect(dc, &inner, face);
        DeleteObject(face);
        SelectObject(dc, old);
        EXPECT_EQ(ImageList_Add(list, bitmap, nullptr), i);
    }
    DeleteObject(pen);
    DeleteDC(dc);
    DeleteObject(bitmap);
    return list;
}

class ListView : public ::testing::Test {
protected:
    void SetUp() override {
        UseBoxFontEverywhere();
        INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_LISTVIEW_CLASSES};
        ASSERT_TRUE(InitCommonControlsEx(&icc));
        ASSERT_TRUE(RegisterHostClass(L"ListParent", ParentProc));
        g_lines = &lines;
        g_deleteAllAnswer = 0;
        parent = CreateWindowExW(0, L"ListParent", L"picker", WS_POPUP | WS_VISIBLE, 20, 20, 372, 200, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_TRUE(parent);
        font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
        SetActiveWindow(parent);
        InputScript::Pump();
    }
    void TearDown() override {
        g_lines = nullptr;
        if (IsWindow(parent)) DestroyWindow(parent);
        DeleteObject(font);
        qwin32::SetFontTable(qwin32::DefaultFontTable());
        InputScript::Pump();
        ticks.Advance(1000);
    }

    HWND MakeList(DWORD style, int x, int y, int width, int height) {
        HWND list = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, x, y, width, height,
                                    parent, reinterpret_cast<HMENU>(static_cast<intptr_t>(kGridId)), nullptr, nullptr);
        EXPECT_TRUE(list);
        SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        return list;
    }
    // The picker's grid: 53 items showing image i with empty text, 32 x 32 spacing, then the image list.
    HWND MakeGrid() {
        HWND grid = MakeList(LVS_ICON | LVS_AUTOARRANGE | LVS_NOSCROLL, 8, 30, 352, 163);
        for (int i = 0; i < kFaces; ++i) Insert(grid, i, L"", i, 100 + i);
        ListView_SetIconSpacing(grid, 32, 32);
        ListView_SetImageList(grid, MakeFaces(kFaces), LVSIL_NORMAL);
        InputScript::Pump();
        return grid;
    }
    static int Insert(HWND list, int at, const wchar_t* text, int image, LPARAM param) {
        LVITEMW item = {};
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        item.iItem = at;
        item.pszText = const_cast<LPWSTR>(text);
        item.iImage = image;
        item.lParam = param;
        return ListView_InsertItem(list, &item);
    }
    POINT Screen(HWND w, int x, int y) {
        POINT p{x, y};
        ClientToScreen(w, &p);
        return p;
    }
    void ClickItem(HWND list, int index) {
        POINT at{};
        ASSERT_TRUE(ListView_GetItemPosition(list, index, &at));
        const POINT p = Screen(list, at.x + 10, at.y + 10);
        script.Click(p.x, p.y);
    }
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }

    FakeTicks& ticks = QtUiEnvironment::Ticks();
    InputScript script{ticks};
    LoopInput input{ticks};
    std::vector<std::string> lines;
    HWND parent = nullptr;
    HFONT font = nullptr;
};

TEST_F(ListView, TheEmoticonGridLaysOutAtItsSpacingAndItsSubclassNeverSelects) {
    HWND grid = MakeGrid();
    EXPECT_EQ(ListView_GetItemCount(grid), kFaces);
    // 352 pixels hold eleven columns of 32; each 30 x 30 picture is centred in its cell's width, one pixel down.
    for (int i = 0; i < kFaces; ++i) {
        POINT p{};
        ASSERT_TRUE(ListView_GetItemPosition(grid, i, &p));
        EXPECT_EQ(p.x, (i % 11) * 32 + 1) << i;
        EXPECT_EQ(p.y, (i / 11) * 32 + 1) << i;
    }
    POINT none{};
    EXPECT_FALSE(ListView_GetItemPosition(grid, kFaces, &none));

    // Hit tests: on a picture, on the gap between two, and right of the last column.
    struct Hit {
        POINT at;
        int item;
        UINT flags;
    };
    const std::vector<Hit> hits = {{{1, 1}, 0, LVHT_ONITEMICON},     {{30, 30}, 0, LVHT_ONITEMICON},
                                   {{31, 10}, -1, LVHT_NOWHERE},     {{33, 33}, 12, LVHT_ONITEMICON},
                                   {{5 * 32 + 2, 4 * 32 + 2}, 49, LVHT_ONITEMICON},
                                   {{10 * 32 + 5, 4 * 32 + 5}, -1, LVHT_NOWHERE},  // past the 53rd item
                                   {{351, 5}, -1, LVHT_NOWHERE},     {{-1, 5}, -1, LVHT_TOLEFT}};
    for (const Hit& h : hits) {
        LVHITTESTINFO info = {};
        info.pt = h.at;
        EXPECT_EQ(ListView_HitTest(grid, &info), h.item) << h.at.x << "," << h.at.y;
        EXPECT_EQ(info.flags, h.flags) << h.at.x << "," << h.at.y;
    }

    // The picker's subclass swallows the press: nothing is selected and no state changes.
    g_listProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(grid, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SwallowingGrid)));
    g_swallowed = 0;
    Take();
    ClickItem(grid, 7);
    EXPECT_EQ(g_swallowed, 1);
    EXPECT_EQ(ListView_GetSelectedCount(grid), 0u);
    EXPECT_EQ(Take(), std::vector<std::string>{});  // no press, so the release clicks nothing

    QImage picture;
    ASSERT_TRUE(qwin32::GrabWindow(grid, &picture));
    ExpectMatchesReference(picture, "ListView.EmoticonGrid", 0);
    PixelProbe probe(picture);
    // Item 12's frame of 0xDEDEDE at its position + 2, its face inside, the window colour in the gap after it.
    EXPECT_EQ(probe.At(32 + 1 + 2, 32 + 1 + 10), 0xDEDEDEu);
    EXPECT_EQ(probe.At(32 + 1 + 12, 32 + 1 + 12), static_cast<QRgb>(qRgb((12 * 47) % 256, (12 * 91 + 60) % 256, (12 * 13 + 120) % 256) & 0xFFFFFFu));
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    EXPECT_EQ(probe.At(31 + 32, 40), static_cast<QRgb>(qRgb(GetRValue(window), GetGValue(window), GetBValue(window)) & 0xFFFFFFu));

    // Without the subclass a click selects and focuses the item, then NM_CLICK follows on the release.
    SetWindowLongPtrW(grid, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_listProc));
    ticks.Advance(1000);  // not a double click
    ClickItem(grid, 7);
    EXPECT_EQ(Take(), (std::vector<std::string>{"CHANGED 7 0>3 param 107", "NM_CLICK 7"}));
    EXPECT_EQ(ListView_GetNextItem(grid, -1, LVNI_SELECTED), 7);
    // Keys move the focus and the selection through the grid's rows.
    EXPECT_EQ(GetFocus(), grid);
    input.Key(VK_DOWN);
    InputScript::Pump();
    EXPECT_EQ(ListView_GetNextItem(grid, -1, LVNI_SELECTED), 18);
    EXPECT_EQ(Take(), (std::vector<std::string>{"CHANGED 7 3>0 param 107", "CHANGED 18 0>3 param 118"}));
    input.Key(VK_END);
    InputScript::Pump();
    EXPECT_EQ(ListView_GetNextItem(grid, -1, LVNI_FOCUSED), kFaces - 1);
}

TEST_F(ListView, LabelsSelectionDeletionAndScrolling) {
    HWND list = MakeList(LVS_ICON | LVS_AUTOARRANGE | LVS_SHOWSELALWAYS, 8, 8, 240, 150);
    HIMAGELIST faces = MakeFaces(4);
    ListView_SetImageList(list, faces, LVSIL_NORMAL);
    ListView_SetIconSpacing(list, 70, 64);
    const wchar_t* names[] = {L"微笑", L"大笑", L"一个很长很长的表情名字", L"哭"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Insert(list, i, names[i], i, i + 1), i);
    EXPECT_EQ(Insert(list, 1, L"插入", 0, 9), 1);  // in the middle: later items move on
    POINT p{};
    ListView_GetItemPosition(list, 2, &p);
    EXPECT_EQ(p.x, 2 * 70 + 20);
    ListView_GetItemPosition(list, 3, &p);
    EXPECT_EQ(p.y, 64 + 2);

    // The label lies under the picture, at most two lines high, and a hit on it finds the item.
    RECT icon{}, label{};
    ListView_GetItemRect(list, 3, &icon, LVIR_ICON);
    ListView_GetItemRect(list, 3, &label, LVIR_LABEL);
    EXPECT_EQ(label.top, icon.bottom + 2);
    EXPECT_GT(label.bottom - label.top, 12);
    EXPECT_LE(label.bottom - label.top, 32);
    LVHITTESTINFO info = {};
    info.pt = POINT{(label.left + label.right) / 2, label.top + 3};
    EXPECT_EQ(ListView_HitTest(list, &info), 3);
    EXPECT_EQ(info.flags, static_cast<UINT>(LVHT_ONITEMLABEL));

    SetFocus(list);
    ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    InputScript::Pump();
    QImage picture;
    ASSERT_TRUE(qwin32::GrabWindow(list, &picture));
    ExpectMatchesReference(picture, "ListView.Labels", 0);
    PixelProbe probe(picture);
    RECT first{};
    ListView_GetItemRect(list, 0, &first, LVIR_LABEL);
    auto rgb = [](COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)) & 0xFFFFFFu; };
    EXPECT_EQ(probe.At(first.left, first.top), rgb(GetSysColor(COLOR_HIGHLIGHT)));
    const QRect band(first.left, first.top, first.right - first.left, first.bottom - first.top);
    EXPECT_GT(band.width() * band.height() - probe.CountOther(band, rgb(GetSysColor(COLOR_HIGHLIGHTTEXT))), 10);
    // Unfocused, LVS_SHOWSELALWAYS keeps the selection on the 3D face.
    SetFocus(parent);
    InputScript::Pump();
    ASSERT_TRUE(qwin32::GrabWindow(list, &picture));
    EXPECT_EQ(PixelProbe(picture).At(first.left, first.top), rgb(GetSysColor(COLOR_BTNFACE)));

    // A right click on another item selects it and asks the parent; a click on nothing clears the selection.
    Take();
    ListView_GetItemPosition(list, 4, &p);
    POINT s = Screen(list, p.x + 5, p.y + 5);
    script.Click(s.x, s.y, MK_RBUTTON);
    EXPECT_EQ(Take(), (std::vector<std::string>{"CHANGED 0 3>0 param 1", "CHANGED 4 0>3 param 4", "NM_RCLICK 4"}));
    s = Screen(list, 235, 140);
    script.Click(s.x, s.y);
    EXPECT_EQ(Take(), (std::vector<std::string>{"CHANGED 4 3>1 param 4", "NM_CLICK -1"}));

    // Deleting: one item, then all; a parent answering FALSE to LVN_DELETEALLITEMS hears of each item.
    EXPECT_TRUE(ListView_DeleteItem(list, 1));
    EXPECT_FALSE(ListView_DeleteItem(list, 4));
    EXPECT_EQ(Take(), (std::vector<std::string>{"DELETE 9"}));
    EXPECT_TRUE(ListView_DeleteAllItems(list));
    EXPECT_EQ(Take(), (std::vector<std::string>{"DELETEALL", "DELETE 1", "DELETE 2", "DELETE 3", "DELETE 4"}));

    // Without LVS_NOSCROLL rows beyond the window scroll by the wheel and the scroll bar.
    for (int i = 0; i < 30; ++i) Insert(list, i, L"", i % 4, i);
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(list, SB_VERT, &si));
    EXPECT_EQ(si.nMax, 9);  // ten rows of three
    script.MoveTo(Screen(list, 20, 20).x, Screen(list, 20, 20).y);
    script.Wheel(-2);
    GetScrollInfo(list, SB_VERT, &si);
    EXPECT_EQ(si.nPos, 2);
    ListView_GetItemPosition(list, 6, &p);
    EXPECT_EQ(p.y, 2);
    EXPECT_TRUE(ListView_EnsureVisible(list, 0, FALSE));
    GetScrollInfo(list, SB_VERT, &si);
    EXPECT_EQ(si.nPos, 0);

    // Without LVS_SHAREIMAGELISTS the image list goes with the control.
    DestroyWindow(list);
    EXPECT_EQ(ImageList_GetImageCount(faces), 0);
    EXPECT_FALSE(ImageList_Destroy(faces));
}

}  // namespace
}  // namespace quillo::test

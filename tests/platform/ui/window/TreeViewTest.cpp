// The tree view with check boxes, shown by the Qt backend inside a parent that records its notifications: the export
// page's check-box road (NM_CLICK while the old state shows, then the toggle), the keyboard, the mouse, the wheel,
// expansion and deletion notifications, and a grab of the history tree whose selection band lies exactly over
// TVM_GETITEMRECT's text rectangle.
#include <gtest/gtest.h>

#include <QImage>

#include <functional>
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

constexpr int kTreeId = 1000;
constexpr UINT kVkMultiply = 0x6A, kVkAdd = 0x6B, kVkSubtract = 0x6D;  // the keypad's keys

std::string Utf8(const std::wstring& w) { return QString::fromStdWString(w).toStdString(); }

// What the parent heard, one line per notification; the parent may answer NM_CLICK as the export page does.
struct Parent {
    std::vector<std::string> lines;
    bool pageRule = false;      // NM_CLICK on a check box: tick the children, then set the item back
    LRESULT dblclkAnswer = 0;
};
Parent* g_parent = nullptr;

std::wstring TextOf(HWND tree, HTREEITEM item) {
    wchar_t text[260] = {};
    TVITEMW tv = {};
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = text;
    tv.cchTextMax = 260;
    TreeView_GetItem(tree, &tv);
    return text;
}
int Check(HWND tree, HTREEITEM item) { return static_cast<int>(TreeView_GetItemState(tree, item, TVIS_STATEIMAGEMASK) >> 12); }
void SetCheck(HWND tree, HTREEITEM item, int state) {
    TVITEMW tv = {};
    tv.mask = TVIF_STATE;
    tv.hItem = item;
    tv.stateMask = TVIS_STATEIMAGEMASK;
    tv.state = INDEXTOSTATEIMAGEMASK(state);
    TreeView_SetItem(tree, &tv);
}

// The export page's rule: hit-test the cursor; on a check box, give the item and its children the new state, then
// set the item back, since the tree's own toggle follows.
void PageClick(HWND tree, Parent& p) {
    TVHITTESTINFO hit = {};
    GetCursorPos(&hit.pt);
    ScreenToClient(tree, &hit.pt);
    TreeView_HitTest(tree, &hit);
    const std::string name = hit.hItem ? Utf8(TextOf(tree, hit.hItem)) : "none";
    p.lines.push_back("NM_CLICK " + name + (hit.flags & TVHT_ONITEMSTATEICON ? " box " : " ") +
                      (hit.hItem ? std::to_string(Check(tree, hit.hItem)) : "-"));
    if (!p.pageRule || !(hit.flags & TVHT_ONITEMSTATEICON)) return;
    const int old = Check(tree, hit.hItem);
    const int fresh = old == 2 ? 1 : 2;
    SetCheck(tree, hit.hItem, fresh);
    for (HTREEITEM c = TreeView_GetChild(tree, hit.hItem); c; c = TreeView_GetNextSibling(tree, c)) SetCheck(tree, c, fresh);
    SetCheck(tree, hit.hItem, old);
}

LRESULT CALLBACK ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Parent* p = g_parent;
    if (message == WM_NOTIFY && p) {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        auto* nm = reinterpret_cast<NMTREEVIEWW*>(lParam);
        auto name = [&](const TVITEMW& item) { return item.hItem ? Utf8(TextOf(hdr->hwndFrom, item.hItem)) : std::string("none"); };
        switch (hdr->code) {
        case NM_CLICK: PageClick(hdr->hwndFrom, *p); return 0;
        case NM_DBLCLK: p->lines.push_back("NM_DBLCLK"); return p->dblclkAnswer;
        case NM_RCLICK: p->lines.push_back("NM_RCLICK"); return 1;
        case TVN_SELCHANGINGW: p->lines.push_back("SELCHANGING " + std::to_string(nm->action) + " " + name(nm->itemOld) + " > " + name(nm->itemNew)); return 0;
        case TVN_SELCHANGEDW:
            p->lines.push_back("SELCHANGED " + std::to_string(nm->action) + " " + name(nm->itemOld) + " > " + name(nm->itemNew) +
                               " param " + std::to_string(nm->itemNew.lParam));
            return 0;
        case TVN_ITEMEXPANDINGW: p->lines.push_back("EXPANDING " + std::to_string(nm->action) + " " + name(nm->itemNew)); return 0;
        case TVN_ITEMEXPANDEDW: p->lines.push_back("EXPANDED " + std::to_string(nm->action) + " " + name(nm->itemNew)); return 0;
        case TVN_DELETEITEMW: p->lines.push_back("DELETE " + std::to_string(nm->itemOld.lParam)); return 0;
        default: return 0;
        }
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

const wchar_t* ParentClass() {
    EXPECT_TRUE(RegisterHostClass(L"TreeParent", ParentProc));
    return L"TreeParent";
}

// Four 16 x 16 pictures in colours of their own, as the history tree's portraits and folder bitmaps.
HIMAGELIST MakeImages() {
    HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 4, 0);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 64, 16);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    const COLORREF colors[4] = {RGB(200, 60, 40), RGB(40, 160, 60), RGB(220, 170, 20), RGB(120, 60, 180)};
    for (int i = 0; i < 4; ++i) {
        HBRUSH brush = CreateSolidBrush(colors[i]);
        RECT r{i * 16 + 2, 2, i * 16 + 14, 14};
        RECT cell{i * 16, 0, i * 16 + 16, 16};
        FillRect(dc, &cell, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        FillRect(dc, &r, brush);
        DeleteObject(brush);
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    ImageList_AddMasked(list, bitmap, RGB(255, 255, 255));
    DeleteObject(bitmap);
    return list;
}

class TreeView : public ::testing::Test {
protected:
    void SetUp() override {
        UseBoxFontEverywhere();
        INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_TREEVIEW_CLASSES};
        ASSERT_TRUE(InitCommonControlsEx(&icc));
        g_parent = &parent_;
        parent = CreateWindowExW(0, ParentClass(), L"export", WS_POPUP | WS_VISIBLE, 20, 20, 360, 300, nullptr, nullptr,
                                 nullptr, nullptr);
        tree = CreateWindowExW(0, WC_TREEVIEWW, L"Tree View",
                               WS_CHILD | WS_VISIBLE | WS_BORDER | TVS_CHECKBOXES | TVS_SHOWSELALWAYS | TVS_LINESATROOT |
                                   TVS_HASLINES | TVS_HASBUTTONS,
                               11, 35, 325, 245, parent, reinterpret_cast<HMENU>(static_cast<intptr_t>(kTreeId)), nullptr,
                               nullptr);
        ASSERT_TRUE(tree);
        font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
        SendMessageW(tree, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        images = MakeImages();
        TreeView_SetImageList(tree, images, TVSIL_NORMAL);
        SetActiveWindow(parent);
        InputScript::Pump();
    }
    void TearDown() override {
        g_parent = nullptr;
        if (IsWindow(parent)) DestroyWindow(parent);
        ImageList_Destroy(images);
        DeleteObject(font);
        qwin32::SetFontTable(qwin32::DefaultFontTable());
        InputScript::Pump();
        ticks.Advance(1000);
    }

    HTREEITEM Add(HTREEITEM under, const wchar_t* text, int image, LPARAM param) {
        TVINSERTSTRUCTW is = {};
        is.hParent = under;
        is.hInsertAfter = TVI_LAST;
        is.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
        is.item.pszText = const_cast<LPWSTR>(text);
        is.item.iImage = image;
        is.item.iSelectedImage = image;
        is.item.lParam = param;
        return TreeView_InsertItem(tree, &is);
    }
    // The export page's roots with a few children each.
    void Fill() {
        contacts = Add(TVI_ROOT, L"联系人", 0, 1);
        zhang = Add(contacts, L"张三", 1, 11);
        li = Add(contacts, L"李四", 1, 12);
        wang = Add(contacts, L"王五", 1, 13);
        groups = Add(TVI_ROOT, L"我的群", 2, 2);
        dev = Add(groups, L"开发组", 2, 21);
        other = Add(TVI_ROOT, L"其它消息历史", 3, 3);
        system = Add(other, L"系统消息", 3, 31);
        parent_.lines.clear();
    }

    RECT ItemRect(HTREEITEM item, bool textOnly = true) {
        RECT r{};
        EXPECT_TRUE(TreeView_GetItemRect(tree, item, &r, textOnly));
        return r;
    }
    // Screen points of an item's parts.
    POINT Screen(int x, int y) {
        POINT p{x, y};
        ClientToScreen(tree, &p);
        return p;
    }
    POINT OnText(HTREEITEM item) {
        RECT r = ItemRect(item);
        return Screen(r.left + 3, (r.top + r.bottom) / 2);
    }
    POINT OnBox(HTREEITEM item) {
        RECT r = ItemRect(item);
        return Screen(r.left - 16 - 17 + 8, (r.top + r.bottom) / 2);  // the box lies left of the 16-pixel image
    }
    void ClickAt(POINT p) { script.Click(p.x, p.y); }
    void Key(UINT vk, const std::wstring& text = L"") {
        input.Key(vk, text);
        InputScript::Pump();
    }
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(parent_.lines);
        return out;
    }

    FakeTicks& ticks = QtUiEnvironment::Ticks();
    InputScript script{ticks};
    LoopInput input{ticks};
    Parent parent_;
    HWND parent = nullptr;
    HWND tree = nullptr;
    HFONT font = nullptr;
    HIMAGELIST images = nullptr;
    HTREEITEM contacts{}, zhang{}, li{}, wang{}, groups{}, dev{}, other{}, system{};
};

TEST_F(TreeView, ACheckBoxClickNotifiesWithTheOldStateThenToggles) {
    Fill();
    TreeView_Expand(tree, contacts, TVE_EXPAND);
    InputScript::Pump();
    Take();
    EXPECT_EQ(Check(tree, li), 1);  // items of a check-box tree start unticked

    ClickAt(OnBox(li));
    EXPECT_EQ(Take(), (std::vector<std::string>{"NM_CLICK 李四 box 1"}));
    EXPECT_EQ(Check(tree, li), 2);
    EXPECT_EQ(TreeView_GetSelection(tree), nullptr);  // a box click selects nothing

    // The export page ticks the children and sets the item back: the tree's toggle then ticks it once.
    parent_.pageRule = true;
    ClickAt(OnBox(contacts));
    EXPECT_EQ(Take(), (std::vector<std::string>{"NM_CLICK 联系人 box 1"}));
    EXPECT_EQ(Check(tree, contacts), 2);
    for (HTREEITEM c : {zhang, li, wang}) EXPECT_EQ(Check(tree, c), 2);
    ClickAt(OnBox(contacts));
    EXPECT_EQ(Check(tree, contacts), 1);
    for (HTREEITEM c : {zhang, li, wang}) EXPECT_EQ(Check(tree, c), 1);
    Take();

    // A click on the text selects and toggles nothing.
    ClickAt(OnText(wang));
    EXPECT_EQ(Take(), (std::vector<std::string>{"SELCHANGING 1 none > 王五", "SELCHANGED 1 none > 王五 param 13",
                                                "NM_CLICK 王五 1"}));
    EXPECT_EQ(Check(tree, wang), 1);

    // Space toggles the focused item's box without NM_CLICK.
    EXPECT_EQ(GetFocus(), tree);
    Key(VK_SPACE, L" ");
    EXPECT_EQ(Check(tree, wang), 2);
    Key(VK_SPACE, L" ");
    EXPECT_EQ(Check(tree, wang), 1);
    EXPECT_TRUE(Take().empty());
}

TEST_F(TreeView, KeysMoveTheSelectionAndExpandAsInTheClassicTree) {
    Fill();
    SetFocus(tree);
    TreeView_SelectItem(tree, contacts);
    InputScript::Pump();
    Take();
    struct Step {
        UINT vk;
        const char* selected;
        std::vector<std::string> lines;
    };
    const std::vector<Step> steps = {
        {VK_DOWN, "我的群", {"SELCHANGING 2 联系人 > 我的群", "SELCHANGED 2 联系人 > 我的群 param 2"}},
        {VK_RIGHT, "我的群", {"EXPANDING 2 我的群", "EXPANDED 2 我的群"}},
        {VK_RIGHT, "开发组", {"SELCHANGING 2 我的群 > 开发组", "SELCHANGED 2 我的群 > 开发组 param 21"}},
        {VK_LEFT, "我的群", {"SELCHANGING 2 开发组 > 我的群", "SELCHANGED 2 开发组 > 我的群 param 2"}},
        {kVkSubtract, "我的群", {"EXPANDING 1 我的群", "EXPANDED 1 我的群"}},
        {VK_END, "其它消息历史", {"SELCHANGING 2 我的群 > 其它消息历史", "SELCHANGED 2 我的群 > 其它消息历史 param 3"}},
        {kVkAdd, "其它消息历史", {"EXPANDING 2 其它消息历史", "EXPANDED 2 其它消息历史"}},
        {VK_END, "系统消息", {"SELCHANGING 2 其它消息历史 > 系统消息", "SELCHANGED 2 其它消息历史 > 系统消息 param 31"}},
        {VK_HOME, "联系人", {"SELCHANGING 2 系统消息 > 联系人", "SELCHANGED 2 系统消息 > 联系人 param 1"}},
        {kVkMultiply, "联系人", {"EXPANDING 2 联系人", "EXPANDED 2 联系人"}},
        {VK_NEXT, "系统消息", {"SELCHANGING 2 联系人 > 系统消息", "SELCHANGED 2 联系人 > 系统消息 param 31"}},
        {VK_UP, "其它消息历史", {"SELCHANGING 2 系统消息 > 其它消息历史", "SELCHANGED 2 系统消息 > 其它消息历史 param 3"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.selected);
        Key(s.vk);
        EXPECT_EQ(Utf8(TextOf(tree, TreeView_GetSelection(tree))), s.selected);
        EXPECT_EQ(Take(), s.lines);
    }
    // A collapse hiding the selection moves it to the collapsed item.
    TreeView_SelectItem(tree, li);
    Take();
    ClickAt(Screen(ItemRect(contacts).left - 16 - 16 - 10, (ItemRect(contacts).top + ItemRect(contacts).bottom) / 2));
    EXPECT_EQ(Take(), (std::vector<std::string>{"EXPANDING 1 联系人", "EXPANDED 1 联系人", "SELCHANGING 0 李四 > 联系人",
                                                "SELCHANGED 0 李四 > 联系人 param 1"}));
}

TEST_F(TreeView, DoubleClicksWheelAndDeletion) {
    Fill();
    // A double click on the text toggles the expansion unless the parent answers non-zero.
    POINT p = OnText(groups);
    script.DoubleClick(p.x, p.y);
    auto lines = Take();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "NM_DBLCLK");
    EXPECT_EQ(lines[lines.size() - 2], "EXPANDING 2 我的群");
    parent_.dblclkAnswer = 1;
    script.DoubleClick(p.x, p.y);
    EXPECT_EQ(Take().back(), "NM_DBLCLK");
    EXPECT_TRUE(TreeView_GetItemState(tree, groups, TVIS_EXPANDED));

    // Enough rows to scroll: the wheel moves three rows a notch and the scroll bar follows.
    for (int i = 0; i < 40; ++i) Add(other, (L"记录 " + std::to_wstring(i)).c_str(), 3, 100 + i);
    TreeView_Expand(tree, other, TVE_EXPAND);
    InputScript::Pump();
    HTREEITEM first = TreeView_GetNextItem(tree, nullptr, TVGN_FIRSTVISIBLE);
    EXPECT_EQ(first, contacts);
    script.MoveTo(Screen(50, 50).x, Screen(50, 50).y);
    script.Wheel(-1);
    SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, 0, 0};
    GetScrollInfo(tree, SB_VERT, &si);
    EXPECT_EQ(si.nPos, 3);
    EXPECT_EQ(Utf8(TextOf(tree, TreeView_GetNextItem(tree, nullptr, TVGN_FIRSTVISIBLE))), "其它消息历史");
    script.Wheel(-100);
    GetScrollInfo(tree, SB_VERT, &si);
    const int rows = 1 + 2 + 2 + 40;  // 联系人 collapsed, 我的群 and 其它消息历史 expanded
    EXPECT_EQ(si.nPos, rows - static_cast<int>(TreeView_GetVisibleCount(tree)));
    EXPECT_TRUE(TreeView_EnsureVisible(tree, contacts));
    GetScrollInfo(tree, SB_VERT, &si);
    EXPECT_EQ(si.nPos, 0);

    // Deleting sends TVN_DELETEITEMW for the children first, and a stale handle is refused.
    Take();
    EXPECT_TRUE(TreeView_DeleteItem(tree, groups));  // the selection moves on to the next sibling
    EXPECT_EQ(Take(), (std::vector<std::string>{"DELETE 21", "DELETE 2", "SELCHANGING 0 none > 其它消息历史",
                                                "SELCHANGED 0 none > 其它消息历史 param 3"}));
    TVITEMW tv = {};
    tv.mask = TVIF_PARAM;
    tv.hItem = groups;
    EXPECT_FALSE(TreeView_GetItem(tree, &tv));
    EXPECT_EQ(TreeView_GetCount(tree), 4u + 2u + 40u);
    EXPECT_TRUE(TreeView_DeleteAllItems(tree));
    EXPECT_EQ(TreeView_GetCount(tree), 0u);
}

TEST_F(TreeView, TheSelectedItemsBandLiesOverItsTextRectangle) {
    Fill();
    TreeView_Expand(tree, contacts, TVE_EXPAND);
    TreeView_Expand(tree, other, TVE_EXPAND);
    SetCheck(tree, zhang, 2);
    SetCheck(tree, dev, 2);
    TreeView_SelectItem(tree, li);
    SetFocus(tree);
    InputScript::Pump();
    QImage picture;
    ASSERT_TRUE(qwin32::GrabWindow(tree, &picture));
    PixelProbe probe(picture);
    // The grab is of the window; the client area lies inside the one-pixel border.
    POINT origin{0, 0};
    ClientToScreen(tree, &origin);
    RECT window;
    GetWindowRect(tree, &window);
    const int dx = origin.x - window.left, dy = origin.y - window.top;
    auto rgb = [](COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)) & 0xFFFFFFu; };
    const QRgb band = rgb(GetSysColor(COLOR_HIGHLIGHT)), ink = rgb(GetSysColor(COLOR_HIGHLIGHTTEXT));
    RECT t = ItemRect(li);
    const QRect text(t.left + dx, t.top + dy, t.right - t.left, t.bottom - t.top);
    int inked = 0;
    for (int y = text.top(); y <= text.bottom(); ++y)
        for (int x = text.left(); x <= text.right(); ++x)
            if (probe.At(x, y) == ink) ++inked;
    EXPECT_GT(inked, 20);
    // The band fills the rectangle up to its edges, around the text.
    for (const QRect& edge : {QRect(text.left(), text.top(), text.width(), 1), QRect(text.left(), text.bottom(), text.width(), 1),
                              QRect(text.left(), text.top(), 1, text.height()), QRect(text.right(), text.top(), 1, text.height())})
        EXPECT_EQ(probe.CountOther(edge, band), 0);
    // Nothing of the band outside the rectangle.
    EXPECT_EQ(probe.CountOther(QRect(text.left() - 1, text.top(), 1, text.height()), band), text.height());
    EXPECT_EQ(probe.CountOther(QRect(text.right() + 1, text.top(), 1, text.height()), band), text.height());
    // The ticked box's dark ink lies left of the image.
    const QRgb boxInk = rgb(GetSysColor(COLOR_3DDKSHADOW));
    RECT z = ItemRect(zhang);
    const int imageLeft = z.left - 17 + dx;
    int boxLeft = 10000, boxRight = -1;
    for (int y = z.top + dy; y < z.bottom + dy; ++y)
        for (int x = 0; x < z.left + dx; ++x)
            if (probe.At(x, y) == boxInk) {
                boxLeft = std::min(boxLeft, x);
                boxRight = std::max(boxRight, x);
            }
    EXPECT_LT(boxRight, imageLeft);
    EXPECT_GE(boxRight - boxLeft, 10);
    // The box font makes the picture exact.
    ExpectMatchesReference(picture, "TreeView.History", 0);

    // Unfocused, TVS_SHOWSELALWAYS keeps the selection on the 3D face.
    SetFocus(parent);
    InputScript::Pump();
    ASSERT_TRUE(qwin32::GrabWindow(tree, &picture));
    PixelProbe unfocused(picture);
    unfocused.Save("TreeView.HistoryUnfocused");
    EXPECT_EQ(unfocused.At(text.left() + 1, text.top() + 1), rgb(GetSysColor(COLOR_BTNFACE)));
}

}  // namespace
}  // namespace quillo::test

// CListViewCtrl and CToolTipCtrl as the emoticon picker uses them: a window object subclassing a list view of 30 x 30
// pictures at 32 x 32 spacing, its tooltip owned by the list with a subclassing window tool over the object's own
// subclass, the text updated and relayed as the pointer moves onto a face, a press swallowed so nothing selects,
// and the grid destroyed under both subclasses with the object's final message after the tip's subclass is gone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <atlctrls.h>
#include <atlwin.h>
#include <qwin32.h>
#include <qwin32ui.h>

#include "tests/support/InputScript.h"
#include "tests/support/QtUiEnvironment.h"

namespace quillo::test {
namespace {

class Frame : public CWindowImpl<Frame, CWindow, CWinTraits<WS_POPUP | WS_VISIBLE>> {
public:
    std::vector<std::string> lines;
    BEGIN_MSG_MAP(Frame)
        MESSAGE_RANGE_HANDLER(WM_APP, WM_APP + 10, OnGrid)
    END_MSG_MAP()
    LRESULT OnGrid(UINT message, WPARAM, LPARAM, BOOL&) {
        lines.push_back(std::to_string(message - WM_APP));
        return 0;
    }
};

// The grid: hovering a face updates and relays the tip and tells the frame; a press is swallowed.
class Grid : public CWindowImpl<Grid, CListViewCtrl> {
public:
    CToolTipCtrl tip;
    int hovered = -1;
    bool finalMessage = false;
    BEGIN_MSG_MAP(Grid)
        MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
        MESSAGE_HANDLER(WM_LBUTTONDOWN, OnButtonDown)
    END_MSG_MAP()

    LRESULT OnMouseMove(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) {
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        int found = -1;
        for (int i = 0; i < GetItemCount() && found < 0; ++i) {
            POINT at{};
            GetItemPosition(i, &at);
            RECT box{at.x, at.y, at.x + 30, at.y + 30};
            if (PtInRect(&box, p)) found = i;
        }
        handled = FALSE;
        if (found < 0 || found == hovered) return 0;
        hovered = found;
        ::SendMessageW(GetParent(), WM_APP + 1, 0, 0);
        const std::wstring text = L"表情" + std::to_wstring(found) + L" :" + std::to_wstring(found);
        tip.UpdateTipText(text.c_str(), GetParent(), reinterpret_cast<UINT_PTR>(m_hWnd));
        MSG m = {m_hWnd, message, wParam, lParam, 0, {}};
        tip.RelayEvent(&m);
        return 0;
    }
    LRESULT OnButtonDown(UINT, WPARAM, LPARAM, BOOL&) {
        ::SendMessageW(GetParent(), WM_APP + 2, 0, 0);
        return 0;
    }
    void OnFinalMessage(HWND) override { finalMessage = true; }
};

TEST(CommonControls, TheEmoticonGridSubclassWithItsTooltip) {
    InitCommonControls();
    FakeTicks& ticks = QtUiEnvironment::Ticks();
    InputScript input(ticks);
    Frame frame;
    RECT r{50, 50, 420, 250};
    ASSERT_TRUE(frame.Create(nullptr, r));
    CListViewCtrl list;
    RECT inside{8, 30, 360, 193};
    ASSERT_TRUE(list.Create(frame, inside, nullptr, WS_CHILD | WS_VISIBLE | LVS_ICON | LVS_AUTOARRANGE | LVS_NOSCROLL,
                            0, 1000U));
    CImageList images;
    ASSERT_TRUE(images.Create(30, 30, ILC_COLORDDB, 0, 8));
    HDC screen = GetDC(nullptr);
    HBITMAP face = CreateCompatibleBitmap(screen, 30, 30);
    ReleaseDC(nullptr, screen);
    for (int i = 0; i < 53; ++i) {
        EXPECT_EQ(images.Add(face), i);
        EXPECT_EQ(list.InsertItem(i, L"", i), i);
    }
    DeleteObject(face);
    EXPECT_EQ(list.SetIconSpacing(32, 32), static_cast<DWORD>(MAKELONG(75, 75)));
    EXPECT_TRUE(list.SetImageList(images, LVSIL_NORMAL).IsNull());
    EXPECT_EQ(list.GetImageList(LVSIL_NORMAL).m_hImageList, images.m_hImageList);
    POINT at{};
    ASSERT_TRUE(list.GetItemPosition(52, &at));
    EXPECT_EQ(at.x, 8 * 32 + 1);
    EXPECT_EQ(at.y, 4 * 32 + 1);

    Grid* grid = new Grid;  // the picker's grid lives until its window goes
    ASSERT_TRUE(grid->SubclassWindow(list));
    ASSERT_TRUE(grid->tip.Create(*grid));
    grid->tip.SetDelayTime(TTDT_INITIAL, 10);
    CToolInfo info(TTF_IDISHWND | TTF_SUBCLASS, frame, reinterpret_cast<UINT_PTR>(grid->m_hWnd), nullptr,
                   const_cast<LPWSTR>(L"sdfsd asd "));
    ASSERT_TRUE(grid->tip.AddTool(&info));
    grid->tip.Activate(TRUE);
    EXPECT_EQ(grid->tip.GetToolCount(), 1);
    InputScript::Pump();

    // Onto face 12: the frame hears of it once, the tip shows the face's text after its delay.
    POINT p{32 + 10, 32 + 10};
    grid->ClientToScreen(&p);
    input.MoveTo(p.x, p.y);
    input.MoveTo(p.x + 2, p.y + 2);
    EXPECT_EQ(frame.lines, std::vector<std::string>{"1"});
    ticks.Advance(15);
    InputScript::Pump();
    EXPECT_TRUE(grid->tip.IsWindowVisible());
    wchar_t text[80] = {};
    CToolInfo query(0, frame, reinterpret_cast<UINT_PTR>(grid->m_hWnd), nullptr, text);
    grid->tip.SendMessage(TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(static_cast<TOOLINFOW*>(&query)));
    EXPECT_STREQ(text, L"表情12 :12");

    // A press is swallowed: the frame hears it, the list selects nothing, the tip pops.
    input.Click(p.x, p.y);
    EXPECT_EQ(frame.lines, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(grid->GetSelectedCount(), 0u);
    EXPECT_FALSE(grid->tip.IsWindowVisible());

    // The grid goes with both subclasses on it: the object's final message comes, the tip outlives its tool.
    CToolTipCtrl tip = grid->tip.m_hWnd;
    grid->DestroyWindow();
    EXPECT_TRUE(grid->finalMessage);
    delete grid;
    if (tip.IsWindow()) {
        EXPECT_EQ(tip.GetToolCount(), 1);
        tip.DestroyWindow();
    }
    images.Destroy();
    frame.DestroyWindow();
    InputScript::Pump();
}

}  // namespace
}  // namespace quillo::test

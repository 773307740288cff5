// Tooltips shown by the Qt backend: the emoticon grid's tip (a window tool subclassed with TTF_SUBCLASS, a 10 ms
// initial delay, its text updated as the pointer moves onto a face), popping on a press and when the pointer leaves,
// the subclass going with either window; the warning balloon (a tracking tool with a title, its stem on the tracked
// point, a close button); and the record sizes a tool may come with.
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

namespace quillo::test {
namespace {

std::vector<std::string>* g_lines = nullptr;

LRESULT CALLBACK HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NOTIFY && g_lines) {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        if (hdr->code == TTN_SHOW) g_lines->push_back("TTN_SHOW " + std::to_string(hdr->idFrom == wParam));
        if (hdr->code == TTN_POP) g_lines->push_back("TTN_POP");
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A plain child the tool stands for, counting what reaches its own procedure.
int g_childMessages = 0;
LRESULT CALLBACK ChildProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    ++g_childMessages;
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

std::wstring TipText(HWND tip, HWND owner, UINT_PTR id) {
    wchar_t buffer[80] = {};
    TOOLINFOW ti = {};
    ti.cbSize = sizeof ti;
    ti.hwnd = owner;
    ti.uId = id;
    ti.lpszText = buffer;
    SendMessageW(tip, TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&ti));
    return buffer;
}

class Tooltip : public ::testing::Test {
protected:
    void SetUp() override {
        UseBoxFontEverywhere();
        InitCommonControls();
        ASSERT_TRUE(RegisterHostClass(L"TipHost", HostProc));
        ASSERT_TRUE(RegisterHostClass(L"TipChild", ChildProc));
        g_lines = &lines;
        host = CreateWindowExW(0, L"TipHost", L"picker", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr, nullptr, nullptr,
                               nullptr);
        child = CreateWindowExW(0, L"TipChild", L"", WS_CHILD | WS_VISIBLE, 10, 20, 200, 100, host, nullptr, nullptr, nullptr);
        ASSERT_TRUE(host && child);
        font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
        SetActiveWindow(host);
        InputScript::Pump();
    }
    void TearDown() override {
        g_lines = nullptr;
        if (IsWindow(host)) DestroyWindow(host);
        DeleteObject(font);
        qwin32::SetFontTable(qwin32::DefaultFontTable());
        InputScript::Pump();
        ticks.Advance(1000);
        InputScript::Pump();
    }
    // The picker's tip: owned by the grid, one window tool (the grid) for the grid's parent, subclassing the grid.
    HWND MakeGridTip() {
        HWND tip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                   CW_USEDEFAULT, child, nullptr, nullptr, nullptr);
        EXPECT_TRUE(tip);
        SendMessageW(tip, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        SendMessageW(tip, TTM_SETDELAYTIME, TTDT_INITIAL, MAKELONG(10, 0));
        TOOLINFOW ti = {};
        ti.cbSize = sizeof ti;
        ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        ti.hwnd = host;
        ti.uId = reinterpret_cast<UINT_PTR>(child);
        ti.lpszText = const_cast<LPWSTR>(L"sdfsd asd ");
        EXPECT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
        SendMessageW(tip, TTM_ACTIVATE, TRUE, 0);
        return tip;
    }
    void SetText(HWND tip, const wchar_t* text) {
        TOOLINFOW ti = {};
        ti.cbSize = sizeof ti;
        ti.hwnd = host;
        ti.uId = reinterpret_cast<UINT_PTR>(child);
        ti.lpszText = const_cast<LPWSTR>(text);
        SendMessageW(tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
    }
    void Wait(ULONGLONG ms) {
        ticks.Advance(ms);
        InputScript::Pump();
    }
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }

    FakeTicks& ticks = QtUiEnvironment::Ticks();
    InputScript script{ticks};
    std::vector<std::string> lines;
    HWND host = nullptr;
    HWND child = nullptr;
    HFONT font = nullptr;
};

TEST_F(Tooltip, TheGridTipShowsTheUpdatedTextAfterTheInitialDelayAndPops) {
    HWND tip = MakeGridTip();
    EXPECT_EQ(SendMessageW(tip, TTM_GETDELAYTIME, TTDT_INITIAL, 0), 10);
    const WNDPROC childProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(child, GWLP_WNDPROC));
    EXPECT_NE(childProc, ChildProc);  // the subclass sits on the tool window

    // The pointer rests on a face: the picker puts the face's text in and relays the move itself as well.
    script.MoveTo(160, 170);
    SetText(tip, L"微笑 :)");
    MSG m = {};
    m.hwnd = child;
    m.message = WM_MOUSEMOVE;
    m.lParam = MAKELPARAM(50, 50);
    SendMessageW(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
    Wait(5);
    EXPECT_FALSE(IsWindowVisible(tip));
    Wait(10);
    ASSERT_TRUE(IsWindowVisible(tip));
    EXPECT_EQ(Take(), std::vector<std::string>{"TTN_SHOW 1"});
    EXPECT_EQ(TipText(tip, host, reinterpret_cast<UINT_PTR>(child)), L"微笑 :)");
    RECT r;
    GetWindowRect(tip, &r);
    EXPECT_EQ(r.left, 160);
    EXPECT_EQ(r.top, 170 + 20);  // under the pointer
    EXPECT_NE(GetActiveWindow(), tip);
    EXPECT_EQ(GetActiveWindow(), host);
    QImage picture;
    ASSERT_TRUE(qwin32::GrabWindow(tip, &picture));
    ExpectMatchesReference(picture, "Tooltip.Grid", 0);
    PixelProbe probe(picture);
    const COLORREF back = GetSysColor(COLOR_INFOBK);
    EXPECT_EQ(probe.At(2, 2), static_cast<QRgb>(qRgb(GetRValue(back), GetGValue(back), GetBValue(back)) & 0xFFFFFFu));

    // Another text while it shows: the tip takes it at once.
    SetText(tip, L"大笑 :D");
    EXPECT_EQ(TipText(tip, host, reinterpret_cast<UINT_PTR>(child)), L"大笑 :D");
    EXPECT_TRUE(IsWindowVisible(tip));

    // A press pops it; it stays away while the pointer stays on the same tool.
    script.Click(160, 170);
    EXPECT_FALSE(IsWindowVisible(tip));
    EXPECT_EQ(Take(), std::vector<std::string>{"TTN_POP"});
    Wait(100);
    EXPECT_FALSE(IsWindowVisible(tip));

    // Leaving the tool and coming back shows it again; leaving pops it through the check timer.
    script.MoveTo(250, 280);  // on the host, off the child
    Wait(200);
    script.MoveTo(150, 160);
    Wait(20);
    EXPECT_TRUE(IsWindowVisible(tip));
    script.MoveTo(250, 280);
    Wait(200);
    EXPECT_FALSE(IsWindowVisible(tip));
    Take();

    // Inactive, nothing shows.
    SendMessageW(tip, TTM_ACTIVATE, FALSE, 0);
    script.MoveTo(150, 160);
    Wait(50);
    EXPECT_FALSE(IsWindowVisible(tip));

    // The tip goes first: the tool window gets its own procedure back.
    DestroyWindow(tip);
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(child, GWLP_WNDPROC)), ChildProc);
    g_childMessages = 0;
    SendMessageW(child, WM_USER, 0, 0);
    EXPECT_EQ(g_childMessages, 1);
}

TEST_F(Tooltip, TheSubclassGoesWithTheToolWindowAndAutoPopEndsTheTip) {
    HWND tip = MakeGridTip();
    SendMessageW(tip, TTM_SETDELAYTIME, TTDT_AUTOPOP, MAKELONG(300, 0));
    script.MoveTo(160, 170);
    Wait(15);
    ASSERT_TRUE(IsWindowVisible(tip));
    EXPECT_EQ(TipText(tip, host, reinterpret_cast<UINT_PTR>(child)), L"sdfsd asd ");
    Wait(200);
    EXPECT_TRUE(IsWindowVisible(tip));
    Wait(150);
    EXPECT_FALSE(IsWindowVisible(tip));

    // A later subclass over ours: removing the tool leaves our value there, passing calls straight on.
    const WNDPROC ours = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(child, GWLP_WNDPROC));
    static WNDPROC below = nullptr;
    below = ours;
    const auto above = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        return CallWindowProcW(below, hwnd, message, wParam, lParam);
    };
    SetWindowLongPtrW(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+above));
    TOOLINFOW ti = {};
    ti.cbSize = sizeof ti;
    ti.hwnd = host;
    ti.uId = reinterpret_cast<UINT_PTR>(child);
    SendMessageW(tip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 0);
    g_childMessages = 0;
    SendMessageW(child, WM_USER, 0, 0);
    EXPECT_EQ(g_childMessages, 1);

    // The tool window goes first: its subclass is removed with it and the tip lives on (sanitizers watch).
    HWND second = CreateWindowExW(0, L"TipChild", L"", WS_CHILD | WS_VISIBLE, 220, 20, 60, 60, host, nullptr, nullptr, nullptr);
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.uId = reinterpret_cast<UINT_PTR>(second);
    ti.lpszText = const_cast<LPWSTR>(L"第二个");
    ASSERT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
    script.MoveTo(100 + 230, 100 + 30);
    DestroyWindow(second);
    Wait(50);
    EXPECT_FALSE(IsWindowVisible(tip));
    EXPECT_TRUE(IsWindow(tip));
    DestroyWindow(tip);
}

// ShowBalloonTip's balloon: a tracking tool of the whole window with a warning title, centred on its point.
TEST_F(Tooltip, ATrackingBalloonShowsAtItsPointAndClosesWithItsButton) {
    HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_BALLOON | TTS_CLOSE,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, host, nullptr, nullptr, nullptr);
    ASSERT_TRUE(tip);
    SendMessageW(tip, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    EXPECT_TRUE(SendMessageW(tip, TTM_SETTITLEW, TTI_WARNING, reinterpret_cast<LPARAM>(L"提示")));
    TOOLINFOW ti = {};
    ti.cbSize = 44;
    ti.uFlags = TTF_IDISHWND | TTF_CENTERTIP | TTF_TRACK | TTF_ABSOLUTE;
    ti.hwnd = host;
    ti.uId = reinterpret_cast<UINT_PTR>(host);
    GetClientRect(host, &ti.rect);
    ti.lpszText = const_cast<LPWSTR>(L"手机号码不正确");
    ASSERT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
    SendMessageW(tip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&ti));
    POINT at{150, 100};  // the middle of the window's bottom edge
    ClientToScreen(host, &at);
    SendMessageW(tip, TTM_TRACKPOSITION, 0, MAKELPARAM(at.x, at.y));
    InputScript::Pump();
    ASSERT_TRUE(IsWindowVisible(tip));
    EXPECT_EQ(GetActiveWindow(), host);  // never activated
    RECT r;
    GetWindowRect(tip, &r);
    EXPECT_EQ(r.top, at.y);  // the stem's tip on the point, the body below it
    EXPECT_NEAR((r.left + r.right) / 2, at.x, 1);
    std::vector<RECT> region;
    ASSERT_TRUE(qwin32::WindowRegion(tip, &region));
    auto inRegion = [&](int x, int y) {
        for (const RECT& part : region)
            if (x >= part.left && x < part.right && y >= part.top && y < part.bottom) return true;
        return false;
    };
    EXPECT_TRUE(inRegion(at.x - r.left, 2));  // the stem's tip
    EXPECT_FALSE(inRegion(0, 0));             // beside the stem
    EXPECT_FALSE(inRegion(0, 13));            // the body's rounded corner
    EXPECT_TRUE(inRegion(20, 30));
    QImage picture;
    ASSERT_TRUE(qwin32::GrabWindow(tip, &picture));
    ExpectMatchesReference(picture, "Tooltip.Balloon", 0);

    // Tracked near the work area's bottom the body stands above the point.
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    SendMessageW(tip, TTM_TRACKPOSITION, 0, MAKELPARAM(400, work.bottom - 10));
    GetWindowRect(tip, &r);
    EXPECT_EQ(r.bottom, work.bottom - 10);
    EXPECT_TRUE(IsWindowVisible(tip));
    SendMessageW(tip, TTM_TRACKPOSITION, 0, MAKELPARAM(at.x, at.y));
    GetWindowRect(tip, &r);
    Take();

    // The close button at the body's top right pops it.
    const int width = r.right - r.left;
    script.Click(r.left + width - 14, r.top + 13 + 6 + 7);
    EXPECT_FALSE(IsWindowVisible(tip));
    EXPECT_EQ(Take(), std::vector<std::string>{"TTN_POP"});
    DestroyWindow(tip);
}

TEST_F(Tooltip, ToolRecordsOfTheKnownSizesOnly) {
    HWND tip = MakeGridTip();
    struct Case {
        UINT size;
        bool added;
        bool param;
    };
    const std::vector<Case> cases = {{0, false, false},
                                     {7, false, false},
                                     {40, true, false},
                                     {44, true, true},
                                     {48, true, true},
                                     {static_cast<UINT>(TTTOOLINFOW_V1_SIZE), true, false},
                                     {static_cast<UINT>(TTTOOLINFOW_V2_SIZE), true, true},
                                     {static_cast<UINT>(sizeof(TOOLINFOW)), true, true},
                                     {static_cast<UINT>(sizeof(TOOLINFOW)) + 8, false, false}};
    UINT_PTR id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        TOOLINFOW ti = {};
        ti.cbSize = c.size;
        ti.hwnd = host;
        ti.uId = ++id;
        ti.rect = RECT{0, 0, 10, 10};
        ti.lParam = 77;
        ti.lpszText = const_cast<LPWSTR>(L"区域");
        EXPECT_EQ(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)) != 0, c.added);
        TOOLINFOW back = {};
        back.cbSize = sizeof back;
        back.hwnd = host;
        back.uId = id;
        EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&back)) != 0, c.added);
        if (c.added) {
            EXPECT_EQ(back.lParam, c.param ? 77 : 0);
        }
    }
    // A text longer than the record's buffer comes back cut to 79 characters.
    TOOLINFOW ti = {};
    ti.cbSize = sizeof ti;
    ti.hwnd = host;
    ti.uId = 99;
    const std::wstring longText(200, L'长');
    ti.lpszText = const_cast<LPWSTR>(longText.c_str());
    SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    std::vector<wchar_t> buffer(200, L'x');
    ti.lpszText = buffer.data();
    SendMessageW(tip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&ti));
    EXPECT_EQ(std::wstring(buffer.data()), std::wstring(79, L'长'));
    EXPECT_EQ(buffer[80], L'x');
    DestroyWindow(tip);
}

}  // namespace
}  // namespace quillo::test

// The date-time picker of the scheduled-SMS page, shown by the Qt backend with the wall clock fixed: today by default,
// the arrows and digits editing the fields with DTN_DATETIMECHANGE, DTM_SETSYSTEMTIME's checks, and the month grid
// dropped down and clicked.
#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <string>
#include <vector>

#include <commctrl.h>
#include <qwin32.h>
#include <qwin32time.h>
#include <qwin32ui.h>
#include <windows.h>

#include "tests/support/FakeTicks.h"
#include "tests/support/InputScript.h"
#include "tests/support/PixelProbe.h"
#include "tests/support/QtUiEnvironment.h"
#include "ControlHost.h"
#include "LoopInput.h"

namespace quillo::test {
namespace {

std::vector<std::string>* g_changes = nullptr;

std::string Date(const SYSTEMTIME& st) {
    return std::to_string(st.wYear) + "-" + std::to_string(st.wMonth) + "-" + std::to_string(st.wDay);
}

LRESULT CALLBACK PageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NOTIFY && g_changes) {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        if (hdr->code == DTN_DATETIMECHANGE) g_changes->push_back("change " + Date(reinterpret_cast<NMDATETIMECHANGE*>(lParam)->st));
        if (hdr->code == DTN_DROPDOWN) g_changes->push_back("dropdown");
        if (hdr->code == DTN_CLOSEUP) g_changes->push_back("closeup");
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class DateTimePicker : public ::testing::Test {
protected:
    void SetUp() override {
        UseBoxFontEverywhere();
        // Noon, local time, on 2026-03-14 (a Saturday).
        std::tm noon = {};
        noon.tm_year = 2026 - 1900;
        noon.tm_mon = 2;
        noon.tm_mday = 14;
        noon.tm_hour = 12;
        noon.tm_isdst = -1;
        const auto at = std::chrono::system_clock::from_time_t(std::mktime(&noon));
        qwin32::SetWallClockSource([at] { return at; });
        ASSERT_TRUE(RegisterHostClass(L"SmsTimePage", PageProc));
        InitCommonControls();
        g_changes = &changes;
        page = CreateWindowExW(0, L"SmsTimePage", L"", WS_POPUP | WS_VISIBLE, 30, 30, 300, 260, nullptr, nullptr, nullptr, nullptr);
        picker = CreateWindowExW(WS_EX_CLIENTEDGE, DATETIMEPICK_CLASSW, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 20, 20, 140, 22,
                                 page, reinterpret_cast<HMENU>(static_cast<intptr_t>(1001)), nullptr, nullptr);
        ASSERT_TRUE(picker);
        font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
        SendMessageW(picker, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        SetActiveWindow(page);
        SetFocus(picker);
        InputScript::Pump();
    }
    void TearDown() override {
        g_changes = nullptr;
        if (IsWindow(page)) DestroyWindow(page);
        DeleteObject(font);
        qwin32::SetWallClockSource(nullptr);
        qwin32::SetFontTable(qwin32::DefaultFontTable());
        InputScript::Pump();
        ticks.Advance(1000);
    }
    std::string Value() {
        SYSTEMTIME st = {};
        EXPECT_EQ(DateTime_GetSystemtime(picker, &st), static_cast<DWORD>(GDT_VALID));
        return Date(st);
    }
    void Key(UINT vk, const std::wstring& text = L"") {
        input.Key(vk, text);
        InputScript::Pump();
    }
    void Save(const std::string& name) {
        QImage picture;
        ASSERT_TRUE(qwin32::GrabWindow(page, &picture));
        PixelProbe(picture).Save(name);
    }

    FakeTicks& ticks = QtUiEnvironment::Ticks();
    LoopInput input{ticks};
    InputScript script{ticks};
    std::vector<std::string> changes;
    HWND page = nullptr;
    HWND picker = nullptr;
    HFONT font = nullptr;
};

TEST_F(DateTimePicker, TodayByDefaultAndTheArrowsEditTheFocusedField) {
    SYSTEMTIME st = {};
    ASSERT_EQ(DateTime_GetSystemtime(picker, &st), static_cast<DWORD>(GDT_VALID));
    EXPECT_EQ(Date(st), "2026-3-14");
    EXPECT_EQ(st.wDayOfWeek, 6);
    Save("DateTimePicker.Today");

    Key(VK_UP);  // the day field has the focus at first
    EXPECT_EQ(Value(), "2026-3-15");
    EXPECT_EQ(changes, (std::vector<std::string>{"change 2026-3-15"}));
    changes.clear();
    struct Step {
        UINT vk;
        std::wstring text;
        const char* value;
    };
    const std::vector<Step> steps = {
        {VK_DOWN, L"", "2026-3-14"},  {VK_LEFT, L"", "2026-3-14"}, {VK_UP, L"", "2026-4-14"},
        {VK_LEFT, L"", "2026-4-14"},  {VK_DOWN, L"", "2025-4-14"}, {VK_RIGHT, L"", "2025-4-14"},
        {'1', L"1", "2025-1-14"},     {'2', L"2", "2025-12-14"},  // two digits end the month and move to the day
        {'3', L"3", "2025-12-3"},     {'1', L"1", "2025-12-31"},
        {VK_LEFT, L"", "2025-12-31"}, {'2', L"2", "2025-2-28"},  // February keeps the day inside the month
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.value);
        Key(s.vk, s.text);
        EXPECT_EQ(Value(), s.value);
    }
    EXPECT_EQ(changes.size(), 8u);
    Key(VK_RIGHT);
    Key(VK_UP);  // the day wraps inside February
    EXPECT_EQ(Value(), "2025-2-1");
    Save("DateTimePicker.Edited");
}

TEST_F(DateTimePicker, SetSystemTimeChecksTheDateAndTheGridPicksADay) {
    SYSTEMTIME st = {};
    st.wYear = 2026;
    st.wMonth = 2;
    st.wDay = 30;
    EXPECT_FALSE(DateTime_SetSystemtime(picker, GDT_VALID, &st));
    EXPECT_FALSE(DateTime_SetSystemtime(picker, GDT_NONE, nullptr));  // only with DTS_SHOWNONE
    st.wDay = 3;
    EXPECT_TRUE(DateTime_SetSystemtime(picker, GDT_VALID, &st));
    EXPECT_EQ(Value(), "2026-2-3");
    EXPECT_TRUE(changes.empty());  // a program's change is not notified

    // The button drops the grid down; a click on the 20th picks it and closes the grid.
    RECT r;
    GetWindowRect(picker, &r);
    script.Click(r.right - 8, (r.top + r.bottom) / 2);
    EXPECT_EQ(changes, (std::vector<std::string>{"dropdown"}));
    HWND grid = FindWindowW(L"QuilloMonthGrid", nullptr);
    ASSERT_TRUE(grid);
    EXPECT_TRUE(IsWindowVisible(grid));
    EXPECT_EQ(GetFocus(), picker);
    QImage picture;  // the grid is a window of its own
    ASSERT_TRUE(qwin32::GrabWindow(grid, &picture));
    PixelProbe(picture).Save("DateTimePicker.Grid");
    // February 2026 starts on a Sunday: the 20th is a Friday in the third week. Cells are 24 pixels, below a
    // 24-pixel title and the weekday names.
    RECT g;
    GetWindowRect(grid, &g);
    script.Click(g.left + 1 + 5 * 24 + 12, g.top + 1 + 24 + 24 * 3 + 12);
    EXPECT_EQ(Value(), "2026-2-20");
    EXPECT_EQ(changes, (std::vector<std::string>{"dropdown", "closeup", "change 2026-2-20"}));
    EXPECT_FALSE(IsWindow(grid));

    // From the keyboard: F4 drops it down, the arrows move the day, Enter picks.
    changes.clear();
    Key(VK_F4);
    Key(VK_DOWN);
    Key(VK_RIGHT);
    Key(VK_RETURN, L"\r");
    EXPECT_EQ(Value(), "2026-2-28");
    EXPECT_EQ(changes, (std::vector<std::string>{"dropdown", "closeup", "change 2026-2-28"}));
}

}  // namespace
}  // namespace quillo::test

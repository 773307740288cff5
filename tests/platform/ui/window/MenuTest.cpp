// Popup menus shown by the Qt backend: a recording owner measures and draws ten owner-drawn items, a separator it
// draws itself and a sub-menu; input injected while the menu waits (WM_ENTERIDLE) chooses items, closes levels and
// dismisses the menu; the popup stays inside the work area and shows what the owner drew. A menu of plain and
// bitmap items is driven by Qt key events: the owner hears WM_MENUSELECT and answers WM_MENUCHAR.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <qwin32.h>
#include <qwin32ui.h>
#include <windows.h>

#include "tests/support/FakeTicks.h"
#include "tests/support/InputScript.h"
#include "tests/support/PixelProbe.h"
#include "tests/support/QtUiEnvironment.h"
#include "LoopInput.h"

namespace quillo::test {
namespace {

// The owner answers WM_MEASUREITEM with these sizes, and the tests work out item positions from
// them. With the 3-pixel border the first-level popup is 120 + 2 * 3 = 126 wide and 11 * 20 + 6 +
// 2 * 3 = 232 high.
constexpr int kItemHeight = 20;
constexpr int kSeparatorHeight = 6;
constexpr int kItemWidth = 120;
constexpr int kBorder = 3;
// Serves as both the separator's item id and its item data, so OwnerProc can tell it from the
// other items and a click on it can be recognised by its answer.
constexpr UINT kSeparatorId = 199;
constexpr UINT kGrayedId = 104;

// Gives each of the items 101 to 111 a red value of its own: 101 gets 40 + 1 * 15 = 55 and 111
// gets 205, still within a byte. Green stays at 120, so no item colour equals the selected or
// greyed one below.
COLORREF ItemColor(UINT id) { return RGB(40 + (id % 100) * 15, 120, 200); }
constexpr COLORREF kSelectedColor = RGB(250, 200, 40);
constexpr COLORREF kGrayedColor = RGB(160, 160, 160);

// The owner: records measuring and drawing, draws each item in a colour of its own, and runs the next scripted step
// each time the menu waits for input.
struct Owner {
    std::vector<std::string> lines;
    // One step is taken from the front for each WM_ENTERIDLE of a menu. Steps have to be filled in
    // before the menu is tracked, because the tracking call does not return until the menu closes.
    std::deque<std::function<void()>> steps;
    std::vector<UINT> commands;
    // Counts the button messages that reach the owner's window procedure. While a menu is up it
    // should stay at 0.
    int buttonMessages = 0;
    // Turns menu handles into words for the two lists below. A menu without an entry shows as an
    // empty name.
    std::map<HMENU, std::string> menuNames;
    std::vector<std::string> selects;  // WM_MENUSELECT as "<id or position> <flags> <menu>"
    std::vector<std::string> menuChars;
    LRESULT menuCharAnswer = MAKELRESULT(0, MNC_IGNORE);
};
// The way from the window procedure to the running test's records. It is null outside a test, so
// the handlers check it before they record anything.
Owner* g_owner = nullptr;

// Joins the names of the set bits in the order of the calls below, as in "selected|grayed". Bits
// without a name here are dropped, and a state with no named bit reads "0".
std::string States(UINT s) {
    std::string out;
    auto add = [&](UINT bit, const char* name) {
        if (!(s & bit)) return;
        out += out.empty() ? "" : "|";
        out += name;
    };
    add(ODS_SELECTED, "selected");
    add(ODS_GRAYED, "grayed");
    add(ODS_DISABLED, "disabled");
    add(ODS_CHECKED, "checked");
    return out.empty() ? "0" : out;
}

// Runs inside the tracking call: the menu's loop sends measuring, drawing and idle messages here,
// and the idle branch feeds the next scripted input back to that same loop. The answers for size
// and colour do not depend on the record, so the menu still works when g_owner is null.
LRESULT CALLBACK OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Owner* o = g_owner;
    switch (message) {
    case WM_MEASUREITEM: {
        auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        // Items are recorded by the data given to ModifyMenuW, not by their id. That is why the
        // sub-menu's item, whose id slot holds a menu handle, appears as 111.
        if (o) o->lines.push_back("measure " + std::to_string(mis->itemData));
        mis->itemWidth = kItemWidth;
        mis->itemHeight = mis->itemData == kSeparatorId ? kSeparatorHeight : kItemHeight;
        return TRUE;
    }
    case WM_DRAWITEM: {
        auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        if (o)
            o->lines.push_back("draw " + std::to_string(dis->itemData) + " " +
                               (dis->itemAction == ODA_SELECT ? "ODA_SELECT" : "ODA_DRAWENTIRE") + " " + States(dis->itemState));
        const UINT id = static_cast<UINT>(dis->itemData);
        // Grey wins over selected, so a greyed item keeps its colour even if it were drawn with
        // both states.
        COLORREF color = (dis->itemState & ODS_GRAYED) ? kGrayedColor
                         : (dis->itemState & ODS_SELECTED) ? kSelectedColor
                                                           : ItemColor(id);
        // The separator is white whatever its state, which leaves the line drawn below visible.
        if (id == kSeparatorId) color = RGB(255, 255, 255);
        HBRUSH brush = CreateSolidBrush(color);
        FillRect(dis->hDC, &dis->rcItem, brush);
        DeleteObject(brush);
        if (id == kSeparatorId) {
            const int y = (dis->rcItem.top + dis->rcItem.bottom) / 2;
            // The line runs in the device context's default black pen from 4 pixels inside the
            // left edge, halfway down: in a 6-pixel row that is 3 below the top. The grab test
            // relies on both, finding white at 2 pixels in and black at 60.
            MoveToEx(dis->hDC, dis->rcItem.left + 4, y, nullptr);
            LineTo(dis->hDC, dis->rcItem.right - 4, y);
        }
        return TRUE;
    }
    case WM_ENTERIDLE:
        if (o && wParam == MSGF_MENU) {
            if (o->steps.empty()) {
                EndMenu();  // a script that forgot to close the menu ends it rather than hang
            } else {
                // The step is moved out and removed before it runs. A step may itself bring in
                // another WM_ENTERIDLE, which must then find the following step and not this one
                // again.
                auto step = std::move(o->steps.front());
                o->steps.pop_front();
                step();
                PostMessageW(hwnd, WM_NULL, 0, 0);  // the menu looks at its queue again, also after a step without input
            }
        }
        return 0;
    case WM_COMMAND:
        if (o) o->commands.push_back(LOWORD(wParam));
        return 0;
    case WM_MENUSELECT:
        if (o) {
            // A high word of 0xFFFF with a null menu handle is how Windows reports that the menu
            // has closed. With a handle it would be something else, so the two get different
            // texts.
            const UINT flags = HIWORD(wParam);
            // For an item that opens a sub-menu the low word is its position, not an id, hence
            // lines such as "4 hilite popup top".
            std::string line = std::to_string(LOWORD(wParam));
            if (flags == 0xFFFF) {
                line = lParam ? "closed with a menu" : "closed";
            } else {
                // The order of this table is the order of the words in a line: an item lit by the
                // pointer reads "301 hilite mouse top". Flags not listed are left out.
                static const std::vector<std::pair<UINT, std::string>> kNames = {
                    {MF_HILITE, "hilite"}, {MF_POPUP, "popup"}, {MF_MOUSESELECT, "mouse"}, {MF_GRAYED, "grayed"},
                    {MF_BITMAP, "bitmap"}};
                for (const auto& [bit, name] : kNames)
                    if (flags & bit) line += " " + name;
                line += " " + o->menuNames[reinterpret_cast<HMENU>(lParam)];
            }
            o->selects.push_back(line);
        }
        return 0;
    case WM_MENUCHAR:
        if (!o) return 0;
        // The low word holds the typed character and the high word the kind of menu. A "z" typed
        // in the first level is recorded as "z popup top".
        o->menuChars.push_back(std::string(1, static_cast<char>(LOWORD(wParam))) + ((HIWORD(wParam) & MF_POPUP) ? " popup " : " ") +
                               o->menuNames[reinterpret_cast<HMENU>(lParam)]);
        // The high word of the answer tells the menu what to do and the low word names an item by
        // position. The default set in Owner is to ignore the key.
        return o->menuCharAnswer;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        // Counted and then passed on to DefWindowProcW, so the owner behaves as an ordinary window
        // when no menu is up.
        if (o) ++o->buttonMessages;
        break;
    default: break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Registers the class on the first call only, through the static's initialiser. Later tests in the
// process reuse it, as registering the same name twice would fail.
const wchar_t* OwnerClass() {
    static const bool registered = [] {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = OwnerProc;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
        wc.lpszClassName = L"MenuOwner";
        return RegisterClassExW(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    return L"MenuOwner";
}

// Callback of EnumThreadWindows. "#32768" is the system's class name for menu windows; hidden ones
// are skipped. Returning TRUE keeps the enumeration going to the end.
BOOL CALLBACK CollectMenus(HWND hwnd, LPARAM lParam) {
    wchar_t name[16] = {};
    GetClassNameW(hwnd, name, 16);
    if (std::wstring(name) == L"#32768" && IsWindowVisible(hwnd)) reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(hwnd);
    return TRUE;
}

// This thread's open menu windows, first level first.
std::vector<HWND> MenuWindows() {
    std::vector<HWND> out;
    EnumThreadWindows(GetCurrentThreadId(), CollectMenus, reinterpret_cast<LPARAM>(&out));
    // Levels are told apart by handle value alone. The tests take element 0 as the first level and
    // element 1 as the sub-menu, which holds as long as a window created later has the higher
    // handle.
    std::sort(out.begin(), out.end(), [](HWND a, HWND b) { return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b); });
    return out;
}

// Builds an owner window and a twelve-entry owner-drawn menu for each test. A test fills
// owner_.steps, calls Track, which blocks while OwnerProc plays the steps, and then checks what
// owner_ recorded.
class Menus : public ::testing::Test {
protected:
    // The record is hooked up before the window exists, so messages of its creation already find
    // it. The pump then clears what activation and focus left in the queue, before a menu loop
    // could take it.
    void SetUp() override {
        g_owner = &owner_;
        owner = CreateWindowExW(0, OwnerClass(), L"owner", WS_POPUP | WS_VISIBLE, 20, 20, 300, 200, nullptr, nullptr,
                                nullptr, nullptr);
        SetActiveWindow(owner);
        SetFocus(owner);
        InputScript::Pump();
        // Ten owner-drawn items (the fourth greyed), a separator its owner draws, and an owner-drawn item opening a
        // sub-menu of two plain items. Items are made as strings and turned owner-drawn, as the client does.
        sub = CreatePopupMenu();
        AppendMenuW(sub, MF_STRING, 201, L"&Alpha");
        AppendMenuW(sub, MF_STRING, 202, L"&Beta\tCtrl+B");
        menu = CreatePopupMenu();
        for (UINT id = 101; id <= 110; ++id) {
            // Items 101 to 105 fill positions 0 to 4, so the separator appended before 106 lands
            // at position 5. It is addressed by position because it has no id of its own until
            // ModifyMenuW gives it one.
            if (id == 106) {
                AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
                ModifyMenuW(menu, 5, MF_BYPOSITION | MF_OWNERDRAW | MF_SEPARATOR, kSeparatorId,
                            reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(kSeparatorId)));
            }
            AppendMenuW(menu, MF_STRING, id, L"item");
            ModifyMenuW(menu, id, MF_BYCOMMAND | MF_OWNERDRAW, id, reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(id)));
        }
        AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), L"More");
        // Five items, the separator and five more items put this entry at position 11. The
        // sub-menu handle is passed again, since the change replaces the whole entry.
        ModifyMenuW(menu, 11, MF_BYPOSITION | MF_POPUP | MF_OWNERDRAW, reinterpret_cast<UINT_PTR>(sub),
                    reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(111)));
        EnableMenuItem(menu, kGrayedId, MF_BYCOMMAND | MF_GRAYED);
        owner_.lines.clear();
    }
    // The record is unhooked first, so messages sent while the menu and window go down are not
    // written to it. The checks for a live menu and window matter because one test destroys the
    // owner itself. Destroying the menu takes its sub-menu along.
    void TearDown() override {
        g_owner = nullptr;
        if (IsMenu(menu)) DestroyMenu(menu);
        if (IsWindow(owner)) DestroyWindow(owner);
        // Takes back the screen layout that the flipping test sets, so it does not carry over into
        // the next test.
        qwin32::SetScreens({});
        InputScript::Pump();
        ticks.Advance(1000);
    }

    // Where the item at a position of the first level shows, on the screen.
    POINT ItemPoint(HWND popup, int position) const {
        RECT r;
        GetWindowRect(popup, &r);
        int y = r.top + kBorder;
        // Adds up the rows above the wanted one, the short one being at position 5. For position 6
        // that is 3 + 5 * 20 + 6 = 109 below the window's top, and half a row more gives its
        // middle at 119.
        for (int i = 0; i < position; ++i) y += i == 5 ? kSeparatorHeight : kItemHeight;
        return POINT{r.left + kBorder + 10, y + (position == 5 ? kSeparatorHeight : kItemHeight) / 2};
    }
    POINT Item(int position) const {
        auto windows = MenuWindows();
        // With no menu open the point is (-1, -1), so the step hits no item instead of reading an
        // empty list.
        return windows.empty() ? POINT{-1, -1} : ItemPoint(windows.front(), position);
    }

    // Input as the desktop gives it, without pumping: the menu's own loop takes it.
    void Mouse(POINT p, UINT buttons) { input.Mouse(p, buttons); }
    void Key(UINT vk, const std::wstring& text = L"") { input.Key(vk, text); }
    // The target is a function because the popup does not exist yet when the steps are written; it
    // is asked for its place when the step runs. A move comes before the press, so the item is
    // under the pointer by then.
    std::function<void()> Click(std::function<POINT()> where, UINT button = MK_LBUTTON) {
        return [this, where, button] {
            const POINT p = where();
            Mouse(p, 0);
            Mouse(p, button);
            Mouse(p, 0);
        };
    }
    // Returns a step holding its own copy of the text, as it runs long after this call. Mnemonics
    // need the text as well as the key code.
    std::function<void()> Press(UINT vk, std::wstring text = L"") {
        return [this, vk, text] { Key(vk, text); };
    }

    // Returns after the menu has closed. With TPM_RETURNCMD the result is the chosen id, or 0 for
    // none; without it the result is just TRUE or FALSE.
    UINT Track(UINT flags = TPM_RETURNCMD, POINT at = {60, 60}) {
        return static_cast<UINT>(TrackPopupMenuEx(menu, flags, at.x, at.y, owner, nullptr));
    }

    FakeTicks& ticks = QtUiEnvironment::Ticks();
    LoopInput input{ticks};
    Owner owner_;
    HWND owner = nullptr;
    HMENU menu = nullptr;
    HMENU sub = nullptr;
};

TEST_F(Menus, TheOwnerMeasuresOnceAndDrawsEveryOwnerDrawnItemThenTheSelection) {
    owner_.steps = {
        [&] { Mouse(Item(2), 0); },   // the pointer selects 103
        Press(VK_DOWN),               // Down passes over the greyed 104 to 105
        Press(VK_ESCAPE),
    };
    EXPECT_EQ(Track(), 0u);
    std::vector<std::string> expected;
    // All sizes are asked for before anything is drawn, each pass going from top to bottom with
    // the separator between 105 and 106.
    for (UINT id : {101, 102, 103, 104, 105, 199, 106, 107, 108, 109, 110, 111}) expected.push_back("measure " + std::to_string(id));
    for (UINT id : {101, 102, 103, 104, 105, 199, 106, 107, 108, 109, 110, 111})
        expected.push_back("draw " + std::to_string(id) + " ODA_DRAWENTIRE " + (id == kGrayedId ? "grayed" : "0"));
    // Moving the selection redraws two items: the old one without the state, then the new one with
    // it. Item 104 is not among them because Down passes over it, and Escape draws nothing more.
    expected.insert(expected.end(), {"draw 103 ODA_SELECT selected", "draw 103 ODA_SELECT 0", "draw 105 ODA_SELECT selected"});
    EXPECT_EQ(owner_.lines, expected);
    EXPECT_TRUE(MenuWindows().empty());

    // A second showing asks for the sizes again, once.
    owner_.lines.clear();
    owner_.steps = {Press(VK_ESCAPE)};
    Track();
    EXPECT_EQ(std::count_if(owner_.lines.begin(), owner_.lines.end(), [](const std::string& l) { return l.rfind("measure", 0) == 0; }), 12);
}

TEST_F(Menus, KeysAndClicksChooseTheExpectedItems) {
    // The delay is read from the system, so the case that rests on the sub-menu item advances the
    // clock just past it whatever its value.
    DWORD delay = 0;
    SystemParametersInfoW(SPI_GETMENUSHOWDELAY, 0, &delay, 0);
    // Wraps a position so that Item is called when the click happens, with the popup on screen,
    // and not while the table is built.
    auto item = [this](int position) { return [this, position] { return Item(position); }; };
    auto subItem = [this](int position) {
        return [this, position] {
            auto windows = MenuWindows();
            if (windows.size() < 2) return POINT{-1, -1};
            RECT r;
            GetWindowRect(windows[1], &r);
            // Plain items are as tall as the menu font's line plus padding: find them from the window's height.
            const int itemHeight = (r.bottom - r.top - 2 * kBorder) / 2;
            return POINT{r.left + kBorder + 30, r.top + kBorder + itemHeight * position + itemHeight / 2};
        };
    };
    struct Case {
        const char* name;
        std::vector<std::function<void()>> steps;
        UINT expected;
    };
    // Each row is a script and the id it should return. Five times Down visits 101, 102, 103, 105
    // and 106. Up from nothing lands on 111, the sub-menu's item, and a second Up on 110. In the
    // Escape row, Enter on 111 opens the sub-menu again on 201, and Down moves to 202.
    const std::vector<Case> cases = {
        {"click", {Click(item(0))}, 101},
        {"click on the separator", {Click(item(5))}, kSeparatorId},
        {"click on the greyed item does nothing", {Click(item(3)), Press(VK_ESCAPE)}, 0},
        {"Down Down Enter", {Press(VK_DOWN), Press(VK_DOWN), Press(VK_RETURN, L"\r")}, 102},
        {"Down passes the greyed item and the separator", {Press(VK_DOWN), Press(VK_DOWN), Press(VK_DOWN), Press(VK_DOWN),
                                                           Press(VK_DOWN), Press(VK_RETURN, L"\r")}, 106},
        {"Up from nothing goes to the last item", {Press(VK_UP), Press(VK_UP), Press(VK_RETURN, L"\r")}, 110},
        {"Right opens the sub-menu on its first item", {Press(VK_UP), Press(VK_RIGHT), Press(VK_DOWN), Press(VK_RETURN, L"\r")}, 202},
        {"a mnemonic chooses in the sub-menu", {Press(VK_UP), Press(VK_RIGHT), Press('B', L"b")}, 202},
        {"Escape closes one level at a time",
         {Press(VK_UP), Press(VK_RIGHT), Press(VK_ESCAPE), Press(VK_RETURN, L"\r"), Press(VK_DOWN), Press(VK_RETURN, L"\r")}, 202},
        {"Left closes the sub-menu", {Press(VK_UP), Press(VK_RIGHT), Press(VK_LEFT), Press(VK_UP), Press(VK_RETURN, L"\r")}, 110},
        {"a click opens the sub-menu, a click in it chooses", {Click(item(11)), Click(subItem(1))}, 202},
        {"resting on the sub-menu item opens it after the delay",
         {[this, item] { Mouse(item(11)(), 0); }, [this, delay] { ticks.Advance(delay + 10); }, Click(subItem(0))}, 201},
        {"a press outside dismisses", {[this] { Mouse(POINT{700, 500}, MK_LBUTTON); }}, 0},
        {"Escape dismisses", {Press(VK_ESCAPE)}, 0},
        {"a right click chooses only with TPM_RIGHTBUTTON", {Click(item(0), MK_RBUTTON), Press(VK_ESCAPE)}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner_.steps.assign(c.steps.begin(), c.steps.end());
        owner_.buttonMessages = 0;
        EXPECT_EQ(Track(), c.expected);
        // A step left over means that the menu closed earlier than the script intended, even if
        // the returned id happens to match.
        EXPECT_TRUE(owner_.steps.empty());
        EXPECT_EQ(owner_.buttonMessages, 0);  // the menu takes every click, also the one outside
        EXPECT_TRUE(MenuWindows().empty());
        Mouse(POINT{700, 500}, 0);  // no button stays held into the next case
        InputScript::Pump();
        // Puts a second of fake time between the cases, so the first click of one does not pair
        // with the last click of the other.
        ticks.Advance(1000);
    }

    // The same right click that chose nothing in the table now chooses 102, the flag being the
    // only difference.
    owner_.steps = {Click(item(1), MK_RBUTTON)};
    EXPECT_EQ(Track(TPM_RETURNCMD | TPM_RIGHTBUTTON), 102u);
}

TEST_F(Menus, TheReleaseOfTheOpeningPressNeverChooses) {
    InputScript script(ticks);
    script.MoveTo(60, 60);
    Mouse(POINT{60, 60}, MK_RBUTTON);  // the right press that opens a context menu is still held
    InputScript::Pump();
    owner_.buttonMessages = 0;
    // The held button is dragged onto the first item and let go there. That release belongs to a
    // press made before the menu opened, so nothing is chosen and Escape ends the menu with 0.
    owner_.steps = {[&] { Mouse(Item(0), MK_RBUTTON); }, [&] { Mouse(Item(0), 0); }, Press(VK_ESCAPE)};
    EXPECT_EQ(Track(TPM_RETURNCMD | TPM_RIGHTBUTTON), 0u);
    // A full right press and release on the same item does choose it, so the earlier 0 came from
    // the missing press.
    owner_.steps = {Click([&] { return Item(0); }, MK_RBUTTON)};
    EXPECT_EQ(Track(TPM_RETURNCMD | TPM_RIGHTBUTTON), 101u);
}

TEST_F(Menus, WithoutReturnCmdTheChoiceArrivesAsWmCommand) {
    owner_.steps = {Press(VK_DOWN), Press(VK_RETURN, L"\r")};
    EXPECT_EQ(Track(0), TRUE);
    // WM_COMMAND is looked for after the pump, which lets a posted message reach OwnerProc.
    InputScript::Pump();
    EXPECT_EQ(owner_.commands, std::vector<UINT>{101});
}

TEST_F(Menus, AtTheBottomRightOfTheWorkAreaThePopupsFlip) {
    // The work area ends 40 pixels above the bottom of the screen, so the test can tell whether
    // popups respect it and not just the screen's edge.
    qwin32::SetScreens({qwin32::Screen{RECT{0, 0, 800, 600}, RECT{0, 0, 800, 560}}});
    RECT first = {}, second = {};
    // A failing ASSERT leaves only this lambda, skipping EndMenu. The menu still closes, because
    // OwnerProc ends it once the steps run out.
    owner_.steps = {Press(VK_UP), Press(VK_RIGHT), [&] {
                        auto windows = MenuWindows();
                        ASSERT_EQ(windows.size(), 2u);
                        GetWindowRect(windows[0], &first);
                        GetWindowRect(windows[1], &second);
                        EndMenu();
                    }};
    // From (795, 555) a popup of 126 by 232 would reach 921 and 787, past the work area both ways.
    // Flipped, it spans 669 to 795 across and 323 to 555 down.
    EXPECT_EQ(Track(TPM_RETURNCMD, POINT{795, 555}), 0u);
    // The first level opens up and left of the point, the sub-menu left of it, both inside the work area.
    EXPECT_EQ(first.right, 795);
    EXPECT_EQ(first.bottom, 555);
    EXPECT_EQ(first.right - first.left, kItemWidth + 2 * kBorder);
    // The sub-menu may overlap the first level by its border, but no further.
    EXPECT_LE(second.right, first.left + kBorder);
    EXPECT_LE(second.bottom, 560);
    EXPECT_GE(second.left, 0);
}

TEST_F(Menus, TheGrabShowsWhatTheOwnerDrew) {
    QImage first, second;
    // Two Downs select 102 for the first grab. Two Ups then go through 101 and wrap to 111, whose
    // sub-menu Right opens for the second grab.
    owner_.steps = {Press(VK_DOWN), Press(VK_DOWN), [&] {
                        auto windows = MenuWindows();
                        ASSERT_EQ(windows.size(), 1u);
                        ASSERT_TRUE(qwin32::GrabWindow(windows[0], &first));
                    },
                    Press(VK_UP), Press(VK_UP), Press(VK_RIGHT), [&] {
                        auto windows = MenuWindows();
                        ASSERT_EQ(windows.size(), 2u);
                        ASSERT_TRUE(qwin32::GrabWindow(windows[1], &second));
                        EndMenu();
                    }};
    Track();
    // The asserts inside the steps do not stop the test, so a grab that failed is caught here by
    // its empty image.
    ASSERT_FALSE(first.isNull());
    PixelProbe probe(first);
    probe.Save("Menus.OwnerDrawn");
    EXPECT_EQ(first.width(), kItemWidth + 2 * kBorder);
    EXPECT_EQ(first.height(), 11 * kItemHeight + kSeparatorHeight + 2 * kBorder);
    auto rgb = [](COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)) & 0xFFFFFFu; };
    // The rectangle of an item within the grabbed image, counted as ItemPoint does but from the
    // image's corner. Row 5 starts at 3 + 100 = 103 and row 10 at 189.
    auto row = [](int position) {
        int y = kBorder;
        for (int i = 0; i < position; ++i) y += i == 5 ? kSeparatorHeight : kItemHeight;
        return QRect(kBorder, y, kItemWidth, position == 5 ? kSeparatorHeight : kItemHeight);
    };
    // A count of 0 means that the whole row is in the owner's colour: the menu paints nothing of
    // its own over an owner-drawn item.
    EXPECT_EQ(probe.CountOther(row(0), rgb(ItemColor(101))), 0);
    EXPECT_EQ(probe.CountOther(row(1), rgb(kSelectedColor)), 0);
    EXPECT_EQ(probe.CountOther(row(3), rgb(kGrayedColor)), 0);
    EXPECT_EQ(probe.CountOther(row(10), rgb(ItemColor(110))), 0);
    EXPECT_EQ(probe.At(kBorder + 2, row(5).top() + kSeparatorHeight / 2), rgb(RGB(255, 255, 255)));
    EXPECT_EQ(probe.At(kBorder + 60, row(5).top() + kSeparatorHeight / 2), 0u);
    probe.SaveIfFailed();

    // The sub-menu's plain items, drawn by the menu: its first item lit in the highlight colour.
    ASSERT_FALSE(second.isNull());
    PixelProbe subProbe(second);
    subProbe.Save("Menus.SubMenu");
    EXPECT_EQ(subProbe.At(kBorder + 2, kBorder + 2), rgb(GetSysColor(COLOR_HIGHLIGHT)));
    EXPECT_EQ(subProbe.At(kBorder + 2, second.height() - kBorder - 2), rgb(GetSysColor(COLOR_MENU)));
}

TEST_F(Menus, AMenuWhoseOwnerGoesAwayClosesAndAnswersZero) {
    // The owner is destroyed from within its own idle message, while the menu loop is still
    // running. The selected item must not be returned or sent as a command.
    owner_.steps = {Press(VK_DOWN), [&] { DestroyWindow(owner); }};
    EXPECT_EQ(Track(), 0u);
    EXPECT_TRUE(MenuWindows().empty());
    EXPECT_TRUE(owner_.commands.empty());
}

TEST_F(Menus, TheSeamAnswersInsteadOfShowing) {
    std::vector<std::string> asked;
    // The handler stands in for the whole showing of the menu. It notes the arguments it gets and
    // answers with an id as if the user had chosen it.
    qwin32::SetMenuTrackHandler([&](HMENU m, UINT flags, POINT at, HWND o) -> UINT {
        asked.push_back(std::to_string(GetMenuItemCount(m)) + " " + std::to_string(at.x) + "," + std::to_string(at.y) +
                        (o == owner ? " owner" : " ?") + ((flags & TPM_RETURNCMD) ? " returncmd" : ""));
        return 107;
    });
    EXPECT_EQ(Track(TPM_RETURNCMD, POINT{5, 6}), 107u);
    EXPECT_EQ(Track(0, POINT{5, 6}), TRUE);
    // The handler refers to this test's local list, so it has to be removed before the test ends.
    qwin32::SetMenuTrackHandler(nullptr);
    InputScript::Pump();
    EXPECT_EQ(asked, (std::vector<std::string>{"12 5,6 owner returncmd", "12 5,6 owner"}));
    // Just one command: the call with TPM_RETURNCMD returned 107 to its caller, while the other
    // returned TRUE and sent 107 to the owner.
    EXPECT_EQ(owner_.commands, std::vector<UINT>{107});
    EXPECT_TRUE(owner_.lines.empty());
}

// A menu of plain items marked with "&", a separator, a greyed item, a sub-menu, a bitmap item and two items that
// share their letter; keys come as Qt key events to the owner's Qt window, as a user types them.
class MenuKeys : public Menus {
protected:
    static constexpr UINT kBitmapId = 304;
    // Counts from 0 over all entries: Open, Save As, the separator, Print and Recent come first.
    // It has to change if entries are added above the bitmap.
    static constexpr int kBitmapPosition = 5;
    static constexpr int kBitmapWidth = 40;
    static constexpr int kBitmapHeight = 14;

    // The base set-up comes first because it creates the owner window. Its owner-drawn menu stays
    // unshown here; these tests track the menu in keys instead.
    void SetUp() override {
        Menus::SetUp();
        recent = CreatePopupMenu();
        AppendMenuW(recent, MF_STRING, 311, L"&First");
        AppendMenuW(recent, MF_STRING, 312, L"Se&cond");
        // The bitmap: its left half red, its right half blue.
        QImage picture(kBitmapWidth, kBitmapHeight, QImage::Format_ARGB32);
        picture.fill(qRgb(0, 0, 255));
        for (int y = 0; y < kBitmapHeight; ++y)
            for (int x = 0; x < kBitmapWidth / 2; ++x) picture.setPixel(x, y, qRgb(255, 0, 0));
        // Two plain colours without blending let the grab test find the bitmap again by exact
        // pixel values.
        bitmap = qwin32::CreateBitmapFromImage(picture);
        keys = CreatePopupMenu();
        AppendMenuW(keys, MF_STRING, 301, L"&Open");
        AppendMenuW(keys, MF_STRING, 302, L"Save &As\tCtrl+S");
        AppendMenuW(keys, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(keys, MF_STRING | MF_GRAYED, 303, L"&Print");
        AppendMenuW(keys, MF_POPUP, reinterpret_cast<UINT_PTR>(recent), L"&Recent");
        // With MF_BITMAP the last argument is the bitmap handle and not a text.
        AppendMenuW(keys, MF_BITMAP, kBitmapId, reinterpret_cast<LPCWSTR>(bitmap));
        AppendMenuW(keys, MF_STRING, 306, L"&Copy");
        AppendMenuW(keys, MF_STRING, 307, L"&Cut");
        owner_.menuNames = {{keys, "top"}, {recent, "recent"}};
    }
    void TearDown() override {
        if (IsMenu(keys)) DestroyMenu(keys);
        // A menu does not own the bitmap of its items, so it is deleted here, after the menu that
        // shows it is gone.
        DeleteObject(bitmap);
        Menus::TearDown();
    }

    // Makes one step of each chord, so a key is sent only when the menu waits again after the one
    // before. Old records are cleared first; menuCharAnswer is left as the caller set it.
    UINT TrackKeys(std::vector<std::string> chords) {
        owner_.steps.clear();
        for (const std::string& chord : chords) owner_.steps.push_back([this, chord] { input.Keys(chord); });
        owner_.selects.clear();
        owner_.menuChars.clear();
        return static_cast<UINT>(TrackPopupMenuEx(keys, TPM_RETURNCMD, 60, 60, owner, nullptr));
    }

    HMENU keys = nullptr;
    HMENU recent = nullptr;
    HBITMAP bitmap = nullptr;
};

TEST_F(MenuKeys, KeysMoveTheHighlightOpenSubMenusAndChooseWhileTheOwnerHearsEveryMove) {
    struct Case {
        const char* name;
        std::vector<std::string> chords;
        UINT expected;
        std::vector<std::string> selects;
    };
    // Besides the returned id, each row lists the selection messages in order. In the first row
    // the third Down skips positions 2 and 3 and reports the sub-menu's item by position 4. After
    // Escape or Left the top level sends no new selection, so opening the sub-menu again simply
    // repeats "311 hilite recent".
    const std::vector<Case> cases = {
        {"Down passes the separator and the greyed item; Right opens the sub-menu on its first item",
         {"Down", "Down", "Down", "Right", "Down", "Enter"},
         312,
         {"301 hilite top", "302 hilite top", "4 hilite popup top", "311 hilite recent", "312 hilite recent",
          "closed"}},
        {"Up from nothing goes to the last item and Down wraps to the first",
         {"Up", "Down", "Enter"},
         301,
         {"307 hilite top", "301 hilite top", "closed"}},
        {"Down reaches the bitmap item",
         {"Down", "Down", "Down", "Down", "Enter"},
         kBitmapId,
         {"301 hilite top", "302 hilite top", "4 hilite popup top", "304 hilite bitmap top", "closed"}},
        {"Escape closes the sub-menu only, Left too",
         {"Up", "Up", "Up", "Up", "Right", "Escape", "Right", "Left", "Up", "Enter"},
         302,
         {"307 hilite top", "306 hilite top", "304 hilite bitmap top", "4 hilite popup top", "311 hilite recent",
          "311 hilite recent", "302 hilite top", "closed"}},
        {"Enter on the sub-menu's item opens it", {"Up", "Up", "Up", "Up", "Enter", "Enter"}, 311,
         {"307 hilite top", "306 hilite top", "304 hilite bitmap top", "4 hilite popup top", "311 hilite recent",
          "closed"}},
        {"a letter chooses its item", {"a"}, 302, {"302 hilite top", "closed"}},
        {"a letter opens its sub-menu, where a letter chooses", {"r", "c"}, 312,
         {"4 hilite popup top", "311 hilite recent", "312 hilite recent", "closed"}},
        {"a letter two items share moves between them", {"c", "c", "c", "Enter"}, 306,
         {"306 hilite top", "307 hilite top", "306 hilite top", "closed"}},
        {"Escape dismisses", {"Down", "Escape"}, 0, {"301 hilite top", "closed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TrackKeys(c.chords), c.expected);
        EXPECT_TRUE(owner_.steps.empty());
        EXPECT_EQ(owner_.selects, c.selects);
        // A letter that some item marks is handled by the menu itself, without asking the owner.
        EXPECT_TRUE(owner_.menuChars.empty());
        EXPECT_TRUE(MenuWindows().empty());
    }

    // The pointer's highlight says it came from the mouse.
    owner_.selects.clear();
    owner_.steps = {[&] {
                        RECT r;
                        GetWindowRect(MenuWindows().front(), &r);
                        Mouse(POINT{r.left + 20, r.top + kBorder + 2}, 0);
                    },
                    Press(VK_ESCAPE)};
    EXPECT_EQ(TrackPopupMenuEx(keys, TPM_RETURNCMD, 60, 60, owner, nullptr), 0);
    EXPECT_EQ(owner_.selects, (std::vector<std::string>{"301 hilite mouse top", "closed"}));

    // TPM_NONOTIFY keeps the owner out of it (and waits without WM_ENTERIDLE: the keys are queued before).
    owner_.selects.clear();
    // Both keys are already in the queue when tracking starts. Without WM_ENTERIDLE no scripted
    // step would run, so the usual way of sending input cannot serve here.
    Key(VK_DOWN);
    Key(VK_RETURN, L"\r");
    EXPECT_EQ(TrackPopupMenuEx(keys, TPM_RETURNCMD | TPM_NONOTIFY, 60, 60, owner, nullptr), 301);
    EXPECT_TRUE(owner_.selects.empty());
}

TEST_F(MenuKeys, ALetterNoItemMarksAsksTheOwnerWhoseAnswerTheMenuFollows) {
    struct Case {
        const char* name;
        LRESULT answer;
        std::vector<std::string> chords;
        UINT expected;
    };
    // MAKELRESULT puts the item's position in the low word and the action in the high word. Rows
    // whose answer should be ignored go on with Down and Enter and expect 301, which shows that
    // the menu stayed open with nothing selected.
    const std::vector<Case> cases = {
        {"execute the bitmap item", MAKELRESULT(kBitmapPosition, MNC_EXECUTE), {"z"}, kBitmapId},
        {"execute the sub-menu's item opens it", MAKELRESULT(4, MNC_EXECUTE), {"z", "Enter"}, 311},
        {"select, then Enter", MAKELRESULT(1, MNC_SELECT), {"z", "Enter"}, 302},
        {"close", MAKELRESULT(0, MNC_CLOSE), {"z"}, 0},
        {"ignore", MAKELRESULT(0, MNC_IGNORE), {"z", "Down", "Enter"}, 301},
        {"a separator is ignored", MAKELRESULT(2, MNC_EXECUTE), {"z", "Down", "Enter"}, 301},
        {"a position past the end is ignored", MAKELRESULT(40, MNC_SELECT), {"z", "Down", "Enter"}, 301},
        {"a greyed item is not chosen", MAKELRESULT(3, MNC_EXECUTE), {"z", "Escape"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner_.menuCharAnswer = c.answer;
        EXPECT_EQ(TrackKeys(c.chords), c.expected);
        EXPECT_TRUE(owner_.steps.empty());
        // Exactly one question to the owner: the keys after "z" are not letters and do not cause
        // another.
        EXPECT_EQ(owner_.menuChars, std::vector<std::string>{"z popup top"});
        EXPECT_TRUE(MenuWindows().empty());
    }
    // The greyed item's letter is no item's either; in the sub-menu the owner is asked about the sub-menu.
    owner_.menuCharAnswer = MAKELRESULT(0, MNC_IGNORE);
    // "p" marks only the greyed item, so the owner is asked; "r" opens the sub-menu, where no item
    // marks "q". Two Escapes then close one level each.
    EXPECT_EQ(TrackKeys({"p", "r", "q", "Escape", "Escape"}), 0u);
    EXPECT_EQ(owner_.menuChars, (std::vector<std::string>{"p popup top", "q popup recent"}));
}

TEST_F(MenuKeys, TheHighlightAndTheBitmapShowInTheGrab) {
    QImage onText, onBitmap;
    // Makes a step that grabs the single open popup into the given image. Should its asserts fail,
    // the image stays null and the checks after tracking report it.
    auto grab = [](QImage* into) {
        return [into] {
            auto windows = MenuWindows();
            ASSERT_EQ(windows.size(), 1u);
            ASSERT_TRUE(qwin32::GrabWindow(windows[0], into));
        };
    };
    // The second Down lights 302 for the first grab. Two more pass the sub-menu's item and reach
    // the bitmap for the second.
    owner_.steps = {[&] { input.Keys("Down"); }, [&] { input.Keys("Down"); }, grab(&onText),
                    [&] { input.Keys("Down"); }, [&] { input.Keys("Down"); }, grab(&onBitmap), Press(VK_ESCAPE)};
    EXPECT_EQ(TrackPopupMenuEx(keys, TPM_RETURNCMD, 60, 60, owner, nullptr), 0);
    ASSERT_FALSE(onText.isNull());
    ASSERT_FALSE(onBitmap.isNull());
    auto rgb = [](COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)) & 0xFFFFFFu; };
    const QRgb highlight = rgb(GetSysColor(COLOR_HIGHLIGHT)), menuColor = rgb(GetSysColor(COLOR_MENU));

    // Text items are all of one height: the second is lit edge to edge, the first is not.
    PixelProbe text(onText);
    text.Save("MenuKeys.Highlight");
    // Collects the lit rows along one column just inside the border, left of the text. Their
    // number is the item height, which depends on the menu font and so is measured, not assumed.
    std::vector<int> lit;
    for (int y = 0; y < onText.height(); ++y)
        if (text.At(kBorder + 1, y) == highlight) lit.push_back(y);
    ASSERT_FALSE(lit.empty());
    const int itemHeight = static_cast<int>(lit.size());
    // With a height of 20, for example, the second item would have to cover rows 23 to 42.
    EXPECT_EQ(lit.front(), kBorder + itemHeight);
    EXPECT_EQ(lit.back(), kBorder + 2 * itemHeight - 1);
    EXPECT_EQ(text.CountOther(QRect(kBorder, kBorder, 4, itemHeight), menuColor), 0);
    const QRect second(kBorder, kBorder + itemHeight, onText.width() - 2 * kBorder, itemHeight);
    EXPECT_GT(text.CountOther(second, highlight), 0);  // the text on it
    text.SaveIfFailed("text");

    // The bitmap item shows the bitmap whole right of the check column, lit around it.
    PixelProbe picture(onBitmap);
    picture.Save("MenuKeys.Bitmap");
    // The scan finds the bitmap by its red pixels and keeps their smallest x and y as its top left
    // corner. Both start at the image's size, so the first red pixel replaces them.
    int redCount = 0, blueCount = 0, left = onBitmap.width(), top = onBitmap.height();
    for (int y = 0; y < onBitmap.height(); ++y)
        for (int x = 0; x < onBitmap.width(); ++x) {
            const QRgb p = picture.At(x, y);
            if (p == 0xFF0000u) {
                ++redCount;
                left = std::min(left, x);
                top = std::min(top, y);
            }
            if (p == 0x0000FFu) ++blueCount;
        }
    // Each half has 20 * 14 = 280 pixels. Fewer would mean that the bitmap is cut off or scaled,
    // or that its colours are changed by the highlight.
    EXPECT_EQ(redCount, kBitmapWidth / 2 * kBitmapHeight);
    EXPECT_EQ(blueCount, kBitmapWidth / 2 * kBitmapHeight);
    // Red must be on the left, with blue starting 20 columns in; the counts alone would also
    // accept a mirrored picture.
    EXPECT_EQ(picture.At(left + kBitmapWidth / 2, top), 0x0000FFu);
    EXPECT_EQ(picture.At(kBorder + 1, top + kBitmapHeight / 2), highlight);
    EXPECT_EQ(picture.At(left - 1, top), highlight);
    EXPECT_EQ(picture.At(kBorder + 1, top - 1), menuColor);  // the sub-menu item above is no longer lit
    picture.SaveIfFailed("bitmap");
}

}  // namespace
}  // namespace quillo::test

// Editing as users do it, through the window system's input: typing and input-method commits with undo and redo,
// keys, the text limit, read-only editors, the mouse, and links answered by the parent.
#include <algorithm>

#include "RichEditTest.h"

namespace quillo::test {
namespace {

using Lines = std::vector<std::string>;

class RichEditEditing : public RichEditFixture {
protected:
    // A focused editor whose default is the box font at 300 twips (see GeometryTest).
    HWND Focused(int kind, const std::wstring& text = L"") {
        HWND h = Editor(kind);
        CHARFORMAT2W f = ClientFormat(L"Box", 300);
        SetSelFormat(h, f, SCF_DEFAULT);
        if (!text.empty()) SetWindowTextW(h, text.c_str());
        SetActiveWindow(parent->hwnd);
        SetFocus(h);
        InputScript::Pump();
        parent->Take();
        return h;
    }
    static std::wstring All(HWND h) { return TextEx(h); }
    static int Count(const Lines& lines, const std::string& what) {
        return static_cast<int>(std::count(lines.begin(), lines.end(), what));
    }
    // Screen point of a client point of the editor (the parent's client area is at 20,20; the editor at 10,10).
    static POINT Screen(HWND h, LONG x, LONG y) {
        POINT p{x, y};
        ClientToScreen(h, &p);
        return p;
    }
};

TEST_F(RichEditEditing, CommittedTextIsOneUndoStepWithAChangePerCharacter) {
    HWND h = Focused(0);
    input.Commit(L"你好");
    EXPECT_EQ(All(h), L"你好");
    const Lines lines = parent->Take();
    EXPECT_EQ(Count(lines, "EN_CHANGE"), 2);
    EXPECT_EQ(Count(lines, "EN_UPDATE"), 2);
    EXPECT_TRUE(SendMessageW(h, EM_CANUNDO, 0, 0));
    EXPECT_TRUE(SendMessageW(h, EM_UNDO, 0, 0));
    EXPECT_EQ(All(h), L"");
    EXPECT_FALSE(SendMessageW(h, EM_CANUNDO, 0, 0));
    EXPECT_TRUE(SendMessageW(h, EM_CANREDO, 0, 0));
    input.Keys("Ctrl+Y");
    EXPECT_EQ(All(h), L"你好");
    input.Keys("Ctrl+Z");
    EXPECT_EQ(All(h), L"");
}

TEST_F(RichEditEditing, KeysEditAndMoveAndACaretMoveStartsANewUndoStep) {
    HWND h = Focused(0);
    input.Type("ab");
    input.Keys("Left");
    input.Type("c");
    EXPECT_EQ(All(h), L"acb");
    input.Keys("End");
    input.Keys("Enter");
    input.Type("de");
    EXPECT_EQ(All(h), L"acb\rde");
    input.Keys("Backspace");
    input.Keys("Home");
    input.Keys("Delete");
    EXPECT_EQ(All(h), L"acb\r");
    input.Keys("Ctrl+Z");
    EXPECT_EQ(All(h), L"acb\rd");
    input.Keys("Ctrl+A");
    EXPECT_EQ(GetSel(h).cpMin, 0);
    EXPECT_EQ(GetSel(h).cpMax, 5);
    input.Keys("Shift+Left");
    input.Type("x");
    EXPECT_EQ(All(h), L"xd");
    input.Keys("Ctrl+Z");
    EXPECT_EQ(All(h), L"acb\rd");

    // Code that replaces without undo, and WM_SETTEXT, forget the history.
    Replace(h, L"!", false);
    EXPECT_FALSE(SendMessageW(h, EM_CANUNDO, 0, 0));
    Replace(h, L"?", true);
    EXPECT_TRUE(SendMessageW(h, EM_CANUNDO, 0, 0));
    SetWindowTextW(h, L"new");
    EXPECT_FALSE(SendMessageW(h, EM_CANUNDO, 0, 0));
}

TEST_F(RichEditEditing, TheLimitStopsTypingButNotCode) {
    HWND h = Focused(0);
    SendMessageW(h, EM_EXLIMITTEXT, 0, 3);
    EXPECT_EQ(SendMessageW(h, EM_GETLIMITTEXT, 0, 0), 3);
    input.Type("abcd");
    EXPECT_EQ(All(h), L"abc");
    EXPECT_EQ(Count(parent->Take(), "EN_MAXTEXT"), 1);
    Append(h, L"xyz");
    SetWindowTextW(h, L"0123456789");
    EXPECT_EQ(All(h), L"0123456789");
    EXPECT_EQ(Count(parent->Take(), "EN_MAXTEXT"), 0);
    // Typing over a selection fits when the selection makes room.
    SetSel(h, 0, 10);
    input.Type("q");
    EXPECT_EQ(All(h), L"q");
}

TEST_F(RichEditEditing, ReadOnlyStopsTheUserButNotCode) {
    HWND h = Focused(1, L"abc");
    SetSel(h, 3, 3);
    input.Type("x");
    input.Keys("Backspace");
    EXPECT_EQ(All(h), L"abc");
    Append(h, L"d");
    EXPECT_EQ(All(h), L"abcd");
    SendMessageW(h, EM_SETREADONLY, FALSE, 0);
    input.Type("e");
    EXPECT_EQ(All(h), L"abcde");
}

TEST_F(RichEditEditing, TheMouseSelectsByClickShiftClickDragAndDoubleClick) {
    HWND h = Focused(0, L"hello world\rsecond");
    POINT p = Screen(h, 21 + 2, 5);  // near the left edge of cp 2
    input.Click(p.x, p.y);
    EXPECT_EQ(GetSel(h).cpMin, 2);
    EXPECT_EQ(GetSel(h).cpMax, 2);
    ticks.Advance(1000);
    p = Screen(h, 41 + 2, 25);  // cp 12 + 4 on the second line
    input.Drag(Screen(h, 22, 5), p);
    EXPECT_EQ(GetSel(h).cpMin, 2);
    EXPECT_EQ(GetSel(h).cpMax, 16);
    ticks.Advance(1000);
    const POINT shifted = Screen(h, 31 + 2, 5);
    input.Keys("Home");  // caret at 12 after the drag's end moved to its line start
    SetSel(h, 9, 9);
    ticks.Advance(1000);
    // Shift+click extends from the anchor.
    qwin32::InputEvent shift;
    shift.kind = qwin32::InputEvent::Kind::Key;
    shift.virtualKey = VK_SHIFT;
    shift.scanCode = 0x2A;
    qwin32::SendInput(shift);
    input.Click(shifted.x, shifted.y);
    shift.down = false;
    qwin32::SendInput(shift);
    InputScript::Pump();
    EXPECT_EQ(GetSel(h).cpMin, 3);
    EXPECT_EQ(GetSel(h).cpMax, 9);
    ticks.Advance(1000);
    p = Screen(h, 71 + 5, 5);  // inside "world"
    input.DoubleClick(p.x, p.y);
    EXPECT_EQ(GetSel(h).cpMin, 6);
    EXPECT_EQ(GetSel(h).cpMax, 11);
    EXPECT_EQ(TextEx(h, GT_SELECTION), L"world");
}

TEST_F(RichEditEditing, LinksNotifyTheParentForTheWholeRunAndItsAnswerStopsTheClick) {
    HWND h = Focused(1, L"see LINK here");
    SetSel(h, 4, 6);
    CHARFORMAT2W link = {};
    link.cbSize = 116;
    link.dwMask = CFM_LINK;
    link.dwEffects = CFE_LINK;
    SetSelFormat(h, link);
    SetSel(h, 6, 8);
    link.dwMask = CFM_LINK | CFM_COLOR;
    link.crTextColor = 0xFF0000;
    SetSelFormat(h, link);  // a second fragment of the same link
    SetSel(h, 13, 13);
    parent->Take();

    parent->linkAnswer = 1;
    const POINT over = Screen(h, 51 + 3, 10);  // cp 5
    input.MoveTo(over.x, over.y);
    input.Click(over.x, over.y);
    Lines links;
    for (const auto& line : parent->Take())
        if (line.rfind("EN_LINK", 0) == 0) links.push_back(line);
    ASSERT_FALSE(links.empty());
    EXPECT_EQ(links.front(), "EN_LINK WM_SETCURSOR 4-8");
    EXPECT_NE(std::find(links.begin(), links.end(), "EN_LINK WM_LBUTTONDOWN 4-8"), links.end());
    EXPECT_NE(std::find(links.begin(), links.end(), "EN_LINK WM_LBUTTONUP 4-8"), links.end());
    EXPECT_EQ(GetSel(h).cpMin, 13);  // the parent took the click

    parent->linkAnswer = 0;
    ticks.Advance(1000);
    input.MoveTo(over.x + 1, over.y);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));
    input.Click(over.x + 1, over.y);
    EXPECT_EQ(GetSel(h).cpMin, 5);
    // Off the link: no notification, the I-beam.
    const POINT off = Screen(h, 11 + 3, 10);
    parent->Take();
    input.MoveTo(off.x, off.y);
    for (const auto& line : parent->Take()) EXPECT_NE(line.rfind("EN_LINK", 0), 0u) << line;
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_IBEAM));
}

TEST_F(RichEditEditing, FocusNotifiesAndFormattingAloneChangesNoText) {
    HWND h = Editor(0);
    Replace(h, L"abc");
    parent->Take();
    SetActiveWindow(parent->hwnd);
    SetFocus(h);
    SetFocus(parent->hwnd);
    const Lines focus = parent->Take();
    EXPECT_EQ(Count(focus, "EN_SETFOCUS"), 1);
    EXPECT_EQ(Count(focus, "EN_KILLFOCUS"), 1);
    SetSel(h, 0, 3);
    parent->Take();
    CHARFORMAT2W bold = {};
    bold.cbSize = 116;
    bold.dwMask = CFM_BOLD;
    bold.dwEffects = CFE_BOLD;
    SetSelFormat(h, bold);
    const Lines format = parent->Take();
    EXPECT_EQ(Count(format, "EN_CHANGE"), 0);
    EXPECT_EQ(Count(format, "EN_UPDATE"), 0);
    EXPECT_EQ(SelFormat(h).dwEffects & CFE_BOLD, static_cast<DWORD>(CFE_BOLD));
}

}  // namespace
}  // namespace quillo::test

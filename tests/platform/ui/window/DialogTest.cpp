// Dialogs from registered templates, shown by the Qt backend: pixel sizes from the dialog font, WM_SETFONT to every
// control, a control of an unknown class failing the dialog, the modal loop's answer (also from WM_INITDIALOG and
// when the owner goes away), keyboard navigation through IsDialogMessage (Tab, arrows in a group of radio buttons,
// Enter, Escape and mnemonics, typed as Qt key events in the modal loop and in a modeless dialog's own loop), and the
// STATIC and BUTTON controls.
#include <gtest/gtest.h>

#include <QImage>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <qwin32.h>
#include <qwin32ui.h>
#include <richedit.h>
#include <windows.h>

#include "tests/support/BuildFiles.h"
#include "tests/support/FakeTicks.h"
#include "tests/support/InputScript.h"
#include "tests/support/PixelProbe.h"
#include "tests/support/QtUiEnvironment.h"
#include "LoopInput.h"

namespace quillo::test {
namespace {

constexpr int kListId = 1001;
constexpr int kPictureId = 1002;
constexpr int kLabelId = 1003;
constexpr int kDrawnId = 1004;
constexpr int kCheckId = 1005;
// The choices dialog (401): a label, four auto radio buttons (the last disabled), a check box, a label and a list, and
// three push buttons, none of them BS_DEFPUSHBUTTON; its procedure names Apply as the default.
constexpr int kColourLabel = 1100, kRed = 1101, kGreen = 1102, kBlue = 1103, kViolet = 1104, kLoud = 1105,
              kNameLabel = 1106, kNameList = 1107, kApply = 1108;
HMODULE const kModule = nullptr;  // the test program registers its templates as its own

// What the dialog procedure saw.
struct Log {
    std::vector<std::string> lines;
    std::deque<std::function<void(HWND)>> steps;  // run while the modal dialog waits, one per wait
    INT_PTR endInInit = 0;
    HWND dialog = nullptr;
    COLORREF staticBrush = RGB(20, 90, 160);
};
Log* g_log = nullptr;

LRESULT CALLBACK ListStubProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_GETDLGCODE) return DLGC_WANTARROWS | DLGC_WANTCHARS;
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    Log* log = g_log;
    switch (message) {
    case WM_INITDIALOG:
        if (log) {
            log->dialog = dialog;
            log->lines.push_back("init " + std::to_string(lParam));
            if (log->endInInit) EndDialog(dialog, log->endInInit);
        }
        return TRUE;
    case WM_COMMAND:
        if (log) log->lines.push_back("command " + std::to_string(LOWORD(wParam)) + " " + std::to_string(HIWORD(wParam)));
        if (LOWORD(wParam) == IDCANCEL) EndDialog(dialog, 42);
        return TRUE;
    case WM_CTLCOLORSTATIC: {
        static HBRUSH brush = nullptr;
        if (brush) DeleteObject(brush);
        brush = CreateSolidBrush(log ? log->staticBrush : RGB(0, 0, 0));
        SetTextColor(reinterpret_cast<HDC>(wParam), RGB(255, 255, 255));
        SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        return reinterpret_cast<INT_PTR>(brush);
    }
    case WM_DRAWITEM: {
        auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        if (log && dis->CtlType == ODT_BUTTON) {
            std::string state = (dis->itemState & ODS_SELECTED) ? "selected" : "normal";
            if (dis->itemState & ODS_FOCUS) state += "|focus";
            if (dis->itemState & ODS_DISABLED) state += "|disabled";
            log->lines.push_back("drawbutton " + std::to_string(dis->CtlID) + " " + state);
        }
        HBRUSH brush = CreateSolidBrush((dis->itemState & ODS_SELECTED) ? RGB(200, 0, 0) : RGB(0, 160, 0));
        FillRect(dis->hDC, &dis->rcItem, brush);
        DeleteObject(brush);
        return TRUE;
    }
    default: return FALSE;
    }
}

INT_PTR CALLBACK ChoicesProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        CheckDlgButton(dialog, kGreen, BST_CHECKED);
        return TRUE;
    case DM_GETDEFID:
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, MAKELONG(kApply, DC_HASDEFID));
        return TRUE;
    case WM_COMMAND:
        if (g_log) g_log->lines.push_back("command " + std::to_string(LOWORD(wParam)) + " " + std::to_string(HIWORD(wParam)));
        if (LOWORD(wParam) == IDCANCEL) EndDialog(dialog, 42);
        return TRUE;
    default: return FALSE;
    }
}

// The owner runs the next step each time the modal dialog waits for input.
LRESULT CALLBACK OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ENTERIDLE && wParam == MSGF_DIALOGBOX && g_log) {
        HWND dialog = reinterpret_cast<HWND>(lParam);
        if (g_log->steps.empty()) {
            EndDialog(dialog, -2);  // a script that forgot to close the dialog ends it rather than hang
        } else {
            auto step = std::move(g_log->steps.front());
            g_log->steps.pop_front();
            step(dialog);
            PostMessageW(hwnd, WM_NULL, 0, 0);
        }
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void RegisterOnce() {
    static const bool done = [] {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = OwnerProc;
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
        wc.lpszClassName = L"DialogOwner";
        RegisterClassExW(&wc);
        // The list view of template 129 stands here for the common controls, which this library does not make.
        wc.lpfnWndProc = ListStubProc;
        wc.lpszClassName = L"SysListView32";
        RegisterClassExW(&wc);

        qwin32::DialogTemplate empty;  // 301: an empty dialog
        empty.style = WS_POPUP | WS_CLIPCHILDREN | DS_SETFONT;
        empty.fontFace = L"MS Shell Dlg";
        empty.cx = 200;
        empty.cy = 100;
        qwin32::RegisterDialogTemplate(kModule, MAKEINTRESOURCEW(301), empty);

        qwin32::DialogTemplate buttons;  // 201: a captioned dialog with two buttons
        buttons.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
        buttons.caption = L"Dialog";
        buttons.fontFace = L"MS Shell Dlg";
        buttons.cx = 186;
        buttons.cy = 95;
        buttons.items = {
            {L"BUTTON", L"确定", IDOK, WS_TABSTOP | WS_VISIBLE | BS_DEFPUSHBUTTON, 0, 129, 7, 50, 14},
            {L"BUTTON", L"取消", IDCANCEL, WS_TABSTOP | WS_VISIBLE | BS_PUSHBUTTON, 0, 129, 24, 50, 14},
        };
        qwin32::RegisterDialogTemplate(kModule, MAKEINTRESOURCEW(201), buttons);

        qwin32::DialogTemplate list;  // 129: a list, a picture, a label, an owner-drawn button and a check box
        list.style = WS_POPUP | WS_BORDER | DS_SETFONT;
        list.fontFace = L"MS Shell Dlg";
        list.cx = 160;
        list.cy = 120;
        list.items = {
            {L"SysListView32", L"", kListId, WS_TABSTOP | WS_VISIBLE, WS_EX_CLIENTEDGE, 4, 4, 80, 60},
            {L"STATIC", L"", kPictureId, WS_VISIBLE | SS_BITMAP, 0, 90, 4, 40, 20},
            {L"STATIC", L"Label", kLabelId, WS_VISIBLE | SS_CENTER, 0, 90, 70, 60, 16},
            {L"BUTTON", L"", kDrawnId, WS_TABSTOP | WS_VISIBLE | BS_OWNERDRAW, 0, 4, 90, 40, 20},
            {L"BUTTON", L"Check", kCheckId, WS_TABSTOP | WS_VISIBLE | BS_AUTOCHECKBOX, 0, 60, 94, 60, 12},
        };
        qwin32::RegisterDialogTemplate(kModule, MAKEINTRESOURCEW(129), list);

        qwin32::DialogTemplate choices;  // 401
        choices.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT;
        choices.caption = L"Choices";
        choices.fontFace = L"MS Shell Dlg";
        choices.cx = 200;
        choices.cy = 120;
        const DWORD radio = WS_VISIBLE | BS_AUTORADIOBUTTON;
        choices.items = {
            {L"STATIC", L"&Colour:", kColourLabel, WS_VISIBLE, 0, 4, 4, 60, 10},
            {L"BUTTON", L"&Red", kRed, radio | WS_GROUP | WS_TABSTOP, 0, 4, 16, 60, 10},
            {L"BUTTON", L"&Green", kGreen, radio, 0, 4, 28, 60, 10},
            {L"BUTTON", L"&Blue", kBlue, radio, 0, 4, 40, 60, 10},
            {L"BUTTON", L"&Violet", kViolet, radio | WS_DISABLED, 0, 4, 52, 60, 10},
            {L"BUTTON", L"&Loud", kLoud, WS_VISIBLE | BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP, 0, 4, 70, 60, 10},
            {L"STATIC", L"&Name:", kNameLabel, WS_VISIBLE | WS_GROUP, 0, 80, 4, 60, 10},
            {L"SysListView32", L"", kNameList, WS_VISIBLE | WS_TABSTOP, WS_EX_CLIENTEDGE, 80, 16, 60, 40},
            {L"BUTTON", L"&Apply", kApply, WS_VISIBLE | BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP, 0, 4, 100, 50, 14},
            {L"BUTTON", L"OK", IDOK, WS_VISIBLE | BS_PUSHBUTTON | WS_TABSTOP, 0, 60, 100, 50, 14},
            {L"BUTTON", L"Cancel", IDCANCEL, WS_VISIBLE | BS_PUSHBUTTON | WS_TABSTOP, 0, 116, 100, 50, 14},
        };
        qwin32::RegisterDialogTemplate(kModule, MAKEINTRESOURCEW(401), choices);

        qwin32::DialogTemplate editor = choices;  // 402: a rich edit before the same buttons
        editor.items = {
            {RICHEDIT_CLASSW, L"", kNameList, WS_VISIBLE | WS_TABSTOP | WS_GROUP, 0, 4, 4, 100, 40},
            choices.items[1], choices.items[2], choices.items[8],
        };
        qwin32::RegisterDialogTemplate(kModule, MAKEINTRESOURCEW(402), editor);

        qwin32::DialogTemplate broken = buttons;
        broken.items.push_back({L"NoSuchClass", L"", 7, WS_VISIBLE, 0, 0, 0, 10, 10});
        qwin32::RegisterDialogTemplate(kModule, MAKEINTRESOURCEW(999), broken);
        return true;
    }();
    (void)done;
}

class Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterOnce();
        qwin32::FontTable table;
        table.faces[L"MS Shell Dlg"] = quillo::test::kBoxFontFile;
        table.fallbackFile = quillo::test::kBoxFontFile;
        table.installedFamilies = false;
        qwin32::SetFontTable(table);
        g_log = &log;
        owner = CreateWindowExW(0, L"DialogOwner", L"owner", WS_POPUP | WS_VISIBLE, 10, 10, 500, 400, nullptr, nullptr,
                                nullptr, nullptr);
        SetActiveWindow(owner);
        InputScript::Pump();
    }
    void TearDown() override {
        g_log = nullptr;
        for (HWND h : {owner, modeless})
            if (IsWindow(h)) DestroyWindow(h);
        qwin32::SetFontTable(qwin32::DefaultFontTable());
        InputScript::Pump();
        ticks.Advance(1000);
    }

    static SIZE ClientSize(HWND h) {
        RECT r;
        GetClientRect(h, &r);
        return SIZE{r.right, r.bottom};
    }
    // A child's rectangle in its dialog's client coordinates.
    static RECT ChildRect(HWND dialog, int id) {
        RECT r;
        GetWindowRect(GetDlgItem(dialog, id), &r);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
        return r;
    }
    void Key(UINT vk, const std::wstring& text = L"") { input.Key(vk, text); }
    void ShiftTab() {
        input.KeyDown(VK_SHIFT);
        input.Key(VK_TAB, L"\t");
        input.KeyUp(VK_SHIFT);
    }

    FakeTicks& ticks = QtUiEnvironment::Ticks();
    LoopInput input{ticks};
    Log log;
    HWND owner = nullptr;
    HWND modeless = nullptr;
};

// The box font's letters are half an em wide: at 9 points (12 pixels) a dialog unit is 6 / 4 pixels across and
// 12 / 8 down.
int X(int units) { return MulDiv(units, 6, 4); }
int Y(int units) { return MulDiv(units, 12, 8); }

TEST_F(Dialogs, TemplatesGiveWindowsOfTheirPixelSizesWithTheFontOnEveryControl) {
    struct Case {
        int id;
        SIZE units;
    };
    for (const Case& c : {Case{301, {200, 100}}, Case{201, {186, 95}}, Case{129, {160, 120}}}) {
        SCOPED_TRACE(c.id);
        HWND dialog = CreateDialogParamW(kModule, MAKEINTRESOURCEW(c.id), owner, DialogProc, c.id);
        ASSERT_TRUE(dialog);
        const SIZE client = ClientSize(dialog);
        EXPECT_EQ(client.cx, X(c.units.cx));
        EXPECT_EQ(client.cy, Y(c.units.cy));
        EXPECT_FALSE(IsWindowVisible(dialog));  // made and never shown, as the menu owner's dialog is
        wchar_t name[16] = {};
        GetClassNameW(dialog, name, 16);
        EXPECT_EQ(std::wstring(name), L"#32770");
        const LRESULT font = SendMessageW(dialog, WM_GETFONT, 0, 0);
        EXPECT_NE(font, 0);
        for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            if (GetDlgCtrlID(child) != kListId) {  // the stand-in list keeps no font
                EXPECT_EQ(SendMessageW(child, WM_GETFONT, 0, 0), font);
            }
        DestroyWindow(dialog);
    }
    EXPECT_EQ(log.lines, (std::vector<std::string>{"init 301", "init 201", "init 129"}));

    HWND dialog = CreateDialogParamW(kModule, MAKEINTRESOURCEW(201), owner, DialogProc, 0);
    const RECT ok = ChildRect(dialog, IDOK);
    EXPECT_EQ(ok.left, X(129));
    EXPECT_EQ(ok.top, Y(7));
    EXPECT_EQ(ok.right - ok.left, X(50));
    EXPECT_EQ(ok.bottom - ok.top, Y(14));
    RECT mapped = {10, 20, 30, 40};
    ASSERT_TRUE(MapDialogRect(dialog, &mapped));
    EXPECT_EQ(mapped.left, X(10));
    EXPECT_EQ(mapped.bottom, Y(40));
    wchar_t text[16] = {};
    EXPECT_EQ(GetDlgItemTextW(dialog, IDCANCEL, text, 16), 2u);
    EXPECT_EQ(std::wstring(text), L"取消");
    EXPECT_TRUE(SetDlgItemTextW(dialog, IDCANCEL, L"关闭"));
    EXPECT_EQ(SendDlgItemMessageW(dialog, IDCANCEL, WM_GETTEXTLENGTH, 0, 0), 2);
    DestroyWindow(dialog);

    // A control of a class nobody registered fails the whole dialog.
    SetLastError(0);
    EXPECT_EQ(CreateDialogParamW(kModule, MAKEINTRESOURCEW(999), owner, DialogProc, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
    EXPECT_EQ(CreateDialogParamW(kModule, MAKEINTRESOURCEW(555), owner, DialogProc, 0), nullptr);
    EXPECT_EQ(DialogBoxParamW(kModule, MAKEINTRESOURCEW(555), owner, DialogProc, 0), -1);
}

TEST_F(Dialogs, DialogBoxAnswersEndDialogsValueWithItsOwnerDisabledMeanwhile) {
    bool ownerEnabled = true;
    bool shown = false;
    log.steps = {[&](HWND dialog) {
        ownerEnabled = IsWindowEnabled(owner) != FALSE;
        shown = IsWindowVisible(dialog) != FALSE;
        EndDialog(dialog, 1234);
    }};
    EXPECT_EQ(DialogBoxParamW(kModule, MAKEINTRESOURCEW(301), owner, DialogProc, 5), 1234);
    EXPECT_FALSE(ownerEnabled);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_FALSE(IsWindow(log.dialog));

    // Ended inside WM_INITDIALOG: the value comes back and the dialog never shows.
    log.endInInit = 77;
    log.steps = {[&](HWND) { ADD_FAILURE() << "the loop ran"; }};
    EXPECT_EQ(DialogBoxParamW(kModule, MAKEINTRESOURCEW(301), owner, DialogProc, 6), 77);
    EXPECT_TRUE(IsWindowEnabled(owner));
    log.steps.clear();

    // An owner that goes away while the dialog runs ends it with IDCANCEL.
    log.endInInit = 0;
    log.steps = {[&](HWND) { DestroyWindow(owner); }};
    EXPECT_EQ(DialogBoxParamW(kModule, MAKEINTRESOURCEW(301), owner, DialogProc, 7), IDCANCEL);
    EXPECT_FALSE(IsWindow(log.dialog));
}

TEST_F(Dialogs, TabEnterAndEscapeWorkThroughIsDialogMessage) {
    std::vector<int> focus;
    auto note = [&](HWND) { focus.push_back(GetDlgCtrlID(GetFocus())); };
    log.steps = {note,
                 [&](HWND) { Key(VK_TAB, L"\t"); }, note,
                 [&](HWND) { Key(VK_TAB, L"\t"); }, note,
                 [&](HWND) { ShiftTab(); }, note,
                 [&](HWND) { Key(VK_RETURN, L"\r"); }};  // presses the focused push button, the cancel button
    EXPECT_EQ(DialogBoxParamW(kModule, MAKEINTRESOURCEW(201), owner, DialogProc, 0), 42);
    EXPECT_EQ(focus, (std::vector<int>{IDOK, IDCANCEL, IDOK, IDCANCEL}));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"init 0", "command 2 0"}));
    // With the default push button focused, Enter presses it and Escape cancels.
    log.lines.clear();
    log.steps = {[&](HWND) { Key(VK_RETURN, L"\r"); }, [&](HWND) { Key(VK_ESCAPE, L"\x1b"); }};
    EXPECT_EQ(DialogBoxParamW(kModule, MAKEINTRESOURCEW(201), owner, DialogProc, 0), 42);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"init 0", "command 1 0", "command 2 0"}));

    // A control that wants the keys gets them: the list takes characters and arrows, Tab still moves on.
    log.lines.clear();
    focus.clear();
    log.steps = {note, [&](HWND) { Key(VK_TAB, L"\t"); }, note, [&](HWND) { Key(VK_ESCAPE, L"\x1b"); }};
    EXPECT_EQ(DialogBoxParamW(kModule, MAKEINTRESOURCEW(129), owner, DialogProc, 0), 42);
    EXPECT_EQ(focus, (std::vector<int>{kListId, kDrawnId}));
}

TEST_F(Dialogs, StaticsAndButtonsDrawAndClickAsOnWindows) {
    modeless = CreateDialogParamW(kModule, MAKEINTRESOURCEW(129), owner, DialogProc, 0);
    ASSERT_TRUE(modeless);
    // A picture for the bitmap static: its left half red, its right half blue.
    QImage picture(20, 10, QImage::Format_ARGB32);
    picture.fill(qRgb(0, 0, 255));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) picture.setPixel(x, y, qRgb(255, 0, 0));
    HBITMAP bitmap = qwin32::CreateBitmapFromImage(picture);
    EXPECT_EQ(SendDlgItemMessageW(modeless, kPictureId, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)), 0);
    EXPECT_EQ(SendDlgItemMessageW(modeless, kPictureId, STM_GETIMAGE, IMAGE_BITMAP, 0), reinterpret_cast<LRESULT>(bitmap));
    const RECT pictureRect = ChildRect(modeless, kPictureId);
    EXPECT_EQ(pictureRect.right - pictureRect.left, 20);  // the static took the bitmap's size
    ShowWindow(modeless, SW_SHOW);
    SetActiveWindow(modeless);
    InputScript::Pump();
    log.lines.clear();

    QImage shot;
    ASSERT_TRUE(qwin32::GrabWindow(modeless, &shot));
    PixelProbe probe(shot);
    probe.Save("Dialogs.Controls");
    RECT client;
    GetClientRect(modeless, &client);
    POINT origin = {0, 0};
    ClientToScreen(modeless, &origin);
    RECT window;
    GetWindowRect(modeless, &window);
    const int dx = origin.x - window.left, dy = origin.y - window.top;
    auto at = [&](const RECT& r, int x, int y) { return probe.At(dx + r.left + x, dy + r.top + y); };
    EXPECT_EQ(at(pictureRect, 2, 2), 0xFF0000u);
    EXPECT_EQ(at(pictureRect, 15, 2), 0x0000FFu);
    // The label is filled with the brush WM_CTLCOLORSTATIC gave, its text in the colour set there.
    const RECT label = ChildRect(modeless, kLabelId);
    EXPECT_EQ(at(label, 1, 1), qRgb(20, 90, 160) & 0xFFFFFFu);
    EXPECT_GT(probe.CountOther(QRect(dx + label.left, dy + label.top, label.right - label.left, label.bottom - label.top),
                               qRgb(20, 90, 160) & 0xFFFFFFu),
              0);
    const RECT drawn = ChildRect(modeless, kDrawnId);
    EXPECT_EQ(at(drawn, 3, 3), 0x00A000u);

    // The owner-drawn button: pressed it shows selected, leaving it under capture unpresses it, and only a release
    // inside clicks.
    InputScript script(ticks);
    const POINT inside = {origin.x + (drawn.left + drawn.right) / 2, origin.y + (drawn.top + drawn.bottom) / 2};
    script.MoveTo(inside.x, inside.y);
    script.Press(inside.x, inside.y);
    script.MoveTo(inside.x + 200, inside.y);
    script.Release(inside.x + 200, inside.y);
    script.MoveTo(inside.x, inside.y);
    script.Click(inside.x, inside.y);
    const std::vector<std::string> expected = {
        "drawbutton 1004 normal|focus",   "drawbutton 1004 selected|focus", "drawbutton 1004 normal|focus",
        "drawbutton 1004 selected|focus", "drawbutton 1004 normal|focus",   "command 1004 0",
    };
    std::vector<std::string> seen;
    for (const auto& line : log.lines)
        if (seen.empty() || seen.back() != line) seen.push_back(line);
    EXPECT_EQ(seen, expected);

    // An auto check box turns on a click and says so.
    const RECT check = ChildRect(modeless, kCheckId);
    EXPECT_EQ(IsDlgButtonChecked(modeless, kCheckId), static_cast<UINT>(BST_UNCHECKED));
    log.lines.clear();
    script.Click(origin.x + check.left + 5, origin.y + (check.top + check.bottom) / 2);
    EXPECT_EQ(IsDlgButtonChecked(modeless, kCheckId), static_cast<UINT>(BST_CHECKED));
    std::vector<std::string> commands;
    for (const auto& line : log.lines)
        if (line.rfind("command", 0) == 0) commands.push_back(line);
    EXPECT_EQ(commands, std::vector<std::string>{"command 1005 0"});
    ASSERT_TRUE(qwin32::GrabWindow(modeless, &shot));
    PixelProbe(shot).Save("Dialogs.ControlsChecked");
    DeleteObject(bitmap);
}

// Runs the choices dialog modally; each chord is typed while the dialog waits, and after each one the focused
// control's id is noted.
struct Typed {
    INT_PTR result = 0;
    std::vector<int> focus;
    std::vector<int> checked;  // the checked buttons when the dialog ended
};

class DialogKeys : public Dialogs {
protected:
    Typed Run(const std::vector<std::string>& chords) {
        Typed typed;
        log.lines.clear();
        log.steps.clear();
        auto note = [&typed](HWND) { typed.focus.push_back(GetDlgCtrlID(GetFocus())); };
        log.steps.push_back(note);
        for (const std::string& chord : chords) {
            if (chord == "Shift+Tab") {
                // Shift is read with GetKeyState, which answers the input sent so far: the dialog takes the press
                // of Shift before Tab comes, as when a user holds it.
                log.steps.push_back([this](HWND) { input.KeyDown(VK_SHIFT); });
                log.steps.push_back([this](HWND) { input.Keys("Tab"); });
                log.steps.push_back([this](HWND) { input.KeyUp(VK_SHIFT); });
            } else {
                log.steps.push_back([this, chord](HWND) { input.Keys(chord); });
            }
            log.steps.push_back(note);
        }
        log.steps.push_back([&typed](HWND dialog) {
            for (int id : {kRed, kGreen, kBlue, kViolet, kLoud})
                if (IsDlgButtonChecked(dialog, id) == BST_CHECKED) typed.checked.push_back(id);
            EndDialog(dialog, 7);
        });
        typed.result = DialogBoxParamW(kModule, MAKEINTRESOURCEW(401), owner, ChoicesProc, 0);
        log.steps.clear();  // the steps after a key that ended the dialog
        return typed;
    }
    std::vector<std::string> Commands() const { return log.lines; }

    // Types a chord into the modeless dialog and runs the owner's loop over IsDialogMessage; answers the focused id.
    int TypeModeless(const std::string& chord) {
        input.Keys(chord);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            if (!IsDialogMessageW(modeless, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        return GetDlgCtrlID(GetFocus());
    }
    void ShowModeless(int templateId, int focusId) {
        modeless = CreateDialogParamW(kModule, MAKEINTRESOURCEW(templateId), owner, ChoicesProc, 0);
        ASSERT_TRUE(modeless);
        ShowWindow(modeless, SW_SHOW);
        SetActiveWindow(modeless);
        SetFocus(GetDlgItem(modeless, focusId));
        InputScript::Pump();
        log.lines.clear();
    }
};

TEST_F(DialogKeys, TabCyclesTheTabStopsAndEntersARadioGroupAtItsCheckedButton) {
    const Typed t = Run({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Shift+Tab", "Shift+Tab"});
    EXPECT_EQ(t.focus, (std::vector<int>{kRed, kLoud, kNameList, kApply, IDOK, IDCANCEL, kGreen, IDCANCEL, IDOK}));
    EXPECT_EQ(t.result, 7);
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(t.checked, std::vector<int>{kGreen});
}

TEST_F(DialogKeys, ArrowsMoveWithinTheGroupAndCheckTheRadioButtonReached) {
    // Down from Red reaches the checked Green, then Blue; the disabled Violet is passed over and the group wraps.
    Typed t = Run({"Down", "Down", "Right", "Up", "Left"});
    EXPECT_EQ(t.focus, (std::vector<int>{kRed, kGreen, kBlue, kRed, kBlue, kGreen}));
    EXPECT_EQ(Commands(), (std::vector<std::string>{"command 1103 0", "command 1101 0", "command 1103 0", "command 1102 0"}));
    EXPECT_EQ(t.checked, std::vector<int>{kGreen});

    // A group of one keeps the focus; a control that wants the arrows gets them.
    t = Run({"Tab", "Down", "Tab", "Down", "Up"});
    EXPECT_EQ(t.focus, (std::vector<int>{kRed, kLoud, kLoud, kNameList, kNameList, kNameList}));
    EXPECT_TRUE(Commands().empty());
}

TEST_F(DialogKeys, EnterPressesTheDefaultButtonAndEscapeCancels) {
    struct Case {
        const char* name;
        std::vector<std::string> chords;
        INT_PTR result;
        std::vector<std::string> commands;
    };
    const std::vector<Case> cases = {
        {"Enter on a radio button presses the button DM_GETDEFID names", {"Enter"}, 7, {"command 1108 0"}},
        {"Enter on the list too", {"Tab", "Tab", "Enter"}, 7, {"command 1108 0"}},
        {"Enter on a push button presses that one", {"Shift+Tab", "Shift+Tab", "Enter"}, 7, {"command 1 0"}},
        {"Escape sends IDCANCEL", {"Escape"}, 42, {"command 2 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Typed t = Run(c.chords);
        EXPECT_EQ(t.result, c.result);
        EXPECT_EQ(Commands(), c.commands);
    }
}

TEST_F(DialogKeys, AltWithAMnemonicPressesItsButtonOrFocusesTheControlAfterItsLabel) {
    const Typed t = Run({"Alt+L", "Alt+B", "Alt+N", "g", "Alt+C", "r", "Alt+A", "Alt+Z", "Alt+V"});
    // Alt+N focuses the list after its label, where "g" is the list's; Alt+C enters the radio group at the checked
    // Blue; "r" alone is a mnemonic where the focused control takes no characters; the disabled Violet never is.
    EXPECT_EQ(t.focus, (std::vector<int>{kRed, kLoud, kBlue, kNameList, kNameList, kBlue, kRed, kApply, kApply, kApply}));
    EXPECT_EQ(Commands(), (std::vector<std::string>{"command 1105 0", "command 1103 0", "command 1101 0", "command 1108 0"}));
    EXPECT_EQ(t.checked, (std::vector<int>{kRed, kLoud}));
}

TEST_F(DialogKeys, AModelessDialogNavigatesThroughIsDialogMessageInItsOwnersLoop) {
    ShowModeless(401, kRed);
    auto type = [this](const std::string& chord) { return TypeModeless(chord); };
    EXPECT_EQ(type("Down"), kGreen);
    EXPECT_EQ(type("Down"), kBlue);
    EXPECT_EQ(type("Tab"), kLoud);
    EXPECT_EQ(type("Alt+G"), kGreen);
    QImage shot;
    ASSERT_TRUE(qwin32::GrabWindow(modeless, &shot));
    PixelProbe(shot).Save("DialogKeys.Modeless");
    EXPECT_EQ(type("Enter"), kGreen);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"command 1103 0", "command 1102 0", "command 1108 0"}));
    EXPECT_EQ(IsDlgButtonChecked(modeless, kGreen), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(modeless, kBlue), static_cast<UINT>(BST_UNCHECKED));
}

TEST_F(DialogKeys, ARichEditTakesItsLettersAndArrowsButNotTab) {
    ShowModeless(402, kNameList);
    for (const char* chord : {"r", "g", "Left", "Down", "Enter"}) EXPECT_EQ(TypeModeless(chord), kNameList) << chord;
    wchar_t text[16] = {};
    GetDlgItemTextW(modeless, kNameList, text, 16);
    EXPECT_EQ(std::wstring(text), L"rg");
    EXPECT_EQ(log.lines, std::vector<std::string>{"command 1108 0"});  // Enter pressed the default button
    EXPECT_EQ(TypeModeless("Tab"), kGreen);  // the checked radio button
    EXPECT_EQ(TypeModeless("r"), kRed);      // off the edit, the letter is a mnemonic again
}

}  // namespace
}  // namespace quillo::test

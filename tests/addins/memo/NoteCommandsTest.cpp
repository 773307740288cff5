// The note's commands and calls, played by scripted scenes in place of the add-in's movies: what the add-in does
// for each, the note's first start, its colour, its menu and always-on-top setting, and its users.
#include "tests/addins/memo/MemoHost.h"

namespace quillo::test {
namespace {

using MemoCommands = MemoHost;

// Keeps the order of arrival, so a test can compare the whole list. In entries such as "mouse 513
// 240,12", 513 is WM_LBUTTONDOWN in decimal, followed by the point in the window that took the
// press.
Lines MouseEvents(const std::shared_ptr<Script>& script) {
    Lines mouse;
    for (const auto& event : script->events)
        if (event.rfind("mouse ", 0) == 0) mouse.push_back(event);
    return mouse;
}

// Runs a step posted to it while a modal loop (a drag) turns.
struct LoopStep {
    // One slot shared by the whole program, so a test sets it just before posting WM_APP to the
    // step window. Whichever loop dispatches that message runs the step, a drag's inner loop
    // included.
    static inline std::function<void()> step;
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message != WM_APP) return DefWindowProcW(window, message, wParam, lParam);
        // The slot is emptied before the call, so a step runs once and a further WM_APP does
        // nothing, even one dispatched while the step itself pumps messages.
        if (step) std::exchange(step, nullptr)();
        return 0;
    }
    // Both drag tests call this. A second registration of the class fails harmlessly, since the
    // first one still serves CreateWindowExW. The window is never shown, and the caller destroys
    // it.
    static HWND Window() {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &Proc;
        wc.lpszClassName = L"MemoLoopStep";
        RegisterClassExW(&wc);
        return CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    }
};

// Reads the system-wide setting, not something of the note's own. A failed query leaves FALSE,
// which reads as off.
BOOL DragFullWindows() {
    BOOL full = FALSE;
    SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &full, 0);
    return full;
}

TEST_F(MemoCommands, FirstStartMakesTheUsersFolderAndShowsTheNoteAtTheDefaults) {
    auto note = LoadScriptedNote();
    EXPECT_TRUE(std::filesystem::is_directory(Folder()));
    const RECT at = Rect(Note());
    // The note's middle lies at 0.618 of the 800 pixel width: 494.4 less half of 196 is 396.4, cut
    // to 396. Vertically it is centred in 560, so the top is at 180.
    EXPECT_EQ(at.left, static_cast<int>(800 * 0.618 - 98));
    EXPECT_EQ(at.top, 560 / 2 - 100);
    EXPECT_EQ(at.right - at.left, 196);
    EXPECT_EQ(at.bottom - at.top, 200);
    EXPECT_FALSE(Topmost(Note()));
    EXPECT_EQ(CallOut(note, "read", {"bgColor"}), "10079487");
    // A key that was never written reads as "0", the text included, while bgColor has a default of
    // its own: 10079487, which is 0x99CCFF.
    EXPECT_EQ(CallOut(note, "read", {"content"}), "0");
    EXPECT_EQ(CallOut(note, "read", {"showMode"}), "0");
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(MemoCommands, NoteCommandsAndCallsReachTheHostAndTheSettings) {
    config_->ssoText = L"ticket&1";
    auto note = LoadScriptedNote();
    EXPECT_TRUE(Called("GetSendButtonState(123)"));
    EXPECT_EQ(CallsOf(note, "setSndMsgBtn"), Lines{"1"});

    EXPECT_EQ(CallOut(note, "getidstring", {}), "ticket&1");
    // A write gives no result, and neither does an unknown call, so only the settings file proves
    // that the value was stored.
    EXPECT_EQ(CallOut(note, "write", {"fontSize", "14"}), "<none>");
    EXPECT_EQ(Setting("setting", "fontSize"), "14");
    EXPECT_EQ(CallOut(note, "read", {"fontSize"}), "14");
    EXPECT_EQ(CallOut(note, "write", {"lonely"}), "<none>");
    EXPECT_EQ(Setting("setting", "lonely"), "<none>") << "a write needs its value";
    EXPECT_EQ(CallOut(note, "unknown", {"x"}), "<none>");

    // A value longer than any buffer reads back whole.
    const std::string longValue(5000, 'v');
    CallOut(note, "write", {"long", longValue});
    EXPECT_EQ(CallOut(note, "read", {"long"}), longValue);

    // sms hands the text to a conversation; the encoded form keeps what the ANSI code page cannot.
    note->site->FSCommand("sms", "plain");
    // The "u8:" prefix marks percent-encoded UTF-8: E4 BD A0 is 你 and F0 9F 98 80 is U+1F600. Text
    // without the prefix, like "plain" above, is handed on as it stands.
    note->site->FSCommand("sms", "u8:%E4%BD%A0%F0%9F%98%80");
    EXPECT_TRUE(Called("OpenConversation(123,plain,1,1,1,)"));
    EXPECT_TRUE(Called("OpenConversation(123,你\U0001F600,1,1,1,)"));
    EXPECT_TRUE(boxes_.empty());

    note->site->FSCommand("quit", "");
    EXPECT_TRUE(unloadAsked_.empty()) << "the request is posted";
    ASSERT_TRUE(WaitFor([&] { return !unloadAsked_.empty(); }));
    EXPECT_EQ(unloadAsked_, Lines{"memo.MyMemo"});
    EXPECT_TRUE(Called("ExecuteCommand(AddinUnloadSelf,memo.MyMemo)"));
}

TEST_F(MemoCommands, WithoutTheSendButtonOrTheServicesNothingIsShownOrSent) {
    config_->sendButtonShown = false;
    // With the service lookup failing, sms has nothing to open a conversation with and must end
    // quietly.
    config_->failing = {L"GetService"};
    auto note = LoadScriptedNote();
    EXPECT_EQ(CallsOf(note, "setSndMsgBtn"), Lines{"0"});
    note->site->FSCommand("sms", "text");
    // Looks for the bare name in each recorded call, so a conversation opened with any arguments
    // at all fails the test.
    for (const auto& line : Calls()) EXPECT_EQ(line.find("OpenConversation"), std::string::npos) << line;
}

TEST_F(MemoCommands, AHostThatUnloadsAtOnceOnQuit) {
    unloadAtOnce_ = true;
    auto note = LoadScriptedNote();
    // The handle is taken first, because after the unload Note() can no longer tell which window
    // this was.
    HWND window = Note();
    note->site->FSCommand("quit", "");
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(window); }));
    EXPECT_EQ(unloadAsked_, Lines{"memo.MyMemo"});
    // The note was never moved, so the x saved is the default one, 396.
    EXPECT_EQ(Setting("position", "x"), std::to_string(static_cast<int>(800 * 0.618 - 98))) << "saved as it stopped";
}

TEST_F(MemoCommands, TheColourDialogWritesTheColourAndTheNextStartReadsIt) {
    auto note = LoadScriptedNote();
    auto menu = Scripted("memo.menu");
    auto colors = Scripted("memo.color");
    SendMessageW(NoteInput(), WM_RBUTTONDOWN, 0, MAKELPARAM(30, 40));
    ASSERT_TRUE(Menu());
    // The right click creates the menu window before SendMessage returns, but its movie starts
    // later, while messages are pumped. Until then site is null and no command can be sent through
    // it.
    ASSERT_TRUE(WaitFor([&] { return menu->site != nullptr; }));
    menu->site->FSCommand("openSettingWindow", "");
    HWND dialog = ColorDialog();
    ASSERT_TRUE(dialog);
    const RECT at = Rect(dialog);
    EXPECT_EQ(at.left, (800 - 260) / 2);
    EXPECT_EQ(at.top, (560 - 200) / 2);
    EXPECT_EQ(at.right - at.left, 260);
    menu->site->FSCommand("openSettingWindow", "");
    EXPECT_EQ(ColorDialog(), dialog) << "one dialog at a time";
    ASSERT_TRUE(WaitFor([&] { return colors->site != nullptr; }));

    // The setting and the note's changeBgColor call are both done when the write returns. Only the
    // closing of the dialog comes later, hence the wait below.
    CallOut(colors, "write", {"bgColor", "16777215"});
    EXPECT_EQ(Setting("setting", "bgColor"), "16777215");
    EXPECT_EQ(CallsOf(note, "changeBgColor"), Lines{"16777215"});
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(dialog); })) << "the dialog closes";

    Unload();
    // The first movie ended with Unload, so its site is dropped before the next start and nothing
    // can be called through it.
    note->site = nullptr;
    note = LoadScriptedNote();
    EXPECT_EQ(CallOut(note, "read", {"bgColor"}), "16777215");
}

TEST_F(MemoCommands, TheColourDialogClosesOnQuitAndDragsByItsTitleOnly) {
    LoadScriptedNote();
    auto menu = Scripted("memo.menu");
    auto colors = Scripted("memo.color");
    SendMessageW(NoteInput(), WM_RBUTTONDOWN, 0, MAKELPARAM(30, 40));
    ASSERT_TRUE(WaitFor([&] { return menu->site != nullptr; }));
    menu->site->FSCommand("openSettingWindow", "");
    ASSERT_TRUE(WaitFor([&] { return colors->site != nullptr; }));
    HWND dialog = ColorDialog();
    // Forgets what was recorded while the dialog opened, so that the lists below hold these
    // presses alone.
    colors->events.clear();

    // Presses in the close box and below the title reach the movie; one on the title drags the dialog, with
    // the window contents shown while it moves and the setting put back after.
    SendMessageW(dialog, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(240, 12));
    SendMessageW(dialog, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 40));
    EXPECT_EQ(MouseEvents(colors), (Lines{"mouse 513 240,12", "mouse 513 100,40"}));
    HWND step = LoopStep::Window();
    BOOL during = FALSE;
    LoopStep::step = [&] { during = DragFullWindows(); };
    // Both messages are queued before the press, because SendMessage does not return until the
    // drag's loop ends. The loop takes them in order: the step reads the setting, then the button
    // release ends the drag.
    PostMessageW(step, WM_APP, 0, 0);
    PostMessageW(dialog, WM_LBUTTONUP, 0, MAKELPARAM(100, 12));
    SendMessageW(dialog, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 12));
    DestroyWindow(step);
    EXPECT_EQ(MouseEvents(colors).size(), 2u) << "the title press is the drag's";
    EXPECT_TRUE(during);
    // The test counts on the setting being off beforehand; were it on already, neither check would
    // show that the drag changed it.
    EXPECT_FALSE(DragFullWindows()) << "put back when the drag ends";

    colors->site->FSCommand("quit", "");
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(dialog); }));
}

TEST_F(MemoCommands, TheMenuOpensAtTheClickAndInsideTheWorkArea) {
    config_->sendButtonShown = false;
    LoadScriptedNote();
    auto menu = Scripted("memo.menu");
    menu->commandsOnStart = {{"loadCompleted", ""}};
    menu->answers["setSndMsgBtn"] = qflash::Value();
    const RECT note = Rect(Note());
    SendMessageW(NoteInput(), WM_RBUTTONDOWN, 0, MAKELPARAM(30, 40));
    HWND window = Menu();
    ASSERT_TRUE(window);
    // The click is given in the coordinates of the note's input window, whose origin is the note's
    // own corner. From 396,180 the menu opens at 426,220 and ends at 573,380, well inside 800 by
    // 560.
    EXPECT_EQ(Rect(window).left, note.left + 30);
    EXPECT_EQ(Rect(window).top, note.top + 40);
    EXPECT_EQ(Rect(window).right - Rect(window).left, 147);
    EXPECT_EQ(Rect(window).bottom - Rect(window).top, 160);
    EXPECT_TRUE(Topmost(window));
    ASSERT_TRUE(WaitFor([&] { return !CallsOf(menu, "setSndMsgBtn").empty(); }));
    EXPECT_EQ(CallsOf(menu, "setSndMsgBtn"), Lines{"0"});

    // A second right click 20 pixels from the work area's right edge, low on the screen, moves the same menu left
    // of and above the point.
    MoveWindow(Note(), 700, 450, 196, 200, FALSE);
    SendMessageW(NoteInput(), WM_RBUTTONDOWN, 0, MAKELPARAM(80, 50));
    EXPECT_EQ(Menu(), window);
    EXPECT_EQ(Rect(window).left, 780 - 147);
    EXPECT_EQ(Rect(window).top, 500 - 160);

    // A left press on the note closes it.
    SendMessageW(NoteInput(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 40));
    // Checked without a wait: the menu is gone by the time the press returns.
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(Menu(), nullptr);
}

TEST_F(MemoCommands, MenuCommandsAndAlwaysOnTop) {
    auto note = LoadScriptedNote();
    auto menu = Scripted("memo.menu");
    auto open = [&] {
        // The same script serves each menu in turn. Without this reset the wait would be satisfied
        // at once by the site of the menu before.
        menu->site = nullptr;
        SendMessageW(NoteInput(), WM_RBUTTONDOWN, 0, MAKELPARAM(30, 40));
        return WaitFor([&] { return menu->site != nullptr; });
    };
    ASSERT_TRUE(open());
    EXPECT_EQ(CallOut(menu, "read", {"showMode"}), "0");
    // The file has no bgColor yet. The note reads 10079487 for the same missing key, so the
    // default depends on which movie asks.
    EXPECT_EQ(CallOut(menu, "read", {"bgColor"}), "0") << "the menu's default";
    HWND window = Menu();
    // The note goes on top and the setting is stored within the call; the menu closes only
    // afterwards, when messages are pumped.
    CallOut(menu, "write", {"showMode", "1"});
    EXPECT_TRUE(Topmost(Note()));
    EXPECT_EQ(Setting("setting", "showMode"), "1");
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(window); })) << "a write closes the menu";

    ASSERT_TRUE(open());
    EXPECT_EQ(CallOut(menu, "read", {"showMode"}), "1");
    CallOut(menu, "write", {"showMode", "0"});
    EXPECT_FALSE(Topmost(Note()));
    ASSERT_TRUE(WaitFor([&] { return Menu() == nullptr; }));

    ASSERT_TRUE(open());
    // The menu holds no text itself, so its command is passed on as a call to the note's movie.
    menu->site->FSCommand("getMsgBody", "");
    EXPECT_EQ(note->calls.back().first, "getMessageInfo");
    // Focus moving to the note keeps the menu; anywhere else closes it.
    window = Menu();
    // For WM_KILLFOCUS, wParam is the window gaining the focus. The pump gives a posted close the
    // chance to arrive before the menu is checked to be still there.
    SendMessageW(window, WM_KILLFOCUS, reinterpret_cast<WPARAM>(Note()), 0);
    PumpOnce();
    EXPECT_TRUE(IsWindow(window));
    SendMessageW(window, WM_KILLFOCUS, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(window); }));

    ASSERT_TRUE(open());
    menu->site->FSCommand("quit", "");
    ASSERT_TRUE(WaitFor([&] { return !unloadAsked_.empty(); }));
}

TEST_F(MemoCommands, AlwaysOnTopIsReadAtStart) {
    // WritePrivateProfileStringA creates a missing file but not a missing folder. All three keys
    // must be in place before the load, as the note reads them when it starts.
    std::filesystem::create_directories(Folder());
    WritePrivateProfileStringA("setting", "showMode", "1", ConfigPath().c_str());
    WritePrivateProfileStringA("position", "x", "12", ConfigPath().c_str());
    WritePrivateProfileStringA("position", "y", "34", ConfigPath().c_str());
    LoadScriptedNote();
    EXPECT_TRUE(Topmost(Note()));
    EXPECT_EQ(Rect(Note()).left, 12);
    EXPECT_EQ(Rect(Note()).top, 34);
    // Moved without a drag, so the new position can reach the file only through the save made as
    // the note stops.
    MoveWindow(Note(), 56, 78, 196, 200, FALSE);
    Unload();
    EXPECT_EQ(Setting("position", "x"), "56");
    EXPECT_EQ(Setting("position", "y"), "78");
}

TEST_F(MemoCommands, TwoUsersKeepSeparateNotes) {
    auto note = LoadScriptedNote();
    CallOut(note, "write", {"content", "u8:first"});
    Unload();
    note->site = nullptr;
    // The id is changed between an unload and a load, since the folder is chosen for the user at
    // load. The second user's "0" shows that the first one's text is not picked up.
    config_->userId = L"456";
    note = LoadScriptedNote();
    EXPECT_EQ(CallOut(note, "read", {"content"}), "0");
    CallOut(note, "write", {"content", "u8:second"});
    Unload();
    EXPECT_EQ(Setting("setting", "content", "123"), "u8:first");
    EXPECT_EQ(Setting("setting", "content", "456"), "u8:second");
}

TEST_F(MemoCommands, AUserIdThatIsNoPlainNameGetsNoNote) {
    // Used as a folder name, an empty id would put config.ini straight into memo.MyMemo, ".."
    // would lead out of it, and "a/b" would make nested folders.
    for (const wchar_t* id : {L"", L"..", L"a/b"}) {
        config_->userId = id;
        EXPECT_EQ(Load(), E_FAIL) << Utf8(id);
        EXPECT_EQ(Note(), nullptr) << Utf8(id);
        // Called after a failed load too, so each id starts from the same state.
        Unload();
    }
    EXPECT_FALSE(std::filesystem::exists(root_ / "memo.MyMemo" / "a")) << "no folder from the id";
    EXPECT_FALSE(std::filesystem::exists(root_ / "memo.MyMemo" / "config.ini")) << "no note shared by all users";
}

TEST_F(MemoCommands, DraggingByTheStripShowsContentsAndPutsTheSettingBack) {
    auto note = LoadScriptedNote();
    HWND step = LoopStep::Window();
    // A press below the strip is the movie's.
    SendMessageW(NoteInput(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 50));
    EXPECT_EQ(MouseEvents(note), Lines{"mouse 513 20,50"});

    // A press on the strip drags the note, in a loop of its own until the button is released, with the contents
    // shown; the setting goes back when the drag ends, though the note did not move.
    BOOL during = FALSE;
    LoopStep::step = [&] { during = DragFullWindows(); };
    PostMessageW(step, WM_APP, 0, 0);
    // The release goes to the note, the window being dragged, not to the input window that took
    // the press.
    PostMessageW(Note(), WM_LBUTTONUP, 0, 0);
    SendMessageW(NoteInput(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 5));
    EXPECT_TRUE(during);
    EXPECT_FALSE(DragFullWindows());
    EXPECT_EQ(MouseEvents(note), Lines{"mouse 513 20,50"}) << "the strip's press is the drag's";

    // Unloaded while it drags: the setting goes back with the note.
    HWND window = Note();
    // No button release is posted this time. Destroying the note must itself end the drag's loop,
    // or the SendMessage below would never return.
    LoopStep::step = [&] {
        during = DragFullWindows();
        Unload();
    };
    PostMessageW(step, WM_APP, 0, 0);
    SendMessageW(NoteInput(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 5));
    EXPECT_TRUE(during);
    EXPECT_FALSE(DragFullWindows());
    EXPECT_FALSE(IsWindow(window));
    DestroyWindow(step);
}

}  // namespace
}  // namespace quillo::test

// The real note and menu as the user works them: the send button and the menu's send item hand the note's text,
// every character kept, to a conversation; the menu's first item switches always on top and its last one asks the
// host to unload the note.
#include <QPlainTextEdit>

#include "tests/addins/memo/MemoHost.h"
#include "tests/support/QtUiEnvironment.h"

namespace quillo::test {
namespace {

class MemoFlows : public MemoHost {
protected:
    static void Click(HWND window, int x, int y) {
        SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    }
    // The menu opened on the note, once its movie has started (its pixels then take clicks).
    HWND OpenMenu() {
        SendMessageW(NoteInput(), WM_RBUTTONDOWN, 0, MAKELPARAM(40, 60));
        HWND menu = Menu();
        const RECT at = Rect(menu);
        EXPECT_TRUE(WaitFor([&] {
            return IsWindow(menu) && SendMessageW(menu, WM_NCHITTEST, 0, MAKELPARAM(at.left + 5, at.top + 5)) == HTCLIENT;
        }));
        return menu;
    }
    static int Item(int index) { return 8 + index * 36 + 17; }
};

TEST_F(MemoFlows, TheSendButtonAndTheMenuSendTheTextWhole) {
    QPlainTextEdit* editor = LoadNote();
    ASSERT_TRUE(editor);
    editor->setPlainText(QString::fromStdWString(L"买牛奶\n\U0001F95B 2L"));
    ASSERT_TRUE(WaitFor([&] { return Called("GetSendButtonState(123)"); }));
    Click(NoteInput(), 160, 184);
    EXPECT_TRUE(Called("OpenConversation(123,买牛奶\n\U0001F95B 2L,1,1,1,)"));

    const size_t before = Calls().size();
    HWND menu = OpenMenu();
    ASSERT_TRUE(menu);
    Click(menu, 60, Item(1));  // 发送到手机
    ASSERT_GT(Calls().size(), before);
    EXPECT_EQ(Calls().back(), "OpenConversation(123,买牛奶\n\U0001F95B 2L,1,1,1,)");
}

TEST_F(MemoFlows, TheMenuSwitchesAlwaysOnTopAndClosesTheNote) {
    ASSERT_TRUE(LoadNote());
    HWND menu = OpenMenu();
    ASSERT_TRUE(menu);
    Click(menu, 60, Item(0));  // 置顶
    EXPECT_TRUE(Topmost(Note()));
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(menu); }));
    menu = OpenMenu();
    Click(menu, 60, Item(0));  // 取消置顶
    EXPECT_FALSE(Topmost(Note()));
    EXPECT_EQ(Setting("setting", "showMode"), "0");

    menu = OpenMenu();
    Click(menu, 60, Item(3));  // 关闭便笺
    ASSERT_TRUE(WaitFor([&] { return !unloadAsked_.empty(); }));
    EXPECT_EQ(unloadAsked_, Lines{"memo.MyMemo"});
}

TEST_F(MemoFlows, WithoutTheSendButtonTheMenuSendsNothing) {
    config_->sendButtonShown = false;
    QPlainTextEdit* editor = LoadNote();
    ASSERT_TRUE(editor);
    editor->setPlainText("text");
    Click(NoteInput(), 160, 184);
    HWND menu = OpenMenu();
    ASSERT_TRUE(menu);
    Click(menu, 60, Item(1));
    for (const auto& line : Calls()) EXPECT_EQ(line.find("OpenConversation"), std::string::npos) << line;
}

}  // namespace
}  // namespace quillo::test

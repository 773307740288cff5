// What an editor tells its page: the send and close keys by the send setting and the kind, the Alt keys, the
// input's change notices (none while it is destroyed), and the context menus of the kinds with their commands.
#include <QClipboard>
#include <QGuiApplication>

#include <qwin32ui.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MenuManager.h"
#include "PaxUiTest.h"
#include "QuilloPAx/Main/util/XMLProfile.h"
#include "RichEdit/ZqRichEdit.h"
#include "tests/QuilloPAx/biz/MenuEntries.h"
#include "tests/support/InputScript.h"
#include "tests/support/QtUiEnvironment.h"
#include "tests/support/ReflectingParent.h"

namespace quillo::test {
namespace {

// The editors report to their parent window, which records each message as a line of text; the
// tests press keys or send messages and then read the lines added since. Menus are never really
// shown: a handler takes the place of tracking them and answers with the command to run. That
// handler, the configuration and the menu manager outlive a single test, so whatever a test sets
// there has to be undone.
class PaxEditorKeys : public PaxUi {
protected:
    void SetUp() override {
        PaxUi::SetUp();
        parent = std::make_unique<ReflectingParent>(RECT{40, 40, 440, 340});
    }
    void TearDown() override {
        // A test's handler may refer to that test's local variables, so it must be gone before
        // anything else can open a menu.
        qwin32::SetMenuTrackHandler(nullptr);
        CConfigManager::Instance().Clear();
        editors.clear();
        parent.reset();
        PaxUi::TearDown();
    }
    CZqRichEdit& Make(int kind) {
        editors.push_back(std::make_unique<CZqRichEdit>());
        RECT rect{10, 10, 310, 210};
        EXPECT_TRUE(editors.back()->Create(parent->hwnd, rect, kind));
        return *editors.back();
    }
    // The page's messages from the editors (notifications of the control left out).
    std::vector<std::string> Requests(const std::string& prefix = "1102") {
        std::vector<std::string> out;
        for (const std::string& line : parent->Take()) {
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        }
        return out;
    }
    static std::wstring Text(HWND window) {
        // One character more makes room for the terminating null, which the second resize cuts off
        // again by the length really copied.
        std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
        text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
        return text;
    }

    InputScript input{QtUiEnvironment::Ticks()};
    std::unique_ptr<ReflectingParent> parent;
    std::vector<std::unique_ptr<CZqRichEdit>> editors;
};

TEST_F(PaxEditorKeys, EnterAndCtrlEnterSendOrBreakTheLineBySettingAndKind) {
    struct Case {
        std::optional<int> hotKey;
        bool enterSends;
    };
    // Only the value 2 swaps the keys, so that Ctrl+Enter sends. Without a setting, or with 0, 1
    // or 3, Enter sends.
    const Case cases[] = {{std::nullopt, true}, {0, true}, {1, true}, {2, false}, {3, true}};
    for (const Case& c : cases) {
        for (int kind : {kEditInput, kEditOutput, kEditHistory, kEditShortText}) {
            SCOPED_TRACE(testing::Message() << "hot key " << (c.hotKey ? *c.hotKey : -1) << " kind " << kind);
            // Clearing first makes the case without a value run with the setting really absent,
            // not with the one left by the case before.
            CConfigManager::GetCurUserConfig().Clear();
            if (c.hotKey) CConfigManager::GetCurUserConfig().SetInt(L"Conversation", L"SendMsgHotKey", *c.hotKey, false);
            CZqRichEdit& editor = Make(kind);
            editor.SetFocus();
            // This drops what creating and focusing the editor reported, so only the keys below
            // are counted.
            parent->Take();
            const bool handles = kind == kEditInput || kind == kEditOutput;
            const LONG before = GetWindowTextLengthW(editor);
            input.Keys("Enter");
            std::vector<std::string> requests = Requests("11026");
            EXPECT_EQ(requests.size(), handles && c.enterSends ? 1u : 0u) << testing::PrintToString(requests);
            if (!requests.empty()) {
                EXPECT_EQ(requests[0].rfind("11026 13 ", 0), 0u) << requests[0];
            }
            if (kind != kEditOutput && kind != kEditHistory) {
                // In the short text Enter always breaks the line, because that kind sends nothing.
                // In the input it does so only with setting 2; otherwise the key is used up by
                // sending and the length stays the same.
                EXPECT_EQ(GetWindowTextLengthW(editor) > before, !(handles && c.enterSends)) << "a line break";
            }
            input.Keys("Ctrl+Enter");
            requests = Requests("11026");
            // This is the mirror of Enter: for the input with setting 2, Enter gives no request
            // and Ctrl+Enter gives one, still with key code 13.
            EXPECT_EQ(requests.size(), handles && !c.enterSends ? 1u : 0u);
            if (!requests.empty()) {
                EXPECT_EQ(requests[0].rfind("11026 13 ", 0), 0u) << requests[0];
            }
            input.Keys("Escape");
            requests = Requests("11026");
            EXPECT_EQ(requests.size(), handles ? 1u : 0u);
            if (!requests.empty()) {
                EXPECT_EQ(requests[0].rfind("11026 27 ", 0), 0u) << requests[0];
            }
            // Only the window goes here. The editor object stays in the list until TearDown, so
            // the reference is still good.
            editor.DestroyWindow();
        }
    }
}

TEST_F(PaxEditorKeys, AltLettersAskForSendOrFileActionsInEveryKindAndCtrlDDeletesInTheInput) {
    for (int kind : {kEditInput, kEditHistory, kEditShortText}) {
        SCOPED_TRACE(kind);
        CZqRichEdit& editor = Make(kind);
        editor.SetFocus();
        parent->Take();
        // Seven letters give six requests, as x means nothing. S and s are passed on with their
        // own codes, 83 and 115, while a, C, d and T become 3, 1, 2 and 6 whatever their case. Bit
        // 29 of the last argument says that Alt is held down.
        for (WPARAM c : {'S', 's', 'a', 'C', 'd', 'T', 'x'}) editor.SendMessage(WM_SYSCHAR, c, 0x20380001);
        EXPECT_EQ(Requests(), (std::vector<std::string>{"11026 83 8248", "11026 115 8248", "11026 8208 3",
                                                        "11026 8208 1", "11026 8208 2", "11026 8208 6"}));
        editor.DestroyWindow();
    }
    CZqRichEdit& chat = Make(kEditInput);
    chat.SetFocus();
    chat.ReplaceSel(L"abcdef", FALSE);
    chat.SetSel(1, 3);
    input.Keys("Ctrl+D");
    EXPECT_EQ(Text(chat), L"adef");
    CZqRichEdit& history = Make(kEditHistory);
    history.ReplaceSel(L"abcdef", FALSE);
    history.SetFocus();
    history.SetSel(1, 3);
    // The same keys on the same selection leave the history as it was, although the program itself
    // could put text into it.
    input.Keys("Ctrl+D");
    EXPECT_EQ(Text(history), L"abcdef");
}

TEST_F(PaxEditorKeys, TheInputTellsItsPageOfChangesButNotWhileItIsDestroyed) {
    CZqRichEdit& editor = Make(kEditInput);
    CZqRichEdit& shortText = Make(kEditShortText);
    parent->Take();
    editor.SetFocus();
    input.Commit(L"a");
    EXPECT_EQ(Requests(), std::vector<std::string>{"11025 0 0"});
    shortText.SetFocus();
    input.Commit(L"b");
    EXPECT_EQ(Requests(), std::vector<std::string>{"11028 0 0"});
    // Hidden, the short text still takes the new text but no longer reports it.
    shortText.ShowWindow(SW_HIDE);
    shortText.ReplaceSel(L"c", FALSE);
    EXPECT_TRUE(Requests().empty()) << "a hidden short text";
    // The input still holds the "a" from above, so clearing it is a real change that would be
    // reported if destruction did not hold the notice back.
    editor.DestroyWindow();
    EXPECT_TRUE(Requests().empty()) << "the clear while destroyed";
}

TEST_F(PaxEditorKeys, EachKindShowsItsMenuWithItemsGreyedAndItsCommandsAct) {
    CMenuManager& menus = CMenuManager::Instance();
    struct Shown {
        std::vector<std::wstring> items;
        std::vector<std::wstring> greyed;
    };
    std::optional<Shown> shown;
    std::wstring choose;
    // This runs inside the right click, so shown is filled in by the time rightClick returns. It
    // lists the known entries in the order of the menu and skips the rest, such as separators. The
    // return value acts as the user's pick, with 0 for a menu closed without one.
    qwin32::SetMenuTrackHandler([&](HMENU menu, UINT, POINT, HWND) -> UINT {
        Shown s;
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            const UINT command = GetMenuItemID(menu, i);
            for (const wchar_t* id : {L"ID_RICHEDIT_REDO", L"ID_RICHEDIT_CUT", L"ID_RICHEDIT_COPY", L"ID_RICHEDIT_PASTE",
                                      L"ID_RICHEDIT_DELETE", L"ID_RICHEDIT_SELECTALL", L"ID_RICHEDIT_FONT",
                                      L"ID_RICHEDIT_SENDTOPHONE", L"ID_COPY"}) {
                if (menus.GetCommandId(id) != static_cast<int>(command)) continue;
                s.items.push_back(id);
                if (GetMenuState(menu, command, MF_BYCOMMAND) & MF_GRAYED) s.greyed.push_back(id);
            }
        }
        shown = s;
        return choose.empty() ? 0 : static_cast<UINT>(menus.GetCommandId(choose));
    });
    auto rightClick = [&](CZqRichEdit& editor, const std::wstring& command) {
        // Resetting first makes an editor that opens no menu leave shown empty, instead of with
        // the menu of the click before.
        shown.reset();
        choose = command;
        editor.SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(20, 20));
    };

    // Text on the clipboard: the input offers to paste it.
    QGuiApplication::clipboard()->setText(QStringLiteral("粘贴"));
    CZqRichEdit& chat = Make(kEditInput);
    rightClick(chat, L"");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->greyed, (std::vector<std::wstring>{L"ID_RICHEDIT_REDO", L"ID_RICHEDIT_CUT", L"ID_RICHEDIT_COPY",
                                                        L"ID_RICHEDIT_DELETE", L"ID_RICHEDIT_SELECTALL"}));
    chat.ReplaceSel(L"hello", TRUE);
    rightClick(chat, L"ID_RICHEDIT_SELECTALL");
    CHARRANGE all{};
    chat.GetSel(all);
    EXPECT_EQ(all.cpMin, 0);
    EXPECT_EQ(all.cpMax, 5);
    // The whole text is still selected from the command before, so deleting the selection empties
    // the input.
    rightClick(chat, L"ID_RICHEDIT_DELETE");
    EXPECT_EQ(Text(chat), L"");
    // The menu was recorded before its command ran, when there was a selection and an edit to
    // undo, so nothing but paste may be greyed; that depends on the clipboard.
    EXPECT_TRUE(shown->greyed.empty() || shown->greyed == std::vector<std::wstring>{L"ID_RICHEDIT_PASTE"});

    CZqRichEdit& output = Make(kEditOutput);
    rightClick(output, L"");
    ASSERT_TRUE(shown);
    // Nothing is selected yet, and the entry for sending to the phone is missing altogether, not
    // greyed.
    EXPECT_EQ(shown->items, (std::vector<std::wstring>{L"ID_RICHEDIT_COPY", L"ID_RICHEDIT_SELECTALL"}));
    std::wstring twoHundred;
    for (int i = 0; i < 200; ++i) twoHundred += static_cast<wchar_t>(i % 2 ? L'手' : L'a' + i % 26);
    output.ReplaceSel(twoHundred.c_str(), FALSE);
    output.SetSel(0, -1);
    parent->Take();
    rightClick(output, L"ID_RICHEDIT_SENDTOPHONE");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->items.back(), L"ID_RICHEDIT_SENDTOPHONE");
    const std::vector<std::string> requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    std::string first180 = "11026 11027 ";
    // The limit counts characters, not bytes: the 180 are 90 letters and 90 Chinese characters,
    // which come to 360 bytes in UTF-8.
    for (int i = 0; i < 180; ++i) first180 += i % 2 ? "手" : std::string(1, static_cast<char>('a' + i % 26));
    EXPECT_EQ(requests[0], first180);

    CZqRichEdit& history = Make(kEditHistory);
    rightClick(history, L"");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->items, std::vector<std::wstring>{L"ID_COPY"});
    EXPECT_EQ(shown->greyed, std::vector<std::wstring>{L"ID_COPY"});

    for (int kind : {kEditInfo, kEditShortText}) {
        rightClick(Make(kind), L"");
        EXPECT_FALSE(shown) << "kind " << kind << " has no menu";
    }
    chat.EnableMenu(false);
    // This editor showed its menu above, so only the switch can be what keeps it away now.
    rightClick(chat, L"");
    EXPECT_FALSE(shown);
}

// An editor's menu handler goes with the editor: a menu shown under its key after it went reaches nothing, and a
// handler another window registered under the key of an editor since stays when that editor goes.
TEST_F(PaxEditorKeys, AMenusHandlerGoesWithItsEditor) {
    qwin32::SetMenuTrackHandler([](HMENU, UINT, POINT, HWND) -> UINT { return 0; });
    // A right click makes each editor open its menu once and register its handler under the key of
    // that menu.
    for (int kind : {kEditInput, kEditOutput}) Make(kind).SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(20, 20));
    std::vector<std::wstring> heard;
    // This takes over the output's key while the output still exists. When the editor goes, it
    // must notice that the handler is no longer its own and leave it there.
    CMenuManager::Instance().SetHandler(L"RichEditOutput.xml", [&](const std::wstring& id) { heard.push_back(id); });
    editors.clear();
    for (const wchar_t* key : {L"RichEditInput.xml", L"RichEditOutput.xml"}) PickUnder(key);
    // Two picks but one heard: the one under the input's key finds no handler any more, and the
    // one under the output's key reaches the handler set above.
    EXPECT_EQ(heard, std::vector<std::wstring>{L"ID_OTHER"});
    // The handler refers to the local list and TearDown does not remove it, so it has to go before
    // the list does.
    CMenuManager::Instance().SetHandler(L"RichEditOutput.xml", nullptr);
}

}  // namespace
}  // namespace quillo::test

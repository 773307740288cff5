// Two clients chat through the local service as their users do: this process is A (900001) and a second process
// of this program B (900002), both over the real libzqlib.so. A picks bold red 宋体 with the font button, types
// "你好，Quillo:)" and Enter; B's client opens the chat hidden and tells its container, which raises it; B's output
// shows A's header, the body in A's format and one emoticon; B answers "收到 :D" with Enter and A's output shows
// it. Both windows are compared with their references, their time stamps set to "00:00" first (they come from the
// wall clocks of the two processes and the service).
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <richedit.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "QuilloPAx/Main/util/HostText.h"
#include "QuilloPAx/UI/two_person_chat_page.h"
#include "QuilloPAx/biz/Conversation/ChatDialog/ChatDialog.h"
#include "QuilloPAx/biz/Conversation/Controller/Conversation.h"
#include "QuilloPAx/biz/Conversation/Controller/ConversationController.h"
#include "sim/lib/SimSeed.h"
#include "tests/QuilloPAx/UI/PaxUiTest.h"
#include "tests/QuilloPAx/e2e/ClientUnderTest.h"
#include "tests/QuilloPAx/e2e/TwoClientFixture.h"

namespace quillo::test {
namespace {

constexpr char kPeerMode[] = "QUILLO_E2E_CHAT_PEER";

// An editor's text with each embedded object as one character, as positions count them.
std::wstring EditorText(CZqRichEdit& editor) {
    GETTEXTLENGTHEX count{GTL_DEFAULT, 1200};
    const auto length = editor.SendMessage(EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&count), 0);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    GETTEXTEX get{};
    get.cb = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    get.flags = GT_DEFAULT;
    get.codepage = 1200;
    const auto got = editor.SendMessage(EM_GETTEXTEX, reinterpret_cast<WPARAM>(&get), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(got));
    return text;
}

int Objects(CZqRichEdit& editor) {
    GETTEXTLENGTHEX count{GTL_DEFAULT, 1200};
    const auto length = static_cast<LONG>(editor.SendMessage(EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&count), 0));
    int n = 0;
    for (LONG i = 0; i < length; ++i) n += editor.IsObjectAt(i) ? 1 : 0;
    return n;
}

// Each header's "说(HH:MM)" becomes "说(00:00)", so that pictures do not depend on the time of day.
void ClearTimes(CZqRichEdit& editor) {
    const std::wstring text = EditorText(editor);
    for (size_t at = text.find(L" 说("); at != std::wstring::npos; at = text.find(L" 说(", at + 1)) {
        editor.SetSel(static_cast<LONG>(at + 3), static_cast<LONG>(at + 8));
        editor.ReplaceSel(L"00:00", FALSE);
    }
}

// The page of the one chat of this client.
two_person_chat_page* OnlyChatPage() {
    const auto& chats = Biz::CConversationController::Instance().Conversations();
    if (chats.size() != 1 || !chats[0]->GetChatDialog()) return nullptr;
    return chats[0]->GetChatDialog()->GetPage().get();
}

// A's side: the service in this process and A's client; B is a second process of this program.
class TwoClientChat : public TwoClientFixture {
protected:
    void SetUp() override {
        TwoClientFixture::SetUp();
        StartServiceAndSignInA("quillopax-chat-", DemoSeed(true));
    }
    void TearDown() override {
        qwin32::SetStandardDialogHandler(nullptr);
        TwoClientFixture::TearDown();
    }

    // Starts B: this program running its peer test, which saves its window's picture where the environment says.
    void StartPeer() {
        peer = std::make_unique<SecondClientProcess>(
            std::vector<std::string>{"--gtest_filter=TwoClientChatPeer.DISABLED_B", "--gtest_also_run_disabled_tests"},
            std::vector<std::string>{std::string(kPeerMode) + "=" + (folder / "b.png").string()});
        ASSERT_TRUE(peer->Started());
    }
    // B's next line that begins with prefix (the rest of it); "(ended)" when B ended first.
    std::string PeerLine(const std::string& prefix) { return peer->Line(prefix); }
};

TEST_F(TwoClientChat, AFormattedMessageWithAnEmoticonReachesBsRaisedWindowAndBAnswers) {
    StartPeer();
    ASSERT_EQ(PeerLine("signed-in"), "") << peer->output;

    // A opens the chat as the container does, picks bold red 宋体 with the font button and sends with Enter.
    ASSERT_TRUE(CQuilloMain::Instance().ComOpenChatDialog(L"900002", 1));
    two_person_chat_page* page = OnlyChatPage();
    ASSERT_TRUE(page);
    InputScript::Pump();
    qwin32::StandardDialogAnswer font;
    font.accepted = true;
    wcscpy(font.font.lfFaceName, L"宋体");
    font.font.lfWeight = FW_BOLD;
    font.pointSize = 100;
    font.color = RGB(255, 0, 0);
    int fontDialogs = 0;
    qwin32::SetStandardDialogHandler([&](const qwin32::StandardDialogRequest& request) {
        ++fontDialogs;
        EXPECT_EQ(request.kind, qwin32::StandardDialogRequest::Kind::Font);
        return font;
    });
    Click(page->font_button());
    EXPECT_EQ(fontDialogs, 1);
    SetFocus(page->input_editor().m_hWnd);
    input.Commit(L"你好，Quillo:)");
    input.Keys("Enter");
    EXPECT_EQ(EditorText(page->input_editor()), L"");

    // B heard of the message, raised its window and shows it as A wrote it.
    const std::string document = PeerLine("message ");
    EXPECT_NE(document.find("ChatFlag=\"1\""), std::string::npos) << document;
    EXPECT_NE(document.find("HaveLadderWnd=\"1\""), std::string::npos) << document;
    EXPECT_EQ(PeerLine("raised "), "1");
    EXPECT_EQ(PeerLine("output "), "小明 说(00:00):  |你好，Quillo:)") << peer->output;
    EXPECT_EQ(PeerLine("objects "), "1");
    EXPECT_EQ(PeerLine("body "), "宋体 bold ff0000");
    ASSERT_EQ(PeerLine("answered"), "") << peer->output;

    CZqRichEdit& output = page->output_editor();
    ASSERT_TRUE(client->WaitFor([&] { return EditorText(output).find(L"收到") != std::wstring::npos; }));
    ClearTimes(output);
    ExpectMatchesReference(Grab(page->window()), "chat_two_clients_a");
    const QImage b(QString::fromStdString((folder / "b.png").string()));
    ASSERT_FALSE(b.isNull());
    ExpectMatchesReference(b, "chat_two_clients_b");

}

// B's side, run only as the second process of the test above: it prints what it sees, one line each, saves its
// window's picture where the environment says and stays signed in until its standard input ends.
class TwoClientChatPeer : public PaxUi {};

TEST_F(TwoClientChatPeer, DISABLED_B) {
    const char* picture = std::getenv(kPeerMode);
    if (!picture) GTEST_SKIP() << "runs as the second client of TwoClientChat only";
    factory->get_resources()->set_folder((installDir / "theme" / "default").wstring().c_str());
    ASSERT_TRUE(RegisterLinkedGifview());
    ClientUnderTest client(installDir.wstring());
    client.SignIn(L"900002", L"demo-pass-2");
    ASSERT_TRUE(client.WaitForEvent(L"OnUserStateChange(1)"));
    std::printf("signed-in\n");
    std::fflush(stdout);

    // The first message opens the chat hidden; the container raises it with the identity it was told.
    std::vector<std::wstring> messages;
    ASSERT_TRUE(client.WaitFor([&] {
        messages = client.events.Starting(L"OnComNormalMsg(");
        return !messages.empty();
    }));
    std::string document = Util::WideToUtf8(messages[0]);
    for (char& c : document) c = c == '\n' ? ' ' : c;
    std::printf("message %s\n", document.c_str());
    two_person_chat_page* page = OnlyChatPage();
    ASSERT_TRUE(page);
    // A two-person chat (ChatFlag 1) is raised by the sender's number.
    CQuilloMain::Instance().ComOpenChatDialog(L"900001", 1);
    InputScript::Pump();
    const HWND window = page->window()->get_hwnd();
    std::printf("raised %d\n", IsWindowVisible(window) && !IsIconic(window) ? 1 : 0);

    CZqRichEdit& output = page->output_editor();
    ClearTimes(output);
    std::string shown = Util::WideToUtf8(output.GetTextWithShortcuts(0, -1));
    for (char& c : shown) c = c == '\r' || c == '\n' ? '|' : c;
    std::printf("output %s\n", shown.c_str());
    std::printf("objects %d\n", Objects(output));
    const std::wstring text = EditorText(output);
    const size_t body = text.find(L"你好");
    ASSERT_NE(body, std::wstring::npos);
    output.SetSel(static_cast<LONG>(body), static_cast<LONG>(body + 1));
    CHARFORMAT2W format{};
    output.GetSelectionCharFormat(format);
    std::printf("body %s %s %06lx\n", Util::WideToUtf8(format.szFaceName).c_str(),
                (format.dwEffects & CFE_BOLD) ? "bold" : "normal",
                static_cast<unsigned long>(GetRValue(format.crTextColor) << 16 | GetGValue(format.crTextColor) << 8 |
                                           GetBValue(format.crTextColor)));
    output.SetSel(-1, -1);
    InputScript::Pump();
    ASSERT_TRUE(qwin32::GrabWindowToPng(window, picture));

    SetFocus(page->input_editor().m_hWnd);
    input.Commit(L"收到 :D");
    input.Keys("Enter");
    std::printf("answered\n");
    std::fflush(stdout);
    ClientUnderTest::WaitFor([] {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        return ::poll(&in, 1, 0) > 0;
    });
}

}  // namespace
}  // namespace quillo::test

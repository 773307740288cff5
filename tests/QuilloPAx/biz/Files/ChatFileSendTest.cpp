// Sending files from a chat window: every refusal with its box (a sixth transfer from the button, a drop, the
// container and a capture; refused extensions in any case; empty files; the size limits of two-person and
// multi-party chats), what reaches ZqStartFileSending, a start the core refuses, and Esc asking before it cancels
// running transfers.
#include "FilesFixture.h"

#include "QuilloPAx/biz/Conversation/ChatDialog/ChatDialogEvent.h"

namespace quillo::test {
namespace {

// Sends files from a chat and checks what the user sees against what reaches the core. A test
// opens a chat, makes a file of a chosen size with Source and sends it, then reads the message
// boxes in boxes, the calls logged by the fake core and the text in the output editor. Boxes are
// answered by the fixture's hook from answers, with OK when that is empty, so a Cancel has to be
// queued before the action that raises the box. The recordings pile up from step to step, which is
// why they are cleared just before a step whose calls are counted.
class ChatFileSend : public FilesTest {};

TEST_F(ChatFileSend, RefusesWithTheRightBoxOrSends) {
    const std::wstring kRisk = L"该文件可能存在安全隐患，为了保护您和您好友的系统安全，将不会发送！";
    // Sizes sit on both sides of each limit: 10485760 bytes is exactly 10 MB and goes out in a
    // multi-party chat, one byte more is refused; a two-person chat takes 2147483647 and refuses
    // 2147483648. The mixed-case names hold the extension check to ignoring case.
    const struct {
        const char* name;
        uintmax_t size;
        bool multiParty;
        std::wstring box, caption;  // empty: sent
    } cases[] = {
        {"report.JS", 10, false, kRisk, L"Quillo企业版"},
        {"setup.Exe", 10, false, kRisk, L"Quillo企业版"},
        {"notes.HtMl", 10, false, kRisk, L"Quillo企业版"},
        {"README", 10, false, L"", L""},
        {"empty.js.txt", 0, false, L"文件内容为空！", L"警告!"},
        {"limit.bin", 10485760, true, L"", L""},
        {"over.bin", 10485761, true, L"共享文件最大不能超过10MB", L"Quillo企业版"},
        {"big.bin", 2147483647, false, L"", L""},
        {"huge.bin", 2147483648ULL, false, L"共享文件最大不能超过2.00G", L"Quillo企业版"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto chat = c.multiParty ? OpenMultiParty() : Open(kZhang);
        ASSERT_TRUE(chat);
        boxes.clear();
        // Drops whatever opening the chat logged, so the counts below belong to this one send.
        core.ClearLines();
        const fs::path file = Source(c.name, c.size);
        chat->GetChatDialog()->OpenFileTransfer(file.wstring());
        if (c.box.empty()) {
            EXPECT_TRUE(boxes.empty());
            const auto sent = Calls({L"ZqStartFileSending"});
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0], L"ZqStartFileSending(1, " + std::to_wstring(chat->GetCurrentDialog()) + L", \"" +
                                   file.wstring() + L"\", 0, 0)");
            EXPECT_TRUE(chat->HasFileTransfers());
            EXPECT_NE(Output(chat).find(L"发送文件:"), std::wstring::npos);
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, c.box);
            EXPECT_EQ(boxes[0].caption, c.caption);
            EXPECT_EQ(core.Count(L"ZqStartFileSending"), 0u);
        }
        // A sent case leaves its transfer running, so the chat is closed here and the next case
        // starts without it.
        controller->CloseAllDialog();
        PumpOnce();
    }
}

TEST_F(ChatFileSend, ASixthRunningTransferIsRefusedFromEveryWay) {
    auto chat = Open(kZhang);
    // No finishing event follows these sends, so all five stay active and fill the limit.
    for (int i = 0; i < 5; ++i) chat->GetChatDialog()->OpenFileTransfer(Source("f" + std::to_string(i), 5).wstring());
    ASSERT_EQ(Files(chat)->ActiveTransferCount(), 5);
    const fs::path sixth = Source("sixth.txt", 5);
    AnswerDialogs(sixth);
    const std::function<void()> ways[] = {
        [&] { Click(Page(chat).control(two_person_chat_page::kSendFile)); },  // the file button
        [&] {  // a dropped file
            // SendMessageW returns only after the handler has run, so the temporary string behind
            // the pointer is still alive while it is read. A posted message would outlive it.
            SendMessageW(Page(chat).get_hwnd(), Biz::CChatDialogEvent::kFileDropped,
                         reinterpret_cast<WPARAM>(sixth.wstring().c_str()), 0);
        },
        [&] { controller->OpenChatDialog(kZhang, false, true, false, L""); },  // the container
        [&] { Click(Page(chat).control(two_person_chat_page::kCapture)); },    // a capture
    };
    for (size_t i = 0; i < std::size(ways); ++i) {
        SCOPED_TRACE(i);
        boxes.clear();
        ways[i]();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, L"同时传送的文件个数不能超过5个。");
        EXPECT_EQ(boxes[0].caption, L"Quillo企业版");
    }
    // The handler stood ready to answer with sixth.txt, so an empty list shows that the button
    // checks the limit before it asks for a file.
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(core.Count(L"ZqStartFileSending"), 5u);
    // One finished: the button asks for a file again and sends it.
    Event(LastTransferId(), chat->GetCurrentDialog(), kFtCompleted);
    boxes.clear();
    // The completion took the active count from five to four, so the button now gets as far as the
    // dialog and the core's total goes from five to six.
    ways[0]();
    EXPECT_TRUE(boxes.empty());
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].flags & (OFN_FILEMUSTEXIST | OFN_HIDEREADONLY), DWORD(OFN_FILEMUSTEXIST | OFN_HIDEREADONLY));
    EXPECT_EQ(core.Count(L"ZqStartFileSending"), 6u);
}

TEST_F(ChatFileSend, AStartTheCoreRefusesLeavesAFailedEntryAndNoItem) {
    auto chat = Open(kZhang);
    core.SetResult("ZqStartFileSending", -1);
    chat->GetChatDialog()->OpenFileTransfer(Source("a.txt", 5).wstring());
    EXPECT_EQ(Files(chat)->Size(), 0u);
    EXPECT_FALSE(chat->HasFileTransfers());
    // The entry's links and keys reach nothing.
    CZqRichEdit& output = Page(chat).output_editor();
    ASSERT_EQ(output.FileActions().size(), 1u);
    // The entry holds its item weakly: the text stays in the output while the item is already
    // gone, and a link command has to cope with that.
    EXPECT_TRUE(output.FileActions()[0].item.expired());
    core.ClearLines();
    output.OnFileLinkCommand(1);
    EXPECT_EQ(core.Count(L"ZqCancelFileTransfer"), 0u);
}

TEST_F(ChatFileSend, EscAsksBeforeClosingAChatWithARunningTransfer) {
    auto chat = Open(kZhang);
    chat->GetChatDialog()->OpenFileTransfer(Source("a.txt", 5).wstring());
    HWND window = Page(chat).get_hwnd();
    // 2 is Cancel: the box is answered inside SendMessageW, and the window must survive it.
    answers = {2};
    SendMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"共享文件还在传输，关闭后将取消传输的文件！确定要关闭窗口吗？");
    EXPECT_TRUE(IsWindow(window));
    const std::wstring id = LastTransferId();
    // Only the cancel caused by the second Esc, which is answered with OK, is to be counted.
    core.ClearLines();
    answers = {1};
    SendMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
    PumpOnce();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(Calls({L"ZqCancelFileTransfer"}), std::vector<std::wstring>{L"ZqCancelFileTransfer(1, \"" + id + L"\")"});
}

}  // namespace
}  // namespace quillo::test

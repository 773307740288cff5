// Files end to end: the client's main object over the real libzqlib.so signs one user in against the local service
// run in this process, and a second user signed in through the library's exports is the peer. The client's chat
// shows the peer's offer, a click on "接收" takes the file into the user's folder with the same bytes, an old file
// the user agrees to replace is replaced once the new one is complete, and a file the peer cancels shows cancelled;
// a file dropped on the client's chat window reaches the peer whole.
#include <gtest/gtest.h>

#include <GifviewCtl.h>
#include <qquilloui.h>
#include <qwin32ui.h>
#include <richedit.h>

#include <QMimeData>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <zqlib/ZqConversation.h>
#include <zqlib/ZqFileTransfer.h>

#include "QuilloPAx/Main/QuilloMain.h"
#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/HostText.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/MsgValues.h"
#include "QuilloPAx/UI/two_person_chat_page.h"
#include "QuilloPAx/biz/Conversation/ChatDialog/ChatDialog.h"
#include "QuilloPAx/biz/Conversation/Controller/ConversationController.h"
#include "QuilloPAx/biz/FileTransfer/FileTransferManager.h"
#include "QuilloPAx/biz/Settings/FileTransferPath.h"
#include "tests/QuilloPAx/biz/e2e/ExportAgent.h"
#include "tests/QuilloPAx/biz/e2e/ServiceE2e.h"
#include "tests/support/ClipboardDoubles.h"

namespace quillo::test {
namespace {

namespace fs = std::filesystem;

bool WaitFor(const std::function<bool()>& done) { return ClientUnderTest::WaitFor(done); }

// Whether the agent comes to see the contact (by id, or by user id when the id is 0) online.
bool SeesOnline(int32_t agent, int32_t contact, const std::wstring& userId = L"") {
    return WaitFor([&] {
        _ZqContactList* list = ZqQueryContactList(agent);
        bool online = false;
        for (int32_t i = 0; list && i < list->count; ++i) {
            const _ZqContactCatalog& item = list->items[i];
            const bool named = contact != 0 ? item.contactId == contact : item.userId && userId == item.userId;
            online |= named && item.basicPresence >= 100 && item.basicPresence <= 999;
        }
        ZqFreeContactList(list);
        return online;
    });
}

// The states the export agent's slot 20 reported, per transfer id, in their order.
std::map<std::wstring, std::vector<int32_t>>& AgentStates() {
    static std::map<std::wstring, std::vector<int32_t>> states;
    return states;
}

std::string Pattern(size_t size, int seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 13 + seed) % 251);
    return bytes;
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The transfer cards are embedded as the animated image control, which the test program's folder does not hold:
// the one linked in is registered instead.
void RegisterGifview() {
    static const bool registered = [] {
        CoInitialize(nullptr);
        return DllRegisterServer() == S_OK;
    }();
    ASSERT_TRUE(registered);
}

class FilesE2e : public ServiceE2e {
protected:
    void SetUp() override {
        PaxUi::SetUp();
        UseBoxFont();
        RegisterGifview();
        sim::TSimStartOptions options;
        options.seed = Seed();
        StartService("quillo-files-e2e", options);
        StartClient();
        AgentStates().clear();
        // Boxes are answered OK, as the user agreeing.
        qquilloui::SetModalHook([this](const std::wstring& layout, ns_quillo_ui::iwindow* w) {
            if (layout.find(L"msgbox") == std::wstring::npos) return;
            boxes.push_back(w->get_root()->find_child(4)->get_text());
            w->get_root()->find_child(2)->get_event_source()->fire(ns_quillo_ui::kEventCommand, 2, 0);
        });
        transfers = MsgMgr::Connect(
            FILE_TRANSFER_MSG,
            [this](unsigned long, boost::any value) {
                if (const auto* e = boost::any_cast<MsgValue::FileTransfer>(&value))
                    received[boost::get<0>(*e) ? boost::get<0>(*e) : L""].push_back(boost::get<3>(*e));
            },
            0);
    }
    void TearDown() override {
        chatB.reset();
        transfers.disconnect();
        qquilloui::SetModalHook(nullptr);
        ServiceE2e::TearDown();
    }

    // The demo seed's A (100001) and B (100002, no sign-on code), who list each other.
    static sim::TSimSeed Seed() {
        sim::TSimSeed seed = DemoSeed();
        seed.users[1].verification.sso = "none";
        return seed;
    }

    void SignIn(const wchar_t* sid, const wchar_t* password) {
        client->SignIn(sid, password);
        ASSERT_TRUE(client->WaitForEvent(L"OnUserStateChange(1)"));
    }

    // A's chat with the contact, opened once A sees the contact online: a chat opened before sets up no dialog,
    // and a file offer needs one.
    static zq_im_conversation_t OpenChat(ExportAgent& a, int32_t contact) {
        if (!SeesOnline(a.agent, contact)) return 0;
        const zq_im_conversation_t chat = ZqOpenConversation(a.agent, 1, &contact);
        if (chat) ZqSendImMessage(a.agent, ZqQueryCurrentDialog(a.agent, chat), L"文件", 0);
        return chat;
    }
    // A offers the file in the chat's current dialog once the chat is up: the transfer's id.
    static std::wstring Offer(ExportAgent& a, zq_im_conversation_t chat, const fs::path& file) {
        std::wstring id;
        int32_t result = 0;
        WaitFor([&] {
            const wchar_t* started = nullptr;
            const int32_t dialog = ZqQueryCurrentDialog(a.agent, chat);
            result = ZqStartFileSending(a.agent, dialog, file.wstring().c_str(), 0, 0, nullptr, &started);
            if (result != 0) return false;
            id = started ? started : L"";
            return true;
        });
        EXPECT_EQ(result, 0);
        return id;
    }
    // B's transfer item of that id, once an offer made it.
    static std::shared_ptr<CFileTransferItem> ItemAtB(const std::wstring& id) {
        std::shared_ptr<CFileTransferItem> item;
        WaitFor([&] {
            for (const auto& chat : Biz::CConversationController::Instance().Conversations())
                if ((item = chat->GetFileTransferManager()->Find(id))) {
                    chatB = chat;
                    return true;
                }
            return false;
        });
        // The chat opened hidden with A's first message; the container raises it as it would for its user.
        CQuilloMain::Instance().ComOpenChatDialog(L"900001", 1);
        return item;
    }
    static CZqRichEdit& OutputB() { return chatB->GetChatDialog()->GetPage()->output_editor(); }
    static std::wstring OutputText() {
        CZqRichEdit& output = OutputB();
        const int length = output.GetTextLengthEx();
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        text.resize(static_cast<size_t>(output.GetTextRange(0, length, text.data())));
        return text;
    }
    // Clicks the last link with that text in B's chat output.
    static void Click(const std::wstring& text) {
        const size_t at = OutputText().rfind(text);
        ASSERT_NE(at, std::wstring::npos);
        ENLINK link{};
        link.nmhdr.hwndFrom = OutputB();
        link.nmhdr.code = EN_LINK;
        link.msg = WM_LBUTTONUP;
        link.chrg = CHARRANGE{static_cast<LONG>(at), static_cast<LONG>(at + text.size())};
        OutputB().SendMessage(OCM_NOTIFY, 0, reinterpret_cast<LPARAM>(&link));
    }
    static QImage GrabOutput() {
        InputScript::Pump();
        QImage image;
        EXPECT_TRUE(qwin32::GrabWindow(OutputB().m_hWnd, &image));
        return image.convertToFormat(QImage::Format_RGB32);
    }

    static inline std::shared_ptr<Biz::CConversation> chatB;
    std::vector<std::wstring> boxes;
    std::map<std::wstring, std::vector<int32_t>> received;  // B's events per transfer id: their kinds
    boost::signals2::scoped_connection transfers;
};

TEST_F(FilesE2e, BReceivesAsOfferedReplacesAnOldFileAndSeesACancel) {
    SignIn(L"900002", L"demo-pass-2");
    const fs::path inbox = folder / "in";
    fs::create_directories(inbox);
    Settings::SetFileTransferPath(inbox.wstring());
    _ZqSessionEventHandlers handlers{};
    handlers.OnFileTransfer = [](int32_t, _ZqFileTransferArgs args) {
        AgentStates()[args.transferId ? args.transferId : L""].push_back(args.state);
    };
    ExportAgent a(L"900001", L"demo-pass-1", handlers);
    ASSERT_TRUE(a.SignIn());
    const zq_im_conversation_t dialog = OpenChat(a, a.ContactId(L"100002"));
    ASSERT_NE(dialog, 0);

    // A's 5 MiB file: B's chat shows the offer; "接收" takes it into B's folder.
    const fs::path outbox = folder / "out";
    fs::create_directories(outbox);
    const std::string content = Pattern(5 << 20, 1);
    std::ofstream(outbox / "big.bin", std::ios::binary) << content;
    const std::wstring first = Offer(a, dialog, outbox / "big.bin");
    ASSERT_FALSE(first.empty());
    std::shared_ptr<CFileTransferItem> item = ItemAtB(first);
    ASSERT_TRUE(item);
    EXPECT_NE(OutputText().find(L"接收(ALT+A)另存为(ALT+T)拒绝(ALT+D)"), std::wstring::npos);
    ExpectMatchesReference(GrabOutput(), "files_e2e_offer");
    Click(L"接收");
    ASSERT_TRUE(WaitFor([&] { return !item->IsActive(); }));
    ASSERT_FALSE(received[first].empty());
    EXPECT_EQ(received[first].front(), kFtOffered);
    EXPECT_EQ(received[first].back(), kFtCompleted);
    ASSERT_TRUE(WaitFor([&] { return !AgentStates()[first].empty() && AgentStates()[first].back() == 4; }));
    // A heard B take the file (state 1) before its completion, once each.
    EXPECT_EQ(AgentStates()[first].front(), 1);
    EXPECT_EQ(std::count(AgentStates()[first].begin(), AgentStates()[first].end(), 4), 1);
    EXPECT_EQ(item->GetLocalPath(), (inbox / "big.bin").wstring());
    EXPECT_EQ(Read(inbox / "big.bin"), content);
    EXPECT_NE(OutputText().find(L"big.bin传送完毕"), std::wstring::npos);
    ExpectMatchesReference(GrabOutput(), "files_e2e_completed");
    EXPECT_TRUE(boxes.empty());

    // Other bytes under the name of A's next file: B agrees to replace them, and one file with A's bytes is left.
    std::ofstream(inbox / "same.txt", std::ios::binary) << "B's own old notes";
    const std::string update = Pattern(300000, 7);
    std::ofstream(outbox / "same.txt", std::ios::binary) << update;
    const std::wstring second = Offer(a, dialog, outbox / "same.txt");
    std::shared_ptr<CFileTransferItem> replacing = ItemAtB(second);
    ASSERT_TRUE(replacing);
    Click(L"接收");
    EXPECT_EQ(boxes, std::vector<std::wstring>{L"文件已经存在，确认要覆盖吗？"});
    ASSERT_TRUE(WaitFor([&] { return !replacing->IsActive(); }));
    EXPECT_EQ(received[second].back(), kFtCompleted);
    EXPECT_EQ(Read(inbox / "same.txt"), update);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(inbox)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"big.bin", "same.txt"}));

    // A third file, cancelled by A before B answers: B's entry shows the cancel and takes no click any more.
    std::ofstream(outbox / "later.txt", std::ios::binary) << "never mind";
    const std::wstring third = Offer(a, dialog, outbox / "later.txt");
    std::shared_ptr<CFileTransferItem> cancelled = ItemAtB(third);
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(ZqCancelFileTransfer(a.agent, third.c_str()), 0);
    ASSERT_TRUE(WaitFor([&] { return !cancelled->IsActive(); }));
    EXPECT_EQ(received[third].back(), kFtPeerCancelled);
    EXPECT_NE(OutputText().find(L"later.txt已经被取消"), std::wstring::npos);
    EXPECT_FALSE(fs::exists(inbox / "later.txt"));
}

// The container answers the offer for its user: AcceptFile with A's number takes the file as the link would.
TEST_F(FilesE2e, AFileAcceptedThroughTheContainerArrivesWhole) {
    SignIn(L"900002", L"demo-pass-2");
    const fs::path inbox = folder / "in";
    fs::create_directories(inbox);
    Settings::SetFileTransferPath(inbox.wstring());
    ExportAgent a(L"900001", L"demo-pass-1", _ZqSessionEventHandlers{});
    ASSERT_TRUE(a.SignIn());
    const zq_im_conversation_t dialog = OpenChat(a, a.ContactId(L"100002"));
    ASSERT_NE(dialog, 0);
    const fs::path outbox = folder / "out";
    fs::create_directories(outbox);
    const std::string content = Pattern(700000, 3);
    std::ofstream(outbox / "report.bin", std::ios::binary) << content;
    const std::wstring id = Offer(a, dialog, outbox / "report.bin");
    std::shared_ptr<CFileTransferItem> item = ItemAtB(id);
    ASSERT_TRUE(item);
    CQuilloMain::Instance().AcceptFile(L"900001", 0, true, L"");
    ASSERT_TRUE(WaitFor([&] { return !item->IsActive(); }));
    EXPECT_EQ(received[id].back(), kFtCompleted);
    EXPECT_EQ(Read(inbox / "report.bin"), content);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(FilesE2e, ADropsAFileOnItsChatAndBTakesItWhole) {
    SignIn(L"900001", L"demo-pass-1");
    _ZqSessionEventHandlers handlers{};
    handlers.OnFileTransfer = [](int32_t, _ZqFileTransferArgs args) {
        AgentStates()[args.transferId ? args.transferId : L""].push_back(args.state);
    };
    ExportAgent b(L"900002", L"demo-pass-2", handlers);
    ASSERT_TRUE(b.SignIn());
    ASSERT_TRUE(SeesOnline(Util::CoreCurrentAgent(), 0, L"100002"));
    ASSERT_TRUE(CQuilloMain::Instance().ComOpenChatDialog(L"900002", 1));
    const auto& chats = Biz::CConversationController::Instance().Conversations();
    ASSERT_EQ(chats.size(), 1u);
    const std::shared_ptr<Biz::CConversation> chat = chats[0];
    const HWND window = chat->GetChatDialog()->GetPage()->window()->get_hwnd();
    InputScript::Pump();

    // A's user drops a 5 MiB file from the file manager on the chat window.
    const fs::path outbox = folder / "out";
    fs::create_directories(outbox);
    const std::string content = Pattern(5 << 20, 3);
    std::ofstream(outbox / "drop.bin", std::ios::binary) << content;
    QMimeData dragged;
    dragged.setUrls({QUrl::fromLocalFile(QString::fromStdString((outbox / "drop.bin").string()))});
    RECT input{};
    GetWindowRect(chat->GetChatDialog()->GetPage()->input_editor().m_hWnd, &input);
    EXPECT_NE(SendQtDrag(window, dragged, POINT{(input.left + input.right) / 2, (input.top + input.bottom) / 2}, true),
              Qt::IgnoreAction);

    // B hears the offer and takes the file; both sides see it completed and B holds the same bytes.
    std::wstring id;
    ASSERT_TRUE(WaitFor([&] {
        for (const auto& [transfer, states] : AgentStates())
            if (!states.empty() && states.front() == 5) id = transfer;
        return !id.empty();
    }));
    std::shared_ptr<CFileTransferItem> item = chat->GetFileTransferManager()->Find(id);
    ASSERT_TRUE(item);
    const fs::path target = folder / "in" / "drop.bin";
    fs::create_directories(target.parent_path());
    ASSERT_EQ(ZqAcceptFileReceiving(b.agent, id.c_str(), target.wstring().c_str(), 0), 0);
    ASSERT_TRUE(WaitFor([&] { return !item->IsActive(); }));
    ASSERT_TRUE(WaitFor([&] { return AgentStates()[id].back() == 4; }));
    ASSERT_FALSE(received[id].empty());
    EXPECT_EQ(received[id].front(), kFtPeerAccepted);
    EXPECT_EQ(received[id].back(), kFtCompleted);
    EXPECT_EQ(Read(target), content);
    EXPECT_TRUE(boxes.empty());
    InputScript::Pump();
    QImage sent;
    ASSERT_TRUE(qwin32::GrabWindow(chat->GetChatDialog()->GetPage()->output_editor().m_hWnd, &sent));
    ExpectMatchesReference(sent, "files_e2e_sent");
}

}  // namespace
}  // namespace quillo::test

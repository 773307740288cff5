// A file offer through the local service as the chat outputs show it: A's card for p.png makes the preview that
// ZqStartFileSending sends; on B a test transfer item, fed by slot 20 as the file-transfer manager is, shows the
// offer with a card whose thumbnail is A's preview; Alt+A in B's output accepts (ZqAcceptFileReceiving); after the
// relay fallback the completion shows "传送完毕" and the links to open the file and its folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <qwin32ui.h>

#include "RichEdit/FileShareImage.h"
#include "RichEdit/ZqRichEdit.h"
#include "tests/e2e/ClientDriver.h"
#include "tests/support/FakeGifviewControl.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/ManualQlpClock.h"
#include "tests/support/ReflectingParent.h"
#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/biz/fileshare/FileShareSettings.h"
#include "zqlib/zqlib.h"

namespace quillo::e2e {
namespace {

using namespace zqbiz;
namespace fs = std::filesystem;

// What B's slot 20 reported: (transfer id, state).
std::vector<std::pair<std::wstring, int32_t>> g_events;

// The handler table takes a plain function, so the events go to a global. The id is copied into an
// owned string, and a null id is stored as an empty one.
void OnFileTransfer(int32_t, _ZqFileTransferArgs args) {
    g_events.emplace_back(args.transferId ? args.transferId : L"", args.state);
}

// Searches the whole history, so a state still counts after later ones have followed it. That
// makes it usable as a repeated Pump condition.
bool Reported(const std::wstring& id, int32_t state) {
    for (const auto& e : g_events) {
        if (e.first == id && e.second == state) return true;
    }
    return false;
}

// B's transfer item as the file-transfer manager keeps it: accepting calls the library and reports the state.
class TestTransferItem : public IFileTransferItem, public std::enable_shared_from_this<TestTransferItem> {
public:
    // output is kept by reference, so the control must outlive any call to Receive.
    TestTransferItem(int32_t agent, std::wstring id, std::wstring fileName, std::wstring target, CZqRichEdit& output)
        : agent(agent), id(std::move(id)), fileName(std::move(fileName)), target(std::move(target)), output(output) {}
    bool IsSending() const override { return false; }
    bool IsActive() const override { return active; }
    // Accepts first, then has the output show the item again. shared_from_this requires that a
    // shared_ptr already owns the item, which is why the test creates it with make_shared.
    void Receive() override {
        accepted = ZqAcceptFileReceiving(agent, id.c_str(), target.c_str(), 0);
        output.AppendFileTransferItem(fileName, shared_from_this(), 1, 3, 0);
    }
    void SaveAs() override {}
    void CancelTransfer() override {}
    void OpenReceivedFile() override { ++opened; }
    void OpenFileFolder() override { ++folderOpened; }

    int32_t agent;
    std::wstring id, fileName, target;
    CZqRichEdit& output;
    bool active = true;
    // Stays -100 until Receive stores the library's result.
    int32_t accepted = -100;
    int opened = 0, folderOpened = 0;
};

class FileCardTest : public ::testing::Test {
protected:
    // The settings are in place before the two agents start. A failed assertion leaves SetUp
    // early, and TearDown then runs with some members still null.
    void SetUp() override {
        ui = std::make_unique<CClientUi>();
        ASSERT_TRUE(ui->HasInstallFolder());
        gifview = std::make_unique<test::FakeGifviewRegistration>();
        TFileShareSettings settings;
        // With 0, neither the direct channel (0x1) nor the TCP relay (0x2) is enabled, which
        // leaves the HTTPS relay.
        settings.p2pWord = 0;
        SetFileShareSettings(settings);

        // The process id keeps test processes running at the same time out of each other's
        // folders.
        folder = fs::temp_directory_path() / ("quillo-e2e-card-" + std::to_string(::getpid()));
        TDemoPair pair = StartGlobalDemoPair(folder / "service");
        ASSERT_EQ(pair.error, "");
        a = std::move(pair.a);
        b = std::move(pair.b);
        fs::create_directories(folder / "in");
    }
    // The order matters: the output goes before the page that hosts its window, and the agents go
    // before the event list is cleared and their folder removed.
    void TearDown() override {
        output.reset();
        page.reset();
        b.reset();
        a.reset();
        g_events.clear();
        ResetFileShareSettings();
        // Null if SetUp stopped at the install folder check. The count is read only after the
        // output and its cards are gone, so anything still held was not released.
        if (gifview) {
            EXPECT_EQ(gifview->Held(), 0u);
        }
        gifview.reset();
        ui.reset();
        fs::remove_all(folder);
    }
    // Moves the fake clock in steps of 1000 ms and ticks the timers after each one. The Pump
    // condition is never true, so each step spends its full limit of 20 handling messages; work
    // started by one tick can proceed before the next.
    void Advance(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            clock.Set(clock.Now() + 1000);
            a->context.TickAgentTimers();
            a->Pump([] { return false; }, 20);
        }
    }
    // Draws the card on white, so transparent parts come out the same each time, and converts to
    // one pixel format so that two results can be compared. GetHBITMAP hands the bitmap to the
    // caller, which must delete it.
    static QImage Shown(CFileShareImage& card) {
        HBITMAP bitmap = nullptr;
        static_cast<Gdiplus::Bitmap*>(card.GetImage())->GetHBITMAP(Gdiplus::Color(Gdiplus::Color::White), &bitmap);
        QImage picture;
        EXPECT_TRUE(qwin32::BitmapImage(bitmap, &picture));
        DeleteObject(bitmap);
        return picture.convertToFormat(QImage::Format_RGB32);
    }
    // The buffer has one extra character for the terminator, and the returned count then trims it:
    // an empty output uses a buffer of 1 and yields an empty string. The test also uses indexes
    // into this text as positions in the control.
    std::wstring OutputText() {
        const int length = output->GetTextLengthEx();
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        text.resize(static_cast<size_t>(output->GetTextRange(0, length, text.data())));
        return text;
    }

    test::ManualQlpClock clock;
    std::unique_ptr<CClientUi> ui;
    std::unique_ptr<test::FakeGifviewRegistration> gifview;
    fs::path folder;
    std::unique_ptr<CClientDriver> a, b;
    std::unique_ptr<test::ReflectingParent> page;
    std::unique_ptr<CZqRichEdit> output;
};

TEST_F(FileCardTest, AnOfferShowsAsPreviewIsAcceptedWithAltAAndCompletes) {
    // A's chat with B, established on both sides.
    const CContactPtr bob = a->Contacts().GetCollection().FindContactByUserId(L"100002");
    ASSERT_TRUE(bob);
    const CImDialogPtr dialogA =
        a->Manager().GetConversationManager().FindOrCreateConversation(bob->m_contactId)->GetFirstDialog();
    CConversationManager& conversationsB = b->Manager().GetConversationManager();
    // The size is checked before element 0 is read, so the condition can run while B has no
    // conversation yet.
    ASSERT_TRUE(a->Pump([&] {
        return dialogA->status == DialogEstablished && conversationsB.GetConversations().size() == 1 &&
               conversationsB.GetConversations()[0]->GetFirstDialog()->status == DialogEstablished;
    }));
    // The braces clear the other slots. Registration comes before the offer, so its event cannot
    // be missed.
    _ZqSessionEventHandlers table{};
    table.OnFileTransfer = OnFileTransfer;
    ASSERT_EQ(ZqRegisterEventHandlers(b->agentId, table), ZQ_OK);

    // A's card for the picture makes the preview that goes with the offer.
    const QByteArray png = test::images::Encoded(test::images::QuadrantPicture(100, 80), "png");
    const fs::path source = folder / "p.png";
    // The temporary stream closes at the end of this statement, so the picture is complete on disk
    // before the card and the transfer read it.
    std::ofstream(source, std::ios::binary).write(png.constData(), png.size());
    TFileDescription sent;
    sent.sending = true;
    sent.path = source.wstring();
    sent.size = static_cast<unsigned long long>(png.size());
    CFileShareImage cardA;
    // Create writes the preview into sent itself, which had none until now; the send below passes
    // those same bytes.
    ASSERT_TRUE(cardA.Create(sent));
    ASSERT_FALSE(sent.preview.empty());
    const wchar_t* started = nullptr;
    ASSERT_EQ(ZqStartFileSending(a->agentId, dialogA->dialogId, sent.path.c_str(), 0,
                                 static_cast<uint32_t>(sent.preview.size()), sent.preview.data(), &started),
              ZQ_OK);
    ASSERT_TRUE(started);
    const std::wstring id = started;
    ASSERT_TRUE(a->Pump([&] { return Reported(id, 5); }));

    // B's item shows the offer; its card's thumbnail is A's preview.
    _ZqFileTransferInfo* info = ZqQueryFileTransferInfo(b->agentId, id.c_str());
    ASSERT_TRUE(info);
    TFileDescription offered;
    offered.path = info->fileName;
    offered.size = info->size;
    if (info->preview) offered.preview.assign(info->preview, info->preview + info->previewLength);
    ZqFreeFileTransferInfo(info);
    EXPECT_EQ(offered.path, L"p.png");
    EXPECT_EQ(offered.preview, sent.preview) << "the preview arrives byte for byte";
    auto cardB = std::make_unique<CFileShareImage>();
    ASSERT_TRUE(cardB->Create(offered));
    EXPECT_TRUE(cardB->ShowsThumbnail());
    TFileDescription local = sent;  // A's preview as a received one: the same card
    // The sending flag and the path are set to match offered, so a difference between the drawings
    // is not due to them.
    local.sending = false;
    local.path = L"p.png";
    CFileShareImage expected;
    ASSERT_TRUE(expected.Create(local));
    EXPECT_EQ(Shown(*cardB), Shown(expected));
    // Appending the card moves it into the output, so this plain pointer is kept for the later
    // SetState. It does not own the card.
    CFileShareImage* shownB = cardB.get();

    page = std::make_unique<test::ReflectingParent>(RECT{0, 0, 420, 420});
    output = std::make_unique<CZqRichEdit>();
    RECT rect{10, 10, 410, 410};
    ASSERT_TRUE(output->Create(page->hwnd, rect, kEditOutput));
    // Passes link commands from the parent back to the output. The line must start with the
    // prefix, and the rest is the command number: "11026 8208 7" would call OnFileLinkCommand(7).
    page->onNotification = [this](const std::string& line) {
        const std::string prefix = "11026 8208 ";
        if (line.rfind(prefix, 0) == 0) output->OnFileLinkCommand(std::stoi(line.substr(prefix.size())));
    };
    const fs::path received = folder / "in" / "p.png";
    const std::wstring target = received.wstring();
    auto item = std::make_shared<TestTransferItem>(b->agentId, id, L"p.png", target, *output);
    ASSERT_TRUE(output->AppendSendFileItem(std::move(cardB), item, true, L"Alice"));
    EXPECT_NE(OutputText().find(L"接收(ALT+A)另存为(ALT+T)拒绝(ALT+D)"), std::wstring::npos);

    // Alt+A accepts; the relay carries the file once no direct channel connects.
    output->SendMessage(WM_SYSCHAR, 'a', 0);
    EXPECT_EQ(item->accepted, ZQ_OK);
    EXPECT_NE(OutputText().find(L"取消(ALT+D)"), std::wstring::npos);
    // Nine steps make 9000 ms, past the 7 s after which the transfer moves to the relay.
    Advance(9);
    // Waits for any of three states and then requires 4, so a transfer that ends another way fails
    // at once instead of using up the limit.
    ASSERT_TRUE(a->Pump([&] { return Reported(id, 4) || Reported(id, 6) || Reported(id, 3); }, 30000));
    ASSERT_TRUE(Reported(id, 4));
    // OnFileTransfer only records events, so the test updates the item, the card and the output
    // itself. The item turns inactive before the output is told of the completion.
    item->active = false;
    shownB->SetState(4);
    output->AppendFileTransferItem(L"p.png", item, 1, 4, 0);

    const std::wstring text = OutputText();
    EXPECT_NE(text.find(L"p.png传送完毕"), std::wstring::npos);
    EXPECT_EQ(text.find(L"取消(ALT+D)"), std::wstring::npos);
    // Searching for both link texts together finds the start of the first. Its text has four
    // characters, so the click below covers open to open + 4.
    const size_t open = text.find(L"打开文件   打开文件所在目录");
    ASSERT_NE(open, std::wstring::npos);
    const CLink* link = output->Links().Find(static_cast<LONG>(open));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->text, L"打开文件");
    EXPECT_TRUE(output->Links().OnClick(static_cast<LONG>(open), static_cast<LONG>(open) + 4));
    EXPECT_EQ(item->opened, 1);
    std::ifstream in(received, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
              std::string(png.constData(), png.size()));
}

}  // namespace
}  // namespace quillo::e2e

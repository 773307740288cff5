// The file-transfer manager on the fake core: the core's event kinds to item and entry states, both cancel cases,
// the speed on the fake clock, hostile offered names, the free-space and overwrite questions, save-as, opening
// received files, cancelling everything when a chat closes, and an item reached after its chat closed.
#include "FilesFixture.h"

#include <sys/stat.h>

#include "tests/support/RecordingUrlOpener.h"

namespace quillo::test {
namespace {

// Plays the core's side of a transfer and checks how the manager and its items respond. An offer
// or a send creates an item in a chat, Event delivers what the core reports, and the tests read
// the item's state, the logged calls, the boxes and the files on disk. OfferFile sets chat,
// dialog, id and item together, and a later call replaces them, so Complete acts on the latest
// offer. Complete writes the file and records its name before it raises the event, because the
// handling of a completion works on a file that already exists.
class FileTransferManagerTest : public FilesTest {
protected:
    // A chat with Zhang and a file he offers.
    void OfferFile(const std::wstring& name = L"photo.png", uint64_t size = 5) {
        chat = Open(kZhang);
        dialog = DialogWith(kZhang);
        id = Offer(kZhang, name, size);
        item = Item(chat, id);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(item);
    }
    // zqlib's completion: the file written under the name it chose.
    void Complete(const std::wstring& writtenName, const std::string& bytes) {
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the event is raised.
        std::ofstream(files / writtenName, std::ios::binary) << bytes;
        core.fileTransfers[id].fileName = writtenName;
        Event(id, dialog, kFtCompleted);
    }
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::shared_ptr<Biz::CConversation> chat;
    int32_t dialog = 0;
    std::wstring id;
    std::shared_ptr<CFileTransferItem> item;
};

TEST_F(FileTransferManagerTest, EventKindsDriveTheItemAndItsEntry) {
    // Each kind is raised on a new outgoing transfer. Kind 99 stands for one the manager does not
    // know: it must leave the transfer running.
    const struct {
        int32_t kind;
        bool active;
        const wchar_t* shown;  // in the output afterwards
    } cases[] = {
        {kFtPeerAccepted, true, L"取消"},
        {kFtProgress, true, L"取消"},
        {kFtCompleted, false, L"传送完毕"},
        {kFtPeerCancelled, false, L"已经被取消"},
        {kFtFailed, false, L"取消"},
        {99, true, L"取消"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // This chat and the item below are locals that hide the fixture's members of the same
        // names.
        auto chat = Open(kLi);
        chat->GetChatDialog()->OpenFileTransfer(Source("a.txt", 5).wstring());
        const std::wstring sent = LastTransferId();
        auto item = Item(chat, sent);
        ASSERT_TRUE(item);
        Event(sent, chat->GetCurrentDialog(), c.kind);
        EXPECT_EQ(item->IsActive(), c.active);
        EXPECT_NE(Output(chat).find(c.shown), std::wstring::npos) << Output(chat);
        // Events of transfers the chat does not hold change nothing.
        Event(L"ft-none", chat->GetCurrentDialog(), kFtCompleted);
        EXPECT_EQ(item->IsActive(), c.active);
        controller->CloseAllDialog();
        PumpOnce();
    }
}

TEST_F(FileTransferManagerTest, APeerCancelReachesOnlyARunningTransfer) {
    OfferFile();
    Event(id, dialog, kFtCompleted);
    // Taken after the completion, so the late cancel is held to changing nothing in the whole
    // output, not just to leaving out its own text.
    const std::wstring shown = Output(chat);
    // A two-person chat too: a finished transfer stays finished.
    Event(id, dialog, kFtPeerCancelled);
    EXPECT_EQ(Output(chat), shown);
    EXPECT_EQ(Output(chat).find(L"已经被取消"), std::wstring::npos);

    const std::wstring second = Offer(kZhang, L"b.txt", 5);
    Event(second, dialog, kFtPeerCancelled);
    EXPECT_FALSE(Item(chat, second)->IsActive());
    EXPECT_NE(Output(chat).find(L"b.txt已经被取消"), std::wstring::npos);

    // The user's cancel tells the core once.
    const std::wstring third = Offer(kZhang, L"c.txt", 5);
    core.ClearLines();
    // A cancelled item stays in the manager, so the second lookup finds it again, but its cancel
    // must not reach the core.
    Item(chat, third)->CancelTransfer();
    Item(chat, third)->CancelTransfer();
    EXPECT_EQ(Calls({L"ZqCancelFileTransfer"}), std::vector<std::wstring>{L"ZqCancelFileTransfer(1, \"" + third + L"\")"});
}

TEST_F(FileTransferManagerTest, SpeedCountsWholeSecondsOnTheMonotonicClock) {
    FakeTicks& ticks = QtUiEnvironment::Ticks();
    // Moves the clock to the start of a second, for example from 12345 by 655 to 13000, so the 400
    // ms step below stays within one clock second wherever the clock stood.
    ticks.Advance(1000 - ticks.Now() % 1000);
    OfferFile(L"a.bin", 100000);
    // Speed is the bytes since the last event divided by the clock seconds passed. The third step
    // comes only 600 ms after the second but enters a new second, so it gives (3500 - 1500) / 1 =
    // 2000; the fourth gives (9500 - 3500) / 3 = 2000. When the count falls from 9500 to 3000 the
    // result is 0, not a wrapped unsigned difference.
    const struct {
        ULONGLONG after;  // milliseconds
        uint64_t done;
        uint64_t speed;
    } steps[] = {
        {1000, 1000, 1000},  // one second, 1000 bytes
        {400, 1500, 1000},   // the same second: kept
        {600, 3500, 2000},   // the next second: what came since the last event
        {3000, 9500, 2000},  // three seconds
        {1000, 3000, 0},     // bytes going back
        {1000, 0, 0},
    };
    for (const auto& step : steps) {
        ticks.Advance(step.after);
        // Event takes no byte count, so the new figure has to be in the core's record before the
        // event is raised.
        core.fileTransfers[id].progress = step.done;
        Event(id, dialog, kFtProgress);
        EXPECT_EQ(item->GetBytesDone(), step.done);
        EXPECT_EQ(item->GetSpeed(), step.speed) << step.done;
    }
}

TEST_F(FileTransferManagerTest, HostileNamesLandInsideTheFolder) {
    // Only the part after the last slash or backslash is kept, and control characters are dropped.
    // A name with nothing usable left, or one that is too long, becomes "file"; length is measured
    // in UTF-8 bytes. The control-character literal is split before b because a hex escape would
    // otherwise take b as another digit.
    const struct {
        std::wstring offered, saved;
    } cases[] = {
        {L"../x", L"x"},
        {L"/etc/passwd", L"passwd"},
        {L"a\\b", L"b"},
        {L"", L"file"},
        {L"..", L"file"},
        {L"a\x01\x1f\x7f" L"b", L"ab"},
        {std::wstring(300, L'n'), L"file"},
        {std::wstring(100, L'中'), L"file"},  // 300 bytes of UTF-8
    };
    for (const auto& c : cases) {
        OfferFile(c.offered);
        item->Receive();
        EXPECT_EQ(core.fileTransfers[id].acceptedPath, (files / c.saved).wstring());
        EXPECT_EQ(item->GetLocalPath(), (files / c.saved).wstring());
    }
    // Four of the names end up as "file", yet no overwrite question comes, since nothing is
    // completed here and so no file is ever written.
    EXPECT_TRUE(boxes.empty());
}

TEST_F(FileTransferManagerTest, FreeSpaceMustExceedTheSize) {
    OfferFile(L"a.bin", 4096);
    // The hook captures this by reference, so changing it below changes what the next Receive
    // sees.
    std::optional<ULONGLONG> free = 4096;
    qwin32::SetDiskFreeSource([&](const std::wstring&) { return free; });
    item->Receive();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"磁盘空间不足，请清理磁盘空间，或者将文件保存到其它磁盘。");
    EXPECT_EQ(core.Count(L"ZqAcceptFileReceiving"), 0u);
    // A refusal for lack of space leaves the offer open, so the same item can be received once
    // there is room. 4096 free bytes for 4096 are not enough; 4097 are.
    EXPECT_TRUE(item->IsActive());
    free = 4097;
    item->Receive();
    EXPECT_EQ(core.Count(L"ZqAcceptFileReceiving"), 1u);
    // A folder whose space cannot be asked is not held up.
    OfferFile(L"b.bin", 4096);
    free.reset();
    item->Receive();
    EXPECT_EQ(core.Count(L"ZqAcceptFileReceiving"), 2u);
}

TEST_F(FileTransferManagerTest, ReplacingKeepsTheOldFileUntilTheNewOneIsComplete) {
    // SetUp creates only the sources folder, so the receiving folder has to be made before a file
    // can be put in it.
    fs::create_directories(files);
    std::ofstream(files / L"report.txt") << "old";
    OfferFile(L"report.txt");
    answers = {2};
    item->Receive();
    EXPECT_EQ(boxes.back().text, L"文件已经存在，确认要覆盖吗？");
    EXPECT_EQ(core.Count(L"ZqAcceptFileReceiving"), 0u);

    answers = {1};
    item->Receive();
    // The core is given the final name even though that file still exists; the old content has to
    // stay readable until the completion.
    EXPECT_EQ(core.fileTransfers[id].acceptedPath, (files / L"report.txt").wstring());
    EXPECT_EQ(Read(files / L"report.txt"), "old");
    // The core writes beside the old file under a name of its own. On completion that file takes
    // the place of report.txt, and the item's local path is the agreed name, not the temporary
    // one.
    Complete(L"(1)report.txt", "new");
    EXPECT_EQ(Read(files / L"report.txt"), "new");
    EXPECT_FALSE(fs::exists(files / L"(1)report.txt"));
    EXPECT_EQ(item->GetLocalPath(), (files / L"report.txt").wstring());

    // Without the question the file keeps the name zqlib gave it.
    OfferFile(L"other.txt");
    item->Receive();
    Complete(L"other.txt", "x");
    EXPECT_EQ(item->GetLocalPath(), (files / L"other.txt").wstring());
}

TEST_F(FileTransferManagerTest, SaveAsAsksForANewNameAndTheOverwriteQuestion) {
    OfferFile(L"photo.png");
    const fs::path chosen = sources / L"mine.png";
    AnswerDialogs(chosen);
    item->SaveAs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].kind, qwin32::StandardDialogRequest::Kind::Save);
    // Compared as a whole, so any additional flag in the request fails the test.
    EXPECT_EQ(dialogs[0].flags, DWORD(OFN_HIDEREADONLY | OFN_PATHMUSTEXIST));
    EXPECT_EQ(dialogs[0].initialName, L"photo.png");
    EXPECT_EQ(core.fileTransfers[id].acceptedPath, chosen.wstring());

    OfferFile(L"b.png");
    // An empty path makes the handler report a cancelled dialog. Nothing is accepted then, and the
    // offer stays open.
    AnswerDialogs(fs::path());
    item->SaveAs();
    EXPECT_EQ(core.fileTransfers[id].acceptedPath, L"");
    EXPECT_TRUE(item->IsActive());
}

TEST_F(FileTransferManagerTest, OpensOnlyFinishedFilesThatRunNothing) {
    RecordingUrlOpener opener(dir / "opener");
    qwin32::SetShellOpener(fs::path(opener.Path()).wstring());
    // A file is refused for its extension, in any case, or for its execute permission, as with
    // tool, which has no extension. All of them get the same script text, and notes.txt still
    // opens, so the content does not decide.
    const struct {
        std::wstring name;
        bool executable;
        bool opens;
    } cases[] = {
        {L"setup.EXE", false, false}, {L"run.sh", false, false},  {L"app.desktop", false, false},
        {L"tool", true, false},       {L"notes.txt", false, true},
    };
    for (const auto& c : cases) {
        OfferFile(c.name);
        item->Receive();
        boxes.clear();
        item->OpenReceivedFile();  // still running
        // Nothing is expected here, so the wait is kept short. The box count further down also
        // shows that this early attempt raised no box.
        EXPECT_TRUE(opener.TakeArguments(std::chrono::milliseconds(20)).empty());
        Complete(c.name, "#!/bin/sh\n");
        // The permission can be set only now, because Complete has just created the file.
        if (c.executable) ::chmod((files / c.name).c_str(), 0700);
        item->OpenReceivedFile();
        if (c.opens) {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(opener.TakeArguments(), std::vector<std::string>{(files / c.name).string()});
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, L"该文件可能存在安全隐患，请在文件夹中查看。");
            EXPECT_EQ(boxes[0].caption, L"Quillo企业版");
        }
    }
    item->OpenFileFolder();
    EXPECT_EQ(opener.TakeArguments(), std::vector<std::string>{files.string()});
    // The opener setting outlives this test, so it is put back before the recorder goes away.
    qwin32::SetShellOpener(L"xdg-open");
}

TEST_F(FileTransferManagerTest, ClosingTheChatCancelsEachRunningTransferOnceAndLinksReachNothing) {
    OfferFile(L"a.txt");
    const std::wstring running = id;
    const std::wstring done = Offer(kZhang, L"b.txt", 5);
    Event(done, dialog, kFtCompleted);
    chat->GetChatDialog()->OpenFileTransfer(Source("c.txt", 5).wstring());
    const std::wstring sent = LastTransferId();
    // A link handler that holds the item across the close.
    std::shared_ptr<CFileTransferItem> held = item;
    // Held weakly, so the test does not itself keep the sent item alive past the close.
    std::weak_ptr<IFileTransferItem> watched = Item(chat, sent);
    core.ClearLines();
    HWND window = Page(chat).get_hwnd();
    answers = {1};
    chat->CloseWindow();
    // Drops the test's own references, so that held is the only one it keeps and the chat can
    // really go away.
    chat.reset();
    item.reset();
    PumpOnce();
    EXPECT_FALSE(IsWindow(window));
    auto cancels = Calls({L"ZqCancelFileTransfer"});
    // Sorted so that the check does not depend on the order in which the transfers are cancelled.
    // The completed b.txt must not appear.
    std::sort(cancels.begin(), cancels.end());
    EXPECT_EQ(cancels, (std::vector<std::wstring>{L"ZqCancelFileTransfer(1, \"" + running + L"\")",
                                                  L"ZqCancelFileTransfer(1, \"" + sent + L"\")"}));
    EXPECT_TRUE(watched.expired());
    // The held item's commands reach neither the core nor the gone window.
    core.ClearLines();
    // The item outlives its chat and window here, so each of these calls must do nothing rather
    // than reach for them.
    held->Receive();
    held->CancelTransfer();
    held->OpenReceivedFile();
    held->OnProgress();
    EXPECT_EQ(core.Count(L"ZqAcceptFileReceiving") + core.Count(L"ZqCancelFileTransfer"), 0u);
}

}  // namespace
}  // namespace quillo::test

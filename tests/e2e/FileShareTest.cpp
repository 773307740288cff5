// Two users of the real client share files through the local service: A offers a file in a one-to-one chat, B
// accepts it, no P2P channel connects, and after 7 s of the fake clock both move it to the service's HTTPS file
// relay; B's copy is identical, each side sees one final event and writes its history note. Cancels from either
// side and a closed dialog end the transfer on both; a download cancelled at 40% resumes on the next offer of the
// same file and fetches only the rest; server-only files and files to the own phone finish once announced.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/ClientDriver.h"
#include "tests/support/ManualQlpClock.h"
#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/biz/core/LoginManager.h"
#include "zqlib/biz/fileshare/FileShareManager.h"
#include "zqlib/biz/fileshare/FileShareSettings.h"
#include "zqlib/biz/history/HistoryManager.h"
#include "zqlib/sys/util/StringUtil.h"

namespace quillo::e2e {
namespace {

using namespace zqbiz;
namespace fs = std::filesystem;

class NoteHistory : public CHistoryManager {
  public:
    NoteHistory(int32_t id, CSession* owner) : CHistoryManager(id, owner) {}
    bool SaveMessage(const CMessagePtr& message) override {
        notes.push_back(message->text);
        return true;
    }
    std::vector<std::wstring> notes;
};

struct TFileLog {
    std::vector<TFileTransferArgs> events;
    boost::signals2::scoped_connection link;
    int Finals() const {
        int n = 0;
        for (const auto& e : events) n += e.state == TransferCancelled || e.state == TransferFinished || e.state == TransferFailed;
        return n;
    }
    bool Has(int state) const {
        for (const auto& e : events) {
            if (e.state == state) return true;
        }
        return false;
    }
};

std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 13) % 241);
    return bytes;
}

class FileShareTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TFileShareSettings settings;
        settings.p2pWord = 0;
        SetFileShareSettings(settings);
        folder = fs::temp_directory_path() / ("quillo-e2e-files-" + std::to_string(::getpid()));
        sim::TSimSeed seed = DemoSeed();
        seed.users[1].verification.sso = "none";
        // C (A's contact 100003) signs in only where a test needs it.
        sim::TSimUser lee;
        lee.userId = "100003";
        lee.sid = "900003";
        lee.mobile = "13800000003";
        lee.password = "demo-pass-3";
        lee.profile["nickname"] = "Lee";
        sim::TSimContact friendA;
        friendA.userId = "100001";
        friendA.uri = "sip:900001@example.com;p=100001";
        friendA.presence = 400;
        lee.contacts.push_back(friendA);
        seed.users.push_back(lee);
        a = std::make_unique<CClientDriver>(folder / "service", seed);
        ASSERT_EQ(a->StartError(), "");
        ASSERT_TRUE(a->CreateAgent("900001", "demo-pass-1"));
        ASSERT_EQ(a->Logon(), LoginStateSignedIn);
        b = std::make_unique<CClientDriver>(*a);
        ASSERT_TRUE(b->CreateAgent("900002", "demo-pass-2"));
        ASSERT_EQ(b->Logon(), LoginStateSignedIn);
        ASSERT_TRUE(a->Pump([&] { return a->lastPresence[L"100002"] == L"400"; }));
        for (CClientDriver* driver : {a.get(), b.get()}) {
            auto history = std::make_unique<NoteHistory>(driver->agentId, driver->Manager().GetOwner());
            (driver == a.get() ? historyA : historyB) = history.get();
            driver->Manager().SetHistoryManager(std::move(history));
        }
        logA.link = a->Manager().GetFileShareManager().fileTransferSignal.connect(
            [this](const TFileTransferArgs& e) { logA.events.push_back(e); });
        logB.link = b->Manager().GetFileShareManager().fileTransferSignal.connect(
            [this](const TFileTransferArgs& e) { logB.events.push_back(e); });
        fs::create_directories(folder / "in");
    }
    void TearDown() override {
        logA.link.disconnect();
        logB.link.disconnect();
        logC.link.disconnect();
        c.reset();
        b.reset();
        a.reset();
        ResetFileShareSettings();
        fs::remove_all(folder);
    }

    // A's chat with B, established on both sides.
    void Chat() {
        const CContactPtr bob = a->Manager().GetContactManager().GetCollection().FindContactByUserId(L"100002");
        ASSERT_TRUE(bob);
        conversation = a->Manager().GetConversationManager().FindOrCreateConversation(bob->m_contactId);
        dialogA = conversation->GetFirstDialog();
        CConversationManager& B = b->Manager().GetConversationManager();
        ASSERT_TRUE(a->Pump([&] { return dialogA->status == DialogEstablished && B.GetConversations().size() == 1; }));
        dialogB = B.GetConversations()[0]->GetFirstDialog();
        ASSERT_TRUE(a->Pump([&] { return dialogB->status == DialogEstablished; }));
    }
    // Moves the fake clock on a second at a time, ticking the agents' timers.
    void Advance(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            clock.Set(clock.Now() + 1000);
            a->context.TickAgentTimers();
            a->Pump([] { return false; }, 20);
        }
    }
    CFileShareManager& FilesA() { return a->Manager().GetFileShareManager(); }
    CFileShareManager& FilesB() { return b->Manager().GetFileShareManager(); }
    CFileShareManager& FilesC() { return c->Manager().GetFileShareManager(); }

    // A's chat with B, joined by C on A's invitation: three members on every side.
    void GroupChat() {
        Chat();
        c = std::make_unique<CClientDriver>(*a);
        ASSERT_TRUE(c->CreateAgent("900003", "demo-pass-3"));
        ASSERT_EQ(c->Logon(), LoginStateSignedIn);
        auto history = std::make_unique<NoteHistory>(c->agentId, c->Manager().GetOwner());
        historyC = history.get();
        c->Manager().SetHistoryManager(std::move(history));
        logC.link = FilesC().fileTransferSignal.connect([this](const TFileTransferArgs& e) { logC.events.push_back(e); });
        const CContactPtr lee = a->Manager().GetContactManager().GetCollection().FindContactByUserId(L"100003");
        ASSERT_TRUE(lee);
        a->Manager().GetConversationManager().InviteParticipants(dialogA, {lee->m_contactId});
        CConversationManager& C = c->Manager().GetConversationManager();
        ASSERT_TRUE(a->Pump([&] { return C.GetConversations().size() == 1; }));
        dialogC = C.GetConversations()[0]->GetFirstDialog();
        ASSERT_TRUE(a->Pump([&] {
            return dialogC->status == DialogEstablished && dialogA->participants.size() == 2 &&
                   dialogB->participants.size() == 2 && dialogC->participants.size() == 2;
        }));
    }

    test::ManualQlpClock clock;
    fs::path folder;
    std::unique_ptr<CClientDriver> a, b, c;
    CImConversationPtr conversation;
    CImDialogPtr dialogA, dialogB, dialogC;
    TFileLog logA, logB, logC;
    NoteHistory* historyA = nullptr;
    NoteHistory* historyB = nullptr;
    NoteHistory* historyC = nullptr;
    const std::wstring id = L"5a5a5a5a-0000-4000-8000-000000000001";
};

TEST_F(FileShareTest, OneToOneFallsBackToTheRelayAfterSevenSeconds) {
    Chat();
    const std::string content = Pattern(200000);
    const fs::path source = folder / "photo.bin";
    std::ofstream(source, std::ios::binary) << content;
    ASSERT_TRUE(FilesA().StartFileSending(zqsys::Utf8ToWide(source.string()), id, L"", false, false, dialogA));
    ASSERT_TRUE(a->Pump([&] { return logB.Has(TransferOffered); }));
    TFileTransferInfo offered;
    ASSERT_TRUE(FilesB().QueryFileTransferInfo(id, offered));
    EXPECT_EQ(offered.fileName, L"photo.bin");
    EXPECT_EQ(offered.size, content.size());

    FilesB().GetImpl()->AcceptFileReceiving(zqsys::Utf8ToWide((folder / "in" / "photo.bin").string()), id, true);
    ASSERT_TRUE(a->Pump([&] {
        const CFileSessionPtr session = FilesA().GetImpl()->FindSenderSession(id, false);
        return session && session->GetState() == SenderTransferring;
    }));
    EXPECT_EQ(a->service->Counters().fileBytesUploaded, 0);
    Advance(9);
    if (!a->Pump([&] { return logA.Finals() == 1 && logB.Finals() == 1; }, 30000)) {
        for (const auto& e : logA.events) ADD_FAILURE() << "A " << e.state << " " << e.reason;
        for (const auto& e : logB.events) ADD_FAILURE() << "B " << e.state << " " << e.reason;
        FAIL() << "the transfer did not end";
    }
    EXPECT_TRUE(logA.Has(TransferFinished));
    EXPECT_TRUE(logB.Has(TransferFinished));
    std::ifstream in(folder / "in" / "photo.bin", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), content);
    EXPECT_GE(a->service->Counters().fileBytesUploaded, static_cast<int64_t>(content.size()));
    EXPECT_EQ(historyA->notes, (std::vector<std::wstring>{L"您发送了文件{0}"}));
    EXPECT_EQ(historyB->notes, (std::vector<std::wstring>{L"您接收了文件{0}"}));
    // Nothing is left running.
    a->Pump([&] { return FilesA().GetImpl()->sessions.empty() && FilesB().GetImpl()->sessions.empty(); });
    EXPECT_TRUE(FilesA().GetImpl()->sessions.empty());
    EXPECT_TRUE(FilesB().GetImpl()->sessions.empty());
}

TEST_F(FileShareTest, CancelsFromEitherSideEndTheTransferOnBoth) {
    Chat();
    const fs::path source = folder / "a.bin";
    std::ofstream(source, std::ios::binary) << Pattern(5000);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "sender cancels" : "receiver cancels");
        logA.events.clear();
        logB.events.clear();
        const std::wstring transfer = L"5a5a5a5a-0000-4000-8000-00000000010" + std::to_wstring(round);
        ASSERT_TRUE(FilesA().StartFileSending(zqsys::Utf8ToWide(source.string()), transfer, L"", false, false, dialogA));
        ASSERT_TRUE(a->Pump([&] { return logB.Has(TransferOffered); }));
        if (round == 0) {
            FilesA().CancelFileTransfer(transfer);
        } else {
            FilesB().CancelFileTransfer(transfer);
        }
        CFileShareManager& other = round == 0 ? FilesB() : FilesA();
        TFileLog& otherLog = round == 0 ? logB : logA;
        ASSERT_TRUE(a->Pump([&] { return otherLog.Has(TransferCancelled); }));
        uint64_t done = 0;
        EXPECT_FALSE(FilesA().QueryFileTransferProgress(transfer, done));
        EXPECT_FALSE(other.QueryFileTransferProgress(transfer, done));
        EXPECT_EQ(otherLog.Finals(), 1);
    }
}

TEST_F(FileShareTest, ADownloadCancelledAtFortyPercentResumesWithOnlyTheRest) {
    Chat();
    constexpr uint64_t kChunk = 32768;
    const std::string content = Pattern(10 * kChunk);
    const fs::path source = folder / "video.bin";
    const fs::path target = folder / "in" / "video.bin";
    std::ofstream(source, std::ios::binary) << content;
    // The relay never answers the fifth upload request: it holds the first four chunks, 40% of the file.
    sim::TSimFaultRule stall;
    stall.listener = sim::ESimListener::Https;
    stall.path = "/hds/UploadShareContentChunk.aspx";
    stall.nth = 4;
    stall.action = sim::TSimFaultRule::Withhold;
    a->service->AddFaultRule(stall);
    ASSERT_TRUE(FilesA().StartFileSending(zqsys::Utf8ToWide(source.string()), id, L"", false, false, dialogA));
    ASSERT_TRUE(a->Pump([&] { return logB.Has(TransferOffered); }));
    FilesB().GetImpl()->AcceptFileReceiving(zqsys::Utf8ToWide(target.string()), id, true);
    ASSERT_TRUE(a->Pump([&] {
        const CFileSessionPtr session = FilesA().GetImpl()->FindSenderSession(id, false);
        return session && session->GetState() == SenderTransferring;
    }));
    Advance(9);
    uint64_t done = 0;
    ASSERT_TRUE(a->Pump([&] { return FilesB().QueryFileTransferProgress(id, done) && done == 4 * kChunk; }, 30000))
        << done;
    const auto before = std::chrono::steady_clock::now();
    FilesB().CancelFileTransfer(id);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
    ASSERT_TRUE(a->Pump([&] { return logA.Has(TransferCancelled); }));
    EXPECT_EQ(logA.Finals(), 1);
    EXPECT_EQ(historyB->notes, (std::vector<std::wstring>{L"{0}接收失败"}));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(fs::file_size(folder / "in" / "video.bin.tmp"), 4 * kChunk);

    // The same file offered again: the accept names what B holds, and only the rest crosses the relay (besides
    // the first chunk, which every upload starts with and the resumed download's first request fetches again).
    a->service->ClearFaultRules();
    logA.events.clear();
    logB.events.clear();
    const std::wstring again = L"5a5a5a5a-0000-4000-8000-000000000002";
    const sim::TSimCounters start = a->service->Counters();
    ASSERT_TRUE(FilesA().StartFileSending(zqsys::Utf8ToWide(source.string()), again, L"", false, false, dialogA));
    ASSERT_TRUE(a->Pump([&] { return logB.Has(TransferOffered); }));
    FilesB().GetImpl()->AcceptFileReceiving(zqsys::Utf8ToWide(target.string()), again, false);
    ASSERT_TRUE(a->Pump([&] {
        const CFileSessionPtr session = FilesA().GetImpl()->FindSenderSession(again, false);
        return session && session->GetState() == SenderTransferring;
    }));
    Advance(9);
    ASSERT_TRUE(a->Pump([&] { return logA.Finals() == 1 && logB.Finals() == 1; }, 30000));
    EXPECT_TRUE(logA.Has(TransferFinished));
    EXPECT_TRUE(logB.Has(TransferFinished));
    std::ifstream in(target, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), content);
    const sim::TSimCounters end = a->service->Counters();
    EXPECT_EQ(end.fileBytesUploaded - start.fileBytesUploaded, static_cast<int64_t>(6 * kChunk + kChunk));
    EXPECT_EQ(end.fileBytesDownloaded - start.fileBytesDownloaded, static_cast<int64_t>(6 * kChunk + kChunk));
    EXPECT_FALSE(fs::exists(folder / "in" / "video.bin.tmp"));
}

TEST_F(FileShareTest, ClosingTheChatEndsItsTransferOnBothSidesWithoutNotes) {
    Chat();
    const fs::path source = folder / "a.bin";
    std::ofstream(source, std::ios::binary) << Pattern(5000);
    ASSERT_TRUE(FilesA().StartFileSending(zqsys::Utf8ToWide(source.string()), id, L"", false, false, dialogA));
    ASSERT_TRUE(a->Pump([&] { return logB.Has(TransferOffered); }));
    a->Manager().GetConversationManager().CloseConversation(true, conversation);
    ASSERT_TRUE(a->Pump([&] { return logA.Finals() == 1 && logB.Finals() == 1; }));
    EXPECT_TRUE(logA.Has(TransferCancelled));
    EXPECT_TRUE(logB.Has(TransferCancelled));
    EXPECT_TRUE(historyA->notes.empty());
    a->Pump([&] { return FilesA().GetImpl()->sessions.empty() && FilesB().GetImpl()->sessions.empty(); });
    EXPECT_TRUE(FilesA().GetImpl()->sessions.empty());
    EXPECT_TRUE(FilesB().GetImpl()->sessions.empty());
    EXPECT_EQ(logA.Finals(), 1);
    EXPECT_EQ(logB.Finals(), 1);
}

TEST_F(FileShareTest, ServerOnlyFilesAndFilesToTheOwnPhoneFinishOnceAnnounced) {
    Chat();
    const std::string content = Pattern(70000);
    const fs::path source = folder / "doc.bin";
    std::ofstream(source, std::ios::binary) << content;
    const struct {
        const char* name;
        bool serverOnly;
        bool toOwnPhone;
    } cases[] = {{"server only", true, false}, {"own phone", false, true}};
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logA.events.clear();
        historyA->notes.clear();
        const std::wstring transfer = L"5a5a5a5a-0000-4000-8000-00000000020" + std::to_wstring(round++);
        const sim::TSimCounters start = a->service->Counters();
        ASSERT_TRUE(FilesA().StartFileSending(zqsys::Utf8ToWide(source.string()), transfer, L"", c.serverOnly,
                                              c.toOwnPhone, c.toOwnPhone ? CImDialogPtr() : dialogA));
        ASSERT_TRUE(a->Pump([&] { return logA.Finals() == 1; }, 30000));
        EXPECT_TRUE(logA.Has(TransferFinished));
        const sim::TSimCounters end = a->service->Counters();
        EXPECT_EQ(end.fileBytesUploaded - start.fileBytesUploaded, static_cast<int64_t>(content.size()));
        EXPECT_EQ(end.fileMessages - start.fileMessages, 1);
        EXPECT_EQ(historyA->notes, (std::vector<std::wstring>{L"您发送了文件{0}"}));
        EXPECT_TRUE(FilesA().GetImpl()->sessions.empty());
    }
    // Nothing was offered in the chat.
    EXPECT_TRUE(logB.events.empty());
}

TEST_F(FileShareTest, AGroupOfThreeGetsTheFileThroughTheRelay) {
    GroupChat();
    const std::string content = Pattern(100000);
    const fs::path source = folder / "group.bin";
    std::ofstream(source, std::ios::binary) << content;
    fs::create_directories(folder / "in-c");
    const sim::TSimCounters start = a->service->Counters();
    ASSERT_TRUE(FilesA().StartFileSending(zqsys::Utf8ToWide(source.string()), id, L"", false, false, dialogA));
    // The whole file goes to the relay at once and is announced in the chat; A is done once that is answered.
    if (!a->Pump([&] { return logB.Has(TransferOffered) && logC.Has(TransferOffered) && logA.Finals() == 1; }, 30000)) {
        for (const auto& e : logA.events) ADD_FAILURE() << "A " << e.state << " " << e.reason;
        for (const auto& e : logB.events) ADD_FAILURE() << "B " << e.state << " " << e.reason;
        for (const auto& e : logC.events) ADD_FAILURE() << "C " << e.state << " " << e.reason;
        for (const auto& entry : a->service->Transcript()) {
            if (entry.text.find("share-content") != std::string::npos) ADD_FAILURE() << entry.user << " " << entry.text;
        }
        FAIL() << "the file was not announced to both";
    }
    EXPECT_TRUE(logA.Has(TransferFinished));
    EXPECT_EQ(historyA->notes, (std::vector<std::wstring>{L"您发送了文件{0}"}));
    EXPECT_EQ(a->service->Counters().fileBytesUploaded - start.fileBytesUploaded, static_cast<int64_t>(content.size()));
    for (CFileShareManager* files : {&FilesB(), &FilesC()}) {
        TFileTransferInfo offered;
        ASSERT_TRUE(files->QueryFileTransferInfo(id, offered));
        EXPECT_EQ(offered.fileName, L"group.bin");
        EXPECT_EQ(offered.size, content.size());
    }
    FilesB().GetImpl()->AcceptFileReceiving(zqsys::Utf8ToWide((folder / "in" / "group.bin").string()), id, true);
    FilesC().GetImpl()->AcceptFileReceiving(zqsys::Utf8ToWide((folder / "in-c" / "group.bin").string()), id, true);
    if (!a->Pump([&] { return logB.Finals() == 1 && logC.Finals() == 1; }, 30000)) {
        for (const auto& e : logB.events) ADD_FAILURE() << "B " << e.state << " " << e.reason;
        for (const auto& e : logC.events) ADD_FAILURE() << "C " << e.state << " " << e.reason;
        FAIL() << "the receivers did not finish";
    }
    for (const fs::path& target : {folder / "in" / "group.bin", folder / "in-c" / "group.bin"}) {
        std::ifstream in(target, std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), content)
            << target;
    }
    EXPECT_TRUE(logB.Has(TransferFinished));
    EXPECT_TRUE(logC.Has(TransferFinished));
    EXPECT_EQ(a->service->Counters().fileBytesDownloaded - start.fileBytesDownloaded,
              static_cast<int64_t>(2 * content.size()));
    EXPECT_EQ(historyB->notes, (std::vector<std::wstring>{L"您接收了文件{0}"}));
    EXPECT_EQ(historyC->notes, (std::vector<std::wstring>{L"您接收了文件{0}"}));
    // The receivers' completes reach A after its transfer ended: nothing more is raised.
    a->Pump([&] { return FilesB().GetImpl()->sessions.empty() && FilesC().GetImpl()->sessions.empty(); });
    a->Pump([] { return false; }, 300);
    EXPECT_EQ(logA.Finals(), 1);
    EXPECT_EQ(logB.Finals(), 1);
    EXPECT_EQ(logC.Finals(), 1);
    EXPECT_TRUE(FilesA().GetImpl()->sessions.empty());
    EXPECT_TRUE(FilesB().GetImpl()->sessions.empty());
    EXPECT_TRUE(FilesC().GetImpl()->sessions.empty());
}

}  // namespace
}  // namespace quillo::e2e

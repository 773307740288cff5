// Two users of the real client share files through the local service: A offers a file in a one-to-one chat, B
// accepts it, no P2P channel connects, and after 7 s of the fake clock both move it to the service's HTTPS file
// relay; B's copy is identical, each side sees one final event and writes its history note. Cancels from either
// side and a closed dialog end the transfer on both; a download cancelled at 40% resumes on the next offer of the
// same file and fetches only the rest; server-only files and files to the own phone finish once announced; a
// group of three gets a file through the relay; failures of the relay, of the receiver's disk and of the offer end
// the transfer on both sides with their reasons, and tearing the agents down in the middle leaves no thread.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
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

// Threads of this process.
size_t ThreadCount() {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) n += entry.is_directory() ? 1 : 0;
    return n;
}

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
        b = a->SignInDemoPair();
        ASSERT_TRUE(b);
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
    // A offers a file of size bytes in the chat and B accepts it into folder/in; after 9 s of the fake clock
    // both have moved it to the relay.
    void OfferAndAccept(const std::wstring& transfer, size_t size) {
        const fs::path source = folder / "a.bin";
        std::ofstream(source, std::ios::binary) << Pattern(size);
        ASSERT_TRUE(FilesA().StartFileSending(zqsys::Utf8ToWide(source.string()), transfer, L"", false, false, dialogA));
        ASSERT_TRUE(a->Pump([&] { return logB.Has(TransferOffered); }));
        FilesB().GetImpl()->AcceptFileReceiving(zqsys::Utf8ToWide((folder / "in" / "a.bin").string()), transfer, true);
        ASSERT_TRUE(a->Pump([&] {
            const CFileSessionPtr session = FilesA().GetImpl()->FindSenderSession(transfer, false);
            return !session || session->GetState() == SenderTransferring;
        }));
        Advance(9);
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

TEST_F(FileShareTest, RelayFailuresEndTheTransferOnBothSidesWithTheirReasons) {
    Chat();
    // The sessions' clock: waits between attempts move it on instead of sleeping where a case asks so.
    auto now = std::make_shared<std::atomic<int64_t>>(1000000);
    struct Case {
        const char* name;
        std::vector<sim::TSimFaultRule> rules;
        bool fakeWaits;       // retries and the 300 s limit on the fake clock
        bool failWrites;      // B's writes fail
        int64_t freeBytes;    // B's free space; -1: the real one
        int stateA, reasonA;  // A's final event
        int stateB, reasonB;  // B's final event; 0: B sees nothing of it
    };
    const auto rule = [](const char* path, int nth, sim::TSimFaultRule::Action action, int status = 500) {
        sim::TSimFaultRule r;
        r.listener = sim::ESimListener::Https;
        r.path = path;
        r.nth = nth;
        r.action = action;
        r.status = status;
        return r;
    };
    const char* first = "/hds/RamRelayUploadShareContent.aspx";
    const char* chunk = "/hds/UploadShareContentChunk.aspx";
    const char* download = "/hds/DownloadShareContent.aspx";
    using R = sim::TSimFaultRule;
    sim::TSimFaultRule refuseOffer;
    refuseOffer.listener = sim::ESimListener::Chat;
    refuseOffer.method = "O";
    refuseOffer.action = R::Status;
    refuseOffer.status = 420;
    const std::vector<Case> cases = {
        {"the relay refuses the file type", {rule(first, 1, R::Status, 415)}, false, false, -1,
         TransferFailed, FileReasonFileType, TransferCancelled, 0},
        {"the relay does not know the upload", {rule(first, 1, R::Status, 404)}, false, false, -1,
         TransferFailed, FileReasonNone, TransferCancelled, 0},
        {"every upload connection is cut", {rule(first, 0, R::Close)}, true, false, -1,
         TransferFailed, FileReasonRetries, TransferCancelled, 0},
        {"the download is not found", {rule(download, 1, R::Status, 404)}, false, false, -1,
         TransferCancelled, 0, TransferFailed, FileReasonNone},
        {"B cannot write", {}, false, true, -1, TransferCancelled, 0, TransferFailed, FileReasonWrite},
        {"B has too little space", {}, false, false, 1000, TransferCancelled, 0, TransferFailed, FileReasonWrite},
        {"the relay fails every download for 300 s", {rule(download, 0, R::Status, 500)}, true, false, -1,
         TransferCancelled, 0, TransferFailed, FileReasonRetries},
        {"one upload and one download connection cut", {rule(chunk, 1, R::Close), rule(download, 2, R::Close)}, false,
         false, -1, TransferFinished, 0, TransferFinished, 0},
        {"B's client refuses the offer", {refuseOffer}, false, false, -1, TransferFailed, FileReasonRefused, 0, 0},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logA.events.clear();
        logB.events.clear();
        historyA->notes.clear();
        historyB->notes.clear();
        fs::remove_all(folder / "in");
        fs::create_directories(folder / "in");
        TFileShareSettings settings;
        settings.p2pWord = 0;
        if (c.fakeWaits) {
            settings.nowMs = [now] { return now->load(); };
            settings.sleepMs = [now](int64_t ms) {
                *now += ms;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            };
        }
        if (c.failWrites) settings.beforeWrite = [](const std::wstring&) { return false; };
        if (c.freeBytes >= 0) settings.freeSpace = [&c](const std::wstring&) { return c.freeBytes; };
        SetFileShareSettings(settings);
        a->service->ClearFaultRules();
        for (const sim::TSimFaultRule& r : c.rules) a->service->AddFaultRule(r);
        const std::wstring transfer = L"5a5a5a5a-0000-4000-8000-00000000030" + std::to_wstring(round++);
        const size_t size = 3 * 32768 + 100;
        if (c.stateB == 0) {
            const fs::path source = folder / "a.bin";
            std::ofstream(source, std::ios::binary) << Pattern(size);
            ASSERT_TRUE(FilesA().StartFileSending(zqsys::Utf8ToWide(source.string()), transfer, L"", false, false,
                                                  dialogA));
        } else {
            OfferAndAccept(transfer, size);
        }
        const bool ended = a->Pump([&] { return logA.Finals() == 1 && (c.stateB == 0 || logB.Finals() == 1); }, 30000);
        std::string seen;
        for (const auto& e : logA.events) seen += " A" + std::to_string(e.state) + "/" + std::to_string(e.reason);
        for (const auto& e : logB.events) seen += " B" + std::to_string(e.state) + "/" + std::to_string(e.reason);
        ASSERT_TRUE(ended) << seen;
        const auto final = [](const TFileLog& log) {
            for (const auto& e : log.events) {
                if (e.state == TransferCancelled || e.state == TransferFinished || e.state == TransferFailed) return e;
            }
            return TFileTransferArgs();
        };
        EXPECT_EQ(final(logA).state, c.stateA);
        EXPECT_EQ(final(logA).reason, c.reasonA);
        if (c.stateB == 0) {
            EXPECT_EQ(logB.Finals(), 0);
        } else {
            EXPECT_EQ(final(logB).state, c.stateB);
            EXPECT_EQ(final(logB).reason, c.reasonB);
        }
        // Nothing more arrives, and both sides forget the transfer.
        a->Pump([] { return false; }, 300);
        EXPECT_EQ(logA.Finals(), 1);
        EXPECT_LE(logB.Finals(), 1);
        EXPECT_TRUE(FilesA().GetImpl()->sessions.empty());
        EXPECT_TRUE(FilesB().GetImpl()->sessions.empty());
        const bool finished = c.stateA == TransferFinished;
        EXPECT_EQ(historyA->notes, (std::vector<std::wstring>{finished ? L"您发送了文件{0}" : L"{0}发送失败"}));
        if (c.stateB != 0) {
            EXPECT_EQ(historyB->notes, (std::vector<std::wstring>{finished ? L"您接收了文件{0}" : L"{0}接收失败"}));
        }
        if (finished) {
            std::ifstream in(folder / "in" / "a.bin", std::ios::binary);
            EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
                      Pattern(size));
        } else {
            EXPECT_FALSE(fs::exists(folder / "in" / "a.bin"));
        }
    }
}

TEST_F(FileShareTest, TeardownInTheMiddleOfTransfersLeavesNoThread) {
    Chat();
    // A first transfer warms up what the process keeps for HTTPS.
    OfferAndAccept(L"5a5a5a5a-0000-4000-8000-000000000401", 1000);
    ASSERT_TRUE(a->Pump([&] { return logA.Finals() == 1 && logB.Finals() == 1; }, 30000));
    a->Pump([&] { return FilesA().GetImpl()->sessions.empty() && FilesB().GetImpl()->sessions.empty(); });
    const size_t before = ThreadCount();
    logA.events.clear();
    logB.events.clear();
    // A's upload stalls in a request the relay never answers; B asks again and again for the rest.
    sim::TSimFaultRule stall;
    stall.listener = sim::ESimListener::Https;
    stall.path = "/hds/UploadShareContentChunk.aspx";
    stall.nth = 1;
    stall.action = sim::TSimFaultRule::Withhold;
    a->service->AddFaultRule(stall);
    OfferAndAccept(L"5a5a5a5a-0000-4000-8000-000000000402", 4 * 32768);
    uint64_t done = 0;
    ASSERT_TRUE(a->Pump([&] { return FilesB().QueryFileTransferProgress(L"5a5a5a5a-0000-4000-8000-000000000402", done) &&
                                     done == 32768; }, 30000));
    EXPECT_GT(ThreadCount(), before);
    for (CClientDriver* driver : {b.get(), a.get()}) {
        const auto start = std::chrono::steady_clock::now();
        driver->DeleteAgent();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    }
    EXPECT_LE(ThreadCount(), before);
}

// SHA-256 of a file, in hexadecimal.
std::string FileSha256(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    std::vector<char> buffer(1 << 20);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        EVP_DigestUpdate(context, buffer.data(), static_cast<size_t>(in.gcount()));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    static const char* kHex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

// Peers on 127.0.0.1: loopback addresses pass and the server channels listen there.
void P2PLoopback(TFileShareSettings& settings) {
    settings.p2pBindAddress = "127.0.0.1";
    settings.p2pAllowLoopback = true;
}

// One 100 MB file from A to B peer to peer: over direct TCP channels (P2P word 0x1) or the service's TCP relay
// (0x2). In those two the receiver cancels at about 40%, the file is offered again and accepted with resume, and
// only the rest moves; with the relay the service also cuts the pair at about 40% of a 20 MB file and the
// transfer goes on over the HTTPS file relay from the bytes done. Each copy's SHA-256 is the source's and each
// side sees one final event per transfer (B none for its own cancel).
class FileShareP2PTest : public FileShareTest {
  protected:
    static constexpr uint64_t kSize = 100 * 1000 * 1000;
    // The HTTPS relay moves the rest in requests of 32 KiB, each a round trip: what the cut shows, the hand-over
    // from the bytes done, needs no more than this.
    static constexpr uint64_t kHandOverSize = 20 * 1000 * 1000;
    static constexpr uint64_t kBlock = 32768;

    // Both agents run the P2P paths of word on 127.0.0.1; B's writes into received files are counted. A's file
    // holds fileSize bytes.
    void UseP2P(uint32_t word, uint64_t fileSize = kSize) {
        size = fileSize;
        source = folder / "big.bin";
        std::ofstream(source, std::ios::binary) << Pattern(size);
        sourceDigest = FileSha256(source);
        TFileShareSettings settings = GetFileShareSettings();
        settings.p2pWord = word;
        settings.localAddresses = [] { return std::vector<std::wstring>{L"127.0.0.1"}; };
        P2PLoopback(settings);
        settings.beforeWrite = [this](const std::wstring&) {
            // Once 40% is written, while asked, each write waits a moment: a fast build would otherwise finish
            // the file between two looks of the test's thread.
            if (++writes * kBlock >= size * 2 / 5 && slowDown) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return true;
        };
        SetFileShareSettings(settings);
    }
    // A offers the file, B accepts it into folder/in (restart: from the start; else resuming), and the fake clock
    // moves on past the relay trigger.
    void Offer(const std::wstring& transfer, bool restart) {
        ASSERT_TRUE(FilesA().StartFileSending(zqsys::Utf8ToWide(source.string()), transfer, L"", false, false, dialogA));
        ASSERT_TRUE(a->Pump([&] { return logB.Has(TransferOffered); }));
        FilesB().GetImpl()->AcceptFileReceiving(zqsys::Utf8ToWide(Target().string()), transfer, restart);
        ASSERT_TRUE(a->Pump([&] {
            const CFileSessionPtr session = FilesA().GetImpl()->FindSenderSession(transfer, false);
            return !session || session->GetState() == SenderTransferring;
        }));
        Advance(11);
    }
    fs::path Target() const { return folder / "in" / "big.bin"; }
    void Stage(const char* name) {
        std::cout << "[ stage ] " << name << " at "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun).count()
                  << " ms" << std::endl;
    }
    const std::chrono::steady_clock::time_point begun = std::chrono::steady_clock::now();
    // Waits until B holds at least bytes of the transfer.
    bool ReceivedAtLeast(const std::wstring& transfer, uint64_t bytes) {
        uint64_t done = 0;
        return a->Pump([&] { return FilesB().QueryFileTransferProgress(transfer, done) && done >= bytes; }, 120000);
    }
    bool BothFinal(int count) {
        return a->Pump([&] { return logA.Finals() == count && logB.Finals() == count; }, 120000);
    }
    // The receiver cancels at about 40%, then takes the same file again with resume: only the rest crosses.
    void CancelAtFortyPercentAndResume(const char* leg) {
        const auto start = std::chrono::steady_clock::now();
        const std::wstring first = L"5a5a5a5a-0000-4000-8000-000000000501";
        slowDown = true;
        Offer(first, true);
        ASSERT_TRUE(ReceivedAtLeast(first, size * 2 / 5));
        Stage("40% received");
        FilesB().CancelFileTransfer(first);
        slowDown = false;
        // A hears of the cancel once; B, which cancelled, is not told of its own cancel.
        ASSERT_TRUE(a->Pump([&] { return logA.Finals() == 1; }, 60000));
        EXPECT_TRUE(logA.Has(TransferCancelled));
        EXPECT_EQ(logB.Finals(), 0);
        const uint64_t held = fs::file_size(folder / "in" / "big.bin.tmp");
        EXPECT_GE(held, size * 2 / 5);
        EXPECT_LT(held, size);

        logA.events.clear();
        logB.events.clear();
        writes = 0;
        const sim::TSimCounters before = a->service->Counters();
        const std::wstring again = L"5a5a5a5a-0000-4000-8000-000000000502";
        Offer(again, false);
        Stage("offered again");
        ASSERT_TRUE(BothFinal(1));
        Stage("resumed transfer done");
        EXPECT_TRUE(logA.Has(TransferFinished));
        EXPECT_TRUE(logB.Has(TransferFinished));
        EXPECT_EQ(FileSha256(Target()), sourceDigest);
        // Only the rest was written (in blocks of at most 32 KiB) and nothing went over the HTTPS relay.
        const uint64_t rest = size - held;
        EXPECT_LE(static_cast<uint64_t>(writes.load()), (rest + kBlock - 1) / kBlock + 2);
        EXPECT_GE(static_cast<uint64_t>(writes.load()) * kBlock, rest);
        const sim::TSimCounters after = a->service->Counters();
        EXPECT_EQ(after.fileBytesUploaded, before.fileBytesUploaded);
        if (std::string(leg) == "relay") {
            EXPECT_GE(after.tcpRelayBytes - before.tcpRelayBytes, static_cast<int64_t>(rest));
            // Besides the rest and its block headers, blocks of the cancelled transfer that were still in the
            // streams' buffers may cross after the cancel: a few MB at most, never the whole file again.
            EXPECT_LT(after.tcpRelayBytes - before.tcpRelayBytes, static_cast<int64_t>(rest + (4 << 20)));
        } else {
            EXPECT_EQ(after.tcpRelayBytes, before.tcpRelayBytes);
        }
        std::cout << "[ leg " << leg << " ] " << std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    std::chrono::steady_clock::now() - start).count()
                  << " ms" << std::endl;
    }

    uint64_t size = kSize;
    fs::path source;
    std::string sourceDigest;
    std::atomic<int> writes{0};
    std::atomic<bool> slowDown{false};
};

TEST_F(FileShareP2PTest, DirectTcpMovesTheFileAndResumesAfterTheReceiverCancels) {
    UseP2P(P2PDirect);
    Chat();
    CancelAtFortyPercentAndResume("direct");
}

TEST_F(FileShareP2PTest, TheTcpRelayMovesTheFileAndResumesAfterTheReceiverCancels) {
    UseP2P(P2PTcpRelay);
    Chat();
    CancelAtFortyPercentAndResume("relay");
    // The second file goes over the conversation's established relay channel: one pair in all.
    EXPECT_EQ(a->service->Counters().tcpRelayPairs, 1);
}

TEST_F(FileShareP2PTest, ACutRelayHandsTheRestToTheHttpsRelay) {
    UseP2P(P2PTcpRelay, kHandOverSize);
    Chat();
    const auto start = std::chrono::steady_clock::now();
    a->service->CutTcpRelayAfter(static_cast<int64_t>(size * 2 / 5));
    const std::wstring transfer = L"5a5a5a5a-0000-4000-8000-000000000503";
    Offer(transfer, true);
    ASSERT_TRUE(a->Pump([&] { return a->service->Counters().tcpRelayCuts == 1; }, 120000));
    uint64_t done = 0;
    ASSERT_TRUE(FilesB().QueryFileTransferProgress(transfer, done));
    // The cut channel hands the transfer back one second (of the agents' clock) after the client notices the cut,
    // which under load may come after the service counted it: the clock keeps moving until the transfer ends.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(200);
    const auto ended = [&] { return logA.Finals() == 1 && logB.Finals() == 1; };
    while (!ended() && std::chrono::steady_clock::now() < until) {
        Advance(1);
        a->Pump(ended, 500);
    }
    ASSERT_TRUE(ended());
    EXPECT_TRUE(logA.Has(TransferFinished));
    EXPECT_TRUE(logB.Has(TransferFinished));
    EXPECT_EQ(FileSha256(Target()), sourceDigest);
    // The HTTPS relay carried the rest, not the whole file (its first chunk aside).
    const sim::TSimCounters counters = a->service->Counters();
    EXPECT_GT(counters.fileBytesUploaded, 0);
    EXPECT_LE(counters.fileBytesUploaded, static_cast<int64_t>(size - done + kBlock));
    std::cout << "[ leg https-after-cut ] " << std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   std::chrono::steady_clock::now() - start).count()
              << " ms" << std::endl;
}

}  // namespace
}  // namespace quillo::e2e

// The file sessions against a loopback HTTPS relay: fingerprints, the exact upload and download requests (64-bit
// ranges included), the cookie rule, the failure reasons, safe temporary and final names beside the user's own
// files, free space, the resume record, and Stop while a request is stalled.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <qwininet.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "tests/support/HostQueue.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/TestTls.h"
#include "tests/support/TextShape.h"
#include "zqlib/biz/fileshare/FileSession.h"
#include "zqlib/biz/fileshare/FileShareSettings.h"
#include "zqlib/sys/util/StringUtil.h"

namespace quillo::test {
namespace {

using namespace zqbiz;
namespace fs = std::filesystem;

// The multiplier 7 and the prime 251 give a cycle of 251 bytes, which does not divide the
// 32768-byte chunk. Offset 0 holds 0 while offset 32768 holds 213, so a chunk sent or written at
// the wrong place changes the content and fails the comparisons.
std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7) % 251);
    return bytes;
}

// Serves ranged GETs of a file and records uploads; a request can be scripted per call number.
class Relay {
  public:
    // The handler captures this and touches the other members, which is why server is declared
    // last: they are all built before it can take a request.
    Relay() : server([this](const HttpRecordedRequest& r) { return Handle(r); }, TestTls::Get().ServerContext()) {}
    // Stops the server before the members go away, so that no handler runs on a destroyed mutex or
    // script.
    ~Relay() { server.Stop(); }

    // Answers one request under the lock, so the counters and the script see requests one at a
    // time. The script is asked first; without one, or when it returns false, a POST is treated as
    // an upload and anything else as a ranged download.
    HttpScriptedReply Handle(const HttpRecordedRequest& request) {
        std::lock_guard<std::mutex> lock(mutex);
        // Scripted requests are counted too, and the number keeps growing over all sessions of one
        // test, so call 0 is the first request of the test and not of each session.
        const size_t call = calls++;
        if (script) {
            HttpScriptedReply reply;
            if (script(call, request, reply)) return reply;
        }
        if (request.method == "POST") {
            // The opening request of an upload is answered with the address for the next chunks
            // and the download address. Call 0 alone would not do: a second session in the same
            // test starts at a higher number, so it is recognised by the FileSize parameter. Later
            // chunks get an empty body.
            if (call == 0 || request.target.find("FileSize=") != std::string::npos) {
                return HttpScriptedReply::Body("<results upload=\"" + server.Url("/next") + "\" download=\"" +
                                               server.Url("/dl") + "\" />");
            }
            return HttpScriptedReply::Body("");
        }
        const std::string range = request.Header("Range");
        if (!MatchesShape(range, "bytes=*-*")) {
            HttpScriptedReply bad;
            bad.status = 400;
            return bad;
        }
        // Skips the six characters of "bytes=", and stoull stops at the dash by itself. The last
        // position is inclusive, hence the + 1 below: "bytes=32768-39999" gives 39999 - 32768 + 1
        // = 7232 bytes. A range reaching past the content is cut short by substr, but one starting
        // past its end throws.
        const size_t first = std::stoull(range.substr(6)), last = std::stoull(range.substr(range.find('-') + 1));
        HttpScriptedReply reply = HttpScriptedReply::Body(content.substr(first, last - first + 1));
        reply.status = 206;
        reply.reason = "Partial Content";
        // Counts only the bodies of unscripted downloads, which lets a test prove how much a
        // resumed transfer fetched again.
        served += reply.body.size();
        return reply;
    }
    std::string Url(const std::string& path) const { return server.Url(path); }

    std::mutex mutex;
    // Returns true when it has filled in the reply itself, and false to let the normal answer go
    // out.
    std::function<bool(size_t, const HttpRecordedRequest&, HttpScriptedReply&)> script;
    std::string content;
    size_t calls = 0;
    uint64_t served = 0;
    HttpTestServer server;
};

// Shared ground for the session tests: a private folder, the loopback relay, a clock that moves
// only when a session sleeps, and one list collecting the events of every session made through
// Sender and Receiver. Tests that run several sessions clear that list between them.
class FileSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Makes the HTTPS client accept the test server's certificate. The setting is global, so
        // TearDown clears it again.
        WinInetSetExtraCaFile(TestTls::Get().CaFile());
        // The process id and test name keep test processes running side by side out of each
        // other's files. Anything left under the same name is removed first, since stray files
        // would change the names a download picks.
        folder = fs::temp_directory_path() / ("quillo-files-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        TFileShareSettings settings;
        // Waits pass at once and move the sessions' clock.
        settings.nowMs = [this] { return fakeMs.load(); };
        // Sleeping adds to the fake time instead of waiting, so limits measured in minutes are
        // reached quickly. A wait of 5000 ms moves the clock from 1000000 to 1005000.
        settings.sleepMs = [this](int64_t ms) { fakeMs += ms; };
        SetFileShareSettings(settings);
        context.credential = L"secret-cookie";
        context.relayUploadUrl = zqsys::Utf8ToWide(relay.Url("/relay"));
        context.blockUploadUrl = zqsys::Utf8ToWide(relay.Url("/block"));
        context.maxShareContentSize = 1 << 30;
        context.offlineMaxShareContentSize = 1 << 30;
        // Only the numeric address counts as a relay host. The name localhost reaches the same
        // machine but is not on this list, which the cookie test uses as its foreign host.
        context.relayHosts = {L"127.0.0.1"};
        context.ownUri = L"sip:916098834@qlp.example.cn;p=5166";
        // This folder is deliberately not created here. The resume test checks that it appears
        // with access for its owner alone.
        context.resumeFolder = zqsys::Utf8ToWide((folder / "data" / "temp").string());
    }
    void TearDown() override {
        // The clock hooks capture the fixture, so they must be dropped from the global settings
        // before it is destroyed.
        ResetFileShareSettings();
        WinInetSetExtraCaFile("");
        fs::remove_all(folder);
    }

    CFileSession::EventSink Sink() {
        return [this](const CFileShareEventArgs& args) { events.push_back(args); };
    }
    // Pumps the host queue until an event of this kind is in the list. The whole list is searched,
    // so an event left from an earlier session would satisfy the wait at once; clear events before
    // reusing it.
    bool WaitFor(int kind, int ms = kEventWaitMs) {
        return PumpHostQueue([&] {
            for (const auto& e : events) {
                if (e.kind == kind) return true;
            }
            return false;
        }, ms);
    }
    // Counts the events that end a transfer, so that a test can check there was exactly one.
    // FileEventUploaded counts as an end, which fits a server-only upload; a sender that waits for
    // its peer reports it after the first chunk and FileEventSent later, giving 2.
    int Finals() const {
        int n = 0;
        for (const auto& e : events) n += e.kind == FileEventFailed || e.kind == FileEventSent || e.kind == FileEventReceived ||
                                           e.kind == FileEventUploaded;
        return n;
    }
    fs::path Write(const std::string& name, const std::string& bytes) {
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before the path is returned.
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return folder / name;
    }
    std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // The context is handed over at construction, so a test that wants another upload address must
    // change it before calling this. With serverOnly the upload goes to the block address and runs
    // through to the end; without it, it goes to the relay address and pauses after the first
    // chunk. The user part of the peer address, 900002, appears as the To parameter.
    std::shared_ptr<CFileSenderSession> Sender(const fs::path& path, bool serverOnly) {
        auto session = std::make_shared<CFileSenderSession>(context);
        session->SetEventSink(Sink());
        EXPECT_TRUE(session->Prepare(zqsys::Utf8ToWide(path.string()), nullptr, L"id-1", L"", 0, serverOnly, false, {},
                                     L"sip:900002@qlp.example.cn;p=100002"));
        return session;
    }
    std::shared_ptr<CFileReceiverSession> Receiver(uint64_t size, const std::string& url) {
        auto session = std::make_shared<CFileReceiverSession>(context);
        session->SetEventSink(Sink());
        CFileShareInfo info;
        info.transferId = L"id-2";
        info.size = size;
        info.downloadUrl = zqsys::Utf8ToWide(url);
        info.sessionId = L"QLPCLNTSESSION";
        info.fingerprint = L"00112233445566778899aabbccddeeff";
        info.peerId = L"900002";
        session->SetContact(nullptr, L"900002");
        session->Setup(info, nullptr);
        return session;
    }

    // Atomic because the hooks using it can be called from a session's own thread as well as from
    // the test.
    std::atomic<int64_t> fakeMs{1000000};
    Relay relay;
    TFileSessionContext context;
    fs::path folder;
    std::vector<CFileShareEventArgs> events;
};

// The sizes lie on either side of 3 * 1024 bytes, so a boundary moved by one byte shows up in a
// digest. The digests are fixed values: any change to which bytes are sampled or how they are
// hashed fails here.
TEST_F(FileSessionTest, FingerprintsSampleTheFile) {
    const struct {
        size_t size;
        const wchar_t* digest;
    } cases[] = {{3072, L"26b30112c08a710aefa741b3d54a9720"}, {3073, L"30dec70e0451d1368c1aef4bbef21f36"}};
    for (const auto& c : cases) {
        const fs::path path = Write("f" + std::to_string(c.size), Pattern(c.size));
        const int fd = ::open(path.c_str(), O_RDONLY);
        std::wstring digest;
        EXPECT_TRUE(CFileSenderSession::Fingerprint(fd, c.size, digest));
        EXPECT_EQ(digest, c.digest);
        // A file shorter than it claims fails.
        EXPECT_FALSE(CFileSenderSession::Fingerprint(fd, c.size + 5000, digest));
        ::close(fd);
    }
}

TEST_F(FileSessionTest, ServerUploadSendsTheExactRequestsAndEndsWithTheDownloadAddress) {
    // 40000 bytes make one full chunk of 32768 and a rest of 7232, the smallest case with both an
    // opening and a following request. The quotes in the name test the form field's escaping.
    const fs::path path = Write("a \"b\".bin", Pattern(40000));
    auto session = Sender(path, true);
    session->SetState(SenderTransferring);
    ASSERT_TRUE(session->StartUpload());
    ASSERT_TRUE(WaitFor(FileEventUploaded));
    const auto requests = relay.server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    // Only the opening request carries the size and the recipient. The next one must go to the
    // address the relay returned, as the check for /next shows.
    EXPECT_EQ(requests[0].target, "/block?FileSize=40000&To=900002");
    EXPECT_EQ(requests[0].Header("Range"), "bytes=0-32767");
    EXPECT_EQ(requests[0].Header("Cookie"), "ssic=secret-cookie");
    EXPECT_TRUE(MatchesShape(requests[0].Header("Pragma"), "QLPCLNT@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@"));
    EXPECT_EQ(requests[0].Header("User-Agent"), "OVT2.0/PC 4.0.0000");
    const std::string& head = requests[0].head;
    // Looking up headers by name says nothing about their order, so the positions are compared in
    // the raw request head.
    EXPECT_LT(head.find("Range:"), head.find("Cookie:"));
    EXPECT_LT(head.find("Cookie:"), head.find("Pragma:"));
    EXPECT_LT(head.find("Pragma:"), head.find("User-Agent:"));
    const std::string boundary = "-----QLPCLNT-7D3A1F52-94C6-4E0B-8A2D-5F1C6B9E0A47---";
    EXPECT_NE(requests[0].Header("Content-Type").find("boundary=" + boundary), std::string::npos);
    // The quote of the name cannot end the quoted field.
    const std::string part = "--" + boundary + "\r\nContent-Disposition: form-data; name=UploadFile;filename=\"a _b_.bin\""
                             "\r\nContent-Type: application/oct-stream\r\n\r\n";
    // The body must match byte for byte: the part header, the raw chunk, then a line break and the
    // boundary. The final boundary is expected without the two extra dashes that normally close a
    // multipart body.
    EXPECT_EQ(requests[0].body, part + Pattern(40000).substr(0, 32768) + "\r\n--" + boundary + "\r\n");
    EXPECT_EQ(requests[1].target, "/next");
    EXPECT_EQ(requests[1].Header("Range"), "bytes=32768-39999");
    EXPECT_EQ(Finals(), 1);
    const CFileShareInfo info = session->GetShareInfo();
    EXPECT_EQ(info.downloadUrl, zqsys::Utf8ToWide(relay.Url("/dl")));
    EXPECT_EQ(info.bytesDone, 40000u);
    EXPECT_TRUE(info.httpRelay);
    session->Stop();
}

TEST_F(FileSessionTest, ARangeAboveFourGigabytesFromASparseFile) {
    const fs::path path = folder / "sparse.bin";
    {
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
        // Sets the length to 5 GiB without writing data; the unwritten bytes read as zeros. Only
        // the last four bytes are written, at 5368709120 - 4 = 5368709116, so finding TAIL proves
        // the read happened at the full offset.
        ASSERT_EQ(::ftruncate(fd, 5368709120LL), 0);
        ASSERT_EQ(::pwrite(fd, "TAIL", 4, 5368709116LL), 4);
        ::close(fd);
    }
    auto session = Sender(path, false);
    ASSERT_TRUE(session->StartUpload());
    ASSERT_TRUE(WaitFor(FileEventUploaded));  // the first chunk, then the thread waits
    // The offset is set before the thread is woken, so it continues from there and not from the
    // second chunk. It lies 100 bytes before the end. Cut to 32 bits it would become 1073741724,
    // and the Range check below would fail.
    session->SetStartOffset(5368709020ULL);
    session->WakeUpload();
    ASSERT_TRUE(WaitFor(FileEventSent));
    const auto requests = relay.server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Header("Range"), "bytes=0-32767");
    EXPECT_EQ(requests[0].target, "/relay?FileSize=5368709120&To=900002");
    EXPECT_EQ(requests[1].Header("Range"), "bytes=5368709020-5368709119");
    // Counts back from the end of the body: 56 bytes for the two dashes, the 52-character boundary
    // and its line break, 2 for the line break before them, and 4 for TAIL itself.
    EXPECT_EQ(requests[1].body.substr(requests[1].body.size() - 4 - 2 - 56, 4), "TAIL");
    session->Stop();
}

TEST_F(FileSessionTest, TheCookieGoesOnlyToRelayHostsOverTls) {
    const fs::path path = Write("a.bin", "abc");
    const struct {
        const char* name;
        std::string url;
        bool sent;
    } cases[] = {
        {"plain http", "http://127.0.0.1:" + std::to_string(relay.server.Port()) + "/block", false},
        {"foreign host", "https://localhost:" + std::to_string(relay.server.Port()) + "/block", false},
        {"relay host", relay.Url("/block"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        const size_t before = relay.server.Requests().size();
        context.blockUploadUrl = zqsys::Utf8ToWide(c.url);
        auto session = Sender(path, true);
        ASSERT_TRUE(session->StartUpload());
        // Waits for any final event, because the refused cases end in FileEventFailed and the
        // accepted one in FileEventUploaded.
        ASSERT_TRUE(PumpHostQueue([&] { return Finals() == 1; }));
        // A refused address must produce no request at all, not merely one without the cookie. The
        // three bytes of the file fit in a single chunk, so the accepted case makes exactly one.
        EXPECT_EQ(relay.server.Requests().size() - before, c.sent ? 1u : 0u);
        if (c.sent) {
            EXPECT_EQ(relay.server.Requests().back().Header("Cookie"), "ssic=secret-cookie");
        } else {
            EXPECT_EQ(events.back().kind, FileEventFailed);
            EXPECT_EQ(events.back().reason, FileReasonNone);
        }
        session->Stop();
    }
    // The download side follows the same rule.
    events.clear();
    auto receiver = Receiver(3, "http://127.0.0.1:" + std::to_string(relay.server.Port()) + "/dl");
    uint64_t start = 0;
    ASSERT_TRUE(receiver->PrepareTarget(zqsys::Utf8ToWide((folder / "in.bin").string()), true, start));
    receiver->SetState(ReceiverReceiving);
    const size_t before = relay.server.Requests().size();
    ASSERT_TRUE(receiver->StartDownload());
    ASSERT_TRUE(WaitFor(FileEventFailed));
    EXPECT_EQ(relay.server.Requests().size(), before);
}

TEST_F(FileSessionTest, UploadFailuresGiveTheirReasons) {
    // A 4xx answer is final after one request, and only 415 has a reason of its own. A 500 is
    // tried again until twelve requests have failed.
    const struct {
        const char* name;
        int status;
        int reason;
        size_t requests;
    } cases[] = {
        {"file type refused", 415, FileReasonFileType, 1},
        {"not found", 404, FileReasonNone, 1},
        {"bad request", 400, FileReasonNone, 1},
        {"server error twelve times", 500, FileReasonRetries, 12},
    };
    const fs::path path = Write("a.bin", Pattern(100));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        const size_t before = relay.server.Requests().size();
        // Capturing c by reference is sound because it refers to an element of cases, which lives
        // until the test ends.
        relay.script = [&c](size_t, const HttpRecordedRequest&, HttpScriptedReply& reply) {
            reply.status = c.status;
            reply.reason = "X";
            return true;
        };
        auto session = Sender(path, true);
        ASSERT_TRUE(session->StartUpload());
        ASSERT_TRUE(WaitFor(FileEventFailed));
        EXPECT_EQ(events.back().reason, c.reason);
        EXPECT_EQ(relay.server.Requests().size() - before, c.requests);
        EXPECT_EQ(Finals(), 1);
        session->Stop();
    }
    // A success at the twelfth attempt counts.
    events.clear();
    // The counter lives in the lambda because the relay's own call number already includes the
    // requests of the cases above. Eleven requests get a 500; the twelfth, the last one allowed,
    // falls through to the normal answer.
    relay.script = [n = 0](size_t, const HttpRecordedRequest&, HttpScriptedReply& reply) mutable {
        if (++n == 12) return false;
        reply.status = 500;
        return true;
    };
    auto session = Sender(path, true);
    ASSERT_TRUE(session->StartUpload());
    ASSERT_TRUE(WaitFor(FileEventUploaded));
    session->Stop();
    // A file that shrank after it was offered cannot be read.
    events.clear();
    relay.script = nullptr;
    auto shrinking = Sender(path, true);
    // Prepare has already taken the size as 100 bytes, so the upload asks for more than the 10
    // that remain and must report a read failure rather than send a short chunk.
    fs::resize_file(path, 10);
    ASSERT_TRUE(shrinking->StartUpload());
    ASSERT_TRUE(WaitFor(FileEventFailed));
    EXPECT_EQ(events.back().reason, FileReasonRead);
    shrinking->Stop();
}

TEST_F(FileSessionTest, DownloadLandsBesideTheUsersFilesUnderAFreshName) {
    relay.content = Pattern(40000);
    Write("report.doc", "mine");
    Write("report.doc.tmp", "mine too");
    auto session = Receiver(40000, relay.Url("/dl?id=7"));
    // Starts at a value other than zero, so the check below proves that PrepareTarget sets it.
    uint64_t start = 99;
    ASSERT_TRUE(session->PrepareTarget(zqsys::Utf8ToWide((folder / "report.doc").string()), true, start));
    EXPECT_EQ(start, 0u);
    // The temporary file exists before the download starts, which reserves the name. Both
    // report.doc and report.doc.tmp are taken, so the prefix (1) is applied to the final and the
    // temporary name together.
    EXPECT_TRUE(fs::exists(folder / "(1)report.doc.tmp"));
    session->SetState(ReceiverReceiving);
    ASSERT_TRUE(session->StartDownload());
    ASSERT_TRUE(WaitFor(FileEventReceived));
    EXPECT_EQ(Read(folder / "(1)report.doc"), relay.content);
    EXPECT_EQ(Read(folder / "report.doc"), "mine");
    EXPECT_EQ(Read(folder / "report.doc.tmp"), "mine too");
    EXPECT_FALSE(fs::exists(folder / "(1)report.doc.tmp"));
    EXPECT_EQ(session->GetShareInfo().fileName, L"(1)report.doc");
    const auto requests = relay.server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The download address already has a query, so the session must add its own parameters with an
    // ampersand and keep id=7 in front.
    EXPECT_TRUE(MatchesShape(requests[0].target, "/dl?id=7&*")) << requests[0].target;
    EXPECT_EQ(requests[0].Header("Range"), "bytes=0-32767");
    EXPECT_EQ(requests[0].Header("Cookie"), "ssic=secret-cookie");
    EXPECT_EQ(requests[0].Header("Pragma"), "QLPCLNTSESSION");
    EXPECT_EQ(requests[1].Header("Range"), "bytes=32768-39999");
    EXPECT_EQ(Finals(), 1);
    session->Stop();
}

TEST_F(FileSessionTest, DownloadFailuresGiveTheirReasons) {
    relay.content = Pattern(1000);
    struct Case {
        const char* name;
        std::function<bool(size_t, const HttpRecordedRequest&, HttpScriptedReply&)> script;
        std::function<bool(const std::wstring&)> beforeWrite;
        int reason;
    };
    const std::vector<Case> cases = {
        {"not found", [](size_t, const HttpRecordedRequest&, HttpScriptedReply& r) { r.status = 404; return true; },
         nullptr, FileReasonNone},
        // A short body is a failed request: retried until the round's 300 s are over.
        {"short bodies", [](size_t, const HttpRecordedRequest&, HttpScriptedReply& r) { r.body = "abc"; return true; },
         nullptr, FileReasonRetries},
        {"write fails", nullptr, [](const std::wstring&) { return false; }, FileReasonWrite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        relay.script = c.script;
        // Starts from the current settings to keep the fake clock, and replaces only the write
        // hook. A null hook in a later case also clears the one set before.
        TFileShareSettings settings = GetFileShareSettings();
        settings.beforeWrite = c.beforeWrite;
        SetFileShareSettings(settings);
        auto session = Receiver(1000, relay.Url("/dl"));
        uint64_t start = 0;
        ASSERT_TRUE(session->PrepareTarget(zqsys::Utf8ToWide((folder / "in.bin").string()), true, start));
        session->SetState(ReceiverReceiving);
        ASSERT_TRUE(session->StartDownload());
        // The wait is longer than usual because the short bodies are requested again and again
        // until the fake clock has passed the limit.
        ASSERT_TRUE(WaitFor(FileEventFailed, 20000));
        EXPECT_EQ(events.back().reason, c.reason);
        EXPECT_EQ(Finals(), 1);
        session->Stop();
        // Clears what a failed download may have left, so that the next case gets the plain name
        // again. Removing a file that is not there is no error.
        fs::remove(folder / "in.bin.tmp");
    }
}

TEST_F(FileSessionTest, TooLittleSpaceRefusesTheTarget) {
    TFileShareSettings settings = GetFileShareSettings();
    // With 999 bytes free, a file of 1000 is refused and one of 999 accepted: space that fits
    // exactly is enough.
    settings.freeSpace = [](const std::wstring&) { return int64_t{999}; };
    SetFileShareSettings(settings);
    auto session = Receiver(1000, relay.Url("/dl"));
    uint64_t start = 0;
    EXPECT_FALSE(session->PrepareTarget(zqsys::Utf8ToWide((folder / "in.bin").string()), true, start));
    EXPECT_FALSE(fs::exists(folder / "in.bin.tmp"));
    auto small = Receiver(999, relay.Url("/dl"));
    EXPECT_TRUE(small->PrepareTarget(zqsys::Utf8ToWide((folder / "in.bin").string()), true, start));
}

TEST_F(FileSessionTest, StopInAStalledRequestKeepsTheResumeRecordAndTheNextOfferResumes) {
    relay.content = Pattern(100000);
    std::atomic<bool> stall{true};
    relay.script = [&](size_t call, const HttpRecordedRequest&, HttpScriptedReply& reply) {
        // The first request is answered normally, so one chunk of 32768 bytes reaches the disk;
        // every later one hangs while stall is set.
        if (call < 1 || !stall) return false;
        reply.stall = true;
        return true;
    };
    auto first = Receiver(100000, relay.Url("/dl"));
    uint64_t start = 0;
    ASSERT_TRUE(first->PrepareTarget(zqsys::Utf8ToWide((folder / "big.bin").string()), true, start));
    first->SetState(ReceiverReceiving);
    ASSERT_TRUE(first->StartDownload());
    // Once the second request has arrived, the first chunk is done and the session is waiting on
    // the stalled reply, which is the moment Stop has to cope with.
    ASSERT_TRUE(PumpHostQueue([&] { return relay.server.Requests().size() >= 2; }));
    const auto before = std::chrono::steady_clock::now();
    first->Stop();
    // The steady clock is used because the fake one would not show a real wait. Stop must abort
    // the hanging request, not sit out a network timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
    // The path is fetched while the first session still exists, because the record is looked for
    // again after that session is gone.
    const std::wstring resumeFile = first->ResumeFilePath();
    ASSERT_TRUE(fs::exists(zqsys::WideToUtf8(resumeFile)));
    EXPECT_EQ(fs::status(folder / "data" / "temp").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::file_size(folder / "big.bin.tmp"), 32768u);
    first.reset();

    // The same file offered again resumes from what is on disk.
    stall = false;
    events.clear();
    // Counts the second session alone. It fetches the remaining 67232 bytes plus one chunk of
    // 32768 that it drops, 100000 in all.
    relay.served = 0;
    auto second = Receiver(100000, relay.Url("/dl"));
    // This call does not name big.bin. The folder and the names come from the stored record, and
    // start returns the 32768 bytes already in the temporary file.
    ASSERT_TRUE(second->PrepareTarget(L"", false, start));
    EXPECT_EQ(start, 32768u);
    // The record is used up when the transfer is taken over, so it cannot be applied a second
    // time.
    EXPECT_FALSE(fs::exists(zqsys::WideToUtf8(resumeFile)));
    second->SetState(ReceiverReceiving);
    ASSERT_TRUE(second->StartDownload());
    ASSERT_TRUE(WaitFor(FileEventReceived));
    EXPECT_EQ(Read(folder / "big.bin"), relay.content);
    // Only the rest, plus the first chunk the resumed round asks for and drops.
    EXPECT_EQ(relay.served, 100000u - 32768u + 32768u);
    second->Stop();
}

TEST_F(FileSessionTest, ResumeLinesKeepTheirFieldsApart) {
    // The comma separates the fields, so inside a field it becomes %2C. The percent sign must
    // become %25 as well, otherwise a name that really contains "%2C" would be read back as a
    // comma.
    const TResumeRecord record{L"/home/u/a,b%c", L"x,1.doc", L"x,1.doc.tmp", L"00ff"};
    const std::wstring line = CFileReceiverSession::EncodeResumeLine(record);
    EXPECT_EQ(line, L"/home/u/a%2Cb%25c,x%2C1.doc,x%2C1.doc.tmp,00ff");
    TResumeRecord read;
    ASSERT_TRUE(CFileReceiverSession::DecodeResumeLine(line, read));
    EXPECT_EQ(read.folder, record.folder);
    EXPECT_EQ(read.tempName, record.tempName);
    EXPECT_FALSE(CFileReceiverSession::DecodeResumeLine(L"a,b,c", read));
    // The names are joined to a folder later, so a decoded name with a path in it could lead
    // outside that folder and the whole line is rejected.
    EXPECT_FALSE(CFileReceiverSession::DecodeResumeLine(L"/f,../x,../x.tmp,00", read));  // names, not paths
    EXPECT_FALSE(CFileReceiverSession::DecodeResumeLine(L"/f,x,x.doc,00", read));        // not a temporary name
    // The escape %2 lacks its second digit, and the line is refused instead of being read with a
    // guessed character.
    EXPECT_FALSE(CFileReceiverSession::DecodeResumeLine(L"/f,x%2,x.tmp,00", read));
}

}  // namespace
}  // namespace quillo::test

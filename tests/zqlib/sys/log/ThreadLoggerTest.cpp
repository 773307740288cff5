/*
 * Runs the logger end to end: log calls queue records, a writer thread formats them, and the
 * results are read back from the log files and from the host callback. The fixture freezes the
 * wall clock, so the per-start folder has a known name. Tests that need a certain queue state hold
 * the writer inside the first callback, queue more records or move the clock, and then release it.
 * Files are mostly read after ShutdownLogger, and the sink is a process-wide object that must be
 * reset between tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/zqlib/sys/log/LogTestSupport.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/log/ThreadLogger.h"

namespace zqsys {
namespace {

using namespace logtest;

class Logging : public LogRootTest {
protected:
    void SetUp() override {
        LogRootTest::SetUp();
        // The sink outlives a single test, so hold and throw counts left by an earlier one would
        // change this one.
        HostSink::Get().Reset();
        SetWallClock(Utc(k2030_01_01_000000));
    }
    void TearDown() override {
        // The writer must be gone before the sink and the clock are reset, because it may still
        // call into both. This also stops the logger when a failed ASSERT left the test body
        // early.
        ShutdownLogger();
        HostSink::Get().Reset();
        LogRootTest::TearDown();
    }
    static CLogRecord Record(const std::wstring& summary) {
        return CLogRecord(LogLevelInfo, LogCategoryBiz, L"", summary, L"", GetTickCountMs());
    }
    static logimpl::CLoggerArgs HostOnly() {
        logimpl::CLoggerArgs args;
        args.loggerType = logimpl::LoggerTypeHost;
        args.callback = &HostSink::Callback;
        return args;
    }
    // The summaries that the host received, in order.
    static std::vector<std::wstring> Summaries() {
        std::vector<std::wstring> out;
        for (const std::wstring& t : HostSink::Get().Texts()) {
            // "<Summary>" is 9 characters long: in "<Summary>ab</Summary>" b is 0 and e is 11, so
            // 11 - 0 - 9 = 2 characters are taken. An empty summary is written as "<Summary/>", is
            // not found, and gives an empty string. XML escapes are not undone.
            const std::size_t b = t.find(L"<Summary>"), e = t.find(L"</Summary>");
            out.push_back(b == std::wstring::npos ? L"" : t.substr(b + 9, e - b - 9));
        }
        return out;
    }
};

TEST_F(Logging, ThreadsLogInOrderToFilesAndHost) {
    // Type 3 writes to files and host. The Error mask applies to the category files alone:
    // Quillo.log and the host get 4 * 250 * 2 = 2000 records, Biz.log gets the 1000 errors.
    ASSERT_TRUE(InitLogger(Root().c_str(), L"", LogLevelError, 20, 3, &HostSink::Callback));
    constexpr int kThreads = 4, kEach = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) {
                // Every other record is below the level mask of the category files.
                LogBizInfo3(L"T", L"t" + std::to_wstring(t) + L"-" + std::to_wstring(i), L"");
                LogBizError3(L"T", L"t" + std::to_wstring(t) + L"-" + std::to_wstring(i) + L"e", L"细节");
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    // Stopping would also write what is queued, but only within its time limit; a loaded machine may need longer.
    ASSERT_TRUE(HostSink::Get().WaitFor(kThreads * kEach * 2));
    ShutdownLogger();

    const std::vector<std::wstring> host = Summaries();
    ASSERT_EQ(host.size(), size_t(kThreads * kEach * 2));
    const fs::path start = root / "2030-01-01 00.00.00";
    const std::string all = ReadFile(start / "Quillo.log");
    const std::string biz = ReadFile(start / "Biz.log");
    EXPECT_EQ(Count(all, "<Record "), kThreads * kEach * 2);
    EXPECT_EQ(Count(biz, "<Record "), kThreads * kEach);
    EXPECT_EQ(Count(biz, "level=\"Info\""), 0);

    // Per thread, each output keeps the order of the calls.
    std::map<int, int> nextInHost;
    for (const std::wstring& s : host) {
        // For "t2-17e" the thread is the digit at index 1, and stoi reads 17 from "17e" and stops
        // at the letter. This holds while thread numbers have one digit.
        const int t = s[1] - L'0';
        const int i = std::stoi(s.substr(3));
        // Each i arrives twice, as Info and then as Error, so half the number seen so far is the
        // expected i: arrivals 34 and 35 (from 0) both belong to 17.
        EXPECT_EQ(i, nextInHost[t] / 2) << WideToUtf8(s);
        ++nextInHost[t];
    }
    for (int t = 0; t < kThreads; ++t) {
        std::size_t last = 0;
        for (int i = 0; i < kEach; ++i) {
            // The "e" selects the error record, and the closing tag keeps "t0-1e" from being
            // confused with "t0-11e".
            const std::string tag =
                "<Summary>t" + std::to_string(t) + "-" + std::to_string(i) + "e</Summary>";
            const std::size_t inAll = all.find(tag);
            ASSERT_NE(inAll, std::string::npos) << tag;
            // Positions must grow, which proves the order within one thread. The first is above 0
            // because the record's opening tag stands before its summary.
            EXPECT_GT(inAll, last);
            last = inAll;
            EXPECT_NE(biz.find(tag), std::string::npos) << tag;
        }
    }
}

TEST_F(Logging, TextWithoutUtf8FormSkipsTheFilesButReachesTheHost) {
    ASSERT_TRUE(InitLogger(Root().c_str(), L"", 255, 20, 3, &HostSink::Callback));
    // A lone surrogate cannot be encoded as UTF-8, so this record is left out of both files. The
    // host receives wide text and gets it all the same; the next record shows that the file
    // outputs keep working.
    LogBizInfo(std::wstring(1, static_cast<wchar_t>(0xD800)) + L"unpaired surrogate");
    LogBizInfo(L"good");
    ShutdownLogger();
    EXPECT_EQ(HostSink::Get().Texts().size(), 2u);
    for (const char* file : {"Quillo.log", "Biz.log"}) {
        const std::string text = ReadFile(root / "2030-01-01 00.00.00" / file);
        EXPECT_EQ(Count(text, "<Record "), 1) << file;
        EXPECT_EQ(Count(text, "good"), 1) << file;
    }
}

TEST_F(Logging, RecordCarriesTheTimeOfTheLogCall) {
    ASSERT_TRUE(InitLogger(L"", L"", 255, 20, 2, &HostSink::Callback));
    // Set before the first record is logged, since the callback reads it on the writer thread.
    HostSink::Get().holdFirst = 1;
    LogBizInfo(L"hold");
    ASSERT_TRUE(HostSink::Get().WaitFor(1));  // the writer is busy with the first record
    // The second record is logged under this time but formatted under the later 2030 time. A
    // timestamp taken while formatting would therefore show 2030.
    SetWallClock(Utc(k2010_09_05_080307, 250000));
    LogBizInfo(L"timed");
    SetWallClock(Utc(k2030_01_01_000000));  // formatting happens after this
    // The held callback waits without a time limit, so it must be released before the logger is
    // shut down.
    HostSink::Get().Release();
    ShutdownLogger();
    const std::vector<std::wstring> texts = HostSink::Get().Texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[1].find(L"timestamp=\"2010-09-05 08:03:07.250000\""), std::wstring::npos)
        << WideToUtf8(texts[1]);
}

TEST_F(Logging, HostCallbackThatThrowsDoesNotStopTheWriter) {
    // The sink stores the text before it throws, so "a" and "b" are seen although their calls
    // fail. "c" arrives only if the writer survived both exceptions.
    HostSink::Get().throwFirst = 2;
    ASSERT_TRUE(InitLogger(L"", L"", 255, 20, 2, &HostSink::Callback));
    LogBizInfo(L"a");
    LogBizInfo(L"b");
    LogBizInfo(L"c");
    ShutdownLogger();
    EXPECT_EQ(Summaries(), (std::vector<std::wstring>{L"a", L"b", L"c"}));
}

TEST_F(Logging, StopWritesWhatIsStillQueued) {
    CThreadLogger writer(HostOnly());
    HostSink::Get().holdFirst = 1;
    writer.Post(Record(L"0"));
    ASSERT_TRUE(HostSink::Get().WaitFor(1));
    for (int i = 1; i <= 50; ++i) {
        writer.Post(Record(std::to_wstring(i)));
    }
    // The stop is requested while record 0 still blocks the writer, so the other 50 are certainly
    // queued at that moment. Releasing first would let the writer empty the queue before the
    // request.
    writer.RequestStop();
    HostSink::Get().Release();
    writer.Stop();
    EXPECT_EQ(Summaries().size(), 51u);
}

TEST_F(Logging, StopDrainEndsAtTheTimeLimit) {
    // Each record costs a second on a fake monotonic clock; the writer gets five after the stop request.
    std::atomic<int> seconds{0};
    // Runs before the callback's hold, so record 0 has already moved the clock to second 1 when
    // WaitFor returns. The lambda refers to a local counter, so the writer must be stopped before
    // the test returns.
    HostSink::Get().onCall = [&] { ++seconds; };
    TStopDrain drain;
    drain.limit = std::chrono::seconds(5);
    // The drain reads this counter instead of real time, which makes the cut-off exact on a slow
    // machine too.
    drain.now = [&] { return std::chrono::steady_clock::time_point(std::chrono::seconds(seconds.load())); };
    CThreadLogger writer(HostOnly(), drain);
    HostSink::Get().holdFirst = 1;
    writer.Post(Record(L"0"));
    ASSERT_TRUE(HostSink::Get().WaitFor(1));  // one second has passed
    for (int i = 1; i <= 20; ++i) {
        writer.Post(Record(std::to_wstring(i)));
    }
    writer.RequestStop();  // deadline: second 6
    HostSink::Get().Release();
    writer.Stop();
    // The stop is requested at second 1 with a limit of 5. Records 1 to 5 move the clock from 2 to
    // 6; at 6 the deadline is reached, and records 6 to 20 are dropped.
    EXPECT_EQ(Summaries(), (std::vector<std::wstring>{L"0", L"1", L"2", L"3", L"4", L"5"}));
}

TEST_F(Logging, ChangingTheTypeRebuildsOutputsOnlyOnARealChange) {
    ASSERT_TRUE(InitLogger(Root().c_str(), L"", 255, 20, 1, nullptr));
    LogBizInfo(L"files only");
    // Waits until the first record is on disk, so the first start folder surely has its name
    // before the clock moves. A file that does not exist yet reads as empty and counts 0.
    ASSERT_TRUE(WaitUntil(
        [&] { return Count(ReadFile(root / "2030-01-01 00.00.00" / "Quillo.log"), "files") == 1; }));
    // Start folders are named to the second; without this step a rebuilt output would land in the
    // same folder and go unnoticed.
    SetWallClock(Utc(k2030_01_01_000000 + 1));
    EXPECT_EQ(ChangeLoggerType(3, &HostSink::Callback), 0);
    // The switch happens at the writer's next pass; keep logging until the host output exists.
    ASSERT_TRUE(WaitUntil([] {
        LogBizInfo(L"after change");
        return !HostSink::Get().Texts().empty();
    }));
    EXPECT_EQ(StartFolders(root), (std::vector<std::string>{"2030-01-01 00.00.00", "2030-01-01 00.00.01"}));

    // The same type again: no new start folder, the callback stays.
    SetWallClock(Utc(k2030_01_01_000000 + 2));
    // A rebuild would create a folder ending in 02, and taking over the null callback would lose
    // the two records that follow. Both checks below rule this out.
    EXPECT_EQ(ChangeLoggerType(3, nullptr), 0);
    LogBizInfo(L"same type");
    LogBizInfo(L"same type");
    ShutdownLogger();
    const std::vector<std::wstring> summaries = Summaries();
    EXPECT_EQ(std::count(summaries.begin(), summaries.end(), L"same type"), 2);
    EXPECT_EQ(StartFolders(root).size(), 2u);
}

TEST_F(Logging, HostOnlyTypeNeedsACallback) {
    // Type 2 has the host as its single output, so without a callback there is nothing to write to
    // and the start is refused. No folder is created either, which the empty root below confirms.
    EXPECT_FALSE(InitLogger(Root().c_str(), L"", 255, 20, 2, nullptr));
    LogBizInfo(L"ignored");  // no writer: nothing happens
    EXPECT_EQ(ChangeLoggerType(2, nullptr), -5);
    EXPECT_EQ(ChangeLoggerType(3, nullptr), 0);  // accepted; the host output then drops records
    EXPECT_TRUE(fs::is_empty(root));

    ASSERT_TRUE(InitLogger(Root().c_str(), L"", 255, 20, 3, nullptr));
    // The refused change must leave the running file output in place, as the record logged next
    // shows.
    EXPECT_EQ(ChangeLoggerType(2, nullptr), -5);
    LogBizInfo(L"kept");
    ShutdownLogger();
    EXPECT_EQ(Count(ReadFile(root / "2030-01-01 00.00.00" / "Quillo.log"), "kept"), 1);
}

TEST_F(Logging, ShortFormsFixCategoryLevelAndTexts) {
    ASSERT_TRUE(InitLogger(L"", L"", 255, 20, 2, &HostSink::Callback));
    struct Case {
        std::function<void()> call;
        std::wstring attributes;
        std::wstring summary;
        std::wstring detail;
    };
    const Case cases[] = {
        {[] { LogBizErrorCode(L"Sub", L"s", -5); }, L"level=\"Error\" category=\"Biz.Sub\"",
         L"<Summary>s</Summary>", L"<Detail><![CDATA[Error Code:-5]]></Detail>"},
        {[] { LogBizDebug(L"s"); }, L"level=\"Debug\" category=\"Biz\"", L"<Summary>s</Summary>",
         L"<Detail/>"},
        {[] { LogBizDebug2(L"s", L"d"); }, L"level=\"Debug\" category=\"Biz\"", L"<Summary>s</Summary>",
         L"<Detail><![CDATA[d]]></Detail>"},
        {[] { LogBizInfo(L""); }, L"level=\"Info\" category=\"Biz\"", L"<Summary/>", L"<Detail/>"},
        {[] { LogBizInfo2(L"s", L"d"); }, L"level=\"Info\" category=\"Biz\"", L"<Summary>s</Summary>",
         L"<Detail><![CDATA[d]]></Detail>"},
        {[] { LogBizInfo3(L"Sub", L"s", L"d"); }, L"level=\"Info\" category=\"Biz.Sub\"",
         L"<Summary>s</Summary>", L"<Detail><![CDATA[d]]></Detail>"},
        {[] { LogBizError(L"s"); }, L"level=\"Error\" category=\"Biz\"", L"<Summary>s</Summary>",
         L"<Detail/>"},
        {[] { LogBizError2(L"s", L"d"); }, L"level=\"Error\" category=\"Biz\"", L"<Summary>s</Summary>",
         L"<Detail><![CDATA[d]]></Detail>"},
        {[] { LogBizError3(L"Sub", L"s", L"d"); }, L"level=\"Error\" category=\"Biz.Sub\"",
         L"<Summary>s</Summary>", L"<Detail><![CDATA[d]]></Detail>"},
        {[] { LogCommInfo3(L"Sub", L"s", L"d"); }, L"level=\"Info\" category=\"Comm.Sub\"",
         L"<Summary>s</Summary>", L"<Detail><![CDATA[d]]></Detail>"},
        {[] { LogCommError3(L"Sub", L"s", L"d"); }, L"level=\"Error\" category=\"Comm.Sub\"",
         L"<Summary>s</Summary>", L"<Detail><![CDATA[d]]></Detail>"},
    };
    for (const Case& c : cases) {
        c.call();
    }
    ShutdownLogger();
    const std::vector<std::wstring> texts = HostSink::Get().Texts();
    // Records are logged from one thread, so text i belongs to case i. The count is asserted first
    // because the loop below indexes cases by the position of the text.
    ASSERT_EQ(texts.size(), std::size(cases));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const Case& c = cases[i];
        // The pid and timestamp in front are not compared. The ">" right after the attributes
        // makes sure that the category ends there, so "Biz" does not match "Biz.Sub".
        EXPECT_NE(texts[i].find(c.attributes + L">\r\n    " + c.summary + L"\r\n    " + c.detail + L"\r\n"),
                  std::wstring::npos)
            << WideToUtf8(texts[i]);
    }
}

TEST_F(Logging, FolderGetsOneTrailingSeparator) {
    const std::wstring base = Utf8ToWide((root / "logs").string());
    // The same folder is spelled without a separator, with a slash and with a backslash. On Linux
    // a backslash is an ordinary file name character, so it has to be replaced to reach the same
    // folder.
    for (const std::wstring& folder : {base, base + L"/", base + L"\\"}) {
        // The frozen clock gives each round the same folder name, so a file left from the round
        // before would satisfy the check.
        fs::remove_all(root / "logs");
        ASSERT_TRUE(InitLogger(folder.c_str(), L"", 255, 20, 1, nullptr));
        LogBizInfo(L"here");
        ShutdownLogger();
        EXPECT_EQ(Count(ReadFile(root / "logs" / "2030-01-01 00.00.00" / "Quillo.log"), "here"), 1)
            << WideToUtf8(folder);
        EXPECT_EQ(StartFolders(root).size(), 0u);
    }
}

}  // namespace
}  // namespace zqsys

/*
 * Runs CLoggerImpl on a temporary root folder with the wall clock set to a known time, then reads
 * back the files it wrote. A logger makes a start folder named after the clock when it is
 * constructed, so clock and arguments have to be set before that. Records go to Quillo.log in the
 * start folder and, depending on category, level and sub-category, also to a file of their own.
 * The remaining tests cover the removal of old start folders, two starts in the same second and an
 * empty folder setting.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/zqlib/sys/log/LogTestSupport.h"
#include "zqlib/sys/log/LoggerImpl.h"

namespace zqsys::logimpl {
namespace {

using namespace logtest;

class FileLogger : public LogRootTest {
protected:
    void SetUp() override {
        LogRootTest::SetUp();
        SetWallClock(Utc(k2030_01_01_000000));
        args.loggerType = LoggerTypeFile;
        args.folder = Root();
    }
    // Takes the category first, while the CLogRecord constructor takes the level first.
    static CLogRecord Record(int category, int level, const std::wstring& sub, const std::wstring& summary) {
        return CLogRecord(level, category, sub, summary, L"", Utc(k2030_01_01_000000));
    }

    CLoggerArgs args;
};

TEST_F(FileLogger, FilesRecordsByCategoryLevelAndSubCategory) {
    // The mask lets levels 2 and 8 of the cases through and stops level 1.
    args.levelMask = LogLevelInfo | LogLevelError;
    args.subCategoryFilter = L"Config";
    CLoggerImpl logger(args);
    const fs::path start = root / "2030-01-01 00.00.00";
    ASSERT_EQ(logger.GetStartFolder(), start);

    struct Case {
        CLogRecord record;
        std::set<fs::path> files;  // besides Quillo.log, which takes every record
    };
    // Biz.log takes "Config.Load" and an empty sub-category but not "History". Category 4 passes
    // whatever its level and sub-category, and its file lies in the root, outside the start
    // folder. Category 9 has no file, so its record appears in Quillo.log alone.
    const Case cases[] = {
        {Record(1, 8, L"Config.Load", L"biz-error"), {start / "Biz.log"}},
        {Record(1, 2, L"", L"biz-no-sub"), {start / "Biz.log"}},
        {Record(1, 1, L"Config", L"biz-debug-masked"), {}},
        {Record(1, 8, L"History", L"biz-other-sub"), {}},
        {Record(2, 8, L"NetConfig", L"comm"), {start / "Comm.log"}},
        {Record(3, 2, L"", L"fatal"), {start / "Fatal.log"}},
        {Record(4, 1, L"History", L"uxpr-any-level-and-sub"), {root / "Uxpr.log"}},
        {Record(5, 8, L"", L"login"), {start / "Login.log"}},
        {Record(0, 2, L"", L"ui"), {start / "UI.log"}},
        {Record(9, 8, L"", L"unknown-category"), {}},
    };
    for (const Case& c : cases) {
        logger.Write(c.record);
    }
    const std::string all = ReadFile(start / "Quillo.log");
    for (const Case& c : cases) {
        const std::string summary = WideToUtf8(c.record.GetSummary());
        EXPECT_EQ(Count(all, "<Summary>" + summary + "</Summary>"), 1) << summary;
        // files.count gives 0 or 1, so each record is also checked to be absent from every file it
        // doesn't belong in.
        for (const fs::path& file : {start / "Biz.log", start / "Comm.log", start / "Fatal.log",
                                     root / "Uxpr.log", start / "Login.log", start / "UI.log"}) {
            EXPECT_EQ(Count(ReadFile(file), "<Summary>" + summary + "</Summary>"), c.files.count(file))
                << summary << " in " << file;
        }
    }
}

TEST_F(FileLogger, WritesUtf8CrlfRecordsAndCreatesOnlyFilesThatGetRecords) {
    CLoggerImpl logger(args);
    // Level 2 and category 1 in the constructor's order, hence Biz.log in the list of files below.
    logger.Write(CLogRecord(2, 1, L"", L"你好，世界", L"详细 <说明>", Utc(k2030_01_01_000000)));
    const fs::path start = logger.GetStartFolder();
    const std::string text = ReadFile(start / "Quillo.log");
    EXPECT_EQ(text.rfind("<Record pid=\"", 0), 0u);  // no byte-order mark
    EXPECT_NE(text.find("<Summary>你好，世界</Summary>\r\n"), std::string::npos);
    EXPECT_NE(text.find("<![CDATA[详细 <说明>]]>"), std::string::npos);
    // Equal counts of LF and CRLF mean that no line ends with a bare LF.
    EXPECT_EQ(Count(text, "\n"), 4);
    EXPECT_EQ(Count(text, "\r\n"), 4);

    std::set<std::string> files;
    for (const fs::directory_entry& e : fs::directory_iterator(start)) {
        files.insert(e.path().filename().string());
    }
    EXPECT_EQ(files, (std::set<std::string>{"Biz.log", "Quillo.log"}));
    EXPECT_FALSE(fs::exists(root / "Uxpr.log"));

    // A file removed while the logger runs comes back with the next record.
    fs::remove(start / "Quillo.log");
    logger.Write(Record(2, 2, L"", L"after-removal"));
    const std::string again = ReadFile(start / "Quillo.log");
    EXPECT_EQ(again.rfind("<Record", 0), 0u);
    EXPECT_EQ(Count(again, "<Record "), 1);
    EXPECT_EQ(Count(again, "after-removal"), 1);
}

TEST_F(FileLogger, RotationRemovesOnlyTheOldestStartFolders) {
    struct Case {
        int existing;
        int maxFolders;
        int keptOld;  // the newest old folders that survive
    };
    // The new start folder counts towards the maximum: with 25 old ones and a maximum of 20, 19
    // old ones stay. A maximum of 0 or below acts like 1, so the current folder survives.
    const Case cases[] = {{25, 20, 19}, {3, 20, 3}, {20, 20, 19}, {5, 1, 0}, {5, 0, 0}, {5, -3, 0}};
    for (const Case& c : cases) {
        fs::remove_all(root);
        fs::create_directories(root);
        std::vector<std::string> old;
        for (int i = 0; i < c.existing; ++i) {
            char name[32];
            // The names sort by age, day 01 being the oldest.
            std::snprintf(name, sizeof name, "2020-01-%02d 10.00.00", i + 1);
            old.push_back(name);
            // The nested folder makes each old one non-empty, so removing it has to be recursive.
            fs::create_directories(root / name / "nested");
        }
        // Neighbours that are not per-start folders stay whatever their names.
        for (const char* other : {"0 sorts first", "2020-01-01 10.00.00.bak", "backup"}) {
            fs::create_directories(root / other);
        }
        // Its name would make it the oldest start, but it is a file, so it is neither counted nor
        // removed.
        std::ofstream(root / "1999-01-01 00.00.00") << "a file with a folder's name";

        args.maxFolders = c.maxFolders;
        CLoggerImpl logger(args);

        // The list is in ascending order, so its last keptOld entries are the newest.
        std::vector<std::string> expected(old.end() - c.keptOld, old.end());
        expected.push_back("2030-01-01 00.00.00");
        EXPECT_EQ(StartFolders(root), expected) << c.existing << " folders, max " << c.maxFolders;
        for (const char* other :
             {"0 sorts first", "2020-01-01 10.00.00.bak", "backup", "1999-01-01 00.00.00"}) {
            EXPECT_TRUE(fs::exists(root / other)) << other;
        }
    }
}

TEST_F(FileLogger, StartsWithinOneSecondShareTheirFolder) {
    // Each temporary logger is destroyed at the end of its statement, so the second one finds the
    // folder and log of the first and has to append to them.
    CLoggerImpl(args).Write(Record(1, 2, L"", L"first"));
    CLoggerImpl(args).Write(Record(1, 2, L"", L"second"));
    ASSERT_EQ(StartFolders(root), std::vector<std::string>{"2030-01-01 00.00.00"});
    const std::string text = ReadFile(root / "2030-01-01 00.00.00" / "Quillo.log");
    EXPECT_LT(text.find("first"), text.find("second"));
}

TEST_F(FileLogger, EmptyFolderWritesNothing) {
    // Without a folder the logger still accepts records but has nowhere to put them, and its start
    // folder stays empty.
    args.folder.clear();
    CLoggerImpl logger(args);
    logger.Write(Record(1, 2, L"", L"nowhere"));
    EXPECT_TRUE(logger.GetStartFolder().empty());
    EXPECT_FALSE(fs::exists("2030-01-01 00.00.00"));  // nothing relative to the working folder either
}

}  // namespace
}  // namespace zqsys::logimpl

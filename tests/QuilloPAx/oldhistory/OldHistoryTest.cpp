// Reading the older client's encrypted history through quillo-oldhistory, while this process uses SQLite for a
// history of its own; refusals of wrong keys, other files and hostile records.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "QuilloPAx/oldhistory/OldHistoryReader.h"
#include "tests/support/TempFolder.h"
#include "zqlib/sys/db/zqDb.h"

// POSIX leaves this declaration to the program. Passing it to posix_spawn hands the fixture
// program this process's environment, with the private folders set up before the tests.
extern char** environ;

namespace quillo::test {
namespace {

using namespace quillo::oldhistory;

class OldHistory : public TempFolder {
  protected:
    // Makes a keyed fixture file with the companion program.
    std::string Fixture(const std::string& name, const std::string& key, const std::string& mode) {
        // The companion program takes the file, the key and a mode as plain arguments. The mode
        // picks the content: "rows" gives readable history, "nomsgs", "view" and "big" give the
        // refused kinds.
        const std::string file = (dir / name).string();
        std::string program = QUILLO_OLDHISTORY_FIXTURE;
        std::vector<std::string> args = {program, file, key, mode};
        // These pointers lead into the strings of args, so args must not change or go away before
        // posix_spawn returns. The null added after the loop marks the end of the list.
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        EXPECT_EQ(0, posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ));
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A program killed by a signal has no exit status, so WIFEXITED is asked first. EXPECT is
        // used because the fatal ASSERT forms do not compile in a function that returns a value.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << mode;
        return file;
    }
    // Gives the raw content for before and after comparisons. A file that cannot be opened gives
    // an empty string, not an error.
    static std::string Bytes(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static OldHistoryRead Read(const std::string& file, const std::string& key, int timeoutMs = 60000) {
        return ReadOldHistory(QUILLO_OLDHISTORY_TOOL, file, key, timeoutMs);
    }
};

TEST_F(OldHistory, ReadsTheRowsWhileThisProcessUsesItsOwnSqlite) {
    const std::string file = Fixture("msg.db", "0123456789ABCDEF-key", "rows");
    const std::string before = Bytes(file);
    // This process's own SQLite (with FTS5) stays in use around the read.
    zqsys::zqsqlite3::zqDb own(zqsys::Utf8ToWide((dir / "own.db").string()));
    own.ExecuteNonQuery(L"CREATE VIRTUAL TABLE t USING fts5(x, tokenize = 'trigram')");
    own.ExecuteNonQuery(L"INSERT INTO t VALUES ('older history')");
    const OldHistoryRead read = Read(file, "0123456789ABCDEF-key");
    // Starts at 0, so a query that gives no row fails the check below instead of passing on a
    // leftover value.
    int found = 0;
    own.ExecuteQuery(L"SELECT COUNT(*) FROM t WHERE t MATCH 'history'").GetInt(0, found);
    EXPECT_EQ(found, 1);

    ASSERT_EQ(read.result, OldHistoryResult::Ok);
    ASSERT_EQ(read.rows.size(), 4u);
    // The order of the rows is part of what is checked, as each is addressed by its index.
    EXPECT_EQ(read.rows[0].showType, "PCMSG");
    EXPECT_EQ(read.rows[0].senderUserId, "13800138000@old.example");
    EXPECT_EQ(read.rows[0].senderName, "Alice");
    EXPECT_EQ(read.rows[0].text, "你好, Bob");
    // The empty entry between the two separators is kept. The ids then have three places and the
    // names two, so the lists cannot be paired by position.
    EXPECT_EQ(read.rows[0].receiverUserIds, "13900139000@old.example;;13700137000");
    EXPECT_EQ(read.rows[0].receiverNames, "Bob;Carol");
    // Seconds since 1970: this is the start of 2010 in UTC.
    EXPECT_EQ(read.rows[0].sendTime, 1262304000);
    EXPECT_EQ(read.rows[1].receiverUserIds, "PG12345678");
    // The start of 2100 in UTC. It is above 2147483647, so a signed 32-bit time anywhere on the
    // way would spoil it.
    EXPECT_EQ(read.rows[2].sendTime, 4102444800);
    EXPECT_EQ(read.rows[3].showType, "OTHER");
    EXPECT_EQ(read.rows[3].senderUserId, "");
    EXPECT_EQ(read.rows[3].sendTime, 0);
    // Read-only: the file is unchanged, still encrypted.
    EXPECT_EQ(Bytes(file), before);
    // A plain SQLite file begins with this text. Together with the comparison above, its absence
    // shows that the fixture was encrypted before the read as well.
    EXPECT_EQ(Bytes(file).find("SQLite format 3"), std::string::npos);
}

TEST_F(OldHistory, RefusesWrongKeysOtherFilesAndOversizedRows) {
    const std::string file = Fixture("msg.db", "right key", "rows");
    const std::string before = Bytes(file);
    struct Case {
        const char* name;
        std::string file;
        std::string key;
        OldHistoryResult result;
    };
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // cases read it.
    std::ofstream(dir / "text.db") << "not a database at all, just some text that is long enough to look at";
    const std::vector<Case> cases = {
        {"wrong key", file, "wrong key", OldHistoryResult::Unreadable},
        {"missing file", (dir / "missing.db").string(), "right key", OldHistoryResult::Unreadable},
        {"text file", (dir / "text.db").string(), "right key", OldHistoryResult::Unreadable},
        {"no msgs", Fixture("nomsgs.db", "k", "nomsgs"), "k", OldHistoryResult::NoTable},
        {"msgs is a view", Fixture("view.db", "k", "view"), "k", OldHistoryResult::NoTable},
        {"text over 1 MiB", Fixture("big.db", "k", "big"), "k", OldHistoryResult::Failed},
        {"empty key", file, "", OldHistoryResult::Failed},
        {"key with a newline", file, "right\nkey", OldHistoryResult::Failed},
        {"key too long", file, std::string(2000, 'k'), OldHistoryResult::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OldHistoryRead read = Read(c.file, c.key);
        EXPECT_EQ(read.result, c.result);
        // A refusal hands over no partial result, whatever its kind.
        EXPECT_TRUE(read.rows.empty());
    }
    EXPECT_EQ(Bytes(file), before);
    // SQLite creates a missing file when opened with its default flags; a read must not leave one
    // behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.db"));
}

TEST_F(OldHistory, AProgramThatDoesNotAnswerIsKilledAtTheTimeOut) {
    // A program that keeps its output open without writing.
    const OldHistoryRead read = ReadOldHistory("/bin/sleep", "5", "key", 200);
    EXPECT_EQ(read.result, OldHistoryResult::TimedOut);
    // A program that cannot be started is reported as Failed, apart from TimedOut, so the two
    // causes stay distinguishable.
    const OldHistoryRead missing = ReadOldHistory((dir / "no-such-tool").string(), "x", "key", 200);
    EXPECT_EQ(missing.result, OldHistoryResult::Failed);
}

TEST(OldHistoryFrames, RecordsRoundTripAndHostileOnesAreRefused) {
    // The explicit length 3 keeps the NUL inside the text; built from the literal alone, the
    // string would end after "a". The negative time checks that the sign survives.
    OldHistoryRow row{"PCMSG", "1@x", "A", std::string("a\0b", 3), "2;3", "B;C", -5};
    const std::string bytes = EncodeOldHistoryRow(row) + EncodeOldHistoryEnd(0);
    OldHistoryFrameParser byteWise;
    // One byte at a time splits every length and every field across calls, so the parser has to
    // keep its state between them.
    for (char c : bytes) ASSERT_TRUE(byteWise.Feed(&c, 1));
    ASSERT_TRUE(byteWise.Finished());
    ASSERT_EQ(byteWise.Rows().size(), 1u);
    EXPECT_EQ(byteWise.Rows()[0].text, std::string("a\0b", 3));
    EXPECT_EQ(byteWise.Rows()[0].sendTime, -5);

    // Four bytes, lowest first: 12 becomes 0C 00 00 00.
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    // Lengths are chosen to break one rule each. In the second case the payload of 12 holds a
    // 4-byte length and 8 letters, but the field claims 100. In the fourth, six empty texts take
    // 24 bytes and the time 8, so a payload of 33 leaves one byte over.
    const std::vector<std::pair<const char*, std::string>> hostile = {
        {"payload over 4 MiB", u32((4u << 20) + 1)},
        {"field longer than its payload", u32(12) + u32(100) + "abcdefgh"},
        {"field over 1 MiB", u32(8) + u32((1u << 20) + 1) + "abcd"},
        {"payload with bytes left over", u32(6 * 4 + 8 + 1) + std::string(6 * 4 + 9, '\0')},
        {"bytes after the end", EncodeOldHistoryEnd(0) + "x"},
    };
    for (const auto& [name, input] : hostile) {
        SCOPED_TRACE(name);
        OldHistoryFrameParser parser;
        parser.Feed(input.data(), input.size());
        EXPECT_TRUE(parser.Failed());
        // Failure is final: further input is refused too.
        EXPECT_FALSE(parser.Feed("x", 1));
    }
}

}  // namespace
}  // namespace quillo::test

/*
 * Runs the SQLite wrapper against real databases: SQL goes in through a zqDb, values through a
 * binder, and results come back through a zqDbReader that already stands on the first row. Most
 * tests share a fixture holding a new in-memory database with one ten-column table, while the
 * tests about files work in a temporary folder. Failures are caught as zqdb_error values so that
 * category, code and message can be compared. The last tests also start a logger whose callback
 * appends to a vector through a global pointer, which must be set before the logger starts and
 * cleared after it stops.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"
#include "zqlib/sys/db/zqDb.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/StringUtil.h"

namespace zqsys::zqsqlite3 {
namespace {

namespace fs = std::filesystem;

// Runs body and returns the zqdb_error it throws; fails the test when it throws nothing.
zqdb_error ErrorOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const zqdb_error& e) {
        return e;
    }
    // Reached when body returns normally. The failure is recorded without ending the test, so the
    // caller still needs some error object to compare.
    ADD_FAILURE() << "no zqdb_error";
    return zqdb_error(-1, L"");
}

// The table name is pasted into the SQL, so pass plain identifiers. The count starts at -1, which
// no COUNT(*) can produce, so a read that sets nothing stands out.
int CountRows(zqDb& db, const std::wstring& table) {
    int count = -1;
    db.ExecuteQuery(L"SELECT COUNT(*) FROM " + table).GetInt(0, count);
    return count;
}

using DbOpen = quillo::test::TempFolder;

TEST_F(DbOpen, CreatesMissingFileAndRefusesMissingFolder) {
    zqDb created(Wide("history.db"));
    created.ExecuteNonQuery(L"CREATE TABLE t(a)");
    EXPECT_TRUE(fs::exists(dir / "history.db"));

    // SQLite creates a missing file but not its parent folders. The failed open has code 0,
    // whereas refused statements below have code 3 under the same category.
    const zqdb_error e = ErrorOf([&] { zqDb(Wide("no/such/folder/x.db")); });
    EXPECT_EQ(e.GetCategory(), 0x0102);
    EXPECT_EQ(e.GetCode(), 0);
    EXPECT_EQ(e.GetMessage(), L"unable to open database");
}

class Db : public ::testing::Test {
protected:
    // A ":memory:" database belongs to its connection alone, so each test starts with an empty t
    // and nothing to remove.
    Db() : db(L":memory:") { db.ExecuteNonQuery(L"CREATE TABLE t(c1, c2, c3, c4, c5, c6, c7, c8, c9, c10)"); }
    static constexpr const wchar_t* kInsert10 = L"INSERT INTO t VALUES (?,?,?,?,?,?,?,?,?,?)";

    // The storage class of every column of the single row of t ("integer", "text", "null").
    std::vector<std::wstring> Types() {
        std::vector<std::wstring> types;
        zqDbReader r = db.ExecuteQuery(
            L"SELECT typeof(c1), typeof(c2), typeof(c3), typeof(c4), typeof(c5), typeof(c6), typeof(c7), "
            L"typeof(c8), typeof(c9), typeof(c10) FROM t");
        for (int i = 0; i < 10; ++i) {
            types.push_back(r.GetString(i));
        }
        return types;
    }

    zqDb db;
};

TEST_F(Db, BindsIntsAndTextsByPositionUpToTenAndLeavesTheRestNull) {
    // Even columns get letters and odd ones numbers: column 4 holds "e" ('a' + 4) and column 5
    // holds 6 (5 + 1). Column 9 breaks the pattern with -1, which is why the loop over the numbers
    // stops before it.
    db.ExecuteNonQuery(kInsert10,
                       zqDbBinder::Bind(std::wstring(L"a"), 2, L"c", 4, L"e", 6, L"g", 8, L"i", -1));
    zqDbReader r = db.ExecuteQuery(L"SELECT * FROM t");
    for (int i = 0; i < 10; i += 2) {
        EXPECT_EQ(r.GetString(i), std::wstring(1, static_cast<wchar_t>(L'a' + i)));
    }
    for (int i = 1; i < 9; i += 2) {
        int value = 0;
        r.GetInt(i, value);
        EXPECT_EQ(value, i + 1);
    }
    int last = 0;
    r.GetInt(9, last);
    EXPECT_EQ(last, -1);
    // Replaces the reader that still stands on the row of t before the cases below delete and
    // insert rows.
    r = zqDbReader();

    struct Case {
        const char* name;
        zqDbBinder binder;
        std::vector<std::wstring> types;
    };
    const std::wstring n = L"null", i = L"integer", s = L"text";
    // The statement always has ten placeholders. A binder with three values fills c1 to c3 and
    // leaves c4 to c10 as NULL; an empty text still counts as a bound text, not as NULL.
    const Case cases[] = {
        {"empty binder", zqDbBinder(), {n, n, n, n, n, n, n, n, n, n}},
        {"one int", zqDbBinder::Bind(7), {i, n, n, n, n, n, n, n, n, n}},
        {"empty text is text", zqDbBinder::Bind(std::wstring()), {s, n, n, n, n, n, n, n, n, n}},
        {"text, int, int", zqDbBinder::Bind(L"x", 1, 2), {s, i, i, n, n, n, n, n, n, n}},
        {"eight", zqDbBinder::Bind(L"x", 1, 2, L"y", 3, 4, 5, 6), {s, i, i, s, i, i, i, i, n, n}},
    };
    for (const Case& c : cases) {
        // Types() reads just the first row, so the row of the previous case has to go first.
        db.ExecuteNonQuery(L"DELETE FROM t");
        db.ExecuteNonQuery(kInsert10, c.binder);
        EXPECT_EQ(Types(), c.types) << c.name;
    }
}

TEST_F(Db, TextRoundTripsWhole) {
    // The text with the embedded U+0000 needs its length spelled out (6 + 1 + 5 = 12), because a
    // string built from the pointer alone would end at "before".
    const std::wstring texts[] = {
        L"",
        L"中文消息 with ASCII",
        std::wstring(L"before\0after", 12),  // an embedded U+0000 is stored and read back whole
        L"\U0001F600 outside the BMP",
        // No character is taken for a byte-order mark, and noncharacters stay as they are.
        L"\uFFFEabc",
        L"\uFEFFabc",
        L"\uFEFF\uFEFF",
        L"\uFFFF",
        L"a\uFFFEb\uFFFFc\uFEFFd",
        L"e\u0301\u0323 combining \U0010FFFF\U0001FFFE",
    };
    for (const std::wstring& text : texts) {
        db.ExecuteNonQuery(L"DELETE FROM t");
        db.ExecuteNonQuery(L"INSERT INTO t(c1) VALUES (?)", zqDbBinder::Bind(text));
        // The text is bound a second time as the search key, so a row comes back only if storing
        // and comparing encode it alike.
        zqDbReader r = db.ExecuteQuery(L"SELECT c1, length(CAST(c1 AS BLOB)) FROM t WHERE c1 = ?",
                                       zqDbBinder::Bind(text));
        ASSERT_NE(r, zqDbReader());
        EXPECT_EQ(r.GetString(0), text);
        EXPECT_EQ(r.GetBytes(0), WideToUtf8(text));
    }
}

// A file whose texts SQLite holds as UTF-16 (made by another program) reads the same, and bytes that are not
// UTF-8 read as U+FFFD instead of failing the read.
TEST_F(DbOpen, TextsOfAUtf16FileAndMalformedBytesStillRead) {
    {
        // The inner scope closes the file, so the reads below go through a new connection that has
        // to learn the encoding from the file itself.
        zqDb file(Wide("utf16.db"));
        // SQLite fixes the encoding when the database is first written, so this has to come before
        // CREATE TABLE.
        file.ExecuteNonQuery(L"PRAGMA encoding = 'UTF-16le'");
        file.ExecuteNonQuery(L"CREATE TABLE t(c)");
        file.ExecuteNonQuery(L"INSERT INTO t VALUES ('\uFEFF\u4E2D\U0001F600x')");
    }
    zqDb file(Wide("utf16.db"));
    EXPECT_EQ(file.ExecuteQuery(L"PRAGMA encoding").GetString(0), L"UTF-16le");
    EXPECT_EQ(file.ExecuteQuery(L"SELECT c FROM t").GetString(0), L"\uFEFF\u4E2D\U0001F600x");
    EXPECT_EQ(file.ExecuteQuery(L"SELECT c FROM t WHERE c = ?", zqDbBinder::Bind(L"\uFEFF\u4E2D\U0001F600x"))
                  .GetString(0),
              L"\uFEFF\u4E2D\U0001F600x");

    zqDb memory(L":memory:");
    // 61 is "a"; FF can't occur in UTF-8 and becomes U+FFFD; 62 is "b"; C3 opens a two-byte
    // sequence that is cut off by the end and becomes the second U+FFFD.
    EXPECT_EQ(memory.ExecuteQuery(L"SELECT CAST(X'61FF62C3' AS TEXT)").GetString(0), L"a\uFFFDb\uFFFD");
}

TEST_F(Db, NullColumnsReadAsDefaults) {
    db.ExecuteNonQuery(L"INSERT INTO t(c1) VALUES (NULL)");
    zqDbReader r = db.ExecuteQuery(L"SELECT c1 FROM t");
    // The non-zero start shows that GetInt overwrites its target with 0 for NULL. GetStringInto
    // does the opposite and leaves the target as it was.
    int value = 42;
    r.GetInt(0, value);
    EXPECT_EQ(value, 0);
    std::wstring kept = L"kept";
    r.GetStringInto(0, kept);
    EXPECT_EQ(kept, L"kept");
    EXPECT_EQ(r.GetString(0), L"");
    EXPECT_EQ(r.GetBytes(0), "");
}

TEST_F(Db, ReaderWalksRowsToTheEndReader) {
    // A default-constructed reader marks the end, so a query without rows compares equal to it at
    // once and the loop below wouldn't be entered.
    EXPECT_EQ(db.ExecuteQuery(L"SELECT c1 FROM t"), zqDbReader());
    for (int v = 1; v <= 3; ++v) {
        db.ExecuteNonQuery(L"INSERT INTO t(c1) VALUES (?)", zqDbBinder::Bind(v));
    }
    std::vector<int> seen;
    for (zqDbReader r = db.ExecuteQuery(L"SELECT c1 FROM t ORDER BY c1"); r != zqDbReader(); r.Next()) {
        int v = 0;
        r.GetInt(0, v);
        seen.push_back(v);
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    // The return value is the number of rows changed, here those with c1 of 2 and 3.
    EXPECT_EQ(db.ExecuteNonQuery(L"UPDATE t SET c2 = 0 WHERE c1 >= 2"), 2);
    // Only the first of two statements runs.
    db.ExecuteNonQuery(L"DELETE FROM t WHERE c1 = 1; DELETE FROM t");
    // Three rows less the one with c1 = 1. Had the second DELETE run too, the count would be 0.
    EXPECT_EQ(CountRows(db, L"t"), 2);
}

TEST_F(Db, RefusedStatementsThrowSqliteMessage) {
    struct Case {
        const char* name;
        std::wstring sql;
        zqDbBinder binder;
        std::wstring messagePart;
    };
    // An empty messagePart is found in any message, so the blank statement is checked by category
    // and code alone. The last case binds two values to one placeholder, and the second is out of
    // range.
    const Case cases[] = {
        {"syntax error", L"SELEKT 1", zqDbBinder(), L"syntax error"},
        {"no such table", L"SELECT * FROM missing", zqDbBinder(), L"no such table"},
        {"no statement", L"   ", zqDbBinder(), L""},
        {"too many values", L"INSERT INTO t(c1) VALUES (?)", zqDbBinder::Bind(1, 2), L"range"},
    };
    for (const Case& c : cases) {
        const zqdb_error e = ErrorOf([&] { db.ExecuteNonQuery(c.sql, c.binder); });
        EXPECT_EQ(e.GetCategory(), 0x0102) << c.name;
        EXPECT_EQ(e.GetCode(), 3) << c.name;
        EXPECT_NE(e.GetMessage().find(c.messagePart), std::wstring::npos)
            << c.name << ": " << WideToUtf8(e.GetMessage());
    }
    EXPECT_EQ(CountRows(db, L"t"), 0);  // the over-bound insert never ran
}

TEST_F(Db, TransactionCommitsUnlessAStatementFailed) {
    {
        // The guard ends the transaction at the closing brace; as no statement failed, that
        // commits.
        auto trans = db.BeginTransaction();
        db.ExecuteNonQuery(L"INSERT INTO t(c1) VALUES (1)");
    }
    EXPECT_EQ(CountRows(db, L"t"), 1);

    {
        // The failed statement marks the transaction even though its exception is caught here, so
        // the guard rolls back and the row with 2 is lost.
        auto trans = db.BeginTransaction();
        db.ExecuteNonQuery(L"INSERT INTO t(c1) VALUES (2)");
        EXPECT_THROW(db.ExecuteNonQuery(L"INSERT INTO missing VALUES (1)"),
                     zqdb_error);  // caught by the caller
    }
    EXPECT_EQ(CountRows(db, L"t"), 1);

    // The database stays usable, and explicit commits report what happened.
    auto committed = db.BeginTransaction();
    db.ExecuteNonQuery(L"INSERT INTO t(c1) VALUES (3)");
    EXPECT_TRUE(committed->Commit());
    committed.reset();
    auto rolledBack = db.BeginTransaction();
    db.ExecuteNonQuery(L"INSERT INTO t(c1) VALUES (4)");
    EXPECT_THROW(db.ExecuteNonQuery(L"bad"), zqdb_error);
    // Commit returns false instead of throwing when an earlier statement has already doomed the
    // transaction.
    EXPECT_FALSE(rolledBack->Commit());
    rolledBack.reset();
    // The rows with 1 and 3 remain; those with 2 and 4 were rolled back.
    EXPECT_EQ(CountRows(db, L"t"), 2);
}

TEST_F(Db, NestedBeginFailsAndRollsTheOpenTransactionBack) {
    auto outer = db.BeginTransaction();
    db.ExecuteNonQuery(L"INSERT INTO t(c1) VALUES (1)");
    // The refused second begin counts as a failed statement of the open transaction, so ending
    // outer discards the row inserted before it.
    const zqdb_error e = ErrorOf([&] { db.BeginTransaction(); });
    EXPECT_EQ(e.GetCode(), 3);
    outer.reset();
    EXPECT_EQ(CountRows(db, L"t"), 0);
}

// Records every log text the host callback receives.
std::vector<std::wstring>* g_logged = nullptr;
void Capture(const wchar_t* text) {
    g_logged->push_back(text);
}

class DbLogged : public Db {
protected:
    void SetUp() override {
        g_logged = &logged;
        ASSERT_TRUE(InitLogger(L"", L"", 255, 20, 2, &Capture));
    }
    void TearDown() override {
        // The logger stops before the pointer is cleared, since Capture uses it without a check.
        // Tests that stopped the logger themselves reach this as a second call.
        ShutdownLogger();
        g_logged = nullptr;
    }
    std::vector<std::wstring> logged;
};

TEST_F(DbLogged, FailingCommitIsReportedByCommitAndLoggedByTheGuard) {
    db.ExecuteNonQuery(L"PRAGMA foreign_keys = ON");
    db.ExecuteNonQuery(L"CREATE TABLE parent(id INTEGER PRIMARY KEY)");
    db.ExecuteNonQuery(L"CREATE TABLE child(pid REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)");

    auto trans = db.BeginTransaction();
    db.ExecuteNonQuery(L"INSERT INTO child VALUES (5)");  // checked only at commit
    const zqdb_error e = ErrorOf([&] { trans->Commit(); });
    EXPECT_EQ(e.GetCode(), 3);
    trans.reset();
    EXPECT_EQ(CountRows(db, L"child"), 0);

    // Ending through the guard never throws: the transaction is rolled back and the failure logged.
    trans = db.BeginTransaction();
    db.ExecuteNonQuery(L"INSERT INTO child VALUES (6)");
    EXPECT_NO_THROW(trans.reset());
    EXPECT_EQ(CountRows(db, L"child"), 0);
    db.BeginTransaction();  // no transaction was left open

    ShutdownLogger();
    // Only the guard's failure is logged. The explicit Commit above reported its own by throwing
    // and left no record.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find(L"category=\"Biz.Db.Transaction\""), std::wstring::npos);
    // The pair is the category 0x0102 in hexadecimal and the code 3, each padded to four
    // characters.
    EXPECT_NE(logged[0].find(L"[ 102][   3]"), std::wstring::npos);
}

TEST_F(DbLogged, GuardOutlivingItsDatabase) {
    auto gone = std::make_unique<zqDb>(L":memory:");
    auto trans = gone->BeginTransaction();
    // The guard now outlives its database, so Commit has to notice this and throw rather than use
    // the destroyed object.
    gone.reset();
    const zqdb_error e = ErrorOf([&] { trans->Commit(); });
    EXPECT_EQ(e.GetCode(), 1);
    EXPECT_EQ(e.GetMessage(), L"a transaction operation can not be finished because the db instance killed");

    // The temporary database dies at the end of this statement, so trans2 is orphaned from the
    // start.
    auto trans2 = std::make_unique<zqDb>(L":memory:")->BeginTransaction();
    EXPECT_NO_THROW(trans2.reset());
    ShutdownLogger();
    // The one record comes from trans2. The first guard is still alive here and has reported only
    // by throwing.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find(L"db instance killed"), std::wstring::npos);
}

}  // namespace
}  // namespace zqsys::zqsqlite3

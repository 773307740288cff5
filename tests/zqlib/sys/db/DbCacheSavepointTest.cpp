// The wrapper's statement cache, savepoints, read-only opening, immediate transactions and extended codes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "tests/support/TempFolder.h"
#include "zqlib/sys/db/zqDb.h"

namespace zqsys::zqsqlite3 {
namespace {

using DbMore = quillo::test::TempFolder;

// The -1 remains when the query yields no row, which keeps that case apart from a real count of 0.
int Count(zqDb& db, const std::wstring& sql) {
    int value = -1;
    db.QueryIntCached(sql, zqDbBinder(), value);
    return value;
}

TEST_F(DbMore, CachedStatementsRunAgainWithFreshBindingsAndNest) {
    zqDb db(Wide("a.db"));
    db.ExecuteNonQuery(L"CREATE TABLE t(a INTEGER, b TEXT)");
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(db.ExecuteNonQueryCached(L"INSERT INTO t VALUES (?, ?)", zqDbBinder::Bind(i, L"x")), 1);
    }
    // The second run binds nothing: the earlier values are cleared, so the row is NULL.
    db.ExecuteNonQueryCached(L"INSERT INTO t VALUES (?, ?)");
    EXPECT_EQ(Count(db, L"SELECT COUNT(*) FROM t WHERE a IS NULL"), 1);
    int value = -1;
    // The table holds 0 to 4 and a NULL, so 42 finds no row: the call returns false and leaves
    // value untouched.
    EXPECT_FALSE(db.QueryIntCached(L"SELECT a FROM t WHERE a = ?", zqDbBinder::Bind(42), value));
    EXPECT_EQ(value, -1);
    EXPECT_TRUE(db.QueryIntCached(L"SELECT a FROM t WHERE a = ?", zqDbBinder::Bind(3), value));
    EXPECT_EQ(value, 3);
    // A cached statement left mid-way (one row of many) holds no read lock: another connection can write.
    zqDb other(Wide("a.db"));
    EXPECT_TRUE(db.QueryIntCached(L"SELECT a FROM t", zqDbBinder(), value));
    other.ExecuteNonQuery(L"DELETE FROM t");
    EXPECT_EQ(Count(db, L"SELECT COUNT(*) FROM t"), 0);
    // Failures throw with the step's own extended code and leave the statement reusable.
    db.ExecuteNonQuery(L"CREATE TABLE u(a UNIQUE)");
    db.ExecuteNonQueryCached(L"INSERT INTO u VALUES (?)", zqDbBinder::Bind(1));
    try {
        // The SQL text is the same as in the call before, so this failure happens on a statement
        // that has already run once.
        db.ExecuteNonQueryCached(L"INSERT INTO u VALUES (?)", zqDbBinder::Bind(1));
        ADD_FAILURE() << "no error";
    } catch (const zqdb_error& e) {
        // The extended code is 2067; its low byte, 19, is the primary code SQLITE_CONSTRAINT,
        // which would not tell which kind of constraint failed.
        EXPECT_EQ(e.GetSqliteCode(), SQLITE_CONSTRAINT_UNIQUE);
        EXPECT_NE(e.GetMessage().find(L"UNIQUE"), std::wstring::npos);
    }
    EXPECT_EQ(db.ExecuteNonQueryCached(L"INSERT INTO u VALUES (?)", zqDbBinder::Bind(2)), 1);
}

// Four savepoints reuse the name "s" one after another. Rows 1 and 4 are released and stay, 2 and
// 3 are rolled back, so the final list is "1,4".
TEST_F(DbMore, SavepointsUndoOnlyTheirOwnPartAndLetTheTransactionCommit) {
    zqDb db(Wide("a.db"));
    db.ExecuteNonQuery(L"CREATE TABLE t(a UNIQUE)");
    {
        auto transaction = db.BeginTransaction(true);
        EXPECT_TRUE(db.InTransaction());
        {
            auto kept = db.Savepoint(L"s");
            db.ExecuteNonQuery(L"INSERT INTO t VALUES (1)");
            kept->Release();
        }
        {
            auto failed = db.Savepoint(L"s");
            db.ExecuteNonQuery(L"INSERT INTO t VALUES (2)");
            // SQLite undoes just the failing statement here, so row 2 is still present until the
            // savepoint itself is rolled back.
            EXPECT_THROW(db.ExecuteNonQuery(L"INSERT INTO t VALUES (1)"), zqdb_error);
            failed->Release();  // a failure inside: rolled back instead of kept
        }
        {
            auto dropped = db.Savepoint(L"s");  // ends without Release: rolled back
            db.ExecuteNonQuery(L"INSERT INTO t VALUES (3)");
        }
        {
            auto kept = db.Savepoint(L"s");
            db.ExecuteNonQuery(L"INSERT INTO t VALUES (4)");
            kept->Release();
        }
        // Commit succeeds although a statement failed earlier, because that failure was settled
        // inside its own savepoint.
        EXPECT_TRUE(transaction->Commit());
    }
    EXPECT_FALSE(db.InTransaction());
    EXPECT_EQ(db.ExecuteQuery(L"SELECT group_concat(a) FROM t").GetString(0), L"1,4");
}

TEST_F(DbMore, ReadOnlyOpenNeverWritesOrCreates) {
    EXPECT_THROW(zqDb(Wide("missing.db"), zqDbOpenMode::ReadOnly), zqdb_error);
    // A failed open must not leave an empty file behind, which a later open could take for a
    // valid, empty database.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.db"));
    {
        // The inner scope closes the writing connection before the read-only one opens.
        zqDb db(Wide("a.db"));
        db.ExecuteNonQuery(L"CREATE TABLE t(a)");
    }
    zqDb reader(Wide("a.db"), zqDbOpenMode::ReadOnly);
    try {
        reader.ExecuteNonQuery(L"INSERT INTO t VALUES (1)");
        ADD_FAILURE() << "no error";
    } catch (const zqdb_error& e) {
        // Compares the primary code, since SQLite has several extended variants of the read-only
        // error.
        EXPECT_EQ(e.GetSqlitePrimaryCode(), SQLITE_READONLY);
    }
}

TEST_F(DbMore, AFileThatIsNoDatabaseReportsNotADatabase) {
    std::ofstream(dir / "junk.db", std::ios::binary) << std::string(4096, 'j');
    // Stands outside the try because opening must succeed: SQLite looks at the file header when a
    // statement first needs the file, not on open.
    zqDb db(Wide("junk.db"));
    try {
        db.ExecuteQuery(L"SELECT name FROM sqlite_master");
        ADD_FAILURE() << "no error";
    } catch (const zqdb_error& e) {
        EXPECT_EQ(e.GetSqlitePrimaryCode(), SQLITE_NOTADB);
    }
}

TEST_F(DbMore, ImmediateTransactionMakesTheOtherWriterWaitForItsBusyTimeout) {
    zqDb db(Wide("a.db"));
    // WAL mode is stored in the database file, so the second connection, opened later, uses it
    // too.
    db.ExecuteNonQuery(L"PRAGMA journal_mode = WAL");
    db.ExecuteNonQuery(L"CREATE TABLE t(a)");
    zqDb other(Wide("a.db"));
    // Ten milliseconds keep the test short; the second writer gives up after that wait.
    other.SetBusyTimeout(10);
    // Takes the write lock at once, without a write statement. Declared after db, the transaction
    // object is destroyed before its connection.
    auto transaction = db.BeginTransaction(true);
    try {
        // Asks for the same lock, so the busy error comes from the begin itself and not from a
        // later write.
        other.BeginTransaction(true);
        ADD_FAILURE() << "no error";
    } catch (const zqdb_error& e) {
        EXPECT_EQ(e.GetSqlitePrimaryCode(), SQLITE_BUSY);
    }
    // Readers are not blocked by the writer in WAL mode.
    EXPECT_EQ(Count(other, L"SELECT COUNT(*) FROM t"), 0);
}

}  // namespace
}  // namespace zqsys::zqsqlite3

// A thin layer over SQLite: a database handle (zqDb), statements with bound parameters (texts as UTF-8, every code
// point as saved), a forward row reader (zqDbReader) and a transaction guard (zqDbTrans). Every failure throws
// zqdb_error. The wrapper takes no lock: SQLite's serialized mode orders the calls made on one connection, and a
// transaction belongs to the connection, not to the thread that began it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "zqlib/sys/db/zqDbBinder.h"
#include "zqlib/sys/db/zqDbError.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zqsys::zqsqlite3 {

class zqDbImpl;

// The cursor of one executed statement, positioned on a row until Next passes the last one; it then equals a
// default-constructed reader (the end reader). Copies share the statement and its cursor. A reader does not
// keep its database alive: release readers before the last zqDb handle.
//
//   for (zqDbReader r = db.ExecuteQuery(sql, binder); r != zqDbReader(); r.Next()) { r.GetInt(0, id); ... }
class zqDbReader {
public:
    zqDbReader() = default;

    // Steps to the next row, or to the end after the last one. Throws code 3 when the step fails.
    zqDbReader& Next();

    // Column getters (0-based result column) for a reader on a row.
    void GetInt(int column, int& value) const;                  // a NULL column gives 0
    int64_t GetInt64(int column) const;                          // a NULL column gives 0
    void GetStringInto(int column, std::wstring& value) const;  // a NULL column leaves value unchanged
    std::wstring GetString(int column) const;                   // a NULL column gives ""
    void GetBytesInto(int column, std::string& value) const;    // blob bytes, or text as UTF-8; NULL gives ""
    std::string GetBytes(int column) const;

    friend bool operator==(const zqDbReader& a, const zqDbReader& b) {
        return a.m_statement == b.m_statement;
    }

private:
    friend class zqDbImpl;
    zqDbReader(std::weak_ptr<zqDbImpl> db, std::shared_ptr<sqlite3_stmt> statement)
        : m_db(std::move(db)), m_statement(std::move(statement)) {}

    std::weak_ptr<zqDbImpl> m_db;
    std::shared_ptr<sqlite3_stmt> m_statement;
};

// One open transaction, ended when its last owner releases it: committed, or rolled back when any statement
// on the database failed since the begin (also when the caller caught that error). Ending it this way never
// throws; a failure to end is rolled back and logged. Commit ends it early and reports its own failure.
class zqDbTrans {
public:
    explicit zqDbTrans(std::weak_ptr<zqDbImpl> db) : m_db(std::move(db)) {}
    ~zqDbTrans();

    zqDbTrans(const zqDbTrans&) = delete;
    zqDbTrans& operator=(const zqDbTrans&) = delete;

    // Ends the transaction now. True when committed; false when it was rolled back because a statement failed
    // since the begin. Throws code 3 when the commit itself fails (the transaction is then rolled back), code
    // 1 when the database is gone. Later calls, and the end of the guard, do nothing.
    bool Commit();

private:
    std::weak_ptr<zqDbImpl> m_db;
    bool m_ended = false;
};

// How a database is opened: read and write, creating a missing file (the default), or read-only (a missing
// file is then an error and nothing is ever written to the file).
enum class zqDbOpenMode { ReadWriteCreate, ReadOnly };

// One open SQLite connection behind every copy of a zqDb.
class zqDbImpl : public std::enable_shared_from_this<zqDbImpl> {
public:
    // Opens (or creates) the database at path; ":memory:" gives a private in-memory database. Throws code 0,
    // with SQLite's result code when it gave one. Extended result codes are on.
    explicit zqDbImpl(const std::wstring& path, zqDbOpenMode mode = zqDbOpenMode::ReadWriteCreate);
    ~zqDbImpl();

    zqDbImpl(const zqDbImpl&) = delete;
    zqDbImpl& operator=(const zqDbImpl&) = delete;

    // Prepares the first statement of sql, binds the binder's values and steps once: result is a reader on
    // the first row, or the end reader. Throws code 3 (through Raise).
    void Prepare(zqDbReader& result, const std::wstring& sql, const zqDbBinder& binder);
    int ExecuteNonQuery(const std::wstring& sql, const zqDbBinder& binder);
    // Runs sql through the statement cache up to its first row; with a row and column >= 0, value receives
    // that column as an int. True when there was a row. The statement is reset before returning.
    bool ExecuteCached(const std::wstring& sql, const zqDbBinder& binder, int column, int& value);

    sqlite3* Connection() const { return m_connection.get(); }

    // Marks the database failed (an open transaction will roll back), then throws a copy of error.
    [[noreturn]] void Raise(const zqdb_error& error);
    // Code 3 with the connection's current message.
    zqdb_error ConnectionError() const;

    bool HasFailed() const { return m_failed.load(); }
    void ClearFailed() { m_failed.store(false); }

private:
    std::atomic<bool> m_failed{false};
    std::shared_ptr<sqlite3> m_connection;
    // Prepared statements by their text, kept for the connection's life; a statement in use by another call is
    // not shared (that call prepares its own).
    struct CachedStatement {
        sqlite3_stmt* statement = nullptr;
        bool inUse = false;
    };
    std::mutex m_cacheLock;
    std::map<std::wstring, CachedStatement> m_cache;
};

// One SAVEPOINT inside the open transaction: Release keeps its work; a guard that ends without Release rolls
// back to the savepoint and releases it, so one failing part of a transaction undoes only itself. A statement
// that failed inside it no longer marks the enclosing transaction for rollback once it has been rolled back.
class zqDbSavepoint {
public:
    // Executes "SAVEPOINT name" (name is the caller's constant). Throws code 3.
    zqDbSavepoint(std::weak_ptr<zqDbImpl> db, const std::wstring& name);
    ~zqDbSavepoint();
    zqDbSavepoint(const zqDbSavepoint&) = delete;
    zqDbSavepoint& operator=(const zqDbSavepoint&) = delete;

    // Keeps the savepoint's work (RELEASE). Throws code 3.
    void Release();
    // Undoes the savepoint's work now (ROLLBACK TO, RELEASE); never throws.
    void Rollback();

private:
    std::weak_ptr<zqDbImpl> m_db;
    std::wstring m_name;
    bool m_failedBefore = false;
    bool m_ended = false;
    int m_unusedValue = 0;
};

// A copyable handle on one database; copies denote the same connection, which closes with the last copy.
class zqDb {
public:
    // Throws code 0 ("unable to open database").
    explicit zqDb(const std::wstring& path, zqDbOpenMode mode = zqDbOpenMode::ReadWriteCreate);

    // Runs one statement ("?" placeholders) up to its first row; see zqDbReader.
    zqDbReader ExecuteQuery(const std::wstring& sql, zqDbBinder binder = zqDbBinder());
    // Runs one statement; the result is SQLite's change count after it (rows changed by the last INSERT,
    // UPDATE or DELETE on this connection).
    int ExecuteNonQuery(const std::wstring& sql, zqDbBinder binder = zqDbBinder());
    // Like ExecuteNonQuery, through the connection's statement cache (for statements run very often).
    int ExecuteNonQueryCached(const std::wstring& sql, zqDbBinder binder = zqDbBinder());
    // Runs a query through the statement cache: true with column 0 of its first row in value, false (value
    // unchanged) when it gives no row.
    bool QueryIntCached(const std::wstring& sql, zqDbBinder binder, int& value);
    // Executes "begin transaction" ("begin immediate transaction" with immediate, which takes the write lock
    // at once, so a writer never fails later on another connection's newer commit). Throws code 3 when SQLite
    // refuses (a transaction is already open: the open one is then marked failed and rolls back at its end).
    std::shared_ptr<zqDbTrans> BeginTransaction(bool immediate = false);
    // A savepoint inside the open transaction (see zqDbSavepoint).
    std::unique_ptr<zqDbSavepoint> Savepoint(const std::wstring& name);
    // How long a statement waits for another connection's lock before failing with SQLITE_BUSY.
    void SetBusyTimeout(int milliseconds);
    // Makes a running statement of this connection fail soon (any thread).
    void Interrupt();
    // Whether a transaction is open on the connection.
    bool InTransaction() const;

    std::weak_ptr<zqDbImpl> Impl() const { return m_impl; }

private:
    std::shared_ptr<zqDbImpl> m_impl;
};

}  // namespace zqsys::zqsqlite3

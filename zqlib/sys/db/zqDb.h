// A thin layer over SQLite through its UTF-16 interface: a database handle (zqDb), statements with bound
// parameters, a forward row reader (zqDbReader) and a transaction guard (zqDbTrans). Every failure throws
// zqdb_error. The wrapper takes no lock: SQLite's serialized mode orders the calls made on one connection,
// and a transaction belongs to the connection, not to the thread that began it.
#pragma once

#include <atomic>
#include <memory>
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

// One open SQLite connection behind every copy of a zqDb.
class zqDbImpl : public std::enable_shared_from_this<zqDbImpl> {
public:
    // Opens (or creates) the database at path; ":memory:" gives a private in-memory database. Throws code 0.
    explicit zqDbImpl(const std::wstring& path);

    zqDbImpl(const zqDbImpl&) = delete;
    zqDbImpl& operator=(const zqDbImpl&) = delete;

    // Prepares the first statement of sql, binds the binder's values and steps once: result is a reader on
    // the first row, or the end reader. Throws code 3 (through Raise).
    void Prepare(zqDbReader& result, const std::wstring& sql, const zqDbBinder& binder);
    int ExecuteNonQuery(const std::wstring& sql, const zqDbBinder& binder);

    // Marks the database failed (an open transaction will roll back), then throws a copy of error.
    [[noreturn]] void Raise(const zqdb_error& error);
    // Code 3 with the connection's current message.
    zqdb_error ConnectionError() const;

    bool HasFailed() const { return m_failed.load(); }
    void ClearFailed() { m_failed.store(false); }

private:
    std::atomic<bool> m_failed{false};
    std::shared_ptr<sqlite3> m_connection;
};

// A copyable handle on one database; copies denote the same connection, which closes with the last copy.
class zqDb {
public:
    // Throws code 0 ("unable to open database").
    explicit zqDb(const std::wstring& path);

    // Runs one statement ("?" placeholders) up to its first row; see zqDbReader.
    zqDbReader ExecuteQuery(const std::wstring& sql, zqDbBinder binder = zqDbBinder());
    // Runs one statement; the result is SQLite's change count after it (rows changed by the last INSERT,
    // UPDATE or DELETE on this connection).
    int ExecuteNonQuery(const std::wstring& sql, zqDbBinder binder = zqDbBinder());
    // Executes "begin transaction". Throws code 3 when SQLite refuses (a transaction is already open: the
    // open one is then marked failed and rolls back at its end).
    std::shared_ptr<zqDbTrans> BeginTransaction();

private:
    std::shared_ptr<zqDbImpl> m_impl;
};

}  // namespace zqsys::zqsqlite3

/*
 * Runs SQLite statements on one connection and turns SQLite's refusals into exceptions. zqDb
 * forwards to a shared zqDbImpl, which either prepares a fresh statement and hands it to a
 * zqDbReader, or borrows one from its cache for a single step. Both routes report failures through
 * Raise, which sets m_failed before throwing. That flag links the classes: BeginTransaction clears
 * it, and Commit and the savepoints read it to choose between keeping and undoing work. Readers
 * and guards hold weak pointers, so they must lock them before using the database object.
 */
#include "zqlib/sys/db/zqDb.h"

#include <sqlite3.h>

#include <climits>

#include "zqlib/sys/db/zqDbText.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/StringUtil.h"

namespace zqsys::zqsqlite3 {

namespace {

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// SQLite owns the message and overwrites it on later calls, so it is converted to a string of our
// own at once.
std::wstring MessageOf(sqlite3* connection) {
    const void* text = sqlite3_errmsg16(connection);
    if (text == nullptr) {
        return {};
    }
    return Utf16ToWide(static_cast<const char16_t*>(text));
}

}  // namespace

// ---- zqDbImpl ----

zqDbImpl::zqDbImpl(const std::wstring& path, zqDbOpenMode mode) {
    const std::string name = WideToUtf8(path);
    sqlite3* handle = nullptr;
    const int flags = mode == zqDbOpenMode::ReadOnly ? SQLITE_OPEN_READONLY
                                                      : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    const int rc = sqlite3_open_v2(name.c_str(), &handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        // The extended code lives in the handle and must be read before the close. Without a
        // handle, rc is all there is.
        const int code = handle != nullptr ? sqlite3_extended_errcode(handle) : rc;
        sqlite3_close(handle);  // SQLite may hand out a handle together with the failure
        throw zqdb_error(zqdb_error::kOpenFailed, zqdb_error::OpenFailed().GetMessage(), code);
    }
    // From here result codes carry detail in the higher bits: SQLITE_BUSY_SNAPSHOT is 517, and 517
    // & 0xFF gives 5, SQLITE_BUSY.
    sqlite3_extended_result_codes(handle, 1);
    m_connection.reset(handle, [](sqlite3* db) { sqlite3_close(db); });
}

// Cached statements go first, while m_connection is still held: sqlite3_close refuses to close a
// connection that has unfinalized statements.
zqDbImpl::~zqDbImpl() {
    std::lock_guard<std::mutex> lock(m_cacheLock);
    for (auto& entry : m_cache) {
        sqlite3_finalize(entry.second.statement);
    }
    m_cache.clear();
}

// Reads the connection's latest error, so call it right after the failing call, before another one
// replaces the code and message.
zqdb_error zqDbImpl::ConnectionError() const {
    return zqdb_error(zqdb_error::kStatementFailed, MessageOf(m_connection.get()),
                      sqlite3_extended_errcode(m_connection.get()));
}

// Borrows or prepares a statement, binds, then steps once. One step completes a plain INSERT or
// UPDATE; a query's further rows are dropped by the reset. A column of -1 means that no value is
// wanted.
bool zqDbImpl::ExecuteCached(const std::wstring& sql, const zqDbBinder& binder, int column, int& value) {
    sqlite3_stmt* statement = nullptr;
    bool owned = false;  // a statement of this call alone, finalized at its end
    {
        std::lock_guard<std::mutex> lock(m_cacheLock);
        auto it = m_cache.find(sql);
        // Two calls on one statement would overwrite each other's bindings and cursor, so a busy
        // entry counts as a miss.
        if (it != m_cache.end() && !it->second.inUse) {
            it->second.inUse = true;
            statement = it->second.statement;
        }
    }
    if (statement == nullptr) {
        const std::u16string text = WideToUtf16(sql);
        // SQLite takes the length in bytes as an int, which allows 2147483647 / 2 = 1073741823
        // UTF-16 units.
        if (text.size() > static_cast<std::size_t>(INT_MAX) / sizeof(char16_t)) {
            Raise(zqdb_error(zqdb_error::kStatementFailed, L"string or blob too big"));
        }
        const void* tail = nullptr;
        const int rc = sqlite3_prepare16_v3(m_connection.get(), text.c_str(),
                                            static_cast<int>(text.size() * sizeof(char16_t)),
                                            SQLITE_PREPARE_PERSISTENT, &statement, &tail);
        // Text holding only blanks or comments gives SQLITE_OK with a null statement, which counts
        // as a failure too. Finalizing null does nothing, so the error is still there for
        // ConnectionError.
        if (rc != SQLITE_OK || statement == nullptr) {
            sqlite3_finalize(statement);
            Raise(ConnectionError());
        }
        std::lock_guard<std::mutex> lock(m_cacheLock);
        // Preparing ran without the lock, so the key may exist by now, or its entry may be busy.
        // emplace then inserts nothing, and this statement is finalized after use instead of
        // cached.
        auto inserted = m_cache.emplace(sql, CachedStatement{statement, true});
        owned = !inserted.second;
    }
    // Hands the statement back (reset, bindings cleared) however this call ends.
    struct Return {
        zqDbImpl* self;
        sqlite3_stmt* statement;
        const std::wstring& sql;
        bool owned;
        ~Return() {
            sqlite3_reset(statement);
            // Otherwise a later call with fewer values would run with this call's leftovers
            // instead of NULLs.
            sqlite3_clear_bindings(statement);
            if (owned) {
                sqlite3_finalize(statement);
                return;
            }
            // The entry becomes free only after the reset, so no other call can borrow a statement
            // still in use.
            std::lock_guard<std::mutex> lock(self->m_cacheLock);
            self->m_cache[sql].inUse = false;
        }
    } giveBack{this, statement, sql, owned};
    if (!binder.BindTo(statement)) {
        Raise(ConnectionError());
    }
    switch (sqlite3_step(statement)) {
        case SQLITE_ROW:
            if (column >= 0) {
                value = sqlite3_column_int(statement, column);
            }
            return true;
        case SQLITE_DONE:
            return false;
        default: {
            // The step's own code and message, read before the reset replaces them.
            const zqdb_error error = ConnectionError();
            Raise(error);
        }
    }
}

void zqDbImpl::Raise(const zqdb_error& error) {
    // Set whether or not a transaction is open; BeginTransaction discards a stale mark.
    m_failed.store(true);
    throw zqdb_error(error);
}

void zqDbImpl::Prepare(zqDbReader& result, const std::wstring& sql, const zqDbBinder& binder) {
    const std::u16string text = WideToUtf16(sql);
    if (text.size() > static_cast<std::size_t>(INT_MAX) / sizeof(char16_t)) {
        Raise(zqdb_error(zqdb_error::kStatementFailed, L"string or blob too big"));
    }
    sqlite3_stmt* raw = nullptr;
    const void* tail = nullptr;  // only the first statement of the text runs
    const int rc = sqlite3_prepare16_v2(m_connection.get(), text.c_str(),
                                        static_cast<int>(text.size() * sizeof(char16_t)), &raw, &tail);
    // Owned from here on, so each throw below finalizes it.
    StatementPtr statement(raw);
    if (rc != SQLITE_OK || !statement) {
        Raise(ConnectionError());
    }
    if (!binder.BindTo(statement.get())) {
        Raise(ConnectionError());
    }
    switch (sqlite3_step(statement.get())) {
        case SQLITE_ROW:
            // Ownership moves to the reader, whose copies share it. The first row is already
            // current, so callers read columns before calling Next.
            result = zqDbReader(weak_from_this(),
                                std::shared_ptr<sqlite3_stmt>(statement.release(), StatementFinalizer()));
            return;
        case SQLITE_DONE:
            result = zqDbReader();
            return;
        default:
            Raise(ConnectionError());  // the statement is finalized after its message has been read
    }
}

int zqDbImpl::ExecuteNonQuery(const std::wstring& sql, const zqDbBinder& binder) {
    {
        // The inner scope finalizes the statement before the count is read. Statements other than
        // INSERT, UPDATE and DELETE leave the count alone: after an UPDATE of 3 rows, a commit
        // also returns 3.
        zqDbReader reader;
        Prepare(reader, sql, binder);
    }
    return sqlite3_changes(m_connection.get());
}

// ---- zqDbReader ----

zqDbReader& zqDbReader::Next() {
    // Next on an end reader is harmless and leaves it at the end.
    if (!m_statement) {
        return *this;
    }
    const int rc = sqlite3_step(m_statement.get());
    if (rc == SQLITE_ROW) {
        return *this;
    }
    if (rc == SQLITE_DONE) {
        m_statement.reset();
        m_db.reset();
        return *this;
    }
    // A failure on a later row must mark the database just as one on the first row does in
    // Prepare.
    if (std::shared_ptr<zqDbImpl> db = m_db.lock()) {
        db->Raise(db->ConnectionError());
    }
    // The database object is gone; the connection lives on while this statement does.
    throw zqdb_error(zqdb_error::kStatementFailed, MessageOf(sqlite3_db_handle(m_statement.get())));
}

void zqDbReader::GetInt(int column, int& value) const {
    // Only the low 32 bits of a larger integer survive: 4294967297 reads as 1. Use GetInt64 for
    // such columns.
    value = sqlite3_column_int(m_statement.get(), column);
}

int64_t zqDbReader::GetInt64(int column) const {
    return sqlite3_column_int64(m_statement.get(), column);
}

void zqDbReader::GetStringInto(int column, std::wstring& value) const {
    // UTF-8, as the texts are bound; a file that holds UTF-16 gives the same code points.
    const unsigned char* text = sqlite3_column_text(m_statement.get(), column);
    if (text == nullptr) {
        return;
    }
    // The stored length, so that text holding U+0000 comes back whole.
    value = TextFromUtf8(text, sqlite3_column_bytes(m_statement.get(), column));
}

std::wstring zqDbReader::GetString(int column) const {
    std::wstring value;
    GetStringInto(column, value);
    return value;
}

void zqDbReader::GetBytesInto(int column, std::string& value) const {
    // The byte count first: for a text value it asks SQLite for the UTF-8 form, which the blob call then
    // returns.
    const int bytes = sqlite3_column_bytes(m_statement.get(), column);
    const void* data = sqlite3_column_blob(m_statement.get(), column);
    // SQLite returns a null pointer for an empty blob as well as for NULL, so both clear value.
    if (data == nullptr || bytes <= 0) {
        value.clear();
        return;
    }
    value.assign(static_cast<const char*>(data), static_cast<std::size_t>(bytes));
}

std::string zqDbReader::GetBytes(int column) const {
    std::string value;
    GetBytesInto(column, value);
    return value;
}

// ---- zqDbTrans ----

bool zqDbTrans::Commit() {
    if (m_ended) {
        return false;
    }
    // Set before anything can throw, so the destructor does not try to end the transaction a
    // second time.
    m_ended = true;
    std::shared_ptr<zqDbImpl> db = m_db.lock();
    if (!db) {
        throw zqdb_error(zqdb_error::DatabaseGone());
    }
    if (db->HasFailed()) {
        db->ExecuteNonQuery(L"rollback transaction", zqDbBinder());
        return false;
    }
    try {
        db->ExecuteNonQuery(L"commit transaction", zqDbBinder());
    } catch (const zqdb_error&) {
        // A refused commit leaves the transaction open; close it before reporting.
        try {
            // SQLite may have rolled back by itself and refuse this. That second error is dropped
            // so that the caller sees why the commit failed.
            db->ExecuteNonQuery(L"rollback transaction", zqDbBinder());
        } catch (const zqdb_error&) {
        }
        throw;
    }
    return true;
}

zqDbTrans::~zqDbTrans() {
    if (m_ended) {
        return;
    }
    try {
        // Leaving the scope early, even through an unrelated exception, still commits unless a
        // statement failed.
        Commit();
    } catch (const zq_exception& e) {
        LogBizError3(L"Db.Transaction", L"End transaction", e.ToString());
    } catch (...) {
        LogBizError3(L"Db.Transaction", L"End transaction", L"unexpected error");
    }
}

// ---- zqDbSavepoint ----

zqDbSavepoint::zqDbSavepoint(std::weak_ptr<zqDbImpl> db, const std::wstring& name)
    : m_db(std::move(db)), m_name(name) {
    std::shared_ptr<zqDbImpl> impl = m_db.lock();
    if (!impl) {
        throw zqdb_error(zqdb_error::DatabaseGone());
    }
    // Read before the SAVEPOINT runs, to tell failures inside it from earlier ones.
    m_failedBefore = impl->HasFailed();
    // A name cannot be a bound parameter, so it becomes part of the cached text. Each distinct
    // name can add three entries that last as long as the connection; keep names few and fixed.
    impl->ExecuteCached(L"SAVEPOINT " + m_name, zqDbBinder(), -1, m_unusedValue);
}

void zqDbSavepoint::Release() {
    if (m_ended) {
        return;
    }
    std::shared_ptr<zqDbImpl> impl = m_db.lock();
    if (!impl) {
        throw zqdb_error(zqdb_error::DatabaseGone());
    }
    // With an earlier failure the work is released as usual, since the enclosing transaction will
    // roll back anyway.
    if (impl->HasFailed() && !m_failedBefore) {
        // A statement inside failed: its part is undone rather than kept half-done.
        Rollback();
        return;
    }
    // If RELEASE throws, the destructor does nothing more; the mark set by Raise makes the
    // enclosing transaction roll back.
    m_ended = true;
    impl->ExecuteCached(L"RELEASE " + m_name, zqDbBinder(), -1, m_unusedValue);
}

void zqDbSavepoint::Rollback() {
    if (m_ended) {
        return;
    }
    m_ended = true;
    std::shared_ptr<zqDbImpl> impl = m_db.lock();
    if (!impl) {
        return;
    }
    try {
        impl->ExecuteCached(L"ROLLBACK TO " + m_name, zqDbBinder(), -1, m_unusedValue);
        // ROLLBACK TO undoes the work but leaves the savepoint open, so it must still be released.
        impl->ExecuteCached(L"RELEASE " + m_name, zqDbBinder(), -1, m_unusedValue);
        // The failure is undone with the savepoint's work; the transaction around it may still commit.
        if (!m_failedBefore) {
            impl->ClearFailed();
        }
    } catch (const zqdb_error& e) {
        LogBizError3(L"Db.Transaction", L"Rollback savepoint", e.ToString());
    }
}

zqDbSavepoint::~zqDbSavepoint() {
    Rollback();
}

// ---- zqDb ----

zqDb::zqDb(const std::wstring& path, zqDbOpenMode mode) : m_impl(std::make_shared<zqDbImpl>(path, mode)) {}

zqDbReader zqDb::ExecuteQuery(const std::wstring& sql, zqDbBinder binder) {
    zqDbReader reader;
    // The binder may go away while the reader is still stepping, because BindText has SQLite copy
    // each text.
    m_impl->Prepare(reader, sql, binder);
    return reader;
}

int zqDb::ExecuteNonQuery(const std::wstring& sql, zqDbBinder binder) {
    return m_impl->ExecuteNonQuery(sql, binder);
}

int zqDb::ExecuteNonQueryCached(const std::wstring& sql, zqDbBinder binder) {
    int unused = 0;
    m_impl->ExecuteCached(sql, binder, -1, unused);
    return sqlite3_changes(m_impl->Connection());
}

bool zqDb::QueryIntCached(const std::wstring& sql, zqDbBinder binder, int& value) {
    // A NULL in column 0 still counts as a row: the result is true and value is 0.
    return m_impl->ExecuteCached(sql, binder, 0, value);
}

void zqDb::SetBusyTimeout(int milliseconds) {
    // Zero or a negative number turns waiting off.
    sqlite3_busy_timeout(m_impl->Connection(), milliseconds);
}

void zqDb::Interrupt() {
    // The interrupted statement fails like any other, so an open transaction is marked for
    // rollback.
    sqlite3_interrupt(m_impl->Connection());
}

bool zqDb::InTransaction() const {
    // Autocommit is also off inside a savepoint opened without a begin.
    return sqlite3_get_autocommit(m_impl->Connection()) == 0;
}

std::unique_ptr<zqDbSavepoint> zqDb::Savepoint(const std::wstring& name) {
    return std::make_unique<zqDbSavepoint>(m_impl, name);
}

std::shared_ptr<zqDbTrans> zqDb::BeginTransaction(bool immediate) {
    // m_impl is null only in a handle that has been moved from.
    if (!m_impl) {
        throw zqdb_error(zqdb_error::DatabaseGone());
    }
    // Must precede the begin: clearing afterwards would erase the mark that a refused begin leaves
    // on the transaction already open.
    m_impl->ClearFailed();
    m_impl->ExecuteNonQuery(immediate ? L"begin immediate transaction" : L"begin transaction", zqDbBinder());
    // The guard exists only once the begin succeeded, so a refused begin never ends someone else's
    // transaction.
    return std::make_shared<zqDbTrans>(m_impl);
}

}  // namespace zqsys::zqsqlite3

#include "zqlib/sys/db/zqDb.h"

#include <sqlite3.h>

#include <climits>

#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/StringUtil.h"

namespace zqsys::zqsqlite3 {

namespace {

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

std::wstring MessageOf(sqlite3* connection) {
    const void* text = sqlite3_errmsg16(connection);
    if (text == nullptr) {
        return {};
    }
    return Utf16ToWide(static_cast<const char16_t*>(text));
}

}  // namespace

// ---- zqDbImpl ----

zqDbImpl::zqDbImpl(const std::wstring& path) {
    const std::u16string name = WideToUtf16(path);
    sqlite3* handle = nullptr;
    if (sqlite3_open16(name.c_str(), &handle) != SQLITE_OK) {
        sqlite3_close(handle);  // SQLite may hand out a handle together with the failure
        throw zqdb_error(zqdb_error::OpenFailed());
    }
    m_connection.reset(handle, [](sqlite3* db) { sqlite3_close(db); });
}

zqdb_error zqDbImpl::ConnectionError() const {
    return zqdb_error(zqdb_error::kStatementFailed, MessageOf(m_connection.get()));
}

void zqDbImpl::Raise(const zqdb_error& error) {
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
    const int rc = sqlite3_prepare16(m_connection.get(), text.c_str(),
                                     static_cast<int>(text.size() * sizeof(char16_t)), &raw, &tail);
    StatementPtr statement(raw);
    if (rc != SQLITE_OK || !statement) {
        Raise(ConnectionError());
    }
    if (!binder.BindTo(statement.get())) {
        Raise(ConnectionError());
    }
    switch (sqlite3_step(statement.get())) {
        case SQLITE_ROW:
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
        zqDbReader reader;
        Prepare(reader, sql, binder);
    }
    return sqlite3_changes(m_connection.get());
}

// ---- zqDbReader ----

zqDbReader& zqDbReader::Next() {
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
    if (std::shared_ptr<zqDbImpl> db = m_db.lock()) {
        db->Raise(db->ConnectionError());
    }
    // The database object is gone; the connection lives on while this statement does.
    throw zqdb_error(zqdb_error::kStatementFailed, MessageOf(sqlite3_db_handle(m_statement.get())));
}

void zqDbReader::GetInt(int column, int& value) const {
    value = sqlite3_column_int(m_statement.get(), column);
}

void zqDbReader::GetStringInto(int column, std::wstring& value) const {
    const void* text = sqlite3_column_text16(m_statement.get(), column);
    if (text == nullptr) {
        return;
    }
    // The stored length, so that text holding U+0000 comes back whole.
    const int bytes = sqlite3_column_bytes16(m_statement.get(), column);
    value = Utf16ToWide(std::u16string(static_cast<const char16_t*>(text), bytes / sizeof(char16_t)));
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
        Commit();
    } catch (const zq_exception& e) {
        LogBizError3(L"Db.Transaction", L"End transaction", e.ToString());
    } catch (...) {
        LogBizError3(L"Db.Transaction", L"End transaction", L"unexpected error");
    }
}

// ---- zqDb ----

zqDb::zqDb(const std::wstring& path) : m_impl(std::make_shared<zqDbImpl>(path)) {}

zqDbReader zqDb::ExecuteQuery(const std::wstring& sql, zqDbBinder binder) {
    zqDbReader reader;
    m_impl->Prepare(reader, sql, binder);
    return reader;
}

int zqDb::ExecuteNonQuery(const std::wstring& sql, zqDbBinder binder) {
    return m_impl->ExecuteNonQuery(sql, binder);
}

std::shared_ptr<zqDbTrans> zqDb::BeginTransaction() {
    if (!m_impl) {
        throw zqdb_error(zqdb_error::DatabaseGone());
    }
    m_impl->ClearFailed();
    m_impl->ExecuteNonQuery(L"begin transaction", zqDbBinder());
    // The guard exists only once the begin succeeded, so a refused begin never ends someone else's
    // transaction.
    return std::make_shared<zqDbTrans>(m_impl);
}

}  // namespace zqsys::zqsqlite3

/*
 * Builds the wrapper's exceptions, passing category and code to the base class and keeping the
 * text and SQLite code here.
 */
#include "zqlib/sys/db/zqDbError.h"

#include <utility>

namespace zqsys::zqsqlite3 {

zqdb_error::zqdb_error(int code, std::wstring message, int sqliteCode)
    : zq_exception(kCategory, static_cast<uint16_t>(code)), m_message(std::move(message)), m_sqliteCode(sqliteCode) {}

// Carries SQLite code 0, so zqDbImpl's constructor takes only its text and adds the real code.
const zqdb_error& zqdb_error::OpenFailed() {
    static const zqdb_error error(kOpenFailed, L"unable to open database");
    return error;
}

const zqdb_error& zqdb_error::DatabaseGone() {
    static const zqdb_error error(
        kDatabaseGone, L"a transaction operation can not be finished because the db instance killed");
    return error;
}

}  // namespace zqsys::zqsqlite3

// zqdb_error: the one exception type of the SQLite wrapper (module code 0x0102). Code 0: the database could
// not be opened; 1: a transaction was begun or ended without its database; 3: SQLite refused a statement,
// with SQLite's own message as the text. GetSqliteCode gives SQLite's extended result code when SQLite
// reported one (0 otherwise), so callers can tell a damaged file from a busy or locked one.
#pragma once

#include <string>

#include "zqlib/sys/util/Exception.h"

namespace zqsys::zqsqlite3 {

class zqdb_error : public zq_exception {
public:
    static constexpr uint16_t kCategory = 0x0102;
    static constexpr int kOpenFailed = 0;
    static constexpr int kDatabaseGone = 1;
    static constexpr int kStatementFailed = 3;

    zqdb_error(int code, std::wstring message, int sqliteCode = 0);

    std::wstring GetMessage() const override { return m_message; }
    int GetSqliteCode() const { return m_sqliteCode; }
    // The primary result code (the low byte of the extended one).
    int GetSqlitePrimaryCode() const { return m_sqliteCode & 0xFF; }

    // The two errors with fixed texts, built once.
    static const zqdb_error& OpenFailed();
    static const zqdb_error& DatabaseGone();

private:
    std::wstring m_message;
    int m_sqliteCode = 0;
};

}  // namespace zqsys::zqsqlite3

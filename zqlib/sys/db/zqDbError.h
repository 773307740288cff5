// zqdb_error: the one exception type of the SQLite wrapper (module code 0x0102). Code 0: the database could
// not be opened; 1: a transaction was begun or ended without its database; 3: SQLite refused a statement,
// with SQLite's own message as the text.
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

    zqdb_error(int code, std::wstring message);

    std::wstring GetMessage() const override { return m_message; }

    // The two errors with fixed texts, built once.
    static const zqdb_error& OpenFailed();
    static const zqdb_error& DatabaseGone();

private:
    std::wstring m_message;
};

}  // namespace zqsys::zqsqlite3

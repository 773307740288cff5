#include "zqlib/sys/db/zqDbBinder.h"

#include <sqlite3.h>

#include <climits>

#include "zqlib/sys/util/StringUtil.h"

namespace zqsys::zqsqlite3 {

bool BindText(sqlite3_stmt* statement, int index, std::wstring text) {
    const std::u16string units = WideToUtf16(text);
    // The byte count, not -1: text holding U+0000 must be stored whole.
    if (units.size() > static_cast<std::size_t>(INT_MAX) / sizeof(char16_t)) {
        return false;
    }
    const int bytes = static_cast<int>(units.size() * sizeof(char16_t));
    return sqlite3_bind_text16(statement, index, units.data(), bytes, SQLITE_TRANSIENT) == SQLITE_OK;
}

bool BindInt(sqlite3_stmt* statement, int index, int value) {
    return sqlite3_bind_int(statement, index, value) == SQLITE_OK;
}

}  // namespace zqsys::zqsqlite3

#include "zqlib/sys/db/zqDbBinder.h"

#include <sqlite3.h>

#include <utf8.h>

#include <climits>

#include "zqlib/sys/db/zqDbText.h"
#include "zqlib/sys/util/StringUtil.h"

namespace zqsys::zqsqlite3 {

bool BindText(sqlite3_stmt* statement, int index, std::wstring text) {
    // UTF-8, since SQLite's UTF-16 interface reads a leading U+FEFF or U+FFFE as a byte-order mark (dropping it or
    // swapping the bytes of the whole text) and turns U+FFFE and U+FFFF into U+FFFD on the way to a UTF-8 file.
    const std::string bytes = WideToUtf8(text);
    // The byte count, not -1: text holding U+0000 must be stored whole.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        return false;
    }
    return sqlite3_bind_text(statement, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT) ==
           SQLITE_OK;
}

std::wstring TextFromUtf8(const void* text, int bytes) {
    std::wstring out;
    if (text == nullptr || bytes <= 0) {
        return out;
    }
    const char* it = static_cast<const char*>(text);
    const char* const end = it + bytes;
    out.reserve(static_cast<std::size_t>(bytes));
    while (it != end) {
        uint32_t point = 0;
        if (utf8::internal::validate_next(it, end, point) == utf8::internal::UTF8_OK) {
            out += static_cast<wchar_t>(point);
        } else {
            out += L'\uFFFD';
            ++it;
        }
    }
    return out;
}

bool BindInt(sqlite3_stmt* statement, int index, int value) {
    return sqlite3_bind_int(statement, index, value) == SQLITE_OK;
}

}  // namespace zqsys::zqsqlite3

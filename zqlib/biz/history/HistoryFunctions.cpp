// The history's schema helpers: the search index and the SQL function for personal-group addresses.
#include <sqlite3.h>

#include "zqlib/biz/history/HistorySchema.h"
#include "zqlib/biz/history/HistorySearchIndex.h"
#include "zqlib/sys/db/zqDbText.h"
#include "zqlib/sys/util/StringUtil.h"

namespace zqbiz {

namespace {

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// SQL face of HistoryGroupMatch, with the address as first argument and the group as second. A
// NULL in either one gives 0, so such a row counts as no match instead of failing the query.
void GroupMatchFunction(sqlite3_context* context, int, sqlite3_value** values) {
    const unsigned char* uri = sqlite3_value_text(values[0]);
    const unsigned char* group = sqlite3_value_text(values[1]);
    if (uri == nullptr || group == nullptr) {
        sqlite3_result_int(context, 0);
        return;
    }
    const std::wstring uriText = zqsys::zqsqlite3::TextFromUtf8(uri, sqlite3_value_bytes(values[0]));
    const std::wstring groupText = zqsys::zqsqlite3::TextFromUtf8(group, sqlite3_value_bytes(values[1]));
    sqlite3_result_int(context, HistoryGroupMatch(uriText, groupText) ? 1 : 0);
}

}  // namespace

// A group containing a colon is compared whole. Otherwise it must be digits with an optional PG in
// front, so "PG12" and "12" both search for "PG12". An empty number or any other character matches
// nothing.
bool HistoryGroupMatch(const std::wstring& uri, const std::wstring& group) {
    if (group.find(L':') != std::wstring::npos) return uri == group;
    std::wstring number = group;
    if (number.size() >= 2 && number.compare(0, 2, L"PG") == 0) number.erase(0, 2);
    if (number.empty()) return false;
    for (wchar_t c : number) {
        if (!IsDigit(c)) return false;
    }
    const std::wstring needle = L"PG" + number;
    // A hit followed by another digit belongs to a longer number, so the search moves on. For
    // group 12, "PG123PG12" fails at 0 because of the 3, then matches at 5, where the text ends.
    for (size_t at = uri.find(needle); at != std::wstring::npos; at = uri.find(needle, at + 1)) {
        const size_t end = at + needle.size();
        if (end == uri.size() || !IsDigit(uri[end])) return true;
    }
    return false;
}

// SQLite keeps functions per connection, so each connection whose SQL calls them needs this first.
void RegisterHistoryFunctions(zqsys::zqsqlite3::zqDb& db) {
    auto impl = db.Impl().lock();
    if (!impl) return;
    sqlite3_create_function_v2(impl->Connection(), "history_group_match", 2,
                               SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr, &GroupMatchFunction,
                               nullptr, nullptr, nullptr);
    RegisterHistorySearchFunctions(db);
}

bool CreateHistoryIndexes(zqsys::zqsqlite3::zqDb& db) {
    // Files of an earlier build carry two query indexes the search index replaces.
    db.ExecuteNonQuery(L"DROP INDEX IF EXISTS HistoryIndex_MessageReceiver");
    db.ExecuteNonQuery(L"DROP INDEX IF EXISTS HistoryIndex_MessageBodyTime");
    return CreateHistorySearchIndex(db);
}

}  // namespace zqbiz

// The history's search index: its schema and triggers, the SQL functions they call, the chunked build for older
// files, and the counting and paging over it.
#include "zqlib/biz/history/HistorySearchIndex.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <tuple>

#include "zqlib/sys/util/StringUtil.h"

namespace zqbiz {
using zqsys::zqsqlite3::zqDb;
using zqsys::zqsqlite3::zqDbBinder;
using zqsys::zqsqlite3::zqDbReader;

namespace {

// ---- SQL functions ----

// A time that does not parse sorts before every real one.
constexpr int64_t kUnknownSeconds = -(int64_t{1} << 32) + 1;

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Seconds of a "YYYY-MM-DD hh:mm:ss" text since 2000-01-01 00:00:00 (as written, whatever its zone).
int64_t TimeSeconds(const unsigned char* text) {
    if (text == nullptr) return kUnknownSeconds;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (std::sscanf(reinterpret_cast<const char*>(text), "%4d-%2d-%2d %2d:%2d:%2d", &year, &month, &day, &hour,
                    &minute, &second) != 6) {
        return kUnknownSeconds;
    }
    const int64_t seconds =
        (DaysFromCivil(year, month, day) - DaysFromCivil(2000, 1, 1)) * 86400 + hour * 3600 + minute * 60 + second;
    return std::clamp(seconds, kUnknownSeconds, -kUnknownSeconds);
}

// The large CJK-like scripts, whose runs HistorySearchText holds as one marker each: CJK radicals to Yi (kana,
// Bopomofo, Hangul jamo, the ideographs, CJK punctuation), Hangul syllables, CJK compatibility ideographs and forms,
// fullwidth forms and the ideographs past the BMP (emoji and the other scripts are kept as they are). U+0000 is
// held the same way, since the trigram tokenizer takes it for the end of the text: a keyword holding it is found
// through its pairs and confirmed against the texts like one with such characters.
bool IsCjkLike(uint32_t c) {
    return c == 0 || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// The character that stands for a run of IsCjkLike characters in HistorySearchText (U+3013, itself of the class,
// so that no trigram of a keyword without such characters holds it), and in UTF-8.
constexpr wchar_t kRunMarker = L'\u3013';
constexpr const char* kRunMarkerUtf8 = "\xE3\x80\x93";

std::string FoldAscii(const unsigned char* text, int bytes) {
    std::string folded(reinterpret_cast<const char*>(text), static_cast<size_t>(bytes));
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

// True when text, with ASCII letters lowered, holds folded (a keyword with its ASCII letters lowered) anywhere,
// byte for byte: U+0000 and every other character count as themselves, whatever the lengths.
bool HoldsFolded(std::string_view text, std::string_view folded) {
    const auto same = [](char c, char key) { return (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) == key; };
    return std::search(text.begin(), text.end(), folded.begin(), folded.end(), same) != text.end();
}

// history_contains(text, keyword): 1 when the text holds the keyword, ASCII letters in either case, as HoldsFolded
// finds it, 0 otherwise and for a NULL text or keyword. The searches that scan the bodies use it instead of LIKE,
// whose patterns end at U+0000 and may not be longer than 50,000 bytes.
void ContainsFunction(sqlite3_context* context, int, sqlite3_value** values) {
    const unsigned char* text = sqlite3_value_text(values[0]);
    if (text == nullptr || sqlite3_value_type(values[1]) == SQLITE_NULL) {
        sqlite3_result_int(context, 0);
        return;
    }
    // The folded keyword is made once per statement and kept with its argument.
    auto* folded = static_cast<std::string*>(sqlite3_get_auxdata(context, 1));
    if (folded == nullptr) {
        const unsigned char* keyword = sqlite3_value_text(values[1]);
        if (keyword == nullptr) {
            sqlite3_result_error_nomem(context);
            return;
        }
        folded = new std::string(FoldAscii(keyword, sqlite3_value_bytes(values[1])));
        sqlite3_set_auxdata(context, 1, folded, [](void* p) { delete static_cast<std::string*>(p); });
        folded = static_cast<std::string*>(sqlite3_get_auxdata(context, 1));
        if (folded == nullptr) {
            sqlite3_result_error_nomem(context);
            return;
        }
    }
    const std::string_view body(reinterpret_cast<const char*>(text),
                                static_cast<size_t>(sqlite3_value_bytes(values[0])));
    sqlite3_result_int(context, HoldsFolded(body, *folded) ? 1 : 0);
}

// The length of the UTF-8 sequence at text[i] and its code point (SQLite's text is well formed; a stray byte
// counts as itself).
size_t NextCodePoint(std::string_view text, size_t i, uint32_t& point) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (i + length > text.size()) length = 1;
    point = length == 1 ? c : c & (0x7Fu >> length);
    for (size_t k = 1; k < length; ++k) point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    return length;
}

// history_search_text(body): the text of the body's HistorySearchText document, the body with ASCII letters
// lowered and each run of IsCjkLike characters as one marker: their trigrams, millions of rare terms each with a
// list of its own, were about half of the table, and their keywords are found through HistorySearchGrams instead.
// The other characters keep their positions relative to each other within a run of them, so a keyword without
// such characters lines its trigrams up as before, and none of its trigrams reaches across a marker.
void SearchTextFunction(sqlite3_context* context, int, sqlite3_value** values) {
    const unsigned char* text = sqlite3_value_text(values[0]);
    if (text == nullptr) {
        sqlite3_result_null(context);
        return;
    }
    const std::string folded = FoldAscii(text, sqlite3_value_bytes(values[0]));
    std::string marked;
    marked.reserve(folded.size());
    bool inRun = false;
    for (size_t i = 0; i < folded.size();) {
        uint32_t point = 0;
        const size_t length = NextCodePoint(folded, i, point);
        const bool run = IsCjkLike(point);
        if (!run) {
            marked.append(folded, i, length);
        } else if (!inRun) {
            marked += kRunMarkerUtf8;
        }
        inRun = run;
        i += length;
    }
    sqlite3_result_text(context, marked.data(), static_cast<int>(marked.size()), SQLITE_TRANSIENT);
}

// The code points of UTF-8 text.
std::vector<uint32_t> CodePoints(const std::string& text) {
    std::vector<uint32_t> points;
    points.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        uint32_t point = 0;
        i += NextCodePoint(text, i, point);
        points.push_back(point);
    }
    return points;
}

void AppendHex(std::string& out, uint32_t value) {
    char buffer[16];
    const int n = std::snprintf(buffer, sizeof buffer, "%x", value);
    out.append(buffer, static_cast<size_t>(n));
}

void AppendUnigram(std::string& out, uint32_t a) {
    out += 'u';
    AppendHex(out, a);
}

void AppendBigram(std::string& out, uint32_t a, uint32_t b) {
    out += 'b';
    AppendHex(out, a);
    out += 'g';
    AppendHex(out, b);
}

std::string GramTerms(const std::vector<uint32_t>& points) {
    std::string terms;
    terms.reserve(points.size() * 16);
    for (size_t i = 0; i < points.size(); ++i) {
        if (!terms.empty()) terms += ' ';
        AppendUnigram(terms, points[i]);
        if (i + 1 < points.size()) {
            terms += ' ';
            AppendBigram(terms, points[i], points[i + 1]);
        }
    }
    return terms;
}

void GramsFunction(sqlite3_context* context, int, sqlite3_value** values) {
    const unsigned char* text = sqlite3_value_text(values[0]);
    if (text == nullptr) {
        sqlite3_result_null(context);
        return;
    }
    const std::string terms = GramTerms(CodePoints(FoldAscii(text, sqlite3_value_bytes(values[0]))));
    sqlite3_result_text(context, terms.data(), static_cast<int>(terms.size()), SQLITE_TRANSIENT);
}

void KindTermsFunction(sqlite3_context* context, int, sqlite3_value** values) {
    if (sqlite3_value_type(values[0]) == SQLITE_NULL) {
        sqlite3_result_text(context, "", 0, SQLITE_STATIC);
        return;
    }
    const auto kind = static_cast<uint32_t>(sqlite3_value_int64(values[0]));
    std::string terms;
    for (int bit = 0; bit < 32; ++bit) {
        if ((kind >> bit) & 1u) terms += " k" + std::to_string(bit);
    }
    sqlite3_result_text(context, terms.data(), static_cast<int>(terms.size()), SQLITE_TRANSIENT);
}

std::vector<std::string> GroupNumbersUtf8(const unsigned char* text) {
    std::vector<std::string> numbers;
    if (text == nullptr) return numbers;
    const std::string uri(reinterpret_cast<const char*>(text));
    for (size_t at = uri.find("PG"); at != std::string::npos; at = uri.find("PG", at + 1)) {
        size_t end = at + 2;
        while (end < uri.size() && uri[end] >= '0' && uri[end] <= '9') ++end;
        if (end > at + 2) numbers.push_back(uri.substr(at + 2, end - at - 2));
    }
    return numbers;
}

// history_row_terms(senderPlayer, senderUri, receiverPlayer, receiverUri, receiverType, status): the scope terms
// of one receiver row (see HistorySearchIndex.h and the scope expressions of HistoryQuery.cpp).
void RowTermsFunction(sqlite3_context* context, int, sqlite3_value** values) {
    if (sqlite3_value_type(values[0]) == SQLITE_NULL || sqlite3_value_type(values[2]) == SQLITE_NULL) {
        sqlite3_result_text(context, "", 0, SQLITE_STATIC);
        return;
    }
    const std::string sender = std::to_string(sqlite3_value_int64(values[0]));
    const std::string receiver = std::to_string(sqlite3_value_int64(values[2]));
    const bool hasType = sqlite3_value_type(values[4]) != SQLITE_NULL;
    const int64_t type = sqlite3_value_int64(values[4]);
    const bool live = sqlite3_value_type(values[5]) != SQLITE_NULL && sqlite3_value_int64(values[5]) != 3;
    const bool self = sender == receiver;
    std::string terms = "as" + sender + " ar" + receiver;
    if (hasType && type != 8) terms += " ps" + sender + " pr" + receiver;
    if (self) terms += " x" + sender;
    if (live) {
        terms += " l ls" + sender + " lr" + receiver;
        for (const std::string& number : GroupNumbersUtf8(sqlite3_value_text(values[1]))) terms += " gs" + number;
        const std::vector<std::string> receiverNumbers = GroupNumbersUtf8(sqlite3_value_text(values[3]));
        for (const std::string& number : receiverNumbers) terms += " gr" + number;
        if (hasType && type == 8) {
            terms += " lg" + receiver;
            for (const std::string& number : receiverNumbers) terms += " ln" + number;
        }
        if (self) terms += " lx" + sender;
    }
    sqlite3_result_text(context, terms.data(), static_cast<int>(terms.size()), SQLITE_TRANSIENT);
}

// history_search_scope(terms): the scope terms the searches use (live rows, their senders, receivers, group
// numbers and own messages, kinds, no live row), which HistorySearchGrams holds with the grams so that a search
// for one or two characters is one match expression that the full-text index intersects and counts.
void SearchScopeFunction(sqlite3_context* context, int, sqlite3_value** values) {
    const unsigned char* text = sqlite3_value_text(values[0]);
    std::string kept;
    if (text != nullptr) {
        const std::string terms(reinterpret_cast<const char*>(text),
                                static_cast<size_t>(sqlite3_value_bytes(values[0])));
        size_t at = 0;
        while (at < terms.size()) {
            size_t end = terms.find(' ', at);
            if (end == std::string::npos) end = terms.size();
            const std::string_view term(terms.data() + at, end - at);
            const bool search = term == "l" || term == "d" || term.starts_with("ls") || term.starts_with("lr") ||
                                term.starts_with("lx") || term.starts_with("gs") || term.starts_with("gr") ||
                                term.starts_with("k");
            if (search) {
                if (!kept.empty()) kept += ' ';
                kept.append(term);
            }
            at = end + 1;
        }
    }
    sqlite3_result_text(context, kept.data(), static_cast<int>(kept.size()), SQLITE_TRANSIENT);
}

// history_index_deferred(): 1 while this thread holds the index writes of saved rows back.
thread_local CHistoryIndexDeferral* t_deferral = nullptr;

void IndexDeferredFunction(sqlite3_context* context, int, sqlite3_value**) {
    sqlite3_result_int(context, t_deferral != nullptr ? 1 : 0);
}

// history_removal_deferred(): 1 while this thread removes whole messages and unindexes their bodies itself.
thread_local int t_removals = 0;

void RemovalDeferredFunction(sqlite3_context* context, int, sqlite3_value**) {
    sqlite3_result_int(context, t_removals > 0 ? 1 : 0);
}

// ---- schema ----

// True when the body with rowid r has its documents: every body once the build is done (Next > Last), and while
// it runs those saved since it began (rowids past Last) and those it placed (they have their terms row).
#define HISTORY_INDEXED(r)                                                                                      \
    L"((SELECT " r L" > Last OR Next > Last FROM HistorySearchState) OR EXISTS (SELECT 1 FROM HistorySearchTerms " \
    L"WHERE Body = " r L"))"
#define HISTORY_TERMS(b)                                                                                          \
    L"history_kind_terms(" b L".MessageType) || ' ' || ifnull((SELECT group_concat(history_row_terms(P2.rowid, " b \
    L".SenderUri, P1.rowid, M.ReceiverUri, P1.Type, M.Status), ' ') FROM Message M JOIN Player P1 ON P1.Uri = "   \
    L"M.ReceiverUri JOIN Player P2 ON P2.Uri = " b L".SenderUri WHERE M.MessageID = " b L".ID), '') || (SELECT "     \
    L"CASE WHEN COUNT(*) = 0 THEN ' d' ELSE '' END FROM Message M JOIN Player P1 ON P1.Uri = M.ReceiverUri JOIN "   \
    L"Player P2 ON P2.Uri = " b L".SenderUri WHERE M.MessageID = " b L".ID AND M.Status <> 3)"
// Sets the terms of the HistorySearchTerms rows whose Body condition (on the table's own columns) holds.
#define HISTORY_SET_TERMS(condition)                                                                     \
    L"UPDATE HistorySearchTerms SET Terms = (SELECT " HISTORY_TERMS(L"B") L" FROM MessageBody B WHERE B.rowid = " \
    L"HistorySearchTerms.Body) WHERE " condition L"; "
// The terms of a body's HistorySearchGrams document: its grams and the search scope of its scope terms (written
// first, and removed last).
#define HISTORY_GRAMS(b)                                                                                      \
    L"history_search_grams(" b L".Body) || ' ' || history_search_scope((SELECT Terms FROM HistorySearchTerms " \
    L"WHERE Body = " b L".rowid))"
// The same terms of a HistorySearchRemoved row.
#define HISTORY_REMOVED_GRAMS L"history_search_grams(Body) || ' ' || history_search_scope(Terms)"
// Indexes the body b: history_place_doc gives it its document id (and its HistorySearchTerms row), then its terms
// and its three documents are written.
#define HISTORY_ADD(b)                                                                                              \
    L"SELECT history_place_doc(" b L".rowid); " HISTORY_SET_TERMS(L"Body = " b L".rowid")                            \
    L"INSERT INTO HistorySearchText(rowid, Text) SELECT Doc, history_search_text(" b L".Body) FROM "                 \
    L"HistorySearchTerms WHERE Body = " b L".rowid; "                                                               \
    L"INSERT INTO HistorySearchScope(rowid, Terms) SELECT Doc, Terms FROM HistorySearchTerms WHERE Body = " b       \
    L".rowid; "                                                                                                     \
    L"INSERT INTO HistorySearchGrams(rowid, Terms) SELECT Doc, " HISTORY_GRAMS(b) L" FROM HistorySearchTerms WHERE " \
    L"Body = " b L".rowid; "
// Takes the scope documents of the bodies that meet condition (on HistorySearchTerms T and MessageBody B) out of
// HistorySearchScope, which holds no texts: its 'delete' needs the terms the document was made of, and only a body
// with terms has one.
#define HISTORY_UNSCOPE(condition)                                                                      \
    L"INSERT INTO HistorySearchScope(HistorySearchScope, rowid, Terms) SELECT 'delete', T.Doc, T.Terms FROM " \
    L"HistorySearchTerms T JOIN MessageBody B ON B.rowid = T.Body WHERE " condition L"; "
// A removed body's scope document goes at once (queries and scoped searches no longer find it); its text and grams
// documents, whose removal takes most of a deletion's time, are noted with the texts they were made of and taken
// out later by the worker (CleanHistorySearchIndexChunk), searches leaving them out meanwhile.
#define HISTORY_REMOVE(b)                                                                                          \
    L"INSERT OR REPLACE INTO HistorySearchRemoved(Doc, Body, Terms) SELECT Doc, " b L".Body, Terms FROM "          \
    L"HistorySearchTerms WHERE Body = " b L".rowid; INSERT INTO HistorySearchScope(HistorySearchScope, rowid, "    \
    L"Terms) SELECT 'delete', Doc, Terms FROM HistorySearchTerms WHERE Body = " b L".rowid; DELETE FROM "          \
    L"HistorySearchTerms WHERE Body = " b L".rowid; "
// Rewrites the scope document of the body with id (an expression), and with it the body's grams document, when it
// is indexed; extra narrows the rewrite further.
#define HISTORY_RESCOPE(id, extra)                                                                                  \
    L"INSERT INTO HistorySearchGrams(HistorySearchGrams, rowid, Terms) SELECT 'delete', T.Doc, " HISTORY_GRAMS(L"B") \
    L" FROM MessageBody B JOIN HistorySearchTerms T ON T.Body = B.rowid WHERE B.ID = " id extra L" AND "              \
    HISTORY_INDEXED(L"B.rowid") L"; " HISTORY_UNSCOPE(L"B.ID = " id extra)                                           \
    HISTORY_SET_TERMS(L"Body IN (SELECT B.rowid FROM MessageBody B WHERE B.ID = " id extra L" AND "                  \
                      HISTORY_INDEXED(L"B.rowid") L")")                                                             \
    L"INSERT INTO HistorySearchScope(rowid, Terms) SELECT T.Doc, T.Terms FROM MessageBody B JOIN "                   \
    L"HistorySearchTerms T ON T.Body = B.rowid WHERE B.ID = " id extra L"; "                                         \
    L"INSERT INTO HistorySearchGrams(rowid, Terms) SELECT T.Doc, " HISTORY_GRAMS(L"B") L" FROM MessageBody B JOIN "   \
    L"HistorySearchTerms T ON T.Body = B.rowid WHERE B.ID = " id extra L" AND " HISTORY_INDEXED(L"B.rowid") L"; "

const wchar_t* const kSearchSchema[] = {
    L"CREATE TABLE HistorySearchState(Next INTEGER, Last INTEGER, Reserve INTEGER)",
    L"CREATE TABLE HistorySearchRemoved(Doc INTEGER PRIMARY KEY, Body TEXT, Terms TEXT)",
    L"CREATE TABLE HistorySearchTerms(Body INTEGER PRIMARY KEY, Doc INTEGER, Terms TEXT)",
    L"CREATE UNIQUE INDEX HistorySearchTermsDoc ON HistorySearchTerms(Doc)",
    L"CREATE VIRTUAL TABLE HistorySearchText USING fts5(Text, tokenize = 'trigram case_sensitive 1', content = '', "
    L"columnsize = 0)",
    L"CREATE VIRTUAL TABLE HistorySearchGrams USING fts5(Terms, tokenize = 'ascii', content = '', detail = none, "
    L"columnsize = 0)",
    L"CREATE VIRTUAL TABLE HistorySearchScope USING fts5(Terms, tokenize = 'ascii', content = '', detail = none, "
    L"columnsize = 0)",
    L"CREATE TRIGGER HistorySearchBodyAdded AFTER INSERT ON MessageBody WHEN " HISTORY_INDEXED(L"new.rowid")
        L" AND NOT history_index_deferred() BEGIN " HISTORY_ADD(L"new") L"END",
    L"CREATE TRIGGER HistorySearchBodyRemoved BEFORE DELETE ON MessageBody WHEN " HISTORY_INDEXED(L"old.rowid")
        L" AND NOT history_removal_deferred() BEGIN " HISTORY_REMOVE(L"old") L"END",
    L"CREATE TRIGGER HistorySearchBodyChanged AFTER UPDATE ON MessageBody WHEN " HISTORY_INDEXED(L"old.rowid")
        L" BEGIN " HISTORY_REMOVE(L"old") HISTORY_ADD(L"new") L"END",
    L"CREATE TRIGGER HistorySearchEntryAdded AFTER INSERT ON Message WHEN NOT history_index_deferred() BEGIN "
        HISTORY_RESCOPE(L"new.MessageID", L"") L"END",
    L"CREATE TRIGGER HistorySearchEntryRemoved AFTER DELETE ON Message WHEN NOT history_removal_deferred() BEGIN "
        HISTORY_RESCOPE(L"old.MessageID", L"") L"END",
    L"CREATE TRIGGER HistorySearchEntryChanged AFTER UPDATE ON Message WHEN NOT history_index_deferred() BEGIN "
        HISTORY_RESCOPE(L"new.MessageID", L"") HISTORY_RESCOPE(L"old.MessageID", L" AND old.MessageID IS NOT new.MessageID")
        L"END",
};

std::wstring QuoteFts(const std::wstring& text) {
    std::wstring quoted = L"\"";
    for (wchar_t c : text) {
        if (c == L'"') quoted += L'"';
        quoted += c;
    }
    return quoted + L"\"";
}

std::wstring WideHex(uint32_t value) {
    wchar_t buffer[16];
    std::swprintf(buffer, 16, L"%x", value);
    return buffer;
}

// The HistorySearchGrams term of the pair of characters a, b (see AppendBigram).
std::wstring BigramTerm(wchar_t a, wchar_t b) {
    return L"b" + WideHex(static_cast<uint32_t>(a)) + L"g" + WideHex(static_cast<uint32_t>(b));
}

// Prepares sql on db's connection, lets bind bind its values (true when SQLite took them all) and steps it once:
// the first column of its row, or fallback when it gives none. Raises the connection's error when one fails.
// Used where zqDbBinder cannot bind (64-bit numbers, pointers).
template <class Bind>
int64_t StepOnce(zqDb& db, const char* sql, const Bind& bind, int64_t fallback) {
    auto impl = db.Impl().lock();
    if (!impl) throw zqsys::zqsqlite3::zqdb_error::DatabaseGone();
    sqlite3_stmt* raw = nullptr;
    const int prepared = sqlite3_prepare_v2(impl->Connection(), sql, -1, &raw, nullptr);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, &sqlite3_finalize);
    const int stepped = prepared == SQLITE_OK && bind(raw) ? sqlite3_step(raw) : SQLITE_ERROR;
    if (stepped == SQLITE_ROW) return sqlite3_column_int64(raw, 0);
    if (stepped != SQLITE_DONE) impl->Raise(impl->ConnectionError());
    return fallback;
}

// ---- document ids ----
//
// A body's document id orders like the queries do: by its time (seconds of Time since 2000; one that does not parse
// first), then by its rowid (the saving order). FTS5 stores each posting's id as the delta to the one before, so the
// ids count documents in that order, kDocStep apart: a message saved out of time order then usually finds a free id
// between its neighbours; where none is left, a few documents around it are moved to new ids (taken out of the
// full-text tables with the terms they were made of and put back, as a body's removal and addition would).

constexpr int64_t kDocStep = 16;
// The least spacing a window of moved documents gets: enough for the next few saves into it, while the window
// stays small where out-of-order saves made the documents denser than kDocStep.
constexpr int64_t kDocSpread = 4;

// A body's place in document order.
struct TDocKey {
    int64_t seconds = 0;
    int64_t body = 0;
    auto operator<=>(const TDocKey&) const = default;
};

// A document: its id and its body's place.
struct TDoc {
    int64_t id = 0;
    TDocKey key;
};

// A statement on a raw connection (usable inside an SQL function), prepared once and run with bound integers.
class CRawStatement {
public:
    CRawStatement(sqlite3* db, const std::string& sql) : m_db(db) {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &m_statement, nullptr) != SQLITE_OK) Fail();
    }
    ~CRawStatement() { sqlite3_finalize(m_statement); }
    CRawStatement(const CRawStatement&) = delete;
    CRawStatement& operator=(const CRawStatement&) = delete;

    // Binds values to ?1, ?2, ... and steps: true when a row came (read it, then Next or Run again).
    bool Run(std::initializer_list<int64_t> values) {
        sqlite3_reset(m_statement);
        int at = 1;
        for (const int64_t value : values) sqlite3_bind_int64(m_statement, at++, value);
        return Next();
    }
    bool Next() {
        const int stepped = sqlite3_step(m_statement);
        if (stepped == SQLITE_ROW) return true;
        if (stepped != SQLITE_DONE) Fail();
        sqlite3_reset(m_statement);
        return false;
    }
    // Ends a run that gave rows (so that it holds no read on the tables).
    void Reset() { sqlite3_reset(m_statement); }
    int64_t Int(int column) const { return sqlite3_column_int64(m_statement, column); }
    bool IsNull(int column) const { return sqlite3_column_type(m_statement, column) == SQLITE_NULL; }
    const unsigned char* Text(int column) const { return sqlite3_column_text(m_statement, column); }

private:
    [[noreturn]] void Fail() {
        const int code = sqlite3_extended_errcode(m_db);
        const std::string message = sqlite3_errmsg(m_db);
        sqlite3_reset(m_statement);
        throw zqsys::zqsqlite3::zqdb_error(zqsys::zqsqlite3::zqdb_error::kStatementFailed,
                                           zqsys::Utf8ToWide(message), code);
    }
    sqlite3* m_db;
    sqlite3_stmt* m_statement = nullptr;
};

// The live documents (those whose body is there) from the mapping, with their bodies' places: columns Doc, Time,
// rowid.
#define HISTORY_LIVE_DOCS \
    "SELECT T.Doc, B.Time, B.rowid FROM HistorySearchTerms T CROSS JOIN MessageBody B ON B.rowid = T.Body "

// Gives new bodies (not yet documents) their document ids, in one write transaction of the caller's: each gets its
// HistorySearchTerms row with its id (terms still NULL); the caller then writes its terms and documents. Documents
// of pending removals keep their ids until the clean-up took them out, unless a new id falls on one: then it is
// taken out at once.
class CDocPlacer {
public:
    explicit CDocPlacer(sqlite3* db)
        : m_db(db),
          m_first(db, HISTORY_LIVE_DOCS "WHERE T.Doc >= ?1 ORDER BY T.Doc LIMIT ?2"),
          m_last(db, HISTORY_LIVE_DOCS "WHERE T.Doc < ?1 ORDER BY T.Doc DESC LIMIT ?2"),
          m_time(db, "SELECT Time FROM MessageBody WHERE rowid = ?1"),
          m_stale(db, "DELETE FROM HistorySearchTerms WHERE Body = ?1"),
          m_map(db, "INSERT INTO HistorySearchTerms(Body, Doc) VALUES (?1, ?2)"),
          m_removed(db, "SELECT 1 FROM HistorySearchRemoved WHERE Doc = ?1") {}

    // Places the bodies with these rowids (a build chunk's own bodies: build, which leaves out the room kept for
    // the build's later chunks). Throws zqdb_error.
    void Place(const std::vector<int64_t>& bodies, bool build) {
        if (bodies.empty()) return;
        std::vector<TDocKey> keys;
        keys.reserve(bodies.size());
        for (const int64_t body : bodies) {
            if (!m_time.Run({body})) continue;
            keys.push_back({TimeSeconds(m_time.Text(0)), body});
            m_time.Reset();
            // A row for a new body is one that a removed body of the same rowid left for the clean-up.
            m_stale.Run({body});
        }
        std::sort(keys.begin(), keys.end());
        ReadState(build);
        std::optional<TDoc> last = Last(std::numeric_limits<int64_t>::max());
        std::optional<TDoc> hint;
        for (size_t i = 0; i < keys.size();) {
            // The run of new bodies between the same two documents.
            const std::optional<TDoc> successor = last && keys[i] < last->key ? Successor(keys[i], *last, hint)
                                                                             : std::nullopt;
            const std::optional<TDoc> predecessor = successor ? Last(successor->id) : last;
            size_t end = i + 1;
            while (end < keys.size() && (!successor || keys[end] < successor->key)) ++end;
            const std::vector<TDocKey> run(keys.begin() + static_cast<ptrdiff_t>(i),
                                           keys.begin() + static_cast<ptrdiff_t>(end));
            if (Assign(predecessor, successor, run)) {
                // Documents moved: the last one as well, maybe.
                hint.reset();
                last = Last(std::numeric_limits<int64_t>::max());
            } else {
                hint = successor;
            }
            i = end;
        }
    }

private:
    void ReadState(bool build) {
        CRawStatement state(m_db, "SELECT Next <= Last, Reserve FROM HistorySearchState");
        // While the build runs, bodies newer than every document are put past the room its later chunks need.
        m_floor = std::numeric_limits<int64_t>::min();
        if (state.Run({}) && !build && state.Int(0) != 0) m_floor = state.Int(1);
        state.Reset();
        CRawStatement removed(m_db, "SELECT MAX(Doc) FROM HistorySearchRemoved");
        if (removed.Run({}) && !removed.IsNull(0)) m_floor = std::max(m_floor, removed.Int(0));
        removed.Reset();
    }

    static TDoc Read(const CRawStatement& row) { return {row.Int(0), {TimeSeconds(row.Text(1)), row.Int(2)}}; }

    // The first live document with an id of at least from, and the last one below below.
    std::optional<TDoc> First(int64_t from) {
        if (!m_first.Run({from, 1})) return std::nullopt;
        const TDoc doc = Read(m_first);
        m_first.Reset();
        return doc;
    }
    std::optional<TDoc> Last(int64_t below) {
        if (!m_last.Run({below, 1})) return std::nullopt;
        const TDoc doc = Read(m_last);
        m_last.Reset();
        return doc;
    }

    // The first document after key, which comes before last: from the hint (the last run's successor, before key)
    // in steps growing twofold until one passes key, else from the first document; then a binary search over the
    // ids between.
    std::optional<TDoc> Successor(const TDocKey& key, const TDoc& last, const std::optional<TDoc>& hint) {
        int64_t low = 0;
        int64_t high = last.id;
        if (hint) {
            low = hint->id;
            for (int64_t step = kDocStep; low + step < high; step *= 2) {
                const std::optional<TDoc> doc = First(low + step);
                if (!doc || key < doc->key) {
                    high = low + step;
                    break;
                }
                low = doc->id;
            }
        } else {
            const std::optional<TDoc> first = First(std::numeric_limits<int64_t>::min());
            if (!first || key < first->key) return first;
            low = first->id;
        }
        // The first document from low comes before key, the first from high after it.
        while (high - low > 1) {
            const int64_t middle = low + (high - low) / 2;
            const std::optional<TDoc> doc = First(middle);
            if (!doc || key < doc->key) {
                high = middle;
            } else {
                low = doc->id;
            }
        }
        return First(high);
    }

    // Gives the run (new bodies in order, all between predecessor and successor) its ids; true when it moved
    // documents to make room.
    bool Assign(const std::optional<TDoc>& predecessor, const std::optional<TDoc>& successor,
                const std::vector<TDocKey>& run) {
        const auto n = static_cast<int64_t>(run.size());
        std::vector<int64_t> ids(run.size());
        if (!successor) {
            // Newer than every document (the usual case): past them and past every pending removal.
            int64_t base = predecessor ? predecessor->id : 0;
            if (m_floor != std::numeric_limits<int64_t>::min()) base = std::max(base, m_floor);
            for (int64_t t = 0; t < n; ++t) ids[static_cast<size_t>(t)] = base + kDocStep * (t + 1);
        } else if (!predecessor) {
            // Older than every document: below them (negative ids are fine).
            for (int64_t t = 0; t < n; ++t) ids[static_cast<size_t>(t)] = successor->id - kDocStep * (n - t);
        } else {
            const int64_t gap = successor->id - predecessor->id;
            if (gap >= kDocStep * (n + 1)) {
                for (int64_t t = 0; t < n; ++t) ids[static_cast<size_t>(t)] = predecessor->id + kDocStep * (t + 1);
            } else if (gap > n) {
                for (int64_t t = 0; t < n; ++t) ids[static_cast<size_t>(t)] = predecessor->id + (t + 1) * gap / (n + 1);
            } else {
                Renumber(*predecessor, *successor, run);
                return true;
            }
        }
        for (size_t t = 0; t < run.size(); ++t) {
            Purge(ids[t]);
            m_map.Run({run[t].body, ids[t]});
            m_fresh.insert(run[t].body);
        }
        return false;
    }

    // Reads up to count live documents from a statement of HISTORY_LIVE_DOCS, run with from.
    std::vector<TDoc> Documents(CRawStatement& statement, int64_t from, int64_t count) {
        std::vector<TDoc> docs;
        for (bool row = statement.Run({from, count}); row; row = statement.Next()) docs.push_back(Read(statement));
        return docs;
    }

    // No id between predecessor and successor is free: the documents around them move, a window growing twofold
    // until the ids between its outer neighbours leave at least kDocSpread between two documents (or it reaches
    // the first or the last document, past which ids are free).
    void Renumber(const TDoc& predecessor, const TDoc& successor, const std::vector<TDocKey>& run) {
        std::vector<TDoc> left, right;
        std::optional<TDoc> outerLeft, outerRight;
        for (int64_t width = 8;; width *= 2) {
            left = Documents(m_last, predecessor.id + 1, width);
            std::reverse(left.begin(), left.end());
            right = Documents(m_first, successor.id, width);
            outerLeft = static_cast<int64_t>(left.size()) == width ? Last(left.front().id) : std::nullopt;
            outerRight = static_cast<int64_t>(right.size()) == width ? First(right.back().id + 1) : std::nullopt;
            const auto total = static_cast<int64_t>(left.size() + run.size() + right.size());
            if (!outerLeft || !outerRight || outerRight->id - outerLeft->id >= kDocSpread * (total + 1)) break;
        }
        // The window in order: its documents and the run, with their new ids.
        struct TPlace {
            int64_t body;
            std::optional<int64_t> old;  // none for a body of the run
            bool moved;                  // a document already in the full-text tables
        };
        std::vector<TPlace> window;
        for (const TDoc& doc : left) window.push_back({doc.key.body, doc.id, !m_fresh.count(doc.key.body)});
        for (const TDocKey& key : run) window.push_back({key.body, std::nullopt, false});
        for (const TDoc& doc : right) window.push_back({doc.key.body, doc.id, !m_fresh.count(doc.key.body)});
        const auto total = static_cast<int64_t>(window.size());
        std::vector<int64_t> ids(window.size());
        for (int64_t j = 0; j < total; ++j) {
            int64_t& id = ids[static_cast<size_t>(j)];
            if (outerLeft && outerRight) {
                id = outerLeft->id + (j + 1) * (outerRight->id - outerLeft->id) / (total + 1);
            } else if (outerLeft) {
                id = outerLeft->id + kDocStep * (j + 1);
            } else if (outerRight) {
                id = outerRight->id - kDocStep * (total - j);
            } else {
                id = kDocStep * (j + 1);
            }
        }
        if (!m_move) m_move = std::make_unique<CMoves>(m_db);
        // Out of the full-text tables under the old ids, each table in rising order; then the new ids.
        for (CRawStatement* out : {&m_move->textOut, &m_move->gramsOut, &m_move->scopeOut}) {
            for (const TPlace& place : window) {
                if (place.moved) out->Run({*place.old, place.body});
            }
        }
        for (const TPlace& place : window) {
            if (place.old) m_move->unmap.Run({place.body});
        }
        for (size_t j = 0; j < window.size(); ++j) {
            Purge(ids[j]);
            if (window[j].old) {
                m_move->remap.Run({window[j].body, ids[j]});
            } else {
                m_map.Run({window[j].body, ids[j]});
                m_fresh.insert(window[j].body);
            }
        }
        for (CRawStatement* in : {&m_move->textIn, &m_move->gramsIn, &m_move->scopeIn}) {
            for (size_t j = 0; j < window.size(); ++j) {
                if (window[j].moved) in->Run({ids[j], window[j].body});
            }
        }
    }

    // Takes the document id out of the text and grams tables at once when its removal is still pending.
    void Purge(int64_t id) {
        if (!m_removed.Run({id})) return;
        m_removed.Reset();
        if (!m_purge) m_purge = std::make_unique<CPurge>(m_db);
        m_purge->text.Run({id});
        m_purge->grams.Run({id});
        m_purge->terms.Run({id});
        m_purge->removed.Run({id});
    }

    // The statements that move a document (?1 its id, ?2 its body), prepared when first needed.
    struct CMoves {
        explicit CMoves(sqlite3* db)
            : textOut(db, "INSERT INTO HistorySearchText(HistorySearchText, rowid, Text) SELECT 'delete', ?1, "
                          "history_search_text(Body) FROM MessageBody WHERE rowid = ?2"),
              gramsOut(db, zqsys::WideToUtf8(L"INSERT INTO HistorySearchGrams(HistorySearchGrams, rowid, Terms) "
                                             L"SELECT 'delete', ?1, " HISTORY_GRAMS(L"B") L" FROM MessageBody B "
                                             L"WHERE B.rowid = ?2")),
              scopeOut(db, "INSERT INTO HistorySearchScope(HistorySearchScope, rowid, Terms) SELECT 'delete', ?1, "
                           "Terms FROM HistorySearchTerms WHERE Body = ?2"),
              unmap(db, "UPDATE HistorySearchTerms SET Doc = NULL WHERE Body = ?1"),
              remap(db, "UPDATE HistorySearchTerms SET Doc = ?2 WHERE Body = ?1"),
              textIn(db, "INSERT INTO HistorySearchText(rowid, Text) SELECT ?1, history_search_text(Body) FROM "
                         "MessageBody WHERE rowid = ?2"),
              gramsIn(db, zqsys::WideToUtf8(L"INSERT INTO HistorySearchGrams(rowid, Terms) SELECT ?1, "
                                            HISTORY_GRAMS(L"B") L" FROM MessageBody B WHERE B.rowid = ?2")),
              scopeIn(db, "INSERT INTO HistorySearchScope(rowid, Terms) SELECT ?1, Terms FROM HistorySearchTerms "
                          "WHERE Body = ?2") {}
        CRawStatement textOut, gramsOut, scopeOut, unmap, remap, textIn, gramsIn, scopeIn;
    };
    // The statements that take a pending removal's document out (?1 its id).
    struct CPurge {
        explicit CPurge(sqlite3* db)
            : text(db, "INSERT INTO HistorySearchText(HistorySearchText, rowid, Text) SELECT 'delete', Doc, "
                       "history_search_text(Body) FROM HistorySearchRemoved WHERE Doc = ?1"),
              grams(db, zqsys::WideToUtf8(L"INSERT INTO HistorySearchGrams(HistorySearchGrams, rowid, Terms) SELECT "
                                          L"'delete', Doc, " HISTORY_REMOVED_GRAMS
                                          L" FROM HistorySearchRemoved WHERE Doc = ?1")),
              terms(db, "DELETE FROM HistorySearchTerms WHERE Doc = ?1 AND NOT EXISTS (SELECT 1 FROM MessageBody B "
                        "WHERE B.rowid = HistorySearchTerms.Body)"),
              removed(db, "DELETE FROM HistorySearchRemoved WHERE Doc = ?1") {}
        CRawStatement text, grams, terms, removed;
    };

    sqlite3* m_db;
    CRawStatement m_first, m_last, m_time, m_stale, m_map, m_removed;
    std::unique_ptr<CMoves> m_move;
    std::unique_ptr<CPurge> m_purge;
    // The lowest id an appended document may take: past pending removals (and, while the build runs, past the
    // room its later chunks keep).
    int64_t m_floor = std::numeric_limits<int64_t>::min();
    std::set<int64_t> m_fresh;  // bodies placed here, not yet in the full-text tables
};

// Places bodies on db's connection (see CDocPlacer).
void PlaceDocuments(zqDb& db, const std::vector<int64_t>& bodies, bool build) {
    auto impl = db.Impl().lock();
    if (!impl) throw zqsys::zqsqlite3::zqdb_error::DatabaseGone();
    CDocPlacer(impl->Connection()).Place(bodies, build);
}

// history_place_doc(rowid): places the body with that rowid (see CDocPlacer), for the triggers that index a body
// outside a save batch.
void PlaceDocFunction(sqlite3_context* context, int, sqlite3_value** values) {
    try {
        CDocPlacer(sqlite3_context_db_handle(context)).Place({sqlite3_value_int64(values[0])}, false);
        sqlite3_result_null(context);
    } catch (const zqsys::zq_exception& e) {
        sqlite3_result_error(context, zqsys::WideToUtf8(e.ToString()).c_str(), -1);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
    }
}

// What history_collect and history_documents collect for one statement (bound as a pointer, so only our own
// statements can pass one): the rowids of the rows they are called on, in the order given, appended to rowids.
// With offsets (one per phrase of the match, each phrase a single trigram), history_documents keeps only the rows
// where every phrase i occurs offsets[i] characters after an occurrence of phrase 0: trigrams covering a keyword
// at those offsets spell it.
// With within (rising ids), only the rows among them are looked at (history_within guards history_documents).
struct THistoryCollect {
    std::vector<int64_t>* rowids = nullptr;
    std::vector<int> offsets;
    const std::vector<int64_t>* within = nullptr;
    size_t next = 0;  // the first id of within not below the last row looked at
    // Per phrase: its position iterator, its current column and offset (reused from row to row).
    std::vector<Fts5PhraseIter> iterators;
    std::vector<std::pair<int, int>> positions;

    // True when rowid is to be looked at. Rows come in rising order, so the search through within goes on
    // from the last one (from the start again should a row come lower).
    bool Wanted(int64_t rowid) {
        if (within == nullptr) return true;
        if (next > 0 && (next > within->size() || (*within)[next - 1] >= rowid)) next = 0;
        while (next < within->size() && (*within)[next] < rowid) ++next;
        return next < within->size() && (*within)[next] == rowid;
    }
};
constexpr const char* kCollectPointer = "history_collect";

// True when the current row holds phrase i at offsets[i] from one occurrence of phrase 0, for every i.
bool PhrasesAligned(const Fts5ExtensionApi* api, Fts5Context* fts, THistoryCollect& collect) {
    const size_t count = collect.offsets.size();
    collect.iterators.resize(count);
    collect.positions.resize(count);
    for (size_t i = 0; i < count; ++i) {
        auto& [column, offset] = collect.positions[i];
        if (api->xPhraseFirst(fts, static_cast<int>(i), &collect.iterators[i], &column, &offset) != SQLITE_OK) {
            return false;
        }
    }
    // Phrase 0's occurrences come in rising order, so every other phrase's iterator only moves forward.
    for (auto& first = collect.positions[0]; first.first >= 0;
         api->xPhraseNext(fts, &collect.iterators[0], &first.first, &first.second)) {
        bool aligned = true;
        for (size_t i = 1; i < count && aligned; ++i) {
            const std::pair<int, int> wanted{first.first, first.second + collect.offsets[i] - collect.offsets[0]};
            auto& at = collect.positions[i];
            while (at.first >= 0 && at < wanted) api->xPhraseNext(fts, &collect.iterators[i], &at.first, &at.second);
            if (at.first < 0) return false;
            aligned = at == wanted;
        }
        if (aligned) return true;
    }
    return false;
}

// history_documents(table, collect): an FTS5 auxiliary function that adds the current row's rowid to a
// THistoryCollect (see there) and gives 1 when it did.
void DocumentsFunction(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int count,
                       sqlite3_value** values) {
    auto* collect =
        count == 1 ? static_cast<THistoryCollect*>(sqlite3_value_pointer(values[0], kCollectPointer)) : nullptr;
    if (collect == nullptr || collect->rowids == nullptr ||
        (collect->offsets.size() > 1 && static_cast<int>(collect->offsets.size()) != api->xPhraseCount(fts))) {
        sqlite3_result_error(context, "history_documents: no collection", -1);
        return;
    }
    const bool found = collect->offsets.size() <= 1 || PhrasesAligned(api, fts, *collect);
    if (found) {
        try {
            collect->rowids->push_back(api->xRowid(fts));
        } catch (const std::bad_alloc&) {
            sqlite3_result_error_nomem(context);
            return;
        }
    }
    sqlite3_result_int(context, found ? 1 : 0);
}

// history_collect(collect, rowid): appends rowid to a THistoryCollect's rowids; gives 1. An auxiliary function
// call per row took twice as long as this plain one, so history_documents only serves where positions count.
void CollectFunction(sqlite3_context* context, int, sqlite3_value** values) {
    auto* collect = static_cast<THistoryCollect*>(sqlite3_value_pointer(values[0], kCollectPointer));
    if (collect == nullptr || collect->rowids == nullptr) {
        sqlite3_result_error(context, "history_collect: no collection", -1);
        return;
    }
    const int64_t rowid = sqlite3_value_int64(values[1]);
    if (!collect->Wanted(rowid)) {
        sqlite3_result_int(context, 0);
        return;
    }
    try {
        collect->rowids->push_back(rowid);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
        return;
    }
    sqlite3_result_int(context, 1);
}

// history_within(collect, rowid): 1 when a THistoryCollect is to look at the row (see its within), else 0; it
// spares history_documents (an auxiliary function, twice as slow a call) the rows outside a search's scope.
void WithinFunction(sqlite3_context* context, int, sqlite3_value** values) {
    auto* collect = static_cast<THistoryCollect*>(sqlite3_value_pointer(values[0], kCollectPointer));
    if (collect == nullptr) {
        sqlite3_result_error(context, "history_within: no collection", -1);
        return;
    }
    sqlite3_result_int(context, collect->Wanted(sqlite3_value_int64(values[1])) ? 1 : 0);
}

// Sets rowids to the rowids a match expression finds in a table, in order (see THistoryCollect for offsets).
// They are collected by a function in one statement: a result row per document took two to three times as long
// as counting them, and a blob of them copied each list twice into fresh memory.
// The readers this thread's searches may split their lists over (see SetHistorySearchReaders).
thread_local const THistorySearchReaders* t_readers = nullptr;

// Runs a collecting statement of MatchRowids (?1 the match expression, ?2 the collection, ?3 and ?4 a range of ids
// when ranged) on db.
void CollectRows(zqDb& db, const std::string& sql, const std::string& expression, THistoryCollect& collect,
                 const std::pair<int64_t, int64_t>* range) {
    StepOnce(
        db, sql.c_str(),
        [&](sqlite3_stmt* statement) {
            return sqlite3_bind_text(statement, 1, expression.data(), static_cast<int>(expression.size()),
                                     SQLITE_STATIC) == SQLITE_OK &&
                   sqlite3_bind_pointer(statement, 2, &collect, kCollectPointer, nullptr) == SQLITE_OK &&
                   (range == nullptr || (sqlite3_bind_int64(statement, 3, range->first) == SQLITE_OK &&
                                         sqlite3_bind_int64(statement, 4, range->second) == SQLITE_OK));
        },
        0);
}

// The connections a list with trigram offsets is split over (the caller's first), one range of document ids each,
// or none when it is read whole: the walk through its lists and the alignment check of every document holding all
// its trigrams took most of a search's time, on one core.
std::vector<zqDb*> SplitReaders(zqDb& db, int64_t& low, int64_t& high) {
    std::vector<zqDb*> connections;
    if (t_readers == nullptr || t_readers->count == 0 || !t_readers->reader) return connections;
    low = StepOnce(db, "SELECT MIN(Doc) FROM HistorySearchTerms", [](sqlite3_stmt*) { return true; }, 0);
    high = StepOnce(db, "SELECT MAX(Doc) FROM HistorySearchTerms", [](sqlite3_stmt*) { return true; }, 0);
    if (high - low < t_readers->minSpan) return connections;
    connections.push_back(&db);
    for (size_t i = 0; i < t_readers->count; ++i) {
        zqDb* reader = t_readers->reader(i);
        if (reader == nullptr) return {};
        connections.push_back(reader);
    }
    return connections;
}

// Sets rowids to the rowids a match expression finds in a table, in order (see THistoryCollect for offsets).
// They are collected by a function in one statement: a result row per document took two to three times as long
// as counting them, and a blob of them copied each list twice into fresh memory.
void MatchRowids(zqDb& db, const wchar_t* table, const std::wstring& match, std::vector<int64_t>& rowids,
                 std::vector<int> offsets = {}, const std::vector<int64_t>* within = nullptr) {
    rowids.clear();
    const std::string name = zqsys::WideToUtf8(table);
    const bool aligned = offsets.size() > 1;
    // CASE keeps the order: history_documents only runs on the rows history_within lets through.
    const std::string condition =
        aligned ? "CASE WHEN history_within(?2, rowid) THEN history_documents(" + name + ", ?2) ELSE 0 END"
                : "history_collect(?2, rowid)";
    const std::string expression = zqsys::WideToUtf8(match);
    int64_t low = 0, high = 0;
    const std::vector<zqDb*> connections = aligned ? SplitReaders(db, low, high) : std::vector<zqDb*>();
    try {
        if (connections.empty()) {
            THistoryCollect collect;
            collect.rowids = &rowids;
            collect.offsets = std::move(offsets);
            collect.within = within;
            CollectRows(db, "SELECT count(*) FROM " + name + " WHERE " + name + " MATCH ?1 AND " + condition,
                        expression, collect, nullptr);
        } else {
            // Each range on a connection and thread of its own (the caller's on this one), then joined in order.
            const std::string sql = "SELECT count(*) FROM " + name + " WHERE " + name +
                                    " MATCH ?1 AND rowid >= ?3 AND rowid < ?4 AND " + condition;
            const size_t parts = connections.size();
            std::vector<std::vector<int64_t>> found(parts);
            std::vector<std::pair<int64_t, int64_t>> ranges(parts);
            std::vector<std::exception_ptr> failures(parts);
            const int64_t span = high - low + 1;
            for (size_t i = 0; i < parts; ++i) {
                ranges[i] = {low + span * static_cast<int64_t>(i) / static_cast<int64_t>(parts),
                             low + span * static_cast<int64_t>(i + 1) / static_cast<int64_t>(parts)};
            }
            auto part = [&](size_t i) {
                try {
                    THistoryCollect collect;
                    collect.rowids = &found[i];
                    collect.offsets = offsets;
                    collect.within = within;
                    CollectRows(*connections[i], sql, expression, collect, &ranges[i]);
                } catch (...) {
                    failures[i] = std::current_exception();
                }
            };
            std::vector<std::thread> threads;
            for (size_t i = 1; i < parts; ++i) threads.emplace_back(part, i);
            part(0);
            for (std::thread& thread : threads) thread.join();
            for (const std::exception_ptr& failure : failures) {
                if (failure) std::rethrow_exception(failure);
            }
            for (const std::vector<int64_t>& list : found) rowids.insert(rowids.end(), list.begin(), list.end());
        }
    } catch (...) {
        rowids.clear();
        throw;
    }
    // A full-text table gives its rows in rowid order; should it not, they are sorted here.
    if (!std::is_sorted(rowids.begin(), rowids.end())) std::sort(rowids.begin(), rowids.end());
}

// Runs sql (a statement of a count or an id) with the text ?1 and the number ?2 bound; see StepOnce.
int64_t QueryNumber(zqDb& db, const char* sql, const std::wstring& text, int64_t number, int64_t fallback) {
    const std::string bound = zqsys::WideToUtf8(text);
    return StepOnce(
        db, sql,
        [&](sqlite3_stmt* statement) {
            return sqlite3_bind_text(statement, 1, bound.data(), static_cast<int>(bound.size()), SQLITE_STATIC) ==
                       SQLITE_OK &&
                   sqlite3_bind_int64(statement, 2, number) == SQLITE_OK;
        },
        fallback);
}

// The share of each trigram is looked at in the newest kSampled documents (those from this id on).
constexpr int64_t kSampled = 4000;
int64_t SampleStart(zqDb& db) {
    return QueryNumber(db,
                       "SELECT rowid FROM HistorySearchScope WHERE HistorySearchScope MATCH ?1 ORDER BY rowid DESC "
                       "LIMIT 1 OFFSET ?2",
                       L"l OR d", kSampled - 1, std::numeric_limits<int64_t>::min());
}

// How many of the sampled documents hold a trigram (a sample of its list's length).
int64_t TrigramWeight(zqDb& db, const std::wstring& trigram, int64_t start) {
    return QueryNumber(db,
                       "SELECT count(*) FROM HistorySearchText WHERE HistorySearchText MATCH ?1 AND rowid >= ?2",
                       QuoteFts(trigram), start, 0);
}

// The trigram phrases of HistorySearchText that cover a folded keyword of 3 or more characters, as an AND of
// them, with each one's offset in the keyword, instead of the phrase of every trigram (whose postings FTS5 reads
// all, most of a search's time for common words): the first and the last trigram and, no more than 3 characters
// apart, the ones between that the newest documents hold least (FTS5 reads through the long lists of an AND and
// skips in the short ones). A keyword of many trigrams takes one every 3 characters without looking.
std::pair<std::wstring, std::vector<int>> TrigramCover(zqDb& db, const std::wstring& folded) {
    const int count = static_cast<int>(folded.size()) - 2;
    std::vector<int> offsets;
    if (count <= 4 || count > 24) {
        for (int at = 0; at < count - 1; at += 3) offsets.push_back(at);
        offsets.push_back(count - 1);
    } else {
        // best[i]: the least total weight of trigrams from the first to i that covers the keyword up to i's end.
        const int64_t start = SampleStart(db);
        std::vector<int64_t> best(static_cast<size_t>(count));
        std::vector<int> before(static_cast<size_t>(count), -1);
        for (int i = 1; i < count; ++i) {
            // The first and the last trigram are always taken: their weight changes no choice.
            const int64_t weight =
                i == count - 1 ? 0 : TrigramWeight(db, folded.substr(static_cast<size_t>(i), 3), start);
            for (int j = std::max(0, i - 3); j < i; ++j) {
                const int64_t total = best[static_cast<size_t>(j)] + weight;
                if (before[static_cast<size_t>(i)] < 0 || total < best[static_cast<size_t>(i)]) {
                    best[static_cast<size_t>(i)] = total;
                    before[static_cast<size_t>(i)] = j;
                }
            }
        }
        for (int at = count - 1; at >= 0; at = before[static_cast<size_t>(at)]) offsets.push_back(at);
        std::reverse(offsets.begin(), offsets.end());
    }
    std::wstring match;
    for (int at : offsets) {
        if (!match.empty()) match += L" AND ";
        match += QuoteFts(folded.substr(static_cast<size_t>(at), 3));
    }
    return {match, offsets};
}

// Memory this thread keeps for the lists of its searches: every fresh page of a large buffer costs a page fault
// (several microseconds on the machines measured), which took longer than reading the list itself.
std::vector<int64_t>& ScratchDocuments() {
    static thread_local std::vector<int64_t> documents;
    return documents;
}

bool IsCjkLikeChar(wchar_t c) { return IsCjkLike(static_cast<uint32_t>(c)); }

// Keeps the documents whose body, with ASCII letters lowered, holds the folded keyword, in their order: the
// index's candidates for a keyword it cannot find exactly.
void ConfirmKeyword(zqDb& db, const std::wstring& folded, std::vector<int64_t>& documents) {
    auto impl = db.Impl().lock();
    if (!impl) throw zqsys::zqsqlite3::zqdb_error::DatabaseGone();
    sqlite3_stmt* raw = nullptr;
    // A document's body through the mapping (HistorySearchTerms' index of documents).
    if (sqlite3_prepare_v2(impl->Connection(),
                           "SELECT B.Body FROM HistorySearchTerms T CROSS JOIN MessageBody B ON B.rowid = T.Body WHERE "
                           "T.Doc = ?1",
                           -1, &raw, nullptr) != SQLITE_OK) {
        impl->Raise(impl->ConnectionError());
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, &sqlite3_finalize);
    const std::string keyword = zqsys::WideToUtf8(folded);
    auto kept = documents.begin();
    for (const int64_t document : documents) {
        sqlite3_reset(raw);
        sqlite3_bind_int64(raw, 1, document);
        const int stepped = sqlite3_step(raw);
        if (stepped == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
            const std::string_view body(text != nullptr ? text : "", static_cast<size_t>(sqlite3_column_bytes(raw, 0)));
            if (HoldsFolded(body, keyword)) {
                *kept++ = document;
            }
        } else if (stepped != SQLITE_DONE) {
            impl->Raise(impl->ConnectionError());
        }
    }
    documents.erase(kept, documents.end());
}

// The documents of a select whose folded keyword of 3 or more characters holds IsCjkLike characters, which
// HistorySearchText holds only as markers: those holding every pair of its characters with such a character in
// HistorySearchGrams (one expression with the scope) and, if the keyword with its runs marked has 3 characters or
// more, its trigrams lined up in HistorySearchText (a marker stands for a run of any length, and the trigrams of
// the other parts find them apart), each confirmed against its body. Documents whose removal is pending are left
// out by hand: their grams documents still match.
void CjkKeywordDocuments(zqDb& db, const THistoryIndexSelect& select, const std::wstring& folded,
                         std::vector<int64_t>& documents) {
    // Each pair once: a pasted text repeats its pairs thousands of times.
    std::wstring grams;
    std::set<std::pair<wchar_t, wchar_t>> pairs;
    for (size_t i = 0; i + 1 < folded.size(); ++i) {
        if (!IsCjkLikeChar(folded[i]) && !IsCjkLikeChar(folded[i + 1])) continue;
        if (!pairs.emplace(folded[i], folded[i + 1]).second) continue;
        grams += (grams.empty() ? L"" : L" AND ") + BigramTerm(folded[i], folded[i + 1]);
    }
    const std::wstring match = L"(" + grams + L")" + (select.outside.empty() ? L" AND (" + select.scope + L")"
                                                                             : L" NOT (" + select.outside + L")");
    MatchRowids(db, L"HistorySearchGrams", match, documents);
    if (documents.empty()) return;
    const std::vector<int64_t> removed = HistoryRemovedDocuments(db);
    if (!removed.empty()) {
        auto kept = documents.begin();
        auto gone = removed.begin();
        for (const int64_t document : documents) {
            while (gone != removed.end() && *gone < document) ++gone;
            if (gone == removed.end() || *gone != document) *kept++ = document;
        }
        documents.erase(kept, documents.end());
    }
    // The keyword with its runs marked as in the texts: a text holding the keyword holds it too (a run inside the
    // keyword is a whole run of the text, one at an end lies in one), its trigrams lined up.
    std::wstring marked;
    for (size_t i = 0; i < folded.size(); ++i) {
        if (!IsCjkLikeChar(folded[i])) {
            marked += folded[i];
        } else if (i == 0 || !IsCjkLikeChar(folded[i - 1])) {
            marked += kRunMarker;
        }
    }
    if (marked.size() >= 3 && !documents.empty()) {
        auto [trigrams, offsets] = TrigramCover(db, marked);
        std::vector<int64_t>& other = ScratchDocuments();
        MatchRowids(db, L"HistorySearchText", trigrams, other, std::move(offsets), &documents);
        documents.swap(other);
    }
    ConfirmKeyword(db, folded, documents);
}

}  // namespace

void HistoryKeywordDocuments(zqDb& db, const THistoryIndexSelect& select, std::vector<int64_t>& documents) {
    const bool exclude = !select.outside.empty();
    const bool isShort = HistoryKeywordIsShort(select.keyword);
    if (!isShort) {
        const std::wstring folded = HistorySearchFold(select.keyword);
        if (std::any_of(folded.begin(), folded.end(), IsCjkLikeChar)) {
            CjkKeywordDocuments(db, select, folded, documents);
            return;
        }
    }
    const wchar_t* table = isShort ? L"HistorySearchGrams" : L"HistorySearchText";
    std::wstring match;
    std::vector<int> offsets;
    if (isShort) {
        match = HistoryKeywordMatch(select.keyword);
    } else {
        std::tie(match, offsets) = TrigramCover(db, HistorySearchFold(select.keyword));
    }
    std::vector<int64_t>& other = ScratchDocuments();
    if (exclude) {
        // The complement is small: read after the keyword's documents, and only when there are some.
        MatchRowids(db, table, match, documents, std::move(offsets));
        if (documents.empty()) return;
        MatchRowids(db, L"HistorySearchScope", select.outside, other);
    } else {
        // The scope is read first so that the keyword's documents outside it are passed over (unless the
        // keyword's trigrams are nowhere together).
        int any = 0;
        db.QueryIntCached(std::wstring(L"SELECT EXISTS (SELECT 1 FROM ") + table + L" WHERE " + table + L" MATCH ?)",
                          zqDbBinder::Bind(match), any);
        documents.clear();
        if (any == 0) return;
        MatchRowids(db, L"HistorySearchScope", select.scope, other);
        if (other.empty()) return;
        MatchRowids(db, table, match, documents, std::move(offsets), &other);
        if (documents.empty()) return;
    }
    // Filtered in place: the kept documents never overtake the one being read.
    auto kept = documents.begin();
    auto scope = other.begin();
    if (exclude) {
        // Documents whose removal is pending have no scope document; here they are left out by hand.
        const std::vector<int64_t> removed = HistoryRemovedDocuments(db);
        auto gone = removed.begin();
        for (const int64_t document : documents) {
            while (scope != other.end() && *scope < document) ++scope;
            while (gone != removed.end() && *gone < document) ++gone;
            const bool out = (scope != other.end() && *scope == document) ||
                             (gone != removed.end() && *gone == document);
            if (!out) *kept++ = document;
        }
    } else {
        for (const int64_t document : documents) {
            while (scope != other.end() && *scope < document) ++scope;
            if (scope != other.end() && *scope == document) *kept++ = document;
        }
    }
    documents.erase(kept, documents.end());
}

void SetHistorySearchReaders(const THistorySearchReaders* readers) { t_readers = readers; }

void RegisterHistorySearchFunctions(zqDb& db) {
    auto impl = db.Impl().lock();
    if (!impl) return;
    sqlite3* connection = impl->Connection();
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    // It writes the index's own tables (the triggers that index a body call it), so it is neither deterministic
    // nor innocuous.
    sqlite3_create_function_v2(connection, "history_place_doc", 1, SQLITE_UTF8, nullptr, &PlaceDocFunction, nullptr,
                               nullptr, nullptr);
    sqlite3_create_function_v2(connection, "history_search_text", 1, flags, nullptr, &SearchTextFunction, nullptr,
                               nullptr, nullptr);
    sqlite3_create_function_v2(connection, "history_search_grams", 1, flags, nullptr, &GramsFunction, nullptr,
                               nullptr, nullptr);
    sqlite3_create_function_v2(connection, "history_kind_terms", 1, flags, nullptr, &KindTermsFunction, nullptr,
                               nullptr, nullptr);
    sqlite3_create_function_v2(connection, "history_row_terms", 6, flags, nullptr, &RowTermsFunction, nullptr,
                               nullptr, nullptr);
    sqlite3_create_function_v2(connection, "history_search_scope", 1, flags, nullptr, &SearchScopeFunction, nullptr,
                               nullptr, nullptr);
    sqlite3_create_function_v2(connection, "history_contains", 2, flags, nullptr, &ContainsFunction, nullptr, nullptr,
                               nullptr);
    sqlite3_create_function_v2(connection, "history_index_deferred", 0, SQLITE_UTF8 | SQLITE_INNOCUOUS, nullptr,
                               &IndexDeferredFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(connection, "history_removal_deferred", 0, SQLITE_UTF8 | SQLITE_INNOCUOUS, nullptr,
                               &RemovalDeferredFunction, nullptr, nullptr, nullptr);
    // Only the searches' own statements can use these two: they need a collection bound as a pointer.
    sqlite3_create_function_v2(connection, "history_collect", 2, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr,
                               &CollectFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(connection, "history_within", 2, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr,
                               &WithinFunction, nullptr, nullptr, nullptr);
    fts5_api* fts = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection, "SELECT fts5(?1)", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_bind_pointer(statement, 1, &fts, "fts5_api_ptr", nullptr) == SQLITE_OK) {
        sqlite3_step(statement);
    }
    sqlite3_finalize(statement);
    if (fts != nullptr && fts->iVersion >= 2) {
        fts->xCreateFunction(fts, "history_documents", nullptr, &DocumentsFunction, nullptr);
    }
}

namespace {

// The name of a CREATE TRIGGER statement of the schema.
std::wstring TriggerName(const std::wstring& statement) {
    static const std::wstring prefix = L"CREATE TRIGGER ";
    if (statement.compare(0, prefix.size(), prefix) != 0) return {};
    return statement.substr(prefix.size(), statement.find(L' ', prefix.size()) - prefix.size());
}

// The statement that created a schema object, empty when it is missing.
std::wstring StoredStatement(zqDb& db, const std::wstring& name) {
    zqDbReader r = db.ExecuteQuery(L"SELECT sql FROM sqlite_master WHERE name = ?", zqDbBinder::Bind(name));
    return r == zqDbReader() ? std::wstring() : r.GetString(0);
}

// True when every table of the index is the one this build creates (an earlier build's tables hold other terms).
bool HistorySearchTablesCurrent(zqDb& db) {
    static const std::wstring table = L"CREATE TABLE ";
    static const std::wstring virtualTable = L"CREATE VIRTUAL TABLE ";
    for (const wchar_t* statement : kSearchSchema) {
        const std::wstring text = statement;
        const std::wstring* prefix = text.starts_with(table)          ? &table
                                     : text.starts_with(virtualTable) ? &virtualTable
                                                                      : nullptr;
        if (!prefix) continue;
        const size_t start = prefix->size();
        const std::wstring name = text.substr(start, text.find_first_of(L" (", start) - start);
        if (StoredStatement(db, name) != text) return false;
    }
    return true;
}

// Gives a file indexed by an earlier build this build's triggers (their text differs).
void RefreshHistorySearchTriggers(zqDb& db) {
    std::shared_ptr<zqsys::zqsqlite3::zqDbTrans> transaction;
    for (const wchar_t* statement : kSearchSchema) {
        const std::wstring name = TriggerName(statement);
        if (name.empty()) continue;
        std::wstring stored;
        {
            zqDbReader r = db.ExecuteQuery(L"SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?",
                                           zqDbBinder::Bind(name));
            if (r != zqDbReader()) stored = r.GetString(0);
        }
        if (stored == statement) continue;
        if (!transaction) transaction = db.BeginTransaction(true);
        db.ExecuteNonQuery(L"DROP TRIGGER IF EXISTS " + name);
        db.ExecuteNonQuery(statement);
    }
    if (transaction) transaction->Commit();
}

}  // namespace

CHistoryIndexDeferral::CHistoryIndexDeferral(zqDb& db) : m_db(db), m_outer(t_deferral) { t_deferral = this; }

CHistoryIndexDeferral::~CHistoryIndexDeferral() { t_deferral = m_outer; }

CHistoryIndexDeferral* CHistoryIndexDeferral::Current() { return t_deferral; }

void CHistoryIndexDeferral::Saved(const std::wstring& id, bool added) {
    if (!id.empty()) m_saved.emplace_back(id, added);
}

void CHistoryIndexDeferral::Flush() {
    if (m_saved.empty()) return;
    // The triggers write the index from here on.
    t_deferral = m_outer;
    struct Restore {
        CHistoryIndexDeferral* self;
        ~Restore() { t_deferral = self; }
    } restore{this};
    int indexed = 0;
    m_db.QueryIntCached(L"SELECT COUNT(*) FROM sqlite_master WHERE name = 'HistorySearchState'", zqDbBinder(),
                        indexed);
    if (indexed == 0) {
        m_saved.clear();
        return;
    }
    m_db.ExecuteNonQueryCached(
        L"CREATE TEMP TABLE IF NOT EXISTS HistoryIndexPending(ID TEXT PRIMARY KEY, Added INTEGER)");
    for (const auto& [id, added] : m_saved) {
        m_db.ExecuteNonQueryCached(L"INSERT OR IGNORE INTO temp.HistoryIndexPending(ID, Added) VALUES (?, ?)",
                                   zqDbBinder::Bind(id, added ? 1 : 0));
    }
    m_saved.clear();
#define HISTORY_PENDING(added)                                                                    \
    L" FROM temp.HistoryIndexPending P CROSS JOIN MessageBody B ON B.ID = P.ID WHERE " added L" AND " \
        HISTORY_INDEXED(L"B.rowid")
#define HISTORY_PENDING_DOCS(added)                                                                     \
    L" FROM temp.HistoryIndexPending P CROSS JOIN MessageBody B ON B.ID = P.ID CROSS JOIN HistorySearchTerms T " \
    L"ON T.Body = B.rowid WHERE " added L" AND " HISTORY_INDEXED(L"B.rowid")
    // New bodies get their document ids first (should documents move to make room, they move with the terms their
    // documents were made of).
    std::vector<int64_t> added;
    for (zqDbReader r = m_db.ExecuteQuery(L"SELECT B.rowid" HISTORY_PENDING(L"P.Added = 1")); r != zqDbReader();
         r.Next()) {
        added.push_back(r.GetInt64(0));
    }
    PlaceDocuments(m_db, added, false);
    // Bodies saved before whose receiver rows changed get their scope (and grams, which hold the scope) rewritten;
    // new bodies get all three. The pending rows drive the join (CROSS JOIN keeps that order), each body found by
    // its id.
    m_db.ExecuteNonQueryCached(L"INSERT INTO HistorySearchGrams(HistorySearchGrams, rowid, Terms) SELECT 'delete', "
                               L"T.Doc, " HISTORY_GRAMS(L"B") HISTORY_PENDING_DOCS(L"P.Added = 0"));
    m_db.ExecuteNonQueryCached(HISTORY_UNSCOPE(L"T.Body IN (SELECT B.rowid" HISTORY_PENDING(L"P.Added = 0") L")"));
    m_db.ExecuteNonQueryCached(HISTORY_SET_TERMS(L"Body IN (SELECT B.rowid" HISTORY_PENDING(L"1") L")"));
    // Documents go into a full-text table in rising order: a lower one than the last ends the segment being
    // written, and a batch of ids out of time order would leave a segment per step back to merge.
    m_db.ExecuteNonQueryCached(L"INSERT INTO HistorySearchText(rowid, Text) SELECT T.Doc, history_search_text(B.Body)"
                               HISTORY_PENDING_DOCS(L"P.Added = 1") L" ORDER BY 1");
    m_db.ExecuteNonQueryCached(L"INSERT INTO HistorySearchScope(rowid, Terms) SELECT T.Doc, T.Terms"
                               HISTORY_PENDING_DOCS(L"1") L" ORDER BY 1");
    m_db.ExecuteNonQueryCached(L"INSERT INTO HistorySearchGrams(rowid, Terms) SELECT T.Doc, " HISTORY_GRAMS(L"B")
                               HISTORY_PENDING_DOCS(L"1") L" ORDER BY 1");
#undef HISTORY_PENDING_DOCS
#undef HISTORY_PENDING
    m_db.ExecuteNonQueryCached(L"DELETE FROM temp.HistoryIndexPending");
}

namespace {

constexpr const wchar_t* kSearchTables[] = {L"HistorySearchText", L"HistorySearchGrams", L"HistorySearchScope"};

// Leaves the full-text tables' merges to MergeHistorySearchIndexChunk (a table still merges at once when a level
// holds 16 segments).
void DeferHistorySearchMerges(zqDb& db) {
    for (const wchar_t* table : kSearchTables) {
        std::wstring value;
        {
            zqDbReader r =
                db.ExecuteQuery(std::wstring(L"SELECT v FROM ") + table + L"_config WHERE k = 'automerge'");
            if (r != zqDbReader()) value = r.GetString(0);
        }
        if (value != L"0") {
            db.ExecuteNonQuery(std::wstring(L"INSERT INTO ") + table + L"(" + table +
                               L", rank) VALUES ('automerge', 0)");
        }
    }
}

}  // namespace

static_assert(std::size(kSearchTables) == kHistorySearchFullTextTables);

bool MergeHistorySearchIndexChunk(zqDb& db, int table, int pages) {
    const wchar_t* name = kSearchTables[table];
    auto transaction = db.BeginTransaction(true);
    auto impl = db.Impl().lock();
    sqlite3* connection = impl ? impl->Connection() : nullptr;
    // A merge that changed fewer than two rows found nothing to do.
    const int before = connection ? sqlite3_total_changes(connection) : 0;
    db.ExecuteNonQueryCached(std::wstring(L"INSERT INTO ") + name + L"(" + name + L", rank) VALUES ('merge', ?)",
                             zqDbBinder::Bind(pages));
    const bool more = connection && sqlite3_total_changes(connection) - before >= 2;
    transaction->Commit();
    return more;
}

void StartHistorySearchIndexFullMerge(zqDb& db) {
    auto transaction = db.BeginTransaction(true);
    // A negative page count first puts every segment on one level, whose merge a later step goes on with.
    for (const wchar_t* table : kSearchTables) {
        db.ExecuteNonQuery(std::wstring(L"INSERT INTO ") + table + L"(" + table + L", rank) VALUES ('merge', -8)");
    }
    transaction->Commit();
}

CHistoryRemovalDeferral::CHistoryRemovalDeferral(zqDb& db) : m_db(db) { ++t_removals; }

CHistoryRemovalDeferral::~CHistoryRemovalDeferral() { --t_removals; }

void CHistoryRemovalDeferral::Unindex(const std::wstring& bodies) {
    // What HISTORY_REMOVE does per body, over all of them; the bodies drive each join in rowid order.
    const std::wstring indexed = L" FROM " + bodies +
                                 L" D CROSS JOIN MessageBody B ON B.rowid = D.Body CROSS JOIN HistorySearchTerms T ON "
                                 L"T.Body = B.rowid WHERE " HISTORY_INDEXED(L"B.rowid");
    m_db.ExecuteNonQuery(L"INSERT OR REPLACE INTO HistorySearchRemoved(Doc, Body, Terms) SELECT T.Doc, B.Body, T.Terms" +
                         indexed);
    m_db.ExecuteNonQuery(L"INSERT INTO HistorySearchScope(HistorySearchScope, rowid, Terms) SELECT 'delete', T.Doc, "
                         L"T.Terms" + indexed);
    // The bodies' terms rows (one per body, all over the table) stay for the clean-up: nothing reads the terms of
    // a body that is gone, and a new body with the same rowid replaces them.
}

bool CreateHistorySearchIndex(zqDb& db) {
    int count = 0;
    {
        zqDbReader existing =
            db.ExecuteQuery(L"SELECT COUNT(*) FROM sqlite_master WHERE name = 'HistorySearchState'");
        if (existing != zqDbReader()) existing.GetInt(0, count);
    }
    if (count > 0 && HistorySearchTablesCurrent(db)) {
        RefreshHistorySearchTriggers(db);
        DeferHistorySearchMerges(db);
        return true;
    }
    // An index of an earlier layout is built again (in chunks; the searches scan meanwhile).
    if (count > 0) DropHistorySearchIndex(db);
    auto transaction = db.BeginTransaction(true);
    for (const wchar_t* statement : kSearchSchema) db.ExecuteNonQuery(statement);
    DeferHistorySearchMerges(db);
    // Bodies already in the file wait for the chunked build; every body added from now on is indexed at once.
    db.ExecuteNonQuery(
        L"INSERT INTO HistorySearchState(Next, Last, Reserve) SELECT 1, ifnull(MAX(rowid), 0), (ifnull(MAX(rowid), 0) "
        L"+ 1) * 16 FROM MessageBody");
    transaction->Commit();
    return HistorySearchIndexReady(db);
}

void DropHistorySearchIndex(zqDb& db) {
    auto transaction = db.BeginTransaction(true);
    for (const wchar_t* name : {L"HistorySearchBodyAdded", L"HistorySearchBodyRemoved", L"HistorySearchBodyChanged",
                                L"HistorySearchEntryAdded", L"HistorySearchEntryRemoved", L"HistorySearchEntryChanged"}) {
        db.ExecuteNonQuery(std::wstring(L"DROP TRIGGER IF EXISTS ") + name);
    }
    for (const wchar_t* name : {L"HistorySearchText", L"HistorySearchGrams", L"HistorySearchScope",
                                L"HistorySearchState", L"HistorySearchRemoved", L"HistorySearchTerms"}) {
        db.ExecuteNonQuery(std::wstring(L"DROP TABLE IF EXISTS ") + name);
    }
    transaction->Commit();
}

bool HistorySearchIndexReady(zqDb& db) {
    try {
        int ready = 0;
        zqDbReader r = db.ExecuteQuery(L"SELECT Next > Last FROM HistorySearchState");
        if (r != zqDbReader()) r.GetInt(0, ready);
        return ready != 0;
    } catch (const zqsys::zq_exception&) {
        return false;
    }
}

namespace {

// What the build of a file's existing bodies knows between its chunks (on the worker's thread): the places of the
// bodies up to Last, read a share per chunk and then sorted, and how many of them are placed. A build that another
// connection or file left is started over; after a restart the bodies placed already are passed over.
struct THistoryBuild {
    sqlite3* connection = nullptr;
    int64_t last = -1;
    int64_t reserve = -1;
    int64_t readFrom = 1;  // the next rowid whose time is to be read
    bool sorted = false;
    size_t placed = 0;
    std::vector<TDocKey> keys;
};
thread_local THistoryBuild t_build;

// Rows whose times a reading chunk takes, per body that a placing chunk indexes (a time is read many times faster
// than a body is indexed).
constexpr int64_t kBuildReadFactor = 40;

}  // namespace

bool BuildHistorySearchIndexChunk(zqDb& db, int count) {
    auto transaction = db.BeginTransaction(true);
    int64_t next = 0;
    int64_t last = 0;
    int64_t reserve = 0;
    {
        zqDbReader r = db.ExecuteQuery(L"SELECT Next, Last, Reserve FROM HistorySearchState");
        if (r == zqDbReader()) return false;
        next = r.GetInt64(0);
        last = r.GetInt64(1);
        reserve = r.GetInt64(2);
    }
    if (next > last) return true;
    auto impl = db.Impl().lock();
    if (!impl) throw zqsys::zqsqlite3::zqdb_error::DatabaseGone();
    THistoryBuild& build = t_build;
    if (build.connection != impl->Connection() || build.last != last || build.reserve != reserve) {
        build = THistoryBuild{};
        build.connection = impl->Connection();
        build.last = last;
        build.reserve = reserve;
    }
    count = std::max(count, 1);
    // The ids must follow the times over the whole file, whose rowids need not: the bodies' places are read first,
    // a share per chunk, then sorted, and the bodies are placed in that order, each chunk after the last.
    if (!build.sorted) {
        const int64_t end = std::min(build.readFrom + count * kBuildReadFactor, last + 1);
        std::vector<TDocKey> read;
        for (zqDbReader r = db.ExecuteQuery(L"SELECT rowid, Time FROM MessageBody WHERE rowid >= ? AND rowid < ?",
                                            zqDbBinder::Bind(static_cast<int>(build.readFrom), static_cast<int>(end)));
             r != zqDbReader(); r.Next()) {
            const std::string time = zqsys::WideToUtf8(r.GetString(1));
            read.push_back({TimeSeconds(reinterpret_cast<const unsigned char*>(time.c_str())), r.GetInt64(0)});
        }
        build.keys.insert(build.keys.end(), read.begin(), read.end());
        build.readFrom = end;
        if (end <= last) return false;
        std::sort(build.keys.begin(), build.keys.end());
        build.sorted = true;
    }
    std::vector<int64_t> bodies;
    std::wstring list = L"[";
    // Counted as placed once the chunk is committed.
    size_t placed = build.placed;
    for (; placed < build.keys.size() && static_cast<int>(bodies.size()) < count; ++placed) {
        const int64_t body = build.keys[placed].body;
        // Placed before a restart, or saved since: it has its terms row.
        int indexed = 0;
        db.QueryIntCached(L"SELECT EXISTS (SELECT 1 FROM HistorySearchTerms WHERE Body = ?)",
                          zqDbBinder::Bind(static_cast<int>(body)), indexed);
        if (indexed != 0) continue;
        if (!bodies.empty()) list += L',';
        list += std::to_wstring(body);
        bodies.push_back(body);
    }
    list += L']';
    // Each chunk's bodies come after the last chunk's: placed together, they follow its documents kDocStep apart
    // (bodies saved meanwhile wait past Reserve).
    PlaceDocuments(db, bodies, true);
    db.ExecuteNonQueryCached(L"CREATE TEMP TABLE IF NOT EXISTS HistoryBuildChunk(Body INTEGER PRIMARY KEY)");
    db.ExecuteNonQueryCached(L"DELETE FROM temp.HistoryBuildChunk");
    db.ExecuteNonQueryCached(L"INSERT OR IGNORE INTO temp.HistoryBuildChunk(Body) SELECT value FROM json_each(?)",
                             zqDbBinder::Bind(list));
    db.ExecuteNonQueryCached(HISTORY_SET_TERMS(L"Body IN (SELECT Body FROM temp.HistoryBuildChunk)"));
#define HISTORY_CHUNK_DOCS                                                                                     \
    L" FROM temp.HistoryBuildChunk C CROSS JOIN HistorySearchTerms T ON T.Body = C.Body CROSS JOIN MessageBody B " \
    L"ON B.rowid = T.Body ORDER BY 1"
    db.ExecuteNonQueryCached(L"INSERT INTO HistorySearchText(rowid, Text) SELECT T.Doc, history_search_text(B.Body)"
                             HISTORY_CHUNK_DOCS);
    db.ExecuteNonQueryCached(L"INSERT INTO HistorySearchScope(rowid, Terms) SELECT T.Doc, T.Terms" HISTORY_CHUNK_DOCS);
    db.ExecuteNonQueryCached(L"INSERT INTO HistorySearchGrams(rowid, Terms) SELECT T.Doc, " HISTORY_GRAMS(L"B")
                             HISTORY_CHUNK_DOCS);
#undef HISTORY_CHUNK_DOCS
    db.ExecuteNonQueryCached(L"DELETE FROM temp.HistoryBuildChunk");
    const bool done = placed >= build.keys.size();
    if (done) db.ExecuteNonQuery(L"UPDATE HistorySearchState SET Next = Last + 1");
    if (!transaction->Commit()) return false;
    build.placed = placed;
    if (done) build = THistoryBuild{};
    return done;
}

bool CleanHistorySearchIndexChunk(zqDb& db, int count) {
    auto transaction = db.BeginTransaction(true);
    const zqDbBinder limit = zqDbBinder::Bind(count);
    db.ExecuteNonQuery(L"INSERT INTO HistorySearchText(HistorySearchText, rowid, Text) SELECT 'delete', Doc, "
                       L"history_search_text(Body) FROM HistorySearchRemoved ORDER BY Doc LIMIT ?",
                       limit);
    db.ExecuteNonQuery(L"INSERT INTO HistorySearchGrams(HistorySearchGrams, rowid, Terms) SELECT 'delete', Doc, "
                       HISTORY_REMOVED_GRAMS L" FROM HistorySearchRemoved ORDER BY Doc LIMIT ?",
                       limit);
    // The terms rows a deletion left (see CHistoryRemovalDeferral::Unindex), unless a new body took the rowid.
    db.ExecuteNonQuery(L"DELETE FROM HistorySearchTerms WHERE Doc IN (SELECT Doc FROM HistorySearchRemoved ORDER BY "
                       L"Doc LIMIT ?) AND NOT EXISTS (SELECT 1 FROM MessageBody B WHERE B.rowid = "
                       L"HistorySearchTerms.Body)",
                       limit);
    db.ExecuteNonQuery(
        L"DELETE FROM HistorySearchRemoved WHERE Doc IN (SELECT Doc FROM HistorySearchRemoved ORDER BY Doc LIMIT ?)",
        limit);
    int left = 0;
    db.QueryIntCached(L"SELECT EXISTS (SELECT 1 FROM HistorySearchRemoved)", zqDbBinder(), left);
    transaction->Commit();
    return left == 0;
}

std::vector<int64_t> HistoryRemovedDocuments(zqDb& db) {
    std::vector<int64_t> documents;
    for (zqDbReader r = db.ExecuteQuery(L"SELECT Doc FROM HistorySearchRemoved ORDER BY Doc"); r != zqDbReader();
         r.Next()) {
        documents.push_back(r.GetInt64(0));
    }
    return documents;
}

std::wstring HistorySearchFold(const std::wstring& text) {
    std::wstring folded = text;
    for (wchar_t& c : folded) {
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return folded;
}

bool HistoryKeywordIsShort(const std::wstring& keyword) { return !keyword.empty() && keyword.size() < 3; }

std::wstring HistoryKeywordMatch(const std::wstring& keyword) {
    const std::wstring folded = HistorySearchFold(keyword);
    if (folded.empty()) return L"";
    if (folded.size() == 1) return L"u" + WideHex(static_cast<uint32_t>(folded[0]));
    if (folded.size() == 2) return BigramTerm(folded[0], folded[1]);
    return QuoteFts(folded);
}

std::wstring HistoryKindScope(int32_t mask) {
    std::wstring outside;
    for (int bit = 0; bit < 32; ++bit) {
        if (((static_cast<uint32_t>(mask) >> bit) & 1u) == 0) {
            outside += (outside.empty() ? L"k" : L" OR k") + std::to_wstring(bit);
        }
    }
    return outside.empty() ? std::wstring() : L" NOT (" + outside + L")";
}

std::vector<std::wstring> HistoryGroupNumbers(const std::wstring& uri) {
    std::vector<std::wstring> numbers;
    for (size_t at = uri.find(L"PG"); at != std::wstring::npos; at = uri.find(L"PG", at + 1)) {
        size_t end = at + 2;
        while (end < uri.size() && uri[end] >= L'0' && uri[end] <= L'9') ++end;
        if (end > at + 2) numbers.push_back(uri.substr(at + 2, end - at - 2));
    }
    return numbers;
}

std::wstring HistoryKindOutside(int32_t mask) {
    std::wstring outside = L"d";
    for (int bit = 0; bit < 32; ++bit) {
        if (((static_cast<uint32_t>(mask) >> bit) & 1u) == 0) outside += L" OR k" + std::to_wstring(bit);
    }
    return outside;
}

bool HistoryIndexCounts(const THistoryIndexSelect& select, bool removalsPending) {
    // Grams documents whose removal is pending still match: then the documents are read and filtered.
    return select.keyword.empty() || (HistoryKeywordIsShort(select.keyword) && !removalsPending);
}

namespace {

// The table and match expression of a select that HistoryIndexCounts.
std::pair<std::wstring, std::wstring> IndexMatch(const THistoryIndexSelect& select) {
    if (select.keyword.empty()) return {L"HistorySearchScope", select.scope};
    const std::wstring keyword = L"(" + HistoryKeywordMatch(select.keyword) + L")";
    if (!select.outside.empty()) return {L"HistorySearchGrams", keyword + L" NOT (" + select.outside + L")"};
    return {L"HistorySearchGrams", keyword + L" AND (" + select.scope + L")"};
}

}  // namespace

int64_t CountHistoryIndex(zqDb& db, const THistoryIndexSelect& select) {
    const auto [table, match] = IndexMatch(select);
    zqDbReader r = db.ExecuteQuery(L"SELECT count(*) FROM " + table + L" WHERE " + table + L" MATCH ?",
                                   zqDbBinder::Bind(match));
    return r == zqDbReader() ? 0 : r.GetInt64(0);
}

std::vector<int64_t> PageHistoryIndex(zqDb& db, const THistoryIndexSelect& select, int64_t first, int64_t count,
                                      int64_t total) {
    std::vector<int64_t> documents;
    if (count <= 0 || first >= total) return documents;
    count = std::min(count, total - first);
    // A page in the second half is read from the end.
    const bool fromEnd = first > total / 2;
    const int64_t offset = fromEnd ? total - first - count : first;
    const auto [table, match] = IndexMatch(select);
    const std::wstring sql = L"SELECT rowid FROM " + table + L" WHERE " + table + L" MATCH ? ORDER BY rowid" +
                             (fromEnd ? L" DESC" : L"") + L" LIMIT ? OFFSET ?";
    for (zqDbReader r =
             db.ExecuteQuery(sql, zqDbBinder::Bind(match, static_cast<int>(count), static_cast<int>(offset)));
         r != zqDbReader(); r.Next()) {
        documents.push_back(r.GetInt64(0));
    }
    if (fromEnd) std::reverse(documents.begin(), documents.end());
    return HistoryDocumentBodies(db, documents.data(), documents.size());
}

std::vector<int64_t> HistoryDocumentBodies(zqDb& db, const int64_t* documents, size_t count) {
    std::vector<int64_t> bodies;
    if (count == 0) return bodies;
    bodies.reserve(count);
    // One statement whatever their number (a page of 10,000 as well).
    std::wstring list = L"[";
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) list += L',';
        list += std::to_wstring(documents[i]);
    }
    list += L']';
    for (zqDbReader r = db.ExecuteQuery(L"SELECT T.Body FROM json_each(?) J CROSS JOIN HistorySearchTerms T ON T.Doc = "
                                        L"J.value ORDER BY J.key",
                                        zqDbBinder::Bind(list));
         r != zqDbReader(); r.Next()) {
        bodies.push_back(r.GetInt64(0));
    }
    return bodies;
}

}  // namespace zqbiz

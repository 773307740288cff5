// The history's search index: three full-text tables kept current by triggers in the transaction of the rows
// they describe, and the searches and queries that read them.
//
// Every indexed message body has one document whose id orders like the queries do (its time, then its saving order):
// the ids count documents in that order, a few apart, so that FTS5's lists of ids (stored as deltas) stay small; a
// message saved out of time order takes a free id between its neighbours, or neighbours move to make room.
// - HistorySearchText (trigram, contentless): the body with ASCII letters lowered and each run of characters of
//   the large CJK-like scripts as one marker character; finds substrings of 3 or more characters without such
//   characters. A keyword of 3 or more characters with them is looked for through HistorySearchGrams (its pairs of
//   characters holding one) and the trigrams of its marked form, and confirmed against the candidates' bodies.
// - HistorySearchGrams (contentless, no positions): one term per character and per pair of characters of the
//   same text, with the terms of the scope document that the searches use; finds substrings of 1 or 2 characters
//   in a scope with one match expression, which the index intersects and counts itself.
// - HistorySearchScope (contentless, no positions): terms naming the message's kind bits and, per receiver row,
//   its sender, receiver, personal-group numbers and whether the row is live (Status other than 3), so that a
//   query's or search's scope is one match expression.
// - HistorySearchTerms: each indexed body's document id (Doc, indexed: documents map to bodies through it) and
//   scope terms by body rowid, which taking its documents out needs (the full-text tables keep no texts, nor the
//   sizes no search reads: saving then writes no row at the document's place in time, which for an older message
//   is anywhere in the file).
// - HistorySearchRemoved: the documents of removed bodies whose text and grams documents the worker still has to
//   take out (with the texts they were made of); the searches leave them out until then. A whole-message deletion
//   also leaves their terms rows to that clean-up.
// A file from before the index gets the tables empty and is indexed in chunks on the worker, its bodies' times read
// first and the bodies then placed in time order (HistorySearchState: Next > Last once done; bodies past Last are
// indexed at once, those newer than every document past Reserve meanwhile); until then the searches scan.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "zqlib/sys/db/zqDb.h"

namespace zqbiz {

// Creates the index's tables and triggers when missing; an existing history gets its bodies marked as still
// to index. True when the file already had an index or is empty (nothing left to build).
bool CreateHistorySearchIndex(zqsys::zqsqlite3::zqDb& db);
// Removes the index's tables and triggers (from a copy handed out of the client: other programs can then change
// it without our SQL functions).
void DropHistorySearchIndex(zqsys::zqsqlite3::zqDb& db);
// Reads the times of about 40 * count bodies, or indexes up to count further bodies in time order, in one write
// transaction; true once every body is indexed.
bool BuildHistorySearchIndexChunk(zqsys::zqsqlite3::zqDb& db, int count);
// The full-text tables whose segments MergeHistorySearchIndexChunk merges, numbered from 0.
inline constexpr int kHistorySearchFullTextTables = 3;
// Merges one full-text table's segments in one write transaction, up to about pages pages (FTS5 ends a step at a
// term's end, so one term's whole list is the least it writes): their merges are left out of the writes (a merge
// during a save batch rewrote up to a few megabytes), so the worker runs them when it has nothing else to do.
// True while the table still had merging to do.
bool MergeHistorySearchIndexChunk(zqsys::zqsqlite3::zqDb& db, int table, int pages);
// Starts merging all the segments of each full-text table into one, which MergeHistorySearchIndexChunk's steps
// carry on: a build writes a segment per chunk, and the searches walked the dozen or more left after FTS5's own
// merges in about a third more time than one.
void StartHistorySearchIndexFullMerge(zqsys::zqsqlite3::zqDb& db);
// True when every body is in the index (the searches may use it).
bool HistorySearchIndexReady(zqsys::zqsqlite3::zqDb& db);

// Connections of the same file that a search may read parts of a long list on, each in a thread of its own,
// besides the caller's: the list of a keyword of 3 or more characters is split into ranges of document ids, one per
// connection, when its documents span minSpan ids or more.
struct THistorySearchReaders {
    size_t count = 0;
    int64_t minSpan = 0;
    // The i-th connection (below count), opened when first asked; null when none can be.
    std::function<zqsys::zqsqlite3::zqDb*(size_t)> reader;
};
// Sets the readers the searches of this thread may use (null: none).
void SetHistorySearchReaders(const THistorySearchReaders* readers);

// Registers the index's SQL functions (also used by its triggers) on a connection.
void RegisterHistorySearchFunctions(zqsys::zqsqlite3::zqDb& db);

// Holds back, on this thread, the index writes of the rows that saves write in their own savepoints, until Flush
// writes them for all those saves at once. The full-text tables write out their pending terms at every savepoint,
// so indexing inside one savepoint per message wrote a segment per message and table: slow saves and an index that
// merges all the time. Flush runs in the same transaction after the savepoints are released, so the index stays
// current with its rows' transaction; a Flush that throws must roll that transaction back.
class CHistoryIndexDeferral {
public:
    explicit CHistoryIndexDeferral(zqsys::zqsqlite3::zqDb& db);
    ~CHistoryIndexDeferral();
    CHistoryIndexDeferral(const CHistoryIndexDeferral&) = delete;
    CHistoryIndexDeferral& operator=(const CHistoryIndexDeferral&) = delete;

    // The deferral this thread holds, if any.
    static CHistoryIndexDeferral* Current();
    // A message whose rows a released savepoint wrote: added when its body is new.
    void Saved(const std::wstring& id, bool added);
    // Writes the held-back index rows of every message saved so far. Throws zqdb_error.
    void Flush();

private:
    zqsys::zqsqlite3::zqDb& m_db;
    CHistoryIndexDeferral* m_outer;
    std::vector<std::pair<std::wstring, bool>> m_saved;
};

// Holds back, on this thread, the index triggers of removed bodies and entries while a deletion removes whole
// messages (each body with all its entries), and does their work for all the bodies at once (Unindex, before the
// bodies go): per message the triggers ran a dozen statements, the entries' rescoping finding no body left.
class CHistoryRemovalDeferral {
public:
    explicit CHistoryRemovalDeferral(zqsys::zqsqlite3::zqDb& db);
    ~CHistoryRemovalDeferral();
    CHistoryRemovalDeferral(const CHistoryRemovalDeferral&) = delete;
    CHistoryRemovalDeferral& operator=(const CHistoryRemovalDeferral&) = delete;

    // Notes the documents of the bodies whose rowids the table bodies (a column Body) holds for the worker's
    // clean-up and takes their scope documents out now, as the bodies' removal trigger would; their terms rows go
    // with the clean-up. Throws zqdb_error.
    void Unindex(const std::wstring& bodies);

private:
    zqsys::zqsqlite3::zqDb& m_db;
};

// The index's texts for a keyword: ASCII letters lowered.
std::wstring HistorySearchFold(const std::wstring& text);
// The match expression that finds keyword (folded) in HistorySearchGrams (1 or 2 characters); a phrase of the
// folded keyword for 3 or more; empty for an empty keyword.
std::wstring HistoryKeywordMatch(const std::wstring& keyword);
// True when HistoryKeywordMatch(keyword) is for HistorySearchGrams.
bool HistoryKeywordIsShort(const std::wstring& keyword);
// The scope expression that keeps the kinds within mask (appended to a scope expression).
std::wstring HistoryKindScope(int32_t mask);
// The personal-group numbers a URI holds: the digits after each "PG" that digits follow.
std::vector<std::wstring> HistoryGroupNumbers(const std::wstring& uri);

// The documents of one scope expression (and keyword) in document order.
struct THistoryIndexSelect {
    std::wstring scope;    // match expression on HistorySearchScope
    std::wstring keyword;  // the user's keyword (empty: no text condition)
    // The exact complement of scope, when it is usually the much smaller set (the kind searches): the keyword's
    // documents not in it are the result.
    std::wstring outside;
};
// The scope expression of the documents whose kinds are not all within mask, or that have no live row: the
// complement of "l" + HistoryKindScope(mask).
std::wstring HistoryKindOutside(int32_t mask);
// Sets documents to the documents of the messages a select with a keyword finds, in order (a buffer the caller
// keeps from search to search is filled without fresh memory); HistoryDocumentBodies maps a page of them.
void HistoryKeywordDocuments(zqsys::zqsqlite3::zqDb& db, const THistoryIndexSelect& select,
                             std::vector<int64_t>& documents);
// True when one full-text table finds a select's documents (no keyword: the scope; a keyword of one or two
// characters: its grams with the scope, unless removals are pending), so that the index counts and pages them
// itself.
bool HistoryIndexCounts(const THistoryIndexSelect& select, bool removalsPending);
// The body rowids of count documents (live ones, as the searches give them), in their order.
std::vector<int64_t> HistoryDocumentBodies(zqsys::zqsqlite3::zqDb& db, const int64_t* documents, size_t count);
// The documents whose text and grams still wait to be taken out (see HistorySearchRemoved), in order.
std::vector<int64_t> HistoryRemovedDocuments(zqsys::zqsqlite3::zqDb& db);
// Takes up to count removed documents out of the text and grams tables in one write transaction; true once none
// is left.
bool CleanHistorySearchIndexChunk(zqsys::zqsqlite3::zqDb& db, int count);
// The number of messages a select that HistoryIndexCounts finds.
int64_t CountHistoryIndex(zqsys::zqsqlite3::zqDb& db, const THistoryIndexSelect& select);
// The body rowids of the messages a select that HistoryIndexCounts finds, from index first on, at most count of
// them, in document order.
std::vector<int64_t> PageHistoryIndex(zqsys::zqsqlite3::zqDb& db, const THistoryIndexSelect& select, int64_t first,
                                      int64_t count, int64_t total);

}  // namespace zqbiz

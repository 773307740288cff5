// Paged queries and searches of the history (worker tasks), the group list and the number lookup.
#include <algorithm>
#include <map>

#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/Session.h"
#include "zqlib/biz/history/HistoryManager.h"
#include "zqlib/biz/history/HistoryRows.h"
#include "zqlib/biz/history/HistorySearchIndex.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/DateTime.h"
#include "zqlib/sys/util/EventQueue.h"

namespace zqbiz {
using zqsys::zqsqlite3::zqDb;
using zqsys::zqsqlite3::zqDbBinder;
using zqsys::zqsqlite3::zqDbReader;

// Runs the paged reads and searches of the history: a host-thread call copies what it needs and
// queues a worker task, whose page goes back to the caller's callback through the host's event
// queue. Each select states its messages twice, as an SQL condition for the scan and as a scope
// for the search index, and the two must describe the same set. RunHistorySelects picks the index
// or the scan; both join the selects' results in order, clamp the page over the joined total and
// load just that page's messages. The group list posts a task of its own, and the number lookup
// answers directly on the host thread.
void PostToHost(std::function<void()> call) {
    zqsys::GetEventQueue().Post([call = std::move(call)] { call(); });
}

// The condition becomes part of the SQL text, so values belong in the binder. Grouping by body
// gives a message with several matching receiver rows one hit. SQLite takes the bare column
// M.Status from the row that supplies MIN(M.rowid), so the hit's status is that of the first
// matching receiver row. The rowid as second sort key keeps messages of equal time in a fixed
// order, without which pages could overlap.
std::vector<THistoryHit> SelectHistoryHits(zqDb& connection, const std::wstring& where, const zqDbBinder& binder) {
    std::vector<THistoryHit> hits;
    const std::wstring sql = std::wstring(L"SELECT B.rowid, M.Status, MIN(M.rowid)") + kHistoryRows + L"WHERE " +
                             where + L" GROUP BY B.rowid ORDER BY B.Time, B.rowid";
    for (zqDbReader r = connection.ExecuteQuery(sql, binder); r != zqDbReader(); r.Next()) {
        THistoryHit hit;
        hit.body = r.GetInt64(0);
        r.GetInt(1, hit.status);
        hits.push_back(hit);
    }
    return hits;
}

namespace {

// Puts bodies (each once) into the temporary table temp.HistoryPage, in one statement whatever their number.
void FillHistoryPage(zqDb& connection, const std::vector<int64_t>& bodies) {
    connection.ExecuteNonQueryCached(L"CREATE TEMP TABLE IF NOT EXISTS HistoryPage(Body INTEGER PRIMARY KEY)");
    // A load that threw before its own final DELETE leaves its rows behind on this connection, and
    // they would join the new page.
    connection.ExecuteNonQueryCached(L"DELETE FROM temp.HistoryPage");
    // The ids travel as one JSON array, so the statement text stays the same and can be cached:
    // bodies 7 and 9 give "[7,9]", no bodies give "[]", which inserts nothing.
    std::wstring list = L"[";
    for (int64_t body : bodies) {
        if (list.size() > 1) list += L',';
        list += std::to_wstring(body);
    }
    list += L']';
    // OR IGNORE is what makes repeated ids harmless, since Body is the primary key and a page may
    // name a body twice.
    connection.ExecuteNonQueryCached(L"INSERT OR IGNORE INTO temp.HistoryPage(Body) SELECT value FROM json_each(?)",
                                     zqDbBinder::Bind(list));
}

// The times of a page's messages as ParseDateTime reads them, the local zone asked once per hour of the day
// ("YYYY-MM-DD hh"), since the C library reads the zone file's status at every local conversion: 10,000 messages
// took about 30 ms in that alone. An hour whose last second is not 3,599 s after its first (the zone's offset
// changes within it) and other texts go to ParseDateTime whole.
class CHistoryTimes {
public:
    // When the text cannot be parsed, count is left as the caller set it.
    void Parse(const std::wstring& text, int64_t& count) {
        zqsys::TimeValue time;
        int minutes = 0, seconds = 0;
        if (!Clock(text, minutes, seconds)) {
            if (zqsys::ParseDateTime(text, time)) count = time.GetCount();
            return;
        }
        // The first 13 characters, "YYYY-MM-DD hh", are the cache key.
        const std::wstring hour = text.substr(0, 13);
        auto it = m_hours.find(hour);
        if (it == m_hours.end()) {
            // A negative start marks an hour that cannot be computed from its start. It is cached
            // too, so the two probing parses are not repeated for such an hour.
            int64_t start = -1;
            zqsys::TimeValue end;
            if (zqsys::ParseDateTime(hour + L":00:00", time) && zqsys::ParseDateTime(hour + L":59:59", end) &&
                end.GetCount() - time.GetCount() == int64_t{3599} * kMicroseconds) {
                start = time.GetCount();
            }
            it = m_hours.emplace(hour, start).first;
        }
        if (it->second < 0) {
            if (zqsys::ParseDateTime(text, time)) count = time.GetCount();
            return;
        }
        // With the hour's start known, the rest is plain arithmetic: for "14:25:07" it adds 25 *
        // 60 + 7 = 1507 seconds, or 1,507,000,000 microseconds, to the start of hour 14.
        count = it->second + (int64_t{minutes} * 60 + seconds) * kMicroseconds;
    }

private:
    static constexpr int64_t kMicroseconds = 1000000;  // a TimeValue's count per second
    // True for "YYYY-MM-DD hh:mm:ss" (digits where digits go), with its minutes and seconds.
    static bool Clock(const std::wstring& text, int& minutes, int& seconds) {
        // A 0 in the pattern stands for any digit, and the other characters must match exactly.
        // The date and the hour are not range-checked here; ParseDateTime judges them when the
        // hour is first met.
        static const wchar_t kPattern[] = L"0000-00-00 00:00:00";
        if (text.size() != 19) return false;
        for (size_t i = 0; i < 19; ++i) {
            const bool digit = text[i] >= L'0' && text[i] <= L'9';
            if (kPattern[i] == L'0' ? !digit : text[i] != kPattern[i]) return false;
        }
        minutes = (text[14] - L'0') * 10 + (text[15] - L'0');
        seconds = (text[17] - L'0') * 10 + (text[18] - L'0');
        // Out-of-range values such as a second of 60 return false, so ParseDateTime decides about
        // the whole text.
        return minutes <= 59 && seconds <= 59;
    }
    std::map<std::wstring, int64_t> m_hours;
};

// The messages of hits, in their order. With a select, each message's status is that of its first receiver row
// meeting the select's condition (read with the receivers, instead of by a statement of its own), else the hit's.
std::vector<CMessagePtr> LoadMessages(zqDb& connection, const std::vector<THistoryHit>& hits,
                                      const THistorySelect* select) {
    std::vector<CMessagePtr> messages;
    // Returns before the temporary table is touched, so an empty page costs no statement.
    if (hits.empty()) return messages;
    // The page's bodies go into a temporary table so that two statements load the whole page, whatever its size.
    std::vector<int64_t> bodies;
    bodies.reserve(hits.size());
    for (const THistoryHit& hit : hits) bodies.push_back(hit.body);
    FillHistoryPage(connection, bodies);
    CHistoryTimes times;
    struct Loaded {
        std::shared_ptr<CMessage> message;
        std::wstring senderUri;
        bool inScope = false;  // a receiver row met the select's condition
        int32_t status = 0;    // that row's status
    };
    std::map<int64_t, Loaded> loaded;  // by body
    // SQLite keeps the table order of a CROSS JOIN, so the small page table drives the loop and
    // each body is fetched by its rowid instead of MessageBody being scanned. The plain join with
    // Player drops a message whose sender has no Player row.
    for (zqDbReader r = connection.ExecuteQuery(
             L"SELECT H.Body, B.ID, B.SenderUri, B.SenderName, B.Body, B.Extend, B.MessageType, B.Time, P2.Type, "
             L"P2.QuilloNum FROM temp.HistoryPage H CROSS JOIN MessageBody B ON B.rowid = H.Body JOIN Player P2 ON "
             L"P2.Uri = B.SenderUri");
         r != zqDbReader(); r.Next()) {
        auto message = std::make_shared<CMessage>();
        message->messageId = r.GetString(1);
        const std::wstring senderUri = r.GetString(2);
        message->text = r.GetString(4);
        message->extension = r.GetString(5);
        r.GetInt(6, message->kind);
        times.Parse(r.GetString(7), message->time);
        int senderType = 0;
        r.GetInt(8, senderType);
        message->sender = std::make_shared<CHistoryParticipant>(senderUri, r.GetString(3), senderType, r.GetString(9));
        loaded[r.GetInt64(0)] = {message, senderUri};
    }
    // The receiver rows, named as kHistoryRows names them so that the select's condition applies to each.
    for (zqDbReader q = connection.ExecuteQuery(
             L"SELECT H.Body, M.ReceiverUri, M.ReceiverName, P1.Type, P1.QuilloNum, M.Status, (" +
                 (select ? select->where : std::wstring(L"0")) +
                 L") FROM temp.HistoryPage H CROSS JOIN MessageBody B ON B.rowid = H.Body CROSS JOIN Message M ON "
                 L"M.MessageID = B.ID JOIN Player P1 ON P1.Uri = M.ReceiverUri JOIN Player P2 ON P2.Uri = "
                 L"B.SenderUri ORDER BY H.Body, M.rowid",
             select ? select->binder : zqDbBinder());
         q != zqDbReader(); q.Next()) {
        auto it = loaded.find(q.GetInt64(0));
        // Receiver rows of a body that the first statement did not deliver have no message to go
        // to.
        if (it == loaded.end()) continue;
        Loaded& entry = it->second;
        int inScope = 0;
        q.GetInt(6, inScope);
        // The rows come in M.rowid order within a body, so the first one in scope is the one with
        // the lowest rowid, the same choice SelectHistoryHits makes with MIN(M.rowid). Without a
        // select the column is the constant 0 and this never applies.
        if (inScope != 0 && !entry.inScope) {
            entry.inScope = true;
            q.GetInt(5, entry.status);
        }
        const std::wstring uri = q.GetString(1);
        // The sender is already in message->sender, so a message to oneself ends up with no
        // participants. The test comes after the status was taken, because such a row may be the
        // one in scope.
        if (uri == entry.senderUri) continue;
        int type = 0;
        q.GetInt(3, type);
        entry.message->participants.push_back(
            std::make_shared<CHistoryParticipant>(uri, q.GetString(2), type, q.GetString(4)));
    }
    connection.ExecuteNonQueryCached(L"DELETE FROM temp.HistoryPage");
    // The map is ordered by body id, so walking the hits is what restores the caller's order. Hits
    // whose body was not loaded are left out, and the page may then hold fewer messages than hits.
    for (const THistoryHit& hit : hits) {
        auto it = loaded.find(hit.body);
        if (it == loaded.end()) continue;
        // A body found by two selects appears twice, each with its own status.
        std::shared_ptr<CMessage>& first = it->second.message;
        // A count of 1 means that just the map holds the message, so this is its first use. Once
        // it is in the result the count is higher and a later hit gets a copy; otherwise setting
        // the status below would also change the earlier entry.
        auto message = first.use_count() == 1 ? first : std::make_shared<CMessage>(*first);
        message->status = select ? it->second.status : hit.status;
        messages.push_back(message);
    }
    return messages;
}

}  // namespace

// With no select given, each message takes the status stored in its hit.
std::vector<CMessagePtr> LoadHistoryMessages(zqDb& connection, const std::vector<THistoryHit>& hits) {
    return LoadMessages(connection, hits, nullptr);
}

// Turns the requested index into one that exists. With 45 messages and pages of 20, index 2 starts
// at row 40 and stays, while index 3 would start at row 60 and becomes (45 - 1) / 20 = 2. A
// negative index also asks for the last page, and an empty history gives page 0. The product is
// computed in 64 bits so that a large index cannot overflow.
int ClampHistoryPage(int64_t count, int pageIndex, int pageSize) {
    pageSize = std::max(pageSize, 1);
    // An index whose first row would lie at or past the end reads the last page.
    if (pageIndex < 0 || static_cast<int64_t>(pageIndex) * pageSize >= count) {
        pageIndex = static_cast<int>(std::max<int64_t>(count - 1, 0) / pageSize);
    }
    return pageIndex;
}

namespace {

QueryMessageResult HistoryPageResult(std::vector<CMessagePtr> messages, int64_t count, int pageIndex,
                                     int pageSize) {
    QueryMessageResult result;
    result.PageIndex = pageIndex;
    result.PageSize = pageSize;
    // Whole pages only: a total that fills its last page counts no empty page after it.
    const int64_t size = std::max(pageSize, 1);
    // Rounds up: with pages of 20, 45 messages give 64 / 20 = 3 pages and 40 give 59 / 20 = 2. No
    // messages give 0, which is raised to 1.
    result.PageCount = static_cast<int32_t>(std::max<int64_t>(1, (count + size - 1) / size));
    result.Messages = std::move(messages);
    return result;
}

// The index's answer: each select's count, the page's bodies across the selects, and the status of each page
// message's first row in its select's scope.
QueryMessageResult RunIndexSelects(zqDb& connection, const std::vector<THistorySelect>& selects, int pageIndex,
                                   int pageSize) {
    pageSize = std::max(pageSize, 1);
    std::vector<int64_t> counts;
    // Each select's documents, in memory this thread keeps for its searches (see HistoryKeywordDocuments).
    static thread_local std::vector<std::vector<int64_t>> found;
    // Grows but does not shrink, so the memory is reused by later searches. A slot can therefore
    // still hold an earlier search's documents; found[i] may be read just for selects that filled
    // it in this call.
    if (found.size() < selects.size()) found.resize(selects.size());
    int64_t total = 0;
    // Read once for both loops: the second loop must choose between counting and document list
    // exactly as the first did, or it would read a slot of found that was not filled.
    const bool removalsPending = !HistoryRemovedDocuments(connection).empty();
    for (size_t i = 0; i < selects.size(); ++i) {
        const THistoryIndexSelect select{selects[i].scope, selects[i].keyword, selects[i].outside};
        if (HistoryIndexCounts(select, removalsPending)) {
            counts.push_back(CountHistoryIndex(connection, select));
        } else {
            HistoryKeywordDocuments(connection, select, found[i]);
            counts.push_back(static_cast<int64_t>(found[i].size()));
        }
        total += counts.back();
    }
    // The page is clamped over the sum of the counts, as if the selects' results were one long
    // list. A message matching two selects counts in both.
    pageIndex = ClampHistoryPage(total, pageIndex, pageSize);
    int64_t first = static_cast<int64_t>(pageIndex) * pageSize;
    int64_t wanted = pageSize;
    std::vector<CMessagePtr> page;
    // Walks the selects until the page is full. With counts 30 and 50 and pages of 20, page 1
    // starts at row 20: the first select gives its rows 20 to 29, and the second gives its rows 0
    // to 9. For page 2 the first row, 40, lies past the first select, so 30 is subtracted and the
    // second gives its rows 10 to 29.
    for (size_t i = 0; i < selects.size() && wanted > 0; ++i) {
        if (first >= counts[i]) {
            first -= counts[i];
            continue;
        }
        std::vector<int64_t> bodies;
        const THistoryIndexSelect select{selects[i].scope, selects[i].keyword, selects[i].outside};
        if (HistoryIndexCounts(select, removalsPending)) {
            bodies = PageHistoryIndex(connection, select, first, wanted, counts[i]);
        } else {
            // Only the page's slice of the documents is mapped to bodies.
            const int64_t end = std::min(counts[i], first + wanted);
            bodies = HistoryDocumentBodies(connection, found[i].data() + first, static_cast<size_t>(end - first));
        }
        // Once a select has contributed, the page goes on at the very start of the next one.
        first = 0;
        wanted -= static_cast<int64_t>(bodies.size());
        std::vector<THistoryHit> hits;
        // The 0 is a placeholder: LoadMessages is given the select below and takes the status from
        // the receiver rows instead.
        for (int64_t body : bodies) hits.push_back({body, 0});
        std::vector<CMessagePtr> messages = LoadMessages(connection, hits, &selects[i]);
        page.insert(page.end(), messages.begin(), messages.end());
    }
    return HistoryPageResult(std::move(page), total, pageIndex, pageSize);
}

}  // namespace

// Cuts the page out of the full hit list before loading, so just the messages shown are read in
// full. The last page ends at the count: 45 hits in pages of 20 make page 2 the rows 40 to 44.
// With no hits the slice is empty and the result is page 0 of 1.
QueryMessageResult MakeHistoryPage(zqDb& connection, const std::vector<THistoryHit>& hits, int pageIndex,
                                   int pageSize) {
    pageSize = std::max(pageSize, 1);
    const int64_t count = static_cast<int64_t>(hits.size());
    pageIndex = ClampHistoryPage(count, pageIndex, pageSize);
    const int64_t first = static_cast<int64_t>(pageIndex) * pageSize;
    const int64_t end = std::min<int64_t>(count, first + pageSize);
    std::vector<THistoryHit> page;
    for (int64_t i = first; i < end; ++i) page.push_back(hits[static_cast<size_t>(i)]);
    return HistoryPageResult(LoadHistoryMessages(connection, page), count, pageIndex, pageSize);
}

// The index is used when the caller allows it, it is ready, and each select has a scope. One
// select without a scope sends the whole call to the scan, because the page and the total run
// across all selects and need one way of counting.
QueryMessageResult RunHistorySelects(zqDb& connection, const std::vector<THistorySelect>& selects, int pageIndex,
                                     int pageSize, bool useIndex) {
    bool indexed = useIndex && HistorySearchIndexReady(connection);
    for (const THistorySelect& select : selects) indexed = indexed && !select.scope.empty();
    if (indexed) return RunIndexSelects(connection, selects, pageIndex, pageSize);
    // The scan collects the id and status of all matches, since the total and a clamped index need
    // the full count; message contents are read later, for the page alone.
    std::vector<THistoryHit> all;
    for (const THistorySelect& select : selects) {
        std::vector<THistoryHit> hits = SelectHistoryHits(connection, select.where, select.binder);
        all.insert(all.end(), hits.begin(), hits.end());
    }
    return MakeHistoryPage(connection, all, pageIndex, pageSize);
}

// The player's rowid as decimal text, ready to be appended to a scope term. An empty text means
// the address has no Player row, which PlayerScope turns into a scope that matches nothing.
std::wstring HistoryPlayerKey(zqDb& connection, const std::wstring& uri) {
    zqDbReader r = connection.ExecuteQuery(L"SELECT rowid FROM Player WHERE Uri = ?", zqDbBinder::Bind(uri));
    return r == zqDbReader() ? std::wstring() : std::to_wstring(r.GetInt64(0));
}

namespace {

using Selects = std::vector<THistorySelect>;

// Posts a query task: selects(connection) says which messages; a failure logs and still completes with an empty
// page.
void PostQuery(CHistoryManagerImpl& impl, std::function<Selects(zqDb&)> selects, int pageIndex, int pageSize,
               const HistoryQueryCallback& callback, const wchar_t* summary, const wchar_t* detail) {
    // The summary and detail pointers are kept as they are until the task runs, so they must
    // outlive it; the callers here pass string literals.
    CHistoryManagerImpl::Task task;
    // One failure path serves both the abandoned task and a read that threw, so the caller gets
    // its callback either way. The inner lambda is mutable because the callback takes its result
    // by non-const reference.
    auto fail = [callback, pageSize] {
        QueryMessageResult empty;
        empty.PageIndex = -1;  // a failed read, told apart from an empty page
        empty.PageSize = pageSize;
        PostToHost([callback, empty]() mutable { callback(empty); });
    };
    task.kind = CHistoryManagerImpl::TaskKind::Read;
    task.abandon = fail;
    task.run = [&impl, selects = std::move(selects), pageIndex, pageSize, callback, summary, detail,
                fail](zqDb& connection) {
        // The selects are built inside the try, on the worker's connection: their player lookups
        // then see the saves queued earlier, and a failing lookup is reported like a failing
        // query.
        try {
            QueryMessageResult result =
                RunHistorySelects(connection, selects(connection), pageIndex, pageSize, impl.useSearchIndex.load());
            PostToHost([callback, result]() mutable { callback(result); });
        } catch (...) {
            zqsys::LogBizError3(L"History.Message", summary, detail);
            fail();
        }
    };
    impl.PostTask(std::move(task));
}

// Holds one placeholder, so the group must be bound once for each use of this condition. The
// column name goes into the SQL as it is.
std::wstring GroupCondition(const std::wstring& column) {
    return L"history_group_match(" + column + L", ?)";
}

// The scope expressions: one term, or either of two, for a player (nothing when it has no row).
std::wstring PlayerScope(zqDb& connection, const std::wstring& uri, const wchar_t* term,
                         const wchar_t* other = nullptr) {
    const std::wstring key = HistoryPlayerKey(connection, uri);
    if (key.empty()) return kHistoryScopeNothing;
    if (!other) return term + key;
    // The parentheses keep the alternatives together when a caller appends its kind scope. For a
    // player with rowid 42 and the terms "ps" and "pr" this gives "(ps42 OR pr42)".
    return L"(" + (term + key) + L" OR " + (other + key) + L")";
}

// The scope of a personal group given by number or whole address: number terms, or the player's terms.
std::wstring GroupScope(zqDb& connection, const std::wstring& group, const wchar_t* numberTerm,
                        const wchar_t* otherNumberTerm, const wchar_t* playerTerm, const wchar_t* otherPlayerTerm) {
    // A colon marks a whole address, which is looked up as a player. Otherwise an optional "PG" is
    // removed and the rest must be digits: "PG123" and "123" both give the number 123, while "PG"
    // alone or any other character gives the scope that matches nothing.
    if (group.find(L':') != std::wstring::npos) return PlayerScope(connection, group, playerTerm, otherPlayerTerm);
    std::wstring number = group;
    if (number.size() >= 2 && number.compare(0, 2, L"PG") == 0) number.erase(0, 2);
    if (number.empty() || number.find_first_not_of(L"0123456789") != std::wstring::npos) return kHistoryScopeNothing;
    if (!otherNumberTerm) return numberTerm + number;
    return L"(" + (numberTerm + number) + L" OR " + (otherNumberTerm + number) + L")";
}

// The kind part for scopes whose SQL condition binds HistoryMaskAll.
const std::wstring kAllKinds = HistoryKindScope(HistoryMaskAll);

}  // namespace

void CHistoryManagerImpl::QueryContactHistoryMessage(const CParticipantPtr& contact, int pageIndex, int pageSize,
                                                     const HistoryQueryCallback& callback) {
    // The user's address is refreshed on the host thread and copied below, because the lambda runs
    // on the worker and must not read the member.
    ownUri = CurrentUserUri();
    const std::wstring uri = contact ? ParticipantUriText(*contact) : std::wstring();
    const int32_t type = contact ? contact->GetParticipantType() : 0;
    const std::wstring self = ownUri;
    PostQuery(
        *this,
        [uri, type, self](zqDb& connection) -> Selects {
            // For the user's own address both sides must match. The either-side condition further
            // down would return all messages the user sent or received.
            if (uri == self) {
                return {{std::wstring(L"B.SenderUri = ? AND M.ReceiverUri = ? AND ") + kHistoryKindWithin,
                         zqDbBinder::Bind(uri, uri, int(HistoryMaskAll)), PlayerScope(connection, uri, L"x") + kAllKinds,
                         L""}};
            }
            if (type == HistoryParticipantGroup) {
                return {{std::wstring(L"M.ReceiverUri = ? AND P1.Type = ? AND M.Status <> 3 AND ") + kHistoryKindWithin,
                         zqDbBinder::Bind(uri, int(HistoryParticipantGroup), int(HistoryMaskAll)),
                         PlayerScope(connection, uri, L"lg") + kAllKinds, L""}};
            }
            // A conversation with one person: the person on either side, but no rows whose
            // receiver is a group, so what the person wrote in a group stays out.
            return {{std::wstring(L"(B.SenderUri = ? OR M.ReceiverUri = ?) AND P1.Type <> ? AND ") + kHistoryKindWithin,
                     zqDbBinder::Bind(uri, uri, int(HistoryParticipantGroup), int(HistoryMaskAll)),
                     PlayerScope(connection, uri, L"ps", L"pr") + kAllKinds, L""}};
        },
        pageIndex, pageSize, callback, L"Load", L"Load Messages 1");
}

void CHistoryManagerImpl::QueryMessagesByType(int32_t mask, int pageIndex, int pageSize,
                                              const HistoryQueryCallback& callback) {
    PostQuery(
        *this,
        [mask](zqDb&) -> Selects {
            // The mask is both bound in the SQL condition and built into the scope, so the two
            // ways of reading select the same kinds.
            return {{std::wstring(kHistoryKindWithin) + L" AND M.Status <> 3", zqDbBinder::Bind(int(mask)),
                     L"l" + HistoryKindScope(mask), L""}};
        },
        pageIndex, pageSize, callback, L"Load", L"Load Messages 2");
}

void CHistoryManagerImpl::QueryGroupHistoryMessage(const std::wstring& groupUri, int pageIndex, int pageSize,
                                                   const HistoryQueryCallback& callback) {
    const std::wstring self = ownUri;
    PostQuery(
        *this,
        [groupUri, self](zqDb& connection) -> Selects {
            if (groupUri == self) {
                return {{std::wstring(L"B.SenderUri = ? AND M.ReceiverUri = ? AND ") + kHistoryKindWithin,
                         zqDbBinder::Bind(groupUri, groupUri, int(HistoryMaskAll)),
                         PlayerScope(connection, groupUri, L"x") + kAllKinds, L""}};
            }
            // Group messages are found by their receiver, whoever sent them. The null arguments to
            // GroupScope say that there is no second, sender-side term.
            return {{GroupCondition(L"M.ReceiverUri") + L" AND P1.Type = ? AND M.Status <> 3 AND " + kHistoryKindWithin,
                     zqDbBinder::Bind(groupUri, int(HistoryParticipantGroup), int(HistoryMaskAll)),
                     GroupScope(connection, groupUri, L"ln", nullptr, L"lg", nullptr) + kAllKinds, L""}};
        },
        pageIndex, pageSize, callback, L"Load", L"Load Messages 1");
}

void CHistoryManagerImpl::QuerySelfSmsHistoryMessage(int pageIndex, int pageSize,
                                                     const HistoryQueryCallback& callback) {
    ownUri = CurrentUserUri();
    const std::wstring self = ownUri;
    PostQuery(
        *this,
        [self](zqDb& connection) -> Selects {
            // Messages to oneself are those with the user as both sender and receiver, hence the
            // address bound twice.
            return {{std::wstring(L"B.SenderUri = ? AND M.ReceiverUri = ? AND ") + kHistoryKindWithin,
                     zqDbBinder::Bind(self, self, int(HistoryMaskAll)), PlayerScope(connection, self, L"x") + kAllKinds,
                     L""}};
        },
        pageIndex, pageSize, callback, L"SearchMySelf", L"SearchMySelf");
}

void CHistoryManagerImpl::SearchContactsHistoryMessage(const std::vector<CParticipantPtr>& contacts,
                                                       const std::wstring& keyword, int pageIndex, int pageSize,
                                                       const HistoryQueryCallback& callback) {
    std::vector<std::wstring> uris;
    // The address texts are taken here on the host thread, so the worker does not touch the
    // participant objects. Null contacts are skipped; if none remain there are no selects and the
    // callback gets one empty page.
    for (const CParticipantPtr& contact : contacts) {
        if (contact) uris.push_back(ParticipantUriText(*contact));
    }
    PostQuery(
        *this,
        [uris, keyword](zqDb& connection) {
            // Each contact's matches in time order, the contacts one after another.
            Selects selects;
            for (const std::wstring& uri : uris) {
                // One select per contact keeps the contacts' results apart, so a message between
                // two of the given contacts appears under each. There is no condition on the
                // receiver's type, so messages a contact sent to a group are found as well.
                selects.push_back({L"(B.SenderUri = ? OR M.ReceiverUri = ?) AND M.Status <> 3 AND "
                                   L"history_contains(B.Body, ?)",
                                   zqDbBinder::Bind(uri, uri, keyword), PlayerScope(connection, uri, L"ls", L"lr"),
                                   keyword});
            }
            return selects;
        },
        pageIndex, pageSize, callback, L"Search", L"Search Messages 1");
}

void CHistoryManagerImpl::SearchMessagesByType(int32_t mask, const std::wstring& keyword, int pageIndex,
                                               int pageSize, const HistoryQueryCallback& callback) {
    PostQuery(
        *this,
        [mask, keyword](zqDb&) -> Selects {
            // The values are bound in the order of their placeholders, first the mask and then the
            // keyword. The same keyword is also handed to the index through the select.
            return {{std::wstring(kHistoryKindWithin) + L" AND M.Status <> 3 AND history_contains(B.Body, ?)",
                     zqDbBinder::Bind(int(mask), keyword), L"l" + HistoryKindScope(mask), keyword,
                     // Chats are most of a history: their searches drop the few documents outside the kinds.
                     (mask & 1) != 0 ? HistoryKindOutside(mask) : L""}};
        },
        pageIndex, pageSize, callback, L"Search", L"Search Messages 1");
}

void CHistoryManagerImpl::SearchGroupHistoryMessage(const std::wstring& groupUri, const std::wstring& keyword,
                                                    int pageIndex, int pageSize,
                                                    const HistoryQueryCallback& callback) {
    PostQuery(
        *this,
        [groupUri, keyword](zqDb& connection) -> Selects {
            // The group is bound twice, once for the sender's column and once for the receiver's,
            // and GroupScope likewise gets a pair of terms for each form of the group's address.
            return {{L"(" + GroupCondition(L"B.SenderUri") + L" OR " + GroupCondition(L"M.ReceiverUri") +
                         L") AND M.Status <> 3 AND history_contains(B.Body, ?)",
                     zqDbBinder::Bind(groupUri, groupUri, keyword),
                     GroupScope(connection, groupUri, L"gs", L"gr", L"ls", L"lr"), keyword}};
        },
        pageIndex, pageSize, callback, L"Search", L"Search Messages 1");
}

void CHistoryManagerImpl::SearchSelfSmsHistoryMessage(const std::wstring& keyword, int pageIndex, int pageSize,
                                                      const HistoryQueryCallback& callback) {
    ownUri = CurrentUserUri();
    const std::wstring self = ownUri;
    PostQuery(
        *this,
        [self, keyword](zqDb& connection) -> Selects {
            // Here rows of status 3 are excluded, which QuerySelfSmsHistoryMessage does not do;
            // the scope's term differs from that query's accordingly.
            return {{std::wstring(L"B.SenderUri = ? AND M.ReceiverUri = ? AND ") + kHistoryKindWithin +
                         L" AND M.Status <> 3 AND history_contains(B.Body, ?)",
                     zqDbBinder::Bind(self, self, int(HistoryMaskAll), keyword),
                     PlayerScope(connection, self, L"lx") + kAllKinds, keyword}};
        },
        pageIndex, pageSize, callback, L"Search", L"Search Messages 1");
}

void CHistoryManagerImpl::QueryHistoryGroupInfo(const HistoryGroupInfoCallback& callback) {
    // Builds its task directly because the result is a map and not a page. A failed or abandoned
    // read delivers an empty map, which the caller cannot tell from a history without groups.
    Task task;
    task.kind = TaskKind::Read;
    task.abandon = [callback] {
        PostToHost([callback] {
            std::map<std::wstring, std::wstring> empty;
            callback(empty);
        });
    };
    task.run = [callback](zqDb& connection) {
        std::map<std::wstring, std::wstring> groups;
        try {
            // The groups the history holds messages of: those the user wrote there (kind 0xF000) and those received
            // there, which are kept as instant messages whose receiver is the group.
            for (zqDbReader r = connection.ExecuteQuery(
                     std::wstring(L"SELECT Uri, Name FROM Player WHERE Uri IN (SELECT M.ReceiverUri") + kHistoryRows +
                         L"WHERE (B.MessageType = ? OR (B.MessageType = ? AND P1.Type = ?)) AND M.Status <> 3)",
                     zqDbBinder::Bind(int(HistoryKindGroupMessage), int(MessageTypeIm), int(HistoryParticipantGroup)));
                 r != zqDbReader(); r.Next()) {
                const std::wstring uri = r.GetString(0);
                // The key is the first run of digits in the address, so one beginning "PG123" is
                // listed under "123", and an address without digits is skipped. If two addresses
                // share a number, the name read last stays.
                const size_t start = uri.find_first_of(L"0123456789");
                if (start == std::wstring::npos) continue;
                const size_t end = uri.find_first_not_of(L"0123456789", start);
                groups[uri.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start)] =
                    r.GetString(1);
            }
        } catch (...) {
            // Drops the groups read before the failure, so that a partial list is not taken for
            // the whole.
            groups.clear();
        }
        PostToHost([callback, groups]() mutable { callback(groups); });
    };
    PostTask(std::move(task));
}

// Tries the sources from cheapest to dearest: the number stored with a history participant, then
// another participant's own address, then the Player row. A history participant without a stored
// number goes to the database even when it has an address. A null participant, a missing row or a
// database error gives an address object made without a number.
COvtUriPtr CHistoryManagerImpl::QueryQuilloNum(const CParticipantPtr& participant) {
    if (!participant) return std::make_shared<COvtUri>();
    if (auto* stored = dynamic_cast<const CHistoryParticipant*>(participant.get())) {
        if (!stored->GetQuilloNum().empty()) return std::make_shared<COvtUri>(stored->GetQuilloNum());
    } else if (!participant->Uri().GetText().empty()) {
        return participant->GetUri();
    }
    std::wstring number;
    if (db) {
        try {
            // In memory the worker uses this same connection, so the read takes a host turn; with
            // a file the host's connection is its own and the default turn holds nothing. The turn
            // is declared before the reader so that the reader is destroyed first, while the turn
            // is still held.
            WriteTurn turn = inMemory ? HostWriteTurn() : WriteTurn();
            zqDbReader r = db->ExecuteQuery(L"SELECT QuilloNum FROM Player WHERE Uri = ? LIMIT 1",
                                            zqDbBinder::Bind(ParticipantUriText(*participant)));
            if (r != zqDbReader()) number = r.GetString(0);
        } catch (const zqsys::zq_exception&) {
        }
    }
    return std::make_shared<COvtUri>(number);
}

}  // namespace zqbiz

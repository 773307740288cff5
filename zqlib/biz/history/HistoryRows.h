// Row-level helpers the history's tasks share: writing a message's rows, and the texts stored for times and
// participants. Worker thread (or the host's connection for the deletions).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "zqlib/biz/history/HistoryManager.h"

namespace zqbiz {

// The players an import has handled: each is looked up once per import and an existing row is left as it is.
// The URIs a failing record added are forgotten again with its savepoint (Forget).
struct THistoryImportPlayers {
    std::set<std::wstring> done;
    std::vector<std::wstring> added;  // since the current record began
    void Begin() { added.clear(); }
    void Forget() {
        for (const std::wstring& uri : added) done.erase(uri);
        added.clear();
    }
};

// The message time as stored: local time, "YYYY-MM-DD hh:mm:ss".
std::wstring FormatHistoryTime(int64_t time);
// The participant's URI text: its address text, else its user-id.
std::wstring ParticipantUriText(const CParticipant& participant);

// Stores or refreshes one Player row (with players, the import's once-only rule).
void SavePlayerRow(zqsys::zqsqlite3::zqDb& connection, const CHistoryManagerImpl::_Participant& participant,
                   THistoryImportPlayers* players);
// Writes one message's rows: a new message gets its body, players and receiver rows; a known one updates its
// receivers' status and gains the receivers it lacked. True when the body was new. Throws zqdb_error.
bool SaveMessageRows(zqsys::zqsqlite3::zqDb& connection, const CHistoryManagerImpl::_Message& message,
                     THistoryImportPlayers* players);

// The rows of the history as the view vMessage joins them, on the base tables (M: Message, B: MessageBody, P1: the
// receiver's Player, P2: the sender's), for conditions over those names.
inline constexpr const wchar_t* kHistoryRows =
    L" FROM Message M JOIN MessageBody B ON M.MessageID = B.ID JOIN Player P1 ON P1.Uri = M.ReceiverUri "
    L"JOIN Player P2 ON P2.Uri = B.SenderUri ";
// The kind condition: all of the row's kind bits within the bound mask.
inline constexpr const wchar_t* kHistoryKindWithin = L"B.MessageType = (B.MessageType & ?)";

// One message a query or search found: its body row and the status of its first row in scope.
struct THistoryHit {
    int64_t body = 0;
    int32_t status = 0;
};

// The messages with at least one row meeting where, in time order (ties in saving order).
std::vector<THistoryHit> SelectHistoryHits(zqsys::zqsqlite3::zqDb& connection, const std::wstring& where,
                                           const zqsys::zqsqlite3::zqDbBinder& binder);
// The messages of hits, in their order, with their senders and receivers (the sender itself left out).
std::vector<CMessagePtr> LoadHistoryMessages(zqsys::zqsqlite3::zqDb& connection,
                                             const std::vector<THistoryHit>& hits);
// The page index after clamping a negative or too large index to the last page.
int ClampHistoryPage(int64_t count, int pageIndex, int pageSize);
// The page of hits after clamping a negative or too large index to the last page.
QueryMessageResult MakeHistoryPage(zqsys::zqsqlite3::zqDb& connection, const std::vector<THistoryHit>& hits,
                                   int pageIndex, int pageSize);

// One part of a query's or search's result: the rows meeting where (over kHistoryRows, binder's values), and the
// same messages as the search index's scope expression with the keyword (an empty scope: only the scan serves).
struct THistorySelect {
    THistorySelect(std::wstring where_, zqsys::zqsqlite3::zqDbBinder binder_, std::wstring scope_,
                   std::wstring keyword_, std::wstring outside_ = {})
        : where(std::move(where_)),
          binder(std::move(binder_)),
          scope(std::move(scope_)),
          keyword(std::move(keyword_)),
          outside(std::move(outside_)) {}
    std::wstring where;
    zqsys::zqsqlite3::zqDbBinder binder;
    std::wstring scope;
    std::wstring keyword;
    std::wstring outside;  // see THistoryIndexSelect
};
// The page of the selects' messages, one select's after the other's: from the search index when it is built
// and useIndex holds, else by scanning.
QueryMessageResult RunHistorySelects(zqsys::zqsqlite3::zqDb& connection, const std::vector<THistorySelect>& selects,
                                     int pageIndex, int pageSize, bool useIndex);
// The Player row id of a URI as the scope terms name it; empty when the URI has no row.
std::wstring HistoryPlayerKey(zqsys::zqsqlite3::zqDb& connection, const std::wstring& uri);
// A scope expression that matches nothing.
inline constexpr const wchar_t* kHistoryScopeNothing = L"zz";

// Runs call on the host thread (through the host-thread queue).
void PostToHost(std::function<void()> call);

}  // namespace zqbiz

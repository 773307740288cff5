// Deletions: the host thread notes the doomed messages in HistoryPendingDeletion (synchronous, on its own
// connection), the worker removes them in chunks before its next task. Every deletion removes the bodies its
// messages leave without entries.
#include <algorithm>
#include <chrono>

#include "zqlib/biz/history/HistoryManager.h"
#include "zqlib/biz/history/HistoryRows.h"
#include "zqlib/biz/history/HistorySearchIndex.h"
#include "zqlib/sys/log/Log.h"

namespace zqbiz {
using zqsys::zqsqlite3::zqDb;
using zqsys::zqsqlite3::zqDbBinder;

namespace {
using Clock = std::chrono::steady_clock;

// Notes the messages whose ids the select gives for removal (every entry and the body of each) by the worker.
// Ids already pending, or of messages that are gone, are harmless: the worker removes what is left of them.
void DeleteMessages(zqDb& connection, const std::wstring& selectIds, const zqDbBinder& binder) {
    connection.ExecuteNonQuery(L"INSERT OR IGNORE INTO HistoryPendingDeletion(ID) " + selectIds, binder);
}

// Removes up to count pending messages (every entry and the body of each) in one write transaction and takes
// their ids off the pending list; gives how many ids it took.
int DeletePendingChunk(zqDb& connection, int count) {
    auto transaction = connection.BeginTransaction(true);
    connection.ExecuteNonQueryCached(L"CREATE TEMP TABLE IF NOT EXISTS HistoryDoomed(ID TEXT PRIMARY KEY)");
    connection.ExecuteNonQueryCached(
        L"CREATE TEMP TABLE IF NOT EXISTS HistoryDoomedBodies(Body INTEGER PRIMARY KEY)");
    connection.ExecuteNonQueryCached(L"DELETE FROM temp.HistoryDoomed");
    connection.ExecuteNonQueryCached(L"DELETE FROM temp.HistoryDoomedBodies");
    const int taken = connection.ExecuteNonQueryCached(
        L"INSERT INTO temp.HistoryDoomed SELECT ID FROM HistoryPendingDeletion ORDER BY rowid LIMIT ?",
        zqDbBinder::Bind(count));
    if (taken > 0) {
        connection.ExecuteNonQueryCached(L"INSERT INTO temp.HistoryDoomedBodies(Body) SELECT B.rowid FROM "
                                         L"temp.HistoryDoomed D CROSS JOIN MessageBody B ON B.ID = D.ID");
        // No body outlives its entries here, so no body's scope needs rewriting: the index rows go set-based,
        // then the bodies (in rowid order) and the entries without their triggers.
        CHistoryRemovalDeferral removal(connection);
        removal.Unindex(L"temp.HistoryDoomedBodies");
        connection.ExecuteNonQueryCached(
            L"DELETE FROM MessageBody WHERE rowid IN (SELECT Body FROM temp.HistoryDoomedBodies)");
        connection.ExecuteNonQueryCached(
            L"DELETE FROM Message WHERE MessageID IN (SELECT ID FROM temp.HistoryDoomed)");
        connection.ExecuteNonQueryCached(
            L"DELETE FROM HistoryPendingDeletion WHERE ID IN (SELECT ID FROM temp.HistoryDoomed)");
        connection.ExecuteNonQueryCached(L"DELETE FROM temp.HistoryDoomed");
        connection.ExecuteNonQueryCached(L"DELETE FROM temp.HistoryDoomedBodies");
    }
    if (!transaction->Commit()) throw zqsys::zqsqlite3::zqdb_error(zqsys::zqsqlite3::zqdb_error::kStatementFailed,
                                                                   L"pending deletion rolled back");
    return taken;
}

}  // namespace

void CHistoryManagerImpl::PostPendingDeletions() {
    Task task;
    // A read at teardown: it is left (the pending ids are durable) and the queued saves are written.
    task.kind = TaskKind::Read;
    task.ownTurns = true;
    task.run = [this](zqDb& connection) { FinishPendingDeletions(connection); };
    PostTask(std::move(task));
}

void CHistoryManagerImpl::FinishPendingDeletions(zqDb& connection) {
    int chunk = std::max(1, deletionChunk);
    for (;;) {
        // At teardown the rest waits for the next Initialize; the saves queued meanwhile go first.
        if (WorkerStopping()) return;
        Clock::time_point start;
        int taken = 0;
        try {
            // Each chunk in its own turn: a host deletion waits for one chunk at most.
            WriteTurn turn = WorkerWriteTurn();
            start = Clock::now();
            if (deletionChunkHook) deletionChunkHook();
            taken = DeletePendingChunk(connection, chunk);
        } catch (const zqsys::zq_exception& e) {
            // Left for the next deletion or Initialize.
            zqsys::LogBizError3(L"History.Message", L"Delete", e.ToString());
            return;
        }
        if (taken < chunk) break;
        // The next chunk is sized to about deletionChunkMs of work, growing at most twofold.
        const double ms = std::max(1.0, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        chunk = std::clamp(static_cast<int>(chunk * deletionChunkMs / ms), 1, std::min(2 * chunk, 5000));
    }
    // The removed bodies' text and grams documents go next.
    PostSearchIndexCleanup();
}

bool CHistoryManagerImpl::RunDeletion(const std::function<void(zqDb&)>& body, bool logFailure) {
    try {
        if (!db) throw zqsys::zqsqlite3::zqdb_error(zqsys::zqsqlite3::zqdb_error::DatabaseGone());
        // After the worker's current write transaction; the worker begins no other until this one ended.
        WriteTurn turn = HostWriteTurn();
        auto transaction = db->BeginTransaction(true);
        body(*db);
        if (transaction->Commit()) {
            // The pending messages, then the removed bodies' text and grams documents, go on the worker.
            PostPendingDeletions();
            return true;
        }
    } catch (const zqsys::zq_exception&) {
    }
    if (logFailure) zqsys::LogBizError3(L"History.Message", L"Delete", L"Delete Message Error");
    return false;
}

bool CHistoryManagerImpl::DeleteContactsHistoryMessage(const std::vector<CParticipantPtr>& participants) {
    ownUri = CurrentUserUri();
    std::vector<std::wstring> uris;
    for (const CParticipantPtr& participant : participants) {
        if (participant) uris.push_back(ParticipantUriText(*participant));
    }
    const std::wstring self = ownUri;
    return RunDeletion(
        [&uris, &self](zqDb& connection) {
            for (const std::wstring& uri : uris) {
                if (uri != self && HistorySearchIndexReady(connection)) {
                    // The messages the contact received are found through the search index's scope.
                    const std::wstring key = HistoryPlayerKey(connection, uri);
                    DeleteMessages(connection,
                                   std::wstring(L"SELECT B.ID FROM MessageBody B WHERE B.SenderUri = ? AND ") +
                                       kHistoryKindWithin +
                                       L" UNION SELECT B.ID FROM MessageBody B WHERE B.rowid IN (SELECT Body FROM "
                                       L"HistorySearchTerms WHERE Doc IN (SELECT rowid FROM HistorySearchScope WHERE "
                                       L"HistorySearchScope MATCH ?)) AND " +
                                       kHistoryKindWithin,
                                   zqDbBinder::Bind(uri, int(HistoryMaskAll),
                                                    key.empty() ? std::wstring(kHistoryScopeNothing) : L"ar" + key,
                                                    int(HistoryMaskAll)));
                } else if (uri != self) {
                    // A message sent by or to the contact loses all its entries, the other receivers' too.
                    DeleteMessages(connection,
                                   std::wstring(L"SELECT B.ID FROM MessageBody B WHERE B.SenderUri = ? AND ") +
                                       kHistoryKindWithin +
                                       L" UNION SELECT M.MessageID FROM Message M JOIN MessageBody B ON B.ID = "
                                       L"M.MessageID WHERE M.ReceiverUri = ? AND " + kHistoryKindWithin,
                                   zqDbBinder::Bind(uri, int(HistoryMaskAll), uri, int(HistoryMaskAll)));
                } else {
                    DeleteMessages(connection,
                                   std::wstring(L"SELECT M.MessageID FROM Message M JOIN MessageBody B ON B.ID = "
                                                L"M.MessageID WHERE B.SenderUri = ? AND M.ReceiverUri = ? AND ") +
                                       kHistoryKindWithin,
                                   zqDbBinder::Bind(uri, uri, int(HistoryMaskAll)));
                }
            }
        },
        true);
}

bool CHistoryManagerImpl::DeleteHistoryMessage(const std::wstring& id) {
    return RunDeletion(
        [&id](zqDb& connection) {
            connection.ExecuteNonQuery(L"DELETE FROM [Message] WHERE [MessageID] = ?", zqDbBinder::Bind(id));
            connection.ExecuteNonQuery(L"DELETE FROM [MessageBody] WHERE [ID] = ?", zqDbBinder::Bind(id));
        },
        true);
}

bool CHistoryManagerImpl::ClearHistoryMessage(int32_t type) {
    return RunDeletion(
        [type](zqDb& connection) {
            if (type == MessageTypeSystem) {
                // System messages stay, marked deleted: queries and searches skip them, Initialize keeps them.
                connection.ExecuteNonQuery(
                    L"UPDATE [Message] SET [Status] = 3 WHERE [MessageID] IN (SELECT [ID] FROM [MessageBody] WHERE "
                    L"[MessageType] = [MessageType] & ?)",
                    zqDbBinder::Bind(int(type)));
                return;
            }
            DeleteMessages(connection, std::wstring(L"SELECT B.ID FROM MessageBody B WHERE ") + kHistoryKindWithin,
                           zqDbBinder::Bind(int(type)));
        },
        true);
}

bool CHistoryManagerImpl::DeleteGroupHistoryMessage(const std::wstring& groupUri) {
    return RunDeletion(
        [&groupUri](zqDb& connection) {
            DeleteMessages(connection,
                           L"SELECT M.MessageID FROM Message M JOIN MessageBody B ON B.ID = M.MessageID WHERE "
                           L"history_group_match(B.SenderUri, ?) OR history_group_match(M.ReceiverUri, ?)",
                           zqDbBinder::Bind(groupUri, groupUri));
        },
        false);
}

bool CHistoryManagerImpl::DeleteSelfSmsHistoryMessage() {
    const std::wstring self = CurrentUserUri();
    return RunDeletion(
        [&self](zqDb& connection) {
            DeleteMessages(connection,
                           L"SELECT M.MessageID FROM Message M JOIN MessageBody B ON B.ID = M.MessageID WHERE "
                           L"B.SenderUri = ? AND M.ReceiverUri = ?",
                           zqDbBinder::Bind(self, self));
        },
        false);
}

}  // namespace zqbiz

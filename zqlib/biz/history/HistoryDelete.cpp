// Deletions (host thread, synchronous, on the host's own connection). Every deletion removes the bodies its
// messages leave without entries.
#include "zqlib/biz/history/HistoryManager.h"
#include "zqlib/biz/history/HistoryRows.h"
#include "zqlib/biz/history/HistorySearchIndex.h"
#include "zqlib/sys/log/Log.h"

namespace zqbiz {
using zqsys::zqsqlite3::zqDb;
using zqsys::zqsqlite3::zqDbBinder;

namespace {

// Deletes the messages whose ids the select gives (every entry and the body of each).
void DeleteMessages(zqDb& connection, const std::wstring& selectIds, const zqDbBinder& binder) {
    connection.ExecuteNonQueryCached(L"CREATE TEMP TABLE IF NOT EXISTS HistoryDoomed(ID TEXT PRIMARY KEY)");
    connection.ExecuteNonQueryCached(
        L"CREATE TEMP TABLE IF NOT EXISTS HistoryDoomedBodies(Body INTEGER PRIMARY KEY)");
    connection.ExecuteNonQueryCached(L"DELETE FROM temp.HistoryDoomed");
    connection.ExecuteNonQueryCached(L"DELETE FROM temp.HistoryDoomedBodies");
    connection.ExecuteNonQuery(L"INSERT OR IGNORE INTO temp.HistoryDoomed " + selectIds, binder);
    connection.ExecuteNonQueryCached(L"INSERT INTO temp.HistoryDoomedBodies(Body) SELECT B.rowid FROM "
                                     L"temp.HistoryDoomed D CROSS JOIN MessageBody B ON B.ID = D.ID");
    // No body outlives its entries here, so no body's scope needs rewriting: the index rows go set-based, then
    // the bodies (in rowid order) and the entries without their triggers.
    CHistoryRemovalDeferral removal(connection);
    removal.Unindex(L"temp.HistoryDoomedBodies");
    connection.ExecuteNonQueryCached(
        L"DELETE FROM MessageBody WHERE rowid IN (SELECT Body FROM temp.HistoryDoomedBodies)");
    connection.ExecuteNonQueryCached(L"DELETE FROM Message WHERE MessageID IN (SELECT ID FROM temp.HistoryDoomed)");
    connection.ExecuteNonQueryCached(L"DELETE FROM temp.HistoryDoomed");
    connection.ExecuteNonQueryCached(L"DELETE FROM temp.HistoryDoomedBodies");
}

}  // namespace

bool CHistoryManagerImpl::RunDeletion(const std::function<void(zqDb&)>& body, bool logFailure) {
    try {
        if (!db) throw zqsys::zqsqlite3::zqdb_error(zqsys::zqsqlite3::zqdb_error::DatabaseGone());
        // After the worker's current write transaction; the worker begins no other until this one ended.
        WriteTurn turn = HostWriteTurn();
        auto transaction = db->BeginTransaction(true);
        body(*db);
        if (transaction->Commit()) {
            // The removed bodies' text and grams documents go on the worker.
            PostSearchIndexCleanup();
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
                                       L" UNION SELECT B.ID FROM MessageBody B WHERE B.rowid IN (SELECT rowid & "
                                       L"1073741823 FROM HistorySearchScope WHERE HistorySearchScope MATCH ?) AND " +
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

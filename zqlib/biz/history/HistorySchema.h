// The history file's schema: the statements that create its tables, index and views (kept exactly, since other
// clients' files are read by the same names and column positions), the search index our queries add, and the SQL
// functions every history connection registers.
#pragma once

#include "zqlib/sys/db/zqDb.h"

namespace zqbiz {

inline constexpr const wchar_t* kCreateVersion = L"CREATE TABLE Version( Version INTEGER)";
inline constexpr const wchar_t* kInsertVersion = L"INSERT INTO [Version] ([Version]) VALUES (3)";
inline constexpr const wchar_t* kCreatePlayer =
    L"CREATE TABLE Player( Uri VARCHAR(256) PRIMARY KEY, Name VARCHAR(256), Type INTEGER,QuilloNum VARCHAR(256))";
inline constexpr const wchar_t* kCreateMessageBody =
    L"CREATE TABLE MessageBody( ID VARCHAR(64) PRIMARY KEY,SenderUri VARCHAR(256),SenderName VARCHAR(256),Body "
    L"VARCHAR(1000),Extend VARCHAR(1000),MessageType INTEGER,Time DATETIME)";
inline constexpr const wchar_t* kCreateMessageBodyIndex = L"CREATE INDEX Index_MessageBody ON MessageBody(SenderUri)";
inline constexpr const wchar_t* kCreateMessage =
    L"CREATE TABLE Message(MessageID VARCHAR(64),ReceiverUri VARCHAR(256),ReceiverName VARCHAR(256),Status "
    L"INTEGER,PRIMARY KEY (MessageID, ReceiverUri))";
inline constexpr const wchar_t* kCreateVMessage =
    L"CREATE VIEW vMessage AS SELECT MessageBody.ID AS ID, MessageBody.SenderUri AS SenderUri , "
    L"MessageBody.SenderName AS SenderName , Message.ReceiverUri AS ReceiverUri , Message.ReceiverName AS "
    L"ReceiverName , MessageBody.Body AS Body , MessageBody.Extend AS Extend, MessageBody.MessageType AS "
    L"MessageType , Message.Status AS Status , MessageBody.[Time] AS [Time] , P2.[Type] AS SenderType , "
    L"P1.[Type] AS ReceiverType,P2.[QuilloNum] AS SenderQuillo,P1.[QuilloNum] AS ReceiverQuillo FROM Message "
    L"INNER JOIN MessageBody ON Message.MessageID = MessageBody.ID INNER JOIN Player P1 ON Message.ReceiverUri = "
    L"P1.Uri INNER JOIN Player P2 ON MessageBody.SenderUri = P2.Uri ";
inline constexpr const wchar_t* kCreateVPlayerRef =
    L"CREATE VIEW vPlayerRef AS SELECT COUNT(MessageBody.SenderUri) + COUNT(Message.ReceiverUri) AS RefCount, "
    L"Player.Uri AS Uri FROM Player LEFT OUTER JOIN MessageBody ON Player.Uri = MessageBody.SenderUri LEFT OUTER "
    L"JOIN Message ON Player.Uri = Message.ReceiverUri GROUP BY Player.Uri";

// The ids of messages a deletion removes but the worker has not yet (see CHistoryManagerImpl::PostPendingDeletions);
// made where the file is opened, outside the search index's layout.
inline constexpr const wchar_t* kCreatePendingDeletion =
    L"CREATE TABLE IF NOT EXISTS HistoryPendingDeletion(ID TEXT PRIMARY KEY)";

// Adds the search index the queries, searches and deletions use (HistorySearchIndex.h); idempotent. False when
// an older file's bodies still wait to be indexed.
bool CreateHistoryIndexes(zqsys::zqsqlite3::zqDb& db);

// How long a history connection waits for a lock held by another connection.
inline constexpr int kHistoryBusyTimeoutMs = 10000;

// Registers history_group_match(uri, group) and the search index's functions on the connection: 1 when uri is the personal group's address.
// A group given as a full address ("scheme:...") matches only that text; otherwise the group is its number
// (with or without a leading "PG") and uri matches when "PG" followed by exactly that number (no further
// digit) occurs in it, so PG12 never matches PG123, a contact or a mobile number holding 12.
void RegisterHistoryFunctions(zqsys::zqsqlite3::zqDb& db);
// The same rule in C++.
bool HistoryGroupMatch(const std::wstring& uri, const std::wstring& group);

}  // namespace zqbiz

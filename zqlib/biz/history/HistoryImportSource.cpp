/*
 * Reads another history database and rebuilds messages from its joined rows, one row per receiver.
 * A successful Open leaves the connection and the table names that CheckImportTables tests.
 * ListRows then fills an ordered list of row keys, and ReadMessages walks it from a position kept
 * between calls, fetching texts one row at a time. ReadMessages relies on ListRows for the order
 * as well as for knowing whether the QuilloNum column exists. LoadAllMessages runs both steps and
 * converts the result.
 */
#include "zqlib/biz/history/HistoryImportSource.h"

#include <sqlite3.h>

#include <cstdint>

#include "zqlib/biz/history/HistoryRows.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/DateTime.h"
#include "zqlib/sys/util/TimeValue.h"

namespace zqbiz {
using zqsys::zqsqlite3::zqDb;
using zqsys::zqsqlite3::zqDbBinder;
using zqsys::zqsqlite3::zqdb_error;
using zqsys::zqsqlite3::zqDbOpenMode;
using zqsys::zqsqlite3::zqDbReader;

bool CHistoryImportSource::Open(const std::wstring& path) {
    Close();
    try {
        m_db.emplace(path, zqDbOpenMode::ReadOnly);
        // The settings below must precede ListTables, the first query on the file.
        if (auto impl = m_db->Impl().lock()) {
            sqlite3* connection = impl->Connection();
            // The file's schema is not ours: its views and triggers may call no function with side effects, and
            // no value larger than a refused text (with room for its UTF-8 form) is ever loaded.
            sqlite3_db_config(connection, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
            sqlite3_db_config(connection, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
            sqlite3_db_config(connection, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
            // A UTF-8 character takes at most 4 bytes, hence the factor: 4 * 1048576 + 1024 =
            // 4195328 bytes. SQLite reports an error for a longer value.
            sqlite3_limit(connection, SQLITE_LIMIT_LENGTH, 4 * kMaxImportText + 1024);
        }
        ListTables();
        return true;
    } catch (const zqsys::zq_exception&) {
        Close();
        return false;
    }
}

// Can be called repeatedly; Open uses it both to drop an earlier file and to clean up after a
// failure.
void CHistoryImportSource::Close() {
    m_rows.clear();
    m_next = 0;
    m_db.reset();
    m_tableNames.clear();
}

void CHistoryImportSource::ListTables() {
    m_tableNames.clear();
    for (zqDbReader r = m_db->ExecuteQuery(
             L"SELECT [Name], [type] FROM [SQLITE_MASTER] WHERE ([type] = 'table') OR ([type] = 'view')");
         r != zqDbReader(); r.Next()) {
        m_tableNames[r.GetString(0)] = r.GetString(1);
    }
}

bool CHistoryImportSource::CheckImportTables() const {
    if (!m_db) return false;
    for (const wchar_t* table : {L"Player", L"MessageBody", L"Message"}) {
        // The map keys are case-sensitive, and a view named like one of these tables is rejected.
        // For vMessage mere presence is enough.
        auto it = m_tableNames.find(table);
        if (it == m_tableNames.end() || it->second != L"table") return false;
    }
    return m_tableNames.count(L"vMessage") != 0;
}

void CHistoryImportSource::ListRows() {
    m_rows.clear();
    m_next = 0;
    int columns = 0;
    // Selecting a column the file lacks would make the whole statement fail, so its presence is
    // checked before ReadMessages builds its SQL.
    m_db->ExecuteQuery(L"SELECT COUNT(*) FROM pragma_table_info('Player') WHERE name = 'QuilloNum'").GetInt(0, columns);
    m_hasQuilloNum = columns > 0;
    // Only keys and times are read here, never a text.
    for (zqDbReader r = m_db->ExecuteQuery(std::wstring(L"SELECT M.rowid, B.ID") + kHistoryRows +
                                           L"WHERE M.Status <> 3 ORDER BY B.Time, B.rowid, M.rowid");
         r != zqDbReader(); r.Next()) {
        // Sorting by time and then body row keeps the rows of one body adjacent. ReadMessages
        // needs this, since it groups only neighbouring rows with equal ids.
        m_rows.push_back(TRow{r.GetInt64(0), r.GetString(1)});
    }
}

bool CHistoryImportSource::ReadMessages(size_t count, std::vector<CHistoryManagerImpl::MessagePtr>& out,
                                        int& refused) {
    // Empty literals stand in for a missing QuilloNum, so columns 12 and 13 exist either way and
    // the reads below need no second case.
    const std::wstring sql =
        std::wstring(L"SELECT B.ID, B.SenderUri, B.SenderName, M.ReceiverUri, M.ReceiverName, B.Body, B.Extend, "
                     L"B.MessageType, M.Status, B.Time, P2.Type, P1.Type, ") +
        (m_hasQuilloNum ? L"P2.QuilloNum, P1.QuilloNum" : L"'', ''") + kHistoryRows + L"WHERE M.rowid = ?";
    auto participant = [](const std::wstring& uri, const std::wstring& name, int type, const std::wstring& number) {
        auto record = std::make_shared<CHistoryManagerImpl::_Participant>();
        record->Uri = uri;
        record->Name = name;
        record->Type = type;
        // Without a stored number, the one in the address is used.
        record->QuilloNum = number.empty() ? COvtUri(uri).GetNumber() : number;
        return record;
    };
    size_t started = 0;
    const std::wstring* currentId = nullptr;
    CHistoryManagerImpl::MessagePtr current;
    bool currentRefused = false;
    while (m_next < m_rows.size()) {
        const TRow& row = m_rows[m_next];
        if (!currentId || row.id != *currentId) {
            // A read stops only where a new message starts, so no message is split between calls.
            // With count 2 and row ids A A B C, it returns at C without advancing, and the next
            // call begins there. Refused messages count too, so out may gain fewer than count,
            // even none, while the result is true.
            if (started == count) return true;  // the next message starts: this read ends before it
            ++started;
            currentId = &row.id;
            current.reset();
            currentRefused = false;
        }
        // Advancing before the row is read keeps a failing row from being read again.
        ++m_next;
        if (currentRefused) continue;
        try {
            // The key is bound as an int; a larger one would be cut down and could name another
            // row.
            if (row.rowid > INT32_MAX || row.rowid < INT32_MIN) {
                throw zqdb_error(zqdb_error::kStatementFailed, L"row out of range");
            }
            zqDbReader r = m_db->ExecuteQuery(sql, zqDbBinder::Bind(static_cast<int>(row.rowid)));
            // A row that yields nothing is passed over without being counted as refused.
            if (r == zqDbReader()) continue;
            // Body, sender and time come from the first row read; later rows of the message add
            // only a receiver and the status.
            if (!current) {
                const std::wstring body = r.GetString(5);
                const std::wstring extend = r.GetString(6);
                // The sizes are in wide characters: 1048576 pass, one more refuses the message.
                if (body.size() > static_cast<size_t>(kMaxImportText) ||
                    extend.size() > static_cast<size_t>(kMaxImportText)) {
                    throw zqdb_error(zqdb_error::kStatementFailed, L"text too long");
                }
                current = std::make_shared<CHistoryManagerImpl::_Message>();
                current->ID = r.GetString(0);
                current->Body = body;
                current->Extend = extend;
                r.GetInt(7, current->MessageType);
                zqsys::TimeValue time;
                // A time that does not parse does not refuse the message; a substitute value is
                // stored.
                current->Time = zqsys::ParseDateTime(r.GetString(9), time) ? time.GetCount()
                                                                            : zqsys::GetTickCountMs().GetCount();
                int senderType = 0;
                r.GetInt(10, senderType);
                current->Sender = participant(r.GetString(1), r.GetString(2), senderType, r.GetString(12));
                // Added before its receivers are known; the pointer is shared, so later rows still
                // complete this entry.
                out.push_back(current);
            }
            int receiverType = 0;
            r.GetInt(11, receiverType);
            current->Receivers.push_back(participant(r.GetString(3), r.GetString(4), receiverType, r.GetString(13)));
            // The last row of a message decides its status.
            r.GetInt(8, current->Status);
        } catch (const zqsys::zq_exception&) {
            // A message with a row that cannot be read is left out whole.
            ++refused;
            currentRefused = true;
            // The failure may come before the message was added, when the last entry belongs to an
            // earlier message, hence the comparison. Setting currentRefused skips its remaining
            // rows, so refused grows by one per message.
            if (current && !out.empty() && out.back() == current) out.pop_back();
            current.reset();
        }
    }
    // The final messages may have been added in this same call, so callers must use out even when
    // the result is false.
    return false;
}

// Needs a successful Open. Starts again from the first row, whatever was read before.
std::vector<CMessagePtr> CHistoryImportSource::LoadAllMessages() {
    std::vector<CMessagePtr> messages;
    try {
        ListRows();
        std::vector<CHistoryManagerImpl::MessagePtr> records;
        int refused = 0;
        // ReadMessages appends, so records collects all chunks; the refused count is not passed
        // on.
        while (ReadMessages(1000, records, refused)) {
        }
        for (const auto& record : records) {
            auto message = std::make_shared<CMessage>();
            message->messageId = record->ID;
            message->text = record->Body;
            message->extension = record->Extend;
            message->kind = record->MessageType;
            message->status = record->Status;
            message->time = record->Time;
            message->sender = std::make_shared<CHistoryParticipant>(record->Sender->Uri, record->Sender->Name,
                                                                    record->Sender->Type, record->Sender->QuilloNum);
            for (const auto& receiver : record->Receivers) {
                message->participants.push_back(std::make_shared<CHistoryParticipant>(
                    receiver->Uri, receiver->Name, receiver->Type, receiver->QuilloNum));
            }
            messages.push_back(message);
        }
    } catch (const zqsys::zq_exception&) {
        // The error is logged and the messages converted so far are returned; a failure in
        // ListRows gives an empty list.
        zqsys::LogBizError3(L"History.Message", L"Load", L"Load Messages 3");
    }
    return messages;
}

}  // namespace zqbiz

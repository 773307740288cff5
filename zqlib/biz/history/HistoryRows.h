// Row-level helpers the history's tasks share: writing a message's rows, and the texts stored for times and
// participants. Worker thread (or the host's connection for the deletions).
#pragma once

#include <cstdint>
#include <set>
#include <string>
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
// receivers' status and gains the receivers it lacked. Throws zqdb_error.
void SaveMessageRows(zqsys::zqsqlite3::zqDb& connection, const CHistoryManagerImpl::_Message& message,
                     THistoryImportPlayers* players);

}  // namespace zqbiz

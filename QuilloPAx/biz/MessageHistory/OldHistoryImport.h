// The one-time import of the older client's history database (msg.db in its per-user folder). A reader thread
// runs quillo-oldhistory (the key on its standard input, the file opened read-only and never changed) and turns
// its rows into import records; the UI thread hands them to the core in batches of at most 1,000. msg.db is
// deleted only after a complete read whose batches all succeeded; otherwise it stays for the next try, and rows
// imported twice keep one copy, as each row's id is derived from its content. One import at a time; a logout
// stops it (no core call follows). A backup copy msgBackup.db is made first.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <zqlib/zqlib.h>

#include "QuilloPAx/oldhistory/OldHistoryFrames.h"

// Values of the older client's databases, declared once with their defaults.
struct OldHistorySettings {
    // Follows the service number in the text whose digest keys the database (9 characters).
    std::wstring keySuffix = L"#QlHist09";
    // The key: this text with the digest's 32 upper-case hexadecimal digits at "%s" (28 fixed characters).
    std::string keyTemplate = "quillo-old-db:%s:history-key-1";
    // The reader program; empty: quillo-oldhistory beside the running program.
    std::string tool;
    int timeoutMs = 60000;
};
OldHistorySettings& GetOldHistorySettings();

// The user and the addresses the history knows people by.
struct OldHistoryIdentity {
    int32_t agent = 0;
    std::wstring number;                              // the service number: the folder's name and the key's start
    std::map<std::wstring, std::wstring> addresses;   // service number to address (the user's and the contacts')
};

// A converted row, owning its texts.
struct OldHistoryMessage {
    std::wstring id, body, senderUri, senderName, groupId, groupName;
    int32_t type = 0;
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::vector<std::pair<std::wstring, std::wstring>> receivers;  // name, address
};

namespace OldHistoryImport {

// The database key for a service number (never logged).
std::string MakeKey(const std::wstring& number);
// Converts the reader's rows; rows of other kinds, bad group ids and times that have no local time are left out.
std::vector<OldHistoryMessage> Convert(const std::wstring& number, const std::map<std::wstring, std::wstring>& addresses,
                                       const std::vector<quillo::oldhistory::OldHistoryRow>& rows);
// The folder of a user's older history; empty for a number that cannot be a folder name.
std::wstring UserFolder(const std::wstring& number);
// Starts the import when the user's msg.db is there and no import runs.
void Start(const OldHistoryIdentity& identity);
bool Running();
// Hands converted rows to the core in batches, then deletes file when every batch succeeded (the UI thread's
// part of Start).
void ImportConverted(int32_t agent, const std::string& file, std::vector<OldHistoryMessage> messages);
// Stops the running import: nothing more reaches the core and msg.db stays.
void Stop();

}  // namespace OldHistoryImport

// quillo-oldhistory <file>: reads the older client's encrypted history read-only and writes the rows of its
// "msgs" table as records on standard output (OldHistoryFrames.h). The key arrives on standard input (at most
// 1,024 bytes, one trailing newline dropped), never on the command line. The file is never written: no rekey, no
// journal. Only a plain table "msgs" is read (a view or virtual table of that name is refused), with a statement
// of our own. The exit status equals the end record's status.
#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "QuilloPAx/oldhistory/OldHistoryFrames.h"

namespace {

using namespace quillo::oldhistory;

bool WriteAll(const std::string& bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
}

int Finish(sqlite3* db, uint32_t status) {
    if (db) sqlite3_close(db);
    WriteAll(EncodeOldHistoryEnd(status));
    std::fflush(stdout);
    return static_cast<int>(status);
}

std::string Column(sqlite3_stmt* statement, int column) {
    const unsigned char* text = sqlite3_column_text(statement, column);
    if (!text) return {};
    const int bytes = sqlite3_column_bytes(statement, column);
    return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(bytes));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return Finish(nullptr, OldHistoryUsage);
    std::string key;
    char buffer[512];
    for (ssize_t n; (n = ::read(0, buffer, sizeof buffer)) != 0;) {
        if (n < 0) return Finish(nullptr, OldHistoryBadKey);
        key.append(buffer, static_cast<size_t>(n));
        if (key.size() > kOldHistoryMaxKey + 1) return Finish(nullptr, OldHistoryBadKey);
    }
    if (!key.empty() && key.back() == '\n') key.pop_back();
    if (key.empty() || key.size() > kOldHistoryMaxKey) return Finish(nullptr, OldHistoryBadKey);

    sqlite3* db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        return Finish(db, OldHistoryUnreadable);
    }
    sqlite3_key(db, key.data(), static_cast<int>(key.size()));
    std::memset(key.data(), 0, key.size());
    sqlite3_stmt* statement = nullptr;
    // The first read tells a wrong key or a file that is no database.
    if (sqlite3_prepare_v2(db, "SELECT type, sql FROM sqlite_master WHERE name = 'msgs'", -1, &statement, nullptr) !=
        SQLITE_OK) {
        return Finish(db, OldHistoryUnreadable);
    }
    int step = sqlite3_step(statement);
    if (step != SQLITE_ROW && step != SQLITE_DONE) {
        sqlite3_finalize(statement);
        return Finish(db, OldHistoryUnreadable);
    }
    const bool plainTable = step == SQLITE_ROW && Column(statement, 0) == "table" &&
                            Column(statement, 1).rfind("CREATE VIRTUAL", 0) == std::string::npos;
    sqlite3_finalize(statement);
    if (!plainTable) return Finish(db, OldHistoryNoTable);

    if (sqlite3_prepare_v2(db,
                           "select MsgShowType, SenderUserId, SenderName, MsgText, OtherReceiverUserId, "
                           "OtherReceiverName, SendTime from msgs",
                           -1, &statement, nullptr) != SQLITE_OK) {
        return Finish(db, OldHistoryReadError);
    }
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        OldHistoryRow row;
        row.showType = Column(statement, 0);
        row.senderUserId = Column(statement, 1);
        row.senderName = Column(statement, 2);
        row.text = Column(statement, 3);
        row.receiverUserIds = Column(statement, 4);
        row.receiverNames = Column(statement, 5);
        row.sendTime = sqlite3_column_int64(statement, 6);
        for (const std::string* text : {&row.showType, &row.senderUserId, &row.senderName, &row.text,
                                        &row.receiverUserIds, &row.receiverNames}) {
            if (text->size() > kOldHistoryMaxText) {
                sqlite3_finalize(statement);
                return Finish(db, OldHistoryReadError);
            }
        }
        if (!WriteAll(EncodeOldHistoryRow(row))) {
            sqlite3_finalize(statement);
            return Finish(db, OldHistoryReadError);
        }
    }
    sqlite3_finalize(statement);
    return Finish(db, step == SQLITE_DONE ? OldHistoryOk : OldHistoryReadError);
}

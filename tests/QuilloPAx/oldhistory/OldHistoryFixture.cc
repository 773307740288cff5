// Makes keyed fixtures of the older client's history for the tests (linked against SQLCipher, like the tool):
// quillo_oldhistory_fixture <file> <key> rows|nomsgs|view|hostile|big|many|pair
// (many: 100,000 chat, file and group rows, a second apart; pair: a chat of the demo users 900001 and 900002 and a
// row of another kind)
#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <cstring>
#include <string>

// Builds one keyed SQLite database per run: the mode only picks which SQL is appended to a script,
// and the whole script runs once at the end. The exit code tells the failing stage: 1 for the
// argument count, 2 for opening, 3 for an unmatched mode, 4 for the SQL.
int main(int argc, char** argv) {
    if (argc != 4) return 1;
    sqlite3* db = nullptr;
    if (sqlite3_open(argv[1], &db) != SQLITE_OK) return 2;
    // The key must be set before the first statement touches the database, or the pages would not
    // be written under it.
    sqlite3_key(db, argv[2], static_cast<int>(std::strlen(argv[2])));
    const std::string mode = argv[3];
    // Every mode creates this table, so "nomsgs" still yields a real encrypted database.
    std::string sql =
        "CREATE TABLE other(x); INSERT INTO other VALUES (1);";
    // The inserts name no columns and so depend on this order.
    const std::string table =
        "CREATE TABLE msgs(MsgShowType TEXT, SenderUserId TEXT, SenderName TEXT, MsgText TEXT, "
        "OtherReceiverUserId TEXT, OtherReceiverName TEXT, SendTime INTEGER);";
    if (mode == "rows") {
        // The receiver list has an empty middle entry, so its three parts do not line up with the
        // two names. 4102444800 exceeds a signed 32-bit integer.
        sql += table +
               "INSERT INTO msgs VALUES ('PCMSG', '13800138000@old.example', 'Alice', '你好, Bob', "
               "'13900139000@old.example;;13700137000', 'Bob;Carol', 1262304000);"
               "INSERT INTO msgs VALUES ('PCGROUP', '13900139000', 'Bob', 'group text', 'PG12345678', 'Team', "
               "1262304060);"
               "INSERT INTO msgs VALUES ('TRANSFILE', '13800138000', 'Alice', 'file.txt', '', '', 4102444800);"
               "INSERT INTO msgs VALUES ('OTHER', NULL, NULL, NULL, NULL, NULL, NULL);";
    } else if (mode == "pair") {
        sql += table +
               "INSERT INTO msgs VALUES ('PCMSG', '900002', '小红', '旧版里的问候', '900001', '小明', 1262304000);"
               "INSERT INTO msgs VALUES ('PCMSG', '900001', '小明', '旧版里的回答', '900002', '小红', 1262304060);"
               "INSERT INTO msgs VALUES ('OTHER', NULL, NULL, NULL, NULL, NULL, NULL);";
    } else if (mode == "view") {
        // Here msgs is a view over an empty table with untyped columns.
        sql += "CREATE TABLE real(MsgShowType, SenderUserId, SenderName, MsgText, OtherReceiverUserId, "
               "OtherReceiverName, SendTime); CREATE VIEW msgs AS SELECT * FROM real;";
    } else if (mode == "big") {
        // TEXT affinity leaves a blob unconverted, so MsgText holds 2,000,000 zero bytes as a
        // blob.
        sql += table + "INSERT INTO msgs VALUES ('PCMSG', '1', 'A', zeroblob(2000000), '2', 'B', 0);";
    } else if (mode == "many") {
        // For example, i = 10 gives a PCGROUP row to Team at 1262304010, and i = 11 a TRANSFILE
        // row to Bob.
        sql += table +
               "INSERT INTO msgs WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
               "SELECT CASE i % 10 WHEN 0 THEN 'PCGROUP' WHEN 1 THEN 'TRANSFILE' ELSE 'PCMSG' END, "
               "'13800138000@old.example', 'Alice', '第' || i || '条消息', "
               "CASE i % 10 WHEN 0 THEN 'PG1234567890' ELSE '13900139000' END, "
               "CASE i % 10 WHEN 0 THEN 'Team' ELSE 'Bob' END, 1262304000 + i FROM n;";
    } else if (mode != "nomsgs") {
        return 3;
    }
    char* error = nullptr;
    // Execution stops at the first error; rerunning on a finished file fails at CREATE TABLE other
    // and returns 4.
    const int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    sqlite3_free(error);
    sqlite3_close(db);
    return result == SQLITE_OK ? 0 : 4;
}

// Opening, creating and upgrading the history file.
#include <sys/stat.h>

#include <fstream>

#include "tests/support/LogCapture.h"
#include "tests/zqlib/biz/history/HistoryFixture.h"

namespace quillo::test {
namespace {

// The schema of a client of version 2: no QuilloNum, a view of twelve columns.
void WriteVersion2File(const std::filesystem::path& file, const wchar_t* version) {
    // SQLite creates a missing database file but not a missing folder, so the folder has to exist
    // before the connection opens. The connection is local to this function and is gone before a
    // test calls Initialize.
    std::filesystem::create_directories(file.parent_path());
    zqDb old(zqsys::Utf8ToWide(file.string()));
    old.ExecuteNonQuery(L"CREATE TABLE Version( Version INTEGER)");
    // A null version leaves the table present but empty, a third starting state beside "2" and
    // "3".
    if (version) old.ExecuteNonQuery(std::wstring(L"INSERT INTO Version VALUES (") + version + L")");
    old.ExecuteNonQuery(L"CREATE TABLE Player( Uri VARCHAR(256) PRIMARY KEY, Name VARCHAR(256), Type INTEGER)");
    old.ExecuteNonQuery(L"CREATE TABLE MessageBody( ID VARCHAR(64) PRIMARY KEY,SenderUri VARCHAR(256),SenderName "
                        L"VARCHAR(256),Body VARCHAR(1000),Extend VARCHAR(1000),MessageType INTEGER,Time DATETIME)");
    old.ExecuteNonQuery(L"CREATE TABLE Message(MessageID VARCHAR(64),ReceiverUri VARCHAR(256),ReceiverName "
                        L"VARCHAR(256),Status INTEGER,PRIMARY KEY (MessageID, ReceiverUri))");
    // This view yields the single column ID, so ViewColumns can tell an untouched view (1) from a
    // rebuilt one (14).
    old.ExecuteNonQuery(L"CREATE VIEW vMessage AS SELECT MessageBody.ID AS ID FROM Message INNER JOIN MessageBody "
                        L"ON Message.MessageID = MessageBody.ID");
    // One existing row lets the upgrade test check that Player is altered in place and keeps its
    // data.
    old.ExecuteNonQuery(L"INSERT INTO Player VALUES ('sip:1@x', 'one', 0)");
}

int ViewColumns(zqDb& db) {
    int count = 0;
    for (zqDbReader r = db.ExecuteQuery(L"PRAGMA table_info(vMessage)"); r != zqDbReader(); r.Next()) ++count;
    return count;
}

TEST_F(HistoryTest, NewFileHoldsTheSchemaInWalModeOnlyForItsUser) {
    LogCapture log;
    ASSERT_TRUE(History().Initialize());
    const std::wstring all = log.Finish();
    for (const wchar_t* line : {L"Begin Initialize", L"CREATE TABLE Player", L"CREATE TABLE MessageBody",
                                L"CREATE INDEX Index_MessageBody", L"CREATE TABLE Message", L"CREATE VIEW vMessage",
                                L"CREATE VIEW vPlayerRef"}) {
        EXPECT_NE(all.find(line), std::wstring::npos) << zqsys::WideToUtf8(line);
    }
    // The Version table exists, as the checks below show, but its creation does not appear in the
    // log.
    EXPECT_EQ(all.find(L"CREATE TABLE Version"), std::wstring::npos);

    // The Part's objects, and besides them only the search index's (its tables, their shadow tables, the state
    // table, the index of documents and the triggers) and the history's own list of pending deletions.
    std::vector<std::wstring> names;
    std::vector<std::wstring> search;
    std::vector<std::wstring> own;
    for (zqDbReader r = Impl().db->ExecuteQuery(L"SELECT name, type FROM sqlite_master ORDER BY name");
         r != zqDbReader(); r.Next()) {
        const std::wstring name = r.GetString(0);
        if (name.rfind(L"HistorySearch", 0) == 0) {
            // The full-text tables' shadow tables carry an underscore suffix and are SQLite's own
            // detail, so they are left out. Only tables are filtered this way: an index or trigger
            // with an underscore in its name would still be listed and fail the comparison.
            if (r.GetString(1) != L"table" || name.find(L'_') == std::wstring::npos) search.push_back(name);
        } else if (name.find(L"HistoryPendingDeletion") != std::wstring::npos) {
            // A substring search rather than a prefix test, because the automatic index of the
            // primary key starts with sqlite_autoindex_.
            own.push_back(name);
        } else {
            names.push_back(name);
        }
    }
    // The order is SQLite's binary one: capitals sort before small letters, and MessageBody_1
    // comes before Message_1 because 'B' (0x42) is less than '_' (0x5F). A new object must be
    // inserted at its sorted place.
    const std::vector<std::wstring> expected = {L"Index_MessageBody", L"Message", L"MessageBody", L"Player",
                                                L"Version", L"sqlite_autoindex_MessageBody_1",
                                                L"sqlite_autoindex_Message_1", L"sqlite_autoindex_Player_1",
                                                L"vMessage", L"vPlayerRef"};
    EXPECT_EQ(names, expected);
    const std::vector<std::wstring> searchObjects = {
        L"HistorySearchBodyAdded",  L"HistorySearchBodyChanged",  L"HistorySearchBodyRemoved",
        L"HistorySearchEntryAdded", L"HistorySearchEntryChanged", L"HistorySearchEntryRemoved",
        L"HistorySearchGrams",      L"HistorySearchRemoved",      L"HistorySearchScope",
        L"HistorySearchState",      L"HistorySearchTerms",        L"HistorySearchTermsDoc",
        L"HistorySearchText"};
    EXPECT_EQ(search, searchObjects);
    EXPECT_EQ(own, (std::vector<std::wstring>{L"HistoryPendingDeletion",
                                              L"sqlite_autoindex_HistoryPendingDeletion_1"}));
    EXPECT_EQ(Count(L"SELECT Version FROM Version"), 3);
    EXPECT_EQ(Count(L"SELECT COUNT(*) FROM Version"), 1);
    EXPECT_EQ(ViewColumns(*Impl().db), 14);
    EXPECT_EQ(Impl().db->ExecuteQuery(L"PRAGMA journal_mode").GetString(0), L"wal");
    // Unlike WAL mode, which is stored in the file, this setting belongs to the connection, so it
    // is read on the history's own one.
    EXPECT_EQ(Count(L"PRAGMA synchronous"), 1);  // NORMAL

    struct stat info {};
    ASSERT_EQ(::stat(File().c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A second call while open executes nothing.
    LogCapture again;
    EXPECT_TRUE(History().Initialize());
    EXPECT_EQ(again.Finish().find(L"CREATE"), std::wstring::npos);
}

TEST_F(HistoryTest, UpgradesVersion2AndRebuildsTheView) {
    WriteVersion2File(File(), L"2");
    ASSERT_TRUE(History().Initialize());
    EXPECT_EQ(Count(L"SELECT Version FROM Version"), 3);
    // The query needs the new column to exist, and the count of 1 shows that the old row survived
    // with no value in it.
    EXPECT_EQ(Count(L"SELECT COUNT(*) FROM Player WHERE QuilloNum IS NULL AND Name = 'one'"), 1);
    EXPECT_EQ(ViewColumns(*Impl().db), 14);
}

TEST_F(HistoryTest, Version3RebuildsTheViewWithoutAlter) {
    WriteVersion2File(File(), L"3");
    LogCapture log;
    // The view of a file at version 3 is made again; the ALTER is not tried, so the old Player stays as it is.
    ASSERT_TRUE(History().Initialize());
    // The logged text accompanies the ALTER step, so its absence shows that the step was skipped.
    EXPECT_EQ(log.Finish().find(L"增加Quillo号字段"), std::wstring::npos);
    EXPECT_EQ(Count(L"SELECT COUNT(*) FROM pragma_table_info('Player') WHERE name = 'QuilloNum'"), 0);
}

// With no version row the ALTER runs and version 3 is recorded, yet the view keeps its one column,
// unlike in the two tests above.
TEST_F(HistoryTest, EmptyVersionTableGetsItsRowAndKeepsItsView) {
    WriteVersion2File(File(), nullptr);
    LogCapture log;
    ASSERT_TRUE(History().Initialize());
    EXPECT_NE(log.Finish().find(L"增加Quillo号字段"), std::wstring::npos);
    EXPECT_EQ(Count(L"SELECT Version FROM Version"), 3);
    EXPECT_EQ(Count(L"SELECT COUNT(*) FROM pragma_table_info('Player') WHERE name = 'QuilloNum'"), 1);
    EXPECT_EQ(ViewColumns(*Impl().db), 1);
}

TEST_F(HistoryTest, WithoutUserIdNothingOpens) {
    zqbiz::AccountRecord account = Manager().GetLoginManager().GetAccount();
    account.internalId.clear();
    Manager().GetLoginManager().SetAccount(account);
    LogCapture log;
    EXPECT_FALSE(History().Initialize());
    EXPECT_NE(log.Finish().find(L"CHistoryManager::Initialize() Failed"), std::wstring::npos);
    // File() builds its path from the harness's constant user id, not from the account, so it
    // still names the usual place after the id was cleared.
    EXPECT_FALSE(std::filesystem::exists(File()));
}

TEST_F(HistoryTest, DamagedFileIsSetAsideAndAFreshHistoryStarts) {
    std::filesystem::create_directories(File().parent_path());
    const std::string garbage(8192, 'x');
    // The temporary stream closes at the end of the statement, so all 8192 bytes are on disk
    // before Initialize reads them. They lack SQLite's header, so the file is no database.
    std::ofstream(File(), std::ios::binary) << garbage;
    std::filesystem::path bak = File();
    bak += ".bak";
    // With .bak already taken, the damaged file has to go to .bak2 instead of replacing the
    // earlier copy.
    std::ofstream(bak, std::ios::binary) << "earlier";
    ASSERT_TRUE(History().Initialize());
    EXPECT_EQ(Count(L"SELECT Version FROM Version"), 3);
    std::filesystem::path second = File();
    second += ".bak2";
    std::ifstream in(second, std::ios::binary);
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, garbage);
}

TEST_F(HistoryTest, LockedFileIsLeftUntouched) {
    std::filesystem::create_directories(File().parent_path());
    zqDb other(zqsys::Utf8ToWide(File().string()));
    other.ExecuteNonQuery(L"CREATE TABLE Other(a)");
    // In rollback-journal mode an exclusive transaction keeps other connections from even reading,
    // so Initialize meets a valid but locked file, which must not be treated like a damaged one.
    other.ExecuteNonQuery(L"BEGIN EXCLUSIVE");
    other.ExecuteNonQuery(L"INSERT INTO Other VALUES (1)");
    LogCapture log;
    EXPECT_FALSE(History().Initialize());
    EXPECT_NE(log.Finish().find(L"Connect to DB"), std::wstring::npos);
    // The lock is released only after Initialize has failed.
    other.ExecuteNonQuery(L"COMMIT");
    std::filesystem::path bak = File();
    bak += ".bak";
    EXPECT_FALSE(std::filesystem::exists(bak));
    // Still the default journal mode: the failed attempt did not switch the file to WAL.
    EXPECT_EQ(other.ExecuteQuery(L"PRAGMA journal_mode").GetString(0), L"delete");
}

TEST_F(HistoryTest, WithoutDataFolderTheHistoryLivesInMemory) {
    // The folder is cleared before Initialize, which settles where the database lives.
    zqbiz::SetDataFolder(L"");
    ASSERT_TRUE(History().Initialize());
    EXPECT_EQ(Impl().dbPath, L":memory:");
    ASSERT_TRUE(History().SaveMessage(Message(L"m1", L"hello", Party(kOwnUri), {Party(L"sip:2@x")})));
    // The save is carried out by the worker, so counting without this wait could come too early
    // and find no row.
    Flush();
    EXPECT_EQ(Count(L"SELECT COUNT(*) FROM vMessage"), 1);
}

}  // namespace
}  // namespace quillo::test

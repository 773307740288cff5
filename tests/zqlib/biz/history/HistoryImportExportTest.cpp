// Imports of message records and of other history files; exports as a database copy and as text files.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "tests/support/LogCapture.h"
#include "tests/zqlib/biz/history/HistoryFixture.h"

namespace quillo::test {
namespace {

namespace fs = std::filesystem;

// Drives history transfers end to end: records are saved or built, an import or export runs
// through the history manager, and its result code is checked together with what reached the
// database or the disk. The imports and exports are asynchronous; AwaitCode hands in the callback
// and returns the code it was given, with 0 for success. Checks then go straight to the tables
// through Count, or compare whole histories through Dump. SetUp has to run first, since the tests
// need both an initialized history and the scratch folder that holds their transfer files.
class HistoryTransfer : public HistoryTest {
  protected:
    void SetUp() override {
        HistoryTest::SetUp();
        ASSERT_TRUE(History().Initialize());
        folder = agent->dataFolder / "transfer";
        fs::create_directories(folder);
    }
    // The assertion returns from this helper alone: a failed save marks the test as failed, but
    // its remaining lines still run.
    void Save(const zqbiz::CMessagePtr& message) { ASSERT_TRUE(History().SaveMessage(message)); }
    std::wstring W(const fs::path& path) { return zqsys::Utf8ToWide(path.string()); }
    // Every entry of the view, in a fixed order, as one text.
    static std::wstring Dump(zqDb& db) {
        std::wstring all;
        // A message to several receivers gives one row for each, so ID alone would leave their
        // order open; sorting by ReceiverUri as well makes two dumps of equal histories compare
        // equal. A default-constructed reader marks the end of the rows.
        for (zqDbReader r = db.ExecuteQuery(
                 L"SELECT ID, SenderUri, SenderName, ReceiverUri, ReceiverName, Body, Extend, MessageType, Status, "
                 L"Time, SenderType, ReceiverType, SenderQuillo, ReceiverQuillo FROM vMessage ORDER BY ID, "
                 L"ReceiverUri");
             r != zqDbReader(); r.Next()) {
            // The bound 14 is the number of columns selected above and must change with them.
            for (int i = 0; i < 14; ++i) all += r.GetString(i) + L"|";
            all += L"\n";
        }
        return all;
    }
    fs::path folder;
};

TEST_F(HistoryTransfer, ImportingRecordsTwiceAddsNothingAndAFailingRecordRollsBackAlone) {
    auto me = Party(kOwnUri, L"Me", 1);
    std::vector<zqbiz::CMessagePtr> messages;
    for (int i = 0; i < 300; ++i) {
        messages.push_back(Message(L"i" + std::to_wstring(i), L"text", me, {Party(L"sip:200@x", L"Two")}));
    }
    EXPECT_EQ(AwaitCode([&](auto cb) { History().ImportHistoryMessages(messages, cb); }), 0);
    // The same IDs again still count as success, and the total below must stay at 300 rather than
    // become 600.
    EXPECT_EQ(AwaitCode([&](auto cb) { History().ImportHistoryMessages(messages, cb); }), 0);
    EXPECT_EQ(Count(L"SELECT COUNT(*) FROM Message"), 300);
    // A record whose statements fail (a trigger refuses its text) is rolled back alone; the import reports 2.
    Impl().db->ExecuteNonQuery(
        L"CREATE TRIGGER refuse BEFORE INSERT ON MessageBody WHEN NEW.Body = 'boom' BEGIN SELECT RAISE(ABORT, 'no'); END");
    LogCapture log;
    // The failing record stands in the middle, so ok2 shows that the import carries on after a
    // rollback. ok2 also names the receiver that first appeared in the rolled back record, so
    // nothing left over from that record may spoil it.
    const std::vector<zqbiz::CMessagePtr> mixed = {
        Message(L"ok1", L"fine", me, {Party(L"sip:new1@x")}), Message(L"bad", L"boom", me, {Party(L"sip:new2@x")}),
        Message(L"ok2", L"fine", me, {Party(L"sip:new2@x")})};
    EXPECT_EQ(AwaitCode([&](auto cb) { History().ImportHistoryMessages(mixed, cb); }), 2);
    EXPECT_EQ(Count(L"SELECT COUNT(*) FROM vMessage WHERE ID IN ('ok1', 'ok2')"), 2);
    EXPECT_EQ(Count(L"SELECT COUNT(*) FROM MessageBody WHERE ID = 'bad'"), 0);
    EXPECT_TRUE(log.WaitFor(L"Save HistoryMessage Error"));
}

TEST_F(HistoryTransfer, ImportRefusesMissingForeignAndHostileFiles) {
    EXPECT_EQ(AwaitCode([&](auto cb) { History().ImportHistoryFromFdb(W(folder / "missing.dat"), cb); }), 1);
    // SQLite creates a missing file when it opens it for writing with creation allowed, so a
    // failed import must not leave an empty database behind.
    EXPECT_FALSE(fs::exists(folder / "missing.dat"));
    EXPECT_EQ(AwaitCode([&](auto cb) { History().ImportHistoryFromFdb(L"", cb); }), 1);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // import reads it.
    std::ofstream(folder / "text.dat") << "just some text, no database at all";
    EXPECT_EQ(AwaitCode([&](auto cb) { History().ImportHistoryFromFdb(W(folder / "text.dat"), cb); }), 2);
    {
        zqDb noView(W(folder / "noview.dat"));
        noView.ExecuteNonQuery(L"CREATE TABLE Player(Uri, Name, Type, QuilloNum)");
        noView.ExecuteNonQuery(L"CREATE TABLE MessageBody(ID, SenderUri, SenderName, Body, Extend, MessageType, Time)");
        noView.ExecuteNonQuery(L"CREATE TABLE Message(MessageID, ReceiverUri, ReceiverName, Status)");
        // SQLite compares table names without case, so a query on vMessage would find this table;
        // the file must be refused all the same.
        noView.ExecuteNonQuery(L"CREATE TABLE vmessage(a)");  // differs in case only
    }
    EXPECT_EQ(AwaitCode([&](auto cb) { History().ImportHistoryFromFdb(W(folder / "noview.dat"), cb); }), 2);
    // A file whose tables are views over a function with side effects: nothing of it runs.
    {
        zqDb hostile(W(folder / "hostile.dat"));
        hostile.ExecuteNonQuery(L"CREATE TABLE Player(Uri, Name, Type, QuilloNum)");
        hostile.ExecuteNonQuery(L"CREATE TABLE MessageBody(ID, SenderUri, SenderName, Body, Extend, MessageType, Time)");
        // The view offers the same column names as a real Message table, so a check of names alone
        // would let it through.
        hostile.ExecuteNonQuery(L"CREATE VIEW Message AS SELECT fts3_tokenizer('simple', x'4141414141414141') AS "
                                L"MessageID, '' AS ReceiverUri, '' AS ReceiverName, 0 AS Status");
        hostile.ExecuteNonQuery(L"CREATE VIEW vMessage AS SELECT fts3_tokenizer('simple', x'4141414141414141')");
    }
    EXPECT_EQ(AwaitCode([&](auto cb) { History().ImportHistoryFromFdb(W(folder / "hostile.dat"), cb); }), 2);
    // Covers the whole test: none of the refused files may have left a row.
    EXPECT_EQ(Count(L"SELECT COUNT(*) FROM MessageBody"), 0);
}

TEST_F(HistoryTransfer, AnExportReimportedEqualsItsSourceAndHugeTextsAreRefused) {
    auto me = Party(kOwnUri, L"Me", 1);
    // Two receivers make two entries of one message, so the round trip also covers the one-to-many
    // case.
    Save(Message(L"a", L"first 你好", me, {Party(L"sip:200@x", L"Two"), Party(L"sip:300@x", L"Three")}, 1,
                 L"2024-05-01 10:00:00", 1));
    Save(Message(L"b", L"to group", me, {Party(L"sip:PG5@x", L"Group", 8)}, 0xF000, L"2024-05-02 10:00:00", 2));
    Save(Message(L"c", L"sms", me, {me}, 4, L"2024-05-03 10:00:00"));
    Save(Message(L"d", L"incoming", Party(L"tel:13800000000", L"Mobile"), {me}, 0x1000000, L"2024-05-04 10:00:00"));
    const fs::path copy = folder / "copy.dat";
    EXPECT_EQ(AwaitCode([&](auto cb) { History().ExportHistoryToFdb(W(copy), cb); }), 0);
    // Read after the export has reported, when the saves queued ahead of it are in the database.
    const std::wstring source = Dump(*Impl().db);

    // Into a fresh history: the same entries.
    Manager().SetHistoryManager(std::make_unique<CHistoryManager>(agent->id, agent->session.get()));
    // The order matters: the old manager is replaced, then its file is removed, and Initialize
    // starts with no file. Otherwise the old entries would still be there and the comparison would
    // prove nothing.
    fs::remove(File());
    ASSERT_TRUE(History().Initialize());
    EXPECT_EQ(AwaitCode([&](auto cb) { History().ImportHistoryFromFdb(W(copy), cb); }), 0);
    EXPECT_EQ(Dump(*Impl().db), source);

    // A body of 100 MiB in the other file is refused with its message; the rest comes in.
    {
        zqDb big(W(copy));
        // 104857600 is 100 * 1024 * 1024 characters of one byte each. This must run before the
        // next statement, which turns the ID a into a2.
        big.ExecuteNonQuery(L"UPDATE MessageBody SET Body = printf('%.*c', 104857600, 'x') WHERE ID = 'a'");
        // The IDs a to d are already in the history from the first import; as a2 to d2 they count
        // as new messages. The Message rows get the same suffix so that they still belong to their
        // bodies.
        big.ExecuteNonQuery(L"UPDATE MessageBody SET ID = ID || '2'");
        big.ExecuteNonQuery(L"UPDATE Message SET MessageID = MessageID || '2'");
    }
    EXPECT_EQ(AwaitCode([&](auto cb) { History().ImportHistoryFromFdb(W(copy), cb); }), 2);
    // The underscore stands for exactly one character, so this counts b2, c2 and d2.
    EXPECT_EQ(Count(L"SELECT COUNT(*) FROM MessageBody WHERE ID LIKE '_2'"), 3);
    EXPECT_EQ(Count(L"SELECT COUNT(*) FROM MessageBody WHERE ID = 'a2'"), 0);
}

TEST_F(HistoryTransfer, ACopyTakenWhileSavesStreamHoldsEverySaveQueuedBeforeIt) {
    auto me = Party(kOwnUri, L"Me", 1);
    auto two = Party(L"sip:200@x");
    for (int i = 0; i < 1500; ++i) Save(Message(L"m" + std::to_wstring(i), L"x", me, {two}));
    int code = -1;
    bool done = false;
    // Not awaited here, so that the next 1500 saves are queued while the export is still
    // outstanding. The callback writes to locals of this test, which therefore pumps until done is
    // set.
    History().ExportHistoryToFdb(W(folder / "copy.dat"), [&](int c) {
        code = c;
        done = true;
    });
    for (int i = 1500; i < 3000; ++i) Save(Message(L"m" + std::to_wstring(i), L"x", me, {two}));
    ASSERT_TRUE(AgentHarness::Pump([&] { return done; }, 120000));
    EXPECT_EQ(code, 0);
    zqDb copy(W(folder / "copy.dat"), zqsys::zqsqlite3::zqDbOpenMode::ReadOnly);
    EXPECT_EQ(copy.ExecuteQuery(L"PRAGMA integrity_check").GetString(0), L"ok");
    // Exactly 1500: the saves queued before the export are all in the copy, and none of the later
    // ones.
    EXPECT_EQ(copy.ExecuteQuery(L"SELECT COUNT(*) FROM MessageBody").GetString(0), L"1500");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Nothing but the finished copy may remain, so a temporary or journal file beside it fails the
    // test.
    EXPECT_EQ(names, std::vector<std::string>{"copy.dat"});
    struct stat info {};
    ASSERT_EQ(::stat((folder / "copy.dat").c_str(), &info), 0);
    // The mask drops the file type bits; what is left must give access to the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A target folder that does not exist: 3.
    EXPECT_EQ(AwaitCode([&](auto cb) { History().ExportHistoryToFdb(W(folder / "no" / "copy.dat"), cb); }), 3);
}

// The files of the one export folder below target, by name, with their contents.
std::map<std::string, std::string> ExportedFiles(const fs::path& target) {
    // Keyed by bare file name, so files of the same name in two export folders would overwrite
    // each other; call it while target holds one folder.
    std::map<std::string, std::string> files;
    for (const auto& dir : fs::directory_iterator(target)) {
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            std::ifstream in(entry.path(), std::ios::binary);
            files[entry.path().filename().string()] =
                std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }
    }
    return files;
}

// Counts CR LF pairs only. A bare line feed inside a message text is not counted, so "a\nb\r\n" is
// one line.
size_t Lines(const std::string& text) {
    size_t count = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++count;
    return count;
}

TEST_F(HistoryTransfer, TextExportSplitsPerThousandAndNamesFilesSafely) {
    auto me = Party(kOwnUri, L"Me", 1);
    auto base = Party(L"sip:200@x", L"base", 0);
    for (int i = 0; i < 2500; ++i) {
        wchar_t time[32];
        // One message a minute: i = 1440 gives 2024-05-02 00:00 and the last, i = 2499, gives
        // 2024-05-02 17:39. The times rise with i, which fixes the order in the files.
        std::swprintf(time, 32, L"2024-05-%02d %02d:%02d:00", 1 + i / 1440, (i / 60) % 24, i % 60);
        // Even numbers come from base and odd ones go to base, so both directions have to end up
        // in the same conversation.
        Save(Message(L"m" + std::to_wstring(i), L"line " + std::to_wstring(i), i % 2 ? me : base, {i % 2 ? base : me},
                     1, time));
    }
    Save(Message(L"s1", L"note\nto self", me, {me}, 4, L"2024-06-01 08:09:10"));
    // Two participants share the name silent and are told apart by their addresses. In the third
    // name from the end, the dots, slashes and the control character each become an underscore;
    // the empty name leaves the address alone as file name.
    const std::vector<zqbiz::CParticipantPtr> participants = {
        Party(L"sip:200@x", L"base", 0), me, Party(L"sip:999@x", L"silent", 0), Party(L"sip:998@x", L"../evil/x\x01", 0),
        Party(L"sip:997@x", L"", 5), Party(L"sip:996@x", L"silent", 0)};
    const fs::path target = folder / "text";
    EXPECT_EQ(AwaitCode([&](auto cb) { History().ExportHistoryToTextFiles(participants, W(target), cb); }), 0);
    const std::map<std::string, std::string> files = ExportedFiles(target);
    std::vector<std::string> names;
    for (const auto& [name, content] : files) names.push_back(name);
    // In byte order, as the map sorts them: "." comes before "0", so the unnumbered first part
    // precedes 001, and the Chinese name comes last.
    const std::vector<std::string> expected = {"___evil_x_(sip:998@x).txt", "base(sip:200@x).txt",
                                               "base(sip:200@x)001.txt", "base(sip:200@x)002.txt",
                                               "silent(sip:996@x).txt", "silent(sip:999@x).txt",
                                               "sip:997@x.txt", "给自己发短信记录.txt"};
    EXPECT_EQ(names, expected);
    // 2500 messages split into 1000, 1000 and 500.
    EXPECT_EQ(Lines(files.at("base(sip:200@x).txt")), 1000u);
    EXPECT_EQ(Lines(files.at("base(sip:200@x)001.txt")), 1000u);
    EXPECT_EQ(Lines(files.at("base(sip:200@x)002.txt")), 500u);
    // A participant without messages still gets a file, an empty one.
    EXPECT_EQ(files.at("silent(sip:999@x).txt"), "");
    EXPECT_EQ(files.at("给自己发短信记录.txt"), "Me\t(2024-06-01 08:09:10) 说:  note\nto self\r\n");
    const std::string& first = files.at("base(sip:200@x).txt");
    EXPECT_EQ(first.substr(0, first.find("\r\n") + 2), "base\t(2024-05-01 00:00:00) 说:  line 0\r\n");

    // A second export in the same second gets a folder of its own.
    EXPECT_EQ(AwaitCode([&](auto cb) { History().ExportHistoryToTextFiles({me}, W(target), cb); }), 0);
    size_t folders = 0;
    for (const auto& entry : fs::directory_iterator(target)) folders += entry.is_directory() ? 1 : 0;
    EXPECT_EQ(folders, 2u);

    // 4: the target cannot be made (a file stands in the way); 5: the export folder cannot be made.
    std::ofstream(folder / "plain") << "x";
    EXPECT_EQ(AwaitCode([&](auto cb) { History().ExportHistoryToTextFiles({me}, W(folder / "plain" / "t"), cb); }), 4);
    // Root is not held back by permission bits, so the export would succeed there and the check is
    // skipped.
    if (::geteuid() != 0) {
        fs::create_directories(folder / "locked");
        // Without write permission the folder can be listed and entered, but no export folder can
        // be created in it.
        fs::permissions(folder / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(AwaitCode([&](auto cb) { History().ExportHistoryToTextFiles({me}, W(folder / "locked"), cb); }), 5);
        fs::permissions(folder / "locked", fs::perms::owner_all);
    }
}

}  // namespace
}  // namespace quillo::test

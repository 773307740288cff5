/*
 * Exports message histories through a fake core and compares the written files with expected text,
 * names and folders. A test makes a run for one folder and one format, starts exports on it, then
 * plays the core by completing the waiting queries page by page. Contact queries wait in the
 * core's own request list, the other kinds in a list shared by the whole process, so the fixture
 * empties that one before a test. A run counts as finished once its last file is written or has
 * failed, and the tests then read the folder back from disk.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <string>
#include <vector>

#include "QuilloPAx/biz/MessageHistory/ExportMessageHistory.h"
#include "QuilloPAx/biz/MessageHistory/HistoryLogFile.h"
#include "tests/support/ChildProgram.h"
#include "QuilloPAx/Main/util/HostText.h"
#include "tests/support/fakezq/FakeZqCore.h"
#include "tests/support/fakezq/FakeZqHistory.h"

namespace {

using quillo::test::FakeHistoryCall;
using quillo::test::FakeZqCore;
namespace fs = std::filesystem;

// QUILLO_SOURCE_DIR must be set, since a path cannot be built from the null pointer that getenv
// returns otherwise.
fs::path Source() { return fs::path(std::getenv("QUILLO_SOURCE_DIR")); }

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A UTF-16LE file after its byte order mark, as wide text; "!" when the mark is missing.
std::wstring ReadUtf16(const fs::path& path) {
    const std::string bytes = ReadBytes(path);
    if (bytes.size() < 2 || bytes.substr(0, 2) != "\xFF\xFE") return L"!";
    std::u16string units;
    // The low byte comes first: the bytes 60 4F give 0x4F60, which is 你. An odd byte at the end is
    // left out.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        units += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
    std::wstring text;
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t u = units[i];
        // Joins a surrogate pair into one character and steps over its second unit. For D83D DE00
        // that is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size()) u = 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00);
        text += static_cast<wchar_t>(u);
    }
    return text;
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A row dated 2010-01-02 03:04 in which only the second varies, so the default 5 is written as
// 03:04:05. The participant is handed over by address and must live until the row has been
// answered; null stands for no receiver.
_ZqContactHistoryMessage ChatRow(const wchar_t* sender, const _ZqHistoryMessageParticipant* to, int32_t type,
                                 const wchar_t* text, int32_t second = 5) {
    _ZqContactHistoryMessage row{};
    row.id = L"id";
    row.senderName = sender;
    row.year = 2010, row.month = 1, row.day = 2, row.hour = 3, row.minute = 4, row.second = second;
    row.participants = to;
    row.participantCount = to ? 1 : 0;
    row.type = type;
    row.text = text;
    return row;
}

// Gives a test its own folder and a fake core with agent 1 and one contact, number 7. Run makes
// the export target and AnswerContact plays the core's reply to a contact query.
class HistoryExportTest : public ::testing::Test {
protected:
    // The folder is removed only after a test that passed; a failed one leaves its files in place.
    void TearDown() override { if (!HasFailure()) fs::remove_all(dir); }
    // An empty name gives the test's folder itself, another name a path inside it.
    std::wstring Wide(const std::string& name = "") const {
        return Util::Utf8ToWide((name.empty() ? dir : dir / name).string());
    }

    void SetUp() override {
        // The process id and the test's name keep runs that go on at the same time out of one
        // another's folders.
        dir = fs::temp_directory_path() / ("quillo-history-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids come round again, so a folder left by an earlier failure could hold files
        // that the name checks would count.
        fs::remove_all(dir);
        fs::create_directories(dir);
        core.agents.insert(1);
        FakeZqCore::ContactRecord contact;
        contact.contactId = 7;
        contact.sid = L"300100200";
        // The slash cannot stand in a file name. It is dropped from the expected names, which read
        // 300100200张三.
        contact.localName = L"张/三";
        core.contacts.push_back(contact);
        // The list of waiting calls is shared by the tests, so a call left unanswered by one would
        // be taken by the next.
        quillo::test::HistoryCalls().clear();
    }

    // The folder has to be there before the run writes, so it is made here. The run is shared,
    // because the queries it starts are answered after the export call has returned.
    std::shared_ptr<CExportRun> Run(bool xml, const std::string& sub = "out") {
        fs::create_directories(dir / sub);
        return std::make_shared<CExportRun>(1, Wide(sub), xml);
    }

    // Answers the oldest contact query with rows as page index of pages.
    void AnswerContact(std::vector<_ZqContactHistoryMessage> rows, int32_t index, int32_t pages, int32_t error = 0) {
        ASSERT_FALSE(core.historyRequests.empty());
        // The request is copied and taken out before its completion runs. The completion may queue
        // the next page's query into the same vector, which would make a reference into it
        // invalid.
        FakeZqCore::HistoryRequest request = core.historyRequests.front();
        core.historyRequests.erase(core.historyRequests.begin());
        // Queries count pages from 1 but results from 0, so page 1 is answered with index 0.
        _ZqContactHistoryMessageResult result{static_cast<int32_t>(rows.size()), rows.empty() ? nullptr : rows.data(),
                                              index, pages, 10000};
        _ZqAsyncArgs args = request.args;
        args.result = error;
        request.completion(args, result);
    }

    fs::path dir;
    FakeZqCore core;
};

TEST_F(HistoryExportTest, WorkedExampleByteForByteInBothFormats) {
    const _ZqHistoryMessageParticipant zhang{L"张三", L"", L""};
    const struct {
        bool xml;
        std::string file;
        std::wstring content;
    } cases[] = {
        {true, "300100200张三.xml",
         L"<?xml version=\"1.0\" encoding=\"UTF-16\" ?><?xml-stylesheet type=\"text/xsl\" href=\"MessageLog.xsl\"?>"
         L"<Log Title=\"张三\"><Message Date=\"2010-01-02\" Time=\"03:04:05\" DateTime=\"2010-01-02 03:04:05\"><From>"
         L"<User FriendlyName=\"李四\"/></From><To><User FriendlyName=\"张三 \"/></To><Text><![CDATA[你好 & 再见]]>"
         L"</Text></Message></Log>"},
        {false, "300100200张三.txt", L"李四\t(2010-01-02 03:04:05) 说\xFF1A 你好 & 再见\r\n"},
    };
    // Both formats read the same two rows, each in a folder of its own, so the name check sees one
    // file.
    for (const auto& c : cases) {
        auto run = Run(c.xml, c.xml ? "xml" : "txt");
        ExportMessageHistory::ExportContactMessageHistory(run, {7});
        ASSERT_EQ(core.historyRequests.size(), 1u);
        // The first query asks for page 1, the oldest rows, and not for the page 0 with which the
        // history window opens on the newest.
        EXPECT_EQ(core.historyRequests[0].page, 1);
        EXPECT_EQ(core.historyRequests[0].size, 10000u);
        // The second row has type 2 and leaves nothing in the file, so one message is counted as
        // written. The tests here see types 1, 4 and 16 written.
        AnswerContact({ChatRow(L"李四", &zhang, 1, L"你好 & 再见"), ChatRow(L"李四", &zhang, 2, L"skipped")}, 0, 1);
        EXPECT_EQ(Names(fs::path(Util::WideToUtf8(run->folder()))), std::vector<std::string>{c.file});
        EXPECT_EQ(ReadUtf16(fs::path(Util::WideToUtf8(run->folder())) / c.file), c.content);
        EXPECT_TRUE(run->finished());
        EXPECT_EQ(run->written(), 1);
    }
}

TEST_F(HistoryExportTest, ReadsEveryPageToTheEndAndDropsTheFileOfAFailedRead) {
    const _ZqHistoryMessageParticipant zhang{L"张三", L"", L""};
    auto run = Run(false);
    // The same contact twice starts two exports that want the same file name, so the failing one
    // must not take the other's file with it.
    ExportMessageHistory::ExportContactMessageHistory(run, {7, 7});
    // Index 0 of 3 makes the first export ask for page 2. That query goes behind the second
    // export's first one, which is therefore the next to be answered.
    AnswerContact({ChatRow(L"a", &zhang, 1, L"one", 1)}, 0, 3);
    AnswerContact({ChatRow(L"a", &zhang, 1, L"failed")}, -1, 1);  // the second contact's first read fails
    ASSERT_EQ(core.historyRequests.size(), 1u);
    EXPECT_EQ(core.historyRequests[0].page, 2);
    AnswerContact({ChatRow(L"b", &zhang, 4, L"two", 2)}, 1, 3);
    EXPECT_EQ(core.historyRequests[0].page, 3);
    AnswerContact({ChatRow(L"c", &zhang, 16, L"three", 3)}, 2, 3);
    const fs::path out = dir / "out";
    EXPECT_EQ(Names(out), std::vector<std::string>{"300100200张三.txt"});  // no temporary file is left
    EXPECT_EQ(ReadUtf16(out / "300100200张三.txt"),
              L"a\t(2010-01-02 03:04:01) 说\xFF1A one\r\nb\t(2010-01-02 03:04:02) 说\xFF1A two\r\n"
              L"c\t(2010-01-02 03:04:03) 说\xFF1A three\r\n");
    EXPECT_TRUE(run->finished());
    // The failure is listed by name although a file with that name exists, because the other
    // export wrote it.
    EXPECT_EQ(run->failures(), std::vector<std::wstring>{L"300100200张三"});
}

TEST_F(HistoryExportTest, AContactOf25000MessagesIsExportedWholeInBothFormats) {
    // Three pages of the core (10,000, 10,000 and 5,000 rows), each message numbered in its text.
    constexpr int kRows = 25000, kPage = 10000;
    const _ZqHistoryMessageParticipant zhang{L"张三", L"", L""};
    // The rows point into these strings through c_str(), so the strings are kept for the whole
    // test.
    std::vector<std::wstring> texts(kRows);
    for (int i = 0; i < kRows; ++i) texts[i] = L"第" + std::to_wstring(i) + L"条";
    for (const bool xml : {true, false}) {
        auto run = Run(xml, xml ? "xml" : "txt");
        ExportMessageHistory::ExportContactMessageHistory(run, {7});
        for (int32_t page = 0; page * kPage < kRows; ++page) {
            ASSERT_EQ(core.historyRequests.size(), 1u);
            EXPECT_EQ(core.historyRequests[0].page, page + 1);
            std::vector<_ZqContactHistoryMessage> rows;
            // The last page is cut at the row count: page index 2 runs from 20000 to min(25000,
            // 30000), which is 5,000 rows.
            for (int i = page * kPage; i < std::min(kRows, (page + 1) * kPage); ++i)
                rows.push_back(ChatRow(L"李四", &zhang, 1, texts[i].c_str(), i % 60));
            // The page count is rounded up: (25000 + 9999) / 10000 = 3.
            AnswerContact(std::move(rows), page, (kRows + kPage - 1) / kPage);
        }
        ASSERT_TRUE(run->finished());
        EXPECT_TRUE(run->failures().empty());
        const std::wstring file =
            ReadUtf16(fs::path(Util::WideToUtf8(run->folder())) / (xml ? "300100200张三.xml" : "300100200张三.txt"));
        // Every message once, in order.
        size_t at = 0;
        int found = 0;
        for (int i = 0; i < kRows; ++i) {
            // The marks around the text tie the search to a whole message: the CDATA section in
            // XML, the colon and the line end in text.
            const std::wstring text = (xml ? L"<![CDATA[" : L"\xFF1A ") + texts[i] + (xml ? L"]]>" : L"\r\n");
            // The search goes on from the last hit, so a message that is missing or out of order
            // ends the count early.
            at = file.find(text, at);
            if (at == std::wstring::npos) break;
            ++found;
        }
        EXPECT_EQ(found, kRows) << xml;
    }
}

TEST_F(HistoryExportTest, NamesStayInsideTheFolderAndEqualNamesAreBothWritten) {
    FakeZqCore::ContactRecord evil;
    evil.contactId = 8;
    evil.sid = L"../x";
    evil.nickname = L"a/b\x01";
    core.contacts.push_back(evil);
    HistoryGroupNames().clear();
    auto run = Run(true);
    // Contact 8 comes out as "..xab": the slashes of its number and nickname and the control
    // character are dropped, which keeps the path inside the folder. Its second export gets " (2)"
    // instead of overwriting the first.
    ExportMessageHistory::ExportContactMessageHistory(run, {8, 8, 7});
    ExportMessageHistory::ExportGroupMessageHistory(run, {77});
    // A history without rows still leaves a file, so these three empty answers account for three
    // of the four names.
    for (int i = 0; i < 3; ++i) AnswerContact({}, 0, 1);
    FakeHistoryCall group;
    ASSERT_TRUE(quillo::test::TakeHistoryCall(L"ZqQueryGroupHistoryMessage", group));
    EXPECT_EQ(group.subject, 77);
    group.Complete(0, _ZqGroupHistoryMessageResult{0, nullptr, 0, 1, 10000});
    EXPECT_EQ(Names(dir / "out"),
              (std::vector<std::string>{"..xab (2).xml", "..xab.xml", "300100200张三.xml", "PG77.xml"}));
    EXPECT_EQ(Names(dir), std::vector<std::string>{"out"});
}

// Puts the characters that XML reserves or forbids into names and texts. The "]]>" matters most,
// since written as it stands it would end the CDATA section around a text.
TEST_F(HistoryExportTest, ReservedCharactersParseAndRenderWithTheStylesheet) {
    const std::wstring nasty = L"a<b & \"c\" 'd' ]]> e\x01 f";
    const _ZqHistoryMessageParticipant who{nasty.c_str(), L"", L""};
    auto run = Run(true);
    ExportMessageHistory::ExportSystemMessageHistory(run);
    ExportMessageHistory::ExportInviteGroupHistoryMessage(run);
    ExportMessageHistory::ExportAddBuddyHistoryMessage(run);
    FakeHistoryCall call;
    ASSERT_TRUE(quillo::test::TakeHistoryCall(L"ZqQuerySystemHistoryMessage", call));
    _ZqSystemHistoryMessage system{L"1", nasty.c_str(), L"x", 2011, 2, 3, 4, 5, 6};
    call.Complete(0, _ZqSystemHistoryMessageResult{1, &system, 0, 1, 10000});
    ASSERT_TRUE(quillo::test::TakeHistoryCall(L"ZqQueryInviteGroupHistoryMessage", call));
    _ZqInviteGroupHistoryMessage invite{L"2", nasty.c_str(), L"", L"", &who, 1, L"", nasty.c_str(), 2011, 2, 3, 4, 5, 6,
                                        1};
    call.Complete(0, _ZqInviteGroupHistoryMessageResult{1, &invite, 0, 1, 10000});
    ASSERT_TRUE(quillo::test::TakeHistoryCall(L"ZqQueryAddBuddyHistoryMessage", call));
    _ZqAddBuddyHistoryMessage add{L"3", nasty.c_str(), L"", L"", nasty.c_str(), L"", L"", 1, 2011, 2, 3, 4, 5, 6};
    call.Complete(0, _ZqAddBuddyHistoryMessageResult{1, &add, 0, 1, 10000});
    ASSERT_EQ(run->written(), 3);

    const fs::path out = dir / "out";
    // The documents name their stylesheet by a relative path, so it must lie beside them for
    // xsltproc, which gets only the document as its argument.
    fs::copy_file(Source() / "platform/quilloui/theme/config/history_manager/MessageLog.xsl",
                  out / "MessageLog.xsl");
    // Every value comes back as written ("&" gone from names, forbidden characters as U+FFFD).
    const std::string check =
        "import sys, xml.etree.ElementTree as E\n"
        "for f in sys.argv[1:]:\n"
        "    m = E.parse(f).getroot().find('Message')\n"
        "    print(m.find('From/User').get('FriendlyName') + '|' + m.find('To/User').get('FriendlyName') + '|' + "
        "(m.find('Text').text or ''))\n";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before Python starts.
    std::ofstream(out / "check.py") << check;
    const std::vector<std::string> files = {"系统消息.xml", "邀请加入群记录.xml", "添加好友记录.xml"};
    std::vector<std::string> argv{"/usr/bin/python3", (out / "check.py").string()};
    for (const auto& f : files) argv.push_back((out / f).string());
    ASSERT_EQ(quillo::test::RunChildProgram(argv, "/dev/null", (out / "parsed.txt").string()), 0);
    EXPECT_EQ(ReadBytes(out / "parsed.txt"),
              "系统||a<b & \"c\" 'd' ]]> e\xEF\xBF\xBD f\n"
              "a<b  \"c\" 'd' ]]> e\xEF\xBF\xBD f|a<b  \"c\" 'd' ]]> e\xEF\xBF\xBD f|a<b & \"c\" 'd' ]]> e\xEF\xBF\xBD f\n"
              "a<b  \"c\" 'd' ]]> e\xEF\xBF\xBD f|a<b  \"c\" 'd' ]]> e\xEF\xBF\xBD f|\n");
    for (const auto& f : files) {
        ASSERT_EQ(quillo::test::RunChildProgram({"/usr/bin/xsltproc", (out / f).string()}, "/dev/null",
                                                (out / "page.html").string()),
                  0)
            << f;
        EXPECT_NE(ReadBytes(out / "page.html").find("<td class=\"text\">"), std::string::npos) << f;
    }
}

TEST_F(HistoryExportTest, RunsKeepTheirOwnFoldersAndFormats) {
    std::tm now{};
    // tm counts years from 1900 and months from 0: 110 and 1 are February 2010, which gives the
    // folder 20100203040506.
    now.tm_year = 110, now.tm_mon = 1, now.tm_mday = 3, now.tm_hour = 4, now.tm_min = 5, now.tm_sec = 6;
    const std::wstring stylesheet =
        Util::Utf8ToWide((Source() / "platform/quilloui/theme/config/history_manager/MessageLog.xsl").string());
    const std::wstring first = ExportMessageHistory::MakeExportFolder(Wide(), now, true, stylesheet);
    // The same moment again: the name is taken, so "_2" is added. A run in text format gets no
    // stylesheet in its folder.
    const std::wstring second = ExportMessageHistory::MakeExportFolder(Wide(), now, false, stylesheet);
    EXPECT_EQ(first, Wide("20100203040506"));
    EXPECT_EQ(second, Wide("20100203040506_2"));
    EXPECT_EQ(Names(dir / "20100203040506"), std::vector<std::string>{"MessageLog.xsl"});
    EXPECT_TRUE(Names(dir / "20100203040506_2").empty());

    auto xmlRun = std::make_shared<CExportRun>(1, first, true);
    auto textRun = std::make_shared<CExportRun>(1, second, false);
    ExportMessageHistory::ExportSelfSmsHistory(xmlRun);
    ExportMessageHistory::ExportSelfSmsHistory(textRun);
    FakeHistoryCall a, b;
    ASSERT_TRUE(quillo::test::TakeHistoryCall(L"ZqQuerySelfSmsHistoryMessage", a));
    ASSERT_TRUE(quillo::test::TakeHistoryCall(L"ZqQuerySelfSmsHistoryMessage", b));
    _ZqSelfSmsHistoryMessage sms{L"1", L"hi", 2010, 1, 2, 3, 4, 5};
    // The calls are answered in the reverse of the order in which they were taken, so a run that
    // relied on shared folder or format state would write to the wrong place.
    b.Complete(0, _ZqSelfSmsHistoryMessageResult{1, &sms, 0, 1, 10000});
    a.Complete(0, _ZqSelfSmsHistoryMessageResult{1, &sms, 0, 1, 10000});
    EXPECT_EQ(Names(dir / "20100203040506"), (std::vector<std::string>{"MessageLog.xsl", "给自己发短信记录.xml"}));
    EXPECT_EQ(ReadUtf16(dir / "20100203040506_2" / "给自己发短信记录.txt"), L"(2010-01-02 03:04:05) \xFF1A hi\r\n");
}

TEST_F(HistoryExportTest, RefusedQueriesAndLogoutCountAsFailedFiles) {
    core.SetResult("ZqQueryGroupHistoryMessage", -2);
    auto run = Run(true);
    std::vector<int> changes;
    // Packs both counts into one number: 100 times the failures plus the files written. 100, 200,
    // 300 therefore means three failures, reported one at a time, and nothing written.
    run->onChange = [&](const CExportRun& r) { changes.push_back(r.written() + 100 * (int)r.failures().size()); };
    ExportMessageHistory::ExportGroupMessageHistory(run, {1, 2});  // both refused, the loop goes on
    ExportMessageHistory::ExportFileMessageHistory(run);
    // The file history's query was accepted and is still waiting. Aborting turns it into the third
    // failure and finishes the run.
    run->Abort();
    EXPECT_EQ(changes, (std::vector<int>{100, 200, 300}));
    EXPECT_TRUE(run->finished());
    EXPECT_TRUE(Names(dir / "out").empty());
}

}  // namespace

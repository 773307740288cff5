/*
 * Checks the HTML log: the writer that appends UTF-16 lines to a numbered set of files, the
 * checked formatter for its messages, and the process-wide logger behind the macro. The writer
 * tests build the expected bytes from a fixed head, a fixed time stamp and one line builder, then
 * compare whole files. File sizes are set with truncate to bring on a change of file without
 * writing megabytes. The last test goes through the macro into the real log folder and searches
 * for parts, as that file may hold other lines too.
 */
#include "QuilloPAx/Main/util/ZQLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "QuilloPAx/Main/util/HostText.h"
#include "tests/QuilloPAx/Main/util/UtilTestFolder.h"

namespace {

using Util::LogWriter;

// Low byte first and without a byte order mark, so tests add FF FE themselves where a file should
// begin with it.
std::string Utf16(const std::u16string& text) {
    std::string bytes;
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The unsigned casts stop bytes from 80 upwards from being sign-extended into the other half of
// the unit. An odd last byte is dropped. A byte order mark is kept as the first unit.
std::u16string FromUtf16(const std::string& bytes) {
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                      (static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    return text;
}

// Compared literally, so a change to the head that the writer puts out must be repeated here.
const std::u16string kHead =
    u"<html><head><meta http-equiv=\"Content-Language\" content=\"zh-cn\">"
    u"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">"
    u"<title>LogPages</title></head><body><p><font face=\"\u5B8B\u4F53\" size=\"2\">";

// Years count from 1900 and months from 0, so this is 2026-01-02 03:04:05:006, the text that Line
// expects.
Util::LocalStamp FixedStamp() {
    Util::LocalStamp stamp;
    stamp.fields.tm_year = 2026 - 1900;
    stamp.fields.tm_mon = 0;
    stamp.fields.tm_mday = 2;
    stamp.fields.tm_hour = 3;
    stamp.fields.tm_min = 4;
    stamp.fields.tm_sec = 5;
    stamp.milliseconds = 6;
    return stamp;
}

// The 42 is the id the tests pass to Write; a test using another number would not match.
std::u16string Line(const char16_t* level, const char16_t* colour, const std::u16string& message) {
    return u"<table><span style=\"background-color: #C0C0C0\">2026-01-02 03:04:05:006</span>  "
           u"<span style=\"background-color: " + std::u16string(colour) + u"\">" + level + u"-[42]-" + message +
           u"<br></span></table>\r\n";
}

class LogWriterTest : public quillo::test::UtilTestFolder {
protected:
    // The run name, an underscore and the number of the file within the run. It must agree with
    // the name given in MakeWriter.
    std::filesystem::path File(int n) const { return dir / ("Ax_20260102 030405_" + std::to_string(n) + ".html"); }
    LogWriter MakeWriter() const { return LogWriter(Wide(), L"Ax_20260102 030405", LogWriter::Options{}); }
};

// Also pins the mode: a log file is private to its owner.
TEST_F(LogWriterTest, NewFileHoldsMarkHeadAndOneLine) {
    LogWriter writer = MakeWriter();
    ASSERT_EQ(0, writer.Write(Util::kLogWarning, {L"hello \u6D4B\u8BD5 \U0001F600"}, 42, FixedStamp()));
    const std::string expected = "\xFF\xFE" + Utf16(kHead) +
                                 Utf16(Line(u"[warning]", u"#ffdd00", u"hello \u6D4B\u8BD5 \U0001F600"));
    EXPECT_EQ(expected, ReadAll(File(1)));
    struct stat st;
    ASSERT_EQ(0, ::stat(File(1).c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST_F(LogWriterTest, MessageIsEscapedBeforeLineBreaksBecomeBreaks) {
    struct Case {
        const wchar_t* message;
        const char16_t* written;
    };
    // \r\n and a lone \r each become one break, while a lone \n stays. So \r\r\n\n gives two
    // breaks and a newline. Escaping has to come first, or the breaks made here would be escaped
    // as well; the third case shows a typed <br> staying text.
    const Case cases[] = {
        {L"a\r\nb\rc\nd", u"a<br>b<br>c\nd"},
        {L"<script>alert(1)</script>", u"&lt;script&gt;alert(1)&lt;/script&gt;"},
        {L"a & b\r\n<br>", u"a &amp; b<br>&lt;br&gt;"},
        {L"\r\r\n\n", u"<br><br>\n"},
    };
    LogWriter writer = MakeWriter();
    std::u16string expected = kHead;
    for (const Case& c : cases) {
        ASSERT_EQ(0, writer.Write(Util::kLogError, {c.message}, 42, FixedStamp()));
        expected += Line(u"[ error ]", u"#ee5500", c.written);
    }
    // Leaves out the byte order mark. The head appears once although four messages were written.
    EXPECT_EQ(expected, FromUtf16(ReadAll(File(1))).substr(1));
}

TEST_F(LogWriterTest, TwoLinesGoInOneWriteAfterTheRolloverCheck) {
    LogWriter writer = MakeWriter();
    ASSERT_EQ(0, writer.Write(Util::kLogMessage, {L"a"}, 42, FixedStamp()));
    // Grows the file to exactly 2 MiB, the size at which the next write moves on.
    ASSERT_EQ(0, ::truncate(File(1).c_str(), 2097152));
    // Two texts become two full lines with the same level and stamp. Both must land in file 2,
    // behind a single head.
    ASSERT_EQ(0, writer.Write(Util::kLogMessage, {L"prefix", L"message"}, 42, FixedStamp()));
    EXPECT_EQ("\xFF\xFE" + Utf16(kHead) + Utf16(Line(u"[message]", u"#ccff00", u"prefix")) +
                  Utf16(Line(u"[message]", u"#ccff00", u"message")),
              ReadAll(File(2)));
}

TEST_F(LogWriterTest, LevelsBelowMessageAreDiscarded) {
    LogWriter writer = MakeWriter();
    // The level is tested before a file is opened, so a discarded line leaves no empty file
    // behind.
    EXPECT_EQ(-1, writer.Write(Util::kLogTrace, {L"x"}, 42, FixedStamp()));
    EXPECT_FALSE(std::filesystem::exists(File(1)));
}

TEST_F(LogWriterTest, RollsToTheNextFileAtTheLimitAndFromSixBackToOne) {
    LogWriter writer = MakeWriter();
    ASSERT_EQ(0, writer.Write(Util::kLogMessage, {L"first"}, 42, FixedStamp()));
    // One byte short of the limit: the file is still used.
    ASSERT_EQ(0, ::truncate(File(1).c_str(), 2097151));
    ASSERT_EQ(0, writer.Write(Util::kLogMessage, {L"still one"}, 42, FixedStamp()));
    EXPECT_FALSE(std::filesystem::exists(File(2)));
    for (int next = 2; next <= 7; ++next) {
        // Six files form the ring, so the step after 6 goes back to 1.
        const int number = next == 7 ? 1 : next;
        // What an earlier rotation left in the next file must be thrown away, not appended to.
        std::ofstream(File(number), std::ios::binary) << "old content of an earlier rotation";
        // Sets the current file to exactly the limit; for file 1, which the line above took past
        // it, this cuts it back.
        ASSERT_EQ(0, ::truncate(File(next - 1).c_str(), 2097152));
        ASSERT_EQ(0, writer.Write(Util::kLogMessage, {L"line " + std::to_wstring(next)}, 42, FixedStamp()));
        const std::string expected =
            "\xFF\xFE" + Utf16(kHead) + Utf16(Line(u"[message]", u"#ccff00", u"line " + std::u16string(1, u'0' + next)));
        EXPECT_EQ(expected, ReadAll(File(number))) << next;
    }
}

// Unlike a rotation, the first write of a run keeps what the file holds. A mark in the middle of a
// file would be stray text, so just the head is added.
TEST_F(LogWriterTest, SmallExistingFileGetsTheHeadButNoSecondMark) {
    const std::string old(50, 'z');
    std::ofstream(File(1), std::ios::binary) << old;
    LogWriter writer = MakeWriter();
    ASSERT_EQ(0, writer.Write(Util::kLogMessage, {L"m"}, 42, FixedStamp()));
    EXPECT_EQ(old + Utf16(kHead) + Utf16(Line(u"[message]", u"#ccff00", u"m")), ReadAll(File(1)));
}

TEST_F(LogWriterTest, KeepsTheNewestRunsAndDeletesNothingElse) {
    for (int day = 1; day <= 12; ++day) {
        char name[64];
        std::snprintf(name, sizeof name, "Ax_202512%02d 101010_1.html", day);
        std::ofstream(dir / name) << "x";
    }
    // Near misses that pruning must leave alone: the second has the right prefix and time but no
    // number at the end.
    for (const char* other : {"Ax_notes.txt", "Ax_20251201 101010_x.html", "keep.html"})
        std::ofstream(dir / other) << "x";
    LogWriter writer = MakeWriter();
    // Days 1 to 3 go and nine old runs stay, one fewer than the argument.
    writer.PruneRuns(10);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) left.push_back(entry.path().filename());
    // Directory order is unspecified, so both lists are sorted before they are compared.
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = {"Ax_20251201 101010_x.html", "Ax_notes.txt"};
    for (int day = 4; day <= 12; ++day) {
        char name[64];
        std::snprintf(name, sizeof name, "Ax_202512%02d 101010_1.html", day);
        expected.push_back(name);
    }
    expected.push_back("keep.html");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, left);
}

TEST_F(LogWriterTest, MovingTheLogCopiesTheCurrentFileAndTheSameFolderTwiceChangesNothing) {
    LogWriter writer = MakeWriter();
    ASSERT_EQ(0, writer.Write(Util::kLogMessage, {L"before"}, 42, FixedStamp()));
    std::filesystem::create_directories(dir / "moved");
    writer.SetLogPath(Wide("moved"), L"");
    const std::wstring moved = writer.CurrentFile();
    // A second move to the same folder must not copy again or change the file in use.
    writer.SetLogPath(Wide("moved"), L"");
    EXPECT_EQ(moved, writer.CurrentFile());
    ASSERT_EQ(0, writer.Write(Util::kLogMessage, {L"after"}, 42, FixedStamp()));
    const std::string content = ReadAll(dir / "moved" / "Ax_20260102 030405_1.html");
    EXPECT_EQ("\xFF\xFE" + Utf16(kHead) + Utf16(Line(u"[message]", u"#ccff00", u"before")) +
                  Utf16(Line(u"[message]", u"#ccff00", u"after")),
              content);
    // The original stays behind with what it held at the time of the move; later lines go to the
    // copy alone.
    EXPECT_EQ("\xFF\xFE" + Utf16(kHead) + Utf16(Line(u"[message]", u"#ccff00", u"before")), ReadAll(File(1)));
}

// A conversion that does not fit its argument prints <?> and the rest of the text goes on.
TEST(LogFormatTest, EveryConversionIsCheckedAgainstItsArgument) {
    using Util::logfmt::FormatChecked;
    const std::wstring text = L"wide";
    const wchar_t* none = nullptr;
    EXPECT_EQ(L"5 -3 ff 7", FormatChecked(100, L"%d %i %x %u", 5, -3, 255u, 7L));
    // %s takes wide text in any of its forms. Precision cuts, width pads on the left, and a minus
    // pads on the right.
    EXPECT_EQ(L"wide|wide|wi|  wide|wide  |", FormatChecked(100, L"%s|%ls|%.2s|%6s|%-6s|", text, text.c_str(), text,
                                                           L"wide", std::wstring_view(text)));
    EXPECT_EQ(L"<?> <?> <?> <?>", FormatChecked(100, L"%s %d %f %p", "narrow", L"text", 3, 5));
    // Missing arguments are marked too, instead of reading whatever lies beyond the list.
    EXPECT_EQ(L"1 <?> <?>", FormatChecked(100, L"%d %d %s", 1));
    EXPECT_EQ(L"100% 0002.50 A (null)", FormatChecked(100, L"%d%% %07.2f %c %s", 100, 2.5, L'A', none));
    // The first argument limits the length of the result: 1234567 is cut to its first five
    // characters.
    EXPECT_EQ(L"12345", FormatChecked(5, L"%d", 1234567));
    // %n, which stores through a pointer in printf, is treated as a mismatch.
    EXPECT_EQ(L"<?>", FormatChecked(100, L"%n", 1));
    EXPECT_EQ(L"64 7", FormatChecked(100, L"%I64d %lld", 64LL, 7LL));
}

TEST(LogFormatTest, SourceNamesAreRepositoryPathsAndQualifiedFunctions) {
    EXPECT_EQ(L"Util::Foo::Bar", Util::LogFunctionName("void Util::Foo::Bar(int) const"));
    EXPECT_EQ(L"main", Util::LogFunctionName("int main()"));
    // The spaces inside the template brackets do not separate the return type from the name; the
    // one before ns does.
    EXPECT_EQ(L"ns::f<std::pair<int, int> >", Util::LogFunctionName("std::vector<int> ns::f<std::pair<int, int> >(int)"));
    // The first pair of parentheses belongs to the operator's name, the second is the parameter
    // list.
    EXPECT_EQ(L"A::operator()", Util::LogFunctionName("bool A::operator()(int)"));
    EXPECT_EQ(L"CQuilloMain::PreCreate", Util::LogFunctionName("CQuilloMain::PreCreate(IUnknown*)"));
}

TEST(CZQLogTest, MacroWritesPrefixAndMessageMaskedAndEscapedIntoTheBaseDataFolder) {
    Util::CZQLog& log = Util::CZQLog::Instance();
    // Must stay directly above the macro call, with nothing between them, as the number is
    // compared with the one in the log.
    const int line = __LINE__ + 1;
    ZQLOG_ERROR(L"<script>%ls</script> %d", std::wstring(L"GET /a?password=hunter2&x=1"), 9);
    const std::wstring file = log.CurrentFile();
    ASSERT_FALSE(file.empty());
    EXPECT_NE(std::wstring::npos, file.find(L"/EQuillo/QuilloPAx/AxLog/Ax_"));
    const std::u16string content = FromUtf16(ReadAll(Util::ToFsPath(file)));
    const std::u16string prefix = u"\u6587\u4EF6:tests/QuilloPAx/Main/util/ZQLogTest.cpp \u7B2C" +
                                  std::u16string(u"") ;
    // Digits are ASCII, so copying them unit by unit into UTF-16 is enough.
    std::string lineText = std::to_string(line);
    EXPECT_NE(std::u16string::npos, content.find(prefix + std::u16string(lineText.begin(), lineText.end()) +
                                                  u"\u884C \u51FD\u6570\uFF1A"))
        << Util::WideToUtf8(std::wstring(content.begin(), content.end()));
    // gtest builds the class name from the test's name, so the logged function name contains it.
    // Renaming the test means changing this text.
    EXPECT_NE(std::u16string::npos, content.find(u"MacroWritesPrefixAndMessageMaskedAndEscapedIntoTheBaseDataFolder"));
    // The password value is masked up to the ampersand and the rest of the query stays. Tags from
    // the format string are escaped like those from arguments.
    EXPECT_NE(std::u16string::npos, content.find(u"&lt;script&gt;GET /a?password=***&amp;x=1&lt;/script&gt; 9"));
    EXPECT_EQ(std::u16string::npos, content.find(u"hunter2"));
    EXPECT_EQ(-1, log.LogTrace(L"trace %d", 1));
    // An empty message is refused with the same -1 as a level that is too low.
    EXPECT_EQ(-1, log.LogMessage(L""));
    EXPECT_EQ(0, log.LogMessage(L"plain %d", 1));
    // This way in returns a bool, unlike the others, which return 0 for a written line.
    EXPECT_TRUE(log.WriteFromCrash(Util::kLogError, L"from a crash"));
    EXPECT_NE(std::u16string::npos, FromUtf16(ReadAll(Util::ToFsPath(file))).find(u"[ error ]-["));
}

}  // namespace

/*
 * Runs the INI-file calls on a real settings.ini in the directory that TempEnv provides. The
 * fixture puts raw bytes into that file and takes raw bytes back, so a test can compare the exact
 * file content apart from what the calls report. Reading tests start from hand-written text, while
 * the writing tests compare the file after a write, down to line ends and entry order. The later
 * tests turn to how the file is replaced and to writes that must fail and leave it alone.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <qwin32ansi.h>
#include <windows.h>

#include "TempEnv.h"

namespace {

class Profiles : public ::testing::Test {
protected:
    TempEnv env;
    // Must stay declared below env: members are initialised in declaration order and this one
    // calls env.Root().
    const std::string path = env.Root() + "/settings.ini";

    // Binary mode keeps "\r\n" and "\n" exactly as given. The temporary stream closes at the end
    // of the statement, so the bytes are in the file before the next call looks at it.
    void Put(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    std::string Text() const {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    // For short values only: 64 bytes hold 63 characters and the terminator. The returned count
    // must equal strlen, which shows that it leaves the terminator out.
    std::string Read(const char* section, const char* key, const char* fallback = "none") {
        char buffer[64];
        const DWORD n = GetPrivateProfileStringA(section, key, fallback, buffer, sizeof buffer, path.c_str());
        EXPECT_EQ(n, std::strlen(buffer));
        return buffer;
    }
};

// "设置" and "值" in the ANSI code page.
#define SETTINGS_GBK "\xC9\xE8\xD6\xC3"
#define VALUE_GBK "\xD6\xB5"

TEST_F(Profiles, ReadsNamesWithoutCaseAndValuesTrimmed) {
    // Line ends are mixed, blanks surround a key, a value and a section name, and "province"
    // occurs in two sections; the rows below depend on these details.
    Put("; a comment\r\n"
        "[Setting]\r\n"
        "province = 12 \r\n"
        "City=0x1F\n"
        "name=" VALUE_GBK "\r\n"
        "empty=\r\n"
        "word=abc\r\n"
        "negative=-7\r\n"
        "\r\n"
        "[ " SETTINGS_GBK " ]\r\n"
        "Province=3\r\n");
    // The number column separates two outcomes: a key that is present but holds no number gives 0,
    // while an absent key or section gives the default, 99. "0x1F" is read as hexadecimal, 16 + 15
    // = 31, and "-7" comes back wrapped into an unsigned value.
    struct Case {
        const char* section;
        const char* key;
        std::string text;
        UINT number;
    } cases[] = {
        {"setting", "PROVINCE", "12", 12},
        {"SETTING", "city", "0x1F", 31},
        {"Setting", "name", VALUE_GBK, 0},
        {"Setting", "empty", "", 0},
        {"Setting", "word", "abc", 0},
        {"Setting", "negative", "-7", static_cast<UINT>(-7)},
        {"Setting", "missing", "none", 99},
        {"other", "province", "none", 99},
        {SETTINGS_GBK, "province", "3", 3},  // each section keeps its own keys
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(Read(c.section, c.key), c.text);
        EXPECT_EQ(GetPrivateProfileIntA(c.section, c.key, 99, path.c_str()), c.number);
    }
    EXPECT_EQ(Read("Setting", "missing", "dflt  "), "dflt");  // trailing blanks of a default dropped
    // A null default counts as an empty string.
    EXPECT_EQ(Read("Setting", "missing", nullptr), "");
    // A file that does not exist behaves like a missing key: the default comes back.
    const std::string missing = env.Root() + "/none.ini";
    EXPECT_EQ(GetPrivateProfileIntA("Setting", "province", 5, missing.c_str()), 5u);
}

TEST_F(Profiles, ReadIntoASmallBufferIsCutAndSaysSo) {
    Put("[s]\r\nk=0123456789\r\n");
    // Five bytes leave room for four characters and the terminator, so ten digits are cut to
    // "0123", the count is 4 and the last error tells a cut value from one that fits.
    char buffer[5];
    EXPECT_EQ(GetPrivateProfileStringA("s", "k", "", buffer, sizeof buffer, path.c_str()), 4u);
    EXPECT_STREQ(buffer, "0123");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
    // Ten digits and the terminator fill this buffer exactly, which must not count as cut.
    char whole[11];
    EXPECT_EQ(GetPrivateProfileStringA("s", "k", "", whole, sizeof whole, path.c_str()), 10u);
    EXPECT_EQ(GetPrivateProfileStringA("s", "k", "", whole, 0, path.c_str()), 0u);
}

// Each write, in order, and the whole file after it: entries keep their place, comments and other sections stay.
TEST_F(Profiles, WritesChangeOnlyTheirEntry) {
    // The steps build on one another, so their order matters. A null value removes the key, a null
    // key removes the whole section, and an empty value stays as "showMode=". Writing BGCOLOR over
    // bgColor takes the new spelling of the key, but the section header keeps its old one.
    // Removing an absent key still succeeds.
    struct Step {
        const char* section;
        const char* key;
        const char* value;
        std::string file;
    } steps[] = {
        {"setting", "bgColor", "10079487", "[setting]\r\nbgColor=10079487\r\n"},
        {"setting", "content", "u8:%E4%BD%A0", "[setting]\r\nbgColor=10079487\r\ncontent=u8:%E4%BD%A0\r\n"},
        {"SETTING", "BGCOLOR", "255", "[setting]\r\nBGCOLOR=255\r\ncontent=u8:%E4%BD%A0\r\n"},
        {SETTINGS_GBK, "k", VALUE_GBK, "[setting]\r\nBGCOLOR=255\r\ncontent=u8:%E4%BD%A0\r\n[" SETTINGS_GBK "]\r\nk=" VALUE_GBK "\r\n"},
        {"setting", "bgcolor", nullptr, "[setting]\r\ncontent=u8:%E4%BD%A0\r\n[" SETTINGS_GBK "]\r\nk=" VALUE_GBK "\r\n"},
        {"setting", "absent", nullptr, "[setting]\r\ncontent=u8:%E4%BD%A0\r\n[" SETTINGS_GBK "]\r\nk=" VALUE_GBK "\r\n"},
        {SETTINGS_GBK, nullptr, nullptr, "[setting]\r\ncontent=u8:%E4%BD%A0\r\n"},
        {"setting", "showMode", "", "[setting]\r\ncontent=u8:%E4%BD%A0\r\nshowMode=\r\n"},
    };
    for (const auto& step : steps) {
        // The key may be null here, and a std::string must not be built from a null pointer.
        SCOPED_TRACE(std::string(step.section) + "/" + (step.key ? step.key : "(section)"));
        EXPECT_TRUE(WritePrivateProfileStringA(step.section, step.key, step.value, path.c_str()));
        EXPECT_EQ(Text(), step.file);
    }
    EXPECT_EQ(Read("Setting", "Content"), "u8:%E4%BD%A0");

    // A new key goes to the end of its section, ahead of the blank line before the next one.
    Put("; kept\n[a]\nx=1\n\n[b]\ny=2\n");
    // The input has bare "\n" line ends; the write turns them all into "\r\n", including those of
    // lines it does not otherwise change.
    EXPECT_TRUE(WritePrivateProfileStringA("a", "z", "3", path.c_str()));
    EXPECT_EQ(Text(), "; kept\r\n[a]\r\nx=1\r\nz=3\r\n\r\n[b]\r\ny=2\r\n");
}

// A file of many lines and a value of hundreds of KiB (a note) are written and read back whole.
TEST_F(Profiles, LongFilesAndValuesKeepEveryByte) {
    // A model of the file, extended alongside the writes and compared once at the end.
    std::string expected = "[many]\r\n";
    for (int i = 0; i < 300; ++i) {
        const std::string key = "k" + std::to_string(i);
        // Lengths vary from line to line: i = 7 gives "7", i = 10 gives "vvv10".
        const std::string value = std::string(static_cast<size_t>(i % 7), 'v') + std::to_string(i);
        ASSERT_TRUE(WritePrivateProfileStringA("many", key.c_str(), value.c_str(), path.c_str()));
        expected += key + "=" + value + "\r\n";
    }
    std::string note = "u8:";
    // Each round adds ten bytes, so the note ends at 3 + 30720 * 10 = 307203 bytes. The changing
    // last digit makes a lost or repeated piece show up.
    for (int i = 0; note.size() < 300 * 1024; ++i) note += "%E4%B8%AD" + std::to_string(i % 10);
    ASSERT_TRUE(WritePrivateProfileStringA("setting", "content", note.c_str(), path.c_str()));
    // Changes an early line once the note is in place, so the rewrite has to carry the long value
    // along.
    ASSERT_TRUE(WritePrivateProfileStringA("many", "k7", "seven", path.c_str()));
    // The line break in front and the "\r" behind pin the match to the whole entry. Five
    // characters are replaced, so the "\r" stays.
    expected.replace(expected.find("\nk7=7\r"), 5, "\nk7=seven");
    expected += "[setting]\r\ncontent=" + note + "\r\n";
    EXPECT_EQ(Text(), expected);
    // Room for the terminator and one spare byte, so the read is not cut.
    std::string back(note.size() + 2, '\0');
    EXPECT_EQ(GetPrivateProfileStringA("setting", "content", "", back.data(), static_cast<DWORD>(back.size()),
                                       path.c_str()),
              note.size());
    // Comparing through c_str() stops at the terminator and ignores the spare bytes.
    EXPECT_EQ(back.c_str(), note);
}

TEST_F(Profiles, FileIsReplacedPrivately) {
    Put("[s]\r\nk=old\r\n");
    ::chmod(path.c_str(), 0644);
    ASSERT_TRUE(WritePrivateProfileStringA("s", "k", "new", path.c_str()));
    struct stat st = {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The file went in as 0644, so the mode comes from the write and is not carried over from the
    // old file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(env.Root())) entries += entry.is_regular_file();
    EXPECT_EQ(entries, 1u);  // no temporary file left beside it

    // The parent directory does not exist, and the write fails instead of creating it.
    const std::string nowhere = env.Root() + "/missing/settings.ini";
    EXPECT_FALSE(WritePrivateProfileStringA("s", "k", "v", nowhere.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

// Writes that would forge lines or outgrow the bound are refused and leave the file as it was; a file over the
// bound is read as missing and never rewritten.
TEST_F(Profiles, RefusedWritesLeaveTheFile) {
    const std::string original = "[s]\r\nk=v\r\n";
    Put(original);
    // The value alone is 1 MiB, so the header and key push the resulting file above that.
    const std::string big(1u << 20, 'x');
    struct Case {
        const char* section;
        const char* key;
        const char* value;
        DWORD error;
    } cases[] = {
        {"s", "k", "one\r\n[t]\r\nk=two", ERROR_INVALID_PARAMETER},
        {"s", "k", "one\ntwo", ERROR_INVALID_PARAMETER},
        {"s", "k\nj", "v", ERROR_INVALID_PARAMETER},
        {"s]\r\n[t", "k", "v", ERROR_INVALID_PARAMETER},
        {nullptr, "k", "v", ERROR_INVALID_PARAMETER},
        {"s", "k", big.c_str(), ERROR_FILE_TOO_LARGE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        // Cleared so that the code left by the previous row cannot satisfy the check.
        SetLastError(0);
        EXPECT_FALSE(WritePrivateProfileStringA(c.section, c.key, c.value, path.c_str()));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(Text(), original);
    }

    // The entry itself is well formed and comes first; only the long comment line after it takes
    // the file over the bound, and still the entry is not read.
    const std::string huge = "[s]\r\nk=v\r\n;" + big;
    Put(huge);
    EXPECT_EQ(Read("s", "k"), "none");
    EXPECT_EQ(GetPrivateProfileIntA("s", "k", 4, path.c_str()), 4u);
    EXPECT_FALSE(WritePrivateProfileStringA("s", "k", "w", path.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_TOO_LARGE));
    EXPECT_EQ(Text().size(), huge.size());
}

}  // namespace

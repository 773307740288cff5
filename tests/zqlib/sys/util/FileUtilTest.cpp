/*
 * Checks the file helpers and the file stream against real files in the fixture's folder. The
 * tests prepare or inspect raw bytes with Put and Contents, which bypass the code under test, so
 * an encoding error cannot cancel itself out between a write and a read. The common rule is that a
 * failed call leaves things as they were: a refused write keeps the old file, and a refused read
 * keeps the caller's string.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "zqlib/sys/util/FileStream.h"
#include "zqlib/sys/util/FileUtil.h"
#include "zqlib/sys/util/StringUtil.h"
#include "tests/support/TempFolder.h"

namespace zqsys {
namespace {

namespace fs = std::filesystem;

// Each case gets a private folder; a case may leave it read-only, so write access is restored before removal.
class Files : public quillo::test::TempFolder {
protected:
    void TearDown() override {
        // The add option merges the owner's rights into the current mode instead of replacing it.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        TempFolder::TearDown();
    }
    // A file that cannot be opened also yields an empty string, so an empty result does not prove
    // that the file exists.
    std::string Contents(const std::string& name) const {
        std::ifstream in(dir / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    void Put(const std::string& name, const std::string& bytes) const {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before the next call looks at it.
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
};

TEST_F(Files, Utf8FilesRoundTripWithMark) {
    const std::wstring path = Wide("数据.xml");
    // The last argument picks the form: 1 puts the three-byte UTF-8 mark in front, 2 writes the
    // text bare, and 3 is refused in the next test.
    ASSERT_TRUE(WriteUtf8File(L"中文", path, 1));
    EXPECT_EQ(Contents("数据.xml"), "\xEF\xBB\xBF\xE4\xB8\xAD\xE6\x96\x87");
    std::wstring text = L"old";
    ASSERT_TRUE(ReadUtf8File(path, text));
    EXPECT_EQ(text, L"中文");

    ASSERT_TRUE(WriteUtf8File(L"", path, 1));  // replaces the longer file
    EXPECT_EQ(Contents("数据.xml"), "\xEF\xBB\xBF");
    ASSERT_TRUE(WriteUtf8File(L"x", Wide("plain"), 2));
    EXPECT_EQ(Contents("plain"), "x");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);  // no temporary left
}

TEST_F(Files, FailedOrRefusedWritesKeepTheOldFile) {
    Put("keep", "\xEF\xBB\xBFold");
    EXPECT_FALSE(WriteUtf8File(L"new", Wide("keep"), 3));
    EXPECT_EQ(Contents("keep"), "\xEF\xBB\xBFold");
    EXPECT_FALSE(WriteUtf8File(L"new", Wide("missing-folder/f"), 1));
    if (::geteuid() != 0) {  // root writes into read-only folders anyway
        // The file itself stays writable, so the refusal comes from the folder, where no new entry
        // can be created.
        fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(WriteUtf8File(L"new", Wide("keep"), 1));
        fs::permissions(dir, fs::perms::owner_all);
        EXPECT_EQ(Contents("keep"), "\xEF\xBB\xBFold");
    }
}

TEST_F(Files, ReadRefusesUnmarkedAndMissingFilesButNotReadOnlyOnes) {
    Put("nomark", "\xE4\xB8\xAD");
    Put("utf16", "\xFF\xFE\x2D\x4E");
    Put("empty", "");
    Put("ro", "\xEF\xBB\xBFro");
    fs::permissions(dir / "ro", fs::perms::owner_read);
    // One string goes through all the failing reads, so a single check afterwards shows that none
    // of them changed it.
    std::wstring text = L"untouched";
    for (const char* name : {"nomark", "utf16", "empty", "missing"}) {
        EXPECT_FALSE(ReadUtf8File(Wide(name), text)) << name;
    }
    EXPECT_FALSE(ReadUtf8File(L"", text));
    EXPECT_FALSE(ReadUtf8File(Utf8ToWide(dir.string()), text));
    EXPECT_EQ(text, L"untouched");
    EXPECT_TRUE(ReadUtf8File(Wide("ro"), text));
    EXPECT_EQ(text, L"ro");
}

TEST_F(Files, FolderAndPathHelpers) {
    EXPECT_TRUE(EnsureDirectory(L""));
    EXPECT_TRUE(EnsureDirectory(Wide("a/b/c")));
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
    EXPECT_TRUE(EnsureDirectory(Wide("a/b/c")));
    Put("a/file", "12345");
    // True for a plain file as well: the helper answers whether the path exists, not whether it is
    // a folder.
    EXPECT_TRUE(DirectoryExists(Wide("a/file")));
    EXPECT_TRUE(DirectoryExists(Wide("a/b")));
    EXPECT_FALSE(DirectoryExists(Wide("nothing")));
    EXPECT_THROW(EnsureDirectory(Wide("a/file/sub")), fs::filesystem_error);

    EXPECT_EQ(GetFileLength(Wide("a/file")), 5);
    EXPECT_EQ(GetFileLength(Wide("a/b")), -1);
    EXPECT_EQ(GetFileLength(Wide("nothing")), -1);

    Put("older", "1");
    Put("newer", "2");
    // Two writes in a row can get the same timestamp, so a gap of ten seconds is set explicitly.
    fs::last_write_time(dir / "older", fs::last_write_time(dir / "newer") - std::chrono::seconds(10));
    EXPECT_TRUE(IsFileNewer(Wide("older"), Wide("newer")));
    EXPECT_FALSE(IsFileNewer(Wide("newer"), Wide("older")));

    EXPECT_TRUE(RemovePath(Wide("a")));
    EXPECT_FALSE(fs::exists(dir / "a"));
    EXPECT_TRUE(RemovePath(Wide("a")));  // already gone
}

TEST_F(Files, FileStreamCreatesReadsWritesAndSeeks) {
    CFileStream f;
    ASSERT_TRUE(f.Open(Wide("stream.bin"), std::ios::binary, 0));
    EXPECT_TRUE(fs::exists(dir / "stream.bin"));
    EXPECT_TRUE(f.Write(std::string("hello\0world", 11)));
    // Offset 6 is the w: five letters and the zero byte come before it. Read appends to the
    // string, so the > stays in front.
    ASSERT_TRUE(f.Seek(6));
    std::string out = ">";
    EXPECT_TRUE(f.Read(out, 3));
    EXPECT_EQ(out, ">wor");
    EXPECT_FALSE(f.Read(out, 10));  // ends early, keeps what it read
    EXPECT_EQ(out, ">world");
    // The short read ran into the end of the file, and Seek must still make the stream usable
    // again.
    ASSERT_TRUE(f.Seek(0));
    EXPECT_TRUE(f.Write("J"));
    f.Close();
    EXPECT_EQ(Contents("stream.bin"), std::string("Jello\0world", 11));

    CFileStream again;
    ASSERT_TRUE(again.Open(Wide("stream.bin"), std::ios::binary | std::ios::trunc, 0));
    again.Close();
    EXPECT_EQ(Contents("stream.bin"), "");
    EXPECT_FALSE(again.Read(out, 1));
}

}  // namespace
}  // namespace zqsys

/*
 * Checks how settings, user data and portraits are stored below the data folder, by comparing what
 * the load and save functions return with the raw bytes and permissions on disk. Text files begin
 * with a UTF-8 mark; a following byte 1 announces Base64 of a raw deflate stream, and without it
 * the rest is read as plain text. Tests either save and inspect the bytes, or write crafted bytes
 * and load them. The data folder is state shared by all these functions, so the fixture sets it
 * before each test and clears it afterwards.
 */
#include "zqlib/biz/store/DataFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/LogCapture.h"
#include "tests/support/TempFolder.h"
#include "zqlib/sys/util/StringUtil.h"

namespace zqbiz {
namespace {

namespace fs = std::filesystem;

class DataFileTest : public quillo::test::TempFolder {
  protected:
    void SetUp() override {
        TempFolder::SetUp();
        SetDataFolder(Wide() + L"/");
    }
    void TearDown() override {
        // The setting outlives the fixture object, so it is cleared before the folder goes away;
        // otherwise later code in this process could still write to that path.
        SetDataFolder(L"");
        TempFolder::TearDown();
    }

    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void Write(const fs::path& path, const std::string& bytes) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static unsigned Mode(const fs::path& path) {
        struct stat st {};
        EXPECT_EQ(0, ::stat(path.c_str(), &st)) << path;
        return st.st_mode & 0777;
    }
    // Raw deflate of bytes; finish false leaves the stream sync-flushed, as older writers did.
    static std::string Deflate(const std::string& bytes, bool finish) {
        // Window bits of -15 select a raw deflate stream without zlib header or checksum, so the
        // test data has the form the decoder expects.
        z_stream z{};
        deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
        // deflateBound covers a stream finished in one call. The 16 extra bytes leave room for the
        // empty block that a sync flush appends.
        std::string out(deflateBound(&z, bytes.size()) + 16, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        z.avail_in = static_cast<uInt>(bytes.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, finish ? Z_FINISH : Z_SYNC_FLUSH);
        out.resize(z.total_out);
        deflateEnd(&z);
        return out;
    }
    // Text that does not compress to almost nothing.
    static std::string Varied() {
        std::string text;
        // The products run through changing remainders: 0, 7919, 5831 and so on. The compressed
        // stream stays long enough that cutting it in half loses real data.
        for (int i = 0; i < 3000; ++i) text += std::to_string(i * 7919 % 10007) + ",";
        return text;
    }
    static std::string Encoded(const std::string& compressed) {
        return "\xEF\xBB\xBF\x01" + zqsys::Base64Encode(compressed);
    }
};

TEST_F(DataFileTest, GlobalFilesAreMarkedBase64OfDeflateAndRoundTrip) {
    const std::wstring text = L"<Settings name=\"中文 テスト 한국어\">abc</Settings>";
    EXPECT_TRUE(SaveGlobalFile(text, GlobalFileSetting));
    const std::string bytes = Read(dir / "Setting.dat.xml");
    ASSERT_GE(bytes.size(), 5u);
    EXPECT_EQ(bytes.substr(0, 4), "\xEF\xBB\xBF\x01");
    // The search starts at position 4, behind the mark and the format byte, and also rules out
    // line breaks within the Base64.
    EXPECT_EQ(bytes.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=", 4),
              std::string::npos);
    EXPECT_EQ(LoadGlobalFile(GlobalFileSetting), text);
    EXPECT_EQ(Mode(dir / "Setting.dat.xml"), 0600u);

    // Kind 2 stores nothing and reads nothing, even when the file exists.
    EXPECT_FALSE(SaveGlobalFile(L"x", GlobalFileConfiguration));
    EXPECT_FALSE(fs::exists(dir / "Configuration.dat.xml"));
    Write(dir / "Configuration.dat.xml", "\xEF\xBB\xBFplain");
    EXPECT_TRUE(LoadGlobalFile(GlobalFileConfiguration).empty());

    // The data folder may be given without its trailing separator.
    SetDataFolder(Wide());
    EXPECT_EQ(LoadGlobalFile(GlobalFileSetting), text);
}

TEST_F(DataFileTest, MarkedPlainTextReadsAsItIsAndDamagedFilesReadEmpty) {
    // One byte over the limit. It compresses to very little, so the case shows that the limit
    // applies to the inflated size and not to the file size.
    const std::string big(kMaxInflatedSize + 1, 'x');
    struct Case {
        const char* name;
        std::string bytes;
        std::wstring expected;
    };
    // Apart from marked plain text and the sync-flushed stream, each case must read as empty text
    // and not as a partial result. The bad Base64 literal is split after \x01 because the hex
    // escape would otherwise swallow the A and B that follow.
    const Case cases[] = {
        {"marked plain xml", "\xEF\xBB\xBF<a>\xE4\xB8\xAD</a>", L"<a>中</a>"},
        {"unmarked plain xml", "<a>b</a>", L""},
        {"empty file", "", L""},
        {"mark only", "\xEF\xBB\xBF", L""},
        {"sync-flushed stream of older writers", Encoded(Deflate("old", false)), L"old"},
        {"bad base64", "\xEF\xBB\xBF\x01" "AB*CD", L""},
        {"truncated deflate", Encoded(Deflate(Varied(), true).substr(0, Deflate(Varied(), true).size() / 2)), L""},
        {"not deflate", Encoded("\xFF\xFF\xFF\xFF\xFF"), L""},
        {"deflate bomb", Encoded(Deflate(big, true)), L""},
        {"invalid utf-8 inside", Encoded(Deflate("\xC3\x28", true)), L""},
        {"invalid utf-8 plain", "\xEF\xBB\xBF\xFF\xFE", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(dir / "Setting.dat.xml", c.bytes);
        EXPECT_EQ(LoadGlobalFile(GlobalFileSetting), c.expected);
        // The decoder gets the same bytes directly, so loading from disk and decoding in memory
        // must agree.
        EXPECT_EQ(DecodeDataFileBytes(c.bytes), c.expected);
    }
}

TEST_F(DataFileTest, UserFilesLiveInTheUsersPrivateFolder) {
    EXPECT_EQ(GetUserDataFilePath(L"288", UserFileContacts), dir / "288" / "_Contacts.dat");
    EXPECT_EQ(GetUserDataFilePath(L"288", UserFileHistory), dir / "288" / "_History.dat");
    EXPECT_TRUE(GetUserDataFilePath(L"288", 11).empty());
    EXPECT_TRUE(GetUserDataFilePath(L"288", -1).empty());

    EXPECT_TRUE(SaveUserDataFile(L"288", UserFileUserInfo, L"<info/>"));
    EXPECT_EQ(LoadUserDataFile(L"288", UserFileUserInfo), L"<info/>");
    EXPECT_EQ(Mode(dir / "288"), 0700u);
    EXPECT_EQ(Mode(dir / "288" / "_UserInfo.dat.xml"), 0600u);
    EXPECT_TRUE(LoadUserDataFile(L"", UserFileUserInfo).empty());
    EXPECT_TRUE(DeleteUserDataFile(L"288", UserFileUserInfo));
    EXPECT_FALSE(fs::exists(dir / "288" / "_UserInfo.dat.xml"));
    EXPECT_TRUE(DeleteUserDataFile(L"288", UserFileUserInfo)) << "a missing file is no error";
    // The user's folder must be completely empty after the delete, which also catches temporary
    // files left by the save.
    for (const auto& entry : fs::directory_iterator(dir / "288")) ADD_FAILURE() << "left behind: " << entry.path();

    // Without a data folder nothing is written anywhere.
    SetDataFolder(L"");
    EXPECT_FALSE(SaveUserDataFile(L"288", UserFileUserInfo, L"x"));
    EXPECT_FALSE(SaveGlobalFile(L"x", GlobalFileSetting));
}

TEST_F(DataFileTest, UnsafeIdsAndNamesTouchNothing) {
    Write(dir / "victim.dat.xml", "\xEF\xBB\xBFsecret");
    // The names cover separators, dot folders, blanks, non-ASCII letters, the empty name and 65
    // characters, one more than the 64 accepted below.
    const std::wstring ids[] = {L"", L"..", L".", L"a/b", L"1/../../x", L"a\\b", std::wstring(65, L'1'), L"用户",
                                L"a b", L"..\\x"};
    quillo::test::LogCapture log;
    for (const std::wstring& id : ids) {
        SCOPED_TRACE(zqsys::WideToUtf8(id));
        EXPECT_FALSE(SaveUserDataFile(id, UserFileSetting, L"x"));
        EXPECT_TRUE(LoadUserDataFile(id, UserFileSetting).empty());
        EXPECT_FALSE(DeleteUserDataFile(id, UserFileSetting));
        EXPECT_FALSE(WritePortraitFile(id, L"p", "abcd", 1));
        // Here the user id is valid and the portrait name is the bad one. That is why a folder 288
        // may appear while the write is refused.
        EXPECT_FALSE(WritePortraitFile(L"288", id, "abcd", 1));
        int32_t crc = 0;
        std::string image;
        EXPECT_FALSE(ReadPortraitFile(id, L"288", crc, image));
    }
    EXPECT_TRUE(IsSafePathName(std::wstring(64, L'a')));
    EXPECT_TRUE(IsSafePathName(L"A-z_09"));
    EXPECT_FALSE(IsSafePathName(L"a.b"));
    // The second argument allows a dot inside a name, as in contact.1, but not at either end.
    EXPECT_TRUE(IsSafePathName(L"a.b", true));
    EXPECT_FALSE(IsSafePathName(L".ab", true));
    EXPECT_FALSE(IsSafePathName(L"ab.", true));
    // Only the refused names' folder 288 may exist besides the victim.
    for (const auto& entry : fs::directory_iterator(dir)) {
        EXPECT_TRUE(entry.path().filename() == "victim.dat.xml" || entry.path().filename() == "288") << entry.path();
    }
    EXPECT_EQ(Read(dir / "victim.dat.xml"), "\xEF\xBB\xBFsecret");
    EXPECT_NE(log.Finish().find(L"Refused"), std::wstring::npos);
}

TEST_F(DataFileTest, PortraitFilesHoldTheCrcThenTheImage) {
    // The length 6 is given explicitly because the text contains a zero byte, at which the string
    // would otherwise end.
    const std::string image = std::string("\x89PNG\0\x01", 6) + std::string(3000, '\x7F');
    EXPECT_TRUE(WritePortraitFile(L"288", L"contact.1", image, -2));
    const fs::path file = dir / "288" / "Portrait" / "contact.1.dat";
    // The CRC takes four bytes, lowest first, so -2 is stored as FE FF FF FF.
    EXPECT_EQ(Read(file).substr(0, 4), "\xFE\xFF\xFF\xFF");
    EXPECT_EQ(Mode(file), 0600u);
    EXPECT_EQ(Mode(dir / "288" / "Portrait"), 0700u);
    int32_t crc = 0;
    std::string read;
    EXPECT_TRUE(ReadPortraitFile(L"contact.1", L"288", crc, read));
    EXPECT_EQ(crc, -2);
    EXPECT_EQ(read, image);

    struct Case {
        size_t size;
        bool ok;
    };
    // Fewer than four bytes cannot hold the CRC and are refused. Exactly four give CRC 5 and an
    // empty image, and nine leave five image bytes.
    for (const Case c : {Case{0, false}, Case{3, false}, Case{4, true}, Case{9, true}}) {
        SCOPED_TRACE(c.size);
        Write(file, std::string("\x05\x00\x00\x00xxxxx", c.size));
        crc = 0;
        // A non-empty start value shows that reading an empty image really clears the output.
        read = "unchanged";
        EXPECT_EQ(ReadPortraitFile(L"contact.1", L"288", crc, read), c.ok);
        if (c.ok) {
            EXPECT_EQ(crc, 5);
            EXPECT_EQ(read, std::string(c.size - 4, 'x'));
        }
    }
    EXPECT_FALSE(ReadPortraitFile(L"missing", L"288", crc, read));
}

}  // namespace
}  // namespace zqbiz

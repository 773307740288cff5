#include "pylink/imps/imps_inbox.h"
#include "pylink/imps/imps_message.h"
#include "pylink/imps/imps_util.h"

#include "tests/pylink/support/ScriptedHost.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using pylink_test::ScriptedHost;
using pylink_test::TempFolder;

// Writes the inbox file format.
struct FileWriter {
    std::string bytes;
    FileWriter& U8(uint8_t v) {
        bytes.push_back(static_cast<char>(v));
        return *this;
    }
    FileWriter& U16(uint16_t v) { return U8(v >> 8).U8(v & 0xFF); }
    FileWriter& U32(uint32_t v) { return U16(v >> 16).U16(v & 0xFFFF); }
    FileWriter& Text(const std::string& t) {
        U16(static_cast<uint16_t>(t.size()));
        bytes += t;
        return *this;
    }
    FileWriter& Record(const std::string& sender, const std::string& text, uint16_t version = 3,
                       const std::string& ext = "", uint32_t word = 7) {
        U8(1).U32(IMPS_MF_CHAT).U16(0).Text("").U16(0).U32(0).Text(sender).Text(text).Text("red");
        U32(100).U32(200).U16(2).U32(word).Text("r1@krvn").U32(word).Text("r2@krvn");
        if (version >= 3) {
            Text(ext);
        }
        return U32(0).Text("").Text("");
    }
};

std::string File(uint16_t version, int count, const std::vector<std::string>& records) {
    FileWriter w;
    w.U16(0x1234).U16(version).U32(70000).U16(41).U16(static_cast<uint16_t>(count));
    std::string all = w.bytes;
    for (const std::string& r : records) {
        all += r;
    }
    return all;
}

std::string Rec(const std::string& sender, const std::string& text, uint16_t version = 3,
                const std::string& ext = "", uint32_t word = 7) {
    return FileWriter().Record(sender, text, version, ext, word).bytes;
}

class Inbox : public ::testing::Test {
  protected:
    int Load(const std::string& bytes) {
        folder.Write("inbox.dat", bytes);
        imps_load_inbox(a, "inbox.dat");
        return imps_get_message_count(a);
    }
    std::string Sender(int i) { return imps_get_message_by_index(a, i)->sender_user_id; }

    TempFolder folder;
    ScriptedHost host;
    imps_agent* a = host.agent();
};

TEST_F(Inbox, FileRoundTripKeepsOrderAndContinuesTheCounters) {
    const std::string original =
        File(3, 3, {Rec("a@krvn", "one"), Rec("b@krvn", "two", 3, "<ext><source name='S'/></ext>"), Rec("c@krvn", "")});
    ASSERT_EQ(Load(original), 3);
    EXPECT_EQ(Sender(0), "a@krvn");
    EXPECT_EQ(Sender(2), "c@krvn");
    const imps_msg* m = imps_get_message_by_index(a, 1);
    EXPECT_STREQ(m->text, "two");
    EXPECT_STREQ(imps_msg_get_source_name(m), "S");
    EXPECT_EQ(m->loaded, 1);
    ASSERT_EQ(m->receiver_count, 2);
    EXPECT_STREQ(m->receivers[1].id, "r2@krvn");
    EXPECT_EQ(m->receivers[1].result, 0);
    EXPECT_EQ(a->message_id_counter, (70000u + 1) & 0xFFFF);
    EXPECT_EQ(a->msg_counter, 42);
    EXPECT_EQ(a->voice_message_id, 42);
    EXPECT_EQ(imps_msg_find_index(a, m), 1);

    ASSERT_EQ(imps_save_inbox(a, "inbox.dat"), 0);
    EXPECT_FALSE(folder.Exists("inbox.dat.part"));
    // The saved file is the original with the counters one above and the receivers' words zero.
    std::string expected = File(3, 3, {Rec("a@krvn", "one", 3, "", 0),
                                       Rec("b@krvn", "two", 3, "<ext><source name='S'/></ext>", 0),
                                       Rec("c@krvn", "", 3, "", 0)});
    expected.replace(4, 6, std::string("\x00\x00\x11\x71\x00\x2a", 6));
    const std::string saved = folder.Read("inbox.dat");
    EXPECT_EQ(saved, expected);
    ASSERT_EQ(Load(saved), 3);
    EXPECT_EQ(Sender(1), "b@krvn");
    EXPECT_EQ(imps_remove_message_by_index(a, 0), 2);
    EXPECT_EQ(imps_remove_message_by_index(a, 5), -1);
}

TEST_F(Inbox, MalformedFilesLoadCleanly) {
    EXPECT_EQ(Load(File(2, 1, {Rec("a@krvn", "old", 2)})), 1);
    EXPECT_EQ(imps_get_message_by_index(a, 0)->ext, nullptr);
    EXPECT_EQ(Load(File(0, 1, {Rec("a@krvn", "x")})), 0);
    EXPECT_EQ(Load(File(4, 1, {Rec("a@krvn", "x")})), 0);
    EXPECT_EQ(Load(File(3, 50, {Rec("a@krvn", "x"), Rec("b@krvn", "y")})), 2);
    EXPECT_EQ(Load(File(3, 3, {Rec("a@krvn", "x"), Rec(std::string(256, 's'), "y"), Rec("c@krvn", "z")})), 1);
    EXPECT_EQ(Load(File(3, 1, {Rec("a@krvn", "x", 3, "<not xml")})), 1);
    EXPECT_EQ(imps_get_message_by_index(a, 0)->ext, nullptr);
    EXPECT_EQ(Load(""), 0);
    const std::string full = File(3, 2, {Rec("a@krvn", "x", 3, "<ext/>"), Rec("b@krvn", "y")});
    for (size_t n = 0; n < full.size(); ++n) {
        const int count = Load(full.substr(0, n));
        EXPECT_LE(count, 2) << n;
    }
}

TEST_F(Inbox, FailedSaveLeavesTheOldFileAndNewFilesArePrivate) {
    ASSERT_EQ(Load(File(3, 1, {Rec("a@krvn", "x")})), 1);
    const std::string before = folder.Read("inbox.dat");
    std::filesystem::create_directory(folder.path() + "/inbox.dat.part");
    EXPECT_EQ(imps_save_inbox(a, "inbox.dat"), -1);
    EXPECT_EQ(folder.Read("inbox.dat"), before);

    ASSERT_EQ(imps_save_inbox(a, "user/1/inbox.dat"), 0);
    struct stat st {};
    ASSERT_EQ(stat((folder.path() + "/user/1/inbox.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((folder.path() + "/user/1").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace

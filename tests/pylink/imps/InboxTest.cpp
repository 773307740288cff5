/*
 * Checks how the inbox is loaded from and saved to its file, how records are copied, refused and
 * dropped, and which records a save leaves out. The file bytes are built by hand here, so the
 * loader is measured against an encoding that does not come from the saving code. A typical test
 * writes such bytes into a temporary folder, loads them into the agent, changes or saves the inbox
 * and then compares records or raw bytes. Saving is also made to fail on purpose, to show that the
 * previous file stays as it was.
 */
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
    // Grows with each call. The writers return *this, so the order of a chain is the order of the
    // fields in the file.
    std::string bytes;
    FileWriter& U8(uint8_t v) {
        bytes.push_back(static_cast<char>(v));
        return *this;
    }
    // Numbers are stored high byte first: 0x1234 becomes 12 34, and 70000 (0x00011170) becomes 00
    // 01 11 70.
    FileWriter& U16(uint16_t v) { return U8(v >> 8).U8(v & 0xFF); }
    FileWriter& U32(uint32_t v) { return U16(v >> 16).U16(v & 0xFFFF); }
    // A text is its 16-bit length followed by the bytes, with no terminator.
    FileWriter& Text(const std::string& t) {
        U16(static_cast<uint16_t>(t.size()));
        bytes += t;
        return *this;
    }
    // The word is written in front of both receivers. The ext text exists only from version 3 on,
    // so a version 2 record goes straight from the receivers to the closing fields.
    FileWriter& Record(const std::string& sender, const std::string& text, uint16_t version = 3,
                       const std::string& ext = "", uint32_t word = 7, uint32_t flag = IMPS_MF_CHAT) {
        U8(1).U32(flag).U16(0).Text("").U16(0).U32(0).Text(sender).Text(text).Text("red");
        U32(100).U32(200).U16(2).U32(word).Text("r1@krvn").U32(word).Text("r2@krvn");
        if (version >= 3) {
            Text(ext);
        }
        return U32(0).Text("").Text("");
    }
};

// The header takes 12 bytes: mark at 0, version at 2, the two counters at 4 and 8, record count at
// 10. The count is independent of the records passed, so a file can claim more than it holds.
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
                const std::string& ext = "", uint32_t word = 7, uint32_t flag = IMPS_MF_CHAT) {
    return FileWriter().Record(sender, text, version, ext, word, flag).bytes;
}

// The tree stays with the caller, which frees it through pak->x as Add does.
imps_packet* Packet(const std::string& xml) {
    int err = 0;
    iks* x = iks_tree(xml.c_str(), 0, &err);
    EXPECT_NE(x, nullptr) << xml;
    return imps_packet_new(x);
}

class Inbox : public ::testing::Test {
  protected:
    // Returns the number of records held afterwards. A load replaces what was there, so repeated
    // calls in one test do not add up.
    int Load(const std::string& bytes) {
        folder.Write("inbox.dat", bytes);
        imps_load_inbox(a, "inbox.dat");
        return imps_get_message_count(a);
    }
    std::string Sender(int i) { return imps_get_message_by_index(a, i)->sender_user_id; }

    // Files an incoming packet; the text of the filed record, or "-" when the inbox refused it.
    std::string Add(const std::string& xml) {
        imps_packet* pak = Packet(xml);
        const imps_msg* m = imps_inbox_add_packet(a->inbox, pak, a->upload_url);
        iks_delete(pak->x);
        return m == nullptr ? "-" : m->text != nullptr ? m->text : "";
    }

    // Declared before the host, so the folder is created first and destroyed only after the host
    // is gone.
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
    // The word 7 stored with the receiver is not taken over: a loaded receiver starts with result
    // 0.
    EXPECT_EQ(m->receivers[1].result, 0);
    // The counter goes on one above the stored value, cut to 16 bits: 70001 - 65536 = 4465. The
    // second counter goes from 41 to 42 and feeds two fields.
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
    // Bytes 4 to 9 hold both counters: 4465 is 0x1171 and 42 is 0x2a. The explicit length 6 is
    // needed because the literal contains zero bytes.
    expected.replace(4, 6, std::string("\x00\x00\x11\x71\x00\x2a", 6));
    const std::string saved = folder.Read("inbox.dat");
    EXPECT_EQ(saved, expected);
    ASSERT_EQ(Load(saved), 3);
    EXPECT_EQ(Sender(1), "b@krvn");
    // The result is the number of records left, here 2 of 3; an index out of range gives -1.
    EXPECT_EQ(imps_remove_message_by_index(a, 0), 2);
    EXPECT_EQ(imps_remove_message_by_index(a, 5), -1);
}

TEST_F(Inbox, MalformedFilesLoadCleanly) {
    // Version 2 files are still read, only without ext, while versions 0 and 4 load no record.
    EXPECT_EQ(Load(File(2, 1, {Rec("a@krvn", "old", 2)})), 1);
    EXPECT_EQ(imps_get_message_by_index(a, 0)->ext, nullptr);
    EXPECT_EQ(Load(File(0, 1, {Rec("a@krvn", "x")})), 0);
    EXPECT_EQ(Load(File(4, 1, {Rec("a@krvn", "x")})), 0);
    // The header claims 50 records but the data ends after two, and those two are kept.
    EXPECT_EQ(Load(File(3, 50, {Rec("a@krvn", "x"), Rec("b@krvn", "y")})), 2);
    // A sender of 256 characters ends the load at that record: the one before it is kept and the
    // one after it is not reached.
    EXPECT_EQ(Load(File(3, 3, {Rec("a@krvn", "x"), Rec(std::string(256, 's'), "y"), Rec("c@krvn", "z")})), 1);
    // Broken XML in ext costs only the ext, not the record.
    EXPECT_EQ(Load(File(3, 1, {Rec("a@krvn", "x", 3, "<not xml")})), 1);
    EXPECT_EQ(imps_get_message_by_index(a, 0)->ext, nullptr);
    EXPECT_EQ(Load(""), 0);
    const std::string full = File(3, 2, {Rec("a@krvn", "x", 3, "<ext/>"), Rec("b@krvn", "y")});
    // Cuts the file at every possible length, so each field is once the place where the data ends.
    // Only an upper bound is checked, since the number of complete records depends on the cut.
    for (size_t n = 0; n < full.size(); ++n) {
        const int count = Load(full.substr(0, n));
        EXPECT_LE(count, 2) << n;
    }
}

TEST_F(Inbox, FailedSaveLeavesTheOldFileAndNewFilesArePrivate) {
    ASSERT_EQ(Load(File(3, 1, {Rec("a@krvn", "x")})), 1);
    const std::string before = folder.Read("inbox.dat");
    // A directory that occupies the temporary name keeps the save from opening its file, so it
    // must fail before it touches inbox.dat.
    std::filesystem::create_directory(folder.path() + "/inbox.dat.part");
    EXPECT_EQ(imps_save_inbox(a, "inbox.dat"), -1);
    EXPECT_EQ(folder.Read("inbox.dat"), before);

    // The missing folders are created by the save. Masking with 0777 removes the file type bits
    // from st_mode and leaves the permissions.
    ASSERT_EQ(imps_save_inbox(a, "user/1/inbox.dat"), 0);
    struct stat st {};
    ASSERT_EQ(stat((folder.path() + "/user/1/inbox.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((folder.path() + "/user/1").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Inbox, FailedWriteLeavesTheOldFile) {
    ASSERT_EQ(Load(File(3, 1, {Rec("a@krvn", "x")})), 1);
    const std::string before = folder.Read("inbox.dat");
    // The file opens but no byte can be written to it.
    std::filesystem::create_symlink("/dev/full", folder.path() + "/inbox.dat.part");
    // With buffered output such an error may show only at flush or close, so a save must see it
    // there too before it replaces the old file.
    EXPECT_EQ(imps_save_inbox(a, "inbox.dat"), -1);
    EXPECT_EQ(folder.Read("inbox.dat"), before);
    ASSERT_EQ(Load(before), 1);
    EXPECT_EQ(Sender(0), "a@krvn");
}

TEST_F(Inbox, SaveSkipsTransfersAndChannelRecordsOfUnconfiguredPeers) {
    int err = 0;
    a->xcfg_tree = iks_tree("<xcfg><i v='b@krvn'/><i v='r2@krvn'/></xcfg>", 0, &err);
    ASSERT_NE(a->xcfg_tree, nullptr);
    const uint32_t channel = IMPS_MF_CHAT | IMPS_MF_CHANNEL;
    const uint32_t sent = channel | IMPS_MF_SEND;
    // Every record goes to r1@krvn and r2@krvn; a sent record belongs to its first receiver.
    ASSERT_EQ(Load(File(3, 7, {Rec("a@krvn", "plain"), Rec("b@krvn", "channel from b", 3, "", 7, channel),
                               Rec("c@krvn", "channel from c", 3, "", 7, channel),
                               Rec("b@krvn", "channel sent to r1", 3, "", 7, sent),
                               Rec("a@krvn", "transfer", 3, "", 7, IMPS_MF_CHAT | IMPS_MF_FILE_TRANSFER),
                               Rec("b@krvn", "channel transfer", 3, "", 7, channel | IMPS_MF_FILE_TRANSFER),
                               Rec("d@krvn", "last")})),
              7);
    // Three of seven are kept. The channel record from c goes because c is not in the tree, and
    // the one sent by b goes because its first receiver, r1, is not. Both transfers go, even the
    // one from the configured b. The records of a and d are no channel records, so the tree does
    // not matter for them.
    ASSERT_EQ(imps_save_inbox(a, "inbox.dat"), 0);
    const std::string saved = folder.Read("inbox.dat");
    ASSERT_GE(saved.size(), 12u);
    // Bytes 10 and 11 are the record count, which must be the number written and not the seven
    // held in memory.
    EXPECT_EQ(saved.substr(10, 2), std::string("\x00\x03", 2));
    ASSERT_EQ(Load(saved), 3);
    EXPECT_STREQ(imps_get_message_by_index(a, 0)->text, "plain");
    EXPECT_STREQ(imps_get_message_by_index(a, 1)->text, "channel from b");
    EXPECT_STREQ(imps_get_message_by_index(a, 2)->text, "last");
    // Nothing was lost on the way: the reloaded records save to the same bytes.
    ASSERT_EQ(imps_save_inbox(a, "inbox.dat"), 0);
    // The comparison starts after the 12 header bytes, because the counters move on with each
    // load.
    EXPECT_EQ(folder.Read("inbox.dat").substr(12), saved.substr(12));
}

TEST_F(Inbox, StoredCopyIsAnOwnTextRecordOfAChannelMessage) {
    imps_inbox_set_own_jid(a->inbox, "me@krvn");
    const uint32_t channel = IMPS_MF_CHAT | IMPS_MF_CHANNEL | IMPS_MF_SEND;
    ASSERT_EQ(Load(File(3, 2, {Rec("a@krvn", "plain"), Rec("b@krvn", "news", 3, "<ext/>", 7, channel)})), 2);
    imps_msg* plain = imps_get_message_by_index(a, 0);
    imps_msg* original = imps_get_message_by_index(a, 1);
    // Type and link get other values here, so the checks below can show that the copy does not
    // take them over.
    original->type = IMPS_MSG_TEXT_FILE;
    imps_msg_set_link(original, "http://link");
    // Only a channel message can be stored; a plain record or null gives null and adds nothing.
    EXPECT_EQ(imps_msg_store(a, plain), nullptr);
    EXPECT_EQ(imps_msg_store(a, nullptr), nullptr);
    imps_msg* copy = imps_msg_store(a, original);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(imps_get_message_count(a), 3);
    EXPECT_EQ(imps_get_message_by_index(a, 2), copy);
    EXPECT_STREQ(copy->sender_user_id, "me@krvn");
    EXPECT_EQ(copy->type, IMPS_MSG_TEXT);
    // Of the three flags only the chat flag is left, so the copy no longer counts as a sent
    // channel record.
    EXPECT_EQ(copy->flag, static_cast<uint32_t>(IMPS_MF_CHAT));
    EXPECT_EQ(copy->receiver_count, 0);
    EXPECT_EQ(copy->link, nullptr);
    EXPECT_EQ(copy->send_time, original->send_time);
    EXPECT_STREQ(copy->display_color, "red");
    ASSERT_NE(copy->ext, nullptr);
    // The copy owns its texts: it outlives the original.
    EXPECT_NE(copy->text, original->text);
    ASSERT_EQ(imps_remove_message_by_index(a, 1), 2);
    EXPECT_STREQ(copy->text, "news");
    EXPECT_STREQ(iks_name(copy->ext), "ext");
}

TEST_F(Inbox, RefuseStrangersDropsOnlyPlainMessagesFromUnknownPersonalUsers) {
    const struct {
        std::string xml;
        bool refuse;
        const char* filed;
    } cases[] = {
        {"<message type='chat' from='777@ean.krvn/r'><body>hello</body></message>", false, "hello"},
        {"<message type='chat' from='777@ean.krvn/r'><body>hello</body></message>", true, "-"},
        {"<message type='chat' from='a@krvn/r'><body>staff</body></message>", true, "staff"},
        {"<message type='sms' from='777@ean.krvn'><body>sms</body></message>", true, "sms"},
    };
    for (const auto& c : cases) {
        imps_set_refuse_strangers(a, c.refuse);
        EXPECT_EQ(Add(c.xml), c.filed) << c.xml << " refuse=" << c.refuse;
    }
}

TEST_F(Inbox, FullListsDropTheirOldestRecord) {
    // With limits of 2 the third addition overflows each list, and record 1 and item T1 fall out.
    // Chat packets land in list 1 and ft packets in list 2.
    a->inbox->max_list1 = 2;
    a->inbox->max_list2 = 2;
    for (int n = 1; n <= 3; ++n) {
        const std::string id = std::to_string(n);
        Add("<message type='chat' from='a@krvn/r'><body>" + id + "</body></message>");
        Add("<message type='ft' from='c@krvn'><control ftid='T" + id + "' action='data' seqid='" + id +
            "'/></message>");
    }
    ASSERT_EQ(imps_inbox_count(a->inbox, 1), 2);
    EXPECT_STREQ(imps_inbox_get_at(a->inbox, 1, 0)->text, "2");
    EXPECT_STREQ(imps_inbox_get_at(a->inbox, 1, 1)->text, "3");
    ASSERT_EQ(imps_inbox_count(a->inbox, 2), 2);
    EXPECT_STREQ(imps_inbox_get_at(a->inbox, 2, 0)->ft_info->ftid, "T2");
    EXPECT_STREQ(imps_inbox_get_at(a->inbox, 2, 1)->ft_info->ftid, "T3");
    // A new inbox keeps up to 10000 chat records and 2048 transfer items.
    imps_inbox* fresh = nullptr;
    ASSERT_EQ(imps_inbox_new(&fresh), 0);
    EXPECT_EQ(fresh->max_list1, 10000);
    EXPECT_EQ(fresh->max_list2, 2048);
    imps_inbox_destroy(fresh);
}

}  // namespace

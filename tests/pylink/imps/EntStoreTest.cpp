/*
 * Tests the enterprise contact stores of an agent, both in memory, where persons gain and lose
 * departments, and on disk, where a store is saved and loaded. The EntStore fixture gives each
 * test a new agent and its own temporary directory as the base for file names. Fill puts a small
 * directory into the store and Describe turns a store into text, so that states before and after a
 * round trip can be compared. Bytes and Write reach the files directly, to check what was saved or
 * to plant cut, damaged or hand-built input for the loader.
 */
#include "pylink/binding/imps_ex.h"
#include "pylink/imps/imps_ent.h"
#include "pylink/imps/imps_ent_contacts.h"
#include "pylink/imps/imps_ent_roster.h"
#include "pylink/imps/imps_util.h"

#include "tests/pylink/support/ScriptedHost.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using pylink_test::ScriptedHost;

// Reads the departments through the accessors, so a person without any yields one entry, 0, and
// not an empty list.
std::vector<int> Dids(const imps_ent_buddy* p) {
    std::vector<int> dids;
    for (int i = 0; i < imps_ent_buddy_get_did_count(p); ++i) {
        dids.push_back(imps_ent_buddy_get_dids(p, i));
    }
    return dids;
}

// Everything a file keeps of a store, in list order.
std::string Describe(const imps_ent_contacts* store) {
    std::string out;
    // The name goes straight into std::string, so it must not be null.
    for (const imps_ent_group* g = store->groups; g != nullptr; g = g->next) {
        out += "G " + std::string(g->name) + "|" + imps_str(g->gbcode) + "|" + std::to_string(g->id) + "|" +
               std::to_string(g->super_id) + "|" + std::to_string(g->order_id) + "|" +
               std::to_string(g->group_type) + "\n";
    }
    for (const imps_ent_buddy* p = store->buddies; p != nullptr; p = p->next) {
        out += "B " + std::string(p->jid);
        // Pairs print as department:order. After Fill the first person reads "B 1@krvn 5:10
        // 7:11|1001|张三|c|555|3|4".
        for (int i = 0; i < imps_ent_buddy_get_did_count(p); ++i) {
            out += " " + std::to_string(imps_ent_buddy_get_dids(p, i)) + ":" +
                   std::to_string(imps_ent_buddy_get_order_id_at(p, i));
        }
        out += "|" + std::string(imps_str(p->fid)) + "|" + imps_str(p->name) + "|" + imps_str(p->corp) + "|" +
               imps_str(p->other_tel) + "|" + std::to_string(p->caps) + "|" + std::to_string(p->relation) +
               "\n";
    }
    return out;
}

class EntStore : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Process id and test name together keep tests that run at the same time in separate
        // processes out of each other's files.
        dir_ = std::filesystem::temp_directory_path() /
               ("imps_ent_" + std::to_string(::getpid()) + "_" + info->name());
        std::filesystem::create_directories(dir_);
        imps_ex_set_file_basedir(dir_.c_str());
        imps_str_set(&a->eid, "corp-1");
        // The low byte of 0x102 is 2, the value the permission test expects for a person other
        // than the agent itself.
        a->corp_pmt = 0x102;
        store = a->ent_contacts;
    }
    void TearDown() override {
        // The base directory is set without naming an agent, so it is reset here to keep it from
        // outlasting the test.
        imps_ex_set_file_basedir("");
        std::filesystem::remove_all(dir_);
    }
    std::string Bytes(const char* name) {
        std::ifstream in(dir_ / name, std::ios::binary);
        // Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty
        // string.
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    void Write(const char* name, const std::string& bytes) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the loader sees the whole file.
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
    }
    // A directory with departments, a person in two of them and one without any.
    void Fill() {
        imps_ent_group* g = imps_ent_contacts_add_group(store, "研发", "5", "1");
        imps_ent_group_set_gbcode(g, "YF");
        g->order_id = 3;
        imps_ent_contacts_add_group(store, "Sales", "7", "1");
        // Two updates for one address with departments 5 and 7 make one person with two pairs, not
        // two persons.
        imps_ent_buddy* p = imps_ent_contacts_update_buddy(store, "1@krvn", "5", "10", "update");
        imps_ent_contacts_update_buddy(store, "1@krvn", "7", "11", "update");
        imps_ent_buddy_set_fid(p, "1001");
        imps_ent_buddy_set_name(p, "张三");
        imps_ent_buddy_set_corp(p, "c");
        imps_ent_buddy_set_other_tel(p, "555");
        p->caps = 3;
        p->relation = 4;
        imps_ent_buddy* q = imps_ent_buddy_new(store, "2@krvn");
        // Creating a person does not put it in the store's list; this second call does, so that
        // walks over the list find it.
        imps_ent_contacts_link_buddy(store, q);
        // Without this flag imps_save_ent_contacts returns -1 and writes nothing.
        a->ent_info_complete = 1;
        imps_str_set(&a->ent_emp_version, "e7");
    }

    // Must stay declared before the agent pointer: members are initialized in declaration order,
    // and the pointer is taken from the host.
    ScriptedHost host;
    imps_agent* a = host.agent();
    imps_ent_contacts* store = nullptr;
    std::filesystem::path dir_;
};

TEST_F(EntStore, PersonKeepsItsDepartmentPairs) {
    imps_ent_buddy* p = imps_ent_buddy_new(store, "1@krvn");
    // A new person reports one department, 0, as a placeholder. The first real department takes
    // its place, which is why no 0 shows up in the list below.
    EXPECT_EQ(imps_ent_buddy_get_did_count(p), 1);
    EXPECT_EQ(imps_ent_buddy_get_dids(p, 0), 0);
    imps_ent_buddy_add_dept(p, 5, 50);
    imps_ent_buddy_add_dept(p, 7, 70);
    imps_ent_buddy_add_dept(p, 9, 90);
    // Adding a department already held replaces its order, 70 by 71, and keeps its position in the
    // list.
    imps_ent_buddy_add_dept(p, 7, 71);
    EXPECT_EQ(Dids(p), (std::vector<int>{5, 7, 9}));
    EXPECT_EQ(imps_ent_buddy_get_order_id(p, 7), 71);
    EXPECT_EQ(imps_ent_buddy_get_order_id(p, 8), -1);
    // Removing the first and then the last of 5, 7, 9 leaves the middle one, so the pairs must
    // close up correctly at both ends.
    EXPECT_EQ(imps_ent_buddy_remove_dept(p, 5), 0);
    EXPECT_EQ(imps_ent_buddy_remove_dept(p, 9), 0);
    EXPECT_EQ(p->did_mode, 1);
    EXPECT_EQ(Dids(p), std::vector<int>{7});
    EXPECT_EQ(imps_ent_buddy_remove_dept(p, 5), -1);
    EXPECT_EQ(store->buddy_count, 1);
    imps_ent_buddy_free(store, p);
    EXPECT_EQ(store->buddy_count, 0);
}

TEST_F(EntStore, NewPersonPermissionsAndDisplayName) {
    // Permissions are filled in when a person is created, so the agent's own address has to be
    // known before that for "me" to be recognised.
    imps_str_set(&a->jid, "me@krvn");
    imps_ent_buddy* me = imps_ent_buddy_new(store, "me@krvn");
    imps_ent_buddy* other = imps_ent_buddy_new(store, "x@krvn");
    EXPECT_EQ(me->permission_from.mobile_phone, 1);
    EXPECT_EQ(other->permission_from.mobile_phone, 2);  // the low byte of the enterprise setting
    EXPECT_EQ(other->permission_from.message, 1);
    EXPECT_EQ(other->permission_to.phone, 4);
    imps_ent_buddy_set_nickname(other, "nick");
    imps_ent_buddy_set_name(other, "name");
    EXPECT_STREQ(imps_ent_buddy_get_display_name(other), "nick");
    // The nickname is still set at this point, yet with buddy_type 1 and no name the email is what
    // gets shown.
    other->buddy_type = 1;
    imps_ent_buddy_set_name(other, nullptr);
    imps_ent_buddy_set_email(other, "x@mail");
    EXPECT_STREQ(imps_ent_buddy_get_display_name(other), "x@mail");
    // Neither person was linked into the store's list, so the test has to free both itself.
    imps_ent_buddy_free(store, me);
    imps_ent_buddy_free(store, other);
}

TEST_F(EntStore, UpdateAndDeleteFollowTheDepartmentPairs) {
    imps_ent_buddy* p = imps_ent_contacts_update_buddy(store, "1@krvn", "5", "1", "update");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(imps_ent_contacts_update_buddy(store, "1@krvn", "7", "2", "update"), p);
    EXPECT_EQ(imps_ent_contacts_update_buddy(store, "1@krvn", "9", nullptr, "delete"),
              nullptr);  // not its dept
    EXPECT_EQ(Dids(p), (std::vector<int>{5, 7}));
    // Deleting a pair returns the person while another remains. Deleting the last one removes the
    // person from the store and returns null, so p must not be used after the next line.
    EXPECT_EQ(imps_ent_contacts_update_buddy(store, "1@krvn", "5", nullptr, "delete"), p);
    EXPECT_EQ(imps_ent_contacts_update_buddy(store, "1@krvn", "7", nullptr, "delete"), nullptr);
    EXPECT_EQ(imps_ent_contacts_get_buddy(store, "1@krvn"), nullptr);
    EXPECT_EQ(store->buddy_count, 0);
    EXPECT_EQ(imps_ent_contacts_update_buddy(store, "2@krvn", "5", nullptr, nullptr), nullptr);  // no action
}

TEST_F(EntStore, UnassignedDepartmentLivesWhileSomeoneNeedsIt) {
    imps_ent_contacts_update_buddy(store, "1@krvn", "-1", "0", "update");
    imps_ent_contacts_update_buddy(store, "2@krvn", "-1", "0", "update");
    // The second person is now in both -1 and 5, while the first is only in -1. The fix drops -1
    // from the second, and keeps the group because of the first.
    imps_ent_contacts_update_buddy(store, "2@krvn", "5", "0", "update");
    imps_ent_contacts_fix_unassigned(store);
    imps_ent_group* unassigned = imps_ent_contacts_get_group(store, -1);
    ASSERT_NE(unassigned, nullptr);
    EXPECT_STREQ(unassigned->name, "未分配部门");
    EXPECT_EQ(Dids(imps_ent_contacts_get_buddy(store, "2@krvn")), std::vector<int>{5});
    // With 8 as a real department the first person no longer needs -1 either, so the next fix
    // removes the group and the store has none left.
    imps_ent_contacts_update_buddy(store, "1@krvn", "8", "0", "update");
    imps_ent_contacts_fix_unassigned(store);
    EXPECT_EQ(imps_ent_contacts_get_group(store, -1), nullptr);
    EXPECT_EQ(store->group_count, 0);
}

TEST_F(EntStore, SavedStoreLoadsBackEqualInReverseOrder) {
    Fill();
    const std::string before = Describe(store);
    ASSERT_EQ(imps_save_ent_contacts(a, "ent.dat"), 0);
    const std::string bytes = Bytes("ent.dat");
    ASSERT_GT(bytes.size(), 8u);
    // The length is passed explicitly because the text contains a zero byte that would otherwise
    // end it. The file ends with the same two 16-bit values in swapped order.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\xBA\xEE\x00\x0E", 4));
    EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\x00\x0E\xBA\xEE", 4));
    // Loading replaces what the store holds. Were it to add to it, the final comparison would find
    // doubled entries.
    imps_load_ent_contacts(a, "ent.dat");
    ASSERT_EQ(imps_save_ent_contacts(a, "again.dat"), 0);
    imps_load_ent_contacts(a, "again.dat");  // two reversals give the first order back
    EXPECT_EQ(Describe(store), before);
    // A person without a department comes back in department 0.
    EXPECT_EQ(imps_ent_contacts_get_buddy(store, "2@krvn")->did_mode, 1);
    EXPECT_STREQ(a->ent_emp_version, "e7");
    EXPECT_EQ(store->magic, IMPS_ENT_FILE_MAGIC);
}

TEST_F(EntStore, CntAndCtmFilesKeepTheirOwnVersions) {
    imps_ent_contacts_update_buddy(a->ctm_contacts, "c@krvn", "3", "0", "update");
    imps_str_set(&a->ctm_group_version, "g1");
    imps_str_set(&a->ctm_roster_version, "r1");
    ASSERT_EQ(imps_save_ctm_contacts(a, "ctm.dat"), 0);
    // Cleared first, so that "g1" can only have come from the file.
    imps_str_free(&a->ctm_group_version);
    imps_load_ctm_contacts(a, "ctm.dat");
    EXPECT_STREQ(a->ctm_group_version, "g1");
    EXPECT_STREQ(a->ctm_roster_version, "r1");
    EXPECT_NE(imps_ent_contacts_get_buddy(a->ctm_contacts, "c@krvn"), nullptr);
}

TEST_F(EntStore, EntDirectoryIsSavedOnlyOnceItsDetailsAreComplete) {
    Fill();
    a->ent_info_complete = 0;
    EXPECT_EQ(imps_save_ent_contacts(a, "ent.dat"), -1);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "ent.dat"));
}

TEST_F(EntStore, TextsBeyondTheLengthFieldAreRefusedNotCut) {
    Fill();
    imps_ent_buddy* p = imps_ent_contacts_get_buddy(store, "1@krvn");
    // 65535 is the largest length 16 bits can hold. One byte more would wrap to 0, so such a save
    // must fail as a whole.
    const std::string longest(65535, 'x');
    imps_ent_buddy_set_remark(p, longest.c_str());
    ASSERT_EQ(imps_save_ent_contacts(a, "ent.dat"), 0);
    imps_load_ent_contacts(a, "ent.dat");
    EXPECT_EQ(std::string(imps_ent_contacts_get_buddy(store, "1@krvn")->remark), longest);
    // The load discarded the earlier persons, so the person is looked up again instead of reusing
    // p.
    imps_ent_buddy_set_remark(imps_ent_contacts_get_buddy(store, "1@krvn"), (longest + "y").c_str());
    const std::string file = Bytes("ent.dat");
    EXPECT_EQ(imps_save_ent_contacts(a, "ent.dat"), -1);
    EXPECT_EQ(Bytes("ent.dat"), file);  // the earlier file stays as it was
}

TEST_F(EntStore, CutOrDamagedFilesAreRefusedWithoutHarm) {
    Fill();
    ASSERT_EQ(imps_save_ent_contacts(a, "ent.dat"), 0);
    const std::string good = Bytes("ent.dat");
    // Tries each cut from one byte up to one short of the full file, so the data ends once inside
    // every field. The first pass also shows that a failed load empties a filled store.
    for (size_t n = 1; n < good.size(); ++n) {
        Write("cut.dat", good.substr(0, n));
        // Set anew on each pass, so that the null below proves this load cleared it.
        imps_str_set(&a->ent_dept_version, "d1");
        imps_load_ent_contacts(a, "cut.dat");
        ASSERT_EQ(store->buddy_count, 0) << n;
        ASSERT_EQ(store->buddies, nullptr) << n;
        ASSERT_EQ(a->ent_dept_version, nullptr) << n;  // the next request asks for the whole list
    }
    std::string damaged = good;
    // Turns the final byte 0xEE into 0xBB, so only the closing mark is wrong and the contents
    // before it are intact.
    damaged[damaged.size() - 1] ^= 0x55;
    Write("bad.dat", damaged);
    imps_load_ent_contacts(a, "bad.dat");
    EXPECT_EQ(store->buddy_count, 0);
    imps_str_set(&a->eid, "corp-2");
    imps_load_ent_contacts(a, "ent.dat");  // another enterprise's file
    EXPECT_EQ(store->buddy_count, 0);
    imps_load_ent_contacts(a, "missing.dat");
    EXPECT_EQ(store->buddy_count, 0);
}

TEST_F(EntStore, DepartmentWithoutNameIsReadWhole) {
    // Two departments, the first without a name, and one person: the reader must stay in step.
    std::string body;
    // Numbers are stored high byte first: 0xBAEE becomes BA EE.
    auto u16 = [&](int v) {
        body += static_cast<char>(v >> 8);
        body += static_cast<char>(v & 0xFF);
    };
    auto u32 = [&](int v) {
        u16((v >> 16) & 0xFFFF);
        u16(v & 0xFFFF);
    };
    // A text is a 16-bit length and then its bytes with no terminator, so "GB" takes four bytes
    // and an empty text two.
    auto str = [&](const std::string& s) {
        u16(static_cast<int>(s.size()));
        body += s;
    };
    u16(0xBAEE);
    u16(14);
    str("");  // the two versions of a cnt file
    str("v");
    // The department count. Each record is two texts, three 32-bit numbers and one byte. A reader
    // that stopped at the empty name would take the rest of the first record for the start of the
    // second.
    u16(2);
    str("");
    str("GB");
    u32(4);
    u32(0);
    u32(0);
    body += '\1';
    str("Dept");
    str("");
    u32(6);
    u32(0);
    u32(2);
    body += '\0';
    u16(1);
    str("p@krvn");
    u32(1);
    u32(6);
    u32(9);
    // A person carries seventeen texts in a fixed order, and index 9 is the name. A change to that
    // order must move the index too.
    for (int i = 0; i < 17; ++i) {
        str(i == 9 ? "Pat" : "");
    }
    // The record closes with fixed-size values, 3 bytes, two 32-bit numbers and 4 bytes, 15 in
    // all. Any miscount shifts the closing mark and the file is refused.
    body += std::string(3, '\0');
    u32(0);
    u32(0);
    body += std::string(4, '\0');
    u16(14);
    u16(0xBAEE);
    Write("cnt.dat", body);
    imps_load_cnt_contacts(a, "cnt.dat");
    // The file lists two departments, but the one without a name is read past and not kept.
    ASSERT_EQ(a->cnt_contacts->group_count, 1);
    EXPECT_STREQ(a->cnt_contacts->groups->name, "Dept");
    const imps_ent_buddy* p = imps_ent_contacts_get_buddy(a->cnt_contacts, "p@krvn");
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->name, "Pat");
    EXPECT_STREQ(a->cnt_emp_version, "v");
}

}  // namespace

/*
 * Checks that contact lists and parameter records survive being written to disk and read back, and
 * what stays in memory when the bytes are cut short, malformed or foreign. Contact tests save a
 * list built in memory or compose file bytes by hand with big-endian helpers, then load them and
 * inspect the list, often flattened to one string. Version strings act as the success signal: a
 * complete load leaves them set, a failed one leaves them null. The parameter tests use
 * info_version in the same way and also require a failed load to leave the vcard untouched.
 */
#include "pylink/imps/imps_contacts.h"
#include "pylink/imps/imps_cluster_category.h"
#include "pylink/imps/imps_contacts_file.h"
#include "pylink/imps/imps_params.h"
#include "pylink/imps/imps_vcard.h"
#include "pylink/imps/imps_util.h"

#include "tests/pylink/support/ScriptedHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using pylink_test::ScriptedHost;
using pylink_test::TempFolder;

// The groups of a list as "name(id):jid,jid;..." for comparison.
std::string Shape(const imps_contacts* list) {
    // Group order, entry order and each group's flag all go into the string, so one string
    // comparison catches a change in any of them.
    std::string out;
    for (const imps_group* g = list->buddylist.groups; g != nullptr; g = g->next) {
        out += std::string(g->name) + "(" + std::to_string(g->id) + "/" + std::to_string(g->flag) + "):";
        for (const imps_buddy_ref* r = g->first; r != nullptr; r = r->next) {
            out += std::string(r->buddy->jid) + ",";
        }
        out += ";";
    }
    return out;
}

// Writes the high byte first and keeps only the low 16 bits: 0xBAED becomes the bytes BA ED, while
// 65,536 would become 0. Text() therefore needs strings of at most 65,535 bytes.
std::string Be16(int v) {
    return std::string{static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)};
}
std::string Be32(uint32_t v) {
    return Be16(static_cast<int>(v >> 16)) + Be16(static_cast<int>(v & 0xFFFF));
}
std::string Text(const std::string& t) {
    return Be16(static_cast<int>(t.size())) + t;
}
// One entry of the file with the given jid and nickname; every other text empty.
std::string EntryBytes(const std::string& jid, const std::string& nickname = "") {
    // The layout is fixed: seven zero bytes, 14 texts of which the jid is number 0 and the
    // nickname number 6, a 32-bit number, then ten more texts. An empty text still takes its two
    // length bytes, so "a@krvn" without a nickname makes 7 + 8 + 26 + 4 + 20 = 65 bytes.
    std::string e = Be32(0) + std::string(3, '\0') + Text(jid);
    for (int i = 1; i < 14; ++i) {
        e += Text(i == 6 ? nickname : "");
    }
    e += Be32(7);
    for (int i = 0; i < 10; ++i) {
        e += Text("");
    }
    return e;
}
std::string Header(int version = 4) {
    return Be16(0xBAED) + Be16(version) + Text("g1") + Text("r1") + Text("p1");
}

class ContactsFile : public ::testing::Test {
  protected:
    // A list as a load leaves it: the strangers group kept by the reset, then the other default groups.
    void SetUp() override {
        for (imps_contacts* list : {a->contacts, a->pe_contacts}) {
            imps_contacts_reset(list);
            imps_contacts_add_default_groups(list);
        }
    }
    imps_buddy_ref* Add(imps_contacts* list, const char* group, int id, const char* jid) {
        imps_group* g = imps_contacts_add_group(list, group, id, nullptr);
        // A jid already on the list gets a second reference to the same buddy instead of a new
        // buddy. This is how a contact comes to sit in two groups with a ref_count of 2.
        imps_buddy_ref* found = imps_contacts_find_buddy(list, jid);
        imps_buddy_ref* ref = found != nullptr ? imps_buddy_ref_new(found->buddy) : imps_buddy_new(jid, "L", 1);
        // EXPECT is used because gtest's ASSERT macros need a function that returns void.
        EXPECT_EQ(imps_contacts_insert_ref(list, ref, g), 1);
        return ref;
    }
    void Versions(const char* g, const char* r, const char* p) {
        imps_str_free(&a->group_version);
        imps_str_free(&a->roster_version);
        imps_str_free(&a->roster_rversion);
        imps_str_set(&a->group_version, g);
        imps_str_set(&a->roster_version, r);
        imps_str_set(&a->roster_rversion, p);
    }
    void Load(const std::string& bytes) {
        folder.Write("c.dat", bytes);
        // Non-null versions are planted before each load, so finding them null afterwards proves
        // that the load itself cleared them.
        Versions("old", "old", "old");
        imps_load_contacts(a, "c.dat");
    }
    bool HasVersions() const {
        return a->group_version != nullptr && a->roster_version != nullptr && a->roster_rversion != nullptr;
    }

    TempFolder folder;
    ScriptedHost host;
    // Members are built in the order declared, so host has to come before this line. The folder,
    // declared first, is also destroyed last, after the host.
    imps_agent* a = host.agent();
};

TEST_F(ContactsFile, RoundTripKeepsGroupsEntriesFieldsAndVersions) {
    imps_contacts* list = a->contacts;
    imps_buddy_ref* b = Add(list, "Friends", 5, "b@krvn");
    imps_str_set(&b->buddy->nickname, "Bee");
    imps_str_set(&b->buddy->ring_name, "tune");
    imps_str_set(&b->buddy->remark, "r");
    b->buddy->flag = 0x41;
    b->buddy->blocked = 1;
    b->buddy->dept_admin = 1;
    Add(list, "Work", 7, "c@krvn");
    Add(list, "Work", 7, "b@krvn");
    imps_contacts_find_group(list, 7)->flag = 3;
    Versions("G", "R", "P");
    // Taken after the group flag is set to 3, so the comparison after loading covers that flag
    // too.
    const std::string before = Shape(list);

    ASSERT_EQ(imps_save_contacts(a, "c.dat"), 0);
    EXPECT_FALSE(folder.Exists("c.dat.part"));
    // Overwriting the saved versions shows that G, R and P come from the file. The list itself is
    // still full here, so the load has to replace its contents, not append to them.
    Versions("x", "y", "z");
    imps_load_contacts(a, "c.dat");

    EXPECT_EQ(Shape(list), before);
    EXPECT_STREQ(a->group_version, "G");
    EXPECT_STREQ(a->roster_version, "R");
    EXPECT_STREQ(a->roster_rversion, "P");
    imps_buddy_ref* back = imps_contacts_find_buddy(list, "b@krvn");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->buddy->ref_count, 2);
    EXPECT_STREQ(back->buddy->nickname, "Bee");
    EXPECT_STREQ(back->buddy->ring_name, "tune");
    EXPECT_STREQ(back->buddy->remark, "r");
    EXPECT_STREQ(back->buddy->localname, "L");
    EXPECT_EQ(back->buddy->ring_code, nullptr);  // empty texts load as null
    EXPECT_EQ(back->buddy->flag, 0x41u);
    EXPECT_EQ(back->buddy->blocked, 1);
    EXPECT_EQ(back->buddy->dept_admin, 1);
}

TEST_F(ContactsFile, PeListRoundTripsWithItsTwoVersions) {
    imps_contacts* list = a->pe_contacts;
    Add(list, "PE", 9, "7@ean.krvn");
    imps_str_set(&a->pe_group_version, "PG");
    imps_str_set(&a->pe_roster_version, "PR");
    const std::string before = Shape(list);
    ASSERT_EQ(imps_save_pe_contacts(a, "pe.dat"), 0);
    imps_str_free(&a->pe_group_version);
    imps_load_pe_contacts(a, "pe.dat");
    EXPECT_EQ(Shape(list), before);
    EXPECT_STREQ(a->pe_group_version, "PG");
    EXPECT_STREQ(a->pe_roster_version, "PR");
    EXPECT_NE(imps_contacts_find_buddy(list, "7@ean.krvn"), nullptr);
}

TEST_F(ContactsFile, DefaultGroupKeepsItsNameAndForeignFilesLeaveDefaults) {
    imps_contacts* list = a->contacts;
    const std::string defaults = Shape(list);
    // The group in the file carries id 0, the id of a default group. Its entry is accepted into
    // the list, but the name "Renamed" must not replace the built-in one.
    Load(Header() + Be16(1) + Text("Renamed") + Be32(0) + Text("") + std::string(1, '\0') + Be16(1) +
         EntryBytes("d@krvn"));
    EXPECT_STREQ(imps_contacts_find_group(list, 0)->name, kImpsDefaultGroupName);
    EXPECT_NE(imps_contacts_find_buddy(list, "d@krvn"), nullptr);
    EXPECT_TRUE(HasVersions());

    // The first prefix has the right magic but version 3, the second a different magic. With the
    // empty prefix the file starts with the length of "g", so 00 01 stands where the magic
    // belongs. Each load must also drop d@krvn, since the expected shape was taken before it was
    // added.
    for (const std::string& foreign : {Be16(0xBAED) + Be16(3), Be16(0xBEEF) + Be16(4), std::string()}) {
        Load(foreign + Text("g") + Text("r") + Text("p") + Be16(0));
        EXPECT_EQ(Shape(list), defaults);
        EXPECT_FALSE(HasVersions());
    }
}

TEST_F(ContactsFile, MalformedTablesKeepWhatWasReadWithoutVersions) {
    imps_contacts* list = a->contacts;
    // One 256-byte jid is expected to be skipped by itself: the file still counts as whole and
    // keeps its versions.
    const std::string long_jid(256, 'j');
    // The whole field says whether the versions should survive the load; present lists jids that
    // must be found even when the table breaks off later.
    struct Case {
        const char* what;
        std::string bytes;
        bool whole;
        std::vector<const char*> present;
    };
    // Counts that promise more than the bytes hold, such as 9 entries with one present, end the
    // load but keep what was already read. An empty group name does the same, although the bytes
    // after it are well formed. A repeated jid is no error.
    const std::vector<Case> cases = {
        {"whole", Header() + Be16(1) + Text("G") + Be32(3) + Text("") + '\0' + Be16(2) + EntryBytes("a@krvn") +
                      EntryBytes("b@krvn"),
         true, {"a@krvn", "b@krvn"}},
        {"entries past the data", Header() + Be16(1) + Text("G") + Be32(3) + Text("") + '\0' + Be16(9) +
                                      EntryBytes("a@krvn"),
         false, {"a@krvn"}},
        {"groups past the data", Header() + Be16(5) + Text("G") + Be32(3) + Text("") + '\0' + Be16(0), false, {}},
        {"group count above the bound", Header() + Be16(60000), false, {}},
        {"empty group name", Header() + Be16(2) + Text("G") + Be32(3) + Text("") + '\0' + Be16(1) +
                                 EntryBytes("a@krvn") + Text("") + Be32(4) + Text("") + '\0' + Be16(0),
         false, {"a@krvn"}},
        {"duplicate entries and a long jid", Header() + Be16(1) + Text("G") + Be32(3) + Text("") + '\0' + Be16(3) +
                                                 EntryBytes("a@krvn", "first") + EntryBytes("a@krvn", "second") +
                                                 EntryBytes(long_jid),
         true, {"a@krvn"}},
    };
    for (const Case& c : cases) {
        Load(c.bytes);
        EXPECT_EQ(HasVersions(), c.whole) << c.what;
        for (const char* jid : c.present) {
            EXPECT_NE(imps_contacts_find_buddy(list, jid), nullptr) << c.what << " " << jid;
        }
        EXPECT_EQ(imps_contacts_find_buddy(list, long_jid.c_str()), nullptr) << c.what;
    }
    // These checks look at the list left by the last case, so the duplicate case has to stay at
    // the end of the table. The first of two equal entries wins and adds a single reference.
    imps_buddy_ref* a1 = imps_contacts_find_buddy(list, "a@krvn");
    EXPECT_STREQ(a1->buddy->nickname, "first");
    EXPECT_EQ(a1->buddy->ref_count, 1);
}

TEST_F(ContactsFile, AFileCutAtEveryOffsetLoadsCleanly) {
    imps_contacts* list = a->contacts;
    Add(list, "Friends", 5, "b@krvn");
    Add(list, "Work", 7, "c@krvn");
    Add(list, "Work", 7, "b@krvn");
    Versions("G", "R", "P");
    ASSERT_EQ(imps_save_contacts(a, "full.dat"), 0);
    const std::string full = folder.Read("full.dat");
    // Every proper prefix is tried, from the empty file to one missing only its last byte. The
    // full file is loaded afterwards to show that the failed loads did no lasting harm.
    for (size_t cut = 0; cut < full.size(); ++cut) {
        Load(full.substr(0, cut));
        EXPECT_FALSE(HasVersions()) << cut;
    }
    Load(full);
    EXPECT_TRUE(HasVersions());
}

TEST_F(ContactsFile, LongTextsAreCutAtACharacterBoundary) {
    imps_contacts* list = a->contacts;
    imps_buddy_ref* b = Add(list, "Friends", 5, "b@krvn");
    // The leading single byte shifts the three-byte characters off the limit. 1 + 3 × 21,844 =
    // 65,533 bytes fit, and the next character would end at 65,536. Without it, 65,535 divides
    // evenly by three and no character would be split.
    std::string remark = "a";
    while (remark.size() < 70000) {
        remark += "\xE4\xB8\xAD";  // a three-byte character straddles the 65,535-byte limit
    }
    imps_str_set(&b->buddy->remark, remark.c_str());
    ASSERT_EQ(imps_save_contacts(a, "c.dat"), 0);
    imps_load_contacts(a, "c.dat");
    imps_buddy_ref* back = imps_contacts_find_buddy(list, "b@krvn");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::strlen(back->buddy->remark), 65533u);
    EXPECT_EQ(std::string(back->buddy->remark), remark.substr(0, 65533));
    EXPECT_TRUE(HasVersions() || a->group_version == nullptr);
}

}  // namespace

namespace {

using pylink_test::ScriptedHost;
using pylink_test::TempFolder;

class ParamsFile : public ::testing::Test {
  protected:
    TempFolder folder;
    ScriptedHost host;
    imps_agent* a = host.agent();
};

TEST_F(ParamsFile, SavesReplaceTheFileAndCutFilesLeaveTheRecordResetAndTheCardAlone) {
    for (int type : {1, 2}) {
        SCOPED_TRACE(type);
        imps_params* p = imps_agent_params(a, type);
        imps_vcard* card = type == 1 ? a->self : a->pe_self;
        imps_str_set(&p->info_version, "i1");
        imps_str_set(&p->phrases[0], "hello");
        imps_str_set(&card->nickname, "Saved");
        if (type == 2) {
            imps_pe_cluster_category_insert(a, imps_strdup("Work/Team"), 11);
        }
        imps_save_parameters(a, "p.dat", type);
        EXPECT_FALSE(folder.Exists("p.dat.part"));
        const std::string full = folder.Read("p.dat");
        // The PE category list is optional: a file that ends where it would begin is whole.
        const size_t trailer = type == 2 ? 4 + 4 + 2 + std::strlen("Work/Team") : 0;
        for (size_t cut = 4; cut < full.size(); ++cut) {
            if (type == 2 && cut == full.size() - trailer) {
                continue;
            }
            folder.Write("p.dat", full.substr(0, cut));
            // Both values are planted anew for each cut. The record must lose "stale", while the
            // card must keep "Current" and not take "Saved" from a file that later proves
            // incomplete.
            imps_str_set(&p->info_version, "stale");
            imps_str_free(&card->nickname);
            imps_str_set(&card->nickname, "Current");
            imps_load_parameters(a, "p.dat", type);
            ASSERT_EQ(p->info_version, nullptr) << cut;
            ASSERT_EQ(p->phrases[0], nullptr) << cut;
            ASSERT_STREQ(card->nickname, "Current") << cut;
        }
        folder.Write("p.dat", full);
        imps_load_parameters(a, "p.dat", type);
        EXPECT_STREQ(p->info_version, "i1");
        EXPECT_STREQ(p->phrases[0], "hello");
        EXPECT_STREQ(card->nickname, "Saved");
        if (type == 2) {
            // One category, not more, shows that the repeated loads do not pile up entries.
            EXPECT_EQ(p->pe_extra.count, 1);
        }
    }
}

TEST_F(ParamsFile, TooManyPeCategoriesMakeTheFileForeign) {
    imps_str_set(&a->pe_params.info_version, "i1");
    imps_save_parameters(a, "p.dat", 2);
    std::string file = folder.Read("p.dat");
    // The explicit length is needed because the literal begins with zero bytes; without it the
    // string would be empty and nothing would be appended.
    file += std::string("\x00\x00\x10\x01", 4);  // 4,097 categories
    folder.Write("p.dat", file);
    imps_load_parameters(a, "p.dat", 2);
    // An excessive count rejects the whole record, not just the category list, so even the valid
    // info_version is gone.
    EXPECT_EQ(a->pe_params.info_version, nullptr);
}

}  // namespace

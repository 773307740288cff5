// Parameter records and their file, personal permission answers, quick phrases and custom statuses.
#include "pylink/imps/imps_cluster_category.h"
#include "pylink/imps/imps_lookup.h"
#include "pylink/imps/imps_params.h"
#include "pylink/imps/imps_pmt.h"
#include "pylink/imps/imps_ucfg.h"
#include "pylink/imps/imps_util.h"
#include "pylink/imps/imps_vcard.h"
#include "tests/pylink/support/ScriptedHost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pylink_test {
namespace {

// Encodes a number as two bytes, high byte first, as the parameter file stores numbers and text
// lengths: 64202 is 0xFACA and gives the bytes FA CA. The braces build the string from single
// characters, so zero bytes are kept and U16(5) still has length 2.
std::string U16(int v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }

class Params : public ::testing::Test {
protected:
    // Declared before the host, so the folder exists when the host is built and is removed after
    // the host is gone.
    TempFolder folder;
    ScriptedHost host;
    imps_agent* agent = host.agent();
};

TEST_F(Params, RoundTripKeepsVersionsCardPhrasesStatusesAndPermissionsButNotThePresenceText) {
    imps_params* p = &agent->params;
    imps_str_set(&p->info_version, "i1");
    imps_str_set(&p->permission_version, "p1");
    imps_str_set(&p->card_version, "c1");
    for (const char* phrase : {"hello", "busy", "later"}) {
        // The current count is the index of the first free slot, so the three texts land in slots
        // 0, 1 and 2.
        imps_str_set(&p->phrases[imps_q_get_ucfg_phrase_count(agent)], phrase);
    }
    p->custom_status[0] = {0, 3, nullptr};
    imps_str_set(&p->custom_status[0].xshow, "lunch");
    // This presence text is the one value set here that must not come back from the file.
    imps_str_set(&p->xshow, "at work");
    p->pmt.location = 7;
    imps_str_set(&agent->self->nickname, "Me");
    imps_str_set(&agent->self->wid, "w9");
    imps_str_set(&agent->self->forecast_area, "area");

    imps_q_save_parameters(agent, "params.dat");
    const std::string file = folder.Read("params.dat");
    // The file opens with the mark 64202 and the format version 5; the loader refuses a file if
    // either differs.
    ASSERT_EQ(file.substr(0, 4), U16(64202) + U16(5));
    // Twenty phrases are always written: three texts and seventeen empty ones.
    const std::string phrases = std::string("\0\0\0\x14", 4) + U16(5) + "hello" + U16(4) + "busy" + U16(5) + "later" +
                                std::string(34, '\0');
    // The count 20 takes four bytes. Each text follows with its two-byte length, so seventeen
    // empty ones add 17 * 2 = 34 zero bytes.
    EXPECT_NE(file.find(phrases), std::string::npos);

    // Both the record and the own card are emptied before loading; otherwise the checks below
    // would pass on values that were still in memory. The pointer p stays good because the record
    // is a member of the agent.
    imps_agent_reset_parameters(agent, 1);
    imps_vcard_self_free(agent->self);
    agent->self = imps_vcard_self_new(0);
    imps_q_load_parameters(agent, "params.dat");
    EXPECT_STREQ(p->info_version, "i1");
    EXPECT_STREQ(p->permission_version, "p1");
    EXPECT_STREQ(p->card_version, "c1");
    EXPECT_EQ(imps_q_get_ucfg_phrase_count(agent), 3);
    EXPECT_STREQ(imps_q_get_ucfg_phrase(agent, 2), "later");
    EXPECT_EQ(imps_q_get_ucfg_custom_status_count(agent), 1);
    EXPECT_STREQ(p->custom_status[0].xshow, "lunch");
    // An ssid of -1 marks a free status slot, which is why the count above stops at 1.
    EXPECT_EQ(p->custom_status[1].ssid, -1);
    EXPECT_EQ(p->pmt.location, 7);
    EXPECT_EQ(p->xshow, nullptr);
    EXPECT_STREQ(agent->self->nickname, "Me");
    EXPECT_STREQ(agent->self->wid, "w9");
    EXPECT_STREQ(agent->self->forecast_area, "area");
    // Loading the main file leaves the card marked 1; the PE file in a later test leaves its own
    // card marked 2.
    EXPECT_EQ(agent->self->client_type, 1);
}

TEST_F(Params, ForeignMissingOrCutFilesLeaveAResetRecord) {
    const std::vector<std::string> files = {
        U16(64202) + U16(4) + U16(2) + "v1",                  // an older version
        U16(1234) + U16(5),                                   // another file
        "",                                                   // empty
        U16(64202) + U16(5) + U16(2) + "v1" + U16(60000),     // cut inside a text
    };
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        // Each round starts from dirty values, so a load that returned early without a reset would
        // leave "stale" behind.
        imps_str_set(&agent->params.phrases[0], "stale");
        agent->params.pmt.quillo = 0;
        agent->params.pmt.birthday = 0;
        agent->params.pmt.basic = 4;
        folder.Write("p.dat", files[i]);
        imps_q_load_parameters(agent, "p.dat");
        EXPECT_EQ(agent->params.phrases[0], nullptr);
        // The first three files fail at the header or before it. The fourth passes the header and
        // ends inside a text that claims 60000 bytes, so its permissions are left out of the
        // check.
        if (i < 3) {
            EXPECT_EQ(agent->params.pmt.quillo, 1);
            EXPECT_EQ(agent->params.pmt.birthday, 1);
            // The reset puts quillo and birthday back to 1 but does not touch basic, which keeps
            // the 4 set above.
            EXPECT_EQ(agent->params.pmt.basic, 4);
        }
    }
    imps_q_load_parameters(agent, "absent.dat");
    EXPECT_EQ(agent->params.info_version, nullptr);
}

TEST_F(Params, HugeCountsInAFileMakeItForeign) {
    // A count past the data or above the bound: the record stays reset and the own card keeps its texts.
    imps_str_set(&agent->self->nickname, "Me");
    // The first count is the largest 32-bit number. The second is 2, while a single text follows
    // it.
    for (const std::string& count : {std::string("\xff\xff\xff\xff", 4), std::string("\0\0\0\2", 4)}) {
        // Builds a valid start so that the reader gets as far as the phrase count: mark, version,
        // the text "v", 70 zero bytes that read as 35 empty texts, and fourteen single bytes.
        std::string file = U16(64202) + U16(5) + U16(1) + "v" + std::string(2 * 35, '\0') + std::string(14, '\1');
        file += count + U16(1) + "a";
        folder.Write("p.dat", file);
        imps_q_load_parameters(agent, "p.dat");
        EXPECT_EQ(imps_q_get_ucfg_phrase_count(agent), 0);
        // The version "v" was readable, yet it must not stay: a file that fails later on leaves
        // nothing of itself in the record.
        EXPECT_EQ(agent->params.info_version, nullptr);
        EXPECT_STREQ(agent->self->nickname, "Me");
    }
}

TEST_F(Params, PeFileCarriesTheCategoryListAndRebuildsTheTree) {
    // The path is a heap copy that the test does not free, because the insert call takes it over.
    imps_pe_cluster_category_insert(agent, imps_strdup("Work/Team"), 11);
    imps_pe_cluster_category_insert(agent, imps_strdup("Home"), 12);
    imps_str_set(&agent->pe_params.category_version, "9");
    imps_save_pe_parameters(agent, "pe.dat");
    imps_agent_reset_parameters(agent, 2);
    // Proves that the reset emptied the map, so the texts found after the load can come from
    // nowhere but the file.
    EXPECT_EQ(imps_category_map_get(&agent->pe_params.pe_extra, 11), nullptr);

    imps_load_pe_parameters(agent, "pe.dat");
    EXPECT_STREQ(agent->pe_params.category_version, "9");
    EXPECT_STREQ(imps_category_map_get(&agent->pe_params.pe_extra, 11), "Work/Team");
    const imps_cluster_category* team = imps_pe_cluster_category_find(agent, "Work/Team");
    ASSERT_NE(team, nullptr);
    EXPECT_EQ(team->id, 11);
    // The path was split again on loading: "Work" is the top node and "Work/Team" is found below
    // it with its id 11.
    EXPECT_STREQ(imps_cluster_category_get_name(imps_pe_get_first_cluster_category(agent)), "Work");
    EXPECT_EQ(agent->pe_self->client_type, 2);
}

TEST_F(Params, MainFileMergesItsCategoriesIntoTheTree) {
    // The empty entry before the first semicolon is skipped, and 其他 moves behind A although it
    // comes first in the text.
    imps_str_set(&agent->params.category_data, ";其他/E;A/B");
    imps_q_save_parameters(agent, "p.dat");
    imps_agent_reset_parameters(agent, 1);
    imps_q_load_parameters(agent, "p.dat");
    const imps_cluster_category* top = imps_get_first_cluster_category(agent);
    ASSERT_NE(top, nullptr);
    EXPECT_STREQ(top->name, "A");
    EXPECT_STREQ(top->child->name, "B");
    EXPECT_STREQ(top->next->name, "其他");
}

// Personal permission answers.
class Pmt : public ::testing::Test {
protected:
    // The cases feed bare stanzas without a stream header, so the host has to be signed in first.
    void SetUp() override { host.SignIn(); }
    ScriptedHost host;
    imps_agent* agent = host.agent();
};

TEST_F(Pmt, AnswersAndPushesFillTheRecords) {
    struct Case {
        std::string stanza;
        std::vector<std::pair<int, std::string>> expected;
    };
    // An expected text is the address, a blank and fourteen digits. The first digit is quillo, the
    // fourth phone, the fifth email, the tenth birthday and the last location. In the first case
    // quillo 0 is stored as 1, identity 1 as 0, and location 258 as its low byte, 258 - 256 = 2.
    // Notification 14 reports an answer and 15 a push.
    const Case cases[] = {
        // The global record always allows the account and hides the identity.
        {"<iq type='result' from='krvn'><query xmlns='jabber:iq:glbpmt' version='v3'><quillo>0</quillo>"
         "<identity>1</identity><phone>2</phone><location>258</location></query></iq>",
         {{14, " 10020000010002"}}},
        // A per-contact answer starts with the account and birthday allowed.
        {"<iq type='result'><query xmlns='jabber:iq:pmt'><item jid='bob@krvn'><email>1</email></item></query></iq>",
         {{14, "bob@krvn 10001000010000"}}},
        {"<iq type='set' from='krvn'><query xmlns='jabber:iq:pmt'><item jid='bob@krvn'><birthday>0</birthday>"
         "</item></query></iq>",
         {{15, "bob@krvn 10000000000000"}}},
        {"<iq type='result'><query xmlns='jabber:iq:pmt'/></iq>", {}},
        // An address that does not fit the record is refused, and a contact cannot pose as the service.
        {"<iq type='result'><query xmlns='jabber:iq:pmt'><item jid='" + std::string(64, 'x') +
             "'/></query></iq>",
         {}},
        {"<iq type='set' from='eve@krvn'><query xmlns='jabber:iq:glbpmt'><identity>1</identity></query></iq>", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stanza);
        // Drops what the previous case or the sign-in raised, so the comparison covers this stanza
        // alone.
        host.notifications.clear();
        host.Feed(c.stanza);
        EXPECT_EQ(host.notifications, c.expected);
    }
    // The version comes from the first case; the later stanzas carry none and leave it as it is.
    EXPECT_STREQ(agent->params.permission_version, "v3");
    EXPECT_EQ(imps_q_get_glbpmt(agent)->phone, 2);
}

TEST_F(Pmt, EnterpriseGlobalPermissionsChangeOnlyWhatIsSent) {
    // All four start at 1, so a 0 afterwards shows which stanza was applied. The one from a
    // contact is refused, so mobile_phone stays 1.
    agent->ent_global_permission = {1, 1, 1, 1};
    host.Feed("<iq type='result' from='eve@krvn'><query xmlns='jabber:iq:eglbpmt'><mp>0</mp></query></iq>");
    host.Feed("<iq type='result'><query xmlns='jabber:iq:eglbpmt'><message>0</message></query></iq>");
    EXPECT_EQ(agent->ent_global_permission.mobile_phone, 1);
    EXPECT_EQ(agent->ent_global_permission.message, 0);
    EXPECT_EQ(agent->ent_global_permission.phone, 1);
}

// Quick phrases and custom statuses.
class Ucfg : public Pmt {};

TEST_F(Ucfg, CustomStatusesArePositionedAndClassifiedAndResendThePhrases) {
    imps_str_set(&agent->self_pool, "L1");
    imps_str_set(&agent->params.phrases[0], "hi");
    // The given ids 7, 9 and 2 are replaced by the positions 0, 1 and 2. The list ends at the
    // entry without a text, so "x" behind it is not sent either.
    const imps_ucfg_status given[] = {{7, 4, "out"}, {9, 6, "meeting"}, {2, 1, "here"}, {3, 1, nullptr}, {4, 1, "x"}};
    imps_q_set_ucfg_custom_status(agent, given, 5);
    EXPECT_EQ(host.TakeSent(),
              "<iq type='set' tl='L1'><query xmlns='vcard-temp'><config><selfstatus>"
              "<def ssid='0' show='away' xshow='out'/><def ssid='1' show='dnd' xshow='meeting'/>"
              "<def ssid='2' show='online' xshow='here'/></selfstatus><phrases><phrase content='hi'/></phrases>"
              "</config></query></iq>");
    EXPECT_EQ(imps_q_get_ucfg_custom_status_count(agent), 3);
    // The show value is turned into a basic one: 4 is stored as 3 (away) and 6 as 5 (dnd).
    EXPECT_EQ(imps_q_get_ucfg_custom_status(agent, 0)->show, 3);
    EXPECT_EQ(imps_q_get_ucfg_custom_status(agent, 1)->show, 5);
    EXPECT_EQ(imps_q_get_ucfg_custom_status(agent, 5), nullptr);

    imps_str_set(&agent->pe_self_pool, "PL");
    // The request for the PE account goes to that account's own address, with its own pool, and
    // carries no phrases.
    imps_q_pe_set_ucfg_custom_status(agent, given, 1);
    EXPECT_EQ(host.TakeSent(),
              "<iq type='set' to='555@ean.krvn' tl='PL'><query xmlns='vcard-temp'><config><selfstatus>"
              "<def ssid='0' show='away' xshow='out'/></selfstatus></config></query></iq>");
    EXPECT_EQ(imps_q_pe_get_ucfg_custom_status_count(agent), 1);
}

TEST_F(Ucfg, PhrasesReplaceTheListUpToTwenty) {
    std::vector<std::string> texts;
    std::vector<const char*> phrases;
    for (int i = 0; i < 25; ++i) {
        texts.push_back("p" + std::to_string(i));
    }
    // The pointers are taken after texts is complete. Growing the vector moves its strings, and
    // pointers to short texts taken earlier would be left dangling.
    for (const std::string& t : texts) {
        phrases.push_back(t.c_str());
    }
    imps_q_set_ucfg_phrases(agent, phrases.data(), 25);
    const std::string sent = host.TakeSent();
    // Of the 25 phrases p0 to p19 are sent and kept, and the rest are dropped.
    EXPECT_NE(sent.find("<phrase content='p19'/></phrases>"), std::string::npos);
    EXPECT_EQ(sent.find("p20"), std::string::npos);
    EXPECT_EQ(imps_q_get_ucfg_phrase_count(agent), 20);
    EXPECT_EQ(imps_q_get_ucfg_phrase(agent, 20), nullptr);
    EXPECT_EQ(imps_q_get_ucfg_phrase(agent, -1), nullptr);
    // A shorter list replaces the old one completely; the eighteen phrases behind it are gone.
    imps_q_set_ucfg_phrases(agent, phrases.data(), 2);
    EXPECT_EQ(imps_q_get_ucfg_phrase_count(agent), 2);
}

// Category trees.
class Categories : public Params {};

// Prints a level of siblings separated by commas, with the children of a node in brackets behind
// its name, so that a whole tree can be compared as one string.
std::string Dump(const imps_cluster_category* n) {
    std::string out;
    for (; n != nullptr; n = n->next) {
        out += imps_str(n->name);
        if (n->child != nullptr) {
            out += "(" + Dump(n->child) + ")";
        }
        if (n->next != nullptr) {
            out += ",";
        }
    }
    return out;
}

TEST_F(Categories, MainPathsSplitAtTheirFirstSlashAndOtherGoesLast) {
    imps_clusterlist* list = agent->clusters;
    // Paths split at the first slash, and what follows is one child name. Top names compare
    // without case, so "a/b/c/d" goes under A as "b/c/d", and "A/B/C/D" then counts as the same
    // child. The empty entry and the one with 300 characters are skipped.
    const std::string text = "A/B;;A/D;其他/E;F/G;a/b/c/d;A/B/C/D;" + std::string(300, 'x') + "/y";
    imps_cluster_category_merge(list, imps_cluster_category_parse(text.c_str()));
    imps_cluster_category_other_last(&list->categories);
    EXPECT_EQ(Dump(list->categories), "A(B,D,b/c/d),F(G),其他(E)");
    EXPECT_EQ(list->categories->child->depth, 2);
    // Merging appends children without comparing them.
    imps_cluster_category_merge(list, imps_cluster_category_parse("A/B;H"));
    // The second B shows that a merge does not look for duplicates. H stands behind 其他 because the
    // call that moves 其他 to the end is not repeated.
    EXPECT_EQ(Dump(list->categories), "A(B,D,b/c/d,B),F(G),其他(E),H");
}

TEST_F(Categories, TreesAreBounded) {
    std::string text;
    for (int i = 0; i < 5000; ++i) {
        text += "T" + std::to_string(i) + ";";
    }
    agent->clusters->categories = imps_cluster_category_parse(text.c_str());
    // Of 5000 top categories the parser keeps 4096.
    EXPECT_EQ(imps_cluster_category_count(agent->clusters->categories), 4096);

    std::string deep = "a";
    for (int i = 1; i < 20; ++i) {
        deep += "/a";
    }
    // Twenty levels are too deep, and below, a name of 32 characters is too long. Both give -1,
    // while a path of eight levels is accepted.
    EXPECT_EQ(imps_pe_cluster_category_insert(agent, imps_strdup(deep.c_str()), 1), -1);
    EXPECT_EQ(imps_pe_cluster_category_insert(agent, imps_strdup(("a/" + std::string(32, 'b')).c_str()), 2), -1);
    EXPECT_EQ(imps_pe_cluster_category_insert(agent, imps_strdup("a/a/a/a/a/a/a/a"), 3), 0);
    EXPECT_EQ(imps_pe_cluster_category_find(agent, "a/a/a/a/a/a/a/a")->id, 3);
    // A path must match down to its last part; finding "a" is not enough.
    EXPECT_EQ(imps_pe_cluster_category_find(agent, "a/b"), nullptr);
}

}  // namespace
}  // namespace pylink_test

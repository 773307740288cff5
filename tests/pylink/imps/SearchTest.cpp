// Searches and the card records beside the user card: search results and their copies, the secretary's mail
// settings, cnt and ctm cards and phonebook answers.
#include "pylink/imps/imps_cluster.h"
#include "pylink/imps/imps_ent_contacts.h"
#include "pylink/imps/imps_ent_roster.h"
#include "pylink/imps/imps_search.h"
#include "pylink/imps/imps_util.h"
#include "pylink/imps/imps_vcard.h"
#include "tests/pylink/support/ScriptedHost.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace pylink_test {
namespace {

using Notes = std::vector<std::pair<int, std::string>>;

// What the search callback saw: a copy of each result it was handed.
std::vector<imps_search_result*> g_results;

// The global list owns these copies until TearDown frees them. They are appended in callback
// order, so g_results[1] is the second result delivered within a test.
int KeepCopy(imps_search_result* r, void*) {
    g_results.push_back(imps_search_result_copy(r));
    return 0;
}

// Fixture for a signed-in agent behind a scripted host: tests push stanzas in through Feed, read
// the outgoing text from its return value, and take what the agent reported through TakeNotes.
class Searches : public ::testing::Test {
protected:
    // The three values differ so that the expected stanzas show which field was used: a main
    // search carries fl='P' and eid='E', while a PE search carries fl='PP' and no eid.
    void SetUp() override {
        host.SignIn();
        imps_str_set(&agent->self_pool, "P");
        imps_str_set(&agent->pe_self_pool, "PP");
        imps_str_set(&agent->eid, "E");
    }
    // g_results is global and outlives the fixture, so it has to be cleared as well as freed.
    // Otherwise the next test would count stale pointers in its size checks and free them a second
    // time.
    void TearDown() override {
        for (imps_search_result* r : g_results) {
            imps_search_result_free(r);
        }
        g_results.clear();
    }
    // Returns what the agent sent since the last take, including anything still pending from
    // before this call. Ignoring the return value therefore also clears the output ahead of a
    // later exact comparison.
    std::string Feed(const std::string& xml) {
        host.Feed(xml);
        return host.TakeSent();
    }
    // A null id becomes an empty string, because building a std::string from a null pointer is
    // undefined.
    std::string Id() const { return agent->search_request_id != nullptr ? agent->search_request_id : ""; }
    // The exchange leaves the list empty, so each call yields just the notifications raised since
    // the previous one.
    Notes TakeNotes() { return std::exchange(host.notifications, {}); }
    // The nicknames of a copied user result, in order.
    static std::string Nicknames(const imps_search_result* r) {
        std::string out;
        for (int i = 0; i < r->count; ++i) {
            // The getter takes a non-const pointer, hence the cast. It returns null for a cluster
            // result, so this helper must be given a user result, and the loop stays below count
            // for the same reason.
            const imps_vcard* v = imps_search_result_get_vcard(const_cast<imps_search_result*>(r), i);
            out += (out.empty() ? "" : ",") + std::string(v->nickname != nullptr ? v->nickname : "-");
        }
        return out;
    }
    // The cluster counterpart of Nicknames. A user result must not be passed in: the cluster
    // getter answers null for it and v->id would then dereference null.
    static std::string Ids(const imps_search_result* r) {
        std::string out;
        for (int i = 0; i < r->count; ++i) {
            const imps_cluster_vcard* v = imps_search_result_get_cluster_vcard(const_cast<imps_search_result*>(r), i);
            out += (out.empty() ? "" : ",") + std::string(v->id != nullptr ? v->id : "-");
        }
        return out;
    }
    ScriptedHost host;
    // Initialised from host, so it must stay declared after it: members are constructed in
    // declaration order.
    imps_agent* agent = host.agent();
};

TEST_F(Searches, RequestsAreExact) {
    // Gives the agent the PE category list that the table below relies on. A PE search for
    // "Work/Team" is sent as category 2, and the unknown "Nowhere" leaves the category element
    // out, whereas the main search sends "A/B" as plain text.
    Feed("<iq type='result' from='cluster.ean.krvn' addition='0'><query xmlns='jabber:x:clustercategory' "
         "version='8'><c id='1'>Work</c><c id='2'>Work/Team</c></query></iq>");
    // The contact has to exist before its pool can be set, because the lookup on the next line is
    // dereferenced unchecked. Requests to c@krvn then carry tl='CP', while those to u@krvn, who is
    // not added here, have no tl.
    imps_ent_contacts_update_buddy(agent->cnt_contacts, "c@krvn", "1", "1", "update");
    imps_str_set(&imps_find_ent_buddy(agent, "c@krvn")->pool, "CP");
    // The request is held as a callable and not run while the table is built, so that each search
    // id can be read right after the call that created it.
    struct Case {
        std::function<int()> call;
        std::string expected;  // "{id}" stands for the search id the request carried
    };
    // An empty expected text means that nothing may be sent; the cases with a null jid use it.
    const Case cases[] = {
        {[&] { return imps_search_cluster(agent, "1", "c9", 2, "A/B", nullptr, KeepCopy); },
         "<iq type='get' to='cluster.krvn' id='{id}' fl='P' fid='555' eid='E'><query xmlns='jabber:x:clustersearch' "
         "type='1' page='2'><cluster>c9</cluster><category>A/B</category></query></iq>"},
        {[&] { return imps_pe_search_cluster(agent, nullptr, nullptr, 0, "Work/Team", "N", KeepCopy); },
         "<iq type='get' to='cluster.ean.krvn' id='{id}' from='555@ean.krvn' fl='PP' fid='555'><query "
         "xmlns='jabber:x:clustersearch' page='0'><category>2</category><nickname>N</nickname></query></iq>"},
        {[&] { return imps_pe_search_cluster(agent, nullptr, "x", 1, "Nowhere", nullptr, KeepCopy); },
         "<iq type='get' to='cluster.ean.krvn' id='{id}' from='555@ean.krvn' fl='PP' fid='555'><query "
         "xmlns='jabber:x:clustersearch' page='1'><cluster>x</cluster></query></iq>"},
        {[&] {
             // The null argument is the address, and its attribute is left out entirely. The two
             // trailing numbers are written even when zero, giving ssl='1' remind='0'.
             return imps_edit_secretary_mail_setting(agent, 7, "T", "u", "secret", "pop3", "s", "110", nullptr, "5",
                                                     1, 0);
         },
         "<iq type='set' to='secretary.krvn' eid='E' from='me@krvn'><query xmlns='secretary:mail'><item id='7' "
         "title='T' user='u' passwd='secret' protocol='pop3' server='s' port='110' freq='5' ssl='1' remind='0'/>"
         "</query></iq>"},
        {[&] { return imps_delete_secretary_mail_setting(agent, 7); },
         "<iq type='set' to='secretary.krvn' eid='E' from='me@krvn'><query xmlns='secretary:maildel'>"
         "<item id='7'/></query></iq>"},
        {[&] { return imps_get_secretary_mail_setting_list(agent); },
         "<iq type='get' to='secretary.krvn' eid='E' from='me@krvn'><query xmlns='secretary:mail'/></iq>"},
        {[&] { return imps_get_cnt_base_vcard(agent, "c@krvn"); },
         "<iq type='get' to='c@krvn' tl='CP'><query xmlns='vcard-temp-client' version='0'/></iq>"},
        {[&] { return imps_get_ctm_xtype_vcard(agent, "u@krvn"); },
         "<iq type='get' to='u@krvn'><query xmlns='vcard-xtype-self' version='0'/></iq>"},
        {[&] { return imps_get_cnt_xtype_vcard(agent, nullptr); }, ""},
        {[&] { return imps_get_ctm_base_vcard(agent, "c@krvn"); },
         "<iq type='get' to='c@krvn' tl='CP'><query xmlns='vcard-temp-self' version='0'/></iq>"},
        {[&] { return imps_get_cnt_xtype_vcard(agent, "u@krvn"); },
         "<iq type='get' to='u@krvn'><query xmlns='vcard-xtype-client' version='0'/></iq>"},
        {[&] {
             // Twelve distinct values pin each argument to its element, so two swapped parameters
             // would show. The null thirteenth is still written, as an empty hobby element.
             return imps_edit_ctm_extend_vcard(agent, "c@krvn", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10",
                                               "11", "12", nullptr);
         },
         "<iq type='set' to='c@krvn' tl='CP'><query xmlns='vcard-xtype-self'><xtype-vcard><hometel>1</hometel>"
         "<email>2</email><homepage>3</homepage><im_tool1>4</im_tool1><im_num1>5</im_num1><im_tool2>6</im_tool2>"
         "<im_num2>7</im_num2><im_tool3>8</im_tool3><im_num3>9</im_num3><address>10</address>"
         "<postcode>11</postcode><marriage>12</marriage><hobby/></xtype-vcard></query></iq>"},
        {[&] {
             // A null jid suppresses the request even though a field to send was given.
             return imps_edit_ctm_extend_vcard(agent, nullptr, "1", nullptr, nullptr, nullptr, nullptr, nullptr,
                                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
         },
         ""},
        {[&] {
             // Here the item id is text, where the edit call takes a number. The six nulls are
             // title, user, passwd, protocol, server and port; they and the null freq vanish from
             // the item, while ssl='0' and remind='1' remain.
             return imps_send_secretary_mail_setting(agent, "8", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                     "a@x", nullptr, 0, 1);
         },
         "<iq type='set' to='secretary.krvn' eid='E' from='me@krvn'><query xmlns='secretary:mail'><item id='8' "
         "address='a@x' ssl='0' remind='1'/></query></iq>"},
        {[&] {
             // Null fields are omitted in this request, unlike in the extended card, but both
             // enclosing card elements are sent even when they hold nothing.
             return imps_edit_ctm_base_vcard(agent, "c@krvn", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr);
         },
         "<iq type='set' to='c@krvn' tl='CP'><query xmlns='vcard-temp-self'><base-vcard/><corp-vcard/></query></iq>"},
        {[&] {
             // Covers the first and last text arguments and one in the middle: the name goes to
             // base-vcard, the corporation and emergency_tel to corp-vcard.
             return imps_edit_ctm_base_vcard(agent, "c@krvn", "N", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             "Co", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, "110");
         },
         "<iq type='set' to='c@krvn' tl='CP'><query xmlns='vcard-temp-self'><base-vcard><name>N</name></base-vcard>"
         "<corp-vcard><corporation>Co</corporation><emergency_tel>110</emergency_tel></corp-vcard></query></iq>"},
        {[&] {
             // The reverse of the earlier extended card: twelve nulls each become an empty element
             // and only the hobby has text.
             return imps_edit_cnt_extend_vcard(agent, "c@krvn", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "h");
         },
         "<iq type='set' to='c@krvn' tl='CP'><query xmlns='vcard-xtype-client'><xtype-vcard><hometel/><email/>"
         "<homepage/><im_tool1/><im_num1/><im_tool2/><im_num2/><im_tool3/><im_num3/><address/><postcode/>"
         "<marriage/><hobby>h</hobby></xtype-vcard></query></iq>"},
        {[&] {
             return imps_edit_ctm_base_vcard(agent, nullptr, "N", nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr);
         },
         ""},
    };
    for (const Case& c : cases) {
        // The call must come before Id() is read, because the request itself sets the id. Its
        // return value is ignored; the text sent is what is compared.
        c.call();
        std::string expected = c.expected;
        if (const size_t at = expected.find("{id}"); at != std::string::npos) {
            // The 4 is the length of "{id}" and has to change along with the placeholder.
            expected.replace(at, 4, Id());
        }
        // Taking the output once per case also catches a stray second stanza, and keeps one case's
        // output from running into the next.
        EXPECT_EQ(host.TakeSent(), expected);
    }
}

TEST_F(Searches, UserAnswerIsReversedAndItsCopyKeepsTheListedTexts) {
    imps_search_cluster(agent, nullptr, nullptr, 1, nullptr, "n", KeepCopy);
    // The unrelated element between the items must be skipped and not counted, so three cards are
    // expected from four children.
    Feed("<iq type='result' from='search.imps' id='" + Id() +
         "'><query xmlns='jabber:iq:newsearch' page='1/3' total='42'>"
         "<item><nickname>A</nickname><fid>1</fid><age>30</age><city>C</city></item><other/>"
         "<item><nickname>B</nickname></item><item><nickname>C</nickname></item></query></iq>");
    ASSERT_EQ(g_results.size(), 1u);
    const imps_search_result* r = g_results[0];
    EXPECT_EQ(r->is_cluster, 0u);
    EXPECT_EQ(Nicknames(r), "C,B,A");
    EXPECT_STREQ(imps_search_result_get_page_and_total(g_results[0]), "1/3");
    EXPECT_STREQ(imps_search_result_get_item_total(g_results[0]), "42");
    // Index 2 is the item that was sent first, as the order is reversed. Its city survives into
    // the copy, but the fid and age it was sent with come back null.
    const imps_vcard* a = imps_search_result_get_vcard(g_results[0], 2);
    EXPECT_STREQ(a->city, "C");
    EXPECT_EQ(a->fid, nullptr);
    EXPECT_EQ(a->age, nullptr);
    // With three cards the valid indexes are 0 to 2. An index outside them gives null, and so does
    // asking a user result for a cluster card, even at index 0.
    EXPECT_EQ(imps_search_result_get_vcard(g_results[0], 3), nullptr);
    EXPECT_EQ(imps_search_result_get_vcard(g_results[0], -1), nullptr);
    EXPECT_EQ(imps_search_result_get_cluster_vcard(g_results[0], 0), nullptr);
    // A delivered answer uses up the callback, so each further answer needs a new search.
    EXPECT_EQ(agent->cb_update_search_result, nullptr);

    // Without a search in flight the answer reaches nobody; a page text too long for its field is left empty.
    Feed("<iq type='result' from='search.imps'><query xmlns='jabber:iq:newsearch' page='" + std::string(40, '9') +
         "'><item/></query></iq>");
    EXPECT_EQ(g_results.size(), 1u);
    // The previous answer was refused only for want of a callback, so a search is started again
    // before the overlong page is tried.
    imps_search_cluster(agent, nullptr, nullptr, 1, nullptr, nullptr, KeepCopy);
    Feed("<iq type='result' from='search.imps'><query xmlns='jabber:iq:newsearch' page='" + std::string(40, '9') +
         "' total='12345678901234567'/></iq>");
    ASSERT_EQ(g_results.size(), 2u);
    // The 40-character page and the 17-digit total are both dropped whole and not cut short, yet
    // the result itself is still delivered, with no cards.
    EXPECT_STREQ(g_results[1]->page, "");
    EXPECT_STREQ(g_results[1]->total, "");
    EXPECT_EQ(g_results[1]->count, 0);
}

TEST_F(Searches, AnswersOfOtherSearchesAreDroppedAndLeaveTheCallback) {
    imps_search_cluster(agent, nullptr, "first", 1, nullptr, nullptr, KeepCopy);
    const std::string first = Id();
    // The second search replaces the first as the one being waited for, although both use the same
    // callback.
    imps_search_cluster(agent, nullptr, "second", 1, nullptr, nullptr, KeepCopy);
    const std::string second = Id();
    // The rest of the test tells the two searches apart by id, so equal ids would make it
    // meaningless.
    ASSERT_NE(first, second);
    // Starts with the quote that closes the id attribute, so that either id can be put in front of
    // it.
    const std::string answer = "'><query xmlns='jabber:iq:newsearch'><item><nickname>x</nickname></item></query></iq>";
    Feed("<iq type='result' from='search.imps' id='" + first + answer);
    EXPECT_TRUE(g_results.empty());
    // A dropped answer must leave the callback in place, or the genuine answer to the second
    // search would find nobody waiting.
    EXPECT_NE(agent->cb_update_search_result, nullptr);
    // A PE answer never reaches a main search, whatever its id.
    Feed("<iq type='result' from='cluster.ean.krvn' id='" + second +
         "'><query xmlns='jabber:x:clustersearch'><item jid='g@cluster.ean.krvn'/></query></iq>");
    EXPECT_TRUE(g_results.empty());
    // The same body as the dropped answer, now with the current id. That it is delivered shows
    // that the id alone decided between them.
    Feed("<iq type='result' from='search.imps' id='" + second + answer);
    ASSERT_EQ(g_results.size(), 1u);
    EXPECT_EQ(agent->cb_update_search_result, nullptr);

    // An answer without id counts, as the service sent before ids.
    imps_pe_search_cluster(agent, nullptr, nullptr, 1, nullptr, nullptr, KeepCopy);
    // The total comes from group-count here, and the absent page becomes an empty text. The middle
    // item has no jid but still counts as a card.
    Feed("<iq type='result' from='cluster.ean.krvn'><query xmlns='jabber:x:clustersearch' group-count='7'>"
         "<item jid='b@cluster.ean.krvn'><member>3/50</member></item><item><nickname>none</nickname></item>"
         "<item jid='a@cluster.ean.krvn' p='pa'><nickname>A</nickname></item></query></iq>");
    ASSERT_EQ(g_results.size(), 2u);
    const imps_search_result* r = g_results[1];
    EXPECT_EQ(r->is_cluster, 1u);
    EXPECT_STREQ(r->total, "7");
    EXPECT_STREQ(r->page, "");
    // The card without id is exchanged with every card after it in each pass.
    EXPECT_EQ(Ids(r), "a@cluster.ean.krvn,-,b@cluster.ean.krvn");
    // The card sent first has ended up at index 2. Its member text "3/50" is split at the slash
    // into 3 members and a limit of 50.
    EXPECT_EQ(r->cluster_vcards[2].members, 3);
    EXPECT_EQ(r->cluster_vcards[2].member_limit, 50);
    EXPECT_STREQ(r->cluster_vcards[0].pvalue, "pa");
}

TEST_F(Searches, BigAnswersAreBoundedAndCopiesAreSizedFromTheResult) {
    imps_pe_search_cluster(agent, nullptr, nullptr, 1, nullptr, nullptr, KeepCopy);
    std::string items;
    for (int i = 0; i < 5000; ++i) {
        // Starting at 10000 gives each id five digits, so sorting them as text gives the same
        // order as sorting them as numbers.
        items += "<item jid='" + std::to_string(10000 + i) + "@cluster.ean.krvn'><nickname>n</nickname></item>";
    }
    Feed("<iq type='result' from='cluster.ean.krvn'><query xmlns='jabber:x:clustersearch'>" + items + "</query></iq>");
    ASSERT_EQ(g_results.size(), 1u);
    // Only 1000 of the 5000 items are kept. This is an ASSERT because index 999 is read below.
    ASSERT_EQ(g_results[0]->count, 1000);
    EXPECT_STREQ(g_results[0]->cluster_vcards[0].id, "10000@cluster.ean.krvn");
    // The cut keeps the items sent first: 10000 + 999 is 10999, so nothing from the later 4000
    // gets in.
    EXPECT_STREQ(g_results[0]->cluster_vcards[999].id, "10999@cluster.ean.krvn");

    // A result whose size field understates what it holds still copies whole.
    imps_vcard card{};
    // The field is a plain char pointer, hence the cast; the literal itself must never be written
    // to or freed.
    card.nickname = const_cast<char*>("a fairly long nickname that needs room");
    imps_search_result r{};
    // One byte is far below what the 38-character nickname and its terminator need, so a copy that
    // trusted this field would lose or overrun the text.
    r.size = 1;
    r.count = 1;
    r.vcards = &card;
    imps_search_result* copy = imps_search_result_copy(&r);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->vcards[0].nickname, card.nickname);
    // This copy was not added to g_results, so TearDown will not free it. The source result and
    // its card live on the stack and must not be passed to the free function.
    imps_search_result_free(copy);
    imps_search_result_free(nullptr);
    // Zero is treated differently from a size that is merely too small: the copy is refused even
    // though count still says there is one card.
    r.size = 0;
    EXPECT_EQ(imps_search_result_copy(&r), nullptr);
    EXPECT_EQ(imps_search_result_copy(nullptr), nullptr);
}

TEST_F(Searches, SecretaryMailSettingsComeOnlyFromTheSecretary) {
    // Begins with the quote closing the from attribute, so the same body can be sent under several
    // senders and types. The second child is not named item but is still expected to be reported.
    const std::string items = "'><query xmlns='secretary:mail'><item id='1' title='A' user='u' passwd='pw' "
                              "protocol='pop3' server='s' port='110' address='w' freq='5' ssl='1' remind='0' "
                              "modifytime='t'/><x id='2'/><item id='3'/></query></iq>";
    Feed("<iq type='result' from='secretary.krvn" + items);
    // One notification for each child, with twelve fields in the order of the attributes above;
    // absent attributes show as a dash.
    EXPECT_EQ(TakeNotes(), (Notes{{55, "1 A u pw pop3 s 110 w 5 1 0 t"},
                                  {55, "2 - - - - - - - - - - -"},
                                  {55, "3 - - - - - - - - - - -"}}));
    // None of these four may notify: a get, a foreign sender, a sender whose domain merely ends in
    // the secretary's name, and a genuine answer with no items.
    Feed("<iq type='get' from='secretary.krvn" + items);
    Feed("<iq type='result' from='evil@krvn" + items);
    Feed("<iq type='result' from='x.secretary.krvn" + items);
    Feed("<iq type='result' from='secretary.krvn'><query xmlns='secretary:mail'/></iq>");
    EXPECT_EQ(TakeNotes(), Notes{});
    Feed("<iq type='set' from='secretary.krvn'><query xmlns='secretary:maildel'><item id='9'/></query></iq>");
    Feed("<iq type='result' from='secretary.krvn'><query xmlns='secretary:maildel'><item id='8'/></query></iq>");
    Feed("<iq type='set' from='someone@krvn'><query xmlns='secretary:maildel'><item id='7'/></query></iq>");
    // Only the set from the secretary counts. Item 8 came in a result and item 7 from another
    // sender.
    EXPECT_EQ(TakeNotes(), (Notes{{56, "9"}}));
    // The mailbox password never reaches the step log.
    for (const std::string& line : host.debug) {
        // The attribute name passwd does not contain "pw", so logging the name alone would pass
        // and logging the value would fail.
        EXPECT_EQ(line.find("pw"), std::string::npos) << line;
    }
}

TEST_F(Searches, CntAndCtmCardAnswers) {
    // The namespace selects the notification: temp-client gives 90, temp-self 91, xtype-client 92
    // and xtype-self 93. Empty notes, as in the last case, mean the stanza must be ignored because
    // it is a get.
    const struct {
        std::string xml;
        Notes notes;
    } cases[] = {
        {"<iq type='result' from='c@krvn/r'><query xmlns='vcard-temp-client'><base-vcard><name>N</name>"
         "<email>e</email></base-vcard><corp-vcard><corporation>Co</corporation></corp-vcard></query></iq>",
         {{90, "c@krvn N e Co -"}}},
        {"<iq type='set' from='c@krvn'><query xmlns='vcard-temp-self'><corp-vcard><emergency_tel>1</emergency_tel>"
         "</corp-vcard></query></iq>",
         {{91, "- - - - 1"}}},
        {"<iq type='result' from='c@krvn'><query xmlns='vcard-xtype-client'><xtype-vcard><hometel>h</hometel>"
         "<im_num2>q</im_num2><hobby>b</hobby></xtype-vcard></query></iq>",
         {{92, "c@krvn h q b"}}},
        {"<iq type='result' from='c@krvn'><query xmlns='vcard-xtype-self'/></iq>", {{93, "- - - -"}}},
        {"<iq type='get' from='c@krvn'><query xmlns='vcard-temp-client'><base-vcard/></query></iq>", {}},
    };
    for (const auto& c : cases) {
        // In the first case the sender c@krvn/r is reported as c@krvn, without its resource. The
        // empty xtype-self answer still notifies, with a dash in each place, the sender's
        // included.
        Feed(c.xml);
        EXPECT_EQ(TakeNotes(), c.notes) << c.xml;
    }
}

TEST_F(Searches, PhonebookAnswersBuildTheChain) {
    Feed("<iq type='result' from='ecard.imps'><query xmlns='imps:ecard'><ecard><uid>1</uid><fn>A</fn>"
         "<tel><cell>139</cell></tel><n><family>F</family></n></ecard><other/><ecard><uid>2</uid></ecard>"
         "</query></iq>");
    // A single notification covers the whole answer, listing uid, fn and cell for each card in the
    // order sent. The element between the two cards is skipped.
    EXPECT_EQ(TakeNotes(), (Notes{{5, "1/A/139 2/-/-"}}));
    // Checked with ASSERT because the head of the chain is dereferenced next; the head is the
    // first card sent.
    ASSERT_NE(agent->ecards, nullptr);
    EXPECT_STREQ(agent->ecards->n_family, "F");
    Feed("<iq type='result' from='ecard.imps'><query xmlns='imps:ecard'/></iq>");
    // An empty answer is still announced, and it replaces the old chain with none.
    EXPECT_EQ(TakeNotes(), (Notes{{5, "-"}}));
    EXPECT_EQ(agent->ecards, nullptr);
    // A later answer that empties the shared stack forgets the chain.
    Feed("<iq type='result' from='ecard.imps'><query xmlns='imps:ecard'><ecard><uid>3</uid></ecard></query></iq>");
    // The chain has just been rebuilt from one card, so the null expected at the end can only come
    // from the search answer that follows.
    imps_search_cluster(agent, nullptr, nullptr, 1, nullptr, nullptr, KeepCopy);
    Feed("<iq type='result' from='search.imps'><query xmlns='jabber:iq:newsearch'/></iq>");
    EXPECT_EQ(agent->ecards, nullptr);
}

TEST_F(Searches, CardGettersAndTheOwnForecastArea) {
    // Zero-initialised, so a getter for a field not set here, such as focus, has to return null.
    imps_vcard card{};
    card.score = const_cast<char*>("9");
    card.major = const_cast<char*>("m");
    card.client_type = 2;
    EXPECT_STREQ(imps_vcard_get_score(&card), "9");
    EXPECT_STREQ(imps_vcard_get_major(&card), "m");
    EXPECT_EQ(imps_vcard_get_focus(&card), nullptr);
    EXPECT_EQ(imps_vcard_get_client_type(&card), 2);
    // The area is the agent's own copy: it outlives the answers that empty the shared stack.
    std::string area = "Beijing";
    imps_self_set_forecast_area(agent, area.c_str());
    // Overwrites the caller's string after the call. Had the agent kept the pointer instead of the
    // text, "Beijing" would no longer be found below.
    area = "changed";
    Feed("<iq type='result' from='search.imps'><query xmlns='jabber:iq:newsearch'/></iq>");
    EXPECT_STREQ(imps_vcard_get_forecast_area(agent->self), "Beijing");
    // Passing null clears the stored area, and the getter then returns null and not an empty text.
    imps_self_set_forecast_area(agent, nullptr);
    EXPECT_EQ(imps_vcard_get_forecast_area(agent->self), nullptr);
}

}  // namespace
}  // namespace pylink_test

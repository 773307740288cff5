/*
 * Checks the exact stanzas that the SMS senders put on the wire and the notes raised when SMS
 * stanzas arrive. The sending tests set up people, contacts and clusters, call a sender on the
 * agent, and compare the text from Sent() character by character, so attribute order matters as
 * much as content. Where a sender returns a message record, some tests inspect that too, because
 * it can differ from the wire text. The receiving tests push XML in through Feed() and compare the
 * code and text pairs from TakeNotes(), while host.messages shows whether a message was also
 * filed.
 */
#include "pylink/imps/imps_cluster.h"
#include "pylink/imps/imps_inbox.h"
#include "pylink/imps/imps_message.h"
#include "pylink/imps/imps_session.h"
#include "pylink/imps/imps_sms.h"
#include "pylink/imps/imps_vcard.h"

#include "tests/pylink/imps/FeatureFixture.h"

#include <functional>

namespace {

using pylink_test::FeatureTest;
using pylink_test::Notes;

// The r wrapper and the face attribute are there to be lost: the expected stanzas hold only a bare
// font element around the body, so a sender that forwarded this text untouched would fail.
const char kRich[] = "<r><font face='A'><body>hi</body></font></r>";

class Sms : public FeatureTest {};

// A receiver list goes to a service address instead of to a person, and the list travels in its
// own element. Contact 2 has no mobile number, so its entry changes from 2@krvn,0 to 2@nomp,0,
// while contact 3, known with number 139, keeps its domain.
TEST_F(Sms, ListsTimersAndContactsWithoutMobileNumbers) {
    Person("2@krvn");  // shows no mobile number
    Person("3@krvn", "139");
    imps_msg* m = imps_send_sms(a, "2@krvn,0;3@krvn,0", kRich, nullptr, nullptr, 0);
    EXPECT_EQ(Sent(), "<message type='sms' to='sms.krvn' from='me@krvn' fl='P'><snick>555</snick>"
                      "<font><body>hi</body></font><list>2@nomp,0;3@krvn,0</list></message>");
    // Stops the test here when no record came back, since the next line dereferences it.
    ASSERT_NE(m, nullptr);
    EXPECT_NE(std::string(imps_str(m->text)).find("face='A'"), std::string::npos);  // the record keeps the format

    // A timed send returns no record, so nullptr is the expected result here and not a sign of
    // failure; the stanza still goes out. With a type given, the snick element of the untyped send
    // above is absent as well.
    EXPECT_EQ(imps_send_sms(a, "3@krvn,0", kRich, "20260101", "timingsms", 0), nullptr);
    EXPECT_EQ(Sent(), "<message type='sms' to='sms.krvn' from='me@krvn' fl='P' smstype='timingsms' "
                      "timer='20260101'><font><body>hi</body></font><list>3@krvn,0</list></message>");

    // A list of ean.krvn receivers is routed to ean.krvn instead of sms.krvn, and this form
    // carries neither from nor fl.
    imps_send_sms(a, "7@ean.krvn,0", kRich, nullptr, "groupsms", 0);
    EXPECT_EQ(Sent(), "<message type='sms' to='ean.krvn' smstype='groupsms'><font><body>hi</body></font>"
                      "<list>7@ean.krvn,0</list></message>");
}

// One argument takes three kinds of receiver, and each yields different attributes. A contact adds
// fid and tl, the latter holding the label given to Contact(), a bare phone number has neither,
// and a cluster gets clu_visible.
TEST_F(Sms, ToOneContactAClusterAndAPhone) {
    Person("2@krvn");
    Contact("2@krvn", "L2");
    // For a single receiver without a mobile number the nomp domain appears in the to attribute
    // itself, and pm='nomp' is added.
    imps_send_sms(a, "2@krvn", kRich, nullptr, "sms", 0);
    EXPECT_EQ(Sent(), "<message type='sms' to='2@nomp' pm='nomp' fl='P' fid='555' smstype='sms' tl='L2'>"
                      "<font><body>hi</body></font></message>");
    Contact("8@ean.krvn", "L8");
    imps_send_sms(a, "8@ean.krvn", kRich, nullptr, "sms-l", 0);
    EXPECT_EQ(Sent(), "<message type='sms' to='8@ean.krvn' from='555@ean.krvn' fl='PP' fid='555' smstype='sms-l' "
                      "tl='L8'><font><body>hi</body></font></message>");
    imps_send_sms(a, "13900000000", kRich, nullptr, "sms", 0);
    EXPECT_EQ(Sent(), "<message type='sms' to='13900000000' fl='P' smstype='sms' from='555@ean.krvn'>"
                      "<font><body>hi</body></font></message>");
    imps_send_sms(a, "c1@cluster.krvn 139;138", kRich, nullptr, "clustersms", 0);
    EXPECT_EQ(Sent(), "<message type='sms' to='c1@cluster.krvn' from='me@krvn' fl='P' clu_visible='0' "
                      "smstype='clustersms'><mplist>139;138</mplist><font><body>hi</body></font></message>");
    imps_send_sms(a, "c1@cluster.krvn", kRich, nullptr, "clustersms", 1);
    EXPECT_NE(Sent().find("clu_visible='1'"), std::string::npos);
}

// The two parallel arrays describe the text piece by piece: kind 0 is plain text and kind 1 an
// image. On the wire the img tags are stripped, so the pieces join to a[smile], while the record
// keeps them for display.
TEST_F(Sms, EmoticonSmsToOneAndTwoReceivers) {
    const int32_t kinds[] = {0, 1};
    const char* texts[] = {"a", "<img>[smile]</img>"};
    // A writable array, not a literal, because the sender edits its receiver text in place, as the
    // check on the second buffer shows.
    char one[] = "2@krvn,0";
    imps_msg* m = imps_send_cust_emotion_sms(a, one, "sms", 2, kinds, texts);
    EXPECT_EQ(Sent(), "<message type='sms' to='2@krvn' smstype='sms' fl='P' fid='555'><body>a[smile]</body>"
                      "</message>");
    ASSERT_NE(m, nullptr);
    EXPECT_NE(std::string(imps_str(m->text)).find("<img>[smile]</img>"), std::string::npos);

    // With two receivers the stanza goes to sms.krvn with the full list, but the record names just
    // the first one.
    char two[] = "2@krvn,0;3@krvn,0";
    m = imps_send_cust_emotion_sms(a, two, nullptr, 2, kinds, texts);
    EXPECT_EQ(Sent(), "<message type='sms' to='sms.krvn' fl='P'><snick>555</snick><list>2@krvn,0;3@krvn,0</list>"
                      "<body>a[smile]</body></message>");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->receiver_count, 1);
    EXPECT_STREQ(m->receivers[0].id, "2@krvn");
    // The caller's buffer has been cut at the first comma, from 2@krvn,0;3@krvn,0 to 2@krvn. Code
    // that still needs the whole list must copy it before the call.
    EXPECT_STREQ(two, "2@krvn");
}

TEST_F(Sms, OtherSendersAndSettings) {
    Contact("9@krvn", "L9");
    // The size 4000000000 lies above 2147483647, the largest signed 32-bit value, so it would come
    // out negative if it were formatted as signed.
    imps_send_wappush(a, "9@krvn", "n", nullptr, 4000000000u, "http://u");
    EXPECT_EQ(Sent(), "<message type='sms' to='9@krvn' smstype='wappush' nickname='555' fid='555' tl='L9'>"
                      "<x xmlns='jabber:x:oob'><name>n</name><url>http://u</url><size>4000000000</size></x>"
                      "</message>");
    imps_recommend(a, "13912345678;x", "try it");
    EXPECT_EQ(Sent(), "<message to='13912345678@sms.krvn' from='me@krvn' fl='P' type='invite'><body>try it</body>"
                      "</message>");
    // Codes 2 and 3 turn into periods in seconds, 3 days (3 * 86400 = 259200) and 7 days (7 *
    // 86400 = 604800), whereas code 1 is sent as 1.
    for (const auto& [code, period] : std::vector<std::pair<int, const char*>>{{2, "259200"}, {3, "604800"},
                                                                                {1, "1"}}) {
        imps_set_sms_status(a, code);
        EXPECT_EQ(Sent(), std::string("<iq type='set' to='sms.imps'><query xmlns='jabber:iq:smsstatus'><period>") +
                              period + "</period></query></iq>");
    }
    // The numeric ids are joined with semicolons into a single msgid element, so several timers
    // are cancelled by one request.
    const uint32_t ids[] = {5, 17};
    imps_cancel_sms_timer(a, ids, 2);
    EXPECT_EQ(Sent(), "<iq type='set' to='sms.krvn' from='me@krvn' fl='P'><query xmlns='jabber:x:timingsms' "
                      "action='delete'><msgid>5;17</msgid></query></iq>");
    imps_pe_query_timing_sms_by_msgid(a, "m1");
    EXPECT_EQ(Sent(), "<iq type='get' to='ean.krvn' from='555@ean.krvn' fl='PP'><query xmlns='jabber:x:timingsms' "
                      "action='getbyid'><msgid>m1</msgid></query></iq>");
    imps_set_timingsms_lock(a, "m2", 1);
    EXPECT_EQ(Sent(), "<iq type='set' to='sms.krvn' from='me@krvn' fl='P'><query xmlns='jabber:x:timingsms' "
                      "action='lock'><msgid>m2</msgid></query></iq>");
}

// Runs the other senders from a table, with state chosen so that optional attributes show up. With
// eid set, the modify and lock requests carry eid='E'; the lock request in
// OtherSendersAndSettings, where it is not set, has no such attribute.
TEST_F(Sms, TimingSmsRequestsAndTheRemainingSendersAreExact) {
    imps_str_set(&a->eid, "E");
    imps_str_set(&a->self->nickname, "Me");
    Contact("8@ean.krvn", "L8");
    imps_str_set(&imps_find_buddy(a, "8@ean.krvn")->buddy->localname, "Eight");
    imps_clusterlist_add(a->clusters, "c1@cluster.krvn", "C", nullptr, 0, 0, 3, "", nullptr, nullptr, 0);
    imps_dorlan_session* cluster = imps_dorlan_session_add(a);
    // The session needs the cluster's id before it can send, because the last case expects that id
    // as its to address.
    imps_dorlan_session_set_id(a, cluster, "c1@cluster.krvn");
    struct Case {
        // The comma form runs the sender, drops its result and yields true, for calls where no
        // record is checked. The lambdas capture by reference, so they see a and cluster as they
        // are when the loop runs them.
        std::function<bool()> call;  // true when the call gave the record it should (or returns nothing)
        std::string expected;
        // It is 1 for the calls that must return a record and 0 for the rest, including
        // imps_pe_send_timing_sms, which sends a message stanza without using up a number.
        int advances;  // how far the message counter moves
    };
    const Case cases[] = {
        {[&] { return imps_query_timing_sms(a), true; },
         "<iq type='get' to='sms.krvn' from='me@krvn' fl='P'><query xmlns='jabber:x:timingsms' action='getlist'/>"
         "</iq>", 0},
        {[&] { return imps_pe_query_timing_sms(a), true; },
         "<iq type='get' to='ean.krvn' from='555@ean.krvn' fl='PP'><query xmlns='jabber:x:timingsms' "
         "action='getlist'/></iq>", 0},
        {[&] { return imps_query_timing_sms_by_msgid(a, "m1"), true; },
         "<iq type='get' to='sms.krvn' from='me@krvn' fl='P'><query xmlns='jabber:x:timingsms' action='getbyid'>"
         "<msgid>m1</msgid></query></iq>", 0},
        {[&] { return imps_delete_timing_sms(a, "4;5"), true; },
         "<iq type='set' to='sms.krvn' from='me@krvn' fl='P'><query xmlns='jabber:x:timingsms' action='delete'>"
         "<msgid>4;5</msgid></query></iq>", 0},
        {[&] { return imps_pe_delete_timing_sms(a, "4"), true; },
         "<iq type='set' to='ean.krvn' from='555@ean.krvn' fl='PP'><query xmlns='jabber:x:timingsms' "
         "action='delete'><msgid>4</msgid></query></iq>", 0},
        {[&] { return imps_set_timingsms_modify(a, "m", "l", "b", "t", "ts"), true; },
         "<iq type='set' to='sms.krvn' from='me@krvn' fl='P' eid='E'><query xmlns='jabber:x:timingsms' "
         "action='modify'><item msgid='m' timer='t' timingsms='ts'><list>l</list><body>b</body></item></query></iq>",
         0},
        {[&] { return imps_set_timingsms_lock(a, "m", 0), true; },
         "<iq type='set' to='sms.krvn' from='me@krvn' fl='P' eid='E'><query xmlns='jabber:x:timingsms' "
         "action='unlock'><msgid>m</msgid></query></iq>", 0},
        {[&] { return imps_pe_send_group_sms(a, "1@ean.krvn,0", "hi", "groupsms") != nullptr; },
         "<message type='sms' to='ean.krvn' smstype='groupsms'><body>hi</body><list>1@ean.krvn,0</list></message>",
         1},
        {[&] { return imps_pe_send_timing_sms(a, "l", "hi", "t", "timingsms", "u"), true; },
         "<message type='sms' to='ean.krvn' from='555@ean.krvn' fl='PP' smstype='timingsms' uuid='u' timer='t'>"
         "<body>hi</body><list>l</list></message>", 0},
        {[&] { return imps_invite_mobile_friend(a, "139", "come"), true; },
         "<iq type='set' to='sms.krvn' from='me@krvn' fl='P'><query xmlns='jabber:x:invite'>"
         "<item mp='139' body='come'/></query></iq>", 0},
        {[&] { return imps_invite_mobile_friend(a, "139", nullptr), true; },
         "<iq type='set' to='sms.krvn' from='me@krvn' fl='P'><query xmlns='jabber:x:invite'><item mp='139'/>"
         "</query></iq>", 0},
        {[&] { return imps_send_away_sms(a, "away", "2@krvn") != nullptr; },
         "<message type='sms' to='me@krvn' smstype='transferedsms' fromer='2@krvn' nickname='Me' from='me@krvn' "
         "fl='P'><font><body>away</body></font></message>", 1},
        {[&] { return imps_send_away_sms(a, "away", "8@ean.krvn") != nullptr; },
         "<message type='sms' to='555@ean.krvn' smstype='transferedsms' fromer='8@ean.krvn' nickname='Eight' "
         "from='555@ean.krvn' fl='PP'><font><body>away</body></font></message>", 1},
        {[&] { return imps_dorlan_session_send_cluster_sms(a, cluster, "t") != nullptr; },
         "<message type='sms' to='c1@cluster.krvn' smstype='clustersms-l' fid='555' fl='P'><body>t</body>"
         "</message>", 1},
    };
    for (const Case& c : cases) {
        const uint16_t before = a->msg_counter;
        EXPECT_TRUE(c.call()) << c.expected;
        EXPECT_EQ(Sent(), c.expected);
        // The cast keeps the difference right across a wrap of the 16-bit counter: from 65535 to 0
        // the subtraction gives -65535, which becomes 1.
        EXPECT_EQ(static_cast<uint16_t>(a->msg_counter - before), c.advances) << c.expected;
    }
}

// Seven queries go in at once and six notes must come out, in order. The same action gives another
// code depending on its sender: getbyid from sms.krvn is 42, from ean.krvn 60. The last query, a
// delete from an address that is neither service, must raise nothing.
TEST_F(Sms, TimingSmsAnswersInBothForms) {
    Feed("<iq type='result' from='sms.krvn'><query xmlns='jabber:x:timingsms' action='getbyid'>"
         "<item msgid='1' timer='t1' smstype='timingsms'><list>2@nomp,0</list><body>b1</body><mplist>139</mplist>"
         "</item><item msgid='2' timer='t2'><body>b2</body></item></query></iq>"
         "<iq type='result' from='ean.krvn'><query xmlns='jabber:x:timingsms' action='getbyid'/></iq>"
         "<iq type='result' from='sms.krvn'><query xmlns='jabber:x:timingsms' action='getlist'>"
         "<pagesize>10</pagesize><msgid>1;2</msgid></query></iq>"
         "<iq type='set' from='ean.krvn'><query xmlns='jabber:x:timingsms' action='delete'><msgid>4</msgid>"
         "</query></iq>"
         "<iq type='set' from='sms.krvn'><query xmlns='jabber:x:timingsms' action='modify'>"
         "<item msgid='5' timer='t5'><list>l</list><body>b</body></item></query></iq>"
         "<iq type='set' from='sms.krvn'><query xmlns='jabber:x:timingsms' action='unlock' msgid='6'/></iq>"
         "<iq type='set' from='intruder@krvn'><query xmlns='jabber:x:timingsms' action='delete'><msgid>7</msgid>"
         "</query></iq>");
    // In the first note the leading 2 counts the items, and a dash stands for each absent field.
    // The nomp address has been turned back into 2@krvn, the reverse of what sending does. In the
    // last note the id 6 came from an attribute, where the delete query had it in a child element.
    EXPECT_EQ(TakeNotes(), (Notes{{42, "2 [1 t1 timingsms 2@krvn,0 b1 139] [2 t2 - - b2 -]"},
                                 {60, "0"},
                                 {31, "10 1;2"},
                                 {58, "4"},
                                 {98, "5 t5 l b"},
                                 {100, "6"}}));
}

// An announcement of type timingsms or groupsms raises a note and leaves host.messages empty. The
// same group message marked route='error' is treated as a failed send and is filed in the inbox
// with router_error set.
TEST_F(Sms, IncomingAnnouncementsAndGroupAnswers) {
    Feed("<message type='sms' from='sms.krvn' msgid='9' timer='t' smstype='timingsms' uuid='u'>"
         "<list>2@nomp,0</list><body>b</body></message>");
    EXPECT_EQ(TakeNotes(), (Notes{{33, "9 t timingsms 2@krvn,0 b u -"}}));
    EXPECT_TRUE(host.messages.empty());  // raised, not filed

    Feed("<message type='sms' from='sms.krvn' smstype='groupsms'><list>l</list><body>b</body></message>");
    EXPECT_EQ(TakeNotes(), (Notes{{103, "l - b"}}));
    EXPECT_TRUE(host.messages.empty());

    Feed("<message type='sms' from='sms.krvn' smstype='groupsms' route='error'><list>l</list><body>b</body>"
         "</message>");
    // The assertion guards the next line, which reads entry 0 of that inbox list.
    ASSERT_EQ(imps_inbox_count(a->inbox, 1), 1);
    EXPECT_EQ(imps_inbox_get_at(a->inbox, 1, 0)->router_error, 1);
    EXPECT_EQ(host.messages.size(), 1u);
}

}  // namespace

/*
 * Feeds message stanzas through the parser and checks the resulting record: text, sender,
 * receivers, type, flags and media link. The fixture supplies an agent with fixed addresses, a
 * fixed login date and a fake clock, and Parse turns XML into an owned message or null when the
 * parser drops the stanza. Parsing a link also fills the agent's upload_url, so that object holds
 * the state of the latest link. The last test drives the link parser alone, where the host map,
 * codec mark and transcoding port set by one call affect the parses after it.
 */
#include "pylink/imps/imps_media_url.h"
#include "pylink/imps/imps_message.h"
#include "pylink/imps/imps_util.h"

#include "tests/pylink/support/ScriptedHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

namespace {

using pylink_test::ScriptedHost;

// Lets unique_ptr release messages through the library's own destroy function; a dropped message
// is a null pointer, for which unique_ptr does not call the deleter.
struct MsgDeleter {
    void operator()(imps_msg* m) const { imps_msg_destroy(m); }
};
using Msg = std::unique_ptr<imps_msg, MsgDeleter>;

int64_t g_wall = 1600000000;
// The clock stands still at a time well before 2030, so the attachment window from 2030 to 2031 in
// the parser test is closed on whatever day the tests run.
int64_t FakeWall() { return g_wall; }

// Makes a null text comparable and printable. Since null becomes "(null)", the table can tell an
// absent field from an empty one.
std::string S(const char* text) { return text != nullptr ? text : "(null)"; }

class Message : public ::testing::Test {
  protected:
    void SetUp() override {
        imps_set_wall_clock(FakeWall);
        imps_str_set(&a->jid, "me@krvn");
        imps_str_set(&a->pe_jid, "555@ean.krvn");
        // Month 5 and day 3 become the "0503" in front of the local voice file names, as in
        // data/0503_12_34.amr.
        a->login_month = 5;
        a->login_day = 3;
    }
    void TearDown() override { imps_set_wall_clock(nullptr); }

    Msg Parse(const std::string& xml) {
        int err = 0;
        iks* x = iks_tree(xml.c_str(), 0, &err);
        EXPECT_NE(x, nullptr) << xml;
        imps_packet* pak = imps_packet_new(x);
        // The message is built before the tree is deleted and read by the tests afterwards, so its
        // fields must not point into the tree.
        Msg m(imps_msg_parse(a, pak, a->upload_url));
        iks_delete(x);
        return m;
    }
    // Writes the receivers as id=result pairs in their stored order, such as "b@krvn=1;c@krvn=0;",
    // so that one string comparison covers count, order and content.
    std::string Receivers(const imps_msg* m) {
        std::string out;
        for (int i = 0; i < m->receiver_count; ++i) {
            out += S(m->receivers[i].id) + "=" + std::to_string(m->receivers[i].result) + ";";
        }
        return out;
    }

    ScriptedHost host;
    imps_agent* a = host.agent();
};

TEST_F(Message, ParserTable) {
    // The link ends at "sequence_id=" so that each use can append its number: 0 for the
    // announcement, which is kept, and 5 for a later part, which is dropped.
    const std::string ptt = "ptt://10.0.0.1:5000/12_34.amr?session_id=12;message_id=34;session_key=k;sequence_id=";
    const struct {
        std::string xml;
        const char* text;
        const char* sender;
        const char* receivers;
        int type;
        // All bits of set must be present and none of clear may be. Bits named in neither are not
        // checked, so a row states just the flags it is about.
        uint32_t set, clear;
        const char* link;
    } cases[] = {
        {"<message type='chat' from='a@krvn/r'><body>a &amp; b</body></message>", "a &amp; b", "a@krvn", "", 1,
         IMPS_MF_CHAT, IMPS_MF_SEND, nullptr},
        {"<message type='chat' from='a@krvn'><body/></message>", nullptr, "a@krvn", "", 1, IMPS_MF_CHAT, 0, nullptr},
        {"<message type='chat' from='13800001111@sms.krvn'><body>hi!!!!!</body></message>", "hi!!!!!",
         "13800001111@krvn", "", 1, 0, 0, nullptr},
        {"<message type='chat' from='13800001111@ean.sms.krvn'/>", nullptr, "13800001111@ean.krvn", "", 1, 0, 0,
         nullptr},
        {"<message type='sms' from='a@krvn'><list>b@krvn,1;c@nomp,0</list></message>", nullptr, "a@krvn",
         "b@krvn=1;c@krvn=0;", 1, IMPS_MF_QSMS, 0, nullptr},
        {"<message type='chat' from='a@krvn' list='b@krvn,1;c@nomp,0'/>", nullptr, "a@krvn",
         "b@krvn,1=1;c@krvn,0=0;", 1, 0, IMPS_MF_QSMS, nullptr},
        {"<message type='chat' from='a@krvn' list='b;c' mplist='d;e;f'/>", nullptr, "a@krvn",
         "b=0;c=0;d=0;e=0;f=0;", 1, 0, 0, nullptr},
        {"<message type='chat' from='a@krvn' list='b;c;'/>", nullptr, "a@krvn", "b=0;c=0;", 1, 0, 0, nullptr},
        {"<message type='chat' to='b@krvn'><body>mine!!!</body></message>", "mine!!!", "(null)", "b@krvn=0;", 1,
         IMPS_MF_SEND | IMPS_MF_READ, 0, nullptr},
        {"<message type='chat' from='a@krvn'><x xmlns='jabber:x:oob'><url>" + ptt + "0</url></x></message>",
         nullptr, "a@krvn", "", IMPS_MSG_UNCOMPLETE_AUDIO, 0, 0, "data/0503_12_34.amr"},
        {"<message type='chat' from='a@krvn'><x xmlns='jabber:x:oob'><url>ptt://h:1/..%2f..%2fevil.sh?"
         "session_id=12;message_id=34;sequence_id=0</url></x></message>",
         nullptr, "a@krvn", "", IMPS_MSG_UNCOMPLETE_AUDIO, 0, 0, "data/0503_12_34.amr"},
        {"<message type='chat' from='a@krvn'><x xmlns='jabber:x:oob'><url>http://h/p/pic.png</url></x></message>",
         nullptr, "a@krvn", "", IMPS_MSG_PNG_PIC, 0, 0, "http://h/p/pic.png"},
        {"<message type='chat' from='a@krvn'><x xmlns='jabber:x:oob'><url>http://h/p/pic</url><name>x.JPG</name>"
         "</x></message>",
         nullptr, "a@krvn", "", IMPS_MSG_JPEG_PIC, 0, 0, "http://h/p/pic"},
        {"<message type='system' xtype='corp' from='sysmsg.krvn'/>", nullptr, "sysmsg.krvn", "", 1, IMPS_MF_CORP,
         IMPS_MF_QSYSTEM, nullptr},
        {"<message type='tgchat' from='g1@tg.krvn' code='77'><sender>b@krvn</sender></message>", nullptr,
         "g1@tg.krvn", "", 1, IMPS_MF_QTGCHAT | IMPS_MF_CHAT, 0, nullptr},
        {"<message type='clusterchat' from='c1@cluster.krvn'><sender>me@krvn</sender></message>", nullptr,
         "(null)", "", 1, IMPS_MF_CLUSTER | IMPS_MF_CLUSTER_CHAT | IMPS_MF_SEND, IMPS_MF_CHAT, nullptr},
        {"<message type='nudge' from='g1@TG.krvn'><style>shake</style></message>", nullptr, "g1@TG.krvn", "", 1,
         IMPS_MF_NUDGE | IMPS_MF_QTGCHAT, 0, nullptr},
    };
    // Each check prints the row's XML on failure, as the rows have no names of their own.
    for (const auto& c : cases) {
        Msg m = Parse(c.xml);
        ASSERT_TRUE(m) << c.xml;
        EXPECT_EQ(S(m->text), S(c.text)) << c.xml;
        EXPECT_EQ(S(m->sender_user_id), S(c.sender)) << c.xml;
        EXPECT_EQ(Receivers(m.get()), c.receivers) << c.xml;
        EXPECT_EQ(m->type, c.type) << c.xml;
        EXPECT_EQ(m->flag & c.set, c.set) << c.xml;
        EXPECT_EQ(m->flag & c.clear, 0u) << c.xml;
        EXPECT_EQ(S(m->link), S(c.link)) << c.xml;
    }
    Msg voice = Parse("<message type='chat' from='a@krvn'><x xmlns='jabber:x:oob'><url>" + ptt + "0</url></x></message>");
    EXPECT_EQ(voice->ptt_session_id, 12u);
    EXPECT_EQ(voice->ptt_message_id, 34u);
    // A streamed voice message that is not the announcement is dropped.
    EXPECT_FALSE(Parse("<message type='chat' from='a@krvn'><x xmlns='jabber:x:oob'><url>" + ptt + "5</url></x></message>"));
    // An attachment outside its window is dropped.
    EXPECT_FALSE(Parse("<message type='chat' from='a@krvn' begin='2030-01-0100:00:00' end='2031-01-0100:00:00'>"
                       "<x xmlns='jabber:x:oob'><url>http://h/a.png</url></x></message>"));
}

TEST_F(Message, OversizedListsLinksAndIdsStayBounded) {
    std::string list;
    for (int i = 0; i < 10000; ++i) {
        list += "u" + std::to_string(i) + "@krvn;";
    }
    Msg many = Parse("<message type='chat' from='a@krvn' list='" + list + "' mplist='" + list + "'/>");
    // Each attribute is cut at IMPS_MSG_MAX_FIELDS separately, so 10000 entries in both lists
    // leave twice that bound and not one shared limit.
    EXPECT_EQ(many->receiver_count, 2 * IMPS_MSG_MAX_FIELDS);
    Msg long_id = Parse("<message type='chat' from='a@krvn' list='" + std::string(300, 'x') + ";b'/>");
    ASSERT_EQ(long_id->receiver_count, 2);
    // An id that is too long loses its text but keeps its slot, so "b" is still found at index 1
    // and the count stays 2.
    EXPECT_EQ(long_id->receivers[0].id, nullptr);
    EXPECT_STREQ(long_id->receivers[1].id, "b");
    Msg long_sid = Parse("<message type='chat' from='a@krvn' sid='" + std::string(16, 's') + "'/>");
    // A sid of 16 characters does not fit and comes out empty; it is not shortened to a different,
    // valid-looking id.
    EXPECT_STREQ(long_sid->sid, "");
    std::string semis(1000, ';');
    Msg link = Parse("<message type='chat' from='a@krvn'><x xmlns='jabber:x:oob'><url>http://h/a.gif;" + semis +
                     "</url></x></message>");
    EXPECT_EQ(link->type, IMPS_MSG_GIF_PIC);
    EXPECT_EQ(a->upload_url->param_count, 1000);
}

TEST_F(Message, DelayStampsDoNotDependOnTheMachineZone) {
    const char* old = std::getenv("TZ");
    // Copied because the pointer from getenv may go stale once setenv changes the variable. After
    // that, old serves just to tell whether TZ was set at all.
    const std::string saved = old != nullptr ? old : "";
    const std::string xml = "<message type='chat' from='%s'><x xmlns='jabber:x:delay' stamp='20201010T10:00:00'/></message>";
    auto at = [&](const char* tz, const char* from) {
        setenv("TZ", tz, 1);
        // Makes the C library take up the new TZ value; without it the time functions could go on
        // using the previous zone.
        tzset();
        std::string x = xml;
        x.replace(x.find("%s"), 2, from);
        Msg m = Parse(x);
        EXPECT_TRUE(m->flag & IMPS_MF_QOFFCHAT);
        return m->receive_time;
    };
    const uint32_t utc = 1602324000;  // 2020-10-10 10:00:00 UTC
    // Stamps from the main service are read as UTC+8, so 10:00 there is 02:00 UTC, 28800 seconds
    // less. Stamps from ean.krvn are taken as UTC. Both zones must give the same numbers.
    EXPECT_EQ(at("UTC", "a@krvn"), utc - 8 * 3600);
    EXPECT_EQ(at("Asia/Shanghai", "a@krvn"), utc - 8 * 3600);
    EXPECT_EQ(at("UTC", "b@ean.krvn"), utc);
    EXPECT_EQ(at("Asia/Shanghai", "b@ean.krvn"), utc);
    // An unset TZ and an empty one mean different things to the C library, so the variable is
    // removed again if it was not there before.
    if (old != nullptr) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

TEST_F(Message, AccessorsAndLocalLink) {
    Msg m = Parse("<message type='chat' to='b@krvn'/>");
    // The call returns the flags after the change, and the new bit joins the SEND bit that parsing
    // set.
    EXPECT_EQ(imps_msg_set_flag(m.get(), IMPS_MF_NUDGE) & (IMPS_MF_SEND | IMPS_MF_NUDGE), IMPS_MF_SEND | IMPS_MF_NUDGE);
    // The message has one receiver, at index 0. Index 1 gives -1 as its result, and a negative
    // index gives a null id.
    EXPECT_EQ(imps_msg_get_other_receiver_result(a, m.get(), 1), -1);
    EXPECT_EQ(imps_msg_get_other_receiver_user_id(a, m.get(), -1), nullptr);
    // A message without a sender is an outgoing one, so its session is named after the receiver.
    EXPECT_STREQ(imps_msg_get_session_id(m.get()), "b@krvn");
    imps_msg_set_link(m.get(), "http://h/tune.mid");
    // Setting the link works out the type again from the extension, here .mid.
    EXPECT_EQ(m->type, IMPS_MSG_MID_AUDIO);
    EXPECT_STREQ(imps_msg_get_local_link(a, m.get()), "data/tune.mid");
    // The local name is what follows the last slash. An empty name, "..", or one with a backslash
    // or a colon gets no local path.
    for (const char* unsafe : {"http://h/", "http://h/..", "a\\b", "http://h/c:d"}) {
        imps_msg_set_link(m.get(), unsafe);
        EXPECT_EQ(imps_msg_get_local_link(a, m.get()), nullptr) << unsafe;
    }
    Msg alone = Parse("<message type='chat'/>");
    EXPECT_EQ(imps_msg_get_session_id(alone.get()), nullptr);
}

TEST(MediaUrl, ParseFormatAndScrambledLinks) {
    imps_url* url = nullptr;
    ASSERT_EQ(imps_url_init(&url), 0);
    char out[IMPS_URL_FORMAT_SIZE] = "";
    imps_url_parse(url, "ptt://10.1.2.3:7000/12_34.amr?session_id=12;message_id=34;session_key=abc;sequence_id=0");
    EXPECT_STREQ(url->host, "10.1.2.3");
    EXPECT_EQ(url->port, 7000);
    EXPECT_EQ(url->sequence_id, 0);
    // Codec mark 1 changes how the same link parses: the extension turns from amr to qcp and
    // sequence 0 becomes 32.
    imps_url_set_hosts(url, "", 1);  // a client that plays QCELP does not stream an AMR announcement
    imps_url_parse(url, "ptt://10.1.2.3:7000/12_34.amr?session_id=12;message_id=34;session_key=abc;sequence_id=0");
    EXPECT_EQ(url->sequence_id, 32);
    EXPECT_STREQ(url->ext, "qcp");
    // Back to mark 0, since the mark stays in the url object and would alter the parses that
    // follow.
    imps_url_set_hosts(url, "", 0);
    imps_url_parse(url, "rtsp://u:p@media:554/v/clip.3gp;x=1");
    // Formatting leaves out the user, the password and the parameters after the semicolon.
    EXPECT_STREQ(imps_url_format(url, out), "rtsp://media:554/v/clip.3gp");
    // A scrambled link counts only when its text hashes to its digest.
    url->scheme = const_cast<char*>("ptts");
    // These fields are pointed at literals, which works as long as the url object does not free
    // its text fields one by one.
    url->host = const_cast<char*>("h");
    url->session_id = 7;
    url->message_id = 8;
    url->session_key = const_cast<char*>("k");
    imps_url_format(url, out);
    const std::string good = out;
    ASSERT_EQ(good.rfind("ptts://", 0), 0u);
    imps_url_parse(url, good.c_str());
    EXPECT_EQ(url->session_id, 7u);
    EXPECT_EQ(url->message_id, 8u);
    std::string bad = good;
    // Picks a letter that differs from the one in place, so the text is sure to change and no
    // longer match its digest.
    bad[50] = bad[50] == 'A' ? 'B' : 'A';
    imps_url_parse(url, bad.c_str());
    EXPECT_EQ(url->scheme, nullptr);
    imps_url_parse(url, "ptts://0123");
    EXPECT_EQ(url->scheme, nullptr);
    imps_url_parse(url, std::string(2000, 'a').c_str());
    EXPECT_EQ(url->host, nullptr);
    // The transcoding port survives a new host map; 8080 when none was set.
    imps_url_set_hosts(url, "10.0.0.9:old;", 0);
    imps_url_parse(url, "ptt://old:1/1_2.qcp?session_id=1;message_id=2;sequence_id=3");
    // The map entry reads new:old, so host "old" becomes 10.0.0.9. With codec mark 0 a qcp link
    // goes to the transcoding port, which replaces port 1.
    EXPECT_STREQ(url->host, "10.0.0.9");
    EXPECT_EQ(url->port, 8080);
    imps_url_set_j2up_port(url, 9090);
    imps_url_set_hosts(url, "", 0);
    imps_url_parse(url, "ptt://old:1/1_2.qcp?session_id=1;message_id=2;sequence_id=3");
    EXPECT_EQ(url->port, 9090);
    // The transcoder gets the file name without its extension: 1_2.qcp becomes j2up.do/1_2.
    EXPECT_STREQ(url->path, "j2up.do/1_2");
    imps_url_free(url);
}

}  // namespace

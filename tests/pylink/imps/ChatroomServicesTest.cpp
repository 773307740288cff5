/*
 * Feeds stanzas to an agent and checks what they leave behind: the agent's own records, the
 * stanzas it sends and the numbered notes it raises to a scripted host. The chatroom tests start
 * from a zone answer that lists two rooms, because presences fill listed rooms and do not create
 * them. The service tests pair request calls with the answers of the matching service addresses.
 * Reading the sent text or the notes also clears them, so each comparison covers just the steps
 * since the previous read and the order of steps matters.
 */
#include "pylink/imps/imps_chatroom.h"
#include "pylink/imps/imps_handlers.h"
#include "pylink/imps/imps_inbox.h"
#include "pylink/imps/imps_message.h"
#include "pylink/imps/imps_services.h"
#include "pylink/imps/imps_vcard.h"

#include "tests/pylink/imps/FeatureFixture.h"

namespace {

using pylink_test::FeatureTest;
using pylink_test::Notes;

// Namespace of the x child that carries an occupant's affiliation, role and status. Presence()
// does not add this child; callers put it into the inner text.
const char kMuc[] = "http://jabber.org/protocol/muc#user";

class Chatrooms : public FeatureTest {
  protected:
    void SetUp() override {
        FeatureTest::SetUp();
        // The callback is a plain function pointer, so the lambda cannot capture the host and gets
        // it back through the user pointer instead.
        imps_agent_set_chatroom_update_cb(a, [](int room, void* user) {
            static_cast<pylink_test::ScriptedHost*>(user)->debug.push_back("room " + std::to_string(room));
        });
        // The answer makes r1 room 0 and r2 room 1. The second item has no name, which must read
        // as an empty string and not as null.
        Feed("<iq type='result' from='conference.imps'><query xmlns='jabber:iq:impszone'>"
             "<item jid='r1@conference.imps' name='One' type='t'/><item jid='r2@conference.imps'/></query></iq>");
    }
    // The part of the address before the slash picks the room, the part after it names the
    // occupant. An unavailable presence means that this occupant has left.
    void Presence(const std::string& from, const std::string& inner, bool available = true) {
        Feed("<presence from='" + from + "'" + (available ? "" : " type='unavailable'") + ">" + inner +
             "</presence>");
    }
    // Looks the room up in the agent's array without a range check. A zone answer rebuilds the
    // list, so call this again after one instead of keeping the reference.
    imps_chatroom& Room(int i) { return a->chatrooms->rooms[i]; }
};

TEST_F(Chatrooms, ZoneAnswerRebuildsTheListAndPresencesFillIt) {
    ASSERT_EQ(a->chatrooms->room_count, 2);
    EXPECT_STREQ(Room(0).name, "One");
    EXPECT_STREQ(Room(1).name, "");
    // The capital in 'Owner' still gives affiliation 0 below, so this name is matched without
    // regard to case.
    Presence("r1@conference.imps/me", std::string("<x xmlns='") + kMuc + "'><item affiliation='Owner' role='moderator'/></x>");
    Presence("r1@conference.imps/bob", std::string("<x xmlns='") + kMuc + "'><item affiliation='member' role='visitor'/></x>");
    // Bob is already listed, so this updates his entry: the count stays at 2 and the role becomes
    // 2, 'participant'.
    Presence("r1@conference.imps/bob", std::string("<x xmlns='") + kMuc + "'><item affiliation='admin' role='participant'/></x>");
    ASSERT_EQ(Room(0).occupant_count, 2);
    EXPECT_STREQ(imps_chatroom_first_occupant(a->chatrooms, 0), "me");
    EXPECT_EQ(Room(0).first->affiliation, 0);
    EXPECT_EQ(Room(0).first->next->affiliation, 2);  // the first affiliation stays
    EXPECT_EQ(Room(0).first->next->role, 2);
    EXPECT_TRUE(host.DebugContains("room 0"));
    // A leave from someone who is not listed must not lower the count.
    Presence("r1@conference.imps/nobody", "", false);
    EXPECT_EQ(Room(0).occupant_count, 2);
    Presence("r1@conference.imps/bob", "", false);
    EXPECT_EQ(Room(0).occupant_count, 1);
    Presence("r9@conference.imps/x", "");  // not a room of the list
    // The node r1 exists in the list, but under another domain, so the node name alone does not
    // select a room.
    Presence("r1@elsewhere/x", "");
    EXPECT_EQ(Room(0).occupant_count, 1);
    EXPECT_EQ(imps_chatroom_index_of(a, "r2@conference.imps"), 1);
    // Not found is 65535, not a negative number; compare with it before using the result as an
    // index.
    EXPECT_EQ(imps_chatroom_index_of(a, "r9@conference.imps"), 65535);

    // An answer replaces the list instead of adding to it, so an empty one takes the count from 2
    // to 0.
    Feed("<iq type='result' from='conference.imps'><query xmlns='jabber:iq:impszone'/></iq>");
    EXPECT_EQ(a->chatrooms->room_count, 0);
}

TEST_F(Chatrooms, BannedKickedAndOffline) {
    const std::string x = std::string("<x xmlns='") + kMuc + "'>";
    Presence("r1@conference.imps/me", x + "<item affiliation='member'/></x>");
    Presence("r1@conference.imps/bob", x + "<item/></x>");
    // The user's own leave is recognised in capitals too, and it empties the whole room: bob goes
    // with it.
    Presence("r1@conference.imps/ME", x + "<item affiliation='outcast'><actor jid='boss@krvn'/><reason>spam</reason>"
                                          "</item><status code='301'/></x>", false);
    EXPECT_EQ(Room(0).occupant_count, 0);
    Presence("r1@conference.imps/me", x + "<item/></x>");
    Presence("r1@conference.imps/me", x + "<item affiliation='none'><reason>bye</reason></item><status/></x>", false);
    Presence("r1@conference.imps/me", x + "<item/></x>");
    // This leave has a status, yet the list below holds no note for it: 'OUTCAST' in capitals is
    // taken neither as the ban nor as the kick.
    Presence("r1@conference.imps/me", x + "<item affiliation='OUTCAST'><reason>r</reason></item><status/></x>", false);
    Presence("r1@conference.imps/me", x + "<item/></x>");
    Presence("r1@conference.imps/me", x + "<item affiliation='outcast'><reason>r</reason></item></x>", false);
    EXPECT_EQ(Room(0).occupant_count, 0);  // no status: nothing raised, still emptied
    // Note 6 is the ban with actor, code and reason. Note 7 is the kick; it has no actor and an
    // empty status, so its text starts with a blank and the code is 0.
    EXPECT_EQ(TakeNotes(), (Notes{{6, "boss@krvn 301 spam"}, {7, " 0 bye"}}));

    Presence("r2@conference.imps/me", x + "<item/></x>");
    imps_agent_set_status(a, 0, 0);  // the agent went offline
    EXPECT_EQ(Room(1).occupant_count, 0);
}

class Services : public FeatureTest {};

TEST_F(Services, RingTonesAndMail) {
    Contact("2@krvn");
    // Without a contact the call sets the user's own default tone; with one, as in the next call,
    // it uses the ring namespace.
    imps_set_ring(a, nullptr, "c9", 1);
    EXPECT_EQ(Sent(), "<iq type='set' to='ring.krvn' fl='P' fid='555'><query xmlns='jabber:x:defaultring'>"
                      "<item jid='me@krvn' code='c9'/></query></iq>");
    imps_set_ring(a, "2@krvn", "c1", 1);
    EXPECT_NE(Sent().find("xmlns='jabber:x:ring'"), std::string::npos);
    // The two 'set' stanzas raise notes, while the 'result' fills the contact silently. The last
    // stanza does not come from the ring service and is dropped; otherwise the code below would be
    // 6 and not 9.
    Feed("<iq type='set' from='ring.krvn'><query xmlns='jabber:x:defaultring'><item jid='2@krvn'><code>7</code>"
         "</item></query></iq>"
         "<iq type='set' from='ring.krvn'><query xmlns='jabber:x:ring'><item jid='2@krvn'><code>8</code></item>"
         "</query></iq>"
         "<iq type='result' from='ring.krvn'><query xmlns='jabber:x:ring'><item jid='2@krvn'><code>9</code>"
         "<name>Song</name><singer>S</singer><sp>sp</sp></item></query></iq>"
         "<iq type='set' from='mallory@krvn'><query xmlns='jabber:x:ring'><item jid='2@krvn'><code>6</code></item>"
         "</query></iq>");
    EXPECT_EQ(TakeNotes(), (Notes{{21, "2@krvn 7 default"}, {21, "2@krvn 8 -"}}));
    const imps_buddy* b = imps_find_buddy(a, "2@krvn")->buddy;
    EXPECT_STREQ(b->ring_code, "9");
    EXPECT_STREQ(b->ring_name, "Song");
    EXPECT_STREQ(b->ring_singer, "S");
    EXPECT_STREQ(b->ring_sp, "sp");
    // A field that the answer lacks stays null, so readers must check before using it.
    EXPECT_EQ(b->ring_info, nullptr);

    imps_bind_email(a, 1);
    EXPECT_EQ(Sent(), "<iq type='set' to='mail.krvn' fl='P' fid='555'><query xmlns='jabber:x:email' action='bind'/>"
                      "</iq>");
    imps_get_unread_email(a);
    EXPECT_EQ(Sent(), "<iq type='get' to='mail.krvn' fl='P' fid='555'><query xmlns='jabber:x:email' "
                      "action='unread'/></iq>");
    // An unread answer without a number is reported as 0.
    Feed("<iq type='result' from='mail.krvn'><query xmlns='jabber:x:email' action='unbind'/></iq>"
         "<iq type='result' from='mail.krvn'><query xmlns='jabber:x:email' action='unread'/></iq>"
         "<iq type='result' from='mail.krvn'><query xmlns='jabber:x:email' action='unread' number='4'/></iq>");
    EXPECT_EQ(TakeNotes(), (Notes{{22, "0"}, {23, "0"}, {23, "4"}}));
    imps_get_system_message(a);
    EXPECT_EQ(Sent(), "<iq type='get' from='me@krvn' to='sysmsg.krvn'><query xmlns='jabber:sysmsg'><eid/></query>"
                      "</iq>");
}

TEST_F(Services, TabsReminderSecretaryAndWeather) {
    EXPECT_EQ(imps_parse_tab_response(a, "not xml <"), 0);
    EXPECT_EQ(imps_get_tab_id(a, 0), nullptr);
    // A return of 1 says that the text was parsed, not that there is a tab, so the getters can
    // still give null.
    EXPECT_EQ(imps_parse_tab_response(a, "<r><other/><tabs><t id='x'/></tabs></r>"), 1);
    EXPECT_EQ(imps_get_tab_id(a, 0), nullptr);
    // The element name of a tab does not matter: t and u both count, numbered in document order. A
    // missing viewmode reads as 0.
    imps_parse_tab_response(a, "<r><tabs><t id='a' text='A' viewmode='3'/><u id='b' uri='http://b'/></tabs></r>");
    EXPECT_STREQ(imps_get_tab_name(a, 0), "A");
    EXPECT_STREQ(imps_get_tab_url(a, 1), "http://b");
    EXPECT_EQ(imps_get_view_mode(a, 0), 3);
    EXPECT_EQ(imps_get_view_mode(a, 1), 0);
    EXPECT_EQ(imps_get_tab_id(a, 2), nullptr);
    EXPECT_EQ(imps_get_tab_id(a, -1), nullptr);

    // The second reminder has no font element and produces no message, hence the count of 1.
    Feed("<message type='remind' from='remind.krvn' fl='F'><font><title>T</title><body>B</body><time>9</time>"
         "</font><author>Au</author></message>"
         "<message type='remind' from='remind.krvn'><body>no font</body></message>");
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].flag & IMPS_MF_REMIND, IMPS_MF_REMIND);
    const imps_msg* remind = imps_inbox_get_at(a->inbox, 1, 0);
    EXPECT_STREQ(remind->xoob_head, "T");
    EXPECT_STREQ(remind->preview, "9");
    EXPECT_STREQ(remind->xoob_name, "Au");

    Feed("<message type='autochat' from='secretary.krvn' state='s7'><font><body>hello</body></font></message>");
    ASSERT_EQ(host.messages.size(), 2u);
    // The text of a secretary message is the whole font element as XML, not just its body.
    EXPECT_EQ(host.messages[1].text, "<font><body>hello</body></font>");
    // The null target falls back to the secretary service, and the reply returns the state s7
    // remembered from the message above.
    imps_msg* sent = imps_dorlan_session_send_secretary_text(a, nullptr, "hi", 0);
    EXPECT_EQ(Sent(), "<message type='autochat' to='secretary.krvn' from='me@krvn' fl='P' state='s7'>"
                      "<font><body>hi</body></font></message>");
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->flag, IMPS_MF_SEND | IMPS_MF_CHAT | IMPS_MF_READ);
    EXPECT_STREQ(sent->receivers[0].id, "secretary.krvn");
    // The last argument, now 1, drops the remembered state, so '0' goes out instead of s7.
    imps_dorlan_session_send_secretary_text(a, nullptr, "again", 1);
    EXPECT_NE(Sent().find("state='0'"), std::string::npos);

    imps_str_set(&a->self->nickname, "Me");
    Feed("<message type='chat' from='weather.krvn' xtype='weather-city'><citylist>Beijing</citylist></message>");
    EXPECT_EQ(TakeNotes(), (Notes{{64, "Beijing"}, {2, "Me"}}));
    // The area is the card's own copy: later stanzas leave it alone.
    Feed("<iq type='result' from='x@krvn'><query xmlns='jabber:iq:browse'/></iq>");
    EXPECT_STREQ(a->self->forecast_area, "Beijing");
}

TEST_F(Services, CastScoresAndSmsAllowance) {
    imps_get_cast_url(a, "2@krvn");
    EXPECT_EQ(Sent(), "<iq type='get' to='user@example.com'><query xmlns='imps:cast:casturl'><item jid='2@krvn'/>"
                      "</query></iq>");
    Feed("<iq type='result' from='user@example.com'><query xmlns='imps:cast:casturl'>"
         "<item jid='2@krvn' casturl='http://c'/></query></iq>");
    EXPECT_EQ(TakeNotes(), (Notes{{8, "2@krvn http://c"}}));

    Contact("7@ean.krvn");
    // An own answer without a score is ignored as a whole; its level is not stored either.
    Feed("<iq type='result' from='555@ean.krvn'><query xmlns='jabber:x:score'><level>3</level></query></iq>");
    EXPECT_EQ(a->pe_self->level, nullptr);  // no score: nothing changes
    // The first answer fills the user's own card. The push for 7 has no score but still updates
    // the contact's level. The third sender is no contact, so its level goes to the host as note
    // 54.
    Feed("<iq type='result' from='555@ean.krvn'><query xmlns='jabber:x:score'><score>10</score><level>3</level>"
         "<upperscore>20</upperscore></query></iq>"
         "<iq type='result' from='7@ean.krvn' push='1'><query xmlns='jabber:x:score'><level>4</level></query></iq>"
         "<iq type='result' from='8@ean.krvn'><query xmlns='jabber:x:score'><level>5</level></query></iq>");
    EXPECT_STREQ(a->pe_self->score, "10");
    EXPECT_STREQ(a->pe_self->upper_score, "20");
    EXPECT_STREQ(imps_contacts_find_buddy(a->pe_contacts, "7@ean.krvn")->buddy->level, "4");
    EXPECT_EQ(TakeNotes(), (Notes{{54, "8@ean.krvn 5"}}));

    // An empty allowance sends nothing at all, not an empty element.
    imps_pe_set_smsleft(a, 1, "");
    EXPECT_EQ(Sent(), "");
    imps_pe_set_smsleft(a, 1, "12");
    EXPECT_EQ(Sent(), "<presence type='available' to='555@ean.krvn' tl='PP'><show>online</show>"
                      "<smsleft>12</smsleft></presence>");
}

}  // namespace

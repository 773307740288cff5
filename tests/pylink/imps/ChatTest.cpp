/*
 * Checks one-to-one, group and cluster conversations, together with the errors and subscription
 * requests that reach the same agent. Outgoing cases build a session by hand, call a send function
 * and compare the exact stanza and the message record it returns. Incoming cases feed stanzas to
 * the scripted host and look at three separate results: delivered messages, notes and errors.
 * Sent() and TakeNotes() empty what they return, so each check covers the time since the previous
 * one, whereas host.messages keeps growing through a test and its size counts everything delivered
 * so far.
 */
#include "pylink/imps/imps_chat.h"
#include "pylink/imps/imps_contacts.h"
#include "pylink/imps/imps_inbox.h"
#include "pylink/imps/imps_message.h"
#include "pylink/imps/imps_session.h"
#include "pylink/imps/imps_tg.h"
#include "pylink/imps/imps_util.h"
#include "pylink/imps/imps_vcard.h"

#include "tests/pylink/support/ScriptedHost.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using pylink_test::ScriptedHost;

using Notes = std::vector<std::pair<int, std::string>>;

class Chat : public ::testing::Test {
  protected:
    // The pool "P" and the nickname "Me" are set because they appear in the expected stanzas as fl
    // and sendernickname.
    void SetUp() override {
        host.SignIn();
        imps_str_set(&a->self_pool, "P");
        imps_str_set(&a->self->nickname, "Me");
    }
    // Builds a session directly, without any stanza, so nothing is sent or reported beforehand.
    // The address serves both as the session id and as the one participant.
    imps_dorlan_session* OneToOne(const char* jid) {
        imps_dorlan_session* s = imps_dorlan_session_add(a);
        imps_dorlan_session_set_id(a, s, jid);
        imps_dorlan_session_add_participant(a, s, jid, nullptr, nullptr, 0);
        s->client_type = 1;
        return s;
    }
    // Turns a one-to-one session into a group. Address and code are written into fixed arrays, so
    // their sizes are passed along. The group address is also the sole participant, since OneToOne
    // has added it.
    imps_dorlan_session* Group(const char* address, const char* code) {
        imps_dorlan_session* s = OneToOne(address);
        s->is_group = 1;
        imps_dorlan_session_set_text(s->group_address, sizeof s->group_address, address);
        imps_dorlan_session_set_text(s->group_code, sizeof s->group_code, code);
        return s;
    }
    // Puts the contact into the PE list or the main list according to its address, as lookups by
    // address depend on that. A pool is set only if one is given; without it the expected stanzas
    // have no tl or l attribute.
    imps_buddy_ref* Contact(const char* jid, const char* pool = nullptr, int group = 1) {
        imps_contacts* list = imps_jid_client_type(jid) == 2 ? a->pe_contacts : a->contacts;
        imps_group* g = imps_contacts_add_group(list, "g", group, nullptr);
        imps_buddy_ref* ref = imps_buddy_new(jid, nullptr, list->client_type);
        EXPECT_EQ(imps_contacts_insert_ref(list, ref, g), 1);
        if (pool != nullptr) {
            imps_str_set(&ref->buddy->pool, pool);
        }
        return ref;
    }
    Notes TakeNotes() { return std::exchange(host.notifications, {}); }
    std::string Sent() { return host.TakeSent(); }

    ScriptedHost host;
    // Taken from host, which therefore has to be declared above it.
    imps_agent* a = host.agent();
};

TEST_F(Chat, TextStanzasOfTheThreeSessionKinds) {
    Contact("b@krvn", "PB");
    // The outer "r" element is just a wrapper and is removed before sending. A one-to-one message
    // carries the pool of the contact as tl; the group and cluster messages below carry the own
    // pool as fl, and the cluster one has no nickname.
    imps_msg* m = imps_dorlan_session_send_text(a, OneToOne("b@krvn"), "<r><font><body>hi</body></font></r>");
    EXPECT_EQ(Sent(), "<message type='chat' to='b@krvn' tl='PB' fid='555'><sendernickname>Me</sendernickname>"
                      "<font><body>hi</body></font></message>");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->flag & (IMPS_MF_SEND | IMPS_MF_CHAT), IMPS_MF_SEND | IMPS_MF_CHAT);
    EXPECT_STREQ(imps_msg_get_session_id(m), "b@krvn");
    EXPECT_EQ(imps_inbox_find(a->inbox, 1, m), 0);

    imps_dorlan_session_send_auto_reply(a, Group("g1@tg.krvn", "77"), "<r><font><body>x</body></font></r>");
    EXPECT_EQ(Sent(), "<message type='tgchat' to='g1@tg.krvn' code='77' fl='P' fid='555' xtype='auto-reply'>"
                      "<sendernickname>Me</sendernickname><font><body>x</body></font></message>");
    imps_dorlan_session* cluster = OneToOne("c1@cluster.krvn");
    cluster->is_cluster = 1;
    imps_dorlan_session_send_text(a, cluster, "<r><font><body>y</body></font></r>");
    EXPECT_EQ(Sent(), "<message type='clusterchat' to='c1@cluster.krvn' fl='P' fid='555'>"
                      "<font><body>y</body></font></message>");

    // A stanza the transport refuses is not filed.
    host.send_result = 0;
    // Filling the queue to its capacity before switching to the HTTP transport leaves no room for
    // the message. The send must then return null, and the inbox count, taken beforehand, must not
    // change.
    a->http_queue->count = a->http_queue->capacity;
    imps_use_http_transport(a, true);
    const int before = imps_inbox_count(a->inbox, 1);
    EXPECT_EQ(imps_dorlan_session_send_text(a, OneToOne("d@krvn"), "<r/>"), nullptr);
    EXPECT_EQ(imps_inbox_count(a->inbox, 1), before);
}

TEST_F(Chat, NudgeColourOffchatAndAttachment) {
    imps_dorlan_session* group = Group("g1@tg.krvn", "77");
    imps_dorlan_session_send_nudge(a, group, nullptr);
    EXPECT_EQ(Sent(), "<message type='tgchat' to='g1@tg.krvn' code='77' xtype='nudge' fl='P' fid='555'>"
                      "<sendernickname>Me</sendernickname></message>");
    imps_dorlan_session* cluster = OneToOne("c1@cluster.krvn");
    cluster->is_cluster = 1;
    // A cluster has no nudge, so the call sends nothing, even with a style given.
    imps_dorlan_session_send_nudge(a, cluster, "s");
    EXPECT_EQ(Sent(), "");

    imps_dorlan_session* s = OneToOne("b@krvn");
    // The colour is used up by the next message. The first text below carries it, the second, sent
    // without setting it again, does not.
    imps_set_msg_display_color(a, "FF0000");
    // Each kind describes the text at the same index: 0 is plain text, 1 is an element inserted as
    // it is, and the unknown 7 is skipped. The three parts thus become one body, "hi " followed by
    // the image.
    const int32_t kinds[] = {0, 1, 7};
    const char* texts[] = {"hi ", "<img id='1'/>", "skipped"};
    imps_dorlan_session_send_cust_emotion_text(a, s, 3, kinds, texts);
    EXPECT_EQ(Sent(), "<message type='chat' to='b@krvn' fid='555'><body color='FF0000'>hi <img id='1'/></body>"
                      "</message>");
    imps_dorlan_session_send_cust_emotion_text(a, s, 1, kinds, texts);
    EXPECT_EQ(Sent(), "<message type='chat' to='b@krvn' fid='555'><body>hi </body></message>");

    // What is sent and what is kept differ. The three runs go out joined as one body "abc" without
    // the font attribute, while the returned message keeps them separate with their formatting.
    imps_msg* off = imps_dorlan_session_send_off_chat_message(
        a, s, "<r><font c='1'><body>a</body></font><font><body>b</body></font><font><body>c</body></font></r>");
    EXPECT_EQ(Sent(), "<message type='offchat' to='b@krvn' fid='555' from='555@ean.krvn'><font><body>abc</body>"
                      "</font></message>");
    ASSERT_NE(off, nullptr);
    EXPECT_STREQ(off->text,
                 "<font c='1'><body>a</body></font><font><body>b</body></font><font><body>c</body></font>");

    // The type of the message follows from the file name: "a.png" gives a PNG picture. The
    // description becomes the body, and the file data goes into the extra element.
    imps_msg* att = imps_dorlan_session_send_attachment(a, s, "a.png", nullptr, 10, "http://h/a.png", "look", nullptr);
    EXPECT_EQ(Sent(), "<message type='chat' to='b@krvn' fid='555' xtype='attachment'><body>look</body>"
                      "<x xmlns='jabber:x:oob'><name>a.png</name><size>10</size><url>http://h/a.png</url></x>"
                      "</message>");
    ASSERT_NE(att, nullptr);
    EXPECT_EQ(att->type, IMPS_MSG_PNG_PIC);
    EXPECT_TRUE(att->flag & IMPS_MF_QATTACHMENT);
}

TEST_F(Chat, ReceivedMessagesOpenSessionsAndFollowTheRules) {
    // The first message opens the session and is reported; the second finds it and is just
    // delivered. The resource "/pc" is not part of the session id, and the fid from the first
    // message stays with the participant.
    host.Feed("<message type='chat' from='b@krvn/pc' fid='9'><body>first!!</body></message>");
    host.Feed("<message type='chat' from='b@krvn/pc'><body>second!</body></message>");
    ASSERT_EQ(host.messages.size(), 2u);
    EXPECT_EQ(host.messages[0].text, "first!!");
    EXPECT_EQ(TakeNotes(), (Notes{{18, "1 b@krvn - -"}}));
    ASSERT_NE(imps_find_session(a, "b@krvn"), nullptr);
    EXPECT_STREQ(imps_dorlan_session_get_participant_fid(imps_find_session(a, "b@krvn"), 0), "9");

    // Blocking covers the private message alone. The same sender is still heard in a group, so
    // three messages are expected and the third is the group text. The nudge counts as a note and
    // not as a message.
    Contact("x@krvn")->buddy->blocked = 1;
    host.Feed("<message type='chat' from='x@krvn'><body>blocked</body></message>");
    host.Feed("<message type='tgchat' from='g9@tg.krvn' code='1'><sender>x@krvn</sender><body>in group</body>"
              "</message>");
    host.Feed("<message type='nudge' from='b@krvn'><style>shake</style></message>");
    ASSERT_EQ(host.messages.size(), 3u);
    EXPECT_EQ(host.messages[2].text, "in group");
    EXPECT_EQ(TakeNotes(), (Notes{{25, "b@krvn shake"}}));

    host.Feed("<message type='clusterinvite' from='c1@cluster.krvn'><cluid>c1</cluid><snick>Bob</snick></message>");
    EXPECT_EQ(TakeNotes(), (Notes{{26, "c1 - Bob"}}));
    host.Feed("<message type='clusterdelaymsg'><body>later</body></message>");
    EXPECT_EQ(TakeNotes(), (Notes{{87, "later"}}));
    // A message without sender or addressee is filed as the user's own and reported.
    host.Feed("<message><body>nobody!</body></message>");
    EXPECT_EQ(host.messages.size(), 4u);
}

TEST_F(Chat, GroupAnswersAndPushes) {
    imps_buddy_ref* b = Contact("b@krvn", "PB");
    imps_buddy_ref* c = Contact("c@krvn");
    imps_buddy_ref* both[] = {c, b};
    EXPECT_GT(imps_tg_create(a, both, 2), 0);
    // The sid differs from call to call, so the text is compared in two pieces, before and after
    // it. The participants keep the order of the array, and the pool is added where it is known.
    std::string sent = Sent();
    EXPECT_EQ(sent.substr(0, sent.find(" sid=")), "<iq type='set' to='tg.krvn' fid='555'><query xmlns='jabber:x:tg' "
                                                  "action='create'");
    EXPECT_NE(sent.find("<participant jid='c@krvn'/><participant jid='b@krvn' l='PB'/></query></iq>"),
              std::string::npos);

    imps_dorlan_session* s = OneToOne("b@krvn");
    // The session partner b is also among those invited. He must appear once, marked with upgrade,
    // and the session id serves as sid.
    imps_dorlan_session_invite(a, s, both, 2);
    EXPECT_EQ(Sent(), "<iq type='set' to='tg.krvn' fid='555'><query xmlns='jabber:x:tg' action='create' sid='b@krvn'>"
                      "<participant jid='c@krvn'/><participant jid='b@krvn' l='PB' upgrade='1'/></query></iq>");
    imps_buddy_ref* only_c[] = {c};
    // Here b is not in the list and the stanza is still the same, because the partner of the
    // session is added to the new group in either case.
    imps_dorlan_session_invite(a, s, only_c, 1);
    EXPECT_EQ(Sent(), "<iq type='set' to='tg.krvn' fid='555'><query xmlns='jabber:x:tg' action='create' sid='b@krvn'>"
                      "<participant jid='c@krvn'/><participant jid='b@krvn' l='PB' upgrade='1'/></query></iq>");

    // A push from a contact is ignored; the group service's answer turns the session into the group.
    host.Feed("<iq type='set' from='evil@krvn'><query xmlns='jabber:x:tg' action='invite'><inviter jid='e@krvn'/>"
              "</query></iq>");
    // The session list still holds s alone, so the invitation from an ordinary address has opened
    // nothing.
    EXPECT_EQ(a->sessions->next, nullptr);
    EXPECT_EQ(TakeNotes(), Notes{});
    // The sid matches no request, yet the open session with b becomes the group: it takes over the
    // address and the code, and the own presence is announced to the group at once.
    host.Feed("<iq type='set' from='tg.krvn'><query xmlns='jabber:x:tg' action='create' sid='nomatch'>"
              "<item tgid='g1@tg.krvn' code='77'/></query></iq>");
    EXPECT_EQ(TakeNotes(), (Notes{{18, "7 b@krvn g1@tg.krvn -"}}));
    EXPECT_TRUE(s->is_group);
    EXPECT_STREQ(s->group_code, "77");
    EXPECT_EQ(a->blocks.count, 1);  // the older pending id stays
    EXPECT_EQ(Sent(), "<presence type='available' to='g1@tg.krvn' code='77' inviter='me@krvn' fl='P' fid='555'>"
                      "<show>online</show><nickname>Me</nickname><capability>00000000</capability></presence>");

    // The last member leaving keeps the participant and reports nothing.
    host.Feed("<iq type='set' from='g1@tg.krvn'><query xmlns='jabber:x:dialog' action='leave'>"
              "<participant jid='b@krvn'/></query></iq>");
    EXPECT_TRUE(s->alone);
    EXPECT_EQ(s->participant_count, 1);
    EXPECT_EQ(TakeNotes(), Notes{});
    host.Feed("<iq type='set' from='g1@tg.krvn'><query xmlns='jabber:x:dialog' action='enter'>"
              "<participant jid='139@sms.krvn' fid='7'/></query></iq>");
    EXPECT_EQ(TakeNotes(), (Notes{{18, "4 g1@tg.krvn 139@krvn 7"}}));
    EXPECT_FALSE(s->alone);

    imps_dorlan_session* pe = OneToOne("p@ean.krvn");
    // This answer just supplies the session with its sid and the counter, read from the text "4"
    // as a number. It has type "chat" but must not be delivered as a message.
    host.Feed("<message type='chat' xtype='init-chat-resp' from='p@ean.krvn' sid='S9' cseq='4'/>");
    EXPECT_STREQ(pe->pe_sid, "S9");
    EXPECT_EQ(pe->cseq, 4u);
    EXPECT_TRUE(host.messages.empty());

    // Closing a group session tells the group that the user leaves and reports the end with the
    // group address. The pointer s is not used after this.
    imps_dorlan_session_close(a, s);
    EXPECT_EQ(Sent(), "<presence type='unavailable' to='g1@tg.krvn' code='77' fl='P' fid='555'/>");
    EXPECT_EQ(TakeNotes(), (Notes{{18, "6 g1@tg.krvn - -"}}));
}

TEST_F(Chat, ErrorsAndSubscriptions) {
    // The error names no sender, so it is reported under the domain.
    host.Feed("<stream:error code='503'>gone</stream:error>");
    EXPECT_EQ(host.errors, (std::vector<std::string>{"krvn 503 gone"}));
    host.errors.clear();

    // A request from a blocked contact is refused by the library itself with "unsubscribed", and
    // the user is not told.
    Contact("x@krvn")->buddy->flag = IMPS_BUDDY_BLOCKED;
    host.Feed("<presence type='subscribe' from='x@krvn' fl='F'/>");
    EXPECT_NE(Sent().find("type='unsubscribed' to='x@krvn'"), std::string::npos);
    EXPECT_EQ(TakeNotes(), Notes{});
    // Phrase 2 is known and its text is joined to the status; the unknown 9 leaves the status
    // alone. The number in a PE address is sorted by its form: 13800001111 is reported as a phone
    // number in the third place, 777 as a fid in the second.
    host.Feed("<presence type='subscribe' from='13800001111@ean.krvn' fl='F'><status>Hi</status>"
              "<phrase_id>2</phrase_id></presence>");
    host.Feed("<presence type='subscribe' from='u@krvn' fid='3'><status>Hey</status><phrase_id>9</phrase_id>"
              "</presence>");
    host.Feed("<presence type='subscribe' from='777@ean.krvn'><status>Yo</status><phrase_id>9</phrase_id>"
              "</presence>");
    EXPECT_EQ(TakeNotes(), (Notes{{3, "13800001111@ean.krvn - 13800001111 Hi，Quillo挺好用，我想加你为好友。 F"},
                                  {3, "u@krvn 3 - Hey -"},
                                  {3, "777@ean.krvn 777 - Yo -"}}));

    // The status "AutoReply" makes this a note with fid and mp and no error. Any other status,
    // such as the "no" below, leads to the error text instead.
    host.Feed("<presence type='unsubscribed' from='y@krvn' fid='4' mp='5'><status>AutoReply</status></presence>");
    EXPECT_EQ(TakeNotes(), (Notes{{36, "y@krvn 4 5"}}));
    imps_buddy_ref* z = Contact("z@krvn");
    // Twenty letters, to show the shortening: the error text keeps the first twelve and adds three
    // dots. The contact is then marked as having rejected the request.
    imps_str_set(&z->buddy->nickname, "abcdefghijklmnopqrst");
    imps_str_set(&z->buddy->fid, "42");
    host.Feed("<presence type='unsubscribed' from='z@krvn'><status>no</status></presence>");
    EXPECT_EQ(host.errors, (std::vector<std::string>{"z@krvn 0 abcdefghijkl...（Quillo号42）拒绝成为您的好友"}));
    EXPECT_EQ(z->buddy->flag, static_cast<uint32_t>(IMPS_BUDDY_REJECT));
}

TEST_F(Chat, SecretarySessionIsOpenedOnceWithTheSecretaryAsItsOnlyParticipant) {
    // The address alone decides that this is the secretary. The third argument has no effect on
    // the participant, whose fid stays null.
    imps_dorlan_session* s = imps_q_open_client_session(a, "secretary.krvn", "ignored");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(imps_dorlan_session_get_id_string(s), "secretary.krvn");
    EXPECT_STREQ(imps_dorlan_session_get_participant_id(s, 0), "secretary.krvn");
    EXPECT_EQ(imps_dorlan_session_get_participant_fid(s, 0), nullptr);
    EXPECT_EQ(imps_dorlan_session_get_participant_id(s, 1), nullptr);
    // Opening it again, either way, finds the same session and adds no participant.
    EXPECT_EQ(imps_q_open_secretary_session(a), s);
    EXPECT_EQ(imps_q_open_client_session(a, "secretary.krvn", nullptr), s);
    EXPECT_EQ(s->participant_count, 1);
    EXPECT_EQ(imps_find_session(a, "secretary.krvn"), s);
}

}  // namespace

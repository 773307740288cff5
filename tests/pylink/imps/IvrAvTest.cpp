/*
 * Checks IVR conferences, outgoing calls and audio or video invitations through the XML the agent
 * sends and the notifications it raises. A conference starts with a create request whose contacts
 * wait in the agent until the service answers; the answer's address then becomes the session that
 * later requests and progress stanzas refer to. Audio and video signalling runs on ordinary
 * sessions, which remember the running kind in av_kind. As sent text and notifications are taken
 * step by step, the order of the steps within a test matters.
 */
#include "pylink/imps/imps_av.h"
#include "pylink/imps/imps_ivr.h"
#include "pylink/imps/imps_session.h"

#include "tests/pylink/imps/FeatureFixture.h"

namespace {

using pylink_test::FeatureTest;
using pylink_test::Notes;

class Ivr : public FeatureTest {
  protected:
    int Create(std::vector<imps_buddy_ref*> contacts) {
        return imps_q_create_ivr_session(a, contacts.data(), static_cast<int>(contacts.size()));
    }
    // The answer names no participants: its from address becomes the session id, and the members
    // come from the contacts of the pending request.
    void CreateAnswer(const char* from) {
        Feed(std::string("<iq type='result' from='") + from + "'><query xmlns='jabber:x:ivr' action='create'/></iq>");
    }
};

TEST_F(Ivr, CreateSendsParticipantsAndTheAnswerBuildsTheSession) {
    imps_buddy_ref* b2 = Contact("2@krvn", "L2");
    Create({b2});
    EXPECT_EQ(Sent(), "<iq type='set' to='ivr.krvn' fid='555'><query xmlns='jabber:x:ivr' action='create'>"
                      "<participant jid='2@krvn' l='L2'/></query></iq>");
    imps_buddy_ref* b3 = Contact("3@krvn");
    Create({b3, b2});  // a second request before the answer replaces the pending contacts
    // Contact 3@krvn was made without a pool, so l falls back to P, the value other requests send
    // as the agent's own fl.
    EXPECT_NE(Sent().find("<participant jid='3@krvn' l='P'/>"), std::string::npos);
    imps_contacts_remove_buddy(a->contacts, b3->buddy);  // deleted meanwhile: skipped, never dereferenced
    CreateAnswer("c1@ivr.krvn");
    imps_dorlan_session* s = imps_find_session(a, "c1@ivr.krvn");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->is_ivr);
    // Of the pending 3@krvn and 2@krvn only the second still exists when the answer arrives.
    ASSERT_EQ(s->participant_count, 1);
    EXPECT_STREQ(s->participants->jid, "2@krvn");
    // The status is -1 until a progress stanza reports one.
    EXPECT_EQ(s->participants->ivr_status, -1);
    // The first answer used up the pending contacts, so a second one still opens a session but
    // leaves it empty.
    CreateAnswer("c2@ivr.krvn");
    imps_dorlan_session* s2 = imps_find_session(a, "c2@ivr.krvn");
    ASSERT_NE(s2, nullptr);
    EXPECT_EQ(s2->participant_count, 0);
    const Notes notes = TakeNotes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1], (std::pair<int, std::string>{18, "1 c2@ivr.krvn - -"}));

    // Only the IVR service answers a create request; an error from it releases the pending contacts.
    Create({b2});
    CreateAnswer("someone@krvn");
    EXPECT_EQ(imps_find_session(a, "someone@krvn"), nullptr);
    Feed("<iq type='error' from='ivr.krvn'><error code='500'>busy</error></iq>");
    CreateAnswer("c3@ivr.krvn");
    // Zero participants shows that contacts of a failed request do not turn up in a later session.
    EXPECT_EQ(imps_find_session(a, "c3@ivr.krvn")->participant_count, 0);
}

TEST_F(Ivr, SessionRequestsProgressCancelAndDelete) {
    imps_buddy_ref* b2 = Contact("2@krvn", "L2");
    // This session never gets is_ivr, so the three calls below must send nothing for it.
    imps_dorlan_session* plain = imps_dorlan_session_add(a);
    imps_dorlan_session_set_id(a, plain, "x@krvn");
    imps_dorlan_session_start_ivr(a, plain);
    imps_dorlan_session_cancel_ivr(a, plain);
    imps_dorlan_session_delete_ivr_participant(a, plain, "2@krvn");
    EXPECT_EQ(Sent(), "");  // not an IVR session

    Create({b2});
    CreateAnswer("c1@ivr.krvn");
    Sent();
    TakeNotes();
    imps_dorlan_session* s = imps_find_session(a, "c1@ivr.krvn");
    imps_dorlan_session_start_ivr(a, s);
    EXPECT_EQ(Sent(), "<iq type='set' to='c1@ivr.krvn' fid='555'><query xmlns='jabber:x:ivr' action='call'/></iq>");
    // The request alone does not remove 2@krvn here: the progress stanza below still finds it as
    // the first participant.
    imps_dorlan_session_delete_ivr_participant(a, s, "2@krvn");
    EXPECT_EQ(Sent(), "<iq type='set' to='c1@ivr.krvn' fid='555'><query xmlns='jabber:x:ivr' action='delete'>"
                      "<participant jid='2@krvn'/></query></iq>");

    // The progress stanza updates the known 2@krvn to status 3 and adds the unknown 4@krvn, which
    // has no status attribute and so gets -1.
    Feed("<iq type='set' from='c1@ivr.krvn'><query xmlns='jabber:x:ivr' action='progress'>"
         "<participant jid='2@krvn' status='3'/><participant jid='4@krvn'/></query></iq>");
    EXPECT_EQ(s->participants->ivr_status, 3);
    imps_participant* added = imps_dorlan_session_find_participant(s, "4@krvn");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->ivr_status, -1);
    // Three stanzas arrive in one piece. The last one carries a sid, and its cancel is reported
    // under that sid as note 39 instead of under the from address.
    Feed("<iq type='set' from='c1@ivr.krvn'><query xmlns='jabber:x:ivr' action='delete'>"
         "<participant jid='4@krvn'/></query></iq>"
         "<iq type='set' from='c1@ivr.krvn'><query xmlns='jabber:x:ivr' action='cancel'/></iq>"
         "<iq type='set' from='c9@ivr.krvn' sid='s9'><query xmlns='jabber:x:ivr' action='cancel'>"
         "<inviter jid='5@krvn'/></query></iq>");
    // The first number of note 18 tells the change: 3 for each participant in a progress stanza, 5
    // for a removed one and 8 for the cancelled conference.
    EXPECT_EQ(TakeNotes(), (Notes{{18, "3 c1@ivr.krvn 2@krvn -"},
                                 {18, "3 c1@ivr.krvn 4@krvn -"},
                                 {18, "5 c1@ivr.krvn 4@krvn -"},
                                 {18, "8 c1@ivr.krvn - -"},
                                 {39, "s9 5@krvn"}}));
}

TEST_F(Ivr, InvitationsOfBothLoginsAndConfirmations) {
    // The contact starts with the pool "old", so the check further down proves that the invitation
    // brings it up to date.
    Contact("2@krvn", "old");
    Feed("<iq type='set' from='c1@ivr.krvn'><query xmlns='jabber:x:ivr' action='invite'>"
         "<inviter jid='2@krvn' fid='22' nickname='Two' l='L2'/><participant jid='3@krvn' l='L3'/></query></iq>");
    // An invitation is spread over several notes: the inviter, then each participant, then an end
    // note that tells the receiver the list is complete.
    EXPECT_EQ(TakeNotes(), (Notes{{24, "c1@ivr.krvn inviter 2@krvn 22 Two L2"},
                                 {24, "c1@ivr.krvn participant 3@krvn - - L3"},
                                 {24, "c1@ivr.krvn end - - - -"}}));
    EXPECT_STREQ(imps_find_buddy(a, "2@krvn")->buddy->pool, "L2");
    // This inviter has neither an l value nor a contact and is not reported, but the end note
    // still comes.
    Feed("<iq type='set' from='7@ean.krvn' sid='s1'><query xmlns='jabber:x:ivr' action='invite'>"
         "<inviter jid='7@ean.krvn'/></query></iq>");
    EXPECT_EQ(TakeNotes(), (Notes{{24, "s1 end - - - -"}}));
    // The stanza below carries no nickname, so Seven in the note can only come from this contact.
    imps_str_set(&Contact("7@ean.krvn")->buddy->nickname, "Seven");
    // The action notify gives the same sequence as an invitation, but as note 38 instead of 24.
    Feed("<iq type='set' from='7@ean.krvn' sid='s1'><query xmlns='jabber:x:ivr' action='notify'>"
         "<inviter jid='7@ean.krvn' l='L7'/><participant jid='8@ean.krvn' l='L8'/></query></iq>");
    EXPECT_EQ(TakeNotes(), (Notes{{38, "s1 inviter 7@ean.krvn - Seven L7"},
                                 {38, "s1 participant 8@ean.krvn - - L8"},
                                 {38, "s1 end - - - -"}}));
    // An invitation of the main form from anyone but the IVR service reports nothing.
    Feed("<iq type='set' from='mallory@krvn'><query xmlns='jabber:x:ivr' action='invite'>"
         "<inviter jid='2@krvn' l='X'/></query></iq>");
    EXPECT_TRUE(TakeNotes().empty());
    // The pool is still L2 and not X, so the ignored stanza did not write to the contact either.
    EXPECT_STREQ(imps_find_buddy(a, "2@krvn")->buddy->pool, "L2");

    // The main form answers to the conference address. The second form answers to the inviter,
    // with the sid to name the invitation and the agent's address under ean.krvn as sender.
    imps_q_confirm_ivr_invitation(a, "c1@ivr.krvn", "2@krvn", 1);
    EXPECT_EQ(Sent(), "<iq type='set' to='c1@ivr.krvn'><query xmlns='jabber:x:ivr' action='response' status='1'>"
                      "<inviter jid='2@krvn'/></query></iq>");
    imps_q_pe_confirm_ivr_invitation(a, "s1", "7@ean.krvn", "L7", 0);
    EXPECT_EQ(Sent(), "<iq type='set' to='7@ean.krvn' tl='L7' from='555@ean.krvn' fl='P' sid='s1'>"
                      "<query xmlns='jabber:x:ivr' action='response' status='0'><inviter jid='7@ean.krvn' l='L7'/>"
                      "</query></iq>");
}

TEST_F(Ivr, OutgoingCalls) {
    const std::string expected =
        "<iq type='set' to='13900000000@ivr.imps'><query xmlns='jabber:iq:outcall'/></iq>";
    imps_start_outcall(a, "13900000000");
    EXPECT_EQ(Sent(), expected);
    // A domain in the argument is cut off and replaced, so both calls send the same bytes.
    imps_start_outcall(a, "13900000000@any.where");
    EXPECT_EQ(Sent(), expected);
    // A number of 64 digits is refused with -1 before anything is sent.
    EXPECT_EQ(imps_start_outcall(a, std::string(64, '1').c_str()), -1);
    EXPECT_EQ(Sent(), "");
    // The answer becomes note 10 with empty text; the called number is not passed on.
    Feed("<iq type='result' from='13900000000@ivr.imps'><query xmlns='jabber:iq:outcall'/></iq>");
    EXPECT_EQ(TakeNotes(), (Notes{{10, ""}}));
}

class Av : public FeatureTest {
  protected:
    // The session id and its one participant are the same address. The group case below starts
    // from this too and then sets the group fields itself.
    imps_dorlan_session* OneToOne(const char* jid) {
        imps_dorlan_session* s = imps_dorlan_session_add(a);
        imps_dorlan_session_set_id(a, s, jid);
        imps_dorlan_session_add_participant(a, s, jid, nullptr, nullptr, 0);
        s->client_type = 1;
        return s;
    }
};

TEST_F(Av, RequestsCancelAndAcknowledge) {
    Contact("2@krvn", "L2");
    imps_dorlan_session* s = OneToOne("2@krvn");
    // Kind 2 is sent as video and kind 1 as audio. The null last argument leaves out disc_state.
    imps_dorlan_session_audio_chat_request(a, s, 2, "sid1", "", nullptr);
    EXPECT_EQ(Sent(), "<message type='chat' to='2@krvn' tl='L2' xtype='video' fid='555'><item action='invite'/>"
                      "<sid>sid1</sid><receiver/></message>");
    EXPECT_EQ(s->av_kind, 2);
    // The call takes no kind, so video in the XML comes from the av_kind that the request stored.
    imps_dorlan_session_av_chat_ack(a, s, "sid1", 1);
    EXPECT_EQ(Sent(), "<message type='chat' to='2@krvn' tl='L2' xtype='video' fid='555'>"
                      "<item action='response' status='1'/><sid>sid1</sid></message>");
    EXPECT_EQ(s->av_kind, 2);
    // The kind must be read before it is cleared: the cancel still says video, and av_kind is 0
    // afterwards.
    imps_dorlan_session_av_cancel_chat(a, s, "sid1");
    EXPECT_EQ(Sent(), "<message type='chat' to='2@krvn' tl='L2' xtype='video' fid='555'>"
                      "<item action='cancel' status='0'/><sid>sid1</sid></message>");
    EXPECT_EQ(s->av_kind, 0);
    imps_dorlan_session* group = OneToOne("g@tg.krvn");
    // As a group the session sends type tgchat with the group code and the own pool, and no tl.
    group->is_group = 1;
    imps_dorlan_session_set_text(group->group_address, sizeof group->group_address, "g@tg.krvn");
    imps_dorlan_session_set_text(group->group_code, sizeof group->group_code, "77");
    imps_dorlan_session_audio_chat_request(a, group, 1, "s", "r", "d");
    EXPECT_EQ(Sent(), "<message type='tgchat' to='g@tg.krvn' code='77' fl='P' xtype='audio' fid='555'>"
                      "<item action='invite'/><sid>s</sid><receiver>r</receiver><disc_state>d</disc_state></message>");
    // A cluster session sends no audio or video signalling at all here, not even the cancel.
    group->is_cluster = 1;
    imps_dorlan_session_av_cancel_chat(a, group, "s");
    EXPECT_EQ(Sent(), "");
}

TEST_F(Av, IncomingInvitationsAnswersAndWithdrawals) {
    Feed("<message type='chat' from='2@krvn' xtype='audio'><item action='invite'/><sid>s1</sid></message>");
    EXPECT_TRUE(TakeNotes().empty());  // an unknown sender without a session
    // With this roster entry the sender is known, so the same kind of invitation now opens a
    // session. The resource /pc is cut from the address, which is why the session is found as
    // 2@krvn.
    Person("2@krvn")->fid = imps_strdup("22");
    Feed("<message type='chat' from='2@krvn/pc' xtype='audio'><item action='invite'/><sid>s1</sid>"
         "<receiver>me@krvn</receiver><disc_state>1</disc_state></message>");
    imps_dorlan_session* s = imps_find_session(a, "2@krvn");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->av_kind, 1);
    Notes notes = TakeNotes();
    ASSERT_FALSE(notes.empty());
    // Only the last note is compared, because opening the session may put others before it. With
    // no sender child, the sender is filled from the from address.
    EXPECT_EQ(notes.back(), (std::pair<int, std::string>{61, "2@krvn audio s1 2@krvn me@krvn 1"}));
    Feed("<message type='chat' from='2@krvn' xtype='audio'><item action='response' status='1'/><sid>s1</sid>"
         "<sender>2@krvn</sender></message>");
    EXPECT_EQ(s->av_kind, 1);
    Feed("<message type='chat' from='2@krvn' xtype='audio'><item action='response' status='0'/><sid>s1</sid>"
         "</message>");
    EXPECT_EQ(s->av_kind, 1);  // without a sender child nothing is cleared
    // Status 0 together with a sender child ends the call and clears av_kind. All three answers
    // are reported as note 62 regardless, the sender again coming from the from address where the
    // child is missing.
    Feed("<message type='chat' from='2@krvn' xtype='audio'><item action='response' status='0'/><sid>s1</sid>"
         "<sender>2@krvn</sender></message>");
    EXPECT_EQ(s->av_kind, 0);
    EXPECT_EQ(TakeNotes(), (Notes{{62, "2@krvn audio 1 s1 2@krvn"},
                                 {62, "2@krvn audio 0 s1 2@krvn"},
                                 {62, "2@krvn audio 0 s1 2@krvn"}}));
    // Set by hand to a running video call, as the refusal above has cleared the field.
    s->av_kind = 2;
    Feed("<message type='chat' from='2@krvn' xtype='video'><item action='cancel' status='1'/><sid>s1</sid>"
         "<sender>2@krvn</sender></message>");
    // A cancel clears the kind even with status 1, whereas a response with status 1 keeps it.
    EXPECT_EQ(s->av_kind, 0);
    EXPECT_EQ(TakeNotes(), (Notes{{63, "2@krvn video 1 s1 2@krvn"}}));
    EXPECT_TRUE(host.messages.empty());  // signalling never reaches the message callback
}

}  // namespace

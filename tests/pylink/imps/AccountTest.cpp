/*
 * Checks what the library sends and reports for the PE account, the client-side roster and the
 * enterprise permissions. A test prepares records with Person or Contact, then either calls a
 * library function and compares the XML from Sent(), or passes server stanzas to Feed() and looks
 * at the changed records and the notes. Sent() and TakeNotes() hand over what has gathered since
 * their last call, so an exact comparison also proves that nothing else was sent or reported in
 * between. Steps within a test therefore depend on their order: moving or dropping one of these
 * calls shifts output into the next comparison.
 */
#include "pylink/imps/imps_client_roster.h"
#include "pylink/imps/imps_ent_contacts.h"
#include "pylink/imps/imps_ent_pmt.h"
#include "pylink/imps/imps_ent_roster.h"
#include "pylink/imps/imps_handlers.h"
#include "pylink/imps/imps_pe_account.h"
#include "pylink/imps/imps_vcard.h"

#include "tests/pylink/imps/FeatureFixture.h"

namespace {

using pylink_test::FeatureTest;
using pylink_test::Notes;

class PeAccount : public FeatureTest {};

TEST_F(PeAccount, LoginLogoutAndNoSecretInTheLog) {
    imps_set_md5_pass(a, "d1g3st");
    // With initial_presence 0 the login is the register query alone. The comparison is exact, so a
    // presence stanza sent after it would fail here. With 3, further down, the output must also
    // hold a show element with "away".
    a->initial_presence = 0;
    imps_pe_login(a);
    EXPECT_EQ(Sent(), "<iq type='set' to='ean.krvn' from='555@ean.krvn' fid='555'><query xmlns='jabber:iq:register'>"
                      "<md5pass>d1g3st</md5pass><version><personal-info-version>0</personal-info-version>"
                      "<contact-version>0</contact-version><group-version>0</group-version>"
                      "<permission-version>0</permission-version><cluster-category-version>0"
                      "</cluster-category-version></version></query></iq>");
    a->initial_presence = 3;
    imps_pe_login(a);
    EXPECT_NE(Sent().find("<show>away</show>"), std::string::npos);
    imps_pe_logout(a);
    EXPECT_EQ(Sent(), "<presence type='unavailable' to='ean.krvn'/>");
    // The digest went out and the cookie comes in, so the two log checks below cover both
    // directions. The feed has to come before them, because they search what has been logged up to
    // that point.
    Feed("<presence from='555@ean.krvn' to='555@ean.krvn'><config><pssic>cookie1</pssic></config></presence>");
    EXPECT_FALSE(host.DebugContains("d1g3st"));
    EXPECT_FALSE(host.DebugContains("cookie1"));
}

TEST_F(PeAccount, ConfigurationCookieStatusAndErrors) {
    const std::string self = "<presence from='555@ean.krvn/pc' to='555@ean.krvn'>";
    // Here config has a sibling, smsleft, and the whole configuration is taken over: the cookie,
    // the portrait address and an element with a free name such as x1, which is then readable by
    // that name.
    Feed(self + "<config><pssic>c1</pssic><getportraiturl>http://g</getportraiturl><x1>v</x1></config>"
                "<smsleft>9</smsleft></presence>");
    EXPECT_STREQ(imps_get_pe_xcfg_cookie(a), "c1");
    EXPECT_STREQ(imps_get_pe_xcfg_getportrait(a), "http://g");
    EXPECT_STREQ(imps_get_pe_xcfg_value(a, "x1"), "v");
    EXPECT_STREQ(a->pe_self->sms_left, "9");
    EXPECT_EQ(imps_pe_logged_in(a), 1);
    Feed(self + "<config><pssic>c2</pssic><getportraiturl>http://h</getportraiturl></config></presence>");
    EXPECT_STREQ(imps_get_pe_xcfg_cookie(a), "c2");
    EXPECT_STREQ(imps_get_pe_xcfg_getportrait(a), "http://g");  // a single config child changes only the cookie
    Feed(self + "<config><pssic>c3</pssic><getportraiturl>http://h</getportraiturl></config><more/></presence>");
    EXPECT_STREQ(imps_get_pe_xcfg_getportrait(a), "http://h");
    Feed("<presence from='555@ean.krvn' to='555@ean.krvn' action='refresh-pssic'><config><pssic>c4</pssic>"
         "</config><more/></presence>");
    EXPECT_STREQ(imps_get_pe_xcfg_cookie(a), "c4");
    // Four configuration presences have been fed by now, yet two notes with code 44 are expected,
    // so not each cookie change is reported. Taking the notes here also leaves the list empty for
    // the check of code 45 below.
    EXPECT_EQ(TakeNotes(), (Notes{{44, ""}, {44, ""}}));

    // This cookie sits directly under presence, without config, and is still stored. The two
    // status words go to different places: xshow gives the status text "busy", while show "away"
    // gives the number 3.
    Feed("<presence from='555@ean.krvn'><show>away</show><xshow>busy</xshow><pssic>c5</pssic></presence>");
    EXPECT_STREQ(imps_q_get_pe_self_prs_status(a), "busy");
    EXPECT_STREQ(imps_get_pe_xcfg_cookie(a), "c5");
    EXPECT_EQ(a->current_status, 3);
    // An unavailable presence for the own address is reported with code 45 but does not end the
    // login. The next stanza differs by its error child, and that is what turns imps_pe_logged_in
    // to 0 and adds an error made of domain, code and text.
    Feed("<presence from='555@ean.krvn' type='unavailable'/>");
    EXPECT_EQ(TakeNotes(), (Notes{{45, ""}}));
    EXPECT_EQ(imps_pe_logged_in(a), 1);
    Feed("<presence from='555@ean.krvn' type='unavailable'><error code='401'>denied</error></presence>");
    EXPECT_EQ(imps_pe_logged_in(a), 0);
    EXPECT_EQ(host.errors.back(), "ean.krvn 401 denied");
}

TEST_F(PeAccount, ContactPresencesCorpInfoAndProbes) {
    imps_buddy_ref* b = Contact("7@ean.krvn");
    Feed("<presence from='7@ean.krvn' type='available'><show>away</show></presence>");
    EXPECT_EQ(b->buddy->presence, 3);  // a contact's presence reaches the PE list

    imps_get_corporation_info(a);
    EXPECT_EQ(Sent(), "<iq type='get'><query xmlns='jabber:iq:corpinfo'/></iq>");
    // Both answers arrive in one feed. The first has no sender and is accepted; the second comes
    // from an ordinary address and must leave no trace, so one note is expected. A dash in the
    // note stands for a value the answer did not carry.
    Feed("<iq type='result'><query xmlns='jabber:iq:corpinfo'><eid>e</eid><short_name>S</short_name></query></iq>"
         "<iq type='result' from='mallory@krvn'><query xmlns='jabber:iq:corpinfo'><eid>x</eid></query></iq>");
    EXPECT_EQ(TakeNotes(), (Notes{{82, "e - S - - -"}}));

    // The function replaces the string behind the pointer, so the field starts as a heap copy from
    // imps_strdup and the result is released with imps_free. The full address lands in the field,
    // while the return value is just the domain part with its "@".
    char* field = imps_strdup("old");
    EXPECT_STREQ(imps_make_pe_jid(&field, "42"), "@ean.krvn");
    EXPECT_STREQ(field, "42@ean.krvn");
    imps_free(field);
    // A number of 55 digits and an empty one are both refused with -1. Neither sends anything: the
    // exact comparison after the next call would otherwise show their output as well.
    EXPECT_EQ(imps_probe_vcard(a, nullptr, std::string(55, '1').c_str(), nullptr), -1);
    EXPECT_EQ(imps_probe_vcard(a, nullptr, nullptr, ""), -1);
    imps_ent_probe_vcard(a, "9@krvn");
    EXPECT_EQ(Sent(), "<iq type='get' to='9@krvn' massopt='1'><query xmlns='vcard-temp' type='probe' jid='9@krvn'/>"
                      "</iq>");
    for (const char* none : {static_cast<const char*>(nullptr), ""}) {
        imps_ent_probe_vcard(a, none);
        EXPECT_EQ(Sent(), "");
    }
}

class ClientRoster : public FeatureTest {};

TEST_F(ClientRoster, RelationsAndTheirNotices) {
    // The pool stored on the person becomes the tl attribute of the subscribe request, and the mp
    // of the agent becomes its mp element. Without these two lines the expected stanza would not
    // match.
    Person("2@krvn")->pool = imps_strdup("L2");
    imps_str_set(&a->mp, "139");
    imps_relation_subscribe(a, "2@krvn", "hi");
    EXPECT_EQ(Sent(), "<presence type='subscribe' to='2@krvn' tl='L2' xtype='client'><status>hi</status>"
                      "<fid>555</fid><mp>139</mp></presence>");
    // The two answers name the other side by different attributes: the accepted number 22 goes out
    // as fid, the rejected number 138 as mp. Both carry the own address and pool and have no "to".
    imps_accepted_subscribe(a, "22");
    EXPECT_EQ(Sent(), "<presence type='subscribed' from='me@krvn' fl='P' fid='22' xtype='client'/>");
    imps_reject_subscribe(a, "138");
    EXPECT_EQ(Sent(), "<presence type='unsubscribed' mp='138' from='me@krvn' fl='P' xtype='client'/>");
    // Three notices go in and two notes come out, since "subscribed" is not reported. In the first
    // note the dash is the missing mp; in the second the resource "/pc" has been cut from the
    // address.
    Feed("<presence type='subscribe' from='3@krvn' xtype='client'><fid>33</fid><status>s</status></presence>"
         "<presence type='unsubscribed' from='4@krvn/pc' mp='137' xtype='client'/>"
         "<presence type='subscribed' from='5@krvn' xtype='client'/>");
    EXPECT_EQ(TakeNotes(), (Notes{{96, "33 - s"}, {97, "4@krvn 137"}}));
    Feed("<presence type='subscribe' from='6@krvn'/>");  // without xtype: the subscription handling asks
    EXPECT_EQ(TakeNotes().size(), 1u);
}

TEST_F(ClientRoster, SelfManagedContactsAndGroups) {
    imps_ent_buddy* p = Person("2@krvn", nullptr, a->ctm_contacts);
    imps_str_set(&p->eid, "E");
    imps_set_block_or_unblock(a, "2@krvn", 1);
    EXPECT_EQ(Sent(), "<iq type='set'><query xmlns='jabber:iq:clientroster'><item jid='2@krvn' eid='E' "
                      "action='block'/></query></iq>");
    // The fields are group, fid, mp, email and local name, in that order, and a null one is left
    // out of the item. The group is the exception: the second entry has none and still gets an
    // empty group element.
    const imps_ctm_buddy_desc descs[] = {{"g1", "1", nullptr, nullptr, "One"},
                                         {nullptr, nullptr, "139", "e@x", nullptr},
                                         {"g3", nullptr, nullptr, nullptr, nullptr}};
    imps_ctm_add_buddy(a, descs, 3);
    EXPECT_EQ(Sent(), "<iq type='set'><query xmlns='jabber:iq:clientroster'><item fid='1' localname='One'>"
                      "<group>g1</group></item><item mp='139' email='e@x'><group/></item><item><group>g3</group>"
                      "</item></query></iq>");
    // This sends the request and leaves the local record in place, which is why p can still be
    // given a pool and be moved to another group below. The group in the item, 1, is read from the
    // record, as the caller passes only an address.
    imps_ctm_delete_buddy(a, "2@krvn");
    EXPECT_EQ(Sent(), "<iq type='set'><query xmlns='jabber:iq:clientroster' type='del'><item jid='2@krvn'>"
                      "<group>1</group></item></query></iq>");
    // Without a record there is no group to name, so the call returns -1 and sends nothing.
    EXPECT_EQ(imps_ctm_delete_buddy(a, "9@krvn"), -1);
    EXPECT_EQ(Sent(), "");
    imps_ctm_rename_group(a, "5", "New");
    EXPECT_EQ(Sent(), "<iq type='set'><query xmlns='jabber:iq:selfgroup'><item action='rename' group='5' "
                      "name='New'/></query></iq>");
    imps_str_set(&p->pool, "L2");
    imps_ctm_change_buddy_to_new_group(a, "2@krvn", "6");
    EXPECT_EQ(Sent(), "<iq type='set'><query xmlns='jabber:iq:clientroster' type='group'><item jid='2@krvn' "
                      "l='L2'><group>6</group></item></query></iq>");
    imps_ctm_create_group(a, "Fresh");
    EXPECT_EQ(Sent(), "<iq type='set'><query xmlns='jabber:iq:selfgroup'><item action='create' name='Fresh'/>"
                      "</query></iq>");
    imps_ctm_delete_group(a, "5");
    EXPECT_EQ(Sent(), "<iq type='set'><query xmlns='jabber:iq:selfgroup'><item action='delete' group='5'/>"
                      "</query></iq>");
    // This is the local half of a deletion. It takes the person out of the list, so that the
    // lookup in the list and the one through the agent both fail afterwards. The empty Sent() at
    // the end of the test covers this call too.
    imps_ctm_buddy_remove(a, "2@krvn");
    EXPECT_EQ(imps_ent_contacts_get_buddy(a->ctm_contacts, "2@krvn"), nullptr);
    EXPECT_EQ(imps_find_ent_buddy(a, "2@krvn"), nullptr);
    // Removing a department sends nothing and takes only that department.
    imps_ent_contacts_add_group(a->ctm_contacts, "D", "12", nullptr);
    // Group 13 does not exist, so this call must leave department 12 alone. The second call, with
    // the matching number, then removes it.
    imps_ctm_group_remove(a, "13");
    EXPECT_NE(imps_ent_contacts_get_group(a->ctm_contacts, 12), nullptr);
    imps_ctm_group_remove(a, "12");
    EXPECT_EQ(imps_ent_contacts_get_group(a->ctm_contacts, 12), nullptr);
    EXPECT_EQ(Sent(), "");
}

TEST_F(ClientRoster, PersonalListRequestsAndAddingBuddies) {
    imps_buddy_ref* b = Contact("7@ean.krvn", "P7");
    // The list is a writable array because the function takes a char pointer, which a string
    // literal cannot supply. The entry -1 is dropped and the others keep their order, so "3;-1;7"
    // is sent as "3;7". When -1 is the sole entry, an empty group element remains.
    char list[] = "3;-1;7";
    imps_pe_move_buddy(a, "7@ean.krvn", list);
    EXPECT_EQ(Sent(), "<iq type='set' to='ean.krvn' from='555@ean.krvn'><query xmlns='jabber:iq:roster' "
                      "type='group'><item jid='7@ean.krvn' p='P7'><group>3;7</group></item></query></iq>");
    char only[] = "-1";
    imps_pe_move_buddy(a, "7@ean.krvn", only);
    EXPECT_NE(Sent().find("<group/>"), std::string::npos);
    // The pool of the same contact travels under different names: p in the move request above, l
    // in this rename and tl in the card request below. The rename is also addressed to the own PE
    // account instead of the domain.
    imps_pe_rename_buddy(a, "7@ean.krvn", "Seven");
    EXPECT_EQ(Sent(), "<iq type='set' to='555@ean.krvn'><query xmlns='jabber:iq:roster' type='localname'>"
                      "<item jid='7@ean.krvn' l='P7' localname='Seven'/></query></iq>");
    imps_pe_delete_group(a, 4);
    EXPECT_EQ(Sent(), "<iq type='set' to='ean.krvn' from='555@ean.krvn'><query xmlns='jabber:iq:group'>"
                      "<item action='delete' group='4'/></query></iq>");
    imps_pe_probe_vcard(a, b);
    EXPECT_EQ(Sent(), "<iq type='get' to='7@ean.krvn' tl='P7'><query xmlns='vcard-temp'/></iq>");

    // Groups 32, 5 and -1 are all created, but adding an enterprise contact sends a request for 32
    // and none for 5 or -1. Group 0 works without having been created here. So the group number
    // decides, and the existence of the group is not enough.
    imps_contacts_add_group(a->contacts, "big", 32, nullptr);
    for (int group : {5, -1}) {
        imps_contacts_add_group(a->contacts, "g", group, nullptr);
        imps_ent_add_buddy(a, group, "2@krvn", "Two");
        EXPECT_EQ(Sent(), "") << group;
    }
    for (int group : {0, 32}) {
        imps_ent_add_buddy(a, group, "2@krvn", "Two");
        EXPECT_NE(Sent().find("Prompt for enterprise edition"), std::string::npos) << group;
    }
    imps_add_buddy(a, 1, std::string(23, '1').c_str(), nullptr, "x", "hi");
    EXPECT_EQ(Sent(), "");
    imps_add_buddy(a, 1, "42", nullptr, "x", "hi");
    EXPECT_NE(Sent().find("42@ean.krvn"), std::string::npos);
    // With no first number the contact is identified by mp. The empty greeting still produces an
    // empty status element, so it is not handled like an absent value.
    EXPECT_EQ(imps_add_buddy_by_number(a, 3, nullptr, "139", "M", ""), 0);
    EXPECT_EQ(Sent(), "<iq type='set'><query xmlns='jabber:iq:roster'><item action='add' mp='139' localname='M'>"
                      "<status/><group>3</group></item></query></iq>");

    EXPECT_EQ(imps_pe_add_group(a, "Friends"), 0);
    EXPECT_EQ(Sent(), "<iq type='set' to='ean.krvn' from='555@ean.krvn'><query xmlns='jabber:iq:group'>"
                      "<item action='create' name='Friends'/></query></iq>");
    EXPECT_EQ(imps_pe_rename_group(a, 4, "Pals"), 0);
    EXPECT_EQ(Sent(), "<iq type='set' to='ean.krvn' from='555@ean.krvn'><query xmlns='jabber:iq:group'>"
                      "<item action='rename' group='4' name='Pals'/></query></iq>");
}

class EntPermissions : public FeatureTest {
  protected:
    // Packs the four permissions towards a person into one string in the order mobile, phone,
    // other phone, message. "1011" thus means that phone alone is 0. The person must already have
    // a record, because the lookup result is used without a check.
    std::string To(const char* jid) {
        const imps_permission& p = imps_find_ent_buddy(a, jid)->permission_to;
        return std::to_string(p.mobile_phone) + std::to_string(p.phone) + std::to_string(p.other_phone) +
               std::to_string(p.message);
    }
};

TEST_F(EntPermissions, Requests) {
    // The values stand for mobile, phone, other phone and message. Just 0 and 1 are written: the 2
    // for phone and the -1 for message leave their elements out, so a caller can change one
    // permission without naming the others.
    imps_set_ent_global_permission(a, 1, 2, 0, -1);
    EXPECT_EQ(Sent(), "<iq type='set'><query xmlns='jabber:iq:eglbpmt'><mp>1</mp><otherphone>0</otherphone>"
                      "</query></iq>");
    imps_set_ent_buddy_permission(a, "2@krvn", -1, 1, -1, 0);
    EXPECT_EQ(Sent(), "<iq type='set'><query xmlns='jabber:iq:epmt'><item jid='2@krvn'><phone>1</phone>"
                      "<message>0</message></item></query></iq>");
    std::vector<std::string> names;
    for (int i = 0; i < 31; ++i) {
        names.push_back(std::to_string(i) + "@krvn");
    }
    // The pointers are collected in a second loop, after names has its final size. Taken while
    // names was still growing, they could be left dangling when the vector moves its strings.
    std::vector<const char*> jids;
    for (const std::string& n : names) {
        jids.push_back(n.c_str());
    }
    // Addresses are sent in stanzas of at most 30. No address gives no stanza, 30 give one and 31
    // give two. The list of sent stanzas is cleared for each count so that the cases do not add
    // up.
    for (int count : {0, 30, 31}) {
        host.sent.clear();
        imps_set_ent_buddy_permission_list(a, jids.data(), count, 1, -1, -1, -1);
        EXPECT_EQ(host.sent.size(), static_cast<size_t>(count == 0 ? 0 : count == 30 ? 1 : 2)) << count;
    }
    // Throws away the stanzas of the last count, which would otherwise stand in front of the next
    // expected text.
    Sent();
    imps_set_contacts_pmt_mass(a, 0, nullptr, 1);
    EXPECT_EQ(Sent(), "<iq type='set'><query xmlns='jabber:iq:epmtmass'/></iq>");
    // The number 9 has two bits set and two elements come out, mp and message, both with the value
    // from the last argument. With 0, as above, the query stays empty although a value is passed.
    imps_set_contacts_pmt_mass(a, 9, "1@krvn", 1);
    EXPECT_EQ(Sent(), "<iq type='set'><query xmlns='jabber:iq:epmtmass'><mp>1</mp><message>1</message>"
                      "<userlist>1@krvn</userlist></query></iq>");

    Contact("7@ean.krvn", "P7");
    imps_q_get_psnpmt(a, "7@ean.krvn");
    EXPECT_EQ(Sent(), "<iq type='get' to='ean.krvn' from='555@ean.krvn'><query xmlns='jabber:iq:pmt'>"
                      "<item jid='7@ean.krvn' p='P7'/></query></iq>");
    imps_q_get_psnpmt(a, "8@ean.krvn");
    EXPECT_EQ(Sent(), "<iq type='get' to='ean.krvn' from='555@ean.krvn'><query xmlns='jabber:iq:pmt'>"
                      "<item jid='8@ean.krvn'/></query></iq>");
    // The ten values differ from one another, so two swapped arguments would show up in the text.
    // They are there for their position, not as meaningful settings.
    const std::string elements = "<identity>1</identity><phone>2</phone><email>3</email><business>4</business>"
                                 "<ivr>5</ivr><birthday>6</birthday><presence>7</presence><contact>8</contact>"
                                 "<buddy>9</buddy><location>10</location>";
    imps_q_pe_set_pmt(a, "7@ean.krvn", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
    EXPECT_EQ(Sent(), "<iq type='set' to='ean.krvn'><query xmlns='jabber:iq:pmt'><item jid='7@ean.krvn'>" +
                          elements + "</item></query></iq>");
    // With a null or empty address the same ten values go out as the global setting: another
    // namespace and no item element around them.
    for (const char* none : {static_cast<const char*>(nullptr), ""}) {
        imps_q_pe_set_pmt(a, none, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
        EXPECT_EQ(Sent(), "<iq type='set' to='ean.krvn'><query xmlns='jabber:iq:glbpmt'>" + elements +
                              "</query></iq>");
    }
}

TEST_F(EntPermissions, AnswersPushesAndAnnouncements) {
    Person("2@krvn", "139");
    Person("3@krvn");
    Person("4@krvn");
    // A blank mp reads as 0 and does not overwrite the number 139 already on record. For 3@krvn,
    // listed without mp, the mobile permission is 1 and there is still no number.
    Feed("<iq type='result' last='1'><query xmlns='jabber:iq:toselfpmt' version='v7'>"
         "<item jid='2@krvn' mp=' ' message='1'/><item jid='3@krvn'/><item jid='9@krvn' mp='1'/></query></iq>");
    EXPECT_EQ(imps_find_ent_buddy(a, "2@krvn")->permission_from.mobile_phone, 0);
    EXPECT_STREQ(imps_find_ent_buddy(a, "2@krvn")->tid, "139");
    EXPECT_EQ(imps_find_ent_buddy(a, "3@krvn")->permission_from.mobile_phone, 1);
    EXPECT_EQ(imps_find_ent_buddy(a, "3@krvn")->tid, nullptr);
    EXPECT_STREQ(a->to_self_pmt_version, "v7");

    Feed("<iq type='result' last='1'><query xmlns='jabber:iq:tootherpmt' version='o1'>"
         "<item jid='2@krvn' mp='1' phone='0' otherphone='1' message='1'/></query></iq>");
    EXPECT_EQ(To("2@krvn"), "1011");
    // The push also changes people outside its list. For 2@krvn the three phone values turn to 4
    // and message keeps its 1, so "1011" becomes "4441". Those listed get the pushed mobile value
    // 0. The long entry matches no person but must appear uncut in the note.
    Feed("<iq type='set'><query xmlns='jabber:iq:epmtmass'><mp>0</mp><userlist>3@krvn,4@krvn,"
         + std::string(40, 'x') + "</userlist></query></iq>");
    EXPECT_EQ(To("2@krvn"), "4441");
    EXPECT_EQ(To("3@krvn"), "0444");
    // In the accepted push the elements left out count as 0, so 4@krvn ends at "1001". The second
    // push has the address of a contact as its sender and must change nothing, which is why 3@krvn
    // stays at "0444".
    Feed("<iq type='set'><query xmlns='jabber:iq:pmt'><item jid='4@krvn'><mp>1</mp><message>1</message></item>"
         "</query></iq>"
         "<iq type='set' from='mallory@krvn'><query xmlns='jabber:iq:epmt'><item jid='3@krvn'><mp>1</mp></item>"
         "</query></iq>");
    EXPECT_EQ(To("4@krvn"), "1001");
    EXPECT_EQ(To("3@krvn"), "0444");

    Feed("<message type='chat' from='3@krvn' xtype='update-pmt'><item mp='138' message='0'/></message>");
    EXPECT_STREQ(imps_find_ent_buddy(a, "3@krvn")->tid, "138");
    // The list spans the whole test and its order is that of the stanzas. The push for 4@krvn
    // gives two notes, 81 and 15, and the one from the foreign sender gives none.
    EXPECT_EQ(TakeNotes(), (Notes{{77, ""}, {78, ""}, {80, "3@krvn,4@krvn," + std::string(40, 'x')},
                                 {81, "4@krvn 1/0/0/1"}, {15, "4@krvn 10000000010000"},
                                 {75, "3@krvn 1/0/0/0 138"}}));
    EXPECT_TRUE(host.messages.empty());
}

}  // namespace

/*
 * Checks how the agent resolves an address: to its client type, a display name, a filed contact, a
 * stranger built from the directory, or a participant in a session. The fixture gives each test a
 * new scripted host and works on that host's agent, so contacts, strangers and pending addresses
 * do not carry over between tests. Within a test the order of calls matters, because later checks
 * rely on what earlier ones filed, renamed or cleared.
 */
#include "pylink/imps/imps_contacts.h"
#include "pylink/imps/imps_ent.h"
#include "pylink/imps/imps_ent_contacts.h"
#include "pylink/imps/imps_lookup.h"
#include "pylink/imps/imps_session.h"
#include "pylink/imps/imps_util.h"

#include "tests/pylink/support/ScriptedHost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pylink_test::ScriptedHost;

TEST(JidClientType, PersonalOnlyForThePersonalDomain) {
    struct Case {
        const char* jid;
        int type;
    };
    const Case cases[] = {
        {"123@ean.krvn", 2},
        {"123@ean.krvn/pc", 2},
        {"9@cluster.ean.krvn", 2},
        {"ean.krvn", 2},
        {"bean@krvn", 1},
        {"sean@krvn/ean.krvn", 1},
        {"x@clean.krvn", 1},
        {"x@ean.krvn.evil", 1},
        {"123@krvn", 1},
        {"", 1},
        {nullptr, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(imps_jid_client_type(c.jid), c.type) << (c.jid != nullptr ? c.jid : "null");
    }
}

class Lookup : public ::testing::Test {
  protected:
    // The new ref takes its client type from the list it goes into, so the same helper serves both
    // the ordinary and the personal list. The tests keep using the returned pointer after
    // insertion and do not free it.
    imps_buddy_ref* File(imps_contacts* list, const char* jid, int group) {
        imps_buddy_ref* ref = imps_buddy_new(jid, nullptr, list->client_type);
        imps_contacts_insert_ref(list, ref, imps_contacts_find_group(list, group));
        return ref;
    }
    ScriptedHost host;
    // Members are initialised in declaration order, so host has to stay above this line.
    imps_agent* a = host.agent();
};

TEST_F(Lookup, DisplayNameTakesTheFirstNameSet) {
    imps_str_set(&a->login_name, "me");
    imps_buddy_ref* ref = File(a->contacts, "1@krvn", 0);
    EXPECT_STREQ(imps_get_display_name(a, "1@krvn"), "1@krvn");
    imps_str_set(&ref->buddy->realname, "Real");
    imps_str_set(&ref->buddy->nickname, "Nick");
    // An empty local name counts as unset, so the lookup moves on to the nickname, which wins over
    // the real name.
    imps_str_set(&ref->buddy->localname, "");
    EXPECT_STREQ(imps_get_display_name(a, "1@krvn"), "Nick");
    EXPECT_STREQ(imps_get_display_name(a, "secretary.krvn"), "小秘书");
    EXPECT_STREQ(imps_get_display_name(a, nullptr), "me");
    EXPECT_STREQ(imps_get_display_name(a, ""), "me");
    EXPECT_STREQ(imps_get_display_name(a, "unknown@krvn"), "unknown@krvn");
}

TEST_F(Lookup, DirectoryPersonBecomesARefreshedStranger) {
    imps_ent_buddy* p = imps_ent_contacts_update_buddy(a->ent_contacts, "7@krvn", "5", "0", "update");
    imps_ent_buddy_set_name(p, "Seven");
    imps_ent_buddy_set_tid(p, "13900000007");
    p->presence = 1;
    // The person is in the directory but in no contact list, so this call creates the stranger and
    // links it at the head of a->strangers.
    imps_buddy_ref* stranger = imps_find_buddy_or_stranger(a, "7@krvn");
    ASSERT_NE(stranger, nullptr);
    EXPECT_EQ(a->strangers, stranger);
    EXPECT_STREQ(stranger->buddy->localname, "Seven");
    EXPECT_EQ(imps_buddy_get_permission_to(stranger)->mobile_phone, 4);
    imps_ent_buddy_set_name(p, "Seven B");
    p->permission_to.mobile_phone = 1;
    // A second lookup returns the same object, not a duplicate, and copies the changed name and
    // permission into it.
    EXPECT_EQ(imps_find_buddy_or_stranger(a, "7@krvn"), stranger);
    EXPECT_STREQ(stranger->buddy->realname, "Seven B");
    EXPECT_EQ(imps_buddy_get_permission_to(stranger)->mobile_phone, 1);
    // A reload of the directory frees the person; the stranger keeps its own copies.
    imps_ent_contacts_clear_buddies(a->ent_contacts);
    EXPECT_EQ(imps_buddy_get_permission_to(stranger)->mobile_phone, 1);
    EXPECT_EQ(imps_find_buddy_or_stranger(a, "8@krvn"), nullptr);
}

TEST_F(Lookup, PersonalAddressesAreLookedUpOnlyInThePersonalList) {
    File(a->contacts, "bean@krvn", 0);
    File(a->pe_contacts, "5@ean.krvn", 0);
    EXPECT_NE(imps_find_buddy(a, "bean@krvn"), nullptr);
    EXPECT_NE(imps_find_buddy_or_stranger(a, "5@ean.krvn"), nullptr);
    EXPECT_EQ(imps_find_buddy(a, "5@krvn"), nullptr);
}

TEST_F(Lookup, PendingJids) {
    imps_pending_jid_add(a, "1@ean.krvn");
    imps_pending_jid_add(a, "2@ean.krvn");
    // Removal reports 1 when the address was held and 0 when it was not; a miss leaves the list as
    // it was.
    EXPECT_EQ(imps_pending_jid_remove(a, "3@ean.krvn"), 0);
    EXPECT_EQ(imps_pending_jid_remove(a, "1@ean.krvn"), 1);
    EXPECT_EQ(a->pending_jids.count, 1);
    imps_pending_jid_clear(a);
    EXPECT_EQ(imps_pending_jid_remove(a, "2@ean.krvn"), 0);
}

TEST_F(Lookup, SessionParticipantsAndSessionDetach) {
    imps_dorlan_session* s = imps_dorlan_session_add(a);
    EXPECT_EQ(imps_dorlan_session_set_id(a, s, "1@krvn"), 0);
    EXPECT_TRUE(host.notifications.empty());  // a fresh id is no change
    imps_buddy_ref* ref = File(a->contacts, "1@krvn", 0);
    imps_str_set(&ref->buddy->nickname, "One");
    imps_dorlan_session_add_participant(a, s, "1@krvn/pc", nullptr, nullptr, 2);
    imps_dorlan_session_add_participant(a, s, "1@krvn/mobile", "f", "n", 0);
    // Both adds reduce to "1@krvn" once the part after the slash is dropped, so the second creates
    // no new entry. The first passed no nickname, and "One" came from the contact filed
    // beforehand.
    ASSERT_EQ(s->participant_count, 1);
    EXPECT_STREQ(s->participants->jid, "1@krvn");
    EXPECT_STREQ(s->participants->nickname, "One");
    EXPECT_EQ(s->participants->ivr_status, -1);
    imps_dorlan_session_remove_participant(s, "2@krvn");
    EXPECT_EQ(s->participant_count, 1);
    EXPECT_EQ(imps_dorlan_session_set_id(a, s, "1@krvn"), 0);
    EXPECT_TRUE(host.notifications.empty());
    EXPECT_EQ(imps_dorlan_session_set_id(a, s, "tg123@tg.krvn"), 0);
    // Of the three accepted ids, the first and the repeated one stay silent; the real change sends
    // the single notification.
    ASSERT_EQ(host.notifications.size(), 1u);
    EXPECT_EQ(host.notifications[0].first, IMPS_NOTIFY_Q_SESSION_CHANGED);
    EXPECT_EQ(imps_dorlan_session_set_id(a, s, std::string(64, 'x').c_str()), -1);  // does not fit: refused
    EXPECT_STREQ(s->id, "tg123@tg.krvn");
    s->is_group = 1;
    s->is_cluster = 1;
    EXPECT_EQ(imps_dorlan_session_get_type(s), 'q');
    // A contact that a session shows is detached instead of vanishing.
    EXPECT_EQ(imps_detach_buddy_in_session(a, ref), 1);
    EXPECT_EQ(imps_find_buddy(a, "1@krvn"), nullptr);
    EXPECT_NE(imps_find_detached_buddy(a, "1@krvn"), nullptr);
    EXPECT_EQ(imps_av_kind_from_text("video"), 2);
}

}  // namespace

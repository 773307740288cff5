/*
 * Plays the service's side of contact handling: stanzas are fed to an agent through a scripted
 * host, and the tests compare what the agent sends, what it reports through callbacks and what its
 * lists then hold. The callbacks append to one global event list, which Take reads and empties,
 * while Sent does the same for outgoing XML. Both are often called just to discard earlier output
 * before the step under test. The requests tested here send XML and leave the lists alone; the
 * lists change when the matching push arrives. Without a sign-in, a test must feed the stream
 * header before its first stanza.
 */
#include "pylink/imps/imps_contacts.h"
#include "pylink/imps/imps_ent.h"
#include "pylink/imps/imps_ent_contacts.h"
#include "pylink/imps/imps_ent_roster.h"
#include "pylink/imps/imps_handlers.h"
#include "pylink/imps/imps_lookup.h"
#include "pylink/imps/imps_media_url.h"
#include "pylink/imps/imps_cluster.h"
#include "pylink/imps/imps_roster.h"
#include "pylink/imps/imps_vcard.h"
#include "pylink/imps/imps_session.h"
#include "pylink/imps/imps_util.h"

#include "tests/pylink/support/ScriptedHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using pylink_test::ScriptedHost;

// Opens the stream and leaves it open, so that later feeds are read as stanzas inside it. It goes
// in once per test, either through SignIn or in front of the first stanza.
const char kStreamHeader[] =
    "<stream:stream xmlns:stream='http://etherx.jabber.org/streams' xmlns='jabber:client'>";

// What the agent reports, in order: list updates, presences and notifications.
std::vector<std::string> g_events;

// Turns the payload of a notification into text. The type decides how the untyped pointer may be
// read: added contacts come as a plain string, the four types grouped below as a list of words. A
// missing word prints as "-", so "8@krvn,1008,-," has an empty third place.
std::string Words(int type, void* data) {
    if (data == nullptr) {
        return "";
    }
    switch (type) {
        case IMPS_NOTIFY_BUDDY_ADDED:
            return static_cast<const char*>(data);
        case IMPS_NOTIFY_BUDDY_DELETED:
        case IMPS_NOTIFY_FID_CHANGED:
        case IMPS_NOTIFY_LOCALNAME_CHANGED:
        case IMPS_NOTIFY_PENDING_FRIEND_VALUE: {
            const auto* w = static_cast<const imps_notify_words*>(data);
            std::string out;
            for (const char* word : w->words) {
                out += std::string(word != nullptr ? word : "-") + ",";
            }
            return out;
        }
        default:
            // The layout for other types is not read here; the mark just shows that a payload was
            // present.
            return "<data>";
    }
}

// Connects the callbacks of this agent to the event list. The lambdas capture nothing, as plain
// function pointers require, so they write to a global. It outlives the tests and is cleared here
// first.
void Record(imps_agent* a) {
    g_events.clear();
    imps_agent_set_update_buddylist_cb(a, [](imps_buddylist* list, void*) {
        g_events.push_back("update " + std::to_string(list->client_type));
    });
    imps_agent_set_prepare_update_buddylist_cb(a, [](imps_buddylist* list, void*) {
        g_events.push_back("prepare " + std::to_string(list->client_type));
    });
    imps_agent_set_notification_cb(a, [](int type, void* data, void*) {
        const std::string words = Words(type, data);
        // Gives "notify 43" without a payload and "notify 30 7@krvn" with one.
        g_events.push_back("notify " + std::to_string(type) + (words.empty() ? "" : " " + words));
    });
    imps_agent_set_presence_status_cb(
        a, [](uint8_t show, uint8_t old, uint32_t mask, uint32_t count, const imps_buddy_ref* ref, void*) {
            // The pair reads new/old show, and the mask tells which details changed. The show
            // value has no bit of its own in the mask: a change is visible in the pair.
            g_events.push_back("presence " + std::string(ref->buddy->jid) + " " + std::to_string(show) + "/" +
                               std::to_string(old) + " mask " + std::to_string(mask) + " count " +
                               std::to_string(count));
        });
    imps_agent_set_ent_presence_status_cb(
        a, [](uint8_t show, uint8_t old, uint32_t mask, const imps_ent_buddy* p, void*) {
            g_events.push_back("ent presence " + std::string(p->jid) + " " + std::to_string(show) + "/" +
                               std::to_string(old) + " mask " + std::to_string(mask));
        });
}

// Hands over the events so far and leaves the list empty, so each comparison covers just what
// happened since the last call.
std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(g_events);
    return out;
}

// Lists the addresses of a group in list order, which the tests compare too. An unknown group
// gives the same empty result as an empty one, so a test that cares must look up the group itself.
// Client type 1 means the main list, and other values the PE list.
std::vector<std::string> Jids(const imps_agent* a, int group, int client_type = 1) {
    std::vector<std::string> jids;
    const imps_contacts* list = client_type == 1 ? a->contacts : a->pe_contacts;
    const imps_group* g = imps_contacts_find_group(list, group);
    for (const imps_buddy_ref* r = g != nullptr ? g->first : nullptr; r != nullptr; r = r->next) {
        jids.emplace_back(r->buddy->jid);
    }
    return jids;
}

// A signed-in agent: the stream is open and the sign-in answer handled.
class Roster : public ::testing::Test {
  protected:
    void SetUp() override {
        // The domain goes in before stanzas are handled; the krvn and ean.krvn addresses in the
        // tests belong to it.
        imps_agent_set_domain_name(a, "krvn");
        imps_str_set(&a->jid, "me@krvn");
        imps_str_set(&a->pe_jid, "555@ean.krvn");
        imps_str_set(&a->fid, "555");
        // Each test has its own agent, so the callbacks are connected anew.
        Record(a);
    }
    void SignIn() {
        // A failed ASSERT in a helper leaves the helper alone; the calling test would run on.
        ASSERT_GT(imps_login(a, "pw", 1), 0);
        // The answer is matched by the id of the request, so the id that imps_login stored has to
        // be sent back.
        const std::string id = a->auth_request_id;
        // Drops the login request itself, so that Sent later shows just what the answer set off.
        host.sent.clear();
        host.Feed(std::string(kStreamHeader) + "<iq type='result' id='" + id + "'/>");
    }
    std::string Sent() { return host.TakeSent(); }

    ScriptedHost host;
    imps_agent* a = host.agent();
};

TEST_F(Roster, SignInFetchesDirectoryGroupsRosterAndPowers) {
    SignIn();
    EXPECT_EQ(Take(), std::vector<std::string>{"notify 43"});
    // The order is part of the check: own card, departments, employees, groups, roster, powers and
    // enterprise permissions. With nothing stored from an earlier session the known versions go
    // out as 0.
    EXPECT_EQ(
        Sent(),
        "<iq type='get' to='me@krvn'><query xmlns='vcard-temp' version='0'/></iq>"
        "<iq type='get'><query xmlns='jabber:iq:department' version='0' pversion='0'/></iq>"
        "<iq type='get'><query xmlns='jabber:iq:employee' version='0' eversion='0' tootherpmt_version='0' "
        "toselfpmt_version='0'/></iq>"
        "<iq type='get'><query xmlns='jabber:iq:group'/></iq>"
        "<iq type='get'><query xmlns='jabber:iq:roster'/></iq>"
        "<iq type='get'><query xmlns='jabber:iq:glbpower'/></iq>"
        "<iq type='get'><query xmlns='jabber:iq:eglbpmt'/></iq>");
}

TEST_F(Roster, FailedSignInRaisesNoSuccess) {
    // A zeroed packet with just the subtype set is enough here, because the handler must stop at
    // the subtype before it reports success or sends requests.
    imps_packet pak{};
    pak.subtype = IMPS_TYPE_SET;  // an answer with our id that is not a result
    imps_after_auth(a, &pak);
    EXPECT_TRUE(Take().empty());
    EXPECT_TRUE(host.sent.empty());
}

TEST_F(Roster, LoginScript) {
    SignIn();
    Take();
    Sent();
    // Directory: departments in two pages, employees with one person in no department.
    host.Feed(
        "<iq type='result' addition='0' last='0'><query xmlns='jabber:iq:department' version='d1' "
        "pversion='p1'><item name='Dev' did='5' super-did='0' order-id='2'/><item did='9'/></query></iq>"
        "<iq type='result' addition='1' last='1'><query xmlns='jabber:iq:department'>"
        "<item name='Ops' did='6' super-did='0'/></query></iq>");
    // Dev and Ops, one from each page: addition 0 starts the list and addition 1 adds to it. The
    // item without a name is not counted, and version d1 from the first page survives the second,
    // which has none.
    EXPECT_EQ(a->ent_contacts->group_count, 2);
    EXPECT_STREQ(a->ent_dept_version, "d1");
    host.Feed(
        "<iq type='result' addition='0' last='1'><query xmlns='jabber:iq:employee' version='e1'>"
        "<item jid='1@krvn' did='5' order-id='1' action='update' l='L1' deptadmin='1'/>"
        "<item jid='2@krvn' did='-1' action='update'/><item did='5'/></query></iq>");
    // Department -1 was not in the listing. It is created for the person who belongs to no
    // department, with a fixed name.
    ASSERT_NE(imps_get_ent_group_by_id(a, -1), nullptr);
    EXPECT_STREQ(imps_get_ent_group_by_id(a, -1)->name, "未分配部门");
    EXPECT_EQ(imps_ent_contacts_get_buddy(a->ent_contacts, "1@krvn")->dept_admin, 1);
    host.Feed(
        "<iq type='result' last='1'><query xmlns='jabber:iq:employeeinfo' version='i1'>"
        "<item jid='1@krvn' name='One' nickname='Uno' fid='1001' mp='13900000001' status='1'/></query></iq>");
    // Both events stem from the directory pages fed since the last Take.
    EXPECT_EQ(Take(), (std::vector<std::string>{"notify 46", "notify 47"}));
    EXPECT_EQ(a->ent_info_complete, 1);

    // Groups, then the roster in two pages (reverse order within a group at login).
    host.Feed(
        "<iq type='result' addition='0' last='1'><query xmlns='jabber:iq:group' version='g1'>"
        "<item id='0' name=''/><item id='40' name='Friends' gbcode='F'/><item name='nameless'/>"
        "</query></iq>");
    // The list is emptied (its own prepare call) and rebuilt from the default groups.
    EXPECT_EQ(Take(), (std::vector<std::string>{"prepare 1", "prepare 1", "update 1"}));
    // The service sent an empty name for group 0, so the built-in name stands. The item without an
    // id is left out.
    EXPECT_STREQ(imps_contacts_find_group(a->contacts, 0)->name, "其他联系人");
    EXPECT_EQ(imps_contacts_find_group(a->contacts, 40)->flag, IMPS_GROUP_CUSTOM);
    EXPECT_STREQ(a->group_version, "g1");
    host.Feed(
        "<iq type='result' addition='0' last='0'><query xmlns='jabber:iq:roster' version='r1'>"
        "<item jid='1@krvn' subscription='both'><group>40</group></item>"
        "<item jid='3@krvn' subscription='both' localname='Three'><group>40;0</group></item>"
        "<item jid='4@krvn' subscription='none' ask='unsubscribed'/>"
        "</query></iq>");
    // The first page has last 0, so the roster does not count as received yet.
    EXPECT_FALSE(a->roster_received);
    host.Feed(
        "<iq type='result' addition='1' last='1'><query xmlns='jabber:iq:roster' version='r2' "
        "rversion='rv2'><item jid='5@krvn' subscription='to'><group>40</group></item></query></iq>");
    // Each page announces itself with a prepare call, but notification 51 and the update come
    // once, after the last page.
    EXPECT_EQ(Take(), (std::vector<std::string>{"prepare 1", "prepare 1", "notify 51", "update 1"}));
    EXPECT_TRUE(a->roster_received);
    EXPECT_STREQ(a->roster_version, "r2");
    EXPECT_STREQ(a->roster_rversion, "rv2");
    // During login a contact goes to the head of its group, so the arrival order 1, 3, 5 reads
    // backwards.
    EXPECT_EQ(Jids(a, 40), (std::vector<std::string>{"5@krvn", "3@krvn", "1@krvn"}));
    // The group text "40;0" files one contact in two groups.
    EXPECT_EQ(Jids(a, 0), std::vector<std::string>{"3@krvn"});
    // This pointer is used until the end of the test, so the presences and cards below must update
    // the contact in place and not replace it.
    imps_buddy_ref* one = imps_find_buddy(a, "1@krvn");
    ASSERT_NE(one, nullptr);
    EXPECT_STREQ(one->buddy->realname, "One");  // synced from the directory
    // The pool is the l attribute of the employee item; the roster item did not carry one.
    EXPECT_STREQ(one->buddy->pool, "L1");
    ASSERT_NE(imps_buddy_get_permission_from(one), nullptr);
    // An item with subscription none that asks for unsubscribed is not filed at all.
    EXPECT_EQ(imps_find_buddy(a, "4@krvn"), nullptr);

    // Presences and a card batch: the callbacks in order with their masks.
    host.Feed(
        "<presence from='1@krvn/pc' type='available'><show>away</show><impresa>hi</impresa>"
        "<capability>0000000a</capability><device>80</device><maxfile>100</maxfile></presence>"
        "<presence from='3@krvn/pc'><nickname>Tri</nickname><xshow>busy</xshow></presence>"
        "<iq type='result'><query xmlns='jabber:iq:rosterinfo' last='1' rversion='rv3'>"
        "<item jid='5@krvn' nickname='Five' portrait='p5'/><item jid='9@krvn' nickname='x'/></query></iq>");
    // The mask adds one bit for each changed detail: 4 for the impresa, 8 for the portrait, 16 for
    // the nickname, 32 for the status text. So nickname and status text give 48, and nickname and
    // portrait give 24. A directory person is reported on the directory first. 9@krvn is on no
    // list and raises nothing.
    EXPECT_EQ(Take(), (std::vector<std::string>{"ent presence 1@krvn 3/0 mask 4",
                                                "presence 1@krvn 3/0 mask 4 count 0",
                                                "presence 3@krvn 0/0 mask 48 count 0", "prepare 1",
                                                "presence 5@krvn 0/0 mask 24 count 0"}));
    // The capability text is hexadecimal, so 0000000a is 10.
    EXPECT_EQ(one->buddy->caps, 10u);
    EXPECT_EQ(one->buddy->device, 80);
    // 3@krvn is in group 40 as well, but its presence had no type and does not make it count as
    // online.
    EXPECT_EQ(imps_contacts_find_group(a->contacts, 40)->online_count, 1);
    EXPECT_EQ(a->ent_contacts->online_count, 1);
    EXPECT_STREQ(a->roster_rversion, "rv3");

    // An address change of a contact on both lists and among the strangers.
    host.Feed(
        "<iq type='result' from='ean.krvn'><query xmlns='jabber:iq:roster'>"
        "<item jid='1001@ean.krvn' subscription='both'/></query></iq>");
    // Discards the events of the PE roster just loaded, so that the address change below is seen
    // alone.
    Take();
    host.Feed(
        "<presence from='1@krvn' type='unavailable'><oldfid>1001</oldfid><newfid>2002</newfid></presence>");
    EXPECT_STREQ(one->buddy->fid, "2002");
    EXPECT_STREQ(imps_find_buddy(a, "1001@ean.krvn")->buddy->fid, "2002");
    // Contacts are found by their old fid: the directory person, the main contact and the PE
    // contact each report mask 64, and one notification closes the change. Although the stanza
    // says unavailable, the show stays 3/3, so such a presence does not sign the person off.
    EXPECT_EQ(Take(), (std::vector<std::string>{
                          "ent presence 1@krvn 3/3 mask 64", "presence 1@krvn 3/3 mask 64 count 0",
                          "presence 1001@ean.krvn 0/0 mask 64 count 0", "notify 52 1@krvn,1001,2002,"}));
}

TEST_F(Roster, GroupRequestsAndThePushesThatAnswerThem) {
    // These three calls just send. Group 41 does not exist in the local list until the push below
    // creates it.
    imps_add_group(a, "Team");
    imps_rename_group(a, 41, "Crew");
    imps_delete_group(a, 41);
    EXPECT_EQ(
        Sent(),
        "<iq type='set'><query xmlns='jabber:iq:group'><item action='create' name='Team'/></query></iq>"
        "<iq type='set'><query xmlns='jabber:iq:group'><item action='rename' group='41' name='Crew'/></query>"
        "</iq><iq type='set'><query xmlns='jabber:iq:group'><item action='delete' group='41'/></query></iq>");
    host.Feed(std::string(kStreamHeader) +
              "<iq type='set'><query xmlns='jabber:iq:group' version='g2'>"
              "<item action='create' group='41' name='Team' gbcode='T'/></query></iq>");
    ASSERT_NE(imps_contacts_find_group(a->contacts, 41), nullptr);
    EXPECT_STREQ(a->group_version, "g2");
    imps_buddy_ref* ref = imps_buddy_new("7@krvn", nullptr, 1);
    // The contact goes into the group so that the deletion further down has a member to deal with.
    imps_contacts_insert_ref(a->contacts, ref, imps_contacts_find_group(a->contacts, 41));
    host.Feed(
        "<iq type='set'><query xmlns='jabber:iq:group'><item action='rename' group='41' name='Crew'/>"
        "</query></iq>");
    EXPECT_STREQ(imps_contacts_find_group(a->contacts, 41)->name, "Crew");
    host.Feed(
        "<iq type='set'><query xmlns='jabber:iq:group'><item action='delete' name='Crew'/></query></iq>");
    EXPECT_NE(imps_contacts_find_group(a->contacts, 41), nullptr);  // no group id: nothing deleted
    host.Feed(
        "<iq type='set'><query xmlns='jabber:iq:group'><item action='delete' group='41'/></query></iq>");
    EXPECT_EQ(imps_contacts_find_group(a->contacts, 41), nullptr);
    // The members of a deleted group are not lost; they move to group 0.
    EXPECT_EQ(Jids(a, 0), std::vector<std::string>{"7@krvn"});
}

TEST_F(Roster, MoveCopyAndTheirPushes) {
    host.Feed(std::string(kStreamHeader) +
              "<iq type='result' addition='0' last='1'><query xmlns='jabber:iq:group'>"
              "<item id='2' name='A'/><item id='5' name='B'/><item id='9' name='C'/></query></iq>"
              "<iq type='result' addition='0' last='1'><query xmlns='jabber:iq:roster'>"
              "<item jid='8@krvn' l='P8' subscription='both'><group>2;5</group></item></query></iq>");
    // Throws away whatever the two listings made the agent send, so the comparisons start empty.
    Sent();
    imps_move_buddy_by_group_id(a, "8@krvn", 9, 2);
    // The request carries the complete new group list: from 2;5 the source 2 is taken out and the
    // target 9 added, which gives 5;9.
    EXPECT_EQ(Sent(),
              "<iq type='set' massopt='1'><query xmlns='jabber:iq:roster' type='group'>"
              "<item jid='8@krvn' l='P8'><group>5;9</group></item></query></iq>");
    imps_move_buddy_by_group_id(a, "8@krvn", 9, 9);
    // Source and target are the same group, so there is nothing to ask for.
    EXPECT_EQ(Sent(), "");
    imps_copy_buddy_by_group_id(a, "8@krvn", -1);
    // Group -1 is left out of the list that is sent, and the groups the contact already has stay
    // in it.
    EXPECT_EQ(Sent(),
              "<iq type='set' massopt='1'><query xmlns='jabber:iq:roster'>"
              "<item jid='8@krvn' l='P8'><group>2;5;</group></item></query></iq>");
    imps_remove_buddy_from_group(a, "8@krvn", 5);
    // The local list still holds groups 2 and 5, since no push has answered the earlier requests.
    // Without 5 that leaves 2.
    EXPECT_EQ(Sent(),
              "<iq type='set' massopt='1'><query xmlns='jabber:iq:roster'>"
              "<item jid='8@krvn' l='P8'><group>2</group></item></query></iq>");
    // A writable array and not a literal, because the call edits the text in place: negative
    // groups are cut out, and "4;-1;7" becomes "4;7".
    char list[] = "4;-1;7";
    imps_roster_group_request(a, "8@krvn", list, 0);
    EXPECT_STREQ(list, "4;7");
    Sent();
    // The service's answer to the move: the buddy leaves 2 and is filed in 5 and 9.
    Take();
    // A push of type group states all groups of the contact, so group 2, which is missing from it,
    // loses the contact.
    host.Feed(
        "<iq type='set'><query xmlns='jabber:iq:roster' type='group' version='r9'>"
        "<item jid='8@krvn' subscription='both'><group>5;9</group></item></query></iq>");
    EXPECT_TRUE(Jids(a, 2).empty());
    EXPECT_EQ(Jids(a, 5), std::vector<std::string>{"8@krvn"});
    EXPECT_EQ(Jids(a, 9), std::vector<std::string>{"8@krvn"});
    // Both groups share one contact record, and its count equals the number of groups it is filed
    // in.
    EXPECT_EQ(imps_find_buddy(a, "8@krvn")->buddy->ref_count, 2);
    EXPECT_EQ(imps_contacts_find_group(a->contacts, 9)->flag, IMPS_GROUP_OTHER);
    EXPECT_STREQ(a->roster_version, "r9");
}

TEST_F(Roster, BlockUnblockAndTheirPushes) {
    host.Feed(std::string(kStreamHeader) +
              "<iq type='result' addition='0' last='1'><query xmlns='jabber:iq:roster'>"
              "<item jid='8@krvn' l='P8' subscription='both'/></query></iq>");
    Sent();
    imps_block_user(a, "8@krvn", nullptr, nullptr);
    // The contact first sees us go offline, and then the service is asked to block. A contact on
    // the list is named by address and pool.
    EXPECT_EQ(Sent(),
              "<presence type='unavailable' to='8@krvn'/>"
              "<iq type='set'><query xmlns='jabber:iq:roster'><item jid='8@krvn' l='P8' action='block'/>"
              "</query></iq>");
    // Without an address the fid has to name the person, and the request goes to the blacklist
    // query instead of the roster.
    imps_unblock_user(a, nullptr, "1001", nullptr);
    EXPECT_EQ(Sent(),
              "<iq type='set'><query xmlns='jabber:iq:blacklist'><item fid='1001' action='unblock'/>"
              "</query></iq>");
    host.Feed(
        "<iq type='set'><query xmlns='jabber:iq:roster'><item jid='8@krvn' action='block'/>"
        "<item jid='6@krvn' action='block'/></query></iq>");
    // The flag becomes 1 + 4 = 5: the contact stays a friend and gains the blocked bit.
    EXPECT_EQ(imps_find_buddy(a, "8@krvn")->buddy->flag, 5u);
    // Someone who is on no list is filed in group -1 when blocked, whereas 8@krvn stays where it
    // was.
    EXPECT_EQ(Jids(a, -1), std::vector<std::string>{"6@krvn"});
    host.Feed(
        "<iq type='set'><query xmlns='jabber:iq:roster'><item jid='8@krvn' action='unblock'/></query></iq>");
    // Unblocking takes the 4 away again and leaves the friend bit.
    EXPECT_EQ(imps_find_buddy(a, "8@krvn")->buddy->flag, 1u);
    EXPECT_EQ(imps_find_buddy(a, "8@krvn")->buddy->blocked, 0);
    // A block item that cannot be applied as a filing is skipped; the next item still is.
    host.Feed(
        "<iq type='set'><query xmlns='jabber:iq:roster'>"
        "<item jid='8@krvn' subscription='both' block='1'><group>-1</group></item>"
        "<item jid='12@krvn' subscription='both'><group>0</group></item></query></iq>");
    EXPECT_EQ(imps_find_buddy(a, "8@krvn")->buddy->blocked, 1);
    // One push may carry several items, and the second is still filed after the first could not
    // be.
    EXPECT_NE(imps_find_buddy(a, "12@krvn"), nullptr);
}

TEST_F(Roster, SubscriptionRequestsAndConfirmations) {
    host.Feed(std::string(kStreamHeader));
    // Answer code 0 refuses: one presence goes out, with the pool but without a group or a roster
    // request.
    imps_confirm_subscription(a, 0, "77@ean.krvn", nullptr, nullptr, 0, "T7", nullptr);
    EXPECT_EQ(Sent(), "<presence type='unsubscribed' to='77@ean.krvn' tl='T7' localname=''/>");
    // For a PE address an acceptance is one presence that carries the local name and the group
    // itself.
    imps_confirm_subscription(a, 3, "77@ean.krvn", nullptr, nullptr, 1, nullptr, "Sev");
    EXPECT_EQ(Sent(),
              "<presence type='subscribed' to='77@ean.krvn' localname='Sev'><group>3</group></presence>");
    // For a main address an acceptance takes two stanzas: the presence, and a roster request that
    // adds the contact by fid with local name and group.
    imps_confirm_subscription(a, 40, "7@krvn", "1007", nullptr, 3, "T", "Sev");
    EXPECT_EQ(Sent(),
              "<presence type='subscribed' to='7@krvn' tl='T'><status></status></presence>"
              "<iq type='set'><query xmlns='jabber:iq:roster'><item action='add' fid='1007' localname='Sev'>"
              "<status/><group>40</group></item></query></iq>");
    imps_send_subscribe(a, "7@krvn", "hello");
    // The own fid travels with the request, so the other side can tell the number as well as the
    // address.
    EXPECT_EQ(Sent(),
              "<presence type='subscribe' to='7@krvn' massopt='1'><status>hello</status><fid>555</fid>"
              "</presence>");
    // The service's push makes the pending contact a friend: notification 30.
    host.Feed(
        "<iq type='set'><query xmlns='jabber:iq:roster'><item jid='7@krvn' subscription='none' "
        "ask='subscribe'><group>0</group></item></query></iq>");
    // Subscription none together with ask subscribe means that our request is still open.
    EXPECT_EQ(imps_find_buddy(a, "7@krvn")->buddy->flag, static_cast<uint32_t>(IMPS_BUDDY_PENDING));
    Take();
    host.Feed(
        "<iq type='set'><query xmlns='jabber:iq:roster'><item jid='7@krvn' subscription='both'>"
        "<group>0</group></item></query></iq>");
    // The notification comes between prepare and update, so a listener hears of the new friend
    // before the list is announced as changed.
    EXPECT_EQ(Take(), (std::vector<std::string>{"prepare 1", "notify 30 7@krvn", "update 1"}));
    // A relation ended by a push leaves the list.
    host.Feed(
        "<iq type='set'><query xmlns='jabber:iq:roster'><item jid='7@krvn' subscription='from'/>"
        "</query></iq>");
    // With "from" the contact may see us but we no longer see the contact, which ends the relation
    // for this list.
    EXPECT_EQ(imps_find_buddy(a, "7@krvn"), nullptr);
}

TEST_F(Roster, DeletePushesAndPersonalRenames) {
    host.Feed(std::string(kStreamHeader) +
              "<iq type='result' addition='0' last='1'><query xmlns='jabber:iq:roster'>"
              "<item jid='8@krvn' fid='1008' subscription='both'/></query></iq>"
              "<iq type='result' from='ean.krvn' addition='0' last='1'><query xmlns='jabber:iq:roster'>"
              "<item jid='13900000009@ean.krvn' subscription='both'/></query></iq>");
    // The item has no mobile number attribute; the number is taken from the part of the address
    // before the @.
    EXPECT_STREQ(imps_find_buddy(a, "13900000009@ean.krvn")->buddy->tid, "13900000009");
    Take();
    host.Feed(
        "<iq type='set'><query xmlns='jabber:iq:roster'><item jid='8@krvn' action='delete'/></query></iq>");
    // The deletion is reported with address and fid as text, because the contact itself is gone
    // from the list afterwards.
    EXPECT_EQ(Take(), (std::vector<std::string>{"prepare 1", "notify 36 8@krvn,1008,-,", "update 1"}));
    EXPECT_EQ(imps_find_buddy(a, "8@krvn"), nullptr);
    // A personal address replaced by a new one: the one-to-one session follows it.
    imps_dorlan_session* s = imps_dorlan_session_add(a);
    // A one-to-one session uses the other person's address as its id, so a changed address has to
    // be replaced in the id and in the participant.
    imps_dorlan_session_set_id(a, s, "13900000009@ean.krvn");
    imps_dorlan_session_add_participant(a, s, "13900000009@ean.krvn", nullptr, nullptr, 0);
    host.Feed(
        "<iq type='set' from='ean.krvn'><query xmlns='jabber:iq:roster' version='pv2'>"
        "<item jid='2009@ean.krvn' prev-jid='13900000009@ean.krvn' type='1' action='add' "
        "subscription='both'/></query></iq>");
    EXPECT_STREQ(s->id, "2009@ean.krvn");
    // The session object stays the same, so pointers to it remain good through the change.
    EXPECT_STREQ(s->participants->jid, "2009@ean.krvn");
    // The PE roster has its own version, apart from that of the main roster.
    EXPECT_STREQ(a->pe_roster_version, "pv2");
    ASSERT_NE(imps_find_buddy(a, "2009@ean.krvn"), nullptr);
    const std::vector<std::string> events = Take();
    // The two events are looked up one by one because their place among the other events of this
    // push is not part of the check.
    EXPECT_NE(std::find(events.begin(), events.end(), "presence 2009@ean.krvn 0/0 mask 0 count 0"),
              events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "notify 18 <data>"), events.end());
}

TEST_F(Roster, MalformedOrForeignPushesAreIgnored) {
    host.Feed(std::string(kStreamHeader) +
              "<iq type='result' addition='0' last='1'><query xmlns='jabber:iq:roster'>"
              "<item jid='8@krvn' subscription='both'><group>0</group></item></query></iq>");
    Take();
    Sent();
    // The stanzas fall into two groups: pushes from a sender that may not change the lists, and
    // pushes from the service that name unknown entries, lack attributes or carry overlong texts.
    const std::string stanzas[] = {
        // From a contact rather than the service: refused.
        "<iq type='set' from='evil@krvn/pc'><query xmlns='jabber:iq:roster'><item jid='8@krvn' "
        "action='delete'/>"
        "</query></iq>",
        "<iq type='set' from='evil@krvn'><query xmlns='jabber:iq:group'><item action='delete' "
        "group='0'/></query></iq>",
        "<iq type='set' from='x@evil.example'><query xmlns='jabber:iq:rosterinfo'><item jid='8@krvn' "
        "nickname='z'/>"
        "</query></iq>",
        "<iq type='set' from='evil.example'><query xmlns='jabber:iq:selfroster'><item "
        "jid='8@krvn'/></query></iq>",
        // Unknown ids and addresses, missing attributes, oversized texts.
        "<iq type='set'><query xmlns='jabber:iq:roster'><item action='delete'/></query></iq>",
        "<iq type='set'><query xmlns='jabber:iq:roster'><item jid='99@krvn' action='unblock'/></query></iq>",
        "<iq type='set'><query xmlns='jabber:iq:group'><item action='rename' group='77' name='x'/>"
        "<item action='create'/></query></iq>",
        "<iq type='set'><query xmlns='jabber:iq:group'><item action='rename' group='0' name='" +
            std::string(5000, 'n') + "' gbcode='" + std::string(300, 'g') + "'/></query></iq>",
        "<iq type='result'><query xmlns='jabber:iq:employeeinfo'><item jid='none@krvn' "
        "name='n'/></query></iq>",
        "<iq type='result'><query xmlns='jabber:iq:employee'><item jid='z@krvn' did='3' action='delete'/>"
        "</query></iq>",
        "<iq type='result'><query xmlns='jabber:iq:rosterinfo'><item nickname='no jid'/></query></iq>",
        "<presence from='nobody@krvn' type='available'><impresa>x</impresa></presence>",
        "<presence type='available'/>",
        "<iq type='set'><query xmlns='jabber:iq:newgroup'><item oldgroup='missing' "
        "newgroup='x'/></query></iq>",
    };
    for (const std::string& s : stanzas) {
        // All go to one agent without checks in between; whatever was wrongly applied would show
        // in the final state below.
        host.Feed(s);
    }
    EXPECT_EQ(Jids(a, 0).size(), 1u);
    EXPECT_EQ(imps_find_buddy(a, "8@krvn")->buddy->nickname, nullptr);
    const imps_group* g0 = imps_contacts_find_group(a->contacts, 0);
    // An overlong name is cut to 200 characters and the code to 15; the rename itself is carried
    // out.
    EXPECT_EQ(std::string(g0->name).size(), 200u);
    EXPECT_EQ(std::string(g0->gbcode).size(), 15u);
    // Details for or the deletion of an unknown person must not create an entry.
    EXPECT_EQ(a->ent_contacts->buddy_count, 0);
    EXPECT_EQ(a->ctm_contacts->buddy_count, 0);
    EXPECT_EQ(imps_find_buddy(a, "99@krvn"), nullptr);
    // Not one of these stanzas is answered, not even with an error.
    EXPECT_TRUE(Sent().empty());
}

TEST_F(Roster, ProbeTickSendsOneProbeToTheFirstStranger) {
    a->ticks = 10;
    imps_buddy_ref* ref = imps_buddy_new("s@krvn", nullptr, 1);
    // The pool of the stranger should appear as the tl attribute of the probe.
    imps_str_set(&ref->buddy->pool, "S1");
    // Group -2 holds the strangers, whose presence has to be asked for.
    imps_contacts_insert_ref(a->contacts, ref, imps_contacts_find_group(a->contacts, -2));
    imps_probe_tick(a);
    EXPECT_EQ(Sent(), "");  // no roster yet: the probe is given up
    EXPECT_EQ(a->contacts->probe_done, 1);
    // Clears the mark by hand, since the early attempt above counted as done, and then pretends
    // that the roster has come in.
    a->contacts->probe_done = 0;
    a->contacts->roster_arrived = 1;
    imps_probe_tick(a);
    EXPECT_EQ(Sent(), "<presence type='probe' to='s@krvn' tl='S1'/>");
    a->ticks += 5;
    imps_probe_tick(a);
    imps_probe_tick(a);
    // Time has moved on and two more ticks have run, but the probe is not repeated.
    EXPECT_EQ(Sent(), "");
}

TEST_F(Roster, OwnPresences) {
    host.Feed(kStreamHeader);
    // The values 10, 3 and 2048 appear in the presences below as capability, device and largest
    // file. The capability is written as eight hexadecimal digits, so 10 becomes 0000000a.
    imps_set_capability(a, 10, 3, 2048);
    imps_str_set(&a->self->nickname, "Me");
    imps_str_set(&a->self->wid, "W");
    imps_set_my_presence(a, 3, "out");
    // Details that are not set, such as portrait and name, still go out as empty elements.
    EXPECT_EQ(Sent(),
              "<presence type='available'><show>away</show><xshow>out</xshow><fid>555</fid><nickname>Me</nickname>"
              "<portrait/><impresa/><wid>W</wid><name/><email/>"
              "<device>3</device><capability>0000000a</capability><maxfile>2048</maxfile></presence>");
    imps_str_set(&a->pe_self_pool, "PL");
    imps_str_set(&a->pe_self->portrait, "9");
    imps_str_set(&a->self->sms_left, "1.0.0");
    imps_pe_set_my_presence(a, 0, nullptr);
    // Show 0 is sent as unavailable and has no show element. The PE presence is addressed to the
    // own PE address and uses the portrait of the PE card.
    EXPECT_EQ(Sent(),
              "<presence type='unavailable' to='555@ean.krvn' tl='PL'><fid>555</fid><impresa/><portrait>9</portrait>"
              "<sms>0</sms><device>3</device><capability>0000000a</capability><maxfile>2048</maxfile></presence>");
    // Invisible on the PE account also leaves each PE cluster.
    for (const char* id : {"e1@cluster.ean.krvn", "e2@cluster.ean.krvn"}) {
        imps_clusterlist_add(a->pe_clusters, id, nullptr, nullptr, 0, 0, 3, "", nullptr, nullptr, 0);
    }
    imps_pe_set_my_presence(a, 7, nullptr);
    const std::string sent = Sent();
    // The 11 skips the closing tag </presence> of the first stanza, so the comparison starts at
    // the second one and covers one departure for each cluster.
    EXPECT_EQ(sent.substr(sent.find("</presence>") + 11),
              "<presence type='unavailable' to='e1@cluster.ean.krvn'><device>3</device></presence>"
              "<presence type='unavailable' to='e2@cluster.ean.krvn'><device>3</device></presence>");
    // The mail subscription carries the stored status text and the own card.
    imps_str_set(&a->params.xshow, "busy");
    imps_str_set(&a->self->level, "4");
    imps_subscribe_unread_email(a);
    EXPECT_EQ(Sent(),
              "<presence type='available' to='mail.krvn' fid='555'><show>online</show><xshow>busy</xshow>"
              "<nickname>Me</nickname><impresa/><level>4</level><device>3</device>"
              "<capability>0000000a</capability></presence>");
    // Text that is not hexadecimal counts as no capabilities. Upper and lower case digits are read
    // alike.
    EXPECT_EQ(imps_parse_capability("zz"), 0u);
    EXPECT_EQ(imps_parse_capability("0000000A"), 10u);
}

TEST_F(Roster, OwnAccountsAndOtherServices) {
    host.Feed(std::string(kStreamHeader) +
              "<presence from='msn.gateway'><show>away</show></presence>"
              "<presence from='me@krvn/pc' type='available'><error code='409'>conflict</error></presence>");
    // The presence of a gateway is kept in a status table and not on a contact list: away is
    // stored as 3.
    EXPECT_EQ(a->im_status[1], 3);
    // A conflict on the own address goes to the error callback, with the resource cut off the
    // address.
    EXPECT_EQ(host.errors, std::vector<std::string>{"me@krvn 409 conflict"});
}

}  // namespace

namespace {

// What the self-managed roster push reported.
std::string g_ctm_update;

TEST_F(Roster, ClientAndSelfManagedDirectories) {
    // Replaces the notification callback from the fixture, since the payload of this type has to
    // be read field by field. That happens inside the call, and the result is copied into a
    // string, so nothing depends on how long the payload lives.
    imps_agent_set_notification_cb(a, [](int type, void* data, void*) {
        g_events.push_back("notify " + std::to_string(type));
        if (type == IMPS_NOTIFY_CTM_BUDDY_UPDATE) {
            const auto* u = static_cast<const imps_ctm_buddy_update*>(data);
            g_ctm_update =
                std::string(u->action) + " buddies " + std::to_string(u->buddy_count) + " old " + u->old_id;
            for (int i = 0; i < u->error_count; ++i) {
                const imps_ctm_buddy_error& e = u->errors[i];
                // An error prints its five fields with slashes between them, so missing values
                // remain visible as empty places: "77////9" has a fid and a did.
                g_ctm_update += std::string(" ") + e.fid + "/" + e.mp + "/" + e.email + "/" + e.localname + "/" + e.did;
            }
        }
    });
    host.Feed(std::string(kStreamHeader) +
              "<iq type='result' addition='0' last='1'><query xmlns='jabber:iq:clientemployee' version='c1'>"
              "<item jid='c1@krvn' did='3' subscription='both'/><item jid='c2@krvn' did='3' block='1' "
              "subscription='both'/></query></iq>"
              "<iq type='result' addition='0'><query xmlns='jabber:iq:clientroster'>"
              "<item jid='m1@krvn' subscription='none'><group>8</group></item></query></iq>");
    EXPECT_EQ(imps_ent_contacts_get_buddy(a->cnt_contacts, "c1@krvn")->relation, 1);
    // Both items have the same subscription; the block attribute turns the relation from 1 into 4.
    EXPECT_EQ(imps_ent_contacts_get_buddy(a->cnt_contacts, "c2@krvn")->relation, 4);
    EXPECT_STREQ(a->cnt_emp_version, "c1");
    EXPECT_EQ(imps_ent_contacts_get_buddy(a->ctm_contacts, "m1@krvn")->buddy_type, 2);
    // A push: one contact moved to another group, one add the service refused.
    host.Feed(
        "<iq type='set'><query xmlns='jabber:iq:selfroster' type='group'>"
        "<item jid='m1@krvn'><group>9</group></item>"
        "<item action='false' fid='77'><group>9</group></item></query></iq>");
    // A move arrives as "add" with the former group 8 as old id. The item with action false is not
    // counted as a contact but listed as an error, with its group in the last field.
    EXPECT_EQ(g_ctm_update,
              "add buddies 1 old 8 77////9");
    host.Feed(
        "<iq type='set'><query xmlns='jabber:iq:selfroster' type='del'><item jid='m1@krvn'/></query></iq>");
    // A deletion names the contact but has no former group, so the text ends after "old".
    EXPECT_EQ(g_ctm_update, "delete buddies 1 old ");
    EXPECT_NE(imps_ent_contacts_get_buddy(a->ctm_contacts, "m1@krvn"), nullptr);  // the host removes it
    // Enterprise-wide powers: only what the answer carries changes.
    host.Feed("<iq type='result'><query xmlns='jabber:iq:glbpower'><meet>0</meet></query></iq>");
    EXPECT_EQ(a->glbpower.meet, 0u);
    // A power that the answer does not mention keeps its value 1.
    EXPECT_EQ(a->glbpower.plus, 1u);
    EXPECT_EQ(g_events.back(), "notify 76");
}

TEST_F(Roster, DirectoryPersonGoingOffline) {
    // The person is put into the directory directly, in department 5 and without a roster entry,
    // so just the directory callback can fire.
    imps_ent_buddy* p = imps_ent_contacts_update_buddy(a->ent_contacts, "1@krvn", "5", "0", "update");
    host.Feed(std::string(kStreamHeader) +
              "<presence from='1@krvn' type='available'><capability>3</capability><ims_user>sip:1</ims_user>"
              "</presence>");
    EXPECT_EQ(a->ent_contacts->online_count, 1);
    EXPECT_EQ(p->caps, 3u);
    Take();
    host.Feed("<presence from='1@krvn' type='unavailable'/>");
    EXPECT_EQ(a->ent_contacts->online_count, 0);
    // Going offline also clears what the person's client announced: capabilities and ims_user.
    EXPECT_EQ(p->caps, 0u);
    EXPECT_EQ(p->ims_user, nullptr);
    // The pair shows new 0 and old 1, the value an available presence without a show element had
    // set. Mask 512 stands for the ims_user that went away.
    EXPECT_EQ(Take(), std::vector<std::string>{"ent presence 1@krvn 0/1 mask 512"});
}

}  // namespace

namespace {

TEST_F(Roster, PersonalPresenceAndMobileChange) {
    host.Feed(std::string(kStreamHeader) +
              "<iq type='result' from='ean.krvn' addition='0' last='1'><query xmlns='jabber:iq:roster'>"
              "<item jid='77@ean.krvn' subscription='both'/></query></iq>"
              "<iq type='result' addition='0' last='1'><query xmlns='jabber:iq:roster'>"
              "<item jid='8@krvn' mp='13900000008' subscription='both'/></query></iq>");
    imps_buddy_ref* pe = imps_find_buddy(a, "77@ean.krvn");
    ASSERT_NE(pe, nullptr);
    // A portrait must be present beforehand, as the test is about a presence that takes it away.
    imps_str_set(&pe->buddy->portrait, "old");
    Take();
    host.Feed(
        "<presence from='77@ean.krvn/m' type='available'><show>dnd</show><portrait>0</portrait>"
        "<sms>0</sms><device>80</device></presence>");
    // A portrait of "0" means that there is none, so the old one is emptied.
    EXPECT_STREQ(pe->buddy->portrait, "");
    EXPECT_EQ(pe->buddy->presence, 5);
    EXPECT_EQ(pe->buddy->device, 80);
    EXPECT_STREQ(pe->buddy->sms, "");  // "0" is no SMS state
    // The mask is 8 for the portrait plus 128 for the sms, 136 in all. The change to dnd shows in
    // 5/0.
    EXPECT_EQ(Take(), std::vector<std::string>{"presence 77@ean.krvn 5/0 mask 136 count 1"});
    host.Feed(
        "<presence from='8@krvn' type='unavailable'><oldmp>13900000008</oldmp><newmp>13900000009</newmp>"
        "</presence>");
    EXPECT_STREQ(imps_find_buddy(a, "8@krvn")->buddy->tid, "13900000009");
    // The contact is found by the old mobile number, and mask 1024 reports the new one. The show
    // pair stays 0/0.
    EXPECT_EQ(Take(), std::vector<std::string>{"presence 8@krvn 0/0 mask 1024 count 0"});
}


// After the sign-in answer: the voice server from "poc", the upload address from "uploadfileurl" (else the
// default on the service host), and the codec mark of media links from the agent's voice flag.
TEST(SignInAnswer, SetsTheVoiceServerUploadAddressAndCodec) {
    // A row holds the config text of the sign-in answer and the agent's voice flag, followed by
    // the expected addresses. A null voice host means that none was set.
    struct Case {
        const char* name;
        const char* config;
        uint8_t voiceFlag;
        const char* uploadBase;
        const char* voiceHost;
        int voicePort;
    };
    const Case cases[] = {
        {"configured upload address", "<uploadfileurl>http://up.example.net:9090/j2up.do</uploadfileurl>", 1,
         "http://up.example.net:9090/j2up.do/", nullptr, 0},
        {"default upload address", "<poc>10.0.0.5:4000</poc>", 0, "http://srv.example.net:8080/j2up.do/",
         "10.0.0.5", 4000},
        {"poc without a port separator", "<poc>10.0.0.5</poc>", 1, "http://srv.example.net:8080/j2up.do/", nullptr,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a new agent, so no address from the row before can satisfy the checks.
        ScriptedHost host;
        imps_agent* a = host.agent();
        imps_str_set(&a->server_host, "srv.example.net");
        a->voice_flag = c.voiceFlag;
        const std::string answer = std::string("<results><config>") + c.config + "</config></results>";
        int err = 0;
        iks* tree = iks_tree(answer.c_str(), answer.size(), &err);
        ASSERT_NE(tree, nullptr);
        // The tree is about to be replaced, and the agent holds the one pointer to it, so it must
        // be deleted first or it would leak. The new tree then belongs to the agent.
        if (a->dispatch_tree != nullptr) {
            iks_delete(a->dispatch_tree);
        }
        a->dispatch_tree = tree;
        imps_packet pak{};
        pak.subtype = IMPS_TYPE_RESULT;
        imps_after_auth(a, &pak);
        // The configured address gains a closing slash. Without one the address is built from the
        // service host, port 8080 and j2up.do.
        EXPECT_STREQ(a->upload_base_url, c.uploadBase);
        // A poc value without a colon gives neither host nor port. EXPECT_STREQ treats two null
        // pointers as equal, so the null rows compare properly.
        EXPECT_STREQ(a->voice_server_host, c.voiceHost);
        EXPECT_EQ(a->voice_server_port, c.voicePort);
        // The voice flag is handed on unchanged, and from then on it decides how media links are
        // parsed.
        EXPECT_EQ(a->upload_url->codec_mark, c.voiceFlag);
    }
}

}  // namespace

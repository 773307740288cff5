// Clusters: the model, the membership conversation with both cluster services and what the host is told.
#include "pylink/imps/imps_cluster.h"
#include "pylink/imps/imps_cluster_category.h"
#include "pylink/imps/imps_cluster_msg.h"
#include "pylink/imps/imps_message.h"
#include "pylink/imps/imps_cluster_proto.h"
#include "pylink/imps/imps_ent.h"
#include "pylink/imps/imps_ent_contacts.h"
#include "pylink/imps/imps_tg.h"
#include "pylink/imps/imps_util.h"
#include "pylink/imps/imps_vcard.h"
#include "tests/pylink/support/ScriptedHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <string>
#include <vector>

namespace pylink_test {
namespace {

using Reports = std::vector<ClusterReport>;
using Notes = std::vector<std::pair<int, std::string>>;

// Runs an agent against a scripted host that records cluster reports, notifications and sent
// stanzas. Tests feed XML as the server would send it and compare these records, so what a step
// leaves unread shows up in the next comparison.
class Clusters : public ::testing::Test {
protected:
    void SetUp() override {
        host.SignIn();
        // The two pools differ so that expected stanzas show which service was meant: where the
        // pool is sent as fl, main requests carry P and PE requests carry PP.
        imps_str_set(&agent->self_pool, "P");
        imps_str_set(&agent->pe_self_pool, "PP");
        // Requests fall back to this name when the caller gives no nickname, which is where
        // nickname='Me' in the expected stanzas comes from.
        imps_str_set(&agent->login_name, "Me");
    }
    // Feeds a stanza and returns what was sent in answer.
    std::string Feed(const std::string& xml) {
        host.Feed(xml);
        return host.TakeSent();
    }
    imps_cluster* Main(const char* id) { return imps_clusterlist_find(agent->clusters, id); }
    imps_cluster* Pe(const char* id) { return imps_clusterlist_find(agent->pe_clusters, id); }
    // Two main clusters (c1 owned, c2 joined) and one PE cluster, reports and sends cleared.
    void ThreeClusters() {
        Feed("<iq type='result' from='cluster.krvn'><query xmlns='jabber:x:clusterlist'>"
             "<item jid='c1@cluster.krvn' name='One' subscription='owner' p='p1' online='3/9'/>"
             "<item jid='c2@cluster.krvn' name='Two' subscription='member' sms='0'/></query></iq>");
        Feed("<iq type='result' from='cluster.ean.krvn'><query xmlns='jabber:x:clusterlist'>"
             "<item jid='e1@cluster.ean.krvn' name='Pe' subscription='owner' p='pe1'/></query></iq>");
        // The list answers raise reports of their own. Clearing them lets a test compare complete
        // lists of its own events. What was sent needs no clearing, as Feed has already taken it.
        host.cluster_reports.clear();
        host.notifications.clear();
    }
    // Must stay above agent: members are initialised in declaration order, and the initialiser of
    // agent calls the host.
    ScriptedHost host;
    imps_agent* agent = host.agent();
};

TEST_F(Clusters, ListAnswerReportsOnceAndAnnouncesEveryCluster) {
    // The answer mixes an owner with many attributes, a member with SMS switched off, a pending
    // membership and an item without an address. The last one is skipped, which leaves a count of
    // 3.
    const std::string sent =
        Feed("<iq type='result' from='cluster.krvn'><query xmlns='jabber:x:clusterlist'>"
             "<item jid='c1@cluster.krvn' name='One' subscription='owner' p='p1' online='3/9' order-id='4'>"
             "<group>G</group></item>"
             "<item jid='c2@cluster.krvn' name='Two' subscription='member' sms='0'/>"
             "<item jid='c3@cluster.krvn' name='Three' subscription='pending'/><item name='no jid'/></query></iq>");
    // One report covers the whole answer and names its last cluster. The first number of a report
    // is 1 for the main list, 2 for the PE list and 0 for events of a single cluster.
    EXPECT_EQ(host.cluster_reports, (Reports{{1, 3, "c3@cluster.krvn", ""}}));
    EXPECT_EQ(agent->clusters->cluster_count, 3);
    const imps_cluster* c1 = Main("c1@cluster.krvn");
    // The subscription 'owner' becomes privilege 7; 'member' becomes 3.
    EXPECT_EQ(c1->privilege, 7);
    // The online attribute holds two numbers, '3/9', and the total is the one after the slash.
    EXPECT_EQ(c1->online_total, 9);
    EXPECT_EQ(c1->order_id, 4);
    EXPECT_STREQ(c1->group, "G");
    EXPECT_EQ(Main("c2@cluster.krvn")->recv_sms, 0);
    // This item has no msg attribute, so the value is a default: messages are received unless the
    // service says otherwise. The sms='0' beside it is an explicit choice.
    EXPECT_EQ(Main("c2@cluster.krvn")->recv_msg, 1);
    // The pending cluster's card is fetched; the others are announced and asked for members.
    EXPECT_EQ(sent,
              "<iq type='get' to='c3@cluster.krvn' fl='P' fid='555'><query xmlns='jabber:x:clustervcard'/></iq>"
              "<presence type='available' to='c1@cluster.krvn' from='me@krvn'><show>online</show>"
              "<show>online</show><capability>00000000</capability></presence>"
              "<iq type='get' to='c1@cluster.krvn' fl='P' fid='555'><query xmlns='jabber:x:clustermember' "
              "refresh='1'/></iq>"
              "<presence type='available' to='c2@cluster.krvn' from='me@krvn'><show>online</show>"
              "<show>online</show><capability>00000000</capability></presence>"
              "<iq type='get' to='c2@cluster.krvn' fl='P' fid='555'><query xmlns='jabber:x:clustermember' "
              "refresh='1'/></iq>");
    // A second answer announces nothing again.
    EXPECT_EQ(Feed("<iq type='set' from='cluster.krvn'><query xmlns='jabber:x:clusterlist'>"
                   "<item jid='c1@cluster.krvn' desc='d'/></query></iq>"),
              "");
    // The pointer was taken before the second answer and still shows the new description, so an
    // answer updates a known cluster in place and does not replace its record.
    EXPECT_STREQ(c1->description, "d");
}

TEST_F(Clusters, EachEventOfAnAnswerIsReportedWithItsCluster) {
    ThreeClusters();
    // One stanza carries four different actions and one item without an action. c2 appears twice,
    // so its second item meets the state that the first one left.
    const std::string sent =
        Feed("<iq type='set' from='cluster.krvn'><query xmlns='jabber:x:clusterlist'>"
             "<item action='delete' jid='c1@cluster.krvn'/>"
             "<item action='add' jid='c9@cluster.krvn' name='Nine' subscription='member'/>"
             "<item action='update' jid='c2@cluster.krvn' subscription='admin'/>"
             "<item action='self-delete' jid='c2@cluster.krvn' subscription='none'/>"
             "<item jid='c4@cluster.krvn' name='Four' subscription='member'/></query></iq>");
    // The codes follow the actions in document order: delete 6, add 4, update 7, self-delete 10.
    // An item without an action is an ordinary list entry and gives 3. Unlike a plain list answer,
    // every action gets its own report.
    EXPECT_EQ(host.cluster_reports, (Reports{{1, 6, "c1@cluster.krvn", ""},
                                             {1, 4, "c9@cluster.krvn", ""},
                                             {1, 7, "c2@cluster.krvn", ""},
                                             {1, 10, "c2@cluster.krvn", ""},
                                             {1, 3, "c4@cluster.krvn", ""}}));
    // The 3 is what c2 had as a member, before the update made it an admin. The self-delete after
    // that does not overwrite it.
    EXPECT_EQ(Main("c2@cluster.krvn")->last_privilege, 3);
    EXPECT_EQ(Main("c9@cluster.krvn")->privilege, 3);
    // Just c9, which came with action='add', is announced and asked for its members; c4 is
    // reported but nothing is sent for it. The second show carries the subscription here, whereas
    // a list answer repeats 'online'.
    EXPECT_EQ(sent,
              "<presence type='available' to='c9@cluster.krvn' from='me@krvn'><show>online</show>"
              "<show>member</show><capability>00000000</capability></presence>"
              "<iq type='get' to='c9@cluster.krvn' fl='P' fid='555'><query xmlns='jabber:x:clustermember' "
              "refresh='1'/></iq>");
    // The library leaves removal to the host.
    EXPECT_NE(Main("c1@cluster.krvn"), nullptr);
}

TEST_F(Clusters, DismissalsOfUnknownClustersAreNotifiedOnce) {
    ThreeClusters();
    const std::string unknown = "<iq type='set' from='cluster.ean.krvn'><query xmlns='jabber:x:clusterlist'>"
                                "<item action='delete' jid='gone@cluster.ean.krvn' name='Gone'/></query></iq>";
    Feed(unknown);
    // The same dismissal again must add neither a note nor a report.
    Feed(unknown);
    Feed("<iq type='set' from='cluster.ean.krvn'><query xmlns='jabber:x:clusterlist'>"
         "<item action='delete' jid='e1@cluster.ean.krvn'/></query></iq>");
    Feed("<iq type='set' from='cluster.krvn'><query xmlns='jabber:x:clusterlist'>"
         "<item action='delete' jid='x@cluster.krvn' name='X' subscription='none'/></query></iq>");
    // Note 67 belongs to the PE service and 68 to the main one. Each text is the address and the
    // name from the item, as there is no cluster record to take them from.
    EXPECT_EQ(host.notifications, (Notes{{67, "gone@cluster.ean.krvn Gone"}, {68, "x@cluster.krvn X"}}));
    // The first unknown PE dismissal also gives a report without a cluster, shown as '-', so a
    // host must expect code 6 with no cluster. The main service's unknown dismissal leaves its
    // note alone.
    EXPECT_EQ(host.cluster_reports, (Reports{{2, 6, "-", ""}, {2, 6, "e1@cluster.ean.krvn", ""}}));
}

TEST_F(Clusters, OnlyTheClusterServicesMayChangeClusters) {
    ThreeClusters();
    // The payloads are of kinds the cluster services send; the senders are what is wrong: a user,
    // a user with a resource, and a domain that merely begins with cluster.krvn. A check by prefix
    // or substring would accept the third and add a member to c1.
    const char* stanzas[] = {
        "<iq type='set' from='eve@krvn'><query xmlns='jabber:x:clusterlist'><item action='delete' "
        "jid='c1@cluster.krvn'/></query></iq>",
        "<iq type='set' from='eve@krvn/r'><query xmlns='jabber:x:clusterrole'><item jid='c1@cluster.krvn' "
        "role='none'/></query></iq>",
        "<iq type='result' from='eve@cluster.krvn.evil'><query xmlns='jabber:x:clustermember'><item "
        "jid='x%c1@cluster.krvn' role='member'/></query></iq>",
        "<iq type='set' from='eve@krvn'><query xmlns='jabber:x:clusterauth'><item jid='a' status='s'/></query></iq>",
        "<iq type='result' from='eve@krvn'><query xmlns='jabber:x:clustercategory'><category>Z/Z</category>"
        "</query></iq>",
    };
    for (const char* xml : stanzas) {
        EXPECT_EQ(Feed(xml), "") << xml;
    }
    EXPECT_TRUE(host.cluster_reports.empty());
    EXPECT_TRUE(host.notifications.empty());
    // These two checks match the third and the fifth stanza, whose effect would show in the model
    // and not in a report.
    EXPECT_EQ(Main("c1@cluster.krvn")->member_count, 0);
    EXPECT_EQ(agent->clusters->categories, nullptr);
}

TEST_F(Clusters, MainMemberListsAddUpdateAndRemoveMembers) {
    ThreeClusters();
    // The third item has the role 'none' for someone who was never listed. It must not create a
    // member, so the count is 2.
    Feed("<iq type='result' from='c1@cluster.krvn'><query xmlns='jabber:x:clustermember'>"
         "<item jid='a%c1@cluster.krvn' fid='1' nickname='A' role='admin' icon='2' presence='1' p='pa'/>"
         "<item jid='b%c1@cluster.krvn' fid='2' nickname='B' role='member' type='1'/>"
         "<item jid='n%c1@cluster.krvn' role='none'/></query></iq>");
    imps_cluster* c1 = Main("c1@cluster.krvn");
    EXPECT_EQ(c1->member_count, 2);
    const imps_member* a = imps_cluster_find_member(c1, "a%c1@cluster.krvn");
    EXPECT_EQ(a->role, 1);
    EXPECT_EQ(a->icon, 2);
    EXPECT_EQ(a->status, 1);
    // The item's type='1' is what this getter answers from; a has no type attribute.
    EXPECT_EQ(imps_member_belong_to_krvn(imps_cluster_find_member(c1, "b%c1@cluster.krvn")), 1);
    // Both members are removed by role='none'. The pointer a must not be used after this feed,
    // since its member leaves the list.
    Feed("<iq type='set' from='c1@cluster.krvn'><query xmlns='jabber:x:clustermember'>"
         "<item jid='a%c1@cluster.krvn' role='none' action='self-delete'/><item jid='b%c1@cluster.krvn' "
         "role='none'/></query></iq>");
    EXPECT_EQ(c1->member_count, 0);
    // The role in note 37 is the one held before the removal, since the item itself says 'none'.
    // The item for b names no action, and the text then reads kick-out.
    EXPECT_EQ(host.notifications, (Notes{{37, "c1@cluster.krvn a%c1@cluster.krvn admin self-delete"},
                                         {37, "c1@cluster.krvn b%c1@cluster.krvn member kick-out"}}));
    // Reports come per answer and not per item: one for the list above and one for the stanza that
    // removed two members.
    EXPECT_EQ(host.cluster_reports,
              (Reports{{0, 2, "c1@cluster.krvn", ""}, {0, 2, "c1@cluster.krvn", ""}}));
}

TEST_F(Clusters, OwnMemberItemRenamesTheUser) {
    ThreeClusters();
    // The child is called member instead of item, and its jid is the in-cluster form me%c2 instead
    // of me@krvn. It still has to be recognised as the user's own entry.
    const std::string sent = Feed("<iq type='result' from='c2@cluster.krvn'><query xmlns='jabber:x:clustermember'>"
                                  "<member jid='me%c2@cluster.krvn' fid='555' nickname='NewMe' role='member'/>"
                                  "</query></iq>");
    // One item changes three stored names, which have to stay in step: two on the user's own card
    // and login_name, the default nickname of later requests.
    EXPECT_STREQ(agent->self->nickname, "NewMe");
    EXPECT_STREQ(agent->self->name, "NewMe");
    EXPECT_STREQ(agent->login_name, "NewMe");
    EXPECT_STREQ(imps_cluster_get_self_nickname(Main("c2@cluster.krvn")), "NewMe");
    EXPECT_EQ(host.notifications, (Notes{{2, "NewMe"}}));
    // The new name also has to reach others, so a presence goes out without a call from the host.
    EXPECT_NE(sent.find("<presence"), std::string::npos);
}

TEST_F(Clusters, PeMemberListsReportServiceEndAndReturn) {
    ThreeClusters();
    imps_cluster* e1 = Pe("e1@cluster.ean.krvn");
    // The card comes first so that the later change has something to act on: the destroy time
    // starts as t0, with a nickname and a member count beside it.
    Feed("<iq type='result' from='e1@cluster.ean.krvn'><query xmlns='jabber:x:clustervcard'>"
         "<nickname>Pe</nickname><member>5/50</member><destroy-time>t0</destroy-time></query></iq>");
    Feed("<iq type='result' from='e1@cluster.ean.krvn'><query xmlns='jabber:x:clustermember'>"
         "<item jid='o%e1@cluster.ean.krvn' role='owner' identity='owner' client-type='2' p='po'/>"
         "<item jid='d%e1@cluster.ean.krvn' role='admin'/></query></iq>");
    EXPECT_EQ(e1->member_count, 2);
    EXPECT_EQ(imps_cluster_find_member(e1, "o%e1@cluster.ean.krvn")->client_type, 2);
    // The setup raises notes that do not matter here; they are dropped so that the list below
    // starts with the service end.
    host.notifications.clear();
    // The items depend on their order: the owner is destroyed and then returns, and d returns
    // before it leaves with 'none'.
    Feed("<iq type='set' from='e1@cluster.ean.krvn'><query xmlns='jabber:x:clustermember'>"
         "<item jid='o%e1@cluster.ean.krvn' role='destroyed' identity='owner' begin-time='b' destroy-time='t1'/>"
         "<item jid='d%e1@cluster.ean.krvn' role='relive' identity='admin'/>"
         "<item jid='o%e1@cluster.ean.krvn' role='relive' identity='owner'/>"
         "<item jid='d%e1@cluster.ean.krvn' role='none'/></query></iq>");
    // The identity decides how a 'relive' is told: 72 for the admin, 70 for the owner. Note 69
    // carries the begin and destroy times. The last item, role 'none', raises no note.
    EXPECT_EQ(host.notifications, (Notes{{69, "e1@cluster.ean.krvn o%e1@cluster.ean.krvn b t1"},
                                         {72, "e1@cluster.ean.krvn d%e1@cluster.ean.krvn"},
                                         {70, "e1@cluster.ean.krvn o%e1@cluster.ean.krvn"}}));
    // The member item writes its destroy time into the stored card, t0 becoming t1, and the later
    // 'relive' does not clear it. The other card fields are left as they were.
    EXPECT_STREQ(e1->vcard->destroy_time, "t1");
    EXPECT_STREQ(e1->vcard->nickname, "Pe");
    EXPECT_EQ(e1->vcard->members, 5);
    // A PE member leaving from anything but admin stays listed.
    EXPECT_EQ(e1->member_count, 2);
}

TEST_F(Clusters, CardsInstallOnTheirClusterOrMember) {
    ThreeClusters();
    imps_cluster* c1 = Main("c1@cluster.krvn");
    // The card tests conversions as well as storage: a word in capitals for speak, and a member
    // pair of which one half is too large and the other is no number.
    Feed("<iq type='result' from='c1@cluster.krvn'><query xmlns='jabber:x:clustervcard'><nickname>Uno</nickname>"
         "<desc>D</desc><owner>me@krvn</owner><category>A/B</category><auth>auth</auth><speak>YES</speak>"
         "<member>99999/x</member><searchable>1</searchable><portrait>7</portrait><disp_rule>2</disp_rule>"
         "</query></iq>");
    ASSERT_NE(c1->vcard, nullptr);
    // The card's nickname replaces the name 'One' from the list, and the portrait is copied to the
    // cluster too, so both can be read without the card.
    EXPECT_STREQ(c1->name, "Uno");
    EXPECT_STREQ(c1->portrait_id, "7");
    // The card text has neither an id nor a p value. The id is the sender's address, and p1 is
    // carried over from the list entry.
    EXPECT_STREQ(c1->vcard->id, "c1@cluster.krvn");
    EXPECT_STREQ(c1->vcard->pvalue, "p1");
    // The count is kept at the top of a signed 16-bit range: 99999 is cut to 32767 and does not
    // wrap to some other number.
    EXPECT_EQ(c1->vcard->members, 32767);
    // The x after the slash is no number, so the limit reads as 0.
    EXPECT_EQ(c1->vcard->member_limit, 0);
    EXPECT_EQ(c1->vcard->auth_type, 1);
    EXPECT_EQ(c1->vcard->speak, 1);
    EXPECT_TRUE(imps_cluster_vcard_is_searchable(c1->vcard));
    // Report 2 comes before report 4, so a host hears of the changed cluster first and of its card
    // second.
    EXPECT_EQ(host.cluster_reports, (Reports{{0, 2, "c1@cluster.krvn", ""}, {0, 4, "c1@cluster.krvn", ""}}));

    // PE realtime cards keep what they lack, the member count included.
    imps_cluster* e1 = Pe("e1@cluster.ean.krvn");
    // PE cards name their category by number. The category must be known before the card arrives,
    // or 5 could not be turned into 'Work/Team'.
    imps_pe_cluster_category_insert(agent, imps_strdup("Work/Team"), 5);
    Feed("<iq type='result' from='e1@cluster.ean.krvn'><query xmlns='jabber:x:clustervcard'><nickname>Pe</nickname>"
         "<member>4/40</member><category>5</category><sms>1</sms></query></iq>");
    // This card brings a description and nothing else, so whatever else the checks find must come
    // from the card before it or from a default.
    Feed("<iq type='set' from='e1@cluster.ean.krvn'><query xmlns='jabber:x:clustervcard' type='realtime'>"
         "<desc>new</desc></query></iq>");
    EXPECT_STREQ(e1->vcard->nickname, "Pe");
    EXPECT_STREQ(e1->vcard->description, "new");
    EXPECT_STREQ(e1->vcard->category, "Work/Team");
    EXPECT_EQ(e1->vcard->members, 4);
    // The limit and the SMS setting are exceptions to the carrying over: the first card said 4/40
    // and sms 1, but after the realtime card both read 0.
    EXPECT_EQ(e1->vcard->member_limit, 0);
    EXPECT_EQ(e1->vcard->sms_setting, 0);

    // Member cards come from a member's own address.
    Feed("<iq type='result' from='c1@cluster.krvn'><query xmlns='jabber:x:clustermember'>"
         "<item jid='a%c1@cluster.krvn' role='member'/></query></iq>");
    host.cluster_reports.clear();
    // Member cards use tags in capitals, unlike cluster cards, though both arrive under the same
    // namespace. The sender's address decides which kind is meant.
    Feed("<iq type='result' from='a%c1@cluster.krvn'><query xmlns='jabber:x:clustervcard'><NICKNAME>A</NICKNAME>"
         "<SEX>f</SEX><EMAIL>a@x</EMAIL></query></iq>");
    // The sender zz is not in the member list, so the card has no place to go and raises no
    // report.
    Feed("<iq type='result' from='zz%c1@cluster.krvn'><query xmlns='jabber:x:clustervcard'><NICKNAME>Z</NICKNAME>"
         "</query></iq>");
    const imps_member_vcard* card = imps_member_get_vcard(imps_cluster_find_member(c1, "a%c1@cluster.krvn"));
    ASSERT_NE(card, nullptr);
    // The text 'f' is stored as the number 2.
    EXPECT_EQ(card->sex, 2);
    EXPECT_STREQ(card->email, "a@x");
    EXPECT_EQ(card->telephone, nullptr);
    // Report 5 names both the cluster and the member. There is a single one, which also shows that
    // the card from zz was dropped quietly.
    EXPECT_EQ(host.cluster_reports, (Reports{{0, 5, "c1@cluster.krvn", "a%c1@cluster.krvn"}}));

    // A card of a cluster the user does not hold goes to the host alone.
    Feed("<iq type='result' from='other@cluster.krvn'><query xmlns='jabber:x:clustervcard'><nickname>O</nickname>"
         "</query></iq>");
    EXPECT_EQ(host.notifications, (Notes{{41, "other@cluster.krvn O"}}));
}

TEST_F(Clusters, PersonalSettingsRolesJoinRequestsAndResults) {
    ThreeClusters();
    imps_cluster* c1 = Main("c1@cluster.krvn");
    // The user is listed under me@krvn here. The personal settings below must find this entry to
    // keep its nickname in step.
    Feed("<iq type='result' from='c1@cluster.krvn'><query xmlns='jabber:x:clustermember'>"
         "<item jid='me@krvn' role='owner' nickname='Me'/><item jid='b%c1@cluster.krvn' role='member'/>"
         "</query></iq>");
    host.cluster_reports.clear();
    Feed("<iq type='set' from='cluster.krvn'><query xmlns='jabber:x:clusterpersonal'>"
         "<item jid='c1@cluster.krvn' nickname='Boss' sms='0' msg='2' offlinemsg='1'/></query></iq>");
    EXPECT_STREQ(c1->self_nickname, "Boss");
    EXPECT_EQ(c1->recv_msg, 2);
    EXPECT_EQ(c1->offline_msg, 1);
    // The new nickname is held twice, on the cluster and in the user's own member entry, and both
    // have to change together.
    EXPECT_STREQ(imps_cluster_find_member(c1, "me@krvn")->nickname, "Boss");
    // The items cover a change for someone else, a removal of the user and a 'denied' without a
    // reason, which must be reported with an empty text.
    Feed("<iq type='set' from='c1@cluster.krvn'><query xmlns='jabber:x:clusterrole'>"
         "<item jid='b%c1@cluster.krvn' role='admin' reason='r1'/><item jid='me@krvn' role='none' reason='r2'/>"
         "<item jid='b%c1@cluster.krvn' role='denied'/></query></iq>");
    // The role stanza gives one report per item with its reason, 7 for b and 8 for the user, and
    // closes with a single report 2. So a host can redraw once, after the details are known.
    EXPECT_EQ(host.cluster_reports, (Reports{{0, 10, "c1@cluster.krvn", ""},
                                             {0, 2, "c1@cluster.krvn", "me@krvn"},
                                             {0, 7, "c1@cluster.krvn", "r1"},
                                             {0, 8, "c1@cluster.krvn", "r2"},
                                             {0, 7, "c1@cluster.krvn", ""},
                                             {0, 2, "c1@cluster.krvn", ""}}));
    // The one member left is the user. A 'none' for oneself is reported but keeps the entry, while
    // 'denied' takes b out of the list.
    EXPECT_EQ(c1->member_count, 1);
    EXPECT_NE(imps_cluster_find_member(c1, "me@krvn"), nullptr);

    // The same namespace serves two events. From a cluster's address, an item with a status is a
    // request to join and becomes note 3, with the cluster taken from the sender.
    Feed("<iq type='set' from='c1@cluster.krvn'><query xmlns='jabber:x:clusterauth'><item jid='x@krvn' fid='9' "
         "p='px' nickname='X' status='let me in' depname='D1;D2'/></query></iq>");
    // From the PE service, an item with a subscription becomes note 73. The item has no name, so
    // 'Pe' in the note comes from the stored cluster.
    Feed("<iq type='set' from='cluster.ean.krvn'><query xmlns='jabber:x:clusterauth'>"
         "<item jid='e1@cluster.ean.krvn' subscription='member'/></query></iq>");
    EXPECT_EQ(host.notifications, (Notes{{3, "x@krvn 9 - let me in px c1@cluster.krvn D1;D2"},
                                         {73, "e1@cluster.ean.krvn Pe"}}));
}

TEST_F(Clusters, CategoryAnswersBuildBothTrees) {
    // The text is a list of 'top/sub' pairs divided by semicolons. Two pairs share the top A, and
    // 其他 stands before F on purpose, to show that the tree does not follow the order of the text.
    Feed("<iq type='result' from='cluster.krvn' addition='0'><query xmlns='jabber:x:clustercategory' version='3'>"
         "<category>A/B;A/D;其他/E;F/G</category></query></iq>");
    const imps_cluster_category* top = imps_get_first_cluster_category(agent);
    ASSERT_NE(top, nullptr);
    EXPECT_STREQ(top->name, "A");
    // A appears once for its two pairs, so the next top is F.
    EXPECT_STREQ(top->next->name, "F");
    EXPECT_STREQ(top->next->next->name, "其他");
    // Each text is stored with a semicolon in front of it, which explains the leading one. With
    // addition='1' the same step appends: ';H/I' is added to what is there.
    EXPECT_STREQ(agent->params.category_data, ";A/B;A/D;其他/E;F/G");
    Feed("<iq type='result' from='cluster.krvn' addition='1'><query xmlns='jabber:x:clustercategory' version='4'>"
         "<category>H/I</category></query></iq>");
    EXPECT_STREQ(agent->params.category_data, ";A/B;A/D;其他/E;F/G;H/I");
    EXPECT_STREQ(agent->params.category_version, "4");
    // With addition='0' and no category text, the answer clears the tree and the stored text
    // instead of leaving the old ones.
    Feed("<iq type='result' from='cluster.krvn' addition='0'><query xmlns='jabber:x:clustercategory'/></iq>");
    EXPECT_EQ(imps_get_first_cluster_category(agent), nullptr);
    EXPECT_EQ(agent->params.category_data, nullptr);

    // A text beyond the bound drops the cache and its version.
    const std::string big(70000, 'x');
    Feed("<iq type='result' from='cluster.krvn'><query xmlns='jabber:x:clustercategory' version='5'><category>" +
         big + "</category></query></iq>");
    EXPECT_EQ(agent->params.category_data, nullptr);
    // The stored version goes out with the next category request, so it must not outlive the text
    // it belongs to.
    EXPECT_EQ(agent->params.category_version, nullptr);

    // PE categories come as one element each, with a number that cards and create requests later
    // use in place of the name.
    Feed("<iq type='result' from='cluster.ean.krvn' addition='0' last='1'><query "
         "xmlns='jabber:x:clustercategory' version='8'><c id='1'>Work</c><c id='2'>Work/Team</c><c>none</c>"
         "</query></iq>");
    EXPECT_STREQ(imps_cluster_category_get_name(imps_pe_get_first_cluster_category(agent)), "Work");
    // The key is the full path, not the last part 'Team'.
    EXPECT_EQ(imps_pe_cluster_category_find(agent, "Work/Team")->id, 2);
    EXPECT_STREQ(agent->pe_params.category_version, "8");
}

TEST_F(Clusters, RequestsAreExact) {
    ThreeClusters();
    // A row holds a request and everything it must send, byte for byte. An empty text means that
    // the request is refused and nothing goes out; the return value is not compared.
    struct Case {
        std::function<int()> call;
        std::string expected;
    };
    // The rows run in order on one agent and share its state. The category added as 7 by a create
    // row is what later turns 'Work' into 7 in a card row, and the enterprise id and version are
    // set in the last row because an earlier category row expects neither. Moving rows can
    // therefore change what is sent.
    const Case cases[] = {
        {[&] { return imps_join_cluster(agent, "c5@cluster.krvn", "", "hi", nullptr); },
         "<iq type='set' to='c5@cluster.krvn' fl='P' fid='555'><query xmlns='jabber:x:clusterjoin'>"
         "<item jid='c5@cluster.krvn' nickname='Me' status='hi'/></query></iq>"},
        {[&] { return imps_pe_join_cluster(agent, "e5@cluster.ean.krvn", "N", nullptr, "p5", "t"); },
         "<iq type='set' to='cluster.ean.krvn' fid='555' from='555@ean.krvn' fl='PP'><query "
         "xmlns='jabber:x:clusterjoin' type='t'><item nickname='N' jid='e5@cluster.ean.krvn' p='p5'/></query></iq>"},
        {[&] { return imps_leave_cluster(agent, "c1@cluster.krvn"); },
         "<iq type='set' to='c1@cluster.krvn' fl='P' fid='555'><query xmlns='jabber:x:clusterquit'>"
         "<item jid='c1@cluster.krvn'/></query></iq>"},
        {[&] { return imps_delete_cluster(agent, "e1@cluster.ean.krvn"); },
         "<iq type='set' to='cluster.ean.krvn' from='555@ean.krvn' fl='PP' fid='555'><query "
         "xmlns='jabber:x:clusterdismiss'><item p='pe1' jid='e1@cluster.ean.krvn'/></query></iq>"},
        {[&] { return imps_leave_cluster(agent, "unknown@cluster.krvn"); }, ""},
        {[&] { return imps_create_cluster(agent, "N", "A/B", nullptr, "b", 1, 1, nullptr, "D", 2); },
         "<iq type='set' nickname='Me' to='cluster.krvn' fl='P' fid='555'><query xmlns='jabber:x:clustercreate'>"
         "<nickname>N</nickname><category>A/B</category><desc/><bulletin>b</bulletin><disp_rule>2</disp_rule>"
         "<ownerdepname>D</ownerdepname><auth>auth</auth><searchable>1</searchable></query></iq>"},
        {[&] { return imps_pe_create_cluster(agent, "N", "No/Such", "d", "b", 0, 2); }, ""},
        {[&] {
             // From here on 'Work' has the number 7. The row before this one asks for a category
             // that does not exist and sends nothing.
             imps_pe_cluster_category_insert(agent, imps_strdup("Work"), 7);
             // The closing 9 leaves no trace in the stanza. The missing bulletin is sent as an
             // empty element, not left out.
             return imps_pe_create_cluster(agent, "N", "Work", "d", nullptr, 0, 9);
         },
         "<iq type='set' to='cluster.ean.krvn' from='555@ean.krvn' fl='PP' fid='555'><query "
         "xmlns='jabber:x:clustercreate'><nickname>N</nickname><category>7</category><desc>d</desc><bulletin/>"
         "<searchable>0</searchable></query></iq>"},
        {[&] { return imps_set_cluster_vcard(agent, "c1@cluster.krvn", "N", "A/B", nullptr, nullptr, -1, 0, "9", 3); },
         "<iq type='set' to='c1@cluster.krvn' fid='555' fl='P'><query xmlns='jabber:x:clustervcard'>"
         "<disp_rule>3</disp_rule><category>A/B</category><nickname>N</nickname><auth>open</auth>"
         "<portrait>9</portrait></query></iq>"},
        {[&] { return imps_set_cluster_vcard(agent, "e1@cluster.ean.krvn", nullptr, "Work", nullptr, nullptr, 0, 5, nullptr, 3); },
         "<iq type='set' to='e1@cluster.ean.krvn' fid='555' from='555@ean.krvn' fl='PP' tl='pe1'><query "
         "xmlns='jabber:x:clustervcard'><category>7</category><searchable>0</searchable></query></iq>"},
        {[&] { return imps_close_cluster(agent, "c1@cluster.krvn"); },
         "<presence type='unavailable' to='c1@cluster.krvn'/>"},
        {[&] { return imps_confirm_cluster_subscription(agent, "e1@cluster.ean.krvn", "x@krvn", 0, "no", "px"); },
         "<iq type='set' to='e1@cluster.ean.krvn' from='555@ean.krvn' fl='PP' tl='pe1' fid='555'><query "
         "xmlns='jabber:x:clusterauth'><item p='px' jid='x@krvn' subscription='denied' reason='no'/></query></iq>"},
        {[&] { return imps_add_cluster_member(agent, "c1@cluster.krvn", "b@krvn", "B"); },
         "<iq type='set' to='c1@cluster.krvn' fl='P' fid='555'><query xmlns='jabber:x:clusterrole'>"
         "<item jid='b@krvn' name='B' role='member'/></query></iq>"},
        {[&] { return imps_change_cluster_role(agent, "c1@cluster.krvn", "b@krvn", 5); },
         "<iq type='set' to='c1@cluster.krvn' fl='P' fid='555'><query xmlns='jabber:x:clusterrole'>"
         "<item jid='b@krvn' role='blacklist'/></query></iq>"},
        {[&] { return imps_kickout_cluster_member(agent, "c1@cluster.krvn", "b@krvn", "bye"); },
         "<iq type='set' to='c1@cluster.krvn' fl='P' fid='555'><query xmlns='jabber:x:clusterrole'>"
         "<item jid='b@krvn' role='none' reason='bye'/></query></iq>"},
        {[&] { return imps_start_cluster_member_status_request(agent, "e1@cluster.ean.krvn", nullptr, 0); },
         "<iq type='get' to='e1@cluster.ean.krvn' tl='pe1' from='555@ean.krvn' fl='PP' fid='555'><query "
         "xmlns='jabber:x:clustermember' refresh='0'/></iq>"},
        {[&] { return imps_get_cluster_category(agent); },
         "<iq type='get' to='cluster.krvn'><query xmlns='jabber:x:clustercategory'/></iq>"
         "<iq type='get' to='cluster.krvn' from='me@krvn'><query xmlns='jabber:x:clusterlist'/></iq>"
         "<iq type='get' to='cluster.krvn' fid='555' fl='P'><query xmlns='jabber:x:clusterapplylist'/></iq>"},
        {[&] { return imps_get_cluster_vcard(agent, "e1@cluster.ean.krvn"); },
         "<iq type='get' to='e1@cluster.ean.krvn' from='555@ean.krvn' fl='PP' fid='555'><query "
         "xmlns='jabber:x:clustervcard'/></iq>"},
        {[&] { return imps_set_cluster_personal_info(agent, "c1@cluster.krvn", "N", 1, 2); },
         "<iq type='set' to='c1@cluster.krvn' from='me@krvn' fl='P' fid='555'><query "
         "xmlns='jabber:x:clusterpersonal'><item jid='me@krvn' p='p1' nickname='N' sms='1' msg='2'/></query></iq>"},
        {[&] { return imps_set_cluster_personal_info(agent, "zz@cluster.krvn", "N", 1, 2); }, ""},
        {[&] { return imps_set_cluster_offline_msg(agent, "c1@cluster.krvn", 1); },
         "<iq type='set' to='c1@cluster.krvn' from='me@krvn' fid='555' fl='P'><query "
         "xmlns='jabber:x:clusterpersonal'><item jid='me@krvn' offlinemsg='1'/></query></iq>"},
        {[&] { return imps_cluster_send_presence(agent, "e1@cluster.ean.krvn", "online"); },
         "<presence type='available' to='e1@cluster.ean.krvn' from='555@ean.krvn' tl='PP'><show>online</show>"
         "<capability>00000000</capability></presence>"},
        {[&] { return imps_block_cluster_member(agent, "c1@cluster.krvn", "b@krvn", "spam"); },
         "<iq type='set' to='c1@cluster.krvn' fl='P' fid='555'><query xmlns='jabber:x:clusterrole'>"
         "<item jid='b@krvn' role='blacklist' reason='spam'/></query></iq>"},
        {[&] { return imps_block_cluster_member(agent, "e1@cluster.ean.krvn", "x@krvn", nullptr); },
         "<iq type='set' to='e1@cluster.ean.krvn' from='555@ean.krvn' fl='PP' tl='pe1' fid='555'><query "
         "xmlns='jabber:x:clusterrole'><item jid='x@krvn' role='blacklist'/></query></iq>"},
        {[&] { return imps_block_cluster_member(agent, "zz@cluster.krvn", "x@krvn", nullptr); }, ""},
        {[&] { return imps_clusterdialog_send(agent, "c1@cluster.krvn", "start"); },
         "<iq type='set' to='c1@cluster.krvn' fl='P' fid='555'><query xmlns='jabber:x:clusterdialog' "
         "action='start'/></iq>"},
        {[&] { return imps_clusterdialog_send(agent, "c1@cluster.krvn", "stop"); },
         "<iq type='set' to='c1@cluster.krvn' fl='P' fid='555'><query xmlns='jabber:x:clusterdialog' "
         "action='stop'/></iq>"},
        // With an enterprise id and a stored category version.
        {[&] {
             // The version goes into the category request, and the enterprise id into the two list
             // requests that follow it.
             imps_str_set(&agent->eid, "E");
             imps_str_set(&agent->params.category_version, "4");
             return imps_get_cluster_category(agent);
         },
         "<iq type='get' to='cluster.krvn'><query xmlns='jabber:x:clustercategory' version='4'/></iq>"
         "<iq type='get' to='cluster.krvn' from='me@krvn' eid='E'><query xmlns='jabber:x:clusterlist'/></iq>"
         "<iq type='get' to='cluster.krvn' fid='555' fl='P' eid='E'><query xmlns='jabber:x:clusterapplylist'/>"
         "</iq>"},
    };
    for (const Case& c : cases) {
        c.call();
        // Taking the sent text after every row keeps a wrong stanza from spilling into the next
        // comparison, and EXPECT lets the remaining rows run.
        EXPECT_EQ(host.TakeSent(), c.expected);
    }
}

TEST_F(Clusters, DepartmentNamesGoWithJoinsAndPresences) {
    ThreeClusters();
    // The department name reaches the join in two steps: the user's entry points to group 10, and
    // group 10 is called 'Sales'. The group is added before the entry that refers to it.
    imps_ent_contacts_add_group(agent->ent_contacts, "Sales", "10", nullptr);
    imps_ent_contacts_update_buddy(agent->ent_contacts, "me@krvn", "10", "0", "update");
    // Checks the lookups the join depends on, so that broken preparation fails here and not as a
    // missing attribute below.
    ASSERT_NE(imps_ent_contacts_get_buddy(agent->ent_contacts, agent->jid), nullptr) << agent->jid;
    ASSERT_NE(imps_ent_contacts_get_group(agent->ent_contacts, 10), nullptr);
    imps_join_cluster(agent, "c5@cluster.krvn", "N", nullptr, nullptr);
    const std::string sent = host.TakeSent();
    EXPECT_NE(sent.find("depname='Sales'"), std::string::npos) << sent;
}

TEST_F(Clusters, OversizedAnswersStayWithinTheBounds) {
    ThreeClusters();
    std::string members;
    // Twice as many members as the bound of 10000, each with its own address, since a repeated
    // address would update a member and not add one.
    for (int i = 0; i < 20000; ++i) {
        members += "<item jid='m" + std::to_string(i) + "%c1@cluster.krvn' role='member'/>";
    }
    Feed("<iq type='result' from='c1@cluster.krvn'><query xmlns='jabber:x:clustermember'>" + members +
         "</query></iq>");
    // The surplus is dropped without rejecting the answer as a whole: the members up to the bound
    // are kept.
    EXPECT_EQ(Main("c1@cluster.krvn")->member_count, 10000);
    std::string clusters;
    for (int i = 0; i < 2100; ++i) {
        clusters += "<item jid='k" + std::to_string(i) + "@cluster.krvn' subscription='pending'/>";
    }
    Feed("<iq type='result' from='cluster.krvn'><query xmlns='jabber:x:clusterlist'>" + clusters + "</query></iq>");
    // The bound is on the list, not on one answer. c1 and c2 are already in it, so 1998 of the
    // 2100 new clusters still fit.
    EXPECT_EQ(agent->clusters->cluster_count, 2000);
    // Member lists and cards of unknown clusters change nothing.
    EXPECT_EQ(Feed("<iq type='result' from='zz@cluster.krvn'><query xmlns='jabber:x:clustermember'>"
                   "<item jid='a%zz@cluster.krvn' role='member'/></query></iq>"),
              "");
}


TEST_F(Clusters, HugeCardsAndItemsWithoutAddressStayInTheirFields) {
    ThreeClusters();
    std::string children;
    // Ten thousand children with names the card has no field for. They must be passed over and not
    // land in fields that the card leaves out.
    for (int i = 0; i < 10000; ++i) {
        children += "<x" + std::to_string(i) + ">v</x" + std::to_string(i) + ">";
    }
    Feed("<iq type='result' from='c1@cluster.krvn'><query xmlns='jabber:x:clustervcard'><nickname>Big</nickname>" +
         children + "</query></iq>");
    EXPECT_STREQ(Main("c1@cluster.krvn")->vcard->nickname, "Big");
    // The card has no desc, so anything but null here would mean that a foreign child had ended up
    // in the field.
    EXPECT_EQ(Main("c1@cluster.krvn")->vcard->description, nullptr);
    // The user's own card arrives under another namespace and fills another record, so it gets the
    // same children.
    Feed("<iq type='result' from='me@krvn'><query xmlns='vcard-temp'><nickname>Me2</nickname>" + children +
         "</query></iq>");
    EXPECT_STREQ(agent->self->nickname, "Me2");
    EXPECT_EQ(agent->self->hobby, nullptr);
    host.cluster_reports.clear();
    host.notifications.clear();
    // Items without an address are skipped; the list keeps its clusters.
    Feed("<iq type='result' from='cluster.krvn'><query xmlns='jabber:x:clusterlist'><item name='NoJid' "
         "subscription='member'/></query></iq>");
    // A role without an address must not create a nameless member either.
    Feed("<iq type='result' from='c1@cluster.krvn'><query xmlns='jabber:x:clustermember'><item role='member'/>"
         "</query></iq>");
    EXPECT_EQ(agent->clusters->cluster_count, 2);
    EXPECT_NE(Main("c1@cluster.krvn"), nullptr);
    EXPECT_EQ(Main("c1@cluster.krvn")->member_count, 0);
}

// A cluster message record as the message layer files it.
imps_msg* ClusterMsg(imps_agent* agent, const char* sender, const char* member, const char* receiver, uint32_t flag) {
    // Fields that are not set below keep what imps_malloc returned, so this helper depends on
    // zeroed memory. Without a receiver, the receiver list and its count are among them.
    auto* m = static_cast<imps_msg*>(imps_malloc(sizeof(imps_msg)));
    m->agent = agent;
    m->client_type = 1;
    m->flag = IMPS_MF_CLUSTER | flag;
    imps_str_set(&m->sender_user_id, sender);
    imps_str_set(&m->member_sender_id, member);
    imps_str_set(&m->text, "t");
    // Incoming records name the cluster as sender and have no receiver; the agent's own records
    // name it as receiver instead.
    if (receiver != nullptr) {
        m->receivers = static_cast<imps_msg_receiver*>(imps_malloc(sizeof(imps_msg_receiver)));
        m->receivers[0].id = imps_strdup(receiver);
        m->receiver_count = 1;
    }
    return m;
}

TEST_F(Clusters, MessagesAreFiledIntoTheirCluster) {
    ThreeClusters();
    // The order of the two members matters below: a is the first, and the agent's own message is
    // filed under it.
    Feed("<iq type='result' from='c1@cluster.krvn'><query xmlns='jabber:x:clustermember'>"
         "<item jid='a%c1@cluster.krvn' role='member'/><item jid='b%c1@cluster.krvn' role='member'/></query></iq>");
    imps_cluster* c1 = Main("c1@cluster.krvn");
    host.cluster_reports.clear();
    host.Feed("<message type='clusterchat' from='c1@cluster.krvn'><sender>b%c1@cluster.krvn</sender>"
              "<body>hi</body></message>");
    ASSERT_EQ(imps_get_cluster_msg_count(c1), 1);
    // Report 3 carries the text of the message, so a host can show it without looking the message
    // up.
    EXPECT_EQ(host.cluster_reports, (Reports{{0, 3, "c1@cluster.krvn", "hi"}}));

    imps_clusterlist* list = agent->clusters;
    // The user's own echo is filed as sent; what the agent itself sent is filed under the first member.
    imps_msg* echo = ClusterMsg(agent, "c1@cluster.krvn", "me@krvn", nullptr, 0);
    // A return of 1 means that the cluster has taken the record over, so the test does not destroy
    // it. After a 0 the record still belongs to the caller, which is why the refused ones are
    // destroyed below.
    EXPECT_EQ(imps_cluster_msg_arrived(list, echo), 1);
    EXPECT_TRUE(echo->flag & IMPS_MF_SEND);
    // With no sender at all, the cluster has to be found through the receiver.
    imps_msg* mine = ClusterMsg(agent, nullptr, nullptr, "c1@cluster.krvn", 0);
    EXPECT_EQ(imps_cluster_msg_arrived(list, mine), 1);
    EXPECT_STREQ(mine->member_sender_id, "a%c1@cluster.krvn");
    // The agent's own attachment, messages of unknown clusters and anything without a callback stay out.
    std::vector<imps_msg*> refused = {ClusterMsg(agent, "me@krvn", nullptr, "c1@cluster.krvn", IMPS_MF_QATTACHMENT),
                                      ClusterMsg(agent, "zz@cluster.krvn", "b", nullptr, 0),
                                      ClusterMsg(agent, nullptr, nullptr, nullptr, 0)};
    for (imps_msg* m : refused) {
        EXPECT_EQ(imps_cluster_msg_arrived(list, m), 0);
        imps_msg_destroy(m);
    }
    // Taken away last, since from here on no message is filed, even for a known cluster and a
    // valid sender.
    list->cluster_cb = nullptr;
    imps_msg* quiet = ClusterMsg(agent, "c1@cluster.krvn", "b", nullptr, 0);
    EXPECT_EQ(imps_cluster_msg_arrived(list, quiet), 0);
    imps_msg_destroy(quiet);
    // The three are the fed message, the echo and the agent's own one; the four refused records
    // left nothing behind.
    EXPECT_EQ(imps_get_cluster_msg_count(c1), 3);
}

TEST_F(Clusters, StoredMessagesAreBoundedAndRemovedSafely) {
    ThreeClusters();
    imps_cluster* c1 = Main("c1@cluster.krvn");
    // Five messages more than a cluster keeps. Each text is its number, so the check can tell
    // which ones were dropped.
    for (int i = 0; i < 1005; ++i) {
        imps_msg* m = ClusterMsg(agent, "c1@cluster.krvn", "b", nullptr, 0);
        imps_str_set(&m->text, std::to_string(i).c_str());
        ASSERT_EQ(imps_cluster_msg_arrived(agent->clusters, m), 1);
    }
    EXPECT_EQ(imps_get_cluster_msg_count(c1), 1000);
    // The oldest go first: 0 to 4 are dropped, so the front of the list is 5 and the newest, 1004,
    // is at index 999.
    EXPECT_STREQ(imps_get_cluster_msg(c1, 0)->text, "5");
    // The count is one past the last valid index and gives null, not a neighbouring record.
    EXPECT_EQ(imps_get_cluster_msg(c1, 1000), nullptr);
    TempFolder folder;
    folder.Write("keep", "x");
    std::filesystem::create_directories(folder.path() + "/data");
    folder.Write("data/pic.png", "x");
    const char* links[] = {"data/../keep", "data/pic.png"};
    for (const char* link : links) {
        // The record is fetched anew in each round because a removal moves the list up: index 0 is
        // message 5 first and message 6 after that.
        imps_msg_set_link(imps_get_cluster_msg(c1, 0), link);
        imps_cluster_remove_msg(c1, 0);
    }
    EXPECT_EQ(imps_get_cluster_msg_count(c1), 998);
    // The first link starts in data but climbs out of it through '..'. Removing a message may not
    // touch a file outside that folder, even when its link leads there.
    EXPECT_TRUE(folder.Exists("keep"));
}

TEST_F(Clusters, OfflineMessagesReplayLastItemFirst) {
    ThreeClusters();
    // The call sends the request and returns 0; the messages arrive later as an answer.
    EXPECT_EQ(imps_cluster_get_off_line_msg(agent, "c1@cluster.krvn", 20), 0);
    EXPECT_EQ(host.TakeSent(), "<iq type='get' to='c1@cluster.krvn' from='me@krvn' fid='555' fl='P'><query "
                               "xmlns='jabber:x:clusterofflinemsg' amount='20'/></iq>");
    Feed("<iq type='result' from='c1@cluster.krvn' to='me@krvn'><query xmlns='jabber:x:clusterofflinemsg'>"
         "<m sender='b%c1@cluster.krvn' snick='B'>older</m><m sender='a%c1@cluster.krvn' snick='A'>newer</m>"
         "</query></iq>");
    imps_cluster* c1 = Main("c1@cluster.krvn");
    ASSERT_EQ(imps_get_cluster_msg_count(c1), 2);
    // The last item of the answer is filed first, so 'newer' is at index 0 although it comes
    // second in the stanza. The texts are searched, not compared, so markup around them does not
    // matter.
    EXPECT_NE(std::string(imps_str(imps_get_cluster_msg(c1, 0)->text)).find("newer"), std::string::npos);
    EXPECT_NE(std::string(imps_str(imps_get_cluster_msg(c1, 1)->text)).find("older"), std::string::npos);
}

TEST_F(Clusters, ApplicationsLiveAsPseudoClusters) {
    // An application from a plain list keeps its own address as id. The ones pushed with
    // action='add' below get the suffix .apply, and the later deny or approve has to find them
    // under that id.
    Feed("<iq type='result' from='cluster.krvn'><query xmlns='jabber:x:clusterapplylist'>"
         "<item jid='ap1@cluster.krvn' name='Plan' nickname='Me' apply_time='t' id='3'/></query></iq>");
    Feed("<iq type='set' from='cluster.krvn'><query xmlns='jabber:x:clusterapplylist'>"
         "<item jid='ap2@cluster.krvn' name='No' action='add'/></query></iq>");
    Feed("<iq type='set' from='cluster.krvn'><query xmlns='jabber:x:clusterapplylist'>"
         "<item jid='ap2@cluster.krvn' action='deny'/></query></iq>");
    Feed("<iq type='set' from='cluster.krvn'><query xmlns='jabber:x:clusterapplylist'>"
         "<item jid='ap3@cluster.krvn' name='Yes' action='add'/></query></iq>");
    // The name of this application is 'Yes', so a different nickname shows which of the two the
    // approval note uses.
    imps_str_set(&Main("ap3@cluster.krvn.apply")->self_nickname, "Yes!");
    Feed("<iq type='set' from='cluster.krvn'><query xmlns='jabber:x:clusterapplylist'>"
         "<item jid='ap3@cluster.krvn' action='approve'/></query></iq>");
    // Code 1 is the list answer, 12 an added application and 11 a denied one. The approval ends in
    // a report 3 without a cluster, so a host has to read the list again.
    EXPECT_EQ(host.cluster_reports, (Reports{{1, 1, "ap1@cluster.krvn", ""},
                                             {1, 12, "ap2@cluster.krvn.apply", ""},
                                             {1, 11, "ap2@cluster.krvn.apply", ""},
                                             {1, 12, "ap3@cluster.krvn.apply", ""},
                                             {1, 3, "-", ""}}));
    EXPECT_EQ(host.notifications, (Notes{{86, "Yes!"}}));
    // Denied and approved applications both leave the list; ap1 is the one that remains.
    EXPECT_EQ(agent->clusters->cluster_count, 1);
    EXPECT_STREQ(Main("ap1@cluster.krvn")->apply_time, "t");
    // Privilege 10 tells an application apart from a real membership, where a member has 3 and an
    // owner 7.
    EXPECT_EQ(Main("ap1@cluster.krvn")->privilege, 10);
    // The 2 becomes 'close'. The four nulls after the name leave no elements at all, while the two
    // after 'Full' are sent as the empty apply_mp and apply_depname. The applicant's nickname is
    // the login name.
    imps_cluster_apply_create(agent, "N", nullptr, nullptr, nullptr, nullptr, 2, 1, "Full", nullptr, nullptr, "why");
    EXPECT_EQ(host.TakeSent(),
              "<iq type='set' to='cluster.krvn' from='me@krvn' fid='555' fl='P'><query "
              "xmlns='jabber:x:clusterapplycreate'><nickname>N</nickname><auth>close</auth><disp_rule>1</disp_rule>"
              "<apply_name>Full</apply_name><apply_uid>me@krvn</apply_uid><apply_fid>555</apply_fid><apply_mp/>"
              "<apply_nk>Me</apply_nk><apply_depname/><reason>why</reason></query></iq>");
}

TEST_F(Clusters, EnterpriseClustersComeInReverseWithJoinStates) {
    ThreeClusters();
    Feed("<iq type='result' from='c3@cluster.krvn'><query xmlns='jabber:x:clusterlist'/></iq>");
    // Puts c3 into the user's own list as pending, which the search answer below needs to work out
    // its join state.
    Feed("<iq type='set' from='cluster.krvn'><query xmlns='jabber:x:clusterlist'>"
         "<item jid='c3@cluster.krvn' subscription='pending'/></query></iq>");
    host.notifications.clear();
    // The order c1, c3, c8 is checked in reverse below. The final item has no address and is
    // skipped.
    Feed("<iq type='result' from='cluster.krvn'><query xmlns='jabber:x:clustersearch'>"
         "<item jid='c1@cluster.krvn'><nickname>One</nickname><order-id>2</order-id></item>"
         "<item jid='c3@cluster.krvn'><nickname>Three</nickname></item>"
         "<item jid='c8@cluster.krvn'><nickname>Eight</nickname></item><item/></query></iq>");
    const imps_cluster* e = imps_get_first_ent_cluster(agent);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->id, "c8@cluster.krvn");
    // The state comes from comparing with the user's own clusters: 0 for c8, which is not there, 2
    // for the pending c3 and 1 for c1, which the user holds.
    EXPECT_EQ(e->join_state, 0);
    EXPECT_EQ(e->next->join_state, 2);
    EXPECT_EQ(e->next->next->join_state, 1);
    EXPECT_EQ(e->next->next->order_id, 2);
    // The address is written into the card as well, although the item has it as an attribute and
    // not as a card field.
    EXPECT_STREQ(imps_get_ent_cluster_by_id(agent, "c3@cluster.krvn")->vcard->id, "c3@cluster.krvn");
    EXPECT_STREQ(imps_get_ent_cluster_by_id(agent, "c3@cluster.krvn")->name, "Three");
    EXPECT_EQ(host.notifications, (Notes{{48, ""}}));
    EXPECT_GT(imps_get_ent_cluster_list(agent), 0);
    EXPECT_EQ(host.TakeSent(), "<iq type='get' to='cluster.krvn' from='me@krvn'><query "
                               "xmlns='jabber:x:clustersearch'/></iq>");
}

TEST_F(Clusters, InvitationsComeOnlyFromTheClusterServices) {
    ThreeClusters();
    Feed("<iq type='set' from='c7@cluster.krvn'><query xmlns='jabber:x:clusterinvite' inviter='x@krvn' "
         "inviter-nickname='X'><nickname>Seven</nickname></query></iq>");
    // An invitation that names the user as the inviter is the user's own and raises no note.
    Feed("<iq type='set' from='c7@cluster.krvn'><query xmlns='jabber:x:clusterinvite' inviter='me@krvn'>"
         "<nickname>Mine</nickname></query></iq>");
    // The domain contains cluster.krvn in the middle, so a substring test of the sender would let
    // it through.
    Feed("<iq type='set' from='c7@mycluster.krvn.evil'><query xmlns='jabber:x:clusterinvite' inviter='x@krvn'>"
         "<nickname>Evil</nickname></query></iq>");
    // A 'result' under the same namespace answers an invitation sent earlier. It becomes note 53,
    // with the name taken from the stored cluster.
    Feed("<iq type='result' from='c1@cluster.krvn'><query xmlns='jabber:x:clusterinvite'><item jid='b@krvn'/>"
         "</query></iq>");
    Feed("<iq type='result' from='krvn'><query xmlns='jabber:x:invite' mp='139'><item/></query></iq>");
    EXPECT_EQ(host.notifications, (Notes{{26, "c7@cluster.krvn X Seven"}, {53, "c1@cluster.krvn One"}, {35, "139"}}));
    const char* jids[] = {"b@krvn"};
    // On the PE side the inviter's nickname is 555, not the login name 'Me' that main requests
    // use.
    imps_cluster_invite(agent, "e1@cluster.ean.krvn", jids, 1);
    EXPECT_EQ(host.TakeSent(),
              "<iq type='set' to='e1@cluster.ean.krvn' fid='555' from='555@ean.krvn' fl='PP' tl='pe1'><query "
              "xmlns='jabber:x:clusterinvite' inviter-nickname='555'><item jid='b@krvn'/></query></iq>");
}

TEST_F(Clusters, PortraitAddressesUseTheServiceDomainAndRefuseWhatDoesNotFit) {
    // Without a dispatch configuration there is no base address, and the result is null instead of
    // a half-built one.
    EXPECT_EQ(imps_get_set_cportrait_url(agent, "c1@cluster.krvn"), nullptr);
    // The length 0 makes iks_tree measure the string itself.
    agent->dispatch_tree = iks_tree("<r><config><setcportraiturl>http://p/set</setcportraiturl>"
                                    "<getcportraiturl>http://p/get</getcportraiturl></config></r>", 0, nullptr);
    // The cluster's address loses its 'cluster.' part, gets PG in front and the pool behind:
    // 'PGc1@krvn;p=P'. The marks @, ; and = are then escaped as %40, %3B and %3D.
    EXPECT_STREQ(imps_get_set_cportrait_url(agent, "c1@cluster.krvn"),
                 "http://p/set?group-uri=sip:PGc1%40krvn%3Bp%3DP");
    EXPECT_STREQ(imps_get_get_cportrait_url(agent, "c1@cluster.krvn", 96),
                 "http://p/get?group-uri=sip:PGc1%40krvn%3Bp%3DP&Size=96");
    EXPECT_EQ(imps_get_get_cportrait_url(agent, std::string(70, 'c').c_str(), 96), nullptr);
    imps_str_set(&agent->self_pool, std::string(1000, 'p').c_str());
    // A pool of 1000 characters does not fit. The result is null, because a shortened address
    // would be valid in form but point to something else.
    EXPECT_EQ(imps_get_set_cportrait_url(agent, "c1@cluster.krvn"), nullptr);
}

TEST(ClusterModel, MembersMessagesAndGetters) {
    ScriptedHost host;
    imps_agent* agent = host.agent();
    // The 3 is the privilege of an ordinary member. The record returned is the list's own, so it
    // is valid until the cluster is removed at the end.
    imps_cluster* c = imps_clusterlist_add(agent->clusters, "c@cluster.krvn", "C", nullptr, 0, 0, 3, "", nullptr,
                                           nullptr, 0);
    ASSERT_NE(c, nullptr);
    // Role 6 is 'none', and someone without a role cannot be added.
    EXPECT_EQ(imps_cluster_add_member(c, "x", "X", 6), nullptr);
    ASSERT_NE(imps_cluster_add_member(c, "y", "Y", 3), nullptr);
    // Adding a known address updates the member and returns it: the nickname becomes Y2, but the
    // role 0 passed here is ignored and stays 3.
    EXPECT_EQ(imps_cluster_add_member(c, "y", "Y2", 0)->role, 3);
    EXPECT_STREQ(imps_cluster_find_member(c, "y")->nickname, "Y2");
    // A member's address leads to its cluster: the part after the percent sign is compared with
    // the id, and in full, as the extra x in the next line shows.
    EXPECT_EQ(imps_clusterlist_find(agent->clusters, "m%c@cluster.krvn"), c);
    EXPECT_EQ(imps_clusterlist_find(agent->clusters, "m%c@cluster.krvnx"), nullptr);
    // 'DENIED' is read without regard to case and shares its role with 'blacklist', so the text
    // does not survive the round trip.
    EXPECT_STREQ(imps_role_to_text(imps_role_from_text("DENIED")), "blacklist");
    // A number outside the known roles is written as 'none' instead of reading past a table.
    EXPECT_STREQ(imps_role_to_text(10), "none");
    EXPECT_EQ(imps_member_get_role(nullptr), 6);
    EXPECT_EQ(imps_cluster_get_name(nullptr), nullptr);
    EXPECT_EQ(imps_get_cluster_msg(c, 0), nullptr);
    // Neither the cluster nor the agent has a name yet, so the result is null. Once the login name
    // is set, the getter falls back to it.
    EXPECT_STREQ(imps_cluster_get_self_nickname(c), nullptr);
    imps_str_set(&agent->login_name, "Nick");
    EXPECT_STREQ(imps_cluster_get_self_nickname(c), "Nick");
    // Members stay in arrival order through removals at the end and in the middle.
    imps_cluster_add_member(c, "z", "Z", 3);
    // Removing the last member is the critical case: the next one added must be linked behind y,
    // not behind the removed z.
    imps_cluster_remove_member(c, "z");
    imps_cluster_add_member(c, "w", "W", 3);
    imps_cluster_add_member(c, "v", "V", 3);
    // Takes one out of the middle. The list goes from y, w, v to y, v, and u is then added at the
    // end, which gives 'yvu'.
    imps_cluster_remove_member(c, "w");
    imps_cluster_add_member(c, "u", "U", 3);
    std::string order;
    for (const imps_member* m = c->first_member; m != nullptr; m = m->next) {
        order += m->jid;
    }
    EXPECT_EQ(order, "yvu");
    EXPECT_EQ(imps_cluster_find_member(c, "w"), nullptr);
    EXPECT_EQ(c->member_count, 3);
    imps_remove_cluster(agent, "c@cluster.krvn");
    EXPECT_EQ(agent->clusters->cluster_count, 0);
}

}  // namespace
}  // namespace pylink_test

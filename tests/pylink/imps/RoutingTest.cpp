// Every route of the reception: one stanza per namespace rule, own filter entry and core step, fed through the
// stream, and what its handler does with it (a report to the host, an answer sent, or the records it changes).
#include "pylink/imps/imps_chatroom.h"
#include "pylink/imps/imps_cluster.h"
#include "pylink/imps/imps_contacts.h"
#include "pylink/imps/imps_ent.h"
#include "pylink/imps/imps_ent_contacts.h"
#include "pylink/imps/imps_ent_roster.h"
#include "pylink/imps/imps_rule_filter.h"
#include "pylink/imps/imps_search.h"
#include "pylink/imps/imps_session.h"
#include "pylink/imps/imps_util.h"
#include "pylink/imps/imps_vcard.h"
#include "tests/pylink/support/ScriptedHost.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace pylink_test {
namespace {

// Counts results from both searches the fixture starts. The search callbacks capture nothing and
// ignore their user pointer, so the count lives at namespace scope. State() prints it, which is
// how a delivered search result becomes visible to the test. Clear() leaves it alone, since only
// the difference from the last baseline matters.
int g_search_results = 0;

// Measures a stanza by difference. SetUp() gives the agent the records the stanzas refer to,
// Clear() empties the host's logs and stores State() as the baseline, the test feeds one stanza,
// and Effect() turns the logs plus any difference from the baseline into a short text. Clear() has
// to run between two measurements, or the second one also contains the first.
class Routes : public ::testing::Test {
protected:
    // Runs before each test on a new fixture object. The order matters: the callbacks are in place
    // before records are added, and the final Clear() discards whatever the preparation itself
    // reported.
    void SetUp() override {
        host.SignIn();
        imps_str_set(&a->self_pool, "P");
        imps_str_set(&a->pe_self_pool, "PP");
        // Contact list reports count as one effect.
        imps_agent_set_prepare_update_buddylist_cb(a, [](imps_buddylist*, void* user) {
            // The cast is valid only because the agent hands back the ScriptedHost as its user
            // pointer. The marker text has to stay identical to the literal Effect() compares
            // with, otherwise "list" disappears from every result.
            static_cast<ScriptedHost*>(user)->debug.emplace_back("<buddylist>");
        });
        // Writes the same marker as the prepare callback, so Effect() cannot tell which of the two
        // ran, and a handler that triggers both still yields a single "list".
        imps_agent_set_update_buddylist_cb(a, [](imps_buddylist*, void* user) {
            static_cast<ScriptedHost*>(user)->debug.emplace_back("<buddylist>");
        });
        // A contact, a main and a PE cluster with a member, a directory person and a search in flight.
        imps_contacts* list = a->contacts;
        // This contact is the one State() prints as "b=", and stanzas such as the presence,
        // rosterinfo and ring ones name the same jid. Renaming it here means changing those places
        // too.
        imps_buddy_ref* ref = imps_buddy_new("b@krvn", nullptr, 1);
        // The group is created inside the argument list, so it exists by the time the reference is
        // inserted.
        imps_contacts_insert_ref(list, ref, imps_contacts_add_group(list, "g", 1, nullptr));
        // The clusters are set up through the stream, the same way the routes are fed, rather than
        // by writing records directly. The stanza with the member m@krvn comes last because its
        // sender, c1, is introduced by the first one. The second stanza supplies e1 on the
        // cluster.ean.krvn service.
        host.Feed("<iq type='result' from='cluster.krvn'><query xmlns='jabber:x:clusterlist'>"
                  "<item jid='c1@cluster.krvn' name='One' subscription='owner'/></query></iq>"
                  "<iq type='result' from='cluster.ean.krvn'><query xmlns='jabber:x:clusterlist'>"
                  "<item jid='e1@cluster.ean.krvn' name='Pe' subscription='owner' p='pe1'/></query></iq>"
                  "<iq type='result' from='c1@cluster.krvn'><query xmlns='jabber:x:clustermember'>"
                  "<item jid='m@krvn' nickname='M'/></query></iq>");
        // State() looks this person up for its "p2=" field, and the epmt, toselfpmt, tootherpmt,
        // "pmt set" and employeeinfo stanzas address the same jid. Without the entry "p2=" would
        // print "-" and a permission change could not show there.
        imps_ent_contacts_update_buddy(a->ent_contacts, "2@krvn", "1", "1", "update");
        // The counter outlives the fixture object, so a repeated run in the same process would
        // otherwise start from the previous total.
        g_search_results = 0;
        // Started once per test, unlike the main search, which Clear() starts again whenever its
        // callback is gone. A second route that needs an answer to this search would have to
        // restart it first.
        imps_pe_search_cluster(a, nullptr, nullptr, 1, nullptr, nullptr, [](imps_search_result*, void*) {
            ++g_search_results;
            return 0;
        });
        // Must stay the last step: it drops the reports caused by the setup and takes the first
        // baseline. Anything added after it would be charged to the first route.
        Clear();
    }
    // Resets what is measured, not the agent. Records changed by one stanza remain for the next,
    // and only the host's logs and the baseline start afresh.
    void Clear() {
        // Each search answer finds a main search in flight.
        if (a->cb_update_search_result == nullptr) {
            // Runs only when no main search callback is registered, so a search still waiting is
            // not replaced. It comes before the logs are emptied and the baseline is taken, so
            // that nothing the new search sends or changes counts as an effect of the next stanza.
            imps_search_cluster(a, nullptr, nullptr, 1, nullptr, nullptr, [](imps_search_result*, void*) {
                ++g_search_results;
                return 0;
            });
        }
        host.sent.clear();
        host.notifications.clear();
        host.cluster_reports.clear();
        host.messages.clear();
        host.errors.clear();
        host.status_changes.clear();
        host.debug.clear();
        // Taken last, after the search restart, so that the baseline describes exactly the agent
        // the next stanza will meet.
        before_ = State();
    }
    // The records a handler may change, as one text.
    std::string State() const {
        // Builds a flat "name=value " text so that one string comparison detects a change in any
        // listed field. A field not listed here is invisible: the clustervcard stanzas carry a new
        // nickname, yet their expected effect is only "c0:4", because clusters appear here by
        // count and not by name. Adding a field can add "state" to entries in kEffects.
        std::string s;
        // A null string prints as "-" and an empty one as nothing, so moving between the two
        // counts as a change. The check is also needed because appending a null char pointer to a
        // std::string is undefined.
        auto t = [&s](const char* name, const char* text) { s += std::string(name) + "=" + (text ? text : "-") + " "; };
        // Versions are compared as text. If a department version goes from null to "d1", for
        // example, "deptv=-" becomes "deptv=d1" and the stanza gets "state" even when no count
        // moved.
        t("groupv", a->group_version);
        t("rosterv", a->roster_version);
        t("rversion", a->roster_rversion);
        t("deptv", a->ent_dept_version);
        t("empv", a->ent_emp_version);
        t("eversion", a->ent_emp_eversion);
        t("toother", a->to_other_pmt_version);
        t("toself", a->to_self_pmt_version);
        t("cntdept", a->cnt_dept_version);
        t("cntemp", a->cnt_emp_version);
        t("ctmgroup", a->ctm_group_version);
        t("ctmroster", a->ctm_roster_version);
        t("pmtv", a->params.permission_version);
        t("catv", a->params.category_version);
        // Shows only the head of the group list, so renaming a later group does not appear here.
        // An empty list prints "-".
        t("group", a->contacts->buddylist.groups != nullptr ? a->contacts->buddylist.groups->name : nullptr);
        // Prints "-" both when there is no pe_self record and when the record has no score.
        t("score", a->pe_self != nullptr ? a->pe_self->score : nullptr);
        s += "eglb=" + std::to_string(a->ent_global_permission.mobile_phone) + " ";
        int sessions = 0;
        // Counts sessions by walking the linked list. Changes inside a session stay hidden: the
        // dialog stanza brings in a participant, and its expected effect is "n18" without "state".
        for (const imps_dorlan_session* it = a->sessions; it != nullptr; it = it->next) {
            ++sessions;
        }
        s += "sessions=" + std::to_string(sessions) + " ";
        s += "groups=" + std::to_string(a->contacts->buddylist.group_count) + " ";
        // Buddies before the slash, groups after it. The slash keeps pairs apart that would
        // otherwise read the same, such as 1 and 11 against 11 and 1. Since these are counts,
        // updating an existing entry, or replacing one entry with another, leaves the text as it
        // was.
        s += "ent=" + std::to_string(a->ent_contacts->buddy_count) + "/" +
             std::to_string(a->ent_contacts->group_count) + " ";
        s += "cnt=" + std::to_string(a->cnt_contacts->buddy_count) + "/" +
             std::to_string(a->cnt_contacts->group_count) + " ";
        s += "ctm=" + std::to_string(a->ctm_contacts->buddy_count) + "/" +
             std::to_string(a->ctm_contacts->group_count) + " ";
        // The main cluster list comes before the slash and the PE list after it, so a cluster
        // filed in the wrong list changes the text differently.
        s += "clusters=" + std::to_string(a->clusters->cluster_count) + "/" +
             std::to_string(a->pe_clusters->cluster_count) + " ";
        s += "rooms=" + std::to_string(a->chatrooms->room_count) + " ";
        // Only records whether the pointer is set, as 0 or 1. Later changes to what it points to
        // do not show.
        s += "entclusters=" + std::to_string(a->ent_clusters != nullptr) + " ";
        // Makes a search answer count as "state". The callbacks write nothing to the host's logs,
        // so without this field a delivered result would leave no trace of its own.
        s += "searches=" + std::to_string(g_search_results) + " ";
        const imps_buddy_ref* b = imps_contacts_find_buddy(a->contacts, "b@krvn");
        // A contact that is not found prints 255 instead of being dereferenced, so losing the
        // contact normally shows as a change as well.
        s += "b=" + std::to_string(b != nullptr ? b->buddy->presence : 255) + " ";
        const imps_ent_buddy* p = imps_find_ent_buddy(a, "2@krvn");
        // Two numbers without a separator, the "from" permission first: from 1 and to 0 gives
        // "10", the reverse gives "01". This shows which direction a permission stanza changed. A
        // person who is not found prints "-".
        s += "p2=" + (p != nullptr ? std::to_string(p->permission_from.phone) + std::to_string(p->permission_to.phone)
                                   : std::string("-"));
        return s;
    }
    // What one stanza did: notifications, cluster reports, messages, errors, stanzas sent, changed records.
    std::string Effect() {
        // Tokens are grouped by kind in a fixed order, not by time: notifications, cluster
        // reports, messages, errors, status, sent, list, state. Strings in kEffects must follow
        // this order. Each token ends with a space, and a stanza that did nothing gives an empty
        // string.
        std::string out;
        // Repeats are kept and the log's own order is used, so the ivr stanza must give "n24 n24"
        // and the "pmt set" one "n81 n15". A lost, doubled or swapped notification fails the
        // comparison.
        for (const auto& n : host.notifications) {
            out += "n" + std::to_string(n.first) + " ";
        }
        for (const auto& r : host.cluster_reports) {
            out += "c" + std::to_string(r.list) + ":" + std::to_string(r.kind) + " ";
        }
        // Messages and errors are given as totals. No string in kEffects contains an "m", "e" or
        // "status" token, so a route that starts producing one of these fails even if its expected
        // effects are all present.
        if (!host.messages.empty()) {
            out += "m" + std::to_string(host.messages.size()) + " ";
        }
        if (!host.errors.empty()) {
            out += "e" + std::to_string(host.errors.size()) + " ";
        }
        if (!host.status_changes.empty()) {
            out += "status ";
        }
        // A plain flag: neither the number of stanzas sent nor their content is checked here.
        if (!host.sent.empty()) {
            out += "sent ";
        }
        // Stops at the first marker, so "list" appears once however many list reports the stanza
        // caused. Other debug lines are passed over.
        for (const std::string& d : host.debug) {
            if (d == "<buddylist>") {
                out += "list ";
                break;
            }
        }
        // Compares net results: a value changed and restored within one stanza does not count. The
        // baseline is not moved here, so calling Effect() twice gives the same answer until
        // Clear() runs.
        if (State() != before_) {
            out += "state ";
        }
        return out;
    }
    // Has to be declared before the agent pointer. Members are initialized in declaration order,
    // and the pointer's initializer calls agent() on this object.
    ScriptedHost host;
    // Obtained from the host and not released by the fixture.
    imps_agent* a = host.agent();
    // The State() text from the last Clear(), against which Effect() compares.
    std::string before_;
};

// The name is a lookup key into kEffects and is not checked against the xml. Where one namespace
// has two routes, a suffix such as " set" keeps the keys distinct.
struct Route {
    const char* ns;  // the route's namespace, or the core step's name
    std::string xml;
};

// One stanza per route. Each comes from the sender the route takes and carries what its handler acts on.
const Route kRoutes[] = {
    // Namespace rules.
    {"jabber:iq:newgroup", "<iq type='set'><query xmlns='jabber:iq:newgroup'><item oldgroup='g' newgroup='G2'/>"
                           "</query></iq>"},
    {"jabber:iq:roster", "<iq type='result'><query xmlns='jabber:iq:roster' version='r2' last='1'>"
                         "<item jid='n@krvn' group='1' name='N'/></query></iq>"},
    {"jabber:iq:rosterinfo", "<iq type='result'><query xmlns='jabber:iq:rosterinfo' last='1' rversion='rv3'>"
                             "<item jid='b@krvn' nickname='B'/></query></iq>"},
    {"jabber:iq:impszone", "<iq type='result' from='conference.imps'><query xmlns='jabber:iq:impszone'>"
                           "<item jid='r1@conference.imps' name='R'/></query></iq>"},
    {"jabber:iq:browse", "<iq type='result' from='conference.imps'><query xmlns='jabber:iq:browse'>"
                         "<item jid='r2@conference.imps' name='R'/><item jid='r3@conference.imps' name='S'/>"
                         "</query></iq>"},
    {"jabber:x:clustermember", "<iq type='result' from='c1@cluster.krvn'><query xmlns='jabber:x:clustermember'>"
                               "<item jid='m2@krvn' nickname='M2'/></query></iq>"},
    {"presence", "<presence from='b@krvn' type='available'><show>away</show></presence>"},
    {"subscribe", "<presence type='subscribe' from='s@krvn'><status>hi</status></presence>"},
    {"jabber:iq:glbpower", "<iq type='result' from='krvn'><query xmlns='jabber:iq:glbpower'><sms>1</sms></query></iq>"},
    {"jabber:iq:glbpmt", "<iq type='result' from='krvn'><query xmlns='jabber:iq:glbpmt' version='v3'>"
                         "<quillo>0</quillo></query></iq>"},
    {"jabber:iq:pmt", "<iq type='result' from='krvn'><query xmlns='jabber:iq:pmt'><item jid='b@krvn'><mp>1</mp>"
                      "</item></query></iq>"},
    {"jabber:iq:eglbpmt", "<iq type='set' from='krvn'><query xmlns='jabber:iq:eglbpmt'><mp>2</mp></query></iq>"},
    {"jabber:iq:epmt", "<iq type='set' from='krvn'><query xmlns='jabber:iq:epmt'><item jid='2@krvn'>"
                       "<phone>1</phone></item></query></iq>"},
    {"jabber:iq:toselfpmt", "<iq type='result' from='krvn' last='1'><query xmlns='jabber:iq:toselfpmt' "
                            "version='v7'><item jid='2@krvn'><phone>1</phone></item></query></iq>"},
    {"jabber:iq:tootherpmt", "<iq type='result' from='krvn' last='1'><query xmlns='jabber:iq:tootherpmt' "
                             "version='o1'><item jid='2@krvn'><phone>1</phone></item></query></iq>"},
    {"jabber:iq:epmtmass", "<iq type='set' from='krvn'><query xmlns='jabber:iq:epmtmass' version='m1'/></iq>"},
    {"jabber:iq:pmt set", "<iq type='set' from='krvn'><query xmlns='jabber:iq:pmt'><item jid='2@krvn'>"
                          "<phone>1</phone></item></query></iq>"},
    {"jabber:x:clusterapplylist", "<iq type='result' from='cluster.krvn'><query xmlns='jabber:x:clusterapplylist'>"
                                  "<item jid='ap@cluster.krvn' name='Ap'/></query></iq>"},
    {"jabber:x:clusterapplylist set", "<iq type='set' from='cluster.krvn'><query xmlns='jabber:x:clusterapplylist'>"
                                      "<item jid='ap2@cluster.krvn' name='No' action='add'/></query></iq>"},
    {"jabber:iq:group", "<iq type='result'><query xmlns='jabber:iq:group'><item id='1' name='Renamed'/>"
                        "</query></iq>"},
    {"jabber:x:ring", "<iq type='set' from='ring.krvn'><query xmlns='jabber:x:ring'><item jid='b@krvn'>"
                      "<code>8</code></item></query></iq>"},
    {"jabber:x:defaultring", "<iq type='set' from='ring.krvn'><query xmlns='jabber:x:defaultring'>"
                             "<item jid='b@krvn'><code>8</code></item></query></iq>"},
    {"jabber:x:email", "<iq type='set' from='mail.krvn'><query xmlns='jabber:x:email' action='unread' num='3'/>"
                       "</iq>"},
    {"jabber:x:ivr", "<iq type='set' from='ivr.krvn'><query xmlns='jabber:x:ivr' action='invite' ivrid='9'>"
                     "<participant jid='b@krvn' role='host'/></query></iq>"},
    {"jabber:x:timingsms", "<iq type='set' from='sms.krvn'><query xmlns='jabber:x:timingsms' action='delete' "
                           "msgid='5'/></iq>"},
    {"jabber:iq:servertime", "<iq type='result'><query xmlns='jabber:iq:servertime'><nowtime>1</nowtime></query>"
                             "</iq>"},
    {"jabber:x:clusterinvite", "<iq type='set' from='c7@cluster.krvn'><query xmlns='jabber:x:clusterinvite' "
                               "inviter='x@krvn' inviter-nickname='X'><nickname>Seven</nickname></query></iq>"},
    {"jabber:x:invite", "<iq type='result' from='krvn'><query xmlns='jabber:x:invite' mp='139'><item/></query></iq>"},
    {"jabber:iq:department", "<iq type='result' last='1'><query xmlns='jabber:iq:department' version='d1'>"
                             "<item id='3' name='D'/></query></iq>"},
    {"jabber:iq:employee", "<iq type='result' last='1'><query xmlns='jabber:iq:employee' version='e1'>"
                           "<item jid='5@krvn' dept='3'/></query></iq>"},
    {"jabber:iq:employeeinfo", "<iq type='result' last='1'><query xmlns='jabber:iq:employeeinfo' version='i1'>"
                               "<item jid='2@krvn'><nickname>Two</nickname></item></query></iq>"},
    {"jabber:x:score", "<iq type='result' from='555@ean.krvn'><query xmlns='jabber:x:score'><score>9</score>"
                       "<level>3</level></query></iq>"},
    {"secretary:mail", "<iq type='result' from='secretary.krvn'><query xmlns='secretary:mail'><item id='1'/>"
                       "</query></iq>"},
    {"secretary:maildel", "<iq type='set' from='secretary.krvn'><query xmlns='secretary:maildel'><item id='1'/>"
                          "</query></iq>"},
    {"jabber:iq:corpinfo", "<iq type='result' from='krvn'><query xmlns='jabber:iq:corpinfo'><eid>E</eid>"
                           "</query></iq>"},
    {"jabber:iq:clientdepartment", "<iq type='result' last='1'><query xmlns='jabber:iq:clientdepartment' "
                                   "version='cd1'><item id='4' name='C'/></query></iq>"},
    {"jabber:iq:clientemployee", "<iq type='result' addition='0' last='1'><query "
                                 "xmlns='jabber:iq:clientemployee' version='c1'><item jid='6@krvn' dept='4'/>"
                                 "</query></iq>"},
    {"jabber:iq:clientemployeeinfo", "<iq type='result' last='1'><query xmlns='jabber:iq:clientemployeeinfo' "
                                     "version='ci1'><item jid='6@krvn'><nickname>Six</nickname></item></query></iq>"},
    {"jabber:iq:clientgroup", "<iq type='result' last='1'><query xmlns='jabber:iq:clientgroup' version='cg1'>"
                              "<item id='8' name='CG'/></query></iq>"},
    {"jabber:iq:selfroster", "<iq type='result' last='1'><query xmlns='jabber:iq:selfroster' version='sr1'>"
                             "<item jid='7@krvn' group='8'/></query></iq>"},
    {"jabber:iq:selfrosterinfo", "<iq type='result' last='1'><query xmlns='jabber:iq:selfrosterinfo' "
                                 "version='si1'><item jid='7@krvn'><nickname>Seven</nickname></item></query></iq>"},
    {"vcard-temp-client", "<iq type='result' from='6@krvn'><query xmlns='vcard-temp-client'><base-vcard>"
                          "<name>S</name></base-vcard></query></iq>"},
    {"vcard-temp-self", "<iq type='result' from='7@krvn'><query xmlns='vcard-temp-self'/></iq>"},
    {"vcard-xtype-client", "<iq type='result' from='6@krvn'><query xmlns='vcard-xtype-client'/></iq>"},
    {"vcard-xtype-self", "<iq type='result' from='7@krvn'><query xmlns='vcard-xtype-self'/></iq>"},
    {"jabber:iq:selfgroup", "<iq type='set'><query xmlns='jabber:iq:selfgroup'><item action='add' group='9' "
                            "name='SG'/></query></iq>"},
    {"jabber:iq:clientroster", "<iq type='set'><query xmlns='jabber:iq:clientroster'><item jid='8@krvn' "
                               "action='add' group='9'/></query></iq>"},
    {"jabber:x:clusterofflinemsg", "<iq type='result' from='c1@cluster.krvn'><query "
                                   "xmlns='jabber:x:clusterofflinemsg'><item from='m@krvn' stamp='1'>"
                                   "<body>hi</body></item></query></iq>"},
    // Own filter entries.
    {"jabber:x:clustercategory", "<iq type='result' from='cluster.krvn' addition='0'><query "
                                 "xmlns='jabber:x:clustercategory' version='3'><category>A/B</category></query></iq>"},
    {"jabber:x:clusterlist", "<iq type='result' from='cluster.krvn'><query xmlns='jabber:x:clusterlist'>"
                             "<item jid='c2@cluster.krvn' name='Two' subscription='member'/></query></iq>"},
    {"jabber:x:clusterlist set", "<iq type='set' from='cluster.krvn'><query xmlns='jabber:x:clusterlist'>"
                                 "<item jid='c2@cluster.krvn' action='delete' subscription='none'/></query></iq>"},
    {"jabber:x:clustervcard", "<iq type='result' from='c1@cluster.krvn'><query xmlns='jabber:x:clustervcard'>"
                              "<nickname>Uno</nickname></query></iq>"},
    {"jabber:x:clustervcard set", "<iq type='set' from='c1@cluster.krvn'><query xmlns='jabber:x:clustervcard'>"
                                  "<nickname>Una</nickname></query></iq>"},
    {"jabber:x:clusterrole", "<iq type='set' from='c1@cluster.krvn'><query xmlns='jabber:x:clusterrole'>"
                             "<item jid='m@krvn' role='admin'/></query></iq>"},
    {"jabber:x:clusterpersonal", "<iq type='set' from='cluster.krvn'><query xmlns='jabber:x:clusterpersonal'>"
                                 "<item jid='c1@cluster.krvn' nickname='Me1'/></query></iq>"},
    {"jabber:x:clustersearch", "<iq type='result' from='cluster.ean.krvn'><query xmlns='jabber:x:clustersearch'>"
                               "<item jid='g@cluster.ean.krvn'/></query></iq>"},
    {"jabber:x:clusterauth", "<iq type='set' from='c1@cluster.krvn'><query xmlns='jabber:x:clusterauth'>"
                             "<item jid='j@krvn' status='let me in'/></query></iq>"},
    {"jabber:iq:newsearch", "<iq type='result' from='search.imps'><query xmlns='jabber:iq:newsearch'><item/>"
                            "</query></iq>"},
    {"vcard-temp", "<iq type='result' from='me@krvn'><query xmlns='vcard-temp'><nickname>Me</nickname></query>"
                   "</iq>"},
    {"vcard-temp set", "<iq type='set' from='me@krvn'><query xmlns='vcard-temp'><nickname>Me2</nickname></query>"
                       "</iq>"},
    {"imps:cast:casturl", "<iq type='result' from='user@example.com'><query xmlns='imps:cast:casturl'>"
                          "<item jid='b@krvn' url='http://u'/></query></iq>"},
    {"jabber:x:tg", "<iq type='set' from='g5@tg.krvn' code='77'><query xmlns='jabber:x:tg' action='invite'>"
                    "<inviter jid='b@krvn'/></query></iq>"},
    {"jabber:x:dialog", "<iq type='set' from='g5@tg.krvn'><query xmlns='jabber:x:dialog' action='enter'>"
                        "<participant jid='c@krvn' fid='7'/></query></iq>"},
    // Core steps.
    {"ecard.imps", "<iq type='result' from='ecard.imps'><query xmlns='imps:ecard'><ecard><uid>1</uid></ecard>"
                   "</query></iq>"},
    {"ecard.imps backup", "<iq type='result' from='ecard.imps'><query xmlns='imps:backup'/><num>4</num></iq>"},
};

// What each route's handler does with its stanza: "nN" notification N, "cL:K" a cluster report of kind K (list L,
// 0 for a cluster's own callback), "list" a contact list report, "sent" an answer sent, "state" records changed.
const std::map<std::string, std::string> kEffects = {
    {"jabber:iq:newgroup", "list"},
    {"jabber:iq:roster", "list"},
    {"jabber:iq:rosterinfo", "list state"},
    {"jabber:iq:impszone", "state"},
    {"jabber:iq:browse", "state"},
    {"jabber:x:clustermember", "c0:2"},
    {"presence", "state"},
    {"subscribe", "n3"},
    {"jabber:iq:glbpower", "n76"},
    {"jabber:iq:glbpmt", "n14 state"},
    {"jabber:iq:pmt", "n14"},
    {"jabber:iq:eglbpmt", "state"},
    {"jabber:iq:epmt", "n81 state"},
    {"jabber:iq:toselfpmt", "n77 state"},
    {"jabber:iq:tootherpmt", "n78 state"},
    {"jabber:iq:epmtmass", "n80"},
    {"jabber:iq:pmt set", "n81 n15 state"},
    {"jabber:x:clusterapplylist", "c1:1 state"},
    {"jabber:x:clusterapplylist set", "c1:12 state"},
    {"jabber:iq:group", "list"},
    {"jabber:x:ring", "n21"},
    {"jabber:x:defaultring", "n21"},
    {"jabber:x:email", "n23"},
    {"jabber:x:ivr", "n24 n24"},
    {"jabber:x:timingsms", "n32"},
    {"jabber:iq:servertime", "n102"},
    {"jabber:x:clusterinvite", "n26"},
    {"jabber:x:invite", "n35"},
    {"jabber:iq:department", "n46 state"},
    {"jabber:iq:employee", "state"},
    {"jabber:iq:employeeinfo", "n47 state"},
    {"jabber:x:score", "state"},
    {"secretary:mail", "n55"},
    {"secretary:maildel", "n56"},
    {"jabber:iq:corpinfo", "n82"},
    {"jabber:iq:clientdepartment", "n84 state"},
    {"jabber:iq:clientemployee", "state"},
    {"jabber:iq:clientemployeeinfo", "n85"},
    {"jabber:iq:clientgroup", "n88 state"},
    {"jabber:iq:selfroster", "state"},
    {"jabber:iq:selfrosterinfo", "n89"},
    {"vcard-temp-client", "n90"},
    {"vcard-temp-self", "n91"},
    {"vcard-xtype-client", "n92"},
    {"vcard-xtype-self", "n93"},
    {"jabber:iq:selfgroup", "n94"},
    {"jabber:iq:clientroster", "n95 state"},
    {"jabber:x:clusterofflinemsg", "n18 c0:3 state"},
    {"jabber:x:clustercategory", "state"},
    {"jabber:x:clusterlist", "c1:3 sent state"},
    {"jabber:x:clusterlist set", "c1:9"},
    {"jabber:x:clustervcard", "c0:4"},
    {"jabber:x:clustervcard set", "c0:4"},
    {"jabber:x:clusterrole", "c0:7"},
    {"jabber:x:clusterpersonal", "c0:10"},
    {"jabber:x:clustersearch", "state"},
    {"jabber:x:clusterauth", "n3"},
    {"jabber:iq:newsearch", "state"},
    {"vcard-temp", "n2 sent"},
    {"vcard-temp set", "n2 sent"},
    {"imps:cast:casturl", "n8"},
    {"jabber:x:tg", "n18 sent state"},
    {"jabber:x:dialog", "n18"},
    {"ecard.imps", "n5"},
    {"ecard.imps backup", "n4"},
};

// The first check makes the table grow with the filter. With the present 65 routes it holds when
// there are 49 namespace rules and filter init returns 15: 49 - 1 + 15 + 2 = 65. A new rule
// without a stanza here breaks the equality. Being an EXPECT, it still lets the routes run.
TEST_F(Routes, EveryRouteReachesAHandlerThatActs) {
    // Every namespace rule (the second "jabber:iq:newgroup" rule is reached only when the first passes), own
    // filter entry and the two core steps of the phonebook service have a route here.
    EXPECT_EQ(a->filter->rules.size() - 1 + static_cast<size_t>(imps_agent_filter_init(a)) + 2, std::size(kRoutes));
    // All routes share one agent, so the table order is part of the test. The employee stanza
    // refers to department 3 from the department stanza before it, and "clusterlist set" deletes
    // the c2 that the clusterlist stanza announced. Moving or removing a route can therefore
    // change the effect of later ones.
    for (const Route& r : kRoutes) {
        // Effect() is read straight afterwards, so a handler's work must be finished when Feed()
        // returns. Anything delivered later would be missed or charged to another route.
        host.Feed(r.xml);
        const auto expected = kEffects.find(r.ns);
        // An ASSERT rather than an EXPECT, because the next line dereferences the iterator. A
        // route without an entry ends the test here and names the key.
        ASSERT_NE(expected, kEffects.end()) << r.ns;
        // Adds the trailing space that Effect() leaves after its last token: "n14 state" is
        // compared as "n14 state ". An empty expectation stays empty, matching a stanza with no
        // effect. A mismatch prints the key and the stanza, and the loop goes on.
        EXPECT_EQ(Effect(), expected->second + (expected->second.empty() ? "" : " ")) << r.ns << "\n" << r.xml;
        // Without this the next route would inherit the logs and the old baseline. It also
        // restarts the main search if the stanza just fed has used it up.
        Clear();
    }
}

}  // namespace
}  // namespace pylink_test

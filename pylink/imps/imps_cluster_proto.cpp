/*
 * Builds the XMPP stanzas with which the user asks for, joins, creates, changes and leaves
 * clusters, and applies the server's answers and pushes to the agent's cluster lists. Clusters
 * come in two kinds, main and PE (client type 2), told apart by the cluster's address; the kind
 * decides which identity a request carries and which handler code runs. A request is built on the
 * agent's stack and sent before the next is begun; it gives 0 when a needed record is unknown, -1
 * when it cannot be built, otherwise the send result. Incoming packets pass
 * imps_cluster_incoming_open, which resolves sender, list and cluster; handlers then update
 * records, report through the list callbacks or notifications, and return 1. Local records change
 * when the server's push arrives, not when a request is sent.
 */
#include "pylink/imps/imps_cluster_proto.h"

#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_chat.h"
#include "pylink/imps/imps_cluster_category.h"
#include "pylink/imps/imps_ent.h"
#include "pylink/imps/imps_ent_contacts.h"
#include "pylink/imps/imps_handlers.h"
#include "pylink/imps/imps_internal.h"
#include "pylink/imps/imps_lookup.h"
#include "pylink/imps/imps_roster.h"
#include "pylink/imps/imps_util.h"
#include "pylink/imps/imps_vcard.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
// The two host names serve both ways: service requests are addressed to them, and
// imps_cluster_sender_ok compares a packet's server with them, so changing one affects what is
// accepted as well as what is sent.
const char kImpsClusterService[] = "cluster.krvn";
const char kImpsPeClusterService[] = "cluster.ean.krvn";
}

namespace {

// Null text still gives an empty element, so the receiver sees the field as present but blank;
// ChildIf leaves the element out instead. The length 0 makes iksemel measure the string itself.
void Child(iks* x, const char* name, const char* text) {
    iks* c = iks_insert(x, name);
    if (text != nullptr) {
        iks_insert_cdata(c, text, 0);
    }
}

// Used where a missing element has to mean "not given", as in the partial update of
// imps_set_cluster_vcard.
void ChildIf(iks* x, const char* name, const char* text) {
    if (text != nullptr) {
        Child(x, name, text);
    }
}

// Values outside 0 to 2 give null, which ChildIf turns into no "auth" element at all; a caller can
// pass -1 to leave the setting out.
const char* AuthText(int auth) { return auth == 0 ? "open" : auth == 1 ? "auth" : auth == 2 ? "close" : nullptr; }

// A null address counts as a main cluster.
bool IsPe(const char* cluster) { return cluster != nullptr && imps_jid_client_type(cluster) == 2; }

// Two steps: the address picks the list of its client type, then the cluster is looked up in that
// list. Null means the user has no record of the cluster.
imps_cluster* Known(imps_agent* agent, const char* cluster) {
    return imps_clusterlist_find(imps_clusterlist_of(agent, cluster), cluster);
}

// The query pointer is written only when the stanza was made, so callers start it at null and test
// the returned stanza before using it. Pass null when nothing goes inside the query.
iks* Iq(imps_agent* agent, int type, const char* ns, iks** query) {
    iks* x = imps_make_iq(type, ns, imps_agent_fresh_stack(agent));
    if (x != nullptr && query != nullptr) {
        *query = iks_find(x, "query");
    }
    return x;
}

// Main requests name the user by pool and fid; PE requests by the PE address and pool and the cluster's p.
void PeIdentity(imps_agent* agent, iks* x, const imps_cluster* c) {
    imps_attr_if(x, "from", agent->pe_jid);
    imps_attr_if(x, "fl", agent->pe_self_pool);
    // A cluster without a record has no p value to give, hence the test.
    imps_attr_if(x, "tl", c != nullptr ? c->pvalue : nullptr);
}

// The fid goes on both kinds of request; only the pool and the address differ.
void ClusterIdentity(imps_agent* agent, iks* x, const char* cluster, const imps_cluster* c) {
    if (IsPe(cluster)) {
        PeIdentity(agent, x, c);
    } else {
        imps_attr_if(x, "fl", agent->self_pool);
    }
    imps_attr_if(x, "fid", agent->fid);
}

// A "set" to a known cluster with the user's identity and one item; null (nothing to send) for an unknown one.
iks* ClusterItemSet(imps_agent* agent, const char* cluster, const char* ns, imps_cluster** c, iks** item) {
    *c = Known(agent, cluster);
    // The cluster is handed back even when the result is null, so that the caller can tell an
    // unknown cluster (return 0) from a stanza that could not be made (return -1). The item is set
    // only along with a stanza.
    iks* query = nullptr;
    iks* x = *c != nullptr ? Iq(agent, IMPS_TYPE_SET, ns, &query) : nullptr;
    if (x != nullptr) {
        iks_insert_attrib(x, "to", cluster);
        ClusterIdentity(agent, x, cluster, *c);
        *item = iks_insert(query, "item");
    }
    return x;
}

// Turns a stanza that could not be built into -1, so builders can pass their result straight on.
int Send(imps_agent* agent, iks* x) { return x != nullptr ? imps_agent_send(agent, 0, x) : -1; }

// Leave and dismiss share one form.
int QuitSend(imps_agent* agent, const char* cluster, const char* ns) {
    // A PE request goes to the PE service and names the cluster, with its p value, in the item; a
    // main request goes to the cluster's own address. The local record is left alone here; the
    // server's list push reports the departure.
    imps_cluster* c = Known(agent, cluster);
    if (c == nullptr) {
        return 0;
    }
    iks* query = nullptr;
    iks* x = Iq(agent, IMPS_TYPE_SET, ns, &query);
    if (x == nullptr) {
        return -1;
    }
    iks* item = nullptr;
    if (IsPe(cluster)) {
        // The cluster itself is not the destination here, so the item's jid and p are what
        // identify it.
        iks_insert_attrib(x, "to", kImpsPeClusterService);
        imps_attr_if(x, "from", agent->pe_jid);
        imps_attr_if(x, "fl", agent->pe_self_pool);
        imps_attr_if(x, "fid", agent->fid);
        item = iks_insert(query, "item");
        imps_attr_if(item, "p", c->pvalue);
    } else {
        iks_insert_attrib(x, "to", cluster);
        imps_attr_if(x, "fl", agent->self_pool);
        imps_attr_if(x, "fid", agent->fid);
        item = iks_insert(query, "item");
    }
    iks_insert_attrib(item, "jid", cluster);
    return Send(agent, x);
}

imps_clusterlist_cb ListCb(imps_clusterlist* list) { return list != nullptr ? list->clusterlist_cb : nullptr; }

// The list must not be null here, unlike in ReportCluster; the cluster may be, as in the Update
// for an empty list.
void ReportList(imps_clusterlist* list, int kind, imps_cluster* c) {
    if (list->clusterlist_cb != nullptr) {
        list->clusterlist_cb(list, kind, c, list->client_type, list->user_data);
    }
}

// The data pointer's meaning depends on the kind: a member for IMPS_CU_MEMBER_VCARD, the reason
// text for role changes, null for a whole member list.
void ReportCluster(imps_clusterlist* list, imps_cluster* c, int kind, void* data) {
    if (list != nullptr && list->cluster_cb != nullptr) {
        list->cluster_cb(c, kind, data, list->user_data);
    }
}

// The user has a separate address in PE clusters, so a search for the user's own member record has
// to start from the list's client type.
const char* OwnJid(imps_agent* agent, const imps_clusterlist* list) {
    return list->client_type == 2 ? agent->pe_jid : agent->jid;
}

// Reads the first character only, so "2" gives 2 and "12" gives 1; null and empty text give 0.
uint8_t Digit(const char* text) { return text != nullptr && *text != '\0' ? static_cast<uint8_t>(text[0] - '0') : 0; }

bool StartsWith(const char* text, char c) { return text != nullptr && text[0] == c; }

}  // namespace

extern "C" {

// Only the server part is compared, so any address on the two cluster hosts passes, be it the
// service, a cluster or a member. Other senders are left to the general push check.
int imps_cluster_sender_ok(const imps_agent* agent, const imps_packet* pak) {
    if (pak != nullptr && pak->from != nullptr && pak->from->server != nullptr &&
        (std::strcmp(pak->from->server, kImpsClusterService) == 0 ||
         std::strcmp(pak->from->server, kImpsPeClusterService) == 0)) {
        return 1;
    }
    return imps_push_sender_trusted(agent, pak);
}

// Common entry of the handlers below. A refused packet gives a zeroed result, so a handler that
// needs only the agent tests agent, and one that needs a known cluster tests cluster, which covers
// refusal too. A non-null agent also means that pak->query is present. The cluster stays null when
// the sender is not in the list.
imps_cluster_incoming imps_cluster_incoming_open(void* user, imps_packet* pak) {
    imps_cluster_incoming in{};
    auto* agent = static_cast<imps_agent*>(user);
    if (agent == nullptr || pak == nullptr || pak->query == nullptr || !imps_cluster_sender_ok(agent, pak)) {
        return in;
    }
    in.agent = agent;
    in.sender = imps_packet_sender(pak);
    in.list = imps_clusterlist_of(agent, in.sender);
    in.cluster = imps_clusterlist_find(in.list, in.sender);
    return in;
}

// Joins the names of the user's departments with ";". Null means there are no contacts or no entry
// for the user; an entry without named departments gives an empty string. The result is a copy
// that the caller releases with imps_free.
char* imps_self_depnames(imps_agent* agent) {
    if (agent == nullptr || agent->ent_contacts == nullptr || agent->jid == nullptr) {
        return nullptr;
    }
    imps_ent_buddy* me = imps_ent_contacts_get_buddy(agent->ent_contacts, agent->jid);
    if (me == nullptr) {
        return nullptr;
    }
    std::string names;
    const int n = imps_ent_buddy_get_did_count(me);
    // The limit is tested before a name is appended, so one name can overshoot it and the cut
    // after the loop restores the bound. With names of 600 and 500 bytes the text reaches 600 + 1
    // + 500 = 1101 and is cut to 1023.
    for (int i = 0; i < n && names.size() < 1023; ++i) {
        const imps_ent_group* g = imps_ent_contacts_get_group(agent->ent_contacts, imps_ent_buddy_get_dids(me, i));
        if (g != nullptr && g->name != nullptr) {
            if (!names.empty()) {
                names += ";";
            }
            names += g->name;
        }
    }
    if (names.size() > 1023) {
        names.resize(1023);
    }
    return imps_strdup(names.c_str());
}

// Works without a record of the cluster, since a user who is joining does not have it in the list
// yet. The record is added when the server pushes an "add" item to imps_clusterlist_handle.
int imps_join_cluster(imps_agent* agent, const char* cluster, const char* nickname, const char* status,
                      const char* type) {
    if (agent == nullptr || cluster == nullptr) {
        return -1;
    }
    iks* query = nullptr;
    iks* x = Iq(agent, IMPS_TYPE_SET, "jabber:x:clusterjoin", &query);
    if (x == nullptr) {
        return -1;
    }
    iks_insert_attrib(x, "to", cluster);
    imps_attr_if(x, "fl", agent->self_pool);
    imps_attr_if(x, "fid", agent->fid);
    imps_attr_if(query, "type", type);
    iks* item = iks_insert(query, "item");
    iks_insert_attrib(item, "jid", cluster);
    // An empty nickname falls back to the login name, which OwnNickname keeps equal to the user's
    // current nickname.
    imps_attr_if(item, "nickname", imps_text_empty(nickname) ? agent->login_name : nickname);
    char* depnames = imps_self_depnames(agent);
    imps_attr_if(item, "depname", depnames);
    imps_attr_if(item, "status", status);
    const int result = Send(agent, x);
    // Freed only after the send, on the single path that reaches this point; an early return added
    // in between would leak it.
    imps_free(depnames);
    return result;
}

// Unlike the main form, this goes to the PE service, with the cluster and its p value in the item.
// The caller supplies p because there may be no record yet to take it from.
int imps_pe_join_cluster(imps_agent* agent, const char* cluster, const char* nickname, const char* status,
                         const char* p, const char* type) {
    if (agent == nullptr || cluster == nullptr) {
        return -1;
    }
    iks* query = nullptr;
    iks* x = Iq(agent, IMPS_TYPE_SET, "jabber:x:clusterjoin", &query);
    if (x == nullptr) {
        return -1;
    }
    iks_insert_attrib(x, "to", kImpsPeClusterService);
    imps_attr_if(x, "fid", agent->fid);
    imps_attr_if(x, "from", agent->pe_jid);
    imps_attr_if(x, "fl", agent->pe_self_pool);
    imps_attr_if(query, "type", type);
    iks* item = iks_insert(query, "item");
    // The fallback name comes from the user's PE card, which may not be loaded; then there is no
    // nickname to fall back to.
    const char* own = agent->pe_self != nullptr ? agent->pe_self->nickname : nullptr;
    imps_attr_if(item, "nickname", !imps_text_empty(nickname) ? nickname : own);
    iks_insert_attrib(item, "jid", cluster);
    imps_attr_if(item, "p", p);
    imps_attr_if(item, "status", status);
    return Send(agent, x);
}

int imps_leave_cluster(imps_agent* agent, const char* cluster) {
    return agent != nullptr ? QuitSend(agent, cluster, "jabber:x:clusterquit") : -1;
}

int imps_delete_cluster(imps_agent* agent, const char* cluster) {
    return agent != nullptr ? QuitSend(agent, cluster, "jabber:x:clusterdismiss") : -1;
}

// The text fields go in through Child, so a null one is sent as an empty element; only auth is
// left out, when it is outside 0 to 2.
int imps_create_cluster(imps_agent* agent, const char* name, const char* category, const char* description,
                        const char* bulletin, int searchable, int auth, const char* owner_nickname,
                        const char* owner_depname, int disp_rule) {
    if (agent == nullptr) {
        return -1;
    }
    iks* query = nullptr;
    iks* x = Iq(agent, IMPS_TYPE_SET, "jabber:x:clustercreate", &query);
    if (x == nullptr) {
        return -1;
    }
    // Here the owner's nickname is an attribute of the stanza, while the "nickname" element inside
    // the query is the cluster's name.
    imps_attr_if(x, "nickname", imps_text_empty(owner_nickname) ? agent->login_name : owner_nickname);
    iks_insert_attrib(x, "to", kImpsClusterService);
    imps_attr_if(x, "fl", agent->self_pool);
    imps_attr_if(x, "fid", agent->fid);
    Child(query, "nickname", name);
    Child(query, "category", category);
    Child(query, "desc", description);
    Child(query, "bulletin", bulletin);
    // Sixteen bytes hold any 32-bit value: the longest, -2147483648, takes 11 characters and the
    // terminator.
    char rule[16];
    std::snprintf(rule, sizeof rule, "%d", disp_rule);
    Child(query, "disp_rule", rule);
    Child(query, "ownerdepname", owner_depname);
    ChildIf(query, "auth", AuthText(auth));
    Child(query, "searchable", searchable != 0 ? "1" : "0");
    return Send(agent, x);
}

// The server is given the category's number, not its path, so the path has to resolve in the PE
// category tree first. Until PeCategories has filled the tree, or for an unknown path, nothing is
// sent and the result is 0.
int imps_pe_create_cluster(imps_agent* agent, const char* name, const char* category_path,
                           const char* description, const char* bulletin, int searchable, int auth) {
    if (agent == nullptr) {
        return -1;
    }
    const imps_cluster_category* node = imps_pe_cluster_category_find(agent, category_path);
    if (node == nullptr) {
        return 0;
    }
    iks* query = nullptr;
    iks* x = Iq(agent, IMPS_TYPE_SET, "jabber:x:clustercreate", &query);
    if (x == nullptr) {
        return -1;
    }
    iks_insert_attrib(x, "to", kImpsPeClusterService);
    imps_attr_if(x, "from", agent->pe_jid);
    imps_attr_if(x, "fl", agent->pe_self_pool);
    imps_attr_if(x, "fid", agent->fid);
    char id[16];
    std::snprintf(id, sizeof id, "%d", node->id);
    Child(query, "nickname", name);
    Child(query, "category", id);
    Child(query, "desc", description);
    Child(query, "bulletin", bulletin);
    ChildIf(query, "auth", AuthText(auth));
    Child(query, "searchable", searchable != 0 ? "1" : "0");
    return Send(agent, x);
}

// A partial update: null texts, a negative searchable and an auth outside 0 to 2 leave their
// elements out. For example, a description with other texts null, searchable -1 and auth -1 sends
// only "desc" to a PE cluster.
int imps_set_cluster_vcard(imps_agent* agent, const char* cluster, const char* nickname, const char* category,
                           const char* description, const char* bulletin, int searchable, int auth,
                           const char* portrait, int disp_rule) {
    imps_cluster* c = Known(agent, cluster);
    if (c == nullptr) {
        return 0;
    }
    iks* query = nullptr;
    iks* x = Iq(agent, IMPS_TYPE_SET, "jabber:x:clustervcard", &query);
    if (x == nullptr) {
        return -1;
    }
    iks_insert_attrib(x, "to", cluster);
    imps_attr_if(x, "fid", agent->fid);
    const bool pe = IsPe(cluster);
    if (pe) {
        PeIdentity(agent, x, c);
    } else {
        imps_attr_if(x, "fl", agent->self_pool);
        char rule[16];
        std::snprintf(rule, sizeof rule, "%d", disp_rule);
        // Main requests carry the display rule on each call, with no value that leaves it out, so
        // a main caller has to supply it even when changing something else.
        Child(query, "disp_rule", rule);
    }
    if (pe) {
        const imps_cluster_category* node = imps_pe_cluster_category_find(agent, category);
        // An unknown PE category only drops this element and the rest is still sent, whereas
        // imps_pe_create_cluster gives up in that case.
        if (node != nullptr) {
            char id[16];
            std::snprintf(id, sizeof id, "%d", node->id);
            Child(query, "category", id);
        }
    } else {
        ChildIf(query, "category", category);
    }
    ChildIf(query, "nickname", nickname);
    ChildIf(query, "desc", description);
    ChildIf(query, "bulletin", bulletin);
    if (searchable >= 0) {
        Child(query, "searchable", searchable > 0 ? "1" : "0");
    }
    ChildIf(query, "auth", AuthText(auth));
    ChildIf(query, "portrait", portrait);
    return Send(agent, x);
}

// Sends unavailable presence without looking the cluster up, and leaves the local record as it is.
int imps_close_cluster(imps_agent* agent, const char* cluster) {
    if (agent == nullptr || cluster == nullptr) {
        return -1;
    }
    iks* x = iks_new_within("presence", imps_agent_fresh_stack(agent));
    if (x == nullptr) {
        return -1;
    }
    iks_insert_attrib(x, "type", "unavailable");
    iks_insert_attrib(x, "to", cluster);
    return Send(agent, x);
}

// Answers an application that imps_clusterauth_handle passed on as a subscription ask: member is
// that ask's user_id and p its tl. Exactly 1 approves; any other value denies.
int imps_confirm_cluster_subscription(imps_agent* agent, const char* cluster, const char* member, int approve,
                                      const char* reason, const char* p) {
    imps_cluster* c = nullptr;
    iks* item = nullptr;
    iks* x = ClusterItemSet(agent, cluster, "jabber:x:clusterauth", &c, &item);
    if (x == nullptr) {
        // The cluster is filled in before the stanza is made, so a null one here means "unknown"
        // and not "failed".
        return c == nullptr ? 0 : -1;
    }
    if (IsPe(cluster)) {
        imps_attr_if(item, "p", p);
    }
    imps_attr_if(item, "jid", member);
    iks_insert_attrib(item, "subscription", approve == 1 ? "member" : "denied");
    imps_attr_if(item, "reason", reason);
    return Send(agent, x);
}

// Adding, changing, removing and blocking a member are the same request with different role texts,
// and the four functions below only choose the role, name and reason.
int imps_cluster_role_send(imps_agent* agent, const char* cluster, const char* member, const char* name,
                           const char* role, const char* reason) {
    imps_cluster* c = nullptr;
    iks* item = nullptr;
    iks* x = ClusterItemSet(agent, cluster, "jabber:x:clusterrole", &c, &item);
    if (x == nullptr) {
        return c == nullptr ? 0 : -1;
    }
    imps_attr_if(item, "jid", member);
    // A known member's p value comes from its record. Someone just being added has no record, so
    // null is passed.
    const imps_member* m = imps_cluster_find_member(c, member);
    imps_attr_if(item, "p", m != nullptr ? m->pvalue : nullptr);
    imps_attr_if(item, "name", name);
    imps_attr_if(item, "role", role);
    imps_attr_if(item, "reason", reason);
    return Send(agent, x);
}

int imps_add_cluster_member(imps_agent* agent, const char* cluster, const char* member, const char* name) {
    return imps_cluster_role_send(agent, cluster, member, name, "member", nullptr);
}

int imps_change_cluster_role(imps_agent* agent, const char* cluster, const char* member, int32_t code) {
    return imps_cluster_role_send(agent, cluster, member, nullptr, imps_role_to_text(code), nullptr);
}

// Removal is expressed as the role "none"; the member record itself goes when the server pushes
// the change back.
int imps_kickout_cluster_member(imps_agent* agent, const char* cluster, const char* member, const char* reason) {
    return imps_cluster_role_send(agent, cluster, member, nullptr, "none", reason);
}

int imps_block_cluster_member(imps_agent* agent, const char* cluster, const char* member, const char* reason) {
    return imps_cluster_role_send(agent, cluster, member, nullptr, "blacklist", reason);
}

// The answer arrives as a "jabber:x:clustermember" packet at imps_agent_jrcv_clustermember.
int imps_start_cluster_member_status_request(imps_agent* agent, const char* cluster, const char* tl,
                                             int refresh) {
    imps_cluster* c = Known(agent, cluster);
    if (c == nullptr) {
        return 0;
    }
    iks* query = nullptr;
    iks* x = Iq(agent, IMPS_TYPE_GET, "jabber:x:clustermember", &query);
    if (x == nullptr) {
        return -1;
    }
    iks_insert_attrib(x, "to", cluster);
    if (IsPe(cluster)) {
        // The caller's tl wins over the stored p value; for main clusters the argument is not
        // used.
        imps_attr_if(x, "tl", tl != nullptr ? tl : c->pvalue);
        imps_attr_if(x, "from", agent->pe_jid);
        imps_attr_if(x, "fl", agent->pe_self_pool);
    } else {
        imps_attr_if(x, "fl", agent->self_pool);
    }
    imps_attr_if(x, "fid", agent->fid);
    iks_insert_attrib(query, "refresh", refresh != 0 ? "1" : "0");
    return Send(agent, x);
}

int imps_clusterapplylist_request(imps_agent* agent) {
    if (agent == nullptr) {
        return -1;
    }
    iks* x = Iq(agent, IMPS_TYPE_GET, "jabber:x:clusterapplylist", nullptr);
    if (x == nullptr) {
        return -1;
    }
    iks_insert_attrib(x, "to", kImpsClusterService);
    imps_attr_if(x, "fid", agent->fid);
    imps_attr_if(x, "fl", agent->self_pool);
    imps_attr_if(x, "eid", agent->eid);
    return Send(agent, x);
}

// Sends three requests in a row: categories, the cluster list and the user's applications. Only
// the last one's result is returned, and a -1 can come after the category request has already gone
// out.
int imps_get_cluster_category(imps_agent* agent) {
    if (agent == nullptr) {
        return -1;
    }
    iks* query = nullptr;
    iks* x = Iq(agent, IMPS_TYPE_GET, "jabber:x:clustercategory", &query);
    if (x == nullptr) {
        return -1;
    }
    iks_insert_attrib(x, "to", kImpsClusterService);
    // The cached version tells the server what the client already holds. MainCategories drops it
    // together with the text when its cache grows too large, which leads to a full fetch.
    imps_attr_if(query, "version", agent->params.category_version);
    Send(agent, x);
    x = Iq(agent, IMPS_TYPE_GET, "jabber:x:clusterlist", nullptr);
    if (x == nullptr) {
        return -1;
    }
    iks_insert_attrib(x, "to", kImpsClusterService);
    imps_attr_if(x, "from", agent->jid);
    imps_attr_if(x, "eid", agent->eid);
    Send(agent, x);
    return imps_clusterapplylist_request(agent);
}

// An unknown cluster or a null show sends nothing and gives 0. The cluster's record is needed for
// the user's nickname in it.
int imps_cluster_send_presence(imps_agent* agent, const char* cluster, const char* show) {
    imps_cluster* c = Known(agent, cluster);
    if (c == nullptr || show == nullptr) {
        return 0;
    }
    iks* x = iks_new_within("presence", imps_agent_fresh_stack(agent));
    if (x == nullptr) {
        return -1;
    }
    iks_insert_attrib(x, "type", "available");
    Child(x, "show", "online");
    iks_insert_attrib(x, "to", cluster);
    const bool pe = IsPe(cluster);
    imps_attr_if(x, "from", pe ? agent->pe_jid : agent->jid);
    ChildIf(x, "nickname", c->self_nickname);
    // Stays null for a PE cluster, where department names are not sent; for a main cluster the
    // text has to live until the send is done.
    char* depnames = nullptr;
    if (pe) {
        imps_attr_if(x, "tl", agent->pe_self_pool);
    } else {
        depnames = imps_self_depnames(agent);
        ChildIf(x, "depname", depnames);
        Child(x, "show", show);
    }
    char capability[16];
    // Zero-padded to eight hexadecimal digits: 0x1f is sent as "0000001f".
    std::snprintf(capability, sizeof capability, "%08x", agent->capability);
    Child(x, "capability", capability);
    const int result = Send(agent, x);
    imps_free(depnames);
    return result;
}

// Runs after each list packet that brought no join, so presence_sent is what keeps a cluster from
// being announced twice.
void imps_clusterlist_announce(imps_agent* agent, imps_clusterlist* list) {
    if (agent == nullptr || list == nullptr) {
        return;
    }
    for (imps_cluster* c = list->first_cluster; c != nullptr; c = c->next) {
        // A cluster still pending gets neither presence nor a member request; once its privilege
        // changes, a later pass picks it up.
        if (c->type == 1 || c->privilege == IMPS_ROLE_PENDING || c->presence_sent != 0) {
            continue;
        }
        imps_cluster_send_presence(agent, c->id, "online");
        c->presence_sent = 1;
        // While the user's own application is open, presence is sent but the member list is not
        // asked for.
        if (c->privilege != IMPS_ROLE_APPLYING) {
            imps_start_cluster_member_status_request(agent, c->id, c->pvalue, 1);
        }
    }
}

// Tells each PE cluster that this device has gone, by sending its device number with the
// unavailable presence. A missing list means nothing to do, and the loop ends at the first stanza
// that cannot be made.
void imps_pe_clusters_leave(imps_agent* agent) {
    imps_clusterlist* list = imps_agent_clusterlist(agent, 2);
    for (imps_cluster* c = list != nullptr ? list->first_cluster : nullptr; c != nullptr; c = c->next) {
        iks* x = iks_new_within("presence", imps_agent_fresh_stack(agent));
        if (x == nullptr) {
            return;
        }
        iks_insert_attrib(x, "type", "unavailable");
        iks_insert_attrib(x, "to", c->id);
        char device[8];
        std::snprintf(device, sizeof device, "%d", agent->device);
        Child(x, "device", device);
        Send(agent, x);
    }
}

// Needs no record, so it also serves clusters the user has not joined. The card of such a cluster
// comes back as IMPS_NOTIFY_STANDALONE_CLUSTER_VCARD instead of a cluster report.
int imps_get_cluster_vcard(imps_agent* agent, const char* cluster) {
    if (agent == nullptr || cluster == nullptr) {
        return -1;
    }
    iks* x = Iq(agent, IMPS_TYPE_GET, "jabber:x:clustervcard", nullptr);
    if (x == nullptr) {
        return -1;
    }
    iks_insert_attrib(x, "to", cluster);
    if (IsPe(cluster)) {
        imps_attr_if(x, "from", agent->pe_jid);
        imps_attr_if(x, "fl", agent->pe_self_pool);
    } else {
        imps_attr_if(x, "fl", agent->self_pool);
    }
    imps_attr_if(x, "fid", agent->fid);
    return Send(agent, x);
}

// The local settings are not touched here; they change when the push reaches
// imps_clusterpersonal_handle.
int imps_set_cluster_personal_info(imps_agent* agent, const char* cluster, const char* nickname, uint8_t sms,
                                   uint8_t msg) {
    imps_cluster* c = Known(agent, cluster);
    if (c == nullptr) {
        return 0;
    }
    iks* query = nullptr;
    iks* x = Iq(agent, IMPS_TYPE_SET, "jabber:x:clusterpersonal", &query);
    if (x == nullptr) {
        return -1;
    }
    const bool pe = IsPe(cluster);
    if (pe) {
        iks_insert_attrib(x, "to", kImpsPeClusterService);
        imps_attr_if(x, "from", agent->pe_jid);
        imps_attr_if(x, "fl", agent->pe_self_pool);
    } else {
        iks_insert_attrib(x, "to", cluster);
        imps_attr_if(x, "from", agent->jid);
        imps_attr_if(x, "fl", agent->self_pool);
        imps_attr_if(x, "eid", agent->eid);
    }
    imps_attr_if(x, "fid", agent->fid);
    iks* item = iks_insert(query, "item");
    // The item names the cluster in a PE request, which goes to the shared service, and the user
    // in a main one, which goes to the cluster itself. imps_clusterpersonal_handle copes with both
    // forms.
    imps_attr_if(item, "jid", pe ? cluster : agent->jid);
    imps_attr_if(item, "p", c->pvalue);
    imps_attr_if(item, "nickname", nickname);
    // sms is reduced to on or off, while msg keeps its number; as a byte it takes at most three
    // digits.
    iks_insert_attrib(item, "sms", sms != 0 ? "1" : "0");
    char setting[8];
    std::snprintf(setting, sizeof setting, "%d", msg);
    iks_insert_attrib(item, "msg", setting);
    return Send(agent, x);
}

// Sends the offline message flag alone, without sms and msg, so those settings are not restated.
int imps_set_cluster_offline_msg(imps_agent* agent, const char* cluster, uint8_t flag) {
    if (Known(agent, cluster) == nullptr) {
        return 0;
    }
    iks* query = nullptr;
    iks* x = Iq(agent, IMPS_TYPE_SET, "jabber:x:clusterpersonal", &query);
    if (x == nullptr) {
        return -1;
    }
    iks_insert_attrib(x, "to", cluster);
    imps_attr_if(x, "from", agent->jid);
    imps_attr_if(x, "fid", agent->fid);
    imps_attr_if(x, "fl", agent->self_pool);
    imps_attr_if(x, "eid", agent->eid);
    iks* item = iks_insert(query, "item");
    imps_attr_if(item, "jid", agent->jid);
    iks_insert_attrib(item, "offlinemsg", flag != 0 ? "1" : "0");
    return Send(agent, x);
}

// Cluster list answers and pushes. Each item's event is reported with its own cluster once the item is applied;
// items without events give one Update after the last item.
int imps_clusterlist_handle(void* user, imps_packet* pak) {
    const imps_cluster_incoming in = imps_cluster_incoming_open(user, pak);
    imps_agent* agent = in.agent;
    imps_clusterlist* list = in.list;
    if (agent == nullptr || list == nullptr) {
        return 1;
    }
    // These four carry state across the items. Plain items are gathered into one closing Update
    // that names the last of them; a query without any items also gives that Update, with a null
    // cluster, so the application learns that the answer came.
    int items = 0;
    bool any_plain = false;
    bool any_joined = false;
    imps_cluster* plain_cluster = nullptr;
    for (iks* item = iks_first_tag(pak->query); item != nullptr; item = iks_next_tag(item)) {
        if (std::strcmp(iks_name(item), "item") != 0) {
            continue;
        }
        ++items;
        const char* action = imps_attr(item, "action");
        const char* jid = imps_attr(item, "jid");
        const char* subscription = imps_attr(item, "subscription");
        int32_t code = imps_role_from_text(subscription);
        // Two candidates for the reported kind: override_kind wins whenever it is not 0, otherwise
        // kind is used.
        int kind = IMPS_CL_UPDATE;
        int override_kind = 0;
        bool joined = false;
        imps_cluster* c = nullptr;
        const bool deleted = action != nullptr && (std::strcmp(action, "delete") == 0 ||
                                                   std::strcmp(action, "self-delete") == 0);
        // The subscription tells why the cluster is going: absent means dismissed, "denied" a
        // refused application, "none" a quit or a removal by others depending on the action. Any
        // other text stays a plain remove.
        if (deleted) {
            c = imps_clusterlist_find(list, jid);
            kind = IMPS_CL_REMOVE;
            if (subscription == nullptr) {
                override_kind = IMPS_CL_DISMISSED;
            } else if (std::strcmp(subscription, "denied") == 0) {
                kind = IMPS_CL_REJECTED;
                if (c != nullptr) {
                    c->privilege = code;
                }
            } else if (std::strcmp(subscription, "none") == 0) {
                override_kind = std::strcmp(action, "self-delete") == 0 ? IMPS_CL_SELF_QUIT : IMPS_CL_KICKED_OUT;
            }
        } else if (action != nullptr && std::strcmp(action, "update") == 0) {
            c = imps_clusterlist_find(list, jid);
            // An update for an unknown cluster is dropped whole. If it is the only item, items is
            // 1 and any_plain is false, so no report is made at all.
            if (c == nullptr) {
                continue;
            }
            // The old privilege is saved before it is overwritten, so the receiver of the change
            // event can compare the two.
            c->last_privilege = c->privilege;
            c->privilege = code;
            override_kind = IMPS_CL_CHANGED;
        } else {
            // Only "add" with "member" or "owner" is an event. An item without an action, as in a
            // full list answer, is entered or refreshed and counts as plain.
            const bool add = action != nullptr && std::strcmp(action, "add") == 0;
            if (add && subscription != nullptr && std::strcmp(subscription, "member") == 0) {
                code = IMPS_ROLE_MEMBER;
                joined = true;
            } else if (add && subscription != nullptr && std::strcmp(subscription, "owner") == 0) {
                code = IMPS_ROLE_OWNER;
                override_kind = IMPS_CL_CREATED;
            }
            c = imps_clusterlist_find(list, jid);
            if (c == nullptr) {
                const char* online = imps_attr(item, "online");
                // The online attribute is split at its slash: "3/20" gives 3 and 20, and without a
                // slash both numbers go in as 0.
                const char* slash = online != nullptr ? std::strchr(online, '/') : nullptr;
                const char* group = imps_child_text(item, "group");
                const char* rule = imps_attr(item, "disp_rule");
                c = imps_clusterlist_add(list, jid, imps_attr(item, "name"), imps_attr(item, "desc"),
                                         slash != nullptr ? imps_number(online) : 0, slash != nullptr ? imps_number(slash + 1) : 0,
                                         code, group != nullptr ? group : "", imps_attr(item, "order-id"),
                                         imps_attr(item, "depname"), static_cast<uint8_t>(rule != nullptr ? imps_number(rule) : 0));
                if (c == nullptr) {
                    continue;
                }
                // imps_clusterlist_announce skips a pending cluster, so its card is requested
                // here, when the record is first made.
                if (list->client_type == 1 && c->privilege == IMPS_ROLE_PENDING) {
                    imps_get_cluster_vcard(agent, c->id);
                }
            }
            imps_str_set(&c->pvalue, imps_attr(item, "p"));
            // Marks the list so that the code below chooses IMPS_CL_JOINED for this item and,
            // after the report, sends the "member" presence and asks for the members.
            if (joined) {
                c->privilege = IMPS_ROLE_MEMBER;
                list->last_transition = 5;
                list->last_cluster = c;
            }
            imps_str_set(&c->self_nickname, imps_attr(item, "nickname"));
            const char* sms = imps_attr(item, "sms");
            const char* msg = imps_attr(item, "msg");
            // A missing sms or msg resets the setting to 1, whereas a missing offlinemsg or
            // disp_rule leaves the stored value as it was.
            c->recv_sms = static_cast<uint8_t>(sms != nullptr ? imps_number(sms) : 1);
            c->recv_msg = static_cast<uint8_t>(msg != nullptr ? imps_number(msg) : 1);
            if (imps_attr(item, "offlinemsg") != nullptr) {
                c->offline_msg = static_cast<uint8_t>(imps_number(imps_attr(item, "offlinemsg")));
            }
            imps_str_set(&c->depname, imps_attr(item, "depname"));
            if (imps_attr(item, "disp_rule") != nullptr) {
                c->disp_rule = static_cast<uint8_t>(Digit(imps_attr(item, "disp_rule")));
            }
        }
        // Applied to deleted and updated clusters too, before the report, so that the callback
        // sees the item's current texts.
        if (c != nullptr) {
            imps_cluster_set_description(c, imps_attr(item, "desc"));
            imps_cluster_set_portrait_id(c, imps_attr(item, "id"));
            if (imps_attr(item, "bulletin") != nullptr) {
                imps_cluster_set_bulletin(c, imps_attr(item, "bulletin"));
            }
            // Keeps the role in the user's own member record in step with the subscription. The
            // member list may not have arrived yet, in which case there is no such record.
            if (subscription != nullptr) {
                imps_member* own = imps_cluster_find_member(c, OwnJid(agent, list));
                if (own != nullptr) {
                    own->role = code;
                }
            }
        }
        if (joined) {
            const int t = list->last_transition;
            kind = t == 2 || t == 5 ? IMPS_CL_JOINED : t == 4 ? IMPS_CL_REJECTED : t == 6 ? IMPS_CL_REMOVE : kind;
        }
        const bool event = joined || override_kind != 0 || kind != IMPS_CL_UPDATE;
        if (!event) {
            any_plain = true;
            plain_cluster = c;
        } else if (ListCb(list) != nullptr) {
            // The list callback gets the event when the cluster is known, and also when a
            // notification is impossible or this address was the last one dismissed. For an
            // unknown cluster, only a dismissal or a removal becomes a notification, and other
            // events are dropped. Without a list callback neither happens.
            if (c != nullptr || agent->cb_notification == nullptr || jid == nullptr ||
                imps_text_eq(jid, agent->last_dismissed)) {
                ReportList(list, override_kind != 0 ? override_kind : kind, c);
            } else if (override_kind == IMPS_CL_DISMISSED || override_kind == IMPS_CL_KICKED_OUT) {
                // Both strings belong to the packet, so the receiver has to copy what it wants to
                // keep.
                imps_q_cluster_id_name q{jid, imps_attr(item, "name")};
                imps_notify(agent, override_kind == IMPS_CL_DISMISSED ? IMPS_NOTIFY_CLUSTER_DISMISS
                                                                      : IMPS_NOTIFY_KICKOUT_FROM_CLUSTER,
                            &q);
            }
        }
        if (joined) {
            any_joined = true;
            imps_cluster* last = list->last_cluster;
            // Read again from the list, because the application's callback has run since the kind
            // was chosen.
            const int t = list->last_transition;
            if (t == 1 && last != nullptr) {
                imps_cluster_send_presence(agent, last->id, "online");
            } else if (t == 3 && last != nullptr) {
                imps_cluster_send_presence(agent, last->id, "create");
            } else if (t == 5 && c != nullptr) {
                imps_cluster_send_presence(agent, c->id, "member");
                imps_start_cluster_member_status_request(agent, c->id, c->pvalue, 1);
            }
        }
        // Remembers a PE dismissal so that another item for the same address goes to the list
        // callback and not out as a second notification. The next item that is processed to this
        // point and is not a PE dismissal clears it.
        if (list->client_type == 2 && override_kind == IMPS_CL_DISMISSED && jid != nullptr) {
            imps_str_set(&agent->last_dismissed, jid);
        } else {
            imps_str_free(&agent->last_dismissed);
        }
    }
    if (any_plain || items == 0) {
        ReportList(list, IMPS_CL_UPDATE, plain_cluster);
    }
    // A join has already sent its own presence above, so the general pass is left to a later
    // packet.
    if (!any_joined) {
        imps_clusterlist_announce(agent, list);
    }
    return 1;
}

namespace {

// Keeps the main categories twice: as the raw text with its version, in the agent's parameters,
// and as the parsed tree on the list. An "addition" starting with 0 replaces both, anything else
// adds to them.
void MainCategories(imps_agent* agent, imps_packet* pak) {
    imps_clusterlist* list = imps_agent_clusterlist(agent, 1);
    imps_params* params = &agent->params;
    const char* text = imps_child_text(pak->query, "category");
    const char* version = imps_attr(pak->query, "version");
    // The version and text go together with the tree; keeping the version alone would claim
    // categories that are no longer held.
    if (StartsWith(imps_attr(pak->x, "addition"), '0')) {
        imps_cluster_category_free(list->categories);
        list->categories = nullptr;
        imps_str_free(&params->category_version);
        imps_str_free(&params->category_data);
    }
    // Stored before the empty test, so an answer that brings a new version but no categories still
    // counts.
    if (version != nullptr) {
        imps_str_set(&params->category_version, version);
    }
    if (imps_text_empty(text)) {
        return;
    }
    std::string all = imps_str(params->category_data);
    // Removes a trailing separator before one is added, so "a;b;" and a new "c" become "a;b;c"
    // without an empty entry between them.
    if (!all.empty() && all.back() == ';') {
        all.pop_back();
    }
    all += ";";
    all += text;
    // Beyond the bound the cache is dropped with its version, so that the next request fetches every category.
    if (static_cast<int64_t>(all.size()) > imps_cluster_limits_get()->category_text_bytes) {
        imps_str_free(&params->category_data);
        imps_str_free(&params->category_version);
    } else {
        imps_str_free(&params->category_data);
        imps_str_set(&params->category_data, all.c_str());
    }
    // Only the new text is parsed, since the tree already holds the earlier parts. The tree is
    // extended even when the cached text was dropped as too long.
    imps_cluster_category_merge(list, imps_cluster_category_parse(text));
    // Has to follow the merge, so that the order also takes in the entries just added.
    imps_cluster_category_other_last(&list->categories);
    imps_agent_log(agent, "whole category dump----------\n");
    imps_cluster_category_dump(agent, list->categories);
}

// PE categories come as separate tags, each with an id and a path, possibly spread over several
// packets. An "addition" starting with 0 empties the tree first but keeps its root.
void PeCategories(imps_agent* agent, imps_packet* pak) {
    const char* version = imps_attr(pak->query, "version");
    imps_clusterlist* list = imps_agent_clusterlist(agent, 2);
    if (StartsWith(imps_attr(pak->x, "addition"), '0')) {
        imps_cluster_category* root = imps_pe_cluster_category_root(agent);
        if (root != nullptr) {
            imps_cluster_category_free(root->child);
            // The root outlives its children, so its pointer must be cleared before new categories
            // are inserted under it.
            root->child = nullptr;
        }
        imps_category_map_reset(&agent->pe_params.pe_extra);
    }
    if (list->categories != nullptr) {
        for (iks* c = iks_first_tag(pak->query); c != nullptr; c = iks_next_tag(c)) {
            const char* id = imps_attr(c, "id");
            const char* path = iks_cdata(iks_child(c));
            if (id != nullptr && path != nullptr) {
                // The insert gets its own copy of the path; the packet's text stays untouched, and
                // the copy is not released here.
                imps_pe_cluster_category_insert(agent, imps_strdup(path), imps_number(id));
            }
        }
    }
    // The version is taken over only with the final part. If a transfer stops half way, the old
    // version remains and the next request does not claim the full set.
    if (StartsWith(imps_attr(pak->x, "last"), '1') && version != nullptr) {
        imps_str_set(&agent->pe_params.category_version, version);
    }
}

// The user's own nickname changed by a main member list.
void OwnNickname(imps_agent* agent, imps_cluster* c, const char* jid, const char* nickname) {
    imps_vcard* self = agent->self;
    // The equality test matters: member lists repeat the user's entry, and without it each one
    // would raise a notification and send presence again. Names over 255 bytes are ignored. The
    // caller guarantees a non-null nickname.
    if (self == nullptr || imps_text_eq(self->nickname, nickname) || std::strlen(nickname) > 255) {
        return;
    }
    imps_str_set(&self->nickname, nickname);
    imps_str_set(&self->name, nickname);
    imps_str_free(&agent->login_name);
    // The login name follows the nickname because joining and creating clusters fall back to it.
    imps_str_set(&agent->login_name, nickname);
    imps_notify(agent, IMPS_NOTIFY_VCARD_CHANGED, self);
    imps_ent_buddy* me = agent->ent_contacts != nullptr ? imps_ent_contacts_get_buddy(agent->ent_contacts, jid)
                                                          : nullptr;
    if (me != nullptr) {
        imps_ent_buddy_set_nickname(me, nickname);
        imps_ent_buddy_set_name(me, nickname);
    }
    imps_str_set(&c->self_nickname, nickname);
    // Sends the current status once more, after the new name is stored, so that the change goes
    // out with it.
    imps_set_my_presence(agent, agent->current_status, agent->params.xshow);
}

// Looks only at the first tag. An answer with an empty query is therefore ignored, and no member
// report is made for it.
bool MemberItems(iks* query) {
    iks* first = iks_first_tag(query);
    return first != nullptr && (std::strcmp(iks_name(first), "item") == 0 || std::strcmp(iks_name(first), "member") == 0);
}

// Updates known members and adds new ones, then makes one report for the whole packet. Members
// missing from the packet are kept, so it can carry a full list or only changes.
void MainMembers(imps_agent* agent, imps_clusterlist* list, imps_cluster* c, iks* query) {
    for (iks* item = iks_first_tag(query); item != nullptr; item = iks_next_tag(item)) {
        const char* jid = imps_attr(item, "jid");
        const char* fid = imps_attr(item, "fid");
        const char* nickname = imps_attr(item, "nickname");
        const int32_t code = imps_role_from_text(imps_attr(item, "role"));
        // The user's own entry is recognised by fid, not by address.
        if (imps_text_eq(fid, agent->fid) && nickname != nullptr) {
            OwnNickname(agent, c, jid, nickname);
        }
        int32_t old_role = IMPS_ROLE_NONE;
        imps_member* m = imps_cluster_find_member(c, jid);
        if (m != nullptr) {
            imps_str_set(&m->nickname, nickname);
            // Kept because the role is overwritten at once, while the quit notice has to say what
            // the member was before.
            old_role = m->role;
            m->role = code;
        } else {
            m = imps_cluster_add_member(c, jid, nickname, code);
            if (m == nullptr) {
                continue;
            }
        }
        imps_str_set(&m->fid, fid);
        // Icon and presence keep their old values when the attribute is absent.
        if (imps_attr(item, "icon") != nullptr) {
            m->icon = static_cast<uint8_t>(imps_number(imps_attr(item, "icon")));
        }
        m->client_type = 0;
        imps_str_set(&m->pvalue, imps_attr(item, "p"));
        if (imps_attr(item, "presence") != nullptr) {
            m->status = static_cast<uint8_t>(imps_number(imps_attr(item, "presence")));
        }
        m->belong_to_krvn = static_cast<uint8_t>(imps_number(imps_attr(item, "type")));
        imps_str_set(&m->depname, imps_attr(item, "depname"));
        // IMPS_ROLE_NONE marks a departure. Only an owner or admin is notified, and before the
        // removal, because the notice points at the member record. An admin removed by others
        // gives "admin" and "kick-out".
        if (m->role == IMPS_ROLE_NONE) {
            if (agent->cb_notification != nullptr &&
                (c->privilege == IMPS_ROLE_OWNER || c->privilege == IMPS_ROLE_ADMIN)) {
                const char* action = imps_attr(item, "action");
                const bool self_delete = action != nullptr && std::strcmp(action, "self-delete") == 0;
                imps_q_cluster_member_quit q{c, m, old_role == IMPS_ROLE_ADMIN ? "admin" : "member",
                                             self_delete ? "self-delete" : "kick-out"};
                imps_notify(agent, IMPS_NOTIFY_CLUSTER_MEMBER_QUIT, &q);
            }
            imps_cluster_remove_member(c, m->jid);
        }
    }
    ReportCluster(list, c, IMPS_CU_MEMBER, nullptr);
}

// Differs from the main form in that an item for a new member is only entered, while one for a
// known member may also report an admin's departure or a service being closed or reopened.
void PeMembers(imps_agent* agent, imps_clusterlist* list, imps_cluster* c, iks* query) {
    for (iks* item = iks_first_tag(query); item != nullptr; item = iks_next_tag(item)) {
        const char* jid = imps_attr(item, "jid");
        const char* role = imps_attr(item, "role");
        const char* identity = imps_attr(item, "identity");
        const int32_t code = imps_role_from_text(role);
        imps_member* m = imps_cluster_find_member(c, jid);
        if (m == nullptr) {
            m = imps_cluster_add_member(c, jid, imps_attr(item, "nickname"), code);
            if (m != nullptr) {
                m->role = code;
                imps_str_set(&m->fid, imps_attr(item, "fid"));
                imps_str_set(&m->pvalue, imps_attr(item, "p"));
                if (imps_attr(item, "presence") != nullptr) {
                    m->status = static_cast<uint8_t>(imps_number(imps_attr(item, "presence")));
                }
                if (imps_attr(item, "client-type") != nullptr) {
                    m->client_type = static_cast<uint8_t>(imps_number(imps_attr(item, "client-type")));
                }
            }
            // A first sighting is not a change, so none of the notices below apply to it.
            continue;
        }
        const int32_t old_role = m->role;
        // Without a role attribute the stored role stays, which is why the tests below read
        // m->role and not code.
        if (role != nullptr) {
            m->role = code;
        }
        if (identity != nullptr) {
            m->identity = imps_role_from_text(identity);
        }
        imps_str_set(&m->fid, imps_attr(item, "fid"));
        imps_str_set(&m->pvalue, imps_attr(item, "p"));
        imps_str_set(&m->nickname, imps_attr(item, "nickname"));
        imps_str_set(&m->ovt_nickname, imps_attr(item, "ovt_nickname"));
        imps_str_set(&m->depname, imps_attr(item, "depname"));
        if (imps_attr(item, "presence") != nullptr) {
            m->status = static_cast<uint8_t>(imps_number(imps_attr(item, "presence")));
        }
        if (imps_attr(item, "client-type") != nullptr) {
            m->client_type = static_cast<uint8_t>(imps_number(imps_attr(item, "client-type")));
        }
        // An admin who has lost the role is removed, and the cluster's owner is told first, while
        // the record still exists.
        if (m->role == IMPS_ROLE_NONE && old_role == IMPS_ROLE_ADMIN) {
            if (agent->cb_notification != nullptr && c->privilege == IMPS_ROLE_OWNER) {
                imps_q_cluster_member_quit q{c, m, "admin", nullptr};
                imps_notify(agent, IMPS_NOTIFY_CLUSTER_MEMBER_QUIT, &q);
            }
            imps_cluster_remove_member(c, m->jid);
            continue;
        }
        // For these roles the identity says whose service is meant. A change to the owner's
        // service is notified to any user of the cluster, one to an admin's service only to the
        // cluster's owner.
        imps_q_cluster_service q{c, m, nullptr, nullptr};
        if (m->role == IMPS_ROLE_DESTROY && m->identity == IMPS_ROLE_OWNER) {
            q.begin_time = imps_attr(item, "begin-time");
            q.destroy_time = imps_attr(item, "destroy-time");
            // The destroy time is also stored in the cluster's card when one is loaded; the times
            // in the notice belong to the packet.
            if (q.destroy_time != nullptr && c->vcard != nullptr) {
                imps_cluster_vcard_set_destroy_time(c, q.destroy_time);
            }
            imps_notify(agent, IMPS_NOTIFY_OWNER_CLOSE_SERVICE, &q);
        } else if (m->role == IMPS_ROLE_DESTROY && m->identity == IMPS_ROLE_ADMIN &&
                   c->privilege == IMPS_ROLE_OWNER) {
            imps_notify(agent, IMPS_NOTIFY_ADMIN_CLOSE_SERVICE, &q);
        } else if (m->role == IMPS_ROLE_RELIVE && m->identity == IMPS_ROLE_OWNER) {
            imps_notify(agent, IMPS_NOTIFY_OWNER_OPEN_SERVICE, &q);
        } else if (m->role == IMPS_ROLE_RELIVE && m->identity == IMPS_ROLE_ADMIN &&
                   c->privilege == IMPS_ROLE_OWNER) {
            imps_notify(agent, IMPS_NOTIFY_ADMIN_OPEN_SERVICE, &q);
        }
    }
    ReportCluster(list, c, IMPS_CU_MEMBER, nullptr);
}

}  // namespace

int imps_clustercategory_handle(void* user, imps_packet* pak) {
    const imps_cluster_incoming in = imps_cluster_incoming_open(user, pak);
    if (in.agent == nullptr) {
        return 1;
    }
    // The sender's address decides, not a cluster record, because the answer comes from a service
    // and not from a cluster in the list.
    if (imps_jid_client_type(in.sender) == 2) {
        PeCategories(in.agent, pak);
    } else {
        MainCategories(in.agent, pak);
    }
    return 1;
}

// The "jabber:x:clustermember" rule: main clusters' member lists to one handler, PE clusters' to the other.
int imps_agent_jrcv_clustermember(void* user, imps_packet* pak) {
    const imps_cluster_incoming in = imps_cluster_incoming_open(user, pak);
    // A null cluster also covers a refused packet, so the agent and the list need no tests of
    // their own.
    if (in.cluster == nullptr || !MemberItems(pak->query)) {
        return 1;
    }
    if (in.list->client_type == 1) {
        MainMembers(in.agent, in.list, in.cluster, pak->query);
    } else {
        PeMembers(in.agent, in.list, in.cluster, pak->query);
    }
    return 1;
}

int imps_clustervcard_handle(void* user, imps_packet* pak) {
    const imps_cluster_incoming in = imps_cluster_incoming_open(user, pak);
    imps_agent* agent = in.agent;
    if (agent == nullptr) {
        return 1;
    }
    const char* sender = in.sender;
    imps_clusterlist* list = in.list;
    imps_cluster* c = in.cluster;
    // A "%" in the sender's address marks the card of one member; otherwise the card is the
    // cluster's.
    const bool member_card = sender != nullptr && std::strchr(sender, '%') != nullptr;
    if (c != nullptr && member_card) {
        imps_member* m = imps_cluster_find_member(c, sender);
        // Parsed only for a known member, since there is no other place to keep the card. The old
        // card is given up only once the new one has been parsed.
        imps_member_vcard* card = m != nullptr ? imps_member_vcard_parse(pak->query) : nullptr;
        if (card != nullptr) {
            imps_free(m->vcard);
            m->vcard = card;
            ReportCluster(list, c, IMPS_CU_MEMBER_VCARD, m);
        }
        return 1;
    }
    if (member_card) {
        return 1;
    }
    // The PE parser receives the previous card as well, so that card must not be released before
    // parsing is over.
    imps_cluster_vcard* old = c != nullptr ? c->vcard : nullptr;
    imps_cluster_vcard* card = list->client_type == 2 ? imps_pe_cluster_vcard_parse(agent, sender, pak->query, old)
                                                      : imps_cluster_vcard_parse(pak->query);
    if (card == nullptr) {
        return 1;
    }
    card->client_type = list->client_type;
    // The card names the cluster and its p value; when it carries none, the cluster record's (or the sender) go in.
    const char* id = card->id != nullptr ? nullptr : c != nullptr ? c->id : sender;
    const char* pvalue = card->pvalue != nullptr || c == nullptr ? nullptr : c->pvalue;
    if (id != nullptr || pvalue != nullptr) {
        imps_cluster_vcard* full = imps_cluster_vcard_copy(card, id, pvalue);
        imps_free(card);
        card = full;
        if (card == nullptr) {
            return 1;
        }
    }
    // Without a record there is nowhere to store the card, so it exists only during the
    // notification and the receiver has to copy what it needs.
    if (c == nullptr) {
        imps_notify(agent, IMPS_NOTIFY_STANDALONE_CLUSTER_VCARD, card);
        imps_free(card);
        return 1;
    }
    // The speak value is carried over from the old card before that card is freed; otherwise each
    // refresh would replace it.
    if (old != nullptr) {
        card->speak = old->speak;
    }
    imps_free(old);
    c->vcard = card;
    imps_cluster_set_name(c, card->nickname);
    imps_cluster_set_description(c, card->description);
    imps_cluster_set_portrait_id(c, card->portrait);
    imps_cluster_set_bulletin(c, card->bulletin);
    if (list->cluster_cb != nullptr) {
        // A changed display rule is reported as a member change as well, ahead of the card report,
        // and the new rule is already stored when the callback runs.
        if (c->disp_rule != card->disp_rule) {
            c->disp_rule = card->disp_rule;
            ReportCluster(list, c, IMPS_CU_MEMBER, nullptr);
        }
        ReportCluster(list, c, IMPS_CU_VCARD, nullptr);
    }
    return 1;
}

int imps_clusterpersonal_handle(void* user, imps_packet* pak) {
    const imps_cluster_incoming in = imps_cluster_incoming_open(user, pak);
    imps_agent* agent = in.agent;
    if (agent == nullptr) {
        return 1;
    }
    for (iks* item = iks_first_tag(pak->query); item != nullptr; item = iks_next_tag(item)) {
        if (std::strcmp(iks_name(item), "item") != 0) {
            continue;
        }
        const char* jid = imps_attr(item, "jid");
        // The item's address may be the cluster's or, as in the main form of the request, the
        // user's. When it leads to no known cluster, the packet's sender is taken, and list and
        // cluster are switched together so that the report uses matching callbacks.
        imps_clusterlist* list = imps_clusterlist_of(agent, jid);
        imps_cluster* c = imps_clusterlist_find(list, jid);
        if (c == nullptr) {
            list = in.list;
            c = in.cluster;
        }
        if (c == nullptr) {
            continue;
        }
        imps_member* m = imps_cluster_find_member(c, agent->jid);
        imps_str_set(&c->self_nickname, imps_attr(item, "nickname"));
        if (imps_attr(item, "sms") != nullptr) {
            c->recv_sms = static_cast<uint8_t>(imps_number(imps_attr(item, "sms")));
        }
        if (imps_attr(item, "msg") != nullptr) {
            c->recv_msg = static_cast<uint8_t>(imps_number(imps_attr(item, "msg")));
        }
        if (imps_attr(item, "offlinemsg") != nullptr) {
            c->offline_msg = static_cast<uint8_t>(imps_number(imps_attr(item, "offlinemsg")));
        }
        if (m != nullptr) {
            imps_str_set(&m->nickname, imps_attr(item, "nickname"));
            imps_str_set(&m->ovt_nickname, imps_attr(item, "ovt_nickname"));
        }
        ReportCluster(list, c, IMPS_CU_PERSONAL_INFO, nullptr);
        // The user's nickname also appears in the member list, so the change is reported a second
        // time as a member change that carries the record.
        if (m != nullptr) {
            ReportCluster(list, c, IMPS_CU_MEMBER, m);
        }
    }
    return 1;
}

int imps_clusterrole_handle(void* user, imps_packet* pak) {
    const imps_cluster_incoming in = imps_cluster_incoming_open(user, pak);
    imps_agent* agent = in.agent;
    imps_clusterlist* list = in.list;
    imps_cluster* c = in.cluster;
    if (c == nullptr) {
        return 1;
    }
    for (iks* item = iks_first_tag(pak->query); item != nullptr; item = iks_next_tag(item)) {
        if (std::strcmp(iks_name(item), "item") != 0) {
            continue;
        }
        const char* jid = imps_attr(item, "jid");
        const char* reason = imps_attr(item, "reason");
        const int32_t code = imps_role_from_text(imps_attr(item, "role"));
        int kind = IMPS_CU_ROLE;
        bool member_report = false;
        imps_member* m = imps_cluster_find_member(c, jid);
        if (code != IMPS_ROLE_NONE && code != IMPS_ROLE_BLACKLIST) {
            if (m != nullptr) {
                m->role = code;
                // The user's role is held twice, in the member record and as the cluster's
                // privilege, and both have to change together.
                if (imps_text_eq(m->jid, agent->jid)) {
                    c->privilege = code;
                }
            } else {
                c->privilege = code;
            }
        } else if (m != nullptr) {
            // When the user is the one removed, the record stays and the report says
            // IMPS_CU_REMOVE_ROLE, leaving the next step to the receiver. Anyone else is taken out
            // at once, before the report.
            if (imps_text_eq(jid, OwnJid(agent, list))) {
                kind = IMPS_CU_REMOVE_ROLE;
            } else {
                imps_cluster_remove_member(c, jid);
                // Only main lists get the extra member report after a removal; for PE clusters the
                // role report stands alone.
                member_report = list->client_type == 1;
            }
        }
        // The callback takes a plain void pointer, hence the cast. The text belongs to the packet
        // and must not be written to; it is null when no reason was given.
        ReportCluster(list, c, kind, const_cast<char*>(reason));
        if (member_report) {
            ReportCluster(list, c, IMPS_CU_MEMBER, nullptr);
        }
    }
    return 1;
}

// Handles the first item only, and its attributes decide the meaning: a status makes it someone's
// application to join, a subscription the outcome of the user's own.
int imps_clusterauth_handle(void* user, imps_packet* pak) {
    const imps_cluster_incoming in = imps_cluster_incoming_open(user, pak);
    imps_agent* agent = in.agent;
    if (agent == nullptr || agent->cb_notification == nullptr) {
        return 1;
    }
    iks* item = iks_find(pak->query, "item");
    if (item == nullptr) {
        return 1;
    }
    const char* status = imps_attr(item, "status");
    if (status != nullptr) {
        // The fields point into the packet and are valid only during the notification. The user_id
        // and tl given here are what imps_confirm_cluster_subscription expects back as member and
        // p.
        imps_ask ask{};
        ask.user_id = imps_attr(item, "jid");
        ask.fid = imps_attr(item, "fid");
        ask.prompt = status;
        ask.nickname = imps_attr(item, "nickname");
        ask.tl = imps_attr(item, "p");
        ask.cluster_id = in.sender;
        ask.department_names = imps_attr(item, "depname");
        imps_notify(agent, IMPS_NOTIFY_SUBSCRIPTION_ASK, &ask);
    } else if (imps_attr(item, "subscription") != nullptr) {
        // Here the item's address is the cluster's, while in an application it is the applicant's.
        // The name is looked up with client type 2, the PE kind.
        const char* jid = imps_attr(item, "jid");
        imps_q_cluster_id_name q{jid, imps_cluster_name_of(agent, 2, jid)};
        imps_notify(agent, IMPS_NOTIFY_CLUSTER_JOIN_SUCCESS, &q);
    }
    return 1;
}

}  // extern "C"

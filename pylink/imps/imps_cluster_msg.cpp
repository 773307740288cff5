/*
 * Sends cluster requests and handles the answers and pushes that come back, for both the main
 * service (list 1) and the PE service (list 2). Requests are built as iq stanzas and sent through
 * the agent; handlers read the packet, change a cluster list or the enterprise cluster list, and
 * then tell the application through list callbacks or imps_notify. Chat messages end in
 * imps_cluster_msg_arrived, which finds the cluster, makes room and stores the message. The
 * enterprise list and its lookup map are owned by the agent and are thrown away and rebuilt
 * together on each search answer.
 */
#include "pylink/imps/imps_cluster_msg.h"

#include "pylink/binding/imps_ex.h"
#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_cluster_category.h"
#include "pylink/imps/imps_cluster_proto.h"
#include "pylink/imps/imps_handlers.h"
#include "pylink/imps/imps_inbox.h"
#include "pylink/imps/imps_internal.h"
#include "pylink/imps/imps_lookup.h"
#include "pylink/imps/imps_message.h"
#include "pylink/imps/imps_search.h"
#include "pylink/imps/imps_util.h"
#include "pylink/imps/imps_vcard.h"
#include "pylink/imps/imps_voice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Null text still creates the element, just without content. Callers that want it left out have to
// test for null themselves. The length 0 makes iksemel measure the string.
void Child(iks* x, const char* name, const char* text) {
    iks* c = iks_insert(x, name);
    if (text != nullptr) {
        iks_insert_cdata(c, text, 0);
    }
}

// Makes room for one more stored message: the oldest one that the voice layer does not hold goes.
bool MakeRoom(imps_cluster* c) {
    // Removes at most one message per call, which is enough because one message is added per call.
    // At a limit of 1000 with message 0 held and message 1 not, message 1 goes and 999 remain. If
    // all are held the result is false and the new message is refused.
    const int limit = imps_cluster_limits_get()->messages_per_cluster;
    if (c->messages.count < limit) {
        return true;
    }
    for (int i = 0; i < c->messages.count; ++i) {
        auto* old = static_cast<imps_msg*>(imps_array_get(&c->messages, i));
        if (!imps_audio_holds(c->agent, old)) {
            imps_cluster_remove_msg(c, i);
            return true;
        }
    }
    return false;
}

// True also guarantees that pak->from and its server are set, which imps_clusterinvite_handle
// relies on when it compares the server again.
bool ClusterSender(const imps_packet* pak) {
    const char* server = pak->from != nullptr ? pak->from->server : nullptr;
    return server != nullptr &&
           (std::strcmp(server, kImpsClusterService) == 0 || std::strcmp(server, kImpsPeClusterService) == 0);
}

void ReportList(imps_clusterlist* list, int kind, imps_cluster* c) {
    if (list->clusterlist_cb != nullptr) {
        list->clusterlist_cb(list, kind, c, list->client_type, list->user_data);
    }
}

// The result lies in agent->file_work, not in memory of its own, so the next use of that buffer
// overwrites it. Callers must copy the address if they need it longer. Null means a missing
// argument, a cluster id of 64 bytes or more, or an address too long for the buffer.
const char* PortraitUrl(imps_agent* agent, const char* base, const char* cluster, const char* size) {
    if (agent == nullptr || base == nullptr || cluster == nullptr || std::strlen(cluster) >= 64) {
        return nullptr;
    }
    // Keeps the part before the "@"; an id without one is taken whole. The separators are
    // percent-encoded: %40 is "@", %3B is ";" and %3D is "=". For cluster 12@x, domain d and pool
    // p1 the query is ?group-uri=sip:PG12%40d%3Bp%3Dp1, and a size of 96 adds &Size=96.
    std::string local(cluster, std::strcspn(cluster, "@"));
    const char* domain = imps_text_empty(agent->domain_name) ? "krvn" : agent->domain_name;
    std::string url = std::string(base) + "?group-uri=sip:PG" + local + "%40" + domain + "%3Bp%3D" +
                      imps_str(agent->self_pool);
    if (size != nullptr) {
        url += std::string("&Size=") + size;
    }
    // An address that does not fit is refused rather than cut into another address.
    if (url.size() >= sizeof agent->file_work) {
        return nullptr;
    }
    // One byte more than the text is copied for the terminator, which is why a length equal to the
    // buffer size was already refused.
    char* out = reinterpret_cast<char*>(agent->file_work);
    std::memcpy(out, url.c_str(), url.size() + 1);
    return out;
}

}  // namespace

extern "C" {

// On 1 the cluster's message array holds the pointer. On 0 the message was not stored and stays
// with the caller, though its flag and sender fields may already have been changed.
int imps_cluster_msg_arrived(imps_clusterlist* list, imps_msg* msg) {
    if (list == nullptr || msg == nullptr || !(msg->flag & IMPS_MF_CLUSTER)) {
        return 0;
    }
    imps_agent* agent = list->agent;
    const char* own = msg->client_type == 1 ? agent->jid : agent->pe_jid;
    imps_cluster* c = nullptr;
    // A sender other than the user is taken as the cluster's id, and the real author is in
    // member_sender_id. If that author is the user, the message is one of the user's own and is
    // marked as sent.
    if (msg->sender_user_id != nullptr && !imps_text_eq(msg->sender_user_id, own)) {
        c = imps_clusterlist_find(list, msg->sender_user_id);
        if (imps_text_eq(msg->member_sender_id, own)) {
            msg->flag |= IMPS_MF_SEND;
        }
    } else {
        // Here the user, or nobody, is named as sender, so the cluster has to be among the
        // receivers; the first one found in the list is taken.
        for (int i = 0; i < msg->receiver_count && c == nullptr; ++i) {
            c = imps_clusterlist_find(list, msg->receivers[i].id);
        }
        // Both sender fields get the jid of the cluster's first member. With no members yet they
        // stay as they came.
        if (c != nullptr && c->first_member != nullptr) {
            imps_msg_set_sender_user_id(msg, c->first_member->jid);
            imps_str_free(&msg->member_sender_id);
            imps_str_set(&msg->member_sender_id, c->first_member->jid);
        }
        msg->flag |= IMPS_MF_SEND;
    }
    // The order matters. MakeRoom may remove an old message, so it runs only after the refusals
    // that change nothing, and the push comes last because it needs the room. Without a cluster
    // callback nothing is stored at all.
    if (c == nullptr || list->cluster_cb == nullptr ||
        ((msg->flag & IMPS_MF_SEND) && (msg->flag & IMPS_MF_QATTACHMENT)) || !MakeRoom(c) ||
        imps_array_push(&c->messages, msg) == 0) {
        return 0;
    }
    // Called after the push, so a callback that looks through the cluster's messages already finds
    // the new one.
    list->cluster_cb(c, IMPS_CU_MESSAGE, msg, list->user_data);
    return 1;
}

// Turns the 1 or 0 of imps_cluster_msg_arrived into the 0 or -1 that the request functions here
// use.
int imps_cluster_store_message(imps_agent* agent, int list, imps_msg* msg) {
    return imps_cluster_msg_arrived(imps_agent_clusterlist(agent, list), msg) == 1 ? 0 : -1;
}

// Returns 0 once the request has been handed to the agent; the result of sending is not passed on.
// The messages arrive later through imps_clusterofflinemsg_handle.
int imps_cluster_get_off_line_msg(imps_agent* agent, const char* cluster, int amount) {
    if (agent == nullptr || cluster == nullptr) {
        return -1;
    }
    iks* x = imps_make_iq(IMPS_TYPE_GET, "jabber:x:clusterofflinemsg", imps_agent_fresh_stack(agent));
    if (x == nullptr) {
        return -1;
    }
    iks_insert_attrib(x, "to", cluster);
    imps_attr_if(x, "from", agent->jid);
    imps_attr_if(x, "fid", agent->fid);
    imps_attr_if(x, "fl", agent->self_pool);
    imps_attr_if(x, "eid", agent->eid);
    // The longest int, -2147483648, needs 11 characters and a terminator, so 16 bytes hold any
    // amount.
    char n[16];
    std::snprintf(n, sizeof n, "%d", amount);
    iks_insert_attrib(iks_find(x, "query"), "amount", n);
    imps_agent_send(agent, 0, x);
    return 0;
}

// Messages the service kept while the user was away, filed last item first like received ones.
int imps_clusterofflinemsg_handle(void* user, imps_packet* pak) {
    imps_agent* agent = imps_cluster_incoming_open(user, pak).agent;
    if (agent == nullptr || pak->subtype != IMPS_TYPE_RESULT) {
        return 1;
    }
    const char* fields[] = {"from", "fl", "fid", "eid"};
    // The items are collected first so that they can be walked backwards: an answer with items 1,
    // 2, 3 is filed as 3, 2, 1.
    std::vector<iks*> items;
    for (iks* item = iks_first_tag(pak->query); item != nullptr; item = iks_next_tag(item)) {
        items.push_back(item);
    }
    for (auto at = items.rbegin(); at != items.rend(); ++at) {
        iks* item = *at;
        // Each rebuilt message gets its own stack, deleted at the end of the round, so memory does
        // not add up over a long answer. Whatever storing keeps must not point into the message.
        ikstack* stack = iks_stack_new(512, 512);
        if (stack == nullptr) {
            return 1;
        }
        iks* m = imps_make_msg(0, imps_attr(pak->x, "to"), nullptr, stack);
        if (m != nullptr) {
            iks_insert_attrib(m, "type", "clusterchat");
            // The addressing attributes stand on the answer as a whole, not on its items, so they
            // are copied to each message. Those of the single message, such as sender and snick,
            // come from the item.
            for (const char* f : fields) {
                imps_attr_if(m, f, imps_attr(pak->x, f));
            }
            imps_attr_if(m, "bysms", imps_attr(item, "bysms"));
            Child(m, "sender", imps_attr(item, "sender"));
            Child(m, "snick", imps_attr(item, "snick"));
            // The text is taken from the item's first child and placed in a body inside a font
            // element.
            Child(iks_insert(m, "font"), "body", iks_cdata(iks_child(item)));
            imps_packet* received = imps_packet_new(m);
            if (received != nullptr) {
                imps_agent_store_packet(agent, received, agent->upload_url);
            }
        }
        iks_stack_delete(stack);
    }
    return 1;
}

int imps_cluster_invite(imps_agent* agent, const char* cluster, const char* const* jids, int count) {
    if (agent == nullptr || cluster == nullptr) {
        return -1;
    }
    const bool pe = imps_jid_client_type(cluster) == 2;
    imps_cluster* c = imps_clusterlist_find(imps_agent_clusterlist(agent, pe ? 2 : 1), cluster);
    // The PE branch below reads pvalue and self_nickname from the cluster, so an unknown PE
    // cluster ends here with 0 and nothing is sent. The main branch does not touch the cluster and
    // goes on without it.
    if (pe && c == nullptr) {
        return 0;
    }
    iks* x = imps_make_iq(IMPS_TYPE_SET, "jabber:x:clusterinvite", imps_agent_fresh_stack(agent));
    if (x == nullptr) {
        return -1;
    }
    iks* query = iks_find(x, "query");
    iks_insert_attrib(x, "to", cluster);
    imps_attr_if(x, "fid", agent->fid);
    if (pe) {
        imps_attr_if(x, "from", agent->pe_jid);
        imps_attr_if(x, "fl", agent->pe_self_pool);
        imps_attr_if(x, "tl", c->pvalue);
        // The nickname inside the cluster comes first, then the user's own PE nickname, then the
        // fid.
        const char* nick = !imps_text_empty(c->self_nickname) ? c->self_nickname
                           : agent->pe_self != nullptr && agent->pe_self->nickname != nullptr
                               ? agent->pe_self->nickname
                               : agent->fid;
        imps_attr_if(query, "inviter-nickname", nick);
    } else {
        imps_attr_if(x, "fl", agent->self_pool);
    }
    // Null entries are skipped, and a null array gives a request without items.
    for (int i = 0; i < count && jids != nullptr; ++i) {
        if (jids[i] == nullptr) {
            continue;
        }
        iks* item = iks_insert(query, "item");
        iks_insert_attrib(item, "jid", jids[i]);
        imps_buddy_ref* ref = imps_find_buddy_or_stranger(agent, jids[i]);
        // The pool is an extra: a jid that is unknown or has no pool is still invited, with the
        // jid alone. The PE service gets it as "p" together with a display name, the main service
        // as "l".
        if (ref != nullptr && ref->buddy != nullptr && ref->buddy->pool != nullptr) {
            if (pe) {
                iks_insert_attrib(item, "p", ref->buddy->pool);
                imps_attr_if(item, "nickname", imps_buddy_get_display_name(agent, ref));
            } else {
                iks_insert_attrib(item, "l", ref->buddy->pool);
            }
        }
    }
    return imps_agent_send(agent, 0, x);
}

// Handles two cases told apart by the query's content. Without an item, somebody invites the user;
// with one, the packet confirms an invitation that was sent.
int imps_clusterinvite_handle(void* user, imps_packet* pak) {
    auto* agent = static_cast<imps_agent*>(user);
    // Only the cluster services invite: the sender's domain is compared exactly.
    if (agent == nullptr || pak == nullptr || pak->query == nullptr || !ClusterSender(pak)) {
        return 1;
    }
    const char* sender = imps_packet_sender(pak);
    const bool pe = std::strcmp(pak->from->server, kImpsPeClusterService) == 0;
    iks* q = pak->query;
    if (iks_find(q, "item") == nullptr) {
        const char* inviter = imps_attr(q, "inviter");
        // An invitation made by the user under either identity needs no prompt and is dropped.
        if (imps_text_eq(inviter, agent->jid) || imps_text_eq(inviter, agent->pe_jid)) {
            return 1;
        }
        imps_q_cluster_invite invite{};
        invite.cluster_id = sender;
        invite.name = imps_child_text(q, "nickname");
        invite.owner = imps_child_text(q, "owner");
        invite.category = imps_child_text(q, "category");
        if (pe) {
            // PE packets carry a category id instead of a name. It is translated through the same
            // pe_extra list that the PE category functions fill.
            invite.category = imps_category_map_get(&agent->pe_params.pe_extra, imps_number(invite.category));
        }
        invite.desc = imps_child_text(q, "desc");
        invite.bulletin = imps_child_text(q, "bulletin");
        invite.member = imps_child_text(q, "member");
        invite.portrait_url = imps_child_text(q, "get-group-portrait-url");
        invite.auth = imps_child_text(q, "auth");
        invite.owner_depname = imps_child_text(q, "ownerdepname");
        invite.disp_rule = imps_child_text(q, "disp_rule");
        invite.inviter = inviter;
        invite.inviter_nickname = imps_attr(q, "inviter-nickname");
        invite.p = imps_attr(q, "p");
        invite.fid = imps_attr(q, "fid");
        // The structure lives on this stack frame and its texts are not copied here, so a listener
        // that needs them after the call has to make its own copies.
        imps_notify(agent, IMPS_NOTIFY_Q_CLUSTER_INVITE, &invite);
        return 1;
    }
    imps_cluster* c = imps_clusterlist_find(imps_agent_clusterlist(agent, pe ? 2 : 1), sender);
    // The confirmation needs the cluster's name, so it is reported only for a cluster that is in
    // the list.
    if (c != nullptr) {
        imps_q_cluster_id_name q_sent{sender, c->name};
        imps_notify(agent, IMPS_NOTIFY_CLUSTER_INVITE_REQUEST_SENT, &q_sent);
    }
    return 1;
}

int imps_invite_handle(void* user, imps_packet* pak) {
    auto* agent = static_cast<imps_agent*>(user);
    if (agent == nullptr || pak == nullptr || pak->query == nullptr || pak->subtype != IMPS_TYPE_RESULT ||
        !imps_push_sender_trusted(agent, pak) || iks_find(pak->query, "item") == nullptr) {
        return 1;
    }
    const char* mp = imps_attr(pak->query, "mp");
    // The cast only suits the non-const parameter; the text still belongs to the packet. It is
    // null when the query has no mp attribute.
    imps_notify(agent, IMPS_NOTIFY_SMS_INVITED, const_cast<char*>(mp));
    return 1;
}

int imps_cluster_apply_create(imps_agent* agent, const char* name, const char* category, const char* description,
                              const char* bulletin, const char* portrait, int auth, int disp_rule,
                              const char* apply_name, const char* apply_nickname, const char* apply_depname,
                              const char* reason) {
    if (agent == nullptr) {
        return -1;
    }
    iks* x = imps_make_iq(IMPS_TYPE_SET, "jabber:x:clusterapplycreate", imps_agent_fresh_stack(agent));
    if (x == nullptr) {
        return -1;
    }
    iks* q = iks_find(x, "query");
    iks_insert_attrib(x, "to", kImpsClusterService);
    imps_attr_if(x, "from", agent->jid);
    imps_attr_if(x, "fid", agent->fid);
    imps_attr_if(x, "fl", agent->self_pool);
    imps_attr_if(x, "eid", agent->eid);
    Child(q, "nickname", name != nullptr ? name : agent->login_name);
    // These four are left out of the request when null. The elements added one by one further down
    // appear even without a value, as empty elements.
    const char* optional[][2] = {{"category", category}, {"desc", description}, {"bulletin", bulletin},
                                 {"portrait", portrait}};
    for (const auto& o : optional) {
        if (o[1] != nullptr) {
            Child(q, o[0], o[1]);
        }
    }
    // 1 gives "auth", 2 gives "close", and any other number falls back to "open".
    Child(q, "auth", auth == 1 ? "auth" : auth == 2 ? "close" : "open");
    char rule[16];
    std::snprintf(rule, sizeof rule, "%d", disp_rule);
    Child(q, "disp_rule", rule);
    Child(q, "apply_name", apply_name);
    Child(q, "apply_uid", agent->jid);
    Child(q, "apply_fid", agent->fid);
    Child(q, "apply_mp", agent->mp);
    Child(q, "apply_nk", apply_nickname != nullptr ? apply_nickname : agent->login_name);
    Child(q, "apply_depname", apply_depname);
    Child(q, "reason", reason);
    return imps_agent_send(agent, 0, x);
}

int imps_clusterapplylist_handle(void* user, imps_packet* pak) {
    const imps_cluster_incoming in = imps_cluster_incoming_open(user, pak);
    imps_agent* agent = in.agent;
    if (agent == nullptr) {
        return 1;
    }
    imps_clusterlist* list = in.list;
    // Each pending application becomes a cluster entry with the applying role. An item that the
    // list does not accept is skipped, and the rest are still processed.
    for (iks* item = iks_first_tag(pak->query); item != nullptr; item = iks_next_tag(item)) {
        const char* rule = imps_attr(item, "disp_rule");
        imps_cluster* c = imps_clusterlist_add(list, imps_attr(item, "jid"), imps_attr(item, "name"), imps_attr(item, "desc"), 0, 0,
                                               IMPS_ROLE_APPLYING, nullptr, nullptr, imps_attr(item, "depname"),
                                               static_cast<uint8_t>(rule != nullptr ? imps_number(rule) : 0));
        if (c == nullptr) {
            continue;
        }
        imps_str_set(&c->apply_time, imps_attr(item, "apply_time"));
        imps_str_set(&c->portrait_id, imps_attr(item, "id"));
        imps_str_set(&c->self_nickname, imps_attr(item, "nickname"));
        ReportList(list, IMPS_CL_INSERT, c);
    }
    return 1;
}

// Follows one application through its states: add creates the entry, deny and approve end it.
// Other actions change nothing.
int imps_clusterapplylist_push_handle(void* user, imps_packet* pak) {
    const imps_cluster_incoming in = imps_cluster_incoming_open(user, pak);
    imps_agent* agent = in.agent;
    iks* item = agent != nullptr ? iks_find(pak->query, "item") : nullptr;
    const char* action = imps_attr(item, "action");
    const char* jid = imps_attr(item, "jid");
    if (action == nullptr || jid == nullptr) {
        return 0;
    }
    imps_clusterlist* list = in.list;
    const std::string key = std::string(jid) + ".apply";
    if (std::strcmp(action, "add") == 0) {
        imps_cluster* c = imps_clusterlist_add(list, key.c_str(), imps_attr(item, "name"), imps_attr(item, "desc"), 0, 0,
                                               IMPS_ROLE_APPLYING, nullptr, nullptr, nullptr, 0);
        if (c != nullptr) {
            ReportList(list, IMPS_CL_APPLYING, c);
        }
        return 0;
    }
    imps_cluster* c = imps_clusterlist_find(list, key.c_str());
    if (c == nullptr) {
        return 0;
    }
    if (std::strcmp(action, "deny") == 0) {
        // The callback gets the entry with its denied role before the entry is removed; after the
        // removal the pointer must not be used.
        c->privilege = IMPS_ROLE_APPLY_DENIED;
        ReportList(list, IMPS_CL_APPLY_DENIED, c);
        imps_clusterlist_remove(list, key.c_str());
    } else if (std::strcmp(action, "approve") == 0) {
        // The nickname is copied because the notification comes after the entry has been removed.
        // The copy is freed right after the call, so listeners must not keep the pointer.
        char* name = imps_strdup(c->self_nickname);
        imps_clusterlist_remove(list, key.c_str());
        // A null cluster goes with the update here, as the entry concerned is no longer in the
        // list.
        ReportList(list, IMPS_CL_UPDATE, nullptr);
        imps_q_cluster_apply_approve approved{name};
        imps_notify(agent, IMPS_NOTIFY_CLUSTER_APPLY_APPROVE, &approved);
        imps_free(name);
    }
    return 0;
}

// The answer arrives in imps_clustersearch_handle and, coming from the main service, rebuilds the
// enterprise list.
int imps_get_ent_cluster_list(imps_agent* agent) {
    if (agent == nullptr) {
        return -1;
    }
    iks* x = imps_make_iq(IMPS_TYPE_GET, "jabber:x:clustersearch", imps_agent_fresh_stack(agent));
    if (x == nullptr) {
        return -1;
    }
    iks_insert_attrib(x, "to", kImpsClusterService);
    imps_attr_if(x, "from", agent->jid);
    return imps_agent_send(agent, 0, x);
}

// The map holds plain pointers to the clusters, so map and list have to go together. Both fields
// are set to null so that a lookup or a second clear finds an empty state. Pointers obtained
// earlier from the two getters below are invalid afterwards.
void imps_ent_clusters_clear(imps_agent* agent) {
    if (agent == nullptr) {
        return;
    }
    imps_ex_strmap_delete(agent->ent_cluster_map);
    agent->ent_cluster_map = nullptr;
    imps_list_free(agent->ent_clusters, imps_cluster_destroy);
    agent->ent_clusters = nullptr;
}

imps_cluster* imps_get_first_ent_cluster(imps_agent* agent) { return agent != nullptr ? agent->ent_clusters : nullptr; }

// Null covers both a missing map and, through the map's zero value, an id that is not listed.
// EntClusters uses this as its test for duplicates.
imps_cluster* imps_get_ent_cluster_by_id(imps_agent* agent, const char* jid) {
    if (agent == nullptr || agent->ent_cluster_map == nullptr || jid == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<imps_cluster*>(imps_ex_strmap_get(agent->ent_cluster_map, jid));
}

// The main cluster service's search answer: the enterprise's clusters, rebuilt each time.
static void EntClusters(imps_agent* agent, imps_packet* pak) {
    imps_ent_clusters_clear(agent);
    agent->ent_cluster_map = imps_ex_strmap_new();
    int count = 0;
    const int limit = imps_cluster_limits_get()->search_items;
    for (iks* item = iks_first_tag(pak->query); item != nullptr && count < limit; item = iks_next_tag(item)) {
        const char* jid = imps_attr(item, "jid");
        // Items without a jid and repeated ones are passed over and do not count towards the
        // limit, so the first item with a given jid wins.
        if (jid == nullptr || imps_get_ent_cluster_by_id(agent, jid) != nullptr) {
            continue;
        }
        auto* c = static_cast<imps_cluster*>(imps_malloc(sizeof(imps_cluster)));
        if (c == nullptr) {
            break;
        }
        c->agent = agent;
        imps_str_set(&c->id, jid);
        if (iks_find(item, "disp_rule") != nullptr) {
            c->disp_rule = static_cast<uint8_t>(imps_number(imps_child_text(item, "disp_rule")));
        }
        // The parsed card is temporary: the cluster keeps the copy made under its own id, and the
        // card block is freed at once.
        imps_cluster_vcard* card = imps_cluster_vcard_parse(item);
        c->vcard = card != nullptr ? imps_cluster_vcard_copy(card, c->id, nullptr) : nullptr;
        imps_free(card);
        if (c->vcard != nullptr) {
            imps_str_set(&c->name, c->vcard->nickname);
            imps_str_set(&c->description, c->vcard->description);
            imps_str_set(&c->portrait_id, c->vcard->portrait);
        }
        c->order_id = imps_number(imps_child_text(item, "order-id"));
        // New clusters go in at the head, so the list runs opposite to the answer: items A, B, C
        // end as C, B, A.
        c->next = agent->ent_clusters;
        agent->ent_clusters = c;
        // Entered in the map within the same round, so that a later item with the same jid is
        // recognised.
        imps_ex_strmap_set(agent->ent_cluster_map, c->id, reinterpret_cast<intptr_t>(c));
        ++count;
    }
    // Carries over what the main cluster list knows. A cluster found there gets join state 2 while
    // its privilege is pending and 1 otherwise; those not found there keep the state they were
    // created with.
    for (imps_cluster* m = agent->clusters->first_cluster; m != nullptr; m = m->next) {
        imps_cluster* e = imps_get_ent_cluster_by_id(agent, m->id);
        if (e == nullptr) {
            continue;
        }
        if (m->vcard != nullptr && e->vcard != nullptr) {
            e->vcard->auth_type = m->vcard->auth_type;
        }
        e->join_state = m->privilege == IMPS_ROLE_PENDING ? 2 : 1;
    }
    // Sent after the list is complete, and also when the answer held no clusters, so a listener
    // waiting for the result is not left hanging.
    imps_notify(agent, IMPS_NOTIFY_ENT_CLUSTER_INFO_COMPLETE, nullptr);
}

int imps_clustersearch_handle(void* user, imps_packet* pak) {
    const imps_cluster_incoming in = imps_cluster_incoming_open(user, pak);
    imps_agent* agent = in.agent;
    const char* sender = in.sender;
    if (agent == nullptr || sender == nullptr) {
        return 0;
    }
    // A PE service answers a PE cluster search; the main service's answer is the enterprise's cluster list.
    if (imps_jid_client_type(sender) == 2) {
        imps_pe_update_cluster_search(agent, pak);
    } else {
        EntClusters(agent, pak);
    }
    return 0;
}

// The service address comes from the dispatched configuration, and without it the result is null.
// No size is added, unlike in the function below.
const char* imps_get_set_cportrait_url(imps_agent* agent, const char* cluster) {
    return PortraitUrl(agent, agent != nullptr ? imps_get_dispatched_config_value(agent, "setcportraiturl") : nullptr,
                       cluster, nullptr);
}

// Shares its result buffer with imps_get_set_cportrait_url, so one address must be used or copied
// before the other is requested.
const char* imps_get_get_cportrait_url(imps_agent* agent, const char* cluster, int size) {
    char n[16];
    std::snprintf(n, sizeof n, "%d", size);
    return PortraitUrl(agent, agent != nullptr ? imps_get_dispatched_config_value(agent, "getcportraiturl") : nullptr,
                       cluster, n);
}

}  // extern "C"

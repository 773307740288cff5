/*
 * Turns host calls about contacts, blocking and contact groups into iq and presence stanzas, and
 * turns relation presences from other clients into host notifications. Most requests take one
 * path: a helper builds the stanza on the agent's stack, the caller adds its attributes and items,
 * and imps_agent_send takes it. The contact lists are read for a contact's pool, eid or
 * department, and building a stanza leaves them as they are; imps_ctm_buddy_remove and
 * imps_ctm_group_remove are the calls that edit them. The three add-buddy functions at the end
 * hand their work to imps_roster_item_request instead.
 */
#include "pylink/imps/imps_client_roster.h"

#include "pylink/imps/imps_contacts.h"
#include "pylink/imps/imps_ent_contacts.h"
#include "pylink/imps/imps_ent_roster.h"
#include "pylink/imps/imps_handlers.h"
#include "pylink/imps/imps_internal.h"
#include "pylink/imps/imps_lookup.h"
#include "pylink/imps/imps_roster.h"
#include "pylink/imps/imps_util.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char kPeService[] = "ean.krvn";
constexpr size_t kMaxAddId = 22;  // the id and "@ean.krvn" fit 32 bytes

// An iq of type set with its query; from the PE address when pe is set.
iks* SetIq(imps_agent* agent, const char* ns, iks** query) {
    // The stanza lives on the agent's stack, so callers fill it and pass it to imps_agent_send
    // without freeing it. When it can't be built query is null as well, which is why callers test
    // the returned stanza before touching query.
    iks* x = imps_make_iq(IMPS_TYPE_SET, ns, imps_agent_fresh_stack(agent));
    *query = x != nullptr ? iks_find(x, "query") : nullptr;
    return x;
}

iks* PeIq(imps_agent* agent, const char* ns, iks** query) {
    iks* x = SetIq(agent, ns, query);
    if (x != nullptr) {
        iks_insert_attrib(x, "to", kPeService);
        imps_attr_if(x, "from", agent->pe_jid);
    }
    return x;
}

iks* Relation(imps_agent* agent, int type, const char* to, const char* status) {
    iks* x = imps_make_s10n(type, to, status, imps_agent_fresh_stack(agent));
    return x;
}

void Child(iks* parent, const char* name, const char* text) {
    iks* c = iks_insert(parent, name);
    // The element is inserted even when the text is null or empty, so a contact without a group
    // still goes out with an empty group element.
    if (!imps_text_empty(text)) {
        iks_insert_cdata(c, text, 0);
    }
}

// Shared by create, rename and delete, which differ in the action word and in the texts they pass:
// create has no group yet and delete needs no name. The result is that of imps_agent_send, or -1
// when nothing could be built.
int SelfGroup(imps_agent* agent, const char* action, const char* group, const char* name) {
    if (agent == nullptr) {
        return -1;
    }
    iks* query = nullptr;
    iks* x = SetIq(agent, "jabber:iq:selfgroup", &query);
    if (x == nullptr) {
        return -1;
    }
    iks* item = iks_insert(query, "item");
    iks_insert_attrib(item, "action", action);
    imps_attr_if(item, "group", group);
    imps_attr_if(item, "name", name);
    return imps_agent_send(agent, 0, x);
}

// The id is a pointer so that null can mean "no group attribute", as for create, while any int32_t
// value, 0 included, can still be sent. The result is 0 whether or not a request went out, so it
// tells the caller nothing about success.
int PeGroup(imps_agent* agent, const char* action, const int32_t* id, const char* name) {
    if (agent == nullptr) {
        return 0;
    }
    iks* query = nullptr;
    iks* x = PeIq(agent, "jabber:iq:group", &query);
    if (x == nullptr) {
        return 0;
    }
    iks* item = iks_insert(query, "item");
    iks_insert_attrib(item, "action", action);
    if (id != nullptr) {
        iks_insert_attrib(item, "group", std::to_string(*id).c_str());
    }
    imps_attr_if(item, "name", name);
    imps_agent_send(agent, 0, x);
    return 0;
}

// The roster item request with the agent's HTTP requests held until it is queued.
void HeldItemRequest(imps_agent* agent, int32_t group_id, const char* jid, const char* fid, const char* mp,
                     const char* localname, const char* prompt) {
    // The earlier hold is saved and put back, so a caller that already holds requests keeps its
    // hold. With http_hold 1 on entry nothing is flushed here and that caller stays in charge;
    // with 0 on entry and HTTP in use, the flush follows as soon as the hold is restored.
    const uint32_t held = agent->http_hold;
    agent->http_hold = 1;
    imps_roster_item_request(agent, group_id, jid, fid, mp, localname, prompt, nullptr, nullptr);
    agent->http_hold = held;
    if (agent->use_http && held != 1) {
        imps_agent_http_flush(agent);
    }
}

}  // namespace

extern "C" {

int imps_relation_subscribe(imps_agent* agent, const char* jid, const char* text) {
    if (agent == nullptr) {
        return -1;
    }
    iks* x = Relation(agent, IMPS_TYPE_SUBSCRIBE, jid, text);
    if (x == nullptr) {
        return -1;
    }
    // The contact is looked up just for its pool; a jid that is no enterprise contact is still
    // asked, without one.
    imps_ent_buddy* ent = jid != nullptr ? imps_find_ent_buddy(agent, jid) : nullptr;
    imps_attr_if(x, "tl", ent != nullptr ? ent->pool : nullptr);
    iks_insert_attrib(x, "xtype", "client");
    // The user's own fid and mp go in as child elements because imps_agent_jrcv_client_relation,
    // on the receiving side, reads them as element text.
    if (agent->fid != nullptr) {
        iks_insert_cdata(iks_insert(x, "fid"), agent->fid, 0);
    }
    if (agent->mp != nullptr) {
        iks_insert_cdata(iks_insert(x, "mp"), agent->mp, 0);
    }
    return imps_agent_send(agent, 0, x);
}

int imps_accepted_subscribe(imps_agent* agent, const char* fid) {
    if (agent == nullptr) {
        return -1;
    }
    // No target address is given: the other side is named by the fid attribute here and by the mp
    // attribute in imps_reject_subscribe. Both name the user through from and fl.
    iks* x = Relation(agent, IMPS_TYPE_SUBSCRIBED, nullptr, nullptr);
    if (x == nullptr) {
        return -1;
    }
    imps_attr_if(x, "from", agent->jid);
    imps_attr_if(x, "fl", agent->self_pool);
    imps_attr_if(x, "fid", fid);
    iks_insert_attrib(x, "xtype", "client");
    return imps_agent_send(agent, 0, x);
}

int imps_reject_subscribe(imps_agent* agent, const char* mp) {
    if (agent == nullptr) {
        return -1;
    }
    iks* x = Relation(agent, IMPS_TYPE_UNSUBSCRIBED, nullptr, nullptr);
    if (x == nullptr) {
        return -1;
    }
    imps_attr_if(x, "mp", mp);
    imps_attr_if(x, "from", agent->jid);
    imps_attr_if(x, "fl", agent->self_pool);
    iks_insert_attrib(x, "xtype", "client");
    return imps_agent_send(agent, 0, x);
}

// The xtype alone decides whether the presence is consumed, so a client presence of another type,
// such as "subscribed", returns 1 without any notification.
int imps_agent_jrcv_client_relation(imps_agent* agent, imps_packet* pak) {
    if (agent == nullptr || pak == nullptr || pak->x == nullptr ||
        !imps_text_eq(iks_find_attrib(pak->x, "xtype"), "client")) {
        return 0;
    }
    const char* type = iks_find_attrib(pak->x, "type");
    if (imps_text_eq(type, "subscribe")) {
        // The record is a local variable and its texts belong to the packet, so a receiver that
        // wants them later has to copy them.
        imps_q_buddy_relation info{iks_find_cdata(pak->x, "fid"), iks_find_cdata(pak->x, "mp"),
                                   iks_find_cdata(pak->x, "status"), 0};
        imps_notify(agent, IMPS_NOTIFY_BUDDY_RELATION, &info);
    } else if (imps_text_eq(type, "unsubscribed")) {
        // A refusal carries mp as an attribute, the form imps_reject_subscribe writes, whereas a
        // request carries it as an element.
        imps_q_relation_rejected info{imps_packet_sender(pak), iks_find_attrib(pak->x, "mp"), 0};
        imps_notify(agent, IMPS_NOTIFY_RELATION_REJECTED, &info);
    }
    return 1;
}

int imps_set_block_or_unblock(imps_agent* agent, const char* jid, int block) {
    if (agent == nullptr) {
        return -1;
    }
    iks* query = nullptr;
    iks* x = SetIq(agent, "jabber:iq:clientroster", &query);
    if (x == nullptr) {
        return -1;
    }
    iks* item = iks_insert(query, "item");
    imps_attr_if(item, "jid", jid);
    // An unknown jid can be blocked too: the item then goes out without eid and pool.
    if (imps_ent_buddy* ent = jid != nullptr ? imps_find_ent_buddy(agent, jid) : nullptr; ent != nullptr) {
        imps_attr_if(item, "eid", ent->eid);
        imps_attr_if(item, "l", ent->pool);
    }
    iks_insert_attrib(item, "action", block != 0 ? "block" : "unblock");
    return imps_agent_send(agent, 0, x);
}

int imps_ctm_add_buddy(imps_agent* agent, const imps_ctm_buddy_desc* buddies, int count) {
    if (agent == nullptr) {
        return -1;
    }
    iks* query = nullptr;
    iks* x = SetIq(agent, "jabber:iq:clientroster", &query);
    if (x == nullptr) {
        return -1;
    }
    // All contacts travel in one request, one item for each. A null array or a count of 0 or less
    // skips the loop and sends a query without items.
    for (int i = 0; buddies != nullptr && i < count; ++i) {
        const imps_ctm_buddy_desc& d = buddies[i];
        iks* item = iks_insert(query, "item");
        imps_attr_if(item, "fid", d.fid);
        imps_attr_if(item, "mp", d.mp);
        imps_attr_if(item, "email", d.email);
        imps_attr_if(item, "localname", d.localname);
        Child(item, "group", d.group);
    }
    return imps_agent_send(agent, 0, x);
}

int imps_ctm_delete_buddy(imps_agent* agent, const char* jid) {
    // A null agent, a null jid and an unknown contact all end as a null ent, so the single test of
    // first below covers them along with a missing department.
    imps_ent_buddy* ent = agent != nullptr && jid != nullptr ? imps_find_ent_buddy(agent, jid) : nullptr;
    // The request names the contact's first department; without one there is nothing to name.
    const int32_t* first = ent == nullptr                                      ? nullptr
                           : ent->did_mode == 1                                ? &ent->did
                           : ent->did_mode == 2 && ent->dept_count > 0 && ent->dids != nullptr ? &ent->dids[0]
                                                                                               : nullptr;
    if (first == nullptr) {
        return -1;
    }
    iks* query = nullptr;
    iks* x = SetIq(agent, "jabber:iq:clientroster", &query);
    if (x == nullptr) {
        return -1;
    }
    iks_insert_attrib(query, "type", "del");
    iks* item = iks_insert(query, "item");
    iks_insert_attrib(item, "jid", jid);
    Child(item, "group", std::to_string(*first).c_str());
    return imps_agent_send(agent, 0, x);
}

int imps_ctm_change_buddy_to_new_group(imps_agent* agent, const char* jid, const char* group) {
    if (agent == nullptr) {
        return -1;
    }
    iks* query = nullptr;
    iks* x = SetIq(agent, "jabber:iq:clientroster", &query);
    if (x == nullptr) {
        return -1;
    }
    // The type attribute separates the uses of this namespace: "group" moves a contact and "del"
    // removes one, while adding and blocking set no type.
    iks_insert_attrib(query, "type", "group");
    iks* item = iks_insert(query, "item");
    imps_attr_if(item, "jid", jid);
    imps_ent_buddy* ent = jid != nullptr ? imps_find_ent_buddy(agent, jid) : nullptr;
    imps_attr_if(item, "l", ent != nullptr ? ent->pool : nullptr);
    Child(item, "group", group);
    return imps_agent_send(agent, 0, x);
}

int imps_ctm_create_group(imps_agent* agent, const char* name) { return SelfGroup(agent, "create", nullptr, name); }

int imps_ctm_rename_group(imps_agent* agent, const char* group, const char* name) {
    return SelfGroup(agent, "rename", group, name);
}

int imps_ctm_delete_group(imps_agent* agent, const char* group) { return SelfGroup(agent, "delete", group, nullptr); }

// Edits the local list and sends nothing; imps_ctm_delete_buddy is the reverse, sending the
// request and leaving the list alone.
void imps_ctm_buddy_remove(imps_agent* agent, const char* jid) {
    if (agent == nullptr || jid == nullptr) {
        return;
    }
    imps_ent_buddy* p = imps_ent_contacts_get_buddy(agent->ctm_contacts, jid);
    if (p != nullptr) {
        imps_ent_contacts_unlink_buddy(agent->ctm_contacts, p);
    }
}

void imps_ctm_group_remove(imps_agent* agent, const char* group) {
    if (agent == nullptr || group == nullptr) {
        return;
    }
    // Group ids are numbers in the list but text in the requests: "12" looks up group 12. Text
    // without a leading number is looked up as group 0.
    imps_ent_group* g = imps_ent_contacts_get_group(agent->ctm_contacts, std::atoi(group));
    if (g != nullptr) {
        imps_ent_contacts_remove_group(agent->ctm_contacts, g);
    }
}

int imps_pe_rename_buddy(imps_agent* agent, const char* jid, const char* localname) {
    // The contact must already be in the PE list because its pool goes into the item. An unknown
    // contact or a null localname sends nothing, and the result is 0 either way.
    imps_buddy_ref* ref =
        agent != nullptr && jid != nullptr ? imps_contacts_find_buddy(agent->pe_contacts, jid) : nullptr;
    if (ref == nullptr || localname == nullptr) {
        return 0;
    }
    iks* query = nullptr;
    iks* x = SetIq(agent, "jabber:iq:roster", &query);
    if (x == nullptr) {
        return 0;
    }
    // This request is addressed to the user's own PE address, not to the PE service as those of
    // PeIq are.
    imps_attr_if(x, "to", agent->pe_jid);
    iks_insert_attrib(query, "type", "localname");
    iks* item = iks_insert(query, "item");
    iks_insert_attrib(item, "jid", jid);
    imps_attr_if(item, "l", ref->buddy->pool);
    iks_insert_attrib(item, "localname", localname);
    imps_agent_send(agent, 0, x);
    return 0;
}

int imps_pe_add_group(imps_agent* agent, const char* name) { return PeGroup(agent, "create", nullptr, name); }

int imps_pe_rename_group(imps_agent* agent, int32_t group_id, const char* name) {
    return PeGroup(agent, "rename", &group_id, name);
}

int imps_pe_delete_group(imps_agent* agent, int32_t group_id) {
    return PeGroup(agent, "delete", &group_id, nullptr);
}

int imps_pe_move_buddy(imps_agent* agent, const char* jid, char* group_list) {
    if (agent == nullptr) {
        return -1;
    }
    // The caller's buffer is edited in place, so it must be writable, and it stays edited even if
    // the request can't be built afterwards.
    if (group_list != nullptr) {
        // The list without its first "-1" (and the ";" after it) and without blanks.
        if (char* minus = std::strstr(group_list, "-1"); minus != nullptr) {
            minus[0] = ' ';
            minus[1] = ' ';
            if (minus[2] == ';') {
                minus[2] = ' ';
            }
        }
        // Blanks are squeezed out by copying over the same buffer, which works because out is
        // never ahead of in. For "3;-1;5" the step above leaves "3;", three blanks and "5", and
        // this loop makes it "3;5".
        char* out = group_list;
        for (const char* in = group_list; *in != '\0'; ++in) {
            if (*in != ' ') {
                *out++ = *in;
            }
        }
        *out = '\0';
    }
    iks* query = nullptr;
    iks* x = PeIq(agent, "jabber:iq:roster", &query);
    if (x == nullptr) {
        return -1;
    }
    iks_insert_attrib(query, "type", "group");
    iks* item = iks_insert(query, "item");
    imps_attr_if(item, "jid", jid);
    imps_buddy_ref* ref = jid != nullptr ? imps_contacts_find_buddy(agent->pe_contacts, jid) : nullptr;
    imps_attr_if(item, "p", ref != nullptr ? ref->buddy->pool : nullptr);
    Child(item, "group", group_list);
    return imps_agent_send(agent, 0, x);
}

int imps_pe_probe_vcard(imps_agent* agent, const imps_buddy_ref* ref) {
    // The pool is required because the request carries it in tl; a contact without one is not
    // asked and gives -1.
    if (agent == nullptr || ref == nullptr || ref->buddy == nullptr || ref->buddy->pool == nullptr) {
        return -1;
    }
    iks* x = imps_make_iq(IMPS_TYPE_GET, "vcard-temp", imps_agent_fresh_stack(agent));
    if (x == nullptr) {
        return -1;
    }
    iks_insert_attrib(x, "to", ref->buddy->jid);
    iks_insert_attrib(x, "tl", ref->buddy->pool);
    return imps_agent_send(agent, 0, x);
}

int imps_add_buddy(imps_agent* agent, int32_t group_id, const char* fid, const char* mp, const char* localname,
                   const char* prompt) {
    // One of fid and mp is enough, but the group must already exist in the PE list. Each refusal
    // returns 0, the same as a request that was made.
    if (agent == nullptr || (fid == nullptr && mp == nullptr) ||
        imps_contacts_find_group(agent->pe_contacts, group_id) == nullptr) {
        return 0;
    }
    // The fid wins when both are given and forms the address; both are still passed on to the
    // request.
    const char* id = fid != nullptr ? fid : mp;
    // The suffix "@ean.krvn" has 9 characters, so an id of 22 gives 31 and, with the terminator,
    // 32 bytes. An id of 23 is refused.
    if (std::strlen(id) > kMaxAddId) {
        return 0;
    }
    const std::string jid = std::string(id) + "@" + kPeService;
    HeldItemRequest(agent, group_id, jid.c_str(), fid, mp, localname, prompt);
    return 0;
}

int imps_ent_add_buddy(imps_agent* agent, int32_t group_id, const char* jid, const char* localname) {
    // Group ids 1 to 31 and negative ones are refused; 0 and values from 32 up go on to the
    // lookup.
    if (agent == nullptr || jid == nullptr || (group_id != 0 && group_id < 32)) {
        return 0;
    }
    // The kind of address picks the list the group must exist in: the PE list for client type 2,
    // the main list otherwise.
    imps_contacts* list = imps_jid_client_type(jid) == 2 ? agent->pe_contacts : agent->contacts;
    if (imps_contacts_find_group(list, group_id) == nullptr) {
        return 0;
    }
    HeldItemRequest(agent, group_id, jid, nullptr, nullptr, localname, "Prompt for enterprise edition");
    return 0;
}

int imps_add_buddy_by_number(imps_agent* agent, int32_t group_id, const char* fid, const char* mp,
                             const char* localname, const char* prompt) {
    // With no jid to give, the request relies on fid and mp. Unlike the two functions above, this
    // one checks no group and takes no HTTP hold.
    if (agent != nullptr) {
        imps_roster_item_request(agent, group_id, nullptr, fid, mp, localname, prompt, nullptr, nullptr);
    }
    return 0;
}

}  // extern "C"

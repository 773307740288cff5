/*
 * Builds the XML stanzas with which an agent changes or fetches its groups, buddies, blocks and
 * subscriptions, and looks up buddies in the contact lists that many of these requests start from.
 * A typical entry point finds the buddy, copies what it needs, builds an iq or presence on the
 * agent's stack and passes it to Send. That stack is emptied for each new stanza, so one stanza
 * has to be sent before the next is built. Group changes carry the buddy's whole resulting set of
 * groups, gathered by walking the list with imps_buddy_find_first and imps_buddy_find_next.
 */
#include "pylink/imps/imps_contacts.h"
#include "pylink/imps/imps_handlers.h"
#include "pylink/imps/imps_internal.h"
#include "pylink/imps/imps_lookup.h"
#include "pylink/imps/imps_roster.h"
#include "pylink/imps/imps_util.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Group-list buffers of the move and of the copy and removal requests.
constexpr size_t kMoveList = 256;
constexpr size_t kCopyList = 1024;

// A null value leaves the attribute out, so callers can pass their optional arguments straight
// through. An empty string is still written, as an empty attribute.
void Attrib(iks* x, const char* name, const char* value) {
    if (value != nullptr) {
        iks_insert_attrib(x, name, value);
    }
}

// Null text adds no element at all, while empty text adds an element without content; callers rely
// on the difference.
void Child(iks* x, const char* name, const char* text) {
    if (text != nullptr) {
        iks* child = iks_insert(x, name);
        if (*text != '\0') {
            // A length of 0 makes iksemel measure the text itself.
            iks_insert_cdata(child, text, 0);
        }
    }
}

std::string Number(int32_t value) {
    return std::to_string(value);
}

// An iq of the given type and namespace on a fresh stack, with its query and one "item" when asked.
iks* NewIq(imps_agent* agent, int subtype, const char* ns, iks** query, iks** item) {
    // On failure query and item are left as they were, so callers must check the returned iq
    // before using either.
    iks* iq = imps_make_iq(subtype, ns, imps_agent_fresh_stack(agent));
    if (iq == nullptr) {
        return nullptr;
    }
    *query = iks_first_tag(iq);
    if (item != nullptr) {
        *item = iks_insert(*query, "item");
    }
    return iq;
}

// Accepts the null of a failed build and turns it into -1, so a caller may pass on a stanza
// without checking it first.
int Send(imps_agent* agent, iks* stanza) {
    return stanza != nullptr ? imps_agent_send(agent, 0, stanza) : -1;
}

// The result points into the buddy's own record and is null both for an unknown jid and for an
// empty pool. Callers that go on to build a stanza copy it into a string first.
const char* PoolOf(imps_agent* agent, const char* jid) {
    const imps_buddy_ref* ref = imps_find_buddy(agent, jid);
    return ref != nullptr && !imps_text_empty(ref->buddy->pool) ? ref->buddy->pool : nullptr;
}

// "%d;" for every group holding the jid except the two given, in list order, then the last id; false when the
// text would not fit its buffer.
bool GroupList(imps_agent* agent, const char* jid, int32_t skip1, int32_t skip2, const int32_t* last,
               size_t size, std::string* out) {
    // With the jid in groups 3, 5 and 7, a move from 5 to 9 skips 9 and 5 and appends 9, giving
    // "3;7;9". A removal from 5 skips 5 and appends nothing, giving "3;7".
    out->clear();
    imps_group* group = nullptr;
    imps_buddy_ref* ref = nullptr;
    for (int found = imps_buddy_find_first(agent, jid, &group, &ref); found;
         found = imps_buddy_find_next(&group, &ref)) {
        if (group->id != skip1 && group->id != skip2) {
            *out += Number(group->id) + ";";
        }
    }
    // The id in last is normally one of the skipped ones too, so a buddy already in that group has
    // it listed once, at the end.
    if (last != nullptr) {
        *out += Number(*last) + ";";
    }
    // Each id was written with a ";" after it, so the final one is dropped; an empty list has none
    // to drop.
    if (!out->empty()) {
        out->pop_back();
    }
    // The comparison is strict to leave room for the terminating zero: a size of 256 admits at
    // most 255 characters.
    return out->size() < size;
}

// Sends the groups of the jid (see GroupList) as a move or copy; -1 when the list is too long, 0 otherwise.
int SendGroupList(imps_agent* agent, const char* jid, int32_t skip1, int32_t skip2, const int32_t* last,
                  size_t size, int copy) {
    std::string text;
    if (!GroupList(agent, jid, skip1, skip2, last, size, &text)) {
        return -1;
    }
    // An empty list sends nothing and still counts as success. The text is passed as a writable
    // buffer because imps_roster_group_request edits it in place, and that editing can only
    // shorten it.
    if (!text.empty()) {
        imps_move_buddy(agent, jid, text.data(), copy);
    }
    return 0;
}

// Shared by create, rename and delete. A null group_id or name leaves out its attribute, which is
// how create goes without an id and delete without a name. The result tells only whether the iq
// could be built, not whether it was sent.
int GroupRequest(imps_agent* agent, const char* action, const int32_t* group_id, const char* name) {
    iks* query = nullptr;
    iks* item = nullptr;
    iks* iq = NewIq(agent, IMPS_TYPE_SET, "jabber:iq:group", &query, &item);
    if (iq == nullptr) {
        return -1;
    }
    Attrib(item, "action", action);
    if (group_id != nullptr) {
        // The temporary string lives until the end of this statement, which is enough because
        // iksemel copies attribute values onto the stanza's stack.
        Attrib(item, "group", Number(*group_id).c_str());
    }
    Attrib(item, "name", name);
    Send(agent, iq);
    return 0;
}

int BlockRequest(imps_agent* agent, const char* jid, const char* fid, const char* mp, bool block) {
    imps_buddy_ref* ref = nullptr;
    if (jid != nullptr) {
        ref = imps_find_buddy(agent, jid);
    }
    // The lookup by fid or mp is a fallback for when the jid is null or not in the list.
    if (ref == nullptr && (fid != nullptr || mp != nullptr)) {
        ref = imps_find_buddy_by_real_id(agent, fid, mp, imps_jid_client_type(jid));
    }
    // A jid given by the caller wins, even if no buddy has it; otherwise the jid of the buddy
    // found by fid or mp is used. If neither exists, target stays null and the request goes to the
    // blacklist namespace, naming the user by fid or, without one, by mp.
    const char* target = !imps_text_empty(jid) ? jid : ref != nullptr ? ref->buddy->jid : nullptr;
    // The buddy's values are copied: building the next stanza empties the stack, not the list.
    const std::string pool = ref != nullptr && !imps_text_empty(ref->buddy->pool) ? ref->buddy->pool : "";
    const std::string address = target != nullptr ? target : "";
    // Only blocking sends this presence ahead of the iq. It must go out before NewIq below, which
    // starts again on the same stack.
    if (block && target != nullptr) {
        iks* presence = imps_make_pres(0, nullptr, imps_agent_fresh_stack(agent));
        Attrib(presence, "to", address.c_str());
        Send(agent, presence);
    }
    iks* query = nullptr;
    iks* item = nullptr;
    iks* iq = NewIq(agent, IMPS_TYPE_SET, target != nullptr ? "jabber:iq:roster" : "jabber:iq:blacklist",
                    &query, &item);
    if (iq == nullptr) {
        return 0;
    }
    if (target != nullptr) {
        Attrib(item, "jid", address.c_str());
        // The pool is known only for a user who is in the contact list, so for a bare jid from
        // outside it the attribute is left out.
        if (!pool.empty()) {
            Attrib(item, "l", pool.c_str());
        }
    } else if (fid != nullptr) {
        Attrib(item, "fid", fid);
    } else if (mp != nullptr) {
        Attrib(item, "mp", mp);
    }
    Attrib(item, "action", block ? "block" : "unblock");
    Send(agent, iq);
    return 0;
}

}  // namespace

extern "C" {

int imps_add_group(imps_agent* agent, const char* name) {
    return GroupRequest(agent, "create", nullptr, name);
}

int imps_rename_group(imps_agent* agent, int32_t group_id, const char* name) {
    return GroupRequest(agent, "rename", &group_id, name);
}

int imps_delete_group(imps_agent* agent, int32_t group_id) {
    return GroupRequest(agent, "delete", &group_id, nullptr);
}

int imps_move_buddy(imps_agent* agent, const char* jid, char* group_list, int copy) {
    // Buddies of client type 2 go through a separate request that takes the group list but not the
    // copy flag.
    if (imps_jid_client_type(jid) == 2) {
        return imps_pe_move_buddy(agent, jid, group_list);
    }
    return imps_roster_group_request(agent, jid, group_list, copy);
}

int imps_move_buddy_by_group_id(imps_agent* agent, const char* jid, int32_t new_id, int32_t old_id) {
    try {
        // Both ids are skipped: the old one because the buddy leaves it, the new one because it is
        // appended last. Equal ids are no move, so nothing is sent and the result is 0.
        return new_id == old_id ? 0 : SendGroupList(agent, jid, new_id, old_id, &new_id, kMoveList, 0);
    } catch (...) {  // out of memory: nothing may leave through the C interface
        return -1;
    }
}

int imps_copy_buddy_by_group_id(imps_agent* agent, const char* jid, int32_t group_id) {
    try {
        // The id is skipped and then appended, so copying into a group the buddy is already in
        // doesn't list it twice. With groups 3 and 5, copying into 9 sends "3;5;9".
        return SendGroupList(agent, jid, group_id, group_id, &group_id, kCopyList, 1);
    } catch (...) {  // out of memory: nothing may leave through the C interface
        return -1;
    }
}

int imps_remove_buddy_from_group(imps_agent* agent, const char* jid, int32_t group_id) {
    try {
        // A buddy is never taken out of its only group this way; the call then returns 0 and sends
        // nothing.
        if (!imps_is_buddy_belong_to_multi_group(agent, jid)) {
            return 0;
        }
        // Removal uses the copy form of the request, since both send the full list of groups that
        // should remain.
        return SendGroupList(agent, jid, group_id, group_id, nullptr, kCopyList, 1);
    } catch (...) {  // out of memory: nothing may leave through the C interface
        return -1;
    }
}

int imps_is_buddy_belong_to_multi_group(imps_agent* agent, const char* jid) {
    const imps_buddy_ref* ref = imps_find_buddy(agent, jid);
    // One imps_buddy record is shared by its references in several groups, so a reference count
    // above 1 stands for more than one group.
    return ref != nullptr && ref->buddy->ref_count > 1 ? 1 : 0;
}

// The group_list buffer is modified in place, so it must be writable; a null list is accepted.
int imps_roster_group_request(imps_agent* agent, const char* jid, char* group_list, int copy) {
    try {
        if (agent == nullptr) {
            return -1;
        }
        if (group_list != nullptr) {
            // The blacklist is no group a buddy is moved into: its id goes, with the ";" after it.
            char* black = std::strstr(group_list, "-1");
            if (black != nullptr) {
                // The characters are blanked here and squeezed out by the loop below, so "-1;4;7"
                // becomes "4;7". The test for ";" also covers an id at the end of the text, where
                // black[2] is the terminating zero.
                black[0] = ' ';
                black[1] = ' ';
                if (black[2] == ';') {
                    black[2] = ' ';
                }
            }
            char* to = group_list;
            // The write position never passes the read position, so the text can be compacted
            // within its own buffer.
            for (const char* from = group_list; *from != '\0'; ++from) {
                if (*from != ' ') {
                    *to++ = *from;
                }
            }
            *to = '\0';
        }
        const std::string pool = PoolOf(agent, jid) != nullptr ? PoolOf(agent, jid) : "";
        iks* query = nullptr;
        iks* item = nullptr;
        iks* iq = NewIq(agent, IMPS_TYPE_SET, "jabber:iq:roster", &query, &item);
        if (iq == nullptr) {
            return -1;
        }
        iks_insert_attrib(iq, "massopt", "1");
        // The type attribute is what sets a move apart from a copy or removal; the rest of the
        // stanza is the same.
        if (copy == 0) {
            iks_insert_attrib(query, "type", "group");
        }
        Attrib(item, "jid", jid);
        if (!pool.empty()) {
            Attrib(item, "l", pool.c_str());
        }
        Child(item, "group", imps_str(group_list));
        return Send(agent, iq);
    } catch (...) {  // out of memory: nothing may leave through the C interface
        return -1;
    }
}

int imps_roster_item_request(imps_agent* agent, int32_t group_id, const char* jid, const char* fid,
                             const char* mp, const char* localname, const char* status,
                             const char* query_type, const char* tl) {
    if (agent == nullptr) {
        return -1;
    }
    iks* query = nullptr;
    iks* item = nullptr;
    iks* iq = NewIq(agent, IMPS_TYPE_SET, "jabber:iq:roster", &query, &item);
    if (iq == nullptr) {
        return -1;
    }
    Attrib(query, "type", query_type);
    // A jid of client type 1 names the buddy inside the item. A null jid or one of another client
    // type takes the other branch, where the jid, if there is one, becomes the "to" of the iq and
    // the item is marked as an addition.
    if (jid != nullptr && imps_jid_client_type(jid) == 1) {
        Attrib(item, "jid", jid);
        iks_insert_attrib(iq, "massopt", "1");
    } else {
        // Without an address the contact is added by its fid or mobile number, which the item must carry.
        Attrib(iq, "to", jid);
        Attrib(item, "action", "add");
        Attrib(iq, "tl", tl);
        // The fid takes precedence; mp is used only when there is no fid.
        if (fid != nullptr) {
            Attrib(item, "fid", fid);
        } else {
            Attrib(item, "mp", mp);
        }
    }
    Attrib(item, "localname", localname);
    Child(item, "status", status);
    // A change of localname leaves the group element out, so group_id has no effect on such a
    // request.
    if (query_type == nullptr || std::strcmp(query_type, "localname") != 0) {
        Child(item, "group", Number(group_id).c_str());
    }
    return Send(agent, iq);
}

int imps_rename_buddy(imps_agent* agent, const char* jid, const char* localname) {
    const imps_buddy_ref* ref = imps_find_buddy(agent, jid);
    const imps_group* group = imps_find_group(agent, jid);
    if (ref == nullptr || group == nullptr) {
        return 0;
    }
    // The "localname" query type makes the request carry the new name without a group, and the
    // null status adds no status element.
    return imps_roster_item_request(agent, group->id, jid, nullptr, nullptr, localname, nullptr, "localname",
                                    nullptr);
}

int imps_delete_buddy(imps_agent* agent, const char* jid) {
    try {
        const imps_buddy_ref* ref = imps_find_buddy(agent, jid);
        if (ref == nullptr) {
            return 0;
        }
        const imps_buddy* b = ref->buddy;
        const std::string address = b->jid;
        const std::string pool = imps_str(b->pool);
        // Client types other than 1 are deleted with a roster iq sent to the agent's pe_jid; type
        // 1 is dropped by an unsubscribe presence further down.
        if (b->client_type != 1) {
            // A friend_type other than 1 or 2 gives null, which leaves the type attribute out of
            // the item.
            const char* type = b->friend_type == 1 ? "1" : b->friend_type == 2 ? "2" : nullptr;
            iks* query = nullptr;
            iks* item = nullptr;
            iks* iq = NewIq(agent, IMPS_TYPE_SET, "jabber:iq:roster", &query, &item);
            if (iq == nullptr) {
                return 0;
            }
            Attrib(iq, "to", agent->pe_jid);
            if (!pool.empty()) {
                Attrib(iq, "tl", pool.c_str());
            }
            Attrib(item, "jid", address.c_str());
            Attrib(item, "type", type);
            Attrib(item, "action", "delete");
            Send(agent, iq);
            return 0;
        }
        iks* presence =
            imps_make_s10n(IMPS_TYPE_UNSUBSCRIBE, address.c_str(), nullptr, imps_agent_fresh_stack(agent));
        if (presence == nullptr) {
            return 0;
        }
        if (!pool.empty()) {
            Attrib(presence, "tl", pool.c_str());
        }
        Attrib(presence, "massopt", "1");
        Send(agent, presence);
        return 0;
    } catch (...) {  // out of memory: nothing may leave through the C interface
        return -1;
    }
}

int imps_set_buddy_vcard_info(imps_agent* agent, const char* jid, const char* nickname, const char* region,
                              const char* sex, const char* birthday, const char* mobile, const char* tel,
                              const char* email, const char* desc) {
    try {
        // Only a buddy who is in a group of the list can be updated; for anyone else the call
        // returns 0 and sends nothing.
        if (jid == nullptr || imps_find_buddy(agent, jid) == nullptr ||
            imps_find_group(agent, jid) == nullptr) {
            return 0;
        }
        // A bare name gets the five characters "@krvn" appended, so it may have up to 58
        // characters before the limit of 63 below refuses it.
        std::string address = std::strchr(jid, '@') != nullptr ? jid : std::string(jid) + "@krvn";
        if (address.size() > 63) {
            return -1;  // no address of the service is this long
        }
        iks* query = nullptr;
        iks* item = nullptr;
        iks* iq = NewIq(agent, IMPS_TYPE_SET, "jabber:iq:roster", &query, &item);
        if (iq == nullptr) {
            return -1;
        }
        Attrib(item, "jid", address.c_str());
        // An empty nickname is left out altogether, whereas an empty string in the fields below is
        // sent as an empty attribute and only null omits them.
        if (!imps_text_empty(nickname)) {
            Attrib(item, "nickname", nickname);
        }
        Attrib(item, "region", region);
        Attrib(item, "sex", sex);
        Attrib(item, "birthday", birthday);
        Attrib(item, "mobile", mobile);
        Attrib(item, "tel", tel);
        Attrib(item, "email", email);
        Attrib(item, "desc", desc);
        return Send(agent, iq);
    } catch (...) {  // out of memory: nothing may leave through the C interface
        return -1;
    }
}

int imps_block_user(imps_agent* agent, const char* jid, const char* fid, const char* mp) {
    try {
        return agent != nullptr ? BlockRequest(agent, jid, fid, mp, true) : 0;
    } catch (...) {  // out of memory: nothing may leave through the C interface
        return -1;
    }
}

int imps_unblock_user(imps_agent* agent, const char* jid, const char* fid, const char* mp) {
    try {
        return agent != nullptr ? BlockRequest(agent, jid, fid, mp, false) : 0;
    } catch (...) {  // out of memory: nothing may leave through the C interface
        return -1;
    }
}

int imps_confirm_subscription(imps_agent* agent, int32_t group_id, const char* jid, const char* fid,
                              const char* mp, int answer, const char* tl, const char* localname) {
    if (agent == nullptr || jid == nullptr) {
        return 0;
    }
    // The earlier value is kept because a caller may already be holding the stanzas back; it is
    // restored at the end.
    const uint32_t held = agent->http_hold;
    agent->http_hold = 1;  // the stanzas leave together
    // Any answer but 0 accepts. An answer of 3 also adds the other side to the roster, though only
    // in the branch for client types other than 2.
    const int type = answer != 0 ? IMPS_TYPE_SUBSCRIBED : IMPS_TYPE_UNSUBSCRIBED;
    if (imps_jid_client_type(jid) == 2) {
        iks* presence = imps_make_s10n(type, jid, nullptr, imps_agent_fresh_stack(agent));
        Attrib(presence, "tl", tl);
        if (answer != 0) {
            if (localname != nullptr) {
                Attrib(presence, "localname", localname);
            } else {
                Attrib(presence, "localname", "");
                // Without a localname an empty one is sent and the flag is raised, which makes the
                // step after Send ask for the contact's card.
                agent->card_awaited = 1;
            }
            Child(presence, "group", Number(group_id).c_str());
        } else {
            Attrib(presence, "localname", "");
        }
        Send(agent, presence);
        // The flag is not cleared here, so a value already set before this call triggers the probe
        // too. The probe comes after Send so that the presence is out before anything else is
        // built.
        if (agent->card_awaited) {
            imps_probe_vcard(agent, nullptr, nullptr, jid);
        }
    } else {
        iks* presence = imps_make_s10n(type, jid, "", imps_agent_fresh_stack(agent));
        Attrib(presence, "tl", tl);
        Send(agent, presence);
        if (answer == 3) {
            // The null jid steers imps_roster_item_request into its add branch, where fid or mp
            // identifies the contact. The empty status adds an empty status element, unlike null.
            imps_roster_item_request(agent, group_id, nullptr, fid, mp, localname, "", nullptr, nullptr);
        }
    }
    agent->http_hold = held;
    // If the hold was already 1 on entry, the flush is left to whoever set it, so that their
    // stanzas stay together with these.
    if (agent->use_http && held != 1) {
        imps_agent_http_flush(agent);
    }
    return 0;
}

int imps_send_subscribe(imps_agent* agent, const char* jid, const char* status) {
    try {
        if (agent == nullptr || jid == nullptr) {
            return -1;
        }
        const std::string pool = PoolOf(agent, jid) != nullptr ? PoolOf(agent, jid) : "";
        iks* presence = imps_make_s10n(IMPS_TYPE_SUBSCRIBE, jid, status, imps_agent_fresh_stack(agent));
        if (presence == nullptr) {
            return -1;
        }
        iks_insert_attrib(presence, "massopt", "1");
        if (!pool.empty()) {
            Attrib(presence, "tl", pool.c_str());
        }
        // The agent's own fid goes along when it has one, as a child element rather than an
        // attribute.
        if (!imps_text_empty(agent->fid)) {
            Child(presence, "fid", agent->fid);
        }
        return Send(agent, presence);
    } catch (...) {  // out of memory: nothing may leave through the C interface
        return -1;
    }
}

int imps_get_service_list(imps_agent* agent, const char* lang, const char* sp, const char* category) {
    if (agent == nullptr) {
        return -1;
    }
    iks* query = nullptr;
    iks* iq = NewIq(agent, IMPS_TYPE_GET, "jabber:iq:impszone", &query, nullptr);
    if (iq == nullptr) {
        return -1;
    }
    Attrib(iq, "to", agent->domain_name);
    Child(query, "lang", imps_str(lang));
    // A null sp or category leaves its element out of the query.
    Child(query, "sp", sp);
    Child(query, "category", category);
    return Send(agent, iq);
}

int imps_request_groups_and_roster(imps_agent* agent) {
    if (agent == nullptr) {
        return -1;
    }
    iks* query = nullptr;
    iks* iq = NewIq(agent, IMPS_TYPE_GET, "jabber:iq:group", &query, nullptr);
    if (iq != nullptr && !imps_text_empty(agent->group_version)) {
        iks_insert_attrib(query, "version", agent->group_version);
    }
    // The group request goes out before the roster iq is built on the same stack. If it could not
    // be built, Send gets null and the roster is still requested; the function's result reflects
    // the roster request alone.
    Send(agent, iq);
    iq = NewIq(agent, IMPS_TYPE_GET, "jabber:iq:roster", &query, nullptr);
    if (iq == nullptr) {
        return -1;
    }
    if (!imps_text_empty(agent->roster_version)) {
        iks_insert_attrib(query, "version", agent->roster_version);
    }
    if (!imps_text_empty(agent->roster_rversion)) {
        iks_insert_attrib(query, "rversion", agent->roster_rversion);
    }
    return Send(agent, iq);
}

void imps_set_roster_version(imps_agent* agent, const char* text) {
    if (agent != nullptr) {
        imps_text_replace(&agent->roster_version, text);
    }
}

imps_group* imps_find_group(imps_agent* agent, const char* jid) {
    return imps_contacts_find_group_of_buddy(imps_agent_contacts_of(agent, jid), jid);
}

// Returns the first match in group order from the list for client_type. When fid is given, mp is
// ignored even if no fid matches; otherwise mp is compared with the buddy's tid. The reference
// stays owned by the list.
imps_buddy_ref* imps_find_buddy_by_real_id(imps_agent* agent, const char* fid, const char* mp,
                                           int client_type) {
    const imps_contacts* list = imps_agent_get_contacts(agent, client_type);
    if (list == nullptr || (fid == nullptr && mp == nullptr)) {
        return nullptr;
    }
    for (imps_group* g = list->buddylist.groups; g != nullptr; g = g->next) {
        for (imps_buddy_ref* ref = g->first; ref != nullptr; ref = ref->next) {
            const imps_buddy* b = ref->buddy;
            if (fid != nullptr ? (b->fid != nullptr && std::strcmp(b->fid, fid) == 0)
                               : (b->tid != nullptr && std::strcmp(b->tid, mp) == 0)) {
                return ref;
            }
        }
    }
    return nullptr;
}

// Starts the walk over the groups holding a jid. Group and ref are written only on a match and
// then serve as the position for imps_buddy_find_next, so the list must not change between the
// calls.
int imps_buddy_find_first(imps_agent* agent, const char* jid, imps_group** group, imps_buddy_ref** ref) {
    const imps_contacts* list = imps_agent_contacts_of(agent, jid);
    if (list == nullptr || jid == nullptr || group == nullptr || ref == nullptr) {
        return 0;
    }
    for (imps_group* g = list->buddylist.groups; g != nullptr; g = g->next) {
        imps_buddy_ref* r = imps_group_find_buddy(g, jid);
        if (r != nullptr) {
            *group = g;
            *ref = r;
            return 1;
        }
    }
    return 0;
}

int imps_buddy_find_next(imps_group** group, imps_buddy_ref** ref) {
    if (group == nullptr || *group == nullptr || ref == nullptr || *ref == nullptr) {
        return 0;
    }
    // The search compares the shared buddy record, not the jid, and begins in the following group,
    // so each group is reported at most once. For a buddy in the first and third of three groups,
    // the first call here yields the third and the next returns 0, leaving both outputs as they
    // are.
    const imps_buddy* buddy = (*ref)->buddy;
    for (imps_group* g = (*group)->next; g != nullptr; g = g->next) {
        for (imps_buddy_ref* r = g->first; r != nullptr; r = r->next) {
            if (r->buddy == buddy) {
                *group = g;
                *ref = r;
                return 1;
            }
        }
    }
    return 0;
}

int imps_get_selected_user_count(imps_agent* agent) {
    return agent != nullptr ? imps_contacts_count_marked(agent->contacts) : 0;
}

void imps_agent_group_set_mark(imps_agent*, imps_group* group, uint8_t mark) {
    imps_group_set_mark_all(group, mark);
}

}  // extern "C"

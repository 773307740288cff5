/*
 * Turns roster items into buddy records and files them in the groups of a contact list. A record
 * can be in several groups at once, each holding its own imps_buddy_ref entry; an entry that no
 * group takes has to be freed by the code that made it. Login batches create a record for each
 * usable item and find groups through the agent's id map, while later changes look the contact up
 * first and refile it. Records are completed from the enterprise store or from ids derived from
 * the address. Presence items only update fields of known contacts.
 */
#include "pylink/binding/imps_ex.h"
#include "pylink/imps/imps_contacts.h"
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

// Longest group id text read from a roster group list (an int32 in decimal with its sign).
constexpr size_t kMaxIdText = 11;

// Splits a group list at ";" into ids; pieces too long for an id are skipped.
template <typename F>
void ForEachId(const char* list, F&& f) {
    // Calls f for each id in order until f returns false. For "5;;-2;123456789012" it gets 5 and
    // -2: the empty piece is skipped, and so is the last one with its 12 characters. A piece that
    // is not a number reads as 0.
    std::string text(imps_str(list));
    size_t at = 0;
    // Equality is allowed so that a list ending in ";" closes with one empty piece, which is
    // skipped. An empty list takes the same single turn and calls nothing.
    while (at <= text.size()) {
        size_t end = text.find(';', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string piece = text.substr(at, end - at);
        if (!piece.empty() && piece.size() <= kMaxIdText) {
            if (!f(std::atoi(piece.c_str()))) {
                return;
            }
        }
        at = end + 1;
    }
}

// Compares records, not addresses, so two records with the same jid count as different.
bool Holds(const imps_group* g, const imps_buddy* b) {
    for (const imps_buddy_ref* r = g->first; r != nullptr; r = r->next) {
        if (r->buddy == b) {
            return true;
        }
    }
    return false;
}

// Files a blocked or unknown contact under the blacklist group; the entry is freed when it is not taken.
void FileInBlacklist(imps_contacts* list, imps_buddy_ref* entry) {
    imps_group* black = imps_contacts_find_group(list, -1);
    if (entry == nullptr) {
        return;
    }
    // The caller gives up the entry in either case: the group holds it after a successful insert,
    // otherwise it is freed here.
    if (black == nullptr || imps_contacts_insert_ref(list, entry, black) == 0) {
        imps_buddy_ref_free(entry);
    }
}

// The action items "block", "unblock" and "delete"; false for any other action.
bool ApplyAction(imps_contacts* list, const char* action, imps_buddy_ref* known, const char* jid,
                 const char* localname) {
    if (imps_text_eq(action, "block")) {
        // Without a blacklist group the item is still reported as handled, so the caller does not
        // go on to file it as an ordinary contact.
        if (imps_contacts_find_group(list, -1) == nullptr) {
            return true;
        }
        if (known == nullptr) {
            FileInBlacklist(list, imps_contacts_get_or_create_buddy(list, jid, localname));
        } else {
            // The blocked state is kept twice, as a field and as a flag bit, and the two must
            // change together. A known contact stays in its groups; only an unknown one is filed
            // under the blacklist.
            known->buddy->blocked = 1;
            known->buddy->flag |= IMPS_BUDDY_BLOCKED;
        }
        return true;
    }
    if (imps_text_eq(action, "unblock")) {
        if (known != nullptr) {
            imps_buddy* b = known->buddy;
            b->blocked = 0;
            b->flag &= ~static_cast<uint32_t>(IMPS_BUDDY_BLOCKED);
            // A contact that is neither stranger nor pending becomes a plain friend. The whole
            // flag is set, because other code here compares it with IMPS_BUDDY_FRIEND for
            // equality.
            if ((b->flag & (IMPS_BUDDY_STRANGER | IMPS_BUDDY_PENDING)) == 0) {
                b->flag = IMPS_BUDDY_FRIEND;
            }
            imps_group_remove_buddy(imps_contacts_find_group(list, -1), b);
        }
        return true;
    }
    if (imps_text_eq(action, "delete")) {
        if (known != nullptr) {
            imps_buddy* b = known->buddy;
            // A blocked contact survives a delete: instead of being removed it gets an entry in
            // the blacklist group, so the block is not lost with the relation.
            if (!b->blocked) {
                imps_contacts_remove_buddy(list, b);
            } else {
                FileInBlacklist(list, imps_buddy_ref_new(b));
            }
        }
        return true;
    }
    return false;
}

}  // namespace

extern "C" {

// Ids from 32 up are custom groups, 0, -1 and -2 have flags of their own, and the rest count as
// other: 40 gives IMPS_GROUP_CUSTOM, 31 gives IMPS_GROUP_OTHER.
uint8_t imps_group_flag_for_id(int32_t id) {
    if (id == 0) {
        return IMPS_GROUP_DEFAULT;
    }
    if (id >= 32) {
        return IMPS_GROUP_CUSTOM;
    }
    if (id == -1) {
        return IMPS_GROUP_BLACKLIST;
    }
    return id == -2 ? IMPS_GROUP_STRANGERS : IMPS_GROUP_OTHER;
}

imps_ex_intmap* imps_contacts_group_map(imps_contacts* list, int create) {
    // The client type is the index into group_maps plus one, so only 1 and 2 are let through.
    if (list == nullptr || list->agent == nullptr || list->client_type < 1 || list->client_type > 2) {
        return nullptr;
    }
    // A reference, so a map created here is stored in the agent and found by the next call.
    imps_ex_intmap*& map = list->agent->group_maps[list->client_type - 1];
    if (map == nullptr && create) {
        map = imps_ex_intmap_new();
        // Only the groups that exist at this moment are entered. The map borrows the pointers, so
        // it has to be dropped whenever the groups are replaced, as imps_agent_jrcv_group does.
        for (int32_t id : {0, -2, -1}) {
            imps_group* g = imps_contacts_find_group(list, id);
            if (g != nullptr) {
                imps_ex_intmap_set(map, id, reinterpret_cast<intptr_t>(g));
            }
        }
    }
    return map;
}

// Fills a record from the enterprise store entry with the same jid; without one the record stays
// as it is. Callers run it after copying the item's own attributes, which decides whose ids win.
void imps_contacts_sync_from_ent_store(imps_agent* agent, imps_buddy_ref* ref) {
    if (ref == nullptr || ref->buddy == nullptr) {
        return;
    }
    const imps_ent_buddy* p = imps_find_ent_buddy(agent, ref->buddy->jid);
    if (p == nullptr) {
        return;
    }
    imps_buddy* b = ref->buddy;
    b->service_status = p->service_status;
    b->presence = p->presence;
    b->dept_admin = p->dept_admin;
    // These texts are filled only where the record has none, so values from the roster item or an
    // earlier update are kept. The local name falls back to the store's name. The fields set
    // outside this table follow the store on every call.
    struct {
        char** to;
        const char* from;
    } if_unset[] = {{&b->fid, p->fid},
                    {&b->tid, p->tid},
                    {&b->pool, p->pool},
                    {&b->localname, p->name},
                    {&b->gbcode, p->gbcode}};
    for (const auto& t : if_unset) {
        if (*t.to == nullptr && t.from != nullptr) {
            imps_str_set(t.to, t.from);
        }
    }
    b->caps = p->caps;
    b->device = p->device;
    imps_text_replace(&b->realname, p->name);
    imps_text_replace(&b->nickname, p->nickname);
    imps_text_replace(&b->portrait, p->portrait);
    imps_text_replace(&b->impresa, p->impresa);
    if (!imps_text_eq(b->status, p->status)) {
        imps_text_replace(&b->status, p->status);
    }
    imps_text_replace(&b->wid, p->wid);
    imps_text_replace(&b->email, p->email);
    imps_text_replace(&b->title, p->title);
    imps_text_replace(&b->remark, p->remark);
    b->friend_type = p->type;
    imps_text_replace(&b->desk_tel, p->desk_tel);
    imps_text_replace(&b->other_tel, p->other_tel);
    imps_buddy_set_permissions(ref, &p->permission_to, &p->permission_from);
}

// Applies items to a list that may already hold the contacts: each is looked up, updated and, if
// needed, refiled. Items that cannot be handled are skipped and the rest still applied. The result
// is 0 in all cases, so callers learn nothing from it.
int imps_contacts_apply_roster(imps_contacts* list, iks* query, const char* ns, int do_update) {
    if (list == nullptr || query == nullptr) {
        return 0;
    }
    imps_agent* agent = list->agent;
    list->buddylist.zone_update = imps_text_eq(ns, "jabber:iq:impszone") ? 1 : 0;
    // The kind of packet is read from the enclosing iq element, since only the query is passed in.
    // It matters for the "buddy added" notification, which an answer must not raise.
    iks* parent = iks_parent(query);
    const bool push = parent != nullptr && imps_text_eq(iks_name(parent), "iq") &&
                      imps_text_eq(iks_find_attrib(parent, "type"), "set");
    const char* query_type = iks_find_attrib(query, "type");
    for (iks* item = iks_first_tag(query); item != nullptr; item = iks_next_tag(item)) {
        if (!imps_text_eq(iks_name(item), "item")) {
            continue;
        }
        const char* jid = iks_find_attrib(item, "jid");
        const char* fid = iks_find_attrib(item, "fid");
        const char* mp = iks_find_attrib(item, "mp");
        const char* pool = iks_find_attrib(item, "l");
        const char* localname = iks_find_attrib(item, "localname");
        const char* gbcode = iks_find_attrib(item, "gbcode");
        const char* subscription = iks_find_attrib(item, "subscription");
        if (subscription == nullptr) {
            subscription = "none";
        }
        const char* ask = iks_find_attrib(item, "ask");
        const char* block = iks_find_attrib(item, "block");
        const char* action = iks_find_attrib(item, "action");
        const char* type = iks_find_attrib(item, "type");
        const char* groups = iks_find_cdata(item, "group");
        // An empty group element counts as none, so a known contact keeps its groups instead of
        // being moved to the default one.
        if (imps_text_empty(groups)) {
            groups = nullptr;
        }
        // The jid is tried first, then the "mp" text, so a contact stored under the latter is
        // updated rather than added twice.
        imps_buddy_ref* known = imps_contacts_find_buddy(list, jid);
        if (known == nullptr && mp != nullptr) {
            known = imps_contacts_find_buddy(list, mp);
        }
        // Read before the subscription is applied, which can change the flag; the notification at
        // the end needs the earlier state.
        const bool was_pending = known != nullptr && (known->buddy->flag & IMPS_BUDDY_PENDING) != 0;
        if (ApplyAction(list, action, known, jid, localname)) {
            continue;
        }
        imps_buddy_ref* entry = nullptr;
        const bool is_new = known == nullptr;
        if (is_new) {
            entry = imps_contacts_get_or_create_buddy(list, jid != nullptr ? jid : mp, localname);
            if (entry == nullptr) {
                continue;
            }
        } else {
            if (block != nullptr && imps_text_eq(groups, "-1")) {
                // Only the blocked state of this item can be applied; the rest of the answer still is.
                imps_buddy_apply_subscription(known->buddy, subscription, ask, block);
                continue;
            }
            // A spare entry for the known record. It is made before the old entries are taken out
            // below, because the record is still used after that.
            entry = imps_buddy_ref_new(known->buddy);
            if (entry == nullptr) {
                continue;
            }
        }
        imps_buddy* b = entry->buddy;
        // Flag and blocked state from before this item, kept to recognise at the end that the
        // contact has just become a friend.
        const uint32_t old_flag = b->flag;
        const uint8_t old_blocked = b->blocked;
        // An empty "fid" must not replace a known one, while the attributes below are also stored
        // when empty.
        if (!imps_text_empty(fid)) {
            imps_str_set(&b->fid, fid);
        }
        if (mp != nullptr) {
            imps_str_set(&b->tid, mp);
        }
        if (pool != nullptr) {
            imps_str_set(&b->pool, pool);
        }
        if (localname != nullptr) {
            imps_str_set(&b->localname, localname);
        }
        if (gbcode != nullptr) {
            imps_str_set(&b->gbcode, gbcode);
        }
        // Such a query on the personal list carries only a group or name change. Its items may
        // lack a subscription, which was read as "none" above, and applying that would end the
        // relation.
        const bool only_group_or_name = list->client_type == 2 && (imps_text_eq(query_type, "group") ||
                                                                   imps_text_eq(query_type, "localname"));
        if (!only_group_or_name) {
            imps_buddy_apply_subscription(b, subscription, ask, block);
            imps_str_set(&b->sms, "1");
        }
        if (b->flag == IMPS_BUDDY_PENDING) {
            imps_send_vcard_probe(agent, b->jid);
        }
        if (type != nullptr) {
            b->friend_type = static_cast<uint8_t>(std::atoi(type));
            // Type 2 on the personal list makes the contact a stranger, replacing the flag just
            // set by the subscription. Its address is remembered as pending and its card
            // requested.
            if (list->client_type == 2 && type[0] == '2') {
                b->flag = IMPS_BUDDY_STRANGER;
                imps_pending_jid_add(agent, b->jid);
                imps_send_vcard_request(agent, b->jid);
            }
        }
        // The contact's own address decides here, not the list: ids are derived for type 2
        // addresses, others are completed from the enterprise store.
        if (imps_jid_client_type(b->jid) == 2) {
            imps_buddy_derive_ids(entry);
        } else {
            imps_contacts_sync_from_ent_store(agent, entry);
        }
        if (list->client_type == 2 && b->flag == IMPS_BUDDY_PENDING) {
            imps_notify_words pending{{b->jid, b->tid, nullptr}, 0};
            imps_notify(agent, IMPS_NOTIFY_PENDING_FRIEND_VALUE, &pending);
        }
        // A new contact must be filed somewhere. A known one is refiled only if the item names
        // groups, or if it is blocked and its relation is "none" or "from".
        bool file = is_new || groups != nullptr;
        if (!is_new && groups != nullptr) {
            // Takes the contact out of its present groups first, so the named groups replace them:
            // a contact in 33 with the item group "40;41" ends up in 40 and 41 only.
            imps_contacts_remove_buddy(list, b);
        } else if (!is_new && (imps_text_eq(subscription, "none") || imps_text_eq(subscription, "from")) &&
                   imps_text_starts_with(block, '1')) {
            imps_contacts_remove_buddy(list, b);
            file = true;
        }
        if (file) {
            // Without named groups a contact of type 2 goes to the strangers group, anyone else to
            // the default group.
            const char* ids = groups != nullptr ? groups : imps_text_starts_with(type, '2') ? "-2" : "0";
            ForEachId(ids, [&](int32_t id) {
                imps_group* g = imps_contacts_find_group(list, id);
                if (g != nullptr) {
                    g->flag = imps_group_flag_for_id(id);
                } else {
                    // An unknown id falls back to the default group, so the contact stays visible.
                    // If that is missing too, the id is skipped and the next one tried.
                    g = imps_contacts_find_group(list, 0);
                    if (g == nullptr) {
                        return true;
                    }
                    g->flag = IMPS_GROUP_DEFAULT;
                }
                // A result of 1 means the group has taken the entry, so a new one is made for the
                // next id; otherwise the same entry is tried again. With "40;41" the first entry
                // goes to 40, the second to 41, and a third is left over to be freed after the
                // loop.
                if (imps_contacts_insert_ref(list, entry, g) == 1) {
                    entry = imps_buddy_ref_new(b);
                    return entry != nullptr;
                }
                return true;
            });
        }
        // Raised only when a push turns a pending, unblocked contact into a friend with
        // subscription "both" or "to". Repeating the same push does not raise it again, because
        // the contact is then no longer pending.
        if (push && b->flag == IMPS_BUDDY_FRIEND && old_flag != IMPS_BUDDY_FRIEND && old_blocked == 0 &&
            (imps_text_eq(subscription, "both") || imps_text_eq(subscription, "to")) && was_pending &&
            jid != nullptr) {
            imps_notify(agent, IMPS_NOTIFY_BUDDY_ADDED, const_cast<char*>(jid));
        }
        imps_buddy_ref_free(
            entry);  // the entry that no group took (a new contact filed nowhere goes with it)
    }
    if (do_update) {
        imps_contacts_update_buddylist(list);
    }
    return 0;
}

int imps_contacts_apply_presence_items(imps_contacts* list, iks* query) {
    if (list == nullptr || query == nullptr) {
        return 0;
    }
    imps_agent* agent = list->agent;
    const char* rversion = iks_find_attrib(query, "rversion");
    // The version is stored only with the closing batch. Here "last" stands on the query itself,
    // not on the packet's x element as in the roster answer.
    if (rversion != nullptr && imps_text_starts_with(iks_find_attrib(query, "last"), '1') &&
        agent != nullptr) {
        imps_str_set(&agent->roster_rversion, rversion);
    }
    for (iks* item = iks_first_tag(query); item != nullptr; item = iks_next_tag(item)) {
        imps_buddy_ref* ref = imps_contacts_find_buddy(list, iks_find_attrib(item, "jid"));
        if (ref == nullptr) {
            continue;
        }
        imps_buddy* b = ref->buddy;
        uint32_t mask = 0;
        const char* fid = iks_find_attrib(item, "fid");
        const char* mp = iks_find_attrib(item, "mp");
        const char* status = iks_find_attrib(item, "status");
        if (fid != nullptr) {
            imps_str_set(&b->fid, fid);
        }
        if (mp != nullptr) {
            imps_str_set(&b->tid, mp);
        }
        // For contacts of client type 1 the number itself is the service status. For others only
        // 404 has an effect: it sets the status to 0, and other numbers are ignored.
        if (status != nullptr && b->client_type == 1) {
            b->service_status = static_cast<uint8_t>(std::atoi(status));
            mask += IMPS_MASK_SERVICE_STATUS;
        } else if (status != nullptr && std::atoi(status) == 404) {
            b->service_status = 0;
            mask += IMPS_MASK_SERVICE_STATUS;
        }
        // These three are compared with the stored texts before the table below overwrites them;
        // in the other order no change would be seen. A new nickname together with a status on a
        // type 1 contact gives 16 + 256 = 272.
        struct {
            const char* attribute;
            char** field;
            uint32_t bit;
        } changes[] = {{"impresa", &b->impresa, IMPS_MASK_IMPRESA},
                       {"portrait", &b->portrait, IMPS_MASK_PORTRAIT},
                       {"nickname", &b->nickname, IMPS_MASK_NICKNAME}};
        for (const auto& c : changes) {
            const char* value = iks_find_attrib(item, c.attribute);
            if (value != nullptr && !imps_text_eq(value, *c.field)) {
                mask += c.bit;
            }
        }
        // Stored without setting a mask bit, so a change of, say, "email" alone does not call the
        // host. The item's "gbcode" belongs to the nickname here and goes to nick_gbcode, not to
        // the contact's gbcode.
        struct {
            const char* attribute;
            char** field;
        } stores[] = {{"name", &b->realname},     {"nickname", &b->nickname}, {"gbcode", &b->nick_gbcode},
                      {"portrait", &b->portrait}, {"impresa", &b->impresa},   {"sms", &b->sms},
                      {"level", &b->level},       {"wid", &b->wid},           {"email", &b->email},
                      {"title", &b->title}};
        for (const auto& s : stores) {
            const char* value = iks_find_attrib(item, s.attribute);
            if (value != nullptr) {
                imps_str_set(s.field, value);
            }
        }
        // Old and new presence are the same because these items do not change it; the mask tells
        // the host what did change.
        if (mask != 0 && agent != nullptr && agent->cb_presence_status != nullptr) {
            agent->cb_presence_status(b->presence, b->presence, mask, b->presence_count, ref,
                                      agent->user_data);
        }
    }
    return 0;
}

// Files one login batch. It makes a record for each item without looking for an existing one, so
// it relies on the groups having been cleared by the batch that starts the roster. The buddy list
// is not refreshed here; RosterResult does that after the closing batch.
int imps_contacts_update_while_login(imps_contacts* list, iks* query) {
    if (list == nullptr || query == nullptr) {
        return 0;
    }
    imps_agent* agent = list->agent;
    imps_debug("imps_contacts_update_while_login begin at %s\n", imps_ex_time_stamp().text);
    imps_ex_intmap* map = imps_contacts_group_map(list, 1);
    for (iks* item = iks_first_tag(query); item != nullptr; item = iks_next_tag(item)) {
        const char* jid = iks_find_attrib(item, "jid");
        const char* subscription = iks_find_attrib(item, "subscription");
        const char* ask = iks_find_attrib(item, "ask");
        if (imps_text_empty(jid)) {
            continue;  // a contact without an address cannot be filed or found
        }
        // On list 1 an item whose relation is being cancelled is left out altogether.
        if (list->client_type == 1 && imps_text_eq(subscription, "none") &&
            (imps_text_eq(ask, "unsubscribe") || imps_text_eq(ask, "unsubscribed"))) {
            continue;
        }
        const char* localname = iks_find_attrib(item, "localname");
        imps_buddy_ref* entry = imps_buddy_new(jid, localname, list->client_type);
        if (entry == nullptr) {
            continue;
        }
        imps_buddy* b = entry->buddy;
        struct {
            const char* attribute;
            char** field;
        } texts[] = {{"fid", &b->fid}, {"mp", &b->tid}, {"l", &b->pool}, {"gbcode", &b->gbcode}};
        for (const auto& t : texts) {
            const char* value = iks_find_attrib(item, t.attribute);
            if (value != nullptr) {
                imps_str_set(t.field, value);
            }
        }
        imps_buddy_apply_subscription(b, subscription, ask, iks_find_attrib(item, "block"));
        imps_str_set(&b->sms, "1");
        const char* type = iks_find_attrib(item, "type");
        if (type != nullptr) {
            b->friend_type = static_cast<uint8_t>(std::atoi(type));
            if (list->client_type == 2 && type[0] == '2') {
                b->flag = IMPS_BUDDY_STRANGER;
                imps_pending_jid_add(agent, b->jid);
                // Unlike in imps_contacts_apply_roster, the card is requested only when the item
                // gave a pool.
                if (b->pool != nullptr) {
                    imps_send_vcard_request(agent, b->jid);
                }
            }
        }
        if (list->client_type == 2) {
            imps_buddy_derive_ids(entry);
        } else {
            imps_contacts_sync_from_ent_store(agent, entry);
        }
        const char* groups = iks_find_cdata(item, "group");
        if (imps_text_empty(groups)) {
            groups = "0";
        }
        ForEachId(groups, [&](int32_t id) {
            if (id == -2) {
                return true;
            }
            // A contact of type 2 goes to the strangers group whatever id is named. With "40;41"
            // both ids become -2, and the Holds test keeps the second from adding it there twice.
            if (b->friend_type == 2) {
                id = -2;
            }
            auto* g = reinterpret_cast<imps_group*>(imps_ex_intmap_get(map, id));
            // An id that is not in the map is dropped without falling back to the default group.
            // Holds matters only once the first entry is handed over, since before that the new
            // record is in no group.
            if (g == nullptr || (entry == nullptr && Holds(g, b))) {
                return true;
            }
            if (entry == nullptr) {
                // Further entries are made only when another group needs one, so no spare is left
                // after the last id.
                entry = imps_buddy_ref_new(b);
                if (entry == nullptr) {
                    return false;
                }
            }
            imps_contacts_push_ref(list, entry, g);
            // The group owns the entry from here on; null tells the next turn to make another and
            // keeps the final free from touching this one.
            entry = nullptr;
            return true;
        });
        imps_buddy_ref_free(entry);  // no group took it
    }
    imps_debug("imps_contacts_update_while_login end at %s\n", imps_ex_time_stamp().text);
    return 0;
}

void imps_contacts_rename_group(imps_contacts* list, const char* old_name, const char* new_name,
                                const char* new_gbcode) {
    // The group is found by its old name, and a null name or code leaves that part unchanged. The
    // list is refreshed even when no group matches.
    imps_group* g = imps_contacts_find_group_by_name(list, old_name);
    if (g != nullptr) {
        if (new_name != nullptr) {
            imps_group_set_name(g, new_name);
        }
        if (new_gbcode != nullptr) {
            imps_group_set_gbcode(g, new_gbcode);
        }
    }
    imps_contacts_update_buddylist(list);
}

int imps_contacts_add_stranger_sender(imps_contacts* list, const char* jid, const char* tl) {
    if (list == nullptr || list->agent == nullptr || jid == nullptr) {
        return 0;
    }
    // Nothing is sent for a sender who is already in a group, or while adding strangers is
    // switched off.
    if (imps_contacts_find_group_of_buddy(list, jid) != nullptr || !list->agent->add_strangers) {
        return 0;
    }
    char id[64] = {};
    char mobile[64] = {};
    // Splits the address into an id and a mobile part; the request then uses the id, or the mobile
    // part when the id is empty.
    imps_jid_split(id, sizeof id, mobile, sizeof mobile, jid);
    imps_send_roster_add_stranger(list->agent, id, mobile, tl);
    // Set whatever the result of the send, which is not passed on either. The contact list itself
    // is not changed here.
    list->agent->stranger_added = 1;
    return 0;
}

int imps_send_roster_add_stranger(imps_agent* agent, const char* fid, const char* mp, const char* tl) {
    if (agent == nullptr) {
        return -1;
    }
    ikstack* stack = imps_agent_fresh_stack(agent);
    iks* iq = imps_make_iq(IMPS_TYPE_SET, "jabber:iq:roster", stack);
    if (iq == nullptr) {
        return -1;
    }
    if (!imps_text_empty(agent->pe_jid)) {
        iks_insert_attrib(iq, "to", agent->pe_jid);
    }
    if (!imps_text_empty(agent->pe_self_pool)) {
        iks_insert_attrib(iq, "tl", agent->pe_self_pool);
    }
    // The first tag of the iq is its query element, so the item is placed inside the query.
    iks* item = iks_insert(iks_first_tag(iq), "item");
    // Only one identifier is sent, with "fid" preferred over "mp"; when both are empty the item
    // carries neither.
    if (!imps_text_empty(fid)) {
        iks_insert_attrib(item, "fid", fid);
    } else if (!imps_text_empty(mp)) {
        iks_insert_attrib(item, "mp", mp);
    }
    // This "tl" is the one passed in for the contact, while the one on the iq above is the user's
    // own pool.
    if (tl != nullptr) {
        iks_insert_attrib(item, "tl", tl);
    }
    // Type 2 is the value that the functions above treat as a stranger on the personal list.
    iks_insert_attrib(item, "type", "2");
    iks_insert_attrib(item, "action", "add");
    return imps_agent_send(agent, 0, iq);
}

}  // extern "C"

/*
 * Resolves an address to a contact record, a directory person or a name to show, and keeps the
 * agent's small side lists. The domain of the address picks one of two contact lists; for client
 * type 1 a miss falls through to the strangers and then to the directory people, while type 2
 * stops at its own list. The display name look-up builds on that search, so merely asking for a
 * name can refresh a stranger. Records and stored names are returned as pointers into shared agent
 * state, not as copies, so they last no longer than the entry behind them.
 */
#include "pylink/imps/imps_lookup.h"

#include "pylink/imps/imps_contacts.h"
#include "pylink/imps/imps_ent.h"
#include "pylink/imps/imps_ent_contacts.h"
#include "pylink/imps/imps_ent_roster.h"
#include "pylink/imps/imps_internal.h"
#include "pylink/imps/imps_session.h"
#include "pylink/imps/imps_util.h"

#include <strings.h>

#include <cstring>
#include <string_view>
#include <initializer_list>


namespace {

// n must be the length of text. Testing n >= m first keeps the offset from falling before the
// start: for "a.krvn" and ".krvn" it compares 5 bytes from offset 1.
bool EndsWith(const char* text, size_t n, const char* suffix) {
    const size_t m = std::strlen(suffix);
    return n >= m && std::memcmp(text + n - m, suffix, m) == 0;
}

// Replaces a text only when the new value differs byte for byte; an absent value clears it.
void Refresh(char** holder, const char* text) {
    if (text == nullptr) {
        imps_str_free(holder);
    } else if (!imps_text_eq(*holder, text)) {
        // An equal text leaves the holder alone, so a name pointer handed out earlier survives a
        // refresh that changes nothing.
        imps_str_set(holder, text);
    }
}

// Clearing the head makes a later look-up or a second free see an empty list instead of released
// nodes.
void FreeChain(imps_buddy_ref** head) {
    imps_list_free(*head, imps_buddy_ref_free);
    *head = nullptr;
}

// Returns the first match in list order. Each ref in the chain must have a buddy, because its jid
// is read without a test.
imps_buddy_ref* FindIn(imps_buddy_ref* head, const char* jid) {
    for (imps_buddy_ref* ref = head; ref != nullptr; ref = ref->next) {
        if (imps_text_eq(ref->buddy->jid, jid)) {
            return ref;
        }
    }
    return nullptr;
}

// The member pointer chooses which text is compared, so one walk serves the look-ups by fid, tid
// and ims_user. The people in ent_contacts come first and win over a loose entry with the same
// value; the loose list is searched even when ent_contacts is absent.
imps_ent_buddy* FindEntBy(imps_agent* agent, const char* text, char* imps_ent_buddy::*field) {
    if (agent == nullptr || text == nullptr) {
        return nullptr;
    }
    if (agent->ent_contacts != nullptr) {
        for (imps_ent_buddy* p = agent->ent_contacts->buddies; p != nullptr; p = p->next) {
            if (imps_text_eq(p->*field, text)) {
                return p;
            }
        }
    }
    for (imps_ent_buddy* p = agent->loose_ent_buddies; p != nullptr; p = p->next) {
        if (imps_text_eq(p->*field, text)) {
            return p;
        }
    }
    return nullptr;
}

// Whether a bare address (no user part) names one of the service's own components.
bool ServiceAddress(const imps_agent* agent, const char* server) {
    if (imps_text_empty(server)) {
        return false;
    }
    const size_t n = std::strlen(server);
    // The suffixes carry their dot, so "a.krvn" matches by suffix but "akrvn" does not. The plain
    // "krvn" therefore needs its own comparison.
    return imps_text_eq(server, agent->domain_name) || imps_text_eq(server, "krvn") ||
           EndsWith(server, n, ".krvn") || EndsWith(server, n, ".imps");
}

}  // namespace

extern "C" {

// The header's extern declaration gives this constant external linkage; without it a const at
// namespace scope would be visible in this source only.
const char kImpsPersonalDomain[] = "ean.krvn";

namespace {

// The domain of an address: after "@" (the whole text without one), up to a "/".
std::string_view JidDomain(const char* jid) {
    const char* at = std::strchr(jid, '@');
    const char* domain = at != nullptr ? at + 1 : jid;
    const char* slash = std::strchr(domain, '/');
    return std::string_view(domain, slash != nullptr ? static_cast<size_t>(slash - domain) : std::strlen(domain));
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because the views need not be terminated; after that a.size()
    // is a valid bound for both.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The domain is the given one or one of its sub-domains.
bool WithinDomain(std::string_view domain, std::string_view of) {
    // The character before the suffix must be a dot. In "cluster.ean.krvn" (16 characters against
    // 8) index 7 is the dot, so it matches; "xean.krvn" has an "x" at index 0 and does not.
    return EqualNoCase(domain, of) || (domain.size() > of.size() && domain[domain.size() - of.size() - 1] == '.' &&
                                       EqualNoCase(domain.substr(domain.size() - of.size()), of));
}

}  // namespace

int imps_jid_client_type(const char* jid) {
    // A missing address counts as type 1 rather than as an error, so imps_agent_contacts_of yields
    // agent->contacts for it.
    if (jid == nullptr) {
        return 1;
    }
    return WithinDomain(JidDomain(jid), kImpsPersonalDomain) ? 2 : 1;
}

int imps_jid_domain_is(const char* jid, const char* domain) {
    if (jid == nullptr || domain == nullptr) {
        return 0;
    }
    const std::string_view d = JidDomain(jid);
    if (std::strcmp(domain, "krvn") == 0) {
        return WithinDomain(d, domain) ? 1 : 0;
    }
    return EqualNoCase(d, domain) ? 1 : 0;
}

// Any client type other than 1 or 2 gives null, as does a null agent.
imps_contacts* imps_agent_get_contacts(imps_agent* agent, int client_type) {
    if (agent == nullptr) {
        return nullptr;
    }
    return client_type == 1 ? agent->contacts : client_type == 2 ? agent->pe_contacts : nullptr;
}

imps_contacts* imps_agent_contacts_of(imps_agent* agent, const char* jid) {
    return imps_agent_get_contacts(agent, imps_jid_client_type(jid));
}

// Searches only the contact list of the address's kind; strangers and detached entries are not
// consulted.
imps_buddy_ref* imps_find_buddy(imps_agent* agent, const char* jid) {
    return imps_contacts_find_buddy(imps_agent_contacts_of(agent, jid), jid);
}

// Overwrites the stranger's copy of the person's data in place, keeping the ref itself valid.
// Texts the person lacks are cleared by Refresh, not kept. The jid, by which the entry is found,
// and localname and fid, which take part in the display name, are left untouched.
void imps_stranger_refresh(imps_buddy_ref* stranger, const imps_ent_buddy* p) {
    if (stranger == nullptr || stranger->buddy == nullptr || p == nullptr) {
        return;
    }
    imps_buddy* b = stranger->buddy;
    imps_text_replace(&b->tid, p->tid);
    b->presence = p->presence;
    b->caps = p->caps;
    b->device = p->device;
    b->friend_type = p->type;
    b->service_status = p->service_status;
    b->max_file_size = p->max_file_size;
    b->dept_admin = p->dept_admin;
    b->superior = p->superior;
    imps_buddy_set_permissions(stranger, &p->permission_to, &p->permission_from);
    Refresh(&b->pool, p->pool);
    Refresh(&b->nick_gbcode, p->gbcode);
    Refresh(&b->realname, p->name);
    Refresh(&b->nickname, p->nickname);
    Refresh(&b->portrait, p->portrait);
    Refresh(&b->impresa, p->impresa);
    Refresh(&b->status, p->status);
    Refresh(&b->wid, p->wid);
    Refresh(&b->email, p->email);
    Refresh(&b->title, p->title);
    Refresh(&b->remark, p->remark);
    Refresh(&b->desk_tel, p->desk_tel);
    Refresh(&b->other_tel, p->other_tel);
}

imps_buddy_ref* imps_find_buddy_or_stranger(imps_agent* agent, const char* jid) {
    if (agent == nullptr || jid == nullptr) {
        return nullptr;
    }
    // Addresses of the personal domain end here: a miss is final, with no stranger or directory
    // step.
    if (imps_jid_client_type(jid) == 2) {
        return imps_contacts_find_buddy(agent->pe_contacts, jid);
    }
    imps_buddy_ref* ref = imps_contacts_find_buddy(agent->contacts, jid);
    if (ref != nullptr) {
        return ref;
    }
    // The person is looked up before the strangers because the result serves twice: to bring an
    // existing stranger up to date, or to make a ref when there is none.
    imps_ent_buddy* person = imps_find_ent_buddy(agent, jid);
    ref = FindIn(agent->strangers, jid);
    if (ref != nullptr) {
        if (person != nullptr) {
            imps_stranger_refresh(ref, person);
        }
        return ref;
    }
    return person != nullptr ? imps_stranger_from_ent_buddy(agent, person) : nullptr;
}

imps_buddy_ref* imps_find_detached_buddy(imps_agent* agent, const char* jid) {
    return agent != nullptr && jid != nullptr ? FindIn(agent->detached, jid) : nullptr;
}

// Returns 1 after handing the ref to imps_contacts_make_stranger because some session still has
// the buddy as a participant. On 0 the ref has not been touched and remains the caller's to deal
// with. The first session found is enough, so the ref is handed over once at most.
int imps_detach_buddy_in_session(imps_agent* agent, imps_buddy_ref* ref) {
    if (agent == nullptr || ref == nullptr || ref->buddy == nullptr) {
        return 0;
    }
    for (imps_dorlan_session* s = agent->sessions; s != nullptr; s = s->next) {
        if (imps_dorlan_session_find_participant(s, ref->buddy->jid) != nullptr) {
            imps_contacts_make_stranger(imps_agent_get_contacts(agent, ref->buddy->client_type), ref);
            return 1;
        }
    }
    return 0;
}

// Without an agent the address itself comes back; a null or empty address stands for the user and
// gives the login name. The result is borrowed, possibly from jid itself, so it must not be freed
// and may not outlive its source.
const char* imps_get_display_name(imps_agent* agent, const char* jid) {
    if (agent == nullptr) {
        return jid;
    }
    if (jid == nullptr) {
        return imps_str(agent->login_name);
    }
    if (std::strcmp(jid, "secretary.krvn") == 0) {
        return "小秘书";
    }
    if (*jid == '\0') {
        return imps_str(agent->login_name);
    }
    imps_buddy_ref* ref = imps_find_buddy_or_stranger(agent, jid);
    if (ref == nullptr) {
        ref = imps_find_detached_buddy(agent, jid);
    }
    if (ref != nullptr && ref->buddy != nullptr) {
        const imps_buddy* b = ref->buddy;
        // The first non-empty text wins. With an empty localname, no nickname and a fid of "77",
        // the result is "77" even if realname is filled in.
        for (const char* name : {b->localname, b->nickname, b->fid, b->realname, b->tid}) {
            if (!imps_text_empty(name)) {
                return name;
            }
        }
        return b->jid;
    }
    if (agent->xcfg_tree != nullptr) {
        // The first child whose "v" equals the address decides. If it has no "n", the search stops
        // there and the address is returned.
        for (iks* child = iks_first_tag(agent->xcfg_tree); child != nullptr; child = iks_next_tag(child)) {
            if (imps_text_eq(iks_find_attrib(child, "v"), jid)) {
                const char* name = iks_find_attrib(child, "n");
                if (name != nullptr) {
                    return name;
                }
                break;
            }
        }
    }
    // Cluster members are named by the cluster lists once they exist; until then the address stands.
    return jid;
}

// Only the ref's jid is used, so the name comes from whichever record the address search finds
// first, which need not be this ref.
const char* imps_buddy_get_display_name(imps_agent* agent, const imps_buddy_ref* ref) {
    return ref != nullptr && ref->buddy != nullptr ? imps_get_display_name(agent, ref->buddy->jid) : nullptr;
}

void imps_strangers_free(imps_agent* agent) {
    if (agent != nullptr) {
        FreeChain(&agent->strangers);
    }
}

void imps_detached_free(imps_agent* agent) {
    if (agent != nullptr) {
        FreeChain(&agent->detached);
    }
}

void imps_category_map_free(imps_array* map) {
    if (map == nullptr || !imps_array_is_created(map)) {
        return;
    }
    for (int i = 0; i < map->count; ++i) {
        auto* entry = static_cast<imps_category_entry*>(imps_array_get(map, i));
        if (entry != nullptr) {
            // The map owns its entries and each entry owns its path, so the order is path, entry,
            // then the array that leads to them.
            imps_str_free(&entry->path);
            imps_free(entry);
        }
    }
    imps_array_free(map);
}

void imps_category_map_reset(imps_array* map) {
    if (map == nullptr) {
        return;
    }
    // The free does nothing on an array that was not created, so a reset also serves as the first
    // initialisation.
    imps_category_map_free(map);
    imps_array_init(map, 32);
}

const char* imps_category_map_get(const imps_array* map, int32_t id) {
    if (map == nullptr || !imps_array_is_created(map)) {
        return nullptr;
    }
    for (int i = 0; i < map->count; ++i) {
        const auto* entry = static_cast<const imps_category_entry*>(imps_array_get(map, i));
        if (entry != nullptr && entry->id == id) {
            // The path still belongs to the map and is gone after a reset or free.
            return entry->path;
        }
    }
    return nullptr;
}

void imps_pending_jid_add(imps_agent* agent, const char* jid) {
    if (agent == nullptr || jid == nullptr) {
        return;
    }
    // The array is created on first use. Here 0 means success, whereas the push below reports
    // failure with 0.
    if (!imps_array_is_created(&agent->pending_jids) && imps_array_init(&agent->pending_jids, 4) != 0) {
        return;
    }
    // The list stores its own copy, which is freed at once if the push fails. Duplicates are not
    // filtered: an address added twice has to be removed twice.
    char* copy = imps_strdup(jid);
    if (copy != nullptr && imps_array_push(&agent->pending_jids, copy) == 0) {
        imps_free(copy);
    }
}

int imps_pending_jid_remove(imps_agent* agent, const char* jid) {
    if (agent == nullptr || jid == nullptr || !imps_array_is_created(&agent->pending_jids)) {
        return 0;
    }
    for (int i = 0; i < agent->pending_jids.count; ++i) {
        char* item = static_cast<char*>(imps_array_get(&agent->pending_jids, i));
        if (imps_text_eq(item, jid)) {
            // The pointer was fetched before the slot is removed, so the text can still be freed.
            // Returning at once avoids walking on over a changed array.
            imps_array_remove(&agent->pending_jids, i);
            imps_free(item);
            return 1;
        }
    }
    return 0;
}

void imps_pending_jid_clear(imps_agent* agent) {
    if (agent == nullptr || !imps_array_is_created(&agent->pending_jids)) {
        return;
    }
    for (int i = 0; i < agent->pending_jids.count; ++i) {
        imps_free(imps_array_get(&agent->pending_jids, i));
    }
    imps_array_free(&agent->pending_jids);
}

imps_ent_buddy* imps_ent_find_buddy_by_fid(imps_agent* agent, const char* fid) {
    return FindEntBy(agent, fid, &imps_ent_buddy::fid);
}
// The value is compared with the person's tid field.
imps_ent_buddy* imps_ent_find_buddy_by_mp(imps_agent* agent, const char* mp) {
    return FindEntBy(agent, mp, &imps_ent_buddy::tid);
}
imps_ent_buddy* imps_ent_find_buddy_by_ims_id(imps_agent* agent, const char* ims_id) {
    return FindEntBy(agent, ims_id, &imps_ent_buddy::ims_user);
}

int imps_push_sender_trusted(const imps_agent* agent, const imps_packet* pak) {
    if (agent == nullptr || pak == nullptr) {
        return 0;
    }
    if (pak->from == nullptr) {
        return 1;
    }
    if (pak->from->user == nullptr) {
        // Without a user part the server name alone decides the answer.
        return ServiceAddress(agent, pak->from->server) ? 1 : 0;
    }
    // The resource is left out of the comparison, so a push from any resource of the user's own
    // two addresses matches.
    const char* bare = pak->from->partial;
    return imps_text_eq(bare, agent->jid) || imps_text_eq(bare, agent->pe_jid) ? 1 : 0;
}

}  // extern "C"

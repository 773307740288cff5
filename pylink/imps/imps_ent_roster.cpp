/*
 * Requests the own enterprise's departments and employees and folds what the service answers into
 * the agent's ent, cnt and ctm directories. The handlers pass through Agent(), which turns away
 * packets that must not change a directory, and then walk the items of the query. The ent and cnt
 * handlers share UpdateDepartments and UpdatePersons, while the ctm list handlers also take pushes
 * and tell the listener what changed. Detail handlers only fill persons that a look-up by jid
 * finds, so the person lists have to be applied first. The ent versions stored from the answers go
 * out with the next request.
 */
#include "pylink/imps/imps_ent_roster.h"

#include "pylink/binding/imps_ex.h"
#include "pylink/imps/imps_contacts.h"
#include "pylink/imps/imps_ent.h"
#include "pylink/imps/imps_ent_contacts.h"
#include "pylink/imps/imps_internal.h"
#include "pylink/imps/imps_lookup.h"
#include "pylink/imps/imps_util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The work buffer that the directory files are read and written through.
constexpr int kFileWork = 1024;

void Load(imps_ent_contacts* store, int kind, const char* path) {
    char work[kFileWork];
    imps_ent_contacts_load(store, kind, work, sizeof work, path);
}

int Save(imps_ent_contacts* store, int kind, const char* path) {
    char work[kFileWork];
    return imps_ent_contacts_save(store, kind, work, sizeof work, path);
}

}  // namespace

extern "C" {

// Walks the list that hangs on the agent itself, outside the three directories, and returns the
// first match. The record stays in that list and is gone after imps_free_loose_ent_buddies.
imps_ent_buddy* imps_find_loose_ent_buddy(imps_agent* agent, const char* jid) {
    if (agent == nullptr || jid == nullptr) {
        return nullptr;
    }
    for (imps_ent_buddy* p = agent->loose_ent_buddies; p != nullptr; p = p->next) {
        if (imps_text_eq(p->jid, jid)) {
            return p;
        }
    }
    return nullptr;
}

// Searches ent, the loose list, cnt and ctm in that order and stops at the first hit, so a person
// held in both ent and ctm is found as the ent record. The detail handlers write through this
// result, so changing the order changes which record they fill. A null jid gives null, which lets
// callers pass an attribute that may be absent.
imps_ent_buddy* imps_find_ent_buddy(imps_agent* agent, const char* jid) {
    if (agent == nullptr || jid == nullptr) {
        return nullptr;
    }
    imps_ent_buddy* p = imps_ent_contacts_get_buddy(agent->ent_contacts, jid);
    if (p == nullptr) {
        p = imps_find_loose_ent_buddy(agent, jid);
    }
    if (p == nullptr) {
        p = imps_ent_contacts_get_buddy(agent->cnt_contacts, jid);
    }
    if (p == nullptr) {
        p = imps_ent_contacts_get_buddy(agent->ctm_contacts, jid);
    }
    return p;
}

void imps_free_loose_ent_buddies(imps_agent* agent) {
    if (agent == nullptr) {
        return;
    }
    imps_list_free(agent->loose_ent_buddies, [](imps_ent_buddy* p) { imps_ent_buddy_free(nullptr, p); });
    // Without this the head would still point at freed records, and the next look-up would walk
    // them.
    agent->loose_ent_buddies = nullptr;
}

// Makes a stranger out of a directory person and links it into the agent's list. The person is
// only read, and the returned pointer refers to the entry in that list, not to a separate copy.
// Existing strangers with the same jid are not looked for, so a second call for one person adds a
// second entry.
imps_buddy_ref* imps_stranger_from_ent_buddy(imps_agent* agent, const imps_ent_buddy* p) {
    if (agent == nullptr || p == nullptr) {
        return nullptr;
    }
    imps_buddy_ref* ref = imps_buddy_new(p->jid, p->name, 1);
    if (ref == nullptr) {
        return nullptr;
    }
    // A new stranger takes every value a refresh copies, and besides its fid and blocked state.
    imps_stranger_refresh(ref, p);
    imps_buddy* b = ref->buddy;
    if (p->fid != nullptr) {
        imps_str_set(&b->fid, p->fid);
    }
    // The number and the flag bit express the same state and are set together. A block value other
    // than 0 or 1 is copied into the number but leaves the bit as the steps above set it.
    b->blocked = p->block;
    if (p->block == 1) {
        b->flag |= IMPS_BUDDY_BLOCKED;
    } else if (p->block == 0) {
        b->flag &= ~static_cast<uint32_t>(IMPS_BUDDY_BLOCKED);
    }
    ref->next = agent->strangers;
    agent->strangers = ref;
    return ref;
}

// The host's counts, list heads, department look-up and file entry points, one set per directory kind.
#define IMPS_DIRECTORY_ENTRY_POINTS(kind, store, KIND)                                      \
    uint16_t imps_##kind##_get_buddy_count(imps_agent* a) {                                 \
        return imps_ent_contacts_buddy_count(a->store);                                     \
    }                                                                                       \
    uint16_t imps_##kind##_get_online_count(imps_agent* a) {                                \
        return imps_ent_contacts_online_count(a->store);                                    \
    }                                                                                       \
    imps_ent_group* imps_get_first_##kind##_group(imps_agent* a) {                          \
        return a->store != nullptr ? a->store->groups : nullptr;                            \
    }                                                                                       \
    imps_ent_group* imps_get_##kind##_group_by_id(imps_agent* a, int32_t id) {              \
        return imps_ent_contacts_get_group(a->store, id);                                   \
    }                                                                                       \
    imps_ent_buddy* imps_get_first_##kind##_buddy(imps_agent* a) {                          \
        return a->store != nullptr ? a->store->buddies : nullptr;                           \
    }                                                                                       \
    void imps_load_##kind##_contacts(imps_agent* a, const char* path) {                     \
        Load(a->store, KIND, path);                                                         \
    }                                                                                       \
    int imps_save_##kind##_contacts(imps_agent* a, const char* path) {                      \
        return Save(a->store, KIND, path);                                                  \
    }
// Each line makes seven functions; this one gives imps_ent_get_buddy_count,
// imps_get_first_ent_group, imps_save_ent_contacts and so on, all working on agent->ent_contacts.
// The names have to match the declarations in the header. The agent must not be null, since it is
// read without a check; the list heads give null when the directory itself is absent.
IMPS_DIRECTORY_ENTRY_POINTS(ent, ent_contacts, IMPS_ENT_STORE_ENT)
IMPS_DIRECTORY_ENTRY_POINTS(cnt, cnt_contacts, IMPS_ENT_STORE_CNT)
IMPS_DIRECTORY_ENTRY_POINTS(ctm, ctm_contacts, IMPS_ENT_STORE_CTM)
#undef IMPS_DIRECTORY_ENTRY_POINTS

}  // extern "C"

namespace {

// The frame of every directory answer.
struct Frame {
    bool whole;  // "addition" starts with '0': the list starts again
    bool last;   // "last" starts with '1'
    // Points into the parsed stanza, so it has to be copied to outlive the packet.
    const char* version;
};

// Reads "addition" and "last" from the stanza itself but "version" from its query. The query must
// therefore be present, which Agent() has checked before a handler gets here.
Frame FrameOf(const imps_packet* pak) {
    return {imps_text_starts_with(iks_find_attrib(pak->x, "addition"), '0'),
            imps_text_starts_with(iks_find_attrib(pak->x, "last"), '1'),
            iks_find_attrib(pak->query, "version")};
}

// Stands at the head of each directory handler: an answer gives the agent, while null makes the
// handler return 0 without touching a directory. A push gets through only where the handler asks
// for it, as the ctm group and roster handlers do, and only after the sender check.
imps_agent* Agent(void* user, const imps_packet* pak, bool accept_push) {
    auto* agent = static_cast<imps_agent*>(user);
    if (agent == nullptr || pak == nullptr || pak->query == nullptr) {
        return nullptr;
    }
    if (pak->subtype == IMPS_TYPE_RESULT) {
        return agent;
    }
    // Pushes change the directory only when the service or the user's own account sent them.
    return accept_push && pak->subtype == IMPS_TYPE_SET && imps_push_sender_trusted(agent, pak) ? agent
                                                                                                : nullptr;
}

// An absent attribute keeps the old text, while an empty one counts as a value and is passed on.
void SetIfPresent(char** holder, const char* text) {
    if (text != nullptr) {
        imps_str_set(holder, text);
    }
}

// Used for versions, where an empty text must not replace the one already known.
void SetNonEmpty(char** holder, const char* text) {
    if (!imps_text_empty(text)) {
        imps_str_set(holder, text);
    }
}

// Departments of the ent and cnt directories.
int UpdateDepartments(imps_agent* agent, imps_packet* pak, imps_ent_contacts* store, char** version,
                      char** pversion, uint8_t group_type, const char* invalid, int complete) {
    const Frame f = FrameOf(pak);
    // Clearing comes before the loop because the loop adds to whatever the store holds. A part
    // with addition "0" starts from an empty list, and one with "1" is merged into the groups
    // already there.
    if (f.whole) {
        imps_ent_contacts_clear_groups(store);
    }
    // The version is taken from each part that names one, not just from the last.
    SetNonEmpty(version, f.version);
    if (pversion != nullptr) {
        SetNonEmpty(pversion, iks_find_attrib(pak->query, "pversion"));
    }
    for (iks* item = iks_first_tag(pak->query); item != nullptr; item = iks_next_tag(item)) {
        const char* name = iks_find_attrib(item, "name");
        // An item without a name is logged and skipped, and the rest of the answer still counts.
        if (name == nullptr) {
            imps_debug(invalid, store->group_count);
            continue;
        }
        imps_ent_group* g = imps_ent_contacts_add_group(store, name, iks_find_attrib(item, "did"),
                                                        iks_find_attrib(item, "super-did"));
        if (g != nullptr) {
            const char* order = iks_find_attrib(item, "order-id");
            // A missing order-id becomes 0, and so does text that does not start with a number,
            // because atoi returns 0 for it.
            g->order_id = order != nullptr ? std::atoi(order) : 0;
            // 0 means that the caller has no type to set, as for ent, and the group keeps the one
            // it has; cnt passes 1.
            if (group_type != 0) {
                g->group_type = group_type;
            }
        }
    }
    // An answer can come in several parts, so the listener is told only after the last one, when
    // the list can be read as a whole.
    if (f.last) {
        imps_notify(agent, complete, nullptr);
    }
    return 1;
}

// Serves the log only, but reads through the store pointer, so the directory must exist.
void Summary(const char* handler, const char* kind, const imps_ent_contacts* store) {
    imps_debug("In %s,\n  %s contacts buddy count = %d\n  %s contacts buddy hash size = %d\n", handler, kind,
               store->buddy_count, kind, imps_ex_strmap_size(store->buddy_map));
}

// Relation of a client-enterprise or self-managed contact.
void ApplyRelation(imps_ent_buddy* p, const char* subscription) {
    // A block outweighs the subscription: a blocked person with "both" gets 4, not 1. The callers
    // therefore set the block state before they call this. A subscription other than "none" or
    // "both" leaves the relation as it was.
    if (p->block != 0) {
        p->relation = 4;
    } else if (imps_text_eq(subscription, "none")) {
        p->relation = 0;
    } else if (imps_text_eq(subscription, "both")) {
        p->relation = 1;
    }
}

// Persons of the ent and cnt employee answers: each item with a jid adds, updates or drops a department pair
// (the item's own action, or the fixed one), then apply() fills the person that remains.
template <typename Apply>
int UpdatePersons(imps_agent* agent, imps_packet* pak, imps_ent_contacts* store, const char* kind,
                  const char* fixed_action, char** version, Apply&& apply) {
    const Frame f = FrameOf(pak);
    if (f.whole) {
        imps_ent_contacts_clear_buddies(store);
    }
    // For kind "cnt" this gives "imps_agent_cnt_update_roster"; the text is used only in the log.
    const std::string handler = std::string("imps_agent_") + kind + "_update_roster";
    for (iks* item = iks_first_tag(pak->query); item != nullptr; item = iks_next_tag(item)) {
        const char* jid = iks_find_attrib(item, "jid");
        if (jid == nullptr) {
            imps_debug("%s, invalid jid = %s !\n", handler.c_str(), "(null)");
            continue;
        }
        // A fixed action overrides the item's own: cnt passes "update", so an action attribute in
        // its items has no effect.
        const char* action = fixed_action != nullptr ? fixed_action : iks_find_attrib(item, "action");
        imps_ent_buddy* p = imps_ent_contacts_update_buddy(store, jid, iks_find_attrib(item, "did"),
                                                           iks_find_attrib(item, "order-id"), action);
        // Null means there is no person to fill, so apply() can rely on a valid record.
        if (p != nullptr) {
            apply(p, item);
        }
    }
    // Both steps wait for the last part. If the answer breaks off earlier, the old version stays
    // in place, and for ent the next request then names that one instead of claiming a list that
    // was received only in part.
    if (f.last && f.version != nullptr) {
        imps_ent_contacts_fix_unassigned(store);
        imps_str_set(version, f.version);
    }
    Summary(handler.c_str(), kind, store);
    return 1;
}

// Details of cnt and ctm contacts.
int UpdateClientDetails(imps_agent* agent, imps_packet* pak, const char* invalid, int complete) {
    // Adds nobody: an item whose jid is missing or not found in a directory is logged and skipped.
    for (iks* item = iks_first_tag(pak->query); item != nullptr; item = iks_next_tag(item)) {
        const char* jid = iks_find_attrib(item, "jid");
        imps_ent_buddy* p = imps_find_ent_buddy(agent, jid);
        if (p == nullptr) {
            imps_debug(invalid, imps_str(jid));
            continue;
        }
        // Pairs each attribute with the address of a field of this person, which is why the table
        // is built anew for each item. Note that "mp" fills tid. Attributes the item leaves out
        // keep their old values.
        struct {
            const char* attribute;
            char** field;
        } texts[] = {{"mp", &p->tid},      {"name", &p->name},   {"gbcode", &p->gbcode},
                     {"title", &p->title}, {"email", &p->email}, {"corp", &p->corp}};
        for (const auto& t : texts) {
            const char* value = iks_find_attrib(item, t.attribute);
            if (value != nullptr) {
                imps_str_set(t.field, value);
            }
        }
    }
    if (FrameOf(pak).last) {
        imps_notify(agent, complete, nullptr);
    }
    return 1;
}

}  // namespace

extern "C" {

// Sends two separate requests, one for departments and one for employees. If the first cannot be
// built the second is still tried, and the result speaks for the second alone: -1 when it cannot
// be built, otherwise what sending it returned.
int imps_agent_ent_request_rosters(imps_agent* agent) {
    if (agent == nullptr) {
        return -1;
    }
    // Hands back either the stored text or the literal "0", so the attribute is never null or
    // empty even before the first answer.
    auto version = [](const char* text) { return imps_text_empty(text) ? "0" : text; };
    iks* iq = imps_make_iq(IMPS_TYPE_GET, "jabber:iq:department", imps_agent_fresh_stack(agent));
    if (iq != nullptr) {
        iks* query = iks_first_tag(iq);
        iks_insert_attrib(query, "version", version(agent->ent_dept_version));
        iks_insert_attrib(query, "pversion", version(agent->ent_dept_pversion));
        imps_agent_send(agent, 0, iq);
    }
    iq = imps_make_iq(IMPS_TYPE_GET, "jabber:iq:employee", imps_agent_fresh_stack(agent));
    if (iq == nullptr) {
        return -1;
    }
    iks* query = iks_first_tag(iq);
    // The two employee versions advance separately: "version" is stored by
    // imps_agent_ent_update_roster for the list, "eversion" by imps_agent_ent_update_rosterinfo
    // for the details.
    iks_insert_attrib(query, "version", version(agent->ent_emp_version));
    iks_insert_attrib(query, "eversion", version(agent->ent_emp_eversion));
    iks_insert_attrib(query, "tootherpmt_version", version(agent->to_other_pmt_version));
    iks_insert_attrib(query, "toselfpmt_version", version(agent->to_self_pmt_version));
    return imps_agent_send(agent, 0, iq);
}

int imps_agent_ent_update_group(void* user, imps_packet* pak) {
    imps_agent* agent = Agent(user, pak, false);
    if (agent == nullptr) {
        return 0;
    }
    return UpdateDepartments(
        agent, pak, agent->ent_contacts, &agent->ent_dept_version, &agent->ent_dept_pversion, 0,
        "imps_agent_ent_update_group, invalide group(%d) name !\n", IMPS_NOTIFY_ENT_GROUP_INFO_COMPLETE);
}

// Differs from the ent handler in having no pversion to keep and in marking its groups with type
// 1.
int imps_agent_cnt_update_group(void* user, imps_packet* pak) {
    imps_agent* agent = Agent(user, pak, false);
    if (agent == nullptr) {
        return 0;
    }
    return UpdateDepartments(agent, pak, agent->cnt_contacts, &agent->cnt_dept_version, nullptr, 1,
                             "imps_agent_cnt_update_group, invalide group(%d) name !\n",
                             IMPS_NOTIFY_CNT_GROUP_INFO_COMPLETE);
}

// Passes no fixed action, so each item's own action decides what happens to the person's
// department pair.
int imps_agent_ent_update_roster(void* user, imps_packet* pak) {
    imps_agent* agent = Agent(user, pak, false);
    if (agent == nullptr) {
        return 0;
    }
    return UpdatePersons(agent, pak, agent->ent_contacts, "ent", nullptr, &agent->ent_emp_version,
                         [](imps_ent_buddy* p, iks* item) {
                             imps_text_replace(&p->pool, iks_find_attrib(item, "l"));
                             imps_ent_buddy_set_dept_admin(p, iks_find_attrib(item, "deptadmin"));
                         });
}

// Fills in details of persons already known and creates none, so items that arrive before their
// person are logged and lost until the details are sent again.
int imps_agent_ent_update_rosterinfo(void* user, imps_packet* pak) {
    imps_agent* agent = Agent(user, pak, false);
    if (agent == nullptr) {
        return 0;
    }
    for (iks* item = iks_first_tag(pak->query); item != nullptr; item = iks_next_tag(item)) {
        const char* jid = iks_find_attrib(item, "jid");
        imps_ent_buddy* p = imps_find_ent_buddy(agent, jid);
        if (p == nullptr) {
            imps_debug("imps_agent_ent_update_rosterinfo, invalid jid = %s !\n", imps_str(jid));
            continue;
        }
        // The attribute and field names differ in two places: "mp" goes to tid and "phone" to
        // other_tel.
        struct {
            const char* attribute;
            char** field;
        } texts[] = {{"fid", &p->fid},           {"wid", &p->wid},           {"mp", &p->tid},
                     {"name", &p->name},         {"nickname", &p->nickname}, {"gbcode", &p->gbcode},
                     {"portrait", &p->portrait}, {"impresa", &p->impresa},   {"email", &p->email},
                     {"title", &p->title},       {"remark", &p->remark},     {"desk_tel", &p->desk_tel},
                     {"phone", &p->other_tel}};
        for (const auto& t : texts) {
            const char* value = iks_find_attrib(item, t.attribute);
            if (value != nullptr) {
                imps_str_set(t.field, value);
            }
        }
        const char* status = iks_find_attrib(item, "status");
        // Status and type are set only when the item names them, so a partial item does not reset
        // what an earlier one gave.
        if (status != nullptr) {
            imps_ent_buddy_set_service_status(p, status);
        }
        const char* type = iks_find_attrib(item, "type");
        if (type != nullptr) {
            imps_ent_buddy_set_type(p, type);
        }
    }
    const Frame f = FrameOf(pak);
    if (f.last) {
        // The flag and the version are stored before the notification, so a listener that looks at
        // the agent during the callback sees the finished state.
        agent->ent_info_complete = 1;
        if (f.version != nullptr) {
            imps_str_set(&agent->ent_emp_eversion, f.version);
        }
        imps_notify(agent, IMPS_NOTIFY_ENT_BUDDY_INFO_COMPLETE, nullptr);
    }
    return 1;
}

int imps_agent_cnt_update_roster(void* user, imps_packet* pak) {
    imps_agent* agent = Agent(user, pak, false);
    if (agent == nullptr) {
        return 0;
    }
    return UpdatePersons(agent, pak, agent->cnt_contacts, "cnt", "update", &agent->cnt_emp_version,
                         [](imps_ent_buddy* p, iks* item) {
                             p->buddy_type = 1;
                             imps_text_replace(&p->pool, iks_find_attrib(item, "l"));
                             imps_text_replace(&p->eid, iks_find_attrib(item, "eid"));
                             imps_ent_buddy_set_service_status(p, iks_find_attrib(item, "status"));
                             // Has to come before ApplyRelation, which reads p->block.
                             imps_ent_buddy_set_block(p, iks_find_attrib(item, "block"));
                             ApplyRelation(p, iks_find_attrib(item, "subscription"));
                         });
}

int imps_agent_cnt_update_rosterinfo(void* user, imps_packet* pak) {
    imps_agent* agent = Agent(user, pak, false);
    if (agent == nullptr) {
        return 0;
    }
    return UpdateClientDetails(agent, pak, "imps_agent_cnt_update_rosterinfo, invalid jid = %s !\n",
                               IMPS_NOTIFY_CNT_BUDDY_INFO_COMPLETE);
}

// Takes the same path as the cnt details and differs only in the log text and in the notification
// sent at the end.
int imps_agent_ctm_update_rosterinfo(void* user, imps_packet* pak) {
    imps_agent* agent = Agent(user, pak, false);
    if (agent == nullptr) {
        return 0;
    }
    return UpdateClientDetails(agent, pak, "imps_agent_ctm_update_rosterinfo, invalid jid = %s !\n",
                               IMPS_NOTIFY_CTM_BUDDY_INFO_COMPLETE);
}

// Handles two kinds of item in one loop. Items without an action are entries of the group list;
// items with one are single changes, which are applied and also reported to the listener.
int imps_agent_ctm_update_group(void* user, imps_packet* pak) {
    imps_agent* agent = Agent(user, pak, true);
    if (agent == nullptr) {
        return 0;
    }
    imps_ent_contacts* store = agent->ctm_contacts;
    const Frame f = FrameOf(pak);
    if (f.whole) {
        imps_ent_contacts_clear_groups(store);
    }
    SetNonEmpty(&agent->ctm_group_version, f.version);
    for (iks* item = iks_first_tag(pak->query); item != nullptr; item = iks_next_tag(item)) {
        const char* name = iks_find_attrib(item, "name");
        if (name == nullptr) {
            imps_debug("imps_agent_ctm_update_group, invalide group(%d) name !\n", store->group_count);
            continue;
        }
        const char* action = iks_find_attrib(item, "action");
        const char* group = iks_find_attrib(item, "group");
        const char* gbcode = iks_find_attrib(item, "gbcode");
        if (action == nullptr || imps_text_eq(action, "create")) {
            // A list entry names its group in "id", a change in "group". An item with id "5" and
            // no action and one with action "create" and group "5" thus both add group 5.
            const char* id = action == nullptr ? iks_find_attrib(item, "id") : group;
            // No parent is read from the item, so each ctm group is added with "0" as its
            // super-did.
            imps_ent_group* g = imps_ent_contacts_add_group(store, name, id, "0");
            if (g != nullptr) {
                imps_ent_group_set_gbcode(g, gbcode);
                g->group_type = 2;
            }
        } else if (imps_text_eq(action, "rename")) {
            // A rename without a "group" attribute looks up id 0, and if no such group exists
            // nothing is renamed.
            imps_ent_group* g = imps_ent_contacts_get_group(store, group != nullptr ? std::atoi(group) : 0);
            if (g != nullptr) {
                imps_ent_group_set_group_name(g, name);
                imps_ent_group_set_gbcode(g, gbcode);
            }
        }
        // Sent even when the store did not change, for example on a rename of an unknown group.
        // The structure is a local that borrows its texts from the stanza, so a listener has to
        // copy what it wants to keep.
        if (action != nullptr) {
            imps_ctm_group_update update{action, group, name, 0};
            imps_notify(agent, IMPS_NOTIFY_CTM_GROUP_UPDATE, &update);
        }
    }
    if (f.last) {
        imps_notify(agent, IMPS_NOTIFY_CTM_GROUP_INFO_COMPLETE, nullptr);
    }
    return 1;
}

// Applies list answers and pushes to the ctm persons; a push also ends in one notification that
// covers all its items. The type of the query picks the work: "del" only reports, "group" moves
// persons between groups, and otherwise the person's data is filled in as well.
int imps_agent_ctm_update_roster(void* user, imps_packet* pak) {
    imps_agent* agent = Agent(user, pak, true);
    if (agent == nullptr) {
        return 0;
    }
    imps_ent_contacts* store = agent->ctm_contacts;
    const Frame f = FrameOf(pak);
    const bool push = pak->subtype == IMPS_TYPE_SET;
    const char* query_type = iks_find_attrib(pak->query, "type");
    if (f.whole) {
        imps_ent_contacts_clear_buddies(store);
    }
    std::vector<imps_ent_buddy*> buddies;
    std::vector<imps_ctm_buddy_error> errors;  // texts of the parsed stanza, alive through the callback
    imps_ctm_buddy_update update{};
    // One action stands for the whole push. It starts as "update", and the last item that names an
    // action sets it, so "add" on the first item still holds after a second item without one.
    std::string action = "update";
    for (iks* item = iks_first_tag(pak->query); item != nullptr; item = iks_next_tag(item)) {
        const char* jid = iks_find_attrib(item, "jid");
        const char* item_action = iks_find_attrib(item, "action");
        const char* group = iks_find_cdata(item, "group");
        if (item_action != nullptr) {
            action = item_action;
        }
        if (jid == nullptr) {
            if (push && imps_text_eq(item_action, "false") && errors.size() < IMPS_CTM_PUSH_ITEMS) {
                errors.push_back(imps_ctm_buddy_error{imps_str(iks_find_attrib(item, "fid")),
                                                      imps_str(iks_find_attrib(item, "mp")),
                                                      imps_str(iks_find_attrib(item, "email")),
                                                      imps_str(iks_find_attrib(item, "localname")), imps_str(group)});
                // The item's "false" has just been copied into action above, so it is replaced
                // here by the operation that was refused.
                action = "add";
            }
            imps_debug("imps_agent_ctm_update_roster, invalid jid = %s !\n", "(null)");
            continue;
        }
        imps_ent_buddy* p = imps_ent_contacts_get_buddy(store, jid);
        // Collects the store's own records, not copies, and at most 30 for one push.
        if (push && buddies.size() < IMPS_CTM_PUSH_ITEMS) {
            buddies.push_back(p);
        }
        // The store is left as it is, so the pointers collected above are still valid when the
        // listener receives them.
        if (imps_text_eq(query_type, "del")) {
            action = "delete";
            continue;
        }
        // The old group has to be noted before the update below changes it: for a person moved
        // from group 3 to group 7, old_id is "3". It is reset for each item, so after several
        // items it describes the last one. A 32-bit number needs at most 11 characters and the end
        // mark, which fits the 16 bytes.
        if (imps_text_eq(query_type, "group")) {
            update.old_id[0] = '\0';
            if (p != nullptr) {
                std::snprintf(update.old_id, sizeof update.old_id, "%d", imps_ent_buddy_get_dids(p, 0));
            }
        }
        p = imps_ent_contacts_update_buddy(store, jid, group, nullptr, "update");
        // For a move, the department pair is all that is taken from the item.
        if (p == nullptr || imps_text_eq(query_type, "group")) {
            continue;
        }
        p->buddy_type = 2;
        SetIfPresent(&p->pool, iks_find_attrib(item, "l"));
        SetIfPresent(&p->eid, iks_find_attrib(item, "eid"));
        const char* status = iks_find_attrib(item, "status");
        if (status != nullptr) {
            imps_ent_buddy_set_service_status(p, status);
        }
        imps_ent_buddy_set_block(p, iks_find_attrib(item, "block"));
        ApplyRelation(p, iks_find_attrib(item, "subscription"));
    }
    if (push) {
        // The pointers are taken only now because adding to the vectors or changing the string in
        // the loop may move their storage.
        update.action = action.c_str();
        update.buddy_count = static_cast<int32_t>(buddies.size());
        update.buddies = buddies.data();
        update.error_count = static_cast<int32_t>(errors.size());
        update.errors = errors.data();
        imps_notify(agent, IMPS_NOTIFY_CTM_BUDDY_UPDATE, &update);
    }
    // As with the other person lists, the version advances only with the last part, once the whole
    // list is in.
    if (f.last && f.version != nullptr) {
        imps_ent_contacts_fix_unassigned(store);
        imps_str_set(&agent->ctm_roster_version, f.version);
    }
    Summary("imps_agent_ctm_update_roster", "ctm", store);
    return 1;
}

}  // extern "C"

/*
 * Holds the persons and departments of one directory and keeps them in a file between runs.
 * Persons and groups each sit in a linked list, which owns them, and in a map for lookup by jid or
 * department id, so linking, removing and clearing have to treat list and map together. Changes
 * from the server come in as texts through imps_ent_contacts_update_buddy and
 * imps_ent_contacts_add_group. Loading accepts a file whole or not at all: header, groups, persons
 * and trailer must all be right before the agent takes over the list versions stored with them.
 * Read and write must list the fields in the same order.
 */
#include "pylink/imps/imps_ent_contacts.h"

#include "pylink/binding/imps_ex.h"
#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_ent.h"
#include "pylink/imps/imps_internal.h"
#include "pylink/imps/imps_stream_reader.h"
#include "pylink/imps/imps_util.h"

#include <cstdlib>
#include <cstring>

namespace {

// The longest text the file may hold, in bytes without the terminating zero: 65535 passes, 65536
// stops the save.
constexpr size_t kMaxFileText = 0xFFFF;
// More departments per person than any directory holds: a larger count marks a damaged file.
constexpr int32_t kMaxPairs = 0xFFFF;

// A missing number counts as 0, which is an ordinary department id here; the unassigned department
// is -1.
int32_t Atoi(const char* text) {
    return text != nullptr ? std::atoi(text) : 0;
}

// The person's texts in file order.
char* imps_ent_buddy::*const kFileTexts[] = {
    &imps_ent_buddy::fid,      &imps_ent_buddy::tid,       &imps_ent_buddy::wid,
    &imps_ent_buddy::pool,     &imps_ent_buddy::gbcode,    &imps_ent_buddy::nickname,
    &imps_ent_buddy::portrait, &imps_ent_buddy::impresa,   &imps_ent_buddy::status,
    &imps_ent_buddy::name,     &imps_ent_buddy::email,     &imps_ent_buddy::title,
    &imps_ent_buddy::remark,   &imps_ent_buddy::eid,       &imps_ent_buddy::corp,
    &imps_ent_buddy::desk_tel, &imps_ent_buddy::other_tel,
};

// A null text fits, since absent texts are written too.
bool Fits(const char* text) {
    return text == nullptr || std::strlen(text) <= kMaxFileText;
}

// The version texts that a file of the kind carries after its magic and version (the ent file's owner apart).
int KindVersions(imps_agent* agent, int kind, char** out[6]) {
    // Without an agent there are no fields to point to, so the count is 0 and out is left unset.
    // That is why load and save limit their use of the pointers by the count.
    if (agent == nullptr) {
        return 0;
    }
    if (kind == IMPS_ENT_STORE_ENT) {
        // This order is the order in the file, for reading and for writing. The four list versions
        // must also stay in front of the two permission versions, because ForgetVersions goes by
        // position.
        char** v[] = {&agent->ent_dept_version, &agent->ent_dept_pversion,    &agent->ent_emp_version,
                      &agent->ent_emp_eversion, &agent->to_other_pmt_version, &agent->to_self_pmt_version};
        // Copies the addresses of the agent's fields, not the texts, so a caller can free and
        // replace a version in place through out.
        std::memcpy(out, v, sizeof v);
        return 6;
    }
    if (kind == IMPS_ENT_STORE_CNT) {
        out[0] = &agent->cnt_dept_version;
        out[1] = &agent->cnt_emp_version;
        return 2;
    }
    // Any kind other than the two above ends up here.
    out[0] = &agent->ctm_group_version;
    out[1] = &agent->ctm_roster_version;
    return 2;
}

// Forgets the list versions of the kind so that the next requests ask for whole lists.
void ForgetVersions(imps_agent* agent, int kind) {
    char** versions[6];
    const int n = KindVersions(agent, kind, versions);
    // The permission versions of the ent file are not list versions: they stay.
    const int lists = kind == IMPS_ENT_STORE_ENT ? 4 : n;
    for (int i = 0; i < lists; ++i) {
        imps_str_free(versions[i]);
    }
}

}  // namespace

extern "C" {

imps_ent_contacts* imps_ent_contacts_new(imps_agent* agent) {
    auto* store = static_cast<imps_ent_contacts*>(imps_malloc(sizeof(imps_ent_contacts)));
    if (store == nullptr) {
        return nullptr;
    }
    // The agent is borrowed: destroying the store does not free it.
    store->agent = agent;
    store->buddy_map = imps_ex_strmap_new();
    store->group_map = imps_ex_intmap_new();
    // A store needs both maps. If either is missing, both are given back together with the store
    // and the caller gets null.
    if (store->buddy_map == nullptr || store->group_map == nullptr) {
        imps_ex_strmap_delete(store->buddy_map);
        imps_ex_intmap_delete(store->group_map);
        imps_free(store);
        return nullptr;
    }
    return store;
}

// Takes the address of the caller's pointer and sets it to null, so a second call with the same
// variable does nothing.
void imps_ent_contacts_destroy(imps_ent_contacts** store) {
    if (store == nullptr || *store == nullptr) {
        return;
    }
    // The clearing functions also empty the maps, so they have to run before the maps are deleted.
    // Groups go first so that no group's members array outlives the persons it points to.
    imps_ent_contacts_clear_groups(*store);
    imps_ent_contacts_clear_buddies(*store);
    imps_ex_strmap_delete((*store)->buddy_map);
    imps_ex_intmap_delete((*store)->group_map);
    imps_free(*store);
    *store = nullptr;
}

void imps_ent_contacts_clear_groups(imps_ent_contacts* store) {
    if (store == nullptr) {
        return;
    }
    imps_list_free(store->groups, [store](imps_ent_group* g) { imps_ent_group_free(store, g); });
    store->groups = nullptr;
    // Each freed group already lowers the count; the explicit 0 also covers groups that were
    // created for the store but never linked.
    store->group_count = 0;
    // The map holds plain pointers to the groups just freed, so it must be emptied before anyone
    // looks up a department again.
    imps_ex_intmap_clear(store->group_map);
}

void imps_ent_contacts_clear_buddies(imps_ent_contacts* store) {
    if (store == nullptr) {
        return;
    }
    imps_list_free(store->buddies, [store](imps_ent_buddy* p) { imps_ent_buddy_free(store, p); });
    store->buddies = nullptr;
    store->buddy_count = 0;
    // As with the groups, the map entries point to freed records until this line has run.
    imps_ex_strmap_clear(store->buddy_map);
}

namespace {

// Puts the group at the head of the list, so the newest comes first, and files it under its id,
// which must therefore be set already. The map stores the pointer as an integer and does not own
// the group.
void LinkGroup(imps_ent_contacts* store, imps_ent_group* g) {
    g->next = store->groups;
    store->groups = g;
    imps_ex_intmap_set(store->group_map, g->id, reinterpret_cast<intptr_t>(g));
}

}  // namespace

// Takes the ids as texts, with null read as 0. It does not look for an existing group with the
// same id: a second call adds a second group to the list.
imps_ent_group* imps_ent_contacts_add_group(imps_ent_contacts* store, const char* name, const char* did,
                                            const char* super_did) {
    if (store == nullptr) {
        return nullptr;
    }
    imps_ent_group* g = imps_ent_group_new_with_ids(store, name, Atoi(did), Atoi(super_did));
    if (g != nullptr) {
        LinkGroup(store, g);
    }
    return g;
}

imps_ent_group* imps_ent_contacts_add_unassigned_group(imps_ent_contacts* store) {
    // The ids are passed as texts because imps_ent_contacts_add_group parses them; the result has
    // id -1 and parent 0.
    return imps_ent_contacts_add_group(store, kImpsUnassignedDeptName, "-1", "0");
}

imps_ent_group* imps_ent_contacts_get_group(const imps_ent_contacts* store, int32_t did) {
    return store != nullptr ? reinterpret_cast<imps_ent_group*>(imps_ex_intmap_get(store->group_map, did))
                            : nullptr;
}

void imps_ent_contacts_remove_group(imps_ent_contacts* store, imps_ent_group* group) {
    if (store == nullptr || group == nullptr) {
        return;
    }
    // Walks the links rather than the groups, so the first group needs no special case: link
    // starts at the list head and then moves to each next field in turn.
    imps_ent_group** link = &store->groups;
    while (*link != nullptr && *link != group) {
        link = &(*link)->next;
    }
    // The search compares addresses only. A group that is not in this store's list is neither read
    // nor freed.
    if (*link == nullptr) {
        return;
    }
    *link = group->next;
    // Another group with the same id may hold the map entry; the entry goes only when it points to
    // this very group.
    if (imps_ent_contacts_get_group(store, group->id) == group) {
        imps_ex_intmap_remove(store->group_map, group->id);
    }
    imps_ent_group_free(store, group);
}

imps_ent_buddy* imps_ent_contacts_get_buddy(const imps_ent_contacts* store, const char* jid) {
    if (store == nullptr || jid == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<imps_ent_buddy*>(imps_ex_strmap_get(store->buddy_map, jid));
}

// Handles the list only. The caller has to enter the person in buddy_map as well, or lookups by
// jid will not find it.
void imps_ent_contacts_link_buddy(imps_ent_contacts* store, imps_ent_buddy* p) {
    if (store == nullptr || p == nullptr) {
        return;
    }
    // The person becomes the new head, and the old head must point back to it, because unlinking
    // relies on prev instead of searching the list.
    p->prev = nullptr;
    p->next = store->buddies;
    if (store->buddies != nullptr) {
        store->buddies->prev = p;
    }
    store->buddies = p;
}

// Takes the person out of list and map and then frees it, so the pointer is dead after the call.
void imps_ent_contacts_unlink_buddy(imps_ent_contacts* store, imps_ent_buddy* p) {
    if (store == nullptr || p == nullptr) {
        return;
    }
    if (p->prev != nullptr) {
        p->prev->next = p->next;
    } else if (store->buddies == p) {
        store->buddies = p->next;
    }
    if (p->next != nullptr) {
        p->next->prev = p->prev;
    }
    // Must come before the free, because the jid used as the key lies inside the person's own
    // block. The entry stays if it belongs to a different record with the same jid.
    if (imps_ent_contacts_get_buddy(store, p->jid) == p) {
        imps_ex_strmap_remove(store->buddy_map, p->jid);
    }
    imps_ent_buddy_free(store, p);
}

// Applies one change to one person and returns the person if it is still there. With departments 5
// and 9, "delete" for 5 returns the person, now in mode 1 with 9; "delete" for 9 then empties it,
// frees it and returns null. A null action is a plain lookup, and an unknown one changes nothing.
imps_ent_buddy* imps_ent_contacts_update_buddy(imps_ent_contacts* store, const char* jid, const char* did,
                                               const char* order_id, const char* action) {
    if (store == nullptr || jid == nullptr) {
        return nullptr;
    }
    imps_ent_buddy* p = imps_ent_contacts_get_buddy(store, jid);
    if (action == nullptr) {
        return p;
    }
    if (std::strcmp(action, "delete") == 0) {
        if (p == nullptr) {
            imps_debug("In imps_ent_contacts_update_buddy, invalid buddy when delete, jid = %s\n", jid);
            return nullptr;
        }
        // A department the person is not in also gives null, although the person stays in the
        // store. Null after "delete" is therefore no proof that the person is gone.
        if (imps_ent_buddy_remove_dept(p, Atoi(did)) != 0) {
            return nullptr;
        }
        if (p->did_mode != 0) {
            return p;
        }
        // Frees p, so the log line below uses the caller's jid; that text must not be the person's
        // own copy.
        imps_ent_contacts_unlink_buddy(store, p);
        imps_debug("In imps_ent_contacts_update_buddy, delete buddy, jid = %s, buddy count = %d\n", jid,
                   store->buddy_count);
        return nullptr;
    }
    if (std::strcmp(action, "update") == 0) {
        if (p != nullptr) {
            // Either adds the department or, if the person is in it already, only updates the
            // order id.
            imps_ent_buddy_add_dept(p, Atoi(did), Atoi(order_id));
            imps_debug("In imps_ent_contacts_update_buddy, update buddy did, jid = %s  did = %d\n", jid,
                       Atoi(did));
            return p;
        }
        p = imps_ent_buddy_new_in_dept(store, jid, Atoi(did), Atoi(order_id));
        if (p == nullptr) {
            return nullptr;
        }
        // The count went up when the person was created; list and map are two separate steps, and
        // both are needed.
        imps_ent_contacts_link_buddy(store, p);
        // Filed under the person's own jid, the same text by which unlinking removes it.
        imps_ex_strmap_set(store->buddy_map, p->jid, reinterpret_cast<intptr_t>(p));
        imps_debug("In imps_ent_contacts_update_buddy, add new buddy, jid = %s, buddy count = %d\n", jid,
                   store->buddy_count);
        return p;
    }
    return p;
}

// Makes the unassigned department match the persons: someone with real departments loses the id
// -1, and the group exists afterwards only if a person has nothing else. For example, {-1, 7}
// becomes 7 alone, while a person with just -1 keeps it and causes the group to be made.
void imps_ent_contacts_fix_unassigned(imps_ent_contacts* store) {
    if (store == nullptr) {
        return;
    }
    imps_ent_group* old = imps_ent_contacts_get_group(store, -1);
    bool needed = false;
    for (imps_ent_buddy* p = store->buddies; p != nullptr; p = p->next) {
        if (!imps_ent_buddy_in_unassigned(p)) {
            continue;
        }
        if (p->did_mode == 2) {
            // Mode 2 holds at least two different departments, so this cannot leave the person
            // without one, and the person is not freed, which keeps the walk along next valid.
            imps_ent_buddy_remove_dept(p, -1);
        } else {
            needed = true;
        }
    }
    // The old group is dropped even when one is needed again, so pointers to it must not be kept
    // across this call; the new one goes to the head of the list with no members.
    if (old != nullptr) {
        imps_ent_contacts_remove_group(store, old);
    }
    if (needed) {
        imps_ent_contacts_add_unassigned_group(store);
    }
}

// Counts persons created for this store and not yet freed, so one that is not linked yet is
// included.
uint16_t imps_ent_contacts_buddy_count(const imps_ent_contacts* store) {
    return store != nullptr ? store->buddy_count : 0;
}
uint16_t imps_ent_contacts_online_count(const imps_ent_contacts* store) {
    return store != nullptr ? store->online_count : 0;
}

// Reads groups and then persons from the stream's current position, adding to what the store
// holds. On -1 the records read so far stay in the store, so the caller has to clear it, as
// imps_ent_contacts_load does. Each record goes to the head of its list, so the order after
// reading is the reverse of the order in the file.
int imps_ent_contacts_read(imps_ent_contacts* store, imps_stream* in) {
    if (store == nullptr || in == nullptr) {
        return -1;
    }
    imps_stream_reader r{in};
    const uint16_t groups = r.U16();
    for (uint16_t i = 0; i < groups && !r.short_read; ++i) {
        // The whole record is read even when its name is absent, so that the next record starts in step.
        char* name = r.String();
        char* gbcode = r.String();
        // The ids travel as unsigned 32-bit values: 0xFFFFFFFF comes back as -1, the unassigned
        // department.
        const auto id = static_cast<int32_t>(r.U32());
        const auto super_id = static_cast<int32_t>(r.U32());
        const auto order_id = static_cast<int32_t>(r.U32());
        const uint8_t group_type = r.U8();
        if (name != nullptr && !r.short_read) {
            imps_ent_group* g = imps_ent_group_new_with_ids(store, name, id, super_id);
            if (g != nullptr) {
                // The group takes over the text as it is; clearing the local pointer keeps the
                // release below from freeing it a second time.
                g->gbcode = gbcode;
                gbcode = nullptr;
                g->order_id = order_id;
                g->group_type = group_type;
                LinkGroup(store, g);
                imps_debug("In imps_ent_contacts_read, group name = %s, did = %d, super_did = %d\n", g->name,
                           id, super_id);
            }
        }
        // The group has its own copy of the name, so the text read is released whether or not a
        // group was made.
        imps_free(name);
        imps_free(gbcode);
    }
    const uint16_t buddies = r.U16();
    for (uint16_t i = 0; i < buddies && !r.short_read; ++i) {
        char* jid = r.String();
        if (jid == nullptr) {
            return -1;  // this writer never writes a person without a jid
        }
        imps_ent_buddy* p = imps_ent_buddy_new(store, jid);
        // The jid was copied into the person's block, so the text read is no longer needed.
        imps_free(jid);
        if (p == nullptr) {
            return -1;
        }
        const auto pairs = static_cast<int32_t>(r.U32());
        if (pairs > kMaxPairs) {
            imps_ent_buddy_free(store, p);
            return -1;
        }
        for (int32_t k = 0; k < pairs && !r.short_read; ++k) {
            const auto did = static_cast<int32_t>(r.U32());
            const auto order = static_cast<int32_t>(r.U32());
            // Going through the normal add function builds the right mode from the number of
            // pairs; a did that occurs twice is kept once, with the later order id.
            imps_ent_buddy_add_dept(p, did, order);
        }
        // The ims_user text is not part of the file, so it is not read here.
        for (char* imps_ent_buddy::*field : kFileTexts) {
            r.Into(&(p->*field));
        }
        // The order and widths must mirror imps_ent_contacts_write exactly; one field more or less
        // shifts everything after it.
        p->service_status = r.U8();
        p->type = r.U8();
        p->device = r.U8();
        p->caps = r.U32();
        p->max_file_size = r.U32();
        p->dept_admin = r.U8();
        p->buddy_type = r.U8();
        p->block = r.U8();
        p->relation = r.U8();
        // A person cut off in the middle is dropped before it reaches the list or the map, and the
        // function then returns -1.
        if (r.short_read) {
            imps_ent_buddy_free(store, p);
            break;
        }
        imps_ent_contacts_link_buddy(store, p);
        imps_ex_strmap_set(store->buddy_map, p->jid, reinterpret_cast<intptr_t>(p));
    }
    return r.short_read ? -1 : 0;
}

// Checks the whole store before a byte is written: every text against the length limit and both
// lists against the 16-bit counts in the file.
int imps_ent_contacts_fits_file(const imps_ent_contacts* store) {
    if (store == nullptr) {
        return 0;
    }
    // Counted as int so that 65536 records are seen as too many; in 16 bits the count would wrap
    // to 0 and pass.
    int groups = 0;
    for (const imps_ent_group* g = store->groups; g != nullptr; g = g->next, ++groups) {
        if (!Fits(g->name) || !Fits(g->gbcode)) {
            return 0;
        }
    }
    int buddies = 0;
    for (const imps_ent_buddy* p = store->buddies; p != nullptr; p = p->next, ++buddies) {
        if (!Fits(p->jid)) {
            return 0;
        }
        for (char* imps_ent_buddy::*field : kFileTexts) {
            if (!Fits(p->*field)) {
                return 0;
            }
        }
    }
    return groups <= 0xFFFF && buddies <= 0xFFFF ? 1 : 0;
}

int imps_ent_contacts_write(imps_ent_contacts* store, imps_stream* out) {
    // The check comes first, so a store that does not fit leaves the stream untouched, and the
    // 16-bit counters below cannot wrap.
    if (store == nullptr || out == nullptr || !imps_ent_contacts_fits_file(store)) {
        return -1;
    }
    // Counts the linked records instead of using group_count, which also includes groups not
    // linked. The number must equal the records that follow, or reading falls out of step.
    uint16_t groups = 0;
    for (const imps_ent_group* g = store->groups; g != nullptr; g = g->next) {
        ++groups;
    }
    imps_stream_put_u16(out, groups);
    for (const imps_ent_group* g = store->groups; g != nullptr; g = g->next) {
        imps_stream_put_string(out, g->name);
        imps_stream_put_string(out, g->gbcode);
        imps_stream_put_u32(out, static_cast<uint32_t>(g->id));
        imps_stream_put_u32(out, static_cast<uint32_t>(g->super_id));
        imps_stream_put_u32(out, static_cast<uint32_t>(g->order_id));
        imps_stream_put_u8(out, g->group_type);
    }
    uint16_t buddies = 0;
    for (const imps_ent_buddy* p = store->buddies; p != nullptr; p = p->next) {
        ++buddies;
    }
    imps_stream_put_u16(out, buddies);
    for (const imps_ent_buddy* p = store->buddies; p != nullptr; p = p->next) {
        imps_stream_put_string(out, p->jid);
        if (p->did_mode == 0) {
            // A person with no department is written as one pair of zeros, so the record still has
            // a pair count and a pair.
            imps_stream_put_u32(out, 1);
            imps_stream_put_u32(out, 0);
            imps_stream_put_u32(out, 0);
        } else {
            // Mode 0 is handled above, so the count is the real number of pairs here: 1 in mode 1,
            // dept_count in mode 2.
            const int n = imps_ent_buddy_get_did_count(p);
            imps_stream_put_u32(out, static_cast<uint32_t>(n));
            for (int i = 0; i < n; ++i) {
                imps_stream_put_u32(out, static_cast<uint32_t>(imps_ent_buddy_get_dids(p, i)));
                imps_stream_put_u32(out, static_cast<uint32_t>(imps_ent_buddy_get_order_id_at(p, i)));
            }
        }
        for (char* imps_ent_buddy::*field : kFileTexts) {
            imps_stream_put_string(out, p->*field);
        }
        // Presence, superior and the two permission records are not written; only the fields
        // listed here survive a restart.
        imps_stream_put_u8(out, p->service_status);
        imps_stream_put_u8(out, p->type);
        imps_stream_put_u8(out, p->device);
        imps_stream_put_u32(out, p->caps);
        imps_stream_put_u32(out, p->max_file_size);
        imps_stream_put_u8(out, p->dept_admin);
        imps_stream_put_u8(out, p->buddy_type);
        imps_stream_put_u8(out, p->block);
        imps_stream_put_u8(out, p->relation);
    }
    return 0;
}

// Replaces the store's content with that of the file. The caller lends the buffer the stream works
// with. If the file cannot be opened, the function returns before clearing and the store keeps
// what it had.
void imps_ent_contacts_load(imps_ent_contacts* store, int kind, void* buffer, int size, const char* path) {
    if (store == nullptr || buffer == nullptr || size <= 0) {
        return;
    }
    imps_stream in;
    imps_stream_init(&in, buffer, size);
    imps_stream_open(&in, IMPS_STREAM_READ, path);
    if (!imps_stream_is_open(&in)) {
        return;
    }
    imps_ent_contacts_clear_groups(store);
    imps_ent_contacts_clear_buddies(store);
    if (imps_stream_eof(&in)) {
        imps_stream_close(&in);
        return;
    }
    imps_agent* agent = store->agent;
    imps_stream_reader r{&in};
    const uint16_t magic = r.U16();
    const uint16_t version = r.U16();
    bool ok = magic == IMPS_ENT_FILE_MAGIC && version == IMPS_ENT_FILE_VERSION;
    if (ok) {
        store->magic = magic;
        store->version = version;
    }
    // Starts as all null, so the release loop at the end can run over all six whatever was read.
    // The texts wait here until the whole file is accepted; the agent's versions stay as they are
    // until then.
    char* header[6] = {};
    char** versions[6];
    const int count = KindVersions(agent, kind, versions);
    if (ok && kind == IMPS_ENT_STORE_ENT) {
        char* owner = r.String();
        // The ent file belongs to one enterprise: if the owner text differs from the agent's eid,
        // or either is missing, the file is refused.
        ok = owner != nullptr && agent != nullptr && agent->eid != nullptr &&
             std::strcmp(owner, agent->eid) == 0;
        imps_free(owner);
    }
    // Taken from the kind and not from count, because the texts are in the file even when there is
    // no agent to receive them; skipping them would shift the groups and persons.
    const int header_count = kind == IMPS_ENT_STORE_ENT ? 6 : 2;
    for (int i = 0; ok && i < header_count; ++i) {
        header[i] = r.String();
    }
    ok = ok && !r.short_read && imps_ent_contacts_read(store, &in) == 0;
    if (ok) {
        // Every file this store writes ends with the trailer; without it the file was cut or damaged.
        imps_stream_reader t{&in};
        const uint16_t trailer_version = t.U16();
        const uint16_t trailer_magic = t.U16();
        ok =
            !t.short_read && trailer_version == IMPS_ENT_FILE_VERSION && trailer_magic == IMPS_ENT_FILE_MAGIC;
    }
    imps_stream_close(&in);
    if (ok) {
        // Hands each text over to the agent and clears the local pointer so that the loop below
        // does not free it. Versions move only now, when the lists they describe are in the store.
        for (int i = 0; i < count && i < header_count; ++i) {
            imps_str_free(versions[i]);
            *versions[i] = header[i];
            header[i] = nullptr;
        }
    } else {
        imps_debug("imps_ent_contacts_load, refused file %s\n", imps_str(path));
        // Removes whatever was read before the failure, so a refused file leaves an empty store
        // and not half a directory.
        imps_ent_contacts_clear_groups(store);
        imps_ent_contacts_clear_buddies(store);
    }
    for (char* text : header) {
        imps_free(text);
    }
    // A version without its list would make the server send only later changes. A refused file
    // therefore clears the list versions, and so does an ent file that is valid but holds no
    // person.
    if (!ok || (kind == IMPS_ENT_STORE_ENT && store->buddy_count == 0)) {
        ForgetVersions(agent, kind);
    }
}

// Writes header, content and trailer in the order that imps_ent_contacts_load checks. Returns -1
// when there is nothing to write with, the data does not fit or the file cannot be opened.
int imps_ent_contacts_save(imps_ent_contacts* store, int kind, void* buffer, int size, const char* path) {
    if (store == nullptr || buffer == nullptr || size <= 0) {
        return -1;
    }
    imps_agent* agent = store->agent;
    // An ent list that is still arriving is not saved; otherwise the next start would take a
    // partial list for the full one. The test also guarantees an agent for the owner text below.
    if (kind == IMPS_ENT_STORE_ENT && (agent == nullptr || !agent->ent_info_complete)) {
        return -1;
    }
    char** versions[6];
    const int count = KindVersions(agent, kind, versions);
    // All lengths are checked before the stream is opened for writing, so a text that is too long
    // leaves an earlier file as it was.
    bool fits = imps_ent_contacts_fits_file(store) && (agent == nullptr || Fits(agent->eid));
    for (int i = 0; i < count; ++i) {
        fits = fits && Fits(*versions[i]);
    }
    if (!fits) {
        imps_debug("imps_ent_contacts_save, a text does not fit the file: %s not saved\n", imps_str(path));
        return -1;
    }
    imps_stream out;
    imps_stream_init(&out, buffer, size);
    imps_stream_open(&out, IMPS_STREAM_WRITE, path);
    if (!imps_stream_is_open(&out)) {
        return -1;
    }
    imps_stream_put_u16(&out, IMPS_ENT_FILE_MAGIC);
    imps_stream_put_u16(&out, IMPS_ENT_FILE_VERSION);
    if (kind == IMPS_ENT_STORE_ENT) {
        // The owner comes before the version texts and only in this kind of file; load compares it
        // with the eid of the agent then in use.
        imps_stream_put_string(&out, agent->eid);
    }
    const int header_count = kind == IMPS_ENT_STORE_ENT ? 6 : 2;
    for (int i = 0; i < header_count; ++i) {
        // Without an agent, null texts fill the places, so the header has the same number of texts
        // for a kind in every case.
        imps_stream_put_string(&out, i < count ? *versions[i] : nullptr);
    }
    // The result needs no check: store and stream are present, and the fit was tested above, which
    // are the only grounds on which it refuses.
    imps_ent_contacts_write(store, &out);
    // The trailer repeats the two header numbers in reverse order, version before magic, and load
    // expects them that way round. It has to be the last thing written, as it shows that the file
    // is complete.
    imps_stream_put_u16(&out, IMPS_ENT_FILE_VERSION);
    imps_stream_put_u16(&out, IMPS_ENT_FILE_MAGIC);
    imps_stream_close(&out);
    return 0;
}

}  // extern "C"

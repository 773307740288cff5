/*
 * Creates, edits and frees the records of persons and departments, and keeps the counts of the
 * store they are made for. A person's departments take one of three forms, picked by did_mode: 0
 * for none, 1 for a single pair in did and order_id, 2 for two or more pairs in parallel heap
 * arrays. Adding and removing departments moves a person between these forms and the readers
 * branch on the mode, so mode, count and arrays have to change together. The last part asks the
 * server for the enterprise-wide powers and copies the reply into the agent.
 */
#include "pylink/imps/imps_ent.h"

#include "pylink/imps/imps_contacts.h"
#include "pylink/imps/imps_handlers.h"
#include "pylink/imps/imps_internal.h"
#include "pylink/imps/imps_util.h"

#include <cstdlib>
#include <cstring>

namespace {

// Keeps only the low 8 bits of the parsed number: "7" gives 7, "300" gives 300 - 256 = 44. Null
// and text without leading digits both give 0, so a setter built on this cannot tell a missing
// value from a zero.
uint8_t Number(const char* text) {
    return text != nullptr ? static_cast<uint8_t>(std::atoi(text)) : 0;
}

#define IMPS_ENT_TEXT_MEMBER(field) &imps_ent_buddy::field,
// Built from the same field list as the accessors, so a text added to IMPS_ENT_TEXT_FIELDS is also
// released by imps_ent_buddy_free without a change there.
char* imps_ent_buddy::*const kTexts[] = {IMPS_ENT_TEXT_FIELDS(IMPS_ENT_TEXT_MEMBER)};
#undef IMPS_ENT_TEXT_MEMBER

// Leaves did_mode alone: a caller that keeps the person must set the mode itself, since mode 2
// with null arrays would break the readers. The capacity goes back to 0 so that a later Grow
// allocates again.
void FreeDeptLists(imps_ent_buddy* p) {
    imps_free(p->dids);
    imps_free(p->order_ids);
    p->dids = nullptr;
    p->order_ids = nullptr;
    p->dept_count = 0;
    p->dept_capacity = 0;
}

// Works on the arrays only, so it gives a meaningful answer only in mode 2; in mode 1 dept_count
// is 0 and the result is -1 even for the person's own department.
int FindDid(const imps_ent_buddy* p, int32_t did) {
    for (int i = 0; i < p->dept_count; ++i) {
        if (p->dids[i] == did) {
            return i;
        }
    }
    return -1;
}

// Replaces both arrays or neither. The new blocks are allocated before the old ones are touched,
// so a failed allocation returns false with the person's departments as they were.
bool Grow(imps_ent_buddy* p, int capacity) {
    if (capacity <= p->dept_capacity) {
        return true;
    }
    auto* dids = static_cast<int32_t*>(imps_malloc(sizeof(int32_t) * static_cast<size_t>(capacity)));
    auto* orders = static_cast<int32_t*>(imps_malloc(sizeof(int32_t) * static_cast<size_t>(capacity)));
    if (dids == nullptr || orders == nullptr) {
        imps_free(dids);
        imps_free(orders);
        return false;
    }
    // On the step from mode 1 to mode 2 the old arrays are null and the count is 0, so there is
    // nothing to copy; the caller fills in the first two pairs.
    if (p->dept_count > 0) {
        std::memcpy(dids, p->dids, sizeof(int32_t) * static_cast<size_t>(p->dept_count));
        std::memcpy(orders, p->order_ids, sizeof(int32_t) * static_cast<size_t>(p->dept_count));
    }
    imps_free(p->dids);
    imps_free(p->order_ids);
    p->dids = dids;
    p->order_ids = orders;
    p->dept_capacity = capacity;
    return true;
}

}  // namespace

extern "C" {

const char kImpsUnassignedDeptName[] = "未分配部门";

// Makes a person with no departments and counts it in the store, but does not link it into the
// list or the map. Only a few fields are set here, and imps_ent_buddy_add_dept reads did_mode
// straight away, so this relies on imps_malloc handing out zeroed memory.
imps_ent_buddy* imps_ent_buddy_new(imps_ent_contacts* store, const char* jid) {
    const char* j = imps_str(jid);
    const size_t n = std::strlen(j);
    // One block holds the record and, right behind it, the jid with its terminating zero. The jid
    // therefore lives and dies with the record and must not be freed or replaced on its own.
    auto* p = static_cast<imps_ent_buddy*>(imps_malloc(sizeof(imps_ent_buddy) + n + 1));
    if (p == nullptr) {
        return nullptr;
    }
    char* copy = reinterpret_cast<char*>(p + 1);
    std::memcpy(copy, j, n + 1);
    p->jid = copy;
    p->permission_to = {4, 4, 4, 4};
    imps_agent* agent = store != nullptr ? store->agent : nullptr;
    // The user's own record, or a record made without an agent, gets 1 in all four places. While
    // the agent's jid is still null no record counts as the user's own.
    if (agent == nullptr || (agent->jid != nullptr && std::strcmp(agent->jid, j) == 0)) {
        p->permission_from = {1, 1, 1, 1};
    } else {
        // Another person starts from the low byte of the enterprise permission, except for the
        // last place: a corp_pmt of 0x0104 gives {4, 4, 4, 1}.
        const auto low = static_cast<uint8_t>(agent->corp_pmt & 0xFF);
        p->permission_from = {low, low, low, 1};
    }
    if (store != nullptr) {
        ++store->buddy_count;
    }
    return p;
}

imps_ent_buddy* imps_ent_buddy_new_in_dept(imps_ent_contacts* store, const char* jid, int32_t did,
                                           int32_t order_id) {
    imps_ent_buddy* p = imps_ent_buddy_new(store, jid);
    if (p != nullptr) {
        imps_ent_buddy_add_dept(p, did, order_id);
    }
    return p;
}

// Does not take the person out of the list or the map, so a linked person must go through
// imps_ent_contacts_unlink_buddy instead. The jid needs no release of its own because it sits in
// the same block.
void imps_ent_buddy_free(imps_ent_contacts* store, imps_ent_buddy* p) {
    if (p == nullptr) {
        return;
    }
    for (char* imps_ent_buddy::*field : kTexts) {
        imps_str_free(&(p->*field));
    }
    FreeDeptLists(p);
    imps_free(p);
    // The test for zero keeps the unsigned count from wrapping to its largest value.
    if (store != nullptr && store->buddy_count > 0) {
        --store->buddy_count;
    }
}

// Adds a pair, or only refreshes the order id when the department is already listed, so no did
// occurs twice. For example, adding 5, 9 and 12 to a new person goes from mode 0 to mode 1 with
// did 5, then to mode 2 with arrays of capacity 2, and then doubles the capacity to 4.
void imps_ent_buddy_add_dept(imps_ent_buddy* p, int32_t did, int32_t order_id) {
    if (p == nullptr) {
        return;
    }
    if (p->did_mode == 0) {
        p->did = did;
        p->order_id = order_id;
        p->did_mode = 1;
        return;
    }
    if (p->did_mode == 1) {
        if (p->did == did) {
            p->order_id = order_id;
            return;
        }
        // If memory runs out the person stays in mode 1 with the first department, and the new one
        // is dropped without a report.
        if (!Grow(p, 2)) {
            return;
        }
        // The single pair moves to index 0, so the order in which departments were added is kept.
        // From here on the arrays count and did and order_id are stale until the person returns to
        // mode 1.
        p->dids[0] = p->did;
        p->order_ids[0] = p->order_id;
        p->dids[1] = did;
        p->order_ids[1] = order_id;
        p->dept_count = 2;
        p->did_mode = 2;
        return;
    }
    const int at = FindDid(p, did);
    if (at >= 0) {
        p->order_ids[at] = order_id;
        return;
    }
    // Doubling is enough because mode 2 is entered only with a capacity of 2, so the capacity is
    // not 0 here.
    if (p->dept_count == p->dept_capacity && !Grow(p, p->dept_capacity * 2)) {
        return;
    }
    p->dids[p->dept_count] = did;
    p->order_ids[p->dept_count] = order_id;
    ++p->dept_count;
}

// Returns 0 when the department was listed and -1 otherwise. Removing the only department leaves
// the person alive in mode 0; freeing it is up to the caller.
int imps_ent_buddy_remove_dept(imps_ent_buddy* p, int32_t did) {
    if (p == nullptr) {
        return -1;
    }
    if (p->did_mode == 1 && p->did == did) {
        p->did_mode = 0;
        p->did = 0;
        p->order_id = 0;
        return 0;
    }
    if (p->did_mode != 2) {
        return -1;
    }
    const int at = FindDid(p, did);
    if (at < 0) {
        return -1;
    }
    // Closes the gap by shifting both arrays together, which keeps each order id beside its did
    // and the remaining pairs in order.
    for (int i = at; i + 1 < p->dept_count; ++i) {
        p->dids[i] = p->dids[i + 1];
        p->order_ids[i] = p->order_ids[i + 1];
    }
    --p->dept_count;
    // Mode 2 means at least two pairs, so a single survivor moves back to the plain fields. With
    // dids {5, 9}, removing 5 leaves 9, which is copied to did before the arrays are freed; the
    // other order would read released memory.
    if (p->dept_count == 1) {
        p->did = p->dids[0];
        p->order_id = p->order_ids[0];
        FreeDeptLists(p);
        p->did_mode = 1;
    }
    return 0;
}

// Gives 0 for a null person, an index out of range and mode 0, so 0 is no proof of a department
// with id 0. In mode 1 the index is ignored.
int32_t imps_ent_buddy_get_dids(const imps_ent_buddy* p, int index) {
    if (p == nullptr) {
        return 0;
    }
    if (p->did_mode == 2) {
        return index >= 0 && index < p->dept_count ? p->dids[index] : 0;
    }
    return p->did_mode == 1 ? p->did : 0;
}

// Gives 1 in mode 0 and for null as well; a loop up to this count then sees a single department id
// 0. Code that must tell "none" from "one" has to look at did_mode.
int imps_ent_buddy_get_did_count(const imps_ent_buddy* p) {
    return p != nullptr && p->did_mode == 2 ? p->dept_count : 1;
}

// Searches by department only in mode 2, where an unlisted one gives -1. In the other modes did is
// not compared and the single order id is returned.
int32_t imps_ent_buddy_get_order_id(const imps_ent_buddy* p, int32_t did) {
    if (p == nullptr) {
        return -1;
    }
    if (p->did_mode != 2) {
        return p->order_id;
    }
    const int at = FindDid(p, did);
    return at >= 0 ? p->order_ids[at] : -1;
}

int32_t imps_ent_buddy_get_order_id_at(const imps_ent_buddy* p, int index) {
    if (p == nullptr) {
        return 0;
    }
    if (p->did_mode == 2) {
        return index >= 0 && index < p->dept_count ? p->order_ids[index] : 0;
    }
    return p->order_id;
}

// Department id -1 stands for the unassigned department. Mode 0 does not count as unassigned: the
// person must carry the id -1 explicitly.
int imps_ent_buddy_in_unassigned(const imps_ent_buddy* p) {
    if (p == nullptr || p->did_mode == 0) {
        return 0;
    }
    if (p->did_mode == 1) {
        return p->did == -1 ? 1 : 0;
    }
    return FindDid(p, -1) >= 0 ? 1 : 0;
}

// Picks the first text that is not null, in an order set by buddy_type: nickname then name for 0;
// name, tid, then email for 1 and 2. An empty text counts as present and ends the search. Other
// types have no display name and give null.
const char* imps_ent_buddy_get_display_name(const imps_ent_buddy* p) {
    if (p == nullptr) {
        return nullptr;
    }
    if (p->buddy_type == 0) {
        return p->nickname != nullptr ? p->nickname : p->name;
    }
    if (p->buddy_type == 1 || p->buddy_type == 2) {
        return p->name != nullptr ? p->name : p->tid != nullptr ? p->tid : p->email;
    }
    return nullptr;
}

uint8_t imps_ent_buddy_get_buddy_type(const imps_ent_buddy* p) {
    return p != nullptr ? p->buddy_type : 0;
}
void imps_ent_buddy_set_buddy_type(imps_ent_buddy* p, uint8_t value) {
    if (p != nullptr) {
        p->buddy_type = value;
    }
}
uint8_t imps_ent_buddy_get_presence(const imps_ent_buddy* p) {
    return p != nullptr ? p->presence : 0;
}
void imps_ent_buddy_set_presence(imps_ent_buddy* p, uint8_t value) {
    if (p != nullptr) {
        p->presence = value;
    }
}
uint8_t imps_ent_buddy_service_status(const imps_ent_buddy* p) {
    return p != nullptr ? p->service_status : 0;
}
void imps_ent_buddy_set_service_status(imps_ent_buddy* p, const char* text) {
    if (p != nullptr) {
        p->service_status = Number(text);
    }
}
uint8_t imps_ent_buddy_get_prs_device(const imps_ent_buddy* p) {
    return p != nullptr ? p->device : 0;
}
uint8_t imps_ent_buddy_get_type(const imps_ent_buddy* p) {
    return p != nullptr ? p->type : 0;
}
void imps_ent_buddy_set_type(imps_ent_buddy* p, const char* text) {
    if (p != nullptr) {
        p->type = Number(text);
    }
}
uint8_t imps_ent_buddy_get_dept_admin(const imps_ent_buddy* p) {
    return p != nullptr ? p->dept_admin : 0;
}
void imps_ent_buddy_set_dept_admin(imps_ent_buddy* p, const char* text) {
    if (p != nullptr) {
        p->dept_admin = Number(text);
    }
}
uint8_t imps_ent_buddy_get_block(const imps_ent_buddy* p) {
    return p != nullptr ? p->block : 0;
}
void imps_ent_buddy_set_block(imps_ent_buddy* p, const char* text) {
    if (p != nullptr) {
        p->block = Number(text);
    }
}
uint8_t imps_ent_buddy_get_relation(const imps_ent_buddy* p) {
    return p != nullptr ? p->relation : 0;
}
void imps_ent_buddy_set_relation(imps_ent_buddy* p, uint8_t value) {
    if (p != nullptr) {
        p->relation = value;
    }
}
uint8_t imps_ent_buddy_is_superior(const imps_ent_buddy* p) {
    return p != nullptr ? p->superior : 0;
}
void imps_ent_buddy_set_superior(imps_ent_buddy* p, uint8_t value) {
    if (p != nullptr) {
        p->superior = value;
    }
}
uint32_t imps_ent_buddy_get_caps(const imps_ent_buddy* p) {
    return p != nullptr ? p->caps : 0;
}
// Bit 0 of caps is this capability and bit 1 is the poc one: caps 2 gives 0 here and 1 in
// imps_ent_buddy_get_prs_cap_poc, caps 3 gives 1 in both.
int imps_ent_buddy_get_prs_cap_tp(const imps_ent_buddy* p) {
    return p != nullptr ? (p->caps & 1) : 0;
}
int imps_ent_buddy_get_prs_cap_poc(const imps_ent_buddy* p) {
    return p != nullptr ? ((p->caps >> 1) & 1) : 0;
}
void imps_ent_buddy_set_max_file_size(imps_ent_buddy* p, const char* text) {
    if (p != nullptr) {
        p->max_file_size = text != nullptr ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 0;
    }
}
const char* imps_ent_buddy_get_jid(const imps_ent_buddy* p) {
    return p != nullptr ? p->jid : nullptr;
}

// One getter and one setter per text. The getter returns the record's own pointer, while the
// setter hands the field's address to imps_text_replace so that the field itself can be changed.
#define IMPS_ENT_TEXT_FIELD(field)                                         \
    const char* imps_ent_buddy_get_##field(const imps_ent_buddy* p) {      \
        return p != nullptr ? p->field : nullptr;                          \
    }                                                                      \
    void imps_ent_buddy_set_##field(imps_ent_buddy* p, const char* text) { \
        if (p != nullptr) {                                                \
            imps_text_replace(&p->field, text);                            \
        }                                                                  \
    }
IMPS_ENT_TEXT_FIELDS(IMPS_ENT_TEXT_FIELD)
#undef IMPS_ENT_TEXT_FIELD

imps_permission* imps_ent_buddy_get_permission_to(imps_ent_buddy* p) {
    return p != nullptr ? &p->permission_to : nullptr;
}
imps_permission* imps_ent_buddy_get_permission_from(imps_ent_buddy* p) {
    return p != nullptr ? &p->permission_from : nullptr;
}
imps_ent_buddy* imps_ent_buddy_get_next(const imps_ent_buddy* p) {
    return p != nullptr ? p->next : nullptr;
}

// A null person has device 0, so the imps_term helpers are asked about 0 and the letter tests
// below are simply false.
int imps_ent_buddy_is_term_pc(const imps_ent_buddy* p) {
    return imps_term_is_pc(imps_ent_buddy_get_prs_device(p));
}
int imps_ent_buddy_is_term_symbian(const imps_ent_buddy* p) {
    return imps_term_is_symbian(imps_ent_buddy_get_prs_device(p));
}
int imps_ent_buddy_is_term_ppc(const imps_ent_buddy* p) {
    return imps_term_is_ppc(imps_ent_buddy_get_prs_device(p));
}
int imps_ent_buddy_is_term_kjava(const imps_ent_buddy* p) {
    return imps_term_is_kjava(imps_ent_buddy_get_prs_device(p));
}
// The device code is a letter stored as a byte, and its case matters: 'P' matches here, 'p' does
// not.
int imps_ent_buddy_is_term_sms(const imps_ent_buddy* p) {
    return imps_ent_buddy_get_prs_device(p) == 'P';
}
int imps_ent_buddy_is_term_wap(const imps_ent_buddy* p) {
    return imps_ent_buddy_get_prs_device(p) == 'F';
}
int imps_ent_buddy_is_term_web(const imps_ent_buddy* p) {
    return imps_ent_buddy_get_prs_device(p) == 'G';
}
int imps_ent_buddy_is_term_other(const imps_ent_buddy* p) {
    return imps_ent_buddy_get_prs_device(p) == 'c';
}
int imps_ent_buddy_is_sms_reachable(const imps_ent_buddy* p) {
    return p != nullptr && p->type == 0 && p->service_status == 1 ? 1 : 0;
}
int imps_ent_buddy_is_operator_user(const imps_ent_buddy* p) {
    return p != nullptr && p->type == 0 ? 1 : 0;
}

// A group is returned only with its own copy of the name; if the copy fails the record is freed
// and the store's count stays unchanged. The members array is not created here.
imps_ent_group* imps_ent_group_new(imps_ent_contacts* store, const char* name) {
    auto* g = static_cast<imps_ent_group*>(imps_malloc(sizeof(imps_ent_group)));
    if (g == nullptr) {
        return nullptr;
    }
    g->name = imps_strdup(imps_str(name));
    if (g->name == nullptr) {
        imps_free(g);
        return nullptr;
    }
    if (store != nullptr) {
        ++store->group_count;
    }
    return g;
}

imps_ent_group* imps_ent_group_new_with_ids(imps_ent_contacts* store, const char* name, int32_t id,
                                            int32_t super_id) {
    // Id -1 overrides the name passed in, so the unassigned department has the same name whether
    // it comes from a server answer, a file or the code.
    imps_ent_group* g = imps_ent_group_new(store, id == -1 ? kImpsUnassignedDeptName : name);
    if (g != nullptr) {
        g->id = id;
        g->super_id = super_id;
    }
    return g;
}

void imps_ent_group_free(imps_ent_contacts* store, imps_ent_group* g) {
    if (g == nullptr) {
        return;
    }
    imps_str_free(&g->name);
    imps_str_free(&g->gbcode);
    imps_array_free(&g->members);
    imps_free(g);
    if (store != nullptr && store->group_count > 0) {
        --store->group_count;
    }
}

const char* imps_ent_group_get_group_name(const imps_ent_group* g) {
    return g != nullptr ? g->name : nullptr;
}
// Null is ignored rather than stored, which keeps the rule from imps_ent_group_new that a group
// has a name. The gbcode may be null and has no such check.
void imps_ent_group_set_group_name(imps_ent_group* g, const char* name) {
    if (g != nullptr && name != nullptr) {
        imps_str_set(&g->name, name);
    }
}
const char* imps_ent_group_get_gbcode(const imps_ent_group* g) {
    return g != nullptr ? g->gbcode : nullptr;
}
void imps_ent_group_set_gbcode(imps_ent_group* g, const char* text) {
    if (g != nullptr) {
        imps_text_replace(&g->gbcode, text);
    }
}
int32_t imps_ent_group_get_order_id(const imps_ent_group* g) {
    return g != nullptr ? g->order_id : 0;
}
uint8_t imps_ent_group_get_group_type(const imps_ent_group* g) {
    return g != nullptr ? g->group_type : 0;
}
void imps_ent_group_set_group_type(imps_ent_group* g, uint8_t value) {
    if (g != nullptr) {
        g->group_type = value;
    }
}
// The array is tested first because a new group has none; such a group counts as empty.
int imps_ent_group_get_buddy_count(const imps_ent_group* g) {
    return g != nullptr && imps_array_is_created(&g->members) ? g->members.count : 0;
}
imps_ent_buddy* imps_ent_group_get_buddy_by_index(const imps_ent_group* g, int index) {
    if (g == nullptr || !imps_array_is_created(&g->members) || index < 0 || index >= g->members.count) {
        return nullptr;
    }
    return static_cast<imps_ent_buddy*>(imps_array_get(&g->members, index));
}

void imps_permission_init_all(imps_permission* permission) {
    if (permission != nullptr) {
        *permission = {1, 1, 1, 1};
    }
}

void imps_glbpower_init(imps_glbpower* power) {
    if (power != nullptr) {
        *power = {1, 0, 0, 1};
    }
}

namespace {

// Builds the request on a stack obtained afresh from the agent and returns what imps_agent_send
// returns, or -1 when there is no agent or no stack. The answer is not waited for.
int SendQuery(imps_agent* agent, const char* ns) {
    if (agent == nullptr) {
        return -1;
    }
    ikstack* stack = imps_agent_fresh_stack(agent);
    if (stack == nullptr) {
        return -1;
    }
    return imps_agent_send(agent, 0, imps_make_iq(IMPS_TYPE_GET, ns, stack));
}

}  // namespace

int imps_send_glbpower_query(imps_agent* agent) {
    return SendQuery(agent, "jabber:iq:glbpower");
}
int imps_send_eglbpmt_query(imps_agent* agent) {
    return SendQuery(agent, "jabber:iq:eglbpmt");
}

// Updates only the powers whose element is in the reply; the others keep their earlier values. A
// reply with only "meet" set to 0 changes glbpower.meet and nothing else. Text that is not a
// number is stored as 0.
int imps_handle_glbpower(void* user, imps_packet* pak) {
    auto* agent = static_cast<imps_agent*>(user);
    if (agent == nullptr || pak == nullptr || pak->query == nullptr) {
        return 0;
    }
    struct {
        const char* name;
        uint32_t* value;
    } fields[] = {{"meet", &agent->glbpower.meet},
                  {"secretvcard", &agent->glbpower.secret_vcard},
                  {"avoiddisturb", &agent->glbpower.avoid_disturb},
                  {"plus", &agent->glbpower.plus}};
    for (const auto& f : fields) {
        const char* text = iks_find_cdata(pak->query, f.name);
        if (text != nullptr) {
            *f.value = static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
        }
    }
    // Sent even if no value changed. The listener gets a pointer to the agent's own record, not a
    // copy, so the values must be written before this call.
    imps_notify(agent, 76, &agent->glbpower);
    return 0;
}

imps_permission* imps_agent_get_ent_global_permission(imps_agent* agent) {
    return agent != nullptr ? &agent->ent_global_permission : nullptr;
}
imps_glbpower* imps_get_ent_global_power(imps_agent* agent) {
    return agent != nullptr ? &agent->glbpower : nullptr;
}

}  // extern "C"

// Persons and departments of the enterprise directories, their permission records and the enterprise-wide
// powers. The stores that hold them are in imps_ent_contacts.h.
#pragma once

#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_records.h"

extern "C" {

// Name of the department with id -1.
extern const char kImpsUnassignedDeptName[];

// The caller holds the new person until it is linked into a store. The store may be null, in which
// case nothing is counted; null comes back when memory runs out.
imps_ent_buddy* imps_ent_buddy_new(imps_ent_contacts* store, const char* jid);
// The same, with one department already set, so the person starts in mode 1.
imps_ent_buddy* imps_ent_buddy_new_in_dept(imps_ent_contacts* store, const char* jid, int32_t did,
                                           int32_t order_id);
// Pass the store the person was created with, or its count no longer agrees with its persons.
void imps_ent_buddy_free(imps_ent_contacts* store, imps_ent_buddy* person);
// Reports nothing: to learn whether a department was really added, ask afterwards for the did
// count or the order id.
void imps_ent_buddy_add_dept(imps_ent_buddy* person, int32_t did, int32_t order_id);
// After a 0 result check did_mode, as imps_ent_contacts_update_buddy does: it unlinks a person
// whose mode has dropped to 0.
int imps_ent_buddy_remove_dept(imps_ent_buddy* person, int32_t did);
int32_t imps_ent_buddy_get_dids(const imps_ent_buddy* person, int index);
int imps_ent_buddy_get_did_count(const imps_ent_buddy* person);
// A null person gives -1 here but 0 in imps_ent_buddy_get_order_id_at.
int32_t imps_ent_buddy_get_order_id(const imps_ent_buddy* person, int32_t did);
// The order id of the pair at an index (the single value outside mode 2).
int32_t imps_ent_buddy_get_order_id_at(const imps_ent_buddy* person, int index);
int imps_ent_buddy_in_unassigned(const imps_ent_buddy* person);
// The text belongs to the person: do not free it, and do not keep it past a change of that field
// or the end of the person.
const char* imps_ent_buddy_get_display_name(const imps_ent_buddy* person);

uint8_t imps_ent_buddy_get_buddy_type(const imps_ent_buddy* p);
void imps_ent_buddy_set_buddy_type(imps_ent_buddy* p, uint8_t value);
uint8_t imps_ent_buddy_get_presence(const imps_ent_buddy* p);
void imps_ent_buddy_set_presence(imps_ent_buddy* p, uint8_t value);
uint8_t imps_ent_buddy_service_status(const imps_ent_buddy* p);
// The setters that take text parse a decimal number and keep one byte of it; null stores 0.
void imps_ent_buddy_set_service_status(imps_ent_buddy* p, const char* text);
uint8_t imps_ent_buddy_get_prs_device(const imps_ent_buddy* p);
uint8_t imps_ent_buddy_get_type(const imps_ent_buddy* p);
// Type 0 is what imps_ent_buddy_is_operator_user looks for, so null text makes the person an
// operator user.
void imps_ent_buddy_set_type(imps_ent_buddy* p, const char* text);
uint8_t imps_ent_buddy_get_dept_admin(const imps_ent_buddy* p);
void imps_ent_buddy_set_dept_admin(imps_ent_buddy* p, const char* text);
uint8_t imps_ent_buddy_get_block(const imps_ent_buddy* p);
void imps_ent_buddy_set_block(imps_ent_buddy* p, const char* text);
uint8_t imps_ent_buddy_get_relation(const imps_ent_buddy* p);
void imps_ent_buddy_set_relation(imps_ent_buddy* p, uint8_t value);
uint8_t imps_ent_buddy_is_superior(const imps_ent_buddy* p);
void imps_ent_buddy_set_superior(imps_ent_buddy* p, uint8_t value);
uint32_t imps_ent_buddy_get_caps(const imps_ent_buddy* p);
int imps_ent_buddy_get_prs_cap_tp(const imps_ent_buddy* p);
int imps_ent_buddy_get_prs_cap_poc(const imps_ent_buddy* p);
void imps_ent_buddy_set_max_file_size(imps_ent_buddy* p, const char* text);
// There is no setter: the jid is fixed at creation and is also the person's key in the store's
// map.
const char* imps_ent_buddy_get_jid(const imps_ent_buddy* p);

// The person's owned texts, each with a getter and a setter (imps_ent_buddy_get_fid, ..._set_fid).
// clang-format off
#define IMPS_ENT_TEXT_FIELDS(X)                                                                   \
    X(fid) X(tid) X(wid) X(pool) X(gbcode) X(nickname) X(portrait) X(impresa) X(status) X(name) \
    X(email) X(title) X(remark) X(eid) X(desk_tel) X(other_tel) X(corp) X(ims_user)
// clang-format on

#define IMPS_ENT_TEXT_ACCESSORS(field)                               \
    const char* imps_ent_buddy_get_##field(const imps_ent_buddy* p); \
    void imps_ent_buddy_set_##field(imps_ent_buddy* p, const char* text);
// Adding a name to the list declares and defines its accessors and has it released with the
// person. It does not put the text in the saved file, whose field order is a separate table in
// imps_ent_contacts.cpp.
IMPS_ENT_TEXT_FIELDS(IMPS_ENT_TEXT_ACCESSORS)
#undef IMPS_ENT_TEXT_ACCESSORS

imps_permission* imps_ent_buddy_get_permission_to(imps_ent_buddy* p);
// Both permission getters return a pointer into the person, so writing through it changes the
// record, and it ends with the person.
imps_permission* imps_ent_buddy_get_permission_from(imps_ent_buddy* p);
// Read the next person before unlinking this one, because unlinking frees it.
imps_ent_buddy* imps_ent_buddy_get_next(const imps_ent_buddy* p);

int imps_ent_buddy_is_term_pc(const imps_ent_buddy* p);
int imps_ent_buddy_is_term_symbian(const imps_ent_buddy* p);
int imps_ent_buddy_is_term_ppc(const imps_ent_buddy* p);
int imps_ent_buddy_is_term_kjava(const imps_ent_buddy* p);
int imps_ent_buddy_is_term_sms(const imps_ent_buddy* p);
int imps_ent_buddy_is_term_wap(const imps_ent_buddy* p);
int imps_ent_buddy_is_term_web(const imps_ent_buddy* p);
int imps_ent_buddy_is_term_other(const imps_ent_buddy* p);
// Reachable by SMS: the operator's network and service status 1.
int imps_ent_buddy_is_sms_reachable(const imps_ent_buddy* p);
// Looks at the type alone; the SMS test above also needs the service status.
int imps_ent_buddy_is_operator_user(const imps_ent_buddy* p);

imps_ent_group* imps_ent_group_new(imps_ent_contacts* store, const char* name);
// The id must be final before the group goes into a store, which files the group under it.
imps_ent_group* imps_ent_group_new_with_ids(imps_ent_contacts* store, const char* name, int32_t id,
                                            int32_t super_id);
void imps_ent_group_free(imps_ent_contacts* store, imps_ent_group* group);
const char* imps_ent_group_get_group_name(const imps_ent_group* g);
void imps_ent_group_set_group_name(imps_ent_group* g, const char* name);
const char* imps_ent_group_get_gbcode(const imps_ent_group* g);
void imps_ent_group_set_gbcode(imps_ent_group* g, const char* text);
int32_t imps_ent_group_get_order_id(const imps_ent_group* g);
uint8_t imps_ent_group_get_group_type(const imps_ent_group* g);
void imps_ent_group_set_group_type(imps_ent_group* g, uint8_t value);
// Use it as the bound for imps_ent_group_get_buddy_by_index, which gives null outside 0 to count -
// 1.
int imps_ent_group_get_buddy_count(const imps_ent_group* g);
imps_ent_buddy* imps_ent_group_get_buddy_by_index(const imps_ent_group* g, int index);

void imps_permission_init_all(imps_permission* permission);
void imps_glbpower_init(imps_glbpower* power);
// Returns before the powers are known; they are filled in by imps_handle_glbpower.
int imps_send_glbpower_query(imps_agent* agent);
int imps_send_eglbpmt_query(imps_agent* agent);
// These two return pointers into the agent, valid as long as it lives and not to be freed.
imps_permission* imps_agent_get_ent_global_permission(imps_agent* agent);
imps_glbpower* imps_get_ent_global_power(imps_agent* agent);

}  // extern "C"

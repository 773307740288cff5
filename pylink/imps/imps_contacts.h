// The two contact lists of an agent: groups in the order they were added, entries filing shared buddies,
// marks, counts and the host's list callbacks. Everything runs on the host's calling thread.
#pragma once

#include "pylink/imps/imps_records.h"

extern "C" {

// Buddy flags (the host's BuddyFlag) and group flags (GroupFlag).
enum {
    IMPS_BUDDY_FRIEND = 1,
    IMPS_BUDDY_STRANGER = 2,
    IMPS_BUDDY_BLOCKED = 4,
    IMPS_BUDDY_PENDING = 8,
    IMPS_BUDDY_REJECT = 64,
};
enum {
    IMPS_GROUP_DEFAULT = 2,
    IMPS_GROUP_CUSTOM = 3,
    IMPS_GROUP_CHANNEL = 4,
    IMPS_GROUP_BLACKLIST = 8,
    IMPS_GROUP_STRANGERS = 16,
    IMPS_GROUP_OTHER = 17,
};

// Name of the default group (id 0).
extern const char kImpsDefaultGroupName[];

// Buddies and entries.
imps_buddy_ref* imps_buddy_new(const char* jid, const char* localname, uint8_t client_type);
imps_buddy_ref* imps_buddy_ref_new(imps_buddy* buddy);
void imps_buddy_ref_free(imps_buddy_ref* ref);
void imps_buddy_release(imps_buddy* buddy);
void imps_buddy_derive_ids(imps_buddy_ref* ref);
void imps_buddy_apply_subscription(imps_buddy* buddy, const char* subscription, const char* ask,
                                   const char* block);

uint8_t imps_buddy_get_mark(const imps_buddy_ref* ref);
void imps_buddy_ref_set_mark(imps_buddy_ref* ref, uint8_t mark);
void imps_buddy_toggle_mark(imps_buddy_ref* ref);
uint8_t imps_buddy_get_presence(const imps_buddy_ref* ref);
void imps_buddy_set_presence(imps_buddy_ref* ref, uint8_t presence);
uint8_t imps_buddy_get_prs_device(const imps_buddy_ref* ref);
void imps_buddy_set_caps(imps_buddy_ref* ref, uint32_t caps, uint8_t device);
uint8_t imps_buddy_get_blocked(const imps_buddy_ref* ref);
uint8_t imps_buddy_service_status(const imps_buddy_ref* ref);
uint8_t imps_buddy_get_client_kind(const imps_buddy_ref* ref);
uint8_t imps_buddy_get_friend_type(const imps_buddy_ref* ref);
void imps_buddy_set_friend_type(imps_buddy_ref* ref, uint8_t type);
uint32_t imps_buddy_get_presence_count(const imps_buddy_ref* ref);
uint32_t imps_buddy_get_flag(const imps_buddy_ref* ref);
int32_t imps_buddy_get_caps(const imps_buddy_ref* ref);
int imps_buddy_get_prs_cap_tp(const imps_buddy_ref* ref);
int imps_buddy_get_prs_cap_poc(const imps_buddy_ref* ref);
uint32_t imps_buddy_get_max_file_size(const imps_buddy_ref* ref);
const char* imps_buddy_get_user_name(const imps_buddy_ref* ref);
const char* imps_buddy_get_fid(const imps_buddy_ref* ref);
const char* imps_buddy_get_tid(const imps_buddy_ref* ref);
void imps_buddy_set_tid(imps_buddy_ref* ref, const char* text);
const char* imps_buddy_get_wid(const imps_buddy_ref* ref);
void imps_buddy_set_wid(imps_buddy_ref* ref, const char* text);
const char* imps_buddy_get_pool(const imps_buddy_ref* ref);
const char* imps_buddy_get_localname(const imps_buddy_ref* ref);
void imps_buddy_set_localname(imps_buddy_ref* ref, const char* text);
const char* imps_buddy_get_gb_code(const imps_buddy_ref* ref);
void imps_buddy_set_gbcode(imps_buddy_ref* ref, const char* text);
const char* imps_buddy_get_original_name(const imps_buddy_ref* ref);
void imps_buddy_set_nickname(imps_buddy_ref* ref, const char* text);
void imps_buddy_set_nick_gbcode(imps_buddy_ref* ref, const char* text);
const char* imps_buddy_get_prs_portrait(const imps_buddy_ref* ref);
void imps_buddy_set_portrait(imps_buddy_ref* ref, const char* text);
const char* imps_buddy_get_prs_impresa(const imps_buddy_ref* ref);
void imps_buddy_set_impresa(imps_buddy_ref* ref, const char* text);
const char* imps_buddy_get_prs_status(const imps_buddy_ref* ref);
void imps_buddy_set_status(imps_buddy_ref* ref, const char* text);
int imps_buddy_get_prs_sms(const imps_buddy_ref* ref);
void imps_buddy_set_sms(imps_buddy_ref* ref, const char* text);
int imps_buddy_get_level(const imps_buddy_ref* ref);
const char* imps_buddy_get_ring_code(const imps_buddy_ref* ref);
const char* imps_buddy_get_ring_name(const imps_buddy_ref* ref);
const char* imps_buddy_get_ring_singer(const imps_buddy_ref* ref);
const char* imps_buddy_get_ring_info(const imps_buddy_ref* ref);
const char* imps_buddy_get_ring_price(const imps_buddy_ref* ref);
const char* imps_buddy_get_ring_prelisten_url(const imps_buddy_ref* ref);
const char* imps_buddy_get_ring_sp(const imps_buddy_ref* ref);
void imps_buddy_set_ring(imps_buddy_ref* ref, const char* code, const char* name, const char* singer,
                         const char* info, const char* price, const char* prelisten_url, const char* sp);
const char* imps_buddy_get_real_name(const imps_buddy_ref* ref);
void imps_buddy_set_realname(imps_buddy_ref* ref, const char* text);
const char* imps_buddy_get_email(const imps_buddy_ref* ref);
void imps_buddy_set_email(imps_buddy_ref* ref, const char* text);
const char* imps_buddy_get_title(const imps_buddy_ref* ref);
void imps_buddy_set_title(imps_buddy_ref* ref, const char* text);
const char* imps_buddy_get_remark(const imps_buddy_ref* ref);
void imps_buddy_set_remark(imps_buddy_ref* ref, const char* text);
const char* imps_buddy_get_desk_tel(const imps_buddy_ref* ref);
void imps_buddy_set_desk_tel(imps_buddy_ref* ref, const char* text);
const char* imps_buddy_get_other_tel(const imps_buddy_ref* ref);
void imps_buddy_set_other_tel(imps_buddy_ref* ref, const char* text);
const char* imps_buddy_get_ims_user(const imps_buddy_ref* ref);
uint8_t imps_buddy_get_dept_admin(const imps_buddy_ref* ref);
uint8_t imps_buddy_is_superior(const imps_buddy_ref* ref);
void imps_buddy_set_superior(imps_buddy_ref* ref, uint8_t value);
// The buddy's copies of its directory person's permissions, or null while it has none.
imps_permission* imps_buddy_get_permission_to(imps_buddy_ref* ref);
imps_permission* imps_buddy_get_permission_from(imps_buddy_ref* ref);
// Copies both records (null for either forgets both).
void imps_buddy_set_permissions(imps_buddy_ref* ref, const imps_permission* to, const imps_permission* from);
int imps_buddy_get_channel_type(const imps_buddy_ref* ref);
int imps_buddy_get_cast_updated(const imps_buddy_ref* ref);
void imps_buddy_clear_cast_updated_flag(imps_buddy_ref* ref);

int imps_buddy_is_term_pc(const imps_buddy_ref* ref);
int imps_buddy_is_term_symbian(const imps_buddy_ref* ref);
int imps_buddy_is_term_ppc(const imps_buddy_ref* ref);
int imps_buddy_is_term_kjava(const imps_buddy_ref* ref);
int imps_buddy_is_term_sms(const imps_buddy_ref* ref);
int imps_buddy_is_term_wap(const imps_buddy_ref* ref);
int imps_buddy_is_term_web(const imps_buddy_ref* ref);
int imps_buddy_is_term_other(const imps_buddy_ref* ref);
// The terminal classes of a device code, shared with the directory persons.
int imps_term_is_pc(uint8_t device);
int imps_term_is_symbian(uint8_t device);
int imps_term_is_ppc(uint8_t device);
int imps_term_is_kjava(uint8_t device);

// Replaces an owned text: a copy of text, or nothing for null.
void imps_text_replace(char** holder, const char* text);
// Copies text into a fixed buffer, cut at a character boundary so that it fits with its terminator.
void imps_text_copy_bounded(char* out, size_t size, const char* text);

// Groups.
imps_group* imps_group_new(const char* name, int32_t id, const char* gbcode, uint8_t client_type);
void imps_group_free(imps_group* group);
imps_buddy_ref* imps_group_find_buddy(const imps_group* group, const char* jid);
void imps_group_set_mark_all(imps_group* group, uint8_t value);
void imps_group_set_mark(imps_group* group, uint8_t value);
void imps_group_clear(imps_group* group);
void imps_group_remove_buddy(imps_group* group, const imps_buddy* buddy);
imps_buddy_ref* imps_group_detach_buddy(imps_group* group, const imps_buddy_ref* ref);
void imps_group_set_name(imps_group* group, const char* name);
void imps_group_set_gbcode(imps_group* group, const char* gbcode);
const char* imps_group_get_group_name(const imps_group* group);
uint8_t imps_group_get_mark(const imps_group* group);
uint8_t imps_group_get_flag(const imps_group* group);
uint16_t imps_group_get_buddy_count(const imps_group* group);
uint16_t imps_group_get_online_buddy_count(const imps_group* group);
uint8_t imps_group_get_client_type(const imps_group* group);

// Lists.
int imps_contacts_new(imps_agent* agent, imps_contacts** out, uint8_t client_type);
void imps_contacts_set_agent(imps_contacts* list, imps_agent* agent);
void imps_contacts_destroy(imps_contacts* list);
void imps_contacts_set_prepare_update_cb(imps_contacts* list, imps_contacts_cb cb);
void imps_contacts_set_update_cb(imps_contacts* list, imps_contacts_cb cb);
void imps_contacts_set_user_data(imps_contacts* list, void* user);
void imps_contacts_add_default_groups(imps_contacts* list);
imps_buddy_ref* imps_contacts_find_buddy(imps_contacts* list, const char* jid);
imps_group* imps_contacts_find_group_of_buddy(const imps_contacts* list, const char* jid);
imps_group* imps_contacts_find_group_by_name(const imps_contacts* list, const char* name);
imps_group* imps_contacts_find_group(const imps_contacts* list, int32_t id);
imps_group* imps_contacts_add_group(imps_contacts* list, const char* name, int32_t id, const char* gbcode);
int imps_contacts_delete_group(imps_contacts* list, int32_t id);
imps_buddy_ref* imps_contacts_get_or_create_buddy(imps_contacts* list, const char* jid,
                                                  const char* localname);
int imps_contacts_insert_ref(imps_contacts* list, imps_buddy_ref* ref, imps_group* group);
// Puts the entry at the head of the group (the login roster files this way), without a duplicate check.
void imps_contacts_push_ref(imps_contacts* list, imps_buddy_ref* ref, imps_group* group);
void imps_contacts_copy_group_members(imps_contacts* list, int32_t to_id, int32_t from_id);
void imps_contacts_remove_buddy(imps_contacts* list, const imps_buddy* buddy);
void imps_contacts_make_stranger(imps_contacts* list, imps_buddy_ref* ref);
int imps_contacts_count_marked(const imps_contacts* list);
void imps_contacts_clear_marks(imps_contacts* list);
void imps_contacts_recount(imps_contacts* list);
void imps_contacts_update_buddylist(imps_contacts* list);
void imps_contacts_clear(imps_contacts* list);
void imps_contacts_clear_groups(imps_contacts* list);
void imps_contacts_reset(imps_contacts* list);
// Marks that entries of the list changed (the list-2 jid index is rebuilt before its next use).
void imps_contacts_touch(imps_contacts* list);
void imps_buddylist_set_zone_update(imps_buddylist* list, uint32_t value);
uint8_t imps_buddylist_get_client_type(const imps_buddylist* list);
imps_buddylist* imps_agent_get_grouplist(imps_agent* agent, int client_type);
imps_group* imps_grouplist_find(const imps_buddylist* list, int32_t id);
imps_group* imps_get_default_group(const imps_buddylist* list);
// Stores the mark on the buddy and recomputes the mark of the group holding this entry.
void imps_buddy_set_mark(imps_agent* agent, imps_buddy_ref* ref, uint8_t mark);
// Empties the list's jid index and refills it from every entry, in list order (the first entry of a jid wins);
// 0 when the index could not be filled (it then stays dirty and look-ups walk the groups).
int imps_contacts_rebuild_jid_index(imps_contacts* list);
// The same for the agent's list 2.
void imps_pe_rebuild_jid_index(imps_agent* agent);

}  // extern "C"

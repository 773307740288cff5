// Roster traffic of the contact lists: how roster items, contact-information batches and the login roster
// change the lists (imps_roster_apply.cpp), the roster and group requests the host sends
// (imps_roster_request.cpp) and the handlers of their answers and of the service's pushes
// (imps_roster_answer.cpp).
#pragma once

#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_records.h"

extern "C" {

// Notification types raised by the roster handlers (the host's NotificationType).
enum {
    IMPS_NOTIFY_BUDDY_ADDED = 30,
    IMPS_NOTIFY_BUDDY_DELETED = 36,
    IMPS_NOTIFY_ENT_LOGIN_SUCCESS = 43,
    IMPS_NOTIFY_ENT_GET_PORTRAIT_READY = 51,
    IMPS_NOTIFY_FID_CHANGED = 52,
    IMPS_NOTIFY_LOCALNAME_CHANGED = 74,
    IMPS_NOTIFY_ENT_UPDATE_GLB_POWER = 76,
    IMPS_NOTIFY_PENDING_FRIEND_VALUE = 83,
};

// Notification data made of words: texts and a closing 0.
struct imps_notify_words {
    const char* words[3];
    intptr_t end;
};

// Presence change mask bits (the host's PresenceChangeMask and the library's own).
enum {
    IMPS_MASK_IMPRESA = 4,
    IMPS_MASK_PORTRAIT = 8,
    IMPS_MASK_NICKNAME = 16,
    IMPS_MASK_XSHOW = 32,
    IMPS_MASK_FID = 64,
    IMPS_MASK_SMS = 128,
    IMPS_MASK_SERVICE_STATUS = 256,
    IMPS_MASK_IMS_USER = 512,
    IMPS_MASK_MOBILE = 1024,
};

// Group flag of a group id named by a roster item.
uint8_t imps_group_flag_for_id(int32_t id);
// The group map of a list, created holding the groups 0, -2 and -1 when asked and missing.
imps_ex_intmap* imps_contacts_group_map(imps_contacts* list, int create);
int imps_contacts_apply_roster(imps_contacts* list, iks* query, const char* ns, int do_update);
int imps_contacts_apply_presence_items(imps_contacts* list, iks* query);
void imps_contacts_sync_from_ent_store(imps_agent* agent, imps_buddy_ref* ref);
int imps_contacts_update_while_login(imps_contacts* list, iks* query);
void imps_contacts_rename_group(imps_contacts* list, const char* old_name, const char* new_name,
                                const char* new_gbcode);
int imps_contacts_add_stranger_sender(imps_contacts* list, const char* jid, const char* tl);
int imps_send_roster_add_stranger(imps_agent* agent, const char* fid, const char* mp, const char* tl);

// Requests.
int imps_add_group(imps_agent* agent, const char* name);
int imps_rename_group(imps_agent* agent, int32_t group_id, const char* name);
int imps_delete_group(imps_agent* agent, int32_t group_id);
int imps_move_buddy(imps_agent* agent, const char* jid, char* group_list, int copy);
int imps_move_buddy_by_group_id(imps_agent* agent, const char* jid, int32_t new_id, int32_t old_id);
int imps_copy_buddy_by_group_id(imps_agent* agent, const char* jid, int32_t group_id);
int imps_remove_buddy_from_group(imps_agent* agent, const char* jid, int32_t group_id);
int imps_is_buddy_belong_to_multi_group(imps_agent* agent, const char* jid);
int imps_roster_group_request(imps_agent* agent, const char* jid, char* group_list, int copy);
int imps_roster_item_request(imps_agent* agent, int32_t group_id, const char* jid, const char* fid,
                             const char* mp, const char* localname, const char* status,
                             const char* query_type, const char* tl);
int imps_rename_buddy(imps_agent* agent, const char* jid, const char* localname);
int imps_delete_buddy(imps_agent* agent, const char* jid);
int imps_set_buddy_vcard_info(imps_agent* agent, const char* jid, const char* nickname, const char* region,
                              const char* sex, const char* birthday, const char* mobile, const char* tel,
                              const char* email, const char* desc);
int imps_block_user(imps_agent* agent, const char* jid, const char* fid, const char* mp);
int imps_unblock_user(imps_agent* agent, const char* jid, const char* fid, const char* mp);
int imps_confirm_subscription(imps_agent* agent, int32_t group_id, const char* jid, const char* fid,
                              const char* mp, int answer, const char* tl, const char* localname);
int imps_send_subscribe(imps_agent* agent, const char* jid, const char* status);
int imps_get_service_list(imps_agent* agent, const char* lang, const char* sp, const char* category);
int imps_request_groups_and_roster(imps_agent* agent);
void imps_set_roster_version(imps_agent* agent, const char* text);
imps_group* imps_find_group(imps_agent* agent, const char* jid);
imps_buddy_ref* imps_find_buddy_by_real_id(imps_agent* agent, const char* fid, const char* mp,
                                           int client_type);
// The first group holding the jid, with its entry; 0 when none.
int imps_buddy_find_first(imps_agent* agent, const char* jid, imps_group** group, imps_buddy_ref** ref);
// The next group after *group holding the same buddy record; 0 when none.
int imps_buddy_find_next(imps_group** group, imps_buddy_ref** ref);
int imps_get_selected_user_count(imps_agent* agent);
void imps_agent_group_set_mark(imps_agent* agent, imps_group* group, uint8_t mark);

// Presence and status.
int imps_set_my_presence(imps_agent* agent, uint8_t presence, const char* status);
int imps_send_my_presence(imps_agent* agent, uint8_t presence, const char* status);
int imps_pe_set_my_presence(imps_agent* agent, uint8_t presence, const char* status);
int imps_subscribe_unread_email(imps_agent* agent);
int imps_send_probe(imps_agent* agent, const imps_buddy_ref* ref);
void imps_probe_tick(imps_agent* agent);
int imps_set_capability(imps_agent* agent, uint32_t capability, uint8_t device, uint32_t max_file_size);
// Keeps the message a reply relates to (null: none) and the reply mode; mode 8 also clears the reply area.
void imps_set_reply_mode(imps_agent* agent, const imps_msg* related, uint8_t mode);
void imps_enable_audio_stream(imps_agent* agent, uint8_t mode);
// Reads a capability text: hexadecimal digits, any other character counting as 0.
uint32_t imps_parse_capability(const char* text);

}  // extern "C"

// The enterprise directories kept current: the requests for the own enterprise, the answers and pushes of the
// ent, cnt and ctm directories, look-ups across them and the strangers mirrored from them.
#pragma once

#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_records.h"

extern "C" {

enum {
    IMPS_NOTIFY_ENT_GROUP_INFO_COMPLETE = 46,
    IMPS_NOTIFY_ENT_BUDDY_INFO_COMPLETE = 47,
    IMPS_NOTIFY_CNT_GROUP_INFO_COMPLETE = 84,
    IMPS_NOTIFY_CNT_BUDDY_INFO_COMPLETE = 85,
    IMPS_NOTIFY_CTM_GROUP_INFO_COMPLETE = 88,
    IMPS_NOTIFY_CTM_BUDDY_INFO_COMPLETE = 89,
    IMPS_NOTIFY_CTM_GROUP_UPDATE = 94,
    IMPS_NOTIFY_CTM_BUDDY_UPDATE = 95,
};

// Notification 94.
struct imps_ctm_group_update {
    const char* action;
    const char* did;
    const char* name;
    intptr_t reserved;
};

enum { IMPS_CTM_PUSH_ITEMS = 30 };

// An add the service refused in a self-managed roster push: what the item named (texts, empty when absent).
struct imps_ctm_buddy_error {
    const char* fid;
    const char* mp;
    const char* email;
    const char* localname;
    const char* did;
};

// Notification 95; the arrays live only during the callback.
struct imps_ctm_buddy_update {
    const char* action;
    int32_t buddy_count;
    imps_ent_buddy** buddies;
    int32_t error_count;
    imps_ctm_buddy_error* errors;
    char old_id[16];
};

int imps_agent_ent_request_rosters(imps_agent* agent);
imps_ent_buddy* imps_find_ent_buddy(imps_agent* agent, const char* jid);
imps_ent_buddy* imps_find_loose_ent_buddy(imps_agent* agent, const char* jid);
void imps_free_loose_ent_buddies(imps_agent* agent);
imps_buddy_ref* imps_stranger_from_ent_buddy(imps_agent* agent, const imps_ent_buddy* person);

uint16_t imps_ent_get_buddy_count(imps_agent* agent);
uint16_t imps_ent_get_online_count(imps_agent* agent);
imps_ent_group* imps_get_first_ent_group(imps_agent* agent);
imps_ent_group* imps_get_ent_group_by_id(imps_agent* agent, int32_t id);
imps_ent_buddy* imps_get_first_ent_buddy(imps_agent* agent);
void imps_load_ent_contacts(imps_agent* agent, const char* path);
int imps_save_ent_contacts(imps_agent* agent, const char* path);
uint16_t imps_cnt_get_buddy_count(imps_agent* agent);
uint16_t imps_cnt_get_online_count(imps_agent* agent);
imps_ent_group* imps_get_first_cnt_group(imps_agent* agent);
imps_ent_group* imps_get_cnt_group_by_id(imps_agent* agent, int32_t id);
imps_ent_buddy* imps_get_first_cnt_buddy(imps_agent* agent);
void imps_load_cnt_contacts(imps_agent* agent, const char* path);
int imps_save_cnt_contacts(imps_agent* agent, const char* path);
uint16_t imps_ctm_get_buddy_count(imps_agent* agent);
uint16_t imps_ctm_get_online_count(imps_agent* agent);
imps_ent_group* imps_get_first_ctm_group(imps_agent* agent);
imps_ent_group* imps_get_ctm_group_by_id(imps_agent* agent, int32_t id);
imps_ent_buddy* imps_get_first_ctm_buddy(imps_agent* agent);
void imps_load_ctm_contacts(imps_agent* agent, const char* path);
int imps_save_ctm_contacts(imps_agent* agent, const char* path);

}  // extern "C"

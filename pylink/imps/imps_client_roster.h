// Contact requests outside the main roster protocol: client relations, blocking, the self-managed contacts
// and groups, the PE list's renames, groups and moves, and adding buddies by number or address.
#pragma once

#include "pylink/imps/imps_agent.h"

extern "C" {

enum { IMPS_NOTIFY_BUDDY_RELATION = 96, IMPS_NOTIFY_RELATION_REJECTED = 97 };

struct imps_q_buddy_relation {
    const char* fid;
    const char* mp;
    const char* status;
    intptr_t reserved;
};

struct imps_q_relation_rejected {
    const char* jid;
    const char* mp;
    intptr_t reserved;
};

// A self-managed contact to add: group, fid, mp, email, localname (any may be null).
struct imps_ctm_buddy_desc {
    const char* group;
    const char* fid;
    const char* mp;
    const char* email;
    const char* localname;
};

int imps_relation_subscribe(imps_agent* agent, const char* jid, const char* text);
int imps_accepted_subscribe(imps_agent* agent, const char* fid);
int imps_reject_subscribe(imps_agent* agent, const char* mp);
// 1 when the subscription presence was a client relation notice (consumed), else 0.
int imps_agent_jrcv_client_relation(imps_agent* agent, imps_packet* pak);

int imps_set_block_or_unblock(imps_agent* agent, const char* jid, int block);
int imps_ctm_add_buddy(imps_agent* agent, const imps_ctm_buddy_desc* buddies, int count);
// -1, sending nothing, when the jid is no enterprise contact with a department.
int imps_ctm_delete_buddy(imps_agent* agent, const char* jid);
int imps_ctm_change_buddy_to_new_group(imps_agent* agent, const char* jid, const char* group);
int imps_ctm_create_group(imps_agent* agent, const char* name);
int imps_ctm_rename_group(imps_agent* agent, const char* group, const char* name);
int imps_ctm_delete_group(imps_agent* agent, const char* group);
void imps_ctm_buddy_remove(imps_agent* agent, const char* jid);
void imps_ctm_group_remove(imps_agent* agent, const char* group);

int imps_pe_rename_buddy(imps_agent* agent, const char* jid, const char* localname);
int imps_pe_add_group(imps_agent* agent, const char* name);
int imps_pe_rename_group(imps_agent* agent, int32_t group_id, const char* name);
int imps_pe_delete_group(imps_agent* agent, int32_t group_id);
int imps_pe_probe_vcard(imps_agent* agent, const imps_buddy_ref* ref);

int imps_add_buddy(imps_agent* agent, int32_t group_id, const char* fid, const char* mp, const char* localname,
                   const char* prompt);
int imps_ent_add_buddy(imps_agent* agent, int32_t group_id, const char* jid, const char* localname);
int imps_add_buddy_by_number(imps_agent* agent, int32_t group_id, const char* fid, const char* mp,
                             const char* localname, const char* prompt);

}  // extern "C"

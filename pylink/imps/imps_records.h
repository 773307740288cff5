// Records of the contact model: the two contact lists with their groups and shared buddies, the enterprise
// directory (persons, departments, permissions, global powers, the three stores) and the sessions with their
// participants. Plain records; the operations are in imps_contacts.h, imps_ent.h, imps_ent_contacts.h and
// imps_session.h. Texts are owned UTF-8 strings (imps_str_set) unless a fixed buffer is named.
#pragma once

#include "pylink/imps/imps_array.h"

#include <cstdint>
#include <ctime>

extern "C" {

struct imps_agent;
struct imps_ex_strmap;
struct imps_ex_intmap;

// Four permission bytes; 4 means "not set" (the host then reads the agent's default record).
struct imps_permission {
    uint8_t mobile_phone;
    uint8_t phone;
    uint8_t other_phone;
    uint8_t message;
};

// Enterprise-wide powers of the user.
struct imps_glbpower {
    uint32_t meet;
    uint32_t secret_vcard;
    uint32_t avoid_disturb;
    uint32_t plus;
};

// One contact of one list, shared by every entry that files it in a group.
struct imps_buddy {
    uint8_t mark;
    uint8_t presence;
    uint8_t device;
    uint8_t blocked;
    uint8_t service_status;
    uint8_t client_type;
    uint8_t friend_type;
    uint32_t presence_count;
    uint32_t flag;
    int32_t ref_count;
    uint32_t caps;
    uint32_t max_file_size;
    const char* jid;  // lives in the same allocation as the record
    char* fid;
    char* tid;
    char* wid;
    char* pool;
    char* localname;
    char* gbcode;
    char* nickname;
    char* nick_gbcode;
    char* portrait;
    char* impresa;
    char* status;
    char* sms;
    char* level;
    char* ring_code;
    char* ring_name;
    char* ring_singer;
    char* ring_info;
    char* ring_price;
    char* ring_prelisten_url;
    char* ring_sp;
    char* realname;
    char* email;
    char* title;
    char* remark;
    char* desk_tel;
    char* other_tel;
    char* ims_user;
    uint8_t dept_admin;
    uint8_t superior;
    // Copies of the matching directory person's permissions (valid while has_permissions is 1). Copies, not
    // pointers: a directory reload frees the person records.
    uint8_t has_permissions;
    imps_permission permission_to;
    imps_permission permission_from;
};

// One filing of a buddy in one group.
struct imps_buddy_ref {
    int32_t group_id;
    imps_buddy* buddy;
    imps_buddy_ref* next;
};

struct imps_contacts;

enum { IMPS_GROUP_NAME_SIZE = 201, IMPS_GROUP_GBCODE_SIZE = 16 };

struct imps_group {
    uint8_t client_type;
    char name[IMPS_GROUP_NAME_SIZE];
    int32_t id;
    char gbcode[IMPS_GROUP_GBCODE_SIZE];
    uint8_t mark;
    uint8_t flag;
    uint16_t buddy_count;
    uint16_t online_count;
    imps_buddy_ref* first;
    imps_group* next;
    imps_contacts* owner;  // the list the group belongs to (null until it is linked)
};

// The part of a contact list that the host callbacks receive.
struct imps_buddylist {
    uint32_t zone_update;
    imps_group* groups;
    uint16_t group_count;
    uint8_t client_type;
};

typedef void (*imps_contacts_cb)(imps_buddylist* list, void* user);

struct imps_contacts {
    imps_buddylist buddylist;
    imps_agent* agent;
    void* user_data;
    uint8_t roster_arrived;
    uint8_t probe_done;
    uint16_t probes_sent;
    uint32_t last_probe_tick;
    uint8_t client_type;
    imps_contacts_cb prepare_update_cb;
    imps_contacts_cb update_cb;
    // Set whenever entries of the list change; the jid index is rebuilt before its next use.
    uint8_t index_dirty;
    // Jid -> first entry of that jid in list order; null (out of memory) makes look-ups walk the groups.
    imps_ex_strmap* jid_index;
};

// A person of an enterprise directory.
struct imps_ent_buddy {
    uint8_t buddy_type;
    uint8_t presence;
    uint8_t service_status;
    uint8_t device;
    uint8_t did_mode;  // 0 no department, 1 one (did, order_id), 2 several (dids, order_ids)
    uint8_t type;
    uint8_t dept_admin;
    uint8_t block;
    uint8_t relation;
    uint8_t superior;
    uint32_t caps;
    uint32_t max_file_size;
    const char* jid;  // lives in the same allocation as the record
    char* fid;
    char* tid;
    char* wid;
    char* pool;
    char* gbcode;
    char* nickname;
    char* portrait;
    char* impresa;
    char* status;
    char* name;
    char* email;
    char* title;
    char* remark;
    char* eid;
    char* corp;
    char* desk_tel;
    char* other_tel;
    char* ims_user;
    int32_t did;
    int32_t order_id;
    int32_t* dids;
    int32_t* order_ids;
    int32_t dept_count;     // entries used in dids/order_ids (mode 2)
    int32_t dept_capacity;  // entries allocated
    imps_permission permission_to;
    imps_permission permission_from;
    imps_ent_buddy* prev;
    imps_ent_buddy* next;
};

// A department (or a group of the client and self-managed directories).
struct imps_ent_group {
    char* name;
    char* gbcode;
    int32_t id;
    int32_t super_id;
    int32_t order_id;
    uint8_t group_type;
    imps_array members;
    imps_ent_group* next;
};

// Kinds of enterprise store (and of their files).
enum { IMPS_ENT_STORE_ENT = 0, IMPS_ENT_STORE_CNT = 1, IMPS_ENT_STORE_CTM = 2 };

struct imps_ent_contacts {
    uint16_t magic;
    uint16_t version;
    imps_ent_group* groups;
    uint16_t group_count;
    imps_ent_buddy* buddies;
    uint16_t buddy_count;
    uint16_t online_count;
    imps_agent* agent;
    imps_ex_strmap* buddy_map;
    imps_ex_intmap* group_map;
};

struct imps_participant {
    char* jid;
    char* fid;
    char* nickname;
    uint32_t caps;
    int32_t ivr_status;
    imps_participant* next;
};

enum {
    IMPS_SESSION_ID_SIZE = 64,
    IMPS_SESSION_GROUP_ADDRESS_SIZE = 32,
    IMPS_SESSION_GROUP_CODE_SIZE = 16,
    IMPS_SESSION_PE_SID_SIZE = 16,
};

struct imps_dorlan_session {
    char id[IMPS_SESSION_ID_SIZE];
    uint32_t created;
    uint8_t is_cluster;
    uint8_t is_ivr;
    uint8_t ivr_state;
    uint8_t is_group;
    uint8_t dismissed;
    uint8_t av_kind;
    char group_address[IMPS_SESSION_GROUP_ADDRESS_SIZE];
    char group_code[IMPS_SESSION_GROUP_CODE_SIZE];
    uint8_t client_type;
    uint16_t participant_count;
    imps_participant* participants;
    imps_dorlan_session* next;
    char pe_sid[IMPS_SESSION_PE_SID_SIZE];
    uint32_t cseq;
    uint32_t alone;
};

// Notification 18 data: what changed in a session.
struct imps_q_session_change_info {
    imps_dorlan_session* session;
    int32_t change_type;
    const char* value;
    const char* fid;
};

}  // extern "C"

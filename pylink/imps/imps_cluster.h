// The cluster model: two cluster lists per agent (main, client type 1; PE, client type 2), each cluster with its
// card, members with their cards and received messages, and the two category trees. Plain records owned by the
// agent; the host reads them through the getters below and hears of changes through the two callbacks of each
// list. Everything runs on the host's calling thread; records handed to a callback are borrowed until the
// library next changes the list.
#pragma once

#include "pylink/imps/imps_array.h"

#include <cstdint>

extern "C" {

struct imps_agent;
struct imps_msg;
struct imps_clusterlist;
struct imps_cluster;
struct imps_member;

// The user's role in a cluster and a member's role.
enum {
    IMPS_ROLE_INVALID = 0,
    IMPS_ROLE_ADMIN = 1,
    IMPS_ROLE_AUTH_MEMBER = 2,
    IMPS_ROLE_MEMBER = 3,
    IMPS_ROLE_PENDING = 4,
    IMPS_ROLE_BLACKLIST = 5,
    IMPS_ROLE_NONE = 6,
    IMPS_ROLE_OWNER = 7,
    IMPS_ROLE_DESTROY = 8,
    IMPS_ROLE_RELIVE = 9,
    IMPS_ROLE_APPLYING = 10,
    IMPS_ROLE_APPLY_DENIED = 11,
};

// Kinds of the cluster-list callback.
enum {
    IMPS_CL_INSERT = 1,
    IMPS_CL_REMOVE = 2,
    IMPS_CL_UPDATE = 3,
    IMPS_CL_JOINED = 4,
    IMPS_CL_REJECTED = 5,
    IMPS_CL_DISMISSED = 6,
    IMPS_CL_CHANGED = 7,
    IMPS_CL_CREATED = 8,
    IMPS_CL_KICKED_OUT = 9,
    IMPS_CL_SELF_QUIT = 10,
    IMPS_CL_APPLY_DENIED = 11,
    IMPS_CL_APPLYING = 12,
};

// Kinds of the cluster callback.
enum {
    IMPS_CU_FIRST_MEMBER = 1,
    IMPS_CU_MEMBER = 2,
    IMPS_CU_MESSAGE = 3,
    IMPS_CU_VCARD = 4,
    IMPS_CU_MEMBER_VCARD = 5,
    IMPS_CU_BULLETIN = 6,
    IMPS_CU_ROLE = 7,
    IMPS_CU_REMOVE_ROLE = 8,
    IMPS_CU_NOTIFY = 9,
    IMPS_CU_PERSONAL_INFO = 10,
};

// Notifications raised by the cluster code.
enum {
    IMPS_NOTIFY_VCARD_CHANGED = 2,
    IMPS_NOTIFY_CLUSTER_MEMBER_QUIT = 37,
    IMPS_NOTIFY_STANDALONE_CLUSTER_VCARD = 41,
    IMPS_NOTIFY_CLUSTER_DISMISS = 67,
    IMPS_NOTIFY_KICKOUT_FROM_CLUSTER = 68,
    IMPS_NOTIFY_OWNER_CLOSE_SERVICE = 69,
    IMPS_NOTIFY_OWNER_OPEN_SERVICE = 70,
    IMPS_NOTIFY_ADMIN_CLOSE_SERVICE = 71,
    IMPS_NOTIFY_ADMIN_OPEN_SERVICE = 72,
    IMPS_NOTIFY_CLUSTER_JOIN_SUCCESS = 73,
};

// Notification records (borrowed pointers, valid during the callback).
struct imps_q_cluster_id_name {  // 67, 68, 73
    const char* cluster_id;
    const char* name;
};
struct imps_q_cluster_member_quit {  // 37
    imps_cluster* cluster;
    imps_member* member;
    const char* type;    // "admin" or "member"
    const char* action;  // "self-delete", "kick-out" or null
};
struct imps_q_cluster_service {  // 69-72
    imps_cluster* cluster;
    imps_member* member;
    const char* begin_time;    // 69 only
    const char* destroy_time;  // 69 only
};

typedef void (*imps_clusterlist_cb)(imps_clusterlist* list, int kind, imps_cluster* cluster, int client_type,
                                    void* user);
typedef void (*imps_cluster_cb)(imps_cluster* cluster, int kind, void* data, void* user);

// The card of one member: one block holding the record and its texts.
struct imps_member_vcard {
    char* nickname;
    int32_t sex;  // 0 unknown, 1 male, 2 female
    char* telephone;
    char* email;
    char* description;
};

// The card of a cluster: one block holding the record and its texts.
struct imps_cluster_vcard {
    char* id;
    char* pvalue;
    char* nickname;
    char* category;
    char* description;
    char* bulletin;
    char* owner;
    char* create_time;
    char* portrait;
    char* owner_depname;
    int16_t members;
    int16_t member_limit;
    uint8_t searchable;
    uint8_t auth_type;  // 0 open, 1 auth, 2 close
    uint8_t speak;
    uint8_t disp_rule;
    uint8_t sms_setting;
    uint8_t msg_setting;
    uint8_t client_type;
    char* get_portrait_url;
    char* set_portrait_url;
    char* destroy_time;
};

struct imps_member {
    char* jid;
    char* fid;
    char* nickname;
    char* ovt_nickname;
    char* pvalue;
    char* depname;
    int32_t role;
    int32_t identity;
    uint8_t icon;
    uint8_t client_type;
    uint8_t can_speak;
    uint8_t can_private_msg;
    uint8_t ex_flag;
    uint8_t status;
    uint8_t belong_to_krvn;
    imps_member_vcard* vcard;
    imps_member* next;
};

struct imps_cluster {
    imps_agent* agent;
    char* id;
    char* pvalue;
    char* name;
    char* description;
    char* portrait_id;
    char* self_nickname;
    char* bulletin;
    char* group;
    char* depname;
    char* apply_time;
    uint8_t recv_sms;
    uint8_t recv_msg;
    uint8_t client_type;
    uint8_t join_state;  // enterprise clusters: 1 member, 2 request pending
    uint8_t disp_rule;
    uint8_t offline_msg;
    int32_t order_id;
    int32_t online_count;
    int32_t online_total;
    int32_t privilege;
    int32_t last_privilege;
    int32_t member_count;
    int32_t type;  // 0 general, 1 chatroom, 2 gameroom
    int32_t presence_sent;
    int32_t new_msg_count;
    imps_array messages;  // imps_msg records, oldest first
    imps_cluster_vcard* vcard;
    imps_member* first_member;
    imps_cluster* next;
    // Lookup aids of the member chain: its last member and an index from member address to member.
    imps_member* last_member;
    struct imps_ex_strmap* member_index;
};

// One node of a category tree.
struct imps_cluster_category {
    char* name;
    int32_t depth;  // main tree: 1 top level, 2 below; PE tree: 0
    int32_t id;     // PE categories only
    imps_cluster_category* next;
    imps_cluster_category* child;
};

struct imps_clusterlist {
    void* user_data;
    imps_agent* agent;
    imps_clusterlist_cb clusterlist_cb;
    imps_cluster_cb cluster_cb;
    int32_t cluster_count;
    int32_t last_transition;
    imps_cluster* last_cluster;
    imps_cluster* first_cluster;
    // Main list: the first top-level category; PE list: a root named "dummy" whose children are the top level.
    imps_cluster_category* categories;
    uint8_t client_type;
};

// Lists.
imps_clusterlist* imps_clusterlist_new(imps_agent* agent, uint8_t client_type);
void imps_clusterlist_destroy(imps_clusterlist* list);
void imps_agent_set_update_clusterlist_cb(imps_agent* agent, imps_clusterlist_cb cb);
void imps_agent_set_update_cluster_cb(imps_agent* agent, imps_cluster_cb cb);
// The list of a client type: 2 gives the PE list, anything else the main list.
imps_clusterlist* imps_agent_clusterlist(imps_agent* agent, int client_type);
// The list that holds clusters of the address's client type.
imps_clusterlist* imps_clusterlist_of(imps_agent* agent, const char* jid);
imps_cluster* imps_clusterlist_find(imps_clusterlist* list, const char* jid);
imps_cluster* imps_clusterlist_add(imps_clusterlist* list, const char* jid, const char* name, const char* desc,
                                   int32_t online_count, int32_t online_total, int32_t privilege,
                                   const char* group, const char* order_id, const char* depname,
                                   uint8_t disp_rule);
void imps_clusterlist_remove(imps_clusterlist* list, const char* jid);
void imps_clusterlist_clear(imps_clusterlist* list);
int imps_cluster_transition(int32_t from, int32_t to);
void imps_cluster_destroy(imps_cluster* cluster);
void imps_cluster_clear(imps_cluster* cluster);
void imps_remove_cluster(imps_agent* agent, const char* jid);
void imps_clear_cluster(imps_agent* agent, const char* jid);
imps_clusterlist* imps_get_first_cluster(imps_agent* agent);
imps_clusterlist* imps_pe_get_first_cluster(imps_agent* agent);
void imps_cluster_set_name(imps_cluster* cluster, const char* text);
void imps_cluster_set_description(imps_cluster* cluster, const char* text);
void imps_cluster_set_portrait_id(imps_cluster* cluster, const char* text);
void imps_cluster_set_bulletin(imps_cluster* cluster, const char* text);
void imps_cluster_set_group(imps_cluster* cluster, const char* text);
void imps_cluster_set_order_id(imps_cluster* cluster, const char* text);
void imps_cluster_set_new_msg_count(imps_cluster* cluster, int32_t value);

// Roles as texts.
int32_t imps_role_from_text(const char* text);
const char* imps_role_to_text(int32_t code);

// Members.
imps_member* imps_cluster_find_member(imps_cluster* cluster, const char* jid);
imps_member* imps_cluster_add_member(imps_cluster* cluster, const char* jid, const char* nickname, int32_t role);
void imps_cluster_remove_member(imps_cluster* cluster, const char* jid);
void imps_member_destroy(imps_member* member);
void imps_member_set_ex_flag(imps_member* member, uint8_t flag);

// Messages of a cluster.
imps_msg* imps_get_cluster_msg(imps_cluster* cluster, int index);
int imps_get_cluster_msg_count(imps_cluster* cluster);
void imps_cluster_remove_msg(imps_cluster* cluster, int index);

// Getters for the host; a null record gives 0 or null.
const char* imps_cluster_get_id(const imps_cluster* c);
const char* imps_cluster_get_pvalue(const imps_cluster* c);
const char* imps_cluster_get_name(const imps_cluster* c);
const char* imps_cluster_get_description(const imps_cluster* c);
const char* imps_cluster_get_portrait_id(const imps_cluster* c);
const char* imps_cluster_get_self_nickname(const imps_cluster* c);
const char* imps_cluster_get_bulletin(const imps_cluster* c);
const char* imps_cluster_get_group(const imps_cluster* c);
const char* imps_cluster_get_depname(const imps_cluster* c);
uint8_t imps_cluster_get_recv_sms(const imps_cluster* c);
uint8_t imps_cluster_get_recv_msg(const imps_cluster* c);
uint8_t imps_cluster_get_client_type(const imps_cluster* c);
int imps_cluster_is_joined(const imps_cluster* c);
int imps_cluster_is_pending(const imps_cluster* c);
uint8_t imps_cluster_get_disp_rule(const imps_cluster* c);
uint8_t imps_cluster_get_offline_msg(const imps_cluster* c);
int32_t imps_cluster_get_order_id(const imps_cluster* c);
int32_t imps_cluster_get_privilege(const imps_cluster* c);
int32_t imps_cluster_get_last_privilege(const imps_cluster* c);
int32_t imps_cluster_get_type(const imps_cluster* c);
int32_t imps_cluster_get_new_msg_count(const imps_cluster* c);
imps_cluster_vcard* imps_cluster_get_vcard(const imps_cluster* c);
imps_member* imps_cluster_get_first_member(const imps_cluster* c);
imps_cluster* imps_cluster_get_next(const imps_cluster* c);

const char* imps_member_get_jid(const imps_member* m);
const char* imps_member_get_fid(const imps_member* m);
const char* imps_member_get_nickname(const imps_member* m);
const char* imps_member_get_ovt_nickname(const imps_member* m);
const char* imps_member_get_depname(const imps_member* m);
int32_t imps_member_get_role(const imps_member* m);  // 6 for a null member
int32_t imps_member_get_identity(const imps_member* m);
uint8_t imps_member_get_icon(const imps_member* m);
uint8_t imps_member_get_status(const imps_member* m);
uint8_t imps_member_get_ex_flag(const imps_member* m);
int imps_member_can_speak(const imps_member* m);
int imps_member_can_private_msg(const imps_member* m);
int imps_member_belong_to_krvn(const imps_member* m);
imps_member_vcard* imps_member_get_vcard(const imps_member* m);
imps_member* imps_member_get_next(const imps_member* m);

const char* imps_member_vcard_get_nickname(const imps_member_vcard* v);
int32_t imps_member_vcard_get_sex(const imps_member_vcard* v);
const char* imps_member_vcard_get_telephone(const imps_member_vcard* v);
const char* imps_member_vcard_get_email(const imps_member_vcard* v);
const char* imps_member_vcard_get_description(const imps_member_vcard* v);

const char* imps_cluster_vcard_get_id(const imps_cluster_vcard* v);
const char* imps_cluster_vcard_get_pvalue(const imps_cluster_vcard* v);
const char* imps_cluster_vcard_get_nickname(const imps_cluster_vcard* v);
const char* imps_cluster_vcard_get_category(const imps_cluster_vcard* v);
const char* imps_cluster_vcard_get_description(const imps_cluster_vcard* v);
const char* imps_cluster_vcard_get_bulletin(const imps_cluster_vcard* v);
const char* imps_cluster_vcard_get_owner(const imps_cluster_vcard* v);
const char* imps_cluster_vcard_get_create_time(const imps_cluster_vcard* v);
const char* imps_cluster_vcard_get_portrait(const imps_cluster_vcard* v);
int32_t imps_cluster_vcard_get_members(const imps_cluster_vcard* v);
int32_t imps_cluster_vcard_get_member_limit(const imps_cluster_vcard* v);
int imps_cluster_vcard_is_searchable(const imps_cluster_vcard* v);
uint8_t imps_cluster_vcard_get_auth_type(const imps_cluster_vcard* v);
uint8_t imps_cluster_vcard_get_sms_setting(const imps_cluster_vcard* v);
uint8_t imps_cluster_vcard_get_msg_setting(const imps_cluster_vcard* v);
const char* imps_cluster_vcard_get_get_portrait_url(const imps_cluster_vcard* v);
const char* imps_cluster_vcard_get_set_portrait_url(const imps_cluster_vcard* v);
const char* imps_cluster_vcard_get_destroy_time(const imps_cluster_vcard* v);

}  // extern "C"

extern "C" {

struct iks_struct;
struct ikstack_struct;

// Card parsers. Each card is one block, freed with imps_free.
imps_member_vcard* imps_member_vcard_parse(iks_struct* x);
imps_cluster_vcard* imps_cluster_vcard_parse(iks_struct* x);
imps_cluster_vcard* imps_pe_cluster_vcard_parse(imps_agent* agent, const char* jid, iks_struct* x,
                                                const imps_cluster_vcard* old);
// A copy of a card in a new block; id and pvalue replace the card's own when given.
imps_cluster_vcard* imps_cluster_vcard_copy(const imps_cluster_vcard* card, const char* id, const char* pvalue);
void imps_cluster_vcard_set_destroy_time(imps_cluster* cluster, const char* text);
// Fills a search-result card held in an iksemel stack: address and p value from the item's attributes, texts,
// the category (a PE cluster's category id becomes its path), auth, speak and the member pair.
void imps_cluster_vcard_parse_search(imps_cluster_vcard* card, iks_struct* x, ikstack_struct* stack,
                                     imps_agent* agent);

}  // extern "C"

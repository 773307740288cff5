// The inbox of an agent: the messages no cluster keeps, the rules that drop or report a filed message, the
// session a new conversation opens, and the inbox file that keeps the host's message list across restarts.
#pragma once

#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_array.h"
#include "pylink/imps/imps_message.h"

#include <cstdint>

extern "C" {

enum {
    IMPS_INBOX_VERSION = 3,
    IMPS_INBOX_OWN_JID_SIZE = 64,
    IMPS_INBOX_MAX_LIST1 = 10000,
    IMPS_INBOX_MAX_LIST2 = 2048,
    IMPS_INBOX_MAX_FILE_MESSAGES = 65535,
    IMPS_INBOX_MAX_FILE_RECEIVERS = 1024,
    IMPS_NOTIFY_FT_PUSH = 19,
    IMPS_NOTIFY_Q_NUDGE = 25,
    IMPS_NOTIFY_Q_CLUSTER_INVITE = 26,
};

struct imps_inbox {
    uint16_t header;
    uint16_t version;
    uint16_t count;
    imps_array lists[3];
    char own_jid[IMPS_INBOX_OWN_JID_SIZE];
    imps_agent* agent;
    // Bounds of lists 1 and 2: the oldest record goes first when a list is full.
    int32_t max_list1;
    int32_t max_list2;
};

// Notification 26: an invitation into a cluster (the texts live during the call only). A cluster-invite chat
// message fills only the cluster id and the name (the inviter's nickname it carries).
struct imps_q_cluster_invite {
    const char* cluster_id;
    const char* name;
    const char* owner;
    const char* category;
    const char* desc;
    const char* bulletin;
    const char* inviter;
    const char* inviter_nickname;
    const char* member;
    const char* portrait_url;
    const char* p;
    const char* auth;
    const char* owner_depname;
    const char* disp_rule;
    const char* fid;
};

// Notification 25: a nudge from a contact (the texts live during the call only).
struct imps_q_nudge {
    const char* session_id;  // the sender's address, which names its session
    const char* style;
    const char* sender_id;
    const char* sender_name;
};

// Notification 19: a pushed file-transfer item filed in the inbox.
struct imps_q_ft_push {
    const char* ftid;
    imps_msg* msg;
    imps_dorlan_session* session;
    const char* action;
    intptr_t reserved[3];
};

int imps_inbox_new(imps_inbox** out);
void imps_inbox_destroy(imps_inbox* inbox);
void imps_inbox_set_own_jid(imps_inbox* inbox, const char* jid);
int imps_inbox_count(const imps_inbox* inbox, int list);
imps_msg* imps_inbox_get_at(const imps_inbox* inbox, int list, int index);
int imps_inbox_find(const imps_inbox* inbox, int list, const imps_msg* msg);
int imps_inbox_remove_at(imps_inbox* inbox, int list, int index);
void imps_inbox_clear_list(imps_inbox* inbox, int list);
imps_msg* imps_inbox_add_packet(imps_inbox* inbox, imps_packet* pak, imps_url* url);
imps_msg* imps_inbox_store_copy(imps_inbox* inbox, const imps_msg* msg);
// Files a record made by hand (a reminder, a secretary message) in the chat list; the inbox owns it from here.
// The record, or null when it could not be filed (it is freed then).
imps_msg* imps_inbox_append(imps_inbox* inbox, imps_msg* msg);
void imps_inbox_track_session(imps_inbox* inbox, const imps_msg* msg, const char* sender);
// Reads the file (missing or empty: nothing loaded). 0 when a file was read.
int imps_inbox_load(imps_inbox* inbox, void* buffer, int size, const char* path);
// Writes "<path>.part" and renames it over path when complete; 0, or -1 when the old file was left.
int imps_inbox_save(imps_inbox* inbox, void* buffer, int size, const char* path);

int imps_load_inbox(imps_agent* agent, const char* path);
int imps_save_inbox(imps_agent* agent, const char* path);
void imps_set_refuse_strangers(imps_agent* agent, uint8_t on);

}  // extern "C"

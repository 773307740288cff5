// What happens in and around a cluster the user belongs to: received cluster messages filed into their cluster,
// the offline replay, invitations, applications to create a cluster, the enterprise cluster list and the
// addresses of cluster portraits.
#pragma once

#include "pylink/imps/imps_cluster.h"

extern "C" {

struct imps_agent;
struct imps_msg;

// Notification records.
enum {
    IMPS_NOTIFY_SMS_INVITED = 35,
    IMPS_NOTIFY_ENT_CLUSTER_INFO_COMPLETE = 48,
    IMPS_NOTIFY_CLUSTER_INVITE_REQUEST_SENT = 53,
    IMPS_NOTIFY_CLUSTER_APPLY_APPROVE = 86,
};

// Notification 86: the approved cluster's name (valid during the call only).
struct imps_q_cluster_apply_approve {
    const char* name;
};

// 1 when the cluster of the message took it (it then owns the message), 0 otherwise.
int imps_cluster_msg_arrived(imps_clusterlist* list, imps_msg* msg);
int imps_cluster_get_off_line_msg(imps_agent* agent, const char* cluster, int amount);
int imps_cluster_invite(imps_agent* agent, const char* cluster, const char* const* jids, int count);
int imps_cluster_apply_create(imps_agent* agent, const char* name, const char* category, const char* description,
                              const char* bulletin, const char* portrait, int auth, int disp_rule,
                              const char* apply_name, const char* apply_nickname, const char* apply_depname,
                              const char* reason);
int imps_get_ent_cluster_list(imps_agent* agent);
imps_cluster* imps_get_first_ent_cluster(imps_agent* agent);
imps_cluster* imps_get_ent_cluster_by_id(imps_agent* agent, const char* jid);
void imps_ent_clusters_clear(imps_agent* agent);
// Portrait addresses of a cluster, built in the agent's file_work (valid until the next call); null without the
// navigation value or when the address does not fit.
const char* imps_get_set_cportrait_url(imps_agent* agent, const char* cluster);
const char* imps_get_get_cportrait_url(imps_agent* agent, const char* cluster, int size);

}  // extern "C"

// The membership conversation with the two cluster services: requests that join, leave, create, dismiss and
// run clusters, the presence sent to clusters, and the handlers of the answers and pushes that keep the
// cluster model current. Answers and pushes count only from the cluster services or a trusted sender.
#pragma once

#include "pylink/imps/imps_cluster.h"

#include <cstdint>

extern "C" {

struct imps_agent;
struct imps_packet;

extern const char kImpsClusterService[];    // "cluster.krvn"
extern const char kImpsPeClusterService[];  // "cluster.ean.krvn"

// 1 when the packet comes from a cluster service's domain (any local part) or a trusted sender.
int imps_cluster_sender_ok(const imps_agent* agent, const imps_packet* pak);

// What every cluster handler starts from: the agent (null when the packet has no query or comes from neither a
// cluster service nor a trusted sender; then the other fields are null too), the bare sender, the cluster list
// the sender belongs to and the cluster of that list the sender names (null when unknown).
struct imps_cluster_incoming {
    imps_agent* agent;
    const char* sender;
    imps_clusterlist* list;
    imps_cluster* cluster;
};
imps_cluster_incoming imps_cluster_incoming_open(void* user, imps_packet* pak);
// The user's department names joined with ";" (a new text to free with imps_free), or null.
char* imps_self_depnames(imps_agent* agent);

int imps_join_cluster(imps_agent* agent, const char* cluster, const char* nickname, const char* status,
                      const char* type);
int imps_pe_join_cluster(imps_agent* agent, const char* cluster, const char* nickname, const char* status,
                         const char* p, const char* type);
int imps_leave_cluster(imps_agent* agent, const char* cluster);
int imps_delete_cluster(imps_agent* agent, const char* cluster);
int imps_create_cluster(imps_agent* agent, const char* name, const char* category, const char* description,
                        const char* bulletin, int searchable, int auth, const char* owner_nickname,
                        const char* owner_depname, int disp_rule);
int imps_pe_create_cluster(imps_agent* agent, const char* name, const char* category_path,
                           const char* description, const char* bulletin, int searchable, int auth);
int imps_set_cluster_vcard(imps_agent* agent, const char* cluster, const char* nickname, const char* category,
                           const char* description, const char* bulletin, int searchable, int auth,
                           const char* portrait, int disp_rule);
int imps_close_cluster(imps_agent* agent, const char* cluster);
int imps_confirm_cluster_subscription(imps_agent* agent, const char* cluster, const char* member, int approve,
                                      const char* reason, const char* p);
int imps_cluster_role_send(imps_agent* agent, const char* cluster, const char* member, const char* name,
                           const char* role, const char* reason);
int imps_add_cluster_member(imps_agent* agent, const char* cluster, const char* member, const char* name);
int imps_change_cluster_role(imps_agent* agent, const char* cluster, const char* member, int32_t code);
int imps_kickout_cluster_member(imps_agent* agent, const char* cluster, const char* member, const char* reason);
int imps_block_cluster_member(imps_agent* agent, const char* cluster, const char* member, const char* reason);
int imps_start_cluster_member_status_request(imps_agent* agent, const char* cluster, const char* tl,
                                             int refresh);
int imps_get_cluster_category(imps_agent* agent);
int imps_cluster_send_presence(imps_agent* agent, const char* cluster, const char* show);
void imps_clusterlist_announce(imps_agent* agent, imps_clusterlist* list);
// Leaves every PE cluster (presence "unavailable"); the invisible status on the PE account sends these.
void imps_pe_clusters_leave(imps_agent* agent);

// Card requests about clusters.
int imps_get_cluster_vcard(imps_agent* agent, const char* cluster);
int imps_set_cluster_personal_info(imps_agent* agent, const char* cluster, const char* nickname, uint8_t sms,
                                   uint8_t msg);
int imps_set_cluster_offline_msg(imps_agent* agent, const char* cluster, uint8_t flag);
// The application list request (answered through imps_clusterapplylist_handle).
int imps_clusterapplylist_request(imps_agent* agent);

}  // extern "C"

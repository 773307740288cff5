// Stand-ins for the handlers of feature modules that have not landed yet: each leaves the stanza to the next
// rule. A module that lands removes its stand-ins from this file.
#include "pylink/imps/imps_handlers.h"

extern "C" {

int imps_handle_ecard(void*, imps_packet*) { return 0; }
int imps_send_vcard_request(imps_agent*, const char*) { return 0; }
int imps_send_vcard_probe(imps_agent*, const char*) { return 0; }
int imps_clustersearch_handle(void*, imps_packet*) { return 0; }
int imps_newsearch_handle(void*, imps_packet*) { return 0; }
int imps_vcard_handle(void*, imps_packet*) { return 0; }
int imps_clusterapplylist_push_handle(void*, imps_packet*) { return 0; }
int imps_clusterapplylist_handle(void*, imps_packet*) { return 0; }
int imps_clusterinvite_handle(void*, imps_packet*) { return 0; }
int imps_invite_handle(void*, imps_packet*) { return 0; }
int imps_handle_secretary_mail(void*, imps_packet*) { return 0; }
int imps_handle_secretary_maildel(void*, imps_packet*) { return 0; }
int imps_handle_ent_vcard(void*, imps_packet*) { return 0; }
int imps_clusterofflinemsg_handle(void*, imps_packet*) { return 0; }
int imps_cluster_store_message(imps_agent*, int, imps_msg*) { return -1; }

}  // extern "C"

// Stand-ins for the handlers of feature modules that have not landed yet: each leaves the stanza to the next
// rule. A module that lands removes its stand-ins from this file.
#include "pylink/imps/imps_handlers.h"

extern "C" {

int imps_handle_ecard(void*, imps_packet*) { return 0; }
int imps_send_vcard_request(imps_agent*, const char*) { return 0; }
int imps_send_vcard_probe(imps_agent*, const char*) { return 0; }
int imps_probe_vcard(imps_agent*, const char*, const char*, const char*) { return 0; }
int imps_pe_move_buddy(imps_agent*, const char*, char*) { return 0; }
int imps_clustersearch_handle(void*, imps_packet*) { return 0; }
int imps_newsearch_handle(void*, imps_packet*) { return 0; }
int imps_vcard_handle(void*, imps_packet*) { return 0; }
int imps_cast_handle_result(void*, imps_packet*) { return 0; }
int imps_agent_jrcv_epmt(void*, imps_packet*) { return 0; }
int imps_agent_jrcv_to_self_pmt(void*, imps_packet*) { return 0; }
int imps_agent_jrcv_to_other_pmt(void*, imps_packet*) { return 0; }
int imps_agent_jrcv_epmtmass(void*, imps_packet*) { return 0; }
int imps_agent_jrcv_pmt_update(void*, imps_packet*) { return 0; }
int imps_clusterapplylist_push_handle(void*, imps_packet*) { return 0; }
int imps_clusterapplylist_handle(void*, imps_packet*) { return 0; }
int imps_ring_handle(void*, imps_packet*) { return 0; }
int imps_defaultring_handle(void*, imps_packet*) { return 0; }
int imps_email_handle(void*, imps_packet*) { return 0; }
int imps_ivr_handle(void*, imps_packet*) { return 0; }
int imps_agent_jrcv_timingsms(void*, imps_packet*) { return 0; }
int imps_clusterinvite_handle(void*, imps_packet*) { return 0; }
int imps_invite_handle(void*, imps_packet*) { return 0; }
int imps_score_handle(void*, imps_packet*) { return 0; }
int imps_handle_secretary_mail(void*, imps_packet*) { return 0; }
int imps_handle_secretary_maildel(void*, imps_packet*) { return 0; }
int imps_agent_jrcv_corpinfo(void*, imps_packet*) { return 0; }
int imps_handle_ent_vcard(void*, imps_packet*) { return 0; }
int imps_clusterofflinemsg_handle(void*, imps_packet*) { return 0; }
uint16_t imps_chatroom_index_of(imps_agent*, const char*) { return 65535; }
int imps_cluster_store_message(imps_agent*, int, imps_msg*) { return -1; }
int imps_message_special_handle(imps_agent*, imps_packet*) { return 0; }
int imps_message_type_handle(imps_agent*, imps_packet*) { return 0; }
void imps_ivr_release_pending(imps_agent*) {}

}  // extern "C"

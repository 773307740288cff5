// Stand-ins for the handlers of feature modules that have not landed yet: each leaves the stanza to the next
// rule. A module that lands removes its stand-ins from this file.
#include "pylink/imps/imps_handlers.h"

extern "C" {

int imps_agent_jrcv_error(void*, imps_packet*) { return 0; }
int imps_agent_jrcv_s2c_text(void*, imps_packet*) { return 0; }
int imps_handle_ecard(void*, imps_packet*) { return 0; }
void imps_ft_relay_tick(imps_agent*) {}
int imps_send_vcard_request(imps_agent*, const char*) { return 0; }
int imps_send_vcard_probe(imps_agent*, const char*) { return 0; }
int imps_probe_vcard(imps_agent*, const char*, const char*, const char*) { return 0; }
int imps_pe_move_buddy(imps_agent*, const char*, char*) { return 0; }
int imps_clustercategory_handle(void*, imps_packet*) { return 0; }
int imps_clusterlist_handle(void*, imps_packet*) { return 0; }
int imps_clustervcard_handle(void*, imps_packet*) { return 0; }
int imps_clusterrole_handle(void*, imps_packet*) { return 0; }
int imps_clusterpersonal_handle(void*, imps_packet*) { return 0; }
int imps_clustersearch_handle(void*, imps_packet*) { return 0; }
int imps_clusterauth_handle(void*, imps_packet*) { return 0; }
int imps_newsearch_handle(void*, imps_packet*) { return 0; }
int imps_vcard_handle(void*, imps_packet*) { return 0; }
int imps_cast_handle_result(void*, imps_packet*) { return 0; }
int imps_tg_handle_set(void*, imps_packet*) { return 0; }
int imps_dialog_handle_set(void*, imps_packet*) { return 0; }
int imps_agent_jrcv_clustermember(void*, imps_packet*) { return 0; }
int imps_agent_jrcv_s10n(void*, imps_packet*) { return 0; }
int imps_agent_jrcv_glbpmt(void*, imps_packet*) { return 0; }
int imps_agent_jrcv_pmt(void*, imps_packet*) { return 0; }
int imps_agent_jrcv_eglbpmt(void*, imps_packet*) { return 0; }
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

}  // extern "C"

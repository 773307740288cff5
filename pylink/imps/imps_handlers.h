// Stanza handlers that the dispatch routes to and the feature modules provide. Until a module lands, its
// handlers are stand-ins (imps_handlers_pending.cpp) that do not consume the stanza.
#pragma once

#include "pylink/imps/imps_agent.h"

extern "C" {

// Core dispatch targets.
int imps_agent_jrcv_error(void* agent, imps_packet* pak);        // stream errors and "error" stanzas
int imps_agent_jrcv_s2c_text(void* agent, imps_packet* pak);     // incoming messages
int imps_after_auth(void* agent, imps_packet* pak);              // the answer to our authentication request
int imps_handle_ecard(void* agent, imps_packet* pak);            // phonebook answers

// Presence entry targets.
int imps_agent_jrcv_pe_presence(void* agent, imps_packet* pak);
int imps_agent_jrcv_fid_change(imps_agent* agent, imps_packet* pak, const char* old_fid, const char* new_fid);
int imps_agent_jrcv_mp_change(imps_agent* agent, imps_packet* pak, const char* old_mp, const char* new_mp);
int imps_agent_jrcv_presence_status(void* agent, imps_packet* pak);
int imps_agent_jrcv_ent_presence(void* agent, imps_packet* pak);

// What the contact and chatroom models do when a service's status changes (the agent itself offline clears
// the client-type-1 list and the chatroom occupants).
void imps_agent_status_models(imps_agent* agent, uint8_t service, uint8_t status);

// Work done at every timer tick: the relay of pushed file-transfer data and the probing of contacts.
void imps_ft_relay_tick(imps_agent* agent);
void imps_probe_tick(imps_agent* agent);

// Card requests and the personal list's move request, which the roster handlers send.
int imps_send_vcard_request(imps_agent* agent, const char* jid);
int imps_send_vcard_probe(imps_agent* agent, const char* jid);
int imps_probe_vcard(imps_agent* agent, const char* fid, const char* mp, const char* jid);
int imps_pe_move_buddy(imps_agent* agent, const char* jid, char* group_list);

// What the cluster and chatroom models answer for messages: the index of a chatroom (65535 when none), whether
// an address is a chat or game room, and the message store of a cluster (list 1 personal, 2 PE; 0 when taken).
uint16_t imps_chatroom_index_of(imps_agent* agent, const char* jid);
int imps_cluster_is_room(imps_agent* agent, const char* jid);
int imps_cluster_store_message(imps_agent* agent, int list, imps_msg* msg);
// The name of a cluster of the personal (1) or PE (2) list with that address, or null.
const char* imps_cluster_name_of(imps_agent* agent, int list, const char* jid);
// 1 when the list (1 personal, 2 PE) holds a cluster with that address; its p value, or null.
int imps_cluster_find(imps_agent* agent, int list, const char* jid);
const char* imps_cluster_p_of(imps_agent* agent, int list, const char* jid);

// The branches of the message handler that the feature modules own: weather and permission updates first,
// then by message type (audio and video invitations, SMS announcements, secretary, reminders); 1 when taken.
int imps_message_special_handle(imps_agent* agent, imps_packet* pak);
int imps_message_type_handle(imps_agent* agent, imps_packet* pak);
// An error from the IVR service releases the contacts of a pending IVR call.
void imps_ivr_release_pending(imps_agent* agent);

// Own filter table targets.
int imps_clustercategory_handle(void* agent, imps_packet* pak);
int imps_clusterlist_handle(void* agent, imps_packet* pak);
int imps_clustervcard_handle(void* agent, imps_packet* pak);
int imps_clusterrole_handle(void* agent, imps_packet* pak);
int imps_clusterpersonal_handle(void* agent, imps_packet* pak);
int imps_clustersearch_handle(void* agent, imps_packet* pak);
int imps_clusterauth_handle(void* agent, imps_packet* pak);
int imps_newsearch_handle(void* agent, imps_packet* pak);
int imps_vcard_handle(void* agent, imps_packet* pak);
int imps_cast_handle_result(void* agent, imps_packet* pak);
int imps_tg_handle_set(void* agent, imps_packet* pak);
int imps_dialog_handle_set(void* agent, imps_packet* pak);

// Namespace rule targets.
int imps_agent_jrcv_newgroup(void* agent, imps_packet* pak);
int imps_agent_jrcv_roster(void* agent, imps_packet* pak);
int imps_agent_jrcv_rosterinfo(void* agent, imps_packet* pak);
int imps_agent_jrcv_impszone(void* agent, imps_packet* pak);
int imps_agent_jrcv_clustermember(void* agent, imps_packet* pak);
int imps_agent_jrcv_s10n(void* agent, imps_packet* pak);
int imps_handle_glbpower(void* agent, imps_packet* pak);
int imps_agent_jrcv_glbpmt(void* agent, imps_packet* pak);
int imps_agent_jrcv_pmt(void* agent, imps_packet* pak);
int imps_agent_jrcv_eglbpmt(void* agent, imps_packet* pak);
int imps_agent_jrcv_epmt(void* agent, imps_packet* pak);
int imps_agent_jrcv_to_self_pmt(void* agent, imps_packet* pak);
int imps_agent_jrcv_to_other_pmt(void* agent, imps_packet* pak);
int imps_agent_jrcv_epmtmass(void* agent, imps_packet* pak);
int imps_clusterapplylist_push_handle(void* agent, imps_packet* pak);
int imps_clusterapplylist_handle(void* agent, imps_packet* pak);
int imps_agent_jrcv_group(void* agent, imps_packet* pak);
int imps_ring_handle(void* agent, imps_packet* pak);
int imps_email_handle(void* agent, imps_packet* pak);
int imps_ivr_handle(void* agent, imps_packet* pak);
int imps_agent_jrcv_timingsms(void* agent, imps_packet* pak);
int imps_clusterinvite_handle(void* agent, imps_packet* pak);
int imps_invite_handle(void* agent, imps_packet* pak);
int imps_agent_ent_update_group(void* agent, imps_packet* pak);
int imps_agent_ent_update_roster(void* agent, imps_packet* pak);
int imps_agent_ent_update_rosterinfo(void* agent, imps_packet* pak);
int imps_score_handle(void* agent, imps_packet* pak);
int imps_handle_secretary_mail(void* agent, imps_packet* pak);
int imps_handle_secretary_maildel(void* agent, imps_packet* pak);
int imps_agent_jrcv_corpinfo(void* agent, imps_packet* pak);
int imps_agent_cnt_update_group(void* agent, imps_packet* pak);
int imps_agent_cnt_update_roster(void* agent, imps_packet* pak);
int imps_agent_cnt_update_rosterinfo(void* agent, imps_packet* pak);
int imps_agent_ctm_update_roster(void* agent, imps_packet* pak);
int imps_agent_ctm_update_rosterinfo(void* agent, imps_packet* pak);
int imps_handle_ent_vcard(void* agent, imps_packet* pak);
int imps_agent_ctm_update_group(void* agent, imps_packet* pak);
int imps_clusterofflinemsg_handle(void* agent, imps_packet* pak);

}  // extern "C"

// Sessions seen from the protocol: opening a session for a contact or a cluster, the secretary session, the
// temporary groups ("jabber:x:tg" and "jabber:x:dialog"), addressing a message to a session, the presences that
// enter and leave a group, and closing a session.
#pragma once

#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_records.h"

extern "C" {

struct imps_msg;

imps_dorlan_session* imps_q_open_client_session(imps_agent* agent, const char* jid, const char* fid);
imps_dorlan_session* imps_q_open_secretary_session(imps_agent* agent);
const char* imps_dorlan_session_get_id_string(const imps_dorlan_session* session);
const char* imps_dorlan_session_get_participant_id(const imps_dorlan_session* session, int index);
const char* imps_dorlan_session_get_participant_fid(const imps_dorlan_session* session, int index);
const char* imps_dorlan_session_get_participant_nickname(const imps_dorlan_session* session, int index);
int imps_dorlan_session_get_participant_poc(imps_agent* agent, const imps_dorlan_session* session, int index);
int imps_dorlan_session_get_participant_ivr_status(imps_agent* agent, const imps_dorlan_session* session,
                                                   int index);
imps_buddy_ref* imps_dorlan_session_get_participant_buddy(imps_agent* agent, const imps_dorlan_session* session,
                                                          int index);
uint8_t imps_dorlan_session_is_ivr_session(const imps_dorlan_session* session);
int imps_dorlan_session_ivr_status(const imps_dorlan_session* session);

int imps_tg_create(imps_agent* agent, imps_buddy_ref** contacts, int count);
void imps_dorlan_session_invite(imps_agent* agent, imps_dorlan_session* session, imps_buddy_ref** contacts,
                                int count);
imps_msg* imps_dorlan_session_send_xml(imps_agent* agent, imps_dorlan_session* session, const char* xml,
                                       const char* xtype);
int imps_handle_init_chat_resp(imps_agent* agent, imps_packet* pak);

void imps_dorlan_session_close(imps_agent* agent, imps_dorlan_session* session);
int imps_dorlan_session_send_unavailable(imps_agent* agent, imps_dorlan_session* session);
int imps_dorlan_session_send_presence(imps_agent* agent, imps_dorlan_session* session, int status,
                                      const char* inviter);
int imps_clusterdialog_send(imps_agent* agent, const char* address, const char* action);

// Sends a stanza built on the agent's stack and files it as the outgoing record; null when the transport refused
// it or no holder took it.
imps_msg* imps_send_and_file(imps_agent* agent, iks* stanza);
// The contact of an address: a buddy or stranger, else a detached contact.
imps_buddy_ref* imps_find_contact(imps_agent* agent, const char* jid);
// The pool value of an address's contact, or null.
const char* imps_contact_pool(imps_agent* agent, const char* jid);
// The address of a session's first participant (the peer of a one-to-one session), or null.
const char* imps_session_first_jid(const imps_dorlan_session* session);

}  // extern "C"

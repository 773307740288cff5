// Sessions of an agent (one-to-one chats, temporary groups, cluster chats, IVR and audio or video chats) with
// their participants.
#pragma once

#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_records.h"

extern "C" {

enum { IMPS_NOTIFY_Q_SESSION_CHANGED = 18, IMPS_SESSION_CHANGE_UPDATE_SID = 7 };
// Session change types of notification 18.
enum {
    IMPS_SESSION_OPENED = 1,
    IMPS_SESSION_INVITED = 2,
    IMPS_SESSION_MEMBER_SHOW = 3,
    IMPS_SESSION_MEMBER_ENTER = 4,
    IMPS_SESSION_MEMBER_LEAVE = 5,
    IMPS_SESSION_CLOSED = 6,
    IMPS_SESSION_DISMISSED = 8,
};

imps_dorlan_session* imps_dorlan_session_new(void);
imps_dorlan_session* imps_dorlan_session_add(imps_agent* agent);
void imps_dorlan_session_free(imps_dorlan_session* session);
// Sets the id; -1 (nothing changed) when the id does not fit the record. A change of a non-empty id is
// reported to the host first.
int imps_dorlan_session_set_id(imps_agent* agent, imps_dorlan_session* session, const char* id);
// Copies a text into one of the session's fixed fields; -1 (nothing changed) when it does not fit.
int imps_dorlan_session_set_text(char* field, size_t size, const char* text);
imps_participant* imps_dorlan_session_add_participant(imps_agent* agent, imps_dorlan_session* session,
                                                      const char* jid, const char* fid, const char* nickname,
                                                      uint32_t caps);
void imps_dorlan_session_remove_participant(imps_dorlan_session* session, const char* jid);
imps_participant* imps_dorlan_session_find_participant(const imps_dorlan_session* session, const char* jid);
imps_participant* imps_participant_new(imps_agent* agent, imps_dorlan_session* session, const char* jid);
void imps_participant_free(imps_participant* participant);
char imps_dorlan_session_get_type(const imps_dorlan_session* session);
uint8_t imps_dorlan_session_is_group_chat(const imps_dorlan_session* session);
uint8_t imps_dorlan_session_get_client_type(const imps_dorlan_session* session);
uint8_t imps_dorlan_session_is_audio_session(const imps_dorlan_session* session);
uint32_t imps_dorlan_session_get_created(const imps_dorlan_session* session);
uint8_t imps_dorlan_session_is_cluster(const imps_dorlan_session* session);
uint8_t imps_dorlan_session_is_ivr(const imps_dorlan_session* session);
uint16_t imps_dorlan_session_get_participant_count(const imps_dorlan_session* session);
imps_participant* imps_dorlan_session_get_participant(const imps_dorlan_session* session, int index);
int imps_av_kind_from_text(const char* text);
imps_dorlan_session* imps_q_get_first_session(imps_agent* agent);
// The first session whose id or pe_sid is the text, or a temporary group with that address; null for null.
imps_dorlan_session* imps_find_session(imps_agent* agent, const char* id);
uint8_t imps_dorlan_session_is_cluster_session(const imps_dorlan_session* session);
// Raises notification 18 for a session.
void imps_session_report(imps_agent* agent, imps_dorlan_session* session, int change, const char* value,
                         const char* fid);
// Frees every session of the agent.
void imps_dorlan_sessions_free(imps_agent* agent);

}  // extern "C"

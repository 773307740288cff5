// IVR conference calls ("jabber:x:ivr" with the IVR service) and the outgoing call request.
#pragma once

#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_records.h"

extern "C" {

enum {
    IMPS_NOTIFY_IVR_INVITE = 24,
    IMPS_NOTIFY_IVR_NOTIFY = 38,
    IMPS_NOTIFY_IVR_SESSION_CANCELED = 39,
    IMPS_NOTIFY_IVR_PARTICIPANT_DELETED = 40,
};

// Notifications 24 and 38: one person of an invitation or notice; role "end" closes the series.
struct imps_q_ivr_info {
    const char* ivr_id;
    const char* role;
    const char* jid;
    const char* fid;
    const char* nickname;
    const char* lvalue;
    const char* reserved;
};

// Notifications 39 and 40.
struct imps_q_ivr_short {
    const char* ivr_id;
    const char* jid;
    const char* reserved;
};

int imps_q_create_ivr_session(imps_agent* agent, imps_buddy_ref** contacts, int count);
void imps_q_confirm_ivr_invitation(imps_agent* agent, const char* ivr_id, const char* inviter, int accept);
void imps_q_pe_confirm_ivr_invitation(imps_agent* agent, const char* sid, const char* inviter,
                                      const char* inviter_pool, int accept);
void imps_dorlan_session_start_ivr(imps_agent* agent, imps_dorlan_session* session);
void imps_dorlan_session_delete_ivr_participant(imps_agent* agent, imps_dorlan_session* session, const char* jid);
void imps_dorlan_session_cancel_ivr(imps_agent* agent, imps_dorlan_session* session);
// Asks the service to ring a number (anything from "@" on is replaced); -1 for a text over 63 bytes.
int imps_start_outcall(imps_agent* agent, const char* number);

}  // extern "C"

// Audio and video chat signalling inside a session: offers, answers and withdrawals travel as chat messages
// with "xtype" audio or video; the media run elsewhere.
#pragma once

#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_records.h"

extern "C" {

enum { IMPS_NOTIFY_AV_INVITE = 61, IMPS_NOTIFY_AV_RESPONSE = 62, IMPS_NOTIFY_AV_CANCEL = 63 };

struct imps_q_av_invite {
    const char* session_id;
    const char* type;
    const char* sid;
    const char* sender;
    const char* receiver;
    const char* disc_state;
};

struct imps_q_av_response {
    const char* session_id;
    const char* type;
    const char* status;
    const char* sid;
    const char* sender;
    const char* reserved;
};

void imps_dorlan_session_audio_chat_request(imps_agent* agent, imps_dorlan_session* session, int kind,
                                            const char* sid, const char* receiver, const char* disc_state);
void imps_dorlan_session_av_cancel_chat(imps_agent* agent, imps_dorlan_session* session, const char* sid);
void imps_dorlan_session_av_chat_ack(imps_agent* agent, imps_dorlan_session* session, const char* sid,
                                     uint32_t status);
// An incoming chat or temporary-group message whose xtype is audio or video.
void imps_av_handle_message(imps_agent* agent, imps_packet* pak);

}  // extern "C"

// Small services of the older line: ring-back tones, the mail box, the system message request, reminders, the
// tab bar document, the secretary, cast addresses, scores and levels, the weather city list and the PE SMS
// allowance. The weather city list also raises VcardChanged (imps_cluster.h) with the user's own card.
#pragma once

#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_chat.h"

extern "C" {

struct imps_msg;
struct imps_dorlan_session;

enum {
    IMPS_NOTIFY_CASTURL_ASK = 8,  // an imps_ask with user id and prompt
    IMPS_NOTIFY_RING_CHANGED = 21,
    IMPS_NOTIFY_EMAIL_BIND = 22,
    IMPS_NOTIFY_EMAIL_UNREAD = 23,
    IMPS_NOTIFY_VCARD_LEVEL = 54,
    IMPS_NOTIFY_WEATHER_CITY = 64,
};

struct imps_q_ring_changed {
    const char* jid;
    const char* code;
    const char* type;
};

struct imps_q_vcard_level {
    const char* jid;
    const char* level;
};


int imps_set_ring(imps_agent* agent, const char* jid, const char* code, int is_default);
int imps_bind_email(imps_agent* agent, int bind);
int imps_get_unread_email(imps_agent* agent);
int imps_get_system_message(imps_agent* agent);
void imps_handle_remind_message(imps_agent* agent, imps_packet* pak);

// The tab bar: the document last given, and one attribute of the tab of an index (null when there is none).
int imps_parse_tab_response(imps_agent* agent, const char* xml);
const char* imps_get_tab_id(imps_agent* agent, int index);
const char* imps_get_tab_eid(imps_agent* agent, int index);
const char* imps_get_tab_name(imps_agent* agent, int index);
const char* imps_get_tab_tip(imps_agent* agent, int index);
const char* imps_get_tab_desc(imps_agent* agent, int index);
const char* imps_get_tab_url(imps_agent* agent, int index);
const char* imps_get_tab_order(imps_agent* agent, int index);
const char* imps_get_tab_active_logo(imps_agent* agent, int index);
const char* imps_get_tab_inactive_logo(imps_agent* agent, int index);
const char* imps_get_tab_ex_args(imps_agent* agent, int index);
const char* imps_get_tab_mouseover(imps_agent* agent, int index);
int imps_get_view_mode(imps_agent* agent, int index);

imps_msg* imps_dorlan_session_send_secretary_text(imps_agent* agent, imps_dorlan_session* session, const char* text,
                                                  int reset);
void imps_handle_secretary_message(imps_agent* agent, imps_packet* pak);
// The state the secretary sent last ("" before any).
const char* imps_secretary_state(const imps_agent* agent);

int imps_get_cast_url(imps_agent* agent, const char* jid);
void imps_handle_weather_city(imps_agent* agent, imps_packet* pak);
void imps_pe_set_smsleft(imps_agent* agent, int presence, const char* text);

}  // extern "C"

// Card requests: fetching and probing cards, changing the user's own cards on both accounts, binding the card
// to the machine, and the portrait and upload addresses the host needs.
#pragma once

#include <cstdint>

extern "C" {

struct imps_agent;
struct imps_vcard;

typedef void (*imps_vcard_cb)(imps_vcard* card, void* user);

enum { IMPS_PROBES_IN_FLIGHT = 256 };

int imps_get_vcard(imps_agent* agent, const char* jid, imps_vcard_cb cb);
int imps_set_my_vcard(imps_agent* agent, const char* nickname, int sex, const char* impresa, const char* portrait,
                      const char* birthday, const char* bloodtype, const char* smsleft, const char* name,
                      const char* title, const char* phone, const char* email, const char* company,
                      const char* companyhomepage);
int imps_set_my_ent_vcard(imps_agent* agent, const char* impresa, const char* birthday, const char* bloodtype,
                          const char* phone, const char* email, const char* otherphone, const char* hobby,
                          const char* major, const char* focus, const char* portrait);
int imps_set_b_vcard(imps_agent* agent);
// The portrait address of a user (the session cookie goes as "c=", where the service reads it: never log it).
// Null without the navigation value, without a user id, or when the address does not fit.
const char* imps_q_get_portrait_download_url(imps_agent* agent, const char* user_id, int size);
uint8_t imps_q_get_self_portrait_changed(imps_agent* agent);
const char* imps_get_upload_base_url(imps_agent* agent);
const char* imps_get_upload_link(imps_agent* agent, const char* path);
// 1 when a probe of the address was sent and not yet answered; the answer takes it off.
int imps_probe_pending_take(imps_agent* agent, const char* jid);
void imps_probes_clear(imps_agent* agent);

}  // extern "C"

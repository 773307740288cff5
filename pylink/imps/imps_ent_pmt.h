// Enterprise permissions: the user's settings sent to the service, the answers and pushes that carry the
// permissions contacts grant the user and those the user grants them, the changes contacts announce in
// messages, and the PE permission requests.
#pragma once

#include "pylink/imps/imps_agent.h"

extern "C" {

enum {
    IMPS_NOTIFY_ENT_UPDATE_PMT = 75,
    IMPS_NOTIFY_ENT_UPDATE_TO_SELF_PMT_VERSION = 77,
    IMPS_NOTIFY_ENT_UPDATE_TO_OTHER_PMT_VERSION = 78,
    IMPS_NOTIFY_ENT_UPDATE_EPMT_MASS = 80,
    IMPS_NOTIFY_ENT_UPDATE_EPMT_LIST = 81,
};

// Values of -1 leave a permission unchanged (buddy requests) or out (global request: only 0 and 1 are sent).
int imps_set_ent_global_permission(imps_agent* agent, int32_t mp, int32_t phone, int32_t other_phone,
                                   int32_t message);
int imps_set_ent_buddy_permission(imps_agent* agent, const char* jid, int32_t mp, int32_t phone,
                                  int32_t other_phone, int32_t message);
// 30 items per request.
void imps_set_ent_buddy_permission_list(imps_agent* agent, const char* const* jids, int count, int32_t mp,
                                        int32_t phone, int32_t other_phone, int32_t message);
int imps_set_contacts_pmt_mass(imps_agent* agent, uint32_t mask, const char* userlist, int flag);
int imps_q_get_psnpmt(imps_agent* agent, const char* jid);
int imps_q_pe_set_pmt(imps_agent* agent, const char* jid, uint8_t identity, uint8_t phone, uint8_t email,
                      uint8_t business, uint8_t ivr, uint8_t birthday, uint8_t presence, uint8_t contact,
                      uint8_t buddy, uint8_t location);
// A message of xtype "update-pmt": the sender's permissions for the user.
void imps_apply_update_pmt(imps_agent* agent, imps_packet* pak);

}  // extern "C"

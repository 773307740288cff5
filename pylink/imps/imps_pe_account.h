// The PE account beside the main sign-in: its login and logout, the presences the service sends for the
// user's own PE address (configuration, cookie, status, errors), the corporation information and card probes.
#pragma once

#include "pylink/imps/imps_agent.h"

extern "C" {

enum {
    IMPS_NOTIFY_PE_LOGIN_SUCCESS = 44,
    IMPS_NOTIFY_PE_LOGOUT_SUCCESS = 45,
    IMPS_NOTIFY_CORPORATION_INFO = 82,
};

struct imps_q_corporation_info {
    const char* eid;
    const char* corp_code;
    const char* short_name;
    const char* address;
    const char* fax;
    const char* telephone;
    intptr_t reserved;
};

int imps_pe_login(imps_agent* agent);
int imps_pe_logout(imps_agent* agent);
int imps_agent_jrcv_pe_account_presence(imps_agent* agent, imps_packet* pak);
void imps_pe_apply_config(imps_agent* agent, iks* presence);
int imps_get_corporation_info(imps_agent* agent);
// Replaces the field with id + "@ean.krvn"; the address of the "@ean.krvn" part, or null (field unchanged).
char* imps_make_pe_jid(char** field, const char* id);
int imps_ent_probe_vcard(imps_agent* agent, const char* jid);
uint8_t imps_pe_can_login(const imps_agent* agent);
uint8_t imps_pe_logged_in(const imps_agent* agent);
const char* imps_get_xcfg_getportrait(const imps_agent* agent);
const char* imps_q_get_self_prs_status(const imps_agent* agent);
const char* imps_q_get_pe_self_prs_status(const imps_agent* agent);
const char* imps_q_get_self_pool(const imps_agent* agent);
// The PE account's values: its cookie, portrait and expression addresses, and a child of its saved
// configuration.
const char* imps_get_pe_self_id(const imps_agent* agent);
const char* imps_get_pe_self_pool_value(const imps_agent* agent);
const char* imps_get_pe_xcfg_cookie(const imps_agent* agent);
const char* imps_get_pe_xcfg_getportrait(const imps_agent* agent);
const char* imps_get_pe_xcfg_setportrait(const imps_agent* agent);
const char* imps_get_pe_xcfg_getexpress(const imps_agent* agent);
const char* imps_get_pe_xcfg_value(const imps_agent* agent, const char* name);

}  // extern "C"

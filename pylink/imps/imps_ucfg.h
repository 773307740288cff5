// Quick phrases and custom statuses: kept in the parameter records, read from the own card's configuration and
// sent back with these operations, which always replace the whole list on the service.
#pragma once

#include "pylink/imps/imps_params.h"

extern "C" {

struct imps_agent;

// One custom status as the host gives it.
struct imps_ucfg_status {
    int32_t ssid;
    int32_t show;
    const char* xshow;
};

int imps_q_set_ucfg_phrases(imps_agent* agent, const char* const* phrases, int count);
int imps_q_set_ucfg_custom_status(imps_agent* agent, const imps_ucfg_status* statuses, int count);
int imps_q_pe_set_ucfg_custom_status(imps_agent* agent, const imps_ucfg_status* statuses, int count);
int imps_q_get_ucfg_phrase_count(imps_agent* agent);
int imps_q_pe_get_ucfg_phrase_count(imps_agent* agent);
const char* imps_q_get_ucfg_phrase(imps_agent* agent, int index);
const char* imps_q_pe_get_ucfg_phrase(imps_agent* agent, int index);
int imps_q_get_ucfg_custom_status_count(imps_agent* agent);
int imps_q_pe_get_ucfg_custom_status_count(imps_agent* agent);
imps_custom_status* imps_q_get_ucfg_custom_status(imps_agent* agent, int index);
imps_custom_status* imps_q_pe_get_ucfg_custom_status(imps_agent* agent, int index);
// The stored code of a show word's code: 5 or 6 give 5 ("dnd"), 3 or 4 give 3 ("away"), others 1 ("online").
int imps_ucfg_show_code(int code);
const char* imps_ucfg_show_word(int code);

}  // extern "C"

// The parameter records of an agent (one per client type): the settings the service versions (card and
// permission versions, permission items, quick phrases, custom statuses, the cluster category cache), and the
// parameters file that the host saves at logout and loads at the next start so that the login requests send the
// versions back. Type 1 is the agent's params and self, type 2 its pe_params and pe_self.
#pragma once

#include "pylink/imps/imps_array.h"
#include "pylink/imps/imps_pmt.h"

#include <cstdint>

extern "C" {

struct imps_agent;

enum {
    IMPS_PHRASE_COUNT = 20,
    IMPS_CUSTOM_STATUS_COUNT = 5,
    IMPS_PARAMS_FILE_MAGIC = 64202,
    IMPS_PARAMS_FILE_VERSION = 5,
};

// A custom status; an unused entry has ssid -1 and show 0.
struct imps_custom_status {
    int32_t ssid;
    int32_t show;
    char* xshow;
};

struct imps_params {
    char* info_version;
    char* permission_version;
    char* card_version;
    imps_q_pmt pmt;
    char* phrases[IMPS_PHRASE_COUNT];  // filled in order; the first null ends the list
    imps_custom_status custom_status[IMPS_CUSTOM_STATUS_COUNT];
    char* xshow;  // the user's current presence text; never saved
    char* category_version;
    char* category_data;  // the main cluster categories as the service sent them, paths joined with ";"
    imps_array pe_extra;  // type 2 only: the PE cluster category list (imps_category_entry)
};

// Frees the record's texts and the PE category list; unused custom statuses; the first and tenth permission
// items become 1 (the others keep their values).
void imps_parameters_reset(imps_params* params);
// Resets params (type 1) or pe_params (any other type).
void imps_agent_reset_parameters(imps_agent* agent, int type);
// The record of a client type: params for 1, pe_params for any other.
imps_params* imps_agent_params(imps_agent* agent, int type);

// The parameters file of a client type, written and read through a byte stream over the agent's file_work.
// A missing, empty or foreign file leaves the record reset and the own card unchanged.
void imps_save_parameters(imps_agent* agent, const char* path, int type);
void imps_load_parameters(imps_agent* agent, const char* path, int type);
void imps_q_save_parameters(imps_agent* agent, const char* path);
void imps_q_load_parameters(imps_agent* agent, const char* path);
void imps_save_pe_parameters(imps_agent* agent, const char* path);
void imps_load_pe_parameters(imps_agent* agent, const char* path);

}  // extern "C"

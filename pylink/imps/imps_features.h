// The state that the service features keep on the agent: the contacts of an IVR call being created, the PE
// account's cookie, addresses and saved configuration, the secretary's state and the tab bar document.
#pragma once

#include "pylink/imps/imps_agent.h"

#include <string>
#include <vector>

struct imps_features {
    // Jids of the contacts of the last IVR create request; looked up again when the answer arrives, so a
    // contact deleted meanwhile is skipped.
    std::vector<std::string> ivr_pending;
    char* pssic = nullptr;
    char* pe_getportrait_url = nullptr;
    char* pe_setportrait_url = nullptr;
    char* pe_getexpress_url = nullptr;
    iks* pe_config = nullptr;  // a copy of the last PE "config" element
    uint8_t pe_logged_in = 0;
    char* secretary_state = nullptr;
    iks* tab_document = nullptr;
};

extern "C" {

// Creates the chatroom list and the feature state with the agent, and frees them with it.
int imps_agent_features_init(imps_agent* agent);
void imps_agent_features_free(imps_agent* agent);
void imps_agent_features_set_user_data(imps_agent* agent, void* user);

}  // extern "C"

// The contact model of an agent as a whole: created with the agent, handed the host's user pointer, freed
// with the agent.
#pragma once

#include "pylink/imps/imps_agent.h"

extern "C" {

int imps_agent_models_init(imps_agent* agent);
void imps_agent_models_free(imps_agent* agent);
void imps_agent_models_set_user_data(imps_agent* agent, void* user);

}  // extern "C"

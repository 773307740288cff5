// Voice messages: the download queue of announced voice messages and the datagrams that carry their audio.
#pragma once

#include "pylink/imps/imps_agent.h"

extern "C" {

struct imps_msg;

// A received voice announcement: queued for download when its link names the voice server, else reported as it is.
void imps_audio_announce(imps_agent* agent, imps_msg* msg);

}  // extern "C"

#include "pylink/imps/imps_voice.h"

#include "pylink/imps/imps_message.h"

extern "C" {

void imps_audio_announce(imps_agent* agent, imps_msg* msg) {
    if (agent->cb_s2c_message != nullptr) {
        agent->cb_s2c_message(msg, agent->user_data);
    }
}

}  // extern "C"

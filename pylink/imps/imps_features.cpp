/*
 * Creates and frees the state that the service features keep on the agent, and routes incoming
 * messages to the feature they belong to. The two message functions choose by the "type" and
 * "xtype" attributes of the stanza. They return 1 when a feature has taken the message and 0 when
 * it is left to the caller.
 */
#include "pylink/imps/imps_features.h"

#include "pylink/imps/imps_av.h"
#include "pylink/imps/imps_chatroom.h"
#include "pylink/imps/imps_ent_pmt.h"
#include "pylink/imps/imps_handlers.h"
#include "pylink/imps/imps_internal.h"
#include "pylink/imps/imps_services.h"
#include "pylink/imps/imps_sms.h"
#include "pylink/imps/imps_util.h"

#include <cstring>
#include <new>

extern "C" {

int imps_agent_features_init(imps_agent* agent) {
    if (imps_chatrooms_new(&agent->chatrooms) != 0) {
        return -1;
    }
    // If this fails, the chatroom list stays on the agent; imps_agent_features_free releases it
    // even when there is no feature state.
    agent->features = new (std::nothrow) imps_features;
    return agent->features != nullptr ? 0 : -1;
}

void imps_agent_features_free(imps_agent* agent) {
    imps_chatrooms_destroy(agent->chatrooms);
    agent->chatrooms = nullptr;
    imps_features* f = agent->features;
    if (f == nullptr) {
        return;
    }
    // These are plain C pointers that the delete below would not release, unlike the vector of
    // pending jids.
    for (char** text : {&f->pssic, &f->pe_getportrait_url, &f->pe_setportrait_url, &f->pe_getexpress_url,
                        &f->secretary_state}) {
        imps_str_free(text);
    }
    for (iks* tree : {f->pe_config, f->tab_document}) {
        if (tree != nullptr) {
            iks_delete(tree);
        }
    }
    delete f;
    agent->features = nullptr;
}

void imps_agent_features_set_user_data(imps_agent* agent, void* user) {
    if (agent->chatrooms != nullptr) {
        agent->chatrooms->user_data = user;
    }
}

}  // extern "C"

// The branches of the message handler that the features own.
extern "C" int imps_message_special_handle(imps_agent* agent, imps_packet* pak) {
    // Without a stanza xtype is null, matches neither name, and the message goes back to the
    // caller.
    const char* xtype = pak != nullptr && pak->x != nullptr ? iks_find_attrib(pak->x, "xtype") : nullptr;
    if (imps_text_eq(xtype, "weather-city")) {
        imps_handle_weather_city(agent, pak);
        return 1;
    }
    if (imps_text_eq(xtype, "update-pmt")) {
        imps_apply_update_pmt(agent, pak);
        return 1;
    }
    return 0;
}

extern "C" int imps_message_type_handle(imps_agent* agent, imps_packet* pak) {
    if (agent == nullptr || pak == nullptr || pak->x == nullptr) {
        return 0;
    }
    const char* type = iks_find_attrib(pak->x, "type");
    const char* xtype = iks_find_attrib(pak->x, "xtype");
    if ((imps_text_eq(type, "chat") || imps_text_eq(type, "tgchat")) &&
        (imps_text_eq(xtype, "audio") || imps_text_eq(xtype, "video"))) {
        imps_av_handle_message(agent, pak);
        return 1;
    }
    if (imps_text_eq(type, "sms")) {
        // A result of 0 means the message was taken as a timing SMS. Otherwise it counts as
        // handled only if smstype contains "groupsms" and the group handler returns 1.
        if (imps_agent_jrcv_timing_sms_added(agent, pak) == 0) {
            return 1;
        }
        const char* smstype = iks_find_attrib(pak->x, "smstype");
        return smstype != nullptr && std::strstr(smstype, "groupsms") != nullptr &&
                       imps_agent_jrcv_groupsms_response(agent, pak) == 1
                   ? 1
                   : 0;
    }
    if (imps_text_eq(type, "autochat")) {
        imps_handle_secretary_message(agent, pak);
        return 1;
    }
    if (imps_text_eq(type, "remind")) {
        imps_handle_remind_message(agent, pak);
        return 1;
    }
    return 0;
}

// Arbitrary stanzas after the stream header, fed to a signed-in agent that has contacts and an open session.
#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_contacts.h"
#include "pylink/imps/imps_session.h"
#include "pylink/imps/imps_util.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void AddContact(imps_agent* agent, imps_contacts* list, const char* jid, int group, uint8_t blocked) {
    imps_group* g = imps_contacts_add_group(list, "g", group, nullptr);
    imps_buddy_ref* ref = imps_buddy_new(jid, nullptr, list->client_type);
    if (imps_contacts_insert_ref(list, ref, g) == 1) {
        ref->buddy->blocked = blocked;
    }
    (void)agent;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    imps_agent* agent = nullptr;
    if (imps_agent_init(&agent) != 0) {
        imps_agent_destroy(agent);
        return 0;
    }
    imps_agent_set_send_message_cb(agent, [](const char*, int, intptr_t, const char*, int length, void*) { return length; });
    imps_agent_set_notification_cb(agent, [](int, void*, void*) {});
    imps_agent_set_s2c_message_cb(agent, [](const imps_msg*, void*) {});
    imps_agent_set_s2c_error_cb(agent, [](const char*, uint32_t, const char*, void*) {});
    imps_agent_set_domain_name(agent, "krvn");
    imps_str_set(&agent->jid, "me@krvn");
    imps_str_set(&agent->pe_jid, "555@ean.krvn");
    imps_str_set(&agent->fid, "555");
    imps_login(agent, "pw", 1);
    AddContact(agent, agent->contacts, "b@krvn", 1, 0);
    AddContact(agent, agent->contacts, "x@krvn", 1, 1);
    AddContact(agent, agent->pe_contacts, "13800001111@ean.krvn", 1, 0);
    imps_dorlan_session* s = imps_dorlan_session_add(agent);
    imps_dorlan_session_set_id(agent, s, "b@krvn");
    imps_dorlan_session_add_participant(agent, s, "b@krvn", nullptr, nullptr, 0);
    const std::string header = "<stream:stream xmlns:stream='http://etherx.jabber.org/streams' xmlns='jabber:client'>";
    imps_agent_jparse(agent, header.data(), static_cast<int>(header.size()));
    imps_agent_jparse(agent, reinterpret_cast<const char*>(data), static_cast<int>(size));
    imps_timer_execute(agent);
    imps_agent_destroy(agent);
    return 0;
}

// Arbitrary stanzas after the stream header, fed to a signed-in agent that has contacts, an open session, two
// clusters (main and PE) with members, a card request, a card probe and a cluster search in flight. The search
// callback copies its result, as hosts do.
#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_card_request.h"
#include "pylink/imps/imps_cluster.h"
#include "pylink/imps/imps_handlers.h"
#include "pylink/imps/imps_contacts.h"
#include "pylink/imps/imps_search.h"
#include "pylink/imps/imps_session.h"
#include "pylink/imps/imps_util.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// Builds a small, fixed account state in an agent and then parses the input against it, so that
// stanzas can refer to people and clusters the agent knows. AddContact and AddCluster fill the
// lists using ids that the entry function also uses for the session and the card request.
// Callbacks are installed first, then the identity and login, then the lists and pending requests,
// and only after that is anything parsed.
void AddContact(imps_agent* agent, imps_contacts* list, const char* jid, int group, uint8_t blocked) {
    imps_group* g = imps_contacts_add_group(list, "g", group, nullptr);
    imps_buddy_ref* ref = imps_buddy_new(jid, nullptr, list->client_type);
    // Only a result of 1 leads to the write through ref->buddy; with any other result the blocked
    // mark is not applied.
    if (imps_contacts_insert_ref(list, ref, g) == 1) {
        ref->buddy->blocked = blocked;
    }
    (void)agent;
}

// Gives the cluster two members: another person with 3 and the account itself with 7, the same
// value the cluster is added with. The self argument has to match the agent's own id for the list
// used.
void AddCluster(imps_clusterlist* list, const char* id, const char* member, const char* self) {
    imps_cluster* c = imps_clusterlist_add(list, id, "c", nullptr, 0, 0, 7, "", nullptr, nullptr, 0);
    imps_cluster_add_member(c, member, "m", 3);
    imps_cluster_add_member(c, self, "self", 7);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    imps_agent* agent = nullptr;
    // The pointer starts as null, so the failure path passes on either null or whatever init left
    // behind.
    if (imps_agent_init(&agent) != 0) {
        imps_agent_destroy(agent);
        return 0;
    }
    // Reports the full length as the result without sending anything, so no network is needed.
    imps_agent_set_send_message_cb(agent, [](const char*, int, intptr_t, const char*, int length, void*) { return length; });
    imps_agent_set_notification_cb(agent, [](int, void*, void*) {});
    imps_agent_set_s2c_message_cb(agent, [](const imps_msg*, void*) {});
    imps_agent_set_s2c_error_cb(agent, [](const char*, uint32_t, const char*, void*) {});
    imps_agent_set_domain_name(agent, "krvn");
    // These ids return below as the self members: jid in the main cluster, pe_jid in the PE one.
    imps_str_set(&agent->jid, "me@krvn");
    imps_str_set(&agent->pe_jid, "555@ean.krvn");
    imps_str_set(&agent->fid, "555");
    imps_login(agent, "pw", 1);
    AddContact(agent, agent->contacts, "b@krvn", 1, 0);
    // The second contact is blocked, the first is not, so the input can name a sender of either
    // kind.
    AddContact(agent, agent->contacts, "x@krvn", 1, 1);
    AddContact(agent, agent->pe_contacts, "13800001111@ean.krvn", 1, 0);
    imps_dorlan_session* s = imps_dorlan_session_add(agent);
    imps_dorlan_session_set_id(agent, s, "b@krvn");
    imps_dorlan_session_add_participant(agent, s, "b@krvn", nullptr, nullptr, 0);
    imps_agent_set_update_clusterlist_cb(agent, [](imps_clusterlist*, int, imps_cluster*, int, void*) {});
    imps_agent_set_update_cluster_cb(agent, [](imps_cluster*, int, void*, void*) {});
    AddCluster(agent->clusters, "c1@cluster.krvn", "a%c1@cluster.krvn", "me@krvn");
    AddCluster(agent->pe_clusters, "e1@cluster.ean.krvn", "a%e1@cluster.ean.krvn", "555@ean.krvn");
    imps_get_vcard(agent, "b@krvn", [](imps_vcard*, void*) {});
    imps_send_vcard_probe(agent, "7@krvn");
    imps_pe_search_cluster(agent, nullptr, nullptr, 1, nullptr, nullptr, [](imps_search_result* r, void*) {
        // The copy belongs to this callback and is freed here, while r is left alone. A null copy
        // skips the loop.
        imps_search_result* copy = imps_search_result_copy(r);
        for (int i = 0; copy != nullptr && i < copy->count; ++i) {
            imps_search_result_get_vcard(copy, i);
            imps_search_result_get_cluster_vcard(copy, i);
        }
        imps_search_result_free(copy);
        return 0;
    });
    // The header goes in by a call of its own, so the input starts inside an open stream and need
    // not contain one.
    const std::string header = "<stream:stream xmlns:stream='http://etherx.jabber.org/streams' xmlns='jabber:client'>";
    imps_agent_jparse(agent, header.data(), static_cast<int>(header.size()));
    imps_agent_jparse(agent, reinterpret_cast<const char*>(data), static_cast<int>(size));
    imps_timer_execute(agent);
    imps_agent_destroy(agent);
    return 0;
}

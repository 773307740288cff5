/*
 * Creates, links to the host and tears down the contact data held in an agent: two contact lists,
 * three enterprise contact stores and the permission and power records. Init fills the agent's
 * fields, the user pointer is then handed to both lists, and the free function releases those
 * fields together with sessions, version texts and loose buddies. The status function reacts to a
 * status of 0: for service 0 it empties the main list, for another service it only has the host
 * redraw that list.
 */
#include "pylink/imps/imps_models.h"

#include "pylink/binding/imps_ex.h"
#include "pylink/imps/imps_chatroom.h"
#include "pylink/imps/imps_contacts.h"
#include "pylink/imps/imps_ent.h"
#include "pylink/imps/imps_ent_contacts.h"
#include "pylink/imps/imps_ent_roster.h"
#include "pylink/imps/imps_handlers.h"
#include "pylink/imps/imps_lookup.h"
#include "pylink/imps/imps_session.h"
#include "pylink/imps/imps_util.h"

#include <strings.h>

extern "C" {

int imps_agent_models_init(imps_agent* agent) {
    // The lists are made in order and the first failure stops the rest. Nothing is rolled back
    // here: what was made stays in the agent's fields, where imps_agent_models_free releases it.
    if (imps_contacts_new(agent, &agent->contacts, 1) != 0 ||
        imps_contacts_new(agent, &agent->pe_contacts, 2) != 0) {
        return -1;
    }
    agent->ent_contacts = imps_ent_contacts_new(agent);
    agent->cnt_contacts = imps_ent_contacts_new(agent);
    agent->ctm_contacts = imps_ent_contacts_new(agent);
    if (agent->ent_contacts == nullptr || agent->cnt_contacts == nullptr || agent->ctm_contacts == nullptr) {
        return -1;
    }
    imps_permission_init_all(&agent->ent_global_permission);
    imps_glbpower_init(&agent->glbpower);
    return 0;
}

void imps_agent_models_set_user_data(imps_agent* agent, void* user) {
    imps_contacts_set_user_data(agent->contacts, user);
    imps_contacts_set_user_data(agent->pe_contacts, user);
}

void imps_agent_models_free(imps_agent* agent) {
    imps_dorlan_sessions_free(agent);
    // Addresses of the fields, not their values, because imps_str_free works on the field itself.
    // A new owned text in the contact model needs an entry here or it leaks.
    char** texts[] = {&agent->group_version,
                      &agent->roster_version,
                      &agent->roster_rversion,
                      &agent->pe_group_version,
                      &agent->pe_roster_version,
                      &agent->ent_dept_version,
                      &agent->ent_dept_pversion,
                      &agent->ent_emp_version,
                      &agent->ent_emp_eversion,
                      &agent->to_other_pmt_version,
                      &agent->to_self_pmt_version,
                      &agent->cnt_dept_version,
                      &agent->cnt_emp_version,
                      &agent->ctm_group_version,
                      &agent->ctm_roster_version,
                      &agent->pe_jid};
    // This destroy call gets the pointer by value, so the field is nulled by hand. The enterprise
    // stores below pass the address of their field instead.
    imps_contacts_destroy(agent->contacts);
    agent->contacts = nullptr;
    imps_contacts_destroy(agent->pe_contacts);
    agent->pe_contacts = nullptr;
    for (char** text : texts) {
        imps_str_free(text);
    }
    imps_ent_contacts_destroy(&agent->ent_contacts);
    imps_ent_contacts_destroy(&agent->cnt_contacts);
    imps_ent_contacts_destroy(&agent->ctm_contacts);
    // The loop variable is a reference to the array slot, so the null lands in group_maps and not
    // in a copy.
    for (imps_ex_intmap*& map : agent->group_maps) {
        imps_ex_intmap_delete(map);
        map = nullptr;
    }
    imps_strangers_free(agent);
    imps_detached_free(agent);
    imps_free_loose_ent_buddies(agent);
    imps_pending_jid_clear(agent);
}

void imps_agent_status_models(imps_agent* agent, uint8_t service, uint8_t status) {
    if (agent->contacts == nullptr || status != 0) {
        return;
    }
    if (service != 0) {
        // Only indexes 1 to 3 reach im_service_names; a service of 4 or more gives a null name,
        // and the loop below then does not run at all.
        const char* name = service < 4 ? agent->im_service_names[service] : nullptr;
        for (imps_group* g = agent->contacts->buddylist.groups; g != nullptr && name != nullptr;
             g = g->next) {
            // Names match without regard to case, and the break after the first match keeps it to
            // one callback per status change.
            if (strcasecmp(g->name, name) == 0) {
                imps_agent_log(agent, "imps_agent_set_status cb_update_buddylist");
                if (agent->cb_update_buddylist != nullptr) {
                    agent->cb_update_buddylist(&agent->contacts->buddylist, agent->user_data);
                }
                break;
            }
        }
        return;
    }
    // The list and the room occupants are emptied before the callback, so the host is shown the
    // cleared state.
    imps_contacts_clear(agent->contacts);
    imps_chatrooms_clear_occupants(agent->chatrooms);
    if (agent->cb_update_buddylist != nullptr) {
        agent->cb_update_buddylist(&agent->contacts->buddylist, agent->user_data);
    }
}

}  // extern "C"

// Look-ups from an address to a contact, stranger, directory person or display name, and the small lists the
// agent keeps beside its contact lists: strangers, detached contacts, PE cluster category names and the
// addresses whose cards are awaited.
#pragma once

#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_records.h"

extern "C" {

// The domain of the personal (PE) account; its sub-domains (cluster.ean.krvn) belong to it as well.
extern const char kImpsPersonalDomain[];

// 2 (Personal) when the address's domain is the personal domain or one of its sub-domains, else 1.
int imps_jid_client_type(const char* jid);
imps_contacts* imps_agent_get_contacts(imps_agent* agent, int client_type);
// The list of an address's kind.
imps_contacts* imps_agent_contacts_of(imps_agent* agent, const char* jid);
imps_buddy_ref* imps_find_buddy(imps_agent* agent, const char* jid);
imps_buddy_ref* imps_find_buddy_or_stranger(imps_agent* agent, const char* jid);
imps_buddy_ref* imps_find_detached_buddy(imps_agent* agent, const char* jid);
int imps_detach_buddy_in_session(imps_agent* agent, imps_buddy_ref* ref);
const char* imps_get_display_name(imps_agent* agent, const char* jid);
const char* imps_buddy_get_display_name(imps_agent* agent, const imps_buddy_ref* ref);
void imps_stranger_refresh(imps_buddy_ref* stranger, const imps_ent_buddy* person);
void imps_strangers_free(imps_agent* agent);
void imps_detached_free(imps_agent* agent);

// PE cluster category names by id.
struct imps_category_entry {
    char* path;
    int32_t id;
};
void imps_category_map_reset(imps_array* map);
void imps_category_map_free(imps_array* map);
const char* imps_category_map_get(const imps_array* map, int32_t id);

void imps_pending_jid_add(imps_agent* agent, const char* jid);
int imps_pending_jid_remove(imps_agent* agent, const char* jid);
void imps_pending_jid_clear(imps_agent* agent);

imps_ent_buddy* imps_ent_find_buddy_by_fid(imps_agent* agent, const char* fid);
imps_ent_buddy* imps_ent_find_buddy_by_mp(imps_agent* agent, const char* mp);
imps_ent_buddy* imps_ent_find_buddy_by_ims_id(imps_agent* agent, const char* ims_id);

// 1 when an iq push may change the user's lists: it comes from the service itself (no sender, or an address
// without a user part in the service's domains) or from the user's own bare address on either account.
int imps_push_sender_trusted(const imps_agent* agent, const imps_packet* pak);

}  // extern "C"

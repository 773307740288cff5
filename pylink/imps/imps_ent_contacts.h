// One enterprise directory (ent, cnt or ctm): departments and persons indexed by id and by jid, the
// unassigned department kept alive while someone needs it, and the directory's binary file (big-endian,
// versioned).
#pragma once

#include "pylink/imps/imps_records.h"
#include "pylink/imps/imps_stream.h"

extern "C" {

enum { IMPS_ENT_FILE_MAGIC = 0xBAEE, IMPS_ENT_FILE_VERSION = 14 };

imps_ent_contacts* imps_ent_contacts_new(imps_agent* agent);
void imps_ent_contacts_destroy(imps_ent_contacts** store);
void imps_ent_contacts_clear_groups(imps_ent_contacts* store);
void imps_ent_contacts_clear_buddies(imps_ent_contacts* store);
imps_ent_group* imps_ent_contacts_add_group(imps_ent_contacts* store, const char* name, const char* did,
                                            const char* super_did);
imps_ent_group* imps_ent_contacts_add_unassigned_group(imps_ent_contacts* store);
imps_ent_group* imps_ent_contacts_get_group(const imps_ent_contacts* store, int32_t did);
void imps_ent_contacts_remove_group(imps_ent_contacts* store, imps_ent_group* group);
imps_ent_buddy* imps_ent_contacts_get_buddy(const imps_ent_contacts* store, const char* jid);
void imps_ent_contacts_link_buddy(imps_ent_contacts* store, imps_ent_buddy* person);
void imps_ent_contacts_unlink_buddy(imps_ent_contacts* store, imps_ent_buddy* person);
imps_ent_buddy* imps_ent_contacts_update_buddy(imps_ent_contacts* store, const char* jid, const char* did,
                                               const char* order_id, const char* action);
void imps_ent_contacts_fix_unassigned(imps_ent_contacts* store);
uint16_t imps_ent_contacts_buddy_count(const imps_ent_contacts* store);
uint16_t imps_ent_contacts_online_count(const imps_ent_contacts* store);

// The body of a contacts file. Reading returns 0, or -1 when the body is cut short or malformed (the store
// then holds what was read before). Writing returns -1, writing nothing, when a record does not fit the
// format.
int imps_ent_contacts_read(imps_ent_contacts* store, imps_stream* in);
int imps_ent_contacts_write(imps_ent_contacts* store, imps_stream* out);
// 1 when every text and count of the store fits the file format.
int imps_ent_contacts_fits_file(const imps_ent_contacts* store);
// Loads a file of the kind into the store; a file that is cut short, malformed or of another owner leaves the
// store empty and forgets the kind's list versions, so that the next requests ask for whole lists.
void imps_ent_contacts_load(imps_ent_contacts* store, int kind, void* buffer, int size, const char* path);
// Saves the store; -1 when it is refused (the ent directory before its details are complete, a text or count
// beyond the format) or the file cannot be opened.
int imps_ent_contacts_save(imps_ent_contacts* store, int kind, void* buffer, int size, const char* path);

}  // extern "C"

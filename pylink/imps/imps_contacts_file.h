// The contacts file: one contact list with its version texts, written after a session and read before the
// next login, so the host can show the last contacts at once and the roster request asks for changes only.
// A cut or damaged file keeps what was read but clears the list's version texts, so the service sends the
// whole list again.
#pragma once

#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_stream.h"

extern "C" {

enum { IMPS_CONTACTS_FILE_MAGIC = 0xBAED, IMPS_CONTACTS_FILE_VERSION = 4 };

// Writes the list (its agent's version texts included) to path; 0 when the file was replaced.
int imps_contacts_save(imps_contacts* list, void* buffer, int size, const char* path);
// Replaces the list's content with the file's.
void imps_contacts_load(imps_contacts* list, void* buffer, int size, const char* path);
void imps_contacts_save_ring(imps_stream* out, const imps_buddy* buddy);

// The host's operations: list 1 and the PE list (list 2).
int imps_save_contacts(imps_agent* agent, const char* path);
void imps_load_contacts(imps_agent* agent, const char* path);
int imps_save_pe_contacts(imps_agent* agent, const char* path);
void imps_load_pe_contacts(imps_agent* agent, const char* path);

}  // extern "C"

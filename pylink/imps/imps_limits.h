// Bounds on what the service and the local files may make the agent hold. Process-wide, with defaults; a host
// (or a test) replaces them before creating agents.
#pragma once

#include <cstdint>

extern "C" {

struct imps_limits {
    uint32_t max_rooms;              // chatrooms of one room list (1,000)
    uint32_t max_room_occupants;     // occupants of one chatroom (1,000)
    uint32_t max_timing_sms_items;   // items of one timing-SMS answer (1,000)
    uint32_t max_tab_document;       // bytes of one tab document (1 MiB)
    uint32_t max_param_phrases;      // phrases or custom statuses of the parameters file (1,000)
    uint32_t max_pe_categories;      // PE categories of the parameters file (4,096)
    uint32_t max_contacts_groups;    // groups of one contacts file (10,000)
    uint32_t max_contacts_entries;   // entries of one contacts file (100,000)
    uint32_t max_file_jid;           // bytes of a jid read from a file; longer entries are skipped (255)
};

const imps_limits* imps_limits_get(void);
// Replaces the bounds (null restores the defaults).
void imps_limits_set(const imps_limits* limits);

}  // extern "C"

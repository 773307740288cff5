/*
 * Keeps one process-wide copy of the bounds, which the setter overwrites in place, so a pointer
 * taken earlier from the getter stays valid and shows the new values from then on.
 */
#include "pylink/imps/imps_limits.h"

namespace {

constexpr imps_limits kDefaults = {
    1000,         // max_rooms
    1000,         // max_room_occupants
    1000,         // max_timing_sms_items
    1024 * 1024,  // max_tab_document
    1000,         // max_param_phrases
    4096,         // max_pe_categories
    10000,        // max_contacts_groups
    100000,       // max_contacts_entries
    255,          // max_file_jid
};

imps_limits g_limits = kDefaults;

}  // namespace

extern "C" {

const imps_limits* imps_limits_get(void) { return &g_limits; }

void imps_limits_set(const imps_limits* limits) { g_limits = limits != nullptr ? *limits : kDefaults; }

}  // extern "C"

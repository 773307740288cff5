// What a history export writes: the contacts, the personal groups (by group number) and the record kinds.
#pragma once

#include <cstdint>
#include <vector>

struct ExportSelection {
    std::vector<int32_t> contacts;
    std::vector<int32_t> groups;
    bool self_sms = true;
    bool system_messages = true;
    bool add_buddy_records = true;
    bool file_records = true;
    bool group_invitations = true;
};

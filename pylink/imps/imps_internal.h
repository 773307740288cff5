// Small helpers shared by the library's own sources; not part of the C interface.
#pragma once

#include "pylink/imps/imps_agent.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

// Both texts are present and equal.
inline bool imps_text_eq(const char* a, const char* b) {
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}
// No text, or an empty one.
inline bool imps_text_empty(const char* text) {
    return text == nullptr || *text == '\0';
}
inline bool imps_text_starts_with(const char* text, char c) {
    return text != nullptr && text[0] == c;
}

// An attribute of an element, or null (also for a null element).
inline const char* imps_attr(iks* x, const char* name) { return x != nullptr ? iks_find_attrib(x, name) : nullptr; }
// The text of a named child, or null when the child is absent or empty.
inline const char* imps_child_text(iks* x, const char* name) {
    iks* child = x != nullptr ? iks_find(x, name) : nullptr;
    return child != nullptr ? iks_cdata(iks_child(child)) : nullptr;
}
// A decimal text's value, 0 for null.
inline int32_t imps_number(const char* text) {
    return text != nullptr ? static_cast<int32_t>(std::strtol(text, nullptr, 10)) : 0;
}

// Adds an attribute when the value is present.
inline void imps_attr_if(iks* x, const char* name, const char* value) {
    if (x != nullptr && value != nullptr) {
        iks_insert_attrib(x, name, value);
    }
}
// The bare address of a packet's sender, or null.
inline const char* imps_packet_sender(const imps_packet* pak) {
    return pak->from != nullptr ? pak->from->partial : nullptr;
}

// Hands a notification to the host when it set a callback.
inline void imps_notify(imps_agent* agent, int type, void* data) {
    if (agent != nullptr && agent->cb_notification != nullptr) {
        agent->cb_notification(type, data, agent->user_data);
    }
}

// Frees every record of a list linked through next, head first.
template <typename T, typename Free>
void imps_list_free(T* head, Free free_one) {
    while (head != nullptr) {
        T* next = head->next;
        free_one(head);
        head = next;
    }
}

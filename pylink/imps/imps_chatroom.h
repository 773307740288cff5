// The agent's chatroom list: the rooms of the conference component, rebuilt from each zone answer, and their
// occupants, kept from the multi-user chat presences the rooms send.
#pragma once

#include "pylink/imps/imps_agent.h"

extern "C" {

enum { IMPS_NOTIFY_CHATROOM_FORBIDDEN = 6, IMPS_NOTIFY_CHATROOM_KICKOUT = 7 };

struct imps_chatroom_occupant {
    char* nickname;
    int32_t affiliation;
    int32_t role;
    imps_chatroom_occupant* next;
};

struct imps_chatroom {
    char* jid;
    char* name;
    char* type;
    uint16_t occupant_count;
    imps_chatroom_occupant* first;
};

typedef void (*imps_chatrooms_update_cb)(void* user);

struct imps_chatrooms {
    int32_t room_count;
    imps_chatroom* rooms;
    ikstack* stack;  // the rooms array and every room text
    void* user_data;
    imps_chatrooms_update_cb update_cb;
};

// What the host learns when the user is banned from or kicked out of a room (notifications 6 and 7).
struct imps_chatroom_command {
    const char* actor;
    int32_t status_code;
    const char* reason;
};

int imps_chatrooms_new(imps_chatrooms** out);
void imps_chatrooms_destroy(imps_chatrooms* list);
// Rebuilds the room list from the "item" children of the element; the occupants of the old rooms are freed.
void imps_chatrooms_parse_list(imps_chatrooms* list, iks* items);
int imps_chatrooms_find(const imps_chatrooms* list, const char* jid);
imps_chatroom_occupant* imps_chatroom_add_occupant(imps_chatrooms* list, int room, const char* nickname,
                                                   const char* affiliation, const char* role);
void imps_chatroom_remove_occupant(imps_chatrooms* list, int room, const char* nickname);
void imps_chatroom_clear_occupants(imps_chatrooms* list, int room);
void imps_chatrooms_clear_occupants(imps_chatrooms* list);
const char* imps_chatroom_first_occupant(const imps_chatrooms* list, int room);
int imps_muc_affiliation_code(const char* name);
int imps_muc_role_code(const char* name);
// Applies a presence sent by a room of the conference component; every other presence is left alone.
void imps_muc_handle_presence(imps_agent* agent, imps_packet* pak);
void imps_chatrooms_set_update_cb(imps_chatrooms* list, imps_chatrooms_update_cb cb);
void imps_agent_set_chatroom_update_cb(imps_agent* agent, imps_chatroom_update_cb cb);

}  // extern "C"

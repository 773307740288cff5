/*
 * Keeps the list of chat rooms and the occupants of each, and updates them from room presences.
 * Rooms and their strings live on the list's stack and are replaced together by each parsed list,
 * while occupants are separate allocations linked from their room. For this reason the occupants
 * have to be freed before the stack goes. A presence is matched to its room by address, changes
 * the occupants, and then the host is told the room's index; such an index holds only until the
 * next list is parsed.
 */
#include "pylink/imps/imps_chatroom.h"

#include "pylink/imps/imps_handlers.h"
#include "pylink/imps/imps_internal.h"
#include "pylink/imps/imps_limits.h"
#include "pylink/imps/imps_util.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

namespace {

const char kMucUser[] = "http://jabber.org/protocol/muc#user";

// Turns an index into a room; a null list or an index out of range gives null, which the callers
// test instead of checking bounds themselves.
imps_chatroom* Room(const imps_chatrooms* list, int room) {
    if (list == nullptr || room < 0 || room >= list->room_count) {
        return nullptr;
    }
    return &list->rooms[room];
}

// The position in the table is the code, compared without regard to case. A null or unknown name
// gets the last entry, so "none" must stay last in each table.
int Code(const char* name, const char* const* names, int count) {
    for (int i = 0; i < count; ++i) {
        if (name != nullptr && strcasecmp(name, names[i]) == 0) {
            return i;
        }
    }
    return count - 1;  // "none"
}

// A missing attribute is stored as an empty string, so it does not leave a null text.
const char* StackCopy(ikstack* stack, const char* text) {
    return iks_stack_strdup(stack, text != nullptr ? text : "", 0);
}

}  // namespace

extern "C" {

int imps_chatrooms_new(imps_chatrooms** out) {
    if (out == nullptr) {
        return -1;
    }
    // Only the stack is set below; the other fields count on imps_malloc returning zeroed memory.
    auto* list = static_cast<imps_chatrooms*>(imps_malloc(sizeof(imps_chatrooms)));
    if (list == nullptr) {
        return -1;
    }
    list->stack = iks_stack_new(1024, 1024);
    if (list->stack == nullptr) {
        imps_free(list);
        return -1;
    }
    *out = list;
    return 0;
}

void imps_chatrooms_destroy(imps_chatrooms* list) {
    if (list == nullptr) {
        return;
    }
    // The occupants hang on rooms that lie on the stack, so they are freed while the stack still
    // exists.
    imps_chatrooms_clear_occupants(list);
    iks_stack_delete(list->stack);
    imps_free(list);
}

void imps_chatrooms_set_update_cb(imps_chatrooms* list, imps_chatrooms_update_cb cb) {
    if (list != nullptr) {
        list->update_cb = cb;
    }
}

void imps_agent_set_chatroom_update_cb(imps_agent* agent, imps_chatroom_update_cb cb) {
    if (agent != nullptr) {
        agent->cb_chatroom_update = cb;
    }
}

void imps_chatrooms_parse_list(imps_chatrooms* list, iks* items) {
    if (list == nullptr) {
        return;
    }
    // The old occupants are freed first, because their only links are in the rooms about to vanish
    // with the stack. Count and pointer are reset next, so that an early return on failed memory
    // leaves an empty list and not one pointing at freed rooms.
    imps_chatrooms_clear_occupants(list);
    list->room_count = 0;
    list->rooms = nullptr;
    iks_stack_delete(list->stack);
    list->stack = iks_stack_new(1024, 1024);
    if (list->stack == nullptr) {
        return;
    }
    // The first pass only counts, as the array is allocated in one piece. Counting stops at the
    // limit: with a limit of 2 and three items, the first two become rooms.
    const uint32_t bound = imps_limits_get()->max_rooms;
    uint32_t count = 0;
    for (iks* c = items != nullptr ? iks_first_tag(items) : nullptr; c != nullptr && count < bound;
         c = iks_next_tag(c)) {
        count += imps_text_eq(iks_name(c), "item") ? 1 : 0;
    }
    if (count > 0) {
        list->rooms = static_cast<imps_chatroom*>(iks_stack_alloc(list->stack, sizeof(imps_chatroom) * count));
        if (list->rooms == nullptr) {
            return;
        }
        // Zeroing gives each room an empty occupant list and a count of 0.
        std::memset(list->rooms, 0, sizeof(imps_chatroom) * count);
    }
    uint32_t n = 0;
    for (iks* c = items != nullptr ? iks_first_tag(items) : nullptr; c != nullptr && n < count;
         c = iks_next_tag(c)) {
        if (!imps_text_eq(iks_name(c), "item")) {
            continue;
        }
        imps_chatroom& room = list->rooms[n++];
        room.jid = const_cast<char*>(StackCopy(list->stack, iks_find_attrib(c, "jid")));
        room.name = const_cast<char*>(StackCopy(list->stack, iks_find_attrib(c, "name")));
        room.type = const_cast<char*>(StackCopy(list->stack, iks_find_attrib(c, "type")));
    }
    // Set only once the rooms are filled. The callback then runs for an empty list too, so the
    // host learns that there are no rooms.
    list->room_count = static_cast<int32_t>(n);
    if (list->update_cb != nullptr) {
        list->update_cb(list->user_data);
    }
}

int imps_chatrooms_find(const imps_chatrooms* list, const char* jid) {
    if (list == nullptr || jid == nullptr) {
        return -1;
    }
    for (int i = 0; i < list->room_count; ++i) {
        if (imps_text_eq(list->rooms[i].jid, jid)) {
            return i;
        }
    }
    return -1;
}

// Gives 0 for "owner" up to 4 for "none"; an unknown name also gives 4.
int imps_muc_affiliation_code(const char* name) {
    static const char* const kNames[] = {"owner", "admin", "member", "outcast", "none"};
    return Code(name, kNames, 5);
}

int imps_muc_role_code(const char* name) {
    static const char* const kNames[] = {"moderator", "participant", "visitor", "none"};
    return Code(name, kNames, 4);
}

// A nickname already in the room gives back the existing occupant, with its affiliation and role
// unchanged. Null means a bad room index, a full room or no memory.
imps_chatroom_occupant* imps_chatroom_add_occupant(imps_chatrooms* list, int room, const char* nickname,
                                                   const char* affiliation, const char* role) {
    imps_chatroom* r = Room(list, room);
    if (r == nullptr) {
        return nullptr;
    }
    imps_chatroom_occupant** link = &r->first;
    // The walk looks for a duplicate and ends on the last link, where the new occupant is hung.
    // Appending keeps the earliest occupant first, which imps_muc_handle_presence relies on.
    for (; *link != nullptr; link = &(*link)->next) {
        if (imps_text_eq((*link)->nickname, nickname)) {
            return *link;
        }
    }
    if (r->occupant_count >= imps_limits_get()->max_room_occupants) {
        return nullptr;
    }
    auto* o = static_cast<imps_chatroom_occupant*>(imps_malloc(sizeof(imps_chatroom_occupant)));
    if (o == nullptr) {
        return nullptr;
    }
    o->nickname = imps_strdup(imps_str(nickname));
    if (o->nickname == nullptr) {
        imps_free(o);
        return nullptr;
    }
    o->affiliation = imps_muc_affiliation_code(affiliation);
    o->role = imps_muc_role_code(role);
    *link = o;
    ++r->occupant_count;
    return o;
}

void imps_chatroom_remove_occupant(imps_chatrooms* list, int room, const char* nickname) {
    imps_chatroom* r = Room(list, room);
    if (r == nullptr) {
        return;
    }
    // Walking the links rather than the occupants lets the first one be removed in the same way as
    // the others.
    for (imps_chatroom_occupant** link = &r->first; *link != nullptr; link = &(*link)->next) {
        if (imps_text_eq((*link)->nickname, nickname)) {
            imps_chatroom_occupant* gone = *link;
            *link = gone->next;
            imps_free(gone->nickname);
            imps_free(gone);
            --r->occupant_count;
            return;
        }
    }
}

void imps_chatroom_clear_occupants(imps_chatrooms* list, int room) {
    imps_chatroom* r = Room(list, room);
    // The head moves on before its occupant is freed, so the next pointer is never read from freed
    // memory.
    while (r != nullptr && r->first != nullptr) {
        imps_chatroom_occupant* gone = r->first;
        r->first = gone->next;
        imps_free(gone->nickname);
        imps_free(gone);
    }
    if (r != nullptr) {
        r->occupant_count = 0;
    }
}

void imps_chatrooms_clear_occupants(imps_chatrooms* list) {
    for (int i = 0; list != nullptr && i < list->room_count; ++i) {
        imps_chatroom_clear_occupants(list, i);
    }
}

// The text belongs to the occupant and is gone once that occupant is removed. Null means an empty
// or unknown room.
const char* imps_chatroom_first_occupant(const imps_chatrooms* list, int room) {
    const imps_chatroom* r = Room(list, room);
    return r != nullptr && r->first != nullptr ? r->first->nickname : nullptr;
}

// Only packets from the server "conference.imps" for a listed room are handled. The address
// without its resource names the room, and the resource is the occupant's nickname.
void imps_muc_handle_presence(imps_agent* agent, imps_packet* pak) {
    if (agent == nullptr || pak == nullptr || pak->x == nullptr || pak->from == nullptr ||
        pak->from->server == nullptr || strcasecmp(pak->from->server, "conference.imps") != 0) {
        return;
    }
    imps_chatrooms* list = agent->chatrooms;
    const int room = imps_chatrooms_find(list, pak->from->partial);
    if (room < 0) {
        return;
    }
    const char* nickname = pak->from->resource;
    iks* x = nullptr;
    // A presence may carry several "x" elements, so the namespace decides which one describes the
    // occupant.
    for (iks* c = iks_first_tag(pak->x); c != nullptr; c = iks_next_tag(c)) {
        if (imps_text_eq(iks_name(c), "x") && imps_text_eq(iks_find_attrib(c, "xmlns"), kMucUser)) {
            x = c;
            break;
        }
    }
    iks* item = x != nullptr ? iks_find(x, "item") : nullptr;
    const char* affiliation = item != nullptr ? iks_find_attrib(item, "affiliation") : "none";
    const char* role = item != nullptr ? iks_find_attrib(item, "role") : "none";
    const bool presence = pak->type == IMPS_PAK_PRESENCE && pak->subtype == IMPS_TYPE_AVAILABLE;
    // With an available subtype, a non-zero show means the occupant is present, and 0 means it has
    // left.
    if (presence && pak->show != 0) {
        imps_chatroom_add_occupant(list, room, nickname, affiliation, role);
    } else if (presence) {
        const char* first = imps_chatroom_first_occupant(list, room);
        // The first occupant is taken as the user. Somebody else leaving removes just that one,
        // while the first one leaving empties the whole room.
        if (first != nullptr && (nickname == nullptr || strcasecmp(nickname, first) != 0)) {
            imps_chatroom_remove_occupant(list, room, nickname);
        } else if (first != nullptr) {
            // The user's own occupant left: banned, kicked out or gone; the room empties.
            const char* reason = item != nullptr ? iks_find_cdata(item, "reason") : nullptr;
            iks* status = x != nullptr ? iks_find(x, "status") : nullptr;
            // A leave without a reason or a status is not reported as a removal. A reason can only
            // come from an item, so item is not null inside this block.
            if (reason != nullptr && agent->cb_notification != nullptr && status != nullptr) {
                iks* actor = iks_find(item, "actor");
                const char* code = iks_find_attrib(status, "code");
                imps_chatroom_command command{actor != nullptr ? imps_str(iks_find_attrib(actor, "jid")) : "",
                                              code != nullptr ? std::atoi(code) : 0, reason};
                // "outcast" is reported as a ban and "none" as a kick; other affiliations send no
                // notification, but the room is still cleared below.
                if (imps_text_eq(affiliation, "outcast")) {
                    imps_notify(agent, IMPS_NOTIFY_CHATROOM_FORBIDDEN, &command);
                } else if (imps_text_eq(affiliation, "none")) {
                    imps_notify(agent, IMPS_NOTIFY_CHATROOM_KICKOUT, &command);
                }
            }
            imps_chatroom_clear_occupants(list, room);
        }
    }
    // Called for each packet of a listed room that gets this far, even if it changed no occupant.
    if (agent->cb_chatroom_update != nullptr) {
        agent->cb_chatroom_update(room, agent->user_data);
    }
}

}  // extern "C"

// No room, or no agent, gives 65535, which callers must test before using the result as an index.
extern "C" uint16_t imps_chatroom_index_of(imps_agent* agent, const char* jid) {
    const int room = agent != nullptr ? imps_chatrooms_find(agent->chatrooms, jid) : -1;
    return room >= 0 ? static_cast<uint16_t>(room) : 65535;
}

/*
 * Keeps an agent's chat sessions and their participants in two levels of singly linked lists: the
 * agent's list owns its sessions, and a session's list owns its participants. Both lists grow at
 * the tail, so walking them gives the order of arrival. A session joins the list through
 * imps_dorlan_session_add and gets its id afterwards; imps_find_session then finds it by that id.
 * Changes reach the host as notification 18, raised by imps_dorlan_session_set_id itself or
 * through imps_session_report. The functions take no lock of their own, so threads must not work
 * on one agent's lists together.
 */
#include "pylink/imps/imps_session.h"

#include "pylink/imps/imps_contacts.h"
#include "pylink/imps/imps_internal.h"
#include "pylink/imps/imps_lookup.h"
#include "pylink/imps/imps_util.h"

#include <cstring>
#include <ctime>
#include <string>

extern "C" {

// The new session belongs to the caller and is in no list yet; imps_dorlan_session_add is the
// variant that links it. The creation time is in whole seconds.
imps_dorlan_session* imps_dorlan_session_new(void) {
    auto* session = static_cast<imps_dorlan_session*>(imps_malloc(sizeof(imps_dorlan_session)));
    if (session != nullptr) {
        session->created = static_cast<uint32_t>(std::time(nullptr));
        session->ivr_state = 255;
    }
    return session;
}

imps_dorlan_session* imps_dorlan_session_add(imps_agent* agent) {
    if (agent == nullptr) {
        return nullptr;
    }
    imps_dorlan_session* session = imps_dorlan_session_new();
    if (session == nullptr) {
        return nullptr;
    }
    // The walk holds the address of the link rather than a node, so an empty list needs no special
    // case: the store then lands in agent->sessions itself.
    imps_dorlan_session** link = &agent->sessions;
    while (*link != nullptr) {
        link = &(*link)->next;
    }
    *link = session;
    return session;
}

// Frees the session and its participants but does not unlink it from an agent's list. A session
// that was added must be taken out of the list first, or the list would keep a dangling pointer.
void imps_dorlan_session_free(imps_dorlan_session* session) {
    if (session == nullptr) {
        return;
    }
    imps_list_free(session->participants, imps_participant_free);
    imps_free(session);
}

void imps_dorlan_sessions_free(imps_agent* agent) {
    if (agent == nullptr) {
        return;
    }
    imps_list_free(agent->sessions, imps_dorlan_session_free);
    // The head is cleared so that later lookups see an empty list instead of freed sessions.
    agent->sessions = nullptr;
}

int imps_dorlan_session_set_text(char* field, size_t size, const char* text) {
    const char* t = imps_str(text);
    const size_t n = std::strlen(t);
    // The terminator needs a byte too, so a field of 64 bytes takes at most 63 characters.
    if (n >= size) {
        return -1;  // an address cut short would name someone else
    }
    std::memcpy(field, t, n + 1);
    return 0;
}

int imps_dorlan_session_set_id(imps_agent* agent, imps_dorlan_session* session, const char* id) {
    if (session == nullptr) {
        return -1;
    }
    const char* next = imps_str(id);
    // The length is tested before the host is told, so that a change is not announced for an id
    // that is then refused.
    if (std::strlen(next) >= sizeof session->id) {
        return -1;
    }
    // The first id of a session and a repeat of the same id pass silently. The report comes before
    // the copy: during the callback session->id still holds the old id, and the new one is in the
    // info record.
    if (session->id[0] != '\0' && std::strcmp(session->id, next) != 0 && agent != nullptr &&
        agent->cb_notification != nullptr) {
        imps_q_session_change_info info{session, IMPS_SESSION_CHANGE_UPDATE_SID, next, nullptr};
        agent->cb_notification(IMPS_NOTIFY_Q_SESSION_CHANGED, &info, agent->user_data);
    }
    return imps_dorlan_session_set_text(session->id, sizeof session->id, next);
}

// Makes a record that is not yet linked or counted; imps_dorlan_session_add_participant does both.
// The agent and the session are not used.
imps_participant* imps_participant_new(imps_agent*, imps_dorlan_session*, const char* jid) {
    auto* p = static_cast<imps_participant*>(imps_malloc(sizeof(imps_participant)));
    if (p == nullptr) {
        return nullptr;
    }
    p->jid = imps_strdup(imps_str(jid));
    if (p->jid == nullptr) {
        imps_free(p);
        return nullptr;
    }
    p->ivr_status = -1;
    return p;
}

void imps_participant_free(imps_participant* p) {
    if (p == nullptr) {
        return;
    }
    imps_str_free(&p->jid);
    imps_str_free(&p->fid);
    imps_str_free(&p->nickname);
    imps_free(p);
}

// Compares the address as given and cuts no resource off. Since the list is filled with bare
// addresses, callers should pass a bare one, as imps_dorlan_session_add_participant does.
imps_participant* imps_dorlan_session_find_participant(const imps_dorlan_session* session, const char* jid) {
    if (session == nullptr || jid == nullptr) {
        return nullptr;
    }
    for (imps_participant* p = session->participants; p != nullptr; p = p->next) {
        if (imps_text_eq(p->jid, jid)) {
            return p;
        }
    }
    return nullptr;
}

// Adds a participant once per bare address. When the address is already present, the existing
// record is returned unchanged, and the fid, nickname and caps of this call are ignored. The
// returned pointer stays owned by the session.
imps_participant* imps_dorlan_session_add_participant(imps_agent* agent, imps_dorlan_session* session,
                                                      const char* jid, const char* fid, const char* nickname,
                                                      uint32_t caps) {
    try {
        if (session == nullptr || jid == nullptr) {
            return nullptr;
        }
        std::string bare(jid);
        // Drops the resource, so that "a@krvn/pc" and "a@krvn/phone" both become "a@krvn" and
        // share one record.
        const size_t slash = bare.find('/');
        if (slash != std::string::npos) {
            bare.resize(slash);
        }
        imps_participant* existing = imps_dorlan_session_find_participant(session, bare.c_str());
        if (existing != nullptr) {
            return existing;
        }
        imps_participant* p = imps_participant_new(agent, session, bare.c_str());
        if (p == nullptr) {
            return nullptr;
        }
        imps_participant** link = &session->participants;
        while (*link != nullptr) {
            link = &(*link)->next;
        }
        *link = p;
        ++session->participant_count;
        // Cluster addresses skip the contact lookup, and the address test stands first so that the
        // lookup is not even made for them.
        const bool known = bare.find("@cluster.krvn") == std::string::npos && agent != nullptr &&
                           imps_find_buddy_or_stranger(agent, bare.c_str()) != nullptr;
        if (fid != nullptr) {
            imps_str_set(&p->fid, fid);
        }
        // A nickname from the caller wins; otherwise a known contact lends its display name, and
        // for an unknown address the nickname is left as it was created.
        if (nickname != nullptr) {
            imps_str_set(&p->nickname, nickname);
        } else if (known) {
            imps_str_set(&p->nickname, imps_get_display_name(agent, bare.c_str()));
        }
        p->caps = caps;
        return p;
    } catch (...) {  // out of memory: nothing may leave through the C interface
        return nullptr;
    }
}

void imps_dorlan_session_remove_participant(imps_dorlan_session* session, const char* jid) {
    if (session == nullptr || jid == nullptr) {
        return;
    }
    // Walking by link address lets the first participant be removed like one in the middle. The
    // loop must end after the removal, as link no longer leads to the freed record's successor by
    // its own step.
    for (imps_participant** link = &session->participants; *link != nullptr; link = &(*link)->next) {
        if (imps_text_eq((*link)->jid, jid)) {
            imps_participant* p = *link;
            *link = p->next;
            imps_participant_free(p);
            if (session->participant_count > 0) {
                --session->participant_count;
            }
            return;
        }
    }
}

// The order of the tests decides: a session marked both cluster and group counts as 'q'. Null
// gives 'c', the same as a plain chat.
char imps_dorlan_session_get_type(const imps_dorlan_session* session) {
    if (session == nullptr) {
        return 'c';
    }
    if (session->is_cluster) {
        return 'q';
    }
    if (session->is_group) {
        return 'g';
    }
    // Only the exact id "krvn" gives 's'; an address that merely contains it, such as "a@krvn",
    // gives 'c'.
    return std::strcmp(session->id, "krvn") == 0 ? 's' : 'c';
}

uint8_t imps_dorlan_session_is_group_chat(const imps_dorlan_session* s) {
    return s != nullptr ? s->is_group : 0;
}
uint8_t imps_dorlan_session_get_client_type(const imps_dorlan_session* s) {
    return s != nullptr ? s->client_type : 0;
}
// Returns av_kind as stored, not reduced to 0 or 1, so callers may compare it with a kind and not
// only test it for zero.
uint8_t imps_dorlan_session_is_audio_session(const imps_dorlan_session* s) {
    return s != nullptr ? s->av_kind : 0;
}
uint32_t imps_dorlan_session_get_created(const imps_dorlan_session* s) {
    return s != nullptr ? s->created : 0;
}
uint8_t imps_dorlan_session_is_cluster(const imps_dorlan_session* s) {
    return s != nullptr ? s->is_cluster : 0;
}
uint8_t imps_dorlan_session_is_ivr(const imps_dorlan_session* s) {
    return s != nullptr ? s->is_ivr : 0;
}
uint16_t imps_dorlan_session_get_participant_count(const imps_dorlan_session* s) {
    return s != nullptr ? s->participant_count : 0;
}
// Index 0 is the earliest participant. An index past the end gives null, because the walk stops at
// the end of the list. Removing a participant shifts the later indexes down by one.
imps_participant* imps_dorlan_session_get_participant(const imps_dorlan_session* s, int index) {
    if (s == nullptr || index < 0) {
        return nullptr;
    }
    imps_participant* p = s->participants;
    for (int i = 0; p != nullptr && i < index; ++i) {
        p = p->next;
    }
    return p;
}

imps_dorlan_session* imps_q_get_first_session(imps_agent* agent) {
    return agent != nullptr ? agent->sessions : nullptr;
}

imps_dorlan_session* imps_find_session(imps_agent* agent, const char* id) {
    if (agent == nullptr || id == nullptr) {
        return nullptr;
    }
    for (imps_dorlan_session* s = agent->sessions; s != nullptr; s = s->next) {
        // The group address counts only while is_group is set, so a leftover address in another
        // kind of session cannot match.
        if (std::strcmp(id, s->id) == 0 || std::strcmp(id, s->pe_sid) == 0 ||
            (s->is_group && std::strcmp(id, s->group_address) == 0)) {
            return s;
        }
    }
    return nullptr;
}

uint8_t imps_dorlan_session_is_cluster_session(const imps_dorlan_session* s) {
    return s != nullptr ? s->is_cluster : 0;
}

void imps_session_report(imps_agent* agent, imps_dorlan_session* session, int change, const char* value,
                         const char* fid) {
    // The record lives on this stack frame, so a host that wants to keep it must copy it during
    // the notification.
    imps_q_session_change_info info{session, change, value, fid};
    imps_notify(agent, IMPS_NOTIFY_Q_SESSION_CHANGED, &info);
}

// Gives 1 for "audio", 2 for "video" and 0 for other texts.
int imps_av_kind_from_text(const char* text) {
    if (imps_text_eq(text, "audio")) {
        return 1;
    }
    return imps_text_eq(text, "video") ? 2 : 0;
}

}  // extern "C"

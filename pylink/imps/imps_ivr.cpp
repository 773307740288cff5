/*
 * Sends "jabber:x:ivr" requests and turns the stanzas that come back into sessions and host
 * notifications. Creating a session takes two steps: the request leaves the chosen addresses in
 * the agent's features, and the service's answer opens a session filled from them. Later progress
 * stanzas update the status of each participant, and start, delete and cancel requests go out only
 * on sessions marked as IVR. Invitations and notices reach the host as a series of reports closed
 * by an "end" entry.
 */
#include "pylink/imps/imps_ivr.h"

#include "pylink/imps/imps_contacts.h"
#include "pylink/imps/imps_ent_roster.h"
#include "pylink/imps/imps_features.h"
#include "pylink/imps/imps_handlers.h"
#include "pylink/imps/imps_internal.h"
#include "pylink/imps/imps_lookup.h"
#include "pylink/imps/imps_message.h"
#include "pylink/imps/imps_session.h"
#include "pylink/imps/imps_util.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kIvrNs[] = "jabber:x:ivr";
// Both the address that create requests go to and the domain that FromIvrService accepts answers
// from.
const char kIvrService[] = "ivr.krvn";

// An iq of type set with a query of "jabber:x:ivr" and its action; the query comes back through *query.
iks* IvrIq(imps_agent* agent, const char* to, const char* action, iks** query) {
    // *query is written only on success, so callers must test the returned iq before they touch
    // the query.
    iks* x = imps_make_iq(IMPS_TYPE_SET, kIvrNs, imps_agent_fresh_stack(agent));
    if (x == nullptr) {
        return nullptr;
    }
    imps_attr_if(x, "to", to);
    *query = iks_find(x, "query");
    return x;
}

// The request on one of the agent's own IVR sessions: "to" the session, "fid", the action.
void SessionRequest(imps_agent* agent, imps_dorlan_session* s, const char* action, const char* participant) {
    // Only sessions opened by CreateAnswer carry is_ivr here; for any other session the request is
    // silently dropped.
    if (agent == nullptr || s == nullptr || !s->is_ivr) {
        return;
    }
    iks* query = nullptr;
    iks* x = IvrIq(agent, s->id, nullptr, &query);
    if (x == nullptr) {
        return;
    }
    imps_attr_if(x, "fid", agent->fid);
    iks_insert_attrib(query, "action", action);
    if (participant != nullptr) {
        iks_insert_attrib(iks_insert(query, "participant"), "jid", participant);
    }
    imps_agent_send(agent, 0, x);
}

// Answers of the main login count only from the IVR service (any address of its domain).
bool FromIvrService(const char* sender) {
    return imps_jid_domain_is(sender, kIvrService) != 0;
}

// The local name wins over the contact's own nickname; without a contact the result is null.
const char* Nickname(const imps_buddy* b) {
    return b == nullptr ? nullptr : !imps_text_empty(b->localname) ? b->localname : b->nickname;
}

// Takes the entry by value and passes its address on, so the host must copy whatever it needs
// before the callback returns.
void Report(imps_agent* agent, int type, imps_q_ivr_info info) {
    imps_notify(agent, type, &info);
}

// The person elements of an invitation or notice, from the first "participant" child on.
iks* FirstParticipant(iks* query) {
    return query != nullptr ? iks_find(query, "participant") : nullptr;
}

// Reports the inviter, then each participant, then "end", all under the sender's address. An
// invitation with an inviter and two participants gives four notifications. What the inviter
// element says about fid and pool is first stored in the matching contact.
void MainReports(imps_agent* agent, imps_packet* pak, int type, const char* sender) {
    iks* inviter = iks_find(pak->query, "inviter");
    const char* jid = inviter != nullptr ? iks_find_attrib(inviter, "jid") : nullptr;
    const char* fid = inviter != nullptr ? iks_find_attrib(inviter, "fid") : nullptr;
    const char* l = inviter != nullptr ? iks_find_attrib(inviter, "l") : nullptr;
    imps_buddy_ref* ref = jid != nullptr ? imps_find_buddy_or_stranger(agent, jid) : nullptr;
    if (ref != nullptr) {
        imps_ent_buddy* ent = imps_find_ent_buddy(agent, ref->buddy->jid);
        // The enterprise roster keeps its own pool text for the same person, so both entries are
        // updated to stay in step.
        if (ent != nullptr && l != nullptr) {
            imps_str_set(&ent->pool, l);
        }
        if (fid != nullptr) {
            imps_str_set(&ref->buddy->fid, fid);
        }
        if (l != nullptr) {
            imps_str_set(&ref->buddy->pool, l);
        }
        // Contacts of client type 2 are shown from pe_contacts, so that list is recounted and
        // refreshed after the change.
        if (ref->buddy->client_type == 2) {
            imps_contacts_recount(agent->pe_contacts);
            imps_contacts_update_buddylist(agent->pe_contacts);
        }
    }
    if (jid != nullptr) {
        Report(agent, type, {sender, "inviter", jid, fid, iks_find_attrib(inviter, "nickname"), l, nullptr});
    }
    // iks_next_tag moves to the next sibling element whatever its name; an element without a jid
    // is passed over.
    for (iks* p = FirstParticipant(pak->query); p != nullptr; p = iks_next_tag(p)) {
        const char* pj = iks_find_attrib(p, "jid");
        if (pj != nullptr) {
            Report(agent, type,
                   {sender, "participant", pj, iks_find_attrib(p, "fid"), iks_find_attrib(p, "nickname"),
                    iks_find_attrib(p, "l"), nullptr});
        }
    }
    // Sent even when nobody was listed, so the host can rely on it to close the series.
    Report(agent, type, {sender, "end", nullptr, nullptr, nullptr, nullptr, nullptr});
}

// Here the sid of the stanza identifies the conversation, not the sender's address. An invite
// produces only the closing entry; a notice lists people first, provided the inviter is a known
// contact.
void PeReports(imps_agent* agent, imps_packet* pak, int type) {
    const char* sid = iks_find_attrib(pak->x, "sid");
    if (type == IMPS_NOTIFY_IVR_NOTIFY) {
        iks* inviter = iks_find(pak->query, "inviter");
        const char* jid = inviter != nullptr ? iks_find_attrib(inviter, "jid") : nullptr;
        imps_buddy_ref* ref = imps_contacts_find_buddy(agent->pe_contacts, jid);
        if (ref != nullptr) {
            Report(agent, type,
                   {sid, "inviter", jid, nullptr, ref->buddy->nickname, iks_find_attrib(inviter, "l"), nullptr});
            for (iks* p = FirstParticipant(pak->query); p != nullptr; p = iks_next_tag(p)) {
                Report(agent, type,
                       {sid, "participant", iks_find_attrib(p, "jid"), nullptr, nullptr, iks_find_attrib(p, "l"),
                        nullptr});
            }
        }
    }
    Report(agent, type, {sid, "end", nullptr, nullptr, nullptr, nullptr, nullptr});
}

// The address that answered becomes the id of the new session, which is how later stanzas from it
// and SessionRequest find their target.
void CreateAnswer(imps_agent* agent, const char* sender) {
    imps_dorlan_session* s = imps_dorlan_session_add(agent);
    if (s == nullptr) {
        return;
    }
    s->is_ivr = 1;
    imps_dorlan_session_set_id(agent, s, sender);
    s->client_type = 1;
    for (const std::string& jid : agent->features->ivr_pending) {
        // Contacts deleted since the request are skipped.
        imps_buddy_ref* ref = imps_find_buddy_or_stranger(agent, jid.c_str());
        if (ref == nullptr) {
            continue;
        }
        imps_participant* p = imps_dorlan_session_add_participant(agent, s, ref->buddy->jid, ref->buddy->fid,
                                                                  Nickname(ref->buddy), ref->buddy->caps);
        if (p != nullptr) {
            // Marks a participant with no reported status yet; Progress replaces it with the
            // number from the stanza.
            p->ivr_status = -1;
        }
    }
    // Emptied once used, so another create answer does not add the same people to a second
    // session.
    agent->features->ivr_pending.clear();
    // Comes after the loop, so the host sees the session with its participants already in it.
    imps_session_report(agent, s, IMPS_SESSION_OPENED, nullptr, nullptr);
}

// Updates the participants of the session that the stanza came from. Nothing happens when no
// session has that address or the stanza lists nobody.
void Progress(imps_agent* agent, imps_packet* pak, const char* sender) {
    imps_dorlan_session* s = imps_find_session(agent, sender);
    iks* first = FirstParticipant(pak->query);
    if (s == nullptr || first == nullptr) {
        return;
    }
    for (iks* p = first; p != nullptr; p = iks_next_tag(p)) {
        const char* jid = iks_find_attrib(p, "jid");
        const char* status = iks_find_attrib(p, "status");
        imps_buddy_ref* ref = jid != nullptr ? imps_find_buddy_or_stranger(agent, jid) : nullptr;
        const imps_buddy* b = ref != nullptr ? ref->buddy : nullptr;
        imps_participant* part = imps_dorlan_session_find_participant(s, jid);
        // Someone the session does not know yet is added on the spot, with contact details if
        // there are any and with status -1 until the next check.
        if (part == nullptr && jid != nullptr) {
            part = imps_dorlan_session_add_participant(agent, s, jid, b != nullptr ? b->fid : "", Nickname(b),
                                                       b != nullptr ? b->caps : 0);
            if (part != nullptr) {
                part->ivr_status = -1;
            }
        }
        // An element without a status leaves the stored value alone; "2", for instance, is stored
        // as 2.
        if (part != nullptr && status != nullptr) {
            part->ivr_status = std::atoi(status);
        }
        // Sent once for each listed element after its status is stored, so the host can read the
        // new value from the session.
        imps_session_report(agent, s, IMPS_SESSION_MEMBER_SHOW, jid, b != nullptr ? b->fid : nullptr);
    }
}

}  // namespace

extern "C" {

// Asks the service for a session with the given contacts. No session exists when this returns;
// CreateAnswer opens it when the answer arrives. Null entries and contacts without an address are
// skipped, so three entries with one null invite two people.
int imps_q_create_ivr_session(imps_agent* agent, imps_buddy_ref** contacts, int count) {
    if (agent == nullptr || agent->features == nullptr) {
        return -1;
    }
    iks* query = nullptr;
    iks* x = IvrIq(agent, kIvrService, "create", &query);
    if (x == nullptr) {
        return -1;
    }
    imps_attr_if(x, "fid", agent->fid);
    iks_insert_attrib(query, "action", "create");
    std::vector<std::string> pending;
    for (int i = 0; contacts != nullptr && i < count; ++i) {
        const imps_buddy* b = contacts[i] != nullptr ? contacts[i]->buddy : nullptr;
        if (b == nullptr || imps_text_empty(b->jid)) {
            continue;
        }
        iks* p = iks_insert(query, "participant");
        iks_insert_attrib(p, "jid", b->jid);
        // A contact without a pool of its own gets the agent's; when that is null too, the
        // attribute is left out.
        imps_attr_if(p, "l", b->pool != nullptr ? b->pool : agent->self_pool);
        pending.emplace_back(b->jid);
    }
    // Stored before the send, so the addresses are in place whenever the answer comes. It replaces
    // those of an earlier request that is still waiting.
    agent->features->ivr_pending = std::move(pending);
    return imps_agent_send(agent, 0, x);
}

// Forgets the remembered addresses. A create answer that arrives afterwards still opens a session,
// but without these participants.
void imps_ivr_release_pending(imps_agent* agent) {
    if (agent != nullptr && agent->features != nullptr) {
        agent->features->ivr_pending.clear();
    }
}

void imps_q_confirm_ivr_invitation(imps_agent* agent, const char* ivr_id, const char* inviter, int accept) {
    if (agent == nullptr || ivr_id == nullptr || inviter == nullptr) {
        return;
    }
    iks* query = nullptr;
    iks* x = IvrIq(agent, ivr_id, "response", &query);
    if (x == nullptr) {
        return;
    }
    iks_insert_attrib(query, "action", "response");
    iks_insert_attrib(query, "status", accept ? "1" : "0");
    iks_insert_attrib(iks_insert(query, "inviter"), "jid", inviter);
    imps_agent_send(agent, 0, x);
}

// Unlike the main login's answer, this one goes straight to the inviter, with the sid naming the
// conversation and the pools of both sides as attributes.
void imps_q_pe_confirm_ivr_invitation(imps_agent* agent, const char* sid, const char* inviter,
                                      const char* inviter_pool, int accept) {
    if (agent == nullptr || sid == nullptr || inviter == nullptr) {
        return;
    }
    iks* query = nullptr;
    iks* x = IvrIq(agent, inviter, "response", &query);
    if (x == nullptr) {
        return;
    }
    imps_attr_if(x, "tl", inviter_pool);
    imps_attr_if(x, "from", agent->pe_jid);
    imps_attr_if(x, "fl", agent->self_pool);
    iks_insert_attrib(x, "sid", sid);
    iks_insert_attrib(query, "action", "response");
    iks_insert_attrib(query, "status", accept ? "1" : "0");
    iks* who = iks_insert(query, "inviter");
    iks_insert_attrib(who, "jid", inviter);
    imps_attr_if(who, "l", inviter_pool);
    imps_agent_send(agent, 0, x);
}

void imps_dorlan_session_start_ivr(imps_agent* agent, imps_dorlan_session* session) {
    SessionRequest(agent, session, "call", nullptr);
}

void imps_dorlan_session_delete_ivr_participant(imps_agent* agent, imps_dorlan_session* session, const char* jid) {
    // Without an address SessionRequest would send a delete that names no participant, so nothing
    // is sent at all.
    if (jid != nullptr) {
        SessionRequest(agent, session, "delete", jid);
    }
}

// Only sends the request. The host is told that the session is dismissed when a cancel stanza for
// it reaches imps_ivr_handle.
void imps_dorlan_session_cancel_ivr(imps_agent* agent, imps_dorlan_session* session) {
    SessionRequest(agent, session, "cancel", nullptr);
}

// Accepts up to 63 characters and returns -1 for a longer number.
int imps_start_outcall(imps_agent* agent, const char* number) {
    if (agent == nullptr || number == nullptr || std::strlen(number) > 63) {
        return -1;
    }
    const char* at = std::strchr(number, '@');
    std::string to(number, at != nullptr ? static_cast<size_t>(at - number) : std::strlen(number));
    to += "@ivr.imps";
    iks* x = imps_make_iq(IMPS_TYPE_SET, "jabber:iq:outcall", imps_agent_fresh_stack(agent));
    if (x == nullptr) {
        return -1;
    }
    iks_insert_attrib(x, "to", to.c_str());
    return imps_agent_send(agent, 0, x);
}

// Dispatches on the action of the query. It returns 1 on every path, so the stanza is not left to
// the next rule even when it is ignored.
int imps_ivr_handle(void* user, imps_packet* pak) {
    auto* agent = static_cast<imps_agent*>(user);
    if (agent == nullptr || pak == nullptr || pak->query == nullptr || agent->features == nullptr) {
        return 1;
    }
    const char* action = iks_find_attrib(pak->query, "action");
    const char* sender = imps_packet_sender(pak);
    if (imps_text_eq(action, "create")) {
        // Only the IVR service answers a create request.
        if (agent->cb_notification != nullptr && FromIvrService(sender)) {
            CreateAnswer(agent, sender);
        }
    } else if (imps_text_eq(action, "invite") || imps_text_eq(action, "notify")) {
        const int type = imps_text_eq(action, "invite") ? IMPS_NOTIFY_IVR_INVITE : IMPS_NOTIFY_IVR_NOTIFY;
        if (agent->cb_notification == nullptr) {
            return 1;
        }
        // A sender of client type 2 is another user's client, reported by sid; any other sender
        // must belong to the IVR service.
        if (imps_jid_client_type(sender) == 2) {
            PeReports(agent, pak, type);
        } else if (FromIvrService(sender)) {
            MainReports(agent, pak, type, sender);
        }
    } else if (imps_text_eq(action, "progress")) {
        Progress(agent, pak, sender);
    } else if (imps_text_eq(action, "cancel") || imps_text_eq(action, "delete")) {
        iks* inviter = iks_find(pak->query, "inviter");
        const char* jid = inviter != nullptr ? iks_find_attrib(inviter, "jid") : nullptr;
        const bool cancel = imps_text_eq(action, "cancel");
        // An inviter means the stanza concerns an invitation from someone else, so only a
        // notification is sent. A cancel is identified by its sid when it has one, otherwise by
        // the sender; a delete uses the sender.
        if (jid != nullptr) {
            const char* sid = iks_find_attrib(pak->x, "sid");
            imps_q_ivr_short info{cancel && sid != nullptr ? sid : sender, jid, nullptr};
            imps_notify(agent, cancel ? IMPS_NOTIFY_IVR_SESSION_CANCELED : IMPS_NOTIFY_IVR_PARTICIPANT_DELETED,
                        &info);
            return 1;
        }
        // Without an inviter the stanza concerns one of the agent's own sessions, found by the
        // sender's address.
        imps_dorlan_session* s = imps_find_session(agent, sender);
        if (s == nullptr) {
            return 1;
        }
        if (cancel) {
            imps_session_report(agent, s, IMPS_SESSION_DISMISSED, nullptr, nullptr);
        } else {
            iks* p = iks_find(pak->query, "participant");
            const char* pj = p != nullptr ? iks_find_attrib(p, "jid") : nullptr;
            // A delete that names no participant has nobody to report and is ignored.
            if (pj != nullptr) {
                imps_session_report(agent, s, IMPS_SESSION_MEMBER_LEAVE, pj, nullptr);
            }
        }
    }
    return 1;
}

}  // extern "C"

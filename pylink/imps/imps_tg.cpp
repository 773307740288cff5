/*
 * Runs chat sessions of three shapes: one-to-one, cluster and temporary group. Outgoing calls
 * build a stanza on the agent's stack and send it; the group services answer with pushes, and the
 * handlers here turn those into changes of the agent's session list and into session reports. A
 * one-to-one session can become a group in place: the invitation request leaves the session's id
 * on the agent's pending list, and the create push uses it to find the session again. Client type
 * 1 stands for the main login and 2 for the PE login, and it decides addresses, sender attributes
 * and which ids are sent.
 */
#include "pylink/imps/imps_tg.h"

#include "pylink/imps/imps_chat.h"
#include "pylink/imps/imps_handlers.h"
#include "pylink/imps/imps_inbox.h"
#include "pylink/imps/imps_internal.h"
#include "pylink/imps/imps_lookup.h"
#include "pylink/imps/imps_message.h"
#include "pylink/imps/imps_session.h"
#include "pylink/imps/imps_util.h"
#include "pylink/imps/imps_vcard.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kMsgChat = 2;
constexpr int kMsgTgchat = 9;
constexpr int kMsgClusterchat = 11;

// The result, 1 for the main login or 2 for PE, comes from the sender's address alone and steers
// how the pushes are read.
int Kind(const imps_packet* pak) { return imps_jid_client_type(imps_packet_sender(pak)); }

// A contact reached by SMS is addressed at the SMS gateway.
std::string ParticipantJid(const imps_buddy* b) {
    std::string jid = imps_str(b->jid);
    if (imps_text_eq(b->sms, "1") && (b->presence == 0 || b->presence == 7)) {
        const size_t at = jid.find("@krvn");
        if (at != std::string::npos) {
            jid = jid.substr(0, at) + "@sms.krvn";
        }
    }
    return jid;
}

iks* AddParticipant(iks* query, const imps_buddy* b) {
    iks* p = iks_insert(query, "participant");
    const std::string jid = ParticipantJid(b);
    iks_insert_attrib(p, "jid", jid.c_str());
    imps_attr_if(p, "l", imps_text_empty(b->pool) ? nullptr : b->pool);
    return p;
}

// Stanzas for the PE side have to carry the PE address and pool, since the agent keeps both logins
// side by side.
void AddPeFrom(imps_agent* agent, iks* x) {
    imps_attr_if(x, "from", agent->pe_jid);
    imps_attr_if(x, "fl", agent->pe_self_pool);
}

void AddSidCseq(imps_dorlan_session* s, iks* iq) {
    // Only PE sessions carry a service sid and a sequence number.
    if (s->client_type != 2) {
        return;
    }
    iks_insert_attrib(iq, "sid", s->pe_sid);
    char cseq[16];
    // Sends the number after the last one known, so 41 goes out as "42"; the stored counter is not
    // advanced here.
    std::snprintf(cseq, sizeof cseq, "%u", s->cseq + 1);
    iks_insert_attrib(iq, "cseq", cseq);
}

uint32_t ContactCaps(imps_agent* agent, const char* jid) {
    // Covers strangers and detached buddies too; an unknown address gives 0, meaning no capability
    // bits.
    imps_buddy_ref* ref = imps_find_contact(agent, jid);
    return ref != nullptr && ref->buddy != nullptr ? ref->buddy->caps : 0;
}

const char* ContactFid(imps_agent* agent, const char* jid) {
    imps_buddy_ref* ref = imps_find_contact(agent, jid);
    return ref != nullptr && ref->buddy != nullptr ? ref->buddy->fid : nullptr;
}

// Marks a session as the temporary group at address with code.
bool MakeGroup(imps_agent* agent, imps_dorlan_session* s, int kind, const char* address, const char* code) {
    // The texts are stored before any flag changes, so a value that does not fit leaves the
    // session's type and group mark as they were. A null code keeps the code already stored.
    if (imps_dorlan_session_set_text(s->group_address, sizeof s->group_address, address) != 0 ||
        (code != nullptr && imps_dorlan_session_set_text(s->group_code, sizeof s->group_code, code) != 0)) {
        imps_debug("imps_tg: group address or code does not fit\n");
        return false;
    }
    // From here on the session is found by the group's address and no longer by its former id.
    imps_dorlan_session_set_id(agent, s, address);
    s->client_type = static_cast<uint8_t>(kind);
    s->is_group = 1;
    s->alone = 0;
    return true;
}

void StorePeSid(imps_dorlan_session* s, const char* sid) {
    // The first sid wins: later pushes cannot replace the id under which the service knows the
    // dialog.
    if (s->pe_sid[0] == '\0' && !imps_text_empty(sid)) {
        imps_dorlan_session_set_text(s->pe_sid, sizeof s->pe_sid, sid);
    }
}

void HandleCreate(imps_agent* agent, imps_packet* pak, iks* query, int kind) {
    // The two services put the sid in different places: on the query for type 1, on the stanza
    // itself for type 2.
    const char* sid = kind == 1 ? iks_find_attrib(query, "sid") : iks_find_attrib(pak->x, "sid");
    iks* item = iks_find(query, "item");
    const char* tgid = iks_find_attrib(item, "tgid");
    const char* code = iks_find_attrib(item, "code");
    imps_dorlan_session* s = imps_find_session(agent, sid);
    // When the sid matches no session, the newest id left by imps_dorlan_session_invite is tried.
    // It is freed and removed only if it leads to a session.
    if (s == nullptr && agent->blocks.count > 0) {
        const int last = agent->blocks.count - 1;
        char* pending = static_cast<char*>(imps_array_get(&agent->blocks, last));
        s = imps_find_session(agent, pending);
        if (s != nullptr) {
            imps_free(pending);
            imps_array_remove(&agent->blocks, last);
        }
    }
    // A group needs its address, and on the main service also its code, because later stanzas to
    // it have to repeat that code.
    if (tgid == nullptr || (kind == 1 && code == nullptr)) {
        return;
    }
    const bool created = s == nullptr;
    if (created) {
        s = imps_dorlan_session_add(agent);
        if (s == nullptr) {
            return;
        }
    }
    if (!MakeGroup(agent, s, kind, tgid, code)) {
        return;
    }
    if (kind == 2) {
        StorePeSid(s, sid);
    }
    // On the main service the user enters the group by sending presence to it. This has to follow
    // MakeGroup, which stores the address and code that the presence uses.
    if (kind == 1) {
        imps_dorlan_session_send_presence(agent, s, 1, nullptr);
    }
    // An upgraded session was already open for the application, so only a new one is reported.
    if (created) {
        imps_session_report(agent, s, IMPS_SESSION_OPENED, nullptr, nullptr);
    }
}

void HandleInvite(imps_agent* agent, imps_packet* pak, iks* query, int kind) {
    const char* sender = imps_packet_sender(pak);
    const char* code = iks_find_attrib(pak->x, "code");
    iks* inviter = iks_find(query, "inviter");
    std::string inviter_jid = imps_str(iks_find_attrib(inviter, "jid"));
    // Drops the resource, so "5@krvn/pc" becomes "5@krvn" and can match participant addresses.
    // Without a slash, find gives npos and the whole text is kept.
    inviter_jid = inviter_jid.substr(0, inviter_jid.find('/'));
    const bool upgrade = iks_find_attrib(query, "upgrade") != nullptr;
    if (sender == nullptr || (kind == 1 && code == nullptr)) {
        return;
    }
    imps_dorlan_session* s = nullptr;
    for (imps_dorlan_session* it = agent->sessions; it != nullptr && s == nullptr; it = it->next) {
        // An invitation belongs to a session already bound to this group, or, when marked as an
        // upgrade, to the one-to-one session with the inviter. That session then becomes the group
        // instead of a second one being opened.
        if (std::strcmp(it->group_address, sender) == 0 ||
            (upgrade && it->participant_count == 1 && imps_text_eq(imps_session_first_jid(it), inviter_jid.c_str()))) {
            s = it;
        }
    }
    // Taken before the lookup by sid, so a PE session found only through its sid is still reported
    // as invited.
    const bool found = s != nullptr;
    const char* sid = iks_find_attrib(pak->x, "sid");
    if (s == nullptr && kind == 2) {
        s = imps_find_session(agent, sid);
    }
    if (s == nullptr) {
        s = imps_dorlan_session_add(agent);
        if (s == nullptr) {
            return;
        }
    }
    if (!MakeGroup(agent, s, kind, sender, code)) {
        return;
    }
    if (kind == 2) {
        StorePeSid(s, sid);
    }
    // Participants get their fid and caps from the contact list, because the invitation is read
    // only for the inviter's address at this point.
    if (!inviter_jid.empty()) {
        imps_dorlan_session_add_participant(agent, s, inviter_jid.c_str(), ContactFid(agent, inviter_jid.c_str()),
                                            nullptr, ContactCaps(agent, inviter_jid.c_str()));
    }
    if (!found) {
        imps_session_report(agent, s, IMPS_SESSION_INVITED, inviter_jid.c_str(), iks_find_attrib(pak->x, "fid"));
    }
    // Sent after the inviter is stored, and names the inviter so that the group can tell whose
    // invitation is being answered.
    if (kind == 1) {
        imps_dorlan_session_send_presence(agent, s, 1, inviter_jid.c_str());
    }
}

// Group pushes count only from the group services or a trusted sender.
bool GroupPushSender(imps_agent* agent, const imps_packet* pak) {
    const char* sender = imps_packet_sender(pak);
    return imps_jid_domain_is(sender, "tg.krvn") || imps_jid_domain_is(sender, "ean.tg.krvn") ||
           imps_push_sender_trusted(agent, pak);
}

// Rewrites a participant address at the SMS gateway into the contact address.
std::string FromSms(const char* jid) {
    std::string s = imps_str(jid);
    const size_t at = s.find("@sms.");
    return at != std::string::npos ? s.substr(0, at) + "@krvn" : s;
}

}  // namespace

extern "C" {

imps_buddy_ref* imps_find_contact(imps_agent* agent, const char* jid) {
    // Detached buddies come last, so an entry in the regular lists takes precedence over a
    // detached one for the same address.
    imps_buddy_ref* ref = imps_find_buddy_or_stranger(agent, jid);
    return ref != nullptr ? ref : imps_find_detached_buddy(agent, jid);
}

// The text belongs to the buddy; the caller must not free it or keep it longer than the buddy
// lives.
const char* imps_contact_pool(imps_agent* agent, const char* jid) {
    imps_buddy_ref* ref = imps_find_contact(agent, jid);
    return ref != nullptr && ref->buddy != nullptr ? ref->buddy->pool : nullptr;
}

const char* imps_session_first_jid(const imps_dorlan_session* s) {
    // For a one-to-one session this is the peer, which is why callers check for a participant
    // count of 1 before treating a match as that chat.
    return s != nullptr && s->participants != nullptr ? s->participants->jid : nullptr;
}

imps_msg* imps_send_and_file(imps_agent* agent, iks* stanza) {
    // Sending comes first, so a message that could not be sent is never stored. Null does not
    // prove that sending failed, though: the packet wrapper may have failed after the stanza went
    // out.
    if (stanza == nullptr || imps_agent_send(agent, 0, stanza) < 0) {
        return nullptr;
    }
    imps_packet* pak = imps_packet_new(stanza);
    return pak != nullptr ? imps_agent_store_packet(agent, pak, agent->upload_url) : nullptr;
}

imps_dorlan_session* imps_q_open_client_session(imps_agent* agent, const char* jid, const char* fid) {
    if (agent == nullptr || jid == nullptr) {
        return nullptr;
    }
    if (std::strcmp(jid, "secretary.krvn") == 0) {
        return imps_q_open_secretary_session(agent);
    }
    const char* cluster_name = nullptr;
    int cluster_list = 0;
    if (imps_jid_domain_is(jid, "cluster.krvn")) {
        cluster_list = 1;
    } else if (imps_jid_domain_is(jid, "cluster.ean.krvn")) {
        cluster_list = 2;
    }
    // The domain alone is not enough: a cluster missing from the agent's list goes down the plain
    // contact path below.
    const bool cluster = cluster_list != 0 && imps_cluster_find(agent, cluster_list, jid) != 0;
    if (cluster) {
        cluster_name = imps_cluster_name_of(agent, cluster_list, jid);
    }
    for (imps_dorlan_session* s = agent->sessions; s != nullptr; s = s->next) {
        // Clusters are matched by session id, contacts by being the sole participant, since the id
        // of a one-to-one session need not stay the peer's address. An existing session is
        // returned without a new opened report.
        if (cluster ? std::strcmp(s->id, jid) == 0
                    : s->participant_count == 1 && imps_text_eq(imps_session_first_jid(s), jid)) {
            return s;
        }
    }
    // Checked before a session is added, so no half-made session is left in the list. The
    // comparison is >= because the terminating null needs a place too.
    if (std::strlen(jid) >= IMPS_SESSION_ID_SIZE) {
        imps_debug("imps_q_open_client_session: jid does not fit a session id\n");
        return nullptr;
    }
    imps_dorlan_session* s = imps_dorlan_session_add(agent);
    if (s == nullptr) {
        return nullptr;
    }
    if (cluster) {
        s->client_type = static_cast<uint8_t>(cluster_list);
        s->is_cluster = 1;
        imps_dorlan_session_set_id(agent, s, jid);
        // The cluster itself is the single participant, so its name can be read like a nickname.
        imps_dorlan_session_add_participant(agent, s, jid, nullptr, cluster_name, 0);
    } else {
        imps_buddy_ref* ref = imps_find_buddy_or_stranger(agent, jid);
        imps_buddy* b = ref != nullptr ? ref->buddy : nullptr;
        s->client_type = static_cast<uint8_t>(imps_jid_client_type(jid));
        imps_dorlan_session_set_id(agent, s, jid);
        // The known buddy's fid overrides the caller's, even when the buddy has none; the argument
        // counts only for unknown addresses.
        imps_dorlan_session_add_participant(agent, s, jid, b != nullptr ? b->fid : fid, nullptr,
                                            b != nullptr ? b->caps : 0);
    }
    imps_session_report(agent, s, IMPS_SESSION_OPENED, nullptr, nullptr);
    // Tells the main service that the dialog is in use; imps_dorlan_session_close sends the
    // matching "stop".
    if (cluster && s->client_type == 1) {
        imps_clusterdialog_send(agent, jid, "start");
    }
    return s;
}

imps_dorlan_session* imps_q_open_secretary_session(imps_agent* agent) {
    imps_dorlan_session* s = imps_find_session(agent, "secretary.krvn");
    if (s == nullptr) {
        s = imps_dorlan_session_add(agent);
        if (s == nullptr) {
            return nullptr;
        }
    }
    imps_dorlan_session_set_id(agent, s, "secretary.krvn");
    // The session may already exist, and a second participant entry would make it look like a chat
    // of two.
    if (imps_dorlan_session_find_participant(s, "secretary.krvn") == nullptr) {
        imps_dorlan_session_add_participant(agent, s, "secretary.krvn", nullptr, nullptr, 0);
    }
    // Reported on each call, also for a session that was already there, unlike in
    // imps_q_open_client_session.
    imps_session_report(agent, s, IMPS_SESSION_OPENED, nullptr, nullptr);
    return s;
}

const char* imps_dorlan_session_get_id_string(const imps_dorlan_session* s) { return s != nullptr ? s->id : nullptr; }

const char* imps_dorlan_session_get_participant_id(const imps_dorlan_session* s, int index) {
    const imps_participant* p = imps_dorlan_session_get_participant(s, index);
    return p != nullptr ? p->jid : nullptr;
}

const char* imps_dorlan_session_get_participant_fid(const imps_dorlan_session* s, int index) {
    const imps_participant* p = imps_dorlan_session_get_participant(s, index);
    return p != nullptr ? p->fid : nullptr;
}

const char* imps_dorlan_session_get_participant_nickname(const imps_dorlan_session* s, int index) {
    const imps_participant* p = imps_dorlan_session_get_participant(s, index);
    return p != nullptr ? p->nickname : nullptr;
}

int imps_dorlan_session_get_participant_poc(imps_agent* agent, const imps_dorlan_session* s, int index) {
    const imps_participant* p = imps_dorlan_session_get_participant(s, index);
    if (p == nullptr) {
        return 0;
    }
    uint32_t caps = p->caps;
    // The contact entry is fresher than the copy taken when the participant was added, so it wins.
    // A cluster is no contact and keeps its own value.
    if (!s->is_cluster) {
        if (imps_buddy_ref* ref = imps_find_contact(agent, p->jid); ref != nullptr && ref->buddy != nullptr) {
            caps = ref->buddy->caps;
        }
    }
    // Tests the bit with value 2: caps 6 gives 1, caps 5 gives 0.
    return (caps & 2) != 0 ? 1 : 0;
}

int imps_dorlan_session_get_participant_ivr_status(imps_agent*, const imps_dorlan_session* s, int index) {
    const imps_participant* p = imps_dorlan_session_get_participant(s, index);
    // -1 marks a missing participant, so it cannot be mistaken for a stored status of 0.
    return p != nullptr ? p->ivr_status : -1;
}

imps_buddy_ref* imps_dorlan_session_get_participant_buddy(imps_agent* agent, const imps_dorlan_session* s,
                                                          int index) {
    const imps_participant* p = imps_dorlan_session_get_participant(s, index);
    return p != nullptr ? imps_find_contact(agent, p->jid) : nullptr;
}

uint8_t imps_dorlan_session_is_ivr_session(const imps_dorlan_session* s) { return s != nullptr ? s->is_ivr : 0; }

int imps_dorlan_session_ivr_status(const imps_dorlan_session*) { return -1; }

// Only asks for the group and returns the send result. The session appears later, when
// HandleCreate receives the service's push. The first contact selects the service for the whole
// request, so it has to be valid, while later null entries are skipped.
int imps_tg_create(imps_agent* agent, imps_buddy_ref** contacts, int count) {
    if (agent == nullptr || contacts == nullptr || count <= 0 || contacts[0] == nullptr ||
        contacts[0]->buddy == nullptr) {
        return -1;
    }
    ikstack* stack = imps_agent_fresh_stack(agent);
    iks* iq = imps_make_iq(IMPS_TYPE_SET, "jabber:x:tg", stack);
    if (iq == nullptr) {
        return -1;
    }
    if (contacts[0]->buddy->client_type == 1) {
        iks_insert_attrib(iq, "to", "tg.krvn");
    } else {
        iks_insert_attrib(iq, "to", "ean.krvn");
        AddPeFrom(agent, iq);
    }
    imps_attr_if(iq, "fid", agent->fid);
    iks* query = iks_find(iq, "query");
    iks_insert_attrib(query, "action", "create");
    // Joining the fid and the wall clock gives each request its own id: fid "7" at time 1000 gives
    // "7-1000". Two requests with the same clock value would share it.
    const std::string sid = std::string(imps_str(agent->fid)) + "-" + std::to_string(imps_wall_now());
    iks_insert_attrib(query, "sid", sid.c_str());
    for (int i = 0; i < count; ++i) {
        if (contacts[i] != nullptr && contacts[i]->buddy != nullptr) {
            AddParticipant(query, contacts[i]->buddy);
        }
    }
    return imps_agent_send(agent, 0, iq);
}

// Works in two ways. An existing group receives an "invite" with the new members; a one-to-one
// chat asks the service to "create" a group that takes over the present peer. Either way the
// participant list is untouched here and changes when the pushes arrive.
void imps_dorlan_session_invite(imps_agent* agent, imps_dorlan_session* s, imps_buddy_ref** contacts, int count) {
    if (agent == nullptr || s == nullptr || contacts == nullptr || count <= 0 || contacts[0] == nullptr ||
        contacts[0]->buddy == nullptr) {
        return;
    }
    ikstack* stack = imps_agent_fresh_stack(agent);
    iks* iq = imps_make_iq(IMPS_TYPE_SET, "jabber:x:tg", stack);
    if (iq == nullptr) {
        return;
    }
    iks* query = iks_find(iq, "query");
    const bool pe_first = contacts[0]->buddy->client_type == 2;
    const char* first = imps_session_first_jid(s);
    if (s->is_group) {
        iks_insert_attrib(iq, "to", s->group_address);
        iks_insert_attrib(iq, "code", s->group_code);
        imps_attr_if(iq, "fid", agent->fid);
        if (pe_first) {
            AddPeFrom(agent, iq);
        }
        AddSidCseq(s, iq);
        iks_insert_attrib(query, "action", "invite");
        // After the last member left, that member is still listed although no longer in the group,
        // so the invitation has to name them again. The loop below would skip them as already
        // present.
        if (s->alone && !s->dismissed && first != nullptr) {
            imps_buddy_ref* ref = imps_find_buddy_or_stranger(agent, first);
            if (ref != nullptr && ref->buddy != nullptr) {
                AddParticipant(query, ref->buddy);
            }
        }
        for (int i = 0; i < count; ++i) {
            imps_buddy* b = contacts[i] != nullptr ? contacts[i]->buddy : nullptr;
            // Members already listed are left out, so nobody is invited twice.
            if (b != nullptr && imps_dorlan_session_find_participant(s, b->jid) == nullptr) {
                AddParticipant(query, b);
            }
        }
    } else {
        if (!pe_first) {
            iks_insert_attrib(iq, "to", "tg.krvn");
        } else {
            iks_insert_attrib(iq, "to", "ean.krvn");
            AddPeFrom(agent, iq);
        }
        imps_attr_if(iq, "fid", agent->fid);
        AddSidCseq(s, iq);
        iks_insert_attrib(query, "action", "create");
        // The present session id serves as the request's sid, so the answer can be tied to this
        // chat.
        iks_insert_attrib(query, "sid", s->id);
        char* pending = imps_strdup(s->id);
        // On success the list owns the copy until HandleCreate frees it; a result of 0 or less
        // means it was not taken and has to be freed here.
        if (pending != nullptr && imps_array_push(&agent->blocks, pending) <= 0) {
            imps_free(pending);
        }
        bool upgraded = false;
        for (int i = 0; i < count; ++i) {
            imps_buddy* b = contacts[i] != nullptr ? contacts[i]->buddy : nullptr;
            if (b == nullptr) {
                continue;
            }
            iks* p = AddParticipant(query, b);
            // The upgrade mark tells the peer's client to turn its existing chat into the group,
            // which HandleInvite does on the receiving side.
            if (imps_text_eq(b->jid, first)) {
                iks_insert_attrib(p, "upgrade", "1");
                upgraded = true;
            }
        }
        // The caller usually names only the newcomers, so the present peer is added here;
        // otherwise the group would lose them. If the peer is not a known contact, the bare
        // address is enough.
        if (!upgraded && first != nullptr) {
            imps_buddy_ref* ref = imps_find_buddy_or_stranger(agent, first);
            iks* p = nullptr;
            if (ref != nullptr && ref->buddy != nullptr) {
                p = AddParticipant(query, ref->buddy);
            } else {
                p = iks_insert(query, "participant");
                iks_insert_attrib(p, "jid", first);
            }
            iks_insert_attrib(p, "upgrade", "1");
        }
    }
    imps_agent_send(agent, 0, iq);
}

imps_msg* imps_dorlan_session_send_xml(imps_agent* agent, imps_dorlan_session* s, const char* xml,
                                       const char* xtype) {
    if (agent == nullptr || s == nullptr) {
        return nullptr;
    }
    ikstack* stack = imps_agent_fresh_stack(agent);
    iks* x = nullptr;
    const char* nickname = agent->self != nullptr ? agent->self->nickname : nullptr;
    // The address depends on the session's shape: the cluster id, the group address, or whatever
    // imps_chat_to_peer builds for the single peer.
    if (s->is_cluster) {
        x = imps_make_msg(kMsgClusterchat, s->id, nullptr, stack);
        if (s->client_type == 1) {
            imps_attr_if(x, "fl", agent->self_pool);
        } else {
            imps_attr_if(x, "tl", imps_cluster_p_of(agent, 2, s->id));
            AddPeFrom(agent, x);
        }
    } else if (s->is_group) {
        x = imps_make_msg(kMsgTgchat, s->group_address, nullptr, stack);
        if (s->client_type == 1) {
            // The main service's groups expect their code with each message; the PE branch sends
            // the PE address and pool instead.
            iks_insert_attrib(x, "code", s->group_code);
            imps_attr_if(x, "fl", agent->self_pool);
            imps_attr_if(x, "eid", agent->eid);
            if (nickname != nullptr) {
                iks_insert_cdata(iks_insert(x, "sendernickname"), nickname, 0);
            }
        } else {
            AddPeFrom(agent, x);
        }
    } else {
        x = imps_chat_to_peer(agent, s, stack);
        if (x == nullptr) {
            return nullptr;
        }
        if (s->client_type == 2) {
            imps_attr_if(x, "from", agent->pe_jid);
        } else if (nickname != nullptr) {
            iks_insert_cdata(iks_insert(x, "sendernickname"), nickname, 0);
        }
    }
    if (x == nullptr) {
        return nullptr;
    }
    ++agent->msg_counter;
    imps_attr_if(x, "fid", agent->fid);
    imps_attr_if(x, "xtype", xtype);
    iks* doc = nullptr;
    if (xml != nullptr) {
        int err = 0;
        doc = iks_tree(xml, 0, &err);
        // A text that does not parse is dropped as a whole, so the message still goes out but
        // without content.
        if (err != IKS_OK && doc != nullptr) {
            iks_delete(doc);
            doc = nullptr;
        }
    }
    // Only the children are copied, since the root is a mere wrapper: "<r>hi<b/></r>" adds the
    // text "hi" and the tag b. Other node types are skipped.
    for (iks* c = doc != nullptr ? iks_child(doc) : nullptr; c != nullptr; c = iks_next(c)) {
        if (iks_type(c) == IKS_TAG) {
            iks_insert_node(x, iks_copy_within(c, stack));
        } else if (iks_type(c) == IKS_CDATA) {
            iks_insert_cdata(x, iks_cdata(c), iks_cdata_size(c));
        }
    }
    imps_msg* msg = imps_send_and_file(agent, x);
    // The parsed tree has memory of its own and is released only after sending, when nothing needs
    // its nodes any more.
    if (doc != nullptr) {
        iks_delete(doc);
    }
    return msg;
}

int imps_handle_init_chat_resp(imps_agent* agent, imps_packet* pak) {
    // 0 lets the caller offer the message to other handlers; a matching xtype is consumed with 1
    // even when no session fits.
    if (!imps_text_eq(iks_find_attrib(pak->x, "xtype"), "init-chat-resp")) {
        return 0;
    }
    imps_dorlan_session* s = imps_find_session(agent, imps_packet_sender(pak));
    const char* sid = iks_find_attrib(pak->x, "sid");
    // Only the first answer counts. A repeated one would otherwise reset the sequence number in
    // the middle of a dialog.
    if (s != nullptr && s->pe_sid[0] == '\0' && sid != nullptr) {
        imps_dorlan_session_set_text(s->pe_sid, sizeof s->pe_sid, sid);
        const char* cseq = iks_find_attrib(pak->x, "cseq");
        // Decimal, and 0 when absent; AddSidCseq then sends the next number, so "41" here leads to
        // "42".
        s->cseq = cseq != nullptr ? static_cast<uint32_t>(std::strtoul(cseq, nullptr, 10)) : 0;
    }
    return 1;
}

int imps_tg_handle_set(void* user, imps_packet* pak) {
    imps_agent* agent = static_cast<imps_agent*>(user);
    // Group pushes count only from the group service or the service itself: a contact cannot open sessions
    // or pull the user into a group with a forged invitation.
    const char* sender = imps_packet_sender(pak);
    if (!GroupPushSender(agent, pak)) {
        imps_debug("imps_tg_handle_set: push from %s ignored\n", imps_str(sender));
        // Returns 1 as well for ignored pushes, so the caller sees each of them as handled.
        return 1;
    }
    iks* query = pak->query;
    const char* action = iks_find_attrib(query, "action");
    const int kind = Kind(pak);
    if (imps_text_eq(action, "create")) {
        HandleCreate(agent, pak, query, kind);
    } else if (imps_text_eq(action, "dismiss")) {
        if (imps_dorlan_session* s = imps_find_session(agent, sender); s != nullptr) {
            // The session stays in the list so that its window can remain open; the mark makes a
            // later close skip the farewell presence and free the session.
            s->dismissed = 1;
            imps_session_report(agent, s, IMPS_SESSION_DISMISSED, nullptr, nullptr);
        }
    } else if (imps_text_eq(action, "invite")) {
        HandleInvite(agent, pak, query, kind);
    }
    return 1;
}

int imps_dialog_handle_set(void* user, imps_packet* pak) {
    imps_agent* agent = static_cast<imps_agent*>(user);
    const char* sender = imps_packet_sender(pak);
    if (!GroupPushSender(agent, pak)) {
        imps_debug("imps_dialog_handle_set: push from %s ignored\n", imps_str(sender));
        return 1;
    }
    const int kind = Kind(pak);
    iks* query = pak->query;
    const char* action = iks_find_attrib(query, "action");
    const char* sid = iks_find_attrib(pak->x, "sid");
    imps_dorlan_session* s = nullptr;
    // The group address is tried first, and the sid serves as fallback for a PE chat that has not
    // yet been bound to a group address.
    for (imps_dorlan_session* it = agent->sessions; it != nullptr && s == nullptr; it = it->next) {
        if (sender != nullptr && std::strcmp(it->group_address, sender) == 0) {
            s = it;
        }
    }
    if (s == nullptr) {
        s = imps_find_session(agent, sid);
    }
    if (s == nullptr) {
        // Only a PE "enter" may open a session here; groups of the main service come into being
        // through the create and invite pushes.
        if (kind != 2 || !imps_text_eq(action, "enter") || sender == nullptr) {
            return 1;
        }
        const std::string jid = FromSms(iks_find_attrib(iks_find(query, "participant"), "jid"));
        // The size is known at compile time and s is not read, so the null pointer does no harm
        // here. The check precedes the add, so an address that is too long leaves no session
        // behind.
        if (std::strlen(sender) >= sizeof s->group_address) {
            return 1;
        }
        s = imps_dorlan_session_add(agent);
        if (s == nullptr) {
            return 1;
        }
        imps_dorlan_session_set_id(agent, s, sender);
        imps_dorlan_session_set_text(s->group_address, sizeof s->group_address, sender);
        s->is_group = 1;
        s->client_type = 2;
        if (!jid.empty()) {
            imps_dorlan_session_add_participant(agent, s, jid.c_str(), ContactFid(agent, jid.c_str()), nullptr,
                                                ContactCaps(agent, jid.c_str()));
        }
    }
    // Any push for the group clears the mark first; the loop sets it again if the last listed
    // member is leaving.
    s->alone = 0;
    for (iks* c = iks_first_tag(query); c != nullptr; c = iks_next_tag(c)) {
        if (!imps_text_eq(iks_name(c), "participant")) {
            continue;
        }
        int change = imps_text_eq(action, "enter") ? IMPS_SESSION_MEMBER_ENTER : IMPS_SESSION_MEMBER_SHOW;
        const std::string jid = FromSms(iks_find_attrib(c, "jid"));
        const char* fid = iks_find_attrib(c, "fid");
        const char* nickname = iks_find_attrib(c, "nickname");
        if (imps_text_eq(action, "leave")) {
            change = IMPS_SESSION_MEMBER_LEAVE;
            // The last member is kept so that the chat still has a name and someone to invite
            // back. With A and B listed, A leaving removes and reports A; B leaving then only sets
            // alone, and no report follows.
            if (s->participant_count > 1) {
                imps_dorlan_session_remove_participant(s, jid.c_str());
            } else {
                s->alone = 1;
                continue;
            }
        } else {
            const char* capability = iks_find_attrib(c, "capability");
            // The capability is hexadecimal, the form in which imps_dorlan_session_send_presence
            // writes it: "0000001a" gives 26. Without the attribute the contact's value is used.
            const uint32_t caps = capability != nullptr ? static_cast<uint32_t>(std::strtoul(capability, nullptr, 16))
                                                        : ContactCaps(agent, jid.c_str());
            if (imps_participant* p = imps_dorlan_session_find_participant(s, jid.c_str()); p != nullptr) {
                // A missing fid or nickname keeps the stored one, so a sparse push does not erase
                // what is known; caps are replaced either way.
                if (fid != nullptr) imps_str_set(&p->fid, fid);
                if (nickname != nullptr) imps_str_set(&p->nickname, nickname);
                p->caps = caps;
            } else {
                imps_dorlan_session_add_participant(agent, s, jid.c_str(), fid, nickname, caps);
            }
        }
        imps_dorlan_session_set_id(agent, s, sender);
        // A PE one-to-one chat found by its sid becomes a group as soon as somebody enters, and
        // from then on it is addressed at the group.
        if (s->client_type == 2 && change == IMPS_SESSION_MEMBER_ENTER && !s->is_group) {
            s->is_group = 1;
            imps_dorlan_session_set_text(s->group_address, sizeof s->group_address, imps_str(sender));
            StorePeSid(s, sid);
        }
        // The values come from the push and not from the participant entry, because a leaving
        // member has already been removed.
        imps_session_report(agent, s, change, jid.c_str(), fid);
    }
    return 1;
}

// Takes the session out of the list, tells the service, reports the closing and normally frees the
// session. The caller must treat the pointer as gone afterwards.
void imps_dorlan_session_close(imps_agent* agent, imps_dorlan_session* session) {
    if (agent == nullptr || session == nullptr) {
        return;
    }
    // Walking by the address of each link lets the head and inner entries be removed in the same
    // way. A pointer that is not in the list changes nothing.
    imps_dorlan_session** link = &agent->sessions;
    while (*link != nullptr && *link != session) {
        link = &(*link)->next;
    }
    if (*link == nullptr) {
        return;
    }
    *link = session->next;
    // The farewell goes only to a live group with at least two listed participants; a dismissed
    // group no longer needs one.
    if (session->is_group && !session->dismissed && session->participant_count >= 2) {
        imps_dorlan_session_send_unavailable(agent, session);
    } else if (session->is_cluster && session->client_type == 1) {
        imps_clusterdialog_send(agent, session->id, "stop");
    }
    imps_session_report(agent, session, IMPS_SESSION_CLOSED, nullptr, nullptr);
    // Cleared before the session can be freed, so the agent keeps no pointer to released memory.
    if (agent->speech_session == session) {
        agent->speech_session = nullptr;
    }
    // A live group with a single listed participant goes back to its old place in the list. No
    // farewell was sent for it, so the user is still in the group and later pushes have to find
    // the session by its address.
    if (session->is_group && !session->dismissed && session->participant_count == 1) {
        session->next = *link;
        *link = session;
        return;
    }
    imps_dorlan_session_free(session);
}

int imps_dorlan_session_send_unavailable(imps_agent* agent, imps_dorlan_session* s) {
    if (agent == nullptr || s == nullptr) {
        return -1;
    }
    ikstack* stack = imps_agent_fresh_stack(agent);
    iks* x = imps_make_pres(0, nullptr, stack);
    if (x == nullptr) {
        return -1;
    }
    // Address and code name the group to leave, so this has to run while the session still exists.
    iks_insert_attrib(x, "to", s->group_address);
    iks_insert_attrib(x, "code", s->group_code);
    imps_attr_if(x, "fl", agent->self_pool);
    imps_attr_if(x, "fid", agent->fid);
    imps_attr_if(x, "eid", agent->eid);
    return imps_agent_send(agent, 0, x);
}

int imps_dorlan_session_send_presence(imps_agent* agent, imps_dorlan_session* s, int status, const char* inviter) {
    if (agent == nullptr || s == nullptr) {
        return -1;
    }
    ikstack* stack = imps_agent_fresh_stack(agent);
    iks* x = imps_make_pres(status, nullptr, stack);
    if (x == nullptr) {
        return -1;
    }
    iks_insert_attrib(x, "to", s->group_address);
    iks_insert_attrib(x, "code", s->group_code);
    // Without an inviter, as after creating a group, the user's own address is sent in its place.
    imps_attr_if(x, "inviter", inviter != nullptr ? inviter : agent->jid);
    // Pool and nickname come from the login the session belongs to, so a group sees the matching
    // identity.
    imps_attr_if(x, "fl", s->client_type == 1 ? agent->self_pool : agent->pe_self_pool);
    imps_attr_if(x, "fid", agent->fid);
    const imps_vcard* self = s->client_type == 2 ? agent->pe_self : agent->self;
    if (self != nullptr && self->nickname != nullptr) {
        iks_insert_cdata(iks_insert(x, "nickname"), self->nickname, 0);
    }
    char caps[16];
    // Eight hex digits with leading zeros, so 0x1a becomes "0000001a"; with the terminating null
    // that is 9 of the 16 bytes.
    std::snprintf(caps, sizeof caps, "%08x", agent->capability);
    iks_insert_cdata(iks_insert(x, "capability"), caps, 0);
    return imps_agent_send(agent, 0, x);
}

// Marks a cluster chat as opened with "start" or closed with "stop". The callers restrict it to
// clusters of client type 1, which is why the main login's pool is used without a choice.
int imps_clusterdialog_send(imps_agent* agent, const char* address, const char* action) {
    if (agent == nullptr) {
        return -1;
    }
    ikstack* stack = imps_agent_fresh_stack(agent);
    iks* iq = imps_make_iq(IMPS_TYPE_SET, "jabber:x:clusterdialog", stack);
    if (iq == nullptr) {
        return -1;
    }
    imps_attr_if(iq, "to", address);
    imps_attr_if(iq, "fl", agent->self_pool);
    imps_attr_if(iq, "fid", agent->fid);
    imps_attr_if(iks_find(iq, "query"), "action", action);
    return imps_agent_send(agent, 0, iq);
}

}  // extern "C"

/*
 * Sends audio and video invitations, withdrawals and answers through a session, and turns incoming
 * ones into notifications. On the way out AvMessage addresses the message, Finish adds the media
 * type, and the caller appends an "item" with the action before sending. On the way in
 * imps_av_handle_message reads the same "item" and reports it. Both directions share av_kind of
 * the session, which holds the current kind and is 0 when there is none.
 */
#include "pylink/imps/imps_av.h"

#include "pylink/imps/imps_ent_roster.h"
#include "pylink/imps/imps_internal.h"
#include "pylink/imps/imps_session.h"
#include "pylink/imps/imps_tg.h"
#include "pylink/imps/imps_util.h"

#include <string>

namespace {

constexpr int kMsgChat = 2;
constexpr int kMsgTgchat = 9;

// The message of a request addressed through the session, with its xtype and fid; null for a cluster session.
iks* AvMessage(imps_agent* agent, imps_dorlan_session* s) {
    if (agent == nullptr || s == nullptr || s->is_cluster) {
        return nullptr;
    }
    ikstack* stack = imps_agent_fresh_stack(agent);
    iks* x = nullptr;
    // A group is addressed by its own address and code, with the user's pool as "fl"; a one-to-one
    // chat goes to the first participant, with that contact's pool as "tl".
    if (s->is_group) {
        x = imps_make_msg(kMsgTgchat, s->group_address, nullptr, stack);
        if (x != nullptr) {
            iks_insert_attrib(x, "code", s->group_code);
            imps_attr_if(x, "fl", agent->self_pool);
        }
    } else {
        const char* to = imps_session_first_jid(s);
        x = imps_make_msg(kMsgChat, to, nullptr, stack);
        imps_attr_if(x, "tl", to != nullptr ? imps_contact_pool(agent, to) : nullptr);
    }
    if (x == nullptr) {
        return nullptr;
    }
    // Counted only once a message exists, so a refused request leaves the counter alone.
    ++agent->msg_counter;
    return x;
}

// Reads the kind from the session, so av_kind must be set before this call and cleared only after
// it. A kind other than 1 or 2 leaves "xtype" out.
void Finish(imps_agent* agent, imps_dorlan_session* s, iks* x) {
    if (s->av_kind == 1 || s->av_kind == 2) {
        iks_insert_attrib(x, "xtype", s->av_kind == 1 ? "audio" : "video");
    }
    imps_attr_if(x, "fid", agent->fid);
}

// The element is added even for a null or empty text, so the receiver finds the name with nothing
// in it. Length 0 lets iksemel measure the text.
void Text(iks* parent, const char* name, const char* text) {
    iks* child = iks_insert(parent, name);
    if (text != nullptr && *text != '\0') {
        iks_insert_cdata(child, text, 0);
    }
}

// The one other participant of a one-to-one session sent the answer (its "sender" text).
bool FromOnlyPeer(const imps_dorlan_session* s, const char* sender_text) {
    return s->participant_count == 1 && s->participants != nullptr &&
           imps_text_eq(s->participants->jid, sender_text);
}

}  // namespace

extern "C" {

void imps_dorlan_session_audio_chat_request(imps_agent* agent, imps_dorlan_session* s, int kind, const char* sid,
                                            const char* receiver, const char* disc_state) {
    iks* x = AvMessage(agent, s);
    if (x == nullptr) {
        return;
    }
    // Comes before Finish, which takes "xtype" from it.
    s->av_kind = static_cast<uint8_t>(kind);
    Finish(agent, s, x);
    iks_insert_attrib(iks_insert(x, "item"), "action", "invite");
    Text(x, "sid", sid);
    Text(x, "receiver", receiver);
    // Unlike "sid" and "receiver", this element is left out when the text is null.
    if (disc_state != nullptr) {
        Text(x, "disc_state", disc_state);
    }
    imps_agent_send(agent, 0, x);
}

void imps_dorlan_session_av_cancel_chat(imps_agent* agent, imps_dorlan_session* s, const char* sid) {
    iks* x = AvMessage(agent, s);
    if (x == nullptr) {
        return;
    }
    Finish(agent, s, x);
    // Cleared after Finish, or the withdrawal would go out without its media type.
    s->av_kind = 0;
    iks* item = iks_insert(x, "item");
    iks_insert_attrib(item, "action", "cancel");
    iks_insert_attrib(item, "status", "0");
    Text(x, "sid", sid);
    imps_agent_send(agent, 0, x);
}

// Leaves av_kind as it is, whatever the status says.
void imps_dorlan_session_av_chat_ack(imps_agent* agent, imps_dorlan_session* s, const char* sid, uint32_t status) {
    iks* x = AvMessage(agent, s);
    if (x == nullptr) {
        return;
    }
    Finish(agent, s, x);
    iks* item = iks_insert(x, "item");
    iks_insert_attrib(item, "action", "response");
    iks_insert_attrib(item, "status", std::to_string(status).c_str());
    Text(x, "sid", sid);
    imps_agent_send(agent, 0, x);
}

void imps_av_handle_message(imps_agent* agent, imps_packet* pak) {
    if (agent == nullptr || pak == nullptr || pak->x == nullptr) {
        return;
    }
    const char* from = imps_packet_sender(pak);
    iks* item = iks_find(pak->x, "item");
    const char* action = item != nullptr ? iks_find_attrib(item, "action") : nullptr;
    const char* sid = iks_find_cdata(pak->x, "sid");
    // Without a sender, an action and a sid the message is dropped and nobody is notified.
    if (from == nullptr || action == nullptr || sid == nullptr) {
        return;
    }
    const char* xtype = iks_find_attrib(pak->x, "xtype");
    iks* sender_child = iks_find(pak->x, "sender");
    const char* sender_text = iks_find_cdata(pak->x, "sender");
    // In a group "from" names the conversation and the child names the person; without the child
    // the two are the same.
    const char* sender = sender_child != nullptr ? sender_text : from;
    imps_dorlan_session* s = imps_find_session(agent, from);
    if (imps_text_eq(action, "invite")) {
        // An invitation may open a session, but only when the sender is found in the enterprise
        // roster; others are dropped.
        if (s == nullptr) {
            imps_ent_buddy* ent = imps_find_ent_buddy(agent, from);
            s = ent != nullptr ? imps_q_open_client_session(agent, from, ent->fid) : nullptr;
            if (s == nullptr) {
                return;
            }
        }
        s->av_kind = static_cast<uint8_t>(imps_av_kind_from_text(xtype));
        // A local record whose texts are borrowed from the packet, so they last no longer than the
        // packet does.
        imps_q_av_invite info{from, xtype, sid, sender, iks_find_cdata(pak->x, "receiver"),
                              iks_find_cdata(pak->x, "disc_state")};
        imps_notify(agent, IMPS_NOTIFY_AV_INVITE, &info);
        return;
    }
    const bool response = imps_text_eq(action, "response");
    if (!response && !imps_text_eq(action, "cancel")) {
        return;
    }
    const char* status = iks_find_attrib(item, "status");
    // Answers and withdrawals never open a session: without one they are ignored.
    if (status == nullptr || s == nullptr) {
        return;
    }
    // In a one-to-one session a withdrawal, or an answer whose status does not begin with 1, ends
    // the call. A response with status "1" keeps av_kind, one with "0" clears it. With more
    // participants one person's answer leaves it unchanged.
    if (FromOnlyPeer(s, sender_text) && (!response || status[0] != '1')) {
        s->av_kind = 0;
    }
    imps_q_av_response info{from, xtype, status, sid, sender, nullptr};
    imps_notify(agent, response ? IMPS_NOTIFY_AV_RESPONSE : IMPS_NOTIFY_AV_CANCEL, &info);
}

}  // extern "C"

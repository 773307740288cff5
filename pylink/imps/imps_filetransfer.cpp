/*
 * Turns host calls into share-content stanzas, voice link announcements and file control items,
 * and turns received share-content stanzas into host notifications. For the share-content
 * messages, Start and Address choose the recipient and the common attributes from the session,
 * then the sending function adds its children and calls imps_agent_send. Incoming stanzas go
 * through imps_agent_jrcv_share_content, which tells the kinds apart, opens a session where one is
 * needed and hands a struct of strings to imps_notify. Separately, imps_ft_relay_tick walks the
 * inbox and sends stored data items through imps_session_send_ft_control. These paths share the
 * agent's message counter and contact state.
 */
#include "pylink/imps/imps_filetransfer.h"

#include "pylink/imps/imps_chat.h"
#include "pylink/imps/imps_contacts.h"
#include "pylink/imps/imps_ent_roster.h"
#include "pylink/imps/imps_handlers.h"
#include "pylink/imps/imps_inbox.h"
#include "pylink/imps/imps_internal.h"
#include "pylink/imps/imps_lookup.h"
#include "pylink/imps/imps_message.h"
#include "pylink/imps/imps_roster.h"
#include "pylink/imps/imps_session.h"
#include "pylink/imps/imps_tg.h"
#include "pylink/imps/imps_util.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Type numbers for imps_make_msg. Address picks chat, tgchat or clusterchat by the shape of the
// session, while kMsgFt belongs to imps_session_send_ft_control.
constexpr int kMsgChat = 2;
constexpr int kMsgTgchat = 9;
constexpr int kMsgFt = 10;
constexpr int kMsgClusterchat = 11;

// Address reads the kind to decide the routing: Request, Ack and Accept are not sent into a
// cluster, and Info goes to the group address even where another kind would go to one peer. Cancel
// and Complete get no special treatment.
enum class Kind { Request, Ack, Info, Accept, Cancel, Complete };

// Needs both the node and the text, so optional values can be passed straight through. An empty
// string still makes a child; the length 0 tells iksemel to measure the text itself.
void ChildIf(iks* x, const char* name, const char* text) {
    if (x != nullptr && text != nullptr) {
        iks_insert_cdata(iks_insert(x, name), text, 0);
    }
}

// The null test is needed because an attribute missing from a stanza arrives here as null. A text
// equal to the prefix matches too.
bool StartsWith(const char* text, const char* prefix) {
    return text != nullptr && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Addresses a share-content message; null when the kind is not sent into the session.
iks* Address(imps_agent* agent, imps_dorlan_session* s, Kind kind, const char* xtype, ikstack* stack) {
    iks* x = nullptr;
    if (s->is_cluster) {
        // A cluster takes only Info, Cancel and Complete. The null result makes the calling
        // function send nothing.
        if (kind == Kind::Request || kind == Kind::Ack || kind == Kind::Accept) {
            return nullptr;
        }
        x = imps_make_msg(kMsgClusterchat, s->id, nullptr, stack);
        imps_attr_if(x, "fl", agent->self_pool);
    } else if (s->is_group && (s->client_type == 1 || s->participant_count >= 2 || kind == Kind::Info)) {
        // Reached for a client-type-1 group, a group with two or more participants, or an Info. A
        // Cancel in a group of another client type with one participant fails that test and goes
        // to the participant as a plain chat message below.
        x = imps_make_msg(kMsgTgchat, s->group_address, nullptr, stack);
        imps_attr_if(x, "code", s->group_code);
        imps_attr_if(x, "fl", s->client_type == 1 ? agent->self_pool : agent->pe_self_pool);
    } else {
        // Only the first participant is addressed; a session without one yields null and nothing
        // is sent.
        const char* to = imps_session_first_jid(s);
        if (to == nullptr) {
            return nullptr;
        }
        x = imps_make_msg(kMsgChat, to, nullptr, stack);
        // The sender address has to match the session's client type: the agent holds jid for type
        // 1 and pe_jid for the rest, just as the group branch chooses between the two pools.
        imps_attr_if(x, "from", s->client_type == 1 ? agent->jid : agent->pe_jid);
        imps_attr_if(x, "tl", imps_contact_pool(agent, to));
    }
    if (x == nullptr) {
        return nullptr;
    }
    // Counted once a stanza exists, so a refused kind or a missing recipient uses up no number. A
    // send that fails later has still been counted.
    ++agent->msg_counter;
    iks_insert_attrib(x, "xtype", xtype);
    imps_attr_if(x, "fid", agent->fid);
    if (s->client_type == 1) {
        imps_attr_if(x, "eid", agent->eid);
    }
    return x;
}

// Writes the p2paddr element when at least one of the three values is non-empty, so a caller
// without direct addresses leaves no empty element behind. With only the port given, the element
// holds a single port child.
void P2pAddr(iks* x, const char* pub, const char* priv, const char* port) {
    if (imps_text_empty(pub) && imps_text_empty(priv) && imps_text_empty(port)) {
        return;
    }
    iks* p = iks_insert(x, "p2paddr");
    // ChildIf alone would turn an empty string into an empty child, hence the extra test on each
    // value.
    if (!imps_text_empty(pub)) ChildIf(p, "public", pub);
    if (!imps_text_empty(priv)) ChildIf(p, "private", priv);
    if (!imps_text_empty(port)) ChildIf(p, "port", port);
}

// Consumes the pending colour (these messages carry no body) and style.
void PendingStyle(imps_agent* agent, iks* x) { imps_chat_apply_pending_style(agent, x, nullptr); }

// The share-content senders begin here, directly or through StartFile. Both pointers are tested
// before the stack is taken because Address reads them unchecked. A null result means that nothing
// may be sent.
iks* Start(imps_agent* agent, imps_dorlan_session* s, Kind kind, const char* xtype) {
    if (agent == nullptr || s == nullptr) {
        return nullptr;
    }
    return Address(agent, s, kind, xtype, imps_agent_fresh_stack(agent));
}

// Opens a session for the sender of a message with one participant.
imps_dorlan_session* OpenFor(imps_agent* agent, const char* jid, const char* fid, const char* nickname,
                             uint32_t caps, bool cluster) {
    // Refused before a session is added, so a jid that is too long leaves no half-made session
    // behind. The jid itself must not be null; the callers test that first.
    if (std::strlen(jid) >= IMPS_SESSION_ID_SIZE) {
        return nullptr;
    }
    imps_dorlan_session* s = imps_dorlan_session_add(agent);
    if (s == nullptr) {
        return nullptr;
    }
    imps_dorlan_session_set_id(agent, s, jid);
    imps_dorlan_session_add_participant(agent, s, jid, fid, nickname, caps);
    s->is_cluster = cluster ? 1 : 0;
    s->client_type = static_cast<uint8_t>(imps_jid_client_type(jid));
    // Reported last, when the id, the participant, the cluster flag and the client type are in
    // place, so the host is told of a complete session.
    imps_session_report(agent, s, IMPS_SESSION_OPENED, nullptr, nullptr);
    return s;
}

}  // namespace

extern "C" {

void imps_dorlan_session_share_content_request(imps_agent* agent, imps_dorlan_session* session, const char* type,
                                               const char* name, uint32_t size, const char* url,
                                               const char* preview, const char* pub, const char* priv,
                                               const char* port, const char* file_id, const char* modes,
                                               uint32_t max_size, const char* transmit_session_id, const char* md5,
                                               const char* file_type) {
    // These three are inserted unconditionally below, while the other strings go through the
    // conditional helpers. Testing before Start keeps a rejected call from advancing the message
    // counter.
    if (type == nullptr || name == nullptr || url == nullptr) {
        return;
    }
    iks* x = Start(agent, session, Kind::Request, "share-content");
    if (x == nullptr) {
        return;
    }
    iks* caps = iks_insert(x, "caps");
    imps_attr_if(caps, "modes", modes);
    // Sixteen bytes hold any uint32_t: the largest, 4294967295, takes ten digits and a terminator.
    // The buffer can be reused for the file size because iksemel copies attribute values into the
    // stanza.
    char n[16];
    std::snprintf(n, sizeof n, "%u", max_size);
    iks_insert_attrib(caps, "max-size", n);
    iks* transmit = iks_insert(x, "transmit");
    iks_insert_attrib(transmit, "type", type);
    imps_attr_if(transmit, "session-id", transmit_session_id);
    iks* file = iks_insert(x, "file");
    iks_insert_attrib(file, "name", name);
    std::snprintf(n, sizeof n, "%u", size);
    iks_insert_attrib(file, "size", n);
    iks_insert_attrib(file, "url", url);
    imps_attr_if(file, "id", file_id);
    imps_attr_if(file, "md5", md5);
    imps_attr_if(file, "file-type", file_type);
    ChildIf(x, "preview-image", preview);
    // Comes after Start has succeeded, so a request that cannot be addressed leaves the pending
    // style for a later message.
    PendingStyle(agent, x);
    P2pAddr(x, pub, priv, port);
    imps_agent_send(agent, 0, x);
}

// Leaves the pending colour and style alone, unlike the request, accept and cancel messages. In a
// cluster session Start returns null and no ack goes out.
void imps_dorlan_session_share_content_ack(imps_agent* agent, imps_dorlan_session* session, const char* file_id,
                                           const char* modes, uint32_t max_size, const char* pub, const char* priv,
                                           const char* port, const char* cseq_m, uint32_t cseq_id) {
    iks* x = Start(agent, session, Kind::Ack, "share-content-ack");
    if (x == nullptr) {
        return;
    }
    iks* file = iks_insert(x, "file");
    imps_attr_if(file, "id", file_id);
    iks* caps = iks_insert(x, "caps");
    imps_attr_if(caps, "modes", modes);
    char n[16];
    std::snprintf(n, sizeof n, "%u", max_size);
    iks_insert_attrib(caps, "max-size", n);
    // The receiving handler reads this element back as qlp_m and qlp_id, so its name and both
    // attribute names must match there.
    iks* cseq = iks_insert(x, "cseq");
    imps_attr_if(cseq, "m", cseq_m);
    std::snprintf(n, sizeof n, "%u", cseq_id);
    iks_insert_attrib(cseq, "id", n);
    P2pAddr(x, pub, priv, port);
    imps_agent_send(agent, 0, x);
}

// Only the type is required. An info without a url is still sent, and the receiving handler
// reports it, because it handles info before it tests for a url.
void imps_dorlan_session_share_content_info(imps_agent* agent, imps_dorlan_session* session, const char* type,
                                            const char* transmit_session_id, const char* file_id, const char* name,
                                            uint32_t size, const char* url, const char* md5, const char* preview,
                                            const char* file_type) {
    if (type == nullptr) {
        return;
    }
    iks* x = Start(agent, session, Kind::Info, "share-content-info");
    if (x == nullptr) {
        return;
    }
    iks* transmit = iks_insert(x, "transmit");
    iks_insert_attrib(transmit, "type", type);
    imps_attr_if(transmit, "session-id", transmit_session_id);
    iks* file = iks_insert(x, "file");
    imps_attr_if(file, "id", file_id);
    imps_attr_if(file, "name", name);
    char n[16];
    std::snprintf(n, sizeof n, "%u", size);
    // A size of 0 is written as "0", not left out, since the number has no form that means "not
    // given".
    iks_insert_attrib(file, "size", n);
    imps_attr_if(file, "url", url);
    imps_attr_if(file, "md5", md5);
    imps_attr_if(file, "file-type", file_type);
    ChildIf(x, "preview-image", preview);
    imps_agent_send(agent, 0, x);
}

}  // extern "C"

namespace {

// A message of the kinds that name a url: the "file" child with url, id, reason and type (those given).
iks* StartFile(imps_agent* agent, imps_dorlan_session* session, Kind kind, const char* xtype, const char* url,
               const char* file_id, const char* reason, const char* file_type) {
    // The receiving handler drops an accept, cancel or complete that has no url, so such a message
    // would be pointless to send. Testing before Start also leaves the stack and the counter
    // untouched.
    if (url == nullptr) {
        return nullptr;
    }
    iks* x = Start(agent, session, kind, xtype);
    if (x == nullptr) {
        return nullptr;
    }
    iks* file = iks_insert(x, "file");
    iks_insert_attrib(file, "url", url);
    imps_attr_if(file, "id", file_id);
    imps_attr_if(file, "reason", reason);
    imps_attr_if(file, "file-type", file_type);
    return x;
}

}  // namespace

extern "C" {

// Passes a null reason to StartFile, as only a cancel carries one. Clusters are refused by
// Address, so an accept there sends nothing.
void imps_dorlan_session_share_content_accept(imps_agent* agent, imps_dorlan_session* session, const char* url,
                                              const char* pub, const char* priv, const char* port,
                                              const char* file_id, const char* file_type) {
    iks* x = StartFile(agent, session, Kind::Accept, "share-content-accept", url, file_id, nullptr, file_type);
    if (x == nullptr) {
        return;
    }
    PendingStyle(agent, x);
    P2pAddr(x, pub, priv, port);
    imps_agent_send(agent, 0, x);
}

// Unlike an accept, this also goes into cluster sessions. It uses up the pending style but adds no
// peer addresses.
void imps_dorlan_session_share_content_cancel(imps_agent* agent, imps_dorlan_session* session, const char* url,
                                              const char* file_id, const char* reason, const char* file_type) {
    iks* x = StartFile(agent, session, Kind::Cancel, "share-content-cancel", url, file_id, reason, file_type);
    if (x == nullptr) {
        return;
    }
    PendingStyle(agent, x);
    imps_agent_send(agent, 0, x);
}

// Goes into clusters as well, and leaves the pending style for a later message.
void imps_dorlan_session_share_content_complete(imps_agent* agent, imps_dorlan_session* session, const char* url,
                                                const char* file_id, const char* file_type) {
    iks* x = StartFile(agent, session, Kind::Complete, "share-content-complete", url, file_id, nullptr, file_type);
    if (x == nullptr) {
        return;
    }
    imps_agent_send(agent, 0, x);
}

// Does not go through Address: the group flag alone chooses the recipient, so neither the
// participant count nor the cluster rule of the share-content messages is applied here.
iks* imps_dorlan_session_send_poc(imps_agent* agent, imps_dorlan_session* s, const char* link) {
    if (agent == nullptr || s == nullptr) {
        return nullptr;
    }
    ikstack* stack = imps_agent_fresh_stack(agent);
    iks* x = s->is_group ? imps_chat_to_group(agent, s, stack) : imps_chat_to_peer(agent, s, stack);
    if (x == nullptr) {
        return nullptr;
    }
    ++agent->msg_counter;
    imps_attr_if(x, "fid", agent->fid);
    // The link itself tells the start from the end: one that contains "sequence_id=0" gives
    // "pocbegin", while one with "sequence_id=3", or a null link, gives "pocend".
    iks_insert_attrib(x, "xtype", link != nullptr && std::strstr(link, "sequence_id=0") != nullptr ? "pocbegin"
                                                                                                   : "pocend");
    // The link travels in the XMPP out-of-band data element, whose namespace is jabber:x:oob. With
    // a null link the element is sent without a url child.
    iks* oob = iks_insert(x, "x");
    iks_insert_attrib(oob, "xmlns", "jabber:x:oob");
    ChildIf(oob, "url", link);
    // A send result of 0 still counts as success here, whereas imps_session_send_ft_control treats
    // it as failure.
    return imps_agent_send(agent, 0, x) >= 0 ? x : nullptr;
}

// Sends the announcement, then wraps the same stanza in a packet and stores it as a message. Null
// can therefore mean either that nothing was sent or that storing failed after the send.
imps_msg* imps_dorlan_session_begin_poc(imps_agent* agent, imps_dorlan_session* session, const char* link) {
    iks* x = imps_dorlan_session_send_poc(agent, session, link);
    if (x == nullptr) {
        return nullptr;
    }
    imps_packet* pak = imps_packet_new(x);
    imps_msg* msg = pak != nullptr ? imps_agent_store_packet(agent, pak, agent->upload_url) : nullptr;
    if (msg != nullptr) {
        // Set only when the message was stored, so a failed start leaves the previous speech
        // session in place.
        agent->speech_session = session;
    }
    return msg;
}

// Returns 0 when the item was refused, not sent or not stored. Otherwise the result is that of the
// send, or 1 when keep asked for storage. With keep set, a 0 can also follow a stanza that went
// out but could not be stored.
int imps_session_send_ft_control(imps_agent* agent, imps_dorlan_session* s, const char* ftid, const char* action,
                                 int32_t seqid, const uint8_t* data, int length, int keep) {
    // Control items go to a single peer, so group sessions are refused, as is an agent that uses
    // HTTP. Both tests come before the stack is taken.
    if (agent == nullptr || s == nullptr || s->is_group || agent->use_http) {
        return 0;
    }
    // An oversized block is refused whole, not cut, since a shortened block would leave a gap in
    // the file. The length is ignored when there is no data.
    if (data != nullptr && length > IMPS_FT_MAX_DATA) {
        imps_debug("imps_session_send_ft_control: %d data bytes refused\n", length);
        return 0;
    }
    const char* to = imps_session_first_jid(s);
    if (to == nullptr) {
        return 0;
    }
    ikstack* stack = imps_agent_fresh_stack(agent);
    iks* x = imps_make_msg(kMsgFt, to, nullptr, stack);
    if (x == nullptr) {
        return 0;
    }
    ++agent->msg_counter;
    iks* control = iks_insert(x, "control");
    imps_attr_if(control, "ftid", ftid);
    imps_attr_if(control, "action", action);
    // A negative seqid means that the item has no sequence number; 0 is a real number and is
    // written.
    if (seqid >= 0) {
        char n[16];
        std::snprintf(n, sizeof n, "%d", seqid);
        iks_insert_attrib(control, "seqid", n);
    }
    // With a length of 0 or less the data element is left out altogether.
    if (data != nullptr && length >= 1) {
        std::string hex;
        hex.reserve(static_cast<size_t>(length) * 2);
        for (int i = 0; i < length; ++i) {
            // Room for two digits and the terminator. The zero padding keeps each byte two
            // characters wide, so the text can be split again: the bytes 10 and 255 become "0AFF".
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02X", data[i]);
            hex += pair;
        }
        iks_insert_cdata(iks_insert(control, "data"), hex.c_str(), hex.size());
    }
    const int sent = imps_agent_send(agent, 0, x);
    // Stops before the storing step, so an item that was not sent is not kept.
    if (sent < 1) {
        return 0;
    }
    if (!keep) {
        return sent;
    }
    imps_packet* pak = imps_packet_new(x);
    return pak != nullptr && imps_agent_store_packet(agent, pak, agent->upload_url) != nullptr ? 1 : 0;
}

// Returns 0 only when the stanza is not a share-content message. Once the prefix matches, the
// result is 1 even if the message is incomplete, dropped or has no callback to go to.
int imps_agent_jrcv_share_content(imps_agent* agent, imps_packet* pak) {
    iks* x = pak->x;
    const char* xtype = iks_find_attrib(x, "xtype");
    // The type attribute counts only when xtype is missing.
    const char* k = xtype != nullptr ? xtype : iks_find_attrib(x, "type");
    const char* a = iks_find_attrib(x, "action");
    // Either the type text or the action may name the kind. This is a prefix test, so
    // is("share-content") holds for all six kinds.
    auto is = [&](const char* prefix) { return StartsWith(k, prefix) || StartsWith(a, prefix); };
    if (!is("share-content")) {
        return 0;
    }
    // Any of these children may be missing. The iksemel lookups accept a null node and return
    // null, so the reads below need no tests of their own.
    iks* p2p = iks_find(x, "p2paddr");
    iks* transmit = iks_find(x, "transmit");
    iks* file = iks_find(x, "file");
    const char* senderid = iks_find_cdata(x, "sender");
    const char* snick = iks_find_cdata(x, "snick");
    const char* sid = iks_find_attrib(x, "sid");
    const char* jid = imps_packet_sender(pak);
    const char* fid = iks_find_attrib(x, "fid");
    const char* fl = iks_find_attrib(x, "fl");
    const char* pub = iks_find_cdata(p2p, "public");
    const char* priv = iks_find_cdata(p2p, "private");
    const char* port = iks_find_cdata(p2p, "port");
    const char* url = iks_find_attrib(file, "url");
    const char* file_id = iks_find_attrib(file, "id");
    const char* file_type = iks_find_attrib(file, "file-type");
    const int kind = imps_jid_client_type(jid);
    imps_buddy_ref* ref = nullptr;
    if (kind == 1) {
        // A cluster message whose sender is our own jid is consumed here, before any contact is
        // touched or the host is told.
        if (imps_jid_domain_is(jid, "cluster.krvn") && imps_text_eq(senderid, agent->jid)) {
            return 1;
        }
        ref = imps_find_buddy_or_stranger(agent, jid);
    } else if (!imps_jid_domain_is(jid, "ean.tg.krvn")) {
        ref = imps_contacts_find_buddy(agent->pe_contacts, jid);
        // An unknown sender is added as a stranger and looked up again, so that the details below
        // have a record to go to. For an ean.tg.krvn address no lookup is made and ref stays null.
        if (ref == nullptr && jid != nullptr) {
            imps_contacts_add_stranger_sender(agent->pe_contacts, jid, fl);
            ref = imps_find_buddy_or_stranger(agent, jid);
        }
    }
    // Done before the callback is considered, so the sender's details are applied even when no
    // notification can be given.
    imps_apply_sender_details(agent, ref, fid, fl);
    const bool notify = agent->cb_notification != nullptr;
    if (is("share-content-info") && notify) {
        // An info may arrive before the cluster has a session. Opening it first means the session
        // is reported ahead of the notification that carries its address.
        if (jid != nullptr && imps_find_session(agent, jid) == nullptr && imps_jid_domain_is(jid, "cluster.krvn")) {
            OpenFor(agent, jid, fid, imps_cluster_name_of(agent, 1, jid), 0, true);
        }
        // The strings found in the stanza are passed as pointers into it, not as copies, and are
        // null where the stanza lacks the value.
        imps_q_share_content_info info{jid,
                                       iks_find_attrib(transmit, "type"),
                                       iks_find_attrib(transmit, "session-id"),
                                       file_id,
                                       iks_find_attrib(file, "name"),
                                       iks_find_attrib(file, "size"),
                                       url,
                                       iks_find_attrib(file, "md5"),
                                       iks_find_cdata(x, "preview-image"),
                                       senderid,
                                       snick,
                                       file_type};
        imps_notify(agent, IMPS_NOTIFY_SHARE_CONTENT_INFO, &info);
    }
    iks* caps = iks_find(x, "caps");
    iks* cseq = iks_find(x, "cseq");
    // Ack, like info, is handled ahead of the url test below, because an ack carries only the file
    // id.
    if (is("share-content-ack") && notify) {
        imps_q_share_content_ack ack{jid,
                                     file_id,
                                     iks_find_attrib(caps, "modes"),
                                     iks_find_attrib(caps, "max-size"),
                                     pub,
                                     priv,
                                     port,
                                     iks_find_attrib(cseq, "m"),
                                     iks_find_attrib(cseq, "id"),
                                     senderid};
        imps_notify(agent, IMPS_NOTIFY_SHARE_CONTENT_ACK, &ack);
    }
    // The remaining kinds need a file with a url; without one the stanza is consumed silently.
    if (!notify || file == nullptr || url == nullptr) {
        return 1;
    }
    if (is("share-content-accept")) {
        imps_q_share_content_accept accept{jid,    url,    pub,     priv, port, file_id,
                                           iks_find_attrib(file, "completesize"), senderid, file_type};
        imps_notify(agent, IMPS_NOTIFY_SHARE_CONTENT_ACCEPT, &accept);
        return 1;
    }
    if (is("share-content-cancel")) {
        imps_q_share_content_cancel cancel{jid,   url, file_id, senderid, snick, iks_find_attrib(file, "reason"),
                                           file_type};
        imps_notify(agent, IMPS_NOTIFY_SHARE_CONTENT_CANCEL, &cancel);
        return 1;
    }
    // Compared whole, not by prefix: the other five kinds also begin with "share-content", and a
    // complete message would otherwise be taken for a new request.
    if (imps_text_eq(k, "share-content") || imps_text_eq(a, "share-content")) {
        const char* type = iks_find_attrib(transmit, "type");
        const char* name = iks_find_attrib(file, "name");
        const char* size = iks_find_attrib(file, "size");
        // The size must be present but is not parsed; the host gets it as text.
        if (type == nullptr || name == nullptr || size == nullptr || jid == nullptr) {
            return 1;
        }
        imps_dorlan_session* s = imps_find_session(agent, jid);
        // The sid is the fallback for a conversation whose session is not found under the sender's
        // jid.
        if (s == nullptr) {
            s = imps_find_session(agent, sid);
        }
        if (s == nullptr) {
            imps_buddy_ref* contact = ref != nullptr ? ref : imps_find_detached_buddy(agent, jid);
            imps_buddy* b = contact != nullptr ? contact->buddy : nullptr;
            // With no session open, a "tgchat" share or one from a blocked buddy ends here, so
            // neither opens a session nor reaches the host.
            if (imps_text_eq(type, "tgchat") || (b != nullptr && b->blocked)) {
                return 1;
            }
            const uint32_t caps_bits = b != nullptr ? b->caps : 0;
            // A fid, or client type 1, lets the session open with the values at hand. Otherwise
            // the jid is split, and its two parts take the places of the fid and the nickname; an
            // empty part is passed as null.
            if (fid != nullptr || kind == 1) {
                OpenFor(agent, jid, fid, nullptr, caps_bits, false);
            } else {
                char id[64] = "";
                char mobile[64] = "";
                imps_jid_split(id, sizeof id, mobile, sizeof mobile, jid);
                OpenFor(agent, jid, id[0] != '\0' ? id : nullptr, mobile[0] != '\0' ? mobile : nullptr, caps_bits,
                        false);
            }
        }
        // Sent whether or not OpenFor managed to make a session, so the host cannot take one for
        // granted.
        imps_q_share_content_request request{jid,
                                             fid,
                                             type,
                                             name,
                                             size,
                                             url,
                                             iks_find_cdata(x, "preview-image"),
                                             pub,
                                             priv,
                                             port,
                                             file_id,
                                             iks_find_attrib(caps, "modes"),
                                             iks_find_attrib(caps, "max-size"),
                                             iks_find_attrib(transmit, "session-id"),
                                             iks_find_attrib(file, "md5"),
                                             iks_find_attrib(cseq, "m"),
                                             iks_find_attrib(cseq, "id"),
                                             senderid,
                                             file_type};
        imps_notify(agent, IMPS_NOTIFY_SHARE_CONTENT_REQUEST, &request);
        return 1;
    }
    if (is("share-content-complete")) {
        imps_q_share_content_complete complete{jid, url, file_id, senderid, file_type};
        imps_notify(agent, IMPS_NOTIFY_SHARE_CONTENT_COMPLETE, &complete);
    }
    return 1;
}

// Sends the next data item of every push transfer the agent itself started, one per transfer and tick; an item
// goes again only 5 seconds after it last went.
void imps_ft_relay_tick(imps_agent* agent) {
    // Before the inbox exists there is nothing to relay.
    if (agent == nullptr || agent->inbox == nullptr) {
        return;
    }
    const uint32_t now = imps_now_seconds();
    const int n = imps_inbox_count(agent->inbox, 2);
    for (int i = 0; i < n; ++i) {
        imps_msg* push = imps_inbox_get_at(agent->inbox, 2, i);
        imps_q_filetransfer_info_t* p = push != nullptr ? push->ft_info : nullptr;
        // Only the push item of a transfer that we sent drives the relay. Its next_seqid is the
        // cursor that the steps below read and move.
        if (p == nullptr || !(push->flag & IMPS_MF_SEND) || !imps_text_eq(p->action, "push")) {
            continue;
        }
        imps_q_filetransfer_info_t* candidate = nullptr;
        // Data items are looked for only after their push in the list, and the first match in list
        // order wins, not the lowest seqid.
        for (int j = i + 1; j < n && candidate == nullptr; ++j) {
            imps_msg* m = imps_inbox_get_at(agent->inbox, 2, j);
            imps_q_filetransfer_info_t* c = m != nullptr ? m->ft_info : nullptr;
            // The unsigned difference gives the age in seconds: last sent at 98, an item is passed
            // over at 102 (4) and due at 103 (5). An item whose last_sent is 0 is due at once,
            // since the clock is far beyond 5.
            if (c != nullptr && c->data != nullptr && imps_text_eq(c->ftid, p->ftid) && c->seqid >= p->next_seqid &&
                now - static_cast<uint32_t>(c->last_sent) >= 5) {
                candidate = c;
            }
        }
        if (candidate == nullptr) {
            // Nothing is due from the cursor onwards, so the next tick starts again at seqid 0.
            // With stored items 0, 1 and 2, the cursor reaches 3 after the last one, is reset
            // here, and item 0 can then be repeated once its 5 seconds are over.
            p->next_seqid = 0;
            continue;
        }
        imps_dorlan_session* s = imps_find_session(agent, imps_msg_get_other_receiver_user_id(agent, push, 0));
        // The cursor has not moved yet, so the same item can be tried again at the next tick.
        if (s == nullptr) {
            continue;
        }
        // Moves past the item just chosen, so sending seqid 4 makes the next tick look for 5 or
        // higher.
        p->next_seqid = candidate->seqid + 1;
        // The last argument, keep, is 0 because the item already sits in the inbox; storing it
        // again would add a duplicate to the list being walked.
        imps_session_send_ft_control(agent, s, candidate->ftid, "data", candidate->seqid, candidate->data,
                                     candidate->data_len, 0);
        // Stamped whatever the send returned, so an item that failed also waits 5 seconds before
        // it is tried again.
        candidate->last_sent = static_cast<int32_t>(now);
    }
}

}  // extern "C"

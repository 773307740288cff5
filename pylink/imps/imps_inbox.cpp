/*
 * Keeps an agent's messages in three lists and drops, reports or files whatever a packet brings.
 * An incoming packet is parsed, checked against blocking and stranger rules, then filed in list 2
 * for file transfers or list 1 for other messages, while a cluster message is handed back without
 * being listed. List 0 holds the copies made for the host and the records read from the inbox
 * file, and it is the list that is saved. A listed record belongs to its list and is destroyed
 * when it is removed. Filing a received message can also open a session for its sender, so the
 * agent pointer must be set before packets are added.
 */
#include "pylink/imps/imps_inbox.h"

#include "pylink/imps/imps_file_io.h"

#include "pylink/imps/imps_contacts.h"
#include "pylink/imps/imps_handlers.h"
#include "pylink/imps/imps_internal.h"
#include "pylink/imps/imps_lookup.h"
#include "pylink/imps/imps_session.h"
#include "pylink/imps/imps_stream.h"
#include "pylink/imps/imps_stream_reader.h"
#include "pylink/imps/imps_tg.h"
#include "pylink/imps/imps_util.h"
#include "pylink/imps/imps_voice.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Starting capacities for lists 0, 1 and 2. They are not the limits at which old records are
// dropped; those are max_list1 and max_list2.
constexpr int kListCapacity[3] = {256, 128, 300};
constexpr size_t kMaxFileText = 0xFFFF;
// Longest sender address accepted from a file; ReadRecord refuses the whole record when the sender
// is longer.
constexpr size_t kMaxSender = 255;

// A list number other than 1 or 2 falls back to list 0, so the index stays in range. A wrong
// number such as 7 therefore acts on list 0 instead of failing.
imps_array* List(imps_inbox* inbox, int list) { return &inbox->lists[list == 1 || list == 2 ? list : 0]; }
const imps_array* List(const imps_inbox* inbox, int list) {
    return &inbox->lists[list == 1 || list == 2 ? list : 0];
}

imps_msg* At(const imps_array* a, int i) { return static_cast<imps_msg*>(imps_array_get(a, i)); }

// The old text is released before the new one is copied, so text must not point into the string
// that holder already owns.
void Set(char** holder, const char* text) {
    imps_str_free(holder);
    if (text != nullptr) {
        *holder = imps_strdup(text);
    }
}

// Appends a record; a full bounded list first drops its oldest record. False (the record destroyed) when memory
// is short.
bool Append(imps_inbox* inbox, int list, imps_msg* msg) {
    imps_array* a = List(inbox, list);
    // List 0 gets a bound of 0, which means no limit.
    const int bound = list == 1 ? inbox->max_list1 : list == 2 ? inbox->max_list2 : 0;
    if (bound > 0 && a->count >= bound) {
        // The oldest record goes, never one the voice layer is still using.
        for (int i = 0; i < a->count; ++i) {
            imps_msg* old = At(a, i);
            // At most one record is dropped for each one added. With a bound of 2048 and 2048
            // records, one goes and the new one brings the count back to 2048. When the voice
            // layer holds all of them, nothing is dropped and the list grows past its bound.
            if (!imps_audio_holds(inbox->agent, old)) {
                imps_array_remove(a, i);
                imps_msg_destroy(old);
                break;
            }
        }
    }
    if (imps_array_push(a, msg) <= 0) {
        imps_msg_destroy(msg);
        return false;
    }
    // Set only once the list owns the record. A record that goes into no list needs its agent set
    // by hand, as imps_inbox_add_packet does for cluster messages.
    msg->agent = inbox->agent;
    return true;
}

bool IsGroupSender(const char* sender) {
    return imps_jid_domain_is(sender, "tg.krvn") || imps_jid_domain_is(sender, "ean.tg.krvn");
}
bool IsClusterSender(const char* sender) {
    return imps_jid_domain_is(sender, "cluster.krvn") || imps_jid_domain_is(sender, "cluster.ean.krvn");
}

// Writes a text of the file: texts longer than the format holds are cut at a character boundary.
void PutText(imps_stream* out, const char* text) {
    if (text == nullptr || std::strlen(text) <= kMaxFileText) {
        imps_stream_put_string(out, text);
        return;
    }
    size_t n = kMaxFileText;
    // text[n] is the first byte to be left out. While it is a UTF-8 continuation byte, the cut
    // would split a character, so it moves back. If a three-byte character starts at 65534,
    // text[65535] is a continuation byte, n becomes 65534 and the whole character is left out.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) {
        --n;
    }
    imps_debug("imps_inbox_save: a text of %zu bytes cut to %zu\n", std::strlen(text), n);
    std::string cut(text, n);
    imps_stream_put_string(out, cut.c_str());
}

// The peer a saved Channel record belongs to.
const char* ChannelPeer(const imps_msg* msg) {
    // A sent record names its peer as the first receiver, a received one as the sender. The result
    // is null when a sent record has no receivers.
    if (msg->flag & IMPS_MF_SEND) {
        return msg->receiver_count > 0 && msg->receivers != nullptr ? msg->receivers[0].id : nullptr;
    }
    return msg->sender_user_id;
}

// Decides whether a record goes into the file. imps_inbox_save counts with it and WriteInbox
// filters with it, so it must give the same answer in both passes or the count in the file header
// will not match the records.
bool Saved(const imps_inbox* inbox, const imps_msg* msg) {
    if (msg->flag & IMPS_MF_FILE_TRANSFER) {
        return false;
    }
    return !(msg->flag & IMPS_MF_CHANNEL) || imps_xcfg_has_value(inbox->agent, ChannelPeer(msg)) != 0;
}

// The order and width of the fields are the file format: ReadRecord reads them back in exactly
// this order. A change here needs a new version number and a matching branch there.
void WriteRecord(imps_stream* out, const imps_msg* m) {
    imps_stream_put_u8(out, m->type);
    imps_stream_put_u32(out, m->flag);
    imps_stream_put_u16(out, m->size);
    PutText(out, m->link);
    imps_stream_put_u16(out, m->ptt_message_id);
    imps_stream_put_u32(out, m->ptt_session_id);
    PutText(out, m->sender_user_id);
    PutText(out, m->text);
    PutText(out, m->display_color);
    imps_stream_put_u32(out, m->send_time);
    imps_stream_put_u32(out, m->receive_time);
    // A missing array counts as no receivers whatever receiver_count says, so the loop below never
    // indexes a null pointer.
    int receivers = m->receivers != nullptr ? m->receiver_count : 0;
    if (receivers > IMPS_INBOX_MAX_FILE_RECEIVERS) {
        imps_debug("imps_inbox_save: %d receivers cut to %d\n", receivers, IMPS_INBOX_MAX_FILE_RECEIVERS);
        receivers = IMPS_INBOX_MAX_FILE_RECEIVERS;
    }
    imps_stream_put_u16(out, static_cast<uint16_t>(receivers));
    for (int i = 0; i < receivers; ++i) {
        // Each receiver starts with a 32-bit zero that ReadRecord reads and discards; leaving it
        // out would shift everything after it.
        imps_stream_put_u32(out, 0);
        PutText(out, m->receivers[i].id);
    }
    // With a null stack iks_string returns heap memory, which has to be released with iks_free
    // once it is written.
    char* ext = m->ext != nullptr ? iks_string(nullptr, m->ext) : nullptr;
    PutText(out, ext);
    iks_free(ext);
    imps_stream_put_u32(out, static_cast<uint32_t>(m->router_error));
    PutText(out, m->router_err_code);
    PutText(out, m->router_err_desc);
}

// Reads one record; null when the data ends inside it or it is refused.
imps_msg* ReadRecord(imps_stream_reader& r, uint16_t version) {
    imps_msg* m = static_cast<imps_msg*>(imps_malloc(sizeof(imps_msg)));
    if (m == nullptr) {
        return nullptr;
    }
    // Marks the record as coming from the file, which makes imps_inbox_track_session ignore it, so
    // old messages open no sessions.
    m->loaded = 1;
    m->type = r.U8();
    m->flag = r.U32();
    m->size = r.U16();
    r.Into(&m->link);
    m->ptt_message_id = r.U16();
    m->ptt_session_id = r.U32();
    r.Into(&m->sender_user_id);
    r.Into(&m->text);
    r.Into(&m->display_color);
    m->send_time = r.U32();
    m->receive_time = r.U32();
    const uint16_t receivers = r.U16();
    // The count is checked before it sizes an allocation. The limit of 1024 is the one WriteRecord
    // cuts to, so a record written there passes.
    bool ok = !r.short_read && receivers <= IMPS_INBOX_MAX_FILE_RECEIVERS;
    if (ok && receivers > 0) {
        m->receivers =
            static_cast<imps_msg_receiver*>(imps_malloc(sizeof(imps_msg_receiver) * static_cast<size_t>(receivers)));
        ok = m->receivers != nullptr;
        m->receiver_count = ok ? receivers : 0;
        for (int i = 0; ok && i < receivers; ++i) {
            r.U32();
            m->receivers[i].id = r.String();
        }
    }
    // Versions 1 and 2 have no extension text at this point. Reading one from them would consume
    // the router error fields that follow.
    if (ok && version >= 3) {
        char* ext = r.String();
        if (ext != nullptr) {
            int err = 0;
            m->ext = iks_tree(ext, 0, &err);
            // Extension text that does not parse costs only the extension; the rest of the record
            // is kept.
            if (err != IKS_OK && m->ext != nullptr) {
                iks_delete(m->ext);
                m->ext = nullptr;
            }
            imps_free(ext);
        }
    }
    if (ok) {
        m->router_error = static_cast<int32_t>(r.U32());
        r.Into(&m->router_err_code);
        r.Into(&m->router_err_desc);
    }
    // Covers all the reads since the first check. A record without a sender, or with one longer
    // than 255 bytes, is refused as well.
    ok = ok && !r.short_read && m->sender_user_id != nullptr && std::strlen(m->sender_user_id) <= kMaxSender;
    if (!ok) {
        imps_msg_destroy(m);
        return nullptr;
    }
    return m;
}

}  // namespace

extern "C" {

// The agent pointer is not set here; the creator of the inbox has to fill it in. On failure *out
// is left untouched.
int imps_inbox_new(imps_inbox** out) {
    if (out == nullptr) {
        return -1;
    }
    imps_inbox* inbox = static_cast<imps_inbox*>(imps_malloc(sizeof(imps_inbox)));
    if (inbox == nullptr) {
        return -1;
    }
    for (int i = 0; i < 3; ++i) {
        if (imps_array_init(&inbox->lists[i], kListCapacity[i]) != 0) {
            // Works on a half-built inbox, because imps_inbox_destroy clears only the lists that
            // were created.
            imps_inbox_destroy(inbox);
            return -1;
        }
    }
    inbox->version = IMPS_INBOX_VERSION;
    inbox->max_list1 = IMPS_INBOX_MAX_LIST1;
    inbox->max_list2 = IMPS_INBOX_MAX_LIST2;
    *out = inbox;
    return 0;
}

void imps_inbox_destroy(imps_inbox* inbox) {
    if (inbox == nullptr) {
        return;
    }
    for (int i = 0; i < 3; ++i) {
        if (imps_array_is_created(&inbox->lists[i])) {
            imps_inbox_clear_list(inbox, i);
        }
        imps_array_free(&inbox->lists[i]);
    }
    imps_free(inbox);
}

// The address later becomes the sender of records made by imps_inbox_store_copy. The buffer holds
// 64 bytes with the terminator, so 63 characters fit and a longer address leaves the previous one
// in place.
void imps_inbox_set_own_jid(imps_inbox* inbox, const char* jid) {
    if (inbox == nullptr) {
        return;
    }
    if (jid != nullptr && std::strlen(jid) >= sizeof inbox->own_jid) {
        imps_debug("imps_inbox_set_own_jid: jid does not fit, kept the old one\n");
        return;
    }
    std::snprintf(inbox->own_jid, sizeof inbox->own_jid, "%s", imps_str(jid));
}

int imps_inbox_count(const imps_inbox* inbox, int list) { return inbox != nullptr ? List(inbox, list)->count : 0; }

imps_msg* imps_inbox_get_at(const imps_inbox* inbox, int list, int index) {
    return inbox != nullptr ? At(List(inbox, list), index) : nullptr;
}

int imps_inbox_find(const imps_inbox* inbox, int list, const imps_msg* msg) {
    return inbox != nullptr && msg != nullptr ? imps_array_find(List(inbox, list), msg) : -1;
}

// Destroys the record and returns how many are left, so 0 means the last one went and -1 means
// there was nothing at that index.
int imps_inbox_remove_at(imps_inbox* inbox, int list, int index) {
    if (inbox == nullptr) {
        return -1;
    }
    imps_array* a = List(inbox, list);
    imps_msg* msg = At(a, index);
    if (msg == nullptr) {
        return -1;
    }
    imps_array_remove(a, index);
    imps_msg_destroy(msg);
    return a->count;
}

void imps_inbox_clear_list(imps_inbox* inbox, int list) {
    if (inbox == nullptr) {
        return;
    }
    imps_array* a = List(inbox, list);
    while (a->count > 0) {
        // Each record leaves the array before it is destroyed, so the list never holds a freed
        // pointer. Going from the end avoids moving the remaining records.
        imps_msg* msg = At(a, a->count - 1);
        imps_array_remove(a, a->count - 1);
        imps_msg_destroy(msg);
    }
}

// Makes sure a received message has a session, opening and reporting one when neither the sender's
// address nor the message's sid finds it. Messages loaded from the file and sent messages are
// ignored.
void imps_inbox_track_session(imps_inbox* inbox, const imps_msg* msg, const char* sender) {
    if (inbox == nullptr || msg == nullptr || msg->loaded || sender == nullptr || (msg->flag & IMPS_MF_SEND)) {
        return;
    }
    imps_agent* agent = inbox->agent;
    const bool group = IsGroupSender(sender);
    const bool cluster = IsClusterSender(sender);
    imps_dorlan_session* session = imps_find_session(agent, sender);
    if (session == nullptr && msg->sid[0] != '\0') {
        session = imps_find_session(agent, msg->sid);
    }
    // For client type 2 an existing session also learns the sid of the conversation. Only an empty
    // pe_sid is filled, so the first sid stays even when later messages carry another.
    if (msg->client_type == 2) {
        if (session != nullptr) {
            if (session->pe_sid[0] == '\0' && msg->sid[0] != '\0') {
                imps_dorlan_session_set_text(session->pe_sid, sizeof session->pe_sid, msg->sid);
            }
            return;
        }
    } else if (session != nullptr) {
        return;
    }
    // A group address opens no session here. The test comes after the lookup so that an existing
    // session can still receive its pe_sid above.
    if (group) {
        return;
    }
    imps_buddy_ref* contact = nullptr;
    // Cluster addresses are not looked up among the contacts, so contact stays null for them and
    // their caps become 0 below.
    if (!cluster) {
        contact = imps_find_buddy_or_stranger(agent, sender);
        if (contact != nullptr && contact->buddy != nullptr && contact->buddy->blocked == 1) {
            return;
        }
    }
    // Checked before the session is added, so an address that is too long leaves no session
    // without an id behind.
    if (std::strlen(sender) >= sizeof session->id) {
        imps_debug("imps_inbox_track_session: sender does not fit a session id\n");
        return;
    }
    session = imps_dorlan_session_add(agent);
    if (session == nullptr) {
        return;
    }
    imps_dorlan_session_set_id(agent, session, sender);
    const uint32_t caps = contact != nullptr && contact->buddy != nullptr ? contact->buddy->caps : 0;
    const int kind = imps_jid_client_type(sender);
    // Without a sender fid, and for a client type other than 1, the fid and mobile number are
    // taken from the address itself. Otherwise the message's fid is used, and a name is given only
    // for clusters.
    if (msg->sender_fid == nullptr && kind != 1) {
        char fid[64] = "";
        char mobile[64] = "";
        imps_jid_split(fid, sizeof fid, mobile, sizeof mobile, sender);
        imps_dorlan_session_add_participant(agent, session, sender, fid[0] != '\0' ? fid : nullptr,
                                            mobile[0] != '\0' ? mobile : nullptr, caps);
    } else {
        const char* name = cluster ? imps_cluster_name_of(agent, kind, sender) : nullptr;
        imps_dorlan_session_add_participant(agent, session, sender, msg->sender_fid, name, caps);
    }
    session->is_cluster = cluster ? 1 : session->is_cluster;
    session->client_type = static_cast<uint8_t>(kind);
    if (msg->flag & IMPS_MF_GROUPCHAT) {
        session->is_group = 1;
    }
    if (msg->client_type == 2 && session->pe_sid[0] == '\0' && msg->sid[0] != '\0') {
        imps_dorlan_session_set_text(session->pe_sid, sizeof session->pe_sid, msg->sid);
    }
    // Reported last, so the host sees the session with its participant, type and sid already
    // filled in.
    imps_session_report(agent, session, IMPS_SESSION_OPENED, nullptr, nullptr);
}

imps_msg* imps_inbox_append(imps_inbox* inbox, imps_msg* msg) {
    if (inbox == nullptr || msg == nullptr) {
        imps_msg_destroy(msg);
        return nullptr;
    }
    return Append(inbox, 1, msg) ? msg : nullptr;
}

// Parses a packet and applies the inbox rules to it. Null does not have to mean an error: a
// refused message, a nudge and a cluster invitation all end that way, the last two after a
// notification.
imps_msg* imps_inbox_add_packet(imps_inbox* inbox, imps_packet* pak, imps_url* url) {
    if (inbox == nullptr || pak == nullptr) {
        return nullptr;
    }
    imps_agent* agent = inbox->agent;
    const bool cluster = imps_msg_is_cluster_packet(agent, pak) != 0;
    imps_msg* msg = imps_msg_parse(agent, pak, url);
    if (msg == nullptr) {
        return nullptr;
    }
    const char* sender = msg->sender_user_id;
    const bool received = !(msg->flag & IMPS_MF_SEND);
    imps_buddy_ref* contact = sender != nullptr ? imps_find_contact(agent, sender) : nullptr;
    imps_buddy* buddy = contact != nullptr ? contact->buddy : nullptr;
    // Blocking a contact covers direct messages only; what carries the group or cluster flag still
    // gets through.
    if (received && buddy != nullptr && buddy->blocked && !(msg->flag & (IMPS_MF_QTGCHAT | IMPS_MF_CLUSTER))) {
        imps_msg_destroy(msg);
        return nullptr;
    }
    // The refusal of strangers applies to client type 2. A sender counts as a stranger when there
    // is no contact for the address or when the contact has the stranger flag. System, SMS, group
    // and cluster messages are exempt.
    if (received && !(msg->flag & (IMPS_MF_QSYSTEM | IMPS_MF_QSMS | IMPS_MF_QTGCHAT | IMPS_MF_CLUSTER)) &&
        msg->client_type == 2 && agent->refuse_strangers &&
        (buddy == nullptr || buddy->flag == IMPS_BUDDY_STRANGER)) {
        imps_msg_destroy(msg);
        return nullptr;
    }
    if (msg->flag & IMPS_MF_NUDGE) {
        if (received && agent->cb_notification != nullptr) {
            // Tracking runs before the notification, so a session opened for this sender already
            // exists when the host gets its address. The nudge borrows the texts of msg, which is
            // why msg is destroyed only afterwards.
            imps_inbox_track_session(inbox, msg, sender);
            imps_q_nudge nudge{sender, msg->display_style, msg->member_sender_id, msg->sender_nickname};
            imps_notify(agent, IMPS_NOTIFY_Q_NUDGE, &nudge);
        }
        imps_msg_destroy(msg);
        return nullptr;
    }
    if (imps_text_eq(iks_find_attrib(pak->x, "type"), "clusterinvite")) {
        // The texts point into the packet rather than into msg, and the fields not set here stay
        // null.
        imps_q_cluster_invite invite{};
        invite.cluster_id = iks_find_cdata(pak->x, "cluid");
        invite.name = iks_find_cdata(pak->x, "snick");
        imps_notify(agent, IMPS_NOTIFY_Q_CLUSTER_INVITE, &invite);
        imps_msg_destroy(msg);
        return nullptr;
    }
    if (msg->flag & IMPS_MF_FILE_TRANSFER) {
        // From here on a message with the file-transfer flag has both ft_info and an ftid, which
        // the push notification below relies on.
        if (msg->ft_info == nullptr || msg->ft_info->ftid == nullptr) {
            imps_msg_destroy(msg);
            return nullptr;
        }
        imps_debug("ADD action %s %d\n", imps_str(msg->ft_info->action), msg->ft_info->seqid);
        // Append has already destroyed the record when it fails, so msg must not be touched or
        // freed again.
        if (!Append(inbox, 2, msg)) {
            return nullptr;
        }
    } else if (cluster) {
        // A cluster message enters none of the three lists, so the caller has to take care of the
        // returned record.
        msg->agent = agent;
    } else if (!Append(inbox, 1, msg)) {
        return nullptr;
    }
    if (received) {
        Set(&msg->peer_id, sender);
    }
    if (!(msg->flag & IMPS_MF_QSYSTEM)) {
        imps_inbox_track_session(inbox, msg, sender);
    }
    if ((msg->flag & IMPS_MF_FILE_TRANSFER) && imps_text_eq(msg->ft_info->action, "push") &&
        agent->cb_notification != nullptr) {
        // Built after the session was tracked, so the lookup can find a session that this very
        // message opened. The session may still be null.
        imps_q_ft_push push{msg->ft_info->ftid, msg, imps_find_session(agent, sender), "push", {0, 0, 0}};
        imps_notify(agent, IMPS_NOTIFY_FT_PUSH, &push);
    }
    return msg;
}

// Makes an independent copy of a Channel message for list 0, with the agent's own address as the
// sender. Other messages are not copied.
imps_msg* imps_inbox_store_copy(imps_inbox* inbox, const imps_msg* msg) {
    if (inbox == nullptr || msg == nullptr || !(msg->flag & IMPS_MF_CHANNEL)) {
        return nullptr;
    }
    imps_msg* copy = static_cast<imps_msg*>(imps_malloc(sizeof(imps_msg)));
    if (copy == nullptr) {
        return nullptr;
    }
    copy->loaded = msg->loaded;
    copy->type = IMPS_MSG_TEXT;
    copy->client_type = msg->client_type;
    copy->size = msg->size;
    copy->ptt_message_id = msg->ptt_message_id;
    // With the Channel flag gone, Saved no longer asks for a configured peer, and with the send
    // flag gone the copy counts as received.
    copy->flag = msg->flag & ~static_cast<uint32_t>(IMPS_MF_SEND | IMPS_MF_CHANNEL);
    copy->thread = msg->thread;
    copy->ptt_session_id = msg->ptt_session_id;
    copy->send_time = msg->send_time;
    copy->receive_time = msg->receive_time;
    copy->chatroom_index = msg->chatroom_index;
    copy->xoob_size = msg->xoob_size;
    copy->router_error = msg->router_error;
    copy->by_sms = msg->by_sms;
    std::memcpy(copy->sid, msg->sid, sizeof copy->sid);
    Set(&copy->sender_user_id, inbox->own_jid);
    // Table of the texts to duplicate. Each goes through Set, so the copy shares no string with
    // msg; a new text field of imps_msg has to be added here to be carried over.
    const struct {
        char* imps_msg::*field;
    } kTexts[] = {{&imps_msg::sender_nickname}, {&imps_msg::sender_fid},      {&imps_msg::sender_pvalue},
                  {&imps_msg::member_sender_id}, {&imps_msg::code},           {&imps_msg::text},
                  {&imps_msg::display_color},   {&imps_msg::display_style},   {&imps_msg::peer_id},
                  {&imps_msg::xoob_head},       {&imps_msg::xoob_body},       {&imps_msg::xoob_url},
                  {&imps_msg::xoob_name},       {&imps_msg::xoob_mime},       {&imps_msg::router_err_code},
                  {&imps_msg::router_err_desc}, {&imps_msg::preview}};
    for (const auto& t : kTexts) {
        Set(&(copy->*t.field), msg->*t.field);
    }
    if (msg->ext != nullptr) {
        copy->ext = iks_copy(msg->ext);
    }
    return Append(inbox, 0, copy) ? copy : nullptr;
}

// Replaces the contents of all three lists with the records of the file, which go to list 0. The
// lists are emptied before the file is opened, so they stay empty even when the load fails. The
// buffer must live until the stream is closed.
int imps_inbox_load(imps_inbox* inbox, void* buffer, int size, const char* path) {
    if (inbox == nullptr || buffer == nullptr || size <= 0) {
        return -1;
    }
    for (int i = 0; i < 3; ++i) {
        imps_inbox_clear_list(inbox, i);
    }
    imps_stream in;
    imps_stream_init(&in, buffer, size);
    imps_stream_open(&in, IMPS_STREAM_READ, path);
    if (!imps_stream_is_open(&in)) {
        return -1;
    }
    if (imps_stream_eof(&in)) {
        imps_stream_close(&in);
        return 0;
    }
    imps_stream_reader r{&in};
    const uint16_t header = r.U16();
    const uint16_t version = r.U16();
    const uint32_t counter = r.U32();
    const uint16_t voice_counter = r.U16();
    const uint16_t count = r.U16();
    // The version is checked before anything is stored in the inbox or the agent, so a refused
    // file changes no counter.
    if (r.short_read || version < 1 || version > IMPS_INBOX_VERSION) {
        imps_debug("imps_inbox_load: refused file %s\n", imps_str(path));
        imps_stream_close(&in);
        return -1;
    }
    inbox->header = header;
    inbox->version = version;
    imps_agent* agent = inbox->agent;
    if (agent != nullptr) {
        // Numbering resumes one past the saved value and wraps within 16 bits: 41 gives 42, and
        // 65535 gives 0. The casts below wrap the voice counters in the same way.
        agent->message_id_counter = (counter + 1) & 0xFFFF;
        agent->msg_counter = static_cast<uint16_t>(voice_counter + 1);
        agent->voice_message_id = static_cast<uint16_t>(voice_counter + 1);
    }
    int read = 0;
    // The stored count is only an upper limit. The first record that cannot be read ends the loop,
    // since the start of the next one is then unknown; the records before it are kept and the
    // result is still 0.
    while (read < count && !imps_stream_eof(&in)) {
        imps_msg* m = ReadRecord(r, version);
        if (m == nullptr) {
            break;
        }
        if (!Append(inbox, 0, m)) {
            break;
        }
        ++read;
    }
    inbox->count = static_cast<uint16_t>(read);
    imps_stream_close(&in);
    // The next save writes the current format, whatever version was read.
    inbox->version = IMPS_INBOX_VERSION;
    return 0;
}

namespace {

// Carries the inbox and the number of records to write through the untyped context pointer of
// imps_file_save.
struct InboxSave {
    imps_inbox* inbox;
    int count;
};

void WriteInbox(imps_stream* out, void* context) {
    const InboxSave* save = static_cast<const InboxSave*>(context);
    imps_inbox* inbox = save->inbox;
    const imps_array* list = List(inbox, 0);
    imps_agent* agent = inbox->agent;
    imps_stream_put_u16(out, inbox->header);
    imps_stream_put_u16(out, IMPS_INBOX_VERSION);
    imps_stream_put_u32(out, agent != nullptr ? agent->message_id_counter : 0);
    imps_stream_put_u16(out, agent != nullptr ? agent->msg_counter : 0);
    // The count precedes the records, so it has to be known before any of them is written;
    // imps_inbox_save works it out first.
    imps_stream_put_u16(out, static_cast<uint16_t>(save->count));
    int written = 0;
    for (int i = 0; i < list->count && written < save->count; ++i) {
        const imps_msg* m = At(list, i);
        if (Saved(inbox, m)) {
            WriteRecord(out, m);
            ++written;
        }
    }
}

}  // namespace

int imps_inbox_save(imps_inbox* inbox, void* buffer, int size, const char* path) {
    if (inbox == nullptr || buffer == nullptr || size <= 0 || path == nullptr) {
        return -1;
    }
    const imps_array* list = List(inbox, 0);
    InboxSave save{inbox, 0};
    // The count field of the file has 16 bits, so counting stops at 65535, the largest value it
    // can state.
    for (int i = 0; i < list->count && save.count < IMPS_INBOX_MAX_FILE_MESSAGES; ++i) {
        save.count += Saved(inbox, At(list, i)) ? 1 : 0;
    }
    const int result = imps_file_save(path, buffer, size, WriteInbox, &save);
    // The count in the inbox changes only after a complete save, so a failed one leaves it as it
    // was.
    if (result == 0) {
        inbox->count = static_cast<uint16_t>(save.count);
    }
    return result;
}

int imps_load_inbox(imps_agent* agent, const char* path) {
    char buffer[1024];
    return agent != nullptr ? imps_inbox_load(agent->inbox, buffer, sizeof buffer, path) : -1;
}

int imps_save_inbox(imps_agent* agent, const char* path) {
    char buffer[1024];
    return agent != nullptr ? imps_inbox_save(agent->inbox, buffer, sizeof buffer, path) : -1;
}

void imps_set_refuse_strangers(imps_agent* agent, uint8_t on) {
    if (agent != nullptr) {
        agent->refuse_strangers = on;
    }
}

}  // extern "C"

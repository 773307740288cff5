/*
 * Turns received message stanzas into imps_msg records and gives the rest of the client access to
 * them. imps_agent_store_packet is the entry for a packet: the inbox adds it, then the chat room,
 * contact or cluster it belongs to is looked up. imps_msg_parse fills a record in a fixed order,
 * because later steps read the link, flags and sender that earlier ones set. The record owns its
 * texts, receivers, ext tree and file transfer data, and imps_msg_destroy releases them together.
 * Most accessors accept a null message and return null or 0.
 */
#include "pylink/imps/imps_message.h"

#include "pylink/imps/imps_contacts.h"
#include "pylink/imps/imps_handlers.h"
#include "pylink/imps/imps_inbox.h"
#include "pylink/imps/imps_internal.h"
#include "pylink/imps/imps_lookup.h"
#include "pylink/imps/imps_media_url.h"
#include "pylink/imps/imps_util.h"
#include "pylink/imps/imps_voice.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* Attr(iks* x, const char* name) { return x != nullptr ? iks_find_attrib(x, name) : nullptr; }
const char* ChildText(iks* x, const char* name) { return x != nullptr ? iks_find_cdata(x, name) : nullptr; }

// The old text is freed before the new one is copied, so text must not point into the string being
// replaced.
void Set(char** holder, const char* text) {
    imps_str_free(holder);
    if (text != nullptr) {
        *holder = imps_strdup(text);
    }
}

// The account has two addresses, and a message from either counts as sent by this user.
bool IsOwn(const imps_agent* agent, const char* address) {
    return imps_text_eq(address, agent->jid) || imps_text_eq(address, agent->pe_jid);
}

bool Contains(const char* text, const char* part) { return text != nullptr && std::strstr(text, part) != nullptr; }

// The first "x" child whose namespace is ns.
iks* FindX(iks* x, const char* ns) {
    for (iks* c = iks_first_tag(x); c != nullptr; c = iks_next_tag(c)) {
        if (imps_text_eq(iks_name(c), "x") && imps_text_eq(iks_find_attrib(c, "xmlns"), ns)) {
            return c;
        }
    }
    return nullptr;
}

struct ExtEntry {
    const char* ext;
    uint8_t type;
};
// Extensions that share a format share a number, such as "jpg" and "jpeg" with 9. Type 0 is left
// out of the table because it means unknown.
constexpr ExtEntry kExtTypes[] = {
    {"txt", 15}, {"gif", 7},  {"png", 8},  {"jpg", 9},  {"jpeg", 9},  {"bmp", 14}, {"amr", 3},  {"gsm", 4},
    {"qcp", 5},  {"mp3", 6},  {"3gp", 12}, {"mp4", 13}, {"wbmp", 16}, {"wav", 17}, {"mid", 18}, {"midi", 18},
};

uint8_t TypeOfName(const char* name) {
    const char* dot = name != nullptr ? std::strrchr(name, '.') : nullptr;
    return dot != nullptr ? imps_media_type_from_ext(dot + 1) : 0;
}

// Splits a receiver list into the fields it holds (at most IMPS_MSG_MAX_FIELDS).
int SplitList(const char* text, std::string* fields) {
    if (text == nullptr) {
        return 0;
    }
    // fields must have room for IMPS_MSG_MAX_FIELDS strings. Each field ends at its own ';', so
    // when the list is longer the last one kept does not swallow the rest.
    uint16_t starts[IMPS_MSG_MAX_FIELDS];
    const int n = imps_split(text, ';', IMPS_MSG_MAX_FIELDS, starts);
    for (int i = 0; i < n; ++i) {
        const char* start = text + starts[i];
        const char* end = std::strchr(start, ';');
        fields[i].assign(start, end != nullptr ? static_cast<size_t>(end - start) : std::strlen(start));
    }
    return n;
}

// Gateway addresses of the SMS service become contact addresses.
std::string RewriteGateway(const char* sender) {
    std::string s(sender);
    const size_t at = s.find('@');
    // A bare service address such as "sms.krvn" has no user part and stays as it is.
    if (at == std::string::npos) {
        return s;
    }
    if (imps_jid_domain_is(sender, "ean.sms.krvn")) {
        return s.substr(0, at) + "@ean.krvn";
    }
    if (imps_jid_domain_is(sender, "sms.krvn")) {
        return s.substr(0, at) + "@krvn";
    }
    return s;
}

// Writes fields into receivers from slot first on; the caller must have allocated first + count
// slots. A field may carry a result digit after a comma: "u,1" stores result 1. For the two SMS
// types the id is cut at the comma and the message is marked IMPS_MF_QSMS; for other types the id
// keeps its tail.
void FillReceivers(imps_msg* msg, const std::string* fields, int count, int first, const char* type) {
    const bool sms = imps_text_eq(type, "sms") || imps_text_eq(type, "clustersms");
    for (int i = 0; i < count; ++i) {
        std::string id = fields[i];
        imps_msg_receiver& r = msg->receivers[first + i];
        const size_t comma = id.find(',');
        if (comma != std::string::npos) {
            const char c = comma + 1 < id.size() ? id[comma + 1] : '\0';
            r.result = static_cast<uint8_t>(c >= '0' && c <= '9' ? c - '0' : 0);
            if (sms) {
                id.resize(comma);
                msg->flag |= IMPS_MF_QSMS;
            }
        }
        if (id.size() > IMPS_MSG_MAX_ID) {
            imps_debug("imps_msg_parse: receiver id over %d bytes dropped\n", IMPS_MSG_MAX_ID);
            // The slot stays counted but gets no id, so code that walks the receivers must accept
            // a null id.
            continue;
        }
        r.id = imps_strdup(id.c_str());
        if (r.id != nullptr) {
            imps_jid_from_nomp(r.id);
        }
    }
}

void ApplyAttachment(imps_msg* msg, iks* oob) {
    Set(&msg->xoob_head, ChildText(oob, "head"));
    Set(&msg->xoob_body, ChildText(oob, "body"));
    Set(&msg->xoob_url, ChildText(oob, "url"));
    Set(&msg->xoob_name, ChildText(oob, "name"));
    Set(&msg->xoob_mime, ChildText(oob, "mime"));
    const char* size = ChildText(oob, "size");
    msg->xoob_size = size != nullptr ? std::atoi(size) : 0;
    // size keeps only the low 16 bits, so 70000 becomes 4464; xoob_size holds the full number.
    msg->size = static_cast<uint16_t>(msg->xoob_size & 0xFFFF);
}

// Reads the link of the attachment; false when the message must be dropped.
bool ApplyLink(imps_agent* agent, imps_msg* msg, const char* link, imps_url* url) {
    // Without a link or a parser the message is kept and stays of type text.
    if (imps_text_empty(link) || url == nullptr) {
        return true;
    }
    // Must be set before the parse, whose last step picks the extension by it.
    url->codec_mark = agent->voice_flag;
    imps_url_parse(url, link);
    const char* scheme = url->scheme;
    if (Contains(scheme, "ptt")) {
        // A link that still has the ptt scheme and a sequence number drops the whole message.
        // AdaptCodec sets the number to 32 when a ptt link without one is in the other codec, so
        // such links end here as well.
        if (url->sequence_id != 0) {
            imps_debug("imps_msg_destroy: %s:%d\n", "imps_message", __LINE__);
            return false;
        }
        // The local file is named from the link's numbers and the codec this client plays, never from the
        // link's own file text.
        const char* ext = agent->voice_flag == 1 ? "qcp" : "amr";
        char path[64];
        // The date goes into the name only when both parts are known: month 3, day 9, session 5
        // and message 7 give "data/0309_5_7.amr", otherwise "data/5_7.amr".
        if (agent->login_month != 0 && agent->login_day != 0) {
            std::snprintf(path, sizeof path, "data/%02d%02d_%u_%u.%s", agent->login_month, agent->login_day,
                          url->session_id, static_cast<unsigned>(url->message_id), ext);
        } else {
            std::snprintf(path, sizeof path, "data/%u_%u.%s", url->session_id,
                          static_cast<unsigned>(url->message_id), ext);
        }
        Set(&msg->link, path);
        msg->ptt_session_id = url->session_id;
        msg->ptt_message_id = url->message_id;
        msg->type = IMPS_MSG_UNCOMPLETE_AUDIO;
    } else if (Contains(scheme, "http") || Contains(scheme, "HTTP") || Contains(scheme, "Http")) {
        // The extension is the one left after the codec step, so a "wav" link gets the type of
        // "amr" or "qcp". The attachment name is the second choice when the extension is unknown.
        msg->type = imps_media_type_from_ext(url->ext);
        if (msg->type == 0 && msg->xoob_name != nullptr) {
            msg->type = TypeOfName(msg->xoob_name);
        }
        Set(&msg->link, link);
    } else if (Contains(scheme, "rtsp")) {
        // The link is rebuilt from the parsed fields, so a mapped host shows up in it. out starts
        // empty because imps_url_format leaves it alone when the link does not fit.
        char out[IMPS_URL_FORMAT_SIZE] = "";
        imps_url_format(url, out);
        Set(&msg->link, out);
        msg->type = imps_media_type_from_ext(url->ext);
    }
    return true;
}

// Decides who sent the message and sets the client type from the other side's address. A missing
// sender or one of the user's own addresses means an outgoing message: it is marked sent and read,
// and sender_user_id stays unset.
void ApplySender(imps_agent* agent, imps_msg* msg, imps_packet* pak, const char* type) {
    const char* sender = imps_packet_sender(pak);
    if (sender == nullptr || IsOwn(agent, sender)) {
        const char* to = Attr(pak->x, "to");
        msg->client_type = static_cast<uint8_t>(to != nullptr ? imps_jid_client_type(to) : 1);
        msg->flag |= IMPS_MF_SEND | IMPS_MF_READ;
        return;
    }
    if (imps_text_eq(type, "clusterchat")) {
        // In a cluster chat the stanza comes from the room, so the user's own message is
        // recognised by its "sender" child.
        if (IsOwn(agent, ChildText(pak->x, "sender"))) {
            msg->flag |= IMPS_MF_SEND | IMPS_MF_READ;
            msg->client_type = 1;
            return;
        }
        Set(&msg->sender_user_id, sender);
        msg->client_type = static_cast<uint8_t>(imps_jid_client_type(sender));
        return;
    }
    // The client type is taken from the rewritten address, so it agrees with the sender that is
    // stored.
    const std::string rewritten = RewriteGateway(sender);
    Set(&msg->sender_user_id, rewritten.c_str());
    msg->client_type = static_cast<uint8_t>(imps_jid_client_type(rewritten.c_str()));
}

// Sets the kind flags. The first branch marks a chat with IMPS_MF_CHAT, the rest becomes
// IMPS_MF_CLUSTER, and imps_agent_store_packet later branches on these two. ApplyLink must have
// run before, since the link decides between voice and attachment.
void ApplyKind(imps_msg* msg, bool cluster, const char* type, const char* smstype) {
    if (!cluster && !imps_text_eq(type, "clusterchat") && !imps_text_eq(type, "clustersms")) {
        msg->flag |= IMPS_MF_CHAT;
        struct {
            const char* type;
            uint32_t bit;
        } const kinds[] = {{"groupchat", IMPS_MF_GROUPCHAT}, {"system", IMPS_MF_QSYSTEM},
                           {"sms", IMPS_MF_QSMS},            {"attachment", IMPS_MF_QATTACHMENT},
                           {"ft", IMPS_MF_FILE_TRANSFER},    {"poc", IMPS_MF_QPOC}};
        for (const auto& k : kinds) {
            if (imps_text_eq(type, k.type)) {
                msg->flag |= k.bit;
            }
        }
        if (imps_text_eq(type, "tgchat")) {
            msg->flag |= IMPS_MF_QTGCHAT;
            if (msg->link != nullptr) {
                msg->flag |= std::strncmp(msg->link, "ptt://", 6) == 0 ? IMPS_MF_QPOC : IMPS_MF_QATTACHMENT;
            }
        }
        return;
    }
    msg->flag |= IMPS_MF_CLUSTER;
    // Either attribute can name a cluster SMS, and this is tested first, so it wins over a plain
    // "sms" type.
    if (imps_text_eq(type, "clustersms") || imps_text_eq(smstype, "clustersms")) {
        msg->flag |= IMPS_MF_CLUSTER_SMS;
    } else if (imps_text_eq(type, "sms")) {
        msg->flag |= IMPS_MF_QSMS;
    } else {
        msg->flag |= IMPS_MF_CLUSTER_CHAT;
    }
    if (msg->link != nullptr) {
        msg->flag |= std::strncmp(msg->link, "ptt://", 6) == 0 ? IMPS_MF_QPOC : IMPS_MF_QATTACHMENT;
    }
}

// Chooses the source of the text. Without font, directimgobject or object children, the body text
// already cut out by imps_msg_parse is used, and a null plain leaves the message without text.
// Formatted content goes through imps_msg_get_richtext.
void ApplyText(imps_agent* agent, imps_msg* msg, imps_packet* pak, const std::string* plain) {
    iks* font = iks_find(pak->x, "font");
    if (font == nullptr && iks_find(pak->x, "directimgobject") == nullptr && iks_find(pak->x, "object") == nullptr) {
        Set(&msg->text, plain != nullptr ? plain->c_str() : nullptr);
    } else if (imps_text_eq(imps_packet_sender(pak), "sms.krvn") && (font == nullptr || iks_attrib(font) == nullptr)) {
        // The SMS service wraps plain text in a font element without attributes, so its body is
        // read directly.
        Set(&msg->text, font != nullptr ? iks_find_cdata(font, "body") : nullptr);
    } else {
        imps_str_free(&msg->text);
        // The returned string is stored without a copy, so the message owns it from here on and
        // frees it in imps_msg_destroy.
        msg->text = imps_msg_get_richtext(agent, pak);
    }
}

// Stores the cast attributes as ext / private-data / castattr. It must run after the packet's ext
// has been copied, because that copy replaces msg->ext and would lose the nodes added here.
void ApplyCast(imps_msg* msg, iks* castattr) {
    const char* cast_type = Attr(castattr, "cast-type");
    const char* dest = Attr(castattr, "cast-dest-id");
    const char* visible = Attr(castattr, "cast-visible");
    if (castattr == nullptr || (imps_text_empty(cast_type) && imps_text_empty(dest))) {
        return;
    }
    if (msg->ext == nullptr) {
        msg->ext = iks_new("ext");
        if (msg->ext == nullptr) {
            return;
        }
    }
    // If the inner insert fails, the outer one gets null and fails as well, so a single check
    // covers both.
    iks* c = iks_insert(iks_insert(msg->ext, "private-data"), "castattr");
    if (c == nullptr) {
        return;
    }
    if (cast_type != nullptr) iks_insert_attrib(c, "cast-type", cast_type);
    if (dest != nullptr) iks_insert_attrib(c, "cast-dest-id", dest);
    if (visible != nullptr) iks_insert_attrib(c, "cast-visible", visible);
}

}  // namespace

extern "C" {

// Writes the start offset of each field and returns their number; starts must hold max entries. A
// separator at the very end opens no field, while two in a row give an empty one: "a;b;" gives 0
// and 2, "a;;b" gives 0, 2 and 3.
int imps_split(const char* text, char sep, int max, uint16_t* starts) {
    if (text == nullptr || max <= 0) {
        return 0;
    }
    // Offsets are 16 bits: separators past the first 64 KiB start no field.
    const size_t n = std::min<size_t>(std::strlen(text), 0xFFFF);
    if (n == 0) {
        return 0;
    }
    int count = 0;
    starts[count++] = 0;
    for (size_t i = 0; i < n && count < max; ++i) {
        if (text[i] == sep && i + 1 < n) {
            starts[count++] = static_cast<uint16_t>(i + 1);
        }
    }
    return count;
}

// The result 0 stands for a missing or unknown extension, which ApplyLink uses to try the
// attachment name next.
uint8_t imps_media_type_from_ext(const char* ext) {
    if (ext == nullptr) {
        return 0;
    }
    for (const ExtEntry& e : kExtTypes) {
        if (strcasecmp(ext, e.ext) == 0) {
            return e.type;
        }
    }
    return 0;
}

// The window includes begin and excludes end. If either attribute is missing, there is no window
// and the message counts as inside.
int imps_msg_out_of_window(imps_packet* pak) {
    const char* begin = Attr(pak->x, "begin");
    const char* end = Attr(pak->x, "end");
    if (begin == nullptr || end == nullptr) {
        return 0;
    }
    const int64_t now = imps_wall_now();
    const int32_t zone = imps_service_zone();
    return now < imps_time_parse_zone(begin, zone) || now >= imps_time_parse_zone(end, zone) ? 1 : 0;
}

// Both times start as the local clock. A message with a sender and a delay child gets its stamp as
// receive_time and is marked IMPS_MF_QOFFCHAT; send_time keeps the current time.
void imps_msg_set_times(imps_msg* msg, imps_packet* pak) {
    const uint32_t now = static_cast<uint32_t>(imps_wall_now());
    msg->send_time = now;
    msg->receive_time = now;
    const char* sender = imps_packet_sender(pak);
    iks* delay = FindX(pak->x, "jabber:x:delay");
    if (sender == nullptr || delay == nullptr) {
        return;
    }
    // Stamps of the main service are in the service's zone; those of the personal service are UTC.
    const int32_t zone = imps_jid_client_type(sender) == 2 ? 0 : imps_service_zone();
    msg->receive_time = static_cast<uint32_t>(imps_time_parse_zone(Attr(delay, "stamp"), zone));
    msg->flag |= IMPS_MF_QOFFCHAT;
}

// Tells whether the stanza belongs to a cluster. A "clusterchat" type settles it at once;
// otherwise the address domain is compared with the cluster service that matches the client type
// of the sender, or of the receiver when there is no sender.
int imps_msg_is_cluster_packet(imps_agent* agent, imps_packet* pak) {
    const char* type = Attr(pak->x, "type");
    if (imps_text_eq(type, "clusterchat")) {
        return 1;
    }
    const char* sender = imps_packet_sender(pak);
    const char* to = Attr(pak->x, "to");
    const char* probe = sender != nullptr ? sender : to;
    const char* service = probe == nullptr || imps_jid_client_type(probe) == 1 ? "cluster.krvn" : "cluster.ean.krvn";
    if (sender == nullptr) {
        return imps_jid_domain_is(to, service) || imps_jid_domain_is(to, "game.imps") ? 1 : 0;
    }
    // In a message sent by the user the cluster is the receiver, so "to" is tested instead of the
    // sender.
    if (IsOwn(agent, sender) && to != nullptr) {
        return imps_jid_domain_is(to, service) ? 1 : 0;
    }
    return imps_jid_domain_is(sender, service) || imps_jid_domain_is(sender, "game.imps") ? 1 : 0;
}

// Returns a new message that the caller must release with imps_msg_destroy, or null when the
// packet is missing, memory is short, an attachment is outside its time window or its link is
// refused. url may be null, in which case attachment links are not read.
imps_msg* imps_msg_parse(imps_agent* agent, imps_packet* pak, imps_url* url) {
    if (agent == nullptr || pak == nullptr || pak->x == nullptr) {
        return nullptr;
    }
    iks* x = pak->x;
    const char* type = Attr(x, "type");
    const char* mplist = Attr(x, "mplist");
    const bool cluster = imps_msg_is_cluster_packet(agent, pak) != 0;
    iks* oob = FindX(x, "jabber:x:oob");
    // Only messages with an attachment are bound to the window. The test comes before the first
    // allocation, so nothing has to be released.
    if (oob != nullptr && imps_msg_out_of_window(pak)) {
        return nullptr;
    }
    const char* xtype = Attr(x, "xtype");
    const char* sender = imps_packet_sender(pak);
    const char* main_list = nullptr;
    // The attribute that holds the receivers depends on the kind: an SMS uses its "list" child and
    // falls back to "to", a message without a sender or from pe_jid uses "to", and other messages
    // use the "list" attribute.
    if (imps_text_eq(type, "sms")) {
        main_list = ChildText(x, "list");
        if (main_list == nullptr) {
            main_list = Attr(x, "to");
        }
    } else if (sender == nullptr || imps_text_eq(sender, agent->pe_jid)) {
        main_list = Attr(x, "to");
    } else {
        main_list = Attr(x, "list");
    }
    std::string main_fields[IMPS_MSG_MAX_FIELDS];
    std::string mp_fields[IMPS_MSG_MAX_FIELDS];
    const int main_count = SplitList(main_list, main_fields);
    const int mp_count = SplitList(mplist, mp_fields);

    imps_msg* msg = static_cast<imps_msg*>(imps_malloc(sizeof(imps_msg)));
    if (msg == nullptr) {
        return nullptr;
    }
    Set(&msg->sender_fid, Attr(x, "fid"));
    Set(&msg->sender_pvalue, Attr(x, "fl"));
    Set(&msg->member_sender_id, ChildText(x, "sender"));

    std::string plain;
    bool has_plain = false;
    ikstack* work = iks_stack_new(1024, 1024);
    std::string style;
    bool has_style = false;
    iks* body = iks_find(x, "body");
    if (body != nullptr && work != nullptr) {
        const char* xml = iks_string(work, body);
        const char* gt = xml != nullptr ? std::strchr(xml, '>') : nullptr;
        // Cuts the body's own tags from its XML while keeping inner markup and escapes. For
        // "<body>hi</body>" the part after the first '>' is "hi</body>" with 9 characters, and
        // removing the 7 of "</body>" leaves "hi". The length test keeps the subtraction from
        // going below zero, so a self-closed body gives no text.
        if (gt != nullptr && std::strlen(gt + 1) > 6) {
            plain.assign(gt + 1, std::strlen(gt + 1) - 7);
            has_plain = true;
        }
    }
    const char* color = Attr(body, "color");
    iks* config = iks_find(iks_find(x, "style"), "config");
    if (config != nullptr && work != nullptr) {
        const char* xml = iks_string(work, config);
        if (xml != nullptr) {
            // The XML text lives on the work stack, so it is copied before that stack is deleted.
            style = xml;
            has_style = true;
        }
    }
    if (work != nullptr) {
        iks_stack_delete(work);
    }
    if (imps_text_eq(Attr(x, "route"), "error")) {
        msg->router_error = 1;
        Set(&msg->router_err_code, Attr(iks_find(x, "error"), "code"));
        Set(&msg->router_err_desc, iks_find_cdata(x, "error"));
    }
    // The default comes before the attachment step, which replaces it when the link tells more.
    msg->type = IMPS_MSG_TEXT;
    imps_msg_set_times(msg, pak);
    if (oob != nullptr) {
        ApplyAttachment(msg, oob);
        if (!ApplyLink(agent, msg, msg->xoob_url, url)) {
            imps_msg_destroy(msg);
            return nullptr;
        }
    }
    ApplySender(agent, msg, pak, type);

    msg->receiver_count = main_list != nullptr ? main_count + mp_count : 0;
    if (main_list == nullptr && mplist != nullptr) {
        msg->receiver_count = mp_count;
    }
    imps_debug("msg->receiver_count = %d\n", msg->receiver_count);
    if (msg->receiver_count > 0) {
        msg->receivers = static_cast<imps_msg_receiver*>(
            imps_malloc(sizeof(imps_msg_receiver) * static_cast<size_t>(msg->receiver_count)));
        if (msg->receivers == nullptr) {
            imps_msg_destroy(msg);
            return nullptr;
        }
        if (main_list != nullptr) {
            // The main list fills the first slots and mplist follows: with 2 and 3 entries they
            // take slots 0 to 1 and 2 to 4.
            FillReceivers(msg, main_fields, main_count, 0, type);
            FillReceivers(msg, mp_fields, mp_count, main_count, type);
        }
    }
    if (const char* thread = ChildText(x, "thread"); thread != nullptr) {
        msg->thread = std::atoi(thread);
    }
    Set(&msg->display_color, color);
    const char* snick = ChildText(x, "snick");
    Set(&msg->sender_nickname, snick != nullptr ? snick : ChildText(x, "sendernickname"));

    const char* smstype = Attr(x, "smstype");
    if (Contains(smstype, "timingsms")) {
        msg->flag |= IMPS_MF_QTIMING_SMS;
    } else if (Contains(smstype, "groupsms")) {
        msg->flag |= IMPS_MF_QGROUP_SMS;
    } else if (Contains(smstype, "clustersms")) {
        msg->flag |= IMPS_MF_CLUSTER_SMS;
    }
    ApplyKind(msg, cluster, type, smstype);
    ApplyText(agent, msg, pak, has_plain ? &plain : nullptr);

    if (imps_text_eq(type, "nudge")) {
        // A nudge names its style in a direct "style" child, which replaces whatever was read from
        // the config element above.
        const char* s = ChildText(x, "style");
        has_style = s != nullptr;
        style = imps_str(s);
        msg->flag |= IMPS_MF_NUDGE;
        if (imps_jid_domain_is(sender, "tg.krvn") || imps_jid_domain_is(sender, "ean.tg.krvn")) {
            msg->flag |= IMPS_MF_QTGCHAT;
        }
    }
    // The style is kept for received messages only, so ApplySender must already have set the
    // direction.
    if ((msg->flag & IMPS_MF_SEND) == 0 && has_style) {
        Set(&msg->display_style, style.c_str());
    }
    if (iks* ext = iks_find(x, "ext"); ext != nullptr) {
        // The copy is a tree of its own, so it outlives the packet and is released by
        // imps_msg_destroy.
        msg->ext = iks_copy(ext);
    }
    ApplyCast(msg, iks_find(x, "castattr"));
    if (msg->flag & IMPS_MF_FILE_TRANSFER) {
        imps_parse_ft_control(msg, pak);
    }
    // These flags add to those set by the type, so a message can carry several. "corp" is the
    // exception that also clears IMPS_MF_QSYSTEM.
    if (imps_text_eq(xtype, "attachment")) {
        msg->flag |= IMPS_MF_QATTACHMENT;
    } else if (imps_text_eq(xtype, "nudge")) {
        msg->flag |= IMPS_MF_NUDGE;
    } else if (Contains(xtype, "poc")) {
        msg->flag |= IMPS_MF_QPOC;
    } else if (imps_text_eq(xtype, "auto-reply")) {
        msg->flag |= IMPS_MF_AUTO_REPLY;
    } else if (imps_text_eq(xtype, "corp")) {
        msg->flag |= IMPS_MF_CORP;
        msg->flag &= ~static_cast<uint32_t>(IMPS_MF_QSYSTEM);
    }
    if (iks* first_x = iks_find(x, "x"); first_x != nullptr) {
        Set(&msg->preview, iks_find_cdata(first_x, "preview-image"));
    }
    // This flag can come from the type or from the nudge step, so both have to run before the code
    // is read.
    if (msg->flag & IMPS_MF_QTGCHAT) {
        Set(&msg->code, Attr(x, "code"));
    }
    if (const char* sid = Attr(x, "sid"); sid != nullptr) {
        // sid is a fixed array. A value that would not leave room for the NUL is refused whole,
        // not cut, since a shortened id could match another message.
        if (std::strlen(sid) < sizeof msg->sid) {
            std::strcpy(msg->sid, sid);
        } else {
            imps_debug("imps_msg_parse: sid over %d bytes refused\n", IMPS_MSG_SID_SIZE - 1);
        }
    }
    if (cluster) {
        if (const char* bysms = Attr(x, "bysms"); bysms != nullptr) {
            msg->by_sms = static_cast<uint8_t>(std::atoi(bysms));
        }
    }
    return msg;
}

// Fills ft_info from the "control" child. A message that already has ft_info or a control without
// an ftid is left alone. Failures do not drop the message: the info stays attached with the action
// "invalid", so readers must check the action before they use the data.
void imps_parse_ft_control(imps_msg* msg, imps_packet* pak) {
    iks* control = iks_find(pak->x, "control");
    const char* ftid = Attr(control, "ftid");
    if (msg == nullptr || ftid == nullptr || msg->ft_info != nullptr) {
        return;
    }
    auto* info = static_cast<imps_q_filetransfer_info_t*>(imps_malloc(sizeof(imps_q_filetransfer_info_t)));
    if (info == nullptr) {
        return;
    }
    msg->ft_info = info;
    // A delayed control gets an ft_info with nothing filled in, so readers must expect a null ftid
    // and action.
    if (FindX(pak->x, "jabber:x:delay") != nullptr) {
        return;
    }
    // -1 marks a control without a sequence number, as 0 may be a real one.
    info->seqid = -1;
    info->ftid = imps_strdup(ftid);
    Set(&info->action, Attr(control, "action"));
    const char* data = iks_find_cdata(control, "data");
    const size_t n = data != nullptr ? std::strlen(data) : 0;
    // Two hex digits make one byte, so an odd length cannot be decoded. The upper limit bounds the
    // allocation below.
    if (n % 2 != 0 || n > IMPS_FT_MAX_HEX) {
        Set(&info->action, "invalid");
        return;
    }
    Set(&msg->xoob_name, iks_find_cdata(control, "name"));
    Set(&msg->xoob_mime, iks_find_cdata(control, "mime"));
    if (const char* size = iks_find_cdata(control, "size"); size != nullptr) {
        msg->xoob_size = std::atoi(size);
        msg->size = static_cast<uint16_t>(msg->xoob_size & 0xFFFF);
    }
    iks* source = iks_find(control, "sourceip");
    Set(&info->source_public, iks_find_cdata(source, "public"));
    Set(&info->source_private, iks_find_cdata(source, "private"));
    if (const char* port = iks_find_cdata(control, "sourceport"); port != nullptr) {
        info->source_port = std::atoi(port);
    }
    if (const char* seqid = Attr(control, "seqid"); seqid != nullptr) {
        info->seqid = std::atoi(seqid);
    }
    if (n == 0) {
        return;
    }
    info->data = static_cast<uint8_t*>(imps_malloc(n / 2));
    if (info->data == nullptr) {
        Set(&info->action, "invalid");
        return;
    }
    auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : (c >= 'A' && c <= 'F' ? c - 'A' + 10 : 0);
    };
    for (size_t i = 0; i < n / 2; ++i) {
        // The pair "4F" gives 4 << 4 | 15 = 79.
        info->data[i] = static_cast<uint8_t>(digit(data[2 * i]) << 4 | digit(data[2 * i + 1]));
    }
    // The length is set last, so it stays unset when the buffer could not be allocated.
    info->data_len = static_cast<int32_t>(n / 2);
}

// Lets the inbox take in the packet, then links the message to its conversation: a chat gets a
// chat room index, a sent cluster message has its receivers looked up as contacts, and a received
// one its sender. Returns null when the inbox gives no message or the cluster refuses it.
imps_msg* imps_agent_store_packet(imps_agent* agent, imps_packet* pak, imps_url* url) {
    if (agent == nullptr || pak == nullptr) {
        return nullptr;
    }
    imps_msg* msg = imps_inbox_add_packet(agent->inbox, pak, url);
    if (msg == nullptr) {
        return nullptr;
    }
    const char* sender = imps_packet_sender(pak);
    if (msg->flag & IMPS_MF_CHAT) {
        // Set first, so a chat whose address cannot be resolved keeps a defined value.
        msg->chatroom_index = IMPS_MSG_NO_CHATROOM;
        if (sender == nullptr) {
            if (const char* to = Attr(pak->x, "to"); to != nullptr) {
                // The id is allocated on the packet's own stack and goes away with the packet.
                // partial is the address without its resource, so one contact gives one index
                // whatever device it uses.
                iksid* id = iks_id_new(iks_stack(pak->x), to);
                if (id != nullptr && id->partial != nullptr) {
                    msg->chatroom_index = imps_chatroom_index_of(agent, id->partial);
                }
            }
        } else if (!(imps_text_eq(Attr(pak->x, "type"), "sms") && imps_text_eq(sender, agent->jid))) {
            msg->chatroom_index = imps_chatroom_index_of(agent, sender);
        }
    } else if (msg->flag & IMPS_MF_SEND) {
        for (int i = 0; i < msg->receiver_count; ++i) {
            imps_find_buddy_or_stranger(agent, msg->receivers[i].id);
        }
    } else {
        imps_find_buddy_or_stranger(agent, msg->sender_user_id);
    }
    if (msg->flag & IMPS_MF_CLUSTER) {
        // Client type 1 selects cluster service 1, and any other type selects 2.
        if (imps_cluster_store_message(agent, msg->client_type == 1 ? 1 : 2, msg) != 0) {
            imps_debug("imps_msg_destroy: %s:%d\n", "imps_agent", __LINE__);
            imps_msg_destroy(msg);
            return nullptr;
        }
    }
    return msg;
}

void imps_msg_destroy(imps_msg* msg) {
    if (msg == nullptr) {
        return;
    }
    // Runs before anything is freed, because the audio code is given the message itself.
    imps_audio_forget(msg->agent, msg);
    // Lists the text fields the message owns. A new owned text has to be added here, or it leaks
    // with each message.
    char** texts[] = {&msg->link,           &msg->sender_nickname, &msg->sender_fid,      &msg->sender_pvalue,
                      &msg->sender_user_id, &msg->member_sender_id, &msg->code,           &msg->text,
                      &msg->display_color,  &msg->display_style,   &msg->peer_id,         &msg->xoob_head,
                      &msg->xoob_body,      &msg->xoob_url,        &msg->xoob_name,       &msg->xoob_mime,
                      &msg->router_err_code, &msg->router_err_desc, &msg->preview};
    for (char** t : texts) {
        imps_str_free(t);
    }
    for (int i = 0; msg->receivers != nullptr && i < msg->receiver_count; ++i) {
        imps_free(msg->receivers[i].id);
    }
    imps_free(msg->receivers);
    if (msg->ext != nullptr) {
        iks_delete(msg->ext);
    }
    if (imps_q_filetransfer_info_t* ft = msg->ft_info; ft != nullptr) {
        imps_free(ft->ftid);
        imps_free(ft->source_public);
        imps_free(ft->source_private);
        imps_free(ft->action);
        imps_free(ft->data);
        imps_free(ft);
    }
    imps_free(msg);
}

uint32_t imps_msg_set_flag(imps_msg* msg, uint32_t bits) {
    if (msg == nullptr) {
        return 0;
    }
    msg->flag |= bits;
    return msg->flag;
}

// The type follows the new link's extension and becomes 0 when that is unknown. A null text leaves
// the type as it was.
void imps_msg_set_link(imps_msg* msg, const char* text) {
    if (msg == nullptr) {
        return;
    }
    imps_str_set(&msg->link, text);
    if (text != nullptr) {
        msg->type = TypeOfName(text);
    }
}

void imps_msg_set_client_type(imps_msg* msg, uint8_t type) {
    if (msg != nullptr) {
        msg->client_type = type;
    }
}

void imps_msg_set_sender_user_id(imps_msg* msg, const char* text) {
    if (msg != nullptr) {
        Set(&msg->sender_user_id, text);
    }
}

// Returns the address of the other side: the first receiver of a sent message, else the sender.
// The pointer belongs to the message.
const char* imps_msg_get_session_id(const imps_msg* msg) {
    if (msg == nullptr) {
        return nullptr;
    }
    if (msg->flag & IMPS_MF_SEND) {
        return msg->receiver_count > 0 && msg->receivers != nullptr ? msg->receivers[0].id : nullptr;
    }
    return msg->sender_user_id;
}

const char* imps_msg_get_other_receiver_user_id(imps_agent*, const imps_msg* msg, int i) {
    return msg != nullptr && i >= 0 && i < msg->receiver_count && msg->receivers != nullptr ? msg->receivers[i].id
                                                                                             : nullptr;
}

// -1 means no such receiver, so it differs from the stored result 0.
int imps_msg_get_other_receiver_result(imps_agent*, const imps_msg* msg, int i) {
    return msg != nullptr && i >= 0 && i < msg->receiver_count && msg->receivers != nullptr
               ? msg->receivers[i].result
               : -1;
}

const char* imps_msg_get_other_receiver_name(imps_agent* agent, const imps_msg* msg, int i) {
    if (msg == nullptr || i < 0 || i >= msg->receiver_count || msg->receivers == nullptr) {
        return nullptr;
    }
    // A source name carried in ext wins over the contact's display name, and the index is checked
    // before either is used.
    if (const char* source = imps_msg_get_source_name(msg); source != nullptr) {
        return source;
    }
    return imps_get_display_name(agent, msg->receivers[i].id);
}

const char* imps_msg_get_sender_name(imps_agent* agent, const imps_msg* msg) {
    if (msg == nullptr) {
        return nullptr;
    }
    // In a room sender_user_id is the room's address, so the nickname is the only text here that
    // names the member. It is therefore tried before the source name and the display name.
    if (msg->sender_user_id != nullptr && msg->sender_nickname != nullptr &&
        imps_cluster_is_room(agent, msg->sender_user_id)) {
        return msg->sender_nickname;
    }
    if (const char* source = imps_msg_get_source_name(msg); source != nullptr) {
        return source;
    }
    return imps_get_display_name(agent, msg->sender_user_id);
}

// Maps the link to a path in the data folder by keeping only what follows the last '/'. The result
// lives in agent->local_link, so the next call overwrites it and the caller must copy it to keep
// it.
const char* imps_msg_get_local_link(imps_agent* agent, const imps_msg* msg) {
    if (agent == nullptr || msg == nullptr || msg->link == nullptr) {
        return nullptr;
    }
    const char* slash = std::strrchr(msg->link, '/');
    const char* base = slash != nullptr ? slash + 1 : msg->link;
    // Only a plain file name inside the data folder: no other separator, no dot names, no control characters.
    const size_t n = std::strlen(base);
    // The 5 stands for "data/", and the strict comparison leaves room for the NUL.
    bool safe = n > 0 && std::strcmp(base, ".") != 0 && std::strcmp(base, "..") != 0 &&
                n + 5 < sizeof agent->local_link;
    for (size_t i = 0; safe && i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(base[i]);
        safe = c >= 0x20 && c != 0x7F && c != '\\' && c != ':';
    }
    // Cleared before the refusal, so the path of an earlier message does not stay behind.
    agent->local_link[0] = '\0';
    if (!safe) {
        return nullptr;
    }
    std::snprintf(agent->local_link, sizeof agent->local_link, "data/%s", base);
    return agent->local_link;
}

// Returns the name of the first ext child other than private-data, which ApplyCast adds for its
// own use and which says nothing about the kind.
const char* imps_msg_get_ext_kind(const imps_msg* msg) {
    if (msg == nullptr || msg->ext == nullptr) {
        return nullptr;
    }
    for (iks* c = iks_first_tag(msg->ext); c != nullptr; c = iks_next_tag(c)) {
        if (!imps_text_eq(iks_name(c), "private-data")) {
            return iks_name(c);
        }
    }
    return nullptr;
}

const char* imps_msg_get_ext_attrib(const imps_msg* msg, const char* child, const char* attribute) {
    if (msg == nullptr || msg->ext == nullptr || child == nullptr || attribute == nullptr) {
        return nullptr;
    }
    return Attr(iks_find(msg->ext, child), attribute);
}

const char* imps_msg_get_source_name(const imps_msg* msg) { return imps_msg_get_ext_attrib(msg, "source", "name"); }

// Compares contacts, not address texts. Two references match when they are the same object or
// share a buddy; the null check keeps two strangers without a buddy from matching. A sent message
// is related if one of its receivers matches.
int imps_msg_is_related_to(imps_agent* agent, const imps_msg* msg, const imps_buddy_ref* contact) {
    if (msg == nullptr || contact == nullptr) {
        return 0;
    }
    auto same = [&](const char* jid) {
        const imps_buddy_ref* ref = imps_find_buddy_or_stranger(agent, jid);
        return ref != nullptr && (ref == contact || (ref->buddy != nullptr && ref->buddy == contact->buddy));
    };
    if (!(msg->flag & IMPS_MF_SEND)) {
        return same(msg->sender_user_id) ? 1 : 0;
    }
    for (int i = 0; i < msg->receiver_count && msg->receivers != nullptr; ++i) {
        if (same(msg->receivers[i].id)) {
            return 1;
        }
    }
    return 0;
}

imps_msg* imps_msg_store(imps_agent* agent, imps_msg* msg) {
    return agent != nullptr ? imps_inbox_store_copy(agent->inbox, msg) : nullptr;
}

uint8_t imps_msg_get_type(const imps_msg* msg) { return msg != nullptr ? msg->type : 0; }
uint32_t imps_msg_get_flag(const imps_msg* msg) { return msg != nullptr ? msg->flag : 0; }
const char* imps_msg_get_link(const imps_msg* msg) { return msg != nullptr ? msg->link : nullptr; }
uint16_t imps_msg_get_size(const imps_msg* msg) { return msg != nullptr ? msg->size : 0; }
const char* imps_msg_get_sender_user_id(const imps_msg* msg) { return msg != nullptr ? msg->sender_user_id : nullptr; }
// In a cluster message this is the member's nickname, and imps_msg_get_cluster_member_nickname
// returns the same text.
const char* imps_msg_get_sender_nickname(const imps_msg* msg) {
    return msg != nullptr ? msg->sender_nickname : nullptr;
}
const char* imps_msg_get_cluster_member_nickname(const imps_msg* msg) { return imps_msg_get_sender_nickname(msg); }
const char* imps_msg_get_cluster_member_sender_id(const imps_msg* msg) {
    return msg != nullptr ? msg->member_sender_id : nullptr;
}
const char* imps_msg_get_text(const imps_msg* msg) { return msg != nullptr ? msg->text : nullptr; }
uint32_t imps_msg_get_send_time(const imps_msg* msg) { return msg != nullptr ? msg->send_time : 0; }
uint32_t imps_msg_get_receive_time(const imps_msg* msg) { return msg != nullptr ? msg->receive_time : 0; }
int imps_msg_get_receiver_count(const imps_msg* msg) { return msg != nullptr ? msg->receiver_count : 0; }
const char* imps_msg_get_xoob_mime(const imps_msg* msg) { return msg != nullptr ? msg->xoob_mime : nullptr; }
uint8_t imps_msg_get_client_type(const imps_msg* msg) { return msg != nullptr ? msg->client_type : 0; }
uint8_t imps_msg_get_by_sms(const imps_msg* msg) { return msg != nullptr ? msg->by_sms : 0; }

int imps_get_message_count(imps_agent* agent) {
    return agent != nullptr ? imps_inbox_count(agent->inbox, 0) : 0;
}
imps_msg* imps_get_message_by_index(imps_agent* agent, int i) {
    return agent != nullptr ? imps_inbox_get_at(agent->inbox, 0, i) : nullptr;
}
// Removing a message shifts what an index means, so look indexes up again with imps_msg_find_index
// instead of keeping them. Without an agent both return -1.
int imps_remove_message_by_index(imps_agent* agent, int i) {
    return agent != nullptr ? imps_inbox_remove_at(agent->inbox, 0, i) : -1;
}
int imps_msg_find_index(imps_agent* agent, const imps_msg* msg) {
    return agent != nullptr ? imps_inbox_find(agent->inbox, 0, msg) : -1;
}
void imps_clear_selection(imps_agent* agent) {
    if (agent != nullptr) {
        imps_contacts_clear_marks(agent->contacts);
    }
}

}  // extern "C"

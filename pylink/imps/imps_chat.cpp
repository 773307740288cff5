/*
 * Builds and sends the chat stanzas of a session, and takes in chat messages, error stanzas and
 * subscription presences from the server. Most senders get an addressed stanza from
 * imps_chat_address, which also advances the agent's message counter, then add a body and the
 * pending style, and hand it over to be sent and filed. The stanzas are built on the agent's fresh
 * stack, while parsed rich text is a separate tree that has to be copied in and then deleted. The
 * receiving handlers first let more specific handlers claim a packet, then update the contact, and
 * only then call back into the host.
 */
#include "pylink/imps/imps_chat.h"

#include "pylink/imps/imps_client_roster.h"
#include "pylink/imps/imps_contacts.h"
#include "pylink/imps/imps_ent_roster.h"
#include "pylink/imps/imps_handlers.h"
#include "pylink/imps/imps_internal.h"
#include "pylink/imps/imps_lookup.h"
#include "pylink/imps/imps_message.h"
#include "pylink/imps/imps_roster.h"
#include "pylink/imps/imps_session.h"
#include "pylink/imps/imps_tg.h"
#include "pylink/imps/imps_util.h"
#include "pylink/imps/imps_vcard.h"
#include "pylink/imps/imps_filetransfer.h"
#include "pylink/imps/imps_voice.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kMsgChat = 2;
constexpr int kMsgTgchat = 9;
constexpr int kMsgClusterchat = 11;
constexpr int kMsgOffchat = 16;

// The position is the key: imps_agent_text serves entries 0 to 9 by index, with 5 as the fallback,
// and RefusalText joins 6, 7 and 8 by number. Adding or moving an entry means changing those
// numbers and the bound of 10 too.
const char* const kFixedTexts[] = {
    "黑名单",
    "陌生人",
    "用户（%s）拒绝了你的验证请求。",
    "用户（",
    "）拒绝了你的验证请求。",
    "其他联系人",
    "（Quillo号",
    "（手机号",
    "）拒绝成为您的好友",
    "最近联系人",
};

// Indexed by the "phrase_id" of a subscription request. Each one opens with a comma because it is
// appended to the status text. The count must match the bound of 5 in imps_agent_jrcv_s10n.
const char* const kPhrases[] = {
    "，正在用KorvaneQuillo业务，想加你为好友。",
    "，想加你为Quillo好友，方便咱们联系。",
    "，Quillo挺好用，我想加你为好友。",
    "，希望你成为我的Quillo好友，常联系。",
    "，成为我的Quillo好友，能免费给你发短信。",
};

void LogStep(imps_agent* agent, const char* text) {
    if (agent->cb_debug != nullptr) {
        agent->cb_debug(112, text, static_cast<int>(std::strlen(text)), agent->user_data);
    }
}

iks* ParseElement(const char* text) {
    return imps_richtext_parse(text);
}

// Applies the contact details a received chat message carries (its "fid" and "fl").
void ApplyContactDetails(imps_agent* agent, imps_packet* pak, const imps_msg* msg) {
    // A single one of these flags is enough to leave the contact untouched, and IMPS_MF_CHAT has
    // to be set as well. The agent's own address is also left out, so a message from oneself does
    // not rewrite a contact.
    const uint32_t skip = IMPS_MF_QSYSTEM | IMPS_MF_QTGCHAT | IMPS_MF_FILE_TRANSFER | IMPS_MF_CLUSTER_CHAT;
    const char* sender = msg->sender_user_id;
    if (!(msg->flag & IMPS_MF_CHAT) || (msg->flag & skip) || !imps_jid_domain_is(sender, "krvn") ||
        imps_text_eq(sender, agent->jid) || imps_msg_get_ext_kind(msg) != nullptr) {
        return;
    }
    const char* fid = iks_find_attrib(pak->x, "fid");
    const char* fl = iks_find_attrib(pak->x, "fl");
    // This comes before the lookup below, so that a contact it adds for a client type 2 sender can
    // be found there.
    if (imps_jid_client_type(sender) == 2) {
        imps_contacts_add_stranger_sender(agent->pe_contacts, sender, fl);
    }
    imps_apply_sender_details(agent, imps_find_buddy_or_stranger(agent, sender), fid, fl);
}

// A new chat message addressed into a session, or null.
iks* StartChat(imps_agent* agent, imps_dorlan_session* session) {
    // Null also comes back for a peer session that has no address, so callers test the stanza
    // before adding to it.
    if (agent == nullptr || session == nullptr) {
        return nullptr;
    }
    return imps_chat_address(agent, session, imps_agent_fresh_stack(agent));
}

// Without an '@' find gives npos and the whole text is kept: "123@krvn" gives "123", and "123"
// stays "123".
std::string LocalPart(const char* jid) {
    std::string s = imps_str(jid);
    return s.substr(0, s.find('@'));
}

// The refusal text of an "unsubscribed" presence.
std::string RefusalText(imps_agent* agent, imps_packet* pak, const char* sender, const imps_buddy* b) {
    // A known contact is named by its nickname followed by a number, so nickname "Li" with tid
    // "138" reads "Li（手机号138）拒绝成为您的好友". A sender who is not a contact is looked up in the agent's
    // buddyadd_template instead.
    std::string text;
    if (b != nullptr) {
        const char* nickname = imps_str(b->nickname);
        std::vector<char> cut(2 * 12 + 2 + std::strlen(nickname), '\0');
        imps_utf8_truncate(cut.data(), nickname, 12);
        text = cut.data();
        // A copy shorter than the nickname means it was cut, and only then is the ellipsis added.
        if (std::strlen(cut.data()) < std::strlen(nickname)) {
            text += "...";
        }
        // The tid wins when the contact has both numbers; the fid is used only when the tid is
        // empty.
        if (!imps_text_empty(b->tid)) {
            text += std::string(kFixedTexts[7]) + b->tid;
        } else {
            text += std::string(kFixedTexts[6]) + imps_str(b->fid);
        }
    } else {
        const std::string local = LocalPart(sender);
        // The entries of the template are named after the address itself, so the sender serves as
        // the element name. The order of choice is the entry's "mp", the entry's "fid", the "fid"
        // on the presence, and last the local part of the address.
        iks* entry = agent->buddyadd_template != nullptr ? iks_find(agent->buddyadd_template, sender) : nullptr;
        if (entry != nullptr) {
            if (const char* mp = iks_find_attrib(entry, "mp"); mp != nullptr) {
                text = std::string(kFixedTexts[7]) + mp;
            } else if (const char* fid = iks_find_attrib(entry, "fid"); fid != nullptr) {
                text = std::string(kFixedTexts[6]) + fid;
            } else if (const char* sfid = iks_find_attrib(pak->x, "fid"); sfid != nullptr) {
                text = std::string(kFixedTexts[6]) + sfid;
            } else {
                text = local;
            }
        } else {
            text = local;
        }
    }
    return text + kFixedTexts[8];
}

}  // namespace

extern "C" {

// A null fid or fl means the message did not carry it, and the stored value then stays as it was.
// Without a contact nothing is stored, not even for the directory person.
void imps_apply_sender_details(imps_agent* agent, imps_buddy_ref* ref, const char* fid, const char* fl) {
    if (ref == nullptr || ref->buddy == nullptr) {
        return;
    }
    imps_buddy* b = ref->buddy;
    if (fl != nullptr) {
        // The directory keeps its own record of the same address, so the pool is written to both
        // and the two stay in step.
        if (imps_ent_buddy* person = imps_find_ent_buddy(agent, b->jid); person != nullptr) {
            imps_str_set(&person->pool, fl);
        }
        imps_str_set(&b->pool, fl);
    }
    if (fid != nullptr) {
        imps_str_set(&b->fid, fid);
    }
    // Only contacts of client type 2 cause a refresh of the contact list; for the others the
    // fields change without one.
    if (b->client_type == 2) {
        imps_contacts_update_buddylist(agent->pe_contacts);
    }
}

// The agent is not used and the strings are static, so the caller must not free the result.
const char* imps_agent_text(imps_agent*, int index) {
    return index >= 0 && index < 10 ? kFixedTexts[index] : kFixedTexts[5];
}

// Neither advances the message counter nor adds "fid"; imps_chat_address does both, and a caller
// that comes here directly has to do so itself.
iks* imps_chat_to_group(imps_agent* agent, imps_dorlan_session* s, ikstack* stack) {
    iks* x = imps_make_msg(kMsgTgchat, s->group_address, nullptr, stack);
    imps_attr_if(x, "code", s->group_code);
    imps_attr_if(x, "fl", agent->self_pool);
    imps_attr_if(x, "eid", agent->eid);
    return x;
}

// As with the group variant, the counter and "fid" are left to the caller; the nudge sender, which
// calls this directly, sets them on its own.
iks* imps_chat_to_peer(imps_agent* agent, imps_dorlan_session* s, ikstack* stack) {
    const char* to = imps_session_first_jid(s);
    if (to == nullptr) {
        return nullptr;
    }
    iks* x = imps_make_msg(kMsgChat, to, nullptr, stack);
    imps_attr_if(x, "tl", imps_contact_pool(agent, to));
    return x;
}

// The cluster flag is tested first, so a session with both flags set is addressed as a cluster. A
// session with neither flag goes to its first peer.
iks* imps_chat_address(imps_agent* agent, imps_dorlan_session* s, ikstack* stack) {
    iks* x = nullptr;
    if (s->is_cluster) {
        x = imps_make_msg(kMsgClusterchat, s->id, nullptr, stack);
        imps_attr_if(x, "fl", agent->self_pool);
    } else if (s->is_group) {
        x = imps_chat_to_group(agent, s, stack);
    } else {
        x = imps_chat_to_peer(agent, s, stack);
    }
    // The counter moves only when a stanza was built, so a session without a peer does not use up
    // a number.
    if (x != nullptr) {
        ++agent->msg_counter;
        imps_attr_if(x, "fid", agent->fid);
    }
    return x;
}

// Colour and style are meant for one message. Both are freed even when they could not be used,
// because there was no body or the style did not parse, so they cannot leak into the next message.
void imps_chat_apply_pending_style(imps_agent* agent, iks* stanza, iks* body) {
    if (!imps_text_empty(agent->msg_color)) {
        if (body != nullptr) {
            iks_insert_attrib(body, "color", agent->msg_color);
        }
        imps_str_free(&agent->msg_color);
    }
    if (agent->msg_style != nullptr) {
        if (iks* style = ParseElement(agent->msg_style); style != nullptr) {
            // The parsed style lives in its own tree, so it is copied onto the stanza's stack
            // before that tree is deleted; inserting it directly would leave the stanza pointing
            // at freed nodes.
            iks_insert_node(iks_insert(stanza, "style"), iks_copy_within(style, iks_stack(stanza)));
            iks_delete(style);
        }
        imps_str_free(&agent->msg_style);
    }
}

// Shares its path with the automatic reply; the two differ only in the last argument, null here
// and "auto-reply" there.
imps_msg* imps_dorlan_session_send_text(imps_agent* agent, imps_dorlan_session* session, const char* xml) {
    return imps_dorlan_session_send_xml(agent, session, xml, nullptr);
}

imps_msg* imps_dorlan_session_send_auto_reply(imps_agent* agent, imps_dorlan_session* session, const char* xml) {
    return imps_dorlan_session_send_xml(agent, session, xml, "auto-reply");
}

// The parts go into the body first, because the pending colour is set as an attribute of that
// body.
imps_msg* imps_dorlan_session_send_cust_emotion_text(imps_agent* agent, imps_dorlan_session* session, int count,
                                                     const int32_t* kinds, const char* const* texts) {
    iks* x = StartChat(agent, session);
    if (x == nullptr) {
        return nullptr;
    }
    iks* body = imps_msg_body_from_parts(x, count, kinds, texts);
    imps_chat_apply_pending_style(agent, x, body);
    return imps_send_and_file(agent, x);
}

// A nudge is sent but not filed, so there is no record to return. Cluster and voice menu sessions,
// and peers without an address, are passed over silently. A pending colour or style is not
// consumed and stays for the next message.
void imps_dorlan_session_send_nudge(imps_agent* agent, imps_dorlan_session* s, const char* style) {
    if (agent == nullptr || s == nullptr || s->is_cluster || s->is_ivr) {
        return;
    }
    ikstack* stack = imps_agent_fresh_stack(agent);
    iks* x = nullptr;
    if (s->is_group) {
        // Built here rather than with imps_chat_to_group, because "fl" is added further down for
        // groups and peers alike.
        x = imps_make_msg(kMsgTgchat, s->group_address, nullptr, stack);
        imps_attr_if(x, "code", s->group_code);
        imps_attr_if(x, "eid", agent->eid);
    } else {
        x = imps_chat_to_peer(agent, s, stack);
    }
    if (x == nullptr) {
        return;
    }
    ++agent->msg_counter;
    iks_insert_attrib(x, "xtype", "nudge");
    imps_attr_if(x, "fl", agent->self_pool);
    imps_attr_if(x, "fid", agent->fid);
    // The own nickname goes along only to a session of client type 1, and only when the agent
    // knows it.
    if (s->client_type == 1 && agent->self != nullptr && agent->self->nickname != nullptr) {
        iks_insert_cdata(iks_insert(x, "sendernickname"), agent->self->nickname, 0);
    }
    if (style != nullptr) {
        iks_insert_cdata(iks_insert(x, "style"), style, 0);
    }
    imps_agent_send(agent, 0, x);
}

imps_msg* imps_dorlan_session_send_attachment(imps_agent* agent, imps_dorlan_session* session, const char* name,
                                              const char* mime, uint32_t size, const char* url, const char* body,
                                              const char* preview) {
    iks* x = StartChat(agent, session);
    if (x == nullptr) {
        return nullptr;
    }
    // The body element is created even without a text, so the pending colour has somewhere to go.
    iks* b = iks_insert(x, "body");
    if (body != nullptr) {
        iks_insert_cdata(b, body, 0);
    }
    iks_insert_attrib(x, "xtype", "attachment");
    iks* oob = iks_insert(x, "x");
    iks_insert_attrib(oob, "xmlns", "jabber:x:oob");
    if (name != nullptr) iks_insert_cdata(iks_insert(oob, "name"), name, 0);
    if (mime != nullptr) iks_insert_cdata(iks_insert(oob, "mime"), mime, 0);
    // The size is written in decimal and is present even when it is 0, while name, mime, url and
    // preview are left out when null.
    const std::string n = std::to_string(size);
    iks_insert_cdata(iks_insert(oob, "size"), n.c_str(), n.size());
    if (url != nullptr) iks_insert_cdata(iks_insert(oob, "url"), url, 0);
    if (preview != nullptr) iks_insert_cdata(iks_insert(oob, "preview-image"), preview, 0);
    imps_chat_apply_pending_style(agent, x, b);
    return imps_send_and_file(agent, x);
}

// What is sent and what is filed differ: the peer gets one font with the joined plain text, while
// the filed record gets the formatted elements of the rich text.
imps_msg* imps_dorlan_session_send_off_chat_message(imps_agent* agent, imps_dorlan_session* s,
                                                    const char* rich_text) {
    if (agent == nullptr || s == nullptr) {
        return nullptr;
    }
    const char* to = imps_session_first_jid(s);
    iks* rich = ParseElement(rich_text);
    // Both a peer address and a parsed text are needed. The tree belongs to this function, so it
    // is deleted on this early return too.
    if (to == nullptr || rich == nullptr) {
        if (rich != nullptr) {
            iks_delete(rich);
        }
        return nullptr;
    }
    const std::string plain = imps_richtext_plain(rich);
    ikstack* stack = imps_agent_fresh_stack(agent);
    iks* x = imps_make_msg(kMsgOffchat, to, nullptr, stack);
    imps_attr_if(x, "fid", agent->fid);
    imps_attr_if(x, "tl", imps_contact_pool(agent, to));
    // An offline chat goes out under the agent's pe_jid and pe_self_pool, unlike the other chat
    // messages here, which use self_pool for "fl".
    imps_attr_if(x, "from", agent->pe_jid);
    imps_attr_if(x, "fl", agent->pe_self_pool);
    iks_insert_cdata(iks_insert(iks_insert(x, "font"), "body"), plain.c_str(), plain.size());
    ++agent->msg_counter;
    imps_msg* msg = imps_send_with_richtext(agent, x, rich);
    // Can be deleted now, since imps_send_with_richtext puts copies of its elements into the
    // stanza.
    iks_delete(rich);
    return msg;
}

iks* imps_richtext_parse(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    int err = 0;
    iks* x = iks_tree(text, 0, &err);
    // A tree that comes with an error code is deleted here, so the caller never gets a partly
    // parsed text.
    if (err != IKS_OK && x != nullptr) {
        iks_delete(x);
        return nullptr;
    }
    return x;
}

// The order of the parts is kept: kinds 0, 1, 0 with "a", an element and "b" give a body of "a",
// the element, "b". Parts of another kind, null texts and elements that do not parse are skipped.
// A null array or a count of 0 leaves an empty body.
iks* imps_msg_body_from_parts(iks* stanza, int count, const int32_t* kinds, const char* const* texts) {
    ikstack* stack = iks_stack(stanza);
    iks* body = iks_insert(stanza, "body");
    for (int i = 0; i < count && kinds != nullptr && texts != nullptr; ++i) {
        if (kinds[i] == 0 && texts[i] != nullptr) {
            iks_insert_cdata(body, texts[i], 0);
        } else if (kinds[i] == 1) {
            if (iks* part = ParseElement(texts[i]); part != nullptr) {
                iks_insert_node(body, iks_copy_within(part, stack));
                iks_delete(part);
            }
        }
    }
    return body;
}

imps_msg* imps_send_with_richtext(imps_agent* agent, iks* stanza, iks* rich) {
    // Sending has to come before the changes below, as they turn the stanza into the form meant
    // only for the record. A negative result means not sent, and then nothing is filed.
    if (imps_agent_send(agent, 0, stanza) < 0) {
        return nullptr;
    }
    // The filed record keeps the formatting: the plain font goes, the rich text's elements come in.
    while (iks* font = iks_find(stanza, "font")) {
        // Hiding unlinks the element, so the next search finds another font or none; without it
        // the loop would not end.
        iks_hide(font);
    }
    for (iks* c = rich != nullptr ? iks_first_tag(rich) : nullptr; c != nullptr; c = iks_next_tag(c)) {
        iks_insert_node(stanza, iks_copy_within(c, iks_stack(stanza)));
    }
    imps_packet* pak = imps_packet_new(stanza);
    return pak != nullptr ? imps_agent_store_packet(agent, pak, agent->upload_url) : nullptr;
}

}  // extern "C"

std::string imps_richtext_plain(iks* rich) {
    std::string plain;
    // The bodies are joined without a separator, so fonts with "ab" and "cd" give "abcd". A null
    // rich text gives an empty string.
    for (iks* c = rich != nullptr ? iks_first_tag(rich) : nullptr; c != nullptr; c = iks_next_tag(c)) {
        plain += imps_str(iks_find_cdata(c, "body"));
    }
    return plain;
}

extern "C" {

// Returns 0 only for missing arguments; otherwise the packet counts as handled, even when it could
// not be filed.
int imps_agent_jrcv_s2c_text(void* user, imps_packet* pak) {
    imps_agent* agent = static_cast<imps_agent*>(user);
    if (agent == nullptr || pak == nullptr || pak->x == nullptr) {
        return 0;
    }
    const char* type = iks_find_attrib(pak->x, "type");
    if (imps_text_eq(type, "clusterdelaymsg")) {
        imps_q_cluster_delay_msg info{iks_find_cdata(pak->x, "body")};
        imps_notify(agent, IMPS_NOTIFY_CLUSTER_DELAY_MSG, &info);
        return 1;
    }
    // The handlers are tried in this order, and the first to claim the packet ends the processing,
    // so it is neither filed nor passed on as a chat message.
    if (imps_message_special_handle(agent, pak) || imps_handle_init_chat_resp(agent, pak) ||
        imps_agent_jrcv_share_content(agent, pak)) {
        return 1;
    }
    if (imps_text_eq(type, "error") || imps_message_type_handle(agent, pak)) {
        return 1;
    }
    LogStep(agent, "imps_agent_jrcv_s2c_text003");
    imps_msg* msg = imps_agent_store_packet(agent, pak, agent->upload_url);
    if (msg == nullptr) {
        LogStep(agent, "imps_agent_jrcv_s2c_text099");
        return 1;
    }
    // Runs before the callbacks below, so the host already sees the contact's new pool and fid
    // when it is told of the message.
    ApplyContactDetails(agent, pak, msg);
    // Messages of type 10 are announced through the audio path instead of the message callback.
    // Cluster and file transfer messages are filed above, but the host is not called for them
    // here.
    if (msg->type == 10) {
        LogStep(agent, "imps_agent_jrcv_s2c_text unc audio");
        imps_audio_announce(agent, msg);
    } else if (agent->cb_s2c_message != nullptr && !(msg->flag & (IMPS_MF_CLUSTER | IMPS_MF_FILE_TRANSFER))) {
        agent->cb_s2c_message(msg, agent->user_data);
    }
    // Freed only after the callback, so the host can read the display style during the call but
    // not later from the record.
    imps_str_free(&msg->display_style);
    return 1;
}

int imps_agent_jrcv_error(void* user, imps_packet* pak) {
    imps_agent* agent = static_cast<imps_agent*>(user);
    if (agent == nullptr || pak == nullptr || pak->x == nullptr || agent->cb_s2c_error == nullptr) {
        return 0;
    }
    // A stream error is itself the error element; in other stanzas it is a child.
    iks* error = imps_text_eq(iks_name(pak->x), "stream:error") ? pak->x : iks_find(pak->x, "error");
    const char* sender = imps_packet_sender(pak);
    // Done before the check for an error element, so the pending voice menu request is released
    // even when the stanza has none.
    if (imps_text_eq(sender, "ivr.krvn")) {
        imps_ivr_release_pending(agent);
    }
    if (error == nullptr) {
        return 1;
    }
    const char* code = iks_find_attrib(error, "code");
    // A failed change of a timed message goes out as a notification instead of the error callback.
    // Without a code the host is not told, yet the packet still counts as handled.
    if (imps_text_eq(iks_find_attrib(error, "action"), "timingsmsmodify")) {
        if (code != nullptr) {
            imps_q_timing_sms_failed info{code, iks_find_cdata(pak->x, "error"), iks_find_attrib(error, "msgid")};
            imps_notify(agent, IMPS_NOTIFY_TIMING_SMS_MODIFY_FAILED, &info);
        }
        return 1;
    }
    // The text stands either directly in the error element or inside its first child element, and
    // both forms are read.
    iks* first = iks_child(error);
    const char* text = first != nullptr && iks_type(first) == IKS_CDATA ? iks_cdata(first) : nullptr;
    if (first != nullptr && iks_type(first) == IKS_TAG) {
        text = iks_cdata(iks_child(first));
    }
    // The host gets "krvn" when there is no sender, and 0 for a missing or non-numeric code; "404"
    // arrives as 404.
    agent->cb_s2c_error(sender != nullptr ? sender : "krvn",
                        code != nullptr ? static_cast<uint32_t>(std::strtoul(code, nullptr, 10)) : 0, text,
                        agent->user_data);
    return 1;
}

// Returns 1 on every path, including missing arguments, so a subscription presence is not offered
// further on the strength of the result.
int imps_agent_jrcv_s10n(void* user, imps_packet* pak) {
    imps_agent* agent = static_cast<imps_agent*>(user);
    if (agent == nullptr || pak == nullptr || pak->x == nullptr) {
        return 1;
    }
    if (imps_agent_jrcv_client_relation(agent, pak)) {
        return 1;
    }
    const char* sender = imps_packet_sender(pak);
    const char* type = iks_find_attrib(pak->x, "type");
    const char* fl = iks_find_attrib(pak->x, "fl");
    if (imps_text_eq(type, "subscribe") && sender != nullptr) {
        imps_buddy_ref* ref = imps_find_buddy(agent, sender);
        imps_buddy* b = ref != nullptr ? ref->buddy : nullptr;
        const bool has_at = std::strchr(sender, '@') != nullptr;
        // Someone already in the contact list is answered without asking the user: a contact in
        // group 7 is confirmed with group 7 and 1, a blocked one with group 0 and 0. A stranger
        // whose address has an '@' goes on to the question below.
        if (b != nullptr && (!(b->flag & IMPS_BUDDY_STRANGER) || !has_at)) {
            const bool blocked = (b->flag & IMPS_BUDDY_BLOCKED) != 0;
            imps_confirm_subscription(agent, blocked ? 0 : ref->group_id, sender, b->fid, b->tid, blocked ? 0 : 1,
                                      fl, nullptr);
        } else if (has_at && agent->cb_notification != nullptr) {
            imps_ask ask{};
            ask.user_id = sender;
            ask.tl = fl;
            // Declared outside the branch because ask only points into these buffers, and they
            // must last until the callback returns.
            std::string prompt;
            char id[64] = "";
            char mobile[64] = "";
            if (imps_jid_client_type(sender) == 1) {
                // The child element is preferred, and the attribute is read only when there is no
                // such child.
                ask.fid = iks_find_cdata(pak->x, "fid");
                if (ask.fid == nullptr) {
                    ask.fid = iks_find_attrib(pak->x, "fid");
                }
                ask.tid = iks_find_cdata(pak->x, "mp");
                ask.prompt = iks_find_cdata(pak->x, "status");
            } else {
                imps_jid_split(id, sizeof id, mobile, sizeof mobile, sender);
                ask.fid = id[0] != '\0' ? id : nullptr;
                ask.tid = mobile[0] != '\0' ? mobile : nullptr;
                const char* phrase_id = iks_find_cdata(pak->x, "phrase_id");
                // A missing or non-numeric phrase_id reads as 0 and so picks the first phrase; "2"
                // picks the third, and "5" adds nothing.
                const long n = phrase_id != nullptr ? std::strtol(phrase_id, nullptr, 10) : 0;
                prompt = imps_str(iks_find_cdata(pak->x, "status"));
                // Only the five known phrases; any other number adds none.
                if (n >= 0 && n < 5) {
                    prompt += kPhrases[n];
                }
                ask.prompt = prompt.c_str();
            }
            agent->cb_notification(IMPS_NOTIFY_SUBSCRIPTION_ASK, &ask, agent->user_data);
        }
        return 1;
    }
    if (!imps_text_eq(type, "unsubscribed") || sender == nullptr || std::strchr(sender, '@') == nullptr) {
        return 1;
    }
    const char* status = iks_find_cdata(pak->x, "status");
    // The status "autoreply", in either case, marks a deletion and not a refusal. The host gets
    // its own notification, and the contact's flag is not touched here.
    if (status != nullptr && strcasecmp(status, "autoreply") == 0) {
        imps_q_buddy_deleted info{sender, iks_find_attrib(pak->x, "fid"), iks_find_attrib(pak->x, "mp"), 0};
        imps_notify(agent, IMPS_NOTIFY_BUDDY_DELETED, &info);
        return 1;
    }
    imps_buddy_ref* ref = imps_find_buddy(agent, sender);
    imps_buddy* b = ref != nullptr ? ref->buddy : nullptr;
    if (agent->cb_s2c_error != nullptr) {
        const std::string text = RefusalText(agent, pak, sender, b);
        agent->cb_s2c_error(sender, 0, text.c_str(), agent->user_data);
    }
    if (b != nullptr) {
        // An assignment, not an added bit, so the earlier flags of the contact are replaced. The
        // error callback above still sees the old flags.
        b->flag = IMPS_BUDDY_REJECT;
        imps_contacts_update_buddylist(agent->pe_contacts);
    }
    return 1;
}

}  // extern "C"

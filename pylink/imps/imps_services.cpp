/*
 * Talks to the agent's smaller services, such as ring tones, mail, reminders, the secretary chat,
 * scores and weather cities. Requests are built in the agent's fresh stack and handed to
 * imps_agent_send; handlers read the packet, update buddies, self cards or the inbox, and tell the
 * host through its callbacks. Values that must outlast the packet are stored in owned fields,
 * while notices often point straight into the packet. The features record links calls together: it
 * holds the tab document the tab getters read, and the secretary state that one message brings and
 * the next one sends back.
 */
#include "pylink/imps/imps_services.h"

#include "pylink/imps/imps_cluster.h"
#include "pylink/imps/imps_contacts.h"
#include "pylink/imps/imps_features.h"
#include "pylink/imps/imps_handlers.h"
#include "pylink/imps/imps_inbox.h"
#include "pylink/imps/imps_internal.h"
#include "pylink/imps/imps_limits.h"
#include "pylink/imps/imps_lookup.h"
#include "pylink/imps/imps_message.h"
#include "pylink/imps/imps_util.h"
#include "pylink/imps/imps_vcard.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kMsgAutochat = 14;

// An iq to one of the service's components with the usual "fl" and "fid"; its query through *query.
iks* ServiceIq(imps_agent* agent, int subtype, const char* ns, const char* to, iks** query) {
    iks* x = imps_make_iq(subtype, ns, imps_agent_fresh_stack(agent));
    // On failure *query is left as it was, so callers test the returned iq before touching their
    // query pointer.
    if (x == nullptr) {
        return nullptr;
    }
    iks_insert_attrib(x, "to", to);
    imps_attr_if(x, "fl", agent->self_pool);
    imps_attr_if(x, "fid", agent->fid);
    *query = iks_find(x, "query");
    return x;
}

// A text of the pool copied into an owned field of a self card.
void SetCard(char** field, const char* text) {
    // A null text keeps the old value, so an answer that lacks a field does not erase what the
    // card already has. The old text is freed first, so text must not point at the field's own
    // string.
    if (text != nullptr) {
        imps_str_free(field);
        imps_str_set(field, text);
    }
}

iks* Tab(imps_agent* agent, int index) {
    iks* doc = agent != nullptr && agent->features != nullptr ? agent->features->tab_document : nullptr;
    iks* tabs = doc != nullptr ? iks_first_tag(doc) : nullptr;
    // The first tag under the document's root must be called "tabs"; otherwise there are no tabs
    // at all.
    if (index < 0 || tabs == nullptr || !imps_text_eq(iks_name(tabs), "tabs")) {
        return nullptr;
    }
    iks* tab = iks_first_tag(tabs);
    // Index 0 is the first child and index 2 is reached in two steps. Running off the end gives
    // null. Children are counted whatever their name is.
    for (int i = 0; tab != nullptr && i < index; ++i) {
        tab = iks_next_tag(tab);
    }
    return tab;
}

const char* TabAttrib(imps_agent* agent, int index, const char* name) {
    iks* tab = Tab(agent, index);
    return tab != nullptr ? iks_find_attrib(tab, name) : nullptr;
}

// Sets what the messages made here have in common; texts, times and receivers are left to the
// caller. Returns null when memory is short.
imps_msg* NewMsg(uint32_t flag) {
    auto* msg = static_cast<imps_msg*>(imps_malloc(sizeof(imps_msg)));
    if (msg != nullptr) {
        msg->type = IMPS_MSG_TEXT;
        msg->client_type = 1;
        msg->flag = flag;
        msg->chatroom_index = IMPS_MSG_NO_CHATROOM;
    }
    return msg;
}

void Deliver(imps_agent* agent, imps_msg* msg) {
    // The pointer that comes back from the inbox replaces the one passed in, and only that one
    // goes to the host. Null means there is nothing to announce.
    msg = imps_inbox_append(agent->inbox, msg);
    if (msg != nullptr && agent->cb_s2c_message != nullptr) {
        agent->cb_s2c_message(msg, agent->user_data);
    }
}

}  // namespace

extern "C" {

int imps_set_ring(imps_agent* agent, const char* jid, const char* code, int is_default) {
    if (agent == nullptr) {
        return -1;
    }
    // The default ring needs both a null jid and is_default equal to 1. A null jid with is_default
    // 0 sets a plain ring for the agent's own address, and a given jid uses the plain namespace
    // whatever is_default says.
    const char* ns = jid == nullptr && is_default == 1 ? "jabber:x:defaultring" : "jabber:x:ring";
    iks* query = nullptr;
    iks* x = ServiceIq(agent, IMPS_TYPE_SET, ns, "ring.krvn", &query);
    if (x == nullptr) {
        return -1;
    }
    iks* item = iks_insert(query, "item");
    imps_attr_if(item, "jid", jid != nullptr ? jid : agent->jid);
    imps_attr_if(item, "code", code);
    return imps_agent_send(agent, 0, x);
}

int imps_ring_handle(void* user, imps_packet* pak) {
    auto* agent = static_cast<imps_agent*>(user);
    // Ring data counts only from the ring component.
    if (agent == nullptr || pak == nullptr || pak->query == nullptr ||
        !imps_jid_domain_is(imps_packet_sender(pak), "ring.krvn")) {
        return 1;
    }
    // A set is a notice that somebody's ring changed. It is passed to the host and no buddy is
    // touched; the details are read in the other branch.
    if (pak->subtype == IMPS_TYPE_SET) {
        iks* item = iks_find(pak->query, "item");
        if (agent->cb_notification != nullptr && item != nullptr) {
            // The record is on the stack and its texts belong to the packet, so the host must copy
            // what it wants to keep before the callback returns.
            imps_q_ring_changed info{iks_find_attrib(item, "jid"), iks_find_cdata(item, "code"),
                                     imps_text_eq(pak->ns, "jabber:x:defaultring") ? "default" : nullptr};
            imps_notify(agent, IMPS_NOTIFY_RING_CHANGED, &info);
        }
        return 1;
    }
    pak->subtype = IMPS_TYPE_RESULT;
    // The order must match fields below, entry by entry, and the loop's 7 is the length of both; a
    // new ring text needs all three changed.
    static const char* const kChildren[] = {"code", "info", "name", "singer", "price", "prelistenurl", "sp"};
    for (iks* item = iks_find(pak->query, "item"); item != nullptr; item = iks_next_tag(item)) {
        imps_buddy_ref* ref = imps_find_buddy(agent, iks_find_attrib(item, "jid"));
        // Entries for addresses that are not among the buddies are skipped, and the rest are still
        // read.
        if (ref == nullptr) {
            continue;
        }
        imps_buddy* b = ref->buddy;
        char** fields[] = {&b->ring_code, &b->ring_info, &b->ring_name, &b->ring_singer,
                           &b->ring_price, &b->ring_prelisten_url, &b->ring_sp};
        for (int i = 0; i < 7; ++i) {
            // Unlike SetCard, this drops the old text even when the answer lacks the child, so
            // nothing of the former ring remains beside the new one.
            imps_str_free(fields[i]);
            imps_str_set(fields[i], iks_find_cdata(item, kChildren[i]));
        }
    }
    // Both list callbacks run once after all entries are stored, prepare before update, even if no
    // buddy matched.
    if (agent->cb_prepare_update_buddylist != nullptr) {
        agent->cb_prepare_update_buddylist(&agent->contacts->buddylist, agent->user_data);
    }
    if (agent->cb_update_buddylist != nullptr) {
        agent->cb_update_buddylist(&agent->contacts->buddylist, agent->user_data);
    }
    return 1;
}

int imps_bind_email(imps_agent* agent, int bind) {
    iks* query = nullptr;
    // A null agent and a failed iq both end up as a null x, so one test covers the two.
    iks* x = agent != nullptr ? ServiceIq(agent, IMPS_TYPE_SET, "jabber:x:email", "mail.krvn", &query) : nullptr;
    if (x == nullptr) {
        return -1;
    }
    iks_insert_attrib(query, "action", bind != 0 ? "bind" : "unbind");
    return imps_agent_send(agent, 0, x);
}

int imps_get_unread_email(imps_agent* agent) {
    iks* query = nullptr;
    iks* x = agent != nullptr ? ServiceIq(agent, IMPS_TYPE_GET, "jabber:x:email", "mail.krvn", &query) : nullptr;
    if (x == nullptr) {
        return -1;
    }
    iks_insert_attrib(query, "action", "unread");
    return imps_agent_send(agent, 0, x);
}

int imps_email_handle(void* user, imps_packet* pak) {
    auto* agent = static_cast<imps_agent*>(user);
    // Returns 1 in every case, including mail packets from another domain and those that arrive
    // while no callback is set.
    if (agent == nullptr || pak == nullptr || pak->query == nullptr || agent->cb_notification == nullptr ||
        !imps_jid_domain_is(imps_packet_sender(pak), "mail.krvn")) {
        return 1;
    }
    const char* action = iks_find_attrib(pak->query, "action");
    if (imps_text_eq(action, "bind") || imps_text_eq(action, "unbind")) {
        // The pointer argument carries the number itself, 1 for bind and 0 for unbind; the host
        // must cast it back and never dereference it.
        agent->cb_notification(IMPS_NOTIFY_EMAIL_BIND,
                               reinterpret_cast<void*>(static_cast<intptr_t>(imps_text_eq(action, "bind") ? 1 : 0)),
                               agent->user_data);
    } else if (imps_text_eq(action, "unread")) {
        const char* number = iks_find_attrib(pak->query, "number");
        // The unread count also travels as the pointer's value: "12" arrives as 12, and a missing
        // or non-numeric number as 0.
        agent->cb_notification(IMPS_NOTIFY_EMAIL_UNREAD,
                               reinterpret_cast<void*>(static_cast<intptr_t>(number != nullptr ? std::atoi(number) : 0)),
                               agent->user_data);
    }
    return 1;
}

int imps_get_system_message(imps_agent* agent) {
    if (agent == nullptr) {
        return -1;
    }
    iks* x = imps_make_iq(IMPS_TYPE_GET, "jabber:sysmsg", imps_agent_fresh_stack(agent));
    if (x == nullptr) {
        return -1;
    }
    imps_attr_if(x, "from", agent->jid);
    iks_insert_attrib(x, "to", "sysmsg.krvn");
    imps_attr_if(x, "eid", agent->eid);
    iks* query = iks_find(x, "query");
    if (agent->client_version != nullptr) {
        iks_insert_cdata(iks_insert(query, "version"), agent->client_version, 0);
    }
    // The eid goes out twice, as an attribute of the iq and as a child of the query. The child is
    // there even without an eid and is then empty, whereas the version child is left out when the
    // version is unknown.
    iks* eid = iks_insert(query, "eid");
    if (agent->eid != nullptr) {
        iks_insert_cdata(eid, agent->eid, 0);
    }
    return imps_agent_send(agent, 0, x);
}

void imps_handle_remind_message(imps_agent* agent, imps_packet* pak) {
    // A reminder without a font element has no content to show, so it is dropped before a message
    // is made.
    iks* font = agent != nullptr && pak != nullptr && pak->x != nullptr ? iks_find(pak->x, "font") : nullptr;
    if (font == nullptr) {
        return;
    }
    imps_msg* msg = NewMsg(IMPS_MF_REMIND);
    if (msg == nullptr) {
        return;
    }
    imps_str_set(&msg->sender_user_id, imps_packet_sender(pak));
    imps_str_set(&msg->sender_pvalue, iks_find_attrib(pak->x, "fl"));
    // The reminder's parts are spread over the message's xoob fields, with its time text placed in
    // preview. The message's own times are set separately from the packet.
    imps_str_set(&msg->xoob_head, iks_find_cdata(font, "title"));
    imps_str_set(&msg->xoob_body, iks_find_cdata(font, "body"));
    imps_str_set(&msg->preview, iks_find_cdata(font, "time"));
    imps_str_set(&msg->xoob_name, iks_find_cdata(pak->x, "author"));
    imps_msg_set_times(msg, pak);
    Deliver(agent, msg);
}

int imps_parse_tab_response(imps_agent* agent, const char* xml) {
    if (agent == nullptr || agent->features == nullptr) {
        return 0;
    }
    imps_features* f = agent->features;
    // The old document goes first, so after a failed or refused parse there are no tabs rather
    // than outdated ones. Strings returned earlier by the tab getters point into that document and
    // end with it.
    if (f->tab_document != nullptr) {
        iks_delete(f->tab_document);
        f->tab_document = nullptr;
    }
    // A document of exactly the maximum length is still accepted; a null text simply clears the
    // tabs.
    if (xml == nullptr || std::strlen(xml) > imps_limits_get()->max_tab_document) {
        return 0;
    }
    int err = IKS_OK;
    f->tab_document = iks_tree(xml, 0, &err);
    // A tree that came with a parse error is thrown away, so the getters never see half a
    // document.
    if (err != IKS_OK && f->tab_document != nullptr) {
        iks_delete(f->tab_document);
        f->tab_document = nullptr;
    }
    return f->tab_document != nullptr ? 1 : 0;
}

// Like the getters below, this gives null for a missing tab or attribute. The string belongs to
// the tab document and is valid until imps_parse_tab_response runs again.
const char* imps_get_tab_id(imps_agent* agent, int i) { return TabAttrib(agent, i, "id"); }
const char* imps_get_tab_eid(imps_agent* agent, int i) { return TabAttrib(agent, i, "eid"); }
const char* imps_get_tab_name(imps_agent* agent, int i) { return TabAttrib(agent, i, "text"); }
const char* imps_get_tab_tip(imps_agent* agent, int i) { return TabAttrib(agent, i, "tip"); }
const char* imps_get_tab_desc(imps_agent* agent, int i) { return TabAttrib(agent, i, "desc"); }
const char* imps_get_tab_url(imps_agent* agent, int i) { return TabAttrib(agent, i, "uri"); }
const char* imps_get_tab_order(imps_agent* agent, int i) { return TabAttrib(agent, i, "ordinal"); }
// The active logo is read from "logo-hover" and the inactive one from plain "logo";
// "logo-mouseover" is a third picture with its own getter.
const char* imps_get_tab_active_logo(imps_agent* agent, int i) { return TabAttrib(agent, i, "logo-hover"); }
const char* imps_get_tab_inactive_logo(imps_agent* agent, int i) { return TabAttrib(agent, i, "logo"); }
const char* imps_get_tab_ex_args(imps_agent* agent, int i) { return TabAttrib(agent, i, "ex-args"); }
const char* imps_get_tab_mouseover(imps_agent* agent, int i) { return TabAttrib(agent, i, "logo-mouseover"); }
int imps_get_view_mode(imps_agent* agent, int i) {
    const char* mode = TabAttrib(agent, i, "viewmode");
    // 0 stands for a missing tab, a missing attribute and a text that is not a number alike.
    return mode != nullptr ? std::atoi(mode) : 0;
}

imps_msg* imps_dorlan_session_send_secretary_text(imps_agent* agent, imps_dorlan_session* /*session*/,
                                                  const char* text, int reset) {
    if (agent == nullptr || agent->features == nullptr) {
        return nullptr;
    }
    iks* x = imps_make_msg(kMsgAutochat, "secretary.krvn", nullptr, imps_agent_fresh_stack(agent));
    if (x == nullptr) {
        return nullptr;
    }
    imps_attr_if(x, "from", agent->jid);
    imps_attr_if(x, "fl", agent->self_pool);
    imps_attr_if(x, "eid", agent->eid);
    // A reset sends "0" in place of the stored state; otherwise the state from the secretary's
    // last message goes back with this text. The stored state itself is not changed here.
    imps_attr_if(x, "state", reset ? "0" : agent->features->secretary_state);
    iks* body = iks_insert(iks_insert(x, "font"), "body");
    if (text != nullptr) {
        iks_insert_cdata(body, text, 0);
    }
    // The text goes out before its local copy is made, so a null return from here on does not mean
    // that nothing was sent.
    imps_agent_send(agent, 0, x);
    imps_msg* msg = NewMsg(IMPS_MF_SEND | IMPS_MF_CHAT | IMPS_MF_READ);
    auto* receiver = static_cast<imps_msg_receiver*>(imps_malloc(sizeof(imps_msg_receiver)));
    // If either allocation failed, both are released, and the missing one is passed on as null.
    if (msg == nullptr || receiver == nullptr) {
        imps_free(receiver);
        imps_msg_destroy(msg);
        return nullptr;
    }
    imps_str_set(&msg->sender_pvalue, agent->self_pool);
    imps_str_set(&msg->text, text);
    msg->send_time = msg->receive_time = static_cast<uint32_t>(imps_wall_now());
    receiver->id = imps_strdup("secretary.krvn");
    msg->receivers = receiver;
    msg->receiver_count = 1;
    // Unlike Deliver, this does not call cb_s2c_message: the caller gets the stored message as the
    // return value instead.
    return imps_inbox_append(agent->inbox, msg);
}

void imps_handle_secretary_message(imps_agent* agent, imps_packet* pak) {
    if (agent == nullptr || agent->features == nullptr || pak == nullptr || pak->x == nullptr) {
        return;
    }
    const char* state = iks_find_attrib(pak->x, "state");
    // A message without a state keeps the previous one. It is stored before the message is made,
    // so the conversation can go on even if memory runs out below.
    if (state != nullptr) {
        imps_str_free(&agent->features->secretary_state);
        imps_str_set(&agent->features->secretary_state, state);
    }
    imps_msg* msg = NewMsg(IMPS_MF_CHAT);
    if (msg == nullptr) {
        return;
    }
    imps_str_set(&msg->sender_user_id, imps_packet_sender(pak));
    imps_str_set(&msg->sender_pvalue, iks_find_attrib(pak->x, "fl"));
    // The returned text is taken over directly, without going through imps_str_set like the fields
    // above.
    msg->text = imps_msg_get_richtext(agent, pak);
    imps_msg_set_times(msg, pak);
    Deliver(agent, msg);
}

const char* imps_secretary_state(const imps_agent* agent) {
    // Without an agent or its features this is an empty text, so a caller need not test for null
    // in that case.
    return agent != nullptr && agent->features != nullptr ? imps_str(agent->features->secretary_state) : "";
}

int imps_get_cast_url(imps_agent* agent, const char* jid) {
    if (agent == nullptr) {
        return -1;
    }
    iks* x = imps_make_iq(IMPS_TYPE_GET, "imps:cast:casturl", imps_agent_fresh_stack(agent));
    if (x == nullptr) {
        return -1;
    }
    iks_insert_attrib(x, "to", "user@example.com");
    // Names the user asked about; imps_cast_handle_result reads the same attribute back, with the
    // "casturl" beside it.
    imps_attr_if(iks_insert(iks_find(x, "query"), "item"), "jid", jid);
    return imps_agent_send(agent, 0, x);
}

int imps_cast_handle_result(void* user, imps_packet* pak) {
    auto* agent = static_cast<imps_agent*>(user);
    if (agent == nullptr || pak == nullptr || agent->cb_notification == nullptr) {
        return 0;
    }
    iks* item = pak->query != nullptr ? iks_find(pak->query, "item") : nullptr;
    imps_ask ask{};
    // An answer without an item still reaches the host, with both texts null, so that it learns
    // the request has ended. Both texts point into the packet.
    ask.user_id = item != nullptr ? iks_find_attrib(item, "jid") : nullptr;
    ask.prompt = item != nullptr ? iks_find_attrib(item, "casturl") : nullptr;
    imps_notify(agent, IMPS_NOTIFY_CASTURL_ASK, &ask);
    return 1;
}

int imps_score_handle(void* user, imps_packet* pak) {
    auto* agent = static_cast<imps_agent*>(user);
    const char* sender = pak != nullptr ? imps_packet_sender(pak) : nullptr;
    if (agent == nullptr || pak->subtype != IMPS_TYPE_RESULT || sender == nullptr || pak->query == nullptr) {
        return 0;
    }
    const char* score = iks_find_cdata(pak->query, "score");
    const char* level = iks_find_cdata(pak->query, "level");
    const char* upper = iks_find_cdata(pak->query, "upperscore");
    // Scores from the agent's own PE address update its own card and raise no notice. Without a
    // score, level and upper score are ignored too; with one, either may be missing and then keeps
    // its old value.
    if (imps_text_eq(sender, agent->pe_jid)) {
        if (score != nullptr && agent->pe_self != nullptr) {
            SetCard(&agent->pe_self->score, score);
            SetCard(&agent->pe_self->level, level);
            SetCard(&agent->pe_self->upper_score, upper);
        }
        return 0;
    }
    const char* push = iks_find_attrib(pak->x, "push");
    // Just the first character is looked at, so a push value has to begin with '1' to count.
    const bool pushed = push != nullptr && push[0] == '1';
    imps_buddy_ref* ref = imps_contacts_find_buddy(agent->pe_contacts, sender);
    // A known buddy gets the new level stored, pushed or not. A sender who is no buddy has nowhere
    // to store it, but can still lead to the notice below.
    if (ref != nullptr) {
        if (level == nullptr) {
            return 0;
        }
        imps_str_free(&ref->buddy->level);
        imps_str_set(&ref->buddy->level, level);
    }
    // Pushed levels are stored silently. A level of "5" that was not pushed is reported with its
    // sender, whether or not that sender is a buddy.
    if (level != nullptr && !pushed) {
        imps_q_vcard_level info{sender, level};
        imps_notify(agent, IMPS_NOTIFY_VCARD_LEVEL, &info);
    }
    return 0;
}

void imps_handle_weather_city(imps_agent* agent, imps_packet* pak) {
    if (agent == nullptr || pak == nullptr || pak->x == nullptr) {
        return;
    }
    const char* cities = iks_find_cdata(pak->x, "citylist");
    // This notice comes before the card is updated, so during it the self card still shows the
    // former area. The city text may be null and belongs to the packet.
    imps_notify(agent, IMPS_NOTIFY_WEATHER_CITY, const_cast<char*>(cities));
    if (agent->self != nullptr) {
        // The card owns its copy: the next stanza must not take the area away.
        imps_str_free(&agent->self->forecast_area);
        imps_str_set(&agent->self->forecast_area, cities);
        // Sent after the copy is in place, so a host reading the card now finds the new area.
        imps_notify(agent, IMPS_NOTIFY_VCARD_CHANGED, agent->self);
    }
}

void imps_pe_set_smsleft(imps_agent* agent, int presence, const char* text) {
    // An empty text sends nothing, so this can't be used to clear the value.
    if (agent == nullptr || imps_text_empty(text)) {
        return;
    }
    iks* x = imps_make_pres(presence, nullptr, imps_agent_fresh_stack(agent));
    if (x == nullptr) {
        return;
    }
    imps_attr_if(x, "to", agent->pe_jid);
    imps_attr_if(x, "tl", agent->pe_self_pool);
    iks_insert_cdata(iks_insert(x, "smsleft"), text, 0);
    imps_agent_send(agent, 0, x);
}

}  // extern "C"

/*
 * Builds and sends SMS requests for an agent and turns the gateways' answers into host
 * notifications. A send function makes a message or iq on a fresh stack, adds the sender's
 * details, addresses it to a contact, a cluster or a gateway, and sends it; some messages are also
 * filed and their record returned. The main account uses kSmsGateway and the PE account
 * kPeGateway, and answers are told apart by the sender's domain. Receiver lists have the form
 * "address,name;address,name". Timed messages give no record: their outcome arrives later through
 * the receive functions at the end.
 */
#include "pylink/imps/imps_sms.h"

#include "pylink/imps/imps_chat.h"
#include "pylink/imps/imps_ent_roster.h"
#include "pylink/imps/imps_handlers.h"
#include "pylink/imps/imps_internal.h"
#include "pylink/imps/imps_limits.h"
#include "pylink/imps/imps_lookup.h"
#include "pylink/imps/imps_message.h"
#include "pylink/imps/imps_tg.h"
#include "pylink/imps/imps_util.h"
#include "pylink/imps/imps_vcard.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Message type given to imps_make_msg throughout, except in imps_recommend, which passes 0 and
// sets its type attribute by hand.
constexpr int kMsgSms = 6;
// Used in both directions: requests are addressed to these two domains, and the receive functions
// accept timing answers from them alone.
const char kSmsGateway[] = "sms.krvn";
const char kPeGateway[] = "ean.krvn";
const char kTimingNs[] = "jabber:x:timingsms";
// Counts the terminator, so the first receiver entry may have up to 63 characters.
constexpr size_t kFirstReceiverSize = 64;
// The suffix has 9 characters: 54 + 9 = 63, and the terminator makes 64.
constexpr size_t kMaxRecommendNumber = 54;  // the number and "@sms.krvn" fit 64 bytes

// The template every SMS carries: one font whose body holds the plain text.
void PutPlain(iks* x, const std::string& plain) {
    iks_insert_cdata(iks_insert(iks_insert(x, "font"), "body"), plain.c_str(), plain.size());
}

// The element is inserted even when the text is null or empty; callers that want it left out must
// test first. A length of 0 tells iksemel to measure the text itself.
void Child(iks* x, const char* name, const char* text) {
    iks* c = iks_insert(x, name);
    if (text != nullptr && *text != '\0') {
        iks_insert_cdata(c, text, 0);
    }
}

// Starts an SMS without a body, so the caller adds one. The result can be null and must be checked
// before it is sent.
iks* Sms(imps_agent* agent, const char* to) {
    return imps_make_msg(kMsgSms, to, nullptr, imps_agent_fresh_stack(agent));
}

std::string FromNomp(const char* text) {
    std::string s = imps_str(text);
    // Turns "1@nomp,x;2@nomp,y" into "1@krvn,x;2@krvn,y". The replacement starts behind the "@"
    // and is as long as the old text, so the next search can go on 5 characters further.
    for (size_t at = s.find("@nomp"); at != std::string::npos; at = s.find("@nomp", at + 5)) {
        s.replace(at + 1, 4, "krvn");
    }
    return s;
}

// The text form of an emoticon SMS: the texts, and the character data inside each XML part.
std::string TextFromParts(int count, const int32_t* kinds, const char* const* texts) {
    // Joins the parts in order. Kind 0 is taken as it stands and kind 1 is parsed as XML; other
    // kinds add nothing, and missing arrays give an empty text.
    std::string out;
    for (int i = 0; i < count && kinds != nullptr && texts != nullptr; ++i) {
        if (kinds[i] == 0 && texts[i] != nullptr) {
            out += texts[i];
        } else if (kinds[i] == 1) {
            if (iks* part = imps_richtext_parse(texts[i]); part != nullptr) {
                // Only the first child is looked at, so a part that opens with a nested element
                // adds no text. The data lives in the parsed tree and must be copied to out before
                // the tree is deleted.
                iks* first = iks_child(part);
                const char* data = first != nullptr ? iks_cdata(first) : nullptr;
                if (data != nullptr) {
                    out += data;
                }
                iks_delete(part);
            }
        }
    }
    return out;
}

// Timing-SMS requests: main form to the SMS gateway, PE form to the PE gateway.
iks* TimingIq(imps_agent* agent, int subtype, bool pe, const char* action) {
    // Makes the common head of a timing request: pe picks the gateway together with the matching
    // sender address and pool, so the three cannot get mixed. The caller fills in the query and
    // sends the iq.
    iks* x = imps_make_iq(subtype, kTimingNs, imps_agent_fresh_stack(agent));
    if (x == nullptr) {
        return nullptr;
    }
    iks_insert_attrib(x, "to", pe ? kPeGateway : kSmsGateway);
    imps_attr_if(x, "from", pe ? agent->pe_jid : agent->jid);
    imps_attr_if(x, "fl", pe ? agent->pe_self_pool : agent->self_pool);
    iks_insert_attrib(iks_find(x, "query"), "action", action);
    return x;
}

// Shared by the requests that name a message by id alone. The id goes into a child element of the
// query, not an attribute. A failure to build the request is silent.
void TimingRequest(imps_agent* agent, int subtype, bool pe, const char* action, const char* msgid) {
    if (agent == nullptr) {
        return;
    }
    iks* x = TimingIq(agent, subtype, pe, action);
    if (x == nullptr) {
        return;
    }
    Child(iks_find(x, "query"), "msgid", msgid);
    imps_agent_send(agent, 0, x);
}

// The main-form modify and lock requests also carry "eid".
iks* TimingChange(imps_agent* agent, const char* action) {
    // The result may be null and is passed on as such; both callers test it before they add to the
    // query.
    iks* x = TimingIq(agent, IMPS_TYPE_SET, false, action);
    imps_attr_if(x, "eid", agent->eid);
    return x;
}

// Collects the items of a "getbyid" answer into an array for the host. The strings are copies
// owned by this function and freed right after the notification, so the host must duplicate what
// it wants to keep.
void TimingById(imps_agent* agent, imps_packet* pak, bool pe) {
    std::vector<imps_timing_sms_item> items;
    std::vector<std::string> texts;
    const uint32_t bound = imps_limits_get()->max_timing_sms_items;
    // The configured limit bounds how many items one answer can make this function hold; the items
    // beyond it are dropped.
    for (iks* item = iks_find(pak->query, "item"); item != nullptr && items.size() < bound;
         item = iks_next_tag(item)) {
        // iks_next_tag steps to the next sibling element whatever its name, so other elements
        // between the items have to be skipped here.
        if (!imps_text_eq(iks_name(item), "item")) {
            continue;
        }
        imps_timing_sms_item one{};
        one.msgid = imps_strdup(iks_find_attrib(item, "msgid"));
        one.timer = imps_strdup(iks_find_attrib(item, "timer"));
        one.smstype = imps_strdup(iks_find_attrib(item, "smstype"));
        const char* list = iks_find_cdata(item, "list");
        // Only the main form translates @nomp addresses back and carries an mplist. A missing list
        // stays null instead of turning into an empty text, so the host can tell the two apart.
        one.list = pe ? imps_strdup(list) : (list != nullptr ? imps_strdup(FromNomp(list).c_str()) : nullptr);
        one.body = imps_strdup(iks_find_cdata(item, "body"));
        one.mplist = pe ? nullptr : imps_strdup(iks_find_cdata(item, "mplist"));
        items.push_back(one);
    }
    // Taken after the last push_back, since growing the vector would move the array. An answer
    // without items is still reported, with count 0 and a null array.
    imps_q_timing_sms_by_msgid info{nullptr, nullptr, nullptr, static_cast<int32_t>(items.size()),
                                    items.empty() ? nullptr : items.data()};
    imps_notify(agent, pe ? IMPS_NOTIFY_PE_TIMING_SMS_QUERY_BY_MSGID_RESULT : IMPS_NOTIFY_TIMING_SMS_QUERY_BY_MSGID_RESULT,
                &info);
    for (imps_timing_sms_item& one : items) {
        for (char** t : {&one.msgid, &one.timer, &one.smstype, &one.list, &one.body, &one.mplist}) {
            imps_str_free(t);
        }
    }
}

}  // namespace

extern "C" {

// Rewrites the list in place: an "address,name" entry changes from @krvn to @nomp when the address
// is a known enterprise contact with an empty tid. The text keeps its length, so the buffer need
// not grow.
void imps_sms_list_to_nomp(imps_agent* agent, char* list) {
    if (agent == nullptr || list == nullptr) {
        return;
    }
    for (char* field = list; *field != '\0';) {
        char* comma = std::strchr(field, ',');
        // The comma marks the end of an address, so a lone address without one is left untouched.
        // That is why imps_send_sms converts a single receiver separately.
        if (comma == nullptr) {
            return;
        }
        const std::string address(field, static_cast<size_t>(comma - field));
        imps_ent_buddy* p = imps_find_ent_buddy(agent, address.c_str());
        // The size test must stand before the compare, because size() - 5 would wrap around for a
        // shorter address.
        if (p != nullptr && imps_text_empty(p->tid) && address.size() >= 5 &&
            address.compare(address.size() - 5, 5, "@krvn") == 0) {
            // For "12@krvn,x" the comma is at index 7, so the copy covers indexes 3 to 6, just the
            // "krvn" behind the "@".
            std::memcpy(comma - 4, "nomp", 4);
        }
        char* next = std::strchr(comma, ';');
        if (next == nullptr) {
            return;
        }
        field = next + 1;
    }
}

// The in-place counterpart of imps_sms_list_to_nomp. It needs no contact lookup and changes each
// "@nomp" it meets, also one in a name.
void imps_sms_list_from_nomp(char* list) {
    for (char* at = list != nullptr ? std::strstr(list, "@nomp") : nullptr; at != nullptr;
         at = std::strstr(at + 5, "@nomp")) {
        std::memcpy(at + 1, "krvn", 4);
    }
}

// Copies the child elements of tree to the end of element; text directly under tree is not taken.
// The copies are made on the element's own stack, so tree can be deleted afterwards without
// leaving the element with dangling nodes.
void imps_insert_children(iks* element, iks* tree) {
    if (element == nullptr || tree == nullptr) {
        return;
    }
    for (iks* c = iks_first_tag(tree); c != nullptr; c = iks_next_tag(c)) {
        iks_insert_node(element, iks_copy_within(c, iks_stack(element)));
    }
}

// Picks one of four forms. A timer sends a timed message through the main gateway; "sms" goes to
// one number or contact; "clustersms" goes to a cluster; other types go to a gateway with the
// whole receiver list. Only the last three can return a record: the timed form gives null even
// when it was sent, so null alone does not mean failure.
imps_msg* imps_send_sms(imps_agent* agent, const char* receiver, const char* rich_text, const char* timer,
                        const char* smstype, uint8_t cluster_visible) {
    if (agent == nullptr) {
        return nullptr;
    }
    // The parsed tree belongs to this function and is deleted on both ways out, after
    // imps_send_with_richtext has used it.
    iks* rich = imps_richtext_parse(rich_text);
    const std::string plain = imps_richtext_plain(rich);
    std::string list = imps_str(receiver);
    std::string mplist;
    bool has_mplist = false;
    if (const size_t blank = list.find(' '); blank != std::string::npos) {
        mplist = list.substr(blank + 1);
        list.resize(blank);
        has_mplist = true;
    }
    // Writes straight into the string's buffer, which is sound because the conversion keeps the
    // length.
    imps_sms_list_to_nomp(agent, list.data());
    // The "-l" types choose the same form as the plain ones; the type itself is sent as the caller
    // gave it.
    const bool sms = imps_text_eq(smstype, "sms") || imps_text_eq(smstype, "sms-l");
    const bool cluster = imps_text_eq(smstype, "clustersms") || imps_text_eq(smstype, "clustersms-l");
    imps_msg* msg = nullptr;
    iks* x = nullptr;
    if (timer != nullptr) {
        x = Sms(agent, kSmsGateway);
        if (x != nullptr) {
            imps_attr_if(x, "from", agent->jid);
            imps_attr_if(x, "fl", agent->self_pool);
            imps_attr_if(x, "eid", agent->eid);
            PutPlain(x, plain);
            imps_attr_if(x, "smstype", smstype);
            iks_insert_attrib(x, "timer", timer);
            Child(x, "list", list.c_str());
            imps_agent_send(agent, 0, x);
        }
        if (rich != nullptr) {
            iks_delete(rich);
        }
        return nullptr;
    }
    // Without an "@" the receiver is no contact address, so the text is used as the destination
    // unchanged and no contact or pool is looked up.
    if (sms && list.find('@') == std::string::npos) {
        x = Sms(agent, list.c_str());
        if (x != nullptr) {
            ++agent->msg_counter;
            PutPlain(x, plain);
            imps_attr_if(x, "fl", agent->self_pool);
            iks_insert_attrib(x, "smstype", smstype);
            imps_attr_if(x, "from", agent->pe_jid);
        }
    } else if (sms) {
        // The contact is looked up before the address may be turned into its @nomp form below, as
        // it was the original address that the caller named.
        imps_buddy_ref* ref = imps_find_contact(agent, list.c_str());
        ++agent->msg_counter;
        // Client type 2 selects the PE identity, here and in the cluster form: the sender address
        // and pool then come from the pe_ fields.
        if (imps_jid_client_type(list.c_str()) == 2) {
            x = Sms(agent, list.c_str());
            imps_attr_if(x, "from", agent->pe_jid);
            imps_attr_if(x, "fl", agent->pe_self_pool);
        } else {
            // A single address has no comma, so imps_sms_list_to_nomp left it alone and the same
            // rule is applied here. The "pm" attribute marks the message as converted.
            imps_ent_buddy* p = imps_find_ent_buddy(agent, list.c_str());
            const bool nomp = p != nullptr && imps_text_empty(p->tid);
            if (nomp) {
                imps_jid_to_nomp(list.data());
            }
            x = Sms(agent, list.c_str());
            if (nomp) {
                imps_attr_if(x, "pm", "nomp");
            }
            imps_attr_if(x, "fl", agent->self_pool);
        }
        if (x != nullptr) {
            imps_attr_if(x, "fid", agent->fid);
            PutPlain(x, plain);
            iks_insert_attrib(x, "smstype", smstype);
            // The receiver's pool comes from the contact. The user's own PE address may not be
            // among the contacts, so it gets its own pool; the test uses receiver because list may
            // have been rewritten.
            const char* tl = ref != nullptr ? ref->buddy->pool : nullptr;
            if (tl == nullptr && imps_text_eq(receiver, agent->pe_jid)) {
                tl = agent->pe_self_pool;
            }
            imps_attr_if(x, "tl", tl);
        }
    } else if (cluster) {
        x = Sms(agent, list.c_str());
        if (x != nullptr) {
            ++agent->msg_counter;
            // The flag, not the text, decides: a receiver that ends in a blank still sends an
            // empty mplist element.
            if (has_mplist) {
                Child(x, "mplist", mplist.c_str());
            }
            if (imps_jid_client_type(list.c_str()) == 2) {
                imps_attr_if(x, "from", agent->pe_jid);
                imps_attr_if(x, "fid", agent->fid);
                imps_attr_if(x, "fl", agent->pe_self_pool);
                // The receiver's pool is added only for a PE cluster that is known. The main form
                // instead says with clu_visible whether the message shows in the cluster, as "1"
                // or "0".
                if (imps_cluster_find(agent, 2, list.c_str())) {
                    imps_attr_if(x, "tl", imps_cluster_p_of(agent, 2, list.c_str()));
                }
            } else {
                imps_attr_if(x, "from", agent->jid);
                imps_attr_if(x, "fl", agent->self_pool);
                iks_insert_attrib(x, "clu_visible", cluster_visible != 0 ? "1" : "0");
            }
            iks_insert_attrib(x, "smstype", smstype);
            PutPlain(x, plain);
        }
    } else {
        // One address with the PE domain anywhere in the list sends the whole list through the PE
        // gateway; a list is not divided between the two.
        if (list.find(kPeGateway) != std::string::npos) {
            x = Sms(agent, kPeGateway);
        } else {
            x = Sms(agent, kSmsGateway);
            imps_attr_if(x, "from", agent->jid);
            imps_attr_if(x, "fl", agent->self_pool);
            if (x != nullptr && agent->login_name != nullptr) {
                Child(x, "snick", agent->login_name);
            }
        }
        if (x != nullptr) {
            ++agent->msg_counter;
            PutPlain(x, plain);
            imps_attr_if(x, "smstype", smstype);
            Child(x, "list", list.c_str());
        }
    }
    // x is null here when the message could not be made; nothing is sent then and the result stays
    // null.
    if (x != nullptr) {
        msg = imps_send_with_richtext(agent, x, rich);
    }
    if (rich != nullptr) {
        iks_delete(rich);
    }
    return msg;
}

// Sends emoticon SMS in two versions: a text copy that goes out directly, and a message with the
// parts that is stored together with the upload address. The record returned is that of the stored
// one. The receiver must be a writable buffer, because it can be cut short here.
imps_msg* imps_send_cust_emotion_sms(imps_agent* agent, char* receiver, const char* smstype, int count,
                                     const int32_t* kinds, const char* const* texts) {
    if (agent == nullptr || receiver == nullptr) {
        return nullptr;
    }
    const char* semicolon = std::strchr(receiver, ';');
    std::string first(receiver, semicolon != nullptr ? static_cast<size_t>(semicolon - receiver)
                                                     : std::strlen(receiver));
    // Measured before the name is cut off, so the limit covers the whole first entry: in
    // "1@krvn,abc;2@krvn" it is the 10 characters before the semicolon.
    if (first.size() >= kFirstReceiverSize) {
        return nullptr;
    }
    // A semicolon at the very end adds no receiver: "1@krvn,a;" is single, "1@krvn,a;2@krvn,b" is
    // not.
    const bool single = semicolon == nullptr || semicolon[1] == '\0';
    if (const size_t comma = first.find(','); comma != std::string::npos) {
        first.resize(comma);
    }
    const std::string text = TextFromParts(count, kinds, texts);
    iks* x = nullptr;
    // When nothing stands before the first comma there is no address to write to, so the gateway
    // form below is used.
    if (single && !first.empty()) {
        x = Sms(agent, first.c_str());
        if (x == nullptr) {
            return nullptr;
        }
        ++agent->msg_counter;
        imps_attr_if(x, "smstype", smstype);
        imps_attr_if(x, "fl", agent->self_pool);
        imps_attr_if(x, "fid", agent->fid);
        // The copy is taken once the attributes are set and before a body exists. Both messages
        // thus share the attributes, while the copy gets the plain text and x gets the parts.
        iks* copy = iks_copy_within(x, iks_stack(x));
        iks_insert_cdata(iks_insert(copy, "body"), text.c_str(), text.size());
        imps_msg_body_from_parts(x, count, kinds, texts);
        ++agent->msg_counter;
        if (imps_agent_send(agent, 0, copy) < 0) {
            return nullptr;
        }
        imps_packet* pak = imps_packet_new(x);
        return pak != nullptr ? imps_agent_store_packet(agent, pak, agent->upload_url) : nullptr;
    }
    x = Sms(agent, kSmsGateway);
    if (x == nullptr) {
        return nullptr;
    }
    imps_attr_if(x, "smstype", smstype);
    imps_attr_if(x, "fl", agent->self_pool);
    ++agent->msg_counter;
    Child(x, "snick", agent->login_name);
    Child(x, "list", receiver);
    // As in the single form, the copy must come before the parts. Here it already includes the
    // snick and list elements, so both versions name the same receivers.
    iks* copy = iks_copy_within(x, iks_stack(x));
    iks_insert_cdata(iks_insert(copy, "body"), text.c_str(), text.size());
    imps_msg_body_from_parts(x, count, kinds, texts);
    imps_packet* pak = imps_packet_new(x);
    imps_msg* msg = pak != nullptr ? imps_agent_store_packet(agent, pak, agent->upload_url) : nullptr;
    imps_agent_send(agent, 0, copy);
    // Looks for a second semicolon, to tell "1@krvn,a;2@krvn,b" from a longer list. The shorter
    // one is then cut to "1@krvn,a;" and at the comma to "1@krvn". The list element was filled
    // earlier and keeps the full text.
    const char* second = semicolon != nullptr ? std::strchr(semicolon + 1, ';') : nullptr;
    if (msg != nullptr && semicolon != nullptr && semicolon[1] != '\0' && second == nullptr) {
        // One ";" with text after it: the record names the first address alone.
        receiver[semicolon - receiver + 1] = '\0';
        if (char* comma = std::strchr(receiver, ','); comma != nullptr) {
            *comma = '\0';
        }
        // The ids are separate allocations and must be freed before the array that holds them.
        for (int i = 0; msg->receivers != nullptr && i < msg->receiver_count; ++i) {
            imps_free(msg->receivers[i].id);
        }
        imps_free(msg->receivers);
        msg->receivers = static_cast<imps_msg_receiver*>(imps_malloc(sizeof(imps_msg_receiver)));
        // Set to 0 before the allocation is checked, so that a failure leaves a null array with a
        // matching count.
        msg->receiver_count = 0;
        if (msg->receivers != nullptr) {
            msg->receivers[0].id = imps_strdup(receiver);
            msg->receiver_count = 1;
        }
    }
    return msg;
}

// Sends to the cluster whose address is the session's id, so the id must be set beforehand. The
// record comes from imps_send_and_file.
imps_msg* imps_dorlan_session_send_cluster_sms(imps_agent* agent, imps_dorlan_session* session, const char* text) {
    if (agent == nullptr || session == nullptr) {
        return nullptr;
    }
    iks* x = imps_make_msg(kMsgSms, session->id, text, imps_agent_fresh_stack(agent));
    if (x == nullptr) {
        return nullptr;
    }
    iks_insert_attrib(x, "smstype", "clustersms-l");
    imps_attr_if(x, "fid", agent->fid);
    imps_attr_if(x, "fl", agent->self_pool);
    ++agent->msg_counter;
    return imps_send_and_file(agent, x);
}

// Without a receiver the message goes to the user's own address, and the own pool then serves as
// the target pool. Returns -1 when nothing could be built, otherwise the result of the send.
int imps_send_wappush(imps_agent* agent, const char* receiver, const char* name, const char* mime, uint32_t size,
                      const char* url) {
    if (agent == nullptr) {
        return -1;
    }
    iks* x = Sms(agent, receiver != nullptr ? receiver : agent->jid);
    if (x == nullptr) {
        return -1;
    }
    ++agent->msg_counter;
    iks_insert_attrib(x, "smstype", "wappush");
    imps_attr_if(x, "nickname", agent->login_name);
    imps_attr_if(x, "fid", agent->fid);
    if (receiver == nullptr) {
        imps_attr_if(x, "tl", agent->self_pool);
    } else {
        imps_buddy_ref* ref = imps_find_buddy(agent, receiver);
        imps_attr_if(x, "tl", ref != nullptr ? ref->buddy->pool : nullptr);
    }
    iks* oob = iks_insert(x, "x");
    iks_insert_attrib(oob, "xmlns", "jabber:x:oob");
    // The tests keep missing fields out altogether, since Child would insert an empty element for
    // null. The size is written in decimal even when it is 0.
    if (name != nullptr) Child(oob, "name", name);
    if (mime != nullptr) Child(oob, "mime", mime);
    if (url != nullptr) Child(oob, "url", url);
    Child(oob, "size", std::to_string(size).c_str());
    return imps_agent_send(agent, 0, x);
}

// Forwards a text to one of the user's own addresses. The client type of the original sender
// decides whether that is the main or the PE address; the sender itself travels in the "fromer"
// attribute.
imps_msg* imps_send_away_sms(imps_agent* agent, const char* text, const char* sender) {
    if (agent == nullptr) {
        return nullptr;
    }
    const bool main = imps_jid_client_type(sender) != 2;
    const char* own = main ? agent->jid : agent->pe_jid;
    const char* pool = main ? agent->self_pool : agent->pe_self_pool;
    const char* nickname = nullptr;
    if (main) {
        // The main form carries the user's own nickname. The PE form carries the name of the
        // sender's contact entry, where a local name goes before the nickname.
        nickname = agent->self != nullptr ? agent->self->nickname : nullptr;
    } else if (imps_buddy_ref* ref = sender != nullptr ? imps_find_buddy(agent, sender) : nullptr; ref != nullptr) {
        nickname = !imps_text_empty(ref->buddy->localname) ? ref->buddy->localname : ref->buddy->nickname;
    }
    iks* x = Sms(agent, own);
    if (x == nullptr) {
        return nullptr;
    }
    ++agent->msg_counter;
    iks_insert_attrib(x, "smstype", "transferedsms");
    imps_attr_if(x, "fromer", sender);
    imps_attr_if(x, "nickname", nickname);
    imps_attr_if(x, "from", own);
    imps_attr_if(x, "fl", pool);
    PutPlain(x, imps_str(text));
    return imps_send_and_file(agent, x);
}

// The message is addressed to the gateway, and the receivers stand in the list element. Unlike
// imps_pe_send_timing_sms, it is counted and filed.
imps_msg* imps_pe_send_group_sms(imps_agent* agent, const char* list, const char* text, const char* smstype) {
    if (agent == nullptr) {
        return nullptr;
    }
    iks* x = imps_make_msg(kMsgSms, kPeGateway, text, imps_agent_fresh_stack(agent));
    if (x == nullptr) {
        return nullptr;
    }
    ++agent->msg_counter;
    imps_attr_if(x, "smstype", smstype);
    Child(x, "list", list);
    return imps_send_and_file(agent, x);
}

// Nothing is filed and no record is returned. The gateway's confirmation comes through
// imps_agent_jrcv_timing_sms_added, which hands its uuid attribute to the host, so a uuid given
// here can serve to pair the two.
void imps_pe_send_timing_sms(imps_agent* agent, const char* list, const char* text, const char* timer,
                             const char* smstype, const char* uuid) {
    if (agent == nullptr) {
        return;
    }
    iks* x = imps_make_msg(kMsgSms, kPeGateway, text, imps_agent_fresh_stack(agent));
    if (x == nullptr) {
        return;
    }
    imps_attr_if(x, "from", agent->pe_jid);
    imps_attr_if(x, "fl", agent->pe_self_pool);
    imps_attr_if(x, "smstype", smstype);
    imps_attr_if(x, "uuid", uuid);
    imps_attr_if(x, "timer", timer);
    Child(x, "list", list);
    imps_agent_send(agent, 0, x);
}

// The number and the text are attributes of an item inside the query, not a message body, and no
// result is reported to the caller.
void imps_invite_mobile_friend(imps_agent* agent, const char* mp, const char* text) {
    if (agent == nullptr) {
        return;
    }
    iks* x = imps_make_iq(IMPS_TYPE_SET, "jabber:x:invite", imps_agent_fresh_stack(agent));
    if (x == nullptr) {
        return;
    }
    iks_insert_attrib(x, "to", kSmsGateway);
    imps_attr_if(x, "from", agent->jid);
    imps_attr_if(x, "fl", agent->self_pool);
    iks* item = iks_insert(iks_find(x, "query"), "item");
    imps_attr_if(item, "mp", mp);
    imps_attr_if(item, "body", text);
    imps_agent_send(agent, 0, x);
}

void imps_recommend(imps_agent* agent, const char* number, const char* text) {
    if (agent == nullptr || number == nullptr) {
        return;
    }
    const char* semicolon = std::strchr(number, ';');
    const std::string n(number, semicolon != nullptr ? static_cast<size_t>(semicolon - number) : std::strlen(number));
    if (n.size() > kMaxRecommendNumber) {
        return;
    }
    const std::string to = n + "@" + kSmsGateway;
    iks* x = imps_make_msg(0, to.c_str(), text, imps_agent_fresh_stack(agent));
    if (x == nullptr) {
        return;
    }
    ++agent->msg_counter;
    imps_attr_if(x, "from", agent->jid);
    imps_attr_if(x, "fl", agent->self_pool);
    iks_insert_attrib(x, "type", "invite");
    if (agent->self != nullptr && agent->self->nickname != nullptr) {
        Child(x, "snick", agent->self->nickname);
    }
    if (agent->mp != nullptr) {
        Child(x, "mp", agent->mp);
    }
    imps_agent_send(agent, 0, x);
}

void imps_set_sms_status(imps_agent* agent, int period) {
    if (agent == nullptr) {
        return;
    }
    iks* x = imps_make_iq(IMPS_TYPE_SET, "jabber:iq:smsstatus", imps_agent_fresh_stack(agent));
    if (x == nullptr) {
        return;
    }
    iks_insert_attrib(x, "to", "sms.imps");
    // The choices 2 and 3 stand for fixed values, 259200 and 604800. Other numbers are sent as
    // they are, so 3600 goes out as 3600.
    const int value = period == 2 ? 259200 : period == 3 ? 604800 : period;
    Child(iks_find(x, "query"), "period", std::to_string(value).c_str());
    imps_agent_send(agent, 0, x);
}

// Asks for the list without naming a message; the answer comes back to imps_agent_jrcv_timingsms
// as a result with action "getlist".
void imps_query_timing_sms(imps_agent* agent) {
    if (agent != nullptr) {
        if (iks* x = TimingIq(agent, IMPS_TYPE_GET, false, "getlist"); x != nullptr) {
            imps_agent_send(agent, 0, x);
        }
    }
}

void imps_pe_query_timing_sms(imps_agent* agent) {
    if (agent != nullptr) {
        if (iks* x = TimingIq(agent, IMPS_TYPE_GET, true, "getlist"); x != nullptr) {
            imps_agent_send(agent, 0, x);
        }
    }
}

// The answer is unpacked by TimingById and reaches the host as an array of items.
void imps_query_timing_sms_by_msgid(imps_agent* agent, const char* msgid) {
    TimingRequest(agent, IMPS_TYPE_GET, false, "getbyid", msgid);
}

void imps_pe_query_timing_sms_by_msgid(imps_agent* agent, const char* msgid) {
    TimingRequest(agent, IMPS_TYPE_GET, true, "getbyid", msgid);
}

void imps_delete_timing_sms(imps_agent* agent, const char* msgid) {
    TimingRequest(agent, IMPS_TYPE_SET, false, "delete", msgid);
}

void imps_pe_delete_timing_sms(imps_agent* agent, const char* msgid) {
    TimingRequest(agent, IMPS_TYPE_SET, true, "delete", msgid);
}

// Deletes several timed messages with one main-form request by joining the ids: 7, 12 and 30
// become "7;12;30". Without ids the request still goes out, with an empty msgid element.
void imps_cancel_sms_timer(imps_agent* agent, const uint32_t* ids, int count) {
    std::string text;
    for (int i = 0; ids != nullptr && i < count; ++i) {
        text += (i > 0 ? ";" : "") + std::to_string(ids[i]);
    }
    imps_delete_timing_sms(agent, text.c_str());
}

void imps_set_timingsms_modify(imps_agent* agent, const char* msgid, const char* list, const char* body,
                               const char* timer, const char* timingsms) {
    if (agent == nullptr) {
        return;
    }
    iks* x = TimingChange(agent, "modify");
    if (x == nullptr) {
        return;
    }
    // Here the id is an attribute of an item, while the delete and lock requests put it in an
    // element of the query. A null list or body still gives an empty element.
    iks* item = iks_insert(iks_find(x, "query"), "item");
    imps_attr_if(item, "msgid", msgid);
    imps_attr_if(item, "timer", timer);
    imps_attr_if(item, "timingsms", timingsms);
    Child(item, "list", list);
    Child(item, "body", body);
    imps_agent_send(agent, 0, x);
}

// A non-zero lock locks and 0 unlocks. The answer is reported by a separate notification for each
// case.
void imps_set_timingsms_lock(imps_agent* agent, const char* msgid, int lock) {
    if (agent == nullptr) {
        return;
    }
    iks* x = TimingChange(agent, lock != 0 ? "lock" : "unlock");
    if (x == nullptr) {
        return;
    }
    Child(iks_find(x, "query"), "msgid", msgid);
    imps_agent_send(agent, 0, x);
}

// Reports timing answers to the host according to subtype and action. It returns 1 on each path,
// also for packets it ignores. Most strings handed over point into the packet, so the host must
// copy what it wants to keep.
int imps_agent_jrcv_timingsms(void* user, imps_packet* pak) {
    auto* agent = static_cast<imps_agent*>(user);
    const char* sender = pak != nullptr ? imps_packet_sender(pak) : nullptr;
    if (agent == nullptr || sender == nullptr || pak->query == nullptr) {
        return 1;
    }
    // Timing-SMS answers count only from the two gateways.
    const bool pe = imps_jid_domain_is(sender, kPeGateway) != 0;
    if (!pe && !imps_jid_domain_is(sender, kSmsGateway)) {
        return 1;
    }
    const char* action = iks_find_attrib(pak->query, "action");
    if (pak->subtype == IMPS_TYPE_RESULT && imps_text_eq(action, "getlist")) {
        imps_q_timing_sms_query info{iks_find_cdata(pak->query, "pagesize"), iks_find_cdata(pak->query, "msgid"), 0};
        imps_notify(agent, pe ? IMPS_NOTIFY_PE_TIMING_SMS_QUERY_RESULT : IMPS_NOTIFY_TIMING_SMS_QUERY_RESULT, &info);
    } else if (pak->subtype == IMPS_TYPE_RESULT && imps_text_eq(action, "getbyid")) {
        // Tested here so that the items are not copied for an agent without a callback.
        if (agent->cb_notification != nullptr) {
            TimingById(agent, pak, pe);
        }
    } else if (pak->subtype == IMPS_TYPE_SET && imps_text_eq(action, "delete")) {
        // The cast only fits the id into the untyped notification argument; the text belongs to
        // the packet and must not be written to.
        imps_notify(agent, pe ? IMPS_NOTIFY_PE_TIMING_SMS_DELETED : IMPS_NOTIFY_TIMING_SMS_DELETED,
                    const_cast<char*>(iks_find_cdata(pak->query, "msgid")));
    } else if (pak->subtype == IMPS_TYPE_SET && !pe && imps_text_eq(action, "modify")) {
        iks* item = iks_find(pak->query, "item");
        if (item != nullptr) {
            imps_q_timing_sms_modified info{iks_find_attrib(item, "msgid"), iks_find_attrib(item, "timer"),
                                            iks_find_cdata(item, "list"), iks_find_cdata(item, "body"), 0};
            imps_notify(agent, IMPS_NOTIFY_TIMING_SMS_MODIFY_SUCCESSED, &info);
        }
    } else if (pak->subtype == IMPS_TYPE_SET && !pe && (imps_text_eq(action, "lock") || imps_text_eq(action, "unlock"))) {
        // The id is read from an attribute of the query here, but from an element for a deletion.
        imps_notify(agent,
                    imps_text_eq(action, "lock") ? IMPS_NOTIFY_TIMING_SMS_LOCK_SUCCESSED
                                                 : IMPS_NOTIFY_TIMING_SMS_UNLOCK_SUCCESSED,
                    const_cast<char*>(iks_find_attrib(pak->query, "msgid")));
    }
    return 1;
}

// Returns 0 when the message was reported and -1 when it was not a usable confirmation: one
// without a msgid, or from a domain other than the two gateways, is refused.
int imps_agent_jrcv_timing_sms_added(imps_agent* agent, imps_packet* pak) {
    const char* sender = pak != nullptr ? imps_packet_sender(pak) : nullptr;
    if (agent == nullptr || pak->x == nullptr) {
        return -1;
    }
    iks* x = pak->x;
    const char* msgid = iks_find_attrib(x, "msgid");
    if (sender == nullptr || msgid == nullptr) {
        return -1;
    }
    const bool pe = imps_jid_domain_is(sender, kPeGateway) != 0;
    if (!pe && !imps_jid_domain_is(sender, kSmsGateway)) {
        return -1;
    }
    // The converted list needs a named string that outlives the notification, since info only
    // points to it. FromNomp turns a missing list into an empty text, so the null is restored
    // below.
    const std::string list = FromNomp(iks_find_cdata(x, "list"));
    imps_q_timing_sms_added info{msgid,
                                 iks_find_attrib(x, "timer"),
                                 iks_find_attrib(x, "smstype"),
                                 iks_find_cdata(x, "list") != nullptr ? list.c_str() : nullptr,
                                 iks_find_cdata(x, "body"),
                                 iks_find_attrib(x, "uuid"),
                                 0,
                                 iks_find_cdata(x, "mplist")};
    imps_notify(agent, pe ? IMPS_NOTIFY_PE_TIMING_SMS_ADDED : IMPS_NOTIFY_TIMING_SMS_ADDED, &info);
    return 0;
}

// Returns 1 once the answer has been reported and 0 when it was not handled here, so the caller
// can treat the packet in another way.
int imps_agent_jrcv_groupsms_response(imps_agent* agent, imps_packet* pak) {
    if (agent == nullptr || pak == nullptr || pak->x == nullptr) {
        return 0;
    }
    if (imps_text_eq(iks_find_attrib(pak->x, "route"), "error")) {
        return 0;  // filed with its router error
    }
    imps_q_group_sms_response info{iks_find_cdata(pak->x, "list"), iks_find_cdata(pak->x, "mplist"),
                                   iks_find_cdata(pak->x, "body")};
    imps_notify(agent, IMPS_NOTIFY_GROUP_SMS_RESPONSE, &info);
    return 1;
}

}  // extern "C"

// Chat messages of a session (text, custom emoticons, nudge, automatic reply, attachment, offline chat), and the
// handlers of received messages, error stanzas and subscription presences.
#pragma once

#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_records.h"

#include <cstdint>

extern "C" {

struct imps_msg;

enum {
    IMPS_NOTIFY_SUBSCRIPTION_ASK = 3,
    IMPS_NOTIFY_CLUSTER_DELAY_MSG = 87,
    IMPS_NOTIFY_TIMING_SMS_MODIFY_FAILED = 101,
};

// A request to be added as a contact (notification 3).
struct imps_ask {
    const char* user_id;
    const char* fid;
    const char* tid;
    const char* prompt;
    const char* nickname;
    const char* tl;
    const char* cluster_id;
    const char* department_names;
    int32_t has_detail;
    const char* sex;
    int32_t age;
    const char* area;
    const char* desc;
    const char* check;
};

struct imps_q_cluster_delay_msg {
    const char* body;
};

struct imps_q_timing_sms_failed {
    const char* err_code;
    const char* err_text;
    const char* msgid;
};

struct imps_q_buddy_deleted {
    const char* jid;
    const char* fid;
    const char* mp;
    intptr_t reserved;
};

// The agent's fixed texts by index (any other index gives index 5).
const char* imps_agent_text(imps_agent* agent, int index);

imps_msg* imps_dorlan_session_send_text(imps_agent* agent, imps_dorlan_session* session, const char* xml);
imps_msg* imps_dorlan_session_send_auto_reply(imps_agent* agent, imps_dorlan_session* session, const char* xml);
imps_msg* imps_dorlan_session_send_cust_emotion_text(imps_agent* agent, imps_dorlan_session* session, int count,
                                                     const int32_t* kinds, const char* const* texts);
void imps_dorlan_session_send_nudge(imps_agent* agent, imps_dorlan_session* session, const char* style);
imps_msg* imps_dorlan_session_send_attachment(imps_agent* agent, imps_dorlan_session* session, const char* name,
                                              const char* mime, uint32_t size, const char* url, const char* body,
                                              const char* preview);
imps_msg* imps_dorlan_session_send_off_chat_message(imps_agent* agent, imps_dorlan_session* session,
                                                    const char* rich_text);

// A message into a temporary group ("code", "fl", "eid") or to a session's peer ("tl"); null without a peer.
iks* imps_chat_to_group(imps_agent* agent, imps_dorlan_session* session, ikstack* stack);
iks* imps_chat_to_peer(imps_agent* agent, imps_dorlan_session* session, ikstack* stack);
// Message builders: the addressing of a chat message into a session (the counter advanced, "fid" added).
iks* imps_chat_address(imps_agent* agent, imps_dorlan_session* session, ikstack* stack);
// Applies what a message tells of its sender's contact: "fl" to its pool (and its directory person's), "fid".
void imps_apply_sender_details(imps_agent* agent, imps_buddy_ref* ref, const char* fid, const char* fl);
// Applies and consumes the pending display colour (on the body when one is given) and style.
void imps_chat_apply_pending_style(imps_agent* agent, iks* stanza, iks* body);

// Rich text: an XML document whose root holds "font" elements with "body" children. A parsed element (the
// caller deletes it), or null when the text is not one.
iks* imps_richtext_parse(const char* text);
// Appends a "body" to the stanza from parts: kind 0 text, kind 1 an XML element; the body.
iks* imps_msg_body_from_parts(iks* stanza, int count, const int32_t* kinds, const char* const* texts);
// Sends the stanza, puts the rich text's elements in place of its "font" children and files it; the record,
// or null when it was not sent or filed.
imps_msg* imps_send_with_richtext(imps_agent* agent, iks* stanza, iks* rich);

}  // extern "C"

#include <string>

// The plain text of a rich text: the bodies of its fonts.
std::string imps_richtext_plain(iks* rich);

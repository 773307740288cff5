// SMS through the service's gateways ("sms.krvn" for the main login, "ean.krvn" for the PE login): sending to
// contacts, lists, clusters and phones, timing SMS kept on the gateway, and the gateway's answers.
#pragma once

#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_records.h"

extern "C" {

// Only pointers to this type are used below, so the incomplete type is enough and the message
// header need not be included.
struct imps_msg;

// The values are fixed one by one and leave gaps, so a new entry needs its own explicit number. A
// PE code cannot be computed from the main one: 31 to 33 pair with 57 to 59, an offset of 26, but
// 42 pairs with 60, an offset of 18.
enum {
    IMPS_NOTIFY_TIMING_SMS_QUERY_RESULT = 31,
    IMPS_NOTIFY_TIMING_SMS_DELETED = 32,
    IMPS_NOTIFY_TIMING_SMS_ADDED = 33,
    IMPS_NOTIFY_TIMING_SMS_QUERY_BY_MSGID_RESULT = 42,
    IMPS_NOTIFY_PE_TIMING_SMS_QUERY_RESULT = 57,
    IMPS_NOTIFY_PE_TIMING_SMS_DELETED = 58,
    IMPS_NOTIFY_PE_TIMING_SMS_ADDED = 59,
    IMPS_NOTIFY_PE_TIMING_SMS_QUERY_BY_MSGID_RESULT = 60,
    IMPS_NOTIFY_TIMING_SMS_MODIFY_SUCCESSED = 98,
    IMPS_NOTIFY_TIMING_SMS_LOCK_SUCCESSED = 99,
    IMPS_NOTIFY_TIMING_SMS_UNLOCK_SUCCESSED = 100,
    IMPS_NOTIFY_GROUP_SMS_RESPONSE = 103,
};

struct imps_q_timing_sms_added {
    const char* msgid;
    const char* timer;
    const char* smstype;
    const char* list;
    const char* body;
    const char* uuid;
    // A pointer-sized slot that holds its place in the layout; dropping it would move mplist for
    // code built against this struct.
    intptr_t reserved;
    const char* mplist;
};

struct imps_q_timing_sms_query {
    // Passed as text like the ids, not as a number, so it has to be parsed before any arithmetic.
    const char* page_size;
    const char* msgid;
    intptr_t reserved;
};

// The first five members match imps_q_timing_sms_added, but the sixth is mplist here and uuid
// there, so neither struct can be cast to the other. The texts are writable pointers, unlike the
// const ones in the notification structs.
struct imps_timing_sms_item {
    char* msgid;
    char* timer;
    char* smstype;
    char* list;
    char* body;
    char* mplist;
};

struct imps_q_timing_sms_by_msgid {
    const char* begin_time;  // the service gives none of the three texts: null
    const char* end_time;
    const char* page;
    // The only length given for items, so a loop over them has to stop here.
    int32_t count;
    imps_timing_sms_item* items;
};

struct imps_q_timing_sms_modified {
    const char* msgid;
    const char* timer;
    const char* list;
    const char* body;
    intptr_t reserved;
};

struct imps_q_group_sms_response {
    const char* list;
    const char* mplist;
    const char* body;
};

imps_msg* imps_send_sms(imps_agent* agent, const char* receiver, const char* rich_text, const char* timer,
                        const char* smstype, uint8_t cluster_visible);
// Unlike in the other sends, receiver is not const: pass a writable buffer rather than a literal.
imps_msg* imps_send_cust_emotion_sms(imps_agent* agent, char* receiver, const char* smstype, int count,
                                     const int32_t* kinds, const char* const* texts);
imps_msg* imps_dorlan_session_send_cluster_sms(imps_agent* agent, imps_dorlan_session* session, const char* text);
int imps_send_wappush(imps_agent* agent, const char* receiver, const char* name, const char* mime, uint32_t size,
                      const char* url);
imps_msg* imps_send_away_sms(imps_agent* agent, const char* text, const char* sender);
imps_msg* imps_pe_send_group_sms(imps_agent* agent, const char* list, const char* text, const char* smstype);
void imps_pe_send_timing_sms(imps_agent* agent, const char* list, const char* text, const char* timer,
                             const char* smstype, const char* uuid);
void imps_invite_mobile_friend(imps_agent* agent, const char* mp, const char* text);
void imps_recommend(imps_agent* agent, const char* number, const char* text);
void imps_set_sms_status(imps_agent* agent, int period);
void imps_query_timing_sms(imps_agent* agent);
void imps_pe_query_timing_sms(imps_agent* agent);
void imps_query_timing_sms_by_msgid(imps_agent* agent, const char* msgid);
void imps_pe_query_timing_sms_by_msgid(imps_agent* agent, const char* msgid);
void imps_delete_timing_sms(imps_agent* agent, const char* msgid);
void imps_pe_delete_timing_sms(imps_agent* agent, const char* msgid);
// These ids are numbers, while the timing calls around this one name a message by its msgid text;
// the two are not interchangeable.
void imps_cancel_sms_timer(imps_agent* agent, const uint32_t* ids, int count);
void imps_set_timingsms_modify(imps_agent* agent, const char* msgid, const char* list, const char* body,
                               const char* timer, const char* timingsms);
void imps_set_timingsms_lock(imps_agent* agent, const char* msgid, int lock);
// Incoming "sms" messages: a timing-SMS announcement (0 when taken, -1 otherwise) and a group-SMS answer
// (1 when taken).
int imps_agent_jrcv_timing_sms_added(imps_agent* agent, imps_packet* pak);
int imps_agent_jrcv_groupsms_response(imps_agent* agent, imps_packet* pak);
// Both list conversions take writable text without its capacity, so the caller has to pass a
// buffer of its own and not a literal.
void imps_sms_list_to_nomp(imps_agent* agent, char* list);
void imps_sms_list_from_nomp(char* list);
void imps_insert_children(iks* element, iks* tree);

}  // extern "C"

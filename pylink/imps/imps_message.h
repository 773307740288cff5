// imps_msg: one message the agent received or sent, the parser that builds it from a message stanza, the step
// that files it, and the accessors the host reads it with.
#pragma once

#include "pylink/imps/imps_agent.h"

#include <cstdint>

extern "C" {

struct imps_url;

// MessageType.
enum {
    IMPS_MSG_UNKNOWN = 0,
    IMPS_MSG_TEXT = 1,
    IMPS_MSG_HYPERTEXT = 2,
    IMPS_MSG_AMR_AUDIO = 3,
    IMPS_MSG_GSM160_AUDIO = 4,
    IMPS_MSG_QCELP_AUDIO = 5,
    IMPS_MSG_MP3_AUDIO = 6,
    IMPS_MSG_GIF_PIC = 7,
    IMPS_MSG_PNG_PIC = 8,
    IMPS_MSG_JPEG_PIC = 9,
    IMPS_MSG_UNCOMPLETE_AUDIO = 10,
    IMPS_MSG_COMPLETE_AUDIO = 11,
    IMPS_MSG_M3GP_VIDEO = 12,
    IMPS_MSG_MP4_VIDEO = 13,
    IMPS_MSG_BMP_PIC = 14,
    IMPS_MSG_TEXT_FILE = 15,
    IMPS_MSG_WBMP_PIC = 16,
    IMPS_MSG_WAV_AUDIO = 17,
    IMPS_MSG_MID_AUDIO = 18,
};

// MessageFlag bits.
enum : uint32_t {
    IMPS_MF_SEND = 0x1,
    IMPS_MF_CHAT = 0x2,
    IMPS_MF_READ = 0x4,
    IMPS_MF_GROUPCHAT = 0x8,
    IMPS_MF_CHANNEL = 0x10,
    IMPS_MF_CAST = 0x20,
    IMPS_MF_CLUSTER = 0x40,
    IMPS_MF_CCMGROUP = 0x80,
    IMPS_MF_SHOW = 0x100,
    IMPS_MF_QSYSTEM = 0x200,
    IMPS_MF_QSMS = 0x400,
    IMPS_MF_QATTACHMENT = 0x800,
    IMPS_MF_QPOC = 0x1000,
    IMPS_MF_QTGCHAT = 0x2000,
    IMPS_MF_FILE_TRANSFER = 0x4000,
    IMPS_MF_CLUSTER_CHAT = 0x8000,
    IMPS_MF_NUDGE = 0x10000,
    IMPS_MF_CLUSTER_SMS = 0x20000,
    IMPS_MF_AUTO_REPLY = 0x40000,
    IMPS_MF_REMIND = 0x80000,
    IMPS_MF_QTIMING_SMS = 0x100000,
    IMPS_MF_QGROUP_SMS = 0x200000,
    IMPS_MF_CORP = 0x400000,
    IMPS_MF_QOFFCHAT = 0x800000,
};

enum {
    IMPS_MSG_SID_SIZE = 16,
    IMPS_MSG_MAX_FIELDS = 64,      // fields per receiver list
    IMPS_MSG_MAX_ID = 255,         // longer receiver ids are dropped
    IMPS_MSG_NO_CHATROOM = 65535,
    IMPS_FT_MAX_HEX = 8190,        // hex characters of received file-transfer data
};

// Control item of a file-transfer message.
struct imps_q_filetransfer_info_t {
    char* ftid;
    char* source_public;
    char* source_private;
    int32_t source_port;
    char* action;
    int32_t seqid;
    uint8_t* data;
    int32_t data_len;
    int32_t next_seqid;
    int32_t last_sent;
};

struct imps_msg_receiver {
    char* id;
    uint8_t result;
};

struct imps_msg {
    uint8_t loaded;
    uint8_t type;
    uint8_t client_type;
    uint16_t size;
    uint16_t ptt_message_id;
    uint32_t flag;
    char* link;
    int32_t thread;
    uint32_t ptt_session_id;
    char* sender_nickname;
    char* sender_fid;
    char* sender_pvalue;
    char* sender_user_id;
    char* member_sender_id;
    char* code;
    char* text;
    char* display_color;
    uint32_t send_time;
    uint32_t receive_time;
    int32_t receiver_count;
    uint16_t chatroom_index;
    imps_msg_receiver* receivers;
    char* display_style;
    char* peer_id;
    char* xoob_head;
    char* xoob_body;
    char* xoob_url;
    char* xoob_name;
    char* xoob_mime;
    int32_t xoob_size;
    int32_t router_error;
    char* router_err_code;
    char* router_err_desc;
    imps_q_filetransfer_info_t* ft_info;
    char* preview;
    iks* ext;
    char sid[IMPS_MSG_SID_SIZE];
    uint8_t by_sms;
    imps_agent* agent;  // the agent whose holder filed the record (null for loose records)
};

// Splits text at sep: the start offsets of at most max fields go to starts; returns the field count. A separator
// that ends the text starts no field.
int imps_split(const char* text, char sep, int max, uint16_t* starts);

uint8_t imps_media_type_from_ext(const char* ext);
imps_msg* imps_msg_parse(imps_agent* agent, imps_packet* pak, imps_url* url);
int imps_msg_is_cluster_packet(imps_agent* agent, imps_packet* pak);
int imps_msg_out_of_window(imps_packet* pak);
void imps_msg_set_times(imps_msg* msg, imps_packet* pak);
imps_msg* imps_agent_store_packet(imps_agent* agent, imps_packet* pak, imps_url* url);
void imps_msg_destroy(imps_msg* msg);
void imps_parse_ft_control(imps_msg* msg, imps_packet* pak);

uint32_t imps_msg_set_flag(imps_msg* msg, uint32_t bits);
void imps_msg_set_link(imps_msg* msg, const char* text);
void imps_msg_set_client_type(imps_msg* msg, uint8_t type);
void imps_msg_set_sender_user_id(imps_msg* msg, const char* text);
const char* imps_msg_get_session_id(const imps_msg* msg);
const char* imps_msg_get_other_receiver_user_id(imps_agent* agent, const imps_msg* msg, int i);
int imps_msg_get_other_receiver_result(imps_agent* agent, const imps_msg* msg, int i);
const char* imps_msg_get_other_receiver_name(imps_agent* agent, const imps_msg* msg, int i);
const char* imps_msg_get_sender_name(imps_agent* agent, const imps_msg* msg);
const char* imps_msg_get_local_link(imps_agent* agent, const imps_msg* msg);
const char* imps_msg_get_ext_kind(const imps_msg* msg);
const char* imps_msg_get_ext_attrib(const imps_msg* msg, const char* child, const char* attribute);
const char* imps_msg_get_source_name(const imps_msg* msg);
int imps_msg_is_related_to(imps_agent* agent, const imps_msg* msg, const imps_buddy_ref* contact);
imps_msg* imps_msg_store(imps_agent* agent, imps_msg* msg);

uint8_t imps_msg_get_type(const imps_msg* msg);
uint32_t imps_msg_get_flag(const imps_msg* msg);
const char* imps_msg_get_link(const imps_msg* msg);
uint16_t imps_msg_get_size(const imps_msg* msg);
const char* imps_msg_get_sender_user_id(const imps_msg* msg);
const char* imps_msg_get_sender_nickname(const imps_msg* msg);
const char* imps_msg_get_cluster_member_nickname(const imps_msg* msg);
const char* imps_msg_get_cluster_member_sender_id(const imps_msg* msg);
const char* imps_msg_get_text(const imps_msg* msg);
uint32_t imps_msg_get_send_time(const imps_msg* msg);
uint32_t imps_msg_get_receive_time(const imps_msg* msg);
int imps_msg_get_receiver_count(const imps_msg* msg);
const char* imps_msg_get_xoob_mime(const imps_msg* msg);
uint8_t imps_msg_get_client_type(const imps_msg* msg);
uint8_t imps_msg_get_by_sms(const imps_msg* msg);

// Inbox access through the agent (list 0).
int imps_get_message_count(imps_agent* agent);
imps_msg* imps_get_message_by_index(imps_agent* agent, int i);
int imps_remove_message_by_index(imps_agent* agent, int i);
int imps_msg_find_index(imps_agent* agent, const imps_msg* msg);
void imps_clear_selection(imps_agent* agent);

// The domain part of an address (after "@", or the whole text without one) equals domain, case-insensitively;
// for the bare service domain "krvn" also one of its sub-domains.
int imps_jid_domain_is(const char* jid, const char* domain);

}  // extern "C"

// imps_agent: everything of one login of one user. The host creates the record, sets its callbacks and user
// pointer, feeds received bytes (imps_agent_jparse) and timer ticks (imps_timer_execute), and destroys it. The
// agent owns no thread, socket or clock; every callback runs synchronously on the host's calling thread.
#pragma once

#include "pylink/imps/imps_array.h"
#include "pylink/imps/imps_lzw.h"
#include "pylink/imps/imps_params.h"
#include "pylink/imps/imps_records.h"

#include <iksemel.h>

#include <cstdint>

extern "C" {

struct imps_agent;
struct imps_buddylist;
struct imps_buddy_ref;
struct imps_ent_buddy;
struct imps_msg;
struct imps_inbox;
struct imps_url;
struct imps_vcard;
struct imps_audio_cache;
struct imps_sesslist;
struct imps_rule_filter;
struct imps_clusterlist;
struct imps_chatrooms;
struct imps_features;
struct imps_cluster;
struct imps_search_result;
struct imps_ecard;

// A received stanza with the agent's own type, subtype and show codes (built on the stanza's memory stack).
enum {
    IMPS_PAK_NONE = 0,
    IMPS_PAK_MESSAGE = 1,
    IMPS_PAK_PRESENCE = 2,
    IMPS_PAK_IQ = 3,
    IMPS_PAK_S10N = 4,
};
enum {
    IMPS_TYPE_NONE = 0,
    IMPS_TYPE_ERROR = 1,
    IMPS_TYPE_CHAT = 2,
    IMPS_TYPE_REMIND = 15,
    IMPS_TYPE_OFFCHAT = 16,
    IMPS_TYPE_GET = 17,
    IMPS_TYPE_SET = 18,
    IMPS_TYPE_RESULT = 19,
    IMPS_TYPE_SUBSCRIBE = 20,
    IMPS_TYPE_SUBSCRIBED = 21,
    IMPS_TYPE_UNSUBSCRIBE = 22,
    IMPS_TYPE_UNSUBSCRIBED = 23,
    IMPS_TYPE_PROBE = 24,
    IMPS_TYPE_AVAILABLE = 25,
};

struct imps_packet {
    iks* x;
    iksid* from;
    iks* query;
    char* ns;
    char* id;
    int type;
    int subtype;
    int show;
};

// A stanza handler returns 1 when it consumed the packet.
typedef int (*imps_packet_handler)(void* user, imps_packet* pak);

struct imps_filter_entry {
    int type;  // 0 ends the table
    int subtype;
    const char* sender;  // fragment of the sender's partial address, or null for any sender
    const char* ns;
    imps_packet_handler handler;
    void* user;
};
enum { IMPS_FILTER_ENTRIES = 30 };

// Host callbacks; the last argument of each is the agent's user_data.
typedef void (*imps_debug_cb)(int8_t level, const char* text, int length, void* user);
typedef int (*imps_send_message_cb)(const char* host, int port, intptr_t tag, const char* bytes, int length,
                                    void* user);
typedef void (*imps_buddylist_cb)(imps_buddylist* list, void* user);
typedef void (*imps_presence_status_cb)(uint8_t show, uint8_t old_show, uint32_t mask, uint32_t value,
                                        const imps_buddy_ref* buddy, void* user);
typedef void (*imps_ent_presence_status_cb)(uint8_t show, uint8_t old_show, uint32_t mask,
                                            const imps_ent_buddy* buddy, void* user);
typedef void (*imps_s2c_error_cb)(const char* service, uint32_t code, const char* message, void* user);
typedef void (*imps_status_changed_cb)(uint8_t service, uint8_t status, uint8_t origin, void* user);
typedef void (*imps_dispatch_cb)(int kind, int result, const char* ip, uint16_t port, void* user);
typedef void (*imps_s2c_message_cb)(const imps_msg* msg, void* user);
typedef void (*imps_audio_message_cb)(const imps_msg* msg, const char* bytes, int length, uint16_t packet,
                                      void* user);
typedef void (*imps_notification_cb)(int type, void* data, void* user);
typedef void (*imps_http_jparse_done_cb)(void* user);
typedef void (*imps_chatroom_update_cb)(int room, void* user);

// Notification types raised in this layer (the host's NotificationType).
enum {
    IMPS_NOTIFY_PWD_CHANGED = 1,
    IMPS_NOTIFY_PHONEBOOK_BACKUP = 4,
    IMPS_NOTIFY_OUT_CALL = 10,
    IMPS_NOTIFY_SERVER_TIME = 102,
};

// One HTTP request: data (NUL-terminated), length and capacity.
struct imps_http_slot {
    char* data;
    int32_t length;
    int32_t capacity;
};

// Stanzas waiting for the next request, behind a 512-byte reserve into which the header is written.
struct imps_http_buffer {
    char* data;
    int32_t capacity;
    int32_t length;
    int32_t empty;
    imps_agent* agent;
};

struct imps_http_request_queue {
    imps_http_slot* slots;
    uint8_t capacity;
    uint8_t count;
    uint8_t head;
    uint8_t tail;
};

struct imps_timer {
    uint32_t start;
    uint16_t enabled;
    int16_t interval;
    void (*callback)(void*);
    void* argument;
};

struct imps_agent {
    // Host-provided identity and client description. Texts are owned (imps_str_set) and may be null.
    char* dispatcher_host;
    uint32_t dispatcher_port;
    char* server_host;
    uint16_t server_port;
    char* voice_server_host;
    uint16_t voice_server_port;
    char* domain_name;
    char* client_source;
    char* client_version;
    char* user_agent;
    char* client_type;
    char* md5pass;
    char* v4_domain;
    char* proxy_authorization;
    char* msg_style;
    char* msg_color;

    // Identity returned by navigation and login.
    char* jid;
    char* fid;
    char* mp;
    char* login_name;
    char* password;
    char* new_password;
    char* ptype;
    char* self_pool;
    char* pe_self_pool;
    char* ssic;
    char* auth_token;
    char* ssiurl;
    char* eid;
    uint8_t personal;
    int32_t corp_pmt;
    char* client_ip;
    char* sid;
    char* sid_update;
    iks* dispatch_tree;
    uint8_t dispatch_kind;
    uint8_t roster_received;
    // Ids of our authentication and password-change requests; only answers carrying them count.
    char* auth_request_id;
    char* password_request_id;
    // 1 once the answer to our authentication request was a result.
    uint8_t authenticated;

    // Service status. The status byte of service 3 is the same storage as `device`.
    const char* im_service_names[4];
    union {
        uint8_t im_status[4];
        struct {
            uint8_t im_status_pad_[3];
            uint8_t device;
        };
    };
    uint8_t initial_presence;
    uint8_t current_status;
    uint8_t stream_open;
    uint8_t login_month;
    uint8_t login_day;

    uint32_t random_id;
    uint16_t msg_counter;
    char session_key[64];

    // Transport state.
    intptr_t stream_tag;
    intptr_t datagram_tag;
    uint32_t use_http;
    uint32_t timer_interval;
    uint32_t idle_ticks;
    uint32_t ticks;
    uint32_t http_sequence;
    uint32_t logging_out;
    uint32_t awaiting_dispatch;
    uint32_t auth_pending;
    uint32_t http_hold;
    int32_t http_sent_tick;
    int32_t http_timeout_ticks;
    int32_t http_content_length;
    int32_t http_remaining;
    uint8_t http_answer_failed;  // the answer in progress has a non-2xx status: its body is skipped
    imps_http_buffer* http_buffer;
    imps_http_request_queue* http_queue;
    imps_http_slot http_current;
    uint8_t http_encryption;
    uint8_t server_authorization;
    uint8_t http_answer_encrypted;
    uint8_t key_ready;
    char client_key[33];
    uint8_t key_table1[12];
    uint8_t key_table2[11];
    uint8_t key_table3[16];
    uint8_t* http_cipher_buffer;
    int32_t http_cipher_capacity;
    int32_t http_cipher_length;
    uint8_t cipher_carry[128];
    int32_t cipher_carry_length;
    uint8_t lzw_enabled;
    imps_lzw* lzw_encoder;
    imps_lzw* lzw_decoder;
    uint8_t* lzw_out;
    uint8_t* lzw_in;
    uint8_t* lzw_frame;
    int32_t lzw_frame_fill;
    uint16_t stanza_count;
    imps_timer voice_timer;

    // Parser and memory.
    iksparser* parser;
    iksparser* retired_parser;  // replaced while it was parsing; freed when that parse returns
    int32_t parse_depth;
    int64_t stanza_bytes;  // bytes fed since the last complete stanza
    uint8_t stream_failed;  // a fatal framing or XML error ended the received stream; input is dropped until reset
    imps_rule_filter* filter;
    imps_rule_filter* retired_filter;
    imps_filter_entry filters[IMPS_FILTER_ENTRIES];
    ikstack* stack;
    ikstack* stack2;
    ikstack* pool;
    imps_array blocks;
    iks* buddyadd_template;
    iks* xcfg_tree;
    void* user_data;

    // Host callbacks (null ones are skipped).
    imps_debug_cb cb_debug;
    imps_send_message_cb cb_send_message;
    imps_buddylist_cb cb_prepare_update_buddylist;
    imps_buddylist_cb cb_update_buddylist;
    imps_presence_status_cb cb_presence_status;
    imps_ent_presence_status_cb cb_ent_presence_status;
    imps_s2c_error_cb cb_s2c_error;
    imps_status_changed_cb cb_status_changed;
    imps_dispatch_cb cb_dispatch;
    imps_s2c_message_cb cb_s2c_message;
    imps_audio_message_cb cb_audio_message;
    imps_notification_cb cb_notification;
    imps_http_jparse_done_cb cb_http_jparse_done;

    // Service features (imps_features.cpp creates and frees them): the chatroom list with the host's room
    // callback, and the state of IVR calls, the PE account, the secretary and the tab bar.
    imps_chatrooms* chatrooms;
    imps_chatroom_update_cb cb_chatroom_update;
    imps_features* features;

    // Contact model (imps_models.cpp creates and frees it): both contact lists, the list-2 jid index, the group
    // maps used while a roster is filed, list versions, strangers, detached contacts, pending card jids, the
    // PE cluster category names, sessions and the three enterprise directories with their versions.
    imps_contacts* contacts;
    imps_contacts* pe_contacts;
    imps_ex_intmap* group_maps[2];
    char* group_version;
    char* roster_version;
    char* roster_rversion;
    char* pe_group_version;
    char* pe_roster_version;
    imps_buddy_ref* strangers;
    imps_buddy_ref* detached;
    imps_array pending_jids;
    imps_dorlan_session* sessions;
    imps_ent_contacts* ent_contacts;
    imps_ent_contacts* cnt_contacts;
    imps_ent_contacts* ctm_contacts;
    imps_ent_buddy* loose_ent_buddies;
    char* ent_dept_version;
    char* ent_dept_pversion;
    char* ent_emp_version;
    char* ent_emp_eversion;
    char* to_other_pmt_version;
    char* to_self_pmt_version;
    char* cnt_dept_version;
    char* cnt_emp_version;
    char* ctm_group_version;
    char* ctm_roster_version;
    uint8_t ent_info_complete;
    imps_permission ent_global_permission;
    imps_glbpower glbpower;
    char* pe_jid;
    uint8_t card_awaited;
    uint8_t add_strangers;
    uint8_t stranger_added;
    // Own presence values (imps_set_capability); the status text sent with them is params.xshow.
    uint32_t capability;
    uint32_t max_file_size;
    const imps_msg* reply_related;  // the message a reply relates to (kept, not read)
    uint8_t reply_kind;
    char reply_area[1024];
    uint8_t voice_flag;

    // Messages: the inbox, the media link work record, the result buffer of imps_msg_get_local_link, the
    // 32-bit message id counter, the current voice message id and the refuse-strangers setting.
    imps_inbox* inbox;
    imps_url* upload_url;
    char upload_base_url[256];  // where attachments are uploaded, ending in "/"

    char local_link[256];
    uint32_t message_id_counter;
    uint16_t voice_message_id;
    uint8_t refuse_strangers;
    // The user's own cards of both client types (owned texts).
    imps_vcard* self;
    imps_vcard* pe_self;
    // Voice messages: the caches of both directions, the download queue, the voice peer of the running download
    // and the speech being sent (the session whose end link must still be sent).
    imps_audio_cache* audio_recv_cache;
    imps_audio_cache* audio_send_cache;
    imps_sesslist* audio_sessions;
    char voice_peer_ip[16];
    uint16_t voice_peer_port;
    uint32_t voice_sequence_id;
    uint16_t speech_message_id;
    uint32_t ptt_sequence;
    uint8_t speech_frames[320];
    uint16_t speech_frame_count;
    uint16_t speech_fill;
    uint16_t speech_result;
    imps_dorlan_session* speech_session;

    // Clusters, cards, searches, phrases and permissions: both cluster lists, both parameter records (the PE
    // category list is pe_params.pe_extra), the work area of the file loaders, and the address of the last PE
    // cluster reported as dismissed.
    imps_clusterlist* clusters;
    imps_clusterlist* pe_clusters;
    imps_params params;
    imps_params pe_params;
    uint8_t file_work[1024];
    char* last_dismissed;
    // The enterprise clusters of the last main cluster search answer (newest first) and their address map.
    imps_cluster* ent_clusters;
    imps_ex_strmap* ent_cluster_map;
    // Cards: the callback of the card request in flight, the addresses whose probe is in flight (owned texts,
    // bounded), the portrait address last built and the own-portrait flag kept for the host.
    void (*cb_update_vcard)(imps_vcard* card, void* user);
    imps_array probes;
    char* portrait_url;
    uint8_t self_portrait_changed;
    // Searches: the one-shot callback of the cluster search in flight with its request id (owned) and family
    // (main or PE); the chain of the last phonebook answer (in stack2).
    int (*cb_update_search_result)(imps_search_result* result, void* user);
    char* search_request_id;
    uint8_t search_family;
    imps_ecard* ecards;
};

// Lifecycle (records, callbacks, host texts).
int imps_agent_init(imps_agent** out, void* unused = nullptr);
void imps_agent_destroy(imps_agent* agent);
void imps_agent_set_user_data(imps_agent* agent, void* user);
void imps_agent_set_debug_cb(imps_agent* agent, imps_debug_cb cb);
void imps_agent_set_http_jparse_done_cb(imps_agent* agent, imps_http_jparse_done_cb cb);
void imps_agent_set_send_message_cb(imps_agent* agent, imps_send_message_cb cb);
void imps_agent_set_notification_cb(imps_agent* agent, imps_notification_cb cb);
void imps_agent_set_s2c_error_cb(imps_agent* agent, imps_s2c_error_cb cb);
void imps_agent_set_presence_status_cb(imps_agent* agent, imps_presence_status_cb cb);
void imps_agent_set_status_changed_cb(imps_agent* agent, imps_status_changed_cb cb);
void imps_agent_set_s2c_message_cb(imps_agent* agent, imps_s2c_message_cb cb);
void imps_agent_set_audio_message_cb(imps_agent* agent, imps_audio_message_cb cb);
void imps_agent_set_ent_presence_status_cb(imps_agent* agent, imps_ent_presence_status_cb cb);
void imps_agent_set_dispatch_cb(imps_agent* agent, imps_dispatch_cb cb);
void imps_agent_set_prepare_update_buddylist_cb(imps_agent* agent, imps_buddylist_cb cb);
void imps_agent_set_update_buddylist_cb(imps_agent* agent, imps_buddylist_cb cb);
int imps_login(imps_agent* agent, const char* password, uint8_t initial_presence);
int imps_logout(imps_agent* agent);
int imps_set_remote_addr(imps_agent* agent, const char* host, uint16_t port);
void imps_set_dispatcher(imps_agent* agent, const char* host, uint32_t port);
void imps_agent_set_domain_name(imps_agent* agent, const char* text);
void imps_agent_set_client_source(imps_agent* agent, const char* text);
void imps_agent_set_dispatch_args(imps_agent* agent, const char* user_agent, const char* client_version,
                                  const char* client_type);
void imps_set_md5_pass(imps_agent* agent, const char* text);
int imps_set_v4_domain(imps_agent* agent, const char* text);
void imps_set_msg_display_style(imps_agent* agent, const char* text);
int imps_set_msg_display_color(imps_agent* agent, const char* text);
uint8_t imps_agent_get_status(const imps_agent* agent, uint8_t service);
void imps_agent_set_status(imps_agent* agent, uint8_t service, uint8_t status);
void imps_agent_set_current_status(imps_agent* agent, uint8_t status);
// Raises cb_debug (level 'p') and the process-wide debug sink with one step text.
void imps_agent_log(imps_agent* agent, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The agent's stanza stack, emptied for a new request.
ikstack* imps_agent_fresh_stack(imps_agent* agent);

// Transport.
void imps_use_http_transport(imps_agent* agent, bool on);
void imps_use_http_encryption(imps_agent* agent, bool on);
int imps_use_tcp_lzw_compression(imps_agent* agent, bool on);
void imps_use_server_authorization(imps_agent* agent, bool on);
void imps_set_http_proxy_authorization(imps_agent* agent, const char* text);
void imps_set_timer_interval(imps_agent* agent, uint32_t seconds);
// Sends one stanza (kind 2 marks the authentication request). Over HTTP 0 means buffered or queued; -1 means
// the request queue is full and the stanza was not taken.
int imps_agent_send(imps_agent* agent, int kind, iks* stanza);
int imps_agent_http_flush(imps_agent* agent);
int imps_agent_stream_send_hook(imps_agent* agent, intptr_t tag, const char* text, int length);
int imps_agent_send_raw(imps_agent* agent, const char* bytes, int length);
int imps_get_cache(imps_agent* agent);
int imps_timer_execute(imps_agent* agent);
void imps_agent_make_key(imps_agent* agent, const char* seed);

imps_http_buffer* imps_http_buffer_create(int capacity);
void imps_http_buffer_set_agent(imps_http_buffer* buffer, imps_agent* agent);
int imps_http_buffer_append(imps_http_buffer* buffer, const char* bytes, int n);
void imps_http_buffer_reset(imps_http_buffer* buffer);
// Writes the request header in front of the buffered body; returns the start of the request (its length is
// written to *length), or null when it cannot be built.
char* imps_http_buffer_wrap(imps_http_buffer* buffer, const char* extra_header, int encrypt, int* length);
void imps_http_buffer_free(imps_http_buffer* buffer);

imps_http_request_queue* imps_http_request_queue_create(int n);
void imps_http_request_queue_clear(imps_http_request_queue* queue);
void imps_http_request_queue_free(imps_http_request_queue* queue);
int imps_http_request_queue_is_empty(const imps_http_request_queue* queue);
int imps_http_request_queue_is_full(const imps_http_request_queue* queue);
int imps_http_request_queue_push(imps_http_request_queue* queue, const char* bytes, int n);
imps_http_slot* imps_http_request_queue_pop(imps_http_request_queue* queue);
int imps_http_request_queue_contains(const imps_http_request_queue* queue, const char* text);
int imps_http_request_copy(imps_http_slot* slot, const char* bytes, int n);

void imps_timer_start(imps_timer* timer, int seconds, void (*callback)(void*), void* argument);
void imps_timer_tick(imps_timer* timer);
void imps_timer_stop(imps_timer* timer);
void imps_timer_restart(imps_timer* timer);

// Reception and dispatch.
void imps_agent_jparse(imps_agent* agent, const char* bytes, int length);
int imps_agent_init_iks_parser(imps_agent** ref);
void imps_agent_free_iks_parser(imps_agent* agent);
int imps_agent_reinit_iks_parse(imps_agent* agent);
void imps_agent_reset_parser(imps_agent* agent);
int imps_agent_jstream(void* agent, int type, iks* node);
void imps_handle_core(imps_agent* agent, int type, iks* node);
imps_packet* imps_packet_new(iks* node);
int imps_agent_filter_init(imps_agent* agent);
void imps_agent_filter_set(imps_agent* agent, int index, int type, int subtype, const char* sender, const char* ns,
                           imps_packet_handler handler, void* user);
// Index of the first own filter entry that matches, or -1.
int imps_agent_filter_find(const imps_agent* agent, const imps_packet* pak);
int imps_agent_filter(imps_agent* agent, imps_packet* pak);
int imps_agent_jrcv_presence(void* agent, imps_packet* pak);
// 2 for an address of the personal (PE) account, else 1 (imps_lookup.cpp).
int imps_jid_client_type(const char* jid);
// Concatenated XML of the stanza's font, directimgobject and object children (a new text), or null.
char* imps_msg_get_richtext(imps_agent* agent, const imps_packet* pak);

// Stanza builders on a stack the caller emptied (imps_agent_fresh_stack).
iks* imps_make_msg(int subtype, const char* to, const char* body, ikstack* stack);
iks* imps_make_s10n(int subtype, const char* to, const char* status, ikstack* stack);
iks* imps_make_pres(int status, const char* text, ikstack* stack);
iks* imps_make_iq(int subtype, const char* ns, ikstack* stack);
const char* imps_show_text(int code);

// Navigation and login.
int imps_agent_jsnd_gd_dispatch(imps_agent* agent, const char* fid, const char* mp, const char* password,
                                const char* type, const char* calling_line_id);
int imps_pd_dispatch(imps_agent* agent, const char* type);
void imps_calc_md5pass(const char* salt, const char* password, char out[49]);
int imps_agent_jrcv_dispatch_response(imps_agent* agent, const char* text, int length);
int imps_agent_jsnd_connect_request(imps_agent* agent, const char* password);
int imps_agent_jsnd_openstream(imps_agent* agent);
int imps_agent_jsnd_connect_request_after_got_2stream(imps_agent* agent);
int imps_agent_jsnd_disconnect(imps_agent* agent);
int imps_set_my_password(imps_agent* agent, const char* new_password, const char* old_password);
int imps_get_server_time(imps_agent* agent);
int imps_agent_jrcv_servertime(void* agent, imps_packet* pak);
// Writes the unregister request into out (size bytes); its length, or 0 when it cannot be built or does not fit.
int imps_get_unreg_quillo_reuest(imps_agent* agent, const char* type, const char* password, char* out, int size);

int imps_get_dispatched_result(const imps_agent* agent);
int imps_get_dispatched_need_register(const imps_agent* agent);
int imps_get_dispatched_quillo_status(const imps_agent* agent);
int imps_get_dispatched_quillo_firsttime(const imps_agent* agent);
const char* imps_get_dispatched_reg_info(const imps_agent* agent);
const char* imps_get_dispatched_reg_url(const imps_agent* agent);
const char* imps_get_dispatched_unreg_info(const imps_agent* agent);
const char* imps_get_dispatched_unreg_url(const imps_agent* agent);
int imps_get_dispatched_upgrade_force_flag(const imps_agent* agent);
int imps_get_dispatched_upgrade(const imps_agent* agent);
const char* imps_get_dispatched_upgrade_notice(const imps_agent* agent, int index);
const char* imps_get_dispatched_system_notice(const imps_agent* agent, int index);
const char* imps_get_dispatched_upgrade_info(const imps_agent* agent);
const char* imps_get_dispatched_upgrade_url(const imps_agent* agent);
const char* imps_get_dispatched_upgrade_value(const imps_agent* agent, const char* name);
const char* imps_get_dispatched_config_value(const imps_agent* agent, const char* name);
const char* imps_get_dispatched_im_sinfo_value(const imps_agent* agent, const char* name);
const char* imps_get_dispatched_audio_value(const imps_agent* agent, const char* name);
// The <error> text; *code from its "code" attribute; with code 404 the root's regurl is copied into url_buffer
// (url_size bytes, cut to fit).
const char* imps_get_dispatched_error(const imps_agent* agent, int* code, char* url_buffer, int url_size);
const char* imps_get_xcfg_setportrait(const imps_agent* agent);
const char* imps_get_xcfg_unregurl(const imps_agent* agent);
int imps_get_xcfg_servicematch(const imps_agent* agent);
const char* imps_get_xcfg_cookie(const imps_agent* agent);
void imps_set_xcfg_cookie(imps_agent* agent, const char* text);
const char* imps_get_dispatched_fid(const imps_agent* agent);
const char* imps_get_dispatched_mp(const imps_agent* agent);
const char* imps_get_dispatched_id(const imps_agent* agent);
int imps_xcfg_has_value(const imps_agent* agent, const char* text);

}  // extern "C"

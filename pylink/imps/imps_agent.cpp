/*
 * Creates, configures, logs in and tears down an agent, the one struct that holds the connection,
 * login, contact and cipher state. imps_agent_init has to succeed before the setters or imps_login
 * are used; the setters fill in hosts, texts and callbacks, and imps_login clears what the last
 * session left before it asks for a connection. Status changes are stored first and then reported
 * to the host with its user_data. imps_agent_destroy releases what the agent owns in a fixed
 * order, and the pointer is dead afterwards.
 */
#include "pylink/imps/imps_agent.h"

#include "pylink/imps/imps_handlers.h"
#include "pylink/imps/imps_contacts.h"
#include "pylink/imps/imps_audio.h"
#include "pylink/imps/imps_card_request.h"
#include "pylink/imps/imps_cluster.h"
#include "pylink/imps/imps_cluster_msg.h"
#include "pylink/imps/imps_inbox.h"
#include "pylink/imps/imps_voice.h"
#include "pylink/imps/imps_media_url.h"
#include "pylink/imps/imps_features.h"
#include "pylink/imps/imps_models.h"
#include "pylink/imps/imps_settings.h"
#include "pylink/imps/imps_util.h"
#include "pylink/imps/imps_vcard.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

namespace {

// A session key of one character until a voice link sets its own.
constexpr char kInitialSessionKey[] = "0";

// The text goes in as an argument, not as the format, so a percent sign in it is harmless.
void InitLog(const char* text) { imps_debug("%s", text); }

// Text fields may be refused at this length: no value the service or host uses comes near it.
constexpr size_t kMaxHostText = 4096;

// Null empties the field, while an empty text is passed on and stored as a value.
void SetOwned(char** holder, const char* text) {
    if (text == nullptr) {
        imps_str_free(holder);
        return;
    }
    imps_str_set(holder, text);
}

}  // namespace

extern "C" {

void imps_agent_log(imps_agent* agent, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) {
        return;
    }
    // vsnprintf returns the length the full text would have had. For 300 characters the buffer
    // holds 255 and a terminator, so the callback must be told 255.
    if (n > 255) {
        n = 255;
    }
    imps_debug("%s", text);
    // A null agent still gets its line into imps_debug. The text lives on this function's stack,
    // so a callback that needs it later has to copy it.
    if (agent != nullptr && agent->cb_debug != nullptr) {
        agent->cb_debug('p', text, n, agent->user_data);
    }
}

// Deleting the old stack frees everything allocated from it, so no pointer from an earlier call
// may be used after this one. The new stack can be null when memory is short.
ikstack* imps_agent_fresh_stack(imps_agent* agent) {
    if (agent->stack != nullptr) {
        iks_stack_delete(agent->stack);
    }
    agent->stack = iks_stack_new(4096, 4096);
    return agent->stack;
}

// Builds the agent in stages and stops at the first one that fails. On failure *out may already
// point to a partly built agent, because nothing is freed here; only a return of 0 means the agent
// is ready for use.
int imps_agent_init(imps_agent** out, void* /*unused*/) {
    if (out == nullptr) {
        return -1;
    }
    InitLog("imps_agent_init start\n");
    *out = static_cast<imps_agent*>(imps_malloc(sizeof(imps_agent)));
    imps_agent* agent = *out;
    imps_debug("imps_agent_init malloc agent %p\n", static_cast<void*>(agent));
    if (agent == nullptr) {
        return -1;
    }
    InitLog("imps_agent_init zero agent\n");
    InitLog("imps_agent_init init voice_sequence_id\n");
    InitLog("imps_agent_init imps_srand\n");
    // srand reseeds the generator of the whole process, so other users of rand() are affected by
    // each new agent.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    agent->timer_interval = 5;
    // Both numbers start anywhere from 0 to 65,535: the mask and the 16-bit cast each keep the low
    // half, so 0x12345678 would give 0x5678.
    agent->random_id = static_cast<uint32_t>(std::rand()) & 0xFFFF;
    agent->msg_counter = static_cast<uint16_t>(std::rand());
    InitLog("imps_agent_init init im status\n");
    // The names are string literals, which is why destroy does not free them. There are four,
    // matching the services 0 to 3 that the status functions accept.
    agent->im_service_names[0] = "krvn";
    agent->im_service_names[1] = "msn";
    agent->im_service_names[2] = "yahoo";
    agent->im_service_names[3] = "qq";
    InitLog("imps_agent_init init session_key\n");
    agent->awaiting_dispatch = 0;
    // sizeof counts the terminator, so two bytes are copied and the key is a complete text.
    std::memcpy(agent->session_key, kInitialSessionKey, sizeof kInitialSessionKey);
    // The same default that imps_set_dispatcher restores when its host is null.
    agent->dispatcher_port = 2246;
    InitLog("imps_agent_init init contacts\n");
    if (imps_agent_models_init(agent) != 0) {
        return -1;
    }
    InitLog("imps_agent_init init chatrooms\n");
    if (imps_agent_features_init(agent) != 0) {
        return -1;
    }

    InitLog("imps_agent_init inbox\n");
    if (imps_inbox_new(&agent->inbox) != 0 || imps_url_init(&agent->upload_url) != 0) {
        return -1;
    }
    // A plain back pointer: the agent owns the inbox, not the other way round.
    agent->inbox->agent = agent;
    InitLog("imps_agent_init init clusterlist\n");
    // The plain and the pe_ list differ by the number 1 or 2, the same pair the two self cards are
    // made with further down.
    agent->clusters = imps_clusterlist_new(agent, 1);
    agent->pe_clusters = imps_clusterlist_new(agent, 2);
    if (agent->clusters == nullptr || agent->pe_clusters == nullptr) {
        return -1;
    }
    imps_parameters_reset(&agent->params);
    imps_parameters_reset(&agent->pe_params);
    agent->audio_sessions = static_cast<imps_sesslist*>(imps_malloc(sizeof(imps_sesslist)));
    // The conditions run left to right, so after a failure the remaining caches are not created.
    if (agent->audio_sessions == nullptr || imps_audio_cache_create(&agent->audio_recv_cache) != 0 ||
        imps_audio_cache_create(&agent->audio_send_cache) != 0) {
        return -1;
    }
    InitLog("imps_agent_init imps_http_buffer_create\n");
    if (agent->http_buffer == nullptr) {
        agent->http_buffer = imps_http_buffer_create(4096);
        if (agent->http_buffer == nullptr) {
            return -1;
        }
        imps_http_buffer_set_agent(agent->http_buffer, agent);
    }
    InitLog("imps_agent_init imps_http_request_queue_create\n");
    if (agent->http_queue == nullptr) {
        agent->http_queue = imps_http_request_queue_create(8);
        if (agent->http_queue == nullptr) {
            return -1;
        }
    }
    agent->http_sent_tick = 0;
    agent->http_current.length = 0;
    agent->http_timeout_ticks = 30;

    InitLog("imps_agent_init imps_agent_init_iks_parser\n");
    // The parser's own code is passed on, so callers should test for nonzero rather than for -1.
    const int parser = imps_agent_init_iks_parser(out);
    if (parser != 0) {
        return parser;
    }
    // Unlike agent->stack, which imps_agent_fresh_stack replaces, this one is kept until destroy,
    // so it suits data that must last.
    agent->pool = iks_stack_new(1024, 1024);
    if (agent->pool == nullptr) {
        return -1;
    }
    agent->self = imps_vcard_self_new(1);
    agent->pe_self = imps_vcard_self_new(2);
    if (agent->self == nullptr || agent->pe_self == nullptr) {
        return -1;
    }
    agent->user_data = nullptr;

    InitLog("imps_agent_init private key\n");
    const imps_settings* settings = imps_settings_get();
    // Each agent gets its own copy of the tables, so a later change of the settings does not reach
    // it. The size is that of the target, so the settings' tables must be at least as large.
    std::memcpy(agent->key_table1, settings->key_table1, sizeof agent->key_table1);
    std::memcpy(agent->key_table2, settings->key_table2, sizeof agent->key_table2);
    std::memcpy(agent->key_table3, settings->key_table3, sizeof agent->key_table3);

    imps_str_free(&agent->msg_style);
    if (imps_array_init(&agent->blocks, 4) != 0) {
        return -1;
    }
    InitLog("imps_agent_init end\n");
    return 0;
}

void imps_agent_destroy(imps_agent* agent) {
    if (agent == nullptr) {
        return;
    }
    // This line and the one near the end still reach the host's debug callback, so the callback
    // and its user data must outlive this call. By the last one most of the agent is gone, and the
    // callback must not use it.
    imps_agent_log(agent, "imps_agent_destroy begin !");
    imps_str_free(&agent->md5pass);
    if (agent->buddyadd_template != nullptr) {
        iks_delete(agent->buddyadd_template);
    }
    if (agent->dispatch_tree != nullptr) {
        iks_delete(agent->dispatch_tree);
    }
    if (agent->xcfg_tree != nullptr) {
        iks_delete(agent->xcfg_tree);
    }
    imps_parameters_reset(&agent->params);
    imps_parameters_reset(&agent->pe_params);
    imps_str_free(&agent->last_dismissed);
    imps_str_free(&agent->portrait_url);
    imps_probes_clear(agent);
    // A new text field the agent owns has to be added to this table, or destroy leaks it.
    char** texts[] = {&agent->dispatcher_host, &agent->server_host,   &agent->voice_server_host,
                      &agent->domain_name,     &agent->client_source, &agent->client_version,
                      &agent->user_agent,      &agent->client_type,   &agent->v4_domain,
                      &agent->proxy_authorization, &agent->msg_style, &agent->msg_color,
                      &agent->jid,             &agent->fid,           &agent->mp,
                      &agent->login_name,      &agent->password,      &agent->new_password,
                      &agent->ptype,           &agent->self_pool,     &agent->pe_self_pool,
                      &agent->ssic,            &agent->auth_token,    &agent->ssiurl,
                      &agent->eid,             &agent->client_ip,     &agent->sid,
                      &agent->sid_update,      &agent->auth_request_id, &agent->password_request_id,
                      &agent->search_request_id};
    for (char** text : texts) {
        imps_str_free(text);
    }
    // The voice layer lets go of its records first: no download starts while the records go.
    if (agent->audio_sessions != nullptr) {
        imps_sesslist_init(agent->audio_sessions);
    }
    for (imps_audio_cache* cache : {agent->audio_recv_cache, agent->audio_send_cache}) {
        if (cache != nullptr) {
            // The caches are only emptied here; the structs stay until the inbox is destroyed, so
            // code that runs meanwhile still finds valid pointers.
            imps_audio_cache_reset(cache);
        }
    }
    imps_timer_stop(&agent->voice_timer);
    imps_inbox_destroy(agent->inbox);
    // The later steps receive the whole agent, and null tells them that there is no inbox left.
    agent->inbox = nullptr;
    imps_audio_cache_free(agent->audio_recv_cache);
    imps_audio_cache_free(agent->audio_send_cache);
    imps_free(agent->audio_sessions);
    agent->audio_recv_cache = nullptr;
    agent->audio_send_cache = nullptr;
    agent->audio_sessions = nullptr;
    imps_vcard_self_free(agent->self);
    imps_vcard_self_free(agent->pe_self);
    imps_url_free(agent->upload_url);
    imps_agent_models_free(agent);
    imps_ent_clusters_clear(agent);
    imps_clusterlist_destroy(agent->clusters);
    imps_clusterlist_destroy(agent->pe_clusters);
    // Cleared before imps_agent_features_free gets the agent, which would otherwise hold pointers
    // to freed lists.
    agent->clusters = nullptr;
    agent->pe_clusters = nullptr;
    imps_agent_features_free(agent);
    imps_lzw_delete(agent->lzw_encoder);
    imps_lzw_delete(agent->lzw_decoder);
    imps_free(agent->lzw_out);
    imps_free(agent->lzw_in);
    imps_free(agent->lzw_frame);
    imps_free(agent->http_cipher_buffer);
    imps_http_buffer_free(agent->http_buffer);
    imps_http_request_queue_free(agent->http_queue);
    imps_free(agent->http_current.data);
    imps_agent_free_iks_parser(agent);
    if (agent->stack != nullptr) {
        iks_stack_delete(agent->stack);
    }
    if (agent->pool != nullptr) {
        iks_stack_delete(agent->pool);
    }
    // The entries are freed before the array, since afterwards their addresses would be lost.
    for (int i = 0; i < agent->blocks.count; ++i) {
        imps_free(imps_array_get(&agent->blocks, i));
    }
    imps_array_free(&agent->blocks);
    imps_agent_log(agent, "imps_agent_destroy step 14 !");
    imps_free(agent);
}

// The models, cluster lists and features are each given the pointer as well, so writing
// agent->user_data directly would leave them with the old one.
void imps_agent_set_user_data(imps_agent* agent, void* user) {
    agent->user_data = user;
    imps_agent_models_set_user_data(agent, user);
    for (imps_clusterlist* list : {agent->clusters, agent->pe_clusters}) {
        if (list != nullptr) {
            list->user_data = user;
        }
    }
    imps_agent_features_set_user_data(agent, user);
}
// Null stops the lines to the host; imps_debug goes on receiving them.
void imps_agent_set_debug_cb(imps_agent* agent, imps_debug_cb cb) { agent->cb_debug = cb; }
void imps_agent_set_http_jparse_done_cb(imps_agent* agent, imps_http_jparse_done_cb cb) {
    agent->cb_http_jparse_done = cb;
}
void imps_agent_set_send_message_cb(imps_agent* agent, imps_send_message_cb cb) { agent->cb_send_message = cb; }
void imps_agent_set_notification_cb(imps_agent* agent, imps_notification_cb cb) { agent->cb_notification = cb; }
void imps_agent_set_s2c_error_cb(imps_agent* agent, imps_s2c_error_cb cb) { agent->cb_s2c_error = cb; }
void imps_agent_set_presence_status_cb(imps_agent* agent, imps_presence_status_cb cb) {
    agent->cb_presence_status = cb;
}
// Called from both status functions below; its third argument, 1 or 2, tells which of them is
// reporting.
void imps_agent_set_status_changed_cb(imps_agent* agent, imps_status_changed_cb cb) { agent->cb_status_changed = cb; }
void imps_agent_set_s2c_message_cb(imps_agent* agent, imps_s2c_message_cb cb) { agent->cb_s2c_message = cb; }
void imps_agent_set_audio_message_cb(imps_agent* agent, imps_audio_message_cb cb) { agent->cb_audio_message = cb; }
void imps_agent_set_ent_presence_status_cb(imps_agent* agent, imps_ent_presence_status_cb cb) {
    agent->cb_ent_presence_status = cb;
}
void imps_agent_set_dispatch_cb(imps_agent* agent, imps_dispatch_cb cb) { agent->cb_dispatch = cb; }
void imps_agent_set_prepare_update_buddylist_cb(imps_agent* agent, imps_buddylist_cb cb) {
    agent->cb_prepare_update_buddylist = cb;
    // Both contact lists are given the callback too, so changing the agent's field alone would not
    // reach them.
    imps_contacts_set_prepare_update_cb(agent->contacts, cb);
    imps_contacts_set_prepare_update_cb(agent->pe_contacts, cb);
}
void imps_agent_set_update_buddylist_cb(imps_agent* agent, imps_buddylist_cb cb) {
    agent->cb_update_buddylist = cb;
    imps_contacts_set_update_cb(agent->contacts, cb);
    imps_contacts_set_update_cb(agent->pe_contacts, cb);
}

int imps_login(imps_agent* agent, const char* password, uint8_t initial_presence) {
    try {
        if (agent == nullptr) {
            return -1;
        }
        // The parser is rebuilt first, so a half-read stream of an earlier connection cannot mix
        // with the new one. If that fails, the session fields below stay as they were.
        const int rebuilt = imps_agent_reinit_iks_parse(agent);
        imps_agent_log(agent, "imps_login !");
        if (rebuilt != 0) {
            imps_agent_log(agent, "imps_login imps_agent_reinit_iks_parse faied, return !");
            return -1;
        }
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        // tm_mon counts from 0, so March, 2, is stored as 3. The date is in local time, not UTC.
        agent->login_month = static_cast<uint8_t>(local.tm_mon + 1);
        agent->login_day = static_cast<uint8_t>(local.tm_mday);
        // The caches are used without a null test, so login depends on an init that succeeded.
        // They get the same date as the agent.
        for (imps_audio_cache* cache : {agent->audio_recv_cache, agent->audio_send_cache}) {
            cache->month = agent->login_month;
            cache->day = agent->login_day;
        }
        agent->roster_received = 0;
        agent->authenticated = 0;
        // Each login parses a new template, so the one from the previous login has to be deleted
        // first.
        if (agent->buddyadd_template != nullptr) {
            iks_delete(agent->buddyadd_template);
        }
        agent->buddyadd_template = iks_tree("<buddyadd/>", 0, nullptr);
        agent->logging_out = 0;
        // Written directly instead of through imps_agent_set_status, so logging in does not
        // trigger the status callback here.
        agent->im_status[0] = initial_presence;
        agent->initial_presence = initial_presence;
        agent->current_status = initial_presence;
        // The key and the counts of leftover bytes go back to empty before connecting; otherwise
        // remains of the last session would be counted as part of the new one.
        agent->key_ready = 0;
        agent->client_key[0] = '\0';
        agent->cipher_carry_length = 0;
        agent->lzw_frame_fill = 0;
        return imps_agent_jsnd_connect_request(agent, password);
    } catch (...) {  // out of memory: nothing may leave through the C interface
        return -1;
    }
}

int imps_logout(imps_agent* agent) {
    try {
        // Set before anything is sent, and it stays set until the next login clears it. The agent
        // must not be null, as there is no test for it here.
        agent->logging_out = 1;
        // Over HTTP an empty sid means there is no session to end, so nothing is sent and the call
        // counts as done.
        if (agent->use_http && imps_str(agent->sid)[0] == '\0') {
            return 0;
        }
        return imps_agent_jsnd_disconnect(agent);
    } catch (...) {  // out of memory: nothing may leave through the C interface
        return -1;
    }
}

int imps_set_remote_addr(imps_agent* agent, const char* host, uint16_t port) {
    // A host of 4,096 characters is accepted and one of 4,097 refused, with the old host and port
    // both kept. A null host clears the text, but the port is still stored.
    if (host != nullptr && std::strlen(host) > kMaxHostText) {
        return -1;
    }
    SetOwned(&agent->server_host, host);
    agent->server_port = port;
    return 0;
}

void imps_set_dispatcher(imps_agent* agent, const char* host, uint32_t port) {
    // A null host brings back the default port and ignores the one passed in.
    if (host == nullptr) {
        imps_str_free(&agent->dispatcher_host);
        agent->dispatcher_port = 2246;
        return;
    }
    // The function returns nothing, so a host that is too long is dropped without notice and the
    // old pair stays.
    if (std::strlen(host) > kMaxHostText) {
        return;
    }
    SetOwned(&agent->dispatcher_host, host);
    agent->dispatcher_port = port;
}

void imps_agent_set_domain_name(imps_agent* agent, const char* text) { SetOwned(&agent->domain_name, text); }

void imps_agent_set_client_source(imps_agent* agent, const char* text) { SetOwned(&agent->client_source, text); }

// Each text is set on its own: a null clears that field and leaves the other two to their
// arguments.
void imps_agent_set_dispatch_args(imps_agent* agent, const char* user_agent, const char* client_version,
                                  const char* client_type) {
    SetOwned(&agent->user_agent, user_agent);
    SetOwned(&agent->client_version, client_version);
    SetOwned(&agent->client_type, client_type);
}

void imps_set_md5_pass(imps_agent* agent, const char* text) { SetOwned(&agent->md5pass, text); }

int imps_set_v4_domain(imps_agent* agent, const char* text) {
    SetOwned(&agent->v4_domain, text);
    return 0;
}

void imps_set_msg_display_style(imps_agent* agent, const char* text) {
    // The old style is freed before the text is read, so the argument must not point to the
    // agent's current style. Null and empty both leave the agent with no style.
    imps_str_free(&agent->msg_style);
    if (text != nullptr && *text != '\0') {
        imps_str_set(&agent->msg_style, text);
    }
}

int imps_set_msg_display_color(imps_agent* agent, const char* text) {
    imps_str_free(&agent->msg_color);
    // Up to 15 characters are kept, so "#FF0000" fits. A longer text leaves no colour at all, and
    // the return value is 0 either way. Unlike the style, an empty colour is stored.
    if (text != nullptr && std::strlen(text) < 16) {
        imps_str_set(&agent->msg_color, text);
    }
    return 0;
}

uint8_t imps_agent_get_status(const imps_agent* agent, uint8_t service) {
    // A service above 3 reads as 0, which looks the same as a real status of 0.
    return service < 4 ? agent->im_status[service] : 0;
}

void imps_agent_set_status(imps_agent* agent, uint8_t service, uint8_t status) {
    imps_agent_log(agent, "imps_agent_set_status");
    // An unknown service is logged but changes nothing and calls no callback.
    if (service >= 4) {
        return;
    }
    // Stored before the callback runs, so a host that asks for the status from inside it sees the
    // new value. The models hear of it after the host.
    agent->im_status[service] = status;
    if (agent->cb_status_changed != nullptr) {
        agent->cb_status_changed(service, status, 1, agent->user_data);
    }
    imps_agent_status_models(agent, service, status);
    // Only status 0 on service 0 marks the stream as closed; the other three services leave it
    // alone.
    if (service == 0 && status == 0) {
        agent->stream_open = 0;
    }
}

// Changes current_status alone: im_status and the models are untouched, so imps_agent_get_status
// keeps returning its earlier value for service 0.
void imps_agent_set_current_status(imps_agent* agent, uint8_t status) {
    agent->current_status = status;
    if (agent->cb_status_changed != nullptr) {
        agent->cb_status_changed(0, status, 2, agent->user_data);
    }
}

}  // extern "C"

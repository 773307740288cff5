/* The C host: a program that drives zqlib only through libzqlib.so and its header, as a host application does.
 * pump.c lends the main thread to the library (self-pipe hook, ZqProcessMessage), events.c records what reaches
 * the two event tables, and one file per family runs its checks. Each check prints one line; main exits 0 when
 * every check passed. */
#ifndef ZQAPI_C_HOST_H
#define ZQAPI_C_HOST_H

#include "zqlib/zqlib.h"

/* How long a wait for an event lasts: as long as ctest lets the test run, so that on a busy machine only an event
 * that never comes fails. */
#define HOST_WAIT_MS 300000

/* Checks. */
int check(int ok, const char* what);
int failures(void);

/* The pump. */
int pump_init(void);
int32_t pump_hook(int32_t message, intptr_t wParam, intptr_t lParam);
/* Runs the library's work until done(context) holds or timeout_ms pass; 1 when done held. */
int pump_until(int (*done)(void* context), void* context, int timeout_ms);
/* Runs whatever is queued for about ms milliseconds. */
void pump_for(int ms);
/* Pumps until *counter (which an event recorder raises) is above before, at most timeout_ms; 1 when it is. */
int host_wait_count(const int* counter, int before, int timeout_ms);

/* What reached the event tables, per agent (1 to 4). */
#define HOST_MAX_AGENTS 8
#define HOST_MAX_CHANGES 32
typedef struct host_state_change {
    int32_t previous, state, reason, code;
} host_state_change;
typedef struct host_message {
    int32_t dialog, sender, year;
    wchar_t text[64];
} host_message;
#define HOST_MAX_MESSAGES 16
typedef struct host_file_event {
    wchar_t id[40];
    int32_t dialog, contact, state, value;
} host_file_event;
#define HOST_MAX_FILE_EVENTS 64
typedef struct host_agent_events {
    host_state_change changes[HOST_MAX_CHANGES];
    int change_count;
    int certificate_count;
    _ZqCertificateCodeArgs certificate;
    wchar_t certificate_algorithm[64];
    int contacts_info_count;
    int32_t last_contacts_info_id;
    int user_portrait_count;
    int contact_portrait_count;
    int user_info_count;
    int contact_changed_count;
    int32_t last_contact_changed, last_contact_changed_kind;
    int blacklist_count;
    _ZqBlacklistChangedArgs last_blacklist;
    int application_count;
    int32_t last_applicant;
    int group_count;
    int32_t last_group, last_group_kind;
    host_message messages[HOST_MAX_MESSAGES];
    int message_count;
    int nudge_count;
    int32_t last_nudge_contact;
    int entered_count, left_count;
    _ZqParticipantChangedArgs last_entered, last_left;
    int dialogless_count;
    wchar_t last_dialogless_text[64];
    /* Slots 18 and 19: the voice-chat dialog changes and the last participant list. */
    int ivr_dialog_count;
    _ZqIvrDialogArgs ivr_dialogs[16];
    int ivr_participants_count;
    int32_t ivr_conversation, ivr_participant_count, ivr_participants[4];
    /* Slot 15: the last weather reports (the texts of the first item copied). */
    int weather_count;
    int32_t weather_items;
    wchar_t weather_region[32];
    _ZqWeatherReportItem weather_first;
    wchar_t weather_description[32];
    /* Slot 22: the last system message (its texts copied). */
    int system_count;
    _ZqSystemMessageArgs last_system;
    wchar_t system_id[64], system_content[64], system_link[512];
    /* Slots 20 and 21: the file-transfer events (the id copied; the kind of slot 21 in state). */
    int file_count;
    host_file_event files[HOST_MAX_FILE_EVENTS];
    int phone_count;
    host_file_event phone[HOST_MAX_FILE_EVENTS];
} host_agent_events;
extern host_agent_events host_events[HOST_MAX_AGENTS];
_ZqSessionEventHandlers host_session_handlers(void);
/* The agent's current logon state as the events told it (0 before any). */
int32_t host_state(int32_t agent);
/* Whether the agent's changes include (previous, state, reason, code). */
int host_saw_change(int32_t agent, int32_t previous, int32_t state, int32_t reason, int32_t code);
/* Pumps until the agent's state is one of 0, 4, or a certificate demand arrived. */
int wait_for_logon(int32_t agent, int timeout_ms);
/* Completions of requests whose context is slot (0 to 7): waits for one; its result, or -999 without one. */
void host_async_completion(_ZqAsyncArgs args);
int32_t host_wait_async(intptr_t slot);

/* The type-2 log function and what it received. */
void host_log(const wchar_t* record);
size_t host_log_count(void);
/* Whether any record received contains text. */
int host_log_contains(const wchar_t* text);

/* Families. */
void check_password(void);
void check_frame_before_init(void);
int check_init(const char* folder);
void check_agents(void);
void check_proxy(const char* proxy_address);
void check_logon(void);
void check_user(void);
void check_config(void);
void check_accounts(void);
void check_contacts(void);
void check_conversations(void);
/* A multi-party chat with C, a stranger chat with D and the two reports (C and D signed in as agents 3, 4). */
void check_conversations_more(void);
void check_sms(void);
/* A voice chat of A with B and C that B accepts and A starts; a second one A closes while it rings at B. */
void check_ivr(void);
/* The weather reports of the sign-in (slot 15) and a system message the service pushes (slot 22). */
void check_notices(void);
/* A sends B a 5-MiB file in a dialog that B accepts, a second one that B cancels, a file to A's own phone. */
void check_files(void);
/* A's group with a portrait that B finds, joins, talks in, administers and leaves, and A deletes. */
void check_pgroups(void);
/* A's history with B paged, searched, imported into, exported (D imports the copy) and deleted from. */
void check_history(void);
/* After ZqClean: the library started again without the history feature, whose exports then give -6. */
void check_history_switched_off(const char* work_folder);
/* C and D sign out and their agents are deleted. */
void check_contacts_leave(void);
/* Asks the driver on standard output ("SIM <command>") and waits for its line on standard input; 1 for "ok". */
int host_ask_driver(const char* command);
void check_logout_and_delete(void);
void check_wrong_password(void);
void check_clean(void);

/* The accounts and their passwords of the local service's demo seed. */
#define HOST_SID_A L"900001"
#define HOST_PASSWORD_A L"demo-pass-1"
#define HOST_SID_B L"900002"
#define HOST_PASSWORD_B L"demo-pass-2"
/* Users C and D, which the driver adds to the seed. */
#define HOST_SID_C L"900003"
#define HOST_PASSWORD_C L"demo-pass-3"
#define HOST_SID_D L"900004"
#define HOST_PASSWORD_D L"demo-pass-4"
/* Signs an initialised agent in with the number and password, events registered; 1 when it reached state 4. */
int host_sign_in(int32_t agent, const wchar_t* sid, const wchar_t* password);
/* The contact's portrait at the agent, fetched on the first query: waits for slot 6 (*slot6_seen: it came) and
 * asks again; null when none arrives. */
_ZqContactPortrait* host_wait_contact_portrait(int32_t agent, zq_contact_t contact, int* slot6_seen);
/* Fetches a picture code of the algorithm for the agent and asks the driver what it shows ("PICTURE-CODE? <id>");
 * writes the typed code and returns the picture's id (valid until the next call). */
const wchar_t* host_type_picture(int32_t agent, const wchar_t* algorithm, wchar_t code[64]);
/* The digest of user A's password, once computed; the credential read by check_user. */
extern wchar_t host_digest_a[64];
extern wchar_t host_credential[256];

#endif

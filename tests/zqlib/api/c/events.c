/* Event recorders for the session table, and the type-2 log function (which runs on the logger thread). */
#define _POSIX_C_SOURCE 200809L
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "host.h"

/* Records what the session callbacks report, so that tests can poll it. host_session_handlers
   builds the callback table; a callback finds its agent's record through events_of, raises a
   counter and copies the values, with texts going into buffers in the record. A test notes a
   counter, acts, and pumps until it grows. The agent's number is the index, so entry 0 stays
   unused. These records have no lock and belong to the thread that pumps, while the log records at
   the end come from the logger thread and are guarded by a mutex. */
host_agent_events host_events[HOST_MAX_AGENTS];

static host_agent_events* events_of(int32_t agent) {
    /* Valid numbers run from 1 to HOST_MAX_AGENTS - 1. For others the callbacks get null and drop
       the event. */
    return agent > 0 && agent < HOST_MAX_AGENTS ? &host_events[agent] : NULL;
}

static void on_logon_status(int32_t agent, _ZqLogonStatusChangedArgs args) {
    host_agent_events* e = events_of(agent);
    /* Once the array is full, further changes are dropped, and host_state goes on giving the last
       one that was stored. */
    if (e == NULL || e->change_count >= HOST_MAX_CHANGES) return;
    host_state_change change = {args.previousState, args.state, args.reason, args.resultCode};
    e->changes[e->change_count++] = change;
}

static void on_user_info(int32_t agent, int32_t kind) {
    (void)kind;
    host_agent_events* e = events_of(agent);
    if (e != NULL) ++e->user_info_count;
}

static void on_user_portrait(int32_t agent, _ZqPortraitChangedArgs args) {
    (void)args;
    host_agent_events* e = events_of(agent);
    if (e != NULL) ++e->user_portrait_count;
}

static void on_contacts_info(int32_t agent, int32_t count, const _ZqContactsInfoItem* items) {
    host_agent_events* e = events_of(agent);
    /* Empty calls are not counted, which also keeps the index count - 1 below from going negative. */
    if (e == NULL || count <= 0 || items == NULL) return;
    ++e->contacts_info_count;
    /* Only the last item is kept: of 3 items, items[2]. The counter rises once per call, not per
       item. */
    e->last_contacts_info_id = items[count - 1].contactId;
}

static void on_contact_portrait(int32_t agent, _ZqPortraitChangedArgs args) {
    (void)args;
    host_agent_events* e = events_of(agent);
    if (e != NULL) ++e->contact_portrait_count;
}

static void on_certificate(int32_t agent, _ZqCertificateCodeArgs args) {
    host_agent_events* e = events_of(agent);
    if (e == NULL) return;
    ++e->certificate_count;
    /* Copies the texts' pointers too. The lines below point algorithm at the record's own copy and
       null the others, so that none outlives the call. */
    e->certificate = args;
    /* The texts are valid during the call only. */
    wcsncpy(e->certificate_algorithm, args.algorithm != NULL ? args.algorithm : L"", 63);
    /* wcsncpy writes no terminator when the text has 63 characters or more, so it is set by hand. */
    e->certificate_algorithm[63] = L'\0';
    e->certificate.algorithm = e->certificate_algorithm;
    e->certificate.text = NULL;
    e->certificate.tips = NULL;
    e->certificate.referUrl = NULL;
}

static void on_contact_changed(int32_t agent, int32_t contact, int32_t kind) {
    host_agent_events* e = events_of(agent);
    if (e == NULL) return;
    ++e->contact_changed_count;
    e->last_contact_changed = contact;
    e->last_contact_changed_kind = kind;
}

static void on_blacklist(int32_t agent, _ZqBlacklistChangedArgs args) {
    host_agent_events* e = events_of(agent);
    if (e == NULL) return;
    ++e->blacklist_count;
    e->last_blacklist = args;
}

static void on_application(int32_t agent, _ZqAddBuddyApplicationArgs args) {
    host_agent_events* e = events_of(agent);
    if (e == NULL) return;
    ++e->application_count;
    e->last_applicant = args.contactId;
}

static void on_group(int32_t agent, _ZqContactGroupChangedArgs args) {
    host_agent_events* e = events_of(agent);
    if (e == NULL) return;
    ++e->group_count;
    e->last_group = args.groupId;
    e->last_group_kind = args.kind;
}

static void on_message(int32_t agent, _ZqMessageReceivedArgs args) {
    host_agent_events* e = events_of(agent);
    /* A message beyond the limit is neither stored nor counted, so a test waiting for it runs into
       its timeout. */
    if (e == NULL || e->message_count >= HOST_MAX_MESSAGES) return;
    host_message* m = &e->messages[e->message_count++];
    m->dialog = args.dialog;
    m->sender = args.senderContactId;
    m->year = args.time.year;
    /* The text is valid during the call only. */
    wcsncpy(m->text, args.text != NULL ? args.text : L"", 63);
    m->text[63] = L'\0';
}

static void on_nudge(int32_t agent, int32_t dialog, int32_t contact) {
    (void)dialog;
    host_agent_events* e = events_of(agent);
    if (e == NULL) return;
    ++e->nudge_count;
    e->last_nudge_contact = contact;
}

static void on_entered(int32_t agent, _ZqParticipantChangedArgs args) {
    host_agent_events* e = events_of(agent);
    if (e == NULL) return;
    ++e->entered_count;
    e->last_entered = args;
}

static void on_left(int32_t agent, _ZqParticipantChangedArgs args) {
    host_agent_events* e = events_of(agent);
    if (e == NULL) return;
    ++e->left_count;
    e->last_left = args;
}

static void on_dialogless(int32_t agent, _ZqDialoglessMessageArgs args) {
    host_agent_events* e = events_of(agent);
    if (e == NULL) return;
    ++e->dialogless_count;
    wcsncpy(e->last_dialogless_text, args.text != NULL ? args.text : L"", 63);
    e->last_dialogless_text[63] = L'\0';
}

/* size counts wide characters, not bytes, and must be at least 1, since size - 1 is used as a
   length. With 32, up to 31 characters are kept and the rest is cut; a null text becomes an empty
   one. */
static void copy_text(wchar_t* out, size_t size, const wchar_t* text) {
    wcsncpy(out, text != NULL ? text : L"", size - 1);
    out[size - 1] = L'\0';
}

static void on_ivr_dialog(int32_t agent, _ZqIvrDialogArgs args) {
    host_agent_events* e = events_of(agent);
    /* Keeps the first 16 events; later ones are not counted either. */
    if (e == NULL || e->ivr_dialog_count >= 16) return;
    e->ivr_dialogs[e->ivr_dialog_count++] = args;
}

static void on_ivr_participants(int32_t agent, _ZqIvrParticipantsArgs args) {
    host_agent_events* e = events_of(agent);
    if (e == NULL) return;
    ++e->ivr_participants_count;
    e->ivr_conversation = args.conversation;
    e->ivr_participant_count = args.count;
    /* Writes all four places each time, so no id from an earlier event is left behind. A count of
       2 gives two ids and two zeros; a count of 6 is recorded as 6, but only four ids are kept. */
    for (int32_t i = 0; i < 4; ++i) {
        e->ivr_participants[i] = i < args.count && args.contactIds != NULL ? args.contactIds[i] : 0;
    }
}

static void on_weather(int32_t agent, const wchar_t* region, int32_t count, const _ZqWeatherReportItem* items) {
    host_agent_events* e = events_of(agent);
    if (e == NULL) return;
    ++e->weather_count;
    e->weather_items = count;
    copy_text(e->weather_region, 32, region);
    /* Cleared first, so that a report without items does not show the one before it. */
    memset(&e->weather_first, 0, sizeof e->weather_first);
    e->weather_description[0] = L'\0';
    if (count > 0 && items != NULL) {
        e->weather_first = items[0];
        copy_text(e->weather_description, 32, items[0].description);
        /* The description has been copied, and the text pointers are nulled because they belong to
           the caller. */
        e->weather_first.code = e->weather_first.description = e->weather_first.temperature = NULL;
        e->weather_first.windDirection = NULL;
    }
}

static void on_system_message(int32_t agent, _ZqSystemMessageArgs args) {
    host_agent_events* e = events_of(agent);
    if (e == NULL) return;
    ++e->system_count;
    /* The whole struct is copied before its three text pointers are set to the record's buffers;
       the other way round, the copy would overwrite them. */
    e->last_system = args;
    copy_text(e->system_id, 64, args.id);
    copy_text(e->system_content, 64, args.content);
    copy_text(e->system_link, 512, args.link);
    e->last_system.id = e->system_id;
    e->last_system.content = e->system_content;
    e->last_system.link = e->system_link;
}

/* Shared by both kinds of file event. list and count must belong together, and count moves only
   when an entry is stored. */
static void record_file(host_file_event* list, int* count, const wchar_t* id, int32_t dialog, int32_t contact,
                        int32_t state, int32_t value) {
    if (*count >= HOST_MAX_FILE_EVENTS) return;
    host_file_event* f = &list[(*count)++];
    copy_text(f->id, 40, id);
    f->dialog = dialog;
    f->contact = contact;
    f->state = state;
    f->value = value;
}

static void on_file_transfer(int32_t agent, _ZqFileTransferArgs args) {
    host_agent_events* e = events_of(agent);
    if (e == NULL) return;
    record_file(e->files, &e->file_count, args.transferId, args.dialog, args.contactId, args.state, args.value);
}

static void on_file_to_phone(int32_t agent, _ZqFileToPhoneArgs args) {
    host_agent_events* e = events_of(agent);
    /* These events have no dialog or contact, so both are 0, and kind goes into the state field. */
    if (e != NULL) record_file(e->phone, &e->phone_count, args.transferId, 0, 0, args.kind, args.value);
}

_ZqSessionEventHandlers host_session_handlers(void) {
    _ZqSessionEventHandlers handlers;
    /* Leaves the handlers that are not set below null. */
    memset(&handlers, 0, sizeof handlers);
    handlers.OnLogonStatusChanged = on_logon_status;
    handlers.OnUserInfoChanged = on_user_info;
    handlers.OnUserPortraitChanged = on_user_portrait;
    handlers.OnContactsInfoChanged = on_contacts_info;
    handlers.OnContactPortraitChanged = on_contact_portrait;
    handlers.OnRequireCertificateCode = on_certificate;
    handlers.OnContactChanged = on_contact_changed;
    handlers.OnBlacklistChanged = on_blacklist;
    handlers.OnAddBuddyApplication = on_application;
    handlers.OnContactGroupChanged = on_group;
    handlers.OnMessageReceived = on_message;
    handlers.OnDialogContactNotice = on_nudge;
    handlers.OnParticipantEntered = on_entered;
    handlers.OnParticipantLeft = on_left;
    handlers.OnDialoglessMessage = on_dialogless;
    handlers.OnIvrDialogChanged = on_ivr_dialog;
    handlers.OnIvrParticipants = on_ivr_participants;
    handlers.OnWeatherReport = on_weather;
    handlers.OnSystemMessage = on_system_message;
    handlers.OnFileTransfer = on_file_transfer;
    handlers.OnFileToPhone = on_file_to_phone;
    return handlers;
}

/* Gives the state of the last recorded change. 0 has three sources: an unknown agent, no change
   yet, or a real change to state 0. Callers that must tell them apart also look at change_count. */
int32_t host_state(int32_t agent) {
    host_agent_events* e = events_of(agent);
    return e == NULL || e->change_count == 0 ? 0 : e->changes[e->change_count - 1].state;
}

/* Searches the whole history, so the change need not be the latest one, but all four values must
   match in the same entry. */
int host_saw_change(int32_t agent, int32_t previous, int32_t state, int32_t reason, int32_t code) {
    host_agent_events* e = events_of(agent);
    int seen = 0;
    for (int i = 0; e != NULL && i < e->change_count; ++i) {
        const host_state_change* c = &e->changes[i];
        if (c->previous == previous && c->state == state && c->reason == reason && c->code == code) ++seen;
    }
    return seen >= 1;
}

typedef struct logon_wait {
    int32_t agent;
    /* The certificate count when the wait began; only a request after that ends the wait. */
    int certificates;
} logon_wait;

static int logon_settled(void* context) {
    logon_wait* wait = context;
    const int32_t state = host_state(wait->agent);
    const host_agent_events* e = events_of(wait->agent);
    /* State 0 counts only after a change was recorded, as host_state also gives 0 before the first
       one. States other than 0 and 4 keep the wait going. */
    return (e->change_count > 0 && (state == 0 || state == 4)) || e->certificate_count > wait->certificates;
}

/* Ends on success, on failure or on a certificate request, so the caller has to check which it
   was. The agent must be one that events_of knows, because its record is used without a null test. */
int wait_for_logon(int32_t agent, int timeout_ms) {
    logon_wait wait = {agent, events_of(agent)->certificate_count};
    return pump_until(logon_settled, &wait, timeout_ms);
}

/* Guards the three variables below. Readers need it too, since a growing array may move. */
static pthread_mutex_t g_log_lock = PTHREAD_MUTEX_INITIALIZER;
static wchar_t** g_log_records = NULL;
static size_t g_log_count = 0;
static size_t g_log_capacity = 0;

/* Stores its own copy of the record, so the caller's text need not stay valid. When memory runs
   out the record is dropped and the count stays as it was. */
void host_log(const wchar_t* record) {
    if (record == NULL) return;
    pthread_mutex_lock(&g_log_lock);
    if (g_log_count == g_log_capacity) {
        /* The capacity goes 256, 512, 1024 and so on, so most records need no realloc. */
        size_t capacity = g_log_capacity == 0 ? 256 : g_log_capacity * 2;
        /* Kept in a separate variable: when realloc fails the old array is still valid, and
           assigning null directly would lose it. */
        wchar_t** grown = realloc(g_log_records, capacity * sizeof *grown);
        if (grown == NULL) {
            pthread_mutex_unlock(&g_log_lock);
            return;
        }
        g_log_records = grown;
        g_log_capacity = capacity;
    }
    size_t length = wcslen(record);
    wchar_t* copy = malloc((length + 1) * sizeof *copy);
    if (copy != NULL) {
        /* The extra one copies the terminator, which wcslen does not count. */
        wmemcpy(copy, record, length + 1);
        g_log_records[g_log_count++] = copy;
    }
    pthread_mutex_unlock(&g_log_lock);
}

size_t host_log_count(void) {
    pthread_mutex_lock(&g_log_lock);
    size_t count = g_log_count;
    pthread_mutex_unlock(&g_log_lock);
    return count;
}

int host_log_contains(const wchar_t* text) {
    int found = 0;
    /* wcsstr finds an empty text in each string, so an empty search is answered with 0 instead of
       a false match. */
    if (text == NULL || *text == L'\0') return 0;
    pthread_mutex_lock(&g_log_lock);
    /* Searches for a part of a record, case included, and stops at the first hit. The lock is held
       throughout, so host_log waits meanwhile. */
    for (size_t i = 0; i < g_log_count && !found; ++i) found = wcsstr(g_log_records[i], text) != NULL;
    pthread_mutex_unlock(&g_log_lock);
    return found;
}

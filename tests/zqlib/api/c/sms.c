/* SMS on the local service: A sends to B and to its own phone (B's client receives it), a text the service refuses
 * for forbidden words names its receiver, and a send the carrier blocks or that names nobody is refused at once.
 * Scheduled SMS are set, listed, changed, counted against the quota and deleted; direct SMS are refused until the
 * service grants them, then reach B's phone. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <wchar.h>

#include "host.h"

/* What a completion leaves for the test. The count, not a flag, ends the wait and later shows
   whether a completion came twice. */
typedef struct sms_wait {
    int calls;
    _ZqAsyncArgs args;
    _ZqSendSmsOut out;
} sms_wait;
/* The slot number travels as the context of the async args, so a callback finds its entry without
   a pointer. Slots 0 and 1 take the real sends; slot 3 goes to calls that must be refused and has
   to stay at zero. */
static sms_wait g_sms[4];

/* The range check keeps an unexpected context from indexing outside the four slots. */
static void on_sent(_ZqAsyncArgs args, _ZqSendSmsOut out) {
    if (args.context < 0 || args.context >= 4) return;
    ++g_sms[args.context].calls;
    g_sms[args.context].args = args;
    g_sms[args.context].out = out;
}

/* The pointer is a slot number in disguise and is never dereferenced. */
static int sms_done(void* context) { return g_sms[(intptr_t)context].calls > 0; }

/* Pumps until the slot has a completion. A time-out gives -999, which no check expects, so it
   can't pass for a result. The slot is not cleared, so waiting again on a used slot returns the
   old result at once. */
static int32_t wait_sms(intptr_t slot) {
    pump_until(sms_done, (void*)slot, HOST_WAIT_MS);
    return g_sms[slot].calls > 0 ? g_sms[slot].args.result : -999;
}


/* Scheduled SMS completions: the result, the id and what a list held (copied during the call). */
typedef struct schedule_wait {
    int calls;
    int32_t result, kind;
    wchar_t id[64];
    int listed, has_bob, to_self;
    wchar_t text[64];
} schedule_wait;
/* Shared by the set, change, list, quota and delete completions. Slot 0 has a second role: its id
   is the key that the list callback looks for and that the change and the deletion pass on, so it
   must stay intact until the end. */
static schedule_wait g_schedule[8];
static int32_t g_schedule_bob;

/* The id is copied because it is needed long after this call. wcsncpy leaves a string of 63 or
   more characters unterminated, hence the explicit end at index 63. */
static void on_schedule_set(_ZqAsyncArgs args, _ZqSetScheduleSmsOut out) {
    if (args.context < 0 || args.context >= 8) return;
    schedule_wait* w = &g_schedule[args.context];
    ++w->calls;
    w->result = args.result;
    w->kind = out.kind;
    wcsncpy(w->id, out.id != NULL ? out.id : L"(null)", 63);
    w->id[63] = L'\0';
}

/* Looks for the SMS whose id is in g_schedule[0].id: its receivers and text. */
static void on_schedule_list(_ZqAsyncArgs args, _ZqGetScheduleSmsOut out) {
    if (args.context < 0 || args.context >= 8) return;
    schedule_wait* w = &g_schedule[args.context];
    ++w->calls;
    w->result = args.result;
    w->listed = out.count;
    /* A null item array skips the loop, yet the reported count is still kept in listed. */
    for (int32_t i = 0; i < out.count && out.items != NULL; ++i) {
        const _ZqScheduleSmsItem* item = &out.items[i];
        if (item->id == NULL || wcscmp(item->id, g_schedule[0].id) != 0) continue;
        /* Or-ing finds B at any place among the receivers. It also never resets has_bob, so a slot
           must be cleared before it takes a second list. */
        for (int32_t r = 0; r < item->count; ++r) w->has_bob |= item->receivers[r] == g_schedule_bob;
        w->to_self = item->toSelf;
        wcsncpy(w->text, item->text != NULL ? item->text : L"", 63);
        w->text[63] = L'\0';
    }
}

/* For the quota query and the deletion, which report only a code; using the same table lets
   wait_schedule serve them too. */
static void on_schedule_code(_ZqAsyncArgs args) {
    if (args.context < 0 || args.context >= 8) return;
    ++g_schedule[args.context].calls;
    g_schedule[args.context].result = args.result;
}

static int schedule_done(void* context) { return g_schedule[(intptr_t)context].calls > 0; }

static int32_t wait_schedule(intptr_t slot) {
    pump_until(schedule_done, (void*)slot, HOST_WAIT_MS);
    return g_schedule[slot].calls > 0 ? g_schedule[slot].result : -999;
}

/* The local time a day (plus extra minutes) from now. */
static _ZqDateTime tomorrow(int extra_minutes) {
    /* Adding seconds before the conversion lets localtime_r carry over hours, days and months:
       tomorrow(60) is 86400 + 3600 = 90000 seconds ahead, and 23:30 today becomes 00:30 two days
       on. */
    time_t t = time(NULL) + 24 * 3600 + extra_minutes * 60;
    struct tm local;
    localtime_r(&t, &local);
    /* struct tm counts years from 1900 and months from 0, so 125 and 0 become 2025 and 1. The
       weekday stands before the day of the month. */
    _ZqDateTime out = {local.tm_year + 1900, local.tm_mon + 1, local.tm_wday, local.tm_mday,
                       local.tm_hour,        local.tm_min,      0,            0};
    return out;
}

/* Follows one scheduled SMS from setting to deletion. The steps build on each other: the list, the
   change and the deletion all need the id that the first set stored in slot 0. */
static void check_schedule_sms(void) {
    memset(g_schedule, 0, sizeof g_schedule);
    const zq_contact_t bob = ZqFindOrCreateContact(1, 1, HOST_SID_B);
    g_schedule_bob = bob;
    const int32_t to_bob[] = {bob};

    _ZqAsyncArgs quota = {1, 7, -1};
    /* The wait stands behind &&, so an export that refuses the call fails the check at once
       instead of running into the time-out. */
    check(ZqScheduleSmsIsExceedsLimit(quota, on_schedule_code) == 0 && wait_schedule(7) == 32072200,
          "scheduled SMS quota not used up: 32072200");

    /* The last field asks for the own phone as well; the list must show it set, and cleared again
       after the change below. */
    _ZqScheduleSms sms = {1, to_bob, L"明天 09:00 开会", 0, tomorrow(0), 1};
    _ZqAsyncArgs set = {1, 0, -1};
    check(ZqSetScheduleSms(set, sms, on_schedule_set) == 0 && wait_schedule(0) == 0 && g_schedule[0].id[0] != L'\0',
          "scheduled SMS set: its id");
    _ZqScheduleSms too_soon = sms;
    time_t now = time(NULL) + 5 * 60;
    struct tm local;
    localtime_r(&now, &local);
    too_soon.sendTime.year = local.tm_year + 1900;
    too_soon.sendTime.month = local.tm_mon + 1;
    too_soon.sendTime.day = local.tm_mday;
    too_soon.sendTime.hour = local.tm_hour;
    too_soon.sendTime.minute = local.tm_min;
    _ZqAsyncArgs refused = {1, 6, -1};
    /* This refusal is the export's return value, so nothing is waited for. */
    check(ZqSetScheduleSms(refused, too_soon, on_schedule_set) == ZQ_E_SEND_TIME,
          "a send time five minutes ahead: 32061");

    _ZqAsyncArgs list = {1, 1, -1};
    check(ZqGetScheduleSms(list, on_schedule_list) == 0 && wait_schedule(1) == 0, "scheduled SMS listed");
    check(g_schedule[1].listed == 1 && g_schedule[1].has_bob && g_schedule[1].to_self &&
              wcscmp(g_schedule[1].text, L"明天 09:00 开会") == 0,
          "the list names B and the own phone, with the text");

    /* The change reports through on_schedule_set too, which overwrites its slot's id. It therefore
       gets slot 2, leaving the key in slot 0 alone. */
    const _ZqScheduleSmsItem changed = {g_schedule[0].id, 1, to_bob, L"改到十点", 0, tomorrow(60), 0};
    _ZqAsyncArgs update = {1, 2, -1};
    check(ZqUpdateScheduleSms(update, changed, on_schedule_set) == 0 && wait_schedule(2) == 0,
          "scheduled SMS changed");
    _ZqAsyncArgs relist = {1, 3, -1};
    check(ZqGetScheduleSms(relist, on_schedule_list) == 0 && wait_schedule(3) == 0 &&
              wcscmp(g_schedule[3].text, L"改到十点") == 0 && g_schedule[3].has_bob && !g_schedule[3].to_self,
          "the change listed: new text, B only");

    /* The service's quota is one: the query says it is used up and one more is refused (kind 4). */
    check(host_ask_driver("schedule-limit 1"), "the service allows one scheduled SMS");
    _ZqAsyncArgs full = {1, 4, -1};
    check(ZqScheduleSmsIsExceedsLimit(full, on_schedule_code) == 0 && wait_schedule(4) == 32072486,
          "scheduled SMS quota used up: 32072486");
    _ZqAsyncArgs over = {1, 5, -1};
    /* Here the export accepts the call with 0 and the refusal comes in the completion, unlike the
       send time above. */
    check(ZqSetScheduleSms(over, sms, on_schedule_set) == 0 && wait_schedule(5) == 32062486 &&
              g_schedule[5].kind == 4,
          "one more scheduled SMS refused: 32062486, kind 4");
    check(host_ask_driver("schedule-limit 50"), "the service's quota back to 50");

    const wchar_t* ids[] = {g_schedule[0].id};
    _ZqAsyncArgs del = {1, 6, -1};
    /* Slot 6 was already handed to the refused set. Starting from zero makes the wait see the
       deletion's own completion and lets the final count be exactly 1. */
    g_schedule[6].calls = 0;
    check(ZqDeleteScheduleSms(del, 1, ids, on_schedule_code) == 0 && wait_schedule(6) == 0, "scheduled SMS deleted");
    /* Slot 1 still holds the first listing; without clearing it the wait would end at once on the
       old count. */
    memset(&g_schedule[1], 0, sizeof g_schedule[1]);
    check(ZqGetScheduleSms(list, on_schedule_list) == 0 && wait_schedule(1) == 0 && g_schedule[1].listed == 0,
          "the list is empty again");
    /* Keeps pumping after the last result so that a repeated completion would still arrive and be
       counted. */
    pump_for(200);
    check(g_schedule[0].calls == 1 && g_schedule[2].calls == 1 && g_schedule[5].calls == 1 &&
              g_schedule[6].calls == 1 && g_schedule[7].calls == 1,
          "each scheduled SMS completion once");
}

/* Direct SMS and the ability query. */
typedef struct direct_wait {
    int calls;
    int32_t result;
    uint32_t kind;
} direct_wait;
/* Slot 7 belongs to the calls refused by their return value and must end with no completion. */
static direct_wait g_direct[8];

static void on_direct(_ZqAsyncArgs args, uint32_t kind) {
    if (args.context < 0 || args.context >= 8) return;
    ++g_direct[args.context].calls;
    g_direct[args.context].result = args.result;
    g_direct[args.context].kind = kind;
}

/* The ability completion carries no kind, so 0 is stored in its place. */
static void on_ability(_ZqAsyncArgs args) { on_direct(args, 0); }

static int direct_done(void* context) { return g_direct[(intptr_t)context].calls > 0; }

static int32_t wait_direct(intptr_t slot) {
    pump_until(direct_done, (void*)slot, HOST_WAIT_MS);
    return g_direct[slot].calls > 0 ? g_direct[slot].result : -999;
}

/* The order matters: the first query and send must run before the grant, and the last query is
   answered at once only because the one before it has fetched the ability. */
static void check_direct_sms(void) {
    memset(g_direct, 0, sizeof g_direct);
    host_agent_events* b = &host_events[2];
    const wchar_t* numbers[] = {L"13800000002", L"13900000001"};

    _ZqAsyncArgs ask = {1, 0, -1};
    check(ZqGetDirectSmsAbility(ask, on_ability) == -1 && wait_direct(0) == 32122403,
          "direct SMS ability before the grant: -1, then refused (32122403)");
    _ZqAsyncArgs early = {1, 1, -1};
    check(ZqSendDirectSms(early, numbers, 2, L"too early", on_direct) == 0 && wait_direct(1) == 32122403,
          "a direct SMS before the grant is refused");
    _ZqAsyncArgs bad = {1, 7, -1};
    check(ZqSendDirectSms(bad, numbers, 0, L"x", on_direct) == -16 && ZqSendDirectSms(bad, NULL, 2, L"x", on_direct) == -5 &&
              ZqSendDirectSms(bad, numbers, 2, NULL, on_direct) == -5,
          "direct SMS to no number: -16; null numbers or text: -5");

    check(host_ask_driver("direct-ability 100001 200"), "the service grants A direct SMS");
    _ZqAsyncArgs again = {1, 2, -1};
    check(ZqGetDirectSmsAbility(again, on_ability) == -1 && wait_direct(2) == 0, "the ability asked: -1, then 0");
    _ZqAsyncArgs known = {1, 3, -1};
    /* No pumping between the call and the reading of slot 3: the completion must have run before
       the export returned. */
    check(ZqGetDirectSmsAbility(known, on_ability) == 0 && g_direct[3].calls == 1 && g_direct[3].result == 0,
          "the ability known: 0 at once, its completion inside the export");

    /* Taken before the send, because B's event may already arrive while wait_direct pumps for A's
       completion. */
    const int b_dialogless = b->dialogless_count;
    _ZqAsyncArgs send = {1, 4, -1};
    check(ZqSendDirectSms(send, numbers, 2, L"直达短信 direct", on_direct) == 0 && wait_direct(4) == 0 &&
              g_direct[4].kind == 0,
          "direct SMS to two numbers: 0");
    check(host_wait_count(&b->dialogless_count, b_dialogless, HOST_WAIT_MS) &&
              wcscmp(b->last_dialogless_text, L"直达短信 direct") == 0,
          "B's phone number receives it (slot 25)");
    pump_for(200);
    check(g_direct[0].calls == 1 && g_direct[1].calls == 1 && g_direct[2].calls == 1 && g_direct[3].calls == 1 &&
              g_direct[4].calls == 1 && g_direct[7].calls == 0,
          "each direct SMS completion once, none refused");
}

/* Unlike the other two tables, g_sms is not cleared here, so the counts of exactly one hold for a
   single run per process. */
void check_sms(void) {
    host_agent_events* b = &host_events[2];
    const zq_contact_t bob = ZqFindOrCreateContact(1, 1, HOST_SID_B);
    const zq_contact_t dave = ZqFindOrCreateContact(1, 1, HOST_SID_D);
    const int32_t to_bob[] = {bob};
    const int32_t nobody[] = {0x7fff};

    _ZqAsyncArgs refused = {1, 3, -1};
    check(ZqSendSms(refused, 1, nobody, L"x", 0, on_sent) == -5 && ZqSendSms(refused, 0, to_bob, L"x", 0, on_sent) == -5 &&
              ZqSendSms(refused, 1, to_bob, L"", 0, on_sent) == -5,
          "SMS naming no contact, nobody or no text: -5");
    _ZqAsyncArgs unknown = {9, 3, -1};
    check(ZqSendSms(unknown, 1, to_bob, L"x", 0, on_sent) == -2, "SMS of an unknown agent: -2");

    /* To B and the own phone: 0, and B's client hears of it. */
    const int b_messages = b->message_count, b_dialogless = b->dialogless_count;
    _ZqAsyncArgs both = {1, 0, -1};
    check(ZqSendSms(both, 1, to_bob, L"SMS to B 短信", 1, on_sent) == 0, "SMS to B and self sent");
    check(wait_sms(0) == 0 && g_sms[0].out.receiver == 0, "its completion: 0");
    /* Either counter will do, as the text may reach B by either event. host_wait_count watches
       just one, so the loop is written out. */
    for (int waited = 0; waited < HOST_WAIT_MS && b->message_count == b_messages && b->dialogless_count == b_dialogless;
         waited += 50) {
        pump_for(50);
    }
    check(b->message_count > b_messages || b->dialogless_count > b_dialogless, "B's client receives it");

    /* The service refuses D's text for forbidden words: the failure names D. */
    _ZqContactInfo* info = ZqQueryContactInfo(1, dave);
    char command[256];
    /* The driver reads a verb, a target and a number; the "-" keeps the target in place when there
       is no uri. The 406 comes back as the last three digits of the expected 32052406. */
    snprintf(command, sizeof command, "sms-answer %ls 406", info != NULL && info->uri != NULL ? info->uri : L"-");
    /* Only now, since the command was built from the uri inside info. */
    ZqFreeContactInfo(info);
    check(host_ask_driver(command), "the service refuses SMS to D");
    /* D first: the chain stops at D and names its place. */
    const int32_t to_both[] = {dave, bob};
    _ZqAsyncArgs forbidden = {1, 1, -1};
    check(ZqSendSms(forbidden, 2, to_both, L"forbidden words", 0, on_sent) == 0, "SMS to D and B sent");
    const int32_t code = wait_sms(1);
    if (code != 32052406 || g_sms[1].out.receiver != dave) {
        /* The "note: " prefix is needed: the driver counts standard output without a known prefix
           as the library's and fails the test. */
        printf("note: forbidden words: %d, receiver %d (D %d)\n", code, g_sms[1].out.receiver, dave);
    }
    check(code == 32052406 && g_sms[1].out.receiver == dave, "forbidden words: 32052406, naming D");

    pump_for(200);
    check(g_sms[0].calls == 1 && g_sms[1].calls == 1 && g_sms[3].calls == 0, "each completion once, none refused");
    check_schedule_sms();
    check_direct_sms();
}

/* SMS on the local service: A sends to B and to its own phone (B's client receives it), a text the service refuses
 * for forbidden words names its receiver, and a send the carrier blocks or that names nobody is refused at once.
 * Scheduled and direct SMS wait for the service to take them. */
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include "host.h"

typedef struct sms_wait {
    int calls;
    _ZqAsyncArgs args;
    _ZqSendSmsOut out;
} sms_wait;
static sms_wait g_sms[4];

static void on_sent(_ZqAsyncArgs args, _ZqSendSmsOut out) {
    if (args.context < 0 || args.context >= 4) return;
    ++g_sms[args.context].calls;
    g_sms[args.context].args = args;
    g_sms[args.context].out = out;
}

static int sms_done(void* context) { return g_sms[(intptr_t)context].calls > 0; }

static int32_t wait_sms(intptr_t slot) {
    pump_until(sms_done, (void*)slot, 20000);
    return g_sms[slot].calls > 0 ? g_sms[slot].args.result : -999;
}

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
    for (int waited = 0; waited < 20000 && b->message_count == b_messages && b->dialogless_count == b_dialogless;
         waited += 50) {
        pump_for(50);
    }
    check(b->message_count > b_messages || b->dialogless_count > b_dialogless, "B's client receives it");

    /* The service refuses D's text for forbidden words: the failure names D. */
    _ZqContactInfo* info = ZqQueryContactInfo(1, dave);
    char command[256];
    snprintf(command, sizeof command, "sms-answer %ls 406", info != NULL && info->uri != NULL ? info->uri : L"-");
    ZqFreeContactInfo(info);
    check(host_ask_driver(command), "the service refuses SMS to D");
    /* D first: the chain stops at D and names its place. */
    const int32_t to_both[] = {dave, bob};
    _ZqAsyncArgs forbidden = {1, 1, -1};
    check(ZqSendSms(forbidden, 2, to_both, L"forbidden words", 0, on_sent) == 0, "SMS to D and B sent");
    const int32_t code = wait_sms(1);
    if (code != 32052406 || g_sms[1].out.receiver != dave) {
        printf("forbidden words: %d, receiver %d (D %d)\n", code, g_sms[1].out.receiver, dave);
    }
    check(code == 32052406 && g_sms[1].out.receiver == dave, "forbidden words: 32052406, naming D");

    pump_for(200);
    check(g_sms[0].calls == 1 && g_sms[1].calls == 1 && g_sms[3].calls == 0, "each completion once, none refused");
}

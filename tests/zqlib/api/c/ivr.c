/* Voice chats on the local service: A opens one with B and C (two dialogs), B's client rings and B accepts
 * through the voice chat its slot 19 named, A sees B's dialog accepted on slot 18 and starts the chat; a second
 * voice chat with B is closed by A while it rings, which ends it at B. */
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include "host.h"

typedef struct ivr_wait {
    int32_t agent;
    int32_t dialog;
    int32_t state;
} ivr_wait;

/* Whether a slot 18 call of the agent named the dialog in the state. */
static const _ZqIvrDialogArgs* ivr_change(const ivr_wait* wait) {
    const host_agent_events* e = &host_events[wait->agent];
    for (int i = 0; i < e->ivr_dialog_count; ++i) {
        if (e->ivr_dialogs[i].dialog == wait->dialog && e->ivr_dialogs[i].state == wait->state) return &e->ivr_dialogs[i];
    }
    return NULL;
}

static int ivr_dialog_in(void* context) { return ivr_change(context) != NULL; }

void check_ivr(void) {
    host_agent_events* b = &host_events[2];
    const zq_contact_t bob = ZqFindOrCreateContact(1, 1, HOST_SID_B);
    const zq_contact_t carol = ZqFindOrCreateContact(1, 1, HOST_SID_C);
    const zq_contact_t alice_at_b = ZqFindOrCreateContact(2, 1, HOST_SID_A);

    const int32_t nobody[] = {0x7fff};
    check(ZqOpenIvrConversation(1, 0, nobody) == -5 && ZqOpenIvrConversation(1, 1, NULL) == -5 &&
              ZqOpenIvrConversation(9, 1, nobody) == -2,
          "a voice chat without contacts: -5; an unknown agent: -2");
    const int b_participants = b->ivr_participants_count;
    const int32_t both[] = {bob, 0x7fff, carol};
    const int32_t chat = ZqOpenIvrConversation(1, 3, both);
    zq_ivr_conversation_info_st* info = ZqQueryIvrConversationInfo(1, chat);
    int32_t bob_dialog = 0;
    int two = info != NULL && info->count == 2 && info->dialogs != NULL;
    for (int32_t i = 0; two && i < info->count; ++i) {
        if (info->dialogs[i].contact == bob) bob_dialog = info->dialogs[i].dialog;
        two = two && info->dialogs[i].state == 1 && (info->dialogs[i].contact == bob || info->dialogs[i].contact == carol);
    }
    ZqFreeIvrConversationInfo(info);
    check(chat > 0 && two && bob_dialog != 0, "A's voice chat with B and C: two pending dialogs (an unknown id skipped)");
    check(ZqOwnerIvrConversation(1, bob_dialog) == chat && ZqOwnerIvrConversation(1, 0x7fff) == 0,
          "B's dialog belongs to the chat; a dialog naming none: 0");

    /* B's client rings: slot 19 names B's own voice chat with A in it. */
    check(host_wait_count(&b->ivr_participants_count, b_participants, HOST_WAIT_MS) && b->ivr_participant_count >= 1 &&
              b->ivr_participants[0] == alice_at_b,
          "B's slot 19: A first");
    const int32_t b_chat = b->ivr_conversation;
    info = ZqQueryIvrConversationInfo(2, b_chat);
    check(info != NULL && info->count == 1 && info->dialogs[0].contact == alice_at_b && info->dialogs[0].state == 1,
          "slot 19's id names B's ringing voice chat");
    ZqFreeIvrConversationInfo(info);

    check(ZqAcceptIvrInvite(2, b_chat) == 0, "B accepts");
    ivr_wait accepted = {1, bob_dialog, 2};
    check(pump_until(ivr_dialog_in, &accepted, HOST_WAIT_MS) && ivr_change(&accepted)->contactId == bob,
          "A's slot 18: B's dialog accepted (state 2)");
    check(ZqStartIvr(1, chat) == 0 && ZqStartIvr(1, 0) == -5, "A starts the voice chat; chat 0: -5");
    info = ZqQueryIvrConversationInfo(1, chat);
    check(info != NULL && info->count == 0, "a started voice chat is no longer A's");
    ZqFreeIvrConversationInfo(info);

    /* A second voice chat with B, closed by A while B's client rings. */
    const int b_rings = b->ivr_participants_count;
    const int32_t only_bob[] = {bob};
    const int32_t second = ZqOpenIvrConversation(1, 1, only_bob);
    check(second > 0 && second != chat, "a second voice chat, a new id");
    check(host_wait_count(&b->ivr_participants_count, b_rings, HOST_WAIT_MS) && b->ivr_conversation != b_chat,
          "B's slot 19 names the new voice chat");
    info = ZqQueryIvrConversationInfo(2, b->ivr_conversation);
    const int32_t ringing = info != NULL && info->count == 1 ? info->dialogs[0].dialog : 0;
    ZqFreeIvrConversationInfo(info);
    check(ZqCloseIvrConversation(1, second) == 0 && ZqCloseIvrConversation(1, 0) == -5 &&
              ZqCloseIvrConversation(1, 0x7fff) == 0,
          "A closes it; chat 0: -5; a chat naming none: 0");
    ivr_wait ended = {2, ringing, 3};
    check(ringing != 0 && pump_until(ivr_dialog_in, &ended, HOST_WAIT_MS),
          "B's slot 18: its ringing dialog ended (state 3)");
}

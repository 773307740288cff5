/* Conversations on the local service: A opens a chat with B and sends three messages, which reach B's slot 8 in
 * order with A as the sender; a nudge reaches B's slot 16; B answers in its own conversation; A closes. */
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include "host.h"

static zq_contact_t contact_of(int32_t agent, const wchar_t* sid) {
    return ZqFindOrCreateContact(agent, 1, sid);
}

static int wait_messages(int32_t agent, int count, int timeout_ms) {
    for (int waited = 0; waited < timeout_ms && host_events[agent].message_count < count; waited += 50) pump_for(50);
    return host_events[agent].message_count >= count;
}

void check_conversations(void) {
    host_agent_events* a = &host_events[1];
    host_agent_events* b = &host_events[2];
    const zq_contact_t bob = contact_of(1, HOST_SID_B);
    const zq_contact_t alice = contact_of(2, HOST_SID_A);
    const int32_t contacts[] = {bob};
    const zq_im_conversation_t chat = ZqOpenConversation(1, 1, contacts);
    check(chat == 0x2001 && ZqOpenConversation(1, 1, contacts) == chat, "A's chat with B: 0x2001, the same again");
    const int32_t dialog = ZqQueryCurrentDialog(1, chat);
    check(dialog == 0x1001 && ZqQueryOwnerConversation(1, dialog) == chat, "its dialog 0x1001 and owner");
    zq_dialog_info_st* info = ZqQueryDialogInfo(1, dialog);
    check(info != NULL && info->count == 1 && info->participants[0] == bob, "the dialog's participant is B");
    ZqFreeDialogInfo(info);

    const int before = b->message_count;
    const wchar_t* texts[] = {L"第一条", L"second", L"third"};
    int sent = 1;
    for (int i = 0; i < 3; ++i) sent = sent && ZqSendImMessage(1, dialog, texts[i], 1) == 0;
    check(sent && ZqSendImMessage(1, dialog, L"", 1) == -5, "three messages sent; an empty one: -5");
    check(wait_messages(2, before + 3, 20000), "B's slot 8 three times");
    int in_order = b->message_count >= before + 3;
    for (int i = 0; in_order && i < 3; ++i) {
        const host_message* m = &b->messages[before + i];
        in_order = wcscmp(m->text, texts[i]) == 0 && m->sender == alice && m->year >= 2000;
    }
    check(in_order, "in order, with A as the sender, text and local time");

    const int nudges = b->nudge_count;
    check(ZqSendNudge(1, dialog) == 0, "a nudge sent");
    for (int waited = 0; waited < 10000 && b->nudge_count == nudges; waited += 50) pump_for(50);
    check(b->nudge_count > nudges && b->last_nudge_contact == alice, "B's slot 16 with A");

    /* B answers in the conversation its slot 8 named. */
    const int32_t b_dialog = b->messages[before].dialog;
    const int a_before = a->message_count;
    check(ZqSendImMessage(2, b_dialog, L"answer", 1) == 0, "B answers");
    check(wait_messages(1, a_before + 1, 20000) && wcscmp(a->messages[a_before].text, L"answer") == 0 &&
              a->messages[a_before].sender == bob && a->messages[a_before].dialog == dialog,
          "A's slot 8 in its dialog");

    check(ZqCloseConversation(1, chat) == 0 && ZqCloseConversation(1, 0) == -1, "A closes");
}

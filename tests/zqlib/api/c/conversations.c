/* Conversations on the local service: A opens a chat with B and sends three messages, which reach B's slot 8 in
 * order with A as the sender; a nudge reaches B's slot 16; B answers in its own conversation; A closes. */
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include "host.h"

/* Tests chats between agents that are already signed in: check_conversations uses agents 1 and 2,
   and check_conversations_more also needs C on agent 3 and D on agent 4. A conversation is opened
   for a contact id, its dialog is queried, and messages go out on the dialog, while closing takes
   the conversation. Contact ids and dialogs belong to one agent, so each side looks up its own.
   What arrives is read from host_events; completions of the asynchronous exports land in the
   g_more arrays, indexed by context. */
static zq_contact_t contact_of(int32_t agent, const wchar_t* sid) {
    return ZqFindOrCreateContact(agent, 1, sid);
}

/* count is the total to reach, while host_wait_count waits for the counter to pass its argument,
   hence the minus one. With 2 messages before and 3 sent, count is 5 and the wait ends when the
   counter passes 4. */
static int wait_messages(int32_t agent, int count, int timeout_ms) {
    return host_wait_count(&host_events[agent].message_count, count - 1, timeout_ms);
}

void check_conversations(void) {
    host_agent_events* a = &host_events[1];
    host_agent_events* b = &host_events[2];
    const zq_contact_t bob = contact_of(1, HOST_SID_B);
    const zq_contact_t alice = contact_of(2, HOST_SID_A);
    const int32_t contacts[] = {bob};
    const zq_im_conversation_t chat = ZqOpenConversation(1, 1, contacts);
    /* Handles count from 0x2001, so this holds only while agent 1 has opened no conversation
       before. */
    check(chat == 0x2001 && ZqOpenConversation(1, 1, contacts) == chat, "A's chat with B: 0x2001, the same again");
    const int32_t dialog = ZqQueryCurrentDialog(1, chat);
    check(dialog == 0x1001 && ZqQueryOwnerConversation(1, dialog) == chat, "its dialog 0x1001 and owner");
    zq_dialog_info_st* info = ZqQueryDialogInfo(1, dialog);
    check(info != NULL && info->count == 1 && info->participants[0] == bob, "the dialog's participant is B");
    ZqFreeDialogInfo(info);

    /* Also the index of the first new message: on_message appends, so text i is expected at
       messages[before + i]. */
    const int before = b->message_count;
    const wchar_t* texts[] = {L"第一条", L"second", L"third"};
    int sent = 1;
    /* After a failed send the && skips the remaining sends. */
    for (int i = 0; i < 3; ++i) sent = sent && ZqSendImMessage(1, dialog, texts[i], 1) == 0;
    check(sent && ZqSendImMessage(1, dialog, L"", 1) == -5, "three messages sent; an empty one: -5");
    check(wait_messages(2, before + 3, HOST_WAIT_MS), "B's slot 8 three times");
    /* Starts from the count, so that after a timeout the loop does not compare entries that were
       not filled. */
    int in_order = b->message_count >= before + 3;
    for (int i = 0; in_order && i < 3; ++i) {
        const host_message* m = &b->messages[before + i];
        in_order = wcscmp(m->text, texts[i]) == 0 && m->sender == alice && m->year >= 2000;
    }
    check(in_order, "in order, with A as the sender, text and local time");

    const int nudges = b->nudge_count;
    check(ZqSendNudge(1, dialog) == 0, "a nudge sent");
    for (int waited = 0; waited < HOST_WAIT_MS && b->nudge_count == nudges; waited += 50) pump_for(50);
    check(b->nudge_count > nudges && b->last_nudge_contact == alice, "B's slot 16 with A");

    /* B answers in the conversation its slot 8 named. */
    const int32_t b_dialog = b->messages[before].dialog;
    const int a_before = a->message_count;
    check(ZqSendImMessage(2, b_dialog, L"answer", 1) == 0, "B answers");
    /* The wait stands first, because messages[a_before] is filled only once the answer is there. */
    check(wait_messages(1, a_before + 1, HOST_WAIT_MS) && wcscmp(a->messages[a_before].text, L"answer") == 0 &&
              a->messages[a_before].sender == bob && a->messages[a_before].dialog == dialog,
          "A's slot 8 in its dialog");

    check(ZqCloseConversation(1, chat) == 0 && ZqCloseConversation(1, 0) == -1, "A closes");
}

/* Completions of the asynchronous conversation exports, by context. */
#define MORE_SLOTS 8
/* These arrays start at zero and are not cleared, so a context can be waited for only once; a
   second request on it would look done already. g_more_calls counts the completions, so that a
   repeated one shows. */
static int g_more_done[MORE_SLOTS];
static int32_t g_more_result[MORE_SLOTS];
static int g_more_calls[MORE_SLOTS];

static void on_more(_ZqAsyncArgs args) {
    /* A context outside the arrays is dropped before it is used as an index. */
    if (args.context < 0 || args.context >= MORE_SLOTS) return;
    g_more_done[args.context] = 1;
    g_more_result[args.context] = args.result;
    ++g_more_calls[args.context];
}

/* The slot number itself travels in the pointer; nothing is read through it. */
static int more_done(void* context) { return g_more_done[(intptr_t)context]; }

static int32_t wait_more(intptr_t slot) {
    pump_until(more_done, (void*)slot, HOST_WAIT_MS);
    /* -999 stands for a timeout and differs from the results that the checks here expect, 0 and
       30172202. */
    return g_more_done[slot] ? g_more_result[slot] : -999;
}

/* The agent's newest conversation (handles count from 0x2001), or 0. */
static zq_im_conversation_t newest_conversation(int32_t agent) {
    /* Tries the 64 handles 0x2001 to 0x2040 and keeps the last one that has a dialog. It does not
       stop at a gap, since a closed conversation may lie before an open one. */
    zq_im_conversation_t newest = 0;
    for (zq_im_conversation_t c = 0x2001; c < 0x2001 + 64; ++c) {
        if (ZqQueryCurrentDialog(agent, c) != 0) newest = c;
    }
    return newest;
}

void check_conversations_more(void) {
    host_agent_events* a = &host_events[1];
    host_agent_events* b = &host_events[2];
    const zq_contact_t bob = contact_of(1, HOST_SID_B);
    const zq_contact_t carol = contact_of(1, HOST_SID_C);
    const int32_t contacts[] = {bob};
    const zq_im_conversation_t chat = ZqOpenConversation(1, 1, contacts);
    const int32_t dialog = ZqQueryCurrentDialog(1, chat);
    /* No fixed handles are expected here, unlike in check_conversations, as earlier chats have
       used up numbers. */
    check(chat != 0 && dialog != 0, "A's chat with B again");

    /* The chat's text as SMS to B. */
    const int b_messages = b->message_count, b_dialogless = b->dialogless_count;
    check(ZqSendSmsMessage(1, dialog, L"短信 by SMS") == 0 && ZqSendSmsMessage(1, dialog, L"") == -5 &&
              ZqSendSmsMessage(1, 0x1fff, L"x") == -1,
          "an SMS in the dialog; an empty one -5, a dialog naming nothing -1");
    for (int waited = 0; waited < HOST_WAIT_MS && b->message_count == b_messages && b->dialogless_count == b_dialogless;
         waited += 50) {
        pump_for(50);
    }
    check(b->message_count > b_messages || b->dialogless_count > b_dialogless, "B receives the SMS");

    /* C is invited: A's slot 10 names C, the dialog has two participants; C leaves: slot 11. */
    const int entered = a->entered_count, left = a->left_count;
    const int32_t invited[] = {carol};
    const int32_t nobody[] = {0x7fff};
    /* The refused calls come before the real invitation, so the count of 2 participants further
       down also shows that they added nobody. */
    check(ZqInviteParticipants(1, dialog, 1, nobody) == -5 && ZqInviteParticipants(1, dialog, 0, invited) == -5,
          "an invitation naming no contact or nobody: -5");
    check(ZqInviteParticipants(1, dialog, 1, invited) == 0, "C invited");
    int c_entered = 0;
    for (int waited = 0; waited < HOST_WAIT_MS && !c_entered; waited += 50) {
        pump_for(50);
        /* Looks at who entered and not just at the counter, because another contact entering would
           raise it too. */
        c_entered = a->entered_count > entered && a->last_entered.contactId == carol;
    }
    check(c_entered && a->last_entered.dialog == dialog, "A's slot 10 with C in the dialog");
    zq_dialog_info_st* info = ZqQueryDialogInfo(1, dialog);
    /* The order of the participants is not relied on, so both orders pass. */
    check(info != NULL && info->count == 2 &&
              ((info->participants[0] == bob && info->participants[1] == carol) ||
               (info->participants[0] == carol && info->participants[1] == bob)),
          "the dialog's participants are B and C");
    ZqFreeDialogInfo(info);
    /* A's handle means nothing on agent 3, so C's chat is taken as its newest one. Closing it is
       what raises A's slot 11. */
    const zq_im_conversation_t c_chat = newest_conversation(3);
    check(c_chat != 0 && ZqCloseConversation(3, c_chat) == 0, "C closes its chat");
    check(host_wait_count(&a->left_count, left, HOST_WAIT_MS) && a->last_left.contactId == carol &&
              a->last_left.dialog == dialog,
          "A's slot 11 with C");
    check(ZqCloseConversation(1, chat) == 0, "A closes");

    /* A stranger chat with D: opened twice (one chat), its ability asked, a message to D. */
    const zq_contact_t dave = contact_of(1, HOST_SID_D);
    check(ZqOpenStrangerConversation(1, 0) == -5 && ZqOpenStrangerConversation(1, 0x7fff) == -5,
          "a stranger chat with no contact: -5");
    check(ZqOpenStrangerConversation(1, dave) == 0 && ZqOpenStrangerConversation(1, dave) == 0,
          "a stranger chat with D, twice");
    /* Opening a stranger chat returns a status and no handle, so the conversation has to be looked
       up by contact. */
    const zq_im_conversation_t stranger = ZqFindConversationByContact(1, dave);
    const int32_t stranger_dialog = ZqQueryCurrentDialog(1, stranger);
    check(stranger != 0 && stranger_dialog != 0, "one chat with D");
    /* The result starts at -1, so that a completion which left it alone would not pass for 0. */
    _ZqAsyncArgs ability = {1, 1, -1};
    check(ZqGetStrangerCovnAbility(ability, 0, on_more) == -5, "the ability of dialog 0: -5");
    /* The counter is read right after the call and before pumping, which shows that the callback
       does not run inside the export. */
    check(ZqGetStrangerCovnAbility(ability, stranger_dialog, on_more) == 0 && g_more_calls[1] == 0,
          "the ability asked (no completion inside the export)");
    check(wait_more(1) == 30172202, "the service wants a picture answer first (202)");
    /* A answers the service's challenge with a typed picture code. */
    wchar_t code[64];
    const wchar_t* picture = host_type_picture(1, L"picc", code);
    _ZqAsyncArgs validate = {1, 4, -1};
    /* The refused call uses context 4 as well. If it completed all the same, g_more_calls[4] would
       exceed 1 in the check near the end. */
    check(ZqValidateStrangerConversation(validate, 0x1fff, picture, code, on_more) == -1,
          "a picture answer for a dialog naming nothing: -1");
    check(ZqValidateStrangerConversation(validate, stranger_dialog, picture, code, on_more) == 0 && wait_more(4) == 0,
          "the right picture answer lets A chat with D");
    host_agent_events* d = &host_events[4];
    const int d_messages = d->message_count;
    check(ZqSendImMessage(1, stranger_dialog, L"hello D", 1) == 0, "A writes to D");
    check(wait_messages(4, d_messages + 1, HOST_WAIT_MS) && wcscmp(d->messages[d_messages].text, L"hello D") == 0,
          "D's slot 8");

    /* Both reports: completion 0 once each; the driver checks what the service saw. */
    _ZqAsyncArgs report = {1, 2, -1};
    /* The 5 is a set of bits, 1 + 4: bit 0 for reason 1 and bit 2 for reason 3. */
    check(ZqInformContact(report, dave, L"广告 spam", 5, on_more) == 0, "D reported for reasons 1 and 3");
    check(wait_more(2) == 0, "the contact report's completion: 0");
    _ZqAsyncArgs link = {1, 3, -1};
    check(ZqInformUrl(link, dave, L"http://bad.example/x?a=1&b=2", L"a bad link", on_more) == 0 &&
              ZqInformUrl(link, dave, L"", L"", on_more) == -5,
          "a link D sent reported; no link -5");
    check(wait_more(3) == 0, "the link report's completion: 0");
    /* Gives a second completion time to arrive before the calls are counted. */
    pump_for(200);
    check(g_more_calls[1] == 1 && g_more_calls[2] == 1 && g_more_calls[3] == 1 && g_more_calls[4] == 1,
          "each completion once");
    check(ZqCloseConversation(1, stranger) == 0, "A closes the chat with D");
}

/* Conversations: open a chat with contacts, find its current dialog, send messages, SMS and nudges, invite more
 * contacts, ask who takes part and close it; chats with strangers; reports of a contact or a link to the service.
 * A conversation handle counts from 0x2001 and a dialog handle from 0x1001 per agent; neither is given twice while
 * the agent lives; 0 names none. Handles that name nothing give 0 or null for queries and -1 for operations (-5
 * for ZqSendNudge and ZqGetStrangerCovnAbility's dialog 0, -5 for a contact id that names no contact), which then
 * send nothing and call no completion. The asynchronous exports return 0 and call their completion once, later,
 * on the host thread, with the result code in the third word of the args (0 success); a null completion drops
 * it. Messages, failures, participants and nudges arrive through slots 8 to 11, 14, 16, 17 and 25 of the session
 * table. */
#ifndef ZQLIB_ZQCONVERSATION_H
#define ZQLIB_ZQCONVERSATION_H

#include "ZqTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t zq_im_conversation_t;

/* A dialog's participants (contact ids, in the dialog's order) and whether its peer takes message markup (1) or
 * plain text only (0). Owns its array until ZqFreeDialogInfo. */
typedef struct zq_dialog_info_st {
    int32_t dialog;
    int32_t count;
    int32_t* participants;
    int32_t contentType;
} zq_dialog_info_st;

/* One contact: the existing conversation with it or a new one; several: a new conversation. 0 on failure. */
ZQ_API zq_im_conversation_t ZQ_CALL ZqOpenConversation(int32_t agent, uint32_t count, const int32_t* contacts);
/* The conversation's current dialog (its lowest dialog id); 0 once the conversation is gone. */
ZQ_API int32_t ZQ_CALL ZqQueryCurrentDialog(int32_t agent, zq_im_conversation_t conversation);
/* markup 1: the text is message markup, reduced to plain text where the dialog needs it. -5 for no text. */
ZQ_API int32_t ZQ_CALL ZqSendImMessage(int32_t agent, int32_t dialog, const wchar_t* text, int32_t markup);
ZQ_API zq_dialog_info_st* ZQ_CALL ZqQueryDialogInfo(int32_t agent, int32_t dialog);
ZQ_API void ZQ_CALL ZqFreeDialogInfo(zq_dialog_info_st* info);
/* 0 also when the conversation stays (an established chat with one contact, transfers under way). */
ZQ_API int32_t ZQ_CALL ZqCloseConversation(int32_t agent, zq_im_conversation_t conversation);
ZQ_API zq_im_conversation_t ZQ_CALL ZqQueryOwnerConversation(int32_t agent, int32_t dialog);
ZQ_API zq_im_conversation_t ZQ_CALL ZqFindConversationByContact(int32_t agent, int32_t contact);
ZQ_API int32_t ZQ_CALL ZqSendNudge(int32_t agent, int32_t dialog);
/* Adds the contacts to the dialog's chat. -5 for count 0, a null list or an id that names no contact. */
ZQ_API int32_t ZQ_CALL ZqInviteParticipants(int32_t agent, int32_t dialog, uint32_t count, const int32_t* contacts);
/* Sends the text as SMS to each participant of the dialog, with the long-SMS setting. -5 for no text. */
ZQ_API int32_t ZQ_CALL ZqSendSmsMessage(int32_t agent, int32_t dialog, const wchar_t* text);

/* Strangers. ZqOpenStrangerConversation opens (or finds) a chat with a contact that is not a buddy; the service
 * may ask for a picture code first: ZqGetStrangerCovnAbility asks whether the dialog may chat, and
 * ZqValidateStrangerConversation answers the challenge with the typed code. */
ZQ_API int32_t ZQ_CALL ZqValidateStrangerConversation(_ZqAsyncArgs args, int32_t dialog, const wchar_t* challengeId,
                                                      const wchar_t* response, ZqAsyncCompletion completion);
ZQ_API int32_t ZQ_CALL ZqGetStrangerCovnAbility(_ZqAsyncArgs args, int32_t dialog, ZqAsyncCompletion completion);
ZQ_API int32_t ZQ_CALL ZqOpenStrangerConversation(int32_t agent, int32_t contact);

/* Reports to the service. reasons: bit 1 reason "1", bit 2 reason "2", bit 4 reason "3"; other bits ignored. */
ZQ_API int32_t ZQ_CALL ZqInformContact(_ZqAsyncArgs args, int32_t contact, const wchar_t* description,
                                       uint8_t reasons, ZqAsyncCompletion completion);
/* -5 also for a null or empty link. */
ZQ_API int32_t ZQ_CALL ZqInformUrl(_ZqAsyncArgs args, int32_t contact, const wchar_t* url, const wchar_t* description,
                                   ZqAsyncCompletion completion);

#ifdef __cplusplus
}
#endif

#endif /* ZQLIB_ZQCONVERSATION_H */

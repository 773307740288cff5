/* Conversations: open a chat with contacts, find its current dialog, send messages and nudges, ask who takes part
 * and close it. A conversation handle counts from 0x2001 and a dialog handle from 0x1001 per agent; neither is
 * given twice while the agent lives; 0 names none. Handles that name nothing give 0 or null for queries and -1 for
 * operations (-5 for ZqSendNudge), which then send nothing. Messages, failures, participants and nudges arrive
 * through slots 8 to 11, 14, 16, 17 and 25 of the session table. */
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

#ifdef __cplusplus
}
#endif

#endif /* ZQLIB_ZQCONVERSATION_H */

/* Voice chats through the operator's IVR service: open one with contacts, start, accept and close it, cancel a
 * dialog, ask which voice chat a dialog belongs to and which dialogs a voice chat has. Synchronous; no
 * completions. Changes arrive through slots 18 and 19 of the session table. An unknown agent gives -2 (null or 0
 * for queries); id 0 gives -5; a voice-chat id that names none changes nothing and gives 0; a dialog id that names
 * none gives -5 (0 for ZqOwnerIvrConversation). */
#ifndef ZQLIB_ZQIVR_H
#define ZQLIB_ZQIVR_H

#include "ZqTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One call leg of a voice chat: its dialog id, the contact it calls and its state (1 pending, 2 accepted, 3 ended,
 * 4 refused). */
typedef struct zq_ivr_dialog_info_st {
    int32_t dialog;
    int32_t contact;
    int32_t state;
} zq_ivr_dialog_info_st;

/* The dialogs of a voice chat; owns its array until ZqFreeIvrConversationInfo. */
typedef struct zq_ivr_conversation_info_st {
    int32_t count;
    zq_ivr_dialog_info_st* dialogs;
} zq_ivr_conversation_info_st;

/* A new voice chat with the contacts (ids that name no contact are skipped): its id; -5 for no contacts. */
ZQ_API int32_t ZQ_CALL ZqOpenIvrConversation(int32_t agent, uint32_t count, const int32_t* contacts);
ZQ_API int32_t ZQ_CALL ZqCloseIvrConversation(int32_t agent, int32_t conversation);
ZQ_API int32_t ZQ_CALL ZqStartIvr(int32_t agent, int32_t conversation);
ZQ_API int32_t ZQ_CALL ZqAcceptIvrInvite(int32_t agent, int32_t conversation);
ZQ_API int32_t ZQ_CALL ZqCancelIvr(int32_t agent, int32_t dialog);
/* The voice chat that holds the dialog; 0 when none does. */
ZQ_API int32_t ZQ_CALL ZqOwnerIvrConversation(int32_t agent, int32_t dialog);
/* A voice chat that names none gives a record of count 0. */
ZQ_API zq_ivr_conversation_info_st* ZQ_CALL ZqQueryIvrConversationInfo(int32_t agent, int32_t conversation);
ZQ_API void ZQ_CALL ZqFreeIvrConversationInfo(zq_ivr_conversation_info_st* info);

#ifdef __cplusplus
}
#endif

#endif /* ZQLIB_ZQIVR_H */

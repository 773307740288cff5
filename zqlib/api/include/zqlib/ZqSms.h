/* SMS: to contacts and the user's own phone, scheduled SMS (set, list, change, delete, quota) and direct SMS to
 * mobile numbers. Every send carries the user's long-SMS setting (ZqQueryIsUseLongSms). Unknown agents give -2;
 * missing input gives -5 (a receiver id that names no contact too); a user whose SMS is blocked by the carrier
 * gets 1. None of these sends anything or calls a completion. Otherwise the export returns 0 and the completion
 * runs once, later, on the host thread (a null completion drops the result), except ZqGetDirectSmsAbility: when
 * the grant is known it calls its completion at once, inside the export. */
#ifndef ZQLIB_ZQSMS_H
#define ZQLIB_ZQSMS_H

#include "ZqTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A send time outside the allowed window: earlier than ten minutes from now or later than the same minute a year
 * from now (from 29 February: 28 February), compared as local calendar fields to the minute. */
#define ZQ_E_SEND_TIME 32061

/* A scheduled SMS as the host describes it. type: 0 or 1. toSelf: the user's own phone is a receiver too. */
typedef struct _ZqScheduleSms {
    int32_t count;
    const int32_t* receivers;
    const wchar_t* text;
    uint8_t type;
    _ZqDateTime sendTime;
    uint8_t toSelf;
} _ZqScheduleSms;

/* One scheduled SMS with the id the service gave it. */
typedef struct _ZqScheduleSmsItem {
    const wchar_t* id;
    int32_t count;
    const int32_t* receivers;
    const wchar_t* text;
    uint8_t type;
    _ZqDateTime sendTime;
    uint8_t toSelf;
} _ZqScheduleSmsItem;

/* The receiver a failed send concerns (0 for the own phone or none) and the limit kind (1 daily, 2 monthly). */
typedef struct _ZqSendSmsOut {
    int32_t receiver;
    int32_t kind;
} _ZqSendSmsOut;

/* The new SMS's id (null on failure) and the reason of a refusal: 1 a scheduled SMS at that time, 2 daily limit,
 * 3 monthly limit, 4 too many unsent, 5 too many receivers, 6 send time out of range. */
typedef struct _ZqSetScheduleSmsOut {
    const wchar_t* id;
    int32_t kind;
} _ZqSetScheduleSmsOut;

typedef struct _ZqGetScheduleSmsOut {
    const _ZqScheduleSmsItem* items;
    int32_t count;
} _ZqGetScheduleSmsOut;

typedef void(ZQ_CALL* ZqSendSmsCompletion)(_ZqAsyncArgs args, _ZqSendSmsOut out);
typedef void(ZQ_CALL* ZqSetScheduleSmsCompletion)(_ZqAsyncArgs args, _ZqSetScheduleSmsOut out);
typedef void(ZQ_CALL* ZqGetScheduleSmsCompletion)(_ZqAsyncArgs args, _ZqGetScheduleSmsOut out);
/* kind: 1 daily, 2 monthly, 3 minute, 4 hour limit; 0 otherwise. */
typedef void(ZQ_CALL* ZqDirectSmsCompletion)(_ZqAsyncArgs args, uint32_t kind);

ZQ_API int32_t ZQ_CALL ZqSendSms(_ZqAsyncArgs args, int32_t count, const int32_t* receivers, const wchar_t* text,
                                 uint8_t toSelf, ZqSendSmsCompletion completion);
/* ZQ_E_SEND_TIME for a send time outside the window; -5 for a field out of its range. */
ZQ_API int32_t ZQ_CALL ZqSetScheduleSms(_ZqAsyncArgs args, _ZqScheduleSms sms, ZqSetScheduleSmsCompletion completion);
ZQ_API int32_t ZQ_CALL ZqGetScheduleSms(_ZqAsyncArgs args, ZqGetScheduleSmsCompletion completion);
ZQ_API int32_t ZQ_CALL ZqUpdateScheduleSms(_ZqAsyncArgs args, _ZqScheduleSmsItem sms,
                                           ZqSetScheduleSmsCompletion completion);
ZQ_API int32_t ZQ_CALL ZqDeleteScheduleSms(_ZqAsyncArgs args, int32_t count, const wchar_t* const* ids,
                                           ZqAsyncCompletion completion);
/* The completion's result: 32072000 plus the answer's status: 32072200 while the quota is not used up, 32072486
 * once it is; a request that failed otherwise gives its own code. */
ZQ_API int32_t ZQ_CALL ZqScheduleSmsIsExceedsLimit(_ZqAsyncArgs args, ZqAsyncCompletion completion);
/* -16 for count 0; -5 for a null text or number list. */
ZQ_API int32_t ZQ_CALL ZqSendDirectSms(_ZqAsyncArgs args, const wchar_t* const* numbers, int32_t count,
                                       const wchar_t* text, ZqDirectSmsCompletion completion);
/* 0 with the completion called at once when the grant is known; -1 when the query was sent (the completion
 * follows later). */
ZQ_API int32_t ZQ_CALL ZqGetDirectSmsAbility(_ZqAsyncArgs args, ZqAsyncCompletion completion);

#ifdef __cplusplus
}
#endif

#endif /* ZQLIB_ZQSMS_H */

/* Logon, the signed-in user's profile, portrait, permissions and presence, and verification codes. Unknown
 * agents give -2 (null for pointer results, 0 for counts and flags). Asynchronous exports return at once and
 * call their completion once, later, on the host thread; a null completion drops the result. */
#ifndef ZQLIB_ZQLOGON_H
#define ZQLIB_ZQLOGON_H

#include "ZqTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The signed-in user's profile. A record returned by ZqQueryPersonalInfo owns copies of its texts and stays
 * valid until ZqFreePersonalInfo. */
typedef struct _ZqPersonalInfo {
    const wchar_t* userId;
    const wchar_t* sid;
    const wchar_t* uri;
    const wchar_t* mobileNo;
    const wchar_t* nickname;
    const wchar_t* impresa;
    int32_t serviceType;   /* 50, 51 or 52; -1 when none */
    uint8_t carrier;       /* 1 KRVN, 2 KRVZ, 0 none */
    uint8_t carrierStatus;
    const wchar_t* name;
    int32_t gender;
    int32_t bloodType;
    int16_t birthYear;
    int16_t birthMonth;
    int16_t birthDay;
    uint8_t birthdayValid;
    const wchar_t* userRegion1;
    const wchar_t* userRegion2;
    const wchar_t* userRegion3;
    const wchar_t* carrierRegion1;
    const wchar_t* carrierRegion2;
    const wchar_t* carrierRegion3;
    const wchar_t* company;
    const wchar_t* companyWebsite;
    const wchar_t* jobTitle;
    const wchar_t* workEmail;
    const wchar_t* workPhone;
    int32_t score;
    int32_t level;
    int32_t levelScore;
    uint8_t hasPwdQuestion;
    uint8_t saveDivoMsg; /* save messages from strangers */
} _ZqPersonalInfo;

/* What the user may show: each value of the user's permission text. */
typedef struct _ZqGlobalPermission {
    int32_t birthday;
    int32_t phone;
    int32_t email;
    int32_t business;
    int32_t ivr;
    int32_t contact;
    int32_t buddy;
} _ZqGlobalPermission;

/* What one contact may see. */
typedef struct _ZqContactPermission {
    int32_t birthday;
    int32_t phone;
    int32_t email;
    int32_t business;
    int32_t ivr;
    int32_t contact;
    int32_t identity;
    int32_t presence;
} _ZqContactPermission;

/* flags: 1 apply the profile, 2 the permissions, 4 the SMS-online duration (hours). */
typedef struct _ZqPersonalInfoUpdate {
    _ZqGlobalPermission permission;
    int32_t flags;
    _ZqPersonalInfo info;
    int32_t smsOnlineHours;
} _ZqPersonalInfoUpdate;

/* The user's portrait; the record owns a copy of the image. */
typedef struct _ZqUserPortrait {
    int32_t crc;
    int32_t size;
    const uint8_t* image;
} _ZqUserPortrait;

/* The user's presence; the record owns a copy of the description. */
typedef struct _ZqMyPresence {
    int32_t value;
    const wchar_t* desc;
} _ZqMyPresence;

/* The logon hook the host may hand to ZqLogon (kept, never called). */
typedef void(ZQ_CALL* ZqLogonHook)(int32_t value, const wchar_t* text, int32_t a, int32_t b, int32_t c);

/* Starts the logon: 0; the current state (2, 4 or 8) when one is under way; -2; a packed error. Progress arrives
 * on session slot 0, verification demands on slot 13. */
ZQ_API int32_t ZQ_CALL ZqLogon(int32_t agent, int32_t options, ZqLogonHook hook);
ZQ_API int32_t ZQ_CALL ZqLogonCancel(int32_t agent);
ZQ_API int32_t ZQ_CALL ZqLogout(int32_t agent);
/* 0 when every cache loaded, 1 when the remembered password differs, 2 otherwise; -2. */
ZQ_API int32_t ZQ_CALL ZqLoadUserCache(int32_t agent);

ZQ_API _ZqPersonalInfo* ZQ_CALL ZqQueryPersonalInfo(int32_t agent);
ZQ_API void ZQ_CALL ZqFreePersonalInfo(_ZqPersonalInfo* info);
ZQ_API int32_t ZQ_CALL ZqNavUpdatePersonalInfo(_ZqAsyncArgs args, _ZqPersonalInfo info, ZqAsyncCompletion completion);
ZQ_API int32_t ZQ_CALL ZqSetPersonalInfo(_ZqAsyncArgs args, _ZqPersonalInfoUpdate update,
                                         ZqAsyncCompletion completion);

/* Null when the portrait is not at hand (a download may then start; slot 2 tells when it is there). */
ZQ_API _ZqUserPortrait* ZQ_CALL ZqGetUserPortrait(int32_t agent);
ZQ_API void ZQ_CALL ZqFreeUserPortrait(_ZqUserPortrait* portrait);
/* Uploads a new portrait: 0 started; -1 no image or no upload address; -2. */
ZQ_API int32_t ZQ_CALL ZqUpdatePortrait(_ZqAsyncArgs args, int32_t size, const uint8_t* image,
                                        ZqAsyncCompletion completion);

/* 0; -1 null output; -2. */
ZQ_API int32_t ZQ_CALL ZqQueryGlobalPermission(int32_t agent, _ZqGlobalPermission* out);
/* {1, 0, 0, 0, 2, 1, 2}: 0; -5 null output; -2. */
ZQ_API int32_t ZQ_CALL ZqQueryDefaultGlobalPermission(int32_t agent, _ZqGlobalPermission* out);
/* 0; -1 null output or unknown contact; -2. */
ZQ_API int32_t ZQ_CALL ZqQueryContactPermission(int32_t agent, int32_t contactId, _ZqContactPermission* out);

/* Changes the presence (value as 400 online) and its description (null keeps none): 0 started; -2. */
ZQ_API int32_t ZQ_CALL ZqChangePresence(_ZqAsyncArgs args, int32_t value, const wchar_t* desc,
                                        ZqAsyncCompletion completion);
ZQ_API _ZqMyPresence* ZQ_CALL ZqQueryPresence(int32_t agent);
ZQ_API void ZQ_CALL ZqFreePresence(_ZqMyPresence* presence);
/* Whole hours of the SMS-online duration; 0 for an unknown agent. */
ZQ_API int32_t ZQ_CALL ZqQuerySmsPresence(int32_t agent);

/* Answers verification request requestId (slot 13) with the picture id and the typed code: 0; -2. */
ZQ_API int32_t ZQ_CALL ZqInputCertificateCode(int32_t agent, int32_t requestId, int32_t ignored,
                                              const wchar_t* algorithm, const wchar_t* pictureId,
                                              const wchar_t* code);
ZQ_API int32_t ZQ_CALL ZqCancelCertificateCode(int32_t agent, int32_t requestId);

ZQ_API int32_t ZQ_CALL ZqQueryBasicOperationCapability(int32_t agent);
/* Copies the web service credential of kind (2; 1 and 3 only in their editions) into out: 0; -1 short buffer or
 * null buffer; -2; -6 kind not served. The credential is a secret. */
ZQ_API int32_t ZQ_CALL ZqQuerySsicApplicationCredential(int32_t agent, int32_t kind, _ZqMutableString out);
/* The transport of the agent's QLP connection; 0 when none. */
ZQ_API int32_t ZQ_CALL ZqQueryConnectionType(int32_t agent);

#ifdef __cplusplus
}
#endif

#endif /* ZQLIB_ZQLOGON_H */

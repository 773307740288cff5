/* The remembered accounts, the navigation's verification codes before logon, and the HTTP proxy. */
#ifndef ZQLIB_ZQACCOUNTS_H
#define ZQLIB_ZQACCOUNTS_H

#include "ZqTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One remembered account. The password is empty unless the account remembers it (it is the digest). */
typedef struct _ZqAccountRecord {
    const wchar_t* id;
    const wchar_t* mobile;
    int16_t idType; /* 2 signs in with the mobile number, else with the service number */
    const wchar_t* uri;
    const wchar_t* internalId;
    const wchar_t* password;
    int32_t presence;
    uint8_t autoLogin;
    uint8_t remeberPassword;
} _ZqAccountRecord;

/* The list owns copies of its texts until ZqFreeAccountsPersistence. */
typedef struct _ZqAccountList {
    const _ZqAccountRecord* items;
    int32_t count;
    const wchar_t* lastId;
} _ZqAccountList;

typedef struct _ZqAccountPortrait {
    int32_t crc;
    int32_t size;
    const uint8_t* image; /* null when size is 0 */
} _ZqAccountPortrait;

/* A picture code, valid during the completion: its id, the picture's size and bytes. Empty on failure. */
typedef struct _ZqPicCode {
    const wchar_t* id;
    int32_t size;
    const uint8_t* picture;
} _ZqPicCode;

typedef struct _ZqPicCodeInput {
    const wchar_t* id;
    const wchar_t* code;
} _ZqPicCodeInput;

/* type 0 no proxy, 1 the system's proxy, 2 the given one. The record owns copies of its texts. */
typedef struct _ZqHttpProxy {
    int32_t type;
    const wchar_t* address; /* type 2: "host:port" */
    const wchar_t* user;
    const wchar_t* password;
} _ZqHttpProxy;

typedef void(ZQ_CALL* ZqPicCodeCompletion)(_ZqAsyncArgs args, _ZqPicCode code);

/* Null when no account is remembered. */
ZQ_API _ZqAccountList* ZQ_CALL ZqQueryAccountsPersistence(void);
ZQ_API void ZQ_CALL ZqFreeAccountsPersistence(_ZqAccountList* list);
/* Forgets the account with this key (its mobile number for id type 2, else its service number): 0. */
ZQ_API int32_t ZQ_CALL ZqRemoveFromAccountsPersistence(const wchar_t* key);
/* Remembers the agent's account with the two flags (low bytes); without rememberPassword no password is kept: 0;
 * -2. */
ZQ_API int32_t ZQ_CALL ZqSaveAccountsPersistence(int32_t agent, int32_t autoLogon, int32_t rememberPassword);
/* Null when the account has no portrait file. */
ZQ_API _ZqAccountPortrait* ZQ_CALL ZqQueryAccountPortrait(const wchar_t* key);
ZQ_API void ZQ_CALL ZqFreeAccountPortrait(_ZqAccountPortrait* portrait);

/* Fetches a picture code (null algorithm counts as empty): 0 started; -2; -1 agent not initialised. */
ZQ_API int32_t ZQ_CALL ZqNavGetPicCode(_ZqAsyncArgs args, const wchar_t* algorithm, ZqPicCodeCompletion completion);
/* Asks for an SMS code for a solved picture code: 0 started; -2; -1 agent not initialised. */
ZQ_API int32_t ZQ_CALL ZqNavGetSmsCode(_ZqAsyncArgs args, _ZqPicCodeInput input, const wchar_t* mobileNo,
                                       ZqAsyncCompletion completion);

/* Sets and saves the proxy: 0; 1 bad address ("host:port", port 1-65535). */
ZQ_API int32_t ZQ_CALL ZqUpdateHttpProxy(int32_t type, const wchar_t* address, const wchar_t* user,
                                         const wchar_t* password);
ZQ_API _ZqHttpProxy* ZQ_CALL ZqQueryHttpProxy(void);
ZQ_API void ZQ_CALL ZqFreeHttpProxy(_ZqHttpProxy* proxy);
/* Tests a proxy; steps reach the ZqRegisterHandlers functions: 0 started; 2 a test runs; 1 bad address; -5 bad type
 * or missing address. */
ZQ_API int32_t ZQ_CALL ZqTestProxy(int32_t type, const wchar_t* address, const wchar_t* user, const wchar_t* password);
ZQ_API void ZQ_CALL ZqStopTestProxy(void);

#ifdef __cplusplus
}
#endif

#endif /* ZQLIB_ZQACCOUNTS_H */

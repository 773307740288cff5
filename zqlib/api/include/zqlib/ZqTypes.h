/* The shared types of zqlib's exported C interface: result codes, records every family uses and the export
 * macros. Texts are null-terminated wchar_t strings (UTF-32 on this platform); capacities count wchar_t.
 * Every export is called on the host's one thread; see zqlib/api/README.md for the thread and ownership rules. */
#ifndef ZQLIB_ZQTYPES_H
#define ZQLIB_ZQTYPES_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#if defined(__GNUC__)
#define ZQ_API __attribute__((visibility("default")))
#else
#define ZQ_API
#endif
/* The calling convention of exports and host functions: the platform's default. */
#define ZQ_CALL

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. Any other negative or large value is a packed library error: (category << 16) | code. */
#define ZQ_OK 0
#define ZQ_E_ARGUMENT (-1)      /* bad argument, short buffer, or a start-up step failed */
#define ZQ_E_NO_AGENT (-2)      /* no agent with this id */
#define ZQ_E_MISSING (-5)       /* no host hook, or a missing argument where a family says so */
#define ZQ_E_SWITCHED_OFF (-6)  /* a feature switched off */

/* Messages of ZqProcessMessage. */
#define ZQ_MSG_DRAIN 0x8001  /* run the library's queued work */
#define ZQ_MSG_TIMERS 0x8002 /* run the agents' due timers; call it once a second */

/* A caller-owned output buffer: capacity in wchar_t, the terminating null included. */
typedef struct _ZqMutableString {
    uint32_t capacity;
    wchar_t* buffer;
} _ZqMutableString;

/* The identity of an asynchronous request: the agent, the host's own context value (handed back unchanged) and,
 * on the way back, the result code of the operation. */
typedef struct _ZqAsyncArgs {
    int32_t agent;
    intptr_t context;
    int32_t result;
} _ZqAsyncArgs;

/* A local time; year 0 means no valid time. Shared with the library's own declaration. */
#ifndef ZQ_DATETIME_DEFINED
#define ZQ_DATETIME_DEFINED
struct _ZqDateTime {
    int32_t year;
    int32_t month;      /* 1-12 */
    int32_t dayOfWeek;  /* 0 = Sunday */
    int32_t day;        /* 1-31 */
    int32_t hour;
    int32_t minute;
    int32_t second;
    int32_t milliseconds;
};
#endif
typedef struct _ZqDateTime _ZqDateTime;

/* The account an agent signs in with (ZqAgentInit). Null texts count as empty. Shared with the library's own
 * declaration. */
#ifndef ZQ_LOGON_IDENTITY_DEFINED
#define ZQ_LOGON_IDENTITY_DEFINED
struct _ZqLogonIdentity {
    const wchar_t* sid;       /* service number */
    const wchar_t* mobileNo;  /* mobile number */
    int16_t idType;           /* 1 signs in with the service number, 2 with the mobile number */
    const wchar_t* uri;       /* the account's address; fills a missing number */
    const wchar_t* internalId;
    const wchar_t* password;  /* the password digest (ZuEncryptPasswordV4) */
    int32_t presence;         /* the presence to sign in with (400 online) */
};
#endif
typedef struct _ZqLogonIdentity _ZqLogonIdentity;

/* The completion of an asynchronous export that reports a result code only. */
typedef void(ZQ_CALL* ZqAsyncCompletion)(_ZqAsyncArgs args);

#ifdef __cplusplus
}
#endif

#endif /* ZQLIB_ZQTYPES_H */

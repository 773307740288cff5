/* Starting and stopping the library, the host pump and the life of agents. */
#ifndef ZQLIB_ZQFRAME_H
#define ZQLIB_ZQFRAME_H

#include "ZqTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The host's post hook. The library calls it as (ZQ_MSG_DRAIN, 0, 0) from any of its threads whenever it queues
 * work; the hook must arrange that ZqProcessMessage is soon called with the same values on the host thread, and
 * must not call into the library itself. The result is ignored. */
typedef int32_t(ZQ_CALL* ZqInitCallback)(int32_t message, intptr_t wParam, intptr_t lParam);

/* The host's log function (logger type 2): receives each formatted record, valid during the call. It runs on the
 * library's logger thread, not on the host thread. */
typedef void(ZQ_CALL* ZqLogFunction)(const wchar_t* record);

/* One step of a proxy test (ZqTestProxy): (2,0) navigation sent, (2,1) servers listed, (2,2) answer unusable,
 * (2,3) navigation failed, (3,0) connection test sent, (3,1) answered, (3,2) failed, (4,1) passed, (4,2) failed. */
typedef struct _ZqTestProxyInfo {
    int32_t step;
    int32_t result;
} _ZqTestProxyInfo;
typedef void(ZQ_CALL* ZqTestProxyHandler)(_ZqTestProxyInfo info);

/* Feature flags of ZqInit. */
#define ZQ_FEATURE_HISTORY 0x02000000u
#define ZQ_FEATURE_WEATHER 0x01000000u
#define ZQ_FEATURE_PERSONAL_GROUPS 0x00010000u

/* Starts the library: 0; -5 without a hook (nothing changes); -1 when a start-up step fails, or when the library
 * was started already and not cleaned. configFile and fixedConfigFile are the two client configuration files;
 * dataFolder holds the process-wide files (with or without a trailing separator); machineIdentity may be null;
 * logFolder gets the log files (type bit 1); logFilter is the text a log sub-category must contain; levelMask
 * the levels logged (Debug 1, Info 2, Warning 4, Error 8, Fatal 16); logCount the log folders kept; loggerType
 * bit 1 log files, bit 2 logFunction; features the ZQ_FEATURE bits. */
ZQ_API int32_t ZQ_CALL ZqInit(const wchar_t* configFile, const wchar_t* fixedConfigFile, const wchar_t* dataFolder,
                              const wchar_t* machineIdentity, const wchar_t* logFolder, const wchar_t* logFilter,
                              int32_t levelMask, int32_t logCount, int32_t loggerType, ZqLogFunction logFunction,
                              uint32_t features, ZqInitCallback hook);
/* Stops the process-wide services and forgets the hook: 0. Delete the agents first. */
ZQ_API int32_t ZQ_CALL ZqClean(void);
/* ZQ_MSG_DRAIN runs the queued work, ZQ_MSG_TIMERS the agents' due timers; 0. Does nothing before ZqInit, after
 * ZqClean and when called from inside one of the library's callbacks. */
ZQ_API int32_t ZQ_CALL ZqProcessMessage(int32_t message, intptr_t wParam, intptr_t lParam);

/* A new agent id (1, 2, ...; never reused). */
ZQ_API int32_t ZQ_CALL ZqCreateAgent(void);
/* Gives the agent its account and starts its managers: 0; -2 unknown agent; -1 failure; a packed error. */
ZQ_API int32_t ZQ_CALL ZqAgentInit(int32_t agent, _ZqLogonIdentity identity);
/* Deletes the agent: 0, or -2 for an unknown one. Once it returns, none of the agent's completions or events
 * runs any more (also when called from inside one of them); other agents' work is kept. */
ZQ_API int32_t ZQ_CALL ZqDeleteAgent(int32_t agent);
/* Adds handler to the proxy test's listeners (once per distinct function; null is ignored): 0. */
ZQ_API int32_t ZQ_CALL ZqRegisterHandlers(ZqTestProxyHandler handler);
/* Switches the logger's outputs: 0; -5 for type 2 without a function. */
ZQ_API int32_t ZQ_CALL ZqChangeLoggerType(int32_t type, ZqLogFunction value);

#ifdef __cplusplus
}
#endif

#endif /* ZQLIB_ZQFRAME_H */

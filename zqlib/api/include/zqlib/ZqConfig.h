/* The service configuration and the user's own configuration as the user interface reads and changes them.
 * Records own copies of their texts until freed with their ZqFree function. */
#ifndef ZQLIB_ZQCONFIG_H
#define ZQLIB_ZQCONFIG_H

#include "ZqLogon.h"
#include "ZqTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _ZqNavLevelConfig {
    int32_t level;
    int32_t score;
} _ZqNavLevelConfig;

typedef struct _ZqScoreConfig {
    int32_t count;
    const _ZqNavLevelConfig* items; /* ascending levels */
} _ZqScoreConfig;

typedef struct _ZqCustomPresenceConfig {
    int32_t count;
    const _ZqMyPresence* items;
} _ZqCustomPresenceConfig;

typedef struct _ZqImpresaListConfig {
    int32_t count;
    const wchar_t* const* items;
} _ZqImpresaListConfig;

typedef struct _ZqAwayStatusConfig {
    uint8_t awayOnScreenSaver;
    uint8_t busyOnFullScreen;
    uint8_t messageToSms;
    uint8_t autoReplyEnabled;
    int32_t autoReplyIndex;
    const wchar_t* autoReplies[5]; /* null where the list is shorter */
    uint8_t awayOnIdle;
    int32_t awayOnIdleMinutes;
} _ZqAwayStatusConfig;

typedef struct _ZqWeatherRegion {
    uint8_t useDefault;
    const wchar_t* region1;
    const wchar_t* region2;
    const wchar_t* region3;
} _ZqWeatherRegion;

/* One text: an address. */
typedef struct _ZqSingleText {
    const wchar_t* text;
} _ZqSingleText;

ZQ_API _ZqScoreConfig* ZQ_CALL ZqQueryScoreConfig(int32_t agent);
ZQ_API void ZQ_CALL ZqFreeScoreConfig(_ZqScoreConfig* config);
/* The service's https redirect address for serviceId with the session credential; null when none. */
ZQ_API _ZqSingleText* ZQ_CALL ZqQuerySsiRedirectUrl(int32_t agent, int32_t serviceId);
ZQ_API void ZQ_CALL ZqFreeSsiRedirectUrl(_ZqSingleText* url);
ZQ_API _ZqCustomPresenceConfig* ZQ_CALL ZqQueryCustomPresenceConfig(int32_t agent);
ZQ_API void ZQ_CALL ZqFreeCustomPresenceConfig(_ZqCustomPresenceConfig* config);
ZQ_API _ZqImpresaListConfig* ZQ_CALL ZqQueryImpresaListConfig(int32_t agent);
ZQ_API void ZQ_CALL ZqFreeImpresaListConfig(_ZqImpresaListConfig* config);
/* 0 with *result 1 for an operator number, else 0; 1 while the number ranges are unknown; -1 null argument. */
ZQ_API int32_t ZQ_CALL ZqIsKrvnMobileNo(const wchar_t* number, uint8_t* result);
/* type 1 the password page, 3 the registration page; null otherwise. */
ZQ_API _ZqSingleText* ZQ_CALL ZqQueryWebUrl(int32_t type);
ZQ_API void ZQ_CALL ZqFreeWebUrl(_ZqSingleText* url);
/* type 1 change password, 2 set and 3 query the password question, 4 bind a mobile number. */
ZQ_API _ZqSingleText* ZQ_CALL ZqQueryWebUserUrl(int32_t agent, int32_t type);
ZQ_API void ZQ_CALL ZqFreeWebUserUrl(_ZqSingleText* url);
ZQ_API _ZqAwayStatusConfig* ZQ_CALL ZqQueryAwaystautsConfig(int32_t agent);
ZQ_API void ZQ_CALL ZqFreeAwaystautsConfig(_ZqAwayStatusConfig* config);
ZQ_API _ZqWeatherRegion* ZQ_CALL ZqQueryWeatherRegionConfig(int32_t agent);
ZQ_API void ZQ_CALL ZqFreeWeatherRegionConfig(_ZqWeatherRegion* region);
/* 0 with the flag written; -1 null output; -2 (the output set to 0). */
ZQ_API int32_t ZQ_CALL ZqQueryIsUseLongSms(int32_t agent, uint8_t* out);
ZQ_API int32_t ZQ_CALL ZqQueryIsSaveHistoryMessage(int32_t agent, uint8_t* out);
ZQ_API int32_t ZQ_CALL ZqQueryIsShowLastestMessage(int32_t agent, uint8_t* out);
/* flags bit 0 long SMS (values byte 0), bit 1 save history (byte 1), bit 2 show latest messages (byte 2): 0; -2. */
ZQ_API int32_t ZQ_CALL ZqUpdateLocalConfig(int32_t agent, int32_t flags, int32_t values);
/* flags bit 0 the away settings, bit 1 the weather region (the profile's when useProfileRegion's low byte is set),
 * bit 2 the custom presences: 0 started; -2; -5 region texts required and missing. */
ZQ_API int32_t ZQ_CALL ZqUpdateCustomConfig(_ZqAsyncArgs args, int32_t flags, int32_t useProfileRegion,
                                            const wchar_t* region1, const wchar_t* region2, const wchar_t* region3,
                                            _ZqAwayStatusConfig away, int32_t presenceCount,
                                            const _ZqMyPresence* presences, ZqAsyncCompletion completion);

#ifdef __cplusplus
}
#endif

#endif /* ZQLIB_ZQCONFIG_H */

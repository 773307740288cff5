/* The configuration exports on signed-in user A. */
#include <string.h>
#include <wchar.h>

#include "host.h"

/* Reads the configuration records of agent 1, switches a local flag, and sends custom settings
   through a full sign-out and sign-in to see what the service kept. Agent 1 must be signed in on
   entry and is signed in again before the final reads. Agent 9 stands for an unknown one: record
   queries give null and the flag query an error code. */
void check_config(void) {
    _ZqScoreConfig* score = ZqQueryScoreConfig(1);
    check(score != NULL && score->count >= 0, "score levels read");
    ZqFreeScoreConfig(score);
    ZqFreeScoreConfig(score); /* a second free is ignored */

    _ZqAwayStatusConfig* away = ZqQueryAwaystautsConfig(1);
    check(away != NULL, "away settings read");
    ZqFreeAwaystautsConfig(away);
    _ZqWeatherRegion* region = ZqQueryWeatherRegionConfig(1);
    check(region != NULL && region->region1 != NULL, "weather region read");
    ZqFreeWeatherRegionConfig(region);
    _ZqImpresaListConfig* phrases = ZqQueryImpresaListConfig(1);
    check(phrases != NULL, "mood phrases read");
    ZqFreeImpresaListConfig(phrases);
    _ZqCustomPresenceConfig* presences = ZqQueryCustomPresenceConfig(1);
    check(presences != NULL, "custom presences read");
    ZqFreeCustomPresenceConfig(presences);
    check(ZqQueryScoreConfig(9) == NULL && ZqQueryAwaystautsConfig(9) == NULL, "configuration of an unknown agent: null");

    /* Starts at 7, neither off nor on, so a 0 afterwards proves that the query wrote its output. */
    uint8_t flag = 7;
    check(ZqUpdateLocalConfig(1, 0x2, 0x0000) == 0 && ZqQueryIsSaveHistoryMessage(1, &flag) == 0 && flag == 0,
          "local flag off");
    check(ZqUpdateLocalConfig(1, 0x2, 0x0100) == 0 && ZqQueryIsSaveHistoryMessage(1, &flag) == 0 && flag == 1,
          "local flag on");
    check(ZqQueryIsUseLongSms(1, NULL) == -1, "a flag needs an output");
    flag = 7;
    /* The output is reset to 0 even though the call fails, so a caller never reads the old 7. */
    check(ZqQueryIsShowLastestMessage(9, &flag) == -2 && flag == 0, "flag of an unknown agent: -2 and 0");

    /* The custom configuration goes to the service and comes back with a new sign-in. */
    _ZqAwayStatusConfig settings;
    /* The structure is passed by value, so fields not set below must be zero rather than
       indeterminate. */
    memset(&settings, 0, sizeof settings);
    settings.awayOnIdle = 1;
    settings.awayOnIdleMinutes = 7;
    _ZqMyPresence custom[2] = {{600, L"开会"}, {420, L"午饭"}};
    /* The context 4 is what host_wait_async(4) below waits for. */
    _ZqAsyncArgs args = {1, 4, 0};
    check(ZqUpdateCustomConfig(args, 0x7, 0, L"CN", L"31", L"310", settings, 2, custom, host_async_completion) == 0 &&
              host_wait_async(4) == 0,
          "custom configuration sent");
    check(ZqLogout(1) == 0, "A logs out for a new sign-in");
    /* Logging out finishes only while messages are pumped, so the new logon waits for state 0, in
       slices of 100 up to HOST_WAIT_MS. */
    for (int i = 0; i < HOST_WAIT_MS / 100 && host_state(1) != 0; ++i) pump_for(100);
    check(ZqLogon(1, 0, NULL) == 0, "A signs in again");
    wait_for_logon(1, HOST_WAIT_MS);
    check(host_state(1) == 4, "A signed in again");
    presences = ZqQueryCustomPresenceConfig(1);
    int kept = 0;
    /* Each match adds one, in whatever order the entries come back. 600 returns unchanged, while
       420 returns as 400 with its text intact, so both must match to reach 2. */
    for (int32_t i = 0; presences != NULL && i < presences->count; ++i) {
        kept += (presences->items[i].value == 600 && wcscmp(presences->items[i].desc, L"开会") == 0) +
                (presences->items[i].value == 400 && wcscmp(presences->items[i].desc, L"午饭") == 0);
    }
    check(kept == 2, "custom presences read back after the new sign-in (420 kept as 400)");
    ZqFreeCustomPresenceConfig(presences);
    away = ZqQueryAwaystautsConfig(1);
    check(away != NULL && away->awayOnIdle == 1 && away->awayOnIdleMinutes == 7, "away settings read back");
    ZqFreeAwaystautsConfig(away);

    uint8_t krvn = 9;
    /* Either outcome is accepted: 0 with the output cleared, or 1 with the output untouched, which
       the starting value 9 makes visible. */
    const int32_t test = ZqIsKrvnMobileNo(L"1380000", &krvn);
    check((test == 0 && krvn == 0) || (test == 1 && krvn == 9), "a short number is no operator number");
}

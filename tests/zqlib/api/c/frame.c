/* Start, agents and the end of the library. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "host.h"

/* Filled by check_init with at most 899 characters; "/Client.config" adds 14, so the longest path
   built from it (913) fits the 1024-character buffers. */
static wchar_t g_folder[1024];

/* mbstowcs writes no terminator when it fills the buffer and returns (size_t)-1 on an invalid
   sequence, so the end is set by hand and bad input gives an empty string. */
static void widen(const char* text, wchar_t* out, size_t size) {
    size_t n = mbstowcs(out, text, size - 1);
    out[n == (size_t)-1 ? 0 : n] = L'\0';
}

/* Must run before check_init: the refused ZqInit has to leave the library unstarted, or the ZqInit
   expected to return 0 there would not. */
void check_frame_before_init(void) {
    check(ZqProcessMessage(ZQ_MSG_DRAIN, 0, 0) == 0, "ZqProcessMessage before ZqInit returns 0");
    check(ZqInit(L"", L"", L"", NULL, L"", L"", 255, 20, 2, host_log, 0, NULL) == -5, "ZqInit without a hook: -5");
}

/* Returns 0 only when the first ZqInit fails; the second call must be refused and does not affect
   the result. */
int check_init(const char* folder) {
    widen(folder, g_folder, 900);
    wchar_t config[1024], data[1024], logs[1024];
    swprintf(config, 1024, L"%ls/Client.config", g_folder);
    swprintf(data, 1024, L"%ls/data/", g_folder);
    swprintf(logs, 1024, L"%ls/logs", g_folder);
    const int32_t result =
        ZqInit(config, L"", data, L"machine-key\r\n", logs, L"", 255, 20, 2, host_log, 0x3010001u, pump_hook);
    if (!check(result == 0, "ZqInit")) return 0;
    check(ZqInit(config, L"", data, NULL, logs, L"", 255, 20, 2, host_log, 0, pump_hook) == -1,
          "ZqInit twice: -1");
    return 1;
}

/* Must create the first agents of the run, since other checks address A and B by the literal ids 1
   and 2. */
void check_agents(void) {
    const int32_t first = ZqCreateAgent(), second = ZqCreateAgent();
    check(first == 1 && second == 2, "agents 1 and 2");
}

void check_logout_and_delete(void) {
    check(ZqLogout(1) == 0, "logout started");
    host_agent_events* a = &host_events[1];
    const int before = a->change_count;
    /* Waits for a change recorded after the count was read and for state 0, in at most 3000 rounds
       of 100 ms. */
    for (int i = 0; i < HOST_WAIT_MS / 100 && !(a->change_count > before && host_state(1) == 0); ++i) pump_for(100);
    check(host_saw_change(1, 4, 8, 0, 0) && host_saw_change(1, 8, 0, 0, 0), "logout (4,8,0) then (8,0,0)");
    check(ZqDeleteAgent(1) == 0, "ZqDeleteAgent 0");
    check(ZqDeleteAgent(1) == -2, "ZqDeleteAgent again -2");
    check(ZqLogout(1) == -2, "a deleted agent is unknown");
    check(ZqDeleteAgent(2) == 0, "agent 2 deleted");
    pump_for(200);
}

/* The id 5 relies on four agents created before, whether or not they are deleted by now. The out
   string wraps digest, so the encryption fills the buffer the identity points to. */
void check_wrong_password(void) {
    const int32_t agent = ZqCreateAgent();
    check(agent == 5, "agent 5 (ids are not reused)");
    wchar_t digest[64];
    _ZqMutableString out = {64, digest};
    ZuEncryptPasswordV4(L"wrong-password", L"", out);
    _ZqLogonIdentity identity = {HOST_SID_A, NULL, 1, NULL, NULL, digest, 400};
    check(ZqAgentInit(agent, identity) == 0, "agent 5 initialised");
    check(ZqRegisterEventHandlers(agent, host_session_handlers()) == 0, "agent 5 events");
    check(ZqLogon(agent, 0, NULL) == 0, "agent 5 logon started");
    wait_for_logon(agent, HOST_WAIT_MS);
    check(host_saw_change(agent, 0, 2, 0, 0) && host_saw_change(agent, 2, 0, 16, 10011401),
          "a wrong password: (2,0,16,10011401)");
    check(ZqDeleteAgent(agent) == 0, "agent 5 deleted");
    pump_for(200);
}

/* Reads the log after ZqClean so that records written while stopping count too. The record count
   is tested first, because an empty log would pass the searches for secrets. */
void check_clean(void) {
    check(ZqClean() == 0, "ZqClean");
    check(host_log_count() > 0, "the log function received records");
    check(!host_log_contains(HOST_PASSWORD_A) && !host_log_contains(HOST_PASSWORD_B),
          "no log record holds a password");
    check(!host_log_contains(host_digest_a), "no log record holds a digest");
    check(!host_log_contains(host_credential), "no log record holds the credential");
    check(ZqProcessMessage(ZQ_MSG_DRAIN, 0, 0) == 0, "ZqProcessMessage after ZqClean returns 0");
}

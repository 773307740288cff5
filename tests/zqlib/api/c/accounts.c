/* The HTTP proxy exports with a proxy test through the driver's proxy peer, and the remembered accounts. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "host.h"

/* Checks the proxy exports and the remembered accounts from plain C. The listener stores reported
   steps in a fixed array, pump_until runs until proxy_test_ended finds a closing step there, and
   step_count then verifies how often each one came. Nothing empties the array, so the exact counts
   in check_proxy hold for one run per process. check_accounts expects no other remembered account
   and removes the one it saves. */
#define MAX_STEPS 32
static _ZqTestProxyInfo g_steps[MAX_STEPS];
static int g_step_count = 0;

/* Steps beyond MAX_STEPS are dropped instead of written past the array. */
static void on_proxy_step(_ZqTestProxyInfo info) {
    if (g_step_count < MAX_STEPS) g_steps[g_step_count++] = info;
}

static int step_count(int32_t step, int32_t result) {
    int n = 0;
    for (int i = 0; i < g_step_count; ++i) n += g_steps[i].step == step && g_steps[i].result == result;
    return n;
}

/* Any of these four pairs closes a test. Others, such as (2,1) and (3,1), are passed on the way to
   (4,1) and must not stop the pumping. */
static int proxy_test_ended(void* context) {
    (void)context;
    return step_count(4, 1) + step_count(4, 2) + step_count(2, 2) + step_count(2, 3) > 0;
}

void check_proxy(const char* proxy_address) {
    wchar_t address[128];
    /* At most 127 characters are converted, leaving room for the terminator, which mbstowcs omits
       when it reaches the limit. Invalid input returns (size_t)-1 and leaves an empty address. */
    size_t n = mbstowcs(address, proxy_address, 127);
    address[n == (size_t)-1 ? 0 : n] = L'\0';

    /* Registering the same handler again succeeds but must not add a second call per step; the
       counts of exactly one below would then be 2. */
    check(ZqRegisterHandlers(on_proxy_step) == 0 && ZqRegisterHandlers(on_proxy_step) == 0 &&
              ZqRegisterHandlers(NULL) == 0,
          "proxy listener registered twice");
    check(ZqUpdateHttpProxy(2, address, L"", L"") == 0, "proxy set");
    _ZqHttpProxy* proxy = ZqQueryHttpProxy();
    check(proxy != NULL && proxy->type == 2 && proxy->address != NULL && wcscmp(proxy->address, address) == 0,
          "proxy read back");
    ZqFreeHttpProxy(proxy);
    check(ZqUpdateHttpProxy(2, L"127.0.0.1", L"", L"") == 1, "proxy without port: 1");

    check(ZqTestProxy(2, address, L"", L"") == 0, "proxy test started");
    check(ZqTestProxy(2, address, L"", L"") == 2, "second start: 2");
    /* The answer is 1 even with a test started, so the address is judged before the running test. */
    check(ZqTestProxy(2, L"bad_host:80", L"", L"") == 1, "bad address: 1");
    pump_until(proxy_test_ended, NULL, HOST_WAIT_MS);
    check(step_count(2, 0) == 1 && step_count(2, 1) == 1 && step_count(3, 0) == 1 && step_count(3, 1) == 1 &&
              step_count(4, 1) == 1,
          "proxy test (2,0) (2,1) (3,0) (3,1) (4,1) once each");

    check(ZqUpdateHttpProxy(0, NULL, NULL, NULL) == 0, "proxy off");
    proxy = ZqQueryHttpProxy();
    check(proxy != NULL && proxy->type == 0 && proxy->address == NULL && proxy->user == NULL &&
              proxy->password == NULL,
          "no proxy read back");
    ZqFreeHttpProxy(proxy);
}

void check_accounts(void) {
    check(ZqSaveAccountsPersistence(1, 1, 0) == 0, "account saved (auto logon, no password)");
    check(ZqSaveAccountsPersistence(9, 1, 0) == -2, "saving an unknown agent: -2");
    _ZqAccountList* list = ZqQueryAccountsPersistence();
    int found = 0;
    for (int32_t i = 0; list != NULL && i < list->count; ++i) {
        const _ZqAccountRecord* r = &list->items[i];
        /* The account's id is the identity the sign-on answered with. */
        found |= wcsstr(r->id, HOST_SID_A) != NULL && r->autoLogin == 1 && r->remeberPassword == 0 &&
                 r->password != NULL && r->password[0] == L'\0' && wcscmp(r->id, list->lastId) == 0;
    }
    check(found && list != NULL && list->count == 1, "account listed");
    wchar_t key[256] = L"";
    /* lastId belongs to the list, so it is copied before the free. Copying at most 255 characters
       into the zeroed buffer keeps the terminator, which wcsncpy leaves out when it truncates. */
    if (list != NULL && list->lastId != NULL) wcsncpy(key, list->lastId, 255);
    ZqFreeAccountsPersistence(list);
    check(ZqRemoveFromAccountsPersistence(key) == 0, "account removed");
    list = ZqQueryAccountsPersistence();
    check(list == NULL, "no account left");
    ZqFreeAccountsPersistence(list);
}

/* What the service sends of its own accord: the weather reports asked for after sign-in (slot 15, the weather
 * feature on) and a system message the driver has the service push to A (slot 22), whose link carries A's
 * credential for its domain and never reaches the log. */
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include "host.h"

void check_notices(void) {
    host_agent_events* a = &host_events[1];
    check(host_wait_count(&a->weather_count, 0, HOST_WAIT_MS) && a->weather_items == 2 &&
              wcscmp(a->weather_region, L"北京") == 0,
          "A's slot 15: two reports for 北京");
    const _ZqWeatherReportItem* w = &a->weather_first;
    check(w->year == 2031 && w->month == 3 && w->day == 1 && w->temperature1 == -2 && w->temperature2 == 8 &&
              wcscmp(a->weather_description, L"晴转多云") == 0,
          "the first report: 2031-3-1, -2 and 8 degrees, 晴转多云");

    const int before = a->system_count;
    check(host_ask_driver("system-message 100001"), "the service pushes a system message to A");
    check(host_wait_count(&a->system_count, before, HOST_WAIT_MS), "A's slot 22");
    const _ZqSystemMessageArgs* m = &a->last_system;
    check(wcscmp(m->id, L"42") == 0 && m->type == 3 && wcscmp(m->content, L"系统维护通知") == 0,
          "its id, type 3 and content");
    check(m->mini == 1 && m->autoShow == 1 && m->firstSize == 300 && m->secondSize == 200,
          "its style: mini 300 by 200, auto 1");
    const wchar_t* prefix = L"https://portal.example.com/n?t=";
    check(wcsncmp(m->link, prefix, wcslen(prefix)) == 0 && wcslen(m->link) > wcslen(prefix) + 8 &&
              wcsstr(m->link, L"[c:") == NULL,
          "its link carries A's credential for the domain");
    check(!host_log_contains(m->link + wcslen(prefix)), "the filled link is not logged");
}

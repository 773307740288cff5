/* Two users sign in (the second through a picture code the driver types), then the user exports. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "host.h"

/* Signs in agents 1 (A) and 2 (B), then changes A's nickname, presence and portrait and checks
   each change by reading it back at A or watching for it at B. Library callbacks only store what
   they receive, in g_pic or in the g_async slot that args.context names; the checks pump events
   until the stored flag is set or HOST_WAIT_MS runs out. check_logon has to run before check_user,
   which needs both agents online. host_credential is filled last, near the end of check_user, and
   keeps its text after that. */
wchar_t host_credential[256];

/* The id is copied in here, so its use after the callback does not depend on how long the
   callback's own pointer stays valid. */
typedef struct pic_wait {
    int done;
    int32_t result;
    wchar_t id[128];
    int size;
    int bitmap;
} pic_wait;
static pic_wait g_pic;

static void on_picture(_ZqAsyncArgs args, _ZqPicCode code) {
    g_pic.done = 1;
    g_pic.result = args.result;
    /* wcsncpy writes no terminator when the id has 127 characters or more; g_pic.id[127] is still
       zero from the memset in host_type_picture, which ends the string. */
    wcsncpy(g_pic.id, code.id != NULL ? code.id : L"", 127);
    g_pic.size = code.size;
    /* The size test comes first so that both byte reads stay inside the picture; "BM" is how a BMP
       file begins. */
    g_pic.bitmap = code.size > 2 && code.picture != NULL && code.picture[0] == 'B' && code.picture[1] == 'M';
}

static int picture_done(void* context) {
    (void)context;
    return g_pic.done;
}

typedef struct async_wait {
    int done;
    int32_t result;
    intptr_t context;
} async_wait;
/* One slot per args.context, 0 to 7. A slot's done flag is not cleared after use, so a second
   request with the same context would look finished at once; check_user uses 3, 1 and 2, once
   each. */
static async_wait g_async[8];

void host_async_completion(_ZqAsyncArgs args) {
    /* A context outside the array is ignored rather than written past its end. */
    if (args.context >= 0 && args.context < 8) {
        g_async[args.context].done = 1;
        g_async[args.context].result = args.result;
    }
}

static int async_done(void* context) { return g_async[(intptr_t)context].done; }

/* Returns the request's result, or -999 when it did not complete in time. The slot is used as an
   index unchecked, so it must be 0 to 7; it travels to async_done as an integer inside the context
   pointer. */
int32_t host_wait_async(intptr_t slot) {
    pump_until(async_done, (void*)slot, HOST_WAIT_MS);
    return g_async[slot].done ? g_async[slot].result : -999;
}

static int32_t init_agent(int32_t agent, const wchar_t* sid, const wchar_t* password) {
    wchar_t digest[64];
    /* The capacity is counted in characters, and 50 is the least that check_password finds
       accepted: 49 gives -1. */
    _ZqMutableString out = {50, digest};
    ZuEncryptPasswordV4(password, L"", out);
    _ZqLogonIdentity identity = {sid, NULL, 1, NULL, NULL, digest, 400};
    return ZqAgentInit(agent, identity);
}

/* Returns a pointer into g_pic.id, so the next call overwrites the text. The function blocks until
   the driver has sent a line. */
const wchar_t* host_type_picture(int32_t agent, const wchar_t* algorithm, wchar_t code[64]) {
    /* Clears the done flag of an earlier picture, which would otherwise end the wait below before
       the new one arrives. */
    memset(&g_pic, 0, sizeof g_pic);
    _ZqAsyncArgs args = {agent, 42, 0};
    check(ZqNavGetPicCode(args, algorithm, on_picture) == 0, "picture code requested");
    pump_until(picture_done, NULL, HOST_WAIT_MS);
    check(g_pic.done && g_pic.result == 0 && g_pic.bitmap, "a picture code (BMP bytes)");

    printf("PICTURE-CODE? %ls\n", g_pic.id);
    /* Without the flush the prompt could stay in the output buffer while fgets waits for an answer
       to it. */
    fflush(stdout);
    char line[64] = {0};
    if (fgets(line, sizeof line, stdin) == NULL) line[0] = '\0';
    line[strcspn(line, "\r\n")] = '\0';
    /* At most 63 characters are converted, and no terminator is written when that limit is
       reached, so the next line adds one: "ab12" gives n = 4 and code[4] = 0. Bytes that cannot be
       converted give (size_t)-1 and so an empty code. */
    size_t n = mbstowcs(code, line, 63);
    code[n == (size_t)-1 ? 0 : n] = L'\0';
    return g_pic.id;
}

void check_logon(void) {
    check(init_agent(1, HOST_SID_A, HOST_PASSWORD_A) == 0 && init_agent(2, HOST_SID_B, HOST_PASSWORD_B) == 0,
          "agents initialised");
    /* The tables are registered before any logon, because the state changes checked below are
       known only through these handlers. */
    _ZqSessionEventHandlers handlers = host_session_handlers();
    check(ZqRegisterEventHandlers(1, handlers) == 0 && ZqRegisterEventHandlers(1, handlers) == 0 &&
              ZqRegisterEventHandlers(2, handlers) == 0,
          "event tables registered");
    check(ZqRegisterEventHandlers(7, handlers) == -2, "events of an unknown agent: -2");

    check(ZqLogon(1, 0, NULL) == 0, "A logon started");
    /* No events are pumped between the two calls, so the first logon is still under way when the
       second is made. */
    check(ZqLogon(1, 0, NULL) == 2, "a second logon while one runs returns 2");
    wait_for_logon(1, HOST_WAIT_MS);
    check(host_state(1) == 4 && host_saw_change(1, 0, 2, 0, 0) && host_saw_change(1, 2, 4, 0, 0),
          "A signed in: slot 0 (0,2,0), (2,4,0)");

    check(ZqLogon(2, 0, NULL) == 0, "B logon started");
    wait_for_logon(2, HOST_WAIT_MS);
    host_agent_events* b = &host_events[2];
    /* The steps below use the request id and algorithm of this event, so without it there is
       nothing to answer. */
    if (!check(b->certificate_count == 1 && b->certificate.kind >= 1, "B's sign-on asks for a code (slot 13)")) return;

    wchar_t code[64];
    host_type_picture(2, b->certificate.algorithm, code);
    check(ZqInputCertificateCode(2, b->certificate.requestId, 0, b->certificate.algorithm, g_pic.id, code) == 0,
          "code typed");
    /* The typed code lets the same logon go on, so it is waited for a second time. */
    wait_for_logon(2, HOST_WAIT_MS);
    check(host_state(2) == 4 && host_saw_change(2, 0, 2, 0, 0) && host_saw_change(2, 2, 4, 0, 0),
          "B signed in after the verification round");
}

void check_user(void) {
    _ZqPersonalInfo* info = ZqQueryPersonalInfo(1);
    check(info != NULL && info->sid != NULL && wcscmp(info->sid, HOST_SID_A) == 0, "A's profile read");
    /* A new nickname, sent and read back. */
    _ZqPersonalInfoUpdate update;
    memset(&update, 0, sizeof update);
    update.flags = 1;
    /* This copies the string pointers, not the strings: update.info still points into info, which
       therefore must not be freed until the request has completed. */
    if (info != NULL) update.info = *info;
    update.info.nickname = L"新名字";
    _ZqAsyncArgs set = {1, 3, 0};
    check(ZqSetPersonalInfo(set, update, host_async_completion) == 0 && host_wait_async(3) == 0, "nickname changed");
    ZqFreePersonalInfo(info);
    info = ZqQueryPersonalInfo(1);
    check(info != NULL && info->nickname != NULL && wcscmp(info->nickname, L"新名字") == 0, "nickname read back");
    ZqFreePersonalInfo(info);
    check(ZqQueryPersonalInfo(9) == NULL, "profile of an unknown agent: null");

    /* Presence 600 reaches B as a change of its contact A. */
    const int before = host_events[2].contacts_info_count;
    /* The count above is taken before the request, so a slot 4 event that arrives while the
       request is still completing is counted too. */
    _ZqAsyncArgs args = {1, 1, 0};
    check(ZqChangePresence(args, 600, L"", host_async_completion) == 0 && host_wait_async(1) == 0, "presence 600 set");
    _ZqMyPresence* presence = ZqQueryPresence(1);
    check(presence != NULL && presence->value == 600, "presence 600 read back");
    ZqFreePresence(presence);
    for (int i = 0; i < HOST_WAIT_MS / 50 && host_events[2].contacts_info_count == before; ++i) pump_for(50);
    check(host_events[2].contacts_info_count > before, "B's slot 4 saw A's presence");

    /* A portrait upload. */
    static const uint8_t image[] = {'B', 'M', 30, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 12, 0,
                                    0, 0, 1, 0, 1, 0, 1, 0, 24, 0, 0, 0, 255, 0};
    _ZqAsyncArgs upload = {1, 2, 0};
    check(ZqUpdatePortrait(upload, (int32_t)sizeof image, image, host_async_completion) == 0 && host_wait_async(2) == 0,
          "portrait uploaded");
    _ZqUserPortrait* portrait = ZqGetUserPortrait(1);
    check(portrait != NULL && portrait->size == (int32_t)sizeof image && memcmp(portrait->image, image, sizeof image) == 0,
          "portrait read back");
    ZqFreeUserPortrait(portrait);
    /* B fetches A's new portrait: B's slot 6 says it is there. */
    int slot6 = 0;
    /* Contact ids belong to an agent, so A is looked up among B's contacts here. */
    _ZqContactPortrait* at_b = host_wait_contact_portrait(2, ZqFindOrCreateContact(2, 1, HOST_SID_A), &slot6);
    check(at_b != NULL && at_b->length == (int32_t)sizeof image && memcmp(at_b->data, image, sizeof image) == 0 &&
              slot6,
          "A's portrait at B after B's slot 6");
    ZqFreeContactPortrait(at_b);

    _ZqGlobalPermission permission;
    check(ZqQueryDefaultGlobalPermission(1, &permission) == 0 && permission.birthday == 1 && permission.phone == 0 &&
              permission.email == 0 && permission.business == 0 && permission.ivr == 2 && permission.contact == 1 &&
              permission.buddy == 2,
          "default permissions {1,0,0,0,2,1,2}");
    check(ZqQueryDefaultGlobalPermission(1, NULL) == -5 && ZqQueryGlobalPermission(1, NULL) == -1,
          "permissions need an output");
    check(ZqQueryGlobalPermission(1, &permission) == 0, "permissions read");

    _ZqMutableString credential = {256, host_credential};
    check(ZqQuerySsicApplicationCredential(1, 2, credential) == 0 && host_credential[0] != L'\0',
          "credential of kind 2");
    /* The buffer is the same as for kind 2, so this refusal comes from the kind and not from the
       capacity. */
    check(ZqQuerySsicApplicationCredential(1, 1, credential) == -6, "credential of kind 1: -6");
    wchar_t tiny[4];
    _ZqMutableString short_buffer = {4, tiny};
    check(ZqQuerySsicApplicationCredential(1, 2, short_buffer) == -1, "credential into a short buffer: -1");
}

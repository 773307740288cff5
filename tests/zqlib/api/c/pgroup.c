/* Personal groups on the local service: A creates a group with a portrait (slot 1 type 5); B finds it by number and
 * by condition, applies (A's slot 9), is approved (B's slot 8 result 1, slot 3 bits 0x20); members, member info and
 * a member's contact id; group messages both ways (slot 6 with the sender's member handle); a group SMS; B, made
 * administrator (slot 4 bit 1), changes the settings (A's slot 3); own nickname and policies; categories, topics,
 * recommendations, the web site address and portraits as the service has them; B leaves (A's slot 2 kind 2); A
 * deletes the group (slot 1 type 3). */
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include "host.h"

/* What reached the personal-group tables of agents 1 and 2: (slot, three values) in order. */
typedef struct pgroup_event {
    int slot;
    /* What the three values hold depends on the slot, as the on_ functions below fill them: slot 6
       has group, member handle and year, slot 4 has member handle and bits. A value the slot does
       not use is 0. */
    int32_t a, b, c;
} pgroup_event;
#define PGROUP_MAX_EVENTS 256
/* Indexed by agent number, so row 0 stays empty. Events are only appended, so a pointer to one
   stays valid and a saved count marks a point in time. */
static pgroup_event g_events[3][PGROUP_MAX_EVENTS];
static int g_event_count[3];
/* Just the latest message of each agent is kept; the next one with a text overwrites it. */
static wchar_t g_last_text[3][64];
static int32_t g_last_group[3], g_last_member[3];

static void add(int32_t agent, int slot, int32_t a, int32_t b, int32_t c) {
    /* Events of other agents, and those that come once the table is full, are dropped without a
       note. */
    if (agent < 1 || agent > 2 || g_event_count[agent] >= PGROUP_MAX_EVENTS) return;
    pgroup_event e = {slot, a, b, c};
    g_events[agent][g_event_count[agent]++] = e;
}

static void on_load(int32_t agent, _ZqPGroupLoadStatusArgs a) { add(agent, 0, a.value, a.stauts, 0); }
static void on_modified(int32_t agent, _ZqPGroupModifyArgs a) { add(agent, 1, a.group, a.type, 0); }
static void on_member_modified(int32_t agent, _ZqPGroupMemberModifyArgs a) { add(agent, 2, a.group, a.member, a.kind); }
static void on_changed(int32_t agent, _ZqPGroupChangedArgs a) { add(agent, 3, a.group, a.bits, 0); }
static void on_members_changed(int32_t agent, _ZqPGroupMemberChangedArgs a) {
    /* One call becomes one event per item, so each member can be searched for separately; a count
       of 0 records nothing. The group is not kept. */
    for (int32_t i = 0; i < a.count; ++i) add(agent, 4, a.items[i].member, a.items[i].bits, 0);
}
static void on_message(int32_t agent, _ZqPGroupMessageArgs a) {
    /* The text is stored before the event is added, so whoever finds the slot 6 event also finds
       its text. A message without text is still recorded as an event but leaves the earlier text
       in place. */
    if (agent >= 1 && agent <= 2 && a.text != NULL) {
        wcsncpy(g_last_text[agent], a.text, 63);
        g_last_text[agent][63] = L'\0';
        g_last_group[agent] = a.group;
        g_last_member[agent] = a.member;
    }
    add(agent, 6, a.group, a.member, a.time.year);
}
static void on_approve_result(int32_t agent, _ZqApproveResultArgs a) { add(agent, 8, a.group, a.result, 0); }
static void on_apply(int32_t agent, _ZqApplyJoinPGroupArgs a) { add(agent, 9, a.group, a.member, 0); }

/* The first event of the slot whose values are a, b and c (-1: any). */
static const pgroup_event* find_event(int32_t agent, int slot, int32_t a, int32_t b, int32_t c) {
    for (int i = 0; i < g_event_count[agent]; ++i) {
        const pgroup_event* e = &g_events[agent][i];
        /* Since -1 stands for any value, an event that really holds -1 cannot be asked for by that
           value. For example (1, 1, -1, 5, -1) finds agent 1's first slot 1 event of type 5,
           whatever its group. */
        if (e->slot == slot && (a == -1 || e->a == a) && (b == -1 || e->b == b) && (c == -1 || e->c == c)) return e;
    }
    return NULL;
}

/* Carries the search values of wait_event through the single context pointer that pump_until hands
   to event_seen. */
typedef struct event_wait {
    int32_t agent;
    int slot;
    int32_t a, b, c;
} event_wait;

static int event_seen(void* context) {
    const event_wait* w = context;
    return find_event(w->agent, w->slot, w->a, w->b, w->c) != NULL;
}

/* An event recorded before the call counts as well, and the earliest match is returned, so this
   cannot tell a new event from an older one with the same values. NULL means that none came in
   time. */
static const pgroup_event* wait_event(int32_t agent, int slot, int32_t a, int32_t b, int32_t c) {
    event_wait w = {agent, slot, a, b, c};
    pump_until(event_seen, &w, HOST_WAIT_MS);
    return find_event(agent, slot, a, b, c);
}

/* Completions: one per request, by context (never reused). */
#define PGROUP_MAX_REQUESTS 64
/* A count and not a flag, so that the last check of check_pgroups can notice a completion that
   came twice. */
static int g_done[PGROUP_MAX_REQUESTS];
static int32_t g_result[PGROUP_MAX_REQUESTS];
/* Starts at 1 because on_done ignores context 0. */
static intptr_t g_next_request = 1;

static void on_done(_ZqAsyncArgs args) {
    if (args.context > 0 && args.context < PGROUP_MAX_REQUESTS) {
        ++g_done[args.context];
        g_result[args.context] = args.result;
    }
}

static int request_done(void* context) { return g_done[(intptr_t)context] > 0; }

static _ZqAsyncArgs request(int32_t agent) {
    /* Hands out 1 to 62. After that each request gets context 0, whose completion on_done drops,
       so wait_done would report -999 for it. */
    _ZqAsyncArgs args = {agent, g_next_request < PGROUP_MAX_REQUESTS - 1 ? g_next_request++ : 0, -999};
    return args;
}

/* The result of the request, once it completed, or -999. */
static int32_t wait_done(_ZqAsyncArgs args) {
    pump_until(request_done, (void*)args.context, HOST_WAIT_MS);
    return g_done[args.context] > 0 ? g_result[args.context] : -999;
}

/* Searches. */
static int g_found_done;
static uint32_t g_found_number;
static wchar_t g_found_name[64];
/* A search that finds nothing still completes: the flag is set and the number stays 0, which lets
   the wait end and the check fail on the number. */
static void on_found(_ZqAsyncArgs args, const _ZqPGroupInfo* group) {
    (void)args;
    g_found_done = 1;
    if (group != NULL) {
        g_found_number = group->number;
        wcsncpy(g_found_name, group->name, 63);
    }
}
static int found_done(void* context) {
    (void)context;
    return g_found_done;
}
static int g_page_done;
static int32_t g_page_count, g_page_total, g_page_size;
static int g_page_has_number;
/* Has to be set before the search starts, because on_page compares the items with it while the
   page is at hand and keeps only whether one matched. */
static uint32_t g_page_wanted;
static void on_page(_ZqAsyncArgs args, _ZqPGroupSearchResult page) {
    (void)args;
    g_page_done = 1;
    g_page_count = page.count;
    g_page_total = page.totalGroupCount;
    g_page_size = page.pageSize;
    for (int32_t i = 0; i < page.count; ++i) g_page_has_number |= page.items[i].number == g_page_wanted;
}
static int page_done(void* context) {
    (void)context;
    return g_page_done;
}

/* The array also holds the terminating zero, hence sizeof kPortrait - 1, 20 bytes, wherever the
   portrait is sent or compared. */
static const unsigned char kPortrait[] = "GROUP-PORTRAIT-BYTES";

/* The group's portrait at the agent: asks, and after slot 3 with bits 0x08 asks again. */
static _ZqContactPortrait* wait_portrait(int32_t agent, int32_t group) {
    /* Up to 40 tries with 250 ms of pumping after each, about ten seconds in all; a null portrait
       is taken as not there yet. The caller frees what is returned. */
    for (int i = 0; i < 40; ++i) {
        _ZqContactPortrait* portrait = ZqGetPGPortrait(agent, group);
        if (portrait != NULL) return portrait;
        pump_for(250);
    }
    return NULL;
}

static _ZqPGroupEventHandlers handlers(void) {
    _ZqPGroupEventHandlers h;
    /* Handlers not set below stay null, so their slots are not recorded. */
    memset(&h, 0, sizeof h);
    h.OnPGroupLoadStatus = on_load;
    h.OnPGroupModified = on_modified;
    h.OnPGroupMemberModified = on_member_modified;
    h.OnPGroupChanged = on_changed;
    h.OnPGroupMemberChanged = on_members_changed;
    h.OnPGroupMessageReceived = on_message;
    h.OnApproveResult = on_approve_result;
    h.OnApplyJoinPGroup = on_apply;
    return h;
}

/* A's member record of the user with the service number in the group; 0 when none. */
static int32_t member_of(int32_t agent, int32_t group, const wchar_t* sid) {
    int32_t handle = 0;
    _ZqPGroupMemberList* members = ZqQueryPGroupMembers(agent, group);
    /* A null list skips the loop and gives 0, the same answer as a list without the user. The
       handle is a plain number, so it can be returned after the list is freed. */
    for (int32_t i = 0; members != NULL && i < members->count; ++i) {
        if (wcscmp(members->items[i].sid, sid) == 0) handle = members->items[i].memberHandle;
    }
    ZqFreePGroupMembers(members);
    return handle;
}

/* Whether B's last group message is A's second one. */
static int heard_go(void* context) {
    (void)context;
    /* The context is not needed: the text looked for is fixed and agent 2's last message is
       global. */
    return wcsstr(g_last_text[2], L"出发") != NULL;
}

/* Whether the member handle names the user with the service number at the agent. */
static int names(int32_t agent, int32_t member, const wchar_t* sid) {
    _ZqPGroupMember* info = ZqQueryPGroupMemberInfo(agent, member);
    /* The comparison is made before the record is freed, since sid belongs to it. */
    const int same = info != NULL && wcscmp(info->sid, sid) == 0;
    ZqFreePGroupMemberInfo(info);
    return same;
}

/* The context is an array of three: the agent, its group handle, and 1 to look for A or another
   value to look for B. The member list is queried anew at each poll. */
static int member_listed(void* context) {
    const int32_t* w = context;
    return member_of(w[0], w[1], w[2] == 1 ? HOST_SID_A : HOST_SID_B) != 0;
}

/* Each stage uses what earlier ones obtained, so their order matters. The same group has one
   handle at A (ga) and another at B (gb), and member handles likewise belong to the agent that
   listed them; they must not be mixed. A failed check does not stop the run, so later stages may
   work with a handle of 0. */
void check_pgroups(void) {
    check(ZqRegisterPGroupEventHandlers(9, handlers()) == -5, "personal-group events of an unknown agent: -5");
    /* Registered before the group is created, because its handle at A is learned from an event. */
    check(ZqRegisterPGroupEventHandlers(1, handlers()) == 0 && ZqRegisterPGroupEventHandlers(2, handlers()) == 0,
          "A and B register their personal-group events");

    /* A creates a group with a portrait. */
    _ZqCreatePGroupInput input;
    memset(&input, 0, sizeof input);
    input.name = L"周末骑行";
    input.category = L"1";
    input.tags = L"骑行";
    input.introduce = L"每周六";
    input.reserved3 = 1;
    input.joinApprovedType = 3;
    input.reserved4 = 1;
    input.enableSearched = 1;
    input.portraitLength = (int32_t)(sizeof kPortrait - 1);
    input.portraitData = kPortrait;
    _ZqAsyncArgs args = request(1);
    /* The wait runs only if the call itself returned 0, so a refused request fails at once instead
       of using up the whole waiting time. The pairs below work the same way. */
    check(ZqCreatePGroup(args, input, on_done) == 0 && wait_done(args) == 0, "A creates a group with a portrait");
    const pgroup_event* created = wait_event(1, 1, -1, 5, -1);
    const int32_t ga = created != NULL ? created->a : 0;
    check(ga != 0, "A's slot 1: type 5");
    _ZqPGroupDetail* detail = ZqQueryPGroupInfo(1, ga);
    /* The number and the uri are copied out before the detail is freed: B knows the group by
       these, not by A's handle, when it searches and applies. */
    const uint32_t number = detail != NULL ? detail->number : 0;
    wchar_t uri[128] = L"";
    /* At most 127 characters are copied into a buffer that starts as all zeros, so the text is
       terminated even when it is cut. */
    if (detail != NULL) wcsncpy(uri, detail->uri, 127);
    check(detail != NULL && number != 0 && wcscmp(detail->name, L"周末骑行") == 0 && detail->identity == 1,
          "A's group: its number, name and A its owner");
    ZqFreePGroupInfo(detail);
    printf("note: group %ls number %u handle %d\n", uri, (unsigned)number, (int)ga);

    /* B finds it by number and by condition. */
    args = request(2);
    check(ZqSearchPGroupById(args, (int32_t)number, on_found) == 0, "B searches the number");
    pump_until(found_done, NULL, HOST_WAIT_MS);
    check(g_found_done && g_found_number == number && wcscmp(g_found_name, L"周末骑行") == 0,
          "B finds the group by number");
    g_page_wanted = number;
    args = request(2);
    check(ZqSearchPGroup(args, L"1", 0, L"骑行", 0, on_page) == 0, "B searches by category and keywords");
    pump_until(page_done, NULL, HOST_WAIT_MS);
    printf("note: search page: count %d, page size %d, total %d\n", (int)g_page_count, (int)g_page_size,
           (int)g_page_total);
    /* A page may hold just part of the matches, so the total is required to be at least the page's
       count and not equal to it. */
    check(g_page_done && g_page_has_number && g_page_count >= 1 && g_page_total >= g_page_count && g_page_size > 0,
          "B finds it by condition with the page figures");

    /* B applies; A approves. */
    args = request(2);
    check(ZqApplyJoinPGroup(args, uri, L"小红", L"想加入", on_done) == 0 && wait_done(args) == 0, "B applies");
    const pgroup_event* applied = wait_event(1, 9, ga, -1, -1);
    /* Value b of a slot 9 event is the applicant's member handle at A, which the approval below
       needs. */
    const int32_t applicant = applied != NULL ? applied->b : 0;
    check(applicant != 0, "A's slot 9: the application with B's member handle");
    args = request(1);
    check(ZqHandlePGroupJoin(args, ga, applicant, 1, 0, on_done) == 0 && wait_done(args) == 0, "A approves");
    /* The group is left open with -1 because B has no handle for it yet; this event is where gb
       comes from. */
    const pgroup_event* approved = wait_event(2, 8, -1, 1, -1);
    const int32_t gb = approved != NULL ? approved->a : 0;
    check(gb != 0, "B's slot 8: result 1");
    check(wait_event(2, 3, gb, 0x20, -1) != NULL, "B's slot 3: bits 0x20");

    /* Members. */
    const int32_t ids[] = {gb};
    check(ZqOpenPGroup(2, ids, 1) == 0 && wait_event(2, 0, gb, 2, -1) != NULL, "B opens the group: its member list");
    /* Agent 1 looks for B in ga, and agent 2 looks for A in gb, in the layout that member_listed
       reads. */
    int32_t wa[3] = {1, ga, 2};
    int32_t wb[3] = {2, gb, 1};
    pump_until(member_listed, wa, HOST_WAIT_MS);
    pump_until(member_listed, wb, HOST_WAIT_MS);
    const int32_t memberB = member_of(1, ga, HOST_SID_B);
    const int32_t memberA = member_of(2, gb, HOST_SID_A);
    check(memberB != 0 && memberA != 0, "each lists the other as a member");
    _ZqPGroupMember* info = ZqQueryPGroupMemberInfo(2, memberA);
    check(info != NULL && info->groupHandle == gb && info->identity == 1 && wcscmp(info->sid, HOST_SID_A) == 0,
          "B's member info of A: the group, owner, A's number");
    ZqFreePGroupMemberInfo(info);
    const zq_contact_t alice = ZqFindOrCreateContactByPGMember(2, memberA);
    /* Two routes to one person, through the member record and through the service number, must end
       at the same contact id. */
    check(alice != 0 && alice == ZqFindOrCreateContact(2, 1, HOST_SID_A), "A's member record gives B's contact A");

    /* Group messages both ways: each side's first message joins its group conversation. */
    check(ZqSendPGroupImMessage(1, ga, L"大家好", 0) == 0, "A sends a group message");
    /* Whether this first message reaches B depends on when B joins the conversation, so its
       arrival is not checked. */
    pump_for(500);
    check(ZqSendPGroupImMessage(2, gb, L"B在此", 0) == 0, "B sends a group message");
    const pgroup_event* heard = wait_event(1, 6, ga, -1, -1);
    check(heard != NULL && names(1, heard->b, HOST_SID_B) && wcscmp(g_last_text[1], L"B在此") == 0,
          "A's slot 6: B's message with B's member handle");
    check(ZqSendPGroupImMessage(1, ga, L"出发", 0) == 0, "A sends again");
    /* B may have joined the conversation in time for A's first message: wait for this one. */
    pump_until(heard_go, NULL, HOST_WAIT_MS);
    check(heard_go(NULL) && g_last_group[2] == gb && names(2, g_last_member[2], HOST_SID_A),
          "B's slot 6: A's message with A's member handle");
    check(ZqSendPGroupImMessage(1, ga, L"", 0) == -5, "an empty group message: -5");

    /* A group SMS. */
    args = request(1);
    check(ZqSendPGroupSMS(args, ga, L"群短信", on_done) == 0 && wait_done(args) == 0, "A sends a group SMS");

    /* A makes B an administrator; B changes the settings, which A sees. */
    args = request(1);
    check(ZqSetMemberPermission(args, member_of(1, ga, HOST_SID_B), 2, on_done) == 0 && wait_done(args) == 0, "A makes B administrator");
    const pgroup_event* role = NULL;
    /* wait_event compares whole values, but here only bit 1 matters and others may be set with it:
       bits of 3 pass, bits of 2 do not. Hence the separate scan, repeated every 250 ms. */
    for (int i = 0; i < HOST_WAIT_MS / 250 && role == NULL; ++i) {
        for (int k = 0; k < g_event_count[2]; ++k) {
            const pgroup_event* e = &g_events[2][k];
            if (e->slot == 4 && (e->b & 1) != 0) role = e;
        }
        if (role == NULL) pump_for(250);
    }
    check(role != NULL, "B's slot 4: bit 1");
    /* Marks where A's events stand now, so that slot 3 events from earlier stages are not taken
       for B's change. */
    const int before = g_event_count[1];
    args = request(2);
    check(ZqUpdatePGroupInfo(args, gb, L"周末骑行队", NULL, NULL, L"每周六早上", L"带头盔", 0x010203u, on_done) == 0 &&
              wait_done(args) == 0,
          "B changes the group's settings");
    int changed = 0;
    for (int i = 0; i < HOST_WAIT_MS / 250 && !changed; ++i) {
        /* Each round scans again from the mark. If the event is there but the detail still has the
           old name, changed falls back to 0 below, and the next round finds the event again; both
           must hold in the same round. */
        for (int k = before; k < g_event_count[1]; ++k) changed |= g_events[1][k].slot == 3 && g_events[1][k].a == ga;
        detail = ZqQueryPGroupInfo(1, ga);
        changed = changed && detail != NULL && wcscmp(detail->name, L"周末骑行队") == 0 &&
                  wcscmp(detail->bulletin, L"带头盔") == 0;
        /* Runs in each round, since each round queries a new detail. */
        ZqFreePGroupInfo(detail);
        if (!changed) pump_for(250);
    }
    check(changed, "A's slot 3 and the new name and bulletin");

    /* B's own nickname and policies. */
    args = request(2);
    check(ZqUpdatePGroupPersonalInfo(args, gb, 0, L"红红", 2, 1, on_done) == 0 && wait_done(args) == 0,
          "B sets its nickname and policies");
    _ZqPGroupPersonalInfo* own = ZqQueryPGroupPersonalInfo(2, gb);
    check(own != NULL && own->groupHandle == gb && own->myMemberHandle != 0 && wcscmp(own->groupNickname, L"红红") == 0,
          "B's own settings: its member handle and nickname");
    if (own != NULL) printf("note: B's policies: SMS %d, messages %d\n", (int)own->smsPolicy, (int)own->msgPolicy);
    ZqFreePGroupPersonalInfo(own);

    /* Categories, topics, recommendations, the web site address and portraits as the service has them. */
    _ZqPGroupCategoryList* categories = ZqQueryPGroupCategories(2);
    check(categories != NULL && categories->count > 0 && categories->items[0].childCount > 0,
          "B's category tree: two levels");
    ZqFreePGroupCategories(categories);
    _ZqPGroupTopicList* topics = ZqQueryTopics(2);
    _ZqPGroupTopicList* groupTopics = ZqQueryPGroupTopics(2, gb);
    _ZqPGroupList* recommended = ZqQueryRecommendPGroup(2);
    _ZqSingleText* site = GetGroupWebsiteUrl(2, gb);
    /* How many topics and recommendations there are is up to the service, so the figures are
       printed as a note and not checked. */
    printf("note: topics %d, group topics %d, recommended %d, web site %ls\n", topics ? (int)topics->count : 0,
           groupTopics ? (int)groupTopics->count : 0, recommended ? (int)recommended->count : 0,
           site ? site->text : L"(none: the service gives no redirect address)");
    /* The service may give no address, so null passes; an address that is given must contain the
       group parameter. */
    check(site == NULL || wcsstr(site->text, L"&GroupID=") != NULL, "the web site address names the group");
    ZqFreeTopics(topics);
    ZqFreePGroupTopics(groupTopics);
    ZqFreeRecommendPGroup(recommended);
    ZqFreeGroupWebsiteUrl(site);
    _ZqContactPortrait* portrait = wait_portrait(2, gb);
    check(portrait != NULL && portrait->length == (int32_t)(sizeof kPortrait - 1) &&
              memcmp(portrait->data, kPortrait, sizeof kPortrait - 1) == 0,
          "B reads the group's portrait A gave it");
    ZqFreePGPortrait(portrait);
    ZqFreePGPortrait(portrait);

    /* B leaves; A deletes the group. */
    args = request(2);
    check(ZqQuitPGroup(args, gb, on_done) == 0 && wait_done(args) == 0, "B leaves");
    /* The member is left open with -1; the group and kind 2 are enough to recognise B's leaving. */
    check(wait_event(1, 2, ga, -1, 2) != NULL, "A's slot 2: B left (kind 2)");
    check(ZqQueryPGroupInfo(2, gb) == NULL, "B no longer holds the group");
    args = request(1);
    check(ZqDeletePGroup(args, ga, on_done) == 0 && wait_done(args) == 0, "A deletes the group");
    check(ZqQueryPGroupInfo(1, ga) == NULL && ZqQuitPGroup(request(1), ga, on_done) == -5,
          "the group is gone at A; a handle naming nothing: -5");
    args = request(1);
    check(ZqUpgradePGroup(args, 9999, on_done) == -5, "an upgrade of no group: -5");
    /* Gives a late or repeated completion time to arrive before the counts are read. */
    pump_for(200);
    int once = 1;
    /* A count of 0 is accepted: the searches complete through on_found and on_page, and the calls
       refused with -5 are not waited for. Only a count above 1 fails. */
    for (intptr_t i = 1; i < g_next_request; ++i) once = once && g_done[i] <= 1;
    check(once, "every completion came at most once");
}

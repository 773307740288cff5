/* Contacts on the local service: A's lists, B's records, A adds C and C accepts, groups, the blacklist, B's
 * portrait, strangers, an invitation, multi-client and capability. Users C and D sign in as agents 3 and 4. */
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include "host.h"

/* Runs the contact tests against the local service, with A on agent 1 and B on agent 2 already
   signed in. check_contacts signs C and D in on agents 3 and 4, then calls the check functions in
   a fixed order. The order matters because they share the service's state: the add makes C a
   contact of A, and the blacklist check then looks C up in A's list. A check reads an event
   counter in host_events, sends its request, and pumps until the completion and the event arrive.
   check_contacts_leave comes after all of this and removes agents 3 and 4. */
int host_sign_in(int32_t agent, const wchar_t* sid, const wchar_t* password) {
    wchar_t digest[64];
    _ZqMutableString out = {50, digest};
    ZuEncryptPasswordV4(password, L"", out);
    _ZqLogonIdentity identity = {sid, NULL, 1, NULL, NULL, digest, 400};
    if (ZqAgentInit(agent, identity) != 0) return 0;
    if (ZqRegisterEventHandlers(agent, host_session_handlers()) != 0) return 0;
    if (ZqLogon(agent, 0, NULL) != 0) return 0;
    /* The wait's result is not used, because it also ends on state 0 or on a certificate request.
       The state read on the next line decides, and only 4 counts as signed in. */
    wait_for_logon(agent, HOST_WAIT_MS);
    return host_state(agent) == 4;
}

typedef struct add_wait {
    int done;
    _ZqAsyncArgs args;
    int count;
    _ZqReasonResult first;
} add_wait;
/* There is one record, so only one add can be in flight. It is cleared before the request, or an
   old completion would end the wait at once. */
static add_wait g_add;

static void on_added(_ZqAsyncArgs args, _ZqAddBuddiesResult results) {
    g_add.done = 1;
    g_add.args = args;
    g_add.count = results.count;
    /* An empty result leaves first as the memset made it, with result 0. That looks like success,
       so the caller also requires count to be 1. */
    if (results.count > 0 && results.items != NULL) g_add.first = results.items[0];
}

static int add_done(void* context) {
    (void)context;
    return g_add.done;
}

typedef struct invite_wait {
    int done;
    _ZqAsyncArgs args;
    _ZqReasonResult result;
} invite_wait;
/* Works like g_add: on_invited fills it, invite_done polls it, and it is cleared before the
   request. */
static invite_wait g_invite;

static void on_invited(_ZqAsyncArgs args, _ZqReasonResult result) {
    g_invite.done = 1;
    g_invite.args = args;
    g_invite.result = result;
}

static int invite_done(void* context) {
    (void)context;
    return g_invite.done;
}

/* Looks the sid up in a fresh copy of the agent's list and returns the first match. 0 means that
   there is no list or no such contact, so callers can test the id directly. The list is freed here
   and only the id leaves. */
static zq_contact_t find_contact(int32_t agent, const wchar_t* sid) {
    zq_contact_t found = 0;
    _ZqContactList* list = ZqQueryContactList(agent);
    for (int32_t i = 0; list != NULL && i < list->count && found == 0; ++i) {
        if (list->items[i].sid != NULL && wcscmp(list->items[i].sid, sid) == 0) found = list->items[i].contactId;
    }
    ZqFreeContactList(list);
    return found;
}

static void check_lists(void) {
    _ZqContactGroupList* groups = ZqQueryContactGroupList(1);
    /* Starts from the count test and is ANDed with each group's id. With a null list it is 0 and
       the loop does not run, so the check fails without reading anything. */
    int no_chat_group = groups != NULL && groups->count == 2;
    for (int32_t i = 0; groups != NULL && i < groups->count; ++i) no_chat_group = no_chat_group && groups->items[i].id != -1;
    check(no_chat_group, "A's groups: two, no -1");
    ZqFreeContactGroupList(groups);

    _ZqContactList* list = ZqQueryContactList(1);
    /* Demands at least one entry, so that items[0] in the check below is read only when it exists. */
    int from_4097 = list != NULL && list->count >= 1;
    for (int32_t i = 0; list != NULL && i < list->count; ++i) from_4097 = from_4097 && list->items[i].contactId >= 4097;
    check(from_4097 && list->items[0].contactId == 4097, "A's contacts: ids from 4097");
    ZqFreeContactList(list);

    const zq_contact_t b = find_contact(1, HOST_SID_B);
    _ZqContactCatalog* catalog = ZqQueryContactCatalog(1, b);
    /* The null test comes first and groupCount is compared before groupIds[0] is read; keep this
       order. */
    check(catalog != NULL && catalog->contactId == b && catalog->relationKind == 2 && catalog->groupCount == 1 &&
              catalog->groupIds[0] == 1 && wcscmp(catalog->localName, L"小红") == 0,
          "B's catalog: buddy in group 1, local name");
    ZqFreeContactCatalog(catalog);
    _ZqContactInfo* info = ZqQueryContactInfo(1, b);
    check(info != NULL && info->contactId == b && wcscmp(info->sid, HOST_SID_B) == 0, "B's information");
    ZqFreeContactInfo(info);

    /* The second value is the context that the completion carries back. It has to be the same
       number that host_wait_async is given, here 4. */
    _ZqAsyncArgs fetch = {1, 4, 0};
    check(ZqGetContactInfo(fetch, b, host_async_completion) == 0 && host_wait_async(4) == 0, "B's details fetched");
    _ZqContactSettings settings = {-1, -1, -1, -1, -1, -1, -1, -1, L"红红", 1};
    _ZqAsyncArgs set = {1, 5, 0};
    check(ZqSetContactInfo(set, b, &settings, host_async_completion) == 0 && host_wait_async(5) == 0,
          "B's local name set");
    /* The first catalog is already freed, so the new name needs a second query. It should have
       gone from 小红 to 红红. */
    catalog = ZqQueryContactCatalog(1, b);
    check(catalog != NULL && wcscmp(catalog->localName, L"红红") == 0, "B's new local name read back");
    ZqFreeContactCatalog(catalog);
    check(ZqQueryContactCatalog(1, 0) == NULL && ZqQueryContactList(9) == NULL, "no contact, no agent: null");
}

/* Plays both sides of one request: A asks on agent 1, C sees the application on agent 3 and
   accepts it there, and then both lists are read. */
static void check_add_and_accept(void) {
    host_agent_events* a = &host_events[1];
    host_agent_events* c = &host_events[3];
    /* Read before the add, so that an event which arrives while another wait is pumping still
       counts. Read after the accept, the counts could already include the event, and the waits
       would time out. */
    const int a_changes = a->contact_changed_count, c_changes = c->contact_changed_count;
    const int applications = c->application_count;
    _ZqAddBuddyEntry entry = {1, HOST_SID_C, L"老李", L"我是小明", 0, 0};
    _ZqAsyncArgs args = {1, 77, 0};
    memset(&g_add, 0, sizeof g_add);
    check(ZqAddBuddy(args, &entry, 1, on_added) == 0, "A adds C");
    /* The result is ignored on purpose: after a timeout g_add.done is still 0 and the next check
       fails. */
    pump_until(add_done, NULL, HOST_WAIT_MS);
    check(g_add.done && g_add.args.context == 77 && g_add.args.result == 0 && g_add.count == 1 &&
              g_add.first.result == 0,
          "the add completes with 0 and one result");
    check(host_wait_count(&c->application_count, applications, HOST_WAIT_MS), "C sees A's application (slot 7)");
    _ZqAsyncArgs accept = {3, 6, 0};
    /* last_applicant is set by C's application event, so the wait above has to come first. It is
       agent 3's id for A, not an id from A's own list. */
    check(ZqHandleContactRequest(accept, 1, c->last_applicant, L"小明", 0, ZQ_CONTACT_REQUEST_EXPOSE,
                                 host_async_completion) == 0 &&
              host_wait_async(6) == 0,
          "C accepts");
    check(host_wait_count(&a->contact_changed_count, a_changes, HOST_WAIT_MS) &&
              host_wait_count(&c->contact_changed_count, c_changes, HOST_WAIT_MS),
          "both see slot 3");
    check(find_contact(1, HOST_SID_C) != 0 && find_contact(3, HOST_SID_A) != 0, "each lists the other");
}

static void check_groups(void) {
    host_agent_events* a = &host_events[1];
    const zq_contact_t b = find_contact(1, HOST_SID_B);
    /* Read again before each step that expects a group event, since host_wait_count waits for the
       counter to pass the value it is given. */
    int before = a->group_count;
    _ZqAsyncArgs add = {1, 1, 0};
    check(ZqAddContactGroup(add, L"新组", host_async_completion) == 0 && host_wait_async(1) == 0, "a group made");
    check(host_wait_count(&a->group_count, before, HOST_WAIT_MS) && a->last_group_kind == 1, "slot 12: created");
    /* Saved now because the next group event overwrites last_group, and the rename, copy, move and
       delete below need this id. */
    const int32_t group = a->last_group;
    /* The refusal is the return value itself, so no completion is waited for. */
    check(ZqAddContactGroup(add, L"新组", host_async_completion) == 1, "the same name again: 1");
    before = a->group_count;
    _ZqAsyncArgs rename = {1, 2, 0};
    check(ZqUpdateContactGroupName(rename, group, 0, L"改名", host_async_completion) == 0 && host_wait_async(2) == 0,
          "the group renamed");
    check(host_wait_count(&a->group_count, before, HOST_WAIT_MS) && a->last_group_kind == 3, "slot 12: renamed");
    _ZqAsyncArgs copy = {1, 3, 0};
    check(ZqCopyContactToGroup(copy, b, group, host_async_completion) == 0 && host_wait_async(3) == 0, "B copied in");
    _ZqAsyncArgs move = {1, 4, 0};
    check(ZqMoveContactToGroup(move, b, group, 2, host_async_completion) == 0 && host_wait_async(4) == 0, "B moved");
    _ZqAsyncArgs remove = {1, 5, 0};
    check(ZqDeleteContactFromGroup(remove, b, 2, host_async_completion) == 0 && host_wait_async(5) == 0,
          "B removed from the group");
    /* B's groups go from {1} to {1, new} by the copy, to {1, 2} by the move and back to {1} by the
       removal. */
    _ZqContactCatalog* catalog = ZqQueryContactCatalog(1, b);
    check(catalog != NULL && catalog->groupCount == 1 && catalog->groupIds[0] == 1, "B is in group 1 only");
    ZqFreeContactCatalog(catalog);
    before = a->group_count;
    _ZqAsyncArgs del = {1, 6, 0};
    check(ZqDelContactGroup(del, group, 0, host_async_completion) == 0 && host_wait_async(6) == 0, "the group deleted");
    const int seen = host_wait_count(&a->group_count, before, HOST_WAIT_MS);
    /* On failure the note tells a missing event, where the count stands still, from an event with
       the wrong group or kind. */
    if (!check(seen && a->last_group_kind == 2 && a->last_group == group, "slot 12: deleted")) {
        printf("note: group events %d -> %d, last %d kind %d\n", before, a->group_count, a->last_group,
               a->last_group_kind);
    }
    /* C has one group: it cannot go. */
    _ZqContactGroupList* groups = ZqQueryContactGroupList(3);
    /* Stays 0 unless C has exactly one group. The check then fails before the delete is called, so
       a group that could be deleted is not lost. */
    const int32_t only = groups != NULL && groups->count == 1 ? groups->items[0].id : 0;
    ZqFreeContactGroupList(groups);
    check(only != 0 && ZqDelContactGroup((_ZqAsyncArgs){3, 7, 0}, only, 0, host_async_completion) == 5,
          "the last group: 5");
}

/* Two kinds of id are in play: blocking takes the contact id, while unblocking and ZqQueryBlocked
   take the blacklistId read from the list. */
static void check_blacklist(void) {
    host_agent_events* a = &host_events[1];
    const zq_contact_t c = find_contact(1, HOST_SID_C);
    int before = a->blacklist_count;
    _ZqAsyncArgs block = {1, 1, 0};
    check(ZqBlockContact(block, c, NULL, host_async_completion) == 0 && host_wait_async(1) == 0, "C blocked");
    check(host_wait_count(&a->blacklist_count, before, HOST_WAIT_MS) && a->last_blacklist.kind == 1 &&
              a->last_blacklist.contactId == c,
          "slot 5: added");
    _ZqBlacklist* list = ZqQueryBlacklist(1);
    /* A value other than 0 proves that the list is there and has one entry, which lets the next
       check read entries[0]. */
    const int32_t entry = list != NULL && list->count == 1 ? list->entries[0].blacklistId : 0;
    check(entry != 0 && list->entries[0].contactId == c, "the blacklist holds C");
    ZqFreeBlacklist(list);
    _ZqBlacklistEntry* blocked = ZqQueryBlocked(1, entry);
    check(blocked != NULL && wcscmp(blocked->sid, HOST_SID_C) == 0, "the entry's number");
    ZqFreeBlocked(blocked);
    before = a->blacklist_count;
    _ZqAsyncArgs unblock = {1, 2, 0};
    check(ZqUnblockContact(unblock, entry, host_async_completion) == 0 && host_wait_async(2) == 0, "C unblocked");
    check(host_wait_count(&a->blacklist_count, before, HOST_WAIT_MS) && a->last_blacklist.kind == 2, "slot 5: removed");
    /* The entry went with the first unblock, so this call is refused at once and has no completion
       to wait for. */
    check(ZqUnblockContact(unblock, entry, host_async_completion) == -5, "the gone entry: -5");
}

/* Asks for the portrait again and again until it is there, waiting up to 200 ms for slot 6 between
   two tries. A limit of 1000 ms would give 5 tries. Returns null when the tries run out; otherwise
   the caller frees the portrait. slot6_seen may be null. */
_ZqContactPortrait* host_wait_contact_portrait(int32_t agent, zq_contact_t contact, int* slot6_seen) {
    host_agent_events* e = &host_events[agent];
    const int first = e->contact_portrait_count;
    _ZqContactPortrait* portrait = NULL;
    for (int i = 0; i < HOST_WAIT_MS / 200 && portrait == NULL; ++i) {
        /* Taken before the query, so that a slot 6 raised in between ends the wait at once. first
           stays fixed, to tell at the end whether slot 6 came at all. */
        const int before = e->contact_portrait_count;
        portrait = ZqGetContactPortrait(agent, contact);
        if (portrait == NULL) host_wait_count(&e->contact_portrait_count, before, 200);
    }
    if (slot6_seen != NULL) *slot6_seen = e->contact_portrait_count > first;
    return portrait;
}

static void check_portrait_and_more(void) {
    /* B uploads a portrait; A's first query starts the download, slot 6 tells when it is there. */
    static const uint8_t image[] = {'B', 'M', 30, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 12, 0,
                                    0, 0, 1, 0, 1, 0, 1, 0, 24, 0, 0, 0, 0, 255};
    const zq_contact_t b = find_contact(1, HOST_SID_B);
    _ZqAsyncArgs upload = {2, 7, 0};
    check(ZqUpdatePortrait(upload, (int32_t)sizeof image, image, host_async_completion) == 0 && host_wait_async(7) == 0,
          "B's portrait uploaded");
    int slot6 = 0;
    _ZqContactPortrait* portrait = host_wait_contact_portrait(1, b, &slot6);
    /* The length is compared before memcmp, which would otherwise read past the end of a shorter
       portrait. */
    check(portrait != NULL && portrait->length == (int32_t)sizeof image &&
              memcmp(portrait->data, image, sizeof image) == 0 && slot6,
          "B's portrait at A after A's slot 6");
    ZqFreeContactPortrait(portrait);

    /* The second argument goes with the kind of text: 2 with a mobile number here, 1 with a sid
       below. */
    const zq_contact_t stranger = ZqFindOrCreateContact(1, 2, L"13900000077");
    check(stranger > 4096 && ZqFindOrCreateContact(1, 2, L"13900000077") == stranger,
          "a stranger by mobile number, the same id twice");
    check(ZqFindOrCreateContact(1, 1, HOST_SID_B) == b, "B found by number");

    memset(&g_invite, 0, sizeof g_invite);
    _ZqAsyncArgs invite = {1, 8, 0};
    check(ZqInviteUser(invite, L"13900000088", L"来用吧", 0, on_invited) == 0, "an invitation sent");
    pump_until(invite_done, NULL, HOST_WAIT_MS);
    /* The outcome itself is left open; the check only wants the completion's result and the
       reason's result to agree. */
    check(g_invite.done && g_invite.args.context == 8 && g_invite.args.result == g_invite.result.result,
          "the invitation completes once with its result");

    check(ZqQueryContactMultiClient(1, b) <= 7 && ZqQueryContactMultiClient(9, b) == 0, "B's clients");
    check(ZqQueryContactOperationCapability(1, 0) == 0, "capability of no contact: 0");
    (void)ZqQueryContactOperationCapability(1, b);
}

/* The literals 3 and 4 used for C and D rest on the agents being numbered in order, so exactly two
   agents must have been created before. */
void check_contacts(void) {
    check(ZqCreateAgent() == 3 && ZqCreateAgent() == 4, "agents 3 and 4");
    check(host_sign_in(3, HOST_SID_C, HOST_PASSWORD_C), "C signed in");
    check(host_sign_in(4, HOST_SID_D, HOST_PASSWORD_D), "D signed in");
    /* Has to see A's lists untouched: it expects two groups and the local name 小红, which it then
       changes itself. */
    check_lists();
    check_add_and_accept();
    check_groups();
    check_blacklist();
    check_portrait_and_more();
}

void check_contacts_leave(void) {
    /* C and D leave; agents 1 and 2 go later. */
    for (int32_t agent = 3; agent <= 4; ++agent) {
        const int before = host_events[agent].change_count;
        ZqLogout(agent);
        /* Waits in steps of 50 ms for both a new change and state 0. The state alone would not do,
           as host_state also gives 0 for an agent without a recorded change. */
        for (int i = 0;
             i < HOST_WAIT_MS / 50 && !(host_events[agent].change_count > before && host_state(agent) == 0); ++i) {
            pump_for(50);
        }
    }
    /* The deletes are part of the condition: they run only once both agents are in state 0. */
    check(host_state(3) == 0 && host_state(4) == 0 && ZqDeleteAgent(3) == 0 && ZqDeleteAgent(4) == 0,
          "C and D signed out and deleted");
    pump_for(200);
}

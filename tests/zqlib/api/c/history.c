/* The history on the local service: A's 25 messages to B paged in pages of 10 (indexes 0-2, page count 3; page 4
 * reads index 2) and searched; every kind's query and search completes; three imported records (a received file,
 * a personal-group message to "PG123", a system message) read back, and the groups with history list 123; a text
 * export into a dated folder; a database export that D, a fresh user, imports and finds A's messages in; the
 * deletions (the mask 0xF0: -5). After the library is started again without the history feature, every history
 * export gives -6. */
#define _POSIX_C_SOURCE 200809L
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wchar.h>

#include "host.h"

/* What the last completion of each context slot received. */
#define SLOTS 16
/* calls counts the completions since request() cleared the slot, which lets wait_slot tell one
   from none or two. The texts are copies, so the checks need no row pointer after the callback has
   returned. */
typedef struct page_seen {
    int calls;
    int32_t result, count, index, pages, size;
    wchar_t first_id[64], first_text[128], last_text[128];
} page_seen;
/* Shared by the callbacks, which write the slot named by args.context, and the checks, which read
   it after wait_slot. A slot may be reused once its earlier request has completed. */
static page_seen g_seen[SLOTS];

/* wcsncpy leaves a full buffer unterminated, hence the last line. A null text becomes "(null)", so
   a comparison with an expected text fails instead of reading a null pointer. */
static void copy_text(wchar_t* out, size_t size, const wchar_t* text) {
    wcsncpy(out, text != NULL ? text : L"(null)", size - 1);
    out[size - 1] = L'\0';
}

/* The common start of the completions: counts the call, stores the result and empties the texts,
   so a page without rows cannot show the texts of an earlier one. A context outside 0 to 15 gives
   null, and the callbacks then record nothing. */
static page_seen* seen_slot(_ZqAsyncArgs args) {
    if (args.context < 0 || args.context >= SLOTS) return NULL;
    page_seen* s = &g_seen[args.context];
    ++s->calls;
    s->result = args.result;
    s->first_id[0] = s->first_text[0] = s->last_text[0] = L'\0';
    return s;
}

/* A macro because the result structures are different types that share these four field names. The
   do-while makes it a single statement, so it can follow an if without braces, as in on_invite. */
#define PAGE_WORDS(s, r)         \
    do {                         \
        (s)->count = (r).count;  \
        (s)->index = (r).pageIndex; \
        (s)->pages = (r).pageCount; \
        (s)->size = (r).pageSize; \
    } while (0)

/* Keeps the first and last row, enough to check the order of a page; the first row's id later
   serves to delete that message. Rows are read only when count is above 0, as r.count - 1 would
   otherwise index before the array. */
static void ZQ_CALL on_contact(_ZqAsyncArgs args, _ZqContactHistoryMessageResult r) {
    page_seen* s = seen_slot(args);
    if (s == NULL) return;
    PAGE_WORDS(s, r);
    if (r.count > 0) {
        copy_text(s->first_id, 64, r.rows[0].id);
        copy_text(s->first_text, 128, r.rows[0].text);
        copy_text(s->last_text, 128, r.rows[r.count - 1].text);
    }
}
static void ZQ_CALL on_system(_ZqAsyncArgs args, _ZqSystemHistoryMessageResult r) {
    page_seen* s = seen_slot(args);
    if (s == NULL) return;
    PAGE_WORDS(s, r);
    if (r.count > 0) copy_text(s->first_text, 128, r.rows[0].body);
}
static void ZQ_CALL on_files(_ZqAsyncArgs args, _ZqTransferFilesHistoryMessageResult r) {
    page_seen* s = seen_slot(args);
    if (s == NULL) return;
    PAGE_WORDS(s, r);
    if (r.count > 0) {
        copy_text(s->first_text, 128, r.rows[0].file);
        /* Stores the status as one character in the id field, so a status of 4 reads as "4"; this
           holds for 0 to 9 only. */
        s->first_id[0] = (wchar_t)(L'0' + r.rows[0].status);
        s->first_id[1] = L'\0';
    }
}
/* Records only the page numbers, since the checks of this kind ask whether the request completes
   and not what the rows hold. */
static void ZQ_CALL on_invite(_ZqAsyncArgs args, _ZqInviteGroupHistoryMessageResult r) {
    page_seen* s = seen_slot(args);
    if (s != NULL) PAGE_WORDS(s, r);
}
static void ZQ_CALL on_add_buddy(_ZqAsyncArgs args, _ZqAddBuddyHistoryMessageResult r) {
    page_seen* s = seen_slot(args);
    if (s != NULL) PAGE_WORDS(s, r);
}
static void ZQ_CALL on_group(_ZqAsyncArgs args, _ZqGroupHistoryMessageResult r) {
    page_seen* s = seen_slot(args);
    if (s == NULL) return;
    PAGE_WORDS(s, r);
    if (r.count > 0) copy_text(s->first_text, 128, r.rows[0].body);
}
static void ZQ_CALL on_self_sms(_ZqAsyncArgs args, _ZqSelfSmsHistoryMessageResult r) {
    page_seen* s = seen_slot(args);
    if (s != NULL) PAGE_WORDS(s, r);
}
/* This result has no page fields, so index, pages and size keep the zeros from request(). Group
   123 is looked for by number because other groups may stand before it; without it the text stays
   empty and the check on its name fails. */
static void ZQ_CALL on_groups(_ZqAsyncArgs args, _ZqHistoryGroupInfoResult r) {
    page_seen* s = seen_slot(args);
    if (s == NULL) return;
    s->count = r.count;
    for (int32_t i = 0; i < r.count; ++i) {
        if (r.items[i].number == 123) copy_text(s->first_text, 128, r.items[i].name);
    }
}
/* For requests whose completion carries nothing but the arguments: seen_slot already stores the
   result code. */
static void ZQ_CALL on_code(_ZqAsyncArgs args) { seen_slot(args); }

/* The context is the slot number itself cast to a pointer, not an address, so it must never be
   dereferenced. */
static int slot_called(void* context) { return g_seen[(intptr_t)context].calls > 0; }

/* Waits for slot's completion (cleared before the request): 1 when it came exactly once. */
static int wait_slot(intptr_t slot) {
    pump_until(slot_called, (void*)slot, HOST_WAIT_MS);
    /* Leaves time for a second completion to arrive; calls would then be 2 and wait_slot would
       return 0. */
    pump_for(20);
    return g_seen[slot].calls == 1;
}

/* Used as an argument of the library call, so the slot is cleared before the request starts and no
   completion can be wiped. The result starts at -99: if a completion merely echoed the arguments,
   a test for result 0 would fail. */
static _ZqAsyncArgs request(int32_t agent, intptr_t slot) {
    memset(&g_seen[slot], 0, sizeof g_seen[slot]);
    _ZqAsyncArgs args = {agent, slot, -99};
    return args;
}

/* A's contact query of B, page `page` of 10, in slot 0: 1 when it completed. */
static int contact_page(zq_contact_t bob, int32_t page) {
    /* The && order matters: a refused request never completes, and waiting for it would last the
       whole HOST_WAIT_MS. */
    return ZqQueryContactHistoryMessage(request(1, 0), page, 10, bob, on_contact) == 0 && wait_slot(0) &&
           g_seen[0].result == 0;
}

/* Looks exactly one level down: a folder with a 14-digit name that holds a .txt file. An
   unreadable or absent folder counts as not found. */
static int has_dated_folder_with_text(const char* folder) {
    DIR* dir = opendir(folder);
    if (dir == NULL) return 0;
    int found = 0;
    struct dirent* entry;
    while (!found && (entry = readdir(dir)) != NULL) {
        /* A name like "20230601120000" passes: its length is 14 and its leading run of digits is
           14 too. This also skips "." and "..". */
        if (strlen(entry->d_name) != 14 || strspn(entry->d_name, "0123456789") != 14) continue;
        char inner[600];
        snprintf(inner, sizeof inner, "%s/%s", folder, entry->d_name);
        DIR* files = opendir(inner);
        if (files == NULL) continue;
        struct dirent* file;
        while (!found && (file = readdir(files)) != NULL) {
            const size_t n = strlen(file->d_name);
            /* The length above 4 demands a name before the extension and keeps the pointer
               arithmetic inside the string: "a.txt" passes, ".txt" does not. */
            found = n > 4 && strcmp(file->d_name + n - 4, ".txt") == 0;
        }
        closedir(files);
    }
    closedir(dir);
    return found;
}

/* Uses opendir to tell a folder from a file: what cannot be opened as a folder is unlinked.
   Contents go first because rmdir removes only empty folders. A path that does not exist is no
   error, so it can be called before anything was exported. */
static void remove_tree(const char* path) {
    DIR* dir = opendir(path);
    if (dir != NULL) {
        struct dirent* entry;
        while ((entry = readdir(dir)) != NULL) {
            /* Without this skip the recursion would re-enter the same folder or climb into its
               parent and delete there. */
            if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
            char inner[600];
            snprintf(inner, sizeof inner, "%s/%s", path, entry->d_name);
            remove_tree(inner);
        }
        closedir(dir);
        rmdir(path);
        return;
    }
    unlink(path);
}

static void widen(const char* text, wchar_t* out, size_t size) {
    size_t n = mbstowcs(out, text, size - 1);
    out[n == (size_t)-1 ? 0 : n] = L'\0';
}

/* Needs A signed in as agent 1 and D as agent 4. It starts by deleting A's history with B, because
   the later checks compare exact row counts. The steps build on each other: the exports need the
   imported records, and the deletions come last because they remove what the earlier steps read. */
void check_history(void) {
    const zq_contact_t bob = ZqFindOrCreateContact(1, 1, HOST_SID_B);
    check(ZqDeleteContactsHistoryMessage(1, 1, &bob) == 0, "A's history with B deleted");

    /* A's 25 messages to B. */
    const int32_t contacts[] = {bob};
    const zq_im_conversation_t chat = ZqOpenConversation(1, 1, contacts);
    const int32_t dialog = ZqQueryCurrentDialog(1, chat);
    /* With dialog 0 nothing is sent, and the first refused message ends the loop, so the check
       fails once instead of 25 times. */
    int sent = dialog != 0;
    for (int i = 0; sent && i < 25; ++i) {
        wchar_t text[32];
        swprintf(text, 32, L"history %d", i);
        sent = ZqSendImMessage(1, dialog, text, 1) == 0;
    }
    check(sent, "A sends B 25 messages");
    /* The history saves them as they go out: page 3 fills once all are there. */
    int all = 0;
    for (int tries = 0; tries < 100 && !all; ++tries) {
        all = contact_page(bob, 3) && g_seen[0].count == 5;
        if (!all) pump_for(100);
    }
    check(all, "A's history with B holds 25 messages");
    /* Requested pages count from 1, returned indexes from 0. 25 messages in pages of 10 give 10,
       10 and 5 rows, hence a page count of 3; page 4 lies past the end and gives the last page
       again, index 2 with 5 rows. */
    const int32_t expected_index[] = {0, 1, 2, 2};
    const int32_t expected_count[] = {10, 10, 5, 5};
    int paged = 1;
    for (int32_t page = 1; page <= 4; ++page) {
        paged = paged && contact_page(bob, page) && g_seen[0].index == expected_index[page - 1] &&
                g_seen[0].count == expected_count[page - 1] && g_seen[0].pages == 3 && g_seen[0].size == 10;
    }
    check(paged, "pages 1-3 of 10: indexes 0-2, page count 3; page 4 reads index 2");
    check(contact_page(bob, 1) && wcscmp(g_seen[0].first_text, L"history 0") == 0 &&
              wcscmp(g_seen[0].last_text, L"history 9") == 0,
          "page 1 holds history 0 to history 9 in order");
    /* Copied out because the next request on slot 0 clears it. This is the id of "history 0",
       which the deletion check below needs. */
    wchar_t first_id[64];
    copy_text(first_id, 64, g_seen[0].first_id);

    /* The search matches parts of a text: "history 2" is found in message 2 and in messages 20 to
       24, which makes 6 rows. */
    check(ZqSearchContactsHistoryMessage(request(1, 1), 1, 10, 1, &bob, L"history 2", on_contact) == 0 &&
              wait_slot(1) && g_seen[1].count == 6 && wcscmp(g_seen[1].first_text, L"history 2") == 0,
          "a search for \"history 2\": 6 rows");

    /* Three imported records. */
    _ZqImportHistoryMessage records[3];
    /* Zeroing makes the fields not set below null or 0, so a record names only what its kind
       needs. */
    memset(records, 0, sizeof records);
    _ZqPersonalInfo* me = ZqQueryPersonalInfo(1);
    /* The address is copied before the information is freed, since to_a keeps pointing to it until
       the import has completed. Without the information it stays empty. */
    wchar_t a_uri[256] = L"";
    if (me != NULL) copy_text(a_uri, 256, me->uri);
    ZqFreePersonalInfo(me);
    const _ZqHistoryMessageParticipant to_a[] = {{L"A", a_uri, NULL}};
    records[0].id = L"import-file-0001";
    records[0].type = 0x10;
    records[0].fileKind = 3;
    /* This text must not come back: the check after the import finds the record by a sentence
       built around the file name in extend. */
    records[0].body = L"ignored";
    records[0].extend = L"a.txt";
    records[0].senderUri = NULL; /* filled below with B's address as A's contact knows it */
    records[0].senderName = L"B";
    records[0].to.receivers = to_a;
    records[0].count.receiverCount = 1;
    records[1].id = L"import-group-0001";
    records[1].type = 0xF000;
    records[1].body = L"hello group 123";
    records[1].senderName = L"A";
    /* A group record puts a group id in to and a group name in count, where the file record has
       its receiver list and the number of receivers. */
    records[1].to.groupId = L"123";
    records[1].count.groupName = L"Group 123";
    records[2].id = L"import-system-0001";
    records[2].type = 0x10000;
    records[2].body = L"imported system notice";
    records[2].senderUri = L"sip:system";
    records[2].senderName = L"System";
    /* The records fall on 1, 2 and 3 June 2023 at 12 o'clock, in the order of the array. */
    for (int i = 0; i < 3; ++i) {
        records[i].year = 2023;
        records[i].month = 6;
        records[i].day = 1 + i;
        records[i].hour = 12;
    }
    /* As with A's address, B's is copied before the free; records[0] then points to the local
       buffer, which outlives the wait for the import. */
    _ZqContactInfo* info = ZqQueryContactInfo(1, bob);
    wchar_t bob_uri[256] = L"";
    if (info != NULL) copy_text(bob_uri, 256, info->uri);
    ZqFreeContactInfo(info);
    records[0].senderUri = bob_uri;
    check(ZqImportHistoryMessages(request(1, 2), 3, records, on_code) == 0 && wait_slot(2) && g_seen[2].result == 0,
          "three records imported");
    check(ZqSearchTransferFilesHistoryMessage(request(1, 3), 1, 10, L"您接收了文件a.txt", on_files) == 0 &&
              wait_slot(3) && g_seen[3].count == 1 && wcscmp(g_seen[3].first_text, L"a.txt") == 0,
          "the file record is stored as \"您接收了文件a.txt\" and lists a.txt");
    check(ZqQueryGroupHistoryMessage(request(1, 4), 1, 10, 123, on_group) == 0 && wait_slot(4) &&
              g_seen[4].count == 1 && wcscmp(g_seen[4].first_text, L"hello group 123") == 0,
          "the group record reads back from group 123");
    check(ZqSearchSystemHistroyMessage(request(1, 5), 1, 10, L"imported system", on_system) == 0 && wait_slot(5) &&
              g_seen[5].count == 1 && wcscmp(g_seen[5].first_text, L"imported system notice") == 0,
          "the system record reads back");
    check(ZqQueryHistoryGroupInfo(request(1, 6), on_groups) == 0 && wait_slot(6) && g_seen[6].count >= 1 &&
              wcscmp(g_seen[6].first_text, L"Group 123") == 0,
          "the groups with history list 123");

    /* Every kind's query and search completes once. */
    int kinds = 1;
    /* Slot 7 serves all these requests in turn, as each is waited for before the next clears it.
       After a failure the && chain sends no further request, so a single check covers the kinds
       and later failures stay hidden behind the first. */
    kinds = kinds && ZqQuerySystemHistoryMessage(request(1, 7), 1, 10, on_system) == 0 && wait_slot(7) &&
            g_seen[7].count >= 1;
    kinds = kinds && ZqQueryTransferFilesHistoryMessage(request(1, 7), 1, 10, on_files) == 0 && wait_slot(7) &&
            g_seen[7].count >= 1;
    /* From here only the completion is asked for, except in the group search, because this
       function makes no records of these kinds; group 123 has the one imported message. */
    kinds = kinds && ZqQueryInviteGroupHistoryMessage(request(1, 7), 1, 10, on_invite) == 0 && wait_slot(7);
    kinds = kinds && ZqSearchInviteGroupHistroyMessage(request(1, 7), 1, 10, L"x", on_invite) == 0 && wait_slot(7);
    kinds = kinds && ZqQueryAddBuddyHistoryMessage(request(1, 7), 1, 10, on_add_buddy) == 0 && wait_slot(7);
    kinds = kinds && ZqSearchAddBuddyHistroyMessage(request(1, 7), 1, 10, L"x", on_add_buddy) == 0 && wait_slot(7);
    kinds = kinds && ZqSearchGroupHistoryMessage(request(1, 7), 123, 1, 10, L"hello", on_group) == 0 &&
            wait_slot(7) && g_seen[7].count == 1;
    kinds = kinds && ZqQuerySelfSmsHistoryMessage(request(1, 7), 1, 10, on_self_sms) == 0 && wait_slot(7);
    kinds = kinds && ZqSearchSelfSmsHistoryMessage(request(1, 7), 1, 10, L"x", on_self_sms) == 0 && wait_slot(7);
    check(kinds, "every kind's query and search completes once");

    /* A text export into a dated folder, and a database export that D imports. */
    char folder[512];
    /* The process id keeps parallel runs apart, and remove_tree clears what an earlier process
       with the same id may have left. The folder is not created again here, so the text export has
       to make it. */
    snprintf(folder, sizeof folder, "/tmp/zqapi-history-%ld", (long)getpid());
    remove_tree(folder);
    wchar_t wfolder[512], wfile[600];
    widen(folder, wfolder, 512);
    check(ZqExportHistoryToTextFiles(request(1, 8), wfolder, 1, &bob, on_code) == 0 && wait_slot(8) &&
              g_seen[8].result == 0 && has_dated_folder_with_text(folder),
          "a text export into a dated folder");
    /* The copy goes into the folder that the text export made, so the two exports must stay in
       this order. */
    swprintf(wfile, 600, L"%ls/copy.dat", wfolder);
    check(ZqExportHistoryToFdb(request(1, 9), wfile, on_code) == 0 && wait_slot(9) && g_seen[9].result == 0,
          "a database export");
    /* The count of 0 before the import is what gives the count of 1 after it a meaning: the record
       can then only have come from A's copy. */
    check(ZqSearchSystemHistroyMessage(request(4, 10), 1, 10, L"imported system", on_system) == 0 &&
              wait_slot(10) && g_seen[10].count == 0,
          "D's history holds none of A's records");
    check(ZqImportHistoryFromFdb(request(4, 11), wfile, on_code) == 0 && wait_slot(11) && g_seen[11].result == 0,
          "D imports it");
    check(ZqSearchSystemHistroyMessage(request(4, 10), 1, 10, L"imported system", on_system) == 0 &&
              wait_slot(10) && g_seen[10].count == 1 &&
              ZqQueryGroupHistoryMessage(request(4, 12), 1, 10, 123, on_group) == 0 && wait_slot(12) &&
              g_seen[12].count == 1,
          "D reads A's system and group records");
    /* The call itself returns 0 and the error 10 arrives through the completion, unlike the -5
       cases below, which are refused at once. */
    check(ZqImportHistoryFromFdb(request(4, 11), L"", on_code) == 0 && wait_slot(11) && g_seen[11].result == 10,
          "an empty path: 10");
    remove_tree(folder);

    /* The deletions. */
    /* The imported file record from B is older than the chat, so the search shows what the deletion took. */
    check(ZqSearchContactsHistoryMessage(request(1, 1), 1, 10, 1, &bob, L"history 0", on_contact) == 0 &&
              wait_slot(1) && g_seen[1].count == 1 && ZqDeleteHistoryMessage(1, first_id) == 0 &&
              ZqSearchContactsHistoryMessage(request(1, 1), 1, 10, 1, &bob, L"history 0", on_contact) == 0 &&
              wait_slot(1) && g_seen[1].count == 0,
          "one message deleted");
    check(ZqClearHistoryMessage(1, 0xF0) == -5 && ZqClearHistoryMessage(1, 0xF00) == -5, "the masks 0xF0, 0xF00: -5");
    /* The mask is the type value given to the imported system record, so that record must be gone
       afterwards. */
    check(ZqClearHistoryMessage(1, 0x10000) == 0 &&
              ZqQuerySystemHistoryMessage(request(1, 12), 1, 10, on_system) == 0 && wait_slot(12) &&
              g_seen[12].count == 0,
          "system messages cleared");
    check(ZqDeleteGroupHistoryMessage(1, 123) == 0 && ZqQueryGroupHistoryMessage(request(1, 12), 1, 10, 123,
                                                                                 on_group) == 0 &&
              wait_slot(12) && g_seen[12].count == 0,
          "group 123's history deleted");
    check(ZqDeleteSelfSmsHistoryMessage(1) == 0, "the SMS to the own phone deleted");
    /* An empty history has a page count of 0, not 1, and the query still completes with result 0,
       which contact_page requires. */
    check(ZqDeleteContactsHistoryMessage(1, 1, &bob) == 0 && contact_page(bob, 1) && g_seen[0].count == 0 &&
              g_seen[0].pages == 0,
          "A's history with B deleted: an empty page");
    /* Both calls are refused by their return value, so there is no completion to wait for. */
    check(ZqDeleteContactsHistoryMessage(1, 1, NULL) == -5 && ZqQueryContactHistoryMessage(request(1, 0), 1, 10,
                                                                                           0x7FFFFFF0, on_contact) == -5,
          "an id naming no contact: -5");
    ZqCloseConversation(1, chat);
}

/* Runs only after ZqClean, because ZqInit returns -1 while the library is started. The folder is
   cut to 999 characters, which leaves room for the file names in the 1100-character buffers. */
void check_history_switched_off(const char* work_folder) {
    wchar_t folder[1024], config[1100], data[1100];
    widen(work_folder, folder, 1000);
    swprintf(config, 1100, L"%ls/Client.config", folder);
    swprintf(data, 1100, L"%ls/data/", folder);
    /* The flags 0x1010001 lack the bit 0x2000000 that check_init sets in 0x3010001; the
       configuration and data paths are formed the same way. */
    if (!check(ZqInit(config, L"", data, NULL, L"", L"", 255, 20, 2, host_log, 0x1010001u, pump_hook) == 0,
               "started again without the history feature")) {
        return;
    }
    /* This agent is neither initialised nor signed in, so -6 has to come before any answer about
       its state. */
    const int32_t agent = ZqCreateAgent();
    /* Built without request(), since no call below is expected to complete and no slot is read. */
    const _ZqAsyncArgs a = {agent, 0, 0};
    const zq_contact_t none = 0;
    const _ZqImportHistoryMessage record = {0};
    int off = 1;
    off = off && ZqQueryContactHistoryMessage(a, 1, 10, none, on_contact) == -6;
    off = off && ZqSearchContactsHistoryMessage(a, 1, 0, 1, &none, L"x", on_contact) == -6;
    /* Page -1 and size 0 are deliberate: the answer must be -6 whatever the arguments are. The
       null id and the empty path below serve the same purpose. */
    off = off && ZqQuerySystemHistoryMessage(a, -1, 0, on_system) == -6;
    off = off && ZqSearchSystemHistroyMessage(a, 1, 10, L"x", on_system) == -6;
    off = off && ZqQueryTransferFilesHistoryMessage(a, 1, 10, on_files) == -6;
    off = off && ZqSearchTransferFilesHistoryMessage(a, 1, 10, L"x", on_files) == -6;
    off = off && ZqQueryInviteGroupHistoryMessage(a, 1, 10, on_invite) == -6;
    off = off && ZqSearchInviteGroupHistroyMessage(a, 1, 10, L"x", on_invite) == -6;
    off = off && ZqQueryAddBuddyHistoryMessage(a, 1, 10, on_add_buddy) == -6;
    off = off && ZqSearchAddBuddyHistroyMessage(a, 1, 10, L"x", on_add_buddy) == -6;
    off = off && ZqQueryGroupHistoryMessage(a, 1, 10, 1, on_group) == -6;
    off = off && ZqSearchGroupHistoryMessage(a, 1, 1, 10, L"x", on_group) == -6;
    off = off && ZqQuerySelfSmsHistoryMessage(a, 1, 10, on_self_sms) == -6;
    off = off && ZqSearchSelfSmsHistoryMessage(a, 1, 10, L"x", on_self_sms) == -6;
    off = off && ZqQueryHistoryGroupInfo(a, on_groups) == -6;
    off = off && ZqDeleteContactsHistoryMessage(agent, 1, &none) == -6;
    off = off && ZqDeleteHistoryMessage(agent, NULL) == -6;
    /* With the feature on, this mask gives -5; the -6 here shows that the feature is tested before
       the mask. */
    off = off && ZqClearHistoryMessage(agent, 0xF0) == -6;
    off = off && ZqDeleteGroupHistoryMessage(agent, 1) == -6;
    off = off && ZqDeleteSelfSmsHistoryMessage(agent) == -6;
    off = off && ZqExportHistoryToFdb(a, L"/tmp/x", on_code) == -6;
    off = off && ZqImportHistoryFromFdb(a, L"", on_code) == -6;
    off = off && ZqExportHistoryToTextFiles(a, L"/tmp", 0, NULL, on_code) == -6;
    off = off && ZqImportHistoryMessages(a, 1, &record, on_code) == -6;
    check(off, "without the history feature every history export: -6");
    /* Lets queued work run before the agent is deleted and the library stopped. */
    pump_for(100);
    check(ZqDeleteAgent(agent) == 0 && ZqClean() == 0, "that agent deleted and the library cleaned");
}

/* File transfers on the local service: A sends B a 5-MiB file in a dialog; B's slot 20 offers it (state 5, the
 * 36-character id), B reads its description and accepts it into a temporary folder; B's queried progress grows and
 * never passes the size; both sides end with state 4 and B's copy holds the same bytes. B cancels a second file
 * (A sees state 3); a file to A's own phone completes on slot 21; an id naming no offer cannot be accepted. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <wchar.h>

#include "host.h"

#define FILE_SIZE (5u * 1024u * 1024u)

static char g_folder[256];

static int write_pattern(const char* path, size_t size) {
    FILE* out = fopen(path, "wb");
    if (out == NULL) return 0;
    for (size_t i = 0; i < size; ++i) fputc((int)((i * 13) % 241), out);
    return fclose(out) == 0;
}

static int same_bytes(const char* a, const char* b) {
    FILE* x = fopen(a, "rb");
    FILE* y = fopen(b, "rb");
    int same = x != NULL && y != NULL;
    while (same) {
        const int c = fgetc(x);
        same = c == fgetc(y);
        if (c == EOF) break;
    }
    if (x != NULL) fclose(x);
    if (y != NULL) fclose(y);
    return same;
}

static void widen(const char* text, wchar_t* out, size_t size) {
    size_t n = mbstowcs(out, text, size - 1);
    out[n == (size_t)-1 ? 0 : n] = L'\0';
}

/* The agent's first slot 20 event for the id in the state (slot 21 with phone), or null. */
static const host_file_event* file_event(int32_t agent, int phone, const wchar_t* id, int32_t state) {
    const host_agent_events* e = &host_events[agent];
    const host_file_event* list = phone ? e->phone : e->files;
    const int count = phone ? e->phone_count : e->file_count;
    for (int i = 0; i < count; ++i) {
        if (list[i].state == state && (id == NULL || wcscmp(list[i].id, id) == 0)) return &list[i];
    }
    return NULL;
}

typedef struct file_wait {
    int32_t agent;
    int phone;
    const wchar_t* id;
    int32_t state;
} file_wait;

static int file_seen(void* context) {
    const file_wait* w = context;
    return file_event(w->agent, w->phone, w->id, w->state) != NULL;
}

static const host_file_event* wait_file(int32_t agent, int phone, const wchar_t* id, int32_t state, int timeout_ms) {
    file_wait w = {agent, phone, id, state};
    pump_until(file_seen, &w, timeout_ms);
    return file_event(agent, phone, id, state);
}

/* Pumps until both agents report state 4 for the id (or one reports 3 or 6), sampling B's progress meanwhile:
 * 1 when the samples never fell and never passed the size and one of them was between 0 and the size. */
typedef struct progress_wait {
    const wchar_t* id;
    uint64_t last;
    int fell, past, between;
} progress_wait;

static int transfer_ended(void* context) {
    progress_wait* w = context;
    const uint64_t now = ZqQueryFileTransferProgress(2, w->id);
    if (now != 0) {
        w->fell = w->fell || now < w->last;
        w->past = w->past || now > FILE_SIZE;
        w->between = w->between || (now > 0 && now < FILE_SIZE);
        w->last = now;
    }
    const int done = file_event(1, 0, w->id, 4) != NULL && file_event(2, 0, w->id, 4) != NULL;
    const int failed = file_event(1, 0, w->id, 3) || file_event(1, 0, w->id, 6) || file_event(2, 0, w->id, 3) ||
                       file_event(2, 0, w->id, 6);
    return done || failed;
}

void check_files(void) {
    strcpy(g_folder, "/tmp/zqapi-files-XXXXXX");
    if (!check(mkdtemp(g_folder) != NULL, "a temporary folder")) return;
    char source[320], second_source[320], target[320], second_target[320], phone_source[320];
    snprintf(source, sizeof source, "%s/big.bin", g_folder);
    snprintf(second_source, sizeof second_source, "%s/second.bin", g_folder);
    snprintf(phone_source, sizeof phone_source, "%s/memo.txt", g_folder);
    snprintf(target, sizeof target, "%s/in-big.bin", g_folder);
    snprintf(second_target, sizeof second_target, "%s/in-second.bin", g_folder);
    check(write_pattern(source, FILE_SIZE) && write_pattern(second_source, 4096) && write_pattern(phone_source, 300),
          "files of 5 MiB, 4 KiB and 300 bytes");
    wchar_t wsource[320], wsecond[320], wtarget[320], wphone[320];
    widen(source, wsource, 320);
    widen(second_source, wsecond, 320);
    widen(target, wtarget, 320);
    widen(phone_source, wphone, 320);

    const zq_contact_t bob = ZqFindOrCreateContact(1, 1, HOST_SID_B);
    const zq_contact_t alice = ZqFindOrCreateContact(2, 1, HOST_SID_A);
    const int32_t contacts[] = {bob};
    const zq_im_conversation_t chat = ZqOpenConversation(1, 1, contacts);
    const int32_t dialog = ZqQueryCurrentDialog(1, chat);
    const wchar_t* out = NULL;
    check(ZqStartFileSending(1, 0, wsource, 0, 0, NULL, &out) == -5 && ZqStartFileSending(9, dialog, wsource, 0, 0,
                                                                                           NULL, &out) == -2,
          "a file to dialog 0: -5; from an unknown agent: -2");
    check(ZqStartFileSending(1, dialog, wsource, 0, 0, NULL, &out) == 0 && out != NULL && wcslen(out) == 36,
          "A sends B a 5-MiB file: a 36-character id");
    wchar_t id[40];
    wcsncpy(id, out != NULL ? out : L"", 39);
    id[39] = L'\0';

    const host_file_event* offered = wait_file(2, 0, id, 5, HOST_WAIT_MS);
    check(offered != NULL && offered->dialog != 0 && offered->contact == alice,
          "B's slot 20: state 5 with the id, its dialog and A");
    _ZqFileTransferInfo* info = ZqQueryFileTransferInfo(2, id);
    check(info != NULL && info->direction == 2 && wcscmp(info->fileName, L"big.bin") == 0 && info->size == FILE_SIZE &&
              offered != NULL && info->dialog == offered->dialog,
          "B's description: direction 2, name, size");
    ZqFreeFileTransferInfo(info);

    check(ZqAcceptFileReceiving(2, id, wtarget, 0) == 0, "B accepts into a temporary folder");
    check(ZqAcceptFileReceiving(2, id, wtarget, 0) == -1, "a second accept: -1");
    progress_wait progress = {id, 0, 0, 0, 0};
    pump_until(transfer_ended, &progress, HOST_WAIT_MS);
    check(file_event(1, 0, id, 4) != NULL && file_event(2, 0, id, 4) != NULL, "state 4 on both sides");
    check(!progress.fell && !progress.past && progress.between, "B's queried progress grows, never past the size");
    check(same_bytes(source, target), "B's copy has the same bytes");

    /* A second file, which B cancels. */
    check(ZqStartFileSending(1, dialog, wsecond, 0, 0, NULL, &out) == 0, "A sends a second file");
    wchar_t second[40];
    wcsncpy(second, out != NULL ? out : L"", 39);
    second[39] = L'\0';
    check(wait_file(2, 0, second, 5, HOST_WAIT_MS) != NULL, "B is offered it");
    check(ZqCancelFileTransfer(2, second) == 0, "B cancels it");
    check(wait_file(1, 0, second, 3, HOST_WAIT_MS) != NULL, "A's slot 20: state 3");
    check(ZqQueryFileTransferInfo(2, second) == NULL && ZqQueryFileTransferProgress(2, second) == 0,
          "the cancelled transfer is gone at B");

    /* A file to A's own phone. */
    check(ZqStartFileToMyPhone(1, wphone, &out) == 0 && out != NULL && wcslen(out) == 36, "a file to A's own phone");
    wchar_t phone[40];
    wcsncpy(phone, out != NULL ? out : L"", 39);
    phone[39] = L'\0';
    check(wait_file(1, 1, phone, 2, HOST_WAIT_MS) != NULL && file_event(1, 0, phone, 4) == NULL,
          "A's slot 21: completed (never slot 20)");

    check(ZqAcceptFileReceiving(2, L"00000000-0000-4000-8000-000000000000", wtarget, 0) == -1,
          "an id naming no offer: -1");
    check(ZqCloseConversation(1, chat) == 0, "A closes the chat");
    unlink(source);
    unlink(second_source);
    unlink(phone_source);
    unlink(target);
    unlink(second_target);
    rmdir(g_folder);
}

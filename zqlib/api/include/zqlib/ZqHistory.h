/* The local message history: page through and search it by kind, list the personal groups that have history,
 * delete from it, copy it to and from a database file, write it out as text files and import message records.
 *
 * Every export here returns -6 and does nothing when the history feature (ZQ_FEATURE_HISTORY) was not given to
 * ZqInit, before any other check. Unknown agents give -2; bad arguments -5. Contact ids that name no contact of
 * the agent give -5, and then nothing is queued or deleted.
 *
 * Queries and searches return 0 once queued; the completion runs once, later, on the host thread (never inside
 * the export; a null completion drops the result; none runs after the agent's deletion), with the result word 0
 * and one page of flat rows. Pages count from 1 and have size rows (never 0); a page below 1 or at or past the
 * end gives the last page. The page record's index counts from 0; its page count is at least 1. A page without
 * rows has count 0, rows null and the three page words 0; a read that failed has page index -1. Rows, their
 * participant arrays and every text they point to belong to the library and are valid during the completion
 * only. Texts are null-terminated; times are local times; a QuilloNum is the empty text when the history holds
 * none. */
#ifndef ZQLIB_ZQHISTORY_H
#define ZQLIB_ZQHISTORY_H

#include "ZqContacts.h"
#include "ZqTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Message kinds of the history, and the masks the exports use. */
#define ZQ_HISTORY_CHAT 0x1
#define ZQ_HISTORY_SMS 0x4
#define ZQ_HISTORY_FILE 0x10
#define ZQ_HISTORY_ADD_BUDDY 0x100
#define ZQ_HISTORY_CONTACT_REQUEST 0x200
#define ZQ_HISTORY_GROUP_NOTICE 0x2000
#define ZQ_HISTORY_GROUP_INVITATION 0x8000
#define ZQ_HISTORY_GROUP_MESSAGE 0xF000
#define ZQ_HISTORY_SYSTEM 0x10000
#define ZQ_HISTORY_DIRECT_SMS 0x1000000
#define ZQ_HISTORY_ALL 0x7FFFFFFF

/* A participant of a message: name, address, QuilloNum. */
typedef struct _ZqHistoryMessageParticipant {
    const wchar_t* name;
    const wchar_t* uri;
    const wchar_t* quilloNum;
} _ZqHistoryMessageParticipant;

/* A chat row (contact queries and searches). */
typedef struct _ZqContactHistoryMessage {
    const wchar_t* id;
    const wchar_t* senderName;
    const wchar_t* senderUri;
    const wchar_t* senderQuilloNum;
    int32_t year, month, day, hour, minute, second;
    const _ZqHistoryMessageParticipant* participants; /* the receivers */
    int32_t participantCount;
    int32_t type;       /* the message kind */
    const wchar_t* text; /* query: the file name for a file-transfer kind (type & 0xF0), else the body; search:
                          * the body */
    int32_t fileStatus;  /* query of a file-transfer kind: 1 sent, 2 sending failed, 3 received, 4 receiving
                          * failed; otherwise 0 */
} _ZqContactHistoryMessage;

typedef struct _ZqSystemHistoryMessage {
    const wchar_t* id;
    const wchar_t* body;
    const wchar_t* extend;
    int32_t year, month, day, hour, minute, second;
} _ZqSystemHistoryMessage;

typedef struct _ZqTransferFilesHistoryMessage {
    const wchar_t* id;
    const wchar_t* file;
    const wchar_t* senderName;
    const wchar_t* senderUri;
    const wchar_t* senderQuilloNum;
    const _ZqHistoryMessageParticipant* participants;
    int32_t participantCount;
    int32_t year, month, day, hour, minute, second;
    uint8_t status; /* 1 sent, 2 sending failed, 3 received, 4 receiving failed; 0 for a row whose stored status
                     * is not 1 */
} _ZqTransferFilesHistoryMessage;

typedef struct _ZqInviteGroupHistoryMessage {
    const wchar_t* id;
    const wchar_t* senderName;
    const wchar_t* senderUri;
    const wchar_t* senderQuilloNum;
    const _ZqHistoryMessageParticipant* participants;
    int32_t participantCount;
    const wchar_t* groupUri;  /* the extend text before its first "+"; empty without one */
    const wchar_t* groupName; /* the extend text after its first "+"; empty without one */
    int32_t year, month, day, hour, minute, second;
    uint8_t direction; /* 1 the user sent it, 2 otherwise */
} _ZqInviteGroupHistoryMessage;

typedef struct _ZqAddBuddyHistoryMessage {
    const wchar_t* id;
    const wchar_t* senderName;
    const wchar_t* senderUri;
    const wchar_t* senderQuilloNum;
    const wchar_t* receiverName; /* the first receiver's; empty texts without one */
    const wchar_t* receiverUri;
    const wchar_t* receiverQuilloNum;
    uint8_t state; /* 1 the extend text holds no "+"; 3 its part before the first "+" is "1"; 2 otherwise */
    int32_t year, month, day, hour, minute, second;
} _ZqAddBuddyHistoryMessage;

typedef struct _ZqGroupHistoryMessage {
    const wchar_t* id;
    const wchar_t* body;
    const wchar_t* senderName;
    const wchar_t* senderUri;
    const wchar_t* senderQuilloNum;
    int32_t year, month, day, hour, minute, second;
    int32_t type;
} _ZqGroupHistoryMessage;

typedef struct _ZqSelfSmsHistoryMessage {
    const wchar_t* id;
    const wchar_t* body;
    int32_t year, month, day, hour, minute, second;
} _ZqSelfSmsHistoryMessage;

/* One page of rows: count rows (null when 0), the page read (from 0), the page count and the page size. */
#define ZQ_HISTORY_RESULT(name, row) \
    typedef struct name {            \
        int32_t count;               \
        const row* rows;             \
        int32_t pageIndex;           \
        int32_t pageCount;           \
        int32_t pageSize;            \
    } name
ZQ_HISTORY_RESULT(_ZqContactHistoryMessageResult, _ZqContactHistoryMessage);
ZQ_HISTORY_RESULT(_ZqSystemHistoryMessageResult, _ZqSystemHistoryMessage);
ZQ_HISTORY_RESULT(_ZqTransferFilesHistoryMessageResult, _ZqTransferFilesHistoryMessage);
ZQ_HISTORY_RESULT(_ZqInviteGroupHistoryMessageResult, _ZqInviteGroupHistoryMessage);
ZQ_HISTORY_RESULT(_ZqAddBuddyHistoryMessageResult, _ZqAddBuddyHistoryMessage);
ZQ_HISTORY_RESULT(_ZqGroupHistoryMessageResult, _ZqGroupHistoryMessage);
ZQ_HISTORY_RESULT(_ZqSelfSmsHistoryMessageResult, _ZqSelfSmsHistoryMessage);
#undef ZQ_HISTORY_RESULT

/* A personal group that has history. */
typedef struct _ZqHistoryGroupInfoArgs {
    uint32_t number;
    const wchar_t* name;
} _ZqHistoryGroupInfoArgs;

/* The groups in ascending text order of their numbers ("100" before "99"). */
typedef struct _ZqHistoryGroupInfoResult {
    int32_t count;
    const _ZqHistoryGroupInfoArgs* items;
} _ZqHistoryGroupInfoResult;

typedef void(ZQ_CALL* ZqContactHistoryCompletion)(_ZqAsyncArgs args, _ZqContactHistoryMessageResult result);
typedef void(ZQ_CALL* ZqSystemHistoryCompletion)(_ZqAsyncArgs args, _ZqSystemHistoryMessageResult result);
typedef void(ZQ_CALL* ZqTransferFilesHistoryCompletion)(_ZqAsyncArgs args,
                                                         _ZqTransferFilesHistoryMessageResult result);
typedef void(ZQ_CALL* ZqInviteGroupHistoryCompletion)(_ZqAsyncArgs args, _ZqInviteGroupHistoryMessageResult result);
typedef void(ZQ_CALL* ZqAddBuddyHistoryCompletion)(_ZqAsyncArgs args, _ZqAddBuddyHistoryMessageResult result);
typedef void(ZQ_CALL* ZqGroupHistoryCompletion)(_ZqAsyncArgs args, _ZqGroupHistoryMessageResult result);
typedef void(ZQ_CALL* ZqSelfSmsHistoryCompletion)(_ZqAsyncArgs args, _ZqSelfSmsHistoryMessageResult result);
typedef void(ZQ_CALL* ZqHistoryGroupInfoCompletion)(_ZqAsyncArgs args, _ZqHistoryGroupInfoResult result);

/* The chats with a contact (the contact's messages both ways; for a personal group its messages). -5 for size 0
 * or an id that names no contact. */
ZQ_API int32_t ZQ_CALL ZqQueryContactHistoryMessage(_ZqAsyncArgs args, int32_t page, uint32_t size,
                                                    zq_contact_t contact, ZqContactHistoryCompletion completion);
/* The messages with the contacts whose bodies contain text, one contact's after the other's. -5 for size 0 (also
 * before the agent check), a null text, a null list with a count above 0 or an id that names no contact. */
ZQ_API int32_t ZQ_CALL ZqSearchContactsHistoryMessage(_ZqAsyncArgs args, int32_t page, uint32_t size,
                                                      uint32_t count, const zq_contact_t* contacts,
                                                      const wchar_t* text, ZqContactHistoryCompletion completion);
/* System messages. -5 for size 0 or a page below 0. */
ZQ_API int32_t ZQ_CALL ZqQuerySystemHistoryMessage(_ZqAsyncArgs args, int32_t page, uint32_t size,
                                                   ZqSystemHistoryCompletion completion);
/* The searches below take the text the bodies must contain: -5 for size 0 or a null text. */
ZQ_API int32_t ZQ_CALL ZqSearchSystemHistroyMessage(_ZqAsyncArgs args, int32_t page, uint32_t size,
                                                    const wchar_t* text, ZqSystemHistoryCompletion completion);
/* Transferred files. -5 for size 0. */
ZQ_API int32_t ZQ_CALL ZqQueryTransferFilesHistoryMessage(_ZqAsyncArgs args, int32_t page, uint32_t size,
                                                          ZqTransferFilesHistoryCompletion completion);
ZQ_API int32_t ZQ_CALL ZqSearchTransferFilesHistoryMessage(_ZqAsyncArgs args, int32_t page, uint32_t size,
                                                           const wchar_t* text,
                                                           ZqTransferFilesHistoryCompletion completion);
/* Personal-group invitations. -5 for size 0. */
ZQ_API int32_t ZQ_CALL ZqQueryInviteGroupHistoryMessage(_ZqAsyncArgs args, int32_t page, uint32_t size,
                                                        ZqInviteGroupHistoryCompletion completion);
ZQ_API int32_t ZQ_CALL ZqSearchInviteGroupHistroyMessage(_ZqAsyncArgs args, int32_t page, uint32_t size,
                                                         const wchar_t* text, ZqInviteGroupHistoryCompletion completion);
/* Add-buddy and contact requests. -5 for size 0. */
ZQ_API int32_t ZQ_CALL ZqQueryAddBuddyHistoryMessage(_ZqAsyncArgs args, int32_t page, uint32_t size,
                                                     ZqAddBuddyHistoryCompletion completion);
ZQ_API int32_t ZQ_CALL ZqSearchAddBuddyHistroyMessage(_ZqAsyncArgs args, int32_t page, uint32_t size,
                                                      const wchar_t* text, ZqAddBuddyHistoryCompletion completion);
/* A personal group's messages, the group given by its number (read as unsigned). -5 for size 0. Note the order:
 * the search takes the group first. */
ZQ_API int32_t ZQ_CALL ZqQueryGroupHistoryMessage(_ZqAsyncArgs args, int32_t page, uint32_t size, int32_t group,
                                                  ZqGroupHistoryCompletion completion);
ZQ_API int32_t ZQ_CALL ZqSearchGroupHistoryMessage(_ZqAsyncArgs args, int32_t group, int32_t page, uint32_t size,
                                                   const wchar_t* text, ZqGroupHistoryCompletion completion);
/* The SMS the user sent to the own phone. -5 for size 0. */
ZQ_API int32_t ZQ_CALL ZqQuerySelfSmsHistoryMessage(_ZqAsyncArgs args, int32_t page, uint32_t size,
                                                    ZqSelfSmsHistoryCompletion completion);
ZQ_API int32_t ZQ_CALL ZqSearchSelfSmsHistoryMessage(_ZqAsyncArgs args, int32_t page, uint32_t size,
                                                     const wchar_t* text, ZqSelfSmsHistoryCompletion completion);
/* The personal groups with messages in the history; a number beyond 32 bits is left out. */
ZQ_API int32_t ZQ_CALL ZqQueryHistoryGroupInfo(_ZqAsyncArgs args, ZqHistoryGroupInfoCompletion completion);

/* Deletions, synchronous: 0 when done, -1 when the history failed. */
/* The messages with the contacts. -5 for a null list with a count above 0 or an id that names no contact. */
ZQ_API int32_t ZQ_CALL ZqDeleteContactsHistoryMessage(int32_t agent, uint32_t count, const zq_contact_t* contacts);
/* One message by id; -2 for a null id. */
ZQ_API int32_t ZQ_CALL ZqDeleteHistoryMessage(int32_t agent, const wchar_t* id);
/* Every message of a kind: 0x1, 0x4, 0x8, 0x10, 0x20, 0x100, 0x200, 0x8000, 0xF000, 0x10000, 0x1000000 or
 * 0x7FFFFFFF (all); any other kind (the masks 0xF0 and 0xF00 among them) gives -5, before the agent check. */
ZQ_API int32_t ZQ_CALL ZqClearHistoryMessage(int32_t agent, int32_t kind);
/* A personal group's messages, by group number (read as unsigned). */
ZQ_API int32_t ZQ_CALL ZqDeleteGroupHistoryMessage(int32_t agent, int32_t group);
/* The SMS sent to the own phone. */
ZQ_API int32_t ZQ_CALL ZqDeleteSelfSmsHistoryMessage(int32_t agent);

/* Import and export, asynchronous: 0 once queued (-5 for a null path or folder), then the completion once on the
 * host thread with its result word. Exports: 0 done, 5 the history cannot be opened, 6 it cannot be read, 7 the
 * target file cannot be written, 8 the folder does not exist and cannot be created, 9 the dated sub-folder cannot
 * be created, 1 any other failure. Imports: 0 done, 10 the file is missing or cannot be opened (an empty path
 * too), 1 any other failure (a file without history tables, a record that could not be stored). */

/* One message record to import. Texts belong to the host for the length of the call. */
typedef struct _ZqImportHistoryMessage {
    const wchar_t* id;  /* stored unchanged */
    int32_t type;       /* the message kind */
    uint8_t fileKind;   /* read for a file-transfer kind (type & 0x10) only: 1 the user sent the file, 2 sending
                         * failed, 3 the user received it, 4 receiving failed; the body becomes the matching note */
    const wchar_t* body;
    const wchar_t* extend; /* the file name for a file transfer */
    const wchar_t* senderUri;
    const wchar_t* senderName;
    int32_t year, month, day, hour, minute, second; /* local time */
    union {
        const _ZqHistoryMessageParticipant* receivers; /* the receivers (their QuilloNum is not read) */
        const wchar_t* groupId;                         /* a personal-group message (type & 0xF000): the group's id */
    } to;
    union {
        uint32_t receiverCount;
        const wchar_t* groupName; /* a personal-group message: the group's name */
    } count;
} _ZqImportHistoryMessage;

/* Copies the whole history into a database file at path (written whole, or not at all). */
ZQ_API int32_t ZQ_CALL ZqExportHistoryToFdb(_ZqAsyncArgs args, const wchar_t* path, ZqAsyncCompletion completion);
/* Adds the messages of such a file to the history. */
ZQ_API int32_t ZQ_CALL ZqImportHistoryFromFdb(_ZqAsyncArgs args, const wchar_t* path, ZqAsyncCompletion completion);
/* Writes the history with the contacts as text files into a sub-folder of folder named after the local time
 * ("YYYYMMDDhhmmss"), creating folder when needed. -5 for a null list with a count above 0 or an id that names no
 * contact. */
ZQ_API int32_t ZQ_CALL ZqExportHistoryToTextFiles(_ZqAsyncArgs args, const wchar_t* folder, uint32_t count,
                                                  const zq_contact_t* contacts, ZqAsyncCompletion completion);
/* Imports count records in order. A null list or count 0: 0, nothing happens and the completion is never called.
 * A system message (type & 0x10000) gets the sender "0" and the user as receiver; a personal-group message the
 * group "PG<groupId>"; a record whose file kind (file transfers) is outside 1-4 or whose time is not valid is
 * skipped with one Warning in the log, and the others are imported. */
ZQ_API int32_t ZQ_CALL ZqImportHistoryMessages(_ZqAsyncArgs args, uint32_t count,
                                               const _ZqImportHistoryMessage* messages, ZqAsyncCompletion completion);

#ifdef __cplusplus
}
#endif

#endif /* ZQLIB_ZQHISTORY_H */

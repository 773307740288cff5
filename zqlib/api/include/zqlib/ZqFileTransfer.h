/* File transfers: send a file into a chat dialog or to the user's own phone, accept an offered file, cancel a
 * transfer, read a transfer's description and its progress. A transfer is named by its id, a 36-character
 * lower-case UUID text; how it changes afterwards reaches the host through slots 20 (a transfer in a dialog) and
 * 21 (a file to the own phone) of the session table, whose first field is the same id. Synchronous; no
 * completions; nothing is logged except an exception (one "ZqAPI" record). Unknown agents give -2 (null or 0 for
 * the queries); a missing argument gives -5. */
#ifndef ZQLIB_ZQFILETRANSFER_H
#define ZQLIB_ZQFILETRANSFER_H

#include "ZqTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A transfer's description; owns its texts and preview bytes until ZqFreeFileTransferInfo. */
typedef struct _ZqFileTransferInfo {
    int32_t direction;         /* 1 the user sends the file, 2 the user receives it */
    const wchar_t* transferId;
    int32_t dialog;            /* the transfer's dialog; 0 without one */
    const wchar_t* localPath;  /* the file sent; for a received file the folder it goes into, once accepted */
    const wchar_t* fileName;   /* without folders */
    int32_t conversation;      /* the zq_im_conversation_t owning the dialog; 0 without one */
    uint32_t previewLength;
    const uint8_t* preview;    /* the decoded preview picture; null when none */
    uint64_t size;
    uint64_t startOffset;      /* bytes already there when the transfer began (a resumed one); 0 for a fresh one */
} _ZqFileTransferInfo;

/* Sends the file at path (a full path) into the dialog; serverFlag's low byte not 0: through the service's relay
 * from the start. previewLength bytes of preview (none when either is 0 or null) go with the offer. 0 and the new
 * transfer's id through transferId: a copy held per agent, valid until that agent's next start export. -5 for
 * dialog 0, a null transferId, a null or empty path; -1 when the transfer did not start (a dialog naming none
 * among the reasons). */
ZQ_API int32_t ZQ_CALL ZqStartFileSending(int32_t agent, int32_t dialog, const wchar_t* path, int32_t serverFlag,
                                          uint32_t previewLength, const uint8_t* preview,
                                          const wchar_t** transferId);
/* Sends the file at path to the user's own phone through the service: as ZqStartFileSending. */
ZQ_API int32_t ZQ_CALL ZqStartFileToMyPhone(int32_t agent, const wchar_t* path, const wchar_t** transferId);
/* Accepts an offered file into savePath, the full path of the file to write (folder and name; the data goes to
 * the name with ".tmp" appended until it is complete). resume's low byte not 0: continue an earlier partial
 * download of the same file (a null or empty savePath then means its place). 0, and the outcome reaches slot 20;
 * -5 for a null or empty id; -1 for an id that names no offered transfer (nothing will arrive for it). */
ZQ_API int32_t ZQ_CALL ZqAcceptFileReceiving(int32_t agent, const wchar_t* transferId, const wchar_t* savePath,
                                             int32_t resume);
/* Cancels a transfer either way: 0, also for an id that names none; -5 for a null or empty id. */
ZQ_API int32_t ZQ_CALL ZqCancelFileTransfer(int32_t agent, const wchar_t* transferId);
/* The same as ZqCancelFileTransfer. */
ZQ_API int32_t ZQ_CALL ZqCancelFileToMyPhone(int32_t agent, const wchar_t* transferId);
/* The transfer's description; null for a null or empty id or one that names no transfer. */
ZQ_API _ZqFileTransferInfo* ZQ_CALL ZqQueryFileTransferInfo(int32_t agent, const wchar_t* transferId);
/* Frees a description; null, a second free or a foreign pointer changes nothing. */
ZQ_API void ZQ_CALL ZqFreeFileTransferInfo(_ZqFileTransferInfo* info);
/* The bytes the transfer has moved so far, read as one value; 0 for an id that names no transfer. */
ZQ_API uint64_t ZQ_CALL ZqQueryFileTransferProgress(int32_t agent, const wchar_t* transferId);

#ifdef __cplusplus
}
#endif

#endif /* ZQLIB_ZQFILETRANSFER_H */

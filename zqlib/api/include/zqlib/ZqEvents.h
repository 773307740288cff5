/* The host's two tables of event functions. Every function is called on the host thread, inside
 * ZqProcessMessage or inside the export that caused the event, with the agent id first. Texts, arrays and
 * images in the records belong to the library and are valid only during the call; copy what you keep. A null
 * slot is skipped. Functions registered again replace the earlier ones; each event still arrives once. */
#ifndef ZQLIB_ZQEVENTS_H
#define ZQLIB_ZQEVENTS_H

#include "ZqTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Logon states: 0 offline, 2 logging on, 4 logged on, 8 logging out, 16 connection lost while logged on.
 * Reasons: 0 plain change, 1 connection lost, 2 deregistered by the server, 4 subscription ended, 8 logon
 * cancelled, 16 logon failed (resultCode and the two texts then describe the failing step). */
typedef struct _ZqLogonStatusChangedArgs {
    int32_t previousState;
    int32_t state;
    int32_t reason;
    int32_t resultCode;
    const wchar_t* text1;
    const wchar_t* text2;
} _ZqLogonStatusChangedArgs;

typedef struct _ZqPortraitChangedArgs {
    int32_t contactId; /* 0 for the user's own portrait */
    int32_t crc;
    int32_t size;
    const uint8_t* image;
} _ZqPortraitChangedArgs;

typedef struct _ZqContactsInfoItem {
    int32_t contactId;
    int32_t change; /* change bits of the contact manager */
} _ZqContactsInfoItem;

typedef struct _ZqBlacklistChangedArgs {
    int32_t value; /* the entry's id */
    int32_t contactId;
    uint8_t kind; /* 1 added, 2 removed */
} _ZqBlacklistChangedArgs;

typedef struct _ZqAddBuddyApplicationArgs {
    int32_t contactId;
    const wchar_t* number;
    uint8_t typeOne; /* 1 when the application's type is 1 */
    const wchar_t* desc;
    int32_t phraseId;
} _ZqAddBuddyApplicationArgs;

typedef struct _ZqMessageReceivedArgs {
    int32_t dialog;
    _ZqDateTime time;
    int32_t senderContactId;
    const wchar_t* text;
    int32_t messageType;
} _ZqMessageReceivedArgs;

typedef struct _ZqMessageSendFailedArgs {
    int32_t dialog;
    _ZqDateTime time;
    const wchar_t* reason;
    int32_t senderContactId;
    const wchar_t* text;
    int32_t messageType;
} _ZqMessageSendFailedArgs;

typedef struct _ZqParticipantChangedArgs {
    int32_t dialog;
    int32_t contactId;
} _ZqParticipantChangedArgs;

typedef struct _ZqContactGroupChangedArgs {
    int32_t groupId;
    const wchar_t* name;
    uint8_t kind; /* 1 created, 2 deleted, 3 renamed */
} _ZqContactGroupChangedArgs;

typedef struct _ZqCertificateCodeArgs {
    int32_t requestId; /* answer with ZqInputCertificateCode or ZqCancelCertificateCode */
    int32_t kind;      /* 1 GeneralPic, 2 GeneralSms, 3 UserPic, 4 Sms, 5 PicSms */
    const wchar_t* algorithm;
    const wchar_t* text;
    const wchar_t* tips;
    uint8_t retry; /* 1 when the previous code was wrong */
    const wchar_t* referUrl;
} _ZqCertificateCodeArgs;

typedef struct _ZqDialogMessageNoticeArgs {
    int32_t dialog;
    _ZqDateTime time;
    const wchar_t* text;
} _ZqDialogMessageNoticeArgs;

typedef struct _ZqWeatherReportItem {
    int16_t year;
    int16_t month;
    int16_t day;
    int32_t temperature1;
    int32_t temperature2;
    const wchar_t* code;
    const wchar_t* description;
    const wchar_t* temperature;
    const wchar_t* windDirection;
} _ZqWeatherReportItem;

typedef struct _ZqIvrDialogArgs {
    int32_t dialog;
    int32_t contactId;
    int32_t state;
} _ZqIvrDialogArgs;

typedef struct _ZqIvrParticipantsArgs {
    int32_t conversation;
    const int32_t* contactIds;
    int32_t count;
} _ZqIvrParticipantsArgs;

typedef struct _ZqFileTransferArgs {
    const wchar_t* transferId;
    int32_t dialog;
    int32_t contactId;
    int32_t state; /* 1 accepted, 2 progress, 3 cancelled, 4 completed, 5 offered, 6 failed */
    int32_t value;
} _ZqFileTransferArgs;

typedef struct _ZqFileToPhoneArgs {
    const wchar_t* transferId;
    int32_t kind; /* 1 progress, 2 completed, 3 failed */
    int32_t value;
} _ZqFileToPhoneArgs;

typedef struct _ZqSystemMessageArgs {
    const wchar_t* id;
    int16_t type;
    const wchar_t* content;
    const wchar_t* link;
    uint8_t mini;     /* 1 when the style has a "mini:" item */
    uint8_t autoShow; /* the number of the style's "auto:" item */
    int32_t secondSize;
    int32_t firstSize;
} _ZqSystemMessageArgs;

typedef struct _ZqDialoglessMessageArgs {
    const wchar_t* sender;
    const wchar_t* text;
    _ZqDateTime time;
} _ZqDialoglessMessageArgs;

/* The session table: slots 0 to 25 in order. Slots 23 and 24 are never called. */
typedef struct _ZqSessionEventHandlers {
    void(ZQ_CALL* OnLogonStatusChanged)(int32_t agent, _ZqLogonStatusChangedArgs args);
    void(ZQ_CALL* OnUserInfoChanged)(int32_t agent, int32_t kind);
    void(ZQ_CALL* OnUserPortraitChanged)(int32_t agent, _ZqPortraitChangedArgs args);
    void(ZQ_CALL* OnContactChanged)(int32_t agent, int32_t contactId, int32_t kind);
    void(ZQ_CALL* OnContactsInfoChanged)(int32_t agent, int32_t count, const _ZqContactsInfoItem* items);
    void(ZQ_CALL* OnBlacklistChanged)(int32_t agent, _ZqBlacklistChangedArgs args);
    void(ZQ_CALL* OnContactPortraitChanged)(int32_t agent, _ZqPortraitChangedArgs args);
    void(ZQ_CALL* OnAddBuddyApplication)(int32_t agent, _ZqAddBuddyApplicationArgs args);
    void(ZQ_CALL* OnMessageReceived)(int32_t agent, _ZqMessageReceivedArgs args);
    void(ZQ_CALL* OnMessageSendFailed)(int32_t agent, _ZqMessageSendFailedArgs args);
    void(ZQ_CALL* OnParticipantEntered)(int32_t agent, _ZqParticipantChangedArgs args);
    void(ZQ_CALL* OnParticipantLeft)(int32_t agent, _ZqParticipantChangedArgs args);
    void(ZQ_CALL* OnContactGroupChanged)(int32_t agent, _ZqContactGroupChangedArgs args);
    void(ZQ_CALL* OnRequireCertificateCode)(int32_t agent, _ZqCertificateCodeArgs args);
    void(ZQ_CALL* OnDialogMessageNotice)(int32_t agent, _ZqDialogMessageNoticeArgs args);
    void(ZQ_CALL* OnWeatherReport)(int32_t agent, const wchar_t* region, int32_t count,
                                   const _ZqWeatherReportItem* items);
    void(ZQ_CALL* OnDialogContactNotice)(int32_t agent, int32_t dialog, int32_t contactId);
    void(ZQ_CALL* OnDialogNotice)(int32_t agent, int32_t dialog);
    void(ZQ_CALL* OnIvrDialogChanged)(int32_t agent, _ZqIvrDialogArgs args);
    void(ZQ_CALL* OnIvrParticipants)(int32_t agent, _ZqIvrParticipantsArgs args);
    void(ZQ_CALL* OnFileTransfer)(int32_t agent, _ZqFileTransferArgs args);
    void(ZQ_CALL* OnFileToPhone)(int32_t agent, _ZqFileToPhoneArgs args);
    void(ZQ_CALL* OnSystemMessage)(int32_t agent, _ZqSystemMessageArgs args);
    void(ZQ_CALL* Reserved23)(int32_t agent);
    void(ZQ_CALL* Reserved24)(int32_t agent);
    void(ZQ_CALL* OnDialoglessMessage)(int32_t agent, _ZqDialoglessMessageArgs args);
} _ZqSessionEventHandlers;

typedef struct _ZqPGroupLoadStatusArgs {
    int32_t value;
    int32_t stauts; /* 1 group list, 2 one group's members (value: the group), 4 recommended groups, 5 categories */
} _ZqPGroupLoadStatusArgs;

typedef struct _ZqPGroupModifyArgs {
    int32_t group;
    int32_t type;
} _ZqPGroupModifyArgs;

typedef struct _ZqPGroupMemberModifyArgs {
    int32_t group;
    int32_t member;
    int32_t kind;
} _ZqPGroupMemberModifyArgs;

typedef struct _ZqPGroupChangedArgs {
    int32_t group;
    int32_t bits;
} _ZqPGroupChangedArgs;

typedef struct _ZqPGroupMemberChangedItem {
    int32_t member;
    int32_t bits;
} _ZqPGroupMemberChangedItem;

typedef struct _ZqPGroupMemberChangedArgs {
    const _ZqPGroupMemberChangedItem* items;
    int32_t count;
} _ZqPGroupMemberChangedArgs;

typedef struct _ZqPGroupMessageArgs {
    int32_t group;
    int32_t member;
    const wchar_t* text;
    _ZqDateTime time;
    int32_t messageType;
    int32_t messageFlags;
} _ZqPGroupMessageArgs;

typedef struct _ZqIviteJoinPGroupArgs {
    int32_t group;
    int32_t inviterContactId;
} _ZqIviteJoinPGroupArgs;

typedef struct _ZqApproveResultArgs {
    int32_t group;
    int32_t result; /* 1 approved, 2 refused */
    const wchar_t* approverNickname;
    const wchar_t* note;
} _ZqApproveResultArgs;

typedef struct _ZqApplyJoinPGroupArgs {
    int32_t group;
    int32_t member;
    const wchar_t* note;
} _ZqApplyJoinPGroupArgs;

typedef struct _ZqMemberDestroyArgs {
    int32_t group;
    int32_t member;
    _ZqDateTime beginTime;
    _ZqDateTime destroyTime;
    uint8_t reason;
} _ZqMemberDestroyArgs;

typedef struct _ZqPGroupMemberArgs {
    int32_t group;
    int32_t member;
} _ZqPGroupMemberArgs;

typedef struct _ZqApproveInviteJoinInput {
    int32_t group;
    int32_t inviter;
    const int32_t* contactIds;
    int32_t count;
    int32_t advice; /* 0 in the event; in ZqApproveInviteJoin the answer: 1 approve, 2 refuse */
    const wchar_t* inviterRemark;
} _ZqApproveInviteJoinInput;

typedef struct _ZqApproveInviteJoinResultArgs {
    int32_t group;
    int32_t result;
    const wchar_t* note;
} _ZqApproveInviteJoinResultArgs;

typedef struct _ZqInviteJoinResultArgs {
    int32_t group;
    int32_t member;
} _ZqInviteJoinResultArgs;

typedef struct _ZqPGroupMessageSendFailedArgs {
    int32_t group;
    _ZqDateTime time;
    const wchar_t* reason;
    const wchar_t* text;
    int32_t messageType;
} _ZqPGroupMessageSendFailedArgs;

typedef struct _ZqPGroupPortraitArgs {
    const wchar_t* address;
    int32_t crc;
    int32_t size;
    const uint8_t* image;
} _ZqPGroupPortraitArgs;

/* The personal-group table: slots 0 to 16 in order. */
typedef struct _ZqPGroupEventHandlers {
    void(ZQ_CALL* OnPGroupLoadStatus)(int32_t agent, _ZqPGroupLoadStatusArgs args);
    void(ZQ_CALL* OnPGroupModified)(int32_t agent, _ZqPGroupModifyArgs args);
    void(ZQ_CALL* OnPGroupMemberModified)(int32_t agent, _ZqPGroupMemberModifyArgs args);
    void(ZQ_CALL* OnPGroupChanged)(int32_t agent, _ZqPGroupChangedArgs args);
    void(ZQ_CALL* OnPGroupMemberChanged)(int32_t agent, _ZqPGroupMemberChangedArgs args);
    void(ZQ_CALL* OnPGroupNotice)(int32_t agent, int32_t group);
    void(ZQ_CALL* OnPGroupMessageReceived)(int32_t agent, _ZqPGroupMessageArgs args);
    void(ZQ_CALL* OnInviteJoinPGroup)(int32_t agent, _ZqIviteJoinPGroupArgs args);
    void(ZQ_CALL* OnApproveResult)(int32_t agent, _ZqApproveResultArgs args);
    void(ZQ_CALL* OnApplyJoinPGroup)(int32_t agent, _ZqApplyJoinPGroupArgs args);
    void(ZQ_CALL* OnMemberDestroy)(int32_t agent, _ZqMemberDestroyArgs args);
    void(ZQ_CALL* OnPGroupMember)(int32_t agent, _ZqPGroupMemberArgs args);
    void(ZQ_CALL* OnApproveInviteJoinInput)(int32_t agent, _ZqApproveInviteJoinInput args);
    void(ZQ_CALL* OnApproveInviteJoinResult)(int32_t agent, _ZqApproveInviteJoinResultArgs args);
    void(ZQ_CALL* OnInviteJoinResult)(int32_t agent, _ZqInviteJoinResultArgs args);
    void(ZQ_CALL* OnPGroupMessageSendFailed)(int32_t agent, _ZqPGroupMessageSendFailedArgs args);
    void(ZQ_CALL* OnPGroupPortraitChanged)(int32_t agent, _ZqPGroupPortraitArgs args);
} _ZqPGroupEventHandlers;

/* Stores the agent's 26 session functions: 0, or -2 for an unknown agent. */
ZQ_API int32_t ZQ_CALL ZqRegisterEventHandlers(int32_t agent, _ZqSessionEventHandlers handlers);
/* Stores the agent's 17 personal-group functions: 0, or -5 for an unknown agent. */
ZQ_API int32_t ZQ_CALL ZqRegisterPGroupEventHandlers(int32_t agent, _ZqPGroupEventHandlers handlers);

#ifdef __cplusplus
}
#endif

#endif /* ZQLIB_ZQEVENTS_H */

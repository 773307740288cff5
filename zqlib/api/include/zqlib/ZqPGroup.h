/* Personal groups: the user's groups and their details, searching the service's group directory, creating,
 * applying to, leaving, deleting and running groups, invitations, categories, topics, recommended groups,
 * portraits, the user's own settings in a group, members and group messages.
 *
 * A group is named by its group handle and a member by its member handle: both come from one counter per agent
 * that starts at 1 (the agent's first group gets 1), so no group and no member share a value; 0 names nothing.
 * Queries answer at once; a record they return owns copies of its texts, arrays and bytes and stays valid and
 * unchanged until its free function (frees ignore null; a second free or a foreign pointer changes nothing).
 * Asynchronous exports return 0 once the request is handed over and call their completion once, later, on the
 * host thread, with the result code in args.result; a null completion drops the result, and nothing is called
 * once the agent is deleted. Records handed to completions live during the call only. The codes for an unknown
 * agent differ by export and are given with each; a handle that names nothing sends nothing. What the service
 * pushes arrives through the personal-group event table (ZqEvents.h). */
#ifndef ZQLIB_ZQPGROUP_H
#define ZQLIB_ZQPGROUP_H

#include "ZqTypes.h"
#include "ZqConfig.h"
#include "ZqContacts.h"
#include "ZqEvents.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One group as a search finds it. */
typedef struct _ZqPGroupInfo {
    uint32_t number; /* the number of the group's address (sip:PG<number>@...) */
    const wchar_t* name;
    const wchar_t* category;
    const wchar_t* tags;
    uint32_t activity;
    uint8_t validType; /* the join rule: 1, 2 or 3 */
    int32_t currentMemberCount;
    int32_t limitMemberCount;
    const wchar_t* uri;
    const wchar_t* introduce;
    const wchar_t* portraitUrl;
} _ZqPGroupInfo;

/* One page of a search: items in the service's order; pageSize and totalGroupCount as the service gives them. */
typedef struct _ZqPGroupSearchResult {
    const _ZqPGroupInfo* items;
    int32_t count;
    int32_t pageSize;
    int32_t totalGroupCount;
} _ZqPGroupSearchResult;

/* One of the user's groups. identity: the user's role (1 owner, 2 administrator, 3 member, 4 applying, 5 refused,
 * 0 invited). createTime in local time (year 0 for none). */
typedef struct _ZqPGroupDetail {
    int32_t groupHandle;
    uint32_t number;
    const wchar_t* uri;
    const wchar_t* name;
    const wchar_t* category;
    const wchar_t* tags;
    const wchar_t* introduce;
    const wchar_t* bulletin;
    int32_t portraitCrc;
    int32_t currentMemberCount;
    int32_t knownMemberCount; /* counted from the member list once it is loaded; lowered as members leave */
    int32_t limitMemberCount;
    uint32_t activity;
    uint32_t rank;
    uint8_t groupType;
    uint8_t identity;
    uint8_t validType;
    uint8_t enableMemberInvited;
    uint8_t searchable;
    _ZqDateTime createTime;
} _ZqPGroupDetail;

typedef struct _ZqPGroupList {
    _ZqPGroupDetail* items;
    int32_t count;
} _ZqPGroupList;

typedef struct _ZqPGroupSubCategory {
    const wchar_t* id;
    const wchar_t* value; /* the text shown */
} _ZqPGroupSubCategory;

typedef struct _ZqPGroupCategory {
    const wchar_t* id;
    const wchar_t* value;
    _ZqPGroupSubCategory* children;
    int32_t childCount;
} _ZqPGroupCategory;

typedef struct _ZqPGroupCategoryList {
    _ZqPGroupCategory* items;
    int32_t count;
} _ZqPGroupCategoryList;

/* One topic. url: the topic's address, or for ZqQueryPGroupTopics the address of the member who posted it.
 * flag: ZqQueryPGroupTopic the recommend type the service sent (0 for none); ZqQueryPGroupTopics 1 for a
 * recommended topic, else 0; ZqQueryTopics 0. createDate in local time. */
typedef struct _ZqPGroupTopic {
    const wchar_t* title;
    const wchar_t* url;
    const wchar_t* id;
    uint8_t topicType;
    uint8_t flag;
    _ZqDateTime createDate;
} _ZqPGroupTopic;

typedef struct _ZqPGroupTopicList {
    _ZqPGroupTopic* items;
    int32_t count;
} _ZqPGroupTopicList;

/* The user's own settings in a group. myMemberHandle: the user's member handle (0 while the member list does not
 * hold the user). smsPolicy: 1 the group's SMS are received, 2 not (as the service reports it). */
typedef struct _ZqPGroupPersonalInfo {
    int32_t groupHandle;
    int32_t myMemberHandle;
    const wchar_t* groupNickname;
    int32_t smsPolicy;
    int32_t msgPolicy;
} _ZqPGroupPersonalInfo;

/* The input of ZqCreatePGroup. The reserved fields are not read (the host sets reserved1 and reserved2 to 0,
 * reserved3 and reserved4 to 1, reserved5 to 0). joinApprovedType: the join rule, 1, 2 or 3. enableSearched: not 0
 * lets searches find the group. The portrait goes up when portraitLength is above 0 and portraitData not null. */
typedef struct _ZqCreatePGroupInput {
    const wchar_t* name;
    const wchar_t* category;
    const wchar_t* tags;
    const wchar_t* introduce;
    const wchar_t* bulletin;
    int32_t reserved1;
    int32_t reserved2;
    uint8_t reserved3;
    int8_t joinApprovedType;
    uint8_t reserved4;
    uint8_t enableSearched;
    int32_t reserved5;
    int32_t portraitLength;
    const uint8_t* portraitData;
} _ZqCreatePGroupInput;

/* One member. contactId: the contact or known stranger with the member's address, 0 for none. displayName: the
 * user's name for that contact, else the name stored with the member. hasServiceId: 1 when the list gave a positive
 * service id; stateFlag: 1 when the member is online; identity: the member's role (as _ZqPGroupDetail). */
typedef struct _ZqPGroupMember {
    int32_t groupHandle;
    int32_t memberHandle;
    int32_t contactId;
    const wchar_t* userId;
    const wchar_t* sid;
    const wchar_t* uri;
    const wchar_t* nickname;
    const wchar_t* ovtNickname;
    const wchar_t* displayName;
    uint8_t hasServiceId;
    uint8_t stateFlag;
    uint8_t identity;
} _ZqPGroupMember;

typedef struct _ZqPGroupMemberList {
    _ZqPGroupMember* items;
    int32_t count;
} _ZqPGroupMemberList;

typedef void(ZQ_CALL* ZqSearchPGroupByIdCompletion)(_ZqAsyncArgs args, const _ZqPGroupInfo* group);
typedef void(ZQ_CALL* ZqSearchPGroupCompletion)(_ZqAsyncArgs args, _ZqPGroupSearchResult result);

/* ---- groups: queries (null for an unknown agent) ---- */

/* The user's groups in list order; null when there are none. */
ZQ_API _ZqPGroupList* ZQ_CALL ZqQueryPGroupList(int32_t agent);
ZQ_API void ZQ_CALL ZqFreePGroupList(_ZqPGroupList* list);
/* One group; null for handle 0 or one that names no group. */
ZQ_API _ZqPGroupDetail* ZQ_CALL ZqQueryPGroupInfo(int32_t agent, int32_t group);
ZQ_API void ZQ_CALL ZqFreePGroupInfo(_ZqPGroupDetail* info);
/* The groups the service recommends; null when none. */
ZQ_API _ZqPGroupList* ZQ_CALL ZqQueryRecommendPGroup(int32_t agent);
ZQ_API void ZQ_CALL ZqFreeRecommendPGroup(_ZqPGroupList* list);
/* The service's topics; null when none. */
ZQ_API _ZqPGroupTopicList* ZQ_CALL ZqQueryTopics(int32_t agent);
ZQ_API void ZQ_CALL ZqFreeTopics(_ZqPGroupTopicList* list);
/* A group's recommended topics, then its other topics, each by ascending id; null when none or no such group. */
ZQ_API _ZqPGroupTopicList* ZQ_CALL ZqQueryPGroupTopics(int32_t agent, int32_t group);
ZQ_API void ZQ_CALL ZqFreePGroupTopics(_ZqPGroupTopicList* list);
/* The group's topic with that id (recommended ones first); null for a null or empty id or no match. */
ZQ_API _ZqPGroupTopic* ZQ_CALL ZqQueryPGroupTopic(int32_t agent, int32_t group, const wchar_t* topicId);
ZQ_API void ZQ_CALL ZqFreePGroupTopic(_ZqPGroupTopic* topic);
/* The category tree (two levels); null when it is not loaded. */
ZQ_API _ZqPGroupCategoryList* ZQ_CALL ZqQueryPGroupCategories(int32_t agent);
ZQ_API void ZQ_CALL ZqFreePGroupCategories(_ZqPGroupCategoryList* list);
/* The user's settings in the group; null for handle 0 or no such group. */
ZQ_API _ZqPGroupPersonalInfo* ZQ_CALL ZqQueryPGroupPersonalInfo(int32_t agent, int32_t group);
ZQ_API void ZQ_CALL ZqFreePGroupPersonalInfo(_ZqPGroupPersonalInfo* info);
/* The group's portrait when it is at hand; null otherwise (a download then starts and slot 3 with bits 0x08
 * tells when it is there). */
ZQ_API _ZqContactPortrait* ZQ_CALL ZqGetPGPortrait(int32_t agent, int32_t group);
ZQ_API void ZQ_CALL ZqFreePGPortrait(_ZqContactPortrait* portrait);
/* The portrait of a group a search found (its address and portrait address); null while it is not at hand (slot
 * 16 tells when it is). */
ZQ_API _ZqContactPortrait* ZQ_CALL ZqGetSeachPGPortrait(int32_t agent, const wchar_t* groupUri,
                                                        const wchar_t* portraitUrl);
ZQ_API void ZQ_CALL ZqFreeGetSeachPGPortrait(_ZqContactPortrait* portrait);
/* The address of the group's web site: the service's https redirect address with "&GroupID=<number>"; null for
 * handle 0, no such group or no redirect address. */
ZQ_API _ZqSingleText* ZQ_CALL GetGroupWebsiteUrl(int32_t agent, int32_t group);
ZQ_API void ZQ_CALL ZqFreeGroupWebsiteUrl(_ZqSingleText* url);

/* ---- groups: operations ---- */

/* Finds the group with that number: the completion gets it, or null when the service knows none. -5 number 0;
 * -2 unknown agent. */
ZQ_API int32_t ZQ_CALL ZqSearchPGroupById(_ZqAsyncArgs args, int32_t number, ZqSearchPGroupByIdCompletion completion);
/* One page of the groups matching a category (null or empty: any), keywords (null or empty: none) and a page
 * number (0: the first); reserved is not read. -2 unknown agent. */
ZQ_API int32_t ZQ_CALL ZqSearchPGroup(_ZqAsyncArgs args, const wchar_t* category, int32_t reserved,
                                      const wchar_t* keywords, int32_t pageNo, ZqSearchPGroupCompletion completion);
/* Creates a group; slot 1 (type 5) announces it. -5 without a name or without both category and tags (checked
 * first); -2 unknown agent. */
ZQ_API int32_t ZQ_CALL ZqCreatePGroup(_ZqAsyncArgs args, _ZqCreatePGroupInput input, ZqAsyncCompletion completion);
/* Applies to join the group at groupUri under a nickname with a note. -2 unknown agent; -5 no address. */
ZQ_API int32_t ZQ_CALL ZqApplyJoinPGroup(_ZqAsyncArgs args, const wchar_t* groupUri, const wchar_t* nickname,
                                         const wchar_t* description, ZqAsyncCompletion completion);
/* Withdraws an application. -5 no address; -2 unknown agent. */
ZQ_API int32_t ZQ_CALL ZqCancleApplyJoinPGroup(_ZqAsyncArgs args, const wchar_t* groupUri,
                                               ZqAsyncCompletion completion);
/* Leaves the group. -5 unknown agent, handle 0 or no such group. */
ZQ_API int32_t ZQ_CALL ZqQuitPGroup(_ZqAsyncArgs args, int32_t group, ZqAsyncCompletion completion);
/* Dissolves the group (its owner). -5 unknown agent, handle 0 or no such group. */
ZQ_API int32_t ZQ_CALL ZqDeletePGroup(_ZqAsyncArgs args, int32_t group, ZqAsyncCompletion completion);
/* Not offered by the service: completes once with -1. -5 unknown agent, handle 0 or no such group. */
ZQ_API int32_t ZQ_CALL ZqUpgradePGroup(_ZqAsyncArgs args, int32_t group, ZqAsyncCompletion completion);
/* Accepts the invitation into the group; inviter is the contact id of slot 7 (not 0; not sent). -5 inviter 0
 * (checked first), handle 0 or no such group; -2 unknown agent. */
ZQ_API int32_t ZQ_CALL ZqHandlePGroupInvite(_ZqAsyncArgs args, int32_t group, int32_t inviter,
                                            ZqAsyncCompletion completion);
/* Changes the group's settings: name, category and tags when not empty; introduce and bulletin when not empty,
 * cleared when null; options byte 0 the join rule, byte 1 members may invite (1 yes), byte 2 searchable (not 0
 * yes). -5 unknown agent, handle 0 or no such group. */
ZQ_API int32_t ZQ_CALL ZqUpdatePGroupInfo(_ZqAsyncArgs args, int32_t group, const wchar_t* name,
                                          const wchar_t* category, const wchar_t* tags, const wchar_t* introduce,
                                          const wchar_t* bulletin, uint32_t options, ZqAsyncCompletion completion);
/* Changes the user's settings in the group: the group nickname (null: empty), the SMS policy (sent as given: 2
 * none, 1 received) and the message policy; reserved is not read. -5 unknown agent, handle 0 or no such group. */
ZQ_API int32_t ZQ_CALL ZqUpdatePGroupPersonalInfo(_ZqAsyncArgs args, int32_t group, int32_t reserved,
                                                  const wchar_t* nickname, int32_t smsPolicy, int8_t msgPolicy,
                                                  ZqAsyncCompletion completion);
/* Uploads a new portrait for the group. -2 unknown agent; -5 no such group or no image; -1 when the group has no
 * upload address yet (nothing sent, no completion). */
ZQ_API int32_t ZQ_CALL ZqUpdatePGPortrait(_ZqAsyncArgs args, int32_t group, int32_t length, const uint8_t* data,
                                          ZqAsyncCompletion completion);
/* Loads the member lists of the groups (handles naming no group are skipped); no result is reported. -5 for a
 * null array or count 0; 0 also for an unknown agent. */
ZQ_API int32_t ZQ_CALL ZqOpenPGroup(int32_t agent, const int32_t* groups, uint32_t count);

/* ---- members and group messages ---- */

/* The group's members in list order; null for an unknown agent, handle 0, no such group or no member list yet. */
ZQ_API _ZqPGroupMemberList* ZQ_CALL ZqQueryPGroupMembers(int32_t agent, int32_t group);
ZQ_API void ZQ_CALL ZqFreePGroupMembers(_ZqPGroupMemberList* list);
/* One member; null for an unknown agent, handle 0 or no such member. */
ZQ_API _ZqPGroupMember* ZQ_CALL ZqQueryPGroupMemberInfo(int32_t agent, int32_t member);
ZQ_API void ZQ_CALL ZqFreePGroupMemberInfo(_ZqPGroupMember* member);
/* The contact id of the member's address, a new stranger when nobody has it; 0 for an unknown agent, handle 0 or
 * no such member. */
ZQ_API int32_t ZQ_CALL ZqFindOrCreateContactByPGMember(int32_t agent, int32_t member);
/* Blocks or unblocks the member's messages (toggles); nothing is sent. -5 unknown agent or no such member. */
ZQ_API int32_t ZQ_CALL ZqSetPGMemberBlock(int32_t agent, int32_t member);
/* Sends text into the group's conversation; markup 1: the text is message markup. 0 when sent; -5 unknown agent,
 * handle 0, no text or no such group; -1 when nothing was sent (not signed in, not a member). */
ZQ_API int32_t ZQ_CALL ZqSendPGroupImMessage(int32_t agent, int32_t group, const wchar_t* text, int32_t markup);
/* Gives the member a role: 1 the group is handed over to it, 2 administrator, 3 ordinary member; only the low
 * byte counts. -5 unknown agent, handle 0 or no such member. */
ZQ_API int32_t ZQ_CALL ZqSetMemberPermission(_ZqAsyncArgs args, int32_t member, int32_t permission,
                                             ZqAsyncCompletion completion);
/* Removes the member from its group. -5 unknown agent, handle 0 or no such member. */
ZQ_API int32_t ZQ_CALL ZqDeletePGroupMember(_ZqAsyncArgs args, int32_t member, ZqAsyncCompletion completion);
/* Invites contacts into the group with a note (ids naming no contact are skipped). -5 unknown agent, handle 0,
 * no such group, a null array, count 0 or no contact among the ids. */
ZQ_API int32_t ZQ_CALL ZqInviteFriends(_ZqAsyncArgs args, const int32_t* contacts, uint32_t count, int32_t group,
                                       const wchar_t* text, ZqAsyncCompletion completion);
/* Answers an application (slot 9): answer 1 approves, 2 refuses (low byte); reserved is not read. -5 unknown
 * agent, a handle 0 or no such group; -15 when the applicant is not a member record of the group. */
ZQ_API int32_t ZQ_CALL ZqHandlePGroupJoin(_ZqAsyncArgs args, int32_t group, int32_t member, int32_t answer,
                                          int32_t reserved, ZqAsyncCompletion completion);
/* Answers a member's invitations that wait for the user (slot 12's record with advice 1 approve, 2 refuse).
 * -5 unknown agent, a handle 0 or naming nothing, a null array or count 0. */
ZQ_API int32_t ZQ_CALL ZqApproveInviteJoin(_ZqAsyncArgs args, _ZqApproveInviteJoinInput input,
                                           ZqAsyncCompletion completion);
/* Sends an SMS to the group's members. -2 unknown agent; -5 handle 0 or no such group. */
ZQ_API int32_t ZQ_CALL ZqSendPGroupSMS(_ZqAsyncArgs args, int32_t group, const wchar_t* text,
                                       ZqAsyncCompletion completion);

#ifdef __cplusplus
}
#endif

#endif /* ZQLIB_ZQPGROUP_H */

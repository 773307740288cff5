/* Contacts: the contact groups and contacts with their presence and profile data, portraits, the blacklist,
 * adding and removing buddies, answering contact requests, groups, blocking and invitations.
 *
 * A contact is named by its contact id (from 4097 per agent, never reused while the agent lives; 0 names no
 * contact). Queries answer at once; a record they return owns copies of its texts, arrays and bytes and stays
 * valid and unchanged until its free function (frees ignore null). Unknown agents give null or 0 for queries and
 * -2 for operations (-1 for ZqDelContact). An id that names no contact, group member or blacklist entry gives
 * null or 0 for queries and -5 for operations, which then send nothing and call no completion. Asynchronous
 * exports return 0 once the request is under way and call their completion once, later, on the host thread; a
 * null completion drops the result. */
#ifndef ZQLIB_ZQCONTACTS_H
#define ZQLIB_ZQCONTACTS_H

#include "ZqTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t zq_contact_t;

/* One contact group; the chat friends' group (-1) is never listed. */
typedef struct _ZqContactGroup {
    int32_t id;
    const wchar_t* name;
} _ZqContactGroup;

typedef struct _ZqContactGroupList {
    int32_t count;
    _ZqContactGroup* items;
} _ZqContactGroupList;

/* One contact. relationKind: 0 none, 2 buddy, 3 chat friend, 5 robot buddy (strangers, 6 and 7, as 0 here).
 * clientType: 0 PC, 1 smartphone or unknown, 2 pocket PC, 3 Symbian, 4 J2ME, 5 WAP, 6 web, 7 WV, 8 PoC,
 * 9 Symbian R1, 10 J2ME R1. carrier: 1 KRVN, 2 KRVZ, 0 other. */
typedef struct _ZqContactCatalog {
    const int32_t* groupIds; /* ascending */
    int32_t groupCount;
    zq_contact_t contactId;
    const wchar_t* uri;
    const wchar_t* sid;
    const wchar_t* userId;
    const wchar_t* mobileNo;
    const wchar_t* localName;
    const wchar_t* nickname;
    int32_t relationKind;
    const wchar_t* impresa;
    int32_t clientType;
    int32_t presence;      /* the presence shown */
    int32_t basicPresence; /* the value the service sent last */
    const wchar_t* presenceDesc;
    int32_t relationStatus;
    int32_t blacklistId; /* 0 when not blocked */
    uint8_t basicServiceStatus;
    uint8_t carrier;
    uint8_t carrierStatus;
    int32_t scoreLevel;
    uint8_t hasServiceCode; /* 1 when the contact has a service code from 50 to 52 */
    uint8_t smsOffline;     /* 1 when the SMS-online time is over and carrierStatus is 0 */
} _ZqContactCatalog;

typedef struct _ZqContactList {
    int32_t count;
    _ZqContactCatalog* items;
} _ZqContactList;

/* The catalog's fields (relationKind reports 6 and 7 as they are) and the profile. */
typedef struct _ZqContactInfo {
    const int32_t* groupIds;
    int32_t groupCount;
    zq_contact_t contactId;
    const wchar_t* uri;
    const wchar_t* sid;
    const wchar_t* userId;
    const wchar_t* mobileNo;
    const wchar_t* localName;
    const wchar_t* nickname;
    int32_t relationKind;
    const wchar_t* impresa;
    int32_t clientType;
    int32_t presence;
    int32_t basicPresence;
    const wchar_t* presenceDesc;
    int32_t relationStatus;
    int32_t blacklistId;
    uint8_t basicServiceStatus;
    uint8_t carrier;
    uint8_t carrierStatus;
    int32_t scoreLevel;
    uint8_t hasServiceCode;
    uint8_t smsOffline;
    const wchar_t* name;
    int32_t gender;
    int32_t bloodType;
    int16_t birthYear;
    int16_t birthMonth; /* 0 when the birthday is not valid */
    int16_t birthDay;   /* 0 when the birthday is not valid */
    uint8_t birthdayValid;
    const wchar_t* userRegion1;
    const wchar_t* userRegion2;
    const wchar_t* userRegion3;
    const wchar_t* carrierRegion1;
    const wchar_t* carrierRegion2;
    const wchar_t* carrierRegion3;
    const wchar_t* company;
    const wchar_t* companyWebsite;
    const wchar_t* jobTitle;
    const wchar_t* workEmail;
    const wchar_t* workPhone;
} _ZqContactInfo;

typedef struct _ZqContactPortrait {
    int32_t crc;
    int32_t length;
    const uint8_t* data;
} _ZqContactPortrait;

typedef struct _ZqBlacklistEntry {
    int32_t blacklistId;
    zq_contact_t contactId; /* 0 when the blocked user is not a contact */
    const wchar_t* sid;
    int32_t uriType;
    const wchar_t* userId;
    const wchar_t* localName;
} _ZqBlacklistEntry;

typedef struct _ZqBlacklist {
    int32_t count;
    _ZqBlacklistEntry* entries;
} _ZqBlacklist;

/* One address to add: kind 1 a service number, anything else a mobile number. desc, groupId (below 1: none) and
 * phraseId are read from the first entry only. */
typedef struct _ZqAddBuddyEntry {
    int32_t kind;
    const wchar_t* number;
    const wchar_t* localName;
    const wchar_t* desc;
    int32_t groupId;
    int32_t phraseId;
} _ZqAddBuddyEntry;

/* A result with the service's detail: reason is meaningful only with the codes that name one. */
typedef struct _ZqReasonResult {
    int32_t result;
    int32_t reason;
} _ZqReasonResult;

/* One result per buddy of the answer, in its order; valid during the completion only. */
typedef struct _ZqAddBuddiesResult {
    const _ZqReasonResult* items;
    int32_t count;
} _ZqAddBuddiesResult;

/* Permissions: -1 leaves an item out. flags: 1 change the local name, 2 change the permissions. */
typedef struct _ZqContactSettings {
    int32_t birthday;
    int32_t phone;
    int32_t email;
    int32_t business;
    int32_t ivr;
    int32_t contact;
    int32_t identity;
    int32_t presence;
    const wchar_t* localName;
    int32_t flags;
} _ZqContactSettings;

/* One game of a contact's PC-game presence; state 1 "s", 2 "p", 3 "w", 4 other. */
typedef struct _ZqPcgamePresenceItem {
    int32_t id;
    const wchar_t* name;
    int32_t value3;
    int32_t value4;
    const wchar_t* text6;
    int32_t state;
} _ZqPcgamePresenceItem;

typedef struct _ZqPcgamePresence {
    _ZqPcgamePresenceItem* items;
    int32_t count;
} _ZqPcgamePresence;

typedef struct _ZqPcmusicPresence {
    const wchar_t* d;
    const wchar_t* p;
} _ZqPcmusicPresence;

typedef void(ZQ_CALL* ZqAddBuddyCompletion)(_ZqAsyncArgs args, _ZqAddBuddiesResult results);
typedef void(ZQ_CALL* ZqReasonCompletion)(_ZqAsyncArgs args, _ZqReasonResult result);

/* Contact-request options: the low byte hides the user from a refused requester (instant messages refused too,
 * basic presence hidden); the next byte lets an accepted requester see the user's mobile number and name. */
#define ZQ_CONTACT_REQUEST_HIDE 0x0001
#define ZQ_CONTACT_REQUEST_EXPOSE 0x0100

/* Queries. ZqQueryContactList gives null for an agent without contacts; ZqQueryBlacklist a record of count 0. */
ZQ_API _ZqContactGroupList* ZQ_CALL ZqQueryContactGroupList(int32_t agent);
ZQ_API void ZQ_CALL ZqFreeContactGroupList(_ZqContactGroupList* list);
ZQ_API _ZqContactList* ZQ_CALL ZqQueryContactList(int32_t agent);
ZQ_API void ZQ_CALL ZqFreeContactList(_ZqContactList* list);
ZQ_API _ZqContactCatalog* ZQ_CALL ZqQueryContactCatalog(int32_t agent, zq_contact_t contact);
ZQ_API void ZQ_CALL ZqFreeContactCatalog(_ZqContactCatalog* catalog);
ZQ_API _ZqContactInfo* ZQ_CALL ZqQueryContactInfo(int32_t agent, zq_contact_t contact);
ZQ_API void ZQ_CALL ZqFreeContactInfo(_ZqContactInfo* info);
/* The cached portrait when its checksum is the contact's current one; otherwise null (and a download starts). */
ZQ_API _ZqContactPortrait* ZQ_CALL ZqGetContactPortrait(int32_t agent, zq_contact_t contact);
ZQ_API void ZQ_CALL ZqFreeContactPortrait(_ZqContactPortrait* portrait);
/* The contact of a service number (kind 1) or mobile number (kind 2), a stranger made when none is known: its
 * id, the same for the same number; 0 for another kind or an unknown agent. */
ZQ_API zq_contact_t ZQ_CALL ZqFindOrCreateContact(int32_t agent, int32_t kind, const wchar_t* number);
ZQ_API _ZqBlacklist* ZQ_CALL ZqQueryBlacklist(int32_t agent);
ZQ_API void ZQ_CALL ZqFreeBlacklist(_ZqBlacklist* blacklist);
ZQ_API _ZqBlacklistEntry* ZQ_CALL ZqQueryBlocked(int32_t agent, int32_t blacklistId);
ZQ_API void ZQ_CALL ZqFreeBlocked(_ZqBlacklistEntry* entry);
ZQ_API _ZqPcgamePresence* ZQ_CALL ZqQueryContactPCGamePresence(int32_t agent, zq_contact_t contact);
ZQ_API void ZQ_CALL ZqFreeContactPCGamePresence(_ZqPcgamePresence* presence);
ZQ_API _ZqPcmusicPresence* ZQ_CALL ZqQueryContactPCMusicPresence(int32_t agent, zq_contact_t contact);
ZQ_API void ZQ_CALL ZqFreeContactPCMusicPresence(_ZqPcmusicPresence* presence);
/* The operations the user's configuration allows with the contact's carrier. */
ZQ_API int32_t ZQ_CALL ZqQueryContactOperationCapability(int32_t agent, zq_contact_t contact);
/* Where the contact is signed in: 1 "PC", 2 "PCGame", 4 "PCMusic". */
ZQ_API uint8_t ZQ_CALL ZqQueryContactMultiClient(int32_t agent, zq_contact_t contact);

/* Operations. */
ZQ_API int32_t ZQ_CALL ZqGetContactInfo(_ZqAsyncArgs args, zq_contact_t contact, ZqAsyncCompletion completion);
/* -5 for no entries; 1 (nothing sent) for one entry naming the user. The completion's result word is the
 * operation's code, or the only buddy's result when the operation succeeded with one buddy. */
ZQ_API int32_t ZQ_CALL ZqAddBuddy(_ZqAsyncArgs args, const _ZqAddBuddyEntry* entries, int32_t count,
                                  ZqAddBuddyCompletion completion);
/* answer 1 accepts, 0 refuses; options: ZQ_CONTACT_REQUEST_HIDE, ZQ_CONTACT_REQUEST_EXPOSE. */
ZQ_API int32_t ZQ_CALL ZqHandleContactRequest(_ZqAsyncArgs args, int32_t answer, zq_contact_t requester,
                                              const wchar_t* localName, int32_t groupId, int32_t options,
                                              ZqAsyncCompletion completion);
/* A buddy, robot or chat friend; -5 for anybody else. */
ZQ_API int32_t ZQ_CALL ZqDelContact(_ZqAsyncArgs args, zq_contact_t contact, ZqAsyncCompletion completion);
ZQ_API int32_t ZQ_CALL ZqSetContactInfo(_ZqAsyncArgs args, zq_contact_t contact, const _ZqContactSettings* settings,
                                        ZqAsyncCompletion completion);
/* 2 for an empty name, 3 for one above 64 characters, 1 when a group of that name exists. */
ZQ_API int32_t ZQ_CALL ZqAddContactGroup(_ZqAsyncArgs args, const wchar_t* name, ZqAsyncCompletion completion);
/* As ZqAddContactGroup, and 4 for no group with that id. */
ZQ_API int32_t ZQ_CALL ZqUpdateContactGroupName(_ZqAsyncArgs args, int32_t groupId, int32_t unused,
                                                const wchar_t* name, ZqAsyncCompletion completion);
/* 5 when the user would be left without a group. */
ZQ_API int32_t ZQ_CALL ZqDelContactGroup(_ZqAsyncArgs args, int32_t groupId, int32_t unused,
                                         ZqAsyncCompletion completion);
ZQ_API int32_t ZQ_CALL ZqCopyContactToGroup(_ZqAsyncArgs args, zq_contact_t contact, int32_t groupId,
                                            ZqAsyncCompletion completion);
ZQ_API int32_t ZQ_CALL ZqMoveContactToGroup(_ZqAsyncArgs args, zq_contact_t contact, int32_t fromGroup,
                                            int32_t toGroup, ZqAsyncCompletion completion);
ZQ_API int32_t ZQ_CALL ZqDeleteContactFromGroup(_ZqAsyncArgs args, zq_contact_t contact, int32_t groupId,
                                                ZqAsyncCompletion completion);
/* 1 (nothing sent) when the contact is the user. */
ZQ_API int32_t ZQ_CALL ZqBlockContact(_ZqAsyncArgs args, zq_contact_t contact, const wchar_t* localName,
                                      ZqAsyncCompletion completion);
ZQ_API int32_t ZQ_CALL ZqUnblockContact(_ZqAsyncArgs args, int32_t blacklistId, ZqAsyncCompletion completion);
/* kind 0 a mobile number, 1 an e-mail address; -5 for another kind or an empty address (before the agent). */
ZQ_API int32_t ZQ_CALL ZqInviteUser(_ZqAsyncArgs args, const wchar_t* address, const wchar_t* text, int32_t kind,
                                    ZqReasonCompletion completion);

#ifdef __cplusplus
}
#endif

#endif /* ZQLIB_ZQCONTACTS_H */

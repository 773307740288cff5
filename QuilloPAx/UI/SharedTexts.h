// The fixed texts that the contact, conversation and group dialogs share: captions, input checks, the service's
// refusals and the default group names. Process-wide constants; any thread.
#pragma once

// Captions and names shared by several pages.
extern const wchar_t kTextProductName[];  // caption of message boxes
extern const wchar_t kTextWarning[];
extern const wchar_t kTextNotice[];
extern const wchar_t kTextDefaultGroup[];
extern const wchar_t kTextStrangers[];
extern const wchar_t kTextBlockList[];
extern const wchar_t kTextAcceptInvitation[];

// Contacts: adding a friend, adding or deleting a contact group.
extern const wchar_t kTextEnterMobile[];
extern const wchar_t kTextWrongMobile[];
extern const wchar_t kTextEnterServiceNumber[];
extern const wchar_t kTextEnterYourName[];
extern const wchar_t kTextAlreadyFriend[];
extern const wchar_t kTextAddFriendLimited[];
extern const wchar_t kTextTooManyFriends[];
extern const wchar_t kTextNumberNotExist[];
extern const wchar_t kTextForbiddenWords[];
extern const wchar_t kTextNotSubscribed[];
extern const wchar_t kTextFriendDataFailed[];
extern const wchar_t kTextAddedAsMobileFriend[];
extern const wchar_t kTextEnterGroupName[];
extern const wchar_t kTextDefaultGroupName[];
extern const wchar_t kTextGroupNameExists[];
extern const wchar_t kTextGroupNameTooLong[];
extern const wchar_t kTextTooManyGroups[];
extern const wchar_t kTextConfirmDeleteGroup[];

// Groups: creating, joining, searching, approving and setting up personal groups.
extern const wchar_t kTextWrongInput[];
extern const wchar_t kTextClusterNotExist[];
extern const wchar_t kTextOwnsTwoClusters[];
extern const wchar_t kTextCreateLimitToday[];
extern const wchar_t kTextLevelTooLow[];
extern const wchar_t kTextMemberOwnsTwoClusters[];
extern const wchar_t kTextJoinNeedsVerification[];
extern const wchar_t kTextYes[];
extern const wchar_t kTextNo[];
extern const wchar_t kTextRefuseAll[];
extern const wchar_t kTextMemberMayHaveLeft[];
extern const wchar_t kTextClusterRefusesAll[];
extern const wchar_t kTextReapplyLimitToday[];
extern const wchar_t kTextClusterFull[];
extern const wchar_t kTextJoinedTooMany[];
extern const wchar_t kTextAlreadyMember[];
extern const wchar_t kTextClusterFrozen[];
extern const wchar_t kTextClusterDisabled[];
extern const wchar_t kTextPleaseChoose[];
extern const wchar_t kTextSearchFetching[];
extern const wchar_t kTextSearchNone[];
extern const wchar_t kTextSearchOne[];
extern const wchar_t kTextSearchOver60[];
extern const wchar_t kTextNotAdministrator[];
extern const wchar_t kTextApprovalFailed[];

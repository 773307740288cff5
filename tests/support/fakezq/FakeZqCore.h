// A fake of zqlib's exports for tests of the client's own code, linked instead of libzqlib.so (target
// quillo_fakezq). Each export called writes one line ("ZqLogout(1)") to the fake's log; results, records and
// completions are scripted by the test, and the test raises events through the tables an agent registered.
// One fake at a time (it installs itself for its lifetime); exports called without one answer -2 or null.
// Host thread only. Page tests add the exports they call.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <zqlib/zqlib.h>

namespace quillo::test {

class FakeZqCore {
public:
    FakeZqCore();
    ~FakeZqCore();
    FakeZqCore(const FakeZqCore&) = delete;
    FakeZqCore& operator=(const FakeZqCore&) = delete;

    static FakeZqCore* Current();

    // The call log: exports and whatever the test's recording doubles add, in order.
    void Line(const std::wstring& line) {
        m_lines.push_back(line);
        if (onLine) onLine(line);
    }
    const std::vector<std::wstring>& Lines() const { return m_lines; }
    void ClearLines() { m_lines.clear(); }
    // How many lines begin with prefix.
    size_t Count(const std::wstring& prefix) const;

    // The result an export answers, by name (default 0). ZqCreateAgent answers the next id unless scripted.
    void SetResult(const std::string& name, int32_t value) { m_results[name] = value; }
    int32_t Result(const std::string& name, int32_t otherwise = 0) const;

    // The digest the fake ZuEncryptPasswordV4 writes for a password: 40 lower-case hexadecimal digits.
    static std::wstring Digest(const std::wstring& password);

    struct Identity {
        std::wstring sid, mobile, uri, internalId, password;
        int idType = 0;
        int presence = 0;
    };
    struct InitArgs {
        std::vector<std::wstring> texts;  // configFile, fixedConfigFile, dataFolder, identity, logFolder, filter
        int32_t levelMask = 0, logCount = 0, loggerType = 0;
        bool logFunction = false;
        uint32_t features = 0;
        ZqInitCallback hook = nullptr;
    };
    struct PicCodeRequest {
        _ZqAsyncArgs args;
        std::wstring algorithm;
        ZqPicCodeCompletion completion;
    };

    // Agents that exist, what ZqAgentInit gave them and the tables they registered.
    std::set<int32_t> agents;
    int32_t nextAgent = 1;
    std::map<int32_t, Identity> identities;
    std::map<int32_t, _ZqSessionEventHandlers> session;
    std::map<int32_t, _ZqPGroupEventHandlers> pgroup;
    std::optional<InitArgs> init;

    // Records the queries hand out (none: null); records handed out and not yet freed.
    std::optional<std::pair<int32_t, std::wstring>> presence;
    struct Personal {
        std::wstring nickname, impresa;
        // Read by the chat windows.
        std::wstring sid, mobileNo;
        uint8_t carrier = 1, carrierStatus = 0;
        int32_t level = 0;
    };
    std::optional<Personal> personal;
    // The rest of the personal record, handed out with it as they stand (FakeZqSettings.cpp).
    struct PersonalDetails {
        std::wstring userId, uri, userRegion1, userRegion2, userRegion3, carrierRegion1, carrierRegion2,
            carrierRegion3, company, companyWebsite, jobTitle, workEmail, workPhone;
        int32_t serviceType = 0, gender = 0, bloodType = 0, score = 0, levelScore = 0;
        int16_t birthYear = 0, birthMonth = 0, birthDay = 0;
        uint8_t birthdayValid = 0, hasPwdQuestion = 0, saveDivoMsg = 0;
    };
    PersonalDetails personalDetails;
    // The full name of the personal record (the add-contact and invitation windows fill it in).
    std::wstring personalName;
    int liveRecords = 0;

    // The presence changes asked for (FakeZqPresence.cpp), waiting for the test: CompletePresenceChange answers the
    // oldest, and a success makes its value the presence.
    struct PresenceChange {
        _ZqAsyncArgs args;
        int32_t value;
        ZqAsyncCompletion completion;
    };
    std::vector<PresenceChange> presenceChanges;
    bool CompletePresenceChange(int32_t result);

    // Runs after each line is written, so that a test can look at the state at that point of a sequence.
    std::function<void(const std::wstring& line)> onLine;

    // Portraits the queries hand out (none: null), by contact id, group id or group URI. Each record handed out
    // is counted in liveRecords until freed; a free of a record not handed out (or freed before) counts in
    // badFrees.
    struct Portrait {
        int32_t crc = 0;
        std::vector<uint8_t> bytes;
    };
    std::optional<Portrait> userPortrait;
    std::map<int32_t, Portrait> contactPortraits, groupPortraits;
    std::map<std::wstring, Portrait> searchPortraits;
    std::set<const void*> handedOut;
    int badFrees = 0;

    // Runs inside ZqProcessMessage with its message, as the core's queued work would.
    std::function<void(int32_t message)> onProcessMessage;

    // Completions waiting for the test.
    std::vector<PicCodeRequest> picCodeRequests;
    // Completes the oldest picture-code request with an error, or with the picture and its id. False when none.
    bool CompletePicCode(int32_t error, const std::vector<uint8_t>& picture, const std::wstring& id);

    // The contact list the contact queries hand out, for every agent. contactGroups unset: no group list (null);
    // contacts empty: no contact list (null). ZqQueryContactCatalog finds a contact by id; ZqSetContactInfo and
    // ZqUpdateContactGroupName change nothing here (the test raises the core's events itself).
    struct ContactGroup {
        int32_t id = 0;
        std::wstring name;
    };
    struct ContactRecord {  // every field of _ZqContactCatalog
        std::vector<int32_t> groupIds;
        int32_t contactId = 0;
        std::wstring uri, sid, userId, mobileNo, localName, nickname;
        int32_t relationKind = 2;
        std::wstring impresa;
        int32_t clientType = 0;
        int32_t presence = 0;
        int32_t basicPresence = 0;
        std::wstring presenceDesc;
        int32_t relationStatus = 1;
        int32_t blacklistId = 0;
        uint8_t basicServiceStatus = 1;
        uint8_t carrier = 0;
        uint8_t carrierStatus = 0;
        int32_t scoreLevel = 0;
        uint8_t hasServiceCode = 0;
        uint8_t smsOffline = 0;
    };
    std::optional<std::vector<ContactGroup>> contactGroups;
    std::vector<ContactRecord> contacts;
    // The held record of a contact id; null when none.
    ContactRecord* FindContact(int32_t contactId);

    // Asynchronous contact operations waiting for the test (ZqGetContactInfo, ZqSetContactInfo,
    // ZqUpdateContactGroupName), in the order called; only those that answered 0 wait.
    struct AsyncRequest {
        std::wstring name;
        _ZqAsyncArgs args;
        ZqAsyncCompletion completion;
    };
    std::vector<AsyncRequest> asyncRequests;
    // Completes the oldest waiting request of that export with the result; false when none waits.
    bool CompleteAsync(const std::wstring& name, int32_t result);

    // Personal groups, for every agent. ZqQueryPGroupList hands out pgroups (unset: null); ZqQueryPGroupInfo a
    // group by handle; ZqQueryPGroupMembers the list of pgroupMembers under the group's handle (none: null);
    // ZqQueryPGroupMemberInfo a member of any list by handle. Records are counted as the portraits' are (a free
    // of a pointer not handed out, or freed already, changes nothing and counts in badFrees). ZqOpenPGroup answers Result("ZqOpenPGroup") and logs the handles: "ZqOpenPGroup(1, [3, 4])".
    struct PGroupRecord {  // every field of _ZqPGroupDetail
        int32_t groupHandle = 0;
        uint32_t number = 0;
        std::wstring uri, name, category, tags, introduce, bulletin;
        int32_t portraitCrc = 0, currentMemberCount = 0, knownMemberCount = 0, limitMemberCount = 0;
        uint32_t activity = 0, rank = 0;
        uint8_t groupType = 0, identity = 3, validType = 1, enableMemberInvited = 0, searchable = 1;
        _ZqDateTime createTime{};
    };
    struct PGroupMemberRecord {  // every field of _ZqPGroupMember
        int32_t groupHandle = 0, memberHandle = 0, contactId = 0;
        std::wstring userId, sid, uri, nickname, ovtNickname, displayName;
        uint8_t hasServiceId = 0, stateFlag = 0, identity = 3;
    };
    std::optional<std::vector<PGroupRecord>> pgroups;
    std::map<int32_t, std::vector<PGroupMemberRecord>> pgroupMembers;
    // ZqQueryPGroupCategories hands out these (unset: null): each category's id, text and its sub-categories (id,
    // text), freed with their lists by ZqFreePGroupCategories.
    struct PGroupCategoryRecord {
        std::wstring id, value;
        std::vector<std::pair<std::wstring, std::wstring>> children;
    };
    std::optional<std::vector<PGroupCategoryRecord>> pgroupCategories;
    // ZqQueryPGroupPersonalInfo hands out the user's record of a group (none: null); GetGroupWebsiteUrl a group's
    // address (none: null). ZqFindOrCreateContactByPGMember answers the member's contact id, or its scripted
    // result for a member without one. The group and member actions (ZqQuitPGroup, ZqDeletePGroup,
    // ZqDeletePGroupMember, ZqSetMemberPermission, ZqUpdatePGroupPersonalInfo, ZqApplyJoinPGroup) log their
    // arguments and wait in asyncRequests.
    struct PGroupPersonalRecord {
        int32_t myMemberHandle = 0;
        std::wstring nickname;
        int32_t smsPolicy = 1, msgPolicy = 0;
    };
    std::map<int32_t, PGroupPersonalRecord> pgroupPersonal;
    // ZqCreatePGroup, ZqHandlePGroupJoin, ZqHandlePGroupInvite and ZqInviteFriends log their arguments and wait
    // in asyncRequests too; the portrait bytes of the last create request are kept.
    std::vector<uint8_t> createdPortrait;
    // ZqUpdatePGroupInfo and ZqUpdatePGPortrait log their arguments and wait in asyncRequests; the bytes of the
    // last portrait upload are kept.
    std::vector<uint8_t> updatedPortrait;
    std::map<int32_t, std::wstring> groupWebsites;
    // The service's group directory that the searches page through (ten a page) and their requests, answered by
    // CompleteSearch (the oldest keyword search: its page of the groups whose name holds the keyword) and
    // CompleteSearchById (the oldest number search: the group of that number, or none).
    struct PGroupFound {
        uint32_t number = 0;
        std::wstring name, category, tags;
        uint8_t validType = 1;
        int32_t memberCount = 0, memberLimit = 100;
        std::wstring uri, introduce, portraitUrl;
    };
    std::vector<PGroupFound> directory;
    struct PGroupSearch {
        _ZqAsyncArgs args;
        std::wstring category, keyword;
        int32_t page = 0, number = 0;
        ZqSearchPGroupCompletion completion = nullptr;
        ZqSearchPGroupByIdCompletion byId = nullptr;
    };
    std::vector<PGroupSearch> pgroupSearches;
    bool CompleteSearch();
    bool CompleteSearchById();
    PGroupRecord* FindPGroup(int32_t groupHandle);
    PGroupMemberRecord* FindPGroupMember(int32_t memberHandle);

    // Chats, for every agent (FakeZqConversations.cpp). ZqOpenConversation opens a conversation with one dialog
    // (one contact: the open conversation with that contact when there is one) unless its result is scripted to
    // something other than 0, when it answers 0; the ids count from 0x2001 and 0x1001. ZqCloseConversation
    // forgets it. Sends answer their scripted results. ZqQueryGlobalPermission answers globalPermission (unset:
    // -2); ZqQueryIsShowLastestMessage answers showLatest.
    struct Conversation {
        std::vector<int32_t> contacts;
        int32_t dialog = 0;
    };
    std::map<int32_t, Conversation> conversations;
    int32_t nextConversation = 0x2001, nextDialog = 0x1001;
    // Adds a conversation with a dialog of these participants (as the core does for an incoming chat); the dialog.
    int32_t OpenIncoming(const std::vector<int32_t>& contacts);
    std::optional<_ZqGlobalPermission> globalPermission;
    uint8_t showLatest = 0;
    // ZqQueryIsSaveHistoryMessage answers saveHistory; ZqUpdateLocalConfig logs its arguments, answers its
    // scripted result and, on 0, sets saveHistory (flag 2) and showLatest (flag 4) from their bytes
    // (FakeZqSettings.cpp).
    uint8_t saveHistory = 0;
    // The history the contact queries page through (oldest first), by contact id.
    struct HistoryRow {
        std::wstring senderName;
        int32_t hour = 0, minute = 0;
        int32_t type = 1;  // ZQ_HISTORY_CHAT
        std::wstring text;
    };
    std::map<int32_t, std::vector<HistoryRow>> history;
    struct HistoryRequest {
        _ZqAsyncArgs args;
        int32_t page;
        uint32_t size;
        int32_t contact;
        ZqContactHistoryCompletion completion;
    };
    std::vector<HistoryRequest> historyRequests;
    // Answers the oldest history query with its page (a page below 1 or past the end: the last one); false when
    // none waits.
    bool CompleteHistory();
    struct SmsRequest {
        _ZqAsyncArgs args;
        ZqSendSmsCompletion completion;
    };
    std::vector<SmsRequest> smsRequests;
    bool CompleteSms(int32_t result);

    // File transfers, for every agent (FakeZqFiles.cpp), by id. ZqStartFileSending adds a sending one ("ft-N", the
    // file's size and name) unless its result is scripted; Offer adds a peer's offer. ZqAcceptFileReceiving
    // records the path it was given (answering its scripted result); ZqQueryFileTransferProgress answers progress;
    // ZqQueryFileTransferInfo hands out a copy (counted as the portraits' are).
    struct FileTransfer {
        int32_t direction = 2;  // 1 sending, 2 receiving
        int32_t dialog = 0;
        std::wstring localPath, fileName;
        std::vector<uint8_t> preview;
        uint64_t size = 0, progress = 0;
        std::wstring acceptedPath;
    };
    std::map<std::wstring, FileTransfer> fileTransfers;
    int nextTransfer = 1;
    std::wstring Offer(int32_t dialog, const std::wstring& fileName, uint64_t size,
                       std::vector<uint8_t> preview = {});

    // Voice chats, for every agent (FakeZqIvr.cpp): each voice chat's legs (dialog id, contact), the inviter first.
    // ZqQueryIvrConversationInfo hands out a copy (counted as the portraits' are); the other exports answer their
    // scripted results.
    std::map<int32_t, std::vector<std::pair<int32_t, int32_t>>> ivrConversations;
    int32_t nextIvrConversation = 0x3001, nextIvrDialog = 0x4001;
    // Adds a voice chat with a leg per contact: its id.
    int32_t OpenIvrIncoming(const std::vector<int32_t>& contacts);
    // The contact operations (FakeZqContactOps.cpp). ZqQueryContactInfo hands out a held contact's catalog fields
    // with its profile from profiles (none there: an empty profile). ZqIsKrvnMobileNo answers
    // Result("ZqIsKrvnMobileNo") with the flag 1 unless the number is in nonOperatorNumbers. ZqAddBuddy answers its
    // result (1 for a number the personal record holds) and, with 0, waits in addBuddyRequests. ZqDelContact,
    // ZqDelContactGroup, ZqAddContactGroup, the group moves and ZqHandleContactRequest wait in asyncRequests as
    // ZqGetContactInfo does; ZqBlockContact and ZqInviteUser answer their results. ZuComputeLunar and
    // ZuComputeHoroscope answer lunar and horoscope.
    struct Profile {
        std::wstring name;
        int32_t gender = 0, bloodType = 0;
        int16_t birthYear = 0, birthMonth = 0, birthDay = 0;
        uint8_t birthdayValid = 0;
        std::wstring region1, region2, region3, company, companyWebsite, jobTitle, workEmail;
    };
    std::map<int32_t, Profile> profiles;
    std::set<std::wstring> nonOperatorNumbers;
    struct AddBuddyRequest {
        _ZqAsyncArgs args;
        ZqAddBuddyCompletion completion;
    };
    std::vector<AddBuddyRequest> addBuddyRequests;
    // Completes the oldest add request with the result; false when none waits.
    bool CompleteAddBuddy(int32_t result);
    int32_t lunar = 0, horoscope = 0;

    // The settings exports (FakeZqSettings.cpp). ZqSetPersonalInfo, ZqUpdatePortrait and ZqUpdateCustomConfig log
    // their arguments, keep them below and wait in asyncRequests; ZqQueryDefaultGlobalPermission answers
    // defaultPermission; the other queries hand out these (unset: null), counted as the portraits' are.
    _ZqGlobalPermission defaultPermission{1, 0, 0, 0, 2, 1, 2};
    std::optional<std::vector<std::pair<int32_t, int32_t>>> scoreConfig;  // level, score
    std::optional<std::vector<std::pair<int32_t, std::wstring>>> customPresences;
    std::optional<std::vector<std::wstring>> moodPhrases;  // ZqQueryImpresaListConfig, in order
    struct AwayConfig {
        uint8_t awayOnScreenSaver = 0, busyOnFullScreen = 0, messageToSms = 0, autoReplyEnabled = 0;
        int32_t autoReplyIndex = 0;
        std::vector<std::wstring> autoReplies;  // at most five handed out
        uint8_t awayOnIdle = 0;
        int32_t awayOnIdleMinutes = 0;
    };
    std::optional<AwayConfig> awayConfig;
    struct PersonalUpdate {
        intptr_t context = 0;
        int32_t mask = 0, smsOnlineHours = 0;
        _ZqGlobalPermission permission{};
        std::wstring nickname, impresa, name, company, companyWebsite, jobTitle, workEmail, workPhone;
        int32_t gender = 0, bloodType = 0;
        int16_t birthYear = 0, birthMonth = 0, birthDay = 0;
        uint8_t birthdayValid = 0, saveDivoMsg = 0;
    };
    std::vector<PersonalUpdate> personalUpdates;
    std::vector<std::vector<uint8_t>> uploadedPortraits;
    struct CustomConfigUpdate {
        int32_t mask = 0, useProfileRegion = 0;
        bool regionTexts = false;  // any region text pointer set
        AwayConfig away;
        std::vector<std::pair<int32_t, std::wstring>> presences;
        bool presenceArray = false;  // the array pointer was set
    };
    std::vector<CustomConfigUpdate> customConfigUpdates;
    // ZqQuerySmsPresence answers smsOnlineHours.
    int32_t smsOnlineHours = 0;
    // The proxy (FakeZqSettings.cpp): ZqUpdateHttpProxy logs its arguments but the password, answers its result
    // and, on 0, keeps them; ZqQueryHttpProxy hands out a copy (unset: null); ZqTestProxy logs its arguments but
    // the password and answers its result; ZqRegisterHandlers adds a function once; ReportProxyStep calls each.
    // ZqRemoveFromAccountsPersistence logs its key and answers its result.
    struct HttpProxy {
        int32_t type = 0;
        std::wstring address, user, password;
    };
    std::optional<HttpProxy> httpProxy;
    std::vector<ZqTestProxyHandler> proxyHandlers;
    void ReportProxyStep(int32_t step, int32_t result) const {
        for (ZqTestProxyHandler handler : proxyHandlers) handler(_ZqTestProxyInfo{step, result});
    }

    // The tables an agent registered; null when it registered none.
    const _ZqSessionEventHandlers* Session(int32_t agent) const;
    const _ZqPGroupEventHandlers* PGroup(int32_t agent) const;

private:
    std::vector<std::wstring> m_lines;
    std::map<std::string, int32_t> m_results;
};

}  // namespace quillo::test

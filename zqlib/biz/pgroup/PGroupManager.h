// CPGroupManager: the personal-group manager of one agent. The facade is what the exported interface and the other
// managers call (lookups, member lists, the group commands); CPGroupManagerImpl holds the model (the user's groups
// with their members, topics, categories and recommended groups, the versions, the subscription dialog and the
// timers) and the eighteen signals the event bridge connects to. After every login the model is fetched again from
// the service; nothing of it is stored. Every group command is one QLP "S" request with a command name (N) and an
// XML body, answered on the host thread through the agent's session held weakly; each completion runs once. The
// whole manager stays idle unless the process feature flags have bit 0x10000. Host thread only; no locks.
#pragma once

#include <boost/function.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zqlib/biz/contact/ContactCollection.h"
#include "zqlib/biz/core/AsyncResult.h"
#include "zqlib/biz/core/BizManager.h"
#include "zqlib/biz/pgroup/PGroupEntities.h"
#include "zqlib/protocol/qlp/QlpConnection.h"
#include "zqlib/sys/util/ZqDateTime.h"

namespace zqsys {
namespace xml {
class CXmlDocument;
class CXmlElement;
}  // namespace xml
}  // namespace zqsys

namespace zqprotocol {
namespace web {
struct THttpResponseResult;
}
}  // namespace zqprotocol

namespace zqbiz {

class CImDialog;
class CImMessage;
class CMessage;
class CPGroupManager;
class CUser;
struct TLogonStatusChangedArgs;

// The completion that nobody waits for.
const AsyncCompletion& PGroupNoopCompletion();

// The process feature bit that switches personal groups on.
inline constexpr uint32_t kPGroupFeatureFlag = 0x10000;

// One personal-group command: its name (the N header), result base B (50,000,000 + N * 10,000 + 2,000), log
// sub-category and the log texts for an exception while a 200 body is read and for an unknown package kind.
struct TPGroupCommand {
    const wchar_t* event;
    int32_t base;
    const wchar_t* subCategory;
    const wchar_t* exceptionText;
    const wchar_t* otherKindText;
};

inline constexpr TPGroupCommand kPGGetGroupList{L"PGGetGroupList", 50012000, L"Biz.PersonalGroup.GetGroupList",
                                                L"系统异常", L"未知通信错误"};
inline constexpr TPGroupCommand kPGGetGroupInfo{L"PGGetGroupInfo", 50032000, L"Biz.PersonalGroup.GetGroupInfo",
                                                L"系统错误", L"未知通信错误"};
inline constexpr TPGroupCommand kPGGetPersonalInfo{L"PGGetPersonalInfo", 50142000,
                                                   L"Biz.PersonalGroup.GetPersonalInfo", L"系统错误", L"未知通信错误"};
inline constexpr TPGroupCommand kPGSetPresence{L"PGSetPresence", 50172000, L"Biz.PersonalGroup.SetPresence", L"系统错误",
                                               L"未知通信错误"};
inline constexpr TPGroupCommand kPGUpdatePersonalInfo{L"PGUpdatePersonalInfo", 50132000,
                                                      L"Biz.PersonalGroup.UpdatePersonalInfo", L"系统错误", L"未知错误"};
inline constexpr TPGroupCommand kPGGetGroupTopic{L"PGGetGroupTopic", 50242000, L"Biz.PersonalGroup.GetGroupTopic",
                                                 L"系统错误", L"未知错误"};
// Logged under the topic command's sub-category.
inline constexpr TPGroupCommand kPGGetRecommendGroup{L"PGGetRecommendGroup", 50252000, L"Biz.PersonalGroup.GetGroupTopic",
                                                     L"系统错误", L"未知错误"};
inline constexpr TPGroupCommand kPGGetGroupMembers{L"PGGetGroupMembers", 50162000, L"Biz.PersonalGroup.GetMemberList",
                                                   L"系统错误", L"未知错误"};
inline constexpr TPGroupCommand kPGSearchGroup{L"PGSearchGroup", 50042000, L"Biz.PersonalGroup.Search", L"系统错误",
                                              L"未知错误"};
inline constexpr TPGroupCommand kPGHandleInviteJoinGroup{L"PGHandleInviteJoinGroup", 50022000,
                                                         L"Biz.PersonalGroup.HandleGroupInvite", L"系统错误", L"未知错误"};
inline constexpr TPGroupCommand kPGApplyGroup{L"PGApplyGroup", 50082000, L"Biz.PersonalGroup.ApplyJoin", L"系统错误",
                                             L"未知错误"};
// The log of a repeated application's answer (202).
inline constexpr TPGroupCommand kPGApplyGroupAgain{L"PGApplyGroup", 50082000, L"Biz.PersonalGroup.ApplyJoinAgain",
                                                  L"系统错误", L"未知错误"};
inline constexpr TPGroupCommand kPGCancelApplication{L"PGCancelApplication", 50102000, L"Biz.PersonalGroup.UndoApply",
                                                     L"系统错误", L"未知错误"};
inline constexpr TPGroupCommand kPGQuitGroup{L"PGQuitGroup", 50122000, L"Biz.PersonalGroup.ExitGroup", L"系统",
                                             L"未知错误"};
inline constexpr TPGroupCommand kPGCreateGroup{L"PGCreateGroup", 50062000, L"Biz.PersonalGroup.Create", L"系统错误",
                                              L"未知错误"};
inline constexpr TPGroupCommand kPGInviteJoinGroup{L"PGInviteJoinGroup", 50182000, L"Biz.PersonalGroup.InviteFriends",
                                                  L"系统错误", L"未知错误"};
inline constexpr TPGroupCommand kPGUpdateGroupInfo{L"PGUpdateGroupInfo", 50192000,
                                                  L"Biz.PersonalGroup.UpdateGroupInfo", L"系统错误", L"未知错误"};
inline constexpr TPGroupCommand kPGSetMemberPermission{L"PGSetMemberPermission", 50202000,
                                                      L"Biz.PersonalGroup.SetMemberPermission", L"系统错误", L"未知错误"};
inline constexpr TPGroupCommand kPGHandleApplication{L"PGHandleApplication", 50212000,
                                                    L"Biz.PersonalGroup.HandleGroupJoin", L"系统错误", L"未知错误"};
inline constexpr TPGroupCommand kPGDeleteGroupMember{L"PGDeleteGroupMember", 50222000, L"Biz.PersonalGroup.DeleteMember",
                                                    L"系统错误", L"未知错误"};
inline constexpr TPGroupCommand kPGDeleteGroup{L"PGDeleteGroup", 50232000, L"Biz.PersonalGroup.DeleteGroup", L"系统错误",
                                              L"未知错误"};
inline constexpr TPGroupCommand kPGApproveInviteJoin{L"PGApproveInviteJoin", 50262000,
                                                    L"Biz.PersonalGroup.ApproveInviteJoin", L"系统错误", L"未知错误"};

// Group-list load status and the statuses LoadStatusChanged reports.
enum EPGroupLoadStatus : int32_t {
    PGroupLoadNone = 0,
    PGroupLoadGroupList = 1,
    PGroupLoadMemberList = 2,
    PGroupLoadRecommended = 4,
    PGroupLoadCategories = 5,
    PGroupLoadFailed = 6,
};

// Kinds of MemberModified.
enum : int32_t {
    PGroupMemberJoined = 1,
    PGroupMemberLeft = 2,
    PGroupMemberRemoved = 3,
};

// Kinds of GroupModified.
enum : int32_t {
    PGroupModifiedAdded = 1,    // joined or added
    PGroupModifiedDeleted = 2,  // deleted by the service
    PGroupModifiedRemoved = 3,  // removed by the user's own action
    PGroupModifiedKicked = 4,   // the user was removed
    PGroupModifiedCreated = 5,
};

// Flags of GroupChanged.
enum : int32_t {
    PGroupChangedIdentity = 16,    // the own identity changed by a repeated application
    PGroupChangedOwnIdentity = 32,  // the own identity changed by a notice
    PGroupChangedAttributes = 17,  // attributes or personal settings re-read
    PGroupChangedPortrait = 25,    // the same with a new portrait CRC
};

// Change kinds of MembersChanged.
enum : int32_t {
    PGroupMemberIdentity = 1,
    PGroupMemberData = 2,
    PGroupMemberBlocked = 4,
    PGroupMemberPresence = 8,
};

// One entry of MembersChanged: member local id and change kind (1 identity, 2 member data, 4 blocked, 8 presence).
struct TPGroupMemberChange {
    int32_t memberId = 0;
    int32_t kind = 0;
};

// The records of the notification signals.
// An invitation to a group: the group's local id and the inviter's contact id.
struct TPGroupInviteArgs {
    int32_t groupId = 0;
    int32_t inviterContactId = 0;
};
// The outcome of the user's application: result 1 approved, 2 refused.
struct TPGroupApproveResultArgs {
    int32_t groupId = 0;
    int32_t result = 0;
    std::wstring approverNickname;
    std::wstring note;
};
// An application to a group of the user: the applicant's member record and note.
struct TPGroupApplicationArgs {
    int32_t groupId = 0;
    int32_t memberId = 0;
    std::wstring note;
};
// A member's account being destroyed: member 0 when the list does not hold it; both times in local time.
struct TPGroupMemberDestroyedArgs {
    int32_t groupId = 0;
    int32_t memberId = 0;
    _ZqDateTime beginTime{};
    _ZqDateTime destroyTime{};
    uint8_t reason = 0;
};
// Invitations a member issued that wait for the user's approval; the advice is 0 until the host answers.
struct TPGroupApproveInviteJoinArgs {
    int32_t groupId = 0;
    int32_t inviterId = 0;
    std::vector<int32_t> contactIds;
    int32_t count = 0;
    int32_t advice = 0;
    std::wstring remark;
};
struct TPGroupApproveInviteJoinResultArgs {
    int32_t groupId = 0;
    int32_t result = 0;
    std::wstring note;
};
struct TPGroupInviteJoinResultArgs {
    int32_t groupId = 0;
    int32_t memberId = 0;
};
// One invitation that failed: invitee URI, status code, group URI.
struct TPGroupInviteFailure {
    std::wstring inviteeUri;
    std::wstring statusCode;
    std::wstring groupUri;
};

// What a member-list answer is read with: the caller's completion, the group asked for and its member-list
// state before the request (an unchanged list gets it back).
struct MemberListContext {
    AsyncCompletion completion;
    CPersonalGroupPtr group;
    int32_t previousState = 0;
};

// What a group search found: the page size and group count the service gives, and the groups (outside the
// group list, local id 0).
struct PGroupSearchResult {
    int32_t pageSize = 0;
    int32_t groupCount = 0;
    PersonalGroups groups;
};
using SearchCompletion = boost::function<void(const CAsyncResult&, const PGroupSearchResult&)>;

// The arguments of a new group. An absent introduce or bulletin goes out empty, an empty one is left out; an
// absent or empty category or tags text is left out.
struct PGroupCreateArgs {
    std::wstring name;
    std::optional<std::wstring> category;
    std::optional<std::wstring> tags;
    std::optional<std::wstring> introduce;
    std::optional<std::wstring> bulletin;
    int8_t joinApprovalType = 0;
    bool searchable = true;
    std::string portrait;  // the image bytes; empty for none
};
// The created group may be empty (an answer without one): callers check it.
using CreateCompletion = boost::function<void(const CAsyncResult&, const CPersonalGroupPtr&)>;

// The decimal number at the start of the text (white space skipped); 0 when none can be read.
int32_t WStringToInt(const std::wstring& text);

class CPGroupManagerImpl : public biz_manager_impl_base<CPGroupManager> {
  public:
    // The signals, in this order.
    boost::signals2::signal<void(int32_t group, int32_t member, int32_t kind)> MemberModified;
    boost::signals2::signal<void(int32_t group, int32_t kind)> GroupModified;
    boost::signals2::signal<void(const TPGroupMemberChange* entries, int32_t count)> MembersChanged;
    boost::signals2::signal<void(int32_t group, int32_t flags)> GroupChanged;
    boost::signals2::signal<void(int32_t group, int32_t member)> MemberRelived;
    boost::signals2::signal<void(int32_t group)> JoinPending;
    boost::signals2::signal<void(const TPGroupInviteArgs&)> InviteReceived;
    boost::signals2::signal<void(const TPGroupApproveResultArgs&)> ApproveResultReceived;
    boost::signals2::signal<void(const TPGroupApplicationArgs&)> ApplicationReceived;
    boost::signals2::signal<void(const TPGroupMemberDestroyedArgs&)> MemberDestroyed;
    boost::signals2::signal<void(int32_t group, int32_t status)> LoadStatusChanged;
    boost::signals2::signal<void(int32_t group)> TopicNotice;
    boost::signals2::signal<void(const TPGroupApproveInviteJoinArgs&)> ApproveInviteJoinRequested;
    boost::signals2::signal<void(const std::vector<TPGroupInviteFailure>&)> InviteFriendsFailed;
    boost::signals2::signal<void(const TPGroupApproveInviteJoinResultArgs&)> ApproveInviteJoinResult;
    boost::signals2::signal<void(const TPGroupInviteJoinResultArgs&)> InviteJoinResult;
    boost::signals2::signal<void(const std::shared_ptr<CImDialog>&, const std::shared_ptr<CImMessage>&)>
        GroupMessageReceived;
    boost::signals2::signal<void(const std::shared_ptr<CImDialog>&, const std::shared_ptr<CImMessage>&,
                                 const std::wstring& reason)>
        GroupMessageSendFailed;

    std::wstring categoriesVersion;
    std::vector<CPGroupCategoryPtr> categories;
    PersonalGroups groups;  // the user's group list in the order the groups entered it
    int32_t subscriptionCallId = 0;
    int32_t subscriptionCSeq = 1;
    bool keepAliveArmed = false;
    int32_t loadStatus = PGroupLoadNone;
    std::vector<std::wstring> deletedGroupUris;
    std::wstring topicListVersion;
    int32_t topicMaxCount = 0;
    std::vector<CPGroupTopicPtr> topics;
    PersonalGroups recommendedGroups;
    std::wstring groupListVersion;
    uint32_t keepAliveTimer = 0;
    int32_t nextLocalId = 1;
    std::map<int32_t, std::string> pendingPortraits;  // group local id -> portrait bytes awaiting the upload address
    uint32_t presenceTimer = 0;  // the one-minute presence timer of the last login; 0 when none

    boost::signals2::scoped_connection loginLink;
    boost::signals2::scoped_connection requestLink;
    boost::signals2::scoped_connection userLink;
    boost::signals2::scoped_connection contactsLink;

    // Model.
    // Gives the group the next local id (when it has none) and appends it to the group list.
    void AddGroup(const CPersonalGroupPtr& group);
    // Gives the member the next local id (when it has none) and appends it to the group's member list.
    void AddMember(const CPersonalGroupPtr& group, const CPGroupMemberPtr& member);
    int32_t TakeLocalId() { return nextLocalId++; }
    // Empties every group's member list (state 0), then the group list; local ids are never reused.
    void ClearGroups();
    CPersonalGroupPtr FindGroupById(int32_t localId) const;
    bool FindGroupByUri(const std::wstring& uri, CPersonalGroupPtr& group) const;
    CPersonalGroupPtr GetGroupByUri(const std::wstring& uri) const;
    CPGroupMemberPtr FindMemberById(int32_t localId) const;
    // The group's member with that URI, made (next local id, appended) when missing; empty without the group.
    CPGroupMemberPtr FindOrCreateMember(int32_t groupLocalId, const std::wstring& uri);
    const std::shared_ptr<CUser>& GetCurrentUser() const;
    bool IsLoggedIn() const;

    // Start and teardown.
    void Initialize();
    void Uninitialize();
    void OnLoginStateChanged(const TLogonStatusChangedArgs& args);
    void AsyncDoAfterLogin();

    // The group list, group information and personal settings.
    void GetGroupList();
    void OnGetGroupListResponse(const zqprotocol::qlp::TUplinkQlpPackage& package, const AsyncCompletion& completion);
    void ParseGroupList(const zqsys::xml::CXmlElement* groupList);
    void OnGroupListLoaded();
    void GetGroupInfo(const PersonalGroups& groups, const AsyncCompletion& completion);
    void GetGroupInfo(const CPersonalGroupPtr& group, const AsyncCompletion& completion) {
        GetGroupInfo(PersonalGroups{group}, completion);
    }
    bool ParseGroupInfoResults(const zqsys::xml::CXmlElement* groupsElement);
    void ParseGroupAttributes(const CPersonalGroupPtr& group, const zqsys::xml::CXmlElement* element,
                              bool readPersonalSettings);
    void UploadPendingPortrait(int32_t groupLocalId);
    void GetPersonalInfo(const PersonalGroups& groups, const AsyncCompletion& completion);
    void GetPersonalInfo(const CPersonalGroupPtr& group, const AsyncCompletion& completion) {
        GetPersonalInfo(PersonalGroups{group}, completion);
    }
    void ParsePersonalInfoResults(const zqsys::xml::CXmlElement* results);
    void ParsePersonalProperties(const CPersonalGroupPtr& group, const zqsys::xml::CXmlElement* element);
    void LoadMemberList(const AsyncCompletion& completion, const CPersonalGroupPtr& group) {
        GetGroupMembers(completion, group);
    }

    // Presence: the subscription dialog and its keep-alive, presence in groups, the service's group notices.
    void OnGroupEvent(const zqprotocol::qlp::TDownlinkQlpPackage& package);
    void DispatchGroupEvent(const std::wstring& type, const zqsys::xml::CXmlElement* event);
    void SubscribePresence(const PersonalGroups& groups, bool allMemberAttributes);
    void OnSubscribeResponse(const zqprotocol::qlp::TUplinkQlpPackage& package);
    // Stores the "status-code" of each group element whose group the list holds (others are skipped).
    void ApplyGroupStatusCodes(const zqsys::xml::CXmlElement* groupsElement);
    // Logs a failed or unreadable (un)subscription answer under log; a 200 answer applies its groups' status codes
    // and gives true.
    bool ApplySubscriptionAnswer(const zqprotocol::qlp::TUplinkQlpPackage& package, const wchar_t* log,
                                 const wchar_t* unknown, const wchar_t* unknownDetail);
    void KeepSubscribe_Tick();
    // Removes the keep-alive and the one-minute presence timer of an earlier login.
    void RemoveLoginTimers();
    void SetPresence(const PersonalGroups& groups, const std::wstring& value, const AsyncCompletion& completion);
    void ParseSetPresenceResults(const zqsys::xml::CXmlElement* results);
    // Sets the member's online flag and keeps the group's online count (never below 0).
    static void SetMemberOnline(CPersonalGroup& group, CPGroupMember& member, bool online);
    void OnUserInfoChanged(uint8_t flags);
    void OnContactsChanged(const ContactInfoChanges& changes);
    // Readers of the membership, approval, account and topic notices.
    void OnInviteJoinGroupEvent(const zqsys::xml::CXmlElement* event);
    void OnExitGroupEvent(const zqsys::xml::CXmlElement* event);
    void OnApproveResultEvent(const zqsys::xml::CXmlElement* event);
    void OnGroupDeletedEvent(const zqsys::xml::CXmlElement* event);
    void OnDeleteMemberEvent(const zqsys::xml::CXmlElement* event);
    void OnApplyGroupEvent(const zqsys::xml::CXmlElement* event);
    void OnJoinGroupEvent(const zqsys::xml::CXmlElement* event);
    void OnMemberDestroyedEvent(const zqsys::xml::CXmlElement* event);
    void OnPresenceChangedEvent(const zqsys::xml::CXmlElement* event);
    void OnMemberUriChangedEvent(const zqsys::xml::CXmlElement* event);
    void OnMemberReliveEvent(const zqsys::xml::CXmlElement* event);
    void OnPermissionChangedEvent(const zqsys::xml::CXmlElement* event);
    void OnGroupInfoEvent(const zqsys::xml::CXmlElement* event);
    void OnSubscribeResultEvent(const zqsys::xml::CXmlElement* event);
    void OnGroupTopicEvent(const zqsys::xml::CXmlElement* event);
    void OnApproveInviteJoinEvent(const zqsys::xml::CXmlElement* event);
    void OnApproveInviteJoinResultEvent(const zqsys::xml::CXmlElement* event);
    void OnInviteJoinResultEvent(const zqsys::xml::CXmlElement* event);
    // The part of a join notice that names the user: the own identity follows the notice (1 to 5 as sent, anything
    // else 3).
    void OnSelfJoinedGroup(const std::wstring& uri, const std::wstring& name, int32_t identity);
    // A group the list does not hold, entered only long enough to raise GroupModified (its new id, kind).
    void AnnounceGoneGroup(const std::wstring& uri, const std::wstring& name, int32_t kind);
    const std::wstring& OwnUri() const;
    // Adds, changes or (deleted 1) removes one topic of the map.
    void ParseGroupTopic(const zqsys::xml::CXmlElement* topic, std::map<std::wstring, CPGroupTopicPtr>& topics,
                         int32_t deleted, int32_t recommendType);

    // Categories (fetched at every login), search and the answer to an invitation.
    void LoadCategories();
    void GetGroupCategorys();
    void OnGetGroupCategorysResponse(const zqprotocol::web::THttpResponseResult& answer);
    // Replaces the tree with the answer's two levels (deeper ones are not read).
    void ParseCategories(const zqsys::xml::CXmlElement* tree);
    void SearchGroupById(int32_t number, const SearchCompletion& completion);
    // The second text is accepted and not sent; each condition goes out only when set.
    void SearchGroup(const std::wstring& category, const std::wstring& second, const std::wstring& keywords,
                     uint32_t pageNo, const SearchCompletion& completion);
    void OnSearchGroupResponse(const zqprotocol::qlp::TUplinkQlpPackage& package, const SearchCompletion& completion);
    void ParseSearchResults(const zqsys::xml::CXmlElement* results, PGroupSearchResult& found);
    // Sends nothing and completes with 50022012 while the user's display name is empty.
    void HandleInviteJoinGroup(const std::wstring& groupUri, bool accept, const AsyncCompletion& completion);
    void OnHandleInviteJoinGroupResponse(const zqprotocol::qlp::TUplinkQlpPackage& package,
                                         const AsyncCompletion& completion);

    // The own membership: applying, withdrawing an application, leaving.
    // Sends nothing and completes with 50082012 while the user's display name is empty.
    void ApplyGroup(const AsyncCompletion& completion, const std::wstring& uri, const std::wstring& name,
                    const std::wstring& description);
    void OnApplyGroupResponse(const zqprotocol::qlp::TUplinkQlpPackage& package, const AsyncCompletion& completion,
                              const std::wstring& name);
    void OnApplyAccepted(const zqsys::xml::CXmlElement* result, const std::wstring& name);
    void OnApplyRepeated(const zqsys::xml::CXmlElement* result);
    void CancelApplication(const AsyncCompletion& completion, const CPersonalGroupPtr& group);
    void OnCancelApplicationResponse(const zqprotocol::qlp::TUplinkQlpPackage& package,
                                     const AsyncCompletion& completion);
    // The application's status; a withdrawn one (200) takes its group out of the list.
    int32_t ParseCancelApplication(const zqsys::xml::CXmlElement* results);
    // Without a group completes at once with B + 404. The leave notice is written when the answer is 200.
    void QuitGroup(const AsyncCompletion& completion, const CPersonalGroupPtr& group);
    void OnQuitGroupResponse(const zqprotocol::qlp::TUplinkQlpPackage& package, const AsyncCompletion& completion,
                             const CPersonalGroupPtr& group);
    void ParseQuitGroup(const zqsys::xml::CXmlElement* results);
    // Takes that group object out of the list.
    void RemoveGroup(const CPersonalGroupPtr& group);
    // "400", or "0" while the user's own basic presence is 1 (away).
    std::wstring OwnGroupPresence() const;

    // Administration. Commands on a member or group that does not resolve complete at once with B + 404 and send
    // nothing.
    // The invitation notice names the invitees the service took (none: no notice); when it took none, the code is
    // B + the first failing status.
    void InviteFriends(const std::wstring& remark, const AsyncCompletion& completion,
                       const std::vector<CContactPtr>& invitees, const CPersonalGroupPtr& group);
    void OnInviteFriendsResponse(const zqprotocol::qlp::TUplinkQlpPackage& package, const AsyncCompletion& completion,
                                 const std::vector<CContactPtr>& invitees, const CPersonalGroupPtr& group);
    void SaveInvitationNotice(const std::vector<CContactPtr>& invitees, const CPersonalGroup& group);
    // record: the group's URI with the new values.
    void UpdateGroupInfo(const AsyncCompletion& completion, const CPersonalGroup& record);
    void ParseUpdatedGroupInfo(const zqsys::xml::CXmlElement* results);
    void SetMemberPermission(const std::wstring& permission, const AsyncCompletion& completion,
                             const CPGroupMemberPtr& member);
    void ParseMemberPermission(const zqsys::xml::CXmlElement* results);
    void HandleApplication(const std::wstring& groupUri, const std::wstring& applicantUri, const std::wstring& advice,
                           const AsyncCompletion& completion);
    static int32_t GetAuthorizeStatus(const zqsys::xml::CXmlElement* authorizes);
    void DeleteGroupMember(const AsyncCompletion& completion, const CPGroupMemberPtr& member);
    int32_t ParseDeletedMember(const zqsys::xml::CXmlElement* results);
    void DeleteGroup(const AsyncCompletion& completion, const CPersonalGroupPtr& group);
    void ParseDeletedGroup(const zqsys::xml::CXmlElement* results);
    // Contact ids that name no contact are left out.
    void ApproveInviteJoin(const AsyncCompletion& completion, int32_t groupId, int32_t inviterId,
                           const int32_t* contactIds, int32_t count, int32_t advice, const std::wstring& remark);

    // Creating a group.
    void CreateGroup(const PGroupCreateArgs& args, const CreateCompletion& completion);
    void OnCreateGroupResponse(const zqprotocol::qlp::TUplinkQlpPackage& package, const std::string& portrait,
                               const CreateCompletion& completion, const std::wstring& name);
    // The new group, never empty: without a group element it has an empty URI and stays out of the list.
    CPersonalGroupPtr ParseCreatedGroup(const zqsys::xml::CXmlElement* results, const std::string& portrait);
    void OnCreatedGroupInfo(const CPersonalGroupPtr& group, const std::string& portrait);

    // History notices: saved only while the user keeps a history; the id is the digest of the text and the local
    // time. The message saved, or empty.
    bool SavesHistory() const;
    // The sender is the user unless given.
    std::shared_ptr<CMessage> SaveNotice(int32_t kind, const std::wstring& text, const std::wstring& extension,
                                         const std::vector<CParticipantPtr>& participants = {},
                                         const CParticipantPtr& sender = nullptr);
    // "name(number)".
    static std::wstring GroupNameAndNumber(const CPersonalGroup& group);

    // Settings, topics, recommended groups, the end of a subscription and the member-list request.
    // settings: a copy of the group with the new nickname, message policy and client flags; smsReceivePolicy as the
    // host gives it (2 goes out as "2", anything else as "1").
    void UpdatePersonalInfo(const CPersonalGroup& settings, int32_t smsReceivePolicy, const AsyncCompletion& completion);
    void OnUpdatePersonalInfoResponse(const zqprotocol::qlp::TUplinkQlpPackage& package,
                                      const AsyncCompletion& completion);
    int32_t ParseUpdatePersonalInfo(const zqsys::xml::CXmlElement* results);
    // "<EnableDivoConversation>1|0</EnableDivoConversation><ShowGroupTopicNotify>1|0</ShowGroupTopicNotify>".
    static std::wstring ClientDataText(const CPersonalGroup& settings);
    void GetGroupTopic(const std::wstring& version, const AsyncCompletion& completion);
    void GetRecommendGroup();
    void OnGetRecommendGroupResponse(const zqprotocol::qlp::TUplinkQlpPackage& package,
                                     const AsyncCompletion& completion);
    void UnsubscribePresence(const PersonalGroups& groups);
    void OnUnsubscribeResponse(const zqprotocol::qlp::TUplinkQlpPackage& package);
    void GetGroupMembers(const AsyncCompletion& completion, const CPersonalGroupPtr& group);

    // Member lists.
    void OnGetGroupMembersResponse(const zqprotocol::qlp::TUplinkQlpPackage& package, const MemberListContext& context);
    // Reads one group element; the group of the model it names (empty when none). unchanged: the answer kept the
    // versions the group holds.
    CPersonalGroupPtr ParseMemberList(const zqsys::xml::CXmlElement* group, bool& unchanged);
    void ReadMemberRecord(const CPGroupMemberPtr& member, const zqsys::xml::CXmlElement* element);
    void DeliverHeldGroupMessages(const CPersonalGroupPtr& group);
    // Raises GroupMessageReceived for a message of the group's conversation, its sender shown under its nickname
    // in the group (else its platform nickname).
    void DeliverGroupMessage(const CPersonalGroupPtr& group, const std::shared_ptr<CImDialog>& dialog,
                             const std::shared_ptr<CImMessage>& message);

    // Group conversations and group messages.
    void OpenGroupConversations(const PersonalGroups& groups);
    void OpenGroupConversation(const CPersonalGroupPtr& group) { OpenGroupConversations(PersonalGroups{group}); }
    void CloseGroupConversation(const CPersonalGroupPtr& group);
    // Sends text into the group's conversation (opened for a signed-in member without one); whether it went out.
    bool SendGroupImMessage(int32_t groupLocalId, const std::wstring& text, int32_t contentType);

    // The command pattern: a reader of the 200 answer's body (throws when the body cannot be read).
    using BodyReader = boost::function<void(CPGroupManagerImpl&, const zqsys::xml::CXmlDocument&)>;
    // The reader that hands the body's "results" element, when there is one, to parse.
    static BodyReader ResultsReader(void (CPGroupManagerImpl::*parse)(const zqsys::xml::CXmlElement*));
    using CommandHandler = boost::function<void(CPGroupManagerImpl&, const zqprotocol::qlp::TUplinkQlpPackage&)>;
    // Sends the command's request ("S", or method) with the body; the handler runs once with the outcome.
    void SendCommand(const TPGroupCommand& command, const std::wstring& body, const CommandHandler& handler);
    // Sends the command; the answer's code (read by reader for a 200) goes to the completion, once.
    void SendCommand(const TPGroupCommand& command, const std::wstring& body, const BodyReader& reader,
                     const AsyncCompletion& completion);
    // The result code of an outcome whose 200 body is not read (0 for a 200).
    static int32_t StatusCode(const TPGroupCommand& command, const zqprotocol::qlp::TUplinkQlpPackage& package,
                              CPGroupManagerImpl& impl);
    // The result code of an outcome; for a 200 the reader runs on the body and its exception gives B + 1. Logs the
    // command's texts.
    static int32_t CommandCode(const TPGroupCommand& command, const zqprotocol::qlp::TUplinkQlpPackage& package,
                               const BodyReader& reader, CPGroupManagerImpl& impl);
};

class CPGroupManager : public biz_manager_base<CPGroupManager, CPGroupManagerImpl> {
  public:
    using biz_manager_base::biz_manager_base;

    void Initialize() { m_impl->Initialize(); }
    void Uninitialize() { m_impl->Uninitialize(); }

    CPersonalGroupPtr FindGroupById(int32_t localId) const { return m_impl->FindGroupById(localId); }
    // The first group whose URI text equals uri exactly; empty when none.
    CPersonalGroupPtr FindGroupByUri(const std::wstring& uri) const { return m_impl->GetGroupByUri(uri); }
    CPGroupMemberPtr FindMemberById(int32_t localId) const { return m_impl->FindMemberById(localId); }
    // Enters a group into the model (next local id, appended to the list).
    void AddGroup(const CPersonalGroupPtr& group) { m_impl->AddGroup(group); }
    // Requests the group's member list (used when a group message arrives before it).
    void EnsureMemberList(const CPersonalGroupPtr& group, const AsyncCompletion& completion) {
        m_impl->LoadMemberList(completion, group);
    }
    void EnsureMemberList(const AsyncCompletion& completion, const CPersonalGroupPtr& group) {
        m_impl->LoadMemberList(completion, group);
    }
    // Requests the member list of each group with the no-op completion.
    void OpenGroup(const PersonalGroups& groups) {
        for (const CPersonalGroupPtr& group : groups) m_impl->GetGroupMembers(PGroupNoopCompletion(), group);
    }
    // Toggles the member's blocked flag and raises MembersChanged (member, 4); nothing is sent.
    void SetMemberBlock(const CPGroupMemberPtr& member);
    void ApplyJoinGroup(const AsyncCompletion& completion, const std::wstring& uri, const std::wstring& name,
                        const std::wstring& description) {
        m_impl->ApplyGroup(completion, uri, name, description);
    }
    void CancelApplyJoinGroup(const AsyncCompletion& completion, const CPersonalGroupPtr& group) {
        m_impl->CancelApplication(completion, group);
    }
    void QuitGroup(const AsyncCompletion& completion, const CPersonalGroupPtr& group) {
        m_impl->QuitGroup(completion, group);
    }
    void CreateGroup(const PGroupCreateArgs& args, const CreateCompletion& completion) {
        m_impl->CreateGroup(args, completion);
    }
    void InviteFriends(const std::wstring& remark, const AsyncCompletion& completion,
                       const std::vector<CContactPtr>& invitees, const CPersonalGroupPtr& group) {
        m_impl->InviteFriends(remark, completion, invitees, group);
    }
    void SetMemberPermission(const std::wstring& permission, const AsyncCompletion& completion,
                             const CPGroupMemberPtr& member) {
        m_impl->SetMemberPermission(permission, completion, member);
    }
    void HandleGroupJoin(const std::wstring& groupUri, const std::wstring& applicantUri, const std::wstring& advice,
                         const AsyncCompletion& completion) {
        m_impl->HandleApplication(groupUri, applicantUri, advice, completion);
    }
    void DeleteGroupMember(const AsyncCompletion& completion, const CPGroupMemberPtr& member) {
        m_impl->DeleteGroupMember(completion, member);
    }
    void DeleteGroup(const AsyncCompletion& completion, const CPersonalGroupPtr& group) {
        m_impl->DeleteGroup(completion, group);
    }
    void ApproveInviteJoin(const AsyncCompletion& completion, int32_t groupId, int32_t inviterId,
                           const int32_t* contactIds, int32_t count, int32_t advice, const std::wstring& remark) {
        m_impl->ApproveInviteJoin(completion, groupId, inviterId, contactIds, count, advice, remark);
    }
    // Accepts the invitation to the group.
    void HandleGroupInvite(const std::wstring& groupUri, const AsyncCompletion& completion) {
        m_impl->HandleInviteJoinGroup(groupUri, true, completion);
    }
    // Not supported: the completion runs at once with -1.
    void UpgradeGroup(const CPersonalGroupPtr& group, const AsyncCompletion& completion);
};

}  // namespace zqbiz

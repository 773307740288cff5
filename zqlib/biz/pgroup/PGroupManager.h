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
#include <string>
#include <utility>
#include <vector>

#include "zqlib/biz/contact/ContactCollection.h"
#include "zqlib/biz/core/AsyncResult.h"
#include "zqlib/biz/core/BizManager.h"
#include "zqlib/biz/pgroup/PGroupEntities.h"
#include "zqlib/protocol/qlp/QlpConnection.h"

namespace zqsys {
namespace xml {
class CXmlDocument;
class CXmlElement;
}  // namespace xml
}  // namespace zqsys

namespace zqbiz {

class CImDialog;
class CImMessage;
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

// Group-list load status and the statuses LoadStatusChanged reports.
enum EPGroupLoadStatus : int32_t {
    PGroupLoadNone = 0,
    PGroupLoadGroupList = 1,
    PGroupLoadMemberList = 2,
    PGroupLoadRecommended = 4,
    PGroupLoadCategories = 5,
    PGroupLoadFailed = 6,
};

// Flags of GroupChanged.
enum : int32_t {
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

// The records of the notification signals (their fields are read by the notification handlers).
struct TPGroupInviteArgs;
struct TPGroupApproveResultArgs;
struct TPGroupApplicationArgs;
struct TPGroupMemberDestroyedArgs;
struct TPGroupApproveInviteJoinArgs;
struct TPGroupApproveInviteJoinResultArgs;
struct TPGroupInviteJoinResultArgs;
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
    using CommandHandler = boost::function<void(CPGroupManagerImpl&, const zqprotocol::qlp::TUplinkQlpPackage&)>;
    // Sends the command's request ("S", or method) with the body; the handler runs once with the outcome.
    void SendCommand(const TPGroupCommand& command, const std::wstring& body, const CommandHandler& handler);
    // Sends the command; the answer's code (read by reader for a 200) goes to the completion, once.
    void SendCommand(const TPGroupCommand& command, const std::wstring& body, const BodyReader& reader,
                     const AsyncCompletion& completion);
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
    // Not supported: the completion runs at once with -1.
    void UpgradeGroup(const CPersonalGroupPtr& group, const AsyncCompletion& completion);
};

}  // namespace zqbiz

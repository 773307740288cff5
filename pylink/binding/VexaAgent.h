// Agent: one library agent (imps_agent) and the callbacks through which it reports. The host feeds it received
// bytes and timer ticks through the methods; every callback the library raises inside such a call becomes a call
// of a virtual On method, synchronously on the calling thread. The Python module derives from this class and
// turns each On method into a call of the Python method of the same name.
//
// Re-entry: an On method may call any method of the same agent. Parse and ParseAudio called from inside a
// library call queue their bytes, which are fed in order as soon as the outermost call returns; Destroy called
// there is deferred to that moment, and no further callback is raised once it is asked for. A call from another
// thread while one runs throws AgentBusy. Methods that need the library agent throw NoAgent without one.
#pragma once

#include "pylink/binding/PylinkClusterEnums.h"
#include "pylink/binding/PylinkEnums.h"
#include "pylink/binding/PylinkHandle.h"
#include "pylink/binding/PylinkText.h"
#include "pylink/binding/VexaBuddy.h"
#include "pylink/binding/VexaCluster.h"
#include "pylink/binding/VexaClusterCategory.h"
#include "pylink/binding/VexaClusterMember.h"
#include "pylink/binding/VexaEntBuddy.h"
#include "pylink/binding/VexaEntGlobalPower.h"
#include "pylink/binding/VexaEntGroup.h"
#include "pylink/binding/VexaEntPermission.h"
#include "pylink/binding/VexaGroup.h"
#include "pylink/binding/VexaMsg.h"
#include "pylink/binding/VexaQ_Pmt.h"
#include "pylink/binding/VexaQ_Session.h"
#include "pylink/binding/VexaSearchResult.h"
#include "pylink/binding/VexaVcard.h"

#include <array>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

struct imps_agent;

namespace pylink {

// A method that needs the library agent was called before Init or after Destroy (Python: RuntimeError).
class NoAgent : public std::runtime_error {
public:
    NoAgent() : std::runtime_error("the agent has no library agent: call Init() first") {}
};

enum CarrierSearchType { CST_Any = 4 };  // CarrierSearchType

class VexaAgent {
public:
    VexaAgent();
    virtual ~VexaAgent();
    VexaAgent(const VexaAgent&) = delete;
    VexaAgent& operator=(const VexaAgent&) = delete;

    // Creates the library agent and installs the callbacks; true when the object has a library agent afterwards
    // (a second call while one exists does nothing).
    bool Init();
    // Destroys the library agent once (nothing without one); from inside a library call, when that call returns.
    void Destroy();
    bool HasAgent() const { return agent_ != nullptr; }
    imps_agent* agent() const { return agent_; }
    const AgentLinkPtr& link() const { return link_; }

    // Received stream data (or a whole HTTP answer) and one received audio packet.
    void Parse(const BytesArg& data);
    void ParseAudio(const BytesArg& data);
    // One tick of the library's timer.
    void TimerExecute();
    // Starts the login with the password and the initial presence; the library's result.
    int Login();
    // Ends the session (nothing without a library agent).
    void Logout();

    // Transport set-up.
    // Ticks between keep-alives: the argument when above 10, else five times it; below 1 throws invalid_argument.
    void SetTimerInterval(int32_t interval);
    void EnableAudioStream(bool enable);
    void UseServerAuthorization(bool use);
    void UseTcpLzwCompression(bool use);
    void UseHttpTransport(bool use);
    void UseHttpEncryption(bool use);
    void SetHttpProxyAuthorization(const TextArg& text);
    // A host longer than the library takes throws invalid_argument.
    void SetDispatcher(const TextArg& host, uint32_t port);
    void SetMD5Pass(const TextArg& md5pass);
    int SetV4Domain(const TextArg& domain);
    int SetRemoteAddr(const TextArg& host, int port);
    void SetCapability(uint32_t capability, int device, uint32_t max_file_size);
    void SetRosterVersion(const TextArg& version);

    // Navigation, login and service requests.
    int GD_Dispatch();
    int PD_Dispatch();
    void PELogin();
    void PELogout();
    void GetCache();
    void GetServiceList(const TextArg& lang, const TextArg& sp, const TextArg& category);
    void GetSystemMessage();
    void GetServerTime();

    // The last navigation answer ("" and -1 for what it lacks).
    bool GetDispatchedNeedRegister() const;
    Text GetDispatchedRegInfo() const;
    Text GetDispatchedRegUrl() const;
    int GetDispatchedUpgrade() const;
    Text GetDispatchedUpgradeInfo() const;
    Text GetDispatchedUpgradeUrl() const;
    Text GetDispatchedMp() const;
    Text GetDispatchedFid() const;
    Text GetDispatchedId() const;
    Text GetPeSelfId() const;
    int PeCanLogin() const;
    int GetDispatchedResult() const;
    Text GetDispatchedSystemNotice(int index) const;
    int GetDispatchedQuilloStatus() const;
    int GetDispatchedQuilloFirsttime() const;
    Text GetDispatchedUpgradeNotice(int index) const;
    int GetDispatchedUpgradeForceFlag() const;
    Text GetDispatchedUpgradeValue(const TextArg& name) const;
    Text GetDispatchedUnregInfo() const;
    Text GetDispatchedUnregUrl() const;
    Text GetDispatchedConfigValue(const TextArg& name) const;
    Text GetDispatchedIMSinfoValue(const TextArg& name) const;
    Text GetDispatchedAudioValue(const TextArg& name) const;
    // The error text of the answer and, for code 404, its registration address; false without an error text.
    bool GetDispatchedError(std::string* text, std::string* url) const;
    // The unregistration request ("" when the library cannot build it).
    Text GetUnregQuilloReuest(const TextArg& type, const TextArg& password) const;

    // Own presence, profile and permissions.
    void SetMyPresence(PresenceShow presence, const TextArg& status);
    void PeSetMyPresence(PresenceShow presence, const TextArg& status);
    Text QGetSelfPrsStatus() const;
    Text QGetPeSelfPrsStatus() const;
    Text QGetSelfPool() const;
    Text GetPeSelfPoolValue() const;
    void SetMyVcard(const MaybeTextArg& nickname, int sex, const MaybeTextArg& impresa, const MaybeTextArg& portrait,
                    const MaybeTextArg& birthday, const MaybeTextArg& bloodtype, const MaybeTextArg& smsleft,
                    const MaybeTextArg& name, const MaybeTextArg& title, const MaybeTextArg& phone,
                    const MaybeTextArg& email, const MaybeTextArg& company, const MaybeTextArg& companyhomepage);
    void SetMyEntVcard(const MaybeTextArg& impresa, const MaybeTextArg& birthday, const MaybeTextArg& bloodtype,
                       const MaybeTextArg& phone, const MaybeTextArg& email, const MaybeTextArg& otherphone,
                       const MaybeTextArg& hobby, const MaybeTextArg& major, const MaybeTextArg& focus,
                       const MaybeTextArg& portrait);
    void SetMyPassword(const TextArg& new_password, const TextArg& old_password);
    void Recommend(const TextArg& number, const TextArg& text);
    void SetSmsStatus(int status);
    // A copy of the global permission record (all zero without one).
    VexaQ_Pmt QGetGlbpmt() const;
    void QGetPsnpmt(const TextArg& jid);
    void QPeSetPmt(const TextArg& jid, int identity, int phone, int email, int business, int ivr, int birthday,
                   int presence, int contact, int buddy, int location);
    Text QGetPortraitDownloadUrl(const TextArg& user_id, int size) const;
    bool QGetSelfPortraitChanged() const;
    Text GetSetCportraitUrl(const TextArg& cluster) const;
    Text GetGetCportraitUrl(const TextArg& cluster, int size) const;
    Text GetUploadLink(const TextArg& file) const;
    Text GetUploadBaseUrl() const;
    void SetMsgDisplayStyle(const TextArg& style);
    void SetMsgDisplayColor(const TextArg& color);
    // The related message's record (null for an invalid one) and the mode.
    void SetReplyMode(ReplyMode mode, const VexaMsg* related);
    void BindEmail(int bind);
    void GetUnreadEmail();
    void SubscribeUnreadEmail();
    void QSaveParameters(const TextArg& file);
    void QLoadParameters(const TextArg& file);
    void SavePeParameters(const TextArg& file);
    void LoadPeParameters(const TextArg& file);

    // Buddies, groups and the two contact lists. Texts marked opt are absent when empty.
    void LoadContacts(const TextArg& file);
    int SaveContacts(const TextArg& file);
    void LoadPeContacts(const TextArg& file);
    int SavePeContacts(const TextArg& file);
    VexaBuddy FindBuddy(const TextArg& userid) const;
    VexaBuddy FindBuddyByRealId(const OptTextArg& fid, const OptTextArg& mp, ImpsClientType type) const;
    VexaGroup GetFirstGroup(ImpsClientType type) const;
    VexaGroup GetDefaultGroup(ImpsClientType type) const;
    VexaGroup GetGroupWithId(int id, ImpsClientType type) const;
    VexaGroup GetContactRecentGroup() const;
    VexaGroup FindGroup(const TextArg& userid) const;
    void AddGroup(const TextArg& name);
    void RenameGroup(int id, const TextArg& name);
    void DeleteGroup(int id);
    void PeAddGroup(const TextArg& name);
    void PeRenameGroup(int id, const TextArg& name);
    void PeDeleteGroup(int id);
    void AddBuddy(int group_id, const OptTextArg& fid, const OptTextArg& mp,
                  const OptTextArg& nickname, const TextArg& prompt);
    // Nothing is sent when fid, mp and userid are all empty.
    void ProbeVcard(const OptTextArg& fid, const OptTextArg& mp, const OptTextArg& userid);
    void RenameBuddy(const TextArg& userid, const TextArg& nickname);
    void PeRenameBuddy(const TextArg& userid, const TextArg& nickname);
    void DeleteBuddy(const TextArg& userid);
    void MoveBuddy(const TextArg& userid, const TextArg& group_ids);
    void MoveBuddyByGroupId(const TextArg& userid, int to_id, int from_id);
    void CopyBuddyByGroupId(const TextArg& userid, int group_id);
    void RemoveBuddyFromGroup(const TextArg& userid, int group_id);
    bool IsBuddyBelongToMultiGroup(const TextArg& userid);
    void BlockUser(const OptTextArg& userid, const OptTextArg& fid, const OptTextArg& mp);
    void UnblockUser(const OptTextArg& userid, const OptTextArg& fid, const OptTextArg& mp);
    void ConfirmSubscription(int group_id, const OptTextArg& userid, const OptTextArg& fid,
                             const OptTextArg& mp, SubscriptionConfirmType option, const TextArg& tl,
                             const OptTextArg& localname);
    // The card arrives through OnUpdateVcard.
    void GetVcard(const TextArg& userid);
    void SetBuddyVcardInfo(const TextArg& userid, const TextArg& nickname, const TextArg& region, const TextArg& sex,
                           const TextArg& birthday, const TextArg& mobile, const TextArg& tel, const TextArg& email,
                           const TextArg& desc);
    void InviteMobileFriend(const TextArg& mp, const TextArg& body);
    void SetBVcard();
    void ClearSelection();
    int GetSelectedUserCount();

    // Messages, SMS, timed SMS, mail and the secretary. Texts marked opt are absent when empty.
    void LoadInbox(const TextArg& file);
    void SaveInbox(const TextArg& file);
    int GetMessageCount() const;
    VexaMsg GetMessageByIndex(int index) const;
    void RemoveMessageByIndex(int index);
    VexaMsg SendSms(const TextArg& receivers, const TextArg& text, const OptTextArg& timer,
                    const TextArg& smstype, int visible = 0);
    // One piece per (kind, text or null) pair: kind 0 plain text, 1 a custom emotion element; none: nothing sent.
    VexaMsg SendCustEmotionSms(const TextArg& receivers, const TextArg& smstype,
                               const std::vector<std::pair<int32_t, const char*>>& pieces);
    void SendWappush(const OptTextArg& receiver, const TextArg& name, const OptTextArg& mime, uint32_t size,
                     const TextArg& url);
    VexaMsg SendAwaySms(const TextArg& text, const TextArg& fromer);
    // Cancels the timed SMS of these ids in one request (nothing for none).
    void CancelSmsTimer(const std::vector<uint32_t>& ids);
    void QueryTimingSms();
    void QueryTimingSmsByMsgid(const TextArg& msgid);
    void DeleteTimingSms(const TextArg& msgid);
    void SetTimingsmsModify(const TextArg& msgid, const TextArg& receivers, const TextArg& body, const TextArg& timer,
                            const TextArg& timingsms);
    void SetTimingsmsLock(const TextArg& msgid, bool lock);
    void PeQueryTimingSms();
    void PeQueryTimingSmsByMsgid(const TextArg& msgid);
    void PeDeleteTimingSms(const TextArg& msgid);
    void PeSendTimingSms(const TextArg& receivers, const TextArg& body, const TextArg& timer, const TextArg& smstype,
                         const TextArg& uuid);
    VexaMsg PeSendGroupSms(const TextArg& receivers, const TextArg& body, const TextArg& smstype);
    void PeSetSmsleft(PresenceShow show, const TextArg& smsleft);
    void GetCastUrl(const TextArg& userid);
    void EditSecretaryMailSetting(int id, const OptTextArg& title, const OptTextArg& user,
                                  const OptTextArg& passwd, const OptTextArg& protocol,
                                  const OptTextArg& server, const OptTextArg& port,
                                  const OptTextArg& address, const OptTextArg& freq, int ssl, int remind);
    void DeleteSecretaryMailSetting(int id);
    void GetSecretaryMailSettingList();

    // Clusters of both sides and of the enterprise. Texts marked opt are absent when empty.
    VexaCluster GetFirstCluster() const;
    VexaCluster PeGetFirstCluster() const;
    VexaCluster GetFirstEntCluster() const;
    VexaCluster GetEntClusterById(const TextArg& cid) const;
    void GetEntClusterList();
    void RemoveCluster(const TextArg& cid);
    void ClearCluster(const TextArg& cid);
    // The results arrive through OnUpdateSearchResult.
    void SearchCluster(const OptTextArg& type, const OptTextArg& cid, int page,
                       const OptTextArg& category, const OptTextArg& name);
    void PeSearchCluster(const OptTextArg& type, const OptTextArg& cid, int page,
                         const OptTextArg& category, const OptTextArg& name);
    void JoinCluster(const TextArg& cid, const TextArg& nickname, const TextArg& status, const OptTextArg& type);
    void PeJoinCluster(const OptTextArg& cid, const OptTextArg& nickname, const OptTextArg& status,
                       const OptTextArg& p, const OptTextArg& type);
    void ConfirmClusterSubscription(const TextArg& cid, const TextArg& userid, bool accept, const TextArg& reason,
                                    const TextArg& p);
    void LeaveCluster(const TextArg& cid);
    void CreateCluster(const OptTextArg& nickname, const OptTextArg& category, const OptTextArg& desc,
                       const OptTextArg& bulletin, int unsearchable, ClusterAuthType auth,
                       const OptTextArg& ownnickname, const TextArg& ownerdepname, int disp_rule);
    void PeCreateCluster(const OptTextArg& nickname, const OptTextArg& category,
                         const OptTextArg& desc, const OptTextArg& bulletin, int searchable,
                         ClusterAuthType auth);
    void ClusterApplyCreate(const TextArg& nickname, const TextArg& category, const TextArg& desc,
                            const TextArg& bulletin, const TextArg& portrait, int auth, int disp_rule,
                            const TextArg& apply_name, const TextArg& apply_nk, const TextArg& apply_depname,
                            const TextArg& reason);
    void DeleteCluster(const TextArg& cid);
    void CloseCluster(const TextArg& cid);
    // One invitation naming the members (none: an invitation without members).
    void ClusterInvite(const std::vector<std::string>& members, const TextArg& cid);
    void AddClusterMember(const TextArg& cid, const TextArg& userid, const TextArg& name);
    void KickoutClusterMember(const TextArg& cid, const TextArg& userid, const TextArg& reason);
    void BlockClusterMember(const TextArg& cid, const TextArg& userid, const TextArg& reason);
    void ChangeClusterRole(const TextArg& cid, const TextArg& userid, ClusterPrivilegeType role);
    int GetClusterMsgCount(const VexaCluster& cluster) const;
    VexaMsg GetClusterMsg(const VexaCluster& cluster, int index) const;
    void RemoveClusterMsg(const VexaCluster& cluster, int index);
    void SetClusterVcard(const OptTextArg& cid, const OptTextArg& nickname, const OptTextArg& category,
                         const OptTextArg& desc, const OptTextArg& bulletin, int searchable,
                         ClusterAuthType auth, const OptTextArg& portrait, int disp_rule);
    void GetClusterVcard(const TextArg& cid);
    void SetClusterPersonalInfo(const TextArg& cid, const OptTextArg& nickname, int sms, int msg);
    void SetClusterOfflineMsg(const TextArg& cid, int on);
    void StartClusterMemberStatusRequest(const TextArg& cid);
    void GetClusterCategory();
    VexaClusterCategory GetFirstClusterCategory() const;
    VexaClusterCategory PeGetFirstClusterCategory() const;

    // The enterprise (ent), corporate client (cnt) and custom client (ctm) address books.
    void LoadEntContacts(const TextArg& file);
    int SaveEntContacts(const TextArg& file);
    void LoadCntContacts(const TextArg& file);
    int SaveCntContacts(const TextArg& file);
    void LoadCtmContacts(const TextArg& file);
    int SaveCtmContacts(const TextArg& file);
    int EntGetBuddyCount() const;
    int EntGetOnlineCount() const;
    int CntGetBuddyCount() const;
    int CntGetOnlineCount() const;
    int CtmGetBuddyCount() const;
    int CtmGetOnlineCount() const;
    VexaEntGroup GetFirstEntGroup() const;
    VexaEntGroup GetFirstCntGroup() const;
    VexaEntGroup GetFirstCtmGroup() const;
    VexaEntGroup GetEntGroupById(int id) const;
    VexaEntGroup GetCntGroupById(int id) const;
    VexaEntGroup GetCtmGroupById(int id) const;
    VexaEntBuddy GetFirstEntBuddy() const;
    VexaEntBuddy GetFirstCntBuddy() const;
    VexaEntBuddy GetFirstCtmBuddy() const;
    VexaEntBuddy GetEntBuddyByJid(const TextArg& userid) const;
    VexaEntBuddy EntFindBuddyByFid(const TextArg& fid) const;
    VexaEntBuddy EntFindBuddyByMp(const TextArg& mp) const;
    VexaEntBuddy EntFindBuddyByImsID(const TextArg& ims_id) const;
    ImpsClientType GetJidClientType(const TextArg& userid) const;
    void EntAddBuddy(int group_id, const OptTextArg& userid, const OptTextArg& localname);
    void EntProbeVcard(const TextArg& userid);
    VexaEntPermission GetEntGlobalPermission() const;
    VexaEntGlobalPower GetEntGlobalPower() const;
    void SetEntGlobalPermission(int mp, int phone, int otherphone, int message);
    void SetEntBuddyPermission(const TextArg& userid, int mp, int phone, int otherphone, int message);
    // In requests of at most 30 contacts each; nothing for none.
    void SetEntBuddyPermissionList(const std::vector<std::string>& userids, int mp, int phone, int otherphone,
                                   int message);
    void SetContactsPmtMass(int fields, const TextArg& userlist, int value);
    void GetCorporationInfo();
    void GetCntVcard(const TextArg& userid);
    void GetCtmVcard(const TextArg& userid);
    // The fourteen extended-card texts (jid first) and the eighteen base-card texts, null where absent.
    void EditCntExtendVcard(const std::vector<const char*>& fields);
    void EditCtmExtendVcard(const std::vector<const char*>& fields);
    void EditCtmBaseVcard(const std::vector<const char*>& fields);
    int RelationSubscribe(const TextArg& userid, const TextArg& status);
    int AcceptedSubscribe(const TextArg& fid);
    int RejectSubscribe(const TextArg& mp);
    int SetBlockOrUnblock(const TextArg& userid, int block);
    // One item per contact: did, fid, mp, email and localname, null where absent.
    int CtmAddBuddy(const std::vector<std::array<const char*, 5>>& contacts);
    int CtmDeleteBuddy(const TextArg& userid);
    void CtmBuddyRemove(const TextArg& userid);
    int CtmChangeBuddyToNewGroup(const TextArg& userid, const TextArg& group_id);
    int CtmCreateGroup(const TextArg& name);
    int CtmRenameGroup(const TextArg& group_id, const TextArg& name);
    int CtmDeleteGroup(const TextArg& group_id);
    void CtmGroupRemove(const TextArg& group_id);

    // Sessions, IVR and speech.
    VexaQ_Session QOpenClientSession(const TextArg& jid, const OptTextArg& fid);
    VexaQ_Session QGetFirstSession() const;
    VexaQ_Session QFindSession(const TextArg& id) const;
    // The contacts the library knows for the ids (others skipped); nothing is sent when it knows none.
    void CreateGroupchat(const std::vector<std::string>& userids);
    void QCreateIvrSession(const std::vector<std::string>& userids);
    void QConfirmIvrInvitation(const TextArg& to, const TextArg& inviter, bool accept);
    void QPeConfirmIvrInvitation(const TextArg& sid, const TextArg& inviter, const TextArg& l, bool accept);
    void StartOutcall(const TextArg& number);
    int Speech(const BytesArg& data);
    VexaMsg EndSpeech();

    // User configuration (phrases, custom statuses), extended configuration, tabs and the ring.
    int QGetUcfgPhraseCount() const;
    Text QGetUcfgPhrase(int index) const;
    int QPeGetUcfgPhraseCount() const;
    Text QPeGetUcfgPhrase(int index) const;
    // Every phrase given (null: an empty one ending the stored list); the library keeps 20.
    void QSetUcfgPhrases(const std::vector<const char*>& phrases);
    int QGetUcfgCustomStatusCount() const;
    int QPeGetUcfgCustomStatusCount() const;
    // (status id, show, xshow) of a stored status; false outside the stored range.
    bool QGetUcfgCustomStatus(int index, int32_t* status_id, int32_t* show, std::string* xshow) const;
    bool QPeGetUcfgCustomStatus(int index, int32_t* status_id, int32_t* show, std::string* xshow) const;
    // (status id, show, xshow or null) records.
    void QSetUcfgCustomStatus(const std::vector<std::tuple<int32_t, int32_t, const char*>>& statuses);
    void QPeSetUcfgCustomStatus(const std::vector<std::tuple<int32_t, int32_t, const char*>>& statuses);
    Text GetXcfgGetportrait() const;
    Text GetXcfgSetportrait() const;
    Text GetXcfgCookie() const;
    void SetXcfgCookie(const TextArg& cookie);
    Text GetXcfgUnregurl() const;
    bool GetXcfgServicematch() const;
    Text GetPeXcfgGetportrait() const;
    Text GetPeXcfgSetportrait() const;
    Text GetPeXcfgGetexpress() const;
    Text GetPeXcfgValue(const TextArg& name) const;
    Text GetPeXcfgCookie() const;
    bool ParseTabResponse(const TextArg& text);
    Text GetTabId(int index) const;
    Text GetTabEid(int index) const;
    Text GetTabName(int index) const;
    Text GetTabUrl(int index) const;
    Text GetTabOrder(int index) const;
    Text GetTabActiveLogo(int index) const;
    Text GetTabInactiveLogo(int index) const;
    Text GetTabTip(int index) const;
    Text GetTabDesc(int index) const;
    Text GetTabExArgs(int index) const;
    Text GetTabMouseover(int index) const;
    // The tab's view mode reduced to its low byte; 0 when missing.
    int GetViewMode(int index) const;
    void SetRing(const OptTextArg& userid, const TextArg& code, int kind);

    // Properties.
    Text GetClientVersion() const { return client_version_; }
    void SetClientVersion(const TextArg& v) { client_version_ = v.bytes; }
    Text GetClientSource() const { return client_source_; }
    void SetClientSource(const TextArg& v) { client_source_ = v.bytes; }
    Text GetDomainName() const { return domain_name_; }
    void SetDomainName(const TextArg& v) { domain_name_ = v.bytes; }
    Text GetDispatchType() const { return dispatch_type_; }
    void SetDispatchType(const TextArg& v) { dispatch_type_ = v.bytes; }
    Text GetCncDispRegion() const { return cnc_disp_region_; }
    void SetCncDispRegion(const TextArg& v) { cnc_disp_region_ = v.bytes; }
    Text GetFid() const { return fid_; }
    void SetFid(const TextArg& v) { fid_ = v.bytes; }
    Text GetTid() const { return tid_; }
    void SetTid(const TextArg& v) { tid_ = v.bytes; }
    Text GetTestLineId() const { return test_line_id_; }
    void SetTestLineId(const TextArg& v) { test_line_id_ = v.bytes; }
    Text GetQuilloPWD() const { return password_; }
    void SetQuilloPWD(const TextArg& v) { password_ = v.bytes; }
    Text GetUA() const { return user_agent_; }
    void SetUA(const TextArg& v) { user_agent_ = v.bytes; }
    Text GetCtype() const { return ctype_; }
    void SetCtype(const TextArg& v) { ctype_ = v.bytes; }
    PresenceShow GetQInitPresence() const { return init_presence_; }
    void SetQInitPresence(PresenceShow v) { init_presence_ = v; }
    int32_t GetTimerInterval() const { return timer_interval_; }
    int32_t GetIsHttpTransport() const { return http_transport_; }
    bool GetIsUnicomClient() const { return false; }
    bool IsSupportedVideoStream() const { return false; }

    // Callbacks, raised by the library inside a method of this object. The defaults do nothing.
    virtual void OnDispatch(int kind, int result, const Text& address, int port);
    virtual int OnSendMessage(const Text& host, int port, const Bytes& data);
    virtual void OnPrepareUpdateBuddylist(VexaUpdateType update_type, ImpsClientType client_type);
    virtual void OnUpdateBuddylist(VexaUpdateType update_type, ImpsClientType client_type);
    virtual void OnStatusChanged(int index, PresenceShow show, ImpsClientType client_type);
    virtual void OnS2CError(const Text& source, uint32_t code, const Text& reason);
    virtual void OnDebugInfo(const Text& text, int level);
    virtual void OnPresenceStatus(PresenceShow show1, PresenceShow show2, uint32_t mask, uint32_t value,
                                  const VexaBuddy& buddy);
    virtual void OnEntPresenceStatus(PresenceShow show1, PresenceShow show2, uint32_t mask,
                                     const VexaEntBuddy& buddy);
    virtual void OnS2CMessage(const VexaMsg& message);
    virtual void OnAudioMessage(const VexaMsg& message, const Bytes& data, int sequence);
    virtual void OnUpdateVcard(const VexaVcard& vcard);
    virtual void OnUpdateSearchResult(const VexaSearchResult& result);
    virtual void OnHttpJparseDone();
    virtual void OnUpdateClusterlist(ClusterlistUpdateType type, const VexaCluster& cluster,
                                     ImpsClientType client_type);
    // The cluster event with the library's data: a member (types 2 and 5), a message (3), a text (7 and 8) or
    // nothing; the Python module turns it into the event's object.
    virtual void OnUpdateClusterEvent(const VexaCluster& cluster, ClusterUpdateType type, void* data);
    // A notification record of the library, valid only during the call; the Python module dispatches it.
    virtual void OnNotificationRecord(int type, void* data);

    // The library's presence code as a PresenceShow.
    static PresenceShow NormalizePresenceShow(int code);

protected:
    // True when callbacks may reach the On methods (an agent exists and its destruction is not pending).
    bool Reporting() const;

private:
    class Call;
    imps_agent* Need() const;
    void InstallCallbacks();
    // Runs when the outermost library call returns: feeds queued input, then a deferred destruction.
    void AfterCall();
    void DestroyNow();

    imps_agent* agent_ = nullptr;
    AgentLinkPtr link_;
    int32_t timer_interval_ = 1;
    std::string client_version_;
    std::string client_source_;
    std::string domain_name_;
    std::string dispatch_type_;
    std::string cnc_disp_region_;
    std::string fid_;
    std::string tid_;
    std::string test_line_id_;
    std::string password_;
    std::string user_agent_;
    std::string ctype_;
    PresenceShow init_presence_ = PS_Online;
    int32_t http_transport_ = 0;
    bool initialised_ = false;
    bool draining_ = false;
    // Input queued by Parse (false) and ParseAudio (true) from inside a library call.
    std::deque<std::pair<bool, std::string>> queued_;

    friend struct VexaAgentCallbacks;
};

}  // namespace pylink

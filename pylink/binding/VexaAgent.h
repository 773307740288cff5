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
#include "pylink/binding/VexaClusterMember.h"
#include "pylink/binding/VexaEntBuddy.h"
#include "pylink/binding/VexaMsg.h"
#include "pylink/binding/VexaSearchResult.h"
#include "pylink/binding/VexaVcard.h"

#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <utility>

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

/*
 * Wraps one library agent as an object whose methods call down into the library and whose On
 * methods receive its callbacks. A method enters through Call, which marks the agent busy;
 * callbacks come back through Report, which finds the object and shields the library from
 * exceptions. Input that arrives from inside a callback is queued, and destruction asked for there
 * is postponed; AfterCall handles both once the library has returned. Init must succeed before
 * nearly all other methods, which otherwise raise NoAgent.
 */
#include "pylink/binding/VexaAgent.h"

#include "pylink/binding/PylinkAgentCall.h"
#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_card_request.h"
#include "pylink/imps/imps_cluster.h"
#include "pylink/imps/imps_search.h"
#include "pylink/imps/imps_records.h"
#include "pylink/imps/imps_voice.h"
#include "pylink/imps/imps_pe_account.h"
#include "pylink/imps/imps_roster.h"
#include "pylink/imps/imps_services.h"

#include <climits>
#include <cstring>
#include <thread>

namespace pylink {

// Enters the library for one method: needs the library agent and refuses another thread (AgentBusy).
class VexaAgent::Call {
public:
    // Checked runs while the arguments are evaluated, so a missing agent raises NoAgent before any
    // AgentCall exists and before the null link could be used.
    explicit Call(VexaAgent& agent) : call_(Checked(agent)) {}

private:
    static const AgentLinkPtr& Checked(VexaAgent& agent) {
        if (agent.agent_ == nullptr) {
            throw NoAgent();
        }
        return agent.link_;
    }
    AgentCall call_;
};

// The library's callbacks: each finds its object in the user pointer and reaches the On method while the object
// is reporting. Records valid only during the callback get handles that die when it returns. Nothing thrown
// crosses back into the library.
struct VexaAgentCallbacks {
    static VexaAgent* Self(void* user) { return static_cast<VexaAgent*>(user); }

    template <typename Fn>
    static void Report(void* user, Fn&& fn) {
        // When the object has no agent or is about to be destroyed, fn is skipped, so a caller
        // that needs a result must set its default beforehand.
        VexaAgent* self = Self(user);
        if (self == nullptr || !self->Reporting()) {
            return;
        }
        try {
            // The scope sits inside the try block, so its handles are dead before the handler
            // swallows an exception. Only handles made with CallbackScope::Acquire end here; those
            // from AcquireHandle live on until their record is freed or the agent goes.
            CallbackScope scope;
            fn(*self);
        } catch (...) {  // the On methods keep their own errors; nothing may unwind through the library
        }
    }

    static void Dispatch(int kind, int result, const char* address, uint16_t port, void* user) {
        Report(user, [&](VexaAgent& self) {
            // The ids are copied into the object before OnDispatch runs, so a handler already sees
            // them and the next GD_Dispatch sends them. A null from the library leaves the
            // previous value in place.
            if (const char* fid = imps_get_dispatched_fid(self.agent_); fid != nullptr) {
                self.fid_ = fid;
            }
            if (const char* mp = imps_get_dispatched_mp(self.agent_); mp != nullptr) {
                self.tid_ = mp;
            }
            self.OnDispatch(kind, result, Text(address), port);
        });
    }

    static int SendMessage(const char* host, int port, intptr_t, const char* bytes, int length, void* user) {
        // The value -1 remains when reporting is off or the handler throws, so the library gets a
        // result in every case.
        int sent = -1;
        Report(user, [&](VexaAgent& self) {
            sent = self.OnSendMessage(Text(host), port,
                                      Bytes(std::string(bytes != nullptr ? bytes : "",
                                                        bytes != nullptr && length > 0 ? length : 0)));
        });
        return sent;
    }

    static void PrepareUpdateBuddylist(imps_buddylist* list, void* user) {
        Report(user, [&](VexaAgent& self) {
            self.OnPrepareUpdateBuddylist(UpdateType(list), ClientType(list));
        });
    }

    static void UpdateBuddylist(imps_buddylist* list, void* user) {
        Report(user, [&](VexaAgent& self) { self.OnUpdateBuddylist(UpdateType(list), ClientType(list)); });
    }

    // A missing list reads as 0, which is UT_Friends.
    static VexaUpdateType UpdateType(const imps_buddylist* list) {
        return static_cast<VexaUpdateType>(list != nullptr ? list->zone_update : 0);
    }
    // A missing list reads as 0, which matches none of the named ImpsClientType values, so
    // handlers must be ready for a number outside the enumeration.
    static ImpsClientType ClientType(const imps_buddylist* list) {
        return static_cast<ImpsClientType>(list != nullptr ? list->client_type : 0);
    }

    static void StatusChanged(uint8_t index, uint8_t status, uint8_t client_type, void* user) {
        Report(user, [&](VexaAgent& self) {
            self.OnStatusChanged(index, VexaAgent::NormalizePresenceShow(status),
                                 static_cast<ImpsClientType>(client_type));
        });
    }

    static void S2CError(const char* source, uint32_t code, const char* reason, void* user) {
        Report(user, [&](VexaAgent& self) {
            // A null source is replaced by a fixed name, while a null reason becomes an empty text
            // through Text's constructor.
            self.OnS2CError(Text(source != nullptr ? source : "krvn"), code, Text(reason));
        });
    }

    static void PresenceStatus(uint8_t show1, uint8_t show2, uint32_t mask, uint32_t value,
                               const imps_buddy_ref* buddy, void* user) {
        Report(user, [&](VexaAgent& self) {
            self.OnPresenceStatus(VexaAgent::NormalizePresenceShow(show1), VexaAgent::NormalizePresenceShow(show2),
                                  mask, value,
                                  VexaBuddy(AcquireHandle(self.link_, const_cast<imps_buddy_ref*>(buddy))));
        });
    }

    static void EntPresenceStatus(uint8_t show1, uint8_t show2, uint32_t mask, const imps_ent_buddy* buddy,
                                  void* user) {
        Report(user, [&](VexaAgent& self) {
            self.OnEntPresenceStatus(VexaAgent::NormalizePresenceShow(show1),
                                     VexaAgent::NormalizePresenceShow(show2), mask,
                                     VexaEntBuddy(AcquireHandle(self.link_, const_cast<imps_ent_buddy*>(buddy))));
        });
    }

    static void S2CMessage(const imps_msg* message, void* user) {
        Report(user, [&](VexaAgent& self) {
            self.OnS2CMessage(VexaMsg(AcquireHandle(self.link_, const_cast<imps_msg*>(message))));
        });
    }

    static void AudioMessage(const imps_msg* message, const char* bytes, int length, uint16_t sequence,
                             void* user) {
        Report(user, [&](VexaAgent& self) {
            self.OnAudioMessage(VexaMsg(AcquireHandle(self.link_, const_cast<imps_msg*>(message))),
                                Bytes(std::string(bytes != nullptr ? bytes : "",
                                                  bytes != nullptr && length > 0 ? length : 0)),
                                sequence);
        });
    }

    static void UpdateClusterlist(imps_clusterlist*, int type, imps_cluster* cluster, int client_type,
                                  void* user) {
        Report(user, [&](VexaAgent& self) {
            self.OnUpdateClusterlist(static_cast<ClusterlistUpdateType>(type),
                                     VexaCluster(AcquireHandle(self.link_, cluster)),
                                     static_cast<ImpsClientType>(client_type));
        });
    }

    static void UpdateCluster(imps_cluster* cluster, int type, void* data, void* user) {
        Report(user, [&](VexaAgent& self) {
            // The data pointer is handed on raw, without a handle, so nothing tells a handler when
            // it stops being valid.
            self.OnUpdateClusterEvent(VexaCluster(AcquireHandle(self.link_, cluster)),
                                      static_cast<ClusterUpdateType>(type), data);
        });
    }

    static void UpdateVcard(imps_vcard* card, void* user) {
        Report(user, [&](VexaAgent& self) {
            self.OnUpdateVcard(VexaVcard(CallbackScope::Acquire(self.link_, card)));  // valid during the call only
        });
    }

    // The library always gets 0, even when the handler was skipped or threw. The result object is
    // built from the link and the raw result rather than from a handle made here.
    static int SearchResult(imps_search_result* result, void* user) {
        Report(user, [&](VexaAgent& self) { self.OnUpdateSearchResult(VexaSearchResult(self.link_, result)); });
        return 0;
    }

    static void Notification(int type, void* data, void* user) {
        Report(user, [&](VexaAgent& self) { self.OnNotificationRecord(type, data); });
    }
};

VexaAgent::VexaAgent() { InstallReleaseHook(); }

// Goes straight to DestroyNow, because Destroy may throw or postpone the work, and a destructor
// can do neither: the postponed step would run on an object that is gone.
VexaAgent::~VexaAgent() {
    if (agent_ != nullptr) {
        DestroyNow();
    }
}

// Repeated calls succeed without making a second agent. On failure the half-made agent is given
// back and agent_ stays null, so Init can be tried again.
bool VexaAgent::Init() {
    if (agent_ != nullptr) {
        return true;
    }
    imps_agent* created = nullptr;
    if (imps_agent_init(&created) != 0 || created == nullptr) {
        imps_agent_destroy(created);
        return false;
    }
    agent_ = created;
    link_ = CreateAgentLink(created);
    // The lambda holds a plain this, so DestroyNow has to empty after_call before the object can
    // disappear.
    StateOf(link_).after_call = [this] { AfterCall(); };
    // Callbacks recover their object from this pointer, so it is set before they are installed.
    imps_agent_set_user_data(created, this);
    InstallCallbacks();
    initialised_ = true;
    return true;
}

// The vcard and search callbacks are absent here because GetVcard and the two cluster searches
// pass them along with each request.
void VexaAgent::InstallCallbacks() {
    using C = VexaAgentCallbacks;
    imps_agent_set_dispatch_cb(agent_, &C::Dispatch);
    imps_agent_set_send_message_cb(agent_, &C::SendMessage);
    imps_agent_set_prepare_update_buddylist_cb(agent_, &C::PrepareUpdateBuddylist);
    imps_agent_set_update_buddylist_cb(agent_, &C::UpdateBuddylist);
    imps_agent_set_status_changed_cb(agent_, &C::StatusChanged);
    imps_agent_set_s2c_error_cb(agent_, &C::S2CError);
    imps_agent_set_presence_status_cb(agent_, &C::PresenceStatus);
    imps_agent_set_ent_presence_status_cb(agent_, &C::EntPresenceStatus);
    imps_agent_set_s2c_message_cb(agent_, &C::S2CMessage);
    imps_agent_set_audio_message_cb(agent_, &C::AudioMessage);
    imps_agent_set_notification_cb(agent_, &C::Notification);
    imps_agent_set_update_clusterlist_cb(agent_, &C::UpdateClusterlist);
    imps_agent_set_update_cluster_cb(agent_, &C::UpdateCluster);
}

// Turns false as soon as destruction is requested, so no further events reach the On methods while
// the library is still finishing the current call.
bool VexaAgent::Reporting() const { return agent_ != nullptr && link_ && link_->alive && !link_->deferred_destroy; }

void VexaAgent::Destroy() {
    if (agent_ == nullptr) {
        return;
    }
    // The request comes from a callback, with library frames of this agent still on the stack.
    // Freeing the agent now would pull it from under them, so only a flag is set, and AfterCall
    // acts on it.
    if (link_->busy == std::this_thread::get_id()) {
        link_->deferred_destroy = true;  // destroyed when the outermost call returns
        return;
    }
    // A default thread id means nobody is inside the library; any other id at this point belongs
    // to a different thread.
    if (link_->busy != std::thread::id()) {
        throw AgentBusy();
    }
    DestroyNow();
}

// The order matters. Clearing agent_ and moving link_ out first makes Reporting false and a nested
// Destroy a no-op, should the library call back while it shuts down. The handles are killed before
// the library frees the records they point to. The local link keeps the shared state reachable to
// the end.
void VexaAgent::DestroyNow() {
    AgentLinkPtr link = std::move(link_);
    imps_agent* agent = agent_;
    agent_ = nullptr;
    queued_.clear();
    KillAgentLink(link);
    imps_agent_destroy(agent);
    // An error a callback raised stays for the call that is returning; the module forgets the state after it.
    LinkState& state = StateOf(link);
    state.after_call = nullptr;
    if (!state.error) {
        ForgetLinkState(link);
    }
}

namespace {

// Feeds the bytes in pieces the library's int lengths can count.
template <typename Feed>
void FeedAll(const std::string& bytes, Feed feed) {
    // With an INT_MAX of 2147483647, an input of 3221225472 bytes goes out as one piece of
    // 2147483647 and one of 1073741825. Empty input makes no call at all.
    for (size_t at = 0; at < bytes.size();) {
        const size_t n = std::min(bytes.size() - at, static_cast<size_t>(INT_MAX));
        feed(bytes.data() + at, static_cast<int>(n));
        at += n;
    }
}

}  // namespace

// Runs when the outermost library call has ended. It feeds what callbacks queued, in order of
// arrival, and then carries out a postponed destruction. DestroyNow clears whatever is still
// queued at that point.
void VexaAgent::AfterCall() {
    if (draining_) {
        return;  // the feeding below returned; the loop goes on
    }
    draining_ = true;
    // All conditions are tested again for each entry, since feeding one can run handlers that
    // destroy the agent or queue more input. The agent is tested first because link_ is null once
    // DestroyNow has run.
    while (agent_ != nullptr && !link_->deferred_destroy && !queued_.empty()) {
        // The entry leaves the queue before it is fed, because a handler may append to the queue
        // meanwhile.
        auto [audio, bytes] = std::move(queued_.front());
        queued_.pop_front();
        // Each entry gets its own call, so the agent counts as busy and a Parse from a handler is
        // queued again instead of re-entering the parser. The end of this call leads back to
        // AfterCall, where draining_ stops the recursion.
        AgentCall call(link_);
        FeedAll(bytes, [&](const char* data, int n) {
            if (audio) {
                imps_agent_parsez(agent_, data, n);
            } else {
                imps_agent_jparse(agent_, data, n);
            }
        });
    }
    draining_ = false;
    if (agent_ != nullptr && link_->deferred_destroy) {
        DestroyNow();
    }
}

// Called from a handler, it only stores a copy of the bytes and returns; they are parsed after the
// current call, so the parser is never entered while it is still working on earlier input.
// Otherwise the bytes are parsed before it returns.
void VexaAgent::Parse(const BytesArg& data) {
    // Without an agent there is no link to read, so that case falls through to Call, which raises
    // NoAgent.
    if (agent_ != nullptr && link_->busy == std::this_thread::get_id()) {
        queued_.emplace_back(false, data.bytes);
        return;
    }
    Call call(*this);
    FeedAll(data.bytes, [&](const char* bytes, int n) {
        // A handler run by one piece may ask for destruction; the remaining pieces are then
        // skipped.
        if (agent_ != nullptr && !link_->deferred_destroy) {
            imps_agent_jparse(agent_, bytes, n);
        }
    });
}

void VexaAgent::ParseAudio(const BytesArg& data) {
    if (agent_ != nullptr && link_->busy == std::this_thread::get_id()) {
        // Audio shares the queue with Parse and is told apart by the flag, so both kinds keep
        // their relative order.
        queued_.emplace_back(true, data.bytes);
        return;
    }
    Call call(*this);
    FeedAll(data.bytes, [&](const char* bytes, int n) {
        if (agent_ != nullptr && !link_->deferred_destroy) {
            imps_agent_parsez(agent_, bytes, n);
        }
    });
}

void VexaAgent::TimerExecute() {
    Call call(*this);
    imps_timer_execute(agent_);
}

int VexaAgent::Login() {
    if (!initialised_) {
        throw NoAgent();
    }
    Call call(*this);
    // The client source lives in a member and reaches the library only now, so a change made at
    // any time before Login still counts.
    imps_agent_set_client_source(agent_, client_source_.c_str());
    return imps_login(agent_, password_.c_str(), static_cast<uint8_t>(init_presence_));
}

// Without an agent this does nothing, where most other methods raise NoAgent.
void VexaAgent::Logout() {
    if (agent_ == nullptr) {
        return;
    }
    Call call(*this);
    imps_logout(agent_);
}

// Checks the agent only. The getters use it instead of Call, so they neither mark the agent busy
// nor test the calling thread.
imps_agent* VexaAgent::Need() const {
    if (agent_ == nullptr) {
        throw NoAgent();
    }
    return agent_;
}

namespace {

// The longest host the library keeps.
constexpr size_t kMaxHost = 4096;

// Lets an unset member go out as null instead of an empty string. The pointer refers into the
// argument, which must therefore outlive the library call.
const char* OrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

}  // namespace

void VexaAgent::SetTimerInterval(int32_t interval) {
    if (interval < 1) {
        throw std::invalid_argument("the timer interval must be 1 or more");
    }
    Call call(*this);
    // Values up to 10 are multiplied by five and larger ones are taken as they are: 1 gives 5, 10
    // gives 50, but 11 stays 11. The product is at most 50, so it cannot overflow, and
    // timer_interval_ holds the adjusted value.
    timer_interval_ = interval > 10 ? interval : interval * 5;
    imps_set_timer_interval(agent_, static_cast<uint32_t>(timer_interval_));
}

void VexaAgent::EnableAudioStream(bool enable) {
    Call call(*this);
    // The library's argument is not a truth value: 0 turns the stream on and 2 turns it off.
    imps_enable_audio_stream(agent_, enable ? 0 : 2);
}

void VexaAgent::UseServerAuthorization(bool use) {
    Call call(*this);
    imps_use_server_authorization(agent_, use);
}

void VexaAgent::UseTcpLzwCompression(bool use) {
    Call call(*this);
    imps_use_tcp_lzw_compression(agent_, use);
}

void VexaAgent::UseHttpTransport(bool use) {
    Call call(*this);
    // Stored only after Call has succeeded, so a refused call leaves the remembered setting
    // unchanged.
    http_transport_ = use ? 1 : 0;
    imps_use_http_transport(agent_, use);
}

void VexaAgent::UseHttpEncryption(bool use) {
    Call call(*this);
    imps_use_http_encryption(agent_, use);
}

void VexaAgent::SetHttpProxyAuthorization(const TextArg& text) {
    Call call(*this);
    imps_set_http_proxy_authorization(agent_, text.c_str());
}

void VexaAgent::SetDispatcher(const TextArg& host, uint32_t port) {
    // Checked first so that a missing agent raises NoAgent even when the host is also too long. A
    // host of exactly 4096 bytes is accepted.
    Need();
    if (host.bytes.size() > kMaxHost) {
        throw std::invalid_argument("the dispatcher host is too long");
    }
    Call call(*this);
    imps_set_dispatcher(agent_, host.c_str(), port);
}

void VexaAgent::SetMD5Pass(const TextArg& md5pass) {
    Call call(*this);
    imps_set_md5_pass(agent_, md5pass.c_str());
}

int VexaAgent::SetV4Domain(const TextArg& domain) {
    Call call(*this);
    return imps_set_v4_domain(agent_, domain.c_str());
}

int VexaAgent::SetRemoteAddr(const TextArg& host, int port) {
    Need();
    if (host.bytes.size() > kMaxHost) {
        throw std::invalid_argument("the remote host is too long");
    }
    // The range is tested on the int, before the cast to 16 bits would turn 65536 into 0.
    if (port < 0 || port > 65535) {
        throw std::invalid_argument("the port must lie in 0 .. 65535");
    }
    Call call(*this);
    return imps_set_remote_addr(agent_, host.c_str(), static_cast<uint16_t>(port));
}

void VexaAgent::SetCapability(uint32_t capability, int device, uint32_t max_file_size) {
    Call call(*this);
    imps_set_capability(agent_, capability, static_cast<uint8_t>(device), max_file_size);
}

void VexaAgent::SetRosterVersion(const TextArg& version) {
    Call call(*this);
    imps_set_roster_version(agent_, version.c_str());
}

// Hands the stored settings to the library before sending the request, so they may be changed
// freely until then. The return value is always 0 and says nothing about the outcome, which
// arrives through OnDispatch and the GetDispatched getters.
int VexaAgent::GD_Dispatch() {
    Call call(*this);
    imps_agent_set_client_source(agent_, client_source_.c_str());
    imps_agent_set_domain_name(agent_, domain_name_.c_str());
    imps_agent_set_dispatch_args(agent_, user_agent_.c_str(), client_version_.c_str(), ctype_.c_str());
    // Empty ids, password and test line go out as null, while the dispatch type is sent even when
    // empty. After an earlier dispatch, fid_ and tid_ may hold the values that the library
    // reported.
    imps_agent_jsnd_gd_dispatch(agent_, OrNull(fid_), OrNull(tid_), OrNull(password_), dispatch_type_.c_str(),
                                OrNull(test_line_id_));
    return 0;
}

// Sends only the dispatch type and, unlike GD_Dispatch, does not pass the stored client settings
// on first. The result is always 0.
int VexaAgent::PD_Dispatch() {
    Call call(*this);
    imps_pd_dispatch(agent_, dispatch_type_.c_str());
    return 0;
}

void VexaAgent::PELogin() {
    Call call(*this);
    imps_pe_login(agent_);
}

void VexaAgent::PELogout() {
    Call call(*this);
    imps_pe_logout(agent_);
}

void VexaAgent::GetCache() {
    Call call(*this);
    imps_get_cache(agent_);
}

void VexaAgent::GetServiceList(const TextArg& lang, const TextArg& sp, const TextArg& category) {
    Call call(*this);
    imps_get_service_list(agent_, lang.c_str(), sp.c_str(), category.c_str());
}

void VexaAgent::GetSystemMessage() {
    Call call(*this);
    imps_get_system_message(agent_);
}

void VexaAgent::GetServerTime() {
    Call call(*this);
    imps_get_server_time(agent_);
}

// The getters from here on read what the library holds at that moment and raise NoAgent without an
// agent. Texts are copied into the result, and a null text becomes an empty one, so a missing
// value and an empty value look the same to the caller.
bool VexaAgent::GetDispatchedNeedRegister() const { return imps_get_dispatched_need_register(Need()) != 0; }
Text VexaAgent::GetDispatchedRegInfo() const { return imps_get_dispatched_reg_info(Need()); }
Text VexaAgent::GetDispatchedRegUrl() const { return imps_get_dispatched_reg_url(Need()); }
int VexaAgent::GetDispatchedUpgrade() const { return imps_get_dispatched_upgrade(Need()); }
Text VexaAgent::GetDispatchedUpgradeInfo() const { return imps_get_dispatched_upgrade_info(Need()); }
Text VexaAgent::GetDispatchedUpgradeUrl() const { return imps_get_dispatched_upgrade_url(Need()); }
Text VexaAgent::GetDispatchedMp() const { return imps_get_dispatched_mp(Need()); }
Text VexaAgent::GetDispatchedFid() const { return imps_get_dispatched_fid(Need()); }
Text VexaAgent::GetDispatchedId() const { return imps_get_dispatched_id(Need()); }
Text VexaAgent::GetPeSelfId() const { return imps_get_pe_self_id(Need()); }
int VexaAgent::PeCanLogin() const { return imps_pe_can_login(Need()); }
int VexaAgent::GetDispatchedResult() const { return imps_get_dispatched_result(Need()); }
Text VexaAgent::GetDispatchedSystemNotice(int index) const {
    return imps_get_dispatched_system_notice(Need(), index);
}
int VexaAgent::GetDispatchedQuilloStatus() const { return imps_get_dispatched_quillo_status(Need()); }
int VexaAgent::GetDispatchedQuilloFirsttime() const { return imps_get_dispatched_quillo_firsttime(Need()); }
Text VexaAgent::GetDispatchedUpgradeNotice(int index) const {
    return imps_get_dispatched_upgrade_notice(Need(), index);
}
int VexaAgent::GetDispatchedUpgradeForceFlag() const { return imps_get_dispatched_upgrade_force_flag(Need()); }
Text VexaAgent::GetDispatchedUpgradeValue(const TextArg& name) const {
    return imps_get_dispatched_upgrade_value(Need(), name.c_str());
}
Text VexaAgent::GetDispatchedUnregInfo() const { return imps_get_dispatched_unreg_info(Need()); }
Text VexaAgent::GetDispatchedUnregUrl() const { return imps_get_dispatched_unreg_url(Need()); }
Text VexaAgent::GetDispatchedConfigValue(const TextArg& name) const {
    return imps_get_dispatched_config_value(Need(), name.c_str());
}
Text VexaAgent::GetDispatchedIMSinfoValue(const TextArg& name) const {
    return imps_get_dispatched_im_sinfo_value(Need(), name.c_str());
}
Text VexaAgent::GetDispatchedAudioValue(const TextArg& name) const {
    return imps_get_dispatched_audio_value(Need(), name.c_str());
}

// Returns false when the library has no error text, and then leaves both outputs untouched. On
// true, text is set and url is either filled or empty, so no value from an earlier call remains.
bool VexaAgent::GetDispatchedError(std::string* text, std::string* url) const {
    int code = 0;
    char buffer[512] = {};
    const char* error = imps_get_dispatched_error(Need(), &code, buffer, sizeof buffer);
    if (error == nullptr || *error == '\0') {
        return false;
    }
    *text = error;
    url->clear();
    // The buffer counts as a url only with code 404. strnlen limits the copy to the 512 bytes of
    // the buffer even if no terminator was written.
    if (code == 404 && buffer[0] != '\0') {
        *url = std::string(buffer, strnlen(buffer, sizeof buffer));
    }
    return true;
}

Text VexaAgent::GetUnregQuilloReuest(const TextArg& type, const TextArg& password) const {
    char buffer[1020] = {};
    // A result below 1 means that nothing usable was written, and the caller gets an empty text.
    // Otherwise the text ends at the first zero byte, or at 1020 bytes if there is none.
    if (imps_get_unreg_quillo_reuest(Need(), type.c_str(), password.c_str(), buffer, sizeof buffer) < 1) {
        return Text();
    }
    return Text(std::string(buffer, strnlen(buffer, sizeof buffer)));
}

void VexaAgent::GetVcard(const TextArg& userid) {
    Call call(*this);
    // The callback travels with the request, and the card it delivers has a handle that dies when
    // OnUpdateVcard returns, so a handler must read what it needs during the call.
    imps_get_vcard(agent_, userid.c_str(), &VexaAgentCallbacks::UpdateVcard);
}

void VexaAgent::SearchCluster(const OptTextArg& type, const OptTextArg& cid, int page,
                              const OptTextArg& category, const OptTextArg& name) {
    Call call(*this);
    imps_search_cluster(agent_, type.get(), cid.get(), page, category.get(), name.get(),
                        &VexaAgentCallbacks::SearchResult);
}

// Uses the same callback as SearchCluster, so the results of both searches arrive at
// OnUpdateSearchResult without a sign of which one was asked.
void VexaAgent::PeSearchCluster(const OptTextArg& type, const OptTextArg& cid, int page,
                                const OptTextArg& category, const OptTextArg& name) {
    Call call(*this);
    imps_pe_search_cluster(agent_, type.get(), cid.get(), page, category.get(), name.get(),
                           &VexaAgentCallbacks::SearchResult);
}

// Folds the library's codes into the five PresenceShow values: 4 becomes PS_Away like 3, and 6
// becomes PS_Busy like 5. Everything not listed, such as 1, 2 or 200, counts as PS_Online, so
// handlers never see an unnamed value.
PresenceShow VexaAgent::NormalizePresenceShow(int code) {
    switch (code) {
        case 0:
            return PS_Unavailable;
        case 3:
        case 4:
            return PS_Away;
        case 5:
        case 6:
            return PS_Busy;
        case 7:
            return PS_Invisible;
        default:
            return PS_Online;
    }
}

// The default handlers ignore their events, so only the events of interest need a handler of their
// own.
void VexaAgent::OnDispatch(int, int, const Text&, int) {}
// The default answers 0, which differs from the -1 that the library gets when the handler was not
// reached or threw.
int VexaAgent::OnSendMessage(const Text&, int, const Bytes&) { return 0; }
void VexaAgent::OnPrepareUpdateBuddylist(VexaUpdateType, ImpsClientType) {}
void VexaAgent::OnUpdateBuddylist(VexaUpdateType, ImpsClientType) {}
void VexaAgent::OnStatusChanged(int, PresenceShow, ImpsClientType) {}
void VexaAgent::OnS2CError(const Text&, uint32_t, const Text&) {}
void VexaAgent::OnDebugInfo(const Text&, int) {}
void VexaAgent::OnPresenceStatus(PresenceShow, PresenceShow, uint32_t, uint32_t, const VexaBuddy&) {}
void VexaAgent::OnEntPresenceStatus(PresenceShow, PresenceShow, uint32_t, const VexaEntBuddy&) {}
void VexaAgent::OnS2CMessage(const VexaMsg&) {}
void VexaAgent::OnAudioMessage(const VexaMsg&, const Bytes&, int) {}
void VexaAgent::OnUpdateVcard(const VexaVcard&) {}
void VexaAgent::OnUpdateSearchResult(const VexaSearchResult&) {}
void VexaAgent::OnHttpJparseDone() {}
void VexaAgent::OnUpdateClusterlist(ClusterlistUpdateType, const VexaCluster&, ImpsClientType) {}
void VexaAgent::OnUpdateClusterEvent(const VexaCluster&, ClusterUpdateType, void*) {}
// Gets the library's kind number and raw data pointer unconverted, so an implementation must know
// from the kind what the data points to.
void VexaAgent::OnNotificationRecord(int, void*) {}

}  // namespace pylink

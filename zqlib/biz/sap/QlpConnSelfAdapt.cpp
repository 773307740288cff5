// The transport attempts and the CSapManager part that chooses among them.
#include "zqlib/biz/sap/QlpConnSelfAdapt.h"

#include <algorithm>

#include "zqlib/biz/config/ConfigurationManager.h"
#include "zqlib/biz/config/GlobalConfiguration.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/core/Session.h"
#include "zqlib/biz/sap/SapManager.h"
#include "zqlib/protocol/qlp/QlpHeaders.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/network/NetworkMonitor.h"
#include "zqlib/sys/util/EventQueue.h"
#include "zqlib/sys/util/StringUtil.h"

namespace zqbiz {

using namespace zqprotocol::qlp;

namespace {

const wchar_t* const kLog = L"Sap";
// Equal to kRegisterFailed in the registration part, so the sign-in gets the same code whether no
// transport connected or the REGISTER failed.
constexpr int32_t kAllTransportsFailed = 10032001;

// The member-function pointer lets one helper read whichever address a step needs. Without a
// loaded configuration set the result is empty; TryTcp then reports kAdaptBadAddress, while the
// tunnel step hands the empty address on to the stack.
std::wstring ServerAddress(CSession* owner, std::wstring (CServersConfiguration::*getter)() const) {
    CConfigurationManager& config = owner->GetAccountManager()->GetConfigurationManager();
    return config.HasSet() ? (config.GetSet().servers.*getter)() : std::wstring();
}

// Read when an attempt starts, so a setting changed between two attempts counts for the second.
const zqsys::TProxySetting& GlobalProxy(CSession* owner) {
    return owner->GetContext().GetGlobalConfiguration().userConfig.proxy;
}

}  // namespace

// Writes host and port only on success; on false both keep their old values. Since the last colon
// decides, "a:b:443" gives host "a:b" and port 443.
bool SplitQlpAddress(const std::wstring& address, std::wstring& host, uint16_t& port) {
    const size_t colon = address.rfind(L':');
    if (colon == std::wstring::npos || colon == 0) return false;
    const std::wstring text = address.substr(colon + 1);
    // Five characters at most keep value at or below 99999, so the 32-bit sum cannot overflow.
    // Leading zeros count: "00080" gives 80, "000080" is refused.
    if (text.empty() || text.size() > 5) return false;
    uint32_t value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return false;
        value = value * 10 + static_cast<uint32_t>(c - L'0');
    }
    // Five digits still allow numbers beyond a port: "65536" gets this far and is refused here,
    // before the cast to 16 bits would turn it into 0.
    if (value == 0 || value > 65535) return false;
    host = address.substr(0, colon);
    port = static_cast<uint16_t>(value);
    return true;
}

// The callback captures a copy of the completion and nothing of the step, so it does not depend on
// the step's members when the stack answers.
void IQlpConnSelfAdaptStep::Connect(const TQlpConnectSetting& setting, const Completion& completion) {
    m_owner->GetAccountManager()->GetQlpStack().Connect(
        setting, m_owner->Guard([completion](const TQlpConnectionResult& result) {
            if (completion) completion(result);
        }));
}

// With an unusable address the completion runs before this method returns, so the next attempt may
// already have started inside the call.
void IQlpConnSelfAdaptStep::TryTcp(int32_t kind, const std::wstring& address, const Completion& completion) {
    TQlpConnectSetting setting;
    if (!SplitQlpAddress(address, setting.server, setting.port)) {
        zqsys::LogBizError3(kLog, L"transport address without a usable port", address);
        TQlpConnectionResult result;
        result.code = static_cast<EQlpConnectionError>(kAdaptBadAddress);
        if (completion) completion(result);
        return;
    }
    setting.type = kind;
    // Kind 1 leaves the proxy at its default, which is what makes that attempt a direct one.
    if (kind == 2) setting.proxy = GlobalProxy(m_owner);
    Connect(setting, completion);
}

void CQlpTcpAdaptStep::Try(const Completion& completion) {
    TryTcp(1, ServerAddress(m_owner, &CServersConfiguration::GetQlpProxy), completion);
}

void CQlpHttpsAdaptStep::Try(const Completion& completion) {
    TryTcp(2, ServerAddress(m_owner, &CServersConfiguration::GetQlpSslProxy), completion);
}

// The tunnel address goes to the stack whole, without SplitQlpAddress, so a missing port does not
// end this attempt with -7.
void CQlpHttpAdaptStep::Try(const Completion& completion) {
    TQlpConnectSetting setting;
    setting.type = 3;
    setting.server = ServerAddress(m_owner, &CServersConfiguration::GetHttpTunnel);
    setting.proxy = GlobalProxy(m_owner);
    setting.credential = m_owner->GetAccountManager()->GetSsiManager().GetSsicCookie();
    Connect(setting, completion);
}

void CSapManager::ConnectSelfAdapt(const AsyncCompletion& completion) {
    if (m_impl->registered) {
        CAsyncResult result;
        result.code = 0;
        if (completion) completion(result);
        return;
    }
    StopRegistration();
    // Stored after StopRegistration, which clears adaptCompletion; the other way round the caller
    // would never get an answer.
    m_impl->adaptCompletion = completion;
    BuildAdaptSteps();
}

// The new generation number makes results of earlier choices stale. Every branch below adds at
// least one step, so RunAdaptStep always finds index 0.
void CSapManager::BuildAdaptSteps() {
    const uint64_t generation = ++m_impl->adaptGeneration;
    m_impl->steps.clear();
    const CGlobalConfiguration& global = m_owner->GetContext().GetGlobalConfiguration();
    std::wstring type = global.appSettings.Debug_ConnectionType;
    // The comparisons below are in lower case, so "TCP" in the setting works like "tcp".
    zqsys::ToLower(type);
    auto tcp = [this] { return std::make_shared<CQlpTcpAdaptStep>(m_owner); };
    auto https = [this] { return std::make_shared<CQlpHttpsAdaptStep>(m_owner); };
    auto& steps = m_impl->steps;
    // A type forced by the setting gives a list of one without fallback: if that attempt fails,
    // the sign-in ends with 10032001. The HTTP tunnel is tried in this case alone.
    if (type == L"http") {
        steps.push_back(std::make_shared<CQlpHttpAdaptStep>(m_owner));
    } else if (type == L"https") {
        steps.push_back(https());
    } else if (type == L"tcp") {
        steps.push_back(tcp());
    } else {
        // Proxy mode 1 with a server gives kind 2, then kind 1; mode 1 without a server gives kind
        // 1 alone. Mode 2 gives kind 2 alone, and other modes give kind 1, then kind 2.
        const zqsys::TProxySetting& proxy = global.userConfig.proxy;
        if (proxy.mode == 1) {
            if (!proxy.server.empty()) steps.push_back(https());
            steps.push_back(tcp());
        } else if (proxy.mode == 2) {
            steps.push_back(https());
        } else {
            steps.push_back(tcp());
            steps.push_back(https());
        }
    }
    // If no step has a usable address, each one reports at once and the completion runs before
    // this call returns.
    RunAdaptStep(0, generation);
}

// An index past the end returns without calling the completion, so the caller must check the range
// first, as OnAdaptStepDone does.
void CSapManager::RunAdaptStep(size_t index, uint64_t generation) {
    if (index >= m_impl->steps.size()) return;
    // The list may be replaced while the attempt runs: the attempt stays alive through its own reference.
    const QlpConnSelfAdaptStepPtr step = m_impl->steps[index];
    step->Try([this, step, index, generation](const TQlpConnectionResult& result) {
        OnAdaptStepDone(result, index, generation);
    });
}

// Moves on or finishes. With two steps, a failure at index 0 gives 1 < 2 and starts step 1; a
// failure there gives 2 < 2, which is false, and the completion gets 10032001.
void CSapManager::OnAdaptStepDone(const TQlpConnectionResult& result, size_t index, uint64_t generation) {
    if (generation != m_impl->adaptGeneration) {
        // A connection of an abandoned choice is not wanted.
        if (result.userAgent && result.userAgent->GetConnection()) result.userAgent->GetConnection()->Disconnect();
        return;
    }
    // A result that says connected but brings no user agent counts as a failure, since there would
    // be nothing to register on.
    if (result.code != QlpConnected || !result.userAgent) {
        zqsys::LogBizInfo3(kLog, L"transport attempt failed", L"code=" + zqsys::IntToString(result.code));
        if (index + 1 < m_impl->steps.size()) {
            RunAdaptStep(index + 1, generation);
            return;
        }
        FinishRegistration(kAllTransportsFailed, {}, {});
        return;
    }
    // Must come before Register, which builds and sends its request on the agent that GetUserAgent
    // returns.
    SetUserAgent(result.userAgent);
    const boost::shared_ptr<IQlpConnection>& connection = result.userAgent->GetConnection();
    m_owner->GetAccountManager()->GetVerifyController().AttachConnection(connection);
    // The monitor signals on its own thread: the slot only posts, and the posted call holds the agent weakly.
    const auto lost = m_owner->Guard([this] { OnNetworkLost(); });
    // Assigning to a scoped connection disconnects the slot it held, so repeated sign-ins do not
    // pile up network slots.
    m_impl->networkLink = zqsys::network::CNetworkMonitor::NetworkChanged().connect([lost](bool connected) {
        if (!connected) zqsys::GetEventQueue().Post(lost);
    });
    // A copy is needed: Register takes its argument by reference and first calls StopRegistration,
    // which empties adaptCompletion. Passing the member itself would register with an empty
    // completion.
    AsyncCompletion completion = m_impl->adaptCompletion;
    Register(completion);
}

void CSapManager::OnMainConnectionFailed(int32_t code) {
    zqsys::LogBizInfo3(kLog, L"main connection failed", L"code=" + zqsys::IntToString(code));
    // Runs before StopRegistration, which would drop the waiting completion without calling it.
    if (m_impl->registering) FinishRegistration(kAllTransportsFailed, {}, {});
    StopRegistration();
    m_impl->registered = false;
    OnConnectionClosed(code);
}

void CSapManager::OnNetworkLost() {
    const auto userAgent = GetUserAgent();
    // The call was posted, so the main connection may have been dropped before it runs; then there
    // is nothing to close or report.
    if (!userAgent || !userAgent->GetConnection()) return;
    zqsys::LogBizInfo3(kLog, L"network lost; main connection closed", L"");
    // OnConnectionLost starts with StopRegistration, so a waiting completion has to be answered
    // here first.
    if (m_impl->registering) FinishRegistration(kAllTransportsFailed, {}, {});
    OnConnectionLost();
}

void CSapManager::AbandonSignIn() {
    // Attempts still running now carry an old number, so OnAdaptStepDone closes whatever
    // connection they bring.
    ++m_impl->adaptGeneration;
    m_impl->steps.clear();
    const auto userAgent = GetUserAgent();
    // Worked out before StopRegistration, which resets registering and raises the generation. If
    // the REGISTER ran under generation 5, the entry stores 5 and StopRegistration moves on to 6;
    // the late answer, still carrying 5, then reaches UndoRegistration and finds its entry.
    const bool undo = m_impl->registering && userAgent && userAgent->GetConnection();
    if (undo) {
        CSapManagerImpl::TRetired retired;
        retired.generation = m_impl->generation;
        retired.userAgent = userAgent;
        retired.callId = m_impl->registrationCallId;
        retired.cseq = m_impl->registrationCSeq;
        m_impl->retired.push_back(retired);
    }
    StopRegistration();
    // A connection without registration is of no further use; one whose REGISTER is in flight stays open
    // until its answer decides.
    if (!m_impl->registered && userAgent) DropMainConnection(!undo);
}

void CSapManager::DropMainConnection(bool close) {
    // Taken before the account manager lets go of the agent, or there would be nothing left to
    // close at the end. The slots are cut before the close, so a failure signal it causes does not
    // reach OnMainConnectionFailed.
    const auto userAgent = GetUserAgent();
    m_impl->requestLink.disconnect();
    m_impl->failureLink.disconnect();
    m_impl->networkLink.disconnect();
    m_owner->GetAccountManager()->SetUserAgent(nullptr);
    m_owner->GetAccountManager()->GetVerifyController().AttachConnection(nullptr);
    if (close && userAgent && userAgent->GetConnection()) userAgent->GetConnection()->Disconnect();
}

// Receives the answers that OnFirstAnswer and OnRegisterAnswer find stale. Those without a retired
// entry, such as answers outdated by a newer Register, are dropped.
void CSapManager::UndoRegistration(const TUplinkQlpPackage& package, uint64_t generation) {
    auto& retired = m_impl->retired;
    auto found = std::find_if(retired.begin(), retired.end(),
                              [generation](const CSapManagerImpl::TRetired& r) { return r.generation == generation; });
    if (found == retired.end()) return;
    const bool registeredAnyway =
        package.kind == TUplinkQlpPackage::Receive && package.response && package.response->code == 200;
    // A 401, another status, a time-out or a failed send left no registration behind, so closing
    // the connection is enough.
    if (!registeredAnyway) {
        DropRetired(found->userAgent.get());
        return;
    }
    zqsys::LogBizInfo3(kLog, L"registration of an abandoned sign-in undone", L"");
    // Register raises the generation before using it, so 0 never belongs to a registration and no
    // later answer can match this entry again.
    found->generation = 0;
    std::wstring uri, from;
    RegisterAddress(uri, from);
    // Continues the abandoned dialog: after an authorised REGISTER with CSeq 2 this one carries 3.
    // The numbers come from the entry because the manager's own may already belong to a newer
    // sign-in.
    auto request = CreateDialogRequestEx(L"R", uri, from, found->callId, found->cseq + 1);
    request->AddHeader(new CQlpExpiresHeader(L"0"));
    // The pointer serves only to find the entry again, and the entry keeps the agent alive until
    // DropRetired removes it.
    const CQlpUserAgent* key = found->userAgent.get();
    // Sent on the retired agent's own connection, not through SendRequest, which would use the
    // current main connection and need the registered flag. Whatever the result, the connection is
    // then closed.
    found->userAgent->GetConnection()->SendRequest(
        request, m_owner->Guard([this, key](const TUplinkQlpPackage&) { DropRetired(key); }));
}

void CSapManager::DropRetired(const CQlpUserAgent* userAgent) {
    auto& retired = m_impl->retired;
    auto found = std::find_if(retired.begin(), retired.end(),
                              [userAgent](const CSapManagerImpl::TRetired& r) { return r.userAgent.get() == userAgent; });
    if (found == retired.end()) return;
    // Erasing the entry may release the last other reference to the agent, so this copy keeps it
    // alive for the Disconnect.
    const boost::shared_ptr<CQlpUserAgent> kept = found->userAgent;
    retired.erase(found);
    if (kept->GetConnection()) kept->GetConnection()->Disconnect();
}

void CSapManager::CloseRetiredConnections() {
    std::vector<CSapManagerImpl::TRetired> retired;
    // Emptying the member first means that a callback during Disconnect finds no entry in
    // DropRetired and cannot change the list being walked.
    retired.swap(m_impl->retired);
    for (const auto& r : retired) {
        if (r.userAgent && r.userAgent->GetConnection()) r.userAgent->GetConnection()->Disconnect();
    }
}

}  // namespace zqbiz

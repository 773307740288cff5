// The sign-in part of CLoginManager: the login state, the chain of steps and its second phase, the service's
// deregistration notice, the main connection's end and the sign-out.
#include <chrono>

#include "zqlib/biz/config/ConfigXml.h"
#include "zqlib/biz/config/ConfigurationManager.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/LoginManager.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/core/Session.h"
#include "zqlib/biz/login/LoginActions.h"
#include "zqlib/biz/login/LoginSubscriptions.h"
#include "zqlib/protocol/qlp/QlpHeaders.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlDocument.h"

namespace zqbiz {

using namespace zqprotocol::qlp;

namespace {

const wchar_t* const kLog = L"Login";
// A sign-in that has been running longer than this ends at its next failed step, with no retry and
// no fresh start.
constexpr auto kRetryWindow = std::chrono::milliseconds(60000);

// Codes after which retrying cannot help: wrong account or password, a refused registration, a verification
// code that was demanded and not given.
bool FailsAtOnce(int32_t code) {
    // The listed codes are matched whole; the default goes by the last three digits, so 10011421
    // fails at once because its remainder is 421.
    switch (code) {
        case 10011401:
        case 10011404:
        case 10013199:
        case 10032401:
        case 10032404:
            return true;
        default:
            return code % 1000 == 420 || code % 1000 == 421;
    }
}

// RunStep reports this for a step it skips, so that a skipped step passes through OnStepDone like
// an executed one.
CAsyncResult Success() {
    CAsyncResult result;
    result.code = 0;
    return result;
}

}  // namespace

// Tells nothing when the state stays the same, so a new reason or code for it is dropped. Handlers
// run inside this call and may change the state again; a caller that goes on afterwards must
// recheck generation and state, as Logon, OnChainDone and Logout do.
void CLoginManager::SetState(int32_t state, int32_t code, const wchar_t* text1, const wchar_t* text2, int32_t reason) {
    if (state == m_impl->loginState) return;
    TLogonStatusChangedArgs args;
    args.oldState = m_impl->loginState;
    args.newState = state;
    args.reason = reason;
    args.code = code;
    args.text1 = text1;
    args.text2 = text2;
    m_impl->loginState = state;
    zqsys::LogBizInfo3(kLog, L"login state",
                       zqsys::IntToString(args.oldState) + L" -> " + zqsys::IntToString(state) + L" reason " +
                           zqsys::IntToString(reason) + L" code " + zqsys::IntToString(code));
    OnLoginStateChanged(args);
}

void CLoginManager::ReloadUserConfiguration() {
    CConfigurationManager& config = m_owner->GetAccountManager()->GetConfigurationManager();
    if (!config.HasSet()) return;
    config.LoadUserNavigation();
    config.LoadUserConfig();
}

void CLoginManager::Logon(int32_t presence) {
    // Tested here as well as in Logon(), so that a refused call leaves the presence in the record
    // unchanged.
    if (m_impl->loginState != LoginStateOffline && m_impl->loginState != LoginStateConnectionLost) return;
    m_impl->account.presence = presence;
    Logon();
}

// Copies the known identity from the record to the user before the chain starts. The generation is
// taken before the state is told: a handler that signs in again raises it, and this call returns
// without building a second chain.
void CLoginManager::Logon() {
    if (m_impl->loginState != LoginStateOffline && m_impl->loginState != LoginStateConnectionLost) return;
    const uint64_t generation = ++m_impl->generation;
    SetState(LoginStateSigningIn, 0, nullptr, nullptr, LoginReasonNormal);
    // A state handler may have cancelled, signed out or started again meanwhile.
    if (generation != m_impl->generation || m_impl->loginState != LoginStateSigningIn) return;
    const AccountRecord record = m_impl->account;
    CUser& user = *m_owner->GetUserManager()->GetUser();
    if (!record.internalId.empty()) {
        if (user.GetUserId() != record.internalId) user.SetUserId(record.internalId);
        user.SetUri(record.uri);
        ReloadUserConfiguration();
    }
    if (!record.mobile.empty() && record.mobile != user.GetMobileNo()) user.SetMobileNo(record.mobile);
    Reset();
    BuildChain();
}

// Has to run before BuildChain, which fills the lists emptied here. Assigning to a
// scoped_connection disconnects the one it held, so repeated sign-ins keep one handler per signal
// instead of adding one each time.
void CLoginManager::Reset() {
    ClearCredentials();
    m_impl->actions.clear();
    m_impl->deferred.clear();
    m_impl->cacheUsed = false;
    m_impl->startTime = QlpNow();
    CSapManager& sap = m_owner->GetAccountManager()->GetSapManager();
    m_impl->requestLink = sap.OnRequest.connect(
        m_owner->Guard([this](const TDownlinkQlpPackage& package) { OnServerRequest(package); }));
    m_impl->closedLink = sap.OnConnectionClosed.connect(m_owner->Guard([this](int32_t) { OnConnectionLost(); }));
}

// Queues navigation, sign-on and transport, then starts the first. The early LoadCache only notes
// that cached navigation is in play, which lets OnStepFailed start afresh later; RunStep asks the
// step again when its turn comes.
void CLoginManager::BuildChain() {
    auto nav = std::make_shared<CNavAction>(m_owner);
    if (nav->LoadCache()) m_impl->cacheUsed = true;
    m_impl->actions.push_back(nav);
    m_impl->actions.push_back(std::make_shared<CSsiAction>(m_owner));
    m_impl->actions.push_back(std::make_shared<CQlpConnSelfAdaptAction>(m_owner));
    RunStep(0);
}

// The counter is raised first, so a completion delivered during the two abandon calls is already
// stale. Both managers are told, whichever step was running.
void CLoginManager::EndRunningStep() {
    ++m_impl->stepRun;
    CAccountManager& manager = *m_owner->GetAccountManager();
    manager.GetSsiManager().Abandon();
    manager.GetSapManager().AbandonSignIn();
}

// Every execution gets its own run number, a retry of the same step included, so a late answer to
// the first try cannot pass for the second.
void CLoginManager::ExecuteStep(size_t index) {
    const uint64_t run = ++m_impl->stepRun;
    // Held here: a completion that runs at once may replace the chain.
    const LoginActionPtr step = m_impl->actions[index];
    step->Execute(m_owner->Guard([this, index, run](const CAsyncResult& result) { OnStepDone(result, index, run); }));
}

// Decides whether a step runs now. A step without a cache runs; a cached one other than sign-on
// counts as done and is put off to the second phase. Sign-on is skipped only when the user has a
// URI, a user id and an identity, whatever its LoadCache returned. With cached navigation, index 0
// goes to deferred and index 1 follows at once.
void CLoginManager::RunStep(size_t index) {
    if (index >= m_impl->actions.size()) return;
    const LoginActionPtr step = m_impl->actions[index];
    const bool cached = step->LoadCache();
    const bool signOn = dynamic_cast<CSsiAction*>(step.get()) != nullptr;
    if (!cached && !signOn) {
        ExecuteStep(index);
        return;
    }
    CUser& user = *m_owner->GetUserManager()->GetUser();
    const AccountRecord& record = m_impl->account;
    // The URI and user id set here count in the sign-on test below; empty record fields leave the
    // user's values alone.
    if (!record.uri.empty()) user.SetUri(record.uri);
    if (!record.internalId.empty() && record.internalId != user.GetUserId()) user.SetUserId(record.internalId);
    if (!record.id.empty()) user.SetSid(record.id);
    if (signOn) {
        if (user.Uri().GetText().empty() || user.GetUserId().empty() || user.GetIdentity().empty()) {
            ExecuteStep(index);
            return;
        }
    } else {
        m_impl->deferred.push_back(step);
    }
    const uint64_t run = ++m_impl->stepRun;
    OnStepDone(Success(), index, run);
}

void CLoginManager::OnStepDone(const CAsyncResult& result, size_t index, uint64_t run) {
    // Only the step that runs now reports, once, and only while signing in.
    if (run != m_impl->stepRun || m_impl->loginState != LoginStateSigningIn) return;
    // Makes a second report of the same step stale: run 5 is accepted, the counter becomes 6, and
    // another completion with 5 is dropped.
    ++m_impl->stepRun;
    if (result.code != 0) {
        OnStepFailed(index, result);
        return;
    }
    if (index + 1 < m_impl->actions.size()) {
        RunStep(index + 1);
    } else {
        OnChainDone();
    }
}

// Has three outcomes: the same step runs again, the chain starts over without caches, or the
// sign-in ends offline. The step's own retry is tried first, so caches are given up only when it
// declines. A late failure or a code from FailsAtOnce goes straight to the end.
void CLoginManager::OnStepFailed(size_t index, const CAsyncResult& result) {
    zqsys::LogBizErrorCode(kLog, L"sign-in step failed", result.code);
    const bool late = QlpNow() - m_impl->startTime > kRetryWindow;
    if (!late && !FailsAtOnce(result.code)) {
        // A code such as 10011430, with remainder 430, permits the fresh start below even if
        // BuildChain found no cached navigation.
        if (result.code % 1000 == 430) m_impl->cacheUsed = true;
        if (index < m_impl->actions.size() && m_impl->actions[index]->CanRetry()) {
            ExecuteStep(index);
            return;
        }
        if (m_impl->cacheUsed) {
            zqsys::LogBizInfo3(kLog, L"sign-in starts afresh without caches", L"");
            CAccountManager& manager = *m_owner->GetAccountManager();
            manager.DeleteUserCacheFiles();
            manager.GetConfigurationManager().ResetConfiguration();
            manager.GetUserManager().GetImpl()->user = std::make_shared<CUser>();
            // RunStep adds cached steps again, so old entries would run twice in the second phase.
            // With cacheUsed down, a further failure does not start afresh unless its remainder is
            // 430. The start time stays, so the window covers both passes.
            m_impl->deferred.clear();
            m_impl->cacheUsed = false;
            RunStep(0);
            return;
        }
    }
    // The texts are copied: the state handlers may end what owns them.
    const std::wstring text1 = result.reason;
    const std::wstring text2 = result.detail;
    // The counter moves and the step ends before the state is told, because a handler may call
    // Logon at once; ending the step after SetState would abandon that new sign-in.
    ++m_impl->generation;
    EndRunningStep();
    SetState(LoginStateOffline, result.code, text1.empty() ? nullptr : text1.c_str(),
             text2.empty() ? nullptr : text2.c_str(), LoginReasonFailed);
}

void CLoginManager::OnChainDone() {
    const uint64_t generation = m_impl->generation;
    m_impl->actions.clear();
    CAccountManager& manager = *m_owner->GetAccountManager();
    // Kept in the record so that the next Logon can set the user id and reload the configuration
    // before its chain runs.
    m_impl->account.internalId = manager.GetUserManager().GetUser()->GetUserId();
    manager.GetHistoryManager().Initialize();
    SetState(LoginStateSignedIn, 0, nullptr, nullptr, LoginReasonNormal);
    if (generation != m_impl->generation || m_impl->loginState != LoginStateSignedIn) return;
    StartSecondPhase();
}

// The subscriptions go behind the steps RunStep put off and so run last: with cached navigation,
// the list is navigation, then the batch.
void CLoginManager::StartSecondPhase() {
    auto batch = std::make_shared<CBatchAction>(m_owner);
    batch->Add(std::make_shared<CSubScribeAction>(m_owner));
    m_impl->deferred.push_back(batch);
    RunSecondPhase(0);
}

void CLoginManager::RunSecondPhase(size_t index) {
    if (index >= m_impl->deferred.size()) return;
    const uint64_t run = ++m_impl->stepRun;
    const LoginActionPtr step = m_impl->deferred[index];
    step->Execute(
        m_owner->Guard([this, index, run](const CAsyncResult& result) { OnSecondPhaseStepDone(result, index, run); }));
}

// Works through the list one step at a time. A failure leaves the login state alone: the step is
// repeated while it allows that, with no time window, otherwise the error is logged and the phase
// stops.
void CLoginManager::OnSecondPhaseStepDone(const CAsyncResult& result, size_t index, uint64_t run) {
    if (run != m_impl->stepRun || m_impl->loginState != LoginStateSignedIn) return;
    ++m_impl->stepRun;
    if (index >= m_impl->deferred.size()) return;
    if (result.code == 0) {
        if (index + 1 < m_impl->deferred.size()) {
            RunSecondPhase(index + 1);
        } else {
            m_impl->deferred.clear();
        }
        return;
    }
    if (m_impl->deferred[index]->CanRetry()) {
        RunSecondPhase(index);
        return;
    }
    zqsys::LogBizErrorCode(kLog, L"after sign-in step failed", result.code);
}

// Leaves the login state itself to the callers, which set it right afterwards, so handlers find
// the managers already offline.
void CLoginManager::GoOffline() {
    CAccountManager& manager = *m_owner->GetAccountManager();
    manager.GetContactManager().SetAllContactsOffline();
    manager.GetUserManager().SetOfflinePresence();
    manager.GetSapManager().SetRegistered(false);
    manager.GetCapabilityManager().SaveCache();
}

void CLoginManager::OnServerRequest(const TDownlinkQlpPackage& package) {
    const auto& request = package.request;
    if (!request || request->GetMethod() != L"BN") return;
    const auto event = request->GetEventHeader();
    if (!event || event->GetValueText() != L"registration") return;
    const auto document = request->GetXmlDocument();
    const zqsys::xml::CXmlElement* entry = ChildElement(ChildElement(document.get(), L"events"), L"event");
    const wchar_t* type = entry ? entry->Attribute(L"type") : nullptr;
    if (type == nullptr) return;
    const std::wstring kind = type;
    // A type other than the two named ones still takes the agent offline, with reason 0.
    const int32_t reason = kind == L"deregistered"   ? LoginReasonDeregistered
                           : kind == L"unsubscribed" ? LoginReasonUnsubscribed
                                                     : LoginReasonNormal;
    zqsys::LogBizInfo3(kLog, L"registration ended by the service", kind);
    if (m_impl->loginState == LoginStateSigningIn) EndRunningStep();
    // Also makes the completion of a running Logout stale: if it carries 7, the counter is now 8
    // and OnLoggedOut returns.
    ++m_impl->generation;
    // Marked offline before the state is told, so handlers that sign in again start from a clean state.
    GoOffline();
    SetState(LoginStateOffline, 0, nullptr, nullptr, reason);
}

// Only a signed-in agent moves to the connection-lost state; a running sign-in or sign-out ends
// offline with the same reason, and in the remaining states nothing is told.
void CLoginManager::OnConnectionLost() {
    switch (m_impl->loginState) {
        case LoginStateSignedIn:
            ++m_impl->generation;
            GoOffline();
            SetState(LoginStateConnectionLost, 0, nullptr, nullptr, LoginReasonConnectionLost);
            break;
        case LoginStateSigningIn:
            ++m_impl->generation;
            EndRunningStep();
            SetState(LoginStateOffline, 0, nullptr, nullptr, LoginReasonConnectionLost);
            break;
        case LoginStateSigningOut:
            ++m_impl->generation;
            SetState(LoginStateOffline, 0, nullptr, nullptr, LoginReasonConnectionLost);
            break;
        default:
            break;
    }
}

void CLoginManager::LogonCancel() {
    if (m_impl->loginState != LoginStateSigningIn) return;
    ++m_impl->generation;
    EndRunningStep();
    SetState(LoginStateOffline, 0, nullptr, nullptr, LoginReasonCancelled);
}

void CLoginManager::Logout() {
    if (m_impl->loginState == LoginStateSigningOut) return;
    const bool signingIn = m_impl->loginState == LoginStateSigningIn;
    const uint64_t generation = ++m_impl->generation;
    if (signingIn) EndRunningStep();
    CAccountManager& manager = *m_owner->GetAccountManager();
    manager.GetContactManager().SaveContactsInfoCache();
    SetState(LoginStateSigningOut, 0, nullptr, nullptr, LoginReasonNormal);
    if (generation != m_impl->generation || m_impl->loginState != LoginStateSigningOut) return;
    CConfigurationManager& config = manager.GetConfigurationManager();
    // The settings go out ahead of the deregistration with an empty completion, so the sign-out
    // does not wait for their answer.
    if (config.HasSet()) config.AsyncUpdateUserConfig(config.GetSet().user, AsyncCompletion(), false);
    manager.GetSapManager().Unregister(m_owner->Guard([this, generation] { OnLoggedOut(generation); }));
}

// A lost connection or a service notice during the sign-out has raised the generation and set the
// state already; this completion is then ignored.
void CLoginManager::OnLoggedOut(uint64_t generation) {
    if (generation != m_impl->generation) return;
    GoOffline();
    SetState(LoginStateOffline, 0, nullptr, nullptr, LoginReasonNormal);
}

// The password is compared before the user is touched, so a mismatch changes nothing there. After
// that, user id, presence and configuration stay set even when a cache turns out to be missing,
// and the first missing one stops the loading.
int32_t CLoginManager::LoadUserCache() {
    const AccountRecord& record = m_impl->account;
    AccountRecord remembered;
    CRememberedAccounts& accounts = m_owner->GetContext().GetAccounts();
    accounts.Load();
    if (!accounts.Find(record.idType == 2 ? record.mobile : record.id, remembered)) return 2;
    if (remembered.password != record.password) return 1;
    CAccountManager& manager = *m_owner->GetAccountManager();
    CUser& user = *manager.GetUserManager().GetUser();
    if (user.GetUserId() != record.internalId) user.SetUserId(record.internalId);
    user.m_presence.SetBasicValue(record.presence);
    ReloadUserConfiguration();
    const bool loaded = manager.GetConfigurationManager().HasCachedNavigation() &&
                        manager.GetUserManager().LoadCachedUserInfo() &&
                        manager.GetContactManager().LoadCachedContacts() && manager.GetCapabilityManager().LoadCache();
    return loaded ? 0 : 2;
}

}  // namespace zqbiz

// CLoginManager: the agent's sign-in. It keeps the account record the agent was initialised with (the signed-in
// identity every other manager reads), the login state and the credentials the service hands out at sign-in: the
// kernel credential of the service's own session and one credential per domain.
//
// Logon runs the sign-in chain (navigation, single sign-on, transport choice with the registration), then a
// second phase (steps answered from caches run for real, then the subscriptions). Every change of the login state
// is told on OnLoginStateChanged as (old, new, reason, code, text1, text2); its handlers may call Logon,
// LogonCancel or Logout. Each sign-in has a generation: results of an earlier one are dropped, and a sign-in that
// is cancelled, fails or is left by Logout ends its running step (a connection it opens later is closed, a
// registration it still gets is undone). Host thread only.
#pragma once

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "zqlib/biz/core/AsyncResult.h"
#include "zqlib/biz/core/BizManager.h"
#include "zqlib/biz/login/LoginAction.h"
#include "zqlib/biz/store/Accounts.h"
#include "zqlib/protocol/qlp/QlpClock.h"
#include "zqlib/protocol/qlp/QlpConnection.h"

namespace zqsys {
namespace xml {
class CXmlElement;
}
}  // namespace zqsys

namespace zqbiz {

class CLoginManager;

// Reasons of a login-state change.
enum ELoginReason : int32_t {
    LoginReasonNormal = 0,
    LoginReasonConnectionLost = 1,
    LoginReasonDeregistered = 2,
    LoginReasonUnsubscribed = 4,
    LoginReasonCancelled = 8,
    LoginReasonFailed = 16,
};

// One change of the login state. The texts are those of the failing step's result (null otherwise) and are valid
// only while the signal is raised.
struct TLogonStatusChangedArgs {
    int32_t oldState = 0;
    int32_t newState = 0;
    int32_t reason = 0;
    int32_t code = 0;
    const wchar_t* text1 = nullptr;
    const wchar_t* text2 = nullptr;
};

// Login states.
enum ELoginState : int32_t {
    LoginStateOffline = 0,
    LoginStateSigningIn = 2,
    LoginStateSignedIn = 4,
    LoginStateSigningOut = 8,
    LoginStateConnectionLost = 16,
};

class CLoginManagerImpl : public biz_manager_impl_base<CLoginManager> {
  public:
    AccountRecord account;
    int32_t loginState = LoginStateOffline;
    // Secrets: never logged.
    std::wstring kernelCredential;
    std::map<std::wstring, std::wstring> credentials;  // domain -> credential

    // The sign-in chain.
    zqprotocol::qlp::QlpTimePoint startTime{};  // on the QLP clock: the 60-second window
    bool cacheUsed = false;
    std::vector<LoginActionPtr> actions;
    std::vector<LoginActionPtr> deferred;
    uint64_t generation = 0;  // each sign-in and sign-out; completions of an earlier one are dropped
    uint64_t stepRun = 0;     // each Execute of the chain: a step's completion counts once
    boost::signals2::scoped_connection requestLink;
    boost::signals2::scoped_connection closedLink;
};

class CLoginManager : public biz_manager_base<CLoginManager, CLoginManagerImpl> {
  public:
    using biz_manager_base::biz_manager_base;

    const AccountRecord& GetAccount() const { return m_impl->account; }
    void SetAccount(const AccountRecord& account) { m_impl->account = account; }
    int32_t GetLoginState() const { return m_impl->loginState; }
    void SetLoginState(int32_t state) { m_impl->loginState = state; }

    // Starts a sign-in from state 0 or 16 (otherwise nothing happens); the presence overload stores the presence
    // to publish first.
    void Logon();
    void Logon(int32_t presence);
    // Ends a sign-in in state 2 (state 0, reason 8); nothing in other states.
    void LogonCancel();
    // Signs out: state 8, the user settings sent, the deregistration, then state 0 whatever its answer. Nothing
    // while a sign-out runs already.
    void Logout();
    // Prepares a start from the caches for the remembered account: 0 when every cache loaded, 1 when the remembered
    // password differs, 2 when the account is not remembered or a cache is missing.
    int32_t LoadUserCache();

    // Every change of the login state.
    boost::signals2::signal<void(const TLogonStatusChangedArgs&)> OnLoginStateChanged;

    // The credential of the service domain (the ssic value of web requests); a missing entry is created empty.
    std::wstring GetMainCredential();
    // The same without creating the entry.
    std::wstring GetSessionCredential() const;
    // Stores the credential of the service domain.
    void SetSessionCredential(const std::wstring& credential);
    const std::wstring& GetKernelCredential() const { return m_impl->kernelCredential; }
    void SetKernelCredential(const std::wstring& credential) { m_impl->kernelCredential = credential; }
    const std::map<std::wstring, std::wstring>& GetCredentials() const { return m_impl->credentials; }
    // Empties the kernel credential and the credential map.
    void ClearCredentials();

    // A copy of url in which every "[c:<domain>]" of a domain in the map is replaced by its credential,
    // percent-encoded, when the address's host is that domain or lies below it; other tokens stay (a warning is
    // logged for a credential withheld from a foreign host).
    std::wstring FillCredentialTokens(const std::wstring& url) const;

    // Takes the credentials element of a sign-on (plain) or registration answer (encrypted with the session
    // key): the kernel attribute and every child with domain and c. A value that does not decrypt is dropped.
    // Then hands the main credential to the main connection.
    void ParseCredentials(const zqsys::xml::CXmlElement* credentials, bool encrypted);
    // Base64, then AES-CBC with the session key and the configured credential IV; false (and nothing stored)
    // when there is no session key or the data does not decrypt.
    bool DecryptCredential(const std::wstring& text, std::wstring& plain) const;

  private:
    void SetState(int32_t state, int32_t code, const wchar_t* text1, const wchar_t* text2, int32_t reason);
    void CopyRecordToUser(bool setMobile);
    void ReloadUserConfiguration();
    void Reset();
    void BuildChain();
    void EndRunningStep();
    void RunStep(size_t index);
    void ExecuteStep(size_t index);
    void OnStepDone(const CAsyncResult& result, size_t index, uint64_t run);
    void OnStepFailed(size_t index, const CAsyncResult& result);
    void OnChainDone();
    void StartSecondPhase();
    void RunSecondPhase(size_t index);
    void OnSecondPhaseStepDone(const CAsyncResult& result, size_t index, uint64_t run);
    void OnServerRequest(const zqprotocol::qlp::TDownlinkQlpPackage& package);
    void OnConnectionLost();
    void OnLoggedOut(uint64_t generation);
    void GoOffline();
};

}  // namespace zqbiz

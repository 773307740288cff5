// CClientDriver: one agent of the real client, made and initialised as the host makes it, signing in against
// the local service (sim/) through the whole sign-in chain (Logon) and answering its code demands as a user
// does. The client's settings stay at their defaults unless a test sets one (so the constants both sides
// carry must agree); the agent trusts the service's CA and is pointed at its navigation address. One
// ManualQlpClock, made by the owner before the service, drives both sides: the client's connections and agent
// timers and the service's expiry. The calling thread stands in for the host thread (Pump). Used by the
// end-to-end tests and the sign-in benchmark; no GoogleTest in here.
#pragma once

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/lib/SimService.h"
#include "tests/support/EventWait.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/LogonIdentity.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/core/Session.h"

class QApplication;

namespace quillo::e2e {

// The demo seed of the repository (sim/seed/demo.json): user 100001 (sid 900001, "demo-pass-1") with two
// contacts, one online; user 100002 (sid 900002, "demo-pass-2") asked for a picture code at sign-on.
sim::TSimSeed DemoSeed();

class CClientDriver;

// The demo pair (DemoSeed, user 100002 asked for no sign-on code) with the service's files below folder and both
// agents in the process's global context, where the library's exports look agents up; beforeSignIn runs once the
// service started. Both drivers null on failure, with why in error.
struct TDemoPair {
    std::unique_ptr<CClientDriver> a, b;
    std::string error;
};
TDemoPair StartGlobalDemoPair(const std::filesystem::path& folder,
                              const std::function<void(CClientDriver&)>& beforeSignIn = {});

// The client's UI in this process as the end-to-end tests show it: an offscreen QApplication with the UI
// stand-in attached and the install folder from QUILLOPAX_INSTALL; the destructor detaches and closes them.
// Defined in ClientUi.cpp, which only the end-to-end tests link.
class CClientUi {
  public:
    CClientUi();
    ~CClientUi();
    CClientUi(const CClientUi&) = delete;
    CClientUi& operator=(const CClientUi&) = delete;
    // False when QUILLOPAX_INSTALL is not set.
    bool HasInstallFolder() const { return m_installed; }

  private:
    std::unique_ptr<QApplication> m_app;
    bool m_installed = false;
};

class CClientDriver {
  public:
    // Starts the service with seed, keeping its files below folder (made; removed by the destructor).
    CClientDriver(const std::filesystem::path& folder, const sim::TSimSeed& seed);
    // The same with the agents in the given process context, such as the global one that the library's exports
    // look agents up in.
    CClientDriver(const std::filesystem::path& folder, const sim::TSimSeed& seed, zqbiz::CProcessContext& shared);
    // A second user's agent in the same process context against first's service (first outlives it).
    explicit CClientDriver(CClientDriver& first);
    ~CClientDriver();
    CClientDriver(const CClientDriver&) = delete;
    CClientDriver& operator=(const CClientDriver&) = delete;

    // Empty when the service started; else why not.
    const std::string& StartError() const { return m_startError; }

    // Creates and initialises the agent as the host does for a user known by sid, with the host's digest of
    // password (the client's password domain). False when the agent could not be made.
    bool CreateAgent(const std::string& sid, const std::string& password);
    // Signs this driver in as the demo seed's user 100001 and a second driver, which it returns, as 100002 (whose
    // seed must not demand a sign-on code), once the first sees the second online; null after a step that failed.
    std::unique_ptr<CClientDriver> SignInDemoPair();
    // Remembers the signed-in account with its password as the host does when the user ticks "remember
    // password" (ZqSaveAccountsPersistence).
    bool RememberAccount();
    // Creates and initialises the agent from the last-used remembered account, as the host does when the sign-in
    // window offers it; false when none is remembered or the agent could not be made.
    bool CreateRememberedAgent();
    // Deletes the agent (its connection closes) and forgets what reached it.
    void DeleteAgent();
    // The client's data folder (navigation and user caches).
    std::filesystem::path ClientFolder() const { return m_folder / "client"; }

    zqbiz::CAccountManager& Manager() { return *m_session->GetAccountManager(); }
    zqbiz::CLoginManager& Login() { return Manager().GetLoginManager(); }
    zqbiz::CSapManager& Sap() { return Manager().GetSapManager(); }
    zqbiz::CSsiManager& Ssi() { return Manager().GetSsiManager(); }
    zqbiz::CConfigurationManager& Config() { return Manager().GetConfigurationManager(); }
    zqbiz::CVerifyController& Verify() { return Manager().GetVerifyController(); }
    zqbiz::CContactManager& Contacts() { return Manager().GetContactManager(); }
    zqbiz::CPortraitManager& Portraits() { return Manager().GetPortraitManager(); }

    // Drains the host queue until done() holds, calling idle between turns; false after timeoutMs.
    bool Pump(const std::function<bool()>& done, int timeoutMs = quillo::test::kEventWaitMs);
    // Called between turns of Pump; the tunnel's tests move the fake clock there, as the tunnel polls on it.
    std::function<void()> idle;

    // The whole chain as the host starts it (Logon), waited for as WaitForSignIn does.
    int32_t Logon();
    // Waits until the login state is 4 or 0, or a verification demand waits for the user; the login state.
    int32_t WaitForSignIn();
    // Login-state changes as (new state, reason, code), in order.
    struct TStateChange {
        int32_t state, reason, code;
        bool operator==(const TStateChange&) const = default;
    };
    std::vector<TStateChange> states;

    // Answers the waiting sign-on demand as the user does: fetches the picture, then sends the sign-on again
    // with the code it shows (or a wrong one), and waits as WaitForSignIn does.
    int32_t AnswerSignOnDemand(bool rightCode = true);
    // The same for the waiting demand of the main connection; -1 when the client refused to send the code.
    int32_t AnswerQlpDemand(bool rightCode = true);
    // The service's last picture code with its first digit changed.
    std::wstring WrongPictureCode() const;

    // Fetches the navigation document on its own, as the login window does before the chain runs; its code.
    int Navigate();
    // Waits until the client received presence entries for at least count contacts.
    bool WaitForPresence(size_t count, int timeoutMs = quillo::test::kEventWaitMs);
    // Fetches a picture code with the client; the picture id ("" on failure).
    std::wstring FetchPicture(const std::wstring& algorithm);
    // The transport the service saw the user's messages on ("tcp", "tunnel"; "" when none).
    std::string TransportOf(const std::string& userId) const;

  private:
    void Start(const sim::TSimSeed& seed);
    bool InitAgent(const _ZqLogonIdentity& identity);

    std::unique_ptr<zqbiz::CProcessContext> m_ownContext;
    std::unique_ptr<sim::CSimService> m_ownService;

  public:
    zqbiz::CProcessContext& context;
    sim::CSimService* service;
    sim::TSimEndpoints endpoints;
    int32_t agentId = 0;

    // What reached the client: requests the service sent on the main connection ("method event"), presence
    // entries by contact user id (from PresenceChanged notices) with the last basic value of each, and the
    // sign-on and QLP code demands that wait for the user.
    std::vector<std::wstring> requests;
    std::vector<std::wstring> presenceIds;
    std::map<std::wstring, std::wstring> lastPresence;  // contact user id -> the basic value it last had
    bool ssoDemand = false;
    zqbiz::TLoginWeakPasswordEventArgs ssoDemandArgs;
    bool qlpDemand = false;
    zqbiz::TVerifyEventArgs qlpDemandArgs;

  private:
    std::filesystem::path m_folder;
    std::string m_startError;
    zqbiz::CSessionPtr m_session;
    std::vector<boost::signals2::scoped_connection> m_links;
};

}  // namespace quillo::e2e

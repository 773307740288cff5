// CSession: one agent, one account's session. The process context's agent map holds it by shared pointer; it
// owns the agent's CAccountManager once initialised.
//
// Every handler a manager gives to a QLP connection, the web request factory, the host-thread queue or a signal
// goes through Guard: the guarded handler holds the session weakly and does nothing once the session is gone or
// its deletion has begun, so no code of a deleted agent runs. Host thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

struct _ZqLogonIdentity;

namespace zqbiz {

class CAccountManager;
class CConfigurationManager;
class CLoginManager;
class CProcessContext;
class CUserManager;

class CSession : public std::enable_shared_from_this<CSession> {
  public:
    // context: the process context that holds the agent (null: the process's own).
    explicit CSession(int32_t agentId, CProcessContext* context = nullptr);
    ~CSession();
    CSession(const CSession&) = delete;
    CSession& operator=(const CSession&) = delete;

    int32_t GetAgentId() const { return m_agentId; }
    CProcessContext& GetContext() const;
    // Null until initialised (and after a failed initialisation).
    CAccountManager* GetAccountManager() const { return m_accountManager.get(); }
    CConfigurationManager* GetConfigurationManager() const;
    CLoginManager* GetLoginManager() const;
    CUserManager* GetUserManager() const;

    // Builds and initialises the CAccountManager: 0, or -1 when it exists already or the web request factory
    // could not start. An exception of the construction drops the half-built manager and passes on.
    int Init(const _ZqLogonIdentity& identity);

    // Begins the deletion: from now on guarded handlers do nothing.
    void MarkDeleting() { m_deleting = true; }
    bool IsDeleting() const { return m_deleting; }
    // Tears the initialised agent down (nothing for one never initialised).
    void Teardown();

    // f wrapped so that it runs only while this session lives and is not being deleted.
    template <typename F>
    auto Guard(F f) {
        return [weak = weak_from_this(), f = std::move(f)](auto&&... args) mutable {
            const std::shared_ptr<CSession> session = weak.lock();
            if (!session || session->IsDeleting()) return;
            f(std::forward<decltype(args)>(args)...);
        };
    }

  private:
    const int32_t m_agentId;
    CProcessContext* m_context;
    bool m_deleting = false;
    std::unique_ptr<CAccountManager> m_accountManager;
};

using CSessionPtr = std::shared_ptr<CSession>;

}  // namespace zqbiz

// The process context: the state that belongs to the process rather than to one account (the global
// configuration, the proxy test, the remembered accounts) and the map of agents by id. The exported interface creates, initialises, finds and deletes agents through it
// and ticks their timers. Host thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "zqlib/biz/config/GlobalConfiguration.h"
#include "zqlib/biz/config/ProxyTester.h"
#include "zqlib/biz/core/Session.h"
#include "zqlib/biz/store/Accounts.h"

struct _ZqLogonIdentity;

namespace zqbiz {

class CProcessContext {
  public:
    CProcessContext() = default;
    CProcessContext(const CProcessContext&) = delete;
    CProcessContext& operator=(const CProcessContext&) = delete;

    // True, with the agent, for an id in the map.
    bool FindAgent(int32_t id, CSessionPtr& agent) const;
    // A new agent under the next id (the first is 1; ids are never reused).
    int32_t CreateAgent();
    // -2 for an unknown id; else the session's initialisation result, with a zq_exception returned as
    // (category << 16) | code and any other exception as -1.
    int InitAgent(int32_t id, const _ZqLogonIdentity& identity);
    // -2 for an unknown id. Otherwise the agent leaves the map at once, its guarded handlers stop, and its
    // teardown and release are queued on the host-thread queue; nothing else of the queue is touched. 0.
    int DeleteAgent(int32_t id);
    // Ticks the timers of every initialised agent in ascending id order.
    void TickAgentTimers();

    CRememberedAccounts& GetAccounts() { return m_accounts; }
    CGlobalConfiguration& GetGlobalConfiguration() { return m_globalConfiguration; }
    CProxyTester& GetProxyTester() { return m_proxyTester; }
    size_t GetAgentCount() const { return m_agents.size(); }

    // A failed weather query may be repeated once in the process's life.
    bool weatherRetryAllowed = true;

  private:
    // The agents go before the global configuration, whose web request factory the proxy test uses.
    CGlobalConfiguration m_globalConfiguration;
    CProxyTester m_proxyTester{m_globalConfiguration};
    CRememberedAccounts m_accounts;
    std::map<int32_t, CSessionPtr> m_agents;
    int32_t m_lastAgentId = 0;
};

// The one process context, created on first use.
CProcessContext& GetGlobalContext();

}  // namespace zqbiz

/*
 * Keeps the process's agents in a map by id and carries each through its life. An agent starts as
 * a bare session, becomes usable through a separate initialisation, and is ticked from the host
 * thread until it is deleted. Deletion has two stages: the agent leaves the map at once, while its
 * teardown waits in the event queue, so code still running inside the agent can finish first.
 */
#include "zqlib/biz/core/ProcessContext.h"

#include <exception>

#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/AsyncResult.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/EventQueue.h"
#include "zqlib/sys/util/Exception.h"
#include "zqlib/sys/util/StringUtil.h"

namespace zqbiz {

bool CProcessContext::FindAgent(int32_t id, CSessionPtr& agent) const {
    auto it = m_agents.find(id);
    if (it == m_agents.end()) return false;
    agent = it->second;
    return true;
}

int32_t CProcessContext::CreateAgent() {
    const int32_t id = ++m_lastAgentId;
    m_agents.emplace(id, std::make_shared<CSession>(id, this));
    return id;
}

int CProcessContext::InitAgent(int32_t id, const _ZqLogonIdentity& identity) {
    CSessionPtr agent;
    if (!FindAgent(id, agent)) return -2;
    try {
        return agent->Init(identity);
    } catch (const zqsys::zq_exception& e) {
        zqsys::LogBizError3(L"Agent", L"Init", e.ToString());
        return ExceptionResultCode(e);
    } catch (const std::exception& e) {
        zqsys::LogBizError3(L"Agent", L"Init", zqsys::DescribeException(e));
        return -1;
    }
}

int CProcessContext::DeleteAgent(int32_t id) {
    CSessionPtr agent;
    if (!FindAgent(id, agent)) return -2;
    // Marked before the teardown is queued, so guarded handlers that run ahead of it already do
    // nothing.
    agent->MarkDeleting();
    m_agents.erase(id);
    zqsys::GetEventQueue().Post([agent] {
        agent->Teardown();
        // The last reference goes with this second call, after whatever the teardown queued.
        zqsys::GetEventQueue().Post([agent] {});
    });
    return 0;
}

void CProcessContext::TickAgentTimers() {
    // A timer callback may create or delete agents: walk a copy.
    const std::map<int32_t, CSessionPtr> agents = m_agents;
    for (const auto& [id, agent] : agents) {
        // The copy also keeps agents that an earlier callback deleted during this walk, so the
        // flag is tested for each one.
        if (agent->IsDeleting()) continue;
        if (CAccountManager* manager = agent->GetAccountManager()) manager->GetTimers().Tick();
    }
}

CProcessContext& GetGlobalContext() {
    static CProcessContext context;
    return context;
}

}  // namespace zqbiz

// Entering the library agent of a VexaAgent for one method: needs the library agent (NoAgent without one) and
// marks the agent busy for the call (AgentBusy when another thread is inside one).
#pragma once

#include "pylink/binding/PylinkAgentCall.h"
#include "pylink/binding/VexaAgent.h"

namespace pylink {

class AgentEntry {
public:
    explicit AgentEntry(const VexaAgent& agent) : agent_(Checked(agent)), call_(agent.link()) {}
    imps_agent* get() const { return agent_; }

private:
    static imps_agent* Checked(const VexaAgent& agent) {
        if (!agent.HasAgent()) {
            throw NoAgent();
        }
        return agent.agent();
    }
    imps_agent* agent_;
    AgentCall call_;
};

}  // namespace pylink

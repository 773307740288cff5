// AgentCall: marks an agent link busy while a value object's method is inside the library. The library is not
// thread-safe and a callback it raises may let other Python threads run; a call from another thread while the
// agent is busy is refused (Python: RuntimeError), while calls back into the library from the busy thread (from
// inside a callback) go ahead. When the outermost call returns, the hook the agent object set for its link runs.
#pragma once

#include "pylink/binding/PylinkHandle.h"

#include <functional>
#include <memory>
#include <stdexcept>

namespace pylink {

class AgentBusy : public std::runtime_error {
public:
    AgentBusy() : std::runtime_error("the agent is inside a library call on another thread") {}
};

// What the agent object keeps per link: a hook run when the outermost call returns (its queued input and
// deferred destruction) and the first error a callback raised during that call, held by the Python module
// until the call re-raises it. Forgotten with ForgetLinkState; a dead link's state is never handed to another.
struct LinkState {
    std::function<void()> after_call;
    std::shared_ptr<void> error;
};
LinkState& StateOf(const AgentLinkPtr& link);
void ForgetLinkState(const AgentLinkPtr& link);

class AgentCall {
public:
    // Throws AgentBusy when another thread is inside a call of this link's agent.
    explicit AgentCall(const AgentLinkPtr& link);
    ~AgentCall();
    AgentCall(const AgentCall&) = delete;
    AgentCall& operator=(const AgentCall&) = delete;

private:
    AgentLinkPtr link_;
    bool outer_ = false;  // this call made the link busy
};

}  // namespace pylink

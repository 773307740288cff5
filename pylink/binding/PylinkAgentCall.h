// AgentCall: marks an agent link busy while a value object's method is inside the library. The library is not
// thread-safe and a callback it raises may let other Python threads run; a call from another thread while the
// agent is busy is refused (Python: RuntimeError), while calls back into the library from the busy thread (from
// inside a callback) go ahead.
#pragma once

#include "pylink/binding/PylinkHandle.h"

#include <stdexcept>

namespace pylink {

class AgentBusy : public std::runtime_error {
public:
    AgentBusy() : std::runtime_error("the agent is inside a library call on another thread") {}
};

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

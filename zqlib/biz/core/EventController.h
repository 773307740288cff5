// IAgentEventController: the agent's event controller as the core sees it. The exported interface attaches its
// controller (which turns the managers' signals into the host's event functions) to the agent's CAccountManager;
// the core owns it and destroys it in its member's turn, so it outlives the managers declared before it.
#pragma once

namespace zqbiz {

class IAgentEventController {
  public:
    virtual ~IAgentEventController() = default;
};

}  // namespace zqbiz

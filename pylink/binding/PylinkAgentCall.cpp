#include "pylink/binding/PylinkAgentCall.h"

namespace pylink {

AgentCall::AgentCall(const AgentLinkPtr& link) : link_(link) {
    const std::thread::id self = std::this_thread::get_id();
    if (link_->busy == std::thread::id()) {
        link_->busy = self;
        outer_ = true;
    } else if (link_->busy != self) {
        throw AgentBusy();
    }
}

AgentCall::~AgentCall() {
    if (outer_) {
        link_->busy = std::thread::id();
    }
}

}  // namespace pylink

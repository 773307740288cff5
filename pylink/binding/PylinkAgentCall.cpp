#include "pylink/binding/PylinkAgentCall.h"

#include <unordered_map>

namespace pylink {

namespace {

// Keyed by address; the weak reference tells a dead link's entry from the state of a new link at that address.
struct Entry {
    std::weak_ptr<AgentLink> link;
    LinkState state;
};

std::unordered_map<const AgentLink*, Entry>& States() {
    static std::unordered_map<const AgentLink*, Entry> states;
    return states;
}

}  // namespace

LinkState& StateOf(const AgentLinkPtr& link) {
    Entry& entry = States()[link.get()];
    if (entry.link.lock() != link) {
        Entry stale = std::move(entry);  // released after the entry is reset
        entry = Entry{link, {}};
    }
    return entry.state;
}

void ForgetLinkState(const AgentLinkPtr& link) {
    auto found = States().find(link.get());
    if (found != States().end()) {
        Entry gone = std::move(found->second);  // released after the entry is gone
        States().erase(found);
    }
}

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
        auto found = States().find(link_.get());
        if (found != States().end() && found->second.link.lock() == link_ && found->second.state.after_call) {
            std::function<void()> after = found->second.state.after_call;  // it may forget the state
            after();
        }
    }
}

}  // namespace pylink

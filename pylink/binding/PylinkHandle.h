// Handles that tie the binding's value objects to the agent library's records. A value object holds a shared
// handle (the agent link, the record address and an alive flag); there is one handle per live record, so two
// objects over one record share it. The library's release hook kills the handles of records inside a freed
// block, destroying an agent kills all of its handles, and records that live only during a callback get
// handles that die when the callback returns. Everything runs on the thread that drives the agents.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

struct imps_agent;

namespace pylink {

// Raised by a value object whose record is gone (Python: ReferenceError).
class StaleObject : public std::runtime_error {
public:
    StaleObject() : std::runtime_error("the library record of this object no longer exists") {}
};

// One per library agent: what its value objects and the agent object share.
struct AgentLink {
    imps_agent* agent = nullptr;
    bool alive = true;
    // The thread inside a library call of this agent (default id: none).
    std::thread::id busy;
    bool deferred_destroy = false;
};
using AgentLinkPtr = std::shared_ptr<AgentLink>;

struct RecordHandle {
    AgentLinkPtr link;
    void* record = nullptr;
    bool alive = true;
    std::weak_ptr<RecordHandle> self;  // how the registry hands out the one shared handle of a record
    std::shared_ptr<const void> keep;  // what the record lives in, when a handle keeps it alive (a search copy)
};
using Handle = std::shared_ptr<RecordHandle>;

// A link for a new agent (counted until the last holder drops it).
AgentLinkPtr CreateAgentLink(imps_agent* agent);
// Kills the link and every handle of its agent; call before the library destroys the agent.
void KillAgentLink(const AgentLinkPtr& link);
// The handle of a record of the link's agent: the live one when it exists, else a new one. Null for a null
// record or a dead link.
Handle AcquireHandle(const AgentLinkPtr& link, void* record);
// Kills the handles of records in [block, block + size).
void KillHandlesIn(const void* block, size_t size);

// Handles made while an object lives die when it goes out of scope: used around callbacks whose records are
// valid only during the call.
class CallbackScope {
public:
    CallbackScope();
    ~CallbackScope();
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;
    // A handle that dies with the innermost scope (or at once, without one).
    static Handle Acquire(const AgentLinkPtr& link, void* record);

private:
    std::vector<Handle> handles_;
    CallbackScope* outer_;
};

// Counters the tests read: live handles and live agent links.
size_t LiveHandleCount();
size_t LiveAgentLinkCount();

// Installs the library's release hook (idempotent).
void InstallReleaseHook();

}  // namespace pylink

/*
 * Keeps one registry from record address to live handle, so wrapping the same record twice yields
 * the same shared handle. Killing a handle drops its entry and clears its record but leaves the
 * object to its holders, who then find it stale. Agent destruction, freed memory blocks, ending
 * callback scopes and the last holder's release all lead to the same kill step.
 */
#include "pylink/binding/PylinkHandle.h"

#include "pylink/imps/imps_util.h"

#include <cstdint>
#include <map>

namespace pylink {

namespace {

// Live handles by record address. A record address belongs to one agent at a time, so the address alone keys.
std::map<uintptr_t, RecordHandle*>& Registry() {
    static std::map<uintptr_t, RecordHandle*> registry;
    return registry;
}

size_t g_live_links = 0;
size_t g_live_handles = 0;
CallbackScope* g_scope = nullptr;

// Takes a live handle out of the registry (only its own entry) and marks it dead.
void Kill(RecordHandle* h) {
    // A handle is often killed first and released later, so the deleter's second visit has to end
    // here.
    if (!h->alive) {
        return;
    }
    auto& registry = Registry();
    auto it = registry.find(reinterpret_cast<uintptr_t>(h->record));
    if (it != registry.end() && it->second == h) {
        registry.erase(it);
    }
    h->alive = false;
    h->record = nullptr;
}

void ReleaseHook(void* block, size_t size) { KillHandlesIn(block, size); }

}  // namespace

AgentLinkPtr CreateAgentLink(imps_agent* agent) {
    InstallReleaseHook();
    ++g_live_links;
    return AgentLinkPtr(new AgentLink{agent}, [](AgentLink* link) {
        --g_live_links;
        delete link;
    });
}

void KillAgentLink(const AgentLinkPtr& link) {
    if (!link) {
        return;
    }
    link->alive = false;
    auto& registry = Registry();
    // Kill erases from the registry, which would invalidate the loop's iterator, so the handles
    // are collected first.
    std::vector<RecordHandle*> doomed;
    for (const auto& [address, handle] : registry) {
        if (handle->link == link) {
            doomed.push_back(handle);
        }
    }
    for (RecordHandle* h : doomed) {
        Kill(h);
    }
}

Handle AcquireHandle(const AgentLinkPtr& link, void* record) {
    if (record == nullptr || !link || !link->alive) {
        return nullptr;
    }
    auto& registry = Registry();
    const auto key = reinterpret_cast<uintptr_t>(record);
    auto it = registry.find(key);
    if (it != registry.end()) {
        // The registry holds raw pointers and keeps nothing alive; the weak self turns one back
        // into shared ownership.
        return it->second->self.lock();
    }
    auto* raw = new RecordHandle{link, record, true};
    ++g_live_handles;
    Handle handle(raw, [](RecordHandle* h) {
        Kill(h);
        --g_live_handles;
        delete h;
    });
    raw->self = handle;
    registry.emplace(key, raw);
    return handle;
}

void KillHandlesIn(const void* block, size_t size) {
    auto& registry = Registry();
    if (registry.empty()) {
        return;
    }
    const auto begin = reinterpret_cast<uintptr_t>(block);
    auto it = registry.lower_bound(begin);
    while (it != registry.end() && it->first < begin + size) {
        // The iterator moves on before Kill erases the entry it stood on.
        RecordHandle* h = (it++)->second;
        Kill(h);
    }
}

CallbackScope::CallbackScope() : outer_(g_scope) { g_scope = this; }

CallbackScope::~CallbackScope() {
    // Scopes nest like the callbacks, so the enclosing one becomes current again.
    g_scope = outer_;
    for (const Handle& h : handles_) {
        Kill(h.get());
    }
}

Handle CallbackScope::Acquire(const AgentLinkPtr& link, void* record) {
    Handle h = AcquireHandle(link, record);
    if (h) {
        if (g_scope != nullptr) {
            g_scope->handles_.push_back(h);
        } else {
            // Without a scope the caller gets a non-null handle that is already stale.
            Kill(h.get());
        }
    }
    return h;
}

size_t LiveHandleCount() { return g_live_handles; }

size_t LiveAgentLinkCount() { return g_live_links; }

void InstallReleaseHook() { imps_set_release_hook(ReleaseHook); }

}  // namespace pylink

// The common part of the reference value classes over library records: the shared handle, validity, the
// record (null, or StaleObject for the names that need it), comparison and hash by handle, and handles for
// records reached from this one (same agent link).
#pragma once

#include "pylink/binding/PylinkHandle.h"

#include <functional>
#include <string>

namespace pylink {

template <typename R>
class RefObject {
public:
    RefObject() = default;
    explicit RefObject(Handle handle) : handle_(std::move(handle)) {}

    bool IsValid() const { return handle_ && handle_->alive; }
    // Once bound, now gone (an unbound object is merely invalid).
    bool IsStale() const { return handle_ && !handle_->alive; }
    bool operator==(const RefObject& other) const { return handle_ == other.handle_; }
    size_t Hash() const { return std::hash<const void*>()(handle_.get()); }
    const Handle& handle() const { return handle_; }
    R* record() const { return IsValid() ? static_cast<R*>(handle_->record) : nullptr; }

protected:
    R* Bound() const {
        R* r = record();
        if (r == nullptr) {
            throw StaleObject();
        }
        return r;
    }
    // The agent of a valid object.
    imps_agent* Agent() const { return handle_->link->agent; }
    // A handle for another record of the same agent (null when this object has no live link).
    Handle Reach(const void* other) const {
        return handle_ ? AcquireHandle(handle_->link, const_cast<void*>(other)) : nullptr;
    }
    // "<pylink.Name key>" (key() is asked only of a valid object), "<pylink.Name stale>" or
    // "<pylink.Name invalid>".
    template <typename KeyFn>
    std::string ReprOf(const char* name, KeyFn key) const {
        const std::string head = std::string("<pylink.") + name + " ";
        if (IsStale()) {
            return head + "stale>";
        }
        return head + (IsValid() ? std::string(key()) : std::string("invalid")) + ">";
    }

    Handle handle_;
};

}  // namespace pylink

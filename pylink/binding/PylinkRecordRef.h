// RecordRef: the common part of the binding's reference value classes over one library record type: the shared
// handle, IsValid, the neutral (Record) and the needing (Bound) read of the record, the handle of a record of the
// same agent, and comparison and hash by handle.
#pragma once

#include "pylink/binding/PylinkHandle.h"

#include <functional>
#include <string>

namespace pylink {

template <typename R>
class RecordRef {
public:
    RecordRef() = default;
    explicit RecordRef(Handle handle) : handle_(std::move(handle)) {}

    bool IsValid() const { return handle_ && handle_->alive; }
    // Once bound, now gone (an unbound object is merely invalid).
    bool IsStale() const { return handle_ && !handle_->alive; }
    bool operator==(const RecordRef& other) const { return handle_ == other.handle_; }
    size_t Hash() const { return std::hash<const void*>()(handle_.get()); }
    const Handle& handle() const { return handle_; }
    // The record, null when not valid (native callers).
    R* GetRecordPtr() const { return IsValid() ? static_cast<R*>(handle_->record) : nullptr; }

protected:
    R* Record() const { return GetRecordPtr(); }
    // The record; throws StaleObject when not valid.
    R* Bound() const {
        R* record = Record();
        if (record == nullptr) {
            throw StaleObject();
        }
        return record;
    }
    imps_agent* Agent() const { return IsValid() ? handle_->link->agent : nullptr; }
    // The handle of another record of this object's agent (null for a null record or an unbound object).
    Handle Wrap(void* record) const { return handle_ ? AcquireHandle(handle_->link, record) : nullptr; }
    // "<pylink.Class key>", "<pylink.Class invalid>" or "<pylink.Class stale>".
    std::string ReprOf(const char* cls, const std::function<std::string()>& key) const {
        const std::string head = std::string("<pylink.") + cls;
        if (IsStale()) {
            return head + " stale>";
        }
        return IsValid() ? head + " " + key() + ">" : head + " invalid>";
    }

    Handle handle_;
};

}  // namespace pylink

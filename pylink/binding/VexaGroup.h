// Group: one group of a contact list (a reference object over an imps_group), or a mimic that carries only a
// name. Properties read the record at the moment of the call.
#pragma once

#include "pylink/binding/PylinkEnums.h"
#include "pylink/binding/PylinkHandle.h"
#include "pylink/binding/PylinkText.h"

#include <cstdint>
#include <string>

struct imps_group;

namespace pylink {

class VexaBuddy;

class VexaGroup {
public:
    VexaGroup() = default;
    explicit VexaGroup(Handle handle) : handle_(std::move(handle)) {}
    explicit VexaGroup(std::string mimic_name) : mimic_name_(std::move(mimic_name)) {}

    bool IsMimic() const { return !mimic_name_.empty(); }
    bool IsValid() const { return handle_ && handle_->alive; }
    // Once bound, now gone (an unbound object is merely invalid).
    bool IsStale() const { return handle_ && !handle_->alive; }
    GroupFlag GetFlag() const;
    Text GetGroupName() const;
    int32_t GetGroupId() const;
    Bytes GetGroupGbcode() const;
    int GetBuddyCount() const;
    int GetOnlineBuddyCount() const;
    bool GetMark() const;
    void SetMark(bool mark);
    VexaGroup GetNext() const;
    VexaBuddy GetFirstBuddy() const;
    ImpsClientType GetClientType() const;

    bool operator==(const VexaGroup& other) const;
    size_t Hash() const;
    std::string Repr() const;
    const Handle& handle() const { return handle_; }

private:
    imps_group* record() const;  // null when not valid
    imps_group* Bound() const;   // throws StaleObject when not valid

    Handle handle_;
    std::string mimic_name_;
};

}  // namespace pylink

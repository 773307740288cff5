// EntGroup: a department (or a group of the client and custom directories), a reference object over an
// imps_ent_group. The name, GB code, BuddyCount, GetBuddyByIndex and GetNext answer a neutral value on an
// object that is not valid; the ids and the type need a valid object.
#pragma once

#include "pylink/binding/PylinkRef.h"
#include "pylink/binding/PylinkText.h"
#include "pylink/binding/VexaEntBuddy.h"

#include <cstdint>
#include <string>

struct imps_ent_group;

namespace pylink {

enum EntGroupType { EGT_Normal = 0, EGT_Client = 1, EGT_Custom = 2 };  // EntGroupType

class VexaEntGroup : public RefObject<imps_ent_group> {
public:
    VexaEntGroup() = default;
    explicit VexaEntGroup(Handle handle) : RefObject(std::move(handle)) {}

    Text GetGroupName() const;
    int32_t GetGroupId() const;
    int32_t GetSuperGroupId() const;
    int32_t GetOrderId() const;
    VexaEntGroup GetNext() const;
    int GetBuddyCount() const;
    VexaEntBuddy GetBuddyByIndex(int index) const;
    Bytes GetGBCode() const;
    int GetGroupType() const;

    std::string Repr() const;
};

}  // namespace pylink

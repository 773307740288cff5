/*
 * Exposes a contact group that is either bound to a library record through a handle or a mimic
 * that carries just a name. Reads of the record go through record() or Bound(), and the names a
 * mimic can answer test for it first. Neighbouring groups and buddies are acquired on the same
 * link as this one. Equality and hashing follow the handle when there is one and the name
 * otherwise.
 */
#include "pylink/binding/VexaGroup.h"

#include "pylink/binding/VexaBuddy.h"
#include "pylink/imps/imps_contacts.h"

#include <functional>

namespace pylink {

// IsValid() is tested before handle_ is dereferenced.
imps_group* VexaGroup::record() const { return IsValid() ? static_cast<imps_group*>(handle_->record) : nullptr; }

// Never returns null, so callers may use the result directly.
imps_group* VexaGroup::Bound() const {
    imps_group* g = record();
    if (g == nullptr) {
        throw StaleObject();
    }
    return g;
}

GroupFlag VexaGroup::GetFlag() const { return static_cast<GroupFlag>(imps_group_get_flag(Bound())); }

Text VexaGroup::GetGroupName() const {
    // Must precede Bound(), so that a mimic can answer with its own name.
    if (IsMimic()) {
        return mimic_name_;
    }
    const imps_group* g = Bound();
    // Group 0 is reported with an empty name, whatever name its record holds.
    if (g->id == 0) {
        return Text();
    }
    return imps_group_get_group_name(g);
}

int32_t VexaGroup::GetGroupId() const { return Bound()->id; }

Bytes VexaGroup::GetGroupGbcode() const {
    if (IsMimic()) {
        return Bytes();
    }
    return Bytes(Bound()->gbcode);
}

int VexaGroup::GetBuddyCount() const { return imps_group_get_buddy_count(Bound()); }

int VexaGroup::GetOnlineBuddyCount() const { return imps_group_get_online_buddy_count(Bound()); }

bool VexaGroup::GetMark() const { return imps_group_get_mark(Bound()) != 0; }

void VexaGroup::SetMark(bool mark) { imps_group_set_mark(Bound(), mark ? 1 : 0); }

VexaGroup VexaGroup::GetNext() const {
    const imps_group* g = record();
    // Also keeps handle_ from being dereferenced below when the object is not valid; a walk then
    // ends in a default group.
    if (g == nullptr) {
        return VexaGroup();
    }
    return VexaGroup(AcquireHandle(handle_->link, g->next));
}

VexaBuddy VexaGroup::GetFirstBuddy() const {
    // Unlike GetNext, this raises StaleObject on an invalid group.
    const imps_group* g = Bound();
    return VexaBuddy(AcquireHandle(handle_->link, g->first));
}

ImpsClientType VexaGroup::GetClientType() const {
    return static_cast<ImpsClientType>(imps_group_get_client_type(Bound()));
}

bool VexaGroup::operator==(const VexaGroup& other) const {
    // One handle on either side is enough to ignore the names: a group with a handle never equals
    // one without, even under the same name.
    if (handle_ || other.handle_) {
        return handle_ == other.handle_;
    }
    return mimic_name_ == other.mimic_name_;
}

size_t VexaGroup::Hash() const {
    // Makes the same choice as operator==, so equal groups hash alike.
    return handle_ ? std::hash<const void*>()(handle_.get()) : std::hash<std::string>()(mimic_name_);
}

std::string VexaGroup::Repr() const {
    // The order matters: mimic, stale and invalid objects are dealt with first, so the
    // GetGroupName call at the end has a record to read. Group 0 prints its id followed by an
    // empty name.
    if (IsMimic()) {
        return "<pylink.Group mimic " + mimic_name_ + ">";
    }
    if (IsStale()) {
        return "<pylink.Group stale>";
    }
    const imps_group* g = record();
    if (g == nullptr) {
        return "<pylink.Group invalid>";
    }
    return "<pylink.Group " + std::to_string(g->id) + " " + GetGroupName().bytes + ">";
}

}  // namespace pylink

/*
 * Exposes a directory group, partly through library getters and partly by reading the record's
 * fields. GetNext moves through the groups and GetBuddyByIndex reaches the people inside one.
 * Names, counts and links stay neutral on an object that is not valid, while the numeric ids,
 * order and type go through Bound().
 */
#include "pylink/binding/VexaEntGroup.h"

#include "pylink/imps/imps_ent.h"

namespace pylink {

Text VexaEntGroup::GetGroupName() const {
    const imps_ent_group* g = record();
    return g != nullptr ? Text(imps_ent_group_get_group_name(g)) : Text();
}

int32_t VexaEntGroup::GetGroupId() const { return Bound()->id; }
// Links the group to its parent by id, not by pointer; finding the parent object is left to the
// caller.
int32_t VexaEntGroup::GetSuperGroupId() const { return Bound()->super_id; }
int32_t VexaEntGroup::GetOrderId() const { return imps_ent_group_get_order_id(Bound()); }

VexaEntGroup VexaEntGroup::GetNext() const {
    const imps_ent_group* g = record();
    // next is a field of the record, so the null test must come before it.
    return VexaEntGroup(g != nullptr ? Reach(g->next) : nullptr);
}

int VexaEntGroup::GetBuddyCount() const {
    const imps_ent_group* g = record();
    // 0 stands for an invalid object as well as an empty group, so a loop over the people does
    // nothing in either case.
    return g != nullptr ? imps_ent_group_get_buddy_count(g) : 0;
}

VexaEntBuddy VexaEntGroup::GetBuddyByIndex(int index) const {
    // The library answers null for a bad index or a group without a list.
    return VexaEntBuddy(Reach(imps_ent_group_get_buddy_by_index(record(), index)));
}

Bytes VexaEntGroup::GetGBCode() const {
    const imps_ent_group* g = record();
    return g != nullptr ? Bytes(imps_ent_group_get_gbcode(g)) : Bytes();
}

int VexaEntGroup::GetGroupType() const { return imps_ent_group_get_group_type(Bound()); }

std::string VexaEntGroup::Repr() const {
    return ReprOf("EntGroup", [this] { return std::to_string(GetGroupId()) + " " + GetGroupName().bytes; });
}

}  // namespace pylink

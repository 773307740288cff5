/*
 * Exposes contact-list groups to Python, including mimic groups that carry only a name. Scripts go
 * from a group to the next one and from a group to its first buddy, testing IsValid() on each
 * object they receive. The selection mark is the one property that can be assigned; the others
 * only read.
 */
#include "pylink/binding/PyValueClass.h"
#include "pylink/binding/VexaBuddy.h"
#include "pylink/binding/VexaGroup.h"

namespace bp = boost::python;

namespace pylink {

void RegisterGroup() {
    bp::class_<VexaGroup> c("Group",
                            "A group of a contact list, or a mimic group that carries only a name. Properties "
                            "read the library's record when asked; after the record is gone IsValid() is False "
                            "and the names that need it raise ReferenceError.",
                            bp::no_init);
    AddValueProtocol(c);
    const auto self = bp::args("self");
    c.def("IsMimic", &VexaGroup::IsMimic, self, "True for a group made by CreateMimicGroup");
    c.def("IsValid", &VexaGroup::IsValid, self, "True if is a valid group");
    c.add_property("Flag", &VexaGroup::GetFlag, "returns group's GroupFlag property");
    c.add_property("GroupName", &VexaGroup::GetGroupName, "return group name");
    c.add_property("GroupId", &VexaGroup::GetGroupId, "the group's id");
    c.add_property("GroupGbcode", &VexaGroup::GetGroupGbcode, "the group's name encoded with GB2312 (bytes)");
    c.add_property("BuddyCount", &VexaGroup::GetBuddyCount, "buddy count of group");
    c.add_property("OnlineBuddyCount", &VexaGroup::GetOnlineBuddyCount, "online buddy count of group");
    // The second accessor makes this property writable. Assigning it reaches beyond the group,
    // since the mark also selects its buddies.
    c.add_property("Mark", &VexaGroup::GetMark, &VexaGroup::SetMark,
                   "get or set group selection mark. \nall buddies of group is selected if group is marked");
    c.def("GetNext", &VexaGroup::GetNext, self,
          "return next group, IsValid() returns False if has no more groups");
    // The result is a buddy object, so the Buddy class has to be registered before a script calls
    // this.
    c.def("GetFirstBuddy", &VexaGroup::GetFirstBuddy, self,
          "return first buddy, buddy IsValid return false if has no more buddies");
    c.def("GetClientType", &VexaGroup::GetClientType, self, "return group client type ");
}

}  // namespace pylink

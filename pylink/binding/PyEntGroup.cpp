/*
 * Exposes departments and directory groups to Python, with the enumeration that tells their
 * directories apart. A script can walk from group to group until an invalid one appears, and
 * within a group reach its persons by index.
 */
#include "pylink/binding/PyValueClass.h"
#include "pylink/binding/VexaEntGroup.h"

namespace bp = boost::python;

namespace pylink {

void RegisterEntGroup() {
    bp::enum_<EntGroupType>("EntGroupType", "the directory a department or group belongs to")
        .value("EntGroupTypeNormal", EGT_Normal)
        .value("EntGroupTypeClient", EGT_Client)
        .value("EntGroupTypeCustom", EGT_Custom);
    using G = VexaEntGroup;
    // Python cannot construct a group itself; instances come from C++ calls.
    bp::class_<G> c("EntGroup",
                    "A department of the enterprise directory, or a group of the client or custom directory. "
                    "Once its record is gone IsValid() is False, the name reads \"\", BuddyCount 0, and the ids "
                    "and type raise ReferenceError.",
                    bp::no_init);
    AddValueProtocol(c);
    const auto self = bp::args("self");
    c.def("IsValid", &G::IsValid, self, "True if is a valid group");
    c.add_property("GroupName", &G::GetGroupName, "return group name");
    c.add_property("GroupId", &G::GetGroupId, "return group id");
    c.add_property("SuperGroupId", &G::GetSuperGroupId, "return super group id");
    c.add_property("OrderId", &G::GetOrderId, "return order id");
    c.def("GetNext", &G::GetNext, self, "return next group, IsValid() returns False if has no more groups");
    c.add_property("BuddyCount", &G::GetBuddyCount, "the number of persons in the group");
    // With a BuddyCount of 3 the indexes 0 to 2 give persons, while 3 gives an object whose
    // IsValid() is False. Returned persons need the EntBuddy class registered by then.
    c.def("GetBuddyByIndex", &G::GetBuddyByIndex, bp::args("self", "index"),
          "the person at an index, not valid outside 0..BuddyCount-1");
    c.add_property("GBCode", &G::GetGBCode, "the group name encoded with GB2312 (bytes)");
    c.add_property("GroupType", &G::GetGroupType, "the directory kind (an EntGroupType value)");
}

}  // namespace pylink

/*
 * Exposes a directory person to Python as a read-only value class, together with the enumeration
 * of directory kinds. Each property is bound to a getter that runs again on every read, so two
 * reads may differ if the record changes between them. Scripts receive these objects from other
 * calls, test IsValid() and follow GetNext() from one person to the next.
 */
#include "pylink/binding/PyValueClass.h"
#include "pylink/binding/VexaEntBuddy.h"

namespace bp = boost::python;

namespace pylink {

namespace {

// Builds a new list on each read, in the order of GetDids; changing that list in Python does not
// change the person's departments.
bp::list GroupIds(const VexaEntBuddy& b) {
    bp::list ids;
    for (int32_t did : b.GetDids()) {
        ids.append(did);
    }
    return ids;
}

}  // namespace

void RegisterEntBuddy() {
    // The values are not exported to the module's scope, so scripts write
    // EntBuddyType.EntBuddyTypeClient.
    bp::enum_<EntBuddyType>("EntBuddyType", "the directory a person belongs to")
        .value("EntBuddyTypeNormal", EBT_Normal)
        .value("EntBuddyTypeClient", EBT_Client)
        .value("EntBuddyTypeCustom", EBT_Custom);
    using B = VexaEntBuddy;
    // With no_init Python cannot construct an instance; objects come only from C++ functions that
    // return one.
    bp::class_<B> c("EntBuddy",
                    "A person of an enterprise, client or custom directory. Properties read the record when "
                    "asked; once it is gone IsValid() is False, texts read \"\" and the numbers and flags raise "
                    "ReferenceError.",
                    bp::no_init);
    AddValueProtocol(c);
    const auto self = bp::args("self");
    // A method, so the parentheses matter: the bare name b.IsValid is a bound method, which Python
    // treats as true even for a vanished record.
    c.def("IsValid", &B::IsValid, self, "True if is a valid user");
    // UserId is served by GetUserName, while the display text comes from the getter below. No
    // setter is given here or further down, so assigning to a property raises AttributeError.
    c.add_property("UserId", &B::GetUserName, "returns user's id");
    c.add_property("DisplayName", &B::GetDisplayName, "returns user's nickname or id");
    c.add_property("Presence", &B::GetPresence, "returns user's presence");
    c.add_property("GbCode", &B::GetGbCode, "return user's nickname encoded with GB2312 (bytes)");
    c.add_property("GroupIds", &GroupIds, "return all user's group ids in a list");
    c.add_property("RealName", &B::GetRealName, "the registered personal name");
    c.add_property("PrsPortrait", &B::GetPrsPortrait, "the portrait id, \"0\" without one");
    c.add_property("PrsImpresa", &B::GetPrsImpresa, "the presence mood text");
    c.add_property("Status", &B::GetPrsStatus, "the presence status text");
    // Shares its getter with PrsCapVM, so the two names always follow the same bit.
    c.add_property("PrsCapPOC", &B::GetPrsCapVM, "same as PrsCapVM");
    // A capability word of 2 has this bit alone, 1 has only the one for PrsCapTP, and 3 has both.
    c.add_property("PrsCapVM", &B::GetPrsCapVM, "bit 1 of the capability word");
    c.add_property("PrsCapTP", &B::GetPrsCapTP, "bit 0 of the capability word");
    c.add_property("Caps", &B::GetCaps, "the capability word (unsigned)");
    c.add_property("Fid", &B::GetFid, "the person's fid");
    c.add_property("fid", &B::GetFid, "same as Fid");
    c.add_property("Tid", &B::GetTid, "the tid: the person's mobile number");
    c.add_property("tid", &B::GetTid, "same as Tid");
    c.add_property("Wid", &B::GetWid, "the wid");
    c.add_property("wid", &B::GetWid, "same as Wid");
    c.add_property("ServiceStatus", &B::ServiceStatus, "the service status");
    c.add_property("Pool", &B::GetPool, "the person's list tag (sent as tl in requests about the person)");
    c.add_property("Email", &B::GetEmail, "e-mail address");
    c.add_property("Title", &B::GetTitle, "job title");
    c.add_property("PrsSms", &B::GetPrsSms, "True for a subscriber of the operator whose service status is 1");
    c.def("GetOrderId", &B::GetOrderId, bp::args("self", "did"),
          "the person's order in a department, -1 when listed in several departments but not in this one");
    c.add_property("DeptAdmin", &B::GetDeptAdmin, "non-zero for a department administrator");
    c.add_property("Remark", &B::GetRemark, "the remark");
    c.def("BelongToKrvn", &B::BelongToKrvn, self, "True if the person is a subscriber of the operator");
    c.add_property("IsTermPc", &B::IsTermPc, "True if the person is on a PC");
    c.add_property("IsTermKjava", &B::IsTermKjava, "True if the person is on a Java phone");
    c.add_property("IsTermSms", &B::IsTermSms, "True if the person is on SMS");
    c.add_property("IsTermWap", &B::IsTermWap, "True if the person is on WAP");
    c.add_property("IsTermPpc", &B::IsTermPpc, "True if the person is on a pocket PC");
    c.add_property("IsTermSymbian", &B::IsTermSymbian, "True if the person is on a Symbian phone");
    c.add_property("IsTermOther", &B::IsTermOther, "True if the person is on another terminal");
    c.add_property("IsTermWeb", &B::IsTermWeb, "True if the person is on the web");
    // The two directions are easily swapped: To is what the person grants the user, From is what
    // the user grants the person. Handing out an EntPermission needs RegisterEntPermission to have
    // run before the read.
    c.add_property("PermissionTo", &B::GetPermissionTo, "what the person lets the user see (EntPermission)");
    c.add_property("PermissionFrom", &B::GetPermissionFrom, "what the user lets the person see (EntPermission)");
    c.add_property("PrsDevice", &B::GetPrsDevice, "the device code");
    c.add_property("BuddyType", &B::GetBuddyType, "the directory kind (an EntBuddyType value)");
    c.add_property("Block", &B::GetBlock, "the block value");
    c.add_property("Relation", &B::GetRelation, "the relation value");
    c.add_property("Eid", &B::GetEid, "the enterprise id");
    c.add_property("Corp", &B::GetCorp, "company name");
    c.add_property("DeskTel", &B::GetDeskTel, "desk telephone");
    c.add_property("OtherTel", &B::GetOtherTel, "other telephone");
    c.add_property("IsSuperior", &B::IsSuperior, "True if the person is the user's superior");
    // A property in spite of its verb-like name: it is read without parentheses and yields the
    // text itself.
    c.add_property("GetIMSUser", &B::GetIMSUser, "the IMS user text");
    // The walk ends with an object whose IsValid() is False, not with None, so a loop has to test
    // that before using any other name.
    c.def("GetNext", &B::GetNext, self, "return next buddy, IsValid() return False if has no more buddies");
}

}  // namespace pylink

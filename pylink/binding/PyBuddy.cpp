/*
 * Publishes the contact record to Python as the class Buddy. Getters of VexaBuddy become
 * properties, so reading an attribute runs C++ code and can raise, while questions and actions
 * such as IsValid() and ToggleMark() are mostly methods. Scripts receive a Buddy from other calls,
 * test it with IsValid(), read its properties and step on with GetNext(). The selection mark is
 * the one property that can be assigned.
 */
#include "pylink/binding/PyValueClass.h"
#include "pylink/binding/VexaBuddy.h"
#include "pylink/binding/VexaGroup.h"

namespace bp = boost::python;

namespace pylink {

// Has to run before a contact is first returned to Python, because creating the class_ object also
// registers the conversion from VexaBuddy. Without it such a return raises TypeError. The class is
// placed in the Boost.Python scope that is current during the call, normally the module being
// initialised.
void RegisterBuddy() {
    using B = VexaBuddy;
    // With no_init, calling Buddy() from a script raises an error, so instances come from C++
    // functions that return them. A contact returned by value is copied into its Python object, so
    // VexaBuddy has to stay copyable.
    bp::class_<B> c("Buddy",
                    "One contact as filed in one group of a contact list, or a mimic contact that carries its own "
                    "user id, display name, fid and tid. Properties read the library's record when asked; after "
                    "the record is gone IsValid() is False and the names that need it raise ReferenceError.",
                    bp::no_init);
    AddValueProtocol(c);
    // One keyword list serves the methods that take nothing but self.
    const auto self = bp::args("self");
    c.def("IsMimic", &B::IsMimic, self, "True for a contact made by CreateMimicBuddy");
    // A method, so the parentheses matter: a bare buddy.IsValid is a bound method and counts as
    // true even for a contact whose record is gone.
    c.def("IsValid", &B::IsValid, self, "True if is a valid user");
    // A property given only a getter is read-only, and assigning to it in a script raises
    // AttributeError. The value is fetched again at each access, so two reads in a row may differ
    // if the record changes between them.
    c.add_property("UserId", &B::GetUserName, "returns user's id");
    c.add_property("Flag", &B::GetFlag, "return user's BuddyFlag flag");
    c.add_property("DisplayName", &B::GetDisplayName, "returns user's nickname or id");
    c.add_property("ChannelType", &B::GetChannelType, "return ChannelType if buddy is a channel buddy");
    c.add_property("Presence", &B::GetPresence, "returns user's presence");
    c.add_property("GbCode", &B::GetGbCode, "return user's nickname encoded with GB2312 (bytes)");
    c.add_property("Group", &B::Group, "the group that holds this contact");
    c.add_property("GroupId", &B::GroupId, "the id of the group that holds this contact, -1 without one");
    c.add_property("IsBlocked", &B::GetBlocked, "non-zero while the contact is blocked");
    c.add_property("Localname", &B::GetLocalname, "the name the user gave the contact");
    c.add_property("OriginalName", &B::GetOriginalName, "the contact's own nickname");
    c.add_property("RealName", &B::GetRealName, "the contact's registered personal name");
    c.add_property("PrsPortrait", &B::GetPrsPortrait, "the portrait id, \"0\" without one");
    c.add_property("PrsImpresa", &B::GetPrsImpresa, "the presence mood text");
    c.add_property("Status", &B::GetPrsStatus, "the presence status text");
    c.add_property("PrsDevice", &B::GetPrsDevice, "the device code");
    c.add_property("PrsSms", &B::GetPrsSms, "True if the contact receives SMS");
    // Shares its getter with PrsCapVM, so the two names cannot disagree. Bits are counted from 0:
    // a capability word of 2 means VM without TP, 1 means TP without VM, and 3 means both.
    c.add_property("PrsCapPOC", &B::GetPrsCapVM, "same as PrsCapVM");
    c.add_property("PrsCapVM", &B::GetPrsCapVM, "bit 1 of the capability word");
    c.add_property("PrsCapTP", &B::GetPrsCapTP, "bit 0 of the capability word");
    // The Python name follows the spelling of the C++ getter. Scripts look it up by this exact
    // string, so changing it breaks them.
    c.add_property("FrientType", &B::GetFrientType, "the contact's friend type");
    c.add_property("Level", &B::GetLevel, "the contact's level, 0 without one");
    c.add_property("Caps", &B::GetCaps, "the capability word (unsigned)");
    c.add_property("Fid", &B::GetFid, "the contact's fid");
    // Python attribute names are case-sensitive, so the lower-case form needs an entry of its own;
    // the same goes for tid below.
    c.add_property("fid", &B::GetFid, "same as Fid");
    c.add_property("Tid", &B::GetTid, "the contact's tid");
    c.add_property("tid", &B::GetTid, "same as Tid");
    c.add_property("ServiceStatus", &B::ServiceStatus, "the contact's service status");
    c.add_property("MaxFileSize", &B::GetMaxFileSize, "the largest file the contact accepts");
    c.add_property("Pool", &B::GetPool, "the contact's pool");
    c.add_property("RingCode", &B::GetRingCode, "ring-back tone: code");
    c.add_property("RingName", &B::GetRingName, "ring-back tone: name");
    c.add_property("RingSinger", &B::GetRingSinger, "ring-back tone: singer");
    c.add_property("RingInfo", &B::GetRingInfo, "ring-back tone: description");
    c.add_property("RingPrice", &B::GetRingPrice, "ring-back tone: price");
    c.add_property("RingPrelistenUrl", &B::GetRingPrelistenUrl, "ring-back tone: preview address");
    c.add_property("RingSP", &B::GetRingSP, "ring-back tone: service provider");
    c.add_property("IsVStreamSupported", &B::IsVMsgSupported, "True if the contact takes video streams");
    c.add_property("IsVMsgSupported", &B::IsVMsgSupported, "True if the contact takes video messages");
    // The IsTerm names are properties, read without parentheses, unlike IsMimic() and IsValid().
    // Writing buddy.IsTermPc() would try to call the returned value and raise TypeError.
    c.add_property("IsTermPc", &B::IsTermPc, "True if the contact is on a PC");
    c.add_property("IsTermKjava", &B::IsTermKjava, "True if the contact is on a Java phone");
    c.add_property("IsTermSms", &B::IsTermSms, "True if the contact is on SMS");
    c.add_property("IsTermWap", &B::IsTermWap, "True if the contact is on WAP");
    c.add_property("IsTermPpc", &B::IsTermPpc, "True if the contact is on a pocket PC");
    c.add_property("IsTermSymbian", &B::IsTermSymbian, "True if the contact is on a Symbian phone");
    c.add_property("IsTermOther", &B::IsTermOther, "True if the contact is on another terminal");
    c.add_property("IsTermWeb", &B::IsTermWeb, "True if the contact is on the web");
    c.add_property("IsCastUpdated", &B::IsCastUpdated, "always False");
    c.def("ClearCastUpdatedFlag", &B::ClearCastUpdatedFlag, self, "changes nothing (channels have no updates)");
    // The second function is the setter, which makes buddy.Mark = value work; ToggleMark() is a
    // separate way to change the same mark.
    c.add_property("Mark", &B::GetMark, &B::SetMark, "get or set user's selection mark");
    c.def("ToggleMark", &B::ToggleMark, self, "toggle user's selection mark");
    // The end of the list is an invalid Buddy and not None, so a loop runs while buddy.IsValid()
    // and then sets buddy = buddy.GetNext(). A loop that waits for None would not stop at the end.
    c.def("GetNext", &B::GetNext, self, "return next buddy, IsValid() return False if has no more buddies");
    c.def("BelongToKrvn", &B::BelongToKrvn, self, "True if the contact is a user of this service");
    c.def("GetClientType", &B::GetClientType, self, "return buddy client type ");
    c.add_property("Wid", &B::GetWid, "the contact's wid");
    c.add_property("Email", &B::GetEmail, "e-mail address");
    c.add_property("Title", &B::GetTitle, "job title");
    c.add_property("DeptAdmin", &B::GetDeptAdmin, "non-zero for a department administrator");
    c.add_property("Remark", &B::GetRemark, "the remark text");
    c.add_property("PresenceCount", &B::GetPresenceCount, "the contact's presence count");
    c.add_property("DeskTel", &B::GetDeskTel, "desk telephone");
    c.add_property("OtherTel", &B::GetOtherTel, "other telephone");
    c.add_property("IsSuperior", &B::IsSuperior, "True if the contact is the user's superior");
    // A property in spite of its verb, so scripts read buddy.GetIMSUser without parentheses,
    // whereas GetClientType() above is a method.
    c.add_property("GetIMSUser", &B::GetIMSUser, "the IMS user text");
}

}  // namespace pylink

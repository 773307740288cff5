/*
 * Exposes to Python what one person may see of or send to another, along with mask bits for the
 * same four fields. The flags are read-only and come from the getters on each read.
 */
#include "pylink/binding/PyValueClass.h"
#include "pylink/binding/VexaEntPermission.h"

namespace bp = boost::python;

namespace pylink {

void RegisterEntPermission() {
    // Members are integers in Python, so a mask is formed with |, for example EmptMassField.Mp |
    // EmptMassField.Phone.
    bp::enum_<EmptMassField>("EmptMassField", "permission fields as bits of a mask")
        .value("Mp", EMF_Mp)
        .value("Phone", EMF_Phone)
        .value("OtherPhone", EMF_OtherPhone)
        .value("Message", EMF_Message);
    using P = VexaEntPermission;
    bp::class_<P> c("EntPermission",
                    "Permission flags of a directory person. A flag of 4 reads the enterprise-wide flag instead. "
                    "Every name but IsValid() needs a valid object.",
                    bp::no_init);
    AddValueProtocol(c);
    c.def("IsValid", &P::IsValid, bp::args("self"), "True if is a valid permission object");
    c.add_property("MobilePhone", &P::GetMobilePhone, "whether the mobile number may be seen");
    c.add_property("Phone", &P::GetPhone, "whether the desk telephone may be seen");
    c.add_property("OtherPhone", &P::GetOtherPhone, "whether the other telephone may be seen");
    c.add_property("Message", &P::GetMessage, "whether messages may be sent");
}

}  // namespace pylink

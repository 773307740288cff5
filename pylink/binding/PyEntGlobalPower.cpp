/*
 * Exposes the user's enterprise-wide powers to Python as read-only properties of an object that
 * scripts can receive but not construct.
 */
#include "pylink/binding/PyValueClass.h"
#include "pylink/binding/VexaEntGlobalPower.h"

namespace bp = boost::python;

namespace pylink {

void RegisterEntGlobalPower() {
    using P = VexaEntGlobalPower;
    bp::class_<P> c("EntGlobalPower",
                    "The enterprise-wide powers of the user; every name but IsValid() needs a valid object.",
                    bp::no_init);
    AddValueProtocol(c);
    // To be asked first, as it is the one name here that can be used on an object that is not
    // valid.
    c.def("IsValid", &P::IsValid, bp::args("self"), "True if is a valid global power object");
    c.add_property("Meet", &P::GetMeet, "the meeting power");
    c.add_property("SecretVcard", &P::GetSecretVcard, "the secret card power");
    c.add_property("AvoidDisturb", &P::GetAvoidDisturb, "the do-not-disturb power");
    c.add_property("Pluse", &P::GetPluse, "the plus power");
}

}  // namespace pylink

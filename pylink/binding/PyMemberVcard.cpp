/*
 * Exposes a cluster member's card to Python as read-only properties. Since a vanished record
 * answers empty values and raises nothing, only IsValid() can tell it from a card left blank.
 */
#include "pylink/binding/PyValueClass.h"
#include "pylink/binding/VexaMemberVcard.h"

namespace bp = boost::python;

namespace pylink {

void RegisterMemberVcard() {
    using V = VexaMemberVcard;
    // Python cannot create or fill in a card; it only receives one from a C++ call.
    bp::class_<V> c("MemberVcard",
                    "The card of a cluster member. After the record is gone IsValid() is False and every name "
                    "answers an empty value.",
                    bp::no_init);
    AddValueProtocol(c);
    c.def("IsValid", &V::IsValid, bp::args("self"), "True if is a valid member card");
    c.add_property("Nickname", &V::GetNickname, "the member's nickname");
    c.add_property("Sex", &V::GetSex, "the member's SexType");
    c.add_property("Description", &V::GetDescription, "the member's description");
    c.add_property("Email", &V::GetEmail, "the member's e-mail address");
    c.add_property("TeleNumber", &V::GetTeleNumber, "the member's telephone number");
}

}  // namespace pylink

/*
 * Makes the permission settings a changeable Python value. The class gets its copying, comparison
 * and repr by hand instead of through AddSnapshotProtocol, because that helper would also install
 * a value hash. Attribute reads and writes then go straight to the getters and setters of the
 * wrapped copy.
 */
#include "pylink/binding/PyValueClass.h"
#include "pylink/binding/VexaQ_Pmt.h"

namespace bp = boost::python;

namespace pylink {

void RegisterQPmt() {
    using Q = VexaQ_Pmt;
    bp::class_<Q> c("QPmt",
                    "A copy of one set of personal permission settings: the fid they belong to and fourteen items "
                    "of 0 to 255. Every name can be read and set; changes stay in this object. Compared by value "
                    "and, being changeable, not hashable.",
                    bp::no_init);
    c.def(bp::init<const Q&>(bp::args("self", "other"), "Copy another QPmt."));
    c.def("__eq__", &ValueEq<Q>, bp::args("self", "other"));
    c.def("__ne__", &ValueNe<Q>, bp::args("self", "other"));
    // An empty bp::object is None, and Python refuses to hash a type whose __hash__ is None. With
    // a value hash, an object put in a set and then changed would be looked up under a different
    // hash and not be found.
    c.attr("__hash__") = bp::object();  // changeable: compared by value, not hashable
    c.def("__copy__", &ValueCopy<Q>, bp::args("self"), "An independent copy of this object.");
    c.def("__repr__", &ValueRepr<Q>, bp::args("self"));
    // Both spellings share one getter and setter, so a write through either is seen through the
    // other.
    c.add_property("fid", &Q::GetFid, &Q::SetFid, "whose settings these are (at most 63 bytes)");
    c.add_property("Fid", &Q::GetFid, &Q::SetFid, "same as fid");
    // The member pointer is a template argument, so every item gets accessor functions of its own
    // that Boost.Python can bind. The field appears twice per line, and a mismatch would compile
    // but read one item and write another.
    c.add_property("Identity", &Q::Get<&imps_q_pmt::identity>, &Q::Set<&imps_q_pmt::identity>, "identity item");
    c.add_property("Phone", &Q::Get<&imps_q_pmt::phone>, &Q::Set<&imps_q_pmt::phone>, "phone item");
    c.add_property("Email", &Q::Get<&imps_q_pmt::email>, &Q::Set<&imps_q_pmt::email>, "e-mail item");
    c.add_property("Business", &Q::Get<&imps_q_pmt::business>, &Q::Set<&imps_q_pmt::business>, "business item");
    c.add_property("Quillo", &Q::Get<&imps_q_pmt::quillo>, &Q::Set<&imps_q_pmt::quillo>, "service item");
    c.add_property("Basic", &Q::Get<&imps_q_pmt::basic>, &Q::Set<&imps_q_pmt::basic>, "basic item");
    c.add_property("Auth", &Q::Get<&imps_q_pmt::auth>, &Q::Set<&imps_q_pmt::auth>, "auth item");
    c.add_property("Stranger", &Q::Get<&imps_q_pmt::stranger>, &Q::Set<&imps_q_pmt::stranger>, "stranger item");
    c.add_property("Birthday", &Q::Get<&imps_q_pmt::birthday>, &Q::Set<&imps_q_pmt::birthday>, "birthday item");
    c.add_property("Presence", &Q::Get<&imps_q_pmt::presence>, &Q::Set<&imps_q_pmt::presence>, "presence item");
    c.add_property("Contact", &Q::Get<&imps_q_pmt::contact>, &Q::Set<&imps_q_pmt::contact>, "contact item");
    c.add_property("Buddy", &Q::Get<&imps_q_pmt::buddy>, &Q::Set<&imps_q_pmt::buddy>, "buddy item");
    c.add_property("Location", &Q::Get<&imps_q_pmt::location>, &Q::Set<&imps_q_pmt::location>, "location item");
    c.add_property("Ivr", &Q::Get<&imps_q_pmt::ivr>, &Q::Set<&imps_q_pmt::ivr>, "IVR item");
}

}  // namespace pylink

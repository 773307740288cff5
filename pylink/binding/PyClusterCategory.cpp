/*
 * Publishes one node of the category tree to Python as a read-only class whose GetChild() and
 * GetNext() lead down and sideways.
 */
#include "pylink/binding/PyValueClass.h"
#include "pylink/binding/VexaClusterCategory.h"

namespace bp = boost::python;

namespace pylink {

void RegisterClusterCategory() {
    using C = VexaClusterCategory;
    bp::class_<C> c("ClusterCategory",
                    "One node of a cluster category tree. After the record is gone IsValid() is False; Name, "
                    "GetChild() and GetNext() answer empty values and Id raises ReferenceError.",
                    bp::no_init);
    AddValueProtocol(c);
    const auto self = bp::args("self");
    c.def("IsValid", &C::IsValid, self, "True if is a valid category");
    c.add_property("Name", &C::GetName, "the category's name");
    c.add_property("Id", &C::GetId, "the category's id");
    // To walk the whole tree, visit a node, take GetChild(), then follow GetNext() until IsValid()
    // is False, doing the same for each node on the way.
    c.def("GetChild", &C::GetChild, self, "return first child category, IsValid() return False if has none");
    c.def("GetNext", &C::GetNext, self,
          "return next category at the same level, IsValid() return False if has no more categories");
}

}  // namespace pylink

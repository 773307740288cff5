// What every reference value class of the module carries besides its own names: a copy constructor,
// comparison and hash by handle, __copy__, __bool__ (IsValid) and __repr__.
#pragma once

#include "pylink/binding/PyConvert.h"
#include "pylink/binding/PylinkText.h"

namespace pylink {

// Both operands have the same type T. For an operand of another type, Boost.Python answers
// NotImplemented, so comparing with None gives False instead of an error.
template <typename T>
bool ValueEq(const T& a, const T& b) { return a == b; }
// Negates ==, so the two answers cannot disagree and T needs no != of its own.
template <typename T>
bool ValueNe(const T& a, const T& b) { return !(a == b); }
// Python requires equal objects to have equal hashes, so T's Hash() must use nothing that its ==
// ignores.
template <typename T>
size_t ValueHash(const T& a) { return a.Hash(); }
// Returning by value makes Boost.Python wrap the copy in a new Python object.
template <typename T>
T ValueCopy(const T& a) { return a; }
template <typename T>
Text ValueRepr(const T& a) { return Text(a.Repr()); }
template <typename T>
bool ValueBool(const T& a) { return a.IsValid(); }

// T must offer a copy constructor, ==, Hash(), Repr() and IsValid(); a class lacking one of them
// does not compile here. A class without IsValid() can use AddSnapshotProtocol.
template <typename T>
void AddValueProtocol(boost::python::class_<T>& c) {
    namespace bp = boost::python;
    c.def(bp::init<const T&>(bp::args("self", "other"), "Copy another object of this class (same record)."));
    c.def("__eq__", &ValueEq<T>, bp::args("self", "other"));
    c.def("__ne__", &ValueNe<T>, bp::args("self", "other"));
    c.def("__hash__", &ValueHash<T>, bp::args("self"));
    c.def("__copy__", &ValueCopy<T>, bp::args("self"), "A second object over the same record.");
    c.def("__bool__", &ValueBool<T>, bp::args("self"), "Same as IsValid().");
    c.def("__repr__", &ValueRepr<T>, bp::args("self"));
}

// Snapshot classes: a copy constructor, comparison and hash by value, __copy__ and __repr__.
template <typename T>
void AddSnapshotProtocol(boost::python::class_<T>& c) {
    namespace bp = boost::python;
    c.def(bp::init<const T&>(bp::args("self", "other"), "Copy another object of this class."));
    c.def("__eq__", &ValueEq<T>, bp::args("self", "other"));
    c.def("__ne__", &ValueNe<T>, bp::args("self", "other"));
    c.def("__hash__", &ValueHash<T>, bp::args("self"));
    c.def("__copy__", &ValueCopy<T>, bp::args("self"), "A copy of this object.");
    c.def("__repr__", &ValueRepr<T>, bp::args("self"));
}

// A class_ or enum_ lands in the Boost.Python scope current at the time, so these calls belong in
// the module's initialisation.
void RegisterGroup();
void RegisterBuddyEnums();
void RegisterBuddy();
void RegisterDigestFunctions();
void RegisterVcard();
void RegisterNotifications();
void RegisterEntGlobalPower();
void RegisterEntPermission();
void RegisterEntGroup();
void RegisterEntBuddy();
void RegisterMessage();
void RegisterClusterEnums();
void RegisterClusterCategory();
void RegisterClusterVcard();
void RegisterCluster();
void RegisterMemberVcard();
void RegisterClusterMember();
void RegisterQPmt();
void RegisterQSession();
void RegisterQSessionChngType();
void RegisterQSessionChangeInfo();
void RegisterQFtInfo();
void RegisterSearchResult();

}  // namespace pylink

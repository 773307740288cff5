/*
 * Exposes a search answer as one Python class for both user and cluster results. A script asks
 * IsClusterResult, then walks the indexes below Count with the card getter of that kind, since the
 * other one hands out invalid cards.
 */
#include "pylink/binding/PyValueClass.h"
#include "pylink/binding/VexaSearchResult.h"

namespace bp = boost::python;

namespace pylink {

void RegisterSearchResult() {
    using S = VexaSearchResult;
    bp::class_<S> c("SearchResult",
                    "One page of a search answer: user cards or cluster cards, with the page text and the total. "
                    "It owns a copy of the answer (copying it copies the answer again); the cards it hands out "
                    "keep that copy alive.",
                    bp::no_init);
    AddSnapshotProtocol(c);
    // The snapshot protocol brings no truth test, and Python treats an object without one as true.
    // This line makes "if result:" follow IsValid().
    c.def("__bool__", &ValueBool<S>, bp::args("self"), "Same as IsValid().");
    const auto self = bp::args("self");
    c.def("IsValid", &S::IsValid, self, "True if is a valid search result");
    c.def("IsClusterResult", &S::IsClusterResult, self, "True if a cluster searching result");
    c.add_property("Count", &S::GetCount, "count of vcard included in SearchResult");
    c.add_property("PageAndTotal", &S::GetPageAndTotal, "page/total string or empty string");
    c.add_property("ItemTotal", &S::GetItemTotal, "total count of all pages");
    // With a Count of 3 the usable indexes are 0 to 2; index 3 gives an invalid card instead of an
    // IndexError.
    c.def("GetVcard", &S::GetVcard, bp::args("self", "index"),
          "returns vcard at specified index position (it keeps this result's copy alive); IsValid() is False "
          "outside 0 .. Count - 1 or on a cluster result, \n:param index, int");
    c.def("GetClusterVcard", &S::GetClusterVcard, bp::args("self", "index"),
          "returns cluster vcard at specified index position (it keeps this result's copy alive); IsValid() is "
          "False outside 0 .. Count - 1 or on a user result, \n:param index, int");
}

}  // namespace pylink

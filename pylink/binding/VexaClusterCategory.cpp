/*
 * Walks a category tree by reading the record's fields directly: GetChild goes down a level and
 * GetNext moves along the same one. Both accept an object that is not valid, while GetId needs a
 * valid one.
 */
#include "pylink/binding/VexaClusterCategory.h"

#include "pylink/imps/imps_cluster.h"

namespace pylink {

Text VexaClusterCategory::GetName() const {
    const imps_cluster_category* c = record();
    return c != nullptr ? Text(c->name) : Text();
}

int32_t VexaClusterCategory::GetId() const { return Bound()->id; }

VexaClusterCategory VexaClusterCategory::GetChild() const {
    const imps_cluster_category* c = record();
    // Since child is read without a library getter, the null test has to be made here; without a
    // record the result wraps a null handle.
    return VexaClusterCategory(c != nullptr ? Reach(c->child) : nullptr);
}

VexaClusterCategory VexaClusterCategory::GetNext() const {
    const imps_cluster_category* c = record();
    return VexaClusterCategory(c != nullptr ? Reach(c->next) : nullptr);
}

std::string VexaClusterCategory::Repr() const {
    return ReprOf("ClusterCategory", [this] { return std::to_string(GetId()) + " " + GetName().bytes; });
}

}  // namespace pylink

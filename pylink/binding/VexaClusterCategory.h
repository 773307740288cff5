// ClusterCategory: one node of a cluster category tree (a reference object over an imps_cluster_category).
#pragma once

#include "pylink/binding/PylinkRef.h"
#include "pylink/binding/PylinkText.h"

#include <cstdint>

struct imps_cluster_category;

namespace pylink {

class VexaClusterCategory : public RefObject<imps_cluster_category> {
public:
    using RefObject::RefObject;
    Text GetName() const;
    int32_t GetId() const;
    VexaClusterCategory GetChild() const;
    VexaClusterCategory GetNext() const;
    imps_cluster_category* GetCategoryPtr() const { return record(); }
    std::string Repr() const;
};

}  // namespace pylink

// ClusterCategory: one node of a cluster category tree (a reference object over an imps_cluster_category).
#pragma once

#include "pylink/binding/PylinkRecordRef.h"
#include "pylink/binding/PylinkText.h"

#include <cstdint>

struct imps_cluster_category;

namespace pylink {

class VexaClusterCategory : public RecordRef<imps_cluster_category> {
public:
    using RecordRef::RecordRef;
    Text GetName() const;
    int32_t GetId() const;
    VexaClusterCategory GetChild() const;
    VexaClusterCategory GetNext() const;
    imps_cluster_category* GetCategoryPtr() const { return GetRecordPtr(); }
    std::string Repr() const;
};

}  // namespace pylink

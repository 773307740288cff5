// ClusterVcard: the card of a cluster (a reference object over an imps_cluster_vcard), from a cluster or from a
// search result (then it keeps that result's copy alive).
#pragma once

#include "pylink/binding/PylinkClusterEnums.h"
#include "pylink/binding/PylinkRef.h"
#include "pylink/binding/PylinkText.h"

struct imps_cluster_vcard;

namespace pylink {

class VexaClusterVcard : public RefObject<imps_cluster_vcard> {
public:
    using RefObject::RefObject;
    Text GetOwner() const;
    Text GetId() const;
    ClusterAuthType GetAuthType() const;
    Text GetPortraitId() const;
    Text GetBulletin() const;
    Text GetCreateTime() const;
    int GetMembers() const;
    int GetMemberLimit() const;
    bool GetSearchable() const;
    Text GetCategory() const;
    Text GetNickname() const;
    Text GetDescription() const;
    Text GetPortraitUrl() const;
    Text SetPortraitUrl() const;
    int GetSmsSetting() const;
    int GetMsgSetting() const;
    Text GetPValue() const;
    Text GetDestroyTime() const;
    imps_cluster_vcard* GetVcardPtr() const { return record(); }
    std::string Repr() const;
};

}  // namespace pylink

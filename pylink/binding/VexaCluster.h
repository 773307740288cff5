// Cluster: one cluster of a cluster list (a reference object over an imps_cluster). GetOffLineMsg is the one
// name that sends a request; it enters the agent link.
#pragma once

#include "pylink/binding/PylinkClusterEnums.h"
#include "pylink/binding/PylinkEnums.h"
#include "pylink/binding/PylinkRef.h"
#include "pylink/binding/PylinkText.h"
#include "pylink/binding/VexaClusterMember.h"
#include "pylink/binding/VexaClusterVcard.h"

#include <cstdint>

struct imps_cluster;

namespace pylink {

class VexaCluster : public RefObject<imps_cluster> {
public:
    using RefObject::RefObject;
    Text GetId() const;
    Text GetName() const;
    Text GetGroup() const;
    int32_t GetNewMsgCount() const;
    void SetNewMsgCount(int32_t count);
    ClusterType GetClusterType() const;
    Text GetDescription() const;
    Text GetBulletin() const;
    Text GetPortraitId() const;
    Text GetSelfNickname() const;
    int GetSelfRecvSms() const;
    int GetSelfRecvMsg() const;
    int GetSelfOfflineMsg() const;
    VexaClusterVcard GetVcard() const;
    ClusterPrivilegeType GetPrivilege() const;
    ClusterPrivilegeType GetLastPrivilege() const;
    VexaClusterMember GetFirstMember() const;
    VexaCluster GetNext() const;
    Text GetDepName() const;
    int GetDispRule() const;
    int32_t GetOrderId() const;
    ImpsClientType GetClientType() const;
    Text GetPValue() const;
    bool IsJoin() const;
    bool IsPending() const;
    // Asks the service for up to `amount` stored messages of cluster `cid`.
    void GetOffLineMsg(const TextArg& cid, int amount);
    imps_cluster* GetClusterPtr() const { return record(); }
    std::string Repr() const;
};

}  // namespace pylink

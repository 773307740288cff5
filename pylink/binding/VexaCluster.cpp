/*
 * Exposes a cluster record by forwarding to the library's cluster getters and converting the
 * results to binding types. Reads that pass record() hand the library a pointer that may be null;
 * reads that pass Bound() insist on a valid object first. Linked records (card, members, next
 * cluster) go through Reach() and come back wrapped as objects of their own. GetOffLineMsg differs
 * from the rest: it goes to the agent and not to this record.
 */
#include "pylink/binding/VexaCluster.h"

#include "pylink/binding/PylinkAgentCall.h"
#include "pylink/imps/imps_cluster.h"
#include "pylink/imps/imps_cluster_msg.h"

namespace pylink {

Text VexaCluster::GetId() const { return imps_cluster_get_id(record()); }
Text VexaCluster::GetName() const { return imps_cluster_get_name(record()); }
Text VexaCluster::GetGroup() const { return imps_cluster_get_group(record()); }
// The counter is read and written through Bound(), so neither side can act on an object that is
// not valid.
int32_t VexaCluster::GetNewMsgCount() const { return imps_cluster_get_new_msg_count(Bound()); }
void VexaCluster::SetNewMsgCount(int32_t count) { imps_cluster_set_new_msg_count(Bound(), count); }
ClusterType VexaCluster::GetClusterType() const {
    // The cast does not check the number: a type the enum has no name for passes through as it is.
    return static_cast<ClusterType>(imps_cluster_get_type(record()));
}
Text VexaCluster::GetDescription() const { return imps_cluster_get_description(record()); }
Text VexaCluster::GetBulletin() const { return imps_cluster_get_bulletin(record()); }
Text VexaCluster::GetPortraitId() const { return imps_cluster_get_portrait_id(record()); }
Text VexaCluster::GetSelfNickname() const { return imps_cluster_get_self_nickname(Bound()); }
int VexaCluster::GetSelfRecvSms() const { return imps_cluster_get_recv_sms(Bound()); }
int VexaCluster::GetSelfRecvMsg() const { return imps_cluster_get_recv_msg(Bound()); }
int VexaCluster::GetSelfOfflineMsg() const { return imps_cluster_get_offline_msg(Bound()); }
VexaClusterVcard VexaCluster::GetVcard() const { return VexaClusterVcard(Reach(imps_cluster_get_vcard(record()))); }
ClusterPrivilegeType VexaCluster::GetPrivilege() const {
    return static_cast<ClusterPrivilegeType>(imps_cluster_get_privilege(record()));
}
ClusterPrivilegeType VexaCluster::GetLastPrivilege() const {
    return static_cast<ClusterPrivilegeType>(imps_cluster_get_last_privilege(record()));
}
VexaClusterMember VexaCluster::GetFirstMember() const {
    // Starts a walk over the members; the next ones come from GetNext of the member returned here.
    return VexaClusterMember(Reach(imps_cluster_get_first_member(record())));
}
VexaCluster VexaCluster::GetNext() const { return VexaCluster(Reach(imps_cluster_get_next(record()))); }
Text VexaCluster::GetDepName() const { return imps_cluster_get_depname(Bound()); }
int VexaCluster::GetDispRule() const { return imps_cluster_get_disp_rule(Bound()); }
int32_t VexaCluster::GetOrderId() const { return imps_cluster_get_order_id(Bound()); }
ImpsClientType VexaCluster::GetClientType() const {
    return static_cast<ImpsClientType>(imps_cluster_get_client_type(Bound()));
}
Text VexaCluster::GetPValue() const { return imps_cluster_get_pvalue(Bound()); }
// The library answers an int; any nonzero value counts as joined.
bool VexaCluster::IsJoin() const { return imps_cluster_is_joined(Bound()) != 0; }
bool VexaCluster::IsPending() const { return imps_cluster_is_pending(Bound()) != 0; }

void VexaCluster::GetOffLineMsg(const TextArg& cid, int amount) {
    // Called for its check alone: it must come before handle_ is dereferenced below, so that an
    // object that is not valid fails here.
    Bound();
    // Lives until the end of the method, so the library call below runs inside its scope.
    AgentCall call(handle_->link);
    // The request uses the caller's cid, not the id of this cluster; this object supplies just the
    // agent link.
    imps_cluster_get_off_line_msg(handle_->link->agent, cid.c_str(), amount);
}

std::string VexaCluster::Repr() const {
    return ReprOf("Cluster", [this] { return GetId().bytes + " " + GetName().bytes; });
}

}  // namespace pylink

/*
 * Publishes the cluster record to Python as the class Cluster, with getters as properties and
 * navigation, state questions and requests as methods. From one cluster a script reaches its
 * members through GetFirstMember(), its card through Vcard and the following cluster through
 * GetNext(). Where there is nothing to return, these give an object whose IsValid() is False
 * instead of None.
 */
#include "pylink/binding/PyValueClass.h"
#include "pylink/binding/VexaCluster.h"

namespace bp = boost::python;

namespace pylink {

// Run this before a VexaCluster is returned to Python, since class_ registers its conversion as
// well as the class.
void RegisterCluster() {
    using C = VexaCluster;
    bp::class_<C> c("Cluster",
                    "One cluster (group chat) of a cluster list. Properties read the library's record when asked; "
                    "after the record is gone IsValid() is False and the names that need it raise ReferenceError.",
                    bp::no_init);
    AddValueProtocol(c);
    const auto self = bp::args("self");
    c.def("IsValid", &C::IsValid, self, "True if is a valid cluster");
    c.add_property("Id", &C::GetId, "the cluster's id");
    c.add_property("Name", &C::GetName, "the cluster's name");
    c.add_property("Group", &C::GetGroup, "the group the cluster is filed in");
    // The one property here with a setter; assigning to the others raises AttributeError.
    c.add_property("NewMsgCount", &C::GetNewMsgCount, &C::SetNewMsgCount, "get or set the new-message count");
    c.add_property("Type", &C::GetClusterType, "the cluster's ClusterType");
    c.add_property("Description", &C::GetDescription, "the cluster's description");
    c.add_property("Bulletin", &C::GetBulletin, "the cluster's bulletin");
    c.add_property("PortraitId", &C::GetPortraitId, "the cluster's portrait id");
    c.add_property("SelfNickname", &C::GetSelfNickname,
                   "the user's nickname in the cluster, else the user's own nickname");
    c.add_property("SelfRecvSms", &C::GetSelfRecvSms, "the user's SMS setting in the cluster");
    c.add_property("SelfRecvMsg", &C::GetSelfRecvMsg, "the user's message setting in the cluster");
    c.add_property("SelfOfflineMsg", &C::GetSelfOfflineMsg, "the user's offline-message setting in the cluster");
    c.add_property("Vcard", &C::GetVcard, "the cluster's card (IsValid() is False without one)");
    c.add_property("Privilege", &C::GetPrivilege, "the user's ClusterPrivilegeType in the cluster");
    c.add_property("LastPrivilege", &C::GetLastPrivilege, "the user's previous ClusterPrivilegeType");
    // Starts a walk that ClusterMember.GetNext() continues; an empty cluster ends it at once,
    // because the first result is already invalid.
    c.def("GetFirstMember", &C::GetFirstMember, self,
          "return first member, IsValid() return False if has no members");
    c.def("GetNext", &C::GetNext, self, "return next cluster, IsValid() return False if has no more clusters");
    c.def("GetDepName", &C::GetDepName, self, "return cluster department name");
    c.def("GetDispRule", &C::GetDispRule, self, "return cluster display rule");
    c.def("GetOrderId", &C::GetOrderId, self, "return cluster order id");
    c.def("GetClientType", &C::GetClientType, self, "return cluster client type");
    c.add_property("PValue", &C::GetPValue, "cluster pvalue");
    // IsJoin and IsPending are methods, so a test without parentheses is true whatever the
    // cluster's state.
    c.def("IsJoin", &C::IsJoin, self, "return true if user already join this cluster");
    c.def("IsPending", &C::IsPending, self, "return true if user request to join cluster, but not confirmed");
    // The cluster id is an argument and is not filled in from the object by this binding, so a
    // script asking about this cluster passes cluster.Id.
    c.def("GetOffLineMsg", &C::GetOffLineMsg, bp::args("self", "cid", "amount"),
          "ask the service for up to amount stored messages of cluster cid");
}

}  // namespace pylink

/*
 * Publishes one cluster member to Python as the class ClusterMember, reached from
 * Cluster.GetFirstMember() and then from member to member through GetNext(). Names that need the
 * record differ in how they answer once it is gone, so scripts should call IsValid() first and not
 * rely on an exception.
 */
#include "pylink/binding/PyValueClass.h"
#include "pylink/binding/VexaClusterMember.h"

namespace bp = boost::python;

namespace pylink {

void RegisterClusterMember() {
    using M = VexaClusterMember;
    // Scripts cannot construct a member themselves; no_init makes ClusterMember() raise.
    bp::class_<M> c("ClusterMember",
                    "One member of a cluster. After the record is gone IsValid() is False; Nickname, ExFlag, "
                    "QuilloNickname and BelongToKrvn() raise ReferenceError and the other names answer empty "
                    "values (Role None, GetIdentity() Invalid).",
                    bp::no_init);
    AddValueProtocol(c);
    const auto self = bp::args("self");
    c.def("IsValid", &M::IsValid, self, "True if is a valid member");
    c.add_property("MemberId", &M::GetMemberId, "the member's user id");
    c.add_property("MemberFid", &M::GetMemberFid, "the member's fid");
    c.add_property("Nickname", &M::GetNickname, "the member's nickname in the cluster");
    c.add_property("Role", &M::GetRole, "the member's role (ClusterPrivilegeType)");
    c.add_property("Icon", &M::GetIcon, "the member's icon");
    c.add_property("Status", &M::GetStatus, "the member's MemberStatus; the user's own entry is Online");
    // The only property here with a setter. Since just the low 8 bits are kept, assigning 300,
    // which is 256 + 44, leaves 44.
    c.add_property("ExFlag", &M::GetExFlag, &M::SetExFlag, "get or set the extra flag (low 8 bits are kept)");
    c.add_property("Vcard", &M::GetVcard, "the member's card (IsValid() is False without one)");
    c.def("CanSpeak", &M::CanSpeak, self, "True if the member may speak");
    c.def("CanPrivateMsg", &M::CanPrivateMsg, self, "True if the member may send private messages");
    c.def("GetNext", &M::GetNext, self, "return next member, IsValid() return False if has no more members");
    c.def("GetDepName", &M::GetDepName, self, "return member department name");
    c.add_property("QuilloNickname", &M::GetQuilloNickname, "the member's nickname on the service");
    c.def("BelongToKrvn", &M::BelongToKrvn, self, "True if the member is a subscriber of the operator itself");
    // A method, while Role is a property of the same enumeration, and the two differ for a stale
    // member: Invalid here, None there.
    c.def("GetIdentity", &M::GetIdentity, self, "return member identity (ClusterPrivilegeType)");
}

}  // namespace pylink

/*
 * Publishes the enumerations of clusters to Python: the kinds of change reported to the callbacks,
 * and the types, roles and settings of clusters and members. Each becomes a class derived from int
 * whose names are reached through the class, which keeps apart names that occur twice, such as
 * Member or Bulletin. Because the members are integers, comparing values of two different
 * enumerations raises no error and simply compares their numbers.
 */
#include "pylink/binding/PylinkClusterEnums.h"
#include "pylink/binding/PyValueClass.h"

namespace bp = boost::python;

namespace pylink {

// The strings are what scripts refer to, so renaming one breaks them even when the C++ constant
// stays the same.
void RegisterClusterEnums() {
    bp::enum_<ClusterlistUpdateType>("ClusterlistUpdateType", "kind of change that OnUpdateClusterlist reports")
        .value("Insert", CLU_Insert)
        .value("Remove", CLU_Remove)
        .value("Update", CLU_Update)
        .value("Joined", CLU_Joined)
        .value("Rejected", CLU_Rejected)
        .value("Dismissed", CLU_Dismissed)
        .value("Changed", CLU_Changed)
        .value("Created", CLU_Created)
        .value("KickedOut", CLU_KickedOut)
        .value("SelfQuit", CLU_SelfQuit)
        .value("Applying", CLU_Applying)
        .value("ApplyDenied", CLU_ApplyDenied);
    // Easily confused with ClusterlistUpdateType: a number from OnUpdateCluster has to be compared
    // with this class, since the same number may mean something else in the other.
    bp::enum_<ClusterUpdateType>("ClusterUpdateType", "kind of change that OnUpdateCluster reports")
        .value("FirstMember", CU_FirstMember)
        .value("Member", CU_Member)
        .value("Message", CU_Message)
        .value("Vcard", CU_Vcard)
        .value("MemberVcard", CU_MemberVcard)
        .value("Bulletin", CU_Bulletin)
        .value("Role", CU_Role)
        .value("RemoveRole", CU_RemoveRole)
        .value("Notify", CU_Notify)
        .value("PersonalInfo", CU_PersonalInfo);
    bp::enum_<ClusterType>("ClusterType", "kind of a cluster")
        .value("General", CLT_General)
        .value("Chatroom", CLT_Chatroom)
        .value("Gameroom", CLT_Gameroom);
    bp::enum_<MemberStatus>("MemberStatus", "whether a cluster member is online")
        .value("Offline", MS_Offline)
        .value("Online", MS_Online);
    bp::enum_<ClusterAuthType>("ClusterAuthType", "how a cluster admits new members")
        .value("Open", CA_Open)
        .value("Mandatory", CA_Mandatory)
        .value("Close", CA_Close);
    // The finished class is kept in a bp::object so that an attribute can be added to it after the
    // last value() call. None_ then refers to the same object as the member None. It is a plain
    // attribute and not a second member, so the class's names table does not list it and the value
    // still prints as None.
    bp::object privilege = bp::enum_<ClusterPrivilegeType>("ClusterPrivilegeType",
                                                           "the user's privilege or a member's role in a cluster "
                                                           "(None_ is the member None)")
                               .value("Invalid", CP_Invalid)
                               .value("Admin", CP_Admin)
                               .value("AuthMember", CP_AuthMember)
                               .value("Member", CP_Member)
                               .value("Pending", CP_Pending)
                               .value("Blacklist", CP_Blacklist)
                               .value("None", CP_None)
                               .value("Owner", CP_Owner)
                               .value("Destroy", CP_Destroy)
                               .value("Relive", CP_Relive)
                               .value("Applying", CP_Applying)
                               .value("ApplyDenied", CP_ApplyDenied);
    // "None" cannot be written as an attribute in Python source.
    privilege.attr("None_") = privilege.attr("None");
    bp::enum_<ClusterHistoryType>("ClusterHistoryType", "how much cluster history is kept")
        .value("Small", CH_Small)
        .value("Moderate", CH_Moderate)
        .value("Large", CH_Large);
}

}  // namespace pylink

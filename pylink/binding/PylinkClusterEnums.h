// Enumerations of the cluster classes, the cluster callbacks and the Agent's cluster methods (registered by the
// module under the names in comments).
#pragma once

namespace pylink {

enum ClusterlistUpdateType {  // ClusterlistUpdateType
    CLU_Insert = 1, CLU_Remove = 2, CLU_Update = 3, CLU_Joined = 4, CLU_Rejected = 5, CLU_Dismissed = 6,
    CLU_Changed = 7, CLU_Created = 8, CLU_KickedOut = 9, CLU_SelfQuit = 10, CLU_ApplyDenied = 11,
    CLU_Applying = 12
};
enum ClusterUpdateType {  // ClusterUpdateType
    CU_FirstMember = 1, CU_Member = 2, CU_Message = 3, CU_Vcard = 4, CU_MemberVcard = 5, CU_Bulletin = 6,
    CU_Role = 7, CU_RemoveRole = 8, CU_Notify = 9, CU_PersonalInfo = 10
};
enum ClusterType { CLT_General = 0, CLT_Chatroom = 1, CLT_Gameroom = 2 };                 // ClusterType
enum MemberStatus { MS_Offline = 0, MS_Online = 1 };                                      // MemberStatus
enum ClusterAuthType { CA_Open = 0, CA_Mandatory = 1, CA_Close = 2 };                     // ClusterAuthType
enum ClusterPrivilegeType {                                                               // ClusterPrivilegeType
    CP_Invalid = 0, CP_Admin = 1, CP_AuthMember = 2, CP_Member = 3, CP_Pending = 4, CP_Blacklist = 5, CP_None = 6,
    CP_Owner = 7, CP_Destroy = 8, CP_Relive = 9, CP_Applying = 10, CP_ApplyDenied = 11
};
enum ClusterHistoryType { CH_Small = 0, CH_Moderate = 1, CH_Large = 2 };                  // ClusterHistoryType

}  // namespace pylink

// ClusterMember: one member of a cluster (a reference object over an imps_member).
#pragma once

#include "pylink/binding/PylinkClusterEnums.h"
#include "pylink/binding/PylinkRef.h"
#include "pylink/binding/PylinkText.h"
#include "pylink/binding/VexaMemberVcard.h"

struct imps_member;

namespace pylink {

// GetNickname, GetExFlag, SetExFlag, GetQuilloNickname and BelongToKrvn need a valid object; the
// other reads accept one that is not.
class VexaClusterMember : public RefObject<imps_member> {
public:
    using RefObject::RefObject;
    Text GetMemberId() const;
    Text GetMemberFid() const;
    Text GetNickname() const;
    ClusterPrivilegeType GetRole() const;
    int GetIcon() const;
    // May differ from the status held in the record, because the user's own entry is reported as
    // online.
    MemberStatus GetStatus() const;
    int GetExFlag() const;
    // Narrowed to 8 bits before it is stored, so pass 0 to 255.
    void SetExFlag(int flag);
    VexaMemberVcard GetVcard() const;
    bool CanSpeak() const;
    bool CanPrivateMsg() const;
    VexaClusterMember GetNext() const;
    Text GetDepName() const;
    Text GetQuilloNickname() const;
    bool BelongToKrvn() const;
    ClusterPrivilegeType GetIdentity() const;
    // The library's own record, not a copy; null when the object is not valid.
    imps_member* GetMemberPtr() const { return record(); }
    std::string Repr() const;
};

}  // namespace pylink

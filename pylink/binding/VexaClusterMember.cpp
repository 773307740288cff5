/*
 * Exposes one cluster member by forwarding to the library's member getters, with a list walk
 * through GetNext. Identity, role and permission reads pass record() and leave a null member to
 * the library; the nickname and the extra flag go through Bound() and need a valid object.
 * GetStatus is the one read that also consults the agent, to recognise the user's own entry.
 */
#include "pylink/binding/VexaClusterMember.h"

#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_cluster.h"

#include <cstdint>
#include <cstring>

namespace pylink {

Text VexaClusterMember::GetMemberId() const { return imps_member_get_jid(record()); }
Text VexaClusterMember::GetMemberFid() const { return imps_member_get_fid(record()); }
Text VexaClusterMember::GetNickname() const { return imps_member_get_nickname(Bound()); }
// The library answers 6 (None) for a null member.
ClusterPrivilegeType VexaClusterMember::GetRole() const {
    return static_cast<ClusterPrivilegeType>(imps_member_get_role(record()));
}
int VexaClusterMember::GetIcon() const { return imps_member_get_icon(record()); }

// The user's own entry is online whatever the record says.
MemberStatus VexaClusterMember::GetStatus() const {
    const imps_member* m = record();
    // Tested here because the jid below is read straight from the record.
    if (m == nullptr) {
        return MS_Offline;
    }
    const imps_agent* agent = Agent();
    // Both pointers are checked before strcmp, which cannot take null. An empty member jid is
    // ruled out too, or it would match an empty agent jid and show as online. The match is exact,
    // including letter case.
    if (m->jid != nullptr && m->jid[0] != '\0' && agent->jid != nullptr && std::strcmp(m->jid, agent->jid) == 0) {
        return MS_Online;
    }
    return static_cast<MemberStatus>(imps_member_get_status(m));
}

int VexaClusterMember::GetExFlag() const { return imps_member_get_ex_flag(Bound()); }
// Just the low 8 bits are kept: 257 is stored as 1 and 256 as 0.
void VexaClusterMember::SetExFlag(int flag) { imps_member_set_ex_flag(Bound(), static_cast<uint8_t>(flag)); }

VexaMemberVcard VexaClusterMember::GetVcard() const {
    return VexaMemberVcard(Reach(imps_member_get_vcard(record())));
}

bool VexaClusterMember::CanSpeak() const { return imps_member_can_speak(record()) != 0; }
bool VexaClusterMember::CanPrivateMsg() const { return imps_member_can_private_msg(record()) != 0; }

VexaClusterMember VexaClusterMember::GetNext() const {
    // Wraps the following member of the same list, so a caller can loop from GetFirstMember of the
    // cluster.
    return VexaClusterMember(Reach(imps_member_get_next(record())));
}

Text VexaClusterMember::GetDepName() const { return imps_member_get_depname(record()); }
Text VexaClusterMember::GetQuilloNickname() const { return imps_member_get_ovt_nickname(Bound()); }
bool VexaClusterMember::BelongToKrvn() const { return imps_member_belong_to_krvn(Bound()) != 0; }
ClusterPrivilegeType VexaClusterMember::GetIdentity() const {
    return static_cast<ClusterPrivilegeType>(imps_member_get_identity(record()));
}

std::string VexaClusterMember::Repr() const {
    return ReprOf("ClusterMember", [this] { return GetMemberId().bytes; });
}

}  // namespace pylink

// Agent: the cluster lists of both sides and of the enterprise, searching, joining, creating and administering
// clusters, their cards, the user's own settings in them and their stored messages.
#include "pylink/binding/VexaAgent.h"
#include "pylink/binding/VexaAgentEntry.h"

#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_cluster.h"
#include "pylink/imps/imps_cluster_category.h"
#include "pylink/imps/imps_cluster_msg.h"
#include "pylink/imps/imps_cluster_proto.h"

#include <climits>

namespace pylink {

namespace {

// Passes cluster operations on to the imps library and wraps the clusters, messages and categories
// it returns. Methods build an AgentEntry first and keep it until the library call is done; most
// then pass its agent pointer along with a cid that names the cluster. The message methods instead
// work on the record inside a VexaCluster the caller already holds, and check it for null.
// Requests such as GetClusterVcard return nothing, while the GetFirst methods read a record
// through AcquireHandle and link_. This helper lets the two list-based getters treat a null list
// like an empty one.
imps_cluster* FirstOf(const imps_clusterlist* list) { return list != nullptr ? list->first_cluster : nullptr; }

}  // namespace

VexaCluster VexaAgent::GetFirstCluster() const {
    AgentEntry a(*this);
    // The library returns a list here, not a cluster, so FirstOf takes its head. With no list or
    // no clusters, AcquireHandle gets null.
    return VexaCluster(AcquireHandle(link_, FirstOf(imps_get_first_cluster(a.get()))));
}

VexaCluster VexaAgent::PeGetFirstCluster() const {
    AgentEntry a(*this);
    return VexaCluster(AcquireHandle(link_, FirstOf(imps_pe_get_first_cluster(a.get()))));
}

VexaCluster VexaAgent::GetFirstEntCluster() const {
    AgentEntry a(*this);
    // This call yields the cluster record itself, so it needs no FirstOf, unlike the two getters
    // above.
    return VexaCluster(AcquireHandle(link_, imps_get_first_ent_cluster(a.get())));
}

VexaCluster VexaAgent::GetEntClusterById(const TextArg& cid) const {
    AgentEntry a(*this);
    return VexaCluster(AcquireHandle(link_, imps_get_ent_cluster_by_id(a.get(), cid.c_str())));
}

void VexaAgent::GetEntClusterList() {
    AgentEntry a(*this);
    // Hands back no list. Enterprise clusters are read separately, through GetFirstEntCluster or
    // GetEntClusterById.
    imps_get_ent_cluster_list(a.get());
}

void VexaAgent::RemoveCluster(const TextArg& cid) {
    AgentEntry a(*this);
    imps_remove_cluster(a.get(), cid.c_str());
}

void VexaAgent::ClearCluster(const TextArg& cid) {
    AgentEntry a(*this);
    imps_clear_cluster(a.get(), cid.c_str());
}

void VexaAgent::JoinCluster(const TextArg& cid, const TextArg& nickname, const TextArg& status,
                            const OptTextArg& type) {
    AgentEntry a(*this);
    // Only type is optional here and may arrive as null; the other three always come from c_str().
    // In PeJoinCluster all five texts, cid included, may be null.
    imps_join_cluster(a.get(), cid.c_str(), nickname.c_str(), status.c_str(), type.get());
}

void VexaAgent::PeJoinCluster(const OptTextArg& cid, const OptTextArg& nickname,
                              const OptTextArg& status, const OptTextArg& p, const OptTextArg& type) {
    AgentEntry a(*this);
    imps_pe_join_cluster(a.get(), cid.get(), nickname.get(), status.get(), p.get(), type.get());
}

void VexaAgent::ConfirmClusterSubscription(const TextArg& cid, const TextArg& userid, bool accept,
                                           const TextArg& reason, const TextArg& p) {
    AgentEntry a(*this);
    // The bool becomes an explicit 1 or 0 for the C interface. The reason is passed in both cases,
    // also when accept is true.
    imps_confirm_cluster_subscription(a.get(), cid.c_str(), userid.c_str(), accept ? 1 : 0, reason.c_str(), p.c_str());
}

void VexaAgent::LeaveCluster(const TextArg& cid) {
    AgentEntry a(*this);
    imps_leave_cluster(a.get(), cid.c_str());
}

void VexaAgent::CreateCluster(const OptTextArg& nickname, const OptTextArg& category,
                              const OptTextArg& desc, const OptTextArg& bulletin, int unsearchable,
                              ClusterAuthType auth, const OptTextArg& ownnickname, const TextArg& ownerdepname,
                              int disp_rule) {
    AgentEntry a(*this);
    // The flag is inverted on the way: unsearchable 0 is sent as 1, and any other value is sent as
    // 0. PeCreateCluster takes the flag in the opposite sense and does not invert it, so the same
    // int means different things to the two methods.
    imps_create_cluster(a.get(), nickname.get(), category.get(), desc.get(), bulletin.get(), unsearchable != 0 ? 0 : 1,
                        auth, ownnickname.get(), ownerdepname.c_str(), disp_rule);
}

void VexaAgent::PeCreateCluster(const OptTextArg& nickname, const OptTextArg& category,
                                const OptTextArg& desc, const OptTextArg& bulletin, int searchable,
                                ClusterAuthType auth) {
    AgentEntry a(*this);
    // Any nonzero value is reduced to 1, so searchable 5 is sent as 1. The sense stays the same,
    // in contrast to CreateCluster.
    imps_pe_create_cluster(a.get(), nickname.get(), category.get(), desc.get(), bulletin.get(), searchable != 0 ? 1 : 0,
                           auth);
}

void VexaAgent::ClusterApplyCreate(const TextArg& nickname, const TextArg& category, const TextArg& desc,
                                   const TextArg& bulletin, const TextArg& portrait, int auth, int disp_rule,
                                   const TextArg& apply_name, const TextArg& apply_nk, const TextArg& apply_depname,
                                   const TextArg& reason) {
    AgentEntry a(*this);
    // Here auth is a plain int, not the ClusterAuthType used by the create methods, so the
    // compiler does not check that it is one of the enumerators.
    imps_cluster_apply_create(a.get(), nickname.c_str(), category.c_str(), desc.c_str(), bulletin.c_str(),
                              portrait.c_str(), auth, disp_rule, apply_name.c_str(), apply_nk.c_str(),
                              apply_depname.c_str(), reason.c_str());
}

void VexaAgent::DeleteCluster(const TextArg& cid) {
    AgentEntry a(*this);
    // Remove, clear, leave, delete and close all take just a cid but call five different library
    // functions. The compiler cannot catch a mix-up among them, so check the name of the call when
    // editing.
    imps_delete_cluster(a.get(), cid.c_str());
}

void VexaAgent::CloseCluster(const TextArg& cid) {
    AgentEntry a(*this);
    imps_close_cluster(a.get(), cid.c_str());
}

void VexaAgent::ClusterInvite(const std::vector<std::string>& members, const TextArg& cid) {
    AgentEntry a(*this);
    // The count is passed as an int, so a list too long for it is dropped whole. An empty list
    // goes on to the library with a count of 0.
    if (members.size() > static_cast<size_t>(INT_MAX)) {
        return;
    }
    std::vector<const char*> jids;
    for (const std::string& m : members) {
        // Stores pointers into the caller's strings without copying them. The loop variable must
        // remain a reference, since a copy would be destroyed after each round and leave its
        // pointer dangling.
        jids.push_back(m.c_str());
    }
    // The order changes here: this method takes members first and cid second, the library wants
    // cid first.
    imps_cluster_invite(a.get(), cid.c_str(), jids.data(), static_cast<int>(jids.size()));
}

void VexaAgent::AddClusterMember(const TextArg& cid, const TextArg& userid, const TextArg& name) {
    AgentEntry a(*this);
    imps_add_cluster_member(a.get(), cid.c_str(), userid.c_str(), name.c_str());
}

void VexaAgent::KickoutClusterMember(const TextArg& cid, const TextArg& userid, const TextArg& reason) {
    AgentEntry a(*this);
    imps_kickout_cluster_member(a.get(), cid.c_str(), userid.c_str(), reason.c_str());
}

void VexaAgent::BlockClusterMember(const TextArg& cid, const TextArg& userid, const TextArg& reason) {
    AgentEntry a(*this);
    imps_block_cluster_member(a.get(), cid.c_str(), userid.c_str(), reason.c_str());
}

void VexaAgent::ChangeClusterRole(const TextArg& cid, const TextArg& userid, ClusterPrivilegeType role) {
    AgentEntry a(*this);
    imps_change_cluster_role(a.get(), cid.c_str(), userid.c_str(), role);
}

int VexaAgent::GetClusterMsgCount(const VexaCluster& cluster) const {
    AgentEntry a(*this);
    // A VexaCluster may hold no record, which counts as 0 messages. The agent pointer is not
    // needed for this call, but the entry is still held while the record is read.
    return cluster.record() != nullptr ? imps_get_cluster_msg_count(cluster.record()) : 0;
}

VexaMsg VexaAgent::GetClusterMsg(const VexaCluster& cluster, int index) const {
    AgentEntry a(*this);
    // An empty cluster skips the library and gives a null message, which is wrapped as usual. The
    // index is not compared with GetClusterMsgCount here, so it goes to the library as given.
    imps_msg* msg = cluster.record() != nullptr ? imps_get_cluster_msg(cluster.record(), index) : nullptr;
    return VexaMsg(AcquireHandle(link_, msg));
}

void VexaAgent::RemoveClusterMsg(const VexaCluster& cluster, int index) {
    AgentEntry a(*this);
    // With no record there is nothing to remove and the call ends silently. The index is again
    // passed on unchecked.
    if (cluster.record() != nullptr) {
        imps_cluster_remove_msg(cluster.record(), index);
    }
}

void VexaAgent::SetClusterVcard(const OptTextArg& cid, const OptTextArg& nickname,
                                const OptTextArg& category, const OptTextArg& desc,
                                const OptTextArg& bulletin, int searchable, ClusterAuthType auth,
                                const OptTextArg& portrait, int disp_rule) {
    AgentEntry a(*this);
    // Here searchable is forwarded as it is: a 2 reaches the library as 2, whereas PeCreateCluster
    // would send 1.
    imps_set_cluster_vcard(a.get(), cid.get(), nickname.get(), category.get(), desc.get(), bulletin.get(), searchable,
                           auth, portrait.get(), disp_rule);
}

void VexaAgent::GetClusterVcard(const TextArg& cid) {
    AgentEntry a(*this);
    imps_get_cluster_vcard(a.get(), cid.c_str());
}

void VexaAgent::SetClusterPersonalInfo(const TextArg& cid, const OptTextArg& nickname, int sms, int msg) {
    AgentEntry a(*this);
    // The two settings are converted differently. sms is reduced to 0 or 1, while msg keeps its
    // low eight bits, so 2 stays 2 but 256 becomes 0.
    imps_set_cluster_personal_info(a.get(), cid.c_str(), nickname.get(), sms != 0 ? 1 : 0, static_cast<uint8_t>(msg));
}

void VexaAgent::SetClusterOfflineMsg(const TextArg& cid, int on) {
    AgentEntry a(*this);
    // The test is made on the full int, so 256 counts as on, unlike msg in SetClusterPersonalInfo.
    imps_set_cluster_offline_msg(a.get(), cid.c_str(), on != 0 ? 1 : 0);
}

void VexaAgent::StartClusterMemberStatusRequest(const TextArg& cid) {
    AgentEntry a(*this);
    // The last two arguments are fixed, so callers of this method can choose only the cluster.
    imps_start_cluster_member_status_request(a.get(), cid.c_str(), nullptr, 1);
}

void VexaAgent::GetClusterCategory() {
    AgentEntry a(*this);
    // Returns no categories itself; the records are read through GetFirstClusterCategory below.
    imps_get_cluster_category(a.get());
}

VexaClusterCategory VexaAgent::GetFirstClusterCategory() const {
    AgentEntry a(*this);
    // The record is wrapped even when it is null. The Pe variant below differs only in the library
    // function it asks.
    return VexaClusterCategory(AcquireHandle(link_, imps_get_first_cluster_category(a.get())));
}

VexaClusterCategory VexaAgent::PeGetFirstClusterCategory() const {
    AgentEntry a(*this);
    return VexaClusterCategory(AcquireHandle(link_, imps_pe_get_first_cluster_category(a.get())));
}

}  // namespace pylink

// Agent methods of the clusters: lists, search, join, creation, administration, cards and stored messages.
#include "pylink/binding/PyAgent.h"
#include "pylink/binding/PyAgentCall.h"

#include <string>
#include <vector>

namespace bp = boost::python;

namespace pylink {

namespace {

// Each member a str (None entries are skipped); another type raises before anything is sent.
void ClusterInvite(VexaAgent& a, bp::object members, const TextArg& cid) {
    // The ids are collected as owned strings and passed in one call, so an item that fails to
    // convert leaves nobody invited.
    std::vector<std::string> jids;
    for (bp::ssize_t i = 0, n = bp::len(members); i < n; ++i) {
        bp::object item = members[i];
        // The test comes before the conversion and drops the item without leaving a gap: ["a",
        // None, "b"] gives two ids, not three. Compare QSetUcfgPhrases, where a None keeps its
        // place.
        if (item.is_none()) {
            continue;
        }
        jids.push_back(bp::extract<TextArg>(item)().bytes);
    }
    // A list that is empty, or holds nothing but None, still reaches the library, with an empty
    // vector.
    a.ClusterInvite(jids, cid);
}

// The owner's nickname is accepted and not sent on the PE side.
void PeCreateCluster(VexaAgent& a, const OptTextArg& nickname, const OptTextArg& category,
                     const OptTextArg& desc, const OptTextArg& bulletin, int searchable, ClusterAuthType auth,
                     const OptTextArg&) {
    // The last parameter has no name because nothing reads it, but it still belongs to the Python
    // signature. Callers must pass it, and it is still converted to OptTextArg, so a value of an
    // unsuitable type raises although its content is dropped.
    a.PeCreateCluster(nickname, category, desc, bulletin, searchable, auth);
}

// Shares the member function SetClusterVcard with the method of that name and differs in one
// argument, so a change to that member affects both Python methods.
void SetPeClusterVcard(VexaAgent& a, const OptTextArg& cid, const OptTextArg& nickname,
                       const OptTextArg& category, const OptTextArg& desc, const OptTextArg& bulletin,
                       int searchable, ClusterAuthType auth, const OptTextArg& portrait) {
    // The closing 0 stands in the place that SetClusterVcard publishes as "disp_rule"; Python
    // callers of this variant can't choose it.
    a.SetClusterVcard(cid, nickname, category, desc, bulletin, searchable, auth, portrait, 0);
}

}  // namespace

// Members and free functions go through the same DefAgent, because Outer has a specialization for
// each kind: a member is called on the agent, a free function gets the agent as its first
// argument. Each name is registered once here, so there are no overloads to resolve.
void RegisterAgentClusters(bp::object& c) {
    using A = VexaAgent;
    DefAgent<&A::GetFirstCluster>(c, "GetFirstCluster", bp::args("self"), "return first cluster object");
    DefAgent<&A::PeGetFirstCluster>(c, "PeGetFirstCluster", bp::args("self"));
    DefAgent<&A::GetFirstEntCluster>(c, "GetFirstEntCluster", bp::args("self"));
    DefAgent<&A::GetEntClusterById>(c, "GetEntClusterById", bp::args("self", "cid"), "find cluster by cluster id");
    DefAgent<&A::GetEntClusterList>(c, "GetEntClusterList", bp::args("self"));
    DefAgent<&A::RemoveCluster>(c, "RemoveCluster", bp::args("self", "cid"), "remove cluster by a cluster id");
    DefAgent<&A::ClearCluster>(c, "ClearCluster", bp::args("self", "cid"), "clear cluster by a cluster id");
    DefAgent<&A::SearchCluster>(c, "SearchCluster", bp::args("self", "type", "cid", "page", "category", "name"),
                                "issue a cluster searching request,\n:param cid, cluster id,\n:param category, \n"
                                ":param name, cluster name");
    DefAgent<&A::PeSearchCluster>(c, "PeSearchCluster", bp::args("self", "type", "cid", "page", "category", "name"));
    DefAgent<&A::JoinCluster>(c, "JoinCluster", bp::args("self", "cid", "nickname", "status", "type"));
    // Has an extra argument "p" before "type". A positional call written for JoinCluster therefore
    // doesn't carry over: its fourth value is "type" there and "p" here.
    DefAgent<&A::PeJoinCluster>(c, "PeJoinCluster", bp::args("self", "cid", "nickname", "status", "p", "type"));
    DefAgent<&A::ConfirmClusterSubscription>(c, "ConfirmClusterSubscription",
                                             bp::args("self", "cid", "userid", "accept", "reason", "p"));
    DefAgent<&A::LeaveCluster>(c, "LeaveCluster", bp::args("self", "cid"));
    // The fifth argument is called "unsearchable" here and "searchable" in PeCreateCluster and
    // SetClusterVcard. Check which sense is meant before copying a value from one call to another.
    DefAgent<&A::CreateCluster>(c, "CreateCluster",
                                bp::args("self", "nickname", "category", "desc", "bulletin", "unsearchable", "auth",
                                         "ownnickname", "ownerdepname", "disp_rule"));
    // Refers to the function above, which accepts "ownnickname" and then calls the member with the
    // six values before it. Its eight keywords count self and the unused argument, to match the
    // C++ signature.
    DefAgent<&PeCreateCluster>(c, "PeCreateCluster",
                               bp::args("self", "nickname", "category", "desc", "bulletin", "searchable", "auth",
                                        "ownnickname"));
    // The order is "portrait", then "auth", the reverse of SetClusterVcard. With twelve arguments
    // and no defaults, keyword calls are the easier ones to keep right.
    DefAgent<&A::ClusterApplyCreate>(c, "ClusterApplyCreate",
                                     bp::args("self", "nickname", "category", "desc", "bulletin", "portrait", "auth",
                                              "disp_rule", "apply_name", "apply_nk", "apply_depname", "reason"));
    DefAgent<&A::DeleteCluster>(c, "DeleteCluster", bp::args("self", "cid"));
    DefAgent<&A::CloseCluster>(c, "CloseCluster", bp::args("self", "cid"));
    // The list comes first and the cluster id second, whereas the member methods below take "cid"
    // first.
    DefAgent<&ClusterInvite>(c, "ClusterInvite", bp::args("self", "members", "cid"));
    DefAgent<&A::AddClusterMember>(c, "AddClusterMember", bp::args("self", "cid", "userid", "name"));
    DefAgent<&A::KickoutClusterMember>(c, "KickoutClusterMember", bp::args("self", "cid", "userid", "reason"));
    DefAgent<&A::BlockClusterMember>(c, "BlockClusterMember", bp::args("self", "cid", "userid", "reason"));
    DefAgent<&A::ChangeClusterRole>(c, "ChangeClusterRole", bp::args("self", "cid", "userid", "role"));
    // The three stored-message methods name their first argument "cluster", not "cid", so a
    // keyword call with cid= raises here.
    DefAgent<&A::GetClusterMsgCount>(c, "GetClusterMsgCount", bp::args("self", "cluster"));
    DefAgent<&A::GetClusterMsg>(c, "GetClusterMsg", bp::args("self", "cluster", "index"));
    DefAgent<&A::RemoveClusterMsg>(c, "RemoveClusterMsg", bp::args("self", "cluster", "index"));
    DefAgent<&A::SetClusterVcard>(c, "SetClusterVcard",
                                  bp::args("self", "cid", "nickname", "category", "desc", "bulletin", "searchable",
                                           "auth", "portrait", "disp_rule"));
    // Publishes the same fields as SetClusterVcard without "disp_rule", which the function above
    // fills in.
    DefAgent<&SetPeClusterVcard>(c, "SetPeClusterVcard",
                                 bp::args("self", "cid", "nickname", "category", "desc", "bulletin", "searchable",
                                          "auth", "portrait"));
    DefAgent<&A::GetClusterVcard>(c, "GetClusterVcard", bp::args("self", "cid"));
    DefAgent<&A::SetClusterPersonalInfo>(c, "SetClusterPersonalInfo", bp::args("self", "cid", "nickname", "sms", "msg"));
    DefAgent<&A::SetClusterOfflineMsg>(c, "SetClusterOfflineMsg", bp::args("self", "cid", "on"));
    DefAgent<&A::StartClusterMemberStatusRequest>(c, "StartClusterMemberStatusRequest", bp::args("self", "cid"));
    DefAgent<&A::GetClusterCategory>(c, "GetClusterCategory", bp::args("self"));
    DefAgent<&A::GetFirstClusterCategory>(c, "GetFirstClusterCategory", bp::args("self"));
    DefAgent<&A::PeGetFirstClusterCategory>(c, "PeGetFirstClusterCategory", bp::args("self"));
}

}  // namespace pylink

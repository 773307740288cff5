/*
 * Publishes a cluster's card to Python as the class ClusterVcard. Apart from the IsValid() method,
 * the card's values are read-only properties, so a script can look at a card but not edit it
 * through this class.
 */
#include "pylink/binding/PyValueClass.h"
#include "pylink/binding/VexaClusterVcard.h"

namespace bp = boost::python;

namespace pylink {

void RegisterClusterVcard() {
    using V = VexaClusterVcard;
    // A stale card does not fail uniformly: reading Nickname gives an empty value, while reading
    // Bulletin raises ReferenceError. An empty answer is therefore no proof that the cluster has
    // none; check IsValid() first.
    bp::class_<V> c("ClusterVcard",
                    "The card of a cluster, of a cluster list or of a search result. After the record is gone "
                    "IsValid() is False; Owner, Id, AuthType, Category, Nickname, Description and PValue answer "
                    "empty values and the other names raise ReferenceError.",
                    bp::no_init);
    AddValueProtocol(c);
    c.def("IsValid", &V::IsValid, bp::args("self"), "True if is a valid cluster card");
    c.add_property("Owner", &V::GetOwner, "the cluster's owner");
    c.add_property("Id", &V::GetId, "the cluster's id");
    c.add_property("AuthType", &V::GetAuthType, "how the cluster admits members (ClusterAuthType)");
    c.add_property("PortraitId", &V::GetPortraitId, "the cluster's portrait id");
    c.add_property("Bulletin", &V::GetBulletin, "the cluster's bulletin");
    // Passed on without parsing, so a script that needs a date has to interpret the value itself;
    // the same holds for DestroyTime.
    c.add_property("CreateTime", &V::GetCreateTime, "creation time, as the service sent it");
    c.add_property("Members", &V::GetMembers, "member count (0 to 65535)");
    c.add_property("MemberLimit", &V::GetMemberLimit, "member limit (0 to 65535)");
    c.add_property("IsSearchable", &V::GetSearchable, "True if the cluster can be found by a search");
    c.add_property("Category", &V::GetCategory, "the cluster's category name");
    c.add_property("Nickname", &V::GetNickname, "the cluster's name");
    c.add_property("Description", &V::GetDescription, "the cluster's description");
    // This and SetPortraitUrl are properties in spite of their verbs. Both are read without
    // parentheses and give an address; reading SetPortraitUrl changes nothing.
    c.add_property("GetPortraitUrl", &V::GetPortraitUrl, "portrait download address (read-only)");
    c.add_property("SetPortraitUrl", &V::SetPortraitUrl, "portrait upload address (read-only)");
    c.add_property("SmsSetting", &V::GetSmsSetting, "the cluster's SMS setting");
    c.add_property("MsgSetting", &V::GetMsgSetting, "the cluster's message setting");
    c.add_property("PValue", &V::GetPValue, "the cluster's pvalue");
    c.add_property("DestroyTime", &V::GetDestroyTime, "destruction time, as the service sent it");
}

}  // namespace pylink

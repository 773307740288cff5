/*
 * Publishes the enumerations used with contacts, groups and presence as Python classes derived
 * from int. The names are not exported to the enclosing scope, so scripts write BuddyFlag.Reject
 * or SubscriptionConfirmType.Reject, and equal names in two enumerations do not collide.
 */
#include "pylink/binding/PylinkEnums.h"
#include "pylink/binding/PyValueClass.h"

namespace bp = boost::python;

namespace pylink {

// A C++ value without a value() entry still reaches Python, but as an unnamed number of the
// enumeration's class, so a new constant needs its own entry here.
void RegisterBuddyEnums() {
    bp::enum_<VexaUpdateType>("UpdateType", "what a list update concerns")
        .value("Friends", UT_Friends)
        .value("Channels", UT_Channels);
    // A blocked friend has the Blocked bit on top of its relation and so is not equal to
    // BuddyFlag.Friend. Scripts should test flag & BuddyFlag.Blocked.
    bp::enum_<BuddyFlag>("BuddyFlag", "a contact's relation, with the Blocked bit added while it is blocked")
        .value("NoneRelation", BF_NoneRelation)
        .value("Friend", BF_Friend)
        .value("Stranger", BF_Stranger)
        .value("Blocked", BF_Blocked)
        .value("ChannelBuddy", BF_ChannelBuddy)
        .value("Pending", BF_Pending)
        .value("Reject", BF_Reject)
        .value("OtherIMUser", BF_OtherIMUser);
    bp::enum_<ChannelType>("ChannelType", "kind of a channel contact")
        .value("General", CT_General)
        .value("Cast", CT_Cast)
        .value("Show", CT_Show);
    bp::enum_<GroupFlag>("GroupFlag", "kind of a group")
        .value("DefaultMyFriend", GF_DefaultMyFriend)
        .value("ChannelGroup", GF_ChannelGroup)
        .value("CustomizedGroup", GF_CustomizedGroup)
        .value("Blacklist", GF_Blacklist)
        .value("Strangers", GF_Strangers)
        .value("OtherIMGroup", GF_OtherIMGroup);
    bp::enum_<PresenceShow>("PresenceShow", "presence values")
        .value("Unavailable", PS_Unavailable)
        .value("Online", PS_Online)
        .value("Away", PS_Away)
        .value("Busy", PS_Busy)
        .value("Invisible", PS_Invisible);
    bp::enum_<SubscriptionConfirmType>("SubscriptionConfirmType", "answers to a subscription request")
        .value("Reject", SC_Reject)
        .value("Accept", SC_Accept)
        .value("Ok", SC_Ok);
    // Several bits can be set at once, so scripts test them with & and not with ==.
    bp::enum_<PresenceChangeMask>("PresenceChangeMask", "bits of what a presence change touched")
        .value("Impresa", PC_Impresa)
        .value("Portrait", PC_Portrait)
        .value("NickName", PC_NickName)
        .value("XShow", PC_XShow)
        .value("Fid", PC_Fid);
    // Scripts see the shorter name ClientType, not the C++ name ImpsClientType.
    bp::enum_<ImpsClientType>("ClientType", "the contact list a contact, group or session belongs to")
        .value("Enterprise", CL_Enterprise)
        .value("Personal", CL_Personal);
}

}  // namespace pylink

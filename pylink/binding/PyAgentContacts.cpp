// Agent methods of the two contact lists: files, look-ups, groups, contacts, subscriptions, cards and marks.
#include "pylink/binding/PyAgent.h"
#include "pylink/binding/PyAgentCall.h"

namespace bp = boost::python;

namespace pylink {

namespace {

// The sixth argument of AddBuddy is accepted and not used.
void AddBuddy(VexaAgent& agent, int group_id, const OptTextArg& fid, const OptTextArg& mp,
              const OptTextArg& nickname, const TextArg& prompt, const bp::object&) {
    // Passes on five values and drops the sixth. That one is a plain bp::object, so its conversion
    // accepts whatever Python object is given, None included, but it has no default and must still
    // be passed.
    agent.AddBuddy(group_id, fid, mp, nickname, prompt);
}

}  // namespace

// Each method added here runs through RunOuter. When it is called from inside a callback, the link
// is already busy, so the call does not count as outermost: an error kept by a callback is then
// not raised by the inner method but after the outermost one returns. An error raised by the inner
// method itself still goes straight to its caller.
void RegisterAgentContacts(bp::object& c) {
    using A = VexaAgent;
    DefAgent<&A::LoadContacts>(c, "LoadContacts", bp::args("self", "filename"));
    DefAgent<&A::SaveContacts>(c, "SaveContacts", bp::args("self", "filename"));
    DefAgent<&A::LoadPeContacts>(c, "LoadPeContacts", bp::args("self", "filename"));
    DefAgent<&A::SavePeContacts>(c, "SavePeContacts", bp::args("self", "filename"));
    DefAgent<&A::FindBuddy>(c, "FindBuddy", bp::args("self", "userid"));
    // Takes "fid" and "mp" in the place of the user id that FindBuddy needs, and "ctype" as a
    // third argument.
    DefAgent<&A::FindBuddyByRealId>(c, "FindBuddyByRealId", bp::args("self", "fid", "mp", "ctype"));
    // The group look-ups from here to GetGroupWithId take a "ctype" argument. The group edits
    // below have none; they come as two sets of methods instead, with and without the Pe prefix.
    DefAgent<&A::GetFirstGroup>(c, "GetFirstGroup", bp::args("self", "ctype"), "get first group of buddy list");
    DefAgent<&A::GetDefaultGroup>(c, "GetDefaultGroup", bp::args("self", "ctype"));
    DefAgent<&A::GetGroupWithId>(c, "GetGroupWithId", bp::args("self", "id", "ctype"));
    DefAgent<&A::GetContactRecentGroup>(c, "GetContactRecentGroup", bp::args("self"));
    DefAgent<&A::FindGroup>(c, "FindGroup", bp::args("self", "userid"), "find group by user id");
    DefAgent<&A::AddGroup>(c, "AddGroup", bp::args("self", "name"));
    // The group is named by its id and the new name comes second. PeRenameGroup has the same
    // order, so positional calls look alike for both.
    DefAgent<&A::RenameGroup>(c, "RenameGroup", bp::args("self", "id", "name"),
                              "rename group, \n:param oldname, \n:param newname");
    DefAgent<&A::DeleteGroup>(c, "DeleteGroup", bp::args("self", "id"), "delete group, \n:param groupname");
    DefAgent<&A::PeAddGroup>(c, "PeAddGroup", bp::args("self", "name"));
    DefAgent<&A::PeRenameGroup>(c, "PeRenameGroup", bp::args("self", "id", "name"));
    DefAgent<&A::PeDeleteGroup>(c, "PeDeleteGroup", bp::args("self", "id"));
    // Takes the address of the function above, not of the member, because the published signature
    // has the additional "extra" argument. The seven keywords are self, the five values passed on
    // and the one dropped.
    DefAgent<&AddBuddy>(c, "AddBuddy", bp::args("self", "groupid", "fid", "mp", "nickname", "prompt", "extra"),
                        "add a new buddy, \n:param groupname, \n:param userid, \n:param nickname, \n:param prompt");
    // The order is "fid", "mp", "userid", whereas BlockUser and UnblockUser take "userid" first.
    // Values passed by position in the wrong order may well convert without an error, so keywords
    // are the better choice.
    DefAgent<&A::ProbeVcard>(c, "ProbeVcard", bp::args("self", "fid", "mp", "userid"),
                             "probe user's vcard when adding buddy,\n:param fid, \n:param mp");
    DefAgent<&A::RenameBuddy>(c, "RenameBuddy", bp::args("self", "userid", "nickname"),
                              "rename buddy, \n:param userid, \n:param nickname");
    DefAgent<&A::PeRenameBuddy>(c, "PeRenameBuddy", bp::args("self", "userid", "nickname"));
    DefAgent<&A::DeleteBuddy>(c, "DeleteBuddy", bp::args("self", "userid"), "delete buddy by userid");
    // Here the target is the single argument "groupids"; the next method takes two separate ids
    // instead.
    DefAgent<&A::MoveBuddy>(c, "MoveBuddy", bp::args("self", "userid", "groupids"));
    // The destination comes before the source: a move of user u from group 1 to group 2 is
    // MoveBuddyByGroupId(u, 2, 1).
    DefAgent<&A::MoveBuddyByGroupId>(c, "MoveBuddyByGroupId", bp::args("self", "userid", "toid", "fromid"));
    // There is one group argument and no "fromid" here, in contrast to the move above.
    DefAgent<&A::CopyBuddyByGroupId>(c, "CopyBuddyByGroupId", bp::args("self", "userid", "groupid"));
    DefAgent<&A::RemoveBuddyFromGroup>(c, "RemoveBuddyFromGroup", bp::args("self", "userid", "groupid"));
    DefAgent<&A::IsBuddyBelongToMultiGroup>(c, "IsBuddyBelongToMultiGroup", bp::args("self", "userid"));
    DefAgent<&A::BlockUser>(c, "BlockUser", bp::args("self", "userid", "fid", "mp"), "block user by user id");
    DefAgent<&A::UnblockUser>(c, "UnblockUser", bp::args("self", "userid", "fid", "mp"), "unblock user by user id");
    // "groupid" comes first and "userid" second, the other way round from the move, copy and
    // remove methods above. All seven values after self are required, whichever option is chosen.
    DefAgent<&A::ConfirmSubscription>(c, "ConfirmSubscription",
                                      bp::args("self", "groupid", "userid", "fid", "mp", "option", "tl", "localname"),
                                      "confirm user subcription request, \n:param userid, \n:param option, a value "
                                      "of SubscriptionType");
    DefAgent<&A::GetVcard>(c, "GetVcard", bp::args("self", "userid"),
                           "get vcard information of user specified through callback OnUpdateVcard(vcard) by "
                           "userid, \n:param userid");
    // Callers must give all nine values even to change a single field, because none of the
    // keywords has a default.
    DefAgent<&A::SetBuddyVcardInfo>(c, "SetBuddyVcardInfo",
                                    bp::args("self", "userid", "nickname", "region", "sex", "birthday", "mobile",
                                             "tel", "email", "desc"));
    DefAgent<&A::InviteMobileFriend>(c, "InviteMobileFriend", bp::args("self", "mp", "body"));
    DefAgent<&A::SetBVcard>(c, "SetBVcard", bp::args("self"));
    DefAgent<&A::ClearSelection>(c, "ClearSelection", bp::args("self"),
                                 "clear buddy selection status, related to message sending destination");
    DefAgent<&A::GetSelectedUserCount>(c, "GetSelectedUserCount", bp::args("self"),
                                       "return count of marked user count");
}

}  // namespace pylink

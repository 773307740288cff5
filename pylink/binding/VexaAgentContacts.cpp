// Agent: the two contact lists, their groups and contacts, subscriptions, cards and the group-send marks.
#include "pylink/binding/VexaAgent.h"
#include "pylink/binding/VexaAgentEntry.h"

#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_card_request.h"
#include "pylink/imps/imps_contacts.h"
#include "pylink/imps/imps_client_roster.h"
#include "pylink/imps/imps_contacts_file.h"
#include "pylink/imps/imps_handlers.h"
#include "pylink/imps/imps_lookup.h"
#include "pylink/imps/imps_message.h"
#include "pylink/imps/imps_pe_account.h"
#include "pylink/imps/imps_roster.h"
#include "pylink/imps/imps_sms.h"
#include "pylink/imps/imps_vcard.h"

namespace pylink {

namespace {

// The list of a client type; null for any other value.
imps_buddylist* ListOf(imps_agent* agent, ImpsClientType type) {
    // Tests the type before the library call, so imps_agent_get_grouplist is asked only for the
    // two listed types. Every caller below must still test the result, because the list pointer is
    // dereferenced or handed on.
    return type == CL_Enterprise || type == CL_Personal ? imps_agent_get_grouplist(agent, type) : nullptr;
}

}  // namespace

void VexaAgent::LoadContacts(const TextArg& file) {
    AgentEntry a(*this);
    imps_load_contacts(a.get(), file.c_str());
}

int VexaAgent::SaveContacts(const TextArg& file) {
    AgentEntry a(*this);
    // The library's int is returned as it is, but the matching load method has no result, so a
    // failed load cannot be seen from its call.
    return imps_save_contacts(a.get(), file.c_str());
}

void VexaAgent::LoadPeContacts(const TextArg& file) {
    AgentEntry a(*this);
    imps_load_pe_contacts(a.get(), file.c_str());
}

int VexaAgent::SavePeContacts(const TextArg& file) {
    AgentEntry a(*this);
    return imps_save_pe_contacts(a.get(), file.c_str());
}

VexaBuddy VexaAgent::FindBuddy(const TextArg& userid) const {
    AgentEntry a(*this);
    // The result is wrapped without a test, so a null from the library goes through AcquireHandle
    // as well.
    return VexaBuddy(AcquireHandle(link_, imps_find_buddy(a.get(), userid.c_str())));
}

VexaBuddy VexaAgent::FindBuddyByRealId(const OptTextArg& fid, const OptTextArg& mp,
                                       ImpsClientType type) const {
    AgentEntry a(*this);
    // Both keys are optional and may be null. The type goes directly to the library, without the
    // check that ListOf makes for the group getters.
    return VexaBuddy(AcquireHandle(link_, imps_find_buddy_by_real_id(a.get(), fid.get(), mp.get(), type)));
}

VexaGroup VexaAgent::GetFirstGroup(ImpsClientType type) const {
    AgentEntry a(*this);
    imps_buddylist* list = ListOf(a.get(), type);
    // Takes the head of the list straight from its groups field. A missing list and a list without
    // groups both end as a null record.
    return VexaGroup(AcquireHandle(link_, list != nullptr ? list->groups : nullptr));
}

VexaGroup VexaAgent::GetDefaultGroup(ImpsClientType type) const {
    AgentEntry a(*this);
    imps_buddylist* list = ListOf(a.get(), type);
    return VexaGroup(AcquireHandle(link_, list != nullptr ? imps_get_default_group(list) : nullptr));
}

VexaGroup VexaAgent::GetGroupWithId(int id, ImpsClientType type) const {
    AgentEntry a(*this);
    imps_buddylist* list = ListOf(a.get(), type);
    // The list test keeps imps_grouplist_find from being called with null when the type is neither
    // of the two known ones. The id itself is passed on unchecked.
    return VexaGroup(AcquireHandle(link_, list != nullptr ? imps_grouplist_find(list, id) : nullptr));
}

VexaGroup VexaAgent::GetContactRecentGroup() const {
    AgentEntry a(*this);
    imps_buddylist* list = ListOf(a.get(), CL_Enterprise);
    // The group is found by its reserved id -3 in the enterprise list, which equals
    // GetGroupWithId(-3, CL_Enterprise). There is no counterpart here for the personal list.
    return VexaGroup(AcquireHandle(link_, list != nullptr ? imps_grouplist_find(list, -3) : nullptr));
}

VexaGroup VexaAgent::FindGroup(const TextArg& userid) const {
    AgentEntry a(*this);
    return VexaGroup(AcquireHandle(link_, imps_find_group(a.get(), userid.c_str())));
}

void VexaAgent::AddGroup(const TextArg& name) {
    AgentEntry a(*this);
    // No id comes back for the new group, although renaming and deleting need one; ids are read
    // from the group records instead.
    imps_add_group(a.get(), name.c_str());
}

void VexaAgent::RenameGroup(int id, const TextArg& name) {
    AgentEntry a(*this);
    imps_rename_group(a.get(), id, name.c_str());
}

void VexaAgent::DeleteGroup(int id) {
    AgentEntry a(*this);
    imps_delete_group(a.get(), id);
}

void VexaAgent::PeAddGroup(const TextArg& name) {
    AgentEntry a(*this);
    // The Pe group methods mirror the three above but call their own library functions. Ids are
    // plain ints in both sets, so nothing here stops an id from one list being used with the
    // other.
    imps_pe_add_group(a.get(), name.c_str());
}

void VexaAgent::PeRenameGroup(int id, const TextArg& name) {
    AgentEntry a(*this);
    imps_pe_rename_group(a.get(), id, name.c_str());
}

void VexaAgent::PeDeleteGroup(int id) {
    AgentEntry a(*this);
    imps_pe_delete_group(a.get(), id);
}

void VexaAgent::AddBuddy(int group_id, const OptTextArg& fid, const OptTextArg& mp,
                         const OptTextArg& nickname, const TextArg& prompt) {
    AgentEntry a(*this);
    // fid, mp and nickname may each be null, and this method does not require that one of the
    // first two is given.
    imps_add_buddy(a.get(), group_id, fid.get(), mp.get(), nickname.get(), prompt.c_str());
}

void VexaAgent::ProbeVcard(const OptTextArg& fid, const OptTextArg& mp, const OptTextArg& userid) {
    AgentEntry a(*this);
    // One non-null argument is enough to go on, so a call with just mp is sent with null for the
    // other two. The test looks for null only, not for empty text.
    if (fid.get() == nullptr && mp.get() == nullptr && userid.get() == nullptr) {
        return;  // no address to probe
    }
    imps_probe_vcard(a.get(), fid.get(), mp.get(), userid.get());
}

void VexaAgent::RenameBuddy(const TextArg& userid, const TextArg& nickname) {
    AgentEntry a(*this);
    imps_rename_buddy(a.get(), userid.c_str(), nickname.c_str());
}

void VexaAgent::PeRenameBuddy(const TextArg& userid, const TextArg& nickname) {
    AgentEntry a(*this);
    imps_pe_rename_buddy(a.get(), userid.c_str(), nickname.c_str());
}

void VexaAgent::DeleteBuddy(const TextArg& userid) {
    AgentEntry a(*this);
    imps_delete_buddy(a.get(), userid.c_str());
}

void VexaAgent::MoveBuddy(const TextArg& userid, const TextArg& group_ids) {
    AgentEntry a(*this);
    std::string ids = group_ids.bytes;  // the library edits the list in place
    // The edits happen in the local copy, which ends with the method, so the caller's group_ids
    // keeps its content. Passing the argument's own buffer would let the library change a const
    // input.
    imps_move_buddy(a.get(), userid.c_str(), ids.data(), 0);
}

void VexaAgent::MoveBuddyByGroupId(const TextArg& userid, int to_id, int from_id) {
    AgentEntry a(*this);
    // The target comes before the source: moving a contact from group 2 to group 5 is written as
    // (userid, 5, 2). Both are ints, so a swapped pair compiles and moves the wrong way.
    imps_move_buddy_by_group_id(a.get(), userid.c_str(), to_id, from_id);
}

void VexaAgent::CopyBuddyByGroupId(const TextArg& userid, int group_id) {
    AgentEntry a(*this);
    // Needs just one group id, since no source group is named as in MoveBuddyByGroupId.
    imps_copy_buddy_by_group_id(a.get(), userid.c_str(), group_id);
}

void VexaAgent::RemoveBuddyFromGroup(const TextArg& userid, int group_id) {
    AgentEntry a(*this);
    imps_remove_buddy_from_group(a.get(), userid.c_str(), group_id);
}

bool VexaAgent::IsBuddyBelongToMultiGroup(const TextArg& userid) {
    AgentEntry a(*this);
    // Turns the C result into a bool, with any nonzero value counting as true.
    return imps_is_buddy_belong_to_multi_group(a.get(), userid.c_str()) != 0;
}

void VexaAgent::BlockUser(const OptTextArg& userid, const OptTextArg& fid, const OptTextArg& mp) {
    AgentEntry a(*this);
    // The order is userid, fid, mp, whereas ProbeVcard takes fid, mp, userid. The types are the
    // same, so a mistaken order is not caught by the compiler. No null test is made here, even if
    // all three are absent.
    imps_block_user(a.get(), userid.get(), fid.get(), mp.get());
}

void VexaAgent::UnblockUser(const OptTextArg& userid, const OptTextArg& fid, const OptTextArg& mp) {
    AgentEntry a(*this);
    imps_unblock_user(a.get(), userid.get(), fid.get(), mp.get());
}

void VexaAgent::ConfirmSubscription(int group_id, const OptTextArg& userid, const OptTextArg& fid,
                                    const OptTextArg& mp, SubscriptionConfirmType option, const TextArg& tl,
                                    const OptTextArg& localname) {
    AgentEntry a(*this);
    // Of the texts only tl is certain to be non-null. The three identifiers and localname may be
    // null, and option carries the user's decision unchanged.
    imps_confirm_subscription(a.get(), group_id, userid.get(), fid.get(), mp.get(), option, tl.c_str(),
                              localname.get());
}

void VexaAgent::SetBuddyVcardInfo(const TextArg& userid, const TextArg& nickname, const TextArg& region,
                                  const TextArg& sex, const TextArg& birthday, const TextArg& mobile,
                                  const TextArg& tel, const TextArg& email, const TextArg& desc) {
    AgentEntry a(*this);
    // All nine texts are sent together by position and none can be left out as null. A caller that
    // changes one field still has to supply the others.
    imps_set_buddy_vcard_info(a.get(), userid.c_str(), nickname.c_str(), region.c_str(), sex.c_str(),
                              birthday.c_str(), mobile.c_str(), tel.c_str(), email.c_str(), desc.c_str());
}

void VexaAgent::InviteMobileFriend(const TextArg& mp, const TextArg& body) {
    AgentEntry a(*this);
    imps_invite_mobile_friend(a.get(), mp.c_str(), body.c_str());
}

void VexaAgent::SetBVcard() {
    AgentEntry a(*this);
    // Takes no card data; the library gets nothing but the agent.
    imps_set_b_vcard(a.get());
}

void VexaAgent::ClearSelection() {
    AgentEntry a(*this);
    // The marks are reached only through the agent pointer and no copy is kept here, so there is
    // nothing else to reset in this class's method.
    imps_clear_selection(a.get());
}

int VexaAgent::GetSelectedUserCount() {
    AgentEntry a(*this);
    // Asks the library on each call instead of caching the number, so the result reflects the
    // marks at that moment.
    return imps_get_selected_user_count(a.get());
}

}  // namespace pylink

// Agent: the enterprise, corporate client and custom client address books, permissions, cards and the relation
// handshake with client contacts.
#include "pylink/binding/VexaAgent.h"
#include "pylink/binding/VexaAgentEntry.h"

#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_client_roster.h"
#include "pylink/imps/imps_ent.h"
#include "pylink/imps/imps_ent_pmt.h"
#include "pylink/imps/imps_ent_roster.h"
#include "pylink/imps/imps_lookup.h"
#include "pylink/imps/imps_pe_account.h"
#include "pylink/imps/imps_vcard.h"

#include <climits>

namespace pylink {

// Forwards address book work to the imps library for three parallel sets of contacts: ent, cnt and
// ctm. Every method builds an AgentEntry on the agent before it calls the library, mostly to
// obtain the imps_agent pointer, and that entry stays alive until the call has returned. Lookups
// hand the record they get to AcquireHandle together with link_ and return it in a wrapper such as
// VexaEntGroup or VexaEntBuddy. Commands turn their arguments into C strings, narrow integers or
// arrays and return nothing or an int. No contact data is stored here, so the methods share only
// the agent and link_.
void VexaAgent::LoadEntContacts(const TextArg& file) {
    AgentEntry a(*this);
    imps_load_ent_contacts(a.get(), file.c_str());
}

int VexaAgent::SaveEntContacts(const TextArg& file) {
    AgentEntry a(*this);
    // The library's int goes back unchanged, while the load methods return nothing, so a caller
    // cannot learn from them whether the file was read.
    return imps_save_ent_contacts(a.get(), file.c_str());
}

void VexaAgent::LoadCntContacts(const TextArg& file) {
    AgentEntry a(*this);
    imps_load_cnt_contacts(a.get(), file.c_str());
}

int VexaAgent::SaveCntContacts(const TextArg& file) {
    AgentEntry a(*this);
    return imps_save_cnt_contacts(a.get(), file.c_str());
}

void VexaAgent::LoadCtmContacts(const TextArg& file) {
    AgentEntry a(*this);
    imps_load_ctm_contacts(a.get(), file.c_str());
}

int VexaAgent::SaveCtmContacts(const TextArg& file) {
    AgentEntry a(*this);
    return imps_save_ctm_contacts(a.get(), file.c_str());
}

// The temporary AgentEntry lives until the end of the full expression, so it still exists while
// the library counts. Keeping just the pointer from get() in a local and calling later would end
// the entry before the call.
int VexaAgent::EntGetBuddyCount() const { return imps_ent_get_buddy_count(AgentEntry(*this).get()); }
int VexaAgent::EntGetOnlineCount() const { return imps_ent_get_online_count(AgentEntry(*this).get()); }
int VexaAgent::CntGetBuddyCount() const { return imps_cnt_get_buddy_count(AgentEntry(*this).get()); }
int VexaAgent::CntGetOnlineCount() const { return imps_cnt_get_online_count(AgentEntry(*this).get()); }
int VexaAgent::CtmGetBuddyCount() const { return imps_ctm_get_buddy_count(AgentEntry(*this).get()); }
int VexaAgent::CtmGetOnlineCount() const { return imps_ctm_get_online_count(AgentEntry(*this).get()); }

// Generates a const getter without arguments. The handle and the wrapper are both built in the
// return statement, so the named entry is destroyed only after they exist. The record is not
// tested, so a null one goes to AcquireHandle like any other.
#define PYLINK_ENT_GETTER(Type, Name, call)                      \
    Type VexaAgent::Name() const {                               \
        AgentEntry a(*this);                                     \
        return Type(AcquireHandle(link_, call(a.get())));        \
    }
// All three sets use the same VexaEntGroup and VexaEntBuddy wrappers, so the type of a result does
// not tell which set it came from.
PYLINK_ENT_GETTER(VexaEntGroup, GetFirstEntGroup, imps_get_first_ent_group)
PYLINK_ENT_GETTER(VexaEntGroup, GetFirstCntGroup, imps_get_first_cnt_group)
PYLINK_ENT_GETTER(VexaEntGroup, GetFirstCtmGroup, imps_get_first_ctm_group)
PYLINK_ENT_GETTER(VexaEntBuddy, GetFirstEntBuddy, imps_get_first_ent_buddy)
PYLINK_ENT_GETTER(VexaEntBuddy, GetFirstCntBuddy, imps_get_first_cnt_buddy)
PYLINK_ENT_GETTER(VexaEntBuddy, GetFirstCtmBuddy, imps_get_first_ctm_buddy)
PYLINK_ENT_GETTER(VexaEntGlobalPower, GetEntGlobalPower, imps_get_ent_global_power)
PYLINK_ENT_GETTER(VexaEntPermission, GetEntGlobalPermission, imps_agent_get_ent_global_permission)
#undef PYLINK_ENT_GETTER

VexaEntGroup VexaAgent::GetEntGroupById(int id) const {
    AgentEntry a(*this);
    // The id goes to the library without a range check. The ent, cnt and ctm lookups call
    // different functions, so an id has to be paired with the method of its own set.
    return VexaEntGroup(AcquireHandle(link_, imps_get_ent_group_by_id(a.get(), id)));
}

VexaEntGroup VexaAgent::GetCntGroupById(int id) const {
    AgentEntry a(*this);
    return VexaEntGroup(AcquireHandle(link_, imps_get_cnt_group_by_id(a.get(), id)));
}

VexaEntGroup VexaAgent::GetCtmGroupById(int id) const {
    AgentEntry a(*this);
    return VexaEntGroup(AcquireHandle(link_, imps_get_ctm_group_by_id(a.get(), id)));
}

VexaEntBuddy VexaAgent::GetEntBuddyByJid(const TextArg& userid) const {
    AgentEntry a(*this);
    // This lookup and the three after it return the same wrapper and differ only in the key they
    // search by: userid, fid, mp or ims_id. All are text, so passing the wrong kind of key still
    // compiles.
    return VexaEntBuddy(AcquireHandle(link_, imps_find_ent_buddy(a.get(), userid.c_str())));
}

VexaEntBuddy VexaAgent::EntFindBuddyByFid(const TextArg& fid) const {
    AgentEntry a(*this);
    return VexaEntBuddy(AcquireHandle(link_, imps_ent_find_buddy_by_fid(a.get(), fid.c_str())));
}

VexaEntBuddy VexaAgent::EntFindBuddyByMp(const TextArg& mp) const {
    AgentEntry a(*this);
    return VexaEntBuddy(AcquireHandle(link_, imps_ent_find_buddy_by_mp(a.get(), mp.c_str())));
}

VexaEntBuddy VexaAgent::EntFindBuddyByImsID(const TextArg& ims_id) const {
    AgentEntry a(*this);
    return VexaEntBuddy(AcquireHandle(link_, imps_ent_find_buddy_by_ims_id(a.get(), ims_id.c_str())));
}

ImpsClientType VexaAgent::GetJidClientType(const TextArg& userid) const {
    AgentEntry a(*this);
    // Only userid is passed to the library here, not the agent pointer. The int is cast straight
    // to the enum, so a value without an enumerator reaches the caller as it is.
    return static_cast<ImpsClientType>(imps_jid_client_type(userid.c_str()));
}

void VexaAgent::EntAddBuddy(int group_id, const OptTextArg& userid, const OptTextArg& localname) {
    AgentEntry a(*this);
    // Both texts are optional and go through get(), which can give null, instead of c_str().
    imps_ent_add_buddy(a.get(), group_id, userid.get(), localname.get());
}

void VexaAgent::EntProbeVcard(const TextArg& userid) {
    AgentEntry a(*this);
    // An empty userid ends the method silently, so no probe is made and the caller is not told.
    if (!userid.empty()) {
        imps_ent_probe_vcard(a.get(), userid.c_str());
    }
}

void VexaAgent::SetEntGlobalPermission(int mp, int phone, int otherphone, int message) {
    AgentEntry a(*this);
    // The four settings are plain ints passed by position. Swapping two of them still compiles, so
    // keep the order mp, phone, otherphone, message in this method and in the two buddy variants
    // below.
    imps_set_ent_global_permission(a.get(), mp, phone, otherphone, message);
}

void VexaAgent::SetEntBuddyPermission(const TextArg& userid, int mp, int phone, int otherphone, int message) {
    AgentEntry a(*this);
    imps_set_ent_buddy_permission(a.get(), userid.c_str(), mp, phone, otherphone, message);
}

void VexaAgent::SetEntBuddyPermissionList(const std::vector<std::string>& userids, int mp, int phone, int otherphone,
                                          int message) {
    AgentEntry a(*this);
    // The library takes the count as an int, so a larger list is refused whole rather than cut. An
    // empty list also returns here, before any call is made.
    if (userids.empty() || userids.size() > static_cast<size_t>(INT_MAX)) {
        return;
    }
    // Holds borrowed pointers into the strings of userids. They stay valid because the vector is
    // const here and outlives the call; copying the strings into loop locals would leave them
    // dangling.
    std::vector<const char*> jids;
    for (const std::string& u : userids) {
        jids.push_back(u.c_str());
    }
    imps_set_ent_buddy_permission_list(a.get(), jids.data(), static_cast<int>(jids.size()), mp, phone, otherphone,
                                       message);
}

void VexaAgent::SetContactsPmtMass(int fields, const TextArg& userlist, int value) {
    AgentEntry a(*this);
    // Only the low eight bits of fields survive the cast: 257 arrives as 1, and 256 arrives as 0.
    imps_set_contacts_pmt_mass(a.get(), static_cast<uint8_t>(fields), userlist.c_str(), value);
}

void VexaAgent::GetCorporationInfo() {
    AgentEntry a(*this);
    imps_get_corporation_info(a.get());
}

void VexaAgent::GetCntVcard(const TextArg& userid) {
    AgentEntry a(*this);
    // A card is requested in two parts, base first and then xtype, with the same userid. Nothing
    // is returned, and the second call is made whatever the first one did.
    imps_get_cnt_base_vcard(a.get(), userid.c_str());
    imps_get_cnt_xtype_vcard(a.get(), userid.c_str());
}

void VexaAgent::GetCtmVcard(const TextArg& userid) {
    AgentEntry a(*this);
    imps_get_ctm_base_vcard(a.get(), userid.c_str());
    imps_get_ctm_xtype_vcard(a.get(), userid.c_str());
}

void VexaAgent::EditCntExtendVcard(const std::vector<const char*>& f) {
    AgentEntry a(*this);
    // The library function takes 14 separate texts, so the vector must hold exactly that many in
    // the library's order. With 13 or 15 entries the method does nothing. Single entries are not
    // tested and may be null.
    if (f.size() == 14) {
        imps_edit_cnt_extend_vcard(a.get(), f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11],
                                   f[12], f[13]);
    }
}

void VexaAgent::EditCtmExtendVcard(const std::vector<const char*>& f) {
    AgentEntry a(*this);
    if (f.size() == 14) {
        imps_edit_ctm_extend_vcard(a.get(), f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11],
                                   f[12], f[13]);
    }
}

void VexaAgent::EditCtmBaseVcard(const std::vector<const char*>& f) {
    AgentEntry a(*this);
    // The base card needs exactly 18 entries, not the 14 of the extended cards, so a vector built
    // for one does not pass the check of the other.
    if (f.size() == 18) {
        imps_edit_ctm_base_vcard(a.get(), f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11],
                                 f[12], f[13], f[14], f[15], f[16], f[17]);
    }
}

int VexaAgent::RelationSubscribe(const TextArg& userid, const TextArg& status) {
    AgentEntry a(*this);
    return imps_relation_subscribe(a.get(), userid.c_str(), status.c_str());
}

int VexaAgent::AcceptedSubscribe(const TextArg& fid) {
    AgentEntry a(*this);
    // Accepting is keyed by fid, whereas RejectSubscribe below is keyed by mp.
    return imps_accepted_subscribe(a.get(), fid.c_str());
}

int VexaAgent::RejectSubscribe(const TextArg& mp) {
    AgentEntry a(*this);
    return imps_reject_subscribe(a.get(), mp.c_str());
}

int VexaAgent::SetBlockOrUnblock(const TextArg& userid, int block) {
    AgentEntry a(*this);
    // The value is cut to eight bits before it is tested: 2 and -1 become 1, but 256 becomes 0 and
    // so counts as unblock.
    return imps_set_block_or_unblock(a.get(), userid.c_str(), static_cast<uint8_t>(block) != 0 ? 1 : 0);
}

int VexaAgent::CtmAddBuddy(const std::vector<std::array<const char*, 5>>& contacts) {
    AgentEntry a(*this);
    // Guards the narrowing of the size to int further down. Unlike SetEntBuddyPermissionList, an
    // empty list is not stopped and reaches the library with a count of 0.
    if (contacts.size() > static_cast<size_t>(INT_MAX)) {
        return 0;
    }
    std::vector<imps_ctm_buddy_desc> items;
    for (const auto& c : contacts) {
        // The five pointers are copied by position and the texts are not duplicated, so the
        // caller's strings must stay valid until the library call returns.
        items.push_back(imps_ctm_buddy_desc{c[0], c[1], c[2], c[3], c[4]});
    }
    imps_ctm_add_buddy(a.get(), items.data(), static_cast<int>(items.size()));
    // The result is 0 on both paths, so it says nothing about whether contacts were added.
    return 0;
}

int VexaAgent::CtmDeleteBuddy(const TextArg& userid) {
    AgentEntry a(*this);
    return imps_ctm_delete_buddy(a.get(), userid.c_str());
}

void VexaAgent::CtmBuddyRemove(const TextArg& userid) {
    AgentEntry a(*this);
    // Calls a different library function from CtmDeleteBuddy and has no result, so the two are not
    // interchangeable. CtmDeleteGroup and CtmGroupRemove form the same kind of pair.
    imps_ctm_buddy_remove(a.get(), userid.c_str());
}

int VexaAgent::CtmChangeBuddyToNewGroup(const TextArg& userid, const TextArg& group_id) {
    AgentEntry a(*this);
    // The group id is text here and in the group methods below, whereas GetCtmGroupById takes an
    // int.
    return imps_ctm_change_buddy_to_new_group(a.get(), userid.c_str(), group_id.c_str());
}

int VexaAgent::CtmCreateGroup(const TextArg& name) {
    AgentEntry a(*this);
    return imps_ctm_create_group(a.get(), name.c_str());
}

int VexaAgent::CtmRenameGroup(const TextArg& group_id, const TextArg& name) {
    AgentEntry a(*this);
    return imps_ctm_rename_group(a.get(), group_id.c_str(), name.c_str());
}

int VexaAgent::CtmDeleteGroup(const TextArg& group_id) {
    AgentEntry a(*this);
    return imps_ctm_delete_group(a.get(), group_id.c_str());
}

void VexaAgent::CtmGroupRemove(const TextArg& group_id) {
    AgentEntry a(*this);
    imps_ctm_group_remove(a.get(), group_id.c_str());
}

}  // namespace pylink

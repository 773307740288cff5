/*
 * Answers questions about a contact from the library's record, fetched anew on each call through
 * the handle. Methods differ in what they do without a live record: those that use Bound raise
 * StaleObject, those that use Optional give an empty text, and a few test record() and return a
 * fixed value. A mimic has no handle and answers a small set of names from its own strings, which
 * those methods check before touching the record. Equality and hash follow the handle when there
 * is one and the strings otherwise.
 */
#include "pylink/binding/VexaBuddy.h"

#include "pylink/binding/VexaGroup.h"
#include "pylink/imps/imps_contacts.h"
#include "pylink/imps/imps_lookup.h"

#include <functional>

namespace pylink {

// The alive flag is tested before the pointer is handed out, so a record that is gone is never
// returned. The cast relies on the handle having been made for a buddy reference.
imps_buddy_ref* VexaBuddy::record() const {
    return IsValid() ? static_cast<imps_buddy_ref*>(handle_->record) : nullptr;
}

// A mimic or a default object has no handle, so it ends in StaleObject here too, not only an
// object whose record has died.
imps_buddy_ref* VexaBuddy::Bound() const {
    imps_buddy_ref* ref = record();
    if (ref == nullptr) {
        throw StaleObject();
    }
    return ref;
}

// The getter is called only with a record that exists, so the library functions passed in never
// see null from here.
Text VexaBuddy::Optional(const char* (*getter)(const imps_buddy_ref*)) const {
    const imps_buddy_ref* ref = record();
    return ref != nullptr ? Text(getter(ref)) : Text();
}

Text VexaBuddy::GetUserName() const {
    // A mimic must be tested first: it has no record, so Optional would answer with an empty text
    // and lose its id. A mimic built with only a display name still gives an empty user name.
    if (IsMimic()) {
        return user_id_;
    }
    return Optional(imps_buddy_get_user_name);
}

BuddyFlag VexaBuddy::GetFlag() const {
    const imps_buddy_ref* ref = record();
    // Without a record, as for a mimic, the flag reads as pending.
    return static_cast<BuddyFlag>(ref != nullptr ? imps_buddy_get_flag(ref) : IMPS_BUDDY_PENDING);
}

// A mimic with id "42" and no display name shows "42". For a real contact the library also needs
// the agent, which is reached through the handle's link; a non-null record guarantees that the
// handle is there.
Text VexaBuddy::GetDisplayName() const {
    if (IsMimic()) {
        return display_name_.empty() ? user_id_ : display_name_;
    }
    const imps_buddy_ref* ref = record();
    return ref != nullptr ? Text(imps_buddy_get_display_name(handle_->link->agent, ref)) : Text();
}

ChannelType VexaBuddy::GetChannelType() const {
    const imps_buddy_ref* ref = record();
    return static_cast<ChannelType>(ref != nullptr ? imps_buddy_get_channel_type(ref) : 0);
}

int VexaBuddy::GetPresence() const { return imps_buddy_get_presence(Bound()); }

Bytes VexaBuddy::GetGbCode() const { return Bytes(imps_buddy_get_gb_code(Bound())); }

// Bound comes first because the lines after it use the handle without a test. The contact's client
// kind selects one of the agent's group lists, and the group id is then looked up in that list
// only, so an id is meaningful only together with its kind.
VexaGroup VexaBuddy::Group() const {
    const imps_buddy_ref* ref = Bound();
    imps_buddylist* list = imps_agent_get_grouplist(handle_->link->agent, imps_buddy_get_client_kind(ref));
    imps_group* g = list != nullptr ? imps_grouplist_find(list, ref->group_id) : nullptr;
    return VexaGroup(AcquireHandle(handle_->link, g));
}

// The answer is -1 when there is no record, where Group raises instead.
int32_t VexaBuddy::GroupId() const {
    const imps_buddy_ref* ref = record();
    return ref != nullptr ? ref->group_id : -1;
}

int VexaBuddy::GetBlocked() const { return imps_buddy_get_blocked(Bound()); }

// There are three outcomes: a mimic gives an empty text, a live contact its local name, and a
// stale or default object raises StaleObject. The next two getters behave alike.
Text VexaBuddy::GetLocalname() const { return IsMimic() ? Text() : Text(imps_buddy_get_localname(Bound())); }

Text VexaBuddy::GetOriginalName() const {
    return IsMimic() ? Text() : Text(imps_buddy_get_original_name(Bound()));
}

Text VexaBuddy::GetRealName() const { return IsMimic() ? Text() : Text(imps_buddy_get_real_name(Bound())); }

// A missing or empty portrait is reported as the text "0", so callers have to test for "0" and not
// for an empty text.
Text VexaBuddy::GetPrsPortrait() const {
    const char* portrait = imps_buddy_get_prs_portrait(Bound());
    return portrait != nullptr && portrait[0] != '\0' ? Text(portrait) : Text("0");
}

Text VexaBuddy::GetPrsImpresa() const { return imps_buddy_get_prs_impresa(Bound()); }

Text VexaBuddy::GetPrsStatus() const { return imps_buddy_get_prs_status(Bound()); }

int VexaBuddy::GetPrsDevice() const { return imps_buddy_get_prs_device(Bound()); }

// Only the exact value 1 counts as true; a 2 gives false, unlike the capability getters below,
// which accept whatever is not zero.
bool VexaBuddy::GetPrsSms() const { return imps_buddy_get_prs_sms(Bound()) == 1; }

// Answered from the library's poc capability. IsVMsgSupported relies on this method, so a change
// here changes both.
bool VexaBuddy::GetPrsCapVM() const { return imps_buddy_get_prs_cap_poc(Bound()) != 0; }

bool VexaBuddy::GetPrsCapTP() const { return imps_buddy_get_prs_cap_tp(Bound()) != 0; }

int VexaBuddy::GetFrientType() const { return imps_buddy_get_friend_type(Bound()); }

int VexaBuddy::GetLevel() const { return imps_buddy_get_level(Bound()); }

uint32_t VexaBuddy::GetCaps() const { return static_cast<uint32_t>(imps_buddy_get_caps(Bound())); }

// A mimic gives the fid it was built with, even when that is empty, and so never reaches Bound.
// GetTid follows the same rule.
Text VexaBuddy::GetFid() const { return IsMimic() ? Text(fid_) : Text(imps_buddy_get_fid(Bound())); }

Text VexaBuddy::GetTid() const { return IsMimic() ? Text(tid_) : Text(imps_buddy_get_tid(Bound())); }

int VexaBuddy::ServiceStatus() const { return imps_buddy_service_status(Bound()); }

uint32_t VexaBuddy::GetMaxFileSize() const { return imps_buddy_get_max_file_size(Bound()); }

Text VexaBuddy::GetPool() const { return imps_buddy_get_pool(Bound()); }

// The ring details go through Optional, so a mimic or a stale contact gives empty texts and these
// calls do not raise StaleObject.
Text VexaBuddy::GetRingCode() const { return Optional(imps_buddy_get_ring_code); }
Text VexaBuddy::GetRingName() const { return Optional(imps_buddy_get_ring_name); }
Text VexaBuddy::GetRingSinger() const { return Optional(imps_buddy_get_ring_singer); }
Text VexaBuddy::GetRingInfo() const { return Optional(imps_buddy_get_ring_info); }
Text VexaBuddy::GetRingPrice() const { return Optional(imps_buddy_get_ring_price); }
Text VexaBuddy::GetRingPrelistenUrl() const { return Optional(imps_buddy_get_ring_prelisten_url); }
Text VexaBuddy::GetRingSP() const { return Optional(imps_buddy_get_ring_sp); }

bool VexaBuddy::IsVMsgSupported() const { return GetPrsCapVM(); }

bool VexaBuddy::IsTermPc() const { return imps_buddy_is_term_pc(Bound()) != 0; }
bool VexaBuddy::IsTermKjava() const { return imps_buddy_is_term_kjava(Bound()) != 0; }
bool VexaBuddy::IsTermSms() const { return imps_buddy_is_term_sms(Bound()) != 0; }
bool VexaBuddy::IsTermWap() const { return imps_buddy_is_term_wap(Bound()) != 0; }
bool VexaBuddy::IsTermPpc() const { return imps_buddy_is_term_ppc(Bound()) != 0; }
bool VexaBuddy::IsTermSymbian() const { return imps_buddy_is_term_symbian(Bound()) != 0; }
bool VexaBuddy::IsTermOther() const { return imps_buddy_is_term_other(Bound()) != 0; }
bool VexaBuddy::IsTermWeb() const { return imps_buddy_is_term_web(Bound()) != 0; }

// Without a record the answer is simply false, and ClearCastUpdatedFlag does nothing in that case,
// so both can be called on a stale contact.
bool VexaBuddy::IsCastUpdated() const {
    const imps_buddy_ref* ref = record();
    return ref != nullptr && imps_buddy_get_cast_updated(ref) != 0;
}

void VexaBuddy::ClearCastUpdatedFlag() {
    if (imps_buddy_ref* ref = record()) {
        imps_buddy_clear_cast_updated_flag(ref);
    }
}

bool VexaBuddy::GetMark() const { return imps_buddy_get_mark(Bound()) != 0; }

// Arguments may be evaluated in any order, so the agent could be read before Bound has a chance to
// throw; the test of the handle keeps that read from following a null one. The null agent never
// reaches the library, since Bound throws whenever the handle is missing.
void VexaBuddy::SetMark(bool mark) { imps_buddy_set_mark(handle_ ? handle_->link->agent : nullptr, Bound(), mark); }

void VexaBuddy::ToggleMark() { imps_buddy_toggle_mark(Bound()); }

VexaBuddy VexaBuddy::GetNext() const { return VexaBuddy(AcquireHandle(handle_->link, Bound()->next)); }

// A contact of a client kind other than 1 always belongs; one of kind 1 belongs only when its
// friend type is 0. Kind 1 with type 2 gives false, while kind 0 with type 2 gives true.
bool VexaBuddy::BelongToKrvn() const {
    const imps_buddy_ref* ref = Bound();
    return imps_buddy_get_client_kind(ref) != 1 || imps_buddy_get_friend_type(ref) == 0;
}

ImpsClientType VexaBuddy::GetClientType() const {
    return static_cast<ImpsClientType>(imps_buddy_get_client_kind(Bound()));
}

Text VexaBuddy::GetWid() const { return imps_buddy_get_wid(Bound()); }
// The getters in this block are mixed: those through Optional give an empty text without a record,
// while the wid, the department admin value and the presence count raise StaleObject.
Text VexaBuddy::GetEmail() const { return Optional(imps_buddy_get_email); }
Text VexaBuddy::GetTitle() const { return Optional(imps_buddy_get_title); }
int VexaBuddy::GetDeptAdmin() const { return imps_buddy_get_dept_admin(Bound()); }
Text VexaBuddy::GetRemark() const { return Optional(imps_buddy_get_remark); }
uint32_t VexaBuddy::GetPresenceCount() const { return imps_buddy_get_presence_count(Bound()); }
Text VexaBuddy::GetDeskTel() const { return Optional(imps_buddy_get_desk_tel); }
Text VexaBuddy::GetOtherTel() const { return Optional(imps_buddy_get_other_tel); }

bool VexaBuddy::IsSuperior() const {
    const imps_buddy_ref* ref = record();
    return ref != nullptr && imps_buddy_is_superior(ref) != 0;
}

Text VexaBuddy::GetIMSUser() const { return Optional(imps_buddy_get_ims_user); }

// Once either side has a handle, only the handles are compared, so a real contact never equals a
// mimic, even with the same user id. The alive flag plays no part, so a contact that goes stale
// still equals its own copies. Two default objects are equal, as their strings are all empty.
bool VexaBuddy::operator==(const VexaBuddy& other) const {
    if (handle_ || other.handle_) {
        return handle_ == other.handle_;
    }
    return user_id_ == other.user_id_ && display_name_ == other.display_name_ && fid_ == other.fid_ &&
           tid_ == other.tid_;
}

// Must use the same basis as equality: the handle if there is one, otherwise all four strings.
// Neither depends on the live record, so the hash stays the same when the contact goes stale. The
// line breaks keep "ab", "c" apart from "a", "bc".
size_t VexaBuddy::Hash() const {
    if (handle_) {
        return std::hash<const void*>()(handle_.get());
    }
    return std::hash<std::string>()(user_id_ + '\n' + display_name_ + '\n' + fid_ + '\n' + tid_);
}

// Tests each state before reading the record, so a missing record gives a description and not
// StaleObject. A default object has no handle, is neither mimic nor stale, and so prints as
// invalid.
std::string VexaBuddy::Repr() const {
    if (IsMimic()) {
        return "<pylink.Buddy mimic " + user_id_ + " " + display_name_ + ">";
    }
    if (IsStale()) {
        return "<pylink.Buddy stale>";
    }
    const imps_buddy_ref* ref = record();
    if (ref == nullptr) {
        return "<pylink.Buddy invalid>";
    }
    return "<pylink.Buddy " + GetUserName().bytes + " group " + std::to_string(ref->group_id) + ">";
}

}  // namespace pylink

/*
 * Exposes a directory person by forwarding to the library's getters under two policies. Text reads
 * go through Optional, which answers an empty text when there is no record; most numbers and flags
 * go through Bound() or Term, which need a valid object. A few reads make their own null test
 * because their neutral value is not an empty text. People form a list walked with GetNext, and
 * each permission set is returned as its own object.
 */
#include "pylink/binding/VexaEntBuddy.h"

#include "pylink/imps/imps_ent.h"

namespace pylink {

// Takes the library getter as a function pointer so that the null test lives in one place; the
// getter is not called without a record. A caller cannot tell an invalid object from a person
// whose text is empty.
Text VexaEntBuddy::Optional(const char* (*getter)(const imps_ent_buddy*)) const {
    const imps_ent_buddy* p = record();
    return p != nullptr ? Text(getter(p)) : Text();
}

// The strict counterpart of Optional: Bound() runs before the test, so an invalid object raises an
// error instead of reading as false. Any nonzero answer is true.
bool VexaEntBuddy::Term(int (*test)(const imps_ent_buddy*)) const { return test(Bound()) != 0; }

Text VexaEntBuddy::GetUserName() const { return Optional(imps_ent_buddy_get_jid); }
Text VexaEntBuddy::GetDisplayName() const { return Optional(imps_ent_buddy_get_display_name); }
int VexaEntBuddy::GetPresence() const { return imps_ent_buddy_get_presence(Bound()); }

// Returned as Bytes and not Text, so it cannot go through Optional and repeats the null test.
Bytes VexaEntBuddy::GetGbCode() const {
    const imps_ent_buddy* p = record();
    return p != nullptr ? Bytes(imps_ent_buddy_get_gbcode(p)) : Bytes();
}

std::vector<int32_t> VexaEntBuddy::GetDids() const {
    std::vector<int32_t> dids;
    if (const imps_ent_buddy* p = record()) {
        // Read once before the loop; a count of 3 asks for indexes 0, 1 and 2, and a count of 0
        // leaves the list empty.
        const int n = imps_ent_buddy_get_did_count(p);
        for (int i = 0; i < n; ++i) {
            dids.push_back(imps_ent_buddy_get_dids(p, i));
        }
    }
    // Empty both for a person without ids and for an object that is not valid.
    return dids;
}

Text VexaEntBuddy::GetRealName() const { return Optional(imps_ent_buddy_get_name); }

Text VexaEntBuddy::GetPrsPortrait() const {
    const imps_ent_buddy* p = record();
    const char* portrait = p != nullptr ? imps_ent_buddy_get_portrait(p) : nullptr;
    // No record, a null portrait and an empty portrait all become "0", so callers never get an
    // empty text here. This is why the method does not use Optional.
    return portrait != nullptr && portrait[0] != '\0' ? Text(portrait) : Text("0");
}

Text VexaEntBuddy::GetPrsImpresa() const { return Optional(imps_ent_buddy_get_impresa); }
Text VexaEntBuddy::GetPrsStatus() const { return Optional(imps_ent_buddy_get_status); }
// Reads the library's poc capability, though the name says VM.
bool VexaEntBuddy::GetPrsCapVM() const { return imps_ent_buddy_get_prs_cap_poc(Bound()) != 0; }
bool VexaEntBuddy::GetPrsCapTP() const { return imps_ent_buddy_get_prs_cap_tp(Bound()) != 0; }
uint32_t VexaEntBuddy::GetCaps() const { return imps_ent_buddy_get_caps(Bound()); }
Text VexaEntBuddy::GetFid() const { return Optional(imps_ent_buddy_get_fid); }
Text VexaEntBuddy::GetTid() const { return Optional(imps_ent_buddy_get_tid); }
Text VexaEntBuddy::GetWid() const { return Optional(imps_ent_buddy_get_wid); }
// Passes on the library's number unchanged, unlike the yes or no tests made through Term.
int VexaEntBuddy::ServiceStatus() const { return imps_ent_buddy_service_status(Bound()); }
Text VexaEntBuddy::GetPool() const { return Optional(imps_ent_buddy_get_pool); }
Text VexaEntBuddy::GetEmail() const { return Optional(imps_ent_buddy_get_email); }
Text VexaEntBuddy::GetTitle() const { return Optional(imps_ent_buddy_get_title); }
bool VexaEntBuddy::GetPrsSms() const { return Term(imps_ent_buddy_is_sms_reachable); }
// A person can carry several ids (see GetDids), so the order is asked for one did at a time.
int32_t VexaEntBuddy::GetOrderId(int32_t did) const { return imps_ent_buddy_get_order_id(Bound(), did); }
int VexaEntBuddy::GetDeptAdmin() const { return imps_ent_buddy_get_dept_admin(Bound()); }
Text VexaEntBuddy::GetRemark() const { return Optional(imps_ent_buddy_get_remark); }
// True for what the library calls an operator user.
bool VexaEntBuddy::BelongToKrvn() const { return Term(imps_ent_buddy_is_operator_user); }
// The IsTerm tests are separate questions to the library; nothing here makes them exclude one
// another.
bool VexaEntBuddy::IsTermPc() const { return Term(imps_ent_buddy_is_term_pc); }
bool VexaEntBuddy::IsTermKjava() const { return Term(imps_ent_buddy_is_term_kjava); }
bool VexaEntBuddy::IsTermSms() const { return Term(imps_ent_buddy_is_term_sms); }
bool VexaEntBuddy::IsTermWap() const { return Term(imps_ent_buddy_is_term_wap); }
bool VexaEntBuddy::IsTermPpc() const { return Term(imps_ent_buddy_is_term_ppc); }
bool VexaEntBuddy::IsTermSymbian() const { return Term(imps_ent_buddy_is_term_symbian); }
bool VexaEntBuddy::IsTermOther() const { return Term(imps_ent_buddy_is_term_other); }
bool VexaEntBuddy::IsTermWeb() const { return Term(imps_ent_buddy_is_term_web); }

VexaEntPermission VexaEntBuddy::GetPermissionTo() const {
    // Flags are not resolved at this point: a flag that defers to the enterprise-wide setting is
    // looked up when it is read from the returned object.
    return VexaEntPermission(Reach(imps_ent_buddy_get_permission_to(Bound())));
}

VexaEntPermission VexaEntBuddy::GetPermissionFrom() const {
    return VexaEntPermission(Reach(imps_ent_buddy_get_permission_from(Bound())));
}

int VexaEntBuddy::GetPrsDevice() const { return imps_ent_buddy_get_prs_device(Bound()); }
// Returned as a plain int; EntBuddyType in the header is not applied here.
int VexaEntBuddy::GetBuddyType() const { return imps_ent_buddy_get_buddy_type(Bound()); }
int VexaEntBuddy::GetBlock() const { return imps_ent_buddy_get_block(Bound()); }
int VexaEntBuddy::GetRelation() const { return imps_ent_buddy_get_relation(Bound()); }
Text VexaEntBuddy::GetEid() const { return Optional(imps_ent_buddy_get_eid); }
Text VexaEntBuddy::GetCorp() const { return Optional(imps_ent_buddy_get_corp); }
Text VexaEntBuddy::GetDeskTel() const { return Optional(imps_ent_buddy_get_desk_tel); }
Text VexaEntBuddy::GetOtherTel() const { return Optional(imps_ent_buddy_get_other_tel); }

bool VexaEntBuddy::IsSuperior() const {
    const imps_ent_buddy* p = record();
    // The null test comes first, so an invalid object answers false instead of raising an error as
    // the Term flags do.
    return p != nullptr && imps_ent_buddy_is_superior(p) != 0;
}

Text VexaEntBuddy::GetIMSUser() const { return Optional(imps_ent_buddy_get_ims_user); }

VexaEntBuddy VexaEntBuddy::GetNext() const {
    const imps_ent_buddy* p = record();
    // An invalid object gives a person around a null handle, whose text reads are again empty, so
    // a walk ends quietly instead of failing.
    return VexaEntBuddy(p != nullptr ? Reach(imps_ent_buddy_get_next(p)) : nullptr);
}

std::string VexaEntBuddy::Repr() const {
    return ReprOf("EntBuddy", [this] { return GetUserName().bytes; });
}

}  // namespace pylink

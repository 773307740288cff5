/*
 * Reads a user card through the library's getters, one call per name, and stores nothing between
 * calls, so a changed card shows at the next read. Bound() supplies the card pointer and runs as
 * the argument, before the getter is entered, so an invalid object fails without the library being
 * called. The results are wrapped as Text, bool or an enum and not checked further.
 */
#include "pylink/binding/VexaVcard.h"

#include "pylink/imps/imps_vcard.h"

namespace pylink {

Text VexaVcard::GetUserId() const { return imps_vcard_get_user_id(Bound()); }
Text VexaVcard::GetNickname() const { return imps_vcard_get_nickname(Bound()); }
Text VexaVcard::GetImpresa() const { return imps_vcard_get_impresa(Bound()); }
Text VexaVcard::GetPortrait() const { return imps_vcard_get_portrait(Bound()); }
Text VexaVcard::GetName() const { return imps_vcard_get_name(Bound()); }
Text VexaVcard::GetProvince() const { return imps_vcard_get_province(Bound()); }
Text VexaVcard::GetCity() const { return imps_vcard_get_city(Bound()); }
Text VexaVcard::GetFid() const { return imps_vcard_get_fid(Bound()); }
Text VexaVcard::GetMp() const { return imps_vcard_get_mp(Bound()); }
// Score, age and level stay text as the library gives them; turning them into numbers is left to
// the caller.
Text VexaVcard::GetScore() const { return imps_vcard_get_score(Bound()); }
// Folds the library's number into a yes or no: 1 and 2 both give true, and the number itself is
// lost.
bool VexaVcard::GetSms() const { return imps_vcard_get_sms(Bound()) != 0; }
Text VexaVcard::GetAge() const { return imps_vcard_get_age(Bound()); }
Text VexaVcard::GetLunarAnimal() const { return imps_vcard_get_lunar_animal(Bound()); }
Text VexaVcard::GetHoroscope() const { return imps_vcard_get_horoscope(Bound()); }
Text VexaVcard::GetLevel() const { return imps_vcard_get_level(Bound()); }
Text VexaVcard::GetBloodType() const { return imps_vcard_get_blood_type(Bound()); }
Text VexaVcard::GetPhone() const { return imps_vcard_get_phone(Bound()); }
Text VexaVcard::GetEmail() const { return imps_vcard_get_email(Bound()); }
Text VexaVcard::GetTitle() const { return imps_vcard_get_title(Bound()); }
Text VexaVcard::GetCompany() const { return imps_vcard_get_company(Bound()); }
Text VexaVcard::GetCompanyHomepage() const { return imps_vcard_get_company_homepage(Bound()); }
// Read from its own getter, not derived from the text of GetProvince, so the two are independent.
Text VexaVcard::GetProvinceCode() const { return imps_vcard_get_province_code(Bound()); }
Text VexaVcard::GetSmsLeft() const { return imps_vcard_get_sms_left(Bound()); }
// The first character's code minus that of "0": an empty text gives -48, a number without a name.
SexType VexaVcard::GetSex() const { return static_cast<SexType>(imps_vcard_get_sex(Bound())); }
Text VexaVcard::GetBirthday() const { return imps_vcard_get_birthday(Bound()); }
Text VexaVcard::GetWid() const { return imps_vcard_get_wid(Bound()); }
Text VexaVcard::GetOtherphone() const { return imps_vcard_get_other_phone(Bound()); }
Text VexaVcard::GetHobby() const { return imps_vcard_get_hobby(Bound()); }
Text VexaVcard::GetMajor() const { return imps_vcard_get_major(Bound()); }
Text VexaVcard::GetFocus() const { return imps_vcard_get_focus(Bound()); }
Text VexaVcard::GetUpperScore() const { return imps_vcard_get_upper_score(Bound()); }
// The cast does not check the range: a number that ImpsClientType has no name for reaches the
// caller unchanged.
ImpsClientType VexaVcard::GetClientType() const {
    return static_cast<ImpsClientType>(imps_vcard_get_client_type(Bound()));
}
Text VexaVcard::GetRemark() const { return imps_vcard_get_remark(Bound()); }
Text VexaVcard::GetPortraitLimit() const { return imps_vcard_get_portrait_limit(Bound()); }
Text VexaVcard::GetForecastArea() const { return imps_vcard_get_forecast_area(Bound()); }

// The getters sit in a lambda, so they run when ReprOf calls it and not while its arguments are
// built; that matters because both fail on an invalid card. Id "7" and nickname "Ann" give the
// text "7 Ann".
std::string VexaVcard::Repr() const {
    return ReprOf("Vcard", [this] { return GetUserId().bytes + " " + GetNickname().bytes; });
}

}  // namespace pylink
